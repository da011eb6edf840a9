/*
 * Builds the dispatch tables of the three CAD interfaces on first use; each has an empty member
 * list and refers to the table of its map library base.
 */
#include "kartiva/mapmodules/cad/KartivaMapCAD_TLB.h"

const TDispTable& IMapModuleCAD::DispTable()
{
    static const TDispTable table(IID_IMapModuleCAD, QStringLiteral("IMapModuleCAD"), {}, &IMapModule::DispTable());
    return table;
}

const TDispTable& IMapObjectCAD::DispTable()
{
    static const TDispTable table(IID_IMapObjectCAD, QStringLiteral("IMapObjectCAD"), {}, &IMapObject::DispTable());
    return table;
}

const TDispTable& IMapConfigCAD::DispTable()
{
    static const TDispTable table(IID_IMapConfigCAD, QStringLiteral("IMapConfigCAD"), {}, &IMapConfig::DispTable());
    return table;
}
