#pragma once
// Replacing the contents of a file so that any failure leaves the old file byte for byte:
// the new bytes go to a temporary file created exclusively beside it, are synced to disk
// and renamed over it. Nothing is deleted before the new file is complete, and the rename
// never crosses a file system.

#include <QByteArrayView>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <vector>

// Writes the pieces one after the other as FileName (a symbolic link is followed: its
// target is replaced). An
// existing FileName keeps its permission bits and, where the process may set them, its
// owner and group; a new one takes the permission bits of ModeFrom. Raises EFCreateError
// when the temporary file cannot be made and EOSError for a failed write, sync or rename;
// the temporary file is removed on every failure.
void ReplaceFileContents(const QString& FileName, const std::vector<QByteArrayView>& Pieces, const QString& ModeFrom);

// Test seam: the faults the following replacements meet (null for none). The temporary
// file takes WriteLimit bytes (-1: any number), then writes fail with WriteError, so a
// full disk can be met without one; SyncError and RenameError make those calls fail.
struct TReplaceFaults {
    int64_t WriteLimit = -1;
    int WriteError = ENOSPC;
    int SyncError = 0;
    int RenameError = 0;
};
void SetReplaceFaults(const TReplaceFaults* Faults);
