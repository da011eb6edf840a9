#include "app/ui/ProgramBody.h"

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/FullScreenForm.h"
#include "app/dialogs/ProgramSearchDialogs.h"
#include "app/import/AlbumTransfer.h"
#include "app/import/ImportInterfaces.h"
#include "app/ui/AboutBox.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/CommandLine.h"
#include "app/ui/MainForm.h"
#include "app/ui/OrvelinaApp.h"
#include "app/ui/Preferences.h"
#include "app/ui/ProgramMapDialogs.h"
#include "app/ui/QuickRef.h"
#include "app/ui/SingleInstance.h"
#include "app/ui/SkinnedDialogService.h"
#include "app/ui/Splash.h"
#include "app/ui/UpdateCheck.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "controls/acquire/WiaComp.h"
#include "controls/dialogs/DialogHelpers.h"
#include "controls/skin/SkinLoader.h"
#include "model/mapentries/MapEntry.h"
#include "model/presentation/MapEntries.h"
#include "platform/com/ComLocalServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

// Waits for the album window's first thumbnails, then writes the screenshot and closes.
void ScheduleScreenshot(TMainForm* Form, const QString& FileName)
{
    auto* timer = new QTimer(Form);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, Form, [Form, FileName, timer, clock] {
        TAlbumForm* album = Form->ActiveAlbumForm();
        const bool ready = Form->Started() && (!album || album->VisibleThumbnailsPainted());
        if (!ready && clock->elapsed() < 20000)
            return;
        timer->stop();
        // One more round of events, so that what was just loaded is drawn.
        QApplication::processEvents();
        if (!Form->SaveScreenshot(FileName))
            std::fprintf(stderr, "The screenshot %s could not be written.\n", qPrintable(FileName));
        Form->close();
    });
    timer->start();
}

} // namespace

QString ProgramVersion()
{
#ifdef FOTARIUM_VERSION
    return QStringLiteral(FOTARIUM_VERSION);
#else
    return {};
#endif
}

TProgramOptions ParseProgramOptions(const QStringList& CommandLine)
{
    TProgramOptions out;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fotarium keeps photo albums with maps and GPS.\n\n"
        "Without arguments it opens the album that was active when it last ended (when the\n"
        "preferences ask for it). A Fotarium that runs already is handed the command line.\n\n"
        "  /I FILE...   imports pictures and folders into the active album\n"
        "  /II LIST     imports the files named in a list file of the shell extension"));
    // "-help" as well as "--help", as the automation switches are written with one dash.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("albums"), QStringLiteral("Album files to open."),
                                 QStringLiteral("[album...]"));
    // The automation framework's switches are its own.
    const QStringList line = QStringList{CommandLine.value(0)} + WithoutServerSwitches(CommandLine.mid(1));
    if (!parser.parse(line)) {
        out.Exit = true;
        out.ExitCode = 1;
        out.Output = parser.errorText() + QStringLiteral("\n\n") + parser.helpText();
        return out;
    }
    if (parser.isSet(help)) {
        out.Exit = true;
        out.Output = parser.helpText();
        return out;
    }
    if (parser.isSet(version)) {
        out.Exit = true;
        out.Output = QStringLiteral("Fotarium %1\n").arg(ProgramVersion());
        return out;
    }
    out.Arguments = parser.positionalArguments();
    return out;
}

void InstallProgramCreators()
{
    TGlobalCreators& creators = GlobalCreators();
    if (!creators.WiaManager)
        creators.WiaManager = [] { return std::make_unique<TWiaManager>(nullptr, nullptr); };
    // The map entries give the core's map lists real maps.
    if (!creators.MapEntryFromFile)
        creators.MapEntryFromFile = [](const QString& File, IMapController* C) {
            return TMapEntryImpl::CreateFromFile(File, C);
        };
    SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    SetMapEntrySorter(SortMapEntryList);
    InitMapEntries();
    if (!GetImportAssistantFactory())
        SetImportAssistantFactory(RealImportAssistantFactory());
    // A factory installed before (by a test) stays.
    if (TFullScreenFormFactory own = SetFullScreenFormFactory({}))
        SetFullScreenFormFactory(std::move(own));
    else
        InstallFullScreenFormFactory();
    static TProgramMapDialogs mapDialogs;
    if (!GetMapDialogs())
        SetMapDialogs(&mapDialogs);
    static TProgramSearchDialogs searchDialogs;
    if (!GetSearchDialogs())
        SetSearchDialogs(&searchDialogs);
    if (!GetAlbumTransfer())
        InstallAlbumTransfer();
}

void ShutDownProgram(TProgramParts& Parts, const std::function<void()>& ShutdownImaging)
{
    if (Parts.FullScreen) {
        if (Parts.FullScreen->IsVisible())
            Parts.FullScreen->CloseFullScreen();
        SetDialogOwnerForms(nullptr, nullptr);
        Parts.FullScreen.reset();
    }
    if (Parts.QuickReference)
        Parts.QuickReference->hide();
    if (Parts.MainForm) {
        if (Parts.MainForm->isVisible())
            Parts.MainForm->close();
        Parts.MainForm.reset();
    }
    Parts.QuickReference.reset();
    FreeGlobals();
    FinishMapEntries(); // after the global maps, which save their layers into the store
    if (ShutdownImaging)
        ShutdownImaging();
    else
        ShutdownGdiplus();
}

void MakeProgramWindows(TProgramParts& Parts, const QStringList& Arguments, TSingleInstanceGuard* Guard,
                  TSkinnedDialogService* Dialogs, bool Unattended)
{
    Parts.MainForm = std::make_unique<TMainForm>(Arguments, Guard, Dialogs);
    Parts.FullScreen = CreateFullScreenForm();
    SetDialogOwnerForms(Parts.MainForm.get(), Parts.FullScreen.get());
    TMainForm* form = Parts.MainForm.get();
    // The quick reference is made the first time it shows.
    auto quickRef = [&Parts, form]() -> TQuickRefForm* {
        if (!Parts.QuickReference) {
            auto* made = new TQuickRefForm(form, [form]() -> QWidget* { return form->ActiveAlbumForm(); });
            Parts.QuickReference.reset(made);
            made->OnShowHelp = [form] { form->miHelpContentClick(); };
            made->OnHidden = [form] { form->UpdateCheckMarks(); };
        }
        return static_cast<TQuickRefForm*>(Parts.QuickReference.get());
    };
    form->OnToggleQuickReference = [quickRef] {
        TQuickRefForm* window = quickRef();
        window->setVisible(!window->isVisible());
    };
    form->QuickReferenceVisible = [&Parts] { return Parts.QuickReference && Parts.QuickReference->isVisible(); };
    form->OnShowAbout = [form] { ShowAboutDialog(form); };
    form->OnShowPreferences = [form](int Page) { ShowPreferences(form, Page); };
    // An unattended run asks nothing and makes no request.
    if (!Unattended) {
        ShowSplash(form);
        form->OnFirstShowFinished = [form] {
            EndSplash();
            // The first showing runs before the main window is on the screen, and the splash
            // stays on top of everything: the welcome question waits for both.
            AfterSplash(form, [form] { WelcomeAndUpdateCheck(form); });
        };
    }
}

int RunProgram(int argc, char** argv)
{
    // --help and --version need no display: they are answered before the application. Other
    // errors wait for it, which takes Qt's own options (-platform, -style) off the line.
    {
        QCoreApplication options(argc, argv);
        const TProgramOptions parsed = ParseProgramOptions(QCoreApplication::arguments());
        if (parsed.Exit && parsed.ExitCode == 0) {
            std::fputs(qPrintable(parsed.Output), stdout);
            return 0;
        }
    }
    // Windows are laid out for 96 pixels per inch; this must come before the application.
    SetScreenPixelsPerInch(96);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fotarium"));
    UseDesktopIconTheme();
    QApplication::setApplicationVersion(ProgramVersion());
    // The automation server: its switches, the registration of its class at every start.
    platform::com::TLocalServerHost comServer({AutomationClassFactories(), false});
    int comExit = 0;
    if (comServer.Initialize(QApplication::arguments().mid(1), comExit) == platform::com::TLocalServerHost::TStart::Exit)
        return comExit;
    const std::vector<uint32_t> classCookies = RegisterAutomationClasses();
    // The automation framework's switches are no album paths, and "--" ended the options.
    const TProgramOptions options = ParseProgramOptions(QApplication::arguments());
    if (options.Exit) {
        std::fputs(qPrintable(options.Output), options.ExitCode == 0 ? stdout : stderr);
        return options.ExitCode;
    }
    const QStringList arguments = options.Arguments;

    TSingleInstanceGuard guard;
    switch (guard.Start(JoinCommandLine(QApplication::applicationFilePath(), arguments))) {
    case TSingleInstanceGuard::TStartResult::Forwarded:
        return 0;
    case TSingleInstanceGuard::TStartResult::Failed:
        std::fprintf(stderr, "Fotarium runs already and does not answer: %s\n", qPrintable(guard.LastError()));
        return 1;
    case TSingleInstanceGuard::TStartResult::First:
        break;
    }

    TProgramDialogs dialogs;
    StartupGdiplus();
    InstallProgramCreators();

    TProgramParts parts;
    const QString screenshot = qEnvironmentVariable(ScreenshotVariable);
    MakeProgramWindows(parts, arguments, &guard, &dialogs.Service(), !screenshot.isEmpty());
    // Before the first showing: its welcome may wait for the user while a client waits for the socket.
    QString comError;
    if (!comServer.Listen(comError))
        std::fprintf(stderr, "The automation server is not available: %s\n", qPrintable(comError));
    parts.MainForm->show();
    if (!screenshot.isEmpty())
        ScheduleScreenshot(parts.MainForm.get(), screenshot);
    QApplication::setQuitOnLastWindowClosed(true);
    const int result = QApplication::exec();
    ShutDownProgram(parts);
    comServer.StopListening();
    RevokeAutomationClasses(classCookies);
    return result;
}
