// The edit and organize commands in the album window itself, offscreen: the menus, the
// organize context menu of the trees and a category dropped through the tree's own drag
// events. With FOTARIUM_ALBUM_SHOTS naming a folder, the context menu and the window after
// the drop are written there for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/core/DragObjects.h"
#include "app/dialogs/CategoryOps.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QMenu>
#include <QTest>

using namespace uitest;

namespace {

// Drives a whole main window with one open album and checks that menu commands and tree drag
// events reach the database and come back into the tree. SetUp fills an album with three themes
// and six pictures, closes it and opens it again in the window, so the tests keep only theme ids
// and look up the tree nodes with them. Events are sent straight to the widgets, and the work they
// queue is settled before results are read. TearDown closes the window first and then fails the
// test if a dialog came up that no script expected.
class AlbumOrganizeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString file = albums.NewAlbum(QStringLiteral("Ordnen.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        ComPtr<IOrvelaTag> urlaub = cattest::AddTheme(db.Get(), QStringLiteral("Urlaub"));
        cattest::AddTheme(db.Get(), QStringLiteral("Winter"), urlaub.Get());
        ComPtr<IOrvelaTag> sommer = cattest::AddTheme(db.Get(), QStringLiteral("Sommer"));
        for (int i = 0; i < 6; ++i) {
            ComPtr<IOrvelaPicture> p =
                albums.AddPicture(db.Get(), QStringLiteral("Strand %1").arg(i + 1), 45026.5 + i, i % 2 ? Qt::darkBlue : Qt::darkYellow);
            p->GetTagIds()->Add(sommer->GetId());
        }
        // The objects belong to the database connection closed below; the numbers stay usable once
        // the window has opened the album anew.
        urlaubId = urlaub->GetId();
        sommerId = sommer->GetId();
        albums.Close(db);

        form = OpenInMainWindow(main, file);
        ASSERT_TRUE(form);
        // Several rounds, so that events posted while earlier ones were handled have also run
        // before the test body starts.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // SetUp can stop at a fatal assertion and TearDown still runs then, so there may be no
        // window yet.
        if (main) {
            main->close();
            main.reset();
        }
        // Checked after closing, so a question asked while the window closes counts as well.
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }
    QTreeWidgetItem* ThemeNode(int Id) { return LocateThemeTreeNode(form->trvOrganizeTags, form->AlbumDatabase(), Id); }
    static QString Shots() { return qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); }
    static void Settle() { SettleWindows(); }

    TLocalAlbums albums;
    std::unique_ptr<TMainForm> main;
    TAlbumForm* form = nullptr;
    int urlaubId = 0;
    int sommerId = 0;
};

} // namespace

TEST_F(AlbumOrganizeWindowTest, TheMenusCarryTheCommands)
{
    for (const char* name : {"miEditUndo", "miEditRedo", "miEditSelectAll", "miOrganizeNewTag", "miOrganizeNewFolder",
                             "miOrganizeProperties", "miOrganizeRename", "miOrganizeDelete", "miOrganizeClearRecycler",
                             "miPicAssign", "miPicDelete", "mipOrgNewTag", "mipOrgDelete", "mipOrgNoAction"})
        EXPECT_TRUE(form->Command(QString::fromLatin1(name))) << name;
    QStringList titles;
    for (QMenu* menu : form->AlbumMenus())
        titles << menu->title();
    EXPECT_TRUE(titles.contains(QStringLiteral("&Edit")));
    EXPECT_TRUE(titles.contains(QStringLiteral("&Organize")));
    // The entry has to exist, as the pointer is used unchecked, but it must not show.
    EXPECT_FALSE(form->Command(QStringLiteral("miEditCut"))->isVisible());

    // "New theme" from the folders page: the themes page, the new node's label in edit.
    form->ShowCategoryPage(0);
    form->Command(QStringLiteral("miOrganizeNewTag"))->trigger();
    Settle();
    // The page went from 0 to 1 without another ShowCategoryPage, so the command itself switched
    // it.
    EXPECT_EQ(form->ActiveCategoryKind(), 1);
    ASSERT_TRUE(form->trvOrganizeTags->GetSelectedNode());
    EXPECT_EQ(form->trvOrganizeTags->GetSelectedNode()->text(0), QStringLiteral("New theme"));
    EXPECT_TRUE(form->trvOrganizeTags->LabelEditing());
    // Ends the label editing, which would otherwise still be open when TearDown closes the window.
    form->Logic().CategoryTrees.CancelEdit();
}

TEST_F(AlbumOrganizeWindowTest, TheContextMenuAndACategoryDroppedThroughTheTreesEvents)
{
    TXspSkinTreeView* tree = form->trvOrganizeTags;
    form->ShowCategoryPage(1);
    QTreeWidgetItem* sommer = ThemeNode(sommerId);
    ASSERT_TRUE(sommer);
    QMenu* popup = form->PrepareOrganizePopup(sommer);
    ASSERT_TRUE(popup);
    auto item = [this](const char* Name) { return form->Command(QString::fromLatin1(Name)); };
    // Holds both when the entry is missing and when it exists but is hidden.
    EXPECT_FALSE(item("mipOrgTrustees") && item("mipOrgTrustees")->isVisible()); // a local album
    EXPECT_TRUE(item("mipOrgDelete")->isVisible());
    EXPECT_TRUE(item("mipOrgDelete")->isEnabled());
    EXPECT_EQ(item("mipOrgDelete")->text(), QStringLiteral("Delete"));
    EXPECT_FALSE(item("mipOrgNoAction")->isVisible());
    if (const QString dir = Shots(); !dir.isEmpty()) {
        popup->popup(tree->viewport()->mapToGlobal(tree->visualItemRect(sommer).center()));
        Settle();
        EXPECT_TRUE(popup->grab().save(QDir(dir).filePath(QStringLiteral("organize-popup.png"))));
        EXPECT_TRUE(main->grab().save(QDir(dir).filePath(QStringLiteral("organize-popup-window.png"))));
        popup->hide();
    }

    // "Sommer" dragged onto "Urlaub" through the viewport's own drag events.
    tree->SelectNodeSilently(sommer);
    QTreeWidgetItem* urlaub = ThemeNode(urlaubId);
    ASSERT_TRUE(urlaub);
    // visualItemRect answers in viewport coordinates, which are the ones that events sent to the
    // viewport carry.
    const QPoint at = tree->visualItemRect(urlaub).center();
    // The events only point to this object and do not own it, so it has to live until the drop has
    // been handled.
    auto drag = std::make_unique<TDragTag>(tree, sommerId);
    QDragEnterEvent enter(at, Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    // A drag event starts out ignored, so acceptance can only come from the receiving side.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &drop);
    Settle();
    // The database is asked before the tree, because a moved node alone would not prove that the
    // new parent was stored.
    ComPtr<IOrvelaTag> moved = FetchCategoryById(form->AlbumDatabase()->GetTags(), sommerId);
    ASSERT_TRUE(moved);
    ASSERT_TRUE(moved->GetParent());
    EXPECT_EQ(moved->GetParent()->GetId(), urlaubId);
    QTreeWidgetItem* node = ThemeNode(sommerId);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->parent()->text(0), QStringLiteral("Urlaub"));
    if (const QString dir = Shots(); !dir.isEmpty()) {
        node->parent()->setExpanded(true);
        tree->SelectNodeSilently(node);
        form->Logic().CategoryTrees.TreeChange(tree);
        Settle();
        EXPECT_TRUE(main->grab().save(QDir(dir).filePath(QStringLiteral("organize-after-drop.png"))));
    }
    // A drag onto its own descendant is refused by the tree.
    auto up = std::make_unique<TDragTag>(tree, urlaubId);
    // The roles are swapped now: "Urlaub" is dragged over "Sommer", its child since the drop, and
    // accepting that would make a theme its own ancestor.
    tree->SelectNodeSilently(urlaub);
    const QPoint below = tree->visualItemRect(ThemeNode(sommerId)).center();
    QDragMoveEvent over(below, Qt::MoveAction, up.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &over);
    EXPECT_FALSE(over.isAccepted());
}
