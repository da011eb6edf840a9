#include "common/exif/FileReplace.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TReplaceFaults* faults = nullptr;

// write(2) as the test seam lets it through: Written bytes are in the file already.
ssize_t WriteSome(int Fd, const char* Data, size_t Size, int64_t Written)
{
    if (faults && faults->WriteLimit >= 0) {
        if (Written >= faults->WriteLimit) {
            errno = faults->WriteError;
            return -1;
        }
        Size = std::min<size_t>(Size, size_t(faults->WriteLimit - Written));
    }
    return ::write(Fd, Data, Size);
}

int FaultOr(int Fault, int Result)
{
    if (Fault) {
        errno = Fault;
        return -1;
    }
    return Result;
}

void WriteAll(int Fd, const char* Data, size_t Size, int64_t& Written)
{
    for (size_t done = 0; done < Size;) {
        const ssize_t n = WriteSome(Fd, Data + done, Size - done, Written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseLastOSError(n < 0 ? errno : EIO);
        done += size_t(n);
        Written += n;
    }
}

// The range of the other file after the pieces: copied by the kernel where it can, else
// read and written here.
void CopyRange(int Fd, const TFileRange& Range, int64_t& Written)
{
    off_t from = off_t(Range.Offset);
    int64_t left = Range.Length;
    bool kernel = !(faults && faults->WriteLimit >= 0);
    while (left > 0 && kernel) {
        const ssize_t n = ::copy_file_range(Range.Fd, &from, Fd, nullptr, size_t(std::min<int64_t>(left, 1 << 30)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernel = false; // only the bytes not copied yet go the other way
            break;
        }
        if (n < 0)
            RaiseLastOSError();
        if (n == 0)
            RaiseLastOSError(EIO); // the file became shorter than it was
        left -= n;
        Written += n;
    }
    std::vector<char> buffer(size_t(std::min<int64_t>(left, 1 << 20)));
    while (left > 0) {
        const ssize_t n = ::pread(Range.Fd, buffer.data(), size_t(std::min<int64_t>(left, int64_t(buffer.size()))), from);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            RaiseLastOSError(n < 0 ? errno : EIO);
        WriteAll(Fd, buffer.data(), size_t(n), Written);
        from += n;
        left -= n;
    }
}

// The writer's temporary names: "." + the picture's name (its first 40 characters) + "." +
// six letters or digits.
QByteArray TempStem(const QString& Target) { return "." + QFile::encodeName(QFileInfo(Target).fileName().left(40)) + "."; }

QByteArray RandomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    QByteArray suffix(6, '\0');
    for (char& c : suffix)
        c = letters[random() % (sizeof(letters) - 1)];
    return suffix;
}

bool IsSuffixLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'); }

// True when no writer holds the temporary file: a writer locks its file from creation to
// rename, and the lock goes with its process.
bool Abandoned(int DirFd, const QByteArray& Name)
{
    const int fd = ::openat(DirFd, Name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Removes temporary files of the writer's pattern that a killed write left in the folder:
// named after a picture beside them, regular, this user's, and either held by no writer or
// older than a minute. Each folder is looked at once a minute at most by this process.
void RemoveStaleTemps(const QByteArray& Dir)
{
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::map<QByteArray, Clock::time_point> looked;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const Clock::time_point now = Clock::now();
        auto it = looked.find(Dir);
        if (it != looked.end() && now - it->second < std::chrono::minutes(1))
            return;
        if (looked.size() > 1000)
            looked.clear();
        looked[Dir] = now;
    }
    const int dirFd = ::open(Dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    DIR* d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return;
    }
    QSet<QByteArray> names;
    QList<QByteArray> candidates;
    while (dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        names.insert(name);
        const qsizetype n = name.size();
        if (n >= 9 && name[0] == '.' && name[n - 7] == '.' &&
            std::all_of(name.end() - 6, name.end(), IsSuffixLetter))
            candidates << name;
    }
    const time_t old = ::time(nullptr) - 60;
    for (const QByteArray& name : candidates) {
        const QByteArray stem = name.mid(1, name.size() - 8);
        const QString picture = QFile::decodeName(stem);
        bool beside = names.contains(stem);
        if (!beside && picture.size() == 40)
            for (const QByteArray& other : names)
                if (other != name && QFile::decodeName(other).startsWith(picture)) {
                    beside = true;
                    break;
                }
        struct stat st;
        if (beside && ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mtime < old || Abandoned(dirFd, name)))
            ::unlinkat(dirFd, name.constData(), 0);
    }
    ::closedir(d);
}

// The temporary file: open, and gone again unless it was renamed into place (an unnamed
// one needs nothing; a named one is removed).
class TTempFile {
public:
    ~TTempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
    int fd = -1;
    QByteArray name;
};

// An unnamed file in Dir, or -1 where the file system has none (errno then tells why
// for any other failure).
int OpenUnnamed(const QByteArray& Dir, mode_t Mode, bool& Unsupported)
{
    Unsupported = false;
    if (faults && faults->NoUnnamedFiles) {
        Unsupported = true;
        return -1;
    }
    const int fd = ::open(Dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT))
        Unsupported = true;
    return fd;
}

// Gives the unnamed file a temporary name beside the picture; false when it cannot have one.
bool LinkUnnamed(int Fd, const QByteArray& Stem, QByteArray& Name)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(Fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = Stem + RandomSuffix();
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, Name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        // Without /proc: the descriptor itself, which needs a privilege.
        if (::linkat(Fd, "", AT_FDCWD, Name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        break;
    }
    Name.clear();
    return false;
}

[[noreturn]] void RaiseCreate(const QString& FileName, int Error)
{
    throw EFCreateError(
        FormatMessage(QString::fromLatin1(SFCreateErrorEx), {FileName, QString::fromLocal8Bit(std::strerror(Error))}));
}

} // namespace

void SetReplaceFaults(const TReplaceFaults* Faults) { faults = Faults; }

void ReplaceFileContents(const QString& FileName, const std::vector<QByteArrayView>& Pieces, const QString& ModeFrom,
                         const TFileRange* Tail)
{
    const QFileInfo info(FileName);
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath()
                                                                                   : info.absoluteFilePath();
    const QByteArray path = QFile::encodeName(target);
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const QByteArray stem = dir + "/" + TempStem(target);

    struct stat old;
    const bool exists = ::stat(path.constData(), &old) == 0;
    struct stat from;
    mode_t mode = 0644;
    if (exists)
        mode = old.st_mode & 0777;
    else if (::stat(QFile::encodeName(ModeFrom).constData(), &from) == 0)
        mode = from.st_mode & 0777;

    RemoveStaleTemps(dir);

    auto fill = [&](int Fd) {
        int64_t written = 0;
        for (const QByteArrayView piece : Pieces)
            WriteAll(Fd, piece.data(), size_t(piece.size()), written);
        if (Tail)
            CopyRange(Fd, *Tail, written);
        if (::fchmod(Fd, mode) != 0)
            RaiseLastOSError();
        // Owner and group follow the old file where this process may give them.
        if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
            ::fchown(Fd, old.st_uid, old.st_gid) != 0) {
            // Not this process's to give: the new file stays the writer's, as any rewrite makes it.
        }
        if (FaultOr(faults ? faults->SyncError : 0, ::fsync(Fd)) != 0)
            RaiseLastOSError();
    };

    TTempFile temp;
    bool unsupported = false;
    temp.fd = OpenUnnamed(dir, mode, unsupported);
    if (temp.fd < 0 && !unsupported)
        RaiseCreate(FileName, errno);
    if (temp.fd >= 0) {
        // Locked before it has a name, so a cleanup never takes a file that is being written.
        ::flock(temp.fd, LOCK_EX);
        // A kill before the link leaves nothing behind.
        fill(temp.fd);
        if (!LinkUnnamed(temp.fd, stem, temp.name)) {
            ::close(temp.fd);
            temp.fd = -1;
        }
    }
    if (temp.name.isEmpty()) {
        QByteArray pattern = stem + "XXXXXX";
        temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (temp.fd < 0)
            RaiseCreate(FileName, errno);
        temp.name = pattern;
        ::flock(temp.fd, LOCK_EX);
        fill(temp.fd);
    }
    // Renamed right after the link, and closed (unlocked) only then: the named file a kill
    // can leave is unlocked, and the next write into the folder removes it.
    if (FaultOr(faults ? faults->RenameError : 0, 0) != 0 || ::rename(temp.name.constData(), path.constData()) != 0)
        RaiseLastOSError();
    temp.name.clear();
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        RaiseLastOSError();
    // The rename is in place; syncing the folder makes it last through a crash, and a
    // failure here cannot take it back.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
