#pragma once
// The class library's plain pointer list and owning object list, as far as the system's
// own lists derive from them.

#include "platform/rtl/SysUtils.h"

#include <functional>
#include <vector>

// Root of objects that lists may own and events name as their sender.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class EListError : public Exception {
public:
    using Exception::Exception;
};

// The class library's list messages.
extern const char* const SListIndexError;    // "List index out of bounds (%d)"
extern const char* const SListCapacityError; // "List capacity out of bounds (%d)"
extern const char* const SListCountError;    // "List count out of bounds (%d)"

// Raises EListError with the message filled with the offending number.
[[noreturn]] void RaiseListError(const char* message, long long data);

constexpr int MaxListSize = 134217727;

// Step by which a list's capacity grows when it is full.
int ListGrowDelta(int capacity);

enum class TListNotification { lnAdded, lnExtracted, lnDeleted };

// Untyped pointer list with the class library's behaviour: notifications for every
// non-null item that enters or leaves, range-checked indexes.
class TList : public TObject {
public:
    TList() = default;
    ~TList() override;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    int Add(void* item);
    void Insert(int index, void* item);
    void Delete(int index);
    int Remove(void* item);
    void* Extract(void* item);
    int IndexOf(void* item) const;
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    void Pack(); // removes the null items
    void Sort(const std::function<int(void*, void*)>& compare);

    int Count() const { return count_; }
    void SetCount(int newCount);
    int Capacity() const { return int(items_.size()); }
    void SetCapacity(int newCapacity);
    void* Get(int index) const;
    void Put(int index, void* item);
    void* operator[](int index) const { return Get(index); }

    // Virtual operations in the class library's order.
    virtual void Grow();
    virtual void Notify(void* item, TListNotification action);
    virtual void Clear();
    [[noreturn]] virtual void Error(const char* message, long long data);

private:
    std::vector<void*> items_; // size() is the capacity
    int count_ = 0;
};

// Pointer list that frees its objects (TObject) when they are deleted, replaced or
// cleared, as long as OwnsObjects is set.
class TObjectList : public TList {
public:
    explicit TObjectList(bool ownsObjects = true) : ownsObjects_(ownsObjects) {}
    ~TObjectList() override;

    int Add(TObject* object) { return TList::Add(object); }
    void Insert(int index, TObject* object) { TList::Insert(index, object); }
    int Remove(TObject* object) { return TList::Remove(object); }
    TObject* Extract(TObject* object) { return static_cast<TObject*>(TList::Extract(object)); }
    int IndexOf(TObject* object) const { return TList::IndexOf(object); }
    TObject* Items(int index) const { return static_cast<TObject*>(Get(index)); }
    void SetItem(int index, TObject* object) { Put(index, object); }

    bool OwnsObjects() const { return ownsObjects_; }
    void SetOwnsObjects(bool value) { ownsObjects_ = value; }

    void Notify(void* item, TListNotification action) override;

private:
    bool ownsObjects_;
};
