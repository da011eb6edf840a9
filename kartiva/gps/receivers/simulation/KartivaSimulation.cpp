// kartivasimulation: the simulation receiver server. Its window is never shown.

#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/simulation/SimulationReceiver.h"
#include "platform/com/ComServ.h"

int main(int argc, char** argv)
{
    std::vector<ComPtr<TComObjectFactory>> factories = {
        MakeClassFactory<TGPSModuleSimulation>(SimulationModuleClassInfo()),
        // Internal: receivers are made by GetReceiver only.
        ComPtr<TComObjectFactory>(
            new TComObjectFactory(SimulationReceiverClassInfo(), [] { return ComPtr<IUnknown>(); })),
    };
    return RunReceiverServer(argc, argv, SimulationServerLook(), std::move(factories));
}
