/*
 * Keeps registry trees in text files of the registry editor's export format and shares them
 * between processes. Each Hive holds a parsed tree of one file plus a journal of changes not yet
 * written. Every access first looks whether the file has changed, and if so parses it again and
 * replays the journal on top. A flush takes a lock file, merges with what is on disk in the same
 * way and replaces the file by a rename. Callers get their hives from hive(), which keeps one per
 * root and folder for the life of the process, and flushAll writes what is left at exit.
 */
#include "platform/registry/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include "platform/rtl/BuildInfo.h"

#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


namespace platform::registry {
namespace {

const char* const kCreateKeyFailed = "Failed to create key %s";
const char* const kSetDataFailed = "Failed to set data for '%s'";
const char* const kInvalidDataType = "Invalid data type for '%s'";

// The system registry allows no deeper trees; the limit also keeps a hostile file from
// building a tree deep enough to exhaust the stack.
constexpr qsizetype kMaxDepth = 512;

[[noreturn]] void raiseError(const char* pattern, const QString& name)
{
    throw ERegistryException(FormatMessage(QString::fromLatin1(pattern), {name}));
}

// Spells out the byte order, so stored data does not depend on the machine. No terminating zero is
// added; the Value factories do that.
QByteArray utf16le(const QString& text)
{
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char* p = out.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        *p++ = char(u & 0xff);
        *p++ = char(u >> 8);
    }
    return out;
}

// Data may come from a file and have an odd length; the last half unit is then dropped, so 5 bytes
// give 2 characters.
QString fromUtf16le(const char* data, qsizetype bytes)
{
    const qsizetype n = bytes / 2;
    QString out(n, Qt::Uninitialized);
    QChar* q = out.data();
    for (qsizetype i = 0; i < n; ++i)
        q[i] = QChar(char16_t(uchar(data[2 * i]) | (uchar(data[2 * i + 1]) << 8)));
    return out;
}

// A name the text file can hold: one line, no zero characters, nothing that UTF-8 would
// alter.
bool storableName(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() == 0 || c == u'\n' || c == u'\r')
            return false;
    }
    return name.isValidUtf16();
}

// Empty parts vanish, so "\A\\B" gives A and B. The empty path stands for the root key.
QStringList splitPath(const QString& path)
{
    return path.split(u'\\', Qt::SkipEmptyParts);
}

// The gate for paths from callers that create or write keys and for section headers in a file
// alike: what passes here can be written out and read back unchanged.
bool storablePath(const QStringList& path)
{
    if (path.size() > kMaxDepth)
        return false;
    for (const QString& part : path) {
        if (!storableName(part))
            return false;
    }
    return true;
}

// Makes key and value names match regardless of case and also fixes the order in which subkeys are
// listed and written.
struct CaseLess {
    bool operator()(const QString& a, const QString& b) const
    {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    }
};

// One node of the tree, owning its subkeys. Names keep the spelling of their first creation: after
// "Size" exists, writing "SIZE" changes its value but neither its name nor its place in the order.
struct Key {
    struct Entry {
        QString name;
        Value value;
        quint64 order; // creation order, for enumeration
    };

    QString name;
    std::map<QString, std::unique_ptr<Key>, CaseLess> subkeys;
    std::map<QString, Entry, CaseLess> values;
    // Grows only, so a value that is removed and set again moves to the end of the enumeration.
    quint64 nextOrder = 0;

    Key* child(const QString& n) const
    {
        const auto it = subkeys.find(n);
        return it == subkeys.end() ? nullptr : it->second.get();
    }

    Key* ensureChild(const QString& n)
    {
        if (Key* existing = child(n))
            return existing;
        auto created = std::make_unique<Key>();
        created->name = n;
        Key* raw = created.get();
        // The node lives behind a unique_ptr, so the raw pointer taken above stays valid after the
        // move.
        subkeys.emplace(n, std::move(created));
        return raw;
    }

    const Value* findValue(const QString& n) const
    {
        const auto it = values.find(n);
        return it == values.end() ? nullptr : &it->second.value;
    }

    void setValue(const QString& n, const Value& v)
    {
        const auto it = values.find(n);
        if (it == values.end())
            values.emplace(n, Entry{n, v, nextOrder++});
        else
            it->second.value = v;
    }

    bool removeValue(const QString& n) { return values.erase(n) > 0; }

    std::vector<const Entry*> orderedValues() const
    {
        std::vector<const Entry*> out;
        out.reserve(values.size());
        for (const auto& entry : values)
            out.push_back(&entry.second);
        std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
        return out;
    }
};

// Returns the root itself for an empty path and nullptr as soon as one part is missing.
Key* findKey(Key& root, const QStringList& path)
{
    Key* key = &root;
    for (const QString& part : path) {
        key = key->child(part);
        if (!key)
            return nullptr;
    }
    return key;
}

// Creates whatever part of the path is missing. The depth is tested before anything is created, so
// a refused path leaves no half-built branch.
Key* ensureKey(Key& root, const QStringList& path)
{
    if (path.size() > kMaxDepth)
        return nullptr;
    Key* key = &root;
    for (const QString& part : path)
        key = key->ensureChild(part);
    return key;
}

// Erasing the map entry destroys the whole subtree. The empty path is refused because the root has
// no parent to be erased from.
bool removeTree(Key& root, const QStringList& path)
{
    if (path.isEmpty())
        return false;
    Key* parent = findKey(root, path.mid(0, path.size() - 1));
    if (!parent)
        return false;
    const auto it = parent->subkeys.find(path.last());
    if (it == parent->subkeys.end())
        return false;
    parent->subkeys.erase(it);
    return true;
}

// One change made by this process, kept until it is written so that it can be applied
// again on top of a file another process has changed meanwhile.
struct Op {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
    QStringList path;
    // Used by the two value operations only; the value itself matters only to SetValue.
    QString name;
    Value value;
};

// Must cope with a tree that differs from the one the change was first made on. Deleting something
// already gone does nothing, and setting a value creates its key again if another process has
// deleted it meanwhile.
void apply(Key& root, const Op& op)
{
    switch (op.kind) {
    case Op::CreateKey:
        ensureKey(root, op.path);
        break;
    case Op::DeleteKey:
        removeTree(root, op.path);
        break;
    case Op::SetValue:
        if (Key* key = ensureKey(root, op.path))
            key->setValue(op.name, op.value);
        break;
    case Op::DeleteValue:
        if (Key* key = findKey(root, op.path))
            key->removeValue(op.name);
        break;
    }
}

// --- Reading the export format -------------------------------------------------------

QString decodeText(const QByteArray& bytes)
{
    // The byte order marks decide: FF FE is UTF-16, little-endian, as the registry editor exports
    // it; everything else is taken as UTF-8, the form this store writes.
    if (bytes.startsWith("\xFF\xFE"))
        return fromUtf16le(bytes.constData() + 2, bytes.size() - 2);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    return QString::fromUtf8(bytes);
}

bool rootMatches(const QString& text, Root root)
{
    // Indexed by the value of Root, so the order here must follow that enumeration.
    static const char* const shortNames[] = {"HKCR", "HKCU", "HKLM"};
    return QString::compare(text, rootName(root), Qt::CaseInsensitive) == 0
        || QString::compare(text, QLatin1String(shortNames[int(root)]), Qt::CaseInsensitive) == 0;
}

// Reads a quoted token starting at text[pos] == '"'; pos ends after the closing quote.
bool readQuoted(const QString& text, qsizetype& pos, QString& out)
{
    out.clear();
    ++pos;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c == u'\\') {
            if (pos >= text.size())
                return false;
            out += text[pos++];
        } else if (c == u'"') {
            return true;
        } else {
            out += c;
        }
    }
    return false;
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The digit limit is also the overflow guard: at most 8 digits always fit 32 bits. The output is
// left alone on failure.
bool parseHexNumber(QStringView text, qsizetype maxDigits, quint32& out)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    quint32 v = 0;
    for (const QChar c : text) {
        const int digit = hexValue(c);
        if (digit < 0)
            return false;
        v = v * 16 + quint32(digit);
    }
    out = v;
    return true;
}

// "01,ff, 2a" (a trailing comma is tolerated).
bool parseHexBytes(QStringView text, QByteArray& out)
{
    out.clear();
    if (text.trimmed().isEmpty())
        return true;
    const QList<QStringView> parts = text.split(u',');
    out.reserve(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts[i].trimmed();
        quint32 byte = 0;
        if (part.isEmpty() && i == parts.size() - 1 && i > 0)
            break;
        if (!parseHexNumber(part, 2, byte))
            return false;
        out.append(char(byte));
    }
    return true;
}

// Handles one joined line such as "Size"=dword:0000001f, which stores 31. The sign @ stands for
// the key's unnamed value, held under the empty name. A line that does not parse is skipped and
// leaves any earlier value of that name in place.
void parseValueLine(Key& key, const QString& line)
{
    qsizetype pos = 0;
    QString name;
    if (line[0] == u'@')
        pos = 1;
    else if (!readQuoted(line, pos, name))
        return;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return;
    ++pos;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (!storableName(name))
        return;
    const QStringView data = QStringView(line).mid(pos);

    // A bare minus sign deletes the value, so a file can undo what stands further up in it.
    if (data == u"-") {
        key.removeValue(name);
    } else if (data.startsWith(u'"')) {
        QString text;
        if (readQuoted(line, pos, text))
            key.setValue(name, Value::string(text));
    } else if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
        quint32 number = 0;
        if (parseHexNumber(data.mid(6).trimmed(), 8, number))
            key.setValue(name, Value::dword(number));
    } else if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
        QStringView rest = data.mid(3);
        // Plain hex: means binary; a type in parentheses, itself in hex, overrides that. So
        // hex(7): carries type 7 with its raw bytes, and types this store does not know survive a
        // round trip.
        quint32 type = RegBinary;
        if (rest.startsWith(u'(')) {
            const qsizetype close = rest.indexOf(u')');
            if (close < 0 || !parseHexNumber(rest.mid(1, close - 1), 8, type))
                return;
            rest = rest.mid(close + 1);
        }
        if (!rest.startsWith(u':'))
            return;
        QByteArray bytes;
        if (parseHexBytes(rest.mid(1), bytes))
            key.setValue(name, Value(type, bytes));
    }
}

// Reads line by line and never fails: whatever is not understood is skipped. The format's title
// line needs no special case, because it opens no section and is no value.
void parseHive(Key& root, Root rootKind, const QByteArray& bytes)
{
    const QString text = decodeText(bytes);
    const QStringList lines = text.split(u'\n');
    Key* current = nullptr;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // Reset first, so that the values below a malformed header, a foreign root or a
            // deleted key are ignored and do not land in the previous section.
            current = nullptr;
            if (line.size() < 2 || !line.endsWith(u']'))
                continue;
            QString inner = line.mid(1, line.size() - 2);
            const bool remove = inner.startsWith(u'-');
            if (remove)
                inner.remove(0, 1);
            // "HKCU\Software\App" splits into the root name HKCU and the path Software, App. A
            // header without a backslash names the root key itself.
            const qsizetype slash = inner.indexOf(u'\\');
            const QString rootPart = (slash < 0 ? inner : inner.left(slash)).trimmed();
            const QStringList path = slash < 0 ? QStringList() : splitPath(inner.mid(slash + 1));
            if (!rootMatches(rootPart, rootKind) || !storablePath(path))
                continue;
            if (remove)
                removeTree(root, path);
            else
                current = ensureKey(root, path);
            continue;
        }
        // Long hex data continues on the next line after a trailing backslash.
        while (line.endsWith(u'\\') && i + 1 < lines.size()
               && !lines[i + 1].trimmed().startsWith(u'[')) {
            line.chop(1);
            line += lines[++i].trimmed();
        }
        if (current && (line.startsWith(u'"') || line.startsWith(u'@')))
            parseValueLine(*current, line);
    }
}

// --- Writing the export format -------------------------------------------------------

void writeQuoted(QString& out, const QString& text)
{
    out += u'"';
    for (const QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    out += u'"';
}

// A REG_SZ that reads back identically from the quoted form.
bool plainString(const Value& value, QString& text)
{
    // Asks for whole UTF-16 units ending in a zero. The check on the text then rejects inner
    // zeros, line breaks and broken surrogates. Strings that fail are written as hex(1): so that
    // no byte is lost.
    const QByteArray& d = value.data();
    if (d.size() < 2 || d.size() % 2 != 0 || d.at(d.size() - 1) != 0 || d.at(d.size() - 2) != 0)
        return false;
    text = fromUtf16le(d.constData(), d.size() - 2);
    return storableName(text);
}

// The first line starts counting after the name and the type prefix, which lineStart makes
// possible. Continuation lines start at column 2 and take 3 columns a byte: after 25 bytes and
// their commas the count is 77, which is over 76, so the line ends with a backslash in column 78.
void writeHexBytes(QString& out, qsizetype lineStart, const QByteArray& data)
{
    static const char digits[] = "0123456789abcdef";
    qsizetype column = out.size() - lineStart;
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += u',';
            ++column;
            // Lines stay within 80 columns, as the registry editor wraps them.
            if (column > 76) {
                out += QLatin1String("\\\n  ");
                column = 2;
            }
        }
        const uchar b = uchar(data[i]);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
        column += 2;
    }
}

// The readable forms are used only where they give back the same bytes. A REG_DWORD of another
// length than 4 therefore goes out as hex(4): and its data.
void writeValue(QString& out, const QString& name, const Value& value)
{
    const qsizetype lineStart = out.size();
    if (name.isEmpty())
        out += u'@';
    else
        writeQuoted(out, name);
    out += u'=';
    QString text;
    if (value.type() == RegString && plainString(value, text)) {
        writeQuoted(out, text);
    } else if (value.type() == RegDWord && value.size() == 4) {
        out += QLatin1String("dword:");
        out += QString::number(value.toDWord(), 16).rightJustified(8, u'0');
    } else {
        if (value.type() == RegBinary)
            out += QLatin1String("hex:");
        else
            out += QLatin1String("hex(") + QString::number(value.type(), 16) + QLatin1String("):");
        writeHexBytes(out, lineStart, value.data());
    }
    out += u'\n';
}

void writeSection(QString& out, const QString& path, const Key& key)
{
    out += QLatin1String("\n[");
    out += path;
    out += QLatin1String("]\n");
    // Written in creation order, so parsing the file numbers the values in the same order again.
    for (const Key::Entry* entry : key.orderedValues())
        writeValue(out, entry->name, entry->value);
}

// Goes depth first, each key before its subkeys. A key without values still gets its header, since
// that is the only trace of it in the file.
void writeChildren(QString& out, const QString& path, const Key& key)
{
    for (const auto& entry : key.subkeys) {
        const QString childPath = path + u'\\' + entry.second->name;
        writeSection(out, childPath, *entry.second);
        writeChildren(out, childPath, *entry.second);
    }
}

// The same tree always gives the same bytes, which lets flush compare texts and leave out a
// needless write. The root gets a section only if it has values of its own.
QByteArray serializeHive(const Key& root, Root rootKind)
{
    QString out = QStringLiteral("Windows Registry Editor Version 5.00\n");
    if (!root.values.empty())
        writeSection(out, rootName(rootKind), root);
    writeChildren(out, rootName(rootKind), root);
    out += u'\n';
    return out.toUtf8();
}

// --- Files ---------------------------------------------------------------------------

// What identifies one version of the hive file without reading it.
struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    // A writer that renames a new file into place normally changes the inode, so even a file of
    // equal size and time is noticed.
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtime = 0;
    qint64 ctime = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st)
{
    Stamp s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 5 s and 20 ns give 5000000020.
    s.mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// False (with errno set) for failures other than a missing file.
bool statFile(const QByteArray& path, Stamp& stamp)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        stamp = stampOf(st);
        return true;
    }
    // A missing file counts as a known state, not as an error: its stamp is the default one, so it
    // compares equal as long as the file stays missing.
    stamp = Stamp();
    return errno == ENOENT;
}

enum class ReadStatus { Ok, Missing, Failed };

// Missing and Failed are kept apart because a missing file is simply an empty hive, while after a
// failure the content is unknown and must not be overwritten.
ReadStatus readFile(const QByteArray& path, QByteArray& bytes, Stamp& stamp, int& error)
{
    bytes.clear();
    stamp = Stamp();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat st;
    // Taken from the open descriptor and not from the path, so the stamp belongs to the file that
    // is read even if another one is renamed over it meanwhile.
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return ReadStatus::Failed;
    }
    stamp = stampOf(st);
    if (st.st_size > 0)
        bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    // Reads until the end and uses the size above only to reserve memory. A read interrupted by a
    // signal is repeated.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return ReadStatus::Failed;
        }
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return ReadStatus::Ok;
}

// Holds an exclusive lock between processes for the life of the object and waits as long as
// another holder has it. The lock is a file of its own: the hive file is replaced by a rename, and
// a lock on it would stay with the old inode.
class FileLock {
public:
    FileLock(const QByteArray& path, mode_t mode)
    {
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ < 0)
            fail(path);
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                // close may change errno, and fail reads it for the message.
                errno = error;
                fail(path);
            }
        }
    }
    ~FileLock()
    {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    [[noreturn]] static void fail(const QByteArray& path)
    {
        throw ERegistryException(QStringLiteral("Cannot lock settings file %1: %2")
                                     .arg(QFile::decodeName(path), errorText(errno)));
    }
    int fd_ = -1;
};

// Writes the whole file beside the target, syncs it and renames it over the target.
void writeAtomically(const QByteArray& target, const QByteArray& folder, const QByteArray& bytes,
                     mode_t mode)
{
    // In the same folder as the target, so the rename stays within one file system and readers see
    // either the old file or the new one, never a part. The fixed name is fine because writers
    // hold the lock.
    const QByteArray temp = target + ".tmp";
    // Takes the error as an argument, so it is copied before unlink can change errno. It always
    // throws, and the code after a call relies on that.
    const auto fail = [&](int error) {
        ::unlink(temp.constData());
        throw ERegistryException(QStringLiteral("Cannot write settings file %1: %2")
                                     .arg(QFile::decodeName(target), errorText(error)));
    };
    ::unlink(temp.constData()); // left by a writer that died; we hold the lock
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        fail(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        // write may take only a part of the data; the loop goes on from there.
        done += n;
    }
    // The data must reach the disk before the rename does, or a crash could leave the new name on
    // an empty or partial file.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(temp.constData(), target.constData()) != 0)
        fail(errno);
    // Syncing the folder makes the rename itself durable. The new file is already in place by now,
    // so a failure here is not reported.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Creates missing folders of an absolute path with the given mode.
void makeFolders(const QString& folder, mode_t mode)
{
    const QStringList parts = folder.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        // Existing folders are passed over and keep their mode. EEXIST is also what a plain file
        // in the way gives, hence the directory check after the loop.
        if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
            throw ERegistryException(QStringLiteral("Cannot create settings folder %1: %2")
                                         .arg(path, errorText(errno)));
    }
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ERegistryException(QStringLiteral("Cannot create settings folder %1").arg(folder));
}

// Whether this process may replace files in the folder, or create it.
bool folderWritable(const QString& folder)
{
    // Climbs to the nearest folder that exists: if only /a exists, the answer for /a/b/c is
    // whether /a can be written. Asking before a change lets the caller fail at once and not only
    // when the hive is flushed.
    QString dir = folder;
    for (;;) {
        const QByteArray native = QFile::encodeName(dir);
        if (::access(native.constData(), F_OK) == 0)
            return ::access(native.constData(), W_OK | X_OK) == 0;
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            return false;
        dir = parent;
    }
}

} // namespace

// --- Value ---------------------------------------------------------------------------

Value Value::string(const QString& text)
{
    return Value(RegString, utf16le(text) + QByteArray(2, '\0'));
}

Value Value::expandString(const QString& text)
{
    return Value(RegExpandString, utf16le(text) + QByteArray(2, '\0'));
}

Value Value::dword(quint32 number)
{
    QByteArray data(4, Qt::Uninitialized);
    qToLittleEndian(number, data.data());
    return Value(RegDWord, data);
}

Value Value::binary(const QByteArray& bytes)
{
    return Value(RegBinary, bytes);
}

// Each string ends with a zero and one more zero ends the list: "a" and "b" take 10 bytes, an
// empty list 2.
Value Value::multiString(const QStringList& strings)
{
    QByteArray data;
    for (const QString& s : strings) {
        if (!s.isEmpty())
            data += utf16le(s) + QByteArray(2, '\0');
    }
    data += QByteArray(2, '\0');
    return Value(RegMultiString, data);
}

// Cuts at the first zero, which removes the terminator and also anything stored behind it. Data
// without a terminator is used whole.
QString Value::toString() const
{
    QString text = fromUtf16le(data_.constData(), data_.size());
    const qsizetype end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    return text;
}

quint32 Value::toDWord() const
{
    // Shorter data is filled up with zero bytes, so a single byte 05 reads as 5; bytes after the
    // fourth are ignored.
    uchar bytes[4] = {0, 0, 0, 0};
    std::memcpy(bytes, data_.constData(), size_t(qMin<qsizetype>(data_.size(), 4)));
    return qFromLittleEndian<quint32>(bytes);
}

QStringList Value::toStringList() const
{
    const QString text = fromUtf16le(data_.constData(), data_.size());
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QChar(0), start);
        // A last string without its terminator is still taken. An empty string is the end mark, so
        // whatever follows it is not read.
        if (end < 0)
            end = text.size();
        if (end == start)
            break;
        out << text.mid(start, end - start);
        start = end + 1;
    }
    return out;
}

// --- Hive ----------------------------------------------------------------------------

QString rootName(Root root)
{
    switch (root) {
    case Root::ClassesRoot:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case Root::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case Root::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    }
    return QString();
}

// The state behind a Hive. The tree equals the content of diskBytes with the journal applied on
// top, and every function here keeps that true. The members take no lock themselves: the Hive
// methods hold the mutex around each call, and since it is not recursive, they must not call each
// other while holding it.
struct Hive::Data {
    Root root;
    QString folder;
    QString file;
    QByteArray nativeFolder;
    QByteArray nativeFile;
    QByteArray nativeLock;
    mode_t folderMode;
    mode_t fileMode;

    mutable std::mutex mutex;
    bool loaded = false;
    Key tree;
    std::vector<Op> journal;
    QByteArray diskBytes; // the file as last read or written
    // The stamp is only a shortcut for finding out whether the file has to be read again.
    Stamp diskStamp;
    quint64 writes = 0;

    // The file on disk plus this process's pending changes.
    void rebuild(const QByteArray& bytes)
    {
        // Builds a separate tree and swaps it in at the end. Pointers into the old tree are
        // invalid afterwards.
        Key fresh;
        parseHive(fresh, root, bytes);
        for (const Op& op : journal)
            apply(fresh, op);
        tree = std::move(fresh);
    }

    // Picks up a file another process has written since we last looked.
    void refresh()
    {
        Stamp now;
        // The usual case costs one stat call and no reading.
        if (loaded && statFile(nativeFile, now) && now == diskStamp)
            return;
        QByteArray bytes;
        Stamp stamp;
        int error = 0;
        const ReadStatus status = readFile(nativeFile, bytes, stamp, error);
        if (status == ReadStatus::Failed) {
            // Keep what we have; a flush reports the problem.
            if (!loaded)
                qWarning("Cannot read settings file %s: %s", qPrintable(file), std::strerror(error));
            // The stamp is left as it was, so the next access tries to read again; setting loaded
            // keeps the warning from being repeated each time.
            loaded = true;
            return;
        }
        diskStamp = stamp;
        // A file that was only touched or rewritten with the same content needs no new parse.
        if (loaded && bytes == diskBytes)
            return;
        diskBytes = bytes;
        rebuild(bytes);
        loaded = true;
    }

    // Changes memory only; the disk is left to flush. The operation is applied before it is moved
    // into the journal.
    void change(Op op)
    {
        apply(tree, op);
        journal.push_back(std::move(op));
    }

    // Merges and writes under the file lock. If this process has set X while another has written
    // Y, the file is read again, X is replayed on it and both are saved. Any exception leaves the
    // journal intact, so a later flush can try again.
    void flush()
    {
        if (journal.empty())
            return;
        makeFolders(folder, folderMode);
        // Taken before the file is read, so that no other flush can write between this read and
        // the rename. The folder must exist by then, because the lock file lies in it.
        FileLock lock(nativeLock, fileMode);
        QByteArray bytes;
        Stamp stamp;
        int error = 0;
        if (readFile(nativeFile, bytes, stamp, error) == ReadStatus::Failed)
            throw ERegistryException(QStringLiteral("Cannot read settings file %1: %2").arg(file, errorText(error)));
        if (!loaded || bytes != diskBytes) {
            diskBytes = bytes;
            rebuild(bytes);
            loaded = true;
        }
        diskStamp = stamp;
        const QByteArray text = serializeHive(tree, root);
        // Changes that cancel out, or set what is already there, cause no write.
        if (text != bytes) {
            writeAtomically(nativeFile, nativeFolder, text, fileMode);
            ++writes;
            diskBytes = text;
            // Records the stamp of our own file while the lock is still held; otherwise the next
            // access would read back what was just written.
            statFile(nativeFile, diskStamp);
        }
        journal.clear();
    }
};

Hive::Hive(Root root, const QString& folder) : d_(std::make_unique<Data>())
{
    d_->root = root;
    d_->folder = QDir::cleanPath(QDir(folder).absolutePath());
    d_->file = d_->folder + u'/' + rootName(root) + QLatin1String(".reg");
    d_->nativeFolder = QFile::encodeName(d_->folder);
    d_->nativeFile = QFile::encodeName(d_->file);
    d_->nativeLock = QFile::encodeName(d_->folder + u'/' + rootName(root) + QLatin1String(".lock"));
    // The user's settings may hold private things; the machine's are readable by all.
    const bool user = root == Root::CurrentUser;
    d_->folderMode = user ? 0700 : 0755;
    d_->fileMode = user ? 0600 : 0644;
}

// Does not flush: changes still in the journal are dropped with the hive.
Hive::~Hive() = default;

Root Hive::root() const
{
    return d_->root;
}

QString Hive::folder() const
{
    return d_->folder;
}

QString Hive::filePath() const
{
    return d_->file;
}

// The empty path is the root and therefore exists even without a file.
bool Hive::keyExists(const QString& key)
{
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    return findKey(d_->tree, splitPath(key)) != nullptr;
}

// A key that already exists adds nothing to the journal. The name and the folder are checked here
// because errors at flush time come too late to be tied to this call.
void Hive::createKey(const QString& key)
{
    const QStringList path = splitPath(key);
    if (!storablePath(path))
        raiseError(kCreateKeyFailed, key);
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    if (findKey(d_->tree, path))
        return;
    if (!folderWritable(d_->folder))
        raiseError(kCreateKeyFailed, key);
    d_->change({Op::CreateKey, path, QString(), Value()});
}

// Deletes the whole subtree. The root, a missing key and a folder that cannot be written all give
// false, and then nothing is recorded.
bool Hive::deleteKey(const QString& key)
{
    const QStringList path = splitPath(key);
    if (path.isEmpty())
        return false;
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    if (!findKey(d_->tree, path) || !folderWritable(d_->folder))
        return false;
    d_->change({Op::DeleteKey, path, QString(), Value()});
    return true;
}

QStringList Hive::subKeyNames(const QString& key)
{
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    QStringList names;
    if (const Key* k = findKey(d_->tree, splitPath(key))) {
        names.reserve(qsizetype(k->subkeys.size()));
        for (const auto& entry : k->subkeys)
            names << entry.second->name;
    }
    return names;
}

QStringList Hive::valueNames(const QString& key)
{
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    QStringList names;
    if (const Key* k = findKey(d_->tree, splitPath(key))) {
        names.reserve(qsizetype(k->values.size()));
        for (const Key::Entry* entry : k->orderedValues())
            names << entry->name;
    }
    return names;
}

// Hands out a copy, since the next refresh may replace the tree as soon as the mutex is released.
std::optional<Value> Hive::value(const QString& key, const QString& name)
{
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    if (const Key* k = findKey(d_->tree, splitPath(key))) {
        if (const Value* v = k->findValue(name))
            return *v;
    }
    return std::nullopt;
}

// A missing key is created along with the value. Name, path and folder are checked before anything
// changes, so a refused call leaves tree and journal as they were.
void Hive::setValue(const QString& key, const QString& name, const Value& value)
{
    const QStringList path = splitPath(key);
    if (!storablePath(path) || !storableName(name))
        raiseError(kSetDataFailed, name);
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    if (!folderWritable(d_->folder))
        raiseError(kSetDataFailed, name);
    d_->change({Op::SetValue, path, name, value});
}

bool Hive::deleteValue(const QString& key, const QString& name)
{
    const QStringList path = splitPath(key);
    std::lock_guard guard(d_->mutex);
    d_->refresh();
    // Looked up first so that true means a value was really there, and so that a call for a
    // missing value adds no journal entry.
    const Key* k = findKey(d_->tree, path);
    if (!k || !k->findValue(name) || !folderWritable(d_->folder))
        return false;
    d_->change({Op::DeleteValue, path, name, Value()});
    return true;
}

QString Hive::readString(const QString& key, const QString& name)
{
    const std::optional<Value> v = value(key, name);
    if (!v)
        return QString();
    if (!v->isString())
        raiseError(kInvalidDataType, name);
    return v->toString();
}

// Unlike the other readers this has no neutral result, so a missing value raises the same error as
// one of another type.
quint32 Hive::readDWord(const QString& key, const QString& name)
{
    const std::optional<Value> v = value(key, name);
    if (!v || v->type() != RegDWord)
        raiseError(kInvalidDataType, name);
    return v->toDWord();
}

QByteArray Hive::readBinary(const QString& key, const QString& name)
{
    const std::optional<Value> v = value(key, name);
    if (!v)
        return QByteArray();
    // Types this store does not interpret read as their bytes, as the class library does.
    switch (v->type()) {
    case RegString:
    case RegExpandString:
    case RegDWord:
    case RegMultiString:
        raiseError(kInvalidDataType, name);
    default:
        return v->data();
    }
}

QStringList Hive::readMultiString(const QString& key, const QString& name)
{
    const std::optional<Value> v = value(key, name);
    if (!v)
        return QStringList();
    if (v->type() != RegMultiString)
        raiseError(kInvalidDataType, name);
    return v->toStringList();
}

bool Hive::hasPendingChanges() const
{
    std::lock_guard guard(d_->mutex);
    return !d_->journal.empty();
}

quint64 Hive::writeCount() const
{
    std::lock_guard guard(d_->mutex);
    return d_->writes;
}

void Hive::flush()
{
    std::lock_guard guard(d_->mutex);
    d_->flush();
}

// --- Process-wide hives --------------------------------------------------------------

namespace {

// Finds the folder once and keeps it. A program in /opt/x/bin looks below /opt/x/share first; if
// that folder does not exist, the one fixed at build time is used.
QString machineFolder()
{
    static const QString folder = [] {
        char buffer[PATH_MAX];
        // readlink adds no terminating zero, so the length it returns sets the size of the path.
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0) {
            const QString exeDir = QFileInfo(QFile::decodeName(QByteArray(buffer, qsizetype(n)))).absolutePath();
            const QString installed = QDir::cleanPath(exeDir + QLatin1String("/../share/fotarium/registry"));
            if (QFileInfo(installed).isDir())
                return installed;
        }
        return QDir::cleanPath(platform::buildinfo::RegistryDir());
    }();
    return folder;
}

struct HiveSet {
    std::mutex mutex;
    // Entries are never removed and the hives sit behind pointers, so a reference from hive()
    // stays valid while the map grows.
    std::map<QString, std::unique_ptr<Hive>> hives;
};

HiveSet& hiveSet()
{
    // Never destroyed: TRegistry objects with static lifetime may still use their hives
    // while the process exits. Pending changes are written by the exit handler.
    static HiveSet* set = [] {
        auto* created = new HiveSet;
        // Registered once, when the set is first used.
        std::atexit([] { flushAll(); });
        return created;
    }();
    return *set;
}

} // namespace

// The environment is read on each call, so after a change of the override the next call to hive()
// yields the hive of another folder. The override serves all roots together; otherwise only the
// current user's root lies in the user's configuration folder.
QString hiveFolder(Root root)
{
    const QString override = qEnvironmentVariable("FOTARIUM_REGISTRY_DIR");
    if (!override.isEmpty())
        return QDir::cleanPath(QDir(override).absolutePath());
    if (root == Root::CurrentUser) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask; it would depend on the
        // working directory.
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + QLatin1String("/.config");
        return QDir::cleanPath(base + QLatin1String("/brevan"));
    }
    return machineFolder();
}

// Root and folder together form the key, so equal arguments give the same object and all users in
// the process share one tree and one journal.
Hive& hive(Root root)
{
    const QString folder = hiveFolder(root);
    HiveSet& set = hiveSet();
    std::lock_guard guard(set.mutex);
    std::unique_ptr<Hive>& slot = set.hives[rootName(root) + u'|' + folder];
    if (!slot)
        slot = std::make_unique<Hive>(root, folder);
    return *slot;
}

// Collects the hives under the set's mutex but flushes after releasing it, so waiting for a file
// lock does not block hive(). Errors are caught per hive, and one that fails does not keep the
// rest from being written.
void flushAll()
{
    std::vector<Hive*> hives;
    {
        HiveSet& set = hiveSet();
        std::lock_guard guard(set.mutex);
        for (const auto& entry : set.hives)
            hives.push_back(entry.second.get());
    }
    for (Hive* h : hives) {
        try {
            h->flush();
        } catch (const ERegistryException& e) {
            // Nobody is left to tell at exit; the changes stay pending for a later flush.
            qWarning("%s", e.what());
        }
    }
}

} // namespace platform::registry
