/*
 * Stores the properties of one point, with a lock around each read and write. Values are taken
 * unchecked here; the file reader tests ranges before it sets them. Reading latitude and then
 * longitude takes the lock twice, so another thread may change the point in between.
 */
#include "kartiva/gps/GPSWaypoint.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "platform/com/ComServ.h"

#include <bit>

namespace {
const TComClassRegistration<TGPSWaypoint> waypointClass(GPSClassInfo("GPSWaypoint"));
}

float UnknownSingle()
{
    // Builds the quiet NaN from its bits, which fixes the sign bit as well. NaN equals nothing,
    // itself included, so test for it with std::isnan.
    return std::bit_cast<float>(uint32_t(0xFFC00000u));
}

TGPSWaypoint::TGPSWaypoint() : altitude_(UnknownSingle()), depth_(UnknownSingle()) {}

QString TGPSWaypoint::Get_Identifier()
{
    // The copy is made under the lock, so a concurrent set cannot replace the text halfway.
    QMutexLocker guard(&lock_);
    return identifier_;
}
void TGPSWaypoint::Set_Identifier(const QString& Value)
{
    QMutexLocker guard(&lock_);
    identifier_ = Value;
}
QString TGPSWaypoint::Get_Comment()
{
    QMutexLocker guard(&lock_);
    return comment_;
}
void TGPSWaypoint::Set_Comment(const QString& Value)
{
    QMutexLocker guard(&lock_);
    comment_ = Value;
}
double TGPSWaypoint::Get_Time()
{
    QMutexLocker guard(&lock_);
    return time_;
}
void TGPSWaypoint::Set_Time(double Value)
{
    QMutexLocker guard(&lock_);
    time_ = Value;
}
double TGPSWaypoint::Get_Latitude()
{
    QMutexLocker guard(&lock_);
    return latitude_;
}
void TGPSWaypoint::Set_Latitude(double Value)
{
    QMutexLocker guard(&lock_);
    latitude_ = Value;
}
double TGPSWaypoint::Get_Longitude()
{
    QMutexLocker guard(&lock_);
    return longitude_;
}
void TGPSWaypoint::Set_Longitude(double Value)
{
    QMutexLocker guard(&lock_);
    longitude_ = Value;
}
float TGPSWaypoint::Get_Altitude()
{
    QMutexLocker guard(&lock_);
    return altitude_;
}
void TGPSWaypoint::Set_Altitude(float Value)
{
    QMutexLocker guard(&lock_);
    altitude_ = Value;
}
float TGPSWaypoint::Get_Depth()
{
    QMutexLocker guard(&lock_);
    return depth_;
}
void TGPSWaypoint::Set_Depth(float Value)
{
    QMutexLocker guard(&lock_);
    depth_ = Value;
}
bool TGPSWaypoint::Get_NewTrack()
{
    QMutexLocker guard(&lock_);
    return newTrack_;
}
void TGPSWaypoint::Set_NewTrack(bool Value)
{
    QMutexLocker guard(&lock_);
    newTrack_ = Value;
}
