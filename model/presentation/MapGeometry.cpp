/*
 * Calculates with geographic boxes, distances, map descriptions and track points. In a box X is
 * the longitude and Y the latitude; bounds are gathered by clearing a box and extending it point
 * by point. ProjectTrackPoints turns positions into pixels and has to run before the searches for
 * a segment or an insert position, which measure in pixels. The searches by time need no pixels,
 * but the fast one depends on what TimesAscending found for the same list. Nothing is kept between
 * calls.
 */
#include "model/presentation/MapGeometry.h"

#include "common/base/XValueText.h"
#include "platform/com/ComObj.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double DegToRad = std::numbers::pi / 180.0;

} // namespace

int RoundHalfEven(double Value)
{
    // A view without scale gives infinite pixels; they stay at the ends of the range.
    if (std::isnan(Value))
        return 0;
    const double Rounded = std::nearbyint(Value); // the default rounding mode rounds halves to even
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    // Inside the range 2.5 gives 2 and 3.5 gives 4.
    if (Rounded <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (Rounded >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(Rounded);
}

// ---------------------------------------------------------------------------------------
// Boxes

void MapBoxInit(TMapBox& Box, double MinX, double MinY, double MaxX, double MaxY)
{
    Box.minX = MinX;
    Box.minY = MinY;
    Box.maxX = MaxX;
    Box.maxY = MaxY;
}

void MapBoxClear(TMapBox& Box)
{
    MapBoxInit(Box, MapBoxEmptyMin, MapBoxEmptyMin, MapBoxEmptyMax, MapBoxEmptyMax);
}

// One inverted axis is enough. A box whose minimum equals its maximum is a point or a line and not
// empty.
bool MapBoxIsEmpty(const TMapBox& Box)
{
    return Box.minX > Box.maxX || Box.minY > Box.maxY;
}

void MapBoxExtend(TMapBox& Box, TLatitude Latitude, TLongitude Longitude)
{
    // Each side is adjusted on its own, without an else, since the first point after MapBoxClear
    // has to become both minimum and maximum.
    Box.minX = std::min(Box.minX, Longitude.Value);
    Box.maxX = std::max(Box.maxX, Longitude.Value);
    Box.minY = std::min(Box.minY, Latitude.Value);
    Box.maxY = std::max(Box.maxY, Latitude.Value);
}

bool MapBoxExtendByVariants(const Variant& Latitude, const Variant& Longitude, TMapBox& Box)
{
    // Both values are checked before either is used, so half a point never reaches the box.
    if (!VarIsNumeric(Latitude) || !VarIsNumeric(Longitude))
        return false;
    MapBoxExtend(Box, TLatitude(Latitude.AsDouble()), TLongitude(Longitude.AsDouble()));
    return true;
}

void MapBoxUnion(const TMapBox& A, const TMapBox& B, TMapBox& Result)
{
    // The four values are worked out before Result is written, so Result may be A or B itself. The
    // same holds for MapBoxIntersection.
    MapBoxInit(Result, std::min(A.minX, B.minX), std::min(A.minY, B.minY), std::max(A.maxX, B.maxX),
               std::max(A.maxY, B.maxY));
}

// Boxes that don't meet give an inverted box, not an error: X from 0 to 10 and from 20 to 30 gives
// minX 20 and maxX 10, which MapBoxIsEmpty reports as empty.
void MapBoxIntersection(const TMapBox& A, const TMapBox& B, TMapBox& Result)
{
    MapBoxInit(Result, std::max(A.minX, B.minX), std::max(A.minY, B.minY), std::min(A.maxX, B.maxX),
               std::min(A.maxY, B.maxY));
}

bool MapBoxIntersects(const TMapBox& A, const TMapBox& B)
{
    TMapBox I;
    MapBoxIntersection(A, B, I);
    // Boxes that share only an edge or a corner count as intersecting.
    return I.maxX >= I.minX && I.maxY >= I.minY;
}

// Strict on all four sides, so a box is not inside itself.
bool MapBoxInside(const TMapBox& Outer, const TMapBox& Inner)
{
    return Outer.minX < Inner.minX && Outer.maxX > Inner.maxX && Outer.minY < Inner.minY && Outer.maxY > Inner.maxY;
}

bool MapBoxContainsPoint(const TMapBox& Box, TLongitude Longitude, TLatitude Latitude)
{
    const double X = Longitude.Value;
    const double Y = Latitude.Value;
    if (std::isnan(X) || std::isnan(Y))
        return false;
    // The edges belong to the box.
    return Box.minX <= X && X <= Box.maxX && Box.minY <= Y && Y <= Box.maxY;
}

void MapRectToMapBox(const TDoubleRect& Rect, TMapBox& Box)
{
    // Map rectangles grow downwards: their top is the box's maximum.
    Box.minX = Rect.Left;
    Box.maxX = Rect.Right;
    Box.minY = Rect.Bottom;
    Box.maxY = Rect.Top;
}

// ---------------------------------------------------------------------------------------
// Map descriptions and map objects

bool MapSchemaHasRasterTiles(IXMLKartivaMap* Schema)
{
    if (!Schema)
        return false;
    const ComPtr<IXMLMapList> Maps = Schema->Get_MultiMap();
    // Only the first map of the description is looked at; the count is tested first so that item 0
    // exists.
    return Maps->GetCount() > 0 && Maps->Get_Item(0)->Get_RasterTile()->GetCount() > 0;
}

namespace {

// Widens the box by the reference points of every raster tile, taking either their local X and Y
// or their degrees. A map without points leaves the box as it was.
void ExtendByMap(IXMLMap* Map, bool UseLocal, TMapBox& Box)
{
    const ComPtr<IXMLRasterTileList> Tiles = Map->Get_RasterTile();
    for (int t = 0; t < Tiles->GetCount(); ++t) {
        const ComPtr<IXMLGeo_pointList> Points = Tiles->Get_Item(t)->Get_Georeference()->Get_geo_point();
        for (int p = 0; p < Points->GetCount(); ++p) {
            const ComPtr<IXMLGeo_point> Point = Points->Get_Item(p);
            if (UseLocal)
                MapBoxExtend(Box, TLatitude(Point->Get_Y()), TLongitude(Point->Get_X()));
            else
                MapBoxExtend(Box, TLatitude(Point->Get_Latitude()), TLongitude(Point->Get_Longitude()));
        }
    }
}

} // namespace

bool GetMapSchemaBounds(IXMLKartivaMap* Schema, int MapIndex, bool UseLocal, TMapBox& Box)
{
    MapBoxClear(Box);
    if (!Schema)
        return false;
    const ComPtr<IXMLMapList> Maps = Schema->Get_MultiMap();
    const int Count = Maps->GetCount();
    // An index outside the list means all maps together; GetMapSchemaBoundsAll passes -1 for this.
    if (MapIndex >= 0 && MapIndex < Count) {
        ExtendByMap(Maps->Get_Item(MapIndex).Get(), UseLocal, Box);
    } else {
        for (int i = 0; i < Count; ++i)
            ExtendByMap(Maps->Get_Item(i).Get(), UseLocal, Box);
    }
    // True says only that there was a description. Without any reference points the box is still
    // as MapBoxClear left it.
    return true;
}

bool GetMapSchemaBoundsAll(IXMLKartivaMap* Schema, TMapBox& Box)
{
    if (!Schema) {
        MapBoxClear(Box);
        return false;
    }
    return GetMapSchemaBounds(Schema, -1, false, Box);
}

bool GetMapObjectBounds(IMapObject* MapObject, TMapBox& Box)
{
    if (!MapObject)
        return false;
    return MapObject->BoundingBox(-1, false, Box);
}

// Reads the option as a decimal number, ignoring blanks around it: " 3 " gives 3, while an empty
// text or "3a" gives 0, the same as no description.
int GetMapKeyIndex(IXMLKartivaMap* Schema)
{
    if (!Schema)
        return 0;
    bool Ok = false;
    const int Value = Schema->Get_Options()->Get_opt_encrypted().trimmed().toInt(&Ok, 10);
    return Ok ? Value : 0;
}

QString GetMapSchemaName(IXMLKartivaMap* Schema)
{
    return Schema ? Schema->Get_Name() : QString();
}

int FindMultiMapEntry(IMapConfig* MapConfig, int MapIndex)
{
    // One row per scale group: element 0 its number, element 2 its entries, each holding a
    // map index in its own element 2.
    Variant Table;
    // The tests run from left to right and each relies on the one before, so Array is called only
    // on an array. A missing or differently shaped table gives 1, the same answer as an index that
    // isn't found.
    if (!MapConfig || !MapConfig->MultiMapConfig(Table) || !Table.IsArray() || Table.Array().DimCount() != 2)
        return 1;
    const SafeArray& Rows = Table.Array();
    for (int32_t Row = Rows.LowBound(1); Row <= Rows.HighBound(1); ++Row) {
        const Variant Entries = Rows.Get({Row, 2}).Deref();
        // A scale group without a list of entries is passed over and doesn't end the search.
        if (!Entries.IsArray())
            continue;
        for (const Variant& Entry : Entries.Array().Elements()) {
            const Variant Fields = Entry.Deref();
            // The first group holding the index wins. The result is the number stored in that row,
            // not the position of the row.
            if (Fields.IsArray() && Fields.Array().Get({Fields.Array().LowBound(1) + 2}).AsInteger() == MapIndex)
                return Rows.Get({Row, Rows.LowBound(2)}).AsInteger();
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Distance

int CalcDistance(TLatitude Lat1, TLongitude Lon1, TLatitude Lat2, TLongitude Lon2, double& Distance)
{
    const double Phi1 = Lat1.Value * DegToRad;
    const double Phi2 = Lat2.Value * DegToRad;
    const double DLambda = (Lon2.Value - Lon1.Value) * DegToRad;
    // The angle between the two directions is taken from its sine, the root of A + B, and its
    // cosine C. An arc cosine of C alone would lose digits for points close together. From
    // latitude 0, longitude 0 to latitude 0, longitude 90, A is 1 while B and C are 0, which gives
    // a quarter turn: EarthRadius times pi / 2.
    const double A = std::pow(std::cos(Phi2) * std::sin(DLambda), 2);
    const double B = std::pow(std::cos(Phi1) * std::sin(Phi2) - std::sin(Phi1) * std::cos(Phi2) * std::cos(DLambda), 2);
    const double C = std::sin(Phi1) * std::sin(Phi2) + std::cos(Phi1) * std::cos(Phi2) * std::cos(DLambda);
    Distance = EarthRadius * std::atan2(std::sqrt(A + B), C);
    return 0;
}

double PointDistance(const TDoublePoint& P, const TDoublePoint& Q)
{
    double Distance = 0;
    // X is the longitude, so the coordinates change places in this call.
    CalcDistance(TLatitude(P.Y), TLongitude(P.X), TLatitude(Q.Y), TLongitude(Q.X), Distance);
    return Distance;
}

// ---------------------------------------------------------------------------------------
// Points and tracks

TCoordPoint::TCoordPoint(TLatitude Latitude, TLongitude Longitude)
{
    Element.latitude = Latitude.Value;
    Element.longitude = Longitude.Value;
}

TCoordPoint::TCoordPoint(TLatitude Latitude, TLongitude Longitude, TDateTime Time) : TCoordPoint(Latitude, Longitude)
{
    this->Time = Time;
}

// Returns the index of the segment's end point: 4 for the segment from point 3 to point 4. The
// result is -1 with fewer than two points or when no segment yields a distance. Of equally near
// segments the first one stays.
int FindNearestTrackSegment(const TCoordPointList& Points, int X, int Y)
{
    double Best = 1.7e308;
    int Result = -1;
    for (size_t i = 1; i < Points.size(); ++i) {
        const TCoordElement& P = Points[i - 1]->Element;
        const TCoordElement& Q = Points[i]->Element;
        double Distance = 0;
        if (DistancePointToSegment(TPoint{X, Y}, TRect{P.pixelX, P.pixelY, Q.pixelX, Q.pixelY}, Distance)
            && Distance < Best) {
            Best = Distance;
            Result = int(i);
        }
    }
    return Result;
}

// Finds the first point at or after Time, or the number of points if all are earlier. With the
// times 10, 20 and 30, time 20 gives 1, 25 gives 2 and 31 gives 3. A point whose time is NaN fails
// the comparison and is passed over.
int FindSegmentByTime(const TCoordPointList& Points, TDateTime Time)
{
    for (size_t i = 0; i < Points.size(); ++i)
        if (Points[i]->Time >= Time)
            return int(i);
    return int(Points.size());
}

int FindSegmentByTime(const TCoordPointList& Points, TDateTime Time, bool TimesAscending)
{
    // A NaN Time has to go to the scan, which matches no point and returns the count. The binary
    // search would find no point earlier than NaN and return 0.
    if (!TimesAscending || std::isnan(Time))
        return FindSegmentByTime(Points, Time);
    // The first point not before Time, as the scan finds it: with ascending times every
    // point before it is earlier, every one from it on is not.
    const auto it = std::lower_bound(Points.begin(), Points.end(), Time,
                                     [](const std::unique_ptr<TCoordPoint>& P, TDateTime T) { return P->Time < T; });
    return int(it - Points.begin());
}

// Checks what the binary search needs. Equal neighbours are allowed and an empty list passes, but
// a single NaN time fails, because it can't be ordered against the others.
bool TimesAscending(const TCoordPointList& Points)
{
    for (size_t i = 0; i < Points.size(); ++i)
        if (std::isnan(Points[i]->Time) || (i > 0 && Points[i]->Time < Points[i - 1]->Time))
            return false;
    return true;
}

namespace {

// The squared distance of the click from the line through Q and P, or NaN when the
// click's projection falls outside the segment.
double SegmentDistanceSquared(const TCoordElement& Q, const TCoordElement& P, double X, double Y)
{
    const double Wx = X - P.pixelX, Wy = Y - P.pixelY;
    // (Mx, My) is the segment turned by a quarter, so the part of W along it is the distance from
    // the line. With Q at (0, 0), P at (10, 0) and a click at (4, 3), W is (-6, 3) and M is (0,
    // -10): 30 squared over 100 gives 9, the square of 3. Two points on the same pixel have no
    // direction and give NaN.
    const double Mx = double(P.pixelY) - Q.pixelY, My = double(Q.pixelX) - P.pixelX;
    const double MLen2 = Mx * Mx + My * My;
    double F = MLen2 > 0 ? std::pow(Wx * Mx + Wy * My, 2) / MLen2 : std::nan("");
    const double Sx = double(P.pixelX) - Q.pixelX, Sy = double(P.pixelY) - Q.pixelY;
    const double Vx = X - (Q.pixelX + P.pixelX) / 2.0, Vy = Y - (Q.pixelY + P.pixelY) / 2.0;
    // V runs from the middle of the segment to the click, and S is the whole segment. For the same
    // segment a click at (12, 3) gives V = (7, 3) and 70 against a limit of 50, so it lies beyond
    // the end.
    if (std::fabs(Vx * Sx + Vy * Sy) >= (Sx * Sx + Sy * Sy) / 2)
        F = std::nan("");
    return F;
}

} // namespace

int FindTrackInsertPosition(const TCoordPointList& Points, int X, int Y, bool& NotOnPoint)
{
    const int Count = int(Points.size());
    int N = -1;
    double D = 1.7e308;
    for (int i = 0; i < Count; ++i) {
        const double Dx = double(X) - Points[i]->Element.pixelX;
        const double Dy = double(Y) - Points[i]->Element.pixelY;
        const double Dist = std::sqrt(Dx * Dx + Dy * Dy);
        if (Dist < D) {
            D = Dist;
            N = i;
        }
    }
    // Within 4 pixels the click counts as on the point, and the result is then the index of that
    // point, not a place to insert.
    NotOnPoint = D > 4;
    if (!NotOnPoint)
        return N;
    // Only an empty list gets here with N at -1; NotOnPoint is true for it, because D still has
    // its start value.
    if (N < 0)
        return -1;
    double F = std::nan("");
    // F belongs to the segment before the nearest point and G to the one after it. Either stays
    // NaN when that segment doesn't exist or the click lies beside it.
    if (N >= 1)
        F = SegmentDistanceSquared(Points[N - 1]->Element, Points[N]->Element, X, Y);
    double G = std::nan("");
    if (N < Count - 1)
        G = SegmentDistanceSquared(Points[N]->Element, Points[N + 1]->Element, X, Y);
    // With both segments in reach, the one after the point wins if its line is nearer or equally
    // near; N + 1 places the new point behind the nearest one.
    if (!std::isnan(F) && !std::isnan(G) && F >= G)
        return N + 1;
    // G is a squared distance, so 8 stands for about 2.8 pixels, whereas the 4 above is a plain
    // distance.
    if (!std::isnan(G) && G <= 8)
        return N + 1;
    return N;
}

void ProjectTrackPoints(TCoordPointList& Points, const TConvertParams& Params)
{
    // Without a converter only the pixel step below runs, on PointX and PointY as they stand.
    if (Params.Converter) {
        ComPtr<ICoordList> List = CreateComObjectAs<ICoordList>(CLSID_CoordList);
        for (const auto& Point : Points)
            List->Add(Point->Element);
        Params.Converter->ConvertListWGS84ToPoint(List.Get(), true);
        // Copied back by index, so this must come before points are removed, which would shift the
        // places. The removal shortens the caller's own list, and indexes taken before the call
        // may no longer fit.
        for (size_t i = 0; i < Points.size(); ++i)
            Points[i]->Element = List->GetItem(int(i));
        // A position the map has no pixel for would land in the view's corner.
        std::erase_if(Points, [](const std::unique_ptr<TCoordPoint>& Point) {
            return std::isnan(Point->Element.PointX) || std::isnan(Point->Element.PointY);
        });
    }
    for (const auto& Point : Points) {
        // The scale is map units per pixel: a PointX of 1500 with MapPosX 1000 and MapScaleX 10
        // gives pixel 50.
        Point->Element.pixelX = RoundHalfEven((Point->Element.PointX - Params.MapPosX) / Params.MapScaleX);
        Point->Element.pixelY = RoundHalfEven((Point->Element.PointY - Params.MapPosY) / Params.MapScaleY);
    }
}

bool GeoToPixel(const TConvertParams& Params, int& X, int& Y, TLatitude Latitude, TLongitude Longitude)
{
    double MapX = 0, MapY = 0;
    // A missing converter raises an error, while a position without a place on the map only
    // returns false and leaves X and Y unchanged.
    if (!Params.Converter)
        OleError(E_POINTER);
    Params.Converter->ConvertWGS84ToPoint(Latitude.Value, Longitude.Value, MapX, MapY, true);
    if (std::isnan(MapX) || std::isnan(MapY))
        return false;
    X = RoundHalfEven((MapX - Params.MapPosX) / Params.MapScaleX);
    Y = RoundHalfEven((MapY - Params.MapPosY) / Params.MapScaleY);
    return true;
}
