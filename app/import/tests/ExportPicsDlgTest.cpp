// The "Export pictures" form over its logic, offscreen, and screenshots of its three pages.

#include "app/import/ExportPicsDlg.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace cattest;

namespace {

// Gives each test a fresh album and scripted answers for the dialogs the form opens. Answers have
// to be queued before the click that needs them, since the click handler is called directly and
// asks at once.
class ExportPicsDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Dialog.ova"));
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // A dialog nobody scripted fails the test here, and the next check catches the opposite
        // case, an answer that was never asked for.
        EXPECT_EQ(albums.dialogs.Unexpected, QStringList());
        EXPECT_TRUE(albums.dialogs.Finished()) << "every scripted answer was asked for";
        album.Reset();
        albums.CloseAll();
    }
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
};

TEST_F(ExportPicsDlgTest, OpensWithoutDestinationAndHidesRoutes)
{
    // Set before FormShow, which decides from the album's options what the form offers.
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    TExportPicsDlg form;
    form.Logic.Database = album;
    form.FormShow(QString());
    EXPECT_EQ(form.txtSelectDest->text(), QStringLiteral("No destination selected"));
    EXPECT_FALSE(form.btnOk->isEnabled());
    EXPECT_TRUE(form.rbSelectMarked->isChecked());
    EXPECT_TRUE(form.rbSaveNoFolders->isChecked());
    EXPECT_TRUE(form.rbSaveTitle->isChecked());
    // isHidden tells whether the button itself was hidden. isVisible would be false for both
    // buttons, because the form is not shown in this test.
    EXPECT_TRUE(form.rbSaveRoutes->isHidden());
    EXPECT_FALSE(form.rbSaveProjects->isHidden());
    EXPECT_EQ(form.pages->currentIndex(), 0);
    EXPECT_TRUE(form.btnbarSelection->isChecked());
    EXPECT_EQ(form.cbGraphicFormat->currentText(), QStringLiteral("No change"));
    // With "No change" there is no target format, so depth, compression and quality have nothing
    // to apply to.
    EXPECT_FALSE(form.cbGraphicBits->isEnabled());
    EXPECT_FALSE(form.cbGraphicCompress->isEnabled());
    EXPECT_FALSE(form.slGraphicQuality->isEnabled());

    // Choosing a folder enables OK; categories without a chosen one disable it again.
    QTemporaryDir dir;
    albums.dialogs.ExpectDirectory(true, dir.path());
    form.btnSelectDestClick();
    EXPECT_TRUE(form.txtSelectDest->text().startsWith(QStringLiteral("Folder: ")));
    EXPECT_TRUE(form.btnOk->isEnabled());
    // Choosing by category with no category chosen leaves nothing to export, so OK goes off
    // although a destination is set.
    form.rbSelectManual->setChecked(true);
    EXPECT_FALSE(form.btnOk->isEnabled());
    form.rbSelectMarked->setChecked(true);

    // The image recorder as destination: a disc, no folder.
    ASSERT_TRUE(form.Burner());
    // The image recorder is the last device of the list; the check after it catches an empty list,
    // where the index would be -1.
    const int recorder = form.Burner()->GetDeviceCount() - 1;
    ASSERT_GE(recorder, 0);
    albums.dialogs.ExpectDirectory(true, QString(), recorder);
    form.btnSelectDestClick();
    // Folder and disc exclude each other: choosing the device empties the folder chosen above.
    EXPECT_TRUE(form.Logic.DestFolder.isEmpty());
    EXPECT_EQ(form.Logic.DeviceIndex, recorder);
    EXPECT_TRUE(form.txtSelectDest->text().startsWith(QStringLiteral("Burn CD/DVD: "))) << form.txtSelectDest->text().toStdString();
    EXPECT_TRUE(form.btnOk->isEnabled());
}

TEST_F(ExportPicsDlgTest, TypingChecksTheBoxAndLeavingClamps)
{
    TExportPicsDlg form;
    form.Logic.Database = album;
    form.FormShow(QDir::tempPath());
    EXPECT_TRUE(form.btnOk->isEnabled());
    // The spin box takes 20000 for the moment, so that typing is not disturbed; the limit of 10000
    // is applied when the field is left.
    form.txtGraphicMaxWidth->setValue(20000);
    EXPECT_TRUE(form.chkGraphicMaxSize->isChecked());
    // setValue does not emit editingFinished, so leaving the field is played by hand.
    Q_EMIT form.txtGraphicMaxWidth->editingFinished();
    EXPECT_EQ(form.txtGraphicMaxWidth->value(), 10000);
    form.txtGraphicScale->setValue(50);
    EXPECT_TRUE(form.chkGraphicScale->isChecked());

    // JPEG enables the quality slider within the codec's range.
    const int jpeg = form.cbGraphicFormat->findText(QStringLiteral("*.jpg"), Qt::MatchContains);
    // Entry 0 is "No change" and a failed search gives -1, so a real format has to be above 0.
    ASSERT_GT(jpeg, 0);
    form.cbGraphicFormat->setCurrentIndex(jpeg);
    EXPECT_TRUE(form.slGraphicQuality->isEnabled());
    form.slGraphicQuality->setValue(66);
    EXPECT_EQ(form.lblGraphicQuality->text(), QStringLiteral("JPEG quality factor: 66"));

    // A minimum above the maximum shows the graphics page and keeps the form open.
    form.ShowPage(0);
    form.txtGraphicMinWidth->setValue(10001); // clamped to the maximum's 10000: allowed
    // Only the heights clash: width 10000 against 10000 is allowed, height 6 against 5 is not. The
    // scripted message takes the complaint.
    form.txtGraphicMinHeight->setValue(6);
    form.txtGraphicMaxHeight->setValue(5);
    albums.dialogs.ExpectMessage(mrOK);
    form.btnOkClick();
    EXPECT_EQ(form.pages->currentIndex(), 2);
    EXPECT_EQ(form.txtGraphicMinWidth->value(), 10000);
    // The form was not accepted and waits for a correction.
    EXPECT_EQ(form.result(), 0);
}

TEST_F(ExportPicsDlgTest, Screenshots)
{
    // The variable names an existing folder for the images; without it the test is skipped, since
    // it makes pictures to look at and compares nothing.
    const QString dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
    // A fixed font and pixel size keep the pictures alike on machines that have this font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    TExportPicsDlg form;
    form.Logic.Database = album;
    form.FormShow(QStringLiteral("/home/user/Pictures/Export"));
    form.chkGraphicMaxSize->setChecked(true);
    form.txtGraphicMaxWidth->setValue(1024);
    form.txtGraphicMaxHeight->setValue(1024);
    form.cbGraphicFormat->setCurrentIndex(form.cbGraphicFormat->findText(QStringLiteral("*.jpg"), Qt::MatchContains));
    form.show();
    // In the order of the page indexes, because the loop uses one number for both.
    const char* names[] = {"export-selection.png", "export-save-options.png", "export-graphics-options.png"};
    for (int page = 0; page < 3; ++page) {
        form.ShowPage(page);
        // Lets the page change settle before the form is grabbed.
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(QString::fromLatin1(names[page]));
        ASSERT_TRUE(form.grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }
}

} // namespace
