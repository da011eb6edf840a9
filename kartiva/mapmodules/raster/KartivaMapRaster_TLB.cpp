/*
 * Builds the dispatch tables of the raster interfaces, each once, on its first request. They have
 * no entries of their own and point to the base interface's table for the inherited members.
 */
#include "kartiva/mapmodules/raster/KartivaMapRaster_TLB.h"

const TDispTable& IMapModuleRaster::DispTable()
{
    static const TDispTable table(IID_IMapModuleRaster, QStringLiteral("IMapModuleRaster"), {}, &IMapModule::DispTable());
    return table;
}

const TDispTable& IMapObjectRaster::DispTable()
{
    static const TDispTable table(IID_IMapObjectRaster, QStringLiteral("IMapObjectRaster"), {}, &IMapObject::DispTable());
    return table;
}

const TDispTable& IMapConfigRaster::DispTable()
{
    static const TDispTable table(IID_IMapConfigRaster, QStringLiteral("IMapConfigRaster"), {}, &IMapConfig::DispTable());
    return table;
}
