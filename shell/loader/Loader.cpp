// loader: unpacks the files appended to this program, runs the chosen one, waits for it and
// removes them again. It takes no arguments. Without a display it unpacks silently.

#include "shell/loader/LoaderRun.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    std::unique_ptr<QCoreApplication> app;
    if (display)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    TLoaderOptions options;
    options.Self = QStringLiteral("/proc/self/exe");
    options.Windowed = display;
    QString message;
    const int code = RunLoader(options, message);
    if (!message.isEmpty()) {
        std::fprintf(stderr, "loader: %s\n", message.toLocal8Bit().constData());
        if (display && qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Loader"), message);
    }
    return code;
}
