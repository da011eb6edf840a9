#pragma once
// Serial ports over termios, opened by device path ("/dev/ttyUSB0", the slave of a
// pseudo-terminal pair) or by a "COMn" name (SerialDevicePath). What the receivers and the writer need: speed, data bits, parity
// (mark and space through CMSPAR), stop bits, no handshake, DTR and RTS off, an exclusive
// open (a port held elsewhere fails with the busy error), one write call per frame, and the
// received-data event on the main thread (a socket notifier) or on a reader thread of the
// port's own, for links that must not wait for the event loop.
//
// Stop bits: termios knows one and two; one and a half (used only with 5 data bits on
// real UARTs) is set as two. Pseudo-terminals accept every setting and ignore the modem
// lines. Speeds outside termios' table (14400, 56000, 128000, 256000) are set as custom
// rates where the driver allows them.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;
struct termios;

namespace platform::serial {

class ESerialError : public Exception {
public:
    ESerialError(const QString& message, int code) : Exception(message), code_(code) {}
    int Code() const { return code_; } // errno
private:
    int code_;
};

// The standard speeds of the receivers' settings.
enum class TBaudRate : int32_t {
    br110 = 110,
    br300 = 300,
    br600 = 600,
    br1200 = 1200,
    br2400 = 2400,
    br4800 = 4800,
    br9600 = 9600,
    br14400 = 14400,
    br19200 = 19200,
    br38400 = 38400,
    br56000 = 56000,
    br57600 = 57600,
    br115200 = 115200,
    br128000 = 128000,
    br256000 = 256000,
};
enum class TDataBits { db5 = 5, db6 = 6, db7 = 7, db8 = 8 };
enum class TParity { None, Odd, Even, Mark, Space };
enum class TStopBits { One, OnePointFive, Two };

struct TSerialSettings {
    TBaudRate BaudRate = TBaudRate::br9600;
    TDataBits DataBits = TDataBits::db8;
    TParity Parity = TParity::None;
    TStopBits StopBits = TStopBits::One;
};

// "Cannot open serial port %s: %s"
extern const char* const SSerialOpenError;
// "Serial port %s is in use by another program"
extern const char* const SSerialPortBusy;
// "Cannot write to serial port %s: %s"
extern const char* const SSerialWriteError;
// "Cannot read from serial port %s: %s"
extern const char* const SSerialReadError;

class TSerialPort : public QObject {
public:
    enum class TEventMode {
        MainThread,   // OnRxChar from a socket notifier of the opening thread; read with ReadAll
        ReaderThread, // OnData on the port's own thread with the bytes it read
    };

    explicit TSerialPort(QString Device, TSerialSettings Settings = {});
    ~TSerialPort() override;

    const QString& Device() const { return device_; }
    const TSerialSettings& Settings() const { return settings_; }
    // Takes effect at once on an open port.
    void SetSettings(const TSerialSettings& Settings);
    void SetEventMode(TEventMode Mode) { mode_ = Mode; } // before Open

    void Open();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The whole frame in one write call (a pseudo-terminal or UART takes it at once; a
    // short write is retried only when the port's buffer is full).
    void Write(const QByteArray& Frame);
    // What the port holds now, without waiting.
    QByteArray ReadAll();

    std::function<void(TSerialPort* Sender)> OnRxChar;
    std::function<void(TSerialPort* Sender, const QByteArray& Data)> OnData;

    // The settings the driver reports back, for checks.
    TSerialSettings AppliedSettings() const;
    int Handle() const { return fd_; }

private:
    void Apply();
    void ReaderLoop();
    [[noreturn]] void Fail(const char* Message, int Code) const;
    // The name in messages: "COM2 (/dev/ttyS1)" where the name is no path.
    QString Shown() const;

    QString device_;
    TSerialSettings settings_;
    TEventMode mode_ = TEventMode::MainThread;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
};

// The termios flags of the settings (raw mode, no handshake) and back. A pseudo-terminal
// keeps speed and stop bits but always reports 8 data bits without parity.
void SettingsToTermios(const TSerialSettings& Settings, termios& t);
TSerialSettings TermiosToSettings(const termios& t, int32_t Baud);

// Speed codes: the termios constant of a standard speed, 0 for one it lacks.
unsigned TermiosSpeed(int32_t Baud);
// Sets a speed termios lacks on fd; false when the driver refuses it.
bool SetCustomSpeed(int fd, int32_t Baud);
// The speed of fd as a number (custom speeds included); 0 when unknown.
int32_t ReadSpeed(int fd);

} // namespace platform::serial
