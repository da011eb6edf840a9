#pragma once
// Replacing the contents of a file so that any failure, and a kill at any moment, leaves
// the old file byte for byte and nothing beside it: the new bytes go to an unnamed file in
// the same folder (O_TMPFILE), are synced to disk, get a temporary name and are renamed
// over the file; the folder is synced last. Where the file system has no unnamed files, a
// named temporary file of the writer's own pattern is used instead, and such files left
// by a killed writer (older than a minute) are removed on the next write into the folder.
// Nothing is deleted before the new file is complete, and the rename never crosses a file
// system.

#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <vector>

// Bytes of an open file, copied after the pieces (in the kernel where it can).
struct TFileRange {
    int Fd = -1;
    int64_t Offset = 0;
    int64_t Length = 0;
};

// Writes the pieces one after the other, then the range Tail (when given), as FileName
// (a symbolic link is followed: its target is replaced). An existing FileName keeps its
// permission bits and, where the process may set them, its owner and group; a new one
// takes the permission bits of ModeFrom. Raises EFCreateError when the temporary file
// cannot be made and EOSError for a failed write, sync or rename; nothing of the attempt
// is left on any failure.
void ReplaceFileContents(const QString& FileName, const std::vector<QByteArrayView>& Pieces, const QString& ModeFrom,
                         const TFileRange* Tail = nullptr);


// Test seam: the faults the following replacements meet (null for none). The temporary
// file takes WriteLimit bytes (-1: any number), then writes fail with WriteError, so a
// full disk can be met without one; SyncError and RenameError make those calls fail.
// NoUnnamedFiles makes the writer behave as on a file system without O_TMPFILE.
struct TReplaceFaults {
    int64_t WriteLimit = -1;
    int WriteError = ENOSPC;
    int SyncError = 0;
    int RenameError = 0;
    bool NoUnnamedFiles = false;
};
void SetReplaceFaults(const TReplaceFaults* Faults);
