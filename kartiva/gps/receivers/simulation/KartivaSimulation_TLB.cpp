/*
 * Builds each simulation interface's dispatch table once, on first use, with an empty member list
 * and the table of the interface it extends as parent.
 */
#include "kartiva/gps/receivers/simulation/KartivaSimulation_TLB.h"

const TDispTable& IGPSModuleSimulation::DispTable()
{
    static const TDispTable table(IID_IGPSModuleSimulation, QStringLiteral("IGPSModuleSimulation"), {},
                                  &IGPSModule::DispTable());
    return table;
}

const TDispTable& IGPSReceiverSimulation::DispTable()
{
    static const TDispTable table(IID_IGPSReceiverSimulation, QStringLiteral("IGPSReceiverSimulation"), {},
                                  &IGPSInternalReceiver::DispTable());
    return table;
}
