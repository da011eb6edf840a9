/*
 * Makes a pseudo-terminal look like a named serial port by linking a name to its slave side, and
 * passes written bytes into the master side. CreatePort prepares the descriptor, the link and a
 * wake pipe and then starts a watcher thread, which discards incoming data and reports opening and
 * closing. RemovePort undoes this in reverse, thread first. Writing and closing the master share a
 * mutex, so a write cannot meet a descriptor that is being closed.
 */
#include "kartiva/gps/gpswriter/VSPort.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

const TDispTable& IVSPort::DispTable()
{
    using I = IVSPort;
    static const TDispTable table(IID_IVSPort, QStringLiteral("IVSPort"),
                                  {
                                      DispMethod("CreatePort", 1, &I::CreatePort, {"name"}),
                                      DispMethod("RemovePort", 2, &I::RemovePort),
                                      DispMethod("WriteBytes", 3, &I::WriteBytes, {"address", "count"}),
                                      DispMethod("Setup", 10, &I::Setup),
                                      DispGet("DeleteOnExit", 12, &I::Get_DeleteOnExit),
                                      DispPut("DeleteOnExit", 12, &I::Set_DeleteOnExit, {"value"}),
                                  });
    return table;
}

QString VirtualPortDir()
{
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QString dir = runtime + QStringLiteral("/kartiva/ports");
    QDir().mkpath(dir);
    return dir;
}

bool IsValidVirtualPortName(const QString& name)
{
    // A slash or ".." could lead the link out of the ports folder. The size counts UTF-16 units:
    // 64 pass, 65 do not.
    if (name.isEmpty() || name.size() > 64 || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(u'/'))
        return false;
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

TVSPort::TVSPort() = default;

TVSPort::~TVSPort()
{
    if (deleteOnExit_)
        RemovePort();
    else
        StopWatcher(); // the published name stays behind, as asked
    // RemovePort has already set master_ to -1, so this closes it only when the link was kept.
    if (master_ >= 0)
        ::close(master_);
}

bool TVSPort::Setup()
{
    return QDir().mkpath(VirtualPortDir());
}

bool TVSPort::CreatePort(const QString& name)
{
    if (master_ >= 0 || !IsValidVirtualPortName(name))
        return false;
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char slave[128] = {};
    // Raw mode keeps the terminal from echoing sentences back to the master or changing their line
    // ends.
    termios raw {};
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, slave, sizeof slave) != 0 ||
        ::tcgetattr(fd, &raw) != 0) {
        ::close(fd);
        return false;
    }
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B4800);
    ::tcsetattr(fd, TCSANOW, &raw);
    const QString path = VirtualPortDir() + u'/' + name;
    const QByteArray encoded = QFile::encodeName(path);
    // A name left behind by a process that ended without removing it.
    QFileInfo old(path);
    // Only a link is cleared away; a regular file of this name stays and makes symlink fail.
    if (old.isSymLink())
        ::unlink(encoded.constData());
    if (::symlink(slave, encoded.constData()) != 0) {
        ::close(fd);
        return false;
    }
    // The link is already published here, so a failure has to remove it as well as close the
    // master.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::unlink(encoded.constData());
        ::close(fd);
        return false;
    }
    // Set before the thread starts, because Watch reads master_ without a lock.
    master_ = fd;
    path_ = path;
    slave_ = QString::fromLocal8Bit(slave);
    stop_ = false;
    watcher_ = std::thread([this] { Watch(); });
    return true;
}

bool TVSPort::RemovePort()
{
    if (master_ < 0)
        return false;
    StopWatcher();
    {
        std::lock_guard guard(writeLock_);
        ::close(master_);
        master_ = -1;
    }
    // A link that somebody else has already deleted counts as removed.
    const bool removed = ::unlink(QFile::encodeName(path_).constData()) == 0 || errno == ENOENT;
    path_.clear();
    slave_.clear();
    return removed;
}

bool TVSPort::WriteBytes(int64_t address, int32_t count)
{
    if (count < 0)
        return false;
    return Write(reinterpret_cast<const char*>(static_cast<intptr_t>(address)), count);
}

bool TVSPort::Write(const char* data, qsizetype count)
{
    std::lock_guard guard(writeLock_);
    if (master_ < 0)
        return false;
    while (count > 0) {
        // The kernel may take only part of the bytes, so the loop offers the rest until all are
        // taken or an error ends it.
        const ssize_t n = ::write(master_, data, size_t(count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: nobody reads and the buffer is full; EIO: nobody holds the port.
            return errno == EAGAIN || errno == EIO;
        }
        data += n;
        count -= n;
    }
    return true;
}

void TVSPort::StopWatcher()
{
    if (!watcher_.joinable())
        return;
    // Raised before the byte is sent, so the woken thread finds it set. The join means that this
    // must not run on the watcher thread itself, for example from OnOpenClose.
    stop_ = true;
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    watcher_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

void TVSPort::Watch()
{
    while (!stop_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Hung up, the master reports so at once: then only look again after a while.
        const bool opened = opened_.load();
        // With the port open, both descriptors are polled without a limit; with it closed, only
        // the wake pipe is, so an opening may be noticed about 50 ms late.
        const int n = ::poll(opened ? fds : fds + 1, opened ? 2 : 1, opened ? -1 : 50);
        if (stop_)
            break;
        if (n < 0 && errno != EINTR)
            break;
        // A second poll without waiting, since the first leaves the master out while the port is
        // closed.
        pollfd probe {master_, POLLIN, 0};
        ::poll(&probe, 1, 0);
        const bool now = !(probe.revents & POLLHUP);
        if (probe.revents & POLLIN) {
            // What the reading program sends is not ours to keep.
            char buf[512];
            while (::read(master_, buf, sizeof buf) > 0) {
            }
        }
        if (now != opened) {
            // Stored before the callback, so IsOpenedByClient already gives the new state inside
            // it.
            opened_ = now;
            if (OnOpenClose)
                OnOpenClose(this, now);
        }
    }
}
