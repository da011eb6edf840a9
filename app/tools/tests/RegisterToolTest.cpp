// The registration of a development build: the desktop's system information program found
// on the PATH is written where the about box looks, and its "System Info" button is enabled.

#include "app/ui/AboutBox.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

int Register(const QString& Path)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), Path);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(FOTARIUM_REGISTER),
               {QStringLiteral("/opt/fotarium"), QStringLiteral("/opt/fotarium/liborveladbnexus.so")});
    if (!tool.waitForFinished(20000))
        return -1;
    return tool.exitCode();
}

} // namespace

TEST(RegisterToolTest, TheSystemInformationProgramOnThePathEnablesSystemInfo)
{
    testsupport::ScopedRegistryDir registry;
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // Without one on the PATH nothing is registered and the button stays disabled.
    ASSERT_EQ(Register(bin.path()), 0);
    EXPECT_TRUE(InstalledSystemInfoPath().isEmpty());
    {
        TAboutDlg dlg(nullptr);
        EXPECT_FALSE(dlg.btnSysInfo->isEnabled());
    }

    const QString program = bin.filePath(QStringLiteral("hardinfo"));
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    ASSERT_EQ(Register(bin.path()), 0);
    EXPECT_EQ(InstalledSystemInfoPath(), program);
    {
        TAboutDlg dlg(nullptr);
        EXPECT_TRUE(dlg.btnSysInfo->isEnabled());
    }

    // What the hive holds already is kept.
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(SSystemInfoKey), true));
    reg.WriteString(QStringLiteral("PATH"), QStringLiteral("/usr/bin/true"));
    reg.CloseKey();
    ASSERT_EQ(Register(bin.path()), 0);
    EXPECT_EQ(InstalledSystemInfoPath(), QStringLiteral("/usr/bin/true"));
}
