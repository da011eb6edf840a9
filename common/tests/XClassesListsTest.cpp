/*
 * Checks the pointer, object, sortable and interface lists and the reentrant lock through their
 * public calls. Small integers cast to pointers act as items where only identity and order matter,
 * while counted objects and reference counts show when ownership is taken and released. Failing
 * calls are compared by exact message text, so rewording a message breaks tests here even if the
 * behaviour stays the same. The tests that start threads join them before their final checks.
 */
#include "common/base/XClasses.h"
#include "common/tests/XClassesTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>
#include <algorithm>
#include <thread>
#include <vector>

using xclassestest::ListErrorText;
using xclassestest::Tracked;

namespace {

// The lists only store and compare these addresses, so a result must not be dereferenced or given
// to a list that owns and frees its items.
void* P(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

std::vector<intptr_t> Items(const TSortableList& list)
{
    std::vector<intptr_t> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(reinterpret_cast<intptr_t>(list.Get(i)));
    return out;
}

} // namespace

// --- TList / TXObjectList --------------------------------------------------------------

TEST(PointerList, CapacityGrowsInTheClassLibrarySteps)
{
    struct Case {
        int from, to;
    };
    // The steps follow from the old capacity: 4 more up to 8, 16 more up to 64, and a quarter more
    // above that. So 9 becomes 25, 65 becomes 65 + 16 = 81 (the quarter is rounded down) and 400
    // becomes 500.
    for (Case c : {Case{0, 4}, Case{4, 8}, Case{8, 12}, Case{9, 25}, Case{64, 80}, Case{65, 81}, Case{400, 500}}) {
        TXList list;
        list.SetCapacity(c.from);
        // Count has to equal capacity before the Add, otherwise a free slot would take the item
        // and the list would not grow.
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
    // Capacity 0 is refused because the list still holds one item; capacity may not drop below the
    // count.
    EXPECT_EQ(ListErrorText([&] { list.SetCapacity(0); }), u"List capacity out of bounds (0)");
    EXPECT_EQ(ListErrorText([&] { list.SetCount(-2); }), u"List count out of bounds (-2)");
    EXPECT_EQ(list.Count(), 1);
}

TEST(PointerList, ExtractMoveAndPack)
{
    TXList list;
    for (intptr_t v : {1, 2, 3, 4})
        list.Add(P(v));
    // Extract hands back the item it removed, leaving 1 3 4, and gives null for a value that is
    // not in the list.
    EXPECT_EQ(list.Extract(P(2)), P(2));
    EXPECT_EQ(list.Extract(P(9)), nullptr);
    list.Move(0, 2); // 3 4 1
    EXPECT_EQ(list.Get(0), P(3));
    EXPECT_EQ(list.Get(2), P(1));
    // With a null at each end the list is null 3 4 1 null. Pack drops both nulls and keeps the
    // order of the rest, so First and Last are real items again.
    list.Add(nullptr);
    list.Insert(0, nullptr);
    list.Pack();
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.First(), P(3));
    EXPECT_EQ(list.Last(), P(1));
}

TEST(ObjectList, OwnedObjectsAreFreedOnDeleteReplaceAndClear)
{
    int freed = 0;
    {
        TXObjectList list;
        list.Add(new Tracked(&freed));
        list.Add(new Tracked(&freed));
        list.Add(new Tracked(&freed));
        // The running total of freed objects is 1 after Delete and 2 after SetItem replaces an
        // item. It stays 2 on Extract, becomes 3 when the test deletes the extracted object
        // itself, and 5 when Clear frees the two that remain. The object added last is freed by
        // the list's destructor, which makes 6.
        list.Delete(0);
        EXPECT_EQ(freed, 1);
        list.SetItem(0, new Tracked(&freed));
        EXPECT_EQ(freed, 2);
        auto* kept = new Tracked(&freed);
        list.Add(kept);
        // Extract passes ownership back to the caller, which is why the test has to delete the
        // object.
        EXPECT_EQ(list.Extract(kept), kept);
        EXPECT_EQ(freed, 2);
        delete kept;
        list.Clear();
        EXPECT_EQ(freed, 5);
        list.Add(new Tracked(&freed));
    }
    EXPECT_EQ(freed, 6);

    // A list built with false must leave its items alone. This one is on the stack, so a delete by
    // the list would be undefined behaviour.
    TXObjectList notOwning(false);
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
    list.OnChange = [&](TObject* s) {
        ++changes;
        sender = s;
    };
    for (int i = 0; i < 3; ++i)
        list.Add(new Tracked(&freed));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(sender, &list);
    // Reset so that the three notifications from Add are not mixed with those from Clear, which
    // reports each removed item rather than one change for the whole call.
    changes = 0;
    list.Clear();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(list.Tag, 0);
}

// --- TSortableList ---------------------------------------------------------------------

TEST(SortableList, WithoutCompareOrdersByPointerAndAcceptedDuplicatesGoFirst)
{
    TSortableList list;
    list.SetSorted(true);
    for (intptr_t v : {30, 10, 20})
        list.Add(P(v));
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{10, 20, 30}));

    // Equal items: compare by a key stored in a side table so that we can tell them apart.
    TSortableList byKey;
    // Items are indexes into this table: 0, 1 and 3 share key 5 and item 2 has key 7. Each new
    // item with key 5 lands at index 0, ahead of its equals, so the final order is 3 1 0 2.
    std::vector<int> keys = {5, 5, 7, 5};
    byKey.OnCompare = [&](TObject*, void* a, void* b, int& r) {
        const int ka = keys[std::size_t(reinterpret_cast<intptr_t>(a))];
        const int kb = keys[std::size_t(reinterpret_cast<intptr_t>(b))];
        r = ka < kb ? -1 : (ka > kb ? 1 : 0);
    };
    byKey.SetSorted(true);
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
    // Under dupIgnore, Add returns the index of the equal item already present, here 1, and the
    // count does not change.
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
    // The value 1 is stored at indexes 1 and 3; the unsorted search reports the first.
    EXPECT_EQ(list.IndexOf(P(1)), 1);
    // Switching sorting on reorders the existing items at once. Switching it off keeps that order,
    // and the next Add appends, so 0 ends up last.
    list.SetSorted(true);
    EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 1, 2, 3}));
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
    const int capacity = list.Capacity();
    list.SetCount(0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), capacity);
    list.SetCount(3);
    // This slot held the pointer value 3 before the count was set to 0. Growing the count again
    // must give null entries, not what was left in the retained memory.
    EXPECT_EQ(list.Get(2), nullptr);
    list.Clear();
    EXPECT_EQ(list.Capacity(), 0);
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
        list.SetCount(from);
        // Done after SetCount so that capacity is exactly the count, whatever SetCount reserved;
        // the next Add then has to grow.
        list.SetCapacity(from);
        list.Add(P(1));
        EXPECT_EQ(list.Capacity(), to);
    }
}

TEST(SortableList, SortMatchesStdSortOnManyItems)
{
    TSortableList list;
    std::vector<intptr_t> expected;
    uint32_t x = 12345;
    for (int i = 0; i < 500; ++i) {
        // Unsigned arithmetic wraps in a defined way, so the same 500 values come up on every run
        // and a failure can be repeated.
        x = x * 1103515245u + 12345u;
        const intptr_t v = intptr_t(x % 1000);
        list.Add(P(v));
        expected.push_back(v);
    }
    list.Sort();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items(list), expected);
}

// --- TXInterfaceList -------------------------------------------------------------------

namespace {

// An interface that the list class does not implement, so a later test can ask the list for it and
// expect nothing back.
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
    // Each object starts with the one reference held by its ComPtr. Every count checked below is
    // therefore 1 plus the number of list entries that point to the object.
    ComPtr<Thing> a(new Thing(1));
    ComPtr<Thing> b(new Thing(2));
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    int changes = 0;
    list->OnChange = [&](TObject*) { ++changes; };

    EXPECT_EQ(list->Add(a.Get()), 0);
    EXPECT_EQ(a->RefCount(), 2u);
    list->Insert(0, b.Get());
    EXPECT_EQ(list->GetData(0), nullptr);
    EXPECT_EQ(list->GetData(1), nullptr);
    EXPECT_EQ(changes, 2);

    int tag = 7;
    list->SetData(1, &tag);
    // The data pointer travels with its interface: a and its tag move together from index 1 to
    // index 0.
    list->Exchange(0, 1);
    EXPECT_EQ(list->GetData(0), &tag);
    EXPECT_EQ(list->IndexOf(a.Get()), 0);

    list->Put(1, a.Get()); // b replaced by a
    EXPECT_EQ(b->RefCount(), 1u);
    EXPECT_EQ(a->RefCount(), 3u);

    changes = 0;
    EXPECT_EQ(list->Remove(b.Get()), -1);
    EXPECT_EQ(changes, 1) << "Remove of an absent interface still fires";
    // Both entries are a at this point. Remove takes out only the first, so a goes from 3
    // references to 2.
    EXPECT_EQ(list->Remove(a.Get()), 0);
    EXPECT_EQ(a->RefCount(), 2u);

    EXPECT_EQ(ListErrorText([&] { list->Delete(5); }), u"List index out of bounds (5)");
    EXPECT_EQ(ListErrorText([&] { list->Put(-1, b.Get()); }), u"List index out of bounds (-1)");
    EXPECT_EQ(ListErrorText([&] { list->Insert(3, b.Get()); }), u"List index out of bounds (3)");
    EXPECT_EQ(ListErrorText([&] { list->GetData(4); }), u"List index out of bounds (4)");
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_EQ(b->RefCount(), 1u);

    // Growing adds empty entries, and shrinking back to 1 drops them without touching the
    // reference held by the entry for a.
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
            // Other writers may delete between this check and the Delete, but each delete of
            // theirs follows an add of their own. The list therefore cannot run empty and index 0
            // stays valid.
            if (list->GetCount() > 8)
                list->Delete(0);
        }
    };
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
            // The lock spans the count and the loop, so no writer can shrink the list in between.
            // GetCount and GetData are called while it is held, which needs a lock that the same
            // thread can enter again.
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
        // An exception that leaves a std::thread function ends the whole process, so the reader
        // turns it into a flag that the test can report.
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
    std::thread([&] { seen = cs.IsLocked(); }).join();
    EXPECT_TRUE(seen);
    // Two Enter calls need two Leave calls; after the first Leave the section is still held.
    cs.Leave();
    EXPECT_TRUE(cs.IsLocked());
    cs.Leave();
    EXPECT_FALSE(cs.IsLocked());

    std::atomic<bool> inside{false};
    std::thread other([&] {
        TXLockGuard guard(cs);
        inside = true;
        // Keeps the section held long enough for the main thread to see it locked once the flag is
        // set.
        QThread::msleep(20);
    });
    while (!inside)
        std::this_thread::yield();
    EXPECT_TRUE(cs.IsLocked());
    other.join();
    EXPECT_FALSE(cs.IsLocked());
}
