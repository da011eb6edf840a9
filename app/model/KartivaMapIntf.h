#pragma once
// The map contract of the album model: the map library's type library (records,
// identifiers and the interfaces the core calls: map controller, map configurations and
// objects, map converter, coordinate list, map control), the map descriptions, and the
// album side's own map entries. The map library and the map modules implement the
// interfaces; the core reaches them only through them (creatable classes by class
// identifier).

#include "app/maps/description/KartivaMapSchema.h"
#include "app/model/OrvelaIntf.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"

#include <QString>

constexpr Guid IID_IMapEntry = "{02BA278B-4C84-46EF-9E47-EB9869AB2B72}"_guid;

class IMapEntry : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IMapEntry;

    virtual QString GetFileName() = 0;
    virtual ComPtr<IOrvelaMap> GetAlbumMap() = 0;
    virtual ComPtr<IMapConfig> GetMapConfig() = 0;
    virtual ComPtr<IXMLKartivaMap> GetMapSchema() = 0;
    virtual ComPtr<IMapObject> GetMapObject() = 0;
    virtual QString GetName() = 0;
    virtual void GetCenter(double& X, double& Y) = 0;
    virtual TMapBox GetBoundingBox() = 0;

protected:
    ~IMapEntry() = default;
};

// The reader of one map, as far as the core uses it.
struct TMapConfigReader {
    QString MapFile;
    ComPtr<IOrvelaMap> AlbumMap;
    ComPtr<IMapConfig> MapConfig;
    ComPtr<IXMLKartivaMap> MapSchema;
};
