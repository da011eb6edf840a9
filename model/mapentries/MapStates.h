#pragma once
// The saved views of maps: per map key the last scale and centre and the hidden layers,
// kept in memory for the run and stored in the current user's registry under
// "\SOFTWARE\Brevan\Fotarium\Settings\MapConfigs", one subkey per key.
//
// Keys have "\" and "/" replaced by "_" (map file names become subkey names) and compare
// without regard to case. The program has one store, each presentation module that
// contains the map entries another; all of them write the same registry key when they
// end. A save therefore merges with what is stored (per key the newer last use wins, keys
// this store deleted stay deleted), and it writes the new subtree beside the old one
// before replacing it, so that a save broken off at any point leaves the previous or the
// new views.

#include "platform/rtl/SysUtils.h"

#include <QString>
#include <functional>
#include <map>

extern const char* const SMapStatesKey;      // "\SOFTWARE\Brevan\Fotarium\Settings\MapConfigs"
extern const char* const SMapStatesNewKey;   // the new subtree while a save writes it
extern const char* const SMapStatesComplete; // the value that marks the new subtree as written

struct TMapStateEntry {
    TDateTime Last = 0;
    int32_t Scale = 0;
    double PosX = 0; // latitude, as the map windows pass it
    double PosY = 0; // longitude
    QString Layers;  // hidden layer names, TAB-separated
};

class TMapStates {
public:
    // Loads what is stored.
    TMapStates();
    // Drops views unused for more than 30 whole days and saves.
    ~TMapStates();
    TMapStates(const TMapStates&) = delete;
    TMapStates& operator=(const TMapStates&) = delete;

    bool GetState(const QString& Key, int32_t& Scale, double& PosX, double& PosY);
    void SetState(const QString& Key, int32_t Scale, double PosX, double PosY);
    void DeleteState(const QString& Key);
    bool GetLayers(const QString& Key, QString& Layers);
    // Only a key that has a view keeps layers.
    void SetLayers(const QString& Key, const QString& Layers);
    void Clear();
    int Count() const { return int(entries_.size()); }

    void LoadFromRegistry();
    // Never raises; registry failures leave the stored views as they were.
    void SaveToRegistry();
    void RemoveOldStates();

    // The registry form of a key.
    static QString NormalizeKey(const QString& Key);

    // Called before each subkey a save writes (its running number); tests break saves
    // off with it.
    using TSaveStep = std::function<void(int Step)>;
    static void SetSaveStepHook(TSaveStep Hook);

private:
    struct TItem {
        QString Key; // as first spelled
        TMapStateEntry Entry;
    };
    TItem* Find(const QString& Key);

    std::map<QString, TItem> entries_;  // by the folded key
    std::map<QString, TDateTime> deleted_; // folded key, when this store deleted it
};

// The store of this program or module: made (and loaded) on first use; FreeMapStates
// saves and frees it at the end.
TMapStates& GetMapStates();
// The store when one exists, else none (after FreeMapStates).
TMapStates* CurrentMapStates();
void FreeMapStates();
