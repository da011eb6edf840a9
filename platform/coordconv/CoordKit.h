#pragma once
// The coordinate kit the GPS library's converter calls: conversions between WGS84
// longitude/latitude and one coordinate system (by EPSG code, with or without datum shift,
// or by two definition files), their inversion, information about a converter, and the
// enumeration of the systems the kit knows. One kit object serves one converter object and
// is used from one thread; its handles must not outlive it.
//
// Over PROJ, offline: network access is switched off in the code, and datum-shift grids
// are looked up only in the folder of the installed PROJ database (Debian's proj-data, for
// instance BETA2007 for DHDN), never in the user's download cache or on the network.
//
// Definition files: a text file holding one definition, "EPSG:<code>" (any authority the
// database knows), a PROJ string ("+proj=utm +zone=32 +datum=WGS84") or WKT. A name that is
// no existing file but has the form "<authority>:<code>" is that definition itself, so the
// file names the enumeration reports ("EPSG:31467") work as well. Relative names are taken
// from the definition folder given to coordconv_init.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace platform::coordconv {

// A failure inside the kit; the message says what failed.
class ECoordKitError : public Exception {
public:
    using Exception::Exception;
};

// A point: on the WGS84 side x is the longitude and y the latitude in degrees; on the other
// side easting and northing (or the system's own longitude and latitude).
struct TKitPoint {
    double x = 0;
    double y = 0;
};

// Kind bits of a converter: it applies a map projection, a datum shift, or both (3). A
// converter to a geographic system without datum shift, or the identity, has kind 0.
constexpr int ckProjection = 1;
constexpr int ckDatumShift = 2;

struct TConverterInfo {
    QString ProjectedName;      // the projected system; empty without one
    int32_t ProjectedEpsg = 0;  // 0 when it has no EPSG code
    QString GeographicName;     // the geographic system the positions are expressed in
    int32_t GeographicEpsg = 0;
    int Kind = 0;
};

// Kinds of systems to enumerate.
constexpr int ekProjected = 1;
constexpr int ekGeographic = 2;

struct TKitRecord {
    QString Name;       // "DHDN / 3-degree Gauss-Kruger zone 3"
    QString FileName;   // "EPSG:31467"
    int32_t Epsg = 0;
    QString Area;       // the area of use
};

// Handles. Destroying a converter handle is coordconv_deleteconv, destroying a search
// handle coordconv_findclose.
class TKitConverter {
public:
    virtual ~TKitConverter() = default;
};

class TKitSearch {
public:
    virtual ~TKitSearch() = default;
};

class TCoordKit {
public:
    virtual ~TCoordKit() = default;

    // Takes the definition folder (ending in a delimiter); false when the kit's database
    // cannot be opened.
    virtual bool coordconv_init(const QString& Folder) = 0;
    // Code 0 is WGS84 itself (the identity). Nil when the code names no projected or
    // geographic system; ECoordKitError when no conversion can be made.
    virtual std::unique_ptr<TKitConverter> coordconv_createconv_epsg(int32_t Epsg, bool DatumShift) = 0;
    // Prj: the target system; Geo: the geographic system whose datum WGS84 positions are
    // shifted into first (empty: none, the projection is applied to WGS84 longitude and
    // latitude). Nil when both are empty; ECoordKitError for an unreadable or unusable
    // definition.
    virtual std::unique_ptr<TKitConverter> coordconv_createconv_filename(const QString& Prj, const QString& Geo) = 0;
    virtual TConverterInfo coordconv_converterinfo(const TKitConverter& Conv) = 0;
    // From WGS84; ECoordKitError for a position that cannot be converted.
    virtual TKitPoint coordconv_convert(TKitConverter& Conv, const TKitPoint& In) = 0;
    virtual TKitPoint coordconv_convert_3D(TKitConverter& Conv, const TKitPoint& In, double Height,
                                           double& HeightOut) = 0;
    // To WGS84.
    virtual TKitPoint coordconv_invert(TKitConverter& Conv, const TKitPoint& In) = 0;
    virtual TKitPoint coordconv_invert_3D(TKitConverter& Conv, const TKitPoint& In, double Height,
                                          double& HeightOut) = 0;
    // The first system of a kind (ekProjected, ekGeographic) and the search for the next;
    // nil when there is none. Deprecated systems are left out.
    virtual std::unique_ptr<TKitSearch> coordconv_findfirst(const QString& Folder, int Kind, TKitRecord& Record) = 0;
    // False when no further record is left.
    virtual bool coordconv_findnext(TKitSearch& Search, TKitRecord& Record) = 0;
};

// A kit over PROJ.
std::unique_ptr<TCoordKit> CreateProjKit();
// The system a definition's text names (the text of a definition file): its name, EPSG
// code (0 for none) and whether it is projected; ECoordKitError as for a file that holds
// the text.
struct TDefinedSystem {
    QString Name;
    int32_t Epsg = 0;
    bool Projected = false;
};
TDefinedSystem DefinedSystem(TCoordKit& Kit, const QByteArray& Text);

} // namespace platform::coordconv
