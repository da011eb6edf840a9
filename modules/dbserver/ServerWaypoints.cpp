/*
 * Keeps a route's waypoints in a vector that answers the reads, and passes changes on to the
 * server's waypoint service. The constructor fetches and decodes the list; SetWaypoint, Insert and
 * Delete then run through Change, which wraps their edit in the checks, the undo record and a new
 * bounding box. The counter updates_ picks the path: at zero an edit calls the server first and
 * then alters the vector, above zero it alters the vector alone and the outermost EndUpdate sends
 * the result. Insert passes its vector position to the server, so both lists must keep the same
 * order.
 */
#include "modules/dbserver/ServerWaypoints.h"

#include "modules/dbserver/ServerBusy.h"
#include "modules/dbserver/ServerByteLists.h"
#include "platform/rtl/Classes.h"

#include <cmath>
#include <limits>

namespace orvelasrv {

using namespace orvelasoap;

namespace {

class TOrvelaWaypointsSrv final : public TComObject<IOrvelaWaypoints> {
public:
    TOrvelaWaypointsSrv(TDatabaseRef Db, int RouteId) : db_(std::move(Db)), routeId_(RouteId)
    {
        // Uses db_ because Db has already been moved from. The cursor object ends with the
        // constructor body, also when loading throws.
        const TBusyCursor busy(db_->Connection());
        list_ = DecodeWaypointList(Routes().getWaypointsBytes(db_->Session(), Route()));
        ComputeBox();
    }

    int GetRouteId() override { return routeId_; }
    int GetCount() override { return int(list_.size()); }
    TOrvelaBoundingBox GetBoundingBox() override { return box_; }
    void GetWaypoint(int Index, QString& Name, QString& Comment, double& Latitude, double& Longitude, double& Altitude,
                     TDateTime& PositionDate) override
    {
        // Cleared ahead of the index check, so a refused index leaves both texts empty, while the
        // numbers and the date are not written.
        Name.clear();
        Comment.clear();
        db_->Run([&] {
            const WaypointPar& w = list_[CheckIndex(Index, int(list_.size()) - 1)];
            Name = w.name;
            Comment = w.comment;
            Latitude = w.latitude;
            Longitude = w.longitude;
            Altitude = w.altitude;
            // A waypoint without a date is handed out as NaN, and Record turns NaN back into an
            // absent date. A date of 0 remains a real date.
            PositionDate = w.positionDate.value_or(std::numeric_limits<double>::quiet_NaN());
        });
    }
    void SetWaypoint(int Index, const QString& Name, const QString& Comment, double Latitude, double Longitude,
                     double Altitude, TDateTime PositionDate) override
    {
        Change([&] {
            const size_t i = CheckIndex(Index, int(list_.size()) - 1);
            WaypointPar w = Record(Name, Comment, Latitude, Longitude, Altitude, PositionDate);
            // The fresh record has no id from the server, so it takes over the old one; update
            // gets no other key to find the waypoint by.
            w.id = list_[i].id;
            // The server comes before the list: if the call throws, list_ still holds the old
            // waypoint.
            if (updates_ == 0)
                db_->Services().Waypoints().update(db_->Session(), w);
            list_[i] = std::move(w);
        });
    }
    void Add(const QString& Name, const QString& Comment, double Latitude, double Longitude, double Altitude,
             TDateTime PositionDate) override
    {
        Insert(int(list_.size()), Name, Comment, Latitude, Longitude, Altitude, PositionDate);
    }
    void Insert(int Index, const QString& Name, const QString& Comment, double Latitude, double Longitude,
                double Altitude, TDateTime PositionDate) override
    {
        Change([&] {
            // The size itself is a valid position here, unlike in SetWaypoint and Delete: with 3
            // waypoints, index 3 appends and 4 is refused.
            const size_t i = CheckIndex(Index, int(list_.size()));
            WaypointPar w = Record(Name, Comment, Latitude, Longitude, Altitude, PositionDate);
            // The id comes from the server's answer. A waypoint added inside an update has to wait
            // for EndUpdate to get one.
            if (updates_ == 0)
                w.id = db_->Services().Waypoints().insert(db_->Session(), Route(), w, Index).id;
            list_.insert(list_.begin() + ptrdiff_t(i), std::move(w));
        });
    }
    void Delete(int Index) override
    {
        Change([&] {
            const size_t i = CheckIndex(Index, int(list_.size()) - 1);
            // The id is read from the element, so this must happen before the erase.
            if (updates_ == 0)
                db_->Services().Waypoints().delete_(db_->Session(), list_[i].id);
            list_.erase(list_.begin() + ptrdiff_t(i));
        });
    }
    void Clear() override
    {
        // Sent at once even inside an update: the closing replacement then holds only
        // what came after it.
        db_->Run([&] {
            db_->CheckWritable();
            // Inside an update BeginUpdate has already made the undo record.
            if (updates_ == 0)
                RecordUndo();
            db_->Services().Waypoints().clear(db_->Session(), Route());
            list_.clear();
            ComputeBox();
            db_->AfterChange();
        });
    }
    void BeginUpdate() override
    {
        db_->Run([&] {
            if (updates_ == 0)
                RecordUndo();
            ++updates_;
        });
    }
    void EndUpdate() override
    {
        db_->Run([&] {
            // An EndUpdate without a matching BeginUpdate is ignored, which keeps the counter from
            // going below zero.
            if (updates_ == 0)
                return;
            // Updates nest: after two BeginUpdate calls the first EndUpdate goes from 2 to 1 and
            // returns, the second reaches 0 and sends the list.
            if (--updates_ > 0)
                return;
            const std::vector<int64_t> ids =
                db_->Services().Waypoints().replace(db_->Session(), Route(), EncodeWaypointList(list_));
            // Ids are matched by position. Later single changes address waypoints by these ids, so
            // the old ones must not stay; the second bound guards against a shorter answer.
            for (size_t i = 0; i < list_.size() && i < ids.size(); ++i)
                list_[i].id = ids[i];
            db_->AfterChange();
        });
    }

private:
    RoutesServiceIF& Routes() const { return db_->Services().Routes(); }
    int64_t Route() const { return WideId(routeId_); }
    void RecordUndo() { db_->RecordUndo(undo::WaypointList, undo::Change, static_cast<IUnknown*>(this)); }
    // Callers pass the highest index they allow. For an empty list that is -1 when reading or
    // deleting, so any index is refused.
    static size_t CheckIndex(int Index, int Last)
    {
        if (Index < 0 || Index > Last)
            RaiseListError(SListIndexError, Index);
        return size_t(Index);
    }
    static WaypointPar Record(const QString& Name, const QString& Comment, double Latitude, double Longitude,
                              double Altitude, TDateTime PositionDate)
    {
        WaypointPar w;
        w.name = Name;
        w.comment = Comment;
        w.latitude = Latitude;
        w.longitude = Longitude;
        w.altitude = Altitude;
        if (!std::isnan(PositionDate))
            w.positionDate = PositionDate;
        return w;
    }
    // A change: the read-only check; outside an update the undo record and the server call
    // before the list changes, then the after-change hook.
    template <class Body>
    void Change(Body&& B)
    {
        db_->Run([&] {
            db_->CheckWritable();
            if (updates_ == 0)
                RecordUndo();
            B();
            ComputeBox();
            if (updates_ == 0)
                db_->AfterChange();
        });
    }
    void ComputeBox()
    {
        TOrvelaBoundingBox b;
        // Start values beyond any coordinate, so the first waypoint sets all four edges. An empty
        // list keeps them, giving a box whose West is greater than its East.
        b.West = 1.7e308;
        b.East = -1.7e308;
        b.North = -1.7e308;
        b.South = 1.7e308;
        for (const WaypointPar& w : list_) {
            b.West = std::min(b.West, w.longitude);
            b.East = std::max(b.East, w.longitude);
            b.North = std::max(b.North, w.latitude);
            b.South = std::min(b.South, w.latitude);
        }
        box_ = b;
    }

    TDatabaseRef db_;
    int routeId_;
    std::vector<WaypointPar> list_;
    TOrvelaBoundingBox box_;
    int updates_ = 0;
};

} // namespace

ComPtr<IOrvelaWaypoints> MakeWaypointsSrv(TDatabaseRef Db, int RouteId)
{
    return ComPtr<IOrvelaWaypoints>(new TOrvelaWaypointsSrv(std::move(Db), RouteId));
}

} // namespace orvelasrv
