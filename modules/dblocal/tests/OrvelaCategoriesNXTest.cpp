// The local category trees, waypoints, projects, maps, search, presentations and saved
// searches.

#include "AlbumFixture.h"

#include "app/core/OrvelaClient.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "model/tests/support/FakeHost.h"
#include "model/tests/support/ListHelpers.h"
#include "modules/dblocal/NXSearchIndex.h"
#include "modules/dblocal/OrvelaCompositionsNX.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaFoldersNX.h"
#include "modules/dblocal/OrvelaMapsNX.h"
#include "modules/dblocal/OrvelaSearchNX.h"

#include <QFile>
#include <cmath>
#include <limits>
#include <map>
#include <set>

using platform::sql::Query;
using platform::sql::Value;

namespace {

// Checks the album's object layer against real SQLite files by working from both sides: a test
// changes things through the objects and reads the tables with plain SQL, or writes rows with SQL
// and reads them through the objects. The fixture creates and opens a new album for each test and
// closes it afterwards, with a fake undo that logs its calls and a client whose last message tells
// why a call was refused. Objects fetched before a plain SQL write may hold old values, so tests
// fetch them again through a filtered clone. The search tests add an options object and compare
// sets of picture ids, with and without the word index. A few tests without a fixture pin down
// byte streams and helper functions.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Walks the collection with First and Next in its own order, so it honours the filter that is set
// and moves the collection's cursor. Callers that are in the middle of an iteration need a clone.
template <class C>
std::vector<QString> Names(C* collection)
{
    std::vector<QString> names;
    for (auto n = collection->First(); n; n = collection->Next())
        names.push_back(n->GetAttribute(QStringLiteral("Name")).AsString());
    return names;
}

class CategoriesTest : public AlbumFixture {
protected:
    // The client is made silent before the first album call, so refusals are read with
    // GetLastMessage. The album gets a fixed identifier, and PresentationCopyTakesNextFreeName
    // gives its second album a different one.
    void SetUp() override
    {
        AlbumFixture::SetUp();
        client->SetSilent(WordTrue);
        file = Path(QStringLiteral("Album.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{31111111-2222-3333-4444-555555555555}"));
        album = Open(file, false);
    }
    // A null album is tolerated, since TearDown also runs when SetUp failed before the album was
    // open. The album is closed and released before the base class cleans up, and a dialog that no
    // test scripted fails the test here.
    void TearDown() override
    {
        if (album)
            album->Close();
        album = nullptr;
        EXPECT_TRUE(dialogs.Unexpected.isEmpty()) << dialogs.Unexpected.join(u'\n').toStdString();
        AlbumFixture::TearDown();
    }

    // Every album opened here shares the fixture's client and undo, so messages and undo calls
    // from a reopened or second album land in the same place. Warnings from opening are dropped.
    ComPtr<TOrvelaDatabaseNX> Open(const QString& name, bool readOnly)
    {
        QString warnings;
        return TOrvelaDatabaseNX::OpenLocalAlbum(name, QString(), warnings, client.Get(), undo.Get(), 0, readOnly);
    }

    // Writes past the object layer, which is how tests build rows the objects would not produce,
    // such as a parent loop. Parameters are bound by name, so their order in the map does not
    // matter.
    void Sql(const QString& sql, const std::map<QString, Value>& params = {})
    {
        Query q(album->Store().Db(), sql);
        for (const auto& [k, v] : params)
            q.Bind(k, v);
        q.ExecSQL();
    }
    // Gives the first column of the first row and ignores further rows. When the query yields no
    // row the result is a default Value, so a test that must tell a missing row from an empty
    // field counts rows instead.
    Value Scalar(const QString& sql)
    {
        Query q(album->Store().Db(), sql);
        q.Open();
        return q.Eof() ? Value() : q.Field(0);
    }

    // A picture row with the given fields (UUID and type filled in).
    int Picture(std::map<QString, Value> fields)
    {
        // emplace leaves a key that is already there alone, so a caller's own value wins: the
        // series picture in CategoryCriteria passes PicType 1 and keeps it, while other pictures
        // get 0.
        fields.emplace(QStringLiteral("UUID"), Guid::Create().ToString());
        fields.emplace(QStringLiteral("PicType"), 0);
        QStringList names, params;
        // Column and parameter lists come from one walk over the map, so they line up: the key
        // Folder_ID gives the column Folder_ID and the parameter :Folder_ID, which Sql then binds
        // from the same map.
        for (const auto& [k, v] : fields) {
            names << k;
            params << u':' + k;
        }
        Sql(QStringLiteral("INSERT INTO Pictures (%1) VALUES (%2)").arg(names.join(u','), params.join(u',')), fields);
        const int id = int(album->Store().Db().LastInsertRowId());
        return id;
    }
    void Tag(int picture, int tag)
    {
        Sql(QStringLiteral("INSERT INTO Picture_Tags (Picture_ID, Tag_ID) VALUES (:p, :t)"),
            {{QStringLiteral("p"), picture}, {QStringLiteral("t"), tag}});
    }

    QString file;
    TScriptedDialogService dialogs;
    // Holds a pointer to dialogs, so it must be declared after it: members are destroyed in
    // reverse order, and the scope ends while the service still exists.
    TScopedDialogService scope{&dialogs};
    ComPtr<TOrvelaClient> client = TOrvelaClient::Create();
    ComPtr<TFakeUndo> undo{new TFakeUndo()};
    ComPtr<TOrvelaDatabaseNX> album;
};

// ---------------------------------------------------------------------------------------
// Trees

TEST_F(CategoriesTest, IdentifierShortcutAndParentRules)
{
    auto folders = album->GetFolders();
    auto a = folders->AddNamed(QStringLiteral("A"));
    auto b = folders->AddNamed(QStringLiteral("B"));
    auto a1 = a->GetChildren()->AddNamed(QStringLiteral("A1"));
    auto a2 = a->GetChildren()->AddNamed(QStringLiteral("A2"));
    auto b1 = b->GetChildren()->AddNamed(QStringLiteral("B1"));
    // A keeps the parent value AddNamed wrote, while B's is set to NULL. Roots therefore exist in
    // both stored forms, and the forest case with a Null parent must find both.
    Sql(QStringLiteral("UPDATE Folders SET Parent = NULL WHERE ID = :id"), {{QStringLiteral("id"), b->GetId()}});

    // The identifier alone decides in state 0; state 1 ignores it.
    auto c = folders->Clone(WordFalse);
    c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(a1->GetId())));
    // No folder has this name, so a query that combined the two conditions would come back empty
    // instead of finding A1.
    c->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("nothing")));
    EXPECT_EQ(Ids(c.Get()), std::set<int>({a1->GetId()}));
    // An empty Variant takes the name condition away again. The identifier stays set, so the five
    // folders found next show that state 1 passes over it.
    c->GetFilter()->SetProperty(QStringLiteral("Name"), Variant());
    c->GetFilter()->SetState(1);
    EXPECT_EQ(Ids(c.Get()).size(), 5u);

    struct Case {
        const char* what;
        ComPtr<IOrvelaFolders> collection;
        // An empty Variant sets no parent condition, whereas Variant::Null() asks for the roots;
        // the fourth and the last case differ in nothing else.
        Variant parent;
        std::set<int> expected;
    };
    // A collection from GetChildren brings its own parent. With A's children, the filter parent A
    // gives A1 and A2, but the filter parent B cancels the condition and gives all five folders,
    // neither an empty set nor B1 alone.
    const std::vector<Case> cases = {
        {"children, other parent in filter: no parent condition", a->GetChildren()->Clone(WordFalse),
         Variant(int32_t(b->GetId())), {a->GetId(), b->GetId(), a1->GetId(), a2->GetId(), b1->GetId()}},
        {"children, same parent in filter", a->GetChildren()->Clone(WordFalse), Variant(int32_t(a->GetId())),
         {a1->GetId(), a2->GetId()}},
        {"children, no filter parent", a->GetChildren()->Clone(WordFalse), Variant(), {a1->GetId(), a2->GetId()}},
        {"forest, Null parent: roots stored as 0 and as NULL", folders->Clone(WordFalse), Variant::Null(),
         {a->GetId(), b->GetId()}},
        {"forest, parent id", folders->Clone(WordFalse), Variant(int32_t(b->GetId())), {b1->GetId()}},
        {"forest, no parent: everything", folders->Clone(WordFalse), Variant(),
         {a->GetId(), b->GetId(), a1->GetId(), a2->GetId(), b1->GetId()}},
    };
    for (const auto& k : cases) {
        k.collection->GetFilter()->SetProperty(QStringLiteral("Parent"), k.parent);
        EXPECT_EQ(Ids(k.collection.Get()), k.expected) << k.what;
    }

    // Identifier lists: only negative ids select nothing; FirstEx counts also in state 2.
    auto d = folders->Clone(WordFalse);
    // A list that is not empty counts as a condition even if no id in it can match: {-1} selects
    // nothing rather than everything, and {-1, A2} selects A2.
    d->GetFilter()->GetIdentifiers()->Add(-1);
    EXPECT_TRUE(Ids(d.Get()).empty());
    d->GetFilter()->GetIdentifiers()->Add(a2->GetId());
    EXPECT_EQ(Ids(d.Get()), std::set<int>({a2->GetId()}));
    auto e = folders->Clone(WordFalse);
    e->GetFilter()->SetState(2);
    // Starts at -1 so that a FirstEx that returns no object and leaves the count untouched cannot
    // pass for one that counted.
    int count = -1;
    EXPECT_FALSE(e->FirstEx(count));
    EXPECT_EQ(count, 5);
}

TEST_F(CategoriesTest, NamingMovingAndAttributes)
{
    auto tags = album->GetTags();
    auto root = tags->AddNamed(QStringLiteral("Holidays"));
    auto kids = root->GetChildren();
    for (int i = 0; i < 3; ++i)
        kids->AddNamed(QStringLiteral("Trip"));
    EXPECT_EQ(Names(kids.Get()), (std::vector<QString>{QStringLiteral("Trip"), QStringLiteral("Trip (2)"), QStringLiteral("Trip (3)")}));
    // Its own name again stays as it is; a sibling's name gets the next free number.
    auto trip = kids->First();
    // Attribute names are matched without regard to case. The node itself must be left out of the
    // duplicate check, or setting its present name would add a number to it.
    trip->SetAttribute(QStringLiteral("name"), Variant(QStringLiteral("Trip")));
    EXPECT_EQ(trip->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Trip"));
    auto third = kids->Clone(WordFalse);
    // The third child is looked up on a clone, which leaves the filter of kids as it was.
    third->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("Trip (3)")));
    auto t3 = third->First();
    // The number is added to the whole requested name, not to its stem: "Trip (2)" is taken, so
    // the result is "Trip (2) (2)" rather than "Trip (4)". This also frees "Trip (3)", which the
    // album-wide add below depends on.
    t3->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Trip (2)")));
    EXPECT_EQ(t3->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Trip (2) (2)"));
    // Same name at another level is free; the album-wide collection names over all levels.
    EXPECT_EQ(root->GetSiblings()->AddNamed(QStringLiteral("Trip"))->GetAttribute(QStringLiteral("Name")).AsString(),
              QStringLiteral("Trip"));
    // Over all levels "Trip" and "Trip (2)" are taken, and "Trip (3)" became free when the third
    // child was renamed, so that is the next number.
    EXPECT_EQ(tags->AddNamed(QStringLiteral("Trip"))->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Trip (3)"));

    EXPECT_TRUE(root->GetAttribute(QStringLiteral("Description")).IsNull());
    // An unknown attribute is refused already on reading, and the message carries the name in
    // upper case.
    EXPECT_THROW(root->GetAttribute(QStringLiteral("Colour")), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Invalid attribute name: COLOUR"));

    // Circular moves are refused and leave the parent.
    auto grandchild = trip->GetChildren()->AddNamed(QStringLiteral("Day 1"));
    // The three targets are a child, a grandchild and the node itself. A check of the direct
    // children alone would let the second through, and one that starts below the node would miss
    // the third.
    for (IOrvelaTag* target : {trip.Get(), grandchild.Get(), root.Get()}) {
        EXPECT_THROW(root->SetParent(target), EAbort);
        EXPECT_EQ(client->GetLastMessage(),
                  QStringLiteral("Circular reference: New ancestor node is already subordinated to current node"));
    }
    EXPECT_EQ(root->GetParent(), nullptr);
    // The call asks whether its argument is an ancestor of the object it is called on, which is
    // the reverse of how it reads: grandchild asked about root gives true, root asked about
    // grandchild gives false.
    EXPECT_TRUE(IsTrue(grandchild->IsAncestorOf(root.Get())));
    EXPECT_FALSE(IsTrue(root->IsAncestorOf(grandchild.Get())));
    // A move to the root writes 0.
    grandchild->SetParent(nullptr);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Parent FROM Tags WHERE ID = %1").arg(grandchild->GetId())).AsInteger(), 0);

    // Undo steps: create compound and attribute change.
    EXPECT_TRUE(undo->Calls.contains(QStringLiteral("begin 20 10 0")));
    // The fake undo logs each call as one line of text. These checks look for the presence of a
    // line, not for its number or place, because the adds and renames above log several.
    EXPECT_TRUE(undo->Calls.contains(QStringLiteral("record 20 50 1")));
    EXPECT_TRUE(undo->Calls.contains(QStringLiteral("record 20 30 1")));
}

TEST_F(CategoriesTest, CollectChildIdsAndDelete)
{
    auto folders = album->GetFolders();
    auto a = folders->AddNamed(QStringLiteral("A"));
    auto b = a->GetChildren()->AddNamed(QStringLiteral("B"));
    auto c = a->GetChildren()->AddNamed(QStringLiteral("C"));
    auto b1 = b->GetChildren()->AddNamed(QStringLiteral("B1"));
    auto c1 = c->GetChildren()->AddNamed(QStringLiteral("C1"));
    auto list = TOrvelaIntList::Create();
    a->CollectChildIds(list.Get());
    // Ids come level by level: both children B and C first, then B1 and C1. A walk that went down
    // each branch first would give B, B1, C, C1.
    EXPECT_EQ(Items(list.Get()), (std::vector<int>{b->GetId(), c->GetId(), b1->GetId(), c1->GetId()}));

    const int inFolder = Picture({{QStringLiteral("Folder_ID"), b->GetId()}});
    // A picture in the recycle bin also points at the folder. It must lose that reference like the
    // other one, or it would come back into a folder that no longer exists, but it must stay
    // deleted.
    const int binned = Picture({{QStringLiteral("Folder_ID"), b->GetId()}, {QStringLiteral("Deleted"), 1}});

    // Without sub-nodes the children move up to the parent.
    b->Delete(WordFalse);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Parent FROM Folders WHERE ID = %1").arg(b1->GetId())).AsInteger(), a->GetId());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE ID = %1").arg(b->GetId())).AsInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Folder_ID FROM Pictures WHERE ID = %1").arg(inFolder)).AsInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Folder_ID FROM Pictures WHERE ID = %1").arg(binned)).AsInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Deleted FROM Pictures WHERE ID = %1").arg(binned)).AsInteger(), 1);
    TDateTime when = 0;
    // The identifier of a deleted folder stays on record, and the object b can still be asked for
    // it after its row is gone.
    EXPECT_TRUE(IsTrue(album->IsDeletedObject(b->GetIdentifier(), when)));

    // With sub-nodes the whole subtree goes.
    a->Delete(WordTrue);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Folders")).AsInteger(), 0);
    // Compounds opened for deleting and for adding together must equal the ends. If each of the
    // five adds and two deletes opens one compound, that is 7 ends - 5 adds = 2 deletes.
    EXPECT_EQ(undo->Calls.filter(QStringLiteral("begin 10 20")).size(), undo->Calls.filter(QStringLiteral("end")).size() -
                                                                             undo->Calls.filter(QStringLiteral("begin 10 10")).size());
    // The update brackets opened by the deletes must all be closed again, or later changes would
    // stay in an open transaction.
    EXPECT_EQ(album->UpdateCount(), 0);
}

TEST_F(CategoriesTest, TagDeleteKeepsOtherTags)
{
    auto tags = album->GetTags();
    auto sea = tags->AddNamed(QStringLiteral("Sea"));
    auto sun = tags->AddNamed(QStringLiteral("Sun"));
    const int p = Picture({});
    Tag(p, sea->GetId());
    Tag(p, sun->GetId());
    sea->Delete(WordTrue);
    // Rows are read as a set of positive tag ids, so any row with 0 or less is left out. The
    // picture itself must survive with Sun; Sea's row has to go.
    Query q(album->Store().Db(), QStringLiteral("SELECT Tag_ID FROM Picture_Tags WHERE Picture_ID = %1 AND Tag_ID > 0").arg(p));
    q.Open();
    std::set<int> left;
    for (; !q.Eof(); q.Next())
        left.insert(q.AsInteger(QStringLiteral("Tag_ID")));
    EXPECT_EQ(left, std::set<int>({sun->GetId()}));
}

TEST_F(CategoriesTest, ParentLoopIsReportedNotFollowed)
{
    auto routes = album->GetRoutes();
    auto a = routes->AddNamed(QStringLiteral("A"));
    auto b = a->GetChildren()->AddNamed(QStringLiteral("B"));
    // A crafted album: A under B under A.
    Sql(QStringLiteral("UPDATE Routes SET Parent = :b WHERE ID = :a"), {{QStringLiteral("a"), a->GetId()}, {QStringLiteral("b"), b->GetId()}});
    // The object a was made before its row was changed by SQL, so the looped node is fetched again
    // to see B as its parent.
    auto fresh = routes->Clone(WordFalse);
    fresh->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(a->GetId())));
    auto looped = fresh->First();
    // A root outside the loop. Going up from A leads to B, back to A and so on without meeting
    // Other, so a search for it would not end unless the loop is noticed.
    auto other = routes->AddNamed(QStringLiteral("Other"));

    EXPECT_THROW(looped->IsAncestorOf(other.Get()), EAbort);
    EXPECT_TRUE(client->GetLastMessage().contains(QStringLiteral("form a loop"))) << client->GetLastMessage().toStdString();
    auto list = TOrvelaIntList::Create();
    // Here the walk goes down instead of up, where the same loop would add A and B to the list
    // without end.
    EXPECT_THROW(looped->CollectChildIds(list.Get()), EAbort);
    EXPECT_TRUE(client->GetLastMessage().contains(QStringLiteral("form a loop")));
    EXPECT_THROW(looped->Delete(WordTrue), EAbort);
    EXPECT_TRUE(client->GetLastMessage().contains(QStringLiteral("form a loop")));
    // A delete that stops on the loop must still leave its update bracket on the way out, or the
    // count would stay above 0.
    EXPECT_EQ(album->UpdateCount(), 0);
    // A node that is its own parent.
    Sql(QStringLiteral("UPDATE Routes SET Parent = ID WHERE ID = :o"), {{QStringLiteral("o"), other->GetId()}});
    // The shortest loop has a single node, so a check that compares a node with its grandparent at
    // the earliest would miss it.
    fresh->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(other->GetId())));
    EXPECT_THROW(fresh->First()->Delete(WordTrue), EAbort);
    EXPECT_TRUE(client->GetLastMessage().contains(QStringLiteral("form a loop")));
}

TEST_F(CategoriesTest, ReadOnlyAlbumRefusesChanges)
{
    // Added while the album can be written, so that the read-only session has a folder to try a
    // change on.
    auto folder = album->GetFolders()->AddNamed(QStringLiteral("Kept"));
    album->Close();
    album = Open(file, true);
    auto f = album->GetFolders()->First();
    ASSERT_TRUE(f);
    EXPECT_THROW(f->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("x"))), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Photoalbum is read-only."));
    EXPECT_THROW(album->GetFolders()->Add(), EAbort);
    EXPECT_THROW(album->GetMaps()->Add(), EAbort);
    // Asking for the default entry creates it when the album has none yet, so on a read-only album
    // without one this getter is a write and is refused.
    EXPECT_THROW(album->GetCompositions()->GetDefaultEntry(), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Photoalbum is read-only."));
}

// ---------------------------------------------------------------------------------------
// Waypoints

TEST(WaypointBlob, ValueStreamForms)
{
    // Ids are 64 bits wide here, because the list must carry values beyond the range of an int.
    struct Case {
        std::vector<int64_t> ids;
        QByteArray bytes;
    };
    // The ids sit on either side of integer widths: 127 is the largest signed 8-bit value, 128 and
    // -129 need 16 bits, 70000 needs 32 and 1 << 33 needs 64. fromHex skips the blanks in the
    // texts. An empty list still has bytes of its own.
    const std::vector<Case> cases = {
        {{}, QByteArray::fromHex("0100")},
        {{5, 300}, QByteArray::fromHex("01020503 2c0100")},
        {{127, 128, -129, 70000}, QByteArray::fromHex("01027f038000037fff0470110100 00")},
        {{int64_t(1) << 33}, QByteArray::fromHex("0113000000000200000000")},
    };
    for (const auto& k : cases) {
        TIntegerList list;
        for (int64_t id : k.ids)
            list.Add(id);
        EXPECT_EQ(WaypointIdsToBlob(list).toHex(), k.bytes.toHex());
        TIntegerList back;
        // Reads the expected bytes, not the writer's output, so a mistake shared by writer and
        // reader cannot cancel out.
        WaypointIdsFromBlob(k.bytes, back);
        ASSERT_EQ(back.Count(), int(k.ids.size()));
        for (int i = 0; i < back.Count(); ++i)
            EXPECT_EQ(back.GetValue(i), k.ids[size_t(i)]);
    }
    TIntegerList none;
    // No bytes at all, as from a route without a stored order, reads as an empty list and not as
    // an error.
    WaypointIdsFromBlob(QByteArray(), none);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(CategoriesTest, WaypointRowsBlobAndBatches)
{
    auto route = album->GetRoutes()->AddNamed(QStringLiteral("Alps"));
    const int r = route->GetId();
    // Rows without a blob come in query order; a blob id without a row is dropped.
    for (const char* n : {"one", "two", "three"})
        Sql(QStringLiteral("INSERT INTO Waypoints (Route_ID, Name, Latitude, Longitude) VALUES (:r, :n, 47, 11)"),
            {{QStringLiteral("r"), r}, {QStringLiteral("n"), n}});
    // The table was empty, so the three inserts got consecutive ids: "one" is first, "two" is
    // first + 1 and "three" is first + 2.
    const int first = int(Scalar(QStringLiteral("SELECT MIN(ID) FROM Waypoints")).AsInt64());
    TIntegerList order;
    order.Add(first + 2);
    // No waypoint has this id; it stands in the stored order to show that such an entry is dropped
    // on reading.
    order.Add(999);
    Sql(QStringLiteral("UPDATE Routes SET Waypoints = :b WHERE ID = :r"),
        {{QStringLiteral("b"), WaypointIdsToBlob(order)}, {QStringLiteral("r"), r}});
    auto fresh = album->GetRoutes()->Clone(WordFalse);
    fresh->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(r)));
    // Ids from the blob come first, then the rows it does not name: "three", "one", "two". Losing
    // the last two would lose waypoints whose order was not stored.
    auto w = fresh->First()->GetWaypoints();
    ASSERT_EQ(w->GetCount(), 3);
    QString name, comment;
    double lat, lon, alt, date;
    w->GetWaypoint(0, name, comment, lat, lon, alt, date);
    EXPECT_EQ(name, QStringLiteral("three"));
    // The rows were inserted without an altitude. A NULL column reaches the caller as NaN, since 0
    // would be a real height.
    EXPECT_TRUE(std::isnan(alt));
    w->GetWaypoint(1, name, comment, lat, lon, alt, date);
    EXPECT_EQ(name, QStringLiteral("one"));

    // Insert at 0: row appended, its id first in the blob, without the dropped 999.
    const QString longName(70, u'n');
    // The name has 70 characters and is cut to 64. The longitude is NaN while the latitude is
    // given, which gives a waypoint without a full position for the checks below.
    w->Insert(0, longName, QString(), 46.5, NaN, NaN, NaN);
    w->GetWaypoint(0, name, comment, lat, lon, alt, date);
    EXPECT_EQ(name.size(), 64);
    // The new row has the highest id although it stands first in the list, because position is
    // kept in the route's blob and not in the row ids.
    const int newId = int(Scalar(QStringLiteral("SELECT MAX(ID) FROM Waypoints")).AsInt64());
    TIntegerList stored;
    WaypointIdsFromBlob(Scalar(QStringLiteral("SELECT Waypoints FROM Routes WHERE ID = %1").arg(r)).AsBytes(), stored);
    // The blob now names every row: the new one, "three", "one" and "two". Without 999 that makes
    // four entries.
    ASSERT_EQ(stored.Count(), 4);
    EXPECT_EQ(stored.GetValue(0), newId);
    EXPECT_EQ(stored.GetValue(1), first + 2);
    // NaN is written as NULL, so it reads back as unset.
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT Longitude FROM Waypoints WHERE ID = %1").arg(newId)).IsNull());
    // Latitude without longitude does not widen the box.
    EXPECT_EQ(w->GetBoundingBox().South, 47.0);

    // Inserted and deleted in one batch: no row, no delete.
    const int rows = Scalar(QStringLiteral("SELECT COUNT(*) FROM Waypoints")).AsInteger();
    // Emptied so that the exact comparison after the batch shows a single record for the add and
    // the delete together.
    undo->Calls.clear();
    w->BeginUpdate();
    w->Add(QStringLiteral("tmp"), QString(), 1, 2, 3, 4);
    // Removes the waypoint just added, which has no row yet, so the batch must forget it instead
    // of inserting and then deleting it.
    w->Delete(w->GetCount() - 1);
    w->EndUpdate();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Waypoints")).AsInteger(), rows);
    EXPECT_EQ(undo->Calls, QStringList({QStringLiteral("record 31 0 1")}));

    w->Clear();
    // With no waypoints left, the box must equal a newly made one; the limits of the old points
    // must not linger.
    EXPECT_EQ(w->GetBoundingBox().West, TOrvelaBoundingBox().West);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Waypoints")).AsInteger(), 0);

    // Deleting a route removes its rows.
    w->Add(QStringLiteral("a"), QString(), 1, 2, NaN, NaN);
    fresh->First()->Delete(WordTrue);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Waypoints")).AsInteger(), 0);
}

// ---------------------------------------------------------------------------------------
// Projects and maps

TEST_F(CategoriesTest, MapFilesFolderLifecycleAndConfinement)
{
    auto map = album->GetMaps()->Add();
    // The folder is named after the map's identifier and already exists once Add returns. The
    // directory text ends in a separator, so the two parts are simply joined.
    const QString folder = album->GetDirectory(4) + map->GetIdentifier().ToString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(map->GetFilesFolder(), folder + u'/');
    // The temporary QFile creates an empty file and closes it as it is destroyed. With a file
    // inside, Delete has to remove the folder's contents too.
    QFile(folder + QStringLiteral("/tile.png")).open(QIODevice::WriteOnly);
    map->Delete();
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A map without files folder: listed files in the maps folder, twice listed is fine, and
    // names that lead outside are left alone.
    auto bare = album->GetMaps()->Add();
    QDir(album->GetDirectory(4) + bare->GetIdentifier().ToString()).removeRecursively();
    // Without a folder of its own the map falls back to the maps folder it shares with others, so
    // Delete may remove just the files listed for this map.
    EXPECT_EQ(bare->GetFilesFolder(), album->GetDirectory(4));
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    QFile(outside).open(QIODevice::WriteOnly);
    QFile(album->GetDirectory(4) + QStringLiteral("a.map")).open(QIODevice::WriteOnly);
    QFile(album->GetDirectory(4) + QStringLiteral("keep.map")).open(QIODevice::WriteOnly);
    auto files = TOrvelaStringList::Create();
    // One real file and three ways of naming a path outside: with backslashes, with slashes and as
    // an absolute path. The backslash form has to be understood on systems where it is an ordinary
    // character.
    files->Add(QStringLiteral("a.map"));
    files->Add(QStringLiteral("..\\..\\outside.txt"));
    files->Add(QStringLiteral("../../outside.txt"));
    files->Add(outside);
    bare->SetMapFile(QStringLiteral("a.map"), QStringLiteral("<cfg/>"), files.Get());
    bare->SetMapFile(QStringLiteral("a.map"), QStringLiteral("<cfg/>"), files.Get());
    EXPECT_TRUE(IsTrue(bare->IsRelative()));
    // Each of the two calls adds a row per listed file, 2 * 4 = 8. So a.map is listed twice, and
    // the second removal finds it already gone.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM MapFiles")).AsInteger(), 8);
    bare->Delete();
    EXPECT_FALSE(QFileInfo::exists(album->GetDirectory(4) + QStringLiteral("a.map")));
    // This file lies in the shared folder but is not listed for the map, so it has to stay.
    EXPECT_TRUE(QFileInfo::exists(album->GetDirectory(4) + QStringLiteral("keep.map")));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM MapFiles")).AsInteger(), 0);

    // The path is worked out as text, without the folder having to exist: "x/../y.png" ends up
    // inside and is accepted, while a drive path or ".." gives an empty string, which callers must
    // take as a refusal.
    EXPECT_EQ(MapFileInFolder(QStringLiteral("/a/maps/"), QStringLiteral("x/../y.png")), QStringLiteral("/a/maps/y.png"));
    EXPECT_TRUE(MapFileInFolder(QStringLiteral("/a/maps/"), QStringLiteral("C:\\x.png")).isEmpty());
    EXPECT_TRUE(MapFileInFolder(QStringLiteral("/a/maps/"), QStringLiteral("..")).isEmpty());

    auto m = album->GetMaps()->Add();
    // A null file list is allowed and makes the map not relative, in contrast to the lists given
    // above.
    m->SetMapFile(QStringLiteral("b.map"), QString(), nullptr);
    EXPECT_FALSE(IsTrue(m->IsRelative()));
    m->SetOption(QStringLiteral("privateUse"), Variant(true));
    EXPECT_TRUE(m->GetOption(QStringLiteral("PrivateUse")).AsBoolean());
    // Option names ignore case but must be complete; the beginning of a valid name is refused.
    EXPECT_THROW(m->GetOption(QStringLiteral("private")), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Invalid option name: PRIVATE"));
    // Folders and tags have a Name attribute, maps do not, so the same call that renames a folder
    // is an error here.
    EXPECT_THROW(m->SetAttribute(QStringLiteral("name"), Variant(1)), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Invalid attribute name: NAME"));
    EXPECT_FALSE(IsTrue(m->HasScope()));
    EXPECT_EQ(m->GetFirstDay(), 0.0);
}

TEST_F(CategoriesTest, ProjectMapListAndDelete)
{
    auto projects = album->GetProjects();
    auto p = projects->AddNamed(QStringLiteral("Atlas"));
    auto sub = p->GetChildren()->AddNamed(QStringLiteral("Sheet"));
    std::vector<ComPtr<IOrvelaMap>> maps;
    // Maps 0 to 2 go to the project and map 3 to its sub-project; what becomes of each is checked
    // after the delete.
    for (int i = 0; i < 4; ++i)
        maps.push_back(album->GetMaps()->Add());
    // Stored with gaps in the index: read in index order, rewritten as 0, 1, 2.
    for (auto [idx, m] : {std::pair{5, 0}, std::pair{0, 1}, std::pair{2, 2}})
        Sql(QStringLiteral("INSERT INTO Project_Maps (Project_ID, Idx, Map_ID) VALUES (:p, :i, :m)"),
            {{QStringLiteral("p"), p->GetId()}, {QStringLiteral("i"), idx}, {QStringLiteral("m"), maps[size_t(m)]->GetId()}});
    auto fresh = projects->Clone(WordFalse);
    fresh->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(p->GetId())));
    auto project = fresh->First();
    auto ids = project->GetMapIds();
    // The rows hold index 5 for map 0, 0 for map 1 and 2 for map 2, so the index order is map 1,
    // map 2, map 0.
    EXPECT_EQ(Items(ids.Get()), (std::vector<int>{maps[1]->GetId(), maps[2]->GetId(), maps[0]->GetId()}));
    // The returned list is tied to the project: removing map 2 from it writes the table at once,
    // with no call to store it. The remaining maps 1 and 0 are numbered 0 and 1.
    ids->Delete(1);
    Query q(album->Store().Db(), QStringLiteral("SELECT Idx, Map_ID FROM Project_Maps ORDER BY Idx"));
    q.Open();
    std::vector<std::pair<int, int>> rows;
    for (; !q.Eof(); q.Next())
        rows.push_back({q.AsInteger(QStringLiteral("Idx")), q.AsInteger(QStringLiteral("Map_ID"))});
    EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{0, maps[1]->GetId()}, {1, maps[0]->GetId()}}));
    sub->GetMapIds()->Add(maps[3]->GetId());

    project->SetOption(QStringLiteral("SameBounding"), Variant(true));
    EXPECT_TRUE(project->GetOption(QStringLiteral("SAMEBOUNDING")).AsBoolean());
    EXPECT_THROW(project->SetOption(QStringLiteral("Zoom"), Variant(1)), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Invalid attribute name: ZOOM"));

    const QString folder0 = album->GetDirectory(4) + maps[0]->GetIdentifier().ToString();
    const QString folder3 = album->GetDirectory(4) + maps[3]->GetIdentifier().ToString();
    // Takes the sub-project along, and with the projects go the maps listed in them: 0 and 1 from
    // here, 3 from below. Map 2 was taken off the list before, so it is the one map that stays,
    // with its folder.
    project->Delete(WordTrue);
    EXPECT_FALSE(QFileInfo::exists(folder0));
    EXPECT_FALSE(QFileInfo::exists(folder3));
    EXPECT_TRUE(QFileInfo::exists(album->GetDirectory(4) + maps[2]->GetIdentifier().ToString()));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Maps")).AsInteger(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Project_Maps")).AsInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Projects")).AsInteger(), 0);
}

// ---------------------------------------------------------------------------------------
// Search

class SearchTest : public CategoriesTest {
protected:
    // The base class must open the album first; the options start without any criteria in each
    // test.
    void SetUp() override
    {
        CategoriesTest::SetUp();
        options = TOrvelaSearchOptions::Create();
    }
    // Search leaves its hits in the table SearchResult, which is then read on the same connection.
    // As a set the ids carry no order, and a picture listed twice would not show.
    std::set<int> Result()
    {
        album->Search(options.Get());
        Query q(album->Store().Db(), QStringLiteral("SELECT Picture_ID FROM SearchResult"));
        q.Open();
        std::set<int> ids;
        for (; !q.Eof(); q.Next())
            ids.insert(q.AsInteger(QStringLiteral("Picture_ID")));
        return ids;
    }
    // Replaces the words, the fields and the all-or-any choice, and makes words the one criterion.
    // Case sensitivity is left as it was, so tests that need it set it after this call and reset
    // it themselves.
    void Words(const std::vector<const char*>& words, bool all, const std::vector<const char*>& props = {"Title"})
    {
        options->SetSearchCriteria(scSearchItems);
        options->GetSearchWords()->Clear();
        for (const char* w : words)
            options->GetSearchWords()->Add(QString::fromUtf8(w));
        options->GetProperties()->Clear();
        for (const char* p : props)
            options->GetProperties()->Add(QString::fromUtf8(p));
        options->SetFindAll(ToWordBool(all));
    }
    ComPtr<TOrvelaSearchOptions> options;
};

TEST_F(SearchTest, CategoryCriteria)
{
    // No folder is given, so this picture stands for one that was never filed; nullFolder has an
    // explicit NULL instead. Both must count as having no folder.
    const int none = Picture({});
    const int nullFolder = Picture({{QStringLiteral("Folder_ID"), Value()}});
    const int f5r3 = Picture({{QStringLiteral("Folder_ID"), 5}, {QStringLiteral("Route_ID"), 3}});
    const int f5 = Picture({{QStringLiteral("Folder_ID"), 5}});
    const int f0r3 = Picture({{QStringLiteral("Folder_ID"), 0}, {QStringLiteral("Route_ID"), 3}});
    const int binned = Picture({{QStringLiteral("Deleted"), 1}});
    const int series = Picture({{QStringLiteral("PicType"), 1}, {QStringLiteral("Folder_ID"), 9}});
    // A member names its series in Parent. It lies in folder 5 while the series itself is in
    // folder 9, so the series matches folder 5 through its member alone.
    const int member = Picture({{QStringLiteral("Parent"), series}, {QStringLiteral("Folder_ID"), 5}});
    const int t27 = Picture({{QStringLiteral("Folder_ID"), 8}});
    const int t2 = Picture({{QStringLiteral("Folder_ID"), 8}});
    Tag(t27, 2);
    Tag(t27, 7);
    Tag(t2, 2);
    (void)binned;

    // Without criteria every picture is found except the one in the recycle bin: 10 inserted, 9 in
    // the result.
    EXPECT_EQ(Result(), (std::set<int>{none, nullFolder, f5r3, f5, f0r3, series, member, t27, t2}));

    options->SetSearchCriteria(scFolders);
    // The id 0 stands for having no folder, and matches a stored 0 as well as NULL.
    options->GetFolders()->Add(0);
    EXPECT_EQ(Result(), (std::set<int>{none, nullFolder, f0r3}));
    // The folder list is now {0, 5}. Ids in one list are alternatives, while different criteria
    // must all hold: (folder 0 or 5) and route 3 gives f5r3 and f0r3 but not f5.
    options->GetFolders()->Add(5);
    options->SetSearchCriteria(scFolders | scRoutes);
    options->GetRoutes()->Add(3);
    EXPECT_EQ(Result(), (std::set<int>{f5r3, f0r3}));

    // A member in folder 5 brings its series along.
    options->SetSearchCriteria(scFolders);
    options->GetFolders()->Clear();
    options->GetFolders()->Add(5);
    EXPECT_EQ(Result(), (std::set<int>{f5r3, f5, member, series}));

    options->SetSearchCriteria(scTags);
    options->GetTags()->Add(2);
    options->GetTags()->Add(7);
    // With all tags required, a picture needs both 2 and 7; t2 has just one of them and comes back
    // when any tag is enough.
    options->SetTagsAll(WordTrue);
    EXPECT_EQ(Result(), (std::set<int>{t27}));
    options->SetTagsAll(WordFalse);
    EXPECT_EQ(Result(), (std::set<int>{t27, t2}));
    // A bit set with an empty list adds nothing.
    options->SetSearchCriteria(scProjects);
    EXPECT_EQ(Result().size(), 9u);
}

TEST_F(SearchTest, WordsAreLiteralAndCaseInsensitive)
{
    auto folder = album->GetFolders()->AddNamed(QStringLiteral("Harbour"));
    const int both = Picture({{QStringLiteral("Title"), QStringLiteral("SUNSET at the BEACH")}});
    const int split = Picture({{QStringLiteral("Title"), QStringLiteral("beach")}, {QStringLiteral("Folder_ID"), folder->GetId()}});
    const int apples = Picture({{QStringLiteral("Title"), QStringLiteral("Äpfel und Birnen")}});
    const int percent = Picture({{QStringLiteral("Title"), QStringLiteral("50% off")}});
    // Would match "50%" if the percent sign were taken as a wildcard; axb does the same job for
    // the underscore.
    const int noPercent = Picture({{QStringLiteral("Title"), QStringLiteral("500 off")}});
    const int quote = Picture({{QStringLiteral("Description"), QStringLiteral("Rock'n'Roll")}});
    const int underscore = Picture({{QStringLiteral("Title"), QStringLiteral("a_b")}});
    const int axb = Picture({{QStringLiteral("Title"), QStringLiteral("axb")}});
    (void)noPercent;
    (void)axb;

    struct Case {
        const char* what;
        std::vector<const char*> words;
        bool all;
        std::vector<const char*> props;
        std::set<int> expected;
    };
    // Folder names are searched even when no picture field is chosen, as the case with the empty
    // field list shows. When all words are wanted, one text must hold them all: "harbour" in the
    // folder name and "beach" in the title do not add up.
    const std::vector<Case> cases = {
        {"both words, any case, in the title", {"sunset", "beach"}, true, {"title"}, {both}},
        {"any word", {"sunset", "beach"}, false, {"Title"}, {both, split}},
        {"folder name and title each hold one word only", {"harbour", "beach"}, true, {"Title"}, {}},
        {"folder name", {"HARBOUR"}, true, {}, {split}},
        {"umlaut in any case", {"äpfel"}, true, {"Title"}, {apples}},
        {"upper-case umlaut", {"ÄPFEL"}, false, {"Title"}, {apples}},
        {"percent sign literally", {"50%"}, true, {"Title"}, {percent}},
        {"underscore literally", {"a_b"}, true, {"Title"}, {underscore}},
        {"apostrophe literally", {"rock'n"}, true, {"Description"}, {quote}},
        {"field not chosen", {"rock"}, true, {"Title"}, {}},
    };
    for (const auto& k : cases) {
        Words(k.words, k.all, k.props);
        EXPECT_EQ(Result(), k.expected) << k.what;
    }
    // Case-sensitive search tells case apart.
    Words({"Äpfel"}, true);
    // Set after Words, which does not touch it. With case respected "Äpfel" is found and "äpfel"
    // is not, so the folding of umlauts must be off as well.
    options->SetCaseSensitive(WordTrue);
    EXPECT_EQ(Result(), (std::set<int>{apples}));
    Words({"äpfel"}, true);
    EXPECT_TRUE(Result().empty());
    options->SetCaseSensitive(WordFalse);
    // Keywords, all words each in some keyword.
    Sql(QStringLiteral("INSERT INTO Keywords (Keyword, RefCount) VALUES ('Strand', 1), ('Meer', 1)"));
    // Links the picture to every keyword in the table, which at this point are the two just
    // inserted.
    Sql(QStringLiteral("INSERT INTO Picture_Keywords (Picture_ID, Keyword_ID) SELECT :p, ID FROM Keywords"), {{QStringLiteral("p"), quote}});
    // Each keyword is a text of its own, yet all words together may be spread over several of
    // them: "strand" is in one and "meer" in the other. This differs from the rule for titles and
    // folder names.
    Words({"strand", "meer"}, true, {"Keywords"});
    EXPECT_EQ(Result(), (std::set<int>{quote}));
}

// The word index only narrows the pictures the conditions are checked on: every result
// equals that of the search over all pictures, also after the texts change.
TEST_F(SearchTest, IndexedSearchEqualsTheSearchOverAllPictures)
{
    auto folder = album->GetFolders()->AddNamed(QStringLiteral("Strandbad Süd"));
    auto route = album->GetRoutes()->AddNamed(QStringLiteral("Küstenweg"));
    auto tag = album->GetTags()->AddNamed(QStringLiteral("ÉTÉ am Meer"));
    const int inFolder = Picture({{QStringLiteral("Folder_ID"), folder->GetId()}, {QStringLiteral("Title"), QStringLiteral("Möwe")}});
    // Has no title, so it can be found through the name of its route alone.
    const int onRoute = Picture({{QStringLiteral("Route_ID"), route->GetId()}});
    const int tagged = Picture({{QStringLiteral("Title"), QStringLiteral("Sonnenuntergang")}});
    Tag(tagged, tag->GetId());
    const int apples = Picture({{QStringLiteral("Title"), QStringLiteral("Äpfel am Strand")},
                                {QStringLiteral("Description"), QStringLiteral("ÄPFEL und Birnen, 50% reduziert")}});
    const int under = Picture({{QStringLiteral("Title"), QStringLiteral("file_name_01")}});
    const int plain = Picture({{QStringLiteral("Title"), QStringLiteral("filexname")}, {QStringLiteral("Description"), QStringLiteral("Strandkorb")}});
    const int sigma = Picture({{QStringLiteral("Title"), QStringLiteral("ΣΟΦΙΑ στην Αθήνα")}});
    const int binned = Picture({{QStringLiteral("Title"), QStringLiteral("Strand gelöscht")}, {QStringLiteral("Deleted"), 1}});
    Sql(QStringLiteral("INSERT INTO Keywords (Keyword, RefCount) VALUES ('Ostsee-Strand', 1), ('Café', 1)"));
    Sql(QStringLiteral("INSERT INTO Picture_Keywords (Picture_ID, Keyword_ID) SELECT :p, ID FROM Keywords"),
        {{QStringLiteral("p"), plain}});
    (void)binned;

    struct Case {
        std::vector<const char*> words;
        bool all, caseSensitive;
        std::vector<const char*> props;
        std::set<int> expected;
    };
    // Next to plain words the cases cover single characters, words with "_" and "%", parts from
    // the middle of a word, and letters beyond ASCII in either case. "ee" is found in the tag name
    // for one picture and in a keyword for another. "Äpfel" with "birnen" fails when case counts,
    // because no text holds both in that spelling.
    const std::vector<Case> cases = {
        {{"strand"}, true, false, {"Title", "Description"}, {inFolder, apples, plain}},
        {{"STRAND"}, true, true, {"Title", "Description", "Keywords"}, {}},
        {{"Strand"}, true, true, {"Title", "Description", "Keywords"}, {inFolder, apples, plain}},
        {{"äpfel", "birnen"}, true, false, {"Description"}, {apples}},
        {{"Äpfel", "birnen"}, true, true, {"Title", "Description"}, {}},
        {{"ÄPFEL", "Birnen"}, true, true, {"Description"}, {apples}},
        {{"äpfel", "möwe"}, false, false, {"Title"}, {apples, inFolder}},
        {{"été"}, true, false, {}, {tagged}},
        {{"küsten"}, true, false, {}, {onRoute}},
        {{"süd", "strandbad"}, true, false, {}, {inFolder}},
        {{"50%"}, true, false, {"Description"}, {apples}},
        {{"0%"}, true, false, {"Description"}, {apples}},
        {{"e_n"}, true, false, {"Title"}, {under}},
        {{"_"}, true, false, {"Title"}, {under}},
        {{"x"}, false, false, {"Title"}, {plain}},
        {{"ee"}, true, false, {"Keywords"}, {tagged, plain}},
        {{"café", "ostsee"}, true, false, {"Keywords"}, {plain}},
        {{"café", "ostsee"}, false, false, {"keywords"}, {plain}},
        {{"CAFÉ"}, true, false, {"Keywords"}, {plain}},
        {{"σοφια"}, true, false, {"Title"}, {sigma}},
        {{"ΑΘΉΝΑ"}, true, false, {"Title"}, {sigma}},
        {{"gelöscht"}, true, false, {"Title"}, {}},
        {{"nirgends"}, false, false, {"Title", "Description", "Keywords"}, {}},
    };
    // Runs one case with the index on or off and turns it on again afterwards, because the switch
    // is not part of the options and would otherwise carry over to later searches.
    auto run = [&](const Case& c, bool indexed) {
        SetSearchIndexUsed(indexed);
        Words(c.words, c.all, c.props);
        options->SetCaseSensitive(ToWordBool(c.caseSensitive));
        std::set<int> r = Result();
        SetSearchIndexUsed(true);
        return r;
    };
    // Takes the search without the index as the yardstick. It therefore stays valid after the
    // texts have changed, when the expected sets in the table no longer fit.
    auto check = [&](const char* stage) {
        for (const Case& c : cases) {
            const std::set<int> full = run(c, false);
            EXPECT_EQ(run(c, true), full) << stage << ": " << c.words[0];
        }
    };
    // The indexed search goes first and is held against the written-out sets, so an error common
    // to both kinds of search is noticed too.
    for (const Case& c : cases)
        EXPECT_EQ(run(c, true), c.expected) << c.words[0];
    check("new texts");

    // Texts written after the index was read, through the objects and through plain SQL.
    folder->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Hafen")));
    Sql(QStringLiteral("UPDATE Pictures SET Title = 'Strandläufer' WHERE ID = :p"), {{QStringLiteral("p"), onRoute}});
    Sql(QStringLiteral("UPDATE Pictures SET Description = NULL WHERE ID = :p"), {{QStringLiteral("p"), plain}});
    Sql(QStringLiteral("DELETE FROM Keywords WHERE Keyword = 'Café'"));
    const int added = Picture({{QStringLiteral("Title"), QStringLiteral("Noch ein STRAND")}});
    // The last case ran without case sensitivity, so that still holds here. "Strand" has gone from
    // inFolder with the folder's new name and from plain with its description, while onRoute and
    // the added picture have gained it; apples is unchanged. The keyword of plain does not count,
    // as Keywords is not chosen.
    Words({"strand"}, true, {"Title", "Description"});
    EXPECT_EQ(Result(), (std::set<int>{onRoute, apples, added}));
    check("changed texts");
}

// The index is read on a worker as the album opens. Whatever this connection writes from
// the opening on (before, while and after the worker reads, committed or rolled back) is
// found by the first search as by a search without the index.
TEST_F(SearchTest, IndexReadWhileOpeningMissesNoChange)
{
    // One bracket around the 3000 inserts makes them a single commit.
    album->BeginUpdate();
    for (int i = 0; i < 3000; ++i)
        Picture({{QStringLiteral("Title"), QStringLiteral("Aufnahme %1").arg(i)},
                 {QStringLiteral("Description"), i % 100 == 0 ? QStringLiteral("Strand") : QStringLiteral("Wald")}});
    album->EndUpdate();
    // The ids are consecutive, so the picture made with number i has the id last - 2999 + i.
    const int last = int(album->Store().Db().LastInsertRowId());
    // For each word the result without the index is the reference for the one with it. The words
    // lead to few, very few and many hits: "aufnahme 29" fits the numbers 29, 290 to 299 and 2900
    // to 2999, which is 1 + 10 + 100 = 111 pictures.
    auto compare = [&](const char* stage, std::set<int> expected) {
        for (const char* word : {"strand", "möwe", "aufnahme 29"}) {
            Words({word}, true, {"Title", "Description"});
            SetSearchIndexUsed(false);
            const std::set<int> full = Result();
            SetSearchIndexUsed(true);
            EXPECT_EQ(Result(), full) << stage << ": " << word;
            // The word is a plain character pointer, so it is compared as a std::string; == on two
            // pointers would compare addresses. Expected ids are given for this word alone.
            if (word == std::string("strand"))
                EXPECT_EQ(full, expected) << stage;
        }
    };
    std::set<int> strand;
    // Every hundredth picture was described with "Strand", 30 in all: numbers 0, 100 and so on up
    // to 2900.
    for (int i = 0; i < 3000; i += 100)
        strand.insert(last - 2999 + i);

    for (int round = 0; round < 3; ++round) {
        // Opening the file again starts a new read of the index, so each round gives the writes
        // below another chance to meet the worker at a different moment.
        album->Close();
        album = Open(file, false);
        // At once, while the worker reads: through the objects, plain SQL, a bracket rolled back.
        const int id = last - 2999 + 1 + round;
        // Rounds 0, 1 and 2 change pictures 1, 2 and 3, which had "Wald" before. The new text adds
        // them to the hits for both "strand" and "möwe".
        Sql(QStringLiteral("UPDATE Pictures SET Description = 'Strand und Möwe' WHERE ID = :p"), {{QStringLiteral("p"), id}});
        strand.insert(id);
        album->BeginUpdate();
        // Picture 2999 has "Wald" and is given "Strand" inside the bracket. The rollback takes
        // that back, so it must not be in the result, even if the index noted the change before it
        // was undone.
        Sql(QStringLiteral("UPDATE Pictures SET Description = 'Strand' WHERE ID = :p"), {{QStringLiteral("p"), last}});
        album->Store().Db().Execute(QStringLiteral("ROLLBACK"));
        album->EndUpdate();
        compare(("round " + std::to_string(round)).c_str(), strand);
        // This write comes after the index has been used. Picture 0 loses its text in round 0; in
        // later rounds the statement and the erase change nothing more.
        Sql(QStringLiteral("UPDATE Pictures SET Description = NULL WHERE ID = :p"), {{QStringLiteral("p"), last - 2999}});
        strand.erase(last - 2999);
        compare("after the first search", strand);
    }
}

TEST_F(SearchTest, DimensionsOrientationFormatsSizeAndDate)
{
    auto pic = [&](int w, int h, const char* format, int size, double date) {
        return Picture({{QStringLiteral("ImageWidth"), w},
                        {QStringLiteral("ImageHeight"), h},
                        {QStringLiteral("ImageFileFormat"), format},
                        {QStringLiteral("ImageSize"), size},
                        {QStringLiteral("PicDate"), date}});
    };
    const int land = pic(800, 600, "JPG", 1000, 45000.5);
    const int port = pic(600, 800, "PNG", 5000, 45001.5);
    // Its width of 800 fits the range but its height of 2000 does not, so a search that accepted
    // either side would wrongly include it.
    const int wideOnly = pic(800, 2000, "JPG", 9000, 45010.0);

    options->SetSearchCriteria(scDimensions);
    options->SetDimensionX({500, 900});
    options->SetDimensionY({500, 900});
    // The orientation values add up: 1 alone finds the picture that is wider than high, 16 alone
    // the one that is higher than wide, and 17 = 1 + 16 finds both.
    options->SetOrientation(17);
    EXPECT_EQ(Result(), (std::set<int>{land, port})); // width and height must both fit
    options->SetOrientation(1);
    EXPECT_EQ(Result(), (std::set<int>{land}));
    options->SetOrientation(16);
    EXPECT_EQ(Result(), (std::set<int>{port}));

    options->SetSearchCriteria(scFormats);
    options->GetFormats()->Add(QStringLiteral("PNG"));
    // Must be treated as a format name that no picture has. Put into the statement unquoted, it
    // would end the text and its condition would match all three pictures.
    options->GetFormats()->Add(QStringLiteral("x' OR 1=1 --"));
    EXPECT_EQ(Result(), (std::set<int>{port}));

    options->SetSearchCriteria(scFileSize);
    // Both limits belong to the range: 9000 is found at its upper end, and 1000 lies below it.
    options->SetFileSize({2000, 9000});
    EXPECT_EQ(Result(), (std::set<int>{port, wideOnly}));

    options->SetSearchCriteria(scDate);
    // The dates 45000.5 and 45001.5 fall between the limits; 45010 does not.
    options->SetDate({45000.0, 45002.0});
    EXPECT_EQ(Result(), (std::set<int>{land, port}));

    EXPECT_TRUE(IsTrue(album->HasSearchResult()));
    // Asks about the most recent search, the one by date. Land is in it but was not in the search
    // by size before, so an older result would show.
    EXPECT_TRUE(IsTrue(album->IsInSearchResult(land)));
    // No temporary table stays behind.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master WHERE name LIKE '%result_tmp%'")).AsInteger(), 0);
}

TEST(SearchIdList, Text)
{
    bool zero = false;
    auto l = IntList({3, 0, 12});
    EXPECT_EQ(IdListText(l.Get(), zero), QStringLiteral("3,0,12"));
    EXPECT_TRUE(zero);
    // The flag is still true from the first call, so the false below shows that it is written each
    // time and not just set when a 0 occurs.
    auto m = IntList({4});
    EXPECT_EQ(IdListText(m.Get(), zero), QStringLiteral("4"));
    EXPECT_FALSE(zero);
}

// ---------------------------------------------------------------------------------------
// Presentations and saved searches

TEST(CompositionOrder, StreamBytes)
{
    EXPECT_EQ(CompositionOrderToBlob({5, 300}), QByteArray::fromHex("010205032c0100"));
    // An empty order has bytes of its own, so it can be told from a blob that was never written.
    EXPECT_EQ(CompositionOrderToBlob({}), QByteArray::fromHex("0100"));
    // The reader also takes an id that does not fit in 16 bits, 100000, next to the small ones. No
    // bytes at all give an empty order.
    EXPECT_EQ(CompositionOrderFromBlob(QByteArray::fromHex("010205032c0104a0860100" "00")), (std::vector<int>{5, 300, 100000}));
    EXPECT_TRUE(CompositionOrderFromBlob(QByteArray()).empty());
}

TEST_F(CategoriesTest, PresentationItemsOrderAndConfigs)
{
    auto compositions = album->GetCompositions();
    auto show = compositions->AddNamed(QStringLiteral("Show"));
    // The interface does not serve for this; the cast gives access to StoredOrder, so the tests
    // can compare the stored bytes with the order the items show.
    auto* nx = static_cast<TOrvelaCompositionNX*>(show.Get());
    // The arguments are position and item type. A type above 0 is the id of a picture, as the
    // check of GetItemType against p11 shows; negative types are items without one.
    auto cover = show->InsertItem(0, -1);
    EXPECT_EQ(cover->GetIndex(), 0);
    EXPECT_EQ(cover->GetItemType(), -1);
    // The item id is put in as a single byte, which works because the first item of a new album
    // has an id well below 128.
    EXPECT_EQ(nx->StoredOrder(), QByteArray::fromHex("0102") + char(cover->GetId()) + QByteArray::fromHex("00"));

    const int p10 = Picture({});
    const int p11 = Picture({});
    show->ClearItems();
    EXPECT_EQ(nx->StoredOrder(), QByteArray::fromHex("0100"));
    auto i10 = show->AddItem(p10);
    auto i11 = show->AddItem(p11);
    auto i12 = show->AddItem(-2);
    // MoveItem takes the old and the new position: 10, 11, 12 becomes 12, 10, 11, and the second
    // move brings 11 ahead of 10.
    show->MoveItem(2, 0);
    show->MoveItem(2, 1); // 12, 11, 10
    // Fetches the presentation anew, so the order comes from the store and not from what show
    // keeps in memory. The object is returned with the ids because the tests go on to change it.
    auto reread = [&] {
        auto c = compositions->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(show->GetId())));
        auto s = c->First();
        std::vector<int> ids;
        for (int i = 0; i < s->GetItemCount(); ++i)
            ids.push_back(s->GetItem(i)->GetId());
        return std::make_pair(s, ids);
    };
    EXPECT_EQ(reread().second, (std::vector<int>{i12->GetId(), i11->GetId(), i10->GetId()}));
    // Picture 11 in the recycle bin: its item is hidden, the next change drops it from the order.
    Sql(QStringLiteral("UPDATE Pictures SET Deleted = 1 WHERE ID = :p"), {{QStringLiteral("p"), p11}});
    auto [s2, ids2] = reread();
    EXPECT_EQ(ids2, (std::vector<int>{i12->GetId(), i10->GetId()}));
    // The list seen here is 12, 10, and the move makes it 10, 12. Item 11 keeps its row, but the
    // order written now no longer names it.
    s2->MoveItem(0, 1);
    Sql(QStringLiteral("UPDATE Pictures SET Deleted = 0 WHERE ID = :p"), {{QStringLiteral("p"), p11}});
    auto [s3, ids3] = reread();
    // Out of the bin again, item 11 is shown once more. Its place in the order is lost, so it goes
    // to the end as an item the order does not name.
    EXPECT_EQ(ids3, (std::vector<int>{i10->GetId(), i12->GetId(), i11->GetId()}));
    EXPECT_EQ(s3->GetItem(2)->GetItemType(), p11);
    EXPECT_EQ(s3->IndexOf(i12.Get()), 1);
    EXPECT_EQ(s3->IndexOf(nullptr), -1);
    // Three items have the indexes 0 to 2, so 3 is the first one out of range; unlike IndexOf with
    // null, which gives -1, it is an error.
    EXPECT_THROW(s3->GetItem(3), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Index out of bounds (3)"));

    // Twenty inserts in a bracket: written once at the end.
    s3->BeginItemUpdate();
    for (int i = 0; i < 20; ++i)
        s3->AddItem(-1);
    // Read while the bracket is open, but checked after it is closed. It still holds the two ids
    // 10 and 12, although the object already shows 23 items.
    const QByteArray before = static_cast<TOrvelaCompositionNX*>(s3.Get())->StoredOrder();
    s3->EndItemUpdate();
    EXPECT_EQ(CompositionOrderFromBlob(before).size(), 2u); // as the last change before the bracket left it
    // 3 items before plus 20 added; item 11, missing from the stored order until now, is named in
    // it again.
    EXPECT_EQ(CompositionOrderFromBlob(static_cast<TOrvelaCompositionNX*>(s3.Get())->StoredOrder()).size(), 23u);

    // Configurations: one row per module; only the first call stamps the presentation.
    show->SetConfig(3, QStringLiteral("<a/>"));
    // Overwrites the stamp of the first SetConfig with a known value, so that a second stamp for
    // the same module would show.
    show->SetModified(1000.0);
    show->SetConfig(3, QStringLiteral("<b/>"));
    EXPECT_EQ(show->GetModified(), 1000.0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CompositionConfigs")).AsInteger(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Config FROM CompositionConfigs")).AsString(), QStringLiteral("<b/>"));
    auto modules = TOrvelaIntList::Create();
    show->GetConfigModules(modules.Get());
    EXPECT_EQ(Items(modules.Get()), std::vector<int>{3});
    // Items have configurations of their own, apart from those of the presentation, and negative
    // module ids are valid. A module without a configuration gives an empty string.
    i10->SetConfig(-2, QStringLiteral("<map/>"));
    EXPECT_EQ(i10->GetConfig(-2), QStringLiteral("<map/>"));
    EXPECT_EQ(i10->GetConfig(5), QString());

    // The default entry is made once and never listed.
    auto def = compositions->GetDefaultEntry();
    EXPECT_TRUE(IsTrue(def->IsDefaultEntry()));
    EXPECT_EQ(def->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("New presentation"));
    // A second call must return the entry that exists, not add another.
    EXPECT_EQ(compositions->GetDefaultEntry()->GetId(), def->GetId());
    auto all = compositions->Clone(WordFalse);
    all->GetFilter()->SetState(2);
    int count = 0;
    EXPECT_FALSE(all->FirstEx(count));
    // State 2 yields no object but counts. The album holds Show and the default entry, and just
    // Show is counted.
    EXPECT_EQ(count, 1);

    // Must also clear what hangs on the items: the configuration of i10 lies in a third table and
    // would otherwise be left without an owner.
    show->Delete();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CompositionItems")).AsInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CompositionConfigs")).AsInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM CompositionItemConfigs")).AsInteger(), 0);
}

TEST_F(CategoriesTest, PresentationSetConfigOnReadOnlyAlbumIsRefused)
{
    auto show = album->GetCompositions()->AddNamed(QStringLiteral("Show"));
    // The item is added while writing is possible, so that both ways of storing a configuration,
    // on the presentation and on an item, can be tried on the read-only album.
    show->AddItem(-1);
    album->Close();
    album = Open(file, true);
    auto s = album->GetCompositions()->First();
    ASSERT_TRUE(s);
    EXPECT_THROW(s->SetConfig(3, QStringLiteral("<x/>")), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Photoalbum is read-only."));
    EXPECT_THROW(s->GetItem(0)->SetConfig(3, QStringLiteral("<x/>")), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Photoalbum is read-only."));
}

TEST_F(CategoriesTest, PresentationCopyTakesNextFreeName)
{
    auto source = album->GetCompositions()->AddNamed(QStringLiteral("Holiday"));
    source->AddItem(-1)->SetConfig(-1, QStringLiteral("<cover/>"));
    const QString otherFile = Path(QStringLiteral("Other.ova"));
    TOrvelaDatabaseNX::CreateLocalAlbum(otherFile, QStringLiteral("{41111111-2222-3333-4444-555555555555}"));
    // A second album is open next to the fixture's own. TearDown does not know it, so the test
    // closes it itself.
    auto other = Open(otherFile, false);
    other->GetCompositions()->AddNamed(QStringLiteral("Holiday"));
    other->GetCompositions()->AddNamed(QStringLiteral("Holiday 2"));
    ComPtr<IOrvelaComposition> copy;
    CopyCompositionToAlbum(other.Get(), source.Get(), QString(), copy);
    ASSERT_TRUE(copy);
    // "Holiday" and "Holiday 2" are taken in the target album, so the copy becomes "Holiday 3".
    // The number follows a blank, without the brackets used for tags.
    EXPECT_EQ(copy->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Holiday 3"));
    EXPECT_EQ(copy->GetItemCount(), 1);
    EXPECT_EQ(copy->GetItem(0)->GetConfig(-1), QStringLiteral("<cover/>"));
    // The copy belongs to the other album, so it is let go before that album closes.
    copy = nullptr;
    other->Close();
}

TEST_F(CategoriesTest, SavedSearchRoundTrip)
{
    auto searches = album->GetSavedSearches();
    auto options = TOrvelaSearchOptions::Create();
    options->SetName(QStringLiteral("Beach"));
    options->SetSearchCriteria(scSearchItems);
    options->GetSearchWords()->Add(QStringLiteral("sand"));
    auto added = searches->Add(options.Get());
    // A stored search has a positive id, which is what Delete expects; negative ids are refused
    // below.
    EXPECT_GT(added->GetId(), 0);
    auto first = searches->First();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetId(), added->GetId());
    EXPECT_EQ(first->GetName(), QStringLiteral("Beach"));
    EXPECT_EQ(first->GetSearchCriteria(), scSearchItems);
    EXPECT_EQ(first->GetSearchWords()->GetItem(0), QStringLiteral("sand"));

    auto unnamed = TOrvelaSearchOptions::Create();
    searches->Add(unnamed.Get());
    options->SetName(QStringLiteral("O'Brien"));
    // The same options object is added a second time under another name. Add makes a new row for
    // it and leaves the first search as it was, so the count is 3.
    searches->Add(options.Get());
    int count = 0;
    EXPECT_TRUE(searches->FirstEx(count));
    EXPECT_EQ(count, 3);
    auto c = searches->Clone(WordFalse);
    // Null asks for searches without a name, whereas a filter without this property lists all of
    // them.
    c->GetFilter()->SetProperty(QStringLiteral("Name"), Variant::Null());
    auto only = c->First();
    ASSERT_TRUE(only);
    EXPECT_TRUE(only->GetName().isEmpty());
    EXPECT_FALSE(c->Next());
    // The apostrophe must be taken as part of the name and not as the end of a text in the
    // statement.
    c->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("O'Brien")));
    EXPECT_EQ(c->First()->GetName(), QStringLiteral("O'Brien"));
    // The name filter is still set, so the count without an object is 1 and not 3.
    c->GetFilter()->SetState(2);
    EXPECT_FALSE(c->FirstEx(count));
    EXPECT_EQ(count, 1);

    EXPECT_THROW(searches->Delete(-1), EAbort);
    EXPECT_EQ(client->GetLastMessage(), QStringLiteral("Internal: Negative IDs not allowed."));
    searches->Delete(added->GetId());
    // An id that does not exist is passed over without an error, so the count falls from 3 to 2
    // through the first delete alone.
    searches->Delete(12345);
    EXPECT_TRUE(searches->FirstEx(count));
    EXPECT_EQ(count, 2);
}

} // namespace

namespace {

// A route and its cached waypoint list hold each other; letting the route go frees both.
TEST_F(CategoriesTest, RouteAndItsWaypointListAreFreedTogether)
{
    auto route = album->GetRoutes()->AddNamed(QStringLiteral("Loop"));
    // The count covers every live object, so it is taken after route exists and compared once the
    // inner scope has released all it made.
    const long before = platform::com::LiveObjectCount().load();
    {
        auto c = album->GetRoutes()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(route->GetId())));
        auto r = c->First();
        auto w = r->GetWaypoints();
        w->Add(QStringLiteral("a"), QString(), 1, 2, NaN, NaN);
        EXPECT_EQ(w->GetRouteId(), route->GetId());
        // The route keeps its list and hands out the same one again. That is the half of the
        // mutual reference that could keep both alive after the scope ends.
        EXPECT_EQ(r->GetWaypoints().Get(), w.Get());
    }
    EXPECT_EQ(platform::com::LiveObjectCount().load(), before);
    // A list held alone keeps its route usable.
    ComPtr<IOrvelaWaypoints> kept = route->GetWaypoints();
    // From here the list is the only thing the test holds. It must still know its route, and its
    // single waypoint is the one stored through the other route object above.
    route = nullptr;
    EXPECT_EQ(kept->GetCount(), 1);
    EXPECT_GT(kept->GetRouteId(), 0);
}

} // namespace
