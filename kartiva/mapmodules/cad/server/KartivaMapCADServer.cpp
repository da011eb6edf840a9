// The CAD map module as an in-process server: its classes and the four entry points.

#include "kartiva/mapmodules/cad/MapConfigCAD.h"
#include "kartiva/mapmodules/cad/MapModuleCAD.h"
#include "platform/com/ComServ.h"

namespace {

TComClassInfo ClassInfo(const Guid& ClassId, const char* ProgId, const char* Description)
{
    return LibraryClassInfo(ClassId, ProgId, Description, LIBID_KartivaMapCAD, SKartivaMapCADLibVersion);
}

const TComClassRegistration<TMapModuleCAD> moduleClass(ClassInfo(CLSID_MapModuleCAD, SMapModuleCADProgID,
                                                                    SMapModuleCADDescription));
// Made this way it is a new, empty configuration.
const TComClassRegistration<TMapConfigCAD> configClass(ClassInfo(CLSID_MapConfigCAD, SMapConfigCADProgID,
                                                                 SMapConfigCADDescription));

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()
