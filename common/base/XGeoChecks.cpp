/*
 * Tells why a coordinate cannot be used: an empty string means acceptable, and latitude and
 * longitude share one range test around zero.
 */
#include "common/base/XGeoChecks.h"

#include <cmath>

namespace {

QString Fault(const char* What, double Value, double Limit)
{
    if (std::isfinite(Value) && std::fabs(Value) <= Limit)
        return {};
    // Seventeen digits keep a value just past the limit, such as 90.00000000000001, from being
    // printed as 90.
    return QStringLiteral("%1 %2 is not a number from %3 to %4")
        .arg(QLatin1String(What), QString::number(Value, 'g', 17))
        .arg(-Limit)
        .arg(Limit);
}

} // namespace

QString LatitudeFault(double Value)
{
    return Fault("latitude", Value, 90);
}

QString LongitudeFault(double Value)
{
    return Fault("longitude", Value, 180);
}

QString AltitudeFault(double Value)
{
    if (std::isinf(Value))
        return QStringLiteral("altitude %1 is not finite").arg(QString::number(Value));
    return {};
}

QString PositionFault(double Latitude, double Longitude)
{
    const QString latitude = LatitudeFault(Latitude);
    return latitude.isEmpty() ? LongitudeFault(Longitude) : latitude;
}
