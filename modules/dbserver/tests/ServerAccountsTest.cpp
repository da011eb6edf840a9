// Albums, users, groups and rights of an album server, through a connection to the
// fixture: queries by identifier, the lock rule, unique group names, member order,
// rights lists and read-only attributes.

#include "modules/dbserver/ServerAccounts.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

using namespace orvelasrv;

namespace {

// Holds one connection per test. The two lookup helpers query through clones, so the identifier
// they filter by stays off the collections that the connection itself hands out.
struct AccountsTest : ConnectionTest {
    ComPtr<TOrvelaServerSrv> C;
    void SetUp() override
    {
        ConnectionTest::SetUp();
        C = Connect(Descriptor());
        // Drops what connecting has logged. Without this the later check for an empty call list
        // would see the requests of the login.
        Server.ClearRecords();
    }
    // Clone(WordFalse) starts without the filter of the original, so the identifier is the one
    // restriction set here. The result is null when nothing matches; callers that expect a hit
    // have to check it before use.
    ComPtr<IOrvelaUser> UserById(int64_t Id)
    {
        const ComPtr<IOrvelaUsers> users = C->GetUsers()->Clone(WordFalse);
        users->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(Id));
        return users->First();
    }
    ComPtr<IOrvelaUserGroup> GroupById(int64_t Id)
    {
        const ComPtr<IOrvelaUserGroups> groups = C->GetUserGroups()->Clone(WordFalse);
        groups->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(Id));
        return groups->First();
    }
};

} // namespace

TEST_F(AccountsTest, IdentifierFilterAndFirstEx)
{
    // WithModel passes on the lambda's result, so a lambda with nothing to report returns 0. Bert
    // gets the fixed id 7 for the lookup below, and the album names are not in alphabetical order,
    // so a sorted listing would fail the order check.
    Server.WithModel([](albumserver::AlbumServerModel& m) {
        m.AddUser(QStringLiteral("bert"), QStringLiteral("x"), {}, 7);
        for (const char* name : {"Sommer", "Winter", "Herbst"})
            m.AddAlbum(QLatin1String(name));
        return 0;
    });
    // No object has an identifier of 0 or below, so First answers null by itself. The log is not
    // cleared between the two rounds, so the check after the loop covers both.
    for (const int id : {0, -4}) {
        const ComPtr<IOrvelaUsers> users = C->GetUsers()->Clone(WordFalse);
        users->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
        EXPECT_FALSE(users->First()) << id;
    }
    EXPECT_TRUE(Server.Calls().empty());
    const ComPtr<IOrvelaUser> bert = UserById(7);
    ASSERT_TRUE(bert);
    EXPECT_EQ(bert->GetId(), 7);
    EXPECT_EQ(bert->GetAttribute(QStringLiteral("loginname")).AsString(), QStringLiteral("bert"));

    const ComPtr<IOrvelaAlbums> albums = C->GetAlbums();
    int count = 0;
    ComPtr<IOrvelaAlbum> a = albums->FirstEx(count);
    EXPECT_EQ(count, 3);
    QStringList names;
    // Continues from the object that FirstEx returned. Calling First here would begin the listing
    // again; Next moves on until it answers null, and stays null when asked once more.
    for (; a; a = albums->Next())
        names << a->GetAttribute(QStringLiteral("NAME")).AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Sommer"), QStringLiteral("Winter"), QStringLiteral("Herbst")}));
    EXPECT_FALSE(albums->Next());
    // A filter on the name goes to the server; a copied filter keeps it.
    albums->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("Winter")));
    const ComPtr<IOrvelaAlbums> copy = albums->Clone(WordTrue);
    ASSERT_TRUE(copy->First());
    EXPECT_EQ(copy->First()->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Winter"));
    // The counterpart to the copied filter: WordFalse leaves the name behind. Comparing the text
    // keeps the check independent of how an unset property reads.
    EXPECT_FALSE(albums->Clone(WordFalse)->GetFilter()->GetProperty(QStringLiteral("Name")).AsString() == u"Winter");
}

TEST_F(AccountsTest, LockDecidesByTheServersTimeWithOneSecondTolerance)
{
    struct Row {
        double Seconds;
        bool Changed;
    };
    // Dates count in days, so seconds are divided by 86400: 1.5 s is about 0.0000174 days. A
    // server time 1.5 s later is a change, 0.5 s lies within the tolerance, and 3 s earlier is no
    // change either.
    for (const Row& r : {Row{1.5, true}, Row{0.5, false}, Row{-3, false}}) {
        // A new object per row holds the time the server has at that moment. The shift of the row
        // before is then part of the held time and does not add to the next one.
        const ComPtr<IOrvelaUser> u = UserById(Anna);
        Server.WithModel([&](albumserver::AlbumServerModel& m) {
            m.Users[Anna].modified = u->GetModified() + r.Seconds / 86400;
            return 0;
        });
        // The counts below are per row. With the log of the first row kept, the second would find
        // two lock calls instead of one.
        Server.ClearRecords();
        // Lock answers whether the object was changed on the server since it was read, not whether
        // the lock was obtained.
        EXPECT_EQ(IsTrue(u->Lock()), r.Changed) << r.Seconds;
        // Locked already: False without a call; only the last Unlock goes to the server.
        EXPECT_FALSE(IsTrue(u->Lock()));
        EXPECT_EQ(CallsOf(QStringLiteral("lock")), 1);
        u->Unlock();
        EXPECT_EQ(CallsOf(QStringLiteral("unlock")), 0);
        u->Unlock();
        EXPECT_EQ(CallsOf(QStringLiteral("unlock")), 1);
    }
    // A new object comes locked for its creator; its release unlocks it on the server.
    Server.ClearRecords();
    {
        const ComPtr<IOrvelaUserGroup> g = C->GetUserGroups()->Add(QStringLiteral("Neu"), QStringLiteral("Beschreibung"));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->GetAttribute(QStringLiteral("DESCRIPTION")).AsString(), QStringLiteral("Beschreibung"));
        // This lock nests on the one from the creation, so two are outstanding when the block
        // ends. The release still sends a single unlock.
        EXPECT_FALSE(IsTrue(g->Lock()));
    }
    EXPECT_EQ(CallsOf(QStringLiteral("unlock")), 1);
}

TEST_F(AccountsTest, GroupNamesStayUniqueAndMembersKeepTheirOrder)
{
    int64_t team = 0, other = 0, host = 0;
    // "Team" and "Team (2)" are both taken, so the next free name is "Team (3)". The users and two
    // of the groups get fixed ids because the expected member order names them.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        team = m.AddGroup(QStringLiteral("Team"));
        m.AddGroup(QStringLiteral("Team (2)"));
        other = m.AddGroup(QStringLiteral("Andere"));
        m.AddUser(QStringLiteral("u3"), QStringLiteral("x"), {}, 3);
        m.AddUser(QStringLiteral("u5"), QStringLiteral("x"), {}, 5);
        m.AddGroup(QStringLiteral("Zwei"), 2);
        m.AddGroup(QStringLiteral("Neun"), 9);
        host = m.AddGroup(QStringLiteral("Alle"));
        // The ids are stored as 3, 5 for users and 9, 2 for groups. The expected members are users
        // 5, 3 and then groups 2, 9: users first, and both lists back to front. Neither an
        // ascending nor a descending sort gives that result.
        m.Groups[host].memberIds = {3, 5};
        m.Groups[host].subgroupIds = {9, 2};
        return 0;
    });
    const ComPtr<IOrvelaUserGroup> o = GroupById(other);
    o->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Team")));
    EXPECT_EQ(o->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Team (3)"));
    const ComPtr<IOrvelaUserGroup> t = GroupById(team);
    // A group's own name does not count as taken. Setting "Team" on the group already called so
    // must not turn it into "Team (3)" or another variant.
    t->SetAttribute(QStringLiteral("NAME"), Variant(QStringLiteral("Team")));
    EXPECT_EQ(t->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Team"));
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Groups[other].name; }), QStringLiteral("Team (3)"));

    const ComPtr<IOrvelaUserGroup> all = GroupById(host);
    ASSERT_EQ(all->GetMemberCount(), 4);
    QStringList members;
    for (int i = 0; i < 4; ++i) {
        const ComPtr<IOrvelaTrustee> m = all->GetMember(i);
        // Members come as the common trustee interface; As answers null for the kind a member is
        // not, so the branches tell users from groups.
        if (const ComPtr<IOrvelaUser> u = m.As<IOrvelaUser>())
            members << QStringLiteral("user %1").arg(u->GetId());
        else if (const ComPtr<IOrvelaUserGroup> g = m.As<IOrvelaUserGroup>())
            members << QStringLiteral("group %1").arg(g->GetId());
    }
    EXPECT_EQ(members, (QStringList{QStringLiteral("user 5"), QStringLiteral("user 3"), QStringLiteral("group 2"),
                                    QStringLiteral("group 9")}));
    const ComPtr<IOrvelaUser> u3 = UserById(3);
    // u3 comes from its own query and not from the member list, so the match must not depend on
    // having taken the object from the list.
    EXPECT_EQ(all->IndexOfMember(u3.Get()), 1);
    all->RemoveMember(u3.Get());
    EXPECT_EQ(all->GetMemberCount(), 3);
    EXPECT_EQ(all->IndexOfMember(u3.Get()), -1);
    const ComPtr<IOrvelaUserGroup> o2 = GroupById(other);
    all->AddMember(o2.Get());
    // After the removal the members are user 5, group 2 and group 9, so the added group lands at
    // the end, at index 3.
    EXPECT_EQ(all->IndexOfMember(o2.Get()), 3);
    all->ClearMembers();
    EXPECT_EQ(all->GetMemberCount(), 0);
}

TEST_F(AccountsTest, RightsListsAndGlobalRights)
{
    int64_t album = 0, group = 0;
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        album = m.AddAlbum(QStringLiteral("Sommer"));
        group = m.AddGroup(QStringLiteral("Gäste"));
        // The key is trustee, album and rights kind. A group's entry uses the kind one above
        // rights::Album, while the entry of a user, read back further down for Anna, uses
        // rights::Album itself.
        m.Rights[{group, album, int16_t(rights::Album + 1)}] = 0x11;
        return 0;
    });
    const ComPtr<IOrvelaAlbums> albums = C->GetAlbums();
    const ComPtr<IOrvelaAlbum> a = albums->First();
    ASSERT_TRUE(a);
    const ComPtr<IOrvelaTrustees> t = a->GetTrustees();
    EXPECT_EQ(t.Get(), a->GetTrustees().Get());
    ASSERT_EQ(t->GetCount(), 1);
    const ComPtr<IOrvelaUser> anna = UserById(Anna);
    EXPECT_EQ(t->IndexOf(anna.Get()), -1);
    // Setting rights for a user not yet in the list adds the user.
    t->SetRights(anna.Get(), 0x5);
    ASSERT_EQ(t->GetCount(), 2);
    EXPECT_EQ(t->IndexOf(anna.Get()), 1);
    EXPECT_EQ(t->GetRights(anna.Get()), 0x5);
    EXPECT_TRUE(IsTrue(t->HasRights(anna.Get(), 0x4)));
    // All the asked bits must be held: 0x5 & 0x4 gives 0x4, which is enough, but 0x5 & 0x6 gives
    // 0x4 and not 0x6.
    EXPECT_FALSE(IsTrue(t->HasRights(anna.Get(), 0x6)));
    const ComPtr<IOrvelaTrustee> first = t->GetTrustee(0);
    ASSERT_TRUE(first.As<IOrvelaUserGroup>());
    EXPECT_EQ(first.As<IOrvelaUserGroup>()->GetId(), int(group));
    EXPECT_EQ(t->GetRights(first.Get()), 0x11);
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) {
                  return m.Rights[{Anna, album, rights::Album}];
              }),
              0x5);
    t->RemoveRights(anna.Get());
    EXPECT_EQ(t->GetCount(), 1);
    // A trustee without an entry: the list's index error, shown once.
    Client->Shown.clear();
    EXPECT_THROW(t->GetRights(anna.Get()), EAbort);
    EXPECT_EQ(Client->Shown.size(), 1);

    // Global rights: cached until the trustee's own SetRights.
    anna->SetRights(0x30);
    // Cleared after SetRights, so the log shows the reads alone: the first GetRights asks the
    // server and the second is answered from the cache. The later SetRights(0x1) must make the
    // cached 0x30 give way.
    Server.ClearRecords();
    EXPECT_EQ(anna->GetRights(), 0x30);
    EXPECT_EQ(anna->GetRights(), 0x30);
    EXPECT_EQ(CallsOf(QStringLiteral("getRights")), 1);
    EXPECT_TRUE(IsTrue(anna->HasRights(0x10)));
    anna->SetRights(0x1);
    EXPECT_EQ(anna->GetRights(), 0x1);
}

TEST_F(AccountsTest, UserAttributesAndLoginNameReadOnly)
{
    const ComPtr<IOrvelaUser> u = C->GetUsers()->Add(QStringLiteral("carla"), QStringLiteral("Carla Dorn"), QStringLiteral("pw-carla"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->GetAttribute(QStringLiteral("LOGINNAME")).AsString(), QStringLiteral("carla"));
    EXPECT_EQ(u->GetAttribute(QStringLiteral("FULLNAME")).AsString(), QStringLiteral("Carla Dorn"));
    EXPECT_FALSE(u->GetIdentifier().IsNull());
    Client->Shown.clear();
    // The login name can be read but not set. The message carries the name in upper case however
    // it was written, and the comparison with the whole list shows that it appears once.
    EXPECT_THROW(u->SetAttribute(QStringLiteral("LoginName"), Variant(QStringLiteral("x"))), EAbort);
    EXPECT_EQ(Client->Shown, QStringList{QStringLiteral("Invalid attribute name: LOGINNAME")});
    EXPECT_THROW(u->GetAttribute(QStringLiteral("Colour")), EAbort);
    EXPECT_EQ(Client->Shown.last(), QStringLiteral("Invalid attribute name: COLOUR"));
    u->SetAttribute(QStringLiteral("POOLTYPE"), Variant(int32_t(2)));
    EXPECT_EQ(u->GetAttribute(QStringLiteral("pooltype")).AsInteger(), 2);
    u->SetAttribute(QStringLiteral("DESCRIPTION"), Variant());
    EXPECT_EQ(u->GetAttribute(QStringLiteral("DESCRIPTION")).AsString(), QString());
    u->SetArchiveFlag(WordTrue);
    EXPECT_TRUE(IsTrue(u->GetArchiveFlag()));
    u->ResetPassword(QStringLiteral("neu-pw"));
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Passwords.value(u->GetId()); }),
              QStringLiteral("neu-pw"));
    // Taken before the deletion, so the last check need not ask an object whose server record is
    // gone. That check uses count, since indexing a map would create the entry it looks for.
    const int64_t id = u->GetId();
    u->Unlock();
    u->Delete();
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return int(m.Users.count(id)); }), 0);
}
