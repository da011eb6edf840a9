#pragma once
// What the application core uses of the GPS library and of the vector object library:
// class and interface identifiers of their creatable classes and those operations the
// core calls. The libraries implement these interfaces; the core reaches them only
// through them.

#include "app/model/OrvelaIntf.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"

#include <QString>

constexpr Guid CLSID_GPSController = "{6852678F-9EF4-11D6-B3D2-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSController = "{6852678D-9EF4-11D6-B3D2-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSWaypoint = "{6BB7F659-0323-478F-BBCE-2897FA7E98A3}"_guid;
constexpr Guid IID_IGPSWaypoint = "{9994AB0D-0A12-4FE8-A85F-EF6FEC1D6E5F}"_guid;
constexpr Guid CLSID_GPSRoute = "{5A92E4A3-D479-4B37-AB63-60ED8E66E177}"_guid;
constexpr Guid IID_IGPSRoute = "{F276F56B-B805-4572-B8C4-EB729590FF9D}"_guid;
constexpr Guid CLSID_GPSWaypointFile = "{10D6AEA6-38F0-468E-9BDC-B4CD99C95765}"_guid;
constexpr Guid IID_IGPSWaypointFile = "{9B033CDC-9F02-490D-9E6B-C0B166C4DDDD}"_guid;
constexpr Guid CLSID_CoordConv = "{331C6E44-97A4-43AE-BF52-003AC649CB67}"_guid;
constexpr Guid IID_ICoordConv = "{B57FE7D3-CD2F-44C0-9646-C8784291A0CF}"_guid;
constexpr Guid CLSID_VectorList = "{AD2E4D47-8DB2-453B-8E6C-CF879CDBFE79}"_guid;
constexpr Guid IID_IVectorList = "{217D7A34-94DE-4CFF-806A-F6D0531320A1}"_guid;

// Degree notations of the GPS library.
constexpr int cfDegMinSec = 1;  // packed: degrees * 10000 + minutes * 100 + seconds
constexpr int cfDegrees = 2;    // decimal degrees
constexpr int cfDegMin = 3;     // packed: degrees * 100 + decimal minutes

class IGPSController : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IGPSController;

protected:
    ~IGPSController() = default;
};

class IGPSWaypoint : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IGPSWaypoint;

protected:
    ~IGPSWaypoint() = default;
};

class IGPSRoute : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IGPSRoute;

protected:
    ~IGPSRoute() = default;
};

class IGPSWaypointFile : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IGPSWaypointFile;

protected:
    ~IGPSWaypointFile() = default;
};

class ICoordConv : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ICoordConv;

    // Folder of the coordinate-system definitions; empty: the library's default folder.
    virtual void InitTransformer(const QString& Folder) = 0;
    // Text: an EPSG number or System="..." Zone="..."; a failure leaves Success false.
    virtual void ConfigTransformerFromEPSG(const QString& Text, WordBool DatumShift, WordBool& Success) = 0;
    // Raises "Transformer not initialised!" without a configured transformer.
    virtual void TransformFromWGS84(double Latitude, double Longitude, double Altitude, double& First,
                                    double& Second, double& Third, WordBool& Success) = 0;
    // Converts one value between the degree notations.
    virtual double FormatWGS84(double Value, int SourceFormat, int DestFormat) = 0;

protected:
    ~ICoordConv() = default;
};

class IVectorList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IVectorList;

protected:
    ~IVectorList() = default;
};
