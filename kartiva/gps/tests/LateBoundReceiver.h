/*
 * Answers automation calls in two steps: GetIDsOfNames turns a member name into its position in a
 * fixed list plus one, and Invoke acts on that number. TReceiver reads its public fields at the
 * moment of the call, so a test changes what a control sees by assigning to them. Asked for its
 * satellites, it hands out a new TSatList with a copy of Sats, and the caller steps through that
 * with Next.
 */
#pragma once
// A receiver known only by member name: an automation object without a type of its own
// that answers Status, Features, GetCoordinates, SatConstellation ... from plain fields.
// It shows that the screen controls need no more than late binding.

#include "platform/com/ComObject.h"
#include "platform/com/ComObj.h"
#include "platform/com/IDispatch.h"
#include "platform/com/Variant.h"

#include <QStringList>
#include <vector>

namespace latebound {

struct TSat {
    int32_t Id, Elevation, Azimuth, Snr;
};

// A satellite cursor standing on its first satellite.
class TSatList : public TComObject<IDispatch> {
public:
    explicit TSatList(std::vector<TSat> Sats) : sats_(std::move(Sats)) {}
    HRESULT GetIDsOfNames(const Guid&, const QString* Names, unsigned Count, LCID, DISPID* Ids) override
    {
        static const QStringList Known = {QStringLiteral("ID"), QStringLiteral("Elevation"), QStringLiteral("Azimuth"),
                                          QStringLiteral("SNR"), QStringLiteral("Next")};
        for (unsigned i = 0; i < Count; ++i) {
            // indexOf gives -1 for an unknown name, so the sum is 0 exactly when the name is not
            // in the list. The comparison is case-sensitive.
            Ids[i] = DISPID(Known.indexOf(Names[i]) + 1);
            if (Ids[i] == 0)
                return DISP_E_UNKNOWNNAME;
        }
        return S_OK;
    }
    HRESULT Invoke(DISPID Id, const Guid&, LCID, uint16_t, DISPPARAMS*, Variant* Result, EXCEPINFO*,
                   unsigned*) override
    {
        // The cursor needs at least one satellite, since the current one is fetched before the
        // member is looked at. TReceiver creates a list only when Sats is not empty.
        const TSat& S = sats_[at_];
        Variant V;
        switch (Id) {
        case 1: V = Variant(S.Id); break;
        case 2: V = Variant(S.Elevation); break;
        case 3: V = Variant(S.Azimuth); break;
        case 4: V = Variant(S.Snr); break;
        default: {
            // Next moves and reports whether it moved. With two satellites the first call returns
            // true and stands on the second; the next call returns false and stays there. A caller
            // therefore reads a satellite first and calls Next afterwards.
            const bool More = at_ + 1 < sats_.size();
            if (More)
                ++at_;
            V = Variant(More);
            break;
        }
        }
        if (Result)
            *Result = V;
        return S_OK;
    }

private:
    std::vector<TSat> sats_;
    size_t at_ = 0;
};

class TReceiver : public TComObject<IDispatch> {
public:
    int32_t Status = 2, DGPSStatus = 0, Quality = 1, Features = 0;
    int32_t SatsForFix = 0, SatsInView = 0;
    double PDOP = 0, HDOP = 0, VDOP = 0, Speed = 0, Track = 0;
    double Lat = 0, Lon = 0, Alt = 0, X = 0, Y = 0, Z = 0;
    bool Active = false;
    std::vector<TSat> Sats;
    bool Fail = false; // every call fails, as when the server is gone
    QStringList Calls;

    HRESULT GetIDsOfNames(const Guid&, const QString* Names, unsigned Count, LCID, DISPID* Ids) override
    {
        for (unsigned i = 0; i < Count; ++i) {
            // As in TSatList, 0 marks an unknown name, and the ids that remain run from 1 to the
            // number of members.
            Ids[i] = DISPID(Members().indexOf(Names[i]) + 1);
            if (Ids[i] == 0)
                return DISP_E_UNKNOWNNAME;
        }
        return S_OK;
    }
    HRESULT Invoke(DISPID Id, const Guid&, LCID, uint16_t Flags, DISPPARAMS* Params, Variant* Result, EXCEPINFO*,
                   unsigned*) override
    {
        if (Id < 1 || Id > DISPID(Members().size()))
            return DISP_E_MEMBERNOTFOUND;
        const QString Name = Members()[Id - 1];
        // The name is recorded before Fail is looked at, so Calls also shows attempts that were
        // answered with E_FAIL.
        Calls.append(Name);
        if (Fail)
            return E_FAIL;
        Variant V;
        if (Name == QLatin1String("Active")) {
            // The same member serves reading and writing. A put takes the new value from the first
            // argument, and V then holds the value just stored.
            if (Flags & DISPATCH_PROPERTYPUT)
                Active = Params->rgvarg[0].AsBoolean();
            V = Variant(Active);
        } else if (Name == QLatin1String("GetCoordinates")) {
            // Arguments arrive last first.
            const double Values[6] = {Lat, Lon, Alt, X, Y, Z};
            // Values[0] goes to the last slot. With six arguments Lat lands in rgvarg[5] and Z in
            // rgvarg[0]; with three, Lat, Lon and Alt land in slots 2, 1 and 0 and the rest is
            // left out.
            for (unsigned i = 0; i < 6 && i < Params->cArgs; ++i)
                Params->rgvarg[Params->cArgs - 1 - i].AssignRef(Variant(Values[i]));
        } else if (Name == QLatin1String("SatConstellation")) {
            // Each request starts again at the first satellite because the list is new. Without
            // satellites the result stays an empty Variant.
            if (!Sats.empty())
                V = Variant(static_cast<IDispatch*>(new TSatList(Sats)));
        } else {
            // These must stand in the same order as the first twelve names in Members(), since the
            // id picks the value by position: Quality is id 3 and so Values[2]. The three members
            // after them are handled by name above.
            const std::vector<Variant> Values = {Variant(Status), Variant(DGPSStatus), Variant(Quality),
                                                 Variant(Features), Variant(SatsForFix), Variant(SatsInView),
                                                 Variant(PDOP), Variant(HDOP), Variant(VDOP), Variant(Speed),
                                                 Variant(Track), Variant(QStringLiteral("Late"))};
            V = Values[Id - 1];
        }
        if (Result)
            *Result = V;
        return S_OK;
    }
    Variant AsVariant() { return Variant(static_cast<IDispatch*>(this)); }

private:
    static const QStringList& Members()
    {
        static const QStringList m = {
            QStringLiteral("Status"), QStringLiteral("DGPSStatus"), QStringLiteral("Quality"), QStringLiteral("Features"),
            QStringLiteral("SatsForFix"), QStringLiteral("SatsInView"), QStringLiteral("PDOP"), QStringLiteral("HDOP"),
            QStringLiteral("VDOP"), QStringLiteral("Speed"), QStringLiteral("Track"), QStringLiteral("Name"),
            QStringLiteral("Active"), QStringLiteral("GetCoordinates"), QStringLiteral("SatConstellation")};
        return m;
    }
};

} // namespace latebound
