#pragma once
// The raster map module: configurations of raster descriptions and of single raster
// files, and their map objects, which draw through the loader the map library hands in.

#include "kartiva/mapmodules/raster/KartivaMapRaster_TLB.h"

class TMapModuleRaster : public TAutoObject<IMapModuleRaster> {
public:
    int32_t GetModuleVersion() override { return 2; }
    ComPtr<IMapConfig> OpenMapConfig(const QString& configFile, const QString& configString,
                                     const QString& baseDirectory, const QString& mapFile) override;
    ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) override;
    void SetLoader(IObjectLoader* loader) override { loader_ = loader; }

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapModuleRasterProgID); }

private:
    ComPtr<IObjectLoader> loader_;
};
