// The packed listings: big-endian primitives, strings with a signed 16-bit count, and the
// errors of cut input and of seeks outside the bytes.

#include "modules/dbserver/ServerListing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace orvelasoap;
using ListStream = orvelasoap::TByteArrayStream;

namespace {

QByteArray Hex(const char* Text)
{
    return QByteArray::fromHex(Text);
}

// Turns a thrown Exception into its message text, so a test can compare the message and then go on
// to look at the state the failed call left behind. A call that returns normally yields "(no
// error)", which no expected message equals; an exception of an unrelated type passes through and
// fails the test.
QString ErrorOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(ServerListing, PrimitivesAreBigEndian)
{
    // In reading order: fffffffe is -2 in two's complement, 00000001 00000005 is 2^32 + 5 =
    // 4294967301 (unequal halves, so swapped ones would show), 3ff8000000000000 is 1.5, and 0003
    // counts the bytes of "abc".
    ListStream s(Hex("7f" "fffffffe" "0000000100000005" "3ff8000000000000" "0003616263"));
    EXPECT_EQ(ReadListByte(s), 0x7F);
    EXPECT_EQ(ReadListInt32(s), -2);
    EXPECT_EQ(ReadListInt64(s), 4294967301LL);
    EXPECT_EQ(ReadListDouble(s), 1.5);
    EXPECT_EQ(ReadListString(s), QStringLiteral("abc"));
    // The readers must together take exactly 1 + 4 + 8 + 8 + 2 + 3 = 26 bytes.
    EXPECT_EQ(s.Remaining(), 0);
}

TEST(ServerListing, EmptyAndNegativeCountsAreEmptyStringsFollowedAtOnceByTheNext)
{
    // 0 and -1 as counts: no bytes follow, the int32 comes right after.
    ListStream s(Hex("0000" "0000002a" "ffff" "00000007"));
    EXPECT_EQ(ReadListString(s), QString());
    EXPECT_EQ(ReadListInt32(s), 42);
    // Read as unsigned, ffff would be 65535, more than the four bytes left, and the read would
    // fail.
    EXPECT_EQ(ReadListString(s), QString());
    EXPECT_EQ(ReadListInt32(s), 7);
}

TEST(ServerListing, StringsAreUtf8)
{
    TMemoryStream out;
    WriteListString(out, QStringLiteral("Grüße"));
    // The count is in bytes, not characters: ü and ß take two bytes each in UTF-8, so five
    // characters are counted as 7.
    EXPECT_EQ(out.Memory().toHex(), QByteArray("0007") + QStringLiteral("Grüße").toUtf8().toHex());
    ListStream in(out.Memory());
    EXPECT_EQ(ReadListString(in), QStringLiteral("Grüße"));
}

TEST(ServerListing, WritersRoundTrip)
{
    TMemoryStream out;
    WriteListByte(out, 1);
    WriteListInt32(out, INT32_MIN);
    WriteListInt64(out, -5);
    WriteListDouble(out, std::numeric_limits<double>::quiet_NaN());
    WriteListDouble(out, -0.25);
    WriteListString(out, QString());
    WriteListString(out, QStringLiteral("x"));
    EXPECT_EQ(out.Memory().toHex(),
              QByteArray("01" "80000000" "fffffffffffffffb" "7ff8000000000000" "bfd0000000000000" "0000" "000178"));
    ListStream in(out.Memory());
    EXPECT_EQ(ReadListByte(in), 1);
    EXPECT_EQ(ReadListInt32(in), INT32_MIN);
    EXPECT_EQ(ReadListInt64(in), -5);
    // NaN compares unequal even to itself, so EXPECT_EQ could not be used here.
    EXPECT_TRUE(std::isnan(ReadListDouble(in)));
    EXPECT_EQ(ReadListDouble(in), -0.25);
    EXPECT_EQ(ReadListString(in), QString());
    EXPECT_EQ(ReadListString(in), QStringLiteral("x"));
}

TEST(ServerListing, CutInputStopsWithStreamEnd)
{
    const QString end = QStringLiteral("Stream end reached prematurely.");
    // The numeric rows stop short of their width: 0 of 1, 3 of 4, 7 of 8 and 4 of 8 bytes. For
    // strings, "00" cuts the count itself, and 7fff announces 32767 bytes where two remain.
    const struct {
        const char* Bytes;
        std::function<void(ListStream&)> Read;
    } cases[] = {
        {"", [](ListStream& s) { ReadListByte(s); }},
        {"000000", [](ListStream& s) { ReadListInt32(s); }},
        {"00000000000000", [](ListStream& s) { ReadListInt64(s); }},
        {"3ff80000", [](ListStream& s) { ReadListDouble(s); }},
        {"00", [](ListStream& s) { ReadListString(s); }},
        // A count larger than what remains: nothing is allocated or read.
        {"7fff6162", [](ListStream& s) { ReadListString(s); }},
    };
    for (const auto& c : cases) {
        ListStream s(Hex(c.Bytes));
        EXPECT_EQ(ErrorOf([&] { c.Read(s); }), end) << c.Bytes;
    }
}

TEST(ServerListing, SeeksOutsideClampAndFail)
{
    const QString bounds = QStringLiteral("Exceeded file boundings.");
    ListStream s(Hex("01020304"));
    EXPECT_EQ(s.Seek(2, TSeekOrigin::soBeginning), 2);
    // A failed seek still moves: the position goes to the nearer end, here 4, before the error is
    // raised. Position 4 itself, just behind the last byte, is valid.
    EXPECT_EQ(ErrorOf([&] { s.Seek(9, TSeekOrigin::soBeginning); }), bounds);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(ErrorOf([&] { s.Seek(-9, TSeekOrigin::soCurrent); }), bounds);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 3);
    // Size 4 plus INT64_MAX does not fit into 64 bits, so a plain addition would overflow; the
    // seek must still clamp to 4.
    EXPECT_EQ(ErrorOf([&] { s.Seek(INT64_MAX, TSeekOrigin::soEnd); }), bounds);
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(ErrorOf([&] { s.Seek(INT64_MIN, TSeekOrigin::soCurrent); }), bounds);
    EXPECT_EQ(s.Position(), 0);
    char b = 0;
    EXPECT_EQ(ErrorOf([&] { s.Write(&b, 1); }), QStringLiteral("Internal: Not implemented."));
    EXPECT_EQ(ErrorOf([&] { s.SetSize(1); }), QStringLiteral("Internal: Not implemented."));
}

TEST(ServerListing, WriterRefusesStringsTooLongForTheirCount)
{
    TMemoryStream out;
    // One byte for each 'a', so this is the longest string the count can hold: 7fff, or 32767.
    WriteListString(out, QString(kMaxListStringBytes, u'a'));
    EXPECT_EQ(out.Memory().left(2).toHex(), QByteArray("7fff"));
    TMemoryStream big;
    // 16384 two-byte characters are 32768 bytes of UTF-8: one too many.
    EXPECT_NE(ErrorOf([&] { WriteListString(big, QString(16384, QChar(0xE4))); }), QStringLiteral("(no error)"));
    // The length is checked before anything is written, so a refused string leaves no stray count
    // in the stream.
    EXPECT_EQ(big.Size(), 0);
}
