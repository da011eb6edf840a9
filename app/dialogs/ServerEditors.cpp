/*
 * Lets the user create or edit server users, groups and albums, choose an album and enter a
 * password. Each editor pairs a logic object holding working lists with a form showing them: a
 * button click changes the list, the form fills its rows again, and the edited object changes only
 * when Write runs. Editing goes through one template that locks the object, then calls Load,
 * Prepare, the modal loop and Write. For a new object nothing is loaded or written, and the
 * choices leave through the output parameters.
 */
#include "app/dialogs/ServerEditors.h"

#include "app/dialogs/ManageServerDlg.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int EditorContext = 135;
constexpr int SelectAlbumContext = 1075;

QString AlbumName(IOrvelaAlbum* Album) { return Album->GetAttribute(QStringLiteral("Name")).AsString(); }

// An attribute without a value loads as blank text instead of going through AsString.
QString Text(const Variant& Value) { return Value.IsEmpty() ? QString() : Value.AsString(); }

// Trustee lists of the editors: the user's groups and a group's members.
template <class T>
int IndexOfMember(const QList<ComPtr<T>>& List, IUnknown* Trustee)
{
    // Matching is left to SameTrustee rather than a pointer comparison. The first match wins; the
    // Write methods read -1 as "no longer in the working list" and take the membership off the
    // server.
    for (int i = 0; i < List.size(); ++i)
        if (SameTrustee(List[i].Get(), Trustee))
            return i;
    return -1;
}

// The returned index becomes the caller's selected row, so the trustee just chosen is the one
// highlighted after the next fill.
template <class T>
int AppendMember(QList<ComPtr<T>>& List, T* Trustee)
{
    return AppendOnce(List, ComPtr<T>(Trustee), [Trustee](const ComPtr<T>& t) { return SameTrustee(t.Get(), Trustee); });
}

// The group flag computed here lets FillRows pick the group or the user icon when it gets no fixed
// icon.
template <class T>
QList<TListRow> MemberRowsOf(const QList<ComPtr<T>>& List)
{
    return RowsOf(
        List, [](const ComPtr<T>& t) { return TrusteeText(t.Get()); }, [](const ComPtr<T>& t) { return IsGroup(t.Get()); });
}

} // namespace

// Albums are matched by id, so an entry is found even when the caller holds a different object for
// the same album, as after a new walk over the server's collection.
int IndexOfAlbumEntry(const QList<TAlbumEntry>& List, IOrvelaAlbum* Album)
{
    for (int i = 0; i < List.size(); ++i)
        if (List[i].Album->GetId() == Album->GetId())
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Working state

bool TAccountEditorLogic::AccountChecked(int Box) const { return AccountBoxes.Checked(Rights, Box); }

// The flag is false for each row because albums are no trustees; FillAlbums passes a fixed album
// icon, so it is not looked at.
QList<TListRow> TAccountEditorLogic::AlbumRows() const
{
    return RowsOf(
        Albums, [](const TAlbumEntry& e) { return AlbumName(e.Album.Get()); }, [](const TAlbumEntry&) { return false; });
}

// A new entry starts with rmAlbumAccess as its only right. The id is read once up front so that
// the predicate can compare it with each entry. Null is ignored and leaves the selection as it
// was.
void TAccountEditorLogic::AddAlbum(IOrvelaAlbum* Album)
{
    if (!Album)
        return;
    const int id = Album->GetId();
    SelectedAlbum = AppendOnce(Albums, TAlbumEntry{ComPtr<IOrvelaAlbum>(Album), int(rmAlbumAccess)},
                               [id](const TAlbumEntry& e) { return e.Album->GetId() == id; });
}

void TAccountEditorLogic::DeleteAlbum() { RemoveSelected(Albums, SelectedAlbum); }

// The access bit is or-ed in whatever the rights dialog returned, so a Value of 0 is stored as
// rmAlbumAccess alone. An album whose access is to be withdrawn has to leave the list through
// DeleteAlbum. Without a valid selection the call does nothing.
void TAccountEditorLogic::SetAlbumRights(int Value)
{
    if (SelectedAlbum >= 0 && SelectedAlbum < Albums.size())
        Albums[SelectedAlbum].Rights = Value | int(rmAlbumAccess);
}

// Replaces the working list with the albums whose trustee list names Trustee, together with the
// rights held there. Server must be set before; albums that return no trustee list are skipped.
void TAccountEditorLogic::LoadAlbums(IOrvelaTrustee* Trustee)
{
    Albums.clear();
    auto albums = Server->GetAlbums()->Clone(WordFalse);
    for (auto album = albums->First(); album; album = albums->Next()) {
        auto list = album->GetTrustees();
        if (list && list->IndexOf(Trustee) >= 0)
            Albums << TAlbumEntry{album, list->GetRights(Trustee)};
    }
}

// Brings the server in line with the working list in two passes, removals first. With the trustee
// on albums A and B and a working list of B and C, A loses the trustee, B gets its rights written
// again and C receives its rights for the first time.
void TAccountEditorLogic::WriteAlbums(IOrvelaTrustee* Trustee)
{
    auto albums = Server->GetAlbums()->Clone(WordFalse);
    // Each album is locked only around its own change, and albums that do not name the trustee, or
    // are still in the working list, are not locked in this pass.
    for (auto album = albums->First(); album; album = albums->Next()) {
        auto list = album->GetTrustees();
        if (list && list->IndexOf(Trustee) >= 0 && IndexOfAlbumEntry(Albums, album.Get()) < 0)
            Locked(album.Get(), [&] { list->RemoveRights(Trustee); });
    }
    // Unchanged entries are written too, since the list does not record which rights were edited.
    for (const auto& entry : Albums)
        Locked(entry.Album.Get(), [&] { entry.Album->GetTrustees()->SetRights(Trustee, entry.Rights); });
}

// Edit mode passes at once, because the login and password fields are then hidden and stay empty.
// For a new user, text of blanks alone counts as missing. Whether the two passwords agree is
// checked later, in OkClick.
bool TEditUserLogic::CanAccept(const QString& Login, const QString& Password) const
{
    return EditMode || (!Login.trimmed().isEmpty() && !Password.trimmed().isEmpty());
}

// Fills the working state from the server and switches to edit mode. Server must be set first, as
// the groups and albums are read from it.
void TEditUserLogic::Load(IOrvelaUser* Value)
{
    User = Value;
    EditMode = true;
    LoginName = Text(User->GetAttribute(QStringLiteral("LoginName")));
    FullName = Text(User->GetAttribute(QStringLiteral("FullName")));
    Description = Text(User->GetAttribute(QStringLiteral("Description")));
    Groups.clear();
    // A user's groups are found from the other side: every group on the server is asked whether it
    // has the user as a member.
    auto groups = Server->GetUserGroups()->Clone(WordFalse);
    for (auto group = groups->First(); group; group = groups->Next())
        if (group->IndexOfMember(User.Get()) != -1)
            Groups << group;
    Rights = User->GetRights();
    LoadAlbums(User.Get());
}

// Writes the texts, the group memberships, the account rights and finally the album rights. The
// login name and password are not written here.
void TEditUserLogic::Write(const QString& NewFullName, const QString& NewDescription)
{
    User->SetAttribute(QStringLiteral("FullName"), Variant(NewFullName));
    User->SetAttribute(QStringLiteral("Description"), Variant(NewDescription));
    // Starts as a copy of the working list and loses each group the user already belongs to, so
    // what remains after the loop is new. With server groups A and B and working groups B and C, A
    // drops the user, B is struck from the copy and C gains the user.
    QList<ComPtr<IOrvelaUserGroup>> added = Groups;
    auto groups = Server->GetUserGroups()->Clone(WordFalse);
    for (auto group = groups->First(); group; group = groups->Next()) {
        if (group->IndexOfMember(User.Get()) == -1)
            continue;
        const int i = IndexOfMember(added, group.Get());
        // A membership change alters the group, so the group is locked for it; the user is already
        // locked by RunEditor.
        if (i < 0)
            Locked(group.Get(), [&] { group->RemoveMember(User.Get()); });
        else
            added.removeAt(i);
    }
    for (const auto& group : added)
        Locked(group.Get(), [&] { group->AddMember(User.Get()); });
    User->SetRights(Rights);
    WriteAlbums(User.Get());
}

QList<TListRow> TEditUserLogic::GroupRows() const { return MemberRowsOf(Groups); }

// Null is ignored, so a choice that yielded nothing changes neither the list nor the selection.
void TEditUserLogic::AddGroup(IOrvelaUserGroup* Group)
{
    if (Group)
        SelectedGroup = AppendMember(Groups, Group);
}

void TEditUserLogic::DeleteGroup() { RemoveSelected(Groups, SelectedGroup); }

// Unlike a user's groups, the members can be read straight from the group by index. They may be
// users or other groups, which is why the list holds trustees.
void TEditUserGroupLogic::Load(IOrvelaUserGroup* Value)
{
    Group = Value;
    EditMode = true;
    Name = Text(Group->GetAttribute(QStringLiteral("Name")));
    Description = Text(Group->GetAttribute(QStringLiteral("Description")));
    Members.clear();
    for (int i = 0; i < Group->GetMemberCount(); ++i)
        Members << Group->GetMember(i);
    Rights = Group->GetRights();
    LoadAlbums(Group.Get());
}

// The name is not written, since its field is hidden while editing. The caller must hold the lock
// on the group: RunEditor does, and so the member changes below take no lock of their own.
void TEditUserGroupLogic::Write(const QString& NewDescription)
{
    Group->SetAttribute(QStringLiteral("Description"), Variant(NewDescription));
    // Works as the copy in the user's Write: members present on both sides are struck out, and the
    // rest are added after the loop.
    QList<ComPtr<IOrvelaTrustee>> added = Members;
    // Counting down keeps the indexes still to be visited valid while RemoveMember shortens the
    // list. If member 1 of 0, 1 and 2 is removed, the next index read is 0, which has not moved.
    for (int i = Group->GetMemberCount() - 1; i >= 0; --i) {
        auto member = Group->GetMember(i);
        const int n = IndexOfMember(added, member.Get());
        if (n < 0)
            Group->RemoveMember(member.Get());
        else
            added.removeAt(n);
    }
    for (const auto& member : added)
        Group->AddMember(member.Get());
    Group->SetRights(Rights);
    WriteAlbums(Group.Get());
}

QList<TListRow> TEditUserGroupLogic::MemberRows() const { return MemberRowsOf(Members); }

void TEditUserGroupLogic::AddMember(IOrvelaTrustee* Trustee)
{
    if (Trustee)
        SelectedMember = AppendMember(Members, Trustee);
}

void TEditUserGroupLogic::DeleteMember() { RemoveSelected(Members, SelectedMember); }

// Keeps the album's trustee list in List, because rights are read from it later, on demand, and
// Write works on it again.
void TEditAlbumLogic::Load(IOrvelaAlbum* Value)
{
    Album = Value;
    EditMode = true;
    List = Album->GetTrustees();
    Name = Text(Album->GetAttribute(QStringLiteral("Name")));
    Description = Text(Album->GetAttribute(QStringLiteral("Description")));
    // Each loaded entry gets -1 as its rights, meaning "not read yet". Write leaves such entries
    // alone, and RightsForDialog replaces the marker when the rights are first needed.
    Trustees.clear();
    for (int i = 0; i < List->GetCount(); ++i)
        Trustees << TTrusteeEntry{List->GetTrustee(i), -1};
}

void TEditAlbumLogic::Write(const QString& NewDescription)
{
    Album->SetAttribute(QStringLiteral("Description"), Variant(NewDescription));
    // Trustees missing from the working list lose their rights. The loop runs from the end because
    // a removal shifts the entries behind it.
    for (int i = List->GetCount() - 1; i >= 0; --i) {
        auto trustee = List->GetTrustee(i);
        if (IndexOfEntry(Trustees, trustee.Get()) < 0)
            List->RemoveRights(trustee.Get());
    }
    // Entries still at -1 were never opened in the rights dialog and keep what the server has. For
    // the others the trustee is locked; the album itself is already locked by RunEditor.
    for (const auto& entry : Trustees)
        if (entry.Rights != -1)
            LockedTrustee(entry.Trustee.Get(), [&] { List->SetRights(entry.Trustee.Get(), entry.Rights); });
}

QList<TListRow> TEditAlbumLogic::TrusteeRows() const { return TrusteeRowsOf(Trustees); }

// An added trustee starts with rmAlbumAccess rather than -1, so Write sends it even when the user
// never opens the rights dialog for it.
void TEditAlbumLogic::AddTrustee(IOrvelaTrustee* Trustee)
{
    if (Trustee)
        Selected = AppendEntry(Trustees, Trustee, int(rmAlbumAccess));
}

void TEditAlbumLogic::DeleteTrustee() { RemoveSelected(Trustees, Selected); }

// Gives the rights to show for the selected trustee, or 0 when nothing is selected. It is not a
// plain getter: the first call for a loaded entry fetches the rights and stores them.
int TEditAlbumLogic::RightsForDialog()
{
    if (Selected < 0 || Selected >= Trustees.size())
        return 0;
    // Taken by reference so that the fetched rights stay in the list and the next call need not
    // read them again.
    TTrusteeEntry& entry = Trustees[Selected];
    // List is null when no album was loaded, as for a new one; the plain access right is the
    // answer then.
    if (entry.Rights == -1)
        entry.Rights = List ? List->GetRights(entry.Trustee.Get()) : int(rmAlbumAccess);
    return entry.Rights;
}

// Keeps the access bit set whatever boxes were ticked, as SetAlbumRights does for accounts.
void TEditAlbumLogic::SetRights(int Value)
{
    if (Selected >= 0 && Selected < Trustees.size())
        Trustees[Selected].Rights = Value | int(rmAlbumAccess);
}

// ---------------------------------------------------------------------------------------
// The forms

TEditorForm::TEditorForm(QWidget* Owner, const QStringList& PageNames)
    : TServerForm(Owner, QStringLiteral("Properties of..."), EditorContext)
{
    bbPages = new TXspSkinButtonsBar(this);
    bbPages->setObjectName(QStringLiteral("bbPages"));
    bbPages->SetSkinData(Skin());
    // One section holds one button per page, in page order, so the item index passed to
    // OnItemClick can serve directly as the page index.
    TspButtonsBarSection section{QStringLiteral("General"), {}};
    for (const QString& name : PageNames)
        section.Items << TspButtonsBarItem{name, QString(), -1};
    bbPages->Sections << section;
    bbPages->RebuildSections();
    bbPages->setFixedWidth(110);
    bbPages->OnItemClick = [this](QObject*, int, int Item) { ShowPage(Item); };
    Pages = new QStackedWidget(this);
    for (int i = 0; i < PageNames.size(); ++i) {
        // Each panel is created under the same name and then numbered, so a form with four pages
        // has pnPage0 to pnPage3.
        auto* page = Panel(Pages, "pnPage");
        page->setObjectName(QStringLiteral("pnPage%1").arg(i));
        page->setProperty("ItemIndex", i);
        Pages->addWidget(page);
    }
    auto* body = new QHBoxLayout;
    body->addWidget(bbPages);
    body->addWidget(Pages, 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    // The OK button is connected in the derived constructors instead of here, because the user
    // editor has to compare the passwords before it may close.
    main->addLayout(OkCancelHelp(btnOK, btnCancel, btnHelp));
    resize(520, 360);
}

// Sets the page and the pressed button together, so that they also agree when Prepare calls this
// without a click.
void TEditorForm::ShowPage(int Index)
{
    Pages->setCurrentIndex(Index);
    SetDownButton(bbPages, Index);
}

// Builds a page made of one list with its buttons below. Rights is assigned only when WithRights
// is true, so callers passing false must not use that button.
TEditorForm::TListControls TEditorForm::ListPage(int PageIndex, const char* ListName, const QString& AddCaption,
                                                 bool WithRights)
{
    QWidget* page = Page(PageIndex);
    TListControls c;
    c.List = ReportList(page, ListName, {{QString(), 200}});
    c.Add = Button(page, "btnAdd", AddCaption);
    c.Delete = Button(page, "btnDelete", QStringLiteral("Delete"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(c.Add);
    buttons->addWidget(c.Delete);
    if (WithRights) {
        c.Rights = Button(page, "btnRights", QStringLiteral("Rights..."));
        buttons->addWidget(c.Rights);
    }
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(c.List, 1);
    layout->addLayout(buttons);
    return c;
}

// C and Selected are captured by reference and have to outlive the connections; callers pass
// members of the form and of its logic. The three functions are copied into the handlers, as the
// parameters end with this call.
void TEditorForm::WireList(TListControls& C, int& Selected, std::function<void()> Choose, std::function<void()> Remove,
                           std::function<void()> Fill)
{
    connect(C.List, &QTreeWidget::itemSelectionChanged, this, [this, &C, &Selected] {
        // While FillRows rebuilds the list, selection signals come from the rebuild and not from
        // the user, so they must not reach Selected.
        if (filling_)
            return;
        Selected = SelectedData(C.List);
        UpdateButtons();
    });
    // Choosing opens another dialog and reads from the server, so it runs as a command. If Choose
    // throws, Fill is skipped and the rows stay as they were.
    connect(C.Add, &QPushButton::clicked, this, [Choose, Fill] {
        RunCommand([&] {
            Choose();
            Fill();
        });
    });
    // Removing only changes the working list; the server learns of it in Write.
    connect(C.Delete, &QPushButton::clicked, this, [Remove, Fill] {
        Remove();
        Fill();
    });
}

// Rebuilds the rows from the working list and puts the selection back. The caller must update the
// buttons afterwards, since the selection handler is silent meanwhile.
void TEditorForm::FillRows(QTreeWidget* List, const QList<TListRow>& Rows, const QIcon& Icon, int Selected)
{
    // Without this flag, clearing a list with row 2 selected would report an empty selection, and
    // the handler would overwrite the logic's index with -1 before the new rows exist.
    filling_ = true;
    List->clear();
    for (const auto& row : Rows) {
        auto* item = new QTreeWidgetItem(List, {row.Text});
        // A null icon asks for one by row, for lists that mix users and groups.
        item->setIcon(0, Icon.isNull() ? (row.Group ? GroupIcon() : UserIcon()) : Icon);
        // The entry's index in the working list travels with the row; SelectedData reads it back
        // as the new selection.
        item->setData(0, Qt::UserRole, row.Entry);
    }
    SelectData(List, Selected);
    filling_ = false;
}

// Pages 2 and 3 are built here and page 1 is left to the derived editor, so PageNames needs at
// least four names in that order.
TAccountEditorForm::TAccountEditorForm(QWidget* Owner, const QStringList& PageNames) : TEditorForm(Owner, PageNames)
{
    QWidget* rights = Page(2);
    chkManageAlbums = Check(rights, "chkManageAlbums", QStringLiteral("Manage photo albums"));
    chkAdministrator = Check(rights, "chkAdministrator", QStringLiteral("Administrator"));
    auto* boxes = new QVBoxLayout(rights);
    boxes->addWidget(chkManageAlbums);
    boxes->addWidget(chkAdministrator);
    boxes->addStretch(1);
    Albums = ListPage(3, "lvAlbums", QStringLiteral("Add..."), true);
}

// Called from the derived constructors, because the logic object belongs to the derived class and
// does not exist yet while this class's constructor runs. Only its address is kept, so it must
// live as long as the handlers.
void TAccountEditorForm::BuildAccountPages(TAccountEditorLogic& Logic)
{
    account_ = &Logic;
    // The order fixes the box numbers: 0 is "Manage photo albums" and 1 is "Administrator", the
    // same numbers ShowAccount asks for.
    const QList<TXspSkinCheckRadioBox*> accountBoxes{chkManageAlbums, chkAdministrator};
    // The clicked signal comes only from the user. ShowAccount's setChecked does not emit it, so
    // showing the state again cannot call this handler in turn.
    for (int i = 0; i < accountBoxes.size(); ++i)
        connect(accountBoxes[i], &QCheckBox::clicked, this, [this, i](bool checked) {
            // The logic decides what the click means for the rights, and both boxes are then set
            // from the result.
            account_->ClickAccount(i, checked);
            ShowAccount();
        });
    WireList(
        Albums, Logic.SelectedAlbum,
        [this] {
            // Passing false disables the Preferences button in the album list. Cancelling returns
            // null and adds nothing.
            if (auto album = ExecuteSelectAlbum(this, account_->Server.Get(), false))
                account_->AddAlbum(album.Get());
        },
        [this] { account_->DeleteAlbum(); }, [this] { FillAlbums(); });
    // Shared by the button and the double-click. A double-click arrives even while the button is
    // disabled, hence the check at the start.
    auto rightsClick = [this] {
        if (!Albums.Rights->isEnabled() || account_->SelectedAlbum < 0)
            return;
        // The dialog edits a copy, so cancelling leaves the entry's rights untouched.
        int rights = account_->Albums[account_->SelectedAlbum].Rights;
        if (ExecuteAlbumRights(this, rights))
            account_->SetAlbumRights(rights);
        FillAlbums();
    };
    connect(Albums.Rights, &QPushButton::clicked, this, rightsClick);
    connect(Albums.List, &QTreeWidget::itemDoubleClicked, this, rightsClick);
}

void TAccountEditorForm::FillAlbums()
{
    FillRows(Albums.List, account_->AlbumRows(), AlbumIcon(), account_->SelectedAlbum);
    // Needed here because the selection handler, which otherwise updates the buttons, ignores
    // signals during a fill.
    UpdateButtons();
}

void TAccountEditorForm::ShowAccount()
{
    chkManageAlbums->setChecked(account_->AccountChecked(0));
    chkAdministrator->setChecked(account_->AccountChecked(1));
}

namespace {

// "Name:"-style rows of a general page.
QGridLayout* GeneralGrid(QWidget* Page)
{
    // Only the second column stretches, so the edit fields take up extra width while the labels
    // keep theirs.
    auto* grid = new QGridLayout(Page);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(8);
    return grid;
}

} // namespace

// The page names follow the numbering the base classes rely on: 0 and 1 are filled here, 2 and 3
// by the account form. Nothing is shown from the logic until Prepare runs.
TEditUserDlg::TEditUserDlg(QWidget* Owner, IOrvelaServer* Server, bool EditMode)
    : TAccountEditorForm(Owner, {QStringLiteral("General"), QStringLiteral("Membership"), QStringLiteral("Authorizations"),
                          QStringLiteral("Photoalbums")})
{
    setObjectName(QStringLiteral("EditUserDlg"));
    Logic.Server = Server;
    Logic.EditMode = EditMode;
    QWidget* general = Page(0);
    lblLoginName = Label(general, "lblLoginName", QStringLiteral("User name:"));
    txtLoginName = Edit(general, "txtLoginName");
    txtFullName = Edit(general, "txtFullName");
    txtDescription = Edit(general, "txtDescription");
    lblPassword = Label(general, "lblPassword", QStringLiteral("Password:"));
    txtPassword = Edit(general, "txtPassword", true);
    lblPassword2 = Label(general, "lblPassword2", QStringLiteral("Re-type password:"));
    txtPassword2 = Edit(general, "txtPassword2", true);
    auto* grid = GeneralGrid(general);
    grid->addWidget(lblLoginName, 0, 0);
    grid->addWidget(txtLoginName, 0, 1);
    grid->addWidget(Label(general, "lblFullName", QStringLiteral("Full name:")), 1, 0);
    grid->addWidget(txtFullName, 1, 1);
    grid->addWidget(Label(general, "lblDescription", QStringLiteral("Description:")), 2, 0);
    grid->addWidget(txtDescription, 2, 1);
    grid->addWidget(lblPassword, 3, 0);
    grid->addWidget(txtPassword, 3, 1);
    grid->addWidget(lblPassword2, 4, 0);
    grid->addWidget(txtPassword2, 4, 1);
    // The empty row below the fields takes the spare height and keeps them together at the top.
    grid->setRowStretch(5, 1);

    Groups = ListPage(1, "lvGroups", QStringLiteral("Add"), false);
    BuildAccountPages(Logic);

    for (QLineEdit* e : {txtLoginName, txtPassword, txtPassword2})
        connect(e, &QLineEdit::textChanged, this, &TEditUserDlg::UpdateButtons);
    // OK does not accept directly: OkClick may keep the dialog open.
    connect(btnOK, &QPushButton::clicked, this, &TEditUserDlg::OkClick);
    WireList(
        Groups, Logic.SelectedGroup,
        [this] {
            if (auto group = ExecuteSelectUserGroup(this, HelpContext, nullptr, Logic.Server.Get()))
                Logic.AddGroup(group.Get());
        },
        [this] { Logic.DeleteGroup(); }, [this] { FillGroups(); });
}

// Empties the fields on every way out, including an exception. The setText calls can run
// UpdateButtons, which still works here because the members and child controls are destroyed only
// after this body.
TEditUserDlg::~TEditUserDlg() { ClearPasswords(); }

void TEditUserDlg::ClearPasswords()
{
    // setText, unlike typing, starts the edit's undo history anew.
    txtPassword->setText(QString());
    txtPassword2->setText(QString());
}

// Has to run after Load in edit mode and before the window is shown. For a new user the lists are
// still empty and the login and password fields stay visible.
void TEditUserDlg::Prepare()
{
    if (Logic.EditMode) {
        setWindowTitle(QStringLiteral("Properties of %1").arg(Logic.LoginName));
        // Labels and edits are different types, so the list type is spelled out to hold both.
        for (QWidget* w : std::initializer_list<QWidget*>{lblLoginName, txtLoginName, lblPassword, txtPassword,
                                                           lblPassword2, txtPassword2})
            w->hide();
        txtFullName->setText(Logic.FullName);
        txtDescription->setText(Logic.Description);
    }
    FillGroups();
    // Comes before ShowAccount, which reads the boxes' state from the logic.
    Logic.PrepareRights();
    ShowAccount();
    FillAlbums();
    ShowPage(0);
    UpdateButtons();
}

void TEditUserDlg::FillGroups()
{
    FillRows(Groups.List, Logic.GroupRows(), GroupIcon(), Logic.SelectedGroup);
    UpdateButtons();
}

// Runs after every fill, selection change and edit of the connected fields. A selected index of -1
// disables the buttons that need a row.
void TEditUserDlg::UpdateButtons()
{
    Groups.Delete->setEnabled(Logic.SelectedGroup >= 0);
    Albums.Delete->setEnabled(Logic.SelectedAlbum >= 0);
    Albums.Rights->setEnabled(Logic.SelectedAlbum >= 0);
    btnOK->setEnabled(Logic.CanAccept(txtLoginName->text(), txtPassword->text()));
}

void TEditUserDlg::OkClick()
{
    // The comparison is exact, blanks included, so "abc" and "abc " do not match. In edit mode
    // both fields are hidden and the check is skipped.
    if (!Logic.EditMode && txtPassword->text() != txtPassword2->text()) {
        txtPassword->setFocus();
        GetDialogService().MessageBox(QStringLiteral("Password and password re-type do not match. Please check."),
                                      mdtError, mbOK, 0, HelpContext);
        return;
    }
    accept();
}

TEditUserGroupDlg::TEditUserGroupDlg(QWidget* Owner, IOrvelaServer* Server, bool EditMode)
    : TAccountEditorForm(Owner, {QStringLiteral("General"), QStringLiteral("Members"), QStringLiteral("Authorizations"),
                          QStringLiteral("Photoalbums")})
{
    setObjectName(QStringLiteral("EditUserGroupDlg"));
    Logic.Server = Server;
    Logic.EditMode = EditMode;
    QWidget* general = Page(0);
    lblName = Label(general, "lblName", QStringLiteral("Name:"));
    txtName = Edit(general, "txtName");
    txtDescription = Edit(general, "txtDescription");
    auto* grid = GeneralGrid(general);
    grid->addWidget(lblName, 0, 0);
    grid->addWidget(txtName, 0, 1);
    grid->addWidget(Label(general, "lblDescription", QStringLiteral("Description:")), 1, 0);
    grid->addWidget(txtDescription, 1, 1);
    grid->setRowStretch(2, 1);
    Members = ListPage(1, "lvMembers", QStringLiteral("Add..."), false);
    BuildAccountPages(Logic);

    connect(txtName, &QLineEdit::textChanged, this, &TEditUserGroupDlg::UpdateButtons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // The handlers read Logic.Group when the button is clicked, not now: Load sets it after this
    // constructor, and for a new group it stays null.
    WireList(
        Members, Logic.SelectedMember,
        [this] {
            // The edited group cannot become its own member.
            if (auto trustee = ExecuteSelectTrustee(this, HelpContext, Logic.Group.Get(), Logic.Server.Get()))
                Logic.AddMember(trustee.Get());
        },
        [this] { Logic.DeleteMember(); }, [this] { FillMembers(); });
}

// Expects Load to have run in edit mode. The name then appears only in the title, as it cannot be
// changed.
void TEditUserGroupDlg::Prepare()
{
    if (Logic.EditMode) {
        setWindowTitle(QStringLiteral("Properties of %1").arg(Logic.Name));
        lblName->hide();
        txtName->hide();
        txtDescription->setText(Logic.Description);
    }
    FillMembers();
    Logic.PrepareRights();
    ShowAccount();
    FillAlbums();
    ShowPage(0);
    UpdateButtons();
}

// The null icon makes FillRows choose between user and group icons, since a group can contain
// both.
void TEditUserGroupDlg::FillMembers()
{
    FillRows(Members.List, Logic.MemberRows(), QIcon(), Logic.SelectedMember);
    UpdateButtons();
}

void TEditUserGroupDlg::UpdateButtons()
{
    Members.Delete->setEnabled(Logic.SelectedMember >= 0);
    Albums.Delete->setEnabled(Logic.SelectedAlbum >= 0);
    Albums.Rights->setEnabled(Logic.SelectedAlbum >= 0);
    btnOK->setEnabled(Logic.CanAccept(txtName->text()));
}

// Built on the plain editor form: an album has no account rights or album list of its own, just
// two pages, and the rights belong to the rows of its user list.
TEditAlbumDlg::TEditAlbumDlg(QWidget* Owner, IOrvelaServer* Server, bool EditMode)
    : TEditorForm(Owner, {QStringLiteral("General"), QStringLiteral("User")})
{
    setObjectName(QStringLiteral("EditAlbumDlg"));
    Logic.Server = Server;
    Logic.EditMode = EditMode;
    QWidget* general = Page(0);
    lblName = Label(general, "lblName", QStringLiteral("Name:"));
    txtName = Edit(general, "txtName");
    txtDescription = Edit(general, "txtDescription");
    auto* grid = GeneralGrid(general);
    grid->addWidget(lblName, 0, 0);
    grid->addWidget(txtName, 0, 1);
    grid->addWidget(Label(general, "lblDescription", QStringLiteral("Description:")), 1, 0);
    grid->addWidget(txtDescription, 1, 1);
    grid->setRowStretch(2, 1);
    Trustees = ListPage(1, "lvTrustees", QStringLiteral("Add..."), true);

    connect(txtName, &QLineEdit::textChanged, this, &TEditAlbumDlg::UpdateButtons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    WireList(
        Trustees, Logic.Selected,
        [this] {
            if (auto trustee = ExecuteSelectTrustee(this, HelpContext, nullptr, Logic.Server.Get()))
                Logic.AddTrustee(trustee.Get());
        },
        [this] { Logic.DeleteTrustee(); }, [this] { FillTrustees(); });
    // Opening the rights may read them from the server first, so both the button and the
    // double-click below run as commands.
    connect(Trustees.Rights, &QPushButton::clicked, this, [this] { RunCommand([this] { RightsClick(); }); });
    connect(Trustees.List, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand([this] { RightsClick(); }); });
}

// For a loaded album the trustees are listed at once, though their rights are still unread.
void TEditAlbumDlg::Prepare()
{
    if (Logic.EditMode) {
        setWindowTitle(QStringLiteral("Properties of %1").arg(Logic.Name));
        lblName->hide();
        txtName->hide();
        txtDescription->setText(Logic.Description);
    }
    FillTrustees();
    ShowPage(0);
    UpdateButtons();
}

void TEditAlbumDlg::FillTrustees()
{
    FillRows(Trustees.List, Logic.TrusteeRows(), QIcon(), Logic.Selected);
    UpdateButtons();
}

void TEditAlbumDlg::RightsClick()
{
    // Stops a double-click that arrives without a usable selection.
    if (!Trustees.Rights->isEnabled() || Logic.Selected < 0)
        return;
    // Once read for the dialog, the entry counts as changed, even when the dialog is cancelled.
    int rights = Logic.RightsForDialog();
    if (ExecuteAlbumRights(this, rights))
        Logic.SetRights(rights);
    FillTrustees();
}

void TEditAlbumDlg::UpdateButtons()
{
    Trustees.Delete->setEnabled(Logic.Selected >= 0);
    Trustees.Rights->setEnabled(Logic.Selected >= 0);
    btnOK->setEnabled(Logic.CanAccept(txtName->text()));
}

// ---------------------------------------------------------------------------------------
// The edit functions

namespace {

// Edit mode: the object is locked, the dialog filled from the server, the changes written
// back after OK, and the object unlocked on every path.
template <class Dialog, class Object, class WriteBack>
bool RunEditor(QWidget* Owner, IOrvelaServer* Server, Object* Item, WriteBack Write)
{
    // Becomes true only after Write has returned. A cancelled dialog therefore gives false, and an
    // exception from Load or Write leaves without any result.
    bool ok = false;
    Locked(Item, [&] {
        // Created inside the locked section, so the values shown are read after the lock is taken
        // and the dialog is gone before it is released.
        Dialog dialog(Owner, Server, true);
        {
            // The inner block ends the busy cursor before the dialog opens; writing back gets its
            // own.
            TBusyCursor busy;
            dialog.Logic.Load(Item);
        }
        dialog.Prepare();
        // Leaves only the lambda, so the unlocking still follows and ok stays false.
        if (RunModal(dialog) != QDialog::Accepted)
            return;
        TBusyCursor busy;
        Write(dialog);
        ok = true;
    });
    return ok;
}

} // namespace

// Collects the data of a new user without creating it; that is left to the caller.
bool ExecuteNewUser(QWidget* Owner, IOrvelaServer* Server, QString& LoginName, QString& FullName, QString& Description,
                    QString& Password, QList<ComPtr<IOrvelaUserGroup>>& Groups, int& Rights,
                    QList<TAlbumEntry>& Albums)
{
    // The outputs are emptied first, so a cancelled dialog cannot leave earlier values in them.
    LoginName.clear();
    FullName.clear();
    Description.clear();
    Password.clear();
    Groups.clear();
    Rights = 0;
    Albums.clear();
    TEditUserDlg dialog(Owner, Server, false);
    dialog.Prepare();
    const bool ok = RunModal(dialog) == QDialog::Accepted;
    if (ok) {
        LoginName = dialog.txtLoginName->text();
        FullName = dialog.txtFullName->text();
        Description = dialog.txtDescription->text();
        Password = dialog.txtPassword->text();
        Groups = dialog.Logic.Groups;
        Rights = dialog.Logic.Rights;
        Albums = dialog.Logic.Albums;
    }
    // Clears the fields as soon as the password has been copied, before the dialog itself goes.
    dialog.ClearPasswords();
    return ok;
}

// The login name and password are not passed on, because an existing user is edited without them.
bool ExecuteEditUser(QWidget* Owner, IOrvelaServer* Server, IOrvelaUser* User)
{
    return RunEditor<TEditUserDlg>(Owner, Server, User, [](TEditUserDlg& Dialog) {
        Dialog.Logic.Write(Dialog.txtFullName->text(), Dialog.txtDescription->text());
    });
}

// As for a new user, the outputs are emptied first and filled only after OK; the group is not
// created here.
bool ExecuteNewUserGroup(QWidget* Owner, IOrvelaServer* Server, QString& Name, QString& Description,
                         QList<ComPtr<IOrvelaTrustee>>& Members, int& Rights, QList<TAlbumEntry>& Albums)
{
    Name.clear();
    Description.clear();
    Members.clear();
    Rights = 0;
    Albums.clear();
    TEditUserGroupDlg dialog(Owner, Server, false);
    dialog.Prepare();
    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    Name = dialog.txtName->text();
    Description = dialog.txtDescription->text();
    Members = dialog.Logic.Members;
    Rights = dialog.Logic.Rights;
    Albums = dialog.Logic.Albums;
    return true;
}

bool ExecuteEditUserGroup(QWidget* Owner, IOrvelaServer* Server, IOrvelaUserGroup* Group)
{
    return RunEditor<TEditUserGroupDlg>(Owner, Server, Group,
                                        [](TEditUserGroupDlg& Dialog) { Dialog.Logic.Write(Dialog.txtDescription->text()); });
}

// The entries handed back carry real rights, never the -1 marker of a loaded album, because each
// came from AddTrustee.
bool ExecuteNewAlbum(QWidget* Owner, IOrvelaServer* Server, QString& Name, QString& Description,
                     QList<TTrusteeEntry>& Trustees)
{
    Name.clear();
    Description.clear();
    Trustees.clear();
    TEditAlbumDlg dialog(Owner, Server, false);
    dialog.Prepare();
    if (RunModal(dialog) != QDialog::Accepted)
        return false;
    Name = dialog.txtName->text();
    Description = dialog.txtDescription->text();
    Trustees = dialog.Logic.Trustees;
    return true;
}

bool ExecuteEditAlbum(QWidget* Owner, IOrvelaServer* Server, IOrvelaAlbum* Album)
{
    return RunEditor<TEditAlbumDlg>(Owner, Server, Album,
                                    [](TEditAlbumDlg& Dialog) { Dialog.Logic.Write(Dialog.txtDescription->text()); });
}

// ---------------------------------------------------------------------------------------
// Choosing a server album

void TSelectAlbumLogic::Fill(IOrvelaServer* Server)
{
    // Rows keep texts and ids but no album objects, so the chosen album has to be fetched again
    // through Find.
    Rows.clear();
    auto albums = Server->GetAlbums()->Clone(WordFalse);
    for (auto album = albums->First(); album; album = albums->Next()) {
        const QString name = AlbumName(album.Get());
        Rows << TRow{name, Text(album->GetAttribute(QStringLiteral("Description"))), album->GetId(), name};
    }
    SortByText(Rows);
}

// Either right is enough, managing albums or administration. No server, no current user or
// AllowManage false all give false.
bool TSelectAlbumLogic::CanManage(IOrvelaServer* Server, bool AllowManage)
{
    if (!AllowManage || !Server)
        return false;
    auto user = Server->GetCurrentUser();
    return user && (IsTrue(user->HasEffectiveRights(int(rmManageAlbums))) ||
                    IsTrue(user->HasEffectiveRights(int(rmAdministrator))));
}

// Looks the album up by filtering a clone of the collection on its id. The result is null when
// none matches, for example when the album was deleted while the list was open.
ComPtr<IOrvelaAlbum> TSelectAlbumLogic::Find(IOrvelaServer* Server, int Id)
{
    auto albums = Server->GetAlbums()->Clone(WordFalse);
    albums->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return albums->First();
}

// The list is still empty after construction; FillList has to be called before the dialog is
// shown.
TSelectAlbumDlg::TSelectAlbumDlg(QWidget* Owner, IOrvelaServer* Server, bool AllowManage)
    : TServerForm(Owner, QStringLiteral("Select photoalbum"), SelectAlbumContext), server_(Server)
{
    setObjectName(QStringLiteral("SelectAlbumDlg"));
    auto* caption = Label(this, "lblAlbums", QStringLiteral("Available albums:"));
    lvAlbums = ReportList(this, "lvAlbums", {{QStringLiteral("Name"), 140}, {QStringLiteral("Description"), 200}});
    btnPreferences = Button(this, "btnPreferences", QStringLiteral("Preferences..."));
    auto* main = new QVBoxLayout(this);
    main->addWidget(caption);
    main->addWidget(lvAlbums, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(btnPreferences);
    row->addLayout(OkCancelHelp(btnOK, btnCancel, btnHelp), 1);
    main->addLayout(row);
    btnPreferences->setEnabled(TSelectAlbumLogic::CanManage(Server, AllowManage));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(lvAlbums, &QTreeWidget::itemSelectionChanged, this, &TSelectAlbumDlg::UpdateButtons);
    // A double-click acts as OK, under the same condition as the button.
    connect(lvAlbums, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (btnOK->isEnabled())
            accept();
    });
    // Managing the server can add, rename or remove albums, so the list is read again afterwards.
    connect(btnPreferences, &QPushButton::clicked, this, [this] {
        RunCommand([this] { ExecuteManageServer(this, server_.Get()); });
        RunCommand([this] { FillList(); });
    });
    resize(440, 320);
}

void TSelectAlbumDlg::FillList()
{
    TBusyCursor busy;
    Logic.Fill(server_.Get());
    lvAlbums->clear();
    for (const auto& row : Logic.Rows) {
        auto* item = new QTreeWidgetItem(lvAlbums, {row.Name, row.Description});
        item->setIcon(0, AlbumIcon());
        // Here the row carries the album's id, not an index as in the editors, so SelectedData
        // returns the id.
        item->setData(0, Qt::UserRole, row.Id);
    }
    // Clearing the list dropped the selection, so OK is switched off until a row is chosen again.
    UpdateButtons();
}

void TSelectAlbumDlg::UpdateButtons() { btnOK->setEnabled(SelectedData(lvAlbums) != -1); }

// Returns null both on cancel and when the chosen album can no longer be found, so callers have to
// check the result.
ComPtr<IOrvelaAlbum> ExecuteSelectAlbum(QWidget* Owner, IOrvelaServer* Server, bool AllowManage)
{
    TSelectAlbumDlg dialog(Owner, Server, AllowManage);
    dialog.FillList();
    if (RunModal(dialog) != QDialog::Accepted)
        return nullptr;
    const int id = SelectedData(dialog.lvAlbums);
    return id == -1 ? nullptr : TSelectAlbumLogic::Find(Server, id);
}

// ---------------------------------------------------------------------------------------
// Passwords

TPasswordDlg::TPasswordDlg(QWidget* Owner) : TServerForm(Owner, QStringLiteral("Change password"), 0)
{
    setObjectName(QStringLiteral("PasswordDlg"));
    lblOldPassword = Label(this, "lblOldPassword", QStringLiteral("Old password:"));
    txtOldPassword = Edit(this, "txtOldPassword", true);
    lblNewPassword = Label(this, "lblNewPassword", QStringLiteral("New password:"));
    txtNewPassword = Edit(this, "txtNewPassword", true);
    lblNewPassword2 = Label(this, "lblNewPassword2", QStringLiteral("Retype"));
    txtNewPassword2 = Edit(this, "txtNewPassword2", true);
    btnOK = Button(this, "btnOK", QStringLiteral("OK"));
    btnCancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
    btnOK->setDefault(true);
    // Rows 30 pixels apart, as designed; the reset variant moves everything below the
    // first row up by that distance.
    const int rows[] = {14, 44, 74};
    const QList<QPair<QWidget*, QWidget*>> lines{
        {lblOldPassword, txtOldPassword}, {lblNewPassword, txtNewPassword}, {lblNewPassword2, txtNewPassword2}};
    // Labels sit 3 pixels below the top of their field, to line up with its text: in the second
    // row the field is at 44 and the label at 47.
    for (int i = 0; i < 3; ++i) {
        lines[i].first->setGeometry(12, rows[i] + 3, 100, 18);
        lines[i].second->setGeometry(116, rows[i], 170, 24);
    }
    btnOK->setGeometry(130, 114, 75, 25);
    // The right edge, 211 + 75 = 286, meets that of the fields, 116 + 170, leaving a 12 pixel
    // margin in the window's 298.
    btnCancel->setGeometry(211, 114, 75, 25);
    setFixedSize(298, 152);
    for (QLineEdit* e : {txtOldPassword, txtNewPassword, txtNewPassword2})
        connect(e, &QLineEdit::textChanged, this, &TPasswordDlg::UpdateButtons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The fields are empty at first, so this disables OK until something valid is typed.
    UpdateButtons();
}

TPasswordDlg::~TPasswordDlg() { ClearPasswords(); }

// The new password must not be empty and must match the retyped one exactly. Nothing is trimmed,
// so three blanks typed twice are accepted.
bool TPasswordDlg::CanAccept(const QString& NewPassword, const QString& Retyped)
{
    return !NewPassword.isEmpty() && NewPassword == Retyped;
}

// Turns the dialog into its reset form. The distance is 44 - 14 = 30, so the buttons move from 114
// to 84 and the height shrinks from 152 to 122. Call it once, before showing: a second call would
// move everything again.
void TPasswordDlg::HideOldPassword()
{
    const int distance = txtNewPassword->y() - txtOldPassword->y();
    lblOldPassword->hide();
    txtOldPassword->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{lblNewPassword, txtNewPassword, lblNewPassword2,
                                                       txtNewPassword2, btnOK, btnCancel})
        w->move(w->x(), w->y() - distance);
    setFixedSize(width(), height() - distance);
}

void TPasswordDlg::UpdateButtons() { btnOK->setEnabled(CanAccept(txtNewPassword->text(), txtNewPassword2->text())); }

void TPasswordDlg::ClearPasswords()
{
    for (QLineEdit* e : {txtOldPassword, txtNewPassword, txtNewPassword2})
        e->setText(QString());
}

// The old password is handed back as typed, without a check here. After a cancel both outputs are
// empty.
bool ExecuteChangePassword(QWidget* Owner, QString& OldPassword, QString& NewPassword)
{
    OldPassword.clear();
    NewPassword.clear();
    TPasswordDlg dialog(Owner);
    const bool ok = RunModal(dialog) == QDialog::Accepted;
    if (ok) {
        OldPassword = dialog.txtOldPassword->text();
        NewPassword = dialog.txtNewPassword->text();
    }
    dialog.ClearPasswords();
    return ok;
}

// Differs from changing a password in that the old one is neither asked for nor returned.
bool ExecuteResetPassword(QWidget* Owner, QString& NewPassword)
{
    NewPassword.clear();
    TPasswordDlg dialog(Owner);
    dialog.HideOldPassword();
    const bool ok = RunModal(dialog) == QDialog::Accepted;
    if (ok)
        NewPassword = dialog.txtNewPassword->text();
    // Runs after a cancel as well, so text typed before cancelling is emptied too.
    dialog.ClearPasswords();
    return ok;
}
