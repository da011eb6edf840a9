// A second client process for the tests across processes: takes the Garmin module's
// receiver for the configuration string in its argument, prints "ready", then answers
// "start" and "pos" (the receiver's own GetCoordinates, "pos <lat> <lon>") read from its
// input; "quit" ends it.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/garmin/KartivaGarmin_TLB.h"
#include "kartiva/gps/receivers/tests/ClientCommands.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        Say(QStringLiteral("error usage"));
        return 2;
    }
    ComPtr<IGPSInternalReceiver> receiver;
    try {
        const ComPtr<IGPSModule> module = CreateGPSModule(QString::fromLatin1(SGPSModuleGarminProgID));
        receiver = module->GetReceiver(QStringLiteral("Client B"), QString::fromLocal8Bit(argv[1]), QString());
    } catch (const Exception& e) {
        Say(QStringLiteral("error ") + e.Message());
        return 1;
    }
    Say(QStringLiteral("ready"));
    return RunClientCommands(app, [&](const QByteArray& command) {
        if (command == "start") {
            receiver->Start();
            Say(QStringLiteral("ok"));
        } else if (command == "pos") {
            double lat = 0, lon = 0, alt = 0;
            receiver->GetCoordinates(lat, lon, alt);
            Say(QStringLiteral("pos %1 %2").arg(lat, 0, 'g', 17).arg(lon, 0, 'g', 17));
        } else if (command == "quit") {
            receiver->Stop();
            receiver = nullptr;
            return false;
        }
        return true;
    });
}
