#pragma once
// The backup run and the restore run of one album, and the album data between them.
//
// The album data is one data block at the start of a backup set: nine sections of tagged
// values (TXWriter, TXReader) that hold every object of the album with its identifier;
// the files of the maps and single pictures follow it in the set, in record order.
//
// The backup run reads the album through its collections (clones, so that the album's own
// collections keep their filters), writes the album data, then the files: these are
// deflated ahead on every core into temporary files while the main thread copies the
// finished ones into the volumes in order. Full and incremental backups clear the archive
// flags of what they wrote.
//
// The restore run first reads the whole set through: the album data, every file block
// inflated into a private temporary folder, every length and tag checked. Only a set that
// is whole changes the album; its objects are matched by identifier and created,
// overwritten or kept as the overwrite mode says.

#include "common/base/XClasses.h"
#include "model/OrvelaIntf.h"
#include "modules/backup/BackupStream.h"

#include <QString>
#include <QStringList>

#include <array>
#include <utility>
#include <vector>

class TProgress;

class EBackup : public Exception {
public:
    using Exception::Exception;
};

// Backup modes and overwrite modes.
constexpr uint8_t bmFull = 1;
constexpr uint8_t bmIncremental = 2;
constexpr uint8_t bmDifferential = 3;
constexpr uint8_t omOverwriteAll = 1;
constexpr uint8_t omOverwriteOlder = 2;
constexpr uint8_t omOverwriteNothing = 3;

extern const char* const SBackupStreamNotAssigned; // "'BackupStream' not assigned"
extern const char* const SErrorBackingUp;          // "Error backing up %s:" CR "%s"
extern const char* const SErrorRestoring;          // "Error restoring %s:" CR "%s"

// The section captions, in order; the backup adds "Binaries" and "Archiv-Flags".
extern const char* const SBackupSections[11];

// ---------------------------------------------------------------------------------------
// Album data

using TModuleConfigs = std::vector<std::pair<int, QString>>;

struct TWaypointRecord {
    QString Name, Comment;
    double Latitude = 0, Longitude = 0, Altitude = 0;
    TDateTime Time = 0;
};

// Folders, themes, routes (with waypoints) and projects (with SameBounding and maps).
struct TCategoryRecord {
    Guid Identifier;
    TDateTime Modified = 0;
    Guid Parent;
    Variant SameBounding;
    Variant Name, Description;
    std::vector<TWaypointRecord> Waypoints;
    std::vector<Guid> Maps;
};

struct TMapRecord {
    Guid Identifier;
    TDateTime Modified = 0;
    Variant PrivateUse;
    QString MapFile, MapConfig;
    bool Relative = false, HasScope = false;
    TDateTime FirstDay = 0, LastDay = 0;
};

struct TMediumRecord {
    Guid Identifier;
    TDateTime Modified = 0;
    int MediumType = 0;
    QString Directory, Label;
    int64_t UsedBytes = 0, FreeBytes = 0;
    Variant Name, Description;
};

struct TPictureFileRecord {
    bool Relative = false;
    QString File, Format;
    Guid Medium;
};

struct TPictureRecord {
    Guid Identifier;
    TDateTime Modified = 0;
    int PicType = 0;
    std::vector<Guid> Members; // a series only
    Guid DefaultMember, Folder;
    std::vector<Guid> Themes;
    Guid Route, Project;
    bool Deleted = false;
    Variant Title, Date, Description, Latitude, Longitude, Marked, ImageFilter;
    QStringList Keywords;
    TPictureFileRecord Original, Image; // single pictures only
    bool HasAudio = false;
    QString AudioFile;
    Guid AudioMedium;

    bool IsSeries() const { return PicType == picMulti; }
};

struct TCompositionItemRecord {
    int ItemType = 0;
    Guid Picture;
    TModuleConfigs Configs;
};

struct TCompositionRecord {
    Guid Identifier;
    TDateTime Modified = 0;
    Variant Name, Description;
    TModuleConfigs Configs;
    std::vector<TCompositionItemRecord> Items;
};

// The album options in the order the album data holds them.
extern const char* const SBackupAlbumOptions[13];

struct TAlbumData {
    int Mode = bmFull;
    int Kind = 0;
    QString FileName, Identifier;
    std::array<Variant, 13> Options;
    Variant CoordinateSystem[2];
    Variant Name, Description;
    std::vector<TCategoryRecord> Folders, Themes, Routes;
    std::vector<TMapRecord> Maps;
    std::vector<TCategoryRecord> Projects;
    std::vector<TMediumRecord> Media;
    std::vector<TPictureRecord> Pictures;
    std::vector<TCompositionRecord> Compositions;
    // Sections 2 to 9: the records the writer planned (progress only).
    std::array<int, 8> Counts{};
};

void WriteIdent(TXWriter& Writer, const Guid& Identifier);
Guid ReadIdent(TXReader& Reader);
void WriteAlbumData(TXWriter& Writer, const TAlbumData& Data);
TAlbumData ReadAlbumData(TXReader& Reader);

// ---------------------------------------------------------------------------------------
// What a set holds, read through

struct TMapFileEntry {
    QString Path;      // the path at backup time
    QString Extracted; // the data in the temporary folder; empty for a block without data
};

struct TBackupSetContents {
    bool Empty = true; // the album data block had no data
    TAlbumData Data;
    // Per map record, its files.
    std::vector<std::vector<TMapFileEntry>> MapFiles;
    // Per picture record (none for a series): original, image, sound note, each the data
    // in the temporary folder or empty.
    std::vector<std::array<QString, 3>> PictureFiles;
};

// Reads the whole set: the album data and every file entry, each block inflated and
// checked. With a Folder the files are kept there (Folder + "m<map>/" or "p<picture>/"
// + the stored name part); without one they are counted and dropped. Each file entry
// steps bar 2 of Progress (none: no progress); false when the user cancelled. Section,
// when given, follows the section of the album data whose part is being read (0
// "Photoalbum data", 4 "Maps", 7 "Pictures"), for the messages of failures.
bool ReadBackupSet(TBackupStreamReader& Reader, const QString& Folder, TProgress* Progress,
                   TBackupSetContents& Contents, int* Section = nullptr);

// ---------------------------------------------------------------------------------------
// The runs

class TBackup {
public:
    explicit TBackup(IOrvelaDatabase* Database);
    ~TBackup();
    TBackup(const TBackup&) = delete;
    TBackup& operator=(const TBackup&) = delete;

    // True when the run completed, false when the user cancelled.
    bool Backup(uint8_t Mode, TBackupStreamWriter* Writer, TProgress* Progress);
    bool Restore(uint8_t Mode, TBackupStreamReader* Reader, TProgress* Progress);

    // The private temporary folder of the last restore (removed when the run ends).
    const QString& TemporaryFolder() const { return tempFolder_; }

private:
    ComPtr<IOrvelaDatabase> database_;
    QString tempFolder_;
};
