// kartivagarmin: the Garmin receiver server. "debug" shows its window with the packet log.

#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/garmin/GPSModuleGarmin.h"
#include "platform/com/ComServ.h"

int main(int argc, char** argv)
{
    std::vector<ComPtr<TComObjectFactory>> factories = {
        MakeClassFactory<TGPSModuleGarmin>(GarminModuleClassInfo()),
        // Internal: receivers are made by GetReceiver only.
        ComPtr<TComObjectFactory>(new TComObjectFactory(GarminReceiverClassInfo(), [] { return ComPtr<IUnknown>(); })),
    };
    return RunReceiverServer(argc, argv, GarminServerLook(), std::move(factories));
}
