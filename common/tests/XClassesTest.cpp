#include "common/base/XClasses.h"

#include <gtest/gtest.h>

#include <QThread>
#include <memory>
#include <thread>
#include <vector>

namespace {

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
    ~Tracked() override { ++*counter_; }
    int* counter_;
};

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
    for (Case c : {Case{0, 4}, Case{4, 8}, Case{8, 12}, Case{9, 25}, Case{64, 80}, Case{65, 81}, Case{400, 500}}) {
        TXList list;
        list.SetCapacity(c.from);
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
    EXPECT_EQ(ListErrorText([&] { list.SetCapacity(0); }), u"List capacity out of bounds (0)");
    EXPECT_EQ(ListErrorText([&] { list.SetCount(-2); }), u"List count out of bounds (-2)");
    EXPECT_EQ(list.Count(), 1);
}

TEST(PointerList, ExtractMoveAndPack)
{
    TXList list;
    for (intptr_t v : {1, 2, 3, 4})
        list.Add(P(v));
    EXPECT_EQ(list.Extract(P(2)), P(2));
    EXPECT_EQ(list.Extract(P(9)), nullptr);
    list.Move(0, 2); // 3 4 1
    EXPECT_EQ(list.Get(0), P(3));
    EXPECT_EQ(list.Get(2), P(1));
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
        list.Delete(0);
        EXPECT_EQ(freed, 1);
        list.SetItem(0, new Tracked(&freed));
        EXPECT_EQ(freed, 2);
        auto* kept = new Tracked(&freed);
        list.Add(kept);
        EXPECT_EQ(list.Extract(kept), kept);
        EXPECT_EQ(freed, 2);
        delete kept;
        list.Clear();
        EXPECT_EQ(freed, 5);
        list.Add(new Tracked(&freed));
    }
    EXPECT_EQ(freed, 6);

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
    EXPECT_EQ(list.IndexOf(P(1)), 1);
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
    list->Exchange(0, 1);
    EXPECT_EQ(list->GetData(0), &tag);
    EXPECT_EQ(list->IndexOf(a.Get()), 0);

    list->Put(1, a.Get()); // b replaced by a
    EXPECT_EQ(b->RefCount(), 1u);
    EXPECT_EQ(a->RefCount(), 3u);

    changes = 0;
    EXPECT_EQ(list->Remove(b.Get()), -1);
    EXPECT_EQ(changes, 1) << "Remove of an absent interface still fires";
    EXPECT_EQ(list->Remove(a.Get()), 0);
    EXPECT_EQ(a->RefCount(), 2u);

    EXPECT_EQ(ListErrorText([&] { list->Delete(5); }), u"List index out of bounds (5)");
    EXPECT_EQ(ListErrorText([&] { list->Put(-1, b.Get()); }), u"List index out of bounds (-1)");
    EXPECT_EQ(ListErrorText([&] { list->Insert(3, b.Get()); }), u"List index out of bounds (3)");
    EXPECT_EQ(ListErrorText([&] { list->GetData(4); }), u"List index out of bounds (4)");
    EXPECT_EQ(a->RefCount(), 2u);
    EXPECT_EQ(b->RefCount(), 1u);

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
            if (list->GetCount() > 8)
                list->Delete(0);
        }
    };
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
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
    cs.Leave();
    EXPECT_TRUE(cs.IsLocked());
    cs.Leave();
    EXPECT_FALSE(cs.IsLocked());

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
        std::vector<int> indexes;
    };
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
    EXPECT_EQ(desc->IndexOf(4), 1);
    EXPECT_EQ(desc->IndexOf(7), -1);

    TIntegerList plain;
    for (int64_t v : {7, 2, 7})
        plain.Add(v);
    EXPECT_EQ(plain.IndexOf(7), 0);
    EXPECT_EQ(plain.IndexOf(8), -1);
}

TEST(IntegerList, ErrorsLeaveTheListUnchanged)
{
    std::unique_ptr<TIntegerList> sorted(TIntegerList::CreateSorted(smAscending));
    sorted->Add(1);
    sorted->Add(2);
    EXPECT_EQ(ListErrorText([&] { sorted->Insert(0, 5); }), u"Insert into sorted lists not allowed.");
    EXPECT_EQ(ListErrorText([&] { sorted->SetValue(0, 5); }), u"Insert into sorted lists not allowed.");
    sorted->SetDuplicates(dupErrorValue);
    EXPECT_EQ(ListErrorText([&] { sorted->Add(2); }), u"Value already exists in the list.");
    EXPECT_EQ(Values(*sorted), (std::vector<int64_t>{1, 2}));

    TIntegerList plain;
    plain.Add(1);
    EXPECT_EQ(ListErrorText([&] { plain.Insert(2, 5); }), u"Index out of bounds (2)");
    EXPECT_EQ(ListErrorText([&] { plain.Delete(-1); }), u"Index out of bounds (-1)");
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
    list.SetSortMode(smDescending);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{3, 2, 1}));
    EXPECT_EQ(changes, 1) << "one change at the end of the sort";
    list.SetSortMode(smAscending);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{1, 2, 3}));
    list.SetSortMode(smUnsorted);
    list.Add(0);
    EXPECT_EQ(Values(list), (std::vector<int64_t>{1, 2, 3, 0}));

    // Sorting keeps equal values and gives the order std::sort gives.
    TIntegerList many;
    std::vector<int64_t> expected;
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
    list.BeginUpdate();
    list.Add(3);
    list.Add(4);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(changing, 2);
    list.EndUpdate();
    EXPECT_EQ(changed, 1);

    changed = 0;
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
        delete replaced;
        list.Delete(0);
        EXPECT_EQ(freed, 2);
    }
    EXPECT_EQ(freed, 4);

    std::unique_ptr<TIntegerList> ignore(TIntegerList::CreateSorted(smAscending));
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
    for (Case c : {Case{1.000001, 1.000009, 0}, Case{1.1, 1.2, -1}, Case{-1.5, -1.4, -1}, Case{2.0, 1.99999, 1},
                   Case{-0.5, 0.5, -1}, Case{0.3333339, 0.333333, 0}}) {
        EXPECT_EQ(list.CompareValues(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
    list.SetPrecision(2);
    EXPECT_EQ(list.CompareValues(1.234, 1.239), 0);
}

TEST(FloatList, SortedAndUnsortedBehaviour)
{
    std::unique_ptr<TFloatList> sorted(TFloatList::CreateSorted(true));
    for (double v : {0.5, 0.3333339, 0.25, 0.5})
        sorted->Add(v);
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
        EXPECT_EQ(ListErrorText([&] { stack.Pop(); }), u"List index out of bounds (-1)");
        auto* bottom = new Tracked(&freed);
        EXPECT_EQ(stack.Push(bottom), bottom);
        auto* top = new Tracked(&freed);
        stack.Push(top);
        EXPECT_EQ(stack.Peek(), top);
        EXPECT_EQ(stack.GetItem(0), bottom);
        stack.Pop();
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(stack.Peek(), bottom);
        stack.Push(new Tracked(&freed));
    }
    EXPECT_EQ(freed, 3);
}
