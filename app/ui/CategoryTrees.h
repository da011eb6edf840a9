#pragma once
// The album window's four category trees: filling them with the album's categories and
// the virtual ones while keeping their expanded and selected nodes, the search-result and
// offline-media nodes, moving the selection to a category (and to pictures in it), the
// settling of unsaved panel edits before the selection changes, and the trees' own
// handlers: page and node changes, lazy loading, label editing, keys, hints and the node
// under the context menu.
//
// The trees are the skinned tree views of the window (IAlbumFormView::CategoryTree); the
// decisions are made here so that tests drive them on trees that are never shown.

#include "controls/views/CategoryNodes.h"
#include "model/OrvelaIntf.h"

#include <QList>
#include <QString>

class QTreeWidgetItem;
class TAlbumFormLogic;
class TXspSkinTreeView;

// The texts of the virtual categories.
extern const char* const SAllPictures;   // "All pictures"
extern const char* const SLastRead;      // "Last read"
extern const char* const SMarked;        // "Marked"
extern const char* const SRecycleBin;    // "Recycle bin"
extern const char* const SSearchResults; // "Search results"
extern const char* const SOfflineMedia;  // "Offline Media"
extern const char* const SSaveChanges;   // "Save changes"

// The kind of each tree in the order the trees are filled: themes, folders, routes, projects.
inline constexpr uint8_t CategoryFillOrder[4] = {1, 0, 2, 3};
// The album option that shows the tree of a kind ("UseFolders", "UseTags", ...).
QString CategoryTreeOption(uint8_t Kind);

class TAlbumCategoryTrees {
public:
    explicit TAlbumCategoryTrees(TAlbumFormLogic& Logic) : logic_(Logic) {}

    TXspSkinTreeView* Tree(uint8_t Kind);
    // The tree of the node under the context menu when FromPopup, else the active tree.
    TXspSkinTreeView* GetSelectedTreeView(bool FromPopup = false);
    QTreeWidgetItem* GetSelectedNode(bool FromPopup = false);
    const TCategoryNodeData* GetSelectedNodeData(bool FromPopup = false);
    // The remembered selection of the tree of a kind.
    TCategoryNodeData& RememberedSelection(uint8_t Kind);

    // Settles unsaved edits of the properties panel; raises the silent abort on Cancel.
    void ConfirmPendingEdits();
    bool TryConfirmPendingEdits();
    void StopSlideShow() {}

    void ReloadAlbumView();
    // Lists may be none and ids 0: nothing is restored for that tree.
    void FillCategoryTrees(IOrvelaIntList* ExpandedThemes, IOrvelaIntList* ExpandedFolders,
                           IOrvelaIntList* ExpandedRoutes, IOrvelaIntList* ExpandedProjects, int SelectedThemeId,
                           int SelectedFolderId, int SelectedRouteId, int SelectedProjectId);
    void SaveCategoryTreeState(ComPtr<IOrvelaIntList>& ExpandedThemes, ComPtr<IOrvelaIntList>& ExpandedFolders,
                               ComPtr<IOrvelaIntList>& ExpandedRoutes, ComPtr<IOrvelaIntList>& ExpandedProjects,
                               int& SelectedThemeId, int& SelectedFolderId, int& SelectedRouteId,
                               int& SelectedProjectId);
    void UpdateSearchResultNodes();
    void UpdateOfflineMediaNodes();
    // True when at least one of PictureIds (none: no pictures) was selected.
    bool GoToCategory(const TCategoryNodeData& Key, const QList<int>* PictureIds, bool UseKeyTree);
    bool GoToCategoryPicture(const TCategoryNodeData& Key, int PictureId);

    // The trees' handlers.
    bool OrganizeChanging(QTreeWidgetItem* Leaving); // AllowChange
    void PageChange();
    void TreeChange(TXspSkinTreeView* Sender);
    void RememberTreeSelection(TXspSkinTreeView* Tree);
    void Expanding(QTreeWidgetItem* Node);
    bool Editing(QTreeWidgetItem* Node); // AllowEdit
    // Stores the edited text; Text becomes what the album stored.
    void Edited(QTreeWidgetItem* Node, QString& Text);
    void CancelEdit();
    // True when the key is consumed. Editing: the tree edits a label.
    bool KeyDown(TXspSkinTreeView* Sender, int Key);
    QString NodeHint(QTreeWidgetItem* Node);
    void ContextPopup(QTreeWidgetItem* NodeAtMouse) { popupNode_ = NodeAtMouse; }
    QTreeWidgetItem* PopupNode() const { return popupNode_; }
    // Forgets nodes that are about to go (a tree is cleared).
    void ForgetNodes() { popupNode_ = nullptr; }
    // True while one of the rename slots holds an object.
    bool EditSlotInUse() const;

private:
    void FillTree(TXspSkinTreeView* Tree, uint8_t Kind, IOrvelaIntList* Expanded, int SelectedId);
    void ReleaseEditObjects(bool Unlock);

    TAlbumFormLogic& logic_;
    QTreeWidgetItem* popupNode_ = nullptr;
};
