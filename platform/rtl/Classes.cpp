/*
 * Implements a list of untyped pointers over a vector whose size is the capacity, with a separate
 * count of the slots in use. Adding to a full list goes through Grow to SetCapacity, while
 * shrinking and clearing go through Delete, one item at a time from the end. Changes of membership
 * are reported to the virtual Notify once the list is already updated. The owning list builds on
 * that alone: it frees an object when told that it was deleted. Bad indexes and sizes throw before
 * anything is changed.
 */
#include "platform/rtl/Classes.h"

#include <algorithm>

const char* const SListIndexError = "List index out of bounds (%d)";
const char* const SListCapacityError = "List capacity out of bounds (%d)";
const char* const SListCountError = "List count out of bounds (%d)";

void RaiseListError(const char* message, long long data)
{
    throw EListError(FormatMessage(QString::fromLatin1(message), {QVariant(data)}));
}

// From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then a
// quarter of the size.
int ListGrowDelta(int capacity)
{
    if (capacity > 64)
        return capacity / 4;
    if (capacity > 8)
        return 16;
    return 4;
}

TList::~TList()
{
    // Derived lists have already cleared; here only the storage goes.
}

void TList::Error(const char* message, long long data)
{
    RaiseListError(message, data);
}

void TList::Grow()
{
    SetCapacity(Capacity() + ListGrowDelta(Capacity()));
}

void TList::Notify(void*, TListNotification) {}

void TList::Clear()
{
    // The count must drop first, because SetCapacity refuses a value below it.
    SetCount(0);
    SetCapacity(0);
}

int TList::Add(void* item)
{
    const int result = count_;
    if (result == Capacity())
        Grow();
    items_[std::size_t(result)] = item;
    ++count_;
    if (item)
        Notify(item, TListNotification::lnAdded);
    return result;
}

void TList::Insert(int index, void* item)
{
    if (index < 0 || index > count_)
        Error(SListIndexError, index);
    if (count_ == Capacity())
        Grow();
    // Runs backward because source and target overlap. Inserting X at 1 into A, B, C shifts C,
    // then B, and gives A, X, B, C. An index equal to the count appends.
    std::move_backward(items_.begin() + index, items_.begin() + count_, items_.begin() + count_ + 1);
    items_[std::size_t(index)] = item;
    ++count_;
    if (item)
        Notify(item, TListNotification::lnAdded);
}

void TList::Delete(int index)
{
    if (index < 0 || index >= count_)
        Error(SListIndexError, index);
    void* temp = items_[std::size_t(index)];
    --count_;
    // count_ is already reduced, so count_ + 1 is the old end. Deleting 0 from A, B, C leaves B, C
    // and clears slot 2.
    std::move(items_.begin() + index + 1, items_.begin() + count_ + 1, items_.begin() + index);
    items_[std::size_t(count_)] = nullptr;
    if (temp)
        Notify(temp, TListNotification::lnDeleted);
}

int TList::Remove(void* item)
{
    const int result = IndexOf(item);
    if (result >= 0)
        Delete(result);
    return result;
}

void* TList::Extract(void* item)
{
    const int i = IndexOf(item);
    if (i < 0)
        return nullptr;
    // With the slot emptied, Delete sends no lnDeleted, so an owning list lets go of the object
    // without freeing it.
    items_[std::size_t(i)] = nullptr;
    Delete(i);
    Notify(item, TListNotification::lnExtracted);
    return item;
}

int TList::IndexOf(void* item) const
{
    for (int i = 0; i < count_; ++i)
        if (items_[std::size_t(i)] == item)
            return i;
    return -1;
}

void TList::Exchange(int index1, int index2)
{
    if (index1 < 0 || index1 >= count_)
        Error(SListIndexError, index1);
    if (index2 < 0 || index2 >= count_)
        Error(SListIndexError, index2);
    std::swap(items_[std::size_t(index1)], items_[std::size_t(index2)]);
}

void TList::Move(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    if (newIndex < 0 || newIndex >= count_)
        Error(SListIndexError, newIndex);
    void* item = Get(curIndex);
    // Moving is not a change of membership: no notifications.
    items_[std::size_t(curIndex)] = nullptr;
    // newIndex is the position in the finished list: moving 0 to 2 in A, B, C, D closes the gap to
    // B, C, D, then gives B, C, A, D.
    std::move(items_.begin() + curIndex + 1, items_.begin() + count_, items_.begin() + curIndex);
    --count_;
    std::move_backward(items_.begin() + newIndex, items_.begin() + count_, items_.begin() + count_ + 1);
    items_[std::size_t(newIndex)] = item;
    ++count_;
}

void TList::Pack()
{
    // Backward, so that a deletion shifts only items already checked.
    for (int i = count_ - 1; i >= 0; --i)
        if (!items_[std::size_t(i)])
            Delete(i);
}

void TList::Sort(const std::function<int(void*, void*)>& compare)
{
    // Stops at count_ to keep the spare null slots out. Items that compare as equal keep their
    // order.
    std::stable_sort(items_.begin(), items_.begin() + count_,
                     [&](void* a, void* b) { return compare(a, b) < 0; });
}

void TList::SetCount(int newCount)
{
    if (newCount < 0 || newCount > MaxListSize)
        Error(SListCountError, newCount);
    if (newCount > Capacity())
        SetCapacity(newCount);
    if (newCount > count_) {
        std::fill(items_.begin() + count_, items_.begin() + newCount, nullptr);
        count_ = newCount;
    } else {
        for (int i = count_ - 1; i >= newCount; --i)
            Delete(i);
    }
}

void TList::SetCapacity(int newCapacity)
{
    if (newCapacity < count_ || newCapacity > MaxListSize)
        Error(SListCapacityError, newCapacity);
    if (newCapacity != Capacity())
        items_.resize(std::size_t(newCapacity), nullptr);
}

void* TList::Get(int index) const
{
    // Calls RaiseListError directly, as the virtual Error is not const.
    if (index < 0 || index >= count_)
        RaiseListError(SListIndexError, index);
    return items_[std::size_t(index)];
}

void TList::Put(int index, void* item)
{
    if (index < 0 || index >= count_)
        Error(SListIndexError, index);
    void* temp = items_[std::size_t(index)];
    // Without this return, an owning list would free the very object being stored again.
    if (item == temp)
        return;
    items_[std::size_t(index)] = item;
    if (temp)
        Notify(temp, TListNotification::lnDeleted);
    if (item)
        Notify(item, TListNotification::lnAdded);
}

TObjectList::~TObjectList()
{
    // Clear here, while Notify still resolves to this class, so owned objects are freed.
    Clear();
}

void TObjectList::Notify(void* item, TListNotification action)
{
    // The cast can't adjust the address, so items must have been stored as TObject pointers.
    if (ownsObjects_ && action == TListNotification::lnDeleted)
        delete static_cast<TObject*>(item);
    TList::Notify(item, action);
}
