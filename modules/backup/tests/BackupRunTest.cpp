// The backup and restore runs on real local albums of the kit, with the map library and
// its raster module registered: a full backup restored into a new album gives every object
// with its identifier, parent, series order and times, and the same file bytes; an
// incremental backup writes only what changed; a damaged set leaves the album as it was.

#include "modules/backup/Backup.h"
#include "modules/frame/tests/kit/KitAlbums.h"

#include "common/maps/description/KartivaMapSchema.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <map>

using namespace frametest;

namespace {

QString Sha(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing %1)").arg(File);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

QString Text(const Variant& V)
{
    if (V.IsEmpty())
        return QStringLiteral("-");
    return V.IsNull() ? QStringLiteral("null") : V.AsString();
}

QString Time(TDateTime T)
{
    return QString::number(qint64(std::llround(T * 86400.0)));
}

template <class Coll, class Obj>
void Tree(const QString& Kind, ComPtr<Coll> All, QStringList& Lines)
{
    ComPtr<Coll> c = All->Clone(WordFalse);
    c->GetFilter()->Clear();
    for (ComPtr<Obj> o = c->First(); o; o = c->Next()) {
        ComPtr<Obj> parent = o->GetParent();
        Lines << QStringLiteral("%1 %2 parent %3 %4 %5 %6")
                     .arg(Kind, o->GetIdentifier().ToString(), parent ? parent->GetIdentifier().ToString() : QString(),
                          Time(o->GetModified()), Text(o->GetAttribute(QStringLiteral("Name"))),
                          Text(o->GetAttribute(QStringLiteral("Description"))));
    }
}

template <class Coll>
Guid IdentOf(ComPtr<Coll> All, int Id)
{
    if (Id <= 0)
        return Guid();
    ComPtr<Coll> c = All->Clone(WordFalse);
    c->GetFilter()->Clear();
    c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    auto o = c->First();
    return o ? o->GetIdentifier() : Guid();
}

void Pictures(IOrvelaDatabase* Db, ComPtr<IOrvelaPictures> All, QStringList& Lines)
{
    ComPtr<IOrvelaPictures> c = All->Clone(WordFalse);
    c->GetFilter()->Clear();
    for (ComPtr<IOrvelaPicture> p = c->First(); p; p = c->Next()) {
        QStringList line;
        line << QStringLiteral("picture") << p->GetIdentifier().ToString() << QString::number(p->GetPicType())
             << Time(p->GetModified()) << QString::number(IsTrue(p->IsDeleted()))
             << IdentOf(Db->GetFolders(), p->GetFolderId()).ToString()
             << IdentOf(Db->GetRoutes(), p->GetRouteId()).ToString()
             << Text(p->GetAttribute(QStringLiteral("Title"))) << Text(p->GetAttribute(QStringLiteral("GPS_Latitude")))
             << Text(p->GetAttribute(QStringLiteral("GPS_Longitude")));
        ComPtr<IOrvelaIntList> tags = p->GetTagIds();
        for (int i = 0; tags && i < tags->GetCount(); ++i)
            line << QStringLiteral("theme ") + IdentOf(Db->GetTags(), tags->GetItem(i)).ToString();
        if (p->GetPicType() == picMulti) {
            // The local album keeps no order of members (they follow their ids).
            QStringList members;
            ComPtr<IOrvelaPictures> children = p->GetChildren();
            for (ComPtr<IOrvelaPicture> m = children->First(); m; m = children->Next())
                members << QStringLiteral("member ") + m->GetIdentifier().ToString();
            members.sort();
            line << members;
        } else {
            line << QStringLiteral("image ") + Sha(p->GetImageFileNoPrompt()) << p->GetImageFormat();
        }
        Lines << line.join(u' ');
    }
}

// Every object of the album by identifier, with what the backup keeps of it.
QStringList Snapshot(IOrvelaDatabase* Db)
{
    QStringList lines;
    Tree<IOrvelaFolders, IOrvelaFolder>(QStringLiteral("folder"), Db->GetFolders(), lines);
    Tree<IOrvelaTags, IOrvelaTag>(QStringLiteral("theme"), Db->GetTags(), lines);
    Tree<IOrvelaRoutes, IOrvelaRoute>(QStringLiteral("route"), Db->GetRoutes(), lines);
    Tree<IOrvelaProjects, IOrvelaProject>(QStringLiteral("project"), Db->GetProjects(), lines);
    {
        ComPtr<IOrvelaMaps> maps = Db->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next()) {
            QStringList files;
            QDirIterator it(m->GetFilesFolder(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                files << QFileInfo(f).fileName() + u'=' + Sha(f);
            }
            files.sort();
            lines << QStringLiteral("map %1 %2 %3 %4")
                         .arg(m->GetIdentifier().ToString(), Time(m->GetModified()),
                              QString::number(IsTrue(m->IsRelative())), files.join(u','));
        }
    }
    {
        ComPtr<IOrvelaMedia> media = Db->GetMedia()->Clone(WordFalse);
        media->GetFilter()->Clear();
        for (ComPtr<IOrvelaMedium> m = media->First(); m; m = media->Next())
            // A medium's time is the restore's own.
            lines << QStringLiteral("medium %1 %2 %3 %4 %5")
                         .arg(m->GetIdentifier().ToString(), m->GetLabel(),
                              QString::number(m->GetUsedBytes()), QString::number(m->GetFreeBytes()),
                              Text(m->GetAttribute(QStringLiteral("Name"))));
    }
    Pictures(Db, Db->GetPictures(), lines);
    Pictures(Db, Db->GetDeletedPictures(), lines);
    {
        ComPtr<IOrvelaCompositions> all = Db->GetCompositions()->Clone(WordFalse);
        all->GetFilter()->Clear();
        for (ComPtr<IOrvelaComposition> c = all->First(); c; c = all->Next()) {
            QStringList line{QStringLiteral("presentation"), c->GetIdentifier().ToString(), Time(c->GetModified()),
                             Text(c->GetAttribute(QStringLiteral("Name")))};
            for (int i = 0; i < c->GetItemCount(); ++i) {
                ComPtr<IOrvelaCompositionItem> item = c->GetItem(i);
                line << QString::number(item->GetItemType() > 0 ? 1 : item->GetItemType())
                     << (item->GetItemType() > 0 ? IdentOf(Db->GetPictures(), item->GetItemType()).ToString()
                                                 : QString());
            }
            lines << line.join(u' ');
        }
    }
    lines.sort();
    return lines;
}

// Readable failures: the lines that differ.
std::string Lines(const QStringList& L)
{
    return L.join(u'\n').toStdString();
}

class BackupRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* path : {BACKUP_TESTS_KARTIVAGPS, BACKUP_TESTS_KARTIVAMAP, BACKUP_TESTS_KARTIVAMAPRASTER}) {
            libraries.push_back(std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(path)).absoluteFilePath()));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries.back()->RequireProc("DllRegisterServer"));
            ASSERT_TRUE(SUCCEEDED(Register())) << path;
        }
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
        reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
        reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
        reg.CloseKey();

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
