/*
 * Builds a coclass's registration record by finding its exact, case-sensitive name in the type
 * library's class table; each record gets apartment threading and multiple instances, and an
 * unknown name raises EAssertionFailed.
 */
#include "kartiva/gps/GPSClassInfo.h"

#include <cstring>

TComClassInfo GPSClassInfo(const char* CoClass)
{
    for (const TGPSCoClassInfo& c : KartivaGPSCoClasses()) {
        if (std::strcmp(c.Name, CoClass) == 0)
            return {c.ClassId,
                    KartivaGPSProgID(c.Name),
                    QString::fromUtf8(c.Help),
                    TThreadingModel::tmApartment,
                    TClassInstancing::ciMultiInstance,
                    LIBID_KartivaGPS,
                    QString::fromLatin1(SKartivaGPSVersion)};
    }
    throw EAssertionFailed(QStringLiteral("No class %1 in the type library").arg(QLatin1String(CoClass)));
}
