/*
 * Opens albums in the host's album windows and turns command lines into album, import or device
 * requests. The first start goes through ReopenLastAlbum and ProcessCommandLine, a second start
 * through SecondInstanceCommandLine and HandleForwardedArguments; both paths meet in
 * OpenAlbumList, ImportFiles and ImportListFile. Windows, menus and timers are reached through the
 * host, and FAlbumCounter supplies the window numbers. The backup module has its own loader, which
 * keeps the library loaded for as long as it holds the module object.
 */
#include "app/ui/MainFormStartup.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "app/ui/CommandLine.h"
#include "app/ui/MainFormFrame.h"
#include "app/ui/Splash.h"
#include "common/base/XFileHelpers.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QFileInfo>

const char* const SFileNotFound = "File '%s' not found";
const char* const SOpenAlbumFirst = "You need to open an album first.";
const char* const SDirectXRequired = "%s requires DirectX 8.0 or higher.";
const char* const SInternalError = "Interner Fehler.";
const char* const SProgramName = "Fotarium";

namespace {

// Each %s in the pattern is replaced, and the inserted value is not searched again: SFileNotFound
// with /a/b gives File '/a/b' not found.
QString Fill(const char* pattern, const QString& value)
{
    return QString::fromLatin1(pattern).replace(QLatin1String("%s"), value);
}

// The album file's path as the registry shares albums: its real path.
QString AlbumPath(const QString& FileName)
{
    return TDBServer::AlbumKey(FileName);
}

// Runs one guarded step of the start-up: an error is shown in the application's own box.
template <class F>
void Guarded(F&& step)
{
    // EAbort ends the step silently and Exception ends it with a box; anything else passes through
    // to the caller.
    try {
        step();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        TMainFormLogic::ShowStandardException(e.Message());
    }
}

} // namespace

void TMainFormLogic::ShowException(const QString& Message)
{
    GetDialogService().MessageBox(Message, mdtError, mbOK, 0, 0);
}

void TMainFormLogic::ShowStandardException(const QString& Message)
{
    GetDialogService().MessageBox(Message, mdtCustom, mbOK, 0, 0);
}

// An album file that is already open has its window raised, and ReadOnly then has no effect.
// Otherwise the file must exist before the wait window shows and the loader is entered.
void TMainFormLogic::OpenAlbum(const QString& FileName, bool ReadOnly)
{
    const QString file = FileName.isEmpty() ? FileName : QFileInfo(FileName).absoluteFilePath();
    // Server albums are never matched: each request for a descriptor opens a window.
    const QString key = AlbumPath(file);
    for (int i = 0; i < host_.AlbumWindowCount(); ++i) {
        IAlbumWindow* window = host_.AlbumWindow(i);
        IOrvelaDatabase* db = window ? window->AlbumDatabase() : nullptr;
        if (db && db->GetDatabaseKind() != dbkServer && AlbumPath(db->GetFileName()) == key) {
            window->BringToFront();
            return;
        }
    }
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        // A file that is gone also leaves the recent list, hence the menu update on this path.
        GetUserSettings()->RemoveRecent(file);
        ShowException(Fill(SFileNotFound, file));
        host_.UpdateMenus();
        host_.UpdateCheckMarks();
        return;
    }
    host_.ShowWaitWindow();
    ComPtr<IObjectLoader> loader = GetObjectLoader();
    // The two catches below swallow what they name, so EndAccess and HideWaitWindow still run
    // after such a failure to open.
    loader->BeginAccess();
    bool opened = false;
    try {
        // Before the album opens, so that an album that fails stays in the list.
        GetUserSettings()->AddRecent(file);
        QString message;
        host_.CreateAlbumWindow(file, ReadOnly, FAlbumCounter, message);
        if (!message.isEmpty())
            GetDialogService().MessageBox(message, mdtInformation, mbOK, 0, 0);
        // Raised only once the window exists, so a failed album uses up no number: with the
        // counter at 3, a failure leaves 3 for the next album and a success makes it 4.
        ++FAlbumCounter;
        opened = true;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e.Message());
    }
    loader->EndAccess();
    host_.HideWaitWindow();
    if (opened) {
        host_.UpdateMenus();
        host_.UpdateCheckMarks();
    }
}

void TMainFormLogic::OpenAlbumList(const QStringList& List)
{
    for (QString entry : List) {
        // A quoted "a b" has 5 characters; mid(1, 3) leaves the 3 between the quotes.
        if (entry.startsWith(u'"'))
            entry = entry.mid(1, entry.size() - 2);
        OpenAlbum(entry, false);
    }
}

void TMainFormLogic::ImportFiles(const QStringList& List)
{
    if (IAlbumWindow* active = host_.ActiveAlbumWindow())
        active->ImportFiles(List);
    else
        ShowException(QString::fromLatin1(SOpenAlbumFirst));
}

void TMainFormLogic::ImportListFile(const QString& FileName)
{
    const QStringList entries = ReadListFileNamed(FileName);
    // The file is only removed where the shell extension writes it; elsewhere it may be
    // anyone's file.
    if (IsDeletableListFile(FileName))
        DeleteFileChecked(FileName, true);
    ImportFiles(entries);
}

void TMainFormLogic::SecondInstanceCommandLine(const QString& CommandLine, bool& KeepSecondInstance)
{
    KeepSecondInstance = false;
    if (!FStarted)
        return;
    const QStringList arguments = WithoutServerSwitches(SplitCommandLine(CommandLine));
    if (arguments.isEmpty())
        return;
    // The arguments are captured by value because the posted call may run after this method has
    // returned; this object must still exist by then.
    if (Post)
        Post([this, arguments] { HandleForwardedArguments(arguments); });
    else
        HandleForwardedArguments(arguments);
}

void TMainFormLogic::HandleForwardedArguments(const QStringList& Arguments)
{
    try {
        switch (CommandLineKind(Arguments)) {
        case TCommandLineKind::None:
            break;
        case TCommandLineKind::StiDevice:
            // Unlike at the first start, the device is looked up from the identifier in the first
            // argument, and nothing happens without an active album or a matching device.
            if (IAlbumWindow* active = host_.ActiveAlbumWindow())
                if (TWiaDevice* device = host_.FindDevice(StiDeviceIdentifier(Arguments.first())))
                    active->ImportFromDevice(device);
            break;
        case TCommandLineKind::ImportFiles:
            ImportFiles(Arguments.mid(1));
            break;
        case TCommandLineKind::ImportList:
            // value(1) yields an empty name when the list file is left out, where indexing would
            // go out of range.
            ImportListFile(Arguments.value(1));
            break;
        case TCommandLineKind::OpenAlbums:
            OpenAlbumList(Arguments);
            break;
        }
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e.Message());
    }
}

void TMainFormLogic::ReopenLastAlbum(const QStringList& Arguments, bool ReopenWanted, const QStringList& Opened)
{
    if (!ReopenWanted || !ReopenLastAlbumAllowed(Arguments))
        return;
    SetSplashStatus(QStringLiteral("Loading last photoalbum..."));
    Guarded([&] { OpenAlbumList(Opened); });
}

// Works like HandleForwardedArguments, but trims the arguments first, shows errors through Guarded
// and leaves a device import to the timer.
void TMainFormLogic::ProcessCommandLine(const QStringList& Arguments)
{
    QStringList list;
    for (const QString& argument : Arguments)
        list << argument.trimmed();
    if (list.isEmpty())
        return;
    Guarded([&] {
        switch (CommandLineKind(list)) {
        case TCommandLineKind::None:
            break;
        case TCommandLineKind::StiDevice:
            if (host_.ActiveAlbumWindow())
                host_.StartStiLaunchTimer();
            break;
        case TCommandLineKind::ImportFiles:
            ImportFiles(list.mid(1));
            break;
        case TCommandLineKind::ImportList:
            ImportListFile(list.value(1));
            break;
        case TCommandLineKind::OpenAlbums:
            OpenAlbumList(list);
            break;
        }
    });
}

void TMainFormLogic::StiLaunchTimer()
{
    // Asked again, because the album window seen when the timer was started may have closed since.
    IAlbumWindow* active = host_.ActiveAlbumWindow();
    if (!active)
        return;
    if (TWiaDevice* device = host_.LaunchDevice())
        active->ImportFromDevice(device);
}

void TMainFormLogic::CheckDirectX(uint32_t Version)
{
    // 8.0 packs to 8 x 65536 = 524288; 7.1 packs to 459008 and brings the warning.
    if (DirectXTooOld(Version))
        GetDialogService().MessageBox(Fill(SDirectXRequired, QString::fromLatin1(SProgramName)), mdtWarning, mbOK, 0, 0);
}

void TBackupModuleLoader::Load(const QString& LibraryPath)
{
    Unload();
    if (!FBackupLibrary.TryLoad(LibraryPath))
        return;
    try {
        if (!FBackupLibrary.Proc("GetBackupModule"))
            throw Exception(QString::fromLatin1(SInternalError));
        FBackupModule = GetModuleEntry<IOrvelaBackupModule>(FBackupLibrary, "GetBackupModule");
        if (!FBackupModule)
            throw Exception(QString::fromLatin1(SInternalError));
    } catch (...) {
        // The program goes on without the module, whatever went wrong.
        Unload();
    }
}

void TBackupModuleLoader::Unload()
{
    // The module goes before its library, because releasing it runs code that lies in the library.
    FBackupModule.Reset();
    FBackupLibrary.Unload();
}

QString BackupModuleLibraryPath()
{
    // The program folder as the installation registered it, else the running program's.
    QString folder;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium")) && reg.ValueExists(QStringLiteral("InstallDir")))
        folder = reg.ReadString(QStringLiteral("InstallDir"));
    // Covers a missing key, a missing value and an empty value alike.
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    return folder + QStringLiteral("/liborvelabackup.so");
}
