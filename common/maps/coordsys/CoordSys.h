#pragma once
// The fixed table of the coordinate systems that map descriptions and the GPS components
// name by system and zone, and the EPSG code of a system given by code or by names.

#include <QString>
#include <cstdint>
#include <span>

// The GPS library's kinds of coordinate systems.
enum CoordSystemType : int32_t {
    csGeographic = 1,
    csProjectedMetric = 10,
    csProjectedLatLon = 11,
    csUnknown = 99,
};

struct TCoordSystem {
    QString SystemName;   // the family, as shown to the user
    int32_t SystemType;   // a CoordSystemType
    QString ZoneName;     // the zone or variant within the family
    // The coordinate library's own definition of the system; opaque, and empty here:
    // conversions go by the EPSG code.
    QString Definition;
    int32_t EpsgCode;     // 0 for geographic WGS84
};

// The 134 rows in their fixed order, built on first use and never changed.
std::span<const TCoordSystem> CoordSystems();

// The table's comparison of system and zone names: the letters A to Z without regard to
// case, every other character exactly.
bool SameCoordSysNames(const QString& A, const QString& B);

// Code := the EPSG code, as decimal text, of System when it is an integer that some row
// has; otherwise of the first row whose system and zone names equal System and Zone (the
// letters A to Z compared without regard to case, every other character exactly). False
// with an empty Code when no row matches.
bool FindEpsgCode(const QString& System, const QString& Zone, QString& Code);
