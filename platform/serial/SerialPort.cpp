/*
 * Drives a serial device through termios, with the received data delivered either by the event
 * loop or by a reader thread. Open resolves the name with SerialDevicePath, locks the descriptor,
 * lets Apply write settings_ to it and then starts the event source that mode_ selects. Bytes come
 * in through ReadAll in both modes. The reader thread shares fd_, wake_ and stop_ with Close,
 * which therefore joins it before releasing the descriptors. Failures in opening, configuring and
 * writing throw ESerialError with an errno value, while a failed read just ends the read.
 */
#include "platform/serial/SerialPort.h"

#include "platform/serial/SerialPortList.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform::serial {

const char* const SSerialOpenError = "Cannot open serial port %s: %s";
const char* const SSerialPortBusy = "Serial port %s is in use by another program";
const char* const SSerialWriteError = "Cannot write to serial port %s: %s";
const char* const SSerialReadError = "Cannot read from serial port %s: %s";

namespace {

struct TSpeed {
    int32_t baud;
    speed_t code;
};
constexpr TSpeed kSpeeds[] = {{110, B110},     {300, B300},     {600, B600},       {1200, B1200},
                              {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
                              {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

QString ErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

unsigned TermiosSpeed(int32_t Baud)
{
    for (const TSpeed& s : kSpeeds)
        if (s.baud == Baud)
            return s.code;
    // No table entry has the code 0 (B0), so 0 clearly means "not found": 9600 gives B9600, 14400
    // gives 0 and sends Apply to SetCustomSpeed.
    return 0;
}

TSerialPort::TSerialPort(QString Device, TSerialSettings Settings)
    : device_(std::move(Device)), settings_(Settings)
{
}

TSerialPort::~TSerialPort()
{
    // A std::thread destroyed while still joinable terminates the program, so the reader has to be
    // joined here at the latest.
    Close();
}

QString TSerialPort::Shown() const
{
    const QString path = SerialDevicePath(device_);
    return path == device_ ? device_ : QStringLiteral("%1 (%2)").arg(device_, path);
}

void TSerialPort::Fail(const char* Message, int Code) const
{
    throw ESerialError(FormatMessage(QString::fromLatin1(Message), {Shown(), ErrorText(Code)}), Code);
}

void TSerialPort::SetSettings(const TSerialSettings& Settings)
{
    // Stored first because Apply reads settings_; on a closed port the new values wait there for
    // Open.
    settings_ = Settings;
    if (IsOpen())
        Apply();
}

void TSerialPort::Open()
{
    if (IsOpen())
        return;
    const QByteArray path = SerialDevicePath(device_).toLocal8Bit();
    // O_NONBLOCK keeps the open from waiting for a carrier and lets ReadAll stop when the input is
    // empty. O_NOCTTY keeps the port from becoming the controlling terminal. O_CLOEXEC matters for
    // the lock below too: a program started from here would otherwise inherit the descriptor and
    // keep the port locked after Close.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        Fail(errno == EBUSY ? SSerialPortBusy : SSerialOpenError, errno);
    // A lock on the open file keeps out other programs of ours and of everyone who locks
    // ports the same way; TIOCEXCL keeps out the rest (except the superuser).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            throw ESerialError(FormatMessage(QString::fromLatin1(SSerialPortBusy), {Shown()}), EBUSY);
        Fail(SSerialOpenError, code);
    }
    // Set before Apply, which works on fd_; if Apply throws, it goes back to -1 so that IsOpen
    // stays false and Open can be tried again.
    fd_ = fd;
    try {
        Apply();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    ::ioctl(fd_, TIOCEXCL);
    // DTR and RTS off; a pseudo-terminal has no modem lines and refuses, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    // Drops input that came in before the new settings held, and does so before an event source
    // could deliver it.
    tcflush(fd_, TCIFLUSH);

    if (mode_ == TEventMode::MainThread) {
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        // The notifier keeps firing while unread bytes remain, so without a handler the input is
        // read and dropped.
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (OnRxChar)
                OnRxChar(this);
            else
                ReadAll();
        });
    } else {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            const int code = errno;
            Close();
            Fail(SSerialOpenError, code);
        }
        // An earlier Close leaves stop_ true, so it is cleared before the thread starts; otherwise
        // a reopened port's reader would end at once.
        stop_ = false;
        // The thread may call OnData from here on, so the handler has to be set before Open.
        reader_ = std::thread([this] { ReaderLoop(); });
    }
}

void TSerialPort::Close()
{
    if (reader_.joinable()) {
        // Set before the wake byte is written, so that a reader woken by it finds the flag already
        // true. The byte is needed because the reader's poll has no timeout.
        stop_ = true;
        const char b = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
        reader_.join();
    }
    // Closed after the join, since the reader polls wake_[0] until it ends.
    for (int& w : wake_) {
        if (w >= 0)
            ::close(w);
        w = -1;
    }
    // The notifier watches fd_ and so goes before the descriptor is closed.
    notifier_.reset();
    // Exclusive mode belongs to the terminal, not to this descriptor: it would outlast the close
    // if another descriptor kept the device open.
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }
}

void SettingsToTermios(const TSerialSettings& Settings, termios& t)
{
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // The size is a field of several bits, so it must be cleared before a value is ORed in:
    // cfmakeraw leaves CS8, and CS8 | CS7 is still CS8.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (Settings.DataBits) {
    case TDataBits::db5: t.c_cflag |= CS5; break;
    case TDataBits::db6: t.c_cflag |= CS6; break;
    case TDataBits::db7: t.c_cflag |= CS7; break;
    case TDataBits::db8: t.c_cflag |= CS8; break;
    }
    switch (Settings.Parity) {
    case TParity::None: break;
    case TParity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case TParity::Even: t.c_cflag |= PARENB; break;
    case TParity::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case TParity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (Settings.StopBits != TStopBits::One)
        t.c_cflag |= CSTOPB;
    // cfmakeraw clears IXON but not the other two.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at 0 a read does not wait for input; it may then return 0 instead of failing with
    // EAGAIN, and ReadAll ends on either.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (const speed_t code = TermiosSpeed(int32_t(Settings.BaudRate))) {
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
    }
}

TSerialSettings TermiosToSettings(const termios& t, int32_t Baud)
{
    TSerialSettings s;
    s.BaudRate = TBaudRate(Baud);
    switch (t.c_cflag & CSIZE) {
    case CS5: s.DataBits = TDataBits::db5; break;
    case CS6: s.DataBits = TDataBits::db6; break;
    case CS7: s.DataBits = TDataBits::db7; break;
    default: s.DataBits = TDataBits::db8; break;
    }
    // PARODD means odd without CMSPAR but mark with it, so CMSPAR is tested before PARODD.
    if (!(t.c_cflag & PARENB))
        s.Parity = TParity::None;
    else if (t.c_cflag & CMSPAR)
        s.Parity = (t.c_cflag & PARODD) ? TParity::Mark : TParity::Space;
    else
        s.Parity = (t.c_cflag & PARODD) ? TParity::Odd : TParity::Even;
    s.StopBits = (t.c_cflag & CSTOPB) ? TStopBits::Two : TStopBits::One;
    return s;
}

void TSerialPort::Apply()
{
    termios t {};
    if (tcgetattr(fd_, &t) != 0)
        Fail(SSerialOpenError, errno);
    // Starts from the driver's current values, so fields the settings do not cover stay as they
    // were.
    SettingsToTermios(settings_, t);
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        Fail(SSerialOpenError, errno);
    // Comes after tcsetattr, which would otherwise overwrite the custom rate with the speed in t.
    const int32_t baud = int32_t(settings_.BaudRate);
    if (!TermiosSpeed(baud) && !SetCustomSpeed(fd_, baud))
        Fail(SSerialOpenError, EINVAL);
}

TSerialSettings TSerialPort::AppliedSettings() const
{
    termios t {};
    // A closed port gives the default settings, 9600 8N1, and no error.
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0)
        return {};
    return TermiosToSettings(t, ReadSpeed(fd_));
}

void TSerialPort::Write(const QByteArray& Frame)
{
    if (fd_ < 0)
        Fail(SSerialWriteError, EBADF);
    qsizetype done = 0;
    while (done < Frame.size()) {
        const ssize_t n = ::write(fd_, Frame.constData() + done, size_t(Frame.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The output buffer is full. Each such stall may last up to 2 seconds; the limit is not
        // for the frame as a whole.
        if (n < 0 && errno == EAGAIN) {
            pollfd p {fd_, POLLOUT, 0};
            if (::poll(&p, 1, 2000) > 0)
                continue;
            Fail(SSerialWriteError, ETIMEDOUT);
        }
        // A write that returns 0 sets no errno, so EIO stands in for it.
        Fail(SSerialWriteError, n < 0 ? errno : EIO);
    }
}

QByteArray TSerialPort::ReadAll()
{
    QByteArray out;
    if (fd_ < 0)
        return out;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: nothing more now. EIO: the other end of a pseudo-terminal is closed;
        // the notifier must not fire on it again and again.
        if (n < 0 && errno == EIO && notifier_)
            notifier_->setEnabled(false);
        break;
    }
    return out;
}

void TSerialPort::ReaderLoop()
{
    while (!stop_) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (stop_ || (p[1].revents & POLLIN))
            return;
        // The thread ends but stays joinable, and fd_ stays open until Close.
        if (p[0].revents & (POLLERR | POLLNVAL))
            return;
        if (p[0].revents & POLLHUP && !(p[0].revents & POLLIN)) {
            // The other end of a pseudo-terminal went away; wait for it or for Close.
            pollfd w {wake_[0], POLLIN, 0};
            ::poll(&w, 1, 50);
            // The hang-up would make the main poll return at once, so the 50 ms wait on the pipe
            // keeps this loop from spinning, while a wake byte still ends it early.
            continue;
        }
        const QByteArray data = ReadAll();
        if (!data.isEmpty() && OnData)
            OnData(this, data);
    }
}

} // namespace platform::serial
