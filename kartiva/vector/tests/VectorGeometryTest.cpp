// The record functions and the hit tests of the sets.

#include "kartiva/vector/VectorGeometry.h"
#include "kartiva/vector/VectorList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

template <class T, class... A>
T* AddTo(TVectorObjectSetImpl& set, A&&... args)
{
    return static_cast<T*>(set.Add(std::make_unique<T>(std::forward<A>(args)...)));
}

template <class T>
T* AddWithId(TVectorObjectSetImpl& set, int32_t id, T* object)
{
    object->SetID(id);
    return object;
}

TVectorPolyLineImpl* AddPolyLine(TVectorObjectSetImpl& set, std::initializer_list<TDoublePoint> vertices,
                                 bool polygon = false)
{
    auto* line = polygon ? AddTo<TVectorPolygonImpl>(set) : AddTo<TVectorPolyLineImpl>(set);
    for (const TDoublePoint& v : vertices)
        AddTo<TVectorPointImpl>(*line, v.X, v.Y);
    return line;
}

std::vector<int32_t> InCircle(TVectorObjectSetImpl& set, const TDoubleCircle& circle)
{
    std::vector<int32_t> ids;
    set.FindObjectsInCircle(circle, true, 0, 0, ids);
    return ids;
}

std::vector<int32_t> InRect(TVectorObjectSetImpl& set, const TDoubleRect& rect)
{
    std::vector<int32_t> ids;
    set.FindObjectsInRect(rect, false, ids);
    return ids;
}

} // namespace

TEST(VectorGeometry, Rectangles)
{
    EXPECT_EQ(DoubleRect(1, 2, 3, 4), (TDoubleRect{1, 2, 3, 4}));
    EXPECT_EQ(DoublePoint(1, 2), (TDoublePoint{1, 2}));
    EXPECT_EQ(DoubleCircle(1, 2, 3), (TDoubleCircle{1, 2, 3}));
    EXPECT_EQ(DoubleLine(1, 2, 3, 4), (TDoubleLine{1, 2, 3, 4}));

    TDoubleRect dest;
    EXPECT_TRUE(IntersectRect({0, 10, 10, 0}, {10, 20, 20, 10}, dest));
    EXPECT_EQ(dest, (TDoubleRect{10, 10, 10, 10}));
    EXPECT_TRUE(IsEmptyRect(dest));
    EXPECT_TRUE(IntersectRect({0, 10, 10, 0}, {5, 20, 20, 5}, dest));
    EXPECT_EQ(dest, (TDoubleRect{5, 10, 10, 5}));
    EXPECT_FALSE(IntersectRect({0, 10, 10, 0}, {11, 20, 20, 11}, dest));
    EXPECT_EQ(dest, (TDoubleRect{0, 0, 0, 0}));
    EXPECT_FALSE(IntersectRect({0, 10, 10, 0}, {0, -1, 10, -5}, dest)); // below
    EXPECT_TRUE(OverlapRectangles({0, 10, 10, 0}, {10, 0, 12, -2})); // a corner
    EXPECT_FALSE(OverlapRectangles({0, 10, 10, 0}, {10.5, 0, 12, -2}));

    EXPECT_EQ(UnionRect({0, 10, 10, 0}, {5, 20, 20, 5}), (TDoubleRect{0, 20, 20, 0}));
    EXPECT_EQ(UnionRect({0, 10, 10, 0}, VectorEmptyBox), (TDoubleRect{0, 10, 10, 0})); // an empty box is no exception
    EXPECT_EQ(UnionRect({0, 10, 10, 0}, {0, 0, 0, 0}), (TDoubleRect{0, 10, 10, 0}));

    EXPECT_FALSE(IsEmptyRect({0, 1, 1, 0}));
    EXPECT_TRUE(IsEmptyRect({0, 1, 0, 0}));
    EXPECT_TRUE(IsEmptyRect({0, 0, 1, 1})); // Top below Bottom
}

TEST(VectorGeometry, PointsAndCircles)
{
    EXPECT_TRUE(PointInCircle({3, 4}, {0, 0, 5}));  // on the boundary
    EXPECT_FALSE(PointInCircle({3, 4.001}, {0, 0, 5}));
    EXPECT_TRUE(PointInRect({0, 10}, {0, 10, 10, 0}));
    EXPECT_TRUE(PointInRect({10, 0}, {0, 10, 10, 0}));
    EXPECT_FALSE(PointInRect({5, 11}, {0, 10, 10, 0}));
    EXPECT_FALSE(PointInRect({5, 5}, {0, 0, 10, 10})); // Top below Bottom holds nothing

    EXPECT_FALSE(OverlapCircles({0, 0, 2}, {5, 0, 3})); // touching
    EXPECT_TRUE(OverlapCircles({0, 0, 2}, {-4.9, 0, 3}));
    EXPECT_TRUE(OverlapCircles({0, 0, 1}, {0, 0, 0.5}));

    EXPECT_TRUE(IntersectsCircleRect({-1, 5, 1}, {0, 10, 10, 0}));   // touches the left side
    EXPECT_FALSE(IntersectsCircleRect({-1, -1, 1.4}, {0, 10, 10, 0})); // short of the corner
    EXPECT_TRUE(IntersectsCircleRect({5, 5, 0.1}, {0, 10, 10, 0}));
}

TEST(VectorGeometry, Lines)
{
    struct Case {
        TDoubleLine Line;
        TDoubleCircle Circle;
        bool Hit;
    };
    const Case cases[] = {
        {{0, 0, 10, 0}, {5, 2, 2}, false},      // distance equals R
        {{0, 0, 10, 0}, {5, 1.999, 2}, true},
        {{0, 0, 1, 0}, {100, 1, 2}, true},      // the infinite line, not the segment
        {{10, 0, 0, 10}, {5, 5, 0.5}, true},    // ends exchanged: the same answer
        {{0, 10, 10, 0}, {5, 5, 0.5}, true},
        {{10, 0, 0, 10}, {0, 0, 7}, false},     // 7.07 away
        {{10, 0, 0, 10}, {0, 0, 7.1}, true},
        {{2, 2, 2, 2}, {2, 5, 3}, true},        // a zero-length line is a point: on the boundary
        {{2, 2, 2, 2}, {2, 5.5, 3}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntersectsLineCircle(c.Line, c.Circle), c.Hit)
            << c.Line.xa << "," << c.Line.ya << "-" << c.Line.xb << "," << c.Line.yb << " r " << c.Circle.R;

    struct RectCase {
        TDoubleLine Line;
        TDoubleRect Rect;
        bool Hit;
    };
    const TDoubleRect r{0, 10, 10, 0};
    const RectCase rectCases[] = {
        {{-5, 5, 15, 5}, r, true},    // through
        {{2, 2, 3, 3}, r, true},      // inside
        {{-5, 15, 0, 10}, r, true},   // ends on a corner
        {{-5, 15, 15, 15}, r, false}, // above, parallel
        {{-5, 4, -1, 20}, r, false},  // beside
        {{11, -1, 20, 8}, r, false},  // its line would cross, the segment does not
        {{-1, 9, 1, 11}, r, true},    // cuts the corner
        {{-1, 10.5, 0.4, 12}, r, false},
        {{5, 5, 5, 5}, r, true},      // a point inside
        {{5, 11, 5, 11}, r, false},
        {{2, 2, 3, 3}, {0, 0, 10, 10}, false}, // an empty rectangle
        {{5, -5, 5, 15}, {5, 10, 5, 0}, true}, // a rectangle of no width
    };
    for (const RectCase& c : rectCases)
        EXPECT_EQ(IntersectsLineRect(c.Line, c.Rect), c.Hit)
            << c.Line.xa << "," << c.Line.ya << "-" << c.Line.xb << "," << c.Line.yb;

    EXPECT_EQ(SegmentBox({4, 1, 2, 7}), (TDoubleRect{2, 7, 4, 1}));
    EXPECT_EQ(CircleSearchRect({1, 2, 3}), (TDoubleRect{-2, 5, 4, -1}));
}

TEST(VectorGeometry, PointInPolygonByEvenOddInHundredths)
{
    const std::vector<TDoublePoint> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto in = [](const std::vector<TDoublePoint>& poly, TDoublePoint p) {
        return PointInPolygon(p, int(poly.size()), [&](int i) { return poly[std::size_t(i)]; });
    };
    EXPECT_TRUE(in(square, {0.5, 0.5}));
    EXPECT_FALSE(in(square, {1.5, 0.5}));
    // Coordinates are taken in hundredths, truncated toward zero: -0.004 becomes 0.
    EXPECT_TRUE(in(square, {-0.004, 0.5}));
    EXPECT_FALSE(in(square, {-0.01, 0.5}));
    // A pentagram: its middle is covered twice, so by the even-odd rule it is outside.
    std::vector<TDoublePoint> star;
    for (int k = 0; k < 5; ++k) {
        const double a = M_PI / 2 + k * 4 * M_PI / 5;
        star.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    EXPECT_FALSE(in(star, {0, 0}));
    EXPECT_TRUE(in(star, {0, 80}));

    EXPECT_EQ(PolygonCoordinate(1.239), 123);
    EXPECT_EQ(PolygonCoordinate(-1.239), -123);
    EXPECT_EQ(PolygonCoordinate(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(PolygonCoordinate(1e300), int64_t(1) << 53);
    EXPECT_EQ(PolygonCoordinate(-std::numeric_limits<double>::infinity()), -(int64_t(1) << 53));
    const std::vector<TDoublePoint> huge = {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}};
    EXPECT_TRUE(in(huge, {0, 0}));
}

TEST(VectorGeometry, FindObjectsInCircleByKind)
{
    TVectorListImpl list;
    auto* onBoundary = AddWithId(list, 1, AddTo<TVectorPointImpl>(list, 3.0, 4.0));
    auto* touching = AddWithId(list, 2, AddTo<TVectorCircleImpl>(list, 10.0, 0.0, 5.0));
    auto* atDistanceR = AddWithId(list, 3, AddTo<TVectorLineImpl>(list, TDoublePoint{-5, 5}, TDoublePoint{5, 5}));
    auto* text = AddWithId(list, 4, AddTo<TVectorTextImpl>(list, 0.0, 0.0, 0, QStringLiteral("t")));
    (void)onBoundary;
    (void)touching;
    (void)atDistanceR;
    (void)text;
    EXPECT_EQ(InCircle(list, {0, 0, 5}), std::vector<int32_t>({1}));

    // A long line whose box meets the search rectangle is found by its infinite line,
    // though the segment stays outside the circle.
    TVectorLineSetImpl lines;
    AddWithId(lines, 7, AddTo<TVectorLineImpl>(lines, TDoublePoint{0.8, 0.8}, TDoublePoint{5, 5}));
    EXPECT_EQ(InCircle(lines, {0, 0, 1}), std::vector<int32_t>({7}));
    // Without a box that meets the search rectangle it is not found, though its line
    // runs through the centre.
    EXPECT_TRUE(InCircle(lines, {-10, -10, 1}).empty());

    // A rectangle is found when the centre lies in its box; the radius plays no part.
    TVectorRectSetImpl rects;
    AddWithId(rects, 9, AddTo<TVectorRectImpl>(rects, 20.0, 30.0, 0.0, 0.0));
    EXPECT_EQ(InCircle(rects, {21, 31, 0.001}), std::vector<int32_t>({9}));
    EXPECT_TRUE(InCircle(rects, {20, 30, 0.001}).empty());
    EXPECT_TRUE(InCircle(rects, {20, 30, 5}).empty());
}

TEST(VectorGeometry, PolylinesAndPolygons)
{
    TVectorListImpl list;
    auto* single = AddPolyLine(list, {{0, 0}});
    auto* zigzag = AddPolyLine(list, {{0, 0}, {10, 0}, {10, 10}, {20, 10}});
    auto* square = AddPolyLine(list, {{100, 100}, {110, 100}, {110, 110}, {100, 110}}, true);
    auto* flat = AddPolyLine(list, {{200, 200}, {210, 210}}, true); // two vertices enclose nothing
    flat->SetID(4);
    single->SetID(1);
    zigzag->SetID(2);
    square->SetID(3);

    EXPECT_EQ(single->FindSegmentInCircle({0, 0, 5}), -1);
    EXPECT_EQ(zigzag->FindSegmentInCircle({5, 0.5, 1}), 0);
    EXPECT_EQ(zigzag->FindSegmentInCircle({10.5, 5, 1}), 1);
    EXPECT_EQ(zigzag->FindSegmentInCircle({15, 10.2, 1}), 2);
    EXPECT_EQ(zigzag->FindSegmentInCircle({5, 5, 1}), -1);
    EXPECT_EQ(zigzag->FindSegmentInCircle({50, 50, 1}), -1); // outside the box

    // A polyline is one object, never its vertices; the one-vertex polyline never.
    EXPECT_EQ(InCircle(list, {0, 0, 1}), std::vector<int32_t>({2}));
    EXPECT_EQ(InCircle(list, {105, 105, 0.1}), std::vector<int32_t>({3}));
    EXPECT_TRUE(InCircle(list, {115, 105, 4}).empty()); // the polygon by its area only
    EXPECT_TRUE(InCircle(list, {205, 205, 3}).empty());
    for (int32_t i = 0; i < zigzag->Count(); ++i)
        EXPECT_EQ(zigzag->Item(i)->StoredID(), VectorIDUnassigned);
}

TEST(VectorGeometry, HitsComeDepthFirstLastChildFirst)
{
    TVectorListImpl list;
    auto* a = AddTo<TVectorPointImpl>(list, 0.0, 0.0);
    auto* set = AddTo<TVectorPointSetImpl>(list);
    auto* b = AddTo<TVectorPointImpl>(*set, 1.0, 0.0);
    auto* c = AddTo<TVectorPointImpl>(*set, 0.0, 1.0);
    auto* d = AddTo<TVectorPointImpl>(list, 1.0, 1.0);
    auto* far = AddTo<TVectorPointSetImpl>(list);
    auto* farPoint = AddTo<TVectorPointImpl>(*far, 100.0, 100.0);

    // Identifiers are handed out on demand in visit order.
    const std::vector<int32_t> ids = InCircle(list, {0.5, 0.5, 1});
    EXPECT_EQ(ids, std::vector<int32_t>({1, 2, 3, 4}));
    EXPECT_EQ(d->GetID(), 1);
    EXPECT_EQ(c->GetID(), 2);
    EXPECT_EQ(b->GetID(), 3);
    EXPECT_EQ(a->GetID(), 4);
    // A set is never reported itself, and a set whose box misses is not entered.
    EXPECT_EQ(set->StoredID(), VectorIDUnassigned);
    EXPECT_EQ(farPoint->StoredID(), VectorIDUnassigned);

    EXPECT_TRUE(VectorIdsToVariant({}).IsNull());
    const Variant v = VectorIdsToVariant(ids);
    ASSERT_EQ(v.VarType(), VT_ARRAY | VT_I4);
    EXPECT_EQ(v.Array().LowBound(1), 0);
    EXPECT_EQ(v.Array().HighBound(1), 3);
    EXPECT_EQ(v.Array().Get({0}), Variant(int32_t(1)));
    EXPECT_EQ(v.Array().Get({3}), Variant(int32_t(4)));
}

TEST(VectorGeometry, FindObjectsInRectMeetsTheRectangle)
{
    TVectorListImpl list;
    AddWithId(list, 1, AddTo<TVectorPointImpl>(list, 5.0, 5.0));
    AddWithId(list, 2, AddTo<TVectorPointImpl>(list, 50.0, 50.0));
    AddWithId(list, 3, AddTo<TVectorLineImpl>(list, TDoublePoint{-5, 5}, TDoublePoint{15, 6}));
    AddWithId(list, 4, AddTo<TVectorLineImpl>(list, TDoublePoint{11, -1}, TDoublePoint{20, 8}));
    AddWithId(list, 5, AddTo<TVectorCircleImpl>(list, -1.0, 5.0, 1.0)); // touches the left side
    AddWithId(list, 6, AddTo<TVectorRectImpl>(list, 12.0, 12.0, 4.0, 4.0)); // box (11, 15, 15, 11)
    AddWithId(list, 7, AddTo<TVectorTextImpl>(list, 5.0, 5.0, 0, QStringLiteral("t")));
    AddPolyLine(list, {{-10, 12}, {-1, 12}, {-1, 2}})->SetID(8);                  // beside only
    AddPolyLine(list, {{-10, -10}, {30, -10}, {30, 30}, {-10, 30}}, true)->SetID(9); // around the rectangle
    AddPolyLine(list, {{3, -5}, {3, 20}})->SetID(10);
    auto* set = AddTo<TVectorPointSetImpl>(list);
    AddWithId(*set, 11, AddTo<TVectorPointImpl>(*set, 10.0, 10.0)); // on the corner

    EXPECT_EQ(InRect(list, {0, 10, 10, 0}), std::vector<int32_t>({11, 10, 9, 5, 3, 1}));
    EXPECT_TRUE(InRect(list, {100, 110, 110, 100}).empty());
    EXPECT_TRUE(InRect(list, {0, 0, 10, 10}).empty()); // Top below Bottom
    EXPECT_EQ(InRect(list, {11, 15, 12, 14}), std::vector<int32_t>({9, 6}));
    EXPECT_TRUE(VectorIdsToVariant(InRect(list, {200, 210, 210, 200})).IsNull());
}
