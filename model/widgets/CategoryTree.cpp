/*
 * Fills tree widgets with the album's folders, themes, routes, projects, offline media and maps,
 * and sorts, compares and finds their nodes. One template reads a level for the four category
 * types; overloads on the interface type and a small constant record supply the differences. A
 * level may stay unread: its node then shows an expand indicator until ExpandCategoryTreeNode
 * fills it and marks its data as loaded. Kind, node type and object id in the node data tie this
 * together, being what expanding, comparing and searching go by. Locating an object takes its
 * ancestors from the database and opens unread nodes on the way down.
 */
#include "model/widgets/CategoryTree.h"

#include "common/base/XValueText.h"
#include "controls/dialogs/WaitForm.h"
#include "model/presentation/MapEntries.h"

#include <QTreeWidget>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {

// An attribute that is not set becomes an empty text and never reaches the conversion.
QString DisplayAttribute(const Variant& Value)
{
    return Value.IsEmpty() || Value.IsNull() ? QString() : VariantToDisplayText(Value);
}

// What differs between the four category builders.
struct TCategoryKindInfo {
    // The same number selects the filling function in ExpandCategoryTreeNode and is part of the
    // search key in the Locate functions, so all three places must agree.
    uint8_t Kind;
    int Image;
    const char* NotAssignedHint;
};

constexpr TCategoryKindInfo FolderKind{0, ciFolder, "Picture not assigned to a folder"};
constexpr TCategoryKindInfo ThemeKind{1, ciTheme, "Pictures not assigned to a theme"};
constexpr TCategoryKindInfo RouteKind{2, ciRoute, "Pictures not assigned to a route"};
constexpr TCategoryKindInfo ProjectKind{3, ciProject, "Pictures not assigned to a project"};

// The second parameter only selects the overload by its type. FillLevel and LocateNode pass a null
// pointer there, so it must not be dereferenced.
ComPtr<IOrvelaFolders> Collection(IOrvelaDatabase* Db, IOrvelaFolder*) { return Db->GetFolders(); }
ComPtr<IOrvelaTags> Collection(IOrvelaDatabase* Db, IOrvelaTag*) { return Db->GetTags(); }
ComPtr<IOrvelaRoutes> Collection(IOrvelaDatabase* Db, IOrvelaRoute*) { return Db->GetRoutes(); }
ComPtr<IOrvelaProjects> Collection(IOrvelaDatabase* Db, IOrvelaProject*) { return Db->GetProjects(); }

// What the map tree adds to the project maps: failed maps as "Error" nodes, and the node
// of the entry shown.
struct TMapTreeContext {
    bool ShowFailed = false;
    // Borrowed from the caller for the duration of the filling.
    IMapEntry* CurrentEntry = nullptr;
    // The last match wins: if the shown map also hangs under a project, its project node replaces
    // the one found among the album maps.
    QTreeWidgetItem* Result = nullptr;
};

const char* const SMapError = "Error";

// The entry of a map, none when its description cannot be opened.
template <class TMake>
ComPtr<IMapEntry> OpenEntry(TMake Make)
{
    // Handlers are tried in order, so the assertion has to come first: it is passed on, while any
    // other Exception turns into a null entry.
    try {
        return Make();
    } catch (const EAssertionFailed&) {
        throw;
    } catch (const Exception&) {
        return nullptr;
    }
}

// The project's maps as nodes after its sub-projects.
void AddProjectMapNodes(IOrvelaDatabase* Database, int ProjectId, QTreeWidget* TreeView, QTreeWidgetItem* ProjectNode,
                        IMapController* MapController, TMapTreeContext* Context)
{
    // The identifier filter is set on a clone, not on the collection that FillLevel filters by
    // parent.
    ComPtr<IOrvelaProjects> projects = Database->GetProjects()->Clone(WordFalse);
    projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(ProjectId)));
    ComPtr<IOrvelaProject> project = projects->First();
    // If the project is not found, the list stays null and the loop does not run.
    ComPtr<IOrvelaIntList> ids = project ? project->GetMapIds() : nullptr;
    for (int i = 0; ids && i < ids->GetCount(); ++i) {
        ComPtr<IOrvelaMaps> maps = Database->GetMaps();
        // Drops the identifier left over from the previous round or from an earlier user of the
        // filter.
        maps->GetFilter()->Clear();
        maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(ids->GetItem(i))));
        ComPtr<IOrvelaMap> map = maps->First();
        // An id in the project's list without a matching map is passed over, even when failed maps
        // are to be shown.
        if (!map)
            continue;
        ComPtr<IMapEntry> entry = OpenEntry([&] { return CreateAlbumMapEntry(map.Get(), MapController); });
        // A category tree passes no context and so leaves failed maps out; the map tree shows them
        // as error nodes if asked to.
        if (!entry && !(Context && Context->ShowFailed))
            continue;
        // Carries the project's id beside the map's, because one map can be listed by several
        // projects. Kind 6 makes CompareCategoryTreeNodes put the node behind nodes of other
        // kinds.
        auto* data = NewProjectMapNodeData(6, 2, map->GetId(), ProjectId, ciMap, QString());
        // The node data shares ownership of the entry; for a failed map this stays null.
        data->OwnedObject = ComPtr<IUnknown>(entry.Get());
        TCategoryTreeNode* node =
            AddCategoryNode(TreeView, ProjectNode, entry ? entry->GetName() : QString::fromLatin1(SMapError), data);
        // Compared by id, since the map object was fetched anew here and need not be the one the
        // entry holds.
        if (Context && Context->CurrentEntry)
            if (ComPtr<IOrvelaMap> current = Context->CurrentEntry->GetAlbumMap(); current && current->GetId() == map->GetId())
                Context->Result = node;
    }
}

// Adds the objects below ParentId under ParentNode, or at the top level when that is null. It
// calls itself for children that are few enough to be read at once; the other nodes are left for
// ExpandCategoryTreeNode.
template <class TObj>
void FillLevel(IOrvelaDatabase* Database, const TCategoryKindInfo& Info, int ParentId, bool LoadSmallSubtrees,
               QTreeWidget* TreeView, QTreeWidgetItem* ParentNode, IMapController* MapController,
               TMapTreeContext* Context = nullptr)
{
    auto collection = Collection(Database, static_cast<TObj*>(nullptr));
    if (!collection)
        return;
    ComPtr<IOrvelaFilter> filter = collection->GetFilter();
    filter->Clear();
    // A ParentId of 0 or less asks for the objects without a parent, by a null value in the
    // filter.
    filter->SetProperty(QStringLiteral("Parent"), ParentId > 0 ? Variant(int32_t(ParentId)) : Variant::Null());
    // The level is read whole before its sub-levels use the collection again.
    std::vector<ComPtr<TObj>> objects;
    for (ComPtr<TObj> object = collection->First(); object; object = collection->Next())
        objects.push_back(object);
    const bool projects = Info.Kind == 3;
    for (const ComPtr<TObj>& object : objects) {
        const int id = object->GetId();
        auto* data = NewCategoryNodeData(Info.Kind, 2, id, Info.Image,
                                         DisplayAttribute(object->GetAttribute(QStringLiteral("Description"))));
        bool loaded = false;
        int count = 0;
        // Without this permission nothing is counted: loaded stays false, and even a childless
        // node gets an indicator until it is first expanded.
        if (LoadSmallSubtrees) {
            if (auto children = object->GetChildren())
                children->FirstEx(count);
            // A count equal to SmallSubtreeSize is still read at once. An object that answers no
            // children collection keeps a count of 0 and passes as loaded.
            loaded = count <= SmallSubtreeSize;
        }
        data->ChildrenLoaded = loaded;
        TCategoryTreeNode* node =
            AddCategoryNode(TreeView, ParentNode, DisplayAttribute(object->GetAttribute(QStringLiteral("Name"))), data);
        // A level without objects needs no reading.
        if (!loaded)
            node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        else if (count > 0)
            FillLevel<TObj>(Database, Info, id, LoadSmallSubtrees, TreeView, node, MapController, Context);
        if (projects) {
            // Sorted before its maps are added, so that they stay behind the sub-projects.
            SortCategoryNodes(TreeView, node);
            if constexpr (std::is_same_v<TObj, IOrvelaProject>)
                // The map tree always shows them; a category tree only with a map controller.
                if (MapController || Context)
                    AddProjectMapNodes(Database, id, TreeView, node, MapController, Context);
        }
    }
    // Nested project levels were already sorted through their parent node in the loop above,
    // before its maps came in.
    if (!projects)
        SortCategoryNodes(TreeView, ParentNode);
}

// Holds back repainting while nodes are added, also when filling ends by an exception. It restores
// the earlier state instead of switching updates on, so an inner use does not end the pause of an
// outer one.
class TTreeUpdate {
public:
    explicit TTreeUpdate(QTreeWidget* Tree) : tree_(Tree), enabled_(Tree->updatesEnabled())
    {
        tree_->setUpdatesEnabled(false);
    }
    ~TTreeUpdate() { tree_->setUpdatesEnabled(enabled_); }
    TTreeUpdate(const TTreeUpdate&) = delete;
    TTreeUpdate& operator=(const TTreeUpdate&) = delete;

private:
    QTreeWidget* tree_;
    bool enabled_;
};

template <class TObj>
void FillCategoryTree(IOrvelaDatabase* Database, const TCategoryKindInfo& Info, int ParentId, bool LoadSmallSubtrees,
                      QTreeWidget* TreeView, QTreeWidgetItem* ParentNode, int Flags, IMapController* MapController)
{
    TTreeUpdate update(TreeView);
    // This node has type 3 and object id 0, so a search matches it by kind alone.
    if (Flags & cfNotAssigned)
        AddCategoryNode(TreeView, ParentNode, QString::fromLatin1(SNotAssigned),
                        NewCategoryNodeData(Info.Kind, 3, 0, Info.Image, QString::fromLatin1(Info.NotAssignedHint)));
    if (Flags & cfObjects)
        FillLevel<TObj>(Database, Info, ParentId, LoadSmallSubtrees, TreeView, ParentNode, MapController);
    // Covers the whole top level, including nodes that were there before this call.
    if (!ParentNode)
        SortCategoryNodes(TreeView, nullptr);
}

// Only the letters A to Z are folded; other characters compare by code.
int CompareTexts(const QString& A, const QString& B)
{
    // "abc" comes before "ABD", as C is less than D after folding. Where one text is the beginning
    // of the other, the shorter comes first: "Ab" before "abc".
    const int n = int(std::min(A.size(), B.size()));
    for (int i = 0; i < n; ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        // Folding goes to capitals, which matters for the characters between the two alphabets: an
        // underscore (95) sorts behind every letter, since Z is 90.
        if (a >= u'a' && a <= u'z')
            a = char16_t(a - 32);
        if (b >= u'a' && b <= u'z')
            b = char16_t(b - 32);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool IsNotAssignedText(const QString& Text)
{
    // Goes by the caption, not by the node data, so it also works for nodes that have none.
    return CompareTexts(Text, QString::fromLatin1(SNotAssigned)) == 0;
}

// Answers null if the object is unknown or if one of its ancestors has no node in the tree.
template <class TObj>
QTreeWidgetItem* LocateNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, uint8_t Kind, int ObjectId)
{
    if (!TreeView || !Database)
        return nullptr;
    auto collection = Collection(Database, static_cast<TObj*>(nullptr));
    if (!collection)
        return nullptr;
    auto clone = collection->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(ObjectId)));
    QList<int> path;
    // Walks from the object up to its root and prepends, so the path reads from the root down:
    // object 12 below 7 below 3 gives 3, 7, 12.
    for (ComPtr<TObj> object = clone->First(); object; object = object->GetParent())
        path.prepend(object->GetId());
    if (path.isEmpty())
        return nullptr;
    QTreeWidgetItem* found = nullptr;
    for (int id : path) {
        TCategoryNodeData key;
        // Only kind, type and id matter for the search; the image -1 and the empty hint are
        // fillers.
        InitCategoryNodeData(Kind, 2, id, -1, QString(), key);
        found = FindCategoryTreeNode(TreeView, key);
        if (!found)
            return nullptr;
        // A lazy level is filled by expanding its node once.
        if (found->childCount() == 0 && found->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator) {
            // Expanding only fills the level if the tree's owner answers the expansion signal with
            // ExpandCategoryTreeNode. The earlier state is put back afterwards, so looking for a
            // node does not leave its ancestors open.
            const bool expanded = found->isExpanded();
            found->setExpanded(true);
            found->setExpanded(expanded);
        }
    }
    return found;
}

void Visit(QTreeWidgetItem* Node, const std::function<void(QTreeWidgetItem*)>& Fn)
{
    // The node comes before its children, and the child count is read again at each step, so
    // children that Fn adds to the node are visited too. Fn must not delete the node it is given.
    Fn(Node);
    for (int i = 0; i < Node->childCount(); ++i)
        Visit(Node->child(i), Fn);
}

void CollectExpanded(QTreeWidgetItem* Node, QList<QTreeWidgetItem*>& Out)
{
    if (Node->isExpanded())
        Out << Node;
    for (int i = 0; i < Node->childCount(); ++i)
        CollectExpanded(Node->child(i), Out);
}

} // namespace

bool LoadsSmallSubtrees(IOrvelaDatabase* Database)
{
    // Without a database the answer is true; only database kind 3 has its levels left unread.
    return !Database || Database->GetDatabaseKind() != 3;
}

bool AlbumOptionOn(IOrvelaDatabase* Database, const QString& Name)
{
    const Variant v = Database->GetOption(Name);
    // An option that was never set counts as off, and AsBoolean is asked only when there is a
    // value.
    return !v.IsEmpty() && !v.IsNull() && v.AsBoolean();
}

TCategoryTreeNode* AddCategoryNode(QTreeWidget* TreeView, QTreeWidgetItem* Parent, const QString& Text,
                                   TCategoryNodeData* Data)
{
    // The parent item or the tree takes ownership of the node. It is appended at the end, so
    // callers sort the level once all its nodes are in.
    auto* node = new TCategoryTreeNode(Data, Text);
    if (Parent)
        Parent->addChild(node);
    else
        TreeView->addTopLevelItem(node);
    return node;
}

void ForEachCategoryNode(QTreeWidget* TreeView, const std::function<void(QTreeWidgetItem*)>& Fn)
{
    if (!TreeView)
        return;
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i)
        Visit(TreeView->topLevelItem(i), Fn);
}

void FillFolderTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                    QTreeWidgetItem* ParentNode, int Flags)
{
    FillCategoryTree<IOrvelaFolder>(Database, FolderKind, ParentId, LoadSmallSubtrees, TreeView, ParentNode, Flags,
                                    nullptr);
}

void FillThemeTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                   QTreeWidgetItem* ParentNode, int Flags)
{
    FillCategoryTree<IOrvelaTag>(Database, ThemeKind, ParentId, LoadSmallSubtrees, TreeView, ParentNode, Flags,
                                 nullptr);
}

void FillRouteTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                   QTreeWidgetItem* ParentNode, int Flags)
{
    FillCategoryTree<IOrvelaRoute>(Database, RouteKind, ParentId, LoadSmallSubtrees, TreeView, ParentNode, Flags,
                                   nullptr);
}

// Without a map controller the tree shows projects only, with no map nodes below them.
void FillProjectTree(IOrvelaDatabase* Database, int ParentId, bool LoadSmallSubtrees, QTreeWidget* TreeView,
                     QTreeWidgetItem* ParentNode, int Flags, IMapController* MapController)
{
    FillCategoryTree<IOrvelaProject>(Database, ProjectKind, ParentId, LoadSmallSubtrees, TreeView, ParentNode, Flags,
                                     MapController);
}

// Kind comes from the caller, so the same media can be listed under different categories; type 7
// marks the nodes as media.
void FillOfflineMediaTree(IOrvelaDatabase* Database, QTreeWidget* TreeView, uint8_t Kind, QTreeWidgetItem* ParentNode)
{
    if (!Database)
        return;
    ComPtr<IOrvelaMedia> media = Database->GetMedia();
    if (!media)
        return;
    media->GetFilter()->Clear();
    for (ComPtr<IOrvelaMedium> medium = media->First(); medium; medium = media->Next())
        AddCategoryNode(TreeView, ParentNode, DisplayAttribute(medium->GetAttribute(QStringLiteral("Name"))),
                        NewCategoryNodeData(Kind, 7, medium->GetId(), ciOfflineMedium,
                                            DisplayAttribute(medium->GetAttribute(QStringLiteral("Description")))));
    SortCategoryNodes(TreeView, ParentNode);
}

// Answers the node of CurrentEntry, or null if that is not given or not among the nodes added.
QTreeWidgetItem* FillMapTree(const QStringList& GlobalMapFiles, IOrvelaDatabase* Database, bool ShowFailed,
                             QTreeWidgetItem* ParentNode, QTreeWidget* TreeView, IMapEntry* CurrentEntry,
                             IMapController* MapController, bool LoadSmallSubtrees,
                             const TMapEntryFromFile& MapEntryFromFile)
{
    TTreeUpdate update(TreeView);
    TMapTreeContext context{ShowFailed, CurrentEntry, nullptr};
    // Headings have type 1 and no object, so only their kind tells them apart in a search.
    auto heading = [&](uint8_t Kind, int Image, const char* Text) {
        return AddCategoryNode(TreeView, ParentNode, QString::fromLatin1(Text),
                               NewCategoryNodeData(Kind, 1, 0, Image, QString()));
    };
    auto mapNode = [&](QTreeWidgetItem* Parent, uint8_t Kind, int Id, const ComPtr<IMapEntry>& Entry) {
        auto* data = NewCategoryNodeData(Kind, 2, Id, ciMap, QString());
        data->OwnedObject = ComPtr<IUnknown>(Entry.Get());
        return AddCategoryNode(TreeView, Parent, Entry ? Entry->GetName() : QString::fromLatin1(SMapError), data);
    };
    TCategoryTreeNode* global = heading(4, 18, "Global maps");
    // The object id of a global map is its position in GlobalMapFiles, not a database id. Skipped
    // files leave gaps: if the second of three fails, the ids are 0 and 2.
    for (int i = 0; i < GlobalMapFiles.size(); ++i) {
        const QString& file = GlobalMapFiles[i];
        ComPtr<IMapEntry> entry = OpenEntry([&]() -> ComPtr<IMapEntry> {
            return MapEntryFromFile ? MapEntryFromFile(file, MapController) : nullptr;
        });
        if (!entry && !ShowFailed)
            continue;
        TCategoryTreeNode* node = mapNode(global, 4, i, entry);
        // Global maps are recognised by file name without regard to case, the album's maps further
        // down by their id.
        if (CurrentEntry && CurrentEntry->GetFileName().compare(file, Qt::CaseInsensitive) == 0)
            context.Result = node;
    }
    // Global maps stay in the order of the file list; the album and project headings are sorted.
    global->setExpanded(true);
    if (Database) {
        TCategoryTreeNode* albumMaps = heading(5, 0, "Maps of photoalbum");
        ComPtr<IOrvelaMaps> maps = Database->GetMaps();
        maps->GetFilter()->Clear();
        // The walk is finished before entries are opened, so nothing done while opening one can
        // upset First and Next.
        std::vector<ComPtr<IOrvelaMap>> list;
        for (ComPtr<IOrvelaMap> map = maps->First(); map; map = maps->Next())
            list.push_back(map);
        for (const ComPtr<IOrvelaMap>& map : list) {
            // Maps marked as private are left out here, and a missing option counts as not
            // private. The project nodes do not make this test.
            const Variant privateUse = map->GetOption(QStringLiteral("PrivateUse"));
            if (!privateUse.IsEmpty() && !privateUse.IsNull() && privateUse.AsBoolean())
                continue;
            ComPtr<IMapEntry> entry = OpenEntry([&] { return CreateAlbumMapEntry(map.Get(), MapController); });
            if (!entry && !ShowFailed)
                continue;
            TCategoryTreeNode* node = mapNode(albumMaps, 5, map->GetId(), entry);
            if (CurrentEntry)
                if (ComPtr<IOrvelaMap> current = CurrentEntry->GetAlbumMap(); current && current->GetId() == map->GetId())
                    context.Result = node;
        }
        SortCategoryNodes(TreeView, albumMaps);
        albumMaps->setExpanded(true);
        if (AlbumOptionOn(Database, QStringLiteral("UseProjects"))) {
            TCategoryTreeNode* projectMaps = heading(6, ciProject, "Project maps");
            // The context makes the maps appear even without a map controller, and it can still
            // change the result found so far.
            FillLevel<IOrvelaProject>(Database, ProjectKind, 0, LoadSmallSubtrees, TreeView, projectMaps, MapController,
                                      &context);
            // FillLevel does not sort the outermost project level itself, so it is done here.
            SortCategoryNodes(TreeView, projectMaps);
            projectMaps->setExpanded(true);
        }
    }
    return context.Result;
}

void ExpandCategoryTreeNode(IOrvelaDatabase* Database, QTreeWidgetItem* Node, IMapController* MapController)
{
    TCategoryNodeData* data = CategoryNodeData(Node);
    // Each node is filled once, and only nodes that stand for an object; headings and the
    // not-assigned nodes are turned away.
    if (!data || data->ChildrenLoaded || data->NodeType != 2)
        return;
    BeginWaitCursor();
    try {
        QTreeWidget* tree = Node->treeWidget();
        const bool small = LoadsSmallSubtrees(Database);
        switch (data->Kind) {
        case 0:
            FillFolderTree(Database, data->ObjectId, small, tree, Node, cfObjects);
            break;
        case 1:
            FillThemeTree(Database, data->ObjectId, small, tree, Node, cfObjects);
            break;
        case 2:
            FillRouteTree(Database, data->ObjectId, small, tree, Node, cfObjects);
            break;
        case 3:
            FillProjectTree(Database, data->ObjectId, small, tree, Node, cfObjects, MapController);
            break;
        // Map nodes have kinds 4 to 6: nothing is read for them, but they lose their indicator and
        // count as loaded from then on.
        default:
            break;
        }
        // Takes away the arrow that was shown before anyone knew the level was empty.
        if (Node->childCount() == 0)
            Node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        // Set only after the filling, so that a node whose reading raised is read again at the
        // next expansion.
        data->ChildrenLoaded = true;
    } catch (...) {
        EndWaitCursor();
        throw;
    }
    EndWaitCursor();
}

int CompareCategoryTreeNodes(const QTreeWidgetItem* Node1, const QTreeWidgetItem* Node2)
{
    const TCategoryNodeData* d1 = CategoryNodeData(Node1);
    const TCategoryNodeData* d2 = CategoryNodeData(Node2);
    // Has to come before the type test: a project and a project map both have type 2 and would
    // otherwise end at the last line, which answers -1 either way round.
    if (d1 && d2 && d1->Kind != d2->Kind && (d1->Kind == 6 || d2->Kind == 6))
        return d1->Kind == 6 ? 1 : -1;
    // Nodes of the same sort, or without data, are ordered by caption, with the not-assigned text
    // in front of everything.
    if (!d1 || !d2 || (d1->Kind == d2->Kind && d1->NodeType == d2->NodeType)) {
        const QString t1 = Node1->text(0);
        const QString t2 = Node2->text(0);
        if (IsNotAssignedText(t1))
            return -1;
        if (IsNotAssignedText(t2))
            return 1;
        return CompareTexts(t1, t2);
    }
    // Object nodes go behind the others: type 3 against type 2 gives -1, the reverse gives 1.
    return d1->NodeType == 2 && d2->NodeType != 2 ? 1 : -1;
}

// Sorts one level only and leaves the order inside the children as it is.
void SortCategoryNodes(QTreeWidget* TreeView, QTreeWidgetItem* Parent)
{
    QList<QTreeWidgetItem*> children;
    const int count = Parent ? Parent->childCount() : TreeView->topLevelItemCount();
    for (int i = 0; i < count; ++i)
        children << (Parent ? Parent->child(i) : TreeView->topLevelItem(i));
    // The comparison answers -1 both ways for non-object nodes of different types: those
    // count as equal here, so that the stable sort keeps them in the order they were added.
    auto less = [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return CompareCategoryTreeNodes(a, b) < 0 && CompareCategoryTreeNodes(b, a) >= 0;
    };
    QList<QTreeWidgetItem*> sorted = children;
    std::stable_sort(sorted.begin(), sorted.end(), less);
    // With nothing to move the tree is not touched, which makes repeated sorting of the same level
    // cheap.
    if (sorted == children)
        return;
    // Taking the nodes out forgets which of them were open.
    QList<QTreeWidgetItem*> expanded;
    for (QTreeWidgetItem* child : children)
        CollectExpanded(child, expanded);
    // Remembered because Qt picks another current item when this one is taken out.
    QTreeWidgetItem* current = TreeView ? TreeView->currentItem() : nullptr;
    // Keeps the tree's handlers from seeing the rebuilding as expansions or changes of selection.
    // The earlier blocking state is kept so that nested blocking survives.
    const bool blocked = TreeView && TreeView->blockSignals(true);
    if (Parent) {
        // Taking children out does not delete them, so the nodes and their data live on in the
        // sorted list.
        Parent->takeChildren();
        Parent->addChildren(sorted);
    } else {
        while (TreeView->topLevelItemCount() > 0)
            TreeView->takeTopLevelItem(0);
        TreeView->addTopLevelItems(sorted);
    }
    // Possible only now: setExpanded has no effect on an item that is not in a tree.
    for (QTreeWidgetItem* node : expanded)
        node->setExpanded(true);
    if (TreeView && current && TreeView->currentItem() != current)
        TreeView->setCurrentItem(current);
    if (TreeView)
        TreeView->blockSignals(blocked);
}

// Goes depth first and answers the first match. It sees only nodes that exist already, so an
// object in an unread level is not found; LocateNode opens the levels first.
QTreeWidgetItem* FindCategoryTreeNode(QTreeWidget* TreeView, const TCategoryNodeData& Key)
{
    QTreeWidgetItem* found = nullptr;
    // A std::function, because the lambda calls itself by name.
    std::function<bool(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* node) {
        // A node without data, or of another type, cannot match, but its children are still
        // searched.
        if (const TCategoryNodeData* d = CategoryNodeData(node); d && d->NodeType == Key.NodeType) {
            bool match;
            switch (d->NodeType) {
            case 0:
            case 4:
            case 5:
            case 6:
            case 8:
                // For these types the type alone decides, so the first such node in the tree is
                // the answer.
                match = true;
                break;
            case 1:
            case 3:
                match = d->Kind == Key.Kind;
                break;
            default:
                // Objects and media need both values, since ids of different kinds may coincide.
                match = d->Kind == Key.Kind && d->ObjectId == Key.ObjectId;
                break;
            }
            if (match) {
                found = node;
                return true;
            }
        }
        for (int i = 0; i < node->childCount(); ++i)
            if (visit(node->child(i)))
                return true;
        return false;
    };
    if (TreeView)
        for (int i = 0; i < TreeView->topLevelItemCount(); ++i)
            if (visit(TreeView->topLevelItem(i)))
                break;
    return found;
}

QTreeWidgetItem* LocateFolderTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId)
{
    return LocateNode<IOrvelaFolder>(TreeView, Database, 0, ObjectId);
}

QTreeWidgetItem* LocateThemeTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId)
{
    return LocateNode<IOrvelaTag>(TreeView, Database, 1, ObjectId);
}

QTreeWidgetItem* LocateRouteTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId)
{
    return LocateNode<IOrvelaRoute>(TreeView, Database, 2, ObjectId);
}

QTreeWidgetItem* LocateProjectTreeNode(QTreeWidget* TreeView, IOrvelaDatabase* Database, int ObjectId)
{
    // Kind 3 finds the project itself and not the maps below it, which have kind 6.
    return LocateNode<IOrvelaProject>(TreeView, Database, 3, ObjectId);
}

QString GetTreeNodePath(const QTreeWidgetItem* Node)
{
    QStringList parts;
    // Climbs to the root and prepends each caption, so node B below A gives A\B. A null node gives
    // an empty text.
    for (; Node; Node = Node->parent())
        parts.prepend(Node->text(0));
    return parts.join(u'\\');
}
