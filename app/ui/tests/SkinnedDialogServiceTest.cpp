/*
 * Drives the skinned dialog service the way the program and its host objects do, and checks the
 * real windows that come up. Calls go to a service directly, through the installed global service,
 * or through the automation and host client objects, which end in the same windows. Modal dialogs
 * block their caller, so a modal driver is set up before the call and works the dialog from inside
 * it. Progress is not modal: tests begin it, look at the window between steps and end it. Service,
 * log capture and override cursor are shared by the process, so the tests put them back.
 */
#include "app/ui/SkinnedDialogService.h"

#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "controls/base/XControls.h"
#include "controls/dialogs/Progress.h"
#include "controls/dialogs/SkinedLoginDlg.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/dialogs/tests/ModalDriver.h"
#include "controls/filedialogs/SkinedDirectoryDlg.h"
#include "controls/filedialogs/SkinedFileDlg.h"
#include "controls/filedialogs/SkinedInputDlg.h"
#include "controls/filedialogs/SkinedLogDlg.h"
#include "controls/skin/SkinLoader.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The progress windows on the screen.
QList<TProgressForm*> ProgressForms()
{
    QList<TProgressForm*> out;
    // Qt also lists hidden top-level widgets, so the visibility check is what lets an empty list
    // mean that no progress is showing, whether or not the form still exists.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TProgressForm*>(w); f && f->isVisible())
            out << f;
    return out;
}

// A progress without a window of its own, as the main window's status bar is.
class TRecordingProgress : public TProgress {
public:
    // The tag selects the base constructor that makes no window, so whatever the service does can
    // only show up in Calls.
    TRecordingProgress() : TProgress(nullptr, TWithoutWindow{}) {}
    int GetPosition(int) override { return position; }
    // The bar number is only recorded: one position and one maximum serve whatever bar is named,
    // which is enough for a service that drives bar 1.
    void SetPosition(int Bar, int Value) override
    {
        Calls << QString("position %1 %2").arg(Bar).arg(Value);
        position = Value;
    }
    int GetMax(int) override { return max; }
    void SetMax(int Bar, int Value) override
    {
        Calls << QString("max %1 %2").arg(Bar).arg(Value);
        max = Value;
    }
    void Hide() override { Calls << "hide"; }
    void Show() override { Calls << "show"; }
    // The result is always true, so this progress never reports a cancel to its caller.
    bool StepIt(int Bar) override
    {
        Calls << QString("step %1").arg(Bar);
        ++position;
        return true;
    }
    QStringList Calls;
    int position = 0, max = 0;
};

// Qt takes a plain function as message handler, which cannot carry state, so the text goes to this
// file-level list. A test that uses it has to clear it first.
QStringList capturedLog;
void Capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    capturedLog << text;
}

} // namespace

TEST(SkinnedDialogServiceTest, ProgramDialogsAreInstalledForTheirLife)
{
    // Remembered before the inner scope, so that the end of the test can prove that the very same
    // service is back and not merely some other one.
    IDialogService* before = &GetDialogService();
    {
        TProgramDialogs dialogs;
        EXPECT_EQ(&GetDialogService(), &dialogs.Service());
        // The progress automation object shows the skinned window.
        ComPtr<TOrvelaProgress> automation(new TOrvelaProgress);
        // Caption, description and step count are set before Show, so the window has to take up
        // values given while it was not yet on the screen.
        automation->Set_Caption("Downloading waypoints");
        automation->Set_Description("GPSMAP 60");
        automation->Set_MaxSteps(4);
        automation->Show(true);
        ASSERT_EQ(ProgressForms().size(), 1);
        TProgressForm* form = ProgressForms().first();
        EXPECT_EQ(form->windowTitle(), "Downloading waypoints");
        EXPECT_EQ(form->lblDescription1->text(), "GPSMAP 60");
        EXPECT_TRUE(form->lblDescription1->isVisible());
        EXPECT_EQ(form->gauge1->maximum(), 4);
        automation->Step();
        EXPECT_EQ(form->gauge1->value(), 1);
        EXPECT_FALSE(automation->Get_Canceled());
        // Cancelling is polled: the click turns Get_Canceled from false to true, and the caller
        // still calls Hide to take the window away.
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        EXPECT_TRUE(automation->Get_Canceled());
        automation->Hide();
        EXPECT_TRUE(ProgressForms().isEmpty());
    }
    EXPECT_EQ(&GetDialogService(), before);
}

TEST(SkinnedDialogServiceTest, MessageBoxes)
{
    TSkinnedDialogService service;
    TScopedDialogService installed(&service);
    // The driver must exist before MessageBox is called, since that call returns only after the
    // box is closed. Buttons are found by object name, not by their caption.
    TModalDriver no([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Confirmation");
        QTest::mouseClick(w->findChild<QPushButton*>("No"), Qt::LeftButton);
    });
    EXPECT_EQ(GetDialogService().MessageBox("Delete 3 pictures?", mdtConfirmation, mbYes | mbNo, 1, 0), mrNo);

    for (bool tick : {false, true}) {
        // The flag goes in set in both rounds, so the round without a tick proves that it gets
        // cleared and not just left alone. The extra bit 0x100 has to survive: ticked gives
        // moNotAgain | 0x100, unticked gives 0x100.
        int options = moNotAgain | 0x100;
        TModalDriver driver([tick](QWidget* w) {
            auto* box = w->findChild<QCheckBox*>("NotAgain");
            ASSERT_TRUE(box);
            box->setChecked(tick);
            QTest::mouseClick(w->findChild<QPushButton*>("OK"), Qt::LeftButton);
        });
        EXPECT_EQ(GetDialogService().MessageBoxNotAgain("The pictures stay on the disc.", mdtWarning, mbOK | mbCancel,
                                                        0, 0, options),
                  mrOK);
        EXPECT_EQ(options, tick ? (moNotAgain | 0x100) : 0x100);
    }

    // Skin messages show in the same box.
    TProgramDialogs dialogs;
    // The file does not exist, so loading fails and the failure must arrive as a warning box. Ran
    // afterwards proves that the box really came, as the checks inside the driver would otherwise
    // be skipped silently.
    TModalDriver skinMessage([](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Warning");
        QTest::mouseClick(w->findChild<QPushButton*>("OK"), Qt::LeftButton);
    });
    TspSkinData skin;
    LoadSkin(SkinKindFile, 0, "/nonexistent/skin.skn", TSkinImageLists{}, &skin);
    EXPECT_TRUE(skinMessage.Ran());
}

// The host services' separate progress window: one bar, the Cancel button as asked.
TEST(SkinnedDialogServiceTest, HostProgress)
{
    TProgramDialogs dialogs;
    QWidget main;
    main.show();
    // The service asks this provider for the owner when a progress begins. The owner is disabled
    // for as long as the progress runs and enabled again by EndProgress.
    dialogs.Service().SetOwnerFormProvider([&] { return &main; });
    ComPtr<TOrvelaClient> host = TOrvelaClient::Create();
    host->BeginProgress("Importing", 5, WordTrue);
    TProgress* p = dialogs.Service().Progress();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Owner(), &main);
    EXPECT_FALSE(main.isEnabled());
    EXPECT_EQ(p->BarCount(), 1);
    EXPECT_EQ(p->BarOptions(1), 0);
    EXPECT_EQ(p->Form()->windowTitle(), "Importing");
    EXPECT_EQ(p->Form()->height(), 121);
    EXPECT_TRUE(IsTrue(host->StepProgress()));
    // SetProgress is absolute: after one step the bar stands at 1, and setting 3 gives 3, not 4.
    EXPECT_TRUE(IsTrue(host->SetProgress(3)));
    EXPECT_EQ(p->GetPosition(1), 3);
    QTest::mouseClick(p->Form()->btnCancel, Qt::LeftButton);
    // After the click the host learns of the cancel through the return values, from setting and
    // stepping alike. The progress itself stays until EndProgress.
    EXPECT_FALSE(IsTrue(host->SetProgress(4)));
    EXPECT_FALSE(IsTrue(host->StepProgress()));
    host->EndProgress();
    EXPECT_FALSE(dialogs.Service().Progress());
    EXPECT_TRUE(main.isEnabled());

    host->BeginProgress("Checking", 5, WordFalse);
    // Without permission to cancel the button is still there, only disabled.
    EXPECT_FALSE(dialogs.Service().Progress()->Form()->btnCancel->isEnabled());
    host->EndProgress();
}

TEST(SkinnedDialogServiceTest, TheProgressLineNamesTheItemAtHand)
{
    TProgramDialogs dialogs;
    TSkinnedDialogService& service = dialogs.Service();
    TXImageList icons;
    // The braces set the remaining entries to null; only the list at index 2 is supplied for the
    // built-in skin.
    TSkinImageLists lists{};
    lists[2] = &icons;
    TspSkinData skin;
    LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &skin);
    service.SetSkinData(&skin);
    service.SetProgressDescription("nowhere"); // no progress: nothing happens

    // Without a description the window looks as it always did.
    GetDialogService().BeginProgress("Rotate pictures", 2, true);
    TProgress* plain = service.Progress();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Form()->size(), QSize(337, 121));
    EXPECT_FALSE(plain->Form()->pnDescription1->isVisible());
    // The first description brings the line, in the same window size.
    GetDialogService().SetProgressDescription("Am Walchensee");
    EXPECT_TRUE(plain->Form()->lblDescription1->isVisible());
    EXPECT_EQ(plain->Form()->lblDescription1->text(), "Am Walchensee");
    EXPECT_EQ(plain->Form()->size(), QSize(337, 121));
    GetDialogService().EndProgress();

    // Unlike BeginProgress, this shows the description line from the start, still empty, so the
    // layout does not change when the first item is named.
    GetDialogService().BeginDescribedProgress("Organize pictures", 3, true);
    TProgress* p = service.Progress();
    ASSERT_TRUE(p);
    TProgressForm* form = p->Form();
    EXPECT_EQ(form->windowTitle(), "Organize pictures");
    EXPECT_EQ(form->size(), QSize(337, 121));
    EXPECT_TRUE(form->lblDescription1->isVisible());
    EXPECT_TRUE(form->lblDescription1->text().isEmpty());
    EXPECT_TRUE(form->btnCancel->isEnabled());
    // A title too long for the line ends in an ellipsis on one line.
    const QString longTitle = "Sonnenaufgang über dem Karwendel, vom Gipfel der Benediktenwand aus gesehen, mit Nebel im Tal";
    GetDialogService().SetProgressDescription(longTitle);
    const QLabel* label = form->lblDescription1;
    const QString shown = label->text();
    // The ellipsis is the single character U+2026, so chopping one character leaves exactly the
    // kept part, which must be the beginning of the title.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(longTitle.startsWith(shown.chopped(1)));
    // Measured with the label's own font against the room inside its frame, so the test holds for
    // whatever font the machine provides.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(form->size(), QSize(337, 121));
    // A short text after a cut one appears whole, so the cut is worked out anew from the text
    // given.
    GetDialogService().SetProgressDescription("Am Walchensee");
    EXPECT_EQ(label->text(), "Am Walchensee");
    EXPECT_TRUE(GetDialogService().StepProgress());
    EXPECT_EQ(form->gauge1->value(), 1);
    // The picture is written only when the environment names a folder; an ordinary run skips this
    // block.
    if (const QString dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR"); !dir.isEmpty()) {
        GetDialogService().SetProgressDescription(longTitle);
        QApplication::processEvents();
        EXPECT_TRUE(form->grab().save(QDir(dir).filePath("progress-description.png")));
    }
    GetDialogService().EndProgress();
    EXPECT_FALSE(service.Progress());
}

TEST(SkinnedDialogServiceTest, MainProgressAndBusy)
{
    TSkinnedDialogService service;
    service.BeginMainProgress(7); // no main window yet: nothing
    service.StepMainProgress();
    TRecordingProgress bar;
    // Two overloads share this name: a pointer sets the progress to drive, a number moves it.
    service.SetMainProgress(&bar);
    service.BeginMainProgress(7);
    service.StepMainProgress();
    service.SetMainProgress(4);
    service.EndMainProgress();
    // Begin gives the maximum 7, the position 0 and only then show, so the bar appears already
    // reset. The step and the jump to 4 follow, then hide. The two calls made before the bar was
    // set have left no trace.
    EXPECT_EQ(bar.Calls, (QStringList{"max 1 7", "position 1 0", "show", "step 1", "position 1 4", "hide"}));

    service.BeginBusy();
    service.BeginBusy();
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    service.EndBusy();
    service.EndBusy();
    // Qt keeps override cursors on a stack and returns null only when it is empty, so this shows
    // that two begins and two ends balance.
    EXPECT_FALSE(QGuiApplication::overrideCursor());

    // Windows of later parts are not there yet: declined.
    EXPECT_EQ(service.RequestMedium(nullptr, false, {}), QString());
    EXPECT_EQ(service.SelectServerAlbum(nullptr), 0);
    // Without a handler the answer is 0, meaning no album; with one, its result is passed on
    // unchanged.
    service.OnSelectServerAlbum = [](IOrvelaServer*) { return 12; };
    EXPECT_EQ(service.SelectServerAlbum(nullptr), 12);
}

// The typed password leaves the dialog only to its caller: it reaches neither the log nor
// the settings.
TEST(SkinnedDialogServiceTest, LoginPasswordReachesOnlyTheCaller)
{
    // Both folders are redirected before anything touches the settings, so that all the test
    // writes there can be searched at the end.
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    const QString secret = "Pa55-Geheim!";
    TProgramDialogs dialogs;
    capturedLog.clear();
    QtMessageHandler previous = qInstallMessageHandler(Capture);
    ComPtr<TOrvelaClient> host = TOrvelaClient::Create();
    QString user, password;
    {
        TModalDriver driver([&](QWidget* w) {
            auto* form = qobject_cast<TSkinedLoginDialog*>(w);
            ASSERT_TRUE(form);
            // Both fields must start empty: nothing is filled in from earlier, and the typed text
            // is then the whole value.
            EXPECT_TRUE(form->txtUser->text().isEmpty());
            EXPECT_TRUE(form->txtPassword->text().isEmpty());
            QTest::keyClicks(form->txtUser, "anna");
            QTest::keyClicks(form->txtPassword, secret);
            QTest::keyClick(form->txtPassword, Qt::Key_Return);
        });
        EXPECT_TRUE(IsTrue(host->ShowLoginDialog("Album server", "Log on to the server", user, password)));
    }
    // Without this known line, a handler that captured nothing would let the search for the
    // password pass.
    qDebug("after the log-in"); // the capture works
    // Saving and freeing happen while the capture is still on, so messages from these steps are
    // searched too.
    GetUserSettings()->Save();
    FreeGlobals();
    qInstallMessageHandler(previous);
    EXPECT_EQ(user, "anna");
    EXPECT_EQ(password, secret);
    EXPECT_TRUE(capturedLog.contains("after the log-in"));
    for (const QString& line : capturedLog)
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();

    int files = 0;
    for (const QString& folder : {registry.path(), home.path()}) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray data = f.readAll();
            ++files;
            EXPECT_FALSE(data.contains(secret.toUtf8())) << f.fileName().toStdString();
            // The same text as UTF-16, two bytes a character: the 12 characters are looked for as
            // 24 bytes, which the UTF-8 search above would miss.
            EXPECT_FALSE(data.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
        }
    }
    // Guards against an empty search: with no files the loop would pass without checking anything.
    EXPECT_GT(files, 0); // the settings were written
}

// The file, folder, input and log entries show the skinned dialogs; the save conversion and
// the burner pass through to them and back.
TEST(SkinnedDialogServiceTest, FileFolderInputAndLogDialogs)
{
    testsupport::ScopedRegistryDir registry;
    QTemporaryDir dir;
    TSkinnedDialogService service;
    {
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedInputDialog*>(w);
            ASSERT_TRUE(d);
            // Typing must add to the given value: "v" becomes "v x". Were the text selected when
            // the dialog opens, the keys would replace it.
            QTest::keyClicks(d->txtValue, QStringLiteral(" x"));
            d->btnOk->click();
        });
        QString value = QStringLiteral("v");
        EXPECT_TRUE(service.InputDialog("Name", "Prompt:", value));
        EXPECT_EQ(value, QStringLiteral("v x"));
    }
    {
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedFileDialog*>(w);
            ASSERT_TRUE(d);
            EXPECT_TRUE(d->pnCenter5->isVisible());
            d->slQuality->setValue(70);
            QTest::keyClicks(d->txtFileName, QStringLiteral("out"));
            d->btnOkClick();
        });
        TDialogSaveConversion conversion;
        TKorGraphicFormatArray formats;
        QString filter;
        // Fills the formats and the filter text together, so an index into the filter's entries is
        // also an index into formats.
        GetKorGraphicManager()->GetDialogFilter(formats, false, 1, filter);
        conversion.Formats = formats;
        // Starts outside the list; the dialog has to put the chosen filter's index here, since it
        // picks the format compared below.
        int index = -1;
        const QString name =
            service.SaveFileDialog("Export", filter, "jpg", dir.path(), fdoConversion, index, {}, &conversion);
        // Only "out" was typed: the folder comes from the start directory and the extension from
        // the default "jpg".
        EXPECT_EQ(name, dir.path() + "/out.jpg");
        EXPECT_EQ(conversion.Format, formats[size_t(index)]);
        EXPECT_EQ(conversion.Quality, 70);
    }
    {
        class TBurner : public IDialogBurner {
        public:
            int GetDeviceCount() override { return 1; }
            QString GetDeviceName(int) override { return QStringLiteral("Writer"); }
            void SelectDevice(int Index) override { Selected << Index; }
            // Keeps every call in order, so a device selected twice would fail the comparison as
            // well as a wrong one.
            QList<int> Selected;
        } burner;
        TModalDriver driver([](QWidget* w) {
            auto* d = qobject_cast<TSkinedDirectoryDialog*>(w);
            ASSERT_TRUE(d);
            // The search is recursive because the device may sit below another node of the
            // directory tree.
            const auto found = d->trvDirectories->findItems("Writer", Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(found.size(), 1);
            d->trvDirectories->setCurrentItem(found.first());
            d->btnOk->click();
        });
        QString folder = dir.path();
        EXPECT_TRUE(service.DirectoryDialog("Burn", folder, 0, {}, &burner));
        // Choosing a device empties the folder that went in, so the caller can tell a burner from
        // a directory; the device itself is reported through SelectDevice(0).
        EXPECT_TRUE(folder.isEmpty());
        EXPECT_EQ(burner.Selected, QList<int>{0});
    }
    TModalDriver driver([](QWidget* w) {
        auto* d = qobject_cast<TSkinedLogDialog*>(w);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->memoLog->toPlainText(), QStringLiteral("one\ntwo"));
        d->btnOk->click();
    });
    service.LogDialog("Protocol", {"one", "two"});
    // No result of the log dialog is checked, so this is what notices if it never appeared.
    EXPECT_TRUE(driver.Ran());
}
