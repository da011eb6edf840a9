/*
 * Picks free folder names, converts folders between their stored and absolute forms, and moves
 * items within a TIntegerList. A stored folder goes through ExpandFolder first; FolderInsideAlbum
 * then compares the result with the base twice, once as cleaned text and once as resolved paths.
 * The functions keep no state between calls.
 */
#include "common/base/NXUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


QString MakeUniqueDirectoryName(const QString& name)
{
    const bool trailing = name.endsWith(u'/') || name.endsWith(u'\\');
    const QString bare = trailing ? name.left(name.size() - 1) : name;
    if (!QFileInfo::exists(bare))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = bare + u'-' + QString::number(n);
        // For "Photos/" with "Photos" and "Photos-2" taken, n = 3 gives "Photos-3/". Nothing is
        // created here, so the name is known to be free only at the time of the check.
        if (!QFileInfo::exists(candidate))
            return trailing ? candidate + name.right(1) : candidate;
    }
}

void DeleteDirectoryContents(const QString& folder)
{
    DeleteDirectoryFiles(folder, false);
}

void DeleteDirectoryTree(const QString& folder)
{
    DeleteDirectoryFiles(folder, true);
}

namespace {

bool IsInside(const QString& realPath, const QString& realFolder)
{
    // The added "/" keeps "/a/bc" from counting as inside "/a/b"; the root already ends with one.
    // Both paths must be clean.
    return realPath == realFolder ||
           realPath.startsWith(realFolder.endsWith(u'/') ? realFolder : realFolder + u'/');
}

// The real path of the deepest part of path that exists (links resolved); empty when
// nothing of it can be resolved.
QString RealExistingPart(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        // At "/" or "." the parent is the path itself, so the climb has to end here.
        if (up == existing)
            return {};
        existing = up;
    }
    return QFileInfo(existing).canonicalFilePath();
}

} // namespace

QString BelowRealFolder(const QString& folder, const QString& path)
{
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (realFolder.isEmpty())
        return path; // nothing lies there, so no link can lead out of it
    // The file itself is not resolved: a link in its place is deleted as a link.
    const QString realParent = RealExistingPart(QFileInfo(path).path());
    return !realParent.isEmpty() && IsInside(realParent, realFolder) ? path : QString();
}

QString FolderInsideAlbum(const QString& base, const QString& stored)
{
    const QString folder = ExpandFolder(base, stored);
    const QString cleanBase = QDir::cleanPath(base);
    // With base "/album", a stored "../other" cleans to "/other" and is refused before links are
    // looked at.
    if (!IsInside(QDir::cleanPath(folder), cleanBase))
        return {};
    const QString realBase = QFileInfo(cleanBase).canonicalFilePath();
    const QString real = RealExistingPart(folder);
    return realBase.isEmpty() || (!real.isEmpty() && IsInside(real, realBase)) ? folder : QString();
}

QString IncludeTrailingDelimiter(const QString& folder)
{
    // An empty folder stays empty; with "/" added it would become the root. RelativeFolder relies
    // on this when base and target are the same.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString RelativeFolder(const QString& base, const QString& target)
{
    QString rel = QDir(base).relativeFilePath(QDir::cleanPath(target));
    if (rel == u".")
        rel.clear();
    return IncludeTrailingDelimiter(rel);
}

QString ExpandFolder(const QString& base, const QString& stored)
{
    // Folders recorded on Windows separate with "\".
    QString path = stored;
    path.replace(u'\\', u'/');
    return ExpandPathRelativeTo(base, path);
}

void IntegerListInsertObject(TIntegerList& list, int index, int64_t value, TObject* object)
{
    list.Insert(index, value);
    list.SetObject(index, object);
}

void IntegerListMove(TIntegerList& list, int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    const int64_t value = list.GetValue(curIndex);
    TObject* object = list.GetObject(curIndex);
    if (list.OnChanging)
        list.OnChanging(&list);
    list.BeginUpdate();
    try {
        // Inserting first shifts the old item when the new index is not behind it: moving index 3
        // to 1 in a list of four leaves the old item at 4.
        IntegerListInsertObject(list, newIndex, value, object);
        const int old = newIndex <= curIndex ? curIndex + 1 : curIndex;
        // The object now belongs to the new item.
        list.SetObject(old, nullptr);
        list.Delete(old);
    } catch (...) {
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
}
