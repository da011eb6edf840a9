/*
 * Manages the groups, users and albums of a server in a modal dialog. TManageServerLogic talks to
 * the server and keeps the rows of the three lists; TManageServerDlg shows them and turns button
 * clicks into calls on it. Prepare has to run before the dialog is shown, since it loads the
 * current user's rights, on which the rows and the page bar depend. After a command that changed
 * something shown in a list, the handler refills that list from the server instead of patching its
 * rows. Rows are identified by the server's Id, with -1 for no selection.
 */
#include "app/dialogs/ManageServerDlg.h"

#include "controls/dialogs/DialogHelpers.h"
#include "model/DialogService.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int ManageContext = 135;

// Attributes can be empty variants; these become empty text without AsString being called.
QString Text(const Variant& Value) { return Value.IsEmpty() ? QString() : Value.AsString(); }

// Orders by the first column, which is the name or login name. The sort is stable, so rows with
// equal names keep the order in which the server gave them.
void SortRows(QList<TManageServerLogic::TRow>& Rows)
{
    std::stable_sort(Rows.begin(), Rows.end(), [](const auto& a, const auto& b) {
        return TextLess(a.Columns.value(0), b.Columns.value(0));
    });
}

// The filter is set on a clone, not on the collection passed in, so the search does not narrow
// what other users of that collection see. Callers test the result for null before they use it.
template <class Collection>
auto FindIn(Collection* All, int Id)
{
    auto clone = All->Clone(WordFalse);
    clone->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
    return clone->First();
}

// The texts must stay in the order of the lvUsers columns: name, full name, description.
TManageServerLogic::TRow UserRow(IOrvelaUser* User)
{
    return {User->GetId(),
            {Text(User->GetAttribute(QStringLiteral("LoginName"))), Text(User->GetAttribute(QStringLiteral("FullName"))),
             Text(User->GetAttribute(QStringLiteral("Description")))}};
}

} // namespace

TManageServerLogic::TManageServerLogic(IOrvelaServer* Value) : Server(Value) {}

// The rights have to be read first, because each Fill method decides by them what to load. Without
// a current user the id is 0 and both rights are false, so all three lists end up empty.
void TManageServerLogic::Init()
{
    auto current = Server->GetCurrentUser();
    CurrentUserId = current ? current->GetId() : 0;
    Administrator = current && IsTrue(current->HasEffectiveRights(int(rmAdministrator)));
    ManageAlbums = current && IsTrue(current->HasEffectiveRights(int(rmManageAlbums)));
    FillGroups();
    FillUsers();
    FillAlbums();
}

void TManageServerLogic::FillGroups()
{
    TBusyCursor busy;
    Groups.clear();
    // Groups are for administrators only; for others the list stays empty and the server is not
    // asked.
    if (!Administrator)
        return;
    // First and Next step through the collection, so the walk runs on a clone rather than on the
    // one the server handed out.
    auto groups = Server->GetUserGroups()->Clone(WordFalse);
    for (auto g = groups->First(); g; g = groups->Next())
        Groups << TRow{g->GetId(),
                       {Text(g->GetAttribute(QStringLiteral("Name"))), Text(g->GetAttribute(QStringLiteral("Description")))}};
    SortRows(Groups);
}

void TManageServerLogic::FillUsers()
{
    TBusyCursor busy;
    Users.clear();
    // Without the administrator right the list holds at most one row, the current user's own, and
    // needs no sorting.
    if (!Administrator) {
        if (auto current = Server->GetCurrentUser())
            Users << UserRow(current.Get());
        return;
    }
    auto users = Server->GetUsers()->Clone(WordFalse);
    for (auto u = users->First(); u; u = users->Next())
        Users << UserRow(u.Get());
    SortRows(Users);
}

void TManageServerLogic::FillAlbums()
{
    TBusyCursor busy;
    Albums.clear();
    // Albums hang on their own right: an administrator without it gets no rows, and a user who has
    // only this right gets them all.
    if (!ManageAlbums)
        return;
    auto albums = Server->GetAlbums()->Clone(WordFalse);
    for (auto a = albums->First(); a; a = albums->Next())
        Albums << TRow{a->GetId(),
                       {Text(a->GetAttribute(QStringLiteral("Name"))), Text(a->GetAttribute(QStringLiteral("Description")))}};
    SortRows(Albums);
}

// The order here is the order on the page bar, and the dialog keeps the list to translate a bar
// position back into a page. With only the album right, bar position 0 means the albums page; with
// neither right the bar is empty.
QList<TManageServerLogic::TPage> TManageServerLogic::BarItems() const
{
    QList<TPage> items;
    if (Administrator)
        items << pgGroups << pgUsers;
    if (ManageAlbums)
        items << pgAlbums;
    return items;
}

QString TManageServerLogic::ServerLabel() const { return QStringLiteral("Server version: ") + Server->GetServerVersion(); }

ComPtr<IOrvelaUserGroup> TManageServerLogic::FindGroup(int Id) const { return FindIn(Server->GetUserGroups().Get(), Id); }
ComPtr<IOrvelaUser> TManageServerLogic::FindUser(int Id) const { return FindIn(Server->GetUsers().Get(), Id); }
ComPtr<IOrvelaAlbum> TManageServerLogic::FindAlbum(int Id) const { return FindIn(Server->GetAlbums().Get(), Id); }

// For the user's own account the object from GetCurrentUser is taken, without a search through all
// users. If there is no such object, the normal lookup follows.
ComPtr<IOrvelaUser> TManageServerLogic::UserToEdit(int Id) const
{
    if (Id == CurrentUserId)
        if (auto current = Server->GetCurrentUser())
            return current;
    return FindUser(Id);
}

// Adds the group, fills it while it is locked and unlocks it at the end. The returned Id lets the
// dialog select the new row.
int TManageServerLogic::CreateGroup(const QString& Name, const QString& Description,
                                    const QList<ComPtr<IOrvelaTrustee>>& Members, int Rights,
                                    const QList<TAlbumEntry>& NewAlbums)
{
    TBusyCursor busy;
    auto group = Server->GetUserGroups()->Add(Name, Description);
    // The new group comes locked; it is unlocked on every path.
    try {
        group->SetAttribute(QStringLiteral("Description"), Variant(Description));
        for (const auto& member : Members)
            group->AddMember(member.Get());
        group->SetRights(Rights);
        // Album rights are kept in the album's trustee list, so each album is locked for its own
        // change; the lock on the group does not cover it.
        for (const auto& entry : NewAlbums)
            Locked(entry.Album.Get(), [&] { entry.Album->GetTrustees()->SetRights(group.Get(), entry.Rights); });
    } catch (...) {
        // The error is passed on after the unlock, so the caller learns that the group was not set
        // up fully.
        UnlockQuietly(group.Get());
        throw;
    }
    group->Unlock();
    return group->GetId();
}

// Follows the pattern of CreateGroup, with the user staying locked until all settings are made.
// Password goes only into the Add call.
int TManageServerLogic::CreateUser(const QString& LoginName, const QString& FullName, const QString& Description,
                                   const QString& Password, const QList<ComPtr<IOrvelaUserGroup>>& NewGroups,
                                   int Rights, const QList<TAlbumEntry>& NewAlbums)
{
    TBusyCursor busy;
    auto user = Server->GetUsers()->Add(LoginName, FullName, Password);
    try {
        user->SetAttribute(QStringLiteral("FullName"), Variant(FullName));
        user->SetAttribute(QStringLiteral("Description"), Variant(Description));
        // Membership is stored from the group's side, so here each group is locked in turn. In
        // CreateGroup the one group is the new object and is locked already.
        for (const auto& group : NewGroups)
            Locked(group.Get(), [&] { group->AddMember(user.Get()); });
        user->SetRights(Rights);
        for (const auto& entry : NewAlbums)
            Locked(entry.Album.Get(), [&] { entry.Album->GetTrustees()->SetRights(user.Get(), entry.Rights); });
    } catch (...) {
        UnlockQuietly(user.Get());
        throw;
    }
    user->Unlock();
    return user->GetId();
}

// The new album is the locked object here, and the rights are entered in its own trustee list.
// Each trustee is therefore locked instead of an album, through LockedTrustee, which takes users
// as well as groups.
int TManageServerLogic::CreateAlbum(const QString& Name, const QString& Description,
                                    const QList<TTrusteeEntry>& Trustees)
{
    TBusyCursor busy;
    auto album = Server->GetAlbums()->Add(Name);
    try {
        album->SetAttribute(QStringLiteral("Description"), Variant(Description));
        auto list = album->GetTrustees();
        for (const auto& entry : Trustees)
            LockedTrustee(entry.Trustee.Get(), [&] { list->SetRights(entry.Trustee.Get(), entry.Rights); });
    } catch (...) {
        UnlockQuietly(album.Get());
        throw;
    }
    album->Unlock();
    return album->GetId();
}

void TManageServerLogic::DeleteGroup(int Id)
{
    TBusyCursor busy;
    // An Id that no longer exists on the server is passed over without an error; the refill in the
    // dialog then drops its row.
    if (auto group = FindGroup(Id)) {
        // The server object is locked before it is deleted, here and in the two other Delete
        // methods.
        group->Lock();
        group->Delete();
    }
}

void TManageServerLogic::DeleteUser(int Id)
{
    TBusyCursor busy;
    if (auto user = FindUser(Id)) {
        user->Lock();
        user->Delete();
    }
}

// Returns true only when the album was deleted. A refused question and an album that is not found
// both give false, and the dialog then leaves its list alone.
bool TManageServerLogic::DeleteAlbum(int Id)
{
    // "&Yes" (default) and "Cancel" (focused); only "&Yes" goes on.
    const int answer = GetDialogService().MessageBox(
        QStringLiteral("Dou really want to delete this album including all files?"), mdtWarning, mbYes | mbCancel, 1,
        ManageContext);
    if (answer != mrYes)
        return false;
    // The busy cursor starts only after the answer, so it does not show while the question is
    // open.
    TBusyCursor busy;
    auto album = FindAlbum(Id);
    if (!album)
        return false;
    album->Lock();
    album->Delete();
    return true;
}

void TManageServerLogic::ResetPassword(int Id, const QString& NewPassword)
{
    TBusyCursor busy;
    // As with the deletions, a user who is not found is passed over silently.
    if (auto user = FindUser(Id)) {
        user->Lock();
        user->ResetPassword(NewPassword);
    }
}

// ---------------------------------------------------------------------------------------
// The form

TManageServerDlg::TManageServerDlg(QWidget* Owner, IOrvelaServer* Server)
    : TServerForm(Owner, QStringLiteral("Server Management"), ManageContext), Logic(Server)
{
    setObjectName(QStringLiteral("ManageServerDlg"));
    bbPages = new TXspSkinButtonsBar(this);
    bbPages->setObjectName(QStringLiteral("bbPages"));
    bbPages->SetSkinData(Skin());
    bbPages->setFixedWidth(110);
    Pages = new QStackedWidget(this);
    // Builds one page: a panel with its list above and a row of buttons below. Panel and List are
    // references to the dialog's members, so the call also fills those in; the buttons must exist
    // already, since their pointers are passed by value.
    auto page = [this](TXspSkinPanel*& Panel, const char* Name, int Index, QTreeWidget*& List, const char* ListName,
                       const QList<QPair<QString, int>>& Columns, const QList<TXspSkinButton*>& Buttons) {
        Panel = this->Panel(Pages, Name);
        Panel->setProperty("ItemIndex", Index);
        List = ReportList(Panel, ListName, Columns);
        auto* row = new QHBoxLayout;
        for (TXspSkinButton* b : Buttons) {
            // The buttons are created as children of the dialog and move to their page here, so
            // they show and hide with it.
            b->setParent(Panel);
            row->addWidget(b);
        }
        // The stretch takes up the spare width and keeps the buttons at the left.
        row->addStretch(1);
        auto* layout = new QVBoxLayout(Panel);
        layout->addWidget(List, 1);
        layout->addLayout(row);
        Pages->addWidget(Panel);
    };
    btnNewGroup = Button(this, "btnNewGroup", QStringLiteral("New group"));
    btnDeleteGroup = Button(this, "btnDeleteGroup", QStringLiteral("Delete group"));
    btnGroupProperties = Button(this, "btnGroupProperties", QStringLiteral("Properties..."));
    btnChangePassword = Button(this, "btnChangePassword", QStringLiteral("Change password..."));
    btnNewUser = Button(this, "btnNewUser", QStringLiteral("New user..."));
    btnDeleteUser = Button(this, "btnDeleteUser", QStringLiteral("Delete user"));
    btnUserProperties = Button(this, "btnUserProperties", QStringLiteral("Properties..."));
    btnNewAlbum = Button(this, "btnNewAlbum", QStringLiteral("New album..."));
    btnDeleteAlbum = Button(this, "btnDeleteAlbum", QStringLiteral("Delete album"));
    btnAlbumProperties = Button(this, "btnAlbumProperties", QStringLiteral("Properties..."));
    // The order of these three calls sets the index of each page in the stack. ShowPage uses the
    // page's enum value as that index, so the two must stay in step.
    page(pnGroups, "pnGroups", 0, lvGroups, "lvGroups", {{QStringLiteral("Name"), 100}, {QStringLiteral("Description"), 290}},
         {btnNewGroup, btnDeleteGroup, btnGroupProperties});
    page(pnUsers, "pnUsers", 1, lvUsers, "lvUsers",
         {{QStringLiteral("Name"), 110}, {QStringLiteral("Full name"), 148}, {QStringLiteral("Description"), 150}},
         {btnChangePassword, btnNewUser, btnDeleteUser, btnUserProperties});
    page(pnAlbums, "pnAlbums", 2, lvAlbums, "lvAlbums",
         {{QStringLiteral("Name"), 100}, {QStringLiteral("Description"), 290}},
         {btnNewAlbum, btnDeleteAlbum, btnAlbumProperties});
    // This text only fills the label until Prepare puts in the server's version.
    lblServer = Label(this, "lblServer", QStringLiteral("Server: 0.0.0.0"));
    btnClose = Button(this, "btnClose", QStringLiteral("Close"));
    btnHelp = Button(this, "btnHelp", QStringLiteral("Help"));
    auto* body = new QHBoxLayout;
    body->addWidget(bbPages);
    body->addWidget(Pages, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblServer, 1);
    bottom->addWidget(btnClose);
    bottom->addWidget(btnHelp);
    auto* main = new QVBoxLayout(this);
    main->addLayout(body, 1);
    main->addLayout(bottom);
    resize(640, 400);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelpContext(HelpContext); });
    // One handler serves all three lists, because UpdateButtons works out the state of every page
    // at once.
    for (QTreeWidget* list : {lvGroups, lvUsers, lvAlbums})
        connect(list, &QTreeWidget::itemSelectionChanged, this, &TManageServerDlg::UpdateButtons);
    // Every command handler runs inside RunCommand, not directly from the click; a new command
    // button should be connected the same way.
    connect(btnNewGroup, &QPushButton::clicked, this, [this] { RunCommand([this] { NewGroupClick(); }); });
    connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { RunCommand([this] { DeleteGroupClick(); }); });
    connect(btnGroupProperties, &QPushButton::clicked, this, [this] { RunCommand([this] { GroupPropertiesClick(); }); });
    connect(btnNewUser, &QPushButton::clicked, this, [this] { RunCommand([this] { NewUserClick(); }); });
    connect(btnDeleteUser, &QPushButton::clicked, this, [this] { RunCommand([this] { DeleteUserClick(); }); });
    connect(btnUserProperties, &QPushButton::clicked, this, [this] { RunCommand([this] { UserPropertiesClick(); }); });
    connect(btnChangePassword, &QPushButton::clicked, this, [this] { RunCommand([this] { ChangePasswordClick(); }); });
    connect(btnNewAlbum, &QPushButton::clicked, this, [this] { RunCommand([this] { NewAlbumClick(); }); });
    connect(btnDeleteAlbum, &QPushButton::clicked, this, [this] { RunCommand([this] { DeleteAlbumClick(); }); });
    connect(btnAlbumProperties, &QPushButton::clicked, this, [this] { RunCommand([this] { AlbumPropertiesClick(); }); });
    // A double click presses the page's Properties button, so it takes the same route as a click
    // and does nothing while that button is disabled. The inner lambda holds its own copy of the
    // pointer and stays valid after this one has returned.
    auto properties = [](TXspSkinButton* Button) {
        return [Button] {
            if (Button->isEnabled())
                Button->click();
        };
    };
    connect(lvGroups, &QTreeWidget::itemDoubleClicked, this, properties(btnGroupProperties));
    connect(lvUsers, &QTreeWidget::itemDoubleClicked, this, properties(btnUserProperties));
    connect(lvAlbums, &QTreeWidget::itemDoubleClicked, this, properties(btnAlbumProperties));
    bbPages->OnItemClick = [this](QObject*, int, int Item) {
        // Item is a position on the bar, not a page number, and items_ translates it. The test
        // drops positions outside the list.
        if (Item >= 0 && Item < items_.size())
            ShowPage(items_[Item]);
    };
}

// Loads everything from the server, apart from the constructor, which only builds the controls.
// Logic.Init must come first, and items_ must be set before ShowPage, which looks up the bar
// position in it.
void TManageServerDlg::Prepare()
{
    Logic.Init();
    ShowRows(lvGroups, Logic.Groups, GroupIcon(), -1);
    ShowRows(lvUsers, Logic.Users, UserIcon(), -1);
    ShowRows(lvAlbums, Logic.Albums, AlbumIcon(), -1);
    items_ = Logic.BarItems();
    static const char* const captions[] = {"Groups", "User", "Photoalbums"};
    TspButtonsBarSection section{QStringLiteral("General"), {}};
    // The captions are indexed by the page's enum value, so they must follow the order of the enum
    // even when the bar shows only some of the pages.
    for (auto item : items_)
        section.Items << TspButtonsBarItem{QLatin1String(captions[item]), QString(), -1};
    bbPages->Sections = {section};
    bbPages->RebuildSections();
    ShowPage(Logic.FirstPage());
    lblServer->setText(Logic.ServerLabel());
    UpdateButtons();
}

void TManageServerDlg::ShowPage(TManageServerLogic::TPage Page)
{
    Pages->setCurrentIndex(int(Page));
    // A page without a bar item gives position -1 here, as happens for every page when the user
    // has neither right.
    SetDownButton(bbPages, items_.indexOf(Page));
}

// The reverse of ShowPage, and like it dependent on stack index and enum value being equal.
TManageServerLogic::TPage TManageServerDlg::ShownPage() const { return TManageServerLogic::TPage(Pages->currentIndex()); }

QStringList TManageServerDlg::BarCaptions() const
{
    QStringList captions;
    for (const TXspSectionItem* b : bbPages->Buttons())
        captions << b->text();
    return captions;
}

// Replaces all rows and then selects the one whose Id is Select; callers pass -1 when no row
// should be selected, as after a deletion.
void TManageServerDlg::ShowRows(QTreeWidget* List, const QList<TManageServerLogic::TRow>& Rows, const QIcon& Icon,
                                int Select)
{
    List->clear();
    for (const auto& row : Rows) {
        auto* item = new QTreeWidgetItem(List, row.Columns);
        item->setIcon(0, Icon);
        // The Id travels with the row, so the selection can be traced back to a server object
        // whatever the sort order.
        item->setData(0, Qt::UserRole, row.Id);
    }
    SelectData(List, Select);
    // Called here as well as from the selection signal, so the buttons are right even if the
    // selection did not change.
    UpdateButtons();
}

// Commands on an existing row need a selection in their own list. The buttons that create
// something are not touched and stay available.
void TManageServerDlg::UpdateButtons()
{
    const bool group = SelectedData(lvGroups) != -1;
    const bool user = SelectedData(lvUsers) != -1;
    const bool album = SelectedData(lvAlbums) != -1;
    btnDeleteGroup->setEnabled(group);
    btnGroupProperties->setEnabled(group);
    btnDeleteUser->setEnabled(user);
    btnUserProperties->setEnabled(user);
    btnChangePassword->setEnabled(user);
    btnDeleteAlbum->setEnabled(album);
    btnAlbumProperties->setEnabled(album);
}

void TManageServerDlg::NewGroupClick()
{
    QString name, description;
    QList<ComPtr<IOrvelaTrustee>> members;
    int rights = 0;
    QList<TAlbumEntry> albums;
    // False means the user gave up, so nothing has been sent to the server and the list needs no
    // refill.
    if (!ExecuteNewUserGroup(this, Logic.Server.Get(), name, description, members, rights, albums))
        return;
    const int id = Logic.CreateGroup(name, description, members, rights, albums);
    Logic.FillGroups();
    // Passing the new Id selects the group that was just created, wherever sorting has put it.
    ShowRows(lvGroups, Logic.Groups, GroupIcon(), id);
}

void TManageServerDlg::DeleteGroupClick()
{
    // Runs without a question first, unlike the deletion of an album.
    Logic.DeleteGroup(SelectedData(lvGroups));
    Logic.FillGroups();
    ShowRows(lvGroups, Logic.Groups, GroupIcon(), -1);
}

void TManageServerDlg::GroupPropertiesClick()
{
    const int id = SelectedData(lvGroups);
    auto group = Logic.FindGroup(id);
    // The group can have vanished since the list was filled, so a missing one is treated like a
    // cancelled dialog.
    if (!group || !ExecuteEditUserGroup(this, Logic.Server.Get(), group.Get()))
        return;
    Logic.FillGroups();
    // The row may have moved after a change of name; selecting by Id finds it again.
    ShowRows(lvGroups, Logic.Groups, GroupIcon(), id);
}

void TManageServerDlg::NewUserClick()
{
    QString login, fullName, description, password;
    QList<ComPtr<IOrvelaUserGroup>> groups;
    int rights = 0;
    QList<TAlbumEntry> albums;
    if (!ExecuteNewUser(this, Logic.Server.Get(), login, fullName, description, password, groups, rights, albums))
        return;
    const int id = Logic.CreateUser(login, fullName, description, password, groups, rights, albums);
    password.clear();
    Logic.FillUsers();
    // FillUsers has just reread the users, so the new Id is looked for among fresh rows.
    ShowRows(lvUsers, Logic.Users, UserIcon(), id);
}

void TManageServerDlg::DeleteUserClick()
{
    Logic.DeleteUser(SelectedData(lvUsers));
    Logic.FillUsers();
    ShowRows(lvUsers, Logic.Users, UserIcon(), -1);
}

void TManageServerDlg::UserPropertiesClick()
{
    const int id = SelectedData(lvUsers);
    // UserToEdit is used in place of FindUser, so that editing one's own account works on the
    // current user's object.
    auto user = Logic.UserToEdit(id);
    if (!user || !ExecuteEditUser(this, Logic.Server.Get(), user.Get()))
        return;
    Logic.FillUsers();
    ShowRows(lvUsers, Logic.Users, UserIcon(), id);
}

// The user list is not refilled, because no column shows anything that a new password changes.
void TManageServerDlg::ChangePasswordClick()
{
    QString password;
    if (!ExecuteResetPassword(this, password))
        return;
    Logic.ResetPassword(SelectedData(lvUsers), password);
    password.clear();
    UpdateButtons();
}

void TManageServerDlg::NewAlbumClick()
{
    QString name, description;
    QList<TTrusteeEntry> trustees;
    if (!ExecuteNewAlbum(this, Logic.Server.Get(), name, description, trustees))
        return;
    const int id = Logic.CreateAlbum(name, description, trustees);
    Logic.FillAlbums();
    ShowRows(lvAlbums, Logic.Albums, AlbumIcon(), id);
}

void TManageServerDlg::DeleteAlbumClick()
{
    // The question to the user is asked inside DeleteAlbum. On false the rows and the selection
    // stay as they are.
    if (!Logic.DeleteAlbum(SelectedData(lvAlbums)))
        return;
    Logic.FillAlbums();
    ShowRows(lvAlbums, Logic.Albums, AlbumIcon(), -1);
}

void TManageServerDlg::AlbumPropertiesClick()
{
    const int id = SelectedData(lvAlbums);
    auto album = Logic.FindAlbum(id);
    // Works like the group case: an album that is gone or a cancelled dialog ends the command
    // before any refill.
    if (!album || !ExecuteEditAlbum(this, Logic.Server.Get(), album.Get()))
        return;
    Logic.FillAlbums();
    ShowRows(lvAlbums, Logic.Albums, AlbumIcon(), id);
}

void ExecuteManageServer(QWidget* Owner, IOrvelaServer* Server)
{
    TManageServerDlg dialog(Owner, Server);
    // Prepare comes before the modal loop, so an error while loading leaves this function before
    // the dialog has been shown.
    dialog.Prepare();
    RunModal(dialog);
}
