// The picture context menu of the album window offscreen, over a real local album: it
// mirrors the Picture menu with the items' twins, takes the command states when it opens,
// runs the commands of its items, and opens as a copy on the full-screen window while that
// shows. A screenshot of the open menu over the thumbnails is written to
// screenshots/picture-context-menu.png for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/dialogs/FullScreenForm.h"
#include "app/dialogs/PictureEditDialogsIntf.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace uitest;

namespace {

// Takes the place of the coordinate dialogs: it logs how a calculation was preset and returns
// false without touching Choice, so a test sees the request and no calculation follows from an
// answer.
class TRecordingCalc : public IWaypointDialogs {
public:
    bool CalcCoords(QWidget*, TCalcCoordsChoice& Choice) override
    {
        // SelectedOnly is read as the caller preset it, and int() makes it 0 or 1, so an entry
        // reads "calc selected=1".
        Asked << QStringLiteral("calc selected=%1").arg(int(Choice.SelectedOnly));
        return false;
    }
    bool ReduceWaypoints(QWidget*, int, int&) override { return false; }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool) override { return nullptr; }
    QStringList Asked;
};

// Records the scope question (answered "selected") and the print dialog.
class TRecordingEditDialogs : public IPictureEditDialogs {
public:
    bool AdjustPicture(QWidget*, TKorGraphic*, uint8_t, bool&) override { return false; }
    bool RotatePicture(QWidget*, TKorGraphic*) override { return false; }
    bool ResizePicture(QWidget*, TKorGraphic*) override { return false; }
    bool EditPicture(QWidget*, IOrvelaPicture*, QString&) override { return false; }
    bool ChooseEditor(QWidget*, TKorOpenWith&, int&) override { return false; }
    bool CommandScope(QWidget*, const QString& Caption, const QString&, const QString&, uint8_t& Scope) override
    {
        Asked << QStringLiteral("scope ") + Caption;
        // Answering and returning true lets the asking command carry on as if the user had
        // confirmed; the other dialogs here return false.
        Scope = 1;
        return true;
    }
    bool EditCoordinates(QWidget*, const QString&, double&, double&) override { return false; }
    bool RecordSound(QWidget*, const QString&, QString&) override { return false; }
    void EffectiveRights(QWidget*, IOrvelaDatabase*, IUnknown*, IOrvelaTrustees*) override {}
    void PrintPictures(QWidget*, bool Contact, IOrvelaPictures* Pictures, uint16_t, uint16_t) override
    {
        int count = 0;
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        // The number of pictures comes back through count, and only that number is logged: two
        // pictures handed over for a single print give "print single 2".
        Pictures->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        Asked << QStringLiteral("print %1 %2").arg(Contact ? QStringLiteral("contact") : QStringLiteral("single")).arg(count);
    }
    QStringList Asked;
};

// A full-screen window of the test's own.
class TTestFullScreen : public IFullScreenForm {
public:
    // The widget is a member, so callers get a pointer they must not delete, and it is valid only
    // as long as this object lives.
    QWidget* Form() override { return &form; }
    // A top-level widget counts as hidden until its first show(), so the window starts out as not
    // showing.
    bool IsVisible() override { return !form.isHidden(); }
    void CloseFullScreen() override { form.hide(); }
    void StopSlideShow() override {}
    void UpdateSwitchButton(int) override {}
    void SetTitle(const QString&) override {}
    int Tag() override { return 0; }
    void SetTag(int) override {}
    QWidget* AlbumWindow() override { return nullptr; }
    void SetAlbumWindow(QWidget*) override {}
    QWidget form;
};

// Each test gets a fresh album with four pictures on a route and one document off it, opened in a
// real main window. The data is written through the database first; the tests then work through
// the window alone, by right clicks and by triggering commands.
class AlbumPicturePopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorders go in before the window exists, and the former dialogs are kept so that
        // TearDown can put them back for other tests.
        previousCalc = SetWaypointDialogs(&calc);
        previousEdit = SetPictureEditDialogs(&edit);
        const QString file = albums.NewAlbum(QStringLiteral("Hafen.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        db->SetOption(QStringLiteral("UseRoutes"), Variant(true));
        const QColor colours[] = {Qt::darkYellow, Qt::darkBlue, Qt::darkGreen, Qt::darkRed};
        // ids follows the order of creation: ids[0] is "Hafen 1" and ids[3] is "Hafen 4". The
        // tests pick pictures by these ids and not by their place in the view.
        for (int i = 0; i < 4; ++i)
            ids << albums.AddPicture(db.Get(), QStringLiteral("Hafen %1").arg(i + 1), 45026.5 + i, colours[i])->GetId();
        // A document: kept as it is and never decoded.
        const QString note = albums.pictures.filePath(QStringLiteral("Notiz.txt"));
        QFile out(note);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write("Fahrplan") > 0);
        // Closing flushes the text to disk before SetImage is given the path.
        out.close();
        ComPtr<IOrvelaPicture> doc = db->GetPictures()->Add(picOtherFile);
        doc->SetImage(note, QString(), WordTrue, WordFalse);
        doc->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Notiz")));
        doc->SetAttribute(QStringLiteral("Date"), Variant::FromDate(45031.5));
        documentId = doc->GetId();
        ComPtr<IOrvelaRoute> route = db->GetRoutes()->AddNamed(QStringLiteral("Tour"));
        routeId = route->GetId();
        ComPtr<TOrvelaIntList> onTour = TOrvelaIntList::Create();
        // Only the four pictures go on the route. The document stays off it.
        for (int id : ids)
            onTour->Add(id);
        db->GetPictures()->SetRouteBatch(onTour.Get(), routeId);
        // The test's own handle is closed before the main window opens the same file.
        albums.Close(db);

        form = OpenInMainWindow(main, file);
        // A fatal failure here skips the test body, yet TearDown still runs, which is why it
        // checks form and main before using them.
        ASSERT_TRUE(form);
        Settle();
        ASSERT_TRUE(form->mnupPicture);
    }
    void TearDown() override
    {
        if (form && form->mnupPicture)
            form->mnupPicture->hide();
        // The window goes while the recorders are still installed, so a dialog it might ask for on
        // closing does not reach the former ones.
        if (main) {
            main->close();
            main.reset();
        }
        SetWaypointDialogs(previousCalc);
        SetPictureEditDialogs(previousEdit);
        // A dialog that nobody expected fails the test at its end, with its text in the message.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }
    static void Settle() { SettleWindows(); }
    // Finds a command by its object name. An unknown name is reported with that name, but the
    // check does not end the function, so null is still returned.
    QAction* Item(const char* Name)
    {
        QAction* a = form->Command(QString::fromLatin1(Name));
        EXPECT_TRUE(a) << Name;
        return a;
    }
    // Looks up where a picture stands now. Positions change with the node shown and with added
    // copies, so an index should be fetched afresh and not kept. An id that is not shown fails the
    // test and gives -1.
    int IndexOf(int Id)
    {
        IAlbumThumbnails& thumbs = form->ThumbView();
        for (int i = 0; i < thumbs.GetCount(); ++i)
            if (thumbs.GetItem(i)->Id == Id)
                return i;
        ADD_FAILURE() << "no thumbnail of " << Id;
        return -1;
    }
    // Thumbnails fill the grid row by row, so the remainder is the column and the quotient the
    // row: with 4 columns, index 5 is column 1, row 1. The point is in the view's own coordinates,
    // as the mouse click needs it.
    QPoint CentreOf(int Index)
    {
        TThumbView* view = form->FThumbView;
        return view->CellRect(Index % view->Columns(), Index / view->Columns()).center();
    }
    // A right click on the thumbnail of the picture; the menu opens once the view took it.
    void RightClick(int Id)
    {
        QTest::mouseClick(form->FThumbView, Qt::RightButton, Qt::NoModifier, CentreOf(IndexOf(Id)));
        QCoreApplication::processEvents();
    }
    // Goes to a node of a category tree by building its key; the fields not passed in stay zero or
    // empty. Settling afterwards lets the thumbnails of the new node arrive before a test counts
    // or clicks them.
    void ShowNode(uint8_t Kind, uint8_t NodeType, int Id)
    {
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, 0, QString(), key);
        form->Logic().CategoryTrees.GoToCategory(key, nullptr, false);
        Settle();
    }
    // The names of a menu's items, submenus as "name[ ... ]", separators left out.
    static QStringList Tree(QMenu* Menu)
    {
        QStringList out;
        for (QAction* a : Menu->actions()) {
            if (a->isSeparator())
                continue;
            out << a->objectName();
            if (a->menu())
                out << QStringLiteral("[") << Tree(a->menu()) << QStringLiteral("]");
        }
        return out;
    }

    TLocalAlbums albums;
    TRecordingCalc calc;
    TRecordingEditDialogs edit;
    IWaypointDialogs* previousCalc = nullptr;
    IPictureEditDialogs* previousEdit = nullptr;
    QList<int> ids;
    int documentId = 0;
    int routeId = 0;
    // Declared after the albums and the recorders, so even without the reset in TearDown the
    // window would be destroyed before them.
    std::unique_ptr<TMainForm> main;
    TAlbumForm* form = nullptr;
};

} // namespace

TEST_F(AlbumPicturePopupTest, TheMenuMirrorsThePictureMenuByTwins)
{
    QMenu* picture = nullptr;
    for (QMenu* m : form->AlbumMenus())
        if (m->title() == QStringLiteral("&Picture"))
            picture = m;
    ASSERT_TRUE(picture);
    // The Picture menu, arranged: one coordinates submenu, the rotation inside the editing.
    const QStringList mainTree = Tree(picture);
    EXPECT_EQ(mainTree.count(QStringLiteral("miPicCoordinates")), 1);
    // The whole editing submenu with its closing brackets. As many entries as listed here are cut
    // from the tree at miPicEdit, so what follows it in the Picture menu does not matter.
    const QStringList editing = {
        "miPicEdit", "[", "miPicEditAdjust", "miPicEditRotate", "[", "miPicEditRotateLeft", "miPicEditRotateRight",
        "miPicEditRotate180", "miPicEditRotateCustom", "miPicEditRotateMirrorHorz", "miPicEditRotateMirrorVert", "]",
        "miPicEditExtern", "miPicEditDoc", "miPicOpenDoc", "miPicEditResize", "miPicEditSaveAdjustings",
        "miPicEditRestoreOriginal", "]"};
    EXPECT_GE(mainTree.indexOf(QStringLiteral("miPicEdit")), 0);
    EXPECT_EQ(mainTree.mid(mainTree.indexOf(QStringLiteral("miPicEdit")), editing.size()), editing);
    EXPECT_EQ(Item("miPicSeries")->text(), QStringLiteral("&Picture series"));

    // The context menu: the same tree, every item by its twin, without the items it has none of.
    QStringList expected;
    // A twin's name is "mip" plus the item's name without "mi": miPicSaveAs becomes mipPicSaveAs.
    // The coordinate calculation does not follow that rule and is mapped by hand; brackets and
    // other names pass unchanged.
    for (const QString& name : mainTree) {
        if (name == QLatin1String("miOrganizeCalcCoords"))
            expected << QStringLiteral("mipPicCoordCalc");
        else if (name.startsWith(QLatin1String("miPic")))
            expected << QStringLiteral("mip") + name.mid(2);
        else
            expected << name;
    }
    const int offline = expected.indexOf(QStringLiteral("mipPicOffline"));
    ASSERT_GE(offline, 0);
    // Takes out the item and its submenu, up to and including the first "]" after it; the + 1 is
    // there because erase leaves out its end. This fits only while that submenu has no submenu of
    // its own.
    expected.erase(expected.begin() + offline, expected.begin() + expected.indexOf(QStringLiteral("]"), offline) + 1);
    // Removing just the name suits plain items; a submenu would leave its brackets behind.
    expected.removeAll(QStringLiteral("mipPicImport"));
    expected.removeAll(QStringLiteral("mipPicClearSearch"));
    // This item has no counterpart in the Picture menu, so it is added by hand, and it has to come
    // last.
    expected << QStringLiteral("mipPicAddToPres");
    EXPECT_EQ(Tree(form->mnupPicture), expected);

    struct TTwin {
        const char* Name;
        const char* Caption;
    } twins[] = {
        {"mipPicSaveAs", "Save &as..."},           {"mipPicDesktop", "As desktop &background"},
        {"mipPicSeries", "&Picture series"},       {"mipPicDelete", "&Delete..."},
        {"mipPicEdit", "&Edit pictures"},          {"mipPicEditRotateLeft", "Counterclock&wise 90°"},
        {"mipPicCoordinates", "C&oordinates"},     {"mipPicCoordCalc", "&Calculate coordinates..."},
        {"mipPicPrint", "&Print"},                 {"mipPicPrintThumbnails", "C&ontact print..."},
        {"mipPicRebuildThumbs", "Rebuild t&humbs..."}, {"mipPicAddToPres", "Add to presentation"},
    };
    for (const TTwin& t : twins) {
        QAction* a = Item(t.Name);
        ASSERT_TRUE(a);
        // The captions are narrow literals, and the degree sign needs decoding as UTF-8.
        EXPECT_EQ(a->text(), QString::fromUtf8(t.Caption)) << t.Name;
        // If two active actions in a window share a key, Qt treats it as ambiguous and triggers
        // neither.
        EXPECT_TRUE(a->shortcut().isEmpty()) << t.Name << ": the main item owns the key";
    }
    // For an action this is its own flag and does not depend on a menu being open, so it can be
    // checked before the popup has ever been shown.
    EXPECT_FALSE(Item("mipPicSeries")->isVisible()) << "hidden with the main menu's series";
    EXPECT_EQ(form->FThumbView->PopupMenu, form->mnupPicture);
    EXPECT_EQ(form->FImageView->PopupMenu, form->mnupPicture);
}

TEST_F(AlbumPicturePopupTest, OpeningTakesTheCommandStatesOfThePictureUnderTheMouse)
{
    int updates = 0;
    form->OnCommandSnapshot = [&](TAlbumCommandSnapshot&) { ++updates; };
    struct TCase {
        const char* What;
        bool Document;
        bool Adjust, OpenDocVisible, EditDocVisible, SaveAs;
    } cases[] = {
        {"picture", false, true, false, false, true},
        {"document", true, false, true, true, true},
    };
    for (const TCase& c : cases) {
        RightClick(c.Document ? documentId : ids[1]);
        ASSERT_TRUE(form->mnupPicture->isVisible()) << c.What;
        // At least one, not exactly one: the click also changes the current picture, which may
        // update the commands as well.
        EXPECT_GE(updates, 1) << c.What << ": the states were updated before it opened";
        // Reset so that the next right click has to bring its own update.
        updates = 0;
        ASSERT_TRUE(form->Logic().State.FCurrentPicture) << c.What;
        // The right click itself makes the picture under the mouse the current one; nothing was
        // selected beforehand.
        EXPECT_EQ(form->Logic().State.FCurrentPicture->GetId(), c.Document ? documentId : ids[1]) << c.What;
        EXPECT_EQ(Item("mipPicEditAdjust")->isEnabled(), c.Adjust) << c.What;
        EXPECT_EQ(Item("mipPicEditRotate")->isEnabled(), c.Adjust) << c.What;
        EXPECT_EQ(Item("mipPicOpenDoc")->isVisible(), c.OpenDocVisible) << c.What;
        EXPECT_EQ(Item("mipPicEditDoc")->isVisible(), c.EditDocVisible) << c.What;
        EXPECT_EQ(Item("mipPicSaveAs")->isEnabled(), c.SaveAs) << c.What;
        EXPECT_FALSE(Item("mipPicRestore")->isVisible()) << c.What;
        // The picture is on the tour, but the node shown is not the route, and it is the node that
        // decides.
        EXPECT_FALSE(Item("mipPicCoordCalc")->isEnabled()) << c.What << ": not on a route";
        form->mnupPicture->hide();
    }
    // The single view carries the same menu.
    form->SetViewMode(1);
    Settle();
    ASSERT_TRUE(form->FImageView->isVisible());
    QTest::mouseClick(form->FImageView, Qt::RightButton, Qt::NoModifier, form->FImageView->rect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->mnupPicture->isVisible());
    form->mnupPicture->hide();
    // So does the keyboard.
    form->SetViewMode(0);
    Settle();
    // The event carries the same point in local and in global coordinates. sendEvent delivers it
    // at once, so the menu can be checked without processing events first.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(20, 20), form->FThumbView->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(form->FThumbView, &key);
    EXPECT_TRUE(form->mnupPicture->isVisible());
    // The hook refers to the local counter, while the form lives on until TearDown, so it is taken
    // off before the counter goes.
    form->OnCommandSnapshot = nullptr;
}

TEST_F(AlbumPicturePopupTest, TheRecycleBinShowsRestoreAndARouteCalculates)
{
    ComPtr<TOrvelaIntList> gone = TOrvelaIntList::Create();
    gone->Add(ids[3]);
    form->AlbumDatabase()->GetPictures()->DeleteBatch(gone.Get(), WordFalse);
    ShowNode(uint8_t(form->ActiveCategoryKind()), 8, 0);
    // Only the deleted picture is listed, which shows that the view really has moved to the bin.
    ASSERT_EQ(form->ThumbView().GetCount(), 1);
    RightClick(ids[3]);
    ASSERT_TRUE(form->mnupPicture->isVisible());
    EXPECT_TRUE(Item("mipPicRestore")->isVisible());
    EXPECT_TRUE(Item("mipPicRestore")->isEnabled());
    EXPECT_TRUE(Item("mipPicDelete")->isEnabled()) << "deleting for good";
    EXPECT_FALSE(Item("mipPicSaveAs")->isEnabled()) << "the bin's pictures are not edited";
    EXPECT_FALSE(Item("mipPicEdit")->isEnabled());
    form->mnupPicture->hide();

    // On the route the calculation is offered, preset to the selected pictures; the main
    // item presets all pictures.
    ShowNode(2, 2, routeId);
    ASSERT_EQ(form->ActiveCategoryKind(), 2);
    RightClick(ids[0]);
    ASSERT_TRUE(form->mnupPicture->isVisible());
    EXPECT_FALSE(Item("mipPicRestore")->isVisible());
    // Must hold before the next step: triggering a disabled action does nothing, and the log would
    // just lack an entry.
    ASSERT_TRUE(Item("mipPicCoordCalc")->isEnabled());
    Item("mipPicCoordCalc")->trigger();
    form->mnupPicture->hide();
    // Both commands run on the same node with the same selection, so the two log entries differ
    // only by the preset of each item.
    Item("miOrganizeCalcCoords")->trigger();
    EXPECT_EQ(calc.Asked, (QStringList{QStringLiteral("calc selected=1"), QStringLiteral("calc selected=0")}));
}

TEST_F(AlbumPicturePopupTest, TwinsRunTheCommandsOfTheirItems)
{
    IAlbumThumbnails& thumbs = form->ThumbView();
    // Focus and marks are set separately: two pictures are marked and the focus is on one of them,
    // so the commands should take both.
    thumbs.SetFocusIndex(IndexOf(ids[2]));
    thumbs.SetMarked(IndexOf(ids[0]), true);
    thumbs.SetMarked(IndexOf(ids[2]), true);
    Settle();
    // No menu is opened in this test, so the states that opening would refresh are updated by
    // hand.
    form->UpdateCommands();

    // The same command from both.
    ASSERT_TRUE(Item("mipPicPrintSimple")->isEnabled());
    Item("mipPicPrintSimple")->trigger();
    Item("miPicPrintSimple")->trigger();
    // Saving the corrections asks for the scope only from the main menu.
    Item("mipPicEditSaveAdjustings")->trigger();
    Item("miPicEditSaveAdjustings")->trigger();
    // Four triggers leave three entries: both prints log the two marked pictures, and of the two
    // savings only the one from the main menu asks.
    EXPECT_EQ(edit.Asked, (QStringList{QStringLiteral("print single 2"), QStringLiteral("print single 2"),
                                       QStringLiteral("scope Save corrections to picture")}));

    // A duplicate from the context menu copies into the album.
    const int before = thumbs.GetCount();
    ASSERT_TRUE(Item("mipPicDuplicate")->isEnabled());
    Item("mipPicDuplicate")->trigger();
    Settle();
    // One copy for each of the two marked pictures.
    EXPECT_EQ(thumbs.GetCount(), before + 2);
    EXPECT_EQ(thumbs.GetMarkedCount(), 2) << "the copies are selected";
}

TEST_F(AlbumPicturePopupTest, OverTheFullScreenWindowACopyOpensThere)
{
    // Kept to be registered again at the end, because the window below is a local object and must
    // not stay registered after the test.
    IFullScreenForm* before = GetFullScreenForm();
    TTestFullScreen full;
    full.form.resize(800, 600);
    SetDialogOwnerForms(main.get(), &full);
    full.form.show();
    QCoreApplication::processEvents();
    int updates = 0;
    form->OnCommandSnapshot = [&](TAlbumCommandSnapshot&) { ++updates; };
    RightClick(ids[1]);
    // Searches anew on each call, since a copy is a child of the full-screen window and is
    // replaced by the next one. A pointer kept from an earlier call may be stale.
    auto copies = [&] { return full.form.findChildren<QMenu*>(QStringLiteral("mnupPictureCopy")); };
    ASSERT_EQ(copies().size(), 1);
    QMenu* copy = copies().front();
    EXPECT_TRUE(copy->isVisible());
    EXPECT_FALSE(form->mnupPicture->isVisible());
    // The lists hold pointers, so equality means the copy shares the very actions of the menu,
    // with their states and handlers, and not look-alikes.
    EXPECT_EQ(copy->actions(), form->mnupPicture->actions()); // the same commands
    EXPECT_EQ(updates, 0) << "the copy shows the states of the last update";
    copy->hide();
    // A second one replaces the first.
    RightClick(ids[2]);
    QCoreApplication::processEvents(); // the replaced copy goes
    ASSERT_EQ(copies().size(), 1);
    EXPECT_TRUE(copies().front()->isVisible());
    copies().front()->hide();

    // The tool bars' drop-down menus open their copies there the same way.
    auto* sort = form->findChild<QToolButton*>(QStringLiteral("tbbViewPicSort"));
    ASSERT_TRUE(sort);
    sort->click();
    // The copy is named after the tool button with "Copy" added, and it is looked for under the
    // full-screen window, not under the album.
    QMenu* sortCopy = full.form.findChild<QMenu*>(QStringLiteral("tbbViewPicSortCopy"));
    ASSERT_TRUE(sortCopy);
    EXPECT_TRUE(sortCopy->isVisible());
    EXPECT_EQ(sortCopy->actions(), Item("miViewPicSort")->menu()->actions());
    sortCopy->hide();

    // Without the full-screen window the menu itself opens.
    full.form.hide();
    RightClick(ids[1]);
    EXPECT_TRUE(form->mnupPicture->isVisible());
    // The counter was still 0 after the first copy; opening the menu itself does update the
    // states.
    EXPECT_GE(updates, 1);
    form->mnupPicture->hide();
    form->OnCommandSnapshot = nullptr;
    SetDialogOwnerForms(main.get(), before);
}

TEST_F(AlbumPicturePopupTest, Screenshot)
{
    RightClick(ids[1]);
    ASSERT_TRUE(form->mnupPicture->isVisible());
    Settle();
    // The menu is a window of its own: it is drawn onto the main window where it opened.
    QPixmap shot = main->grab();
    {
        // The inner block ends the painter before the pixmap is saved.
        QPainter painter(&shot);
        // The menu's position is in screen coordinates and has to be turned into the main
        // window's: with the window at (100, 50), a menu at (340, 250) is drawn at (240, 200).
        painter.drawPixmap(main->mapFromGlobal(form->mnupPicture->pos()), form->mnupPicture->grab());
    }
    const QString dir = QDir::current().filePath(QStringLiteral("screenshots"));
    // Saving does not create folders, so the path is made first; one that already exists does no
    // harm. It lies under the working directory of the test run.
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/picture-context-menu.png")));
}
