#pragma once
// The late-binding interface: members reached by name and dispatch id.

#include "platform/com/Unknwn.h"

#include <QString>
#include <cstdint>

class Variant;

using DISPID = int32_t;
using LCID = uint32_t;
using SCODE = int32_t;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr uint16_t DISPATCH_METHOD = 0x1;
constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// Arguments of Invoke. As in every automation client, rgvarg holds the arguments in
// reverse order (the last argument first); named arguments come first in rgvarg.
struct DISPPARAMS {
    Variant* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    unsigned cArgs = 0;
    unsigned cNamedArgs = 0;
};

// Error details Invoke fills when it answers DISP_E_EXCEPTION.
struct EXCEPINFO {
    uint16_t wCode = 0;
    QString bstrSource;
    QString bstrDescription;
    QString bstrHelpFile;
    uint32_t dwHelpContext = 0;
    SCODE scode = 0;
};

constexpr Guid IID_IDispatch = "{00020400-0000-0000-C000-000000000046}"_guid;

class IDispatch : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IDispatch;

    // riid is reserved and must be GUID_NULL.
    virtual HRESULT GetIDsOfNames(const Guid& riid, const QString* names, unsigned count, LCID lcid,
                                  DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, const Guid& riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                           Variant* result, EXCEPINFO* excepInfo, unsigned* argErr) = 0;

protected:
    ~IDispatch() = default;
};
