#pragma once
// The type library "KartivaGPS" of the GPS library: its identifiers, every interface with
// its dispatch table, the event interfaces, the enumerations and value domains, the class
// table with ProgIDs, and the creators of the classes the library's own code makes. This is
// the one declaration of these interfaces; the album model's contract, the program, the
// map and vector libraries and the receiver servers include it.
//
// Conventions of the C++ form: a member returns its result (the automation result of the
// type library) and raises on failure; through late binding the caller receives the failed
// result with the error information. Out parameters are references, in/out texts QString&,
// interface parameters raw pointers (the caller keeps its reference), interface results
// ComPtr. DATE values are doubles (days since 1899-12-30); "char" is int8_t.
//
// Receiver module contract. A receiver server implements IGPSModule, IGPSInternalReceiver
// and ISatConstellation; the library is the only caller of IGPSModule, and the clients of
// IGPSInternalReceiver are the library's receiver object and the NMEA writer. Calls across
// the contract, in this order:
//  1. Installation registers a module as a value under HKEY_LOCAL_MACHINE
//     "\SOFTWARE\Brevan\Kartiva\GPSModules": name = the module's display name, data = the
//     ProgID of its module class. No program of the family writes it.
//  2. Setting up a receiver: the library creates the module by that ProgID (late bound,
//     then asks for IGPSModule) and calls ConfigReceiver with the receiver's configuration
//     string (empty for a new receiver). The module shows its own setup dialog and returns
//     the edited string in the same parameter; the library stores it unread. A receiver is
//     only saved with a non-empty string, so a module returns one for every usable setting.
//  3. Opening a receiver: the library creates the module by ProgID again and calls
//     GetReceiver(appName, config, outputPorts): appName identifies the client, config is
//     the stored string, outputPorts the stored port names separated by one TAB each (empty
//     for none) to which the server also sends the position as NMEA sentences. The module
//     returns a receiver object, never nil (else the call fails); the library keeps it and
//     releases the module.
//  4. Start when a client sets IGPSReceiver.Active to true, Stop when it sets it back, once
//     per change. One server receiver may be shared by several clients and processes, so
//     their Start and Stop calls interleave (the servers count them). A failing Start
//     leaves the library's object inactive.
//  5. While active the library polls on a timer (500 ms by default): Status, DGPSStatus,
//     Quality, SatsInView, SatsForFix, PDOP, HDOP, VDOP; then, only when Status > 0,
//     GetCoordinates, Speed, Track. Every property answers the last known value at once and
//     never waits for the device: the poll runs in the client's user-interface thread.
//  6. Features and SatConstellation are read only when a client asks for them.
//     ExtendedFeatures is asked only when Features holds FEATURE_EXTENDED_FEAT; a transfer
//     is called only when its ExFeatures bit is set (DownloadWaypoints 1, UploadWaypoints 2,
//     DownloadRoutes 4, UploadRoutes 8, DownloadTrackLogs 16, UploadTrackLogs 32). Downloads
//     return new collections of this library's classes (GPSWaypoints, GPSRoutes with
//     GPSRoute, GPSTrackLogs with GPSTrackLog, each point a GPSWaypoint, segment starts
//     marked by NewTrack) or nil; the client's progress sink is handed through unchanged and
//     may be nil.
//  7. SatConstellation returns nil when no satellite is known, else a new cursor standing on
//     the first satellite: ID, Elevation, Azimuth and SNR read it, Next moves on and answers
//     true, or false when there is none left; after false the cursor is not read again.

#include "common/maps/coordsys/CoordSys.h"
#include "kartiva/commonintf/FontDisp.h"
#include "kartiva/commonintf/Kartiva_TLB.h"
#include "platform/com/AxCtrls.h"
#include "platform/com/DispTable.h"
#include "platform/com/StdVCL.h"

#include <QString>
#include <cstdint>
#include <span>

// ---------------------------------------------------------------------------------------
// Library

constexpr Guid LIBID_KartivaGPS = "{86A4E670-9EF3-11D6-B3D2-00104B59AEE9}"_guid;
inline constexpr const char* SKartivaGPSVersion = "1.0";
constexpr uint32_t KartivaGPSLocale = 1033;
inline constexpr const char* SKartivaGPSHelp = "KartivaGPS Bibliothek";
// The imported string list of the standard library StdVCL.
constexpr Guid LIBID_StdVCL = "{EE05DFE2-5549-11D0-9EA9-0020AF3D82DA}"_guid;

// ---------------------------------------------------------------------------------------
// Interfaces and event interfaces

constexpr Guid IID_IGPSController = "{6852678D-9EF4-11D6-B3D2-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSReceiver = "{DD752F21-A3AC-11D6-B3D8-00104B59AEE9}"_guid;
constexpr Guid DIID_IGPSReceiverEvents = "{DD752F23-A3AC-11D6-B3D8-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSModule = "{51C4697B-9F9B-11D6-B3D3-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSInternalReceiver = "{51C4697D-9F9B-11D6-B3D3-00104B59AEE9}"_guid;
constexpr Guid IID_ISatConstellation = "{E5E1605D-3DE8-4834-9F35-05CD5BAA04DB}"_guid;
constexpr Guid IID_IGPSWaypoints = "{64B01432-8930-4721-8900-47A2771D6A6A}"_guid;
constexpr Guid IID_IGPSWaypoint = "{9994AB0D-0A12-4FE8-A85F-EF6FEC1D6E5F}"_guid;
constexpr Guid IID_IGPSRoutes = "{6B692ABC-175B-4715-A527-29B732DC970E}"_guid;
constexpr Guid IID_IGPSRoute = "{F276F56B-B805-4572-B8C4-EB729590FF9D}"_guid;
constexpr Guid IID_IGPSTrackLogs = "{2033A080-55CD-4454-8C96-3804E6406E31}"_guid;
constexpr Guid IID_IGPSTrackLog = "{A99A8F5D-9403-42CF-9618-88E1ED62D9C8}"_guid;
constexpr Guid IID_IGPSWaypointFile = "{9B033CDC-9F02-490D-9E6B-C0B166C4DDDD}"_guid;
constexpr Guid IID_ICoordConv = "{B57FE7D3-CD2F-44C0-9646-C8784291A0CF}"_guid;
constexpr Guid IID_IGPSStatusMonitor = "{1C9135CD-E4FD-11D6-B413-00104B59AEE9}"_guid;
constexpr Guid DIID_IGPSStatusMonitorEvents = "{1C9135CF-E4FD-11D6-B413-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSStatusView = "{A8427D61-E5A1-11D6-B414-00104B59AEE9}"_guid;
constexpr Guid DIID_IGPSStatusViewEvents = "{A8427D63-E5A1-11D6-B414-00104B59AEE9}"_guid;
constexpr Guid IID_IGPSConstellationMonitor = "{3984D43D-FF09-4EF6-BE57-2FE71C248771}"_guid;
constexpr Guid DIID_IGPSConstellationMonitorEvents = "{56E46901-7BD8-42DE-BFBF-87C2C3D04CB9}"_guid;
constexpr Guid IID_IGPSSignalLevelMonitor = "{EDA6145D-B4D4-49C3-8314-3F3E3BB072C5}"_guid;
constexpr Guid DIID_IGPSSignalLevelMonitorEvents = "{64982E7B-0D9D-4B37-8901-8E7D9CDF12A9}"_guid;

// ---------------------------------------------------------------------------------------
// Classes

constexpr Guid CLSID_GPSController = "{6852678F-9EF4-11D6-B3D2-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSReceiver = "{DD752F25-A3AC-11D6-B3D8-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSStatusMonitor = "{1C9135D1-E4FD-11D6-B413-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSStatusView = "{A8427D65-E5A1-11D6-B414-00104B59AEE9}"_guid;
constexpr Guid CLSID_GPSConstellationMonitor = "{0556198B-0CA3-4CCC-9769-A7EE68FB1580}"_guid;
constexpr Guid CLSID_GPSSignalLevelMonitor = "{59AF03F0-BC5E-49E0-BBBB-61F7111DFAF2}"_guid;
constexpr Guid CLSID_GPSWaypoints = "{07E40240-2004-48C7-8D22-BE2F0DEB1162}"_guid;
constexpr Guid CLSID_GPSWaypoint = "{6BB7F659-0323-478F-BBCE-2897FA7E98A3}"_guid;
constexpr Guid CLSID_GPSRoutes = "{4BCEE153-C1EA-46CA-90CD-915900FDE840}"_guid;
constexpr Guid CLSID_GPSRoute = "{5A92E4A3-D479-4B37-AB63-60ED8E66E177}"_guid;
constexpr Guid CLSID_GPSTrackLogs = "{E6817699-2A24-4366-95AD-16DDFE5E749E}"_guid;
constexpr Guid CLSID_GPSTrackLog = "{A270F154-20E5-4E6B-B828-39CA34588909}"_guid;
constexpr Guid CLSID_GPSWaypointFile = "{10D6AEA6-38F0-468E-9BDC-B4CD99C95765}"_guid;
constexpr Guid CLSID_CoordConv = "{331C6E44-97A4-43AE-BF52-003AC649CB67}"_guid;

// ---------------------------------------------------------------------------------------
// Enumerations (32-bit integers)

constexpr Guid GUID_Features = "{46E535F1-4528-468A-90A6-6719B52ACCA6}"_guid;
enum Features : int32_t {
    FEATURE_QUALITY = 1,
    FEATURE_SATSINVIEW = 16,
    FEATURE_SATSFORFIX = 32,
    FEATURE_XDOP = 64,
    FEATURE_CONSTELLATION = 128,
    FEATURE_SPEED = 256,
    FEATURE_TRACK = 512,
    FEATURE_LATITUDE = 4096,
    FEATURE_LONGITUDE = 8192,
    FEATURE_ALTITUDE = 16384,
    FEATURE_EXTENDED_FEAT = 32768, // ExtendedFeatures may be asked
};

constexpr Guid GUID_ExFeatures = "{0CAA68AC-EC83-4474-8DC1-5F2A190FDC4E}"_guid;
enum ExFeatures : int32_t {
    EXFEAT_DOWN_WPTS = 1,
    EXFEAT_UP_WPTS = 2,
    EXFEAT_DOWN_RTS = 4,
    EXFEAT_UP_RTS = 8,
    EXFEAT_DOWN_TRKS = 16,
    EXFEAT_UP_TRKS = 32,
};

constexpr Guid GUID_WGS84Format = "{AB9D8472-4FD3-4D08-ACB2-3D473C3B2E2F}"_guid;
enum WGS84Format : int32_t {
    WGS84_TS = 0,  // thousandths of an arc second
    WGS84_GMS = 1, // packed degrees, minutes, seconds: DDDMMSS.sss
    WGS84_G = 2,   // decimal degrees
    WGS84_GM = 3,  // packed degrees and decimal minutes: DDDMM.mmmmm
};

constexpr Guid GUID_GPSFileFormat = "{4210A814-FAF9-4DA5-8BE5-AED5618D1A62}"_guid;
enum GPSFileFormat : int32_t {
    gpsfUnknown = 0,
    gpsfGPX = 1,
    gpsfKor = 2, // the family's own GPSData XML
};

// CoordSystemType is the coordinate-system table's (common/maps/coordsys): csGeographic 1,
// csProjectedMetric 10, csProjectedLatLon 11, csUnknown 99.
constexpr Guid GUID_CoordSystemType = "{DF82976A-1BE6-4240-A16D-163CF6938774}"_guid;

constexpr Guid GUID_TCSType = "{2896DF47-6451-40E7-A18C-F0FA3C68AA23}"_guid;
enum TCSType : int32_t {
    CS_proj = 1,
    CS_geogr = 2,
    CS_invalid = 16,
};

// The control enumerations TxActiveFormBorderStyle, TxBevelCut, TxBorderStyle, TxDragMode
// and TxMouseButton with OLE_COLOR and IFontDisp are the platform's (platform/com/AxCtrls.h);
// this library lists them under GUIDs of its own.
constexpr Guid GUID_GPS_TxActiveFormBorderStyle = "{1C9135D3-E4FD-11D6-B413-00104B59AEE9}"_guid;
constexpr Guid GUID_GPS_TxBevelCut = "{A8427D68-E5A1-11D6-B414-00104B59AEE9}"_guid;
constexpr Guid GUID_GPS_TxBorderStyle = "{A8427D69-E5A1-11D6-B414-00104B59AEE9}"_guid;
constexpr Guid GUID_GPS_TxDragMode = "{A8427D6A-E5A1-11D6-B414-00104B59AEE9}"_guid;
constexpr Guid GUID_GPS_TxMouseButton = "{B051BE93-9365-4CD9-953D-F810BD395BC4}"_guid;

// Value domains shared by IGPSReceiver and IGPSInternalReceiver (servers produce them, the
// monitors show them):
// - Status: -1 receiver not active, 0 searching, 1 2-D fix, 2 3-D fix; other values are
//   error states.
// - DGPSStatus: 0 inactive, 1 no differential receiver, 2 differential signal received,
//   3 differential signal used; other values are errors.
// - Quality: 0 no position, 1 standard GPS, 2 differential, 6 estimated, 8 demo mode,
//   99 undetermined; other values are errors.
// - SatsInView, SatsForFix: satellite counts. PDOP, HDOP, VDOP: dilutions of precision.
// - Positions: WGS84 latitude and longitude in decimal degrees, altitude in metres. Speed:
//   over ground in km/h; Track: course over ground in degrees.
// - Features says which of these values the receiver delivers; FEATURE_EXTENDED_FEAT says
//   that ExtendedFeatures may be asked, whose ExFeatures bits say which transfers work.
constexpr int32_t gpsStatusInactive = -1;
constexpr int32_t gpsStatusSearching = 0;
constexpr int32_t gpsStatus2D = 1;
constexpr int32_t gpsStatus3D = 2;

// ---------------------------------------------------------------------------------------
// Interfaces, in vtable order after the seven IDispatch slots

class IGPSReceiver;
class IGPSInternalReceiver;
class ISatConstellation;
class IGPSWaypoints;
class IGPSWaypoint;
class IGPSRoutes;
class IGPSRoute;
class IGPSTrackLogs;
class IGPSTrackLog;

// "Dispatch-Schnittstelle für GPSController-Objekt"
class IGPSController : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSController;
    static const TDispTable& DispTable();

    virtual ComPtr<IStrings> Get_Receivers() = 0;                                     // 10
    virtual void ConfigReceivers() = 0;                                               // 100
    virtual bool SelectReceiver(QString& receiver) = 0;                               // 101
    virtual bool ConfigTransformation(QString& coordSys) = 0;                         // 110
    virtual ComPtr<IGPSReceiver> OpenReceiver(const QString& appName, const QString& receiver,
                                              const QString& coordSys) = 0;           // 120
    virtual ComPtr<IStrings> Get_ReceiversEx() = 0;                                   // 201
    virtual void ConfigReceiver(QString& receiver, bool delete_) = 0;                 // 202

protected:
    ~IGPSController() = default;
};

// "Dispatch-Schnittstelle für GPSReceiver-Objekt"
class IGPSReceiver : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSReceiver;
    static const TDispTable& DispTable();

    virtual int32_t Get_UpdateInterval() = 0;                                         // 1
    virtual void Set_UpdateInterval(int32_t Value) = 0;
    virtual QString Get_Name() = 0;                                                   // 5
    virtual int32_t Get_Features() = 0;                                               // 10
    virtual int32_t Get_Status() = 0;                                                 // 11
    virtual int32_t Get_DGPSStatus() = 0;                                             // 12
    virtual int32_t Get_Quality() = 0;                                                // 13
    virtual int32_t Get_SatsInView() = 0;                                             // 14
    virtual int32_t Get_SatsForFix() = 0;                                             // 15
    virtual float Get_PDOP() = 0;                                                     // 16
    virtual float Get_HDOP() = 0;                                                     // 17
    virtual float Get_VDOP() = 0;                                                     // 18
    // An ISatConstellation, or empty.
    virtual Variant Get_SatConstellation() = 0;                                       // 19
    virtual float Get_Speed() = 0;                                                    // 20
    virtual float Get_Track() = 0;                                                    // 21
    virtual bool Get_Active() = 0;                                                    // 30
    virtual void Set_Active(bool Value) = 0;
    virtual void ChangeTransformation(const QString& coordSys) = 0;                   // 50
    virtual void GetCoordinates(double& lat, double& lon, double& alt, double& x, double& y,
                                double& z) = 0;                                       // 100
    virtual int32_t ExtendedFeatures() = 0;                                           // 150
    virtual ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow* progress) = 0;   // 160
    virtual void UploadWaypoints(IGPSWaypoints* waypoints, IProgressWindow* progress) = 0; // 161
    virtual ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow* progress) = 0;         // 162
    virtual void UploadRoutes(IGPSRoutes* routes, IProgressWindow* progress) = 0;     // 163
    virtual ComPtr<IGPSTrackLogs> DownloadTracks(IProgressWindow* progress) = 0;      // 164
    virtual void UploadTracks(IGPSTrackLogs* trackLogs, IProgressWindow* progress) = 0; // 165

protected:
    ~IGPSReceiver() = default;
};

// "Ereignis-Schnittstelle für GPSReceiver-Objekt": NewData(Status) after every poll.
const TDispTable& IGPSReceiverEvents();

class IGPSModule : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSModule;
    static const TDispTable& DispTable();

    virtual void ConfigReceiver(QString& config) = 0;                                 // 100
    virtual ComPtr<IGPSInternalReceiver> GetReceiver(const QString& appName, const QString& config,
                                                     const QString& outputPorts) = 0; // 120

protected:
    ~IGPSModule() = default;
};

class IGPSInternalReceiver : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSInternalReceiver;
    static const TDispTable& DispTable();

    virtual int32_t Get_Features() = 0;                                               // 10
    virtual int32_t Get_Status() = 0;                                                 // 11
    virtual int32_t Get_DGPSStatus() = 0;                                             // 12
    virtual int32_t Get_Quality() = 0;                                                // 13
    virtual int32_t Get_SatsInView() = 0;                                             // 14
    virtual int32_t Get_SatsForFix() = 0;                                             // 15
    virtual float Get_PDOP() = 0;                                                     // 16
    virtual float Get_HDOP() = 0;                                                     // 17
    virtual float Get_VDOP() = 0;                                                     // 18
    virtual ComPtr<ISatConstellation> Get_SatConstellation() = 0;                     // 19, may be nil
    virtual float Get_Speed() = 0;                                                    // 20
    virtual float Get_Track() = 0;                                                    // 21
    virtual void GetCoordinates(double& lat, double& lon, double& alt) = 0;           // 100
    virtual void Start() = 0;                                                         // 200
    virtual void Stop() = 0;                                                          // 201
    virtual int32_t ExtendedFeatures() = 0;                                           // 300
    virtual ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow* progress) = 0;   // 301
    virtual void UploadWaypoints(IGPSWaypoints* waypoints, IProgressWindow* progress) = 0; // 302
    virtual ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow* progress) = 0;         // 303
    virtual void UploadRoutes(IGPSRoutes* routes, IProgressWindow* progress) = 0;     // 304
    virtual ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow* progress) = 0;   // 305
    virtual void UploadTrackLogs(IGPSTrackLogs* trackLogs, IProgressWindow* progress) = 0; // 306

protected:
    ~IGPSInternalReceiver() = default;
};

// A cursor over the known satellites (see the contract, step 7).
class ISatConstellation : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_ISatConstellation;
    static const TDispTable& DispTable();

    virtual int32_t Get_ID() = 0;        // 1: satellite number
    virtual int32_t Get_Elevation() = 0; // 2: degrees above the horizon, 0 to 90
    virtual int32_t Get_Azimuth() = 0;   // 3: degrees from north, 0 to 359
    virtual int8_t Get_SNR() = 0;        // 4: dB; above 0 the satellite is received
    virtual bool Next() = 0;             // 10

protected:
    ~ISatConstellation() = default;
};

// "Dispatch-Schnittstelle für GPSWaypoints-Objekt"
class IGPSWaypoints : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSWaypoints;
    static const TDispTable& DispTable();

    virtual int32_t Get_Count() = 0;                                      // 1
    virtual ComPtr<IGPSWaypoint> Get_Waypoint(int32_t index) = 0;         // 2
    virtual void Set_Waypoint(int32_t index, IGPSWaypoint* Value) = 0;
    virtual void Add(IGPSWaypoint* item) = 0;                             // 100
    virtual void Insert(int32_t index, IGPSWaypoint* item) = 0;           // 101
    virtual void delete_(int32_t index) = 0;                              // 102 "delete"
    virtual void Clear() = 0;                                             // 103
    // The library records the parameter as the interface type itself, without a pointer
    // level; callers pass the interface.
    virtual void Assign_(IGPSWaypoints* source) = 0;                      // 201

protected:
    ~IGPSWaypoints() = default;
};

// "Dispatch-Schnittstelle für GPSWaypoint-Objekt"
class IGPSWaypoint : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSWaypoint;
    static const TDispTable& DispTable();

    virtual QString Get_Identifier() = 0;                 // 1
    virtual void Set_Identifier(const QString& Value) = 0;
    virtual QString Get_Comment() = 0;                    // 2
    virtual void Set_Comment(const QString& Value) = 0;
    virtual double Get_Time() = 0;                        // 3: DATE
    virtual void Set_Time(double Value) = 0;
    virtual double Get_Latitude() = 0;                    // 4
    virtual void Set_Latitude(double Value) = 0;
    virtual double Get_Longitude() = 0;                   // 5
    virtual void Set_Longitude(double Value) = 0;
    virtual float Get_Altitude() = 0;                     // 6
    virtual void Set_Altitude(float Value) = 0;
    virtual float Get_Depth() = 0;                        // 7
    virtual void Set_Depth(float Value) = 0;
    virtual bool Get_NewTrack() = 0;                      // 8
    virtual void Set_NewTrack(bool Value) = 0;

protected:
    ~IGPSWaypoint() = default;
};

// "Dispatch-Schnittstelle für GPSRoutes-Objekt"
class IGPSRoutes : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSRoutes;
    static const TDispTable& DispTable();

    virtual int32_t Get_Count() = 0;                                      // 1
    virtual ComPtr<IGPSRoute> Get_Route(int32_t index) = 0;               // 2
    virtual void Set_Route(int32_t index, IGPSRoute* Value) = 0;
    virtual void Add(IGPSRoute* item) = 0;                                // 100
    virtual void Insert(int32_t index, IGPSRoute* item) = 0;              // 101
    virtual void delete_(int32_t index) = 0;                              // 102 "delete"
    virtual void Clear() = 0;                                             // 103

protected:
    ~IGPSRoutes() = default;
};

// "Dispatch-Schnittstelle für GPSRoute-Objekt"
class IGPSRoute : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSRoute;
    static const TDispTable& DispTable();

    virtual int8_t Get_Number() = 0;                      // 1
    virtual void Set_Number(int8_t Value) = 0;
    virtual QString Get_Identifier() = 0;                 // 2
    virtual void Set_Identifier(const QString& Value) = 0;
    virtual QString Get_Comment() = 0;                    // 3
    virtual void Set_Comment(const QString& Value) = 0;
    virtual ComPtr<IGPSWaypoints> Get_Points() = 0;       // 10

protected:
    ~IGPSRoute() = default;
};

// "Dispatch-Schnittstelle für GPSTrackLogs-Objekt"
class IGPSTrackLogs : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSTrackLogs;
    static const TDispTable& DispTable();

    virtual int32_t Get_Count() = 0;                                      // 1
    virtual ComPtr<IGPSTrackLog> Get_TrackLog(int32_t index) = 0;         // 2
    virtual void Set_TrackLog(int32_t index, IGPSTrackLog* Value) = 0;
    virtual void Add(IGPSTrackLog* item) = 0;                             // 100
    virtual void Insert(int32_t index, IGPSTrackLog* item) = 0;           // 101
    virtual void delete_(int32_t index) = 0;                              // 102 "delete"
    virtual void Clear() = 0;                                             // 103

protected:
    ~IGPSTrackLogs() = default;
};

// "Dispatch-Schnittstelle für GPSTrackLog-Objekt"
class IGPSTrackLog : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSTrackLog;
    static const TDispTable& DispTable();

    virtual QString Get_Identifier() = 0;                 // 1
    virtual void Set_Identifier(const QString& Value) = 0;
    virtual ComPtr<IGPSWaypoints> Get_Points() = 0;       // 10

protected:
    ~IGPSTrackLog() = default;
};

// "Dispatch-Schnittstelle für GPSWaypointFile-Objekt"
class IGPSWaypointFile : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSWaypointFile;
    static const TDispTable& DispTable();

    virtual ComPtr<IGPSWaypoints> Get_waypoints() = 0;    // 201
    virtual ComPtr<IGPSRoutes> Get_routes() = 0;          // 202
    virtual ComPtr<IGPSTrackLogs> Get_trackLogs() = 0;    // 203
    virtual GPSFileFormat Load(const QString& fileName) = 0; // 204
    virtual void Save() = 0;                              // 205
    virtual void SaveAs(const QString& fileName, GPSFileFormat fileFormat) = 0; // 206
    virtual QString Get_fileName() = 0;                   // 207
    virtual GPSFileFormat Get_fileFormat() = 0;           // 208

protected:
    ~IGPSWaypointFile() = default;
};

// "Dispatch-Schnittstelle für CoordConv-Objekt". Every member is a method. Conversions go
// between WGS84 and one configured coordinate system; the preset list names the systems
// of the coordinate kit.
class ICoordConv : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_ICoordConv;
    static const TDispTable& DispTable();

    // An angle from one WGS84Format notation into another.
    virtual double FormatWGS84(double src, int32_t srcTyp, int32_t destTyp) = 0;                 // 201
    // False, never a failure, when the text names no system the kit can convert to.
    virtual bool ConfigTransformerFromEPSG(const QString& epsg, bool withGeoDatum) = 0;          // 202
    // The definition folder; empty: the library's own "Presets" folder. Comes first.
    virtual void InitTransformer(const QString& path) = 0;                                       // 203
    // Raise "Transformer not initialised!" (source "CoordConv") without a converter.
    virtual bool TransformFromWGS84(double lat, double lon, double alt, double& x, double& y,
                                    double& z) = 0;                                              // 204
    virtual bool TransformToWGS84(double x, double y, double z, double& lat, double& lon,
                                  double& alt) = 0;                                              // 205
    virtual bool GetFirstSupportedCS(TCSType csType, QString& fileName, QString& Name, QString& epsg,
                                     QString& area) = 0;                                         // 206
    virtual bool GetNextSupportedCS(TCSType csType, QString& fileName, QString& Name, QString& epsg,
                                    QString& area) = 0;                                          // 207
    virtual bool ConfigTransformerFromFile(const QString& filenamePrj, const QString& filenameGeo) = 0; // 208
    virtual bool TransformerInfo(QString& coordSysPrj, QString& epsgPrj, QString& coordSysGeo,
                                 QString& epsgGeo, bool& doPrj, bool& doGeo) = 0;                // 209
    virtual bool ConfigTransformerFromDialog(QString& epsg) = 0;                                 // 210
    // List results: a one-dimensional array of texts with bounds 0 .. n-1, or empty.
    virtual void GetProjectionList(Variant& list) = 0;                                           // 211
    virtual void GetDatumList(const QString& projection, Variant& list) = 0;                     // 212
    virtual void GetEpsgList(Variant& list) = 0;                                                 // 213
    virtual QString GetArea(const QString& projection, const QString& datum) = 0;                // 214
    virtual QString GetEpsg(const QString& projection, const QString& datum) = 0;                // 215
    virtual QString SearchProjection(const QString& epsg) = 0;                                   // 216
    virtual QString SearchArea(const QString& epsg) = 0;                                         // 217
    virtual QString SearchDatum(const QString& epsg) = 0;                                        // 218
    virtual bool IsEpsgSupported(const QString& epsg) = 0;                                       // 219
    // Late bound, fileName defaults to "" and overrideData to true.
    virtual bool LoadPreSets(const QString& fileName, bool overrideData) = 0;                    // 220
    virtual bool SavePreSets(const QString& fileName) = 0;                                       // 221
    virtual bool UpdatePreSets() = 0;                                                            // 222
    virtual void Search(const QString& searchTerm, Variant& epsgList) = 0;                       // 223

protected:
    ~ICoordConv() = default;
};

// ---------------------------------------------------------------------------------------
// Monitor controls. They reach the receiver only through IGPSReceiver, late bound.

// "Dispatch-Schnittstelle für GPSStatusMonitor-Element"
class IGPSStatusMonitor : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSStatusMonitor;
    static const TDispTable& DispTable();

    virtual TxActiveFormBorderStyle Get_AxBorderStyle() = 0;              // 1
    virtual void Set_AxBorderStyle(TxActiveFormBorderStyle Value) = 0;
    virtual OLE_COLOR Get_Color() = 0;                                    // 2
    virtual void Set_Color(OLE_COLOR Value) = 0;
    virtual int16_t Get_Cursor() = 0;                                     // 3
    virtual void Set_Cursor(int16_t Value) = 0;
    virtual bool Get_DoubleBuffered() = 0;                                // 4
    virtual void Set_DoubleBuffered(bool Value) = 0;
    virtual bool Get_Enabled() = 0;                                       // 5
    virtual void Set_Enabled(bool Value) = 0;
    virtual ComPtr<IFontDisp> Get_Font() = 0;                             // 6
    virtual void Set_Font(IFontDisp* Value) = 0;
    virtual void SetRef_Font(IFontDisp* Value) = 0;
    virtual bool Get_Visible() = 0;                                       // 7
    virtual void Set_Visible(bool Value) = 0;
    virtual void AboutBox() = 0;                                          // 99
    virtual Variant Get_GPSReceiver() = 0;                                // 100
    virtual void Set_GPSReceiver(const Variant& Value) = 0;
    virtual int32_t Get_UpdateInterval() = 0;                             // 101
    virtual void Set_UpdateInterval(int32_t Value) = 0;
    virtual bool Get_ShowWGSCoordinates() = 0;                            // 150
    virtual void Set_ShowWGSCoordinates(bool Value) = 0;
    virtual bool Get_ShowLocalCoordinates() = 0;                          // 151
    virtual void Set_ShowLocalCoordinates(bool Value) = 0;
    virtual bool Get_ShowStatus() = 0;                                    // 152
    virtual void Set_ShowStatus(bool Value) = 0;
    virtual bool Get_ShowSatCount() = 0;                                  // 153
    virtual void Set_ShowSatCount(bool Value) = 0;
    virtual bool Get_ShowTrack() = 0;                                     // 154
    virtual void Set_ShowTrack(bool Value) = 0;
    virtual WGS84Format Get_WGS84Format() = 0;                            // 155
    virtual void Set_WGS84Format(WGS84Format Value) = 0;

protected:
    ~IGPSStatusMonitor() = default;
};

// "Ereignis-Schnittstelle für GPSStatusMonitor-Element": OnClick (1), OnDblClick (2).
const TDispTable& IGPSStatusMonitorEvents();

// "Dispatch-Schnittstelle für GPSStatusView-Element"
class IGPSStatusView : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSStatusView;
    static const TDispTable& DispTable();

    virtual TxBevelCut Get_BevelInner() = 0;                              // 1
    virtual void Set_BevelInner(TxBevelCut Value) = 0;
    virtual TxBevelCut Get_BevelOuter() = 0;                              // 2
    virtual void Set_BevelOuter(TxBevelCut Value) = 0;
    virtual TxBorderStyle Get_BorderStyle() = 0;                          // 3
    virtual void Set_BorderStyle(TxBorderStyle Value) = 0;
    virtual OLE_COLOR Get_Color() = 0;                                    // 4
    virtual void Set_Color(OLE_COLOR Value) = 0;
    virtual bool Get_Ctl3D() = 0;                                         // 5
    virtual void Set_Ctl3D(bool Value) = 0;
    virtual int16_t Get_Cursor() = 0;                                     // 6
    virtual void Set_Cursor(int16_t Value) = 0;
    virtual bool Get_DockSite() = 0;                                      // 7
    virtual void Set_DockSite(bool Value) = 0;
    virtual bool Get_DoubleBuffered() = 0;                                // 8
    virtual void Set_DoubleBuffered(bool Value) = 0;
    virtual int16_t Get_DragCursor() = 0;                                 // 9
    virtual void Set_DragCursor(int16_t Value) = 0;
    virtual TxDragMode Get_DragMode() = 0;                                // 10
    virtual void Set_DragMode(TxDragMode Value) = 0;
    virtual bool Get_Enabled() = 0;                                       // 11
    virtual void Set_Enabled(bool Value) = 0;
    virtual bool Get_ParentColor() = 0;                                   // 12
    virtual void Set_ParentColor(bool Value) = 0;
    virtual bool Get_ParentCtl3D() = 0;                                   // 13
    virtual void Set_ParentCtl3D(bool Value) = 0;
    virtual bool Get_UseDockManager() = 0;                                // 14
    virtual void Set_UseDockManager(bool Value) = 0;
    virtual bool Get_Visible() = 0;                                       // 15
    virtual void Set_Visible(bool Value) = 0;
    virtual int32_t DrawTextBiDiModeFlagsReadingOnly() = 0;               // 50
    virtual void InitiateAction() = 0;                                    // 51
    virtual bool IsRightToLeft() = 0;                                     // 52
    virtual bool UseRightToLeftReading() = 0;                             // 53
    virtual bool UseRightToLeftScrollBar() = 0;                           // 54
    virtual void AboutBox() = 0;                                          // 99
    virtual Variant Get_GPSReceiver() = 0;                                // 16
    virtual void Set_GPSReceiver(const Variant& Value) = 0;
    virtual int32_t Get_UpdateInterval() = 0;                             // 17
    virtual void Set_UpdateInterval(int32_t Value) = 0;

protected:
    ~IGPSStatusView() = default;
};

// "Ereignis-Schnittstelle für GPSStatusView-Element": OnConstrainedResize (1), OnCanResize
// (2), OnResize (3) from the panel; OnClick (4), OnDblClick (5) from the picture.
const TDispTable& IGPSStatusViewEvents();

// The members of the two satellite monitors: the standard panel properties and methods,
// the about box, the receiver and the interval. No interface of its own: each monitor's
// interface names IDispatch as its base.
class TGPSSatelliteMonitorMembers : public IDispatch {
public:
    virtual TxBevelCut Get_BevelInner() = 0;                              // 1
    virtual void Set_BevelInner(TxBevelCut Value) = 0;
    virtual TxBevelCut Get_BevelOuter() = 0;                              // 2
    virtual void Set_BevelOuter(TxBevelCut Value) = 0;
    virtual TxBorderStyle Get_BorderStyle() = 0;                          // 3
    virtual void Set_BorderStyle(TxBorderStyle Value) = 0;
    virtual OLE_COLOR Get_Color() = 0;                                    // 4
    virtual void Set_Color(OLE_COLOR Value) = 0;
    virtual bool Get_Ctl3D() = 0;                                         // 5
    virtual void Set_Ctl3D(bool Value) = 0;
    virtual bool Get_DockSite() = 0;                                      // 6
    virtual void Set_DockSite(bool Value) = 0;
    virtual bool Get_DoubleBuffered() = 0;                                // 7
    virtual void Set_DoubleBuffered(bool Value) = 0;
    virtual int16_t Get_DragCursor() = 0;                                 // 8
    virtual void Set_DragCursor(int16_t Value) = 0;
    virtual TxDragMode Get_DragMode() = 0;                                // 9
    virtual void Set_DragMode(TxDragMode Value) = 0;
    virtual bool Get_Enabled() = 0;                                       // 10
    virtual void Set_Enabled(bool Value) = 0;
    virtual ComPtr<IFontDisp> Get_Font() = 0;                             // 11: the panel's font
    virtual void Set_Font(IFontDisp* Value) = 0;
    virtual void SetRef_Font(IFontDisp* Value) = 0;
    virtual bool Get_ParentColor() = 0;                                   // 12
    virtual void Set_ParentColor(bool Value) = 0;
    virtual bool Get_ParentCtl3D() = 0;                                   // 13
    virtual void Set_ParentCtl3D(bool Value) = 0;
    virtual bool Get_UseDockManager() = 0;                                // 14
    virtual void Set_UseDockManager(bool Value) = 0;
    virtual bool Get_Visible() = 0;                                       // 15
    virtual void Set_Visible(bool Value) = 0;
    virtual int32_t DrawTextBiDiModeFlagsReadingOnly() = 0;               // 50
    virtual void InitiateAction() = 0;                                    // 51
    virtual bool IsRightToLeft() = 0;                                     // 52
    virtual bool UseRightToLeftReading() = 0;                             // 53
    virtual bool UseRightToLeftScrollBar() = 0;                           // 54
    virtual void AboutBox() = 0;                                          // 99
    virtual Variant Get_GPSReceiver() = 0;                                // 100
    virtual void Set_GPSReceiver(const Variant& Value) = 0;
    virtual int32_t Get_UpdateInterval() = 0;                             // 101
    virtual void Set_UpdateInterval(int32_t Value) = 0;

protected:
    ~TGPSSatelliteMonitorMembers() = default;
};

// "Dispatch-Schnittstelle für GPSConstellationMonitor-Element"
class IGPSConstellationMonitor : public TGPSSatelliteMonitorMembers {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSConstellationMonitor;
    static const TDispTable& DispTable();

protected:
    ~IGPSConstellationMonitor() = default;
};

// "Ereignis-Schnittstelle für GPSConstellationMonitor-Element": OnConstrainedResize (1),
// OnCanResize (2), OnResize (3), OnClick (4), OnDblClick (5).
const TDispTable& IGPSConstellationMonitorEvents();

// "Dispatch-Schnittstelle für GPSSignalLevelMonitor-Element": the members of the
// constellation monitor and Direction.
class IGPSSignalLevelMonitor : public TGPSSatelliteMonitorMembers {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IGPSSignalLevelMonitor;
    static const TDispTable& DispTable();

    virtual int32_t Get_Direction() = 0;                                  // 102: 0 vertical bars
    virtual void Set_Direction(int32_t Value) = 0;

protected:
    ~IGPSSignalLevelMonitor() = default;
};

// "Ereignis-Schnittstelle für GPSSignalLevelMonitor-Element": as the constellation
// monitor's.
const TDispTable& IGPSSignalLevelMonitorEvents();

// ---------------------------------------------------------------------------------------
// What the type library records of its classes and types

enum class TGPSClassKind {
    Creatable,   // made by class identifier or ProgID
    Internal,    // not creatable: handed out by the library (GPSReceiver from OpenReceiver)
    Control,     // an ActiveX control, made by its control factory
};

struct TGPSCoClassInfo {
    const char* Name;       // the coclass; the ProgID is "KartivaGPS." and the name
    Guid ClassId;
    const TDispTable& (*DefaultInterface)();
    const TDispTable& (*Events)(); // nil without events
    TGPSClassKind Kind;
    const char* Help;       // "GPSController Objekt", "GPSStatusMonitor Element", ...
};

struct TGPSInterfaceInfo {
    const TDispTable& (*Table)();
    const char* Help;       // empty for the receiver contract
    bool Dispinterface;     // a pure event interface
};

struct TGPSEnumConstant {
    const char* Name;
    int32_t Value;
};

struct TGPSEnumInfo {
    const char* Name;
    Guid Id;
    std::span<const TGPSEnumConstant> Constants;
};

// The fourteen coclasses in the library's order.
std::span<const TGPSCoClassInfo> KartivaGPSCoClasses();
// Every interface and event interface of the library.
std::span<const TGPSInterfaceInfo> KartivaGPSInterfaces();
// The eleven enumerations.
std::span<const TGPSEnumInfo> KartivaGPSEnums();
// "KartivaGPS." followed by the coclass name.
QString KartivaGPSProgID(const char* CoClass);

// ---------------------------------------------------------------------------------------
// Creators the library's own code uses: the object made by class identifier through the
// component layer and asked for its default interface; a failure raises the COM error.

struct CoGPSWaypoints {
    static ComPtr<IGPSWaypoints> Create();
};
struct CoGPSWaypoint {
    static ComPtr<IGPSWaypoint> Create();
};
struct CoGPSRoutes {
    static ComPtr<IGPSRoutes> Create();
};
struct CoGPSRoute {
    static ComPtr<IGPSRoute> Create();
};
struct CoGPSTrackLogs {
    static ComPtr<IGPSTrackLogs> Create();
};
struct CoGPSTrackLog {
    static ComPtr<IGPSTrackLog> Create();
};
struct CoCoordConv {
    static ComPtr<ICoordConv> Create();
};
