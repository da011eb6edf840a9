// Draw frames and drawing a map into a frame: which tiles go where, and the area and scales
// with which the presentation and backup modules place their overlays on the drawn map.

#include "kartiva/map/tests/ConverterTestSupport.h"
#include "kartiva/map/tests/GpsLibraryRegistry.h"

#include "common/graphics/KorGraphics.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

constexpr int32_t RasterFeatures = 0x50;

// 10 x 10 tiles of 100 x 100 pixels in WGS84 itself, 0.001 degrees per pixel from
// longitude 11, latitude 49 at the top-left corner.
ComPtr<IXMLKartivaMap> Grid(double Step = 0.001)
{
    return RasterGrid(0, 10, 10, 100, 100, 11, 49, Step);
}

class MapFramesTest : public ::testing::Test {
protected:
    TGpsLibraryRegistry Registry{KARTIVAGPS_PATH};
    ComPtr<TMapConverter> Conv{new TMapConverter()};
    ComPtr<IXMLKartivaMap> Root = Grid();
    ComPtr<TTestMap> Map{new TTestMap(Root.Get(), RasterFeatures)};

    void SetUp() override
    {
        Conv->Set_FirstMap(Map.Get());
        Conv->Set_map(Map.Get());
    }
    // The row of TileIndex in a frame, none when the tile is not listed.
    static std::optional<TFrameRow> Row(const std::vector<TFrameRow>& Rows, int32_t TileIndex)
    {
        for (const TFrameRow& r : Rows)
            if (r.TileIndex == TileIndex)
                return r;
        return std::nullopt;
    }
    static int32_t Tile(int Column, int RowIndex) { return RowIndex * 10 + Column; }
};

struct TDrawn {
    bool Result = false;
    TMapBox Area;
    double PosX = -1, PosY = -1, ScaleX = -1, ScaleY = -1;
};

TDrawn Draw(IMapConverter* Conv, IMapObject* Map, TMapBox Area, double W, double H, double OffsetMeter = 0,
            double OffsetPixel = 0, bool InverseFit = false)
{
    TDrawn D;
    D.Result = Conv->DrawMapPerFrame(Area, Map, 4711, W, H, OffsetMeter, OffsetPixel, InverseFit, D.PosX, D.PosY,
                                     D.ScaleX, D.ScaleY);
    D.Area = Area;
    return D;
}

TMapBox Box(double minX, double minY, double maxX, double maxY)
{
    return {minX, minY, maxX, maxY};
}

} // namespace

TEST_F(MapFramesTest, FramePerMiddleListsTheTilesAroundThePoint)
{
    // Margins 0 count as 50 destination pixels: at scale 2 a box of 400..600 on both axes.
    const auto Rows = FrameRows(Conv->FramePerMiddle(PointRows({{500, 500}}), 2, 2, 100, 100, 0, 0, 0, 0));
    const auto Inside = Row(Rows, Tile(4, 4));
    ASSERT_TRUE(Inside);
    EXPECT_EQ(Inside->X, 0);
    EXPECT_EQ(Inside->Y, 0);
    EXPECT_EQ(Inside->Width, 50);
    EXPECT_EQ(Inside->Height, 50);
    EXPECT_EQ(Inside->MapIndex, 0);
    const auto Other = Row(Rows, Tile(5, 5));
    ASSERT_TRUE(Other);
    EXPECT_EQ(Other->X, 50);
    EXPECT_EQ(Other->Y, 50);
    // Touching the box along an edge (column 6 starts at 600) does not overlap it; tiles
    // within one frame width are listed with zero geometry, farther ones not at all.
    for (int32_t Near : {Tile(6, 4), Tile(3, 4), Tile(2, 2), Tile(7, 7)}) {
        const auto R = Row(Rows, Near);
        ASSERT_TRUE(R) << Near;
        EXPECT_EQ(R->X, 0);
        EXPECT_EQ(R->Width, 0);
        EXPECT_EQ(R->Height, 0);
    }
    EXPECT_FALSE(Row(Rows, Tile(1, 4)));
    EXPECT_FALSE(Row(Rows, Tile(8, 4)));
    EXPECT_EQ(Rows.size(), 36u); // columns and rows 2 .. 7
    // Rows come in tile order.
    for (size_t i = 1; i < Rows.size(); ++i)
        EXPECT_LT(Rows[i - 1].TileIndex, Rows[i].TileIndex);
}

TEST_F(MapFramesTest, FramePerPointsAndPerFrameSpanTheirInput)
{
    // Points 150..250 plus an offset of 10 destination pixels at scale 1.
    auto Rows = FrameRows(Conv->FramePerPoints(PointRows({{250, 150}, {150, 250}, {200, 200}}), 1, 1, 120, 120, 10));
    auto R = Row(Rows, Tile(1, 1));
    ASSERT_TRUE(R);
    EXPECT_DOUBLE_EQ(R->X, (100 - 140) / 1.0);
    EXPECT_DOUBLE_EQ(R->Width, 100);
    Rows = FrameRows(Conv->FramePerFrame(PointRows({{250, 260, 150, 140}}), 1, 1, 50, 60));
    R = Row(Rows, Tile(2, 2));
    ASSERT_TRUE(R);
    EXPECT_DOUBLE_EQ(R->X, (200 - 150) / 2.0);
    EXPECT_DOUBLE_EQ(R->Y, (200 - 140) / 2.0);
    EXPECT_DOUBLE_EQ(R->Width, 50);
    // A box without extent gives no frame.
    EXPECT_TRUE(Conv->FramePerPoints(PointRows({{250, 150}}), 1, 1, 120, 120, 0).IsEmpty());
    EXPECT_TRUE(Conv->FramePerFrame(PointRows({{250, 150, 250, 300}}), 1, 1, 120, 120).IsEmpty());
    EXPECT_TRUE(Conv->FramePerPoints(PointRows({{0, 0}, {10, 10}}), 1, 1, 0, 120, 0).IsEmpty());
}

TEST_F(MapFramesTest, AnotherMapIsProjectedIntoTheFirstMapsPixels)
{
    // The same area at half the resolution: its tiles cover twice as many first-map pixels.
    const ComPtr<IXMLKartivaMap> Coarse = Grid(0.002);
    const ComPtr<TTestMap> Second(new TTestMap(Coarse.Get(), RasterFeatures));
    Conv->Set_map(Second.Get());
    const auto Rows = FrameRows(Conv->FramePerFrame(PointRows({{0, 0, 400, 400}}), 2, 2, 200, 200));
    const auto R = Row(Rows, Tile(1, 1));
    ASSERT_TRUE(R);
    EXPECT_NEAR(R->X, 100, 1e-6);
    EXPECT_NEAR(R->Y, 100, 1e-6);
    EXPECT_NEAR(R->Width, 99, 1e-6); // its corner pixels 100 and 199 lie 198 first-map pixels apart
    EXPECT_EQ(Conv->Get_map().Get(), Second.Get());
}

TEST_F(MapFramesTest, ALayeredMapIsOneRowWithTileZero)
{
    const ComPtr<TTestMap> Layered(new TTestMap(Root.Get(), 0x43));
    Layered->SetLayers({{1000, 1100, 2000, 2100}});
    Layered->mapIndex = 0;
    Conv->Set_FirstMap(Layered.Get());
    Conv->Set_map(Layered.Get());
    // Far outside the frame and still listed.
    const auto Rows = FrameRows(Conv->FramePerFrame(PointRows({{0, 0, 100, 50}}), 1, -1, 100, 50));
    ASSERT_EQ(Rows.size(), 1u);
    EXPECT_EQ(Rows[0].TileIndex, 0);
    EXPECT_DOUBLE_EQ(Rows[0].X, 1000);
    EXPECT_DOUBLE_EQ(Rows[0].Y, -(2000 - 50)); // a negative scale turns the axis and the box
    EXPECT_DOUBLE_EQ(Rows[0].Width, 100);
}

TEST_F(MapFramesTest, DrawMapPerFrameFitsTheAreaAndReturnsWhereItIs)
{
    // 0.2 degrees wide, 0.1 high into a square: the whole area is shown, the latitude
    // range widened to the scale.
    const TMapBox Area = Box(11.3, 48.6, 11.5, 48.7);
    const TDrawn Fit = Draw(Conv.Get(), Map.Get(), Area, 100, 100);
    ASSERT_TRUE(Fit.Result);
    EXPECT_NEAR(Fit.ScaleX, 2, 1e-9);
    EXPECT_NEAR(Fit.ScaleY, 2, 1e-9);
    EXPECT_NEAR(Fit.Area.minX, 11.3, 1e-9);
    EXPECT_NEAR(Fit.Area.maxX, 11.5, 1e-9);
    EXPECT_NEAR(Fit.Area.minY, 48.55, 1e-9);
    EXPECT_NEAR(Fit.Area.maxY, 48.75, 1e-9);
    // Filling the destination crops the longitude range instead.
    const TDrawn Fill = Draw(Conv.Get(), Map.Get(), Area, 100, 100, 0, 0, true);
    ASSERT_TRUE(Fill.Result);
    EXPECT_NEAR(Fill.ScaleX, 1, 1e-9);
    EXPECT_NEAR(Fill.Area.minX, 11.35, 1e-9);
    EXPECT_NEAR(Fill.Area.maxX, 11.45, 1e-9);
    EXPECT_NEAR(Fill.Area.minY, 48.6, 1e-9);
    EXPECT_NEAR(Fill.Area.maxY, 48.7, 1e-9);

    // The contract with the modules' overlays: a position's map pixel becomes the
    // destination pixel ((px - PosX) / ScaleX, (py - PosY) / ScaleY), and the returned
    // area's corners are the destination's corners.
    for (const TDrawn& D : {Fit, Fill}) {
        auto Destination = [&](double lat, double lon) {
            double px = 0, py = 0;
            Conv->ConvertWGS84ToPoint(lat, lon, px, py, true);
            return std::pair{(px - D.PosX) / D.ScaleX, (py - D.PosY) / D.ScaleY};
        };
        const auto [cx, cy] = Destination(48.65, 11.4);
        EXPECT_NEAR(cx, 50, 1e-6);
        EXPECT_NEAR(cy, 50, 1e-6);
        const auto [lx, ty] = Destination(D.Area.maxY, D.Area.minX);
        EXPECT_NEAR(lx, 0, 1e-6);
        EXPECT_NEAR(ty, 0, 1e-6);
        const auto [rx, by] = Destination(D.Area.minY, D.Area.maxX);
        EXPECT_NEAR(rx, 100, 1e-6);
        EXPECT_NEAR(by, 100, 1e-6);
    }
    // A pixel margin keeps the area inside the destination less that margin.
    const TDrawn Margin = Draw(Conv.Get(), Map.Get(), Area, 120, 120, 0, 10);
    ASSERT_TRUE(Margin.Result);
    EXPECT_NEAR(Margin.ScaleX, 2, 1e-9);
    EXPECT_NEAR(Margin.Area.minX, 11.3 - 0.02, 1e-9);
}

TEST_F(MapFramesTest, TheMapDrawsTheRowsOfTheShownArea)
{
    const TDrawn D = Draw(Conv.Get(), Map.Get(), Box(11.3, 48.6, 11.5, 48.7), 100.4, 99.6);
    ASSERT_TRUE(D.Result);
    ASSERT_EQ(Map->draws.size(), 1u);
    const TDrawCall& Call = Map->draws[0];
    EXPECT_EQ(Call.Graphics, 4711);
    EXPECT_EQ(Call.Width, 100);
    EXPECT_EQ(Call.Height, 100);
    EXPECT_EQ(Call.Quality, 1);
    EXPECT_EQ(Call.Opacity, 255);
    EXPECT_FALSE(Call.Symbolic);
    EXPECT_FALSE(Call.Callback);
    // The rows are the frame of the shown pixel box.
    const double W = 100.4 * D.ScaleX, H = 99.6 * D.ScaleY;
    const Variant Expected =
        Conv->FramePerFrame(PointRows({{D.PosX, D.PosY, D.PosX + W, D.PosY + H}}), D.ScaleX, D.ScaleY, 100.4, 99.6);
    const auto Rows = FrameRows(Call.Rects), ExpectedRows = FrameRows(Expected);
    ASSERT_EQ(Rows.size(), ExpectedRows.size());
    for (size_t i = 0; i < Rows.size(); ++i) {
        EXPECT_EQ(Rows[i].TileIndex, ExpectedRows[i].TileIndex);
        EXPECT_NEAR(Rows[i].X, ExpectedRows[i].X, 1e-6);
        EXPECT_NEAR(Rows[i].Width, ExpectedRows[i].Width, 1e-6);
    }
    // The shown pixel box spans the columns 300..500 and about the rows 250..450: the tile
    // of its top-left corner (column 3, row 2) starts at its left edge, above the
    // destination, where the returned position and scale put it.
    EXPECT_NEAR(D.PosX, 300, 1e-9);
    const auto R = Row(Rows, Tile(3, 2));
    ASSERT_TRUE(R);
    EXPECT_NEAR(R->X, 0, 1e-9);
    EXPECT_LT(R->Y, 0);
    EXPECT_NEAR(R->Y, (200 - D.PosY) / D.ScaleY, 1e-9);
    // The map stays the converter's first and current map.
    EXPECT_EQ(Conv->Get_map().Get(), Map.Get());
    EXPECT_EQ(Conv->Get_FirstMap().Get(), Map.Get());
}

TEST_F(MapFramesTest, AMarginForASinglePositionFromTheMapsScale)
{
    struct TCase {
        int64_t Scale, DefaultScale;
        double Metres;
    };
    for (const TCase c : {TCase{25000, 0, 2500}, TCase{1, 80000, 8000}, TCase{0, 1, 50}}) {
        Root->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions()->Set_Scale(c.Scale);
        Root->Get_Options()->Set_opt_defaultscale(c.DefaultScale);
        const TDrawn D = Draw(Conv.Get(), Map.Get(), Box(11.4, 48.6, 11.4, 48.6), 100, 100);
        ASSERT_TRUE(D.Result) << c.Scale;
        EXPECT_NEAR(D.Area.maxX - D.Area.minX, 2 * c.Metres / 111132.87421189765, 1e-9) << c.Scale;
        EXPECT_NEAR(D.Area.maxY - D.Area.minY, 2 * c.Metres / 111132.87421189765, 1e-9) << c.Scale;
    }
}

TEST_F(MapFramesTest, ZoomBoundsLimitTheScale)
{
    // Features flag 32 with a scale of 1:3780 at 1 m per pixel: 96 dpi gives g = 1.0001
    // map pixels per screen pixel; InZoom 2 and OutZoom 4 keep L within g / 2 .. 4 g.
    const ComPtr<TTestMap> Bounded(new TTestMap(Root.Get(), RasterFeatures | 32));
    const ComPtr<IXMLScale> Scale = Root->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions();
    Scale->Set_Scale(3780);
    Scale->Get_zoom_unit()->Set_MeterPerPixel(1);
    Scale->Get_zoom_boundary()->Set_InZoom(2);
    Scale->Get_zoom_boundary()->Set_OutZoom(4);
    const double g = 3780 * 0.0254 / 96;
    struct TCase {
        TMapBox Area;
        double L;
    };
    for (const TCase c : {TCase{Box(11.4, 48.6, 11.41, 48.61), g / 2}, TCase{Box(11.0, 48.0, 11.9, 48.9), 4 * g},
                          TCase{Box(11.3, 48.6, 11.5, 48.7), 2}}) {
        const TDrawn D = Draw(Conv.Get(), Bounded.Get(), c.Area, 100, 100);
        ASSERT_TRUE(D.Result);
        EXPECT_NEAR(D.ScaleX, c.L, 1e-9);
        EXPECT_NEAR(D.ScaleY, c.L, 1e-9);
    }
}

TEST_F(MapFramesTest, NothingIsDrawnWithoutAScale)
{
    // A pixel margin of half the destination, an area the conversions give no extent
    // (tiles without georeference), no map, no size.
    TDrawn D = Draw(Conv.Get(), Map.Get(), Box(11.3, 48.6, 11.5, 48.7), 100, 80, 0, 40);
    EXPECT_FALSE(D.Result);
    EXPECT_EQ(D.ScaleX, -1);
    const ComPtr<IXMLKartivaMap> Plain = Grid();
    for (int t = 0; t < 100; ++t)
        Plain->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(t)->Get_Georeference()->Set_Typ(0);
    const ComPtr<TTestMap> Unreferenced(new TTestMap(Plain.Get(), RasterFeatures));
    D = Draw(Conv.Get(), Unreferenced.Get(), Box(11.3, 48.6, 11.5, 48.7), 100, 100);
    EXPECT_FALSE(D.Result);
    EXPECT_TRUE(Unreferenced->draws.empty());
    D = Draw(Conv.Get(), nullptr, Box(11.3, 48.6, 11.5, 48.7), 100, 100);
    EXPECT_FALSE(D.Result);
    EXPECT_EQ(D.Area.minX, 11.3);
    EXPECT_FALSE(Draw(Conv.Get(), Map.Get(), Box(11.3, 48.6, 11.5, 48.7), 0, 100).Result);
    EXPECT_TRUE(Map->draws.empty());

    // A system the coordinate converter cannot take fails with the converter's message.
    const ComPtr<IXMLKartivaMap> Unknown = RasterGrid(999999, 1, 1, 100, 100, 0, 0, 1);
    const ComPtr<TTestMap> U(new TTestMap(Unknown.Get(), RasterFeatures));
    try {
        Draw(Conv.Get(), U.Get(), Box(11.3, 48.6, 11.5, 48.7), 100, 100);
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "Cannot initialise converter.");
        EXPECT_EQ(e.Source(), "Map-Converter (DrawMapPerFrame)");
    }
}

TEST_F(MapFramesTest, DrawMapPerFrame2DrawsThroughABitmapIntoThePainter)
{
    QImage Target(60, 40, QImage::Format_RGB32);
    Target.fill(Qt::white);
    TMapBox Area = Box(11.3, 48.6, 11.5, 48.7);
    double PosX = 0, PosY = 0, ScaleX = 0, ScaleY = 0;
    bool Result = false;
    {
        QPainter Painter(&Target);
        Result = Conv->DrawMapPerFrame2(Area, Map.Get(), intptr_t(&Painter), 60, 40, 0, 0, false, PosX, PosY, ScaleX,
                                        ScaleY);
    }
    EXPECT_TRUE(Result);
    ASSERT_EQ(Map->draws.size(), 1u);
    EXPECT_NE(Map->draws[0].Graphics, 0);
    EXPECT_EQ(Map->draws[0].Width, 60);
    EXPECT_NEAR(ScaleX, 200.0 / 60, 1e-9);
    // The fake map paints nothing: the bitmap's black replaces the white.
    EXPECT_EQ(Target.pixel(30, 20), qRgb(0, 0, 0));
}
