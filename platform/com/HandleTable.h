#pragma once
// Where the system passes an object in an integer (a loader, a map description), the
// integer is the object's pointer value registered here, so the receiver can check it and
// take a counted reference instead of trusting a raw address. Handles never leave the
// process.

#include "platform/com/ComObj.h"

#include <QMutex>
#include <cstdint>
#include <map>

class THandleTable {
public:
    THandleTable() = default;
    THandleTable(const THandleTable&) = delete;
    THandleTable& operator=(const THandleTable&) = delete;

    // The handle of object (its IUnknown identity); the table keeps a reference until each
    // Register is matched by an Unregister.
    intptr_t Register(IUnknown* object);
    // EOleSysError E_HANDLE for a handle that is not registered.
    void Unregister(intptr_t handle);
    // Null for an unknown handle (and for 0).
    ComPtr<IUnknown> Lookup(intptr_t handle) const;
    // EOleSysError E_HANDLE for an unknown handle, E_NOINTERFACE when the object lacks I.
    template <class I>
    ComPtr<I> Resolve(intptr_t handle) const
    {
        ComPtr<IUnknown> unk = Lookup(handle);
        if (!unk)
            throw EOleSysError(E_HANDLE);
        ComPtr<I> out = unk.template As<I>();
        if (!out)
            throw EOleSysError(E_NOINTERFACE);
        return out;
    }
    int Count() const;

private:
    struct Entry {
        ComPtr<IUnknown> Object;
        int Registrations = 0;
    };
    mutable QMutex lock_;
    std::map<intptr_t, Entry> entries_;
};

// The process-wide table.
THandleTable& HandleTable();
