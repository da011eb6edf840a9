/*
 * Unit tests that pin down the list, lock, stream and tagged-value classes: their exact error
 * texts, growth steps, ownership, event counts and written bytes. Where only identity matters, the
 * lists hold integers cast to pointers; where ownership matters, they hold objects that count
 * their own destruction. The tagged-value tests write through a TXWriter into a TMemoryStream, let
 * the writer go out of scope so that its buffer reaches the stream, and then compare the bytes or
 * read them back with a TXReader. Each test builds its own objects and shares no state with the
 * others, so they can run in any order.
 */
#include "common/base/XClasses.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The result is a token to store and compare, never to dereference, so it must not go into a list
// that owns and frees its items.
void* P(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Undoes P for a whole list, so that one comparison covers order, count and content together.
std::vector<intptr_t> Items(const TSortableList& list)
{
    std::vector<intptr_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(reinterpret_cast<intptr_t>(list.Get(i)));
    return out;
}

std::vector<int64_t> Values(const TIntegerList& list)
{
    std::vector<int64_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetValue(i));
    return out;
}

// Counts its own destruction, to see which list frees what.
struct Tracked : TObject {
    explicit Tracked(int* counter) : counter_(counter) {}
    // Overriding a virtual destructor means that a delete through a TObject pointer is counted
    // too.
    ~Tracked() override { ++*counter_; }
    // Borrowed pointer: the counter has to outlive the object, so tests declare it before the list
    // that frees the object.
    int* counter_;
};

// Runs the callable and returns the text of the EListError it raises. The fallback text makes a
// call that raises nothing show up as a mismatch, and an exception of another type passes through
// and fails the test.
template <class F>
QString ListErrorText(F&& f)
{
    try {
        f();
    } catch (const EListError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// --- TList / TXObjectList --------------------------------------------------------------

TEST(PointerList, CapacityGrowsInTheClassLibrarySteps)
{
    struct Case {
        int from, to;
    };
    // The starting sizes sit on both sides of each step. Up to 8 the list grows by 4, from 9 to 64
    // by 16, and above that by a quarter: 65 / 4 is 16, which gives 81, and 400 grows by 100 to
    // 500.
    for (Case c : {Case{0, 4}, Case{4, 8}, Case{8, 12}, Case{9, 25}, Case{64, 80}, Case{65, 81}, Case{400, 500}}) {
        TXList list;
        list.SetCapacity(c.from);
        // Filling the list up to its capacity forces the following Add to grow it.
        list.SetCount(c.from);
        list.Add(P(1));
        EXPECT_EQ(list.Capacity(), c.to) << "from " << c.from;
    }
}

TEST(PointerList, BadIndexesRaiseTheListMessages)
{
    TXList list;
    list.Add(P(1));
    EXPECT_EQ(ListErrorText([&] { list.Get(1); }), u"List index out of bounds (1)");
    EXPECT_EQ(ListErrorText([&] { list.Delete(-1); }), u"List index out of bounds (-1)");
    EXPECT_EQ(ListErrorText([&] { list.Insert(3, P(2)); }), u"List index out of bounds (3)");
    // Refused because the list still holds one item, which a capacity of 0 could not keep.
    EXPECT_EQ(ListErrorText([&] { list.SetCapacity(0); }), u"List capacity out of bounds (0)");
    EXPECT_EQ(ListErrorText([&] { list.SetCount(-2); }), u"List count out of bounds (-2)");
    // The five refused calls must have neither added nor removed anything.
    EXPECT_EQ(list.Count(), 1);
}

TEST(PointerList, ExtractMoveAndPack)
{
    TXList list;
    for (intptr_t v : {1, 2, 3, 4})
        list.Add(P(v));
    EXPECT_EQ(list.Extract(P(2)), P(2));
    // Extracting a pointer that is not in the list gives null and raises no error.
    EXPECT_EQ(list.Extract(P(9)), nullptr);
    // The list is 1 3 4 here. Move takes the item out first and then inserts it, so the target
    // index 2 is its final place, behind 4.
    list.Move(0, 2); // 3 4 1
    EXPECT_EQ(list.Get(0), P(3));
    EXPECT_EQ(list.Get(2), P(1));
    list.Add(nullptr);
    list.Insert(0, nullptr);
    // Pack has to drop nulls at both ends: null 3 4 1 null becomes 3 4 1, with the order kept.
    list.Pack();
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.First(), P(3));
    EXPECT_EQ(list.Last(), P(1));
}

TEST(ObjectList, OwnedObjectsAreFreedOnDeleteReplaceAndClear)
{
    // Running count of destroyed objects. Delete makes it 1, SetItem 2, the manual delete of the
    // extracted object 3, Clear with two items left 5, and the destructor of the list 6.
    int freed = 0;
    {
        TXObjectList list;
        list.Add(new Tracked(&freed));
        list.Add(new Tracked(&freed));
        list.Add(new Tracked(&freed));
        list.Delete(0);
        EXPECT_EQ(freed, 1);
        list.SetItem(0, new Tracked(&freed));
        EXPECT_EQ(freed, 2);
        auto* kept = new Tracked(&freed);
        list.Add(kept);
        // Extract hands the object back to the caller without freeing it, so the count stays at 2
        // and the test must delete it itself.
        EXPECT_EQ(list.Extract(kept), kept);
        EXPECT_EQ(freed, 2);
        delete kept;
        list.Clear();
        EXPECT_EQ(freed, 5);
        list.Add(new Tracked(&freed));
    }
    EXPECT_EQ(freed, 6);

    TXObjectList notOwning(false);
    // Lives on the stack, so a list that tried to free it would corrupt memory. The last check
    // runs before its own destructor adds to the counter.
    Tracked t(&freed);
    notOwning.Add(&t);
    notOwning.Clear();
    EXPECT_EQ(freed, 6);
}

TEST(ObjectList, OnChangeFiresForEveryItemAClearRemoves)
{
    int freed = 0;
    TXObjectList list;
    int changes = 0;
    TObject* sender = nullptr;
    // Keeps the sender as well as the count, to show that the event passes the list itself.
    list.OnChange = [&](TObject* s) {
        ++changes;
        sender = s;
    };
    for (int i = 0; i < 3; ++i)
        list.Add(new Tracked(&freed));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(sender, &list);
    changes = 0;
    list.Clear();
    // Three items give three events, one for each removal and not a single one for the whole
    // Clear.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(list.Tag, 0);
}

// --- TSortableList ---------------------------------------------------------------------

TEST(SortableList, WithoutCompareOrdersByPointerAndAcceptedDuplicatesGoFirst)
{
    // With no OnCompare set, the pointer values themselves are the sort key.
    TSortableList list;
    list.SetSorted(true);
    for (intptr_t v : {30, 10, 20})
        list.Add(P(v));
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{10, 20, 30}));

    // Equal items: compare by a key stored in a side table so that we can tell them apart.
    TSortableList byKey;
    // The stored pointer is an index into this table. Items 0, 1 and 3 share key 5 and item 2 has
    // key 7, so equal items can still be told apart by index.
    std::vector<int> keys = {5, 5, 7, 5};
    // The comparison reports through the reference r: negative, zero or positive for a before,
    // equal to or after b.
    byKey.OnCompare = [&](TObject*, void* a, void* b, int& r) {
        const int ka = keys[std::size_t(reinterpret_cast<intptr_t>(a))];
        const int kb = keys[std::size_t(reinterpret_cast<intptr_t>(b))];
        r = ka < kb ? -1 : (ka > kb ? 1 : 0);
    };
    byKey.SetSorted(true);
    // Each result is the position at the time of the call. The list goes 0, then 0 2, then 1 0 2,
    // then 3 1 0 2, because a new item lands in front of those equal to it. No duplicates mode was
    // set, so this is the default.
    EXPECT_EQ(byKey.Add(P(0)), 0);
    EXPECT_EQ(byKey.Add(P(2)), 1);
    EXPECT_EQ(byKey.Add(P(1)), 0); // before the existing equal item
    EXPECT_EQ(byKey.Add(P(3)), 0);
    EXPECT_EQ(Items(byKey), (std::vector<intptr_t>{3, 1, 0, 2}));
}

TEST(SortableList, DuplicatesIgnoreAndError)
{
    TSortableList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupIgnore);
    list.Add(P(4));
    list.Add(P(8));
    // An ignored duplicate gives the index of the item already there, not an error value, so
    // callers cannot tell from the result whether anything was added.
    EXPECT_EQ(list.Add(P(8)), 1);
    EXPECT_EQ(list.Count(), 2);

    list.SetDuplicates(TDuplicates::dupError);
    EXPECT_EQ(ListErrorText([&] { list.Add(P(4)); }), u"String list does not allow duplicates");
    EXPECT_EQ(list.Count(), 2);
}

TEST(SortableList, SortedSwitchAndUnsortedIndexOf)
{
    TSortableList list;
    for (intptr_t v : {3, 1, 2, 1})
        list.Add(P(v));
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{3, 1, 2, 1}));
    // The value 1 stands at positions 1 and 3; an unsorted search gives the first one.
    EXPECT_EQ(list.IndexOf(P(1)), 1);
    // Switching sorting on sorts what is already in the list, and the two equal items both stay.
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 1, 2, 3}));
    // Switching it off keeps the present order but makes Add append again, so 0 ends up last
    // although it is the smallest.
    list.SetSorted(false);
    list.Add(P(0));
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 1, 2, 3, 0}));
    EXPECT_EQ(list.IndexOf(P(7)), -1);
}

TEST(SortableList, SetCountKeepsCapacityClearFreesIt)
{
    TSortableList list;
    for (intptr_t v = 1; v <= 10; ++v)
        list.Add(P(v));
    // Remembered rather than written as a number, so that this test does not depend on the growth
    // steps.
    const int capacity = list.Capacity();
    list.SetCount(0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), capacity);
    // Raising the count fills the new places with null.
    list.SetCount(3);
    EXPECT_EQ(list.Get(2), nullptr);
    list.Clear();
    EXPECT_EQ(list.Capacity(), 0);
    // 134217728 is 2^27. The refused call must leave the list usable, which the next SetCount
    // shows.
    EXPECT_EQ(ListErrorText([&] { list.SetCount(134217728); }), u"List count out of bounds (134217728)");
    list.SetCount(2);
    EXPECT_EQ(ListErrorText([&] { list.SetCapacity(1); }), u"List capacity out of bounds (1)");
    EXPECT_EQ(ListErrorText([&] { list.Get(2); }), u"List index out of bounds (2)");
    EXPECT_EQ(ListErrorText([&] { list.Delete(5); }), u"List index out of bounds (5)");
}

TEST(SortableList, CapacityGrowth)
{
    for (auto [from, to] : {std::pair{8, 12}, std::pair{64, 80}, std::pair{65, 81}}) {
        TSortableList list;
        // Setting the count first and the capacity second leaves the list exactly full, whatever
        // SetCount itself reserved, so the next Add has to grow it.
        list.SetCount(from);
        list.SetCapacity(from);
        list.Add(P(1));
        EXPECT_EQ(list.Capacity(), to);
    }
}

TEST(SortableList, SortMatchesStdSortOnManyItems)
{
    TSortableList list;
    std::vector<intptr_t> expected;
    // Fixed seed for a small linear congruential generator: unsigned arithmetic wraps by
    // definition, so each run sorts the same numbers. The remainder modulo 1000 may repeat, which
    // does no harm since equal pointers cannot be told apart.
    uint32_t x = 12345;
    for (int i = 0; i < 500; ++i) {
        x = x * 1103515245u + 12345u;
        const intptr_t v = intptr_t(x % 1000);
        list.Add(P(v));
        expected.push_back(v);
    }
    // The list was never switched to sorted, so Add appended in random order and this explicit
    // call does all the work.
    list.Sort();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items(list), expected);
}

// --- TXInterfaceList -------------------------------------------------------------------

namespace {

// An interface with an IID of its own, used to hold items in the list and to ask the list for an
// interface it does not implement.
class IThing : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = "{0B3A3C52-6B6E-4F43-9D8C-2F7F3E0C8A11}"_guid;
    virtual int Id() = 0;
};

class Thing : public TComObject<IThing> {
public:
    explicit Thing(int id) : id_(id) {}
    int Id() override { return id_; }

private:
    int id_;
};

} // namespace

TEST(InterfaceList, HoldsOneReferencePerEntryAndReleasesOnEveryPath)
{
    // The test keeps one reference to each object throughout, so each count checked below is one
    // more than the number of list entries holding that object.
    ComPtr<Thing> a(new Thing(1));
    ComPtr<Thing> b(new Thing(2));
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    int changes = 0;
    list->OnChange = [&](TObject*) { ++changes; };

    EXPECT_EQ(list->Add(a.Get()), 0);
    EXPECT_EQ(a->RefCount(), 2u);
    list->Insert(0, b.Get());
    // Insert must open a gap in the data pointers as well; both entries start with null data.
    EXPECT_EQ(list->GetData(0), nullptr);
    EXPECT_EQ(list->GetData(1), nullptr);
    EXPECT_EQ(changes, 2);

    int tag = 7;
    // Marks the entry of a, which is at index 1 since b was inserted in front of it.
    list->SetData(1, &tag);
    // Interface and data have to move together: a is now at index 0 and still carries the tag.
    list->Exchange(0, 1);
    EXPECT_EQ(list->GetData(0), &tag);
    EXPECT_EQ(list->IndexOf(a.Get()), 0);

    list->Put(1, a.Get()); // b replaced by a
    EXPECT_EQ(b->RefCount(), 1u);
    // One reference from the test and two from the entries that now both hold a.
    EXPECT_EQ(a->RefCount(), 3u);

    changes = 0;
    EXPECT_EQ(list->Remove(b.Get()), -1);
    EXPECT_EQ(changes, 1) << "Remove of an absent interface still fires";
    // Takes out the first matching entry only and gives its old index; the second entry of a
    // stays, hence the count of 2.
    EXPECT_EQ(list->Remove(a.Get()), 0);
    EXPECT_EQ(a->RefCount(), 2u);

    EXPECT_EQ(ListErrorText([&] { list->Delete(5); }), u"List index out of bounds (5)");
    EXPECT_EQ(ListErrorText([&] { list->Put(-1, b.Get()); }), u"List index out of bounds (-1)");
    EXPECT_EQ(ListErrorText([&] { list->Insert(3, b.Get()); }), u"List index out of bounds (3)");
    EXPECT_EQ(ListErrorText([&] { list->GetData(4); }), u"List index out of bounds (4)");
    // The refused Put and Insert were given b, so a reference taken before the index check and not
    // given back would show here.
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_EQ(b->RefCount(), 1u);

    // The two added entries hold empty interfaces, and cutting them off again must not touch the
    // reference on a.
    list->SetCount(3);
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_FALSE(list->Get(2));
    list->SetCount(1);
    EXPECT_EQ(a->RefCount(), 2u);

    list->Add(b.Get());
    changes = 0;
    list.Reset(); // destruction clears without firing OnChange
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(a->RefCount(), 1u);
    EXPECT_EQ(b->RefCount(), 1u);
}

TEST(InterfaceList, QueryInterfaceAnswersForItsChain)
{
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    // As gives an empty pointer when the object does not answer for the interface, which is what
    // the last check relies on.
    ComPtr<IXInterfaceList> asList = list.As<IXInterfaceList>();
    ASSERT_TRUE(asList);
    EXPECT_TRUE(list.As<IUnknown>());
    EXPECT_FALSE(list.As<IThing>());
}

TEST(InterfaceList, ConcurrentWritersNeverSeparateInterfacesFromData)
{
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    ComPtr<Thing> thing(new Thing(1));
    std::atomic<bool> torn{false};
    auto writer = [&] {
        for (int i = 0; i < 2000; ++i) {
            list->Add(thing.Get());
            // Checking the count and deleting are two steps, and other writers may act in between.
            // Each deletes only after seeing at least 9 entries, so three stale checks can bring
            // the list down to 6 at the lowest, and index 0 is there for each of them.
            if (list->GetCount() > 8)
                list->Delete(0);
        }
    };
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
            // The lock is held across the count and the whole loop. Without it a writer could
            // delete an entry between GetCount and GetData, and the index error would say nothing
            // about the two lists being out of step.
            const auto& raw = list->Lock();
            (void)raw;
            const int n = list->GetCount();
            for (int k = 0; k < n; ++k)
                list->GetData(k); // would raise if the pointer list lagged behind
            list->Unlock();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(writer);
    threads.emplace_back([&] {
        // An exception that leaves a std::thread function ends the process, so it is turned into a
        // flag that the main thread checks after the join.
        try {
            reader();
        } catch (...) {
            torn = true;
        }
    });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(torn);
    list->Clear();
    // Only the reference of the test may be left, so all the adds and deletes of the three writers
    // must have balanced.
    EXPECT_EQ(thing->RefCount(), 1u);
}

// --- TXCriticalSection -----------------------------------------------------------------

TEST(CriticalSection, IsLockedSeenFromOtherThreadsAndReentrant)
{
    TXCriticalSection cs;
    EXPECT_FALSE(cs.IsLocked());
    cs.Enter();
    cs.Enter();
    bool seen = false;
    // The question is asked from a thread that does not hold the lock. Joining at once makes it
    // valid to read the plain bool afterwards.
    std::thread([&] { seen = cs.IsLocked(); }).join();
    EXPECT_TRUE(seen);
    cs.Leave();
    // Two calls of Enter need two calls of Leave; after the first one the section is still held.
    EXPECT_TRUE(cs.IsLocked());
    cs.Leave();
    EXPECT_FALSE(cs.IsLocked());

    // Set once the other thread owns the lock, so the main thread does not ask too early. The
    // short sleep then keeps the lock held while it asks.
    std::atomic<bool> inside{false};
    std::thread other([&] {
        TXLockGuard guard(cs);
        inside = true;
        QThread::msleep(20);
    });
    while (!inside)
        std::this_thread::yield();
    EXPECT_TRUE(cs.IsLocked());
    other.join();
    EXPECT_FALSE(cs.IsLocked());
}

// --- TIntegerList ----------------------------------------------------------------------

TEST(IntegerList, SortedAddTable)
{
    struct Case {
        const char* name;
        uint8_t mode;
        uint8_t duplicates;
        std::vector<int64_t> adds;
        std::vector<int64_t> expected;
        // What each Add gave at the time of the call; a later insert may have moved the item
        // since.
        std::vector<int> indexes;
    };
    // In the first case 5 goes to 0, 3 goes in front of it to 0, and the second 5 is ignored and
    // gives its present index 1. With accept it is inserted at 1, before its equal. In the last
    // case the low 32 bits of all three numbers are zero, so a comparison cut to 32 bits would
    // take them for duplicates.
    const std::vector<Case> cases = {
        {"ascending, ignore", smAscending, dupIgnoreValue, {5, 3, 5}, {3, 5}, {0, 0, 1}},
        {"ascending, accept", smAscending, dupAcceptValue, {5, 3, 5, 5}, {3, 5, 5, 5}, {0, 0, 1, 1}},
        {"descending", smDescending, dupIgnoreValue, {4, 9, 1}, {9, 4, 1}, {0, 0, 2}},
        {"unsorted appends everything", smUnsorted, dupIgnoreValue, {5, 3, 5}, {5, 3, 5}, {0, 1, 2}},
        {"64-bit signed order", smAscending, dupIgnoreValue,
         {int64_t(1) << 40, -(int64_t(1) << 40), 0}, {-(int64_t(1) << 40), 0, int64_t(1) << 40}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        // CreateSorted hands over a new list that the caller must delete, hence the unique_ptr.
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
    EXPECT_EQ(desc->IndexOf(4), 1);
    // 7 would belong between 9 and 4, so the search has to end without a match there.
    EXPECT_EQ(desc->IndexOf(7), -1);

    TIntegerList plain;
    for (int64_t v : {7, 2, 7})
        plain.Add(v);
    // 7 is stored twice, and the unsorted search gives the first position.
    EXPECT_EQ(plain.IndexOf(7), 0);
    EXPECT_EQ(plain.IndexOf(8), -1);
}

TEST(IntegerList, ErrorsLeaveTheListUnchanged)
{
    std::unique_ptr<TIntegerList> sorted(TIntegerList::CreateSorted(smAscending));
    sorted->Add(1);
    sorted->Add(2);
    // In a sorted list the value decides the position, so calls that name a position for a value
    // are refused.
    EXPECT_EQ(ListErrorText([&] { sorted->Insert(0, 5); }), u"Insert into sorted lists not allowed.");
    EXPECT_EQ(ListErrorText([&] { sorted->SetValue(0, 5); }), u"Insert into sorted lists not allowed.");
    sorted->SetDuplicates(dupErrorValue);
    EXPECT_EQ(ListErrorText([&] { sorted->Add(2); }), u"Value already exists in the list.");
    EXPECT_EQ(Values(*sorted), (std::vector<int64_t>{1, 2}));

    TIntegerList plain;
    plain.Add(1);
    // The list has one item. Index 1, equal to the count, is still allowed and appends, as the
    // insert of 9 below shows; 2 is the first bad one.
    EXPECT_EQ(ListErrorText([&] { plain.Insert(2, 5); }), u"Index out of bounds (2)");
    EXPECT_EQ(ListErrorText([&] { plain.Delete(-1); }), u"Index out of bounds (-1)");
    // The message names the index that is out of range, here the second argument.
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
    list.OnChange = [&](TObject*) { ++changes; };
    // Leaving the unsorted mode sorts the existing values at once.
    list.SetSortMode(smDescending);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(changes, 1) << "one change at the end of the sort";
    list.SetSortMode(smAscending);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{1, 2, 3}));
    // Going back to unsorted does not restore the old order; the values stay as sorted and Add
    // appends again.
    list.SetSortMode(smUnsorted);
    list.Add(0);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{1, 2, 3, 0}));

    // Sorting keeps equal values and gives the order std::sort gives.
    TIntegerList many;
    std::vector<int64_t> expected;
    uint64_t x = 99;
    for (int i = 0; i < 1000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 14 bits, 0 to 16383, and subtracting 4000 gives -4000 to 12383,
        // so both signs take part in the sort.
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
    // Between BeginUpdate and EndUpdate OnChange is held back, while OnChanging still fires for
    // each step. Two adds therefore give two OnChanging calls and one OnChange at the end.
    list.BeginUpdate();
    list.Add(3);
    list.Add(4);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(changing, 2);
    list.EndUpdate();
    EXPECT_EQ(changed, 1);

    changed = 0;
    // An unmatched call still fires, but the counter stays at 0 and does not go negative, or a
    // later BeginUpdate would fail to hold events back.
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
        // SetObject does not free the object it replaces even when the list owns its objects, so
        // the caller must keep that pointer and delete it.
        list.SetObject(2, new Tracked(&freed)); // the former object is not freed
        EXPECT_EQ(freed, 0);
        delete replaced;
        list.Delete(0);
        // One from the manual delete and one from Delete(0). The two objects still in the list
        // bring the count to 4 when it is destroyed.
        EXPECT_EQ(freed, 2);
    }
    EXPECT_EQ(freed, 4);

    std::unique_ptr<TIntegerList> ignore(TIntegerList::CreateSorted(smAscending));
    // Both live on the stack and are destroyed before the list, which works only because the list
    // does not own objects by default.
    Tracked a(&freed), b(&freed);
    ignore->AddObject(5, &a);
    // The value 5 is not added again, so the index and the count stay as they are, but its object
    // pointer is replaced.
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
    // The results fit five decimals: values that differ by 0.000008 count as equal, while 2.0 and
    // 1.99999, which differ by 0.00001, do not.
    for (Case c : {Case{1.000001, 1.000009, 0}, Case{1.1, 1.2, -1}, Case{-1.5, -1.4, -1}, Case{2.0, 1.99999, 1},
                   Case{-0.5, 0.5, -1}, Case{0.3333339, 0.333333, 0}}) {
        EXPECT_EQ(list.CompareValues(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
    list.SetPrecision(2);
    // With two decimals these are equal. Rounding each value first would give 1.23 and 1.24 and
    // tell them apart.
    EXPECT_EQ(list.CompareValues(1.234, 1.239), 0);
}

TEST(FloatList, SortedAndUnsortedBehaviour)
{
    std::unique_ptr<TFloatList> sorted(TFloatList::CreateSorted(true));
    for (double v : {0.5, 0.3333339, 0.25, 0.5})
        sorted->Add(v);
    // The second 0.5 is ignored, which leaves 0.25, 0.3333339 and 0.5.
    EXPECT_EQ(sorted->Count(), 3);
    // The search uses the same limited precision as the sort, so a value that differs only in
    // later digits is found.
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
    // Two adds, an exchange, a new value and a delete give five events. The list went 2.5 1.5,
    // then 1.5 2.5, then 7 2.5, and ends as 7.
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
        // The index in the message is the count minus one, which is -1 for an empty stack. Peek
        // gives null in the same state.
        EXPECT_EQ(ListErrorText([&] { stack.Pop(); }), u"List index out of bounds (-1)");
        auto* bottom = new Tracked(&freed);
        EXPECT_EQ(stack.Push(bottom), bottom);
        auto* top = new Tracked(&freed);
        stack.Push(top);
        EXPECT_EQ(stack.Peek(), top);
        EXPECT_EQ(stack.GetItem(0), bottom);
        // Pop frees the object, so the pointer top must not be used after this.
        stack.Pop();
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(stack.Peek(), bottom);
        stack.Push(new Tracked(&freed));
    }
    EXPECT_EQ(freed, 3);
}

// --- Streams and tagged values ------------------------------------------------------------

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so spaces may be used to group the
// bytes.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The inner block ends the life of the writer before the bytes are read; until then they may still
// be in its buffer and missing from the stream.
template <class F>
QByteArray Written(F&& write)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        write(writer);
    }
    return stream.Memory();
}

Variant RoundTrip(const Variant& value)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        WriteVariant(writer, value);
    }
    // Writing left the position at the end, where the reader would find nothing.
    stream.SetPosition(0);
    Variant out;
    TXReader reader(stream);
    ReadVariant(reader, out);
    // A record must be consumed to its last byte, or a value that follows it would be read from
    // the wrong place.
    EXPECT_EQ(reader.Remaining(), 0);
    return out;
}

// Works for any element type, not just integers. The upper bound follows from the number of
// values: three values from 1 give the bounds 1 to 3, and no values would give an upper bound one
// below the lower.
Variant IntArray(VARTYPE type, int32_t low, std::initializer_list<Variant> values)
{
    SafeArray a = SafeArray::Create1(type, low, low + int32_t(values.size()) - 1);
    int32_t i = low;
    for (const Variant& v : values)
        a.Put({i++}, v);
    return Variant(std::move(a));
}

// Counterpart of ListErrorText for stream reads. Only EReadError is caught, so an error of another
// kind, such as a failed allocation, fails the test.
template <class F>
QString ReadErrorText(const QByteArray& bytes, F&& read)
{
    TMemoryStream stream(bytes);
    try {
        TXReader reader(stream);
        read(reader);
    } catch (const EReadError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(TaggedWriter, WritesTheDocumentedBytes)
{
    struct Case {
        const char* name;
        std::function<void(TXWriter&)> write;
        QByteArray bytes;
    };
    // These two characters take six bytes in UTF-8 and four in UTF-16, so the wide form is
    // expected to use UTF-16. The accented wide string takes three against four and is expected in
    // UTF-8.
    const QString chinese = QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"); // two CJK characters
    // Integers use the smallest signed form that fits, low byte first: 127 takes one byte after
    // the tag, 128 two and -32769 four, and a small int64 is written as short as any other. An
    // array is written as a true flag, lower bound, upper bound, element type and then its items
    // between list marks.
    const std::vector<Case> cases = {
        {"int 127", [](TXWriter& w) { w.WriteInteger(int32_t(127)); }, Hex("027f")},
        {"int 128", [](TXWriter& w) { w.WriteInteger(int32_t(128)); }, Hex("038000")},
        {"int -32769", [](TXWriter& w) { w.WriteInteger(int32_t(-32769)); }, Hex("04ff7fffff")},
        {"int64 small", [](TXWriter& w) { w.WriteInteger(int64_t(-5)); }, Hex("02fb")},
        {"int64 2^31", [](TXWriter& w) { w.WriteInteger(int64_t(2147483648LL)); }, Hex("130000008000000000")},
        {"booleans", [](TXWriter& w) { w.WriteBoolean(true); w.WriteBoolean(false); }, Hex("0908")},
        {"string abc", [](TXWriter& w) { w.WriteString(QStringLiteral("abc")); }, Hex("0603616263")},
        {"empty string", [](TXWriter& w) { w.WriteString(QString()); }, Hex("0600")},
        {"accented string", [](TXWriter& w) { w.WriteString(QString::fromUtf8("\xC3\xA9")); }, Hex("1402000000c3a9")},
        {"wide abc", [](TXWriter& w) { w.WriteWideString(QStringLiteral("abc")); }, Hex("0603616263")},
        {"empty wide", [](TXWriter& w) { w.WriteWideString(QString()); }, Hex("1200000000")},
        {"wide accented", [](TXWriter& w) { w.WriteWideString(QString::fromUtf8("\xC3\xA9x")); }, Hex("1403000000c3a978")},
        {"wide chinese", [&](TXWriter& w) { w.WriteWideString(chinese); }, Hex("12020000002d4e8765")},
        {"single", [](TXWriter& w) { w.WriteSingle(1.0f); }, Hex("0f0000803f")},
        {"real 1", [](TXWriter& w) { w.WriteFloat(1.0); }, Hex("050000000000000080ff3f")},
        {"real -2", [](TXWriter& w) { w.WriteFloat(-2.0); }, Hex("05000000000000008000c0")},
        {"currency 1.5", [](TXWriter& w) { w.WriteCurrency(15000); }, Hex("10983a000000000000")},
        {"date 1.5", [](TXWriter& w) { w.WriteDate(1.5); }, Hex("11000000000000f83f")},
        {"list", [](TXWriter& w) { w.WriteListBegin(); w.WriteListEnd(); }, Hex("0100")},
        {"int array 1..3",
         [](TXWriter& w) { WriteVariant(w, IntArray(VT_I4, 1, {Variant(7), Variant(300), Variant(-1)})); },
         Hex("09" "0201" "0203" "0203" "01" "0207" "032c01" "02ff" "00")},
        {"empty array",
         [](TXWriter& w) { WriteVariant(w, Variant(SafeArray::Create1(VT_I2, 4, 3))); },
         Hex("09" "0204" "0203" "0202" "01" "00")},
        {"plain empty", [](TXWriter& w) { WriteVariant(w, Variant()); }, Hex("080d")},
        {"plain null", [](TXWriter& w) { WriteVariant(w, Variant::Null()); }, Hex("0800")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.write).toHex(), c.bytes.toHex()) << c.name;

    // 300 does not fit a one-byte length, so a four-byte length is used: 2c 01 00 00 is 300, and 1
    // + 4 + 300 makes 305 bytes.
    const QByteArray longText = Written([](TXWriter& w) { w.WriteString(QString(300, u'x')); });
    EXPECT_EQ(longText.left(5).toHex(), "0c2c010000");
    EXPECT_EQ(longText.size(), 305);
}

TEST(TaggedWriter, ArraysOfOtherTypesAreWrittenAsVariants)
{
    // VT_UI8 has no element code of its own: the array says "variant" (12) and every
    // element is a full variant record (not-array flag, then the value as text).
    SafeArray a = SafeArray::Create1(VT_UI8, 0, 0);
    a.Put({0}, Variant((unsigned long long)18446744073709551615ull));
    const QByteArray bytes = Written([&](TXWriter& w) { WriteVariant(w, Variant(a)); });
    // Eight header bytes: the array flag, three small integers for lower bound, upper bound and
    // element type at two bytes each, and the start of the list.
    EXPECT_EQ(bytes.left(8).toHex(), "09" "0200" "0200" "020c" "01");
    // The not-array flag, the tag of a short string and its length, 0x14 or 20, which is the
    // number of digits that follow.
    EXPECT_EQ(bytes.mid(8, 3).toHex(), "080614");
    EXPECT_EQ(bytes.mid(11, 20), "18446744073709551615");

    const Variant back = RoundTrip(Variant(a));
    ASSERT_TRUE(back.IsArray());
    // The original element type is lost: the array comes back as variants holding text.
    EXPECT_EQ(back.Array().ElementType(), VT_VARIANT);
    EXPECT_EQ(back.Array().Get({0}).AsString(), u"18446744073709551615");
}

TEST(TaggedValues, EveryTypeRoundTrips)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Variant value;
        Variant expected; // the value read back: same value, maybe another type
    };
    const QString chinese = QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87");
    const QString accented = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    Variant nested = IntArray(VT_VARIANT, 0, {Variant(1), Variant(QStringLiteral("two")),
                                              IntArray(VT_I8, -2, {Variant((long long)1 << 40), Variant((long long)-7)})});
    // Elements of a variant array are plain variants: they keep their value, not their type.
    Variant nestedBack = IntArray(VT_VARIANT, 0, {Variant(int8_t(1)), Variant(QStringLiteral("two")),
                                                  IntArray(VT_I8, -2, {Variant((long long)1 << 40), Variant((long long)-7)})});
    // A plain integer comes back as the smallest signed type that holds it: byte 200 as int16,
    // word 60000 as int32, 4000000000 as 64-bit. A single comes back as double; 1.25 is exact in
    // both. Elements of a typed array keep their type, because the header stores it.
    const std::vector<Case> cases = {
        {"empty", Variant(), Variant()},
        {"null", Variant::Null(), Variant::Null()},
        {"int8", Variant(int8_t(-100)), Variant(int8_t(-100))},
        {"byte", Variant(uint8_t(200)), Variant(int16_t(200))},
        {"int16", Variant(int16_t(-30000)), Variant(int16_t(-30000))},
        {"word", Variant(uint16_t(60000)), Variant(int32_t(60000))},
        {"int32", Variant(int32_t(-2000000000)), Variant(int32_t(-2000000000))},
        {"uint32 big", Variant(uint32_t(4000000000u)), Variant((long long)4000000000LL)},
        {"int64 big", Variant((long long)-9000000000000000000LL), Variant((long long)-9000000000000000000LL)},
        {"int64 small", Variant((long long)5), Variant(int8_t(5))},
        {"single", Variant(1.25f), Variant(1.25)},
        {"double", Variant(3.141592653589793), Variant(3.141592653589793)},
        {"double max", Variant(1.7976931348623157e308), Variant(1.7976931348623157e308)},
        {"double denormal", Variant(4.9406564584124654e-324), Variant(4.9406564584124654e-324)},
        {"double -inf", Variant(-std::numeric_limits<double>::infinity()),
         Variant(-std::numeric_limits<double>::infinity())},
        {"currency", Variant(Currency::FromScaled(-123456789)), Variant(Currency::FromScaled(-123456789))},
        {"date", Variant::FromDate(39813.5876), Variant::FromDate(39813.5876)},
        {"bool true", Variant(true), Variant(true)},
        {"bool false", Variant(false), Variant(false)},
        {"ascii", Variant(QStringLiteral("plain text")), Variant(QStringLiteral("plain text"))},
        {"accented", Variant(accented), Variant(accented)},
        {"chinese", Variant(chinese), Variant(chinese)},
        {"long", Variant(QString(70000, u'y')), Variant(QString(70000, u'y'))},
        {"empty text", Variant(QString()), Variant(QString())},
        {"decimal as text", Variant(DECIMAL::FromInt64(12345)), Variant(QStringLiteral("12345"))},
        {"int array", IntArray(VT_I4, 1, {Variant(1), Variant(-70000), Variant(3)}),
         IntArray(VT_I4, 1, {Variant(1), Variant(-70000), Variant(3)})},
        {"bool array", IntArray(VT_BOOL, 0, {Variant(true), Variant(false)}),
         IntArray(VT_BOOL, 0, {Variant(true), Variant(false)})},
        {"text array", IntArray(VT_BSTR, 5, {Variant(accented), Variant(chinese), Variant(QString())}),
         IntArray(VT_BSTR, 5, {Variant(accented), Variant(chinese), Variant(QString())})},
        {"double array", IntArray(VT_R8, 0, {Variant(0.1), Variant(-1e300)}),
         IntArray(VT_R8, 0, {Variant(0.1), Variant(-1e300)})},
        {"date array", IntArray(VT_DATE, 0, {Variant::FromDate(1.25)}), IntArray(VT_DATE, 0, {Variant::FromDate(1.25)})},
        {"currency array", IntArray(VT_CY, 0, {Variant(Currency::FromScaled(5))}),
         IntArray(VT_CY, 0, {Variant(Currency::FromScaled(5))})},
        {"single array", IntArray(VT_R4, 0, {Variant(0.5f)}), IntArray(VT_R4, 0, {Variant(0.5f)})},
        {"nested", nested, nestedBack},
        {"empty array", Variant(SafeArray::Create1(VT_I4, 0, -1)), Variant(SafeArray::Create1(VT_I4, 0, -1))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.value), c.expected) << c.name;

    // NaN is not equal to itself, so it cannot go through the table above.
    const Variant n = RoundTrip(Variant(nan));
    EXPECT_EQ(n.VarType(), VT_R8);
    EXPECT_TRUE(std::isnan(n.AsDouble()));
    const Variant negZero = RoundTrip(Variant(-0.0));
    // -0.0 compares equal to 0.0, so only the sign bit shows that it survived.
    EXPECT_TRUE(std::signbit(negZero.AsDouble()));
}

TEST(TaggedValues, ReaderAcceptsTheDocumentedTags)
{
    // Integers widen; numbers and dates read from integer tags; strings read across tags.
    TMemoryStream stream(Hex("02fb" "0380ff" "04000000ff" "1300000000ff000000" "0203" "0204" "0205" "0206"
                             "0603616263" "1403000000c3a978" "120100000041 00" "0a"));
    TXReader r(stream);
    EXPECT_EQ(r.ReadInteger(), -5);
    // The two bytes 80 ff are 0xff80 as a signed 16-bit number, so the reader has to extend the
    // sign to 64 bits.
    EXPECT_EQ(r.ReadInt64(), -128);
    EXPECT_EQ(r.ReadInteger(), -16777216);
    // 0xff shifted left by 32 bits: 255 * 4294967296.
    EXPECT_EQ(r.ReadInt64(), 1095216660480LL);
    EXPECT_EQ(r.ReadSingle(), 3.0f);
    EXPECT_EQ(r.ReadFloat(), 4.0);
    // Currency is a whole number of ten-thousandths, so the integer 5 reads as 50000.
    EXPECT_EQ(r.ReadCurrency(), 50000);
    EXPECT_EQ(r.ReadDate(), 6.0);
    EXPECT_EQ(r.ReadWideString(), u"abc");
    EXPECT_EQ(r.ReadString(), QString::fromUtf8("\xC3\xA9x"));
    EXPECT_EQ(r.ReadString(), u"A");
    // Only looks at the next tag. The following ReadBoolean still gets that same byte, and nothing
    // is left after it.
    EXPECT_FALSE(r.EndOfList());
    EXPECT_FALSE(r.ReadBoolean()); // any tag but 9 is false
    EXPECT_EQ(r.Remaining(), 0);

    // 8-bit strings come from the Windows-1252 code page.
    TMemoryStream ansi(Hex("060280e9"));
    TXReader ra(ansi);
    // Byte 0x80 is the euro sign in this code page but a control character in Latin-1, so this
    // tells the two apart.
    EXPECT_EQ(ra.ReadString(), QString::fromUtf8("\xE2\x82\xAC\xC3\xA9"));
}

TEST(TaggedValues, WrongTagsAndShortStreamsGiveClearErrors)
{
    const QString invalid = QStringLiteral("Invalid property value");
    const QString readError = QStringLiteral("Stream read error");
    EXPECT_EQ(ReadErrorText(Hex("0603616263"), [](TXReader& r) { r.ReadInteger(); }), invalid);
    // The 64-bit tag alone is refused here. Only seven of its eight value bytes follow, yet the
    // error is the one for a wrong tag, so the tag is checked before any value is read.
    EXPECT_EQ(ReadErrorText(Hex("1300000000000000"), [](TXReader& r) { r.ReadInteger(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("0201"), [](TXReader& r) { r.ReadString(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("0f00000000"), [](TXReader& r) { r.ReadFloat(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("00"), [](TXReader& r) { r.ReadListBegin(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("01"), [](TXReader& r) { r.ReadListEnd(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("0807"), [](TXReader& r) { Variant v; ReadVariant(r, v); }), readError);
    EXPECT_EQ(ReadErrorText(Hex("080e"), [](TXReader& r) { Variant v; ReadVariant(r, v); }), readError);
    EXPECT_EQ(ReadErrorText(QByteArray(), [](TXReader& r) { r.ReadValue(); }), readError);
    // Unknown element type of an array.
    EXPECT_EQ(ReadErrorText(Hex("09020002000209010200"), [](TXReader& r) { Variant v; ReadVariant(r, v); }),
              invalid);

    // Lengths and counts that claim more than the stream holds fail before allocating.
    const std::vector<QByteArray> liars = {
        Hex("0cffffff7f41"),           // long string of 2 GiB
        Hex("12ffffff7f4100"),         // wide string of 2 G code units (4 GiB of bytes)
        Hex("14ffffff7f41"),           // UTF-8 string of 2 GiB
        Hex("0cffffffff41"),           // negative length
        Hex("06ff41"),                 // short string longer than the rest
        Hex("09" "0400000080" "04ffffff7f" "0203" "01" "0201" "00"), // 2^32 elements
        Hex("09" "0200" "04ffffff7f" "020c" "01" "0800" "00"),       // 2^31 variants
    };
    // The bounds of the first array run from -2^31 to 2^31 - 1. That makes 2^32 elements, a number
    // that would wrap to 0 in 32-bit arithmetic.
    for (const QByteArray& bytes : liars)
        EXPECT_EQ(ReadErrorText(bytes, [](TXReader& r) { Variant v; ReadVariant(r, v); }), readError)
            << bytes.toHex().constData();
    // Given directly to ReadString, the record claims 0x7fffffff bytes while a single one is left.
    EXPECT_EQ(ReadErrorText(Hex("0cffffff7f41"), [](TXReader& r) { r.ReadString(); }), readError);

    // Every cut of a valid record fails cleanly.
    TMemoryStream full;
    {
        TXWriter w(full);
        WriteVariant(w, IntArray(VT_VARIANT, 0, {Variant(QStringLiteral("text")), Variant(2.5), Variant::FromDate(3),
                                                 IntArray(VT_I4, 0, {Variant(1)}), Variant(Currency::FromScaled(1))}));
    }
    // Stops one byte short of the full record, so each prefix, the empty one included, has to
    // fail. Which of the two errors appears depends on where the cut falls.
    for (qsizetype cut = 0; cut < full.Memory().size(); ++cut) {
        const QString err = ReadErrorText(full.Memory().left(cut), [](TXReader& r) { Variant v; ReadVariant(r, v); });
        EXPECT_TRUE(err == readError || err == invalid) << cut << " " << err.toStdString();
    }

    // Arrays nested without end are refused instead of exhausting the stack.
    QByteArray deep;
    // Each round opens one more array of a single variant, whose only element is the next round,
    // so the reader would go 10000 levels deep.
    for (int i = 0; i < 10000; ++i)
        deep += Hex("09" "0200" "0200" "020c" "01");
    EXPECT_EQ(ReadErrorText(deep, [](TXReader& r) { Variant v; ReadVariant(r, v); }), invalid);
    QByteArray fine;
    // The counterpart: 60 levels must still be accepted, so a depth limit may not be set below
    // that.
    for (int i = 0; i < 60; ++i)
        fine += Hex("09" "0200" "0200" "020c" "01");
    // The innermost value is the integer 1 behind its not-array flag; the 60 zero bytes after it
    // close the 60 open lists.
    fine += Hex("0802") + QByteArray(1, char(1)) + QByteArray(60, char(0));
    TMemoryStream fineStream(fine);
    TXReader fineReader(fineStream);
    Variant v;
    ReadVariant(fineReader, v);
    EXPECT_TRUE(v.IsArray());
}

TEST(TaggedValues, WriterBuffersAndReaderGivesBackUnconsumedBytes)
{
    TMemoryStream stream;
    {
        TXWriter w(stream);
        w.WriteInteger(int32_t(1));
        EXPECT_EQ(stream.Size(), 0); // still in the buffer
        w.WriteString(QString(2000, u'a'));
        // The long string pushes data out to the stream, and the buffered integer has to go ahead
        // of it to keep the order.
        EXPECT_GT(stream.Size(), 2000);
        w.WriteInteger(int32_t(2));
    }
    // Two bytes for each integer and five for the tag and length of the string; the last integer
    // arrives only when the writer is destroyed.
    EXPECT_EQ(stream.Size(), 2 + 5 + 2000 + 2);
    stream.SetPosition(0);
    {
        TXReader r(stream);
        EXPECT_EQ(r.ReadInteger(), 1);
    }
    // On destruction the reader moves the stream back to the end of what was consumed, so another
    // reader can carry on from there.
    EXPECT_EQ(stream.Position(), 2); // just behind the consumed value, not the read-ahead
    {
        TXReader r(stream);
        EXPECT_EQ(r.ReadString(), QString(2000, u'a'));
    }
    EXPECT_EQ(stream.Position(), 2007);
}

TEST(Streams, MemoryAndTemporaryStreams)
{
    TTempStream temp;
    TMemoryStream memory;
    // Both kinds of stream go through the same steps by way of the base class, so they must agree
    // on size, position and errors.
    for (TStream* s : {static_cast<TStream*>(&temp), static_cast<TStream*>(&memory)}) {
        s->WriteBuffer("hello world", 11);
        EXPECT_EQ(s->Size(), 11);
        s->SetPosition(6);
        char buf[5];
        s->ReadBuffer(buf, 5);
        EXPECT_EQ(QByteArray(buf, 5), "world");
        EXPECT_THROW(s->ReadBuffer(buf, 1), EReadError);
        // Cutting the stream to 5 bytes also pulls the position back from 11 to the new end.
        s->SetSize(5);
        EXPECT_EQ(s->Size(), 5);
        EXPECT_EQ(s->Position(), 5);
        EXPECT_EQ(s->Seek(-2, TSeekOrigin::soEnd), 3);
    }

    // The temporary file is private: mode 0600 in a folder only the user may enter, and
    // it has no name left once created.
    struct stat st;
    // Asked through the open handle, since the file can no longer be found by name.
    ASSERT_EQ(::fstat(temp.Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_FALSE(QFileInfo::exists(temp.FileName()));
    const QString folder = QFileInfo(temp.FileName()).absolutePath();
    // lstat does not follow symbolic links, so a link in place of the folder would fail the
    // directory check.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(QFileInfo(temp.FileName()).fileName().startsWith(u"kor"));
}

TEST(Streams, DeleteStreamRange)
{
    QByteArray bytes;
    for (int i = 0; i < 25; ++i)
        bytes.append(char('a' + i));
    TMemoryStream s(bytes);
    // Moves the 15 bytes behind the range to its start and leaves the position right after them.
    // The size does not change, and the old bytes stay in the last ten places, so a caller that
    // wants a shorter stream must cut it at that position.
    DeleteStreamRange(s, 0, 10);
    EXPECT_EQ(s.Size(), 25);
    EXPECT_EQ(s.Position(), 15);
    EXPECT_EQ(s.Memory().left(15), bytes.mid(10));
    EXPECT_EQ(s.Memory().mid(15), bytes.mid(15));

    TMemoryStream unchanged(bytes);
    // A range that starts at the end, a negative start and a length of zero all leave the stream
    // as it is.
    DeleteStreamRange(unchanged, 25, 3);
    DeleteStreamRange(unchanged, -1, 3);
    DeleteStreamRange(unchanged, 3, 0);
    EXPECT_EQ(unchanged.Memory(), bytes);

    // More than one block of 65535 bytes.
    QByteArray big(200000, Qt::Uninitialized);
    // The pattern repeats every 251 bytes, and 65535 divided by 251 leaves 24, so a block copied
    // to the wrong place would not match by chance.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    TMemoryStream b(big);
    // 196000 bytes have to move down by 3000, which takes two full blocks and a partial one.
    DeleteStreamRange(b, 1000, 3000);
    EXPECT_EQ(b.Memory().left(1000), big.left(1000));
    EXPECT_EQ(b.Memory().mid(1000, big.size() - 4000), big.mid(4000));
}

TEST(Streams, PositionsBeyondFourGigabytes)
{
    // A sparse temporary file: offsets and sizes past 2^32 must not wrap.
    TTempStream s;
    // 5 GiB, which cut to 32 bits would become 1 GiB.
    const int64_t base = (int64_t(5) << 30);
    s.SetSize(base + 100);
    s.SetPosition(base + 10);
    s.WriteBuffer("0123456789", 10);
    // The text stands ten bytes behind base, so removing ten bytes there moves it to base itself.
    // Of the 100 bytes from base on, 90 remain in front of the new position.
    DeleteStreamRange(s, base, 10);
    EXPECT_EQ(s.Size(), base + 100);
    EXPECT_EQ(s.Position(), base + 90);
    s.SetPosition(base);
    char buf[10];
    s.ReadBuffer(buf, 10);
    EXPECT_EQ(QByteArray(buf, 10), "0123456789");
}

TEST(StreamAdapter, SeekAndSetSizeGrowTheStream)
{
    // The adapter is given ownership, so this pointer is valid only as long as the adapter lives
    // and must not be deleted here.
    auto* stream = new TMemoryStream(QByteArray("abc"));
    ComPtr<IStream> adapter = new TXStreamAdapter(stream, TStreamOwnership::soOwned);
    uint64_t pos = 0;
    // 100 bytes past the end of a three-byte stream is 103; the stream is grown to that size and
    // filled with zeros.
    EXPECT_EQ(adapter->Seek(100, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, 103u);
    EXPECT_EQ(stream->Size(), 103);
    EXPECT_EQ(stream->Memory().mid(3), QByteArray(100, '\0'));
    EXPECT_EQ(stream->Position(), 103);

    EXPECT_EQ(adapter->Seek(0, 7, nullptr), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(adapter->SetSize(5000), S_OK);
    EXPECT_EQ(stream->Size(), 5000);
    EXPECT_EQ(stream->Position(), 103); // kept
    EXPECT_EQ(adapter->SetSize(2), S_OK);
    EXPECT_EQ(stream->Memory(), "ab");

    ULONG n = 0;
    EXPECT_EQ(adapter->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    // Three bytes written over the remaining two make the stream grow to 3.
    EXPECT_EQ(adapter->Write("xyz", 3, &n), S_OK);
    EXPECT_EQ(n, 3u);
    char buf[4] = {};
    adapter->Seek(1, STREAM_SEEK_SET, nullptr);
    // Only two bytes are left after position 1. A short read still gives S_OK, so callers must
    // look at the count.
    EXPECT_EQ(adapter->Read(buf, 4, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(QByteArray(buf, 2), "yz");

    // Stat: type, size, lock kind and the current local time in all three times.
    EXPECT_EQ(adapter->Stat(nullptr, STATFLAG_DEFAULT), S_OK);
    STATSTG stat;
    // Filled beforehand to show that Stat clears the name rather than leaving the field alone.
    stat.pwcsName = QStringLiteral("stale");
    ASSERT_EQ(adapter->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize, 3u);
    EXPECT_EQ(stat.grfLocksSupported, LOCKTYPE_WRITE);
    EXPECT_TRUE(stat.pwcsName.isEmpty());
    const QDateTime now = QDateTime::currentDateTime();
    // Builds the same kind of value by hand: whole days since 30 December 1899 plus the time of
    // day as a fraction of 86400000 milliseconds.
    const double local = QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
    // File times count units of 100 nanoseconds, so 5 * 1e7 allows five seconds between the two
    // clock readings.
    EXPECT_NEAR(double(stat.mtime), double(FileTimeFromDateTime(local)), 5 * 1e7);
    EXPECT_EQ(stat.ctime, stat.mtime);
    EXPECT_EQ(stat.atime, stat.mtime);

    // The plain adapter moves past the end without growing the stream.
    TMemoryStream plainStream(QByteArray("abc"));
    ComPtr<IStream> plain = new TStreamAdapter(&plainStream);
    EXPECT_EQ(plain->Seek(10, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(plainStream.Size(), 3);
}

TEST(StreamAdapter, FileTimeFromDateTime)
{
    // Day 0 is 30 December 1899, which lies 109205 days after the file time epoch of 1 January
    // 1601. At 864000000000 units a day that gives this number, and half a day adds 432000000000.
    EXPECT_EQ(FileTimeFromDateTime(0), 94353120000000000ull);
    EXPECT_EQ(FileTimeFromDateTime(-109205), 0ull);
    EXPECT_EQ(FileTimeFromDateTime(0.5), 94353120000000000ull + 432000000000ull);
}
