// The progress object handed to receiver servers: its window, through the interface and
// through late binding.

#include "app/core/OrvelaProgress.h"
#include "model/DialogService.h"

#include <gtest/gtest.h>

namespace {

// Kept apart from the window because the progress object owns and frees the window; the log must
// still be readable afterwards to show "free". Cancel goes the other way: the test sets it and the
// window answers with it.
struct TWindowLog {
    QStringList Calls;
    bool Cancel = false;
};

// Each call becomes one text entry, so a test can compare the whole sequence at once. Canceled()
// is left out of the log, so polling it does not disturb the expected lists.
class TRecordingWindow : public TProgressWindow {
public:
    TRecordingWindow(TWindowLog* Log, const QString& Caption, int MaxSteps, bool CancelEnabled) : log_(Log)
    {
        // The bool is written as a number: caption "Fotarium", 10 steps and an enabled Cancel give
        // "create Fotarium 10 1".
        log_->Calls << QStringLiteral("create %1 %2 %3").arg(Caption).arg(MaxSteps).arg(CancelEnabled);
    }
    ~TRecordingWindow() override { log_->Calls << QStringLiteral("free"); }
    void SetCaption(const QString& Caption) override { log_->Calls << QStringLiteral("caption ") + Caption; }
    void SetDescription(const QString& Text) override { log_->Calls << QStringLiteral("description ") + Text; }
    void SetMaxSteps(int MaxSteps) override { log_->Calls << QStringLiteral("max %1").arg(MaxSteps); }
    void Step() override { log_->Calls << QStringLiteral("step"); }
    bool Canceled() override { return log_->Cancel; }
    void Show() override { log_->Calls << QStringLiteral("show"); }
    void Hide() override { log_->Calls << QStringLiteral("hide"); }

private:
    // Not owned; it points to the fixture's log, which must outlive the window.
    TWindowLog* log_;
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factory is global and the lambda captures the fixture, so it may not stay installed
        // after the test. The factory it replaces is returned and kept for TearDown.
        previous = SetProgressWindowFactory([this](const QString& Caption, int MaxSteps, bool CancelEnabled) {
            return std::make_unique<TRecordingWindow>(&log, Caption, MaxSteps, CancelEnabled);
        });
    }
    // Runs before the fixture's members are destroyed, so no later test can call a factory that
    // points to a dead fixture.
    void TearDown() override { SetProgressWindowFactory(previous); }

    TWindowLog log;
    TProgressWindowFactory previous;
    // Declared after the log, hence destroyed before it: a window still open at that moment can
    // write its "free" entry.
    ComPtr<TOrvelaProgress> progress{new TOrvelaProgress()};
};

} // namespace

TEST_F(ProgressTest, WindowFollowsTheProperties)
{
    EXPECT_FALSE(progress->Get_Canceled()); // before the first Show
    progress->Set_Caption(QStringLiteral("Fotarium"));
    progress->Set_Description(QStringLiteral("Load tracks..."));
    progress->Set_MaxSteps(10);
    // Without a window the setters only store their values; nothing is created until Show.
    EXPECT_TRUE(log.Calls.isEmpty());
    // The stored caption and step count go into the creation, while the description is handed over
    // by a call of its own before the window is shown.
    progress->Show(true);
    progress->Set_MaxSteps(20);
    progress->Step();
    // Changes the answer of the open window, so the next line shows that the state is asked from
    // the window and not stored earlier.
    log.Cancel = true;
    EXPECT_TRUE(progress->Get_Canceled());
    // An open window is used again: the log gains only "show", with no second "create", so the
    // false passed here has no effect on it.
    progress->Show(false); // shown again; the Cancel setting stays
    progress->Hide();
    EXPECT_FALSE(progress->HasWindow());
    // The log's Cancel flag is still true, but there is no window left to ask, so the answer goes
    // back to false.
    EXPECT_FALSE(progress->Get_Canceled());
    EXPECT_EQ(log.Calls, (QStringList{
                             QStringLiteral("create Fotarium 10 1"),
                             QStringLiteral("description Load tracks..."),
                             QStringLiteral("show"),
                             QStringLiteral("max 20"),
                             QStringLiteral("step"),
                             QStringLiteral("show"),
                             QStringLiteral("hide"),
                             QStringLiteral("free"),
                         }));
}

TEST_F(ProgressTest, ShowAfterHideOpensANewWindowWithTheCurrentValues)
{
    progress->Set_MaxSteps(5);
    // This first window takes 5 steps; the changes after Hide must appear in the second one, which
    // is created with 7.
    progress->Show(false);
    progress->Hide();
    progress->Set_Caption(QStringLiteral("Neu"));
    progress->Set_Description(QStringLiteral("Read routes..."));
    progress->Set_MaxSteps(7);
    // Drops the entries of the first window, so the comparison starts with the second "create".
    log.Calls.clear();
    progress->Show(true);
    EXPECT_EQ(log.Calls, (QStringList{QStringLiteral("create Neu 7 1"), QStringLiteral("description Read routes..."),
                                      QStringLiteral("show")}));
}

TEST_F(ProgressTest, StepAndHideWithoutWindowAreErrorResults)
{
    // A direct C++ caller gets the failure as an exception; the dispatch call further down has to
    // turn the same kind of failure into a result code.
    EXPECT_THROW(progress->Step(), Exception);
    EXPECT_THROW(progress->Hide(), Exception);
    // Through late binding the failure is an error result, and the object stays usable.
    ComPtr<IDispatch> disp(static_cast<IDispatch*>(static_cast<IOrvelaProgress*>(progress.Get())));
    Variant result;
    EXCEPINFO info;
    DISPPARAMS none;
    // An exception may not leave Invoke, as a late-bound caller can only read the result code and
    // EXCEPINFO. Id 102 stands for a method that needs a window, and none is open yet.
    EXPECT_EQ(disp->Invoke(102, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_FALSE(info.bstrDescription.isEmpty());
    DispInvoke(disp.Get(), DispIdOfName(disp.Get(), QStringLiteral("Caption")), DISPATCH_PROPERTYPUT,
               {Variant(QStringLiteral("Empfang"))});
    // Written by name and read back by id 1, which ties the name to the number that callers may
    // have stored. Changing either breaks them.
    EXPECT_EQ(DispInvoke(disp.Get(), 1, DISPATCH_PROPERTYGET).AsString(), QStringLiteral("Empfang"));
    DispInvoke(disp.Get(), DispIdOfName(disp.Get(), QStringLiteral("Show")), DISPATCH_METHOD, {Variant(true)});
    EXPECT_TRUE(progress->HasWindow());
    EXPECT_FALSE(DispInvoke(disp.Get(), 50, DISPATCH_PROPERTYGET).AsBoolean());
    // Called by id alone; the window is gone afterwards, so 101 must remain the id of the hiding
    // method.
    DispInvoke(disp.Get(), 101, DISPATCH_METHOD);
    EXPECT_FALSE(progress->HasWindow());
}

TEST_F(ProgressTest, AnObjectStillShowingFreesItsWindow)
{
    progress->Show(false);
    // Drops the fixture's reference without a Hide. The window goes with the object, and the log
    // can still be read because the fixture owns it.
    progress.Reset();
    ASSERT_FALSE(log.Calls.isEmpty());
    EXPECT_EQ(log.Calls.last(), QStringLiteral("free"));
}

// Does not use the fixture, so no recording factory is installed and the object opens its default
// window, which works through the current dialog service.
TEST(ProgressDefaultWindowTest, DrivesTheDialogServicesProgress)
{
    TScriptedDialogService dialogs;
    TScopedDialogService installed(&dialogs);
    // The scripted cancel comes with the second step: after one Step the answer is still false,
    // after two it is true.
    dialogs.CancelProgressAt(2);
    ComPtr<TOrvelaProgress> progress(new TOrvelaProgress());
    progress->Set_Caption(QStringLiteral("Fotarium"));
    progress->Set_MaxSteps(3);
    progress->Set_Description(QStringLiteral("Vorbereiten"));
    progress->Show(true);
    progress->Set_Description(QStringLiteral("Bild 1"));
    progress->Step();
    EXPECT_FALSE(progress->Get_Canceled());
    progress->Step();
    EXPECT_TRUE(progress->Get_Canceled());
    progress->Hide();
    // Unexpected is empty only if the progress raised no dialog that the script had not foreseen.
    EXPECT_TRUE(dialogs.Unexpected.isEmpty());
    ASSERT_FALSE(dialogs.Log.isEmpty());
    EXPECT_TRUE(dialogs.Log.first().contains(QStringLiteral("Fotarium"))) << dialogs.Log.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.DescribedProgress);
    // The first text was set before Show and the second while the window was open; both must
    // arrive, once each and in that order.
    EXPECT_EQ(dialogs.Descriptions(), (QStringList{QStringLiteral("Vorbereiten"), QStringLiteral("Bild 1")}));
}
