// The progress windows and the system information, created by ProgID and called by
// dispatch id as a script calls them.

#include "kartiva/common/ProgressForm.h"
#include "kartiva/common/tests/KartivaTestSupport.h"
#include "model/DialogService.h"
#include "platform/com/ComReg.h"
#include "platform/com/ModuleLoader.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>

#include <sys/utsname.h>

namespace {

// Each test gets one progress window made by ProgID and a clock it moves by hand. The linked
// library is declared first, so its classes are registered before the window is created and
// revoked after everything else is gone.
class ProgressWindow : public ::testing::Test {
protected:
    // The clock lambda reads now_ only when it is called, so installing it before now_ is
    // initialised does no harm; the window is created later, in the body.
    ProgressWindow()
        : saved_(SetProgressClock([this] { return now_; }))
    {
        window_ = CreateOleObject(QStringLiteral("Kartiva.ProgressWindow2"));
        // The cast reaches the C++ object behind the dispatch pointer, which works because the
        // class is linked into the test. form_ is borrowed and may be used only while window_
        // holds the object.
        form_ = dynamic_cast<TProgressWindow2*>(window_.Get())->Impl().Form();
    }
    ~ProgressWindow() override
    {
        // The window goes first, while the test's clock is still installed. The old clock must
        // then be put back, because the lambda holds a pointer to this fixture.
        window_ = nullptr;
        SetProgressClock(saved_);
    }

    TLinkedKartiva kartiva_;
    TProgressClock saved_;
    // Milliseconds: adding 2000 makes the window report two more seconds.
    qint64 now_ = 1'700'000'000'000;
    ComPtr<IDispatch> window_;
    TFrmProgress* form_ = nullptr;
};

TEST_F(ProgressWindow, OpenLengthShowsTheAnimationAndNoTimes)
{
    Put(window_.Get(), 1, {Variant(QStringLiteral("Reading"))});
    Put(window_.Get(), 2, {Variant(QStringLiteral("Waypoints from the receiver"))});
    // A maximum of 0 means the length is unknown, so the animation stands in for the bar.
    Put(window_.Get(), 10, {Variant(int32_t(0))});
    Call(window_.Get(), 100, {Variant(true)});
    EXPECT_TRUE(form_->isVisible());
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Reading"));
    EXPECT_EQ(Get(window_.Get(), 2).AsString(), QStringLiteral("Waypoints from the receiver"));
    EXPECT_TRUE(form_->pnAmimation->isVisible());
    EXPECT_FALSE(form_->pbProgress->isVisible());
    EXPECT_EQ(form_->Animation()->state(), QMovie::Running);
    EXPECT_GT(form_->Animation()->frameCount(), 1);
    // Even with five seconds gone and a step made, both times stay at n/a, since there is no total
    // to measure against.
    now_ += 5000;
    Call(window_.Get(), 102);
    EXPECT_EQ(form_->lblVerstrichene->text(), QStringLiteral("n/a"));
    EXPECT_EQ(form_->lblRestdauer->text(), QStringLiteral("n/a"));
    Shot(form_, "progress-open-length");
    EXPECT_TRUE(form_->btnCancel->isEnabled());
    Call(window_.Get(), 101);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->Animation()->state(), QMovie::NotRunning);
}

TEST_F(ProgressWindow, StepsUpdateTheBarAndTheEstimate)
{
    Put(window_.Get(), 10, {Variant(int32_t(10))});
    EXPECT_EQ(Get(window_.Get(), 10).AsInteger(), 10);
    Call(window_.Get(), 102); // hidden: nothing moves
    EXPECT_EQ(form_->pbProgress->value(), 0);
    EXPECT_EQ(form_->lblVerstrichene->text(), QStringLiteral("n/a"));

    Call(window_.Get(), 100, {Variant(false)});
    EXPECT_FALSE(form_->btnCancel->isEnabled());
    EXPECT_FALSE(form_->pnAmimation->isVisible());
    now_ += 2000;
    Call(window_.Get(), 102);
    EXPECT_EQ(form_->pbProgress->value(), 1);
    EXPECT_EQ(form_->lblVerstrichene->text(), QStringLiteral("2 Seconds"));
    EXPECT_EQ(form_->lblRestdauer->text(), QStringLiteral("3 Seconds")); // (20 - 2 + 0) / 5
    // The loop replays the smoothing with whole numbers: the new estimate counts one fifth and the
    // previous one four fifths. At step 2, e is 4, t is 4 / 0.2 = 20 and r is (20 - 4 + 4 * 3) / 5
    // = 28 / 5, cut to 5. Step 3 then starts from that 5, so a change in rounding carries on into
    // later steps.
    int previous = 3;
    for (int step = 2; step <= 10; ++step) {
        now_ += 2000;
        Call(window_.Get(), 102);
        const int e = 2 * step;
        const int t = int(double(e) / (double(step) / 10));
        const int r = (t - e + 4 * previous) / 5;
        EXPECT_EQ(form_->lblRestdauer->text(), DurationText(r)) << step;
        previous = r;
    }
    EXPECT_EQ(form_->pbProgress->value(), 10);
    EXPECT_EQ(form_->lblVerstrichene->text(), QStringLiteral("20 Seconds"));
    const QImage shot = Shot(form_, "progress");
    // The grab is in device pixels; dividing by the pixel ratio gives the logical size, so the
    // check also holds on a scaled screen.
    EXPECT_EQ(shot.size() / shot.devicePixelRatio(), QSize(369, 145 + 47));
    // A step past the end starts the bar again and leaves the estimate alone.
    const QString estimate = form_->lblRestdauer->text();
    // This is the eleventh step of ten, at 11 * 2 = 22 seconds.
    now_ += 2000;
    Call(window_.Get(), 102);
    EXPECT_EQ(form_->pbProgress->value(), 0);
    EXPECT_EQ(form_->lblVerstrichene->text(), QStringLiteral("22 Seconds"));
    EXPECT_EQ(form_->lblRestdauer->text(), estimate);
}

// At most two units are shown, and a zero unit between them is skipped: 3605 gives hours and
// seconds, while 3725 is 1 h 2 min 5 s and loses its seconds. Minute and Hour have a singular,
// Seconds does not.
TEST(ProgressDuration, Texts)
{
    const struct {
        qint64 seconds;
        const char* text;
    } rows[] = {{0, "0 Seconds"},          {1, "1 Seconds"},         {45, "45 Seconds"},
                {60, "1 Minute 0 Seconds"}, {61, "1 Minute 1 Seconds"}, {125, "2 Minutes 5 Seconds"},
                {3600, "1 Hour 0 Seconds"}, {3605, "1 Hour 5 Seconds"}, {3725, "1 Hour 2 Minutes"},
                {7320, "2 Hours 2 Minutes"}};
    for (const auto& row : rows)
        EXPECT_EQ(DurationText(row.seconds), QString::fromLatin1(row.text)) << row.seconds;
}

TEST_F(ProgressWindow, TheLogKeepsItsLimits)
{
    Call(window_.Get(), 201, {Variant(true), Variant(false)});
    EXPECT_TRUE(form_->pnLog->isVisible());
    Call(window_.Get(), 210, {Variant(QStringLiteral("Waypoint 1 read"))});
    Call(window_.Get(), 210, {Variant(QStringLiteral("Waypoint 2 read"))});
    Shot(form_, "progress-log");
    // 32000 line breaks separate 32001 blocks, which puts the log exactly at its line limit before
    // the next entry.
    form_->txtLog->setPlainText(QString(32000, QLatin1Char('\n'))); // 32001 empty lines
    ASSERT_EQ(form_->txtLog->document()->blockCount(), 32001);
    Call(window_.Get(), 210, {Variant(QStringLiteral("last"))});
    EXPECT_EQ(form_->txtLog->document()->blockCount(), 32001); // one gone, one added
    EXPECT_EQ(form_->txtLog->document()->lastBlock().text(), QStringLiteral("last"));

    // Long lines: the oldest go until the text is short enough again.
    Call(window_.Get(), 211);
    EXPECT_TRUE(form_->txtLog->toPlainText().isEmpty());
    QStringList expected; // the rule played on a plain list
    for (int i = 0; i < 70; ++i) {
        const QString line = QString::number(i) + QString(999, QLatin1Char('x'));
        while (!expected.isEmpty() && expected.join(QLatin1Char('\n')).size() > 64000)
            expected.removeFirst();
        expected.append(line);
        Call(window_.Get(), 210, {Variant(line)});
    }
    EXPECT_LT(expected.size(), 70);
    EXPECT_EQ(form_->txtLog->toPlainText().split(QLatin1Char('\n')), expected);
    // characterCount includes the closing paragraph separator, so the last caret position is one
    // less. The caret has to follow the newest entry.
    EXPECT_EQ(form_->txtLog->textCursor().position(), form_->txtLog->document()->characterCount() - 1);
}

TEST_F(ProgressWindow, CancelAsksFirstWhenConfirmationIsWanted)
{
    TScriptedDialogService dialogs;
    // Declared after the script it points to, so it is taken down first.
    TScopedDialogService scoped(&dialogs);
    Put(window_.Get(), 10, {Variant(int32_t(3))});
    Call(window_.Get(), 200, {Variant(true), Variant(true)});
    // The answer must be queued before the click, because the question is asked and answered
    // inside click().
    dialogs.ExpectMessage(mrNo);
    form_->btnCancel->click();
    EXPECT_FALSE(Get(window_.Get(), 50).AsBoolean());
    EXPECT_TRUE(form_->btnCancel->isEnabled());
    ASSERT_EQ(dialogs.Asked.size(), 1);
    EXPECT_TRUE(dialogs.Asked[0].contains(QStringLiteral("Really abort process?")));

    // A Yes sets the flag and disables the button, where the No before it left both as they were.
    dialogs.ExpectMessage(mrYes);
    form_->btnCancel->click();
    EXPECT_TRUE(Get(window_.Get(), 50).AsBoolean());
    EXPECT_EQ(Get(window_.Get(), 50).VarType(), VT_BOOL);
    EXPECT_FALSE(form_->btnCancel->isEnabled());
    // The flag stays across shows; without confirmation nothing is asked.
    Call(window_.Get(), 101);
    Call(window_.Get(), 100, {Variant(true)});
    EXPECT_TRUE(Get(window_.Get(), 50).AsBoolean());
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
    EXPECT_TRUE(dialogs.Finished());
}

TEST_F(ProgressWindow, FailuresAreErrorResults)
{
    // The first class has no log members.
    ComPtr<IDispatch> plain = CreateOleObject(QStringLiteral("Kartiva.ProgressWindow"));
    Put(plain.Get(), 1, {Variant(QStringLiteral("Plain"))});
    EXPECT_EQ(Get(plain.Get(), 1).AsString(), QStringLiteral("Plain"));
    EXPECT_THROW(Call(plain.Get(), 210, {Variant(QStringLiteral("x"))}), EOleError);
    // XShow declares two arguments, and leaving them out is an error rather than a call with
    // defaults.
    EXPECT_THROW(Call(window_.Get(), 200, {}), EOleError); // arguments missing
}

TEST(SysInfo, AnswersLinuxAndTheKernelsMajorVersion)
{
    TLinkedKartiva kartiva;
    ComPtr<IDispatch> info = CreateOleObject(QStringLiteral("Kartiva.SysInfo"));
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(Get(info.Get(), 1).AsInteger(), 10);
    // The kernel release is cut at its first dot, so a release of 6.8.0 is expected to answer 6.
    EXPECT_EQ(Get(info.Get(), 2).AsInteger(), QString::fromLatin1(name.release).section(QLatin1Char('.'), 0, 0).toInt());
}

// The deliverable: registered by its entry point, its classes are made from the library.
TEST(KartivaLibrary, RegistersAndServesItsClasses)
{
    // A registry folder of its own keeps this test apart from the linked classes, so the ProgIDs
    // below are found through what DllRegisterServer wrote.
    testsupport::ScopedRegistryDir registry;
    TModuleLibrary library(QString::fromLatin1(KARTIVA_PATH));
    auto Register = reinterpret_cast<TDllRegisterServer>(library.RequireProc("DllRegisterServer"));
    ASSERT_EQ(Register(), S_OK);
    EXPECT_EQ(platform::com::RegisteredInprocServer(CLSID_ProgressWindow2), QString::fromLatin1(KARTIVA_PATH));
    ComPtr<IDispatch> info = CreateOleObject(QStringLiteral("Kartiva.SysInfo"));
    // Members are called by name here, so the lookup from name to dispatch id is tested as well.
    EXPECT_EQ(OleGet(info.Get(), QStringLiteral("OSPlatform")).AsInteger(), 10);
    ComPtr<IDispatch> window = CreateOleObject(QStringLiteral("Kartiva.ProgressWindow"));
    OlePut(window.Get(), QStringLiteral("MaxSteps"), Variant(int32_t(4)));
    EXPECT_EQ(OleGet(window.Get(), QStringLiteral("MaxSteps")).AsInteger(), 4);
    OleCall(window.Get(), QStringLiteral("Show"), {Variant(true)});
    OleCall(window.Get(), QStringLiteral("Step"));
    OleCall(window.Get(), QStringLiteral("Hide"));
    // Both references are dropped while library is still in scope, since the objects run code from
    // that module.
    info = nullptr;
    window = nullptr;
}

} // namespace
