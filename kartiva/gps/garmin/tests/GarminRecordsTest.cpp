// Decoding the records of Garmin packets: texts, positions, times, missing values, the
// capability table from a protocol array, the PVT report, and short packets.

#include "kartiva/gps/garmin/GarminRecords.h"
#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Builds records byte by byte with TGarminRecordWriter, passes them to the decoders and checks the
// decoded fields, including how missing values and short packets come out. Capability tables are
// compared as text: Describe prints a decoded table, and Expected builds the wanted one and prints
// it through Describe too, so a failure shows both in readable form. Times are compared as day
// counts from Date.
QString Describe(const TGarminCapabilities& table)
{
    QStringList entries;
    for (const TGarminCapability& c : table) {
        QString e = QString::number(c.Protocol);
        QStringList types;
        // Unused slots of the fixed array hold dtUnknown; they are skipped, so a gap between types
        // would not show in the text.
        for (const TGarminDataType t : c.DataTypes)
            if (t != dtUnknown)
                types << DataTypeName(t);
        if (!types.isEmpty())
            e += QStringLiteral(" [%1]").arg(types.join(QStringLiteral(", ")));
        entries << e;
    }
    return entries.join(QStringLiteral("; "));
}

// Slots that are not listed keep their initial value. There is no bounds check, so an entry may
// list no more types than DataTypes holds, which is ten.
QString Expected(std::initializer_list<std::pair<TGarminProtocol, std::initializer_list<TGarminDataType>>> entries)
{
    TGarminCapabilities table;
    for (const auto& [protocol, types] : entries) {
        TGarminCapability c;
        c.Protocol = protocol;
        int i = 0;
        for (const TGarminDataType t : types)
            c.DataTypes[i++] = t;
        table.push_back(c);
    }
    return Describe(table);
}

// Whole days since 1899-12-30, so 1990-01-01 is 32874; the time of day is added by the caller as a
// fraction.
TDateTime Date(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

} // namespace

TEST(GarminRecords, WaypointTextsPositionsAndMissingValues)
{
    // D100: "AB" and four blanks; a comment of 40 blanks.
    TGarminPoint p;
    // The 58 bytes are identifier 6, latitude 4, longitude 4, four bytes that are skipped, and
    // comment 40. 0x40000000 is 2^30, half of 180 degrees; 0x80000000 is -2^31, hence -180.
    DecodePoint(TGarminRecordWriter().Fixed("AB", 6).Int32(0x40000000).Int32(int32_t(0x80000000)).Fill(4).Fixed("", 40),
                D100, p);
    EXPECT_EQ(p.Identifier, "AB");
    EXPECT_EQ(p.Comment, "");
    EXPECT_EQ(p.Latitude, 90.0);
    EXPECT_EQ(p.Longitude, -180.0);
    EXPECT_TRUE(std::isnan(p.Altitude));
    EXPECT_TRUE(std::isnan(p.Time));

    // A fixed field: up to the first 0 byte, control characters and blanks trimmed, and
    // an 8-bit text read as Windows-1252.
    DecodePoint(TGarminRecordWriter().Byte(' ').Byte('\t').Byte(0x80).Byte('X').Byte(0).Byte('Y').Fill(12).Fixed("  Kommentar \x01", 40),
                D100, p);
    // The six identifier bytes are blank, tab, 0x80, X, 0 and Y. The 0 cuts off the Y, trimming
    // removes the blank and the tab, and 0x80 is the euro sign in Windows-1252.
    EXPECT_EQ(p.Identifier, QString::fromUtf8("€X"));
    EXPECT_EQ(p.Comment, "Kommentar");

    // D108: altitude 1e25 is missing, 123.5 is taken; texts end at their 0 byte and keep
    // at most 50 characters.
    auto d108 = [](float altitude, const QString& ident) {
        // Latitude is at offset 24, longitude at 28, altitude at 32 and depth at 36; the two texts
        // follow from offset 48.
        return TGarminRecordWriter().Fill(24).Semicircles(45).Semicircles(9).Single(altitude).Single(1e25f).Fill(8)
            .ZeroTerminated(ident).ZeroTerminated("C").Data();
    };
    DecodePoint(d108(1.0e25f, "W1"), D108, p);
    EXPECT_TRUE(std::isnan(p.Altitude));
    EXPECT_TRUE(std::isnan(p.Depth));
    EXPECT_EQ(p.Identifier, "W1");
    EXPECT_EQ(p.Comment, "C");
    EXPECT_DOUBLE_EQ(p.Latitude, 45.0);
    DecodePoint(d108(123.5f, QString(60, u'x')), D108, p);
    EXPECT_EQ(p.Altitude, 123.5f);
    // Only the stored text is cut to 50 characters. The reader still has to pass over all 60 and
    // the 0 byte, or the comment would begin with the rest of the identifier.
    EXPECT_EQ(p.Identifier, QString(50, u'x'));
    EXPECT_EQ(p.Comment, "C"); // read after the whole long identifier

    // D150 is 115 bytes: identifier, position, a 16-bit altitude, the comment at 75.
    const QByteArray d150 = TGarminRecordWriter().Fixed("P150", 6).Fill(3).Semicircles(10).Semicircles(20).Int16(-12)
                                .Fill(56).Fixed("at 75", 40);
    ASSERT_EQ(d150.size(), 115);
    DecodePoint(d150, D150, p);
    EXPECT_EQ(p.Identifier, "P150");
    EXPECT_NEAR(p.Longitude, 20.0, 1e-7); // a semicircle is 8.4e-8 degrees
    EXPECT_EQ(p.Altitude, -12.0f);
    EXPECT_EQ(p.Comment, "at 75");
    EXPECT_THROW(DecodePoint(d150.left(114), D150, p), Exception);
}

TEST(GarminRecords, TrackPointTimesAndHeaders)
{
    // Device time counts seconds from 1989-12-31 00:00, so 86400 is 1990-01-01 and 43200 is noon
    // of the first day. The values 0, 0x7FFFFFFF and 0xFFFFFFFF mean that there is no time.
    struct Case {
        uint32_t seconds;
        double expected; // NaN: missing
    } cases[] = {
        {0, NAN}, {0x7FFFFFFF, NAN}, {0xFFFFFFFF, NAN}, {86400, Date(1990, 1, 1)}, {43200, Date(1989, 12, 31) + 0.5},
    };
    for (const Case& c : cases) {
        TGarminPoint p;
        DecodePoint(TGarminRecordWriter().Semicircles(1).Semicircles(2).Int32(int32_t(c.seconds)).Byte(1), D300, p);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(p.Time)) << c.seconds;
        else
            EXPECT_DOUBLE_EQ(p.Time, c.expected) << c.seconds;
        EXPECT_TRUE(p.NewTrack);
    }
    TGarminPoint p;
    DecodePoint(TGarminRecordWriter().Semicircles(1).Semicircles(2).Int32(86400).Single(250.f).Single(2e25f).Fill(4).Byte(0),
                D302, p);
    EXPECT_EQ(p.Altitude, 250.f);
    // The depth was sent as 2e25, so larger values than 1e25 count as missing too, not just that
    // one number.
    EXPECT_TRUE(std::isnan(p.Depth));
    EXPECT_FALSE(p.NewTrack);

    const TGarminTrackHeader t = DecodeTrackHeader(TGarminRecordWriter().Byte(0).Byte(7).ZeroTerminated("Track 1"), D310);
    EXPECT_FALSE(t.Display);
    EXPECT_EQ(t.Color, 7);
    EXPECT_EQ(t.Identifier, "Track 1");
    // An empty packet is accepted for D311 and gives the defaults: displayed, color 0.
    const TGarminTrackHeader none = DecodeTrackHeader({}, D311);
    EXPECT_TRUE(none.Display);
    EXPECT_EQ(none.Color, 0);
    // A log made from a header takes the header's color, even 0, whereas a log made without one
    // has 255.
    TGarminTrackLog fromNone(none);
    EXPECT_EQ(fromNone.Color, 0);
    EXPECT_EQ(TGarminTrackLog().Color, 255);

    // All three route headers differ: D201 is a number and a 20-byte comment, D200 the number
    // alone, and D202 a zero-terminated identifier.
    EXPECT_EQ(DecodeRouteHeader(TGarminRecordWriter().Byte(3).Fixed("Rundweg", 20), D201).Comment, "Rundweg");
    EXPECT_EQ(DecodeRouteHeader(TGarminRecordWriter().Byte(3), D200).Number, 3);
    EXPECT_EQ(DecodeRouteHeader(TGarminRecordWriter().ZeroTerminated("Home"), D202).Identifier, "Home");
}

TEST(GarminRecords, ProtocolArrayBecomesTheCapabilityTable)
{
    const std::initializer_list<std::pair<char, int>> base = {
        {'P', 0},   {'L', 1},   {'A', 10},  {'A', 100}, {'D', 108}, {'A', 201}, {'D', 202},
        {'D', 108}, {'D', 210}, {'A', 301}, {'D', 310}, {'D', 301}, {'A', 500}, {'D', 501},
        {'A', 600}, {'D', 600}, {'A', 700}, {'D', 700}, {'A', 800}, {'D', 800}};
    // A000 and A001 head the table although the array does not name them; the other protocols
    // follow in the order of the array.
    EXPECT_EQ(Describe(DecodeProtocolArray(ProtocolArrayOf(base))),
              Expected({{A000, {}}, {A001, {}}, {P000, {}}, {L001, {}}, {A010, {}}, {A100, {D108}},
                        {A201, {D202, D108, D210}}, {A301, {D310, D301}}, {A500, {D501}}, {A600, {D600}},
                        {A700, {D700}}, {A800, {D800}}}));

    // D999 right after A100: A100 and the D108 after it are left out.
    EXPECT_EQ(Describe(DecodeProtocolArray(ProtocolArrayOf({{'L', 1}, {'A', 100}, {'D', 999}, {'D', 108}, {'A', 201}, {'D', 202}}))),
              Expected({{A000, {}}, {A001, {}}, {L001, {}}, {A201, {D202}}}));
    // An unknown protocol and its data types add nothing; the next known one counts.
    EXPECT_EQ(Describe(DecodeProtocolArray(ProtocolArrayOf({{'A', 906}, {'D', 907}, {'A', 100}, {'D', 100}}))),
              Expected({{A000, {}}, {A001, {}}, {A100, {D100}}}));
    // A data type before any protocol is ignored; at most ten types and 18 entries.
    QByteArray many = ProtocolArrayOf({{'D', 100}, {'A', 100}});
    for (int i = 0; i < 12; ++i)
        many += ProtocolArrayOf({{'D', 100}});
    for (int i = 0; i < 20; ++i)
        many += ProtocolArrayOf({{'A', 10}, {'D', 100}});
    const TGarminCapabilities table = DecodeProtocolArray(many);
    ASSERT_EQ(table.size(), size_t(MaxCapabilities));
    // Index 2 is A100, after A000 and A001. Of its twelve D100 entries ten are kept, so slot 9 is
    // the last one filled.
    EXPECT_EQ(table[2].DataTypes[9], D100);
    // Three entries come before the A010 series, so 15 of its 20 fit into the 18 places and the
    // rest are dropped.
    EXPECT_EQ(table[17].Protocol, A010);

    EXPECT_EQ(ProtocolOfTag('A', 800), A800);
    // The tag D marks a data type, so it never gives a protocol, even with a number that exists
    // under A.
    EXPECT_EQ(ProtocolOfTag('D', 100), prUnknown);
    EXPECT_EQ(DataTypeOfNumber(551), D551);
    EXPECT_EQ(DataTypeOfNumber(999), dtUnknown);
    EXPECT_EQ(DataTypeName(dtUnknown), "????");
}

TEST(GarminRecords, ProductPvtDateAndPosition)
{
    const TGarminProductData product = DecodeProductData(
        TGarminRecordWriter().Int16(413).Int16(250).ZeroTerminated("Receiver 2.50").ZeroTerminated("more").Data());
    EXPECT_EQ(product.ProductId, 413);
    EXPECT_EQ(product.SoftwareVersion, 250);
    // Only the first text is the description; a further text after it is ignored.
    EXPECT_EQ(product.Description, "Receiver 2.50");

    const QByteArray pvt = TGarminRecordWriter()
                               .Single(100.0f).Single(3.0f).Single(1).Single(1).Int16(3).Double(1000.0)
                               .Double(std::numbers::pi / 4).Double(-std::numbers::pi / 2)
                               .Single(1).Single(2).Single(3).Single(-47.5f).Int16(18).Int32(7000);
    const TGarminPvtData d = DecodePvt(pvt);
    // The altitude is the sum of the first single and the one before the last two integers: 100 +
    // (-47.5) = 52.5.
    EXPECT_DOUBLE_EQ(d.Altitude, 52.5);
    EXPECT_EQ(d.Fix, 3);
    // The angles arrive in radians and are returned in degrees: pi / 4 becomes 45.
    EXPECT_DOUBLE_EQ(d.Latitude, 45.0);
    EXPECT_DOUBLE_EQ(d.Longitude, -90.0);
    EXPECT_EQ(d.VelocityNorth, 2.0f);

    // The order on the wire is month, day, 16-bit year, 16-bit hour, minute, second. Month 13 and
    // hour 24 below are refused with an exception instead of rolling over.
    EXPECT_DOUBLE_EQ(DecodeDateTime(TGarminRecordWriter().Byte(12).Byte(27).Int16(2026).Int16(1).Byte(50).Byte(30)),
                     Date(2026, 12, 27) + (3600 + 50 * 60 + 30) / 86400.0);
    EXPECT_THROW(DecodeDateTime(TGarminRecordWriter().Byte(13).Byte(1).Int16(2026).Int16(0).Byte(0).Byte(0)), EConvertError);
    EXPECT_THROW(DecodeDateTime(TGarminRecordWriter().Byte(1).Byte(1).Int16(2026).Int16(24).Byte(0).Byte(0)), EConvertError);

    const TGarminPosition pos = DecodePosition(TGarminRecordWriter().Double(std::numbers::pi / 6).Double(std::numbers::pi));
    EXPECT_DOUBLE_EQ(pos.Latitude, 30.0);
    EXPECT_DOUBLE_EQ(pos.Longitude, 180.0);
    // The record count is a signed 16-bit number, and a negative one is handed on unchanged.
    EXPECT_EQ(DecodeRecords(TGarminRecordWriter().Int16(-2)), -2);
}

TEST(GarminRecords, ShortPacketsFailWithTheStreamsText)
{
    const QString end = QStringLiteral("Stream end reached prematurely.");
    struct Case {
        TGarminDataType type;
        int size; // one byte short of what the type reads
    } points[] = {{D100, 57}, {D103, 57}, {D105, 7}, {D150, 114}, {D450, 116}, {D151, 119},
                  {D300, 12}, {D301, 20}, {D302, 24}};
    for (const Case& c : points) {
        TGarminPoint p;
        EXPECT_EQ(testsupport::ErrorOf([&] { DecodePoint(QByteArray(c.size, '\x01'), c.type, p); }), end)
            << DataTypeName(c.type).toStdString();
        // One more byte must be enough. Together with the check above this fixes the exact length
        // that each type needs, such as 13 bytes for D300.
        EXPECT_EQ(testsupport::ErrorOf([&] { DecodePoint(QByteArray(c.size + 1, '\x01'), c.type, p); }), "")
            << DataTypeName(c.type).toStdString();
    }
    // A zero-terminated text without its 0 byte.
    TGarminPoint p;
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodePoint(QByteArray(60, 'A'), D106, p); }), end);
    // These four bytes are product 413 and version 250, with no description after them.
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeProductData(QByteArray::fromHex("9d01fa00")); }), end);
    // The last entry is a tag without its number, which is an error and not a quiet end of the
    // array.
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeProtocolArray(ProtocolArrayOf({{'A', 100}}) + "D"); }), end);
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodePvt(QByteArray(57, 0)); }), end);
    // 58 bytes reach up to the last single; the 16-bit and 32-bit integers that follow in a full
    // record are not required.
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodePvt(QByteArray(58, 0)); }), "");
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeRecords(QByteArray(1, 0)); }), end);
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeDateTime(QByteArray(7, 1)); }), end);
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodePosition(QByteArray(15, 0)); }), end);
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeTrackHeader(QByteArray(1, 0), D310); }), end);
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeRouteLink(QByteArray(1, 0), D210); }), end);
    EXPECT_EQ(testsupport::ErrorOf([&] { DecodeAlmanac(QByteArray(42, 0)); }), end);
    // Types this code does not read leave the point as it was made.
    DecodePoint(QByteArray(), D500, p);
    // The empty packet raises no error, because nothing is read for D500.
    EXPECT_TRUE(std::isnan(p.Latitude));
}
