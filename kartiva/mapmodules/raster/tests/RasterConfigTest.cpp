// The raster module's configurations: capability bits, scale ranges, the sub-map table,
// read-only state, saving, copying and listing the map's files.

#include "kartiva/mapmodules/raster/KartivaMapRaster_TLB.h"
#include "kartiva/mapmodules/raster/MapConfigRaster.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "platform/com/ComObj.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using testsupport::ErrorOf;

namespace {

const QString kRasterId = QString::fromLatin1(SRasterMapModuleId);

// One sub-map for ConfigOf; the defaults give a valid map with one tile. The tests fill it by
// position, so a new field belongs at the end.
struct TMapData {
    int64_t Scale = 25000;
    QString Name = QStringLiteral("Karte");
    int Tiles = 1;
    TDateTime From = 0, To = 0;
    const char* InZoom = nullptr; // stored text; none leaves it absent
    const char* OutZoom = nullptr;
    QString Directory = QString();
};

// Builds a description in memory and hands it over as XML text, so each configuration parses its
// own copy as it would a stored string. Folder becomes its base directory.
ComPtr<IMapConfig> ConfigOf(const std::vector<TMapData>& Maps, const QString& Folder = QString())
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(kRasterId);
    for (const TMapData& S : Maps) {
        const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
        Map->Set_Name(S.Name);
        Map->Set_Directory(S.Directory);
        Map->Set_FromDate(S.From);
        Map->Set_ToDate(S.To);
        const ComPtr<IXMLScale> Scale = Map->Get_ScaleOptions();
        Scale->Set_Scale(S.Scale);
        const ComPtr<IXMLZoom_boundary> Zoom = Scale->Get_zoom_boundary();
        Zoom->SetAttribute(QStringLiteral("InZoom"), S.InZoom ? Variant(S.InZoom) : Variant::Null());
        Zoom->SetAttribute(QStringLiteral("OutZoom"), S.OutZoom ? Variant(S.OutZoom) : Variant::Null());
        // The tiles are names only, t0.png, t1.png and so on; no files are made for them.
        for (int t = 0; t < S.Tiles; ++t)
            Map->Get_RasterTile()->Add()->Set_RelFilePath(QStringLiteral("t%1.png").arg(t));
    }
    return ComPtr<IMapConfig>(new TMapConfigRaster(QString(), Root->GetXML(), Folder, QString()));
}

// Makes the file and the folders above it. A failed ASSERT_TRUE leaves only this helper, not the
// calling test.
void Touch(const QString& FileName, const QByteArray& Bytes = "x")
{
    QDir().mkpath(QFileInfo(FileName).path());
    QFile F(FileName);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
}

} // namespace

// The two results differ by 8: that bit is set while each map has one tile (88) and clear once one
// of them has two (80).
TEST(RasterMapConfig, FeaturesAndScaleRanges)
{
    EXPECT_EQ(ConfigOf({{}, {}})->Get_Features(), 88);
    TMapData Two;
    Two.Tiles = 2;
    EXPECT_EQ(ConfigOf({{}, Two, {}})->Get_Features(), 80);

    // The third case divides and multiplies by the zooms: 50000 / 3 rounds to 16667, and 50000 * 4
    // is 200000. With an InZoom of 0 the expected range is 1 to 100 times the scale, 5000000,
    // whatever OutZoom says. With no zooms, 100 * 30000000 would be 3000000000, more than an
    // int32_t holds, so the limit 2147483600 is expected.
    const struct {
        TMapData map;
        int32_t min, max;
    } Cases[] = {
        {{50000, {}, 1, 0, 0, "0", "4"}, 1, 5000000},
        {{30000000, {}, 1, 0, 0, nullptr, nullptr}, 1, 2147483600},
        {{50000, {}, 1, 0, 0, "3", "4"}, 16667, 200000},
    };
    for (const auto& C : Cases) {
        int32_t Min = 0, Max = 0;
        ConfigOf({C.map})->MultiMapScaleRange(0, Min, Max);
        EXPECT_EQ(Min, C.min) << C.map.Scale;
        EXPECT_EQ(Max, C.max) << C.map.Scale;
    }
    // Without maps the range comes back inverted, so that merging any real range into it gives
    // that range. The zeros set here show that the call wrote both values.
    int32_t Min = 0, Max = 0;
    ConfigOf({})->MultiMapScaleRange(-1, Min, Max);
    EXPECT_EQ(Min, 2147483647);
    EXPECT_EQ(Max, -2147483647);
    // Index 7 does not exist, so the range spans both maps: the smaller minimum of 16667 and 1,
    // and the larger maximum of 200000 and 5000000.
    ConfigOf({Cases[2].map, Cases[0].map})->MultiMapScaleRange(7, Min, Max);
    EXPECT_EQ(Min, 1);
    EXPECT_EQ(Max, 5000000);
}

// Maps of one scale and name form one row, in the order of their first appearance.
TEST(RasterMapConfig, MultiMapConfigGroupsByScaleAndName)
{
    // A and B differ only in the case of the name and in their dates, so they share a row; C has
    // another scale and gets its own. They are passed as A, C, B to show that grouping does not
    // need neighbours.
    TMapData A{25000, QStringLiteral("Stadt"), 1, 45000, 45100};
    TMapData B{25000, QStringLiteral("STADT"), 1, 46000, 46100};
    TMapData C{50000, QStringLiteral("Stadt"), 1, 0, 0};
    Variant Table;
    ASSERT_TRUE(ConfigOf({A, C, B})->MultiMapConfig(Table));
    const SafeArray& Rows = Table.Array();
    ASSERT_EQ(Rows.DimCount(), 2);
    // High bounds count from zero: two rows, and three columns for scale, name and entries.
    EXPECT_EQ(Rows.HighBound(1), 1);
    EXPECT_EQ(Rows.HighBound(2), 2);
    EXPECT_EQ(Rows.Get({0, 0}).AsInt64(), 25000);
    EXPECT_EQ(Rows.Get({0, 1}).AsString(), QStringLiteral("Stadt"));
    // Each entry is an array of from date, to date and the map's index in the description. B
    // stands third there, hence the 2 below, while C in row 1 has index 1.
    const SafeArray& Entries = Rows.Get({0, 2}).Array();
    ASSERT_EQ(Entries.HighBound(1), 1);
    EXPECT_EQ(Entries.Get({0}).Array().Get({0}).AsDate(), 45000);
    EXPECT_EQ(Entries.Get({0}).Array().Get({2}).AsInteger(), 0);
    EXPECT_EQ(Entries.Get({1}).Array().Get({1}).AsDate(), 46100);
    EXPECT_EQ(Entries.Get({1}).Array().Get({2}).AsInteger(), 2);
    EXPECT_EQ(Rows.Get({1, 2}).Array().Get({0}).Array().Get({2}).AsInteger(), 1);

    // An empty configuration: no rows, and true.
    const ComPtr<IMapConfig> Empty(new TMapConfigRaster());
    EXPECT_EQ(Empty->Get_MapSchema()->Get_GUID(), kRasterId);
    ASSERT_TRUE(Empty->MultiMapConfig(Table));
    // A zero-based table with no rows has the high bound -1.
    EXPECT_EQ(Table.Array().HighBound(1), -1);
}

TEST(RasterMapConfig, ReadOnlyRefusesChanges)
{
    QTemporaryDir Dir;
    const ComPtr<IMapConfig> Config = ConfigOf({{}});
    // Read-only can be switched on but not off again: the second call must have no effect.
    Config->Set_ReadOnly(true);
    Config->Set_ReadOnly(false);
    EXPECT_TRUE(Config->Get_ReadOnly());
    for (const std::function<void()>& Change : std::vector<std::function<void()>>{
             [&] { Config->SaveConfig(Dir.filePath(QStringLiteral("m.kor"))); },
             [&] { Config->CopyMap(Dir.filePath(QStringLiteral("copy"))); }}) {
        try {
            Change();
            ADD_FAILURE() << "a read-only configuration changed";
        } catch (const EOleException& E) {
            // Text and source are compared exactly, so a change to SConfigReadOnly needs the same
            // change here.
            EXPECT_EQ(E.Message(), QStringLiteral("Configuration cannot be chaned"));
            EXPECT_EQ(E.Source(), QStringLiteral("KartivaMapRaster"));
        }
    }
    // Nothing may be left behind, not even a folder, so the refusal has to come before any
    // writing.
    EXPECT_TRUE(QDir(Dir.path()).isEmpty());
}

// A saved description is ISO-8859-1 XML that xmllint accepts, keeps other characters as
// character references and opens again with its sub-map folders relative to it.
TEST(RasterMapConfig, SavedDescriptionsOpenAgain)
{
    QTemporaryDir Dir;
    TMapData Map;
    // Ł and ź lie outside ISO-8859-1 while ó lies inside it, so one name covers both kinds of
    // character.
    Map.Name = QStringLiteral("Łódź");
    // An absolute folder beside maps, which saving has to turn into a relative one.
    Map.Directory = Dir.filePath(QStringLiteral("tiles"));
    const ComPtr<IMapConfig> Config = ConfigOf({Map});
    const QString File = Dir.filePath(QStringLiteral("maps/city.kor"));
    QDir().mkpath(Dir.filePath(QStringLiteral("maps")));
    Config->SaveConfig(File);
    EXPECT_EQ(Config->Get_configFile(), File);
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Bytes = F.readAll();
    EXPECT_TRUE(Bytes.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << Bytes.left(60).constData();
    // Decimal and hexadecimal references are both accepted, and ó may also be the raw byte F3. The
    // literal is split after \xf3 because the following d would otherwise be read as part of the
    // hexadecimal escape.
    EXPECT_TRUE(Bytes.contains("&#321;&#243;d&#378;") || Bytes.contains("&#x141;\xf3" "d&#x17A;")
                || Bytes.contains("&#321;\xf3" "d&#378;"))
        << Bytes.constData();
    // From maps/, where the file lies, the tiles folder is one level up; the stored form ends in a
    // slash.
    EXPECT_TRUE(Bytes.contains("Directory=\"../tiles/\"")) << Bytes.constData();
    // Runs only where xmllint is installed; elsewhere the other checks still stand.
    if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
        EXPECT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--noout"), File}), 0);
    }
    // The target is the only file in its folder, so the temporary file is gone after the rename.
    EXPECT_TRUE(QDir(Dir.filePath(QStringLiteral("maps"))).entryList(QDir::Files) == QStringList{QStringLiteral("city.kor")});

    const ComPtr<IMapConfig> Reopened(new TMapConfigRaster(File, QString(), Dir.filePath(QStringLiteral("maps/")), QString()));
    const ComPtr<IXMLMap> Sub = Reopened->Get_MapSchema()->Get_MultiMap()->Get_Item(0);
    EXPECT_EQ(Sub->Get_Name(), QStringLiteral("Łódź"));
    EXPECT_EQ(Sub->Get_Directory(), QStringLiteral("../tiles/"));
    // The string form is relative to the folder asked for.
    const QString Text = Reopened->GetConfigString(Dir.path() + u'/');
    // Seen from the parent folder, maps/ joined with ../tiles/ comes down to tiles/.
    EXPECT_TRUE(Text.contains(QStringLiteral("Directory=\"tiles/\""))) << Text.toStdString();
}

// Copying takes the tiles that lie in each map's folder; a tile name that leaves it (or
// an absolute one) copies nothing and nothing is written outside the destination.
TEST(RasterMapConfig, CopyMapAndMapFiles)
{
    QTemporaryDir Dir;
    const QString Maps = Dir.filePath(QStringLiteral("maps/"));
    Touch(Maps + QStringLiteral("t0.png"));
    Touch(Maps + QStringLiteral("t1.png"));
    Touch(Maps + QStringLiteral("sub/t2.png"));
    // Lies outside the map's folder but exists, so it can be missing from the copy only because
    // its name was refused.
    Touch(Dir.filePath(QStringLiteral("x.png")));
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(kRasterId);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    Map->Set_Directory(QStringLiteral("maps/"));
    // Covers a name whose case differs from the file on disk, a plain one, one in a subfolder, two
    // that leave the folder and one without a file.
    for (const QString& Name : {QStringLiteral("T0.PNG"), QStringLiteral("t1.png"), QStringLiteral("sub/t2.png"),
                                QStringLiteral("../x.png"), Dir.filePath(QStringLiteral("x.png")), QStringLiteral("gone.png")})
        Map->Get_RasterTile()->Add()->Set_RelFilePath(Name);
    const ComPtr<IMapConfig> Config(new TMapConfigRaster(QString(), Root->GetXML(), Dir.path() + u'/', QString()));

    const QString Copy = Dir.filePath(QStringLiteral("out/copy"));
    Config->CopyMap(Copy);
    QStringList Copied = QDir(Copy).entryList(QDir::Files);
    Copied.sort();
    // T0.PNG is found as t0.png and copied under the name on disk. entryList does not descend, so
    // sub/t2.png cannot appear here.
    EXPECT_EQ(Copied, (QStringList{QStringLiteral("t0.png"), QStringLiteral("t1.png")}));
    // The name ../x.png joined to out/copy would land in out, which must hold no file.
    EXPECT_EQ(QDir(Dir.filePath(QStringLiteral("out"))).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("x.png")});

    // Starts with an entry to show that GetMapFiles replaces the list's contents and does not
    // append.
    const std::shared_ptr<QStringList> Files = std::make_shared<QStringList>(QStringList{QStringLiteral("old")});
    Config->GetMapFiles(Dir.path() + u'/', TStringsAdapter::Attach(Files).Get());
    // Names keep the spelling and order of the description, and gone.png is listed though no such
    // file exists. The two names that leave the folder are left out.
    EXPECT_EQ(*Files, (QStringList{Maps + QStringLiteral("T0.PNG"), Maps + QStringLiteral("t1.png"),
                                   Maps + QStringLiteral("sub/t2.png"), Maps + QStringLiteral("gone.png")}));
    // Another base: where the files would be with the description moved there.
    Config->GetMapFiles(QStringLiteral("/elsewhere/"), TStringsAdapter::Attach(Files).Get());
    // The new base is joined with the map's folder maps/ and the tile name; nothing has to exist
    // there.
    EXPECT_EQ(Files->value(1), QStringLiteral("/elsewhere/maps/t1.png"));
    const ComPtr<IMapConfig> None = ConfigOf({});
    // With no maps the list is still emptied of the earlier names.
    None->GetMapFiles(Dir.path(), TStringsAdapter::Attach(Files).Get());
    EXPECT_TRUE(Files->isEmpty());

    // A destination that cannot be made.
    Touch(Dir.filePath(QStringLiteral("blocked")));
    // The parent of the destination is a plain file, so the folder cannot be made.
    EXPECT_EQ(ErrorOf([&] { Config->CopyMap(Dir.filePath(QStringLiteral("blocked/inside"))); }),
              QStringLiteral("Copying of map data failed!"));
}
