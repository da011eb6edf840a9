#pragma once
// The geometric vocabulary shared by the album window, the map sections of presentations
// and the map choice: geographic boxes, bounds read from map descriptions, the distance of
// two positions, the points of tracks and pictures, the searches over them and their
// projection onto a map view.
//
// Latitude and longitude are distinct types: the operations take them in differing
// orders, and a swapped pair must not compile.

#include "common/base/XTextHelpers.h"
#include "model/KartivaMapIntf.h"
#include "platform/rtl/SysUtils.h"

#include <memory>
#include <vector>

struct TLatitude {
    double Value = 0;
    constexpr explicit TLatitude(double Degrees) : Value(Degrees) {}
};
struct TLongitude {
    double Value = 0;
    constexpr explicit TLongitude(double Degrees) : Value(Degrees) {}
};

constexpr double MapBoxEmptyMin = 1.7e308;
constexpr double MapBoxEmptyMax = -1.7e308;

// ---------------------------------------------------------------------------------------
// Boxes

void MapBoxInit(TMapBox& Box, double MinX, double MinY, double MaxX, double MaxY);
void MapBoxClear(TMapBox& Box);
bool MapBoxIsEmpty(const TMapBox& Box);
void MapBoxExtend(TMapBox& Box, TLatitude Latitude, TLongitude Longitude);
// Extends Box when both variants hold numbers.
bool MapBoxExtendByVariants(const Variant& Latitude, const Variant& Longitude, TMapBox& Box);
void MapBoxUnion(const TMapBox& A, const TMapBox& B, TMapBox& Result);
void MapBoxIntersection(const TMapBox& A, const TMapBox& B, TMapBox& Result);
bool MapBoxIntersects(const TMapBox& A, const TMapBox& B); // touching boxes intersect
bool MapBoxInside(const TMapBox& Outer, const TMapBox& Inner); // strictly, no shared border
bool MapBoxContainsPoint(const TMapBox& Box, TLongitude Longitude, TLatitude Latitude);
// A map rectangle (top above bottom) as a box.
void MapRectToMapBox(const TDoubleRect& Rect, TMapBox& Box);

// ---------------------------------------------------------------------------------------
// Map descriptions and map objects

bool MapSchemaHasRasterTiles(IXMLKartivaMap* Schema);
bool GetMapSchemaBounds(IXMLKartivaMap* Schema, int MapIndex, bool UseLocal, TMapBox& Box);
bool GetMapSchemaBoundsAll(IXMLKartivaMap* Schema, TMapBox& Box);
bool GetMapObjectBounds(IMapObject* MapObject, TMapBox& Box);
int GetMapKeyIndex(IXMLKartivaMap* Schema);
QString GetMapSchemaName(IXMLKartivaMap* Schema);
int FindMultiMapEntry(IMapConfig* MapConfig, int MapIndex);

// ---------------------------------------------------------------------------------------
// Distance

constexpr double EarthRadius = 6367444.6575; // metres

// Great-circle distance in metres; answers 0.
int CalcDistance(TLatitude Lat1, TLongitude Lon1, TLatitude Lat2, TLongitude Lon2, double& Distance);
// X = longitude, Y = latitude.
double PointDistance(const TDoublePoint& P, const TDoublePoint& Q);

// ---------------------------------------------------------------------------------------
// Points and tracks

class TCoordPoint {
public:
    TCoordPoint(TLatitude Latitude, TLongitude Longitude);
    TCoordPoint(TLatitude Latitude, TLongitude Longitude, TDateTime Time); // CreateTimed

    TCoordElement Element;
    TDateTime Time = 0;
    bool Selected = false;
    int Id = 0;
    int OwnerId = 0;
    TRect Marker;
};

using TCoordPointList = std::vector<std::unique_ptr<TCoordPoint>>;

// The placement of a rendered map view.
struct TConvertParams {
    ComPtr<IMapConverter> Converter;
    double MapPosX = 0;
    double MapPosY = 0;
    double MapScaleX = 0;
    double MapScaleY = 0;
};

// Index of the second point of the nearest segment (view pixels); -1 when none qualifies.
int FindNearestTrackSegment(const TCoordPointList& Points, int X, int Y);
// Index of the first point whose Time >= Time; the count when none.
int FindSegmentByTime(const TCoordPointList& Points, TDateTime Time);
// The same answer by halving, for points whose times never step back (TimesAscending):
// a track of 100,000 points is searched in 17 steps instead of a scan from its start.
int FindSegmentByTime(const TCoordPointList& Points, TDateTime Time, bool TimesAscending);
// Whether the points' times never step back (and none is NaN), so that the search may halve.
bool TimesAscending(const TCoordPointList& Points);
// The point hit by a click, or where a new point would be inserted.
int FindTrackInsertPosition(const TCoordPointList& Points, int X, int Y, bool& NotOnPoint);

// A failing converter call raises the converter's error.
// Map pixels (through the converter, when Params holds one) and view pixels of every point.
// Points the converter has no map position for (NaN) are removed from the list.
void ProjectTrackPoints(TCoordPointList& Points, const TConvertParams& Params);
// False, leaving X and Y, when the map has no position for the point.
bool GeoToPixel(const TConvertParams& Params, int& X, int& Y, TLatitude Latitude, TLongitude Longitude);

// Nearest integer, halves to even; NaN gives 0, values beyond the range its ends.
int RoundHalfEven(double Value);
