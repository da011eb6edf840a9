// A route's waypoint list on a server album against the fixture: loaded in one exchange,
// the box computed here, single changes sent one by one, an update bracket sent as one
// replacement whose ids the list takes, and Clear sent at once even inside a bracket.

#include "modules/dbserver/ServerByteLists.h"
#include "modules/dbserver/tests/ServerAlbumTestSupport.h"

#include <cmath>

using namespace orvelasrv;
using orvelasoap::WaypointPar;

namespace {

struct WaypointsTest : ServerAlbumTest {
    int64_t Empty = 0, Tour = 0;
    // The fixed ids 71 and 72 let a test tell which stored waypoint a change reached. The second
    // waypoint has neither comment nor date, so that absent values are read as well as present
    // ones.
    void Populate(albumserver::AlbumServerModel& m) override
    {
        Empty = m.AddRoute(Album, 0, QStringLiteral("Leer"));
        Tour = m.AddRoute(Album, 0, QStringLiteral("Alpentour"));
        m.Waypoints[Tour] = {
            {.altitude = 500, .comment = QStringLiteral("Start"), .id = 71, .latitude = 47.5, .longitude = 11.0,
             .name = QStringLiteral("Hütte"), .positionDate = 46100.25},
            {.altitude = 2100, .comment = {}, .id = 72, .latitude = 47.1, .longitude = 11.9, .name = QStringLiteral("Gipfel"),
             .positionDate = {}},
        };
    }
    // The filter goes on a clone, so that the route collection of Db is not narrowed for later
    // callers. The identifier is passed as 32 bits, so Route must fit into them. No matching route
    // gives a null list, which is why the first test asserts the pointer before using it.
    ComPtr<IOrvelaWaypoints> List(int64_t Route)
    {
        const ComPtr<IOrvelaRoutes> routes = Db->GetRoutes()->Clone(WordFalse);
        routes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Route)));
        const ComPtr<IOrvelaRoute> r = routes->First();
        return r ? r->GetWaypoints() : ComPtr<IOrvelaWaypoints>();
    }
    // The lambda returns by value, so the result is a snapshot: later changes on the server do not
    // show in it and need another call.
    std::vector<WaypointPar> Stored(int64_t Route)
    {
        return Server.WithModel([&](albumserver::AlbumServerModel& m) { return m.Waypoints[Route]; });
    }
};

} // namespace

TEST_F(WaypointsTest, AListIsLoadedOnceAndReadFromMemory)
{
    const ComPtr<IOrvelaWaypoints> empty = List(Empty);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetCount(), 0);
    const TOrvelaBoundingBox e = empty->GetBoundingBox();
    // An empty list answers an inverted box. Ordinary coordinates lie below West and above East,
    // so taking minimum and maximum from here needs no special case for the first point.
    EXPECT_EQ(e.West, 1.7e308);
    EXPECT_EQ(e.East, -1.7e308);
    EXPECT_EQ(e.North, -1.7e308);
    EXPECT_EQ(e.South, 1.7e308);

    Server.ClearRecords();
    const ComPtr<IOrvelaWaypoints> tour = List(Tour);
    // Both requests belong to List itself. The records are cleared after this, so the empty list
    // at the end of the test proves that count, box and waypoints came from memory.
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("getById"), QStringLiteral("getWaypointsBytes")}));
    Server.ClearRecords();
    ASSERT_EQ(tour->GetCount(), 2);
    const TOrvelaBoundingBox b = tour->GetBoundingBox();
    EXPECT_EQ(b.West, 11.0);
    EXPECT_EQ(b.East, 11.9);
    EXPECT_EQ(b.North, 47.5);
    EXPECT_EQ(b.South, 47.1);
    QString name = QStringLiteral("old"), comment = QStringLiteral("old");
    double lat = 0, lon = 0, alt = 0, date = 0;
    tour->GetWaypoint(0, name, comment, lat, lon, alt, date);
    EXPECT_EQ(name, QStringLiteral("Hütte"));
    EXPECT_EQ(date, 46100.25);
    tour->GetWaypoint(1, name, comment, lat, lon, alt, date);
    // The first read left "Start" in this variable, so an empty string shows that an absent
    // comment overwrites the caller's value.
    EXPECT_TRUE(comment.isEmpty());
    EXPECT_EQ(alt, 2100);
    // A missing date is read as NaN, which is unequal even to itself, hence isnan and not a
    // comparison.
    EXPECT_TRUE(std::isnan(date));
    EXPECT_TRUE(Operations().isEmpty());
}

TEST_F(WaypointsTest, SingleChangesGoOneByOne)
{
    const ComPtr<IOrvelaWaypoints> tour = List(Tour);
    Server.ClearRecords();
    Undo->Calls.clear();
    // The indexes follow each earlier change: after the insert the list is Hütte, Mitte, Gipfel;
    // index 0 then becomes Alm, and Delete(2) removes Gipfel, leaving Alm and Mitte.
    tour->Insert(1, QStringLiteral("Mitte"), {}, 47.3, 11.4, 900, std::nan(""));
    tour->SetWaypoint(0, QStringLiteral("Alm"), QStringLiteral("neu"), 47.6, 10.9, 600, 46101.0);
    tour->Delete(2);
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete")}));
    EXPECT_EQ(Undo->Calls.filter(QStringLiteral("record 31 0")).size(), 3);
    const std::vector<WaypointPar> s = Stored(Tour);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].id, 71);
    EXPECT_EQ(s[0].name, QStringLiteral("Alm"));
    EXPECT_EQ(s[1].name, QStringLiteral("Mitte"));
    // The NaN passed to Insert is stored as no date at all.
    EXPECT_FALSE(s[1].positionDate.has_value());
    // The box follows the changes: Alm at 10.9 is now the westernmost, and with Gipfel's 47.1 gone
    // the lowest latitude is Mitte's 47.3.
    EXPECT_EQ(tour->GetBoundingBox().West, 10.9);
    EXPECT_EQ(tour->GetBoundingBox().South, 47.3);
    // An index outside the list is the list's error; nothing is sent.
    Server.ClearRecords();
    EXPECT_FALSE(Refusal([&] { tour->Delete(5); }).isEmpty());
    EXPECT_TRUE(Operations().isEmpty());
}

TEST_F(WaypointsTest, AnUpdateSendsOneReplacementAndClearGoesAtOnce)
{
    const ComPtr<IOrvelaWaypoints> empty = List(Empty);
    Server.ClearRecords();
    Undo->Calls.clear();
    empty->BeginUpdate();
    // Brackets nest: the first EndUpdate must send nothing, and only the one that closes the outer
    // bracket sends the replacement.
    empty->BeginUpdate();
    for (int i = 0; i < 3; ++i)
        empty->Add(QStringLiteral("P%1").arg(i), {}, 48.0 + i, 9.0 + i, 100.0 * i, i == 1 ? std::nan("") : 46000.0 + i);
    empty->EndUpdate();
    EXPECT_TRUE(Operations().isEmpty());
    empty->EndUpdate();
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("replace")});
    // The whole bracket makes one undo record, where the three single changes in the test above
    // made three.
    EXPECT_EQ(Undo->Calls.filter(QStringLiteral("record 31 0")).size(), 1);
    const std::vector<WaypointPar> s = Stored(Empty);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FALSE(s[1].positionDate.has_value());
    // The last point has i = 2, so its date is 46000 + 2.
    EXPECT_EQ(s[2].positionDate, orvelasoap::SoapDateTime(46002.0));
    // The list took the server's ids: a single change now reaches the stored waypoint.
    empty->SetWaypoint(2, QStringLiteral("Ziel"), {}, 50, 11, 0, std::nan(""));
    EXPECT_EQ(Stored(Empty)[2].name, QStringLiteral("Ziel"));
    EXPECT_EQ(Stored(Empty)[2].id, s[2].id);

    // Clear inside a bracket goes at once; the closing replacement holds what came after.
    const ComPtr<IOrvelaWaypoints> tour = List(Tour);
    Server.ClearRecords();
    tour->BeginUpdate();
    // This waypoint is still held in the bracket when Clear comes, so it must appear neither on
    // the server nor in the closing replacement.
    tour->Add(QStringLiteral("vorher"), {}, 1, 1, 1, 0);
    tour->Clear();
    EXPECT_EQ(Operations(), QStringList{QStringLiteral("clear")});
    EXPECT_TRUE(Stored(Tour).empty());
    tour->Add(QStringLiteral("nachher"), {}, 2, 2, 2, 0);
    tour->EndUpdate();
    EXPECT_EQ(Operations(), (QStringList{QStringLiteral("clear"), QStringLiteral("replace")}));
    const std::vector<WaypointPar> t = Stored(Tour);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, QStringLiteral("nachher"));
    EXPECT_EQ(tour->GetCount(), 1);
}

TEST_F(WaypointsTest, AReadOnlyAlbumRefusesEveryChange)
{
    Open(true);
    // Fetched after Open(true), so that the list belongs to the album opened read-only.
    const ComPtr<IOrvelaWaypoints> tour = List(Tour);
    Server.ClearRecords();
    // Index 0 exists in this list, so the refusals can't come from an index out of range; the text
    // must be the read-only one for each change.
    for (const auto& refuse : std::vector<std::function<void()>>{
             [&] { tour->Add(QStringLiteral("x"), {}, 0, 0, 0, 0); },
             [&] { tour->Delete(0); },
             [&] { tour->Clear(); },
             [&] { tour->SetWaypoint(0, {}, {}, 0, 0, 0, 0); }})
        EXPECT_EQ(Refusal(refuse), QStringLiteral("Photoalbum is read-only."));
    EXPECT_TRUE(Operations().isEmpty());
    // A refused change must leave the list in memory as it was, too.
    EXPECT_EQ(tour->GetCount(), 2);
}
