// The launcher: its desktop entry, and its window offscreen over the built GPS library
// registered into a scoped registry, with every question through the scripted dialog
// service. With FOTARIUM_GPS_SHOTS naming a folder the window is saved there.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/applet/MainForm.h"
#include "model/DialogService.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

void RegisterLibrary()
{
    TModuleLibrary lib(QFileInfo(QStringLiteral(KARTIVAGPS_PATH)).absoluteFilePath());
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(lib.RequireProc("DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
}

void InstallModuleList()
{
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.OpenKey(QString::fromLatin1(SGPSModulesKey), true);
    reg.WriteString(QStringLiteral("Simulation"), QStringLiteral("KartivaSimulation.GPSModule"));
}

// Clicks Button; the modal window it opens is recorded by its title and closed.
QStringList ClickAndCloseModal(QPushButton* Button)
{
    auto seen = std::make_shared<QStringList>();
    QTimer::singleShot(0, [seen] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen->append(modal->windowTitle());
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        }
    });
    QTest::mouseClick(Button, Qt::LeftButton);
    // Without a modal window the timer is still waiting: let it find none.
    QCoreApplication::processEvents();
    return *seen;
}

} // namespace

TEST(KartivaApplet, DesktopEntryIsTheOneEntry)
{
    QFile file(QStringLiteral(KARTIVA_DESKTOP_PATH));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QRegularExpression("^\\[")), QStringList({"[Desktop Entry]"}));
    EXPECT_TRUE(lines.contains("Name=Kartiva"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Comment=") + QString::fromLatin1(SAppletHelp)));
    EXPECT_TRUE(lines.contains("Exec=kartivaapplet"));
}

TEST(KartivaApplet, WindowOpensTheReceiverListAndDoneEndsIt)
{
    testsupport::ScopedRegistryDir dir;
    RegisterLibrary();
    InstallModuleList();
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);

    TMainForm form;
    EXPECT_EQ(form.windowTitle(), "Kartiva");
    EXPECT_EQ(form.size(), QSize(201, 97));
    EXPECT_EQ(form.btnGPS->text(), "Configure GPS Receiver");
    EXPECT_EQ(form.btnClose->text(), "Done");
    ASSERT_TRUE(form.Logic().Controller());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // With FOTARIUM_GPS_SHOTS naming a folder the window is saved there as applet.png.
    if (const QString folder = qEnvironmentVariable("FOTARIUM_GPS_SHOTS"); !folder.isEmpty()) {
        EXPECT_TRUE(form.grab().save(folder + "/applet.png"));
    }

    EXPECT_EQ(ClickAndCloseModal(form.btnGPS), QStringList({"Configure GPS-Receiver"}));
    EXPECT_TRUE(form.isVisible());

    QTest::mouseClick(form.btnClose, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.Asked.isEmpty());
    // Nothing was configured.
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QString::fromLatin1(SGPSReceiversKey)));
    QStringList names;
    reg.GetKeyNames(names);
    EXPECT_TRUE(names.isEmpty());
}

TEST(KartivaApplet, ControllerThatCannotBeMadeIsReportedAndTriedAgain)
{
    testsupport::ScopedRegistryDir dir;
    RegisterLibrary(); // but no module list
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);
    const QString error = "message 1 Registry access erros while opening list of installed receiver modules";

    dialogs.ExpectMessage(mrOK);
    TMainForm form;
    EXPECT_FALSE(form.Logic().Controller());
    EXPECT_EQ(dialogs.Asked, QStringList({error}));

    dialogs.ExpectMessage(mrOK);
    EXPECT_TRUE(ClickAndCloseModal(form.btnGPS).isEmpty());
    EXPECT_EQ(dialogs.Asked, QStringList({error, error}));

    // Once the module list exists, the button makes the controller and shows the list.
    InstallModuleList();
    EXPECT_EQ(ClickAndCloseModal(form.btnGPS), QStringList({"Configure GPS-Receiver"}));
    EXPECT_TRUE(form.Logic().Controller());
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
}
