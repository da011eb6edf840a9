#pragma once
// The program's body: the order in which the program comes up and goes.
//
// Start-up: the screen density, the application object, the single-instance guard (a
// second start forwards its command line and ends), the dialogs, the imaging layer, the
// makers of the singletons that belong to other parts, the main window and the full-screen
// window; then the message loop, inside which the main window first shows.
// Shut-down: the full-screen window closed and freed, the main window closed (when it still
// shows) and freed with its album windows, the quick reference freed, the singletons in
// their one order, the imaging layer last.

#include <QStringList>

#include <functional>
#include <memory>

class IFullScreenForm;
class QWidget;
class TMainForm;

struct TProgramParts {
    std::unique_ptr<IFullScreenForm> FullScreen;
    std::unique_ptr<TMainForm> MainForm;
    // The quick-reference window comes with its part of the program.
    std::unique_ptr<QWidget> QuickReference;
};

// Makers of singletons that belong to parts of the program not built into it yet: a
// scanner and camera manager without devices.
void InstallProgramCreators();

// ShutdownImaging: stops the imaging layer (ShutdownGdiplus by default).
void ShutDownProgram(TProgramParts& Parts, const std::function<void()>& ShutdownImaging = {});

// The environment variable that names a PNG file: after start-up (once the album window
// has drawn its thumbnails) the main window is written into it and the program ends.
inline constexpr char ScreenshotVariable[] = "FOTARIUM_SCREENSHOT";

int RunProgram(int argc, char** argv);
