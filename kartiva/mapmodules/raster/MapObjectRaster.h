#pragma once
// The raster module's map object: one off-screen buffer of the drawing surface's size,
// filled with the visible tiles and composited onto the target with the map's opacity.
// Tiles are decoded by the map readers and kept in the shared object loader, which the
// object asks for the tiles of the view and, at a lower priority, for those near it.

#include "kartiva/mapmodules/raster/KartivaMapRaster_TLB.h"

#include "common/base/XClasses.h"
#include "common/graphics/KorGraphics.h"

#include <memory>

// "Unknown algorithm": a tile key that the cipher does not take.
extern const char* const SUnknownAlgorithm;

class TRasterTileSource;

class TMapObjectRaster : public TAutoObject<IMapObjectRaster> {
public:
    // Raises when there is no loader or the configuration's description has no sub-map.
    TMapObjectRaster(IMapConfig* Config, IObjectLoader* Loader);
    ~TMapObjectRaster() override;

    void Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight, int32_t quality,
              int32_t opacity, bool useSymbolic, IDrawCallback* callback) override;
    void ReleaseBuffers() override;
    void OptimalBitmapParams(int32_t& bitsPerPixel, int32_t& palette) override;
    ComPtr<IMapConfig> Get_mapConfig() override { return mapConfig_; }
    void Encrypt(int32_t, const QString&) override {}
    void InitDecryption(const QString& key) override;
    int32_t MultiLayerCount() override { return 0; }
    void MultiLayerSelect(int32_t, bool) override {}
    bool MultiLayerConfig(Variant& config) override;
    int32_t Get_MapIndex() override { return mapIndex_; }
    void Set_MapIndex(int32_t Value) override;
    ComPtr<ICoordConv> Get_CoordConv() override;
    bool BoundingBox(int32_t idx, bool locale, TMapBox& BoundingBox) override;

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapObjectRasterProgID); }

private:
    void Composite(intptr_t Target, int32_t Opacity, IDrawCallback* Callback);

    ComPtr<IMapConfig> mapConfig_;
    ComPtr<IXMLKartivaMap> description_;
    ComPtr<IXMLMap> currentMap_;
    int32_t mapIndex_ = 0;
    ComPtr<IObjectLoader> loader_;
    uint16_t loaderClass_ = 0;
    // What the loader's callbacks work on; shared with them, so that a load the loader
    // still runs after this object has gone finds its reader and description.
    std::shared_ptr<TRasterTileSource> source_;
    std::unique_ptr<TKorGraphic> buffer_;
    double keyX_ = 1.7e308, keyY_ = 1.7e308, keyWidth_ = 1.7e308, keyHeight_ = 1.7e308;
    int32_t keyMap_ = 0, keyTile_ = 0;
    int32_t keyQuality_ = -1;
    TIntegerList visibleKeys_;
    TIntegerList requestedKeys_;
};
