// The vector map module as an in-process server: its classes and the four entry points.

#include "kartiva/mapmodules/vector/MapModuleVector.h"
#include "platform/com/ComServ.h"

namespace {

TComClassInfo ClassInfo(const Guid& ClassId, const char* ProgId, const char* Description)
{
    return LibraryClassInfo(ClassId, ProgId, Description, LIBID_KartivaMapVector, SKartivaMapVectorLibVersion);
}

const TComClassRegistration<TMapModuleVector> moduleClass(ClassInfo(CLSID_MapModuleVector, SMapModuleVectorProgID,
                                                                    SMapModuleVectorDescription));
// The configuration is not creatable, and a map object needs one: only the module makes them.

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()
