/*
 * Keeps a size-limited cache of files on disk, where each key owns either one folder or one file,
 * and records them in an index that survives restarts. A caller gets an entry by key, locks it,
 * asks for its folder or file name, writes the data, calls Update to have it measured and then
 * unlocks it. Every change runs through Changed, which purges the oldest unlocked entries above
 * the limit and saves the index now or by timer. Loading checks the index strictly and deletes
 * whatever it does not list. An exclusive lock on a file in the folder keeps other processes out.
 */
#include "modules/dbserver/ServerFileCache.h"

#include "common/base/NXUtils.h"
#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "platform/com/Guid.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelasrv {

const char* const SFileCacheLocked = "FileCache Entry locked.";
const char* const SFileCacheNotLocked = "FileCache Entry not locked.";
const char* const SFileCacheEntryType = "Invalid entry type";

namespace {

const char* const SIndexName = "index.dat";
const char* const SIndexTemp = "index.dat.tmp";
const char* const SLockName = "index.lock";

QByteArray Native(const QString& Path) { return QFile::encodeName(Path); }

std::filesystem::path FsPath(const QString& Path) { return std::filesystem::path(Native(Path).toStdString()); }

// Uses lstat, so a link counts as existing even when its target is gone.
bool Exists(const QString& Path)
{
    struct stat st;
    return ::lstat(Native(Path).constData(), &st) == 0;
}

// A missing file, a folder or another special file counts as 0 bytes, so an entry whose file was
// never written adds nothing to the total.
int64_t FileSize(const QString& Path)
{
    struct stat st;
    if (::stat(Native(Path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return int64_t(st.st_size);
}

// Removes a file, link or folder tree without following links out of it.
void RemoveTree(const QString& Path)
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing. What remains is no longer in the
    // index, and RemoveUnlisted tries again at the next start.
    std::filesystem::remove_all(FsPath(Path), ec);
}

// Loops because write may take fewer bytes than offered: of 5000 bytes it may accept 4096, and the
// next round sends the other 904. On an error it closes fd itself before throwing, so the caller
// must not close it again.
void WriteAll(int fd, const QByteArray& Bytes, const QString& Name)
{
    const char* p = Bytes.constData();
    qsizetype left = Bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close may overwrite errno before the message is built.
            const int e = errno;
            ::close(fd);
            throw EWriteError(QStringLiteral("Cannot write \"%1\": %2").arg(Name, QString::fromLocal8Bit(std::strerror(e))));
        }
        p += n;
        left -= n;
    }
}

} // namespace

bool IsBracedGuidText(const QString& Text)
{
    // 38 characters are two braces, 32 hex digits and four hyphens at 9, 14, 19 and 24. Either
    // letter case is accepted.
    if (Text.size() != 38 || Text.front() != QLatin1Char('{') || Text.back() != QLatin1Char('}'))
        return false;
    for (qsizetype i = 1; i < 37; ++i) {
        const QChar c = Text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!(c.unicode() < 128 && std::isxdigit(c.unicode())))
            return false;
    }
    return true;
}

// A key is a braced GUID with up to 16 ASCII letters or digits in front, hence 38 to 54
// characters. A key of 41 has a prefix of 3. Neither part can hold a slash or a dot, so the key
// can serve as a folder name.
bool IsCacheKey(const QString& Key)
{
    if (Key.size() < 38 || Key.size() > 38 + 16)
        return false;
    const qsizetype prefix = Key.size() - 38;
    for (qsizetype i = 0; i < prefix; ++i) {
        const char16_t c = Key[i].unicode();
        if (!(c < 128 && std::isalnum(c)))
            return false;
    }
    return IsBracedGuidText(Key.mid(prefix));
}

QString DefaultCacheRoot()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules call for ignoring a relative path here, so it is treated like an unset
    // variable.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return IncludeTrailingDelimiter(QDir::cleanPath(base)) + QStringLiteral("Brevan/");
}

// ---------------------------------------------------------------------------------------
// Entries

void TFileCacheEntry::SetSize(int64_t Size)
{
    // total_ is the sum of size_ over the entries, and adjusting it by the difference keeps it so:
    // going from 100 to 30 bytes turns a total of 500 into 430. Outside Load and Remove, sizes
    // must change through here.
    cache_->total_ += Size - size_;
    size_ = Size;
}

// Turns the entry back into an unused one but leaves the disk alone. Files that still exist are
// then unlisted and go at the next start.
void TFileCacheEntry::Reset()
{
    SetSize(0);
    kind_ = kUnused;
    stamp_ = 0;
    folderName_.clear();
    files_.clear();
    fileName_.clear();
}

void TFileCacheEntry::Lock()
{
    // Only the first lock looks at the disk. One missing file is enough to empty the entry, so the
    // caller finds it unused and fetches the data anew instead of reading an incomplete set.
    if (locks_ == 0) {
        bool missing = false;
        if (kind_ == kFolder) {
            const QString dir = cache_->folder_ + folderName_;
            for (const QString& f : files_)
                if (!Exists(dir + f)) {
                    missing = true;
                    break;
                }
        } else if (kind_ == kFile && !fileName_.isEmpty())
            missing = !Exists(cache_->folder_ + fileName_);
        if (missing) {
            Reset();
            cache_->Changed();
        }
    }
    // From here on Purge skips the entry and Delete refuses it, until a matching number of Unlock
    // calls.
    ++locks_;
}

void TFileCacheEntry::CheckLocked() const
{
    if (locks_ <= 0)
        throw EFileCache(QString::fromLatin1(SFileCacheNotLocked));
}

void TFileCacheEntry::Unlock()
{
    CheckLocked();
    --locks_;
}

// Call it after writing and before Unlock. It measures what is on disk, so the caller reports no
// sizes. The lock is required because Changed may purge at the end, and an unlocked entry could be
// the one removed.
void TFileCacheEntry::Update(TDateTime Stamp)
{
    CheckLocked();
    if (kind_ == kFolder) {
        const QString dir = cache_->folder_ + folderName_;
        int64_t size = 0;
        files_.clear();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(FsPath(dir), ec)) {
            std::error_code fe;
            // Only regular files directly in the folder are listed and counted; files in
            // subfolders add nothing to the size. The names collected here are the ones Lock later
            // looks for.
            if (!e.is_regular_file(fe))
                continue;
            files_.append(QFile::decodeName(QByteArray::fromStdString(e.path().filename().string())));
            size += int64_t(e.file_size(fe));
        }
        SetSize(size);
    } else if (kind_ == kFile)
        SetSize(FileSize(cache_->folder_ + fileName_));
    // The stamp decides the order of purging, older first. A stamp of 0 stands for the current
    // time.
    stamp_ = Stamp != 0 ? Stamp : cache_->Now();
    cache_->Changed();
}

// The first request turns an unused entry into a folder entry and creates the folder; later ones
// return the same name. An entry serves one kind until it is reset, so asking a file entry for a
// folder raises.
QString TFileCacheEntry::GetFolderName()
{
    if (kind_ == kFile)
        throw EFileCache(QString::fromLatin1(SFileCacheEntryType));
    if (kind_ == kUnused) {
        // The key becomes a folder name: only the album objects' own keys may.
        if (!IsCacheKey(key_))
            throw EFileCache(QStringLiteral("Invalid file cache key: %1").arg(key_.left(80)));
        const QString dir = MakeUniqueDirectoryName(cache_->folder_ + key_);
        if (!QDir().mkpath(dir))
            throw EFCreateError(QStringLiteral("Cannot create folder \"%1\"").arg(dir));
        // cleanPath drops a trailing slash, after which fileName gives the last part; with the
        // slash it would be empty. The stored name gets its slash back, so a file name can be
        // appended directly.
        folderName_ = QFileInfo(QDir::cleanPath(dir)).fileName() + QLatin1Char('/');
        files_.clear();
        kind_ = kFolder;
        cache_->Changed();
    }
    return folderName_;
}

void TFileCacheEntry::MakeFileEntry()
{
    if (kind_ == kFolder)
        throw EFileCache(QString::fromLatin1(SFileCacheEntryType));
    if (kind_ == kUnused) {
        // A fresh GUID serves as a provisional name. No file is created here; writing it is up to
        // the caller.
        fileName_ = cache_->UniqueFileName(Guid::Create().ToString());
        kind_ = kFile;
        cache_->Changed();
    }
}

QString TFileCacheEntry::GetFileName()
{
    MakeFileEntry();
    return fileName_;
}

void TFileCacheEntry::SetFileName(const QString& Name)
{
    MakeFileEntry();
    if (Name == fileName_)
        return;
    // The name part only: a server's name never leads out of the cache folder.
    QString part = Name;
    // Cuts after the last slash of either kind. In "a/b\c.jpg" they stand at 1 and 3, so the part
    // from 4 on, "c.jpg", remains. Without a slash both searches give -1 and the whole name is
    // kept.
    part = part.mid(qMax(part.lastIndexOf(QLatin1Char('/')), part.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (!TFileCache::IsPlainName(part))
        throw EFileCache(QStringLiteral("Invalid file name: %1").arg(Name.left(80)));
    if (part == fileName_)
        return;
    // The file under the former name is deleted, not renamed, so the name has to be set before the
    // data is written.
    DeleteFileChecked(cache_->folder_ + fileName_, true);
    // If the name is taken already, another one is chosen, so the caller has to read GetFileName
    // afterwards and not rely on the name it passed.
    fileName_ = cache_->UniqueFileName(part);
    cache_->Changed();
}

// ---------------------------------------------------------------------------------------
// The cache

bool TFileCache::IsPlainName(const QString& Name)
{
    // The single and double dot would lead to the folder itself or its parent, and a zero
    // character would cut the path short in the system calls.
    if (Name.isEmpty() || Name == QLatin1String(".") || Name == QLatin1String("..") || Name.size() > 255)
        return false;
    for (QChar c : Name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    return true;
}

TFileCache::TFileCache(const QString& Name, TOptions Options) : options_(std::move(Options))
{
    const QString root = IncludeTrailingDelimiter(QDir::cleanPath(
        options_.BaseFolder.isEmpty() ? DefaultCacheRoot() : QDir(options_.BaseFolder).absolutePath()));
    const QStringList parts = Name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        throw EFileCache(QStringLiteral("Invalid file cache name: %1").arg(Name.left(120)));
    // Each part is checked by itself, so a name may go several folders deep but cannot climb out
    // of the root.
    for (const QString& p : parts)
        if (!IsPlainName(p))
            throw EFileCache(QStringLiteral("Invalid file cache name: %1").arg(Name.left(120)));
    folder_ = root + parts.join(QLatin1Char('/')) + QLatin1Char('/');
    if (!QDir().mkpath(folder_))
        throw EFCreateError(QStringLiteral("Cannot create folder \"%1\"").arg(folder_));

    const QString lockName = folder_ + QLatin1String(SLockName);
    // The file serves only to carry the lock. The system drops the lock when the descriptor is
    // closed, also when the process dies, so no stale lock is left behind. O_CLOEXEC keeps started
    // programs from inheriting it.
    lockFd_ = ::open(Native(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // LOCK_NB makes a second process fail at once with EWOULDBLOCK instead of waiting for the
    // first to finish.
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (lockFd_ >= 0)
            ::close(lockFd_);
        lockFd_ = -1;
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(IndexFileName(), e == EWOULDBLOCK
                                                          ? QStringLiteral("The file cache is in use by another process.")
                                                          : QString::fromLocal8Bit(std::strerror(e))));
    }
    if (options_.SaveIntervalMs < 0)
        options_.SaveIntervalMs = 0;
    try {
        Load();
    } catch (...) {
        ::close(lockFd_);
        throw;
    }
}

TFileCache::~TFileCache()
{
    try {
        // Saves even when nothing is pending. An error is logged and kept inside, since a
        // destructor must not throw.
        Save();
    } catch (const std::exception& e) {
        if (options_.Log)
            options_.Log(QStringLiteral("Saving the file cache index failed: %1").arg(QString::fromUtf8(e.what())));
    }
    timer_.reset();
    entries_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

TDateTime TFileCache::Now() const { return options_.Clock ? options_.Clock() : LocalNow(); }

TFileCacheEntry* TFileCache::FindEntry(const QString& Key) const
{
    const auto it = byKey_.find(Key);
    return it == byKey_.end() ? nullptr : it->second;
}

// A key not seen before gets an unused entry without anything on disk. The purge started by
// Changed cannot take it, as it considers folder and file entries only. The entries are owned
// through pointers, so the returned address stays valid when the list grows.
TFileCacheEntry* TFileCache::GetEntry(const QString& Key)
{
    if (TFileCacheEntry* e = FindEntry(Key))
        return e;
    entries_.emplace_back(new TFileCacheEntry(this, Key));
    TFileCacheEntry* e = entries_.back().get();
    byKey_.emplace(Key, e);
    Changed();
    return e;
}

// Takes the entry off the list, the key map and the total, then deletes its files. The caller must
// make sure it is not locked and see to it that the index gets saved.
void TFileCache::Remove(TFileCacheEntry* Entry)
{
    // Take it out of the list first, so the files go even when the entry is gone already.
    std::unique_ptr<TFileCacheEntry> owned;
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->get() == Entry) {
            // owned keeps the object alive to the end of the method; Entry is still read below,
            // after its place in the list is gone.
            owned = std::move(*it);
            entries_.erase(it);
            break;
        }
    byKey_.erase(Entry->key_);
    total_ -= Entry->size_;
    if (Entry->kind_ == TFileCacheEntry::kFolder)
        RemoveTree(folder_ + Entry->folderName_);
    else if (Entry->kind_ == TFileCacheEntry::kFile && !Entry->fileName_.isEmpty())
        DeleteFileChecked(folder_ + Entry->fileName_, true);
}

void TFileCache::Delete(const QString& Key)
{
    // An unknown key is no error: GetEntry makes an empty entry, which is then removed again.
    TFileCacheEntry* e = GetEntry(Key);
    if (e->locks_ > 0)
        throw EFileCache(QString::fromLatin1(SFileCacheLocked));
    Remove(e);
    Changed();
}

void TFileCache::SetMaxSize(int64_t Bytes)
{
    maxSize_ = Bytes;
    Changed();
}

void TFileCache::Purge()
{
    if (purging_)
        return;
    purging_ = true;
    try {
        // A limit of 0 or less means no limit. With a limit of 100 and entries of 60, 50 and 30
        // bytes from oldest to newest, the total of 140 drops to 80 after the first removal and
        // the loop ends.
        while (maxSize_ > 0 && total_ > maxSize_) {
            const TDateTime now = Now();
            TFileCacheEntry* candidate = nullptr;
            for (const auto& e : entries_)
                if ((e->kind_ == TFileCacheEntry::kFolder || e->kind_ == TFileCacheEntry::kFile) && e->locks_ == 0 &&
                    e->stamp_ < now && (!candidate || e->stamp_ < candidate->stamp_))
                    candidate = e.get();
            if (!candidate)
                break;
            Remove(candidate);
        }
    } catch (...) {
        purging_ = false;
        throw;
    }
    purging_ = false;
}

void TFileCache::Changed()
{
    // Purging first means that the index written below no longer lists entries whose files have
    // just been deleted.
    Purge();
    dirty_ = true;
    // The steady clock keeps the interval right when the system time is set back or forward.
    const auto now = std::chrono::steady_clock::now();
    const auto due = lastSave_ + std::chrono::milliseconds(options_.SaveIntervalMs);
    // The first change is saved at once, since there is no earlier save to count from. An interval
    // of 0 makes due equal to the last save, so each change is written immediately.
    if (saves_ == 0 || now >= due) {
        Save();
        return;
    }
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            // An exception must not escape into Qt's event loop, so it is logged. dirty_ stays set
            // after a failed save, and the next change tries again.
            try {
                Flush();
            } catch (const std::exception& e) {
                if (options_.Log)
                    options_.Log(QStringLiteral("Saving the file cache index failed: %1").arg(QString::fromUtf8(e.what())));
            }
        });
    }
    // A running timer is left alone, so a burst of changes ends in a single save. The cast rounds
    // down, 1500.4 ms becoming 1500, and the extra millisecond keeps the timer from firing before
    // the interval is over.
    if (!timer_->isActive())
        timer_->start(int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1);
}

void TFileCache::Flush()
{
    if (dirty_)
        Save();
}

// Writes a list with key, stamp, kind and size for each entry, followed by the folder name and its
// file list or by the file name. Unused entries end after the size. ReadIndex expects exactly this
// order, so both have to change together.
QByteArray TFileCache::WriteIndex(const std::vector<TIndexEntry>& Entries)
{
    TMemoryStream s;
    {
        TXWriter w(s, 1024);
        w.WriteListBegin();
        for (const TIndexEntry& e : Entries) {
            w.WriteString(e.Key);
            w.WriteDate(e.Stamp);
            w.WriteInteger(int32_t(e.Kind));
            w.WriteInteger(e.Size);
            if (e.Kind == TFileCacheEntry::kFolder) {
                w.WriteString(e.FolderName);
                w.WriteListBegin();
                for (const QString& f : e.Files)
                    w.WriteString(f);
                w.WriteListEnd();
            } else if (e.Kind == TFileCacheEntry::kFile)
                w.WriteString(e.FileName);
        }
        w.WriteListEnd();
        // The writer gathers bytes in its own buffer; they must reach the stream before its memory
        // is returned.
        w.FlushBuffer();
    }
    return s.Memory();
}

// Accepts the index as a whole or throws. Nothing is handed out until the last entry has passed,
// so Load never builds entries from the readable half of a damaged file.
std::vector<TFileCache::TIndexEntry> TFileCache::ReadIndex(const QByteArray& Bytes)
{
    auto bad = [](const char* what) { throw EReadError(QStringLiteral("Damaged file cache index: %1").arg(QLatin1String(what))); };
    TMemoryStream s(Bytes);
    TXReader r(s, 1024);
    std::vector<TIndexEntry> out;
    // names is shared by folder and file entries because both lie side by side in the cache
    // folder; two entries with one name would delete each other's data.
    std::set<QString> keys, names;
    int64_t total = 0;
    r.ReadListBegin();
    while (!r.EndOfList()) {
        TIndexEntry e;
        const TValueType t = r.NextValue();
        if (t != vaString && t != vaLString && t != vaUTF8String && t != vaWString)
            bad("a key is no text");
        e.Key = r.ReadString();
        if (!keys.insert(e.Key).second)
            bad("a key is given twice");
        if (r.NextValue() != vaDate)
            bad("a time stamp is no date");
        e.Stamp = r.ReadDate();
        const int32_t kind = r.ReadInteger();
        if (kind < 0 || kind > 2)
            bad("an entry kind is out of range");
        e.Kind = uint8_t(kind);
        e.Size = r.ReadInt64();
        // The running sum is checked for overflow as well, because Load adds the same sizes into
        // total_.
        if (e.Size < 0 || __builtin_add_overflow(total, e.Size, &total))
            bad("a size is out of range");
        if (e.Kind == TFileCacheEntry::kFolder) {
            e.FolderName = r.ReadString();
            // The name has to end in a slash, as GetFolderName stores it. The slash is cut off for
            // the check, since a plain name may not contain one, and for comparison with file
            // entries.
            if (!e.FolderName.endsWith(QLatin1Char('/')) || !IsPlainName(e.FolderName.chopped(1)) ||
                !names.insert(e.FolderName.chopped(1)).second)
                bad("a folder name is no plain name");
            r.ReadListBegin();
            std::set<QString> files;
            while (!r.EndOfList()) {
                const QString f = r.ReadString();
                if (!IsPlainName(f) || !files.insert(f).second)
                    bad("a file name is no plain name");
                e.Files.append(f);
            }
            r.ReadListEnd();
        } else if (e.Kind == TFileCacheEntry::kFile) {
            e.FileName = r.ReadString();
            if (!IsPlainName(e.FileName) || !names.insert(e.FileName).second)
                bad("a file name is no plain name");
        }
        out.push_back(std::move(e));
    }
    r.ReadListEnd();
    return out;
}

bool TFileCache::IsReserved(const QString& Name) const
{
    return Name == QLatin1String(SIndexName) || Name == QLatin1String(SIndexTemp) || Name == QLatin1String(SLockName);
}

QString TFileCache::UniqueFileName(const QString& Name) const
{
    QString name = Name;
    if (IsReserved(name)) {
        // The number goes in before the first dot, so "index.dat" becomes "index-2.dat" and
        // "index.dat.tmp" becomes "index-2.dat.tmp".
        const qsizetype dot = name.indexOf(QLatin1Char('.'));
        name = name.left(dot) + QStringLiteral("-2") + name.mid(dot);
    }
    QString path = MakeUniqueFileName(folder_ + name);
    // A reserved name never comes out of the counting, as those files always exist.
    return QFileInfo(path).fileName();
}

// Writes the index to a temporary file, forces it to disk and then renames it over the old one. A
// crash in between leaves either the old index or the new one, never a partly written file.
void TFileCache::Save()
{
    std::vector<TIndexEntry> list;
    list.reserve(entries_.size());
    for (const auto& e : entries_)
        list.push_back({e->key_, e->stamp_, e->kind_, e->size_, e->folderName_, e->files_, e->fileName_});
    const QByteArray bytes = WriteIndex(list);

    const QString temp = folder_ + QLatin1String(SIndexTemp);
    const int fd = ::open(Native(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    WriteAll(fd, bytes, temp);
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw EWriteError(QStringLiteral("Cannot write \"%1\": %2").arg(temp, QString::fromLocal8Bit(std::strerror(errno))));
    if (::rename(Native(temp).constData(), Native(IndexFileName()).constData()) != 0)
        throw EWriteError(QStringLiteral("Cannot replace \"%1\": %2").arg(IndexFileName(), QString::fromLocal8Bit(std::strerror(errno))));
    // Syncing the folder makes the rename itself last through a power failure. It is an extra, so
    // a folder that cannot be opened is no error.
    const int dfd = ::open(Native(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    // Reached only when the new index is in place. Any pending timer is stopped, because this save
    // has covered its changes.
    dirty_ = false;
    ++saves_;
    lastSave_ = std::chrono::steady_clock::now();
    if (timer_)
        timer_->stop();
}

void TFileCache::ResetFolder()
{
    entries_.clear();
    byKey_.clear();
    total_ = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FsPath(folder_), ec)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(e.path().filename().string()));
        // The lock file must stay: if it were deleted, another process could create a new one and
        // lock that while this cache is still running.
        if (name != QLatin1String(SLockName))
            RemoveTree(folder_ + name);
    }
}

void TFileCache::RemoveUnlisted()
{
    // The temporary index is left off on purpose of this list, so one remaining from an
    // interrupted save is removed with the other leftovers.
    std::set<QString> listed = {QLatin1String(SIndexName), QLatin1String(SLockName)};
    for (const auto& e : entries_) {
        if (e->kind_ == TFileCacheEntry::kFolder)
            listed.insert(e->folderName_.chopped(1));
        else if (e->kind_ == TFileCacheEntry::kFile)
            listed.insert(e->fileName_);
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FsPath(folder_), ec)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(e.path().filename().string()));
        if (!listed.count(name))
            RemoveTree(folder_ + name);
    }
}

// Runs in the constructor once the lock is held, because it deletes files. A missing or empty
// index gives an empty cache, and a damaged one is logged, cleared and replaced by an empty one at
// once.
void TFileCache::Load()
{
    QByteArray bytes;
    bool present = false;
    {
        QFile f(IndexFileName());
        if (f.open(QIODevice::ReadOnly)) {
            present = true;
            bytes = f.read(int64_t(1) << 30);
        }
    }
    if (present && !bytes.isEmpty()) {
        try {
            for (TIndexEntry& i : ReadIndex(bytes)) {
                entries_.emplace_back(new TFileCacheEntry(this, i.Key));
                TFileCacheEntry* e = entries_.back().get();
                byKey_.emplace(e->key_, e);
                e->stamp_ = i.Stamp;
                e->kind_ = i.Kind;
                // size_ is set directly here, so total_ has to be raised by hand to remain the sum
                // of the sizes.
                e->size_ = i.Size;
                total_ += i.Size;
                e->folderName_ = i.FolderName;
                e->files_ = i.Files;
                e->fileName_ = i.FileName;
            }
        } catch (const std::exception& e) {
            if (options_.Log)
                options_.Log(QStringLiteral("The file cache index \"%1\" is damaged and the cache starts empty: %2")
                                 .arg(IndexFileName(), QString::fromUtf8(e.what())));
            ResetFolder();
            Save();
            return;
        }
    }
    // What a crash left behind: files the last saved index does not know.
    RemoveUnlisted();
    // A new cache gets its index file right away, even before the first entry is made.
    if (!present)
        Save();
}

} // namespace orvelasrv
