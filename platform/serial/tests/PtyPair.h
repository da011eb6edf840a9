#pragma once
// A pseudo-terminal pair made by a test: the slave stands for a serial port, the test
// writes and reads the master as the device on the far side would.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

class TPtyPair {
public:
    TPtyPair()
    {
        char name[256] = {};
        termios raw {};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, name, &raw, nullptr) == 0)
            path_ = QString::fromLocal8Bit(name);
        // The slave stays open here too, so the master never sees the far end vanish
        // between two opens of the port under test.
    }
    ~TPtyPair()
    {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }
    TPtyPair(const TPtyPair&) = delete;
    TPtyPair& operator=(const TPtyPair&) = delete;

    bool Ok() const { return !path_.isEmpty(); }
    const QString& SlavePath() const { return path_; }
    int Master() const { return master_; }

    // One write call on the master.
    bool Write(const QByteArray& bytes) const
    {
        return ::write(master_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // What arrives at the master within timeoutMs (waits only until count bytes came).
    QByteArray Read(qsizetype count, int timeoutMs = 2000) const
    {
        QByteArray out;
        while (out.size() < count) {
            pollfd p {master_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

} // namespace testsupport
