// The quick reference's command dispatcher driven by a player of the test's own, over a
// small main window and album window with named menu items.

#include "app/ui/QuickRef.h"
#include "platform/testing/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Stands in for the player that the factory hands to the form. Movies are ignored; what the tests
// need is its OnFSCommand callback, through which they send commands as a movie would.
class TFakePlayer : public IMoviePlayer {
public:
    explicit TFakePlayer(QWidget* Parent) : widget_(Parent) {}
    QWidget* Widget() override { return &widget_; }
    void LoadMovie(int, const QString&) override {}
    void Rewind() override {}
    void Stop() override {}

private:
    QWidget widget_;
};

// Every test starts with the form already shown over two plain widgets. Menu actions, the button,
// errors and pauses all append to the one log, so a single list comparison proves both what ran
// and in which order.
class QuickRefTest : public ::testing::Test {
protected:
    QuickRefTest()
    {
        // Has to be set before the form is built, since the form takes its player then. The raw
        // pointer is kept for Command(); ownership passes to the caller of the factory.
        SetMoviePlayerFactory([this](QWidget* Parent) {
            auto p = std::make_unique<TFakePlayer>(Parent);
            player = p.get();
            return p;
        });
        auto* open = new QAction(QStringLiteral("&Open..."), &main);
        open->setObjectName(QStringLiteral("miFileOpen"));
        // Visibility is recorded at the moment the action runs, which shows whether the form was
        // hidden before the command and not merely after it.
        QObject::connect(open, &QAction::triggered, [this] { log << QStringLiteral("open visible=%1").arg(form->isVisible()); });
        auto* button = new QPushButton(&main);
        button->setObjectName(QStringLiteral("tbbNew"));
        QObject::connect(button, &QPushButton::clicked, [this] { log << QStringLiteral("new"); });
        auto* presentation = new QMenu(&album);
        presentation->setObjectName(QStringLiteral("miPresentation"));
        // The sub-menus carry the tags 1 and 2, while the commands count modules from 0: "1; EDIT
        // ;0" has to reach the sub-menu tagged 2.
        for (int module = 1; module <= 2; ++module) {
            QMenu* sub = presentation->addMenu(QStringLiteral("Module %1").arg(module));
            sub->menuAction()->setProperty("Tag", module);
            for (const auto& [text, tag] : {std::pair{"Edit...", -1}, std::pair{"Export...", -3}}) {
                QAction* a = sub->addAction(QString::fromLatin1(text));
                a->setProperty("Tag", tag);
                QObject::connect(a, &QAction::triggered, [this, module, t = QString::fromLatin1(text)] {
                    log << QStringLiteral("%1 %2").arg(module).arg(t);
                });
            }
        }
        // The album is looked up when a command needs it, so a test may set withAlbum after the
        // form exists.
        form = std::make_unique<TQuickRefForm>(&main, [this] { return withAlbum ? &album : nullptr; });
        form->OnError = [this](const QString& M) { log << QStringLiteral("error ") + M; };
        // Replaces the real wait by a log entry, so that the toolbar test does not spend six times
        // 500 ms.
        form->Pause = [this](int Ms) { log << QStringLiteral("pause %1").arg(Ms); };
        form->show();
    }
    // The factory captures this fixture and would dangle in later tests if it stayed set.
    ~QuickRefTest() override { SetMoviePlayerFactory({}); }
    void Command(const char* C, const char* A) { player->OnFSCommand(QString::fromLatin1(C), QString::fromLatin1(A)); }

    // Declared first, so it is in place before the form is built and outlives it. The form in turn
    // goes before the two widgets it was given.
    testsupport::ScopedRegistryDir registry;
    QWidget main;
    QWidget album;
    bool withAlbum = false;
    TFakePlayer* player = nullptr;
    std::unique_ptr<TQuickRefForm> form;
    QStringList log;
};

TEST_F(QuickRefTest, RunMenuItemAndItsFlags)
{
    ASSERT_TRUE(player);
    EXPECT_TRUE(form->lblErrorFlashPlayer->isHidden());
    Command("RunMenuItem", "MAIN_miFileOpen;2");
    EXPECT_EQ(log, QStringList{QStringLiteral("open visible=0")});
    EXPECT_FALSE(form->isVisible()) << "flag 2 leaves it closed";
    form->show();
    log.clear();
    // Case and surrounding blanks don't matter in the command, the window prefix, the item name or
    // the flag.
    Command("runmenuitem", " main_MIFILEOPEN ; 0 ");
    EXPECT_EQ(log, QStringList{QStringLiteral("open visible=0")});
    EXPECT_TRUE(form->isVisible()) << "back after the command";
    log.clear();
    // An unknown item or command is ignored without an error, and the form stays open.
    Command("RunMenuItem", "MAIN_miNoSuchItem;0");
    Command("Unknown", "x");
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(QuickRefTest, ErrorsKeepTheWindow)
{
    Command("RunMenuItem", "CHILD_miAlbumSave;0");
    EXPECT_EQ(log, QStringList{QStringLiteral("error You need to open an album first.")});
    EXPECT_TRUE(form->isVisible());
    log.clear();
    Command("PresentationMenuItem", "0;run;0");
    EXPECT_EQ(log, QStringList{QStringLiteral("error You need to open an album first.")});
    log.clear();
    // A malformed flag stops the command before the item runs: the single log entry is the error,
    // with no "open" beside it.
    Command("RunMenuItem", "MAIN_miFileOpen;x2");
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("error '")) && log.first().contains(QStringLiteral("is not a valid integer")))
        << log.first().toStdString();
    EXPECT_TRUE(form->isVisible());
    log.clear();
    Command("ShowHelpTopic", "abc");
    EXPECT_EQ(log.size(), 1);
}

TEST_F(QuickRefTest, PresentationEntriesAndToolButtons)
{
    withAlbum = true;
    // "run" picks the entry tagged -3 and "edit" the one tagged -1; the third command, with an
    // unknown word, adds nothing to the log.
    Command("PresentationMenuItem", "0;run;0");
    Command("PresentationMenuItem", "1; EDIT ;0");
    Command("PresentationMenuItem", "0;other;0");
    EXPECT_EQ(log, (QStringList{QStringLiteral("1 Export..."), QStringLiteral("2 Edit...")}));
    log.clear();
    Command("RunToolbarItem", "MAIN_tbbNew;1");
    // Six pauses come first and the click last, which makes seven entries.
    EXPECT_EQ(log.size(), 7);
    EXPECT_EQ(log.count(QStringLiteral("pause 500")), 6);
    EXPECT_EQ(log.last(), QStringLiteral("new"));
    Command("quit", "");
    EXPECT_FALSE(form->isVisible());
}

TEST(QuickRefWithoutPlayer, SaysSo)
{
    testsupport::ScopedRegistryDir registry;
    QWidget main;
    TQuickRefForm form(&main, [] { return nullptr; });
    EXPECT_EQ(form.FPlayer, nullptr);
    EXPECT_EQ(form.lblErrorFlashPlayer->text(), QStringLiteral("Macromedia FlashPlayer not installed."));
    // isHidden() tests the label's own state; isVisible() would be false here anyway, as the form
    // is never shown.
    EXPECT_FALSE(form.lblErrorFlashPlayer->isHidden());
}

} // namespace
