#pragma once
// The process-wide registry of the installed map modules: the records of the machine's
// "MapModules" key, the module objects made from their ProgIDs on first use, and the
// user's recent-map list (loaded and cleaned, used by nothing yet).

#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// Below HKEY_LOCAL_MACHINE: one subkey per installed module, named by the module.
inline constexpr const char* SMapModulesKey = "\\SOFTWARE\\Brevan\\Kartiva\\MapModules";
// Below HKEY_CURRENT_USER: values holding map file paths.
inline constexpr const char* SRecentMapsKey = "\\SOFTWARE\\Brevan\\Kartiva\\RecentMaps";

// The error sources of the library's messages.
inline constexpr const char* SCartixSource = "Cartix";
inline constexpr const char* SCarTixSource = "Car-tix";

// One installed module, from the values of its subkey.
struct TModuleInfo {
    QString Identifier;         // "GUID", compared case-sensitively
    QString Name;               // the subkey's name
    bool Enabled = true;        // changed only through MapModuleEnabled
    bool Configurable = false;  // "Configurable" present and not 0; nothing consults it
    QString FilterDescriptions; // "FilterDescr", "|"-separated
    QString FilterExtensions;   // "FilterExt", "|"-separated, paired by position
    QString ProgID;
};

class TMapRegistry {
public:
    TMapRegistry() = default;
    TMapRegistry(const TMapRegistry&) = delete;
    TMapRegistry& operator=(const TMapRegistry&) = delete;

    // Reads the records (in the registry's order of the subkeys) and the recent maps;
    // raises the registry messages with source "Car-tix".
    void Load();
    int Count() const { return int(records_.size()); }
    // EListError for an index outside the list.
    TModuleInfo& Items(int Index);
    // Raises "Selected map module does not exist" (source "Cartix") for an unknown one.
    int IndexOfModule(const QString& Identifier) const;
    // The first module listing the extension (any case, one leading dot removed),
    // enabled or not; empty when none does.
    QString ModuleGuidForExtension(const QString& Extension) const;
    // The record's module object, made on first use and kept; a failed creation leaves
    // the slot empty for the next try.
    ComPtr<IMapModule> GetModule(int Index);
    ComPtr<IMapModule> ModuleByGuid(const QString& Identifier) { return GetModule(IndexOfModule(Identifier)); }

    const QStringList& RecentMaps() const { return recentMaps_; }
    bool Loading() const { return loading_; }

private:
    std::vector<std::unique_ptr<TModuleInfo>> records_;
    std::vector<ComPtr<IMapModule>> modules_;
    QStringList recentMaps_;
    bool loading_ = false;
};

// The registry of the process, made and loaded on first use; a failed load leaves none
// behind, so the next call tries again.
TMapRegistry& GetMapRegistry();
void FreeMapRegistry();
// Whether the process holds a loaded registry now.
bool MapRegistryExists();

// The parts of a "|"-separated filter value.
QStringList SplitFilterList(const QString& Text);
// A file, not a folder, of that name exists.
bool MapFileExists(const QString& FileName);

// Raises the library's own error: an OLE error with the message and source.
[[noreturn]] void RaiseMapError(const QString& Message, const char* Source = SCartixSource);
