#pragma once
// The tables of a local album at schema version 8, the empty album database, and the
// upgrade from older versions.
//
// The album's tables live in one database file of the database folder; the table
// Thumbnails lives in a second file there, attached under the schema name
// NXThumbnailSchema, so that the safety backup (which leaves the thumbnails out) is a
// copy of one consistent file.

#include "platform/sql/SqlDatabase.h"

#include <QString>
#include <QStringList>
#include <functional>

constexpr int NXSchemaVersion = 8;

// File names inside the database folder.
extern const char* const NXAlbumDbFile;     // "Album.db"
extern const char* const NXThumbnailDbFile; // "Thumbnails.db"
extern const char* const NXThumbnailSchema; // "thumbnails"

// Album row defaults of a new album.
extern const char* const NXDefaultThumbFormat;   // GDI+ JPEG format
extern const char* const NXUndefinedImageFormat; // GDI+ undefined format
constexpr int NXDefaultThumbSize = 150;
constexpr int NXDefaultThumbBits = 0x21808;
constexpr int NXDefaultThumbCompress = -1;
constexpr int NXDefaultUseElements = 0x1111;

// The 23 tables, in the order the schema lists them.
const QStringList& NXTableNames();

// Creates the 22 album tables with their indices and the Album row of a new album in
// the main schema of an empty database, in one transaction.
void CreateAlbumTables(platform::sql::Database& db);
// Creates the table Thumbnails with its index in the attached thumbnail schema.
void CreateThumbnailTable(platform::sql::Database& db);
// Makes the two database files of an empty album at version 8 in the folder.
void CreateEmptyDatabase(const QString& databaseFolder);

// What the upgrade needs of the album it runs on.
struct TSchemaUpgradeHooks {
    // Writes the reached version into the Album row (inside the step's transaction).
    std::function<void(int version)> WriteVersion;
    // Recomputes the duplicate hash of every picture, with a progress window.
    std::function<void()> RecomputeHashes;
};

// Raises the schema from `version` to 8, step by step; each step runs only when the
// version is below its target and commits together with its target version, which then
// is also stored in `version`. An error in a step (other than the two statements whose
// failure is ignored) ends the upgrade; the version reached stays.
void UpgradeAlbumSchema(platform::sql::Database& db, int& version, const TSchemaUpgradeHooks& hooks);
