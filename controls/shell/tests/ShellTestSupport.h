#pragma once
// A prepared namespace for the shell tests: a temporary folder that is the only volume, with
// the home, desktop, documents, recent-files list, network mounts and trash inside it, and a
// scripted double for the questions the controls ask.

#include "controls/shell/ShellFolders.h"
#include "platform/shell/ShellNamespace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <utility>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace shelltest {

// The label editor that is open in a view (closed ones linger until they are deleted).
inline QLineEdit* OpenEditor(const QWidget* View)
{
    for (QLineEdit* e : View->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

// Answers Confirm from the script in order; a question the script does not expect is
// recorded in Unexpected and declined.
class TScriptedShellDialogs : public IShellDialogs {
public:
    void ExpectConfirm(bool Answer) { answers_.push_back(Answer); }
    bool Finished() const { return answers_.empty(); }

    QStringList Asked;
    QStringList Unexpected;
    QStringList Errors;

    bool Confirm(const QString& Text) override
    {
        Asked << Text;
        if (answers_.empty()) {
            Unexpected << Text;
            return false;
        }
        const bool answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    void ShowError(const QString& Text) override { Errors << Text; }

private:
    std::deque<bool> answers_;
};

// Sets environment variables for the life of the object.
class TScopedEnv {
public:
    void Set(const char* Name, const QString& Value)
    {
        saved_.push_back({Name, qgetenv(Name), qEnvironmentVariableIsSet(Name)});
        qputenv(Name, Value.toLocal8Bit());
    }
    ~TScopedEnv()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool had;
    };
    std::vector<Saved> saved_;
};

// The namespace of a temporary folder, installed for the life of the object.
class TShellSandbox {
public:
    TShellSandbox()
    {
        base_ = QDir::cleanPath(dir_.path());
        QDir(base_).mkpath(QStringLiteral("home/Desktop"));
        QDir(base_).mkpath(QStringLiteral("home/Documents"));
        QDir(base_).mkpath(QStringLiteral("home/.local/share"));
        QDir(base_).mkpath(QStringLiteral("home/.cache/thumbnails"));
        QDir(base_).mkpath(QStringLiteral("gvfs"));
        QDir(base_).mkpath(QStringLiteral("data"));
        env_.Set("HOME", Path("home"));
        env_.Set("XDG_DATA_HOME", Path("home/.local/share"));
        env_.Set("XDG_CACHE_HOME", Path("home/.cache"));
        env_.Set("XDG_CONFIG_HOME", Path("home/.config"));
        platform::shell::Locations l;
        l.DesktopDirectory = Path("home/Desktop");
        l.Documents = Path("home/Documents");
        l.RecentFile = Path("home/.local/share/recently-used.xbel");
        l.NetworkMounts = Path("gvfs");
        l.ThumbnailCache = Path("home/.cache/thumbnails");
        const QString mount = base_;
        l.Volumes = [mount, this] {
            std::vector<platform::shell::Volume> v{{QStringLiteral("Test"), mount, QString(), false}};
            for (const auto& extra : ExtraVolumes)
                v.push_back(extra);
            return v;
        };
        namespace_ = std::make_unique<platform::shell::FileSystemNamespace>(l);
        previous_ = platform::shell::SetNamespace(namespace_.get());
        previousDialogs_ = SetShellDialogs(&Dialogs);
        FreeSpecialFolders();
    }
    ~TShellSandbox()
    {
        FreeSpecialFolders();
        SetShellDialogs(previousDialogs_);
        platform::shell::SetNamespace(previous_);
    }
    TShellSandbox(const TShellSandbox&) = delete;
    TShellSandbox& operator=(const TShellSandbox&) = delete;

    // A path inside the sandbox.
    QString Path(const QString& Relative) const { return base_ + u'/' + Relative; }
    const QString& Base() const { return base_; }
    platform::shell::Namespace* Namespace() const { return namespace_.get(); }

    void MakeDir(const QString& Relative) const { ASSERT_TRUE(QDir().mkpath(Path(Relative))); }
    void MakeFile(const QString& Relative, const QByteArray& Bytes = QByteArray()) const
    {
        QDir().mkpath(QFileInfo(Path(Relative)).path());
        QFile f(Path(Relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }
    QStringList TrashedNames() const
    {
        return QDir(Path("home/.local/share/Trash/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    TScriptedShellDialogs Dialogs;
    // More volumes beside the sandbox itself.
    std::vector<platform::shell::Volume> ExtraVolumes;

private:
    QTemporaryDir dir_;
    QString base_;
    TScopedEnv env_;
    std::unique_ptr<platform::shell::FileSystemNamespace> namespace_;
    platform::shell::Namespace* previous_ = nullptr;
    IShellDialogs* previousDialogs_ = nullptr;
};

} // namespace shelltest
