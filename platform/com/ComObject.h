#pragma once
// Reference-counted implementation base for objects that offer one or more interfaces.
// Each interface names its parent interface as `using Base = ...;` (IUnknown has none),
// so QueryInterface answers for every interface of each chain. QueryInterface, AddRef and
// Release may be overridden, so that a class can act when its references drop. Counting
// is atomic; the last release frees the object.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"

#include <atomic>
#include <type_traits>
#include <utility>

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

// Tag for objects whose constructor hands out references to the object: the count holds
// one reference while it is constructed, which TComObject::CreateHeld gives up once it is
// made, so references the constructor takes and drops again do not free it.
struct THeldWhileConstructed {};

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
    explicit TComObject(platform::com::THeldWhileConstructed) : TComObject() { refs_ = 1; }
    TComObject(const TComObject&) = delete;
    TComObject& operator=(const TComObject&) = delete;

    // Makes T, whose constructor passes THeldWhileConstructed, and ends the hold of its
    // construction; the result holds the only reference.
    template <class T, class... Args>
    static ComPtr<T> CreateHeld(Args&&... args)
    {
        ComPtr<T> result(new T(std::forward<Args>(args)...));
        --static_cast<TComObject*>(result.Get())->refs_;
        return result;
    }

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
