/*
 * Lists the programs that can open a file and starts the chosen one. LoadPrograms scans the
 * desktop entries into entries_, sorts the ones that suit the file's type into recommended and
 * others, and hands them to AddEntry, which puts only those with a parsable line and an existing
 * program into programs_. Callers then name a program by its position within a kind, which IndexOf
 * turns into an index of programs_. The stored command keeps its field codes, so SplitExecLine
 * serves both to check an entry and to build the real argument list later.
 */
#include "app/dialogs/KorOpenWith.h"

#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A variable that is set but empty counts as unset. Empty parts are dropped, so /a::/b gives /a
// and /b.
QStringList EnvList(const char* Name, const QString& Default)
{
    QString value = qEnvironmentVariable(Name);
    if (value.isEmpty())
        value = Default;
    QStringList list;
    for (const QString& item : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        list << item;
    return list;
}

// Default is a path below the home folder, while the variable's value is taken as a whole path.
QString EnvFolder(const char* Name, const QString& Default)
{
    const QString value = qEnvironmentVariable(Name);
    return value.isEmpty() ? QDir::homePath() + Default : value;
}

// The escapes of a desktop entry's string values; others stay for the Exec quoting.
QString UnescapeValue(const QString& Value)
{
    QString out;
    out.reserve(Value.size());
    for (qsizetype i = 0; i < Value.size(); ++i) {
        const QChar c = Value[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == Value.size()) {
            out += c;
            continue;
        }
        const QChar n = Value[++i];
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // Both characters stay, so an escaped quote reaches SplitExecLine intact. A doubled
        // backslash before a dollar sign becomes a single one here, and SplitExecLine then reads
        // that pair as a plain dollar sign.
        default: out += c, out += n; break;
        }
    }
    return out;
}

// Key=value pairs of one group of an ini-style file (desktop entries, mimeapps.list).
QHash<QString, QString> ReadGroup(const QString& Path, const QString& Group)
{
    QHash<QString, QString> values;
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool inGroup = false;
    // Entries are small; a huge file is not one.
    const QByteArray data = file.read(1 << 20);
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches reading off again, so keys of the same name in other
            // groups are not mixed in.
            inGroup = line == QLatin1Char('[') + Group + QLatin1Char(']');
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of several equal keys wins. A translated key such as Name[de] is a key of its
        // own and does not replace Name.
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

bool HasFileCode(const QString& Exec)
{
    for (const char* code : {"%f", "%F", "%u", "%U"})
        if (Exec.contains(QLatin1String(code)))
            return true;
    return false;
}

// The program of an argument list as found: a path must name a file, a bare name is
// looked up on PATH.
QString FindProgram(const QString& Program)
{
    // A relative path with a slash is resolved against the current folder, not searched for on
    // PATH.
    if (Program.contains(QLatin1Char('/'))) {
        const QFileInfo info(Program);
        return info.isFile() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(Program);
}

} // namespace

// Walks the line once, collecting the current argument until a blank outside quotes ends it. The
// file is inserted after the splitting, so its blanks cannot break it up: --open=%f with /tmp/a
// b.txt gives the single argument --open=/tmp/a b.txt. Inside quotes a percent sign is plain text,
// so field codes expand only outside them.
std::optional<QStringList> SplitExecLine(const QString& Exec, const QString& File, const QString& Name,
                                         const QString& Icon, const QString& EntryFile)
{
    QStringList args;
    QString current;
    bool inQuote = false, hasArg = false, fileUsed = false;
    // hasArg tells an empty quoted argument, which is kept, from a mere run of blanks, which adds
    // nothing.
    auto flush = [&] {
        if (hasArg)
            args << current;
        current.clear();
        hasArg = false;
    };
    for (qsizetype i = 0; i < Exec.size(); ++i) {
        const QChar c = Exec[i];
        if (inQuote) {
            if (c == QLatin1Char('\\')) {
                if (i + 1 == Exec.size())
                    return std::nullopt;
                const QChar n = Exec[++i];
                // Only these four characters may follow a backslash inside quotes; anything else
                // rejects the whole line.
                if (n != QLatin1Char('"') && n != QLatin1Char('`') && n != QLatin1Char('$') && n != QLatin1Char('\\'))
                    return std::nullopt;
                current += n;
            } else if (c == QLatin1Char('"')) {
                // A closing quote does not end the argument: a"b c"d comes out as the one argument
                // ab cd.
                inQuote = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            flush();
        } else if (c == QLatin1Char('"')) {
            inQuote = true;
            hasArg = true;
        } else if (c == QLatin1Char('%')) {
            if (i + 1 == Exec.size())
                return std::nullopt;
            // A character outside Latin-1 turns into 0 here and so falls to the default case,
            // which rejects the line.
            const char code = char(Exec[++i].toLatin1());
            switch (code) {
            case 'f': case 'F': case 'u': case 'U':
                current += File;
                hasArg = true;
                fileUsed = true;
                break;
            case 'i':
                // The icon takes two arguments of its own, so text collected so far is flushed
                // first. Without an icon the code vanishes.
                if (!Icon.isEmpty()) {
                    flush();
                    args << QStringLiteral("--icon") << Icon;
                }
                break;
            case 'c': current += Name, hasArg = true; break;
            case 'k': current += EntryFile, hasArg = true; break;
            case '%': current += QLatin1Char('%'), hasArg = true; break;
            // Deprecated field codes are accepted and dropped, so older entries still parse.
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': break;
            default: return std::nullopt;
            }
        } else {
            current += c;
            hasArg = true;
        }
    }
    if (inQuote)
        return std::nullopt;
    flush();
    // Callers read first() without a test of their own, so a result must hold at least a non-empty
    // program.
    if (args.isEmpty() || args.first().isEmpty())
        return std::nullopt;
    if (!fileUsed)
        args << File;
    return args;
}

// Escapes the four characters that SplitExecLine unescapes, so the path survives the round trip,
// blanks included. The field code stands outside the quotes, since inside them it would not be
// expanded.
QString ExecLineForProgram(const QString& Program)
{
    QString quoted;
    for (const QChar c : Program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QStringLiteral("\" %f");
}

// Without a file name the list starts empty, and AddProgram scans the entries when it first needs
// them.
TKorOpenWith::TKorOpenWith(const QString& FileName)
{
    if (!FileName.isEmpty())
        LoadPrograms(FileName);
}

// The order matters: ScanEntries keeps the first file it meets for an id, so the user's folder
// overrides the system ones.
QStringList TKorOpenWith::ApplicationFolders()
{
    QStringList folders{EnvFolder("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QStringLiteral("/applications")};
    for (const QString& d : EnvList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << d + QStringLiteral("/applications");
    return folders;
}

QStringList TKorOpenWith::MimeAppsFiles()
{
    QStringList files{EnvFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/mimeapps.list")};
    for (const QString& d : EnvList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        files << d + QStringLiteral("/mimeapps.list");
    for (const QString& folder : ApplicationFolders())
        files << folder + QStringLiteral("/mimeapps.list");
    return files;
}

std::optional<TKorOpenWith::TEntry> TKorOpenWith::ReadEntry(const QString& Id, const QString& Path)
{
    const QHash<QString, QString> v = ReadGroup(Path, QStringLiteral("Desktop Entry"));
    // Links and folders are desktop entries too, and a file that could not be read has no Type;
    // both end here.
    if (v.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return std::nullopt;
    TEntry e;
    e.Id = Id;
    e.File = Path;
    e.Name = UnescapeValue(v.value(QStringLiteral("Name")));
    e.Exec = UnescapeValue(v.value(QStringLiteral("Exec")));
    e.Icon = UnescapeValue(v.value(QStringLiteral("Icon")));
    e.MimeTypes = v.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // Either key keeps the entry out of the automatic choice in LoadPrograms, but an association
    // can still bring it in.
    e.NoOpenWith = v.value(QStringLiteral("NoDisplay")) == QLatin1String("true") ||
                   v.value(QStringLiteral("Hidden")) == QLatin1String("true");
    const QString tryExec = UnescapeValue(v.value(QStringLiteral("TryExec")));
    // TryExec names a program whose absence means the application is not installed, so the entry
    // is skipped.
    if (e.Name.isEmpty() || e.Exec.isEmpty() || (!tryExec.isEmpty() && FindProgram(tryExec).isEmpty()))
        return std::nullopt;
    return e;
}

void TKorOpenWith::ScanEntries()
{
    entries_.clear();
    QSet<QString> seen;
    for (const QString& folder : ApplicationFolders()) {
        const QDir root(folder);
        if (!root.exists())
            continue;
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // The directory iterator promises no order; sorting makes the result repeatable when two
        // paths give the same id.
        files.sort();
        for (const QString& path : files) {
            // The desktop-file id: the path below the folder with '-' for '/'.
            const QString id = root.relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Noted before the entry is read, so a file that ReadEntry rejects still masks the
            // same id in later folders. For example, kde/foo.desktop and kde-foo.desktop share the
            // id kde-foo.desktop.
            seen.insert(id);
            if (auto e = ReadEntry(id, path))
                entries_.push_back(*e);
        }
    }
}

// Rebuilds the list from nothing, so programs added by hand and last-used marks are lost. An empty
// FileName reloads for the file of the previous call.
void TKorOpenWith::LoadPrograms(const QString& FileName)
{
    if (!FileName.isEmpty())
        fileName_ = FileName;
    programs_.clear();
    ScanEntries();
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(fileName_);
    // Aliases are included so that entries naming the type by another of its names match as well.
    QStringList types{mime.name()};
    types << mime.aliases();

    // These point into entries_, which must not change until the last AddEntry below; AddEntry
    // itself changes only programs_.
    std::vector<const TEntry*> recommended, others;
    auto byId = [this](const QString& Id) -> const TEntry* {
        for (const TEntry& e : entries_)
            if (e.Id == Id)
                return &e;
        return nullptr;
    };
    // Accepts the null that byId gives for an association whose entry is not installed.
    auto addOnce = [](std::vector<const TEntry*>& List, const TEntry* E) {
        if (E && std::find(List.begin(), List.end(), E) == List.end())
            List.push_back(E);
    };
    for (const TEntry& e : entries_) {
        if (e.NoOpenWith)
            continue;
        for (const QString& t : types)
            if (e.MimeTypes.contains(t))
                addOnce(recommended, &e);
    }
    // Associations name their programs even when these hide from menus.
    for (const QString& file : MimeAppsFiles()) {
        for (const char* group : {"Default Applications", "Added Associations"}) {
            const QHash<QString, QString> v = ReadGroup(file, QLatin1String(group));
            for (const QString& t : types)
                for (const QString& id : v.value(t).split(QLatin1Char(';'), Qt::SkipEmptyParts))
                    addOnce(recommended, byId(id.trimmed()));
        }
    }
    // The rest qualify only if they are visible and their line asks for a file.
    for (const TEntry& e : entries_)
        if (!e.NoOpenWith && HasFileCode(e.Exec) &&
            std::find(recommended.begin(), recommended.end(), &e) == recommended.end())
            addOnce(others, &e);
    auto byCommand = [](const TEntry* A, const TEntry* B) {
        return QString::compare(A->Exec, B->Exec, Qt::CaseInsensitive) < 0;
    };
    std::stable_sort(recommended.begin(), recommended.end(), byCommand);
    std::stable_sort(others.begin(), others.end(), byCommand);
    // Recommended entries go in first, because AddEntry keeps the first of two equal captions.
    for (const TEntry* e : recommended)
        AddEntry(*e, true);
    for (const TEntry* e : others)
        AddEntry(*e, false);
}

// The file x is a mere placeholder to see whether the line parses and its program exists. When the
// caption is already listed, that entry's index comes back and the entry stays unchanged, its
// Recommended flag included.
int TKorOpenWith::AddEntry(const TEntry& Entry, bool Recommended)
{
    const auto args = SplitExecLine(Entry.Exec, QStringLiteral("x"), Entry.Name, Entry.Icon, Entry.File);
    if (!args)
        return -1;
    const QString program = FindProgram(args->first());
    if (program.isEmpty())
        return -1;
    const int existing = IndexOfCaption(Entry.Name);
    if (existing >= 0)
        return existing;
    TKorAppropriateProg p;
    p.Recommended = Recommended;
    p.Caption = Entry.Name;
    // Stored unexpanded, so Arguments can put in the real file each time.
    p.Command = Entry.Exec;
    p.ProgramPath = program;
    p.IconName = Entry.Icon;
    p.EntryFile = Entry.File;
    programs_.push_back(p);
    return int(programs_.size()) - 1;
}

int TKorOpenWith::AddProgram(const QString& Command, bool Recommended)
{
    if (entries_.empty())
        ScanEntries();
    // An entry with exactly this line is the surest match, so it is tried before programs are
    // compared.
    for (const TEntry& e : entries_)
        if (e.Exec == Command)
            return AddEntry(e, Recommended);
    const auto args = SplitExecLine(Command, QStringLiteral("x"));
    if (!args)
        return -1;
    // A program that has a desktop entry is named by it.
    const QString program = FindProgram(args->first());
    for (const TEntry& e : entries_) {
        const auto theirs = SplitExecLine(e.Exec, QStringLiteral("x"), e.Name, e.Icon, e.File);
        // Compares the programs as found on disk, so gimp %f matches an entry with /usr/bin/gimp
        // %U when PATH leads to that same file.
        if (!program.isEmpty() && theirs && FindProgram(theirs->first()) == program) {
            // A copy takes the given command and keeps the entry's name and icon; entries_ stays
            // as scanned.
            TEntry named = e;
            named.Exec = Command;
            return AddEntry(named, Recommended);
        }
    }
    // With no entry to name it, the program's file name serves as both caption and theme icon
    // name.
    TEntry own;
    own.Exec = Command;
    own.Name = QFileInfo(args->first()).fileName();
    own.Icon = own.Name;
    return AddEntry(own, Recommended);
}

int TKorOpenWith::MarkLastUsed(const QString& Command)
{
    const int index = AddProgram(Command, false);
    // Several programs can carry the mark at once, since earlier marks are not cleared here.
    if (index >= 0)
        programs_[size_t(index)].LastUsed = true;
    return index;
}

// A last-used program leaves the recommended and other kinds, so a menu that shows all three
// groups lists it once.
bool TKorOpenWith::Selected(const TKorAppropriateProg& Prog, int Kind) const
{
    switch (Kind) {
    case okAll: return true;
    case okRecommended: return Prog.Recommended && !Prog.LastUsed;
    case okOther: return !Prog.Recommended && !Prog.LastUsed;
    case okLastUsed: return Prog.LastUsed;
    default: return false;
    }
}

int TKorOpenWith::IndexOf(int N, int Kind) const
{
    int n = 0;
    // The counter moves only on entries of the kind. With recommended, other, recommended in the
    // list, N = 1 for okRecommended gives index 2.
    for (size_t i = 0; i < programs_.size(); ++i)
        if (Selected(programs_[i], Kind) && n++ == N)
            return int(i);
    return -1;
}

int TKorOpenWith::GetCount(int Kind) const
{
    return int(std::count_if(programs_.begin(), programs_.end(),
                             [this, Kind](const TKorAppropriateProg& P) { return Selected(P, Kind); }));
}

QString TKorOpenWith::GetCaption(int N, int Kind) const
{
    const int i = IndexOf(N, Kind);
    return i < 0 ? QString() : programs_[size_t(i)].Caption;
}

QString TKorOpenWith::GetCommand(int N, int Kind) const
{
    const int i = IndexOf(N, Kind);
    return i < 0 ? QString() : programs_[size_t(i)].Command;
}

QIcon TKorOpenWith::GetIcon(int N, int Kind) const
{
    const int i = IndexOf(N, Kind);
    if (i < 0)
        return {};
    const QString icon = programs_[size_t(i)].IconName;
    if (icon.isEmpty())
        return {};
    // An absolute path is loaded as an image file; any other name is looked up in the icon theme.
    if (QFileInfo(icon).isAbsolute())
        return QIcon(icon);
    return QIcon::fromTheme(icon);
}

// Captions are compared without regard to case, and AddEntry uses this to keep them unique.
int TKorOpenWith::IndexOfCaption(const QString& Caption) const
{
    for (size_t i = 0; i < programs_.size(); ++i)
        if (programs_[i].Caption.compare(Caption, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QStringList TKorOpenWith::Arguments(int Index, const QString& File) const
{
    if (Index < 0 || size_t(Index) >= programs_.size())
        return {};
    const TKorAppropriateProg& p = programs_[size_t(Index)];
    auto args = SplitExecLine(p.Command, File, p.Caption, p.IconName, p.EntryFile);
    if (!args)
        return {};
    // The path found when the program was added replaces the name in the line, so PATH is not
    // searched again.
    args->first() = p.ProgramPath;
    return *args;
}

std::unique_ptr<QProcess> TKorOpenWith::OpenWith(const QString& File, int N, bool Wait, int Kind)
{
    QStringList args = Arguments(IndexOf(N, Kind), File);
    if (args.isEmpty())
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->setProgram(args.takeFirst());
    process->setArguments(args);
    // The program's output goes to this process's own output, and its input is empty from the
    // start.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted())
        throw Exception(process->errorString());
    // The caller must keep the object while the program should run, because destroying a QProcess
    // kills a process that is still running.
    if (!Wait)
        return process;
    // Waits in slices of 50 ms with event handling in between, so windows keep repainting. Other
    // handlers can therefore run before this call returns.
    while (process->state() != QProcess::NotRunning) {
        QCoreApplication::processEvents();
        process->waitForFinished(50);
    }
    return nullptr;
}
