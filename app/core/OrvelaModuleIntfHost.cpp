/*
 * Loads a module library, fetches its entry object and drives it through its calls. A presentation
 * module is initialized once for the life of its host object, while the backup module gets
 * Initialize and Finalize around each single operation. In both, the entry object is released
 * before the library that holds its code is unloaded.
 */
#include "app/core/OrvelaModuleIntfHost.h"

// ---------------------------------------------------------------------------------------
// Presentation modules

TOutputModuleLibrary::TOutputModuleLibrary(const QString& Path, const TModuleSettings& Settings)
{
    // A throw from this constructor skips the destructor body; module_ and library_ are then
    // destroyed in that order, the reverse of their declaration.
    library_.Load(Path);
    module_ = GetModuleEntry<IOrvelaOutputModule>(library_, SGetOutputModule);
    if (!module_)
        throw EModuleLoadError(QStringLiteral("The module answered no entry object."));
    module_->Initialize(Settings.AppHandle, Settings.Client.Get(), Settings.HelpFile);
}

TOutputModuleLibrary::~TOutputModuleLibrary()
{
    if (module_) {
        module_->Finalize();
        module_.Reset();
    }
    library_.Unload();
}

void TOutputModuleLibrary::ApplySettings(TModuleSettings& Settings)
{
    module_->SetSkin(Settings.SkinKind, Settings.SkinIndex, Settings.SkinFile);
    module_->SetImageLists(Settings.ImageLists);
    module_->SetPrinter(Settings.Printer);
}

// ---------------------------------------------------------------------------------------
// Backup module

TBackupModuleLibrary::TBackupModuleLibrary(const QString& Path)
{
    if (!library_.TryLoad(Path))
        return;
    // Probed before the entry is fetched, so a library without it ends as unavailable instead of
    // raising.
    if (!library_.Proc(SGetBackupModule)) {
        library_.Unload();
        return;
    }
    module_ = GetModuleEntry<IOrvelaBackupModule>(library_, SGetBackupModule);
    if (!module_)
        library_.Unload();
}

TBackupModuleLibrary::~TBackupModuleLibrary()
{
    module_.Reset();
    library_.Unload();
}

template <class F>
bool TBackupModuleLibrary::Run(TModuleSettings& Settings, IObjectLoader* Loader, F&& Operation)
{
    if (!module_)
        return false;
    // Taken before the guard below exists, so a lock that fails to begin is not ended.
    if (Loader)
        Loader->BeginAccess();
    // Finalize and the lock's release run also when a step raises; an error of theirs
    // while another is under way gives way to the first.
    struct TEnd {
        IOrvelaBackupModule* Module;
        IObjectLoader* Loader;
        // The destructor compares against this count: if Run is called while another error
        // unwinds, both are 1 and errors of Finalize still pass.
        int Pending = std::uncaught_exceptions();
        ~TEnd() noexcept(false)
        {
            const bool unwinding = std::uncaught_exceptions() > Pending;
            auto step = [unwinding](auto&& f) {
                if (!unwinding)
                    return f();
                try {
                    f();
                } catch (const std::exception&) {
                }
            };
            step([this] { Module->Finalize(); });
            if (Loader)
                step([this] { Loader->EndAccess(); });
        }
    } end{module_.Get(), Loader};
    // The guard already stands, so Finalize follows even a failed Initialize.
    module_->Initialize(Settings.AppHandle, Settings.Client.Get(), Settings.HelpFile, Settings.ImageLists,
                        Settings.SkinKind, Settings.SkinIndex, Settings.SkinFile);
    return Operation();
}

bool TBackupModuleLibrary::Backup(TModuleSettings& Settings, IObjectLoader* Loader, IOrvelaDatabase* Database)
{
    return Run(Settings, Loader, [&] { return IsTrue(module_->Backup(Database)); });
}

bool TBackupModuleLibrary::Restore(TModuleSettings& Settings, IObjectLoader* Loader,
                                   ComPtr<IOrvelaDatabase>& Database)
{
    return Run(Settings, Loader, [&] { return IsTrue(module_->Restore(Database)); });
}
