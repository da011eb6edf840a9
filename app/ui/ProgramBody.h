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
class TSingleInstanceGuard;
class TSkinnedDialogService;

struct TProgramParts {
    std::unique_ptr<IFullScreenForm> FullScreen;
    std::unique_ptr<TMainForm> MainForm;
    // The quick-reference window, made the first time it shows.
    std::unique_ptr<QWidget> QuickReference;
};

// What the command line asks before the program starts: Exit with Output (usage or
// version on stdout, ExitCode 0; an unknown option's error and the usage, ExitCode 1), or
// the Arguments the program handles (album paths and its switches; the automation
// framework's switches and a "--" that ends the options left out).
struct TProgramOptions {
    bool Exit = false;
    int ExitCode = 0;
    QString Output;
    QStringList Arguments;
};
// CommandLine holds the program's path first.
TProgramOptions ParseProgramOptions(const QStringList& CommandLine);
// The version of this build ("0.1.0").
QString ProgramVersion();

// The main window (with Arguments, the guard and the dialog service), the full-screen
// window and their wiring; the splash, and the welcome question and update check at the
// end of the start-up, unless Unattended. The caller shows the main window, inside whose
// first showing the start-up runs.
void MakeProgramWindows(TProgramParts& Parts, const QStringList& Arguments, TSingleInstanceGuard* Guard,
                        TSkinnedDialogService* Dialogs, bool Unattended);

// Makers of singletons that belong to parts of the program not built into it yet: a
// scanner and camera manager without devices.
void InstallProgramCreators();

// ShutdownImaging: stops the imaging layer (ShutdownGdiplus by default).
void ShutDownProgram(TProgramParts& Parts, const std::function<void()>& ShutdownImaging = {});

// The environment variable that names a PNG file: after start-up (once the album window
// has drawn its thumbnails) the main window is written into it and the program ends.
inline constexpr char ScreenshotVariable[] = "FOTARIUM_SCREENSHOT";

int RunProgram(int argc, char** argv);
