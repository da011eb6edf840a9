#pragma once
// Local album files: the album file (XML, ".ova") and its data folder beside it with the
// database, backup, pictures, audio and maps folders. Creating an album makes the folders,
// the album file and the empty database; opening one reads the album file, finds the
// folders, decides whether the album can be written, takes the safety backup and
// connects to the database.

#include "platform/sql/SqlTable.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

// Folder kinds of GetDirectory.
constexpr int dkGeneral = 1;
constexpr int dkPictures = 2;
constexpr int dkAudio = 3;
constexpr int dkMaps = 4;
constexpr int dkBackup = 9;
constexpr int dkDatabase = 30;

// Whether files can be made in the album file's folder. The default makes and deletes a
// file "dummy.ova" there; tests (which run with every right) put their own probe in.
using TWritableProbe = std::function<bool(const QString& folder)>;
TWritableProbe SetAlbumWritableProbe(TWritableProbe probe);
bool IsAlbumFolderWritable(const QString& folder);

// The open store of one local album: its album file (held open, other writers denied),
// folders, database connection with the settings row, read-only state and safety backup
// state.
class TLocalAlbumStore {
public:
    ~TLocalAlbumStore();
    TLocalAlbumStore(const TLocalAlbumStore&) = delete;
    TLocalAlbumStore& operator=(const TLocalAlbumStore&) = delete;

    QString FileName;
    QString Identifier;
    // Absolute, each ending with "/".
    QString General, Database, Backup, Thumbnails, Pictures, Audio, Maps;
    bool ReadOnly = false;
    int Version = 0;      // stored schema version, as read at opening
    int BackupCount = 0;  // K
    int BackupNumber = 0; // N: the archive taken at this opening, 0 when none is pending

    platform::sql::Database& Db() const;
    // The settings row (table Album), positioned on its only row.
    platform::sql::Table& Settings() const;
    QString Directory(int kind) const;
    bool IsOpen() const { return db_ != nullptr; }

    // "Photoalbum is read-only." when read-only.
    void CheckWritable() const;
    // Called after every committed change: the safety-backup rotation at the first one.
    void NotifyModified();
    // Frees the settings table, the database and the album file; then drops the safety
    // backup when nothing was changed since opening.
    void Close();

private:
    friend std::unique_ptr<TLocalAlbumStore> OpenLocalAlbumStore(const QString&, const QString&, QString&, int, bool);
    TLocalAlbumStore() = default;

    QFile albumFile_;
    std::unique_ptr<platform::sql::Database> db_;
    std::unique_ptr<platform::sql::Table> settings_;
};

// Opens the album at FileName (steps of the opening apart from the album object's own
// queries). Identifier, when not empty, is written into the Album row. ErrorText
// receives "Warning: " and one line per missing folder, or stays empty.
std::unique_ptr<TLocalAlbumStore> OpenLocalAlbumStore(const QString& fileName, const QString& identifier,
                                                      QString& errorText, int backupCount, bool readOnly);

// Makes the folders, the album file and the empty database of a new album, and answers
// the database folder. The first values of the Album row are set by the caller once the
// album is open (FinishNewAlbum).
QString CreateLocalAlbumFiles(const QString& fileName);
// On the just-created, open album: makes the pictures, audio and maps folders and stores
// them, the name, "New album", standard maps and "UTM" "32 North" in the Album row.
void FinishNewAlbum(TLocalAlbumStore& store);

// Reads and writes the album file.
struct TAlbumFileFolders {
    QString DirGeneral, DirDatabase, DirBackup; // relative, as stored (unescaped)
};
void WriteAlbumFile(const QString& fileName, const TAlbumFileFolders& folders);
TAlbumFileFolders ReadAlbumFile(const QByteArray& xml, const QString& fileName);
