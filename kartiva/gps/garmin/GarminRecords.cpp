/*
 * Turns the data bytes of Garmin packets into plain records. The capability table decoded from the
 * protocol array names the data types that go with a protocol, and such a type selects the byte
 * layout in the point, route and track decoders. A decoder opens its own stream over the data and
 * reads strictly front to back, so unused fields still have to be stepped over. No state is shared
 * between calls.
 */
#include "kartiva/gps/garmin/GarminRecords.h"

#include "common/base/XTextHelpers.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
// 1989-12-31 as days since 1899-12-30.
constexpr double kGarminEpoch = 32873.0;

// Indexed by TGarminDataType, so the order must match the enum entry for entry: D150 is entry 12
// and holds 150. A type inserted in only one of the two shifts the later ones.
constexpr int kDataTypeNumbers[dtCount] = {
    0,   100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 150, 151, 152, 154, 155, 200, 201,
    202, 210, 300, 301, 302, 310, 311, 312, 400, 403, 450, 500, 501, 550, 551, 600, 700, 800};

struct TProtocolTag {
    char tag;
    int number;
};
// Indexed by TGarminProtocol in the same way: A100 is entry 9. Entry 0 is a placeholder that the
// search in ProtocolOfTag skips.
constexpr TProtocolTag kProtocolTags[prCount] = {
    {0, -1},   {'P', 0},   {'L', 0},   {'L', 1},   {'L', 2},   {'A', 0},   {'A', 1},
    {'A', 10}, {'A', 11},  {'A', 100}, {'A', 200}, {'A', 201}, {'A', 300}, {'A', 301},
    {'A', 400}, {'A', 500}, {'A', 600}, {'A', 700}, {'A', 800}};

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

// An altitude or depth beyond 1e24 stands for "not known".
float OptionalFloat(float Value)
{
    // Written as less-than so that a NaN from the device fails the test too: 350 stays 350, 1e25
    // and NaN both give NaN.
    return Value < 1e24f ? Value : kNaNf;
}

void ReadPosition(TByteArrayStream& s, TGarminPoint& p)
{
    p.Latitude = SemicirclesToDegrees(s.ReadInt32());
    p.Longitude = SemicirclesToDegrees(s.ReadInt32());
}

// D100 and its relatives: identifier, position, 4 bytes, comment.
void ReadShortWaypoint(TByteArrayStream& s, TGarminPoint& p)
{
    p.Identifier = ReadFixedText(s, 6, TGarminPoint::MaxText);
    ReadPosition(s, p);
    s.Skip(4);
    p.Comment = ReadFixedText(s, 40, TGarminPoint::MaxText);
}

void ReadD150(TByteArrayStream& s, TGarminPoint& p)
{
    p.Identifier = ReadFixedText(s, 6, TGarminPoint::MaxText);
    s.Skip(3);
    ReadPosition(s, p);
    p.Altitude = s.ReadInt16();
    s.Skip(56);
    p.Comment = ReadFixedText(s, 40, TGarminPoint::MaxText);
}

// D108, D109, D110: they differ in the bytes between the depth and the identifier.
void ReadLongWaypoint(TByteArrayStream& s, TGarminPoint& p, int SkipAfterDepth)
{
    s.Skip(24);
    ReadPosition(s, p);
    p.Altitude = OptionalFloat(s.ReadSingle());
    p.Depth = OptionalFloat(s.ReadSingle());
    s.Skip(SkipAfterDepth);
    // These texts have no fixed width: the comment starts right after the identifier's 0 byte, so
    // the identifier has to be read first.
    p.Identifier = ReadZeroTerminatedText(s, TGarminPoint::MaxText);
    p.Comment = ReadZeroTerminatedText(s, TGarminPoint::MaxText);
}

// Gives days since 1899-12-30 plus the fraction of the day: 1990-01-01 12:00:00 is 32874.5. Parts
// out of range throw instead of rolling over, so a leap second of 60 is refused as well.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    const QDate date(Year, Month, Day);
    if (!date.isValid() || Year < 1 || Year > 9999)
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59)
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return double(QDate(1899, 12, 30).daysTo(date)) + (Hour * 3600 + Minute * 60 + Second) / 86400.0;
}

} // namespace

TGarminPoint::TGarminPoint() : Time(kNaN), Latitude(kNaN), Longitude(kNaN), Altitude(kNaNf), Depth(kNaNf) {}

TGarminRoute::TGarminRoute(const TGarminRouteHeader& Header)
    : Number(Header.Number), Identifier(Header.Identifier), Comment(Header.Comment)
{
}

TGarminTrackLog::TGarminTrackLog(const TGarminTrackHeader& Header)
    : Display(Header.Display), Color(Header.Color), Identifier(Header.Identifier)
{
}

QString DataTypeName(TGarminDataType Type)
{
    if (Type == dtUnknown || Type >= dtCount)
        return QStringLiteral("????");
    return QStringLiteral("D%1").arg(kDataTypeNumbers[Type]);
}

TGarminDataType DataTypeOfNumber(int Number)
{
    for (int i = 1; i < dtCount; ++i)
        if (kDataTypeNumbers[i] == Number)
            return TGarminDataType(i);
    return dtUnknown;
}

TGarminProtocol ProtocolOfTag(char Tag, int Number)
{
    for (int i = 1; i < prCount; ++i)
        if (kProtocolTags[i].tag == Tag && kProtocolTags[i].number == Number)
            return TGarminProtocol(i);
    return prUnknown;
}

double SemicirclesToDegrees(int32_t Value)
{
    // A full circle is 2^32 units: 0x40000000 gives 90 degrees and the lowest int32_t gives -180.
    // Value becomes a double first, as the product would not fit 32 bits.
    return double(Value) * 180.0 / 2147483648.0;
}

double RadiansToDegrees(double Value)
{
    return Value * 180.0 / std::numbers::pi;
}

TDateTime GarminTimeToDateTime(uint32_t Seconds)
{
    if (Seconds == 0 || Seconds == 0x7FFFFFFFu || Seconds == 0xFFFFFFFFu)
        return kNaN;
    return kGarminEpoch + double(Seconds) / 86400.0;
}

QString ReadFixedText(TByteArrayStream& Stream, int Size, int Limit)
{
    // All Size bytes are consumed whatever the length of the text, which keeps the next field
    // aligned.
    QByteArray bytes = Stream.ReadBytes(Size);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QString text = AnsiToString(bytes);
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    // Limit is applied after trimming, so leading blanks do not use it up.
    return text.mid(begin, end - begin).left(Limit);
}

QString ReadZeroTerminatedText(TByteArrayStream& Stream, int Limit)
{
    QByteArray bytes;
    // Reading goes on to the 0 byte even when Limit is reached, or the next field would start
    // inside this text. A text without a 0 byte runs into the end of the stream and fails there.
    for (uint8_t b = Stream.ReadByte(); b != 0; b = Stream.ReadByte())
        if (bytes.size() < Limit)
            bytes.append(char(b));
    return AnsiToString(bytes);
}

TGarminProductData DecodeProductData(const QByteArray& Data)
{
    TByteArrayStream s(Data);
    TGarminProductData d;
    d.ProductId = s.ReadInt16();
    d.SoftwareVersion = s.ReadInt16();
    d.Description = ReadZeroTerminatedText(s, 255);
    return d;
}

// The data is a list of three-byte entries, a tag letter and a 16-bit number. A D entry belongs to
// the protocol before it: A 100 followed by D 108 gives one entry A100 with D108 in its first
// slot.
TGarminCapabilities DecodeProtocolArray(const QByteArray& Data)
{
    TByteArrayStream s(Data);
    // Both count towards MaxCapabilities, which leaves room for 16 announced protocols.
    TGarminCapabilities table(2);
    table[0].Protocol = A000;
    table[1].Protocol = A001;
    bool current = false; // the last entry takes the D entries that follow
    while (s.Remaining() > 0) {
        const char tag = char(s.ReadByte());
        const int number = s.ReadUInt16();
        if (tag == 'D') {
            if (!current)
                continue;
            const TGarminDataType type = DataTypeOfNumber(number);
            if (type == dtUnknown) {
                // A protocol with a data type we cannot read is not offered at all.
                table.pop_back();
                // Later D entries of the removed protocol must be skipped, otherwise they would
                // land in the entry before it.
                current = false;
                continue;
            }
            // The first free slot is filled, which keeps the device's order; once all ten are
            // taken, a further type is dropped.
            for (TGarminDataType& slot : table.back().DataTypes)
                if (slot == dtUnknown) {
                    slot = type;
                    break;
                }
            continue;
        }
        const TGarminProtocol protocol = ProtocolOfTag(tag, number);
        // A refused protocol also ends the current entry, so its data types are not added to the
        // protocol before it.
        if (protocol == prUnknown || int(table.size()) >= MaxCapabilities) {
            current = false;
            continue;
        }
        TGarminCapability entry;
        entry.Protocol = protocol;
        table.push_back(entry);
        current = true;
    }
    return table;
}

int16_t DecodeRecords(const QByteArray& Data)
{
    TByteArrayStream s(Data);
    return s.ReadInt16();
}

void DecodePoint(const QByteArray& Data, TGarminDataType Type, TGarminPoint& Point)
{
    TByteArrayStream s(Data);
    TGarminPoint& p = Point;
    // Reset first, so that a reused object keeps no value from an earlier point and fields the
    // type does not carry read as missing.
    p = TGarminPoint();
    switch (Type) {
    case D100: case D101: case D102: case D103: case D104: case D107: case D400: case D403:
        ReadShortWaypoint(s, p);
        break;
    case D105:
        ReadPosition(s, p);
        break;
    case D106:
        s.Skip(14);
        ReadPosition(s, p);
        s.Skip(2);
        p.Identifier = ReadZeroTerminatedText(s, TGarminPoint::MaxText);
        break;
    case D108: ReadLongWaypoint(s, p, 8); break;
    case D109: ReadLongWaypoint(s, p, 12); break;
    case D110: ReadLongWaypoint(s, p, 22); break;
    case D150:
        ReadD150(s, p);
        break;
    case D450:
        s.Skip(2);
        ReadD150(s, p);
        break;
    case D151: case D152: case D154: case D155:
        ReadShortWaypoint(s, p);
        // The short layout takes 58 bytes and 60 more are skipped, so the altitude starts at
        // offset 118.
        s.Skip(60);
        p.Altitude = s.ReadInt16();
        break;
    case D300:
        ReadPosition(s, p);
        p.Time = GarminTimeToDateTime(s.ReadUInt32());
        p.NewTrack = s.ReadByte() != 0;
        break;
    case D301: case D302:
        ReadPosition(s, p);
        p.Time = GarminTimeToDateTime(s.ReadUInt32());
        p.Altitude = OptionalFloat(s.ReadSingle());
        p.Depth = OptionalFloat(s.ReadSingle());
        // D302 has four more bytes before the track flag; without the skip the first of them would
        // be taken for NewTrack.
        if (Type == D302)
            s.Skip(4);
        p.NewTrack = s.ReadByte() != 0;
        break;
    default:
        break;
    }
}

TGarminRouteHeader DecodeRouteHeader(const QByteArray& Data, TGarminDataType Type)
{
    TByteArrayStream s(Data);
    TGarminRouteHeader h;
    switch (Type) {
    case D200:
        h.Number = s.ReadByte();
        break;
    case D201:
        h.Number = s.ReadByte();
        h.Comment = ReadFixedText(s, 20, TGarminRoute::MaxComment);
        break;
    case D202:
        h.Identifier = ReadZeroTerminatedText(s, TGarminRoute::MaxIdentifier);
        break;
    default:
        break;
    }
    return h;
}

void DecodeRouteLink(const QByteArray& Data, TGarminDataType Type)
{
    if (Type != D210)
        return;
    TByteArrayStream s(Data);
    s.ReadUInt16();
}

TGarminTrackHeader DecodeTrackHeader(const QByteArray& Data, TGarminDataType Type)
{
    TByteArrayStream s(Data);
    TGarminTrackHeader h;
    switch (Type) {
    case D310: case D312:
        h.Display = s.ReadByte() != 0;
        h.Color = s.ReadByte();
        h.Identifier = ReadZeroTerminatedText(s, TGarminTrackLog::MaxIdentifier);
        break;
    default: // D311 carries no display, colour or name
        break;
    }
    return h;
}

TDateTime DecodeDateTime(const QByteArray& Data)
{
    // Separate statements fix the reading order of month, day, year and time; reads placed
    // directly in the call's arguments could run in any order.
    TByteArrayStream s(Data);
    const int month = s.ReadByte();
    const int day = s.ReadByte();
    const int year = s.ReadUInt16();
    const int hour = s.ReadInt16();
    const int minute = s.ReadByte();
    const int second = s.ReadByte();
    return EncodeDateTime(year, month, day, hour, minute, second);
}

TGarminPosition DecodePosition(const QByteArray& Data)
{
    TByteArrayStream s(Data);
    TGarminPosition p;
    // This packet holds doubles in radians, unlike the 32-bit semicircles of waypoints and track
    // points.
    p.Latitude = RadiansToDegrees(s.ReadDouble());
    p.Longitude = RadiansToDegrees(s.ReadDouble());
    return p;
}

TGarminPvtData DecodePvt(const QByteArray& Data)
{
    TByteArrayStream s(Data);
    TGarminPvtData d;
    const float altitude = s.ReadSingle();
    s.ReadSingle(); // estimated position error
    s.Skip(8);
    d.Fix = uint8_t(s.ReadUInt16() & 0xFF);
    s.Skip(8); // time of week
    d.Latitude = RadiansToDegrees(s.ReadDouble());
    d.Longitude = RadiansToDegrees(s.ReadDouble());
    d.VelocityEast = s.ReadSingle();
    d.VelocityNorth = s.ReadSingle();
    d.VelocityUp = s.ReadSingle();
    // The first and the last field read are added: an ellipsoid altitude of 150 with a final field
    // of -45 gives 105.
    d.Altitude = double(altitude) + double(s.ReadSingle());
    return d;
}

// Reading the 43 bytes has one effect: a packet that is too short fails here as it does in the
// other decoders.
void DecodeAlmanac(const QByteArray& Data)
{
    TByteArrayStream s(Data);
    s.ReadUInt16();
    for (int i = 0; i < 10; ++i)
        s.ReadSingle();
    s.ReadByte();
}
