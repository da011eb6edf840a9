/*
 * Defines the signed 32-bit result codes and the abstract base through which objects are asked for
 * other interfaces and kept alive by counted references.
 */
#pragma once
// The reference-counted interface base every interface of the system derives from.

#include "platform/com/Guid.h"

#include <cstdint>

using HRESULT = int32_t;
using ULONG = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The cast turns a literal with its top bit set into a negative number, which is what FAILED tests
// for.
constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

// Only the sign counts, so S_FALSE, being 1, is a success too.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr Guid IID_IUnknown = "{00000000-0000-0000-C000-000000000046}"_guid;

class IUnknown {
public:
    static constexpr Guid IID = IID_IUnknown;
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Interfaces are released, never deleted through the interface.
    ~IUnknown() = default;
};
