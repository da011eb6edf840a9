/*
 * Checks the progress window, which handles waiting events inside calls such as StepIt and
 * SetPosition so that a long job can run on the same thread. A test first queues an action with
 * DuringNextPump and then makes such a call; the action runs within it, as a user's click would.
 * Given a start routine, the window works the other way round: it stays hidden until ShowModal,
 * runs the routine from a timer inside the modal loop, and leaves that loop on Finish or on an
 * exception. Other tests cover layout, value ranges, the disabled owner, the copied skin and the
 * fitting of long descriptions.
 */
#include "controls/dialogs/Progress.h"
#include "controls/dialogs/SkinedMessageDlg.h"
#include "controls/dialogs/tests/ModalDriver.h"
#include "controls/skin/OrvelaSkins.h"
#include "platform/testing/TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Uses no skin, a maximum of 10 for both bars and no start routine, so the window is already
// visible on return. The owner is the object that gets disabled, not necessarily a window.
std::unique_ptr<TProgress> Make(uint8_t bars, uint8_t options = 0, bool cancel = true, QObject* owner = nullptr)
{
    return TProgress::CreateWithOptions(owner, nullptr, cancel, "Copying", bars, 10, options);
}

// Runs Action from inside the next event processing (the progress object's pump).
void DuringNextPump(std::function<void()> Action)
{
    // A timer of zero length fires when events are next handled, not here. Whatever the action
    // captures by reference must still exist then.
    QTimer::singleShot(0, qApp, std::move(Action));
}

// A second window that counts what reaches it by button or by command. The lambdas keep this
// pointer, so an object must stay where it was built. Window comes first because the button and
// the command take it as their parent while they are initialised; it is destroyed last and deletes
// both.
struct TOtherWindow {
    QWidget Window;
    QPushButton* Button = new QPushButton("Delete", &Window);
    QAction* Command = new QAction("Delete", &Window);
    int Clicks = 0;
    int Commands = 0;
    TOtherWindow()
    {
        Window.resize(200, 100);
        Button->setGeometry(10, 10, 80, 25);
        Command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        // With this context Ctrl+D would fire whichever window of the program is active, so an
        // inactive window alone does not explain a missing command.
        Command->setShortcutContext(Qt::ApplicationShortcut);
        Window.addAction(Command);
        QObject::connect(Button, &QPushButton::clicked, [this] { ++Clicks; });
        QObject::connect(Command, &QAction::triggered, [this] { ++Commands; });
        Window.show();
    }
};

} // namespace

// Bar count and options decide the visible panels and the window's height.
TEST(ProgressWindowTest, BarsAndHeights)
{
    struct Case {
        uint8_t bars;
        uint8_t options;
        int height;
        bool progress1, description1, progress2, description2;
    };
    // The button panel takes 48 pixels, the first bar 73 and the second 65: 48 + 73 = 121, and 121
    // + 65 = 186. The options do not change the height, and without a bar its description stays
    // hidden even if it is asked for.
    const Case cases[] = {
        {0, 1, 48, false, false, false, false},
        {1, 0, 121, true, false, false, false},
        {1, 1, 121, true, true, false, false},
        {2, 0, 186, true, false, true, false},
        {2, 3, 186, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bars) << "/" << int(c.options));
        auto p = Make(c.bars, c.options);
        TProgressForm* f = p->Form();
        EXPECT_EQ(f->size(), QSize(337, c.height));
        EXPECT_EQ(f->pnProgress1->isVisible(), c.progress1);
        EXPECT_EQ(f->pnDescription1->isVisible(), c.description1);
        EXPECT_EQ(f->pnProgress2->isVisible(), c.progress2);
        EXPECT_EQ(f->pnDescription2->isVisible(), c.description2);
        EXPECT_EQ(f->pnButtons->geometry(), QRect(0, c.height - 48, 337, 48));
        // The button is centred: (337 - 81) / 2 = 128.
        EXPECT_EQ(f->btnCancel->geometry(), QRect(128, 8, 81, 25));
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
        // Both maxima are set whatever the bar count, so a hidden bar answers too.
        EXPECT_EQ(p->GetMax(1), 10);
        EXPECT_EQ(p->GetMax(2), 10);
        EXPECT_EQ(p->GetPosition(1), 0);
    }
    auto p = Make(2, 1);
    // The second panel starts where the first ends, at 73. Inside it 24 pixels for the description
    // and 41 for the gauge make up its 65.
    EXPECT_EQ(p->Form()->pnProgress2->geometry(), QRect(0, 73, 337, 65));
    EXPECT_EQ(p->Form()->gauge2->geometry(), QRect(16, 8, 305, 20));
    EXPECT_EQ(p->Form()->pnGauge2->geometry(), QRect(0, 24, 337, 41));
    EXPECT_EQ(p->Form()->lblDescription1->geometry(), QRect(16, 16, 305, 17));
}

TEST(ProgressWindowTest, OptionsAfterTheBarCountChangeTheLinesAtOnce)
{
    auto p = Make(2, 0);
    EXPECT_FALSE(p->Form()->pnDescription2->isVisible());
    // Options belong to one bar: setting them for bar 2 leaves the line of bar 1 hidden.
    p->SetBarOptions(2, ProgressBarDescription);
    EXPECT_TRUE(p->Form()->pnDescription2->isVisible());
    EXPECT_FALSE(p->Form()->pnDescription1->isVisible());
    p->SetBarOptions(1, ProgressBarDescription);
    EXPECT_TRUE(p->Form()->pnDescription1->isVisible());
    // A smaller count hides the second description although its option is still set.
    p->SetBarCount(1);
    EXPECT_FALSE(p->Form()->pnDescription2->isVisible());
    EXPECT_EQ(p->Form()->height(), 121);
}

TEST(ProgressWindowTest, OtherBarNumbersChangeNothing)
{
    // Bars are numbered 1 and 2. For other numbers the setters do nothing and the getters give 0.
    auto p = Make(2);
    p->SetPosition(1, 4);
    p->SetPosition(3, 7);
    p->SetMax(0, 50);
    // The result tells whether the job may go on, not whether a bar moved, so a wrong number still
    // gives true.
    EXPECT_TRUE(p->StepIt(5));
    p->SetDescription(3, "x");
    EXPECT_EQ(p->GetPosition(0), 0);
    EXPECT_EQ(p->GetMax(3), 0);
    EXPECT_EQ(p->GetPosition(1), 4);
    EXPECT_EQ(p->GetPosition(2), 0);
    EXPECT_EQ(p->GetMax(1), 10);
    EXPECT_TRUE(p->StepIt(1));
    EXPECT_EQ(p->GetPosition(1), 5);
    EXPECT_EQ(p->Form()->gauge1->text(), "50%");
    // Values beyond the range stop at its ends; a smaller maximum keeps the bar full.
    p->SetPosition(1, 25);
    EXPECT_EQ(p->GetPosition(1), 10);
    // The position stood at 10 and is pulled down to the new maximum of 4. A further step leaves
    // it there and still returns true.
    p->SetMax(1, 4);
    EXPECT_EQ(p->GetPosition(1), 4);
    EXPECT_TRUE(p->StepIt(1));
    EXPECT_EQ(p->GetPosition(1), 4);
    p->SetPosition(1, -3);
    EXPECT_EQ(p->GetPosition(1), 0);
}

TEST(ProgressWindowTest, CancelClickIsSeenByTheNextStep)
{
    auto p = Make(1);
    DuringNextPump([&] { QTest::mouseClick(p->Form()->btnCancel, Qt::LeftButton); });
    EXPECT_TRUE(p->StepIt(1)); // the click was handled inside this call
    EXPECT_TRUE(p->GetCancelled());
    // The cancel shows up one call late, so a loop that looks only at StepIt's result does one
    // more item after the click. From then on the answer stays false.
    EXPECT_FALSE(p->StepIt(1));
    EXPECT_FALSE(p->StepIt(1));
    EXPECT_TRUE(p->Form()->isVisible()); // stays open until the caller frees it
}

TEST(ProgressWindowTest, CloseRules)
{
    // Without Cancel the window cannot be closed.
    {
        auto p = Make(1, 0, false);
        EXPECT_FALSE(p->Form()->btnCancel->isEnabled());
        // close() returns false because the window refuses the close event; Esc is ignored in the
        // same way.
        EXPECT_FALSE(p->Form()->close());
        QTest::keyClick(p->Form(), Qt::Key_Escape);
        EXPECT_TRUE(p->Form()->isVisible());
        EXPECT_FALSE(p->GetCancelled());
    }
    // With Cancel a close counts as a cancel.
    {
        auto p = Make(1, 0, true);
        EXPECT_TRUE(p->Form()->close());
        // Closing hides the window, whereas a click on Cancel leaves it open.
        EXPECT_FALSE(p->Form()->isVisible());
        EXPECT_TRUE(p->GetCancelled());
    }
    {
        auto p = Make(1, 0, true);
        QTest::keyClick(p->Form(), Qt::Key_Escape);
        EXPECT_TRUE(p->GetCancelled());
    }
    // Cancel enabled later takes the focus from every control.
    auto p = Make(1, 0, false);
    p->SetCancelEnabled(true);
    EXPECT_TRUE(p->Form()->btnCancel->isEnabled());
    // Without the focus, a key such as Space does not press the button that has just become
    // usable.
    EXPECT_FALSE(p->Form()->btnCancel->hasFocus());
}

TEST(ProgressWindowTest, ModalWayRunsTheStartRoutineOnceAndFinishEndsTheLoop)
{
    int runs = 0;
    QObject* sender = nullptr;
    bool visibleInRoutine = false;
    // Declared before it is assigned because the routine uses p by reference. That works since the
    // routine first runs in ShowModal, when p already holds the object.
    std::unique_ptr<TProgress> p;
    p = TProgress::CreateWithOptions(nullptr, nullptr, true, "Backup", 2, 3, 1, [&](QObject* Sender) {
        ++runs;
        sender = Sender;
        visibleInRoutine = p->Form()->isVisible();
        for (int i = 0; i < 3; ++i) {
            p->SetDescription(1, QString("File %1").arg(i));
            p->StepIt(1);
        }
        // Ends the modal loop. Reaching the maximum, as the third step has just done, is not what
        // this test relies on for that.
        p->Finish();
    });
    // With a start routine, creating the object does not show the window. The timer starts the
    // routine later, from inside the modal loop.
    EXPECT_FALSE(p->Form()->isVisible());
    ASSERT_TRUE(p->Form()->StartTimer);
    EXPECT_EQ(p->Form()->StartTimer->interval(), 500);
    p->Form()->StartTimer->setInterval(0); // no need to wait half a second here
    QTimer::singleShot(5000, [&] {
        if (p->Form()->isVisible()) {
            ADD_FAILURE() << "the modal loop did not end";
            p->Form()->hide();
        }
    });
    p->ShowModal();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sender);
    EXPECT_TRUE(visibleInRoutine);
    // Finishing sets its own flag and does not count as a cancel.
    EXPECT_FALSE(p->GetCancelled());
    EXPECT_TRUE(p->Form()->Finished);
    EXPECT_EQ(p->GetPosition(1), 3);
    EXPECT_EQ(p->Form()->lblDescription1->text(), "File 2");
    // The timer is gone after its one shot, so the routine cannot be started by it again.
    EXPECT_FALSE(p->Form()->StartTimer);
}

TEST(ProgressWindowTest, AFailingStartRoutineEndsTheLoopAndReachesTheCaller)
{
    std::unique_ptr<TProgress> p = TProgress::CreateWithOptions(
        nullptr, nullptr, false, "Backup", 1, 3, 0, [](QObject*) { throw Exception("disc full"); });
    p->Form()->StartTimer->setInterval(0);
    // The exception comes out of ShowModal as from a plain call, with its text unchanged, and the
    // window is hidden by then.
    EXPECT_EQ(testsupport::ErrorOf([&] { p->ShowModal(); }), "disc full");
    EXPECT_FALSE(p->Form()->isVisible());
}

TEST(ProgressWindowTest, OwnerIsDisabledForTheObjectsLife)
{
    QWidget form;
    form.show();
    QWidget* control = new QWidget(&form);
    {
        auto p = Make(1, 0, true, control);
        // Only the owner itself is disabled, not the window around it. The end of the block
        // destroys the progress object, which enables the owner again.
        EXPECT_FALSE(control->isEnabled());
        EXPECT_TRUE(form.isEnabled());
    }
    EXPECT_TRUE(control->isEnabled());
    {
        auto p = Make(1, 0, true, &form);
        EXPECT_FALSE(form.isEnabled());
    }
    EXPECT_TRUE(form.isEnabled());
    // The application object or no owner: nothing is disabled or enabled.
    form.setEnabled(false);
    {
        // The form is disabled beforehand so that a wrong enabling at the end of the block would
        // show.
        auto p = Make(1, 0, true, qApp);
        auto q = Make(1, 0, true, nullptr);
        EXPECT_FALSE(form.isEnabled());
    }
    EXPECT_FALSE(form.isEnabled());
    // An owner that went first is not touched.
    auto* gone = new QWidget(&form);
    auto p = Make(1, 0, true, gone);
    delete gone;
    // There is no value to compare here: the test is that destroying the object does not touch its
    // deleted owner.
    p.reset();
}

// While the progress window pumps events, the other windows get no input: their buttons
// and commands stay untouched. Timers and repaints still run.
TEST(ProgressWindowTest, OtherWindowsGetNoInputWhileItPumps)
{
    TOtherWindow other;
    auto p = Make(1);
    int timers = 0;
    DuringNextPump([&] {
        ++timers;
        QTest::mouseClick(other.Button, Qt::LeftButton);
        // Goes through the window instead of straight to the widget. The point (20, 20) lies on
        // the button, which covers 10 to 89 across and 10 to 34 down.
        QTest::mouseClick(other.Window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        QTest::keyClick(&other.Window, Qt::Key_D, Qt::ControlModifier);
        QTest::keyClick(other.Button, Qt::Key_Space);
    });
    EXPECT_TRUE(p->StepIt(1));
    // Proves that the action did run inside the call; otherwise the two zeros below would mean
    // nothing.
    EXPECT_EQ(timers, 1);
    EXPECT_EQ(other.Clicks, 0);
    EXPECT_EQ(other.Commands, 0);
    EXPECT_TRUE(other.Window.isVisible());
    // Outside the pump the other window works again.
    QTest::mouseClick(other.Button, Qt::LeftButton);
    EXPECT_EQ(other.Clicks, 1);
    // The progress window itself keeps its input.
    DuringNextPump([&] { QTest::keyClick(p->Form()->btnCancel, Qt::Key_Space); });
    // SetPosition handles events too, not just StepIt.
    p->SetPosition(1, 3);
    EXPECT_TRUE(p->GetCancelled());
}

TEST(ProgressWindowTest, SameSkinDoesNoWork)
{
    TspSkinData skin;
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(BuiltInSkinDescription(2), stored);
    skin.LoadCompressedStoredSkin(stored);
    TProgress p(nullptr, &skin);
    EXPECT_EQ(p.Form()->dskSkinData->SkinName(), "Sand");
    int changes = 0;
    // Connected after construction, so the first copying of the skin is not counted. Setting the
    // same skin gives no signal, while the empty one gives exactly one and empties the window's
    // copy.
    QObject::connect(p.Form()->dskSkinData, &TspSkinData::SkinChanged, [&] { ++changes; });
    p.SetSkinData(&skin);
    EXPECT_EQ(changes, 0);
    // The window keeps its own copy: the caller's skin may change or go.
    TspSkinData other;
    p.SetSkinData(&other);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(p.Form()->dskSkinData->Empty());
}

TEST(ProgressWindowTest, PathDescriptionsAreShortenedToTheLine)
{
    auto p = Make(2, ProgressBarDescription | ProgressBarPathText);
    const QString path = "/home/anna/Pictures/2021/Holidays in the mountains/day 12/IMG_4711.JPG";
    p->SetDescription(1, path);
    const QLabel* label = p->Form()->lblDescription1;
    const QString shown = label->text();
    // The middle of the path gives way, so the file name stays readable. The exact cut depends on
    // the font, which is why the test looks at both ends and the width.
    EXPECT_TRUE(shown.startsWith("/.../")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("/IMG_4711.JPG"));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    p->SetDescription(2, "short.jpg");
    EXPECT_EQ(p->Form()->lblDescription2->text(), "short.jpg");
    // Without the path option the text stays whole.
    auto q = Make(1, ProgressBarDescription);
    q->SetDescription(1, path);
    // The label then holds the full path even where that is wider than the line.
    EXPECT_EQ(q->Form()->lblDescription1->text(), path);
}

TEST(ProgressWindowTest, ElidedDescriptionsEndInAnEllipsisOnOneLine)
{
    auto p = Make(1, ProgressBarDescription | ProgressBarElidedText);
    const QString title = "Sonnenaufgang über dem Karwendel, vom Gipfel der Benediktenwand aus gesehen";
    p->SetDescription(1, title);
    const QLabel* label = p->Form()->lblDescription1;
    const QString shown = label->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be an unchanged beginning of
    // the title.
    EXPECT_TRUE(title.startsWith(shown.chopped(1)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(p->Form()->height(), 121);
    p->SetDescription(1, "Am Walchensee");
    EXPECT_EQ(label->text(), "Am Walchensee");
}

TEST(ProgressWindowTest, ABoxOpenedWhileItPumpsKeepsItsInput)
{
    auto p = Make(1);
    int answer = -1;
    // The driver is made inside the action, just before the box opens, and lives until the box has
    // been answered. The set 5 is Yes and No, and No answers 3.
    DuringNextPump([&] {
        TModalDriver driver([](QWidget* w) { QTest::mouseClick(w->findChild<QPushButton*>("No"), Qt::LeftButton); });
        answer = SkinnedMessageDlg(nullptr, nullptr, "Skip this file?", mtConfirmation, 5, 0, 0);
    });
    p->StepIt(1);
    EXPECT_EQ(answer, 3);
}

// A progress shown from a modal window (an import dialog, say) must not be blocked by it:
// its Cancel button still takes the user's click.
TEST(ProgressWindowTest, ShownFromAModalWindowItKeepsItsInput)
{
    QDialog dialog;
    bool cancelled = false;
    // The step runs inside dialog.exec(), so the progress window is created while the dialog is
    // already modal.
    TModalDriver driver([&](QWidget* w) {
        EXPECT_EQ(w, &dialog);
        auto p = Make(1);
        QPushButton* cancel = p->Form()->btnCancel;
        DuringNextPump([&] {
            // Sent to the window handle, the click has to pass Qt's check for modal windows, which
            // an event sent straight to the button would skip. The button's centre is therefore
            // given in window coordinates.
            QTest::mouseClick(p->Form()->windowHandle(), Qt::LeftButton, {},
                              cancel->mapTo(p->Form(), cancel->rect().center()));
        });
        p->StepIt(1);
        cancelled = p->GetCancelled();
        // Ends exec(); without it the dialog would wait until the driver gives up on it.
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(driver.Ran());
    EXPECT_TRUE(cancelled);
}
