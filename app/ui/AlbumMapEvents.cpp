/*
 * Decides what a point on the album's map stands for and carries out the route and picture changes
 * that follow. MapHitTest turns a pixel into a hit, and the hit's kind selects the popup items and
 * the way MapNewWaypoint places a point. Route changes run under the route's lock; the split and
 * the picture drop also wrap their work in one compound undo operation. TAlbumMapOverlay keeps the
 * computed marks and track between paints. Track elements carry waypoint indexes as ids, so a
 * track must match the route's present waypoints before those ids are used.
 */
#include "app/ui/AlbumMapEvents.h"

#include "app/core/OrvelaGlobals.h"
#include "common/base/XTextHelpers.h"
#include "model/DialogService.h"
#include "model/OrvelaHelpers.h"
#include "model/OrvelaLists.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

const char* const SMapRouteCannotSplit = "Route kann nicht geteilt werden.";
const char* const SMapNoAction = "Keine Aktion möglich";
const char* const SMapPicturesCaption = "Organize pictures";

namespace {

constexpr uint8_t UndoKindRoute = 30;
constexpr uint8_t UndoKindPicture = 50;
constexpr uint8_t UndoCoordinates = 51;

// Display kind 10 changes the labels to Right and Top; other kinds read "Latitude: ...  Longitude:
// ...". Lead goes in front unchanged, so the caller supplies the spacing.
QString CoordinateText(double Latitude, double Longitude, const QString& Lead)
{
    QString First, Second;
    FormatCoordinate(Latitude, Longitude, First, Second);
    const bool Projected = GetDisplayCoordKind() == 10;
    const QString A = QString::fromLatin1(Projected ? "Right" : "Latitude") + QStringLiteral(": ");
    const QString B = QString::fromLatin1(Projected ? "Top" : "Longitude") + QStringLiteral(": ");
    return Lead + A + First + QStringLiteral("  ") + B + Second;
}

// Runs Body with the route locked; the lock is given back also after a failure.
template <class F>
void WithRouteLocked(IOrvelaRoute* Route, F&& Body)
{
    // Lock stands outside the try: if it throws, the lock was not taken and Unlock must not run.
    Route->Lock();
    try {
        Body();
    } catch (...) {
        Route->Unlock();
        throw;
    }
    Route->Unlock();
}

// Copies the waypoints First to Last, both included; with First greater than Last nothing is
// copied. From is only read here, and its caller holds the lock of the route it belongs to.
void CopyWaypoints(IOrvelaWaypoints* From, int First, int Last, IOrvelaRoute* Part)
{
    ComPtr<IOrvelaWaypoints> To = Part->GetWaypoints();
    if (!To)
        return;
    WithRouteLocked(Part, [&] {
        To->BeginUpdate();
        try {
            for (int i = First; i <= Last; ++i) {
                QString Name, Comment;
                double Lat = 0, Lon = 0, Alt = 0;
                TDateTime Date = 0;
                From->GetWaypoint(i, Name, Comment, Lat, Lon, Alt, Date);
                To->Add(Name, Comment, Lat, Lon, Alt, Date);
            }
        } catch (...) {
            // The update is closed before the exception reaches WithRouteLocked, so it ends while
            // the part is still locked.
            To->EndUpdate();
            throw;
        }
        To->EndUpdate();
    });
}

} // namespace

TMapHit MapHitTest(const TCoordPointList& Pictures, const TCoordPointList* Track, int RouteId, int X, int Y)
{
    for (auto It = Pictures.rbegin(); It != Pictures.rend(); ++It) {
        const TRect& R = (*It)->Marker;
        // Left and top belong to the mark, right and bottom do not: a mark from 10 to 30 takes X
        // 10 to 29, so two adjoining marks never both claim a pixel.
        if (X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom)
            return {MapHitPicture, (*It)->Id};
    }
    if (!Track)
        return {};
    for (size_t i = 0; i < Track->size(); ++i) {
        const TCoordElement& P = (*Track)[i]->Element;
        // The distance is a circle of 8 pixels: an offset of (5, 6) is 7.8 and hits, (6, 6) is 8.5
        // and misses. Both ends of a segment are tested before the segment itself, so a point near
        // an end counts as the waypoint. Index is the place in the track, not the element's id.
        if (std::hypot(double(X - P.pixelX), double(Y - P.pixelY)) <= MapHitTolerance)
            return {MapHitWaypoint, int(i)};
        if (i > 0) {
            const TCoordElement& Q = (*Track)[i - 1]->Element;
            if (IsPointNearSegment(TPoint{X, Y}, MakeTRect(Q.pixelX, Q.pixelY, P.pixelX, P.pixelY), MapHitTolerance))
                return {MapHitRouteLine, RouteId};
        }
    }
    return {};
}

bool MapDragStarts(QPoint Start, QPoint Now)
{
    // The distance must exceed 5 pixels: a move by (3, 4) is exactly 5 and starts nothing, (4, 4)
    // is about 5.7 and does.
    return std::hypot(double(Now.x() - Start.x()), double(Now.y() - Start.y())) > MapDragDistance;
}

int MapMarkSize(int MapThumbSize, double Ratio)
{
    // 45 x 0.5 = 22.5 becomes 22, while 47 x 0.5 = 23.5 becomes 24; 50 x 0.25 = 12.5 rounds to 12
    // and is raised to 20.
    return std::max(20, std::min(100, RoundHalfEven(MapThumbSize * Ratio)));
}

namespace {
int OnScreen(int Setting, double Ratio)
{
    // Rounds halves away from zero, unlike MapMarkSize, and does not clamp; the two loops below
    // need the unclamped size to see whether it lies outside 20 to 100.
    return int(std::lround(Setting * Ratio));
}
} // namespace

// Takes at least one step of 10, then goes on while the mark would still be under 20 on screen,
// where MapMarkSize would hide the change. With 30 and a ratio of 0.25 it passes 40, 50, 60 and 70
// and stops at 80, which shows as 20. The cap of 200 ends the loop for very small ratios.
int EnlargeMapThumbSize(int MapThumbSize, double Ratio)
{
    int Size = MapThumbSize;
    do
        Size = std::min(200, Size + 10);
    while (OnScreen(Size, Ratio) < 20 && Size < 200);
    return Size;
}

// The mirror of EnlargeMapThumbSize: steps down until the mark is no more than 100 on screen or
// the setting reaches 20. With 100 and a ratio of 2 it goes down to 50, which shows as 100.
int ShrinkMapThumbSize(int MapThumbSize, double Ratio)
{
    int Size = MapThumbSize;
    do
        Size = std::max(20, Size - 10);
    while (OnScreen(Size, Ratio) > 100 && Size > 20);
    return Size;
}

QString MapPictureStatus(const QString& Title, const Variant& Latitude, const Variant& Longitude)
{
    QString Text = Title + QStringLiteral(" (Picture)");
    const Variant Lat = Latitude.Deref(), Lon = Longitude.Deref();
    // The position needs both values; when either is null or empty the text ends after the title.
    if (!Lat.IsNull() && !Lat.IsEmpty() && !Lon.IsNull() && !Lon.IsEmpty())
        Text += CoordinateText(Lat.AsDouble(), Lon.AsDouble(), QStringLiteral("    "));
    return Text;
}

QString MapRouteStatus(const QString& RouteName)
{
    return RouteName + QStringLiteral(" (Route)");
}

QString MapWaypointStatus(const QString& RouteName, const QString& Name, TDateTime Date, double Latitude,
                          double Longitude)
{
    QString Text = MapRouteStatus(RouteName) + QStringLiteral("    ");
    if (!Name.isEmpty())
        Text += QStringLiteral(" ") + Name + QStringLiteral(" |");
    // NaN stands for a waypoint without a date, and the date part is then left out.
    if (!std::isnan(Date)) {
        const QLocale L;
        // Date counts days from 30 December 1899. Rounding to whole milliseconds first keeps day
        // and time consistent: 1.5 gives 129600000 ms, hence day 1 and 43200000 ms, which is 31
        // December 1899, 12:00.
        const qint64 Ms = std::llround(Date * 86400000.0);
        // Plain integer division rounds toward zero. The second branch rounds down instead, so the
        // remainder passed to QTime stays within 0 to 86399999 for values below zero too.
        const qint64 Day = Ms >= 0 ? Ms / 86400000 : -((-Ms + 86399999) / 86400000);
        const QDateTime DT(QDate(1899, 12, 30).addDays(Day), QTime::fromMSecsSinceStartOfDay(int(Ms - Day * 86400000)));
        QString When = L.toString(DT.date(), QLocale::ShortFormat);
        // A time of exactly midnight is taken as a date without a time and shows the date alone.
        if (DT.time() != QTime(0, 0))
        {
            // The long time without a zone, as the status bar always shows local time.
            QString Format = L.timeFormat(QLocale::LongFormat);
            Format.remove(QLatin1Char('t'));
            When += QStringLiteral(" ") + L.toString(DT.time(), Format.trimmed());
        }
        Text += QStringLiteral(" ") + When + QStringLiteral(" |");
    }
    return Text + CoordinateText(Latitude, Longitude, QStringLiteral(" "));
}

TMapPopupItems MapPopupItems(int HitKind, bool RoutesTab, int RouteId)
{
    TMapPopupItems Items;
    // New and split need the routes tab and a route id of 0 or more; editing a waypoint depends on
    // the hit alone. A hit on the line of route 7 with the routes tab active gives WptNew and
    // SplitRoute.
    const bool Route = RoutesTab && RouteId >= 0;
    Items.CoordEdit = HitKind == MapHitPicture;
    Items.WptNew = Route && (HitKind == MapHitNone || HitKind == MapHitRouteLine);
    Items.WptEditDelete = HitKind == MapHitWaypoint;
    Items.SplitRoute = Route && (HitKind == MapHitRouteLine || HitKind == MapHitWaypoint);
    // Has to come last, as it is derived from the four flags above.
    Items.None = !Items.CoordEdit && !Items.WptNew && !Items.WptEditDelete && !Items.SplitRoute;
    return Items;
}

int MapNewWaypoint(IOrvelaRoute* Route, int HitKind, bool TrackCurrent, const TCoordPointList& Track, QPoint At,
                   double Latitude, double Longitude, TDateTime Now)
{
    ComPtr<IOrvelaWaypoints> Waypoints = Route ? Route->GetWaypoints() : nullptr;
    if (!Waypoints)
        return -1;
    int Index = -1;
    if (HitKind == MapHitRouteLine) {
        // The insert position comes from the track's ids. With an outdated track they could name
        // other waypoints, so nothing is added.
        if (!TrackCurrent)
            return -1;
        // The hit test allows points beside a segment that the segment search does not
        // count; such a point is appended rather than refused.
        const int Segment = FindNearestTrackSegment(Track, At.x(), At.y());
        const int WaypointIndex = Segment >= 0 && Segment < int(Track.size()) ? Track[size_t(Segment)]->Id : -1;
        WithRouteLocked(Route, [&] {
            if (WaypointIndex >= 0) {
                // The new point takes the index of the segment's end and pushes that waypoint
                // back: with segment end 3 it becomes 3 and the old 3 becomes 4.
                Waypoints->Insert(WaypointIndex, QString(), QStringLiteral("manual"), Latitude, Longitude, 0, Now);
                Index = WaypointIndex;
            } else {
                Waypoints->Add(QString(), QStringLiteral("manual"), Latitude, Longitude, 0, Now);
                // Read while the route is still locked, so the last index is that of the point
                // just added.
                Index = Waypoints->GetCount() - 1;
            }
        });
    } else {
        WithRouteLocked(Route, [&] {
            Waypoints->Add(QString(), QStringLiteral("Manual selection"), Latitude, Longitude, 0, Now);
            Index = Waypoints->GetCount() - 1;
        });
    }
    return Index;
}

bool MapSplitRoute(IOrvelaDatabase* Database, IOrvelaRoute* Route, const TCoordPointList& Track, QPoint At,
                   double Latitude, double Longitude, TDateTime Now, const TSplitPartAdded& PartAdded,
                   const std::function<void(const QString&)>& Warn)
{
    ComPtr<IOrvelaUndo> Undo = GetUndo();
    Database->BeginUpdate();
    if (Undo)
        Undo->BeginCompoundOperation(Database, UndoKindRoute, 0, WordFalse);
    bool Split = false;
    // Ends the two operations in the reverse order of their start. It runs on success, on refusal
    // and after an exception, so neither stays open.
    auto Close = [&] {
        if (Undo)
            Undo->EndCompoundOperation(Database);
        Database->EndUpdate();
    };
    try {
        ComPtr<IOrvelaWaypoints> Waypoints = Route ? Route->GetWaypoints() : nullptr;
        if (Waypoints) {
            WithRouteLocked(Route, [&] {
                Waypoints->BeginUpdate();
                try {
                    bool NotOnPoint = false;
                    const int Index = FindTrackInsertPosition(Track, At.x(), At.y(), NotOnPoint);
                    if (Index < 0 || Index >= int(Track.size())) {
                        Warn(QString::fromUtf8(SMapRouteCannotSplit));
                    } else {
                        // The track element's id is the waypoint index in the route, which the
                        // insert and both copies work with.
                        int SplitIndex = Track[size_t(Index)]->Id;
                        // Between two waypoints a new one is put in first, so that both parts can
                        // share it as their end and start.
                        if (NotOnPoint)
                            Waypoints->Insert(SplitIndex, QString(), QStringLiteral("manual"), Latitude, Longitude, 0,
                                              Now);
                        ComPtr<IOrvelaRoutes> Children = Route->GetChildren();
                        ComPtr<IOrvelaRoute> Part1 = Children->AddNamed(QStringLiteral("Part 1"));
                        // The callback gets each part before its waypoints are copied, so it must
                        // not count on finding any in it.
                        if (PartAdded)
                            PartAdded(Part1.Get());
                        ComPtr<IOrvelaRoute> Part2 = Children->AddNamed(QStringLiteral("Part 2"));
                        if (PartAdded)
                            PartAdded(Part2.Get());
                        // The waypoint at SplitIndex goes into both parts. With five waypoints and
                        // a split on 2, the parts get 0 to 2 and 2 to 4; with a point inserted at
                        // 2 the count is six and the second part gets 2 to 5, which is why
                        // GetCount is read only now.
                        CopyWaypoints(Waypoints.Get(), 0, SplitIndex, Part1.Get());
                        CopyWaypoints(Waypoints.Get(), SplitIndex, Waypoints->GetCount() - 1, Part2.Get());
                        // Must follow both copies, since they read from this list.
                        Waypoints->Clear();
                        Split = true;
                    }
                } catch (...) {
                    Waypoints->EndUpdate();
                    throw;
                }
                Waypoints->EndUpdate();
            });
        }
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return Split;
}

std::vector<int> MapDropPictures(IOrvelaDatabase* Database, const std::vector<int>& Ids, double Latitude,
                                 double Longitude, QStringList& Log)
{
    std::vector<int> Changed;
    ComPtr<IOrvelaUndo> Undo = GetUndo();
    Database->BeginUpdate();
    if (Undo)
        Undo->BeginCompoundOperation(Database, UndoKindPicture, UndoCoordinates, WordTrue);
    auto Close = [&] {
        if (Undo)
            Undo->EndCompoundOperation(Database);
        Database->EndUpdate();
    };
    try {
        ComPtr<IOrvelaPictures> Pictures = Database->GetPictures()->Clone(WordFalse);
        Pictures->GetFilter()->Clear();
        ComPtr<IOrvelaIntList> Filter = Pictures->GetFilter()->GetIdentifiers();
        // Keeps the identifier list from being empty when Ids is empty.
        Filter->Add(-1);
        for (int Id : Ids)
            Filter->Add(Id);
        ComPtr<TOrvelaIntList> Found = TOrvelaIntList::Create();
        ComPtr<TOrvelaStringList> Names = TOrvelaStringList::Create();
        ComPtr<TOrvelaStringList> Attributes = TOrvelaStringList::Create();
        Attributes->Add(QStringLiteral("Title"));
        int Count = 0;
        Pictures->FirstEx(Count, Found.Get(), nullptr, nullptr, nullptr, Attributes.Get(), Names.Get(), nullptr);
        ComPtr<IOrvelaIntList> Status = Pictures->LockBatch(Found.Get(), nullptr);
        if (Status)
            ReportBatchErrors(Found.Get(), Status.Get(), Names.Get(), true, Log);
        // The sorted pairs are a copy: Found and Names have to keep their common order, because
        // ReportBatchErrors gets both again after the unlock. Sorting by id fixes the order of the
        // progress and of the returned ids.
        std::vector<std::pair<int, QString>> Sorted;
        for (int i = 0; i < Found->GetCount(); ++i)
            Sorted.emplace_back(Found->GetItem(i), i < Names->GetCount() ? Names->GetItem(i) : QString());
        std::sort(Sorted.begin(), Sorted.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        IDialogService& Dialogs = GetDialogService();
        Dialogs.BeginDescribedProgress(QString::fromLatin1(SMapPicturesCaption), int(Sorted.size()), true);
        try {
            for (const auto& [Id, Title] : Sorted) {
                Dialogs.SetProgressDescription(Title);
                ComPtr<IOrvelaPictures> One = Database->GetPictures()->Clone(WordFalse);
                One->GetFilter()->Clear();
                One->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
                // A picture that is no longer found is skipped and does not appear in the result.
                if (ComPtr<IOrvelaPicture> Picture = One->First()) {
                    Picture->SetPosition(Variant(Latitude), Variant(Longitude));
                    Changed.push_back(Id);
                }
                if (!Dialogs.StepProgress())
                    break; // Cancel: the pictures positioned so far keep their position
            }
        } catch (...) {
            Dialogs.EndProgress();
            throw;
        }
        Dialogs.EndProgress();
        // A cancelled run leaves the loop by break, so it gets here too and releases the batch.
        if (ComPtr<IOrvelaIntList> Unlocked = Pictures->UnlockBatch(Found.Get(), nullptr))
            ReportBatchErrors(Found.Get(), Unlocked.Get(), Names.Get(), false, Log);
    } catch (...) {
        Close();
        throw;
    }
    Close();
    return Changed;
}

void MapMoveWaypoint(IOrvelaRoute* Route, int Index, double Latitude, double Longitude)
{
    ComPtr<IOrvelaWaypoints> Waypoints = Route ? Route->GetWaypoints() : nullptr;
    if (!Waypoints || Index < 0 || Index >= Waypoints->GetCount())
        return;
    WithRouteLocked(Route, [&] {
        QString Name, Comment;
        double Lat = 0, Lon = 0, Alt = 0;
        TDateTime Date = 0;
        // SetWaypoint takes the complete waypoint, so name, comment, altitude and date are read
        // first and written back unchanged.
        Waypoints->GetWaypoint(Index, Name, Comment, Lat, Lon, Alt, Date);
        Waypoints->SetWaypoint(Index, Name, Comment, Latitude, Longitude, Alt, Date);
    });
}

void TAlbumMapOverlay::Clear()
{
    ClearPictures();
    FMapTracks.clear();
    FMapTrackIndex = -1;
}

void TAlbumMapOverlay::ClearTrack()
{
    FMapTracks.clear();
    DropRoute();
}

ComPtr<IOrvelaRoute> TAlbumMapOverlay::KeptRoute(IOrvelaDatabase* Database, int Id,
                                                 const std::function<ComPtr<IOrvelaRoute>()>& Make)
{
    if (routeKept_ && Database == routeDatabase_ && Id == routeId_)
        return route_;
    // Dropped before Make runs: if Make throws, nothing is marked as kept and the next call asks
    // again.
    DropRoute();
    route_ = Make();
    routeKept_ = true;
    routeDatabase_ = Database;
    routeId_ = Id;
    return route_;
}

void TAlbumMapOverlay::DropRoute()
{
    route_ = nullptr;
    routeKept_ = false;
    routeDatabase_ = nullptr;
    routeId_ = -1;
}

void TAlbumMapOverlay::ClearPictures()
{
    FMapPicturePoints.clear();
    // With -1 here the next Paint sees another sub-map and empties a filled track as well, so both
    // lists are rebuilt together.
    FPointsSubMap = -1;
}

// Compares ids and times and does not look at FMapTracks, which may be empty after ClearTrack; a
// hit test on an empty track simply finds nothing.
bool TAlbumMapOverlay::IsRouteTrackCurrent(IOrvelaRoute* Route) const
{
    if (!Route || FTrackRouteId < 0 || Route->GetId() != FTrackRouteId)
        return false;
    return CompareDateTimes(FRouteDistance, Route->GetModified()) >= 0;
}

// An empty list is built and a filled one is redrawn from its stored points. A filled track is not
// compared with Input.Route, so whoever changes the route has to call ClearTrack first.
void TAlbumMapOverlay::Paint(TDrawTarget& Surface, IMapConverter* Converter, IKorMapControl* Control, int OffsetX,
                             int OffsetY, const TMapOverlayInput& Input)
{
    // Points of another sub-map must be computed again.
    if ((!FMapPicturePoints.empty() || !FMapTracks.empty()) && Input.SubMapIndex != FPointsSubMap) {
        FMapPicturePoints.clear();
        FMapTracks.clear();
    }
    if (Input.ShowRoutes && Input.RoutesTab && Input.Route) {
        if (FMapTracks.empty()) {
            if (ComPtr<IOrvelaWaypoints> Waypoints = Input.Route->GetWaypoints()) {
                BuildRouteOverlay(Waypoints.Get(), Surface, OffsetX, OffsetY, Converter, Control, &FMapTracks);
                // Time and id are noted together with the new track; IsRouteTrackCurrent measures
                // later changes against them.
                FRouteDistance = Input.Route->GetModified();
                FTrackRouteId = Input.Route->GetId();
            }
        } else {
            DrawRouteOverlay(FMapTracks, FMapTrackIndex == MapTrackAllHighlighted, FMapTrackIndex, Control, Surface,
                             OffsetX, OffsetY);
        }
    }
    if (Input.ShowPictures) {
        if (FMapPicturePoints.empty()) {
            TMapBox Everything{};
            // The box covers nearly the whole range of double, so its limits shut out no real
            // coordinate.
            MapBoxInit(Everything, -1.7e308, -1.7e308, 1.7e308, 1.7e308);
            BuildPictureOverlay(Input.Items, Input.CurrentIndex, Everything, Converter, &FMapPicturePoints, Control,
                                Input.PictureStyle, Surface, OffsetX, OffsetY);
        } else {
            RedrawOverlay(FMapPicturePoints, Input.PictureStyle, Control, Surface, OffsetX, OffsetY);
        }
    }
    FPointsSubMap = Input.SubMapIndex;
}
