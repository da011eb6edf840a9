// The keyboard shortcuts of the main window with two album windows open, offscreen on real
// local albums: the walk over every shortcut of the window finds no key claimed twice by
// commands that are live at the same time, each key pressed reaches at most one command
// through Qt's own dispatch, Ctrl+W opens "Read Waypoints", and closing the album windows
// leaves no warning behind.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/dialogs/ServerForms.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QShortcutEvent>
#include <QTest>

#include <map>

using namespace uitest;

namespace {

// Eats every shortcut event and records who got it and whether Qt found it ambiguous, so
// that no command runs.
class TShortcutRecorder : public QObject {
public:
    TShortcutRecorder() { qApp->installEventFilter(this); }
    ~TShortcutRecorder() override { qApp->removeEventFilter(this); }
    struct THit {
        QObject* Receiver;
        bool Ambiguous;
    };
    std::vector<THit> Hits;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::Shortcut) {
            Hits.push_back({Watched, static_cast<QShortcutEvent*>(Event)->isAmbiguous()});
            return true;
        }
        return false;
    }
};

QString Describe(const QObject* Object)
{
    if (auto* a = qobject_cast<const QAction*>(Object))
        return (a->objectName().isEmpty() ? QStringLiteral("(unnamed)") : a->objectName()) + QStringLiteral(" \"") +
               a->text() + u'"';
    return Object ? Object->objectName() : QStringLiteral("?");
}

// The MDI window a widget lies in, or none.
const QWidget* SubWindowOf(const QWidget* Widget)
{
    for (const QWidget* w = Widget; w && !w->isWindow(); w = w->parentWidget())
        if (w->windowType() == Qt::SubWindow)
            return w;
    return nullptr;
}

// Whether Qt lets the action's keys act in Window while Active is the focused album window:
// the action is shown by a visible, enabled widget of the window (inside an album window
// only the focused one's), or by a menu that such a widget shows as an enabled item.
bool ShownIn(const QAction* Action, const QWidget* Window, const QWidget* Active)
{
    for (QObject* object : Action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(object)) {
            // A disabled submenu disables its items.
            const QAction* item = menu->menuAction();
            if (item && item->isEnabled() && ShownIn(item, Window, Active))
                return true;
        } else if (auto* widget = qobject_cast<QWidget*>(object)) {
            const QWidget* sub = SubWindowOf(widget);
            if (widget->isVisible() && widget->isEnabled() && widget->window() == Window && (!sub || sub == Active))
                return true;
        }
    }
    return false;
}

bool Live(const QAction* Action, const QWidget* Window, const QWidget* Active)
{
    return Action->isEnabled() && Action->isVisible() && ShownIn(Action, Window, Active);
}

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = std::make_unique<TMainForm>(QStringList());
        main->resize(1200, 800);
        main->show();
        QApplication::setActiveWindow(main.get());
        QCoreApplication::processEvents();
        main->Logic().OpenAlbum(albums.NewAlbum(QStringLiteral("Eins.ova")), false);
        main->Logic().OpenAlbum(albums.NewAlbum(QStringLiteral("Zwei.ova")), false);
        ASSERT_EQ(main->AlbumForms().size(), 2);
        SettleWindows();
        main->usrAppEventsIdle(); // the commands' states, as after the first idle turn
    }
    void TearDown() override
    {
        if (main)
            main->close();
        main.reset();
    }

    TLocalAlbums albums;
    std::unique_ptr<TMainForm> main;
};

} // namespace

TEST_F(ShortcutsTest, NoKeyIsClaimedTwiceAndEachPressedKeyReachesOneCommand)
{
    TAlbumForm* active = main->ActiveAlbumForm();
    ASSERT_TRUE(active);
    // The walk: every command of the window that is live while the active album window has
    // the focus, the album windows' frames included.
    std::map<QString, QStringList> live;
    std::map<QString, QStringList> named;
    for (const QAction* action : main->findChildren<QAction*>()) {
        const bool isLive = Live(action, main.get(), active);
        for (const QKeySequence& key : action->shortcuts()) {
            if (key.isEmpty())
                continue;
            named[key.toString()] << Describe(action);
            if (isLive)
                live[key.toString()] << Describe(action);
        }
    }
    ASSERT_GT(live.size(), 20u);
    for (const auto& [key, actions] : live)
        EXPECT_EQ(actions.size(), 1) << key.toStdString() << " claimed by " << actions.join(", ").toStdString();
    EXPECT_TRUE(live.count(QStringLiteral("Ctrl+W")));

    // Every key pressed, with the focus in the album window's thumbnails (where a live
    // command's key must reach it) and on the main window itself.
    for (const bool inAlbum : {true, false}) {
        if (inAlbum)
            active->FocusThumbView();
        else
            main->setFocus();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        ASSERT_EQ(SubWindowOf(focus) == active, inAlbum);
        for (const auto& [text, owners] : named) {
            const QKeySequence key(text);
            TShortcutRecorder recorder;
            QTest::keyClick(focus, key[0].key(), key[0].keyboardModifiers());
            QStringList got;
            for (const auto& hit : recorder.Hits) {
                got << Describe(hit.Receiver);
                EXPECT_FALSE(hit.Ambiguous) << text.toStdString() << " is ambiguous";
            }
            EXPECT_LE(recorder.Hits.size(), 1u) << text.toStdString() << " reached " << got.join(", ").toStdString();
            for (const QString& g : got)
                EXPECT_TRUE(owners.contains(g)) << text.toStdString() << " reached " << g.toStdString();
            if (inAlbum && live.count(text))
                EXPECT_EQ(got.join(", ").toStdString(), live[text].join(", ").toStdString()) << text.toStdString();
        }
    }
}

TEST_F(ShortcutsTest, CtrlWOpensReadWaypointsInTheActiveAlbumWindow)
{
    // The dialog lists the receivers of the GPS library, which has no receiver modules here.
    TModuleLibrary library(QFileInfo(QString::fromLatin1(APP_UI_TESTS_KARTIVAGPS)).absoluteFilePath());
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(library.RequireProc("DllRegisterServer"))()));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\GPSModules"), true));
    QString opened;
    const TModalRunner previous = SetModalRunner([&](QDialog& Dialog) {
        opened = Dialog.objectName();
        return int(QDialog::Rejected);
    });
    main->ActiveAlbumForm()->FocusThumbView();
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    SetModalRunner(previous);
    EXPECT_EQ(opened.toStdString(), "ReadWaypointsDlg") << albums.dialogs.Unexpected.join(u'\n').toStdString();
}

TEST_F(ShortcutsTest, ClosingTheAlbumWindowsWarnsOfNothing)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Text) {
        if (Type != QtDebugMsg && Type != QtInfoMsg && !Text.startsWith(QLatin1String("This plugin does not support")))
            warnings << Text;
    });
    main->AlbumForms().first()->close();
    SettleWindows();
    main->AlbumForms().first()->close();
    SettleWindows();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(main->AlbumForms().isEmpty());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}
