// The converter's own rules, over a kit double: angle notations, the missing converter,
// how a text becomes a code, the 2-D and 3-D forms, failures of the kit, the enumeration,
// the converter information and the dialog's road.

#include "kartiva/gps/CoordConv.h"
#include "kartiva/gps/DlgCoordConv.h"
#include "kartiva/gps/tests/KitDouble.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Fixture {
    std::shared_ptr<TKitScript> script = std::make_shared<TKitScript>();
    ComPtr<TCoordConv> conv{new TCoordConv(std::make_unique<TKitDouble>(script))};
    IDispatch* Disp() const { return static_cast<ICoordConv*>(conv.Get()); }
};

platform::coordconv::TKitRecord Record(const char* name, int32_t epsg)
{
    return {QString::fromUtf8(name), QStringLiteral("EPSG:%1").arg(epsg), epsg, QStringLiteral("Area of %1").arg(epsg)};
}

} // namespace

TEST(CoordConv, FormatWGS84Notations)
{
    struct Case {
        double src;
        int from;
        int to;
        double expected;
    } cases[] = {
        {51.5, WGS84_G, WGS84_GMS, 513000},
        {513000, WGS84_GMS, WGS84_G, 51.5},
        {51.5, WGS84_G, WGS84_GM, 5130},
        {5130, WGS84_GM, WGS84_G, 51.5},
        {-51.5, WGS84_G, WGS84_GMS, -513000},
        {-51.5, WGS84_G, WGS84_GM, -5130},
        {-5130, WGS84_GM, WGS84_G, -51.5},
        {0.5, WGS84_G, WGS84_TS, 1800000},
        {1800000, WGS84_TS, WGS84_G, 0.5},
        {51 + 23.0 / 60 + 45.678 / 3600, WGS84_G, WGS84_GMS, 512345.678},
        {512345.678, WGS84_GMS, WGS84_TS, 185025678},
        {185400000, WGS84_TS, WGS84_GMS, 513000},
        {512345.678, WGS84_GMS, WGS84_GM, 5123.7613},
        {12.123456789, WGS84_G, WGS84_G, 12.123456789}, // the same notation: unchanged
        {1, WGS84_TS, WGS84_G, 0.0000003},                // seven decimals
        {0.5, WGS84_TS, WGS84_GMS, 0},                    // halves round to even
        {1.5, WGS84_TS, WGS84_GMS, 0.002},
        {2.5, WGS84_TS, WGS84_GMS, 0.002},
        {51.5, 7, WGS84_G, 0}, // unknown notations
        {51.5, WGS84_G, 7, 0},
    };
    Fixture f;
    for (const QLocale& locale : {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        const testsupport::ScopedLocale scoped(locale);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.src << " " << c.from << " -> " << c.to);
            EXPECT_NEAR(f.conv->FormatWGS84(c.src, c.from, c.to), c.expected, 1e-9);
        }
    }
    // Values that do not fit the fixed notations fail the call, also late bound.
    EXPECT_THROW(f.conv->FormatWGS84(12345678, WGS84_GMS, WGS84_G), Exception);
    EXPECT_THROW(f.conv->FormatWGS84(123456, WGS84_GM, WGS84_G), Exception);
    EXPECT_THROW(f.conv->FormatWGS84(std::nan(""), WGS84_G, WGS84_GMS), Exception);
    EXPECT_THROW(OleCall(f.Disp(), "FormatWGS84", {Variant(std::nan("")), Variant(2), Variant(3)}), EOleException);
}

TEST(CoordConv, WithoutConverterTheCallsFailAsCoordConv)
{
    Fixture f;
    double a = 7, b = 7, c = 7;
    QString s1, s2, s3, s4;
    bool d1 = true, d2 = true;
    const auto expectNotInitialised = [](const std::function<void()>& call) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Message(), "Transformer not initialised!");
            EXPECT_EQ(e.Source(), "CoordConv");
        }
    };
    expectNotInitialised([&] { f.conv->TransformFromWGS84(48, 9, 0, a, b, c); });
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    expectNotInitialised([&] { f.conv->TransformToWGS84(1, 2, 0, a, b, c); });
    expectNotInitialised([&] { f.conv->TransformerInfo(s1, s2, s3, s4, d1, d2); });
    // Late bound the same failure comes back as the error information.
    expectNotInitialised([&] {
        OleCall(f.Disp(), "TransformToWGS84",
                {Variant(1.0), Variant(2.0), Variant(0.0), Variant::ByRef(&a), Variant::ByRef(&b), Variant::ByRef(&c)});
    });
    EXPECT_TRUE(f.script->Calls.isEmpty());
}

TEST(CoordConv, ConfigTransformerFromEPSGTurnsTheTextIntoACode)
{
    Fixture f;
    struct Case {
        const char* text;
        bool shift;
        bool result;
        const char* kitCall; // empty: the kit is not asked
    } cases[] = {
        {"31467", true, true, "epsg 31467 1"},                             // a code of the table
        {"System=\"UTM\" Zone=\"32 North\"", true, true, "epsg 32632 1"}, // a record naming system and zone
        {"25832", false, true, "epsg 25832 0"},                            // outside the table: unchanged
        {"0031467", true, true, "epsg 31467 1"},
        {"99999", true, false, "epsg 99999 1"}, // the kit knows no such system
        {"abc", true, false, ""},
        {"", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        f.script->Calls.clear();
        EXPECT_EQ(f.conv->ConfigTransformerFromEPSG(QString::fromUtf8(c.text), c.shift), c.result);
        EXPECT_EQ(f.script->Calls, c.kitCall[0] ? QStringList{c.kitCall} : QStringList{});
    }
    // A failure leaves no converter, whatever was configured before.
    ASSERT_TRUE(f.conv->ConfigTransformerFromEPSG("31467", true));
    EXPECT_FALSE(f.conv->ConfigTransformerFromEPSG("abc", true));
    double x, y, z;
    EXPECT_THROW(f.conv->TransformFromWGS84(48, 9, 0, x, y, z), EOleException);
    // An error inside the kit gives false, never a failure.
    f.script->FailCreate = true;
    EXPECT_FALSE(f.conv->ConfigTransformerFromEPSG("31467", true));
    // Late bound as well.
    f.script->FailCreate = false;
    EXPECT_FALSE(OleCall(f.Disp(), "ConfigTransformerFromEPSG", {Variant("abc"), Variant(true)}).AsBoolean());
    EXPECT_TRUE(OleCall(f.Disp(), "ConfigTransformerFromEPSG", {Variant("32632"), Variant(true)}).AsBoolean());
}

TEST(CoordConv, TwoAndThreeDimensionalForms)
{
    Fixture f;
    ASSERT_TRUE(f.conv->ConfigTransformerFromEPSG("32632", true));
    double x = 1, y = 1, z = 1;
    f.script->Calls.clear();
    // Altitude exactly 0, or not a number: the plain conversion, z stays 0.
    EXPECT_TRUE(f.conv->TransformFromWGS84(48.5, 9.25, 0, x, y, z));
    EXPECT_EQ(x, 9250);
    EXPECT_EQ(y, 48500);
    EXPECT_EQ(z, 0);
    EXPECT_TRUE(f.conv->TransformFromWGS84(48.5, 9.25, std::nan(""), x, y, z));
    EXPECT_EQ(z, 0);
    EXPECT_TRUE(f.conv->TransformFromWGS84(48.5, 9.25, 310, x, y, z));
    EXPECT_EQ(z, 310.5);
    EXPECT_EQ(f.script->Calls, (QStringList{"convert 9.25 48.5", "convert 9.25 48.5", "convert_3D 9.25 48.5 310"}));

    f.script->Calls.clear();
    double lat = 1, lon = 1, alt = 1;
    EXPECT_TRUE(f.conv->TransformToWGS84(9250, 48500, 0, lat, lon, alt));
    EXPECT_EQ(lon, 9.25);
    EXPECT_EQ(lat, 48.5);
    EXPECT_EQ(alt, 0);
    EXPECT_TRUE(f.conv->TransformToWGS84(9250, 48500, 310.5, lat, lon, alt));
    EXPECT_EQ(alt, 310);
    EXPECT_EQ(f.script->Calls, (QStringList{"invert 9250 48500", "invert_3D 9250 48500 310.5"}));

    // Errors of the kit: from WGS84 a false result with zero outputs, to WGS84 a failure.
    f.script->FailConvert = true;
    EXPECT_FALSE(f.conv->TransformFromWGS84(48.5, 9.25, 310, x, y, z));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    EXPECT_THROW(f.conv->TransformToWGS84(1, 2, 0, lat, lon, alt), Exception);
    EXPECT_EQ(lat, 0);
    EXPECT_EQ(lon, 0);
}

TEST(CoordConv, EnumerationFirstNextThenFalse)
{
    Fixture f;
    f.script->Projected = {Record("A / one", 1001), Record("B / two", 1002), Record("C", 1003)};
    QString file, name, epsg, area;
    // Nothing running yet.
    EXPECT_FALSE(f.conv->GetNextSupportedCS(CS_proj, file, name, epsg, area));
    ASSERT_TRUE(f.conv->GetFirstSupportedCS(CS_proj, file, name, epsg, area));
    EXPECT_EQ(file, "EPSG:1001");
    EXPECT_EQ(name, "A / one");
    EXPECT_EQ(epsg, "1001");
    EXPECT_EQ(area, "Area of 1001");
    EXPECT_TRUE(f.conv->GetNextSupportedCS(CS_proj, file, name, epsg, area));
    EXPECT_EQ(epsg, "1002");
    // The kind was fixed by the first call.
    EXPECT_TRUE(f.conv->GetNextSupportedCS(CS_geogr, file, name, epsg, area));
    EXPECT_EQ(epsg, "1003");
    EXPECT_FALSE(f.conv->GetNextSupportedCS(CS_proj, file, name, epsg, area));
    EXPECT_TRUE(file.isEmpty() && name.isEmpty() && epsg.isEmpty() && area.isEmpty());
    f.script->Calls.clear();
    EXPECT_FALSE(f.conv->GetNextSupportedCS(CS_proj, file, name, epsg, area));
    EXPECT_FALSE(f.conv->GetNextSupportedCS(CS_proj, file, name, epsg, area));
    EXPECT_TRUE(f.script->Calls.isEmpty()); // the search has ended
    // A kind without records, late bound with the out parameters.
    Variant vf, vn, ve, va;
    EXPECT_FALSE(OleCall(f.Disp(), "GetFirstSupportedCS",
                         {Variant(int32_t(CS_geogr)), Variant::ByRef(&vf), Variant::ByRef(&vn), Variant::ByRef(&ve),
                          Variant::ByRef(&va)})
                     .AsBoolean());
    EXPECT_EQ(vf.AsString(), "");
}

TEST(CoordConv, TransformerInfoByKind)
{
    Fixture f;
    ASSERT_TRUE(f.conv->ConfigTransformerFromEPSG("31467", true));
    for (const auto& [kind, prj, geo] : {std::tuple{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}}) {
        f.script->Kind = kind;
        QString coordSysPrj, epsgPrj, coordSysGeo, epsgGeo;
        bool doPrj = !prj, doGeo = !geo;
        EXPECT_TRUE(f.conv->TransformerInfo(coordSysPrj, epsgPrj, coordSysGeo, epsgGeo, doPrj, doGeo));
        EXPECT_EQ(coordSysPrj, "Projected 31467");
        EXPECT_EQ(epsgPrj, "31467");
        EXPECT_EQ(coordSysGeo, "Geographic");
        EXPECT_EQ(epsgGeo, "4314");
        EXPECT_EQ(doPrj, prj) << kind;
        EXPECT_EQ(doGeo, geo) << kind;
    }
}

TEST(CoordConv, ConfigTransformerFromFilePassesTheNames)
{
    Fixture f;
    EXPECT_TRUE(f.conv->ConfigTransformerFromFile("utm.prj", "wgs.geo"));
    EXPECT_FALSE(f.conv->ConfigTransformerFromFile("", "wgs.geo"));
    EXPECT_FALSE(f.conv->ConfigTransformerFromFile("broken", ""));
    EXPECT_EQ(f.script->Calls, (QStringList{"files utm.prj wgs.geo", "files  wgs.geo", "files broken "}));
    double x, y, z;
    EXPECT_THROW(f.conv->TransformFromWGS84(1, 2, 0, x, y, z), EOleException);
}

TEST(CoordConv, ConfigTransformerFromDialogTakesTheChosenCode)
{
    Fixture f;
    struct Seen {
        ICoordConv* conv = nullptr;
        QString preselected;
    } seen;
    bool ok = true;
    QString answer;
    const TCoordConvDialogRunner previous = SetCoordConvDialogRunner([&](ICoordConv* Conv, QString& Epsg) {
        seen = {Conv, Epsg};
        if (ok)
            Epsg = answer;
        return ok;
    });
    // OK: the dialog's code, with datum shift.
    answer = "31467";
    QString epsg = "System=\"UTM\" Zone=\"32 North\"";
    EXPECT_TRUE(f.conv->ConfigTransformerFromDialog(epsg));
    EXPECT_EQ(seen.conv, static_cast<ICoordConv*>(f.conv.Get()));
    EXPECT_EQ(seen.preselected, "32632");
    EXPECT_EQ(epsg, "31467");
    EXPECT_EQ(f.script->Calls.last(), "epsg 31467 1");
    // Cancel: the code of the text given, and whether a converter came of it.
    ok = false;
    epsg = "System=\"UTM\" Zone=\"32 North\"";
    EXPECT_TRUE(f.conv->ConfigTransformerFromDialog(epsg));
    EXPECT_EQ(epsg, "32632");
    EXPECT_EQ(f.script->Calls.last(), "epsg 32632 1");
    epsg = "abc";
    EXPECT_FALSE(f.conv->ConfigTransformerFromDialog(epsg));
    EXPECT_EQ(epsg, "abc");
    // OK with an empty code: OK, but no converter.
    ok = true;
    answer.clear();
    epsg = "31467";
    EXPECT_TRUE(f.conv->ConfigTransformerFromDialog(epsg));
    EXPECT_TRUE(epsg.isEmpty());
    double x, y, z;
    EXPECT_THROW(f.conv->TransformFromWGS84(1, 2, 0, x, y, z), EOleException);
    SetCoordConvDialogRunner(previous);
}

TEST(CoordConv, InitTransformerBuildsThePresetsOnceAndSharesThem)
{
    QTemporaryDir dir;
    Fixture f;
    f.script->Projected = {Record("b proj / x", 2), Record("A proj / y", 1)};
    f.script->Geographic = {Record("C geo", 3)};
    // Preset members need the list; the file members do not.
    Variant list;
    EXPECT_THROW(f.conv->GetProjectionList(list), EOleException);
    EXPECT_THROW(f.conv->IsEpsgSupported("1"), EOleException);
    EXPECT_FALSE(f.conv->SavePreSets(dir.filePath("x.dat")));

    const QString folder = QDir::toNativeSeparators(dir.path());
    f.conv->InitTransformer(folder);
    EXPECT_EQ(f.conv->DefinitionFolder(), dir.path() + "/");
    EXPECT_EQ(f.script->Calls.first(), "init " + dir.path() + "/");
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("PreSet.dat")));
    ASSERT_TRUE(f.conv->Presets());
    QStringList names;
    for (const TCoordinateSys& e : *f.conv->Presets())
        names << e.Name + "|" + e.CSType;
    EXPECT_EQ(names, (QStringList{"A proj / y|1", "b proj / x|1", "C geo|2"}));

    // A second converter of the same folder shares the list and does not enumerate.
    Fixture g;
    g.conv->InitTransformer(dir.path() + "/");
    EXPECT_EQ(g.conv->Presets(), f.conv->Presets());
    EXPECT_FALSE(g.script->Calls.join(",").contains("findfirst"));
    EXPECT_TRUE(g.conv->IsEpsgSupported("3"));

    // A failing enumeration leaves an empty list and fails the call.
    Fixture h;
    h.script->Projected = {Record("P", 5)};
    h.script->FailEnumeration = true;
    QTemporaryDir other;
    try {
        h.conv->InitTransformer(other.path());
        FAIL() << "no failure";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "Could not create correct PreSet list!");
        EXPECT_EQ(e.Source(), "CoordConv");
    }
    ASSERT_TRUE(h.conv->Presets());
    EXPECT_TRUE(h.conv->Presets()->empty());
    EXPECT_FALSE(QFileInfo::exists(other.filePath("PreSet.dat")));
}
