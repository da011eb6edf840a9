#pragma once
// Maps for the converter's tests: descriptions made here, wrapped in a map object that
// answers the converter's few questions and records what it is asked to draw.

#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/map/MapConverter.h"
#include "kartiva/map/TileGeoreference.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"

#include <QStringList>

#include <vector>

class TTestMapConfig : public TStubMapConfig {
public:
    TTestMapConfig(IXMLKartivaMap* Schema, int32_t Features) : schema(Schema), features(Features) {}
    ComPtr<IXMLKartivaMap> Get_MapSchema() override { return schema; }
    int32_t Get_Features() override { return features; }
    QString Get_Module() override { return schema->Get_GUID(); }

    ComPtr<IXMLKartivaMap> schema;
    int32_t features;
};

// What one Draw received.
struct TDrawCall {
    intptr_t Graphics = 0;
    Variant Rects;
    int32_t Width = 0, Height = 0, Quality = 0, Opacity = 0;
    bool Symbolic = true;
    bool Callback = true;
};

class TTestMap : public TStubMapObject {
public:
    TTestMap(IXMLKartivaMap* Schema, int32_t Features) : config(new TTestMapConfig(Schema, Features)) {}

    ComPtr<IMapConfig> Get_mapConfig() override { return config; }
    int32_t Get_MapIndex() override { return mapIndex; }
    void Set_MapIndex(int32_t Value) override { mapIndex = Value; }
    ComPtr<ICoordConv> Get_CoordConv() override { return nullptr; }
    bool MultiLayerConfig(Variant& Config) override
    {
        Config = layers;
        return layered;
    }
    void Draw(intptr_t pGraphics, const Variant& drawRect, int32_t dWidth, int32_t dHeight, int32_t quality,
              int32_t opacity, bool useSymbolic, IDrawCallback* callback) override
    {
        draws.push_back({pGraphics, drawRect, dWidth, dHeight, quality, opacity, useSymbolic, callback != nullptr});
    }

    // Layer rows (c2, c3, c4, c5) of a layered map.
    void SetLayers(const std::vector<std::array<double, 4>>& Rows)
    {
        layered = true;
        if (Rows.empty()) {
            layers = Variant();
            return;
        }
        SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rows.size()) - 1, 0, 5);
        for (int32_t r = 0; r < int32_t(Rows.size()); ++r) {
            A.Put({r, 0}, Variant(QStringLiteral("layer")));
            A.Put({r, 1}, Variant(true));
            for (int32_t k = 0; k < 4; ++k)
                A.Put({r, k + 2}, Variant(Rows[size_t(r)][size_t(k)]));
        }
        layers = Variant(std::move(A));
    }

    ComPtr<TTestMapConfig> config;
    int32_t mapIndex = 0;
    bool layered = false;
    Variant layers;
    std::vector<TDrawCall> draws;
};

// A raster description in EPSG Epsg: Columns x Rows tiles of W x H pixels, each with a
// corner georeference (top-left and bottom-right) of a plain grid: map X = X0 + px * Step,
// map Y = Y0 - py * Step over the whole map.
inline ComPtr<IXMLKartivaMap> RasterGrid(int64_t Epsg, int Columns, int Rows, int W, int H, double X0, double Y0,
                                         double Step)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    Root->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(Epsg);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    Map->Set_MapPartWidth(W);
    Map->Set_MapPartHeight(H);
    Map->Set_MapWidth(Columns * W);
    Map->Set_MapHeight(Rows * H);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Add();
            Tile->Set_GlobalXMin(c * W);
            Tile->Set_GlobalXMax(c * W + W - 1);
            Tile->Set_GlobalYMin(r * H);
            Tile->Set_GlobalYMax(r * H + H - 1);
            const ComPtr<IXMLGeoReference> Georef = Tile->Get_Georeference();
            Georef->Set_Typ(4);
            for (const auto& [Kind, px, py] : {std::tuple{2, 0, 0}, std::tuple{5, W - 1, H - 1}}) {
                const ComPtr<IXMLGeo_point> P = Georef->Get_geo_point()->Add();
                P->Set_Typ(Kind);
                P->Set_PixelX(px);
                P->Set_PixelY(py);
                P->Set_X(X0 + (c * W + px) * Step);
                P->Set_Y(Y0 - (r * H + py) * Step);
            }
        }
    return Root;
}

// A two-dimensional array of rows of doubles, as the frame members take them.
inline Variant PointRows(const std::vector<std::vector<double>>& Rows)
{
    const int32_t Columns = Rows.empty() ? 0 : int32_t(Rows[0].size());
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rows.size()) - 1, 0, Columns - 1);
    for (int32_t r = 0; r < int32_t(Rows.size()); ++r)
        for (int32_t k = 0; k < Columns; ++k)
            A.Put({r, k}, Variant(Rows[size_t(r)][size_t(k)]));
    return Variant(std::move(A));
}

// The rows of a frame result: dstTopX, dstTopY, dstWidth, dstHeight, MapIndex, TileIndex.
struct TFrameRow {
    double X, Y, Width, Height;
    int32_t MapIndex, TileIndex;
};
inline std::vector<TFrameRow> FrameRows(const Variant& Frame)
{
    std::vector<TFrameRow> Rows;
    if (Frame.IsEmpty())
        return Rows;
    const SafeArray& A = Frame.Array();
    for (int32_t r = A.LowBound(1); r <= A.HighBound(1); ++r)
        Rows.push_back({A.Get({r, 0}).AsDouble(), A.Get({r, 1}).AsDouble(), A.Get({r, 2}).AsDouble(),
                        A.Get({r, 3}).AsDouble(), A.Get({r, 4}).AsInteger(), A.Get({r, 5}).AsInteger()});
    return Rows;
}
