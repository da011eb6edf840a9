#pragma once
// One page of category assignments as the organise and search dialogs show it: a state
// tree filled by the category-tree builders (small levels at once on a local album, the
// rest and every level of a server album on first expansion), the Checked, Partial and
// InitiallyPartial flags of its nodes, the three-state cycle that only themes partly
// assigned when the page was built keep, one choice at a time on the single-choice pages,
// the changed marker and the allocation list with its lighter partial rows.

#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// Check-box states of the state trees.
inline constexpr int csNone = 0, csUnchecked = 1, csChecked = 2, csPartial = 3;

class TOrganizeTree {
public:
    // The tree stays the caller's; the page loads a node's children when it expands.
    TOrganizeTree(QTreeWidget* Tree, uint8_t Kind);

    QTreeWidget* const Tree;
    const uint8_t Kind;
    // Themes allow any number of categories and the partial state; the others one category.
    bool MultiChoice() const { return Kind == 1; }
    // 0 after (re)building, 1 after any check-state change.
    int Changed = 0;

    struct TAllocation {
        QString Text; // the node's path, "Themes\Natur\Berge"
        QTreeWidgetItem* Node = nullptr;
        bool Partial = false;
    };
    std::vector<TAllocation> Allocations;
    // Runs after every state change and after refilling the allocation list.
    std::function<void()> OnChange;

    // Clears the tree and fills it: the root with its text, the album's categories, then
    // the checked ids (state 2) and the partial ids (state 3) located with their ancestors
    // expanded. Ids that cannot be located are skipped.
    void Build(IOrvelaDatabase* Database, const std::vector<int32_t>& CheckedIds,
               const std::vector<int32_t>& PartialIds);
    QTreeWidgetItem* Root() const;
    IOrvelaDatabase* Database() const { return database_.Get(); }

    static int State(const QTreeWidgetItem* Node);
    static void SetState(QTreeWidgetItem* Node, int Value);

    // A click on the check box or Space: 1 to 2, 2 to 3, 3 to 1, then StateChanged.
    void Toggle(QTreeWidgetItem* Node);
    // After every change of a node's state (the state tree calls it).
    void StateChanged(QTreeWidgetItem* Node);
    // "Select item" / "Deselect item"; with Subtree the node and its loaded descendants,
    // parents before children.
    void SetItem(QTreeWidgetItem* Node, bool Select, bool Subtree = false);
    // The context menu's entries for a node.
    bool SelectEnabled(const QTreeWidgetItem* Node) const;
    bool DeselectEnabled(const QTreeWidgetItem* Node) const;
    bool SubItemsEnabled(const QTreeWidgetItem* Node) const;

    // Children in the tree or not loaded yet (a large level, a server album).
    static bool HasChildren(const QTreeWidgetItem* Node);

    // Adds a node for a category created under Parent (the root for none) and sorts the
    // level; answers the new node.
    QTreeWidgetItem* AddCategory(QTreeWidgetItem* Parent, int32_t Id, const QString& Name);
    // Takes the node out of the allocation list and the tree.
    void RemoveNode(QTreeWidgetItem* Node);

    void RefillAllocations();
    // Out-values: the first checked node's id (0 for none); the checked and the partial ids.
    int32_t FirstCheckedId() const;
    void CollectIds(std::vector<int32_t>& Checked, std::vector<int32_t>& Partial) const;

    // The colour partial rows are drawn in: each part raised by 180, at most 255.
    static QColor PartialColor(const QColor& Text);
    // Root text and image of the kind.
    static QString RootText(uint8_t Kind);
    static int RootImage(uint8_t Kind);

private:
    void Expanding(QTreeWidgetItem* Node);
    void MarkLocated(int32_t Id, int State);
    QTreeWidgetItem* Locate(int32_t Id);
    ComPtr<IOrvelaDatabase> database_;
    bool building_ = false;
};
