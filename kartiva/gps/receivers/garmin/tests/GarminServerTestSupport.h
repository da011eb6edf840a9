/*
 * Replaces time, the device's data and the user with things a test controls. While a TManualTimers
 * lives, a timer asked of the Garmin timer source is a TManualTimer, which does nothing until the
 * test calls its Tick. PvtRecord builds the bytes for the device to send, Commands and
 * PositionRequests read back what the host sent, and TProgress is handed in as the progress
 * window.
 */
#pragma once
// What the Garmin server tests share: PVT timers ticked by hand, D800 records as the fake
// device sends them, and a progress window that records its calls and cancels on request.

#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "kartiva/gps/receivers/garmin/GarminReceiver.h"
#include "kartiva/gpsintf/KartivaGPS_TLB.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <numbers>

struct TManualTimer : IGarminTimer {
    explicit TManualTimer(std::function<void()> t) : Tick(std::move(t)) {}
    void SetEnabled(bool enabled) override { On = enabled; }
    bool Enabled() const override { return On; }
    std::function<void()> Tick;
    bool On = false;
};

struct TManualTimers {
    TManualTimers()
    {
        // The source captures this, so the object must stay in place while installed; hence no
        // copying, and the destructor puts the earlier source back.
        previous = SetGarminTimerSource([this](int, std::function<void()> tick) {
            auto t = std::make_unique<TManualTimer>(std::move(tick));
            Last = t.get();
            return t;
        });
    }
    ~TManualTimers() { SetGarminTimerSource(previous); }
    TManualTimers(const TManualTimers&) = delete;
    TManualTimers& operator=(const TManualTimers&) = delete;
    TGarminTimerSource previous;
    // Not owned: the code that asked for the timer holds it, so this dangles once that timer is
    // destroyed. A newer timer replaces it.
    TManualTimer* Last = nullptr;
};

inline QByteArray PvtRecord(double lat, double lon, float east, float north, float up, int16_t fix)
{
    // Takes degrees and sends radians: 180 becomes pi.
    const double rad = std::numbers::pi / 180.0;
    return TGarminRecordWriter()
        .Single(100.f).Single(0).Single(0).Single(0)
        .Int16(fix).Double(0)
        .Double(lat * rad).Double(lon * rad)
        .Single(east).Single(north).Single(up)
        .Single(2.5f).Int16(0).Int32(0);
}

// The command words the host sent in packets of the id.
inline std::vector<uint16_t> Commands(const TFakeGarminDevice& device, uint16_t id)
{
    std::vector<uint16_t> words;
    // Joins two bytes, low one first: 0x02 0x01 gives 0x0102. The uint8_t casts keep a byte above
    // 0x7F from sign-extending into the high half.
    for (const TGarminPacket& p : device.Received())
        if (p.Id == id && p.Data.size() == 2)
            words.push_back(uint16_t(uint8_t(p.Data[0]) | uint8_t(p.Data[1]) << 8));
    return words;
}

inline int PositionRequests(const TFakeGarminDevice& device)
{
    int n = 0;
    for (uint16_t w : Commands(device, 10))
        n += w == 2;
    return n;
}

class TProgress : public TAutoObject<IProgressWindow> {
public:
    QString Get_Caption() override { return {}; }
    void Set_Caption(const QString&) override {}
    QString Get_Description() override { return {}; }
    void Set_Description(const QString&) override {}
    int32_t Get_MaxSteps() override { return maxSteps; }
    void Set_MaxSteps(int32_t Value) override { maxSteps = Value; }
    // With cancelAt 3 this turns true after the third Step; 0 never cancels.
    bool Get_Canceled() override { return cancelAt > 0 && steps >= cancelAt; }
    void Show(bool cancel) override { calls << (cancel ? "Show(cancel)" : "Show"); }
    void Hide() override { calls << "Hide"; }
    void Step() override
    {
        // Counted before the callback, so OnStep sees 1 on the first step.
        ++steps;
        if (OnStep)
            OnStep(steps);
    }
    int32_t maxSteps = 0;
    int steps = 0;
    int cancelAt = 0;
    QStringList calls;
    std::function<void(int)> OnStep;
};
