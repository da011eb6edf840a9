/*
 * Checks the integer, float and object-stack containers from the outside: a test builds a list,
 * changes it through its methods and compares the resulting order, the returned indexes, the text
 * of a raised EListError or the number of change events. Lists from CreateSorted come as raw
 * pointers and go into a unique_ptr at once; the others live on the stack. Ownership is measured
 * with Tracked objects that share a counter, so the inner scopes must end before the final count
 * is read.
 */
#include "common/base/XClasses.h"
#include "common/tests/XClassesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using xclassestest::ListErrorText;
using xclassestest::Tracked;

namespace {

// Reads the values in list order, so that one comparison covers count, order and content.
std::vector<int64_t> Values(const TIntegerList& list)
{
    std::vector<int64_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetValue(i));
    return out;
}

} // namespace

// --- TIntegerList ----------------------------------------------------------------------

TEST(IntegerList, SortedAddTable)
{
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t duplicates;
        std::vector<int64_t> adds;
        std::vector<int64_t> expected;
        // What Add returned at the time of the call. Later insertions may move a value: ascending
        // 5, 3, 5 gives 0, then 0 (5 moves to 1), then 1 for the 5 already there.
        std::vector<int> indexes;
    };
    // With dupAcceptValue a further 5 goes in front of its equals, so both late Adds return 1. The
    // 64-bit row uses plus and minus 2^40, whose low 32 bits are zero: a comparison cut to 32 bits
    // would take them and 0 for equal.
    const std::vector<Case> cases = {
        {"ascending, ignore", smAscending, dupIgnoreValue, {5, 3, 5}, {3, 5}, {0, 0, 1}},
        {"ascending, accept", smAscending, dupAcceptValue, {5, 3, 5, 5}, {3, 5, 5, 5}, {0, 0, 1, 1}},
        {"descending", smDescending, dupIgnoreValue, {4, 9, 1}, {9, 4, 1}, {0, 0, 2}},
        {"unsorted appends everything", smUnsorted, dupIgnoreValue, {5, 3, 5}, {5, 3, 5}, {0, 1, 2}},
        {"64-bit signed order", smAscending, dupIgnoreValue,
         {int64_t(1) << 40, -(int64_t(1) << 40), 0}, {-(int64_t(1) << 40), 0, int64_t(1) << 40}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TIntegerList> list(TIntegerList::CreateSorted(c.mode));
        list->SetDuplicates(c.duplicates);
        std::vector<int> indexes;
        for (int64_t v : c.adds)
            indexes.push_back(list->Add(v));
        EXPECT_EQ(Values(*list), c.expected) << c.name;
        EXPECT_EQ(indexes, c.indexes) << c.name;
    }
}

TEST(IntegerList, IndexOfInEveryMode)
{
    std::unique_ptr<TIntegerList> desc(TIntegerList::CreateSorted(smDescending));
    for (int64_t v : {9, 4, 1})
        desc->Add(v);
    // 7 would belong between 9 and 4, so the miss is tested inside the range and not past an end.
    EXPECT_EQ(desc->IndexOf(4), 1);
    EXPECT_EQ(desc->IndexOf(7), -1);

    TIntegerList plain;
    for (int64_t v : {7, 2, 7})
        plain.Add(v);
    // 7 stands at 0 and 2; the first position counts.
    EXPECT_EQ(plain.IndexOf(7), 0);
    EXPECT_EQ(plain.IndexOf(8), -1);
}

TEST(IntegerList, ErrorsLeaveTheListUnchanged)
{
    std::unique_ptr<TIntegerList> sorted(TIntegerList::CreateSorted(smAscending));
    sorted->Add(1);
    sorted->Add(2);
    // A position chosen by the caller could break the order, as 5 in front of 1 and 2 would, so
    // both calls are refused whatever the value.
    EXPECT_EQ(ListErrorText([&] { sorted->Insert(0, 5); }), u"Insert into sorted lists not allowed.");
    EXPECT_EQ(ListErrorText([&] { sorted->SetValue(0, 5); }), u"Insert into sorted lists not allowed.");
    sorted->SetDuplicates(dupErrorValue);
    EXPECT_EQ(ListErrorText([&] { sorted->Add(2); }), u"Value already exists in the list.");
    EXPECT_EQ(Values(*sorted), (std::vector<int64_t>{1, 2}));

    TIntegerList plain;
    plain.Add(1);
    // With one item, Insert takes 0 and 1, the latter meaning append; 2 is the first index out of
    // range.
    EXPECT_EQ(ListErrorText([&] { plain.Insert(2, 5); }), u"Index out of bounds (2)");
    EXPECT_EQ(ListErrorText([&] { plain.Delete(-1); }), u"Index out of bounds (-1)");
    // Index 0 is valid here, so the message has to name the second one.
    EXPECT_EQ(ListErrorText([&] { plain.Exchange(0, 3); }), u"Index out of bounds (3)");
    EXPECT_EQ(ListErrorText([&] { plain.GetObject(1); }), u"Index out of bounds (1)");
    plain.Insert(1, 9);
    plain.Insert(0, 4);
    EXPECT_EQ(Values(plain), (std::vector<int64_t>{4, 1, 9}));
}

TEST(IntegerList, SetSortModeSortsAndSwitchesDirection)
{
    TIntegerList list;
    for (int64_t v : {1, 3, 2})
        list.Add(v);
    int changes = 0;
    // Set after the Adds, so that the counter sees the sort alone.
    list.OnChange = [&](TObject*) { ++changes; };
    list.SetSortMode(smDescending);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(changes, 1) << "one change at the end of the sort";
    list.SetSortMode(smAscending);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{1, 2, 3}));
    // Leaving sorted mode keeps the present order, but 0 is then appended instead of going to the
    // front.
    list.SetSortMode(smUnsorted);
    list.Add(0);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{1, 2, 3, 0}));

    // Sorting keeps equal values and gives the order std::sort gives.
    TIntegerList many;
    std::vector<int64_t> expected;
    // A fixed seed makes the sequence the same on each run. The unsigned product wraps, the shift
    // by 50 leaves 14 bits, and so v lies between -4000 and 12383, with negative values included.
    uint64_t x = 99;
    for (int i = 0; i < 1000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        const int64_t v = int64_t(x >> 50) - 4000;
        many.Add(v);
        expected.push_back(v);
    }
    many.SetSortMode(smAscending);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Values(many), expected);
}

TEST(IntegerList, EventsAndUpdateCounting)
{
    TIntegerList list;
    int changing = 0, changed = 0;
    list.OnChanging = [&](TObject*) { ++changing; };
    list.OnChange = [&](TObject*) { ++changed; };

    list.Clear();
    EXPECT_EQ(changing + changed, 0) << "Clear on an empty list fires nothing";

    list.Add(1);
    list.Add(2);
    changing = changed = 0;
    list.Delete(0);
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);

    changing = changed = 0;
    // Inside an update OnChanging still fires for both Adds, while OnChange waits for EndUpdate
    // and then fires once.
    list.BeginUpdate();
    list.Add(3);
    list.Add(4);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(changing, 2);
    list.EndUpdate();
    EXPECT_EQ(changed, 1);

    changed = 0;
    // The unmatched call still reports a change, but the count stays at 0 instead of going to -1.
    list.EndUpdate(); // without BeginUpdate
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(list.UpdateCount(), 0);
}

TEST(IntegerList, ObjectsAreFreedOnlyWhenOwned)
{
    int freed = 0;
    {
        TIntegerList list;
        list.SetOwnsObjects(true);
        list.AddObject(1, new Tracked(&freed));
        list.AddObject(2, new Tracked(&freed));
        auto* replaced = new Tracked(&freed);
        list.AddObject(3, replaced);
        list.SetObject(2, new Tracked(&freed)); // the former object is not freed
        EXPECT_EQ(freed, 0);
        // The list let go of this object in SetObject, so the test frees it. That makes one,
        // Delete(0) makes two, and the list's end frees the remaining two.
        delete replaced;
        list.Delete(0);
        EXPECT_EQ(freed, 2);
    }
    EXPECT_EQ(freed, 4);

    std::unique_ptr<TIntegerList> ignore(TIntegerList::CreateSorted(smAscending));
    // These live on the stack and die before the list, which was declared first, so the list must
    // not own them.
    Tracked a(&freed), b(&freed);
    ignore->AddObject(5, &a);
    EXPECT_EQ(ignore->AddObject(5, &b), 0);
    EXPECT_EQ(ignore->GetObject(0), &b) << "an existing equal item gets the object";
    EXPECT_EQ(ignore->Count(), 1);
}

// --- TFloatList ------------------------------------------------------------------------

TEST(FloatList, CompareValuesToPrecision)
{
    TFloatList list;
    struct Case {
        double a, b;
        int expected;
    };
    // By default a gap of 0.000008 counts as equal and one of 0.00001 does not. For -0.5 and 0.5
    // the sign must count, since both have the whole part 0.
    for (Case c : {Case{1.000001, 1.000009, 0}, Case{1.1, 1.2, -1}, Case{-1.5, -1.4, -1}, Case{2.0, 1.99999, 1},
                   Case{-0.5, 0.5, -1}, Case{0.3333339, 0.333333, 0}}) {
        EXPECT_EQ(list.CompareValues(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
    list.SetPrecision(2);
    // Equal although rounding to two places would give 1.23 and 1.24.
    EXPECT_EQ(list.CompareValues(1.234, 1.239), 0);
}

TEST(FloatList, SortedAndUnsortedBehaviour)
{
    std::unique_ptr<TFloatList> sorted(TFloatList::CreateSorted(true));
    for (double v : {0.5, 0.3333339, 0.25, 0.5})
        sorted->Add(v);
    // The second 0.5 is dropped, leaving 0.25, 0.3333339, 0.5; the lookup of 0.333333 finds the
    // middle one within the precision.
    EXPECT_EQ(sorted->Count(), 3);
    EXPECT_EQ(sorted->IndexOf(0.333333), 1);
    EXPECT_EQ(sorted->GetValue(0), 0.25);
    EXPECT_EQ(ListErrorText([&] { sorted->SetValue(0, 1); }), u"Insert into sorted lists not allowed.");
    sorted->SetDuplicates(dupErrorValue);
    EXPECT_EQ(ListErrorText([&] { sorted->Add(0.25); }), u"Value already exists in the list.");

    TFloatList plain;
    int changes = 0;
    plain.OnChange = [&](TObject*) { ++changes; };
    plain.Clear();
    EXPECT_EQ(changes, 0);
    plain.Add(2.5);
    plain.Add(1.5);
    plain.Exchange(0, 1);
    plain.SetValue(0, 7.0);
    plain.Delete(1);
    // Two Adds, Exchange, SetValue and Delete make five; Clear on the empty list added none. What
    // remains is the single 7.0.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(plain.IndexOf(7.000001), 0);
    EXPECT_EQ(ListErrorText([&] { plain.Delete(3); }), u"Index out of bounds (3)");
}

// --- TObjectStack ----------------------------------------------------------------------

TEST(ObjectStack, PushPopPeekAndOwnership)
{
    int freed = 0;
    {
        TObjectStack stack;
        EXPECT_EQ(stack.Peek(), nullptr);
        // Pop addresses the item at Count - 1, hence the -1 in the message, whereas Peek answers
        // an empty stack with null.
        EXPECT_EQ(ListErrorText([&] { stack.Pop(); }), u"List index out of bounds (-1)");
        auto* bottom = new Tracked(&freed);
        EXPECT_EQ(stack.Push(bottom), bottom);
        auto* top = new Tracked(&freed);
        stack.Push(top);
        EXPECT_EQ(stack.Peek(), top);
        EXPECT_EQ(stack.GetItem(0), bottom);
        // Pop frees the object as well, so top must not be used from here on.
        stack.Pop();
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(stack.Peek(), bottom);
        stack.Push(new Tracked(&freed));
    }
    // One freed by Pop, two by the end of the stack.
    EXPECT_EQ(freed, 3);
}

// Assign copies the modes and the values with their objects; a sorted copy re-sorts.
TEST(TIntegerList, Assign)
{
    // Declared before the lists and so destroyed after them; source and copy point to the same
    // objects.
    TObject A, B;
    TIntegerList Source;
    Source.AddObject(30, &A);
    Source.Add(10);
    Source.AddObject(20, &B);
    Source.SetDuplicates(dupAcceptValue);
    TIntegerList Target;
    // This value must vanish: Assign replaces the content and does not append.
    Target.Add(99);
    Target.Assign(Source);
    ASSERT_EQ(Target.Count(), 3);
    EXPECT_EQ(Target[0], 30);
    EXPECT_EQ(Target.GetObject(0), &A);
    EXPECT_EQ(Target[2], 20);
    EXPECT_EQ(Target.GetObject(2), &B);
    EXPECT_EQ(Target.Duplicates(), dupAcceptValue);

    std::unique_ptr<TIntegerList> Sorted(TIntegerList::CreateSorted(smAscending));
    Sorted->Add(5);
    Source.SetSortMode(smAscending);
    // Makes Target ascending before Source, by now sorted to 10, 20, 30, is assigned to it. The
    // objects must follow their values: B with 20 to index 1, A with 30 to index 2.
    Target.Assign(*Sorted);
    EXPECT_EQ(Target.SortMode(), smAscending);
    Target.Assign(Source);
    ASSERT_EQ(Target.Count(), 3);
    EXPECT_EQ(Target[0], 10);
    EXPECT_EQ(Target.GetObject(1), &B);
    EXPECT_EQ(Target.GetObject(2), &A);
}
