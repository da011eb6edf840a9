/*
 * Turns an internal GPS receiver into an object that remembers the latest reading. Set_Active
 * starts the internal receiver and then the timer; a tick runs PollReceiver, which copies status,
 * quality and position into fields, converts the position and fires the event. The getters for
 * those values answer from the fields, while features, downloads and uploads go straight to the
 * internal receiver. An object without an internal receiver raises E_POINTER on those calls and on
 * activation.
 */
#include "kartiva/gps/GPSReceiver.h"

#include "kartiva/gps/GPSClassInfo.h"
#include "kartiva/gps/GPSCoordSys.h"
#include "platform/com/ComServ.h"

#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <utility>

#include <cmath>
#include <limits>

namespace {

const TComClassRegistration<TGPSReceiver> receiverClass(GPSClassInfo("GPSReceiver"));

// Ticks come from Qt's event loop, so the creating thread must run one or polling stands still.
class TQtPollTimer : public IGPSPollTimer {
public:
    explicit TQtPollTimer(std::function<void()> Tick) : tick_(std::move(Tick))
    {
        // Capturing this holds because the QTimer member makes the object impossible to copy or
        // move, and the connection ends with the timer.
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick_(); });
    }
    void SetInterval(int Milliseconds) override { timer_.setInterval(Milliseconds); }
    int Interval() const override { return timer_.interval(); }
    void Start() override { timer_.start(); }
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> tick_;
};

TGPSPollTimerSource& TimerSource()
{
    // A local static is built on first use, so a source can be installed during static
    // initialisation too.
    static TGPSPollTimerSource source;
    return source;
}

TGPSErrorHandler& ErrorHandler()
{
    static TGPSErrorHandler handler;
    return handler;
}

// Runs inside the catch blocks of a tick with nothing above to catch again, so an installed
// handler must not throw.
void ReportPollError(const QString& Message, const QString& Source)
{
    if (ErrorHandler())
        ErrorHandler()(Message, Source);
    else
        qWarning("GPS receiver: %s (%s)", qUtf8Printable(Message), qUtf8Printable(Source));
}

std::unique_ptr<IGPSPollTimer> MakeTimer(std::function<void()> Tick)
{
    // The source is asked once per receiver, so changing it later leaves existing timers alone. It
    // must return a timer, since the constructor uses the result unchecked.
    if (TimerSource())
        return TimerSource()(std::move(Tick));
    return std::make_unique<TQtPollTimer>(std::move(Tick));
}

constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

} // namespace

TGPSPollTimerSource SetGPSPollTimerSource(TGPSPollTimerSource Source)
{
    // Handing back the previous source lets a caller restore it afterwards.
    return std::exchange(TimerSource(), std::move(Source));
}

TGPSErrorHandler SetGPSErrorHandler(TGPSErrorHandler Handler)
{
    return std::exchange(ErrorHandler(), std::move(Handler));
}

// A text unknown to the EPSG table still yields a converter, initialised but not configured.
// PollReceiver then tries the conversion instead of reporting -1 as it does with no converter.
ComPtr<ICoordConv> MakeClientConverter(const QString& CoordSys)
{
    if (CoordSys.isEmpty())
        return nullptr;
    ComPtr<ICoordConv> conv = CoCoordConv::Create();
    conv->InitTransformer(QString());
    QString code;
    if (CoordSysToEpsg(CoordSys, code))
        conv->ConfigTransformerFromEPSG(code, true);
    return conv;
}

TGPSReceiver::TGPSReceiver() : events_(new TEventConnection(IGPSReceiverEvents())) {}

TGPSReceiver::TGPSReceiver(const QString& Name, const QString& CoordSys, IGPSInternalReceiver* Receiver)
    : name_(Name), receiver_(Receiver), events_(new TEventConnection(IGPSReceiverEvents()))
{
    converter_ = MakeClientConverter(CoordSys);
    // The handler only runs while the object lives: the timer is its own.
    timer_ = MakeTimer([this] {
        // Exceptions must end here, because Qt does not support them passing through its event
        // loop. The timer keeps running.
        try {
            PollReceiver();
        } catch (const Exception& e) {
            const auto* ole = dynamic_cast<const EOleException*>(&e);
            ReportPollError(e.Message(), ole ? ole->Source() : QString());
        } catch (const std::exception& e) {
            ReportPollError(QString::fromLocal8Bit(e.what()), QString());
        }
    });
    // Sets the pace at two polls a second without starting; Set_Active does that.
    timer_->SetInterval(500);
}

TGPSReceiver::~TGPSReceiver()
{
    // Stopped first, so that no tick can reach members already being destroyed.
    if (timer_)
        timer_->Stop();
}

IGPSInternalReceiver& TGPSReceiver::Internal() const
{
    if (!receiver_)
        throw EOleSysError(E_POINTER);
    return *receiver_;
}

int32_t TGPSReceiver::Get_UpdateInterval() { return timer_ ? timer_->Interval() : 0; }

void TGPSReceiver::Set_UpdateInterval(int32_t Value)
{
    // Limits the interval to 100 to 10000 ms: 50 becomes 100 and 20000 becomes 10000. Without a
    // timer the value is dropped and the getter answers 0.
    if (timer_)
        timer_->SetInterval(std::clamp(Value, 100, 10000));
}

int32_t TGPSReceiver::Get_Features() { return Internal().Get_Features(); }

Variant TGPSReceiver::Get_SatConstellation()
{
    const ComPtr<ISatConstellation> sats = Internal().Get_SatConstellation();
    if (!sats)
        return Variant();
    return Variant(static_cast<IDispatch*>(sats.Get()));
}

void TGPSReceiver::ClearValues()
{
    // Leaves status_ and active_ alone, as Set_Active sets both itself.
    dgpsStatus_ = quality_ = satsInView_ = satsForFix_ = 0;
    pdop_ = hdop_ = vdop_ = 0;
    lat_ = lon_ = alt_ = x_ = y_ = z_ = 0;
    speed_ = track_ = 0;
}

void TGPSReceiver::Set_Active(bool Value)
{
    if (Value == active_)
        return;
    // Fetched before anything changes, so a missing receiver raises with the state intact.
    IGPSInternalReceiver& receiver = Internal();
    if (timer_)
        timer_->Stop();
    try {
        if (Value) {
            // The receiver starts before the timer, so the first tick finds it running.
            receiver.Start();
            status_ = gpsStatusSearching;
            if (timer_)
                timer_->Start();
        } else {
            receiver.Stop();
            status_ = gpsStatusInactive;
        }
    } catch (...) {
        // A failure in either direction ends inactive with the timer stopped, and the caller gets
        // the exception. The old readings stay, since ClearValues is not reached.
        if (timer_)
            timer_->Stop();
        status_ = gpsStatusInactive;
        active_ = false;
        throw;
    }
    ClearValues();
    active_ = Value;
}

void TGPSReceiver::ChangeTransformation(const QString& coordSys)
{
    // Dropped first: if making the new converter raises, later polls report -1 instead of
    // coordinates in the old system.
    converter_ = nullptr;
    converter_ = MakeClientConverter(coordSys);
}

void TGPSReceiver::GetCoordinates(double& lat, double& lon, double& alt, double& x, double& y, double& z)
{
    lat = lat_;
    lon = lon_;
    alt = alt_;
    x = x_;
    y = y_;
    z = z_;
}

int32_t TGPSReceiver::ExtendedFeatures()
{
    IGPSInternalReceiver& receiver = Internal();
    // Servers without this flag are not asked further; the 0 makes the download and upload tests
    // below fail.
    if ((receiver.Get_Features() & FEATURE_EXTENDED_FEAT) == 0)
        return 0;
    return receiver.ExtendedFeatures();
}

ComPtr<IGPSWaypoints> TGPSReceiver::DownloadWaypoints(IProgressWindow* progress)
{
    // Without the capability a download answers null and an upload does nothing; neither raises.
    if ((ExtendedFeatures() & EXFEAT_DOWN_WPTS) == 0)
        return nullptr;
    return Internal().DownloadWaypoints(progress);
}

void TGPSReceiver::UploadWaypoints(IGPSWaypoints* waypoints, IProgressWindow* progress)
{
    if (ExtendedFeatures() & EXFEAT_UP_WPTS)
        Internal().UploadWaypoints(waypoints, progress);
}

ComPtr<IGPSRoutes> TGPSReceiver::DownloadRoutes(IProgressWindow* progress)
{
    if ((ExtendedFeatures() & EXFEAT_DOWN_RTS) == 0)
        return nullptr;
    return Internal().DownloadRoutes(progress);
}

void TGPSReceiver::UploadRoutes(IGPSRoutes* routes, IProgressWindow* progress)
{
    if (ExtendedFeatures() & EXFEAT_UP_RTS)
        Internal().UploadRoutes(routes, progress);
}

ComPtr<IGPSTrackLogs> TGPSReceiver::DownloadTracks(IProgressWindow* progress)
{
    if ((ExtendedFeatures() & EXFEAT_DOWN_TRKS) == 0)
        return nullptr;
    return Internal().DownloadTrackLogs(progress);
}

void TGPSReceiver::UploadTracks(IGPSTrackLogs* trackLogs, IProgressWindow* progress)
{
    if (ExtendedFeatures() & EXFEAT_UP_TRKS)
        Internal().UploadTrackLogs(trackLogs, progress);
}

ComPtr<IConnectionPoint> TGPSReceiver::FindConnectionPoint(const Guid& iid)
{
    return iid == DIID_IGPSReceiverEvents ? ComPtr<IConnectionPoint>(events_.Get()) : nullptr;
}

void TGPSReceiver::PollReceiver()
{
    // Values are read one after another, so an error midway leaves a mix of new and old fields and
    // no event. With a status of 0 or less, position, speed and track keep their last values, yet
    // the event still fires.
    IGPSInternalReceiver& receiver = Internal();
    status_ = receiver.Get_Status();
    dgpsStatus_ = receiver.Get_DGPSStatus();
    quality_ = receiver.Get_Quality();
    satsInView_ = receiver.Get_SatsInView();
    satsForFix_ = receiver.Get_SatsForFix();
    pdop_ = receiver.Get_PDOP();
    hdop_ = receiver.Get_HDOP();
    vdop_ = receiver.Get_VDOP();
    if (status_ > 0) {
        receiver.GetCoordinates(lat_, lon_, alt_);
        if (converter_) {
            // A failed conversion leaves the client's coordinates missing, not at 0/0,
            // which is a real place.
            x_ = y_ = z_ = Missing;
            double x = Missing, y = Missing, z = Missing;
            // The results go through locals, so output half written by a failed conversion does
            // not reach the fields.
            if (converter_->TransformFromWGS84(lat_, lon_, alt_, x, y, z)) {
                x_ = x;
                y_ = y;
                z_ = z;
            }
        } else {
            x_ = y_ = z_ = -1;
        }
        speed_ = receiver.Get_Speed();
        track_ = receiver.Get_Track();
    }
    if (events_->Connected())
        (void)events_->Fire(1, {Variant(int32_t(status_))});
}
