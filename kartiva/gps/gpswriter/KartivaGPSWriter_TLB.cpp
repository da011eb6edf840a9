/*
 * Builds the table through which late-bound callers reach the writer's methods by name or by
 * dispatch id; the ids have to stay equal to those noted beside the virtual methods in the header.
 */
#include "kartiva/gps/gpswriter/KartivaGPSWriter_TLB.h"

const TDispTable& IGPSWriter::DispTable()
{
    using I = IGPSWriter;
    // A local static is initialised once, even when several threads make the first call together;
    // later calls return the same table.
    static const TDispTable table(IID_IGPSWriter, QStringLiteral("IGPSWriter"),
                                  {
                                      DispMethod("ListPhysicalPorts", 100, &I::ListPhysicalPorts),
                                      DispMethod("ListVirtualPorts", 101, &I::ListVirtualPorts),
                                      DispMethod("AddVirtualPort", 150, &I::AddVirtualPort, {"portName"}),
                                      DispMethod("DeleteVirtualPort", 151, &I::DeleteVirtualPort, {"portName"}),
                                      DispMethod("StartWriting", 200, &I::StartWriting,
                                                 {"ports", "receiver", "usedPorts"}),
                                      DispMethod("StopWriting", 201, &I::StopWriting, {"handle"}),
                                  });
    return table;
}
