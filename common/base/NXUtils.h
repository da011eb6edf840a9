#pragma once
// Folder, path and list routines that the album modules share.

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/base/XValueText.h"

#include <QString>

// Name itself when no folder of that name exists; otherwise Name followed by "-" and the
// first n = 2, 3, ... for which no such folder exists. A trailing delimiter is kept.
QString MakeUniqueDirectoryName(const QString& name);

// Deletes every file in the folder and in all folders below it.
void DeleteDirectoryContents(const QString& folder);
// Deletes the folder with everything in it; a folder that cannot be removed stays.
void DeleteDirectoryTree(const QString& folder);

// The folder with a trailing "/".
QString IncludeTrailingDelimiter(const QString& folder);
// Target as seen from the folder base: ".." steps up, then the rest of the target's
// path, with a trailing "/" (both are folders). Paths use "/".
QString RelativeFolder(const QString& base, const QString& target);
// A folder as stored (relative to base or absolute, "/" or Windows "\" between folders,
// empty for base itself) made absolute, with a trailing "/".
QString ExpandFolder(const QString& base, const QString& stored);

// The path (made of folder and a stored name, and lexically inside it) when no symbolic
// link on its way leads out of the folder's real location; empty otherwise. The last
// part is not resolved: a link there is the album's entry, deleted as a link.
QString BelowRealFolder(const QString& folder, const QString& path);
// A folder field of the album (stored relative to base) made absolute as ExpandFolder
// does, or empty when it lies outside base: absolute, ".." steps out, or a symbolic link
// leading out of base's real location.
QString FolderInsideAlbum(const QString& base, const QString& stored);

// TIntegerList operations of this module.
// Inserts value at index as Insert does and attaches object to it.
void IntegerListInsertObject(TIntegerList& list, int index, int64_t value, TObject* object);
// Moves the item at curIndex, with its object, to newIndex.
void IntegerListMove(TIntegerList& list, int curIndex, int newIndex);
