/*
 * Pins the behaviour of the integer, float, date-time and string lists: order, duplicates,
 * comparison, error texts and change events. The helpers at the top fill a list, copy it into a
 * vector for comparison in one go, and count its events. The kinds differ on purpose in the tests:
 * integer and string lists announce a change before and after it, while the float list is tested
 * for one event per value. Handlers are attached after filling, so that the setup is not counted.
 */
#include "model/OrvelaLists.h"
#include "model/tests/support/ListHelpers.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using testsupport::ErrorOf;

namespace {

// Reads through GetCount and GetItem, so the vector has the list's own order and unrounded values.
template <class L>
std::vector<double> Floats(L* l)
{
    std::vector<double> out;
    for (int i = 0; i < l->GetCount(); ++i)
        out.push_back(l->GetItem(i));
    return out;
}

std::vector<QString> Strings(IOrvelaStringList* l)
{
    std::vector<QString> out;
    for (int i = 0; i < l->GetCount(); ++i)
        out.push_back(l->GetItem(i));
    return out;
}

// Adds the values one at a time, so a sorted list orders them and drops repeats as it goes: {3, 1,
// 3, 2} ends as 1, 2, 3.
ComPtr<TOrvelaIntList> Ints(std::initializer_list<int> values, bool sorted = false)
{
    ComPtr<TOrvelaIntList> l = TOrvelaIntList::Create(sorted);
    for (int v : values)
        l->Add(v);
    return l;
}

// Counts the two halves of a notification apart: changing is raised before a change, change after
// it. A failed operation is recognised by the first without the second.
struct Counter {
    int changing = 0;
    int change = 0;
};

// Replaces the list's handlers with ones that refer to c, so c has to outlive every later change
// to the list.
template <class L>
void Watch(L& list, Counter& c)
{
    list.OnChanging = [&c](TObject*) { ++c.changing; };
    list.OnChange = [&c](TObject*) { ++c.change; };
}

} // namespace

// ---------------------------------------------------------------------------------------
// Integer list

TEST(OrvelaIntList, SortedDropsDuplicatesUnsortedKeepsOrder)
{
    auto sorted = Ints({3, 1, 3, 2}, true);
    EXPECT_EQ(Items(sorted.Get()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sorted->IndexOf(3), 2);
    EXPECT_EQ(sorted->IndexOf(4), -1);
    auto unsorted = Ints({3, 1, 3, 2});
    EXPECT_EQ(Items(unsorted.Get()), (std::vector<int>{3, 1, 3, 2}));
    // With repeats in the list, the first position is returned.
    EXPECT_EQ(unsorted->IndexOf(3), 0);
}

TEST(OrvelaIntList, ValuesKeepTheirSignAndFull32Bits)
{
    auto l = Ints({-1, INT_MIN, INT_MAX}, true);
    // Order is signed: INT_MIN comes first, where an unsigned comparison would put INT_MAX in
    // front.
    EXPECT_EQ(Items(l.Get()), (std::vector<int>{INT_MIN, -1, INT_MAX}));
    EXPECT_EQ(l->IndexOf(INT_MIN), 0);
}

TEST(OrvelaIntList, GetAsVariantIsUnassignedWhenEmptyAndNeverStale)
{
    auto l = TOrvelaIntList::Create(false);
    EXPECT_TRUE(l->GetAsVariant().IsEmpty());
    l->Add(5);
    Variant v = l->GetAsVariant();
    // The list is handed out as an array of 32-bit integers with lower bound 0, so one value gives
    // the bounds 0 and 0.
    ASSERT_EQ(v.VarType(), VARTYPE(VT_ARRAY | VT_I4));
    EXPECT_EQ(v.Array().LowBound(1), 0);
    EXPECT_EQ(v.Array().HighBound(1), 0);
    EXPECT_EQ(v.Array().Get({0}).AsInteger(), 5);
    l->Add(-7);
    // The array is a snapshot, so it has to be fetched again to see the added value.
    v = l->GetAsVariant();
    ASSERT_EQ(v.Array().HighBound(1), 1);
    EXPECT_EQ(v.Array().Get({1}).AsInteger(), -7);
    // A copy is handed out: changing it does not change the next answer.
    v.Array().Put({0}, Variant(99));
    EXPECT_EQ(l->GetAsVariant().Array().Get({0}).AsInteger(), 5);
    // Replacing an item leaves the count as it was, so an array kept from before could not be
    // recognised as outdated by its size.
    l->SetItem(0, 6);
    EXPECT_EQ(l->GetAsVariant().Array().Get({0}).AsInteger(), 6);
    l->Clear();
    EXPECT_TRUE(l->GetAsVariant().IsEmpty());
}

TEST(OrvelaIntList, EqualsAndCountCommon)
{
    struct Case {
        std::vector<int> a, b;
        bool equal;
        int common; // of b's values in a
    };
    // Equality depends on order, so {1, 2} and {2, 1} differ although they share both values. The
    // common count goes through b with its repeats: for {2, 2, 7} both 2s are found in a and the 7
    // is not, which gives 2.
    const Case cases[] = {
        {{1, 2}, {2, 1}, false, 2},
        {{1, 2}, {2, 2, 7}, false, 2},
        {{}, {}, true, 0},
        {{1, 2, 3}, {1, 2, 3}, true, 3},
        {{1}, {}, false, 0},
    };
    for (const Case& c : cases) {
        auto a = TOrvelaIntList::Create(false);
        auto b = TOrvelaIntList::Create(false);
        for (int v : c.a)
            a->Add(v);
        for (int v : c.b)
            b->Add(v);
        EXPECT_EQ(a->Equals(b.Get()), ToWordBool(c.equal));
        EXPECT_EQ(a->CountCommon(b.Get()), c.common);
    }
    auto empty = TOrvelaIntList::Create(false);
    // A null list counts as an empty one, for equality as well as for the common count.
    EXPECT_EQ(empty->Equals(nullptr), WordTrue);
    EXPECT_EQ(Ints({1})->Equals(nullptr), WordFalse);
    EXPECT_EQ(Ints({1})->CountCommon(nullptr), 0);
}

TEST(OrvelaIntList, AssignAndAddList)
{
    auto source = Ints({5, 3, 5, 1});
    auto sorted = Ints({9}, true);
    sorted->Assign(source.Get());
    // Assign drops the old 9 and applies the target's own rules, so the second 5 is lost and the
    // rest is sorted.
    EXPECT_EQ(Items(sorted.Get()), (std::vector<int>{1, 3, 5}));
    // The 3 is already there and only the 4 goes in. The temporary list lives until the end of the
    // statement, which is long enough for the bare pointer.
    sorted->AddList(Ints({4, 3}).Get());
    EXPECT_EQ(Items(sorted.Get()), (std::vector<int>{1, 3, 4, 5}));
    auto unsorted = Ints({9});
    unsorted->AddList(source.Get());
    EXPECT_EQ(Items(unsorted.Get()), (std::vector<int>{9, 5, 3, 5, 1}));
    // Given itself, a list keeps (Assign) or doubles (AddList) its values.
    unsorted->Assign(unsorted.Get());
    EXPECT_EQ(Items(unsorted.Get()), (std::vector<int>{9, 5, 3, 5, 1}));
    // The source grows while it is being read, so the copy has to stop at the original four
    // values; a loop up to the current count would never end.
    source->AddList(source.Get());
    EXPECT_EQ(Items(source.Get()), (std::vector<int>{5, 3, 5, 1, 5, 3, 5, 1}));
    source->Assign(nullptr);
    EXPECT_EQ(source->GetCount(), 0);
}

// The texts are compared letter for letter. Inserting into a sorted list and setting an item in
// one give two different messages, so they can't be merged into one constant.
TEST(OrvelaIntList, ErrorTextsAsGiven)
{
    struct Case {
        const char* what;
        bool sorted;
        std::function<void(IOrvelaIntList*)> call;
        QString message;
    };
    const QString sortedInsert = QStringLiteral("insert into sorted list not alowed.");
    const QString sortedSet = QStringLiteral("Insert into sorted lists not allowed.");
    // The cases also fix the order of checks: a sorted list refuses an insert before it looks at
    // the index, even for 99, and Exchange reports the first index when both are out of range.
    const Case cases[] = {
        {"get below", false, [](IOrvelaIntList* l) { l->GetItem(-1); }, QStringLiteral("Index out of bounds (-1)")},
        {"get at count", false, [](IOrvelaIntList* l) { l->GetItem(3); }, QStringLiteral("Index out of bounds (3)")},
        {"set", false, [](IOrvelaIntList* l) { l->SetItem(3, 0); }, QStringLiteral("Index out of bounds (3)")},
        {"set sorted", true, [](IOrvelaIntList* l) { l->SetItem(0, 0); }, sortedSet},
        {"insert past count", false, [](IOrvelaIntList* l) { l->Insert(4, 0); }, QStringLiteral("Index out of bounds (4)")},
        {"insert sorted", true, [](IOrvelaIntList* l) { l->Insert(0, 9); }, sortedInsert},
        {"insert sorted bad index", true, [](IOrvelaIntList* l) { l->Insert(99, 9); }, sortedInsert},
        {"delete", false, [](IOrvelaIntList* l) { l->Delete(3); }, QStringLiteral("Index out of bounds (3)")},
        {"exchange second", false, [](IOrvelaIntList* l) { l->Exchange(0, 8); }, QStringLiteral("Index out of bounds (8)")},
        {"exchange first checked first", false, [](IOrvelaIntList* l) { l->Exchange(7, 8); },
         QStringLiteral("Index out of bounds (7)")},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh list of three values, so index 3 is the first one past
        // the end.
        auto l = Ints({10, 20, 30}, c.sorted);
        Counter n;
        Watch(*l, n);
        (void)l->GetAsVariant();
        // The array was fetched just before this call, so the last check of the loop also shows
        // that a failed change leaves that answer intact.
        EXPECT_EQ(ErrorOf([&] { c.call(l.Get()); }), c.message) << c.what;
        // A failed change has announced itself but reports no change and changes nothing.
        if (QString::fromLatin1(c.what).startsWith(QLatin1String("get")))
            EXPECT_EQ(n.changing, 0) << c.what;
        else
            EXPECT_EQ(n.changing, 1) << c.what;
        // The missing second event means that listeners can't rely on the two always coming in
        // pairs.
        EXPECT_EQ(n.change, 0) << c.what;
        EXPECT_EQ(Items(l.Get()), (std::vector<int>{10, 20, 30})) << c.what;
        EXPECT_EQ(l->GetAsVariant().Array().ElementCount(), 3) << c.what;
    }
}

TEST(OrvelaIntList, EveryChangeFiresOnePairEvenWithoutEffect)
{
    struct Case {
        const char* what;
        std::function<void(TOrvelaIntList*)> call;
    };
    // Assign and AddList bring four values here and still raise a single pair. Adding 1 to a
    // sorted {1, 2} changes nothing and raises one too.
    const Case cases[] = {
        {"add present value to sorted", [](TOrvelaIntList* l) { l->Add(1); }},
        {"clear", [](TOrvelaIntList* l) { l->Clear(); }},
        {"assign", [](TOrvelaIntList* l) { l->Assign(Ints({4, 5, 6, 7}).Get()); }},
        {"add list", [](TOrvelaIntList* l) { l->AddList(Ints({4, 5, 6, 7}).Get()); }},
        {"delete", [](TOrvelaIntList* l) { l->Delete(0); }},
        {"exchange", [](TOrvelaIntList* l) { l->Exchange(0, 1); }},
    };
    for (const Case& c : cases) {
        for (bool sorted : {true, false}) {
            // The case name decides: one that mentions "sorted" is run with the sorted list only,
            // so renaming a case can change what is tested.
            if (!sorted && std::string(c.what).find("sorted") != std::string::npos)
                continue;
            auto l = Ints({1, 2}, sorted);
            Counter n;
            Watch(*l, n);
            c.call(l.Get());
            EXPECT_EQ(n.changing, 1) << c.what;
            EXPECT_EQ(n.change, 1) << c.what;
        }
    }
    // Clearing an empty integer list still raises a pair, whereas the float and string lists stay
    // silent.
    auto empty = TOrvelaIntList::Create(false);
    Counter n;
    Watch(*empty, n);
    empty->Clear();
    EXPECT_EQ(n.changing, 1);
    EXPECT_EQ(n.change, 1);
}

TEST(OrvelaIntList, SenderIsTheListObject)
{
    auto l = TOrvelaIntList::Create(false);
    TObject* sender = nullptr;
    l->OnChange = [&](TObject* s) { sender = s; };
    l->Add(1);
    // The cast matters: the TObject part of the list may lie at another address than the list
    // pointer itself.
    EXPECT_EQ(sender, static_cast<TObject*>(l.Get()));
}

// ---------------------------------------------------------------------------------------
// Float and date-time lists

TEST(OrvelaFloatList, ComparesToFiveDecimalDigits)
{
    auto sorted = TOrvelaFloatList::Create(true);
    // Add returns the value's position. The second value falls into the same slot as the first and
    // gets that position, 0, without being stored.
    EXPECT_EQ(sorted->Add(1.000001), 0);
    EXPECT_EQ(sorted->Add(1.000004), 0);
    EXPECT_EQ(sorted->GetCount(), 1);
    // The value kept is the first one added, in full precision; the five digits serve for
    // comparison only.
    EXPECT_EQ(sorted->GetItem(0), 1.000001);
    // Digits are cut off, not rounded: 1.000009 still counts as 1.00000, where rounding would make
    // it 1.00001.
    EXPECT_EQ(sorted->IndexOf(1.000009), 0);
    EXPECT_EQ(sorted->IndexOf(1.00001), -1);
    auto other = TOrvelaFloatList::Create(false);
    other->Add(1.000004);
    // Equals compares exactly, so 1.000001 and 1.000004 differ here, while CountCommon uses the
    // five digits and finds one match.
    EXPECT_EQ(sorted->Equals(other.Get()), WordFalse);
    EXPECT_EQ(sorted->CountCommon(other.Get()), 1);
    // Sorted ascending, integer parts first.
    EXPECT_EQ(sorted->Add(-0.5), 0);
    EXPECT_EQ(sorted->Add(2.25), 2);
    EXPECT_EQ(Floats(sorted.Get()), (std::vector<double>{-0.5, 1.000001, 2.25}));
    // Unsorted lists keep everything.
    auto unsorted = TOrvelaFloatList::Create(false);
    EXPECT_EQ(unsorted->Add(1.000001), 0);
    EXPECT_EQ(unsorted->Add(1.000004), 1);
    // An unsorted list stores both values, yet the search compares five digits and stops at the
    // first of them.
    EXPECT_EQ(unsorted->IndexOf(1.000004), 0);
}

TEST(OrvelaFloatList, EqualsIsExactAndMissingValuesMatch)
{
    // NaN stands for a missing value. It is unequal to itself under ==, so Equals has to match two
    // of them specially, or a list holding one would differ even from itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto a = TOrvelaFloatList::Create(false);
    auto b = TOrvelaFloatList::Create(false);
    for (auto* l : {a.Get(), b.Get()}) {
        l->Add(48.1);
        l->Add(nan);
    }
    EXPECT_EQ(a->Equals(b.Get()), WordTrue);
    EXPECT_EQ(a->Equals(a.Get()), WordTrue);
    // The difference lies far below five decimal digits, where IndexOf would still see the same
    // value.
    b->SetItem(0, 48.1000000001);
    EXPECT_EQ(a->Equals(b.Get()), WordFalse);
    EXPECT_EQ(TOrvelaFloatList::Create(false)->Equals(nullptr), WordTrue);
}

TEST(OrvelaFloatList, OnChangeOncePerValueAndNothingForEmptyClear)
{
    auto l = TOrvelaFloatList::Create(false);
    int changes = 0;
    // The float list has no update bracket in this test: each value added raises its own event, so
    // a listener may see a list that is only partly filled.
    l->OnChange = [&](TObject* s) {
        EXPECT_EQ(s, static_cast<TObject*>(l.Get()));
        ++changes;
    };
    l->Clear();
    EXPECT_EQ(changes, 0);
    l->Add(1);
    l->Add(2);
    EXPECT_EQ(changes, 2);
    auto source = TOrvelaFloatList::Create(false);
    for (double v : {7.0, 8.0, 9.0})
        source->Add(v);
    changes = 0;
    l->Assign(source.Get()); // one for clearing, one per value
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(Floats(l.Get()), (std::vector<double>{7, 8, 9}));
    changes = 0;
    // Assign clears its target first, so for a list given itself the values must be saved before
    // that. The count is again 4: one for the clearing and one for each of three values.
    l->Assign(l.Get());
    EXPECT_EQ(Floats(l.Get()), (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(changes, 4);
    changes = 0;
    // Exchange turns 7, 8, 9 into 9, 8, 7, Delete leaves 8, 7 and SetItem makes that 1.5, 7, with
    // one event per step.
    l->Exchange(0, 2);
    l->Delete(0);
    l->SetItem(0, 1.5);
    EXPECT_EQ(changes, 3);
}

TEST(OrvelaFloatList, ErrorTextsAsGiven)
{
    auto sorted = TOrvelaFloatList::Create(true);
    sorted->Add(1);
    EXPECT_EQ(ErrorOf([&] { sorted->SetItem(0, 2); }), QStringLiteral("Insert into sorted lists not allowed."));
    EXPECT_EQ(ErrorOf([&] { sorted->GetItem(1); }), QStringLiteral("Index out of bounds (1)"));
    EXPECT_EQ(ErrorOf([&] { sorted->Delete(-1); }), QStringLiteral("Index out of bounds (-1)"));
    // On a sorted list Exchange complains about the index, not about the sorting, and checks the
    // first index before the second.
    EXPECT_EQ(ErrorOf([&] { sorted->Exchange(5, 6); }), QStringLiteral("Index out of bounds (5)"));
    EXPECT_EQ(ErrorOf([&] { sorted->Exchange(0, 6); }), QStringLiteral("Index out of bounds (6)"));
}

// A slot is 0.00001 of a day, which is 0.864 s. Slots have fixed borders, so two moments less than
// that apart can still fall into different ones.
TEST(OrvelaDateTimeList, MomentsInOneSlotOfAHundredThousandthDayAreEqual)
{
    auto l = TOrvelaDateTimeList::Create(true);
    const TDateTime day = 45000.0;
    EXPECT_EQ(l->Add(day + 0.5), 0);                // noon
    EXPECT_EQ(l->Add(day + 0.5 + 0.000009), 0);     // 0.78 s later, same slot
    EXPECT_EQ(l->Add(day + 0.5 + 0.00001), 1);      // next slot
    EXPECT_EQ(l->Add(day + 1.5), 2);                // next day
    EXPECT_EQ(l->GetCount(), 3);
    // 0.500005 is cut to 0.50000 and so finds the noon entry.
    EXPECT_EQ(l->IndexOf(day + 0.500005), 0);
    // The date-time list is its own interface, apart from the float list.
    ComPtr<IOrvelaDateTimeList> asInterface = l;
    EXPECT_FALSE(asInterface.As<IOrvelaFloatList>());
}

// ---------------------------------------------------------------------------------------
// String list

TEST(OrvelaStringList, SortedCaseInsensitiveDropsDuplicates)
{
    // The first flag sorts, the second allows duplicates. "a" equals the stored "A" and is
    // dropped, so the spelling that came first stays.
    auto l = TOrvelaStringList::Create(true, false);
    for (const char* s : {"b", "A", "a"})
        l->Add(QString::fromLatin1(s));
    EXPECT_EQ(Strings(l.Get()), (std::vector<QString>{QStringLiteral("A"), QStringLiteral("b")}));
    EXPECT_EQ(l->IndexOf(QStringLiteral("B")), 1);
    EXPECT_EQ(l->IndexOf(QStringLiteral("a")), 0);
    EXPECT_EQ(l->IndexOf(QStringLiteral("c")), -1);

    auto dups = TOrvelaStringList::Create(true, true);
    for (const char* s : {"b", "A", "a"})
        dups->Add(QString::fromLatin1(s));
    // With duplicates allowed all three are kept, and "A" and "a" both sort ahead of "b".
    EXPECT_EQ(dups->GetCount(), 3);
    EXPECT_EQ(dups->GetItem(2), QStringLiteral("b"));
}

TEST(OrvelaStringList, KeepsFullUnicode)
{
    // The smiley lies outside the 16-bit range and takes two QString units, so a list that cut
    // texts into single units would damage it.
    const std::vector<QString> texts = {QStringLiteral("Łódź"), QStringLiteral("Äpfel"), QStringLiteral("中文"),
                                        QStringLiteral("€ 5"), QString::fromUcs4(U"\U0001F600 smile")};
    auto l = TOrvelaStringList::Create(false, true);
    for (const QString& t : texts)
        l->Add(t);
    EXPECT_EQ(Strings(l.Get()), texts);
    EXPECT_EQ(l->IndexOf(QStringLiteral("łÓDŹ")), 0); // case-insensitive beyond ASCII
    // Only case is ignored, not accents: plain letters do not find the accented ones.
    EXPECT_EQ(l->IndexOf(QStringLiteral("Lodz")), -1);
}

TEST(OrvelaStringList, CaseSensitivityRulesComparisonAndSorting)
{
    auto l = TOrvelaStringList::Create(true, false);
    l->Add(QStringLiteral("Beta"));
    l->Add(QStringLiteral("alpha"));
    EXPECT_EQ(l->GetCaseSensitive(), WordFalse);
    EXPECT_EQ(l->IndexOf(QStringLiteral("ALPHA")), 0);
    // The switch affects searching and later additions of a list that already has content; "ALPHA"
    // is no longer found and can then be added beside "alpha".
    l->SetCaseSensitive(WordTrue);
    EXPECT_EQ(l->GetCaseSensitive(), WordTrue);
    EXPECT_EQ(l->IndexOf(QStringLiteral("ALPHA")), -1);
    l->Add(QStringLiteral("ALPHA")); // no duplicate any more
    EXPECT_EQ(l->GetCount(), 3);
    // "Beta" stays last, so sorting is still alphabetical with case on; by character codes the
    // lower-case "alpha" would come after it.
    EXPECT_EQ(l->GetItem(2), QStringLiteral("Beta"));
}

TEST(OrvelaStringList, NotificationsCountedInsideNestedBrackets)
{
    // The expected numbers are running totals over one shared list, so inserting or moving a step
    // shifts all those behind it.
    struct Step {
        const char* what;
        std::function<void(TOrvelaStringList*)> call;
        int changing, change; // totals after the step
    };
    auto other = TOrvelaStringList::Create(false, true);
    for (const char* s : {"x", "y", "z"})
        other->Add(QString::fromLatin1(s));
    // Only the outermost bracket speaks: its begin raises changing (4, 3), the work inside is
    // silent, and its end raises change (4, 4). An end without a begin is ignored, and neither a
    // new tag nor clearing an empty list counts as a change.
    const Step steps[] = {
        {"add", [](TOrvelaStringList* l) { l->Add(QStringLiteral("a")); }, 1, 1},
        {"assign", [&](TOrvelaStringList* l) { l->Assign(other.Get()); }, 2, 2},
        {"add strings", [&](TOrvelaStringList* l) { l->AddStrings(other.Get()); }, 3, 3},
        {"tag", [](TOrvelaStringList* l) { l->SetTag(7); }, 3, 3},
        {"outer begin", [](TOrvelaStringList* l) { l->BeginUpdate(); }, 4, 3},
        {"inner begin", [](TOrvelaStringList* l) { l->BeginUpdate(); }, 4, 3},
        {"assign inside", [&](TOrvelaStringList* l) { l->Assign(other.Get()); }, 4, 3},
        {"delete inside", [](TOrvelaStringList* l) { l->Delete(0); }, 4, 3},
        {"inner end", [](TOrvelaStringList* l) { l->EndUpdate(); }, 4, 3},
        {"outer end", [](TOrvelaStringList* l) { l->EndUpdate(); }, 4, 4},
        {"unmatched end", [](TOrvelaStringList* l) { l->EndUpdate(); }, 4, 4},
        {"exchange", [](TOrvelaStringList* l) { l->Exchange(0, 1); }, 5, 5},
        {"insert", [](TOrvelaStringList* l) { l->Insert(0, QStringLiteral("q")); }, 6, 6},
        {"set", [](TOrvelaStringList* l) { l->SetItem(0, QStringLiteral("r")); }, 7, 7},
        {"clear", [](TOrvelaStringList* l) { l->Clear(); }, 8, 8},
        {"clear empty", [](TOrvelaStringList* l) { l->Clear(); }, 8, 8},
        {"add after", [](TOrvelaStringList* l) { l->Add(QStringLiteral("b")); }, 9, 9},
    };
    auto l = TOrvelaStringList::Create(false, true);
    Counter n;
    Watch(*l, n);
    for (const Step& s : steps) {
        s.call(l.Get());
        EXPECT_EQ(n.changing, s.changing) << s.what;
        EXPECT_EQ(n.change, s.change) << s.what;
    }
    EXPECT_EQ(l->GetTag(), 7);
    // The unmatched end must not push the count below zero, or the next bracket would never reach
    // its outer level properly.
    EXPECT_EQ(l->UpdateCount(), 0);
}

TEST(OrvelaStringList, AssignTakesCaseSensitivityAndCopiesItself)
{
    auto source = TOrvelaStringList::Create(false, true);
    source->SetCaseSensitive(WordTrue);
    source->Add(QStringLiteral("a"));
    source->Add(QStringLiteral("A"));
    // Starts out sorted, without duplicates and ignoring case. Assign has to take over the case
    // setting before it adds the values; otherwise "A" would be dropped as a repeat of "a" and the
    // count would be 1.
    auto target = TOrvelaStringList::Create(true, false);
    target->Add(QStringLiteral("old"));
    target->Assign(source.Get());
    EXPECT_EQ(target->GetCaseSensitive(), WordTrue);
    EXPECT_EQ(target->GetCount(), 2); // "a" and "A" differ by case now
    source->Assign(source.Get());
    EXPECT_EQ(Strings(source.Get()), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("A")}));
    // The list is both source and target, so it must add just the two entries it had at the start,
    // giving 4.
    source->AddStrings(source.Get());
    EXPECT_EQ(source->GetCount(), 4);
    source->Assign(nullptr);
    EXPECT_EQ(source->GetCount(), 0);
}

TEST(OrvelaStringList, ErrorTextsAsGiven)
{
    // Strings use one text for both refused operations, unlike the integer list, and "List index"
    // in the range errors.
    const QString sortedError = QStringLiteral("Operation is not allowed for sorted lists");
    auto sorted = TOrvelaStringList::Create(true, false);
    sorted->Add(QStringLiteral("a"));
    EXPECT_EQ(ErrorOf([&] { sorted->SetItem(0, QStringLiteral("b")); }), sortedError);
    EXPECT_EQ(ErrorOf([&] { sorted->Insert(0, QStringLiteral("b")); }), sortedError);
    // Position 9 is out of range too, but the sorted check comes first.
    EXPECT_EQ(ErrorOf([&] { sorted->Insert(9, QStringLiteral("b")); }), sortedError);
    auto l = TOrvelaStringList::Create(false, true);
    l->Add(QStringLiteral("a"));
    EXPECT_EQ(ErrorOf([&] { l->GetItem(1); }), QStringLiteral("List index out of bounds (1)"));
    EXPECT_EQ(ErrorOf([&] { l->SetItem(-1, QString()); }), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_EQ(ErrorOf([&] { l->Insert(2, QString()); }), QStringLiteral("List index out of bounds (2)"));
    EXPECT_EQ(ErrorOf([&] { l->Delete(1); }), QStringLiteral("List index out of bounds (1)"));
    EXPECT_EQ(ErrorOf([&] { l->Exchange(3, 4); }), QStringLiteral("List index out of bounds (3)"));
    EXPECT_EQ(ErrorOf([&] { l->Exchange(0, 4); }), QStringLiteral("List index out of bounds (4)"));
    // Inserting at the count is allowed and appends; an empty result from ErrorOf means that
    // nothing was thrown.
    EXPECT_EQ(ErrorOf([&] { l->Insert(1, QStringLiteral("end")); }), QString());
    EXPECT_EQ(l->GetItem(1), QStringLiteral("end"));
}

// ---------------------------------------------------------------------------------------
// Identity

TEST(OrvelaValueLists, EachListAnswersOnlyItsOwnInterface)
{
    // Held by interface pointer, so that each As call is a real query to the object and not a
    // conversion settled by the class.
    ComPtr<IOrvelaIntList> ints = TOrvelaIntList::Create(false);
    ComPtr<IOrvelaFloatList> floats = TOrvelaFloatList::Create(false);
    ComPtr<IOrvelaStringList> strings = TOrvelaStringList::Create(false, true);
    EXPECT_TRUE(ints.As<IOrvelaIntList>());
    EXPECT_FALSE(ints.As<IOrvelaFloatList>());
    EXPECT_TRUE(floats.As<IOrvelaFloatList>());
    EXPECT_FALSE(floats.As<IOrvelaIntList>());
    EXPECT_FALSE(floats.As<IOrvelaDateTimeList>());
    // COM requires each object to answer IUnknown, which makes it the one interface here besides
    // its own that the string list grants.
    EXPECT_TRUE(strings.As<IUnknown>());
    EXPECT_FALSE(strings.As<IOrvelaIntList>());
}
