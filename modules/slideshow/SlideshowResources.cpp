/*
 * Finds embedded files by exact, case-sensitive name in the table generated at build time, and
 * builds loader names.
 */
#include "modules/slideshow/SlideshowResources.h"

#include "platform/rtl/SysUtils.h"

#include <QString>

QByteArray SlideshowResource(const QString& Name)
{
    for (int i = 0; i < SlideshowResourceCount; ++i) {
        const TSlideshowResourceEntry& e = SlideshowResourceTable[i];
        // The returned array borrows the table's static bytes, so nothing is copied.
        if (Name == QLatin1String(e.Name))
            return QByteArray::fromRawData(reinterpret_cast<const char*>(e.Data), qsizetype(e.Size));
    }
    throw Exception(QStringLiteral("Resource %1 not found").arg(Name));
}

// Mode 2 gives "FLASH_LOADER_MODE_2_SWF"; the range isn't checked here.
QString LoaderResourceName(int Mode)
{
    return QStringLiteral("FLASH_LOADER_MODE_%1_SWF").arg(Mode);
}
