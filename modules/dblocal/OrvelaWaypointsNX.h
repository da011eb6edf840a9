#pragma once
// The ordered waypoint list of one route of a local album. The whole list is held in
// memory; changes are written back as rows of the table Waypoints and as the route's
// ordered id blob, at once or, inside a batch, once at its end.

#include "common/base/XClasses.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"
#include "platform/sql/SqlQuery.h"

#include <memory>
#include <vector>

class TOrvelaDatabaseNX;
class TOrvelaRouteNX;

// The columns of a waypoint row, looked up once for all rows of a query.
struct TWaypointColumns {
    explicit TWaypointColumns(const platform::sql::Query& Row);
    int Name, Comment, Latitude, Longitude, Altitude, PositionDate;
};

// One waypoint; absent numbers are NaN. Names and comments keep their full text up to the
// column lengths (64 and 255 characters).
class TWaypoint : public TObject {
public:
    TWaypoint(const QString& Name, const QString& Comment, double Latitude, double Longitude, double Altitude,
              TDateTime PositionDate);
    static TWaypoint* CreateFromDataSet(const platform::sql::Query& Row);
    static TWaypoint* CreateFromRow(const platform::sql::Query& Row, const TWaypointColumns& Columns);

    QString Name;
    QString Comment;
    double Latitude, Longitude, Altitude;
    TDateTime PositionDate;
    uint8_t Changed = 0;
};

class TOrvelaWaypointsNX : public TComObject<IOrvelaWaypoints> {
public:
    static ComPtr<TOrvelaWaypointsNX> Create(TOrvelaDatabaseNX* Album, TOrvelaRouteNX* Route);

    int GetRouteId() override;
    int GetCount() override;
    TOrvelaBoundingBox GetBoundingBox() override { return box_; }
    void GetWaypoint(int Index, QString& Name, QString& Comment, double& Latitude, double& Longitude,
                     double& Altitude, TDateTime& PositionDate) override;
    void SetWaypoint(int Index, const QString& Name, const QString& Comment, double Latitude, double Longitude,
                     double Altitude, TDateTime PositionDate) override;
    void Add(const QString& Name, const QString& Comment, double Latitude, double Longitude, double Altitude,
             TDateTime PositionDate) override;
    void Insert(int Index, const QString& Name, const QString& Comment, double Latitude, double Longitude,
                double Altitude, TDateTime PositionDate) override;
    void Delete(int Index) override;
    void Clear() override;
    void BeginUpdate() override;
    void EndUpdate() override;

    void Reload();
    void RecomputeBounds();
    void Store();

protected:
    ~TOrvelaWaypointsNX() override;

private:
    TOrvelaWaypointsNX() = default;
    void Widen(const TWaypoint& w);
    void Changed(); // undo step outside a batch
    TWaypoint* At(int index) const;

    TOrvelaDatabaseNX* album_ = nullptr;
    ComPtr<IOrvelaDatabase> albumRef_;
    ComPtr<TOrvelaRouteNX> route_;
    std::unique_ptr<TIntegerList> list_;
    TOrvelaBoundingBox box_;
    int depth_ = 0;
    std::unique_ptr<platform::sql::Query> append_, update_, delete_;
    std::vector<int64_t> deleted_;
};
