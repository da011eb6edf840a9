#pragma once
// Reference-counted interface object whose QueryInterface, AddRef and Release may be
// overridden, so that a class can act when its references drop (the local route drops its
// waypoint list when only that list still holds it).
//
// The count is 1 while the object is being constructed and 0 once construction completes
// (TXInterfacedObject::Create), so references the constructor hands out and drops again
// do not free it. Counting is atomic; the last release frees the object.

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/rtl/Classes.h"

#include <atomic>
#include <cassert>
#include <utility>

class EInvalidPointer : public Exception {
public:
    using Exception::Exception;
};

template <class First, class... Rest>
class TXInterfacedObject : public First, public Rest... {
public:
    TXInterfacedObject() { ++platform::com::LiveObjectCount(); }
    TXInterfacedObject(const TXInterfacedObject&) = delete;
    TXInterfacedObject& operator=(const TXInterfacedObject&) = delete;

    // Constructs T and ends its construction phase; the result holds the first reference.
    template <class T, class... Args>
    static ComPtr<T> Create(Args&&... args)
    {
        T* object = new T(std::forward<Args>(args)...);
        ComPtr<T> result(object);     // count 2
        object->AfterConstruction(); // count 1
        return result;
    }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown)
            *object = static_cast<First*>(this);
        else if (!platform::com::FindOnChains<First, Rest...>(this, iid, object))
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG RefCount() const { return refs_.load(); }

protected:
    virtual ~TXInterfacedObject() noexcept(false)
    {
        --platform::com::LiveObjectCount();
        if (refs_.load() != 0 && !std::uncaught_exceptions())
            throw EInvalidPointer(QStringLiteral("Invalid pointer operation"));
    }
    void AfterConstruction() { --refs_; }

private:
    std::atomic<ULONG> refs_{1};
};
