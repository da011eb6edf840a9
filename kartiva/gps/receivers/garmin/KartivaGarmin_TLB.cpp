/*
 * Gives each Garmin interface a dispatch table without entries of its own, chained to the table of
 * the interface it derives from.
 */
#include "kartiva/gps/receivers/garmin/KartivaGarmin_TLB.h"

const TDispTable& IGPSModuleGarmin::DispTable()
{
    // Built on the first call, then shared.
    static const TDispTable table(IID_IGPSModuleGarmin, QStringLiteral("IGPSModuleGarmin"), {},
                                  &IGPSModule::DispTable());
    return table;
}

const TDispTable& IGPSReceiverGarmin::DispTable()
{
    static const TDispTable table(IID_IGPSReceiverGarmin, QStringLiteral("IGPSReceiverGarmin"), {},
                                  &IGPSInternalReceiver::DispTable());
    return table;
}
