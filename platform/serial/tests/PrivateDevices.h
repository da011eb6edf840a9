#pragma once
// A device folder of a test's own: /dev is replaced, for the calling thread and the
// processes it starts, by a private folder whose entries lead to the machine's, so that a
// test can put a pseudo-terminal under a system name such as /dev/ttyS1 without touching
// the machine's device nodes or a real port. It needs a mount namespace of its own (root);
// where there is none, Reason says why.
//
// The machine's /dev is reached through a bind mount on an empty folder below /tmp that
// only this namespace sees; the folder is removed with rmdir alone, never recursively.

#include <QDir>
#include <QString>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace testsupport {

class TPrivateDevices {
public:
    TPrivateDevices() { ok_ = Make(); }
    ~TPrivateDevices()
    {
        if (mounted_)
            ::umount2("/dev", MNT_DETACH);
        if (bound_)
            ::umount2(machine_.toLocal8Bit().constData(), MNT_DETACH);
        if (unshared_ && original_ >= 0)
            ::setns(original_, CLONE_NEWNS); // fails only when threads share the folder state; /dev is back anyway
        if (original_ >= 0)
            ::close(original_);
        if (!machine_.isEmpty())
            ::rmdir(machine_.toLocal8Bit().constData());
    }
    TPrivateDevices(const TPrivateDevices&) = delete;
    TPrivateDevices& operator=(const TPrivateDevices&) = delete;

    bool Ok() const { return ok_; }
    const QString& Reason() const { return reason_; }

    // /dev/Name leads to Target from now on (a real node of that name is shadowed).
    bool Bind(const QString& Name, const QString& Target) const
    {
        struct statfs fs {};
        if (!ok_ || Name.contains(u'/') || ::statfs("/dev", &fs) != 0 || fs.f_type != TMPFS_MAGIC)
            return false;
        const QByteArray link = "/dev/" + Name.toLocal8Bit();
        // Only the links made above are replaced, never a node.
        struct stat st {};
        if (::lstat(link.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode) || ::unlink(link.constData()) != 0)
                return false;
        }
        return ::symlink(Target.toLocal8Bit().constData(), link.constData()) == 0;
    }

private:
    bool Make()
    {
        if (::geteuid() != 0) {
            reason_ = QStringLiteral("a private /dev needs root (a mount namespace of its own)");
            return false;
        }
        original_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (original_ < 0)
            return Fail("the mount namespace cannot be read");
        if (::unshare(CLONE_NEWNS) != 0)
            return Fail("no mount namespace of its own");
        unshared_ = true;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Fail("the mounts cannot be made private");
        char folder[] = "/tmp/fotarium-dev-XXXXXX";
        if (!::mkdtemp(folder))
            return Fail("no folder for the machine's /dev");
        machine_ = QString::fromLocal8Bit(folder);
        if (::mount("/dev", folder, nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return Fail("/dev cannot be bound");
        bound_ = true;
        if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
            return Fail("no private /dev");
        mounted_ = true;
        DIR* dir = ::opendir(folder);
        if (!dir)
            return Fail("the machine's /dev cannot be listed");
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray target = QByteArray(folder) + '/' + name;
            [[maybe_unused]] const int r = ::symlink(target.constData(), ("/dev/" + name).constData());
        }
        ::closedir(dir);
        return true;
    }

    bool Fail(const char* what)
    {
        reason_ = QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    bool ok_ = false;
    bool unshared_ = false;
    bool bound_ = false;
    bool mounted_ = false;
    int original_ = -1;
    QString machine_;
    QString reason_;
};

} // namespace testsupport
