#pragma once
// The album window's import: the "Read photos" command, the import run over a list of
// sources (files, folders, scanned and clipboard pictures, camera items), the folder scan
// with its structure categories, and the three steps applied to every file: where it is
// stored, the duplicate test, and the new picture with its properties, position and
// orientation. The assistant, the protocol, the duplicate question and the progress are
// reached through their interfaces; the brackets the run opens are closed on every path.

#include "app/import/ImportInterfaces.h"
#include "app/ui/DriveTypes.h"
#include "app/ui/ImportProgress.h"
#include "common/base/CacheObjects.h"
#include "model/OrvelaErrors.h" // SAlbumReadOnly

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TAlbumFormLogic;
class TspSkinData;

using TImportEntries = std::vector<std::unique_ptr<TImportDataEntry>>;

// Answers of the removable-media question remembered for one run.
enum : int { raNone = 0, raYes = 1, raNo = 2, raYesToAll = 3, raNoToAll = 4 };
// Element of the user's confirmations: "Leave pictures on removable media".
constexpr int cfLeaveOnRemovable = 1;

extern const char* const SReadPhotosProgress;  // "Read photos..."
extern const char* const SUnknownFileFormat;   // "Unknown file format"
extern const char* const SSkippedFolders;      // "Skipped folders"
extern const char* const SErrorReadingFile;    // "Error reading file %s\r\n%s"
extern const char* const SLeaveOnRemovable;    // "You are loading pictures from a removable medium..."
extern const char* const SNoRights;            // "You do not have the required rights for this process."

// True for an upper-cased folder name of an album's own files.
bool IsAlbumOwnFolder(const QString& Name);
// The entries of a folder in name order: sub-folders and files (no "." and "..").
void ListFolder(const QString& Path, QStringList& Folders, QStringList& Files);

class TThumbnailPrefetch;

class TAlbumImport {
public:
    TAlbumImport(TAlbumFormLogic& Logic, QWidget* Owner, TspSkinData* Skin);
    // An import without a window (the sample album): no trees to refresh afterwards.
    TAlbumImport(IOrvelaDatabase* Database, IObjectLoader* Loader);
    ~TAlbumImport();
    TAlbumImport(const TAlbumImport&) = delete;
    TAlbumImport& operator=(const TAlbumImport&) = delete;

    // "Read photos" is offered only while an assistant is installed and the album is writable.
    bool ReadPicturesEnabled();
    void ReadPictures(TImportEntries* Sources, const TCategoryNodeData* Category);
    void ImportSources(TImportEntries& Entries, const TNewPictureDefaults& Defaults);

    // Steps of a run (public for tests; they work on the run's state).
    int ImportFolder(const QString& Path, bool IncludeSubfolders, IOrvelaFolder* ParentFolder, bool CountOnly,
                     IOrvelaProject* ParentProject, IOrvelaRoute* ParentRoute, IOrvelaTag* ParentTheme);
    uint8_t ResolveStorageMode(const QString& FileName, uint8_t Mode);
    bool CheckDuplicatePicture(const QString& FileName);
    ComPtr<IOrvelaPicture> AddPictureFile(const QString& FileName);
    void WiaTransferProgress(int Percent);

    // The pool that makes the pictures' thumbnails ahead of the run; null makes each one
    // when its picture is added. It is the loader when the loader is a pool.
    void SetWorkerPool(IWorkerPool* Pool) { pool_ = Pool; }

    // The run's state.
    const TNewPictureDefaults* Defaults = nullptr;
    TNewPictureDefaults Working;
    std::unique_ptr<IImportProtocol> Protocol;
    std::unique_ptr<IPictureProgress> Progress;
    uint8_t BarCount = 1;
    bool Stop = false;
    bool AskOnError = true;
    bool LastErrorAbort = false;
    int DuplicateAnswer = -1;
    int RemovableAnswer = raNone;
    // Ids of the pictures the run added, in order.
    QList<int> Added;

private:
    void AddEntry(TImportDataEntry& Entry, int EntryCount);
    void ImportFile(const QString& FileName, bool CheckDuplicate);
    // The error question; false when the user chose "&Abort".
    bool AskError(const QString& File, const QString& Message);
    void ShowLastRead();
    void RebuildTrees();

    TAlbumFormLogic* logic_ = nullptr;
    IOrvelaDatabase* db_;
    IObjectLoader* loader_;
    IWorkerPool* pool_ = nullptr;
    TThumbnailPrefetch* prefetch_ = nullptr; // during a run
    QWidget* owner_ = nullptr;
    TspSkinData* skin_ = nullptr;
};
