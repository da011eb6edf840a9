// The plug-in library of the local album store: one export, the module entry.

#include "modules/dblocal/DbModuleNX.h"

extern "C" __attribute__((visibility("default"))) void GetDbModule(IOrvelaDbModule** Module)
{
    if (!Module)
        return;
    ComPtr<IOrvelaDbModule> module(new TDbModule());
    *Module = module.Detach();
}
