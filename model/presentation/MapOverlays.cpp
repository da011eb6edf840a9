/*
 * Draws routes and pictures as overlays on a map view. Waypoints or picture items become
 * coordinate points, are projected to pixels and pass through one shared routine that paints the
 * line and then the markers. The building functions project with a converter, which fills in the
 * map pixels; the redrawing ones project without it and rely on those stored pixels. Drawing also
 * records marker rectangles in the points, which can then be handed to the caller's list. Plain
 * track lines take a shorter path without markers.
 */
#include "model/presentation/MapOverlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Highlighting changes only the line. A selected dot swaps the two route colours: normally green
// inside a dark red ring, it becomes dark red inside a green ring and so stands out on either
// line.
TDrawStyle RouteDrawStyle(bool Highlighted)
{
    TDrawStyle Style;
    Style.Quality = 1;
    Style.MarkerMode = mmDots;
    Style.LineMode = lmStraight;
    Style.LineColor = Highlighted ? RouteColorHighlighted : RouteColorDarkRed;
    Style.LineWidth = 3;
    Style.FrameWidth = 2;
    Style.DotPenWidth = 2;
    Style.DotPenColor = RouteColorDarkRed;
    Style.DotPenColorSelected = RouteColorHighlighted;
    Style.DotFillColor = RouteColorHighlighted;
    Style.DotFillColorSelected = RouteColorDarkRed;
    return Style;
}

void TrackToScreenPoints(const TTrackPositions& Positions, const TConvertParams& Params, QList<TGPPoint>& Points,
                         int MinStep)
{
    Points.clear();
    for (const TTrackPosition& Position : Positions) {
        int X = 0, Y = 0;
        // A position without a place on the map is left out, and the line then joins its
        // neighbours directly.
        if (!GeoToPixel(Params, X, Y, TLatitude(Position.Latitude), TLongitude(Position.Longitude)))
            continue;
        // The comparison is with the last kept point, not the previous position, so slow movement
        // adds up until it counts. With MinStep 9 and (100, 100) kept, (109, 109) is dropped and
        // (110, 100) is kept.
        if (Points.isEmpty() || std::abs(X - Points.last().X) > MinStep || std::abs(Y - Points.last().Y) > MinStep)
            Points.append(TGPPoint{X, Y});
    }
}

void DrawTrackLine(const TTrackPositions& Positions, TDrawTarget& Target, const TConvertParams& Params,
                   TGPColor Color, int Width, int MinStep, bool Curve)
{
    QList<TGPPoint> Points;
    TrackToScreenPoints(Positions, Params, Points, MinStep);
    if (Points.size() < 2)
        return;
    if (Curve)
        Target.DrawCurve(Points, Color, Width);
    else
        Target.DrawLines(Points, Color, Width);
}

void DrawTrackLine(const TTrackPositions& Positions, TKorGraphic* Graphic, const TConvertParams& Params,
                   TGPColor Color, int Width, int MinStep, bool Curve)
{
    auto Target = TKorCanvasDrawTarget::ForGraphic(Graphic);
    DrawTrackLine(Positions, *Target, Params, Color, Width, MinStep, Curve);
}

namespace {

void DrawThumbnailMarker(TCoordPoint& Point, TDrawTarget& Target, int OffsetX, int OffsetY, const TDrawStyle& Style)
{
    TKorGraphic* Thumb = nullptr;
    const Variant Key(int32_t(Point.Id));
    // Only what the cache already holds is drawn; nothing is loaded for the overlay.
    if (Style.Loader)
        Thumb = dynamic_cast<TKorGraphic*>(Style.Loader->GetObject(Style.LoaderClass, Key, false));
    // Gives the cached thumbnail back on every way out, also when drawing throws. Locked is false
    // when no thumbnail came, which includes a style without a loader, so Loader is not touched
    // then.
    struct Unlock {
        IObjectLoader* Loader;
        uint16_t Class;
        Variant Key;
        bool Locked;
        ~Unlock()
        {
            if (Locked)
                Loader->UnlockObject(Class, Key);
        }
    } Guard{Style.Loader, Style.LoaderClass, Key, Thumb != nullptr};

    // Without a thumbnail the frame is still drawn, as an empty square of ThumbSize, so the
    // picture keeps its place on the map.
    int W = Style.ThumbSize, H = Style.ThumbSize;
    if (Thumb && Thumb->GetWidth() > 0 && Thumb->GetHeight() > 0) {
        const double ThumbW = Thumb->GetWidth(), ThumbH = Thumb->GetHeight();
        // The smaller factor fits both sides into the square and keeps the proportions: with
        // ThumbSize 64, a 200 by 100 thumbnail gets min(0.64, 0.32) = 0.32 and becomes 64 by 32.
        // Smaller thumbnails are enlarged by the same rule.
        const double K = std::min(Style.ThumbSize / ThumbH, Style.ThumbSize / ThumbW);
        W = RoundHalfEven(ThumbW * K);
        H = RoundHalfEven(ThumbH * K);
    }
    const int Left = Point.Element.pixelX - W / 2;
    const int Top = Point.Element.pixelY - H / 2;
    // The marker is kept in view pixels without the offsets, which shift only what is drawn. Code
    // that compares it with surface coordinates has to take the offsets into account.
    Point.Marker = TRect{Left, Top, Left + W, Top + H};
    const TGPRect Rect{Left + OffsetX, Top + OffsetY, W, H};
    if (Thumb)
        Target.DrawImageInRect(Thumb, Rect);
    Target.DrawRectangleI(Rect, Point.Selected ? Style.FrameColorSelected : Style.FrameColor, Style.FrameWidth);
}

void DrawDotMarker(TCoordPoint& Point, TDrawTarget& Target, int OffsetX, int OffsetY, const TDrawStyle& Style)
{
    const int X = Point.Element.pixelX, Y = Point.Element.pixelY;
    Point.Marker = TRect{X - 4, Y - 4, X + 4, Y + 4};
    Target.FillEllipse(X + OffsetX - 3, Y + OffsetY - 3, 6, 6,
                       Point.Selected ? Style.DotFillColorSelected : Style.DotFillColor);
    Target.DrawEllipse(X + OffsetX - 4, Y + OffsetY - 4, 8, 8,
                       Point.Selected ? Style.DotPenColorSelected : Style.DotPenColor, Style.DotPenWidth);
}

} // namespace

void DrawPointOverlay(TCoordPointList& Points, TDrawTarget& Target, int OffsetX, int OffsetY,
                      const TDrawStyle& Style)
{
    if (Points.empty())
        return;
    Target.SetQuality(Style.Quality);
    // The line goes first so that the markers cover it. It needs two points, while a single point
    // still gets its marker.
    if (Style.LineMode != lmNone && Points.size() >= 2) {
        QList<TGPPoint> Line;
        Line.reserve(qsizetype(Points.size()));
        for (const auto& Point : Points)
            Line.append(TGPPoint{Point->Element.pixelX + OffsetX, Point->Element.pixelY + OffsetY});
        Target.SetAntiAlias(true);
        if (Style.LineMode == lmCurve)
            Target.DrawCurve(Line, Style.LineColor, Style.LineWidth);
        else
            Target.DrawLines(Line, Style.LineColor, Style.LineWidth);
        Target.SetAntiAlias(false);
    }
    for (const auto& Point : Points) {
        if (Style.MarkerMode == mmThumbnails) {
            DrawThumbnailMarker(*Point, Target, OffsetX, OffsetY, Style);
        } else if (Style.MarkerMode == mmDots) {
            try {
                DrawDotMarker(*Point, Target, OffsetX, OffsetY, Style);
            } catch (const Exception&) {
                // One dot that fails to draw must not hide the others.
            }
        }
    }
}

TConvertParams ParamsFromMapControl(IKorMapControl* MapControl, IMapConverter* Converter)
{
    TConvertParams Params;
    Params.Converter = Converter;
    if (MapControl) {
        Params.MapPosX = MapControl->Get_MapPosX();
        Params.MapPosY = MapControl->Get_MapPosY();
        Params.MapScaleX = MapControl->Get_MapScaleX();
        Params.MapScaleY = MapControl->Get_MapScaleY();
    }
    return Params;
}

void BuildRouteOverlay(IOrvelaWaypoints* Waypoints, TDrawTarget& Surface, int OffsetX, int OffsetY,
                       IMapConverter* Converter, IKorMapControl* MapControl, TCoordPointList* TargetList)
{
    if (!Waypoints)
        return;
    TCoordPointList Points;
    const int RouteId = Waypoints->GetRouteId();
    for (int i = 0; i < Waypoints->GetCount(); ++i) {
        QString Name, Comment;
        double Latitude = 0, Longitude = 0, Altitude = 0;
        TDateTime Date = 0;
        Waypoints->GetWaypoint(i, Name, Comment, Latitude, Longitude, Altitude, Date);
        auto Point = std::make_unique<TCoordPoint>(TLatitude(Latitude), TLongitude(Longitude));
        // The waypoint's index serves as its Id, which is what SelectedId is compared with when
        // the route is drawn.
        Point->Id = i;
        Point->OwnerId = RouteId;
        Points.push_back(std::move(Point));
    }
    // Must come before DrawRouteOverlay, which projects again without a converter and only
    // recomputes view pixels from the map pixels filled in here.
    ProjectTrackPoints(Points, ParamsFromMapControl(MapControl, Converter));
    DrawRouteOverlay(Points, false, -1, MapControl, Surface, OffsetX, OffsetY);
    // Ownership moves only after drawing, so the points arrive with their pixels and marker
    // rectangles set. They are appended; what the list already held stays.
    if (TargetList)
        for (auto& Point : Points)
            TargetList->push_back(std::move(Point));
}

void DrawRouteOverlay(TCoordPointList& Points, bool Highlighted, int SelectedId, IKorMapControl* MapControl,
                      TDrawTarget& Surface, int OffsetX, int OffsetY)
{
    ProjectTrackPoints(Points, ParamsFromMapControl(MapControl, nullptr));
    // The selection is rewritten for all points. Waypoint Ids start at 0, so a SelectedId of -1
    // clears it.
    for (auto& Point : Points)
        Point->Selected = Point->Id == SelectedId;
    DrawPointOverlay(Points, Surface, OffsetX, OffsetY, RouteDrawStyle(Highlighted));
}

void BuildPictureOverlay(const QList<TOverlayItem>& Items, int CurrentIndex, const TMapBox& Area,
                         IMapConverter* Converter, TCoordPointList* TargetList, IKorMapControl* MapControl,
                         const TDrawStyle& Style, TDrawTarget& Surface, int OffsetX, int OffsetY)
{
    TCoordPointList Points;
    std::unique_ptr<TCoordPoint> Current;
    for (qsizetype i = 0; i < Items.size(); ++i) {
        const TOverlayItem& Item = Items[i];
        if (!MapBoxContainsPoint(Area, TLongitude(Item.Longitude), TLatitude(Item.Latitude)))
            continue;
        auto Point = std::make_unique<TCoordPoint>(TLatitude(Item.Latitude), TLongitude(Item.Longitude));
        Point->Id = Item.PictureId;
        Point->Selected = Item.Selected;
        // CurrentIndex counts in Items, not in the filtered Points, hence the comparison with i. A
        // current picture outside Area is left out like any other.
        if (i == CurrentIndex)
            Current = std::move(Point);
        else
            Points.push_back(std::move(Point));
    }
    // The current picture comes last, so it is drawn on top.
    if (Current)
        Points.push_back(std::move(Current));
    ProjectTrackPoints(Points, ParamsFromMapControl(MapControl, Converter));
    RedrawOverlay(Points, Style, MapControl, Surface, OffsetX, OffsetY);
    if (TargetList)
        for (auto& Point : Points)
            TargetList->push_back(std::move(Point));
}

void RedrawOverlay(TCoordPointList& Points, const TDrawStyle& Style, IKorMapControl* MapControl,
                   TDrawTarget& Surface, int OffsetX, int OffsetY)
{
    ProjectTrackPoints(Points, ParamsFromMapControl(MapControl, nullptr));
    DrawPointOverlay(Points, Surface, OffsetX, OffsetY, Style);
}
