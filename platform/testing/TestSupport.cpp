/*
 * Redirects environment variables for the lifetime of an object and finds the shared test data.
 * The scoped classes save the old values before they set new ones and put them back when
 * destroyed, so nested objects must end in reverse order. The fixture functions build on one
 * folder search and report a missing file by an empty path.
 */
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace testsupport {

ScopedRegistryDir::ScopedRegistryDir()
    : saved_(qgetenv("FOTARIUM_REGISTRY_DIR")), hadValue_(qEnvironmentVariableIsSet("FOTARIUM_REGISTRY_DIR"))
{
    qputenv("FOTARIUM_REGISTRY_DIR", dir_.path().toLocal8Bit());
}

ScopedRegistryDir::~ScopedRegistryDir()
{
    // qgetenv gives an empty array for an unset variable as well as an empty one; the flag keeps
    // the two apart.
    if (hadValue_)
        qputenv("FOTARIUM_REGISTRY_DIR", saved_);
    else
        qunsetenv("FOTARIUM_REGISTRY_DIR");
}

namespace {

void Restore(const char* name, const QByteArray& value, bool hadValue)
{
    if (hadValue)
        qputenv(name, value);
    else
        qunsetenv(name);
}

} // namespace

ScopedHomeDir::ScopedHomeDir()
    : home_{"HOME", qgetenv("HOME"), qEnvironmentVariableIsSet("HOME")},
      config_{"XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME"), qEnvironmentVariableIsSet("XDG_CONFIG_HOME")}
{
    qputenv("HOME", dir_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/.config")).toLocal8Bit());
}

ScopedHomeDir::~ScopedHomeDir()
{
    Restore(home_.name, home_.value, home_.hadValue);
    Restore(config_.name, config_.value, config_.hadValue);
}

QString SharedFixtureDir()
{
    if (qEnvironmentVariableIsSet("FOTARIUM_SHARED_FIXTURES"))
        return qEnvironmentVariable("FOTARIUM_SHARED_FIXTURES");
    // cdUp runs before each look, so the search starts in the parent of the source folder and ends
    // when the root has no parent.
    for (QDir dir(platform::buildinfo::SourceDir()); dir.cdUp();)
        if (QFileInfo(dir.filePath(QStringLiteral("shared/fixtures"))).isDir())
            return dir.filePath(QStringLiteral("shared/fixtures"));
    return {};
}

QString SharedFixture(const QString& Relative)
{
    const QString dir = SharedFixtureDir();
    if (dir.isEmpty())
        return {};
    const QString path = QDir(dir).filePath(Relative);
    // Existence is checked here, also for a folder taken unchecked from the environment.
    return QFileInfo::exists(path) ? path : QString();
}

std::string MissingSharedFixture(const QString& Relative)
{
    const QString dir = SharedFixtureDir();
    const QString where = dir.isEmpty() ? QStringLiteral("no shared fixtures found beside the source tree")
                                        : QStringLiteral("not in ") + dir;
    return QStringLiteral("shared fixture %1 missing (%2; FOTARIUM_SHARED_FIXTURES names the folder)")
        .arg(Relative, where)
        .toStdString();
}

} // namespace testsupport
