#pragma once
// The Garmin device object: opens a link, identifies the device (product data, protocol
// array or the product table), picks packet ids and command numbers from its link and
// command protocols, and offers the downloads, date and time, position, the PVT report
// every 500 ms and power off.
//
// Waits keep the event loop running, so a second caller can arrive while a transfer is
// under way. Device use is serialised: a transfer in progress makes every other
// operation fail with SGarminBusy instead of putting its packets in the middle of it;
// callers that can do with a cached position ask Busy() first.

#include "kartiva/gps/garmin/GarminRecords.h"
#include "kartiva/gps/garmin/GarminTransport.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern const char* const SGarminBusy; // "Garmin device busy: another transfer is in progress."

enum TGarminCommand : uint8_t {
    cmdAbortTransfer, cmdTurnOffPower, cmdTransferWaypoints, cmdTransferRoutes, cmdTransferTrackLogs,
    cmdTransferProximity, cmdTransferAlmanac, cmdTransferDateTime, cmdTransferPosition, cmdStartPvt,
    cmdStopPvt
};

enum TGarminPacketKind : uint8_t {
    pkNone, pkProtocolArray, pkProductRequest, pkProductData, pkCommand, pkRecords, pkTransferComplete,
    pkWaypoint, pkRouteHeader, pkRouteLink, pkRouteWaypoint, pkTrackHeader, pkTrackPoint,
    pkProximityWaypoint, pkAlmanac, pkDateTime, pkPosition, pkPvt, pkCount
};

// Feature word bits.
enum : uint16_t {
    gfWaypoints = 4, gfRoutes = 8, gfTrackLogs = 16, gfProximity = 32, gfAlmanac = 64, gfDateTime = 128,
    gfPosition = 256, gfPvt = 512
};

// "A100 - Waypoint Transfer Protocol" and so on; "Unknown Protocol" for prUnknown.
QString ProtocolName(TGarminProtocol Protocol);

struct TGarminPvt {
    double Latitude = 0;  // degrees
    double Longitude = 0;
    double Altitude = 0;  // metres above mean sea level
    uint8_t Fix = 0;
    float Speed = 0;      // km/h
    float Track = 0;      // degrees, 0 north, 90 east
};

// Speed and track of a D800 report.
TGarminPvt PvtOf(const TGarminPvtData& Data);

// The capability templates for devices that send no protocol array. False when no row
// matches; otherwise Table holds the row's template and P000, A000, A600 D600, A700 D700.
bool LookupProduct(int ProductId, int SoftwareVersion, TGarminCapabilities& Table);
int ProductTableRows();

// The PVT timer: disabled when made; its tick runs on the thread that made it.
class IGarminTimer {
public:
    virtual ~IGarminTimer() = default;
    virtual void SetEnabled(bool Enabled) = 0;
    virtual bool Enabled() const = 0;
};
using TGarminTimerSource = std::function<std::unique_ptr<IGarminTimer>(int IntervalMs, std::function<void()> Tick)>;
// Installs the source of PVT timers (empty: a Qt timer); answers the previous one.
TGarminTimerSource SetGarminTimerSource(TGarminTimerSource Source);

// Makes the link for an effective interface (0 serial, 1 USB) and port (empty: the real links).
using TGarminLinkFactory = std::function<std::unique_ptr<TTransport>(int Interface, const QString& Port)>;
TGarminLinkFactory SetGarminLinkFactory(TGarminLinkFactory Factory);

class TGarminReceiver : public TObject {
public:
    // Step kind 0 begin (Value: announced records), 1 step (records so far), 2 end.
    using TProgressEvent = std::function<void(TGarminReceiver* Sender, int Kind, bool& Cancel, int Value)>;
    using TPvtEvent = std::function<void(TGarminReceiver* Sender, const TGarminPvt& Pvt)>;

    TGarminReceiver(int InterfaceCode = 0, QString PortName = QStringLiteral("COM1"));
    ~TGarminReceiver() override;
    TGarminReceiver(const TGarminReceiver&) = delete;
    TGarminReceiver& operator=(const TGarminReceiver&) = delete;

    uint32_t Timeout = 2500;
    uint16_t Retries = 2;
    TProgressEvent OnProgress;

    int InterfaceCode() const { return interfaceCode_; }
    const QString& PortName() const { return portName_; }

    bool Connected() const { return link_ != nullptr; }
    void SetConnected(bool Value);
    int LinkState() const;
    // True while a transfer or request waits for the device.
    bool Busy() const { return busy_; }

    void SetLogHook(TTransport::TLogEvent Hook);
    void SetPvtHook(TPvtEvent Hook);

    int GetWaypoints(std::vector<std::unique_ptr<TGarminPoint>>* Target, bool CountOnly);
    int GetRoutes(std::vector<std::unique_ptr<TGarminRoute>>* Target, bool CountOnly);
    int GetTrackLogs(std::vector<std::unique_ptr<TGarminTrackLog>>* Target, bool CountOnly);
    std::array<int, 3> GetRecordCounts();
    TDateTime GetDateTime();
    TGarminPosition GetPosition();
    void PowerOff();
    void GetProtocolList(QStringList& Lines) const;

    int16_t ProductId() const { return productId_; }
    int16_t SoftwareVersion() const { return softwareVersion_; }
    const QString& ProductDescription() const { return description_; }
    uint16_t Features() const { return features_; }
    const TGarminCapabilities& Capabilities() const { return capabilities_; }
    bool HasProtocol(TGarminProtocol Protocol) const { return (protocols_ >> Protocol) & 1u; }
    // The last position a request or the PVT report gave (none: all 0).
    const TGarminPosition& LastPosition() const { return lastPosition_; }

    uint16_t PacketId(TGarminPacketKind Kind) const;
    TGarminPacketKind PacketKind(uint16_t Id) const;
    uint16_t CommandId(TGarminCommand Command) const;
    TGarminDataType DataType(TGarminProtocol Protocol, int Slot) const;

    // The PVT timer's tick.
    void PvtTimer();
    bool PvtTimerEnabled() const { return timer_ && timer_->Enabled(); }
    TTransport* Link() const { return link_.get(); }

private:
    struct TRecord {
        TGarminPacketKind Kind = pkNone;
        bool Wanted = false;
        QByteArray Data;
    };
    class TBusy;

    void CheckReady() const;
    void CheckIdle() const;
    void Identify();
    void SendCommand(TGarminCommand Command, bool NoAck = false);
    void AbortTransfer();
    void Receive(const std::vector<TGarminPacketKind>& Kinds, TRecord& Record);
    void ReceiveWait(const std::vector<TGarminPacketKind>& Kinds, TRecord& Record);
    void PausePvt();
    void ResumePvt();
    void ReportPvt(const TGarminPvtData& Data);
    void DeriveFeatures();
    // The common part of the downloads: the command, the announced number, then records
    // handed to Store until transfer complete or a cancel.
    int Download(uint16_t Feature, const char* Unsupported, TGarminCommand Command, bool CountOnly,
                 const std::vector<TGarminPacketKind>& Kinds, const std::function<void(const TRecord&)>& Store);

    int interfaceCode_;
    QString portName_;
    TTransport::TLogEvent logHook_;
    TPvtEvent onPvt_;
    int effectiveInterface_ = 99;
    int16_t productId_ = -1;
    int16_t softwareVersion_ = 0;
    QString description_;
    TGarminCapabilities capabilities_;
    uint32_t protocols_ = 0;
    uint16_t features_ = 0;
    std::unique_ptr<TTransport> link_;
    std::unique_ptr<IGarminTimer> timer_;
    bool busy_ = false;
    bool pendingDisconnect_ = false;
    TGarminPosition lastPosition_;
};
