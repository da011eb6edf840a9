#pragma once
// Plain functions on the records of the type library: rectangle intersection and union,
// containment and overlap tests. Coordinates are local map units with the Y axis up, so a
// rectangle that is not empty has Top >= Bottom. The vector operations class hands them to
// clients one to one; the hit tests of the sets and the drawing use them.

#include "kartiva/vectorintf/Strovia_TLB.h"

#include <cmath>
#include <cstdint>

TDoublePoint DoublePoint(double X, double Y);
TDoubleCircle DoubleCircle(double X, double Y, double R);
TDoubleLine DoubleLine(double xa, double ya, double xb, double yb);
TDoubleRect DoubleRect(double Left, double Top, double Right, double Bottom);

// The overlap of two rectangles in dest; false (and dest all zero) when they do not meet.
// Rectangles that only touch along an edge or in a corner intersect.
bool IntersectRect(const TDoubleRect& rect1, const TDoubleRect& rect2, TDoubleRect& dest);
// The smallest rectangle around both; empty rectangles are not treated apart.
TDoubleRect UnionRect(const TDoubleRect& rect1, const TDoubleRect& rect2);
// True when Left >= Right or Bottom >= Top.
bool IsEmptyRect(const TDoubleRect& rect);
// The result of IntersectRect.
bool OverlapRectangles(const TDoubleRect& rect1, const TDoubleRect& rect2);

// The boundary counts as inside.
bool PointInCircle(const TDoublePoint& Point, const TDoubleCircle& circle);
bool PointInRect(const TDoublePoint& Point, const TDoubleRect& rect);
// Circles that only touch do not overlap.
bool OverlapCircles(const TDoubleCircle& circle1, const TDoubleCircle& circle2);

// Whether the centre lies closer than R to the infinite straight line through the two
// ends (not the segment). A line whose ends coincide is tested as a point (PointInCircle).
bool IntersectsLineCircle(const TDoubleLine& Line, const TDoubleCircle& circle);
// Whether the segment between the two ends meets the closed rectangle (touching counts);
// false for an empty rectangle (Left > Right or Bottom > Top).
bool IntersectsLineRect(const TDoubleLine& Line, const TDoubleRect& rect);
// Whether the disk of the circle meets the closed rectangle (touching counts).
bool IntersectsCircleRect(const TDoubleCircle& circle, const TDoubleRect& rect);

// The search rectangle of a circle: (X - R, Y + R, X + R, Y - R).
TDoubleRect CircleSearchRect(const TDoubleCircle& circle);
// The box of a segment: smaller and larger X, larger and smaller Y of its ends.
TDoubleRect SegmentBox(const TDoubleLine& segment);

// A coordinate as the polygon test takes it: times 100, truncated toward zero. Values
// beyond +-2^53 hundredths are held there, and NaN counts as 0, so the test stays exact.
int64_t PolygonCoordinate(double value);

// Even-odd rule: whether the point lies inside the polygon of count vertices, vertexAt(i)
// answering vertex i as a TDoublePoint (the polygon closes from the last to the first).
// Both are taken in hundredths (PolygonCoordinate). Allocates nothing.
template <class VertexAt>
bool PointInPolygon(const TDoublePoint& point, int count, VertexAt vertexAt)
{
    if (count < 3)
        return false;
    const __int128 px = PolygonCoordinate(point.X);
    const __int128 py = PolygonCoordinate(point.Y);
    const TDoublePoint last = vertexAt(count - 1);
    __int128 xj = PolygonCoordinate(last.X);
    __int128 yj = PolygonCoordinate(last.Y);
    bool inside = false;
    for (int i = 0; i < count; ++i) {
        const TDoublePoint v = vertexAt(i);
        const __int128 xi = PolygonCoordinate(v.X);
        const __int128 yi = PolygonCoordinate(v.Y);
        if ((yi > py) != (yj > py)) {
            // px < xi + (py - yi) * (xj - xi) / (yj - yi), multiplied out by (yj - yi)
            const __int128 lhs = (px - xi) * (yj - yi);
            const __int128 rhs = (py - yi) * (xj - xi);
            if (yj > yi ? lhs < rhs : lhs > rhs)
                inside = !inside;
        }
        xj = xi;
        yj = yi;
    }
    return inside;
}
