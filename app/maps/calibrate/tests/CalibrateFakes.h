#pragma once
// Map objects and map entries for the calibration dialog's tests.

#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/KartivaMapIntf.h"

// A map object that answers its bounding box and configuration.
class TBoxMap : public TStubMapObject {
public:
    explicit TBoxMap(TMapBox Box, ComPtr<IMapConfig> Config = nullptr) : Box(Box), Config(std::move(Config)) {}
    bool BoundingBox(int32_t, bool, TMapBox& Result) override
    {
        Result = Box;
        return true;
    }
    ComPtr<IMapConfig> Get_mapConfig() override { return Config; }
    TMapBox Box;
    ComPtr<IMapConfig> Config;
};

// A map entry over a map object (a TBoxMap of the box when none is given).
class TEntry : public TComObject<IMapEntry> {
public:
    TEntry(QString Name, TMapBox Box, ComPtr<IMapConfig> Config = nullptr, ComPtr<IMapObject> Map = nullptr)
        : Name(std::move(Name)), Box(Box), Config(std::move(Config)),
          Map(Map ? std::move(Map) : ComPtr<IMapObject>(new TBoxMap(Box, this->Config)))
    {
    }
    QString GetFileName() override { return Name + QStringLiteral(".kmap"); }
    ComPtr<IOrvelaMap> GetAlbumMap() override { return nullptr; }
    ComPtr<IMapConfig> GetMapConfig() override { return Config; }
    ComPtr<IXMLKartivaMap> GetMapSchema() override { return nullptr; }
    ComPtr<IMapObject> GetMapObject() override { return Map; }
    QString GetName() override { return Name; }
    void GetCenter(double& X, double& Y) override
    {
        X = (Box.minX + Box.maxX) / 2;
        Y = (Box.minY + Box.maxY) / 2;
    }
    TMapBox GetBoundingBox() override { return Box; }
    void ReleaseMapObject() override { ++Released; }
    void SetViewState(int Scale, double, double) override { SavedScale = Scale; }

    QString Name;
    TMapBox Box;
    ComPtr<IMapConfig> Config;
    ComPtr<IMapObject> Map;
    int Released = 0, SavedScale = 0;
};

