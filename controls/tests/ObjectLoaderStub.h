/*
 * Answers the calls of the loader interface with zero, false, nullptr or nothing at all, ignoring
 * the arguments and keeping no state between calls.
 */
#pragma once
// An object loader that holds nothing and never loads: the base of the tests' loaders,
// each overriding only what it answers or records.

#include "common/base/CacheObjects.h"

class TObjectLoaderStub : public TComObject<IObjectLoader> {
public:
    uint8_t GetMemoryPercentage() override { return 0; }
    void SetMemoryPercentage(uint8_t) override {}
    uint64_t GetUsedMemory() override { return 0; }
    uint64_t GetMemoryLimit() override { return 0; }
    // Every registration gets the same id 0, so a test that has to tell two classes apart must
    // override this.
    uint16_t RegisterClass(const TObjLoadEvent&, const TObjLoadEvent&, const TObjLoadEvent&, uint16_t, bool, bool,
                           bool) override
    {
        return 0;
    }
    void UnregisterClass(uint16_t) override {}
    // Agrees with IsLoaded() and Request(): no object is ever present, so callers always take
    // their path for a missing one.
    TObject* GetObject(uint16_t, const Variant&, bool) override { return nullptr; }
    bool IsLoaded(uint16_t, const Variant&) override { return false; }
    void Remove(uint16_t, const Variant&) override {}
    bool Request(uint16_t, const Variant&) override { return false; }
    bool RequestAt(uint16_t, const Variant&, TDateTime) override { return false; }
    void CancelRequest(uint16_t, const Variant&) override {}
    bool LockObject(uint16_t, const Variant&) override { return false; }
    void UnlockObject(uint16_t, const Variant&) override {}
    void SetTimestamp(uint16_t, const Variant&, TDateTime) override {}
    void BeginAccess() override {}
    void EndAccess() override {}
};
