/*
 * Carries out the album window's route commands: giving pictures positions by time from a track,
 * and thinning, clearing, merging, importing and exporting waypoints. The route comes either from
 * the last route selection kept in the form state or from the selected tree node. A dialog or
 * message box comes before the work in all but the project maps command. The changes then run
 * inside guard objects whose destructors end the busy state, progress, locks and list updates,
 * also when an exception passes through. Map, picture list and trees are brought up to date
 * afterwards through the host and the form logic.
 */
#include "app/ui/AlbumWaypointCommands.h"

#include "app/core/AlbumModelHelpers.h"
#include "app/core/Geotag.h"
#include "app/core/OrvelaUndo.h"
#include "app/dialogs/CategoryOps.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumFormLogic.h"
#include "app/ui/AlbumOrganize.h"
#include "common/base/XClasses.h"
#include "common/base/XValueText.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/widgets/CategoryTree.h"

#include <cmath>
#include <limits>

// The extern declarations in the header give these constants external linkage; without them a
// const at namespace scope would be visible in this file only.
const char* const SCalcCoordsCaption = "Calculate coordinates";
const char* const SCalcCoordsNeedsPosition =
    "For an automatic calculation of the coordinates, at least one picture must have coordinates assigned.";
const char* const SRouteWithoutWaypoints = "The route has no waypoints with a time.";
const char* const SOutsideTrack = "%s: more than 30 minutes before or after the route's track; no position given.";
const char* const SMergeRoutesCaption = "Routen zusammenführen";
const char* const SNotARouteTarget = "Waypoints can only be added to a route. Please select a route first.";

namespace {

// Decodes as UTF-8, which the umlaut in SMergeRoutesCaption needs; a Latin-1 conversion would
// garble it.
QString Str(const char* Text)
{
    return QString::fromUtf8(Text);
}

// Image index of the tree nodes that ReadWaypoints adds for new routes.
constexpr int RouteImage = 30;

// A route by its id in a copy of the album's route collection; none when it is gone.
ComPtr<IOrvelaRoute> RouteById(IOrvelaDatabase* Db, int Id)
{
    if (!Db)
        return nullptr;
    return FetchCategoryById(Db->GetRoutes()->Clone(WordFalse), Id);
}

// Null and empty both become NaN, so that Locate gets an undated picture as NaN and not as a
// number that could pass for a date.
double NaNFor(const Variant& V)
{
    return V.IsNull() || V.IsEmpty() ? std::numeric_limits<double>::quiet_NaN() : V.AsDate();
}

// Route lock for the life of a command step.
class TRouteLock {
public:
    // The route must not be null, since it is dereferenced at once.
    explicit TRouteLock(IOrvelaRoute* Route) : route_(Route) { route_->Lock(); }
    ~TRouteLock() { route_->Unlock(); }
    TRouteLock(const TRouteLock&) = delete;
    TRouteLock& operator=(const TRouteLock&) = delete;

private:
    // Borrowed without a reference: the caller's ComPtr has to be declared before the lock, so
    // that it is released after the unlock.
    IOrvelaRoute* route_;
};

// IOrvelaWaypoints.BeginUpdate/EndUpdate; EndUpdate stores the list.
class TWaypointsUpdate {
public:
    explicit TWaypointsUpdate(IOrvelaWaypoints* W) : w_(W) { w_->BeginUpdate(); }
    // Destructors are noexcept by default; noexcept(false) lets a failed EndUpdate reach the
    // caller instead of ending the program.
    ~TWaypointsUpdate() noexcept(false)
    {
        // With no exception under way an error of EndUpdate may leave the destructor. During
        // unwinding a second exception leaving it would call std::terminate, so there it is
        // caught.
        if (std::uncaught_exceptions() == 0)
            w_->EndUpdate();
        else
            try {
                w_->EndUpdate();
            } catch (const Exception&) {
                // the error on the way out is the one to report
            }
    }
    TWaypointsUpdate(const TWaypointsUpdate&) = delete;
    TWaypointsUpdate& operator=(const TWaypointsUpdate&) = delete;

private:
    IOrvelaWaypoints* w_;
};

// Copies position and time of each waypoint in list order. Name, comment and altitude are fetched
// only because GetWaypoint delivers everything together.
TGeotagTrack TrackOf(IOrvelaWaypoints* Waypoints)
{
    TGeotagTrack track;
    for (int i = 0; i < Waypoints->GetCount(); ++i) {
        QString name, comment;
        double lat = 0, lon = 0, alt = 0;
        TDateTime date = 0;
        Waypoints->GetWaypoint(i, name, comment, lat, lon, alt, date);
        track.Add(lat, lon, date);
    }
    return track;
}

} // namespace

// Fetches the route anew on each call, by the last route selection in the state and not by the
// selected tree node. Callers must expect null.
ComPtr<IOrvelaRoute> TAlbumWaypointCommands::CurrentRoute()
{
    return RouteById(logic_.State.FDatabase.Get(), logic_.State.FLastRouteSelection.ObjectId);
}

// ---------------------------------------------------------------------------------------
// Coordinates

void TAlbumWaypointCommands::CalcCoords(bool FromPicturePopup)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    // FromPicturePopup only presets the choice; what counts below is the choice as the dialog
    // leaves it.
    TCalcCoordsChoice choice;
    choice.SelectedOnly = FromPicturePopup;
    if (!GetWaypointDialogs().CalcCoords(host_.DialogOwner(), choice))
        return;
    // Ids of the pictures whose position was set or removed. It lives outside the block because
    // the thumbnails are refreshed only after the busy state has ended.
    std::vector<int> done;
    {
        TCommandBusy busy(logic_, false);
        ComPtr<IOrvelaRoute> route = CurrentRoute();
        ComPtr<IOrvelaWaypoints> waypoints = route ? route->GetWaypoints() : nullptr;
        if (waypoints) {
            ComPtr<IOrvelaPictures> pictures;
            if (choice.SelectedOnly) {
                pictures = WithIds(db->GetPictures().Get(), MarkedIds(logic_));
            } else {
                // Without "only selected" the pictures assigned to the route are taken. Clearing
                // the filter first leaves Route as the only condition.
                pictures = db->GetPictures()->Clone(WordFalse);
                pictures->GetFilter()->Clear();
                pictures->GetFilter()->SetProperty(QStringLiteral("Route"), Variant(int32_t(route->GetId())));
            }
            const TGeotagTrack track = TrackOf(waypoints.Get());
            // The manual offset from the dialog; the automatic method overwrites it below.
            TDateTime offset = choice.Offset;
            if (choice.Automatic) {
                ComPtr<TOrvelaDateTimeList> dates = TOrvelaDateTimeList::Create();
                ComPtr<TOrvelaFloatList> lats = TOrvelaFloatList::Create();
                ComPtr<TOrvelaFloatList> lons = TOrvelaFloatList::Create();
                int count = 0;
                std::vector<TDateTime> d;
                std::vector<double> la, lo;
                {
                    TProgressScope progress(QStringLiteral("Preparation"), 0, true);
                    pictures->FirstEx(count, nullptr, dates.Get(), lats.Get(), lons.Get(), nullptr, nullptr, nullptr);
                    // The dates set the length. A coordinate list that ends early is padded with
                    // NaN, so that the three vectors stay aligned by index: 5 dates with 3
                    // latitudes give NaN at the indexes 3 and 4.
                    for (int i = 0; i < dates->GetCount(); ++i) {
                        d.push_back(dates->GetItem(i));
                        la.push_back(i < lats->GetCount() ? lats->GetItem(i) : std::nan(""));
                        lo.push_back(i < lons->GetCount() ? lons->GetItem(i) : std::nan(""));
                    }
                }
                // The exception leaves before the change scope is opened, so a failed automatic
                // calculation has not altered a picture.
                if (!AutomaticGeotagOffset(track, d, la, lo, offset))
                    throw Exception(Str(SCalcCoordsNeedsPosition));
            } else if (track.Count() == 0) {
                // Reached with the manual method only. The return also skips the refresh at the
                // end, since no picture was touched.
                GetDialogService().MessageBox(Str(SRouteWithoutWaypoints), mdtWarning, mbOK, 0, 0);
                return;
            }
            QStringList log;
            {
                TAlbumChangeScope scope(db, true, 50, uoCoordinates, true);
                int count = 0;
                // Called for the count alone, which sizes the progress; the null arguments request
                // no lists.
                pictures->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                TProgressScope progress(Str(SCalcCoordsCaption), count, true);
                TPictureBatch::Run(logic_, pictures.Get(), log, false, [&](IOrvelaPicture* p) {
                    // Each picture is placed by its own date together with the one offset that
                    // applies to the whole run.
                    const TGeotagResult r = track.Locate(NaNFor(p->GetAttribute(QStringLiteral("Date"))), offset);
                    switch (r.Outcome) {
                    case TGeotagOutcome::Remove:
                        // Null for both coordinates takes away the position the picture had.
                        p->SetPosition(Variant::Null(), Variant::Null());
                        done.push_back(p->GetId());
                        break;
                    case TGeotagOutcome::Position:
                        p->SetPosition(Variant(r.Latitude), Variant(r.Longitude));
                        done.push_back(p->GetId());
                        break;
                    case TGeotagOutcome::OffTrack:
                        // The picture keeps whatever position it had and stays out of the refresh
                        // list; only the log names it, with its title in place of %s.
                        log << Str(SOutsideTrack).replace(QStringLiteral("%s"),
                                                          VariantToDisplayText(p->GetAttribute(QStringLiteral("Title"))));
                        break;
                    }
                    return progress.Step();
                });
            }
            ShowLog(Str(SCalcCoordsCaption), log);
        }
    }
    // Stays empty when there was no current route or no picture changed.
    TIntegerList refreshed;
    for (int id : done)
        refreshed.Add(id);
    logic_.PictureList.RefreshThumbnails(&refreshed);
    // The current picture is let go before UpdateCurrentPicture determines it again; in the
    // reverse order the window would end up without one.
    logic_.Loading.SetCurrentPicture(nullptr);
    logic_.PictureList.UpdateCurrentPicture();
    logic_.View.UpdateCheckMarks();
}

// ---------------------------------------------------------------------------------------
// Waypoints

void TAlbumWaypointCommands::ReduceWaypoints()
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    ComPtr<IOrvelaRoute> route = CurrentRoute();
    ComPtr<IOrvelaWaypoints> waypoints = route ? route->GetWaypoints() : nullptr;
    if (!waypoints)
        return;
    int step = 2;
    // Steps below 2 are refused: 1 would keep every point, and 0 would make the remainder in the
    // loop a division by zero.
    if (!GetWaypointDialogs().ReduceWaypoints(host_.DialogOwner(), waypoints->GetCount() - 1, step) || step < 2)
        return;
    {
        TCommandBusy busy(logic_, false);
        TAlbumChangeScope undo(db, true, 31, uoDelete, false);
        // Taken once before the loop, because GetCount shrinks with each deletion while j runs
        // over the former positions.
        const int n = waypoints->GetCount();
        TProgressScope progress(QStringLiteral("Reduce waypoints"), n, false);
        // The guards end in reverse order: the list update first, which stores the waypoints, then
        // the route lock, and the change scope after both.
        TRouteLock lock(route.Get());
        TWaypointsUpdate update(waypoints.Get());
        // The last point always stays; j counts the former positions.
        for (int j = 0, i = 0; n >= 2 && j <= n - 2; ++j) {
            // i is the position in the shrinking list and moves on only past a kept point. With n
            // = 7 and step = 3 the former points 0 and 3 stay, 1, 2, 4 and 5 go, and 6 stays
            // because j ends at 5.
            if (j % step != 0)
                waypoints->Delete(i);
            else
                ++i;
            progress.Step();
        }
    }
    // Comes after the block, when the shortened list has already been stored.
    host_.ClearMapTracks();
    logic_.View.UpdateCheckMarks();
}

void TAlbumWaypointCommands::ClearWaypoints()
{
    ComPtr<IOrvelaRoute> route = CurrentRoute();
    if (!route)
        return;
    // Taken before the question, so the route stays locked while the message box is open; the
    // destructor unlocks it on cancel too.
    TRouteLock lock(route.Get());
    if (GetDialogService().MessageBox(
            QStringLiteral("This action will delete all waypoints of the selected route. Continue?"), mdtWarning,
            mbYes | mbCancel, 1, 287) != mrYes)
        return;
    TCommandBusy busy(logic_, true);
    host_.ClearMapTracks();
    if (ComPtr<IOrvelaWaypoints> waypoints = route->GetWaypoints())
        waypoints->Clear();
    host_.ClearMapTracks();
    logic_.View.UpdateCheckMarks();
}

void TAlbumWaypointCommands::MergeChildRoutes(IOrvelaRoutes* Routes, IOrvelaWaypoints* Target, int TargetId,
                                              QStringList& Log)
{
    // The routes are gathered first because the loop below deletes them, and stepping with Next
    // through a collection that is losing members would be unreliable.
    std::vector<ComPtr<IOrvelaRoute>> routes;
    for (ComPtr<IOrvelaRoute> r = Routes->First(); r; r = Routes->Next())
        routes.push_back(r);
    for (const ComPtr<IOrvelaRoute>& r : routes) {
        if (ComPtr<IOrvelaWaypoints> w = r->GetWaypoints())
            for (int i = 0; i < w->GetCount(); ++i) {
                QString name, comment;
                double lat = 0, lon = 0, alt = 0;
                TDateTime date = 0;
                w->GetWaypoint(i, name, comment, lat, lon, alt, date);
                // Points are appended depth first: a route's own, then those of its children, then
                // the next sibling's. For route A with child A1, followed by B, the order is A,
                // A1, B; nothing is sorted by time.
                Target->Add(name, comment, lat, lon, alt, date);
            }
        ComPtr<IOrvelaPictures> pictures = r->GetPictures();
        if (pictures) {
            // A picture left out by a filter would keep the id of a route that is deleted below.
            pictures->GetFilter()->Clear();
            TPictureBatch::Run(logic_, pictures.Get(), Log, true, [TargetId](IOrvelaPicture* p) {
                p->SetRouteId(TargetId);
                return true;
            });
        }
        // One step for each route merged, at every depth, which is why MergeRoutes sizes its
        // progress by the collected child ids.
        GetDialogService().StepProgress();
        if (ComPtr<IOrvelaRoutes> children = r->GetChildren()) {
            children->GetFilter()->Clear();
            MergeChildRoutes(children.Get(), Target, TargetId, Log);
        }
        // The deletion comes last: by now the points are copied, the pictures carry the target's
        // id and the children have been merged into the target.
        r->Lock();
        r->Delete(WordTrue);
    }
}

void TAlbumWaypointCommands::MergeRoutes(bool FromPopup)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    if (GetDialogService().MessageBox(
            QStringLiteral("This action will delete all waypoints of the selected route and\r\n"
                           "replace them with waypoints from of all subordinate routes.\r\n"
                           "Subordinate routes will subsequently be removed.\r\n"
                           "Continue?"),
            mdtWarning, mbYes | mbCancel, 1, 258) != mrYes)
        return;
    // Shared by all levels of the recursion and shown once at the end.
    QStringList log;
    {
        TCommandBusy busy(logic_, false);
        TAlbumChangeScope scope(db, true, 30, uoNone, false);
        ComPtr<IOrvelaRoute> route = CurrentRoute();
        ComPtr<IOrvelaWaypoints> waypoints = route ? route->GetWaypoints() : nullptr;
        if (waypoints) {
            // Only the number of ids is used, as the length of the progress.
            ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
            route->CollectChildIds(ids.Get());
            TProgressScope progress(Str(SMergeRoutesCaption), ids->GetCount(), true);
            {
                TRouteLock lock(route.Get());
                TWaypointsUpdate update(waypoints.Get());
                // The route's own points go first, so it ends up with those of its subordinate
                // routes alone; without subordinate routes it ends up empty.
                waypoints->Clear();
                if (ComPtr<IOrvelaRoutes> children = route->GetChildren()) {
                    children->GetFilter()->Clear();
                    MergeChildRoutes(children.Get(), waypoints.Get(), route->GetId(), log);
                }
            }
            // takeChildren detaches the nodes and passes their ownership on, so they must be
            // deleted here. They stood for the routes that were just merged away.
            if (QTreeWidgetItem* node = logic_.CategoryTrees.GetSelectedNode(FromPopup))
                qDeleteAll(node->takeChildren());
        }
        ShowLog(Str(SMergeRoutesCaption), log);
    }
    host_.ClearMapTracks();
    // The moved pictures now belong to the target route, so the list has to be built again.
    logic_.PictureList.ReloadPictureList();
    host_.SelectMapForView();
}

void TAlbumWaypointCommands::ReadWaypoints(bool FromPopup)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    if (!db)
        return;
    TAlbumCategoryTrees& trees = logic_.CategoryTrees;
    const TCategoryNodeData* shown = trees.GetSelectedNodeData(FromPopup);
    TCategoryNodeData record;
    // Without a selection the record gets kind 1 and type 0, which is no route, so only the import
    // as new routes remains possible. The record is separate from the tree's data because it may
    // be replaced by the routes heading below.
    InitCategoryNodeData(shown ? shown->Kind : 1, shown ? shown->NodeType : 0, shown ? shown->ObjectId : 0, -1,
                         QString(), record);
    // Kind 2 is the routes tree and type 2 a single object in it, as opposed to type 1, the
    // heading.
    const bool routeObject = record.Kind == 2 && record.NodeType == 2;
    std::unique_ptr<IReadWaypointsResult> read = GetWaypointDialogs().ReadWaypoints(host_.DialogOwner(), routeObject);
    if (!read || read->CheckedCount() < 1)
        return;
    if (!read->AsNewRoute() && !routeObject) {
        // The points would have no route to go to.
        GetDialogService().MessageBox(Str(SNotARouteTarget), mdtWarning, mbOK, 0, 0);
        return;
    }
    // The node of the last route added, to be selected after the import; null when no node was
    // inserted.
    QTreeWidgetItem* last = nullptr;
    TXspSkinTreeView* tree = trees.Tree(2);
    {
        TCommandBusy busy(logic_, true);
        db->BeginUpdate();
        // EndUpdate has to match BeginUpdate on both ways out: once in the handler before the
        // exception travels on, once after normal completion.
        try {
            TProgressScope progress(QStringLiteral("Read Waypoints"), read->AsNewRoute() ? read->CheckedCount() : 1, false,
                                    true);
            if (read->AsNewRoute()) {
                // With a selection in another tree the command first moves to the routes heading.
                // The record then has type 1, so the new routes are created at the top level.
                if (record.Kind != 2) {
                    TCategoryNodeData root;
                    InitCategoryNodeData(2, 1, 0, -1, QString(), root);
                    trees.GoToCategory(root, nullptr, true);
                    record = root;
                }
                ComPtr<IOrvelaRoutes> target;
                QTreeWidgetItem* parent = nullptr;
                // On a selected route the new routes become its children, in the data as well as
                // in the tree.
                if (record.NodeType == 2) {
                    if (ComPtr<IOrvelaRoute> r = RouteById(db, record.ObjectId))
                        target = r->GetChildren();
                    parent = trees.GetSelectedNode(FromPopup);
                }
                // Serves the heading and also a selected route that no longer exists. The parent
                // is then set to the heading's node, or to null without a tree, in which case the
                // routes are created without nodes.
                if (!target) {
                    target = db->GetRoutes()->Clone(WordFalse);
                    TCategoryNodeData root;
                    InitCategoryNodeData(2, 1, 0, -1, QString(), root);
                    parent = tree ? FindCategoryTreeNode(tree, root) : nullptr;
                }
                for (int i = 0; i < read->CheckedCount(); ++i) {
                    progress.Describe(read->SourceName() + QStringLiteral(" (Track %1)").arg(i + 1));
                    progress.Step();
                    // Every checked track becomes a route of its own. All are added under the same
                    // source name; only the progress text numbers them.
                    ComPtr<IOrvelaRoute> r = target->AddNamed(read->SourceName());
                    {
                        TRouteLock lock(r.Get());
                        read->TransferCheckedData(i, r.Get());
                    }
                    if (parent) {
                        // The caption is read back from the route after the transfer, not taken
                        // from the source name. The parent node owns the new node once addChild
                        // has run.
                        auto* node = new TCategoryTreeNode(NewCategoryNodeData(2, 2, r->GetId(), RouteImage, QString()),
                                                           VariantToDisplayText(r->GetAttribute(QStringLiteral("Name"))));
                        SetNodeImageIndex(node, RouteImage);
                        parent->addChild(node);
                        last = node;
                    }
                }
                if (parent) {
                    parent->setExpanded(true);
                    // Sorted once after all additions; sorting moves the nodes but does not
                    // replace them, so the pointer to the last one stays valid.
                    parent->sortChildren(0, Qt::AscendingOrder);
                }
            } else if (ComPtr<IOrvelaRoute> r = RouteById(db, record.ObjectId)) {
                progress.Describe(VariantToDisplayText(r->GetAttribute(QStringLiteral("Name"))));
                progress.Step();
                TRouteLock lock(r.Get());
                // One call for the existing route, with -1 where the loop above passes a track
                // index.
                read->TransferCheckedData(-1, r.Get());
            }
        } catch (...) {
            db->EndUpdate();
            throw;
        }
        db->EndUpdate();
    }
    if (tree && last) {
        // The node is selected silently, so TreeChange is called explicitly to make the window
        // follow the new selection.
        tree->SelectNodeSilently(last);
        trees.TreeChange(tree);
        // StartLabelEdit expects that the edit has already been allowed; Editing is asked for that
        // here.
        if (trees.Editing(last))
            logic_.View.StartLabelEdit(tree, last);
    } else if (tree) {
        // No node was added, but the selected route may have gained points, so the change is still
        // passed on.
        trees.TreeChange(tree);
    }
}

void TAlbumWaypointCommands::SaveWaypoints(bool FromPopup)
{
    IOrvelaDatabase* db = logic_.State.FDatabase.Get();
    const TCategoryNodeData* record = logic_.CategoryTrees.GetSelectedNodeData(FromPopup);
    if (!db || !record)
        return;
    ComPtr<IOrvelaRoute> route = FetchCategoryById(db->GetRoutes(), record->ObjectId);
    if (!route)
        return;
    int filterIndex = 0;
    const QString file = GetDialogService().SaveFileDialog(
        QStringLiteral("Save waypoints"), QStringLiteral("GPX-Dateien (*.gpx)|*.gpx|Kartiva-Datei (*.ovw)|*.ovw"),
        QStringLiteral("ovw"), QString(), 768, filterIndex,
        VariantToDisplayText(route->GetAttribute(QStringLiteral("Name"))), nullptr);
    // No file name means there is nothing to write; the command ends before the busy state begins.
    if (file.isEmpty())
        return;
    TCommandBusy busy(logic_, false);
    ComPtr<IGPSWaypointFile> waypointFile = CoGPSWaypointFile::Create();
    ComPtr<IGPSRoute> gpsRoute = CoGPSRoute::Create();
    // The route is added while still empty and filled through the same pointer afterwards, so the
    // order relies on the file holding this very object.
    waypointFile->Get_routes()->Add(gpsRoute.Get());
    gpsRoute->Set_Identifier(VariantToDisplayText(route->GetAttribute(QStringLiteral("Name"))));
    gpsRoute->Set_Comment(VariantToDisplayText(route->GetAttribute(QStringLiteral("Description"))));
    ComPtr<IOrvelaWaypoints> waypoints = route->GetWaypoints();
    // A local guard, so that the main progress is ended even when the export throws. A route
    // without a waypoint list gives a length of 0.
    struct TMainProgress {
        explicit TMainProgress(int N) { GetDialogService().BeginMainProgress(N); }
        ~TMainProgress() { GetDialogService().EndMainProgress(); }
    } progress(waypoints ? waypoints->GetCount() : 0);
    ReplaceGpsWaypointsByRoute(route.Get(), gpsRoute->Get_Points().Get(), nullptr);
    // The format value is one above the filter index: 0, the GPX entry, becomes 1, and 1, the ovw
    // entry, becomes 2.
    waypointFile->SaveAs(file, GPSFileFormat(filterIndex + 1));
}

void TAlbumWaypointCommands::ProjectMaps()
{
    // The argument true asks for the node of the context menu.
    const TCategoryNodeData* record = logic_.CategoryTrees.GetSelectedNodeData(true);
    // Only a single project qualifies; headings and nodes of other trees are passed over without a
    // message.
    if (record && record->Kind == 3 && record->NodeType == 2)
        host_.OrganizeProjectMaps(record->ObjectId);
}
