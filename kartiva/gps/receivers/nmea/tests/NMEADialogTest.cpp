// The setup dialog of an NMEA receiver: what it shows for a configuration, when OK is
// enabled, the string it hands back, and a refused configuration ending it.

#include "kartiva/gps/receivers/nmea/FormConfig.h"
#include "kartiva/gps/receivers/nmea/NMEAReceiver.h"
#include "model/DialogService.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Takes a form through SetConfig, SetPorts and FormShow in that order, so a test can read the
// boxes as soon as the constructor ends. FormShow is called directly, so no window has to appear
// and exec does not block the test.
struct TShown {
    explicit TShown(const QString& config, const QStringList& ports = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")})
    {
        form.SetConfig(config);
        form.SetPorts(ports);
        form.FormShow();
    }
    nmea::TFormConfig form;
};

} // namespace

TEST(NMEADialog, ShowsTheConfiguration)
{
    // A value that its box does not offer leaves that box without a selection, and OK stays off.
    // The parity number picks None, Odd or Even for 0, 1 and 2, so "9600;7;2;2" shows 7, Even, 2,
    // while parity 3 shows nothing.
    const struct {
        const char* Config;
        const char* Port;
        const char* Baud; // "" no selection
        const char* Data;
        const char* Parity;
        const char* Stop;
        bool Ok;
    } cases[] = {
        {"", "", "4800", "8", "None", "1", false},
        {"/dev/ttyUSB0;9600;7;2;2", "/dev/ttyUSB0", "9600", "7", "Even", "2", true},
        {"COM3;4700;8;0;1", "COM3", "", "8", "None", "1", false},
        {"COM3;4800;8;3;1", "COM3", "4800", "8", "", "1", false},
        {"COM3;56000;5;1;1", "COM3", "56000", "", "Odd", "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Config);
        TShown s(QString::fromLatin1(c.Config));
        EXPECT_EQ(s.form.cbPort->currentText(), QString::fromLatin1(c.Port));
        // The count stays 2 even for COM3, which is not among the ports: the box shows the
        // configured port as its text and does not add it to the list.
        EXPECT_EQ(s.form.cbPort->count(), 2);
        EXPECT_EQ(s.form.cbBaud->currentText(), QString::fromLatin1(c.Baud));
        EXPECT_EQ(s.form.cbDatabits->currentText(), QString::fromLatin1(c.Data));
        EXPECT_EQ(s.form.cbParity->currentText(), QString::fromLatin1(c.Parity));
        EXPECT_EQ(s.form.cbStopbits->currentText(), QString::fromLatin1(c.Stop));
        EXPECT_EQ(s.form.btnOk->isEnabled(), c.Ok);
    }
}

TEST(NMEADialog, OkFollowsTheBoxesAndHandsBackTheString)
{
    // With an empty configuration the other boxes already hold 4800, 8, None and 1, so the missing
    // port alone keeps OK off, and typing one turns it on.
    TShown s{QString()};
    EXPECT_FALSE(s.form.btnOk->isEnabled());
    s.form.cbPort->setEditText(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(s.form.btnOk->isEnabled());
    s.form.cbBaud->setCurrentIndex(-1);
    EXPECT_FALSE(s.form.btnOk->isEnabled());
    s.form.cbBaud->setCurrentIndex(s.form.cbBaud->findText(QStringLiteral("19200")));
    s.form.cbParity->setCurrentIndex(1);
    s.form.cbStopbits->setCurrentIndex(1);
    // Index 0 is 7 data bits, while index 1 of the other two boxes gives parity 1 and 2 stop bits,
    // hence "19200;7;1;2" below.
    s.form.cbDatabits->setCurrentIndex(0);
    ASSERT_TRUE(s.form.btnOk->isEnabled());
    QTest::mouseClick(s.form.btnOk, Qt::LeftButton);
    EXPECT_EQ(s.form.result(), QDialog::Accepted);
    EXPECT_EQ(s.form.Config(), QStringLiteral("/dev/ttyUSB0;19200;7;1;2"));
}

TEST(NMEADialog, CaptionsAndARefusedConfiguration)
{
    nmea::TFormConfig form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("GPS-receiver: Generic NMEA"));
    EXPECT_EQ(form.lblPort->text(), QStringLiteral("COM Port:"));
    EXPECT_EQ(form.lblBaud->text(), QStringLiteral("&Baud rate:"));
    EXPECT_EQ(form.lblDatabits->text(), QStringLiteral("&Data bits:"));
    EXPECT_EQ(form.lblParity->text(), QStringLiteral("&Parity"));
    EXPECT_EQ(form.lblStopbits->text(), QStringLiteral("Stop Bits:"));
    EXPECT_EQ(form.cbBaud->count(), 8);
    EXPECT_EQ(form.cbPort->maxVisibleItems(), 3);
    EXPECT_TRUE(form.btnOk->isDefault());
    form.SetConfig(QStringLiteral("COM3;4800;8"));
    // SetConfig takes the three-field text without complaint; the refusal comes from FormShow.
    // Called directly, FormShow lets the exception out to its caller.
    EXPECT_THROW(form.FormShow(), EOleException);

    // Shown, the dialog reports the refusal and ends.
    TScriptedDialogService dialogs;
    // The answer has to be queued before exec, which then runs to its end without a user to close
    // the message.
    dialogs.ExpectMessage(mrOK);
    TScopedDialogService scoped(&dialogs);
    form.SetConfig(QStringLiteral("COM3;fast;8;0;1"));
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
}

TEST(NMEADialog, Screenshot)
{
    const QString folder = qEnvironmentVariable("FOTARIUM_GPS_SHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "FOTARIUM_GPS_SHOTS names no folder";
    TShown s(QStringLiteral("/dev/ttyUSB0;4800;8;0;1"));
    s.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.form));
    EXPECT_TRUE(s.form.grab().save(folder + "/nmea-setup.png"));
}
