#pragma once
// Small helpers shared by the test programs.

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include "platform/rtl/BuildInfo.h"
#include "platform/rtl/SysUtils.h"

#include <functional>
#include <string>

namespace testsupport {

// Sets the default (user) locale for the lifetime of the object.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(saved_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale saved_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* Name, const QByteArray& Value)
        : name_(Name), had_(qEnvironmentVariableIsSet(Name)), old_(qgetenv(Name))
    {
        qputenv(Name, Value);
    }
    ~ScopedEnv()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Points the settings registry at a fresh folder for the lifetime of the object.
class ScopedRegistryDir {
public:
    ScopedRegistryDir();
    ~ScopedRegistryDir();
    ScopedRegistryDir(const ScopedRegistryDir&) = delete;
    ScopedRegistryDir& operator=(const ScopedRegistryDir&) = delete;
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool hadValue_;
};

// Points HOME and XDG_CONFIG_HOME (HOME/.config) at a fresh folder for the lifetime of the
// object, so that the user's own files are neither read nor touched.
class ScopedHomeDir {
public:
    ScopedHomeDir();
    ~ScopedHomeDir();
    ScopedHomeDir(const ScopedHomeDir&) = delete;
    ScopedHomeDir& operator=(const ScopedHomeDir&) = delete;
    QString path() const { return dir_.path(); }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool hadValue;
    };
    QTemporaryDir dir_;
    Saved home_;
    Saved config_;
};

// The message of the Exception a call raises; empty when it raises none.
inline QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// The test data shared with other projects: the folder FOTARIUM_SHARED_FIXTURES names, else
// "shared/fixtures" beside the project tree or beside a folder above it (as for a
// worktree). Empty when there is none: tests that need it skip.
QString SharedFixtureDir();
// The file or folder Relative ("cameras/DSC_3079.jpg") of the shared fixtures, or empty
// when it is not there.
QString SharedFixture(const QString& Relative);
// A skip message for a missing shared fixture: which one, where it was looked for, and
// the variable that names the folder.
std::string MissingSharedFixture(const QString& Relative);

#ifdef FOTARIUM_TEST_SUBDIR
// Folder of the calling test program's sources, where its fixtures live.
inline QString FixtureDir()
{
    return platform::buildinfo::SourceDir() + QStringLiteral("/" FOTARIUM_TEST_SUBDIR);
}
#endif

} // namespace testsupport
