/*
 * Collects the pictures to import and the options to apply to them, and turns both into Sources
 * and Defaults when the user confirms. Files, camera items and clipboard pictures pass through
 * AddSource into List, while FillPages builds one category tree per shown page, whose chosen marks
 * are read back at the end. Commit checks date and rights first and moves List out last, so a
 * refusal keeps the list. FillPages has to run before the pages are used, since node 0 is taken to
 * be the root. Close, also run by the destructor, returns the camera manager's handler.
 */
#include "app/import/ImportAssistant.h"

#include "app/core/OrvelaGlobals.h"
#include "common/base/XValueText.h"
#include "common/graphics/KorGraphics.h"
#include "controls/acquire/WiaComp.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace {

// The rights mask that HasRights hands to the trustees' check.
constexpr int kImportRights = 0x2ff0000;

// The acquisition layer's camera item paths begin with this marker.
const QLatin1String kCameraPrefix("{E211B736-43FD-11D1-9EFB-0000F8757FCD}\\devid:");

// The program's camera manager; null when acquisition is not available.
TWiaManager* CameraManager()
{
    // A failing acquisition layer and a manager of another type both end as null here, so callers
    // test the pointer and need no exception handling.
    try {
        return dynamic_cast<TWiaManager*>(GetWiaManager());
    } catch (const Exception&) {
        return nullptr;
    }
}

bool UsesCategory(IOrvelaDatabase* Database, const char* Option)
{
    // An option that was never stored counts as "used"; a page is hidden only by a stored value
    // that reads as false.
    const Variant use = Database->GetOption(QLatin1String(Option));
    return use.IsNull() || use.IsEmpty() || use.AsBoolean();
}

} // namespace

// ---------------------------------------------------------------------------------------
// Category pages

int TAssignPage::AddNode(int Parent, const QString& Caption, int32_t Id)
{
    // The node type follows from the parent: a negative Parent makes a root (1), any other a
    // category (2). The returned index holds until RemoveSubtree renumbers the vector, but the
    // push_back may move the nodes, so don't keep a TNode reference across this call.
    TNode node;
    node.Parent = Parent;
    node.Caption = Caption;
    node.Key = {Kind, uint8_t(Parent < 0 ? 1 : 2), Id};
    Nodes.push_back(node);
    return int(Nodes.size()) - 1;
}

// State is what the tree draws and Chosen is what ChosenIds reads; both change together here so
// that they agree. The root and indexes out of range are ignored.
void TAssignPage::ToggleState(int Node)
{
    if (Node < 0 || Node >= int(Nodes.size()) || Nodes[size_t(Node)].Key.NodeType != 2)
        return;
    TNode& n = Nodes[size_t(Node)];
    n.State = n.State == 2 ? 1 : 2;
    n.Chosen = n.State == 2;
    // A single-choice page behaves like a radio group: checking one category unchecks the others.
    if (SingleChoice()) {
        for (size_t i = 0; i < Nodes.size(); ++i)
            if (int(i) != Node && Nodes[i].State == 2) {
                Nodes[i].State = 1;
                Nodes[i].Chosen = false;
            }
        // On these pages a checked category and CreateStructure exclude each other.
        // SetCreateStructure keeps the same rule from the other side.
        if (!AllocationList().isEmpty())
            CreateStructure = false;
    }
}

// Changes Chosen without touching State; MarkFromMenu brings the check icons in line afterwards.
void TAssignPage::SetChosenMark(int Node, bool Value, bool Subtree)
{
    if (Node < 0 || Node >= int(Nodes.size()))
        return;
    // The old choice is dropped before the new mark is set, so at most one node stays chosen.
    // Clearing a mark needs no such step.
    if (Value && SingleChoice())
        for (TNode& n : Nodes)
            n.Chosen = false;
    Nodes[size_t(Node)].Chosen = Value;
    // Subtree has no effect on a single-choice page, as marking several nodes would break its
    // one-choice rule.
    if (Subtree && !SingleChoice()) {
        // Children come after their parents in the vector: one forward pass reaches them all.
        std::vector<bool> inside(Nodes.size(), false);
        inside[size_t(Node)] = true;
        for (size_t i = size_t(Node) + 1; i < Nodes.size(); ++i)
            if (Nodes[i].Parent >= 0 && inside[size_t(Nodes[i].Parent)]) {
                inside[i] = true;
                Nodes[i].Chosen = Value;
            }
    }
}

void TAssignPage::MarkFromMenu(int Node, bool Value, bool Subtree)
{
    if (Node < 0 || Node >= int(Nodes.size()) || Nodes[size_t(Node)].Key.NodeType != 2)
        return;
    SetChosenMark(Node, Value, Subtree);
    // State is rebuilt for the whole page, not just for Node, because SetChosenMark may have
    // cleared the mark of another node or changed a whole subtree.
    for (TNode& n : Nodes)
        if (n.Key.NodeType == 2)
            n.State = n.Chosen ? 2 : 1;
    if (SingleChoice() && !AllocationList().isEmpty())
        CreateStructure = false;
}

// Switching the option on clears the checked categories of a single-choice page; switching it off
// restores none of them. The themes page keeps its checks, as it may have both.
void TAssignPage::SetCreateStructure(bool Value)
{
    CreateStructure = Value;
    if (Value && SingleChoice())
        for (TNode& n : Nodes)
            if (n.State == 2 || n.State == 3) {
                n.State = 1;
                n.Chosen = false;
            }
}

QString TAssignPage::Path(int Node) const
{
    // Climbs the Parent links until the root's -1 and puts each caption in front, so a category
    // "Beach" below "Holiday" gives "Themes\Holiday\Beach" when the root is "Themes". A negative
    // Node gives an empty text.
    QStringList parts;
    for (int i = Node; i >= 0; i = Nodes[size_t(i)].Parent)
        parts.prepend(Nodes[size_t(i)].Caption);
    return parts.join(QLatin1Char('\\'));
}

QStringList TAssignPage::AllocationList() const
{
    QStringList rows;
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Nodes[i].State == 2 || Nodes[i].State == 3)
            rows << Path(int(i));
    // Sorted by the user's locale, so the rows are not in tree order and a row number says nothing
    // about a node index.
    std::sort(rows.begin(), rows.end(),
              [](const QString& A, const QString& B) { return QString::localeAwareCompare(A, B) < 0; });
    return rows;
}

std::vector<int32_t> TAssignPage::ChosenIds() const
{
    // Tree order: depth first, siblings in their order.
    std::vector<int32_t> ids;
    // The vector order is not the display order: with root 0, A 1, B 2 and A's child 3, a plain
    // loop would give A, B, child, while this walk gives A, child, B. The order matters to Commit,
    // which takes the front id on single-choice pages.
    std::function<void(int)> walk = [&](int Parent) {
        for (size_t i = 0; i < Nodes.size(); ++i)
            if (Nodes[i].Parent == Parent) {
                // The root can carry a chosen mark but is no category, so it is skipped, and an id
                // that appears twice is reported once.
                if (Nodes[i].Chosen && Nodes[i].Key.NodeType == 2 &&
                    std::find(ids.begin(), ids.end(), Nodes[i].Key.Id) == ids.end())
                    ids.push_back(Nodes[i].Key.Id);
                walk(int(i));
            }
    };
    walk(-1);
    return ids;
}

int TAssignPage::FindNode(const TCategoryKey& Key) const
{
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Nodes[i].Key == Key)
            return int(i);
    return -1;
}

// Indexes into Nodes that a caller holds are stale after this call, since the nodes behind the
// removed ones move up.
void TAssignPage::RemoveSubtree(int Node)
{
    if (Node < 0 || Node >= int(Nodes.size()))
        return;
    std::vector<bool> gone(Nodes.size(), false);
    gone[size_t(Node)] = true;
    for (size_t i = size_t(Node) + 1; i < Nodes.size(); ++i)
        if (Nodes[i].Parent >= 0 && gone[size_t(Nodes[i].Parent)])
            gone[i] = true;
    // Maps old indexes to new ones. With root 0, A 1, B 2, A's child 3 and B's child 4, removing A
    // drops 1 and 3; B becomes 1, its child becomes 2, and that child's Parent changes from 2 to
    // 1.
    std::vector<int> newIndex(Nodes.size(), -1);
    std::vector<TNode> kept;
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (!gone[i]) {
            newIndex[i] = int(kept.size());
            kept.push_back(Nodes[i]);
        }
    // A kept node's parent is also kept, otherwise the pass above would have marked the node as
    // gone, so newIndex never yields -1 here.
    for (TNode& n : kept)
        if (n.Parent >= 0)
            n.Parent = newIndex[size_t(n.Parent)];
    Nodes = std::move(kept);
}

// ---------------------------------------------------------------------------------------

TImportAssistantLogic::TImportAssistantLogic(IOrvelaDatabase* Database) : Database(Database)
{
    SaveFormat = ImageFormatJPEG;
    // Without a database the four flags keep their initial true, and FillPages then leaves the
    // trees empty.
    if (Database) {
        RoutesShown = UsesCategory(Database, "UseRoutes");
        ThemesShown = UsesCategory(Database, "UseTags");
        FoldersShown = UsesCategory(Database, "UseFolders");
        ProjectsShown = UsesCategory(Database, "UseProjects");
    }
    // The default lookup can be replaced by the owner of this object. Null means the item was not
    // found, and btnPicsFilesClick then skips that path.
    ResolveCameraItem = [](const QString& Path) -> std::unique_ptr<TImportDataEntry> {
        TWiaManager* manager = CameraManager();
        std::unique_ptr<TWiaItem> item;
        if (!manager || !manager->FindItemByPath(Path, item) || !item)
            return nullptr;
        return TImportDataEntry::CreateForWiaItem(std::move(item));
    };
}

bool TImportAssistantLogic::Shown(uint8_t Kind) const
{
    switch (Kind) {
    case ckFolder: return FoldersShown;
    case ckTheme: return ThemesShown;
    case ckRoute: return RoutesShown;
    case ckProject: return ProjectsShown;
    default: return false;
    }
}

TImportAssistantLogic::~TImportAssistantLogic()
{
    // Covers the case that nobody called Close, so the camera manager is not left with a handler
    // that belongs to a closed dialog. A second Close does no harm.
    Close();
}

TAssignPage* TImportAssistantLogic::Page(uint8_t Kind)
{
    switch (Kind) {
    case ckFolder: return &Folders;
    case ckTheme: return &Themes;
    case ckRoute: return &Routes;
    case ckProject: return &Projects;
    default: return nullptr;
    }
}

namespace {

template <class TCollection>
void FillPage(TAssignPage& Page, const QString& RootCaption, ComPtr<TCollection> Top)
{
    Page.Nodes.clear();
    // The root has to be node 0: AddCategory, LocateLazy and the first ExpandNode rely on that
    // index.
    const int root = Page.AddNode(-1, RootCaption, 0);
    std::function<void(int, ComPtr<TCollection>)> fill = [&](int Parent, ComPtr<TCollection> Items) {
        if (!Items)
            return;
        // A level is read to its end before any child level is entered. Siblings therefore lie
        // next to each other and every child comes after its parent, which the forward passes of
        // SetChosenMark and RemoveSubtree need.
        std::vector<std::pair<int, ComPtr<TCollection>>> children;
        for (auto item = Items->First(); item; item = Items->Next()) {
            const int node = Page.AddNode(Parent, item->GetAttribute(QStringLiteral("Name")).AsString(), item->GetId());
            children.emplace_back(node, item->GetChildren());
        }
        for (auto& [node, items] : children)
            fill(node, items);
    };
    if (Top) {
        // The top level only; each category's children come from its own collection.
        ComPtr<IOrvelaFilter> filter = Top->GetFilter();
        filter->Clear();
        filter->SetProperty(QStringLiteral("Parent"), Variant::Null());
    }
    fill(root, Top);
}


// One level: the children of the category ParentId (the top level for 0), not read further.
template <class TCollection>
void FillLevel(TAssignPage& Page, int Parent, int32_t ParentId, ComPtr<TCollection> Items)
{
    if (!Items)
        return;
    ComPtr<IOrvelaFilter> filter = Items->GetFilter();
    filter->Clear();
    filter->SetProperty(QStringLiteral("Parent"), ParentId > 0 ? Variant(int32_t(ParentId)) : Variant::Null());
    for (auto item = Items->First(); item; item = Items->Next()) {
        const int node = Page.AddNode(Parent, item->GetAttribute(QStringLiteral("Name")).AsString(), item->GetId());
        // Not yet read, so ExpandNode knows it still has to fetch this node's children.
        Page.Nodes[size_t(node)].Loaded = false;
    }
}

} // namespace

void TImportAssistantLogic::FillPages()
{
    if (!Database)
        return;
    // Kind 3 is the server album, whose trees are read level by level.
    LazyTrees = Database->GetDatabaseKind() == 3;
    struct TPageInfo {
        uint8_t Kind;
        bool Shown;
        const char* Root;
    };
    const TPageInfo pages[] = {{ckFolder, FoldersShown, "Folders"},
                               {ckTheme, ThemesShown, "Themes"},
                               {ckRoute, RoutesShown, "Routes"},
                               {ckProject, ProjectsShown, "Projects"}};
    for (const TPageInfo& info : pages) {
        if (!info.Shown)
            continue;
        TAssignPage& page = *Page(info.Kind);
        if (LazyTrees) {
            page.Nodes.clear();
            page.Nodes[size_t(page.AddNode(-1, QString::fromLatin1(info.Root), 0))].Loaded = false;
            // The top level is read at once, so the page opens with its first categories and not
            // with a bare root.
            ExpandNode(info.Kind, 0);
        } else {
            WithCategoryCollection(Database.Get(), info.Kind,
                                   [&](auto Top) { FillPage(page, QString::fromLatin1(info.Root), Top); });
        }
    }
    if (PresetCategory && Shown(PresetCategory->Kind))
        if (TAssignPage* page = Page(PresetCategory->Kind)) {
            // With lazy trees the preset may lie below the top level just read; LocateLazy then
            // reads the levels leading to it. If it cannot be found, nothing is marked.
            int node = page->FindNode(*PresetCategory);
            if (node < 0 && LazyTrees && PresetCategory->NodeType == 2)
                node = LocateLazy(PresetCategory->Kind, PresetCategory->Id);
            if (node >= 0)
                page->MarkFromMenu(node, true, false); // shown checked, as OK will take it
        }
}

std::vector<int> TImportAssistantLogic::ExpandNode(uint8_t Kind, int Node)
{
    std::vector<int> added;
    TAssignPage* page = Page(Kind);
    if (!page || !Database || Node < 0 || Node >= int(page->Nodes.size()))
        return added;
    const size_t before = page->Nodes.size();
    if (!page->Nodes[size_t(Node)].Loaded) {
        // Marked first: a failing read is not repeated at every expansion.
        page->Nodes[size_t(Node)].Loaded = true;
        // The root has no category id of its own; 0 makes FillLevel filter for categories without
        // a parent.
        const int32_t id = page->Nodes[size_t(Node)].Key.NodeType == 2 ? page->Nodes[size_t(Node)].Key.Id : 0;
        WithCategoryCollection(Database.Get(), Kind, [&](auto Top) { FillLevel(*page, Node, id, Top); });
    }
    page->Nodes[size_t(Node)].Expanded = true;
    // New nodes are appended, so those from the old size onward are exactly the ones read here.
    // For a node that was already loaded the answer is empty, though it is still marked expanded.
    for (size_t i = before; i < page->Nodes.size(); ++i)
        added.push_back(int(i));
    return added;
}

int TImportAssistantLogic::LocateLazy(uint8_t Kind, int32_t Id)
{
    TAssignPage* page = Page(Kind);
    // The ids from the top level down to the category.
    std::vector<int32_t> path;
    // Climbs from the category to its top ancestor, inserting each id in front: category 30 below
    // 20 below 10 gives 10, 20, 30.
    WithCategoryCollection(Database.Get(), Kind, [&](auto Top) {
        if (!Top)
            return;
        for (auto object = FetchCategoryById(Top, Id); object; object = object->GetParent())
            if (std::find(path.begin(), path.end(), object->GetId()) == path.end())
                path.insert(path.begin(), object->GetId());
            else
                break; // a cycle in broken data
    });
    // Goes down the path from the root. Each ancestor must be expanded before the next id can be
    // found, because its children are not in Nodes until then.
    int node = 0;
    for (const int32_t step : path) {
        ExpandNode(Kind, node);
        node = page->FindNode({Kind, 2, step});
        if (node < 0)
            return -1;
    }
    // An empty path means the category was not found in the album; without this check the root
    // would be returned as the match.
    return path.empty() ? -1 : node;
}

int TImportAssistantLogic::AddCategory(uint8_t Kind, int Selected)
{
    TAssignPage* page = Page(Kind);
    if (!page || !Database)
        return -1;
    CategoriesChanged = true;
    // With no selection, or with the root selected, the new category goes to the top level: parent
    // id 0 in the album and node 0 in the tree.
    const bool under = Selected >= 0 && Selected < int(page->Nodes.size()) &&
                       page->Nodes[size_t(Selected)].Key.NodeType == 2;
    // The parent's level is read first, so the new category is not read a second time.
    if (under)
        ExpandNode(Kind, Selected);
    const TNewCategory created =
        CreateCategory(Database.Get(), Kind, under ? page->Nodes[size_t(Selected)].Key.Id : 0);
    if (created.Id == 0)
        return -1;
    // The node keeps Loaded at its default true, so a later expansion does not query the album for
    // children of a category that was just created.
    return page->AddNode(under ? Selected : 0, created.Name, created.Id);
}

QString TImportAssistantLogic::RenameCategory(uint8_t Kind, int Node, const QString& NewName)
{
    TAssignPage* page = Page(Kind);
    if (!page || !Database || Node < 0 || Node >= int(page->Nodes.size()) ||
        page->Nodes[size_t(Node)].Key.NodeType != 2)
        return QString();
    // The "::" selects the free function that writes to the album; the member of the same name
    // would hide it. The caption takes the returned name, which may differ from NewName.
    const QString stored = ::RenameCategory(Database.Get(), Kind, page->Nodes[size_t(Node)].Key.Id, NewName);
    page->Nodes[size_t(Node)].Caption = stored;
    CategoriesChanged = true;
    return stored;
}

void TImportAssistantLogic::DeleteCategory(uint8_t Kind, int Node)
{
    TAssignPage* page = Page(Kind);
    if (!page || !Database)
        return;
    CategoriesChanged = true;
    if (Node < 0 || Node >= int(page->Nodes.size()) || page->Nodes[size_t(Node)].Key.NodeType != 2)
        return;
    // The node leaves the tree only when the call reports a deletion; otherwise tree and album
    // both keep the category.
    if (AskDeleteCategory(Database.Get(), Kind, page->Nodes[size_t(Node)].Key.Id))
        page->RemoveSubtree(Node);
}

// ---------------------------------------------------------------------------------------
// Sources

QString TImportAssistantLogic::Label(const TImportDataEntry& Entry)
{
    switch (Entry.Kind) {
    case idkFile: return Entry.Name;
    case idkFolder:
        return Entry.IncludeSubfolders ? Entry.Name + QStringLiteral(" (incl. subfolders)") : Entry.Name;
    case idkScanner: return QStringLiteral("Scanned picture");
    case idkWiaItem: return Entry.WiaItem ? Entry.WiaItem->GetName() : Entry.Name;
    case idkWebcam: return QStringLiteral("Import from webcam");
    case idkClipboard: return QStringLiteral("Clipboard");
    default: return QStringLiteral("Error");
    }
}

void TImportAssistantLogic::AddSource(std::unique_ptr<TImportDataEntry> Entry)
{
    List.push_back(std::move(Entry));
    // A new source becomes the sole selection, and Selected is resized with List; the two must
    // have the same length, since DeleteSelected indexes both.
    Selected.assign(List.size(), false);
    Selected.back() = true;
}

bool TImportAssistantLogic::DeleteEnabled() const
{
    return std::find(Selected.begin(), Selected.end(), true) != Selected.end();
}

void TImportAssistantLogic::DeleteSelected()
{
    int lowest = -1;
    // Runs backwards so that erasing an entry does not shift those still to be visited, which also
    // leaves the smallest deleted index in lowest.
    for (int i = int(List.size()) - 1; i >= 0; --i)
        if (Selected[size_t(i)]) {
            List.erase(List.begin() + i);
            lowest = i;
        }
    Selected.assign(List.size(), false);
    // The selection moves to the entry that took the lowest deleted place. Deleting 1 and 3 of
    // five selects the new 1, formerly 2; deleting the last of three selects 1, as min(2, 1)
    // limits it.
    if (lowest >= 0 && !List.empty())
        Selected[size_t(std::min(lowest, int(List.size()) - 1))] = true;
}

bool TImportAssistantLogic::IsCameraItemPath(const QString& Path)
{
    // The shell may put its own folder in front of the marker.
    return Path.contains(kCameraPrefix, Qt::CaseInsensitive);
}

void TImportAssistantLogic::btnPicsFilesClick()
{
    bool readOnly = false;
    bool subfolders = true;
    int filterIndex = 0;
    QStringList names;
    if (!GetDialogService().OpenFileDialog(QStringLiteral("Read photos"), BuildMediaFileFilter(), QString(), QString(),
                                           0xE2, readOnly, subfolders, filterIndex, QString(), names) ||
        names.isEmpty())
        return;
    GetDialogService().BeginBusy();
    // The first path decides for the whole selection: either all names are looked up as camera
    // items or all are treated as files and folders.
    if (IsCameraItemPath(names.first())) {
        for (const QString& path : names)
            if (auto entry = ResolveCameraItem ? ResolveCameraItem(path) : nullptr)
                AddSource(std::move(entry));
    } else {
        for (const QString& path : names) {
            const bool folder = QFileInfo(path).isDir();
            AddSource(std::make_unique<TImportDataEntry>(folder ? idkFolder : idkFile, path, QString(), subfolders));
        }
    }
    GetDialogService().EndBusy();
}

QString TImportAssistantLogic::PrivateFolder() const
{
    return private_ ? private_->path() : QString();
}

void TImportAssistantLogic::AddFromClipboard(const QMimeData* Data)
{
    // A picture wins over file URLs when the clipboard offers both.
    if (Data && Data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(Data->imageData());
        // A folder only this user can enter, and a name created exclusively in it, so no
        // other process can put its own file in the picture's place.
        if (!private_) {
            // Made at the first pasted picture and shared by later ones. QTemporaryDir deletes the
            // folder with this object, so pictures handed over in Sources must be read before it
            // is destroyed.
            private_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/OVI-XXXXXX"));
            QFile::setPermissions(private_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The counter goes up with each attempt, giving OVI1.bmp, OVI2.bmp and so on; a repeated
        // name would make the NewOnly open fail.
        const QString name = private_->filePath(QStringLiteral("OVI%1.bmp").arg(++clipboardCount_));
        QFile file(name);
        if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly) || !image.save(&file, "BMP")) {
            GetDialogService().MessageBox(file.errorString(), mdtError, mbOK, 0, 0);
            file.remove();
            return;
        }
        file.close();
        AddSource(std::make_unique<TImportDataEntry>(idkClipboard, QString(), name, false));
        return;
    }
    QStringList files;
    if (Data && Data->hasUrls())
        for (const QUrl& url : Data->urls())
            if (url.isLocalFile())
                files << QDir::toNativeSeparators(url.toLocalFile());
    if (files.isEmpty()) {
        GetDialogService().MessageBox(QStringLiteral("Clipboard contains no supported data."), mdtInformation, mbOK,
                                      0, 0);
        return;
    }
    for (const QString& path : files)
        AddSource(std::make_unique<TImportDataEntry>(QFileInfo(path).isDir() ? idkFolder : idkFile, path, QString(),
                                                     true));
}

// ---------------------------------------------------------------------------------------
// File options and OK

void TImportAssistantLogic::TitleEdited(const QString& Text)
{
    Title = Text;
    // Typing a title also switches to the custom title mode, so the text takes effect without a
    // separate choice. DateEdited does the same for the date.
    TitleMode = 1;
}

void TImportAssistantLogic::DateEdited(const QString& Text)
{
    DateText = Text;
    DateMode = 2;
}

bool TImportAssistantLogic::ValidateDate()
{
    // An empty field is no error; Commit then leaves the date at its default.
    if (DateText.trimmed().isEmpty())
        return true;
    try {
        // Parsing and writing back shows the user how the entry was understood. If parsing throws,
        // DateText stays as typed, so it can be corrected.
        const Variant value = TextToValueLocal(DateText, vxDateTime);
        DateText = VariantToDisplayText(Variant::FromDate(value.AsDate()));
        return true;
    } catch (const Exception& E) {
        GetDialogService().MessageBox(E.Message(), mdtError, mbOK, 0, 0);
        return false;
    }
}

bool TImportAssistantLogic::HasRights(int32_t FolderId)
{
    ComPtr<IOrvelaServer> server = Database ? Database->GetServer() : nullptr;
    // An album without a server has no users to check, so the import is allowed.
    if (!server)
        return true;
    ComPtr<IOrvelaUser> user = server->GetCurrentUser();
    ComPtr<IOrvelaTrustees> trustees;
    if (FolderId != 0) {
        ComPtr<IOrvelaFolders> folders = Database->GetFolders();
        ComPtr<IOrvelaFilter> filter = folders->GetFilter();
        filter->Clear();
        filter->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(FolderId)));
        if (ComPtr<IOrvelaFolder> folder = folders->First())
            trustees = folder->GetPictureTrustees();
    }
    // The folder's own trustees come first; the album's stand in when no folder is chosen, the
    // folder is not found or it has none. If the album has none either, the answer is no.
    if (!trustees)
        trustees = Database->GetPictureTrustees();
    return trustees && trustees->HasEffectiveRights(user.Get(), kImportRights);
}

bool TImportAssistantLogic::Commit()
{
    GetDialogService().BeginBusy();
    // The destructor ends the busy state on each way out, including the early returns and an
    // exception.
    struct TBusy {
        ~TBusy() { GetDialogService().EndBusy(); }
    } busy;
    // Text left in the date field is checked even when another date mode is selected, so an
    // unreadable entry still stops OK.
    if (DateMode == 2 || !DateText.trimmed().isEmpty())
        if (!ValidateDate())
            return false;
    // Filled locally and moved to Defaults at the end, so a refused OK leaves the earlier Defaults
    // alone. Hidden pages contribute nothing: their ids stay 0 or empty and their create flags
    // false.
    TNewPictureDefaults d;
    if (FoldersShown) {
        const std::vector<int32_t> folders = Folders.ChosenIds();
        // One folder at most can be used, so the first chosen id is taken and 0 stands for none.
        // Routes and projects work the same way; themes pass on the full list.
        d.FolderId = folders.empty() ? 0 : folders.front();
        d.CreateFolders = Folders.CreateStructure;
    }
    if (ThemesShown) {
        d.ThemeIds = Themes.ChosenIds();
        d.CreateThemes = Themes.CreateStructure;
    }
    if (RoutesShown) {
        const std::vector<int32_t> routes = Routes.ChosenIds();
        d.RouteId = routes.empty() ? 0 : routes.front();
        d.CreateRoutes = Routes.CreateStructure;
    }
    if (ProjectsShown) {
        const std::vector<int32_t> projects = Projects.ChosenIds();
        d.ProjectId = projects.empty() ? 0 : projects.front();
        d.CreateProjects = Projects.CreateStructure;
    }
    // Has to follow the folder choice, because the rights may depend on the target folder.
    if (!HasRights(d.FolderId)) {
        GetDialogService().MessageBox(DbResultText(1101), mdtError, mbOK, 0, 0);
        return false;
    }
    d.DateMode = DateMode;
    if (DateMode == 2 && !DateText.trimmed().isEmpty())
        d.Date = TextToValueLocal(DateText, vxDateTime).AsDate();
    d.TitleMode = TitleMode;
    d.Title = Title;
    d.Description = Description;
    d.Keywords = Keywords;
    d.StorageMode = StorageMode;
    d.SaveFormat = SaveFormat;
    d.Convert = Convert;
    // From here nothing can refuse any more. The entries now belong to Sources, so the clearing in
    // Close does not destroy them.
    Sources = std::move(List);
    List.clear();
    Selected.clear();
    Defaults = std::move(d);
    return true;
}

void TImportAssistantLogic::Close()
{
    List.clear();
    Selected.clear();
    // Acts only if InstallDeviceHandler had replaced the handler; otherwise an empty
    // previousHandler_ would overwrite one that was never saved.
    if (handlerInstalled_) {
        handlerInstalled_ = false;
        if (TWiaManager* manager = CameraManager())
            manager->OnDevicesChanged = std::move(previousHandler_);
        // Also lets go of the saved handler when the manager is no longer available to take it
        // back.
        previousHandler_ = nullptr;
    }
}

QStringList TImportAssistantLogic::DeviceMenuEntries() const
{
    QStringList entries;
    if (TWiaManager* manager = CameraManager())
        for (int i = 0; i < manager->GetDeviceCount(); ++i)
            entries << manager->GetDevice(i)->Name + QStringLiteral(" [WIA]");
    // Scanners are left out: listing them asks every SANE backend, which can take seconds,
    // for a menu that is never offered.
    if (entries.isEmpty())
        entries << QStringLiteral("(No devices available)");
    return entries;
}

void TImportAssistantLogic::InstallDeviceHandler(std::function<void()> Refill)
{
    TWiaManager* manager = CameraManager();
    if (!manager)
        return;
    // The old handler is saved on the first call only. A second call would otherwise save this
    // dialog's own callback, and Close would put that back in place of the original.
    if (!handlerInstalled_) {
        previousHandler_ = manager->OnDevicesChanged;
        handlerInstalled_ = true;
    }
    // The manager keeps Refill until Close, so whatever Refill captures must live at least that
    // long.
    manager->OnDevicesChanged = [Refill = std::move(Refill)](TObject*) {
        if (Refill)
            Refill();
    };
}
