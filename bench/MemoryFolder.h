#pragma once
// A temporary folder in memory where the machine has a memory file system (/dev/shm): the
// disk's time to write and synchronise varies far more, on a busy machine, than the work a
// benchmark measures. Elsewhere the ordinary temporary folder.

#include <QDir>
#include <QFileInfo>
#include <QString>

inline QString MemoryFolderTemplate(const QString& name)
{
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    return base + u'/' + name + QStringLiteral("-XXXXXX");
}
