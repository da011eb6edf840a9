// kartivanmea: the receiver server for GPS devices that send NMEA 0183 over a serial port.
// With "debug" its window shows each received line on the receiver's page.

#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/nmea/NMEAReceiver.h"
#include "platform/com/ComServ.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    SetNMEADebugMode(CheckDebugSwitch(arguments));
    std::vector<ComPtr<TComObjectFactory>> factories = {
        MakeClassFactory<TGPSModuleNMEA>(NMEAModuleClassInfo()),
        // Internal: receivers are made by GetReceiver only.
        ComPtr<TComObjectFactory>(new TComObjectFactory(NMEAReceiverClassInfo(), [] { return ComPtr<IUnknown>(); })),
        // Made directly, a constellation holds no satellites.
        MakeClassFactory<TSatConstellationNMEA>(NMEAConstellationClassInfo()),
    };
    return RunReceiverServer(argc, argv, NMEAServerLook(), std::move(factories));
}
