// Screenshots of the windows for people to look at. Runs only when FOTARIUM_DIALOG_SHOTS
// names a folder; the PNGs go there.

#include "controls/base/XControls.h"
#include "controls/dialogs/Progress.h"
#include "controls/dialogs/SkinedLoginDlg.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/dialogs/WaitForm.h"
#include "controls/skin/OrvelaSkins.h"
#include "controls/skin/SkinLoader.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class DialogsScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        // An unset and an empty variable both give an empty string here, so both skip. GTEST_SKIP
        // returns from SetUp at once and the test body is then not run, so an ordinary run keeps
        // its font and display name.
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        QFont font(QStringLiteral("DejaVu Sans"));
        // The size is in pixels, not points, so the text height does not follow the screen's DPI.
        font.setPixelSize(12);
        QApplication::setFont(font);
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Fotarium"));
        // The default skin with its message icons, as the program loads them.
        TSkinImageLists lists{};
        // The braces above leave every other entry null; the message icons go in at index 2.
        lists[2] = &icons;
        LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &skin);
    }
    // ASSERT_TRUE returns from Save alone. After a failed save the path is not printed, but the
    // calling test goes on.
    void Save(QWidget* w, const char* name)
    {
        w->show();
        // Handles the events that showing the window has queued, so that the grab finds it laid
        // out.
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(QLatin1String(name));
        ASSERT_TRUE(w->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }

    QString dir;
    TXImageList icons;
    TspSkinData skin;
};

} // namespace

TEST_F(DialogsScreenshotTest, WarningWithDoNotAskAgain)
{
    auto form = CreateSkinnedMessageDialog(
        &skin, &icons,
        QStringLiteral("The picture \"IMG_4711.JPG\" is on an offline medium.\nDelete it from the album anyway?"),
        mtWarning, MsgDlgBtnBit(TMsgDlgBtn::Yes) | MsgDlgBtnBit(TMsgDlgBtn::No) | MsgDlgBtnBit(TMsgDlgBtn::Cancel), 1,
        MsgDlgOptionNotAgain);
    Save(form.get(), "message-warning-notagain.png");
}

TEST_F(DialogsScreenshotTest, Login)
{
    TSkinedLoginDialog form;
    TspCompressedStoredSkin stored;
    // The login dialog has a skin object of its own, so the fixture's skin goes over in its stored
    // form and not as a pointer.
    skin.StoreToCompressedStoredSkin(stored);
    form.spSkinData->LoadCompressedStoredSkin(stored);
    form.setWindowTitle(QStringLiteral("Album server"));
    form.lblPrompt->setText(QStringLiteral("Please log on to the album \"Family 2021\" on fotos.example.org."));
    form.txtUser->setText(QStringLiteral("anna"));
    form.adjustSize();
    form.show();
    QTest::keyClicks(form.txtPassword, QStringLiteral("secret"));
    Save(&form, "login.png");
}

TEST_F(DialogsScreenshotTest, TwoBarProgress)
{
    // With a maximum of 100 the positions below are percentages. The options hold for both bars:
    // the long path is cut to its line, the short text stays whole.
    auto p = TProgress::CreateWithOptions(nullptr, &skin, true, QStringLiteral("Copying pictures"), 2, 100,
                                          ProgressBarDescription | ProgressBarPathText);
    p->SetDescription(1, QStringLiteral("/home/anna/Pictures/2021/Holidays in the mountains/day 12/IMG_4711.JPG"));
    p->SetDescription(2, QStringLiteral("Folder 3 of 8"));
    p->SetPosition(1, 35);
    p->SetPosition(2, 80);
    Save(p->Form(), "progress-two-bars.png");
}

TEST_F(DialogsScreenshotTest, WaitWindow)
{
    ShowWaitForm(nullptr, &skin);
    Save(CurrentWaitForm(), "wait.png");
    // Also reached when Save failed, so the wait window does not stay up for later tests.
    HideWaitForm();
}
