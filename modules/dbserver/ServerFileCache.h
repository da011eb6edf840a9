#pragma once
// The server album's disk cache of downloaded binaries (thumbnails, pictures, sound notes,
// map files): a folder with an index "index.dat" of entries, each one file or one
// sub-folder of files, found by a text key, stamped with the server time of what it holds,
// sized and locked while in use. The total is kept under a limit by removing the oldest
// unlocked entries.
//
// Entries are found through a hash of their keys; the index is written to a temporary file
// and renamed over the old one, at most once per save interval after a change and always
// when the cache closes, so a crash leaves the last saved index. The folder is held with an
// exclusive lock on "index.lock" beside the index for the cache's whole life.

#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QTimer;
class TXReader;
class TXWriter;

namespace orvelasrv {

class EFileCache : public Exception {
public:
    using Exception::Exception;
};

extern const char* const SFileCacheLocked;    // "FileCache Entry locked."
extern const char* const SFileCacheNotLocked; // "FileCache Entry not locked."
extern const char* const SFileCacheEntryType; // "Invalid entry type"

// Whether Text is a braced GUID text "{8-4-4-4-12}" of hexadecimal digits.
bool IsBracedGuidText(const QString& Text);
// Whether Key may name a sub-folder of the cache: a short prefix of ASCII letters and
// digits followed by a braced GUID text (what the album objects build, e.g. "thm{...}").
bool IsCacheKey(const QString& Key);
// The cache root: $XDG_CACHE_HOME (else ~/.cache) followed by "Brevan/".
QString DefaultCacheRoot();

class TFileCache;

class TFileCacheEntry {
public:
    enum : uint8_t { kUnused = 0, kFolder = 1, kFile = 2 };

    // Validates the entry's files at the first lock (a missing one resets the entry).
    void Lock();
    // EFileCache without a lock.
    void Unlock();
    void CheckLocked() const;
    // Re-reads the size (and a folder's file list) from disk; Stamp 0 stamps now.
    void Update(TDateTime Stamp);
    TDateTime GetTimeStamp() const { return stamp_; }
    // The sub-folder name with a trailing "/"; makes an unused entry a folder entry.
    QString GetFolderName();
    const QStringList& GetFileList() const { return files_; }
    // The file name in the cache folder; makes an unused entry a file entry.
    QString GetFileName();
    void SetFileName(const QString& Name);

    const QString& Key() const { return key_; }
    uint8_t Kind() const { return kind_; }
    int64_t Size() const { return size_; }
    int LockCount() const { return locks_; }

private:
    friend class TFileCache;
    explicit TFileCacheEntry(TFileCache* Cache, QString Key) : cache_(Cache), key_(std::move(Key)) {}
    void SetSize(int64_t Size);
    void Reset();
    void MakeFileEntry();

    TFileCache* cache_;
    QString key_;
    TDateTime stamp_ = 0;
    uint8_t kind_ = kUnused;
    int64_t size_ = 0;
    QString folderName_;
    QStringList files_;
    QString fileName_;
    int locks_ = 0;
};

class TFileCache {
public:
    using TClock = std::function<TDateTime()>;
    using TLog = std::function<void(const QString&)>;

    struct TOptions {
        QString BaseFolder;        // empty: DefaultCacheRoot()
        int SaveIntervalMs = 2000; // coalescing of the index saves after changes
        TClock Clock;              // the current time (local time when empty)
        TLog Log;                  // where a damaged index is reported
    };

    // Name: "/"-separated plain folder names below the base folder (no "..", no empty
    // part). Creates the folder, locks it (EFCreateError when another cache holds it) and
    // loads the index; a damaged index is logged and the folder emptied.
    TFileCache(const QString& Name, TOptions Options);
    explicit TFileCache(const QString& Name) : TFileCache(Name, TOptions{}) {}
    ~TFileCache();
    TFileCache(const TFileCache&) = delete;
    TFileCache& operator=(const TFileCache&) = delete;

    // The entry of Key; a new unused one is appended when there is none.
    TFileCacheEntry* GetEntry(const QString& Key);
    // The entry of Key when there is one, else nullptr; changes nothing.
    TFileCacheEntry* FindEntry(const QString& Key) const;
    // EFileCache "FileCache Entry locked." for a locked entry; else removes it with its
    // file or sub-folder.
    void Delete(const QString& Key);
    // Only a maximum above 0 limits the cache.
    void SetMaxSize(int64_t Bytes);
    int64_t MaxSize() const { return maxSize_; }
    int64_t TotalSize() const { return total_; }
    // The cache folder with a trailing "/".
    const QString& Folder() const { return folder_; }
    QString IndexFileName() const { return folder_ + QStringLiteral("index.dat"); }
    int Count() const { return int(entries_.size()); }
    TFileCacheEntry* Entry(int Index) const { return entries_[size_t(Index)].get(); }

    // Writes the index now (crash-safe).
    void Save();
    // Writes the index when a change is not saved yet.
    void Flush();
    bool HasUnsavedChanges() const { return dirty_; }
    int SaveCount() const { return saves_; }

    // The index format on its own (used by the cache, its tests and the fuzz target).
    // ReadIndex raises on anything it does not accept: a wrong tag, a kind outside 0-2, a
    // negative size, a name that is not a plain name, a key or file given twice.
    struct TIndexEntry {
        QString Key;
        TDateTime Stamp = 0;
        uint8_t Kind = 0;
        int64_t Size = 0;
        QString FolderName; // with the trailing "/"
        QStringList Files;
        QString FileName;
    };
    static QByteArray WriteIndex(const std::vector<TIndexEntry>& Entries);
    static std::vector<TIndexEntry> ReadIndex(const QByteArray& Bytes);
    // A plain file or folder name: not empty, not "." or "..", no "/", "\" or NUL.
    static bool IsPlainName(const QString& Name);

private:
    friend class TFileCacheEntry;
    TDateTime Now() const;
    // After every change: purge, then save now or within the interval.
    void Changed();
    void Purge();
    void Load();
    void ResetFolder();
    void RemoveUnlisted();
    void Remove(TFileCacheEntry* Entry);
    bool IsReserved(const QString& Name) const;
    QString UniqueFileName(const QString& Name) const;

    QString folder_;
    TOptions options_;
    int lockFd_ = -1;
    int64_t maxSize_ = -1;
    int64_t total_ = 0;
    std::vector<std::unique_ptr<TFileCacheEntry>> entries_;
    std::unordered_map<QString, TFileCacheEntry*> byKey_;
    bool dirty_ = false;
    bool purging_ = false;
    int saves_ = 0;
    std::chrono::steady_clock::time_point lastSave_{};
    std::unique_ptr<QTimer> timer_;
};

} // namespace orvelasrv
