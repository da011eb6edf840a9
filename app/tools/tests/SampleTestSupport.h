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
    QTemporaryDir dir;
    QString folder;

    // Runs the maker; false with the failure added to the test when it does not succeed.
    bool Make()
    {
        if (!dir.isValid()) {
            ADD_FAILURE() << "no temporary folder";
            return false;
        }
        const QDir build(QStringLiteral(FOTARIUM_BUILD_REGISTRY));
        for (const QString& hive : build.entryList({QStringLiteral("*.reg")}, QDir::Files))
            if (!QFile::copy(build.filePath(hive), QDir(registry.path()).filePath(hive))) {
                ADD_FAILURE() << "cannot copy " << qPrintable(hive);
                return false;
            }
        folder = dir.filePath(QStringLiteral("sample"));
        QProcess maker;
        maker.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        maker.start(QStringLiteral(FOTARIUM_SAMPLE_MAKER), {folder + QStringLiteral("/Sample.ova")});
        if (!maker.waitForFinished(120000) || maker.exitCode() != 0) {
            ADD_FAILURE() << "the sample maker failed: " << maker.readAllStandardError().constData();
            return false;
        }
        return true;
    }
};

} // namespace sampletest
