#pragma once
// The map library's type library "KartivaMap", version 1.1, locale 1033, help string
// "KartivaMap Bibliothek": every identifier, record, enumeration and interface of the
// boundary between the map components and their users. Hosts create the map controller,
// the map converter, the coordinate list and the map helpers by class identifier and host
// the map control and the navigator; map modules implement the module side (IMapModule,
// IMapConfig, IMapObject) and receive the library's IDrawCallback. ProgIDs are
// "KartivaMap.<coclass>".
//
// C++ form of the type library:
// - interfaces are declared in slot order, each with its one dispatch table (names,
//   dispatch ids, kinds and parameter types); all but IDrawCallback are dual;
// - failures are exceptions: an early-bound call raises what the member raised, a
//   late-bound call answers DISP_E_EXCEPTION with the error's source and description;
// - "retval" is the function result; out and in/out parameters are references;
// - the values the library passes in 32-bit integers that are really pointers are typed
//   here (the object loader, the bound description of MapSchema) or pointer-sized
//   (graphics handles, device contexts); they never leave the process;
// - members whose parameters are automation records (TMapBox, TCoordElement) are named
//   in the tables but reached early-bound only: the variants of this system carry no
//   records. The same holds for IMapObject.CoordConv, whose type the GPS library
//   declares.
//
// The module contract: what the library calls on a map module, in which order, and what
// it relies on in the answers.
//  1. Creation and version. The controller creates the module object from the ProgID of
//     the module's "MapModules" registry entry, asks it for IMapModule, calls
//     GetModuleVersion once and accepts the module only with version 2 or higher. It keeps
//     that one object for every later request naming the module while its module registry
//     lives (from the first controller that needs it until the last controller goes).
//  2. Loader. Before every OpenMapConfig and OpenMap, and whenever it hands the module out
//     through IMapController.GetMapModule, the controller calls SetLoader with its object
//     loader. The module keeps its own counted reference and gives it to the map objects it
//     opens from then on. The loader may differ between calls: each controller has its
//     own unless its host passed one through InitLoader.
//  3. OpenMapConfig(configFile, configString, baseDirectory, mapFile) is called with
//     - a map description file (".kor" in any case): configFile = the path, mapFile empty,
//       configString = the caller's text, baseDirectory = the file's folder with "/";
//     - any other file (the module whose entry lists the extension, else the one the
//       description text names): configFile empty, mapFile = the path, configString = the
//       caller's text, baseDirectory = the file's folder with "/";
//     - no file, only a description text: configFile and mapFile empty, configString = the
//       text, baseDirectory = the caller's folder;
//     - a new, empty configuration (IMapController.NewMapConfig): all four empty.
//     The module answers its IMapConfig or none; the library passes the answer on.
//  4. OpenMap(mapConfig) gets a configuration this module made (the controller picks the
//     module by the configuration's Module); the answer is passed on unchanged.
//  5. IMapConfig.Module is the module's identifier exactly as the GUID value of its
//     registry entry; the controller compares the texts case-sensitively. The modules of
//     this system answer SRasterMapModuleId, SVectorMapModuleId and SCadMapModuleId.
//  6. IMapConfig.MapSchema is the bound description (its document element). The map
//     control takes its own reference while it reads the coordinate system's EPSG code,
//     the scale of a sub-map (MultiMap item MapIndex, ScaleOptions, Scale) and the
//     copyright text (Options, opt_copyright). A second or later map of a control is
//     accepted only when its EPSG code is not 0 and equals the first map's.
//  7. IMapConfig.Features: the map control tests bit 0x40 only. Set: the map is drawn on
//     the control's paint thread and receives the paint callback. Clear: it is drawn on
//     the main thread in the paint handler with no callback. The converter reads further
//     bits. The modules of this system answer 0x50 (raster) and 0x43 (vector, CAD), each
//     with 0x08 added when no sub-map of the description has more than one part.
//  8. IMapConfig.MultiMapScaleRange(index, minScale, maxScale) is asked for every map
//     whose opacity is above 0, with index = the map's MapIndex, or -1 while the control
//     chooses sub-maps itself; the outputs are scale denominators, and the control
//     narrows its range to the largest minimum and the smallest maximum.
//  9. IMapConfig.MultiMapConfig(config) is called only while the control chooses
//     sub-maps itself. Relied on: true when the description offers sub-maps; config a
//     two-dimensional array, one row per scale group, three columns, column 2 a
//     one-dimensional array of entries, each entry a one-dimensional array whose element
//     2 is a sub-map index; only that element of each row's first entry is read. The
//     modules of this system fill column 0 with the group's scale denominator, column 1
//     with its name and the entries with (first-day date, last-day date, sub-map index).
// 10. IMapObject.MapIndex is read for the current sub-map and set when the control selects
//     another one; the module then draws and describes that sub-map. IMapObject.mapConfig
//     is the configuration the object was opened for and is never none.
// 11. IMapObject.Draw(pGraphics, drawRect, dWidth, dHeight, quality, opacity, useSymbolic,
//     callback) is called once per map and render, in list order (later maps paint over
//     earlier ones), for each map whose opacity is above 0 and whose frame is not empty:
//     pGraphics a graphics handle on the control's off-screen 32-bit ARGB bitmap of the
//     client size, cleared to transparent white when the render starts; drawRect the
//     map's draw frame (below); dWidth, dHeight the client size; quality the control's
//     DrawQuality (0 fast, 1 high, set on the graphics beforehand); opacity the map's
//     MapVisible value 1..255; useSymbolic always true; callback the control's
//     IDrawCallback, or none for a map drawn on the main thread. The result is ignored
//     apart from its error.
// 12. IDrawCallback, as a module drawing on the paint thread sees it (all calls on that
//     thread): Aborted becomes true once the control wants the render abandoned, and the
//     module returns soon; NextDrawProgress is the local time (a date) at which the next
//     progress report is due (1000 ms after the start, then 800 ms after each report);
//     when it has come the module calls DrawProgress(percent, newDrawDC): the control
//     closes the graphics on the bitmap, shows the partial picture, opens a new graphics
//     with the same quality and answers it in newDrawDC; the module goes on with that
//     handle, the old one is invalid (percent is unused, the modules pass -1). Lock and
//     Unlock enter and leave the re-entrant paint lock that the window holds while it
//     copies the bitmap; DrawProgress takes it itself.
// 13. Nothing else. The controller and the map control call no other module member. The
//     converter reads mapConfig, MapIndex, CoordConv, Features and the description of the
//     maps it is given; the calibration layer draws the map it calibrates through Draw.
//     The remaining members serve host programs directly.
//
// The draw frame: a two-dimensional array [0..n-1, 0..5], one row per tile to draw:
// dstTopX, dstTopY, dstWidth, dstHeight (doubles, destination pixels), MapIndex,
// TileIndex (integers); an empty variant when nothing is to be drawn.

#include "common/base/CacheObjects.h"
#include "common/maps/description/KartivaMapSchema.h"
#include "platform/com/AxCtrls.h"
#include "platform/com/DispTable.h"
#include "platform/com/StdVCL.h"

#include <QString>
#include <cstdint>

// The GPS library's coordinate converter; its type library declares it.
class ICoordConv;

// ---------------------------------------------------------------------------------------
// Identifiers

constexpr Guid LIBID_KartivaMap = "{4BDE9A91-C587-11D6-B3F4-00104B59AEE9}"_guid;
inline constexpr const char* SKartivaMapLibVersion = "1.1";
constexpr LCID KartivaMapLibLocale = 1033;

constexpr Guid CLSID_MapController = "{4BDE9A94-C587-11D6-B3F4-00104B59AEE9}"_guid;
constexpr Guid CLSID_KorMapControl = "{1FBB3A48-84BF-4593-8FFB-0F181F683B53}"_guid;
constexpr Guid CLSID_KorMapNavigator = "{8B389ADD-E1B9-11D6-B410-00104B59AEE9}"_guid;
constexpr Guid CLSID_MapConverter = "{14CF5583-B882-48EA-B400-25DAF56D4059}"_guid;
constexpr Guid CLSID_CoordList = "{614E2FDA-A53F-4A70-AC2E-37B73A10A56C}"_guid;
constexpr Guid CLSID_MapHelpers = "{1DEB2258-4A94-42D4-96E5-C61A2D0D6DBC}"_guid;

constexpr Guid IID_IMapController = "{4BDE9A92-C587-11D6-B3F4-00104B59AEE9}"_guid;
constexpr Guid IID_IMapModule = "{B7A6B993-C590-11D6-B3F4-00104B59AEE9}"_guid;
constexpr Guid IID_IMapConfig = "{FE79EC4D-0767-4A60-82BA-823790F9884E}"_guid;
constexpr Guid IID_IMapObject = "{0470AE90-C597-11D6-B3F4-00104B59AEE9}"_guid;
constexpr Guid IID_IDrawCallback = "{A0325161-D6DA-4572-ABB9-5D22140D028C}"_guid;
constexpr Guid IID_IKorMapControl = "{AE3FC8E9-AD61-4380-94DB-84CF9CC58A0E}"_guid;
constexpr Guid DIID_IKorMapControlEvents = "{77517F12-1A42-47B7-B9EC-50D8D560DE7E}"_guid;
constexpr Guid IID_IKorMapNavigator = "{8B389AD9-E1B9-11D6-B410-00104B59AEE9}"_guid;
constexpr Guid DIID_IKorMapNavigatorEvents = "{8B389ADB-E1B9-11D6-B410-00104B59AEE9}"_guid;
constexpr Guid IID_IMapConverter = "{C62355AA-72F7-4882-94DF-9E9F49316753}"_guid;
constexpr Guid IID_ICoordList = "{48FEE00A-E4AD-45E9-B92F-C6D50006DE08}"_guid;
constexpr Guid IID_IMapHelpers = "{29C1E64C-36E4-4C2D-B4BC-A91683BD990F}"_guid;

// The type library's GUIDs of its records and enumerations.
constexpr Guid GUID_TDrawRect = "{DAFAF4D3-E5B1-4FB7-92D9-C618B9675C95}"_guid;
constexpr Guid GUID_TMapBox = "{15AEBFA0-0693-42CD-989C-2A220E88DE38}"_guid;
constexpr Guid GUID_TCoordElement = "{25816E8E-492E-4597-8901-E6D10913B005}"_guid;
constexpr Guid GUID_TxGPSMode = "{8B389991-E1B9-11D6-B410-00104B59AEE9}"_guid;
constexpr Guid GUID_TMapShiftState = "{B609A5A7-EE3D-4057-B533-64B184F08687}"_guid;
constexpr Guid GUID_TxActiveFormBorderStyle = "{8B389ADF-E1B9-11D6-B410-00104B59AEE9}"_guid;
constexpr Guid GUID_TxBevelCut = "{8398CF1B-B41A-49E9-AADC-F4B6ECC78DB8}"_guid;
constexpr Guid GUID_TxBorderStyle = "{73632295-002F-4C96-ACD4-23895E058A6F}"_guid;
constexpr Guid GUID_TxDragMode = "{90230632-1A0A-441A-B8F7-0920FF203377}"_guid;
constexpr Guid GUID_TxMouseButton = "{B8F304F6-FB66-42F5-8C0F-712265E45B12}"_guid;

// The library's texts that hosts compare against.
inline constexpr const char* SMapModuleNotExist = "Selected map module does not exist";

// ---------------------------------------------------------------------------------------
// Records and enumerations (TxActiveFormBorderStyle, TxBevelCut, TxBorderStyle,
// TxDragMode, TxMouseButton and OLE_COLOR: platform/com/AxCtrls.h)

// One tile to draw: its destination rectangle in window pixels, the sub-map and the tile
// within it. The type library lays it out in 44 bytes: fileName 0, dstTopY 4, dstTopX
// 12, dstWidth 20, dstHeight 28, MapIndex 36, TileIndex 40. fileName is not carried into
// draw frames.
struct TDrawRect {
    QString fileName;
    double dstTopY = 0;
    double dstTopX = 0;
    double dstWidth = 0;
    double dstHeight = 0;
    int32_t MapIndex = 0;
    int32_t TileIndex = 0;
};

// A geographic or map-pixel rectangle (32 bytes: minX 0, minY 8, maxX 16, maxY 24). For
// a geographic area X is the longitude and Y the latitude in WGS84 degrees; the empty box
// has the minima at 1.7e308 and the maxima at -1.7e308.
struct TMapBox {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
};

// One element of a coordinate list (40 bytes: longitude 0, latitude 8, pixelX 16, pixelY
// 20, PointX 24, PointY 32). A missing integer pixel is -2147483647.
struct TCoordElement {
    double longitude = 0;
    double latitude = 0;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    double PointX = 0;
    double PointY = 0;
};

enum TxGPSMode : int32_t { gpmManual = 0, gpmReceiver = 1 };

// Flags of a key event's shift state.
enum TMapShiftState : int32_t {
    mssShift = 1,
    mssAlt = 2,
    mssCtrl = 4,
    mssLeft = 8,
    mssRight = 16,
    mssMiddle = 32,
    mssDouble = 64,
};

// ---------------------------------------------------------------------------------------
// Module side: implemented by a map module, called by the library (the contract above)

class IMapConfig;
class IMapObject;
class IDrawCallback;
class IMapConverter;

class IMapModule : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IMapModule;
    static const TDispTable& DispTable();

    virtual int32_t GetModuleVersion() = 0;                                                       // 99
    virtual ComPtr<IMapConfig> OpenMapConfig(const QString& configFile, const QString& configString,
                                             const QString& baseDirectory, const QString& mapFile) = 0; // 100
    virtual ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) = 0;                                 // 101
    virtual void SetLoader(IObjectLoader* loader) = 0;                                              // 203

protected:
    ~IMapModule() = default;
};

// The configuration of one map (a description, or a foreign map file made into one).
class IMapConfig : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IMapConfig;
    static const TDispTable& DispTable();

    virtual QString GetConfigString(const QString& baseDirectory) = 0;         // 202
    virtual bool Get_ReadOnly() = 0;                                            // 203
    virtual void Set_ReadOnly(bool Value) = 0;
    virtual QString Get_configFile() = 0;                                       // 204
    virtual QString Get_Module() = 0;                                           // 205
    virtual void SaveConfig(const QString& fileName) = 0;                       // 207
    virtual void CopyMap(const QString& destination) = 0;                       // 210
    virtual void GetMapFiles(const QString& baseDir, IStrings* filenames) = 0;  // 211
    virtual void Reset() = 0;                                                   // 215
    virtual void ReleaseBuffers() = 0;                                          // 216
    virtual ComPtr<IXMLKartivaMap> Get_MapSchema() = 0;                         // 201
    virtual void Set_MapSchema(IXMLKartivaMap* Value) = 0;
    virtual bool MultiMapConfig(Variant& config) = 0;                           // 206
    virtual void MultiMapScaleRange(int32_t index, int32_t& minScale, int32_t& maxScale) = 0; // 208
    virtual int32_t Get_Features() = 0;                                         // 209

protected:
    ~IMapConfig() = default;
};

// An opened map that can be drawn.
class IMapObject : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IMapObject;
    static const TDispTable& DispTable();

    virtual void Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight, int32_t quality,
                      int32_t opacity, bool useSymbolic, IDrawCallback* callback) = 0;   // 250
    virtual void ReleaseBuffers() = 0;                                                   // 290
    virtual void OptimalBitmapParams(int32_t& bitsPerPixel, int32_t& palette) = 0;       // 208
    virtual ComPtr<IMapConfig> Get_mapConfig() = 0;                                      // 211
    virtual void Encrypt(int32_t algorithm, const QString& key) = 0;                     // 210
    virtual void InitDecryption(const QString& key) = 0;                                 // 213
    virtual int32_t MultiLayerCount() = 0;                                               // 214
    virtual void MultiLayerSelect(int32_t index, bool select) = 0;                       // 215
    virtual bool MultiLayerConfig(Variant& config) = 0;                                  // 216
    virtual int32_t Get_MapIndex() = 0;                                                  // 201
    virtual void Set_MapIndex(int32_t Value) = 0;
    virtual ComPtr<ICoordConv> Get_CoordConv() = 0;                                      // 202
    virtual bool BoundingBox(int32_t idx, bool locale, TMapBox& BoundingBox) = 0;        // 203

protected:
    ~IMapObject() = default;
};

// The library's paint callback handed to IMapObject.Draw; derived from IUnknown.
class IDrawCallback : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IDrawCallback;
    static const TDispTable& DispTable();

    virtual void DrawProgress(int8_t percent, intptr_t& newDrawDC) = 0; // 201
    virtual bool Get_Aborted() = 0;                                     // 202
    virtual double Get_NextDrawProgress() = 0;                          // 203, a date
    virtual void Lock() = 0;                                            // 101
    virtual void Unlock() = 0;                                          // 102

protected:
    ~IDrawCallback() = default;
};

// ---------------------------------------------------------------------------------------
// Library side

// "Dispatch-Schnittstelle für MapController-Objekt"
class IMapController : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IMapController;
    static const TDispTable& DispTable();

    virtual QString Get_FilterString(const Variant& index) = 0;                               // 1
    virtual ComPtr<IMapConfig> OpenMapConfig(const QString& mapFile, const QString& configString,
                                             const QString& baseDirectory) = 0;                // 100
    virtual ComPtr<IMapConfig> NewMapConfig(const QString& mapModule) = 0;                     // 101
    virtual ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) = 0;                             // 104
    virtual void InitLoader(IObjectLoader* loader) = 0;                                        // 199
    virtual ComPtr<IMapModule> GetMapModule(const QString& mapModule) = 0;                     // 201
    virtual void InitializeGraphics() = 0;                                                     // 998
    virtual void FinalizeGraphics() = 0;                                                       // 999
    virtual bool Get_MapModuleEnabled(const QString& mapModule) = 0;                           // 202
    virtual void Set_MapModuleEnabled(const QString& mapModule, bool Value) = 0;
    virtual QString Get_SimpleFilterString() = 0;                                              // 203
    virtual int32_t GetMapModuleCount() = 0;                                                   // 204
    virtual QString GetMapModuleName(int32_t id) = 0;                                          // 205
    virtual QString GetMapModuleGUID(int32_t id) = 0;                                          // 206

protected:
    ~IMapController() = default;
};

// "Dispatch-Schnittstelle für KorMapControl-Element"
class IKorMapControl : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IKorMapControl;
    static const TDispTable& DispTable();

    virtual TxBevelCut Get_BevelInner() = 0;                      // 1
    virtual void Set_BevelInner(TxBevelCut Value) = 0;
    virtual TxBevelCut Get_BevelOuter() = 0;                      // 2
    virtual void Set_BevelOuter(TxBevelCut Value) = 0;
    virtual TxBorderStyle Get_BorderStyle() = 0;                  // 3
    virtual void Set_BorderStyle(TxBorderStyle Value) = 0;
    virtual OLE_COLOR Get_Color() = 0;                            // 4
    virtual void Set_Color(OLE_COLOR Value) = 0;
    virtual bool Get_Ctl3D() = 0;                                 // 5
    virtual void Set_Ctl3D(bool Value) = 0;
    virtual int16_t Get_Cursor() = 0;                             // 6
    virtual void Set_Cursor(int16_t Value) = 0;
    virtual bool Get_DockSite() = 0;                              // 7
    virtual void Set_DockSite(bool Value) = 0;
    virtual bool Get_DoubleBuffered() = 0;                        // 8
    virtual void Set_DoubleBuffered(bool Value) = 0;
    virtual int16_t Get_DragCursor() = 0;                         // 9
    virtual void Set_DragCursor(int16_t Value) = 0;
    virtual TxDragMode Get_DragMode() = 0;                        // 10
    virtual void Set_DragMode(TxDragMode Value) = 0;
    virtual bool Get_enabled() = 0;                               // 11
    virtual void Set_enabled(bool Value) = 0;
    virtual bool Get_Locked() = 0;                                // 12
    virtual void Set_Locked(bool Value) = 0;
    virtual bool Get_ParentColor() = 0;                           // 13
    virtual void Set_ParentColor(bool Value) = 0;
    virtual bool Get_ParentCtl3D() = 0;                           // 14
    virtual void Set_ParentCtl3D(bool Value) = 0;
    virtual bool Get_UseDockManager() = 0;                        // 15
    virtual void Set_UseDockManager(bool Value) = 0;
    virtual bool Get_Visible() = 0;                               // 16
    virtual void Set_Visible(bool Value) = 0;
    virtual int32_t DrawTextBiDiModeFlagsReadingOnly() = 0;       // 50
    virtual void InitiateAction() = 0;                            // 51
    virtual bool IsRightToLeft() = 0;                             // 52
    virtual bool UseRightToLeftReading() = 0;                     // 53
    virtual bool UseRightToLeftScrollBar() = 0;                   // 54
    virtual void AboutBox() = 0;                                  // 99
    virtual int32_t Get_ScaleMin() = 0;                           // 100
    virtual int32_t Get_ScaleMax() = 0;                           // 101
    virtual Variant Get_ScaleSteps() = 0;                         // 233
    virtual int32_t Get_scale() = 0;                              // 102
    virtual void Set_scale(int32_t Value) = 0;
    virtual double Get_MapPosX() = 0;                             // 105
    virtual void Set_MapPosX(double Value) = 0;
    virtual double Get_MapPosY() = 0;                             // 106
    virtual void Set_MapPosY(double Value) = 0;
    virtual bool Get_ShowMaps() = 0;                              // 110
    virtual void Set_ShowMaps(bool Value) = 0;
    virtual int32_t Get_MapVisible(int32_t index) = 0;            // 111
    virtual void Set_MapVisible(int32_t index, int32_t Value) = 0;
    virtual int32_t Get_MaxLastViews() = 0;                       // 130
    virtual void Set_MaxLastViews(int32_t Value) = 0;
    virtual int32_t Get_LastViews() = 0;                          // 131
    virtual TxGPSMode Get_GPSMode() = 0;                          // 150
    virtual void Set_GPSMode(TxGPSMode Value) = 0;
    virtual Variant Get_GPSReceiver() = 0;                        // 151
    virtual void Set_GPSReceiver(const Variant& Value) = 0;
    virtual int32_t Get_GPSUpdateInterval() = 0;                  // 152
    virtual void Set_GPSUpdateInterval(int32_t Value) = 0;
    virtual bool Get_GPSTracking() = 0;                           // 153
    virtual void Set_GPSTracking(bool Value) = 0;
    virtual bool Get_ShowGPSTrace() = 0;                          // 154
    virtual void Set_ShowGPSTrace(bool Value) = 0;
    virtual int32_t Get_MapControlID() = 0;                       // 180
    virtual bool Get_ShowNavZones() = 0;                          // 181
    virtual void Set_ShowNavZones(bool Value) = 0;
    virtual bool Get_ShowWaitMessage() = 0;                       // 182
    virtual void Set_ShowWaitMessage(bool Value) = 0;
    virtual bool Get_CanZoomByMouse() = 0;                        // 183
    virtual void Set_CanZoomByMouse(bool Value) = 0;
    virtual void AddMap(IMapObject* map) = 0;                     // 200
    virtual void InsertMap(int32_t index, IMapObject* map) = 0;   // 201
    virtual void DeleteMap(int32_t index) = 0;                    // 202
    virtual void ExchangeMaps(int32_t index1, int32_t index2) = 0; // 203
    virtual void ClearMaps() = 0;                                 // 204
    virtual int32_t MapCount() = 0;                               // 205
    virtual ComPtr<IMapObject> GetMap(int32_t index) = 0;         // 226
    virtual void MoveLeft() = 0;                                  // 210
    virtual void MoveLeftUp() = 0;                                // 211
    virtual void MoveUp() = 0;                                    // 212
    virtual void MoveUpRight() = 0;                               // 213
    virtual void MoveRight() = 0;                                 // 214
    virtual void MoveRightDown() = 0;                             // 215
    virtual void MoveDown() = 0;                                  // 216
    virtual void MoveDownLeft() = 0;                              // 217
    virtual void MoveTo(double lat, double lon, bool center) = 0; // 218
    virtual void ZoomIn() = 0;                                    // 220
    virtual void ZoomOut() = 0;                                   // 221
    virtual void ZoomTo(const TMapBox& BoundingBox, int32_t pixelOffset) = 0; // 222
    virtual void LastView() = 0;                                  // 225
    virtual void Refresh() = 0;                                   // 230
    virtual void PixelToMapPos(double x, double y, double& localX, double& localY) = 0; // 240
    virtual void CalibrateMap(IMapObject* map) = 0;               // 223
    virtual ComPtr<IMapObject> EndCalibrate(bool cancel) = 0;     // 224
    virtual int32_t Get_DrawQuality() = 0;                        // 227
    virtual void Set_DrawQuality(int32_t Value) = 0;
    virtual void SetCalibrateSystem(IMapObject* refMap) = 0;      // 228
    virtual int32_t Get_CalibrationOpacity() = 0;                 // 229
    virtual void Set_CalibrationOpacity(int32_t Value) = 0;
    virtual void SetDestination(double latitude, double longitude) = 0; // 231
    virtual void ClearDestination() = 0;                          // 232
    virtual ComPtr<IMapConverter> Get_MapConverter() = 0;         // 234
    virtual void PixelToWGS84Pos(double x, double y, double& latitude, double& longitude) = 0; // 235
    virtual void WGS84PosToPixel(double latitude, double longitude, double& x, double& y) = 0; // 236
    virtual bool SetMultiMapIndex(IMapObject* map, int32_t index) = 0; // 208
    virtual double Get_MapScaleX() = 0;                           // 206
    virtual void Set_MapScaleX(double Value) = 0;
    virtual double Get_MapScaleY() = 0;                           // 207
    virtual void Set_MapScaleY(double Value) = 0;
    virtual void MapPosToPixel(double localX, double localY, double& x, double& y) = 0; // 209
    virtual bool Get_CalibrationAnchor() = 0;                     // 219
    virtual void Set_CalibrationAnchor(bool Value) = 0;
    virtual bool Get_CalibrationScaleLock() = 0;                  // 237
    virtual void Set_CalibrationScaleLock(bool Value) = 0;
    virtual bool Get_SpeedItUp() = 0;                             // 238
    virtual void Set_SpeedItUp(bool Value) = 0;

protected:
    ~IKorMapControl() = default;
};

// "Ereignis-Schnittstelle für KorMapControl-Element": a pure dispatch interface the
// control calls through its sink's Invoke; by-reference arguments are read back.
class IKorMapControlEvents : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = DIID_IKorMapControlEvents;
    static const TDispTable& DispTable();

protected:
    ~IKorMapControlEvents() = default;
};

// "Dispatch-Schnittstelle für KorMapNavigator-Element"
class IKorMapNavigator : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IKorMapNavigator;
    static const TDispTable& DispTable();

    virtual TxActiveFormBorderStyle Get_AxBorderStyle() = 0;      // 1
    virtual void Set_AxBorderStyle(TxActiveFormBorderStyle Value) = 0;
    virtual OLE_COLOR Get_Color() = 0;                            // 2
    virtual void Set_Color(OLE_COLOR Value) = 0;
    virtual int16_t Get_Cursor() = 0;                             // 3
    virtual void Set_Cursor(int16_t Value) = 0;
    virtual bool Get_DoubleBuffered() = 0;                        // 4
    virtual void Set_DoubleBuffered(bool Value) = 0;
    virtual bool Get_enabled() = 0;                               // 5
    virtual void Set_enabled(bool Value) = 0;
    virtual ComPtr<IFontDisp> Get_Font() = 0;                     // 6
    virtual void Set_Font(IFontDisp* Value) = 0;
    virtual void SetRef_Font(IFontDisp* Value) = 0;
    virtual bool Get_Visible() = 0;                               // 7
    virtual void Set_Visible(bool Value) = 0;
    virtual void AboutBox() = 0;                                  // 99
    virtual bool Get_ShowGPSCommands() = 0;                       // 100
    virtual void Set_ShowGPSCommands(bool Value) = 0;
    virtual int32_t Get_MapControlID() = 0;                       // 150
    virtual void Set_MapControlID(int32_t Value) = 0;
    virtual void UpdateNavigator() = 0;                           // 950
    virtual void ReInitNavigator() = 0;                           // 951

protected:
    ~IKorMapNavigator() = default;
};

// "Ereignis-Schnittstelle für KorMapNavigator-Element"
class IKorMapNavigatorEvents : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = DIID_IKorMapNavigatorEvents;
    static const TDispTable& DispTable();

protected:
    ~IKorMapNavigatorEvents() = default;
};

class ICoordList;

// Conversions between WGS84, map, map-pixel and window coordinates, and the draw frames.
// The optional useFirstMap arguments default to false.
class IMapConverter : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IMapConverter;
    static const TDispTable& DispTable();

    virtual void ConvertPosToWGS84(double x, double y, double z, double& lat, double& lon) = 0;             // 206
    virtual void ConvertWGS84ToPos(double lat, double lon, double& x, double& y, double& z) = 0;            // 207
    virtual void ConvertPointToWGS84(double pixelX, double pixelY, double& lat, double& lon,
                                     bool useFirstMap) = 0;                                                 // 208
    virtual void ConvertWGS84ToPoint(double lat, double lon, double& pixelX, double& pixelY,
                                     bool useFirstMap) = 0;                                                 // 209
    virtual Variant FramePerPoints(const Variant& points, double scaleX, double scaleY, int32_t dstWidth,
                                   int32_t dstHeight, int32_t offset) = 0;                                  // 212
    virtual Variant FramePerMiddle(const Variant& point, double scaleX, double scaleY, double dstWidth,
                                   double dstHeight, double top, double left, double bottom, double right) = 0; // 213
    virtual Variant FramePerFrame(const Variant& area, double scaleX, double scaleY, double dstWidth,
                                  double dstHeight) = 0;                                                    // 214
    virtual int32_t IsPointOfMap(double lat, double lon, double& pixelX, double& pixelY) = 0;               // 226
    virtual bool IsPointOfWindow(double scaleX, double scaleY, double posX, double posY, double pixX, double pixY,
                                 double windowWidth, double windowHeight) = 0;                              // 228
    virtual void GetMapCenter(double& pixelX, double& pixelY) = 0;                                          // 231
    virtual void ConvertPointToLocalSys(double pixelX, double pixelY, double& x, double& y,
                                        bool useFirstMap) = 0;                                              // 229
    virtual double ScaleFactor(double ppi) = 0;                                                             // 230
    virtual QString Get_PreSetPath() = 0;                                                                   // 234
    virtual void Set_PreSetPath(const QString& Value) = 0;
    virtual bool ConfigConverter(IMapObject* map) = 0;                                                      // 235
    virtual bool CanSupportEpsg(int32_t Epsg) = 0;                                                          // 236
    virtual ComPtr<IMapObject> Get_FirstMap() = 0;                                                          // 210
    virtual void Set_FirstMap(IMapObject* Value) = 0;
    virtual ComPtr<IMapObject> Get_map() = 0;                                                               // 211
    virtual void Set_map(IMapObject* Value) = 0;
    virtual void GetMapScale(double scale, double ppi, double& scaleX, double& scaleY) = 0;                 // 217
    virtual bool InitConverter(const QString& perSetPath) = 0;                                              // 204
    virtual bool DrawMapPerFrame(TMapBox& area, IMapObject* map, intptr_t pGraphics, double dstWidth,
                                 double dstHeight, double offsetMeter, double offsetPixel, bool inverseFit,
                                 double& dstMapPosX, double& dstMapPosY, double& dstMapScaleX,
                                 double& dstMapScaleY) = 0;                                                 // 205
    virtual void ConvertPosToPoint(double localX, double localY, double& pixelX, double& pixelY,
                                   bool useFirstMap) = 0;                                                   // 219
    virtual void ConvertListPointToWGS84(ComPtr<ICoordList>& list, bool useFirstMap) = 0;                   // 201
    virtual void ConvertListWGS84ToPoint(ICoordList* list, bool useFirstMap) = 0;                           // 202
    virtual bool DrawMapPerFrame2(TMapBox& area, IMapObject* map, intptr_t dc, double dstWidth, double dstHeight,
                                  double offsetMeter, double offsetPixel, bool inverseFit, double& dstMapPosX,
                                  double& dstMapPosY, double& dstMapScaleX, double& dstMapScaleY) = 0;      // 203
    virtual bool Get_SpeedItUp() = 0;                                                                       // 218
    virtual void Set_SpeedItUp(bool Value) = 0;

protected:
    ~IMapConverter() = default;
};

// "Dispatch-Schnittstelle für CoordList-Objekt"
class ICoordList : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_ICoordList;
    static const TDispTable& DispTable();

    virtual TMapBox Get_BoundingBox() = 0;                              // 201
    virtual int32_t Get_Count() = 0;                                    // 202
    virtual void Clear() = 0;                                           // 203
    virtual int32_t Add(const TCoordElement& item) = 0;                 // 204
    virtual TCoordElement GetItem(int32_t index) = 0;                   // 205
    virtual void SetItem(int32_t index, const TCoordElement& item) = 0; // 206

protected:
    ~ICoordList() = default;
};

// "Dispatch-Schnittstelle für MapHelpers-Objekt"
class IMapHelpers : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = IID_IMapHelpers;
    static const TDispTable& DispTable();

    virtual bool MapInfo(const QString& mapFile, const QString& configString, QString& mapName, QString& mapDesc,
                         bool& isMultiMap) = 0; // 201

protected:
    ~IMapHelpers() = default;
};
