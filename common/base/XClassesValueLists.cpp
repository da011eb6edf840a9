// Value lists and the object stack of XClasses.
#include "common/base/XClasses.h"
#include "common/base/XClassesInternal.h"

#include <algorithm>
#include <cmath>
#include <memory>

using xclasses_internal::RaisePlain;

// Keeps integers with an attached object pointer, doubles compared at a limited number of
// decimals, a stack that deletes its objects, and variants with an integer tag. In the two numeric
// lists Add asks Find for a position when the list is sorted, and the binary search is right only
// while the items stay in the order of the current mode. Integer edits announce themselves through
// Changing before the items are touched and Changed afterwards, while the float list reports only
// afterwards. The stack and the variant list hold raw pointers and free them on removal or
// destruction.
const char* const SIndexOutOfBounds = "Index out of bounds (%d)";
const char* const SInsertIntoSortedList = "Insert into sorted lists not allowed.";
const char* const SValueAlreadyExists = "Value already exists in the list.";
const char* const SDuplicatesNotAllowed = "String list does not allow duplicates";

// ---------------------------------------------------------------------------------------
// TIntegerList

TIntegerList* TIntegerList::CreateSorted(uint8_t sortMode)
{
    // The mode can be set directly, without SetSortMode, because the new list has nothing to sort
    // yet. The caller receives the list as a raw pointer.
    auto* list = new TIntegerList();
    list->sortMode_ = sortMode;
    return list;
}

TIntegerList::~TIntegerList()
{
    // The handlers are dropped first, so that Clear does not call out from a list that is being
    // destroyed.
    OnChanging = nullptr;
    OnChange = nullptr;
    Clear();
}

void TIntegerList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(FormatMessage(QString::fromLatin1(SIndexOutOfBounds), {index}));
}

void TIntegerList::Changing()
{
    if (OnChanging)
        OnChanging(this);
}

void TIntegerList::Changed()
{
    // Only this event is held back during an update; Changing still fires for each edit.
    if (updateCount_ == 0 && OnChange)
        OnChange(this);
}

void TIntegerList::EndUpdate()
{
    // With nested updates only the outermost call reports: a count of 2 drops to 1 silently, then
    // to 0 with one Changed. The count never goes below zero here, and the event comes even if
    // nothing was edited.
    if (updateCount_ > 0)
        --updateCount_;
    if (updateCount_ == 0)
        Changed();
}

bool TIntegerList::Find(int64_t value, int& index) const
{
    // On a miss, index is the place where value must be inserted to keep the order. With
    // dupAcceptValue the search goes on to the left after a hit and ends at the first equal item:
    // in ascending 3, 5, 5, 9 a search for 5 hits index 1, then sees 3 at index 0 and returns 1.
    int l = 0;
    int h = Count() - 1;
    bool found = false;
    while (l <= h) {
        const int i = (l + h) >> 1;
        const int64_t v = items_[std::size_t(i)].Value;
        const bool goRight = sortMode_ == smDescending ? value < v : v < value;
        if (goRight) {
            l = i + 1;
        } else {
            h = i - 1;
            if (v == value) {
                found = true;
                // With h already at i - 1, this ends the loop at the hit, which is enough when
                // equal values are not accepted.
                if (duplicates_ != dupAcceptValue)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

void TIntegerList::InsertItem(int index, int64_t value)
{
    // Runs before anything is modified, so an exception from the handler leaves the list as it
    // was.
    Changing();
    if (Count() == capacity_)
        capacity_ += ListGrowDelta(capacity_);
    items_.reserve(std::size_t(capacity_));
    items_.insert(items_.begin() + index, Item{value, nullptr});
    Changed();
}

int TIntegerList::Add(int64_t value)
{
    int index = Count();
    // Find also sets index on a miss, which the insertion below relies on. Duplicates are checked
    // only in a sorted list; an accepted one goes in front of its equals.
    if (sortMode_ != smUnsorted && Find(value, index)) {
        if (duplicates_ == dupIgnoreValue)
            return index;
        if (duplicates_ == dupErrorValue)
            RaisePlain(SValueAlreadyExists);
    }
    InsertItem(index, value);
    return index;
}

int TIntegerList::AddObject(int64_t value, TObject* object)
{
    const int index = Add(value);
    SetObject(index, object);
    return index;
}

void TIntegerList::Assign(const TIntegerList& source)
{
    if (&source == this)
        return;
    // Emptying first means SetSortMode has nothing to sort, and duplicates_ must be set before the
    // items are added. Object pointers are copied, not the objects, and ownsObjects_ of this list
    // stays as it is.
    Clear();
    SetSortMode(source.sortMode_);
    duplicates_ = source.duplicates_;
    for (const Item& item : source.items_)
        AddObject(item.Value, item.Object);
}

void TIntegerList::Insert(int index, int64_t value)
{
    if (sortMode_ != smUnsorted)
        RaisePlain(SInsertIntoSortedList);
    // An index equal to Count() is valid here and appends.
    if (index < 0 || index > Count())
        throw EListError(FormatMessage(QString::fromLatin1(SIndexOutOfBounds), {index}));
    InsertItem(index, value);
}

void TIntegerList::Delete(int index)
{
    CheckIndex(index);
    Changing();
    // The pointer is saved before the erase, so an owned object is destroyed only after its item
    // has left the list.
    TObject* object = items_[std::size_t(index)].Object;
    items_.erase(items_.begin() + index);
    if (ownsObjects_)
        delete object;
    Changed();
}

void TIntegerList::Clear()
{
    if (items_.empty())
        return;
    Changing();
    // The items move to a local vector first, so the list is already empty while the destructors
    // of owned objects run.
    std::vector<Item> old;
    old.swap(items_);
    capacity_ = 0;
    if (ownsObjects_)
        for (const Item& item : old)
            delete item.Object;
    Changed();
}

void TIntegerList::ExchangeItems(int i, int j)
{
    // Leaves index checks and Changed to the caller, so that QuickSort can swap many times under
    // one final report.
    Changing();
    std::swap(items_[std::size_t(i)], items_[std::size_t(j)]);
}

void TIntegerList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    ExchangeItems(index1, index2);
    Changed();
}

int TIntegerList::IndexOf(int64_t value) const
{
    if (sortMode_ != smUnsorted) {
        int index = -1;
        return Find(value, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (items_[std::size_t(i)].Value == value)
            return i;
    return -1;
}

int64_t TIntegerList::GetValue(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)].Value;
}

void TIntegerList::SetValue(int index, int64_t value)
{
    // Overwriting a value in place could break the order that Find depends on.
    if (sortMode_ != smUnsorted)
        RaisePlain(SInsertIntoSortedList);
    CheckIndex(index);
    Changing();
    items_[std::size_t(index)].Value = value;
    Changed();
}

TObject* TIntegerList::GetObject(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)].Object;
}

void TIntegerList::SetObject(int index, TObject* object)
{
    CheckIndex(index);
    Changing();
    items_[std::size_t(index)].Object = object;
    Changed();
}

void TIntegerList::QuickSort(int l, int r, bool descending)
{
    auto cmp = [descending](int64_t a, int64_t b) {
        const int c = a < b ? -1 : (a > b ? 1 : 0);
        return descending ? -c : c;
    };
    int i;
    do {
        i = l;
        int j = r;
        // The pivot is an index, not a copied value, so it must follow its item. For 3, 1, 2 the
        // pivot is index 1; swapping indexes 0 and 1 gives 1, 3, 2 and moves p to 0.
        int p = (l + r) >> 1;
        do {
            while (cmp(items_[std::size_t(i)].Value, items_[std::size_t(p)].Value) < 0)
                ++i;
            while (cmp(items_[std::size_t(j)].Value, items_[std::size_t(p)].Value) > 0)
                --j;
            if (i <= j) {
                if (i != j)
                    ExchangeItems(i, j);
                // The pivot is followed by index as items move.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurses into the left part only; the right part is handled by the outer loop with l
        // moved up to i.
        if (l < j)
            QuickSort(l, j, descending);
        l = i;
    } while (i < r);
}

void TIntegerList::SetSortMode(uint8_t mode)
{
    if (mode == sortMode_)
        return;
    if (mode == smAscending || mode == smDescending) {
        // The update bracket turns the swaps into a single Changed, and the catch branch keeps the
        // count balanced if a handler throws. Switching to smUnsorted skips all this and keeps the
        // current order.
        BeginUpdate();
        try {
            if (Count() > 1)
                QuickSort(0, Count() - 1, mode == smDescending);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
    sortMode_ = mode;
}

// ---------------------------------------------------------------------------------------
// TFloatList

TFloatList* TFloatList::CreateSorted(bool sorted)
{
    auto* list = new TFloatList();
    list->sorted_ = sorted;
    return list;
}

void TFloatList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError(FormatMessage(QString::fromLatin1(SIndexOutOfBounds), {index}));
}

void TFloatList::Changed()
{
    if (OnChange)
        OnChange(this);
}

int TFloatList::CompareValues(double v1, double v2) const
{
    // Whole parts decide first; fractions are then cut, not rounded, to precision_ decimals. With
    // a precision of 2, 1.239 and 1.231 both give 23 and count as equal.
    const double t1 = std::trunc(v1);
    const double t2 = std::trunc(v2);
    if (t1 > t2)
        return 1;
    if (t1 < t2)
        return -1;
    const double scale = std::pow(10.0, precision_);
    const double f1 = std::trunc(scale * (v1 - t1));
    const double f2 = std::trunc(scale * (v2 - t2));
    if (f1 > f2)
        return 1;
    if (f1 < f2)
        return -1;
    return 0;
}

bool TFloatList::Find(double value, int& index) const
{
    int l = 0;
    int h = Count() - 1;
    bool found = false;
    while (l <= h) {
        const int i = (l + h) >> 1;
        // Equality follows CompareValues, so a value that differs only beyond the precision is
        // found as a duplicate.
        const int c = CompareValues(items_[std::size_t(i)], value);
        if (c < 0) {
            l = i + 1;
        } else {
            h = i - 1;
            if (c == 0) {
                found = true;
                if (duplicates_ != dupAcceptValue)
                    l = i;
            }
        }
    }
    index = l;
    return found;
}

int TFloatList::Add(double value)
{
    int index = Count();
    if (sorted_ && Find(value, index)) {
        if (duplicates_ == dupIgnoreValue)
            return index;
        if (duplicates_ == dupErrorValue)
            RaisePlain(SValueAlreadyExists);
    }
    if (Count() == capacity_)
        capacity_ += ListGrowDelta(capacity_);
    items_.reserve(std::size_t(capacity_));
    items_.insert(items_.begin() + index, value);
    Changed();
    return index;
}

void TFloatList::Clear()
{
    if (items_.empty())
        return;
    items_.clear();
    // Gives the memory back, in step with the capacity reset to 0.
    items_.shrink_to_fit();
    capacity_ = 0;
    Changed();
}

void TFloatList::Delete(int index)
{
    CheckIndex(index);
    items_.erase(items_.begin() + index);
    Changed();
}

void TFloatList::Exchange(int index1, int index2)
{
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[std::size_t(index1)], items_[std::size_t(index2)]);
    Changed();
}

int TFloatList::IndexOf(double value) const
{
    if (sorted_) {
        int index = -1;
        return Find(value, index) ? index : -1;
    }
    // Uses the same limited precision as the sorted search, so both paths agree on what is equal.
    for (int i = 0; i < Count(); ++i)
        if (CompareValues(items_[std::size_t(i)], value) == 0)
            return i;
    return -1;
}

double TFloatList::GetValue(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)];
}

void TFloatList::SetValue(int index, double value)
{
    if (sorted_)
        RaisePlain(SInsertIntoSortedList);
    CheckIndex(index);
    items_[std::size_t(index)] = value;
    Changed();
}

// ---------------------------------------------------------------------------------------
// TObjectStack

TObjectStack::~TObjectStack()
{
    Clear();
}

TObject* TObjectStack::Push(TObject* object)
{
    // The stack takes over the object: Pop, Clear or the destructor will delete it.
    items_.push_back(object);
    return object;
}

void TObjectStack::Pop()
{
    if (items_.empty())
        RaiseListError(SListIndexError, -1);
    // Taken off before deletion, so the object's destructor no longer finds it on the stack.
    TObject* top = items_.back();
    items_.pop_back();
    delete top;
}

void TObjectStack::Clear()
{
    std::vector<TObject*> old;
    old.swap(items_);
    for (TObject* o : old)
        delete o;
}

TObject* TObjectStack::GetItem(int index) const
{
    if (index < 0 || index >= Count())
        RaiseListError(SListIndexError, index);
    return items_[std::size_t(index)];
}

// ---------------------------------------------------------------------------------------
// TVariantList

TVariantList::~TVariantList()
{
    Clear();
}

int TVariantList::Add(const Variant& value)
{
    return AddTagged(value, 0);
}

int TVariantList::AddTagged(const Variant& value, int tag)
{
    // The smart pointer holds the item until push_back has succeeded; if that throws, the item is
    // freed, and after release the list owns it.
    auto item = std::make_unique<TVariantItem>(value, tag);
    items_.push_back(item.get());
    item.release();
    return Count() - 1;
}

void TVariantList::Clear()
{
    std::vector<TVariantItem*> old;
    old.swap(items_);
    for (TVariantItem* item : old)
        delete item;
}

void TVariantList::Assign(const TVariantList& source)
{
    if (&source == this)
        return;
    Clear();
    // Each entry becomes a new item, so the two lists share no TVariantItem and can each delete
    // their own.
    for (const TVariantItem* item : source.items_)
        AddTagged(item->Value, item->Tag);
}

void TVariantList::GetItem(int index, Variant& value) const
{
    CheckIndex(index);
    value = items_[std::size_t(index)]->Value;
}

int TVariantList::GetTag(int index) const
{
    CheckIndex(index);
    return items_[std::size_t(index)]->Tag;
}

void TVariantList::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        RaiseListError(SListIndexError, index);
}
