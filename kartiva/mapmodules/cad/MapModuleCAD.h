#pragma once
// The CAD map module: configurations of CAD descriptions and of single drawings (DXF,
// SVG, SVGZ, CGM, HPGL; DWG is refused), and their map objects.

#include "kartiva/mapmodules/cad/KartivaMapCAD_TLB.h"

class TMapModuleCAD : public TAutoObject<IMapModuleCAD> {
public:
    TMapModuleCAD();
    int32_t GetModuleVersion() override { return 2; }
    ComPtr<IMapConfig> OpenMapConfig(const QString& configFile, const QString& configString,
                                     const QString& baseDirectory, const QString& mapFile) override;
    ComPtr<IMapObject> OpenMap(IMapConfig* mapConfig) override;
    // Kept, and not used: drawings are not cached in the picture cache.
    void SetLoader(IObjectLoader* loader) override { loader_ = loader; }

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapModuleCADProgID); }

private:
    ComPtr<IObjectLoader> loader_;
};

// Installs the drawing kinds that are read here (DXF over the vector library's parser).
void InstallCADDrawingKinds();
