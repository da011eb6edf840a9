// kartivagpswriter: the NMEA writer server. Started by COM it serves the one writer object
// until its last client lets go; started by hand it holds a writer itself and shows a tray
// icon. "SILENT" as first argument keeps the server from showing messages of its own.

#include "kartiva/gps/gpswriter/FormMain.h"
#include "kartiva/gps/gpswriter/GPSWriter.h"
#include "platform/com/ComLocalServer.h"
#include "platform/registry/RegistryStore.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    std::vector<ComPtr<TComObjectFactory>> factories = {ComPtr<TComObjectFactory>(new TComObjectFactory(
        GPSWriterClassInfo(), [] { return ComPtr<IUnknown>(static_cast<IUnknown*>(TGPSWriter::Shared().Get())); }))};
    platform::com::TLocalServerHost host({std::move(factories), true});
    int exitCode = 0;
    if (host.Initialize(arguments, exitCode) == platform::com::TLocalServerHost::TStart::Exit)
        return exitCode;
    const bool byHand = !host.StartedByCom();
    // The server shows no messages of its own; "SILENT" asks for nothing more here.

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    if (byHand && !AcquireSingleInstance()) {
        std::fprintf(stderr, "%s\n", SAlreadyRunning);
        // Without a screen nobody could close the box.
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::information(nullptr, QStringLiteral("KartivaGPSWriter"), QString::fromUtf8(SAlreadyRunning));
        return 0;
    }

    QString error;
    if (!host.Listen(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    int code = 0;
    {
        std::unique_ptr<TFormMain> window;
        try {
            window = std::make_unique<TFormMain>(byHand);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
            host.StopListening();
            return 1;
        }
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, [&window] {
                char c = 0;
                [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
                window->mnuExitClick();
            });
            struct sigaction sa {};
            sa.sa_handler = OnTerminate;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(SIGTERM, &sa, nullptr);
            ::sigaction(SIGINT, &sa, nullptr);
        }
        std::printf("ready\n");
        std::fflush(stdout);
        code = app.exec();
        host.StopListening();
        // Clients that still hold the writer lose it; its ports go with it.
        host.ReleaseAllObjects();
    }
    platform::registry::flushAll();
    std::fflush(nullptr);
    ::_exit(code);
}
