/*
 * Builds the dispatch tables of the three vector interfaces: none has entries of its own, and each
 * names the table of the interface it derives from as parent, so inherited members still resolve.
 */
#include "kartiva/mapmodules/vector/KartivaMapVector_TLB.h"

const TDispTable& IMapModuleVector::DispTable()
{
    static const TDispTable table(IID_IMapModuleVector, QStringLiteral("IMapModuleVector"), {}, &IMapModule::DispTable());
    return table;
}

const TDispTable& IMapObjectVector::DispTable()
{
    static const TDispTable table(IID_IMapObjectVector, QStringLiteral("IMapObjectVector"), {}, &IMapObject::DispTable());
    return table;
}

const TDispTable& IMapConfigVector::DispTable()
{
    static const TDispTable table(IID_IMapConfigVector, QStringLiteral("IMapConfigVector"), {}, &IMapConfig::DispTable());
    return table;
}
