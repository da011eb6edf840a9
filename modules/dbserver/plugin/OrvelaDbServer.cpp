// The plug-in library of server albums: one export, the module entry.

#include "modules/dbserver/DbModuleSrv.h"
#include "modules/dbserver/ServerList.h"

extern "C" __attribute__((visibility("default"))) void GetDbModule(IOrvelaDbModule** Module)
{
    if (!Module)
        return;
    ComPtr<IOrvelaDbModule> module(new orvelasrv::TDbModule());
    *Module = module.Detach();
}

namespace {
// The list goes with the library, and with it the connections still listed.
struct TUnload {
    ~TUnload() { orvelasrv::ServerList().Clear(); }
} unload;
} // namespace
