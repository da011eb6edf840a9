/*
 * Turns the selected tree node into a map command and the result back into button states. A node's
 * data tells what it stands for: NodeType 1 is a heading and 2 an object, while Kind 3 is a
 * project and 4, 5 and 6 are global, album and project maps. Commands change the user settings,
 * the album or a project, then rebuild or rearrange the tree and recompute the flags, and
 * OnChanged lets the form copy these to its widgets. Database, ProjectId and CurrentEntry must be
 * set before Prepare, which checks rights and fills the tree.
 */
#include "app/maps/dialogs/ConfigMapsDlg.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/maps/dialogs/EditMapDlg.h"
#include "controls/views/CategoryNodes.h"
#include "model/DialogService.h"
#include "model/mapentries/MapEntry.h"
#include "model/widgets/CategoryTree.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

const char* const SNoRightsForProcess = "You do not have the required rights for this process.";

namespace {

// Accepts null, so callers can pass the data of a missing selection. Headings fail on NodeType and
// projects on Kind.
bool IsMapNode(const TCategoryNodeData* D)
{
    return D && D->NodeType == 2 && (D->Kind == 4 || D->Kind == 5 || D->Kind == 6);
}

// Needs an album. The filter is cleared first because conditions left on the collection would
// narrow the search. Callers must expect null when no map has the id.
ComPtr<IOrvelaMap> AlbumMapById(IOrvelaDatabase* Database, int Id)
{
    ComPtr<IOrvelaMaps> Maps = Database->GetMaps();
    Maps->GetFilter()->Clear();
    Maps->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Maps->First();
}

} // namespace

// The pointer belongs to the map entry held by the node. It must not be used once the node is
// deleted or the tree rebuilt, unless something else holds that entry. Headings, projects and
// entries of another class give null.
TMapConfigReader* TConfigMapsLogic::NodeReader(QTreeWidgetItem* Node)
{
    const TCategoryNodeData* D = CategoryNodeData(Node);
    if (!D || !D->OwnedObject)
        return nullptr;
    const ComPtr<IMapEntry> Entry = D->OwnedObject.As<IMapEntry>();
    if (!Entry)
        return nullptr;
    auto* Impl = dynamic_cast<TMapEntryImpl*>(Entry.Get());
    return Impl ? &Impl->Reader() : nullptr;
}

QTreeWidgetItem* TConfigMapsLogic::Selected() const
{
    return tree_->currentItem();
}

ComPtr<IOrvelaProject> TConfigMapsLogic::Project(int Id) const
{
    ComPtr<IOrvelaProjects> Projects = Database->GetProjects();
    Projects->GetFilter()->Clear();
    Projects->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return Projects->First();
}

// For a project map the project is the owner, not the object: map 12 in project 7 has ObjectId 12
// and OwnerId 7, and the result is 7. Headings and other maps give -1.
int TConfigMapsLogic::SelectedProjectId() const
{
    const TCategoryNodeData* D = CategoryNodeData(Selected());
    if (!D || D->NodeType != 2)
        return -1;
    if (D->Kind == 3)
        return D->ObjectId;
    if (D->Kind == 6)
        return D->OwnerId;
    return -1;
}

// Global maps are kept in the user settings, so a read-only album does not block them. The other
// kinds need an open album that can be written. D must not be null.
bool TConfigMapsLogic::Writable(const TCategoryNodeData* D) const
{
    return D->Kind == 4 || (Database && !Database->IsReadOnly());
}

void TConfigMapsLogic::Show()
{
    // An album without a server skips the check. With one, the refusal comes before the tree is
    // filled, and a missing trustee list or a user that is no trustee is refused just like one
    // without the rights.
    if (Database)
        if (ComPtr<IOrvelaServer> Server = Database->GetServer()) {
            const ComPtr<IOrvelaTrustees> Trustees = Database->GetTrustees();
            const ComPtr<IOrvelaUser> User = Server->GetCurrentUser();
            const ComPtr<IOrvelaTrustee> Trustee(User);
            if (!Trustees || !Trustee || !Trustees->HasEffectiveRights(Trustee.Get(), 0x90))
                throw Exception(QString::fromLatin1(SNoRightsForProcess));
        }
    RebuildMapTree();
    // If the project has no node in the tree, the selection made by the rebuild stays.
    if (ProjectId > 0) {
        TCategoryNodeData Key;
        Key.Kind = 3;
        Key.NodeType = 2;
        Key.ObjectId = ProjectId;
        if (QTreeWidgetItem* Node = FindCategoryTreeNode(tree_, Key))
            tree_->setCurrentItem(Node);
    }
    // Called directly because the selection may not have changed, in which case the tree sends no
    // signal and the flags would keep their starting values.
    SelectionChanged();
}

// Destroys the existing nodes, so node, data and reader pointers fetched earlier are dead
// afterwards. Busy state is ended on both paths, or an error while filling would leave it on.
void TConfigMapsLogic::RebuildMapTree()
{
    GetDialogService().BeginBusy();
    try {
        tree_->clear();
        QStringList Files;
        GetUserSettings()->GetStandardMaps(Files);
        // The fill names the node to select. CurrentEntry is passed along for it, and without an
        // album LoadsSmallSubtrees is not asked.
        QTreeWidgetItem* Node =
            FillMapTree(Files, Database, true, nullptr, tree_, CurrentEntry.Get(), GetMapController().Get(),
                        Database ? LoadsSmallSubtrees(Database) : false, GlobalCreators().MapEntryFromFile);
        tree_->setCurrentItem(Node);
    } catch (...) {
        GetDialogService().EndBusy();
        throw;
    }
    GetDialogService().EndBusy();
}

void TConfigMapsLogic::SelectionChanged()
{
    // With neither a project nor one of its maps selected, SameBounding keeps its last value; its
    // box is hidden then.
    if (const int Id = SelectedProjectId(); Id >= 0 && Database)
        if (const ComPtr<IOrvelaProject> P = Project(Id)) {
            // While this is set, SameBoundingClicked returns at once, so reading the option cannot
            // write it back.
            settingBox_ = true;
            const Variant V = P->GetOption(QStringLiteral("SameBounding"));
            // A project that has no value stored for the option counts as off.
            SameBounding = !V.IsEmpty() && !V.IsNull() && V.AsBoolean();
            settingBox_ = false;
        }
    UpdateButtons();
}

void TConfigMapsLogic::UpdateButtons()
{
    QTreeWidgetItem* Node = Selected();
    const TCategoryNodeData* D = CategoryNodeData(Node);
    const bool ReadOnly = Database && Database->IsReadOnly();
    const bool Map = IsMapNode(D);
    TMapConfigReader* R = Map ? NodeReader(Node) : nullptr;
    // Asks for no reader, so a map that cannot be opened can still be deleted, whereas editing
    // needs a loaded configuration that is not read-only.
    DeleteEnabled = Map && Writable(D);
    EditEnabled = R && !R->Failed && R->MapConfig && !R->MapConfig->Get_ReadOnly() && Writable(D);
    DefaultVisible = Map && D->Kind == 4;
    // The first global map is the default already, so the command is off at position 0 and on from
    // 1.
    DefaultEnabled = DefaultVisible && Node->parent() && Node->parent()->indexOfChild(Node) > 0;
    ProjectControlsVisible = D && D->NodeType == 2 && (D->Kind == 3 || D->Kind == 6) && Database && !ReadOnly;
    UpEnabled = DownEnabled = false;
    if (Map && D->Kind == 6 && !ReadOnly && Node->parent()) {
        QTreeWidgetItem* Parent = Node->parent();
        const int I = Parent->indexOfChild(Node);
        const TCategoryNodeData* Prev = I > 0 ? CategoryNodeData(Parent->child(I - 1)) : nullptr;
        // The node above must be a map of the project as well. With three maps at positions 0 to
        // 2, the first can go down only, the middle one both ways and the last up only.
        UpEnabled = Prev && Prev->Kind == 6 && Prev->NodeType == 2;
        DownEnabled = I + 1 < Parent->childCount();
    }
    // Comes last, so that the listener sees a complete set of flags.
    if (OnChanged)
        OnChanged();
}

void TConfigMapsLogic::Expanding(QTreeWidgetItem* Node)
{
    ExpandCategoryTreeNode(Database, Node, GetMapController().Get());
}

void TConfigMapsLogic::Add()
{
    // The selection decides where the new map goes, and a global map is the fallback. NodeType is
    // not tested, so a heading counts like the nodes under it; a heading of kind 3 or 6 gives kind
    // 6 with id -1, as it names no project.
    uint8_t Kind = 4;
    int Id = -1;
    if (const TCategoryNodeData* D = CategoryNodeData(Selected())) {
        if (D->Kind == 5)
            Kind = 5;
        else if (D->Kind == 3 || D->Kind == 6) {
            Kind = 6;
            Id = SelectedProjectId();
        }
    }
    // The null Reader is what sets adding apart from Edit, which passes the node's own. Made lasts
    // until the end of this method; the tree gets its readers from the rebuild.
    std::unique_ptr<TMapConfigReader> Made;
    TMapConfigReader* Reader = nullptr;
    if (ExecuteEditMapDlg(tree_->window(), Database, {}, Made, Reader, Kind, Id)) {
        RebuildMapTree();
        UpdateButtons();
    }
}

void TConfigMapsLogic::Edit()
{
    QTreeWidgetItem* Node = Selected();
    const TCategoryNodeData* D = CategoryNodeData(Node);
    TMapConfigReader* Reader = NodeReader(Node);
    if (!D || !Reader)
        return;
    // Copied out of the node data before the dialog runs. After a successful edit the rebuild
    // destroys the node, and D and Reader with it.
    uint8_t Kind = D->Kind;
    int Id = D->Kind == 6 ? D->OwnerId : -1;
    std::unique_ptr<TMapConfigReader> Made;
    if (ExecuteEditMapDlg(tree_->window(), Database, {}, Made, Reader, Kind, Id)) {
        RebuildMapTree();
        UpdateButtons();
    }
}

void TConfigMapsLogic::Delete()
{
    QTreeWidgetItem* Node = Selected();
    const TCategoryNodeData* D = CategoryNodeData(Node);
    if (!IsMapNode(D))
        return;
    // Releases the hold on an entry that may be the one being deleted. This happens before the
    // question, so after Cancel there is no current entry either.
    CurrentEntry.Reset();
    TMapConfigReader* Reader = NodeReader(Node);
    if (D->Kind == 4) {
        if (GetDialogService().MessageBox(QStringLiteral("Really remove map from %1?").arg(QStringLiteral("Fotarium")),
                                          mdtConfirmation, mbYes | mbCancel, 0, 0) != mrYes)
            return;
        // Needs the reader, which goes with the node, so it must come before the deletion.
        if (Reader)
            DeleteMapViewState(*Reader, nullptr);
        // A global map is removed by saving the list of the nodes that remain, which is why the
        // node has to go first.
        delete Node;
        SaveGlobalMapOrder();
    } else {
        // A map that cannot be opened has no reader; its album map is found by its id.
        const ComPtr<IOrvelaMap> Map = Reader && Reader->AlbumMap ? Reader->AlbumMap : AlbumMapById(Database, D->ObjectId);
        if (!Map)
            return;
        // The lock is held while the question is open, so the map asked about is the one deleted.
        // Cancel gives it back; the deleting path ends in Map->Delete without an unlock.
        Map->Lock();
        // A relative map gets the warning about its files whichever kind it is; the kind picks the
        // text for the rest.
        const QString Question = Map->IsRelative() ? QStringLiteral("Really delete map including all connected files?")
                                 : D->Kind == 5   ? QStringLiteral("Really delete map from this album?")
                                                  : QStringLiteral("Really delete map from this project?");
        if (GetDialogService().MessageBox(Question, mdtConfirmation, mbYes | mbCancel, 0, 0) != mrYes) {
            Map->Unlock();
            return;
        }
        // Carries just the album map, for DeleteMapViewState to work with when the node has no
        // reader.
        TMapConfigReader Key;
        Key.AlbumMap = Map;
        if (D->Kind == 6) {
            const ComPtr<IOrvelaProject> P = Project(D->OwnerId);
            if (P) {
                P->Lock();
                try {
                    // The id leaves the project's list before the map itself is deleted, so the
                    // list does not keep an id without a map. An id that is not in the list is
                    // passed over, and an error here releases both locks.
                    const ComPtr<IOrvelaIntList> Ids = P->GetMapIds();
                    if (const int I = Ids->IndexOf(Map->GetId()); I >= 0)
                        Ids->Delete(I);
                } catch (...) {
                    P->Unlock();
                    Map->Unlock();
                    throw;
                }
                P->Unlock();
            }
            DeleteMapViewState(Reader ? *Reader : Key, P.Get());
        } else {
            DeleteMapViewState(Reader ? *Reader : Key, nullptr);
        }
        Map->Delete();
        // The reader must let go of the deleted map before the node, and the reader with it, is
        // destroyed.
        if (Reader)
            Reader->AlbumMap.Reset();
        delete Node;
    }
    RebuildMapTree();
    UpdateButtons();
}

// The order of the nodes is the truth here, and the stored list is rewritten from it. A node
// without a reader uses its ObjectId as an index into the stored list, so that list is read before
// it is overwritten. Example: from a, b, c the node of b is deleted and c cannot be opened; a
// gives its own file, c gives entry 2, and a, c is saved.
void TConfigMapsLogic::SaveGlobalMapOrder()
{
    QStringList Files;
    QStringList Old;
    GetUserSettings()->GetStandardMaps(Old);
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* Heading = tree_->topLevelItem(i);
        const TCategoryNodeData* H = CategoryNodeData(Heading);
        if (!H || H->Kind != 4 || H->NodeType != 1)
            continue;
        for (int c = 0; c < Heading->childCount(); ++c) {
            QTreeWidgetItem* Child = Heading->child(c);
            if (TMapConfigReader* R = NodeReader(Child))
                Files << R->MapFile;
            else if (const TCategoryNodeData* D = CategoryNodeData(Child); D && D->ObjectId < Old.size())
                Files << Old.at(D->ObjectId); // a map that cannot be opened keeps its entry
        }
    }
    GetUserSettings()->SetStandardMaps(Files);
    // The maps loaded under the former list are dropped, so they do not outlive it.
    ClearGlobalMaps();
}

// Being first in the list is what makes a map the default: choosing c in a, b, c saves c, a, b.
// The kind is not checked here; the form shows the button for global maps only.
void TConfigMapsLogic::SetDefault()
{
    QTreeWidgetItem* Node = Selected();
    if (!Node || !Node->parent())
        return;
    QTreeWidgetItem* Parent = Node->parent();
    Parent->insertChild(0, Parent->takeChild(Parent->indexOfChild(Node)));
    // Taking the node out moves the selection elsewhere, so it has to be set again.
    tree_->setCurrentItem(Node);
    SaveGlobalMapOrder();
    UpdateButtons();
}

void TConfigMapsLogic::SameBoundingClicked(bool Checked)
{
    if (settingBox_)
        return;
    const ComPtr<IOrvelaProject> P = Project(SelectedProjectId());
    try {
        // The check sits inside the outer try, so that a missing project also resets the box,
        // which the click has already changed. SelectionChanged restores it through the flags, and
        // the rethrown error then gets its message in Run.
        if (!P)
            throw Exception(QStringLiteral("Project not found."));
        P->Lock();
        try {
            P->SetOption(QStringLiteral("SameBounding"), Variant(Checked));
        } catch (...) {
            P->Unlock();
            throw;
        }
        P->Unlock();
    } catch (...) {
        SelectionChanged();
        throw;
    }
    SameBounding = Checked;
    UpdateButtons();
}

void TConfigMapsLogic::Move(bool Up)
{
    QTreeWidgetItem* Node = Selected();
    const TCategoryNodeData* D = CategoryNodeData(Node);
    if (!D || D->Kind != 6 || D->NodeType != 2 || !Node->parent())
        return;
    const ComPtr<IOrvelaProject> P = Project(D->OwnerId);
    if (!P)
        return;
    // The stored order changes first, under the project's lock; if that fails, the tree is left as
    // it was. Moving 8 up in 5, 8, 9 finds it at 1 and exchanges 1 with 0, giving 8, 5, 9. At
    // either end the list stays unchanged.
    P->Lock();
    try {
        const ComPtr<IOrvelaIntList> Ids = P->GetMapIds();
        const int I = Ids->IndexOf(D->ObjectId);
        if (I >= 0 && (Up ? I > 0 : I + 1 < Ids->GetCount()))
            Ids->Exchange(I, Up ? I - 1 : I + 1);
    } catch (...) {
        P->Unlock();
        throw;
    }
    P->Unlock();
    QTreeWidgetItem* Parent = Node->parent();
    // This is the position among the tree nodes, unlike the list position above. Removing the node
    // shifts its followers up, so I + 1 lands just behind the next one: a in a, b, c is taken from
    // 0 and inserted at 1, giving b, a, c. UpEnabled and DownEnabled keep the target inside the
    // parent.
    const int I = Parent->indexOfChild(Node);
    Parent->takeChild(I);
    Parent->insertChild(Up ? I - 1 : I + 1, Node);
    tree_->setCurrentItem(Node);
    UpdateButtons();
}

void TConfigMapsLogic::MoveUp()
{
    Move(true);
}

void TConfigMapsLogic::MoveDown()
{
    Move(false);
}

// ---------------------------------------------------------------------------------------

TConfigMapsDlg::TConfigMapsDlg(QWidget* Owner) : QDialog(Owner), trvMaps(new QTreeWidget(this)), logic(trvMaps)
{
    // The tree is declared before logic in the class, so it exists when logic receives it.
    setWindowTitle(QStringLiteral("Organize Maps"));
    auto* Main = new QHBoxLayout(this);
    auto* Left = new QVBoxLayout;
    Left->addWidget(new QLabel(QStringLiteral("Available maps"), this));
    trvMaps->setHeaderHidden(true);
    Left->addWidget(trvMaps, 1);
    auto* Order = new QHBoxLayout;
    btnPrjUp = new QToolButton(this);
    btnPrjUp->setArrowType(Qt::UpArrow);
    btnPrjDown = new QToolButton(this);
    btnPrjDown->setArrowType(Qt::DownArrow);
    chkPrjSameBounding = new QCheckBox(QStringLiteral("Identical section"), this);
    Order->addWidget(btnPrjUp);
    Order->addWidget(btnPrjDown);
    Order->addWidget(chkPrjSameBounding);
    Order->addStretch(1);
    Left->addLayout(Order);
    Main->addLayout(Left, 1);
    auto* Right = new QVBoxLayout;
    btnLoad = new QPushButton(QStringLiteral("Add..."), this);
    btnEdit = new QPushButton(QStringLiteral("Properties..."), this);
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    btnGlobalDefault = new QPushButton(QStringLiteral("Default"), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    auto* btnHelp = new QPushButton(QStringLiteral("Help"), this);
    for (QPushButton* B : {btnLoad, btnEdit, btnDelete, btnGlobalDefault})
        Right->addWidget(B);
    Right->addStretch(1);
    Right->addWidget(btnClose);
    Right->addWidget(btnHelp);
    Main->addLayout(Right);
    resize(520, 400);

    // Selection changes caused by Refresh itself are ignored, or refreshing could start another
    // round.
    connect(trvMaps, &QTreeWidget::currentItemChanged, this, [this] {
        if (!refreshing_)
            Run([this] { logic.SelectionChanged(); });
    });
    connect(trvMaps, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* Node) {
        Run([this, Node] { logic.Expanding(Node); });
    });
    connect(trvMaps, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click can hit a node of another sort, so it is held to the same condition as
        // the button.
        if (logic.EditEnabled)
            Run([this] { logic.Edit(); });
    });
    connect(btnLoad, &QPushButton::clicked, this, [this] { Run([this] { logic.Add(); }); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { Run([this] { logic.Edit(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { Run([this] { logic.Delete(); }); });
    connect(btnGlobalDefault, &QPushButton::clicked, this, [this] { Run([this] { logic.SetDefault(); }); });
    connect(btnPrjUp, &QToolButton::clicked, this, [this] { Run([this] { logic.MoveUp(); }); });
    connect(btnPrjDown, &QToolButton::clicked, this, [this] { Run([this] { logic.MoveDown(); }); });
    // Uses clicked because setChecked in Refresh does not send it; the toggled signal would turn a
    // refresh into a write to the project.
    connect(chkPrjSameBounding, &QCheckBox::clicked, this, [this](bool Checked) {
        Run([this, Checked] { logic.SameBoundingClicked(Checked); });
    });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    logic.OnChanged = [this] { Refresh(); };
}

TConfigMapsDlg::~TConfigMapsDlg()
{
    // The members and child widgets are destroyed after this body, and a late UpdateButtons must
    // not reach Refresh on a half-destroyed form.
    logic.OnChanged = nullptr;
}

void TConfigMapsDlg::Prepare()
{
    // Runs outside Run on purpose of the contract: a refusal reaches the caller as an exception,
    // not as a message box.
    logic.Show();
}

// Keeps errors of a command from escaping into Qt's event handling; types other than Exception
// still pass. The refresh afterwards brings the widgets back in line with the flags, for example a
// box whose click had no effect.
void TConfigMapsDlg::Run(const std::function<void()>& Command)
{
    try {
        Command();
    } catch (const Exception& E) {
        GetDialogService().MessageBox(E.Message(), mdtError, mbOK, 0, 0);
        Refresh();
    }
}

// Copies flags to widgets and decides nothing itself, so it can be called again at no cost to the
// data.
void TConfigMapsDlg::Refresh()
{
    refreshing_ = true;
    btnDelete->setEnabled(logic.DeleteEnabled);
    btnEdit->setEnabled(logic.EditEnabled);
    btnGlobalDefault->setVisible(logic.DefaultVisible);
    btnGlobalDefault->setEnabled(logic.DefaultEnabled);
    btnPrjUp->setVisible(logic.ProjectControlsVisible);
    btnPrjDown->setVisible(logic.ProjectControlsVisible);
    chkPrjSameBounding->setVisible(logic.ProjectControlsVisible);
    btnPrjUp->setEnabled(logic.UpEnabled);
    btnPrjDown->setEnabled(logic.DownEnabled);
    chkPrjSameBounding->setChecked(logic.SameBounding);
    refreshing_ = false;
}
