#pragma once
// The vector map module: configurations of vector descriptions and of single shapefiles
// and DXF files, and their map objects. It keeps no picture cache.

#include "kartiva/mapmodules/vector/KartivaMapVector_TLB.h"

class TMapModuleVector : public TAutoObject<IMapModuleVector> {
public:
    int32_t GetModuleVersion() override { return 2; }
    ComPtr<IMapConfig> OpenMapConfig(const QString& configFile, const QString& configString,
                                     const QString& baseDirectory, const QString& mapFile) override;
    ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) override;
    void SetLoader(IObjectLoader*) override {}

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapModuleVectorProgID); }
};

// Gives the map readers the extent of vector files, read through the vector library.
void InstallVectorBoundsReader();
