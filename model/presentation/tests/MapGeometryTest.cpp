/*
 * Checks the arithmetic under the map views: boxes in longitude and latitude, distances on a
 * sphere, searches along a track, projection to view pixels, and the bounds and groups read from a
 * map description. Expected values are worked out by hand, except that the distances are also
 * compared with an external program and the halving search with the plain scan. Track points carry
 * both a geographic position and pixels; the projection fills the pixels, and the position
 * searches work on them. X stands for longitude and Y for latitude throughout the boxes.
 */
#include "common/maps/description/KartivaMapDocument.h"
#include "model/presentation/MapGeometry.h"
#include "model/presentation/MapOverlays.h"
#include "model/tests/support/GeoFakes.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// A swapped latitude and longitude, or plain numbers, must not compile.
template <class A, class B>
concept CanExtend = requires(TMapBox& Box, A First, B Second) { MapBoxExtend(Box, First, Second); };
// The point test takes longitude first, while extending a box takes latitude first. Distinct types
// for the two are what keeps the orders from being mixed up.
template <class A, class B>
concept CanContain = requires(const TMapBox& Box, A First, B Second) { MapBoxContainsPoint(Box, First, Second); };
static_assert(CanExtend<TLatitude, TLongitude>);
static_assert(!CanExtend<TLongitude, TLatitude>);
// Bare numbers are refused too, so each caller has to name which coordinate it passes.
static_assert(!CanExtend<double, double>);
static_assert(CanContain<TLongitude, TLatitude>);
static_assert(!CanContain<TLatitude, TLongitude>);

namespace {

// Sets only the pixels; all points share the position (0, 0), so a search that looked at anything
// but the pixels could not tell them apart.
TCoordPointList PixelPoints(std::initializer_list<TPoint> Pixels)
{
    TCoordPointList Points;
    for (const TPoint& P : Pixels) {
        auto Point = std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0));
        Point->Element.pixelX = P.X;
        Point->Element.pixelY = P.Y;
        Points.push_back(std::move(Point));
    }
    return Points;
}

} // namespace

TEST(MapBoxTest, EmptyBoxGrowsToThePoint)
{
    TMapBox B;
    MapBoxClear(B);
    EXPECT_TRUE(MapBoxIsEmpty(B));
    // The limits start at opposite extremes, so the first point replaces both the minimum and the
    // maximum without a special case.
    EXPECT_EQ(B.minX, 1.7e308);
    EXPECT_EQ(B.maxY, -1.7e308);
    // The latitude 48 goes to Y and the longitude 11 to X, although the latitude is passed first.
    MapBoxExtend(B, TLatitude(48), TLongitude(11));
    EXPECT_FALSE(MapBoxIsEmpty(B));
    EXPECT_EQ(B.minX, 11);
    EXPECT_EQ(B.maxX, 11);
    EXPECT_EQ(B.minY, 48);
    EXPECT_EQ(B.maxY, 48);
    MapBoxExtend(B, TLatitude(47), TLongitude(12));
    EXPECT_EQ(B.minY, 47);
    EXPECT_EQ(B.maxX, 12);
}

TEST(MapBoxTest, ExtendByVariantsNeedsTwoNumbers)
{
    TMapBox B;
    MapBoxClear(B);
    EXPECT_FALSE(MapBoxExtendByVariants(Variant::Null(), Variant(11.0), B));
    // A text is refused even if it reads as a number. The valid latitude beside it must not be
    // entered either, or the box would be half filled.
    EXPECT_FALSE(MapBoxExtendByVariants(Variant(48.0), Variant(QStringLiteral("11")), B));
    EXPECT_TRUE(MapBoxIsEmpty(B));
    // Integers count as numbers as well, and the two types may differ.
    EXPECT_TRUE(MapBoxExtendByVariants(Variant(48.5), Variant(int32_t(11)), B));
    EXPECT_EQ(B.minY, 48.5);
    EXPECT_EQ(B.minX, 11);
}

TEST(MapBoxTest, IntersectionInsideAndContains)
{
    struct Case {
        TMapBox A, B;
        bool Intersects;
        bool AInsideB; // B strictly inside A
    };
    const Case Cases[] = {
        {Box(0, 0, 2, 2), Box(1, 5, 3, 6), false, false},  // apart in Y
        {Box(0, 0, 1, 1), Box(1, 1, 2, 2), true, false},   // touching corners
        {Box(0, 0, 10, 10), Box(0, 1, 5, 5), true, false}, // shared border
        {Box(0, 0, 10, 10), Box(1, 1, 5, 5), true, true},
    };
    // Intersecting includes the borders, lying inside excludes them: the third pair shares x = 0
    // and therefore intersects without being inside.
    for (const Case& C : Cases) {
        EXPECT_EQ(MapBoxIntersects(C.A, C.B), C.Intersects);
        EXPECT_EQ(MapBoxInside(C.A, C.B), C.AInsideB);
    }
    TMapBox I;
    // The pair overlaps in X from 1 to 2 but is apart in Y, where one ends at 2 and the other
    // begins at 5. The result must read as empty, not as a box with a negative height.
    MapBoxIntersection(Box(0, 0, 2, 2), Box(1, 5, 3, 6), I);
    EXPECT_TRUE(MapBoxIsEmpty(I));
    TMapBox U;
    // The union also covers the gap between the boxes: X from 0 to 3, Y from 0 to 6.
    MapBoxUnion(Box(0, 0, 2, 2), Box(1, 5, 3, 6), U);
    EXPECT_EQ(U.minX, 0);
    EXPECT_EQ(U.maxY, 6);

    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // Wide enough that an ordinary coordinate would be inside, so only the NaN can cause the
    // refusal. Comparisons with NaN are false, which makes a test written as "outside if smaller
    // or larger" let it through.
    const TMapBox All = Box(-1e308, -1e308, 1e308, 1e308);
    EXPECT_FALSE(MapBoxContainsPoint(All, TLongitude(0), TLatitude(NaN)));
    EXPECT_FALSE(MapBoxContainsPoint(All, TLongitude(NaN), TLatitude(0)));
    EXPECT_TRUE(MapBoxContainsPoint(Box(0, 0, 1, 1), TLongitude(1), TLatitude(0))); // border
    // The box is 1 wide and 2 high, so swapped axes would show: (2, 1) is outside, (1, 2) would
    // lie on the corner.
    EXPECT_FALSE(MapBoxContainsPoint(Box(0, 0, 1, 2), TLongitude(2), TLatitude(1)));

    TMapBox R;
    // The top edge holds the larger latitude, so top becomes maxY and bottom minY.
    MapRectToMapBox(TDoubleRect{10, 50, 12, 47}, R); // left, top, right, bottom
    EXPECT_EQ(R.minX, 10);
    EXPECT_EQ(R.maxX, 12);
    EXPECT_EQ(R.minY, 47);
    EXPECT_EQ(R.maxY, 50);
}

TEST(DistanceTest, QuarterCircleAndPointDistance)
{
    double D = 0;
    // The length comes back through the last argument; the return value is a separate result, 0
    // here.
    EXPECT_EQ(CalcDistance(TLatitude(0), TLongitude(0), TLatitude(0), TLongitude(90), D), 0);
    // A quarter of the circumference: 6367444.6575 times pi / 2, the radius that is also given to
    // geod below.
    EXPECT_NEAR(D, 10001958.679, 0.001);
    double Far = 0;
    CalcDistance(TLatitude(0), TLongitude(0), TLatitude(10), TLongitude(120), Far);
    // The angle is about 119.5 degrees. A formula that folds back beyond 90 degrees would give
    // less than the quarter circle.
    EXPECT_GT(Far, D);
    // The same quarter circle with its ends exchanged has the same length.
    EXPECT_DOUBLE_EQ(PointDistance(TDoublePoint{90, 0}, TDoublePoint{0, 0}), D);
}

// The distances must agree with PROJ's geod on the same sphere.
TEST(DistanceTest, AgreesWithGeod)
{
    const QString Geod = QStandardPaths::findExecutable(QStringLiteral("geod"));
    if (Geod.isEmpty())
        GTEST_SKIP() << "geod (proj-bin) is not installed";
    struct Pair {
        double Lat1, Lon1, Lat2, Lon2;
    };
    // Besides ordinary pairs there are two exactly opposite each other, (10, 20) with (-10, -160)
    // and the one near the poles, one across the 180 degree meridian, and one only about 1.1
    // metres apart. These are the places where rounding hurts distance formulas.
    const Pair Pairs[] = {
        {0, 0, 0, 90},          {48.137, 11.575, 52.52, 13.405}, {48.1, 11.5, -33.9, 151.2},
        {10, 20, -10, -160},    {89.9, 0, -89.9, 180},           {51.5, -0.12, 51.5001, -0.1199},
        {-45, 170, 45, -170},   {0, 0, 0, 0.00001},              {35.68, 139.69, 40.71, -74.0},
    };
    QByteArray Input;
    // Six decimals are enough to keep the smallest difference, 0.00001 degrees.
    for (const Pair& P : Pairs)
        Input += QByteArray::number(P.Lat1, 'f', 6) + ' ' + QByteArray::number(P.Lon1, 'f', 6) + ' '
                 + QByteArray::number(P.Lat2, 'f', 6) + ' ' + QByteArray::number(P.Lon2, 'f', 6) + '\n';
    QProcess Process;
    // -I asks for the inverse problem, from two points to the distance; +es=0 makes the body a
    // sphere. The two formats give decimal numbers, since angles would otherwise come as degrees,
    // minutes and seconds.
    Process.start(Geod, {QStringLiteral("-I"), QStringLiteral("+a=6367444.6575"), QStringLiteral("+es=0"),
                         QStringLiteral("-F"), QStringLiteral("%.6f"), QStringLiteral("-f"), QStringLiteral("%.6f")});
    ASSERT_TRUE(Process.waitForStarted());
    Process.write(Input);
    // The program reads until its input ends; without this it would keep waiting and never finish.
    Process.closeWriteChannel();
    ASSERT_TRUE(Process.waitForFinished());
    ASSERT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
    const QList<QByteArray> Lines = Process.readAllStandardOutput().trimmed().split('\n');
    // One line per pair is what allows the loop to match them by index.
    ASSERT_EQ(Lines.size(), qsizetype(std::size(Pairs)));
    for (size_t i = 0; i < std::size(Pairs); ++i) {
        // Runs of white space become single blanks first, so the split gives exactly three fields:
        // two azimuths and the distance.
        const QList<QByteArray> Fields = Lines[qsizetype(i)].simplified().split(' ');
        ASSERT_EQ(Fields.size(), 3);
        const double Expected = Fields[2].toDouble();
        double D = 0;
        CalcDistance(TLatitude(Pairs[i].Lat1), TLongitude(Pairs[i].Lon1), TLatitude(Pairs[i].Lat2),
                     TLongitude(Pairs[i].Lon2), D);
        EXPECT_NEAR(D, Expected, 0.001) << "pair " << i;
    }
}

TEST(TrackSearchTest, SegmentByTime)
{
    TCoordPointList Points;
    for (double T : {1.0, 2.0, 3.0})
        Points.push_back(std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0), T));
    // The answer is the index of the first point whose time is not before the one searched for:
    // 1.5 gives the point at 2, an exact 2 gives that same point. Past the end it is the number of
    // points, 3 here, which is no valid index.
    EXPECT_EQ(FindSegmentByTime(Points, 1.5), 1);
    EXPECT_EQ(FindSegmentByTime(Points, 0.5), 0);
    EXPECT_EQ(FindSegmentByTime(Points, 2), 1);
    EXPECT_EQ(FindSegmentByTime(Points, 4), 3);
    EXPECT_EQ(FindSegmentByTime(TCoordPointList(), 1), 0);
}

// The search by halves gives the scan's answer on every track whose times never step
// back (runs of equal times included); a track that steps back is never called ascending.
TEST(TrackSearchTest, SegmentByTimeHalvingMatchesTheScan)
{
    // A fixed seed gives the same tracks in each run, so a reported round can be repeated.
    std::mt19937 Rng(20240601);
    for (int Round = 0; Round < 200; ++Round) {
        TCoordPointList Points;
        double T = 10;
        // From 0 to 39 points, so empty tracks occur as well.
        const int N = int(Rng() % 40);
        for (int i = 0; i < N; ++i) {
            T += double(Rng() % 3); // steps of 0 repeat a time
            Points.push_back(std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0), T));
        }
        ASSERT_TRUE(TimesAscending(Points));
        // Runs from before the first possible time to beyond the last, in halves, so it hits exact
        // times as well as the gaps between them.
        for (double Q = 9; Q <= T + 1; Q += 0.5)
            ASSERT_EQ(FindSegmentByTime(Points, Q, true), FindSegmentByTime(Points, Q)) << "round " << Round << " time " << Q;
        // A NaN is neither before nor after any time, so the two searches could easily end at
        // different places.
        EXPECT_EQ(FindSegmentByTime(Points, std::nan(""), true), FindSegmentByTime(Points, std::nan("")));
    }
    TCoordPointList Back;
    for (double T : {1.0, 3.0, 2.0, 4.0})
        Back.push_back(std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0), T));
    EXPECT_FALSE(TimesAscending(Back));
    // The scan's rule holds for it: the first point at or after 2.5 is the one at 3.
    EXPECT_EQ(FindSegmentByTime(Back, 2.5, TimesAscending(Back)), 1);
    // The track becomes 1, 2, NaN, 4. The numbers rise, but the halving cannot rely on a
    // comparison with NaN, so it must not count as ascending.
    Back[2]->Time = std::nan("");
    Back[1]->Time = 2;
    EXPECT_FALSE(TimesAscending(Back));
    EXPECT_TRUE(TimesAscending(TCoordPointList()));
}

TEST(TrackSearchTest, InsertPositions)
{
    const TCoordPointList Points = PixelPoints({{0, 0}, {100, 0}, {200, 0}});
    struct Case {
        int X, Y;
        int Expected;
        bool NotOnPoint;
    };
    // The result is the index before which a new point goes, unless the click is on a point. At
    // (150, 2) points 1 and 2 are equally near and the earlier is taken; the segment from 1 to 2
    // is 2 pixels away, squared 4 and within 8, so the answer is 2. At (50, 3) the square is 9,
    // the segment no longer counts, and the answer is point 0 itself.
    const Case Cases[] = {
        {103, 0, 1, false},  // on point 1
        {150, 2, 2, true},   // beside the following segment
        {150, 10, 1, true},  // too far from the following segment, outside the preceding one
        {50, 2, 1, true},    // nearest to point 0 (tie), beside its following segment
        {50, 3, 0, true},    // 3 pixels off: more than the square root of 8, insert before point 0
        {-20, 0, 0, true},   // before the first point
        {260, 5, 2, true},   // behind the last point
    };
    for (const Case& C : Cases) {
        bool NotOnPoint = false;
        EXPECT_EQ(FindTrackInsertPosition(Points, C.X, C.Y, NotOnPoint), C.Expected) << C.X << "," << C.Y;
        EXPECT_EQ(NotOnPoint, C.NotOnPoint) << C.X << "," << C.Y;
    }
    bool NotOnPoint = false;
    // On an empty track the flag is still true, so it does not by itself mean that there is an
    // index to insert at; -1 has to be checked.
    EXPECT_EQ(FindTrackInsertPosition(TCoordPointList(), 5, 5, NotOnPoint), -1);
    EXPECT_TRUE(NotOnPoint);
}

TEST(TrackSearchTest, NearestSegment)
{
    // Three sides of a square. The result is the index of the segment's end point, so the first
    // side is 1, and nothing joins the last point to the first.
    const TCoordPointList Points = PixelPoints({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    EXPECT_EQ(FindNearestTrackSegment(Points, 50, 0), 1);
    EXPECT_EQ(FindNearestTrackSegment(Points, 100, 50), 2);
    EXPECT_EQ(FindNearestTrackSegment(Points, 40, 100), 3);
    EXPECT_EQ(FindNearestTrackSegment(Points, 100, 0), 1); // tie at the corner keeps the earlier
    // There is a limit to the distance: far from the track the answer is -1, not the least distant
    // side.
    EXPECT_EQ(FindNearestTrackSegment(Points, 300, 300), -1);
    // A single point forms no segment, even if the click is right on it.
    EXPECT_EQ(FindNearestTrackSegment(PixelPoints({{0, 0}}), 0, 0), -1);
}

TEST(ProjectionTest, ProjectsThroughTheConverterAndRoundsHalfToEven)
{
    TFakeMapLibrary Library;
    TConvertParams Params;
    Params.Converter = Library.Converter;
    Params.MapPosX = 100;
    Params.MapPosY = 50;
    Params.MapScaleX = 2;
    Params.MapScaleY = 2;
    TCoordPointList Points;
    // In X: (205 - 100) / 2 = 52.5 and (107 - 100) / 2 = 3.5, in Y: (100 - 50) / 2 = 25 and (51 -
    // 50) / 2 = 0.5. The halves fall on both even and odd neighbours, so always rounding up or
    // always down would fail.
    Points.push_back(std::make_unique<TCoordPoint>(TLatitude(-1), TLongitude(2.05))); // map (205, 100)
    Points.push_back(std::make_unique<TCoordPoint>(TLatitude(-0.51), TLongitude(1.07))); // map (107, 51)
    ProjectTrackPoints(Points, Params);
    EXPECT_DOUBLE_EQ(Points[0]->Element.PointX, 205);
    EXPECT_EQ(Points[0]->Element.pixelX, 52); // 52.5 -> 52
    EXPECT_EQ(Points[0]->Element.pixelY, 25);
    EXPECT_EQ(Points[1]->Element.pixelX, 4);  // 3.5 -> 4
    EXPECT_EQ(Points[1]->Element.pixelY, 0);  // 0.5 -> 0

    int X = 0, Y = 0;
    GeoToPixel(Params, X, Y, TLatitude(-1), TLongitude(2.05));
    EXPECT_EQ(X, 52);
    EXPECT_EQ(Y, 25);

    // Without a converter only the view pixels follow the new view.
    TConvertParams Moved;
    Moved.MapScaleX = Moved.MapScaleY = 1;
    ProjectTrackPoints(Points, Moved);
    // The map position 205 kept from the first projection is used again, now with scale 1 and no
    // offset.
    EXPECT_EQ(Points[0]->Element.pixelX, 205);

    // A view without scale (no map control yet) must not overflow.
    TConvertParams NoScale;
    ProjectTrackPoints(Points, NoScale);
    // The quotient has no int value, and converting such a double is undefined in C++, so it is
    // held at the largest int before the conversion.
    EXPECT_EQ(Points[0]->Element.pixelX, std::numeric_limits<int>::max());
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    // NaN fails range checks by comparison and needs an answer of its own, 0.
    EXPECT_EQ(RoundHalfEven(std::nan("")), 0);

    Library.Converter->FailWith = E_FAIL;
    // A failing converter raises an error, unlike a position without a map pixel, which is merely
    // skipped.
    EXPECT_THROW(GeoToPixel(Params, X, Y, TLatitude(0), TLongitude(0)), EOleSysError);
    EXPECT_THROW(ProjectTrackPoints(Points, Params), EOleSysError);
}

TEST(ProjectionTest, PositionsWithoutAMapPixelAreSkipped)
{
    TFakeMapLibrary Library;
    Library.Converter->NoPixelAbove = 10;
    TConvertParams Params;
    Params.Converter = Library.Converter;
    Params.MapScaleX = Params.MapScaleY = 1;
    TCoordPointList Points;
    for (double Latitude : {-1.0, 20.0, -2.0}) {
        Points.push_back(std::make_unique<TCoordPoint>(TLatitude(Latitude), TLongitude(1)));
        // Numbered after the insertion, so the ids are 1, 2 and 3 and show which points are left.
        Points.back()->Id = int(Points.size());
    }
    // Takes the point at latitude 20 out of the list, so indexes from before the call no longer
    // fit: the third point is now at 1.
    ProjectTrackPoints(Points, Params);
    ASSERT_EQ(Points.size(), 2u);
    EXPECT_EQ(Points[0]->Id, 1);
    EXPECT_EQ(Points[1]->Id, 3);
    EXPECT_EQ(Points[1]->Element.pixelY, 200);

    // Values no projection here gives, so an untouched output can be recognised when the call
    // answers false.
    int X = -7, Y = -7;
    EXPECT_FALSE(GeoToPixel(Params, X, Y, TLatitude(20), TLongitude(1)));
    EXPECT_EQ(X, -7);
    EXPECT_TRUE(GeoToPixel(Params, X, Y, TLatitude(-1), TLongitude(1)));
    EXPECT_EQ(Y, 100);

    // A track through such a position joins its neighbours and keeps off the corner.
    QList<TGPPoint> Screen;
    // Each pair is latitude, then longitude. The middle one has no pixel and is left out, so the
    // line runs directly from Y 100 to Y 200.
    TrackToScreenPoints({{-1, 1}, {20, 1}, {-2, 1}}, Params, Screen, 0);
    ASSERT_EQ(Screen.size(), 2);
    EXPECT_EQ(Screen[1].Y, 200);
}

namespace {

// Appends a map with one tile whose two corner points have local (x, y) and geographic
// positions.
void AddMap(IXMLKartivaMap* Schema, double Lon1, double Lat1, double Lon2, double Lat2)
{
    const ComPtr<IXMLGeo_pointList> Points =
        Schema->Get_MultiMap()->Add()->Get_RasterTile()->Add()->Get_Georeference()->Get_geo_point();
    const ComPtr<IXMLGeo_point> First = Points->Add();
    First->Set_Latitude(Lat1);
    First->Set_Longitude(Lon1);
    const ComPtr<IXMLGeo_point> Second = Points->Add();
    // Only this corner gets a local position, so 1000 and 800 are the upper limits of the local
    // box.
    Second->Set_X(1000);
    Second->Set_Y(800);
    Second->Set_Latitude(Lat2);
    Second->Set_Longitude(Lon2);
}

} // namespace

TEST(MapSchemaTest, BoundsNamesAndKeys)
{
    const ComPtr<IXMLKartivaMap> Schema = NewKartivaMap();
    TMapBox B;
    EXPECT_FALSE(MapSchemaHasRasterTiles(nullptr));
    // A false answer still leaves an empty box behind.
    EXPECT_FALSE(GetMapSchemaBounds(nullptr, 0, false, B));
    EXPECT_TRUE(MapBoxIsEmpty(B));
    EXPECT_FALSE(MapSchemaHasRasterTiles(Schema.Get()));
    EXPECT_TRUE(GetMapSchemaBounds(Schema.Get(), 0, false, B)); // no maps: still true, box empty
    EXPECT_TRUE(MapBoxIsEmpty(B));

    // The first corner is the upper left one, with the larger latitude. The maps span 10..11 by
    // 47..48 and 12..13 by 49..50, without overlap, so each limit tells which maps were counted.
    AddMap(Schema.Get(), 10, 48, 11, 47);
    AddMap(Schema.Get(), 12, 50, 13, 49);
    EXPECT_TRUE(MapSchemaHasRasterTiles(Schema.Get()));
    ASSERT_TRUE(GetMapSchemaBounds(Schema.Get(), 1, false, B));
    EXPECT_EQ(B.minX, 12);
    EXPECT_EQ(B.maxY, 50);
    GetMapSchemaBounds(Schema.Get(), 2, false, B); // one past the last map: all maps
    EXPECT_EQ(B.minX, 10);
    EXPECT_EQ(B.maxX, 13);
    EXPECT_EQ(B.minY, 47);
    // With true the box comes from the local positions of the corners instead of the geographic
    // ones.
    GetMapSchemaBounds(Schema.Get(), 0, true, B);
    EXPECT_EQ(B.maxX, 1000);
    EXPECT_EQ(B.maxY, 800);
    ASSERT_TRUE(GetMapSchemaBoundsAll(Schema.Get(), B));
    EXPECT_EQ(B.maxY, 50);

    Schema->Set_Name(QStringLiteral("Alpen"));
    EXPECT_EQ(GetMapSchemaName(Schema.Get()), QStringLiteral("Alpen"));
    EXPECT_EQ(GetMapSchemaName(nullptr), QString());
    // Text that is not a number as a whole gives 0, as "x1" shows; a sign is kept.
    const std::pair<const char*, int> Keys[] = {{"", 0}, {"7", 7}, {"x1", 0}, {"-3", -3}};
    for (const auto& [Text, Key] : Keys) {
        Schema->Get_Options()->Set_opt_encrypted(QString::fromLatin1(Text));
        EXPECT_EQ(GetMapKeyIndex(Schema.Get()), Key) << Text;
    }
    EXPECT_EQ(GetMapKeyIndex(nullptr), 0);
}

namespace {

class TFakeMapConfig : public TStubMapConfig {
public:
    bool HasTable = true;
    Variant Table;
    bool MultiMapConfig(Variant& Result) override
    {
        // The table is handed out even when the answer is false, so a caller has to go by the
        // return value.
        Result = Table;
        return HasTable;
    }
};

// A multi-map table as the map modules make it: per row the group's number, its name and
// its entries (first day, last day, sub-map index).
Variant MultiMapTable(const QList<std::pair<int32_t, QList<int32_t>>>& Rows)
{
    // The bounds are inclusive, hence the size less one; the second dimension is the three columns
    // 0 to 2.
    SafeArray Table = SafeArray::Create2(VT_VARIANT, 0, int32_t(Rows.size()) - 1, 0, 2);
    for (qsizetype r = 0; r < Rows.size(); ++r) {
        SafeArray Entries = SafeArray::Create1(VT_VARIANT, 0, int32_t(Rows[r].second.size()) - 1);
        for (qsizetype e = 0; e < Rows[r].second.size(); ++e) {
            SafeArray Entry = SafeArray::Create1(VT_VARIANT, 0, 2);
            // Each entry gets the same two days, so only the sub-map index can make a difference
            // to the search.
            Entry.Put({0}, Variant::FromDate(36526));
            Entry.Put({1}, Variant::FromDate(36891));
            Entry.Put({2}, Variant(Rows[r].second[e]));
            Entries.Put({int32_t(e)}, Variant(std::move(Entry)));
        }
        Table.Put({int32_t(r), 0}, Variant(Rows[r].first));
        Table.Put({int32_t(r), 1}, Variant(QStringLiteral("Gruppe %1").arg(r)));
        // The inner array is moved into the table, so it has to be filled completely before this
        // point.
        Table.Put({int32_t(r), 2}, Variant(std::move(Entries)));
    }
    return Variant(std::move(Table));
}

} // namespace

TEST(MapSchemaTest, MultiMapEntry)
{
    auto Config = ComPtr<TFakeMapConfig>(new TFakeMapConfig);
    // Sub-map 2 is in both groups, which shows that the order of the rows decides.
    Config->Table = MultiMapTable({{4, {0, 2}}, {9, {2, 5}}});
    EXPECT_EQ(FindMultiMapEntry(Config.Get(), 2), 4); // the first row holding it
    EXPECT_EQ(FindMultiMapEntry(Config.Get(), 5), 9);
    // No row holds 7, and the answer falls back to 1, which is not one of the group numbers used
    // here.
    EXPECT_EQ(FindMultiMapEntry(Config.Get(), 7), 1);
    Config->HasTable = false;
    // The table still holds sub-map 2 in group 4, but it must be ignored once the configuration
    // says it has none.
    EXPECT_EQ(FindMultiMapEntry(Config.Get(), 2), 1);
    EXPECT_EQ(FindMultiMapEntry(nullptr, 2), 1);
}
