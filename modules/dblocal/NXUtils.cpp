#include "modules/dblocal/NXUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

QString EscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            out += QStringLiteral("%crlf");
            ++i;
        } else if (c == u'\t') {
            out += QStringLiteral("%tab");
        } else if (c == u'\'' || c == u'"') {
            out += c;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

QString UnescapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%' && QStringView(text).mid(i, 5) == u"%crlf") {
            out += QStringLiteral("\r\n");
            i += 4;
        } else if (c == u'%' && QStringView(text).mid(i, 4) == u"%tab") {
            out += u'\t';
            i += 3;
        } else if ((c == u'\'' || c == u'"') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QString ExtractFileNameWithoutExt(const QString& path)
{
    QString name = path;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString MakeUniqueFileName(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return fileName;
    const QFileInfo fi(fileName);
    const QString folder = fileName.left(fileName.size() - fi.fileName().size());
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = folder + stem + u'-' + QString::number(n) + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString MakeUniqueDirectoryName(const QString& name)
{
    const bool trailing = name.endsWith(u'/') || name.endsWith(u'\\');
    const QString bare = trailing ? name.left(name.size() - 1) : name;
    if (!QFileInfo::exists(bare))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = bare + u'-' + QString::number(n);
        if (!QFileInfo::exists(candidate))
            return trailing ? candidate + name.right(1) : candidate;
    }
}

bool DeleteFileChecked(const QString& fileName, bool raiseOnError)
{
    QFileInfo fi(fileName);
    if (!fi.exists() && !fi.isSymLink())
        return false;
    QFile f(fileName);
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    if (f.remove())
        return true;
    if (raiseOnError)
        throw EOSError(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(fileName), f.errorString()));
    return false;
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
    if (rel == u".")
        rel.clear();
    return IncludeTrailingDelimiter(rel);
}

QString ExpandFolder(const QString& base, const QString& stored)
{
    QString path = stored;
    path.replace(u'\\', u'/');
    QString abs;
    if (path.isEmpty())
        abs = base;
    else if (QDir::isAbsolutePath(path))
        abs = path;
    else
        abs = QDir(base).filePath(path);
    return IncludeTrailingDelimiter(QDir::cleanPath(abs));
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
