/*
 * Passes a module's error text on for display.
 */
#include "app/model/OrvelaModuleIntf.h"

#include "app/model/DialogService.h"

#include <exception>

void ReportModuleError(IOrvelaClient* Client, const QString& Message)
{
    // Client may be null; the dialog service then takes the message.
    if (Client)
        Client->ShowError(Message);
    else
        GetDialogService().MessageBox(Message, mdtError, mbOK, mbOK, 0);
}
