/*
 * Passes calls on a route list straight to TGPSObjectList, which locks, checks the index and
 * raises a list error when it is out of range.
 */
#include "kartiva/gps/GPSRoutes.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "platform/com/ComServ.h"

namespace {
const TComClassRegistration<TGPSRoutes> listClass(GPSClassInfo("GPSRoutes"));
}

int32_t TGPSRoutes::Get_Count() { return items_.Count(); }
ComPtr<IGPSRoute> TGPSRoutes::Get_Route(int32_t index) { return items_.Get(index); }
void TGPSRoutes::Set_Route(int32_t index, IGPSRoute* Value) { items_.Put(index, Value); }
void TGPSRoutes::Add(IGPSRoute* item) { items_.Add(item); }
// An index equal to the count appends.
void TGPSRoutes::Insert(int32_t index, IGPSRoute* item) { items_.Insert(index, item); }
void TGPSRoutes::delete_(int32_t index) { items_.Delete(index); }
void TGPSRoutes::Clear() { items_.Clear(); }
