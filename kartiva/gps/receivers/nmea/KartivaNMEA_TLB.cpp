/*
 * Supplies the dispatch tables of the three NMEA interfaces. Each adds no entries of its own and
 * links to its base interface's table; it is built on the first call and kept for the life of the
 * process.
 */
#include "kartiva/gps/receivers/nmea/KartivaNMEA_TLB.h"

const TDispTable& IGPSModuleNMEA::DispTable()
{
    static const TDispTable table(IID_IGPSModuleNMEA, QStringLiteral("IGPSModuleNMEA"), {}, &IGPSModule::DispTable());
    return table;
}

const TDispTable& IGPSReceiverNMEA::DispTable()
{
    static const TDispTable table(IID_IGPSReceiverNMEA, QStringLiteral("IGPSReceiverNMEA"), {},
                                  &IGPSInternalReceiver::DispTable());
    return table;
}

const TDispTable& ISatConstellationNMEA::DispTable()
{
    static const TDispTable table(IID_ISatConstellationNMEA, QStringLiteral("ISatConstellationNMEA"), {},
                                  &ISatConstellation::DispTable());
    return table;
}
