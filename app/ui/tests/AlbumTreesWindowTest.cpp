// The category trees in the album window itself, offscreen: choosing a node lists its
// pictures, and a rename through the label editor stores the name. With
// FOTARIUM_ALBUM_SHOTS naming a folder, a screenshot of the window with a theme chosen is
// written there for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/PropertiesPanelForm.h"
#include "controls/views/ImageView.h"
#include "controls/views/ThumbView.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>

#include <QDir>
#include <QLineEdit>
#include <QTest>

using namespace uitest;

namespace {

// Each test gets a fresh album on disk, opened in a real main window. SetUp writes the album and
// closes it before the window opens the file, the tests then drive the window's own widgets, and
// TearDown closes the window. Four themes and twelve pictures are known in advance, so the tests
// can check exact counts.
class AlbumTreesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        ComPtr<IOrvelaTag> natur = cattest::AddTheme(db.Get(), QStringLiteral("Natur"));
        ComPtr<IOrvelaTag> berge = cattest::AddTheme(db.Get(), QStringLiteral("Berge"), natur.Get(),
                                                     QStringLiteral("Gipfel und Grate"));
        cattest::AddTheme(db.Get(), QStringLiteral("Seen"), natur.Get());
        cattest::AddTheme(db.Get(), QStringLiteral("Familie"));
        // Collects the pictures with i = 0, 3, 6 and 9, so the theme Berge ends up with 4 of the
        // 12 pictures. The tests rely on both numbers.
        ComPtr<TOrvelaIntList> mountains = TOrvelaIntList::Create();
        const QColor colours[] = {Qt::darkGreen, Qt::darkBlue, Qt::darkRed, Qt::darkCyan};
        for (int i = 0; i < 12; ++i) {
            ComPtr<IOrvelaPicture> p = albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i + 1),
                                                         45026.5 + i, colours[i % 4]);
            if (i % 3 == 0)
                mountains->Add(p->GetId());
        }
        db->GetPictures()->AddToTagBatch(mountains.Get(), berge->GetId());
        // The id is kept because it outlives this connection: once the window has opened the album
        // for itself, BergeNode finds the tree node by it.
        bergeId = berge->GetId();
        albums.Close(db);

        form = OpenInMainWindow(main, file);
        ASSERT_TRUE(form);
        // Several rounds of the event loop, since handling one event may post further ones, and
        // the tests expect a window that has settled.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when there may be no window yet.
        if (main) {
            main->close();
            main.reset();
        }
    }
    QTreeWidgetItem* BergeNode()
    {
        // Searches the tree afresh at each call and may find nothing, so the callers assert the
        // result before using it.
        return LocateThemeTreeNode(form->trvOrganizeTags, form->AlbumDatabase(), bergeId);
    }

    // Declared before main and therefore destroyed after it.
    TLocalAlbums albums;
    std::unique_ptr<TMainForm> main;
    // A plain pointer received from OpenInMainWindow. TearDown only resets main, so form must not
    // be used after that.
    TAlbumForm* form = nullptr;
    int bergeId = 0;
};

} // namespace

TEST_F(AlbumTreesWindowTest, ChoosingAThemeListsItsPictures)
{
    EXPECT_EQ(form->FThumbView->GetCount(), 12); // "All pictures" at first
    QTreeWidgetItem* node = BergeNode();
    ASSERT_TRUE(node);
    // Making the node current is enough to list its pictures; no click is simulated. The count
    // then falls from 12 to the 4 pictures tagged in SetUp.
    form->trvOrganizeTags->setCurrentItem(node);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->FThumbView->GetCount(), 4);
    EXPECT_EQ(form->Logic().State.FLastThemeSelection.ObjectId, bergeId);
    QString hint;
    // Calls the hint handler directly instead of waiting for a tool tip. The text expected is the
    // description given to the theme in SetUp.
    form->trvOrganizeTags->OnNodeHint(form->trvOrganizeTags, node, hint);
    EXPECT_EQ(hint, QStringLiteral("Gipfel und Grate"));

    // Another page and back: the theme is chosen again.
    form->pcOrganize->setCurrentWidget(form->tsOrganizeFolders);
    QCoreApplication::processEvents();
    form->pcOrganize->setCurrentWidget(form->tsOrganizeTags);
    QCoreApplication::processEvents();
    // Compares the node's address, so this also fails if changing pages builds the tree anew with
    // other items.
    EXPECT_EQ(form->trvOrganizeTags->currentItem(), node);
    EXPECT_EQ(form->FThumbView->GetCount(), 4);

    if (const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !dir.isEmpty()) {
        node->parent()->setExpanded(true);
        // Gives the window at least 400 ms (20 times 20 ms) to finish loading and painting before
        // it is grabbed.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(20);
        }
        // The folder has to exist already: saving a pixmap creates no directories and returns
        // false, which fails the test.
        EXPECT_TRUE(main->grab().save(QDir(dir).filePath(QStringLiteral("album-theme-selected.png"))));
    }
}

TEST_F(AlbumTreesWindowTest, F2RenamesTheNodeInItsLabelEditorAndTheButtonOverTheTreesFollows)
{
    QTreeWidgetItem* node = BergeNode();
    ASSERT_TRUE(node);
    TXspSkinTreeView* tree = form->trvOrganizeTags;
    tree->setCurrentItem(node);
    tree->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->tbbOrganizeSelectItem->FullCaption(), QStringLiteral("Berge"));
    QTest::keyClick(tree, Qt::Key_F2);
    ASSERT_TRUE(tree->LabelEditing());
    // The label editor is a child of the tree, so it can be looked up once LabelEditing is true.
    auto* editor = tree->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // With the whole text selected, the first typed letter replaces the old name. Otherwise the
    // typed letters could be added to "Berge".
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Gebirge"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tree->LabelEditing());
    EXPECT_EQ(node->text(0), QStringLiteral("Gebirge"));
    // The button over the trees follows the new name.
    EXPECT_EQ(form->tbbOrganizeSelectItem->FullCaption(), QStringLiteral("Gebirge"));
    // The tool tip carries the path from the parent theme, while the caption holds the name alone.
    EXPECT_EQ(form->tbbOrganizeSelectItem->toolTip(), QStringLiteral("Natur\\Gebirge"));
    // The editing slot must be free again after Return.
    EXPECT_FALSE(form->Logic().CategoryTrees.EditSlotInUse());
    // Asks the database itself for the tag, filtered by its id, so the test proves that the name
    // was stored and not merely shown in the tree.
    ComPtr<IOrvelaTags> tags = form->AlbumDatabase()->GetTags()->Clone(WordFalse);
    tags->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(bergeId)));
    EXPECT_EQ(tags->First()->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Gebirge"));
}

// With FOTARIUM_ALBUM_SHOTS naming a folder and FOTARIUM_SHOT_ALBUM an album (the sample
// album), the window on that album with its first sub-theme chosen.
TEST(AlbumTreesWindowShot, AlbumOfTheEnvironment)
{
    const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS");
    const QString file = qEnvironmentVariable("FOTARIUM_SHOT_ALBUM");
    if (dir.isEmpty() || file.isEmpty())
        GTEST_SKIP() << "FOTARIUM_ALBUM_SHOTS and FOTARIUM_SHOT_ALBUM are not set";
    TLocalAlbums albums;
    // The braces matter: with round brackets this line would declare a function instead of
    // creating a window.
    TMainForm main{QStringList()};
    main.resize(1280, 860);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, true);
    ASSERT_EQ(main.AlbumForms().size(), 1);
    TAlbumForm* form = main.AlbumForms().first();
    TXspSkinTreeView* tree = form->trvOrganizeTags;
    QTreeWidgetItem* root = tree->topLevelItem(2);
    ASSERT_TRUE(root);
    QTreeWidgetItem* theme = nullptr;
    // Walks the children of the third root until one of node type 2 has a child of its own, and
    // takes that first child. Each child is expanded before its children are counted, so nodes
    // added on expanding are seen too.
    for (int i = 0; i < root->childCount() && !theme; ++i) {
        QTreeWidgetItem* node = root->child(i);
        node->setExpanded(true);
        if (CategoryNodeData(node)->NodeType == 2 && node->childCount() > 0)
            theme = node->child(0);
    }
    ASSERT_TRUE(theme);
    tree->setCurrentItem(theme);
    for (int i = 0; i < 30; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    EXPECT_GT(form->FThumbView->GetCount(), 0);
    EXPECT_TRUE(main.grab().save(QDir(dir).filePath(QStringLiteral("sample-theme-selected.png"))));
    main.close();
}

// The panel's controls, the time line's menu and the rolled-up panels in the window itself.
TEST_F(AlbumTreesWindowTest, ThePanelsControlsAndMenusAreWired)
{
    TPropertiesPanelForm* panel = form->FPropertiesForm;
    ASSERT_TRUE(panel);
    form->FThumbView->SetFocusIndex(0);
    form->Logic().PictureList.UpdateCurrentPicture();
    // isVisibleTo asks whether the control would show if the form were shown, so the result does
    // not depend on the form being visible itself.
    EXPECT_TRUE(panel->btnPropsDatum->isVisibleTo(form));
    EXPECT_TRUE(panel->tbbPicMarked->isVisibleTo(form));
    EXPECT_EQ(panel->tbbPicMarked->checkState(), panel->chkPropsMarked->checkState());
    // The organize command is there: the assignment buttons are on for the selection.
    EXPECT_TRUE(panel->btnPropsTags->isEnabled());

    // The tool-bar twin writes the mark at once.
    panel->tbbPicMarked->click();
    // The mark is read back from the picture found by its id, not from the button, and the check
    // box in the panel must have followed as well.
    const int id = form->FThumbView->GetItem(0)->Id;
    ComPtr<IOrvelaPicture> p = form->Logic().CategoryFilter.FindPictureById(id);
    EXPECT_TRUE(p->GetAttribute(QStringLiteral("Marked")).AsBoolean());
    EXPECT_EQ(panel->chkPropsMarked->checkState(), Qt::Checked);

    ASSERT_TRUE(form->mnupTimeLine);
    ASSERT_EQ(form->mnupTimeLine->actions().size(), 2);
    form->mnupTimeLine->actions()[1]->trigger(); // "&Deselect all"
    EXPECT_EQ(form->FThumbView->GetCount(), 0);
    // Action 0 brings back all 12 pictures after action 1 has emptied the list, so the order of
    // the two triggers matters.
    form->mnupTimeLine->actions()[0]->trigger();
    EXPECT_EQ(form->FThumbView->GetCount(), 12);

    // A rolled-up map panel holds its splitter.
    QSplitter* splitter = form->splPictureMap;
    // Handle 1 lies between the first two widgets; Qt keeps handle 0 hidden. It is locked while
    // the map panel is rolled up and must be released again when the panel unrolls.
    EXPECT_TRUE(splitter->handle(1)->isEnabled());
    form->pnMap->SetRollState(true);
    EXPECT_FALSE(splitter->handle(1)->isEnabled());
    form->pnMap->SetRollState(false);
    EXPECT_TRUE(splitter->handle(1)->isEnabled());
}

// Keys on the thumbnail view and the single-picture view reach the window's events.
TEST_F(AlbumTreesWindowTest, PictureViewKeysReachTheWindowsEvents)
{
    // Records the two commands under test and inherits the rest from TNoPictureCommands. Nothing
    // is really deleted, so the focus is still on picture 0 when Page Down follows.
    struct TCommands : TNoPictureCommands {
        void DeletePictures(int Action, int Extra) override { Log << QStringLiteral("Delete %1 %2").arg(Action).arg(Extra); }
        void SetViewMode(int Mode) override { Log << QStringLiteral("SetViewMode %1").arg(Mode); }
        QStringList Log;
    } commands;
    form->Logic().SetCommands(&commands);
    form->FThumbView->SetFocusIndex(0);
    form->Logic().PictureList.UpdateCurrentPicture();
    ASSERT_TRUE(form->Logic().State.FCurrentPicture);
    QTest::keyClick(form->FThumbView, Qt::Key_Delete);
    QTest::keyClick(form->FThumbView, Qt::Key_Delete, Qt::ShiftModifier);
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    // Sent straight to the picture view, which needs no keyboard focus for it. The focus moves in
    // the thumbnail view, from 0 to 1.
    QCoreApplication::sendEvent(form->FImageView, &pageDown);
    EXPECT_EQ(form->FThumbView->FocusIndex(), 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(form->FImageView, &enter);
    // Delete arrives as action 0 and Shift+Delete as action 2; Return in the picture view asks for
    // view mode 2. Page Down leaves no entry because it moves the focus without either command.
    EXPECT_EQ(commands.Log, (QStringList{QStringLiteral("Delete 0 0"), QStringLiteral("Delete 2 0"),
                                         QStringLiteral("SetViewMode 2")}));
    // The recorder lives on this function's stack, while the window stays open until TearDown, so
    // the pointer has to be taken back here.
    form->Logic().SetCommands(nullptr);
}
