/*
 * Checks how a map entry is chosen for an area, looked up by file name, id or identifier, and
 * loaded from an album or a project, and how a new name reaches a map description. Small lists of
 * named boxes stand in for the global and album maps, so a wrong choice shows up as a wrong name.
 * Results come back through an entry or list that is often reused from the previous call, which
 * also shows whether old content is dropped. The last test records what a rename hands to the map
 * configuration and to the album map.
 */
#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/mapintf/tests/KartivaMapStubs.h"
#include "model/presentation/MapEntries.h"
#include "model/tests/support/AlbumFakes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TNamedBox {
    const char* Name;
    TMapBox Box;
};

// Keeps the order of the braces, which matters because equal candidates are decided by which one
// is met first.
TMapEntryList Entries(std::initializer_list<TNamedBox> Maps)
{
    TMapEntryList List;
    for (const TNamedBox& M : Maps)
        List.append(TFakeMapEntry::Make(QString::fromLatin1(M.Name), M.Box));
    return List;
}

QString NameOf(const ComPtr<IMapEntry>& Entry)
{
    // A null entry gets a text of its own, so a case can expect "no map" in the same column as a
    // file name.
    return Entry ? Entry->GetFileName() : QStringLiteral("(none)");
}

TMapBox EmptyBox()
{
    TMapBox B;
    // Clearing turns the bounds inside out, minimum above maximum, which is what marks a box as
    // empty; a box of zeros would be the point (0, 0).
    MapBoxClear(B);
    return B;
}

} // namespace

TEST(FindBestMapTest, StrategyTable)
{
    struct Case {
        const char* What;
        TMapEntryList Global, Album;
        TMapBox Area;
        const char* Expected;
    };
    // Some rows in numbers: the area 10..11 has its centre at 10.5, so a1 (centre 11) beats g1
    // (centre 15). For the largest intersection g1 covers 1 by 1 = 1 and a1 covers 2 by 4 = 8.
    // With the zero overlap g2 only touches the area at x = 1, and its union of 5 by 1 = 5 beats
    // the 4 by 4 = 16 of g1. Without overlap the unions are 51 by 51 against 6 by 6.
    const Case Cases[] = {
        {"empty area: first global map, though an album map contains everything",
         Entries({{"g1", Box(50, 50, 51, 51)}}), Entries({{"a1", Box(-180, -90, 180, 90)}}), EmptyBox(), "g1"},
        {"empty area without global maps: first album map", {}, Entries({{"a1", Box(0, 0, 1, 1)}}), EmptyBox(),
         "a1"},
        {"no maps at all", {}, {}, Box(0, 0, 1, 1), "(none)"},
        {"containing maps: the nearer centre wins over the first list",
         Entries({{"g1", Box(0, 0, 30, 30)}}), Entries({{"a1", Box(9, 9, 13, 13)}}), Box(10, 10, 11, 11), "a1"},
        {"containing maps with equal centres: the one met first",
         Entries({{"g1", Box(9, 9, 12, 12)}}), Entries({{"a1", Box(8, 8, 13, 13)}}), Box(10, 10, 11, 11), "g1"},
        {"shared border is no containing map, but wins as an overlapping one",
         Entries({{"g1", Box(40, 40, 50, 50)}, {"g2", Box(10, 10, 12, 12)}}), {}, Box(10, 10, 11, 11), "g2"},
        {"a map sharing the border is not containing: a containing one with a farther centre wins",
         Entries({{"g2", Box(10, 10, 12, 12)}, {"g3", Box(0, 0, 40, 40)}}), {}, Box(10, 10, 11, 11), "g3"},
        {"overlapping maps: the largest intersection",
         Entries({{"g1", Box(3, 3, 10, 10)}}), Entries({{"a1", Box(2, -5, 10, 10)}}), Box(0, 0, 4, 4), "a1"},
        {"an overlap of zero area never wins: the smallest union decides",
         Entries({{"g1", Box(3, 3, 4, 4)}, {"g2", Box(1, 0, 5, 1)}}), {}, Box(0, 0, 1, 1), "g2"},
        {"no overlap: the nearest map by union area",
         Entries({{"g1", Box(50, 50, 51, 51)}}), Entries({{"a1", Box(5, 5, 6, 6)}}), Box(0, 0, 1, 1), "a1"},
        {"a single point inside a map", Entries({{"g1", Box(20, 20, 30, 30)}, {"g2", Box(0, 0, 10, 10)}}), {},
         Box(5, 5, 5, 5), "g2"},
    };
    for (const Case& C : Cases) {
        // A fresh entry per case, so that a result left by the case before cannot pass for this
        // one.
        ComPtr<IMapEntry> Entry;
        FindBestMapForArea(C.Global, C.Album, C.Area, Entry, nullptr);
        EXPECT_EQ(NameOf(Entry), QString::fromLatin1(C.Expected)) << C.What;
    }
}

TEST(FindBestMapTest, ExcludedMapIsSkipped)
{
    // Both boxes contain the area, and Shown.kor has the nearer centre (10.5 against 15), so
    // Other.kor can win only if the exclusion works.
    const TMapEntryList Global = Entries({{"Shown.kor", Box(9, 9, 12, 12)}, {"Other.kor", Box(0, 0, 30, 30)}});
    TMapConfigReader Exclude;
    Exclude.MapFile = QStringLiteral("Shown.kor");
    ComPtr<IMapEntry> Entry;
    FindBestMapForArea(Global, {}, Box(10, 10, 11, 11), Entry, &Exclude);
    EXPECT_EQ(NameOf(Entry), QStringLiteral("Other.kor"));
    Exclude.MapFile = QStringLiteral("shown.kor"); // exact comparison, with regard to case
    // The name now differs in case, so nothing is excluded and the nearer centre wins again.
    FindBestMapForArea(Global, {}, Box(10, 10, 11, 11), Entry, &Exclude);
    EXPECT_EQ(NameOf(Entry), QStringLiteral("Shown.kor"));

    // Album maps are excluded by their map object.
    auto MapA = ComPtr<TFakeMap>(new TFakeMap(1));
    auto MapB = ComPtr<TFakeMap>(new TFakeMap(2));
    // Both entries are made with the same file name, so only the map object tells them apart. Map
    // 1 would win by its centre.
    const TMapEntryList Album = {TFakeMapEntry::Make(QString(), Box(9, 9, 12, 12), MapA.Get()),
                                 TFakeMapEntry::Make(QString(), Box(0, 0, 30, 30), MapB.Get())};
    TMapConfigReader ExcludeAlbum;
    ExcludeAlbum.AlbumMap = MapA;
    FindBestMapForArea({}, Album, Box(10, 10, 11, 11), Entry, &ExcludeAlbum);
    EXPECT_EQ(AlbumMapId(Entry), 2);
}

TEST(MapEntryLookupTest, ByFileNameIgnoresCase)
{
    const TMapEntryList List = Entries({{"/maps/Alpen.kor", Box(0, 0, 1, 1)}, {"/maps/Harz.kor", Box(0, 0, 1, 1)}});
    ComPtr<IMapEntry> Entry;
    FindMapEntryByFileName(QStringLiteral("/MAPS/harz.KOR"), List, Entry);
    EXPECT_EQ(NameOf(Entry), QStringLiteral("/maps/Harz.kor"));
    // Entry still holds Harz.kor here; a lookup without a match has to reset it.
    FindMapEntryByFileName(QStringLiteral("/maps/Eifel.kor"), List, Entry);
    EXPECT_FALSE(Entry);
}

TEST(MapEntryLookupTest, AlbumAndProjectLists)
{
    // Handed to none of the calls below, yet its settings decide which maps can be opened, so it
    // has to live as long as the test loads entries.
    TFakeEntryFactory Factory;
    auto Album = ComPtr<TFakeAlbum>(new TFakeAlbum);
    Album->AddMap(1);
    Album->AddMap(2, true); // private
    Album->AddMap(3);
    Album->AddMap(4);
    Factory.Failing[3] = false; // reported
    Factory.Failing[4] = true;  // the silent abort
    // Loading replaces the list: the stale entry must be gone afterwards.
    TMapEntryList List = Entries({{"stale", Box(0, 0, 1, 1)}});
    LoadAlbumMapEntries(Album.Get(), &List, nullptr);
    // Of the four maps, 2 is private and 3 and 4 fail, which leaves map 1. One failing map does
    // not end the loading of the others.
    ASSERT_EQ(List.size(), 1);
    EXPECT_EQ(AlbumMapId(List[0]), 1);
    EXPECT_EQ(Factory.Reported, QStringList{QStringLiteral("Map 3 cannot be opened")});

    TFakeProject* Project = Album->AddProject(10);
    Project->MapIds->Add(2);
    Project->MapIds->Add(99); // no such map
    Project->MapIds->Add(1);
    LoadProjectMapEntries(Album.Get(), 10, &List, nullptr);
    // The entries follow the order of the project's ids, not that of the album, and the unknown id
    // 99 is passed over.
    ASSERT_EQ(List.size(), 2);
    EXPECT_EQ(AlbumMapId(List[0]), 2); // private maps count in projects
    EXPECT_EQ(AlbumMapId(List[1]), 1);

    // Without an album the list is not even cleared, so the two project entries stay.
    LoadAlbumMapEntries(nullptr, &List, nullptr); // nothing happens
    EXPECT_EQ(List.size(), 2);
}

TEST(MapEntryLookupTest, ByIdFollowsParentProjectsAndByUuid)
{
    TFakeEntryFactory Factory;
    auto Album = ComPtr<TFakeAlbum>(new TFakeAlbum);
    TFakeMap* Map5 = Album->AddMap(5);
    Album->AddMap(6);
    TFakeProject* Parent = Album->AddProject(1);
    Parent->MapIds->Add(5);
    Parent->MapIds->Add(6);
    Album->AddProject(2, Parent); // without maps
    ComPtr<IMapEntry> Entry;
    // Project 2 has no maps of its own, so the search goes on in its parent. Map id 0 asks for no
    // particular map and gets the first one there, 5.
    GetMapEntryById(2, 0, Album.Get(), Entry);
    EXPECT_EQ(AlbumMapId(Entry), 5);
    GetMapEntryById(2, 6, Album.Get(), Entry);
    EXPECT_EQ(AlbumMapId(Entry), 6);
    GetMapEntryById(42, 0, Album.Get(), Entry); // no project, no map
    // Map 6 from the call before must not survive the failed lookup.
    EXPECT_FALSE(Entry);

    GetMapEntryByUuid(Map5->Identifier, Album.Get(), Entry);
    EXPECT_EQ(AlbumMapId(Entry), 5);
    GetMapEntryByUuid(Guid::Create(), Album.Get(), Entry);
    EXPECT_FALSE(Entry);
}

namespace {

// Keeps what a rename passes in, and answers with texts built from the base folder, so the folder
// that was asked for can be read off the result.
class TRecordingMapConfig : public TStubMapConfig {
public:
    QString SavedTo;
    ComPtr<IXMLKartivaMap> Description;
    void Set_MapSchema(IXMLKartivaMap* Value) override { Description = Value; }
    void SaveConfig(const QString& FileName) override { SavedTo = FileName; }
    // Only names are listed, no files are made; the two of them are what the album map later
    // counts as stored.
    void GetMapFiles(const QString& BaseFolder, IStrings* Files) override
    {
        Files->Clear();
        Files->Add(Variant(BaseFolder + QStringLiteral("/tile1.png")));
        Files->Add(Variant(BaseFolder + QStringLiteral("/tile2.png")));
    }
    QString GetConfigString(const QString& BaseFolder) override
    {
        return QStringLiteral("<KartivaMap base=\"%1\"/>").arg(BaseFolder);
    }
};

} // namespace

TEST(RenameMapDescriptionTest, FileAlbumMapOrNeither)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("Alpen.kor"));
    // The file has to exist, because a path without a file sends the rename to the album map
    // instead. The temporary QFile closes it again at the end of the statement.
    QFile(File).open(QIODevice::WriteOnly);

    TMapConfigReader Reader;
    auto Config = ComPtr<TRecordingMapConfig>(new TRecordingMapConfig);
    const ComPtr<IXMLKartivaMap> Schema = NewKartivaMap();
    Reader.MapConfig = Config;
    Reader.MapSchema = Schema;
    Reader.MapFile = File;
    EXPECT_TRUE(RenameMapDescription(Reader, QStringLiteral("Alpen (Import)")));
    EXPECT_EQ(Schema->Get_Name(), QStringLiteral("Alpen (Import)"));
    // The configuration gets the very schema object that was renamed, not another one with the
    // same name.
    EXPECT_EQ(Config->Description.Get(), static_cast<IXMLKartivaMap*>(Schema.Get()));
    EXPECT_EQ(Config->SavedTo, File);

    auto Map = ComPtr<TFakeMap>(new TFakeMap(7));
    // MapFile is still set but names no existing file, so the album map is the next choice.
    Reader.MapFile = Dir.filePath(QStringLiteral("missing.kor"));
    Reader.AlbumMap = Map;
    EXPECT_TRUE(RenameMapDescription(Reader, QStringLiteral("Neu")));
    EXPECT_EQ(Map->StoredFile, QString());
    // The base folder in the text ends in 7, the id of the map: the configuration was asked with
    // the map's own folder.
    EXPECT_EQ(Map->StoredConfig, QStringLiteral("<KartivaMap base=\"/album/maps/7\"/>"));
    EXPECT_EQ(Map->StoredFiles, 2);

    // The missing file is still named and the album map is now gone, so there is nowhere to store
    // the name and the answer is false.
    Reader.AlbumMap = nullptr;
    EXPECT_FALSE(RenameMapDescription(Reader, QStringLiteral("Nichts")));
}
