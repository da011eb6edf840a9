/*
 * Reads and writes the values of a packed listing, most significant byte first. The readers take
 * their bytes from a position in a byte array, so they must be called in the order in which the
 * values were written. All of them end in the stream's Read, which delivers the full count or
 * raises. The writers accept any stream and mirror the readers byte for byte.
 */
#include "modules/dbserver/ServerListing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvelasoap {

const char* const SListStreamEnd = "Stream end reached prematurely.";
const char* const SListBounds = "Exceeded file boundings.";
const char* const SListNotImplemented = "Internal: Not implemented.";

int64_t TByteArrayStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    if (Count > Remaining())
        throw EReadError(QString::fromLatin1(SListStreamEnd));
    std::memcpy(Buffer, data_.constData() + position_, size_t(Count));
    position_ += Count;
    return Count;
}

int64_t TByteArrayStream::Write(const void*, int64_t)
{
    throw EStreamError(QString::fromLatin1(SListNotImplemented));
}

void TByteArrayStream::SetSize(int64_t)
{
    throw EStreamError(QString::fromLatin1(SListNotImplemented));
}

// The position is moved to the nearer end before the error is raised. With 10 bytes and position
// 4, an offset of -6 from the current position gives -2, so the position becomes 0 and the call
// raises.
int64_t TByteArrayStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int64_t size = data_.size();
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? position_ : size;
    // Offsets far outside the array clamp like near ones, without overflowing.
    int64_t pos = 0;
    const bool overflow = __builtin_add_overflow(base, Offset, &pos);
    const int64_t clamped = overflow ? (Offset < 0 ? 0 : size) : std::clamp<int64_t>(pos, 0, size);
    position_ = clamped;
    if (overflow || clamped != pos)
        throw EStreamError(QString::fromLatin1(SListBounds));
    return position_;
}

namespace {

template <typename T>
T ReadBigEndian(TByteArrayStream& S)
{
    unsigned char b[sizeof(T)];
    S.ReadBuffer(b, sizeof b);
    uint64_t v = 0;
    for (unsigned char c : b)
        v = (v << 8) | c;
    // Narrower types pass through their own unsigned type, which brings the sign back: the bytes
    // FF FE give 65534, and as int16_t -2.
    if constexpr (sizeof(T) == 8)
        return std::bit_cast<T>(v);
    else
        return T(std::make_unsigned_t<T>(v));
}

void WriteBigEndian(TStream& S, uint64_t V, int Bytes)
{
    unsigned char b[8];
    // Filled from the last byte backwards: 258 in 2 bytes puts 02 in b[1], then 01 in b[0].
    for (int i = Bytes - 1; i >= 0; --i) {
        b[i] = uint8_t(V & 0xFF);
        V >>= 8;
    }
    S.WriteBuffer(b, Bytes);
}

} // namespace

uint8_t ReadListByte(TByteArrayStream& S)
{
    uint8_t b = 0;
    S.ReadBuffer(&b, 1);
    return b;
}

int32_t ReadListInt32(TByteArrayStream& S)
{
    return ReadBigEndian<int32_t>(S);
}

int64_t ReadListInt64(TByteArrayStream& S)
{
    return ReadBigEndian<int64_t>(S);
}

double ReadListDouble(TByteArrayStream& S)
{
    return std::bit_cast<double>(ReadBigEndian<uint64_t>(S));
}

QString ReadListString(TByteArrayStream& S)
{
    // The count is signed, so a first byte of 80 or above makes it negative and the text reads as
    // empty.
    const int16_t count = ReadBigEndian<int16_t>(S);
    if (count <= 0)
        return QString();
    // The count is checked against what remains before anything is allocated.
    if (count > S.Remaining())
        throw EReadError(QString::fromLatin1(SListStreamEnd));
    QByteArray bytes(count, Qt::Uninitialized);
    S.ReadBuffer(bytes.data(), count);
    return QString::fromUtf8(bytes);
}

void WriteListByte(TStream& S, uint8_t Value)
{
    S.WriteBuffer(&Value, 1);
}

void WriteListInt32(TStream& S, int32_t Value)
{
    WriteBigEndian(S, uint32_t(Value), 4);
}

void WriteListInt64(TStream& S, int64_t Value)
{
    WriteBigEndian(S, uint64_t(Value), 8);
}

void WriteListDouble(TStream& S, double Value)
{
    WriteBigEndian(S, std::bit_cast<uint64_t>(Value), 8);
}

void WriteListString(TStream& S, const QString& Value)
{
    const QByteArray utf8 = Value.toUtf8();
    // Checked before the count is written, so a refused text leaves the stream as it was. The
    // limit also keeps the sign bit of the count clear, without which ReadListString would take
    // the text for empty.
    if (utf8.size() > kMaxListStringBytes)
        throw EWriteError(QStringLiteral("A listing text holds at most %1 bytes of UTF-8, not %2.")
                              .arg(kMaxListStringBytes)
                              .arg(utf8.size()));
    WriteBigEndian(S, uint16_t(utf8.size()), 2);
    if (!utf8.isEmpty())
        S.WriteBuffer(utf8.constData(), utf8.size());
}

} // namespace orvelasoap
