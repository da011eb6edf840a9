// The picture commands in the album window itself, offscreen: the items of the "&Picture"
// menu and a duplicate run from its item. With FOTARIUM_ALBUM_SHOTS naming a folder, the
// menu is written there for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

using namespace uitest;

namespace {

// Each test gets a fresh local album of three pictures, already open in a real main window. The
// tests act on the form as its menus would: set focus and marks, call UpdateCommands, then read or
// trigger the commands.
class AlbumPicturesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString file = albums.NewAlbum(QStringLiteral("Bilder.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        // The dates lie one day apart (45026.5, 45027.5, 45028.5), and the colours run yellow,
        // blue, yellow, so neighbours can be told apart in a screenshot.
        for (int i = 0; i < 3; ++i)
            albums.AddPicture(db.Get(), QStringLiteral("Hafen %1").arg(i + 1), 45026.5 + i,
                              i % 2 ? Qt::darkBlue : Qt::darkYellow);
        // The handle used for filling is given back before the window opens the same file.
        albums.Close(db);
        form = OpenInMainWindow(main, file);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it asks
        // whether there is a main window.
        ASSERT_TRUE(form);
        Settle();
    }
    void TearDown() override
    {
        if (main) {
            main->close();
            main.reset();
        }
        // Checked after the window has gone, so a dialog raised while closing counts as well.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }
    static void Settle() { SettleWindows(); }
    QMenu* PictureMenu()
    {
        // The title is compared with its ampersand; without such a menu the result is null and the
        // caller has to assert.
        for (QMenu* menu : form->AlbumMenus())
            if (menu->title() == QStringLiteral("&Picture"))
                return menu;
        return nullptr;
    }

    TLocalAlbums albums;
    std::unique_ptr<TMainForm> main;
    // Not deleted here; use it only while main lives.
    TAlbumForm* form = nullptr;
};

} // namespace

TEST_F(AlbumPicturesWindowTest, ThePictureMenuCarriesTheCommandsAndDuplicates)
{
    // A missing command is reported by name and the loop goes on, so one run lists them all.
    for (const char* name :
         {"miPicSaveAs", "miPicExport", "miPicDesktop", "miPicOfflineTakeOut", "miPicOfflineShowMedia", "miPicDuplicate",
          "miPicRestore", "miPicEdit", "miPicEditAdjust", "miPicEditExtern", "miPicOpenDoc", "miPicEditSaveAdjustings",
          "miPicEditRestoreOriginal", "miPicCoordinates", "miPicCoordEdit", "miPicCoordClear", "miPicFotoService"})
        EXPECT_TRUE(form->Command(QString::fromLatin1(name))) << name;
    EXPECT_EQ(form->Command(QStringLiteral("miPicExport"))->text(), QStringLiteral("E&xport..."));
    EXPECT_EQ(form->Command(QStringLiteral("miPicFotoService"))->text(), QStringLiteral("Online &photo service"));
    EXPECT_EQ(form->Command(QStringLiteral("miPicOfflineTakeOut"))->text(), QStringLiteral("Take pictures &offline..."));
    EXPECT_EQ(form->Command(QStringLiteral("miPicSaveAs"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));

    TThumbView* thumbs = form->FThumbView;
    ASSERT_TRUE(thumbs);
    ASSERT_EQ(thumbs->GetCount(), 3);
    thumbs->SetMarked(0, true);
    thumbs->SetFocusIndex(0);
    form->UpdateCommands();
    // Asserted before the trigger, because a disabled action ignores it and the count below would
    // then fail for a misleading reason.
    ASSERT_TRUE(form->Command(QStringLiteral("miPicDuplicate"))->isEnabled());
    form->Command(QStringLiteral("miPicDuplicate"))->trigger();
    Settle();
    // Three pictures and one copy. One picture is marked afterwards, as before; which one is left
    // open here.
    EXPECT_EQ(thumbs->GetCount(), 4);
    EXPECT_EQ(thumbs->GetMarkedCount(), 1);

    if (const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !dir.isEmpty()) {
        QMenu* menu = PictureMenu();
        ASSERT_TRUE(menu);
        // Unlike exec, popup returns at once, so the test can go on and grab the open menu.
        menu->popup(main->mapToGlobal(QPoint(200, 40)));
        Settle();
        EXPECT_TRUE(menu->grab().save(QDir(dir).filePath(QStringLiteral("picture-menu.png"))));
        EXPECT_TRUE(main->grab().save(QDir(dir).filePath(QStringLiteral("picture-window.png"))));
        menu->hide();
    }
}

TEST_F(AlbumPicturesWindowTest, SoundRightsAndPrintItemsAreWired)
{
    // One row per item; empty Keys mean that the item must have no shortcut.
    struct TCase {
        const char* Name;
        const char* Caption;
        QKeySequence Keys;
    };
    const TCase cases[] = {
        {"miPicSound", "So&und recording...", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"miPicTrustees", "Rights...", {}},
        {"miPicPrintSimple", "&Single pictures...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"miPicPrintThumbnails", "C&ontact print...", {}},
    };
    for (const TCase& c : cases) {
        QAction* action = form->Command(QString::fromLatin1(c.Name));
        ASSERT_TRUE(action) << c.Name;
        EXPECT_EQ(action->text(), QString::fromLatin1(c.Caption)) << c.Name;
        EXPECT_EQ(action->shortcut(), c.Keys) << c.Name;
    }
    // The print menu has items now, so the window shows it; rights belong to server albums.
    EXPECT_TRUE(form->Command(QStringLiteral("miPicPrint"))->isVisible());
    // The item exists and has its caption, as the loop showed, but stays hidden in this local
    // album.
    EXPECT_FALSE(form->Command(QStringLiteral("miPicTrustees"))->isVisible());

    auto* play = form->findChild<TXspSkinSpeedButton*>(QStringLiteral("tbbPicSoundPlay"));
    ASSERT_TRUE(play);
    // Focus and mark make the first picture the current one, which the sound note is attached to
    // further down.
    form->FThumbView->SetMarked(0, true);
    form->FThumbView->SetFocusIndex(0);
    form->UpdateCommands();
    EXPECT_FALSE(play->isEnabled()) << "no sound note, nothing playing";
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
    EXPECT_EQ(play->ImageIndex, 60);
    EXPECT_TRUE(form->Command(QStringLiteral("miPicPrintSimple"))->isEnabled());

    // A sound note on the current picture enables the button.
    IOrvelaPicture* current = form->Logic().State.FCurrentPicture.Get();
    ASSERT_TRUE(current);
    // Twelve bytes that only look like the head of a sound file. That is enough, since the test
    // attaches the note and never plays it.
    const QString note = albums.dir.filePath(QStringLiteral("note.wav"));
    QFile f(note);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF....WAVE");
    // Closed first, so the bytes are on disk before the picture gets the path.
    f.close();
    current->SetAudio(note);
    // The button's state is worked out in UpdateCommands, so it has to be called again after the
    // note is set.
    form->UpdateCommands();
    EXPECT_TRUE(play->isEnabled());
    EXPECT_EQ(play->toolTip(), QStringLiteral("Play"));
}
