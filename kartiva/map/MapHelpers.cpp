/*
 * Answers a map's name, description and sub-map flag straight from its XML, with a file name
 * taking precedence over a configuration text.
 */
#include "kartiva/map/MapHelpers.h"

#include "common/maps/description/KartivaMapDocument.h"
#include "kartiva/mapintf/MapDescriptionLookup.h"

bool TMapHelpers::MapInfo(const QString& mapFile, const QString& configString, QString& mapName, QString& mapDesc,
                          bool& isMultiMap)
{
    // Cleared before loading, so both texts are empty when no description is found.
    mapName.clear();
    mapDesc.clear();
    ComPtr<IXMLKartivaMap> Description;
    if (!mapFile.isEmpty())
        Description = LoadMapDescription(mapFile);
    else if (!configString.isEmpty())
        Description = LoadKartivaMap(configString, QString());
    if (!Description)
        return false;
    mapName = Description->Get_Name();
    mapDesc = Description->Get_Description();
    isMultiMap = Description->Get_MultiMap()->GetCount() > 0;
    return true;
}
