/*
 * Keeps a route's waypoints as a list that pairs a row id with a TWaypoint object, and writes
 * edits back to the database. Create() fills the list through Reload(), which joins the route's id
 * order with the rows of Waypoints. An edit checks its input, calls Changed() for the undo step,
 * alters the list and ends in Store(). The id -1 marks a point without a row, the point's own
 * Changed flag a row to update, and deleted_ the rows to remove; Store() works off these three.
 * While depth_ is above 0, edits neither record an undo step nor write.
 */
#include "modules/dblocal/OrvelaWaypointsNX.h"
#include "common/base/XGeoChecks.h"

#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaFoldersNX.h"

#include <QHash>
#include <cmath>
#include <limits>

using platform::sql::Query;
using platform::sql::Value;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NULL becomes NaN, the mark for an absent number in TWaypoint; NaNOrNull() is the way back, so a
// missing altitude does not turn into 0.
double NumberOrNaN(const Value& v)
{
    return v.IsNull() ? kNaN : v.AsFloat();
}

Value NaNOrNull(double v)
{
    return std::isnan(v) ? Value() : Value(v);
}

Value TextOrNull(const QString& s)
{
    return s.isEmpty() ? Value() : Value(s);
}

} // namespace

// Longer texts are cut here without an error. The limits count QString's UTF-16 units, so a
// character outside the basic plane uses two of the 64 or 255.
TWaypoint::TWaypoint(const QString& Name_, const QString& Comment_, double Latitude_, double Longitude_,
                     double Altitude_, TDateTime PositionDate_)
    : Name(Name_.left(64)), Comment(Comment_.left(255)), Latitude(Latitude_), Longitude(Longitude_),
      Altitude(Altitude_), PositionDate(PositionDate_)
{
}

// The caller owns the new object; Reload() hands it to the owning list. Changed stays 0, so a
// point just read is not written back.
TWaypoint* TWaypoint::CreateFromDataSet(const Query& Row)
{
    return new TWaypoint(Row.AsString(QStringLiteral("Name")), Row.AsString(QStringLiteral("Comment")),
                         NumberOrNaN(Row.Field(QStringLiteral("Latitude"))),
                         NumberOrNaN(Row.Field(QStringLiteral("Longitude"))),
                         NumberOrNaN(Row.Field(QStringLiteral("Altitude"))),
                         NumberOrNaN(Row.Field(QStringLiteral("PositionDate"))));
}

ComPtr<TOrvelaWaypointsNX> TOrvelaWaypointsNX::Create(TOrvelaDatabaseNX* Album, TOrvelaRouteNX* Route)
{
    ComPtr<TOrvelaWaypointsNX> w(new TOrvelaWaypointsNX());
    // The raw pointer is for calls, the counted reference beside it keeps the album alive as long
    // as this list.
    w->album_ = Album;
    w->albumRef_ = Album;
    w->route_ = Route;
    w->list_ = std::make_unique<TIntegerList>();
    // The list frees a TWaypoint when its entry is deleted or cleared, so no other code here
    // deletes one.
    w->list_->SetOwnsObjects(true);
    auto& db = Album->Store().Db();
    w->append_ = std::make_unique<Query>(db, QStringLiteral("INSERT INTO Waypoints (Route_ID) VALUES (:route)"));
    w->update_ = std::make_unique<Query>(db, QStringLiteral("UPDATE Waypoints\r\n"
                                                            "SET Name = :name, Comment = :comment,\r\n"
                                                            "    Latitude = :lat, Longitude = :lon, Altitude = :alt, "
                                                            "PositionDate = :posDate\r\n"
                                                            "WHERE ID = :id"));
    w->delete_ = std::make_unique<Query>(db, QStringLiteral("DELETE FROM Waypoints\r\nWHERE ID = :id"));
    // The three statements write, so they are prepared just for a writable album. Store() calls
    // CheckWritable() before it binds them.
    if (!Album->Store().ReadOnly) {
        w->append_->Prepare();
        w->update_->Prepare();
        w->delete_->Prepare();
    }
    w->Reload();
    return w;
}

// Members go in reverse order of declaration, so the statements are freed before the album
// reference is dropped. Nothing is stored here: edits of a batch that never reached its
// EndUpdate() are lost.
TOrvelaWaypointsNX::~TOrvelaWaypointsNX() = default;

void TOrvelaWaypointsNX::Widen(const TWaypoint& w)
{
    // A point that lacks either coordinate has no place on the map and is left out whole;
    // otherwise the one it has would stretch the box.
    if (std::isnan(w.Latitude) || std::isnan(w.Longitude))
        return;
    box_.West = std::min(box_.West, w.Longitude);
    box_.East = std::max(box_.East, w.Longitude);
    box_.North = std::max(box_.North, w.Latitude);
    box_.South = std::min(box_.South, w.Latitude);
}

// Widen() can just enlarge the box, so after a removal it is built anew from the points that
// remain.
void TOrvelaWaypointsNX::RecomputeBounds()
{
    box_ = TOrvelaBoundingBox();
    for (int i = 0; i < list_->Count(); ++i)
        if (auto* w = static_cast<TWaypoint*>(list_->GetObject(i)))
            Widen(*w);
}

void TOrvelaWaypointsNX::Reload()
{
    list_->Clear();
    deleted_.clear();
    box_ = TOrvelaBoundingBox();
    route_->ReadWaypointIds(*list_);
    // First entry of every id, so that rows find their place without a search per row.
    QHash<int64_t, int> first;
    // Runs from the back because a later insert of the same key replaces the earlier one. For the
    // ids 5, 7, 5 the hash gets 5 at 2, 7 at 1, then 5 at 0, so the first place wins.
    for (int i = list_->Count() - 1; i >= 0; --i)
        first.insert(list_->GetValue(i), i);
    Query q(album_->Store().Db(), QStringLiteral("SELECT * FROM Waypoints WHERE Route_ID = :route"));
    q.Bind(QStringLiteral("route"), route_->GetId());
    q.Open();
    for (; !q.Eof(); q.Next()) {
        TWaypoint* w = TWaypoint::CreateFromDataSet(q);
        const int64_t id = q.AsInt64(QStringLiteral("ID"));
        const auto it = first.constFind(id);
        // A row whose id the route's list does not name, or whose place is already filled, goes to
        // the end instead of being lost.
        if (it == first.constEnd() || list_->GetObject(*it)) {
            list_->AddObject(id, w);
        } else {
            list_->SetObject(*it, w);
        }
        Widen(*w);
    }
    // Entries still without an object are ids with no row, or repeats of an id. Later code uses
    // the object without a null check, so they must go; counting down keeps the indexes still to
    // be visited valid.
    for (int i = list_->Count() - 1; i >= 0; --i)
        if (!list_->GetObject(i))
            list_->Delete(i);
}

TWaypoint* TOrvelaWaypointsNX::At(int index) const
{
    list_->GetValue(index); // the list's own index check
    return static_cast<TWaypoint*>(list_->GetObject(index));
}

void TOrvelaWaypointsNX::Changed()
{
    // BeginUpdate() calls this before it raises depth_, so a whole batch gets one undo step and
    // the edits inside it add none.
    if (depth_ == 0)
        album_->RecordUndo(ukWaypoints, 0, this, Variant());
}

int TOrvelaWaypointsNX::GetRouteId()
{
    return album_->Run([&] { return route_->GetId(); });
}

int TOrvelaWaypointsNX::GetCount()
{
    return list_->Count();
}

void TOrvelaWaypointsNX::GetWaypoint(int Index, QString& Name, QString& Comment, double& Latitude,
                                     double& Longitude, double& Altitude, TDateTime& PositionDate)
{
    album_->Run([&] {
        const TWaypoint* w = At(Index);
        Name = w->Name;
        Comment = w->Comment;
        Latitude = w->Latitude;
        Longitude = w->Longitude;
        Altitude = w->Altitude;
        PositionDate = w->PositionDate;
    });
}

namespace {

// NaN stands for an absent value; a value that is there lies on Earth, or is refused.
void CheckWaypoint(double Latitude, double Longitude, double Altitude)
{
    // The first fault found is the one reported: altitude, then latitude, then longitude.
    QString fault = AltitudeFault(Altitude);
    if (fault.isEmpty() && !std::isnan(Latitude))
        fault = LatitudeFault(Latitude);
    if (fault.isEmpty() && !std::isnan(Longitude))
        fault = LongitudeFault(Longitude);
    if (!fault.isEmpty())
        throw Exception(QStringLiteral("Invalid waypoint: %1").arg(fault));
}

} // namespace

void TOrvelaWaypointsNX::SetWaypoint(int Index, const QString& Name, const QString& Comment, double Latitude,
                                     double Longitude, double Altitude, TDateTime PositionDate)
{
    album_->Run([&] {
        TWaypoint* w = At(Index);
        // Index and values are checked before Changed(), so a refused call leaves neither an undo
        // step nor a half-made edit.
        CheckWaypoint(Latitude, Longitude, Altitude);
        Changed();
        *w = TWaypoint(Name, Comment, Latitude, Longitude, Altitude, PositionDate);
        // The assignment also copied the flag of the new object, which is 0, so it is set
        // afterwards. Without it Store() would skip the row.
        w->Changed = 1;
        Store();
    });
}

void TOrvelaWaypointsNX::Add(const QString& Name, const QString& Comment, double Latitude, double Longitude,
                             double Altitude, TDateTime PositionDate)
{
    Insert(GetCount(), Name, Comment, Latitude, Longitude, Altitude, PositionDate);
}

void TOrvelaWaypointsNX::Insert(int Index, const QString& Name, const QString& Comment, double Latitude,
                                double Longitude, double Altitude, TDateTime PositionDate)
{
    album_->Run([&] {
        // Index may equal the count, which appends; the list's own check would refuse that, so it
        // is asked just for an index outside 0 to count.
        if (Index < 0 || Index > list_->Count())
            list_->GetValue(Index); // raises the list's index error
        CheckWaypoint(Latitude, Longitude, Altitude);
        Changed();
        auto w = std::make_unique<TWaypoint>(Name, Comment, Latitude, Longitude, Altitude, PositionDate);
        w->Changed = 1;
        Widen(*w);
        // The entry is made first with id -1 and no object, then takes over the point. Until
        // release() the unique_ptr frees the point if something throws.
        list_->Insert(Index, -1);
        list_->SetObject(Index, w.release());
        Store();
    });
}

void TOrvelaWaypointsNX::Delete(int Index)
{
    album_->Run([&] {
        // Reading the id first also raises the list's index error before an undo step is recorded.
        const int64_t id = list_->GetValue(Index);
        Changed();
        // A point still at -1 has no row, for instance when it was added in the same batch, so
        // there is nothing to delete in the table.
        if (id >= 0)
            deleted_.push_back(id);
        list_->Delete(Index);
        RecomputeBounds();
        Store();
    });
}

void TOrvelaWaypointsNX::Clear()
{
    album_->Run([&] {
        Changed();
        // The ids must be collected before the list is emptied, as they are kept nowhere else for
        // Store() to delete by.
        for (int i = 0; i < list_->Count(); ++i)
            if (list_->GetValue(i) >= 0)
                deleted_.push_back(list_->GetValue(i));
        list_->Clear();
        RecomputeBounds();
        Store();
    });
}

void TOrvelaWaypointsNX::BeginUpdate()
{
    album_->Run([&] {
        Changed();
        ++depth_;
    });
}

void TOrvelaWaypointsNX::EndUpdate()
{
    album_->Run([&] {
        // Batches nest: from depth 2 the first call goes to 1 and writes nothing, the second goes
        // to 0 and stores. A surplus call leaves depth_ at 0.
        if (depth_ > 0)
            --depth_;
        if (depth_ == 0)
            Store();
    });
}

void TOrvelaWaypointsNX::Store()
{
    if (depth_ > 0)
        return;
    album_->CheckWritable();
    // One transaction: a track of thousands of points is one pass of writes. When it
    // fails, the records written in it are marked for the next Store again.
    std::vector<int> appended, written;
    try {
        platform::sql::Transaction batch(album_->Store().Db());
        for (int i = 0; i < list_->Count(); ++i) {
            auto* w = static_cast<TWaypoint*>(list_->GetObject(i));
            int64_t id = list_->GetValue(i);
            // Untouched rows cost no write; a point at -1 is written whatever its flag says.
            if (id != -1 && !w->Changed)
                continue;
            // A new row is inserted with its route alone and gets its columns from the update
            // below, so new and changed points share one path.
            if (id == -1) {
                append_->Bind(QStringLiteral("route"), route_->GetId());
                append_->ExecSQL();
                id = album_->Store().Db().LastInsertRowId();
                list_->SetValue(i, id);
                appended.push_back(i);
            }
            update_->Bind(QStringLiteral("name"), TextOrNull(w->Name));
            update_->Bind(QStringLiteral("comment"), TextOrNull(w->Comment));
            update_->Bind(QStringLiteral("lat"), NaNOrNull(w->Latitude));
            update_->Bind(QStringLiteral("lon"), NaNOrNull(w->Longitude));
            update_->Bind(QStringLiteral("alt"), NaNOrNull(w->Altitude));
            update_->Bind(QStringLiteral("posDate"), NaNOrNull(w->PositionDate));
            update_->Bind(QStringLiteral("id"), static_cast<long long>(id));
            update_->ExecSQL();
            w->Changed = 0;
            written.push_back(i);
        }
        for (int64_t id : deleted_) {
            delete_->Bind(QStringLiteral("id"), static_cast<long long>(id));
            delete_->ExecSQL();
        }
        batch.Commit();
    } catch (...) {
        for (int i : written)
            static_cast<TWaypoint*>(list_->GetObject(i))->Changed = 1;
        // Without the commit the inserted rows do not stay, so these ids would point at nothing;
        // back at -1, the points are inserted again by the next Store(). deleted_ is still full
        // for the same reason.
        for (int i : appended)
            list_->SetValue(i, -1);
        throw;
    }
    // Reached after the commit. The route's id list is written last, when each point has its real
    // id and no -1 is left in it.
    deleted_.clear();
    route_->WriteWaypointIds(*list_);
}
