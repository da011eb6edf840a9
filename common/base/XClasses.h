#pragma once
// Base lists, lock and value lists the rest of the system builds on.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/rtl/Classes.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// ---------------------------------------------------------------------------------------
// Pointer lists

// The ordinary pointer list, as a type of its own.
class TXList : public TList {};

// Owning object list that reports every change of membership through OnChange.
class TXObjectList : public TObjectList {
public:
    explicit TXObjectList(bool ownsObjects = true) : TObjectList(ownsObjects) {}

    int Tag = 0; // kept for the owner, never interpreted
    TNotifyEvent OnChange;

    void Notify(void* item, TListNotification action) override;
    virtual void DoChange();
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

using TListCompareEvent = std::function<void(TObject* Sender, void* Item1, void* Item2, int& Result)>;

// Pointer list kept in order by a caller-supplied comparison while Sorted is set.
class TSortableList : public TObject {
public:
    TSortableList() = default;
    ~TSortableList() override;
    TSortableList(const TSortableList&) = delete;
    TSortableList& operator=(const TSortableList&) = delete;

    int Add(void* item);
    void Delete(int index);
    void Clear();
    int IndexOf(void* item) const;
    bool Find(void* item, int& index) const;
    void Sort();

    void* Get(int index) const;
    void* operator[](int index) const { return Get(index); }
    int Count() const { return count_; }
    void SetCount(int newCount);
    int Capacity() const { return int(items_.size()); }
    void SetCapacity(int newCapacity);
    bool Sorted() const { return sorted_; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates value) { duplicates_ = value; }

    TListCompareEvent OnCompare;

    int Compare(void* item1, void* item2) const;

private:
    void InsertAt(int index, void* item);
    void Grow();
    void QuickSort(int l, int r);

    std::vector<void*> items_;
    int count_ = 0;
    bool sorted_ = false;
    TDuplicates duplicates_ = TDuplicates::dupAccept;
};

// ---------------------------------------------------------------------------------------
// Interface list

constexpr Guid IID_IXInterfaceList = "{6F32738B-084C-4392-AD20-8986A9A0C292}"_guid;

class IXInterfaceList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IXInterfaceList;

    virtual ComPtr<IUnknown> Get(int Index) = 0;
    virtual int GetCapacity() = 0;
    virtual int GetCount() = 0;
    virtual void Put(int Index, IUnknown* Item) = 0;
    virtual void SetCapacity(int NewCapacity) = 0;
    virtual void SetCount(int NewCount) = 0;
    virtual void Clear() = 0;
    virtual void Delete(int Index) = 0;
    virtual void Exchange(int Index1, int Index2) = 0;
    virtual ComPtr<IUnknown> First() = 0;
    virtual int IndexOf(IUnknown* Item) = 0;
    virtual int Add(IUnknown* Item) = 0;
    virtual void Insert(int Index, IUnknown* Item) = 0;
    virtual ComPtr<IUnknown> Last() = 0;
    virtual int Remove(IUnknown* Item) = 0;
    // Locks the list for direct iteration; other threads wait until Unlock.
    virtual const std::vector<IUnknown*>& Lock() = 0;
    virtual void Unlock() = 0;
    virtual void* GetData(int Index) = 0;
    virtual void SetData(int Index, void* Data) = 0;

protected:
    ~IXInterfaceList() = default;
};

// Thread-safe list of interfaces (one reference held on each) with one attached pointer
// per interface. Both lists change together under one lock, so no thread sees them apart.
class TXInterfaceList : public TComObject<IXInterfaceList>, public TObject {
public:
    TXInterfaceList() = default;

    ComPtr<IUnknown> Get(int Index) override;
    int GetCapacity() override;
    int GetCount() override;
    void Put(int Index, IUnknown* Item) override;
    void SetCapacity(int NewCapacity) override;
    void SetCount(int NewCount) override;
    void Clear() override;
    void Delete(int Index) override;
    void Exchange(int Index1, int Index2) override;
    ComPtr<IUnknown> First() override;
    int IndexOf(IUnknown* Item) override;
    int Add(IUnknown* Item) override;
    void Insert(int Index, IUnknown* Item) override;
    ComPtr<IUnknown> Last() override;
    int Remove(IUnknown* Item) override;
    const std::vector<IUnknown*>& Lock() override;
    void Unlock() override;
    void* GetData(int Index) override;
    void SetData(int Index, void* Data) override;

    TNotifyEvent OnChange;

protected:
    ~TXInterfaceList() override;

private:
    void DoChange();
    void CheckIndex(int index) const; // lock held

    mutable QRecursiveMutex lock_;
    std::vector<IUnknown*> interfaces_;
    std::vector<void*> data_;
    int capacity_ = 0;
    bool destroying_ = false;
};

// ---------------------------------------------------------------------------------------
// Lock

// Re-entrant critical section that counts how often it is held, so code can assert that
// the lock is taken.
class TXCriticalSection : public TObject {
public:
    TXCriticalSection() = default;
    TXCriticalSection(const TXCriticalSection&) = delete;
    TXCriticalSection& operator=(const TXCriticalSection&) = delete;

    virtual void Acquire();
    virtual void Release();
    void Enter() { Acquire(); }
    void Leave() { Release(); }
    // True while some thread holds the section (not necessarily the caller).
    bool IsLocked() const { return lockCount_.load() > 0; }
    int LockCount() const { return lockCount_.load(); }

private:
    QRecursiveMutex section_;
    std::atomic<int> lockCount_{0};
};

// Holds a TXCriticalSection for a scope.
class TXLockGuard {
public:
    explicit TXLockGuard(TXCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~TXLockGuard() { cs_.Leave(); }
    TXLockGuard(const TXLockGuard&) = delete;
    TXLockGuard& operator=(const TXLockGuard&) = delete;

private:
    TXCriticalSection& cs_;
};

// ---------------------------------------------------------------------------------------
// Value lists

extern const char* const SIndexOutOfBounds;      // "Index out of bounds (%d)"
extern const char* const SInsertIntoSortedList;  // "Insert into sorted lists not allowed."
extern const char* const SValueAlreadyExists;    // "Value already exists in the list."
extern const char* const SDuplicatesNotAllowed;  // "String list does not allow duplicates"

// Sort modes of TIntegerList.
constexpr uint8_t smUnsorted = 0;
constexpr uint8_t smAscending = 1;
constexpr uint8_t smDescending = 2;
// Duplicates policy of the value lists.
constexpr uint8_t dupIgnoreValue = 0;
constexpr uint8_t dupAcceptValue = 1;
constexpr uint8_t dupErrorValue = 2;

// List of 64-bit integers, each with an attached object, unsorted or kept in ascending or
// descending order.
class TIntegerList : public TObject {
public:
    TIntegerList() = default;
    static TIntegerList* CreateSorted(uint8_t sortMode);
    ~TIntegerList() override;
    TIntegerList(const TIntegerList&) = delete;
    TIntegerList& operator=(const TIntegerList&) = delete;

    int Add(int64_t value);
    int AddObject(int64_t value, TObject* object);
    void Insert(int index, int64_t value);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    int IndexOf(int64_t value) const;
    bool Find(int64_t value, int& index) const;
    int64_t GetValue(int index) const;
    void SetValue(int index, int64_t value);
    TObject* GetObject(int index) const;
    void SetObject(int index, TObject* object);
    int64_t operator[](int index) const { return GetValue(index); }

    int Count() const { return int(items_.size()); }
    int Capacity() const { return capacity_; }
    uint8_t SortMode() const { return sortMode_; }
    void SetSortMode(uint8_t mode);
    uint8_t Duplicates() const { return duplicates_; }
    void SetDuplicates(uint8_t value) { duplicates_ = value; }
    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

private:
    struct Item {
        int64_t Value;
        TObject* Object;
    };
    void CheckIndex(int index) const;
    void Changing();
    void Changed();
    void InsertItem(int index, int64_t value);
    void QuickSort(int l, int r, bool descending);
    void ExchangeItems(int i, int j);

    std::vector<Item> items_;
    int capacity_ = 0;
    uint8_t sortMode_ = smUnsorted;
    uint8_t duplicates_ = dupIgnoreValue;
    bool ownsObjects_ = false;
    int updateCount_ = 0;
};

// List of doubles compared to Precision decimal digits.
class TFloatList : public TObject {
public:
    TFloatList() = default;
    static TFloatList* CreateSorted(bool sorted);

    int Add(double value);
    void Clear();
    void Delete(int index);
    void Exchange(int index1, int index2);
    int IndexOf(double value) const;
    bool Find(double value, int& index) const;
    double GetValue(int index) const;
    void SetValue(int index, double value);
    double operator[](int index) const { return GetValue(index); }

    int Count() const { return int(items_.size()); }
    int Capacity() const { return capacity_; }
    bool Sorted() const { return sorted_; }
    uint8_t Duplicates() const { return duplicates_; }
    void SetDuplicates(uint8_t value) { duplicates_ = value; }
    uint8_t Precision() const { return precision_; }
    void SetPrecision(uint8_t value) { precision_ = value; }

    // -1, 0 or 1: integer parts first, then Precision digits of the fractions.
    int CompareValues(double v1, double v2) const;

    TNotifyEvent OnChange;

private:
    void CheckIndex(int index) const;
    void Changed();

    std::vector<double> items_;
    int capacity_ = 0;
    bool sorted_ = false;
    uint8_t duplicates_ = dupIgnoreValue;
    uint8_t precision_ = 5;
};

// Stack of owned objects; the last item is the top.
class TObjectStack : public TObject {
public:
    TObjectStack() = default;
    ~TObjectStack() override;
    TObjectStack(const TObjectStack&) = delete;
    TObjectStack& operator=(const TObjectStack&) = delete;

    TObject* Push(TObject* object);
    void Pop();
    void Clear();
    int Count() const { return int(items_.size()); }
    TObject* GetItem(int index) const;
    TObject* Peek() const { return items_.empty() ? nullptr : items_.back(); }

private:
    std::vector<TObject*> items_;
};

// ---------------------------------------------------------------------------------------
// Variant list

#include "platform/com/Variant.h"

// One value of a TVariantList with the integer tag its owner gives it.
class TVariantItem : public TObject {
public:
    TVariantItem() = default;
    TVariantItem(const Variant& value, int tag) : Value(value), Tag(tag) {}

    Variant Value; // a copy of what was added
    int Tag = 0;
};

// Owning list of variant values, each with a tag.
class TVariantList : public TObject {
public:
    TVariantList() = default;
    ~TVariantList() override;
    TVariantList(const TVariantList&) = delete;
    TVariantList& operator=(const TVariantList&) = delete;

    int Add(const Variant& value);
    int AddTagged(const Variant& value, int tag);
    void Clear();
    void Assign(const TVariantList& source);
    int Count() const { return int(items_.size()); }
    void GetItem(int index, Variant& value) const; // a copy
    int GetTag(int index) const;

private:
    void CheckIndex(int index) const;

    std::vector<TVariantItem*> items_;
};
