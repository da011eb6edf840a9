#pragma once
// The vector module's map object: every vector tile of the loaded map is a layer, a
// vector list that reads its file and draws itself with the description's style. Each
// drawn row reads its map again; nothing else is cached.

#include "kartiva/mapmodules/vector/KartivaMapVector_TLB.h"
#include "kartiva/vectorintf/Strovia_TLB.h"

extern const char* const SNotAllowed; // "Not allowed."

// A new style object set from a description style; the first integer that does not
// convert ends the setting, the rest keep their defaults.
ComPtr<IVectorObjectStyle> BuildVectorStyle(IXMLDrawingStyle* Style);

// The box transformed by the first tile section of the map's first vector tile that has one.
// The first tile section of a tile; none when it has none.
ComPtr<IXMLGeo_area> FirstTileSection(IXMLVectorTile* Tile);
void TransformMapBox(IXMLMap* Map, double& Left, double& Top, double& Right, double& Bottom);

class TMapObjectVector : public TAutoObject<IMapObjectVector> {
public:
    explicit TMapObjectVector(IMapConfig* Config);

    void Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight, int32_t quality,
              int32_t opacity, bool useSymbolic, IDrawCallback* callback) override;
    void ReleaseBuffers() override;
    void OptimalBitmapParams(int32_t& bitsPerPixel, int32_t& palette) override;
    ComPtr<IMapConfig> Get_mapConfig() override { return mapConfig_; }
    void Encrypt(int32_t, const QString&) override {}
    void InitDecryption(const QString& key) override;
    int32_t MultiLayerCount() override;
    void MultiLayerSelect(int32_t index, bool select) override;
    bool MultiLayerConfig(Variant& config) override;
    int32_t Get_MapIndex() override { return mapIndex_; }
    void Set_MapIndex(int32_t Value) override;
    ComPtr<ICoordConv> Get_CoordConv() override;
    bool BoundingBox(int32_t idx, bool locale, TMapBox& BoundingBox) override;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapObjectVectorProgID); }

private:
    void LoadLayers();
    bool HaveLayers() const { return layers_ && layers_->Get_Count() > 0; }

    ComPtr<IMapConfig> mapConfig_;
    ComPtr<IXMLKartivaMap> description_;
    ComPtr<IXMLMap> currentMap_;
    int32_t mapIndex_ = 0;
    ComPtr<IVectorList> layers_;
    ComPtr<IUnknown> operations_;
};
