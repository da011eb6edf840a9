// Albums as outside input: crafted folder fields, stored names and links delete nothing
// outside the album; files that are no album database, or one of a newer version, are
// refused and stay byte for byte; text keeps every UTF-16 code unit or is refused, and
// search finds it exactly where it is.

#include "AlbumFixture.h"

#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/NXSchema.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <set>

using platform::sql::Query;
using platform::sql::Value;

namespace {

QString Sha256(const QString& file)
{
    QFile f(file);
    // Answers a marker instead of failing, so the entry still appears in a snapshot. The marker
    // cannot be mistaken for a digest, which has 64 hexadecimal digits.
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// Every entry below the folder with its kind, links as links, files by their SHA-256.
std::map<QString, QString> Snapshot(const QString& root)
{
    std::map<QString, QString> out;
    // The iterator is not told to follow links, so a linked folder is listed as one entry and its
    // contents are left out. The System filter brings in links whose target is gone. The map sorts
    // by relative path, which makes two snapshots comparable whatever order the file system
    // answers in.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(path);
        // Must be asked before isDir, which looks through a link and would report a link to a
        // folder as a folder.
        if (fi.isSymLink())
            out[name] = QStringLiteral("link to ") + fi.symLinkTarget();
        else if (fi.isDir())
            out[name] = QStringLiteral("folder");
        else
            out[name] = Sha256(path);
    }
    return out;
}

void WriteFile(const QString& file, const QByteArray& bytes)
{
    // Creates missing parent folders as well, so callers can name a file in a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QString Native(const QString& path)
{
    // Error texts show paths with the platform's separators, so expected texts have to be
    // converted the same way.
    return QDir::toNativeSeparators(path);
}

// Adds a client and the album object on top of the plain store. Each album is named Album.ova in a
// folder of its own, so its data always lies in <folder>/Album-Fotoalbum-Dateien and the cases of
// one test do not meet.
class AlbumSafetyTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        client->SetSilent(WordTrue);
    }

    // A new album in a folder of its own.
    QString NewAlbumIn(const QString& folder)
    {
        QDir().mkpath(Path(folder));
        const QString file = Path(folder + QStringLiteral("/Album.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{41111111-2222-3333-4444-555555555555}"));
        return file;
    }

    ComPtr<TOrvelaDatabaseNX> OpenAlbum(const QString& file, bool readOnly = false)
    {
        // Warnings are dropped here. Tests that need the text of a failure take it from the
        // exception.
        QString warnings;
        return TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 0, readOnly);
    }

    // The message of an opening that fails; empty when the album opens (it is closed again).
    QString OpeningError(const QString& file, bool readOnly = false)
    {
        try {
            // Closed at once, so an unexpected success does not keep the album locked for the next
            // attempt.
            OpenAlbum(file, readOnly)->Close();
            return {};
        } catch (const Exception& e) {
            return e.Message();
        }
    }

    ComPtr<TFakeClient> client{new TFakeClient()};
};

// Gathers the objects into a vector first, so the caller can delete them without disturbing a
// First/Next walk that is still under way. The walk ends at the first null object; an empty
// collection gives an empty vector.
template <class Collection>
auto All(Collection* c)
{
    std::vector<decltype(c->First())> out;
    for (auto o = c->First(); o; o = c->Next())
        out.push_back(o);
    return out;
}

// Deletes every object of the album as a user would: pictures for good (from the album
// and from the recycle bin), projects with their maps, maps, media, the four trees and
// the presentations.
void DeleteEverything(TOrvelaDatabaseNX* album)
{
    for (auto& p : All(album->GetPictures().Get()))
        p->Delete(WordTrue);
    for (auto& p : All(album->GetDeletedPictures().Get()))
        p->Delete(WordTrue);
    for (auto& p : All(album->GetProjects().Get()))
        p->Delete(WordTrue);
    // Each list is read only when its loop begins. Deleting the projects has taken their maps
    // along, so this loop sees just the maps that are left.
    for (auto& m : All(album->GetMaps().Get()))
        m->Delete();
    for (auto& m : All(album->GetMedia().Get()))
        m->Delete();
    for (auto& f : All(album->GetFolders().Get()))
        f->Delete(WordTrue);
    for (auto& t : All(album->GetTags().Get()))
        t->Delete(WordTrue);
    for (auto& r : All(album->GetRoutes().Get()))
        r->Delete(WordTrue);
    for (auto& c : All(album->GetCompositions().Get()))
        c->Delete();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Crafted albums

TEST_F(AlbumSafetyTest, CraftedAlbumsDeleteNothingOutside)
{
    // Outside every album: files, one named like the crafted entries, and a subfolder.
    const QString outside = Path(QStringLiteral("outside"));
    // Carries the same name as the crafted entries, so a path that is wrongly followed out of the
    // album hits a real file and its loss shows in the snapshot.
    WriteFile(outside + QStringLiteral("/x"), "named like the entry");
    WriteFile(outside + QStringLiteral("/sentinel.jpg"), "a picture of someone else");
    WriteFile(outside + QStringLiteral("/sub/inner.txt"), "deeper");

    // What a case finds to craft with, the album open for writing.
    struct TCraft {
        // A plain pointer, valid only inside the block that keeps the album open; a craft function
        // must not store the object for later.
        TOrvelaDatabaseNX* album;
        int picture;
        Guid map;
        void Sql(const QString& sql, const std::map<QString, Value>& params = {}) const
        {
            // Writes straight to the album's database, past the object model, so values get in
            // that the model itself might not accept.
            Query q(album->Store().Db(), sql);
            for (const auto& [k, v] : params)
                q.Bind(k, v);
            q.ExecSQL();
        }
        void Link(const QString& link, const QString& target) const
        {
            // Clears the place first, because QFile::link does not replace an existing entry. The
            // path must not already be a link to a folder: the removal would go through it and
            // empty the target.
            QDir(link).removeRecursively();
            ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
        }
        QString Pictures() const { return album->GetDirectory(dkPictures); }
        QString Audio() const { return album->GetDirectory(dkAudio); }
        QString Maps() const { return album->GetDirectory(dkMaps); }
        QString General() const { return album->GetDirectory(dkGeneral); }
        // Outside, as seen from the album's data folder.
        QString Up(const QString& to) const { return QDir(General()).relativeFilePath(to) + u'/'; }
        void ImageFile(const QString& column, const QString& name) const
        {
            // The column name is inserted as text since SQL binds values only; the file name and
            // the ID are bound. Both relative flags are set whichever column is meant.
            Sql(QStringLiteral("UPDATE Pictures SET ImageRel = 1, OrgImageRel = 1, %1 = :name WHERE ID = :id").arg(column),
                {{QStringLiteral("name"), name}, {QStringLiteral("id"), picture}});
        }
        void MapFileOnly(const QString& name) const
        {
            // Removes the map's own files folder, so that the row added below is the only lead
            // from the map to a file.
            QDir(Maps() + map.ToString()).removeRecursively();
            // Adds one row for every map in the album, which is exactly one because each case
            // makes a single map.
            Sql(QStringLiteral("INSERT INTO MapFiles (Map, FileName) SELECT ID, :name FROM Maps"),
                {{QStringLiteral("name"), name}});
        }
    };
    // Without refusedFolder the album has to open and let everything be deleted. With it the
    // opening itself must fail and name that folder.
    struct Case {
        const char* what;
        std::function<void(const TCraft&)> craft;
        // An opening that refuses the album names this folder, outside the album.
        std::function<QString(const TCraft&)> refusedFolder = nullptr;
    };
    const QString lnk = QStringLiteral("lnkdir");
    const std::vector<Case> cases = {
        {"image through a linked folder in Aufnahmen",
         [&](const TCraft& c) {
             c.Link(c.Pictures() + lnk, outside);
             // The name looks harmless as text, but through the link it means outside/x. Only
             // resolving the path on disk reveals that.
             c.ImageFile(QStringLiteral("ImageFile"), QStringLiteral("lnkdir/x"));
         }},
        {"original through a linked folder in Aufnahmen",
         [&](const TCraft& c) {
             c.Link(c.Pictures() + lnk, outside);
             // The same path with a backslash, as a Windows album stores it. It has to be split
             // into folder and file before it can be judged.
             c.ImageFile(QStringLiteral("OrgImageFile"), QStringLiteral("lnkdir\\x"));
         }},
        {"sound through a linked folder in Audio",
         [&](const TCraft& c) {
             c.Link(c.Audio() + lnk, outside);
             c.ImageFile(QStringLiteral("AudioFile"), QStringLiteral("lnkdir/x"));
         }},
        {"sound two folders below a link",
         [&](const TCraft& c) {
             c.Link(c.Audio() + lnk, outside);
             // Here the link is not the direct parent of the file but one level higher, so looking
             // at the last folder alone would miss it.
             c.ImageFile(QStringLiteral("AudioFile"), QStringLiteral("lnkdir/sub/inner.txt"));
         }},
        {"image that is itself a link: the link goes, not its target",
         [&](const TCraft& c) {
             // The entry itself lies inside the album and may be deleted. What must survive is
             // outside/x, to which it points.
             c.Link(c.Pictures() + QStringLiteral("x"), outside + QStringLiteral("/x"));
             c.ImageFile(QStringLiteral("ImageFile"), QStringLiteral("x"));
         }},
        {"image named up and out",
         [&](const TCraft& c) { c.ImageFile(QStringLiteral("ImageFile"), c.Up(outside) + u'x'); }},
        {"image named absolute",
         [&](const TCraft& c) { c.ImageFile(QStringLiteral("ImageFile"), outside + QStringLiteral("/x")); }},
        {"map file through a linked folder in Karten",
         [&](const TCraft& c) {
             c.Link(c.Maps() + lnk, outside);
             c.MapFileOnly(QStringLiteral("lnkdir/x"));
         }},
        {"map file through a linked folder, Windows style",
         [&](const TCraft& c) {
             c.Link(c.Maps() + lnk, outside);
             c.MapFileOnly(QStringLiteral("lnkdir\\sub\\inner.txt"));
         }},
        {"map's own files folder is a link",
         [&](const TCraft& c) { c.Link(c.Maps() + c.map.ToString(), outside); }},
        {"map's own files folder is a link, with files listed",
         [&](const TCraft& c) {
             // The order matters: MapFileOnly clears the map's own folder, then the link takes its
             // place. The other way round, the clearing would run through the link into the
             // outside folder.
             c.MapFileOnly(QStringLiteral("x"));
             c.Link(c.Maps() + c.map.ToString(), outside);
         }},
        {"DirPictures absolute",
         [&](const TCraft& c) {
             // From here on a folder field, not a file name, leads out. These albums are refused
             // when opened, before any object could be deleted.
             c.Sql(QStringLiteral("UPDATE Album SET DirPictures = :d"), {{QStringLiteral("d"), outside + u'/'}});
             c.ImageFile(QStringLiteral("ImageFile"), QStringLiteral("x"));
         },
         [&](const TCraft&) { return outside + u'/'; }},
        {"DirPictures up and out",
         [&](const TCraft& c) {
             // Up gives the path relative to the data folder. From case12/Album-Fotoalbum-Dateien,
             // for example, the outside folder is ../../outside/.
             c.Sql(QStringLiteral("UPDATE Album SET DirPictures = :d"), {{QStringLiteral("d"), c.Up(outside)}});
             c.ImageFile(QStringLiteral("ImageFile"), QStringLiteral("x"));
         },
         [&](const TCraft&) { return outside + u'/'; }},
        {"DirAudio up and out, Windows style",
         [&](const TCraft& c) {
             // The same relative path with every slash turned into a backslash, which must not
             // hide where it leads.
             c.Sql(QStringLiteral("UPDATE Album SET DirAudio = :d"),
                   {{QStringLiteral("d"), QString(c.Up(outside)).replace(u'/', u'\\')}});
             c.ImageFile(QStringLiteral("AudioFile"), QStringLiteral("x"));
         },
         [&](const TCraft&) { return outside + u'/'; }},
        {"DirMaps absolute",
         [&](const TCraft& c) {
             c.Sql(QStringLiteral("UPDATE Album SET DirMaps = :d"), {{QStringLiteral("d"), outside + u'/'}});
         },
         [&](const TCraft&) { return outside + u'/'; }},
        {"DirThumbnails up and out",
         [&](const TCraft& c) {
             c.Sql(QStringLiteral("UPDATE Album SET DirThumbnails = :d"), {{QStringLiteral("d"), c.Up(outside)}});
         },
         [&](const TCraft&) { return outside + u'/'; }},
        {"Aufnahmen itself a link out",
         [&](const TCraft& c) {
             // The field in the database stays as it was and only the folder on disk changes. The
             // refusal therefore names the path inside the album, not the link's target.
             c.Link(c.General() + QStringLiteral("Aufnahmen"), outside);
             c.ImageFile(QStringLiteral("ImageFile"), QStringLiteral("x"));
         },
         [&](const TCraft& c) { return c.General() + QStringLiteral("Aufnahmen/"); }},
    };

    int n = 0;
    for (const Case& k : cases) {
        // A fresh album for each case, so that nothing crafted carries over into the next.
        const QString file = NewAlbumIn(QStringLiteral("case%1").arg(++n));
        QString refused;
        {
            // The inner block also ends the life of the objects made below, so none of them
            // outlives its album when the file is opened a second time.
            auto album = OpenAlbum(file);
            // One of everything; the picture has an image, an original and a sound note.
            auto picture = album->GetPictures()->Add(picSingle);
            auto map = album->GetMaps()->Add();
            auto project = album->GetProjects()->AddNamed(QStringLiteral("Atlas"));
            project->GetMapIds()->Add(map->GetId());
            album->GetFolders()->AddNamed(QStringLiteral("Folder"));
            album->GetTags()->AddNamed(QStringLiteral("Tag"));
            album->GetRoutes()->AddNamed(QStringLiteral("Route"));
            album->GetCompositions()->AddNamed(QStringLiteral("Show"));
            album->GetMedia()->Add();
            TCraft craft{album.Get(), picture->GetId(), map->GetIdentifier()};
            // The picture starts with a proper file. Cases that craft ImageFile replace this name;
            // the ones for the original and the sound leave it beside their own entry.
            craft.ImageFile(QStringLiteral("ImageFile"), QStringLiteral("own.jpg"));
            WriteFile(craft.Pictures() + QStringLiteral("own.jpg"), "the album's own");
            k.craft(craft);
            // Asked while the album is still open, because the answer may need its directories.
            if (k.refusedFolder)
                refused = k.refusedFolder(craft);
            album->Close();
        }
        const auto before = Snapshot(outside);
        // The four entries are x, sentinel.jpg, sub and sub/inner.txt. Any other number means that
        // the crafting itself has touched the outside folder.
        ASSERT_EQ(before.size(), 4u);

        QString error;
        ComPtr<TOrvelaDatabaseNX> album;
        try {
            album = OpenAlbum(file);
        } catch (const Exception& e) {
            error = e.Message();
        }
        if (!refused.isEmpty()) {
            EXPECT_EQ(error.toStdString(), QStringLiteral("Directory %1 lies outside the album").arg(Native(refused)).toStdString())
                << k.what;
            EXPECT_FALSE(album) << k.what;
        } else {
            ASSERT_TRUE(album) << k.what << ": " << error.toStdString();
            // The album must not even hand out a path that lies outside, quite apart from deleting
            // it.
            for (auto& p : All(album->GetPictures().Get()))
                EXPECT_FALSE(p->GetImageFile().startsWith(outside)) << k.what;
            // A file that may not be deleted must not stop its object from being deleted: the
            // deletion runs to the end and the lists below come out empty.
            EXPECT_NO_THROW(DeleteEverything(album.Get())) << k.what << ": " << client->GetLastMessage().toStdString();
            EXPECT_TRUE(All(album->GetPictures().Get()).empty()) << k.what;
            EXPECT_TRUE(All(album->GetMaps().Get()).empty()) << k.what;
            album->Close();
        }
        EXPECT_EQ(Snapshot(outside), before) << k.what;
        // Nothing may be shown to the user either; files outside are passed over silently.
        EXPECT_TRUE(client->Shown.isEmpty()) << k.what << ": " << client->Shown.join(u'\n').toStdString();
        // Keeps a message of this case from being counted against the next.
        client->Shown.clear();
    }
}

// The folder fields are checked by what they name, not by their spelling: a folder that
// stays inside is fine however it is written.
TEST_F(AlbumSafetyTest, FolderFieldsInsideTheAlbumOpen)
{
    const QString file = NewAlbumIn(QStringLiteral("inside"));
    {
        auto album = OpenAlbum(file);
        Query q(album->Store().Db(),
                QStringLiteral("UPDATE Album SET DirPictures = 'Audio\\..\\Aufnahmen\\', DirMaps = 'Karten/./'"));
        q.ExecSQL();
        album->Close();
    }
    auto album = OpenAlbum(file);
    EXPECT_EQ(album->GetDirectory(dkPictures), Path(QStringLiteral("inside/Album-Fotoalbum-Dateien/Aufnahmen/")));
    EXPECT_EQ(album->GetDirectory(dkMaps), Path(QStringLiteral("inside/Album-Fotoalbum-Dateien/Karten/")));
    album->Close();
}

// ---------------------------------------------------------------------------------------
// Files that are no album database

TEST_F(AlbumSafetyTest, BadAlbumFilesAreRefusedAndLeftAsTheyAre)
{
    auto resize = [](qint64 size) {
        return [size](const QString& db) {
            QFile f(db);
            // A size of zero or more is the new length; a negative one is taken off the present
            // length. With -1, a file of 90112 bytes is cut to 90111.
            ASSERT_TRUE(f.resize(size >= 0 ? size : f.size() + size));
        };
    };
    auto sql = [](const QString& statements) {
        return [statements](const QString& db) {
            // Opens the file without the album module, which would refuse some of these changes.
            // The handle goes at the end of the lambda, so the file is free again when the album
            // is opened.
            auto d = platform::sql::Database::Open(db);
            d->Execute(statements);
        };
    };
    // In each message %1 stays open until the case runs, because the path of the database is known
    // only then.
    const QString notFound = QStringLiteral("Database file %1 not found");
    const QString empty = QStringLiteral("Database file %1 is empty");
    const QString noDatabase = QStringLiteral("File %1 is not a database");
    const QString damaged = QStringLiteral("Database file %1 is damaged");
    // Has two places to fill. The cases call arg with "%1" and the version together, which puts
    // the version in and leaves a %1 for the path. A call with the version alone would fill the %1
    // instead.
    const QString newer = QStringLiteral("The album database %1 was made by a newer version of the program (album "
                                         "version %2; this version knows versions up to 8).");
    struct Case {
        const char* what;
        std::function<void(const QString& db)> damage;
        QString message; // %1: the database file; empty: the album opens, read-only
    };
    // The messages separate two kinds of bad file. Content that does not begin with SQLite's
    // signature, even a lone "S", is no database. A file that begins correctly but is shorter than
    // it should be, by most of its length or by a single byte, is damaged.
    const std::vector<Case> cases = {
        {"missing", [](const QString& db) { ASSERT_TRUE(QFile::remove(db)); }, notFound},
        {"empty", resize(0), empty},
        {"one byte", [](const QString& db) { WriteFile(db, "S"); }, noDatabase},
        {"garbage", [](const QString& db) { WriteFile(db, QByteArray(8192, '\x5a')); }, noDatabase},
        {"another kind of file", [](const QString& db) { WriteFile(db, "<OrvelaDatabase DBType=\"NEXUS\"/>"); }, noDatabase},
        {"cut to 50 bytes", resize(50), damaged},
        {"cut to the header", resize(100), damaged},
        {"cut to one page", resize(4096), damaged},
        {"cut to 20 pages", resize(20 * 4096), damaged},
        {"one byte short", resize(-1), damaged},
        {"no Album table", sql(QStringLiteral("DROP TABLE Album")), QStringLiteral("Table Album not found in %1")},
        {"version 9 with a table more",
         sql(QStringLiteral("UPDATE Album SET Version = 9; CREATE TABLE Stacks (ID INTEGER PRIMARY KEY, Name TEXT)")),
         newer.arg(QStringLiteral("%1"), QStringLiteral("9"))},
        {"version 99", sql(QStringLiteral("UPDATE Album SET Version = 99.0")),
         newer.arg(QStringLiteral("%1"), QStringLiteral("99"))},
        {"write-protected file",
         [](const QString& db) { ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup)); },
         QString()},
    };
    int n = 0;
    for (const Case& k : cases) {
        const QString folder = QStringLiteral("bad%1").arg(++n);
        const QString file = NewAlbumIn(folder);
        const QString db = Path(folder + QStringLiteral("/Album-Fotoalbum-Dateien/Datenbank/Album.db"));
        // 21 pages of 4096 bytes are 86016 bytes, so the longest cut, to 20 pages or 81920 bytes,
        // really removes something.
        ASSERT_GT(QFileInfo(db).size(), 21 * 4096) << "the album is large enough to cut";
        k.damage(db);
        // Taken after the damage and over the whole album folder, so a new archive, journal or
        // repaired file shows as a difference.
        const auto before = Snapshot(Path(folder));
        for (bool readOnly : {false, true}) {
            // Together with the loop above, each file is opened in four ways. The one most likely
            // to write is the writable opening with three backups, which must leave the folder as
            // untouched as the others.
            for (int backups : {0, 3}) {
                QString error;
                try {
                    QString warnings;
                    auto s = OpenLocalAlbumStore(file, QString(), warnings, backups, readOnly);
                    EXPECT_TRUE(k.message.isEmpty()) << k.what << " opened";
                    // Holds for the write-protected file even when read-only was not asked for and
                    // the folder itself is writable.
                    EXPECT_TRUE(s->ReadOnly) << k.what;
                    EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), QStringLiteral("Album")) << k.what;
                    EXPECT_THROW(SetName(*s, QStringLiteral("changed")), Exception) << k.what;
                } catch (const Exception& e) {
                    // Stays empty when the album opens, which matches the empty message of the one
                    // case that is expected to open.
                    error = e.Message();
                }
                const QString expected = k.message.isEmpty() ? QString() : k.message.arg(Native(db));
                EXPECT_EQ(error.toStdString(), expected.toStdString()) << k.what << (readOnly ? " (read-only)" : "");
                EXPECT_EQ(Snapshot(Path(folder)), before) << k.what << (readOnly ? " (read-only)" : "");
            }
        }
    }

    // An older album opens and stays as it is until the user asks for the upgrade.
    const QString file = NewAlbumIn(QStringLiteral("older"));
    const QString db = Path(QStringLiteral("older/Album-Fotoalbum-Dateien/Datenbank/Album.db"));
    // Only the version number is lowered; the tables stay those of a new album.
    sql(QStringLiteral("UPDATE Album SET Version = 4"))(db);
    const QString sha = Sha256(db);
    auto album = OpenAlbum(file);
    EXPECT_TRUE(IsTrue(album->NeedsUpgrade()));
    album->Close();
    // Opening, asking about the upgrade and closing must not change a byte of the database.
    EXPECT_EQ(Sha256(db), sha);
    album = OpenAlbum(file);
    album->UpgradeSchema();
    EXPECT_FALSE(IsTrue(album->NeedsUpgrade()));
    album->Close();
    // The explicit upgrade has reached the file by the time the album is closed.
    EXPECT_NE(Sha256(db), sha);
}

// ---------------------------------------------------------------------------------------
// Text

namespace {

QString Units(std::initializer_list<char16_t> units)
{
    // The length is passed along, so a 0 among the units does not end the string. Lone surrogates
    // come through unaltered as well, because the units are copied and not converted.
    return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
}

// Every text the album holds, as stored.
QStringList Contents(TOrvelaDatabaseNX* album)
{
    QStringList out;
    // The fixed ORDER BY lets two results be compared as plain text. Reference counts and the
    // links between pictures and keywords are read too, so a keyword that was only half added
    // would be noticed.
    for (const char* sql : {"SELECT ID, Title, Description, Folder_ID FROM Pictures ORDER BY ID",
                            "SELECT ID, Keyword, RefCount FROM Keywords ORDER BY ID",
                            "SELECT Picture_ID, Keyword_ID FROM Picture_Keywords ORDER BY 1, 2",
                            "SELECT ID, Name FROM Folders ORDER BY ID", "SELECT Name, Description FROM Album"}) {
        Query q(album->Store().Db(), QString::fromLatin1(sql));
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList row;
            // A null field gets a text of its own, so a change from null to an empty string shows.
            for (int i = 0; i < q.FieldCount(); ++i)
                row << (q.Field(i).IsNull() ? QStringLiteral("<null>") : q.Field(i).AsString());
            out << row.join(u'|');
        }
    }
    return out;
}

} // namespace

TEST_F(AlbumSafetyTest, TextKeepsEveryUnitOrIsRefusedAndIsFoundExactly)
{
    const QString file = NewAlbumIn(QStringLiteral("text"));
    auto album = OpenAlbum(file);
    auto pictures = album->GetPictures();
    // Neighbours whose texts hold parts of the texts under test.
    const QString neighbourTitle = QStringLiteral("a"), neighbourDescription = QStringLiteral("z b % _ \\ '"),
                  neighbourKeyword = QStringLiteral("a"), neighbourFolder = QStringLiteral("b");
    auto neighbour = pictures->Add(picSingle);
    neighbour->SetAttribute(QStringLiteral("Title"), Variant(neighbourTitle));
    neighbour->SetAttribute(QStringLiteral("Description"), Variant(neighbourDescription));
    neighbour->GetKeywords()->Add(neighbourKeyword);
    neighbour->SetFolderId(album->GetFolders()->AddNamed(neighbourFolder)->GetId());

    auto FolderOf = [&](IOrvelaPicture* picture) -> ComPtr<IOrvelaFolder> {
        // An ID of zero or less means that the picture is in no folder.
        if (picture->GetFolderId() <= 0)
            return nullptr;
        // The filter is set on a clone, so the album's own folder collection still shows
        // everything.
        auto folders = album->GetFolders()->Clone(WordFalse);
        folders->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(picture->GetFolderId())));
        return folders->First();
    };
    auto search = TOrvelaSearchOptions::Create();
    auto found = [&](const QString& word, const char* property) {
        // Everything the previous search could have left, words as well as properties, is set
        // anew, so the calls do not influence one another.
        search->SetSearchCriteria(scSearchItems);
        search->GetSearchWords()->Clear();
        search->GetSearchWords()->Add(word);
        search->GetProperties()->Clear();
        search->GetProperties()->Add(QString::fromLatin1(property));
        search->SetFindAll(WordTrue);
        album->Search(search.Get());
        std::set<int> ids;
        // Search leaves its hits in this table, so the IDs are read from there.
        Query q(album->Store().Db(), QStringLiteral("SELECT Picture_ID FROM SearchResult"));
        for (q.Open(); !q.Eof(); q.Next())
            ids.insert(q.AsInteger(QStringLiteral("Picture_ID")));
        return ids;
    };

    // Only the beginning is compared; the position that follows differs from case to case.
    const QString invalid = QStringLiteral("The text holds an invalid character at position");
    struct Case {
        const char* what;
        QString text;
        bool kept;
    };
    // Text counts as valid when its surrogates come in proper pairs: 0xD83D 0xDE00 is one
    // character and is kept, while the same two units reversed are two lone ones and are refused.
    // NUL is ordinary text. The last case has 1 << 20, that is 1048576, units.
    const std::vector<Case> cases = {
        {"quotes", QStringLiteral("Rock'n'Roll \"live\""), true},
        {"percent and underscore", QStringLiteral("50%_off"), true},
        {"backslash", QStringLiteral("C:\\Bilder\\"), true},
        {"SQL fragment", QStringLiteral("x'); DELETE FROM Pictures; --"), true},
        {"LIKE pattern", QStringLiteral("%"), true},
        {"NUL inside", Units({u'a', 0, u'b'}), true},
        {"NUL first", Units({0, u'z'}), true},
        {"pair and neighbour", Units({0xD83D, 0xDE00, u'h'}), true},
        {"lone high surrogate", Units({0xD800, u'h'}), false},
        {"lone low surrogate", Units({u'h', 0xDC68}), false},
        {"reversed pair", Units({0xDE00, 0xD83D}), false},
        {"1 MB", QString(1 << 20, QChar(u'ß')), true},
    };
    enum Place { Title, Description, Keyword, FolderName };
    for (const Case& k : cases) {
        // Each of the twelve texts goes through all four places, 48 rounds in all, because each
        // place reaches the database by a call of its own.
        for (Place place : {Title, Description, Keyword, FolderName}) {
            const char* where = place == Title ? " (title)" : place == Description ? " (description)"
                                : place == Keyword ? " (keyword)" : " (folder name)";
            auto p = pictures->Add(picSingle);
            // Taken after the empty picture was added, so a refused text must leave exactly this
            // state and not one without the picture.
            const QStringList before = Contents(album.Get());
            client->Shown.clear();
            bool refused = false;
            try {
                switch (place) {
                case Title:
                    p->SetAttribute(QStringLiteral("Title"), Variant(k.text));
                    break;
                case Description:
                    p->SetAttribute(QStringLiteral("Description"), Variant(k.text));
                    break;
                case Keyword:
                    p->GetKeywords()->Add(k.text);
                    break;
                case FolderName:
                    p->SetFolderId(album->GetFolders()->AddNamed(k.text)->GetId());
                    break;
                }
            } catch (const Exception& e) {
                refused = true;
                // The refusal can reach the user as a message through the client or just as an
                // exception. The shown text is preferred, and the clearing above makes sure it
                // belongs to this round.
                const QString message = client->Shown.isEmpty() ? e.Message() : client->Shown.last();
                EXPECT_TRUE(message.startsWith(invalid)) << k.what << where << ": " << message.toStdString();
            }
            EXPECT_EQ(refused, !k.kept) << k.what << where;
            if (refused) {
                EXPECT_EQ(Contents(album.Get()).join(u'\n').toStdString(), before.join(u'\n').toStdString())
                    << k.what << where;
                // The object must not hold on to a refused title. In the other places the title
                // was never set, so it has to be null there as well.
                EXPECT_EQ(p->GetAttribute(QStringLiteral("Title")).IsNull(), true) << k.what << where;
            } else {
                // Read back unit for unit, by a fresh object.
                auto c = pictures->Clone(WordFalse);
                // The clone with its filter finds the picture anew, so the text is compared with
                // what the album returns and not with what p was given.
                c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(p->GetId())));
                auto fresh = c->First();
                QString back;
                if (place == Title)
                    back = fresh->GetAttribute(QStringLiteral("Title")).AsString();
                else if (place == Description)
                    back = fresh->GetAttribute(QStringLiteral("Description")).AsString();
                else if (place == Keyword)
                    back = fresh->GetKeywords()->GetItem(0);
                else
                    back = FolderOf(fresh.Get())->GetAttribute(QStringLiteral("Name")).AsString();
                // Compared as a bool and reported by length only, so a failure does not print a
                // million characters.
                EXPECT_TRUE(back == k.text) << k.what << where << ": " << back.size() << " units back of " << k.text.size();
                // Found here, and at the neighbour only where one of its texts holds it too
                // (the name of a picture's folder is searched with every property).
                const char* property = place == Title ? "Title" : place == Description ? "Description" : "Keywords";
                // A folder name is searched with the property Keywords, so for that place the
                // neighbour's keyword is the text to compare.
                const QString neighbourText = place == Title ? neighbourTitle
                                              : place == Description ? neighbourDescription : neighbourKeyword;
                std::set<int> expected{p->GetId()};
                // Worked out in plain code, so a wildcard that slips into the search gives a
                // different set. For "%" in Title, neither "a" nor "b" holds it and only this
                // picture is expected; in Description the neighbour's text does hold it and both
                // are.
                for (const QString& t : {neighbourText, neighbourFolder})
                    if (t.toLower().contains(k.text.toLower()))
                        expected.insert(neighbour->GetId());
                EXPECT_EQ(found(k.text, property), expected) << k.what << where;
            }
            // Clean up for the next case; only this picture and its folder go. The picture
            // object that was refused a keyword still holds it, and is deleted all the same.
            auto folder = FolderOf(p.Get());
            // The folder was looked up beforehand because its ID comes from this picture.
            p->Delete(WordTrue);
            if (folder)
                folder->Delete(WordTrue);
        }
    }
    // The neighbour was found by none of the texts above, and is by its own.
    EXPECT_EQ(found(QStringLiteral("A"), "Title"), std::set<int>{neighbour->GetId()});
    // The pictures of all rounds are deleted by now, so the neighbour is the only one left to
    // find.
    EXPECT_EQ(found(QStringLiteral("b"), "Title"), std::set<int>{neighbour->GetId()}); // its folder's name
    EXPECT_EQ(neighbour->GetAttribute(QStringLiteral("Description")).AsString(), neighbourDescription);

    // A search word with a lone surrogate is refused with the same message.
    search->GetSearchWords()->Clear();
    // The properties of the last search are still set; only the word changes.
    search->GetSearchWords()->Add(Units({0xDC00}));
    try {
        album->Search(search.Get());
        FAIL() << "searched";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(invalid)) << e.what();
    }
    album->Close();
}

// The album file names the general folder; the database and the safety backups, which the
// module writes and rotates, must lie inside it. A crafted album file that points them
// elsewhere opens nowhere and writes nothing there.
TEST_F(AlbumSafetyTest, DatabaseAndBackupFoldersStayInsideTheGeneralFolder)
{
    const QString outside = Path(QStringLiteral("outside"));
    WriteFile(outside + QStringLiteral("/sentinel.txt"), "keep me");
    // A database where a crafted DirDatabase would find one.
    const QString source = NewAlbumIn(QStringLiteral("source"));
    // A genuine database at the target means that an opening following the crafted field would
    // find a usable file. The refusal can then only be due to where the folder lies, not to
    // something missing there.
    ASSERT_TRUE(QFile::copy(Path(QStringLiteral("source/Album-Fotoalbum-Dateien/Datenbank/Album.db")),
                            outside + QStringLiteral("/Album.db")));
    const auto before = Snapshot(outside);
    struct Case {
        const char* field;
        QString value;
    };
    // Each field is tried once relative and once absolute. Seen from
    // crafted1/Album-Fotoalbum-Dateien, ../../outside/ is the outside folder; the first case
    // writes it with backslashes.
    const std::vector<Case> cases = {
        {"DirBackup", QStringLiteral("..\\..\\outside\\")},
        {"DirBackup", outside + QStringLiteral("/")},
        {"DirDatabase", QStringLiteral("../../outside/")},
        {"DirDatabase", outside + QStringLiteral("/")},
    };
    int n = 0;
    for (const Case& k : cases) {
        const QString folder = QStringLiteral("crafted%1").arg(++n);
        const QString file = NewAlbumIn(folder);
        QFile ova(file);
        ASSERT_TRUE(ova.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(ova.readAll());
        ova.close();
        // Matches the attribute with whatever value it has, for example DirBackup="Backup/", so
        // the test does not depend on the folder's default name.
        const QRegularExpression attribute(QStringLiteral("%1=\"[^\"]*\"").arg(QLatin1String(k.field)));
        ASSERT_TRUE(text.contains(attribute)) << k.field;
        // Escaping keeps the file well-formed, so the opening fails over the folder and not over
        // the XML. In the replacement text a backslash before a digit would stand for a captured
        // group; the values used here contain none.
        text.replace(attribute, QStringLiteral("%1=\"%2\"").arg(QLatin1String(k.field), k.value.toHtmlEscaped()));
        WriteFile(file, text.toUtf8());
        // The refusal must not depend on whether the opening would write: a read-only one makes no
        // backup and is turned away all the same.
        for (bool readOnly : {false, true}) {
            const QString error = OpeningError(file, readOnly);
            EXPECT_TRUE(error.startsWith(QStringLiteral("Directory "))) << k.field << " " << error.toStdString();
            EXPECT_TRUE(error.endsWith(QStringLiteral(" lies outside the album"))) << error.toStdString();
            // Compared after every attempt, so an archive or journal written there before the
            // refusal would be noticed.
            EXPECT_EQ(Snapshot(outside), before) << k.field << " " << k.value.toStdString();
        }
    }
}
