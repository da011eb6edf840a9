// The coordinate kit over PROJ: offline whatever the environment says, definition files,
// the kinds of converters, failures and the enumeration, judged by PROJ's own tools.

#include "platform/coordconv/CoordKit.h"
#include "platform/coordconv/tests/Cs2cs.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace platform::coordconv;

namespace {

using testsupport::ScopedEnv;

// The ASSERT ends only this helper, so a caller goes on after a failed open with the failure
// recorded. The file is closed on return, so its text is on disk before a kit reads it.
void WriteText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Takes longitude first, the kit's x/y order, whereas the cs2cs rows in these tests give latitude
// first.
TKitPoint Convert(TCoordKit& kit, TKitConverter& conv, double lon, double lat)
{
    return kit.coordconv_convert(conv, {lon, lat});
}

} // namespace

// Both variables are set before the kit exists and stay set during the conversion, so neither
// set-up nor use of the kit may heed them. The reference is not affected, because cs2cs::Run puts
// PROJ_NETWORK=OFF into its own process environment.
TEST(CoordKit, StaysOfflineWhenTheEnvironmentAsksForTheNetwork)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    // With the network on, PROJ would pick the British grid it has not got and fail; the
    // kit keeps to the installed data and converts by the best operation it has.
    const ScopedEnv network("PROJ_NETWORK", "ON");
    // The endpoint lies on the local machine, so even a kit that obeyed the environment would
    // contact no outside server.
    const ScopedEnv endpoint("PROJ_NETWORK_ENDPOINT", "http://127.0.0.1:9");
    auto kit = CreateProjKit();
    ASSERT_TRUE(kit->coordconv_init(QDir::tempPath() + "/"));
    // The handle is declared after the kit and so destroyed before it, as the kit requires; the
    // other tests keep the same order.
    auto conv = kit->coordconv_createconv_epsg(27700, true);
    ASSERT_TRUE(conv);
    const TKitPoint p = Convert(*kit, *conv, -0.1, 51.5);
    // EPSG:4326 has latitude first, so the point (-0.1, 51.5) is written {51.5, -0.1} here. The
    // British grid answers easting, northing, which matches x, y without a swap.
    const cs2cs::TRows expected = cs2cs::Run("EPSG:4326", "EPSG:27700", {{51.5, -0.1}});
    // Run returns no rows when cs2cs fails, so the size must be checked before expected[0] is
    // read.
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_NEAR(p.x, expected[0][0], 0.001);
    EXPECT_NEAR(p.y, expected[0][1], 0.001);
}

TEST(CoordKit, ConvertersByCodeAndTheirKinds)
{
    auto kit = CreateProjKit();
    // An empty folder is enough here, since systems named by code need no definition files.
    kit->coordconv_init(QString());
    // One row per code and shift flag with the information expected from the converter; an empty
    // name and code 0 stand for no projected system. 31467 reports DHDN as its geographic system
    // even without the shift: the flag changes Kind from 3 to 1, not the names.
    struct Case {
        int32_t code;
        bool shift;
        int kind;
        const char* projected;
        int32_t projectedEpsg;
        const char* geographic;
        int32_t geographicEpsg;
    } cases[] = {
        {0, true, 0, "", 0, "WGS 84", 4326},
        {0, false, 0, "", 0, "WGS 84", 4326},
        {31467, true, ckProjection | ckDatumShift, "DHDN / 3-degree Gauss-Kruger zone 3", 31467, "DHDN", 4314},
        {31467, false, ckProjection, "DHDN / 3-degree Gauss-Kruger zone 3", 31467, "DHDN", 4314},
        {4314, true, ckDatumShift, "", 0, "DHDN", 4314},
        {4314, false, 0, "", 0, "DHDN", 4314},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto conv = kit->coordconv_createconv_epsg(c.code, c.shift);
        ASSERT_TRUE(conv);
        const TConverterInfo info = kit->coordconv_converterinfo(*conv);
        EXPECT_EQ(info.Kind, c.kind);
        EXPECT_EQ(info.ProjectedName, QString::fromUtf8(c.projected));
        EXPECT_EQ(info.ProjectedEpsg, c.projectedEpsg);
        EXPECT_EQ(info.GeographicName, QString::fromUtf8(c.geographic));
        EXPECT_EQ(info.GeographicEpsg, c.geographicEpsg);
    }
    // The identity, and a geographic system without datum shift, leave the position alone.
    for (const int32_t code : {0, 4314}) {
        auto conv = kit->coordconv_createconv_epsg(code, false);
        const TKitPoint p = Convert(*kit, *conv, 9.5, 49.25);
        // x stays the longitude for 4314 too, although DHDN itself lists latitude first: 9.5,
        // 49.25 must not come back as 49.25, 9.5.
        EXPECT_DOUBLE_EQ(p.x, 9.5);
        EXPECT_DOUBLE_EQ(p.y, 49.25);
    }
    // Unknown codes and systems that are neither projected nor geographic give none.
    EXPECT_FALSE(kit->coordconv_createconv_epsg(99999, true));
    EXPECT_FALSE(kit->coordconv_createconv_epsg(-5, true));
    EXPECT_FALSE(kit->coordconv_createconv_epsg(5703, true)); // a vertical system
}

// Compares the same code with and without datum shift. The unshifted converter must agree with
// cs2cs started from DHDN positions, and the shifted one must differ from it clearly.
TEST(CoordKit, WithoutDatumShiftTheProjectionTakesWgs84AsTheSystemsOwnDatum)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    auto kit = CreateProjKit();
    kit->coordconv_init(QString());
    auto own = kit->coordconv_createconv_epsg(31467, false);
    auto shifted = kit->coordconv_createconv_epsg(31467, true);
    ASSERT_TRUE(own && shifted);
    // The projection alone is DHDN's own: cs2cs from DHDN longitude/latitude.
    const cs2cs::TRows expected = cs2cs::Run("EPSG:4314", "EPSG:31467", {{49.0, 8.0}, {52.5, 10.25}});
    ASSERT_EQ(expected.size(), 2u);
    const TKitPoint a = Convert(*kit, *own, 8.0, 49.0);
    const TKitPoint b = Convert(*kit, *own, 10.25, 52.5);
    EXPECT_NEAR(a.x, expected[0][1], 0.001); // DHDN's axes are northing, easting
    EXPECT_NEAR(a.y, expected[0][0], 0.001);
    EXPECT_NEAR(b.x, expected[1][1], 0.001);
    EXPECT_NEAR(b.y, expected[1][0], 0.001);
    // The datum shift moves the position by about a hundred metres.
    const TKitPoint s = Convert(*kit, *shifted, 8.0, 49.0);
    // The bound is well below the expected hundred metres, because the exact shift depends on the
    // operation PROJ can use, such as an installed grid or a parameter set.
    EXPECT_GT(std::hypot(s.x - a.x, s.y - a.y), 50.0);
    // And back.
    const TKitPoint back = kit->coordconv_invert(*own, a);
    // 1e-9 degrees is about 0.1 mm on the ground, so the round trip has to be practically exact.
    EXPECT_NEAR(back.x, 8.0, 1e-9);
    EXPECT_NEAR(back.y, 49.0, 1e-9);
}

// Writes the same UTM system in several notations and expects one result from all of them, then
// combines a projection with a separate geographic system, and ends with input that must be
// refused.
TEST(CoordKit, DefinitionFilesHoldCodesProjStringsOrWkt)
{
    QTemporaryDir dir;
    // The trailing slash is needed: coordconv_init expects a folder that ends in a delimiter.
    const QString folder = dir.path() + "/";
    // The line break at the end belongs to the test: the kit has to accept it around a code.
    WriteText(folder + "utm32.code", "EPSG:32632\n");
    WriteText(folder + "utm32.proj", "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
    QProcess projinfo;
    projinfo.start("projinfo", {"-o", "WKT2_2019", "-q", "EPSG:32632"});
    // Without projinfo waitForFinished returns false, and only the WKT variant is left out; the
    // rest of the test still runs.
    const bool haveWkt = projinfo.waitForFinished(30000) && projinfo.exitCode() == 0;
    if (haveWkt)
        WriteText(folder + "utm32.wkt", projinfo.readAllStandardOutput());
    QDir().mkpath(folder + "sub");
    WriteText(folder + "sub/dhdn.prj", "EPSG:4314");

    auto kit = CreateProjKit();
    ASSERT_TRUE(kit->coordconv_init(QDir::toNativeSeparators(folder)));
    // UTM zone 32 is based on WGS84, so asking for the datum shift moves nothing and the result
    // can serve as reference for the files, which are read without one.
    auto reference = kit->coordconv_createconv_epsg(32632, true);
    const TKitPoint expected = Convert(*kit, *reference, 9.0, 48.0);
    // Covers a relative name, an absolute name and an authority code that is no file.
    QStringList names = {"utm32.code", "utm32.proj", folder + "utm32.code", "EPSG:32632"};
    if (haveWkt)
        names << "utm32.wkt";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        auto conv = kit->coordconv_createconv_filename(name, QString());
        ASSERT_TRUE(conv);
        const TKitPoint p = Convert(*kit, *conv, 9.0, 48.0);
        EXPECT_NEAR(p.x, expected.x, 1e-6);
        EXPECT_NEAR(p.y, expected.y, 1e-6);
        EXPECT_EQ(kit->coordconv_converterinfo(*conv).Kind, ckProjection);
    }

    // The projection of one file after the datum shift into the system of the other.
    auto both = kit->coordconv_createconv_filename("EPSG:31467", "sub\\dhdn.prj");
    ASSERT_TRUE(both);
    const TConverterInfo info = kit->coordconv_converterinfo(*both);
    EXPECT_EQ(info.Kind, ckProjection | ckDatumShift);
    EXPECT_EQ(info.ProjectedEpsg, 31467);
    EXPECT_EQ(info.GeographicName, "DHDN");
    EXPECT_EQ(info.GeographicEpsg, 4314);
    auto byCode = kit->coordconv_createconv_epsg(31467, true);
    const TKitPoint p = Convert(*kit, *both, 8.5, 49.5);
    const TKitPoint q = Convert(*kit, *byCode, 8.5, 49.5);
    // Projection 31467 with DHDN given separately must equal the one-step converter by code to
    // within a millimetre.
    EXPECT_NEAR(p.x, q.x, 0.001);
    EXPECT_NEAR(p.y, q.y, 0.001);
    auto shiftOnly = kit->coordconv_createconv_filename(QString(), "EPSG:4314");
    ASSERT_TRUE(shiftOnly);
    EXPECT_EQ(kit->coordconv_converterinfo(*shiftOnly).Kind, ckDatumShift);

    // What cannot be used.
    EXPECT_FALSE(kit->coordconv_createconv_filename(QString(), QString()));
    WriteText(folder + "garbage.prj", "this is no coordinate system");
    WriteText(folder + "vertical.prj", "EPSG:5703");
    // In turn: no such file, unreadable text, a vertical system, and a projected system in the
    // geographic place. The last pair's first name worked above, so only its second can be the
    // cause.
    for (const auto& [prj, geo] : std::vector<std::pair<QString, QString>>{
             {"missing.prj", ""}, {"garbage.prj", ""}, {"vertical.prj", ""}, {"utm32.code", "utm32.code"}}) {
        SCOPED_TRACE(prj.toStdString());
        EXPECT_THROW(kit->coordconv_createconv_filename(prj, geo), ECoordKitError);
    }

    // A definition's text alone names its system; a system's name is no definition, and
    // is refused before the library would search its whole database for it.
    const TDefinedSystem utm = DefinedSystem(*kit, "EPSG:32632");
    EXPECT_EQ(utm.Name, "WGS 84 / UTM zone 32N");
    EXPECT_EQ(utm.Epsg, 32632);
    EXPECT_TRUE(utm.Projected);
    // The blank in front and the line break behind must not keep the text from being recognised.
    EXPECT_EQ(DefinedSystem(*kit, " +proj=longlat +datum=WGS84\n").Projected, false);
    for (const char* text : {"WGS 84 / UTM zone 32N", "this is no coordinate system", "", "[]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(DefinedSystem(*kit, text), ECoordKitError);
    }
}

TEST(CoordKit, PositionsThatCannotBeConvertedRaise)
{
    auto kit = CreateProjKit();
    kit->coordconv_init(QString());
    auto conv = kit->coordconv_createconv_epsg(32632, true);
    ASSERT_TRUE(conv);
    // Latitude 100 lies beyond the pole; the kit has to raise instead of returning an infinite or
    // meaningless point.
    EXPECT_THROW(Convert(*kit, *conv, 9.0, 100.0), ECoordKitError);
    EXPECT_THROW(kit->coordconv_invert(*conv, {std::nan(""), 5000000.0}), ECoordKitError);
    // The converter still works afterwards.
    EXPECT_NO_THROW(Convert(*kit, *conv, 9.0, 48.0));
    double height = 0;
    const TKitPoint p = kit->coordconv_convert_3D(*conv, {9.0, 48.0}, 312.5, height);
    EXPECT_GT(p.x, 0);
    // No datum shift is involved, so the height passes through unchanged. It starts at 0, so the
    // comparison also proves that the kit wrote it.
    EXPECT_DOUBLE_EQ(height, 312.5);
}

TEST(CoordKit, EnumerationListsTheDatabasesCurrentSystems)
{
    QProcess projinfo;
    // projinfo lists the same database by its own means and so gives the expected set of codes.
    projinfo.start("projinfo", {"--list-crs", "projected", "--authority", "EPSG"});
    if (!projinfo.waitForFinished(60000) || projinfo.exitCode() != 0)
        GTEST_SKIP() << "projinfo is not installed";
    std::set<QString> expected;
    // Cuts each line at its first blank, leaving for instance "EPSG:31467"; lines that do not
    // begin with the authority are dropped.
    for (const QByteArray& line : projinfo.readAllStandardOutput().split('\n'))
        if (line.startsWith("EPSG:"))
            expected.insert(QString::fromUtf8(line.left(line.indexOf(' '))));

    auto kit = CreateProjKit();
    kit->coordconv_init(QString());
    TKitRecord record;
    auto search = kit->coordconv_findfirst(QString(), ekProjected, record);
    ASSERT_TRUE(search);
    std::set<QString> found;
    bool dhdnSeen = false;
    size_t records = 0;
    // findfirst has already filled the record, so the body runs before the first findnext; a plain
    // while loop would miss the first system.
    do {
        ++records;
        EXPECT_EQ(record.FileName, QStringLiteral("EPSG:%1").arg(record.Epsg));
        found.insert(record.FileName);
        if (record.Epsg == 2393) { // used in two areas: one record naming both
            EXPECT_EQ(record.Area.count("; "), 1);
        }
        if (record.Epsg == 31467) {
            dhdnSeen = true;
            EXPECT_EQ(record.Name, "DHDN / 3-degree Gauss-Kruger zone 3");
            EXPECT_TRUE(record.Area.startsWith("Germany"));
        }
    } while (kit->coordconv_findnext(*search, record));
    // Asking again after the end must keep answering false.
    EXPECT_FALSE(kit->coordconv_findnext(*search, record));
    EXPECT_TRUE(dhdnSeen);
    EXPECT_EQ(found, expected);
    // The set hides repeats, so the count is compared too: a system returned once per area would
    // leave the set equal but raise the count.
    EXPECT_EQ(records, found.size()); // each system once
    EXPECT_EQ(found.count("EPSG:32662"), 0u); // deprecated

    // The new search is opened before the assignment destroys the old handle, so two searches
    // exist on the kit for a moment.
    search = kit->coordconv_findfirst(QString(), ekGeographic, record);
    ASSERT_TRUE(search);
    bool wgs84Seen = false;
    do
        wgs84Seen = wgs84Seen || (record.Epsg == 4326 && record.Name == "WGS 84" && record.Area == "World.");
    while (kit->coordconv_findnext(*search, record));
    EXPECT_TRUE(wgs84Seen);
    // 16 is neither of the two kinds, so there is nothing to find and the handle is nil.
    EXPECT_FALSE(kit->coordconv_findfirst(QString(), 16, record));
}
