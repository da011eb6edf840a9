/*
 * Simulates a GPS receiver by a random walk inside a circle. The module's dialog edits a
 * "latitude;longitude;radius" string, from which a new receiver takes its centre and starting
 * point. Opening the device enables a timer, and each tick moves the position one step; callers
 * read it through GetCoordinates under the same lock. Timer source and random seed can be replaced
 * from outside, which makes the walk repeatable.
 */
#include "kartiva/gps/receivers/simulation/SimulationReceiver.h"

#include "kartiva/gps/receivers/simulation/FormConfig.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

TSimulationTimerSource& TimerSource()
{
    static TSimulationTimerSource source;
    return source;
}

std::optional<uint32_t>& Seed()
{
    static std::optional<uint32_t> seed;
    return seed;
}

class TQtSimulationTimer : public ISimulationTimer {
public:
    TQtSimulationTimer(int intervalMs, std::function<void()> tick)
    {
        timer_.setInterval(intervalMs);
        // The connection ends with timer_, so the callback can't fire once this object is gone.
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    }
    void SetEnabled(bool enabled) override
    {
        if (enabled)
            timer_.start();
        else
            timer_.stop();
    }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

[[noreturn]] void RaiseInvalidConfig()
{
    throw EOleException(QStringLiteral("Unvalid configuration string"), E_UNEXPECTED,
                        QString::fromLatin1(SSimulationSource));
}

} // namespace

// Returns the previous source so that the caller can restore it. Existing receivers keep the timer
// they were built with.
TSimulationTimerSource SetSimulationTimerSource(TSimulationTimerSource source)
{
    return std::exchange(TimerSource(), std::move(source));
}

// Read only when a receiver is constructed. No value means seeding from the clock; 0 is a seed
// like any other.
void SetSimulationSeed(std::optional<uint32_t> seed) { Seed() = seed; }

// Shared by all simulated receivers in the process. A QMutex is not recursive, so a thread that
// holds it must not call GetCoordinates.
QMutex& SimulationLock()
{
    static QMutex lock;
    return lock;
}

// ---------------------------------------------------------------------------------------

void TReceiverConfig::Parse(const QString& text)
{
    const QString s = text.isEmpty() ? QString::fromLatin1(SDefaultSimulationConfig) : text;
    const QStringList parts = s.split(u';');
    // Further parts after the third are ignored.
    if (parts.size() < 3)
        RaiseInvalidConfig();
    // Always "." whatever the user's locale; no group separators.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    double values[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = c.toDouble(parts[i].trimmed(), &ok);
        if (!ok)
            RaiseInvalidConfig();
    }
    if (std::isnan(values[2]) || values[2] < 0)
        RaiseInvalidConfig();
    // Assigned only after every check, so a rejected string leaves the fields unchanged.
    CentreLatitude = values[0];
    CentreLongitude = values[1];
    Radius = values[2];
}

QString TReceiverConfig::AsString() const
{
    const QLocale c = QLocale::c();
    return c.toString(CentreLatitude, 'g', 15) + u';' + c.toString(CentreLongitude, 'g', 15) + u';' +
           c.toString(Radius, 'g', 15);
}

// ---------------------------------------------------------------------------------------

TGPSReceiverSimulation::TGPSReceiverSimulation(IUnknown* module, const QString& config, const QString& outputPorts)
    : TGPSReceiverBase(module, QString(), outputPorts, false, QString::fromLatin1(SGPSReceiverSimulationProgID))
{
    // Must precede RandomHeading, or a fixed seed would have no effect on the first heading.
    random_.seed(Seed() ? *Seed()
                        : uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Throws on a bad string, and then no receiver is created.
    config_.Parse(config);
    latitude_ = config_.CentreLatitude;
    longitude_ = config_.CentreLongitude;
    heading_ = RandomHeading();
    auto tick = [this] { WalkStep(); };
    if (TimerSource())
        timer_ = TimerSource()(500, tick);
    else
        timer_ = std::make_unique<TQtSimulationTimer>(500, tick);
}

// Called here because, once the base destructor runs, virtual calls no longer reach this class and
// timer_ is already destroyed.
TGPSReceiverSimulation::~TGPSReceiverSimulation() { Teardown(); }

int32_t TGPSReceiverSimulation::Get_Features() { return FEATURE_QUALITY | FEATURE_LATITUDE | FEATURE_LONGITUDE; }

void TGPSReceiverSimulation::GetCoordinates(double& lat, double& lon, double& alt)
{
    // Keeps a tick from changing the position between the two reads.
    QMutexLocker guard(&SimulationLock());
    lat = latitude_;
    lon = longitude_;
    alt = 0;
}

void TGPSReceiverSimulation::OpenDevice()
{
    status_ = 1;
    timer_->SetEnabled(true);
}

void TGPSReceiverSimulation::CloseDevice()
{
    // Ticks stop before the status changes, the reverse of OpenDevice.
    timer_->SetEnabled(false);
    status_ = -1;
}

void TGPSReceiverSimulation::FreeDevice()
{
    if (timer_)
        timer_->SetEnabled(false);
}

void TGPSReceiverSimulation::WalkStep()
{
    QMutexLocker guard(&SimulationLock());
    constexpr double degToRad = 3.14159265358979323846 / 180.0;
    // A step is 1/400 of the radius, so at 500 ms a tick a straight walk from centre to edge takes
    // about 200 seconds.
    const double s = config_.Radius * 0.0025;
    for (;;) {
        // Splits the heading into a quarter and a remainder; f and g are the legs of a right
        // triangle with hypotenuse s. With radius 1 and heading 120, quarter is 1 and n is 30, so
        // f is 0.00125 and g about 0.00217: latitude grows by g, longitude by f.
        const int32_t quarter = heading_ / 90;
        const int32_t n = heading_ % 90;
        const double f = s * std::sin(n * degToRad);
        const double g = std::sqrt(std::max(0.0, s * s - f * f));
        double lat = latitude_, lon = longitude_;
        switch (quarter) {
        case 0:
            lat += f;
            lon -= g;
            break;
        case 1:
            lat += g;
            lon += f;
            break;
        case 2:
            lat -= f;
            lon += g;
            break;
        default:
            lat -= g;
            lon -= f;
            break;
        }
        const double dLat = lat - config_.CentreLatitude;
        const double dLon = lon - config_.CentreLongitude;
        // A step that would leave the circle is dropped and retried with a new heading, so the
        // stored position stays inside. With radius 0 the distance is 0, which passes, and the
        // position stays put.
        if (std::sqrt(dLat * dLat + dLon * dLon) > config_.Radius) {
            heading_ = RandomHeading();
            continue;
        }
        latitude_ = lat;
        longitude_ = lon;
        return;
    }
}

// ---------------------------------------------------------------------------------------

TGPSModuleSimulation::TGPSModuleSimulation() : TGPSModuleBase(QString::fromLatin1(SGPSModuleSimulationProgID)) {}

void TGPSModuleSimulation::ConfigReceiver(QString& config)
{
    simulation::TFormConfig dialog(QApplication::activeWindow());
    dialog.SetConfig(config);
    // On Cancel the caller's string is left as it came.
    if (dialog.exec() == QDialog::Accepted)
        config = dialog.Config();
}

ComPtr<IGPSInternalReceiver> TGPSModuleSimulation::CreateReceiver(const QString&, const QString& config,
                                                                  const QString& outputPorts)
{
    // The application's name plays no part here.
    return ComPtr<IGPSInternalReceiver>(
        new TGPSReceiverSimulation(static_cast<IGPSModuleSimulation*>(this), config, outputPorts));
}

TComClassInfo SimulationModuleClassInfo()
{
    return {CLSID_GPSModuleSimulation, QString::fromLatin1(SGPSModuleSimulationProgID),
            QStringLiteral("GPSModuleSimulation Objekt"), TThreadingModel::tmApartment,
            TClassInstancing::ciMultiInstance, LIBID_KartivaSimulation, QStringLiteral("1.0")};
}

// Internal instancing fits the server's main, where this class's factory creates nothing and
// receivers come from the module.
TComClassInfo SimulationReceiverClassInfo()
{
    return {CLSID_GPSReceiverSimulation, QString::fromLatin1(SGPSReceiverSimulationProgID),
            QStringLiteral("GPSReceiverSimulation Objekt"), TThreadingModel::tmApartment,
            TClassInstancing::ciInternal, LIBID_KartivaSimulation, QStringLiteral("1.0")};
}

TReceiverServerLook SimulationServerLook()
{
    TReceiverServerLook look;
    look.Caption = QStringLiteral("GPS-module \"Simulation\"");
    look.Size = QSize(253, 157);
    look.HasPages = false;
    look.DebugSwitch = false; // no "debug": the window is never shown
    return look;
}
