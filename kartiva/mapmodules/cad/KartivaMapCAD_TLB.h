/*
 * Gives the CAD module's library, classes and interfaces their COM identities, as GUIDs and as
 * names. Each interface carries its own IID and dispatch table beside an alias for its base, so
 * generic COM code can handle it by type alone. The implementing classes take their error source
 * from the ProgIDs declared here.
 */
#pragma once
// The CAD map module's type library "KartivaMapCAD", version 1.1, locale 1033, help
// string "KartivaMapCAD Bibliothek": three coclasses whose interfaces derive from the
// map library's module contract without adding a member. ProgIDs are
// "KartivaMapCAD.<coclass>".

#include "kartiva/mapintf/KartivaMap_TLB.h"

constexpr Guid LIBID_KartivaMapCAD = "{C94088E8-7988-43D0-BA02-B6BCAA94CFAE}"_guid;
inline constexpr const char* SKartivaMapCADLibVersion = "1.1";
inline constexpr const char* SKartivaMapCADLibName = "KartivaMapCAD";
inline constexpr const char* SKartivaMapCADHelp = "KartivaMapCAD Bibliothek";

// Class and interface identifiers are separate sets: a CLSID names what is created, an IID what is
// asked for in QueryInterface. Clients hold these values, so changing one cuts them off.
constexpr Guid CLSID_MapModuleCAD = "{120B1D99-BC9C-4D68-AFBA-B2950AAA4B2C}"_guid;
constexpr Guid CLSID_MapObjectCAD = "{3579CA69-1C0F-45E6-8F11-691E7A2AA186}"_guid;
constexpr Guid CLSID_MapConfigCAD = "{BD45BCBA-4C0E-4B59-A864-1727D1B5FC82}"_guid;
constexpr Guid IID_IMapModuleCAD = "{41863C47-6C1C-4A19-AB48-8997677950D0}"_guid;
constexpr Guid IID_IMapObjectCAD = "{802ED227-4918-4CB2-AA41-6613BD24AFE7}"_guid;
constexpr Guid IID_IMapConfigCAD = "{5654CB75-8C8D-440B-9A24-F6C57E132A2D}"_guid;

inline constexpr const char* SMapModuleCADProgID = "KartivaMapCAD.MapModuleCAD";
inline constexpr const char* SMapObjectCADProgID = "KartivaMapCAD.MapObjectCAD";
inline constexpr const char* SMapConfigCADProgID = "KartivaMapCAD.MapConfigCAD";
inline constexpr const char* SMapModuleCADDescription = "MapModuleCAD Objekt";
inline constexpr const char* SMapObjectCADDescription = "MapObjectCAD Objekt";
inline constexpr const char* SMapConfigCADDescription = "MapConfigCAD Objekt";

// "Dispatch-Schnittstelle für MapModuleCAD-Objekt"
class IMapModuleCAD : public IMapModule {
public:
    using Base = IMapModule;
    static constexpr Guid IID = IID_IMapModuleCAD;
    static const TDispTable& DispTable();

protected:
    // Being protected, the destructor keeps callers from deleting through the interface pointer;
    // lifetime is governed by reference counting.
    ~IMapModuleCAD() = default;
};

// "Dispatch-Schnittstelle für MapObjectCAD-Objekt"
class IMapObjectCAD : public IMapObject {
public:
    using Base = IMapObject;
    static constexpr Guid IID = IID_IMapObjectCAD;
    static const TDispTable& DispTable();

protected:
    ~IMapObjectCAD() = default;
};

// "Dispatch-Schnittstelle für MapConfigCAD-Objekt"
class IMapConfigCAD : public IMapConfig {
public:
    using Base = IMapConfig;
    // The map object's constructor queries for this identifier to accept only configurations of
    // the CAD module.
    static constexpr Guid IID = IID_IMapConfigCAD;
    static const TDispTable& DispTable();

protected:
    ~IMapConfigCAD() = default;
};
