#pragma once
// What the application core uses of the GPS library and of the vector object library. The
// GPS library's interfaces, identifiers and creators are its type library's own
// declarations; the vector library's are those the core calls. The libraries implement
// these interfaces; the core reaches them only through them.

#include "app/model/OrvelaIntf.h"
#include "kartiva/gps/typelib/KartivaGPS_TLB.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"

#include <QString>

constexpr Guid CLSID_VectorList = "{AD2E4D47-8DB2-453B-8E6C-CF879CDBFE79}"_guid;
constexpr Guid IID_IVectorList = "{217D7A34-94DE-4CFF-806A-F6D0531320A1}"_guid;

class IVectorList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IVectorList;

protected:
    ~IVectorList() = default;
};
