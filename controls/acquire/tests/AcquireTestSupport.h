#pragma once
// What the acquisition tests share: scripted dialogs, a directory camera filled with
// camera pictures, a SANE configuration of their own, and the outside tools they check
// results with.

#include "controls/acquire/AcquireDialogs.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <deque>
#include <functional>

// Answers the dialogs from a script; a dialog the script does not expect next is recorded
// in Unexpected and declined.
class TScriptedAcquireDialogs : public IAcquireDialogs {
public:
    // OK with the given indexes (all when Chosen is empty and All is true).
    void ExpectChooser(bool Ok, QList<int> Chosen = {}, bool All = false)
    {
        script_.push_back({QStringLiteral("chooser"), Ok, std::move(Chosen), All, {}});
    }
    void ExpectScan(bool Ok, std::function<void(platform::acquire::ScanSettings&)> Change = {})
    {
        script_.push_back({QStringLiteral("scan"), Ok, {}, false, std::move(Change)});
    }
    void ExpectError() { script_.push_back({QStringLiteral("error"), true, {}, false, {}}); }

    bool ChooseItems(QWidget*, const QString& DeviceName, const QList<TChooserItem>& Items, const TChooserPreview& Preview,
                     QList<int>& Chosen) override
    {
        Asked << QStringLiteral("chooser ") + DeviceName;
        ChooserItems = Items;
        ChooserPreview = Preview;
        Chosen.clear();
        const auto answer = Take(QStringLiteral("chooser"));
        if (!answer || !answer->ok)
            return false;
        Chosen = answer->chosen;
        if (answer->all)
            for (int i = 0; i < Items.size(); ++i)
                Chosen.append(i);
        return true;
    }

    bool ScanDialog(platform::acquire::ScanSettings& Settings) override
    {
        Asked << QStringLiteral("scan ") + Settings.SourceName;
        ScanShown = Settings;
        const auto answer = Take(QStringLiteral("scan"));
        if (!answer || !answer->ok)
            return false;
        if (answer->change)
            answer->change(Settings);
        return true;
    }

    void ShowError(const QString& Message) override
    {
        Asked << QStringLiteral("error ") + Message;
        Take(QStringLiteral("error"));
    }

    bool Finished() const { return script_.empty(); }

    QStringList Asked;
    QStringList Unexpected;
    QList<TChooserItem> ChooserItems;
    TChooserPreview ChooserPreview;
    platform::acquire::ScanSettings ScanShown;

private:
    struct Answer {
        QString kind;
        bool ok;
        QList<int> chosen;
        bool all;
        std::function<void(platform::acquire::ScanSettings&)> change;
    };
    std::optional<Answer> Take(const QString& kind)
    {
        if (script_.empty() || script_.front().kind != kind) {
            Unexpected << kind;
            return std::nullopt;
        }
        Answer a = std::move(script_.front());
        script_.pop_front();
        return a;
    }
    std::deque<Answer> script_;
};

// Sets an environment variable for the lifetime of the object.
class TScopedEnv {
public:
    TScopedEnv(const char* Name, const QByteArray& Value) : name_(Name), had_(qEnvironmentVariableIsSet(Name)), old_(qgetenv(Name))
    {
        qputenv(Name, Value);
    }
    ~TScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Runs a program with arguments (never a shell); its standard output, or a null array
// when it cannot be started or fails.
inline QByteArray RunTool(const QString& Program, const QStringList& Arguments, int* ExitCode = nullptr,
                          const QString& WorkDir = {})
{
    QProcess p;
    if (!WorkDir.isEmpty())
        p.setWorkingDirectory(WorkDir);
    p.start(Program, Arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000))
        return {};
    if (ExitCode)
        *ExitCode = p.exitCode();
    else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

inline bool HasTool(const QString& Program)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v \"$0\""), Program});
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

// The camera pictures of the shared fixtures (testsupport::SharedFixtureDir), or empty.
inline QString CameraFixtures()
{
    return testsupport::SharedFixture(QStringLiteral("cameras"));
}

// A folder laid out like a memory card: two pictures in the root, the others in
// DCIM/100TEST. (The directory camera lists no file without an extension.)
inline QStringList FillCameraFolder(const QString& Folder, int Count = 5)
{
    const QStringList pictures = QDir(CameraFixtures()).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    QDir(Folder).mkpath(QStringLiteral("DCIM/100TEST"));
    QStringList made;
    for (int i = 0; i < Count && i < pictures.size(); ++i) {
        const QString target = i < 2 ? pictures[i] : QStringLiteral("DCIM/100TEST/") + pictures[i];
        QFile::copy(CameraFixtures() + u'/' + pictures[i], Folder + u'/' + target);
        made << target;
    }
    return made;
}

// SANE with only its test backend, configured by the lines given for test.conf (which
// should name the resolution: without it the backend starts from a broken value). SANE
// reads SANE_CONFIG_DIR once per process, so every configuration of a process is written
// into the same folder, and it holds while the object lives.
class TSaneTestConfig {
public:
    explicit TSaneTestConfig(const QStringList& TestConf = {QStringLiteral("resolution 50.0")}, const QByteArray& Backends = "test\n")
    {
        // Kept for the whole process, as SANE keeps its path, and removed at its exit.
        static QTemporaryDir dir;
        static const bool configured = [] {
            qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.path()));
            return true;
        }();
        (void)configured;
        path_ = dir.path();
        QFile dll(path_ + QStringLiteral("/dll.conf"));
        dll.open(QIODevice::WriteOnly | QIODevice::Truncate);
        dll.write(Backends);
        QFile conf(path_ + QStringLiteral("/test.conf"));
        conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
        conf.write((TestConf.join(u'\n') + u'\n').toUtf8());
    }
    QString Path() const { return path_; }

private:
    QString path_;
};
