/*
 * Points two environment variables at temporary folders, so that processes started afterwards
 * inherit sockets and a registry that belong to this test alone. A TRemoteEnvironment must
 * therefore exist before the first child starts. Its destructor kills the tracked pids and puts
 * the variables back while the temporary folders still exist, since members are destroyed after
 * the destructor's body. TLineProcess is the other half: it starts a program, writes one line and
 * reads one line back, with a time limit on each wait.
 */
#pragma once
// For tests and benchmarks across processes: a private socket folder (mode 0700) and a
// private copy of the build's registry for this process and the processes it starts, the
// server processes it met killed by pid when they outlive it, and line-by-line clients.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TRemoteEnvironment {
public:
    explicit TRemoteEnvironment(const QString& buildRegistry)
    {
        ::chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
        for (const QString& name : QDir(buildRegistry).entryList({QStringLiteral("*.reg")}, QDir::Files))
            QFile::copy(buildRegistry + u'/' + name, registry_.path() + u'/' + name);
        // Read before the two calls below overwrite them; the destructor needs the old values.
        saved_[0] = qgetenv("XDG_RUNTIME_DIR");
        saved_[1] = qgetenv("FOTARIUM_REGISTRY_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        qputenv("FOTARIUM_REGISTRY_DIR", QFile::encodeName(registry_.path()));
    }
    ~TRemoteEnvironment()
    {
        // Servers that already ended are skipped, so only a pid that is still running gets the
        // signal.
        for (pid_t pid : pids_)
            if (Alive(pid))
                ::kill(pid, SIGKILL);
        qputenv("XDG_RUNTIME_DIR", saved_[0]);
        qputenv("FOTARIUM_REGISTRY_DIR", saved_[1]);
    }
    TRemoteEnvironment(const TRemoteEnvironment&) = delete;
    TRemoteEnvironment& operator=(const TRemoteEnvironment&) = delete;

    // A server process to kill if it is still there at the end.
    void Track(pid_t pid)
    {
        if (pid > 0)
            pids_.push_back(pid);
    }
    QString RegistryDir() const { return registry_.path(); }

    // Running, and not a zombie.
    static bool Alive(pid_t pid)
    {
        // Signal 0 sends nothing and only asks whether the pid can be signalled. Pids of 0 or
        // below are refused first, because kill would take them as process groups.
        if (pid <= 0 || ::kill(pid, 0) != 0)
            return false;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        // The program name stands in parentheses and may itself contain spaces or a closing one,
        // so the last one counts. In "42 (a) b) Z 1" the state is the character two places after
        // it, here Z.
        const qsizetype close = text.lastIndexOf(')');
        return close < 0 || text.mid(close + 2, 1) != "Z";
    }
    static bool WaitGone(pid_t pid, int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (Alive(pid)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    QTemporaryDir runtime_;
    QTemporaryDir registry_;
    QByteArray saved_[2];
    std::vector<pid_t> pids_;
};

// A child process spoken to by lines.
class TLineProcess {
public:
    TLineProcess() { process_.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~TLineProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool Start(const QString& program, const QStringList& args)
    {
        process_.start(program, args);
        return process_.waitForStarted(10000);
    }
    // The next line, or "<timeout>" after milliseconds.
    QString ReadLine(int milliseconds = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!process_.canReadLine()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // A child that has ended and left nothing to read gives up at once instead of using
            // the whole time limit.
            if (left.count() <= 0 || (process_.state() == QProcess::NotRunning && !process_.waitForReadyRead(0)))
                return QStringLiteral("<timeout>");
            process_.waitForReadyRead(int(std::min<long long>(left.count(), 100)));
        }
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    // With milliseconds 0 it does not wait for an answer, which suits "quit".
    QString Command(const QString& line, int milliseconds = 20000)
    {
        process_.write((line + u'\n').toUtf8());
        process_.waitForBytesWritten(5000);
        return ReadLine(milliseconds);
    }
    pid_t Pid() const { return pid_t(process_.processId()); }
    QProcess& Process() { return process_; }

private:
    QProcess process_;
};
