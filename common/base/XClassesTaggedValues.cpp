// Tagged binary values of XClasses: the writer, the reader and variant streaming.
#include "common/base/XClasses.h"
#include "common/base/XClassesInternal.h"

#include "common/base/XTextHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

using xclasses_internal::RaiseReadError;

// ---------------------------------------------------------------------------------------
// Tagged values

namespace {

// 80-bit extended precision (x87 layout, little-endian) from and to double, exactly for
// every double and rounded to nearest the other way.
void DoubleToExtended(double value, uint8_t out[10])
{
    // Splits the double into its sign, 11 exponent bits and 52 fraction bits. The exponent bias
    // changes from 1023 to 16383, and the leading 1 bit, implied in a double, is stored explicitly
    // as bit 63.
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    const uint16_t sign = uint16_t(bits >> 63);
    int exp = int((bits >> 52) & 0x7FF);
    uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
    uint16_t e80 = 0;
    uint64_t mant = 0;
    // Infinity and NaN keep an exponent of all ones, and a NaN keeps its fraction bits.
    if (exp == 0x7FF) {
        e80 = 0x7FFF;
        mant = (uint64_t(1) << 63) | (frac << 11);
    } else if (exp == 0) {
        if (frac != 0) {
            int shift = 0;
            // A subnormal double has no implied leading 1, but the wider exponent range can hold
            // it as a normal number. The smallest one, frac 1, is shifted 52 times and gets the
            // exponent 1 - 1023 - 52 + 16383 = 15309.
            while (!(frac & (uint64_t(1) << 52))) {
                frac <<= 1;
                ++shift;
            }
            e80 = uint16_t(1 - 1023 - shift + 16383);
            mant = frac << 11;
        }
    } else {
        // For 1.0 exp is 1023, so e80 becomes 16383 and mant has just bit 63 set.
        e80 = uint16_t(exp - 1023 + 16383);
        mant = (uint64_t(1) << 63) | (frac << 11);
    }
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(mant >> (8 * i));
    const uint16_t se = uint16_t((sign << 15) | e80);
    out[8] = uint8_t(se);
    out[9] = uint8_t(se >> 8);
}

double ExtendedToDouble(const uint8_t in[10])
{
    uint64_t mant = 0;
    for (int i = 0; i < 8; ++i)
        mant |= uint64_t(in[i]) << (8 * i);
    const uint16_t se = uint16_t(in[8] | (in[9] << 8));
    const bool negative = se & 0x8000;
    const int e80 = se & 0x7FFF;
    double v;
    if (e80 == 0x7FFF) {
        if ((mant & ~(uint64_t(1) << 63)) == 0) {
            v = std::numeric_limits<double>::infinity();
        } else {
            // The top fraction bits of a NaN are kept. The quiet bit also makes sure the fraction
            // is not zero, which would turn the NaN into infinity.
            uint64_t bits = (uint64_t(0x7FF) << 52) | ((mant >> 11) & ((uint64_t(1) << 52) - 1));
            bits |= uint64_t(1) << 51; // quiet
            std::memcpy(&v, &bits, 8);
        }
    } else if (mant == 0) {
        v = 0.0;
    } else {
        // mant is an integer with 63 bits behind the binary point, hence the extra -63; the
        // conversion to double does the rounding. For 1.0 this is 2^63 scaled by 16383 - 16383 -
        // 63. An exponent field of 0 scales like 1.
        v = std::ldexp(double(mant), (e80 == 0 ? 1 : e80) - 16383 - 63);
    }
    return negative ? -v : v;
}

template <class T>
T FromLittleEndian(const char* p)
{
    T v;
    // Copying avoids an unaligned access, because p may point anywhere into a buffer.
    std::memcpy(&v, p, sizeof v);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        auto* b = reinterpret_cast<unsigned char*>(&v);
        std::reverse(b, b + sizeof v);
    }
    return v;
}

template <class T>
void AppendLittleEndian(QByteArray& out, T v)
{
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(b, b + sizeof v);
    out.append(b, qsizetype(sizeof v));
}

bool IsAscii(const QByteArray& bytes)
{
    // char may be signed, so without the cast bytes from 0x80 up could be negative and pass the
    // test.
    for (char c : bytes)
        if (uint8_t(c) >= 0x80)
            return false;
    return true;
}

} // namespace

TXWriter::TXWriter(TStream& Stream, int BufSize) : stream_(Stream), bufSize_(std::max(BufSize, 16))
{
    buffer_.reserve(bufSize_);
}

// The destructor may throw so that a failure of the last flush reaches the caller. During
// unwinding a second exception leaving it would end the program, so it is swallowed there.
TXWriter::~TXWriter() noexcept(false)
{
    if (std::uncaught_exceptions() > 0) {
        // Unwinding already: the caller learns of the first failure, not of this one.
        try {
            FlushBuffer();
        } catch (const std::exception&) {
        }
        return;
    }
    FlushBuffer();
}

void TXWriter::FlushBuffer()
{
    if (buffer_.isEmpty())
        return;
    // The buffer is emptied before the write. If the write throws, the flush in the destructor
    // finds nothing left and does not send the same bytes again.
    const QByteArray pending = std::exchange(buffer_, QByteArray());
    buffer_.reserve(bufSize_);
    stream_.WriteBuffer(pending.constData(), pending.size());
}

void TXWriter::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return;
    // Older bytes go out first, so the order in the stream is kept even when a large block
    // bypasses the buffer. With a size of 16 and 10 bytes waiting, 8 more cause a flush and are
    // then buffered, while 20 more are written directly.
    if (buffer_.size() + Count > bufSize_)
        FlushBuffer();
    if (Count >= bufSize_) {
        stream_.WriteBuffer(Buffer, Count);
        return;
    }
    buffer_.append(static_cast<const char*>(Buffer), qsizetype(Count));
}

void TXWriter::WriteValue(TValueType Value)
{
    const char b = char(Value);
    Write(&b, 1);
}

void TXWriter::WriteBoolean(bool Value)
{
    // The tag itself is the value; no payload follows.
    WriteValue(Value ? vaTrue : vaFalse);
}

void TXWriter::WriteInteger(int32_t Value)
{
    QByteArray b;
    // The smallest form that holds the value is used: 100 takes a tag and one byte, 200 a tag and
    // two, 40000 a tag and four. The reader therefore learns the value but not the width the
    // caller had.
    if (Value >= -128 && Value <= 127) {
        b.append(char(vaInt8));
        b.append(char(int8_t(Value)));
    } else if (Value >= -32768 && Value <= 32767) {
        b.append(char(vaInt16));
        AppendLittleEndian(b, int16_t(Value));
    } else {
        b.append(char(vaInt32));
        AppendLittleEndian(b, Value);
    }
    Write(b.constData(), b.size());
}

void TXWriter::WriteInteger(int64_t Value)
{
    // Values that fit 32 bits share the short forms above, so the 64-bit tag appears only for
    // numbers outside that range.
    if (Value >= INT32_MIN && Value <= INT32_MAX) {
        WriteInteger(int32_t(Value));
        return;
    }
    QByteArray b(1, char(vaInt64));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteSingle(float Value)
{
    QByteArray b(1, char(vaSingle));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteFloat(double Value)
{
    WriteExtended(Value);
}

void TXWriter::WriteExtended(double Value)
{
    uint8_t ext[10];
    DoubleToExtended(Value, ext);
    QByteArray b(1, char(vaExtended));
    b.append(reinterpret_cast<const char*>(ext), 10);
    Write(b.constData(), b.size());
}

// Value is the amount already scaled by 10000, the same form that ReadCurrency returns.
void TXWriter::WriteCurrency(int64_t Value)
{
    QByteArray b(1, char(vaCurrency));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteDate(TDateTime Value)
{
    QByteArray b(1, char(vaDate));
    AppendLittleEndian(b, Value);
    Write(b.constData(), b.size());
}

void TXWriter::WriteStr(const QByteArray& ansi)
{
    QByteArray b;
    // The short form stores its length in one byte, so 255 bytes is its limit; longer text gets a
    // 32-bit length.
    if (ansi.size() <= 255) {
        b.append(char(vaString));
        b.append(char(uint8_t(ansi.size())));
    } else {
        b.append(char(vaLString));
        AppendLittleEndian(b, int32_t(ansi.size()));
    }
    Write(b.constData(), b.size());
    Write(ansi.constData(), ansi.size());
}

void TXWriter::WriteUtf8(const QByteArray& utf8)
{
    QByteArray b(1, char(vaUTF8String));
    AppendLittleEndian(b, int32_t(utf8.size()));
    Write(b.constData(), b.size());
    Write(utf8.constData(), utf8.size());
}

void TXWriter::WriteString(const QString& Value)
{
    // Non-ASCII text goes out as UTF-8, so nothing outside the 8-bit code page is lost.
    const QByteArray utf8 = Value.toUtf8();
    if (IsAscii(utf8))
        WriteStr(utf8);
    else
        WriteUtf8(utf8);
}

void TXWriter::WriteWideString(const QString& Value)
{
    const QByteArray utf8 = Value.toUtf8();
    // Takes the shorter encoding. "abc" needs 3 bytes as UTF-8 against 6 as UTF-16 and goes to
    // WriteString. Text with three bytes per character goes out as UTF-16, and so does a tie,
    // including the empty string.
    if (utf8.size() < 2 * Value.size()) {
        WriteString(Value);
        return;
    }
    QByteArray b(1, char(vaWString));
    // The length counts UTF-16 units, not bytes; ReadStringPayload doubles it.
    AppendLittleEndian(b, int32_t(Value.size()));
    Write(b.constData(), b.size());
    QByteArray units;
    units.reserve(Value.size() * 2);
    for (QChar c : Value)
        AppendLittleEndian(units, uint16_t(c.unicode()));
    Write(units.constData(), units.size());
}

void TXWriter::WriteListBegin()
{
    WriteValue(vaList);
}

void TXWriter::WriteListEnd()
{
    // The end of a list is the same tag as a null value, so a bare null inside a list looks like
    // its end to EndOfList.
    WriteValue(vaNull);
}

TXReader::TXReader(TStream& Stream, int BufSize) : stream_(Stream), bufSize_(std::max(BufSize, 16)) {}

TXReader::~TXReader() noexcept(false)
{
    if (std::uncaught_exceptions() > 0) {
        try {
            FixupBuffer();
        } catch (const std::exception&) {
        }
        return;
    }
    FixupBuffer();
}

// Gives read-ahead back to the stream, so that it stands just behind the last byte consumed: with
// 100 bytes buffered and 30 used, it seeks back by 70. The buffer is cleared before the seek, so
// if the seek throws, a later call does not repeat it.
void TXReader::FixupBuffer()
{
    const int64_t unread = buffer_.size() - bufPos_;
    buffer_.clear();
    bufPos_ = 0;
    if (unread > 0)
        stream_.Seek(-unread, TSeekOrigin::soCurrent);
}

int64_t TXReader::Remaining()
{
    // Counts the unread part of the buffer and what the stream still holds; a stream standing
    // beyond its end adds 0.
    return (buffer_.size() - bufPos_) + std::max<int64_t>(stream_.Size() - stream_.Position(), 0);
}

void TXReader::CheckRemaining(int64_t count)
{
    if (count < 0 || count > Remaining())
        RaiseReadError();
}

// Makes sure need bytes are buffered (need at most the buffer size), reading ahead.
void TXReader::Fill(int64_t need)
{
    const int64_t have = buffer_.size() - bufPos_;
    if (have >= need)
        return;
    // The consumed bytes are dropped and the unread ones move to the front, so the buffer can be
    // topped up behind them.
    buffer_.remove(0, qsizetype(bufPos_));
    bufPos_ = 0;
    const int64_t want = std::max<int64_t>(bufSize_, need) - buffer_.size();
    const qsizetype old = buffer_.size();
    buffer_.resize(old + qsizetype(want));
    int64_t got = 0;
    // Reading goes on until the buffer is full or the stream ends. An end is an error only if
    // fewer than need bytes are there, so small streams work with a large buffer.
    while (got < want) {
        const int64_t n = stream_.Read(buffer_.data() + old + got, want - got);
        if (n <= 0)
            break;
        got += n;
    }
    buffer_.resize(old + qsizetype(got));
    if (buffer_.size() < need)
        RaiseReadError();
}

void TXReader::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return;
    auto* out = static_cast<char*>(Buffer);
    // What is buffered comes first, since it precedes the rest of the stream. If more is needed
    // the buffer is now empty, so a large block can be read straight into the target.
    const int64_t have = std::min<int64_t>(buffer_.size() - bufPos_, Count);
    std::memcpy(out, buffer_.constData() + bufPos_, size_t(have));
    bufPos_ += have;
    out += have;
    Count -= have;
    if (Count == 0)
        return;
    if (Count >= bufSize_) {
        stream_.ReadBuffer(out, Count);
        return;
    }
    Fill(Count);
    std::memcpy(out, buffer_.constData() + bufPos_, size_t(Count));
    bufPos_ += Count;
}

void TXReader::PropValueError()
{
    throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
}

TValueType TXReader::ReadValue()
{
    uint8_t b = 0;
    Read(&b, 1);
    return TValueType(b);
}

TValueType TXReader::NextValue()
{
    // Looks at the next tag without consuming it, so the following read still sees it.
    Fill(1);
    return TValueType(uint8_t(buffer_[qsizetype(bufPos_)]));
}

bool TXReader::ReadBoolean()
{
    return ReadValue() == vaTrue;
}

// Reads the bytes behind a tag the caller has already consumed, and widens them with their sign. A
// tag that is not an integer raises the property value error, which the other numeric readers rely
// on for their fallback.
int64_t TXReader::ReadIntegerPayload(TValueType tag)
{
    char b[8];
    switch (tag) {
    case vaInt8:
        Read(b, 1);
        return int8_t(b[0]);
    case vaInt16:
        Read(b, 2);
        return FromLittleEndian<int16_t>(b);
    case vaInt32:
        Read(b, 4);
        return FromLittleEndian<int32_t>(b);
    case vaInt64:
        Read(b, 8);
        return FromLittleEndian<int64_t>(b);
    default:
        PropValueError();
    }
}

int32_t TXReader::ReadInteger()
{
    const TValueType tag = ReadValue();
    // The 64-bit tag is refused here, so the narrowing below cannot lose digits.
    if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32)
        PropValueError();
    return int32_t(ReadIntegerPayload(tag));
}

int64_t TXReader::ReadInt64()
{
    const TValueType tag = ReadValue();
    if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32 && tag != vaInt64)
        PropValueError();
    return ReadIntegerPayload(tag);
}

double TXReader::ReadExtendedPayload()
{
    uint8_t ext[10];
    Read(ext, 10);
    return ExtendedToDouble(ext);
}

float TXReader::ReadSingle()
{
    const TValueType tag = ReadValue();
    if (tag == vaSingle) {
        char b[4];
        Read(b, 4);
        return FromLittleEndian<float>(b);
    }
    return float(ReadIntegerPayload(tag));
}

double TXReader::ReadFloat()
{
    const TValueType tag = ReadValue();
    if (tag == vaExtended)
        return ReadExtendedPayload();
    // Integer tags are accepted as well, so a whole number written with WriteInteger can be read
    // as a float.
    return double(ReadIntegerPayload(tag));
}

int64_t TXReader::ReadCurrency()
{
    const TValueType tag = ReadValue();
    if (tag == vaCurrency) {
        char b[8];
        Read(b, 8);
        return FromLittleEndian<int64_t>(b);
    }
    const int64_t v = ReadIntegerPayload(tag);
    // Whole amounts beyond the currency range are an error, not a wrapped value.
    if (v > INT64_MAX / 10000 || v < INT64_MIN / 10000)
        PropValueError();
    // An integer is a whole amount and has to be scaled: 5 becomes 50000.
    return v * 10000;
}

TDateTime TXReader::ReadDate()
{
    const TValueType tag = ReadValue();
    if (tag == vaDate) {
        char b[8];
        Read(b, 8);
        return FromLittleEndian<double>(b);
    }
    return double(ReadIntegerPayload(tag));
}

QString TXReader::ReadStringPayload(TValueType tag)
{
    char b[4];
    int64_t n = 0;
    switch (tag) {
    case vaString: {
        uint8_t len = 0;
        Read(&len, 1);
        n = len;
        break;
    }
    case vaLString:
    case vaWString:
    case vaUTF8String:
        Read(b, 4);
        n = FromLittleEndian<int32_t>(b);
        break;
    default:
        PropValueError();
    }
    // The length is held in 64 bits, so doubling it cannot overflow. CheckRemaining then refuses
    // negative lengths and lengths beyond the stream before memory is allocated for them.
    const int64_t bytes = tag == vaWString ? n * 2 : n;
    CheckRemaining(bytes);
    QByteArray data(qsizetype(bytes), Qt::Uninitialized);
    Read(data.data(), bytes);
    if (tag == vaWString) {
        QString s(qsizetype(n), Qt::Uninitialized);
        for (int64_t i = 0; i < n; ++i)
            s[qsizetype(i)] = QChar(FromLittleEndian<uint16_t>(data.constData() + 2 * i));
        return s;
    }
    if (tag == vaUTF8String)
        return QString::fromUtf8(data);
    return AnsiToString(data);
}

QString TXReader::ReadString()
{
    // Wide and UTF-8 texts keep every character; they are not narrowed to the code page.
    return ReadStringPayload(ReadValue());
}

QString TXReader::ReadWideString()
{
    return ReadStringPayload(ReadValue());
}

void TXReader::ReadListBegin()
{
    if (ReadValue() != vaList)
        PropValueError();
}

void TXReader::ReadListEnd()
{
    if (ReadValue() != vaNull)
        PropValueError();
}

bool TXReader::EndOfList()
{
    return NextValue() == vaNull;
}

// Writes a value that is not an array, choosing the tag by its base type. Types without a case of
// their own are written as text, so they come back as strings.
void TXWriter::WritePlainVariant(const Variant& Value)
{
    const Variant v = Value.Deref();
    switch (v.BaseType()) {
    case VT_EMPTY:
        WriteValue(vaNil);
        break;
    case VT_NULL:
        WriteValue(vaNull);
        break;
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        WriteInteger(v.AsInteger());
        break;
    case VT_R4:
        WriteSingle(v.AsSingle());
        break;
    case VT_R8:
        WriteFloat(v.AsDouble());
        break;
    case VT_CY:
        WriteCurrency(v.AsCurrency().Scaled);
        break;
    case VT_DATE:
        WriteDate(v.AsDate());
        break;
    case VT_BSTR:
        WriteWideString(v.AsString());
        break;
    case VT_BOOL:
        WriteBoolean(v.AsBoolean());
        break;
    // Unsigned 32-bit values go through 64 bits, because those above 2147483647 do not fit an
    // int32_t: 4000000000 gets the 64-bit tag and 5 still the 8-bit one.
    case VT_UI4:
    case VT_I8:
        WriteInteger(v.AsInt64());
        break;
    default:
        WriteString(v.AsString());
        break;
    }
}

// The type of the result follows the tag, not the variant that was written: a 32-bit 5 was stored
// in the 8-bit form and comes back from an int8_t, and a single comes back as a double.
Variant TXReader::ReadPlainVariant()
{
    const TValueType tag = ReadValue();
    switch (tag) {
    case vaNil:
        return Variant();
    case vaNull:
        return Variant::Null();
    case vaInt8:
        return Variant(int8_t(ReadIntegerPayload(tag)));
    case vaInt16:
        return Variant(int16_t(ReadIntegerPayload(tag)));
    case vaInt32:
        return Variant(int32_t(ReadIntegerPayload(tag)));
    case vaInt64:
        return Variant((long long)ReadIntegerPayload(tag));
    case vaExtended:
        return Variant(ReadExtendedPayload());
    case vaSingle: {
        char b[4];
        Read(b, 4);
        return Variant(double(FromLittleEndian<float>(b)));
    }
    case vaCurrency: {
        char b[8];
        Read(b, 8);
        return Variant(Currency::FromScaled(FromLittleEndian<int64_t>(b)));
    }
    case vaDate: {
        char b[8];
        Read(b, 8);
        return Variant::FromDate(FromLittleEndian<double>(b));
    }
    case vaString:
    case vaLString:
    case vaWString:
    case vaUTF8String:
        return Variant(ReadStringPayload(tag));
    case vaFalse:
        return Variant(false);
    case vaTrue:
        return Variant(true);
    default:
        RaiseReadError();
    }
}

namespace {

// The element types an array is written with; every other type is written as variants.
VARTYPE StreamedElementType(VARTYPE vt)
{
    // Used on both sides: the writer picks the element type with it, and the reader accepts a type
    // code only if this function returns it unchanged.
    switch (vt) {
    case VT_BSTR:
    case VT_UI1:
    case VT_I1:
    case VT_UI2:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_UI4:
    case VT_I8:
    case VT_VARIANT:
        return vt;
    default:
        return VT_VARIANT;
    }
}

// The system's 8-bit string element type; this platform keeps such arrays as wide text.
constexpr int32_t kAnsiStringType = 256;

// Nested arrays deeper than this are refused on reading, so a hostile stream cannot
// exhaust the call stack.
constexpr int kMaxArrayNesting = 64;

// The cases must match those of ReadElement, because the element type is stored once for the whole
// array and decides how each element is read back.
void WriteElement(TXWriter& writer, VARTYPE type, const Variant& element)
{
    switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        writer.WriteInteger(element.AsInteger());
        break;
    case VT_R4:
        writer.WriteSingle(element.AsSingle());
        break;
    case VT_R8:
        writer.WriteFloat(element.AsDouble());
        break;
    case VT_CY:
        writer.WriteCurrency(element.AsCurrency().Scaled);
        break;
    case VT_DATE:
        writer.WriteDate(element.AsDate());
        break;
    case VT_BSTR:
        writer.WriteWideString(element.AsString());
        break;
    case VT_BOOL:
        writer.WriteBoolean(element.AsBoolean());
        break;
    case VT_UI4:
    case VT_I8:
        writer.WriteInteger(element.AsInt64());
        break;
    default:
        // Variant elements carry their own array flag and may be arrays themselves, so this
        // recurses.
        WriteVariant(writer, element);
        break;
    }
}

void ReadVariantAt(TXReader& reader, Variant& value, int depth);

Variant ReadElement(TXReader& reader, VARTYPE type, int depth)
{
    switch (type) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
        return Variant(reader.ReadInteger());
    case VT_R4:
        return Variant(reader.ReadSingle());
    case VT_R8:
        return Variant(reader.ReadFloat());
    case VT_CY:
        return Variant(Currency::FromScaled(reader.ReadCurrency()));
    case VT_DATE:
        return Variant::FromDate(reader.ReadDate());
    case VT_BSTR:
        return Variant(reader.ReadWideString());
    case VT_BOOL:
        return Variant(reader.ReadBoolean());
    case VT_UI4:
    case VT_I8:
        return Variant((long long)reader.ReadInt64());
    default: {
        Variant v;
        // Only this branch can nest, so the depth grows here by one per level.
        ReadVariantAt(reader, v, depth + 1);
        return v;
    }
    }
}

// Mirrors WriteVariant: a boolean tells whether an array or a plain value follows. value is
// assigned last, so a failed read leaves it as it was.
void ReadVariantAt(TXReader& reader, Variant& value, int depth)
{
    if (!reader.ReadBoolean()) {
        value = reader.ReadPlainVariant();
        return;
    }
    // The outermost array has depth 0, so 64 nested levels are accepted and the next one is
    // refused.
    if (depth >= kMaxArrayNesting)
        throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
    const int32_t low = reader.ReadInteger();
    const int32_t high = reader.ReadInteger();
    int32_t code = reader.ReadInteger();
    if (code == kAnsiStringType)
        code = VT_BSTR;
    if (code < 0 || code > 0xFFFF || StreamedElementType(VARTYPE(code)) != VARTYPE(code))
        throw EReadError(QString::fromLatin1(SInvalidPropertyValue));
    const auto type = VARTYPE(code);
    // The 64-bit arithmetic keeps extreme bounds from overflowing. Bounds 0 and 4 give 5 elements;
    // 0 and -1 describe an empty array and give 0.
    const int64_t count = std::max<int64_t>(int64_t(high) - int64_t(low) + 1, 0);
    // Every element takes at least one byte: a count beyond what is left is a lie.
    if (count > reader.Remaining())
        RaiseReadError();
    reader.ReadListBegin();
    // Elements are collected first, so memory grows only with what the stream holds.
    std::vector<Variant> elements;
    for (int64_t i = 0; i < count; ++i)
        elements.push_back(ReadElement(reader, type, depth));
    reader.ReadListEnd();
    SafeArray array(type, {SafeArrayBound{low, uint32_t(count)}});
    for (int64_t i = 0; i < count; ++i)
        array.Put({int32_t(low + i)}, elements[size_t(i)]);
    value = Variant(std::move(array));
}

} // namespace

// An array goes out as true, low bound, high bound, element type, list begin, elements, list end.
// Two VT_I4 elements 5 and 300 with bounds 0 and 1 give vaTrue, 0, 1, 3, vaList, 5, 300, vaNull,
// where each number has its own integer tag.
void WriteVariant(TXWriter& Writer, const Variant& Value)
{
    const Variant v = Value.Deref();
    if (!v.IsArray()) {
        Writer.WriteBoolean(false);
        Writer.WritePlainVariant(v);
        return;
    }
    const SafeArray& array = v.Array();
    const VARTYPE type = StreamedElementType(array.ElementType());
    const int32_t low = array.LowBound(1);
    const int32_t high = array.HighBound(1);
    Writer.WriteBoolean(true);
    Writer.WriteInteger(low);
    Writer.WriteInteger(high);
    Writer.WriteInteger(int32_t(type));
    Writer.WriteListBegin();
    // The list is closed also when an element cannot be written.
    try {
        // The 64-bit counter lets the loop end even when high is the largest 32-bit number.
        for (int64_t i = low; i <= high; ++i)
            WriteElement(Writer, type, array.Get({int32_t(i)}));
    } catch (...) {
        Writer.WriteListEnd();
        // The original failure is passed on, so the caller still learns that the array is
        // incomplete.
        throw;
    }
    Writer.WriteListEnd();
}

void ReadVariant(TXReader& Reader, Variant& Value)
{
    ReadVariantAt(Reader, Value, 0);
}
