#pragma once
// NMEA 0183 as the system reads it: TNMEAProtocol takes the text a serial port delivers,
// assembles lines, checks the mandatory checksum and turns GGA, GSA, GSV, VTG and RMC
// sentences into records for its event handlers. Any talker is accepted ($GNRMC counts as
// RMC). A handler left unassigned means its sentence type is not parsed at all.
//
// Positions are the NMEA numbers themselves (latitude ddmm.mmmm, longitude dddmm.mmmm),
// negative south and west; latitude, longitude and time are doubles, since a single loses
// metres of longitude. An RMC whose status is V (no valid fix) is not delivered, as a GGA
// without position is not. A sentence whose position is none on Earth (minutes of 60 or
// more, beyond 90 or 180 degrees, no number) is dropped and counted as invalid, as a line
// with a bad checksum is; it does not count as a valid line for the watchdog. The line buffer holds at most MaxLineBuffer characters: beyond
// that the text is dropped up to its last "$", so a stream without line ends cannot grow it.
//
// The watchdog raises OnTimeOut every 100 ms once more than TimeOut whole seconds have
// passed without a line with a valid checksum; it takes the time from Clock, which tests
// replace, and CheckSilence is what its timer calls.

#include "platform/rtl/Classes.h"
#include "platform/serial/SerialPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

struct TGGAData {
    double Time;      // hhmmss.ss as one number
    double Latitude;  // ddmm.mmmm, negative south
    double Longitude; // dddmm.mmmm, negative west
    uint8_t Quality;
    uint8_t SatsUsed;
    float Altitude;   // metres, 0 when empty
    float DGPSAge;    // seconds, 0 when empty
    int32_t DGPSStation; // -1 when empty
};

struct TGSAData {
    char Mode;
    uint8_t FixType;
    int16_t SatIDs[12]; // -1 for an empty slot
    float PDOP;
    float HDOP;
    float VDOP;
};

struct TSatChannel {
    int16_t PRN; // negative: no satellite in this slot
    int16_t Elevation;
    int16_t Azimuth;
    uint8_t SNR;
};

// Accumulated over one GSV sequence. Every byte is 0xFF at its start: SatsInView and each
// SNR read 255, each PRN, Elevation and Azimuth -1 until written.
struct TGSVData {
    uint8_t SatsInView;
    TSatChannel Channels[12]; // slots 1 to 12
};

struct TVTGData {
    float TrackTrue;
    float TrackMagnetic;
    float SpeedKnots;
    float SpeedKmh;
};

struct TRMCData {
    double Time;
    double Latitude;
    double Longitude;
    float SpeedKnots;
    float Track;
    int32_t Date; // ddmmyy as a decimal number
};

// The port settings of the system's receiver configuration, mapped to the port's own.
platform::serial::TBaudRate BaudToComRate(int Value);
platform::serial::TDataBits DataBitsToCom(int Value);
platform::serial::TParity ParityToCom(int Value);
platform::serial::TStopBits StopBitsToCom(int Value);

class TNMEAProtocol : public QObject, public TObject {
public:
    static constexpr qsizetype MaxLineBuffer = 82 + 174; // a sentence and some slack
    using TClock = std::function<TDateTime()>;

    // A reader of the port at Port with these settings (no handshake, DTR and RTS off),
    // inactive until SetActive.
    TNMEAProtocol(const QString& Port, int BaudRate, int DataBits, int Parity, int StopBits);
    // A reader without a port: text arrives through Feed.
    TNMEAProtocol();
    ~TNMEAProtocol() override;

    int32_t TimeOut = 3; // seconds; 0 or less switches the watchdog off

    std::function<void(TNMEAProtocol* Sender)> OnTimeOut;
    std::function<void(TNMEAProtocol* Sender, const QString& Line)> OnSentence;
    std::function<void(TNMEAProtocol* Sender, const TGSAData& Data)> OnGSA;
    std::function<void(TNMEAProtocol* Sender, const TGSVData& Data)> OnGSV;
    std::function<void(TNMEAProtocol* Sender, const TGGAData& Data)> OnGGA;
    std::function<void(TNMEAProtocol* Sender, const TVTGData& Data)> OnVTG;
    std::function<void(TNMEAProtocol* Sender, const TRMCData& Data)> OnRMC;

    // Opens or closes the port and starts or stops the watchdog; LastValid becomes now.
    // A port that cannot be opened raises its error.
    void SetActive(bool Value);
    bool Active() const { return active_; }

    // Reads what the port holds and handles it (the port's received-data event).
    void ReceiveData();
    // Appends text and handles every complete line in it.
    void Feed(const QByteArray& Chunk);
    // The watchdog's check.
    void CheckSilence();

    void SetClock(TClock Clock) { clock_ = std::move(Clock); }
    TDateTime LastValid() const { return lastValid_; }
    // Sentences dropped as invalid: a bad or missing checksum, or an impossible position.
    int64_t InvalidLines() const { return invalidLines_; }
    qsizetype BufferedSize() const { return buffer_.size(); }
    platform::serial::TSerialPort* Port() const { return port_.get(); }

    // True when Line carries "*" followed by one or two hexadecimal digits (and nothing
    // else) equal to the XOR of the characters between "$" and "*".
    static bool IsChecksumValid(const QString& Line);

private:
    void HandleLine(const QString& Line);
    void HandleGSV(const QStringList& Fields);

    std::unique_ptr<platform::serial::TSerialPort> port_;
    QByteArray buffer_;
    QTimer watchdog_;
    TClock clock_;
    TDateTime lastValid_ = 0;
    int64_t invalidLines_ = 0;
    bool active_ = false;
    TGSVData gsv_;
    int32_t expectedGSVMessage_ = 1;
};
