#pragma once
// Stack of self-streaming objects of which only the top one stays in memory; older
// entries wait in a temporary file until they are the top again.

#include "common/base/XClasses.h"

#include <functional>
#include <memory>

class TPersistObject;

// The identity of a class that can be swapped out: it creates an empty instance.
class TPersistClass : public TObject {
public:
    explicit TPersistClass(std::function<TPersistObject*()> create) : create_(std::move(create)) {}
    TPersistObject* CreateEmpty() const { return create_(); }

private:
    std::function<TPersistObject*()> create_;
};

// The class identity of T (T must be default-constructible into an empty state).
template <class T>
const TPersistClass& PersistClassOf()
{
    static const TPersistClass cls([]() -> TPersistObject* { return new T(); });
    return cls;
}

// Base of objects that can be swapped out.
class TPersistObject : public TObject {
public:
    // Writes the whole state.
    virtual void WriteData(TXWriter& Writer) = 0;
    // Releases nested data before the object is freed after being written out.
    virtual void Clear() = 0;
    // Reads what WriteData wrote into an empty instance.
    virtual void ReadData(TXReader& Reader) = 0;
    // The identity an empty instance is made from when the entry is read back.
    virtual const TPersistClass& ClassType() const = 0;
};

// Implements ClassType for a class derived from Base.
template <class Derived, class Base = TPersistObject>
class TPersistObjectOf : public Base {
public:
    using Base::Base;
    const TPersistClass& ClassType() const override { return PersistClassOf<Derived>(); }
};

class TPersistObjectStack : public TObject {
public:
    TPersistObjectStack();
    ~TPersistObjectStack() override;
    TPersistObjectStack(const TPersistObjectStack&) = delete;
    TPersistObjectStack& operator=(const TPersistObjectStack&) = delete;

    // Makes Entry the top; the stack owns it from then on. When the former top cannot be
    // written out, the exception passes, the stack stays as it was and the caller keeps
    // Entry.
    TPersistObject* Push(TPersistObject* Entry);
    // Discards the top and brings back the previous entry. When reading it back fails,
    // the exception passes and the stack stays as it was.
    void Pop();
    TPersistObject* Current() const { return current_.get(); }
    int Count() const { return (current_ ? 1 : 0) + positions_.Count(); }
    int MaxCount() const { return maxCount_; }
    void SetMaxCount(int N);

    // The swap file and the positions of the swapped entries (oldest first), for checks.
    TStream& Stream() { return stream_; }
    const TIntegerList& Positions() const { return positions_; }

private:
    void Trim();

    int maxCount_ = 0;
    TTempStream stream_;
    TIntegerList positions_;
    std::unique_ptr<TPersistObject> current_;
};
