/*
 * Sends an error text to the host client, or without one to a message box.
 */
#include "model/OrvelaModuleIntf.h"

#include "model/DialogService.h"

#include <exception>

void ReportModuleError(IOrvelaClient* Client, const QString& Message)
{
    if (Client)
        Client->ShowError(Message);
    else
        GetDialogService().MessageBox(Message, mdtError, mbOK, mbOK, 0);
}
