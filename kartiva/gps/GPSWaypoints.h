#pragma once
// The ordered list of waypoints (coclass GPSWaypoints). Assign_ refills it with copies.
// The library makes its own points and lists directly (the classes the class table hands
// out, without a lookup per point); other components create them through the Co creators.

#include "kartiva/gps/GPSObjectList.h"

class TGPSWaypoints : public TAutoObject<IGPSWaypoints> {
public:
    int32_t Get_Count() override;
    ComPtr<IGPSWaypoint> Get_Waypoint(int32_t index) override;
    void Set_Waypoint(int32_t index, IGPSWaypoint* Value) override;
    void Add(IGPSWaypoint* item) override;
    void Insert(int32_t index, IGPSWaypoint* item) override;
    void delete_(int32_t index) override;
    void Clear() override;
    // Clears the list, then appends a new point per source entry with every value copied,
    // NewTrack included, so a copied track keeps its segment starts. A failing source entry
    // stops the copy there; what was copied stays.
    void Assign_(IGPSWaypoints* source) override;

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSWaypoints"); }

private:
    TGPSObjectList<IGPSWaypoint> items_;
};
