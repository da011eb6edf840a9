// The in-process server libkartiva.so: its classes are served from load on, and its
// questions are asked with message boxes (its copy of the dialog service is its own).

#include "kartiva/common/KartivaClasses.h"
#include "kartiva/common/KartivaDialogService.h"
#include "platform/com/ComServ.h"

namespace {

TKartivaDialogService& Dialogs()
{
    static TKartivaDialogService service;
    return service;
}

const bool registered = (AddKartivaFactories(), SetDialogService(&Dialogs()), true);

} // namespace

FOTARIUM_COM_SERVER_EXPORTS()
