// A client process for the tests across processes. Arguments: mode ("controller": the GPS
// controller opens a configured receiver by name; "module": the simulation module's
// GetReceiver by configuration string), the application name, the receiver name or the
// configuration. It prints "ready <server pid>" (or "error <message>") and then answers
// the lines "start", "stop", "pos" (prints "pos <lat> <lon> <status>"), "release" and
// "quit" read from its input.

#include "kartiva/gps/GPSController.h"
#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/simulation/KartivaSimulation_TLB.h"
#include "kartiva/gps/receivers/tests/ClientCommands.h"
#include "platform/com/ComLocalServer.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        Say(QStringLiteral("error usage"));
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString appName = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    ComPtr<IGPSReceiver> receiver;
    ComPtr<IGPSInternalReceiver> internal;
    pid_t serverPid = 0;
    try {
        const ComPtr<IGPSModule> module = CreateGPSModule(QString::fromLatin1(SGPSModuleSimulationProgID));
        serverPid = platform::com::RemoteServerProcessId(module.Get());
        if (mode == QLatin1String("controller")) {
            ComPtr<IGPSController> controller(new TGPSController);
            receiver = controller->OpenReceiver(appName, target, QString());
        } else {
            internal = module->GetReceiver(appName, target, QString());
        }
    } catch (const Exception& e) {
        Say(QStringLiteral("error ") + e.Message());
        return 1;
    }
    Say(QStringLiteral("ready %1").arg(serverPid));

    return RunClientCommands(app, [&](const QByteArray& command) {
        if (command == "start") {
            if (receiver)
                receiver->Set_Active(true);
            else if (internal)
                internal->Start();
            Say(QStringLiteral("ok"));
        } else if (command == "stop") {
            if (receiver)
                receiver->Set_Active(false);
            else if (internal)
                internal->Stop();
            Say(QStringLiteral("ok"));
        } else if (command == "pos") {
            double lat = 0, lon = 0, alt = 0, x = 0, y = 0, z = 0;
            int32_t status = 0;
            if (receiver) {
                receiver->GetCoordinates(lat, lon, alt, x, y, z);
                status = receiver->Get_Status();
            } else if (internal) {
                internal->GetCoordinates(lat, lon, alt);
                status = internal->Get_Status();
            }
            Say(QStringLiteral("pos %1 %2 %3").arg(lat, 0, 'g', 17).arg(lon, 0, 'g', 17).arg(status));
        } else if (command == "release") {
            receiver = nullptr;
            internal = nullptr;
            Say(QStringLiteral("ok"));
        } else if (command == "quit") {
            receiver = nullptr;
            internal = nullptr;
            return false;
        }
        return true;
    });
}
