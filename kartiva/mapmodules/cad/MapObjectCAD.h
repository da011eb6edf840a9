#pragma once
// The CAD module's map object: the drawing of one map and tile stays loaded in its reader
// until another is drawn; each row draws its extents into the row's rectangle.

#include "kartiva/mapmodules/cad/KartivaMapCAD_TLB.h"

#include "common/maps/reader/KartivaMapReader.h"

class TMapObjectCAD : public TAutoObject<IMapObjectCAD> {
public:
    explicit TMapObjectCAD(IMapConfig* Config);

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

    // How many drawings were loaded from their files.
    int LoadCount() const { return loads_; }

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SMapObjectCADProgID); }

private:
    void Load(int32_t Map, int32_t Tile);
    void RenderRow(intptr_t Target, const QRectF& Rect, int32_t dWidth, int32_t dHeight, int32_t Opacity,
                   IDrawCallback* Callback);

    ComPtr<IMapConfig> mapConfig_;
    ComPtr<IXMLKartivaMap> description_;
    ComPtr<IXMLMap> currentMap_;
    int32_t mapIndex_ = 0;
    ComPtr<ICADReader> reader_;
    QString readerExtension_;
    platform::cad::Drawing* image_ = nullptr;
    int32_t loadedMap_ = -1;
    int32_t loadedTile_ = -1;
    int loads_ = 0;
};
