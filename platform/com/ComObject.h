#pragma once
// Reference-counted implementation base for objects that offer one or more interfaces.
// Each interface names its parent interface as `using Base = ...;` (IUnknown has none),
// so QueryInterface answers for every interface of each chain.

#include "platform/com/Unknwn.h"

#include <atomic>
#include <type_traits>

namespace platform::com {

template <class I, class = void>
struct HasBase : std::false_type {};
template <class I>
struct HasBase<I, std::void_t<typename I::Base>> : std::true_type {};

template <class I>
constexpr bool ChainHas(const Guid& iid)
{
    if (iid == I::IID)
        return true;
    if constexpr (HasBase<I>::value)
        return ChainHas<typename I::Base>(iid);
    else
        return false;
}

// Counts live objects of every TComObject in the process.
std::atomic<long>& LiveObjectCount();

// Live objects and server locks of the one program or shared library this code is linked
// into (hidden, so every library has its own): what DllCanUnloadNow answers from.
[[gnu::visibility("hidden")]] inline std::atomic<long>& ModuleObjectCount()
{
    static std::atomic<long> count{0};
    return count;
}
[[gnu::visibility("hidden")]] inline std::atomic<long>& ModuleLockCount()
{
    static std::atomic<long> count{0};
    return count;
}

// Points *object at the interface of self whose chain (one of I, More...) holds iid,
// without taking a reference; false when none does.
template <class I, class... More, class Self>
bool FindOnChains(Self* self, const Guid& iid, void** object)
{
    if (ChainHas<I>(iid)) {
        *object = static_cast<I*>(self);
        return true;
    }
    if constexpr (sizeof...(More) > 0)
        return FindOnChains<More...>(self, iid, object);
    else
        return false;
}

// Tag for objects that must not keep their library loaded (class factories).
struct TUncounted {};

} // namespace platform::com

template <class First, class... Rest>
class TComObject : public First, public Rest... {
public:
    TComObject() : counted_(true)
    {
        ++platform::com::LiveObjectCount();
        ++platform::com::ModuleObjectCount();
    }
    explicit TComObject(platform::com::TUncounted) : counted_(false) {}
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown) {
            *object = static_cast<First*>(this);
        } else if (!platform::com::FindOnChains<First, Rest...>(this, iid, object)) {
            if (!QueryExtra(iid, object))
                return E_NOINTERFACE;
        }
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
    virtual ~TComObject()
    {
        if (counted_) {
            --platform::com::LiveObjectCount();
            --platform::com::ModuleObjectCount();
        }
    }
    // Hook for objects that offer further interfaces through members (aggregation).
    // Must set *object without taking a reference; the caller adds it.
    virtual bool QueryExtra(const Guid& iid, void** object) { return false; }

private:

    std::atomic<ULONG> refs_{0};
    const bool counted_;
};
