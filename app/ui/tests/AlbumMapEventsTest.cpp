// What the album window decides on its map: hit tests, drags, status texts, mark sizes,
// the context menu, and the waypoint, split and drop commands on a real local album.

#include "AlbumTestSupport.h"
#include "app/ui/AlbumMapEvents.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the decisions behind the album map without opening a window. The first four tests pass
// plain values, hand-placed track pixels and mark rectangles to the functions and compare the
// answers. The others share the AlbumMapRouteTest fixture, whose SetUp makes an album with the
// route P0, P1, P2 and a track of three pixels for it. Those pixels are set by hand and have no
// relation to the coordinates of the waypoints, so no map is needed to turn one into the other.
// After a command the route is read back through Names and Children.
TCoordPointList Pixels(std::initializer_list<std::pair<int, int>> Points)
{
    TCoordPointList List;
    int Id = 0;
    for (auto [X, Y] : Points) {
        auto P = std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0));
        P->Element.pixelX = X;
        P->Element.pixelY = Y;
        P->Id = Id++;
        List.push_back(std::move(P));
    }
    return List;
}

// The order of the items stands for the drawing order, which decides between overlapping marks. A
// hit on a mark is reported with the Id given here, not with its place in the list.
TCoordPointList Marks(std::initializer_list<std::pair<int, TRect>> Items)
{
    TCoordPointList List;
    for (auto [Id, R] : Items) {
        auto P = std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0));
        P->Id = Id;
        P->Marker = R;
        List.push_back(std::move(P));
    }
    return List;
}

} // namespace

TEST(AlbumMapEventsTest, HitTestTable)
{
    // The two points share one y, so the box around their segment has no height. A probe beside
    // the line can then only hit a waypoint, and the table tests the waypoint radius alone.
    const TCoordPointList Track = Pixels({{100, 100}, {300, 100}});
    const TCoordPointList NoMarks;
    struct TCase {
        int X, Y, Kind, Index;
    } Cases[] = {
        {108, 100, MapHitWaypoint, 0},  // 8 pixels off the waypoint
        {100, 108, MapHitWaypoint, 0},
        {91, 100, MapHitNone, -1},      // 9 pixels, beyond the line's end
        {305, 105, MapHitWaypoint, 1},  // 7.07 pixels
        {500, 500, MapHitNone, -1},
    };
    for (const TCase& C : Cases) {
        // The 7 is the route's number. It comes back as Index when the line itself is hit, while a
        // waypoint hit answers with the waypoint's own index.
        const TMapHit Hit = MapHitTest(NoMarks, &Track, 7, C.X, C.Y);
        EXPECT_EQ(Hit.Kind, C.Kind) << C.X << "," << C.Y;
        if (C.Kind != MapHitNone) {
            // Index is compared only for a hit; the -1 in the table's other rows is not checked.
            EXPECT_EQ(Hit.Index, C.Index) << C.X << "," << C.Y;
        }
    }
    // Beside a segment within 8 pixels (in its box).
    const TCoordPointList Diagonal = Pixels({{0, 0}, {100, 100}});
    // The distance is measured at right angles to the line: (50,58) lies 8 pixels below the
    // diagonal, so 8 / sqrt(2) = 5.7 pixels away, and (50,63) lies 13 / sqrt(2) = 9.2 away.
    EXPECT_EQ(MapHitTest(NoMarks, &Diagonal, 7, 50, 58).Kind, MapHitRouteLine); // 5.7 pixels
    EXPECT_EQ(MapHitTest(NoMarks, &Diagonal, 7, 50, 58).Index, 7);
    EXPECT_EQ(MapHitTest(NoMarks, &Diagonal, 7, 50, 63).Kind, MapHitNone);      // 9.2 pixels
    // 9 pixels from a waypoint in the middle still hits the line.
    const TCoordPointList Three = Pixels({{0, 0}, {100, 0}, {200, 0}});
    EXPECT_EQ(MapHitTest(NoMarks, &Three, 7, 109, 0).Kind, MapHitRouteLine);
    // At 8 pixels both the waypoint and the line would match, and the waypoint wins. One pixel
    // further only the line is left.
    EXPECT_EQ(MapHitTest(NoMarks, &Three, 7, 108, 0).Kind, MapHitWaypoint);
    // Without a current track only marks count.
    EXPECT_EQ(MapHitTest(NoMarks, nullptr, 7, 100, 100).Kind, MapHitNone);

    // Overlapping marks: the one drawn last wins.
    const TCoordPointList Overlap = Marks({{11, MakeTRect(0, 0, 50, 50)}, {12, MakeTRect(30, 30, 80, 80)}});
    // The point (40,40) lies in both rectangles, (10,10) only in the first one.
    EXPECT_EQ(MapHitTest(Overlap, &Track, 7, 40, 40).Index, 12);
    EXPECT_EQ(MapHitTest(Overlap, &Track, 7, 10, 10).Index, 11);
    EXPECT_EQ(MapHitTest(Overlap, &Track, 7, 100, 100).Kind, MapHitWaypoint); // marks first, then the track

    // A drag needs more than 5 pixels in a straight line: (3,4) is exactly 5 and does not start
    // one, (6,0) does.
    EXPECT_FALSE(MapDragStarts({10, 10}, {15, 10}));
    EXPECT_FALSE(MapDragStarts({10, 10}, {13, 14})); // exactly 5
    EXPECT_TRUE(MapDragStarts({10, 10}, {16, 10}));
}

TEST(AlbumMapEventsTest, MarkSizes)
{
    // The stored size stays between 20 and 200, so a step at either end changes nothing.
    EXPECT_EQ(EnlargeMapThumbSize(190, 1), 200);
    EXPECT_EQ(EnlargeMapThumbSize(200, 1), 200);
    EXPECT_EQ(ShrinkMapThumbSize(30, 1), 20);
    EXPECT_EQ(ShrinkMapThumbSize(20, 1), 20);
    // A small ratio enlarges until the mark shows with 20 pixels.
    EXPECT_EQ(EnlargeMapThumbSize(50, 0.1), 200);
    // At ratio 0.25 a size of 80 is the first to show 20 pixels, since 80 * 0.25 = 20. At ratio
    // 0.1 that takes 200.
    EXPECT_EQ(EnlargeMapThumbSize(50, 0.25), 80);
    // The same idea at the upper end: at ratio 2 a size of 50 shows as 100 pixels, the largest
    // mark, so shrinking goes down to 50 to have a visible effect.
    EXPECT_EQ(ShrinkMapThumbSize(150, 2), 50);
    EXPECT_EQ(MapMarkSize(75, 1), 75);
    // The product is held between 20 and 100 pixels: 7.5 becomes 20, and 750 becomes 100.
    EXPECT_EQ(MapMarkSize(75, 0.1), 20);
    EXPECT_EQ(MapMarkSize(75, 10), 100);
    EXPECT_EQ(MapMarkSize(25, 1.9), 48); // 47.5 to even
}

TEST(AlbumMapEventsTest, PopupItems)
{
    // Here the second argument is false, which alone rules out a new waypoint on the empty map.
    // Two lines below it is true but the third is -1, which rules it out as well.
    const TMapPopupItems Empty = MapPopupItems(MapHitNone, false, 5);
    EXPECT_TRUE(Empty.None);
    EXPECT_FALSE(Empty.WptNew || Empty.CoordEdit || Empty.SplitRoute || Empty.WptEditDelete);
    EXPECT_TRUE(MapPopupItems(MapHitNone, true, 5).WptNew);
    EXPECT_FALSE(MapPopupItems(MapHitNone, true, -1).WptNew);
    // Editing a picture's position depends on neither of the two other arguments.
    EXPECT_TRUE(MapPopupItems(MapHitPicture, false, -1).CoordEdit);
    const TMapPopupItems Line = MapPopupItems(MapHitRouteLine, true, 5);
    EXPECT_TRUE(Line.WptNew && Line.SplitRoute && !Line.None);
    const TMapPopupItems Point = MapPopupItems(MapHitWaypoint, true, 5);
    EXPECT_TRUE(Point.WptEditDelete && Point.SplitRoute && !Point.WptNew);
}

TEST(AlbumMapEventsTest, StatusTexts)
{
    // Set before FormatCoordinate, so that the expected text and the status functions write
    // coordinates in the same system.
    SetDisplayCoordSystem(QStringLiteral("-1"), 0);
    QString Lat, Lon;
    FormatCoordinate(47.5, 11.25, Lat, Lon);
    // With empty strings the comparisons below would also accept a status that shows labels
    // without numbers.
    ASSERT_FALSE(Lat.isEmpty());
    EXPECT_EQ(MapPictureStatus(QStringLiteral("Alm"), Variant(47.5), Variant(11.25)),
              QStringLiteral("Alm (Picture)    Latitude: ") + Lat + QStringLiteral("  Longitude: ") + Lon);
    // One missing coordinate is enough to leave out the whole position.
    EXPECT_EQ(MapPictureStatus(QStringLiteral("Alm"), Variant::Null(), Variant(11.25)), QStringLiteral("Alm (Picture)"));
    EXPECT_EQ(MapRouteStatus(QStringLiteral("Tour")), QStringLiteral("Tour (Route)"));
    const QLocale Before;
    // The date is written in the style of the default locale. Day 43831 is 1 January 2020 and the
    // fraction .5 is noon.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MapWaypointStatus(QStringLiteral("Tour"), QStringLiteral("Gipfel"), 43831.5, 47.5, 11.25),
              QStringLiteral("Tour (Route)     Gipfel | 01.01.20 12:00:00 | Latitude: ") + Lat +
                  QStringLiteral("  Longitude: ") + Lon);
    // A whole day number shows no time, and an empty name disappears together with its separator.
    EXPECT_EQ(MapWaypointStatus(QStringLiteral("Tour"), QString(), 43831, 47.5, 11.25),
              QStringLiteral("Tour (Route)     01.01.20 | Latitude: ") + Lat + QStringLiteral("  Longitude: ") + Lon);
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(Before);
}

namespace {

class AlbumMapRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Album = Albums.Open(Albums.NewAlbum(QStringLiteral("map.fot")));
        ASSERT_TRUE(Album);
        Route = Album->GetRoutes()->AddNamed(QStringLiteral("Tour"));
        ComPtr<IOrvelaWaypoints> W = Route->GetWaypoints();
        ASSERT_TRUE(W);
        // Each direct Add to a waypoint list in these tests stands between Lock and Unlock.
        Route->Lock();
        for (int i = 0; i < 3; ++i)
            W->Add(QStringLiteral("P%1").arg(i), QString(), 47 + i, 11, 0, 40000);
        Route->Unlock();
        // Track pixels of the three points: (0,0), (100,0), (200,0).
        Track = Pixels({{0, 0}, {100, 0}, {200, 0}});
    }
    void TearDown() override { Albums.Close(Album); }

    // Falls back to the comment when a point has no name. This is how points made by a command
    // show up in the lists as "manual".
    QStringList Names(IOrvelaRoute* R)
    {
        QStringList Out;
        ComPtr<IOrvelaWaypoints> W = R->GetWaypoints();
        for (int i = 0; i < W->GetCount(); ++i) {
            QString Name, Comment;
            double A = 0, B = 0, C = 0;
            TDateTime D = 0;
            W->GetWaypoint(i, Name, Comment, A, B, C, D);
            Out << (Name.isEmpty() ? Comment : Name);
        }
        return Out;
    }
    // Reads the children of whatever Route points to at the moment and gives each as
    // "name:points". The result is sorted, so the tests do not depend on the order in which the
    // album returns the parts.
    QStringList Children()
    {
        QStringList Out;
        ComPtr<IOrvelaRoutes> C = Route->GetChildren();
        for (ComPtr<IOrvelaRoute> R = C->First(); R; R = C->Next())
            Out << R->GetAttribute(QStringLiteral("Name")).AsString() + QStringLiteral(":") + Names(R.Get()).join(',');
        Out.sort();
        return Out;
    }

    // Declared first and so destroyed last, after the album and route pointers below have been
    // released.
    uitest::TLocalAlbums Albums;
    ComPtr<IOrvelaDatabase> Album;
    ComPtr<IOrvelaRoute> Route;
    TCoordPointList Track;
};

} // namespace

TEST_F(AlbumMapRouteTest, NewWaypointOnTheLineElsewhereAndWithoutSegment)
{
    const TCoordPointList Diagonal = Pixels({{0, 0}, {100, 100}, {200, 200}});
    // (150,146) falls in the box of the second segment, from (100,100) to (200,200), so the new
    // point goes in at index 2, before P2.
    EXPECT_EQ(MapNewWaypoint(Route.Get(), MapHitRouteLine, true, Diagonal, {150, 146}, 48.5, 11, 45000), 2);
    EXPECT_EQ(Names(Route.Get()), QStringList({"P0", "P1", "manual", "P2"}));
    // Outside every segment's box the search answers -1: appended.
    EXPECT_EQ(MapNewWaypoint(Route.Get(), MapHitRouteLine, true, Diagonal, {204, 202}, 47.5, 11, 45000), 4);
    EXPECT_EQ(Names(Route.Get()).last(), QStringLiteral("manual"));
    // Away from the line the point is appended whatever the track looks like: the route has five
    // points by now, so the new index is 5.
    EXPECT_EQ(MapNewWaypoint(Route.Get(), MapHitNone, true, Track, {500, 500}, 40, 10, 45000), 5);
    EXPECT_EQ(Names(Route.Get()).last(), QStringLiteral("Manual selection"));
    // A stale track adds nothing on the line.
    EXPECT_EQ(MapNewWaypoint(Route.Get(), MapHitRouteLine, false, Track, {150, 0}, 48.5, 11, 45000), -1);
    // Three points from SetUp and three added ones; the refused call left the count alone.
    EXPECT_EQ(Names(Route.Get()).size(), 6);
}

TEST_F(AlbumMapRouteTest, SplitOnAPointBetweenPointsTwiceAndRefused)
{
    // Turns a warning into a test failure, for the splits that have to succeed.
    auto NoWarn = [](const QString& Text) { ADD_FAILURE() << Text.toStdString(); };
    int Parts = 0;
    auto Count = [&](IOrvelaRoute*) { ++Parts; };
    // (101,1) is 1.4 pixels from the middle point, so the split uses P1 itself. P1 then ends the
    // first part and starts the second, and the parent route is left empty.
    ASSERT_TRUE(MapSplitRoute(Album.Get(), Route.Get(), Track, {101, 1}, 48, 11, 45000, Count, NoWarn));
    EXPECT_EQ(Parts, 2);
    EXPECT_EQ(Route->GetWaypoints()->GetCount(), 0);
    EXPECT_EQ(Children(), QStringList({"Part 1:P0,P1", "Part 2:P1,P2"}));

    // Between two points, on a route of its own: the manual point goes into both parts.
    ComPtr<IOrvelaRoute> Other = Album->GetRoutes()->AddNamed(QStringLiteral("Other"));
    Other->Lock();
    for (int i = 0; i < 3; ++i)
        Other->GetWaypoints()->Add(QStringLiteral("Q%1").arg(i), QString(), 47 + i, 11, 0, 40000);
    Other->Unlock();
    // Children reads Route, so the member has to point to the new parent before the checks.
    Route = Other;
    ASSERT_TRUE(MapSplitRoute(Album.Get(), Route.Get(), Track, {150, 2}, 48.5, 11, 45000, Count, NoWarn));
    EXPECT_EQ(Children(), QStringList({"Part 1:Q0,Q1,manual", "Part 2:manual,Q2"}));

    // A second split under the same parent gets unique names.
    Route->Lock();
    for (int i = 0; i < 3; ++i)
        Route->GetWaypoints()->Add(QStringLiteral("R%1").arg(i), QString(), 47 + i, 11, 0, 40000);
    Route->Unlock();
    ASSERT_TRUE(MapSplitRoute(Album.Get(), Route.Get(), Track, {0, 0}, 47, 11, 45000, Count, NoWarn));
    const QStringList After = Children();
    EXPECT_EQ(After.size(), 4);
    EXPECT_EQ(QSet<QString>(After.begin(), After.end()).size(), 4);
    // Counts the entries that carry the plain names. The colon that Children adds keeps a longer
    // name such as "Part 10" from matching, so two hits mean that the second pair was named
    // differently.
    int Named = 0;
    for (const QString& C : After)
        Named += C.startsWith(QStringLiteral("Part 1:")) || C.startsWith(QStringLiteral("Part 2:"));
    EXPECT_EQ(Named, 2) << After.join(" / ").toStdString();

    // The split before emptied the route. It gets points again so that the refusal can be seen to
    // leave them in place.
    Route->Lock();
    for (int i = 0; i < 3; ++i)
        Route->GetWaypoints()->Add(QStringLiteral("S%1").arg(i), QString(), 47 + i, 11, 0, 40000);
    Route->Unlock();
    // Refused: no track point to split at (none of the points had a map pixel).
    QString Warning;
    const TCoordPointList NoTrack;
    EXPECT_FALSE(MapSplitRoute(Album.Get(), Route.Get(), NoTrack, {400, 0}, 47, 11, 45000, Count,
                               [&](const QString& Text) { Warning = Text; }));
    EXPECT_EQ(Warning, QStringLiteral("Route kann nicht geteilt werden."));
    EXPECT_EQ(Names(Route.Get()), QStringList({"S0", "S1", "S2"}));
}

TEST_F(AlbumMapRouteTest, DroppedPicturesGetOnePositionAndOneUndoStep)
{
    std::vector<int> Ids;
    for (const char* Title : {"A", "B", "C"})
        Ids.push_back(Albums.AddPicture(Album.Get(), QString::fromLatin1(Title), 45000)->GetId());
    QStringList Log;
    // The ids go in as C, A, B and come back as A, B, C.
    const std::vector<int> Changed = MapDropPictures(Album.Get(), {Ids[2], Ids[0], Ids[1]}, 47.25, 11.5, Log);
    EXPECT_TRUE(Log.isEmpty()) << Log.join('\n').toStdString();
    EXPECT_EQ(Changed, Ids);
    // Uses a clone with its own filter, so the lookup does not change the filter of the album's
    // own picture list.
    auto Latitude = [&](int Id) {
        ComPtr<IOrvelaPictures> P = Album->GetPictures()->Clone(WordFalse);
        P->GetFilter()->Clear();
        P->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return P->First()->GetAttribute(QStringLiteral("GPS_Latitude"));
    };
    for (int Id : Ids)
        EXPECT_NEAR(Latitude(Id).AsDouble(), 47.25, 1e-6);
    uint8_t Kind = 0, Op = 0;
    ComPtr<IUnknown> Obj;
    // A single Undo has to take the position from all three pictures, which shows that the drop
    // was recorded as one step.
    ASSERT_TRUE(GetUndo()->Undo(Album.Get(), Kind, Op, Obj));
    for (int Id : Ids) {
        const Variant V = Latitude(Id);
        EXPECT_TRUE(V.IsNull() || V.IsEmpty()) << Id;
    }

    // A waypoint drop moves it.
    MapMoveWaypoint(Route.Get(), 1, 10, 20);
    QString Name, Comment;
    double Lat = 0, Lon = 0, Alt = 0;
    TDateTime D = 0;
    // Read back to see that the move changed the position and kept the name.
    Route->GetWaypoints()->GetWaypoint(1, Name, Comment, Lat, Lon, Alt, D);
    EXPECT_EQ(Name, QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(Lat, 10);
    EXPECT_DOUBLE_EQ(Lon, 20);
}

TEST_F(AlbumMapRouteTest, CancelStopsTheDropAfterTheCurrentPicture)
{
    std::vector<int> Ids;
    for (const char* Title : {"A", "B", "C"})
        Ids.push_back(Albums.AddPicture(Album.Get(), QString::fromLatin1(Title), 45000)->GetId());
    Albums.dialogs.CancelProgressAt(2);
    QStringList Log;
    // The cancel keeps what was done: both pictures handled so far are reported as changed, and
    // the third is not touched.
    EXPECT_EQ(MapDropPictures(Album.Get(), Ids, 47.25, 11.5, Log), std::vector<int>({Ids[0], Ids[1]}));
    EXPECT_TRUE(Albums.dialogs.Log.contains(QStringLiteral("progress Organize pictures 3 1")));
    // The progress display is closed after a cancel too.
    EXPECT_EQ(Albums.dialogs.Log.last(), QStringLiteral("end progress"));
    // Each picture is named before it moves; the cancel came after the second.
    EXPECT_TRUE(Albums.dialogs.DescribedProgress);
    EXPECT_EQ(Albums.dialogs.Descriptions(), (QStringList{"A", "B"}));
}
