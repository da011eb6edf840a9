#pragma once
// The Garmin receiver server's classes: the configuration string "PORT;code", the receiver
// object that answers the receiver contract from a Garmin device object, and the module.
// Port names are device paths here ("/dev/ttyUSB0"); "USB" with code 1 is the USB link.

#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/garmin/GarminReceiver.h"
#include "kartiva/gps/receivers/garmin/KartivaGarmin_TLB.h"

#include <QMutex>
#include <QString>
#include <memory>

// "Navix (GARMIN)": the source of the server's own errors.
inline constexpr const char* SGarminSource = "Navix (GARMIN)";
inline constexpr const char* SDefaultGarminConfig = "COM2;0";

struct TReceiverConfig {
    QString Port;
    int InterfaceCode = 0;

    // Empty: "COM2;0". Raises "Unvalid configuration string" for a code that is no integer.
    void Parse(const QString& Text);
    QString AsString() const;
};

// The line of the packet log: time, "<-  " received or "->  " sent, the bytes in decimal.
QString LogPacket(int Direction, const QByteArray& Data);

class TGPSReceiverGarmin : public TGPSReceiverBase<IGPSReceiverGarmin> {
public:
    TGPSReceiverGarmin(IUnknown* Module, const QString& AppName, const QString& Config, const QString& OutputPorts);
    ~TGPSReceiverGarmin() override;

    int32_t Get_Features() override;
    int32_t Get_Status() override;
    int32_t Get_DGPSStatus() override;
    int32_t Get_Quality() override;
    int32_t Get_SatsInView() override { return 0; }
    int32_t Get_SatsForFix() override { return 0; }
    float Get_PDOP() override { return 0; }
    float Get_HDOP() override { return 0; }
    float Get_VDOP() override { return 0; }
    ComPtr<ISatConstellation> Get_SatConstellation() override { return nullptr; }
    float Get_Speed() override;
    float Get_Track() override;
    void GetCoordinates(double& lat, double& lon, double& alt) override;
    int32_t ExtendedFeatures() override;
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow* progress) override;
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow* progress) override;
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow* progress) override;

    TGarminReceiver& Device() const { return *device_; }
    const TReceiverConfig& Config() const { return config_; }
    TGarminPvt LastPvt() const;

protected:
    void OpenDevice() override;
    void CloseDevice() override;
    void FreeDevice() override;

private:
    void ProgressBridge(int Kind, bool& Cancel, int Value);
    void StorePvt(const TGarminPvt& Pvt);
    bool HasPvt() const { return device_->Features() & gfPvt; }
    // A second download while one runs would replace its progress window.
    void CheckIdle() const;

    TReceiverConfig config_;
    std::unique_ptr<TGarminReceiver> device_;
    TGarminPvt lastPvt_;
    ComPtr<IProgressWindow> progressSink_;
    mutable QMutex lock_;
};

class TGPSModuleGarmin : public TGPSModuleBase<IGPSModuleGarmin> {
public:
    TGPSModuleGarmin();
    void ConfigReceiver(QString& config) override;

protected:
    ComPtr<IGPSInternalReceiver> CreateReceiver(const QString& appName, const QString& config,
                                                const QString& outputPorts) override;
};

TReceiverServerLook GarminServerLook();
TComClassInfo GarminModuleClassInfo();
TComClassInfo GarminReceiverClassInfo();
