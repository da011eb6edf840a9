#pragma once
// File, folder, temporary-name, version, process, registry and wallpaper helpers.

#include "platform/registry/Registry.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TStream;
class Variant;
using THandle = intptr_t;

// The operating-system error of a failed call.
class EOSError : public Exception {
public:
    EOSError(QString message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

extern const char* const SOSError; // "System Error.  Code: %d.\n%s"

// Raises EOSError for the error code (errno) given, by default the current errno.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int ErrorCode);

// ---------------------------------------------------------------------------------------
// Folders and files

// Deletes the files of Dir (and with Recursive its sub-folders first), then Dir itself.
// Symbolic links are removed as links and never followed. Failures are ignored; a file
// without write permission stays, and then its folders stay too.
void DeleteDirectory(const QString& Dir, bool Recursive);
// Deletes every file below Dir, in all its folders, never following a symbolic link (a
// link is deleted as a link; Dir itself must be a real folder). A file without write
// permission is made writable first; a file that cannot be deleted raises the system
// error. With RemoveFolders the emptied folders and Dir itself go too; a folder that
// cannot be removed stays.
void DeleteDirectoryFiles(const QString& Dir, bool RemoveFolders);
// True when Dir has no entries, also when it cannot be listed.
bool IsDirectoryEmpty(const QString& Dir);
// False when the file does not exist; else makes it writable, deletes it and tells
// whether that worked (raising the system error on failure when asked).
bool DeleteFileChecked(const QString& FileName, bool RaiseOnError);
// FileName when no file of that name exists, else the first free Base-2.ext, Base-3.ext...
QString MakeUniqueFileName(const QString& FileName);
// Copies the files of Source (not of its subfolders) whose full paths stand in Wanted,
// compared without regard to case, into Destination (created with its parents), and
// replaces each copied entry by its target path. Mode 1 replaces existing targets, any
// other mode fails on them; UniqueNames picks a free name instead. A failed copy raises
// the system error and stops. Wanted entries that name no file directly in Source (a
// subfolder, "..", another folder, a link leading out of Source, anything but a regular
// file) are not copied and keep their text.
void CopyListedFiles(const QString& Source, const QString& Destination, int Mode, QStringList* Wanted,
                     bool UniqueNames);
QString ExtractFileNameWithoutExt(const QString& Path);
// Path made absolute relative to BaseDir (BaseDir when Path is empty), with a trailing
// delimiter. The process's current folder is not changed.
QString ExpandPathRelativeTo(const QString& BaseDir, const QString& Path);
// Wildcard match ("*", "?", "[a-z]", "[!a-z]"), case-insensitive; "*.*" matches any name.
bool MatchesFileMask(const QString& FileName, const QString& Mask);
// True when Folder directly holds a file (not a folder) named like a braced GUID
// ("{????????-????-????-????-????????????}", any case): the marker of an album's offline
// medium. A folder that cannot be listed holds none.
bool FolderHasMediumMarker(const QString& Folder);
int64_t GetFileSize64(const QString& FileName);
// Size and last-write time (universal time, as a date-time) of a file.
void GetFileSizeAndDate(const QString& FileName, int64_t& Size, TDateTime& Date);
// Writes the whole stream (from position 0) to FileName, through a temporary file that
// replaces the target only when everything was written.
void SaveStreamToFile(TStream& Stream, const QString& FileName);

// ---------------------------------------------------------------------------------------
// Temporary names

// The user's private temporary folder (mode 0700, owned by the user) below the system's
// temporary folder, with a trailing delimiter.
QString GetTempDirectory();
// A new unique file name in GetTempDirectory() starting with up to three characters of
// Prefix. The file is created exclusively and removed again; only the name is returned.
QString GetTempFileNameWithPrefix(const QString& Prefix);
// Creates GetTempDirectory() + a new braced GUID + "/" (mode 0700) and returns it.
QString CreateTempSubdirectory();

// ---------------------------------------------------------------------------------------
// Drives and versions

// Mount points (with trailing delimiter) of the optical drives; cached once non-empty.
QStringList GetCDROMDrives();

enum TFileVersionFlag : uint8_t { vfDebug, vfPatched, vfPreRelease, vfPrivateBuild, vfSpecialBuild };

struct TFileVersion {
    uint16_t FileMajor = 0;
    uint16_t FileMinor = 0;
    uint16_t FileRelease = 0;
    uint16_t FileBuild = 0;
    uint16_t ProductMajor = 0;
    uint16_t ProductMinor = 0;
    uint16_t ProductRelease = 0;
    uint8_t Flags = 0; // bit n: TFileVersionFlag n
};

// Executables here carry no version resource: the program's own file reports the
// application version, any other file none (false).
bool GetFileVersion(const QString& FileName, TFileVersion& Version);
QString FileVersionToString(const TFileVersion& Version);

// ---------------------------------------------------------------------------------------
// Processes. Programs are started with argument lists, never through a shell.

// Verb "open" (or empty), "explore" or "edit" opens FileName: an executable file is run
// with Parameters split into arguments, anything else is handed to the desktop's opener;
// "print" prints FileName. -1 when nothing could be started. Without Wait the result is
// the process id (0 when no process was started); with Wait the exit code, while the
// application keeps processing its events.
int ShellExecuteWait(const QString& Verb, const QString& FileName, const QString& Parameters,
                     const QString& Directory, int ShowCmd, bool Wait);
// Starts ApplicationName (or the first word of CommandLine) with the arguments of
// CommandLine. Raises EOSError when the process cannot be started. Without Wait the
// process id; with Wait -1 after the process ended.
THandle RunProcess(const QString& ApplicationName, const QString& CommandLine,
                   const QString& Directory, bool Wait);

// ---------------------------------------------------------------------------------------
// Registry

// Reads a string or integer value of Key (opened read-only, never created) below
// RootKey; false when the key or the value is missing, of another type, or reading fails.
bool ReadRegistryValue(HKEY RootKey, const QString& Key, const QString& Name, Variant& Value);

// ---------------------------------------------------------------------------------------
// Desktop

// Sets the desktop wallpaper (style 0 centre, 1 tile, 2 stretch, 3 keep aspect).
void SetDesktopWallpaper(const QString& FileName, uint8_t Style);
