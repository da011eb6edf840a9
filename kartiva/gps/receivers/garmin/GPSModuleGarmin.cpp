/*
 * Answers the receiver contract of the COM server from a Garmin device object and converts what
 * the device delivers into COM objects. A receiver parses its configuration string, makes the
 * device object and hangs its hooks on it, but connects only when OpenDevice is called. From then
 * on live records arrive through a hook and are kept as the last record, under a mutex, and the
 * status and position getters read copies of it. Downloads run the other way: the device fills
 * plain C++ lists while reporting progress to the caller's window, and the lists are then copied
 * into COM collections. The module makes the receivers and edits their configuration string in a
 * dialog.
 */
#include "kartiva/gps/receivers/garmin/GPSModuleGarmin.h"

#include "kartiva/gps/receivers/garmin/ConfigDlg.h"
#include "platform/com/ComObj.h"

#include <QApplication>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace {

// Marked noreturn so that Parse may go on after the call as if the number were valid.
[[noreturn]] void RaiseInvalidConfig()
{
    throw EOleException(QStringLiteral("Unvalid configuration string"), E_UNEXPECTED,
                        QString::fromLatin1(SGarminSource));
}

ComPtr<IGPSWaypoint> WaypointOf(const TGarminPoint& p)
{
    ComPtr<IGPSWaypoint> w = CreateComObjectAs<IGPSWaypoint>(CLSID_GPSWaypoint);
    w->Set_Identifier(p.Identifier);
    w->Set_Comment(p.Comment);
    w->Set_Time(p.Time);
    w->Set_Latitude(p.Latitude);
    w->Set_Longitude(p.Longitude);
    w->Set_Altitude(p.Altitude);
    w->Set_Depth(p.Depth);
    w->Set_NewTrack(p.NewTrack);
    return w;
}

// The temporary pointer gives up its reference once Add returns, so from then on a waypoint lives
// by the reference the collection holds.
void AddPoints(IGPSWaypoints* target, const std::vector<std::unique_ptr<TGarminPoint>>& points)
{
    for (const auto& p : points)
        target->Add(WaypointOf(*p).Get());
}

} // namespace

// "COM3" gives code 0, "USB;1" gives code 1, and parts after the second are ignored. "COM3;"
// raises, because an empty code is no integer. Spaces are trimmed from the code but not from the
// port.
void TReceiverConfig::Parse(const QString& Text)
{
    const QString s = Text.isEmpty() ? QString::fromLatin1(SDefaultGarminConfig) : Text;
    const QStringList parts = s.split(u';');
    int code = 0;
    if (parts.size() > 1) {
        bool ok = false;
        code = parts[1].trimmed().toInt(&ok, 10);
        if (!ok)
            RaiseInvalidConfig();
    }
    // Both fields are set after the last point that can raise, so a bad string leaves the old
    // configuration whole.
    Port = parts[0];
    InterfaceCode = code;
}

QString TReceiverConfig::AsString() const { return Port + u';' + QString::number(InterfaceCode); }

QString LogPacket(int Direction, const QByteArray& Data)
{
    QStringList bytes;
    bytes.reserve(Data.size());
    // The cast matters where char is signed: byte 255 would otherwise be logged as -1.
    for (const char c : Data)
        bytes << QString::number(uint8_t(c));
    return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat) + QStringLiteral("  ") +
           (Direction == 1 ? QStringLiteral("<-  ") : QStringLiteral("->  ")) + bytes.join(u',');
}

// ---------------------------------------------------------------------------------------

TGPSReceiverGarmin::TGPSReceiverGarmin(IUnknown* Module, const QString& AppName, const QString& Config,
                                       const QString& OutputPorts)
    : TGPSReceiverBase(Module, AppName, OutputPorts, true, QString::fromLatin1(SGPSReceiverGarminProgID))
{
    // A bad configuration raises here, before a device object exists, and the constructor fails
    // with it.
    config_.Parse(Config);
    device_ = std::make_unique<TGarminReceiver>(config_.InterfaceCode, config_.Port);
    // The packet log only in debug mode, when the window shows it.
    if (LogPage() && ServerWindow() && ServerWindow()->isVisible())
        device_->SetLogHook([this](TTransport*, int direction, const QByteArray& data) {
            Log(LogPacket(direction, data));
        });
    // The hooks capture this object, so they must not outlive it; device_ is owned here and takes
    // them along when it is freed.
    device_->OnProgress = [this](TGarminReceiver*, int kind, bool& cancel, int value) {
        ProgressBridge(kind, cancel, value);
    };
    // With this hook set, the device object asks for live records as soon as it is connected, if
    // the device offers them. No link exists yet, so nothing is sent now.
    device_->SetPvtHook([this](TGarminReceiver*, const TGarminPvt& pvt) { StorePvt(pvt); });
}

// The teardown has to start in this destructor: once the base destructor runs, virtual calls no
// longer reach the overrides of this class.
TGPSReceiverGarmin::~TGPSReceiverGarmin() { Teardown(); }

// StorePvt uses lock_, which is declared after device_ and so destroyed before it; freeing the
// device here ends its hooks while the other members still stand.
void TGPSReceiverGarmin::FreeDevice() { device_.reset(); }

void TGPSReceiverGarmin::OpenDevice() { device_->SetConnected(true); }

void TGPSReceiverGarmin::CloseDevice() { device_->SetConnected(false); }

// Returns a copy made under the lock, so its values come from one record even if the next one
// arrives meanwhile.
TGarminPvt TGPSReceiverGarmin::LastPvt() const
{
    QMutexLocker guard(&lock_);
    return lastPvt_;
}

void TGPSReceiverGarmin::StorePvt(const TGarminPvt& Pvt)
{
    QMutexLocker guard(&lock_);
    lastPvt_ = Pvt;
}

// A device that offers just a position gives latitude and longitude; altitude, quality, speed and
// track need live records.
int32_t TGPSReceiverGarmin::Get_Features()
{
    if (!device_->Connected())
        return 0;
    int32_t f = FEATURE_EXTENDED_FEAT;
    if (device_->Features() & gfPosition)
        f |= FEATURE_LATITUDE | FEATURE_LONGITUDE;
    if (HasPvt())
        f |= FEATURE_LATITUDE | FEATURE_LONGITUDE | FEATURE_ALTITUDE | FEATURE_QUALITY | FEATURE_SPEED | FEATURE_TRACK;
    return f;
}

// The tests go from the link to the data: -1 without a connection, 0 when the link has timed out,
// 1 when no live records are offered. After that the Fix value decides; a Fix of 5, for example,
// gives status 2 here, 3 from Get_DGPSStatus and 2 from Get_Quality.
int32_t TGPSReceiverGarmin::Get_Status()
{
    if (!device_->Connected())
        return -1;
    if (device_->LinkState() == 2)
        return 0;
    if (!HasPvt())
        return 1;
    switch (LastPvt().Fix) {
    case 2: case 4: return 1;
    case 3: case 5: return 2;
    default: return 0;
    }
}

int32_t TGPSReceiverGarmin::Get_DGPSStatus()
{
    if (!HasPvt())
        return 0;
    const uint8_t fix = LastPvt().Fix;
    return fix == 4 || fix == 5 ? 3 : 0;
}

int32_t TGPSReceiverGarmin::Get_Quality()
{
    if (!HasPvt())
        return 0;
    switch (LastPvt().Fix) {
    case 2: case 3: return 1;
    case 4: case 5: return 2;
    default: return 0;
    }
}

// Each getter takes its own copy, so speed and track read one after the other may belong to
// different records.
float TGPSReceiverGarmin::Get_Speed() { return HasPvt() ? LastPvt().Speed : 0.f; }

float TGPSReceiverGarmin::Get_Track() { return HasPvt() ? LastPvt().Track : 0.f; }

// Live records come first, then a position asked from the device, then zeros. The position carries
// no altitude, so alt stays 0 in that case.
void TGPSReceiverGarmin::GetCoordinates(double& lat, double& lon, double& alt)
{
    if (HasPvt()) {
        // One copy serves all three values; separate calls could mix two records.
        const TGarminPvt p = LastPvt();
        lat = p.Latitude;
        lon = p.Longitude;
        alt = p.Altitude;
        return;
    }
    lat = lon = alt = 0;
    if (!(device_->Features() & gfPosition))
        return;
    // During a transfer the device may not be asked: the last position it gave stands.
    const TGarminPosition p = device_->Busy() ? device_->LastPosition() : device_->GetPosition();
    lat = p.Latitude;
    lon = p.Longitude;
}

int32_t TGPSReceiverGarmin::ExtendedFeatures()
{
    const uint16_t f = device_->Features();
    int32_t x = 0;
    if (f & gfWaypoints)
        x |= EXFEAT_DOWN_WPTS;
    if (f & gfRoutes)
        x |= EXFEAT_DOWN_RTS;
    if (f & gfTrackLogs)
        x |= EXFEAT_DOWN_TRKS;
    return x;
}

// The device makes the same check, but by then progressSink_ would already point to the second
// caller's window, so downloads test here first.
void TGPSReceiverGarmin::CheckIdle() const
{
    if (device_->Busy())
        throw EGarmin(QString::fromLatin1(SGarminBusy));
}

// Kind 0 opens the window with the number of records, 1 advances it by one and any other kind
// hides it. Cancel is written for kind 1 alone; without a window it stays as it came and the
// transfer runs on.
void TGPSReceiverGarmin::ProgressBridge(int Kind, bool& Cancel, int Value)
{
    if (!progressSink_)
        return;
    switch (Kind) {
    case 0:
        progressSink_->Set_MaxSteps(Value);
        progressSink_->Show(true);
        break;
    case 1:
        progressSink_->Step();
        Cancel = progressSink_->Get_Canceled();
        break;
    default:
        progressSink_->Hide();
        break;
    }
}

ComPtr<IGPSWaypoints> TGPSReceiverGarmin::DownloadWaypoints(IProgressWindow* progress)
{
    CheckIdle();
    std::vector<std::unique_ptr<TGarminPoint>> points;
    {
        progressSink_ = ComPtr<IProgressWindow>(progress);
        // Empties the sink at the end of the block, also when the transfer throws, so a later
        // progress call cannot reach a window its caller has given up.
        struct TClear {
            ComPtr<IProgressWindow>& sink;
            ~TClear() { sink = nullptr; }
        } clear {progressSink_};
        // A cancelled transfer does not throw: points then holds the records received up to that
        // moment, and they are returned as a normal result.
        device_->GetWaypoints(&points, false);
    }
    ComPtr<IGPSWaypoints> result = CreateComObjectAs<IGPSWaypoints>(CLSID_GPSWaypoints);
    AddPoints(result.Get(), points);
    return result;
}

ComPtr<IGPSRoutes> TGPSReceiverGarmin::DownloadRoutes(IProgressWindow* progress)
{
    CheckIdle();
    std::vector<std::unique_ptr<TGarminRoute>> routes;
    {
        progressSink_ = ComPtr<IProgressWindow>(progress);
        struct TClear {
            ComPtr<IProgressWindow>& sink;
            ~TClear() { sink = nullptr; }
        } clear {progressSink_};
        device_->GetRoutes(&routes, false);
    }
    // The collection is built after the transfer has ended, so an error of the device leaves no
    // half-filled COM objects behind.
    ComPtr<IGPSRoutes> result = CreateComObjectAs<IGPSRoutes>(CLSID_GPSRoutes);
    for (const auto& r : routes) {
        ComPtr<IGPSRoute> route = CreateComObjectAs<IGPSRoute>(CLSID_GPSRoute);
        route->Set_Number(int8_t(r->Number));
        route->Set_Identifier(r->Identifier);
        route->Set_Comment(r->Comment);
        // The points go straight into the collection the route object hands out, in the order the
        // device sent them.
        AddPoints(route->Get_Points().Get(), r->Points);
        result->Add(route.Get());
    }
    return result;
}

ComPtr<IGPSTrackLogs> TGPSReceiverGarmin::DownloadTrackLogs(IProgressWindow* progress)
{
    CheckIdle();
    std::vector<std::unique_ptr<TGarminTrackLog>> tracks;
    {
        progressSink_ = ComPtr<IProgressWindow>(progress);
        struct TClear {
            ComPtr<IProgressWindow>& sink;
            ~TClear() { sink = nullptr; }
        } clear {progressSink_};
        device_->GetTrackLogs(&tracks, false);
    }
    ComPtr<IGPSTrackLogs> result = CreateComObjectAs<IGPSTrackLogs>(CLSID_GPSTrackLogs);
    // Each track keeps its own point collection, filled in the same way as that of a route.
    for (const auto& t : tracks) {
        ComPtr<IGPSTrackLog> track = CreateComObjectAs<IGPSTrackLog>(CLSID_GPSTrackLog);
        track->Set_Identifier(t->Identifier);
        AddPoints(track->Get_Points().Get(), t->Points);
        result->Add(track.Get());
    }
    return result;
}

// ---------------------------------------------------------------------------------------

TGPSModuleGarmin::TGPSModuleGarmin() : TGPSModuleBase(QString::fromLatin1(SGPSModuleGarminProgID)) {}

// The string is in and out: it is overwritten only when the dialog is accepted, so cancelling
// keeps the old configuration.
void TGPSModuleGarmin::ConfigReceiver(QString& config)
{
    TConfigDlg dialog(QApplication::activeWindow());
    dialog.SetConfig(config);
    if (RunConfigDialog(dialog) == QDialog::Accepted)
        config = dialog.Config();
}

// The cast names the one interface through which the module is handed on as IUnknown.
ComPtr<IGPSInternalReceiver> TGPSModuleGarmin::CreateReceiver(const QString& appName, const QString& config,
                                                              const QString& outputPorts)
{
    return ComPtr<IGPSInternalReceiver>(
        new TGPSReceiverGarmin(static_cast<IGPSModuleGarmin*>(this), appName, config, outputPorts));
}

TComClassInfo GarminModuleClassInfo()
{
    return {CLSID_GPSModuleGarmin, QString::fromLatin1(SGPSModuleGarminProgID), QStringLiteral("GPSModuleGarmin Objekt"),
            TThreadingModel::tmApartment, TClassInstancing::ciMultiInstance, LIBID_KartivaGarmin, QStringLiteral("1.0")};
}

// Registered as internal, unlike the module, since a receiver needs the module, configuration and
// output ports that CreateReceiver passes to it.
TComClassInfo GarminReceiverClassInfo()
{
    return {CLSID_GPSReceiverGarmin, QString::fromLatin1(SGPSReceiverGarminProgID),
            QStringLiteral("GPSReceiverGarmin Objekt"), TThreadingModel::tmApartment, TClassInstancing::ciInternal,
            LIBID_KartivaGarmin, QStringLiteral("1.0")};
}

TReceiverServerLook GarminServerLook()
{
    TReceiverServerLook look;
    look.Caption = QStringLiteral("GPS-Module: \"Garmin\"");
    look.Size = QSize(449, 301);
    look.HasPages = true;
    look.DebugSwitch = true;
    return look;
}
