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
constexpr Guid CLSID_GPSWaypoints = "{07E40240-2004-48C7-8D22-BE2F0DEB1162}"_guid;
constexpr Guid IID_IGPSWaypoints = "{64B01432-8930-4721-8900-47A2771D6A6A}"_guid;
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

// One waypoint: the properties store and return what was set. A new waypoint has no
// altitude and depth (NaN). Comments give the dispatch ids.
class IGPSWaypoint : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IGPSWaypoint;

    virtual QString Get_Identifier() = 0;                 // 1
    virtual void Set_Identifier(const QString& Value) = 0;
    virtual QString Get_Comment() = 0;                    // 2
    virtual void Set_Comment(const QString& Value) = 0;
    virtual TDateTime Get_Time() = 0;                     // 3
    virtual void Set_Time(TDateTime Value) = 0;
    virtual double Get_Latitude() = 0;                    // 4, WGS84 degrees
    virtual void Set_Latitude(double Value) = 0;
    virtual double Get_Longitude() = 0;                   // 5
    virtual void Set_Longitude(double Value) = 0;
    virtual float Get_Altitude() = 0;                     // 6, metres
    virtual void Set_Altitude(float Value) = 0;
    virtual float Get_Depth() = 0;                        // 7, metres
    virtual void Set_Depth(float Value) = 0;
    virtual WordBool Get_NewTrack() = 0;                  // 8: the point begins a track segment
    virtual void Set_NewTrack(WordBool Value) = 0;

protected:
    ~IGPSWaypoint() = default;
};

// An ordered list of waypoint references (the same waypoint may sit in several lists).
// An index outside the list raises "List index out of bounds (%d)".
class IGPSWaypoints : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IGPSWaypoints;

    virtual int32_t Get_Count() = 0;                                   // 1
    virtual ComPtr<IGPSWaypoint> Get_Waypoint(int32_t Index) = 0;      // 2
    virtual void Set_Waypoint(int32_t Index, IGPSWaypoint* Value) = 0;
    virtual void Add(IGPSWaypoint* Item) = 0;                          // 100
    virtual void Insert(int32_t Index, IGPSWaypoint* Item) = 0;        // 101, before Index (0 to Count)
    virtual void Delete(int32_t Index) = 0;                            // 102 "delete"
    virtual void Clear() = 0;                                          // 103
    // Clears the list and appends a new copy of every source point (NewTrack not copied).
    virtual void Assign_(IGPSWaypoints* Source) = 0;                   // 201

protected:
    ~IGPSWaypoints() = default;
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
