// The pattern every server album object follows, over a kind made here from the shared
// bases (themes listed by id) on an album opened through the module: the query with its
// "Identifier" shortcut, filter state 2, locks with their nesting and the one-second rule,
// separate records per object, unique names, undo records, the read-only refusal and the
// unlock of an object that goes while locked. What reached the server is read from the
// fixture's request log.

#include "model/tests/support/FakeHost.h"
#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerAlbumObjects.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"

using namespace orvelasrv;
using orvelasoap::ThemePar;

namespace {

// Tells TSrvObject which record an object holds, which service its calls go to and under which
// kind its changes enter the undo manager. PortOf looks the service up from the services passed
// in, so nothing is stored here.
struct TThemeKind {
    using Record = ThemePar;
    using Port = orvelasoap::ThemesServiceIF;
    static Port& PortOf(orvelasoap::ServerServices& S) { return S.Themes(); }
    static constexpr uint8_t UndoKind = undo::Theme;
};

// The noreturn mark lets the overrides below with a result type consist of this call alone,
// without a return statement.
[[noreturn]] void NotInThisKind() { throw Exception(QStringLiteral("not part of the test kind")); }

// A theme reduced to its name. Locking, time stamps, archive flag and identifier come from the
// shared base under test, and the tag functions that the tests do not need throw.
class TTestTheme : public TSrvObject<IOrvelaTag, TThemeKind> {
public:
    // Locks is the number of locks the object starts with: 0 for one read from the server, 1 for
    // one just created, which the server hands over locked.
    TTestTheme(TDatabaseRef Db, ThemePar R, uint32_t Locks) : TSrvObject(std::move(Db), std::move(R), Locks) {}
    Variant GetAttribute(const QString& Name) override
    {
        if (NormalizeName(Name) == u"NAME")
            return Variant(record_.name);
        RaiseInvalidAttributeName(NormalizeName(Name));
    }
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        const QString n = NormalizeName(Name);
        // Change runs the body as one recorded change. The name check sits inside the body, so an
        // unknown attribute leaves Change through an exception.
        Change(undo::SetAttribute, Variant(n), [&] {
            if (n != u"NAME")
                RaiseInvalidAttributeName(n);
            const QString v = orvelasoap::VariantToSoapText(Value);
            // The server is asked before the held record changes, so a failing rename leaves
            // record_ with the old name. The call carries name and description together, hence the
            // held description goes along.
            Port().rename(db_->Session(), record_.id, v, record_.description);
            record_.name = v;
        });
    }
    ComPtr<IOrvelaTag> GetParent() override { NotInThisKind(); }
    void SetParent(IOrvelaTag*) override { NotInThisKind(); }
    WordBool HasChildren() override { NotInThisKind(); }
    ComPtr<IOrvelaTags> GetChildren() override { NotInThisKind(); }
    ComPtr<IOrvelaTags> GetSiblings() override { NotInThisKind(); }
    ComPtr<IOrvelaPictures> GetPictures() override { NotInThisKind(); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { NotInThisKind(); }
    WordBool IsAncestorOf(IOrvelaTag*) override { NotInThisKind(); }
    void CollectChildIds(IOrvelaIntList*) override { NotInThisKind(); }
    void Delete(WordBool) override { NotInThisKind(); }
};

// Supplies the steps that the shared collection leaves open. List fetches bare ids, and Make turns
// one id into an object when the walk reaches it, so a long listing does not read every record at
// once.
class TTestThemes : public TSrvCollection<IOrvelaTags, IOrvelaTag, int64_t> {
public:
    TTestThemes(TDatabaseRef Db, std::vector<TRestriction> R) : TSrvCollection(std::move(Db), std::move(R), undo::Theme) {}
    ComPtr<IOrvelaTags> Clone(WordBool CopyFilter) override { return CloneCollection(CopyFilter); }
    ComPtr<IOrvelaTag> Add() override { return AddObject(); }
    ComPtr<IOrvelaTag> AddWithIdentifier(const Guid& Identifier) override { return AddObjectWithIdentifier(Identifier); }
    ComPtr<IOrvelaTag> AddNamed(const QString& Name) override { return AddNamedObject(Name); }
    ComPtr<IOrvelaTag> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) override
    {
        return AddNamedObjectWithIdentifier(Name, Identifier);
    }

protected:
    std::vector<int64_t> List(IOrvelaFilter* Filter) override
    {
        return Db()->Services().Themes().listIds(Db()->Session(), orvelasoap::FilterToBaseFilter(Filter));
    }
    // For the "Identifier" shortcut. An entry here is the id itself, so no request is needed; the
    // single getById comes from Make.
    int64_t One(int64_t Id) override { return Id; }
    ComPtr<IOrvelaTag> Make(int64_t& Id) override
    {
        return ComPtr<IOrvelaTag>(new TTestTheme(Db().Counted(), Db()->Services().Themes().getById(Db()->Session(), Id), 0));
    }
    ComPtr<IOrvelaTag> CreateOnServer(const QString& Uuid) override
    {
        // Starts with one lock, matching the lock the server holds for the creator. With 0 here,
        // releasing the object would leave that lock on the server.
        return ComPtr<IOrvelaTag>(new TTestTheme(Db().Counted(), Db()->Services().Themes().create(Db()->Session(), 0, Uuid), 1));
    }
    // Passes on the restriction and not the filter, which CloneCollection handles by its own flag.
    ComPtr<IOrvelaTags> CloneFresh() override { return ComPtr<IOrvelaTags>(new TTestThemes(Db().Counted(), Restriction())); }
};

struct ObjectsTest : ConnectionTest {
    int64_t Album = 0, Beach = 0, Holiday = 0, Holiday2 = 0;
    ComPtr<IOrvelaDbModule> Module{new TDbModule};
    ComPtr<IOrvelaServer> Connection;
    ComPtr<TFakeUndo> Undo{new TFakeUndo};
    ComPtr<IOrvelaDatabase> Db;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        // "Holiday" and "Holiday (2)" are both taken, which makes "Holiday (3)" the first free
        // name when a test adds another "Holiday".
        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Beach = m.AddTheme(Album, 0, QStringLiteral("Strand"));
            Holiday = m.AddTheme(Album, 0, QStringLiteral("Holiday"));
            Holiday2 = m.AddTheme(Album, 0, QStringLiteral("Holiday (2)"));
            return 0;
        });
        Open(false);
    }
    // Closing an album ends its connection's entry, so every album gets a connection.
    void Open(bool ReadOnly)
    {
        if (Db)
            Db->Close();
        Connection = Module->ConnectServer(Descriptor(), QStringLiteral("anna"), QStringLiteral("geheim-7Q"), Client.Get());
        QString error;
        Db = Module->OpenServerAlbum(Connection.Get(), int(Album), ToWordBool(ReadOnly), Undo.Get(), Client.Get(), error);
        ASSERT_TRUE(Db);
    }
    // Closes the album first, then releases it and last its connection, so the closing can still
    // talk to the server.
    void TearDown() override
    {
        if (Db)
            Db->Close();
        Db.Reset();
        Connection.Reset();
    }
    ComPtr<IOrvelaTags> Themes()
    {
        // The cast relies on Db having been opened by TDbModule. The empty restriction list makes
        // the collection cover the themes of the whole album.
        return ComPtr<IOrvelaTags>(new TTestThemes(TDatabaseRef(static_cast<TOrvelaDatabaseSrv*>(Db.Get()), true), {}));
    }
    QStringList Operations()
    {
        QStringList ops;
        for (const auto& c : Server.Calls())
            ops << c.Operation;
        return ops;
    }
    // Changes the time in the model directly, as another client's edit would; objects already read
    // keep the time they hold.
    void SetServerModified(int64_t Id, TDateTime T)
    {
        Server.WithModel([&](albumserver::AlbumServerModel& m) {
            m.Themes[Id].modified = T;
            return 0;
        });
    }
};

} // namespace

TEST_F(ObjectsTest, IdentifierShortcutAndTheServersList)
{
    const ComPtr<IOrvelaTags> themes = Themes();
    Server.ClearRecords();
    for (int id : {0, -5}) {
        themes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(id));
        // Starts at -1 so that the 0 expected below must have been written by FirstEx.
        int count = -1;
        EXPECT_FALSE(themes->FirstEx(count));
        EXPECT_EQ(count, 0);
    }
    themes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant::Null());
    EXPECT_FALSE(themes->First());
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(QLatin1Char(' ')).toStdString();

    // With a usable identifier the collection skips listIds: one getById answers the query, and
    // Next finds nothing after it.
    themes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Beach)));
    const ComPtr<IOrvelaTag> one = themes->First();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetId(), int(Beach));
    EXPECT_FALSE(themes->Next());
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("getById")});

    // Without the shortcut the server lists; each object is fetched when Next reaches it.
    const ComPtr<IOrvelaTags> all = Themes();
    Server.ClearRecords();
    int count = 0;
    ComPtr<IOrvelaTag> t = all->FirstEx(count);
    EXPECT_EQ(count, 3);
    // One listIds is enough to know the count of 3, and a single getById has fetched the first
    // theme. The other two are not read until the loop asks for them.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("listIds"), QStringLiteral("getById")}));
    QStringList names;
    for (; t; t = all->Next())
        names << t->GetAttribute(QStringLiteral("Name")).AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Strand"), QStringLiteral("Holiday"), QStringLiteral("Holiday (2)")}));
    EXPECT_EQ(all->GetFilter().Get(), all->GetFilter().Get());
}

// State 2 asks for an empty result: Next answers nothing even when entries were found.
TEST(ServerQueryTest, StateTwoGivesNothingWhileTheCountStays)
{
    // No database is needed, since both ways to get entries are passed to Run as functions. The
    // first lists with the effective filter; the second serves a lookup by identifier.
    TSrvQuery<int64_t> q(TDatabaseRef(nullptr, false));
    q.filter_->SetState(2);
    // Null and Unassigned differ here: Null is a value and is sent, whereas an Unassigned
    // restriction is left out. So "Parent" is seen by the query and "Route" is not.
    q.restriction_ = {{QStringLiteral("Parent"), Variant::Null()}, {QStringLiteral("Route"), Variant()}};
    QStringList seen;
    q.Run(
        [&](IOrvelaFilter* F) {
            for (int i = 0; i < F->GetPropertyCount(); ++i) {
                Variant n, v;
                F->GetPropertyByIndex(i, n, v);
                seen << n.AsString();
            }
            return std::vector<int64_t>{7, 8, 9};
        },
        [](int64_t Id) { return Id; });
    EXPECT_EQ(q.Count(), 3);
    int64_t e = 0;
    EXPECT_FALSE(q.Take(e));
    // Only restriction values that are not Unassigned reach the query.
    EXPECT_EQ(seen, QStringList{QStringLiteral("Parent")});
    EXPECT_EQ(q.filter_->GetPropertyCount(), 0); // the collection's own filter is unchanged
    q.filter_->SetState(0);
    // The entries found by Run are still there. The refused Take has used none of them up, so
    // after the return to state 0 the first one, 7, comes without another query.
    EXPECT_TRUE(q.Take(e));
    EXPECT_EQ(e, 7);
}

TEST_F(ObjectsTest, LocksNestPerObjectAndFollowTheOneSecondRule)
{
    const ComPtr<IOrvelaTags> themes = Themes();
    themes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Beach)));
    const ComPtr<IOrvelaTag> a = themes->First();
    // The second First gives a separate object with its own record and lock count, which the later
    // steps with a and b depend on.
    const ComPtr<IOrvelaTag> b = themes->First();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    const TDateTime held = a->GetModified();

    Server.ClearRecords();
    // Half a second later than the held time is within the tolerance, so the lock is sent but the
    // record is not read again.
    SetServerModified(Beach, held + 0.5 / 86400);
    EXPECT_FALSE(IsTrue(a->Lock()));
    EXPECT_FALSE(IsTrue(a->Lock())); // nested: nothing sent
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("lock")});
    a->Unlock();
    EXPECT_EQ(Operations().count(QStringLiteral("unlock")), 0);
    a->Unlock();
    EXPECT_EQ(Operations().count(QStringLiteral("unlock")), 1);
    Server.ClearRecords();
    a->Unlock(); // none outstanding: nothing is sent
    EXPECT_TRUE(Operations().isEmpty());

    // Later by a second or more: the object reads itself again; the other copy keeps its record.
    SetServerModified(Beach, held + 3.0 / 86400);
    // The renamed theme makes the new reading visible: b, which locks next, must show "Küste",
    // while a keeps "Strand" until it reads again itself.
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        m.Themes[Beach].name = QStringLiteral("Küste");
        return 0;
    });
    Server.ClearRecords();
    EXPECT_TRUE(IsTrue(b->Lock()));
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("lock"), QStringLiteral("getById")}));
    EXPECT_EQ(b->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Küste"));
    EXPECT_EQ(a->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Strand"));
    // b's lock does not count for a: a asks the server itself.
    Server.ClearRecords();
    a->Lock();
    EXPECT_EQ(Operations().count(QStringLiteral("lock")), 1);
    a->Unlock();
    b->Unlock();
}

TEST_F(ObjectsTest, AddNamedTakesTheFirstFreeNameAndRecordsUndo)
{
    const ComPtr<IOrvelaTags> themes = Themes();
    Undo->Calls.clear();
    Server.ClearRecords();
    // Both existing names stand in the way, so the new theme becomes "Holiday (3)".
    ComPtr<IOrvelaTag> t = themes->AddNamed(QStringLiteral("Holiday"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Holiday (3)"));
    // Creating and naming are two records inside one begin and end, so they form a single step for
    // the undo manager. The naming must not open a bracket of its own.
    EXPECT_EQ(Undo->Calls, (QStringList{QStringLiteral("begin 20 10 0"), QStringLiteral("record 20 10 1"),
                                        QStringLiteral("record 20 50 1"), QStringLiteral("end")}));
    const QStringList ops = Operations();
    EXPECT_EQ(ops.first(), QStringLiteral("create"));
    // A single rename means that the free name is worked out first; the wanted name is not tried
    // on the server and then corrected.
    EXPECT_EQ(ops.count(QStringLiteral("rename")), 1);
    // Made locked, locked and unlocked once more around the name: one lock is still held.
    EXPECT_EQ(static_cast<TTestTheme*>(t.Get())->LockCount(), 1u);
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Themes[t->GetId()].name; }),
              QStringLiteral("Holiday (3)"));

    // Released without Unlock, the new object gives its server lock back.
    const int id = t->GetId();
    Server.ClearRecords();
    t.Reset();
    // Exactly one unlock and nothing else: the object dies with one lock outstanding, and the
    // model's lock entry must be gone afterwards.
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("unlock")});
    EXPECT_EQ(Server.WithModel([&](albumserver::AlbumServerModel& m) { return int(m.Locks.count(id)); }), 0);
}

TEST_F(ObjectsTest, TimeStampsArchiveFlagsAndReadOnly)
{
    const ComPtr<IOrvelaTags> themes = Themes();
    themes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Beach)));
    const ComPtr<IOrvelaTag> t = themes->First();
    ASSERT_TRUE(t);
    // A half is exact in binary and falls on noon, so the value compares equal after passing
    // through the server.
    t->SetModified(46100.5);
    EXPECT_EQ(t->GetModified(), 46100.5);
    t->SetArchiveFlag(WordBool(1));
    EXPECT_EQ(int(t->GetArchiveFlag()), 1);
    const ThemePar stored = Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Themes[Beach]; });
    // The archive flag is the lowest bit of the record's flags. The mask leaves the other bits out
    // of the check.
    EXPECT_EQ(stored.flags & 1, 1);
    EXPECT_EQ(t->GetIdentifier().ToString(), stored.uuid.toUpper());

    // Read before Open, which closes this album and puts another object into Db; the undo
    // manager's removal is looked up by this identifier.
    const QString uuid = Db->GetIdentifier();
    Open(true);
    // Closing took the album out of the undo manager.
    EXPECT_TRUE(Undo->Calls.contains(QStringLiteral("remove ") + uuid));
    // A new collection is needed, because the earlier one belongs to the closed album.
    const ComPtr<IOrvelaTags> ro = Themes();
    Server.ClearRecords();
    Client->Shown.clear();
    EXPECT_THROW(ro->AddNamed(QStringLiteral("Neu")), EAbort);
    EXPECT_EQ(Client->Shown.value(0), QStringLiteral("Photoalbum is read-only."));
    // The refusal comes before the first request, so not even the creation reaches the server.
    EXPECT_TRUE(Operations().isEmpty()) << Operations().join(QLatin1Char(' ')).toStdString();
}
