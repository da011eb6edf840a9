// The setup and details dialogs offscreen with the scripted dialog service; the details
// dialog against the fake device. With FOTARIUM_GPS_SHOTS naming a folder the dialogs are
// saved there as PNG files.

#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "kartiva/gps/receivers/garmin/ConfigDlg.h"
#include "kartiva/gps/receivers/garmin/DetailsDlg.h"
#include "model/DialogService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Replaces the port lister for one scope, so the dialogs see a fixed list instead of the machine's
// ports. The destructor puts the previous lister back, which keeps one test's ports out of the
// next.
struct TPorts {
    explicit TPorts(QStringList ports)
    {
        // The lambda holds its own copy of the list, since it is called after the constructor's
        // parameter is gone.
        previous = SetGarminPortLister([ports] { return ports; });
    }
    ~TPorts() { SetGarminPortLister(previous); }
    TGarminPortLister previous;
};

void Shot(QWidget& w, const QString& name)
{
    // Without the variable nothing is saved and the test is unaffected. With it, a failed save, as
    // into a folder that does not exist, fails the test.
    if (const QString folder = qEnvironmentVariable("FOTARIUM_GPS_SHOTS"); !folder.isEmpty()) {
        EXPECT_TRUE(w.grab().save(folder + u'/' + name));
    }
}

} // namespace

// The number holds hundredths: 250 gives 2 and 50. The part after the point keeps two digits, so 5
// becomes "0.05" and not "0.5", while the part before it may grow, as in "12.34".
TEST(GarminDialogs, FormatsTheSoftwareVersion)
{
    EXPECT_EQ(FormatSoftwareVersion(250), "2.50");
    EXPECT_EQ(FormatSoftwareVersion(300), "3.00");
    EXPECT_EQ(FormatSoftwareVersion(5), "0.05");
    EXPECT_EQ(FormatSoftwareVersion(1234), "12.34");
}

// A configuration is a port and an interface code separated by a semicolon, with 1 for USB and 0
// for serial. OK is enabled only when the configured port matches an entry of the list.
TEST(GarminDialogs, SetupDialogSelectsTheConfiguredEntry)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);
    TPorts ports({"/dev/ttyS0", "/dev/ttyUSB0"});
    struct TCase {
        QString config;
        QString selected;
        bool ok;
    } cases[] = {{"USB;1", "USB", true}, {"COM7;0", "", false}, {"/dev/ttyUSB0;0", "/dev/ttyUSB0", true},
                 {"", "", false}};
    for (const TCase& c : cases) {
        TConfigDlg dialog;
        EXPECT_EQ(dialog.windowTitle(), "GPS-Receiver: GARMIN");
        EXPECT_EQ(dialog.size(), QSize(273, 105));
        EXPECT_FALSE(dialog.btnOK->isEnabled()) << "disabled at first";
        dialog.SetConfig(c.config);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Two listed ports and USB. The count stays 3 for COM7 too, so a configured port that is
        // absent is not added but leaves the selection empty.
        EXPECT_EQ(dialog.cbPort->count(), 3);
        EXPECT_EQ(dialog.cbPort->currentText(), c.selected) << c.config.toStdString();
        EXPECT_EQ(dialog.btnOK->isEnabled(), c.ok) << c.config.toStdString();
        if (c.config == "USB;1")
            Shot(dialog, "garmin-setup.png");
        dialog.close();
    }
    // Choosing a port enables OK, which hands back port and code.
    TConfigDlg dialog;
    // Starts from a port that is not in the list, so OK is disabled until the index changes below.
    dialog.SetConfig("COM7;0");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.cbPort->setCurrentIndex(1);
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Config(), "/dev/ttyUSB0;0");
    // The service spans the loop above as well, so this also proves that an absent port and an
    // empty configuration raise no message.
    EXPECT_TRUE(dialogs.Asked.isEmpty()) << dialogs.Asked.join('\n').toStdString();
}

// The code after the semicolon is "x", not a number, which gives one message. The dialog still
// opens afterwards.
TEST(GarminDialogs, SetupDialogWithAnUnreadableConfiguration)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);
    // The answer is scripted before the dialog runs, because the message comes up while the test
    // is still inside a dialog call.
    dialogs.ExpectMessage(mrOK);
    TPorts ports({"/dev/ttyS0"});
    TConfigDlg dialog;
    dialog.SetConfig("COM5;x");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Asserted rather than expected: the next line reads entry 0, which must exist.
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_TRUE(dialogs.Asked[0].endsWith("Unvalid configuration string")) << dialogs.Asked[0].toStdString();
    // The list as it was before the ports replaced it.
    ASSERT_EQ(dialog.cbPort->count(), 9);
    EXPECT_EQ(dialog.cbPort->itemText(0), "COM1");
    EXPECT_EQ(dialog.cbPort->itemText(8), "COM9");
    EXPECT_TRUE(dialog.isVisible());
}

// Runs the dialog against a fake serial device and checks that identification, protocols, position
// and record counts each reach their field.
TEST(GarminDialogs, DetailsDialogShowsTheDevice)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);
    TFakeGarminDevice device;
    device.SoftwareVersion = 250;
    device.Description = "Test Receiver";
    device.PositionLatitude = 51.3397;
    device.PositionLongitude = -2.5;
    device.Waypoints = {{"A", "", 1, 2}, {"B", "", 3, 4}};
    // The device is given its values before it starts, and the dialog is made afterwards because
    // it needs the port path.
    device.Start();
    TDetailsDlg dialog(0, device.PortPath());
    EXPECT_EQ(dialog.windowTitle(), "GARMIN-Receiver: Details");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialogs.Asked.isEmpty()) << dialogs.Asked.join('\n').toStdString();
    // The quotes and the line break belong to the displayed text. Version 250 appears as 2.50, as
    // in the setup of the device above.
    EXPECT_EQ(dialog.edtDeviceType->toPlainText(), "\"Test Receiver\nProduct: 413, version: 2.50\"");
    EXPECT_TRUE(dialog.memProtocols->toPlainText().contains("A100 - Waypoint Transfer Protocol [D108]"));
    EXPECT_TRUE(dialog.chkWaypoints->isChecked());
    EXPECT_FALSE(dialog.chkRealTime->isChecked());
    EXPECT_EQ(dialog.edtDateTime->text(), "01/01/2026  12:00:00");
    EXPECT_EQ(dialog.edtLatitude->text(), QString("51.3397000") + QChar(0xB0));
    // The sign comes first, then at least two digits before the point and seven after it, so -2.5
    // is shown as -02.5000000.
    EXPECT_EQ(dialog.edtLongitude->text(), QString("-02.5000000") + QChar(0xB0));
    EXPECT_EQ(dialog.edtWaypoints->text(), "2");
    EXPECT_EQ(dialog.edtTracks->text(), "0");
    EXPECT_TRUE(dialog.btnTurnOffPower->isEnabled());
    // The boxes are read-only.
    QTest::mouseClick(dialog.chkRealTime, Qt::LeftButton);
    // Still unchecked after the click, so the box keeps showing what the device reported.
    EXPECT_FALSE(dialog.chkRealTime->isChecked());
    Shot(dialog, "garmin-details-properties.png");
    dialog.Pages->setCurrentIndex(1);
    Shot(dialog, "garmin-details-information.png");
    dialog.close();
    EXPECT_FALSE(dialog.Logic().Device()) << "closing frees the device object";
}

// One unsupported request empties the whole dialog: the device can still be identified and offers
// its position, yet none of that is shown.
TEST(GarminDialogs, DetailsDialogWithoutDateAndTimeShowsNothing)
{
    TScriptedDialogService dialogs;
    TScopedDialogService scoped(&dialogs);
    dialogs.ExpectMessage(mrOK);
    TFakeGarminDevice device;
    // The array lists waypoints (A100 with D108) and position (A700 with D700) but no A600, the
    // date and time protocol, so that download is refused.
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}, {'A', 700}, {'D', 700}});
    device.Start();
    TDetailsDlg dialog(0, device.PortPath());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_TRUE(dialogs.Asked[0].endsWith("Download of date/time not supported by device.")) << dialogs.Asked[0].toStdString();
    EXPECT_TRUE(dialog.isVisible());
    // Even the product text stays empty, so a maintainer must not fill fields before the later
    // requests have succeeded.
    EXPECT_TRUE(dialog.edtDeviceType->toPlainText().isEmpty());
    EXPECT_TRUE(dialog.memProtocols->toPlainText().isEmpty());
    EXPECT_FALSE(dialog.chkWaypoints->isChecked());
    EXPECT_TRUE(dialog.edtLatitude->text().isEmpty());
    EXPECT_FALSE(dialog.btnTurnOffPower->isEnabled());
    // The failure also releases the device object while the dialog stays open, which fits the
    // disabled power button.
    EXPECT_FALSE(dialog.Logic().Device());
    Shot(dialog, "garmin-details-failed.png");
}
