// The coordinate-system dialog: its logic over a small preset list, and the form offscreen
// (typing a code, choosing projection and datum). With FOTARIUM_GPS_SHOTS naming a folder
// the form over PROJ's whole list is saved there as coordconv-dialog.png.

#include "kartiva/gps/CoordConv.h"
#include "kartiva/gps/DlgCoordConv.h"
#include "kartiva/gps/tests/KitDouble.h"
#include "platform/testing/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Type "1" marks a projected system and "2" a geographic one. The name carries projection and
// datum separated by " / "; a name without that separator has no datum.
TCoordinateSys Entry(const char* name, const char* epsg, const char* area, const char* type = "1")
{
    return MakeCoordinateSys(QString::fromUtf8(name), QStringLiteral("EPSG:") + epsg, epsg, QString::fromUtf8(area), type);
}

class CoordConvDlgTest : public ::testing::Test {
protected:
    CoordConvDlgTest()
    {
        // The list takes the way through a file, so the dialog works on entries that were written
        // and read back. The kit double keeps PROJ out of these tests.
        WritePresetFile(dir_.filePath("PreSet.dat"),
                        {Entry("DHDN / Gauss-Kruger zone 3", "31467", "Germany - west of 10.5\u00b0E"),
                         Entry("DHDN / Gauss-Kruger zone 4", "31468", "Germany - 10.5\u00b0E to 13.5\u00b0E"),
                         Entry("WGS 84", "4326", "World.", "2")});
        conv_->LoadPreSets(dir_.filePath("PreSet.dat"), true);
    }

    // Only lent: the fixture holds the reference, and the dialogs are locals of the test body that
    // end before it.
    ICoordConv* Conv() { return conv_.Get(); }

    QTemporaryDir dir_;
    ComPtr<TCoordConv> conv_{new TCoordConv(std::make_unique<TKitDouble>(std::make_shared<TKitScript>()))};
};

// Joining the entries lets one comparison check their number, text and order.
std::string Items(const TCoordConvDlgLogic::TBox& box)
{
    return box.Items.join("|").toStdString();
}

} // namespace

TEST_F(CoordConvDlgTest, ShownWithAPreselectedCode)
{
    TCoordConvDlgLogic dlg(Conv(), "31468");
    dlg.FormShow();
    // Two entries share the projection DHDN, which is listed once.
    EXPECT_EQ(Items(dlg.cbProjection), "DHDN|WGS 84");
    EXPECT_EQ(dlg.cbProjection.Text, "DHDN");
    EXPECT_EQ(Items(dlg.cbEpsg), "31467|31468|4326");
    EXPECT_EQ(dlg.cbEpsg.ItemIndex, 1);
    // Holds only the datums of the chosen projection, whereas the code box above keeps the codes
    // of all systems.
    EXPECT_EQ(Items(dlg.cbDatum), "Gauss-Kruger zone 3|Gauss-Kruger zone 4");
    EXPECT_EQ(dlg.cbDatum.Text, "Gauss-Kruger zone 4");
    EXPECT_EQ(dlg.meArea, "Germany - 10.5\u00b0E to 13.5\u00b0E");
    EXPECT_TRUE(dlg.cbDatum.Enabled);
    EXPECT_TRUE(dlg.btnOKEnabled);
    // The result fields below are read only after this handler has run.
    dlg.btnOKClick();
    EXPECT_EQ(dlg.Projection, "DHDN");
    EXPECT_EQ(dlg.Datum, "Gauss-Kruger zone 4");
    EXPECT_EQ(dlg.Epsg, "31468");
}

TEST_F(CoordConvDlgTest, ChoosingProjectionDatumAndCode)
{
    TCoordConvDlgLogic dlg(Conv(), QString());
    dlg.FormShow();
    // Without a preselected code nothing is chosen, and -1 stands for no selection.
    EXPECT_EQ(dlg.cbProjection.ItemIndex, -1);
    EXPECT_TRUE(dlg.cbDatum.Items.isEmpty());
    EXPECT_FALSE(dlg.cbDatum.Enabled);
    EXPECT_EQ(dlg.cbDatum.Color, TCoordConvDlgLogic::clBtnFace);
    EXPECT_FALSE(dlg.btnOKEnabled);

    // A projection alone does not enable OK.
    dlg.EditProjection("DHDN");
    // Choosing the projection fills the datum list but selects nothing in it, because two codes
    // are still possible.
    EXPECT_EQ(Items(dlg.cbDatum), "Gauss-Kruger zone 3|Gauss-Kruger zone 4");
    EXPECT_EQ(dlg.cbDatum.ItemIndex, -1);
    EXPECT_TRUE(dlg.cbDatum.Enabled);
    EXPECT_EQ(dlg.cbDatum.Color, TCoordConvDlgLogic::clWindow);
    EXPECT_EQ(dlg.cbEpsg.ItemIndex, -1);
    EXPECT_FALSE(dlg.btnOKEnabled);
    // With the datum the code is found.
    dlg.EditDatum("Gauss-Kruger zone 3");
    EXPECT_EQ(dlg.cbEpsg.Text, "31467");
    EXPECT_EQ(dlg.meArea, "Germany - west of 10.5\u00b0E");
    EXPECT_TRUE(dlg.btnOKEnabled);
    // A datum without a code of its own leaves the code's selection as it was.
    dlg.EditDatum("Gauss-Kruger zone 9");
    EXPECT_EQ(dlg.cbEpsg.Text, "31467");
    // Clearing the datum, unlike naming an unknown one, also clears the code and so disables OK
    // again.
    dlg.EditDatum("");
    EXPECT_EQ(dlg.cbEpsg.ItemIndex, -1);
    EXPECT_FALSE(dlg.btnOKEnabled);
    // A projection whose entry has no datum finds its code at once.
    dlg.EditProjection("WGS 84");
    EXPECT_EQ(dlg.cbEpsg.Text, "4326");
    // "WGS 84" has no " / " part, so there is no datum to offer and the projection alone settles
    // the code.
    EXPECT_EQ(Items(dlg.cbDatum), "");
    EXPECT_TRUE(dlg.btnOKEnabled);

    // A typed code enables OK at once and, when known, shows its system.
    TCoordConvDlgLogic typed(Conv(), QString());
    typed.FormShow();
    // "3" is no code of the list, yet any typed text is enough for OK; the projection stays empty
    // until the code is known.
    typed.EditEpsg("3");
    EXPECT_TRUE(typed.btnOKEnabled);
    EXPECT_TRUE(typed.cbDatum.Enabled);
    EXPECT_EQ(typed.cbProjection.Text, "");
    typed.EditEpsg("31467");
    EXPECT_EQ(typed.cbProjection.Text, "DHDN");
    EXPECT_EQ(typed.cbDatum.Text, "Gauss-Kruger zone 3");
    EXPECT_EQ(typed.meArea, "Germany - west of 10.5\u00b0E");
    typed.EditEpsg("99999"); // unknown: projection stays, datums of no projection
    EXPECT_EQ(typed.cbProjection.Text, "DHDN");
    EXPECT_TRUE(typed.cbDatum.Items.isEmpty());
    EXPECT_TRUE(typed.btnOKEnabled);
}

TEST_F(CoordConvDlgTest, WithoutConverterTheDialogFails)
{
    TCoordConvDlgLogic dlg(nullptr, "31467");
    // The constructor accepts the null converter; the failure comes when the dialog is shown.
    EXPECT_EQ(testsupport::ErrorOf([&] { dlg.FormShow(); }), "Konnte KoordinatenKonverter nicht laden/initalisieren!");
}

TEST_F(CoordConvDlgTest, FormOffscreen)
{
    TCoordConvDlg form(Conv(), QString());
    EXPECT_EQ(form.windowTitle(), "Coordinate system");
    EXPECT_EQ(form.size(), QSize(302, 280));
    EXPECT_EQ(form.lblProjection->text(), "Projection:");
    EXPECT_EQ(form.lblDatum->text(), "Date:");
    EXPECT_EQ(form.lblEpsg->text(), "EPSG:");
    EXPECT_EQ(form.lblArea->text(), "Area:");
    EXPECT_EQ(form.btnOK->text(), "OK");
    EXPECT_EQ(form.btnCancel->text(), "Cancel");
    // Called before show, so that the boxes are filled when the window appears.
    form.Prepare();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(form.btnOK->isEnabled());
    EXPECT_FALSE(form.cbDatum->isEnabled());

    // Typing a code enables OK with the first key.
    form.cbEpsg->lineEdit()->setFocus();
    QTest::keyClick(form.cbEpsg->lineEdit(), Qt::Key_3);
    EXPECT_TRUE(form.btnOK->isEnabled());
    // The keys arrive one by one, so the handler also sees 314 and 3146 on the way. Only the full
    // 31467 matches an entry and fills the other boxes.
    QTest::keyClicks(form.cbEpsg->lineEdit(), "1467");
    EXPECT_EQ(form.cbEpsg->currentText(), "31467");
    EXPECT_EQ(form.cbProjection->currentText(), "DHDN");
    EXPECT_EQ(form.cbDatum->currentText(), "Gauss-Kruger zone 3");
    EXPECT_EQ(form.meArea->toPlainText(), "Germany - west of 10.5\u00b0E");
    QTest::keyClick(form.cbEpsg->lineEdit(), Qt::Key_Backspace);
    // Deleting a digit must leave the shortened text as typed; the box may not complete it back to
    // 31467.
    EXPECT_EQ(form.cbEpsg->currentText(), "3146");

    // Choosing a projection alone does not enable OK; its datum does.
    TCoordConvDlg other(Conv(), QString());
    other.Prepare();
    other.show();
    // Changing the index from code must have the same effect on the form as a choice by the user.
    other.cbProjection->setCurrentIndex(other.cbProjection->findText("DHDN"));
    EXPECT_FALSE(other.btnOK->isEnabled());
    EXPECT_TRUE(other.cbDatum->isEnabled());
    EXPECT_EQ(other.cbDatum->count(), 2);
    // Index 1 is the second datum, Gauss-Kruger zone 4, and leads to 31468.
    other.cbDatum->setCurrentIndex(1);
    EXPECT_EQ(other.cbEpsg->currentText(), "31468");
    // ASSERT, because a disabled button ignores the click and the checks after it would say
    // nothing.
    ASSERT_TRUE(other.btnOK->isEnabled());
    QTest::mouseClick(other.btnOK, Qt::LeftButton);
    EXPECT_EQ(other.result(), QDialog::Accepted);
    // The chosen code can still be read from the logic after the form has closed.
    EXPECT_EQ(other.Logic().Epsg, "31468");
}

TEST(CoordConvDlgShot, OverProjsList)
{
    const QString folder = qEnvironmentVariable("FOTARIUM_GPS_SHOTS");
    // Without the variable the test is skipped, not failed, so an ordinary run writes no pictures.
    if (folder.isEmpty())
        GTEST_SKIP() << "FOTARIUM_GPS_SHOTS names no folder";
    QTemporaryDir dir;
    // Built without a kit double, so InitTransformer lists the systems PROJ really knows. The
    // preset file goes to the temporary folder and is removed with it.
    ComPtr<TCoordConv> conv(new TCoordConv());
    conv->InitTransformer(dir.path());
    TCoordConvDlg form(conv.Get(), "31467");
    form.Prepare();
    form.show();
    // The pictures are taken only once the window is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.grab().save(folder + "/coordconv-dialog.png"));
    // The second picture shows the form after another projection replaced the one of the
    // preselected code.
    form.cbProjection->setCurrentIndex(form.cbProjection->findText("ETRS89"));
    EXPECT_TRUE(form.grab().save(folder + "/coordconv-dialog-projection.png"));
}
