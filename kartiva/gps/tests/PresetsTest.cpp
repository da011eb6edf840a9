// The preset list: its queries through ICoordConv, the bytes of PreSet.dat, loading and
// saving, and the first list built from PROJ's database.

#include "kartiva/gps/CoordConv.h"
#include "kartiva/gps/tests/KitDouble.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// Builds the entry as the list holds it, with the file name derived from the code: "31467" gives
// "EPSG:31467". Type "1" is used for projected systems and "2" for geographic ones.
TCoordinateSys Entry(const char* name, const char* epsg, const char* area, const char* type = "1")
{
    return MakeCoordinateSys(QString::fromUtf8(name), QStringLiteral("EPSG:") + epsg, epsg, QString::fromUtf8(area), type);
}

// Two entries share a projection and the third has no datum, so the queries meet both a projection
// with several datums and one with none. The degree signs make two of the areas non-ASCII.
const TCoordPresetList kGermany = {
    Entry("DHDN / Gauss-Kruger zone 3", "31467", "Germany - west of 10.5\u00b0E"),
    Entry("DHDN / Gauss-Kruger zone 4", "31468", "Germany - 10.5\u00b0E to 13.5\u00b0E"),
    Entry("WGS 84", "4326", "World.", "2"),
};

// A converter over the kit double holding List.
ComPtr<TCoordConv> ConverterWith(const TCoordPresetList& List, const QTemporaryDir& Dir)
{
    ComPtr<TCoordConv> conv(new TCoordConv(std::make_unique<TKitDouble>(std::make_shared<TKitScript>())));
    const QString file = Dir.filePath("list.dat");
    // The list reaches the converter by way of a real file, so each test built on this also passes
    // through WritePresetFile and LoadPreSets. A second call with the same folder overwrites
    // list.dat, which does not matter to a converter that has already loaded it.
    WritePresetFile(file, List);
    conv->LoadPreSets(file, true);
    return conv;
}

// A file that cannot be opened gives an empty array, which then fails the byte comparison.
QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Names(const TCoordPresetList& List)
{
    QStringList names;
    for (const TCoordinateSys& e : List)
        names << e.Name;
    return names;
}

// Joins with "|" so that a whole list is compared and printed as one text. An empty list and a
// list of one empty text both give "", so tests that must tell them apart check the element count
// as well.
std::string Text(const QStringList& list)
{
    return list.join("|").toStdString();
}

std::string TextsIn(const Variant& v)
{
    return Text(TextsOf(v));
}

} // namespace

TEST(CoordPresets, EntriesSplitTheirNames)
{
    const TCoordinateSys a = Entry("DHDN / 3-degree Gauss-Kruger zone 3", "31467", "Germany");
    EXPECT_EQ(a.Projection, "DHDN");
    EXPECT_EQ(a.Datum, "3-degree Gauss-Kruger zone 3");
    // Outer blanks are trimmed, and without a " / " the whole name becomes the projection and the
    // datum stays empty.
    const TCoordinateSys b = Entry("  WGS 84 ", "4326", "World.", "2");
    EXPECT_EQ(b.Projection, "WGS 84");
    EXPECT_EQ(b.Datum, "");
    // Only the first " / " divides.
    const TCoordinateSys c = Entry("A / B / C", "1", "");
    EXPECT_EQ(c.Projection, "A");
    EXPECT_EQ(c.Datum, "B / C");
}

TEST(CoordPresets, QueriesOfTheList)
{
    QTemporaryDir dir;
    ComPtr<TCoordConv> conv = ConverterWith(kGermany, dir);
    Variant list;
    conv->GetProjectionList(list);
    EXPECT_EQ(TextsIn(list), "DHDN|WGS 84");
    ASSERT_TRUE(list.IsArray());
    // Callers get a zero-based array of BSTR: two projections have the bounds 0 and 1, although
    // the list has three entries.
    EXPECT_EQ(list.Array().ElementType(), VT_BSTR);
    EXPECT_EQ(list.Array().LowBound(1), 0);
    EXPECT_EQ(list.Array().HighBound(1), 1);
    // Lower case on purpose: projection names are matched without regard to case.
    conv->GetDatumList("dhdn", list);
    EXPECT_EQ(TextsIn(list), "Gauss-Kruger zone 3|Gauss-Kruger zone 4");
    conv->GetDatumList("WGS 84", list);
    ASSERT_TRUE(list.IsArray());
    EXPECT_EQ(list.Array().ElementCount(), 1); // the entry without datum gives an empty text
    EXPECT_EQ(TextsIn(list), "");
    // An unknown projection gives an empty Variant, not an array without elements. The variable
    // still holds the previous answer, so this also shows that the old result is cleared.
    conv->GetDatumList("Nowhere", list);
    EXPECT_TRUE(list.IsEmpty());

    EXPECT_EQ(conv->GetEpsg("WGS 84", ""), "4326");
    EXPECT_EQ(conv->GetEpsg("dhdn", "GAUSS-KRUGER ZONE 4"), "31468");
    // An empty datum is not a wildcard. Both DHDN entries have a datum, so nothing matches,
    // whereas "WGS 84" above matches its entry without one.
    EXPECT_EQ(conv->GetEpsg("DHDN", ""), "");
    EXPECT_EQ(conv->GetArea("DHDN", "Gauss-Kruger zone 3"), "Germany - west of 10.5\u00b0E");
    EXPECT_EQ(conv->GetArea("DHDN", "zone 9"), "");
    EXPECT_EQ(conv->SearchProjection("31467"), "DHDN");
    EXPECT_EQ(conv->SearchDatum("31468"), "Gauss-Kruger zone 4");
    EXPECT_EQ(conv->SearchDatum("4326"), "");
    EXPECT_EQ(conv->SearchArea("4326"), "World.");
    EXPECT_EQ(conv->SearchProjection("99"), "");
    EXPECT_TRUE(conv->IsEpsgSupported("31467"));
    EXPECT_FALSE(conv->IsEpsgSupported("31469"));

    Variant codes;
    // Search finds part of a text in any case and returns the codes: "kruger" hits two names,
    // "WORLD" hits the area "World.". An empty search text finds nothing rather than everything.
    conv->Search("kruger", codes);
    EXPECT_EQ(TextsIn(codes), "31467|31468");
    conv->Search("WORLD", codes);
    EXPECT_EQ(TextsIn(codes), "4326");
    conv->Search("", codes);
    EXPECT_TRUE(codes.IsEmpty());
    conv->Search("Atlantis", codes);
    EXPECT_TRUE(codes.IsEmpty());

    // Late bound, with the list in an out parameter.
    Variant out;
    OleCall(static_cast<ICoordConv*>(conv.Get()), "GetDatumList", {Variant("DHDN"), Variant::ByRef(&out)});
    EXPECT_EQ(TextsIn(out), "Gauss-Kruger zone 3|Gauss-Kruger zone 4");
}

TEST(CoordPresets, OrderAndDuplicates)
{
    QTemporaryDir dir;
    // Codes sort as text; the last of equal entries answers; a single entry gives one
    // projection.
    ComPtr<TCoordConv> conv = ConverterWith({Entry("Z / b", "9", "old"), Entry("y / a", "10", "x"),
                                             Entry("Z / b", "12", "new"), Entry("z", "10", "")},
                                            dir);
    Variant list;
    conv->GetEpsgList(list);
    // As text "10" and "12" come before "9". The code 10 belongs to two entries and is listed
    // twice.
    EXPECT_EQ(TextsIn(list), "10|10|12|9");
    conv->GetProjectionList(list);
    EXPECT_EQ(TextsIn(list), "y|Z"); // "Z" and "z" are one projection, the first spelling kept
    // Entries 9 and 12 are both "Z / b", and the later one answers, here also with the case
    // changed in both parts.
    EXPECT_EQ(conv->GetEpsg("z", "B"), "12");
    // Code 10 stands first with area "x" and last with an empty area. The empty text is the last
    // entry's area, not a sign that the code was missing.
    EXPECT_EQ(conv->SearchArea("10"), "");
    EXPECT_EQ(conv->GetArea("Z", "b"), "new");

    ComPtr<TCoordConv> one = ConverterWith({Entry("WGS 84", "4326", "World.", "2")}, dir);
    one->GetProjectionList(list);
    EXPECT_EQ(list.Array().ElementCount(), 1);
    EXPECT_EQ(one->GetEpsg("WGS 84", ""), "4326");
}

TEST(CoordPresets, PreSetDatBytes)
{
    QTemporaryDir dir;
    const QString longArea = QString(300, u'a');
    // The three entries cover the three ways a text is written: short ASCII, text with a character
    // outside ASCII, and text too long for a one-byte length.
    const TCoordPresetList list = {Entry("DHDN / GK 3", "31467", "Germany"), Entry("X", "1", "north of 7\u00b045'N"),
                                   Entry("Y", "2", longArea.toLatin1().constData(), "2")};
    const QString file = dir.filePath("PreSet.dat");
    WritePresetFile(file, list);
    QByteArray expected("\x02\x03", 2); // three entries, as an 8-bit integer
    // A short text is the byte 6, one length byte and the characters, which holds up to 255 bytes.
    // Each entry is seven such values in the order name, file name, projection, datum, code, area,
    // type, and an empty datum is still written, as 6 and 0.
    const auto str = [&](const QByteArray& s) { expected += char(6) + QByteArray(1, char(s.size())) + s; };
    str("DHDN / GK 3");
    str("EPSG:31467");
    str("DHDN");
    str("GK 3");
    str("31467");
    str("Germany");
    str("1");
    str("X");
    str("EPSG:1");
    str("X");
    str("");
    str("1");
    const QByteArray utf8 = QStringLiteral("north of 7\u00b045'N").toUtf8(); // not ASCII: UTF-8
    // The length counts bytes, not characters: the 15 characters of this area take 16 bytes
    // because the degree sign needs two. Copying the integer from memory gives the file's order on
    // a little-endian machine.
    const int32_t utf8Size = int32_t(utf8.size());
    expected += char(20) + QByteArray(reinterpret_cast<const char*>(&utf8Size), 4) + utf8;
    str("1");
    str("Y");
    str("EPSG:2");
    str("Y");
    str("");
    str("2");
    // 300 is 0x12C, stored lowest byte first as 2c 01 00 00.
    expected += char(12) + QByteArray("\x2c\x01\x00\x00", 4) + longArea.toLatin1(); // longer than 255
    str("2");
    // Compared as hex so that a mismatch prints readably although the data holds zero bytes.
    EXPECT_EQ(FileBytes(file).toHex().toStdString(), expected.toHex().toStdString());

    // Counts beyond 127 take the 16-bit form.
    TCoordPresetList many(200, Entry("A", "1", ""));
    WritePresetFile(file, many);
    // 200 is 0xC8, which no longer fits a signed 8-bit integer, so the count is the byte 3
    // followed by c8 00.
    EXPECT_EQ(FileBytes(file).left(3), QByteArray("\x03\xc8\x00", 3));

    // Reading takes the 32-bit count and wide strings as well.
    QByteArray other("\x04\x01\x00\x00\x00", 5);
    // A wide text is the byte 18, a 32-bit count of UTF-16 units and two bytes for each unit:
    // "Name" has the count 4 and then 8 bytes.
    const auto wide = [&](const QString& s) {
        other += char(18);
        const int32_t n = int32_t(s.size());
        other += QByteArray(reinterpret_cast<const char*>(&n), 4);
        for (QChar c : s) {
            const uint16_t u = c.unicode();
            other += QByteArray(reinterpret_cast<const char*>(&u), 2);
        }
    };
    for (const char* s : {"Name", "File", "Proj", "Datum", "7", "\u00c4rea", "2"})
        wide(QString::fromUtf8(s));
    QFile f(dir.filePath("wide.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(other);
    // Closing flushes the data, which has to be on disk before ReadPresetFile opens the same file.
    f.close();
    TCoordPresetList read;
    ReadPresetFile(dir.filePath("wide.dat"), read);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], (TCoordinateSys{"Name", "File", "Proj", "Datum", "7", "\u00c4rea", "2"}));
}

TEST(CoordPresets, SavingAndLoading)
{
    QTemporaryDir dir;
    // Not sorted: the file keeps the list's order.
    const TCoordPresetList list = {kGermany[2], kGermany[0], kGermany[1]};
    ComPtr<TCoordConv> conv = ConverterWith(list, dir);
    const QString file = dir.filePath("saved.dat");
    EXPECT_TRUE(conv->SavePreSets(file));

    ComPtr<TCoordConv> other(new TCoordConv(std::make_unique<TKitDouble>(std::make_shared<TKitScript>())));
    EXPECT_TRUE(other->LoadPreSets(file, true));
    EXPECT_EQ(*other->Presets(), list);
    // With false the file's entries are appended and duplicates are kept, so two more loads turn
    // three entries into nine.
    EXPECT_TRUE(other->LoadPreSets(file, false));
    EXPECT_TRUE(other->LoadPreSets(file, false));
    EXPECT_EQ(Names(*other->Presets()), Names(list) + Names(list) + Names(list));
    // Overriding data replaces the list again; the first converter's list is its own.
    EXPECT_TRUE(other->LoadPreSets(file, true));
    EXPECT_EQ(other->Presets()->size(), 3u);
    EXPECT_EQ(conv->Presets()->size(), 3u);

    // A file of another kind of value fails with the stream's text; what was read stays.
    QByteArray broken = FileBytes(file);
    broken[0] = 2;
    broken[1] = 2; // two entries, but the file holds one and a half
    // The saved order starts with WGS 84, so its entry stays whole. The cut falls right after the
    // second entry's file name, which is 10 characters long, and the integer added next stands
    // where its projection should be.
    broken.truncate(broken.indexOf("EPSG:31467") + 10);
    broken += QByteArray("\x02\x05", 2); // an integer where a text belongs
    QFile f(dir.filePath("broken.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(broken);
    f.close();
    ComPtr<TCoordConv> damaged(new TCoordConv(std::make_unique<TKitDouble>(std::make_shared<TKitScript>())));
    EXPECT_EQ(testsupport::ErrorOf([&] { damaged->LoadPreSets(dir.filePath("broken.dat"), true); }),
              "Invalid property value");
    ASSERT_TRUE(damaged->Presets());
    // Only the entry read completely is in the list; the half-read DHDN entry is not.
    EXPECT_EQ(Names(*damaged->Presets()), QStringList{"WGS 84"});
    // A missing file, also late bound.
    EXPECT_TRUE(testsupport::ErrorOf([&] { damaged->LoadPreSets(dir.filePath("none.dat"), true); })
                    .startsWith("Cannot open file"));
    // Called through IDispatch, the same failure arrives as EOleException. The second argument is
    // left out here.
    EXPECT_THROW(OleCall(static_cast<ICoordConv*>(damaged.Get()), "LoadPreSets", {Variant(dir.filePath("none.dat"))}),
                 EOleException);
    // A file that cannot be created.
    EXPECT_THROW(conv->SavePreSets(dir.filePath("no/such/folder/PreSet.dat")), Exception);
}

TEST(CoordPresets, DefaultsOfTheFileMembersAreTheDefinitionFoldersPreSetDat)
{
    QTemporaryDir dir;
    ComPtr<TCoordConv> conv(new TCoordConv(std::make_unique<TKitDouble>(std::make_shared<TKitScript>())));
    IDispatch* disp = static_cast<ICoordConv*>(conv.Get());
    conv->InitTransformer(dir.path()); // the kit has no systems: an empty list, saved
    EXPECT_EQ(conv->PresetFile(), dir.filePath("PreSet.dat"));
    EXPECT_TRUE(conv->Presets()->empty());
    // Replaces the empty file that InitTransformer has just saved, so the entries loaded next can
    // only come from this file.
    WritePresetFile(dir.filePath("PreSet.dat"), kGermany);
    EXPECT_TRUE(OleCall(disp, "LoadPreSets").AsBoolean());
    EXPECT_EQ(*conv->Presets(), kGermany);
    // An empty file name means the default file, just as a missing argument does. False appends,
    // so three entries become six, and SavePreSets without arguments writes all six back to the
    // same file.
    EXPECT_TRUE(OleCall(disp, "LoadPreSets", {Variant(""), Variant(false)}).AsBoolean());
    EXPECT_EQ(conv->Presets()->size(), 6u);
    EXPECT_TRUE(OleCall(disp, "SavePreSets").AsBoolean());
    TCoordPresetList read;
    ReadPresetFile(dir.filePath("PreSet.dat"), read);
    EXPECT_EQ(read.size(), 6u);
    // The default folder of the library, beside it in a development build.
    EXPECT_EQ(DefaultPresetFolder(), QFileInfo(QStringLiteral(KARTIVAGPS_PATH)).absolutePath() + "/Presets/");
}

TEST(CoordPresets, FirstInitTransformerBuildsTheListFromProj)
{
    QProcess projinfo;
    std::set<QString> expected;
    // projinfo supplies the expected codes independently of the converter. If it cannot be run,
    // there is nothing to compare with and the test is skipped.
    for (const char* kind : {"projected", "geographic_2d"}) {
        projinfo.start("projinfo", {"--list-crs", kind, "--authority", "EPSG"});
        if (!projinfo.waitForFinished(60000) || projinfo.exitCode() != 0)
            GTEST_SKIP() << "projinfo is not installed";
        // The part before the first blank is the code with its authority, such as "EPSG:31467",
        // the same form as FileName.
        for (const QByteArray& line : projinfo.readAllStandardOutput().split('\n'))
            if (line.startsWith("EPSG:"))
                expected.insert(QString::fromUtf8(line.left(line.indexOf(' '))));
    }

    QTemporaryDir dir;
    ComPtr<TCoordConv> conv(new TCoordConv());
    conv->InitTransformer(dir.path());
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("PreSet.dat")));
    const TCoordPresetList& list = *conv->Presets();
    std::set<QString> files;
    for (const TCoordinateSys& e : list)
        files.insert(e.FileName);
    EXPECT_EQ(files, expected);
    // The sets above would hide an entry listed twice; the equal count rules that out.
    EXPECT_EQ(list.size(), expected.size());
    // Comparing each neighbouring pair is enough to prove the whole order. Equal names are
    // allowed, and the index in the message shows where the order breaks.
    for (size_t i = 1; i < list.size(); ++i)
        ASSERT_LE(list[i - 1].Name.compare(list[i].Name, Qt::CaseInsensitive), 0) << i;
    // A code that is not found gives a default entry, so the checks below fail with a readable
    // difference.
    const auto find = [&](const QString& code) {
        for (const TCoordinateSys& e : list)
            if (e.Epsg == code)
                return e;
        return TCoordinateSys();
    };
    const TCoordinateSys dhdn = find("31467");
    EXPECT_EQ(dhdn.Name, "DHDN / 3-degree Gauss-Kruger zone 3");
    EXPECT_EQ(dhdn.Projection, "DHDN");
    EXPECT_EQ(dhdn.Datum, "3-degree Gauss-Kruger zone 3");
    EXPECT_EQ(dhdn.FileName, "EPSG:31467");
    EXPECT_EQ(dhdn.CSType, "1");
    EXPECT_TRUE(dhdn.Area.startsWith("Germany"));
    const TCoordinateSys wgs84 = find("4326");
    EXPECT_EQ(wgs84.Name, "WGS 84");
    EXPECT_EQ(wgs84.CSType, "2");
    EXPECT_EQ(conv->GetEpsg("WGS 84", ""), "4326");
    EXPECT_EQ(conv->SearchDatum("32632"), "UTM zone 32N");

    // The file holds the list; the next converter of the folder shares it.
    TCoordPresetList read;
    ReadPresetFile(dir.filePath("PreSet.dat"), read);
    EXPECT_TRUE(read == list);
    ComPtr<TCoordConv> next(new TCoordConv());
    next->InitTransformer(dir.path() + "/");
    // Presets() is compared without dereferencing, so this asks for the same list object, not just
    // equal contents. The added slash shows that both spellings of the folder count as one.
    EXPECT_EQ(next->Presets(), conv->Presets());
}

TEST(CoordPresets, BeforeInitTransformerNoPreSetDatIsWrittenIntoTheWorkingFolder)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The working folder is moved into the empty temporary folder so that a PreSet.dat written
    // without a path would turn up there and be noticed below.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto script = std::make_shared<TKitScript>();
    // One projected record and no geographic ones, so the list built from the kit has exactly one
    // entry.
    script->Projected = {{"A / b", "EPSG:1", 1, "x"}};
    ComPtr<TCoordConv> conv(new TCoordConv(std::make_unique<TKitDouble>(script)));
    EXPECT_EQ(testsupport::ErrorOf([&] { conv->UpdatePreSets(); }), "PreSet.dat has no folder before InitTransformer.");
    EXPECT_EQ(conv->Presets()->size(), 1u); // built, only not saved
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("PreSet.dat")));
    // An explicit name is written.
    EXPECT_TRUE(conv->SavePreSets(dir.filePath("mine.dat")));
    // The working folder belongs to the whole process, so it is put back for later tests and
    // before the temporary folder is removed.
    QDir::setCurrent(previous);
}
