#pragma once
// The simulated receiver: a position that wanders at random inside the circle of its
// configuration, one step of 0.25 % of the radius every 500 ms while it runs.

#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/simulation/KartivaSimulation_TLB.h"

#include <QMutex>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>

// "Navix (Simulation)": the source of the server's own errors.
inline constexpr const char* SSimulationSource = "Navix (Simulation)";
inline constexpr const char* SDefaultSimulationConfig = "51.36;12.43;0.5";

// Latitude, longitude and radius in degrees, "." as decimal separator, joined by ";".
struct TReceiverConfig {
    double CentreLatitude = 51.36;
    double CentreLongitude = 12.43;
    double Radius = 0.5;

    // Raises "Unvalid configuration string" for a missing or unreadable part and for a
    // negative or NaN radius, whose walk would never end.
    void Parse(const QString& text);
    QString AsString() const;
};

// The step timer: disabled when made; its tick runs on the creating thread.
class ISimulationTimer {
public:
    virtual ~ISimulationTimer() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};
using TSimulationTimerSource =
    std::function<std::unique_ptr<ISimulationTimer>(int intervalMs, std::function<void()> tick)>;
// Installs the source of step timers (empty: a Qt timer again); answers the previous one.
TSimulationTimerSource SetSimulationTimerSource(TSimulationTimerSource source);
// New receivers seed their random generator with seed (none: from the clock).
void SetSimulationSeed(std::optional<uint32_t> seed);

// One lock for the positions of all simulated receivers of the process.
QMutex& SimulationLock();

class TGPSReceiverSimulation : public TGPSReceiverBase<IGPSReceiverSimulation> {
public:
    TGPSReceiverSimulation(IUnknown* module, const QString& config, const QString& outputPorts);
    ~TGPSReceiverSimulation() override;

    int32_t Get_Features() override;
    int32_t Get_Status() override { return status_; }
    int32_t Get_DGPSStatus() override { return 0; }
    int32_t Get_Quality() override { return status_ > 0 ? 1 : 0; }
    int32_t Get_SatsInView() override { return 0; }
    int32_t Get_SatsForFix() override { return 0; }
    float Get_PDOP() override { return 0; }
    float Get_HDOP() override { return 0; }
    float Get_VDOP() override { return 0; }
    ComPtr<ISatConstellation> Get_SatConstellation() override { return nullptr; }
    float Get_Speed() override { return 0; }
    float Get_Track() override { return 0; }
    void GetCoordinates(double& lat, double& lon, double& alt) override;
    int32_t ExtendedFeatures() override { return 0; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow*) override { return nullptr; }

    // One step of the walk, as the timer runs it.
    void WalkStep();
    const TReceiverConfig& Config() const { return config_; }
    int32_t Heading() const { return heading_; }
    bool TimerEnabled() const { return timer_ && timer_->Enabled(); }

protected:
    void OpenDevice() override;
    void CloseDevice() override;
    void FreeDevice() override;

private:
    int32_t RandomHeading() { return int32_t(random_() % 360u); }

    TReceiverConfig config_;
    std::mt19937 random_;
    double latitude_ = 0;
    double longitude_ = 0;
    int32_t heading_ = 0;
    int32_t status_ = -1;
    std::unique_ptr<ISimulationTimer> timer_;
};

class TGPSModuleSimulation : public TGPSModuleBase<IGPSModuleSimulation> {
public:
    TGPSModuleSimulation();
    void ConfigReceiver(QString& config) override;

protected:
    ComPtr<IGPSInternalReceiver> CreateReceiver(const QString& appName, const QString& config,
                                                const QString& outputPorts) override;
};

// The program: its window (never shown) and its classes.
TReceiverServerLook SimulationServerLook();
// The classes the program serves: the module (multi-instance) and the internal receiver.
TComClassInfo SimulationModuleClassInfo();
TComClassInfo SimulationReceiverClassInfo();
