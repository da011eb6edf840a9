// Runs the EXIF GPS writer on a small file system of its own: a tmpfs mounted in a private
// mount namespace (entered directly as root, else as an unprivileged user through a user
// namespace), then filled up or made read-only. The writer's tests start it and read its
// answers, one per line:
//   write raised: <message> | write true | write false
//   remove true | remove false
//   identical yes | identical no        (the picture against the one given)
//   entries <names of the mount's files>
//   roomy write true|false              (full only: the same write once there is room)
// Usage: exif_scratch_disk full|readonly <picture> <empty folder to mount on>
// Exit status 77 when no namespace or mount can be made here.

#include "common/exif/ExifGps.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

[[noreturn]] void Unavailable(const char* What)
{
    std::printf("unavailable: %s: %s\n", What, std::strerror(errno));
    std::exit(77);
}

bool WriteText(const char* Path, const QByteArray& Text)
{
    const int fd = ::open(Path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, Text.constData(), size_t(Text.size())) == Text.size();
    ::close(fd);
    return ok;
}

void EnterMountNamespace()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        Unavailable("namespace");
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1"))
        Unavailable("user mapping");
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fills the file system until it takes nothing more, then frees two pages: less room than
// the picture needs.
void FillUp(const QByteArray& Filler)
{
    const int fd = ::open(Filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        Unavailable("filler");
    const QByteArray block(4096, 'x');
    off_t size = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
        if (n <= 0)
            break;
        size += n;
    }
    if (::ftruncate(fd, size > 8192 ? size - 8192 : 0) != 0)
        Unavailable("truncate");
    ::close(fd);
}

void Attempt(const QString& Picture, const char* Prefix)
{
    try {
        std::printf("%swrite %s\n", Prefix, WriteGpsToImageFile(Picture, 51.5, -0.1275) ? "true" : "false");
    } catch (const Exception& e) {
        std::printf("%swrite raised: %s\n", Prefix, e.Message().simplified().toLocal8Bit().constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QByteArray mode = argv[1];
    const QByteArray original = ReadAll(QString::fromLocal8Bit(argv[2]));
    const QByteArray mount = argv[3];
    if (original.isEmpty())
        return 2;
    EnterMountNamespace();
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Unavailable("private mounts");
    if (::mount("scratch", mount.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") != 0)
        Unavailable("tmpfs");

    const QDir dir(QString::fromLocal8Bit(mount));
    const QString picture = dir.filePath(QStringLiteral("picture.jpg"));
    {
        QFile f(picture);
        if (!f.open(QIODevice::WriteOnly) || f.write(original) != original.size())
            Unavailable("copy");
    }
    const QByteArray filler = mount + "/filler";
    if (mode == "full")
        FillUp(filler);
    else if (::mount(nullptr, mount.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
        Unavailable("read-only remount");

    Attempt(picture, "");
    std::printf("remove %s\n", RemoveImageFilePropertyItem(picture, 274) ? "true" : "false");
    std::printf("identical %s\n", ReadAll(picture) == original ? "yes" : "no");
    std::printf("entries %s\n", dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)
                                    .join(u' ')
                                    .toLocal8Bit()
                                    .constData());
    if (mode == "full") {
        ::unlink(filler.constData());
        Attempt(picture, "roomy ");
    }
    std::fflush(stdout);
    ::umount2(mount.constData(), MNT_DETACH);
    return 0;
}
