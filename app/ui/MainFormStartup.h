#pragma once
// The main window's start-up work without its widgets: opening albums in album windows,
// the command line of the program and of a second start, the import requests, the
// backup module, and the orders in which the window and the program come up and go.
//
// The main window (TMainForm) is the host: it owns the album windows and the wait window
// and refreshes its menus; tests drive this class with a host of their own.

#include "model/OrvelaIntf.h"
#include "model/OrvelaModuleIntf.h"
#include "platform/com/ModuleLoader.h"

#include <QString>
#include <QStringList>

#include <functional>

class TWiaDevice;

// What the main window asks of an album window.
class IAlbumWindow {
public:
    virtual ~IAlbumWindow() = default;
    virtual IOrvelaDatabase* AlbumDatabase() = 0;
    virtual int WindowNumber() = 0;
    // Brings the window to the front and gives it the focus.
    virtual void BringToFront() = 0;
    // Imports pictures and folders into the album.
    virtual void ImportFiles(const QStringList& Paths) = 0;
    virtual void ImportFromDevice(TWiaDevice* Device) = 0;
    // Asks the window to close; false when it stays (the user kept unsaved edits).
    virtual bool CloseWindow() = 0;
};

class IMainFormHost {
public:
    virtual ~IMainFormHost() = default;
    // The album windows in the order of the MDI area.
    virtual int AlbumWindowCount() = 0;
    virtual IAlbumWindow* AlbumWindow(int Index) = 0;
    virtual IAlbumWindow* ActiveAlbumWindow() = 0;
    // Makes, shows and activates the album window of FileName; raises what opening the
    // album raises, and then no window remains.
    virtual IAlbumWindow* CreateAlbumWindow(const QString& FileName, bool ReadOnly, int WindowNumber,
                                            QString& Message) = 0;
    virtual void ShowWaitWindow() = 0;
    virtual void HideWaitWindow() = 0;
    virtual void UpdateMenus() = 0;
    virtual void UpdateCheckMarks() = 0;
    // The still-image launch timer (1 ms, once).
    virtual void StartStiLaunchTimer() = 0;
    // The device that launched the program, and the device of an identifier; none when
    // there is none.
    virtual TWiaDevice* LaunchDevice() = 0;
    virtual TWiaDevice* FindDevice(const QString& DeviceId) = 0;
};

extern const char* const SFileNotFound;        // "File '%s' not found"
extern const char* const SOpenAlbumFirst;      // "You need to open an album first."
extern const char* const SDirectXRequired;     // "%s requires DirectX 8.0 or higher."
extern const char* const SInternalError;       // "Interner Fehler."
extern const char* const SProgramName;         // "Fotarium"

class TMainFormLogic {
public:
    explicit TMainFormLogic(IMainFormHost& Host) : host_(Host) {}

    // Number of the next album window; 1 from the first showing of the main window.
    int FAlbumCounter = 0;
    // True once the first showing of the main window has finished; forwarded lines are
    // dropped until then.
    bool FStarted = false;

    void OpenAlbum(const QString& FileName, bool ReadOnly);
    void OpenAlbumList(const QStringList& List);
    void ImportFiles(const QStringList& List);
    void ImportListFile(const QString& FileName);
    // Runs a forwarded request later (the main window posts it to its event loop, so that
    // the second start has its answer before any box shows); empty: at once.
    std::function<void(std::function<void()>)> Post;

    // The second start's command line; KeepSecondInstance is always false.
    void SecondInstanceCommandLine(const QString& CommandLine, bool& KeepSecondInstance);
    // What a forwarded line asks for, once it is split (SecondInstanceCommandLine posts it).
    void HandleForwardedArguments(const QStringList& Arguments);

    // Steps 10 and 11 of the first showing: the album of the last exit, then the command
    // line (arguments as given, without the program). Each step shows its own error in
    // the application's box and start-up goes on.
    void ReopenLastAlbum(const QStringList& Arguments, bool ReopenWanted, const QStringList& Opened);
    void ProcessCommandLine(const QStringList& Arguments);
    // The still-image launch timer's work.
    void StiLaunchTimer();

    // The DirectX check of the first showing: the warning below 8.0.
    static void CheckDirectX(uint32_t Version);

    // Shows an error the way the application's error handler does (the skinned error box).
    static void ShowException(const QString& Message);
    // Shows an error in the application's own box (titled with the application title).
    static void ShowStandardException(const QString& Message);

private:
    IMainFormHost& host_;
};

// The backup module as the main window loads it: the library beside the program; when it
// is missing the module is absent; any failure (the entry missing raises "Interner
// Fehler.") drops the module and unloads the library.
class TBackupModuleLoader {
public:
    TBackupModuleLoader() = default;
    ~TBackupModuleLoader() { Unload(); }
    TBackupModuleLoader(const TBackupModuleLoader&) = delete;
    TBackupModuleLoader& operator=(const TBackupModuleLoader&) = delete;

    void Load(const QString& LibraryPath);
    void Unload();
    IOrvelaBackupModule* Module() const { return FBackupModule.Get(); }
    bool IsLoaded() const { return FBackupLibrary.IsLoaded(); }

    TModuleLibrary FBackupLibrary;
    ComPtr<IOrvelaBackupModule> FBackupModule;
};
// "liborvelabackup.so" in the program folder: the installation folder the registry names
// (InstallDir of the program key), else the running program's folder.
QString BackupModuleLibraryPath();
