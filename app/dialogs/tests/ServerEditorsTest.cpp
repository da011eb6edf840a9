// The user, group and album editors, the album selection, the password dialogs and the
// server management against the album server in memory, checked through its call log.

#include "app/dialogs/ManageServerDlg.h"
#include "app/dialogs/tests/ScriptedDialogs.h"
#include "app/dialogs/tests/ServerFixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the editors and the server management with scripted handlers in the user's place. A handler
// queued with dialogs.Expect works on the dialog's widgets, and the code it returns ends that
// dialog as accepted or rejected. It has to be queued before the call or click that opens the
// dialog, so a dialog opened from another one is queued inside the outer handler. Afterwards the
// tests compare the logged writes and the data in Server, and many also require LocksHeld() to be
// 0, even after a cancel or an exception. The PasswordDlg tests stand apart and use no server.
class ServerEditorsTest : public ::testing::Test, public TServerFixture {
protected:
    // The next dialogs: the select dialog choosing Key.
    void ChooseTrustee(int Key)
    {
        // Key is captured by value because the handler runs after this helper has returned. A
        // positive key picks a group and a negated id picks a user, so -Bert is the user Bert and
        // Archive is the group.
        dialogs.Expect<TSelectTrusteeDlg>([Key](TSelectTrusteeDlg& d) {
            d.SelectKey(Key);
            return int(QDialog::Accepted);
        });
    }
    // Queues the album selection for the next "Add" click of an editor's album list. The name must
    // match a row, since the handler accepts with whatever SelectRow made current.
    void ChooseAlbum(const QString& Name)
    {
        dialogs.Expect<TSelectAlbumDlg>([Name](TSelectAlbumDlg& d) {
            EXPECT_FALSE(d.btnPreferences->isEnabled()) << "the editors never manage from here";
            SelectRow(d.lvAlbums, Name);
            return int(QDialog::Accepted);
        });
    }
    // Keeps the order of the log, so comparing the result with a list also checks the sequence of
    // those writes. The prefix "SetRights" matches both the account rights of a trustee and its
    // rights on an album's list.
    QStringList WritesStarting(const char* Prefix) const
    {
        QStringList found;
        for (const QString& w : Writes())
            if (w.startsWith(QLatin1String(Prefix)))
                found << w;
        return found;
    }
    // Album rights are logged against the number of the album's list, not against the album id, so
    // the expected lines have to look that number up in the server's data.
    QString AlbumList(int Album) const { return QStringLiteral("list %1").arg(Server->Albums[Album].List); }

    // Google Test builds a new fixture object for each test, so a dialog left in the script of one
    // test cannot answer in the next.
    TScriptedDialogs dialogs;
};

// Starts from bert, Carla and dora, drops Carla and adds emil. The log must then hold one
// AddMember and one RemoveMember, and nothing for the two who stayed.
TEST_F(ServerEditorsTest, GroupMembersChangeByExactlyTheDifference)
{
    auto group = Server->Group(Editors);
    // Capturing by reference is fine here, because the handler runs inside ExecuteEditUserGroup
    // while the locals of the test still exist.
    dialogs.Expect<TEditUserGroupDlg>([&](TEditUserGroupDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Properties of Redaktion"));
        EXPECT_TRUE(d.txtName->isHidden());
        EXPECT_EQ(RowTexts(d.Members.List), (QStringList{"bert", "Carla", "dora"}));
        // Adding one already a member only selects its row.
        ChooseTrustee(-Bert);
        d.Members.Add->click();
        EXPECT_EQ(d.Members.List->currentItem()->text(0), QStringLiteral("bert"));
        EXPECT_EQ(d.Logic.Members.size(), 3);
        SelectRow(d.Members.List, QStringLiteral("Carla"));
        d.Members.Delete->click();
        // The edited group is not offered as its own member.
        dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& s) {
            // The server has three groups; without the edited one, two are left to choose from.
            EXPECT_EQ(s.Logic.Groups.size(), 2);
            for (const auto& node : s.Logic.Groups)
                EXPECT_NE(node.Key, Editors);
            s.SelectKey(-Emil);
            return int(QDialog::Accepted);
        });
        d.Members.Add->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditUserGroup(nullptr, Server.Get(), group.Get()));
    // The additions are put before the removals here, so this comparison does not check which of
    // the two kinds the editor sends first.
    const QStringList members = WritesStarting("AddMember") + WritesStarting("RemoveMember");
    EXPECT_EQ(members, (QStringList{QStringLiteral("AddMember %1 %2").arg(Key(true, Editors), Key(false, Emil)),
                                    QStringLiteral("RemoveMember %1 %2").arg(Key(true, Editors), Key(false, Carla))}));
    EXPECT_EQ(Server->LocksHeld(), 0);
    EXPECT_TRUE(Server->Log.contains(QStringLiteral("Unlock ") + Key(true, Editors)));

    // OK without changes removes and adds nobody.
    Server->Log.clear();
    dialogs.Expect<TEditUserGroupDlg>([](TEditUserGroupDlg&) { return int(QDialog::Accepted); });
    ASSERT_TRUE(ExecuteEditUserGroup(nullptr, Server.Get(), group.Get()));
    EXPECT_TRUE(WritesStarting("AddMember").isEmpty());
    EXPECT_TRUE(WritesStarting("RemoveMember").isEmpty());
}

// An assignment counts as touched once it is added or its rights are opened. Redaktion and emil
// are therefore written, while bert, whose row is left alone, gets no SetRights.
TEST_F(ServerEditorsTest, AlbumEditorWritesOnlyTouchedAssignments)
{
    auto album = Server->Album(Holiday);
    dialogs.Expect<TEditAlbumDlg>([&](TEditAlbumDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Properties of Urlaub"));
        EXPECT_EQ(d.txtDescription->text(), QStringLiteral("Sommer an der See"));
        EXPECT_EQ(RowTexts(d.Trustees.List), (QStringList{"bert", "Redaktion"}));
        EXPECT_FALSE(d.Trustees.Rights->isEnabled());
        // "Rights..." reads the assignment first; the rights dialog is then cancelled.
        SelectRow(d.Trustees.List, QStringLiteral("Redaktion"));
        dialogs.Expect<TEditAlbumRightsDlg>([](TEditAlbumRightsDlg& r) {
            EXPECT_TRUE(r.chkManageMaps->isChecked());
            // This click must leave no trace: the dialog is rejected, so the rights written for
            // Redaktion below are still 90.
            r.chkManageBackup->click();
            return int(QDialog::Rejected);
        });
        d.Trustees.Rights->click();
        ChooseTrustee(-Emil);
        d.Trustees.Add->click();
        d.txtDescription->setText(QStringLiteral("Sommer"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditAlbum(nullptr, Server.Get(), album.Get()));
    // The rights are logged in hexadecimal. Redaktion keeps 90, which is the plain album access 80
    // plus 10 for the maps box seen checked above; emil, just added, starts with 80 alone.
    EXPECT_EQ(Writes(), (QStringList{QStringLiteral("SetAttribute album %1 Description Sommer").arg(Holiday),
                                     QStringLiteral("SetRights %1 %2 90").arg(AlbumList(Holiday), Key(true, Editors)),
                                     QStringLiteral("SetRights %1 %2 80").arg(AlbumList(Holiday), Key(false, Emil))}));
    // Each written trustee was locked for it; nothing stays locked.
    EXPECT_TRUE(Server->Log.contains(QStringLiteral("Lock ") + Key(true, Editors)));
    EXPECT_TRUE(Server->Log.contains(QStringLiteral("Lock ") + Key(false, Emil)));
    EXPECT_EQ(Server->LocksHeld(), 0);
}

// Dropping a trustee must end in a RemoveRights on the album's list, and the second half makes
// sure that a cancelled editor gives back its lock without writing.
TEST_F(ServerEditorsTest, AlbumEditorRemovesDroppedTrusteesAndUnlocksAfterCancel)
{
    auto album = Server->Album(Holiday);
    dialogs.Expect<TEditAlbumDlg>([&](TEditAlbumDlg& d) {
        SelectRow(d.Trustees.List, QStringLiteral("bert"));
        d.Trustees.Delete->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditAlbum(nullptr, Server.Get(), album.Get()));
    EXPECT_EQ(WritesStarting("RemoveRights"),
              QStringList{QStringLiteral("RemoveRights %1 %2").arg(AlbumList(Holiday), Key(false, Bert))});
    // Redaktion is still in the list but was neither opened nor changed, so it must not be written
    // again.
    EXPECT_TRUE(WritesStarting("SetRights").isEmpty());

    Server->Log.clear();
    dialogs.Expect<TEditAlbumDlg>([](TEditAlbumDlg&) { return int(QDialog::Rejected); });
    EXPECT_FALSE(ExecuteEditAlbum(nullptr, Server.Get(), album.Get()));
    EXPECT_TRUE(Writes().isEmpty());
    // Counted rather than just searched for, because a second unlock after the cancel would be as
    // wrong as a missing one.
    EXPECT_EQ(Server->Log.filter(QStringLiteral("Unlock album")).size(), 1);
    EXPECT_EQ(Server->LocksHeld(), 0);
}

// Edits an existing user, where login name and password cannot be entered, and follows the account
// boxes and the album list down to the rights that are written.
TEST_F(ServerEditorsTest, UserEditorShowsNoNameNorPasswordsAndAddsAlbumsWithAccess)
{
    auto user = Server->User(Bert);
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Properties of bert"));
        // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
        // for the children of a dialog that is not on screen and so would prove nothing.
        for (QWidget* w : std::initializer_list<QWidget*>{d.txtLoginName, d.txtPassword, d.txtPassword2, d.lblPassword})
            EXPECT_TRUE(w->isHidden()) << qPrintable(w->objectName());
        EXPECT_TRUE(d.btnOK->isEnabled());
        EXPECT_EQ(d.txtFullName->text(), QStringLiteral("Bert Berg"));
        EXPECT_EQ(RowTexts(d.Groups.List), QStringList{"Redaktion"});
        EXPECT_EQ(RowTexts(d.Albums.List), QStringList{"Urlaub"});
        ChooseAlbum(QStringLiteral("Archiv 2020"));
        d.Albums.Add->click();
        // A newly added album goes to the end of Logic.Albums and starts with plain album access.
        EXPECT_EQ(d.Logic.Albums.last().Rights, int(rmAlbumAccess));
        // The account boxes: "Administrator" brings "Manage photo albums", unchecking
        // that one takes both.
        d.chkAdministrator->click();
        EXPECT_TRUE(d.chkManageAlbums->isChecked());
        d.chkManageAlbums->click();
        EXPECT_FALSE(d.chkAdministrator->isChecked());
        // The third click leaves "Manage photo albums" checked alone: the first set both boxes,
        // the second cleared both. That is the 1 in the account rights written below.
        d.chkManageAlbums->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditUser(nullptr, Server.Get(), user.Get()));
    // The account rights come first, then one line for each album in the user's list. Unlike the
    // album editor, this one also writes Urlaub, although its row was not touched.
    EXPECT_EQ(WritesStarting("SetRights"),
              (QStringList{QStringLiteral("SetRights %1 1").arg(Key(false, Bert)),
                           QStringLiteral("SetRights %1 %2 80").arg(AlbumList(Holiday), Key(false, Bert)),
                           QStringLiteral("SetRights %1 %2 80").arg(AlbumList(Old), Key(false, Bert))}));
    EXPECT_TRUE(WritesStarting("AddMember").isEmpty());
    EXPECT_TRUE(WritesStarting("RemoveMember").isEmpty());
    // Index 1 means that bert was put behind the one entry the list already had.
    EXPECT_EQ(Server->Lists[Server->Albums[Old].List].IndexOf({false, Bert}), 1);
}

// The writes of an editor are no transaction: what was sent before the refusal stays on the
// server. What must hold is that the exception still releases the locks on the user and on the
// group.
TEST_F(ServerEditorsTest, AFailedWriteUnlocksEverythingAndKeepsEarlierWrites)
{
    auto user = Server->User(Bert);
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& d) {
        // Only the full name differs, but the description is written as well, which is why the
        // group change is the third write and not the second.
        d.txtFullName->setText(QStringLiteral("Bert B. Berg"));
        SelectRow(d.Groups.List, QStringLiteral("Redaktion"));
        d.Groups.Delete->click();
        // Full name, description, then the group change, which the server refuses.
        Server->FailAtWrite(3);
        return int(QDialog::Accepted);
    });
    // The editor passes the error on to its caller instead of showing it; the management dialog
    // turns such an error into a message.
    EXPECT_THROW(ExecuteEditUser(nullptr, Server.Get(), user.Get()), Exception);
    EXPECT_EQ(Server->LocksHeld(), 0) << qPrintable(Server->Log.join(QLatin1Char('\n')));
    EXPECT_TRUE(Server->Log.contains(QStringLiteral("Unlock ") + Key(false, Bert)));
    EXPECT_TRUE(Server->Log.contains(QStringLiteral("Unlock ") + Key(true, Editors)));
    EXPECT_EQ(Server->Users[Bert].FullName, QStringLiteral("Bert B. Berg"));
    // The refused removal must not have changed the group, so Bert is still a member although the
    // dialog had dropped him.
    EXPECT_TRUE(Server->Groups[Editors].Members.contains({false, Bert}));
}

// First checks the rule behind the "Preferences..." button by itself, then the button in the
// dialog.
TEST_F(ServerEditorsTest, SelectAlbumOffersManagementByRights)
{
    struct TCase {
        int User;
        bool Allow;
        bool Enabled;
    };
    // Both conditions are needed: Bert lacks the right even where management is allowed, and Admin
    // is refused when the caller does not allow it.
    for (const TCase c : {TCase{Admin, true, true}, TCase{Dora, true, true}, TCase{Bert, true, false},
                          TCase{Admin, false, false}}) {
        Server->SetCurrentUser(c.User);
        EXPECT_EQ(TSelectAlbumLogic::CanManage(Server.Get(), c.Allow), c.Enabled) << c.User;
    }
    Server->SetCurrentUser(Admin);
    dialogs.Expect<TSelectAlbumDlg>([&](TSelectAlbumDlg& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Select photoalbum"));
        EXPECT_EQ(RowTexts(d.lvAlbums), (QStringList{"Archiv 2020", "Urlaub"}));
        EXPECT_FALSE(d.btnOK->isEnabled());
        // "Preferences..." opens the server management and refills the list after it.
        dialogs.Expect<TManageServerDlg>([&](TManageServerDlg&) {
            // The album is created while the management is open, so it can show up in the
            // selection only if the list is read again after that dialog closes. "Berge" then has
            // to appear between the two old names.
            Server->NewAlbum(QStringLiteral("Berge"));
            return int(QDialog::Accepted);
        });
        d.btnPreferences->click();
        EXPECT_EQ(RowTexts(d.lvAlbums), (QStringList{"Archiv 2020", "Berge", "Urlaub"}));
        SelectRow(d.lvAlbums, QStringLiteral("Urlaub"));
        EXPECT_TRUE(d.btnOK->isEnabled());
        return int(QDialog::Accepted);
    });
    // The last argument allows the management from here; without it the button would stay disabled
    // even for Admin.
    auto album = ExecuteSelectAlbum(nullptr, Server.Get(), true);
    ASSERT_TRUE(album);
    EXPECT_EQ(album->GetId(), Holiday);
}

// ---------------------------------------------------------------------------------------
// Server management

TEST_F(ServerEditorsTest, ManagementShowsWhatTheRightsAllow)
{
    // Bar holds the captions of the sections on offer, Page the section shown first, and the three
    // counts are the rows expected in each list.
    struct TCase {
        const char* Who;
        int User;
        QStringList Bar;
        int Page;
        int Groups, Users, Albums;
    };
    // Without administrator rights the user list shrinks to the user's own row. Emil has no
    // section in the bar at all, yet the page shown is still the albums page, with no rows.
    const TCase cases[] = {
        // The administrator's mask includes "Manage photo albums".
        {"administrator", Admin, {"Groups", "User", "Photoalbums"}, TManageServerLogic::pgGroups, 3, 5, 2},
        {"album manager", Dora, {"Photoalbums"}, TManageServerLogic::pgAlbums, 0, 1, 2},
        {"neither", Emil, {}, TManageServerLogic::pgAlbums, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // The user has to be switched before the dialog is created, because its lists and sections
        // follow the rights of the current user.
        Server->SetCurrentUser(c.User);
        TManageServerDlg d(nullptr, Server.Get());
        d.Prepare();
        EXPECT_EQ(d.BarCaptions(), c.Bar) << c.Who;
        EXPECT_EQ(d.ShownPage(), c.Page) << c.Who;
        EXPECT_EQ(d.lvGroups->topLevelItemCount(), c.Groups) << c.Who;
        EXPECT_EQ(d.lvUsers->topLevelItemCount(), c.Users) << c.Who;
        EXPECT_EQ(d.lvAlbums->topLevelItemCount(), c.Albums) << c.Who;
        EXPECT_EQ(d.lblServer->text(), QStringLiteral("Server version: 2.1.0.7"));
        EXPECT_FALSE(d.btnDeleteAlbum->isEnabled());
        // A count of 1 would also fit a wrong row, so the login name is compared too.
        if (c.User != Admin) {
            EXPECT_EQ(RowTexts(d.lvUsers), QStringList{Server->Users[c.User].LoginName}) << c.Who;
        }
    }
    // A sub-group passes the administrator's rights on.
    Server->Groups[Photographers].Rights = int(rmAdministrator);
    Server->SetCurrentUser(Carla);
    // The logic is used without its dialog here. Init() has to run first, since it works out
    // Administrator and fills Users; five users show that Carla now sees the full list.
    TManageServerLogic logic(Server.Get());
    logic.Init();
    EXPECT_TRUE(logic.Administrator);
    EXPECT_EQ(logic.Users.size(), 5);
}

// Only the deletion of an album is confirmed, and only mrYes carries it out. Cancel and a box
// closed without a button both leave the album in place.
TEST_F(ServerEditorsTest, DeletingAnAlbumAsksGroupsAndUsersGoAtOnce)
{
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    SelectRow(d.lvAlbums, QStringLiteral("Urlaub"));
    EXPECT_TRUE(d.btnDeleteAlbum->isEnabled());
    Service.ExpectMessage(mrCancel);
    d.btnDeleteAlbum->click();
    Service.ExpectMessage(mrNone); // the box closed without a button
    d.btnDeleteAlbum->click();
    EXPECT_TRUE(Server->Albums.contains(Holiday));
    EXPECT_EQ(Service.Asked.size(), 2);
    EXPECT_EQ(Service.Asked.first(),
              QStringLiteral("message 0 Dou really want to delete this album including all files?"));
    Service.ExpectMessage(mrYes);
    // The row is still selected after the two refusals, so the album need not be chosen again.
    d.btnDeleteAlbum->click();
    EXPECT_FALSE(Server->Albums.contains(Holiday));
    EXPECT_EQ(RowTexts(d.lvAlbums), QStringList{"Archiv 2020"});

    SelectRow(d.lvGroups, QStringLiteral("archiv"));
    d.btnDeleteGroup->click();
    SelectRow(d.lvUsers, QStringLiteral("emil"));
    d.btnDeleteUser->click();
    // Still the three questions about the album: deleting the group and the user has added none.
    EXPECT_EQ(Service.Asked.size(), 3);
    EXPECT_FALSE(Server->Groups.contains(Archive));
    EXPECT_FALSE(Server->Users.contains(Emil));
    EXPECT_TRUE(Service.Unexpected.isEmpty());
    EXPECT_EQ(Server->LocksHeld(), 0);
}

// The own row must lead to the very object the server hands out as the current user, not to a
// second object for the same account.
TEST_F(ServerEditorsTest, OwnRowEditsTheCurrentUserObject)
{
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    // Holding this reference keeps the object alive, so its address cannot be reused and the
    // pointer comparisons below mean what they say.
    auto current = Server->GetCurrentUser();
    SelectRow(d.lvUsers, QStringLiteral("admin"));
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& e) {
        // Compares pointers instead of ids, because another object for the same user would have
        // the same id.
        EXPECT_EQ(e.Logic.User.Get(), current.Get());
        return int(QDialog::Rejected);
    });
    d.btnUserProperties->click();
    SelectRow(d.lvUsers, QStringLiteral("bert"));
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& e) {
        EXPECT_NE(e.Logic.User.Get(), current.Get());
        EXPECT_EQ(e.Logic.User->GetId(), Bert);
        e.txtDescription->setText(QStringLiteral("Fotograf"));
        return int(QDialog::Accepted);
    });
    d.btnUserProperties->click();
    // After the edit the list shows the new description in column 2 and bert is still the current
    // row, so the selection survives the update.
    EXPECT_EQ(d.lvUsers->currentItem()->text(0), QStringLiteral("bert"));
    EXPECT_EQ(d.lvUsers->currentItem()->text(2), QStringLiteral("Fotograf"));
    EXPECT_EQ(Server->LocksHeld(), 0);
}

// Takes a new user all the way from the management through the editor and its sub-dialogs to the
// data on the server.
TEST_F(ServerEditorsTest, NewUserBecomesMemberWithAlbumRights)
{
    const QString secret = QStringLiteral("Geheim-42");
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Properties of..."));
        EXPECT_FALSE(e.btnOK->isEnabled());
        e.txtLoginName->setText(QStringLiteral("frank"));
        e.txtFullName->setText(QStringLiteral("Frank Fuchs"));
        e.txtPassword->setText(secret);
        // OK is already enabled while the second password field is empty. Whether the two match is
        // checked only when OK is clicked.
        EXPECT_TRUE(e.btnOK->isEnabled());
        e.txtPassword2->setText(secret);
        dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& s) {
            // A user can be a member of groups only, so the selection opened from here must offer
            // no users.
            EXPECT_TRUE(s.Logic.Users.isEmpty());
            s.SelectKey(Archive);
            return int(QDialog::Accepted);
        });
        e.Groups.Add->click();
        ChooseAlbum(QStringLiteral("Urlaub"));
        e.Albums.Add->click();
        dialogs.Expect<TEditAlbumRightsDlg>([](TEditAlbumRightsDlg& r) {
            r.chkManageKeywords->click();
            return int(QDialog::Accepted);
        });
        e.Albums.Rights->click();
        // Clicking OK and returning result() sends the input through the dialog's own checks.
        // Returning Accepted directly would skip them.
        e.btnOK->click();
        return e.result();
    });
    d.btnNewUser->click();
    // The server gives out the id, so the new user has to be found by login name; 0 remains if
    // there is none, and the test then stops before using it.
    int id = 0;
    for (const auto& u : Server->Users)
        if (u.LoginName == QLatin1String("frank"))
            id = u.Id;
    ASSERT_NE(id, 0);
    EXPECT_EQ(Server->Users[id].FullName, QStringLiteral("Frank Fuchs"));
    EXPECT_EQ(Server->Users[id].Password, secret);
    EXPECT_TRUE(Server->Groups[Archive].Members.contains({false, id}));
    const auto& list = Server->Lists[Server->Albums[Holiday].List];
    // Must stop the test on failure, because a negative index would be used on Entries in the next
    // check.
    ASSERT_GE(list.IndexOf({false, id}), 0);
    // Plain album access 0x80 plus 0x20 for the keywords box ticked above gives 0xA0.
    EXPECT_EQ(list.Entries[list.IndexOf({false, id})].Rights, 0xA0);
    EXPECT_EQ(Server->LocksHeld(), 0);
    EXPECT_EQ(d.lvUsers->currentItem()->text(0), QStringLiteral("frank"));
    // The password is in no log and no question.
    for (const QString& line : Server->Log + Service.Asked + Service.Log)
        EXPECT_FALSE(line.contains(secret)) << qPrintable(line);
}

// Creating an object takes several writes. If a later one fails, the lock on the new object must
// go, but the object itself is not taken back.
TEST_F(ServerEditorsTest, NewObjectsAreUnlockedWhenAStepFails)
{
    TManageServerLogic logic(Server.Get());
    logic.Init();
    const QList<TAlbumEntry> albums{{Server->Album(Holiday), int(rmAlbumAccess)}};
    // Add, full name, description, then the membership, which fails.
    Server->FailAtWrite(4);
    EXPECT_THROW(logic.CreateUser(QStringLiteral("gina"), {}, {}, QStringLiteral("pw"), {Server->Group(Archive)}, 0,
                                  albums),
                 Exception);
    EXPECT_EQ(Server->LocksHeld(), 0);
    // Five users at the start plus gina, who was added by the first write and stays although her
    // membership failed.
    EXPECT_EQ(Server->Users.size(), 6);
    // The count of FailAtWrite starts anew with each call, so this means the third write of
    // CreateGroup, whatever was written before.
    Server->FailAtWrite(3);
    EXPECT_THROW(logic.CreateGroup(QStringLiteral("Gäste"), {}, {Server->User(Emil)}, 0, albums), Exception);
    EXPECT_EQ(Server->LocksHeld(), 0);
    Server->FailAtWrite(3);
    EXPECT_THROW(logic.CreateAlbum(QStringLiteral("Neu"), {}, {{Server->User(Emil), 0x80}}), Exception);
    EXPECT_EQ(Server->LocksHeld(), 0);
    // The two albums from the start and "Neu", which stays like gina above.
    EXPECT_EQ(Server->Albums.size(), 3);
}

// Checks the creation without dialogs, using the ids that CreateGroup and CreateAlbum return.
TEST_F(ServerEditorsTest, NewGroupAndAlbumGetTheirMembersAndTrustees)
{
    TManageServerLogic logic(Server.Get());
    logic.Init();
    const int group = logic.CreateGroup(QStringLiteral("Gäste"), QStringLiteral("Besuch"), {Server->User(Emil)},
                                        int(rmManageAlbums), {{Server->Album(Old), 0x90}});
    // The flag of a trustee key is true for a group and false for a user, so this is the user
    // Emil. Comparing whole lists also rules out extra members.
    const QList<TFakeTrusteeKey> members{TFakeTrusteeKey{false, Emil}};
    EXPECT_EQ(Server->Groups[group].Members, members);
    EXPECT_EQ(Server->Groups[group].Rights, int(rmManageAlbums));
    EXPECT_EQ(Server->Groups[group].Description, QStringLiteral("Besuch"));
    // The list of this album had one entry before, so the new group comes second.
    EXPECT_EQ(Server->Lists[Server->Albums[Old].List].IndexOf({true, group}), 1);
    // A group created a moment ago can be a trustee at once, side by side with a single user.
    const int album = logic.CreateAlbum(QStringLiteral("Neu"), QStringLiteral("x"),
                                        {{Server->Group(group), 0xC0}, {Server->User(Emil), 0x80}});
    EXPECT_EQ(Server->Lists[Server->Albums[album].List].Entries.size(), 2);
    EXPECT_EQ(Server->LocksHeld(), 0);
}

// ---------------------------------------------------------------------------------------
// Passwords

TEST(PasswordDlg, AcceptsOnlyEqualNonEmptyPasswords)
{
    struct TCase {
        const char* New;
        const char* Retyped;
        bool Ok;
    };
    // The comparison is exact: case counts, a trailing blank counts, and blanks are not trimmed,
    // so a single blank is a valid password. Two empty fields are equal but still refused.
    for (const TCase c : {TCase{"", "", false}, TCase{"a", "", false}, TCase{"abc", "abd", false},
                          TCase{"abc", "ABC", false}, TCase{"abc ", "abc", false}, TCase{"abc", "abc", true},
                          TCase{" ", " ", true}})
        EXPECT_EQ(TPasswordDlg::CanAccept(QString::fromUtf8(c.New), QString::fromUtf8(c.Retyped)), c.Ok)
            << c.New << "/" << c.Retyped;
    TPasswordDlg d;
    for (QLineEdit* e : {d.txtOldPassword, d.txtNewPassword, d.txtNewPassword2})
        EXPECT_EQ(e->echoMode(), QLineEdit::Password) << qPrintable(e->objectName());
    EXPECT_FALSE(d.btnOK->isEnabled());
    d.txtNewPassword->setText(QStringLiteral("x"));
    d.txtNewPassword2->setText(QStringLiteral("x"));
    EXPECT_TRUE(d.btnOK->isEnabled());
    d.ClearPasswords();
    EXPECT_TRUE(d.txtNewPassword->text().isEmpty());
    // An empty field alone is not enough, because undo could otherwise offer to go back in a field
    // that held a password.
    EXPECT_FALSE(d.txtNewPassword->isUndoAvailable());
}

// Compares two fresh dialogs, one with the old password row hidden, so no pixel positions have to
// be written into the test.
TEST(PasswordDlg, ResetVariantIsShorterByTheRowDistance)
{
    TPasswordDlg change;
    TPasswordDlg reset;
    reset.HideOldPassword();
    const int distance = change.txtNewPassword->y() - change.txtOldPassword->y();
    // With a distance of 0 the checks below would also pass if nothing had moved.
    ASSERT_GT(distance, 0);
    // The rows below move up by one row and the dialog shrinks by as much. With rows 30 pixels
    // apart, the height and the OK button's position would both be 30 less.
    EXPECT_EQ(reset.height(), change.height() - distance);
    EXPECT_EQ(reset.txtNewPassword->y(), change.txtOldPassword->y());
    EXPECT_EQ(reset.btnOK->y(), change.btnOK->y() - distance);
    EXPECT_TRUE(reset.txtOldPassword->isHidden());
    EXPECT_FALSE(reset.txtNewPassword2->isHidden());
}

// Passwords come back through the two reference arguments or go to the server, and must not turn
// up in a log or a question.
TEST_F(ServerEditorsTest, PasswordsReachOnlyTheirCallers)
{
    // The marker text shows whether the call really sets the variables, which empty strings could
    // not.
    QString oldPassword = QStringLiteral("left"), newPassword = QStringLiteral("left");
    dialogs.Expect<TPasswordDlg>([](TPasswordDlg& d) {
        EXPECT_FALSE(d.txtOldPassword->isHidden());
        d.txtOldPassword->setText(QStringLiteral("alt"));
        d.txtNewPassword->setText(QStringLiteral("neu"));
        d.txtNewPassword2->setText(QStringLiteral("neu"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteChangePassword(nullptr, oldPassword, newPassword));
    EXPECT_EQ(oldPassword, QStringLiteral("alt"));
    EXPECT_EQ(newPassword, QStringLiteral("neu"));
    dialogs.Expect<TPasswordDlg>([](TPasswordDlg& d) {
        d.txtNewPassword->setText(QStringLiteral("x"));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(ExecuteChangePassword(nullptr, oldPassword, newPassword));
    // A cancel empties both variables instead of leaving them alone: they still held "alt" and
    // "neu" from the call before, and the "x" just typed must not come through either.
    EXPECT_TRUE(oldPassword.isEmpty() && newPassword.isEmpty());

    // "Change password..." of the management resets the selected user's password.
    TManageServerDlg m(nullptr, Server.Get());
    m.Prepare();
    SelectRow(m.lvUsers, QStringLiteral("emil"));
    dialogs.Expect<TPasswordDlg>([](TPasswordDlg& d) {
        EXPECT_TRUE(d.txtOldPassword->isHidden());
        d.txtNewPassword->setText(QStringLiteral("Sommer-2026"));
        d.txtNewPassword2->setText(QStringLiteral("Sommer-2026"));
        return int(QDialog::Accepted);
    });
    m.btnChangePassword->click();
    EXPECT_EQ(Server->Users[Emil].Password, QStringLiteral("Sommer-2026"));
    // The log line names only the user whose password was reset; the password itself is visible
    // only in the server's data.
    EXPECT_EQ(WritesStarting("ResetPassword"), QStringList{QStringLiteral("ResetPassword ") + Key(false, Emil)});
    EXPECT_EQ(Server->LocksHeld(), 0);
    for (const QString& line : Server->Log + Service.Asked + Service.Log)
        EXPECT_FALSE(line.contains(QLatin1String("Sommer-2026"))) << qPrintable(line);
}

// A mismatch is reported when OK is clicked and the editor stays open with its input, so the same
// dialog can be corrected and accepted.
TEST_F(ServerEditorsTest, MismatchedPasswordsKeepTheUserEditorOpen)
{
    QString login, fullName, description, password;
    QList<ComPtr<IOrvelaUserGroup>> groups;
    // Starts at a value no box was ticked for, to show that the accepted editor replaces it: with
    // both account boxes clear it becomes 0.
    int rights = 5;
    QList<TAlbumEntry> albums;
    dialogs.Expect<TEditUserDlg>([&](TEditUserDlg& d) {
        EXPECT_EQ(d.txtPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.txtPassword2->echoMode(), QLineEdit::Password);
        d.txtLoginName->setText(QStringLiteral("hans"));
        d.txtPassword->setText(QStringLiteral("eins"));
        d.txtPassword2->setText(QStringLiteral("zwei"));
        Service.ExpectMessage(mrOK);
        d.btnOK->click();
        // The click showed the message but did not accept, so the handler can go on working with
        // the same dialog.
        EXPECT_NE(d.result(), int(QDialog::Accepted));
        // A name of blanks is no name.
        d.txtLoginName->setText(QStringLiteral("  "));
        EXPECT_FALSE(d.btnOK->isEnabled());
        d.txtLoginName->setText(QStringLiteral("hans"));
        d.txtPassword2->setText(QStringLiteral("eins"));
        d.btnOK->click();
        return d.result();
    });
    ASSERT_TRUE(ExecuteNewUser(nullptr, Server.Get(), login, fullName, description, password, groups, rights, albums));
    EXPECT_EQ(login, QStringLiteral("hans"));
    EXPECT_EQ(password, QStringLiteral("eins"));
    EXPECT_EQ(rights, 0);
    EXPECT_EQ(Service.Asked,
              QStringList{QStringLiteral("message 1 Password and password re-type do not match. Please check.")});
    EXPECT_TRUE(Writes().isEmpty()) << "create mode writes nothing itself";
}

} // namespace

namespace {

// A refused command must not end the management: the error appears as a message, the lock is
// released and the user stays.
TEST_F(ServerEditorsTest, AServerErrorOfACommandIsShownAndTheDialogGoesOn)
{
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    SelectRow(d.lvUsers, QStringLiteral("emil"));
    // Makes the next write fail and only that one, which is why the same click works the second
    // time.
    Server->FailAtWrite(1);
    Service.ExpectMessage(mrOK);
    d.btnDeleteUser->click();
    EXPECT_EQ(Service.Asked,
              QStringList{QStringLiteral("message 1 The album server refused: Delete ") + Key(false, Emil)});
    EXPECT_TRUE(Server->Users.contains(Emil));
    EXPECT_EQ(Server->LocksHeld(), 0);
    // The next command works again.
    d.btnDeleteUser->click();
    // emil's row was still selected after the error, so the second click deletes him without
    // choosing him again.
    EXPECT_FALSE(Server->Users.contains(Emil));
    EXPECT_EQ(RowTexts(d.lvUsers).size(), 4);
}

} // namespace

namespace {

// The lists can be older than the server's data. Commands on such rows must neither write nor open
// an editor, and no editor is scripted here.
TEST_F(ServerEditorsTest, RowsOfObjectsDeletedElsewhereDoNothing)
{
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    SelectRow(d.lvGroups, QStringLiteral("archiv"));
    SelectRow(d.lvAlbums, QStringLiteral("Urlaub"));
    SelectRow(d.lvUsers, QStringLiteral("emil"));
    // Removing the objects directly from the server's data leaves the dialog unaware, so its three
    // selected rows stay.
    Server->Groups.remove(Archive);
    Server->Albums.remove(Holiday);
    Server->Users.remove(Emil);
    Server->Log.clear();
    d.btnDeleteGroup->click();
    d.btnGroupProperties->click();
    d.btnUserProperties->click();
    d.btnAlbumProperties->click();
    Service.ExpectMessage(mrYes);
    d.btnDeleteAlbum->click();
    EXPECT_TRUE(Writes().isEmpty()) << qPrintable(Writes().join(QLatin1Char('\n')));
    EXPECT_TRUE(Service.Unexpected.isEmpty());
    // The one question is the confirmation for the album, which is asked even though the album is
    // gone; the Yes then has nothing to delete.
    EXPECT_EQ(Service.Asked.size(), 1);
}

} // namespace

namespace {

// Covers the create mode of both editors as opened by the management, with the new group serving
// as trustee of the new album.
TEST_F(ServerEditorsTest, NewGroupAndNewAlbumThroughTheirEditors)
{
    TManageServerDlg d(nullptr, Server.Get());
    d.Prepare();
    dialogs.Expect<TEditUserGroupDlg>([&](TEditUserGroupDlg& e) {
        EXPECT_FALSE(e.btnOK->isEnabled());
        e.txtName->setText(QStringLiteral("   "));
        EXPECT_FALSE(e.btnOK->isEnabled()) << "a name of blanks";
        e.txtName->setText(QStringLiteral("Gäste"));
        EXPECT_TRUE(e.btnOK->isEnabled());
        // Nothing is excluded in create mode.
        dialogs.Expect<TSelectTrusteeDlg>([&](TSelectTrusteeDlg& s) {
            EXPECT_EQ(s.Logic.Groups.size(), 3);
            s.SelectKey(-Emil);
            return int(QDialog::Accepted);
        });
        e.Members.Add->click();
        e.chkManageAlbums->click();
        ChooseAlbum(QStringLiteral("Archiv 2020"));
        e.Albums.Add->click();
        e.btnOK->click();
        return e.result();
    });
    d.btnNewGroup->click();
    ASSERT_EQ(d.lvGroups->currentItem()->text(0), QStringLiteral("Gäste"));
    // Each row keeps the id of its object under Qt::UserRole in column 0. The new object is the
    // current row after its creation, so its id can be read from there.
    const int group = d.lvGroups->currentItem()->data(0, Qt::UserRole).toInt();
    EXPECT_EQ(Server->Groups[group].Members, (QList<TFakeTrusteeKey>{{false, Emil}}));
    EXPECT_EQ(Server->Groups[group].Rights, int(rmManageAlbums));
    EXPECT_GE(Server->Lists[Server->Albums[Old].List].IndexOf({true, group}), 0);

    dialogs.Expect<TEditAlbumDlg>([&](TEditAlbumDlg& e) {
        e.txtName->setText(QStringLiteral("Berge"));
        e.txtDescription->setText(QStringLiteral("Alpen"));
        // A group's key is its positive id, so the id just read can be used as it is.
        ChooseTrustee(group);
        e.Trustees.Add->click();
        e.btnOK->click();
        return e.result();
    });
    d.btnNewAlbum->click();
    ASSERT_EQ(d.lvAlbums->currentItem()->text(0), QStringLiteral("Berge"));
    const int album = d.lvAlbums->currentItem()->data(0, Qt::UserRole).toInt();
    EXPECT_EQ(Server->Albums[album].Description, QStringLiteral("Alpen"));
    const auto& list = Server->Lists[Server->Albums[album].List];
    ASSERT_EQ(list.Entries.size(), 1);
    // The rights dialog was not opened, so the trustee keeps the plain album access it gets when
    // added.
    EXPECT_EQ(list.Entries[0].Rights, int(rmAlbumAccess));
    EXPECT_EQ(Server->LocksHeld(), 0);
}

// The rights word of an account can also carry bits that belong to albums. The editor leaves these
// out when it reads the word, and accepting it stores the reduced word.
TEST_F(ServerEditorsTest, AccountBoxesShowTheWordWithoutAlbumBits)
{
    // 0xF1 is 0xF0, the album bits, plus 1 for "Manage photo albums". Only the 1 must reach the
    // boxes and Logic.Rights.
    Server->Groups[Archive].Rights = 0xF1;
    auto group = Server->Group(Archive);
    dialogs.Expect<TEditUserGroupDlg>([](TEditUserGroupDlg& e) {
        EXPECT_TRUE(e.chkManageAlbums->isChecked());
        // The administrator's mask also contains the bit that is set here, so the box must be
        // checked only for the full mask, not for a part of it.
        EXPECT_FALSE(e.chkAdministrator->isChecked());
        EXPECT_EQ(e.Logic.Rights, 1);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExecuteEditUserGroup(nullptr, Server.Get(), group.Get()));
    // No box was touched, yet the stored word went from 0xF1 to 1: accepting the editor writes the
    // word without the album bits.
    EXPECT_EQ(Server->Groups[Archive].Rights, 1);
}

} // namespace
