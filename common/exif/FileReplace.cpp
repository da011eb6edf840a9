#include "common/exif/FileReplace.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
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

// The temporary file: open, and removed again unless it was renamed into place.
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

} // namespace

void SetReplaceFaults(const TReplaceFaults* Faults) { faults = Faults; }

void ReplaceFileContents(const QString& FileName, const std::vector<QByteArrayView>& Pieces, const QString& ModeFrom)
{
    const QFileInfo info(FileName);
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath()
                                                                                   : info.absoluteFilePath();
    const QByteArray path = QFile::encodeName(target);
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());

    struct stat old;
    const bool exists = ::stat(path.constData(), &old) == 0;
    struct stat from;
    mode_t mode = 0644;
    if (exists)
        mode = old.st_mode & 0777;
    else if (::stat(QFile::encodeName(ModeFrom).constData(), &from) == 0)
        mode = from.st_mode & 0777;

    // A hidden name beside the picture; the short stem keeps it within the name limit.
    TTempFile temp;
    QByteArray pattern = dir + "/." + QFile::encodeName(QFileInfo(target).fileName().left(40)) + ".XXXXXX";
    temp.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (temp.fd < 0) {
        const int error = errno;
        throw EFCreateError(
            FormatMessage(QString::fromLatin1(SFCreateErrorEx), {FileName, QString::fromLocal8Bit(std::strerror(error))}));
    }
    temp.name = pattern;

    int64_t written = 0;
    for (const QByteArrayView piece : Pieces)
        for (qsizetype done = 0; done < piece.size();) {
            const ssize_t n = WriteSome(temp.fd, piece.data() + done, size_t(piece.size() - done), written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                RaiseLastOSError(n < 0 ? errno : EIO);
            done += n;
            written += n;
        }
    if (::fchmod(temp.fd, mode) != 0)
        RaiseLastOSError();
    // Owner and group follow the old file where this process may give them.
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(temp.fd, old.st_uid, old.st_gid) != 0) {
        // Not this process's to give: the new file stays the writer's, as any rewrite makes it.
    }
    if (FaultOr(faults ? faults->SyncError : 0, ::fsync(temp.fd)) != 0)
        RaiseLastOSError();
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0)
        RaiseLastOSError();
    if (FaultOr(faults ? faults->RenameError : 0, 0) != 0 || ::rename(temp.name.constData(), path.constData()) != 0)
        RaiseLastOSError();
    temp.name.clear();
    // The rename is in place; syncing the folder makes it last through a crash, and a
    // failure here cannot take it back.
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}
