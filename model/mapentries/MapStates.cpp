/*
 * Keeps the last scale, position and hidden layers of each map in memory and in the current user's
 * registry. One store serves the whole program: GetMapStates creates it, which loads the views,
 * and FreeMapStates destroys it, which drops old views and saves the rest. Lookups go through a
 * normalized, case-folded key, and each successful read or write of a view renews its time of last
 * use. That time decides which views expire and which copy wins when a save merges with what the
 * registry holds by then.
 */
#include "model/mapentries/MapStates.h"

#include "platform/registry/RegistryStore.h"

#include <QtEndian>

#include <cmath>
#include <memory>

const char* const SMapStatesKey = "\\SOFTWARE\\Brevan\\Fotarium\\Settings\\MapConfigs";
const char* const SMapStatesNewKey = "\\SOFTWARE\\Brevan\\Fotarium\\Settings\\MapConfigs.new";
const char* const SMapStatesComplete = "Complete";

namespace reg = platform::registry;

namespace {

TMapStates::TSaveStep& SaveStepHook()
{
    static TMapStates::TSaveStep Hook;
    return Hook;
}

QString Fold(const QString& NormalKey)
{
    return NormalKey.toCaseFolded();
}

// A fixed byte order keeps the stored value exact and independent of the machine; ReadDouble
// reverses it.
QByteArray DoubleBytes(double Value)
{
    QByteArray Bytes(8, '\0');
    qToLittleEndian(Value, Bytes.data());
    return Bytes;
}

bool ReadDouble(reg::Hive& Hive, const QString& Key, const char* Name, double& Value)
{
    const std::optional<reg::Value> V = Hive.value(Key, QString::fromLatin1(Name));
    if (!V || V->type() != reg::RegBinary || V->size() != 8)
        return false;
    Value = qFromLittleEndian<double>(V->data().constData());
    return true;
}

// One subkey; false when a value is missing or wrongly typed.
bool ReadEntry(reg::Hive& Hive, const QString& Key, TMapStateEntry& Entry)
{
    if (!ReadDouble(Hive, Key, "Last", Entry.Last) || !ReadDouble(Hive, Key, "PosX", Entry.PosX)
        || !ReadDouble(Hive, Key, "PosY", Entry.PosY))
        return false;
    const std::optional<reg::Value> Scale = Hive.value(Key, QStringLiteral("Scale"));
    if (!Scale || Scale->type() != reg::RegDWord || Scale->size() != 4)
        return false;
    // The cast restores the sign: WriteEntry stores -1 as 4294967295, which comes back as -1.
    Entry.Scale = int32_t(Scale->toDWord());
    const std::optional<reg::Value> Layers = Hive.value(Key, QStringLiteral("Layers"));
    // Missing layers are accepted as none hidden, but a value of another type rejects the whole
    // view.
    if (Layers && !Layers->isString())
        return false;
    Entry.Layers = Layers ? Layers->toString() : QString();
    return true;
}

void WriteEntry(reg::Hive& Hive, const QString& Key, const TMapStateEntry& Entry)
{
    Hive.setValue(Key, QStringLiteral("Last"), reg::Value::binary(DoubleBytes(Entry.Last)));
    Hive.setValue(Key, QStringLiteral("Scale"), reg::Value::dword(quint32(Entry.Scale)));
    Hive.setValue(Key, QStringLiteral("PosX"), reg::Value::binary(DoubleBytes(Entry.PosX)));
    Hive.setValue(Key, QStringLiteral("PosY"), reg::Value::binary(DoubleBytes(Entry.PosY)));
    Hive.setValue(Key, QStringLiteral("Layers"), reg::Value::string(Entry.Layers));
}

// The key that holds the valid views: the new subtree when a save wrote it completely but
// was broken off while replacing the old one.
QString StoredKey(reg::Hive& Hive)
{
    const QString NewKey = QString::fromLatin1(SMapStatesNewKey);
    if (Hive.keyExists(NewKey)) {
        // The mark is written last, so a new subtree without it is incomplete and is passed over.
        const std::optional<reg::Value> Done = Hive.value(NewKey, QString::fromLatin1(SMapStatesComplete));
        if (Done && Done->type() == reg::RegDWord && Done->toDWord() == 1)
            return NewKey;
    }
    return QString::fromLatin1(SMapStatesKey);
}

struct TStored {
    QString Key;
    TMapStateEntry Entry;
};

std::map<QString, TStored> ReadStored(reg::Hive& Hive)
{
    std::map<QString, TStored> Result;
    const QString Root = StoredKey(Hive);
    if (!Hive.keyExists(Root))
        return Result;
    const QStringList Names = Hive.subKeyNames(Root);
    // Runs backwards, and emplace keeps the first item it gets, so of two names that fold to the
    // same key the one listed later counts.
    for (qsizetype i = Names.size() - 1; i >= 0; --i) {
        TStored Item{Names[i], {}};
        if (ReadEntry(Hive, Root + u'\\' + Names[i], Item.Entry))
            Result.emplace(Fold(TMapStates::NormalizeKey(Names[i])), Item);
    }
    return Result;
}

// More than 30 whole days between the two moments.
bool TooOld(TDateTime Last, TDateTime Now)
{
    // Fractions are cut off: 30.9 days still counts as 30 and stays, 31 is too old. The absolute
    // difference also drops a time stamp lying far in the future.
    return std::trunc(std::fabs(Now - Last)) > 30;
}

std::unique_ptr<TMapStates>& Store()
{
    static std::unique_ptr<TMapStates> S;
    return S;
}

} // namespace

// A backslash would split the key into nested subkeys. With the folding, C:\Maps\A and c:/maps/a
// both end up as c:_maps_a.
QString TMapStates::NormalizeKey(const QString& Key)
{
    QString K = Key;
    K.replace(u'\\', u'_');
    K.replace(u'/', u'_');
    return K;
}

void TMapStates::SetSaveStepHook(TSaveStep Hook)
{
    SaveStepHook() = std::move(Hook);
}

TMapStates::TMapStates()
{
    LoadFromRegistry();
}

TMapStates::~TMapStates()
{
    // Must come before the save, which checks the age only of views read from the registry and not
    // of those held here.
    RemoveOldStates();
    SaveToRegistry();
    Clear();
}

TMapStates::TItem* TMapStates::Find(const QString& Key)
{
    const auto It = entries_.find(Fold(NormalizeKey(Key)));
    return It == entries_.end() ? nullptr : &It->second;
}

// A successful read counts as use and keeps the view from expiring.
bool TMapStates::GetState(const QString& Key, int32_t& Scale, double& PosX, double& PosY)
{
    TItem* Item = Find(Key);
    if (!Item)
        return false;
    Scale = Item->Entry.Scale;
    PosX = Item->Entry.PosX;
    PosY = Item->Entry.PosY;
    Item->Entry.Last = LocalNow();
    return true;
}

void TMapStates::SetState(const QString& Key, int32_t Scale, double PosX, double PosY)
{
    const QString Normal = NormalizeKey(Key);
    // An existing record is reused, so its layers and the first spelling of its key survive; only
    // a new one starts without layers.
    TItem& Item = entries_.try_emplace(Fold(Normal), TItem{Normal, {}}).first->second;
    Item.Entry.Scale = Scale;
    Item.Entry.PosX = PosX;
    Item.Entry.PosY = PosY;
    Item.Entry.Last = LocalNow();
}

void TMapStates::DeleteState(const QString& Key)
{
    const QString Folded = Fold(NormalizeKey(Key));
    entries_.erase(Folded);
    // The time is remembered because the registry may still hold the view; without it, the merge
    // in SaveToRegistry would bring the view back.
    deleted_[Folded] = LocalNow();
}

bool TMapStates::GetLayers(const QString& Key, QString& Layers)
{
    Layers.clear();
    TItem* Item = Find(Key);
    if (!Item)
        return false;
    Layers = Item->Entry.Layers;
    Item->Entry.Last = LocalNow();
    return true;
}

// Changes an existing view only; layers alone do not create one.
void TMapStates::SetLayers(const QString& Key, const QString& Layers)
{
    if (TItem* Item = Find(Key)) {
        Item->Entry.Layers = Layers;
        Item->Entry.Last = LocalNow();
    }
}

void TMapStates::Clear()
{
    entries_.clear();
}

void TMapStates::LoadFromRegistry()
{
    Clear();
    deleted_.clear();
    try {
        for (auto& [Folded, Stored] : ReadStored(reg::hive(reg::Root::CurrentUser)))
            entries_.emplace(Folded, TItem{NormalizeKey(Stored.Key), Stored.Entry});
    } catch (const Exception&) {
        // An unreadable hive leaves the store empty.
    }
}

void TMapStates::RemoveOldStates()
{
    const TDateTime Now = LocalNow();
    for (auto It = entries_.begin(); It != entries_.end();)
        It = TooOld(It->second.Entry.Last, Now) ? entries_.erase(It) : std::next(It);
}

void TMapStates::SaveToRegistry()
{
    try {
        reg::Hive& Hive = reg::hive(reg::Root::CurrentUser);
        const TDateTime Now = LocalNow();
        // Views another store saved meanwhile are kept; per key the newer use wins.
        std::map<QString, TItem> Merged = entries_;
        for (auto& [Folded, Stored] : ReadStored(Hive)) {
            if (TooOld(Stored.Entry.Last, Now))
                continue;
            // A deletion beats a stored view last used before or at that moment; a view used later
            // elsewhere is kept.
            if (const auto Gone = deleted_.find(Folded); Gone != deleted_.end() && Gone->second >= Stored.Entry.Last)
                continue;
            const auto Mine = Merged.find(Folded);
            if (Mine == Merged.end())
                Merged.emplace(Folded, TItem{NormalizeKey(Stored.Key), Stored.Entry});
            else if (Stored.Entry.Last > Mine->second.Entry.Last)
                Mine->second.Entry = Stored.Entry;
        }

        const QString Key = QString::fromLatin1(SMapStatesKey);
        const QString NewKey = QString::fromLatin1(SMapStatesNewKey);
        // Counts on through both passes: with three views the hook gets 0 to 2 for the new subtree
        // and 3 to 5 for the final one.
        int Step = 0;
        auto WriteAll = [&](const QString& Root) {
            Hive.createKey(Root);
            for (const auto& [Folded, Item] : Merged) {
                if (SaveStepHook())
                    SaveStepHook()(Step);
                ++Step;
                WriteEntry(Hive, Root + u'\\' + Item.Key, Item.Entry);
            }
        };
        // The new subtree first, marked once complete; then it replaces the old one.
        Hive.deleteKey(NewKey);
        WriteAll(NewKey);
        Hive.setValue(NewKey, QString::fromLatin1(SMapStatesComplete), reg::Value::dword(1));
        // From here until the new subtree is deleted, a break leaves the marked copy in place, and
        // StoredKey picks that one on the next load.
        Hive.deleteKey(Key);
        WriteAll(Key);
        Hive.deleteKey(NewKey);
        Hive.flush();
        // Taken over only after everything is written, so a failed save leaves the views and
        // remembered deletions in memory as they were.
        entries_ = std::move(Merged);
        deleted_.clear();
    } catch (const Exception&) {
        // The previous views stay; nothing is shown.
    }
}

TMapStates& GetMapStates()
{
    if (!Store())
        Store() = std::make_unique<TMapStates>();
    return *Store();
}

// The reset runs the destructor, which does the saving.
void FreeMapStates()
{
    Store().reset();
}

// Returns null when there is no store and, unlike GetMapStates, does not create one, so an entry
// that ends late cannot bring the store back.
TMapStates* CurrentMapStates()
{
    return Store().get();
}
