#pragma once
// The computer's serial ports as the receiver dialogs and the writer list them: the UARTs
// that exist, USB serial adapters and ACM modems from /sys/class/tty, and the writer's
// virtual ports, as device paths sorted ascending as text. Where the list is read from can
// be replaced (tests, and the writer, which adds its virtual ports).

#include <QString>
#include <QStringList>
#include <functional>

namespace platform::serial {

struct TSerialPortSources {
    QString TtyClassDir = QStringLiteral("/sys/class/tty");
    QString DevDir = QStringLiteral("/dev");
    std::function<QStringList()> VirtualPorts; // device paths; may be empty
};

void SetSerialPortSources(TSerialPortSources Sources);
TSerialPortSources SerialPortSources();

// "Registry access error when trying to open the list of assigned COM ports"
extern const char* const SSerialPortListError;
// "ComPort": the source of the list's error.
extern const char* const SSerialPortListSource;

// Raises EOleException with SSerialPortListError and the source "ComPort" when the tty
// class folder cannot be read.
QStringList ListSerialPorts();

// The device a port name opens: "COMn" (any case, also "\\.\COMn" and "COMn:") is the n-th
// UART, ttyS<n-1> in the device folder; any other name is a device path already. Stored
// settings keep the name as the user chose it; only the open uses the path.
QString SerialDevicePath(const QString& Port);

} // namespace platform::serial
