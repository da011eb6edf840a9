#pragma once
// Files reached through a folder only: a name that an album, a map description or an
// archive gives is resolved below its folder, and a symbolic link or ".." that would lead
// out of the folder refuses the file. Where the kernel has openat2, RESOLVE_BENEATH does
// the resolution (links that stay inside are followed); elsewhere every step is opened
// with O_NOFOLLOW, so any link on the way refuses the file.

#include "platform/rtl/SysUtils.h"

#include <QString>

namespace platform::rtl {

// An open file descriptor, closed with the object.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int Fd) : fd_(Fd) {}
    ~TFileHandle();
    TFileHandle(TFileHandle&& Other) noexcept : fd_(Other.Release()) {}
    TFileHandle& operator=(TFileHandle&& Other) noexcept;
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Raised when a file or folder cannot be reached below its folder; Reason() says why in
// words that fit after the object's name ("leads out of its folder through a symbolic link").
class EConfinedFile : public Exception {
public:
    EConfinedFile(const QString& Reason, int Error);
    const QString& Reason() const { return reason_; }
    int Error() const { return error_; }

private:
    QString reason_;
    int error_;
};

// The part of Path below Folder ("a/b.jpg"), when Path lies lexically below it; empty
// otherwise. Backslashes count as "/".
QString PathBelow(const QString& Folder, const QString& Path);

// The folder itself, opened to resolve names below it (links in its own path are its own).
TFileHandle OpenFolder(const QString& Folder);

// Relative ("/" between folders) below the folder Base for reading: a regular file only.
// Raises EConfinedFile.
TFileHandle OpenFileBeneath(int Base, const QString& Relative);
TFileHandle OpenFileBeneath(const QString& Folder, const QString& Relative);
// Path, which must lie below Folder, opened as OpenFileBeneath does.
TFileHandle OpenPathBeneath(const QString& Folder, const QString& Path);

// A file the user keeps where he chose, opened as its path names it (links followed): a
// regular file only. Raises EConfinedFile.
TFileHandle OpenRegularFile(const QString& Path);

// The folder Relative below Base (Base itself for an empty text), its missing levels made
// when Create is set. Raises EConfinedFile.
TFileHandle OpenFolderBeneath(int Base, const QString& Relative, bool Create);

// Copies the open file Source into a new file Target, which must not exist yet and is
// never reached through a link, with Source's modification time; a failure removes what
// was written and raises the system's error.
void CopyOpenFile(int Source, const QString& Target);

// Tests switch the step-by-step resolution on where openat2 exists, to try both ways.
void SetStepwiseResolution(bool On);
bool StepwiseResolution();

} // namespace platform::rtl
