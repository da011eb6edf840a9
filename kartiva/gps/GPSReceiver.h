#pragma once
// The receiver object a client gets from OpenReceiver (coclass GPSReceiver): it wraps a
// receiver server's internal receiver, polls it on a timer of the creating thread, keeps
// the last values, converts the position into the client's coordinate system and raises
// NewData after each poll. The timer comes from a replaceable source, so tests tick it by
// hand; an error inside a tick goes to the library's error handler (default: the log) and
// the next tick tries again.

#include "kartiva/gpsintf/KartivaGPS_TLB.h"
#include "platform/com/EventSink.h"

#include <functional>
#include <memory>

// The poll timer: disabled after creation; its handler runs in the creating thread.
class IGPSPollTimer {
public:
    virtual ~IGPSPollTimer() = default;
    virtual void SetInterval(int Milliseconds) = 0;
    virtual int Interval() const = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};
using TGPSPollTimerSource = std::function<std::unique_ptr<IGPSPollTimer>(std::function<void()> Tick)>;
// Installs the source of new timers (empty: the Qt timer again) and answers the previous one.
TGPSPollTimerSource SetGPSPollTimerSource(TGPSPollTimerSource Source);

// Where an error inside a poll goes: its message and source. Empty: the log again.
using TGPSErrorHandler = std::function<void(const QString& Message, const QString& Source)>;
TGPSErrorHandler SetGPSErrorHandler(TGPSErrorHandler Handler);

class TGPSReceiver : public TAutoObject<IGPSReceiver, IConnectionPointContainer> {
public:
    // Made by the class factory: neither internal receiver nor timer, not usable.
    TGPSReceiver();
    // What OpenReceiver makes.
    TGPSReceiver(const QString& Name, const QString& CoordSys, IGPSInternalReceiver* Receiver);
    ~TGPSReceiver() override;

    int32_t Get_UpdateInterval() override;
    void Set_UpdateInterval(int32_t Value) override;
    QString Get_Name() override { return name_; }
    int32_t Get_Features() override;
    int32_t Get_Status() override { return status_; }
    int32_t Get_DGPSStatus() override { return dgpsStatus_; }
    int32_t Get_Quality() override { return quality_; }
    int32_t Get_SatsInView() override { return satsInView_; }
    int32_t Get_SatsForFix() override { return satsForFix_; }
    float Get_PDOP() override { return pdop_; }
    float Get_HDOP() override { return hdop_; }
    float Get_VDOP() override { return vdop_; }
    Variant Get_SatConstellation() override;
    float Get_Speed() override { return speed_; }
    float Get_Track() override { return track_; }
    bool Get_Active() override { return active_; }
    void Set_Active(bool Value) override;
    void ChangeTransformation(const QString& coordSys) override;
    void GetCoordinates(double& lat, double& lon, double& alt, double& x, double& y, double& z) override;
    int32_t ExtendedFeatures() override;
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow* progress) override;
    void UploadWaypoints(IGPSWaypoints* waypoints, IProgressWindow* progress) override;
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow* progress) override;
    void UploadRoutes(IGPSRoutes* routes, IProgressWindow* progress) override;
    ComPtr<IGPSTrackLogs> DownloadTracks(IProgressWindow* progress) override;
    void UploadTracks(IGPSTrackLogs* trackLogs, IProgressWindow* progress) override;

    ComPtr<IConnectionPoint> FindConnectionPoint(const Guid& iid) override;

    // One poll, as the timer runs it; raises what the internal receiver or the converter
    // raises.
    void PollReceiver();

protected:
    QString ErrorSource() const override { return QStringLiteral("KartivaGPS.GPSReceiver"); }

private:
    IGPSInternalReceiver& Internal() const;
    void ClearValues();

    QString name_;
    ComPtr<IGPSInternalReceiver> receiver_;
    ComPtr<ICoordConv> converter_;
    std::unique_ptr<IGPSPollTimer> timer_;
    ComPtr<TEventConnection> events_;
    bool active_ = false;
    int32_t status_ = gpsStatusInactive;
    int32_t dgpsStatus_ = 0;
    int32_t quality_ = 0;
    int32_t satsInView_ = 0;
    int32_t satsForFix_ = 0;
    float pdop_ = 0;
    float hdop_ = 0;
    float vdop_ = 0;
    double lat_ = 0;
    double lon_ = 0;
    double alt_ = 0;
    double x_ = 0;
    double y_ = 0;
    double z_ = 0;
    float speed_ = 0;
    float track_ = 0;
};

// The converter of a client's coordinate system: none for an empty text; otherwise
// initialised and configured from the system's EPSG code when the table knows it.
ComPtr<ICoordConv> MakeClientConverter(const QString& CoordSys);
