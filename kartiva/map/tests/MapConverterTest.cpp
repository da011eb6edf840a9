// The map converter on descriptions made here, with the GPS library's coordinate converter
// created through the registry; PROJ's cs2cs judges the projected positions.

#include "kartiva/map/CoordList.h"
#include "kartiva/map/tests/ConverterTestSupport.h"
#include "kartiva/map/tests/GpsLibraryRegistry.h"
#include "kartiva/map/tests/MapTestSupport.h"
#include "platform/coordconv/tests/Cs2cs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The first value goes with maps located by their tiles, the second with maps whose pixels are map
// coordinates or which consist of layers.
constexpr int32_t RasterFeatures = 0x50;
constexpr int32_t VectorFeatures = 0x43;

// Members are built in declaration order and destroyed in reverse, so the registry stands before
// the converter is created and outlasts it. Keep Registry first. GoogleTest builds a new fixture
// for each test, so a map set in one test does not reach the next.
class MapConverterTest : public ::testing::Test {
protected:
    TGpsLibraryRegistry Registry{KARTIVAGPS_PATH};
    ComPtr<TMapConverter> Conv{new TMapConverter()};

    // Wraps a description in a fake map. The map works on the same description object, so a test
    // can go on editing Schema and the converter sees the change.
    ComPtr<TTestMap> Map(IXMLKartivaMap* Schema, int32_t Features = RasterFeatures)
    {
        return ComPtr<TTestMap>(new TTestMap(Schema, Features));
    }
    // A pixel to WGS84 and back.
    std::pair<double, double> ToWGS84(double x, double y, bool First = false)
    {
        // Starting from zero separates two outcomes: 0, 0 means the converter left the outputs
        // alone, NaN means it wrote "no position".
        double lat = 0, lon = 0;
        Conv->ConvertPointToWGS84(x, y, lat, lon, First);
        return {lat, lon};
    }
    // Mind the order: latitude goes in first although it belongs to y, while the result is x, then
    // y.
    std::pair<double, double> ToPixel(double lat, double lon, bool First = false)
    {
        double x = 0, y = 0;
        Conv->ConvertWGS84ToPoint(lat, lon, x, y, First);
        return {x, y};
    }
};

// Tiles are numbered row by row: in a grid of 2 x 2, tile 1 is top right and tile 2 bottom left.
ComPtr<IXMLGeoReference> TileGeoref(IXMLKartivaMap* Root, int Tile)
{
    return Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(Tile)->Get_Georeference();
}

} // namespace

TEST_F(MapConverterTest, VectorMapPixelsAreMapCoordinates)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    // The single tile covers 100 x 100 units at the origin, far from the position tested, so a
    // right answer shows that the tile plays no part.
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(32632, 1, 1, 100, 100, 0, 0, 1);
    Root->Set_GUID(QString::fromLatin1(SVectorMapModuleId));
    const ComPtr<TTestMap> M = Map(Root.Get(), VectorFeatures);
    Conv->Set_map(M.Get());
    ASSERT_TRUE(Conv->ConverterReady());
    // cs2cs returns EPSG:4326 rows with latitude first, hence Back[0][0] is compared with lat
    // below.
    const cs2cs::TRows Back = cs2cs::Run("EPSG:32632", "EPSG:4326", {{512345.5, 5401234.25, 0}});
    ASSERT_EQ(Back.size(), 1u);
    const auto [lat, lon] = ToWGS84(512345.5, 5401234.25);
    double plat = 0, plon = 0;
    Conv->ConvertPosToWGS84(512345.5, 5401234.25, 0, plat, plon);
    // Compared exactly: for this map the pixel call must add nothing to the plain projection of
    // the position.
    EXPECT_EQ(lat, plat);
    EXPECT_EQ(lon, plon);
    EXPECT_NEAR(lat, Back[0][0], 1e-9);
    EXPECT_NEAR(lon, Back[0][1], 1e-9);
    const auto [x, y] = ToPixel(lat, lon);
    EXPECT_NEAR(x, 512345.5, 0.001);
    EXPECT_NEAR(y, 5401234.25, 0.001);
    double lx = 0, ly = 0;
    Conv->ConvertPointToLocalSys(7.5, 8.5, lx, ly, false);
    EXPECT_EQ(lx, 7.5);
    EXPECT_EQ(ly, 8.5);
}

TEST_F(MapConverterTest, ProjectedRasterPositionsAsCs2csGivesThem)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    // 4 x 3 tiles of 250 x 200 pixels, 2 m per pixel from (500000, 5300000).
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(32632, 4, 3, 250, 200, 500000, 5300000, 2);
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    // (Rows 399 and 400 belong to different tiles; a pixel between them is extrapolated.)
    const std::vector<std::pair<double, double>> Pixels{{10, 10}, {260.5, 398.25}, {999, 599}, {612, 77}};
    cs2cs::TRows Projected;
    // Rows grow downwards while northings shrink, hence the minus. Pixel (260.5, 398.25) becomes
    // 500521, 5299203.5.
    for (const auto& [x, y] : Pixels)
        Projected.push_back({500000 + 2 * x, 5300000 - 2 * y, 0});
    const cs2cs::TRows Geo = cs2cs::Run("EPSG:32632", "EPSG:4326", Projected);
    ASSERT_EQ(Geo.size(), Pixels.size());
    for (size_t i = 0; i < Pixels.size(); ++i) {
        const auto [lat, lon] = ToWGS84(Pixels[i].first, Pixels[i].second);
        EXPECT_NEAR(lat, Geo[i][0], 1e-9);
        EXPECT_NEAR(lon, Geo[i][1], 1e-9);
        // The way back starts from the position cs2cs gave, not from the converter's own, so equal
        // errors in both directions cannot cancel out.
        const auto [x, y] = ToPixel(Geo[i][0], Geo[i][1]);
        // One millimetre on the ground, expressed in pixels of 2 m.
        EXPECT_NEAR(x, Pixels[i].first, 0.001 / 2);
        EXPECT_NEAR(y, Pixels[i].second, 0.001 / 2);
    }
}

TEST_F(MapConverterTest, TilesAreSearchedInDocumentOrder)
{
    // Two tiles sharing the column 100; the second one's map is shifted by 1000.
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 2, 1, 101, 101, 10, 50, 0.01);
    const ComPtr<IXMLRasterTile> Second = Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(1);
    // The second tile would start at column 101. Moved one column left, it claims column 100 as
    // well, which the first tile ends with.
    Second->Set_GlobalXMin(100);
    Second->Set_GlobalXMax(200);
    for (int i = 0; i < 2; ++i) {
        const ComPtr<IXMLGeo_point> P = Second->Get_Georeference()->Get_geo_point()->Get_Item(i);
        // The tile's left edge was at 10 + 101 * 0.01 = 11.01; it becomes 1011.00 at column 100,
        // so column 101 reads 1011.01. An answer from the wrong tile is off by 1000 degrees. The
        // edit must come before Set_map, which derives further corners from these points.
        P->Set_X(P->Get_X() + 1000 - 0.01); // tile 1 starts its own map at column 100
    }
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    EXPECT_NEAR(ToWGS84(100, 20).second, 11.0, 1e-9); // by the first tile
    EXPECT_NEAR(ToWGS84(101, 20).second, 1011.0 + 0.01, 1e-9);
}

TEST_F(MapConverterTest, OutsideTheTilesCornersExtrapolateAndOthersGiveNoPosition)
{
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 2, 2, 100, 100, 10, 50, 0.01);
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    // Corners: extrapolated from the nearest tile.
    for (const auto& [x, y] : {std::pair{-50.0, 30.0}, {250.0, 250.0}, {150.0, -20.0}}) {
        // For example, (-50, 30) lies half a tile left of the map and gives longitude 9.5 and
        // latitude 49.7, as if the first tile went on.
        const auto [lat, lon] = ToWGS84(x, y);
        EXPECT_NEAR(lon, 10 + x * 0.01, 1e-9) << x << " " << y;
        EXPECT_NEAR(lat, 50 - y * 0.01, 1e-9) << x << " " << y;
    }
    // Scale and rotation terms cannot be extrapolated: no position rather than 0, 0.
    for (int t = 0; t < 4; ++t) {
        const ComPtr<IXMLGeoReference> G = TileGeoref(Root.Get(), t);
        G->Set_Typ(2);
        const ComPtr<IXMLGeo_area> S = G->Get_TileSection()->Add();
        S->Set_ScaleX(0.01);
        S->Set_ScaleY(-0.01);
        // The tile's origin in degrees: a tile is 100 pixels of 0.01, so one degree per column and
        // per row.
        S->Get_geo_point()->Set_X(10 + (t % 2) * 1.0);
        S->Get_geo_point()->Set_Y(50 - (t / 2) * 1.0);
    }
    const ComPtr<TTestMap> Sections = Map(Root.Get());
    Conv->Set_map(Sections.Get());
    // Pixel 150 is 50 pixels into the second column: 11 + 50 * 0.01 = 11.5. This shows that the
    // sections work inside the tiles before the outside is tested.
    EXPECT_NEAR(ToWGS84(150, 150).second, 11.5, 1e-9);
    // The same pixel that was extrapolated from corners above. The pair is not const because
    // std::tie assigns to it again below.
    auto [lat, lon] = ToWGS84(250, 250);
    EXPECT_TRUE(std::isnan(lat));
    EXPECT_TRUE(std::isnan(lon));

    // No georeference: no position from pixels, the first tile's origin from positions.
    for (int t = 0; t < 4; ++t)
        TileGeoref(Root.Get(), t)->Set_Typ(0);
    const ComPtr<TTestMap> None = Map(Root.Get());
    Conv->Set_map(None.Get());
    // This pixel is inside the first tile, so the NaN comes from the missing georeference and not
    // from being off the map.
    std::tie(lat, lon) = ToWGS84(50, 50);
    EXPECT_TRUE(std::isnan(lat) && std::isnan(lon));
    const auto [x, y] = ToPixel(47, 11);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(MapConverterTest, PositionsTheCoordinateConverterCannotTakeGiveNoPixel)
{
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(32632, 2, 2, 100, 100, 500000, 5300000, 1);
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    // Latitude 95 is beyond the pole, so the projection has no result; the failure has to show as
    // NaN and not as a plausible pixel.
    const auto [x, y] = ToPixel(95, 9);
    EXPECT_TRUE(std::isnan(x) && std::isnan(y));
    double px = 0, py = 0, pz = 0;
    Conv->ConvertWGS84ToPos(95, 9, px, py, pz);
    EXPECT_TRUE(std::isnan(px));
}

TEST_F(MapConverterTest, WithoutMapOrConverterTheOutputsStayZero)
{
    EXPECT_EQ(ToWGS84(5, 5), std::pair(0.0, 0.0));
    EXPECT_EQ(ToPixel(5, 5), std::pair(0.0, 0.0));
    // Starting at 1 proves that the centre is written: without a map it becomes NaN, unlike the
    // conversions above, which leave their outputs untouched.
    double x = 1, y = 1;
    Conv->GetMapCenter(x, y);
    EXPECT_TRUE(std::isnan(x) && std::isnan(y));
    Conv->GetMapScale(1000, 96, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(Conv->ScaleFactor(96), 1);
    // Code 0 stands for positions already in WGS84 and needs no coordinate converter, so it is
    // supported even without one; 4326 has to be asked of a converter and is refused.
    EXPECT_TRUE(Conv->CanSupportEpsg(0));
    EXPECT_FALSE(Conv->CanSupportEpsg(4326));
    EXPECT_EQ(Conv->IsPointOfMap(47, 11, x, y), -1);
    // A system the coordinate converter cannot take.
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(999999, 1, 1, 100, 100, 0, 0, 1);
    const ComPtr<TTestMap> M = Map(Root.Get());
    // An unknown system is reported by the return value here, and Set_map below accepts the map
    // without an error; its conversions then behave as if there were no map.
    EXPECT_FALSE(Conv->ConfigConverter(M.Get()));
    Conv->Set_map(M.Get());
    EXPECT_EQ(ToWGS84(5, 5), std::pair(0.0, 0.0));
    EXPECT_TRUE(Conv->CanSupportEpsg(0));
    Conv->ConvertPointToLocalSys(10, 10, x, y, false);
    EXPECT_NEAR(x, 10, 1e-9); // map coordinates need no converter
    // A ready converter answers for the codes it knows.
    const ComPtr<IXMLKartivaMap> Utm = RasterGrid(32632, 1, 1, 100, 100, 0, 0, 1);
    const ComPtr<TTestMap> U = Map(Utm.Get());
    Conv->Set_map(U.Get());
    // This is not the map's own system 32632: the question is which codes the library knows, not
    // which one the map uses.
    EXPECT_TRUE(Conv->CanSupportEpsg(31467));
    EXPECT_FALSE(Conv->CanSupportEpsg(999999));
}

TEST_F(MapConverterTest, ScaleFactorScaleAndCentre)
{
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 2, 2, 100, 80, 0, 0, 1);
    const ComPtr<IXMLScale> Scale = Root->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions();
    Scale->Get_zoom_unit()->Set_ScanResolution(300);
    Scale->Get_zoom_unit()->Set_MeterPerPixel(10);
    Scale->Set_Scale(50000);
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    // Screen resolution over scan resolution: 96 / 300 = 0.32.
    EXPECT_DOUBLE_EQ(Conv->ScaleFactor(96), 0.32);
    double sx = 0, sy = 0;
    Conv->GetMapScale(1000000, 96, sx, sy);
    // At 1:1000000 a screen pixel of 0.0254 / 96 m covers 264.58 m; at 10 m per map pixel that is
    // 26.458 map pixels.
    EXPECT_NEAR(sx, 26.458333333333333, 1e-12);
    EXPECT_EQ(sx, sy);
    // Without metres per pixel the ratio of the scales is used: 1000000 / 50000 = 20. The edit
    // works without another Set_map, as the description is read at the time of the call.
    Scale->Get_zoom_unit()->Set_MeterPerPixel(0);
    Conv->GetMapScale(1000000, 96, sx, sy);
    EXPECT_DOUBLE_EQ(sx, 20);
    Scale->Set_Scale(0);
    // With neither metres per pixel nor a scale there is nothing to divide by, and the call throws
    // instead of returning infinity.
    EXPECT_THROW(Conv->GetMapScale(1000000, 96, sx, sy), Exception);
    Scale->Get_zoom_unit()->Set_ScanResolution(0);
    EXPECT_EQ(Conv->ScaleFactor(96), 1);
    double cx = 0, cy = 0;
    Conv->GetMapCenter(cx, cy);
    // Half of 2 x 100 columns and 2 x 80 rows.
    EXPECT_EQ(cx, 100);
    EXPECT_EQ(cy, 80);

    // A layered map: the mean of the layer centres, and signs from the first layer.
    const ComPtr<TTestMap> Layered = Map(Root.Get(), VectorFeatures);
    // The layer centres are (50, 30) and (20, 10). The vertical bounds run downwards in the first
    // layer and upwards in the second, so a negative y scale below can come from the first alone.
    Layered->SetLayers({{0, 100, 50, 10}, {10, 30, 0, 20}});
    Conv->Set_map(Layered.Get());
    Conv->GetMapCenter(cx, cy);
    EXPECT_EQ(cx, (50 + 20) / 2.0);
    EXPECT_EQ(cy, (30 + 10) / 2.0);
    Conv->GetMapScale(1000, 100, sx, sy);
    // 1000 * 0.0254 / 100. The description's scale and metres per pixel are both 0 by now, which
    // made the raster map throw; a layered map does not need them.
    EXPECT_DOUBLE_EQ(sx, 0.254);
    EXPECT_DOUBLE_EQ(sy, -0.254);
    const ComPtr<TTestMap> Empty = Map(Root.Get(), VectorFeatures);
    Empty->SetLayers({});
    Conv->Set_map(Empty.Get());
    Conv->GetMapCenter(cx, cy);
    EXPECT_TRUE(std::isnan(cx) && std::isnan(cy));
}

TEST_F(MapConverterTest, PointsOfMapAndWindow)
{
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 2, 2, 100, 100, 10, 50, 0.01);
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    double x = 0, y = 0;
    // The result is the tile index: x 25 and y 150 lie in the first column and second row, tile 2
    // of the 2 x 2 grid. A position off the tiles gives -1 and is not extrapolated to a tile.
    EXPECT_EQ(Conv->IsPointOfMap(50 - 1.5, 10 + 0.25, x, y), 2);
    EXPECT_NEAR(x, 25, 1e-9);
    EXPECT_NEAR(y, 150, 1e-9);
    EXPECT_EQ(Conv->IsPointOfMap(40, 10, x, y), -1);
    // Window edges count as inside.
    EXPECT_TRUE(Conv->IsPointOfWindow(2, 2, 10, 20, 10, 20, 100, 50));
    // A map pixel is shifted by the window's position and divided by the scale: (210 - 10) / 2 =
    // 100 and (120 - 20) / 2 = 50, exactly the window's size. 210.5 gives 100.25 and is outside.
    EXPECT_TRUE(Conv->IsPointOfWindow(2, 2, 10, 20, 210, 120, 100, 50));
    EXPECT_FALSE(Conv->IsPointOfWindow(2, 2, 10, 20, 210.5, 120, 100, 50));
}

TEST_F(MapConverterTest, ListsConvertAsSinglePositionsDo)
{
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(32632, 6, 5, 100, 100, 500000, 5300000, 5);
    const ComPtr<TTestMap> M = Map(Root.Get());
    Conv->Set_map(M.Get());
    ComPtr<ICoordList> List(new TCoordList());
    // Inside, on a tile border, and beside the map.
    const std::vector<std::pair<double, double>> Pixels{{10, 10}, {100, 250}, {599, 499}, {333, 111}};
    for (const auto& [x, y] : Pixels) {
        const auto [lat, lon] = ToWGS84(x, y);
        // Longitude comes before latitude here, the reverse of ToWGS84. The pixel fields 7 and 8
        // are markers that the conversion must leave alone; it fills the point fields, which start
        // at 0.
        List->Add(MakeCoordElement(lon, lat, 7, 8, 0, 0));
    }
    Conv->ConvertListWGS84ToPoint(List.Get(), false);
    for (int32_t i = 0; i < List->Get_Count(); ++i) {
        const TCoordElement E = List->GetItem(i);
        const auto [x, y] = ToPixel(E.latitude, E.longitude);
        EXPECT_DOUBLE_EQ(E.PointX, x);
        EXPECT_DOUBLE_EQ(E.PointY, y);
        EXPECT_NEAR(E.PointX, Pixels[size_t(i)].first, 1e-6);
        EXPECT_EQ(E.pixelX, 7);
        EXPECT_EQ(E.pixelY, 8);
    }
    // A list wholly beside the map: extrapolated from the tiles as single positions are.
    ComPtr<ICoordList> Beside(new TCoordList());
    // The central meridian of UTM zone 32, 9 degrees east, has easting 500000, the map's left
    // edge, so longitude 8.9 lies left of column 0.
    Beside->Add(MakeCoordElement(8.9, 47.9, 0, 0, 0, 0));
    Conv->ConvertListWGS84ToPoint(Beside.Get(), false);
    const auto [bx, by] = ToPixel(47.9, 8.9);
    EXPECT_FALSE(std::isnan(bx));
    EXPECT_DOUBLE_EQ(Beside->GetItem(0).PointX, bx);
    EXPECT_DOUBLE_EQ(Beside->GetItem(0).PointY, by);

    // And back: the positions are filled from the points.
    ComPtr<ICoordList> Points(new TCoordList());
    Points->Add(MakeCoordElement(0, 0, 1, 2, 333, 111));
    Conv->ConvertListPointToWGS84(Points, false);
    const auto [elat, elon] = ToWGS84(333, 111);
    EXPECT_EQ(Points->GetItem(0).latitude, elat);
    EXPECT_EQ(Points->GetItem(0).longitude, elon);
    EXPECT_EQ(Points->GetItem(0).PointX, 333);
}

TEST_F(MapConverterTest, UseFirstMapConvertsOnTheFirstMapAndComesBack)
{
    const ComPtr<IXMLKartivaMap> A = RasterGrid(0, 1, 1, 100, 100, 10, 50, 0.01);
    const ComPtr<IXMLKartivaMap> B = RasterGrid(0, 1, 1, 100, 100, 10, 50, 0.02);
    const ComPtr<TTestMap> MA = Map(A.Get()), MB = Map(B.Get());
    // The two maps differ in degrees per pixel, 0.02 for the first map and 0.01 for the current
    // one, so the result tells which one was used: 0.2 degrees are 10 or 20 pixels.
    Conv->Set_FirstMap(MB.Get());
    Conv->Set_map(MA.Get());
    EXPECT_NEAR(ToPixel(49.8, 10.2).first, 20, 1e-9);
    EXPECT_NEAR(ToPixel(49.8, 10.2, true).first, 10, 1e-9);
    // A conversion on the first map must not leave it as the current one, or later calls without
    // the flag would use the wrong map.
    EXPECT_EQ(Conv->Get_map().Get(), MA.Get());
    EXPECT_NEAR(ToWGS84(10, 10, true).second, 10.2, 1e-9);
    EXPECT_EQ(Conv->Get_map().Get(), MA.Get());
}

TEST_F(MapConverterTest, AssigningARasterDescriptionCompletesItsCorners)
{
    auto CornerCount = [](IXMLKartivaMap* Root) { return TileGeoref(Root, 0)->Get_geo_point()->GetCount(); };
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 1, 1, 100, 100, 10, 50, 0.01);
    // The corners are added to the description itself, so they can be read from Root although the
    // test drops its own reference to the map here.
    Conv->Set_map(Map(Root.Get()).Get());
    ASSERT_EQ(CornerCount(Root.Get()), 4);
    const ComPtr<IXMLGeo_point> TR = TileGeoref(Root.Get(), 0)->Get_geo_point()->Get_Item(2);
    EXPECT_EQ(TR->Get_Typ(), 3);
    // The corner is the last pixel, 99, not the tile's width: 10 + 99 * 0.01 = 10.99.
    EXPECT_DOUBLE_EQ(TR->Get_X(), 10.99);
    EXPECT_DOUBLE_EQ(TR->Get_Y(), 50);
    EXPECT_EQ(TR->Get_PixelX(), 99);
    EXPECT_EQ(TR->Get_PixelY(), 0);

    // SpeedItUp skips the completion; another module's description is never changed.
    const ComPtr<IXMLKartivaMap> Fast = RasterGrid(0, 1, 1, 100, 100, 10, 50, 0.01);
    // The flag has to be set before the map, since the completion happens on assignment.
    Conv->Set_SpeedItUp(true);
    Conv->Set_map(Map(Fast.Get()).Get());
    EXPECT_EQ(CornerCount(Fast.Get()), 2);
    // Switched off again so that the module id alone accounts for the two corners below; the
    // features are still those of a raster map.
    Conv->Set_SpeedItUp(false);
    const ComPtr<IXMLKartivaMap> Vector = RasterGrid(0, 1, 1, 100, 100, 10, 50, 0.01);
    Vector->Set_GUID(QString::fromLatin1(SVectorMapModuleId));
    Conv->Set_FirstMap(Map(Vector.Get()).Get());
    EXPECT_EQ(CornerCount(Vector.Get()), 2);
}

TEST(CoordList, BoxItemsAndBounds)
{
    ComPtr<ICoordList> List(new TCoordList());
    auto ExpectBox = [&](double minX, double minY, double maxX, double maxY) {
        const TMapBox B = List->Get_BoundingBox();
        EXPECT_EQ(B.minX, minX);
        EXPECT_EQ(B.minY, minY);
        EXPECT_EQ(B.maxX, maxX);
        EXPECT_EQ(B.maxY, maxY);
    };
    // An empty list has an inverted box, minimum above maximum, so the first item added sets all
    // four bounds without a special case.
    ExpectBox(1.7e308, 1.7e308, -1.7e308, -1.7e308);
    EXPECT_EQ(List->Add(MakeCoordElement(12.4, 51.3, 1, 2, 3, 4)), 0);
    // The box covers longitude as X and latitude as Y; the point fields 3 and 4 do not enter it.
    ExpectBox(12.4, 51.3, 12.4, 51.3);
    EXPECT_EQ(List->Add(MakeCoordElement(13, 50, 0, 0, 0, 0)), 1);
    ExpectBox(12.4, 50, 13, 51.3);
    // The nearest invalid indexes on both sides of a list of two. They give an element marked as
    // empty instead of an error; the pixel fields are whole numbers and cannot hold NaN, so they
    // carry a fixed value.
    for (int32_t Index : {-1, 2}) {
        const TCoordElement E = List->GetItem(Index);
        EXPECT_TRUE(std::isnan(E.longitude) && std::isnan(E.latitude) && std::isnan(E.PointX) && std::isnan(E.PointY));
        EXPECT_EQ(E.pixelX, -2147483647);
        EXPECT_EQ(E.pixelY, -2147483647);
    }
    // Replacing an item leaves the box as it was, although longitude 100 and latitude -80 lie
    // outside it. Adding extends the box and clearing resets it.
    List->SetItem(0, MakeCoordElement(100, -80, 5, 6, 7, 8));
    List->SetItem(5, MakeCoordElement(1, 1, 1, 1, 1, 1)); // ignored
    ExpectBox(12.4, 50, 13, 51.3);
    EXPECT_EQ(List->GetItem(0).longitude, 100);
    EXPECT_EQ(List->GetItem(0).PointY, 8);
    List->Clear();
    EXPECT_EQ(List->Get_Count(), 0);
    ExpectBox(1.7e308, 1.7e308, -1.7e308, -1.7e308);
}

TEST(MapConverterClasses, AreCreatedThroughTheRegistry)
{
    TMapTestRegistry Registry;
    // Declared after the registry and before the objects, so the objects are released first, then
    // the library, then the registry.
    TModuleLibrary Gps(QFileInfo(QStringLiteral(KARTIVAGPS_PATH)).absoluteFilePath());
    // Registration has to come first: the class id and the names used below are looked up in what
    // it writes.
    ASSERT_EQ(reinterpret_cast<TDllRegisterServer>(Gps.RequireProc("DllRegisterServer"))(), S_OK);
    const ComPtr<IMapConverter> Converter = CreateComObjectAs<IMapConverter>(CLSID_MapConverter);
    ASSERT_TRUE(Converter);
    EXPECT_TRUE(CreateOleObject(QStringLiteral("KartivaMap.CoordList")).As<ICoordList>());
    // Late bound as the presentation modules reach it.
    const ComPtr<IDispatch> Disp = CreateOleObject(QStringLiteral("KartivaMap.MapConverter"));
    // No map is set, so the factor falls back to 1; the point is that the method is found by name
    // and takes its argument as a Variant.
    EXPECT_DOUBLE_EQ(OleCall(Disp.Get(), QStringLiteral("ScaleFactor"), {Variant(96.0)}).AsDouble(), 1.0);
}
