/*
 * Checks the tagged binary format from both sides: the exact bytes that the writer produces, and
 * what the reader accepts or refuses. Values go through a writer into a memory stream and, in the
 * round trips, back through a reader, with variants and arrays built on top of the simple tags.
 * The format stores a value in a compact form, so what comes back may have another type than what
 * went in. Both ends buffer, so the writer must be destroyed before the stream is inspected, and
 * the stream position is settled once the reader is gone.
 */
#include "common/base/XClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>


namespace {

// QByteArray::fromHex skips characters that are not hex digits, so literals may contain spaces,
// and adjacent literals can be split at field borders.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The inner scope is needed: the writer holds bytes back in its buffer, and the stream is complete
// only after its destructor has run.
template <class F>
QByteArray Written(F&& write)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        write(writer);
    }
    return stream.Memory();
}

// Rewinds the stream between writing and reading because both share one position. The check on the
// remaining bytes catches a reader that returns the right value but consumes less than the writer
// produced.
Variant RoundTrip(const Variant& value)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        WriteVariant(writer, value);
    }
    stream.SetPosition(0);
    Variant out;
    TXReader reader(stream);
    ReadVariant(reader, out);
    EXPECT_EQ(reader.Remaining(), 0);
    return out;
}

// Builds a one-dimensional array of whatever element type is passed, not just integers. The upper
// bound is inclusive: low 1 with three values gives 1..3, and no values would give an upper bound
// one below the lower.
Variant IntArray(VARTYPE type, int32_t low, std::initializer_list<Variant> values)
{
    SafeArray a = SafeArray::Create1(type, low, low + int32_t(values.size()) - 1);
    int32_t i = low;
    for (const Variant& v : values)
        a.Put({i++}, v);
    return Variant(std::move(a));
}

// Only EReadError is turned into text; another kind of exception escapes and fails the test. The
// fallback text differs from both messages the tests expect, so a read that wrongly succeeds is
// noticed.
template <class F>
QString ReadErrorText(const QByteArray& bytes, F&& read)
{
    TMemoryStream stream(bytes);
    try {
        TXReader reader(stream);
        read(reader);
    } catch (const EReadError& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(TaggedWriter, WritesTheDocumentedBytes)
{
    struct Case {
        const char* name;
        std::function<void(TXWriter&)> write;
        QByteArray bytes;
    };
    const QString chinese = QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"); // two CJK characters
    // Integers take the smallest signed width that fits: 127 needs one byte, 128 already two. Wide
    // text takes the shorter encoding: the accented sample is 3 bytes as UTF-8 against 4 as 16-bit
    // units, while the two CJK characters are 6 against 4. An array record holds the true flag,
    // lower bound, upper bound and element type, then the elements between list begin and list
    // end. The empty array 4..3 therefore still stores both its bounds.
    const std::vector<Case> cases = {
        {"int 127", [](TXWriter& w) { w.WriteInteger(int32_t(127)); }, Hex("027f")},
        {"int 128", [](TXWriter& w) { w.WriteInteger(int32_t(128)); }, Hex("038000")},
        {"int -32769", [](TXWriter& w) { w.WriteInteger(int32_t(-32769)); }, Hex("04ff7fffff")},
        {"int64 small", [](TXWriter& w) { w.WriteInteger(int64_t(-5)); }, Hex("02fb")},
        {"int64 2^31", [](TXWriter& w) { w.WriteInteger(int64_t(2147483648LL)); }, Hex("130000008000000000")},
        {"booleans", [](TXWriter& w) { w.WriteBoolean(true); w.WriteBoolean(false); }, Hex("0908")},
        {"string abc", [](TXWriter& w) { w.WriteString(QStringLiteral("abc")); }, Hex("0603616263")},
        {"empty string", [](TXWriter& w) { w.WriteString(QString()); }, Hex("0600")},
        {"accented string", [](TXWriter& w) { w.WriteString(QString::fromUtf8("\xC3\xA9")); }, Hex("1402000000c3a9")},
        {"wide abc", [](TXWriter& w) { w.WriteWideString(QStringLiteral("abc")); }, Hex("0603616263")},
        {"empty wide", [](TXWriter& w) { w.WriteWideString(QString()); }, Hex("1200000000")},
        {"wide accented", [](TXWriter& w) { w.WriteWideString(QString::fromUtf8("\xC3\xA9x")); }, Hex("1403000000c3a978")},
        {"wide chinese", [&](TXWriter& w) { w.WriteWideString(chinese); }, Hex("12020000002d4e8765")},
        {"single", [](TXWriter& w) { w.WriteSingle(1.0f); }, Hex("0f0000803f")},
        {"real 1", [](TXWriter& w) { w.WriteFloat(1.0); }, Hex("050000000000000080ff3f")},
        {"real -2", [](TXWriter& w) { w.WriteFloat(-2.0); }, Hex("05000000000000008000c0")},
        {"currency 1.5", [](TXWriter& w) { w.WriteCurrency(15000); }, Hex("10983a000000000000")},
        {"date 1.5", [](TXWriter& w) { w.WriteDate(1.5); }, Hex("11000000000000f83f")},
        {"list", [](TXWriter& w) { w.WriteListBegin(); w.WriteListEnd(); }, Hex("0100")},
        {"int array 1..3",
         [](TXWriter& w) { WriteVariant(w, IntArray(VT_I4, 1, {Variant(7), Variant(300), Variant(-1)})); },
         Hex("09" "0201" "0203" "0203" "01" "0207" "032c01" "02ff" "00")},
        {"empty array",
         [](TXWriter& w) { WriteVariant(w, Variant(SafeArray::Create1(VT_I2, 4, 3))); },
         Hex("09" "0204" "0203" "0202" "01" "00")},
        {"plain empty", [](TXWriter& w) { WriteVariant(w, Variant()); }, Hex("080d")},
        {"plain null", [](TXWriter& w) { WriteVariant(w, Variant::Null()); }, Hex("0800")},
    };
    // Compared as hex text so that a failure prints readable bytes beside the case name.
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.write).toHex(), c.bytes.toHex()) << c.name;

    // A length of 300 does not fit the one-byte count of the short form, so the long form with a
    // four-byte count is expected: 300 is 0x012c, stored low byte first. Tag, count and text add
    // up to 1 + 4 + 300 = 305.
    const QByteArray longText = Written([](TXWriter& w) { w.WriteString(QString(300, u'x')); });
    EXPECT_EQ(longText.left(5).toHex(), "0c2c010000");
    EXPECT_EQ(longText.size(), 305);
}

TEST(TaggedWriter, ArraysOfOtherTypesAreWrittenAsVariants)
{
    // VT_UI8 has no element code of its own: the array says "variant" (12) and every
    // element is a full variant record (not-array flag, then the value as text).
    SafeArray a = SafeArray::Create1(VT_UI8, 0, 0);
    // The largest unsigned 64-bit value does not fit a signed 64-bit integer, so it would be
    // damaged if it were written through the signed path.
    a.Put({0}, Variant((unsigned long long)18446744073709551615ull));
    const QByteArray bytes = Written([&](TXWriter& w) { WriteVariant(w, Variant(a)); });
    // The array header is 8 bytes: flag, two bounds and element type, then list begin. The element
    // follows with 3 bytes of flag, string tag and length (0x14 is 20), so its digits start at
    // offset 11.
    EXPECT_EQ(bytes.left(8).toHex(), "09" "0200" "0200" "020c" "01");
    EXPECT_EQ(bytes.mid(8, 3).toHex(), "080614");
    EXPECT_EQ(bytes.mid(11, 20), "18446744073709551615");

    const Variant back = RoundTrip(Variant(a));
    ASSERT_TRUE(back.IsArray());
    // The original element type is not stored, so the array comes back as variants holding text.
    // Code that needs the unsigned number has to convert it again.
    EXPECT_EQ(back.Array().ElementType(), VT_VARIANT);
    EXPECT_EQ(back.Array().Get({0}).AsString(), u"18446744073709551615");
}

TEST(TaggedValues, EveryTypeRoundTrips)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Variant value;
        Variant expected; // the value read back: same value, maybe another type
    };
    const QString chinese = QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87");
    const QString accented = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    // The inner array keeps its 64-bit element type because an array record names it. The plain 1
    // beside it has no such record and is expected back as an 8-bit integer.
    Variant nested = IntArray(VT_VARIANT, 0, {Variant(1), Variant(QStringLiteral("two")),
                                              IntArray(VT_I8, -2, {Variant((long long)1 << 40), Variant((long long)-7)})});
    // Elements of a variant array are plain variants: they keep their value, not their type.
    Variant nestedBack = IntArray(VT_VARIANT, 0, {Variant(int8_t(1)), Variant(QStringLiteral("two")),
                                                  IntArray(VT_I8, -2, {Variant((long long)1 << 40), Variant((long long)-7)})});
    // The integer read back is the narrowest signed type that holds the value. The byte 200
    // exceeds 127 and returns as 16 bits, the word 60000 returns as 32 bits, and 4000000000 needs
    // 64. A decimal returns as its text.
    const std::vector<Case> cases = {
        {"empty", Variant(), Variant()},
        {"null", Variant::Null(), Variant::Null()},
        {"int8", Variant(int8_t(-100)), Variant(int8_t(-100))},
        {"byte", Variant(uint8_t(200)), Variant(int16_t(200))},
        {"int16", Variant(int16_t(-30000)), Variant(int16_t(-30000))},
        {"word", Variant(uint16_t(60000)), Variant(int32_t(60000))},
        {"int32", Variant(int32_t(-2000000000)), Variant(int32_t(-2000000000))},
        {"uint32 big", Variant(uint32_t(4000000000u)), Variant((long long)4000000000LL)},
        {"int64 big", Variant((long long)-9000000000000000000LL), Variant((long long)-9000000000000000000LL)},
        {"int64 small", Variant((long long)5), Variant(int8_t(5))},
        {"single", Variant(1.25f), Variant(1.25)},
        {"double", Variant(3.141592653589793), Variant(3.141592653589793)},
        {"double max", Variant(1.7976931348623157e308), Variant(1.7976931348623157e308)},
        {"double denormal", Variant(4.9406564584124654e-324), Variant(4.9406564584124654e-324)},
        {"double -inf", Variant(-std::numeric_limits<double>::infinity()),
         Variant(-std::numeric_limits<double>::infinity())},
        {"currency", Variant(Currency::FromScaled(-123456789)), Variant(Currency::FromScaled(-123456789))},
        {"date", Variant::FromDate(39813.5876), Variant::FromDate(39813.5876)},
        {"bool true", Variant(true), Variant(true)},
        {"bool false", Variant(false), Variant(false)},
        {"ascii", Variant(QStringLiteral("plain text")), Variant(QStringLiteral("plain text"))},
        {"accented", Variant(accented), Variant(accented)},
        {"chinese", Variant(chinese), Variant(chinese)},
        {"long", Variant(QString(70000, u'y')), Variant(QString(70000, u'y'))},
        {"empty text", Variant(QString()), Variant(QString())},
        {"decimal as text", Variant(DECIMAL::FromInt64(12345)), Variant(QStringLiteral("12345"))},
        {"int array", IntArray(VT_I4, 1, {Variant(1), Variant(-70000), Variant(3)}),
         IntArray(VT_I4, 1, {Variant(1), Variant(-70000), Variant(3)})},
        {"bool array", IntArray(VT_BOOL, 0, {Variant(true), Variant(false)}),
         IntArray(VT_BOOL, 0, {Variant(true), Variant(false)})},
        {"text array", IntArray(VT_BSTR, 5, {Variant(accented), Variant(chinese), Variant(QString())}),
         IntArray(VT_BSTR, 5, {Variant(accented), Variant(chinese), Variant(QString())})},
        {"double array", IntArray(VT_R8, 0, {Variant(0.1), Variant(-1e300)}),
         IntArray(VT_R8, 0, {Variant(0.1), Variant(-1e300)})},
        {"date array", IntArray(VT_DATE, 0, {Variant::FromDate(1.25)}), IntArray(VT_DATE, 0, {Variant::FromDate(1.25)})},
        {"currency array", IntArray(VT_CY, 0, {Variant(Currency::FromScaled(5))}),
         IntArray(VT_CY, 0, {Variant(Currency::FromScaled(5))})},
        {"single array", IntArray(VT_R4, 0, {Variant(0.5f)}), IntArray(VT_R4, 0, {Variant(0.5f)})},
        {"nested", nested, nestedBack},
        {"empty array", Variant(SafeArray::Create1(VT_I4, 0, -1)), Variant(SafeArray::Create1(VT_I4, 0, -1))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.value), c.expected) << c.name;

    // NaN is not equal to itself, so it cannot be a row of the table above; type and value are
    // checked separately.
    const Variant n = RoundTrip(Variant(nan));
    EXPECT_EQ(n.VarType(), VT_R8);
    EXPECT_TRUE(std::isnan(n.AsDouble()));
    const Variant negZero = RoundTrip(Variant(-0.0));
    // -0.0 compares equal to 0.0, so only the sign bit shows whether the sign survived.
    EXPECT_TRUE(std::signbit(negZero.AsDouble()));
}

TEST(TaggedValues, ReaderAcceptsTheDocumentedTags)
{
    // Integers widen; numbers and dates read from integer tags; strings read across tags.
    TMemoryStream stream(Hex("02fb" "0380ff" "04000000ff" "1300000000ff000000" "0203" "0204" "0205" "0206"
                             "0603616263" "1403000000c3a978" "120100000041 00" "0a"));
    // The reads below must stay in the order of the bytes above, as each starts where the one
    // before stopped. For example, 0380ff is the two-byte value 0xff80, which is -128 once its
    // sign is extended to 64 bits.
    TXReader r(stream);
    EXPECT_EQ(r.ReadInteger(), -5);
    EXPECT_EQ(r.ReadInt64(), -128);
    EXPECT_EQ(r.ReadInteger(), -16777216);
    EXPECT_EQ(r.ReadInt64(), 1095216660480LL);
    EXPECT_EQ(r.ReadSingle(), 3.0f);
    EXPECT_EQ(r.ReadFloat(), 4.0);
    // Currency is returned scaled by 10000, so the integer 5 becomes 50000.
    EXPECT_EQ(r.ReadCurrency(), 50000);
    EXPECT_EQ(r.ReadDate(), 6.0);
    EXPECT_EQ(r.ReadWideString(), u"abc");
    EXPECT_EQ(r.ReadString(), QString::fromUtf8("\xC3\xA9x"));
    EXPECT_EQ(r.ReadString(), u"A");
    // EndOfList only looks at the next tag. If it consumed it, the ReadBoolean that follows would
    // find the stream empty.
    EXPECT_FALSE(r.EndOfList());
    EXPECT_FALSE(r.ReadBoolean()); // any tag but 9 is false
    EXPECT_EQ(r.Remaining(), 0);

    // 8-bit strings come from the Windows-1252 code page.
    TMemoryStream ansi(Hex("060280e9"));
    // Byte 0x80 tells the code pages apart: it is the euro sign in Windows-1252 but a control
    // character in Latin-1.
    TXReader ra(ansi);
    EXPECT_EQ(ra.ReadString(), QString::fromUtf8("\xE2\x82\xAC\xC3\xA9"));
}

TEST(TaggedValues, WrongTagsAndShortStreamsGiveClearErrors)
{
    const QString invalid = QStringLiteral("Invalid property value");
    const QString readError = QStringLiteral("Stream read error");
    // The two messages separate the causes for direct reads: a tag that does not suit the call
    // gives the invalid-value text, and missing bytes give the read error.
    EXPECT_EQ(ReadErrorText(Hex("0603616263"), [](TXReader& r) { r.ReadInteger(); }), invalid);
    // A 64-bit integer tag is refused by the 32-bit read. Only 7 of its 8 payload bytes are
    // present, so the invalid-value text also shows that the tag is checked before the payload is
    // read.
    EXPECT_EQ(ReadErrorText(Hex("1300000000000000"), [](TXReader& r) { r.ReadInteger(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("0201"), [](TXReader& r) { r.ReadString(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("0f00000000"), [](TXReader& r) { r.ReadFloat(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("00"), [](TXReader& r) { r.ReadListBegin(); }), invalid);
    EXPECT_EQ(ReadErrorText(Hex("01"), [](TXReader& r) { r.ReadListEnd(); }), invalid);
    // Inside a variant, an unsupported tag after the not-array flag gives the read error rather
    // than the invalid-value text.
    EXPECT_EQ(ReadErrorText(Hex("0807"), [](TXReader& r) { Variant v; ReadVariant(r, v); }), readError);
    EXPECT_EQ(ReadErrorText(Hex("080e"), [](TXReader& r) { Variant v; ReadVariant(r, v); }), readError);
    EXPECT_EQ(ReadErrorText(QByteArray(), [](TXReader& r) { r.ReadValue(); }), readError);
    // Unknown element type of an array.
    EXPECT_EQ(ReadErrorText(Hex("09020002000209010200"), [](TXReader& r) { Variant v; ReadVariant(r, v); }),
              invalid);

    // Lengths and counts that claim more than the stream holds fail before allocating.
    const std::vector<QByteArray> liars = {
        Hex("0cffffff7f41"),           // long string of 2 GiB
        Hex("12ffffff7f4100"),         // wide string of 2 G code units (4 GiB of bytes)
        Hex("14ffffff7f41"),           // UTF-8 string of 2 GiB
        Hex("0cffffffff41"),           // negative length
        Hex("06ff41"),                 // short string longer than the rest
        Hex("09" "0400000080" "04ffffff7f" "0203" "01" "0201" "00"), // 2^32 elements
        Hex("09" "0200" "04ffffff7f" "020c" "01" "0800" "00"),       // 2^31 variants
    };
    // The array with bounds -2^31 and 2^31 - 1 claims 2^32 elements, a number that 32-bit
    // arithmetic would turn into 0. Counts must therefore be worked out in a wider type before
    // they are compared with the bytes left.
    for (const QByteArray& bytes : liars)
        EXPECT_EQ(ReadErrorText(bytes, [](TXReader& r) { Variant v; ReadVariant(r, v); }), readError)
            << bytes.toHex().constData();
    // Here the first byte is the string tag and the claimed length is 0x7fffffff, with a single
    // byte of text behind it.
    EXPECT_EQ(ReadErrorText(Hex("0cffffff7f41"), [](TXReader& r) { r.ReadString(); }), readError);

    // Every cut of a valid record fails cleanly.
    TMemoryStream full;
    {
        TXWriter w(full);
        WriteVariant(w, IntArray(VT_VARIANT, 0, {Variant(QStringLiteral("text")), Variant(2.5), Variant::FromDate(3),
                                                 IntArray(VT_I4, 0, {Variant(1)}), Variant(Currency::FromScaled(1))}));
    }
    // Stops one byte short of the full record, which would read without error. Cuts fall inside
    // tags, lengths, payloads and nested lists, so either message is accepted, but a successful
    // read is not.
    for (qsizetype cut = 0; cut < full.Memory().size(); ++cut) {
        const QString err = ReadErrorText(full.Memory().left(cut), [](TXReader& r) { Variant v; ReadVariant(r, v); });
        EXPECT_TRUE(err == readError || err == invalid) << cut << " " << err.toStdString();
    }

    // Arrays nested without end are refused instead of exhausting the stack.
    QByteArray deep;
    for (int i = 0; i < 10000; ++i)
        deep += Hex("09" "0200" "0200" "020c" "01");
    // The data also ends without any list end, so running through it would give the read error.
    // Getting the invalid-value text shows that the depth limit stopped the reader first.
    EXPECT_EQ(ReadErrorText(deep, [](TXReader& r) { Variant v; ReadVariant(r, v); }), invalid);
    QByteArray fine;
    // 60 levels must still be readable, which puts a lower bound on any change to the depth limit.
    for (int i = 0; i < 60; ++i)
        fine += Hex("09" "0200" "0200" "020c" "01");
    // The innermost element is a plain integer 1. The 60 zero bytes behind it close the lists, one
    // for each level opened above.
    fine += Hex("0802") + QByteArray(1, char(1)) + QByteArray(60, char(0));
    TMemoryStream fineStream(fine);
    TXReader fineReader(fineStream);
    Variant v;
    ReadVariant(fineReader, v);
    EXPECT_TRUE(v.IsArray());
}

TEST(TaggedValues, WriterBuffersAndReaderGivesBackUnconsumedBytes)
{
    TMemoryStream stream;
    {
        TXWriter w(stream);
        w.WriteInteger(int32_t(1));
        // Nothing reaches the stream until the buffer is flushed, so code that shares the stream
        // must not rely on its size or position while a writer is active.
        EXPECT_EQ(stream.Size(), 0); // still in the buffer
        w.WriteString(QString(2000, u'a'));
        EXPECT_GT(stream.Size(), 2000);
        w.WriteInteger(int32_t(2));
    }
    // The integer takes 2 bytes, the string a tag and a four-byte length before its 2000
    // characters, and the last integer 2 more. The full size is there only because the writer's
    // scope has ended.
    EXPECT_EQ(stream.Size(), 2 + 5 + 2000 + 2);
    stream.SetPosition(0);
    {
        TXReader r(stream);
        EXPECT_EQ(r.ReadInteger(), 1);
    }
    // The reader fetches ahead and moves the stream back when it is destroyed. That lets a second
    // reader, or other code, go on at the next value.
    EXPECT_EQ(stream.Position(), 2); // just behind the consumed value, not the read-ahead
    {
        TXReader r(stream);
        EXPECT_EQ(r.ReadString(), QString(2000, u'a'));
    }
    // 2 + 5 + 2000: the second reader began behind the first integer, and the last integer stays
    // unread in the stream.
    EXPECT_EQ(stream.Position(), 2007);
}
