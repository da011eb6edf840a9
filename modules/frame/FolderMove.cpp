#include "modules/frame/FolderMove.h"

#include "common/base/XFileHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

// Closes a descriptor when it goes; the errno of a failure before it is kept.
struct TFd {
    int Fd = -1;
    explicit TFd(int Fd) : Fd(Fd) {}
    ~TFd()
    {
        if (Fd >= 0) {
            const int saved = errno;
            ::close(Fd);
            errno = saved;
        }
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
};

[[noreturn]] void RaiseWithErrno(int Error)
{
    RaiseLastOSError(Error);
}

// A copy of Source beside Target under a name of its own, flushed to the disk, with the
// source's permissions and times; answers its path.
QByteArray CopyBeside(const QByteArray& Source, const QByteArray& Target)
{
    TFd in(::open(Source.constData(), O_RDONLY | O_CLOEXEC));
    if (in.Fd < 0)
        RaiseWithErrno(errno);
    struct stat st{};
    if (::fstat(in.Fd, &st) != 0)
        RaiseWithErrno(errno);
    QByteArray temp;
    int out = -1;
    for (int n = 0; out < 0; ++n) {
        temp = Target + ".moving-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(n);
        out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (out < 0 && (errno != EEXIST || n > 100))
            RaiseWithErrno(errno);
    }
    TFd guard(out);
    auto fail = [&](int error) {
        ::unlink(temp.constData());
        RaiseWithErrno(error);
    };
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.Fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            done += put;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    if (::fsync(out) != 0)
        fail(errno);
    return temp;
}

void MoveFile(const QString& Source, const QString& Target, bool Replace)
{
    const QByteArray source = Native(Source);
    const QByteArray target = Native(Target);
    struct stat st{};
    if (!Replace && ::lstat(target.constData(), &st) == 0)
        RaiseWithErrno(EEXIST);
    if (::rename(source.constData(), target.constData()) == 0)
        return;
    if (errno != EXDEV)
        RaiseWithErrno(errno);
    // Another file system: the copy takes the target's place only once it is complete, and
    // the source goes only after that.
    const QByteArray temp = CopyBeside(source, target);
    if (!Replace && ::lstat(target.constData(), &st) == 0) {
        ::unlink(temp.constData());
        RaiseWithErrno(EEXIST);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        RaiseWithErrno(error);
    }
    if (::unlink(source.constData()) != 0)
        RaiseWithErrno(errno);
}

void MoveTree(const QString& Source, const QString& Target, bool Replace, const QStringList* Names)
{
    if (!QDir().mkpath(Target)) {
        // For the system's reason: the last step that failed, once more.
        ::mkdir(Native(Target).constData(), 0777);
        RaiseWithErrno(errno ? errno : EACCES);
    }
    const QDir dir(Source);
    // Links are neither followed nor moved: they go with the source folder.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString target = Target + u'/' + entry.fileName();
        if (entry.isDir())
            MoveTree(entry.filePath(), target, Replace, Names);
        else if (!Names || Names->contains(entry.fileName(), Qt::CaseInsensitive))
            MoveFile(entry.filePath(), target, Replace);
    }
}

} // namespace

void MoveFolderContents(const QString& Source, const QString& Target, bool Replace, const QStringList* Names)
{
    const QFileInfo source(Source);
    if (!source.isDir() || source.isSymLink())
        RaiseWithErrno(ENOENT);
    MoveTree(QDir::cleanPath(Source), QDir::cleanPath(Target), Replace, Names);
    DeleteDirectory(Source, true);
}
