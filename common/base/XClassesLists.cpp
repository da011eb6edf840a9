// Base lists and the lock of XClasses.
#include "common/base/XClasses.h"
#include "common/base/XClassesInternal.h"

#include <QMutexLocker>
#include <algorithm>

using xclasses_internal::RaisePlain;

// ---------------------------------------------------------------------------------------
// TXObjectList

void TXObjectList::Notify(void* item, TListNotification action)
{
    // The base class handles the notification first, so an OnChange handler already sees its work
    // done.
    TObjectList::Notify(item, action);
    DoChange();
}

void TXObjectList::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TSortableList

TSortableList::~TSortableList()
{
    Clear();
}

// A handler that leaves result untouched reports the two items as equal, because result starts at
// 0. The order returned here drives Find, Add, IndexOf and QuickSort, so it has to stay consistent
// for as long as the list is sorted.
int TSortableList::Compare(void* item1, void* item2) const
{
    if (OnCompare) {
        int result = 0;
        OnCompare(const_cast<TSortableList*>(this), item1, item2, result);
        return result;
    }
    // Without a comparison the pointer values order the items, as signed 32-bit numbers.
    const auto a = int32_t(reinterpret_cast<intptr_t>(item1));
    const auto b = int32_t(reinterpret_cast<intptr_t>(item2));
    // Comparing instead of subtracting keeps the sign right where a - b would overflow 32 bits.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Binary search that needs the items already ordered by Compare. On a miss, index is the place
// where the item has to be inserted: with keys 10, 20, 20, 30, a search for 25 ends with index 3
// and false.
bool TSortableList::Find(void* item, int& index) const
{
    int l = 0;
    int h = count_ - 1;
    bool found = false;
    while (l <= h) {
        // The unsigned sum cannot overflow, even when l and h are both near the largest int.
        const int i = int((unsigned(l) + unsigned(h)) >> 1);
        const int c = Compare(items_[std::size_t(i)], item);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                // Without dupAccept the first hit ends the loop, since h is already i - 1. With
                // dupAccept the search goes on to the left and ends at the first of several equal
                // items: 20 in 10, 20, 20, 30 gives index 1.
                if (duplicates_ != TDuplicates::dupAccept)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

int TSortableList::Add(void* item)
{
    int index = count_;
    // Find sets index on a miss too, so a sorted list inserts at the ordered place, while an
    // unsorted one keeps count_ and appends.
    if (sorted_ && Find(item, index)) {
        switch (duplicates_) {
        case TDuplicates::dupIgnore:
            return index;
        case TDuplicates::dupError:
            RaisePlain(SDuplicatesNotAllowed);
        case TDuplicates::dupAccept:
            break;
        }
    }
    InsertAt(index, item);
    return index;
}

void TSortableList::Grow()
{
    SetCapacity(Capacity() + ListGrowDelta(Capacity()));
}

// The caller vouches for index, which must lie in 0..count_. Slots of items_ beyond count_ are
// spare capacity, so the tail can move up by one once Grow has made room.
void TSortableList::InsertAt(int index, void* item)
{
    if (count_ == Capacity())
        Grow();
    std::move_backward(items_.begin() + index, items_.begin() + count_, items_.begin() + count_ + 1);
    items_[std::size_t(index)] = item;
    ++count_;
}

void TSortableList::Delete(int index)
{
    if (index < 0 || index >= count_)
        RaiseListError(SListIndexError, index);
    // count_ drops first, so count_ + 1 below is the old end. Deleting index 1 of 4 items moves
    // slots 2 and 3 to 1 and 2 and then nulls slot 3.
    --count_;
    std::move(items_.begin() + index + 1, items_.begin() + count_ + 1, items_.begin() + index);
    items_[std::size_t(count_)] = nullptr;
}

// Drops the pointers and gives the storage back; the items they point to are not deleted.
void TSortableList::Clear()
{
    count_ = 0;
    items_.clear();
    items_.shrink_to_fit();
}

int TSortableList::IndexOf(void* item) const
{
    // A sorted list looks the item up through Compare, so the hit is an item that compares equal;
    // an unsorted list looks for the same pointer.
    if (sorted_) {
        int index = -1;
        return Find(item, index) ? index : -1;
    }
    for (int i = 0; i < count_; ++i)
        if (items_[std::size_t(i)] == item)
            return i;
    return -1;
}

// Sorts l..r in place, recursing into the left part and looping over the right one. Items that
// compare equal may change their relative order.
void TSortableList::QuickSort(int l, int r)
{
    int i;
    do {
        i = l;
        int j = r;
        // The pivot is kept as a pointer value, so swapping its slot during the partition does not
        // change what the others are compared with.
        void* pivot = items_[std::size_t((l + r) >> 1)];
        do {
            while (Compare(items_[std::size_t(i)], pivot) < 0)
                ++i;
            while (Compare(items_[std::size_t(j)], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j)
            QuickSort(l, j);
        l = i;
    } while (i < r);
}

void TSortableList::Sort()
{
    if (count_ > 1)
        QuickSort(0, count_ - 1);
}

void* TSortableList::Get(int index) const
{
    if (index < 0 || index >= count_)
        RaiseListError(SListIndexError, index);
    return items_[std::size_t(index)];
}

void TSortableList::SetCapacity(int newCapacity)
{
    if (newCapacity < count_ || newCapacity > MaxListSize)
        RaiseListError(SListCapacityError, newCapacity);
    if (newCapacity != Capacity())
        items_.resize(std::size_t(newCapacity), nullptr);
}

void TSortableList::SetCount(int newCount)
{
    if (newCount < 0 || newCount > MaxListSize)
        RaiseListError(SListCountError, newCount);
    if (newCount > Capacity())
        SetCapacity(newCount);
    // Slots that come into use and slots that go out of use are both nulled, so no stale pointer
    // shows up when the count grows again.
    if (newCount > count_)
        std::fill(items_.begin() + count_, items_.begin() + newCount, nullptr);
    else
        std::fill(items_.begin() + newCount, items_.begin() + count_, nullptr);
    count_ = newCount;
}

void TSortableList::SetSorted(bool value)
{
    if (value == sorted_)
        return;
    // Sorting comes before the flag is set, because Find relies on the order as soon as sorted_ is
    // true. After a change of OnCompare on a sorted list, call Sort directly: setting the same
    // value again returns early.
    if (value)
        Sort();
    sorted_ = value;
}

// ---------------------------------------------------------------------------------------
// TXInterfaceList

TXInterfaceList::~TXInterfaceList()
{
    // The handler is removed first so that Clear does not report a change from a list being
    // destroyed.
    OnChange = nullptr;
    Clear();
    destroying_ = true;
}

void TXInterfaceList::DoChange()
{
    if (OnChange)
        OnChange(this);
}

// Reads the size without locking, so the caller must hold lock_.
void TXInterfaceList::CheckIndex(int index) const
{
    if (index < 0 || index >= int(interfaces_.size()))
        RaiseListError(SListIndexError, index);
}

ComPtr<IUnknown> TXInterfaceList::Get(int Index)
{
    QMutexLocker guard(&lock_);
    CheckIndex(Index);
    // The ComPtr is built while the lock is held, so no other thread can empty the slot between
    // reading it and wrapping it.
    return ComPtr<IUnknown>(interfaces_[std::size_t(Index)]);
}

int TXInterfaceList::GetCapacity()
{
    QMutexLocker guard(&lock_);
    return capacity_;
}

int TXInterfaceList::GetCount()
{
    QMutexLocker guard(&lock_);
    return int(interfaces_.size());
}

void TXInterfaceList::Put(int Index, IUnknown* Item)
{
    IUnknown* old = nullptr;
    {
        QMutexLocker guard(&lock_);
        CheckIndex(Index);
        // The new item gains its reference before the old one loses its own, so putting back the
        // item a slot already holds cannot destroy it.
        if (Item)
            Item->AddRef();
        old = interfaces_[std::size_t(Index)];
        interfaces_[std::size_t(Index)] = Item;
    }
    // Release may run a destructor with arbitrary code, so it happens after the lock is dropped,
    // as does the change notification.
    if (old)
        old->Release();
    DoChange();
}

void TXInterfaceList::SetCapacity(int NewCapacity)
{
    QMutexLocker guard(&lock_);
    if (NewCapacity < int(interfaces_.size()) || NewCapacity > MaxListSize)
        RaiseListError(SListCapacityError, NewCapacity);
    // capacity_ is tracked separately because reserve may give the vectors more room than was
    // asked for.
    capacity_ = NewCapacity;
    interfaces_.reserve(std::size_t(NewCapacity));
    data_.reserve(std::size_t(NewCapacity));
}

void TXInterfaceList::SetCount(int NewCount)
{
    std::vector<IUnknown*> dropped;
    {
        QMutexLocker guard(&lock_);
        if (NewCount < 0 || NewCount > MaxListSize)
            RaiseListError(SListCountError, NewCount);
        if (NewCount > capacity_)
            capacity_ = NewCount;
        if (NewCount < int(interfaces_.size()))
            dropped.assign(interfaces_.begin() + NewCount, interfaces_.end());
        // interfaces_ and data_ are kept at the same length, so one index addresses an item and
        // its data.
        interfaces_.resize(std::size_t(NewCount), nullptr);
        data_.resize(std::size_t(NewCount), nullptr);
    }
    for (IUnknown* p : dropped)
        if (p)
            p->Release();
}

void TXInterfaceList::Clear()
{
    if (destroying_)
        return;
    std::vector<IUnknown*> dropped;
    {
        QMutexLocker guard(&lock_);
        // The swap empties the list under the lock in one step; the references are then released
        // from the local vector without it.
        dropped.swap(interfaces_);
        data_.clear();
        capacity_ = 0;
    }
    for (IUnknown* p : dropped)
        if (p)
            p->Release();
    DoChange();
}

void TXInterfaceList::Delete(int Index)
{
    IUnknown* old = nullptr;
    {
        QMutexLocker guard(&lock_);
        CheckIndex(Index);
        old = interfaces_[std::size_t(Index)];
        interfaces_.erase(interfaces_.begin() + Index);
        data_.erase(data_.begin() + Index);
    }
    if (old)
        old->Release();
    DoChange();
}

void TXInterfaceList::Exchange(int Index1, int Index2)
{
    {
        QMutexLocker guard(&lock_);
        CheckIndex(Index1);
        CheckIndex(Index2);
        std::swap(interfaces_[std::size_t(Index1)], interfaces_[std::size_t(Index2)]);
        std::swap(data_[std::size_t(Index1)], data_[std::size_t(Index2)]);
    }
    DoChange();
}

ComPtr<IUnknown> TXInterfaceList::First()
{
    return Get(0);
}

int TXInterfaceList::IndexOf(IUnknown* Item)
{
    QMutexLocker guard(&lock_);
    for (std::size_t i = 0; i < interfaces_.size(); ++i)
        if (interfaces_[i] == Item)
            return int(i);
    return -1;
}

int TXInterfaceList::Add(IUnknown* Item)
{
    int index;
    {
        QMutexLocker guard(&lock_);
        index = int(interfaces_.size());
        if (index == capacity_)
            capacity_ += ListGrowDelta(capacity_);
        if (Item)
            Item->AddRef();
        interfaces_.push_back(Item);
        data_.push_back(nullptr);
    }
    DoChange();
    return index;
}

void TXInterfaceList::Insert(int Index, IUnknown* Item)
{
    {
        QMutexLocker guard(&lock_);
        // An index equal to the size is allowed and appends.
        if (Index < 0 || Index > int(interfaces_.size()))
            RaiseListError(SListIndexError, Index);
        if (int(interfaces_.size()) == capacity_)
            capacity_ += ListGrowDelta(capacity_);
        if (Item)
            Item->AddRef();
        interfaces_.insert(interfaces_.begin() + Index, Item);
        data_.insert(data_.begin() + Index, nullptr);
    }
    DoChange();
}

ComPtr<IUnknown> TXInterfaceList::Last()
{
    // The lock covers both the size and the lookup, so the last item cannot change in between. Get
    // takes it again on the same thread, so lock_ must be recursive. An empty list asks for index
    // -1 and raises the index error.
    QMutexLocker guard(&lock_);
    return Get(int(interfaces_.size()) - 1);
}

// Removes the first match and returns its former index, or -1 if there is none.
int TXInterfaceList::Remove(IUnknown* Item)
{
    int index = -1;
    IUnknown* old = nullptr;
    {
        QMutexLocker guard(&lock_);
        for (std::size_t i = 0; i < interfaces_.size(); ++i) {
            if (interfaces_[i] == Item) {
                index = int(i);
                break;
            }
        }
        if (index >= 0) {
            old = interfaces_[std::size_t(index)];
            interfaces_.erase(interfaces_.begin() + index);
            data_.erase(data_.begin() + index);
        }
    }
    if (old)
        old->Release();
    DoChange();
    return index;
}

// Returns the live vector with the lock still held. The caller must pair each call with Unlock,
// must not use the reference afterwards, and gets no extra references on the items.
const std::vector<IUnknown*>& TXInterfaceList::Lock()
{
    lock_.lock();
    return interfaces_;
}

void TXInterfaceList::Unlock()
{
    lock_.unlock();
}

void* TXInterfaceList::GetData(int Index)
{
    QMutexLocker guard(&lock_);
    if (Index < 0 || Index >= int(data_.size()))
        RaiseListError(SListIndexError, Index);
    return data_[std::size_t(Index)];
}

void TXInterfaceList::SetData(int Index, void* Data)
{
    {
        QMutexLocker guard(&lock_);
        if (Index < 0 || Index >= int(data_.size()))
            RaiseListError(SListIndexError, Index);
        data_[std::size_t(Index)] = Data;
    }
    DoChange();
}

// ---------------------------------------------------------------------------------------
// TXCriticalSection

void TXCriticalSection::Acquire()
{
    section_.lock();
    // The count changes only between lock and unlock, here after locking and in Release before
    // unlocking, so the section itself protects it.
    ++lockCount_;
}

void TXCriticalSection::Release()
{
    --lockCount_;
    section_.unlock();
}
