/*
 * Shows shell folders in four controls: a bar of special-folder buttons, a folder tree, a file
 * list and a drop-down hierarchy. Each keeps its own TShellFolder objects, the list through its
 * state object, and hands out plain pointers that last only until the next refill; code that must
 * outlast one keeps the TShellItem from Pidl(). Tree branches hold a placeholder until first
 * opened, and a selection is restored by descending level by level. The list's two views share one
 * model and one selection, and pass keys to their owner first. Errors from user actions end in
 * Report, which shows them.
 */
#include "controls/shell/ShellControls.h"

#include "controls/base/XControls.h"
#include "controls/skin/ImageListAccess.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

const char* const SBurnCDDVD = "Burn CD/DVD";
// Caption of a placeholder node. Such a node is recognised by its data role, so a real folder of
// this name is not mistaken for one.
const char* const SDummy = "Dummy";

namespace {

// The hourglass for the life of the object.
class TBusyCursor {
public:
    // Qt stacks override cursors, so each one set needs exactly one restore; copying is ruled out
    // to keep the pairs matched.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Painting held back for the life of the object (node changes in one batch).
class TUpdateBatch {
public:
    // Remembers the earlier setting, so batches can nest: an inner one finds updates off and
    // leaves them off, and only the outermost turns painting on again.
    explicit TUpdateBatch(QWidget* Widget) : widget_(Widget), was_(Widget->updatesEnabled())
    {
        widget_->setUpdatesEnabled(false);
    }
    ~TUpdateBatch() { widget_->setUpdatesEnabled(was_); }
    TUpdateBatch(const TUpdateBatch&) = delete;
    TUpdateBatch& operator=(const TUpdateBatch&) = delete;

private:
    QWidget* widget_;
    bool was_;
};

// Exact names first; only where none is exact do names differing in case count.
template <typename Names> int FindName(int Count, const QString& Name, Names NameOf)
{
    // With the names "docs" and "Docs", a search for "Docs" gives 1 here, where a single pass
    // ignoring case would stop at 0.
    for (int i = 0; i < Count; ++i)
        if (NameOf(i) == Name)
            return i;
    for (int i = 0; i < Count; ++i)
        if (QString::compare(NameOf(i), Name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Marks the nodes that are a TShellTreeNode; NodeFolder relies on it before it casts, so no other
// node may use this type.
constexpr int NodeType = QTreeWidgetItem::UserType + 31;
constexpr int PlaceholderRole = Qt::UserRole + 131;

// A tree node that owns its folder.
class TShellTreeNode : public QTreeWidgetItem {
public:
    explicit TShellTreeNode(std::unique_ptr<TShellFolder> Folder) : QTreeWidgetItem(NodeType), folder_(std::move(Folder))
    {
    }
    TShellFolder* Folder() const { return folder_.get(); }

private:
    // Goes with the node, so a pointer from Folder() is dead once the node is deleted.
    std::unique_ptr<TShellFolder> folder_;
};

QTreeWidgetItem* NewPlaceholder()
{
    auto* node = new QTreeWidgetItem(QStringList{QString::fromLatin1(SDummy)});
    // The value is -1 because a node without this role reads as 0.
    node->setData(0, PlaceholderRole, -1);
    return node;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Special-folder buttons

TSkinShellButtonsBar::TSkinShellButtonsBar(QWidget* Parent) : TXspSkinButtonsBar(Parent)
{
    SetDownMode(false);
    SetWordWrap(true);
    // There is a single section, so the item number alone is the index into folders_. The handler
    // is looked up at the click and may be set later.
    OnItemClick = [this](QObject*, int, int Item) {
        if (OnFolderClick)
            OnFolderClick(this, Folder(Item));
    };
    Fill();
}

TSkinShellButtonsBar::~TSkinShellButtonsBar() = default;

TXImageList* TSkinShellButtonsBar::CustomIcons() const
{
    return ImageListFromObject(customIcons_.data());
}

void TSkinShellButtonsBar::SetCustomIcons(TXImageList* Value)
{
    if (Value == CustomIcons())
        return;
    // The two kinds of image list are numbered differently, so the buttons have to be built again
    // with matching indexes.
    customIcons_ = ImageListObject(Value);
    Fill();
}

// Gives null for an index out of range; the pointer lasts until the next Fill.
TShellFolder* TSkinShellButtonsBar::Folder(int Index) const
{
    return Index >= 0 && Index < FolderCount() ? folders_[size_t(Index)].get() : nullptr;
}

void TSkinShellButtonsBar::Fill()
{
    Sections.clear();
    folders_.clear();
    TXImageList* custom = CustomIcons();
    // Custom images are taken by button position, 0 to 4 in the order of the table below; without
    // them each folder's own index into the large system images is used.
    ItemImages = custom ? custom : GetSystemImageList(true);
    const struct {
        const char* caption;
        TShellFolder* (*folder)();
    } buttons[] = {{"Last used", RecentFolder},
                   {"Desktop", DesktopFolder},
                   {"My Documents", PersonalFolder},
                   {"My Computer", DrivesFolder},
                   {"My Network Places", NetworkFolder}};
    TspButtonsBarSection section;
    for (int i = 0; i < 5; ++i) {
        auto folder = TShellFolder::CreateCopy(buttons[i].folder());
        TspButtonsBarItem item;
        item.Caption = QString::fromLatin1(buttons[i].caption);
        item.ImageIndex = custom ? i : folder->GetIconIndex();
        section.Items << item;
        // Moved in last, because the image index above is still read from the folder.
        folders_.push_back(std::move(folder));
    }
    Sections << section;
    // Creates the widgets that the two loops below look for, so it has to run before them.
    RebuildSections();
    // One section, so its heading button would only take room.
    for (QPushButton* header : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        header->hide();
    // Room for a caption of two lines below the icon.
    for (TXspSectionItem* button : Buttons())
        button->setMinimumHeight(32 + 2 * fontMetrics().height() + 12);
}

// ---------------------------------------------------------------------------------------
// Folder tree

TSkinShellTreeView::TSkinShellTreeView(QWidget* Parent) : TXspSkinTreeView(Parent)
{
    // The desktop is the only top-level node until a burner is set, and SetBurner then turns the
    // decoration on.
    setRootIsDecorated(false);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // The selection stays visible while the focus is elsewhere.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    SetImages(GetSystemImageList(false));
    // Kept as an index because the burner nodes have no shell folder to give them an icon.
    discImage_ = AddSystemImage(QStringLiteral("IMG_CD"),
                                QIcon::fromTheme(QStringLiteral("media-optical"),
                                                 style()->standardIcon(QStyle::SP_DriveCDIcon)));
    // The tree fills its lazy branches itself.
    OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) { Report([&] { FillNode(Node); }); };
    // An error in the first fill is shown instead of leaving the constructor, so the control
    // exists even if its tree is incomplete.
    Report([this] { Refill(false); });
}

TSkinShellTreeView::~TSkinShellTreeView() = default;

// Null for no node and for a placeholder; the type test is what makes the cast valid.
TShellFolder* TSkinShellTreeView::NodeFolder(QTreeWidgetItem* Node)
{
    return Node && Node->type() == NodeType ? static_cast<TShellTreeNode*>(Node)->Folder() : nullptr;
}

bool TSkinShellTreeView::IsPlaceholder(const QTreeWidgetItem* Node)
{
    return Node && Node->type() != NodeType && Node->data(0, PlaceholderRole).toInt() == -1;
}

// Catches only Exception and what derives from it; other kinds pass through to the caller.
void TSkinShellTreeView::Report(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const Exception& e) {
        GetShellDialogs().ShowError(e.Message());
    }
}

QTreeWidgetItem* TSkinShellTreeView::AddNode(QTreeWidgetItem* Parent, std::unique_ptr<TShellFolder> Folder, int Image)
{
    // The folder is moved into the node on the next line, so its address is kept to read the name
    // afterwards.
    TShellFolder* folder = Folder.get();
    auto* node = new TShellTreeNode(std::move(Folder));
    node->setText(0, folder->GetDisplayName());
    // Set on every folder node, also on those that cannot be renamed; edit() turns these away.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    SetNodeImageIndex(node, Image);
    if (Parent)
        Parent->addChild(node);
    else
        addTopLevelItem(node);
    return node;
}

void TSkinShellTreeView::AddChildNodes(QTreeWidgetItem* Node)
{
    // Virtual folders, such as the burner's, have nothing in the shell to list, so their children
    // come from FillFromScratch alone.
    TShellFolder* folder = NodeFolder(Node);
    if (!folder || folder->IsVirtual())
        return;
    TBusyCursor busy;
    TUpdateBatch batch(this);
    // Collected before any node is made, so the handler sees folders that are not yet in the tree
    // and can leave them out.
    std::vector<std::unique_ptr<TShellFolder>> accepted =
        AcceptedShellFolders(folder->GetShellFolder(), objectTypes_, OnAddFolder, this);
    SortShellFolders(accepted, 1, false);
    for (auto& child : accepted) {
        // Attributes and icon are read before the folder is moved away in the call to AddNode.
        const bool more = child->GetAttributes() & sfaHasSubFolders;
        const int image = child->GetSmallIconIndex();
        QTreeWidgetItem* node = AddNode(Node, std::move(child), image);
        if (more)
            node->addChild(NewPlaceholder());
    }
}

// Fills a branch once: a first child that is not a placeholder means it is done, and no child at
// all means there is nothing to open. Callers need not check first.
void TSkinShellTreeView::FillNode(QTreeWidgetItem* Node)
{
    if (!Node || Node->childCount() == 0 || !IsPlaceholder(Node->child(0)))
        return;
    // The placeholder goes first, or it would stay as a row above the real folders.
    delete Node->takeChild(0);
    AddChildNodes(Node);
}

// Deletes the whole subtree, so pointers to nodes or folders below Node are dead afterwards. Node
// itself stays, and the new children are collapsed and unfilled.
void TSkinShellTreeView::RefillChildren(QTreeWidgetItem* Node)
{
    TUpdateBatch batch(this);
    qDeleteAll(Node->takeChildren());
    AddChildNodes(Node);
}

void TSkinShellTreeView::FillFromScratch()
{
    clear();
    // The desktop must be the first top-level node: Refill and SelectPidl take topLevelItem(0) as
    // the root.
    QTreeWidgetItem* desktop = AddNode(nullptr, TShellFolder::CreateCopy(DesktopFolder()),
                                       DesktopFolder()->GetSmallIconIndex());
    // Without this child FillNode would take the desktop for an empty branch and return.
    desktop->addChild(NewPlaceholder());
    // Filled before it is expanded, so that an error reaches the caller; the expanding handler
    // then finds nothing left to do.
    FillNode(desktop);
    desktop->setExpanded(true);
    if (burner_) {
        // The heading has the number -1 and the devices count from 0, so two drives become 0 and
        // 1.
        QTreeWidgetItem* head =
            AddNode(nullptr, TShellFolder::CreateVirtual(-1, QString::fromLatin1(SBurnCDDVD)), discImage_);
        const int count = burner_->GetDeviceCount();
        for (int i = 0; i < count; ++i)
            AddNode(head, TShellFolder::CreateVirtual(i, burner_->GetDeviceName(i)), discImage_);
        head->setExpanded(true);
    }
}

// With OnlySelected a shell folder has just its children read again, a burner node changes
// nothing, and no selection means a full rebuild. Without it the whole tree is rebuilt. The
// selection is put back afterwards in each case.
void TSkinShellTreeView::Refill(bool OnlySelected)
{
    QTreeWidgetItem* selected = currentItem();
    // Holds the item and not the folder, because a full rebuild deletes the selected node and its
    // folder. It stays empty for the desktop and for burner nodes, and the selection then goes to
    // the root.
    TShellItem remembered;
    TShellFolder* folder = NodeFolder(selected);
    if (selected && selected != topLevelItem(0) && folder && !folder->IsVirtual())
        remembered = folder->Pidl();
    {
        TUpdateBatch batch(this);
        if (OnlySelected && folder && !folder->IsVirtual())
            RefillChildren(selected);
        else if (!OnlySelected || !selected)
            FillFromScratch();
    }
    if (remembered) {
        SelectPidl(remembered);
    } else if (QTreeWidgetItem* root = topLevelItem(0)) {
        setCurrentItem(root);
        root->setExpanded(true);
    }
}

TShellFolder* TSkinShellTreeView::GetSelectedFolder() const
{
    return NodeFolder(currentItem());
}

QString TSkinShellTreeView::GetSelectedPath() const
{
    TShellFolder* folder = GetSelectedFolder();
    return folder ? folder->GetPath() : QString();
}

void TSkinShellTreeView::SetSelectedPath(const QString& Path)
{
    // An empty path stands for the desktop, which SelectPidl selects when given no item.
    SelectPidl(Path.isEmpty() ? nullptr : TShellFolder::CreateFromPath(Path)->Pidl());
}

QTreeWidgetItem* TSkinShellTreeView::ChildNamed(QTreeWidgetItem* Node, const QString& Name) const
{
    // Compares the folder's display name, not the node's text; a placeholder counts as an empty
    // name.
    const int i = FindName(Node->childCount(), Name, [&](int k) {
        TShellFolder* f = NodeFolder(Node->child(k));
        return f ? f->GetDisplayName() : QString();
    });
    return i >= 0 ? Node->child(i) : nullptr;
}

// Walks down from the desktop, one level of the item at a time. For an item of depth 3 it opens
// the root, then the level 1 and level 2 folders, and ends on the third. A level that is not found
// leaves the current node in place, so the selection ends on the deepest folder that was.
void TSkinShellTreeView::SelectPidl(TShellItem Pidl)
{
    QTreeWidgetItem* root = topLevelItem(0);
    if (!root)
        return;
    TUpdateBatch batch(this);
    setCurrentItem(root);
    if (!Pidl || Pidl->Depth() == 0) {
        root->setExpanded(true);
        return;
    }
    for (int level = 1; level <= Pidl->Depth(); ++level) {
        QTreeWidgetItem* at = currentItem();
        // The branch may still hold its placeholder, and the child can only be looked up among
        // real nodes.
        FillNode(at);
        at->setExpanded(true);
        TShellFolder ancestor(platform::shell::Ancestor(Pidl, level));
        if (QTreeWidgetItem* child = ChildNamed(at, ancestor.GetDisplayName()))
            setCurrentItem(child);
    }
    // The node reached is shown closed; only the way to it stays open. The root is the exception.
    if (currentItem() != root)
        currentItem()->setExpanded(false);
}

void TSkinShellTreeView::CreateNewFolder()
{
    QTreeWidgetItem* node = currentItem();
    TShellFolder* folder = NodeFolder(node);
    if (!folder || !(folder->GetAttributes() & sfaFileSystem))
        return;
    // The name is read back from the path that was returned and not assumed to be the one asked
    // for.
    const QString name = QFileInfo(folder->CreateSubFolder(QStringLiteral("New folder"))).fileName();
    // Deletes the old child nodes but not this one, so node is still valid below.
    RefillChildren(node);
    node->setExpanded(true);
    // The new folder may be missing from the tree, for example when OnAddFolder turns it down; it
    // then exists on disk but is neither selected nor edited.
    const int i = FindName(node->childCount(), name, [&](int k) { return node->child(k)->text(0); });
    if (i < 0)
        return;
    QTreeWidgetItem* child = node->child(i);
    setCurrentItem(child);
    // The label editor is opened only where the tree can take the focus, so a hidden or disabled
    // tree just selects the folder.
    if (isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus) {
        setFocus();
        editItem(child);
    }
}

void TSkinShellTreeView::DeleteSelected()
{
    QTreeWidgetItem* node = currentItem();
    TShellFolder* folder = NodeFolder(node);
    if (!folder || !(folder->GetAttributes() & sfaFileSystem))
        return;
    // A refused move raises here and the node stays.
    if (!folder->Delete())
        return;
    QTreeWidgetItem* parent = node->parent();
    if (!parent)
        return;
    // The refill deletes the current node, so the selection moves to the parent first.
    setCurrentItem(parent);
    RefillChildren(parent);
}

void TSkinShellTreeView::SetBurner(IShellTreeBurner* Value)
{
    if (Value == burner_)
        return;
    // Asked for its devices at each full refill, so it must stay valid until it is replaced or set
    // to null.
    burner_ = Value;
    setRootIsDecorated(burner_ != nullptr);
    Refill(false);
}

void TSkinShellTreeView::keyPressEvent(QKeyEvent* Event)
{
    switch (Event->key()) {
    // Delete, F2 and F5 end here and do not reach the base class, even when there was nothing to
    // do.
    case Qt::Key_Delete:
        Report([this] { DeleteSelected(); });
        return;
    case Qt::Key_F2:
        if (TShellFolder* folder = GetSelectedFolder(); folder && (folder->GetAttributes() & sfaFileSystem))
            editItem(currentItem());
        return;
    case Qt::Key_F5:
        Report([this] { Refill(false); });
        return;
    default:
        TXspSkinTreeView::keyPressEvent(Event);
    }
}

bool TSkinShellTreeView::edit(const QModelIndex& Index, EditTrigger Trigger, QEvent* Event)
{
    // Only file-system items have names that can change.
    TShellFolder* folder = NodeFolder(itemFromIndex(Index));
    if (!folder || !(folder->GetAttributes() & sfaFileSystem))
        return false;
    // The index is kept only if the base class accepts the trigger, as commitData and closeEditor
    // take it for the node being edited.
    const bool started = TXspSkinTreeView::edit(Index, Trigger, Event);
    if (started)
        edited_ = Index;
    return started;
}

// Does not call the base class, so the typed text is not written to the node by the delegate; the
// label changes only after the folder was renamed.
void TSkinShellTreeView::commitData(QWidget* Editor)
{
    // The node whose label was edited, whatever is selected by now.
    QTreeWidgetItem* node = edited_.isValid() ? itemFromIndex(edited_) : nullptr;
    TShellFolder* folder = NodeFolder(node);
    auto* line = qobject_cast<QLineEdit*>(Editor);
    if (!folder || !line)
        return;
    const QString text = line->text();
    // An empty or unchanged name counts as no edit and leaves the disk alone.
    if (text.isEmpty() || text == node->text(0))
        return;
    Report([&] {
        // If this raises, the lines below are skipped and the node keeps its old label.
        folder->Rename(text);
        node->setText(0, folder->GetDisplayName());
        // The children's items name the old path. Refilled at once, unless the new current
        // node is one of them (the edit ends because the selection moves there).
        QTreeWidgetItem* current = currentItem();
        // The walk starts at the parent of the current node, so node itself does not count as
        // below: renaming A with A current refills at once, while moving on to A's child B puts it
        // off.
        bool below = false;
        for (QTreeWidgetItem* up = current ? current->parent() : nullptr; up && !below; up = up->parent())
            below = up == node;
        if (!below) {
            RefillChildren(node);
            return;
        }
        // A copy, because closeEditor clears edited_ before the timer fires. As a persistent index
        // it turns invalid if the node is removed in between.
        const QPersistentModelIndex later = edited_;
        // Runs once the selection change is over, so the node that is becoming current is not
        // deleted in the middle of it. With the tree as context, the call is dropped if the tree
        // goes first.
        QTimer::singleShot(0, this, [this, later] {
            if (later.isValid())
                Report([&] { RefillChildren(itemFromIndex(later)); });
        });
    });
}

void TSkinShellTreeView::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint)
{
    // Taken before edited_ is cleared. OnEndEdit receives it whether the edit was accepted or
    // cancelled, and it can be null.
    QTreeWidgetItem* node = edited_.isValid() ? itemFromIndex(edited_) : currentItem();
    // Cleared before the base class runs, because a hint to edit the next item can start a new
    // edit in there, which sets edited_ again.
    edited_ = QPersistentModelIndex();
    TXspSkinTreeView::closeEditor(Editor, Hint);
    if (OnEndEdit)
        OnEndEdit(this, node);
}

// ---------------------------------------------------------------------------------------
// File list: the model the views ask for each visible row

class TShellListModel : public QAbstractTableModel {
public:
    // The state belongs to the list control and must outlive the model, which reads every row
    // through it.
    TShellListModel(TShellListState* State, QObject* Parent) : QAbstractTableModel(Parent), state_(State) {}

    // Called in pairs around a change of the state's rows. A missing second call would leave the
    // views waiting in a reset.
    void Reset(bool Begin)
    {
        if (Begin)
            beginResetModel();
        else
            endResetModel();
    }
    // Used when the view style changes: the rows are the same, but the number of columns and their
    // headings may not be.
    void ColumnsChanged()
    {
        beginResetModel();
        endResetModel();
    }

    // The list is flat, so a valid parent has no rows.
    int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : state_->Count(); }
    int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : state_->ColumnCount(); }

    QVariant data(const QModelIndex& Index, int Role) const override
    {
        if (!Index.isValid())
            return {};
        switch (Role) {
        case Qt::DisplayRole:
            return state_->RowText(Index.row(), Index.column());
        case Qt::EditRole:
            // The editor opens with the text of the name column; the others cannot be edited.
            return Index.column() == 0 ? state_->RowText(Index.row(), 0) : QVariant();
        case Qt::DecorationRole:
            return Index.column() == 0 ? Image(state_->RowImage(Index.row())) : QVariant();
        case Qt::TextAlignmentRole:
            return Index.column() == 1 && state_->ViewStyle() == vsReport
                       ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                       : QVariant();
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override
    {
        if (Role != Qt::EditRole || Index.column() != 0)
            return false;
        // The row of the editor, which need not be the selected one any more.
        try {
            // A failed rename is shown and reported as false, so no change is announced and the
            // views keep the old row.
            state_->RenameItem(Index.row(), Value.toString());
        } catch (const Exception& e) {
            GetShellDialogs().ShowError(e.Message());
            return false;
        }
        // Announces the whole row, since the other columns may show something that depends on the
        // name.
        Q_EMIT dataChanged(index(Index.row(), 0), index(Index.row(), columnCount(QModelIndex()) - 1));
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& Index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(Index);
        if (Index.isValid() && Index.column() == 0)
            f |= Qt::ItemIsEditable;
        return f;
    }

    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
    {
        // Depends on the current style, so the section is checked against these columns and not
        // against a fixed count.
        const std::vector<TShellListColumn> columns = ShellListColumns(state_->ViewStyle());
        if (Orientation != Qt::Horizontal || Section < 0 || Section >= int(columns.size()))
            return {};
        if (Role == Qt::DisplayRole)
            return columns[size_t(Section)].Caption;
        if (Role == Qt::TextAlignmentRole && columns[size_t(Section)].RightAligned)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

private:
    QVariant Image(int Index) const
    {
        TXImageList* list = GetSystemImageList(state_->ViewStyle() == vsIcon);
        // A row without a usable icon is drawn without one.
        if (Index < 0 || Index >= list->Count())
            return {};
        // The same index means a different picture in the large and the small list, so each size
        // has its own cache.
        QHash<int, QIcon>& cache = state_->ViewStyle() == vsIcon ? large_ : small_;
        auto it = cache.find(Index);
        if (it == cache.end())
            it = cache.insert(Index, list->GetIcon(Index));
        return *it;
    }

    TShellListState* state_;
    // Mutable because data() is const and icons are fetched when first asked for.
    mutable QHash<int, QIcon> small_, large_;
};

// The views of the list hand keys, type-ahead and double clicks to the control first.
template <typename TView> class TShellInnerView : public TView {
public:
    TShellInnerView(TSkinShellListView* Owner, QWidget* Parent) : TView(Parent), owner_(Owner) {}
    // The view's state() is protected, and HandleKey needs to know whether a label is being
    // edited.
    bool Editing() const { return this->state() == TView::EditingState; }
    // Replaces Qt's own search, so both views find rows by the rules of the state.
    void keyboardSearch(const QString& Search) override { owner_->TypeAhead(Search); }

protected:
    void keyPressEvent(QKeyEvent* Event) override
    {
        // True from the owner ends the key here; false lets the view act on it as well, even if
        // the owner has already done something.
        if (!owner_->HandleKey(Event))
            TView::keyPressEvent(Event);
    }
    void mouseDoubleClickEvent(QMouseEvent* Event) override
    {
        if (!owner_->HandleDoubleClick(this->indexAt(Event->position().toPoint())))
            TView::mouseDoubleClickEvent(Event);
    }

private:
    TSkinShellListView* owner_;
};

class TShellInnerTreeView : public TShellInnerView<QTreeView> {
public:
    using TShellInnerView::TShellInnerView;
};

class TShellInnerListView : public TShellInnerView<QListView> {
public:
    using TShellInnerView::TShellInnerView;
};

// ---------------------------------------------------------------------------------------
// File list

TSkinShellListView::TSkinShellListView(QWidget* Parent)
    : QFrame(Parent), TXSkinClient(this, QStringLiteral("listview")), state_(this),
      model_(new TShellListModel(&state_, this)), report_(new TShellInnerTreeView(this, this)),
      items_(new TShellInnerListView(this, this))
{
    // Forwards through a lambda so that a handler set after construction is used. The callbacks
    // are in place before the first SetRootPath below, which already needs them.
    state_.OnAddFolder = [this](QObject* Sender, TShellFolder* Folder, bool& CanAdd) {
        if (OnAddFolder)
            OnAddFolder(Sender, Folder, CanAdd);
    };
    state_.OnRootChanged = [this](QObject* Sender) {
        if (OnRootChanged)
            OnRootChanged(Sender);
    };
    state_.OnRowsReset = [this](bool Begin) { model_->Reset(Begin); };
    // Override cursors stack, so the state has to report busy and not busy in matching pairs.
    state_.OnBusy = [](bool Busy) {
        if (Busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(report_), static_cast<QAbstractItemView*>(items_)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        view->setFrameShape(QFrame::NoFrame);
    }
    report_->setModel(model_);
    items_->setModel(model_);
    // Replaces the selection model that setModel just created. From here on both views share one,
    // which is why the code below asks report_ for the selection whichever view is shown.
    items_->setSelectionModel(report_->selectionModel());
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setUniformRowHeights(true);
    report_->setAllColumnsShowFocus(true);
    report_->setIconSize(QSize(16, 16));
    QHeaderView* header = report_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this](int Section) {
        // Runs first, so the indicator shows the order as the state now has it, also after an
        // error.
        Report([&] { state_.ColumnClick(Section); });
        // For example, sort column 2 is shown in header section 2 and sort column 3 in section 1.
        // SortColumn has to be within 1 to 5.
        static const int columns[] = {0, 2, 1, 3, 4}; // sort column - 1 -> header section
        report_->header()->setSortIndicator(columns[state_.SortColumn - 1],
                                            state_.SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    items_->setUniformItemSizes(true);
    // BuildColumns casts layout() back to this type, so the frame must keep a QStackedLayout.
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(report_);
    stack->addWidget(items_);
    setFrameShape(QFrame::StyledPanel);
    BuildColumns();
    // Loaded without a path: the desktop.
    state_.SetRootPath(QString());
}

TSkinShellListView::~TSkinShellListView()
{
    // The views ask the model while they go, and the rows go with the state before them.
    delete report_;
    delete items_;
    delete model_;
}

void TSkinShellListView::Report(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const Exception& e) {
        GetShellDialogs().ShowError(e.Message());
    }
}

void TSkinShellListView::SetViewStyle(TViewStyle Value)
{
    if (Value == state_.ViewStyle())
        return;
    // Has to come before BuildColumns, which reads the new style from the state, as the model
    // does.
    state_.SetViewStyle(Value);
    BuildColumns();
}

void TSkinShellListView::BuildColumns()
{
    // The header has to know the new columns before widths are set on them.
    model_->ColumnsChanged();
    const TViewStyle style = state_.ViewStyle();
    auto* stack = static_cast<QStackedLayout*>(layout());
    if (style == vsReport) {
        stack->setCurrentWidget(report_);
        const std::vector<TShellListColumn> columns = ShellListColumns(style);
        // A column without a width of its own keeps the one it has.
        for (int i = 0; i < int(columns.size()); ++i)
            if (columns[size_t(i)].Width > 0)
                report_->setColumnWidth(i, columns[size_t(i)].Width);
        return;
    }
    stack->setCurrentWidget(items_);
    if (style == vsIcon) {
        items_->setViewMode(QListView::IconMode);
        items_->setIconSize(QSize(32, 32));
        items_->setGridSize(QSize(96, 72));
        items_->setWordWrap(true);
    } else {
        items_->setViewMode(QListView::ListMode);
        items_->setIconSize(QSize(16, 16));
        items_->setWrapping(true);
        items_->setResizeMode(QListView::Adjust);
        // With wrapping on, the list style fills a column from the top and goes on in the next;
        // the remaining style fills rows from the left.
        items_->setFlow(style == vsList ? QListView::TopToBottom : QListView::LeftToRight);
        // At least 18 pixels, enough for the 16 pixel icon: a font 13 high gives 18, one 20 high
        // gives 22.
        const int h = std::max(18, fontMetrics().height() + 2);
        // The empty size turns the grid off, so the items take their natural widths.
        items_->setGridSize(style == vsList ? QSize(ShellListColumns(vsList)[0].Width, h) : QSize());
    }
}

QAbstractItemView* TSkinShellListView::CurrentView() const
{
    if (state_.ViewStyle() == vsReport)
        return report_;
    return items_;
}

QTreeView* TSkinShellListView::ReportView() const
{
    return report_;
}

QListView* TSkinShellListView::ItemsView() const
{
    return items_;
}

// The current row if it is selected, otherwise the topmost selected one, or -1. With rows 7 and 4
// selected and the current row 2 not, it gives 4.
int TSkinShellListView::SelectedRow() const
{
    QItemSelectionModel* selection = report_->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const QModelIndexList rows = selection->selectedRows();
    int first = -1;
    for (const QModelIndex& r : rows)
        if (first < 0 || r.row() < first)
            first = r.row();
    return first;
}

TShellFolder* TSkinShellListView::GetSelectedFolder() const
{
    return state_.GetItem(SelectedRow());
}

void TSkinShellListView::SelectRow(int Row)
{
    if (Row < 0 || Row >= state_.Count())
        return;
    const QModelIndex index = model_->index(Row, 0);
    // Selects the row in all columns; isRowSelected and selectedRows do not count a row that is
    // only partly selected.
    report_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    CurrentView()->scrollTo(index);
}

void TSkinShellListView::CreateNewFolder()
{
    const int row = state_.CreateNewFolder();
    if (row < 0)
        return;
    // The row must be current and in sight before the editor opens on it.
    SelectRow(row);
    CurrentView()->edit(model_->index(row, 0));
}

void TSkinShellListView::DeleteSelected()
{
    const int row = SelectedRow();
    if (row >= 0)
        state_.DeleteItem(row);
}

void TSkinShellListView::OpenRow(int Row)
{
    TShellFolder* folder = state_.GetItem(Row);
    if (!folder)
        return;
    // The refill frees the row's folder: its item goes on alone.
    const TShellItem item = folder->Pidl();
    state_.SetRoot(item);
}

// Returns true when the key is used up. False passes it on to the view, also for Delete, Ctrl+A,
// F2 and F5, which have already acted here.
bool TSkinShellListView::HandleKey(QKeyEvent* Event)
{
    const bool editing = state_.ViewStyle() == vsReport ? report_->Editing() : items_->Editing();
    switch (Event->key()) {
    case Qt::Key_Backspace:
        // While a name is edited, Backspace belongs to the text and must not leave the folder.
        if (editing)
            return false;
        Report([this] { GoBack(); });
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        TShellFolder* folder = GetSelectedFolder();
        // Return on anything but a folder is left to the view.
        if (!folder || !(folder->GetAttributes() & sfaFolder))
            return false;
        Report([&] { OpenRow(SelectedRow()); });
        return true;
    }
    case Qt::Key_Delete:
        Report([this] { DeleteSelected(); });
        return false;
    case Qt::Key_A:
        if (Event->modifiers() & Qt::ControlModifier) {
            TBusyCursor busy;
            CurrentView()->selectAll();
        }
        return false;
    case Qt::Key_F2:
        if (SelectedRow() >= 0)
            CurrentView()->edit(model_->index(SelectedRow(), 0));
        return false;
    case Qt::Key_F5:
        Report([this] { Refresh(); });
        return false;
    default:
        return false;
    }
}

void TSkinShellListView::TypeAhead(const QString& Typed)
{
    // Letters typed in quick succession make one search text.
    if (!typedClock_.isValid() || typedClock_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    // Restarted with each letter, so the limit counts from the last one: "d" and "o" typed quickly
    // search for "do", while after a pause "o" starts a new text.
    typedClock_.start();
    typed_ += Typed;
    KeyboardSearch(typed_);
}

void TSkinShellListView::KeyboardSearch(const QString& Search)
{
    if (Search.isEmpty() || state_.Count() == 0)
        return;
    // Gives -1 without a current row, and the search then starts at 0. With the last of 5 rows
    // current, one letter starts at (4 + 1) % 5 = 0, while "do" starts at row 4 itself.
    const int current = report_->selectionModel()->currentIndex().row();
    // A first letter moves on from the current row; a longer text may still match it.
    const int start = current < 0 ? 0 : (current + (Search.size() == 1 ? 1 : 0)) % state_.Count();
    const int row = state_.FindItem(Search, start, fiPartial, true);
    if (row >= 0)
        SelectRow(row);
}

bool TSkinShellListView::HandleDoubleClick(const QModelIndex& Index)
{
    TShellFolder* folder = Index.isValid() ? state_.GetItem(Index.row()) : nullptr;
    // A folder opens only if its row is still selected after the clicks; otherwise the event goes
    // to OnDblClick and then to the view.
    if (folder && report_->selectionModel()->isRowSelected(Index.row(), QModelIndex()) &&
        (folder->GetAttributes() & sfaFolder)) {
        Report([&] { OpenRow(Index.row()); });
        return true;
    }
    if (OnDblClick)
        OnDblClick(this);
    return false;
}

// ---------------------------------------------------------------------------------------
// Folder hierarchy

namespace {

class TShellComboDelegate : public QStyledItemDelegate {
public:
    explicit TShellComboDelegate(TSkinShellComboBox* Combo) : QStyledItemDelegate(Combo), combo_(Combo) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        TShellFolder* folder = combo_->Folder(Index.row());
        if (Option.state & QStyle::State_Selected)
            Painter->fillRect(Option.rect, Option.palette.brush(QPalette::Highlight));
        Painter->setPen(Option.palette.color(
            (Option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
        // Each level indents by 10 pixels, so a drive at level 2 starts 20 pixels in.
        if (folder)
            TSkinShellComboBox::DrawShellItem(Painter, Option.rect, folder, folder->Level * 10);
    }

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        // The base class measures only the text; the 40 pixels leave room for icon and indent.
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width() + 40, combo_->ItemHeight());
    }

private:
    TSkinShellComboBox* combo_;
};

} // namespace

TSkinShellComboBox::TSkinShellComboBox(QWidget* Parent) : QComboBox(Parent), TXSkinClient(this, QStringLiteral("combobox"))
{
    setItemDelegate(new TShellComboDelegate(this));
    // Filling the box also changes its index; the flag keeps that from looking like a choice made
    // by the user.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int Index) {
        if (OnFolderClick && !rebuilding_)
            OnFolderClick(this, Folder(Index));
    });
}

TSkinShellComboBox::~TSkinShellComboBox() = default;

int TSkinShellComboBox::ItemHeight() const
{
    return std::max(18, fontMetrics().height() + 2);
}

TShellFolder* TSkinShellComboBox::Folder(int Index) const
{
    return Index >= 0 && Index < int(folders_.size()) ? folders_[size_t(Index)].get() : nullptr;
}

// Builds the list the first time only. Until then SetFolder is ignored and its folder is not
// remembered, so it has to be set again afterwards.
void TSkinShellComboBox::Loaded()
{
    if (!loading_)
        return;
    loading_ = false;
    Rebuild();
}

void TSkinShellComboBox::SetFolder(TShellFolder* Folder)
{
    if (loading_)
        return;
    // Keeps the item, so the caller's folder may go. Null and virtual folders leave the box
    // without a selection.
    currentPidl_ = Folder && !Folder->IsVirtual() ? Folder->Pidl() : nullptr;
    Rebuild();
}

void TSkinShellComboBox::InsertFolder(int Position, std::unique_ptr<TShellFolder> Folder)
{
    const QString name = Folder->GetDisplayName();
    // folders_ and the rows of the box run in parallel. The folder goes in first, because
    // insertItem can change the current index and its handler asks for the folder of that row.
    folders_.insert(folders_.begin() + Position, std::move(Folder));
    insertItem(Position, name);
}

// Inserts the sorted subfolders from Position on and returns the position after the last one.
int TSkinShellComboBox::InsertChildren(int Position, TShellFolder* Parent, int Level)
{
    std::vector<std::unique_ptr<TShellFolder>> children;
    for (const TShellItem& item :
         EnumShellItems(Parent->Pidl(), ShellObjectBit(otFolders) | ShellObjectBit(otIncludeHidden))) {
        auto child = std::make_unique<TShellFolder>(item);
        if (child->GetAttributes() & sfaBrowsable)
            continue;
        child->Level = Level;
        children.push_back(std::move(child));
    }
    SortShellFolders(children, 1, false);
    for (auto& child : children)
        InsertFolder(Position++, std::move(child));
    return Position;
}

void TSkinShellComboBox::Rebuild()
{
    rebuilding_ = true;
    TUpdateBatch batch(this);
    // Clears the flag also when the enumeration below raises; otherwise OnFolderClick would stay
    // silent from then on.
    const auto done = qScopeGuard([this] { rebuilding_ = false; });
    clear();
    folders_.clear();
    InsertFolder(0, TShellFolder::CreateCopy(DesktopFolder()));
    // The pointer stays good while the vector grows, because only the owning pointers move and not
    // the folders.
    InsertChildren(1, folders_[0].get(), 1);
    const TShellItem computer = DrivesFolder()->Pidl();
    for (int i = 0; i < int(folders_.size()); ++i)
        if (platform::shell::SameItem(folders_[size_t(i)]->Pidl(), computer)) {
            // The children go right below their parent at level 2. The loop has to end here, as
            // the rows after this one have shifted.
            InsertChildren(i + 1, folders_[size_t(i)].get(), 2);
            break;
        }
    if (currentPidl_)
        SelectCurrent();
    else
        setCurrentIndex(-1); // the list took its first item by itself
}

// Finds the deepest ancestor that has a row and adds the missing levels below it. For a folder of
// depth 4 whose first two levels are listed, the second in row 6, levels 3 and 4 go into rows 7
// and 8, and row 8 is selected. With no match at all the selection is -1.
void TSkinShellComboBox::SelectCurrent()
{
    namespace sh = platform::shell;
    const int depth = currentPidl_->Depth();
    int selection = -1;
    int matched = 0; // the deepest level found
    // Runs at least once, so the desktop with its depth of 0 is looked for too.
    for (int level = 1; level <= std::max(1, depth); ++level) {
        const TShellItem cut = sh::Ancestor(currentPidl_, level);
        int found = -1;
        // Parents stand above their children, so the first match is the ancestor itself and not a
        // folder inside it.
        for (int i = 0; i < int(folders_.size()) && found < 0; ++i)
            if (sh::SameItem(sh::Ancestor(folders_[size_t(i)]->Pidl(), level), cut))
                found = i;
        if (found >= 0) {
            selection = found;
            matched = level;
        } else if (matched > 0) {
            // Once a level has matched, the first one missing ends the search, since the deeper
            // ones cannot be listed without it.
            break;
        }
    }
    // The levels the list does not hold go right below the deepest one it does.
    if (matched > 0)
        for (int level = matched + 1; level <= depth; ++level) {
            auto folder = std::make_unique<TShellFolder>(sh::Ancestor(currentPidl_, level));
            folder->Level = level;
            InsertFolder(++selection, std::move(folder));
        }
    setCurrentIndex(selection);
}

void TSkinShellComboBox::DrawShellItem(QPainter* Canvas, const QRect& Rect, TShellFolder* Folder, int Indent)
{
    TXImageList* list = GetSystemImageList(false);
    const int x = Rect.left() + Indent;
    const int image = Folder->GetSmallIconIndex();
    // Without a usable icon the text still starts at the same place, so the names stay in line.
    if (image >= 0 && image < list->Count())
        list->Draw(Canvas, x, Rect.top() + (Rect.height() - list->GetHeight()) / 2, image, true);
    // The width is held at 0 or more for a box too narrow for icon and indent.
    const QRect text(x + list->GetWidth() + 4, Rect.top(), std::max(0, Rect.right() - x - list->GetWidth() - 4),
                     Rect.height());
    Canvas->setBackgroundMode(Qt::TransparentMode);
    Canvas->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Folder->GetDisplayName());
}

void TSkinShellComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Text and icon are removed so that the style draws only the frame and the arrow;
    // DrawShellItem then paints the folder as in the list, but without indent.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    TShellFolder* folder = Folder(currentIndex());
    if (!folder)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(palette().color(QPalette::Text));
    DrawShellItem(&painter, field, folder, 0);
}
