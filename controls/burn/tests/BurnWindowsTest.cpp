// The burn dialog and the burn progress window, offscreen over a burner on the fake
// burning layer: readiness polling, the image recorder, speeds, erasing, and the window
// that follows the burner's events.

#include "FakeBurnSdk.h"

#include "controls/burn/BurnMessages.h"
#include "controls/burn/SkinedBurnDlg.h"
#include "controls/burn/SkinedBurnProgressFrm.h"

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace burntest;

namespace {

// Stands in for the message boxes and keeps their texts in two lists, so no modal box can stop a
// test and each test can check what the user would have been told.
class TRecordedMessages : public IBurnMessages {
public:
    void ShowError(QWidget*, TspSkinData*, TXImageList*, const QString& Text) override { Shown.append(Text); }
    void ReportError(const Exception& Error) override { Reported.append(Error.Message()); }
    QStringList Shown;
    QStringList Reported;
};

// Every test gets its own burner over a fake layer, which the tests drive by firing its events and
// calling the timer ticks themselves.
struct TWindowFixture {
    explicit TWindowFixture(bool Recorder = false, QStringList Drives = {QStringLiteral("/dev/sr0")})
    {
        auto fake = std::make_unique<TFakeBurnSdk>();
        // Taken before the fake moves into the burner, which owns it from then on; the pointer
        // must not be used after the burner is gone.
        sdk = fake.get();
        sdk->Devices = Drives;
        burner = std::make_unique<TKorBurner>(QString(), std::move(fake));
        burner->UseImageRecorder = Recorder;
        // The burn windows replace this handler while they are shown. An empty Done after an
        // operation therefore proves that its end went to the window, and an entry proves that the
        // handler was in place.
        burner->OnDone = [this](TObject*, const QString& Error) { Done.append(Error); };
    }

    // A data project on the first drive with one file.
    void DataProject()
    {
        // The drive is chosen first, then the project is made, and only then is there something
        // the file can be added to.
        burner->SelectDevice(0);
        burner->CreateProject(1);
        QFile f(dir.filePath(QStringLiteral("a.jpg")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a");
        f.close();
        QString target;
        burner->AddFile(f.fileName(), QStringLiteral("\\"), QString(), 0, target);
    }

    QTemporaryDir dir;
    TFakeBurnSdk* sdk;
    std::unique_ptr<TKorBurner> burner;
    QStringList Done;
    TRecordedMessages messages;
    // Declared after messages and so destroyed before it: the recorder is still alive when its
    // installation ends.
    TScopedBurnMessages installed{&messages};
};

QStringList Items(const QComboBox* Box)
{
    QStringList items;
    for (int i = 0; i < Box->count(); ++i)
        items.append(Box->itemText(i));
    return items;
}

} // namespace

TEST(BurnDialog, ImageRecorderIsReadyWithoutSpeedCopiesOrOptions)
{
    TWindowFixture f(true, {});
    // Three copies and both options are asked for on purpose: the image recorder has to override
    // them, with one copy and both boxes disabled.
    TSkinedBurnDialog dialog(nullptr, *f.burner, 3, bdoFinalize | bdoVerify);
    dialog.show();
    EXPECT_EQ(Items(dialog.cbDevice), QStringList{QStringLiteral("Image Recorder")});
    EXPECT_TRUE(f.burner->ImageRecorderSelected()) << "the first entry is chosen in the burner too";
    dialog.tmrBurnerTimer();
    EXPECT_EQ(dialog.txtStatus->text(), QStringLiteral("Bereit"));
    EXPECT_FALSE(dialog.lblSpeed->isEnabled());
    EXPECT_FALSE(dialog.cbSpeed->isEnabled());
    // Qt's index for a combo box without a current entry.
    EXPECT_EQ(dialog.cbSpeed->currentIndex(), -1);
    EXPECT_FALSE(dialog.lblCopies->isEnabled());
    EXPECT_FALSE(dialog.txtCopies->isEnabled());
    EXPECT_EQ(dialog.txtCopies->Value(), 1);
    EXPECT_FALSE(dialog.chkFinalize->isEnabled());
    EXPECT_FALSE(dialog.chkVerify->isEnabled());
    EXPECT_FALSE(dialog.btnClearRW->isEnabled());
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    // OK sets no speed: the image recorder has none.
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.sdk->Speed, -1);
    EXPECT_EQ(dialog.State().Controls.Copies, 1);
    EXPECT_TRUE(f.messages.Reported.isEmpty()) << f.messages.Reported.join(u'\n').toStdString();
}

TEST(BurnDialog, MediumAppearingEnablesOkAndFillsTheSpeeds)
{
    TWindowFixture f(true);
    f.sdk->Ready = false;
    TSkinedBurnDialog dialog(nullptr, *f.burner, 2, bdoFinalize | bdoVerify);
    dialog.show();
    EXPECT_EQ(Items(dialog.cbDevice), (QStringList{QStringLiteral("/dev/sr0"), QStringLiteral("Image Recorder")}));
    EXPECT_EQ(dialog.txtCopies->Value(), 2);
    // The box starts from the burner's own write flags. The bdoVerify option passed above only
    // decides whether the user may change it.
    EXPECT_TRUE(dialog.chkVerify->isChecked() == bool(f.burner->WriteFlags() & wfVerify));
    // The polling handler is called directly, so the test need not wait for the real timer; each
    // call reads the medium's state anew.
    dialog.tmrBurnerTimer();
    EXPECT_EQ(dialog.txtStatus->text(), QStringLiteral("Nicht Bereit"));
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    EXPECT_FALSE(dialog.btnClearRW->isEnabled());
    EXPECT_FALSE(dialog.cbSpeed->isEnabled());
    // The number of copies depends on the chosen device and not on the medium, so it stays open
    // while the drive is not ready.
    EXPECT_TRUE(dialog.txtCopies->isEnabled());
    EXPECT_EQ(dialog.cbSpeed->count(), 0);

    f.sdk->Ready = true;
    // The same dialog polls again with a medium in the drive: what the first poll disabled must
    // come back, and the empty speed list must be filled.
    dialog.tmrBurnerTimer();
    EXPECT_EQ(dialog.txtStatus->text(), QStringLiteral("Bereit"));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    EXPECT_TRUE(dialog.btnClearRW->isEnabled());
    EXPECT_TRUE(dialog.cbSpeed->isEnabled());
    EXPECT_EQ(Items(dialog.cbSpeed), (QStringList{QStringLiteral("48x"), QStringLiteral("40x"), QStringLiteral("32x"),
                                                  QStringLiteral("24x"), QStringLiteral("16x")}));
    EXPECT_EQ(dialog.cbSpeed->currentIndex(), 0);

    // The third speed, finalizing on and verifying off, three copies.
    dialog.cbSpeed->setCurrentIndex(2);
    dialog.chkFinalize->setChecked(true);
    dialog.chkVerify->setChecked(false);
    dialog.txtCopies->setValue(3);
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.sdk->Speed, 32) << "speed index 2";
    // The mask leaves the other write flags out of it. Equality with wfFinalize checks both boxes
    // at once: finalizing was set and verifying was cleared.
    EXPECT_EQ(f.burner->WriteFlags() & (wfFinalize | wfVerify), wfFinalize);
    EXPECT_EQ(dialog.State().Controls.Copies, 3);
}

TEST(BurnDialog, OptionsDecideWhichCheckBoxesTheUserMayChange)
{
    TWindowFixture f;
    // Only the verify option is given, so finalizing must stay locked even though a medium is
    // ready.
    TSkinedBurnDialog dialog(nullptr, *f.burner, 1, bdoVerify);
    dialog.show();
    dialog.tmrBurnerTimer();
    EXPECT_FALSE(dialog.chkFinalize->isEnabled());
    EXPECT_TRUE(dialog.chkVerify->isEnabled());
}

TEST(BurnDialog, EraseGoesThroughTheBeforeEraseHandler)
{
    TWindowFixture f;
    TSkinedBurnDialog dialog(nullptr, *f.burner, 1, bdoFinalize | bdoVerify);
    int asked = 0;
    bool answer = false;
    // The handler reads answer by reference, so the same handler refuses the first click and
    // agrees to the second.
    dialog.OnBeforeErase = [&](QObject* Sender, bool& Continue) {
        EXPECT_EQ(Sender, &dialog);
        ++asked;
        Continue = answer;
    };
    dialog.show();
    dialog.tmrBurnerTimer();
    ASSERT_TRUE(dialog.btnClearRW->isEnabled());
    dialog.btnClearRW->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.sdk->Count(QStringLiteral("Erase")), 0);
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
    // A refused erase must leave the polling running, or the dialog would stop noticing a changed
    // medium.
    EXPECT_TRUE(dialog.tmrBurner->isActive());

    // Confirmed: the erase runs under the progress window; its error goes to the message box.
    answer = true;
    // The confirmed click does not return until the progress window closes. The burner's part is
    // therefore queued beforehand and runs inside the window's event loop; placed after the click,
    // it would never be reached.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(f.burner->OperationText(), QStringLiteral("Delete medium"));
        f.sdk->Events->EraseDone(QStringLiteral("Medium is write protected"));
        f.burner->FinishTimerTick();
    });
    dialog.btnClearRW->click();
    EXPECT_EQ(f.sdk->Count(QStringLiteral("Erase")), 1);
    EXPECT_EQ(f.sdk->Speed, 0) << "erasing at the fastest speed";
    EXPECT_EQ(f.messages.Shown, QStringList{QStringLiteral("Medium is write protected")});
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
    EXPECT_TRUE(f.Done.isEmpty()) << "the progress window had the burner's end";
}

TEST(BurnProgress, WindowFollowsTheBurnerAndClosesOnlyAtTheEnd)
{
    TWindowFixture f;
    f.DataProject();
    // With wfVerify the end of the write is not the end of the operation, which lets the test see
    // the window stay open between the two.
    f.burner->SetWriteFlags(wfJoliet | wfVerify);
    f.burner->StartWrite();
    TSkinedBurnProgressForm form(nullptr, *f.burner);
    form.show();
    ASSERT_TRUE(form.State().HoldsEvents());
    EXPECT_FALSE(form.btnCancel->isEnabled());

    // Three different values, so a gauge fed from the wrong argument would show.
    f.sdk->Events->Process(50, 60, 70, 0, 0);
    EXPECT_EQ(form.gaugeProgress->value(), 50);
    EXPECT_EQ(form.gaugeRecorder->value(), 60);
    EXPECT_EQ(form.gaugeCache->value(), 70);
    EXPECT_EQ(form.txtDescription->text(), QStringLiteral("Writing data to disc"));
    EXPECT_FALSE(form.btnCancel->isEnabled()) << "writing cannot be cancelled";
    // close() and reject(), the way the Escape key takes, are two separate ways out of a dialog.
    // Both must be refused while ModalResult is still bmrNone.
    form.close();
    form.reject();
    // Gives a closing that was only queued the chance to happen before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible()) << "not closed while writing";

    f.sdk->Events->BurnDone(QString());
    f.burner->FinishTimerTick();
    EXPECT_EQ(f.burner->GetState(false), bsWaitVerifyMedium);
    EXPECT_EQ(form.txtDescription->text(), QStringLiteral("Verifying data - re-insert medium"));
    EXPECT_TRUE(form.btnCancel->isEnabled());
    EXPECT_TRUE(form.isVisible());

    form.btnCancel->click();
    ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }));
    // The dialog's result is in Qt's terms: Rejected is 0, whereas the state's own bmrCancel is 2.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.State().HoldsEvents());
    EXPECT_EQ(f.burner->GetState(false), bsIdle);
    EXPECT_TRUE(f.Done.isEmpty());
}

TEST(BurnProgress, CancelIsOfferedInTheWaitingAndVerifyingStates)
{
    // Each row leads to a different wait after the first write: two copies without verifying need
    // the next medium, one copy with verifying needs the same medium again.
    struct Case {
        uint8_t flags;
        int copies;
        const char* text;
        uint8_t state;
    } cases[] = {
        {wfJoliet, 2, "Next copy - insert a new medium.", bsWaitNextMedium},
        {wfJoliet | wfVerify, 1, "Verifying data - re-insert medium", bsWaitVerifyMedium},
    };
    for (const Case& c : cases) {
        TWindowFixture f;
        f.DataProject();
        f.burner->SetWriteFlags(c.flags);
        f.burner->SetCopies(c.copies);
        f.burner->StartWrite();
        TBurnProgressState state(*f.burner);
        // The logic runs here without a form, so there is nothing to redraw and the function
        // passed is empty.
        state.TakeEvents({});
        f.sdk->Events->BurnDone(QString());
        f.burner->FinishTimerTick();
        EXPECT_EQ(f.burner->GetState(false), c.state);
        EXPECT_EQ(state.Description, QString::fromLatin1(c.text));
        EXPECT_TRUE(state.CancelEnabled);
        EXPECT_FALSE(state.CanClose());
        if (c.state == bsWaitVerifyMedium) {
            // Verifying: still cancellable.
            f.sdk->Tree = [](const QString&) { return std::make_unique<TLocalTree>(); };
            f.burner->ReadyTimerTick();
            EXPECT_EQ(f.burner->GetState(false), bsVerifying);
            EXPECT_TRUE(state.CancelEnabled);
        }
        state.Cancel();
        EXPECT_EQ(state.ModalResult, bmrCancel);
        // The handlers go back before the last tick, so whatever that tick reports reaches the
        // fixture and no longer the state. The tick is needed only where cancelling left the
        // finish timer running; either way the burner must end up idle.
        state.GiveBackEvents();
        if (f.burner->FinishTimer()->isActive())
            f.burner->FinishTimerTick();
        EXPECT_EQ(f.burner->GetState(false), bsIdle);
    }
}

TEST(BurnProgress, WriteEndingWithAnErrorFails)
{
    // An empty error is the burner's sign of success, so the same steps run once with a text,
    // expecting false, and once without, expecting true.
    for (const QString& error : {QStringLiteral("Write error at sector 1234"), QString()}) {
        TWindowFixture f;
        f.DataProject();
        f.burner->SetWriteFlags(wfJoliet);
        f.burner->StartWrite();
        // Queued first because ExecuteBurnProgress blocks until the operation ends. The callback
        // runs within that call, so what it holds by reference is still alive.
        QTimer::singleShot(0, [&] {
            f.sdk->Events->BurnDone(error);
            f.burner->FinishTimerTick();
        });
        // Filled beforehand to show that ErrorText is overwritten in both cases, and emptied on
        // success.
        QString text = QStringLiteral("stale");
        const bool ok = ExecuteBurnProgress(nullptr, nullptr, QStringLiteral("Burn CD/DVD"), f.burner.get(), text);
        EXPECT_EQ(ok, error.isEmpty());
        EXPECT_EQ(text, error);
        EXPECT_EQ(f.burner->GetState(false), bsIdle);
        EXPECT_TRUE(f.Done.isEmpty());
        // The handlers are the caller's again.
        f.burner->StartWrite();
        // This second write has no window over it, so its end must reach the fixture. Done holding
        // just this one entry also shows that the first end was not passed on.
        f.sdk->Events->BurnDone(QStringLiteral("later"));
        f.burner->FinishTimerTick();
        EXPECT_EQ(f.Done, QStringList{QStringLiteral("later")});
    }
}
