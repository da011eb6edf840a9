#pragma once
// A Garmin receiver for tests. TFakeGarminDevice plays the device on the master side of a
// pseudo-terminal pair, on a thread of its own: it acknowledges every good frame, answers
// the product request with its product data and (unless told not to) its protocol array,
// and serves waypoints, routes and tracks in the data types it names, waiting for the
// host's acknowledgement of each packet. TScriptedUsbLink stands for the USB driver: it
// records what is written and hands out the interrupt and bulk transfers a test queues.

#include "kartiva/gps/garmin/GarminRecords.h"
#include "kartiva/gps/garmin/GarminTransport.h"
#include "platform/usb/GarminUsb.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Little-endian record bytes as a device writes them.
class TGarminRecordWriter {
public:
    TGarminRecordWriter& Byte(uint8_t Value);
    TGarminRecordWriter& Int16(int16_t Value);
    TGarminRecordWriter& Int32(int32_t Value);
    TGarminRecordWriter& Single(float Value);
    TGarminRecordWriter& Double(double Value);
    TGarminRecordWriter& Fill(int Count, uint8_t Value = 0);
    // Windows-1252; Fixed pads with blanks to Size, ZeroTerminated ends with the 0 byte.
    TGarminRecordWriter& Fixed(const QString& Text, int Size);
    TGarminRecordWriter& ZeroTerminated(const QString& Text);
    TGarminRecordWriter& Semicircles(double Degrees);
    TGarminRecordWriter& Time(TDateTime Value); // NaN: 0xFFFFFFFF
    const QByteArray& Data() const { return data_; }
    operator QByteArray() const { return data_; }

private:
    QByteArray data_;
};

// A protocol array from (tag, number) entries: {{'A', 100}, {'D', 108}}.
QByteArray ProtocolArrayOf(std::initializer_list<std::pair<char, int>> Entries);

struct TFakeWaypoint {
    QString Identifier;
    QString Comment;
    double Latitude = 0;
    double Longitude = 0;
    float Altitude = 1e25f; // not known
};

struct TFakeTrackPoint {
    double Latitude = 0;
    double Longitude = 0;
    TDateTime Time = 0;
    float Altitude = 1e25f;
    bool NewTrack = false;
};

struct TFakeRoute {
    uint8_t Number = 0;
    QString Identifier;
    std::vector<TFakeWaypoint> Points;
};

struct TFakeTrack {
    QString Identifier;
    uint8_t Color = 0;
    std::vector<TFakeTrackPoint> Points;
};

// The records of one data type, as the device sends them.
QByteArray EncodeWaypoint(TGarminDataType Type, const TFakeWaypoint& Point);
QByteArray EncodeTrackPoint(TGarminDataType Type, const TFakeTrackPoint& Point);
QByteArray EncodeRouteHeader(TGarminDataType Type, const TFakeRoute& Route);
QByteArray EncodeTrackHeader(TGarminDataType Type, const TFakeTrack& Track);

class TFakeGarminDevice {
public:
    TFakeGarminDevice();
    ~TFakeGarminDevice();
    TFakeGarminDevice(const TFakeGarminDevice&) = delete;
    TFakeGarminDevice& operator=(const TFakeGarminDevice&) = delete;

    // The slave of the pair: the serial port the host opens. Empty when no pair could be made.
    const QString& PortPath() const { return path_; }

    // What the device is; set before Start.
    int16_t ProductId = 413;
    int16_t SoftwareVersion = 300;
    QString Description = QStringLiteral("Test Receiver Software Version 3.00");
    bool SendsProtocolArray = true;
    // L001, A010, A100 D108, A201 D202 D108 D210, A301 D310 D301, A600 D600, A700 D700.
    QByteArray ProtocolArray;
    TGarminDataType WaypointType = D108;
    TGarminDataType RouteHeaderType = D202;
    bool SendsRouteHeaders = true; // false: a faulty device that sends route points only
    TGarminDataType RoutePointType = D108;
    TGarminDataType RouteLinkType = D210; // dtUnknown: no links between route points
    TGarminDataType TrackHeaderType = D310; // dtUnknown: tracks without headers (A300)
    TGarminDataType TrackPointType = D301;
    std::vector<TFakeWaypoint> Waypoints;
    std::vector<TFakeRoute> Routes;
    std::vector<TFakeTrack> Tracks;
    TDateTime DateTime = 46023.5; // 2026-01-01 12:00; a reader may refuse a clock before 1990
    double PositionLatitude = 0, PositionLongitude = 0; // degrees
    // D800 reports sent once each time the host starts the PVT report.
    std::vector<QByteArray> PvtRecords;

    void Start();
    void Stop();

    // The good frames the host sent (acknowledgements included), in order.
    std::vector<TGarminPacket> Received() const;

private:
    void Run();
    void Handle(const TGarminPacket& Packet);
    bool SendPacket(uint8_t Id, const QByteArray& Data);
    void ReadFrames(int TimeoutMs);
    void Transfer(uint16_t Command, const std::vector<std::pair<uint8_t, QByteArray>>& Records);
    void Write(const QByteArray& Bytes);

    int master_ = -1, slave_ = -1;
    QString path_;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
    TSerialDeframer deframer_;
    std::deque<TGarminPacket> pending_; // requests that came while the device waited
    std::deque<TGarminPacket> answers_; // ACK and NAK frames of the host
    bool aborted_ = false;
    mutable std::mutex receivedLock_;
    std::vector<TGarminPacket> received_;
};

class TScriptedUsbLink : public platform::usb::GarminUsbLink {
public:
    // The script and the record, shared with the test after the link went to a transport.
    struct TScript {
        std::mutex lock;
        std::condition_variable changed;
        bool attached = true;
        uint32_t packetSize = 64;
        bool answersStartSession = true; // a Start Session write queues Session Started
        std::vector<QByteArray> writes;
        // An interrupt transfer, or nothing for a failing request.
        std::deque<std::optional<QByteArray>> interrupts;
        std::deque<QByteArray> bulks; // an empty entry ends a bulk series
        int opens = 0, closes = 0;
        bool cancelled = false;

        void QueueInterrupt(const QByteArray& Bytes);
        void QueueFailure();
        // Data Available on the interrupt pipe, then the packets and the end on bulk-in.
        void QueueBulk(const std::vector<QByteArray>& Packets);
        std::vector<QByteArray> Writes();
    };

    TScriptedUsbLink();
    const std::shared_ptr<TScript>& Script() const { return script_; }

    bool Open(uint32_t& PacketSize) override;
    void Close() override;
    bool Write(const QByteArray& Data, int TimeoutMs) override;
    platform::usb::TInterruptResult InterruptIn(int MaxLength) override;
    std::optional<QByteArray> BulkIn(int MaxLength, int TimeoutMs) override;
    void Cancel() override;

private:
    std::shared_ptr<TScript> script_;
};
