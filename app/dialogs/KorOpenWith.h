#pragma once
// The programs that can open a file: the desktop entries of the freedesktop application
// folders that name the file's type, the associations of the mimeapps.list files, and the
// other entries that take a file. A program starts with an argument list, never through a
// shell; the file is always one argument.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

// List kinds.
constexpr int okAll = 0;
constexpr int okRecommended = 1;
constexpr int okOther = 2;
constexpr int okLastUsed = 240;

// Splits a desktop entry's Exec value into the program and its arguments, putting File in
// place of the file field codes (%f, %F, %u, %U) as one argument each, or after the last
// argument when the line has none. Name, Icon and EntryFile serve %c, %i and %k. Empty when
// the line cannot be parsed (an open quote, a stray escape, an unknown field code).
std::optional<QStringList> SplitExecLine(const QString& Exec, const QString& File, const QString& Name = {},
                                         const QString& Icon = {}, const QString& EntryFile = {});
// An Exec line that starts Program on the file.
QString ExecLineForProgram(const QString& Program);

struct TKorAppropriateProg {
    bool Recommended = false;
    bool LastUsed = false;
    QString Caption;     // the entry's Name, or the program's file name
    QString Command;     // the Exec line as written
    QString ProgramPath; // the program as found
    QString IconName;    // theme icon name or icon file
    QString EntryFile;   // the desktop entry, when there is one
};
using TKorAppropriateProgArray = std::vector<TKorAppropriateProg>;

class TKorOpenWith {
public:
    explicit TKorOpenWith(const QString& FileName = {});

    void LoadPrograms(const QString& FileName);
    // Adds a program by its Exec line; the index of the entry with its caption when there
    // is one already; -1 when its program cannot be found or the line cannot be parsed.
    int AddProgram(const QString& Command, bool Recommended);
    // Marks a last-used command (adding it when needed); -1 when it cannot be identified.
    int MarkLastUsed(const QString& Command);

    int GetCount(int Kind) const;
    QString GetCaption(int N, int Kind) const;
    QString GetCommand(int N, int Kind) const;
    QIcon GetIcon(int N, int Kind) const;
    int IndexOfCaption(const QString& Caption) const;
    // The array index of the n-th entry of the kind, -1 when none.
    int IndexOf(int N, int Kind) const;
    const TKorAppropriateProgArray& Programs() const { return programs_; }
    QString FileName() const { return fileName_; }
    // The argument list the entry starts with on File; empty when none.
    QStringList Arguments(int Index, const QString& File) const;

    // Starts the n-th entry of the kind on File. With Wait it keeps the events going until
    // the program ends and answers null; without, the running process. Null when there is no
    // such entry. A program that cannot start raises its system error.
    std::unique_ptr<QProcess> OpenWith(const QString& File, int N, bool Wait, int Kind);

    // The application folders (data folders + "/applications") and the mimeapps.list files,
    // most important first.
    static QStringList ApplicationFolders();
    static QStringList MimeAppsFiles();

private:
    struct TEntry {
        QString Id, File, Name, Exec, Icon;
        QStringList MimeTypes;
        bool NoOpenWith = false;
    };
    void ScanEntries();
    static std::optional<TEntry> ReadEntry(const QString& Id, const QString& Path);
    int AddEntry(const TEntry& Entry, bool Recommended);
    bool Selected(const TKorAppropriateProg& Prog, int Kind) const;

    QString fileName_;
    TKorAppropriateProgArray programs_;
    std::vector<TEntry> entries_;
};
