// The view commands in the album window itself, offscreen: the View menu and the tool
// bars, "&Big" run from the menu over an album with smaller stored thumbnails. With
// FOTARIUM_ALBUM_SHOTS naming a folder, the window with its View menu open is written there
// for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/ui/AlbumForm.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QToolButton>

using namespace uitest;

namespace {

// Declines every dialog except the thumbnail rebuild, which it accepts, and the coordinate system,
// which a test can script. Presets and Scopes record which dialogs a command got as far as
// opening.
class TOkRebuild : public IAlbumViewDialogs {
public:
    // Notes the caption and then answers Cancel, so a command that asks for its scope has to stop
    // here.
    bool CommandScope(QWidget*, uint8_t&, const QString& Caption, const QString&, const QString&) override
    {
        Scopes << Caption;
        return false;
    }
    // Accepts the size that the command preselected, so the rebuild really runs with PresetSize,
    // as JPEG with a compression value of 90.
    bool RebuildThumbs(QWidget*, IOrvelaDatabase*, int PresetSize, TRebuildThumbsValues& Values) override
    {
        Presets << PresetSize;
        Values.Size = PresetSize;
        Values.Format = JpegFormat;
        Values.Compress = 90;
        return true;
    }
    bool ThumbSize(QWidget*) override { return false; }
    bool SelectProperties(QWidget*) override { return false; }
    bool SortImages(QWidget*) override { return false; }
    bool FilterPictures(QWidget*, IOrvelaDatabase*, std::vector<std::pair<uint8_t, int>>&, bool&) override
    {
        return false;
    }
    // Plays "Coordinate System"; none: Cancel.
    bool CoordinateSystem(QWidget*) override { return CoordSystem ? CoordSystem() : false; }
    // Empty means Cancel. A test sets it to change the settings while the dialog is supposedly
    // open, and its result stands for OK or Cancel.
    std::function<bool()> CoordSystem;
    QList<int> Presets;
    QStringList Scopes;
};

class AlbumViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The replaced dialogs are kept so that TearDown can put them back, as the fake lives only
        // as long as this fixture.
        previous = SetAlbumViewDialogs(&dialogs);
        const QString file = albums.NewAlbum(QStringLiteral("Ansicht.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        // The album's option and the user's setting below are both 105, so the window opens with
        // "Normal" checked and "Big" is a real change.
        db->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(105)));
        for (int i = 0; i < 4; ++i)
            albums.AddPicture(db.Get(), QStringLiteral("Blick %1").arg(i + 1), 45026.5 + i,
                              i % 2 ? Qt::darkBlue : Qt::darkYellow);
        // The album is closed here and then opened again from its file by the main window.
        albums.Close(db);
        GetUserSettings()->SetThumbSize(105);

        form = OpenInMainWindow(main, file);
        // A null form ends the set-up, since each test in this fixture uses it without checking
        // again.
        ASSERT_TRUE(form);
        Settle();
    }
    void TearDown() override
    {
        // main is still null if the set-up failed before the window was opened. The window closes
        // while the fake dialogs are still installed, and they are swapped back only afterwards.
        if (main) {
            main->close();
            main.reset();
        }
        SetAlbumViewDialogs(previous);
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }
    static void Settle() { SettleWindows(); }

    TLocalAlbums albums;
    TOkRebuild dialogs;
    IAlbumViewDialogs* previous = nullptr;
    std::unique_ptr<TMainForm> main;
    // The fixture doesn't own the form; it is for use while main exists.
    TAlbumForm* form = nullptr;
};

} // namespace

TEST_F(AlbumViewWindowTest, TheViewMenuAndToolBarsCarryTheCommandsAndBigRebuilds)
{
    struct TItem {
        const char* Name;
        const char* Caption;
        // An empty key demands that the command has no shortcut.
        QKeySequence Key;
    } items[] = {
        {"miViewPicThumbs", "&Thumbnail", Qt::SHIFT | Qt::Key_F2},
        {"miViewPicSingle", "&View single picture", Qt::SHIFT | Qt::Key_F3},
        {"miViewPicFullscreen", "Full&screen", Qt::SHIFT | Qt::Key_F4},
        {"miViewPicThumbsizeBig", "&Big", {}},
        {"miViewPicDetailsDescr", "&Description", {}},
        {"miViewPicSortTitle", "&Title", {}},
        {"miViewPicGotoLast", "&Last picture", {}},
        {"miViewPicChildren", "Su&bordinate pictures", Qt::CTRL | Qt::Key_F2},
        {"miViewPicOriginal", "View &Original Picture", Qt::CTRL | Qt::Key_F3},
        {"miViewMapFullscreen", "Full&screen", Qt::Key_F12},
        {"miViewMapZoomFit", "Zoom to &fit", Qt::CTRL | Qt::Key_F12},
        {"miViewMapZoomCustom", "&Zoom...", Qt::SHIFT | Qt::Key_F11},
        {"miViewMapNavigation", "&Navigation area", Qt::Key_F11},
        {"miViewMapAutoTracking", "Autotrac&king", Qt::SHIFT | Qt::Key_F12},
        {"miViewCoordinates", "&Coordinate system...", {}},
        {"miViewActualize", "&Update", Qt::Key_F5},
    };
    for (const TItem& item : items) {
        QAction* a = form->Command(QString::fromLatin1(item.Name));
        // Stops at a missing command, because the checks below dereference it.
        ASSERT_TRUE(a) << item.Name;
        EXPECT_EQ(a->text(), QString::fromUtf8(item.Caption)) << item.Name;
        EXPECT_EQ(a->shortcut(), item.Key) << item.Name;
    }
    // Looked up as plain QWidget, which matches tool bars and tool buttons alike.
    for (const char* name : {"tbPicture1", "tbMap1", "tbbViewPicThumbsize", "tbbViewPicGotoNext", "tbbViewMapZoomFit"})
        EXPECT_TRUE(form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    // Checked before "Big" runs, so the check mark found at the end must have moved.
    EXPECT_TRUE(form->Command(QStringLiteral("miViewPicThumbsizeNormal"))->isChecked());

    // Runs only with the variable set. The folder has to exist already, or save returns false and
    // the expectation fails.
    if (const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !dir.isEmpty()) {
        QMenu* view = nullptr;
        for (QMenu* m : form->AlbumMenus())
            if (m->title() == QStringLiteral("&View"))
                view = m;
        ASSERT_TRUE(view);
        // popup returns at once, unlike exec, so the test goes on and can grab the open menu.
        view->popup(main->mapToGlobal(QPoint(300, 40)));
        Settle();
        EXPECT_TRUE(view->grab().save(QDir(dir).filePath(QStringLiteral("view-menu.png"))));
        view->hide();
        EXPECT_TRUE(main->grab().save(QDir(dir).filePath(QStringLiteral("view-window.png"))));
        EXPECT_TRUE(form->pnPicture->grab().save(QDir(dir).filePath(QStringLiteral("view-picture-panel.png"))));
        EXPECT_TRUE(form->pnMap->grab().save(QDir(dir).filePath(QStringLiteral("view-map-panel.png"))));
    }

    // The answer is queued before the trigger because the question comes up while the command
    // runs.
    albums.dialogs.ExpectMessage(mrYes);
    form->Command(QStringLiteral("miViewPicThumbsizeBig"))->trigger();
    Settle();
    // Two different numbers come from one command: the rebuild dialog is offered 187 while the
    // user's setting becomes 150. Neither may be replaced by the other.
    EXPECT_EQ(dialogs.Presets, QList<int>{187});
    EXPECT_EQ(GetUserSettings()->GetThumbSize(), 150);
    EXPECT_TRUE(form->Command(QStringLiteral("miViewPicThumbsizeBig"))->isChecked());
    // The 4 matches the four pictures added in SetUp.
    EXPECT_TRUE(albums.dialogs.Log.contains(QStringLiteral("progress Rebuild thumbnails 4 1")));
}

TEST_F(AlbumViewWindowTest, ThePictureMenuRebuildsAndFetchesBackAfterTheScopeQuestion)
{
    QAction* rebuild = form->Command(QStringLiteral("miPicRebuildThumbs"));
    QAction* fetch = form->Command(QStringLiteral("miPicOfflineReturn"));
    ASSERT_TRUE(rebuild && fetch);
    EXPECT_EQ(rebuild->text(), QStringLiteral("Rebuild t&humbs..."));
    EXPECT_EQ(fetch->text(), QStringLiteral("Fetch &back pictures..."));
    rebuild->trigger();
    fetch->trigger();
    Settle();
    // Cancelled at the scope question: nothing rebuilt.
    EXPECT_EQ(dialogs.Scopes.size(), 2) << dialogs.Scopes.join(u'|').toStdString();
    // RebuildThumbs would have added its preset here, so an empty list shows that the refusal
    // stopped the command before that dialog.
    EXPECT_TRUE(dialogs.Presets.isEmpty());
}

TEST_F(AlbumViewWindowTest, CoordinateSystemOkSwitchesTheDisplayThroughTheMainWindowsViewSettings)
{
    // The display converter comes from the GPS library.
    TModuleLibrary library(QFileInfo(QString::fromLatin1(APP_UI_TESTS_KARTIVAGPS)).absoluteFilePath());
    // RequireProc gives an untyped address, and the cast supplies the signature needed to call it.
    // Registration comes before any coordinate command in this test.
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(library.RequireProc("DllRegisterServer"))()));
    QAction* command = form->Command(QStringLiteral("miViewCoordinates"));
    ASSERT_TRUE(command);
    EXPECT_EQ(GetDisplayCoordKind(), 1);

    // Cancel leaves the display alone even when the setting changed meanwhile.
    GetUserSettings()->SetCoordSystem(QStringLiteral("32632"));
    command->trigger();
    EXPECT_EQ(GetDisplayCoordKind(), 1);

    int runs = 0;
    dialogs.CoordSystem = [&] {
        ++runs;
        return true; // the setting above stands
    };
    // The same stored setting now takes effect, moving the kind from 1 to 10, because the dialog
    // was accepted. The counter shows that it opened once.
    command->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GetDisplayCoordKind(), 10);

    // Changes the settings from inside the dialog call, so the command must read them after the
    // dialog returns and not before.
    dialogs.CoordSystem = [&] {
        GetUserSettings()->SetCoordSystem(QStringLiteral("-1"));
        GetUserSettings()->SetCoordFormat(2);
        return true;
    };
    command->trigger();
    EXPECT_EQ(GetDisplayCoordKind(), 1);
    QString lat, lon;
    // Shows that the format has switched too: 51.5 is 51 degrees and 0.5 * 60 = 30 minutes, 7.25
    // is 7 degrees and 0.25 * 60 = 15 minutes, with the 7 padded to two digits.
    FormatCoordinate(51.5, 7.25, lat, lon);
    EXPECT_EQ(lat, QString::fromUtf8("N 51°30'00.0\""));
    EXPECT_EQ(lon, QString::fromUtf8("E 07°15'00.0\""));
}
