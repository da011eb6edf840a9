/*
 * Lets the user pick a user or group, see the effective rights of one, and edit the rights
 * assigned on an object, on its pictures or on an album. Logic classes hold the data and the
 * dialogs show it. The rights editor works on copies: Load reads the server's trustee lists into
 * entries, the controls change those entries, and Write sends them back after OK, so Cancel costs
 * nothing. An Execute function drives each round in the order construct, load, show, run modally,
 * then write or answer.
 */
#include "app/dialogs/TrusteeDlgs.h"

#include "controls/dialogs/DialogHelpers.h"
#include "model/OrvelaHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int ManageRightsContext = 107;
// The rights editor switches between this and ManageRightsContext with the visible tab, and hands
// the current one on to the trustee selection it opens.
constexpr int PictureRightsContext = 108;
constexpr int EffectiveRightsContext = 107;
constexpr int AlbumRightsContext = 135;

} // namespace

// ---------------------------------------------------------------------------------------
// Selecting a trustee

int TrusteeKey(IUnknown* Trustee)
{
    // Packs kind and identifier into one number so that a tree row can store it: group 7 gives 7,
    // user 7 gives -7, and anything else gives 0. This relies on identifiers being positive.
    // TSelectTrusteeLogic::Find turns the key back into an object.
    ComPtr<IUnknown> object(Trustee);
    if (auto group = object.As<IOrvelaUserGroup>())
        return group->GetId();
    if (auto user = object.As<IOrvelaUser>())
        return -user->GetId();
    return 0;
}

void TSelectTrusteeLogic::Fill(IOrvelaServer* Server, IUnknown* Exclude, bool GroupsOnly)
{
    // Comparing keys instead of identifiers keeps the kinds apart: excluding group 7 (key 7)
    // leaves user 7 (key -7) in the list.
    const int excluded = TrusteeKey(Exclude);
    Groups.clear();
    Users.clear();
    ShowUsers = !GroupsOnly;
    auto groups = Server->GetUserGroups()->Clone(WordFalse);
    for (auto g = groups->First(); g; g = groups->Next())
        if (g->GetId() != excluded)
            Groups << TNode{g->GetAttribute(QStringLiteral("Name")).AsString(), g->GetId()};
    SortByText(Groups);
    // Users was emptied above, so a dialog that is filled again for groups keeps no users from the
    // earlier run.
    if (GroupsOnly)
        return;
    auto users = Server->GetUsers()->Clone(WordFalse);
    for (auto u = users->First(); u; u = users->Next())
        if (-u->GetId() != excluded)
            Users << TNode{u->GetAttribute(QStringLiteral("LoginName")).AsString(), -u->GetId()};
    SortByText(Users);
}

ComPtr<IOrvelaTrustee> TSelectTrusteeLogic::Find(IOrvelaServer* Server, int Key)
{
    if (Key == 0 || !Server)
        return nullptr;
    // Key 0 is gone by now, so this branch takes the negative keys, which are users; -7 filters
    // for identifier 7.
    if (Key < 1) {
        auto users = Server->GetUsers()->Clone(WordFalse);
        // The filter is set on a clone, not on the list the server object hands out.
        users->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(-Key)));
        return ComPtr<IOrvelaTrustee>(users->First());
    }
    auto groups = Server->GetUserGroups()->Clone(WordFalse);
    groups->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Key)));
    return ComPtr<IOrvelaTrustee>(groups->First());
}

TSelectTrusteeDlg::TSelectTrusteeDlg(QWidget* Owner, int Context)
    : TServerForm(Owner, QStringLiteral("Select User"), Context)
{
    setObjectName(QStringLiteral("SelectTrusteeDlg"));
    trvTrustees = new QTreeWidget(this);
    trvTrustees->setObjectName(QStringLiteral("trvTrustees"));
    trvTrustees->setHeaderHidden(true);
    SetSkinDataName(trvTrustees, QStringLiteral("treeview"));
    auto* main = new QVBoxLayout(this);
    main->addWidget(trvTrustees, 1);
    main->addLayout(OkCancelHelp(btnOK, btnCancel, btnHelp));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(trvTrustees, &QTreeWidget::itemSelectionChanged, this, &TSelectTrusteeDlg::UpdateButtons);
    // Goes by the state of the OK button, so a double click cannot accept a row that the button
    // refuses, such as a heading.
    connect(trvTrustees, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnOK->isEnabled())
            accept();
    });
    resize(300, 360);
}

void TSelectTrusteeDlg::FillTree()
{
    trvTrustees->clear();
    auto top = [this](const QString& text, const QIcon& icon, const QList<TSelectTrusteeLogic::TNode>& nodes) {
        auto* node = new QTreeWidgetItem(trvTrustees, {text});
        node->setIcon(0, icon);
        // Headings carry key 0, the same value SelectedKey answers when nothing is selected, so to
        // CanAccept both look alike.
        node->setData(0, Qt::UserRole, 0);
        for (const auto& n : nodes) {
            auto* child = new QTreeWidgetItem(node, {n.Text});
            child->setIcon(0, icon);
            child->setData(0, Qt::UserRole, n.Key);
        }
        node->setExpanded(true);
    };
    top(QStringLiteral("Groups"), GroupIcon(), Logic.Groups);
    if (Logic.ShowUsers)
        top(QStringLiteral("User"), UserIcon(), Logic.Users);
    // The rows have been replaced, so the OK button is set again from the selection that is left.
    UpdateButtons();
}

int TSelectTrusteeDlg::SelectedKey() const
{
    QTreeWidgetItem* item = trvTrustees->currentItem();
    // A tree can have a current item that is not selected, for instance after the selection was
    // cleared, so both are checked.
    return item && item->isSelected() ? item->data(0, Qt::UserRole).toInt() : 0;
}

void TSelectTrusteeDlg::SelectKey(int Key)
{
    // Takes the first match in tree order and leaves the selection as it is when no row has the
    // key. Key 0 would match the "Groups" heading.
    for (QTreeWidgetItemIterator it(trvTrustees); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == Key) {
            trvTrustees->setCurrentItem(*it);
            return;
        }
}

void TSelectTrusteeDlg::UpdateButtons() { btnOK->setEnabled(TSelectTrusteeLogic::CanAccept(SelectedKey())); }

namespace {

ComPtr<IOrvelaTrustee> RunSelect(QWidget* Owner, int HelpContext, IUnknown* Exclude, IOrvelaServer* Server,
                                 bool GroupsOnly)
{
    TSelectTrusteeDlg dialog(Owner, HelpContext);
    {
        // The inner block ends the busy cursor before the dialog starts waiting for the user.
        TBusyCursor busy;
        dialog.Logic.Fill(Server, Exclude, GroupsOnly);
        dialog.FillTree();
    }
    if (RunModal(dialog) != QDialog::Accepted)
        return nullptr;
    // The tree holds keys, not objects, so the chosen trustee is looked up on the server again
    // after OK.
    return TSelectTrusteeLogic::Find(Server, dialog.SelectedKey());
}

} // namespace

ComPtr<IOrvelaTrustee> ExecuteSelectTrustee(QWidget* Owner, int HelpContext, IUnknown* Exclude, IOrvelaServer* Server)
{
    return RunSelect(Owner, HelpContext, Exclude, Server, false);
}

ComPtr<IOrvelaUserGroup> ExecuteSelectUserGroup(QWidget* Owner, int HelpContext, IUnknown* Exclude,
                                                IOrvelaServer* Server)
{
    auto chosen = RunSelect(Owner, HelpContext, Exclude, Server, true);
    // Cancelling and finding no group both answer null, so callers have one case to test.
    return chosen ? chosen.As<IOrvelaUserGroup>() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Effective rights

bool TEffectiveRightsLogic::CanSelect(IOrvelaDatabase* Album, IOrvelaTrustees* Trustees)
{
    // Choosing other trustees needs a server to list them from and a current user who effectively
    // holds the picture rights permission in this trustee list. When one of these is missing the
    // answer is no.
    if (!Album || !Trustees)
        return false;
    auto server = Album->GetServer();
    if (!server)
        return false;
    auto current = server->GetCurrentUser();
    return current && IsTrue(Trustees->HasEffectiveRights(current.Get(), int(rmPictureRights)));
}

void TEffectiveRightsLogic::Refresh(IOrvelaTrustees* Trustees, IUnknown* Trustee)
{
    // Cleared before the checks, so the captions of the previous trustee do not stay under a new
    // label when there is no trustee or no list.
    Rights.clear();
    auto trustee = ComPtr<IUnknown>(Trustee).As<IOrvelaTrustee>();
    if (!trustee) {
        TrusteeLabel = QStringLiteral("<kein Nutzer gewählt>");
        return;
    }
    TrusteeLabel = TrusteeText(Trustee);
    // Without a trustee list the name is still shown, with no rights below it.
    if (Trustees)
        Rights = EffectiveRightCaptions(Trustees->GetEffectiveRights(trustee.Get()));
}

TEffectiveRightsDlg::TEffectiveRightsDlg(QWidget* Owner)
    : TServerForm(Owner, QStringLiteral("Effective Rights"), EffectiveRightsContext)
{
    setObjectName(QStringLiteral("EffectiveRightsDlg"));
    txtTrustee = Label(this, "txtTrustee", QString());
    lstRights = new TXspSkinListBox(this);
    lstRights->setObjectName(QStringLiteral("lstRights"));
    lstRights->SetSkinData(Skin());
    btnSelect = Button(this, "btnSelect", QStringLiteral("Select..."));
    btnClose = Button(this, "btnClose", QStringLiteral("Close"));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelpContext(HelpContext); });
    auto* head = new QHBoxLayout;
    head->addWidget(txtTrustee, 1);
    head->addWidget(btnSelect);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    buttons->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(head);
    main->addWidget(lstRights, 1);
    main->addLayout(buttons);
    resize(320, 380);
}

void TEffectiveRightsDlg::Show()
{
    txtTrustee->setText(Logic.TrusteeLabel);
    lstRights->clear();
    lstRights->addItems(Logic.Rights);
}

void ShowEffectiveRights(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaTrustees* Trustees, IUnknown* Trustee)
{
    TEffectiveRightsDlg dialog(Owner);
    // These references keep the list and the server alive while the dialog is open. The click
    // handler captures them by reference, which holds because RunModal returns before they go out
    // of scope.
    ComPtr<IOrvelaTrustees> list(Trustees);
    ComPtr<IOrvelaServer> server = Album ? Album->GetServer() : nullptr;
    dialog.btnSelect->setEnabled(TEffectiveRightsLogic::CanSelect(Album, Trustees));
    // The first trustee is shown before the dialog runs; a null one gives the text for no
    // selection.
    dialog.Logic.Refresh(Trustees, Trustee);
    dialog.Show();
    QObject::connect(dialog.btnSelect, &QPushButton::clicked, &dialog, [&] {
        // An error while choosing or reading rights is reported here and the dialog goes on.
        RunCommand([&] {
            auto chosen = ExecuteSelectTrustee(&dialog, dialog.HelpContext, nullptr, server.Get());
            if (!chosen)
                return;
            dialog.Logic.Refresh(list.Get(), chosen.Get());
            // Reached when Refresh has succeeded, so after a failed query the controls still show
            // the previous trustee.
            dialog.Show();
        });
    });
    RunModal(dialog);
}

// ---------------------------------------------------------------------------------------
// "Manage rights"

int IndexOfEntry(const QList<TTrusteeEntry>& List, IUnknown* Trustee)
{
    for (int i = 0; i < List.size(); ++i)
        if (SameTrustee(List[i].Trustee.Get(), Trustee))
            return i;
    return -1;
}

int AppendEntry(QList<TTrusteeEntry>& List, IOrvelaTrustee* Trustee, int Rights)
{
    // A trustee already listed keeps its rights; Rights is used for a new entry only. Either way
    // the caller gets the position in the list.
    return AppendOnce(List, TTrusteeEntry{ComPtr<IOrvelaTrustee>(Trustee), Rights},
                      [Trustee](const TTrusteeEntry& e) { return SameTrustee(e.Trustee.Get(), Trustee); });
}

QList<TListRow> TrusteeRowsOf(const QList<TTrusteeEntry>& List)
{
    // Rows are sorted but the list is not, so each row carries its entry's position. Entries "Zoe"
    // and "adam" give the rows "adam" with Entry 1 and "Zoe" with Entry 0.
    return RowsOf(
        List, [](const TTrusteeEntry& e) { return TrusteeText(e.Trustee.Get()); },
        [](const TTrusteeEntry& e) { return IsGroup(e.Trustee.Get()); });
}

void TTrusteesPage::Load(IOrvelaTrustees* Trustees)
{
    List = Trustees;
    Entries.clear();
    Selected = -1;
    // A page without a list stays empty; TEditTrusteesDlg::Prepare hides its tab and Write skips
    // it.
    if (!List)
        return;
    for (int i = 0; i < List->GetCount(); ++i) {
        auto trustee = List->GetTrustee(i);
        // Trustee and rights are copied into the entry, and editing changes that copy until Write.
        Entries << TTrusteeEntry{trustee, List->GetRights(trustee.Get())};
    }
}

QList<TListRow> TTrusteesPage::Rows() const { return TrusteeRowsOf(Entries); }

void TTrusteesPage::Add(IOrvelaTrustee* Trustee)
{
    // A new trustee starts with no rights and is selected, ready for the boxes. One that is
    // already listed is just selected, with its rights unchanged.
    if (Trustee)
        Selected = AppendEntry(Entries, Trustee, 0);
}

// Takes the entry out of the working copy only; Write later notices that it is gone and removes
// the rights from the server's list.
void TTrusteesPage::DeleteSelected() { RemoveSelected(Entries, Selected); }

void TTrusteesPage::Click(int Box, bool Checked)
{
    if (Selected < 0)
        return;
    // Boxes.Click gets the whole rights value and answers the new one, so it decides what ticking
    // one box means for the rest.
    Entries[Selected].Rights = Boxes.Click(Entries[Selected].Rights, Box, Checked);
}

bool TTrusteesPage::BoxChecked(int Box) const { return Selected >= 0 && Boxes.Checked(SelectedRights(), Box); }

void TTrusteesPage::Write()
{
    if (!List)
        return;
    // Trustees to remove are collected first, because the list is walked by position. If B were
    // removed from A, B, C during the walk, C would move to position 1 and the next step, position
    // 2, would miss it.
    QList<ComPtr<IOrvelaTrustee>> dropped;
    for (int i = 0; i < List->GetCount(); ++i) {
        auto trustee = List->GetTrustee(i);
        if (IndexOfEntry(Entries, trustee.Get()) < 0)
            dropped << trustee;
    }
    for (const auto& trustee : dropped)
        List->RemoveRights(trustee.Get());
    // Every remaining entry is written, changed or not, including new ones and those with rights
    // 0.
    for (const auto& entry : Entries)
        List->SetRights(entry.Trustee.Get(), entry.Rights);
}

void TEditTrusteesLogic::Load(IOrvelaTrustees* ObjectTrustees, IOrvelaTrustees* PictureTrustees)
{
    TBusyCursor busy;
    // Either list may be null, which leaves that page empty.
    Object.Load(ObjectTrustees);
    Picture.Load(PictureTrustees);
}

void TEditTrusteesLogic::Write()
{
    TBusyCursor busy;
    Object.Write();
    Picture.Write();
}

TEditTrusteesDlg::TEditTrusteesDlg(QWidget* Owner, IOrvelaDatabase* Album)
    : TServerForm(Owner, QStringLiteral("Manage rights"), ManageRightsContext), album_(Album)
{
    setObjectName(QStringLiteral("EditTrusteesDlg"));
    pcPages = new TXspSkinPageControl(this);
    pcPages->setObjectName(QStringLiteral("pcPages"));
    pcPages->SetSkinData(Skin());
    // Both pages are built here from fixed definitions; their entries appear only after Logic.Load
    // and Prepare.
    BuildPage(Authorizations, false);
    BuildPage(PictureRightsPage, true);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pcPages, 1);
    main->addLayout(OkCancelHelp(btnOK, btnCancel, btnHelp));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // This also runs when Prepare moves to the picture page, so the help context fits before the
    // user touches a tab.
    connect(pcPages, &QTabWidget::currentChanged, this, [this] {
        HelpContext = pcPages->currentWidget() == PictureRightsPage.Page ? PictureRightsContext : ManageRightsContext;
    });
    resize(470, 440);
}

void TEditTrusteesDlg::BuildPage(TPageControls& C, bool PicturePage)
{
    // Builds either page from the same layout. The flag picks the object names, the tab caption
    // and the set of rights, and the handlers capture it to find their page's controls and data
    // again through ControlsOf and PageOf.
    C.Page = new QWidget(pcPages);
    C.Page->setObjectName(QLatin1String(PicturePage ? "tsPictureRights" : "tsAuthorizations"));
    auto* caption = Label(C.Page, PicturePage ? "lblPicTrustees" : "lblTrustees",
                          QStringLiteral("Assigned groups and users:"));
    C.List = ReportList(C.Page, PicturePage ? "lvPicTrustees" : "lvTrustees", {{QString(), 200}});
    C.Add = Button(C.Page, PicturePage ? "btnPicAdd" : "btnAdd", QStringLiteral("Add..."));
    C.Delete = Button(C.Page, PicturePage ? "btnPicDelete" : "btnDelete", QStringLiteral("Delete"));
    C.Effective = Button(C.Page, PicturePage ? "btnPicEffective" : "btnEffective",
                         QStringLiteral("Effective rights..."));
    C.Rights = Panel(C.Page, PicturePage ? "pnPicRights" : "pnRights");
    auto* boxes = new QVBoxLayout(C.Rights);
    boxes->setContentsMargins(0, 0, 0, 0);
    boxes->setSpacing(3);
    boxes->addWidget(Label(C.Rights, PicturePage ? "lblPicRights" : "lblRights", QStringLiteral("Rights:")));
    const TTrusteesPage& page = PageOf(PicturePage);
    // The index i links a box to its right: C.Boxes, ClickBox and BoxChecked all count in the
    // order of Boxes.Rights(), so the boxes must be added in that order without gaps.
    for (int i = 0; i < page.Boxes.Rights().size(); ++i) {
        const TRightDef& r = page.Boxes.Rights()[i];
        auto* box = Check(C.Rights, r.Name, QString::fromLatin1(r.Caption));
        C.Boxes << box;
        boxes->addWidget(box);
        // The clicked signal comes from the user's action and not from setChecked, so showing an
        // entry does not count as editing it.
        connect(box, &QCheckBox::clicked, this, [this, PicturePage, i] { ClickBox(PicturePage, i); });
    }
    boxes->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(C.Add);
    buttons->addWidget(C.Delete);
    buttons->addStretch(1);
    buttons->addWidget(C.Effective);
    auto* grid = new QGridLayout(C.Page);
    grid->addWidget(caption, 0, 0);
    grid->addWidget(C.List, 1, 0);
    grid->addWidget(C.Rights, 1, 1);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    pcPages->addTab(C.Page, PicturePage ? QStringLiteral("Picture rights:") : QStringLiteral("Authorizations"));

    connect(C.List, &QTreeWidget::itemSelectionChanged, this, [this, PicturePage] {
        // FillList clears and reselects rows, which emits this signal too; those changes must not
        // alter the page's selection.
        if (setting_)
            return;
        // The row's data is the entry's position in Entries, not the row number, as the rows are
        // sorted. With no row selected it is -1, which disables the boxes and Delete.
        PageOf(PicturePage).Selected = SelectedData(ControlsOf(PicturePage).List);
        ShowEntry(PicturePage);
    });
    connect(C.Add, &QPushButton::clicked, this, [this, PicturePage] { RunCommand([&] { AddTrustee(PicturePage); }); });
    connect(C.Delete, &QPushButton::clicked, this, [this, PicturePage] {
        PageOf(PicturePage).DeleteSelected();
        // DeleteSelected leaves nothing selected and shifts the later entries, so the rows need
        // new positions.
        FillList(PicturePage);
    });
    connect(C.Effective, &QPushButton::clicked, this, [this, PicturePage] {
        const TTrusteesPage& p = PageOf(PicturePage);
        IOrvelaTrustee* selected = p.Selected >= 0 ? p.Entries[p.Selected].Trustee.Get() : nullptr;
        // The effective rights come from the page's trustee list, so edits that are still in
        // Entries do not show there before Write.
        RunCommand([&] { ShowEffectiveRights(this, album_.Get(), p.List.Get(), selected); });
    });
}

void TEditTrusteesDlg::Prepare()
{
    // Has to run after Logic.Load, because the lists found there decide which tabs and boxes are
    // visible.
    const bool both = Logic.Object.List && Logic.Picture.List;
    // With picture rights beside them, "Organize pictures" goes and the boxes below move up.
    Authorizations.Boxes[Logic.Object.Boxes.IndexOf(QStringLiteral("chkRsAssign"))]->setVisible(!both);
    const int authorizations = pcPages->indexOf(Authorizations.Page);
    const int pictures = pcPages->indexOf(PictureRightsPage.Page);
    // Moves to the picture page before the authorizations tab is hidden, so the visible page is
    // not the one about to disappear.
    if (!Logic.Object.List)
        pcPages->setCurrentIndex(pictures);
    pcPages->setTabVisible(authorizations, bool(Logic.Object.List));
    pcPages->setTabVisible(pictures, bool(Logic.Picture.List));
    FillList(false);
    FillList(true);
}

void TEditTrusteesDlg::FillList(bool PicturePage)
{
    TPageControls& c = ControlsOf(PicturePage);
    TTrusteesPage& page = PageOf(PicturePage);
    // Clearing the tree would otherwise run the selection handler and set page.Selected to -1
    // before SelectData below can use it.
    setting_ = true;
    c.List->clear();
    for (const auto& row : page.Rows()) {
        auto* item = new QTreeWidgetItem(c.List, {row.Text});
        item->setIcon(0, row.Group ? GroupIcon() : UserIcon());
        item->setData(0, Qt::UserRole, row.Entry);
    }
    SelectData(c.List, page.Selected);
    setting_ = false;
    // The handler was muted during the refill, so the boxes and buttons are brought up to date
    // here.
    ShowEntry(PicturePage);
}

void TEditTrusteesDlg::ShowEntry(bool PicturePage)
{
    TPageControls& c = ControlsOf(PicturePage);
    const TTrusteesPage& page = PageOf(PicturePage);
    const bool selected = page.Selected >= 0;
    setting_ = true;
    // Without a selected entry BoxChecked answers false, so the disabled boxes show no ticks left
    // over from the entry before.
    for (int i = 0; i < c.Boxes.size(); ++i)
        c.Boxes[i]->setChecked(page.BoxChecked(i));
    setting_ = false;
    c.Rights->setEnabled(selected);
    c.Delete->setEnabled(selected);
}

void TEditTrusteesDlg::ClickBox(bool PicturePage, int Box)
{
    if (setting_)
        return;
    PageOf(PicturePage).Click(Box, ControlsOf(PicturePage).Boxes[Box]->isChecked());
    // Qt has already switched the clicked box. Showing the entry again sets every box from the
    // stored rights, so the page shows what Boxes.Click made of them.
    ShowEntry(PicturePage);
}

void TEditTrusteesDlg::AddTrustee(bool PicturePage)
{
    // The temporary reference from GetServer lasts until the end of this full statement, so the
    // server stays held throughout the modal selection.
    auto chosen = ExecuteSelectTrustee(this, HelpContext, nullptr, album_ ? album_->GetServer().Get() : nullptr);
    if (!chosen)
        return;
    PageOf(PicturePage).Add(chosen.Get());
    // The new entry changes the sorted order, so the list is refilled; Add has set Selected, and
    // the refill selects that row.
    FillList(PicturePage);
}

bool ExecuteEditTrustees(QWidget* Owner, IOrvelaDatabase* Album, IOrvelaTrustees* ObjectTrustees,
                         IOrvelaTrustees* PictureTrustees)
{
    TEditTrusteesDlg dialog(Owner, Album);
    dialog.Logic.Load(ObjectTrustees, PictureTrustees);
    dialog.Prepare();
    // Cancel drops the dialog together with its working copies, and the server's lists stay as
    // they were.
    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    // Written after the dialog has closed and outside RunCommand, so a failure goes to the caller
    // as an exception and true means that both pages were written.
    dialog.Logic.Write();
    return true;
}

// ---------------------------------------------------------------------------------------
// Album rights

int AlbumRightsFromBoxes(bool Maps, bool Keywords, bool Backup)
{
    // Album access is granted whatever the boxes say. With Maps and Backup ticked the result is
    // access, maps and backup combined, and with no box ticked it is access alone.
    uint32_t rights = rmAlbumAccess;
    if (Maps)
        rights |= rmAlbumMaps;
    if (Keywords)
        rights |= rmAlbumKeywords;
    if (Backup)
        rights |= rmAlbumBackup;
    return int(rights);
}

TEditAlbumRightsDlg::TEditAlbumRightsDlg(QWidget* Owner)
    : TServerForm(Owner, QStringLiteral("Authorizations"), AlbumRightsContext)
{
    setObjectName(QStringLiteral("EditAlbumRightsDlg"));
    chkManageMaps = Check(this, "chkManageMaps", QStringLiteral("Manage album maps"));
    chkManageKeywords = Check(this, "chkManageKeywords", QStringLiteral("Manage keyword catalogue"));
    chkManageBackup = Check(this, "chkManageBackup", QStringLiteral("Create backup"));
    auto* main = new QVBoxLayout(this);
    main->addWidget(chkManageMaps);
    main->addWidget(chkManageKeywords);
    main->addWidget(chkManageBackup);
    main->addSpacing(8);
    main->addLayout(OkCancelHelp(btnOK, btnCancel, btnHelp));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

bool ExecuteAlbumRights(QWidget* Owner, int& Rights)
{
    TEditAlbumRightsDlg dialog(Owner);
    // The boxes start from the rights passed in; album access has no box of its own.
    dialog.chkManageMaps->setChecked(HoldsRight(Rights, rmAlbumMaps));
    dialog.chkManageKeywords->setChecked(HoldsRight(Rights, rmAlbumKeywords));
    dialog.chkManageBackup->setChecked(HoldsRight(Rights, rmAlbumBackup));
    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    // Rights changes on OK only, and is then built anew from the boxes instead of being merged
    // with its old value.
    Rights = AlbumRightsFromBoxes(dialog.chkManageMaps->isChecked(), dialog.chkManageKeywords->isChecked(),
                                  dialog.chkManageBackup->isChecked());
    return true;
}
