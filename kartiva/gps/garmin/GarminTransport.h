#pragma once
// The links beneath the Garmin protocol: packets (id, data) go out with Send and come
// back through a queue that reader threads fill and the main thread empties with WaitFor
// and Pop. TSerialTransport frames packets with DLE/ETX, doubles DLE bytes and acknowledges
// every good frame from the port's reader thread; TUsbTransport speaks the 12-byte USB
// packets through a GarminUsbLink, with a reader thread of its own.
//
// A received frame or USB packet whose length disagrees with the bytes that came is
// refused (the serial link answers it with NAK); the serial receive buffer never holds
// more than the largest possible frame, and every complete frame of a read is taken.
//
// Every frame or packet written and received reaches OnLog on the thread that created the
// link, in the order it happened; reader threads hand theirs over through the event loop.

#include "platform/rtl/Classes.h"
#include "platform/usb/GarminUsb.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
namespace platform::serial {
class TSerialPort;
}

class EGarmin : public Exception {
public:
    using Exception::Exception;
};
class EGarminTimedOut : public EGarmin {
public:
    using EGarmin::EGarmin;
};

extern const char* const SGarminTimedOut;    // "Timeout while waiting for answer from Garmin device."
extern const char* const SNoGarminUsbDevice; // "Kein Garmin-USB-Gerät gefunden."

constexpr uint16_t PidAck = 6;
constexpr uint16_t PidNak = 21;

struct TGarminPacket {
    uint16_t Id = 0;
    QByteArray Data;
};

// ---------------------------------------------------------------------------------------
// Serial framing

constexpr uint8_t DLE = 0x10;
constexpr uint8_t ETX = 0x03;

// DLE, id, size, data, checksum, DLE, ETX; DLE doubled in size, data and checksum.
QByteArray BuildSerialFrame(uint8_t Id, const QByteArray& Data);
// The data of an ACK or NAK: the answered id and a 0 byte.
QByteArray AckData(uint8_t Id);
// The two's complement of the low byte of the sum of id, size and data.
uint8_t SerialChecksum(uint8_t Id, const QByteArray& Data);

struct TSerialFrame {
    enum TKind { Good, BadChecksum, BadLength };
    TKind Kind = Good;
    uint8_t Id = 0;
    QByteArray Data;     // Good frames only
    QByteArray Unstuffed; // DLE, id, size, data, checksum, DLE, ETX with the doubling undone
};

// Takes frames out of the bytes a port delivers. Bytes outside frames are dropped; a
// start that does not become a frame within MaxFrameSize bytes (or a DLE followed by
// anything but DLE or ETX) is given up and the search goes on at the next DLE.
class TSerialDeframer {
public:
    // 255 data bytes, and size, data and checksum all doubled.
    static constexpr qsizetype MaxFrameSize = 1 + 1 + 2 + 2 * 255 + 2 + 2;

    std::vector<TSerialFrame> Feed(const QByteArray& Bytes);
    qsizetype Buffered() const { return buffer_.size(); }

private:
    QByteArray buffer_;
};

// ---------------------------------------------------------------------------------------
// USB packets

constexpr int UsbHeaderSize = 12;
constexpr uint8_t UsbProtocolLayer = 0;
constexpr uint8_t UsbApplicationLayer = 20;
constexpr uint16_t PidDataAvailable = 2;
constexpr uint16_t PidStartSession = 5;
constexpr uint16_t PidSessionStarted = 6;

QByteArray BuildUsbPacket(uint8_t Type, uint16_t Id, const QByteArray& Data);
// False when the bytes are shorter than the header or the header's size disagrees with
// the bytes behind it.
bool ParseUsbPacket(const QByteArray& Bytes, uint8_t& Type, uint16_t& Id, QByteArray& Data);

// ---------------------------------------------------------------------------------------
// Links

class TTransport : public TObject {
public:
    // Direction 0: written, 1: received.
    using TLogEvent = std::function<void(TTransport* Link, int Direction, const QByteArray& Data)>;

    TTransport();
    ~TTransport() override;
    TTransport(const TTransport&) = delete;
    TTransport& operator=(const TTransport&) = delete;

    uint32_t Timeout = 2500; // milliseconds
    uint16_t Retries = 2;    // transmissions of a serial packet in all
    TLogEvent OnLog;

    virtual bool Active() const = 0;
    void SetActive(bool Value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }

    virtual void Send(uint16_t Id, const QByteArray& Data, bool NoAck = false) = 0;
    void SendWord(uint16_t Value, uint16_t Id, bool NoAck = false);

    // Returns once the first queued packet has one of the ids (it stays queued); packets
    // of other ids at the front are dropped one per pass. Keeps the event loop running.
    void WaitFor(const std::vector<uint16_t>& Ids);
    bool HasPacket() const;
    int PeekId() const; // -1 when the queue is empty
    bool Pop(uint16_t& Id, QByteArray& Data);
    void DropFirst();

    bool TimedOut() const { return timedOut_; }
    [[noreturn]] void RaiseTimeout();

protected:
    virtual void DoSetActive(bool Value) = 0;
    void Enqueue(uint16_t Id, QByteArray Data);
    void ClearQueue();
    // From any thread.
    void NotifyLog(int Direction, const QByteArray& Data);
    // One pass of a wait: a short sleep, then the event loop's pending work.
    static void Idle();

private:
    void FlushLog();

    mutable QMutex queueLock_;
    std::deque<TGarminPacket> queue_;
    std::atomic<bool> timedOut_ {false};
    std::mutex logLock_;
    std::vector<std::pair<int, QByteArray>> log_;
    std::unique_ptr<QObject> logContext_; // lives on the creating thread
};

class TSerialTransport : public TTransport {
public:
    TSerialTransport();
    explicit TSerialTransport(QString PortName);
    ~TSerialTransport() override;

    const QString& PortName() const { return portName_; }
    void SetPortName(const QString& Value) { portName_ = Value; } // before opening

    bool Active() const override;
    void Send(uint16_t Id, const QByteArray& Data, bool NoAck = false) override;

    // The received-data path; the port's reader thread calls it.
    void PortRxChar(const QByteArray& Bytes);

protected:
    void DoSetActive(bool Value) override;

private:
    void WriteFrame(uint8_t Id, const QByteArray& Data);

    QString portName_;
    std::unique_ptr<platform::serial::TSerialPort> port_;
    std::mutex writeLock_; // ACKs from the reader thread, everything else from the caller
    TSerialDeframer deframer_;
};

class TUsbTransport;

class TUsbThread {
public:
    explicit TUsbThread(TUsbTransport& Owner);
    ~TUsbThread();
    void StopUsbThread();
    void WaitFor();
    bool Finished() const { return finished_; }

private:
    void Execute();
    void Collect(QByteArray& Collected, bool& Stopped);

    TUsbTransport& owner_;
    std::atomic<bool> terminated_ {false};
    std::atomic<bool> finished_ {false};
    std::thread thread_;
};

class TUsbTransport : public TTransport {
public:
    // The real link when none is given.
    explicit TUsbTransport(std::unique_ptr<platform::usb::GarminUsbLink> Link = {});
    ~TUsbTransport() override;

    bool Active() const override { return active_; }
    uint32_t PacketSize() const { return packetSize_; }
    void Send(uint16_t Id, const QByteArray& Data, bool NoAck = false) override;
    void SendUsbPacket(uint8_t Type, uint16_t Id, const QByteArray& Data);

protected:
    void DoSetActive(bool Value) override;

private:
    friend class TUsbThread;
    void SetSessionStarted();
    void Received(const QByteArray& Bytes);

    std::unique_ptr<platform::usb::GarminUsbLink> link_;
    bool active_ = false;
    uint32_t packetSize_ = 0;
    std::unique_ptr<TUsbThread> thread_;
    // Once per opening: the device's Session Started stays valid until the link closes.
    std::atomic<bool> sessionStarted_ {false};
};
