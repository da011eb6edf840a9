#pragma once
// The sample album made by the maker into a folder of the test, with a registry of the
// test's own: a copy of the build tree's, where the local module, the map library, the
// raster module and the GPS library are registered.

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace sampletest {

class TSampleFolder {
public:
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home; // the maker describes the global map in the user's data folder
    QTemporaryDir dir;
    QString folder;

    ~TSampleFolder()
    {
        if (hadDataHome_)
            qputenv("XDG_DATA_HOME", dataHome_);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    // Runs the maker; false with the failure added to the test when it does not succeed.
    bool Make()
    {
        if (!dir.isValid()) {
            ADD_FAILURE() << "no temporary folder";
            return false;
        }
        // The machine's hives without the maps a sample made by ./run left for new users:
        // the test's user takes over only the maps of its own sample.
        const QDir build(QStringLiteral(FOTARIUM_BUILD_REGISTRY));
        for (const QString& hive : build.entryList({QStringLiteral("HKEY_LOCAL_MACHINE.reg"),
                                                    QStringLiteral("HKEY_CLASSES_ROOT.reg")},
                                                   QDir::Files)) {
            QFile in(build.filePath(hive));
            QFile out(QDir(registry.path()).filePath(hive));
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
                ADD_FAILURE() << "cannot copy " << qPrintable(hive);
                return false;
            }
            bool skipping = false;
            for (const QByteArray& line : in.readAll().split('\n')) {
                if (line.startsWith('['))
                    skipping = line.contains("\\NewUserSettings\\StandardMaps]");
                if (!skipping)
                    out.write(line + '\n');
            }
        }
        folder = dir.filePath(QStringLiteral("sample"));
        hadDataHome_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        dataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral(".local/share")).toUtf8());
        QProcess maker;
        maker.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        maker.start(QStringLiteral(FOTARIUM_SAMPLE_MAKER), {folder + QStringLiteral("/Sample.ova")});
        if (!maker.waitForFinished(120000) || maker.exitCode() != 0) {
            ADD_FAILURE() << "the sample maker failed: " << maker.readAllStandardError().constData();
            return false;
        }
        return true;
    }

private:
    bool hadDataHome_ = false;
    QByteArray dataHome_;
};

} // namespace sampletest
