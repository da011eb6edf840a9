/*
 * Exercises the skinned tree view and its state-image variant on real widgets, partly through key
 * and mouse events and partly by calling drag handlers and timer slots directly. TreeFixture
 * builds a small expanded tree with a skin, and Owner hooks the check callbacks so that check
 * states live in a map outside the tree. StateFixture does the same for the state tree, where a
 * state index is read from the node itself and changes arrive through OnStateChanged. Both load
 * the skin before attaching it and expand the nodes before showing the tree, because clicks and
 * drags are aimed at the rectangles of laid-out items.
 */
#include "controls/skin/SkinedTreeViews.h"

#include "common/base/XTextHelpers.h"
#include "controls/skin/OrvelaSkins.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

// Goes through the stored form, so the skin is filled by the same load call that a later test uses
// to swap in an empty skin.
void LoadDefault(TspSkinData& skin)
{
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(DefaultSkinDescription(), stored);
    skin.LoadCompressedStoredSkin(stored);
}

// The new item is appended as the parent's last child and belongs to it, so tests do not delete
// nodes. The order of the calls is the order in which a search meets them.
QTreeWidgetItem* Node(QTreeWidgetItem* parent, const QString& text)
{
    return new QTreeWidgetItem(parent, QStringList{text});
}

// The owner keeps the check states; the tree asks and tells.
struct Owner {
    // A node missing from the map counts as unchecked, so nothing has to be registered beforehand.
    std::map<QTreeWidgetItem*, TCheckedState> states;
    // Set requests in order of arrival, as node text and operation. Queries through
    // OnGetCheckedState are not logged, so an empty list means that the tree asked for no change.
    QList<std::pair<QString, TCheckOperation>> calls;
    // Both lambdas capture this, so the Owner must stay at its address after attaching: a copy
    // would leave the tree talking to the first one.
    void Attach(TXspSkinTreeView& tree)
    {
        tree.OnGetCheckedState = [this](QObject*, QTreeWidgetItem* n, TCheckedState& s) {
            const auto it = states.find(n);
            s = it == states.end() ? nodeUnchecked : it->second;
        };
        tree.OnSetCheckedState = [this](QObject*, QTreeWidgetItem* n, TCheckOperation op, TCheckedState& s) {
            calls.append({n->text(0), op});
            // try_emplace adds an unchecked entry only for a new node and leaves a known state
            // alone. The reference lets both branches below write straight into the map.
            TCheckedState& mine = states.try_emplace(n, nodeUnchecked).first->second;
            // A toggle ignores the incoming s and flips the stored state; a partial node would
            // become checked, since it is not nodeChecked. Any other operation takes s as given.
            if (op == opToggle)
                mine = mine == nodeChecked ? nodeUnchecked : nodeChecked;
            else
                mine = s;
            // s is also the answer: after a toggle the tree learns the resulting state from here.
            s = mine;
        };
    }
    TCheckedState Of(QTreeWidgetItem* n) const
    {
        const auto it = states.find(n);
        return it == states.end() ? nodeUnchecked : it->second;
    }
};

// Drag events reach the tree's handlers directly; the platform's drag loop is not run.
struct TestTree : TXspSkinTreeView {
    using TXspSkinTreeView::dragLeaveEvent;
    using TXspSkinTreeView::dragMoveEvent;
    using TXspSkinTreeView::dropEvent;
};

// The nodes are Themen > Reisen > Italien and Spanien. The skin is declared before the tree, so it
// is destroyed after the tree that holds a pointer to it.
struct TreeFixture {
    TspSkinData skin;
    TestTree tree;
    QTreeWidgetItem* root;
    QTreeWidgetItem* parent;
    QTreeWidgetItem* leaf;
    QTreeWidgetItem* sibling;
    Owner owner;
    TreeFixture()
    {
        LoadDefault(skin);
        tree.SetSkinData(&skin);
        root = new QTreeWidgetItem(&tree, QStringList{"Themen"});
        parent = Node(root, "Reisen");
        leaf = Node(parent, "Italien");
        sibling = Node(parent, "Spanien");
        owner.Attach(tree);
        // Items under a collapsed parent have no visual rectangle, and the tests aim their events
        // at such rectangles.
        tree.expandAll();
        tree.resize(200, 300);
        tree.show();
    }
};

} // namespace

TEST(TreeView, CheckStatesStayWithTheOwner)
{
    TreeFixture f;
    f.tree.setCurrentItem(f.leaf);
    QTest::keyClick(&f.tree, Qt::Key_Space);
    EXPECT_EQ(f.owner.Of(f.leaf), nodeChecked);
    EXPECT_EQ(f.tree.NodeCheckedState(f.leaf), nodeChecked);
    // Not recursive: only the node itself.
    EXPECT_EQ(f.owner.Of(f.parent), nodeUnchecked);

    // A click on the node's label toggles it while SimpleCheck is set.
    const QRect r = f.tree.visualItemRect(f.sibling);
    // Two pixels inside the right edge is on the label, well away from the expander and the check
    // picture at the left.
    QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, QPoint(r.right() - 2, r.center().y()));
    EXPECT_EQ(f.owner.Of(f.sibling), nodeChecked);
    f.tree.SimpleCheck = false;
    QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, QPoint(r.right() - 2, r.center().y()));
    // Had this click toggled as well, the sibling would have gone back to unchecked.
    EXPECT_EQ(f.owner.Of(f.sibling), nodeChecked);
}

TEST(TreeView, RecursiveCheckReachesTheParentNotTheGrandparent)
{
    TreeFixture f;
    f.tree.RecursiveCheck = true;
    f.tree.ToggleNode(f.leaf, false);
    EXPECT_EQ(f.owner.Of(f.leaf), nodeChecked);
    // One checked child is enough for the parent, although Spanien is still unchecked.
    EXPECT_EQ(f.owner.Of(f.parent), nodeChecked);
    EXPECT_EQ(f.owner.Of(f.root), nodeUnchecked);

    // Unchecking a node unchecks its subtree.
    f.tree.ToggleNode(f.leaf, false);
    // The owner flips on opToggle, so a parent that ends unchecked must still have been checked
    // here: clearing the leaf did not clear it.
    f.tree.ToggleNode(f.parent, false);
    EXPECT_EQ(f.owner.Of(f.parent), nodeUnchecked);
    EXPECT_EQ(f.owner.Of(f.sibling), nodeUnchecked);
}

TEST(TreeView, AltTogglesTheWholeSubtree)
{
    TreeFixture f;
    f.tree.setCurrentItem(f.root);
    QTest::keyClick(&f.tree, Qt::Key_Space, Qt::AltModifier);
    for (QTreeWidgetItem* n : {f.root, f.parent, f.leaf, f.sibling})
        EXPECT_EQ(f.owner.Of(n), nodeChecked) << n->text(0).toStdString();
    // The node with the focus is toggled and the nodes below it are set to its result. If they
    // were toggled one by one, a mixed subtree would stay mixed.
    EXPECT_EQ(f.owner.calls.first(), std::make_pair(QStringLiteral("Themen"), opToggle));
    EXPECT_EQ(f.owner.calls.last().second, opSet);
}

TEST(TreeView, SpaceNeedsACheckPictureAndASelection)
{
    TXspSkinTreeView tree; // no skin: no check picture
    auto* node = new QTreeWidgetItem(&tree, QStringList{"a"});
    Owner owner;
    owner.Attach(tree);
    // The node is current and selected, so the missing check picture is what keeps the key from
    // reaching the owner.
    tree.setCurrentItem(node);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST(TreeView, LazyBranchesAreFilledOnExpandAndBySearch)
{
    TXspSkinTreeView tree;
    int fills = 0;
    tree.OnExpanding = [&](QObject*, QTreeWidgetItem* node, bool&) {
        // Without this guard, a second expansion or a search over a filled branch would append the
        // three names again.
        if (node->childCount() > 0)
            return;
        ++fills;
        for (const char* name : {"Alpen 2019", "Dolomiten", "Alpen 2021"})
            Node(node, QString::fromLatin1(name));
    };
    auto* lazy = new QTreeWidgetItem(&tree, QStringList{"Berge"});
    // Shows an expander although the node has no children yet; they appear when OnExpanding runs.
    lazy->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    auto* other = new QTreeWidgetItem(&tree, QStringList{"Meer"});
    other->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);

    // Fills Meer first, so that the search below meets one unfilled branch (Berge) and one filled
    // branch.
    tree.expandItem(other);
    EXPECT_EQ(other->childCount(), 3);
    EXPECT_EQ(fills, 1);

    // The match ignores case and runs in tree order, so Berge comes before Meer although it was
    // filled later.
    QTreeWidgetItem* first = tree.FindFirstNode(QStringLiteral("alpen"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(0), "Alpen 2019");
    EXPECT_EQ(first->parent(), lazy); // the search filled the lazy branch
    EXPECT_FALSE(lazy->isExpanded());
    // Continues after the last hit and passes over Dolomiten.
    QTreeWidgetItem* second = tree.FindNextNode();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(0), "Alpen 2021");
    EXPECT_EQ(second->parent(), lazy);
    QTreeWidgetItem* third = tree.FindNextNode();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->parent(), other);
    // The fourth hit is Alpen 2021 under Meer. The next call finds nothing and returns null
    // instead of starting over.
    tree.FindNextNode();
    EXPECT_EQ(tree.FindNextNode(), nullptr);
    // One fill came from expanding Meer, one from searching Berge; the later search steps added
    // none.
    EXPECT_EQ(fills, 2);

    // The owner may refuse the expansion.
    auto* refused = new QTreeWidgetItem(&tree, QStringList{"Wüste"});
    refused->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    tree.OnExpanding = [](QObject*, QTreeWidgetItem*, bool& allow) { allow = false; };
    tree.expandItem(refused);
    EXPECT_FALSE(refused->isExpanded());
}

TEST(TreeView, SilentSelection)
{
    TreeFixture f;
    int changes = 0;
    f.tree.OnChange = [&](QObject*, QTreeWidgetItem*) { ++changes; };
    f.tree.SelectNodeSilently(f.leaf);
    EXPECT_EQ(f.tree.GetSelectedNode(), f.leaf);
    EXPECT_EQ(changes, 0);
    // Selecting the node that is already selected changes nothing, so no change notice comes to
    // end the suppression. The flag must still be down afterwards, or the next real change would
    // be swallowed.
    f.tree.SelectNodeSilently(f.leaf);
    EXPECT_FALSE(f.tree.SuppressSelectionChange());
    f.tree.setCurrentItem(f.parent);
    EXPECT_EQ(changes, 1);
}

namespace {

// The event points to data without owning it, so the caller's object has to outlive the call.
void DragMove(TestTree& tree, QMimeData& data, QPoint at)
{
    QDragMoveEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    tree.dragMoveEvent(&e);
}

} // namespace

TEST(TreeView, DragExpandsTheNodeUnderIt)
{
    TreeFixture f;
    // The fixture expands everything; the root must be closed for the timer to have something to
    // open.
    f.tree.collapseAll();
    f.tree.setDragDropMode(QAbstractItemView::DropOnly);
    QMimeData data;
    data.setText(QStringLiteral("x"));
    const QPoint over = f.tree.visualItemRect(f.root).center();
    DragMove(f.tree, data, over);
    EXPECT_EQ(f.tree.DragNode(), f.root);
    EXPECT_TRUE(f.tree.ExpandTimer()->isActive());
    EXPECT_EQ(f.tree.ExpandTimer()->interval(), 1000);
    // The new delay is set while the timer for the root is already running.
    f.tree.SetDragExpandDelay(400);
    EXPECT_EQ(f.tree.DragExpandDelay(), 400);
    // Calls the timer's handler directly, so the test does not wait for the delay to pass.
    f.tree.ExpandTimerTimer();
    EXPECT_TRUE(f.root->isExpanded());
    EXPECT_FALSE(f.parent->isExpanded()); // one level

    QDragLeaveEvent leave;
    f.tree.dragLeaveEvent(&leave);
    EXPECT_EQ(f.tree.DragNode(), nullptr);
    EXPECT_FALSE(f.tree.ExpandTimer()->isActive());
}

TEST(TreeView, DragScrollTimingBands)
{
    TreeFixture f;
    f.tree.setDragDropMode(QAbstractItemView::DropOnly);
    // Sixty more rows make the content much taller than the 300-pixel tree, so the scroll bar has
    // room to move.
    for (int i = 0; i < 60; ++i)
        Node(f.sibling, QStringLiteral("Bild %1").arg(i));
    f.tree.expandAll();
    QMimeData data;
    data.setText(QStringLiteral("x"));
    const int h = f.tree.viewport()->height();
    // The distance to the nearer edge picks the interval: 10 pixels give 30 ms, 20 and 30 give 65,
    // 35 to 49 give 100, and the middle stops scrolling. Direction 1 belongs to the bottom edge, 0
    // to the top.
    const struct {
        int y;
        bool active;
        int direction;
        int interval;
    } cases[] = {
        {h - 30, true, 1, 65}, {h - 10, true, 1, 30}, {h - 40, true, 1, 100}, {h - 20, true, 1, 65},
        {h - 35, true, 1, 100}, {10, true, 0, 30},    {30, true, 0, 65},      {49, true, 0, 100},
        {h / 2, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " of " << h);
        // One tree runs through all rows, so each move has to replace the interval left by the one
        // before, and the last has to stop a running timer.
        DragMove(f.tree, data, QPoint(20, c.y));
        EXPECT_EQ(f.tree.ScrollTimer()->isActive(), c.active);
        if (c.active) {
            EXPECT_EQ(f.tree.ScrollDirection(), c.direction);
            EXPECT_EQ(f.tree.ScrollTimer()->interval(), c.interval);
        }
    }
    // Each tick scrolls one line.
    DragMove(f.tree, data, QPoint(20, h - 5));
    const int before = f.tree.verticalScrollBar()->value();
    f.tree.ScrollTimerTimer();
    EXPECT_EQ(f.tree.verticalScrollBar()->value(), before + f.tree.verticalScrollBar()->singleStep());
    QDropEvent drop(QPointF(20, h - 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    f.tree.dropEvent(&drop);
    EXPECT_FALSE(f.tree.ScrollTimer()->isActive());
}

TEST(TreeView, NodeHintsAreScheduledAndHidden)
{
    TreeFixture f;
    f.tree.OnNodeHint = [](QObject*, QTreeWidgetItem* n, QString& hint) {
        // An empty text means that the node has no hint.
        hint = n->text(0) == "Italien" ? QStringLiteral("12 Bilder") : QString();
    };
    QTest::mouseMove(f.tree.viewport(), f.tree.visualItemRect(f.leaf).center());
    EXPECT_TRUE(f.tree.HintTimer()->isActive());
    EXPECT_EQ(f.tree.PendingHint(), "12 Bilder");
    f.tree.HintTimerTimer();
    EXPECT_EQ(f.tree.HintTag(), 1);
    // Spanien has no hint, so moving there has to stop the timer and also take down the hint
    // already shown for Italien.
    QTest::mouseMove(f.tree.viewport(), f.tree.visualItemRect(f.sibling).center());
    EXPECT_FALSE(f.tree.HintTimer()->isActive());
    EXPECT_EQ(f.tree.HintTag(), 0);
}

// ---------------------------------------------------------------------------------------
// State tree

namespace {

// The nodes are Alle > Themen > a and b. The texts collected in changed show which nodes reported
// a change, and in what order.
struct StateFixture {
    TspSkinData skin;
    TXspSkinStateTreeView tree;
    QTreeWidgetItem* grand;
    QTreeWidgetItem* parent;
    QTreeWidgetItem* a;
    QTreeWidgetItem* b;
    QList<QString> changed;
    StateFixture()
    {
        LoadDefault(skin);
        tree.SetSkinData(&skin);
        grand = new QTreeWidgetItem(&tree, QStringList{"Alle"});
        parent = Node(grand, "Themen");
        a = Node(parent, "a");
        b = Node(parent, "b");
        tree.OnStateChanged = [this](QObject*, QTreeWidgetItem* n) { changed << n->text(0); };
        tree.expandAll();
        tree.resize(200, 200);
        tree.show();
    }
};

} // namespace

TEST(StateTree, NodesStartUncheckedAndCycleWithoutRecursion)
{
    StateFixture f;
    // The indices run 1 unchecked, 2 checked, 3 mixed.
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.a), 1);
    ASSERT_EQ(f.tree.StateImages().size(), 4);
    QList<int> seen;
    const QPoint at = f.tree.StateImageRect(f.a).center();
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, at);
        seen << TXspSkinStateTreeView::StateIndex(f.a);
    }
    // Starting at 1, four clicks give 2, 3, 1, 2: the cycle wraps after 3 and never shows 0.
    EXPECT_EQ(seen, (QList<int>{2, 3, 1, 2}));
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.parent), 1);
}

TEST(StateTree, RecursiveStatesSpreadUpAndDown)
{
    StateFixture f;
    f.tree.Recursive = true;
    f.tree.ToggleState(f.a);
    // With a at 2 and b at 1 the parent is mixed, and a mixed child makes the grandparent mixed
    // too.
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.parent), 3);
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.grand), 3);
    f.tree.ToggleState(f.b);
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.parent), 2);
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.grand), 2);

    // Unchecking the grandparent reaches every descendant, each with its event.
    f.changed.clear();
    // A plain cycle would go from 2 to 3; with Recursive set, the checked node goes straight back
    // to 1.
    f.tree.ToggleState(f.grand);
    for (QTreeWidgetItem* n : {f.grand, f.parent, f.a, f.b})
        EXPECT_EQ(TXspSkinStateTreeView::StateIndex(n), 1);
    // Parents report before their children, and each node reports once.
    EXPECT_EQ(f.changed, (QList<QString>{"Alle", "Themen", "a", "b"}));

    // Mixed states count as such when the parents are recomputed.
    TXspSkinStateTreeView::SetStateIndex(f.a, 2);
    f.tree.UpdateParentStates();
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.parent), 3);
    f.tree.Recursive = false;
    TXspSkinStateTreeView::SetStateIndex(f.b, 2);
    f.tree.UpdateParentStates(); // nothing without Recursive
    // Both children are now at 2, which would give 2 if the parents were recomputed; the old 3
    // shows that they were not.
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.parent), 3);
}

TEST(StateTree, SpaceAndSkinsWithoutCheckBoxes)
{
    StateFixture f;
    f.tree.setCurrentItem(nullptr);
    QTest::keyClick(&f.tree, Qt::Key_Space);
    EXPECT_TRUE(f.changed.isEmpty());
    f.tree.setCurrentItem(f.b);
    QTest::keyClick(&f.tree, Qt::Key_Space);
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.b), 2);

    f.skin.LoadCompressedStoredSkin(TspCompressedStoredSkin()); // no "checkbox" element
    // The tree follows a reload of the skin it already holds, without another SetSkinData.
    EXPECT_TRUE(f.tree.StateImages().isEmpty());
    f.tree.ToggleState(f.b);
    // The state logic does not depend on pictures: b goes on from 2 to 3.
    EXPECT_EQ(TXspSkinStateTreeView::StateIndex(f.b), 3);
}

#include "controls/base/XControls.h"

TEST(TreeView, PartialCheckIsAHalfTone)
{
    TreeFixture f;
    TXImageList images;
    QImage strip(64, 16, QImage::Format_ARGB32);
    strip.fill(Qt::red);
    auto graphic = TKorGraphic::Create();
    graphic->Assign(strip);
    images.SetGraphic(graphic.get());
    EXPECT_TRUE(f.tree.SkinCheckImage(nodeChecked).isNull()); // no list, no boxes
    f.tree.SetImages(&images);
    const QImage checked = f.tree.SkinCheckImage(nodeChecked);
    const QImage unchecked = f.tree.SkinCheckImage(nodeUnchecked);
    const QImage partial = f.tree.SkinCheckImage(nodePartial);
    // Stops here on a null image, because the comparisons below would say little about one.
    ASSERT_FALSE(partial.isNull());
    EXPECT_NE(partial, checked);
    EXPECT_NE(partial, unchecked);
    // BlendBitmaps writes into its first argument, so the blend starts from a copy and checked
    // stays as it was.
    QImage expected = checked;
    QImage source = unchecked;
    BlendBitmaps(&expected, &source, 50);
    EXPECT_EQ(partial, expected);
    EXPECT_TRUE(f.tree.SkinCheckImage(nodeNone).isNull());
    // Renders the whole widget once with the image list attached.
    EXPECT_FALSE(f.tree.grab().isNull());
}
