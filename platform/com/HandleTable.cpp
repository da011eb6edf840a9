/*
 * Keeps a counted map from integer handles to objects, so that an integer can be checked and
 * turned back into a reference. A mutex guards the map.
 */
#include "platform/com/HandleTable.h"

#include <QMutexLocker>

intptr_t THandleTable::Register(IUnknown* object)
{
    if (!object)
        return 0;
    ComPtr<IUnknown> identity;
    // COM gives one IUnknown pointer per object, so registering it through different interfaces
    // yields the same handle.
    OleCheck(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.ReleaseAndGetAddressOf())));
    const intptr_t handle = reinterpret_cast<intptr_t>(identity.Get());
    QMutexLocker guard(&lock_);
    Entry& e = entries_[handle];
    // A new entry takes over the reference; on a repeated registration the extra one is released
    // after the unlock.
    if (!e.Object)
        e.Object = std::move(identity);
    ++e.Registrations;
    return handle;
}

void THandleTable::Unregister(intptr_t handle)
{
    ComPtr<IUnknown> released; // released outside the lock
    QMutexLocker guard(&lock_);
    auto it = entries_.find(handle);
    if (it == entries_.end())
        throw EOleSysError(E_HANDLE);
    if (--it->second.Registrations == 0) {
        released = std::move(it->second.Object);
        entries_.erase(it);
    }
}

ComPtr<IUnknown> THandleTable::Lookup(intptr_t handle) const
{
    QMutexLocker guard(&lock_);
    auto it = entries_.find(handle);
    // The reference is copied under the lock, before another thread's Unregister could drop the
    // last one.
    return it == entries_.end() ? ComPtr<IUnknown>() : it->second.Object;
}

int THandleTable::Count() const
{
    QMutexLocker guard(&lock_);
    return int(entries_.size());
}

THandleTable& HandleTable()
{
    static THandleTable* table = new THandleTable; // outlives every static owner
    return *table;
}
