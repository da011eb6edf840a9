#pragma once
// What the album window decides on its map: what lies under the mouse, when a drag
// starts, the status text, the size of the picture marks, the items of the map's context
// menu, the waypoint commands, the splitting of a route at a point and the drop of
// pictures onto the map. Widget-free, so that tests drive it with fakes.

#include "model/OrvelaIntf.h"
#include "model/presentation/MapGeometry.h"
#include "model/presentation/MapOverlays.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

extern const char* const SMapRouteCannotSplit; // "Route kann nicht geteilt werden."
extern const char* const SMapNoAction;         // "Keine Aktion möglich"
extern const char* const SMapPicturesCaption;  // "Organize pictures"

constexpr int MapHitNone = 0;
constexpr int MapHitPicture = 1;
constexpr int MapHitRouteLine = 2;
constexpr int MapHitWaypoint = 3;
constexpr int MapTrackAllHighlighted = int(0x80000001u);
constexpr int MapHitTolerance = 8;    // pixels around waypoints and route segments
constexpr double MapDragDistance = 5; // beyond it a pressed mark is dragged

struct TMapHit {
    int Kind = MapHitNone;
    int Index = -1; // picture id, route id or the waypoint's place in the track
};

// Picture marks from the last (topmost) to the first, then the track when Track is given
// (the route exists, has waypoints and its track is current).
TMapHit MapHitTest(const TCoordPointList& Pictures, const TCoordPointList* Track, int RouteId, int X, int Y);
bool MapDragStarts(QPoint Start, QPoint Now);

// The mark size on screen: MapThumbSize x Ratio, halves to even, within 20 .. 100.
int MapMarkSize(int MapThumbSize, double Ratio);
// The settings after "Zoom in" and "Zoom out" of the marks; Ratio is the sub-map's
// reference value divided by the control's scale.
int EnlargeMapThumbSize(int MapThumbSize, double Ratio);
int ShrinkMapThumbSize(int MapThumbSize, double Ratio);

// "Title (Picture)" with the position when it has one; "Name (Route)"; a waypoint's line.
QString MapPictureStatus(const QString& Title, const Variant& Latitude, const Variant& Longitude);
QString MapRouteStatus(const QString& RouteName);
QString MapWaypointStatus(const QString& RouteName, const QString& Name, TDateTime Date, double Latitude,
                          double Longitude);

struct TMapPopupItems {
    bool CoordEdit = false; // "Edit coordinates" and "Clear coordinates"
    bool WptNew = false;
    bool WptEditDelete = false;
    bool SplitRoute = false;
    bool None = false; // "Keine Aktion möglich"
};
TMapPopupItems MapPopupItems(int HitKind, bool RoutesTab, int RouteId);

// New waypoint at Latitude/Longitude: on the route line (with a current track) before the
// end of the nearest segment, else appended. Answers the index of the new point, -1 when
// nothing was added.
int MapNewWaypoint(IOrvelaRoute* Route, int HitKind, bool TrackCurrent, const TCoordPointList& Track, QPoint At,
                   double Latitude, double Longitude, TDateTime Now);

// The routes tree's side of a split: a node for each new part.
using TSplitPartAdded = std::function<void(IOrvelaRoute* Part)>;
// Splits Route at At into "Part 1" and "Part 2" (sharing the split point) under the route;
// the route keeps no waypoints. False, with the warning given through Warn, when At is
// outside the track.
bool MapSplitRoute(IOrvelaDatabase* Database, IOrvelaRoute* Route, const TCoordPointList& Track, QPoint At,
                   double Latitude, double Longitude, TDateTime Now, const TSplitPartAdded& PartAdded,
                   const std::function<void(const QString&)>& Warn);

// Gives the pictures the position in one undo step; answers the ids that changed.
std::vector<int> MapDropPictures(IOrvelaDatabase* Database, const std::vector<int>& Ids, double Latitude,
                                 double Longitude, QStringList& Log);

// Moves a waypoint of the route to the position.
void MapMoveWaypoint(IOrvelaRoute* Route, int Index, double Latitude, double Longitude);

// What one paint of the map overlays needs of the window.
struct TMapOverlayInput {
    bool ShowRoutes = false;
    bool RoutesTab = false;
    IOrvelaRoute* Route = nullptr; // the current route, or null
    bool ShowPictures = false;
    QList<TOverlayItem> Items;     // the thumbnails in display order
    int CurrentIndex = -1;         // the focused one, drawn on top
    TDrawStyle PictureStyle;       // the marks' style with ThumbSize
    int SubMapIndex = 0;           // the shown sub-map of the control's first map
};

// The caches of the map drawing: the picture marks and the current route's track, built
// at the first paint after they were emptied.
class TAlbumMapOverlay {
public:
    void Paint(TDrawTarget& Surface, IMapConverter* Converter, IKorMapControl* Control, int OffsetX, int OffsetY,
               const TMapOverlayInput& Input);
    // Clear empties what was computed for the map; the kept route stays. ClearTrack follows
    // a change of the route: the kept route goes too, and the next use reads it again.
    void Clear();
    void ClearPictures();
    void ClearTrack();
    // The track was built from this route's waypoints and the route was not changed since.
    // Asks the route only its id and time, not its waypoint list (on a server album a new
    // route object reads the whole list for that).
    bool IsRouteTrackCurrent(IOrvelaRoute* Route) const;

    // The current route, kept while the same route of the same album stays current, for the
    // paints and mouse moves that all ask for it: a new route object of a server album reads
    // its whole waypoint list again. Make is asked for another route or after DropRoute;
    // its answer is kept also when it found none.
    ComPtr<IOrvelaRoute> KeptRoute(IOrvelaDatabase* Database, int Id,
                                   const std::function<ComPtr<IOrvelaRoute>()>& Make);
    void DropRoute();

    TCoordPointList FMapPicturePoints;
    int FPointsSubMap = -1;
    TCoordPointList FMapTracks;
    int FMapTrackIndex = -1;
    TDateTime FRouteDistance = 0; // the route's modification time when its track was built
    int FTrackRouteId = -1;       // the route the track was built from

private:
    ComPtr<IOrvelaRoute> route_;
    bool routeKept_ = false;
    IOrvelaDatabase* routeDatabase_ = nullptr; // compared only, never used
    int routeId_ = -1;
};
