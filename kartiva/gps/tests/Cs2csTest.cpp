// The converter over PROJ against PROJ's own cs2cs of the same installation, on a grid of
// points per system: to the system within a millimetre, back within 1e-9 degrees, heights
// included.

#include "kartiva/gps/CoordConv.h"
#include "platform/coordconv/tests/Cs2cs.h"

#include <gtest/gtest.h>

namespace {

// A box in degrees with both ends included, walked in steps of lonStep and latStep. 31467 gives 7
// longitudes times 7 latitudes, 49 points; 32662 gives 13 times 9, 117 points.
struct TSystem {
    const char* code;
    bool northingFirst; // the system's own axis order, as cs2cs writes it
    double lon0, lon1, lonStep;
    double lat0, lat1, latStep;
};

const TSystem kSystems[] = {
    {"32632", false, 6, 12, 1, 44, 56, 2},
    {"32733", false, 12, 18, 1, -35, -5, 5},
    {"31467", true, 6, 12, 1, 47.5, 55, 1.25},
    {"32662", false, -180, 180, 30, -80, 80, 20},
};

} // namespace

TEST(CoordConvCs2cs, BothWaysOnAGridOfPoints)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    for (const TSystem& s : kSystems) {
        SCOPED_TRACE(s.code);
        ComPtr<TCoordConv> conv(new TCoordConv());
        ASSERT_TRUE(conv->ConfigTransformerFromEPSG(s.code, true));
        cs2cs::TRows points; // latitude, longitude, height: EPSG:4326's axis order
        int i = 0;
        // The 1e-9 keeps the last row and column in the grid should the added steps land just
        // above the bound.
        for (double lat = s.lat0; lat <= s.lat1 + 1e-9; lat += s.latStep)
            for (double lon = s.lon0; lon <= s.lon1 + 1e-9; lon += s.lonStep)
                points.push_back({lat, lon, (i++ % 3) * 150.0}); // heights 0, 150, 300
        const cs2cs::TRows forward = cs2cs::Run("EPSG:4326", QStringLiteral("EPSG:") + s.code, points);
        // Rows are matched by index below, so a differing count has to end the test before
        // forward[k] is read.
        ASSERT_EQ(forward.size(), points.size());

        cs2cs::TRows projected; // in the system's axis order, for the way back
        for (size_t k = 0; k < points.size(); ++k) {
            const double lat = points[k][0], lon = points[k][1], alt = points[k][2];
            // cs2cs keeps the system's axis order, while the converter gives easting in x and
            // northing in y. For 31467 the easting is therefore column 1, for 32632 column 0.
            const double east = forward[k][s.northingFirst ? 1 : 0];
            const double north = forward[k][s.northingFirst ? 0 : 1];
            double x = 0, y = 0, z = 0;
            ASSERT_TRUE(conv->TransformFromWGS84(lat, lon, alt, x, y, z)) << lat << " " << lon;
            EXPECT_NEAR(x, east, 0.001) << lat << " " << lon;
            EXPECT_NEAR(y, north, 0.001) << lat << " " << lon;
            // Height 0 is expected to stay 0 whatever cs2cs answers; 150 and 300 are compared with
            // its third column.
            EXPECT_NEAR(z, alt == 0 ? 0 : forward[k][2], 0.001);
            // The way back starts from the position cs2cs computed and the original height, so an
            // error of the converter on the way out cannot carry over.
            projected.push_back({forward[k][0], forward[k][1], alt});
        }

        const cs2cs::TRows back = cs2cs::Run(QStringLiteral("EPSG:") + s.code, "EPSG:4326", projected);
        ASSERT_EQ(back.size(), projected.size());
        for (size_t k = 0; k < projected.size(); ++k) {
            const double east = projected[k][s.northingFirst ? 1 : 0];
            const double north = projected[k][s.northingFirst ? 0 : 1];
            double lat = 0, lon = 0, alt = 0;
            ASSERT_TRUE(conv->TransformToWGS84(east, north, projected[k][2], lat, lon, alt));
            EXPECT_NEAR(lat, back[k][0], 1e-9) << east << " " << north;
            EXPECT_NEAR(lon, back[k][1], 1e-9) << east << " " << north;
            EXPECT_NEAR(alt, projected[k][2] == 0 ? 0 : back[k][2], 0.001);
        }
    }
}

TEST(CoordConvCs2cs, TheTablesWgs1984IsTheIdentityAndDhdnNamesItsSystems)
{
    ComPtr<TCoordConv> conv(new TCoordConv());
    ASSERT_TRUE(conv->ConfigTransformerFromEPSG("0", true));
    double x, y, z;
    // Even the identity changes the order: latitude 48.125 goes in first and comes out as y,
    // longitude 9.5 as x. The values must come through unrounded, hence the exact comparison.
    ASSERT_TRUE(conv->TransformFromWGS84(48.125, 9.5, 250, x, y, z));
    EXPECT_EQ(x, 9.5);
    EXPECT_EQ(y, 48.125);
    EXPECT_EQ(z, 250);

    ASSERT_TRUE(conv->ConfigTransformerFromEPSG("System=\"Germany\" Zone=\"West Germany 9\"", true));
    QString prj, epsgPrj, geo, epsgGeo;
    bool doPrj = false, doGeo = false;
    ASSERT_TRUE(conv->TransformerInfo(prj, epsgPrj, geo, epsgGeo, doPrj, doGeo));
    EXPECT_EQ(prj, "DHDN / 3-degree Gauss-Kruger zone 3");
    EXPECT_EQ(epsgPrj, "31467");
    EXPECT_EQ(geo, "DHDN");
    EXPECT_EQ(epsgGeo, "4314");
    EXPECT_TRUE(doPrj);
    EXPECT_TRUE(doGeo);
    // With false as the second argument the projection stays on and the geographic step is off.
    ASSERT_TRUE(conv->ConfigTransformerFromEPSG("31467", false));
    ASSERT_TRUE(conv->TransformerInfo(prj, epsgPrj, geo, epsgGeo, doPrj, doGeo));
    EXPECT_TRUE(doPrj);
    EXPECT_FALSE(doGeo);
    // A position the system cannot take: false, outputs 0.
    ASSERT_TRUE(conv->ConfigTransformerFromEPSG("32632", true));
    // Latitude 95 lies beyond the pole. x still held 9.5 from the first conversion, so the 0 shows
    // that a failure writes the output.
    EXPECT_FALSE(conv->TransformFromWGS84(95, 9, 0, x, y, z));
    EXPECT_EQ(x, 0);
}
