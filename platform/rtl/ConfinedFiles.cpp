/*
 * Opens files and folders by names relative to a folder, resolving each name below that folder's
 * descriptor. A name is first split and judged as text, then resolved by openat2 or, where that
 * call is refused, by one openat per level. The result is held in a TFileHandle, and files must
 * also prove to be regular before a caller gets them. Failures travel as errno to the place that
 * raises EConfinedFile, so no step in between may disturb it. Two process-wide flags choose the
 * way of resolving.
 */
#include "platform/rtl/ConfinedFiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::rtl {

namespace {

// While set, OpenBelow passes over openat2 but leaves haveOpenat2 alone, so clearing it brings the
// kernel's way back.
std::atomic<bool> stepwise{false};
// Cleared once the kernel (or a sandbox) has refused openat2 itself.
std::atomic<bool> haveOpenat2{true};

// EXDEV comes from RESOLVE_BENEATH and ELOOP from O_NOFOLLOW; codes without a phrase of their own
// get the system's text.
QString ReasonFor(int error)
{
    switch (error) {
    case EXDEV: return QStringLiteral("leads out of its folder through a symbolic link");
    case ELOOP: return QStringLiteral("is reached through a symbolic link");
    case ENOENT: return QStringLiteral("does not exist");
    case ENOTDIR: return QStringLiteral("has a file where a folder belongs on its way");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

[[noreturn]] void Refuse(int error)
{
    throw EConfinedFile(ReasonFor(error), error);
}

// The parts of a relative name; empty when the name would leave its folder by its text.
QStringList Parts(const QString& Relative, bool& Outside)
{
    QString name = Relative;
    name.replace(u'\\', u'/');
    // Tested after the backslashes are turned, so "\x" counts as absolute too; "C:x" is caught by
    // its colon.
    Outside = name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':');
    QStringList parts;
    for (const QString& part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        // Any ".." is refused, even in "sub/../a.jpg", which would stay inside. A NUL would cut
        // the name short in the system call.
        if (part == u".." || part.contains(QChar(0)))
            Outside = true;
        // Kept even when Outside is set: the flag carries the verdict, so callers must test it
        // before using the list.
        parts << part;
    }
    return parts;
}

int Openat2(int Base, const QByteArray& Path, int Flags, mode_t Mode)
{
    open_how how {};
    how.flags = uint64_t(Flags | O_CLOEXEC);
    // openat2 fails with EINVAL on a mode without O_CREAT, where openat would ignore it.
    how.mode = (Flags & O_CREAT) ? Mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, Base, Path.constData(), &how, sizeof how);
        if (fd >= 0 || errno != EINTR)
            return int(fd);
    }
}

// Every step opened on its own and never through a link.
int OpenStepwise(int Base, const QStringList& Parts, int Flags, mode_t Mode)
{
    // Owns the level reached so far, while "at" only borrows its number; Base stays the caller's
    // and is not closed here.
    TFileHandle current;
    int at = Base;
    // Stops before the last part: "a/b/c.jpg" opens a and b here and c.jpg after the loop.
    for (qsizetype i = 0; i + 1 < Parts.size(); ++i) {
        const QByteArray part = QFile::encodeName(Parts[i]);
        const int fd = ::openat(at, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Saved because fstatat overwrites errno. A link opened with O_DIRECTORY can be
            // reported as ENOTDIR, so the look at the entry itself turns that into ELOOP.
            const int error = errno;
            struct stat st;
            if (::fstatat(at, part.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                errno = ELOOP;
            else
                errno = error;
            return -1;
        }
        // The assignment closes the level above, which is no longer needed once its child is open;
        // "at" must be renewed after it.
        current = TFileHandle(fd);
        at = current.Get();
    }
    const QByteArray last = QFile::encodeName(Parts.isEmpty() ? QStringLiteral(".") : Parts.last());
    int fd;
    do
        fd = ::openat(at, last.constData(), Flags | O_NOFOLLOW | O_CLOEXEC, Mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != ELOOP) {
        const int error = errno;
        struct stat st;
        if (::fstatat(at, last.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        else
            errno = error;
    }
    return fd;
}

// Opens below Base with the kernel's resolution where it has it; -1 and errno otherwise.
int OpenBelow(int Base, const QStringList& Parts, int Flags, mode_t Mode = 0)
{
    if (!stepwise && haveOpenat2) {
        const QByteArray path = QFile::encodeName(Parts.isEmpty() ? QStringLiteral(".") : Parts.join(u'/'));
        const int fd = Openat2(Base, path, Flags, Mode);
        // Every other error is the final answer: OpenFolderBeneath relies on ENOENT, and a second
        // try could blur an EXDEV.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG))
            return fd;
        // Remembered for the whole process; EPERM is not, as it may concern this one file.
        if (errno == ENOSYS || errno == E2BIG)
            haveOpenat2 = false;
        // EPERM may be a sandbox that forbids the call, or the file's own permission:
        // the step-by-step way tells them apart.
    }
    return OpenStepwise(Base, Parts, Flags, Mode);
}

} // namespace

TFileHandle::~TFileHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept
{
    // Without this test a move onto itself would close the descriptor and then keep its number.
    if (this != &Other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = Other.Release();
    }
    return *this;
}

EConfinedFile::EConfinedFile(const QString& Reason, int Error)
    : Exception(Reason), reason_(Reason), error_(Error)
{
}

QString PathBelow(const QString& Folder, const QString& Path)
{
    QString folder = QDir::cleanPath(QString(Folder).replace(u'\\', u'/'));
    const QString path = QDir::cleanPath(QString(Path).replace(u'\\', u'/'));
    if (folder.isEmpty() || path.isEmpty())
        return {};
    // The closing slash keeps "/album2/a.jpg" from counting as below "/album".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return path.startsWith(folder) && path.size() > folder.size() ? path.mid(folder.size()) : QString();
}

TFileHandle OpenFolder(const QString& Folder)
{
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        Refuse(errno);
    return TFileHandle(fd);
}

namespace {

// A regular file, opened without blocking on a pipe, then made blocking again.
TFileHandle RegularOnly(TFileHandle fd)
{
    // Reads the errno of the open that made the handle, so nothing may run between the two that
    // could change it.
    if (!fd)
        Refuse(errno);
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
        Refuse(errno);
    // Judged on the open descriptor, not on the name, so the file tested is the file that is read.
    // Folders end here too, since they open for reading.
    if (!S_ISREG(st.st_mode))
        throw EConfinedFile(QStringLiteral("is not a regular file"), EINVAL);
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

TFileHandle OpenRegularFile(const QString& Path)
{
    return RegularOnly(TFileHandle(
        ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
}

TFileHandle OpenFileBeneath(int Base, const QString& Relative)
{
    bool outside = false;
    const QStringList parts = Parts(Relative, outside);
    // A name such as "." leaves no parts and would mean the folder itself, which is no file.
    if (outside || parts.isEmpty())
        throw EConfinedFile(QStringLiteral("has a name that leads out of its folder"), EXDEV);
    // Not blocking: a pipe in a file's place must not hang the reader.
    return RegularOnly(TFileHandle(OpenBelow(Base, parts, O_RDONLY | O_NONBLOCK | O_NOCTTY)));
}

TFileHandle OpenFileBeneath(const QString& Folder, const QString& Relative)
{
    const TFileHandle base = OpenFolder(Folder);
    return OpenFileBeneath(base.Get(), Relative);
}

TFileHandle OpenPathBeneath(const QString& Folder, const QString& Path)
{
    const QString relative = PathBelow(Folder, Path);
    if (relative.isEmpty())
        throw EConfinedFile(QStringLiteral("lies outside its folder"), EXDEV);
    // The comparison of texts was only the first step; links on the way are still judged during
    // the opening.
    return OpenFileBeneath(Folder, relative);
}

TFileHandle OpenFolderBeneath(int Base, const QString& Relative, bool Create)
{
    bool outside = false;
    const QStringList parts = Parts(Relative, outside);
    if (outside)
        throw EConfinedFile(QStringLiteral("has a name that leads out of its folder"), EXDEV);
    if (parts.isEmpty()) {
        // A duplicate, so that the caller can close the result without losing Base.
        const int fd = ::fcntl(Base, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            Refuse(errno);
        return TFileHandle(fd);
    }
    // Level by level, so that a missing level is made inside the level above it.
    TFileHandle current;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Each prefix ("a", then "a/b") is resolved from Base again, so a link to a neighbour
        // inside Base still counts as beneath it.
        const QStringList upTo = parts.mid(0, i + 1);
        int fd = OpenBelow(Base, upTo, O_RDONLY | O_DIRECTORY);
        if (fd < 0 && errno == ENOENT && Create) {
            const int parent = current ? current.Get() : Base;
            // EEXIST is accepted because someone else may have made the level meanwhile; the
            // opening that follows decides whether it is a folder that may be entered.
            if (::mkdirat(parent, QFile::encodeName(parts[i]).constData(), 0777) != 0 && errno != EEXIST)
                Refuse(errno);
            fd = OpenBelow(Base, upTo, O_RDONLY | O_DIRECTORY);
        }
        if (fd < 0)
            Refuse(errno);
        current = TFileHandle(fd);
    }
    return current;
}

void CopyOpenFile(int Source, const QString& Target)
{
    const QByteArray target = QFile::encodeName(Target);
    TFileHandle out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    // Only for use once the target has been created here: it deletes the target, which after a
    // failed O_EXCL would be somebody else's file.
    auto fail = [&](int error) {
        out = TFileHandle();
        ::unlink(target.constData());
        throw Exception(QStringLiteral("Cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(Target), QString::fromLocal8Bit(std::strerror(error))));
    };
    if (!out)
        throw Exception(QStringLiteral("Cannot create %1: %2")
                            .arg(QDir::toNativeSeparators(Target), QString::fromLocal8Bit(std::strerror(errno))));
    // Source may have been read before; the copy starts at its beginning and leaves its position
    // at the end.
    if (::lseek(Source, 0, SEEK_SET) < 0)
        fail(errno);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(Source, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        if (n == 0)
            break;
        // write may take less than asked: of 65536 bytes it may accept 40000, and the next round
        // sends the other 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.Get(), buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail(errno);
            }
            done += w;
        }
    }
    // The copy keeps the source's modification time, of which picture hashes are made.
    struct stat st;
    // Done after the last write, which would otherwise move the time on again. A failure here does
    // not fail the copy.
    if (::fstat(Source, &st) == 0) {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.Get(), times);
    }
    // close can report a late write error. Release comes first, so neither fail nor the destructor
    // closes the number again.
    if (::close(out.Release()) != 0)
        fail(errno);
}

void SetStepwiseResolution(bool On)
{
    stepwise = On;
}

bool StepwiseResolution()
{
    // A lacking openat2 shows only after the first opening has tried it; until then this can still
    // answer false.
    return stepwise || !haveOpenat2;
}

} // namespace platform::rtl
