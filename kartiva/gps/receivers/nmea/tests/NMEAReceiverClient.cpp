// A client process for the tests across processes: the GPS controller opens the receiver
// named by the second argument for the application named by the first. It prints
// "ready <server pid>" (or "error <message>") and answers the lines "start", "stop",
// "state" ("state <features> <status> <quality> <lat> <lon> <alt> <constellation 0/1>")
// and "quit" read from its input.

#include "kartiva/gps/GPSController.h"
#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/nmea/KartivaNMEA_TLB.h"
#include "kartiva/gps/receivers/tests/ClientCommands.h"
#include "platform/com/ComLocalServer.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        Say(QStringLiteral("error usage"));
        return 2;
    }
    ComPtr<IGPSReceiver> receiver;
    pid_t serverPid = 0;
    try {
        const ComPtr<IGPSModule> module = CreateGPSModule(QString::fromLatin1(SGPSModuleNMEAProgID));
        serverPid = platform::com::RemoteServerProcessId(module.Get());
        ComPtr<IGPSController> controller(new TGPSController);
        receiver = controller->OpenReceiver(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString());
        receiver->Set_UpdateInterval(100);
    } catch (const Exception& e) {
        Say(QStringLiteral("error ") + e.Message());
        return 1;
    }
    Say(QStringLiteral("ready %1").arg(serverPid));

    return RunClientCommands(app, [&](const QByteArray& command) {
        if (command == "start") {
            receiver->Set_Active(true);
            Say(QStringLiteral("ok"));
        } else if (command == "stop") {
            receiver->Set_Active(false);
            Say(QStringLiteral("ok"));
        } else if (command == "state") {
            double lat = 0, lon = 0, alt = 0, x = 0, y = 0, z = 0;
            receiver->GetCoordinates(lat, lon, alt, x, y, z);
            const Variant sats = receiver->Get_SatConstellation();
            const bool hasSats = !sats.IsEmpty() && !sats.IsNull() && sats.AsUnknown();
            Say(QStringLiteral("state %1 %2 %3 %4 %5 %6 %7")
                    .arg(receiver->Get_Features())
                    .arg(receiver->Get_Status())
                    .arg(receiver->Get_Quality())
                    .arg(lat, 0, 'g', 17)
                    .arg(lon, 0, 'g', 17)
                    .arg(alt, 0, 'g', 17)
                    .arg(hasSats ? 1 : 0));
        } else if (command == "quit") {
            receiver = nullptr;
            return false;
        }
        return true;
    });
}
