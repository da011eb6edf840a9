// "Calculate coordinates" and "Reduce waypoints": the offset read from the time text, the
// message for a text that is no time of day, the step range; the forms played through the
// modal runner.

#include "app/dialogs/GeotagDialogs.h"
#include "app/dialogs/ServerForms.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "model/DialogService.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <functional>

namespace {

} // namespace

// Checks the two waypoint dialogs, partly on the logic object alone and partly through the real
// forms. A scripted dialog service answers and records message boxes, while a modal runner
// receives each opened form, operates its controls and returns its result. Offsets are fractions
// of a day, so "-01:30:00" is -5400 / 86400 = -0.0625. A message has to be announced to the
// service before the step that shows it, and a modal runner has to exist before the dialog is
// opened.
TEST(CalcCoordsDialog, OffsetTable)
{
    TScriptedDialogService user;
    TScopedDialogService scoped(&user);
    constexpr double Previous = 0.5;
    struct {
        bool Automatic;
        const char* Text;
        bool Closes;
        double Offset;
        const char* Message; // the error shown, empty for none
    } cases[] = {
        {false, "-01:30:00", true, -0.0625, ""},
        {false, "+00:00:00", true, 0, ""},
        {false, "+01:00:00", true, 1.0 / 24, ""},
        {false, "-00:00:30", true, -30.0 / 86400, ""},
        {false, " 02:00:00", true, 2.0 / 24, ""},
        {false, "+23:59:59", true, 86399.0 / 86400, ""},
        {true, "+25:99:99", true, 0, ""},
        {true, "garbage", true, 0, ""},
        {false, "25:00:00", false, Previous, "'25:00:00' is not a valid time"},
        {false, "+01:75:00", false, Previous, "'01:75:00' is not a valid time"},
        {false, "-", false, Previous, "'' is not a valid time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // The service is shared by the rows, so messages recorded for the previous one must go
        // first.
        user.Asked.clear();
        if (*c.Message)
            user.ExpectMessage(mrOK);
        TCalcCoordsLogic logic;
        // A value that no row produces: if it is still there after Confirm, the refused text left
        // the offset alone.
        logic.Offset = Previous;
        logic.Show();
        // With the automatic method the text is not judged at all: "garbage" closes the dialog
        // with offset 0.
        logic.MethodAutomatic = c.Automatic;
        logic.TimeText = QString::fromLatin1(c.Text);
        EXPECT_EQ(logic.Confirm(), c.Closes);
        EXPECT_DOUBLE_EQ(logic.Offset, c.Offset);
        EXPECT_EQ(logic.Automatic, c.Automatic);
        // The quoted text comes without its sign: "+01:75:00" is reported as '01:75:00', and a
        // lone "-" as an empty text.
        if (*c.Message)
            EXPECT_EQ(user.Asked, QStringList{QStringLiteral("message %1 %2").arg(mdtError).arg(QLatin1String(c.Message))});
        else
            EXPECT_TRUE(user.Asked.isEmpty());
    }
    EXPECT_TRUE(user.Unexpected.isEmpty());
}

TEST(CalcCoordsDialog, TheTimeEditTakesTheMaskOfTheSignedTime)
{
    // In a Qt mask # takes a digit or a sign and 9 a digit, while the part after the semicolon
    // makes the space the blank character.
    EXPECT_EQ(QtInputMask(QString::fromLatin1(SCalcCoordsTimeMask)), QStringLiteral("#99:99:99; "));
    TCalcCoordsLogic logic;
    TCalcCoordsDlg form(logic, nullptr);
    EXPECT_EQ(form.txtMethodManual->text(), QStringLiteral("+00:00:00"));
    // One sign, six digits and two colons make nine characters.
    EXPECT_EQ(form.txtMethodManual->maxLength(), 9);
    form.txtMethodManual->clear();
    form.txtMethodManual->setFocus();
    // The keys go in one at a time, as when typing. The mask steps over the colons, so seven keys
    // fill all nine places.
    for (const QString& key : {QStringLiteral("-"), QStringLiteral("013000")})
        for (QChar ch : key)
            form.txtMethodManual->insert(QString(ch));
    EXPECT_EQ(form.txtMethodManual->text(), QStringLiteral("-01:30:00"));
    // Letters do not fit the digit places and leave them blank; text() omits blanks, so just the
    // sign and the colons remain.
    form.txtMethodManual->setText(QStringLiteral("+ab:cd:ef"));
    EXPECT_EQ(form.txtMethodManual->text(), QStringLiteral("+::"));
}

TEST(CalcCoordsDialog, FormPresetsGroupsAndKeepsItselfOpenOnAnInvalidTime)
{
    TScriptedDialogService user;
    TScopedDialogService scoped(&user);
    int runs = 0;
    TModal modal([&](QDialog& Dialog) {
        ++runs;
        auto* form = dynamic_cast<TCalcCoordsDlg*>(&Dialog);
        EXPECT_TRUE(form);
        // An ASSERT macro returns without a value and cannot be used in a lambda that returns int,
        // hence the check and return by hand.
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Calculate coordinates"));
        QStringList groups;
        for (QGroupBox* box : form->findChildren<QGroupBox*>())
            groups << box->title();
        EXPECT_EQ(groups, QStringList({QStringLiteral("Pictures"), QStringLiteral("Calculation method")}));
        EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("lblMethodAutomatic")));
        EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("lblMethodAutomatic"))->text(),
                  QStringLiteral("At least one of the route pictures must be positioned correctly."));
        EXPECT_TRUE(form->rbPicturesSelected->isChecked());
        EXPECT_TRUE(form->rbMethodAutomatic->isChecked());
        EXPECT_FALSE(form->txtMethodManual->isEnabled());
        form->rbMethodManual->setChecked(true);
        EXPECT_TRUE(form->txtMethodManual->isEnabled());

        // Must come before the click, because the message box opens while click() is still
        // running.
        user.ExpectMessage(mrOK);
        form->txtMethodManual->setText(QStringLiteral("+25:00:00"));
        form->btnOK->click();
        EXPECT_NE(form->result(), int(QDialog::Accepted)) << "an invalid time keeps the dialog open";
        EXPECT_EQ(user.Asked.size(), 1);

        // The same dialog goes on after the refused time, so the second OK shows that an error
        // does not leave it stuck.
        form->rbPicturesAll->setChecked(true);
        form->txtMethodManual->setText(QStringLiteral("-01:30:00"));
        form->btnOK->click();
        return form->result();
    });
    TCalcCoordsChoice choice;
    // Both presets differ from what the form is set to later, so the checks below prove that the
    // choice was written back.
    choice.SelectedOnly = true;
    choice.Offset = 0.25;
    ASSERT_TRUE(GetWaypointDialogs().CalcCoords(nullptr, choice));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(choice.SelectedOnly);
    EXPECT_FALSE(choice.Automatic);
    EXPECT_EQ(choice.ManualText, QStringLiteral("-01:30:00"));
    EXPECT_DOUBLE_EQ(choice.Offset, -0.0625);
    EXPECT_TRUE(user.Unexpected.isEmpty());
}

TEST(CalcCoordsDialog, ScreenshotOfCalculateCoordinates)
{
    // The runner just fills in the form for the picture and does not press OK, so the call below
    // reports a cancelled dialog.
    TDialogShot shot(QStringLiteral("CalculateCoordinates.png"), [](QDialog& Dialog) {
        if (auto* form = dynamic_cast<TCalcCoordsDlg*>(&Dialog)) {
            form->rbMethodManual->setChecked(true);
            form->txtMethodManual->setText(QStringLiteral("-01:30:00"));
        }
    });
    TCalcCoordsChoice choice;
    EXPECT_FALSE(GetWaypointDialogs().CalcCoords(nullptr, choice));
}

// Max is the highest step offered, 9 for ten waypoints, and 2 is the lowest. With Max 1 the upper
// limit is raised to 2, so the range never turns upside down and 2 is the one value left.
TEST(ReduceWaypointsDialog, TenWaypointsAllowStepsTwoToNineStartingAtTwo)
{
    struct {
        int Max;
        int Typed;
        int Minimum, Maximum, Step;
    } cases[] = {
        {9, 5, 2, 9, 5},
        {9, 20, 2, 9, 9},
        {1, 7, 2, 2, 2}, // two waypoints: nothing to choose
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Max);
        TModal modal([&](QDialog& Dialog) {
            auto* form = dynamic_cast<TReduceWptsDlg*>(&Dialog);
            EXPECT_TRUE(form);
            if (!form)
                return int(QDialog::Rejected);
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Reduce waypoints"));
            EXPECT_EQ(form->txtStep->minimum(), c.Minimum);
            EXPECT_EQ(form->txtStep->maximum(), c.Maximum);
            EXPECT_EQ(form->txtStep->value(), 2);
            EXPECT_TRUE(form->btnHelp);
            // QSpinBox pulls a value into its range: 20 becomes 9 in the second row, and 7 becomes
            // 2 in the third.
            form->txtStep->setValue(c.Typed);
            form->btnOK->click();
            return form->result();
        });
        // 0 lies outside every range, so the step compared below must have come from the dialog.
        int step = 0;
        ASSERT_TRUE(GetWaypointDialogs().ReduceWaypoints(nullptr, c.Max, step));
        EXPECT_EQ(step, c.Step);
    }
    // Cancelling must leave the caller's variable as it was, here 7.
    TModal cancel([](QDialog&) { return int(QDialog::Rejected); });
    int step = 7;
    EXPECT_FALSE(GetWaypointDialogs().ReduceWaypoints(nullptr, 9, step));
    EXPECT_EQ(step, 7);
}
