/*
 * Pins the coordinate table and its lookup. The first case rebuilds the expected codes on its own,
 * compares them with the whole table and then spot-checks names by row index. The second drives
 * FindEpsgCode through a list of inputs. The third asks PROJ's projinfo tool about each distinct
 * nonzero code and is skipped where the tool is missing.
 */
#include "common/maps/coordsys/CoordSys.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <set>
#include <vector>

TEST(CoordSys, TableRows)
{
    const std::span<const TCoordSystem> rows = CoordSystems();
    ASSERT_EQ(rows.size(), 134u);
    // The codes in table order, as the table is published.
    std::vector<int32_t> expected = {0, 32662, 31466, 31467, 31468, 31469, 31464, 31465};
    for (int n = 1; n <= 60; ++n) {
        expected.push_back(32600 + n);
        expected.push_back(32700 + n);
        // Zone 31 has two extra rows, and 32, 33, 35 and 37 have one each. They repeat the North
        // code, so zone 31 contributes 32631, 32731, 32631, 32631.
        const int variants = n == 31 ? 2 : (n == 32 || n == 33 || n == 35 || n == 37) ? 1 : 0;
        for (int v = 0; v < variants; ++v)
            expected.push_back(32600 + n);
    }
    std::vector<int32_t> codes;
    for (const TCoordSystem& row : rows) {
        codes.push_back(row.EpsgCode);
        EXPECT_TRUE(row.Definition.isEmpty());
    }
    EXPECT_EQ(codes, expected);

    EXPECT_EQ(rows[0].SystemType, csGeographic);
    EXPECT_EQ(rows[1].SystemType, csProjectedLatLon);
    EXPECT_EQ(rows[1].ZoneName, QStringLiteral("Plate carr\u00e9e"));
    EXPECT_EQ(rows[6].ZoneName, QStringLiteral("Zone 4 (12\u00b0)"));
    EXPECT_EQ(rows[8].SystemName, QStringLiteral("UTM"));
    EXPECT_EQ(rows[8].ZoneName, QStringLiteral("1 North"));
    EXPECT_EQ(rows[9].ZoneName, QStringLiteral("1 South"));
    // Zones 1 to 30 take two rows each after the 8 fixed ones, so 31 North sits at 68, 31 South at
    // 69, and the variants follow.
    EXPECT_EQ(rows[70].ZoneName, QStringLiteral("31 V"));
    EXPECT_EQ(rows[71].ZoneName, QStringLiteral("31 X"));
    EXPECT_EQ(rows[133].ZoneName, QStringLiteral("60 South"));
}

TEST(CoordSys, FindEpsgCode)
{
    const struct {
        const char16_t* system;
        const char16_t* zone;
        bool found;
        const char* code;
    } cases[] = {
        {u"32633", u"whatever", true, "32633"},
        {u"0032633", u"", true, "32633"},
        {u"99999", u"32 North", false, ""}, // an integer no row has, and no such name
        {u"utm", u"32 north", true, "32632"},
        {u"utm", u"32 V", true, "32632"},
        {u"UTM", u"33 x", true, "32633"},
        {u"Lat/Lon", u"Plate carr\u00e9e", true, "32662"},
        {u"LAT/LON", u"PLATE CARR\u00c9E", false, ""}, // the accented letter is compared exactly
        {u"WGS 1984", u"WGS 1984", true, "0"},
        {u"0", u"", true, "0"},
        {u"RD83", u"zone 5 (15\u00b0)", true, "31465"},
        {u"", u"", false, ""},
        {u"Germany", u"", false, ""},
    };
    for (const auto& c : cases) {
        // A leftover value goes in, so the inputs that match nothing prove that a failed lookup
        // clears Code.
        QString code = QStringLiteral("stale");
        EXPECT_EQ(FindEpsgCode(QString::fromUtf16(c.system), QString::fromUtf16(c.zone), code), c.found)
            << QString::fromUtf16(c.system).toStdString();
        EXPECT_EQ(code, QString::fromLatin1(c.code));
    }
}

// Every code the table names exists for PROJ.
TEST(CoordSys, CodesKnownToProj)
{
    if (QStandardPaths::findExecutable(QStringLiteral("projinfo")).isEmpty())
        GTEST_SKIP() << "projinfo (proj-bin) is not installed";
    // The set drops the codes repeated by the zone variants, and the 0 of geographic WGS84 is left
    // out. That leaves 127 codes: 7 from the fixed rows and 120 from UTM.
    std::set<int32_t> codes;
    for (const TCoordSystem& row : CoordSystems())
        if (row.EpsgCode != 0)
            codes.insert(row.EpsgCode);
    const std::vector<int32_t> all(codes.begin(), codes.end());
    // A few at a time, so that the case stays short.
    constexpr size_t kParallel = 12;
    // 127 codes in steps of 12 make ten full batches and a last one of 7.
    for (size_t start = 0; start < all.size(); start += kParallel) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (size_t i = start; i < std::min(all.size(), start + kParallel); ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("projinfo"), {QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("PROJ"),
                                                  QStringLiteral("EPSG:%1").arg(all[i])});
            running.push_back(std::move(p));
        }
        // The whole batch is already running, so waiting in order takes about as long as its
        // slowest process. A timeout ends the test case, while a nonzero exit code is recorded and
        // the loop goes on.
        for (size_t i = 0; i < running.size(); ++i) {
            QProcess& p = *running[i];
            ASSERT_TRUE(p.waitForFinished(30000));
            EXPECT_EQ(p.exitCode(), 0) << "EPSG:" << all[start + i] << " " << p.readAllStandardError().toStdString();
        }
    }
}
