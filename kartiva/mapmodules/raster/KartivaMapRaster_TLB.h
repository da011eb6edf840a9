/*
 * Gives the raster module's library, classes and interfaces the identities under which they are
 * registered and requested. Each interface ties its IID to a dispatch table that continues in that
 * of its base, so code written for the general map interfaces works with raster objects unchanged.
 * The GUIDs and ProgIDs are a contract with registered installations and existing clients:
 * changing one makes the old identity unknown to them.
 */
#pragma once
// The raster map module's type library "KartivaMapRaster", version 1.1, locale 1033, help
// string "KartivaMapRaster Bibliothek": three coclasses whose interfaces derive from the
// map library's module contract without adding a member. ProgIDs are
// "KartivaMapRaster.<coclass>".

#include "kartiva/mapintf/KartivaMap_TLB.h"

constexpr Guid LIBID_KartivaMapRaster = "{72AB2E10-CC60-11D6-B3FD-00104B59AEE9}"_guid;
inline constexpr const char* SKartivaMapRasterLibVersion = "1.1";
inline constexpr const char* SKartivaMapRasterLibName = "KartivaMapRaster";
inline constexpr const char* SKartivaMapRasterHelp = "KartivaMapRaster Bibliothek";

constexpr Guid CLSID_MapModuleRaster = "{72AB2E13-CC60-11D6-B3FD-00104B59AEE9}"_guid;
constexpr Guid CLSID_MapObjectRaster = "{72AB2E18-CC60-11D6-B3FD-00104B59AEE9}"_guid;
constexpr Guid CLSID_MapConfigRaster = "{DA6C4100-2E59-4979-885F-CDD97E83DD9D}"_guid;
constexpr Guid IID_IMapModuleRaster = "{72AB2E11-CC60-11D6-B3FD-00104B59AEE9}"_guid;
constexpr Guid IID_IMapObjectRaster = "{72AB2E16-CC60-11D6-B3FD-00104B59AEE9}"_guid;
constexpr Guid IID_IMapConfigRaster = "{C7CA2A99-274A-4AD3-84CD-617C76A452A0}"_guid;

inline constexpr const char* SMapModuleRasterProgID = "KartivaMapRaster.MapModuleRaster";
inline constexpr const char* SMapObjectRasterProgID = "KartivaMapRaster.MapObjectRaster";
inline constexpr const char* SMapConfigRasterProgID = "KartivaMapRaster.MapConfigRaster";
inline constexpr const char* SMapModuleRasterDescription = "MapModuleRaster Objekt";
inline constexpr const char* SMapObjectRasterDescription = "MapObjectRaster Objekt";
inline constexpr const char* SMapConfigRasterDescription = "MapConfigRaster Objekt";

// "Dispatch-Schnittstelle für MapModuleRaster-Objekt"
class IMapModuleRaster : public IMapModule {
public:
    using Base = IMapModule;
    static constexpr Guid IID = IID_IMapModuleRaster;
    // Hides the base's static function of the same name. The table is therefore chosen by the type
    // named in the code, not by the object at run time.
    static const TDispTable& DispTable();

protected:
    // Protected, so holders of an interface pointer cannot delete the object; its lifetime follows
    // the COM reference count.
    ~IMapModuleRaster() = default;
};

// "Dispatch-Schnittstelle für MapObjectRaster-Objekt"
class IMapObjectRaster : public IMapObject {
public:
    using Base = IMapObject;
    static constexpr Guid IID = IID_IMapObjectRaster;
    static const TDispTable& DispTable();

protected:
    ~IMapObjectRaster() = default;
};

// "Dispatch-Schnittstelle für MapConfigRaster-Objekt"
class IMapConfigRaster : public IMapConfig {
public:
    using Base = IMapConfig;
    static constexpr Guid IID = IID_IMapConfigRaster;
    static const TDispTable& DispTable();

protected:
    ~IMapConfigRaster() = default;
};
