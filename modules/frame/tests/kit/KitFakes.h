#pragma once
// Recording fakes of what the host hands a presentation module: the album window's
// callback, the picture cache (counting its locks), map entries and the GPS library's
// coordinate converter (registered under its class, so that the module's CoCoordConv finds
// it).

#include "common/base/XClasses.h"
#include "common/graphics/KorGraphics.h"
#include "controls/tests/ObjectLoaderStub.h"
#include "kartiva/gps/tests/GPSStubs.h"
#include "model/OrvelaModuleIntf.h"
#include "model/tests/support/GeoFakes.h"
#include "platform/com/ComObj.h"

#include <QImage>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace frametest {

// The album window's side of a module run: shows items, clamped to those there are.
class TRecordingCallback : public TComObject<IOrvelaOutputCallback> {
public:
    explicit TRecordingCallback(int ItemCount = 0) : ItemCount(ItemCount) {}
    int SetCurrentItem(int Index) override
    {
        const int shown = ItemCount <= 0 ? -1 : std::clamp(Index, 0, ItemCount - 1);
        Shown << shown;
        return shown;
    }
    int ItemCount;
    QList<int> Shown; // the index used of each call
};

// The picture cache: pictures given by the test under (kind, key); each one handed out is
// locked until the module unlocks it. Safe to ask from jobs on other threads.
class TCountingObjectLoader : public TObjectLoaderStub {
public:
    // A picture of Width x Height in Colour under (Kind, Key).
    void Add(uint16_t Kind, int Key, int Width, int Height, QRgb Colour = qRgb(90, 140, 60))
    {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(Colour);
        std::lock_guard lock(mutex_);
        pictures_[{Kind, Key}] = TKorGraphic::CreateFromHBITMAP(image);
    }
    TObject* GetObject(uint16_t Kind, const Variant& Key, bool LoadNow) override
    {
        std::lock_guard lock(mutex_);
        ++Requests;
        auto it = pictures_.find({Kind, Key.AsInteger()});
        if (it == pictures_.end())
            return nullptr;
        ++Locks;
        ++locked_[{Kind, Key.AsInteger()}];
        return it->second.get();
    }
    bool IsLoaded(uint16_t Kind, const Variant& Key) override
    {
        std::lock_guard lock(mutex_);
        return pictures_.count({Kind, Key.AsInteger()}) != 0;
    }
    bool LockObject(uint16_t Kind, const Variant& Key) override
    {
        std::lock_guard lock(mutex_);
        if (!pictures_.count({Kind, Key.AsInteger()}))
            return false;
        ++Locks;
        ++locked_[{Kind, Key.AsInteger()}];
        return true;
    }
    void UnlockObject(uint16_t Kind, const Variant& Key) override
    {
        std::lock_guard lock(mutex_);
        int& n = locked_[{Kind, Key.AsInteger()}];
        if (n > 0) {
            --n;
            ++Unlocks;
        } else {
            ++StrayUnlocks; // an unlock without its lock
        }
    }
    void BeginAccess() override { ++Accesses; }
    void EndAccess() override { --Accesses; }

    // Locks not given back yet.
    int HeldLocks() const
    {
        std::lock_guard lock(mutex_);
        int held = 0;
        for (const auto& [key, n] : locked_)
            held += n;
        return held;
    }

    int Requests = 0;
    int Locks = 0;
    int Unlocks = 0;
    int StrayUnlocks = 0;
    int Accesses = 0; // BeginAccess less EndAccess

private:
    mutable std::mutex mutex_;
    std::map<std::pair<uint16_t, int>, std::unique_ptr<TKorGraphic>> pictures_;
    std::map<std::pair<uint16_t, int>, int> locked_;
};

// A map entry that records what it was asked.
class TRecordingMapEntry : public TFakeMapEntry {
public:
    using TFakeMapEntry::TFakeMapEntry;
    QString GetFileName() override
    {
        Calls << QStringLiteral("GetFileName");
        return TFakeMapEntry::GetFileName();
    }
    ComPtr<IOrvelaMap> GetAlbumMap() override
    {
        Calls << QStringLiteral("GetAlbumMap");
        return TFakeMapEntry::GetAlbumMap();
    }
    ComPtr<IMapObject> GetMapObject() override
    {
        Calls << QStringLiteral("GetMapObject");
        return TFakeMapEntry::GetMapObject();
    }
    TMapBox GetBoundingBox() override
    {
        Calls << QStringLiteral("GetBoundingBox");
        return TFakeMapEntry::GetBoundingBox();
    }
    QStringList Calls;
};

// The host's list of map entries (or any interfaces) as a module receives it.
inline ComPtr<TXInterfaceList> InterfaceList(std::initializer_list<IUnknown*> Items)
{
    ComPtr<TXInterfaceList> list(new TXInterfaceList());
    for (IUnknown* item : Items)
        list->Add(item);
    return list;
}

// The coordinate converter: east and north as metres from a false origin on a flat earth
// (one degree of latitude 111 km, of longitude 111 km times the cosine of the latitude),
// each call recorded.
class TRecordingCoordConv : public TCoordConvStub {
public:
    bool ConfigTransformerFromEPSG(const QString& Epsg, bool WithDatum) override
    {
        Calls << QStringLiteral("config %1").arg(Epsg);
        Configured = !Epsg.isEmpty();
        return Configured;
    }
    void InitTransformer(const QString& Path) override { Calls << QStringLiteral("init %1").arg(Path); }
    bool TransformFromWGS84(double Lat, double Lon, double Alt, double& X, double& Y, double& Z) override
    {
        Calls << QStringLiteral("from %1 %2").arg(Lat).arg(Lon);
        if (!Configured)
            return false;
        Y = Lat * 111000.0;
        X = Lon * 111000.0 * std::cos(Lat * M_PI / 180);
        Z = Alt;
        return true;
    }
    double FormatWGS84(double Value, int32_t From, int32_t To) override
    {
        Calls << QStringLiteral("format %1 %2 %3").arg(Value).arg(From).arg(To);
        return Value;
    }
    QStringList Calls;
    bool Configured = false;
};

// For its life the GPS library's converter class makes TRecordingCoordConv objects; Made
// holds each one made.
class TScopedCoordConvClass {
public:
    TScopedCoordConvClass()
    {
        TComClassInfo info;
        info.ClassId = CLSID_CoordConv;
        factory_ = ComPtr<TComObjectFactory>(new TComObjectFactory(info, [this] {
            ComPtr<TRecordingCoordConv> conv(new TRecordingCoordConv());
            Made.push_back(conv);
            ComPtr<IUnknown> unknown;
            conv->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()));
            return unknown;
        }));
        cookie_ = CoRegisterClassObject(info, factory_.Get());
    }
    ~TScopedCoordConvClass() { CoRevokeClassObject(cookie_); }
    TScopedCoordConvClass(const TScopedCoordConvClass&) = delete;
    TScopedCoordConvClass& operator=(const TScopedCoordConvClass&) = delete;

    std::vector<ComPtr<TRecordingCoordConv>> Made;

private:
    ComPtr<TComObjectFactory> factory_;
    uint32_t cookie_ = 0;
};

} // namespace frametest
