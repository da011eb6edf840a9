/*
 * Keeps a tree of one kind of category with check marks that can also be undecided. Build fills
 * the tree and marks the given ids; later changes by Toggle or SetItem pass through StateChanged.
 * A node's mark exists twice, as the state index that is displayed and as the Checked and Mixed
 * flags in its data, and StateChanged brings the two into line. Allocations is a list derived from
 * the states, rebuilt after a change and before OnChange is called. It holds raw node pointers, so
 * nodes have to be removed through RemoveNode.
 */
#include "app/dialogs/OrganizeTree.h"

#include "controls/skin/SkinedTreeViews.h"
#include "model/widgets/CategoryTree.h"

#include <QTreeWidget>

#include <algorithm>

namespace {

// Type 2 marks a category; Build creates the root with type 1, so the root fails this test.
bool IsCategory(const QTreeWidgetItem* Node)
{
    const TCategoryNodeData* data = CategoryNodeData(Node);
    return data && data->NodeType == 2;
}

// New nodes (a filled level, a loaded sub-level) start unchecked.
void InitStates(QTreeWidgetItem* Node)
{
    for (int i = 0; i < Node->childCount(); ++i) {
        QTreeWidgetItem* child = Node->child(i);
        // A negative index means that no state was set yet; marks already present are kept. The
        // recursion continues below marked children too, as a fill may add several levels at once.
        if (TOrganizeTree::State(child) < 0)
            TOrganizeTree::SetState(child, csUnchecked);
        InitStates(child);
    }
}

// Lists the node itself first, then its subtree with parents before their children.
void Descendants(QTreeWidgetItem* Node, std::vector<QTreeWidgetItem*>& Out)
{
    Out.push_back(Node);
    for (int i = 0; i < Node->childCount(); ++i)
        Descendants(Node->child(i), Out);
}

} // namespace

TOrganizeTree::TOrganizeTree(QTreeWidget* Tree, uint8_t Kind) : Tree(Tree), Kind(Kind)
{
    // The connection ends with the tree widget, not with this object, so this object must stay at
    // its address for as long as the tree can expand nodes.
    QObject::connect(Tree, &QTreeWidget::itemExpanded, Tree, [this](QTreeWidgetItem* Node) { Expanding(Node); });
}

QString TOrganizeTree::RootText(uint8_t Kind)
{
    switch (Kind) {
    case 0: return QStringLiteral("Folders");
    case 1: return QStringLiteral("Themes");
    case 2: return QStringLiteral("Routes");
    default: return QStringLiteral("Projects");
    }
}

int TOrganizeTree::RootImage(uint8_t Kind)
{
    switch (Kind) {
    case 0: return ciFolder;
    case 1: return ciTheme;
    case 2: return ciRoute;
    default: return ciProject;
    }
}

int TOrganizeTree::State(const QTreeWidgetItem* Node)
{
    return TXspSkinStateTreeView::StateIndex(Node);
}

void TOrganizeTree::SetState(QTreeWidgetItem* Node, int Value)
{
    TXspSkinStateTreeView::SetStateIndex(Node, Value);
}

QTreeWidgetItem* TOrganizeTree::Root() const
{
    return Tree->topLevelItemCount() > 0 ? Tree->topLevelItem(0) : nullptr;
}

void TOrganizeTree::Build(IOrvelaDatabase* Database, const std::vector<int32_t>& CheckedIds,
                          const std::vector<int32_t>& PartialIds)
{
    database_ = Database;
    Changed = 0;
    // Holds back OnChange during filling. It is reset before the final RefillAllocations, so the
    // listener is told once, with the finished list.
    building_ = true;
    // Emptied before the tree, because its entries point to nodes that clear() deletes.
    Allocations.clear();
    Tree->clear();
    const int image = RootImage(Kind);
    TCategoryTreeNode* root =
        AddCategoryNode(Tree, nullptr, RootText(Kind), NewCategoryNodeData(Kind, 1, 0, image, QString()));
    SetState(root, csNone);
    if (Database) {
        const bool small = LoadsSmallSubtrees(Database);
        switch (Kind) {
        case 0: FillFolderTree(Database, 0, small, Tree, root, cfObjects); break;
        case 1: FillThemeTree(Database, 0, small, Tree, root, cfObjects); break;
        case 2: FillRouteTree(Database, 0, small, Tree, root, cfObjects); break;
        default: FillProjectTree(Database, 0, small, Tree, root, cfObjects, nullptr); break;
        }
    }
    InitStates(root);
    root->setExpanded(true);
    building_ = false;
    // Marking needs the filled tree. The check for an empty list protects the dereference of
    // min_element's result. With checked ids {3, -1} the minimum is -1 and no id gets checked,
    // while the partial ids are still marked.
    if (Database) {
        // A negative id in the checked list means the assignments are unknown.
        if (!CheckedIds.empty() && *std::min_element(CheckedIds.begin(), CheckedIds.end()) >= 0)
            for (int32_t id : CheckedIds)
                MarkLocated(id, csChecked);
        for (int32_t id : PartialIds)
            MarkLocated(id, csPartial);
    }
    RefillAllocations();
}

QTreeWidgetItem* TOrganizeTree::Locate(int32_t Id)
{
    switch (Kind) {
    case 0: return LocateFolderTreeNode(Tree, database_.Get(), Id);
    case 1: return LocateThemeTreeNode(Tree, database_.Get(), Id);
    case 2: return LocateRouteTreeNode(Tree, database_.Get(), Id);
    default: return LocateProjectTreeNode(Tree, database_.Get(), Id);
    }
}

// Writes state and flags directly instead of going through StateChanged, so the initial marks
// leave Changed at 0. An id that leads to no category node is skipped.
void TOrganizeTree::MarkLocated(int32_t Id, int State)
{
    QTreeWidgetItem* node = Locate(Id);
    TCategoryNodeData* data = CategoryNodeData(node);
    if (!data || data->NodeType != 2)
        return;
    if (State == csChecked) {
        data->Checked = true;
    } else {
        data->Mixed = true;
        // Remembers that the node began undecided, which later allows StateChanged to accept that
        // state again.
        data->InitiallyMixed = true;
    }
    SetState(node, State);
    // Opens the ancestors so that the mark is visible; the node itself is not expanded.
    for (QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
}

// Loads a level on first expansion. The new nodes need InitStates afterwards, since they would
// otherwise have no check state.
void TOrganizeTree::Expanding(QTreeWidgetItem* Node)
{
    const TCategoryNodeData* data = CategoryNodeData(Node);
    if (!data || data->ChildrenLoaded || !database_)
        return;
    ExpandCategoryTreeNode(database_.Get(), Node, nullptr);
    InitStates(Node);
}

void TOrganizeTree::Toggle(QTreeWidgetItem* Node)
{
    if (!IsCategory(Node))
        return;
    const int s = State(Node);
    // Steps from unchecked to checked to partial and back, which relies on these states being
    // consecutive values. For a node that did not begin undecided, StateChanged turns partial into
    // unchecked, so the user sees just two states.
    SetState(Node, s >= csUnchecked && s < csPartial ? s + 1 : csUnchecked);
    StateChanged(Node);
}

// Expects the new state index to be set already and derives the flags from it.
void TOrganizeTree::StateChanged(QTreeWidgetItem* Node)
{
    TCategoryNodeData* data = CategoryNodeData(Node);
    if (!data)
        return;
    if (data->NodeType != 2) {
        // The root has no check box.
        SetState(Node, csNone);
        return;
    }
    const int state = State(Node);
    data->Checked = state == csChecked;
    data->Mixed = false;
    // Partial survives only with multiple choice and on a node that began undecided. Otherwise it
    // becomes unchecked; Checked is already false at this point.
    if (state == csPartial) {
        if (MultiChoice() && data->InitiallyMixed)
            data->Mixed = true;
        else
            SetState(Node, csUnchecked);
    }
    Changed = 1;
    // With single choice the other marked nodes are cleared. Allocations still holds the list from
    // before this change, which is how they are found. They are reset directly, as calling
    // StateChanged here would rebuild the list during the loop.
    if (!MultiChoice())
        for (const TAllocation& a : Allocations)
            if (a.Node != Node)
                if (TCategoryNodeData* other = CategoryNodeData(a.Node)) {
                    SetState(a.Node, csUnchecked);
                    other->Checked = false;
                    other->Mixed = false;
                }
    RefillAllocations();
}

// Reaches the nodes present in the tree; levels not loaded yet are not fetched. StateChanged runs
// per category, so a subtree of five categories calls OnChange five times.
void TOrganizeTree::SetItem(QTreeWidgetItem* Node, bool Select, bool Subtree)
{
    if (!Node)
        return;
    std::vector<QTreeWidgetItem*> nodes;
    if (Subtree)
        Descendants(Node, nodes);
    else
        nodes.push_back(Node);
    for (QTreeWidgetItem* n : nodes) {
        TCategoryNodeData* data = CategoryNodeData(n);
        if (!data || data->NodeType != 2)
            continue;
        data->Checked = Select;
        data->Mixed = false;
        SetState(n, Select ? csChecked : csUnchecked);
        StateChanged(n);
    }
}

// A partial node can be both selected and deselected, so this and DeselectEnabled both answer true
// for it.
bool TOrganizeTree::SelectEnabled(const QTreeWidgetItem* Node) const
{
    const int s = State(Node);
    return IsCategory(Node) && (s == csUnchecked || s == csPartial);
}

bool TOrganizeTree::DeselectEnabled(const QTreeWidgetItem* Node) const
{
    const int s = State(Node);
    return IsCategory(Node) && (s == csChecked || s == csPartial);
}

// The root qualifies as well, since no category test is made; SetItem skips the root itself and
// handles what lies below it.
bool TOrganizeTree::SubItemsEnabled(const QTreeWidgetItem* Node) const
{
    return MultiChoice() && Node && Node->childCount() > 0;
}

// A category whose level is not loaded counts as having children, because that is unknown until it
// is expanded.
bool TOrganizeTree::HasChildren(const QTreeWidgetItem* Node)
{
    if (!Node)
        return false;
    if (Node->childCount() > 0)
        return true;
    const TCategoryNodeData* data = CategoryNodeData(Node);
    return data && data->NodeType == 2 && !data->ChildrenLoaded;
}

QTreeWidgetItem* TOrganizeTree::AddCategory(QTreeWidgetItem* Parent, int32_t Id, const QString& Name)
{
    QTreeWidgetItem* parent = Parent ? Parent : Root();
    if (!parent)
        return nullptr;
    // A level that is not loaded yet reads the new category with the others.
    parent->setExpanded(true);
    // Expanding may just have loaded the new category, so an existing node with this id is
    // returned instead of adding a second one.
    for (int i = 0; i < parent->childCount(); ++i) {
        const TCategoryNodeData* data = CategoryNodeData(parent->child(i));
        if (data && data->NodeType == 2 && data->ObjectId == Id)
            return parent->child(i);
    }
    TCategoryNodeData* data = NewCategoryNodeData(Kind, 2, Id, RootImage(Kind), QString());
    TCategoryTreeNode* node = AddCategoryNode(Tree, parent, Name, data);
    // Starts unchecked and thus needs no entry in Allocations, which is why no refill follows.
    SetState(node, csUnchecked);
    SortCategoryNodes(Tree, parent);
    return node;
}

void TOrganizeTree::RemoveNode(QTreeWidgetItem* Node)
{
    if (!Node)
        return;
    std::vector<QTreeWidgetItem*> gone;
    Descendants(Node, gone);
    // The entries go before the delete, while the collected pointers can still be matched;
    // deleting an item also deletes its children.
    std::erase_if(Allocations, [&](const TAllocation& a) {
        return std::find(gone.begin(), gone.end(), a.Node) != gone.end();
    });
    delete Node;
    RefillAllocations();
}

// Rebuilds the list from the displayed states, in the order of the tree walk, so callers must have
// set the states beforehand.
void TOrganizeTree::RefillAllocations()
{
    Allocations.clear();
    ForEachCategoryNode(Tree, [&](QTreeWidgetItem* Node) {
        const int s = State(Node);
        if (s != csChecked && s != csPartial)
            return;
        const TCategoryNodeData* data = CategoryNodeData(Node);
        Allocations.push_back({GetTreeNodePath(Node), Node, data && data->Mixed});
    });
    if (OnChange && !building_)
        OnChange();
}

int32_t TOrganizeTree::FirstCheckedId() const
{
    int32_t id = 0;
    ForEachCategoryNode(Tree, [&](QTreeWidgetItem* Node) {
        const TCategoryNodeData* data = CategoryNodeData(Node);
        // The walk runs to its end, and the test for 0 keeps the first hit: checked ids 12 and
        // then 30 give 12. Undecided nodes do not count, and 0 means that nothing is checked.
        if (id == 0 && data && data->NodeType == 2 && data->Checked)
            id = data->ObjectId;
    });
    return id;
}

void TOrganizeTree::CollectIds(std::vector<int32_t>& Checked, std::vector<int32_t>& Partial) const
{
    Checked.clear();
    Partial.clear();
    ForEachCategoryNode(Tree, [&](QTreeWidgetItem* Node) {
        const TCategoryNodeData* data = CategoryNodeData(Node);
        if (!data || data->NodeType != 2)
            return;
        // Checked wins over Mixed, so a node lands in at most one list; an unmarked category
        // appears in neither.
        if (data->Checked)
            Checked.push_back(data->ObjectId);
        else if (data->Mixed)
            Partial.push_back(data->ObjectId);
    });
}

QColor TOrganizeTree::PartialColor(const QColor& Text)
{
    // Lightens the text colour with a cap at 255 per channel: black becomes 180, 180, 180, and a
    // channel of 100 would reach 280 and stops at 255.
    return QColor(std::min(Text.red() + 180, 255), std::min(Text.green() + 180, 255), std::min(Text.blue() + 180, 255));
}
