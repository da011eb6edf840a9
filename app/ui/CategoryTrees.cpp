/*
 * Fills the four category trees from the album database and keeps the shared form state in step
 * with the selected node. A tree is addressed by its kind, 0 to 3, and the NodeType in a node's
 * data separates the album's own categories (2) from virtual ones. OrganizeChanging settles panel
 * edits before a node is left; TreeChange then remembers the new node and reloads the pictures,
 * while GoToCategory selects from code. During a refill FTreeUpdateCount is raised, so PageChange
 * and TreeChange do nothing. A rename runs from Editing to Edited or CancelEdit, with its object
 * held in FEditObjects in between.
 */
#include "app/ui/CategoryTrees.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/AlbumFormLogic.h"
#include "common/base/XValueText.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"

#include <QSet>

const char* const SAllPictures = "All pictures";
const char* const SLastRead = "Last read";
const char* const SMarked = "Marked";
const char* const SRecycleBin = "Recycle bin";
const char* const SSearchResults = "Search results";
const char* const SOfflineMedia = "Offline Media";
const char* const SSaveChanges = "Save changes";

namespace {

// Image put on the selected node while picture filters are active; OrganizeChanging puts back the
// node's own image from its data.
constexpr int ciFilterActive = 6;

// Element 0 of the Confirmations setting: "Save changes before editing another picture".
constexpr int cfSaveChanges = 0;
// Element 25 of ViewOpts: the offline media are shown in the trees.
constexpr int voShowOfflineMedia = 25;

// A mask that is tested with & directly: 16 is bit 4. The two constants above are element numbers
// instead, which HasFlag and FlagBit turn into bits, so the two styles must not be mixed.
constexpr int dbcOfflineMediaBit = 16;

// What differs between the trees: the caption and image of the root node, and the album option
// that switches the tree on.
struct TTreeInfo {
    const char* Caption;
    int Image;
    const char* Option;
};

// The table is indexed by kind, so its order must stay folders, themes, routes, projects. A kind
// out of range falls back to entry 0: Kind 7 yields "Folders".
const TTreeInfo& Info(uint8_t Kind)
{
    static const TTreeInfo infos[4] = {{"Folders", ciFolder, "UseFolders"},
                                       {"Themes", ciTheme, "UseTags"},
                                       {"Routes", ciRoute, "UseRoutes"},
                                       {"Projects", ciProject, "UseProjects"}};
    return infos[Kind < 4 ? Kind : 0];
}

bool OptionOn(IOrvelaDatabase* Db, uint8_t Kind)
{
    return AlbumOptionOn(Db, CategoryTreeOption(Kind));
}

// Adds a top-level node with object id 0 and an empty hint. The id 0 is what lets FindTop and
// Editing tell a heading from a node that stands for an album object.
TCategoryTreeNode* AddTop(TXspSkinTreeView* Tree, uint8_t Kind, uint8_t NodeType, int Image, const char* Text)
{
    return AddCategoryNode(Tree, nullptr, QString::fromLatin1(Text), NewCategoryNodeData(Kind, NodeType, 0, Image, {}));
}

// Searches the top level only and returns the first match or null. HeadingOnly also demands object
// id 0, so a node of the same type that stands for a real object is passed over.
QTreeWidgetItem* FindTop(TXspSkinTreeView* Tree, uint8_t NodeType, bool HeadingOnly)
{
    for (int i = 0; i < Tree->topLevelItemCount(); ++i)
        if (const TCategoryNodeData* d = CategoryNodeData(Tree->topLevelItem(i)))
            if (d->NodeType == NodeType && (!HeadingOnly || d->ObjectId == 0))
                return Tree->topLevelItem(i);
    return nullptr;
}

// Looks an object up through the collection's own filter, which stays set to this id afterwards.
// The filter is cleared first, since conditions left in it could hide the object. A null
// collection gives a null result.
template <class TColl>
auto FirstById(ComPtr<TColl> Collection, int Id) -> decltype(Collection->First())
{
    if (!Collection)
        return nullptr;
    Collection->GetFilter()->Clear();
    Collection->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Collection->First();
}

// Writes the name and reads it back, so the caller's text shows what the object really holds after
// the write. With an empty slot nothing is written and Text stays as typed.
template <class TObj>
void StoreName(ComPtr<TObj>& Slot, QString& Text)
{
    if (!Slot)
        return;
    Slot->SetAttribute(QStringLiteral("Name"), Variant(Text));
    Text = VariantToDisplayText(Slot->GetAttribute(QStringLiteral("Name")));
}

// Unlocking must come before the reset, because the slot's reference is what the unlock is called
// on. An empty slot is left alone, so releasing twice does no harm.
template <class TObj>
void Release(ComPtr<TObj>& Slot, bool Unlock)
{
    if (Slot && Unlock)
        Slot->Unlock();
    Slot.Reset();
}

} // namespace

QString CategoryTreeOption(uint8_t Kind)
{
    return QString::fromLatin1(Info(Kind).Option);
}

TXspSkinTreeView* TAlbumCategoryTrees::Tree(uint8_t Kind)
{
    return logic_.View.CategoryTree(Kind);
}

// The cast relies on the popup node belonging to one of the skinned trees. With FromPopup and no
// popup node the result is null; there is no fallback to the active tree. A negative active kind
// also means no tree.
TXspSkinTreeView* TAlbumCategoryTrees::GetSelectedTreeView(bool FromPopup)
{
    if (FromPopup)
        return popupNode_ ? static_cast<TXspSkinTreeView*>(popupNode_->treeWidget()) : nullptr;
    const int kind = logic_.View.ActiveCategoryKind();
    return kind >= 0 ? Tree(uint8_t(kind)) : nullptr;
}

QTreeWidgetItem* TAlbumCategoryTrees::GetSelectedNode(bool FromPopup)
{
    if (FromPopup)
        return popupNode_;
    TXspSkinTreeView* tree = GetSelectedTreeView(false);
    return tree ? tree->GetSelectedNode() : nullptr;
}

const TCategoryNodeData* TAlbumCategoryTrees::GetSelectedNodeData(bool FromPopup)
{
    return CategoryNodeData(GetSelectedNode(FromPopup));
}

// Returns a reference into the form state, so RememberTreeSelection can write through it. Kinds
// above 2 share the project entry.
TCategoryNodeData& TAlbumCategoryTrees::RememberedSelection(uint8_t Kind)
{
    TAlbumFormState& s = logic_.State;
    switch (Kind) {
    case 0:
        return s.FLastFolderSelection;
    case 1:
        return s.FLastThemeSelection;
    case 2:
        return s.FLastRouteSelection;
    default:
        return s.FLastProjectSelection;
    }
}

// ---------------------------------------------------------------------------------------
// Unsaved edits

void TAlbumCategoryTrees::ConfirmPendingEdits()
{
    // A label still being edited is finished first, so a rename is settled before the panel's
    // changes are looked at.
    if (TXspSkinTreeView* tree = GetSelectedTreeView(false); tree && tree->LabelEditing())
        logic_.View.EndLabelEdit(tree);
    TAlbumFormState& s = logic_.State;
    if (!s.FPropsModified)
        return;
    TUserSettings* settings = GetUserSettings();
    // With the confirmation switched off the answer stays mrYes, so modified properties are saved
    // without a question.
    int answer = mrYes;
    if (HasFlag(settings->GetConfirmations(), cfSaveChanges)) {
        logic_.View.CancelDrag();
        int options = moNotAgain;
        answer = GetDialogService().MessageBoxNotAgain(QString::fromLatin1(SSaveChanges), mdtWarning,
                                                       mbYes | mbNo | mbCancel, 0, 0, options);
        // The choice not to be asked again is stored whichever button was pressed; only the one
        // confirmation bit is cleared and the others are kept.
        if (options & moNotAgain)
            settings->SetConfirmations(settings->GetConfirmations() & ~FlagBit(cfSaveChanges));
    }
    // Clearing FPropsModified ends the pending state; on No the panel is refreshed without a save.
    // Any other answer throws EAbort and leaves the flag set, so the edits remain pending and the
    // caller's action stops.
    if (answer == mrYes) {
        logic_.SavePropertiesPanel(false);
        s.FPropsModified = false;
        logic_.UpdatePropertiesPanel();
    } else if (answer == mrNo) {
        logic_.UpdatePropertiesPanel();
        s.FPropsModified = false;
    } else {
        throw EAbort();
    }
}

// Turns the abort into false for callers that need a yes or no, such as OrganizeChanging. Other
// exceptions pass through.
bool TAlbumCategoryTrees::TryConfirmPendingEdits()
{
    try {
        ConfirmPendingEdits();
        return true;
    } catch (const EAbort&) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------
// Filling

void TAlbumCategoryTrees::ReloadAlbumView()
{
    IAlbumFormView& view = logic_.View;
    // The wait cursor has to be ended on both paths, hence the catch that ends it and rethrows.
    view.BeginWaitCursor();
    try {
        // Without lists and ids no earlier state is restored, and each refilled tree starts on its
        // root node. The fill clears a tree completely, so the search-result and offline nodes
        // have to be added again afterwards.
        FillCategoryTrees(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        UpdateSearchResultNodes();
        UpdateOfflineMediaNodes();
        logic_.PictureList.ReloadPictureList();
        logic_.PictureList.UpdateCurrentPicture();
        logic_.Presentations.FillPresentationStrip();
    } catch (...) {
        view.EndWaitCursor();
        throw;
    }
    view.EndWaitCursor();
}

void TAlbumCategoryTrees::FillCategoryTrees(IOrvelaIntList* ExpandedThemes, IOrvelaIntList* ExpandedFolders,
                                            IOrvelaIntList* ExpandedRoutes, IOrvelaIntList* ExpandedProjects,
                                            int SelectedThemeId, int SelectedFolderId, int SelectedRouteId,
                                            int SelectedProjectId)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    // Both arrays are indexed by kind, while the parameters come with themes first. Kind 1 must
    // therefore pick ExpandedThemes and SelectedThemeId, and kind 0 the folder values.
    IOrvelaIntList* expanded[4] = {ExpandedFolders, ExpandedThemes, ExpandedRoutes, ExpandedProjects};
    const int selected[4] = {SelectedFolderId, SelectedThemeId, SelectedRouteId, SelectedProjectId};
    for (uint8_t kind : CategoryFillOrder) {
        TXspSkinTreeView* tree = Tree(kind);
        // A tree whose album option is off is not touched, so it keeps whatever nodes it had.
        if (tree && OptionOn(db, kind))
            FillTree(tree, kind, expanded[kind], selected[kind]);
    }
}

// Rebuilds one tree: virtual nodes and the root with its categories first, then the expanded and
// selected nodes by id. Painting and the change handlers are held off meanwhile, and both are
// restored on success and on an exception.
void TAlbumCategoryTrees::FillTree(TXspSkinTreeView* Tree, uint8_t Kind, IOrvelaIntList* Expanded, int SelectedId)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    TAlbumFormState& s = logic_.State;
    const bool enabled = Tree->updatesEnabled();
    Tree->setUpdatesEnabled(false);
    // A counter rather than a flag, so nested updates keep the handlers quiet until the outermost
    // one has finished.
    ++s.FTreeUpdateCount;
    try {
        // Clearing the tree deletes its nodes, so a popup node in it must be forgotten first or
        // the pointer would dangle. A popup node in another tree stays valid.
        if (popupNode_ && popupNode_->treeWidget() == Tree)
            popupNode_ = nullptr;
        Tree->clear();
        const TTreeInfo& info = Info(Kind);
        // The order of the AddTop calls is the order on screen. "All pictures" has to stay first,
        // because GoToCategory falls back to top-level item 0.
        AddTop(Tree, Kind, 0, ciAllPictures, SAllPictures);
        AddTop(Tree, Kind, 6, ciLastRead, SLastRead);
        TCategoryTreeNode* root = AddTop(Tree, Kind, 1, info.Image, info.Caption);
        const bool small = LoadsSmallSubtrees(db);
        const int flags = cfNotAssigned | cfObjects;
        switch (Kind) {
        case 0:
            FillFolderTree(db, 0, small, Tree, root, flags);
            break;
        case 1:
            FillThemeTree(db, 0, small, Tree, root, flags);
            break;
        case 2:
            FillRouteTree(db, 0, small, Tree, root, flags);
            break;
        default:
            FillProjectTree(db, 0, small, Tree, root, flags, nullptr);
            break;
        }
        root->setExpanded(true);
        AddTop(Tree, Kind, 4, ciMarked, SMarked);
        AddTop(Tree, Kind, 8, ciRecycleBin, SRecycleBin);
        // The root is the default selection; it stays selected when SelectedId is 0 or the walk
        // below does not meet that id.
        Tree->SelectNodeSilently(root);
        root->setExpanded(true);
        // The previous state: expanding loads lazy children, so the walk sees them.
        QSet<int> ids;
        for (int i = 0; Expanded && i < Expanded->GetCount(); ++i)
            ids.insert(Expanded->GetItem(i));
        // With nothing to restore the walk over the whole tree is skipped.
        if (!ids.isEmpty() || SelectedId != 0) {
            std::function<void(QTreeWidgetItem*)> restore = [&](QTreeWidgetItem* node) {
                // Object ids are compared on nodes of type 2 only; the virtual nodes have id 0 and
                // are merely walked through.
                if (const TCategoryNodeData* d = CategoryNodeData(node); d && d->NodeType == 2) {
                    if (ids.contains(d->ObjectId))
                        node->setExpanded(true);
                    if (SelectedId != 0 && d->ObjectId == SelectedId)
                        Tree->SelectNodeSilently(node);
                }
                // The child count is read again on each turn, after the node may have been
                // expanded. If nodes 3 and 8 were open and 8 lies under 3, opening 3 brings in 8,
                // which is then opened in its turn.
                for (int i = 0; i < node->childCount(); ++i)
                    restore(node->child(i));
            };
            for (int i = 0; i < Tree->topLevelItemCount(); ++i)
                restore(Tree->topLevelItem(i));
        }
    } catch (...) {
        --s.FTreeUpdateCount;
        Tree->setUpdatesEnabled(enabled);
        throw;
    }
    --s.FTreeUpdateCount;
    Tree->setUpdatesEnabled(enabled);
}

// Counterpart of FillCategoryTrees: its results can be passed back after a refill. A tree that is
// missing or switched off gives a null list, one with no open category an empty list.
void TAlbumCategoryTrees::SaveCategoryTreeState(ComPtr<IOrvelaIntList>& ExpandedThemes,
                                                ComPtr<IOrvelaIntList>& ExpandedFolders,
                                                ComPtr<IOrvelaIntList>& ExpandedRoutes,
                                                ComPtr<IOrvelaIntList>& ExpandedProjects, int& SelectedThemeId,
                                                int& SelectedFolderId, int& SelectedRouteId, int& SelectedProjectId)
{
    ComPtr<IOrvelaIntList>* lists[4] = {&ExpandedFolders, &ExpandedThemes, &ExpandedRoutes, &ExpandedProjects};
    int* ids[4] = {&SelectedFolderId, &SelectedThemeId, &SelectedRouteId, &SelectedProjectId};
    // The outputs are reset before the database test, so callers never see old values when no
    // album is open.
    for (int k = 0; k < 4; ++k) {
        *lists[k] = nullptr;
        *ids[k] = 0;
    }
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    for (uint8_t kind : CategoryFillOrder) {
        TXspSkinTreeView* tree = Tree(kind);
        if (!tree || !OptionOn(db, kind))
            continue;
        ComPtr<IOrvelaIntList> list = TOrvelaIntList::Create();
        QTreeWidgetItem* current = tree->GetSelectedNode();
        ForEachCategoryNode(tree, [&](QTreeWidgetItem* node) {
            const TCategoryNodeData* d = CategoryNodeData(node);
            if (!d || d->NodeType != 2)
                return;
            if (node->isExpanded())
                list->Add(d->ObjectId);
            // Only a category node is recorded as selected. With "Marked" selected the id stays 0,
            // and a later refill selects the root.
            if (node == current)
                *ids[kind] = d->ObjectId;
        });
        *lists[kind] = list;
    }
}

// Removes an existing search node from each tree and adds a new one if the album has a search
// result. It can thus be called repeatedly without leaving duplicates.
void TAlbumCategoryTrees::UpdateSearchResultNodes()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    const bool has = IsTrue(db->HasSearchResult());
    for (uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        TXspSkinTreeView* tree = Tree(kind);
        if (!tree)
            continue;
        if (QTreeWidgetItem* old = FindTop(tree, 5, false)) {
            // The popup pointer is dropped before the node is deleted.
            if (popupNode_ == old)
                popupNode_ = nullptr;
            delete old;
        }
        if (!has)
            continue;
        auto* node = new TCategoryTreeNode(NewCategoryNodeData(kind, 5, 0, ciSearchResults, {}),
                                           QString::fromLatin1(SSearchResults));
        // The search node goes above the offline media heading when there is one, otherwise to the
        // end. The placing is the same whether this or UpdateOfflineMediaNodes runs first.
        if (QTreeWidgetItem* heading = FindTop(tree, 7, true))
            tree->insertTopLevelItem(tree->indexOfTopLevelItem(heading), node);
        else
            tree->addTopLevelItem(node);
    }
}

// Rebuilds the offline branch from scratch, or just removes it when the view option is off. An
// album without the capability is left untouched.
void TAlbumCategoryTrees::UpdateOfflineMediaNodes()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db || (db->GetCapabilities() & dbcOfflineMediaBit) == 0)
        return;
    const bool show = HasFlag(GetUserSettings()->GetViewOpts(), voShowOfflineMedia);
    for (uint8_t kind : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3)}) {
        TXspSkinTreeView* tree = Tree(kind);
        if (!tree)
            continue;
        if (QTreeWidgetItem* old = FindTop(tree, 7, true)) {
            // Deleting the heading deletes its children too, so a popup node directly below it has
            // to be forgotten as well.
            if (popupNode_ && (popupNode_ == old || popupNode_->parent() == old))
                popupNode_ = nullptr;
            delete old;
        }
        if (!show)
            continue;
        TCategoryTreeNode* heading = AddTop(tree, kind, 7, ciOfflineMedium, SOfflineMedia);
        FillOfflineMediaTree(db, tree, kind, heading);
    }
}

// ---------------------------------------------------------------------------------------
// Going to a category

bool TAlbumCategoryTrees::GoToCategory(const TCategoryNodeData& Key, const QList<int>* PictureIds, bool UseKeyTree)
{
    TAlbumFormState& s = logic_.State;
    IAlbumFormView& view = logic_.View;
    // Sets the flag back to true on every way out, including the early return and exceptions.
    // Otherwise later selections would no longer reload the picture list.
    struct TRefreshAgain {
        bool& Flag;
        ~TRefreshAgain() { Flag = true; }
    } again{s.FRefreshOnSelect};
    // Keeps TreeChange from reloading, so the list is loaded once below, after the open series is
    // known.
    s.FRefreshOnSelect = false;

    TCategoryNodeData key;
    InitCategoryNodeData(Key.Kind, Key.NodeType, Key.ObjectId, Key.ImageIndex, Key.Hint, key);
    // A virtual category is looked for in the tree now shown instead of the key's own, unless
    // UseKeyTree is set. For example, a type 4 key of kind 0 becomes kind 1 while the themes are
    // shown; a type 2 key keeps its kind.
    if (key.NodeType != 2 && !UseKeyTree)
        if (const TCategoryNodeData* shown = GetSelectedNodeData(false))
            key.Kind = shown->Kind;
    if (key.Kind > 3)
        throw Exception(QStringLiteral("Internal: Should not be reached"));
    view.ShowCategoryPage(key.Kind);
    TXspSkinTreeView* tree = Tree(key.Kind);
    if (!tree)
        return false;
    QTreeWidgetItem* node = FindCategoryTreeNode(tree, key);
    // A category that is not found leads to the first top-level node.
    if (!node)
        node = tree->topLevelItem(0);
    if (node)
        tree->SelectNodeSilently(node);
    // Called by hand so that the new node is remembered and the filters are adjusted.
    TreeChange(tree);
    view.FocusCategoryTree(key.Kind);

    // Must follow TreeChange, which resets the series id, and precede the reload. Only the first
    // picture decides: if it has a parent id above 0, that series is opened.
    s.FOpenSeriesId = 0;
    if (PictureIds && !PictureIds->isEmpty())
        if (ComPtr<IOrvelaPicture> picture = logic_.CategoryFilter.FindPictureById(PictureIds->first());
            picture && picture->GetParentId() > 0)
            s.FOpenSeriesId = picture->GetParentId();
    logic_.PictureList.ReloadPictureList();

    bool selected = false;
    if (PictureIds) {
        IAlbumThumbnails& thumbs = view.ThumbView();
        thumbs.BeginUpdate();
        try {
            thumbs.UnmarkAll();
            const QSet<int> wanted(PictureIds->begin(), PictureIds->end());
            // Runs from the end of the list; the first hit gets the focus and the others are
            // marked. With wanted pictures at positions 2, 5 and 9, the focus goes to 9, then 5
            // and 2 are marked.
            for (int pos = thumbs.GetCount() - 1; pos >= 0; --pos) {
                if (!wanted.contains(thumbs.GetItem(pos)->Id))
                    continue;
                if (!selected)
                    thumbs.SetFocusIndex(pos);
                else
                    thumbs.SetMarked(pos, true);
                selected = true;
            }
        } catch (...) {
            thumbs.EndUpdate();
            throw;
        }
        thumbs.EndUpdate();
        view.FocusThumbView();
    }
    s.FMapPictures.Clear();
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    return selected;
}

// A negative id means no picture: the null list leaves the marks and the focus of the thumbnails
// alone. Id 0 is still searched for.
bool TAlbumCategoryTrees::GoToCategoryPicture(const TCategoryNodeData& Key, int PictureId)
{
    const QList<int> ids{PictureId};
    return GoToCategory(Key, PictureId < 0 ? nullptr : &ids, false);
}

// ---------------------------------------------------------------------------------------
// The trees' handlers

bool TAlbumCategoryTrees::OrganizeChanging(QTreeWidgetItem* Leaving)
{
    const bool allow = TryConfirmPendingEdits();
    // The filter's image goes with the node being left.
    if (Leaving && !logic_.State.FPictureFilters.empty())
        if (const TCategoryNodeData* d = CategoryNodeData(Leaving))
            SetNodeImageIndex(Leaving, d->ImageIndex);
    return allow;
}

// Gives the newly shown tree its remembered node back and runs TreeChange for it, so the pictures
// follow the page. Does nothing while the album opens or a tree is being filled.
void TAlbumCategoryTrees::PageChange()
{
    TAlbumFormState& s = logic_.State;
    if (s.FOpening || s.FTreeUpdateCount > 0)
        return;
    const int kind = logic_.View.ActiveCategoryKind();
    TXspSkinTreeView* tree = kind >= 0 ? Tree(uint8_t(kind)) : nullptr;
    if (tree) {
        QTreeWidgetItem* node = FindCategoryTreeNode(tree, RememberedSelection(uint8_t(kind)));
        tree->SelectNodeSilently(node);
        TreeChange(tree);
        logic_.View.FocusCategoryTree(uint8_t(kind));
    }
    // Also runs when no tree is active; kind is then negative and the flag becomes false.
    s.FMapAutoSelect = kind == 3;
}

void TAlbumCategoryTrees::TreeChange(TXspSkinTreeView* Sender)
{
    TAlbumFormState& s = logic_.State;
    if (s.FOpening || s.FTreeUpdateCount > 0)
        return;
    s.FOpenSeriesId = 0;
    RememberTreeSelection(Sender);
    if (s.FRefreshOnSelect) {
        logic_.PictureList.ReloadPictureList();
        logic_.PictureList.UpdateCurrentPicture();
    }
}

// Finds the sender's kind by comparing it with the four trees; a sender that is none of them
// changes nothing.
void TAlbumCategoryTrees::RememberTreeSelection(TXspSkinTreeView* Sender)
{
    TAlbumFormState& s = logic_.State;
    for (uint8_t kind = 0; kind < 4; ++kind) {
        if (Tree(kind) != Sender || !Sender)
            continue;
        QTreeWidgetItem* node = Sender->GetSelectedNode();
        if (const TCategoryNodeData* d = CategoryNodeData(node)) {
            TCategoryNodeData& remembered = RememberedSelection(kind);
            // The fields are copied because the node and its data go when the tree is refilled,
            // while the remembered key must still find its successor. Without a selected node the
            // earlier key is kept.
            InitCategoryNodeData(d->Kind, d->NodeType, d->ObjectId, d->ImageIndex, d->Hint, remembered);
        }
        s.FMapAutoSelect = kind == 3;
        if (kind == 3) {
            s.FProjectMapsId = -1;
            s.FProjectMapsIndex = -1;
        }
        // Filters that are not fixed end with the selection change. Those that survive are shown
        // by the filter image on the new node.
        if (!s.FPictureFiltersFixed && !s.FPictureFilters.empty()) {
            s.FPictureFilters.clear();
            logic_.View.UpdateCheckMarks();
        }
        if (!s.FPictureFilters.empty() && node)
            SetNodeImageIndex(node, ciFilterActive);
        return;
    }
}

void TAlbumCategoryTrees::Expanding(QTreeWidgetItem* Node)
{
    ExpandCategoryTreeNode(logic_.State.FDatabase.Get(), Node, nullptr);
}

// Decides whether a label may be edited and prepares the rename by fetching and locking the
// object. Only categories and single offline media qualify; the offline heading has id 0 and is
// refused.
bool TAlbumCategoryTrees::Editing(QTreeWidgetItem* Node)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    const TCategoryNodeData* d = CategoryNodeData(Node);
    if (!db || !d || IsTrue(db->IsReadOnly()))
        return false;
    if (!(d->NodeType == 2 || (d->NodeType == 7 && d->ObjectId >= 1)))
        return false;
    TEditObjects& slots = logic_.State.FEditObjects;
    // Ends an earlier rename first, so no more than one slot is filled at a time.
    ReleaseEditObjects(true);
    bool changed = false;
    QString name;
    auto take = [&](auto& Slot, auto Object) {
        if (!Object)
            return false;
        Slot = Object;
        changed = IsTrue(Slot->Lock());
        if (changed)
            name = VariantToDisplayText(Slot->GetAttribute(QStringLiteral("Name")));
        return true;
    };
    bool found;
    // The node type is tested before the kind, because offline nodes sit in all four trees and the
    // heading carries the tree's kind. Edited has to choose the slot in the same order.
    if (d->NodeType == 7)
        found = take(slots.Medium, FirstById(db->GetMedia(), d->ObjectId));
    else if (d->Kind == 0)
        found = take(slots.Folder, FirstById(db->GetFolders(), d->ObjectId));
    else if (d->Kind == 1)
        found = take(slots.Tag, FirstById(db->GetTags(), d->ObjectId));
    else if (d->Kind == 2)
        found = take(slots.Route, FirstById(db->GetRoutes(), d->ObjectId));
    else if (d->Kind == 3)
        found = take(slots.Project, FirstById(db->GetProjects(), d->ObjectId));
    else
        found = false;
    // An object that is no longer in the album cannot be renamed: the edit does not start.
    if (!found)
        return false;
    // The label takes the name read after locking, so the edit starts from the stored text even if
    // the tree was out of date.
    if (changed)
        Node->setText(0, name);
    return true;
}

void TAlbumCategoryTrees::Edited(QTreeWidgetItem* Node, QString& Text)
{
    const TCategoryNodeData* d = CategoryNodeData(Node);
    TEditObjects& slots = logic_.State.FEditObjects;
    if (d) {
        if (d->NodeType == 7)
            StoreName(slots.Medium, Text);
        else if (d->Kind == 0)
            StoreName(slots.Folder, Text);
        else if (d->Kind == 1)
            StoreName(slots.Tag, Text);
        else if (d->Kind == 2)
            StoreName(slots.Route, Text);
        else if (d->Kind == 3)
            StoreName(slots.Project, Text);
        Node->setText(0, Text);
    }
    // The lock ends with the edit: on a server album a forgotten lock keeps others out.
    ReleaseEditObjects(true);
    // The button over the trees shows the selected node's new name.
    if (d)
        logic_.PictureList.ShowSelectedNode();
}

void TAlbumCategoryTrees::CancelEdit()
{
    ReleaseEditObjects(true);
}

void TAlbumCategoryTrees::ReleaseEditObjects(bool Unlock)
{
    TEditObjects& slots = logic_.State.FEditObjects;
    Release(slots.Tag, Unlock);
    Release(slots.Folder, Unlock);
    Release(slots.Route, Unlock);
    Release(slots.Project, Unlock);
    Release(slots.Medium, Unlock);
}

// Releasing empties the slots, so a filled one means a rename is still under way.
bool TAlbumCategoryTrees::EditSlotInUse() const
{
    const TEditObjects& slots = logic_.State.FEditObjects;
    return slots.Tag || slots.Folder || slots.Route || slots.Project || slots.Medium;
}

bool TAlbumCategoryTrees::KeyDown(TXspSkinTreeView* Sender, int Key)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    const bool writable = db && !IsTrue(db->IsReadOnly());
    if (Key == Qt::Key_Delete) {
        // While a label is edited the key is not consumed, so Delete can work on the text instead
        // of removing the category.
        if (!Sender || Sender->LabelEditing() || !writable)
            return false;
        logic_.View.DeleteCategory();
        return true;
    }
    if (Key == Qt::Key_F2) {
        bool isTree = false;
        for (uint8_t kind = 0; kind < 4; ++kind)
            isTree = isTree || (Sender && Tree(kind) == Sender);
        QTreeWidgetItem* node = isTree ? Sender->GetSelectedNode() : nullptr;
        // Editing comes first because it fills the slot that Edited later writes to; the editor
        // opens only if it agrees. F2 counts as consumed even when no edit starts.
        if (node && writable && Editing(node))
            logic_.View.StartLabelEdit(Sender, node);
        return true;
    }
    return false;
}

QString TAlbumCategoryTrees::NodeHint(QTreeWidgetItem* Node)
{
    const TCategoryNodeData* d = CategoryNodeData(Node);
    return d ? d->Hint : QString();
}
