// The backup and restore runs on real local albums of the kit, with the map library and
// its raster module registered: a full backup restored into a new album gives every object
// with its identifier, parent, series order and times, and the same file bytes; an
// incremental backup writes only what changed; a damaged set leaves the album as it was.

#include "BackupTestSupport.h"

#include "modules/backup/Backup.h"
#include "controls/dialogs/Progress.h"
#include "model/OrvelaLists.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace backuptest;
using namespace frametest;

namespace {

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library is registered before the album is made, since the album's content includes
        // maps.
        RegisterMapLibrary(libraries);
        album = kit.NewKitAlbum(QStringLiteral("Quelle.ova"), content);
        ASSERT_TRUE(album);
        // Beyond the kit: a folder three deep, an offline medium with a large count, a
        // picture in the recycle bin.
        {
            ComPtr<IOrvelaFolders> folders = album->GetFolders()->Clone(WordFalse);
            // The filter goes on a clone, not on the collection that GetFolders returned, and
            // narrows it to one folder.
            folders->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.FolderAlps)));
            ComPtr<IOrvelaFolder> alps = folders->First();
            ComPtr<IOrvelaFolder> deep = album->GetFolders()->AddNamed(QStringLiteral("Wetterstein"));
            deep->SetParent(alps.Get());
            // A newly added object is filled in and then unlocked without a Lock call; an object
            // fetched from a collection is locked first, as the tests below do.
            deep->Unlock();
        }
        {
            // A map of the user's own, outside the album: only its names are kept.
            const QString file = kit.Path(QStringLiteral("fremd/Karte.kor"));
            QDir().mkpath(QFileInfo(file).path());
            // Only creates the file: the temporary QFile closes it at the end of the statement, so
            // it is empty.
            QFile(file).open(QIODevice::WriteOnly);
            ComPtr<IOrvelaMap> m = album->GetMaps()->Add();
            m->SetMapFile(file, QString(), nullptr);
            m->SetScope(WordTrue, 45000, 45100);
            m->Complete();
            m->Unlock();
        }
        {
            ComPtr<IOrvelaMedium> m = album->GetMedia()->Add();
            m->SetLabel(QStringLiteral("ARCHIV 7"));
            // Larger than 2^32, so a count cut to 32 bits would show up as 705032704.
            m->SetUsedBytes(5000000000);
            m->SetFreeBytes(123);
            m->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Archiv")));
            m->Unlock();
        }
        {
            ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
            pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.Unpositioned)));
            ComPtr<IOrvelaPicture> p = pictures->First();
            ASSERT_TRUE(p);
            p->Delete(WordFalse);
        }
    }
    void TearDown() override
    {
        // The fixture's own reference is dropped before the kit closes its albums.
        album.Reset();
        kit.CloseAll();
    }

    // Each set has a folder of its own because the file name is the same for all: "full" gives
    // sets/full/backup.ovb, with backup.001 beside it.
    QString Set(const QString& Name) { return kit.Path(QStringLiteral("sets/") + Name + QStringLiteral("/backup.ovb")); }

    // Writes one set without a progress object. A volume size of 0 means no limit, so a set is
    // split only where a test asks for it.
    void Backup(IOrvelaDatabase* Db, uint8_t Mode, const QString& File, int64_t VolumeSize = 0, bool Compress = true)
    {
        QDir().mkpath(QFileInfo(File).path());
        TBackupStreamWriter w(File, Compress, VolumeSize);
        TBackup b(Db);
        EXPECT_TRUE(b.Backup(Mode, &w, nullptr));
        w.Close();
    }

    bool Restore(IOrvelaDatabase* Db, uint8_t Mode, const QString& File)
    {
        TBackupStreamReader r(File);
        TBackup b(Db);
        bool done = false;
        // Only the silent abort is caught, to record what the host was told, and it is thrown on.
        // Other exceptions pass straight through, which the damaged set test relies on.
        try {
            done = b.Restore(Mode, &r, nullptr);
        } catch (const EAbort&) {
            // The album reported its failure to the host first.
            ADD_FAILURE() << "the album refused: " << qPrintable(kit.Client->Shown.join(u'\n'));
            throw;
        }
        // Checked while the TBackup object still exists: the restore itself has to remove the
        // folder, not the destructor. A restore that throws does not get here.
        EXPECT_FALSE(QFileInfo::exists(b.TemporaryFolder())) << "the private folder is left behind";
        return done;
    }

    // The album data of a set.
    TAlbumData DataOf(const QString& File)
    {
        TBackupStreamReader r(File);
        TBackupSetContents contents;
        // Reads the records without restoring them, so a test can see what was written. It is
        // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(ReadBackupSet(r, QString(), nullptr, contents));
        return contents.Data;
    }

    // Members are destroyed in reverse order: the album reference goes first, then the libraries,
    // and the kit last.
    TKitAlbums kit{BACKUP_TESTS_LOCAL_MODULE};
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    TKitContent content;
    ComPtr<IOrvelaDatabase> album;
};

} // namespace

TEST_F(BackupRunTest, AFullBackupRestoredIntoANewAlbumGivesEveryObjectAndFile)
{
    const QStringList before = Snapshot(album.Get());
    // The first pass clears the changed flags, yet the second must still write everything, since a
    // full backup does not depend on them.
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "deflated" : "stored");
        const QString set = Set(compress ? QStringLiteral("full-z") : QStringLiteral("full"));
        // The limit of 4000 bytes is small enough to split even the deflated set, so the restore
        // has to read across volumes in both passes.
        Backup(album.Get(), bmFull, set, 4000, compress);
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(set).path() + QStringLiteral("/backup.001"))) << "one volume only";

        const TAlbumData data = DataOf(set);
        EXPECT_EQ(data.Mode, bmFull);
        ASSERT_EQ(data.Media.size(), 1u);
        // Checked in the set itself, so a wrong count can be told apart from a mistake in the
        // restore.
        EXPECT_EQ(data.Media[0].UsedBytes, 5000000000);

        ComPtr<IOrvelaDatabase> target =
            kit.New(compress ? QStringLiteral("Ziel-z.ova") : QStringLiteral("Ziel.ova"));
        ASSERT_TRUE(target);
        ASSERT_TRUE(Restore(target.Get(), omOverwriteAll, set));
        EXPECT_EQ(Lines(Snapshot(target.Get())), Lines(before));
        EXPECT_EQ(Lines(Snapshot(album.Get())), Lines(before)) << "the backup changed the album";
        kit.Close(target);
    }
}

TEST_F(BackupRunTest, AnIncrementalBackupWritesOnlyWhatChanged)
{
    // The full backup is the baseline: it clears the flags that the later runs go by.
    Backup(album.Get(), bmFull, Set(QStringLiteral("full")));
    // After the full backup every flag is cleared: an incremental one has empty sections.
    {
        Backup(album.Get(), bmIncremental, Set(QStringLiteral("none")));
        const TAlbumData d = DataOf(Set(QStringLiteral("none")));
        EXPECT_EQ(d.Mode, bmIncremental);
        EXPECT_TRUE(d.Folders.empty());
        EXPECT_TRUE(d.Themes.empty());
        EXPECT_TRUE(d.Maps.empty());
        EXPECT_TRUE(d.Media.empty());
        EXPECT_TRUE(d.Pictures.empty());
        EXPECT_TRUE(d.Compositions.empty());
    }
    // A changed series member brings its series after it; a changed top folder its
    // sub-folders.
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        // Only one member of the series is changed, so anything else of the series in the set was
        // added by the backup.
        pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.SeriesMembers[1])));
        ComPtr<IOrvelaPicture> p = pictures->First();
        ASSERT_TRUE(p);
        p->Lock();
        p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Serie zwei")));
        p->Unlock();
        ComPtr<IOrvelaFolders> folders = album->GetFolders()->Clone(WordFalse);
        folders->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.FolderTravels)));
        ComPtr<IOrvelaFolder> top = folders->First();
        top->Lock();
        top->SetAttribute(QStringLiteral("Description"), Variant(QStringLiteral("geändert")));
        top->Unlock();
    }
    Backup(album.Get(), bmIncremental, Set(QStringLiteral("inc")));
    const TAlbumData d = DataOf(Set(QStringLiteral("inc")));
    // The changed member, then the series' other member (a series is written whole), then
    // the series.
    ASSERT_EQ(d.Pictures.size(), 3u);
    EXPECT_EQ(d.Pictures[0].Title.AsString(), QStringLiteral("Serie zwei"));
    EXPECT_FALSE(d.Pictures[1].IsSeries());
    EXPECT_TRUE(d.Pictures[2].IsSeries());
    // The three are the changed top folder, the Alps folder below it and Wetterstein below that;
    // the last two were not changed themselves.
    EXPECT_EQ(d.Folders.size(), 3u) << "the top folder with its sub-folders, parents first";
    // The count above is only expected, so the test goes on after a mismatch; this keeps the index
    // valid.
    if (d.Folders.size() == 3u) {
        EXPECT_TRUE(d.Folders[0].Parent.IsNull());
    }
    EXPECT_TRUE(d.Themes.empty());
    EXPECT_TRUE(d.Compositions.empty());

    // The incremental backup cleared the flags; a differential one leaves them, so it
    // writes the same again.
    Backup(album.Get(), bmIncremental, Set(QStringLiteral("inc2")));
    EXPECT_TRUE(DataOf(Set(QStringLiteral("inc2"))).Pictures.empty());
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        // With the flags just cleared, this one title is the only change the differential runs can
        // find.
        pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.Positioned[0])));
        ComPtr<IOrvelaPicture> p = pictures->First();
        ASSERT_TRUE(p);
        p->Lock();
        p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Neu")));
        p->Unlock();
    }
    // Two runs in a row are the point: had the first cleared the flag, the second would find no
    // picture instead of one.
    for (const char* name : {"diff1", "diff2"}) {
        Backup(album.Get(), bmDifferential, Set(QString::fromLatin1(name)));
        const TAlbumData diff = DataOf(Set(QString::fromLatin1(name)));
        ASSERT_EQ(diff.Pictures.size(), 1u) << name;
        EXPECT_EQ(diff.Pictures[0].Title.AsString(), QStringLiteral("Neu"));
    }
}

TEST_F(BackupRunTest, ADamagedSetLeavesTheAlbumAsItWas)
{
    // Stored without compression at 2000 bytes a volume, the set has at least three volumes, so
    // the one damaged below lies in the middle and the first still reads well.
    Backup(album.Get(), bmFull, Set(QStringLiteral("full")), 2000, false);
    const QString second = QFileInfo(Set(QStringLiteral("full"))).path() + QStringLiteral("/backup.001");
    ASSERT_TRUE(QFileInfo::exists(QFileInfo(Set(QStringLiteral("full"))).path() + QStringLiteral("/backup.002")));

    ComPtr<IOrvelaDatabase> target = kit.New(QStringLiteral("Ziel.ova"));
    ASSERT_TRUE(target);
    // Something there already, that a restore would overwrite.
    ASSERT_TRUE(Restore(target.Get(), omOverwriteAll, Set(QStringLiteral("full"))));
    {
        ComPtr<IOrvelaPictures> pictures = target->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
            p->Lock();
            // No stored picture has this title, so a single picture restored from the damaged set
            // would change the snapshot.
            p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("vorher")));
            p->Unlock();
        }
    }
    const QStringList before = Snapshot(target.Get());

    QFile cut(second);
    // The volume is still there and begins correctly but ends 100 bytes early, so the fault
    // appears only while reading, not when looking for the file.
    ASSERT_TRUE(cut.resize(cut.size() - 100));
    // Overwrite all is used so that the mode protects nothing: only the failure itself can keep
    // the album as it was.
    const QString message = testsupport::ErrorOf([&] { Restore(target.Get(), omOverwriteAll, Set(QStringLiteral("full"))); });
    // The message has two parts: a general start that says a restore failed, and the cause, an
    // incomplete volume.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Error restoring "))) << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("is incomplete."))) << qPrintable(message);
    EXPECT_EQ(Lines(Snapshot(target.Get())), Lines(before));
}

namespace {

// Cancels at the first object of the Pictures section: the eighth section, after seven
// steps of bar 1.
class TCancelInPictures : public TProgress {
public:
    TCancelInPictures() : TProgress(nullptr, TWithoutWindow{}) {}
    bool StepIt(int Bar) override
    {
        // A step of bar 1 ends a section and a step of bar 2 is one object. After the seventh bar
        // 1 step sections_ is 7, so the next bar 2 step returns false, which cancels. Bar 1 steps
        // themselves never cancel.
        if (Bar == 1)
            ++sections_;
        return !(Bar == 2 && sections_ == 7);
    }

private:
    int sections_ = 0;
};

// Finds one object by its number in a collection of any kind; the result is null when nothing
// matches, so callers that cannot be sure check it. The number is not the Guid that GetIdentifier
// returns.
template <class Coll>
auto ById(ComPtr<Coll> All, int Id)
{
    ComPtr<Coll> c = All->Clone(WordFalse);
    c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return c->First();
}

} // namespace

TEST_F(BackupRunTest, CancelInPicturesLeavesEveryFlag)
{
    const QString set = Set(QStringLiteral("cancelled"));
    QDir().mkpath(QFileInfo(set).path());
    {
        TBackupStreamWriter w(set, false, 0);
        TBackup b(album.Get());
        TCancelInPictures cancel;
        // A cancel is a normal result, false, and not an exception.
        EXPECT_FALSE(b.Backup(bmFull, &w, &cancel));
    }
    // Everything is still flagged: an incremental backup writes it all.
    Backup(album.Get(), bmIncremental, Set(QStringLiteral("after")));
    const TAlbumData d = DataOf(Set(QStringLiteral("after")));
    // Seven sections were already through when the cancel came. Folders, themes, maps and media in
    // full number show that flags are not cleared section by section, but only once the whole run
    // has succeeded.
    EXPECT_EQ(d.Folders.size(), 3u);
    EXPECT_EQ(d.Themes.size(), 2u);
    // The kit's own map and the one added in SetUp.
    EXPECT_EQ(d.Maps.size(), 2u);
    EXPECT_EQ(d.Media.size(), 1u);
    EXPECT_EQ(d.Pictures.size(), 7u);
    EXPECT_EQ(d.Compositions.size(), 1u);
}

TEST_F(BackupRunTest, OverwriteModesCompareTimesToTheSecond)
{
    Backup(album.Get(), bmFull, Set(QStringLiteral("full")));
    const TAlbumData stored = DataOf(Set(QStringLiteral("full")));
    // Times count in days, so a second is 1/86400 of a day; the offset of -1.5 is about
    // -0.0000174.
    const double second = 1.0 / 86400.0;
    auto storedTime = [&](int Id) {
        // The records in the set carry the Guid, so the album's number is first turned into it.
        const Guid g = ById(album->GetFolders(), Id)->GetIdentifier();
        for (const TCategoryRecord& r : stored.Folders)
            if (r.Identifier == g)
                return r.Modified;
        ADD_FAILURE() << "folder not in the backup";
        // The lambda has to return something; the failure is already recorded.
        return TDateTime(0);
    };
    // Renamed after the backup, then given a time relative to the stored one.
    const struct {
        int Id;
        double Offset; // seconds against the stored time
    } folders[] = {{content.FolderTravels, 0.5}, {content.FolderAlps, -1.5}};
    auto prepare = [&] {
        for (const auto& f : folders) {
            const TDateTime when = storedTime(f.Id);
            ComPtr<IOrvelaFolder> folder = ById(album->GetFolders(), f.Id);
            ASSERT_TRUE(folder);
            folder->Lock();
            folder->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("neu")));
            // The time is set after the rename, so a time stamp that came with the rename could
            // not replace it.
            folder->SetModified(when + f.Offset * second);
            folder->Unlock();
        }
    };
    auto name = [&](int Id) { return ById(album->GetFolders(), Id)->GetAttribute(QStringLiteral("Name")).AsString(); };

    // If older: within a second counts as equal and stays; 1.5 s older is replaced.
    prepare();
    ASSERT_TRUE(Restore(album.Get(), omOverwriteOlder, Set(QStringLiteral("full"))));
    EXPECT_EQ(name(content.FolderTravels), QStringLiteral("neu"));
    EXPECT_EQ(name(content.FolderAlps), QStringLiteral("Alpen"));
    // The restored folder must also get back its stored time, to within a hundredth of a second;
    // otherwise a later comparison would go by a wrong time.
    EXPECT_NEAR(ById(album->GetFolders(), content.FolderAlps)->GetModified(), storedTime(content.FolderAlps), second / 100);
    // Nothing: both stay.
    prepare();
    // The previous restore renamed the Alps folder back, hence the second prepare; without it this
    // check would prove nothing about that folder.
    ASSERT_TRUE(Restore(album.Get(), omOverwriteNothing, Set(QStringLiteral("full"))));
    EXPECT_EQ(name(content.FolderTravels), QStringLiteral("neu"));
    EXPECT_EQ(name(content.FolderAlps), QStringLiteral("neu"));
    // All: both replaced.
    ASSERT_TRUE(Restore(album.Get(), omOverwriteAll, Set(QStringLiteral("full"))));
    // Both folders were still called "neu" from the run before, so no prepare is needed. The first
    // one is replaced although its time lies half a second after the stored one.
    EXPECT_EQ(name(content.FolderTravels), QStringLiteral("Reisen"));
    EXPECT_EQ(name(content.FolderAlps), QStringLiteral("Alpen"));
}

TEST_F(BackupRunTest, ARestoredMapDeletesOnlyFilesOfItsOwnFolder)
{
    Backup(album.Get(), bmFull, Set(QStringLiteral("full")));
    // The map's present configuration names a file of the user's outside the album.
    ComPtr<IOrvelaMap> map = ById(album->GetMaps(), content.Map);
    ASSERT_TRUE(map);
    const QString folder = map->GetFilesFolder();
    const QString outside = kit.Path(QStringLiteral("eigene Karten/"));
    QDir().mkpath(outside);
    // The file has the same name as the map's own picture, so only its folder tells the two apart.
    const QString sentinel = outside + QStringLiteral("Wetterstein.png");
    ASSERT_TRUE(QFile::copy(folder + QStringLiteral("Wetterstein.png"), sentinel));
    QString config = map->GetMapConfig();
    const QString tile = QStringLiteral("RelFilePath=\"Wetterstein.png\"");
    // Replacing text that is not there would silently do nothing and the test would pass without
    // testing anything, so both pieces are checked first.
    ASSERT_TRUE(config.contains(tile)) << qPrintable(config);
    ASSERT_TRUE(config.contains(QStringLiteral("Directory=\"\"")));
    // Directory and relative name together now give exactly the path of the sentinel.
    config.replace(QStringLiteral("Directory=\"\""), QStringLiteral("Directory=\"%1\"").arg(outside));
    ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
    files->Add(sentinel);
    map->Lock();
    // The outside file is named twice, in the configuration and in the file list, so a restore
    // that deletes by either would hit it.
    map->SetMapFile(map->GetMapFile(), config, files.Get());
    map->Unlock();

    ASSERT_TRUE(Restore(album.Get(), omOverwriteAll, Set(QStringLiteral("full"))));
    EXPECT_TRUE(QFileInfo::exists(sentinel)) << "the restore deleted a file outside the album";
    // Fetched again after the restore, so the checks see the map as it is now and not through the
    // older reference.
    map = ById(album->GetMaps(), content.Map);
    EXPECT_TRUE(QFileInfo::exists(map->GetFilesFolder() + QStringLiteral("Wetterstein.png")));
    EXPECT_TRUE(map->GetMapConfig().contains(tile));
}
TEST_F(BackupRunTest, AFullBackupRestoredIntoItsOwnAlbumGivesItBack)
{
    const QStringList before = Snapshot(album.Get());
    Backup(album.Get(), bmFull, Set(QStringLiteral("full")));
    // Every object is already there, so the restore has to replace and not add: a duplicate or a
    // lost parent would change the snapshot.
    ASSERT_TRUE(Restore(album.Get(), omOverwriteAll, Set(QStringLiteral("full"))));
    EXPECT_EQ(Lines(Snapshot(album.Get())), Lines(before));
}

TEST_F(BackupRunTest, AReplacedSeriesMemberStaysInItsSeries)
{
    Backup(album.Get(), bmFull, Set(QStringLiteral("full")));
    {
        ComPtr<IOrvelaPicture> member = ById(album->GetPictures(), content.SeriesMembers[0]);
        // The time is read before the change, so the two seconds are counted from the original
        // value.
        const TDateTime time = member->GetModified();
        member->Lock();
        member->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("neu")));
        // Two seconds are clearly more than the one second that still counts as equal.
        member->SetModified(time - 2.0 / 86400.0); // older than the backup: replaced
        member->Unlock();
    }
    ASSERT_TRUE(Restore(album.Get(), omOverwriteOlder, Set(QStringLiteral("full"))));
    ComPtr<IOrvelaPicture> series = ById(album->GetPictures(), content.Series);
    ASSERT_TRUE(series);
    // The members are read through the series, so a member that was replaced but lost its link
    // would be missing here.
    ComPtr<IOrvelaPictures> members = series->GetChildren();
    QStringList titles;
    for (ComPtr<IOrvelaPicture> m = members->First(); m; m = members->Next())
        titles << m->GetAttribute(QStringLiteral("Title")).AsString();
    // Only membership matters in this test, so the titles are sorted before they are compared.
    titles.sort();
    // The missing "neu" shows that the member was replaced, and the two titles that none was lost
    // or doubled.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Serie 1"), QStringLiteral("Serie 2")}));
}
