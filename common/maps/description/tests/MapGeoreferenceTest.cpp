// Writing georeferences into descriptions made here, with the GPS library's converter
// created by ProgID from the built library and PROJ's cs2cs as the judge of its values.

#include "common/maps/description/MapGeoreference.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/map/tests/GpsLibraryRegistry.h"
#include "platform/coordconv/tests/Cs2cs.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A description of module Module in EPSG Epsg with sub-maps of two 800 x 600 raster tiles
// (side by side) or one vector tile each.
ComPtr<IXMLKartivaMap> Description(const char* Module, int64_t Epsg, int Maps = 1)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(QString::fromLatin1(Module));
    // The calls under test read the map's system from here: 0 leaves coordinates as WGS84, 32632
    // sends them through the converter, and 999999 is refused.
    Root->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(Epsg);
    for (int m = 0; m < Maps; ++m) {
        const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
        Map->Set_MapPartWidth(800);
        Map->Set_MapPartHeight(600);
        for (int t = 0; t < 2; ++t) {
            const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Add();
            // Both bounds are inclusive, so a tile's maximum is one less than the next tile's
            // minimum: 799 for tile 0, then 800 for tile 1.
            Tile->Set_GlobalXMin(800 * t);
            Tile->Set_GlobalXMax(800 * t + 799);
            Tile->Set_GlobalYMin(0);
            Tile->Set_GlobalYMax(599);
        }
        // Added whatever the module is, so each sub-map has raster and vector tiles. A call for
        // the wrong kind of map therefore has a tile to write to, and only the module id can hold
        // it back.
        Map->Get_VectorTile()->Add();
    }
    return Root;
}

ComPtr<IXMLGeoReference> RasterGeoref(IXMLKartivaMap* Root, int Map, int Tile)
{
    return Root->Get_MultiMap()->Get_Item(Map)->Get_RasterTile()->Get_Item(Tile)->Get_Georeference();
}

ComPtr<IXMLGeoReference> VectorGeoref(IXMLKartivaMap* Root, int Map)
{
    return Root->Get_MultiMap()->Get_Item(Map)->Get_VectorTile()->Get_Item(0)->Get_Georeference();
}

class MapGeoreferenceTest : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so the library at KARTIVAGPS_PATH is
    // registered before the test body asks for the converter.
    TGpsLibraryRegistry Registry{KARTIVAGPS_PATH};
};

} // namespace

TEST_F(MapGeoreferenceTest, CornerKindsReuseTheirPointAndTakeDefaultPixels)
{
    // PixelX and PixelY go into the call, StoredX and StoredY are what the point must hold. A
    // pixel of 0 asks for the corner's default and each axis is decided by itself: {5, 0, 7}
    // stores the default column 1599 but keeps row 7. The left corners, kinds 2 and 4, store
    // column 0 and not the tile's GlobalXMin of 800.
    struct TCase {
        int Kind, PixelX, PixelY;
        int64_t StoredX, StoredY;
    };
    // Tile 1 spans the columns 800..1599: the right corners' default column is its
    // GlobalXMax, the bottom corners' default row its GlobalYMax.
    const TCase Cases[] = {
        {2, 0, 0, 0, 0},     {3, 0, 0, 1599, 0}, {4, 0, 0, 0, 599},
        {5, 0, 0, 1599, 599}, {3, 12, 0, 12, 0},  {5, 0, 7, 1599, 7},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Kind);
        // A new description for each case, since a point left by the case before would break the
        // count of 1 below.
        const ComPtr<IXMLKartivaMap> Root = Description(SRasterMapModuleId, 0);
        // The flag true says that 11.0 and 47.0 are map coordinates X and Y; false would make them
        // WGS84 longitude and latitude.
        ComputeRasterGeoreference(Root.Get(), 0, 1, c.Kind, 11.0, 47.0, true, c.PixelX, c.PixelY);
        const ComPtr<IXMLGeoReference> Georef = RasterGeoref(Root.Get(), 0, 1);
        EXPECT_EQ(Georef->Get_Typ(), 4);
        // ASSERT and not EXPECT, because Get_Item(0) needs an entry to exist.
        ASSERT_EQ(Georef->Get_geo_point()->GetCount(), 1);
        const ComPtr<IXMLGeo_point> Point = Georef->Get_geo_point()->Get_Item(0);
        EXPECT_EQ(Point->Get_Typ(), c.Kind);
        EXPECT_EQ(Point->Get_PixelX(), c.StoredX);
        EXPECT_EQ(Point->Get_PixelY(), c.StoredY);
    }

    // Kind 3 twice updates one point: the second call finds the first and overwrites it.
    const ComPtr<IXMLKartivaMap> Root = Description(SRasterMapModuleId, 0);
    // A point of kind 2 goes in first, so the point of kind 3 sits at index 1. Its later update
    // then shows that points are matched by kind and not by position.
    ComputeRasterGeoreference(Root.Get(), 0, 0, 2, 9.0, 48.0, true, 0, 0);
    ComputeRasterGeoreference(Root.Get(), 0, 0, 3, 10.0, 48.0, true, 0, 0);
    ComputeRasterGeoreference(Root.Get(), 0, 0, 3, 10.5, 48.5, true, 790, 3);
    const ComPtr<IXMLGeo_pointList> Points = RasterGeoref(Root.Get(), 0, 0)->Get_geo_point();
    ASSERT_EQ(Points->GetCount(), 2);
    EXPECT_EQ(Points->Get_Item(1)->Get_Typ(), 3);
    EXPECT_EQ(Points->Get_Item(1)->Get_PixelX(), 790);
    EXPECT_EQ(Points->Get_Item(1)->Get_PixelY(), 3);
    // Compared exactly: the pair the caller gives is stored as it is, and only the other form is
    // computed.
    EXPECT_EQ(Points->Get_Item(1)->Get_X(), 10.5);
    // EPSG 0 is WGS84 itself: the other form is the same position.
    EXPECT_DOUBLE_EQ(Points->Get_Item(1)->Get_Latitude(), 48.5);
    EXPECT_DOUBLE_EQ(Points->Get_Item(1)->Get_Longitude(), 10.5);
    // Kind 3 with pixel 0, 0 on the first tile (GlobalXMax 799) stores 799, 0.
    ComputeRasterGeoreference(Root.Get(), 0, 0, 3, 10.0, 48.0, true, 0, 0);
    // Points was fetched before this call and still shows the change, so it stands for the live
    // list. The explicit 790, 3 of the earlier call is replaced by the defaults and not kept.
    EXPECT_EQ(Points->Get_Item(1)->Get_PixelX(), 799);
    EXPECT_EQ(Points->Get_Item(1)->Get_PixelY(), 0);
}

TEST_F(MapGeoreferenceTest, SingleAndPlainPointsAreAppendedWithoutPixels)
{
    const ComPtr<IXMLKartivaMap> Root = Description(SRasterMapModuleId, 0);
    // Fetched before a point exists and read after each call below, so the calls must write into
    // this node and not put another in its place.
    const ComPtr<IXMLGeoReference> Georef = RasterGeoref(Root.Get(), 0, 0);
    ComputeRasterGeoreference(Root.Get(), 0, 0, 6, 11.0, 47.0, false, 100, 200);
    ComputeRasterGeoreference(Root.Get(), 0, 0, 6, 11.5, 47.5, false, 300, 400);
    EXPECT_EQ(Georef->Get_Typ(), 1);
    // Kind 6 is not matched against earlier points as the corner kinds are, so the second call
    // adds a point. The pixels passed in must not reach either of them.
    ASSERT_EQ(Georef->Get_geo_point()->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const ComPtr<IXMLGeo_point> Point = Georef->Get_geo_point()->Get_Item(i);
        EXPECT_EQ(Point->Get_Typ(), 6);
        EXPECT_EQ(Point->Get_PixelX(), 0);
        EXPECT_EQ(Point->Get_PixelY(), 0);
    }
    ComputeRasterGeoreference(Root.Get(), 0, 0, 7, 12.0, 47.0, false, 0, 0);
    // The type follows the latest call: kind 7 turns the 1 of kind 6 into 0, while the two older
    // points stay and the count rises to 3.
    EXPECT_EQ(Georef->Get_Typ(), 0);
    EXPECT_EQ(Georef->Get_geo_point()->GetCount(), 3);
}

TEST_F(MapGeoreferenceTest, Utm32StoresTheValuesOfCs2cs)
{
    // The expected values come from the external program, so without it there is nothing to
    // compare and the test is skipped instead of failing.
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    const ComPtr<IXMLKartivaMap> Root = Description(SRasterMapModuleId, 32632);
    // WGS84 given: longitude 13.4, latitude 52.5 stored, X and Y from the converter.
    ComputeRasterGeoreference(Root.Get(), 0, 0, 2, 13.4, 52.5, false, 0, 0);
    const ComPtr<IXMLGeo_point> Corner = RasterGeoref(Root.Get(), 0, 0)->Get_geo_point()->Get_Item(0);
    EXPECT_EQ(Corner->Get_Longitude(), 13.4);
    EXPECT_EQ(Corner->Get_Latitude(), 52.5);
    // EPSG:4326 puts latitude first, so the pair is swapped against the call above, which takes
    // longitude 13.4 before latitude 52.5.
    const cs2cs::TRows Forward = cs2cs::Run("EPSG:4326", "EPSG:32632", {{52.5, 13.4, 0}});
    ASSERT_EQ(Forward.size(), 1u);
    // UTM coordinates are in metres, so the tolerance is one millimetre.
    EXPECT_NEAR(Corner->Get_X(), Forward[0][0], 0.001);
    EXPECT_NEAR(Corner->Get_Y(), Forward[0][1], 0.001);

    // Map coordinates given: X and Y stored, latitude and longitude from the converter.
    ComputeRasterGeoreference(Root.Get(), 0, 0, 5, 500000.0, 5300000.0, true, 0, 0);
    // Kind 5 is another corner than the kind 2 stored above, so it is appended and found at index
    // 1.
    const ComPtr<IXMLGeo_point> Other = RasterGeoref(Root.Get(), 0, 0)->Get_geo_point()->Get_Item(1);
    EXPECT_EQ(Other->Get_X(), 500000.0);
    const cs2cs::TRows Back = cs2cs::Run("EPSG:32632", "EPSG:4326", {{500000.0, 5300000.0, 0}});
    ASSERT_EQ(Back.size(), 1u);
    // The row comes back latitude first. A tolerance of 1e-9 degrees is about a tenth of a
    // millimetre on the ground.
    EXPECT_NEAR(Other->Get_Latitude(), Back[0][0], 1e-9);
    EXPECT_NEAR(Other->Get_Longitude(), Back[0][1], 1e-9);
}

TEST_F(MapGeoreferenceTest, WrongKindsOfDescriptionAreLeftAlone)
{
    // A raster point on a vector description, a vector transformation on a raster one, a
    // raster point in a system the converter cannot take.
    const ComPtr<IXMLKartivaMap> Vector = Description(SVectorMapModuleId, 0);
    // The whole description is compared as text, so a change anywhere in it shows, not just one in
    // the addressed tile.
    const QString Before = GetKartivaMapXMLAbsolute(Vector.Get());
    ComputeRasterGeoreference(Vector.Get(), 0, 0, 2, 11.0, 47.0, true, 0, 0);
    EXPECT_EQ(GetKartivaMapXMLAbsolute(Vector.Get()), Before);

    const ComPtr<IXMLKartivaMap> Raster = Description(SRasterMapModuleId, 0);
    const QString RasterBefore = GetKartivaMapXMLAbsolute(Raster.Get());
    ComputeVectorGeoreference(Raster.Get(), 0, 0, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(GetKartivaMapXMLAbsolute(Raster.Get()), RasterBefore);

    // The call must return without raising, and it must find out that the system is unusable
    // before it touches the tile; a half-written point would show in the comparison.
    const ComPtr<IXMLKartivaMap> Unknown = Description(SRasterMapModuleId, 999999);
    const QString UnknownBefore = GetKartivaMapXMLAbsolute(Unknown.Get());
    ComputeRasterGeoreference(Unknown.Get(), 0, 0, 2, 11.0, 47.0, true, 0, 0);
    EXPECT_EQ(GetKartivaMapXMLAbsolute(Unknown.Get()), UnknownBefore);

    // A tile outside the list raises the list error.
    EXPECT_EQ(testsupport::ErrorOf([&] { ComputeRasterGeoreference(Raster.Get(), 0, 5, 2, 1, 1, true, 0, 0); }),
              "List index out of bounds (5)");
}

TEST_F(MapGeoreferenceTest, VectorTransformationRewritesTheFirstSection)
{
    // Both module ids count as vector descriptions and must give the same result.
    for (const char* Module : {SVectorMapModuleId, SCadMapModuleId}) {
        const ComPtr<IXMLKartivaMap> Root = Description(Module, 0);
        // The first call's values differ from the second's throughout, so a leftover would show.
        // RotateY is 0.5 here and not a number in the next call, which must store 0 and not keep
        // the 0.5.
        ComputeVectorGeoreference(Root.Get(), 0, 0, 10, 20, 2, 3, std::nan(""), 0.5);
        ComputeVectorGeoreference(Root.Get(), 0, 0, 11, 21, 4, 5, 0.25, std::nan(""));
        const ComPtr<IXMLGeoReference> Georef = VectorGeoref(Root.Get(), 0);
        EXPECT_EQ(Georef->Get_Typ(), 5);
        ASSERT_EQ(Georef->Get_TileSection()->GetCount(), 1);
        const ComPtr<IXMLGeo_area> Section = Georef->Get_TileSection()->Get_Item(0);
        EXPECT_EQ(Section->Get_OffsetX(), 11);
        EXPECT_EQ(Section->Get_OffsetY(), 21);
        EXPECT_EQ(Section->Get_ScaleX(), 4);
        EXPECT_EQ(Section->Get_ScaleY(), 5);
        EXPECT_EQ(Section->Get_RotateX(), 0.25);
        EXPECT_EQ(Section->Get_RotateY(), 0); // not a number stores 0
        // The centre offsets are no arguments of the call and are expected at 0.
        EXPECT_EQ(Section->Get_CenterOffsetX(), 0);
        EXPECT_EQ(Section->Get_CenterOffsetY(), 0);
    }
    // Not a number in the rotation of a fresh section.
    const ComPtr<IXMLKartivaMap> Root = Description(SVectorMapModuleId, 0);
    // Here the section is newly added, whereas the loop above ended with one that was overwritten.
    ComputeVectorGeoreference(Root.Get(), 0, 0, 0, 0, 1, 1, std::nan(""), 0);
    EXPECT_EQ(VectorGeoref(Root.Get(), 0)->Get_TileSection()->Get_Item(0)->Get_RotateX(), 0);
}

TEST_F(MapGeoreferenceTest, ResetOfOneOrAllSubMaps)
{
    // Every sub-map calibrated, raster and vector.
    auto Calibrated = [] {
        const ComPtr<IXMLKartivaMap> Root = Description(SRasterMapModuleId, 0, 3);
        for (int m = 0; m < 3; ++m) {
            for (int t = 0; t < 2; ++t) {
                ComputeRasterGeoreference(Root.Get(), m, t, 2, 9.0, 48.0, true, 0, 0);
                ComputeRasterGeoreference(Root.Get(), m, t, 5, 10.0, 47.0, true, 0, 0);
            }
            // Filled by hand, because ComputeVectorGeoreference leaves a raster description alone.
            // Both lists get an entry so that the reset has to clear both.
            const ComPtr<IXMLGeoReference> Vector = VectorGeoref(Root.Get(), m);
            Vector->Set_Typ(5);
            Vector->Get_TileSection()->Add();
            Vector->Get_geo_point()->Add();
        }
        return Root;
    };
    // True only when type, points and sections are cleared on the vector tile and on both raster
    // tiles. A single leftover makes it false, so a false result does not mean that the whole
    // calibration survived.
    auto IsReset = [](IXMLKartivaMap* Root, int m) {
        bool Reset = VectorGeoref(Root, m)->Get_Typ() == 0 && VectorGeoref(Root, m)->Get_TileSection()->GetCount() == 0 &&
                     VectorGeoref(Root, m)->Get_geo_point()->GetCount() == 0;
        for (int t = 0; t < 2; ++t) {
            const ComPtr<IXMLGeoReference> Georef = RasterGeoref(Root, m, t);
            Reset = Reset && Georef->Get_Typ() == 0 && Georef->Get_geo_point()->GetCount() == 0 &&
                    Georef->Get_TileSection()->GetCount() == 0;
        }
        return Reset;
    };
    // The valid indices are 0 to 2; a negative index and one at or past the count both mean all
    // sub-maps.
    for (int Index : {-1, 3, 7}) {
        SCOPED_TRACE(Index);
        const ComPtr<IXMLKartivaMap> Root = Calibrated();
        ResetMapGeoreference(Root.Get(), Index);
        for (int m = 0; m < 3; ++m)
            EXPECT_TRUE(IsReset(Root.Get(), m)) << m;
    }
    const ComPtr<IXMLKartivaMap> Root = Calibrated();
    // The middle sub-map is chosen so that a neighbour on either side shows whether the reset
    // spreads.
    ResetMapGeoreference(Root.Get(), 1);
    EXPECT_FALSE(IsReset(Root.Get(), 0));
    EXPECT_TRUE(IsReset(Root.Get(), 1));
    EXPECT_FALSE(IsReset(Root.Get(), 2));
}
