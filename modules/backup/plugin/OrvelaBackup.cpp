// orvelabackup: the backup module as the program loads it. Every call of the entry makes
// a new module object.

#include "modules/backup/BackupMain.h"
#include "modules/frame/OutputModule.h"

FOTARIUM_EXPORT void GetBackupModule(IOrvelaBackupModule** Module)
{
    PrepareModuleLibrary();
    ComPtr<TBackupModule> module(new TBackupModule());
    module->UseOwnDialogService();
    ComPtr<IOrvelaBackupModule> entry(module);
    *Module = entry.Detach();
}
