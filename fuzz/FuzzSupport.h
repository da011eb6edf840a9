#pragma once
// Helpers shared by the fuzz targets that must hand their input to code reading files.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <unistd.h>

namespace fuzzsupport {

// A folder of this process for the files of one run, in memory where the system offers
// it (the registry syncs every file it writes). Removed at exit.
inline const QString& ScratchFolder(const char* name)
{
    // Kept on the heap and never freed, so that the exit handler can still use it.
    static const QString& folder = *[name] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString path = QStringLiteral("%1/fotarium-%2-%3").arg(base, QLatin1String(name)).arg(::getpid());
        QDir(path).removeRecursively();
        if (!QDir().mkpath(path))
            std::abort();
        auto* kept = new QString(path);
        static const QString* forExit = kept;
        std::atexit([] { QDir(*forExit).removeRecursively(); });
        return kept;
    }();
    return folder;
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// Whether path lies inside folder (both absolute and clean).
inline bool Inside(const QString& path, const QString& folder)
{
    const QString clean = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(folder);
    return clean.startsWith(root + u'/') && clean.size() > root.size() + 1;
}

} // namespace fuzzsupport
