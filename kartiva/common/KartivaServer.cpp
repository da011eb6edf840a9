// The in-process server libkartiva.so: its classes are served from load on. Its questions
// go through the dialog service of the process it is loaded into; a process without one
// gets message boxes of the library's own, taken back when the library unloads.

#include "kartiva/common/KartivaClasses.h"
#include "kartiva/common/KartivaDialogService.h"
#include "platform/com/ComServ.h"
#include "platform/com/HostServices.h"

namespace {

TKartivaDialogService& Dialogs()
{
    static TKartivaDialogService service;
    return service;
}

// The service slot is the process's: the program's own service (with its design and its
// tests' answers) must stay in front.
struct TInstalledDialogs {
    bool Own = false;
    TInstalledDialogs()
    {
        AddKartivaFactories();
        if (!GetHostService(DialogServiceSlot)) {
            SetDialogService(&Dialogs());
            Own = true;
        }
    }
    ~TInstalledDialogs()
    {
        if (Own && &GetDialogService() == &Dialogs())
            SetDialogService(nullptr);
    }
};

const TInstalledDialogs registered;

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()
