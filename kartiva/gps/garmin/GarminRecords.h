#pragma once
// The records a Garmin device sends, decoded from a packet's data: product data, the
// protocol array (as the capability table), the number of records, waypoints, route and
// track points in the data types the device names, route and track headers, date and time,
// position and the PVT report. Every decoder reads through TByteArrayStream, so a packet
// shorter than its data type needs fails with "Stream end reached prematurely.". Data types
// this code does not know leave the record as it started.
//
// Texts on the device are 8-bit Windows-1252. A device time is seconds since 1989-12-31
// 00:00 without zone conversion.

#include "common/base/XClasses.h"
#include "platform/rtl/Classes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Data types, in the order their numbers are stored in the capability table.
enum TGarminDataType : uint8_t {
    dtUnknown, D100, D101, D102, D103, D104, D105, D106, D107, D108, D109, D110,
    D150, D151, D152, D154, D155, D200, D201, D202, D210, D300, D301, D302,
    D310, D311, D312, D400, D403, D450, D500, D501, D550, D551, D600, D700, D800,
    dtCount
};

// Link, command and transfer protocols.
enum TGarminProtocol : uint8_t {
    prUnknown, P000, L000, L001, L002, A000, A001, A010, A011, A100, A200, A201,
    A300, A301, A400, A500, A600, A700, A800,
    prCount
};

// "D100" ... "D800"; "????" for the unknown type.
QString DataTypeName(TGarminDataType Type);
// 100 gives D100 and so on; any other number dtUnknown.
TGarminDataType DataTypeOfNumber(int Number);
// ('A', 100) gives A100; tags and numbers outside the table give prUnknown.
TGarminProtocol ProtocolOfTag(char Tag, int Number);

constexpr int MaxCapabilities = 18;
constexpr int MaxCapabilityDataTypes = 10;

// One entry of the capability table: a protocol and the data types the device uses with
// it, in order (dtUnknown marks an empty slot).
struct TGarminCapability {
    TGarminProtocol Protocol = prUnknown;
    TGarminDataType DataTypes[MaxCapabilityDataTypes] = {};
    friend bool operator==(const TGarminCapability&, const TGarminCapability&) = default;
};
using TGarminCapabilities = std::vector<TGarminCapability>;

struct TGarminProductData {
    int16_t ProductId = -1;
    int16_t SoftwareVersion = 0; // hundredths: 250 is version 2.50
    QString Description;
};

class TGarminPoint : public TObject {
public:
    static constexpr int MaxText = 50;
    QString Identifier;
    QString Comment;
    TDateTime Time;     // NaN when missing
    double Latitude;    // degrees, NaN when missing
    double Longitude;
    float Altitude;     // metres, NaN when missing
    float Depth;
    bool NewTrack = false;
    TGarminPoint();
};

struct TGarminRouteHeader {
    uint8_t Number = 0;
    QString Identifier;
    QString Comment;
};

class TGarminRoute : public TObject {
public:
    static constexpr int MaxIdentifier = 255;
    static constexpr int MaxComment = 20;
    uint8_t Number = 0;
    QString Identifier;
    QString Comment;
    std::vector<std::unique_ptr<TGarminPoint>> Points;
    TGarminRoute() = default;
    explicit TGarminRoute(const TGarminRouteHeader& Header);
};

struct TGarminTrackHeader {
    bool Display = true;
    uint8_t Color = 0;
    QString Identifier;
};

class TGarminTrackLog : public TObject {
public:
    static constexpr int MaxIdentifier = 50;
    bool Display = true;
    uint8_t Color = 255;
    QString Identifier;
    std::vector<std::unique_ptr<TGarminPoint>> Points;
    TGarminTrackLog() = default;
    explicit TGarminTrackLog(const TGarminTrackHeader& Header);
};

// The decoded D800 report. Altitude is above mean sea level (the ellipsoid altitude plus
// the ellipsoid's height above it); velocities are metres per second.
struct TGarminPvtData {
    double Latitude = 0;
    double Longitude = 0;
    double Altitude = 0;
    uint8_t Fix = 0; // 0 unusable, 1 invalid, 2 2D, 3 3D, 4 2D differential, 5 3D differential
    float VelocityEast = 0;
    float VelocityNorth = 0;
    float VelocityUp = 0;
};

struct TGarminPosition {
    double Latitude = 0; // degrees
    double Longitude = 0;
};

// Value conversions the decoders share.
double SemicirclesToDegrees(int32_t Value);
double RadiansToDegrees(double Value);
TDateTime GarminTimeToDateTime(uint32_t Seconds); // 0, 0x7FFFFFFF and 0xFFFFFFFF give NaN

// A fixed field of Size bytes: the characters before the first 0 byte, blanks and
// control characters trimmed at both ends, cut to Limit.
QString ReadFixedText(TByteArrayStream& Stream, int Size, int Limit);
// A zero-terminated text, read up to and including its 0 byte; characters beyond Limit
// are read and dropped.
QString ReadZeroTerminatedText(TByteArrayStream& Stream, int Limit);

TGarminProductData DecodeProductData(const QByteArray& Data);
// The table starts with A000 and A001; a protocol the table does not know, or one that
// names a data type it does not know, is left out together with its data types.
TGarminCapabilities DecodeProtocolArray(const QByteArray& Data);
int16_t DecodeRecords(const QByteArray& Data);
void DecodePoint(const QByteArray& Data, TGarminDataType Type, TGarminPoint& Point);
TGarminRouteHeader DecodeRouteHeader(const QByteArray& Data, TGarminDataType Type);
// D210: the link's class is read and not used.
void DecodeRouteLink(const QByteArray& Data, TGarminDataType Type);
TGarminTrackHeader DecodeTrackHeader(const QByteArray& Data, TGarminDataType Type);
// D600; a value that forms no valid date or time raises EConvertError.
TDateTime DecodeDateTime(const QByteArray& Data);
TGarminPosition DecodePosition(const QByteArray& Data); // D700
TGarminPvtData DecodePvt(const QByteArray& Data);       // D800
void DecodeAlmanac(const QByteArray& Data);             // D501, read and discarded
