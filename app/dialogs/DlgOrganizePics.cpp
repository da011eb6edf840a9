/*
 * Runs the organize dialog in two layers: a logic class that works on four category pages, and a
 * form that shows them. The category kind indexes the page, tree, list and button arrays alike,
 * while the tabs have an order of their own that two helpers translate. The caller sets the album
 * and the ids first. The first show builds the pages from them, a change in a page refreshes the
 * lists and buttons, and OK writes changed pages back into the same fields. Created, renamed and
 * deleted categories go to the album directly, so Cancel does not take them back.
 */
#include "app/dialogs/DlgOrganizePics.h"

#include "app/dialogs/SkinnedParts.h"
#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"
#include "model/widgets/CategoryTree.h"

#include <QAbstractItemDelegate>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>

namespace {

constexpr int OrganizeHelpContext = 1166;

// A null list counts as empty. The ids are copied, so the result does not follow later changes to
// the list.
std::vector<int32_t> Ids(IOrvelaIntList* List)
{
    std::vector<int32_t> out;
    for (int i = 0; List && i < List->GetCount(); ++i)
        out.push_back(List->GetItem(i));
    return out;
}

// Replaces the whole content. Unlike Ids, it needs a list that is not null.
void SetIds(IOrvelaIntList* List, const std::vector<int32_t>& Values)
{
    List->Clear();
    for (int32_t v : Values)
        List->Add(v);
}

// Brings the one id of a folder, route or project into the list form that Build takes: 7 becomes
// {7}, while 0 and negative ids mean no assignment and give an empty list.
std::vector<int32_t> Single(int32_t Id)
{
    return Id > 0 ? std::vector<int32_t>{Id} : std::vector<int32_t>{};
}

QString ResetQuestion(uint8_t Kind)
{
    switch (Kind) {
    case ckFolder: return QStringLiteral("Would you like to reset the allocation of folders?");
    case ckTheme: return QStringLiteral("Would you like to reset the allocation of themes?");
    case ckRoute: return QStringLiteral("Would you like to reset the allocation of routes?");
    default: return QStringLiteral("Would you like to reset the allocation of projects?");
    }
}

// Tab order of the page control: themes, folders, routes, projects.
int TabOf(uint8_t Kind)
{
    switch (Kind) {
    case ckTheme: return 0;
    case ckFolder: return 1;
    case ckRoute: return 2;
    default: return 3;
    }
}

// Reverse of TabOf, so the array must keep the same order: tab 0 is ckTheme and TabOf(ckTheme) is
// 0. An index outside 0 to 3, such as the -1 of a tab widget without a current page, falls back to
// folders.
uint8_t KindOfTab(int Tab)
{
    static constexpr uint8_t kinds[] = {ckTheme, ckFolder, ckRoute, ckProject};
    return Tab >= 0 && Tab < 4 ? kinds[Tab] : uint8_t(ckFolder);
}

} // namespace

TOrganizePicsLogic::TOrganizePicsLogic()
    : CommonTagIds(TOrvelaIntList::Create(true)), PartialTagIds(TOrvelaIntList::Create(true)),
      PartialFolderIds(TOrvelaIntList::Create(true)), PartialRouteIds(TOrvelaIntList::Create(true)),
      PartialProjectIds(TOrvelaIntList::Create(true))
{
}

TOrganizePicsLogic::~TOrganizePicsLogic() = default;

// Has to run before FormShow, since Page answers null until then. The array is in the numeric
// order of the kinds, so the position doubles as the kind given to the page.
void TOrganizePicsLogic::SetTrees(QTreeWidget* Folders, QTreeWidget* Themes, QTreeWidget* Routes,
                                  QTreeWidget* Projects)
{
    QTreeWidget* trees[] = {Folders, Themes, Routes, Projects};
    for (uint8_t k = 0; k < 4; ++k) {
        pages_[k] = std::make_unique<TOrganizeTree>(trees[k], k);
        // Enough for use without the form; the form puts its own callback here to refill the
        // allocation list as well.
        pages_[k]->OnChange = [this] { UpdateButtons(); };
    }
}

// Null for a kind above 3 and before SetTrees. The logic keeps ownership of the page.
TOrganizeTree* TOrganizePicsLogic::Page(uint8_t Kind) const
{
    return Kind < 4 ? pages_[Kind].get() : nullptr;
}

int TOrganizePicsLogic::PageChanged(uint8_t Kind) const
{
    const TOrganizeTree* page = Page(Kind);
    return page ? page->Changed : 0;
}

QString TOrganizePicsLogic::OptionName(uint8_t Kind)
{
    switch (Kind) {
    case ckFolder: return QStringLiteral("UseFolders");
    case ckTheme: return QStringLiteral("UseTags");
    case ckRoute: return QStringLiteral("UseRoutes");
    default: return QStringLiteral("UseProjects");
    }
}

void TOrganizePicsLogic::FormShow()
{
    // The flags come first because BuildPage skips a kind whose flag is off.
    for (uint8_t k = 0; k < 4; ++k)
        shown_[k] = AlbumOptionOn(Database.Get(), OptionName(k));
    ReadOnly = Database && Database->IsReadOnly();
    for (uint8_t k : {ckTheme, ckFolder, ckRoute, ckProject})
        BuildPage(k);
    // A StartPage above 3 opens folders. Whether the album uses the page is not tested here; the
    // form does that before it switches tabs.
    ActivePage = StartPage <= ckProject ? StartPage : uint8_t(ckFolder);
    UpdateButtons();
}

// The in-values stay untouched until OkClick, so calling this again brings back the starting
// assignment. Themes pass a list of checked ids, the other three kinds at most one.
void TOrganizePicsLogic::BuildPage(uint8_t Kind)
{
    TOrganizeTree* page = Page(Kind);
    if (!page || !shown_[Kind])
        return;
    switch (Kind) {
    case ckTheme: page->Build(Database.Get(), Ids(CommonTagIds.Get()), Ids(PartialTagIds.Get())); break;
    case ckFolder: page->Build(Database.Get(), Single(FolderId), Ids(PartialFolderIds.Get())); break;
    case ckRoute: page->Build(Database.Get(), Single(RouteId), Ids(PartialRouteIds.Get())); break;
    default: page->Build(Database.Get(), Single(ProjectId), Ids(PartialProjectIds.Get())); break;
    }
}

bool TOrganizePicsLogic::NewEnabled(uint8_t Kind) const
{
    return Page(Kind) && !ReadOnly;
}

// The current node must be a category (NodeType 2, not a root) without children. DeleteClick asks
// again before it acts, so the rule does not depend on the state of the button.
bool TOrganizePicsLogic::DeleteEnabled(uint8_t Kind) const
{
    // A node whose level is not loaded yet may have sub-categories the user never saw,
    // which the recursive delete would take with it.
    const TOrganizeTree* page = Page(Kind);
    if (!page || ReadOnly)
        return false;
    QTreeWidgetItem* node = page->Tree->currentItem();
    const TCategoryNodeData* data = CategoryNodeData(node);
    return data && data->NodeType == 2 && !TOrganizeTree::HasChildren(node);
}

// Any marker from 1 up can be reset, whereas OkClick takes over a page only when the marker is
// exactly 1.
bool TOrganizePicsLogic::ResetEnabled(uint8_t Kind) const
{
    const TOrganizeTree* page = Page(Kind);
    return page && !ReadOnly && page->Changed >= 1;
}

QTreeWidgetItem* TOrganizePicsLogic::CreateClick(uint8_t Kind)
{
    TOrganizeTree* page = Page(Kind);
    if (!page || !Database)
        return nullptr;
    QTreeWidgetItem* selected = page->Tree->currentItem();
    const TCategoryNodeData* data = CategoryNodeData(selected);
    // Only a category can be a parent. For a root or no selection the album gets parent id 0 and
    // the tree a null parent, so both put the new category in the same place.
    const bool under = data && data->NodeType == 2;
    const TNewCategory created = CreateCategory(Database.Get(), Kind, under ? data->ObjectId : 0);
    CategoriesChanged = true;
    // An id of 0 means that nothing was created. The method then answers null and the form starts
    // no editing.
    QTreeWidgetItem* node = created.Id ? page->AddCategory(under ? selected : nullptr, created.Id, created.Name) : nullptr;
    if (node)
        page->Tree->setCurrentItem(node);
    UpdateButtons();
    return node;
}

// Finds the category by its id and stores a function in renaming_ that can write a new name.
// Nothing is written until EndRename calls it. If the category is no longer found, the slot stays
// as it was and the answer is false.
bool TOrganizePicsLogic::BeginRename(uint8_t Kind, QTreeWidgetItem* Node)
{
    const TCategoryNodeData* data = CategoryNodeData(Node);
    if (!Database || Kind > 3 || !data || data->NodeType != 2)
        return false;
    const int32_t id = data->ObjectId;
    bool found = false;
    // The collection arrives as auto, so one body serves whatever type the kind brings. A return
    // inside leaves only the lambda, hence the flag.
    WithCategoryCollection(Database.Get(), Kind, [&](auto Top) {
        auto category = FetchCategoryById(Top, id);
        if (!category)
            return;
        found = true;
        // The name may have been changed elsewhere since the tree was filled.
        category->Lock();
        Node->setText(0, category->GetAttribute(QStringLiteral("Name")).AsString());
        // The closure holds its own copy of category, which keeps it available after this method
        // returns; emptying the slot lets it go. It answers the name read back, so the tree shows
        // what the album holds and not just what was typed.
        renaming_[Kind] = [category](const QString& Text) {
            category->SetAttribute(QStringLiteral("Name"), Variant(Text));
            return category->GetAttribute(QStringLiteral("Name")).AsString();
        };
    });
    return found;
}

void TOrganizePicsLogic::EndRename(uint8_t Kind, QTreeWidgetItem* Node, const QString& Text)
{
    if (Kind > 3 || !renaming_[Kind])
        return;
    // Released whatever the album answers.
    auto rename = std::move(renaming_[Kind]);
    // A moved-from std::function has no guaranteed state, and Renaming tests these slots, so this
    // one is emptied explicitly. It happens before the album is called, so an exception there
    // leaves no rename pending.
    renaming_[Kind] = nullptr;
    CategoriesChanged = true;
    const QString stored = rename(Text);
    if (Node)
        Node->setText(0, stored);
    // The allocation entries carry their own copy of the text and have to be refilled after a new
    // name.
    if (TOrganizeTree* page = Page(Kind))
        page->RefillAllocations();
}

// Drops the stored functions without calling them, so no name is written. All four slots are
// cleared because the caller does not pass the kind.
void TOrganizePicsLogic::CancelRename()
{
    for (auto& r : renaming_)
        r = nullptr;
}

bool TOrganizePicsLogic::Renaming() const
{
    for (const auto& r : renaming_)
        if (r)
            return true;
    return false;
}

void TOrganizePicsLogic::DeleteClick(uint8_t Kind)
{
    TOrganizeTree* page = Page(Kind);
    CategoriesChanged = true;
    QTreeWidgetItem* node = page ? page->Tree->currentItem() : nullptr;
    const TCategoryNodeData* data = CategoryNodeData(node);
    // The order of the tests matters: AskDeleteCategory comes last, so the user is not asked about
    // a node that must stay. The node leaves the tree only when that call answers true.
    if (data && data->NodeType == 2 && DeleteEnabled(Kind) && AskDeleteCategory(Database.Get(), Kind, data->ObjectId))
        page->RemoveNode(node);
    UpdateButtons();
}

// Yes rebuilds the page from the ids the dialog was opened with. Ticks made since then are
// dropped, but categories created, renamed or deleted meanwhile stay that way in the album.
void TOrganizePicsLogic::ResetClick(uint8_t Kind)
{
    if (GetDialogService().MessageBox(ResetQuestion(Kind), mdtConfirmation, mbYes | mbNo, 0, 0) == mrYes)
        BuildPage(Kind);
    CategoriesChanged = true;
    UpdateButtons();
}

void TOrganizePicsLogic::OkClick()
{
    // Shared by the three kinds that allow one choice. With FolderId 5 and folder 9 checked,
    // FolderId becomes 9 and the partial folder ids are cleared, as one folder replaces them. If
    // FirstCheckedId answers 0, the id becomes 0 and the partial ids stay.
    auto single = [this](uint8_t Kind, int32_t& Id, TOrvelaIntList* Partial) {
        TOrganizeTree* page = Page(Kind);
        if (!page || !shown_[Kind] || page->Changed != 1)
            return;
        Id = page->FirstCheckedId();
        if (Id != 0)
            Partial->Clear();
    };
    single(ckFolder, FolderId, PartialFolderIds.Get());
    // Several themes can be assigned side by side, so checked and partial ids are both handed
    // back. They are collected together before either list is replaced.
    if (TOrganizeTree* themes = Page(ckTheme); themes && shown_[ckTheme] && themes->Changed == 1) {
        std::vector<int32_t> checked, partial;
        themes->CollectIds(checked, partial);
        SetIds(CommonTagIds.Get(), checked);
        SetIds(PartialTagIds.Get(), partial);
    }
    single(ckRoute, RouteId, PartialRouteIds.Get());
    single(ckProject, ProjectId, PartialProjectIds.Get());
}

void TOrganizePicsLogic::UpdateButtons()
{
    if (OnUpdateButtons)
        OnUpdateButtons();
}

// ---------------------------------------------------------------------------------------
// The form

TOrganizePicsDlg::TOrganizePicsDlg(QWidget* Owner, TXImageList* Images, TspSkinData* Skin) : QDialog(Owner)
{
    setObjectName(QStringLiteral("OrganizePicsDlg"));
    setWindowTitle(QStringLiteral("Organize pictures"));
    pcStruktur = new TXspSkinPageControl(this);
    pcStruktur->setObjectName(QStringLiteral("pcStruktur"));
    struct TPageInfo {
        uint8_t Kind;
        const char* Page;
        const char* Caption;
        const char* Tree;
        const char* List;
        const char* New;
        const char* NewHint;
        const char* Delete;
        const char* Reset;
    };
    // The row order is the tab order and has to match TabOf and KindOfTab. The member arrays are
    // filled by Kind instead, so folders are tab 1 but index 0.
    static const TPageInfo infos[] = {
        {ckTheme, "tsTags", "Themes", "trvTags", "lbTags", "btnAddTag", "New theme", "btnDeleteTag", "btnResetTags"},
        {ckFolder, "tsFolder", "Folders", "trvFolder", "lbFolder", "btnAddFolder", "New folder", "btnDeleteFolder",
         "btnResetFolder"},
        {ckRoute, "tsRoute", "Routes", "trvRoute", "lbRoute", "btnAddRoute", "New route", "btnDeleteRoute",
         "btnResetRoute"},
        {ckProject, "tsProject", "Projects", "trvProject", "lbProject", "btnAddProject", "New project",
         "btnDeleteProject", "btnResetProjects"},
    };
    for (const TPageInfo& info : infos) {
        auto* page = new QWidget(pcStruktur);
        page->setObjectName(QLatin1String(info.Page));
        auto* tree = SkinnedPart<TXspSkinStateTreeView>(page, info.Tree, Skin);
        tree->setHeaderHidden(true);
        tree->Recursive = false;
        if (Images)
            tree->SetImages(Images);
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // No click or key opens a label editor on its own; StartEdit does it once the category is
        // prepared.
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        auto* label = new QLabel(QStringLiteral("Allocations:"), page);
        auto* list = SkinnedPart<TXspSkinListBox>(page, info.List, nullptr);
        auto* add = SkinnedSpeedButton(page, info.New, nullptr, QStringLiteral("+"));
        add->setToolTip(QLatin1String(info.NewHint));
        auto* del = SkinnedSpeedButton(page, info.Delete, nullptr, QStringLiteral("\u2212"));
        del->setToolTip(QStringLiteral("Delete"));
        auto* reset = SkinnedSpeedButton(page, info.Reset, nullptr, QStringLiteral("\u21BA"));
        reset->setToolTip(QStringLiteral("Reset allocation"));
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(add);
        buttons->addWidget(del);
        buttons->addWidget(reset);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(tree, 3);
        layout->addLayout(buttons);
        layout->addWidget(label);
        layout->addWidget(list, 2);
        pcStruktur->addTab(page, QLatin1String(info.Caption));
        Trees[info.Kind] = tree;
        Lists[info.Kind] = list;
        NewButtons[info.Kind] = add;
        DeleteButtons[info.Kind] = del;
        ResetButtons[info.Kind] = reset;
        switch (info.Kind) {
        case ckTheme: tsTags = page; break;
        case ckFolder: tsFolder = page; break;
        case ckRoute: tsRoute = page; break;
        default: tsProject = page; break;
        }
    }
    pcStruktur->setCurrentIndex(TabOf(ckFolder));
    // From here on Logic.Page(k) is not null for k from 0 to 3, which the handlers below rely on.
    Logic.SetTrees(Trees[0], Trees[1], Trees[2], Trees[3]);

    btnOK = SkinnedPart<TXspSkinButton>(this, "btnOK", nullptr);
    btnOK->setText(QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = SkinnedPart<TXspSkinButton>(this, "btnCancel", nullptr);
    btnCancel->setText(QStringLiteral("Cancel"));
    btnHelp = SkinnedPart<TXspSkinButton>(this, "btnHelp", nullptr);
    btnHelp->setText(QStringLiteral("Help"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pcStruktur, 1);
    main->addLayout(bottom);
    resize(420, 480);

    mnupStruktur = new TXspSkinPopupMenu(this);
    mipSelect = mnupStruktur->addAction(QStringLiteral("Select item"));
    mipDeselect = mnupStruktur->addAction(QStringLiteral("Deselect item"));
    mnupStruktur->addSeparator();
    mipSelectSubs = mnupStruktur->addAction(QStringLiteral("Select item and all sub-items"));
    mipDeselectSubs = mnupStruktur->addAction(QStringLiteral("Deselect item and all sub-items"));
    // The actions carry no node, so they use the kind and node that PreparePopup stored when the
    // menu was requested.
    auto run = [this](bool Select, bool Subs) {
        if (TOrganizeTree* page = Logic.Page(popupKind_))
            page->SetItem(popupNode_, Select, Subs);
    };
    connect(mipSelect, &QAction::triggered, this, [run] { run(true, false); });
    connect(mipDeselect, &QAction::triggered, this, [run] { run(false, false); });
    connect(mipSelectSubs, &QAction::triggered, this, [run] { run(true, true); });
    connect(mipDeselectSubs, &QAction::triggered, this, [run] { run(false, true); });

    Logic.OnUpdateButtons = [this] { UpdateButtons(); };
    for (uint8_t k = 0; k < 4; ++k) {
        TXspSkinStateTreeView* tree = Trees[k];
        tree->OnStateChanged = [this, k](QObject*, QTreeWidgetItem* Node) { Logic.Page(k)->StateChanged(Node); };
        connect(tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
        connect(tree, &QWidget::customContextMenuRequested, this, [this, k, tree](const QPoint& Pos) {
            if (PreparePopup(k, tree->itemAt(Pos)))
                mnupStruktur->popup(tree->viewport()->mapToGlobal(Pos));
        });
        // The signal names the editor but not the node, which is why editing_ remembers it. Qt
        // sends RevertModelCache for Escape. Other hints count as accepted, and the delegate has
        // by then committed the text to the node.
        connect(tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
                [this, k](QWidget*, QAbstractItemDelegate::EndEditHint Hint) {
                    EditClosed(k, Hint == QAbstractItemDelegate::RevertModelCache);
                });
        tree->installEventFilter(this);
        connect(Lists[k], &QListWidget::itemClicked, this, [this, k](QListWidgetItem* Item) {
            // RefillList adds one row per allocation in the same order, so row n belongs to
            // allocations[n].
            const int row = Lists[k]->row(Item);
            const auto& allocations = Logic.Page(k)->Allocations;
            if (row >= 0 && row < int(allocations.size()))
                Trees[k]->setCurrentItem(allocations[size_t(row)].Node);
        });
        connect(NewButtons[k], &QAbstractButton::clicked, this, [this, k] {
            if (QTreeWidgetItem* node = Logic.CreateClick(k)) {
                // The tree takes the focus first; doing this after StartEdit would pull it away
                // from the open editor.
                Trees[k]->setFocus();
                StartEdit(k, node);
            }
        });
        connect(DeleteButtons[k], &QAbstractButton::clicked, this, [this, k] { Logic.DeleteClick(k); });
        connect(ResetButtons[k], &QAbstractButton::clicked, this, [this, k] { Logic.ResetClick(k); });
        // Replaces the callback from SetTrees, which refreshes only the buttons.
        Logic.Page(k)->OnChange = [this, k] {
            RefillList(k);
            UpdateButtons();
        };
    }
    // Connected last, so the tab changes during construction do not reach UpdateButtons before the
    // buttons exist.
    connect(pcStruktur, &QTabWidget::currentChanged, this, [this] { UpdateButtons(); });
    // The values are collected before done, so the caller finds them ready when the dialog
    // returns. OK gives 1 and Cancel 2, while Escape gives Qt's 0, so a caller should test for 1.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        Logic.OkClick();
        done(1);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(OrganizeHelpContext); });
}

// These callbacks capture the form. Logic and its pages are destroyed after this body has run, so
// the links are cut first to keep them from calling into a form that is going away.
TOrganizePicsDlg::~TOrganizePicsDlg()
{
    Logic.OnUpdateButtons = nullptr;
    for (uint8_t k = 0; k < 4; ++k)
        if (TOrganizeTree* page = Logic.Page(k))
            page->OnChange = nullptr;
}

// The form is filled on the first show only, so the logic's in-values must be set before it.
// Hiding and showing it again keeps the ticks.
void TOrganizePicsDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (!shown_)
        FormShow();
}

// F2 arrives through the filter installed on the trees, and only the tree of the current tab
// reacts. Returning true keeps the key from the tree even when StartEdit refuses the node.
bool TOrganizePicsDlg::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F2)
        for (uint8_t k = 0; k < 4; ++k)
            if (Watched == Trees[k] && k == CurrentKind()) {
                StartEdit(k, Trees[k]->currentItem());
                return true;
            }
    return QDialog::eventFilter(Watched, Event);
}

void TOrganizePicsDlg::FormShow()
{
    shown_ = true;
    // Must come before the loop, which reads the page flags and allocations set up here. Tabs
    // hidden below keep their index, so TabOf still fits.
    Logic.FormShow();
    for (uint8_t k = 0; k < 4; ++k) {
        pcStruktur->setTabVisible(TabOf(k), Logic.PageShown(k));
        RefillList(k);
    }
    if (Logic.PageShown(Logic.ActivePage))
        pcStruktur->setCurrentIndex(TabOf(Logic.ActivePage));
    UpdateButtons();
}

uint8_t TOrganizePicsDlg::CurrentKind() const
{
    return KindOfTab(pcStruktur->currentIndex());
}

void TOrganizePicsDlg::UpdateButtons()
{
    for (uint8_t k = 0; k < 4; ++k) {
        NewButtons[k]->setEnabled(Logic.NewEnabled(k));
        DeleteButtons[k]->setEnabled(Logic.DeleteEnabled(k));
        ResetButtons[k]->setEnabled(Logic.ResetEnabled(k));
    }
}

// Rows belong to the list, and clear deletes them. The colour for partial entries is derived from
// the list's own text colour and so follows its palette.
void TOrganizePicsDlg::RefillList(uint8_t Kind)
{
    TXspSkinListBox* list = Lists[Kind];
    list->clear();
    const QColor lighter = TOrganizeTree::PartialColor(list->palette().color(QPalette::Text));
    for (const TOrganizeTree::TAllocation& a : Logic.Page(Kind)->Allocations) {
        auto* item = new QListWidgetItem(a.Text, list);
        if (a.Partial)
            item->setForeground(lighter);
    }
}

// Stores the target, then adapts the entries to it. Empty space shows no menu, and a root gets one
// only on a page with multiple choice, where the sub-item entries are visible.
bool TOrganizePicsDlg::PreparePopup(uint8_t Kind, QTreeWidgetItem* Node)
{
    popupNode_ = Node;
    popupKind_ = Kind;
    TOrganizeTree* page = Logic.Page(Kind);
    const TCategoryNodeData* data = CategoryNodeData(Node);
    if (!Node || !page || !data)
        return false;
    mipSelectSubs->setVisible(page->MultiChoice());
    mipDeselectSubs->setVisible(page->MultiChoice());
    mipSelect->setEnabled(page->SelectEnabled(Node));
    mipDeselect->setEnabled(page->DeselectEnabled(Node));
    mipSelectSubs->setEnabled(page->SubItemsEnabled(Node));
    mipDeselectSubs->setEnabled(page->SubItemsEnabled(Node));
    return data->NodeType == 2 || page->MultiChoice();
}

// BeginRename must succeed before the editor opens, since it puts the current name into the label.
// The editable flag is set for this one edit, because Qt opens no editor on an item without it,
// and EditClosed removes it.
void TOrganizePicsDlg::StartEdit(uint8_t Kind, QTreeWidgetItem* Node)
{
    if (!Node || !Logic.BeginRename(Kind, Node))
        return;
    editing_ = Node;
    // Enter and Escape belong to the label editor meanwhile.
    btnOK->setDefault(false);
    btnOK->setAutoDefault(false);
    Node->setFlags(Node->flags() | Qt::ItemIsEditable);
    Trees[Kind]->editItem(Node, 0);
}

// Finishes what StartEdit began. editing_ is cleared at once, so a further close signal finds no
// node and merely cancels. After an accepted edit the node already holds the typed text, which
// EndRename replaces with the stored name.
void TOrganizePicsDlg::EditClosed(uint8_t Kind, bool Cancelled)
{
    QTreeWidgetItem* node = editing_;
    editing_ = nullptr;
    if (node)
        node->setFlags(node->flags() & ~Qt::ItemIsEditable);
    if (Cancelled || !node)
        Logic.CancelRename();
    else
        Logic.EndRename(Kind, node, node->text(0));
    btnOK->setDefault(true);
}
