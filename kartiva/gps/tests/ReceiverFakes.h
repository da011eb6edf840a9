#pragma once
// A receiver module registered by ProgID that records every call of the contract, a
// recording NMEA writer under the writer's ProgID, a poll timer ticked by hand, and the
// registry entries of installed modules and configured receivers.

#include "kartiva/gps/GPSReceiver.h"
#include "kartiva/gps/ReceiverRegistry.h"
#include "platform/com/ComObj.h"
#include "platform/registry/Registry.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace gpsfakes {

inline constexpr const char* SFakeModuleProgID = "FotariumTest.GPSModule";
inline constexpr const char* SPlainObjectProgID = "FotariumTest.NoGPSModule";
constexpr Guid CLSID_FakeModule = "{0B7D7C51-6A43-4C1E-9C7E-1D5E2A7F4B01}"_guid;
constexpr Guid CLSID_PlainObject = "{0B7D7C51-6A43-4C1E-9C7E-1D5E2A7F4B02}"_guid;
constexpr Guid CLSID_FakeWriter = "{0B7D7C51-6A43-4C1E-9C7E-1D5E2A7F4B03}"_guid;

// What the fake receiver answers; Calls records every member called, in order.
struct TFakeState {
    QStringList Calls;
    int32_t Features = FEATURE_QUALITY;
    int32_t ExFeatures = 0;
    int32_t Status = 0;
    double Lat = 48.5, Lon = 9.25, Alt = 400;
    float Speed = 12.5f, Track = 270;
    bool FailStart = false;
    bool FailStatus = false;
    // ConfigReceiver answers this (empty: keeps what it got).
    QString SetupAnswer;
};
TFakeState& State();

class TFakeInternalReceiver : public TAutoObject<IGPSInternalReceiver> {
public:
    int32_t Get_Features() override { return Log("Features"), State().Features; }
    int32_t Get_Status() override;
    int32_t Get_DGPSStatus() override { return Log("DGPSStatus"), 1; }
    int32_t Get_Quality() override { return Log("Quality"), 1; }
    int32_t Get_SatsInView() override { return Log("SatsInView"), 9; }
    int32_t Get_SatsForFix() override { return Log("SatsForFix"), 6; }
    float Get_PDOP() override { return Log("PDOP"), 1.5f; }
    float Get_HDOP() override { return Log("HDOP"), 0.9f; }
    float Get_VDOP() override { return Log("VDOP"), 1.2f; }
    ComPtr<ISatConstellation> Get_SatConstellation() override { return Log("SatConstellation"), nullptr; }
    float Get_Speed() override { return Log("Speed"), State().Speed; }
    float Get_Track() override { return Log("Track"), State().Track; }
    void GetCoordinates(double& lat, double& lon, double& alt) override
    {
        Log("GetCoordinates");
        lat = State().Lat;
        lon = State().Lon;
        alt = State().Alt;
    }
    void Start() override;
    void Stop() override { Log("Stop"); }
    int32_t ExtendedFeatures() override { return Log("ExtendedFeatures"), State().ExFeatures; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow*) override;
    void UploadWaypoints(IGPSWaypoints*, IProgressWindow*) override { Log("UploadWaypoints"); }
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow*) override { return Log("DownloadRoutes"), nullptr; }
    void UploadRoutes(IGPSRoutes*, IProgressWindow*) override { Log("UploadRoutes"); }
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow*) override { return Log("DownloadTrackLogs"), nullptr; }
    void UploadTrackLogs(IGPSTrackLogs*, IProgressWindow*) override { Log("UploadTrackLogs"); }

private:
    static void Log(const char* Call) { State().Calls.append(QString::fromLatin1(Call)); }
};

class TFakeModule : public TAutoObject<IGPSModule> {
public:
    void ConfigReceiver(QString& config) override;
    ComPtr<IGPSInternalReceiver> GetReceiver(const QString& appName, const QString& config,
                                             const QString& outputPorts) override;
};

// The writer's members the properties dialog calls late bound.
class IFakeWriter : public IDispatch {
public:
    using Base = IDispatch;
    static constexpr Guid IID = "{0B7D7C51-6A43-4C1E-9C7E-1D5E2A7F4B04}"_guid;
    static const TDispTable& DispTable();
    virtual ComPtr<IStrings> ListPhysicalPorts() = 0;
    virtual ComPtr<IStrings> ListVirtualPorts() = 0;
    virtual void AddVirtualPort(const QString& portName) = 0;
    virtual void DeleteVirtualPort(const QString& portName) = 0;

protected:
    ~IFakeWriter() = default;
};

struct TWriterState {
    QStringList Physical{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    QStringList Virtual{QStringLiteral("vgps1")};
    QStringList Calls;
};
TWriterState& Writer();

// A timer the test ticks.
class TManualTimer : public IGPSPollTimer {
public:
    explicit TManualTimer(std::function<void()> Tick) : tick_(std::move(Tick)) {}
    void SetInterval(int Milliseconds) override { interval_ = Milliseconds; }
    int Interval() const override { return interval_; }
    void Start() override { active_ = true; }
    void Stop() override { active_ = false; }
    bool Active() const override { return active_; }
    // One timeout, when the timer runs.
    void Tick()
    {
        if (active_)
            tick_();
    }

private:
    std::function<void()> tick_;
    int interval_ = 0;
    bool active_ = false;
};

// Registers the fakes in the class table, installs the manual timers and collects poll
// errors; everything is undone at the end.
class TFakeWorld {
public:
    TFakeWorld();
    ~TFakeWorld();
    // The writer's ProgID is no longer known.
    void RevokeWriter();
    TManualTimer* LastTimer() const { return timers_.empty() ? nullptr : timers_.back(); }
    QStringList Errors;

private:
    std::vector<uint32_t> cookies_;
    std::vector<TManualTimer*> timers_;
    TGPSPollTimerSource previousSource_;
    TGPSErrorHandler previousHandler_;
};

// The machine's module list (name, ProgID) and a user's receiver.
void InstallModules(const std::vector<std::pair<QString, QString>>& Modules);
void AddReceiverKey(const QString& Name, const QString& Module, const QString& Config, const QString& Ports);

} // namespace gpsfakes
