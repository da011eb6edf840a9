/*
 * Holds an ordered list of waypoint interfaces for COM callers and registers its class when the
 * library is loaded. Calls on single entries go straight to items_, so that list decides how
 * indexes and null items are treated. Copying a whole list reads the source only through its
 * interface, so the source may be another implementation.
 */
#include "kartiva/gps/GPSWaypoints.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "kartiva/gps/GPSWaypoint.h"
#include "platform/com/ComServ.h"

namespace {
const TComClassRegistration<TGPSWaypoints> waypointsClass(GPSClassInfo("GPSWaypoints"));
}

int32_t TGPSWaypoints::Get_Count() { return items_.Count(); }
ComPtr<IGPSWaypoint> TGPSWaypoints::Get_Waypoint(int32_t index) { return items_.Get(index); }
void TGPSWaypoints::Set_Waypoint(int32_t index, IGPSWaypoint* Value) { items_.Put(index, Value); }
void TGPSWaypoints::Add(IGPSWaypoint* item) { items_.Add(item); }
void TGPSWaypoints::Insert(int32_t index, IGPSWaypoint* item) { items_.Insert(index, item); }
void TGPSWaypoints::delete_(int32_t index) { items_.Delete(index); }
void TGPSWaypoints::Clear() { items_.Clear(); }

void TGPSWaypoints::Assign_(IGPSWaypoints* source)
{
    items_.Clear();
    // A null source acts like an empty one: the list has already been cleared.
    if (!source)
        return;
    const int32_t count = source->Get_Count();
    for (int32_t i = 0; i < count; ++i) {
        const ComPtr<IGPSWaypoint> from = source->Get_Waypoint(i);
        // With entry 2 null, copies of entries 0 and 1 are already in the list when this raises.
        if (!from)
            throw EOleSysError(E_POINTER);
        const ComPtr<IGPSWaypoint> copy(new TGPSWaypoint);
        copy->Set_Identifier(from->Get_Identifier());
        copy->Set_Comment(from->Get_Comment());
        copy->Set_Time(from->Get_Time());
        copy->Set_Latitude(from->Get_Latitude());
        copy->Set_Longitude(from->Get_Longitude());
        copy->Set_Altitude(from->Get_Altitude());
        copy->Set_Depth(from->Get_Depth());
        copy->Set_NewTrack(from->Get_NewTrack());
        items_.Add(copy.Get());
    }
}
