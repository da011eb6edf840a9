// The presentation panel in album windows themselves, offscreen: the module menus the
// window builds from the program settings' modules, the selection menus and their check
// marks, the commands' states by the strip's focus, and the strip's own events. With
// FOTARIUM_ALBUM_SHOTS naming a folder, a screenshot of the window with a cover, pictures
// and a map section in the strip and the presentation menu beside it is written there.

#include "AlbumTestSupport.h"

#include "app/dialogs/PresentationDialogs.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/PresentationMenus.h"
#include "controls/views/ThumbView.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTest>

using namespace uitest;

namespace {

// Takes the place of the real dialogs, which would wait for a user. Only the cover and map
// properties leave a trace in calls; the other dialogs return without doing anything.
class TCountingDialogs : public IPresentationDialogs {
public:
    bool EditComposition(QWidget*, IOrvelaDatabase*, IOrvelaComposition*) override { return false; }
    void EditCover(QWidget*, IOrvelaDatabase*, IOrvelaCompositionItem*) override { calls << QStringLiteral("cover"); }
    void EditMapCover(QWidget*, IOrvelaDatabase*, const TMapEntryList&, IOrvelaCompositionItem*) override
    {
        calls << QStringLiteral("map");
    }
    void PreviewComposition(QWidget*, IOrvelaDatabase*, IOrvelaComposition*, uint16_t, const TMapEntryList&) override {}
    void PreparePreview(IOrvelaDatabase*, const TMapEntryList&, TPreviewEntryList&, IOrvelaComposition*, uint16_t,
                        IObjectLoader*, const TMapEntryList&) override
    {
    }
    void OrderPresentation(QWidget*, IOrvelaDatabase*, const TPreviewEntryList&, uint16_t, IObjectLoader*) override {}
    QStringList calls;
};

class AlbumPresentationWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recording modules find their log through this variable, so it is set before the
        // window can load or run one.
        qputenv("APP_UI_PRESENTATION_LOG", modules.filePath(QStringLiteral("modules.log")).toLocal8Bit());
        // The replaced dialogs are kept and put back in TearDown; otherwise the program would go
        // on pointing at a member of a finished fixture.
        previous = SetPresentationDialogs(&dialogs);
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium\\Presentations"), true));
        // One library is copied under three names, and each copy is listed with its path under the
        // settings key. The copies must be registered before the main window is made, since it
        // builds its menus from this list.
        for (const char* name : {"Photobook_c7_x2_s20", "Slideshow_c5_x0_s10", "Webalbum_c4_x0_s0"}) {
            const QString path = modules.filePath(QString::fromLatin1(name) + QStringLiteral(".so"));
            ASSERT_TRUE(QFile::copy(platform::buildinfo::BinDir() + QStringLiteral("/" APP_UI_TESTS_PRESENTATION_MODULE),
                                    path));
            reg.WriteString(QString::fromLatin1(name), path);
        }
        file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        const QColor colours[] = {Qt::darkGreen, Qt::darkBlue, Qt::darkRed, Qt::darkCyan, Qt::darkYellow};
        // The ids are kept in the order of adding, so the tests can name pictures by position.
        for (int i = 0; i < 5; ++i)
            ids << albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i + 1), 45026.5 + i, colours[i])->GetId();
        // A saved presentation without items. It becomes the third entry of the selection menu and
        // shows an empty strip when chosen.
        ComPtr<IOrvelaComposition> trip = db->GetCompositions()->Add();
        trip->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Trip")));
        albums.Close(db);
        main = std::make_unique<TMainForm>(QStringList());
        main->resize(1280, 860);
        main->show();
        QCoreApplication::processEvents();
        main->Logic().OpenAlbum(file, false);
        // Ten rounds let the work that opening has queued run before the active form is asked for.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // May be null if the album did not open; the test asserts it before any helper uses it.
        form = main->ActiveAlbumForm();
    }
    void TearDown() override
    {
        // The window goes first, while the counting dialogs and the log path are still in place
        // for whatever closing it calls.
        if (main) {
            main->close();
            main.reset();
        }
        SetPresentationDialogs(previous);
        qunsetenv("APP_UI_PRESENTATION_LOG");
    }
    QMenu* Menu(const QString& Name) { return form->findChild<QMenu*>(Name); }
    // Module entries carry their number, from 1, as tag. Entries without a submenu are passed
    // over, and the result is null if the number is not there.
    QMenu* ModuleMenu(int Number)
    {
        for (QAction* a : Menu(QStringLiteral("miPresentation"))->actions())
            if (TagOf(a) == Number && a->menu())
                return a->menu();
        return nullptr;
    }
    TAlbumPresentations& P() { return form->Logic().Presentations; }

    QTemporaryDir modules;
    TLocalAlbums albums;
    TCountingDialogs dialogs;
    IPresentationDialogs* previous = nullptr;
    QString file;
    QList<int> ids;
    std::unique_ptr<TMainForm> main;
    TAlbumForm* form = nullptr;
};

} // namespace

// One long run on one window: each step builds on the strip and the selection left by the step
// before, so the order of the blocks matters.
TEST_F(AlbumPresentationWindowTest, TheWindowBuildsItsMenusAndFollowsTheStrip)
{
    ASSERT_TRUE(form);
    ASSERT_TRUE(P().FPresentation);
    EXPECT_TRUE(IsTrue(P().FPresentation->IsDefaultEntry()));
    // Three modules in their order, each once also after the main window's rebuild.
    main->RebuildModuleMenus();
    QStringList captions;
    // Entries with a tag below 1 are the menu's fixed ones and are left out of the comparison.
    for (QAction* a : Menu(QStringLiteral("miPresentation"))->actions())
        if (TagOf(a) >= 1)
            captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Photobook"), QStringLiteral("Slideshow"),
                                     QStringLiteral("Webalbum")}));
    QMenu* select = Menu(QStringLiteral("miPresSelect"));
    ASSERT_TRUE(select);
    // "New presentation", a separator and "Trip", so index 0 stands for the default entry and
    // index 2 for the saved one.
    ASSERT_EQ(select->actions().size(), 3);
    EXPECT_EQ(select->actions()[2]->text(), QStringLiteral("Trip"));

    // A cover, pictures and a map section in the strip.
    P().AddCoverItem(QStringLiteral("Sommer in den Alpen"), QStringLiteral("Zwei Wochen"), 0);
    // An added item is focused and marked and would be the next insertion point. Taking the focus
    // away makes the pictures go behind the cover instead of before it.
    form->PresentationView().SetFocusIndex(-1);
    P().AddPicturesToPresentation(ids.mid(0, 3));
    form->PresentationView().SetFocusIndex(-1);
    P().AddMapSectionItem(cattest::AddRoute(form->AlbumDatabase(), QStringLiteral("Alpen"))->GetIdentifier());
    // One cover, three pictures and one map section.
    EXPECT_EQ(form->FPresentationView->GetCount(), 5);

    // Without a focused strip item, item properties and "Edit item..." are off.
    form->PresentationView().SetFocusIndex(-1);
    form->UpdateCommands();
    EXPECT_FALSE(form->Command(QStringLiteral("miPresItemProps"))->isEnabled());
    // Index 1 is "Edit item...", directly after "Edit...".
    EXPECT_FALSE(ModuleMenu(1)->actions()[1]->isEnabled());
    form->PresentationView().SetFocusIndex(0);
    form->UpdateCommands();
    EXPECT_TRUE(form->Command(QStringLiteral("miPresItemProps"))->isEnabled());
    EXPECT_TRUE(ModuleMenu(1)->actions()[1]->isEnabled());
    EXPECT_TRUE(form->Command(QStringLiteral("miPresPreview"))->isEnabled());

    // Double click on the text page: its properties.
    form->FPresentationView->OnDblClick(form->FPresentationView);
    // Exactly one call, and to the cover dialog: item 0 is the text page, not the map section.
    EXPECT_EQ(dialogs.calls, QStringList{QStringLiteral("cover")});

    // The menu's "Export..." of the first module; the main window is enabled again afterwards.
    QFile::remove(modules.filePath(QStringLiteral("modules.log")));
    // "Export..." is the last entry. The trigger returns only when the run is over, so the log can
    // be read straight away.
    ModuleMenu(1)->actions().last()->trigger();
    QFile log(modules.filePath(QStringLiteral("modules.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // One line for the Execute call with its arguments and one for the run itself.
    ASSERT_EQ(lines.size(), 2);
    // The window handed to the module is the album form, written as a number, and not the main
    // window. Only the start of the line is compared.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Photobook Execute window %1").arg(intptr_t(form))));
    EXPECT_EQ(lines[1], QStringLiteral("Run"));
    EXPECT_TRUE(main->isEnabled());

    // Selecting "Trip" checks it and names it on the tool button.
    select->actions()[2]->trigger();
    form->UpdateCheckMarks();
    EXPECT_TRUE(select->actions()[2]->isChecked());
    // The mark has moved: the default entry loses it when "Trip" gets it.
    EXPECT_FALSE(select->actions()[0]->isChecked());
    EXPECT_EQ(form->tbbPresPresentation->FullCaption(), QStringLiteral("Trip"));
    // "Trip" was saved without items. The five items of the default entry are not lost, as the way
    // back shows.
    EXPECT_EQ(form->FPresentationView->GetCount(), 0);
    // And back to the default entry with its items.
    select->actions()[0]->trigger();
    form->UpdateCheckMarks();
    EXPECT_TRUE(select->actions()[0]->isChecked());
    EXPECT_EQ(form->FPresentationView->GetCount(), 5);

    if (const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !dir.isEmpty()) {
        form->PresentationView().SetFocusIndex(1);
        form->PresentationView().SetMarked(2, true);
        // Twenty rounds of 20 ms give painting and thumbnails about 400 ms to finish before the
        // grab.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        const QImage window = main->grab().toImage();
        QMenu* presentation = Menu(QStringLiteral("miPresentation"));
        // The menus are grabbed without being shown, so they have to be given their size first.
        presentation->adjustSize();
        ModuleMenu(1)->adjustSize();
        const QImage menu = presentation->grab().toImage();
        const QImage sub = ModuleMenu(1)->grab().toImage();
        // The 16 extra pixels are two gaps of 8: the menu starts at the window's width plus 8, the
        // submenu after both widths plus 16.
        QImage shot(window.width() + menu.width() + sub.width() + 16, std::max(window.height(), menu.height()),
                    QImage::Format_RGB32);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        painter.drawImage(0, 0, window);
        painter.drawImage(window.width() + 8, 0, menu);
        painter.drawImage(window.width() + menu.width() + 16, 0, sub);
        // The painter has to let go of the image before it is saved.
        painter.end();
        EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("album-presentation.png"))));
    }
}
