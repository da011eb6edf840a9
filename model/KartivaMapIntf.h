#pragma once
// The map contract of the album model: the map library's type library (records,
// identifiers and the interfaces the core calls: map controller, map configurations and
// objects, map converter, coordinate list, map control), the map descriptions, and the
// album side's own map entries. The map library and the map modules implement the
// interfaces; the core reaches them only through them (creatable classes by class
// identifier).

#include "common/maps/description/KartivaMapSchema.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknwn.h"

#include <QString>
#include <memory>

constexpr Guid IID_IMapEntry = "{02BA278B-4C84-46EF-9E47-EB9869AB2B72}"_guid;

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
    // Free for the caller; 0 after creation.
    virtual int GetTag() { return 0; }
    virtual void SetTag(int /*Value*/) {}
    // Saves the hidden layers and drops the map object.
    virtual void ReleaseMapObject() {}
    // The saved view (scale, centre latitude and longitude); false when none is saved.
    // With a project whose option "SameBounding" is set, the project's view.
    virtual bool GetViewState(IOrvelaProject* /*Project*/, int& /*Scale*/, double& /*X*/, double& /*Y*/)
    {
        return false;
    }
    virtual void SetViewState(int /*Scale*/, double /*X*/, double /*Y*/) {}

protected:
    ~IMapEntry() = default;
};

// The reader of one map: opens the map's configuration through the map controller and
// keeps its description. The map entries (model/mapentries) implement the constructors,
// which never raise: they set Failed and the error text instead.
struct TMapConfigReader {
    QString MapFile;
    ComPtr<IOrvelaMap> AlbumMap;
    ComPtr<IMapConfig> MapConfig;
    ComPtr<IXMLKartivaMap> MapSchema;
    ComPtr<IMapController> Controller;
    bool Failed = false;

    // Without a controller one is created by the map library's class identifier.
    static std::unique_ptr<TMapConfigReader> CreateFromFileReport(const QString& FileName, IMapController* Controller,
                                                                  QString& ErrorText);
    static std::unique_ptr<TMapConfigReader> CreateFromFile(const QString& FileName, IMapController* Controller);
    static std::unique_ptr<TMapConfigReader> CreateFromAlbumMapReport(IOrvelaMap* AlbumMap,
                                                                      IMapController* Controller, QString& ErrorText);
    static std::unique_ptr<TMapConfigReader> CreateFromAlbumMap(IOrvelaMap* AlbumMap, IMapController* Controller);
    // Opens the configuration again as the reader was made; raises the map library's error.
    void Reopen();
    // The key of the map's saved view: the album map's identifier, else the file name.
    QString OwnViewKey() const;
};
