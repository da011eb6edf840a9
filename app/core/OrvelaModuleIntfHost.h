#pragma once
// The host side of the module interfaces: loading presentation modules and the backup
// module, and the order in which the main program drives them.

#include "model/OrvelaModuleIntf.h"
#include "platform/com/ModuleLoader.h"

// The design settings and shared resources handed to the modules.
struct TModuleSettings {
    TWindowHandle AppHandle = 0;
    ComPtr<IOrvelaClient> Client;
    QString HelpFile;
    TOrvelaImageLists ImageLists{};
    uint8_t SkinKind = 0;
    int SkinIndex = 0;
    QString SkinFile;
    TPrinter* Printer = nullptr;
};

// A loaded presentation module: load, entry object, Initialize; settings whenever the
// design changes; Finalize, release and unload when the object goes.
class TOutputModuleLibrary {
public:
    // Raises EModuleLoadError when the library does not load or lacks its entry.
    TOutputModuleLibrary(const QString& Path, const TModuleSettings& Settings);
    ~TOutputModuleLibrary();
    TOutputModuleLibrary(const TOutputModuleLibrary&) = delete;
    TOutputModuleLibrary& operator=(const TOutputModuleLibrary&) = delete;

    // SetSkin, SetImageLists and SetPrinter, in this order.
    void ApplySettings(TModuleSettings& Settings);
    IOrvelaOutputModule* Module() const { return module_.Get(); }

private:
    TModuleLibrary library_;
    ComPtr<IOrvelaOutputModule> module_;
};

// The backup module. A library that does not load or lacks its entry leaves the module
// unavailable without a word to the user.
class TBackupModuleLibrary {
public:
    explicit TBackupModuleLibrary(const QString& Path);
    ~TBackupModuleLibrary();
    TBackupModuleLibrary(const TBackupModuleLibrary&) = delete;
    TBackupModuleLibrary& operator=(const TBackupModuleLibrary&) = delete;

    bool Available() const { return module_ != nullptr; }
    IOrvelaBackupModule* Module() const { return module_.Get(); }

    // One backup or restore: the object loader's access lock (when given), Initialize,
    // the operation, Finalize, the lock released; Finalize and the release also after an
    // error. Answers the module's result.
    bool Backup(TModuleSettings& Settings, IObjectLoader* Loader, IOrvelaDatabase* Database);
    bool Restore(TModuleSettings& Settings, IObjectLoader* Loader, ComPtr<IOrvelaDatabase>& Database);

private:
    template <class F>
    bool Run(TModuleSettings& Settings, IObjectLoader* Loader, F&& Operation);

    TModuleLibrary library_;
    ComPtr<IOrvelaBackupModule> module_;
};
