// The backup and restore runs on real local albums of the kit, with the map library and
// its raster module registered: a full backup restored into a new album gives every object
// with its identifier, parent, series order and times, and the same file bytes; an
// incremental backup writes only what changed; a damaged set leaves the album as it was.

#include "BackupTestSupport.h"

#include "modules/backup/Backup.h"

#include <gtest/gtest.h>

using namespace backuptest;
using namespace frametest;

namespace {

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMapLibrary(libraries);
        album = kit.NewKitAlbum(QStringLiteral("Quelle.ova"), content);
        ASSERT_TRUE(album);
        // Beyond the kit: a folder three deep, an offline medium with a large count, a
        // picture in the recycle bin.
        {
            ComPtr<IOrvelaFolders> folders = album->GetFolders()->Clone(WordFalse);
            folders->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.FolderAlps)));
            ComPtr<IOrvelaFolder> alps = folders->First();
            ComPtr<IOrvelaFolder> deep = album->GetFolders()->AddNamed(QStringLiteral("Wetterstein"));
            deep->SetParent(alps.Get());
            deep->Unlock();
        }
        {
            ComPtr<IOrvelaMedium> m = album->GetMedia()->Add();
            m->SetLabel(QStringLiteral("ARCHIV 7"));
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
        album.Reset();
        kit.CloseAll();
    }

    QString Set(const QString& Name) { return kit.Path(QStringLiteral("sets/") + Name + QStringLiteral("/backup.ovb")); }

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
        const bool done = b.Restore(Mode, &r, nullptr);
        EXPECT_FALSE(QFileInfo::exists(b.TemporaryFolder())) << "the private folder is left behind";
        return done;
    }

    // The album data of a set.
    TAlbumData DataOf(const QString& File)
    {
        TBackupStreamReader r(File);
        TBackupSetContents contents;
        EXPECT_TRUE(ReadBackupSet(r, QString(), nullptr, contents));
        return contents.Data;
    }

    TKitAlbums kit{BACKUP_TESTS_LOCAL_MODULE};
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    TKitContent content;
    ComPtr<IOrvelaDatabase> album;
};

} // namespace

TEST_F(BackupRunTest, AFullBackupRestoredIntoANewAlbumGivesEveryObjectAndFile)
{
    const QStringList before = Snapshot(album.Get());
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "deflated" : "stored");
        const QString set = Set(compress ? QStringLiteral("full-z") : QStringLiteral("full"));
        Backup(album.Get(), bmFull, set, 4000, compress);
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(set).path() + QStringLiteral("/backup.001"))) << "one volume only";

        const TAlbumData data = DataOf(set);
        EXPECT_EQ(data.Mode, bmFull);
        ASSERT_EQ(data.Media.size(), 1u);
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
    EXPECT_EQ(d.Folders.size(), 3u) << "the top folder with its sub-folders, parents first";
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
        pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(content.Positioned[0])));
        ComPtr<IOrvelaPicture> p = pictures->First();
        ASSERT_TRUE(p);
        p->Lock();
        p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Neu")));
        p->Unlock();
    }
    for (const char* name : {"diff1", "diff2"}) {
        Backup(album.Get(), bmDifferential, Set(QString::fromLatin1(name)));
        const TAlbumData diff = DataOf(Set(QString::fromLatin1(name)));
        ASSERT_EQ(diff.Pictures.size(), 1u) << name;
        EXPECT_EQ(diff.Pictures[0].Title.AsString(), QStringLiteral("Neu"));
    }
}

TEST_F(BackupRunTest, ADamagedSetLeavesTheAlbumAsItWas)
{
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
            p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("vorher")));
            p->Unlock();
        }
    }
    const QStringList before = Snapshot(target.Get());

    QFile cut(second);
    ASSERT_TRUE(cut.resize(cut.size() - 100));
    const QString message = testsupport::ErrorOf([&] { Restore(target.Get(), omOverwriteAll, Set(QStringLiteral("full"))); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Error restoring "))) << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("is incomplete."))) << qPrintable(message);
    EXPECT_EQ(Lines(Snapshot(target.Get())), Lines(before));
}
