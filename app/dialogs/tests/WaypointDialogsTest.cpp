// The program's own "Calculate coordinates" and "Reduce waypoints" dialogs, played through
// the modal runner; a screenshot of the first for people to look at.

#include "app/dialogs/ServerForms.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "app/dialogs/WaypointDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// Clicks OK and answers what the dialog decided.
int ClickOk(QDialog& Dialog)
{
    Dialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    // A dialog that refuses OK stays open and its result is not Accepted, so a blocked click
    // answers 2.
    return Dialog.result() == QDialog::Accepted ? 1 : 2;
}

} // namespace

TEST(WaypointDialogs, CalculateCoordinatesPresetsAndReadsTheManualOffset)
{
    // Keeps the screenshot to one, taken before the manual method changes what the dialog shows.
    bool shot = false;
    TModal modal([&](QDialog& Dialog) {
        EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Calculate coordinates"));
        EXPECT_TRUE(Dialog.findChild<QRadioButton*>(QStringLiteral("rbPicturesSelected"))->isChecked());
        EXPECT_TRUE(Dialog.findChild<QRadioButton*>(QStringLiteral("rbMethodAutomatic"))->isChecked());
        auto* text = Dialog.findChild<QLineEdit*>(QStringLiteral("txtMethodManual"));
        EXPECT_EQ(text->text(), QStringLiteral("+00:00:00"));
        // The offset can be edited only after the manual method has been picked.
        EXPECT_FALSE(text->isEnabled());
        if (!shot) {
            shot = true;
            Dialog.adjustSize();
            Dialog.grab().save(QDir::temp().filePath(QStringLiteral("fotarium-calccoords.png")));
        }
        Dialog.findChild<QRadioButton*>(QStringLiteral("rbMethodManual"))->setChecked(true);
        EXPECT_TRUE(text->isEnabled());
        text->setText(QStringLiteral("-01:30:00"));
        return ClickOk(Dialog);
    });
    TCalcCoordsChoice choice;
    choice.SelectedOnly = true;
    ASSERT_TRUE(GetWaypointDialogs().CalcCoords(nullptr, choice));
    EXPECT_FALSE(choice.Automatic);
    EXPECT_TRUE(choice.SelectedOnly);
    // The offset is in days: minus one and a half hours is -1.5 / 24 = -0.0625, which a double
    // holds exactly.
    EXPECT_DOUBLE_EQ(choice.Offset, -0.0625);
}

// 75 minutes is no valid time part, so OK must not close the dialog. The handler then answers 2
// itself to end it, and CalcCoords reports false.
TEST(WaypointDialogs, AnInvalidOffsetKeepsTheDialogOpen)
{
    TModal modal([](QDialog& Dialog) {
        Dialog.findChild<QRadioButton*>(QStringLiteral("rbMethodManual"))->setChecked(true);
        Dialog.findChild<QLineEdit*>(QStringLiteral("txtMethodManual"))->setText(QStringLiteral("+00:75:00"));
        EXPECT_EQ(ClickOk(Dialog), 2);
        return 2;
    });
    TCalcCoordsChoice choice;
    EXPECT_FALSE(GetWaypointDialogs().CalcCoords(nullptr, choice));
}

// The 6 handed over becomes the upper limit of the step, while the lower limit is 2, where the
// dialog also starts.
TEST(WaypointDialogs, ReduceOffersTwoToTheMaximum)
{
    TModal modal([](QDialog& Dialog) {
        auto* step = Dialog.findChild<QSpinBox*>(QStringLiteral("txtStep"));
        EXPECT_EQ(step->minimum(), 2);
        EXPECT_EQ(step->maximum(), 6);
        EXPECT_EQ(step->value(), 2);
        step->setValue(3);
        return ClickOk(Dialog);
    });
    // Starts at a value the dialog cannot give, so the 3 must have come from it.
    int k = 0;
    ASSERT_TRUE(GetWaypointDialogs().ReduceWaypoints(nullptr, 6, k));
    EXPECT_EQ(k, 3);
}
