// kartivagpswriter as a program: started by hand it runs once per user session; a second
// start by hand says so and ends. Its window's menu holds "&Quit".

#include "kartiva/gps/gpswriter/FormMain.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"

#include <gtest/gtest.h>

#include <QMenu>

TEST(WriterProgram, ASecondStartByHandSaysSoAndEnds)
{
    TRemoteEnvironment env(QStringLiteral(WRITER_REGISTRY_DIR));
    TLineProcess first;
    ASSERT_TRUE(first.Start(QStringLiteral(KARTIVAGPSWRITER_PATH), {QStringLiteral("silent")}));
    env.Track(first.Pid());
    ASSERT_EQ(first.ReadLine(), QStringLiteral("ready"));

    QProcess second;
    second.start(QStringLiteral(KARTIVAGPSWRITER_PATH), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardError()).trimmed(), QStringLiteral("Die Anwendung läuft bereits!"));
    EXPECT_EQ(first.Process().state(), QProcess::Running);

    // A termination request quits as "&Quit" does.
    ::kill(first.Pid(), SIGTERM);
    ASSERT_TRUE(first.Process().waitForFinished(10000));
    EXPECT_EQ(first.Process().exitCode(), 0);
    // Free again.
    TLineProcess third;
    ASSERT_TRUE(third.Start(QStringLiteral(KARTIVAGPSWRITER_PATH), {}));
    env.Track(third.Pid());
    EXPECT_EQ(third.ReadLine(), QStringLiteral("ready"));
    ::kill(third.Pid(), SIGTERM);
    EXPECT_TRUE(third.Process().waitForFinished(10000));
}

TEST(WriterProgram, TheWindowsMenu)
{
    TFormMain form(false);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("FormMain"));
    ASSERT_EQ(form.mnuPopup->actions().size(), 1);
    EXPECT_EQ(form.mnuExit->text(), QStringLiteral("&Quit"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Writer());
}
