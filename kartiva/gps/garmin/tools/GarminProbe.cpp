// Identifies a Garmin receiver the way the receiver server starts: product request, product
// data, protocol array. "garminprobe usb" uses the first USB receiver, any other argument
// names a serial port. With -v every frame or packet written (>) and received (<) is shown.

#include "kartiva/gps/garmin/GarminRecords.h"
#include "kartiva/gps/garmin/GarminTransport.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool verbose = args.removeAll(QStringLiteral("-v")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: garminprobe [-v] usb|<serial port>\n");
        return 2;
    }
    std::unique_ptr<TTransport> link;
    if (args[0] == QLatin1String("usb"))
        link = std::make_unique<TUsbTransport>();
    else
        link = std::make_unique<TSerialTransport>(args[0]);
    if (verbose)
        link->OnLog = [](TTransport*, int direction, const QByteArray& data) {
            std::printf("%c %s\n", direction == 0 ? '>' : '<', data.toHex(' ').constData());
        };
    try {
        link->Open();
        link->Send(254, {});
        uint16_t id = 0;
        QByteArray data;
        link->WaitFor({255});
        link->Pop(id, data);
        const TGarminProductData product = DecodeProductData(data);
        std::printf("product %d, software %d.%02d: %s\n", product.ProductId, product.SoftwareVersion / 100,
                    product.SoftwareVersion % 100, product.Description.toLocal8Bit().constData());
        try {
            link->WaitFor({253});
            link->Pop(id, data);
            for (const TGarminCapability& c : DecodeProtocolArray(data)) {
                std::printf("protocol %d", int(c.Protocol));
                for (const TGarminDataType t : c.DataTypes)
                    if (t != dtUnknown)
                        std::printf(" %s", DataTypeName(t).toLatin1().constData());
                std::printf("\n");
            }
        } catch (const EGarminTimedOut&) {
            std::printf("no protocol array\n");
        }
        QCoreApplication::processEvents(); // the last log lines
        link->Close();
    } catch (const Exception& e) {
        QCoreApplication::processEvents();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
