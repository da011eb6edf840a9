#include "platform/testing/TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

// The program starts with its dialogs installed and, its main window still to come,
// reports its version and ends.
TEST(ProgramTest, StartsAndReportsItsVersion)
{
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("QT_FONT_DPI");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FOTARIUM_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    EXPECT_EQ(program.readAllStandardOutput().trimmed(), QByteArray("Fotarium " FOTARIUM_VERSION));
}
