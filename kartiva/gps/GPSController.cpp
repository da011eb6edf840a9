/*
 * Serves clients of the library from one receiver registry that each controller creates for
 * itself. The dialog methods build a logic object over that registry, run it and take over its
 * result only on OK. OpenReceiver goes from receiver name to stored data, then to the module's
 * ProgID, and wraps the receiver the module supplies.
 */
#include "kartiva/gps/GPSController.h"

#include "kartiva/gps/DlgConfig.h"
#include "kartiva/gps/DlgReceiver.h"
#include "kartiva/gps/GPSClassInfo.h"
#include "kartiva/gps/GPSReceiver.h"
#include "platform/com/ComServ.h"

namespace {
const TComClassRegistration<TGPSController> controllerClass(GPSClassInfo("GPSController"));
}

TGPSController::TGPSController() : registry_(std::make_unique<TReceiverRegistry>()) {}

ComPtr<IStrings> TGPSController::Get_Receivers() { return TStringsAdapter::Attach(registry_->ReceiverList()); }

ComPtr<IStrings> TGPSController::Get_ReceiversEx()
{
    QStringList lines;
    const QStringList& names = registry_->Receivers();
    // Each line is the receiver name, a tab and its module; the index ties the name list to its
    // data.
    for (int i = 0; i < names.size(); ++i)
        lines.append(names[i] + u'\t' + registry_->ReceiverData(i).Module);
    return TStringsAdapter::Copy(lines);
}

void TGPSController::ConfigReceivers()
{
    TFormConfigLogic dialog(*registry_, TFormConfigLogic::cmConfig, QString());
    RunConfigDialog(dialog);
}

bool TGPSController::SelectReceiver(QString& receiver)
{
    TFormConfigLogic dialog(*registry_, TFormConfigLogic::cmSelect, receiver);
    if (!RunConfigDialog(dialog))
        return false;
    // On cancel the caller's name stays untouched.
    receiver = dialog.Receiver;
    return true;
}

bool TGPSController::ConfigTransformation(QString& coordSys)
{
    // Made and released at once; the system is left as it is.
    CoCoordConv::Create();
    return false;
}

ComPtr<IGPSReceiver> TGPSController::OpenReceiver(const QString& appName, const QString& receiver,
                                                  const QString& coordSys)
{
    const int index = registry_->IndexOfReceiver(receiver);
    if (index < 0)
        RaiseNavixError(QStringLiteral("Receiver with this name does not exist. Please choose an existing receiver"));
    const TReceiverData data = registry_->ReceiverData(index);
    const QString progId =
        registry_->ModuleProgID(data.Module, QStringLiteral("Unvalid module: Please reconfigure receiver"));
    ComPtr<IGPSInternalReceiver> internal;
    {
        // The module reference lives only in this block; the internal receiver is kept after it is
        // released.
        const ComPtr<IGPSModule> module = CreateGPSModule(progId);
        internal = module->GetReceiver(appName, data.Config, data.Ports);
    }
    if (!internal)
        throw EOleSysError(E_POINTER);
    return ComPtr<IGPSReceiver>(new TGPSReceiver(receiver, coordSys, internal.Get()));
}

void TGPSController::ConfigReceiver(QString& receiver, bool delete_)
{
    // Deleting shows no dialog and hands back an empty name.
    if (delete_) {
        registry_->DeleteReceiver(receiver);
        receiver.clear();
        return;
    }
    TFormReceiverLogic dialog(*registry_);
    const int index = registry_->IndexOfReceiver(receiver);
    // An unknown name still prefills the dialog, which then adds a new receiver.
    dialog.Name = receiver;
    if (index >= 0) {
        const TReceiverData& data = registry_->ReceiverData(index);
        dialog.Module = data.Module;
        dialog.Config = data.Config;
        dialog.Ports = data.Ports;
    }
    if (!RunReceiverDialog(dialog)) {
        // An empty name tells the caller that the dialog was cancelled.
        receiver.clear();
        return;
    }
    // The old name finds the entry, since the dialog may have renamed it.
    if (index >= 0)
        registry_->ChangeReceiver(receiver, dialog.Name, dialog.Ports, dialog.Config, dialog.Module);
    else
        registry_->AddReceiver(dialog.Name, dialog.Module, dialog.Ports, dialog.Config);
    receiver = dialog.Name;
}
