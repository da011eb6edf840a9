/*
 * Holds a route's number and texts behind one lock, taken for a single read or write, so two calls
 * in a row can see another thread's change between them.
 */
#include "kartiva/gps/GPSRoute.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "kartiva/gps/GPSWaypoints.h"
#include "platform/com/ComServ.h"

namespace {
const TComClassRegistration<TGPSRoute> routeClass(GPSClassInfo("GPSRoute"));
}

TGPSRoute::TGPSRoute() : points_(new TGPSWaypoints) {}

int8_t TGPSRoute::Get_Number()
{
    QMutexLocker guard(&lock_);
    return number_;
}
void TGPSRoute::Set_Number(int8_t Value)
{
    QMutexLocker guard(&lock_);
    number_ = Value;
}
QString TGPSRoute::Get_Identifier()
{
    QMutexLocker guard(&lock_);
    return identifier_;
}
void TGPSRoute::Set_Identifier(const QString& Value)
{
    QMutexLocker guard(&lock_);
    identifier_ = Value;
}
QString TGPSRoute::Get_Comment()
{
    QMutexLocker guard(&lock_);
    return comment_;
}
void TGPSRoute::Set_Comment(const QString& Value)
{
    QMutexLocker guard(&lock_);
    comment_ = Value;
}
ComPtr<IGPSWaypoints> TGPSRoute::Get_Points()
{
    // Needs no lock: the const reference is set in the constructor and stays the same.
    return points_;
}
