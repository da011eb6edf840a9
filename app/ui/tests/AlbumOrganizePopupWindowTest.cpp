// The trees' context menu in the album window itself, offscreen, over an album with themes,
// routes and projects: the order of its items, which of them each kind of node shows, and
// the picture filter run from it. With FOTARIUM_ALBUM_SHOTS naming a folder, the menu on a
// project is written there for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/skin/SkinedTreeViews.h"
#include "controls/views/ThumbView.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QDir>
#include <QMenu>
#include <QTest>

using namespace uitest;

namespace {

// Plays "Filter pictures": records what it was given and answers with Answer on OK.
class TFilterDialogs : public IAlbumViewDialogs {
public:
    // Five of the six dialogs are plain stubs: they answer false, the same value FilterPictures
    // gives for a cancel, and record nothing. A test that ends up in one of them sees no change
    // rather than a window waiting for input.
    bool CommandScope(QWidget*, uint8_t&, const QString&, const QString&, const QString&) override { return false; }
    bool RebuildThumbs(QWidget*, IOrvelaDatabase*, int, TRebuildThumbsValues&) override { return false; }
    bool ThumbSize(QWidget*) override { return false; }
    bool SelectProperties(QWidget*) override { return false; }
    bool SortImages(QWidget*) override { return false; }
    bool FilterPictures(QWidget*, IOrvelaDatabase* Album, std::vector<std::pair<uint8_t, int>>& Filter,
                        bool& Fixed) override
    {
        // The size is taken before Filter is overwritten below, so it tells which filter the
        // caller handed in, not the one it gets back. The call is recorded for a cancel too.
        Calls << Filter.size();
        Albums << Album;
        // A cancel leaves both Filter and Fixed as the caller passed them; only an OK writes to
        // them.
        if (!Ok)
            return false;
        Filter = Answer;
        Fixed = true;
        return true;
    }
    bool CoordinateSystem(QWidget*) override { return false; }

    bool Ok = true;
    // Filter entries handed back on OK, as number and id pairs; the test sets them before it
    // triggers the command.
    std::vector<std::pair<uint8_t, int>> Answer;
    QList<size_t> Calls; // the size of the preset filter of each call
    // Bare pointers, kept only to compare which album each call was given; no reference is held
    // through them.
    QList<IOrvelaDatabase*> Albums;
};

// Fixture for both tests: SetUp builds the album through a connection of its own, closes it and
// then opens the file in a real main window. Node finds a tree node, OpenOn prepares the menu for
// it, and Item reaches a command by name, so the tests read action states without having to show
// the menu.
class AlbumOrganizePopupWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stub goes in before the window exists and the former dialogs are kept, since
        // TearDown has to put them back before this fixture's member goes away.
        previous = SetAlbumViewDialogs(&dialogs);
        const QString file = albums.NewAlbum(QStringLiteral("Kontext.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        db->SetOption(QStringLiteral("UseRoutes"), Variant(true));
        db->SetOption(QStringLiteral("UseProjects"), Variant(true));
        ComPtr<IOrvelaTag> sommer = cattest::AddTheme(db.Get(), QStringLiteral("Sommer"));
        ComPtr<IOrvelaProject> reise = cattest::AddProject(db.Get(), QStringLiteral("Reise"));
        // Garten gets no pictures, all six go to Reise. That lets the filter test tell the node
        // under the menu from the node whose pictures are listed.
        gartenId = cattest::AddProject(db.Get(), QStringLiteral("Garten"))->GetId();
        for (int i = 0; i < 6; ++i) {
            ComPtr<IOrvelaPicture> p =
                albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i + 1), 45026.5 + i, i % 2 ? Qt::darkBlue : Qt::darkYellow);
            p->SetProjectId(reise->GetId());
            // Bild 1 and Bild 2 (i = 0 and 1) carry the theme, so filtering Reise by Sommer leaves
            // 2 of 6.
            if (i < 2)
                p->GetTagIds()->Add(sommer->GetId());
        }
        ComPtr<IOrvelaRoute> tour = cattest::AddRoute(db.Get(), QStringLiteral("Tour"));
        tour->Lock();
        // Gives W0, W1 and W2 at latitudes 47.50, 47.51 and 47.52. The route Leer below stays
        // without waypoints as the counterpart.
        for (int i = 0; i < 3; ++i)
            tour->GetWaypoints()->Add(QStringLiteral("W%1").arg(i), QString(), 47.5 + 0.01 * i, 11.2, 700, 45026.4 + i * 0.01);
        tour->Unlock();
        leerId = cattest::AddRoute(db.Get(), QStringLiteral("Leer"))->GetId();
        // Only the ids outlive this connection; the tests use them to find the nodes in the
        // window's own trees.
        sommerId = sommer->GetId();
        reiseId = reise->GetId();
        tourId = tour->GetId();
        albums.Close(db);

        form = OpenInMainWindow(main, file);
        ASSERT_TRUE(form);
        Settle();
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped at its assertion, so main may still be null here.
        if (main) {
            main->close();
            main.reset();
        }
        SetAlbumViewDialogs(previous);
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }
    static void Settle() { SettleWindows(); }
    // Kind doubles as the index into trees, so it must be 0 to 3 and the array must keep this
    // order: folders, themes, routes, projects. NodeType, as the cases below use it, is 0 for all
    // pictures, 1 for the root, 2 for a single entry with its Id and 3 for pictures of no entry.
    QTreeWidgetItem* Node(uint8_t Kind, uint8_t NodeType, int Id = 0)
    {
        TXspSkinTreeView* trees[] = {form->trvOrganizeFolders, form->trvOrganizeTags, form->trvOrganizeRoutes,
                                     form->trvOrganizeProjects};
        TCategoryNodeData key;
        InitCategoryNodeData(Kind, NodeType, Id, 0, QString(), key);
        return FindCategoryTreeNode(trees[Kind], key);
    }
    void Select(QTreeWidgetItem* Node)
    {
        auto* tree = static_cast<TXspSkinTreeView*>(Node->treeWidget());
        // The silent selection is followed by a direct call of TreeChange, which makes the window
        // take up the new node.
        tree->SelectNodeSilently(Node);
        form->Logic().CategoryTrees.TreeChange(tree);
        Settle();
    }
    // What the trees do on a right click: remember the node, then set up the menu for it.
    QMenu* OpenOn(QTreeWidgetItem* Node)
    {
        form->Logic().CategoryTrees.ContextPopup(Node);
        return form->PrepareOrganizePopup(Node);
    }
    // Separators are listed by their object names like any other item. isVisible is the action's
    // own flag, so the result holds for a menu that was never shown.
    static QStringList Names(const QMenu* Menu, bool VisibleOnly)
    {
        QStringList r;
        for (const QAction* a : Menu->actions())
            if (!VisibleOnly || a->isVisible())
                r << a->objectName();
        return r;
    }
    QAction* Item(const char* Name) { return form->Command(QString::fromLatin1(Name)); }

    TLocalAlbums albums;
    TFilterDialogs dialogs;
    IAlbumViewDialogs* previous = nullptr;
    std::unique_ptr<TMainForm> main;
    TAlbumForm* form = nullptr;
    int sommerId = 0;
    int reiseId = 0;
    int gartenId = 0;
    int tourId = 0;
    int leerId = 0;
};

} // namespace

TEST_F(AlbumOrganizePopupWindowTest, TheItemsStandInTheirOrderAndEachNodeShowsItsOwn)
{
    QMenu* popup = OpenOn(Node(3, 2, reiseId));
    ASSERT_TRUE(popup);
    EXPECT_EQ(Names(popup, false),
              (QStringList{"mipOrgClearRecycler", "mipOrgClearSearchRes", "mipOrgSep1",     "mipOrgNewTag",
                           "mipOrgNewFolder",     "mipOrgNewRoute",       "mipOrgNewProject", "mipOrgSep2",
                           "mipOrgProperties",    "mipOrgTrustees",       "mipOrgRename",     "mipOrgRead",
                           "mipOrgDelete",        "mipOrgSep3",           "mipOrgWaypoints",  "mipOrgMergeRoutes",
                           "mipOrgSep4",          "mipOrgFilter",         "mipOrgRemoveFilter", "mipOrgSep5",
                           "mipOrgProjectMaps",   "mipOrgSep6",           "mipOrgNoAction"}));
    EXPECT_EQ(Item("mipOrgFilter")->text(), QStringLiteral("Filter pictures..."));
    EXPECT_EQ(Item("mipOrgProjectMaps")->text(), QStringLiteral("&Maps..."));
    EXPECT_EQ(Item("mipOrgNoAction")->text(), QString::fromUtf8("Keine Aktion möglich"));

    // The run shared by six of the eight cases; the two without it are the NodeType 0 nodes. The
    // lists are compared in menu order, so it has to follow the "New" item.
    const QStringList category = {"mipOrgSep2", "mipOrgProperties", "mipOrgRename", "mipOrgRead", "mipOrgDelete",
                                  "mipOrgSep3"};
    struct Case {
        const char* Name;
        uint8_t Kind;
        uint8_t NodeType;
        int Id;
        QStringList Visible;
    };
    const Case cases[] = {
        {"a route with waypoints", 2, 2, tourId,
         QStringList{"mipOrgNewRoute"} + category + QStringList{"mipOrgWaypoints", "mipOrgMergeRoutes", "mipOrgSep4"}},
        {"the routes' root", 2, 1, 0,
         QStringList{"mipOrgNewRoute"} + category + QStringList{"mipOrgWaypoints", "mipOrgMergeRoutes", "mipOrgSep4"}},
        {"a project", 3, 2, reiseId,
         QStringList{"mipOrgNewProject"} + category +
             QStringList{"mipOrgFilter", "mipOrgRemoveFilter", "mipOrgSep5", "mipOrgProjectMaps", "mipOrgSep6"}},
        {"pictures of no project", 3, 3, 0,
         QStringList{"mipOrgNewProject"} + category + QStringList{"mipOrgFilter", "mipOrgRemoveFilter", "mipOrgSep5"}},
        {"all pictures of the projects", 3, 0, 0, {"mipOrgFilter", "mipOrgRemoveFilter", "mipOrgSep5"}},
        {"the projects' root", 3, 1, 0, QStringList{"mipOrgNewProject"} + category},
        {"all pictures of the themes", 1, 0, 0, {"mipOrgNoAction"}},
        {"a theme", 1, 2, sommerId, QStringList{"mipOrgNewTag"} + category},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        QTreeWidgetItem* node = Node(k.Kind, k.NodeType, k.Id);
        ASSERT_TRUE(node);
        EXPECT_EQ(Names(OpenOn(node), true), k.Visible);
        // Checked for each node, including the one where this item is the only one visible.
        EXPECT_FALSE(Item("mipOrgNoAction")->isEnabled());
    }

    // The waypoint commands want a route with waypoints; without a filter there is none to remove.
    OpenOn(Node(2, 2, tourId));
    EXPECT_TRUE(Item("mipOrgWaypointsReduce")->isEnabled());
    // Reduce and Read are missing from the menu's own list above, so Names can't see them and they
    // are fetched by name. An empty route disables Reduce but leaves Read usable.
    OpenOn(Node(2, 2, leerId));
    EXPECT_FALSE(Item("mipOrgWaypointsReduce")->isEnabled());
    EXPECT_TRUE(Item("mipOrgWaypointsRead")->isEnabled());
    OpenOn(Node(3, 2, reiseId));
    EXPECT_TRUE(Item("mipOrgFilter")->isEnabled());
    EXPECT_FALSE(Item("mipOrgRemoveFilter")->isEnabled());
}

TEST_F(AlbumOrganizePopupWindowTest, FilterPicturesOpensTheDialogAndMarksTheNodeTheMenuOpenedOn)
{
    form->ShowCategoryPage(3);
    QTreeWidgetItem* reise = Node(3, 2, reiseId);
    QTreeWidgetItem* garten = Node(3, 2, gartenId);
    ASSERT_TRUE(reise && garten);
    // Reise stays selected throughout while the menu mostly opens on Garten: the picture count
    // follows the selection, the mark follows the menu's node.
    Select(reise);
    ASSERT_EQ(form->FThumbView->GetCount(), 6);
    const int ownImage = NodeImageIndex(garten);
    // Image 6 is the filter mark. If Garten already had it, the later checks for the mark would
    // prove nothing. The 6 pictures counted above are unrelated to this number.
    ASSERT_NE(ownImage, 6);

    // Cancelled with no filter: nothing changes, nothing is marked.
    dialogs.Ok = false;
    OpenOn(garten);
    Item("mipOrgFilter")->trigger();
    Settle();
    // Exactly one call, with an empty preset filter.
    ASSERT_EQ(dialogs.Calls, QList<size_t>{0});
    EXPECT_EQ(dialogs.Albums.first(), form->AlbumDatabase());
    EXPECT_EQ(NodeImageIndex(garten), ownImage);
    EXPECT_FALSE(Item("mipOrgFilter")->isChecked());
    EXPECT_EQ(form->FThumbView->GetCount(), 6);

    // The theme "Sommer" as the filter: the selected project lists its two pictures, the
    // node under the menu carries the filter mark and both filter items their check.
    dialogs.Ok = true;
    // The 1 is the number themes have as Kind in Node, paired with the theme's id.
    dialogs.Answer = {{uint8_t(1), sommerId}};
    OpenOn(garten);
    Item("mipOrgFilter")->trigger();
    Settle();
    EXPECT_EQ(dialogs.Calls.size(), 2);
    EXPECT_EQ(form->FThumbView->GetCount(), 2);
    EXPECT_EQ(NodeImageIndex(garten), 6);
    EXPECT_TRUE(Item("mipOrgFilter")->isChecked());
    EXPECT_TRUE(Item("miViewPicFilter")->isChecked());
    // Opened on the other node on purpose: the filter can be removed from Reise too, although it
    // was set from Garten.
    QMenu* popup = OpenOn(reise);
    EXPECT_TRUE(Item("mipOrgRemoveFilter")->isEnabled());
    EXPECT_TRUE(Item("mipOrgFilter")->isChecked());

    // Skipped when the variable is unset or empty. The folder must already exist, because saving a
    // pixmap doesn't create it and the expectation would fail.
    if (const QString dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !dir.isEmpty()) {
        TXspSkinTreeView* tree = form->trvOrganizeProjects;
        // popup() returns at once, where exec() would block the test until the menu closed; Settle
        // then lets it appear before it is grabbed.
        popup->popup(tree->viewport()->mapToGlobal(tree->visualItemRect(reise).center()));
        Settle();
        EXPECT_TRUE(popup->grab().save(QDir(dir).filePath(QStringLiteral("organize-popup-project.png"))));
        EXPECT_TRUE(main->grab().save(QDir(dir).filePath(QStringLiteral("organize-popup-project-window.png"))));
        popup->hide();
    }

    // The dialog sees the filter again; removing it from the menu clears the checks and the marks.
    OpenOn(garten);
    Item("mipOrgFilter")->trigger();
    Settle();
    // The third call gets the one entry set by the second. Ok and Answer are unchanged, so the
    // same filter is confirmed again.
    EXPECT_EQ(dialogs.Calls.last(), 1u);
    OpenOn(garten);
    Item("mipOrgRemoveFilter")->trigger();
    Settle();
    EXPECT_EQ(form->FThumbView->GetCount(), 6);
    EXPECT_EQ(NodeImageIndex(garten), ownImage);
    // Reise's own image was never stored, so this only checks that it doesn't carry the mark.
    EXPECT_NE(NodeImageIndex(reise), 6);
    EXPECT_FALSE(Item("mipOrgFilter")->isChecked());
    EXPECT_FALSE(Item("miViewPicFilter")->isChecked());
    // The checks above are read straight after the command, but whether an item is enabled is read
    // after the menu has been prepared again.
    OpenOn(reise);
    EXPECT_FALSE(Item("mipOrgRemoveFilter")->isEnabled());
}
