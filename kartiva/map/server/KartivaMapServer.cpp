// The map library as an in-process server: its creatable classes and the four entry
// points. The classes are registered when the library loads.

#include "kartiva/map/CoordList.h"
#include "kartiva/map/KorMapControl.h"
#include "kartiva/map/KorMapNavigator.h"
#include "kartiva/map/MapController.h"
#include "kartiva/map/MapConverter.h"
#include "kartiva/map/MapHelpers.h"
#include "platform/com/ComServ.h"

namespace {

TComClassInfo ClassInfo(const Guid& ClassId, const char* ProgId, const char* Description)
{
    return LibraryClassInfo(ClassId, ProgId, Description, LIBID_KartivaMap, SKartivaMapLibVersion);
}

const TComClassRegistration<TMapController> controllerClass(ClassInfo(CLSID_MapController, SMapControllerProgID,
                                                                      SMapControllerDescription));
const TComClassRegistration<TMapHelpers> helpersClass(ClassInfo(CLSID_MapHelpers, SMapHelpersProgID,
                                                                SMapHelpersDescription));
const TComClassRegistration<TMapConverter> converterClass(ClassInfo(CLSID_MapConverter, SMapConverterProgID,
                                                                    SMapConverterDescription));
const TComClassRegistration<TCoordList> coordListClass(ClassInfo(CLSID_CoordList, SCoordListProgID,
                                                                 SCoordListDescription));
// The control: the object is its widget, so hosts create it on the main thread.
const TComClassRegistration<TKorMapControl> controlClass(ClassInfo(CLSID_KorMapControl, SKorMapControlProgID,
                                                                   SKorMapControlDescription));
const TComClassRegistration<TKorMapNavigator> navigatorClass(ClassInfo(CLSID_KorMapNavigator, SKorMapNavigatorProgID,
                                                                       SKorMapNavigatorDescription));

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()
