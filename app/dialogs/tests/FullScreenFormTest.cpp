// The full-screen window with a recording album window behind it.

#include "app/core/UserSettings.h"
#include "app/dialogs/FullScreenForm.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

// Exercises the full-screen window against an album that writes the commands it receives into a
// list, so a test can check what the window asked for and in which order. The fixture joins the
// two: the settings supply the slide duration, the album supplies the view mode and the state of
// the map panel, and the tag decides which view mode a close click asks for. A hook in the album
// can call back into the window while it is still busy. The last test leaves the fixture aside and
// checks the installed factory.
class TRecordingAlbum : public QWidget, public IFullScreenAlbum {
public:
    int GetAlbumViewMode() override { return Mode; }
    void SetViewMode(int Value) override { Calls << QStringLiteral("SetViewMode %1").arg(Value); }
    void ToggleFullScreenView() override
    {
        Mode = Mode == 2 ? 3 : 2;
        Calls << QStringLiteral("Toggle");
    }
    void ShowNextPictureCyclic() override
    {
        Calls << QStringLiteral("Next");
        // Runs before this call returns, so a hook that ticks the window again does so inside the
        // tick that asked for the picture.
        if (Reenter)
            Reenter();
    }
    void PreloadNextPicture() override { Calls << QStringLiteral("Preload"); }
    bool MapPanelRolledUp() override { return RolledUp; }

    int Mode = 2;
    bool RolledUp = false;
    QStringList Calls;
    std::function<void()> Reenter;
};

class FullScreenFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.SetDiaDuration(7);
        form.SetAlbumWindow(&album);
        form.SetTag(1);
    }
    // Declaration order matters: members are destroyed in reverse, so the form goes first, while
    // the album and settings it was given pointers to still exist.
    testsupport::ScopedRegistryDir registry;
    TUserSettings settings;
    TRecordingAlbum album;
    TFullScreenForm form{&settings};
};

TEST_F(FullScreenFormTest, ShowingFillsTheScreenWithTheToolBarsTopRight)
{
    form.show();
    const QRect screen = form.screen()->geometry();
    EXPECT_EQ(form.geometry(), screen);
    // QRect::right() is x + width - 1, so a bar flush with the right edge ends at width() - 1.
    EXPECT_EQ(form.tbMain->geometry().right(), form.width() - 1);
    EXPECT_EQ(form.tbMain->y(), 0);
    EXPECT_EQ(form.tbExtended->geometry().right(), form.width() - 1);
    EXPECT_EQ(form.tbExtended->y(), form.tbMain->height());
    EXPECT_TRUE(form.tbbMainSwitch->isVisible());
    EXPECT_TRUE(form.tbbMainSwitch->isEnabled());
    EXPECT_EQ(form.slDiashow->value(), 7);
    EXPECT_EQ(form.tmrDiashow->interval(), 7000);
    // The album starts in mode 2, which gives image 33; its toggle moves it to mode 3, which gives
    // 44.
    EXPECT_EQ(form.SwitchImageIndex(), 33);
    form.SwitchClick();
    EXPECT_EQ(form.SwitchImageIndex(), 44);
    EXPECT_FALSE(form.lblTitle->isVisible());
    form.CloseFullScreen();
}

TEST_F(FullScreenFormTest, ARolledUpMapPanelCannotBeSwitchedTo)
{
    album.RolledUp = true;
    form.show();
    EXPECT_FALSE(form.tbbMainSwitch->isEnabled());
    form.CloseFullScreen();
}

TEST_F(FullScreenFormTest, CloseRequestsAreRefusedUntilTheProgramCloses)
{
    form.show();
    EXPECT_FALSE(form.close());
    // A QCloseEvent starts out accepted, so finding it refused proves that the window's own
    // handler ignored it.
    QCloseEvent request;
    QApplication::sendEvent(&form, &request);
    EXPECT_FALSE(request.isAccepted());
    EXPECT_TRUE(form.isVisible());
    form.tbbMainClose->click();
    EXPECT_EQ(album.Calls, QStringList(QStringLiteral("SetViewMode 1")));
    // Tag 1 from SetUp asked for view mode 1, tag 3 asks for 0. Either way the click just tells
    // the album, and the window stays visible until CloseFullScreen.
    form.SetTag(3);
    form.CloseClick();
    EXPECT_EQ(album.Calls.last(), QStringLiteral("SetViewMode 0"));
    EXPECT_TRUE(form.isVisible());
    form.CloseFullScreen();
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_FALSE(form.close()) << "the flag is cleared again";
    form.CloseFullScreen();
}

TEST_F(FullScreenFormTest, TheSlideShowStopsOnDeactivationAndTakesTheSliderAtOnce)
{
    form.show();
    form.tbbDiashowRun->setChecked(true);
    EXPECT_TRUE(form.tmrDiashow->isActive());
    form.slDiashow->setValue(12);
    EXPECT_EQ(form.tmrDiashow->interval(), 12000);
    EXPECT_TRUE(form.tmrDiashow->isActive());
    EXPECT_EQ(settings.GetDiaDuration(), 12);
    QWidget other;
    other.show();
    // The form has to be active first, otherwise activating the other window would not deactivate
    // it.
    QApplication::setActiveWindow(&form);
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(form.tmrDiashow->isActive());
    EXPECT_FALSE(form.tbbDiashowRun->isChecked());
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(form.isActiveWindow());
    EXPECT_FALSE(form.tmrDiashow->isActive()) << "coming back does not restart it";
    form.CloseFullScreen();
}

TEST_F(FullScreenFormTest, ATickDuringATickIsDropped)
{
    // Without the guard this would recurse without end, because each nested tick would call Next
    // and so this hook again.
    album.Reenter = [this] { form.DiashowTimer(); };
    form.DiashowTimer();
    EXPECT_EQ(album.Calls, QStringList({QStringLiteral("Next"), QStringLiteral("Preload")}));
    album.Reenter = nullptr;
    form.DiashowTimer();
    // Two calls from the first tick and two from this one: the guard is released once a tick is
    // over.
    EXPECT_EQ(album.Calls.size(), 4);
}

TEST_F(FullScreenFormTest, PopupCopiesAreFreedWhenReplaced)
{
    auto first = std::make_unique<QMenu>();
    // A QPointer turns null when its object is destroyed, which shows the deletion without owning
    // the menu.
    QPointer<QMenu> watched = first.get();
    form.SetPopupCopy(4, std::move(first));
    EXPECT_EQ(form.PopupCopy(4), watched.data());
    form.SetPopupCopy(4, std::make_unique<QMenu>());
    EXPECT_TRUE(watched.isNull());
    form.SetPopupCopy(FullScreenPopupSlots, std::make_unique<QMenu>()); // no such slot: freed at once
    EXPECT_EQ(form.PopupCopy(FullScreenPopupSlots), nullptr);
}

TEST(FullScreenFactory, TheProgramFactoryMakesTheWindow)
{
    testsupport::ScopedRegistryDir registry;
    // The factory is global to the process, so the earlier one is kept and put back at the end for
    // the tests that follow.
    TFullScreenFormFactory previous = SetFullScreenFormFactory(nullptr);
    InstallFullScreenFormFactory();
    std::unique_ptr<IFullScreenForm> made = CreateFullScreenForm();
    EXPECT_TRUE(dynamic_cast<TFullScreenForm*>(made.get()));
    SetFullScreenFormFactory(previous);
}

} // namespace
