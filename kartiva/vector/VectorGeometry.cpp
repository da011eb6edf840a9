/*
 * Pure calculations on points, rectangles, circles and segments, with Top as the larger Y. Nothing
 * is stored between calls, so they can be used in any order. The overlap test rests on the
 * rectangle intersection, and the point-in-circle test also decides for lines without length and
 * for the nearest point of a rectangle. The coordinate conversion at the end feeds the polygon
 * test in the header.
 */
#include "kartiva/vector/VectorGeometry.h"

#include <algorithm>
#include <utility>

TDoublePoint DoublePoint(double X, double Y) { return {X, Y}; }
TDoubleCircle DoubleCircle(double X, double Y, double R) { return {X, Y, R}; }
TDoubleLine DoubleLine(double xa, double ya, double xb, double yb) { return {xa, ya, xb, yb}; }
TDoubleRect DoubleRect(double Left, double Top, double Right, double Bottom) { return {Left, Top, Right, Bottom}; }

bool IntersectRect(const TDoubleRect& rect1, const TDoubleRect& rect2, TDoubleRect& dest)
{
    // Each field is worked out from the same field of the two inputs, so dest may be one of them.
    dest.Left = std::max(rect1.Left, rect2.Left);
    dest.Top = std::min(rect1.Top, rect2.Top);
    dest.Right = std::min(rect1.Right, rect2.Right);
    dest.Bottom = std::max(rect1.Bottom, rect2.Bottom);
    // Strict comparisons let touching count: a right edge at 10 and a left edge at 10 give a true
    // result of zero width.
    if (dest.Left > dest.Right || dest.Top < dest.Bottom) {
        dest = TDoubleRect();
        return false;
    }
    return true;
}

TDoubleRect UnionRect(const TDoubleRect& rect1, const TDoubleRect& rect2)
{
    // An all-zero rectangle counts as the point (0, 0) and stretches the result to there.
    return {std::min(rect1.Left, rect2.Left), std::max(rect1.Top, rect2.Top), std::max(rect1.Right, rect2.Right),
            std::min(rect1.Bottom, rect2.Bottom)};
}

bool IsEmptyRect(const TDoubleRect& rect) { return rect.Left >= rect.Right || rect.Bottom >= rect.Top; }

bool OverlapRectangles(const TDoubleRect& rect1, const TDoubleRect& rect2)
{
    TDoubleRect dest;
    return IntersectRect(rect1, rect2, dest);
}

bool PointInCircle(const TDoublePoint& Point, const TDoubleCircle& circle)
{
    const double dx = Point.X - circle.X;
    const double dy = Point.Y - circle.Y;
    // Comparing squares saves the root.
    return circle.R * circle.R >= dx * dx + dy * dy;
}

bool PointInRect(const TDoublePoint& Point, const TDoubleRect& rect)
{
    return rect.Left <= Point.X && Point.X <= rect.Right && rect.Bottom <= Point.Y && Point.Y <= rect.Top;
}

bool OverlapCircles(const TDoubleCircle& circle1, const TDoubleCircle& circle2)
{
    const double dx = std::fabs(circle1.X - circle2.X);
    const double dy = std::fabs(circle1.Y - circle2.Y);
    return circle1.R + circle2.R > std::sqrt(dx * dx + dy * dy);
}

bool IntersectsLineCircle(const TDoubleLine& Line, const TDoubleCircle& circle)
{
    double x1 = Line.xa, y1 = Line.ya, x2 = Line.xb, y2 = Line.yb;
    if (x2 < x1 && y2 > y1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const double a = x2 - x1;
    const double b = y1 - y2;
    // Must be taken out first, as the formula below would divide by a length of zero.
    if (a == 0 && b == 0)
        return PointInCircle({x1, y1}, circle);
    const double c = circle.X - x1;
    const double d = y1 - circle.Y;
    const double len = std::sqrt(a * a + b * b);
    // Cross product over length, a signed distance. For the line (0, 0) to (10, 0) and the centre
    // (5, 3) it is 0.1 * -30 = -3, so a radius of 4 meets it and 3 does not.
    const double distance = (len / (len * len)) * (a * d - b * c);
    return std::fabs(distance) < circle.R;
}

bool IntersectsLineRect(const TDoubleLine& Line, const TDoubleRect& rect)
{
    if (rect.Left > rect.Right || rect.Bottom > rect.Top)
        return false;
    // Clip the segment's parameter range [0, 1] against the four sides.
    const double dx = Line.xb - Line.xa;
    const double dy = Line.yb - Line.ya;
    // A negative p means the segment enters across that side, a positive one that it leaves. From
    // (0, 0) to (10, 0) against Left 2 and Right 4, t0 becomes 0.2 and t1 0.4. Without length all
    // four are zero and only the position is tested.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {Line.xa - rect.Left, rect.Right - Line.xa, Line.ya - rect.Bottom, rect.Top - Line.ya};
    double t0 = 0.0, t1 = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (!(q[k] >= 0)) // parallel to this side and outside it
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (!(t0 <= t1))
            return false;
    }
    return true;
}

bool IntersectsCircleRect(const TDoubleCircle& circle, const TDoubleRect& rect)
{
    // Also keeps std::clamp defined, which needs its lower bound not above the upper.
    if (rect.Left > rect.Right || rect.Bottom > rect.Top)
        return false;
    const double nearestX = std::clamp(circle.X, rect.Left, rect.Right);
    const double nearestY = std::clamp(circle.Y, rect.Bottom, rect.Top);
    return PointInCircle({nearestX, nearestY}, circle);
}

TDoubleRect CircleSearchRect(const TDoubleCircle& circle)
{
    return {circle.X - circle.R, circle.Y + circle.R, circle.X + circle.R, circle.Y - circle.R};
}

TDoubleRect SegmentBox(const TDoubleLine& segment)
{
    return {std::min(segment.xa, segment.xb), std::max(segment.ya, segment.yb), std::max(segment.xa, segment.xb),
            std::min(segment.ya, segment.yb)};
}

int64_t PolygonCoordinate(double value)
{
    constexpr double limit = 9007199254740992.0; // 2^53
    const double scaled = value * 100.0;
    // Clamping would let NaN through, and its conversion to an integer is undefined.
    if (std::isnan(scaled))
        return 0;
    // 12.349 becomes 1234 and -0.019 becomes -1. The bound keeps the products in PointInPolygon
    // within 128 bits.
    return int64_t(std::trunc(std::clamp(scaled, -limit, limit)));
}
