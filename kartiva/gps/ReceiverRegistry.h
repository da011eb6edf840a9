#pragma once
// The GPS library's view of two registry lists: the installed receiver modules (machine
// wide, written by installers) and the receivers the user configured. Every change writes
// the registry and then reloads both lists, so they always show the registry's state; a
// reload refills the same list objects, so attached string lists stay valid.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

// Below HKEY_LOCAL_MACHINE: value name = module display name, data = its ProgID.
inline constexpr const char* SGPSModulesKey = "\\SOFTWARE\\Brevan\\Kartiva\\GPSModules";
// Below HKEY_CURRENT_USER: one subkey per receiver with "Module", "Config" and "Ports".
inline constexpr const char* SGPSReceiversKey = "\\SOFTWARE\\Brevan\\Kartiva\\GPSReceivers";
// The source of the library's own errors.
inline constexpr const char* SNavixSource = "Navix";

struct TModuleData {
    QString ProgID;
};

struct TReceiverData {
    QString Module;
    QString Config;
    QString Ports; // port names separated by one TAB each
};

// Raises the library's own error (EOleException with the source "Navix").
[[noreturn]] void RaiseNavixError(const QString& Message);

class TReceiverRegistry {
public:
    // Loads both lists; fails as a whole when Reload fails.
    TReceiverRegistry();
    TReceiverRegistry(const TReceiverRegistry&) = delete;
    TReceiverRegistry& operator=(const TReceiverRegistry&) = delete;

    void Reload();

    // Module display names in the registry's order.
    const QStringList& Modules() const { return *modules_; }
    // The module's ProgID record; none for a module value with empty data.
    const std::optional<TModuleData>& ModuleData(int Index) const { return moduleData_.at(size_t(Index)); }
    // Receiver names in the registry's order; the shared list stays the same object.
    const QStringList& Receivers() const { return *receivers_; }
    std::shared_ptr<QStringList> ReceiverList() const { return receivers_; }
    const TReceiverData& ReceiverData(int Index) const { return receiverData_.at(size_t(Index)); }

    // Look-ups by name in any letter case; -1 when missing.
    int IndexOfModule(const QString& Name) const;
    int IndexOfReceiver(const QString& Name) const;

    void AddReceiver(const QString& Name, const QString& Module, const QString& Ports, const QString& Config);
    void ChangeReceiver(const QString& OldName, const QString& NewName, const QString& Ports, const QString& Config,
                        const QString& Module);
    // A name that is not configured is no error.
    void DeleteReceiver(const QString& Name);

    // The ProgID of the installed module Name. Raises Missing when the module is not
    // installed and "The GPS-module has no class registered" when its value is empty.
    QString ModuleProgID(const QString& Name, const QString& Missing) const;

private:
    void ClearLists();

    std::shared_ptr<QStringList> modules_;
    std::vector<std::optional<TModuleData>> moduleData_;
    std::shared_ptr<QStringList> receivers_;
    std::vector<TReceiverData> receiverData_;
};

// A receiver name becomes a registry key name: "\", "/", "..", control characters and an
// empty name are refused with a clear message.
void CheckReceiverName(const QString& Name);
bool IsValidReceiverName(const QString& Name);

// The module class of ProgID, created late bound and asked for IGPSModule. An unregistered
// ProgID raises "Unvalid class string! ´The GSP-module has not been installed correctly",
// a class without the interface "Interface not supported"; other errors pass unchanged.
ComPtr<IGPSModule> CreateGPSModule(const QString& ProgID);
