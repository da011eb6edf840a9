#pragma once
// The NMEA receiver: the state a GPS device's NMEA 0183 sentences give, read by
// TNMEAProtocol from a serial port, as the GPS library polls it; the satellites of the last
// GSV sequence as a constellation object with a cursor.

#include "kartiva/gps/nmea/NMEAProtocol.h"
#include "kartiva/gps/receivers/ReceiverServer.h"
#include "kartiva/gps/receivers/nmea/KartivaNMEA_TLB.h"

#include <QString>
#include <cstdint>
#include <memory>

// "Navix (NMEA)": the source of the server's own errors.
inline constexpr const char* SNMEASource = "Navix (NMEA)";
inline constexpr const char* SDefaultNMEAConfig = ";4800;8;0;1";

// "Port;Baud;DataBits;Parity;StopBits"; fields after the fifth are ignored.
struct TReceiverConfig {
    QString Port;
    int32_t BaudRate = 4800;
    uint8_t DataBits = 8;
    uint8_t Parity = 0;
    uint8_t StopBits = 1;

    // Raises "Unvalid configuration string" for fewer than five fields or a number that
    // does not read as a decimal integer.
    void Parse(const QString& text);
    QString AsString() const;
};

class TSatConstellationNMEA : public TAutoObject<ISatConstellationNMEA> {
public:
    // No satellites: every slot empty.
    TSatConstellationNMEA();
    explicit TSatConstellationNMEA(const TGSVData& satellites);

    int32_t Get_ID() override { return Slot().PRN; }
    int32_t Get_Elevation() override { return Slot().Elevation; }
    int32_t Get_Azimuth() override { return Slot().Azimuth; }
    int8_t Get_SNR() override { return int8_t(Slot().SNR); }
    bool Next() override;
    int Cursor() const { return cursor_; } // 1 to 12

protected:
    QString ErrorSource() const override { return QString::fromLatin1(SSatConstellationNMEAProgID); }

private:
    const TSatChannel& Slot() const { return satellites_.Channels[cursor_ - 1]; }

    TGSVData satellites_;
    int cursor_ = 1;
};

class TGPSReceiverNMEA : public TGPSReceiverBase<IGPSReceiverNMEA> {
public:
    TGPSReceiverNMEA(IUnknown* module, const QString& appName, const QString& config, const QString& outputPorts);
    ~TGPSReceiverNMEA() override;

    int32_t Get_Features() override { return features_; }
    int32_t Get_Status() override { return status_; }
    int32_t Get_DGPSStatus() override { return 0; }
    int32_t Get_Quality() override { return quality_; }
    int32_t Get_SatsInView() override { return satsInView_; }
    int32_t Get_SatsForFix() override { return satsForFix_; }
    float Get_PDOP() override { return pdop_; }
    float Get_HDOP() override { return hdop_; }
    float Get_VDOP() override { return vdop_; }
    ComPtr<ISatConstellation> Get_SatConstellation() override;
    float Get_Speed() override { return speed_; }
    float Get_Track() override { return track_; }
    void GetCoordinates(double& lat, double& lon, double& alt) override;
    int32_t ExtendedFeatures() override { return 0; }
    ComPtr<IGPSWaypoints> DownloadWaypoints(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSRoutes> DownloadRoutes(IProgressWindow*) override { return nullptr; }
    ComPtr<IGPSTrackLogs> DownloadTrackLogs(IProgressWindow*) override { return nullptr; }

    TNMEAProtocol& Reader() { return *reader_; }
    const TReceiverConfig& Config() const { return config_; }
    void ResetData();

protected:
    void OpenDevice() override;
    void CloseDevice() override;
    void FreeDevice() override;

private:
    void HandleSentence(const QString& line);
    void HandleGSA(const TGSAData& data);
    void HandleGSV(const TGSVData& data);
    void HandleGGA(const TGGAData& data);
    void HandleVTG(const TVTGData& data);
    void HandleRMC(const TRMCData& data);
    double ToDegrees(double nmea);

    TReceiverConfig config_;
    std::unique_ptr<TNMEAProtocol> reader_;
    ComPtr<ICoordConv> coordConv_;
    int32_t features_ = 0;
    int32_t status_ = 0;
    int32_t quality_ = 0;
    int32_t satsInView_ = 0;
    int32_t satsForFix_ = 0;
    float pdop_ = 0, hdop_ = 0, vdop_ = 0;
    TGSVData satellites_;
    double latitude_ = 0, longitude_ = 0, altitude_ = 0;
    float speed_ = 0, track_ = 0;
    // No GSA seen since the last reset: the fix comes from GGA and RMC.
    bool gsaSeen_ = false;
};

class TGPSModuleNMEA : public TGPSModuleBase<IGPSModuleNMEA> {
public:
    TGPSModuleNMEA();
    void ConfigReceiver(QString& config) override;

protected:
    ComPtr<IGPSInternalReceiver> CreateReceiver(const QString& appName, const QString& config,
                                                const QString& outputPorts) override;
};

// "debug" on the command line: every received line goes to the receiver's log page.
void SetNMEADebugMode(bool on);

TReceiverServerLook NMEAServerLook();
TComClassInfo NMEAModuleClassInfo();
TComClassInfo NMEAReceiverClassInfo();
TComClassInfo NMEAConstellationClassInfo();
