#pragma once
// What the application core uses of the map library and of the map descriptions: the
// records of the map library's type library, and those operations of its interfaces that
// the core calls. The map library and the map readers implement these interfaces; the
// core reaches them only through them (creatable classes by class identifier). The map
// descriptions are the binding of the description library, which sits below the album
// model.

#include "app/maps/description/KartivaMapSchema.h"
#include "app/model/OrvelaIntf.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"
#include "platform/com/Variant.h"

#include <QList>
#include <QString>
#include <cstdint>

// A geographic or map rectangle; for geographic boxes X is the longitude and Y the
// latitude in degrees.
struct TMapBox {
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
};

// One element of the map library's coordinate list.
struct TCoordElement {
    double longitude = 0;
    double latitude = 0;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    double pointX = 0;
    double pointY = 0;
};

constexpr Guid CLSID_MapConverter = "{14CF5583-B882-48EA-B400-25DAF56D4059}"_guid;
constexpr Guid CLSID_CoordList = "{614E2FDA-A53F-4A70-AC2E-37B73A10A56C}"_guid;
constexpr Guid IID_IMapConverter = "{C62355AA-72F7-4882-94DF-9E9F49316753}"_guid;
constexpr Guid IID_ICoordList = "{48FEE00A-E4AD-45E9-B92F-C6D50006DE08}"_guid;
constexpr Guid IID_IMapObject = "{0470AE90-C597-11D6-B3F4-00104B59AEE9}"_guid;
constexpr Guid IID_IMapConfig = "{FE79EC4D-0767-4A60-82BA-823790F9884E}"_guid;
constexpr Guid IID_IMapController = "{4BDE9A92-C587-11D6-B3F4-00104B59AEE9}"_guid;
constexpr Guid IID_IKorMapControl = "{AE3FC8E9-AD61-4380-94DB-84CF9CC58A0E}"_guid;
constexpr Guid IID_IMapEntry = "{02BA278B-4C84-46EF-9E47-EB9869AB2B72}"_guid;

class ICoordList : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_ICoordList;

    virtual int Add(const TCoordElement& Element) = 0;
    virtual TCoordElement GetItem(int Index) = 0;
    virtual int Count() = 0;

protected:
    ~ICoordList() = default;
};

class IMapObject : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IMapObject;

    // The box of map MapIndex, or of all maps when MapIndex is out of range.
    virtual bool BoundingBox(int MapIndex, bool Local, TMapBox& Box) = 0;
    virtual int GetMapIndex() = 0;
    virtual void SetMapIndex(int Value) = 0;

protected:
    ~IMapObject() = default;
};

class IMapConverter : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IMapConverter;

    virtual bool InitConverter(const QString& PresetFolder) = 0;
    // Failures come back as an error result, which the caller raises.
    virtual HRESULT ConvertWGS84ToPoint(double Latitude, double Longitude, double& X, double& Y,
                                        bool UseFirstMap) = 0;
    virtual HRESULT ConvertListWGS84ToPoint(ICoordList* List, bool UseFirstMap) = 0;
    // Graphics is the native graphics of the destination canvas.
    virtual bool DrawMapPerFrame(const TMapBox& Area, IMapObject* Map, intptr_t Graphics, double DstWidth,
                                 double DstHeight, double OffsetMetres, double OffsetPixels, bool InverseFit,
                                 double& MapPosX, double& MapPosY, double& ScaleX, double& ScaleY) = 0;

protected:
    ~IMapConverter() = default;
};

// One row of a multi-map table: element 0 the row's number, element 2 its entries, each
// holding a map index in its own element 2 (other elements are not read here).
struct TMultiMapEntry {
    int MapIndex = 0;
};
struct TMultiMapRow {
    Variant Number;
    QList<TMultiMapEntry> Entries;
};

class IMapConfig : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IMapConfig;

    virtual bool MultiMapConfig(QList<TMultiMapRow>& Table) = 0;
    virtual void SetDescription(IXMLKartivaMap* Description) = 0;
    virtual void SaveConfig(const QString& FileName) = 0;
    virtual void GetMapFiles(const QString& BaseFolder, IOrvelaStringList* Files) = 0;
    virtual void GetConfigString(const QString& BaseFolder, QString& Text) = 0;

protected:
    ~IMapConfig() = default;
};

class IObjectLoader;

constexpr Guid CLSID_MapController = "{4BDE9A94-C587-11D6-B3F4-00104B59AEE9}"_guid;
// What the map library raises for a module id that no registered module has.
inline constexpr const char* SMapModuleNotExist = "Selected map module does not exist";

class IMapController : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IMapController;

    // The enabled flag of the registered map module whose identifier is ModuleId; a
    // disabled module takes no part in file filters and extension matching.
    virtual WordBool GetMapModuleEnabled(const QString& ModuleId) = 0;
    virtual void SetMapModuleEnabled(const QString& ModuleId, WordBool Value) = 0;
    // The object cache the map modules use for tiles.
    virtual void InitLoader(IObjectLoader* Loader) = 0;

protected:
    ~IMapController() = default;
};

// The map control's view placement.
class IKorMapControl : public IUnknown {
public:
    using Base = IUnknown;
    static constexpr Guid IID = IID_IKorMapControl;

    virtual double GetMapPosX() = 0;
    virtual double GetMapPosY() = 0;
    virtual double GetMapScaleX() = 0;
    virtual double GetMapScaleY() = 0;

    // The operations the program's host class forwards.
    virtual void AddMap(IMapObject* Map) = 0;
    virtual void ClearMaps() = 0;
    virtual ComPtr<IMapObject> GetMap(int Index) = 0;
    virtual void MoveLeft() = 0;
    virtual void MoveLeftUp() = 0;
    virtual void MoveUp() = 0;
    virtual void MoveUpRight() = 0;
    virtual void MoveRight() = 0;
    virtual void MoveRightDown() = 0;
    virtual void MoveDown() = 0;
    virtual void MoveDownLeft() = 0;
    virtual void MoveTo(double Latitude, double Longitude, WordBool Center) = 0;
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void ZoomTo(double Scale) = 0;
    virtual void CalibrateMap() = 0;
    virtual void EndCalibrate(WordBool Apply) = 0;
    virtual void SetCalibrateSystem(const QString& System) = 0;
    virtual void PixelToWGS84Pos(double& Latitude, double& Longitude, int X, int Y) = 0;
    virtual void WGS84PosToPixel(double Latitude, double Longitude, int& X, int& Y) = 0;
    virtual void SetMultiMapIndex(IMapObject* Map, int Index) = 0;

protected:
    ~IKorMapControl() = default;
};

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
