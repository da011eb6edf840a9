/*
 * Keeps a track's identifier behind a lock and owns the point list that clients fill and read
 * directly.
 */
#include "kartiva/gps/GPSTrackLog.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "kartiva/gps/GPSWaypoints.h"
#include "platform/com/ComServ.h"

namespace {
const TComClassRegistration<TGPSTrackLog> trackLogClass(GPSClassInfo("GPSTrackLog"));
}

TGPSTrackLog::TGPSTrackLog() : points_(new TGPSWaypoints) {}

QString TGPSTrackLog::Get_Identifier()
{
    QMutexLocker guard(&lock_);
    return identifier_;
}
void TGPSTrackLog::Set_Identifier(const QString& Value)
{
    QMutexLocker guard(&lock_);
    identifier_ = Value;
}
ComPtr<IGPSWaypoints> TGPSTrackLog::Get_Points()
{
    // The reference is const after construction, so no lock is needed.
    return points_;
}
