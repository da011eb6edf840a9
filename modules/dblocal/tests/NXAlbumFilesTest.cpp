/*
 * Checks what creating and opening an album leaves on disk and in the store: the folder tree, two
 * SQLite files, the XML album file and the settings row. A test typically makes an album through
 * the fixture, changes something around it, opens it again and compares paths, warnings or
 * exceptions. The programs sqlite3 and xmllint read the results independently of the module, so
 * both must be installed where QProcess finds them. A writable store holds its album exclusively,
 * which is why stores are closed or go out of scope before the next opening.
 */
#include "AlbumFixture.h"

#include "modules/dblocal/NXSchema.h"
#include "platform/sql/SqlQuery.h"
#include "platform/xml/XmlDom.h"

#include <QRegularExpression>
#include <set>

namespace {

// A file that cannot be opened gives an empty array, which then fails the caller's checks on the
// content.
QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

std::set<QString> SchemaNames(const QString& schemaText, const QString& kind)
{
    std::set<QString> out;
    // The kind is inserted as a piece of the pattern, so "(?:UNIQUE )?INDEX" finds both sorts of
    // index. Groups inside it must not capture, because capture 1 has to stay the name: CREATE
    // UNIQUE INDEX "PK_Maps" gives PK_Maps.
    const QRegularExpression re(QStringLiteral("CREATE %1 (?:IF NOT EXISTS )?\"?(\\w+)\"?").arg(kind));
    for (auto it = re.globalMatch(schemaText); it.hasNext();) {
        const QString name = it.next().captured(1);
        // SQLite keeps tables of its own under this prefix, such as sqlite_sequence, and they are
        // not part of the module's schema.
        if (!name.startsWith(QStringLiteral("sqlite_")))
            out.insert(name);
    }
    return out;
}

} // namespace

class NXAlbumFilesTest : public AlbumFixture {};

TEST_F(NXAlbumFilesTest, NewAlbumOpensWithItsDefaults)
{
    const QString file = NewAlbum();
    auto s = Open(file);
    EXPECT_EQ(lastError, QString());
    EXPECT_FALSE(s->ReadOnly);
    EXPECT_EQ(s->Version, 8);
    EXPECT_EQ(s->Identifier, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    const QString general = Path(QStringLiteral("Reise-Fotoalbum-Dateien/"));
    EXPECT_EQ(s->General, general);
    EXPECT_EQ(s->Directory(dkDatabase), general + QStringLiteral("Datenbank/"));
    EXPECT_EQ(s->Directory(dkBackup), general + QStringLiteral("Backup/"));
    EXPECT_EQ(s->Directory(dkPictures), general + QStringLiteral("Aufnahmen/"));
    EXPECT_EQ(s->Directory(dkAudio), general + QStringLiteral("Audio/"));
    EXPECT_EQ(s->Directory(dkMaps), general + QStringLiteral("Karten/"));
    // The DirThumbnails field checked below is empty, and an empty folder field resolves to the
    // general folder itself.
    EXPECT_EQ(s->Thumbnails, general);
    // A number without a folder answers an empty string instead of throwing.
    EXPECT_EQ(s->Directory(5), QString());

    auto& row = s->Settings();
    EXPECT_EQ(row.AsString(QStringLiteral("Name")), QStringLiteral("Reise"));
    EXPECT_EQ(row.AsString(QStringLiteral("Description")), QStringLiteral("New album"));
    EXPECT_EQ(row.AsString(QStringLiteral("CoordinateSystem")), QStringLiteral("UTM"));
    EXPECT_EQ(row.AsString(QStringLiteral("CoordinateZone")), QStringLiteral("32 North"));
    EXPECT_TRUE(row.AsBoolean(QStringLiteral("UseStandardMaps")));
    EXPECT_EQ(row.AsString(QStringLiteral("DirPictures")), QStringLiteral("Aufnahmen/"));
    EXPECT_EQ(row.AsString(QStringLiteral("DirThumbnails")), QString());
    EXPECT_EQ(row.AsInteger(QStringLiteral("ThumbSize")), 150);
    EXPECT_EQ(row.AsString(QStringLiteral("ThumbFormat")), QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"));
    EXPECT_EQ(row.AsInteger(QStringLiteral("ThumbBits")), 0x21808);
    EXPECT_EQ(row.AsInteger(QStringLiteral("ThumbCompress")), -1);
    EXPECT_EQ(row.AsInteger(QStringLiteral("ThumbQuality")), 0);
    EXPECT_EQ(row.AsInteger(QStringLiteral("UseElements")), 0x1111);
    EXPECT_EQ(row.AsInteger(QStringLiteral("PicPos_Fixed")), 0);
    // The store must let go of the album here, since sqlite3 opens the same files further down.
    s->Close();

    // The creation's own safety backup went with its first change.
    EXPECT_EQ(Files(general + QStringLiteral("Backup")), QStringList());
    // The list is exact and includes hidden files, so a journal or other side file left behind by
    // Close would fail here.
    EXPECT_EQ(Files(general + QStringLiteral("Datenbank")), (QStringList{"Album.db", "Thumbnails.db"}));

    // The two database files hold the 23 tables with their indices, and are sound.
    const QString albumDb = general + QStringLiteral("Datenbank/Album.db");
    const QString thumbDb = general + QStringLiteral("Datenbank/Thumbnails.db");
    const QString schema = Run(QStringLiteral("sqlite3"), {albumDb, QStringLiteral(".schema")}) +
                           Run(QStringLiteral("sqlite3"), {thumbDb, QStringLiteral(".schema")});
    std::set<QString> tables = SchemaNames(schema, QStringLiteral("TABLE"));
    // Comparing whole sets catches a table too many as well as one missing.
    EXPECT_EQ(tables, std::set<QString>(NXTableNames().begin(), NXTableNames().end()));
    EXPECT_EQ(tables.size(), 23u);
    const std::set<QString> indices = SchemaNames(schema, QStringLiteral("(?:UNIQUE )?INDEX"));
    for (const QString& table : NXTableNames()) {
        if (table != u"Album") { // the settings row has no key
            EXPECT_TRUE(indices.count(QStringLiteral("PK_") + table)) << table.toStdString();
        }
    }
    for (const char* ix : {"IX_Pictures_UUID", "IX_Pictures_Folder", "IX_Pictures_Route", "IX_Pictures_Project",
                           "IX_Pictures_Date", "IX_Pictures_Title", "IX_Pictures_Hash", "IX_Pictures_Parent",
                           "IX_Keywords_Keyword", "IX_Folders_UUID", "IX_Folders_Parent", "IX_Tags_UUID",
                           "IX_Tags_Parent", "IX_Routes_UUID", "IX_Routes_Parent", "IX_Waypoints_Route",
                           "IX_Projects_UUID", "IX_Projects_Parent", "IX_Maps_UUID", "IX_MapFiles_Map",
                           "IX_Media_UUID", "IX_Compositions_UUID", "IX_CompositionItems_Comp"})
        EXPECT_TRUE(indices.count(QString::fromUtf8(ix))) << ix;
    // 22 primary keys, one for each of the 23 tables but Album, plus the 23 names listed above
    // make 45. The total catches an index that neither check names.
    EXPECT_EQ(indices.size(), 22u + 23u);
    for (const QString& db : {albumDb, thumbDb})
        EXPECT_EQ(Run(QStringLiteral("sqlite3"), {db, QStringLiteral("PRAGMA integrity_check;")}).trimmed(),
                  QStringLiteral("ok"));

    // The album file: well-formed, ISO-8859-1, folders relative to where they are seen from.
    int rc = -1;
    const QString lint = Run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}, &rc);
    EXPECT_EQ(rc, 0) << lint.toStdString();
    const QByteArray xml = ReadAll(file);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")) << xml.constData();
    const auto doc = platform::xml::XmlDocument::Parse(xml);
    EXPECT_EQ(doc.Root().Name(), QStringLiteral("OrvelaDatabase"));
    EXPECT_EQ(doc.Root().Attribute(QStringLiteral("DBType")), QStringLiteral("NEXUS"));
    const auto options = doc.Root().FirstChild(QStringLiteral("Options"));
    // Only these three folders are kept in the album file; the ones for pictures, sound, maps and
    // thumbnails are fields of the settings row. DirGeneral is relative to the album file, the
    // other two to the general folder.
    EXPECT_EQ(options.AttributeNames(), (QStringList{"DirGeneral", "DirDatabase", "DirBackup"}));
    EXPECT_EQ(options.Attribute(QStringLiteral("DirGeneral")), QStringLiteral("Reise-Fotoalbum-Dateien/"));
    EXPECT_EQ(options.Attribute(QStringLiteral("DirDatabase")), QStringLiteral("Datenbank/"));
    EXPECT_EQ(options.Attribute(QStringLiteral("DirBackup")), QStringLiteral("Backup/"));
}

TEST_F(NXAlbumFilesTest, TakenFolderNamesGetANumber)
{
    // Takes the first choice of name, so the creation has to move on to the one ending in -2. The
    // album file itself keeps its name.
    QDir().mkdir(Path(QStringLiteral("Reise-Fotoalbum-Dateien")));
    const QString file = NewAlbum();
    const auto doc = platform::xml::XmlDocument::Parse(ReadAll(file));
    EXPECT_EQ(doc.Root().FirstChild(QStringLiteral("Options")).Attribute(QStringLiteral("DirGeneral")),
              QStringLiteral("Reise-Fotoalbum-Dateien-2/"));
    auto s = Open(file);
    EXPECT_EQ(s->General, Path(QStringLiteral("Reise-Fotoalbum-Dateien-2/")));
    EXPECT_EQ(lastError, QString());

    // A folder that cannot be made is named in the error.
    QFile blocker(Path(QStringLiteral("Blocked-Fotoalbum-Dateien")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkdir(Path(QStringLiteral("ro")));
    // The owner may list and enter the folder but not write, so making the data folder inside it
    // has to fail. Root ignores these bits, hence the check that follows.
    QFile::setPermissions(Path(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!QFileInfo(Path(QStringLiteral("ro"))).isWritable()) { // not as root
        try {
            CreateLocalAlbumFiles(Path(QStringLiteral("ro/X.ova")));
            // FAIL records the failure and returns from the test; it throws nothing that the
            // handler below could swallow.
            FAIL() << "made";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create folder "))) << e.what();
        }
    }
}

TEST_F(NXAlbumFilesTest, ApostropheInTheNameRoundTrips)
{
    const QString file = NewAlbum(QStringLiteral("O'Brien's Reise.ova"));
    const QByteArray xml = ReadAll(file);
    // The album file holds each apostrophe doubled and the opening halves it again, so the folder
    // on disk and the album's name carry single ones.
    EXPECT_TRUE(xml.contains("O''Brien''s Reise-Fotoalbum-Dateien/")) << xml.constData();
    auto s = Open(file);
    EXPECT_EQ(lastError, QString());
    EXPECT_EQ(s->General, Path(QStringLiteral("O'Brien's Reise-Fotoalbum-Dateien/")));
    EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), QStringLiteral("O'Brien's Reise"));
}

TEST_F(NXAlbumFilesTest, NamesBeyondLatin1SurviveTheAlbumFile)
{
    // The name mixes three kinds of character: Ö fits into ISO-8859-1, & has a meaning in XML and
    // must be escaped, and Ł and the Japanese signs lie beyond the encoding. Ł is U+0141, which is
    // 321 in decimal and gives the reference expected below.
    const QString name = QStringLiteral("Öl & Łódź 東京");
    const QString file = NewAlbum(name + QStringLiteral(".ova"));
    int rc = -1;
    const QString lint = Run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file}, &rc);
    EXPECT_EQ(rc, 0) << lint.toStdString();
    const QByteArray xml = ReadAll(file);
    EXPECT_TRUE(xml.contains("&#321;")) << xml.constData(); // Ł as a character reference
    auto s = Open(file);
    EXPECT_EQ(lastError, QString());
    EXPECT_EQ(s->General, Path(name + QStringLiteral("-Fotoalbum-Dateien/")));
    EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), name);
}

TEST_F(NXAlbumFilesTest, MissingFoldersAreWarnedAbout)
{
    const QString file = NewAlbum();
    const QString pictures = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Aufnahmen"));
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    auto s = Open(file);
    // The whole text is compared, so the warning names this folder and no other. A missing picture
    // folder does not stop the opening.
    EXPECT_EQ(lastError, QStringLiteral("Warning: \r\nDirectory %1/ not found").arg(pictures));
    s->Close();

    // The album file without its data folder does not open.
    ASSERT_TRUE(QDir(Path(QStringLiteral("Reise-Fotoalbum-Dateien"))).removeRecursively());
    // Without the general folder there is no database to open either, so this is an error and not
    // a warning.
    EXPECT_THROW(Open(file), Exception);
}

TEST_F(NXAlbumFilesTest, MovedAlbumAndWindowsStyleFoldersOpen)
{
    const QString file = NewAlbum();
    // Album file and data folder moved together.
    QDir().mkdir(Path(QStringLiteral("moved")));
    ASSERT_TRUE(QFile::rename(file, Path(QStringLiteral("moved/Reise.ova"))));
    // The album file names its data folder relative to itself, so moving both by the same step
    // keeps the reference valid.
    ASSERT_TRUE(QDir().rename(Path(QStringLiteral("Reise-Fotoalbum-Dateien")), Path(QStringLiteral("moved/Reise-Fotoalbum-Dateien"))));
    {
        // The block ends this store's life. Alt.ova below leads to the same database, which could
        // not be opened while it is still held.
        auto s = Open(Path(QStringLiteral("moved/Reise.ova")));
        EXPECT_EQ(lastError, QString());
        EXPECT_EQ(s->Directory(dkDatabase), Path(QStringLiteral("moved/Reise-Fotoalbum-Dateien/Datenbank/")));
    }
    // An album file written elsewhere with backslashes, its data folder one level up.
    QDir().mkdir(Path(QStringLiteral("moved/sub")));
    QFile f(Path(QStringLiteral("moved/sub/Alt.ova")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Seen from moved/sub, "..\Reise-Fotoalbum-Dateien\" leads to moved/Reise-Fotoalbum-Dateien/,
    // provided the backslashes count as separators on this platform too.
    f.write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<OrvelaDatabase DBType=\"NEXUS\">\r\n"
            "  <Options DirGeneral=\"..\\Reise-Fotoalbum-Dateien\\\" DirDatabase=\"Datenbank\\\" DirBackup=\"Backup\\\"/>\r\n"
            "</OrvelaDatabase>\r\n");
    f.close();
    auto s = Open(f.fileName());
    EXPECT_EQ(lastError, QString());
    EXPECT_EQ(s->General, Path(QStringLiteral("moved/Reise-Fotoalbum-Dateien/")));
    // The name comes from the settings row in the database, not from the file name Alt.ova.
    EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), QStringLiteral("Reise"));
}

TEST_F(NXAlbumFilesTest, MalformedAlbumFileDoesNotOpen)
{
    QFile f(Path(QStringLiteral("Bad.ova")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text breaks off inside the Options tag, so it is not well-formed XML.
    f.write("<OrvelaDatabase DBType=\"NEXUS\"><Options");
    f.close();
    EXPECT_THROW(Open(f.fileName()), Exception);
    EXPECT_THROW(Open(Path(QStringLiteral("missing.ova"))), Exception);
}

TEST_F(NXAlbumFilesTest, UnwritableFolderOpensReadOnlyWithoutBackupOrSideFiles)
{
    const QString file = NewAlbum();
    const QString general = Path(QStringLiteral("Reise-Fotoalbum-Dateien/"));
    const QStringList dbFiles = Files(general + QStringLiteral("Datenbank"));
    // Only the probe says no; the folder on disk remains writable. A write the module tried anyway
    // would therefore succeed and show up in the file lists below.
    writable = false;
    // Openings inside NewAlbum may have counted already. From zero, the single opening below must
    // ask exactly once.
    probeCalls = 0;
    auto s = Open(file, 5);
    EXPECT_EQ(probeCalls, 1);
    EXPECT_TRUE(s->ReadOnly);
    // Five backups were asked for, but a read-only album gets none.
    EXPECT_EQ(s->BackupNumber, 0);
    EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), QStringLiteral("Reise"));
    try {
        SetName(*s, QStringLiteral("x"));
        FAIL() << "changed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Photoalbum is read-only."));
    }
    // The row refuses on its own account too, so leaving out CheckWritable does not open a way to
    // change it.
    EXPECT_THROW(s->Settings().Edit(), Exception);
    platform::sql::Query q(s->Db(), QStringLiteral("SELECT COUNT(*) FROM Thumbnails"));
    q.Open();
    EXPECT_EQ(q.Field(0).AsInteger(), 0);
    q.Close();
    // Taken while the store is still open and after a query, when a journal or lock file would be
    // visible. The same list is compared again after Close.
    EXPECT_EQ(Files(general + QStringLiteral("Datenbank")), dbFiles);
    s->Close();
    EXPECT_EQ(Files(general + QStringLiteral("Backup")), QStringList());
    EXPECT_EQ(Files(general + QStringLiteral("Datenbank")), dbFiles);

    // Asked for read-only on a writable folder: the same, with ordinary locks.
    writable = true;
    auto r = Open(file, 5, true);
    EXPECT_TRUE(r->ReadOnly);
    EXPECT_EQ(Files(general + QStringLiteral("Backup")), QStringList());
    // Readers share the album.
    auto r2 = Open(file, 5, true);
    // The first reader is still open at this point, so the two really overlap.
    EXPECT_TRUE(r2->ReadOnly);
}

TEST_F(NXAlbumFilesTest, WritableAlbumIsHeldExclusively)
{
    const QString file = NewAlbum();
    auto s = Open(file, 3);
    // The fixture's time-out of 0 makes the conflict fail at once. A second writer and a reader
    // are both turned away while the first store is open.
    EXPECT_THROW(Open(file, 3), platform::sql::SqlError);
    EXPECT_THROW(Open(file, 3, true), Exception);
    // The failed attempts left no archive behind.
    EXPECT_EQ(Files(Path(QStringLiteral("Reise-Fotoalbum-Dateien/Backup"))), QStringList{"backup1.zip"});
    s->Close();
    EXPECT_NO_THROW(Open(file, 3));
}

TEST_F(NXAlbumFilesTest, IdentifierGivenAtOpeningIsStored)
{
    const QString file = NewAlbum();
    QString error;
    // NewAlbum has already stored another identifier, so this shows that a given one replaces it.
    // The plain Open that follows passes none and reads what was kept.
    OpenLocalAlbumStore(file, QStringLiteral("{AAAAAAAA-2222-3333-4444-555555555555}"), error, 0, false)->Close();
    EXPECT_EQ(Open(file)->Identifier, QStringLiteral("{AAAAAAAA-2222-3333-4444-555555555555}"));
}
