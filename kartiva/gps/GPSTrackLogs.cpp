/*
 * Passes calls on a track list straight to TGPSObjectList, which does the locking and raises a
 * list error for an index out of range.
 */
#include "kartiva/gps/GPSTrackLogs.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "platform/com/ComServ.h"

namespace {
const TComClassRegistration<TGPSTrackLogs> listClass(GPSClassInfo("GPSTrackLogs"));
}

int32_t TGPSTrackLogs::Get_Count() { return items_.Count(); }
ComPtr<IGPSTrackLog> TGPSTrackLogs::Get_TrackLog(int32_t index) { return items_.Get(index); }
void TGPSTrackLogs::Set_TrackLog(int32_t index, IGPSTrackLog* Value) { items_.Put(index, Value); }
void TGPSTrackLogs::Add(IGPSTrackLog* item) { items_.Add(item); }
// Accepts 0 up to the count; the count itself appends.
void TGPSTrackLogs::Insert(int32_t index, IGPSTrackLog* item) { items_.Insert(index, item); }
void TGPSTrackLogs::delete_(int32_t index) { items_.Delete(index); }
void TGPSTrackLogs::Clear() { items_.Clear(); }
