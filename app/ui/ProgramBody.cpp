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

int RunProgram(int argc, char** argv)
{
    // Windows are laid out for 96 pixels per inch; this must come before the application.
    SetScreenPixelsPerInch(96);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Fotarium"));
    UseDesktopIconTheme();
#ifdef FOTARIUM_VERSION
    QApplication::setApplicationVersion(QStringLiteral(FOTARIUM_VERSION));
#endif
    // The automation server: its switches, the registration of its class at every start.
    platform::com::TLocalServerHost comServer({AutomationClassFactories(), false});
    int comExit = 0;
    if (comServer.Initialize(QApplication::arguments().mid(1), comExit) == platform::com::TLocalServerHost::TStart::Exit)
        return comExit;
    const std::vector<uint32_t> classCookies = RegisterAutomationClasses();
    // The automation framework's switches are no album paths.
    const QStringList arguments = WithoutServerSwitches(QApplication::arguments().mid(1));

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
    parts.MainForm = std::make_unique<TMainForm>(arguments, &guard, &dialogs.Service());
    parts.FullScreen = CreateFullScreenForm();
    SetDialogOwnerForms(parts.MainForm.get(), parts.FullScreen.get());
    const QString screenshot = qEnvironmentVariable(ScreenshotVariable);
    {
        TMainForm* form = parts.MainForm.get();
        auto* quickRef = new TQuickRefForm(form, [form]() -> QWidget* { return form->ActiveAlbumForm(); });
        parts.QuickReference.reset(quickRef);
        quickRef->OnShowHelp = [form] { form->miHelpContentClick(); };
        quickRef->OnHidden = [form] { form->UpdateCheckMarks(); };
        form->OnToggleQuickReference = [quickRef] { quickRef->setVisible(!quickRef->isVisible()); };
        form->QuickReferenceVisible = [quickRef] { return quickRef->isVisible(); };
    }
    parts.MainForm->OnShowAbout = [form = parts.MainForm.get()] { ShowAboutDialog(form); };
    parts.MainForm->OnShowPreferences = [form = parts.MainForm.get()](int Page) { ShowPreferences(form, Page); };
    // A screenshot run is unattended: no modal welcome and no request.
    if (screenshot.isEmpty()) {
        ShowSplash(parts.MainForm.get());
        parts.MainForm->OnFirstShowFinished = [form = parts.MainForm.get()] {
            EndSplash();
            WelcomeAndUpdateCheck(form);
        };
    }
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
