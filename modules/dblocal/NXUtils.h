#pragma once
// File, folder, text and list routines of the local album module.

#include "common/base/XClasses.h"

#include <QString>

// CR LF becomes "%crlf", a tab "%tab", single and double quotes are doubled.
QString EscapeText(const QString& text);
// The inverse of EscapeText.
QString UnescapeText(const QString& text);

// The file name without folder and extension.
QString ExtractFileNameWithoutExt(const QString& path);

// FileName itself when no file of that name exists; otherwise the name without extension
// followed by "-", n and the extension for the first n = 2, 3, ... that is free.
QString MakeUniqueFileName(const QString& fileName);
// Name itself when no folder of that name exists; otherwise Name followed by "-" and the
// first n = 2, 3, ... for which no such folder exists. A trailing delimiter is kept.
QString MakeUniqueDirectoryName(const QString& name);

// Nothing when the file does not exist (answers false); clears a read-only attribute,
// deletes; a failed deletion raises EOSError when raiseOnError is set, else answers false.
bool DeleteFileChecked(const QString& fileName, bool raiseOnError);
// Deletes every file in the folder and in all folders below it.
void DeleteDirectoryContents(const QString& folder);
// Deletes the folder with everything in it; a folder that cannot be removed stays.
void DeleteDirectoryTree(const QString& folder);

// Raised for a failed file operation, with the system's message.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

// The folder with a trailing "/".
QString IncludeTrailingDelimiter(const QString& folder);
// Target as seen from the folder base: ".." steps up, then the rest of the target's
// path, with a trailing "/" (both are folders). Paths use "/".
QString RelativeFolder(const QString& base, const QString& target);
// A folder as stored (relative to base or absolute, "/" or Windows "\" between folders,
// empty for base itself) made absolute, with a trailing "/".
QString ExpandFolder(const QString& base, const QString& stored);

// TIntegerList operations of this module.
// Inserts value at index as Insert does and attaches object to it.
void IntegerListInsertObject(TIntegerList& list, int index, int64_t value, TObject* object);
// Moves the item at curIndex, with its object, to newIndex.
void IntegerListMove(TIntegerList& list, int curIndex, int newIndex);
