#pragma once
// The drive type of a path, as the import decides with it where pictures are stored: the
// mount that holds the path (from /proc/self/mountinfo), its file system type and, for a
// block device, the kernel's "removable" flag of the disk. Tests inject the mount table
// and the block-device folder.

#include <QString>

#include <cstdint>
#include <functional>

enum TDriveType : uint8_t {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCDRom = 5,
};

class TDriveTypes {
public:
    // The text of the mount table (mountinfo format); by default /proc/self/mountinfo.
    std::function<QString()> ReadMountTable;
    // The folder that holds one entry per block device; by default /sys/class/block/.
    QString BlockFolder = QStringLiteral("/sys/class/block/");

    // The type of the drive that holds Path (a file or folder; need not exist yet).
    TDriveType DriveType(const QString& Path) const;
    // The mount point and file system type of the mount that holds Path.
    bool FindMount(const QString& Path, QString& MountPoint, QString& FsType, QString& Source) const;
    // Removable flag of the device (e.g. "/dev/sdb1"): the disk's own, for a partition its
    // parent disk's.
    bool IsRemovableDevice(const QString& Source) const;
};

// The table the program uses; tests may replace its parts.
TDriveTypes& GetDriveTypes();
