/*
 * Defines the tables of a local album and brings them into being or up to date. A new album gets
 * two database files, the main one and one attached under a fixed schema name for the thumbnails,
 * then its tables, its single settings row and the thumbnail table. An older album is instead
 * taken through numbered steps, each recording the version it reached. The table list and the
 * steps describe the same schema from two sides, so a change to one needs its counterpart in the
 * other.
 */
#include "modules/dblocal/NXSchema.h"

#include "platform/sql/SqlQuery.h"

#include <QDir>
#include <QFileInfo>

using platform::sql::Database;
using platform::sql::Query;
using platform::sql::SqlError;
using platform::sql::Transaction;

const char* const NXAlbumDbFile = "Album.db";
const char* const NXThumbnailDbFile = "Thumbnails.db";
// The name under which the thumbnail file is attached; CreateThumbnailTable puts it before the
// names it creates, so both sides must use this constant.
const char* const NXThumbnailSchema = "thumbnails";
// Goes into ThumbFormat of the settings row that CreateAlbumTables writes.
const char* const NXDefaultThumbFormat = "{b96b3cae-0728-11d3-9d7b-0000f81ef32e}";
// The same GUID is spelled again in UNDEFINED_FORMAT below, since a table definition is joined
// from literals and cannot take in a variable. Change both together.
const char* const NXUndefinedImageFormat = "{b96b3ca9-0728-11d3-9d7b-0000f81ef32e}";

namespace {

// Column types. SQLite keeps values by affinity; the declared names record what the
// fields hold: integers of the sizes given, truth values as 0/1, date-times as days since
// 1899-12-30 in local time (fraction = time of day), texts of at most n characters.
#define AUTOINC "INTEGER PRIMARY KEY AUTOINCREMENT"
// The current local date-time as days since 1899-12-30 (Julian day of that midnight).
#define NOW "(julianday('now', 'localtime') - 2415018.5)"
// 1900-01-01 00:00:00
#define Y1900 "2.0"
// Carries its own single quotes, so it can stand directly after DEFAULT as an SQL text.
#define UNDEFINED_FORMAT "'{b96b3ca9-0728-11d3-9d7b-0000f81ef32e}'"

// Common fields of the tables that hold album objects.
#define OBJECT_FIELDS                                                                          \
    "ID " AUTOINC ",\n"                                                                        \
    "  UUID VARCHAR(38) NOT NULL,\n"                                                           \
    "  Modified DATETIME NOT NULL DEFAULT " NOW ",\n"                                          \
    "  Flag_Archive BOOLEAN DEFAULT 1"

// Run from top to bottom, so each index must follow its table. SQLite does not enforce the text
// lengths, and AUTOINCREMENT keeps the ID of a deleted row from being given out again. No foreign
// keys are declared: deleting a picture, for example, leaves its rows in Picture_Keywords unless
// code removes them. The unique UUID indexes make a second insert of the same object fail.
// Thumbnails is absent because it lives in the attached file.
const char* const AlbumTablesDdl[] = {
    "CREATE TABLE Album (\n"
    "  Identifier VARCHAR(38) NOT NULL,\n"
    "  Version DOUBLE NOT NULL,\n"
    "  DirThumbnails VARCHAR(255) NOT NULL,\n"
    "  DirPictures VARCHAR(255) NOT NULL,\n"
    "  DirAudio VARCHAR(255) NOT NULL,\n"
    "  DirMaps VARCHAR(255) NOT NULL,\n"
    "  PicPos_Fixed UNSIGNED TINYINT NOT NULL,\n"
    "  PicPos_Removable UNSIGNED TINYINT NOT NULL,\n"
    "  PicPos_Remote UNSIGNED TINYINT NOT NULL,\n"
    "  ThumbSize UNSIGNED SMALLINT NOT NULL,\n"
    "  ThumbFormat VARCHAR(38) NOT NULL,\n"
    "  ThumbBits INTEGER NOT NULL,\n"
    "  ThumbCompress INTEGER NOT NULL,\n"
    "  ThumbQuality UNSIGNED TINYINT NOT NULL,\n"
    "  UseElements INTEGER NOT NULL,\n"
    "  UseStandardMaps BOOLEAN NOT NULL,\n"
    "  CoordinateSystem VARCHAR(64) NOT NULL,\n"
    "  CoordinateZone VARCHAR(64) NOT NULL,\n"
    "  Name VARCHAR(128) NOT NULL,\n"
    "  Description VARCHAR(1024) NOT NULL\n"
    ")",

    "CREATE TABLE Pictures (\n"
    "  ID " AUTOINC ",\n"
    "  UUID VARCHAR(38) NOT NULL,\n"
    "  BinaryModified DATETIME NOT NULL DEFAULT " Y1900 ",\n"
    "  Modified DATETIME NOT NULL DEFAULT " NOW ",\n"
    "  Flag_Archive BOOLEAN DEFAULT 1,\n"
    "  PicType UNSIGNED TINYINT NOT NULL,\n"
    "  Parent INTEGER NOT NULL DEFAULT 0,\n"
    "  DefaultChild INTEGER DEFAULT 0,\n"
    "  Folder_ID INTEGER,\n"
    "  Route_ID INTEGER,\n"
    "  Project_ID INTEGER,\n"
    "  Deleted BOOLEAN NOT NULL DEFAULT 0,\n"
    "  Marked BOOLEAN NOT NULL DEFAULT 0,\n"
    "  Title VARCHAR(255),\n"
    "  PicDate DATETIME,\n"
    "  Description TEXT,\n"
    "  GPS_Latitude DOUBLE,\n"
    "  GPS_Longitude DOUBLE,\n"
    "  Thumbnail_ID INTEGER,\n"
    "  ImageRel BOOLEAN NOT NULL DEFAULT 0,\n"
    "  ImageFile VARCHAR(255),\n"
    "  ImageFileFormat VARCHAR(38) DEFAULT " UNDEFINED_FORMAT ",\n"
    "  ImageDataSize INTEGER,\n"
    "  ImageOffline_ID INTEGER,\n"
    "  ImageOfflineFile TEXT,\n"
    "  ImageSize INTEGER,\n"
    "  ImageWidth INTEGER,\n"
    "  ImageHeight INTEGER,\n"
    "  ImageRes SMALLINT,\n"
    "  ImageDepth UNSIGNED TINYINT,\n"
    "  OrgImageRel BOOLEAN NOT NULL DEFAULT 0,\n"
    "  OrgImageFile VARCHAR(255),\n"
    "  OrgImageFileFormat VARCHAR(38) DEFAULT " UNDEFINED_FORMAT ",\n"
    "  OrgImageOffline_ID INTEGER,\n"
    "  OrgImageOfflineFile TEXT,\n"
    "  OrgImageSize INTEGER,\n"
    "  AudioFile VARCHAR(255),\n"
    "  AudioOffline_ID INTEGER,\n"
    "  AudioOfflineFile TEXT,\n"
    "  AudioSize INTEGER,\n"
    "  ImageFilter TEXT,\n"
    "  Hash INTEGER NOT NULL DEFAULT 0\n"
    ")",
    "CREATE UNIQUE INDEX PK_Pictures ON Pictures (ID)",
    "CREATE UNIQUE INDEX IX_Pictures_UUID ON Pictures (UUID)",
    "CREATE INDEX IX_Pictures_Folder ON Pictures (Folder_ID)",
    "CREATE INDEX IX_Pictures_Route ON Pictures (Route_ID)",
    "CREATE INDEX IX_Pictures_Project ON Pictures (Project_ID)",
    "CREATE INDEX IX_Pictures_Date ON Pictures (PicDate)",
    "CREATE INDEX IX_Pictures_Title ON Pictures (Title)",
    "CREATE INDEX IX_Pictures_Hash ON Pictures (Hash)",
    "CREATE INDEX IX_Pictures_Parent ON Pictures (Parent)",

    "CREATE TABLE Keywords (\n"
    "  ID " AUTOINC ",\n"
    "  Keyword VARCHAR(255) NOT NULL,\n"
    "  RefCount INTEGER NOT NULL\n"
    ")",
    "CREATE UNIQUE INDEX PK_Keywords ON Keywords (ID)",
    "CREATE UNIQUE INDEX IX_Keywords_Keyword ON Keywords (Keyword)",

    "CREATE TABLE Picture_Keywords (\n"
    "  Picture_ID INTEGER NOT NULL,\n"
    "  Keyword_ID INTEGER NOT NULL\n"
    ")",
    "CREATE UNIQUE INDEX PK_Picture_Keywords ON Picture_Keywords (Picture_ID, Keyword_ID)",

    "CREATE TABLE Picture_Tags (\n"
    "  Picture_ID INTEGER NOT NULL,\n"
    "  Tag_ID INTEGER\n"
    ")",
    "CREATE UNIQUE INDEX PK_Picture_Tags ON Picture_Tags (Picture_ID, Tag_ID)",

    "CREATE TABLE Folders (\n"
    "  " OBJECT_FIELDS ",\n"
    "  Parent INTEGER,\n"
    "  Name VARCHAR(128),\n"
    "  Description TEXT\n"
    ")",
    "CREATE UNIQUE INDEX PK_Folders ON Folders (ID)",
    "CREATE UNIQUE INDEX IX_Folders_UUID ON Folders (UUID)",
    "CREATE INDEX IX_Folders_Parent ON Folders (Parent)",

    "CREATE TABLE Tags (\n"
    "  " OBJECT_FIELDS ",\n"
    "  Parent INTEGER,\n"
    "  Name VARCHAR(128),\n"
    "  Description TEXT\n"
    ")",
    "CREATE UNIQUE INDEX PK_Tags ON Tags (ID)",
    "CREATE UNIQUE INDEX IX_Tags_UUID ON Tags (UUID)",
    "CREATE INDEX IX_Tags_Parent ON Tags (Parent)",

    "CREATE TABLE Routes (\n"
    "  " OBJECT_FIELDS ",\n"
    "  Parent INTEGER,\n"
    "  Name VARCHAR(128),\n"
    "  Description TEXT,\n"
    "  Waypoints BLOB\n"
    ")",
    "CREATE UNIQUE INDEX PK_Routes ON Routes (ID)",
    "CREATE UNIQUE INDEX IX_Routes_UUID ON Routes (UUID)",
    "CREATE INDEX IX_Routes_Parent ON Routes (Parent)",

    "CREATE TABLE Waypoints (\n"
    "  ID " AUTOINC ",\n"
    "  Route_ID INTEGER NOT NULL,\n"
    "  Name VARCHAR(64),\n"
    "  Comment VARCHAR(255),\n"
    "  Latitude DOUBLE,\n"
    "  Longitude DOUBLE,\n"
    "  Altitude DOUBLE,\n"
    "  PositionDate DATETIME DEFAULT " NOW "\n"
    ")",
    "CREATE UNIQUE INDEX PK_Waypoints ON Waypoints (ID)",
    "CREATE INDEX IX_Waypoints_Route ON Waypoints (Route_ID)",

    "CREATE TABLE Projects (\n"
    "  " OBJECT_FIELDS ",\n"
    "  Parent INTEGER,\n"
    "  SameBounding BOOLEAN,\n"
    "  Name VARCHAR(128),\n"
    "  Description TEXT\n"
    ")",
    "CREATE UNIQUE INDEX PK_Projects ON Projects (ID)",
    "CREATE UNIQUE INDEX IX_Projects_UUID ON Projects (UUID)",
    "CREATE INDEX IX_Projects_Parent ON Projects (Parent)",

    "CREATE TABLE Project_Maps (\n"
    "  Project_ID INTEGER NOT NULL,\n"
    "  Idx INTEGER NOT NULL,\n"
    "  Map_ID INTEGER NOT NULL\n"
    ")",
    "CREATE UNIQUE INDEX PK_Project_Maps ON Project_Maps (Project_ID, Idx)",

    "CREATE TABLE Maps (\n"
    "  " OBJECT_FIELDS ",\n"
    "  PrivateUse BOOLEAN NOT NULL DEFAULT 0,\n"
    "  MapFile VARCHAR(255),\n"
    "  MapConfig TEXT,\n"
    "  Relative BOOLEAN NOT NULL DEFAULT 0,\n"
    "  HasScope BOOLEAN,\n"
    "  FirstDay DATE,\n"
    "  LastDay DATE\n"
    ")",
    "CREATE UNIQUE INDEX PK_Maps ON Maps (ID)",
    "CREATE UNIQUE INDEX IX_Maps_UUID ON Maps (UUID)",

    "CREATE TABLE MapFiles (\n"
    "  ID " AUTOINC ",\n"
    "  Map INTEGER NOT NULL,\n"
    "  FileName VARCHAR(255) NOT NULL\n"
    ")",
    "CREATE UNIQUE INDEX PK_MapFiles ON MapFiles (ID)",
    "CREATE INDEX IX_MapFiles_Map ON MapFiles (Map)",

    "CREATE TABLE Media (\n"
    "  " OBJECT_FIELDS ",\n"
    "  Name VARCHAR(128),\n"
    "  Description TEXT,\n"
    "  MediumType UNSIGNED TINYINT NOT NULL DEFAULT 1,\n"
    "  Directory VARCHAR(255),\n"
    "  Label VARCHAR(64),\n"
    "  UsedBytes BIGINT,\n"
    "  FreeBytes BIGINT\n"
    ")",
    "CREATE UNIQUE INDEX PK_Media ON Media (ID)",
    "CREATE UNIQUE INDEX IX_Media_UUID ON Media (UUID)",

    "CREATE TABLE Compositions (\n"
    "  " OBJECT_FIELDS ",\n"
    "  Name VARCHAR(128),\n"
    "  Description TEXT,\n"
    "  DefaultEntry BOOLEAN NOT NULL DEFAULT 0,\n"
    "  Items BLOB\n"
    ")",
    "CREATE UNIQUE INDEX PK_Compositions ON Compositions (ID)",
    "CREATE UNIQUE INDEX IX_Compositions_UUID ON Compositions (UUID)",

    "CREATE TABLE CompositionItems (\n"
    "  ID " AUTOINC ",\n"
    "  Composition_ID INTEGER NOT NULL,\n"
    "  ItemType INTEGER\n"
    ")",
    "CREATE UNIQUE INDEX PK_CompositionItems ON CompositionItems (ID)",
    "CREATE INDEX IX_CompositionItems_Comp ON CompositionItems (Composition_ID)",

    "CREATE TABLE CompositionConfigs (\n"
    "  Composition_ID INTEGER NOT NULL,\n"
    "  Module INTEGER NOT NULL,\n"
    "  Config TEXT\n"
    ")",
    "CREATE UNIQUE INDEX PK_CompositionConfigs ON CompositionConfigs (Composition_ID, Module)",

    "CREATE TABLE CompositionItemConfigs (\n"
    "  CompositionItem_ID INTEGER NOT NULL,\n"
    "  Module INTEGER NOT NULL,\n"
    "  Config TEXT\n"
    ")",
    "CREATE UNIQUE INDEX PK_CompositionItemConfigs ON CompositionItemConfigs (CompositionItem_ID, Module)",

    "CREATE TABLE SearchOptions (\n"
    "  ID " AUTOINC ",\n"
    "  Name VARCHAR(128),\n"
    "  Options TEXT\n"
    ")",
    "CREATE UNIQUE INDEX PK_SearchOptions ON SearchOptions (ID)",

    "CREATE TABLE SearchResult (\n"
    "  SearchRun INTEGER NOT NULL DEFAULT 0,\n"
    "  Picture_ID INTEGER NOT NULL\n"
    ")",
    "CREATE UNIQUE INDEX PK_SearchResult ON SearchResult (SearchRun, Picture_ID)",

    "CREATE TABLE PicturesAdded (\n"
    "  ImportRun INTEGER NOT NULL DEFAULT 0,\n"
    "  Picture_ID INTEGER NOT NULL\n"
    ")",
    "CREATE UNIQUE INDEX PK_PicturesAdded ON PicturesAdded (ImportRun, Picture_ID)",

    "CREATE TABLE DeletedObjects (\n"
    "  UUID VARCHAR(38) NOT NULL,\n"
    "  DeleteTime DATETIME NOT NULL DEFAULT " NOW "\n"
    ")",
    "CREATE UNIQUE INDEX PK_DeletedObjects ON DeletedObjects (UUID)",
};

} // namespace

// Names the tables of both files: those of AlbumTablesDdl and, in third place, Thumbnails. The
// list is kept by hand, so a table added to the definitions must be added here too.
const QStringList& NXTableNames()
{
    // Built on the first call and shared afterwards, which makes the returned reference valid for
    // later use.
    static const QStringList names = {
        "Album",          "Pictures",           "Thumbnails",           "Keywords",        "Picture_Keywords",
        "Picture_Tags",   "Folders",            "Tags",                 "Routes",          "Waypoints",
        "Projects",       "Project_Maps",       "Maps",                 "MapFiles",        "Media",
        "Compositions",   "CompositionItems",   "CompositionConfigs",   "CompositionItemConfigs",
        "SearchOptions",  "SearchResult",       "PicturesAdded",        "DeletedObjects",
    };
    return names;
}

// Expects a database without these tables: the statements have no IF NOT EXISTS, so a table
// already there makes the call fail.
void CreateAlbumTables(Database& db)
{
    // SQLite includes table definitions in transactions, so the tables and the settings row are
    // committed as one.
    Transaction t(db);
    for (const char* ddl : AlbumTablesDdl)
        db.Execute(QString::fromUtf8(ddl));
    // The Album columns are all NOT NULL and have no defaults, so the statement must give a value
    // for every one of them. Empty texts and zeros count as values. A column added to the table
    // needs an entry here as well.
    Query row(db, QStringLiteral(
                      "INSERT INTO Album (Identifier, Version, DirThumbnails, DirPictures, DirAudio, DirMaps, "
                      "PicPos_Fixed, PicPos_Removable, PicPos_Remote, ThumbSize, ThumbFormat, ThumbBits, "
                      "ThumbCompress, ThumbQuality, UseElements, UseStandardMaps, CoordinateSystem, "
                      "CoordinateZone, Name, Description) VALUES ('', :version, '', '', '', '', 0, 0, 0, "
                      ":thumbSize, :thumbFormat, :thumbBits, :thumbCompress, 0, :useElements, 1, 'UTM', "
                      "'32 North', '', '')"));
    // Stored as a double to suit the column's declared type. A new album starts at the current
    // version, so upgrade steps up to that number pass it by.
    row.Bind(QStringLiteral("version"), double(NXSchemaVersion));
    row.Bind(QStringLiteral("thumbSize"), NXDefaultThumbSize);
    row.Bind(QStringLiteral("thumbFormat"), NXDefaultThumbFormat);
    row.Bind(QStringLiteral("thumbBits"), NXDefaultThumbBits);
    row.Bind(QStringLiteral("thumbCompress"), NXDefaultThumbCompress);
    row.Bind(QStringLiteral("useElements"), NXDefaultUseElements);
    row.ExecSQL();
    t.Commit();
}

// Needs the thumbnail file attached to db under NXThumbnailSchema beforehand. It can be called
// again on a file that has the table, since both statements then do nothing.
void CreateThumbnailTable(Database& db)
{
    const QString s = QString::fromUtf8(NXThumbnailSchema);
    Transaction t(db);
    db.Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Thumbnails (\n"
                              "  ID " AUTOINC ",\n"
                              "  Thumbnail BLOB,\n"
                              "  ThumbDataSize INTEGER\n"
                              ")")
                   .arg(s));
    // SQLite wants the schema before the index name and not before the table name; the index is
    // placed in the same file as its table.
    db.Execute(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1.PK_Thumbnails ON Thumbnails (ID)").arg(s));
    t.Commit();
}

// Works only on a folder that holds neither of the two files, and throws SqlError otherwise.
void CreateEmptyDatabase(const QString& databaseFolder)
{
    const QDir dir(databaseFolder);
    const QString album = dir.filePath(QString::fromUtf8(NXAlbumDbFile));
    const QString thumbs = dir.filePath(QString::fromUtf8(NXThumbnailDbFile));
    // Both names are checked before either file is opened, so a leftover thumbnail file is
    // reported before an album file has been created beside it.
    for (const QString& f : {album, thumbs})
        if (QFileInfo::exists(f))
            throw SqlError(QStringLiteral("Database file %1 exists already").arg(QDir::toNativeSeparators(f)));
    platform::sql::OpenOptions o;
    // Allows Open to make the album file, which the check above has just found absent.
    o.Create = true;
    auto db = Database::Open(album, o);
    // Must come before CreateThumbnailTable, which addresses its table through this schema name,
    // and stands ahead of the transactions that both create functions open.
    db->Attach(thumbs, QString::fromUtf8(NXThumbnailSchema), true);
    // Each of the two calls commits its own transaction, the album's tables first.
    CreateAlbumTables(*db);
    CreateThumbnailTable(*db);
}

// Takes an album from its stored version upwards, one step after another. From version 2 the steps
// 3, 4, 5, 7 and 8 run; from version 6 only 7 and 8; from version 8 none. The caller's version is
// raised along the way, so after an exception it names the last step that was committed. Steps
// must stay in ascending order, because a higher one run first would make the lower ones be
// skipped.
void UpgradeAlbumSchema(Database& db, int& version, const TSchemaUpgradeHooks& hooks)
{
    // Each step's changes and its version commit together.
    auto step = [&](int target, const std::function<void()>& body) {
        // Passes over a step that the album already has.
        if (version >= target)
            return;
        Transaction t(db);
        body();
        // Called before Commit, so the hook has to write through db for the number to belong to
        // this transaction.
        hooks.WriteVersion(target);
        t.Commit();
        // Raised only after the commit, so a step that fails leaves the caller's number as it was.
        version = target;
    };
    // For statements whose result may already be there. SQLite undoes just the failing statement
    // in such a case, so the step's transaction stays usable and its version is still written.
    auto ignoringFailure = [&](const QString& sql) {
        try {
            db.Execute(sql);
        } catch (const SqlError&) {
            // Done before (the index or column exists already).
        }
    };

    // Noted before the step, since step raises version to 3 and the test afterwards would be
    // false.
    const bool below3 = version < 3;
    step(3, [&] {
        // SQLite adds a NOT NULL column to a table only with a constant default other than NULL.
        // Existing pictures hold 0 until the hashes are computed.
        db.Execute(QStringLiteral("ALTER TABLE Pictures ADD COLUMN Hash INTEGER NOT NULL DEFAULT 0"));
        db.Execute(QStringLiteral("CREATE INDEX IX_Pictures_Hash ON Pictures (Hash)"));
    });
    // Runs after the commit, when the Hash column exists and the step's transaction is closed. An
    // album coming from version 2 gets here and again after step 5.
    if (below3)
        hooks.RecomputeHashes();
    step(4, [&] {
        // The columns must match those of SearchOptions in AlbumTablesDdl, so that upgraded and
        // new albums can be used alike.
        db.Execute(QStringLiteral("CREATE TABLE SearchOptions (ID " AUTOINC ", Name VARCHAR(128), Options TEXT)"));
        db.Execute(QStringLiteral("CREATE UNIQUE INDEX PK_SearchOptions ON SearchOptions (ID)"));
    });
    const bool below5 = version < 5;
    // Changes no table. Its purpose is the version number, which keeps the hashes from being
    // computed again at the next upgrade. An album at 3 or 4 has the column already but still gets
    // the new computation.
    step(5, [] {});
    if (below5)
        hooks.RecomputeHashes();
    // No step has the number 6, so an album at 5 goes straight to 7.
    step(7, [&] { ignoringFailure(QStringLiteral("CREATE INDEX IX_Pictures_Parent ON Pictures (Parent)")); });
    step(8, [&] {
        // The default 2.0 is a constant, as adding a column demands; the NOW expression would be
        // refused here. The new column lands at the end of the table, while a new album has it in
        // third place, so columns of Pictures must be addressed by name and not by position.
        ignoringFailure(QStringLiteral("ALTER TABLE Pictures ADD COLUMN BinaryModified DATETIME NOT NULL DEFAULT " Y1900));
    });
}
