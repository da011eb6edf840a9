#pragma once
// Helpers of the tests that burn into ISO images: outside tools, the files of an image as
// xorriso lists them, and running a burner's timer work until its operation ends.

#include "controls/burn/BurnerLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

namespace burnsupport {

inline bool HasTool(const char* Name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Name)).isEmpty();
}

inline QString RunTool(const QString& Program, const QStringList& Args, int* Exit = nullptr)
{
    QProcess p;
    p.start(Program, Args);
    p.waitForFinished(60000);
    if (Exit)
        *Exit = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The files of an image, "/folder/name", sorted.
inline QStringList IsoFiles(const QString& Image)
{
    QStringList files;
    const QString out = RunTool(QStringLiteral("xorriso"), {QStringLiteral("-indev"), Image, QStringLiteral("-find"),
                                                            QStringLiteral("/"), QStringLiteral("-type"), QStringLiteral("f")});
    for (QString line : out.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(u'\'') && line.endsWith(u'\''))
            files.append(line.mid(1, line.size() - 2));
    }
    files.sort();
    return files;
}

// Runs the burner's timer work until its operation ends; the error text of the end.
inline QString BurnToEnd(TKorBurner* Burner, QStringList& Done)
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype before = Done.size();
    while (Done.size() == before && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (Burner->FinishTimer()->isActive())
            Burner->FinishTimerTick();
        else if (Burner->ReadyTimer()->isActive())
            Burner->ReadyTimerTick();
    }
    return Done.size() > before ? Done.last() : QStringLiteral("burn did not end");
}

// Points TMPDIR, and with it the private temporary folders, at Folder while it lives.
class TScopedTmpDir {
public:
    explicit TScopedTmpDir(const QString& Folder) : saved_(qgetenv("TMPDIR"))
    {
        QDir().mkpath(Folder);
        qputenv("TMPDIR", Folder.toLocal8Bit());
    }
    ~TScopedTmpDir() { qputenv("TMPDIR", saved_); }
    TScopedTmpDir(const TScopedTmpDir&) = delete;
    TScopedTmpDir& operator=(const TScopedTmpDir&) = delete;

private:
    QByteArray saved_;
};

// The files left below a folder, with their paths.
inline QStringList FilesBelow(const QString& Folder)
{
    QStringList list;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        list << it.next();
    return list;
}

} // namespace burnsupport
