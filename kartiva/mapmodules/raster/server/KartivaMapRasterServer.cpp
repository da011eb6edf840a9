// The raster map module as an in-process server: its classes and the four entry points.

#include "kartiva/mapmodules/raster/MapConfigRaster.h"
#include "kartiva/mapmodules/raster/MapModuleRaster.h"
#include "platform/com/ComServ.h"

namespace {

TComClassInfo ClassInfo(const Guid& ClassId, const char* ProgId, const char* Description)
{
    return LibraryClassInfo(ClassId, ProgId, Description, LIBID_KartivaMapRaster, SKartivaMapRasterLibVersion);
}

const TComClassRegistration<TMapModuleRaster> moduleClass(ClassInfo(CLSID_MapModuleRaster, SMapModuleRasterProgID,
                                                                    SMapModuleRasterDescription));
// Made this way it is a new, empty configuration. A map object needs its configuration
// and the loader, so only the module makes them.
const TComClassRegistration<TMapConfigRaster> configClass(ClassInfo(CLSID_MapConfigRaster, SMapConfigRasterProgID,
                                                                    SMapConfigRasterDescription));

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()
