/*
 * Declares the identifiers, registration strings and interface classes by which the vector module
 * is created and called through COM. Each interface class pairs its IID with a dispatch table that
 * the implementation builds from the same constant, so the two cannot drift apart.
 */
#pragma once
// The vector map module's type library "KartivaMapVector", version 1.1, locale 1033, help
// string "KartivaMapVector Bibliothek": three coclasses whose interfaces derive from the
// map library's module contract without adding a member. ProgIDs are
// "KartivaMapVector.<coclass>".

#include "kartiva/mapintf/KartivaMap_TLB.h"

constexpr Guid LIBID_KartivaMapVector = "{E1693A41-6C0B-4845-AE22-E48DBB03711A}"_guid;
inline constexpr const char* SKartivaMapVectorLibVersion = "1.1";
inline constexpr const char* SKartivaMapVectorLibName = "KartivaMapVector";
inline constexpr const char* SKartivaMapVectorHelp = "KartivaMapVector Bibliothek";

// Clients find coclasses and interfaces by these values alone, so changing one cuts off every
// registration and every compiled caller that still uses the old value.
constexpr Guid CLSID_MapModuleVector = "{47D397C0-EC91-48E3-81A2-8064F4E42FC1}"_guid;
constexpr Guid CLSID_MapObjectVector = "{D2B41E12-4CFC-4CF8-A858-2A610A4317BD}"_guid;
constexpr Guid CLSID_MapConfigVector = "{15A51AC4-DC66-49F2-9A22-DCFEB1C46AA7}"_guid;
constexpr Guid IID_IMapModuleVector = "{3416F78C-BA8F-4282-BDCB-F0967458B938}"_guid;
constexpr Guid IID_IMapObjectVector = "{73946F0D-4298-4127-A244-2BF0FFE01933}"_guid;
constexpr Guid IID_IMapConfigVector = "{9C4F0D06-A382-4070-A107-BED4BA53C76F}"_guid;

inline constexpr const char* SMapModuleVectorProgID = "KartivaMapVector.MapModuleVector";
inline constexpr const char* SMapObjectVectorProgID = "KartivaMapVector.MapObjectVector";
inline constexpr const char* SMapConfigVectorProgID = "KartivaMapVector.MapConfigVector";
inline constexpr const char* SMapModuleVectorDescription = "MapModuleVector Objekt";
inline constexpr const char* SMapObjectVectorDescription = "MapObjectVector Objekt";
inline constexpr const char* SMapConfigVectorDescription = "MapConfigVector Objekt";

// "Dispatch-Schnittstelle für MapModuleVector-Objekt"
class IMapModuleVector : public IMapModule {
public:
    using Base = IMapModule;
    // Hides the IID inherited from IMapModule; without it, code that asks for the interface by its
    // C++ type would query for the base interface instead.
    static constexpr Guid IID = IID_IMapModuleVector;
    static const TDispTable& DispTable();

protected:
    // Protected, so that holders of an interface pointer cannot delete the object and have to
    // release their reference.
    ~IMapModuleVector() = default;
};

// "Dispatch-Schnittstelle für MapObjectVector-Objekt"
class IMapObjectVector : public IMapObject {
public:
    using Base = IMapObject;
    static constexpr Guid IID = IID_IMapObjectVector;
    static const TDispTable& DispTable();

protected:
    ~IMapObjectVector() = default;
};

// "Dispatch-Schnittstelle für MapConfigVector-Objekt"
class IMapConfigVector : public IMapConfig {
public:
    using Base = IMapConfig;
    static constexpr Guid IID = IID_IMapConfigVector;
    static const TDispTable& DispTable();

protected:
    ~IMapConfigVector() = default;
};
