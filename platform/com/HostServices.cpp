/*
 * Keeps named service pointers in one mutex-guarded map, without owning them.
 */
#include "platform/com/HostServices.h"

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex& SlotLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, void*>& Slots()
{
    // Created on first use, so static initializers elsewhere can already call in.
    static std::map<std::string, void*> slots;
    return slots;
}

} // namespace

void* GetHostService(const char* Name)
{
    std::lock_guard lock(SlotLock());
    const auto found = Slots().find(Name);
    return found == Slots().end() ? nullptr : found->second;
}

void* SetHostService(const char* Name, void* Service)
{
    std::lock_guard lock(SlotLock());
    // A new name starts as null, so the first store returns nullptr.
    void*& slot = Slots()[Name];
    void* previous = slot;
    slot = Service;
    return previous;
}
