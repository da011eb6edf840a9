/*
 * Finds the mount that holds a path and derives a drive type from it. DriveType takes the file
 * system type and source from FindMount, tests for optical and network types first, then asks
 * IsRemovableDevice; what is left counts as fixed, and a path without a mount as having no root.
 * Nothing is cached, so each call reads the mount table again and sees newly mounted drives.
 */
#include "app/ui/DriveTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Mountinfo escapes blanks and a few other bytes as \ooo.
QString Unescape(const QString& Field)
{
    QString out;
    out.reserve(Field.size());
    for (qsizetype i = 0; i < Field.size(); ++i) {
        // Example: My\040Disk becomes "My Disk", as octal 040 is 32. The digits 8 and 9 pass
        // isDigit but fail the octal conversion, so such a text stays as it is.
        if (Field[i] == u'\\' && i + 3 < Field.size() && Field[i + 1].isDigit() && Field[i + 2].isDigit() &&
            Field[i + 3].isDigit()) {
            bool ok = false;
            const int code = Field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += Field[i];
    }
    return out;
}

bool UnderMount(const QString& Path, const QString& MountPoint)
{
    if (MountPoint == QStringLiteral("/"))
        return Path.startsWith(u'/');
    // The added slash keeps the match to whole folder names: /media/usb2 is not under /media/usb.
    return Path == MountPoint || Path.startsWith(MountPoint + u'/');
}

bool ReadFlag(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return f.readAll().trimmed() == "1";
}

} // namespace

bool TDriveTypes::FindMount(const QString& Path, QString& MountPoint, QString& FsType, QString& Source) const
{
    QString table;
    if (ReadMountTable) {
        table = ReadMountTable();
    } else {
        QFile f(QStringLiteral("/proc/self/mountinfo"));
        if (f.open(QIODevice::ReadOnly))
            table = QString::fromUtf8(f.readAll());
    }
    // Paths are compared as they are: the file system decides about case, not we.
    const QString path = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    // The longest matching mount point wins. For /media/usb/a the root scores 1 and /media/usb
    // scores 10, whatever their order in the table.
    int best = -1;
    const QStringList lines = table.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        // The number of optional fields varies, so the separator is searched for. Six fixed fields
        // come before it, hence an index of at least 6.
        const qsizetype dash = f.indexOf(QStringLiteral("-"));
        if (f.size() < 5 || dash < 6 || dash + 2 >= f.size())
            continue;
        const QString point = Unescape(f[4]);
        if (!UnderMount(path, point) || point.size() < best)
            continue;
        // A later mount on the same point hides the earlier one.
        best = int(point.size());
        MountPoint = point;
        FsType = f[dash + 1];
        Source = Unescape(f[dash + 2]);
    }
    return best >= 0;
}

bool TDriveTypes::IsRemovableDevice(const QString& Source) const
{
    if (!Source.startsWith(QStringLiteral("/dev/")))
        return false;
    const QString name = QFileInfo(Source).fileName();
    const QString entry = BlockFolder + name;
    if (!QFileInfo::exists(entry))
        return false;
    // A partition has a "partition" file; its disk is the folder above it in sysfs.
    if (QFileInfo::exists(entry + QStringLiteral("/partition"))) {
        // The entry is usually a link, so it is resolved first; the folder above the unresolved
        // entry would be BlockFolder itself.
        const QString real = QFileInfo(entry).canonicalFilePath();
        const QString parent = QFileInfo(real.isEmpty() ? entry : real).absolutePath();
        return ReadFlag(parent + QStringLiteral("/removable"));
    }
    return ReadFlag(entry + QStringLiteral("/removable"));
}

TDriveType TDriveTypes::DriveType(const QString& Path) const
{
    QString point, type, source;
    if (!FindMount(Path, point, type, source))
        return dtNoRootDir;
    // Tested before the removable flag, which optical drives usually carry as well.
    if (type == QStringLiteral("iso9660") || type == QStringLiteral("udf"))
        return dtCDRom;
    static const QStringList network = {QStringLiteral("nfs"),   QStringLiteral("nfs4"),       QStringLiteral("cifs"),
                                        QStringLiteral("smb3"),  QStringLiteral("sshfs"),      QStringLiteral("fuse.sshfs"),
                                        QStringLiteral("9p")};
    if (network.contains(type))
        return dtRemote;
    if (IsRemovableDevice(source))
        return dtRemovable;
    return dtFixed;
}

TDriveTypes& GetDriveTypes()
{
    static TDriveTypes types;
    return types;
}
