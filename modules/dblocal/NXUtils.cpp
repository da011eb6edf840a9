/*
 * Finds free folder names, removes folder trees and turns folder paths from absolute to relative
 * and back, and adds two operations to TIntegerList. Tree removal deletes the files first, then
 * the folders from the bottom up. A path made by RelativeFolder can be given to ExpandFolder with
 * the same base to get the folder again.
 */
#include "modules/dblocal/NXUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>


QString MakeUniqueDirectoryName(const QString& name)
{
    const bool trailing = name.endsWith(u'/') || name.endsWith(u'\\');
    const QString bare = trailing ? name.left(name.size() - 1) : name;
    if (!QFileInfo::exists(bare))
        return name;
    for (int n = 2;; ++n) {
        // With "Trip/" taken and "Trip-2" free the answer is "Trip-2/": the number goes before the
        // delimiter.
        const QString candidate = bare + u'-' + QString::number(n);
        if (!QFileInfo::exists(candidate))
            return trailing ? candidate + name.right(1) : candidate;
    }
}

void DeleteDirectoryContents(const QString& folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        DeleteFileChecked(it.next(), true);
}

void DeleteDirectoryTree(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    DeleteDirectoryContents(folder);
    QStringList dirs;
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // The paths are gathered before the first rmdir, so the iterator walks an unchanged tree. A
    // subfolder's path is longer than its parent's, which is why sorting by length works.
    while (it.hasNext())
        dirs << it.next();
    // deepest first
    std::sort(dirs.begin(), dirs.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& d : dirs)
        QDir().rmdir(d);
    QDir().rmdir(folder);
}

QString IncludeTrailingDelimiter(const QString& folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString RelativeFolder(const QString& base, const QString& target)
{
    QString rel = QDir(base).relativeFilePath(QDir::cleanPath(target));
    // The base itself becomes an empty text, which gets no "/", since "/" alone would mean the
    // root.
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
        IntegerListInsertObject(list, newIndex, value, object);
        // Inserting at or before curIndex shifts the old item up by one: moving 3 to 1 leaves it
        // at 4.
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
