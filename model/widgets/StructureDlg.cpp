/*
 * Runs the dialog in which the user picks one category or checks several. Both public functions go
 * through Execute, which drops the categories the album does not use, copies the settings into a
 * form on the stack and runs it; the first show then fills the tree. SelectionMode 1 works with
 * the Checked flags in the node data, mode 0 with the tree's selected node. The caller's Selection
 * is both input and output: Fill reads it to preselect nodes, and OkClick replaces it with copies
 * of the chosen node data. Since Fill reads the form's fields, they must be set before the form is
 * shown.
 */
#include "model/widgets/StructureDlg.h"

#include "controls/base/XControls.h"
#include "controls/dialogs/OwnSkin.h"
#include "model/ComponentClients.h"
#include "model/widgets/CategoryTree.h"

#include <QPointer>
#include <QShowEvent>

namespace {

bool OptionOn(IOrvelaDatabase* Db, const char* Name)
{
    return AlbumOptionOn(Db, QString::fromLatin1(Name));
}

// Visits Node itself and then its descendants, depth first. It reaches only items that exist in
// the tree, so a level that has not been loaded yet is passed over. Node must not be null.
void ForEachBelow(QTreeWidgetItem* Node, const std::function<void(QTreeWidgetItem*)>& Fn)
{
    Fn(Node);
    for (int i = 0; i < Node->childCount(); ++i)
        ForEachBelow(Node->child(i), Fn);
}

// NodeType 1 marks the headings such as "Themes" and "Folders", which the check handlers and
// SelectItem leave alone. Null data gives false, so a caller that goes on to use the data needs
// its own null test.
bool IsRoot(const TCategoryNodeData* Data)
{
    return Data && Data->NodeType == 1;
}

// The QPointer turns null by itself when the skin is destroyed, so Execute then finds no default
// instead of a dangling pointer.
QPointer<TspSkinData>& LookSkin()
{
    static QPointer<TspSkinData> skin;
    return skin;
}

QPointer<TXImageList>& LookImages()
{
    static QPointer<TXImageList> images;
    return images;
}

// Returns the dialog's result code. A null Fix means the caller has no use for the check box, and
// the form is shown without it.
int Execute(TspSkinData* SkinData, const QString& Caption, int HelpContext, TXImageList* Images,
            uint8_t SelectionMode, IOrvelaDatabase* Database, uint8_t Categories, uint16_t ContentOptions,
            uint16_t AllowedNodeTypes, TCategorySelection& Selection, bool* Fix, bool ProjectsSelectable)
{
    // The look from SetCategoryDialogLook fills in only for a null argument. Both may still be
    // null afterwards; the form then keeps its own skin object without loading anything into it.
    if (!SkinData)
        SkinData = LookSkin().data();
    if (!Images)
        Images = LookImages().data();
    // Kinds the album does not use are left out.
    if (!OptionOn(Database, "UseTags"))
        Categories &= uint8_t(~ccThemes);
    if (!OptionOn(Database, "UseFolders"))
        Categories &= uint8_t(~ccFolders);
    if (!OptionOn(Database, "UseRoutes"))
        Categories &= uint8_t(~ccRoutes);
    // Both project bits must go, because either of them alone is enough for Fill to build the
    // "Projects" branch.
    if (!OptionOn(Database, "UseProjects"))
        Categories &= uint8_t(~(ccProjects | ccProjectMaps));
    TStructureDlg form;
    // The form has a skin object of its own, so the contents are carried over through a stored
    // copy. The caller's skin is not attached to the form's controls.
    if (SkinData) {
        TspCompressedStoredSkin stored;
        SkinData->StoreToCompressedStoredSkin(stored);
        form.dskSkinData->LoadCompressedStoredSkin(stored);
    }
    form.trvCategories->SetImages(Images);
    // These assignments have to precede the run below: showing the form triggers Fill, which
    // builds the tree once from them.
    form.Database = Database;
    form.setWindowTitle(Caption);
    form.setProperty("HelpContext", HelpContext);
    form.SelectionMode = SelectionMode;
    form.Categories = Categories;
    form.ContentOptions = ContentOptions;
    form.AllowedNodeTypes = AllowedNodeTypes;
    // The form keeps a pointer to the caller's list, which is valid because the form ends with
    // this call.
    form.Selection = &Selection;
    form.ProjectsSelectable = ProjectsSelectable;
    if (!Fix)
        form.HideFixBox();
    else
        form.chkFix->setChecked(*Fix);
    // A runner that has been set takes the place of exec and supplies the result code. The tree is
    // filled through showEvent, so a runner that does not show the form gets an empty tree unless
    // FormShow is called.
    const int result = StructureDlgRunner() ? StructureDlgRunner()(form) : form.exec();
    // Leaving here keeps the caller's Fix as it was; Selection is untouched as well unless OkClick
    // has run.
    if (result != QDialog::Accepted)
        return result;
    if (Fix)
        *Fix = form.chkFix->isChecked();
    return result;
}

} // namespace

// Only weak references are kept, so the caller remains the owner and must keep both objects alive
// for as long as they should serve as defaults.
void SetCategoryDialogLook(TspSkinData* SkinData, TXImageList* Images)
{
    LookSkin() = SkinData;
    LookImages() = Images;
}

// Returns a reference so that a runner can be assigned through it. While it is empty, Execute uses
// exec.
TStructureDlgRunner& StructureDlgRunner()
{
    static TStructureDlgRunner runner;
    return runner;
}

// Builds the controls at fixed positions but leaves the tree empty, since the album and the mode
// are assigned only after construction. ownSkin_ is initialised from dskSkinData, so dskSkinData
// has to stay declared ahead of it in the class.
TStructureDlg::TStructureDlg(QWidget* Owner)
    : QDialog(Owner), dskSkinData(new TspSkinData), ownSkin_(dskSkinData)
{
    setObjectName(QStringLiteral("StructureDlg"));
    setWindowTitle(QStringLiteral("Select category"));
    lblCategories = new TXspSkinStdLabel(this);
    lblCategories->setObjectName(QStringLiteral("lblCategories"));
    lblCategories->setText(QStringLiteral("Categories:"));
    lblCategories->setGeometry(8, 8, 300, 16);
    pnCategories = new TXspSkinPanel(this);
    pnCategories->setObjectName(QStringLiteral("pnCategories"));
    pnCategories->setGeometry(8, 26, 300, 320);
    trvCategories = new TXspSkinTreeView(pnCategories);
    trvCategories->setObjectName(QStringLiteral("trvCategories"));
    trvCategories->setHeaderHidden(true);
    trvCategories->setGeometry(2, 2, 296, 316);
    chkFix = new TXspSkinCheckRadioBox(this);
    chkFix->setObjectName(QStringLiteral("chkFix"));
    chkFix->setText(QStringLiteral("Fix filter settings"));
    chkFix->setGeometry(8, 352, 300, 20);
    auto button = [this](const char* Name, const char* Caption, int X) {
        auto* b = new TXspSkinButton(this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(QString::fromLatin1(Caption));
        b->setGeometry(X, 380, 94, 26);
        return b;
    };
    btnOk = button("btnOk", "OK", 8);
    btnCancel = button("btnCancel", "Cancel", 111);
    btnHelp = button("btnHelp", "Help", 214);
    btnOk->setDefault(true);
    setFixedSize(316, 414);
    // The controls receive the form's skin object now, although Execute loads its contents later.
    // The cast skips a widget that is not a skin client.
    for (QWidget* w : std::initializer_list<QWidget*>{lblCategories, pnCategories, chkFix, btnOk, btnCancel, btnHelp})
        if (auto* client = dynamic_cast<TXSkinClient*>(w))
            client->SetSkinData(dskSkinData);
    trvCategories->SetSkinData(dskSkinData);

    mnupStruktur = new TXspSkinPopupMenu(this);
    mnupStruktur->setObjectName(QStringLiteral("mnupStruktur"));
    mipSelect = mnupStruktur->addAction(QStringLiteral("Select item"));
    mipDeselect = mnupStruktur->addAction(QStringLiteral("Deselect item"));
    mipSep1 = mnupStruktur->addSeparator();
    mipSelectSubs = mnupStruktur->addAction(QStringLiteral("Select item and all sub-items"));
    mipDeselectSubs = mnupStruktur->addAction(QStringLiteral("Deselect item and all sub-items"));
    // Fill shows these two again in SelectionMode 1.
    mipSelectSubs->setVisible(false);
    mipDeselectSubs->setVisible(false);
    connect(mipSelect, &QAction::triggered, this, [this] { SelectItem(true, false); });
    connect(mipDeselect, &QAction::triggered, this, [this] { SelectItem(false, false); });
    connect(mipSelectSubs, &QAction::triggered, this, [this] { SelectItem(true, true); });
    connect(mipDeselectSubs, &QAction::triggered, this, [this] { SelectItem(false, true); });

    // The choice is copied out before accept, so Selection is complete by the time the dialog's
    // result reaches the caller.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        OkClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // For headings, and in mode 0, State is left exactly as the tree passed it in.
    trvCategories->OnGetCheckedState = [this](QObject*, QTreeWidgetItem* Node, TCheckedState& State) {
        const TCategoryNodeData* d = CategoryNodeData(Node);
        if (SelectionMode == 1 && d && !IsRoot(d))
            State = d->Checked ? nodeChecked : nodeUnchecked;
    };
    // The mark is kept in the node data. opToggle derives State from the old flag before flipping
    // it: a checked node gives nodeUnchecked and Checked becomes false. Another operation takes
    // the wanted state from State, which is how Mark uses it.
    trvCategories->OnSetCheckedState = [this](QObject*, QTreeWidgetItem* Node, TCheckOperation Op,
                                              TCheckedState& State) {
        TCategoryNodeData* d = CategoryNodeData(Node);
        if (d && !IsRoot(d)) {
            if (Op == opToggle) {
                State = d->Checked ? nodeUnchecked : nodeChecked;
                d->Checked = !d->Checked;
            } else {
                d->Checked = State == nodeChecked;
            }
        }
        UpdateOkButton();
    };
    connect(trvCategories, &QTreeWidget::currentItemChanged, this, [this] { UpdateOkButton(); });
    // Loads the children of a lazy node when it is opened. mapController_ is null unless Fill
    // created one for the project maps.
    trvCategories->OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) {
        ExpandCategoryTreeNode(Database.Get(), Node, mapController_.Get());
    };
    trvCategories->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(trvCategories, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        // itemAt gives null for a click on empty space. ContextPopup runs in both modes, but the
        // menu opens only in mode 1, where there are marks to set.
        ContextPopup(trvCategories->itemAt(Pos));
        if (SelectionMode == 1)
            mnupStruktur->popup(trvCategories->viewport()->mapToGlobal(Pos));
    });
}

// The child controls are deleted by the QWidget base destructor, after this class's members are
// gone. The nodes and the skin are therefore dealt with here, while the controls, mapController_
// and ownSkin_ all still exist.
TStructureDlg::~TStructureDlg()
{
    trvCategories->clear();
    ReleaseOwnSkin(this);
}

// Closes the gap the hidden box leaves: the shift is 380 - 352 = 28, so the buttons move up to 352
// and the height drops from 414 to 386. A second call finds a shift of 0 and changes nothing.
void TStructureDlg::HideFixBox()
{
    chkFix->hide();
    const int shift = btnOk->y() - chkFix->y();
    for (QWidget* b : {static_cast<QWidget*>(btnOk), static_cast<QWidget*>(btnCancel), static_cast<QWidget*>(btnHelp)})
        b->move(b->x(), b->y() - shift);
    setFixedSize(width(), height() - shift);
}

void TStructureDlg::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    FormShow();
}

void TStructureDlg::FormShow()
{
    // A dialog can be shown more than once; refilling would throw away the user's marks and opened
    // levels. The flag is set before Fill, so a fill that raised an exception is not repeated on
    // the next show.
    if (filled_)
        return;
    filled_ = true;
    Fill();
}

void TStructureDlg::Fill()
{
    TXspSkinTreeView* tree = trvCategories;
    IOrvelaDatabase* db = Database.Get();
    // Painting is off during the fill, and the earlier setting is restored on both the normal and
    // the exception path; otherwise the tree would stay frozen.
    const bool enabled = tree->updatesEnabled();
    tree->setUpdatesEnabled(false);
    try {
        tree->clear();
        const bool small = LoadsSmallSubtrees(db);
        // ContentOptions carries the builder flags next to the bits for the fixed nodes. The mask
        // passes on just 8 and 4, so with both set the builders get 12.
        const int flags = ContentOptions & (cfNotAssigned | cfObjects);
        // Fixed nodes have object id 0 and no parent, so Kind and NodeType tell them apart. The
        // order of the calls below is the order on screen.
        auto top = [tree](uint8_t Kind, uint8_t NodeType, int Image, const char* Text) {
            return AddCategoryNode(tree, nullptr, QString::fromLatin1(Text),
                                   NewCategoryNodeData(Kind, NodeType, 0, Image, QString()));
        };
        if (ContentOptions & coAllPictures)
            top(0, 0, ciAllPictures, "All pictures");
        if (ContentOptions & coLastRead)
            top(0, 6, ciLastRead, "Last read");
        if (Categories & ccThemes) {
            QTreeWidgetItem* root = top(1, 1, ciTheme, "Themes");
            FillThemeTree(db, 0, small, tree, root, flags);
            root->setExpanded(true);
        }
        if (Categories & ccFolders) {
            QTreeWidgetItem* root = top(0, 1, ciFolder, "Folders");
            FillFolderTree(db, 0, small, tree, root, flags);
            root->setExpanded(true);
        }
        if (Categories & ccRoutes) {
            QTreeWidgetItem* root = top(2, 1, ciRoute, "Routes");
            FillRouteTree(db, 0, small, tree, root, flags);
            root->setExpanded(true);
        }
        if (Categories & (ccProjects | ccProjectMaps)) {
            QTreeWidgetItem* root = top(3, 1, ciProject, "Projects");
            // The maps of the projects need a map controller of their own.
            if (Categories & ccProjectMaps)
                mapController_ = CoMapController::Create();
            // Without ccProjectMaps the controller is null and the projects come without map
            // nodes. It is held in a member because levels opened later need it too.
            FillProjectTree(db, 0, small, tree, root, flags, mapController_.Get());
            root->setExpanded(true);
        }
        if (ContentOptions & coMarked)
            top(0, 4, ciMarked, "Marked");
        if ((ContentOptions & coSearchResults) && IsTrue(db->HasSearchResult()))
            top(0, 5, ciSearchResults, "Search results");
        if (ContentOptions & coRecycleBin)
            top(0, 8, ciRecycleBin, "Recycle bin");
        if ((ContentOptions & coOfflineMedia) && (db->GetCapabilities() & dbcOfflineMedia)) {
            QTreeWidgetItem* heading = top(0, 7, ciOfflineMedium, "Offline Media");
            FillOfflineMediaTree(db, tree, 0, heading);
            heading->setExpanded(true);
        }
        if (tree->topLevelItemCount() > 0) {
            // Selected before the wanted entries are looked up, so mode 0 has a selection even
            // when none of them is found.
            if (SelectionMode == 0)
                tree->SelectNodeSilently(tree->topLevelItem(0));
            // An empty list stands in for a null Selection, so the loop needs no separate case.
            static const TCategorySelection noSelection;
            for (const std::unique_ptr<TCategoryNodeData>& wanted : Selection ? *Selection : noSelection) {
                QTreeWidgetItem* node = FindCategoryTreeNode(tree, *wanted);
                // A node in a level not loaded yet is found through its ancestors.
                if (!node && wanted->NodeType == 2) {
                    // Kind picks the search that matches the builder: 0 folders, 1 themes, 2
                    // routes, 3 projects. For other kinds, such as 6, the node stays null and the
                    // entry is skipped.
                    switch (wanted->Kind) {
                    case 0:
                        node = LocateFolderTreeNode(tree, db, wanted->ObjectId);
                        break;
                    case 1:
                        node = LocateThemeTreeNode(tree, db, wanted->ObjectId);
                        break;
                    case 2:
                        node = LocateRouteTreeNode(tree, db, wanted->ObjectId);
                        break;
                    case 3:
                        node = LocateProjectTreeNode(tree, db, wanted->ObjectId);
                        break;
                    default:
                        break;
                    }
                }
                // An entry with no node is passed over silently, and pressing OK then returns a
                // list without it.
                if (!node)
                    continue;
                if (SelectionMode == 1)
                    CategoryNodeData(node)->Checked = true;
                else
                    tree->SelectNodeSilently(node);
                // Opens the ancestors so the node can be seen; the node's own children stay as
                // they are.
                for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
                    up->setExpanded(true);
            }
        }
        if (SelectionMode == 1) {
            mipSelectSubs->setVisible(true);
            mipDeselectSubs->setVisible(true);
        }
    } catch (...) {
        tree->setUpdatesEnabled(enabled);
        throw;
    }
    tree->setUpdatesEnabled(enabled);
    // The marks set above bypass OnSetCheckedState, so the OK button has to be brought up to date
    // here.
    UpdateOkButton();
}

bool TStructureDlg::Choosable(const TCategoryNodeData& Data) const
{
    // AllowedNodeTypes has one bit for each NodeType: 6 (binary 110) allows types 1 and 2. Types
    // above 15 have no bit in the 16-bit mask and are refused before the shift.
    if (Data.NodeType > 15 || (AllowedNodeTypes & (1u << Data.NodeType)) == 0)
        return false;
    // When project maps are asked for, an allowed type is not enough: a folder (kind 0) is
    // refused, a map (kind 6) accepted, and a project only with ProjectsSelectable.
    if (Categories & ccProjectMaps)
        return Data.Kind == 6 || (ProjectsSelectable && Data.Kind == 3);
    return true;
}

// In mode 1 a single checked node that is not choosable disables OK. With nothing selected or
// checked the button stays enabled, and OkClick then returns an empty list.
void TStructureDlg::UpdateOkButton()
{
    bool ok = true;
    if (SelectionMode == 0) {
        if (const TCategoryNodeData* d = CategoryNodeData(trvCategories->GetSelectedNode()))
            ok = Choosable(*d);
    } else {
        ForEachCategoryNode(trvCategories, [&](QTreeWidgetItem* node) {
            const TCategoryNodeData* d = CategoryNodeData(node);
            if (d && d->Checked && !Choosable(*d))
                ok = false;
        });
    }
    btnOk->setEnabled(ok);
}

void TStructureDlg::OkClick()
{
    if (!Selection)
        return;
    // Emptied first, so the entries that came in as the preselection do not mix with the result.
    // Mode 1 then adds the checked nodes in tree order.
    Selection->clear();
    if (SelectionMode == 0) {
        if (const TCategoryNodeData* d = CategoryNodeData(trvCategories->GetSelectedNode()))
            Selection->emplace_back(CopyCategoryNodeData(*d));
    } else {
        ForEachCategoryNode(trvCategories, [&](QTreeWidgetItem* node) {
            if (const TCategoryNodeData* d = CategoryNodeData(node); d && d->Checked)
                Selection->emplace_back(CopyCategoryNodeData(*d));
        });
    }
    // The copies own no map entry: that stays with the tree.
    for (std::unique_ptr<TCategoryNodeData>& d : *Selection)
        d->OwnedObject.Reset();
}

// Goes through the tree's own handler with opSet, so menu commands and clicks change the flag and
// the OK button in one place.
void TStructureDlg::Mark(QTreeWidgetItem* Node, bool Checked)
{
    TCheckedState state = Checked ? nodeChecked : nodeUnchecked;
    if (trvCategories->OnSetCheckedState)
        trvCategories->OnSetCheckedState(trvCategories, Node, opSet, state);
}

void TStructureDlg::SelectItem(bool Select, bool WithSubItems)
{
    QTreeWidgetItem* node = popupNode_;
    // popupNode_ is the target, not the tree's selected node. A null node or a heading ends the
    // command, even with sub-items asked for.
    if (!node || IsRoot(CategoryNodeData(node)))
        return;
    if (WithSubItems)
        ForEachBelow(node, [&](QTreeWidgetItem* n) {
            if (!IsRoot(CategoryNodeData(n)))
                Mark(n, Select);
        });
    else
        Mark(node, Select);
    // The flags changed in the node data, not in the items themselves, so the view is told to
    // repaint.
    trvCategories->viewport()->update();
}

// Passing null for Fix hides the box. False means the dialog was not accepted.
bool SelectCategories(TspSkinData* SkinData, const QString& Caption, int HelpContext, TXImageList* Images,
                      uint8_t SelectionMode, IOrvelaDatabase* Database, uint8_t Categories, uint16_t ContentOptions,
                      uint16_t AllowedNodeTypes, TCategorySelection& Selection, bool ProjectsSelectable)
{
    return Execute(SkinData, Caption, HelpContext, Images, SelectionMode, Database, Categories, ContentOptions,
                   AllowedNodeTypes, Selection, nullptr, ProjectsSelectable) == QDialog::Accepted;
}

// Fix sets the box's initial state and receives its final one, but only when the dialog is
// accepted.
bool SelectCategoriesFixable(TspSkinData* SkinData, const QString& Caption, int HelpContext, TXImageList* Images,
                             uint8_t SelectionMode, IOrvelaDatabase* Database, uint8_t Categories,
                             uint16_t ContentOptions, uint16_t AllowedNodeTypes, TCategorySelection& Selection,
                             bool& Fix, bool ProjectsSelectable)
{
    return Execute(SkinData, Caption, HelpContext, Images, SelectionMode, Database, Categories, ContentOptions,
                   AllowedNodeTypes, Selection, &Fix, ProjectsSelectable) == QDialog::Accepted;
}
