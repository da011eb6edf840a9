#pragma once
// Routes and pictures drawn over a map: routes as lines with a dot for every waypoint,
// pictures as dots or small thumbnails, in the album window's map view and in the map
// sections that presentations render.

#include "common/base/CacheObjects.h"
#include "common/presentation/DrawTarget.h"
#include "model/presentation/MapGeometry.h"

#include <QList>

struct TDrawStyle {
    uint8_t Quality = 0;    // 0 fast, 1 high quality
    uint8_t MarkerMode = 0; // 0 none, 1 thumbnails, 4 dots
    uint8_t LineMode = 0;   // 0 none, 1 straight segments, 2 cardinal spline
    TGPColor LineColor = 0;
    int LineWidth = 0;
    IObjectLoader* Loader = nullptr; // thumbnails, borrowed
    uint16_t LoaderClass = 0;
    int ThumbSize = 0;
    TGPColor FrameColor = 0;
    TGPColor FrameColorSelected = 0;
    int FrameWidth = 0;
    TGPColor DotPenColor = 0;
    TGPColor DotPenColorSelected = 0;
    int DotPenWidth = 0;
    TGPColor DotFillColor = 0;
    TGPColor DotFillColorSelected = 0;
};

constexpr uint8_t mmNone = 0;
constexpr uint8_t mmThumbnails = 1;
constexpr uint8_t mmDots = 4;
constexpr uint8_t lmNone = 0;
constexpr uint8_t lmStraight = 1;
constexpr uint8_t lmCurve = 2;

constexpr TGPColor RouteColorHighlighted = 0xFF00FF00;
constexpr TGPColor RouteColorDarkRed = 0xFF9B1928;

// The style of waypoint overlays.
TDrawStyle RouteDrawStyle(bool Highlighted);

// One position of a track line.
struct TTrackPosition {
    float Latitude = 0;
    float Longitude = 0;
};
using TTrackPositions = QList<TTrackPosition>;

// View pixels of the positions; a point is kept when it is the first or differs from the
// last kept one by more than MinStep in X or in Y.
void TrackToScreenPoints(const TTrackPositions& Positions, const TConvertParams& Params, QList<TGPPoint>& Points,
                         int MinStep);
void DrawTrackLine(const TTrackPositions& Positions, TKorGraphic* Graphic, const TConvertParams& Params,
                   TGPColor Color, int Width, int MinStep, bool Curve);
void DrawTrackLine(const TTrackPositions& Positions, TDrawTarget& Target, const TConvertParams& Params,
                   TGPColor Color, int Width, int MinStep, bool Curve);

// Every drawn position is the point's PixelX/PixelY shifted by the offsets.
void DrawPointOverlay(TCoordPointList& Points, TDrawTarget& Target, int OffsetX, int OffsetY,
                      const TDrawStyle& Style);

// Params from the map control's view, with the converter given (or none).
TConvertParams ParamsFromMapControl(IKorMapControl* MapControl, IMapConverter* Converter);

// The waypoints projected and drawn; the points go to TargetList when one is given.
void BuildRouteOverlay(IOrvelaWaypoints* Waypoints, TDrawTarget& Surface, int OffsetX, int OffsetY,
                       IMapConverter* Converter, IKorMapControl* MapControl, TCoordPointList* TargetList);
void DrawRouteOverlay(TCoordPointList& Points, bool Highlighted, int SelectedId, IKorMapControl* MapControl,
                      TDrawTarget& Surface, int OffsetX, int OffsetY);

// One item of a thumbnail view as the picture overlay reads it.
struct TOverlayItem {
    int PictureId = 0;
    double Latitude = 0; // NaN when none
    double Longitude = 0;
    bool Selected = false;
};

// Items in view order; the point of the current item (CurrentIndex, -1 none) is drawn last.
void BuildPictureOverlay(const QList<TOverlayItem>& Items, int CurrentIndex, const TMapBox& Area,
                         IMapConverter* Converter, TCoordPointList* TargetList, IKorMapControl* MapControl,
                         const TDrawStyle& Style, TDrawTarget& Surface, int OffsetX, int OffsetY);
void RedrawOverlay(TCoordPointList& Points, const TDrawStyle& Style, IKorMapControl* MapControl,
                   TDrawTarget& Surface, int OffsetX, int OffsetY);
