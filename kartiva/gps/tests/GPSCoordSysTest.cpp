// Texts clients store for a coordinate system, turned into EPSG codes through the table.

#include "kartiva/gps/GPSCoordSys.h"

#include <gtest/gtest.h>

TEST(GPSCoordSys, CoordSysToEpsg)
{
    struct Case {
        const char* text;
        bool found;
        const char* code;
    } cases[] = {
        {"31467", true, "31467"},
        {"4326", false, ""}, // a code, but not one of the table
        {"0", true, "0"},    // row 0, WGS 1984
        {"32662", true, "32662"},
        {"System=\"UTM\" Zone=\"32 North\"", true, "32632"},
        {"System=\"utm\" Zone=\"32 north\"", true, "32632"},
        {"Zone=\"32 V\" System=\"UTM\"", true, "32632"},
        {"CoordSys System=\"Germany\" Zone=\"West Germany 9\" Datum=\"Potsdam\"", true, "31467"},
        {"System=\"UTM\" Zone=\"61 North\"", false, ""},
        {"System=\"Lat/Lon\" Zone=\"PLATE CARR\u00c9E\"", false, ""}, // only A to Z compare without case
        {"System=\"Lat/Lon\" Zone=\"plate carr\u00e9e\"", true, "32662"},
        {"", false, ""},
        {"System=UTM Zone=32", false, ""},
        {"TNL CSIBffffff\u00f6?0001", false, ""}, // a stored record the table has no definition of
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString code = "stale";
        EXPECT_EQ(CoordSysToEpsg(QString::fromUtf8(c.text), code), c.found);
        EXPECT_EQ(code, QString::fromUtf8(c.code));
    }
}

TEST(GPSCoordSys, ParseCoordSysRecord)
{
    struct Case {
        const char* text;
        bool known;
        const char* system;
        const char* zone;
    } cases[] = {
        {"", true, "", ""},
        {"System=\" UTM \" Zone=\"33 X\"", true, "UTM", "33 X"},
        // A keyword that is missing takes the first quoted text.
        {"\"WGS 1984\"", true, "WGS 1984", "WGS 1984"},
        {"Name=\"x\" system=\"UTM\" Zone=\"1 South\"", false, "x", "1 South"}, // "System" is case-sensitive
        {"System=\"UTM\" Zone=\"32 North", false, "UTM", ""},          // no closing quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString system = "x";
        QString zone = "y";
        EXPECT_EQ(ParseCoordSysRecord(QString::fromUtf8(c.text), system, zone), c.known);
        EXPECT_EQ(system, QString::fromUtf8(c.system));
        EXPECT_EQ(zone, QString::fromUtf8(c.zone));
    }
    EXPECT_TRUE(IsKnownSystemZone("rd83", "ZONE 4 (12\u00b0)"));
    EXPECT_FALSE(IsKnownSystemZone("UTM", "West Germany 9"));
}
