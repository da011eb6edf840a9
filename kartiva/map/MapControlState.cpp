/*
 * Saves and loads the settings of a map control and keeps the process-wide lists of living
 * controls and navigators. Writing and reading go through the same fixed order of tagged values,
 * so a change on one side needs the same change on the other. A control enters its list with a
 * fresh identifier and may later claim the one it loaded. Controls and navigators are then looked
 * up by that identifier. One mutex guards both lists and the identifier counter, and the lists
 * hold plain pointers, so an entry must be removed before its object goes.
 */
#include "kartiva/map/MapControlState.h"

#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <QMutex>
#include <algorithm>
#include <vector>

void WriteMapControlState(TStream& Stream, const TMapControlState& S)
{
    TXWriter W(Stream, 4096);
    // The window size sits in a list of its own, so the reader can take or skip it as a whole
    // before the fourteen values that follow.
    W.WriteListBegin();
    W.WriteInteger(S.Width);
    W.WriteInteger(S.Height);
    W.WriteListEnd();
    W.WriteInteger(S.Version);
    W.WriteInteger(S.Scale);
    W.WriteFloat(S.MapPosX);
    W.WriteFloat(S.MapPosY);
    W.WriteBoolean(S.ShowMaps);
    W.WriteInteger(S.MaxLastViews);
    W.WriteInteger(S.GPSMode);
    W.WriteInteger(S.GPSUpdateInterval);
    W.WriteBoolean(S.GPSTracking);
    W.WriteBoolean(S.ShowGPSTrace);
    W.WriteBoolean(S.ShowNavZones);
    W.WriteBoolean(S.ShowWaitMessage);
    W.WriteBoolean(S.CanZoomByMouse);
    W.WriteInteger(S.MapControlID);
    W.FlushBuffer();
}

namespace {

bool IsInteger(TValueType T)
{
    return T == vaInt8 || T == vaInt16 || T == vaInt32;
}
bool IsBoolean(TValueType T)
{
    return T == vaFalse || T == vaTrue;
}

} // namespace

int ReadMapControlState(TStream& Stream, TMapControlState& S)
{
    TXReader R(Stream, 4096);
    int Count = 0;
    try {
        // The own block: a list whose values are skipped when they are not the size.
        if (R.Remaining() > 0 && R.NextValue() == vaList) {
            R.ReadListBegin();
            std::vector<int32_t> Values;
            // The list is read to its end even when it holds more than two values; otherwise the
            // values after it would be read from the wrong place.
            while (!R.EndOfList())
                Values.push_back(R.ReadPlainVariant().AsInteger());
            R.ReadListEnd();
            if (Values.size() >= 2) {
                S.Width = Values[0];
                S.Height = Values[1];
            }
        }
        // Each of these readers looks at the kind of the next value before taking it. On a
        // mismatch or at the end of the stream the field keeps its value and the count does not
        // grow.
        const auto Int = [&](int32_t& Field) {
            if (R.Remaining() <= 0 || !IsInteger(R.NextValue()))
                return false;
            Field = R.ReadInteger();
            ++Count;
            return true;
        };
        const auto Float = [&](double& Field) {
            if (R.Remaining() <= 0 || R.NextValue() != vaExtended)
                return false;
            Field = R.ReadFloat();
            ++Count;
            return true;
        };
        const auto Bool = [&](bool& Field) {
            if (R.Remaining() <= 0 || !IsBoolean(R.NextValue()))
                return false;
            Field = R.ReadBoolean();
            ++Count;
            return true;
        };
        // The chain stops at the first reader that answers false. A stream that ends after MapPosY
        // gives 4, and the fields from ShowMaps on stay as the caller passed them.
        Int(S.Version) && Int(S.Scale) && Float(S.MapPosX) && Float(S.MapPosY) && Bool(S.ShowMaps)
            && Int(S.MaxLastViews) && Int(S.GPSMode) && Int(S.GPSUpdateInterval) && Bool(S.GPSTracking)
            && Bool(S.ShowGPSTrace) && Bool(S.ShowNavZones) && Bool(S.ShowWaitMessage) && Bool(S.CanZoomByMouse)
            && Int(S.MapControlID);
    } catch (const Exception&) {
        // A damaged block ends loading; what was read stays.
    }
    return Count;
}

namespace kartivamap {

namespace {

struct TControlEntry {
    IKorMapControl* Control;
    int32_t Id;
};

struct TLists {
    QMutex Lock;
    std::vector<TControlEntry> Controls;
    std::vector<IKorMapNavigator*> Navigators;
    int32_t NextId = 1;
};

TLists& Lists()
{
    static TLists L;
    return L;
}

bool InUse(const TLists& L, int32_t Id, IKorMapControl* Except)
{
    return std::any_of(L.Controls.begin(), L.Controls.end(),
                       [&](const TControlEntry& E) { return E.Id == Id && E.Control != Except; });
}

// The caller must hold the lock. With NextId 5 and identifier 5 in use, the loop moves on to 6, 6
// is returned and NextId becomes 7. After 2147483646 the counter starts again at 1, so zero and
// negative numbers are not handed out.
int32_t FreshId(TLists& L)
{
    while (InUse(L, L.NextId, nullptr) || L.NextId <= 0)
        L.NextId = L.NextId >= 2147483646 || L.NextId <= 0 ? 1 : L.NextId + 1;
    const int32_t Id = L.NextId;
    L.NextId = Id >= 2147483646 ? 1 : Id + 1;
    return Id;
}

} // namespace

int32_t AddMapControl(IKorMapControl* Control)
{
    TLists& L = Lists();
    QMutexLocker Guard(&L.Lock);
    const int32_t Id = FreshId(L);
    L.Controls.push_back({Control, Id});
    return Id;
}

void RemoveMapControl(IKorMapControl* Control)
{
    TLists& L = Lists();
    QMutexLocker Guard(&L.Lock);
    std::erase_if(L.Controls, [&](const TControlEntry& E) { return E.Control == Control; });
}

int32_t ClaimMapControlID(IKorMapControl* Control, int32_t Wanted)
{
    TLists& L = Lists();
    QMutexLocker Guard(&L.Lock);
    auto It = std::find_if(L.Controls.begin(), L.Controls.end(),
                           [&](const TControlEntry& E) { return E.Control == Control; });
    // A control that is not in the list gets its wish back, but nothing is recorded for it.
    if (It == L.Controls.end())
        return Wanted;
    if (It->Id == Wanted)
        return Wanted;
    const int32_t Id = InUse(L, Wanted, Control) || Wanted <= 0 ? FreshId(L) : Wanted;
    It->Id = Id;
    // Moves the counter past a claimed identifier: with NextId 3 and a claimed 9 it becomes 10.
    if (Id >= L.NextId && Id < 2147483646)
        L.NextId = Id + 1;
    return Id;
}

IKorMapControl* FindMapControl(int32_t Id)
{
    TLists& L = Lists();
    QMutexLocker Guard(&L.Lock);
    for (const TControlEntry& E : L.Controls)
        if (E.Id == Id)
            return E.Control;
    return nullptr;
}

void AddMapNavigator(IKorMapNavigator* Navigator)
{
    TLists& L = Lists();
    QMutexLocker Guard(&L.Lock);
    L.Navigators.push_back(Navigator);
}

void RemoveMapNavigator(IKorMapNavigator* Navigator)
{
    TLists& L = Lists();
    QMutexLocker Guard(&L.Lock);
    std::erase(L.Navigators, Navigator);
}

IKorMapNavigator* FindMapNavigator(int32_t MapControlId)
{
    // The list is copied under the lock and the navigators are asked after its release. A
    // navigator that enters one of these functions while answering would otherwise block on the
    // mutex, which is not recursive.
    std::vector<IKorMapNavigator*> Navigators;
    {
        TLists& L = Lists();
        QMutexLocker Guard(&L.Lock);
        Navigators = L.Navigators;
    }
    for (IKorMapNavigator* N : Navigators)
        if (N->Get_MapControlID() == MapControlId)
            return N;
    return nullptr;
}

} // namespace kartivamap
