#include "common/base/XFileHelpers.h"

#include "common/base/XClasses.h"
#include "platform/com/Variant.h"
#include "platform/rtl/ConfinedFiles.h"
#include "platform/shell/Shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* const SOSError = "System Error.  Code: %d.\n%s";

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QString ErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString WithTrailingDelimiter(const QString& path)
{
    return path.isEmpty() || path.endsWith(u'/') ? path : path + u'/';
}

// Index of the first character of the name part (after the last '/'; a '\' of a stored
// Windows path counts as delimiter too when asked).
qsizetype NameStart(const QString& path, bool windowsDelimiters)
{
    qsizetype at = path.lastIndexOf(u'/');
    if (windowsDelimiters)
        at = std::max(at, path.lastIndexOf(u'\\'));
    return at + 1;
}

// Position of the extension's dot within the name part, or -1.
qsizetype ExtensionStart(const QString& path, bool windowsDelimiters)
{
    const qsizetype name = NameStart(path, windowsDelimiters);
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= name ? dot : -1;
}

bool IsFileEntry(const QString& path)
{
    struct stat st;
    return ::lstat(Native(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

void RaiseLastOSError()
{
    RaiseLastOSError(errno);
}

void RaiseLastOSError(int ErrorCode)
{
    throw EOSError(FormatMessage(QString::fromLatin1(SOSError), {ErrorCode, ErrorText(ErrorCode)}),
                   ErrorCode);
}

// ---------------------------------------------------------------------------------------
// Folders and files

namespace {

// How a folder's entries are deleted.
struct TDeleteMode {
    bool Recursive = true;
    // Folders are removed once emptied (else only files go).
    bool RemoveFolders = true;
    // A file without write permission is made writable first, and a file that cannot be
    // deleted raises the system error (else both stay, silently).
    bool Checked = false;
};

// Closes a descriptor on every way out.
struct TFd {
    int fd;
    ~TFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Deletes the entries of the open folder dfd. Works on descriptors relative to the
// folder, so a link swapped in during the walk is never followed.
void DeleteEntries(int dfd, const TDeleteMode& mode)
{
    const int listFd = ::dup(dfd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);

    for (const QByteArray& name : names) {
        struct stat st;
        if (::fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (!mode.Recursive)
                continue;
            const TFd sub{::openat(dfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (sub.fd < 0)
                continue;
            DeleteEntries(sub.fd, mode);
            if (mode.RemoveFolders)
                ::unlinkat(dfd, name.constData(), AT_REMOVEDIR);
        } else {
            if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
                // A read-only file stays, as on the platform the system was made for,
                // unless the caller deletes read-only files too.
                if (!mode.Checked)
                    continue;
                ::fchmodat(dfd, name.constData(), st.st_mode | S_IWUSR, 0);
            }
            if (::unlinkat(dfd, name.constData(), 0) != 0 && mode.Checked)
                RaiseLastOSError();
        }
    }
}

void DeleteTree(const QString& Dir, const TDeleteMode& mode)
{
    QString dir = Dir;
    while (dir.size() > 1 && dir.endsWith(u'/'))
        dir.chop(1);
    if (dir.isEmpty())
        return;
    {
        const TFd fd{::open(Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (fd.fd < 0)
            return;
        DeleteEntries(fd.fd, mode);
    }
    if (mode.RemoveFolders)
        ::rmdir(Native(dir).constData());
}

} // namespace

void DeleteDirectory(const QString& Dir, bool Recursive)
{
    DeleteTree(Dir, {Recursive, true, false});
}

void DeleteDirectoryFiles(const QString& Dir, bool RemoveFolders)
{
    DeleteTree(Dir, {true, RemoveFolders, true});
}

bool IsDirectoryEmpty(const QString& Dir)
{
    DIR* dir = ::opendir(Native(Dir).constData());
    if (!dir)
        return true;
    bool empty = true;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool DeleteFileChecked(const QString& FileName, bool RaiseOnError)
{
    const QByteArray name = Native(FileName);
    struct stat st;
    if (FileName.isEmpty() || ::lstat(name.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(name.constData(), st.st_mode | S_IWUSR);
    if (::unlink(name.constData()) == 0)
        return true;
    if (RaiseOnError)
        RaiseLastOSError();
    return false;
}

QString MakeUniqueFileName(const QString& FileName)
{
    if (!IsFileEntry(FileName))
        return FileName;
    const qsizetype dot = ExtensionStart(FileName, false);
    const QString base = dot < 0 ? FileName : FileName.left(dot);
    const QString ext = dot < 0 ? QString() : FileName.mid(dot);
    for (int n = 2;; ++n) {
        const QString candidate = base + u'-' + QString::number(n) + ext;
        if (!IsFileEntry(candidate))
            return candidate;
    }
}

QString ExtractFileNameWithoutExt(const QString& Path)
{
    const qsizetype start = NameStart(Path, true);
    const qsizetype dot = ExtensionStart(Path, true);
    return Path.mid(start, dot < 0 ? -1 : dot - start);
}

QString ExpandPathRelativeTo(const QString& BaseDir, const QString& Path)
{
    if (Path.isEmpty())
        return WithTrailingDelimiter(BaseDir);
    const QString joined = QDir::isAbsolutePath(Path) ? Path : WithTrailingDelimiter(BaseDir) + Path;
    // QFileInfo resolves a relative base against the current folder without changing it.
    return WithTrailingDelimiter(QDir::cleanPath(QFileInfo(joined).absoluteFilePath()));
}

namespace {

struct MaskToken {
    enum Kind { Literal, AnyChar, AnyRun, Set } kind;
    QChar ch;                              // Literal, case-folded
    std::vector<std::pair<QChar, QChar>> ranges; // Set, case-folded
    bool negate = false;
};

std::vector<MaskToken> ParseMask(const QString& mask)
{
    std::vector<MaskToken> tokens;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == u'*') {
            if (tokens.empty() || tokens.back().kind != MaskToken::AnyRun)
                tokens.push_back({MaskToken::AnyRun, {}, {}, false});
        } else if (c == u'?') {
            tokens.push_back({MaskToken::AnyChar, {}, {}, false});
        } else if (c == u'[') {
            MaskToken t{MaskToken::Set, {}, {}, false};
            qsizetype j = i + 1;
            if (j < mask.size() && mask[j] == u'!') {
                t.negate = true;
                ++j;
            }
            bool closed = false;
            while (j < mask.size()) {
                if (mask[j] == u']') {
                    closed = true;
                    break;
                }
                QChar lo = mask[j].toCaseFolded();
                QChar hi = lo;
                if (j + 2 < mask.size() && mask[j + 1] == u'-' && mask[j + 2] != u']') {
                    hi = mask[j + 2].toCaseFolded();
                    j += 2;
                }
                t.ranges.emplace_back(lo, hi);
                ++j;
            }
            if (!closed)
                throw EConvertError(FormatMessage(QStringLiteral("'%s' is an invalid mask at (%d)"),
                                                  {mask, int(i + 1)}));
            tokens.push_back(std::move(t));
            i = j;
        } else {
            tokens.push_back({MaskToken::Literal, c.toCaseFolded(), {}, false});
        }
    }
    return tokens;
}

bool TokenMatches(const MaskToken& t, QChar c)
{
    switch (t.kind) {
    case MaskToken::Literal:
        return t.ch == c;
    case MaskToken::AnyChar:
        return true;
    case MaskToken::Set: {
        bool in = false;
        for (const auto& [lo, hi] : t.ranges)
            in = in || (c >= lo && c <= hi);
        return in != t.negate;
    }
    case MaskToken::AnyRun:
        break;
    }
    return false;
}

} // namespace

bool MatchesFileMask(const QString& FileName, const QString& Mask)
{
    const std::vector<MaskToken> tokens = ParseMask(Mask == QLatin1String("*.*") ? QStringLiteral("*") : Mask);
    const QString name = FileName.toCaseFolded();
    // Greedy match with back-tracking to the last "*": linear in practice, never exponential.
    size_t t = 0;
    qsizetype n = 0;
    size_t starToken = SIZE_MAX;
    qsizetype starName = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == MaskToken::AnyRun) {
            starToken = t++;
            starName = n;
        } else if (t < tokens.size() && TokenMatches(tokens[t], name[n])) {
            ++t;
            ++n;
        } else if (starToken != SIZE_MAX) {
            t = starToken + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == MaskToken::AnyRun)
        ++t;
    return t == tokens.size();
}

bool FolderHasMediumMarker(const QString& Folder)
{
    const QDir dir(Folder);
    if (Folder.isEmpty() || !dir.exists())
        return false;
    // "{????????-????-????-????-????????????}"
    const QString mask = QStringLiteral("{%1-%2-%2-%2-%3}").arg(QString(8, u'?'), QString(4, u'?'), QString(12, u'?'));
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files)
        if (MatchesFileMask(name, mask))
            return true;
    return false;
}

int64_t GetFileSize64(const QString& FileName)
{
    const int fd = ::open(Native(FileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        throw EFOpenError(FormatMessage(QString::fromLatin1(SFOpenErrorEx), {FileName, ErrorText(err)}));
    }
    struct stat st;
    const int rc = ::fstat(fd, &st);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        RaiseLastOSError(err);
    return int64_t(st.st_size);
}

void GetFileSizeAndDate(const QString& FileName, int64_t& Size, TDateTime& Date)
{
    struct stat st;
    if (::stat(Native(FileName).constData(), &st) != 0)
        RaiseLastOSError();
    Size = int64_t(st.st_size);
    // Universal time, to the millisecond: the Unix epoch is day 25569.
    const int64_t ms = int64_t(st.st_mtim.tv_nsec) / 1000000;
    const int64_t secs = int64_t(st.st_mtim.tv_sec);
    int64_t days = secs / 86400;
    int64_t rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    Date = double(days + 25569) + (double(rest) * 1000.0 + double(ms)) / 86400000.0;
}

void SaveStreamToFile(TStream& Stream, const QString& FileName)
{
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(FormatMessage(QString::fromLatin1(SFCreateErrorEx), {FileName, file.errorString()}));
    Stream.SetPosition(0);
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const int64_t n = Stream.Read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        if (file.write(buffer.constData(), n) != n) {
            file.cancelWriting();
            throw EWriteError(FormatMessage(QStringLiteral("%s: %s"), {FileName, file.errorString()}));
        }
    }
    if (!file.commit())
        throw EWriteError(FormatMessage(QStringLiteral("%s: %s"), {FileName, file.errorString()}));
}

// ---------------------------------------------------------------------------------------
// Temporary names

namespace {

// True when path is a real folder (not a link) of ours that nobody else may enter;
// tightens the mode of our own folder when needed.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

QString GetTempDirectory()
{
    // One folder per user below the system's temporary folder. Should someone else have
    // taken its name, the process falls back to a folder of its own from mkdtemp.
    static QMutex mutex;
    static QByteArray fallback;
    QMutexLocker lock(&mutex);
    const QString base = QDir::tempPath();
    const QByteArray folder = Native(base + QStringLiteral("/fotarium-") + QString::number(::geteuid()));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        RaiseLastOSError();
    if (IsPrivateFolder(folder))
        return WithTrailingDelimiter(QFile::decodeName(folder));
    if (fallback.isEmpty() || !IsPrivateFolder(fallback)) {
        QByteArray templ = folder + "-XXXXXX";
        if (!::mkdtemp(templ.data()))
            RaiseLastOSError();
        fallback = templ;
    }
    return WithTrailingDelimiter(QFile::decodeName(fallback));
}

QString GetTempFileNameWithPrefix(const QString& Prefix)
{
    const QString dir = GetTempDirectory();
    const QString prefix = Prefix.left(3);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = dir + prefix +
                             QString::number(QRandomGenerator::system()->generate(), 16).toUpper() +
                             QStringLiteral(".tmp");
        const int fd = ::open(Native(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(Native(name).constData());
            return name;
        }
        if (errno != EEXIST)
            RaiseLastOSError();
    }
    RaiseLastOSError(EEXIST);
}

QString CreateTempSubdirectory()
{
    const QString dir = GetTempDirectory() + Guid::Create().ToString();
    if (::mkdir(Native(dir).constData(), 0700) != 0)
        RaiseLastOSError();
    return dir + u'/';
}

// ---------------------------------------------------------------------------------------
// Drives and versions

namespace {

// Mount table fields escape blanks and the like as \ooo.
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

} // namespace

QStringList GetCDROMDrives()
{
    static QMutex mutex;
    static QStringList drives;
    QMutexLocker lock(&mutex);
    if (!drives.isEmpty())
        return drives;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly))
        return drives;
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3)
            continue;
        const QByteArray& dev = f[0];
        if (dev.startsWith("/dev/sr") || dev.startsWith("/dev/scd") || dev.startsWith("/dev/cdrom"))
            drives.append(WithTrailingDelimiter(UnescapeMountField(f[1])));
    }
    return drives;
}

bool GetFileVersion(const QString& FileName, TFileVersion& Version)
{
    if (!QCoreApplication::instance() || FileName.isEmpty())
        return false;
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    if (own.isEmpty() || QFileInfo(FileName).canonicalFilePath() != own)
        return false;
    const QStringList parts = QCoreApplication::applicationVersion().split(u'.');
    uint16_t n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return false;
        n[i] = uint16_t(v);
    }
    if (parts.isEmpty() || parts.first().isEmpty())
        return false;
    Version = TFileVersion{n[0], n[1], n[2], n[3], n[0], n[1], n[2], 0};
    return true;
}

QString FileVersionToString(const TFileVersion& Version)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Version.FileMajor)
        .arg(Version.FileMinor)
        .arg(Version.FileRelease)
        .arg(Version.FileBuild);
}

// ---------------------------------------------------------------------------------------
// Processes

namespace {

// Starts program and, with wait, waits in 50 ms steps while the application keeps
// handling its events. Returns false when the program could not be started.
bool Start(const QString& program, const QStringList& args, const QString& directory, bool wait,
           qint64& pidOrExitCode, QString& error)
{
    if (!wait) {
        qint64 pid = 0;
        QProcess p;
        p.setProgram(program);
        p.setArguments(args);
        p.setWorkingDirectory(directory);
        if (!p.startDetached(&pid)) {
            error = p.errorString();
            return false;
        }
        pidOrExitCode = pid;
        return true;
    }
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingDirectory(directory);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    if (!p.waitForStarted()) {
        error = p.errorString();
        return false;
    }
    p.closeWriteChannel();
    while (!p.waitForFinished(50)) {
        if (p.state() == QProcess::NotRunning)
            break;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    pidOrExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}

} // namespace

int ShellExecuteWait(const QString& Verb, const QString& FileName, const QString& Parameters,
                     const QString& Directory, int ShowCmd, bool Wait)
{
    if (FileName.isEmpty())
        return -1;
    const QString verb = Verb.toLower();
    const QFileInfo info(FileName);
    // An existing file is always passed by its absolute path, so it cannot pass for an option.
    const QString target = info.exists() ? info.absoluteFilePath() : FileName;
    QString program;
    QStringList args;
    if (verb.isEmpty() || verb == u"open" || verb == u"explore" || verb == u"edit") {
        const QString onPath = info.exists() || FileName.contains(u'/')
                                   ? QString()
                                   : QStandardPaths::findExecutable(FileName);
        if ((info.isFile() && info.isExecutable()) || !onPath.isEmpty()) {
            program = onPath.isEmpty() ? target : onPath;
            args = QProcess::splitCommand(Parameters);
        } else {
            if (target.startsWith(u'-'))
                return -1;
            program = QStringLiteral("xdg-open");
            args = {target};
        }
    } else if (verb == u"print") {
        program = QStringLiteral("lp");
        args = {QStringLiteral("--"), target};
    } else {
        return -1;
    }
    qint64 result = 0;
    QString error;
    if (!Start(program, args, Directory, Wait, result, error))
        return -1;
    return int(result);
}

THandle RunProcess(const QString& ApplicationName, const QString& CommandLine, const QString& Directory,
                   bool Wait)
{
    QStringList args = QProcess::splitCommand(CommandLine);
    QString program = ApplicationName;
    if (program.isEmpty()) {
        if (args.isEmpty())
            RaiseLastOSError(ENOENT);
        program = args.takeFirst();
    } else if (!args.isEmpty() && QFileInfo(args.first()).fileName() == QFileInfo(program).fileName()) {
        // The command line names the program first, as the system's callers write it.
        args.removeFirst();
    }
    qint64 result = 0;
    QString error;
    if (!Start(program, args, Directory, Wait, result, error))
        throw EOSError(FormatMessage(QString::fromLatin1(SOSError), {ENOENT, program + QStringLiteral(": ") + error}),
                       ENOENT);
    return Wait ? THandle(-1) : THandle(result);
}

// ---------------------------------------------------------------------------------------
// Registry

bool ReadRegistryValue(HKEY RootKey, const QString& Key, const QString& Name, Variant& Value)
{
    try {
        TRegistry reg;
        reg.SetRootKey(RootKey);
        if (!reg.OpenKeyReadOnly(Key))
            return false;
        switch (reg.GetDataType(Name)) {
        case rdString:
        case rdExpandString:
            Value = Variant(reg.ReadString(Name));
            return true;
        case rdInteger:
            Value = Variant(int32_t(reg.ReadInteger(Name)));
            return true;
        default:
            return false;
        }
    } catch (const std::exception&) {
        // The caller only asks whether the value could be read.
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Desktop

void SetDesktopWallpaper(const QString& FileName, uint8_t Style)
{
    platform::shell::SetDesktopWallpaper(FileName, Style);
}

void CopyListedFiles(const QString& Source, const QString& Destination, int Mode, QStringList* Wanted,
                     bool UniqueNames)
{
    if (!Wanted)
        return;
    auto Folder = [](const QString& Path) {
        QString F = QDir::cleanPath(QString(Path).replace(u'\\', u'/'));
        return F.endsWith(u'/') ? F : F + u'/';
    };
    const QString From = Folder(Source);
    const QString To = Folder(Destination);
    if (!QDir().mkpath(To))
        RaiseLastOSError(errno ? errno : EACCES);
    // Entries are matched on their cleaned form; only names found in the folder's own
    // listing are copied, so nothing from elsewhere is taken and nothing lands elsewhere.
    QStringList Keys;
    Keys.reserve(Wanted->size());
    for (const QString& Entry : *Wanted)
        Keys << QDir::cleanPath(QString(Entry).replace(u'\\', u'/')).toCaseFolded();
    const QDir Dir(From);
    platform::rtl::TFileHandle FromFolder;
    for (const QFileInfo& Info : Dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString Name = Info.fileName();
        const qsizetype Index = Keys.indexOf(QDir::cleanPath(From + Name).toCaseFolded());
        if (Index < 0)
            continue;
        // Read through the folder only: a link that leads out of it is no file of it.
        platform::rtl::TFileHandle File;
        try {
            if (!FromFolder)
                FromFolder = platform::rtl::OpenFolder(From);
            File = platform::rtl::OpenFileBeneath(FromFolder.Get(), Name);
        } catch (const platform::rtl::EConfinedFile&) {
            continue;
        }
        QString Target = To + Name;
        if (UniqueNames)
            Target = MakeUniqueFileName(Target);
        if (IsFileEntry(Target)) {
            if (Mode != 1)
                RaiseLastOSError(EEXIST);
            if (!QFile::remove(Target))
                RaiseLastOSError(errno ? errno : EACCES);
        }
        try {
            platform::rtl::CopyOpenFile(File.Get(), Target);
        } catch (const Exception& E) {
            throw EOSError(FormatMessage(QString::fromLatin1(SOSError), {EIO, E.Message()}), EIO);
        }
        (*Wanted)[Index] = Target;
        Keys[Index].clear();
    }
}
