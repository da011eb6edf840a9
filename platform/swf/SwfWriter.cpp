/*
 * Builds a Flash movie in memory tag by tag and puts the header in front only at the end, when the
 * frame count and length are known. The calls of SwfMovie that define, place or show something
 * each assemble a body and append it to tags_ through WriteTag. Definitions return an id that the
 * caller passes on to later calls, where it is written without a check that it exists.
 * SwfBitWriter packs the records that do not fall on byte boundaries. Finish closes the list of
 * tags, after which WriteTag refuses more.
 */
#include "platform/swf/SwfWriter.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::swf {

namespace {

// Keeps the low eight bits only; callers make sure that the value fits.
void PutU8(QByteArray& Out, int Value)
{
    Out.append(char(uint8_t(Value)));
}

void PutU16(QByteArray& Out, int Value)
{
    Out.append(char(uint8_t(Value)));
    Out.append(char(uint8_t(Value >> 8)));
}

void PutU32(QByteArray& Out, uint32_t Value)
{
    for (int i = 0; i < 4; ++i)
        Out.append(char(uint8_t(Value >> (8 * i))));
}

void PutString(QByteArray& Out, const QString& Text)
{
    Out.append(Text.toUtf8());
    Out.append('\0');
}

// compressBound gives the worst case, so the buffer cannot be too small. compress2 then sets size
// to the bytes really used, and the rest is cut off.
QByteArray Deflate(const QByteArray& Data)
{
    uLongf size = compressBound(uLong(Data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(Data.constData()),
                  uLong(Data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw ESwfError(QStringLiteral("The movie data cannot be compressed."));
    out.resize(qsizetype(size));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Bits

void SwfBitWriter::WriteUnsigned(uint32_t Value, int Bits)
{
    // Bits of Value above the field are dropped silently, so the width must be worked out first,
    // as with SignedBits. A width of 0 writes nothing.
    for (int i = Bits - 1; i >= 0; --i) {
        current_ = uint8_t(current_ << 1 | ((Value >> i) & 1));
        if (++used_ == 8) {
            bytes_.append(char(current_));
            current_ = 0;
            used_ = 0;
        }
    }
}

void SwfBitWriter::WriteSigned(int32_t Value, int Bits)
{
    // The conversion to unsigned keeps the two's complement pattern, of which the low bits are
    // written: -3 in five bits is 11101.
    WriteUnsigned(uint32_t(Value), Bits);
}

void SwfBitWriter::Align()
{
    if (used_ > 0)
        WriteUnsigned(0, 8 - used_);
}

QByteArray SwfBitWriter::Take()
{
    // Aligning flushes a partly filled byte, which would otherwise be missing from the result. The
    // swap then leaves the writer empty and ready for another record.
    Align();
    QByteArray out;
    out.swap(bytes_);
    return out;
}

int SwfBitWriter::SignedBits(int32_t Value)
{
    // One bit for the sign beyond what the magnitude needs.
    const uint32_t magnitude = Value < 0 ? uint32_t(~Value) : uint32_t(Value);
    // The complement of a negative value has as many significant bits as the value needs beside
    // its sign, and cannot overflow for the smallest integer. So 4 needs 4 bits, -4 needs 3, and
    // both 0 and -1 need 1.
    return UnsignedBits(magnitude) + 1;
}

int SwfBitWriter::UnsignedBits(uint32_t Value)
{
    int bits = 0;
    while (Value) {
        ++bits;
        Value >>= 1;
    }
    return bits;
}

QByteArray EncodeRect(const SwfRect& Rect)
{
    int bits = 0;
    for (int v : {Rect.XMin, Rect.XMax, Rect.YMin, Rect.YMax})
        bits = std::max(bits, SwfBitWriter::SignedBits(v));
    // The width itself is stored in five bits, which hold at most 31.
    if (bits > 31)
        throw ESwfError(QStringLiteral("The rectangle does not fit a movie."));
    SwfBitWriter w;
    w.WriteUnsigned(uint32_t(bits), 5);
    for (int v : {Rect.XMin, Rect.XMax, Rect.YMin, Rect.YMax})
        w.WriteSigned(v, bits);
    return w.Take();
}

QByteArray EncodeMatrix(double ScaleX, double ScaleY, int TranslateX, int TranslateY)
{
    SwfBitWriter w;
    // A scale of 1 in both directions is left out. If either differs, both are written at the
    // width of the larger, since they share one width field.
    const bool scaled = ScaleX != 1.0 || ScaleY != 1.0;
    w.WriteUnsigned(scaled ? 1 : 0, 1);
    if (scaled) {
        const auto fixed = [](double v) { return int32_t(std::lround(v * 65536.0)); };
        const int32_t sx = fixed(ScaleX), sy = fixed(ScaleY);
        const int bits = std::max(SwfBitWriter::SignedBits(sx), SwfBitWriter::SignedBits(sy));
        w.WriteUnsigned(uint32_t(bits), 5);
        w.WriteSigned(sx, bits);
        w.WriteSigned(sy, bits);
    }
    w.WriteUnsigned(0, 1); // no rotation
    // No translation is written as width 0 with no values, which DecodeMatrix reads back as zeros.
    // An identity matrix is thus 7 bits, padded to one byte.
    const int bits = TranslateX == 0 && TranslateY == 0
                         ? 0
                         : std::max(SwfBitWriter::SignedBits(TranslateX), SwfBitWriter::SignedBits(TranslateY));
    w.WriteUnsigned(uint32_t(bits), 5);
    if (bits > 0) {
        w.WriteSigned(TranslateX, bits);
        w.WriteSigned(TranslateY, bits);
    }
    return w.Take();
}

// ---------------------------------------------------------------------------------------
// Movie

SwfMovie::SwfMovie(int Version, const SwfRect& Frame, double Rate, bool Compressed)
    : version_(Version), frame_(Frame), rate_(Rate), compressed_(Compressed)
{
    if (Version < 1 || Version > 255)
        throw ESwfError(QStringLiteral("Invalid movie version %1").arg(Version));
    if (Compressed && Version < 6)
        throw ESwfError(QStringLiteral("Compressed movies need version 6 or later."));
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(Rate >= 0) || Rate >= 256)
        throw ESwfError(QStringLiteral("Invalid frame rate"));
}

void SwfMovie::WriteTag(int Code, const QByteArray& Body, bool LongHeader)
{
    if (finished_)
        throw ESwfError(QStringLiteral("The movie is finished."));
    // A length of 63 marks the long form, so a short header holds 62 bytes at most. Code 9 with 3
    // bytes becomes 9 * 64 + 3 = 579, stored as 43 02 (hex).
    if (!LongHeader && Body.size() < 0x3F) {
        PutU16(tags_, Code << 6 | int(Body.size()));
    } else {
        PutU16(tags_, Code << 6 | 0x3F);
        PutU32(tags_, uint32_t(Body.size()));
    }
    tags_.append(Body);
}

void SwfMovie::SetBackgroundColor(QRgb Colour)
{
    QByteArray body;
    PutU8(body, qRed(Colour));
    PutU8(body, qGreen(Colour));
    PutU8(body, qBlue(Colour));
    WriteTag(TagSetBackgroundColor, body);
}

int SwfMovie::DefineBitsLossless(const QImage& Picture)
{
    if (Picture.isNull() || Picture.width() > 65535 || Picture.height() > 65535)
        throw ESwfError(QStringLiteral("The picture cannot be written into a movie."));
    const int id = nextId_++;
    const int w = Picture.width(), h = Picture.height();
    QByteArray body;
    PutU16(body, id);
    QByteArray data;
    // An indexed picture without a colour table has no palette to write and takes the 24-bit path.
    const bool palette = Picture.format() == QImage::Format_Indexed8 && !Picture.colorTable().isEmpty();
    if (palette) {
        const QList<QRgb> table = Picture.colorTable();
        PutU8(body, BitmapFormat8BitPalette);
        PutU16(body, w);
        PutU16(body, h);
        // Stored less one, so that 256 colours fit a byte. This count stays outside the compressed
        // data, while the colours themselves go into it ahead of the pixels.
        PutU8(body, int(table.size()) - 1);
        for (QRgb c : table) {
            // Palette entries are opaque: what is transparent shows the black below it.
            const int a = qAlpha(c);
            // A red of 200 with alpha 128 becomes 200 * 128 / 255 = 100.
            PutU8(data, qRed(c) * a / 255);
            PutU8(data, qGreen(c) * a / 255);
            PutU8(data, qBlue(c) * a / 255);
        }
        const int stride = (w + 3) & ~3; // rows padded to 32 bits
        for (int y = 0; y < h; ++y) {
            const uchar* line = Picture.constScanLine(y);
            // Copies w bytes rather than a whole scan line, because the padding of the QImage row
            // is its own affair; the movie's padding is added as zeros.
            data.append(reinterpret_cast<const char*>(line), w);
            data.append(QByteArray(stride - w, '\0'));
        }
    } else {
        PutU8(body, BitmapFormat24Bit);
        PutU16(body, w);
        PutU16(body, h);
        // Premultiplied colour is the colour over opaque black.
        const QImage rgb = Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        data.reserve(qsizetype(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                // A filler byte that makes each pixel four bytes; rows therefore need no padding
                // here.
                PutU8(data, 0);
                PutU8(data, qRed(line[x]));
                PutU8(data, qGreen(line[x]));
                PutU8(data, qBlue(line[x]));
            }
        }
    }
    body.append(Deflate(data));
    WriteTag(TagDefineBitsLossless, body, true);
    return id;
}

int SwfMovie::DefineBitmapShape(int BitmapId, int Width, int Height)
{
    // Multiplied in 64 bits, since the twips of a large size would overflow an int before the
    // check. The limit of half the int range also keeps the bounds within the 31-bit fields of
    // EncodeRect.
    const int64_t tw = int64_t(Width) * TwipsPerPixel, th = int64_t(Height) * TwipsPerPixel;
    if (Width < 1 || Height < 1 || tw > std::numeric_limits<int32_t>::max() / 2 ||
        th > std::numeric_limits<int32_t>::max() / 2)
        throw ESwfError(QStringLiteral("Invalid shape size"));
    const int id = nextId_++;
    QByteArray body;
    PutU16(body, id);
    body.append(EncodeRect({0, int(tw), 0, int(th)}));
    PutU8(body, 1);    // one fill style:
    PutU8(body, 0x41); // a clipped bitmap,
    PutU16(body, BitmapId);
    body.append(EncodeMatrix(TwipsPerPixel, TwipsPerPixel, 0, 0)); // one bitmap pixel per pixel
    PutU8(body, 0); // no line styles

    // The fields before this end on whole bytes, so a fresh bit writer can start here and its
    // bytes are appended at the end.
    SwfBitWriter w;
    w.WriteUnsigned(1, 4); // fill index bits
    w.WriteUnsigned(0, 4); // line index bits
    // Style change: move to (0, 0), fill style 1 on the right of the edges.
    w.WriteUnsigned(0, 1);
    w.WriteUnsigned(0b00101, 5); // new styles, line, fill 1, fill 0, move to
    // The move's width is 1 bit, enough for the two zeros that follow. The fill number comes after
    // the move and uses the 1 bit declared above.
    w.WriteUnsigned(1, 5);
    w.WriteSigned(0, 1);
    w.WriteSigned(0, 1);
    w.WriteUnsigned(1, 1);
    // Clockwise round the rectangle; long edges in pieces a straight edge can hold.
    const auto edge = [&w](bool Vertical, int64_t Delta) {
        // The largest step needs 17 signed bits, stored as 15, the most that the four-bit width
        // field can hold. A side of 80000 twips is written as 65535 and then 14465.
        constexpr int64_t most = (1 << 16) - 1;
        while (Delta != 0) {
            const int64_t step = std::clamp(Delta, -most, most);
            Delta -= step;
            // At least 2, because the width is stored less two. A step of 20 needs 6 bits and
            // stores 4.
            const int bits = std::max(2, SwfBitWriter::SignedBits(int32_t(step)));
            w.WriteUnsigned(1, 1); // edge
            w.WriteUnsigned(1, 1); // straight
            w.WriteUnsigned(uint32_t(bits - 2), 4);
            w.WriteUnsigned(0, 1); // not general
            w.WriteUnsigned(Vertical ? 1 : 0, 1);
            w.WriteSigned(int32_t(step), bits);
        }
    };
    edge(false, tw);
    edge(true, th);
    edge(false, -tw);
    edge(true, -th);
    // A zero type bit and five zero flags: a style change that changes nothing ends the shape.
    w.WriteUnsigned(0, 6); // end of the shape
    body.append(w.Take());
    WriteTag(TagDefineShape, body);
    return id;
}

void SwfMovie::PlaceObject(int CharacterId, int Depth, int X, int Y)
{
    QByteArray body;
    PutU8(body, 0x04 | 0x02); // a matrix and a character
    PutU16(body, Depth);
    PutU16(body, CharacterId);
    body.append(EncodeMatrix(1, 1, X, Y));
    WriteTag(TagPlaceObject2, body);
}

void SwfMovie::DoActionGetURL(const QString& Url, const QString& Target)
{
    QByteArray strings;
    PutString(strings, Url);
    PutString(strings, Target);
    // The action's length field has 16 bits and counts both texts with their terminators.
    if (strings.size() > 0xFFFF)
        throw ESwfError(QStringLiteral("The address is too long for an action."));
    QByteArray body;
    PutU8(body, ActionGetURL);
    PutU16(body, int(strings.size()));
    body.append(strings);
    PutU8(body, ActionEnd);
    WriteTag(TagDoAction, body);
}

void SwfMovie::ShowFrame()
{
    WriteTag(TagShowFrame, QByteArray());
    // Counted after the tag is written, so a call refused on a finished movie leaves the count as
    // it was.
    ++frames_;
}

QByteArray SwfMovie::Finish()
{
    // The End tag is added once, so calling Finish again builds the file from the same tags. The
    // flag is set after WriteTag, which would otherwise refuse the End tag itself.
    if (!finished_) {
        WriteTag(TagEnd, QByteArray());
        finished_ = true;
    }
    QByteArray body = EncodeRect(frame_);
    const int rate = int(std::lround(rate_ * 256.0));
    // A rate just under 256 can round up to 65536, which would wrap to 0 in 16 bits; it is held at
    // 65535.
    PutU16(body, std::min(rate, 0xFFFF));
    PutU16(body, frames_);
    body.append(tags_);
    // Taken before compression: the header states the size of the uncompressed movie including its
    // own eight bytes, which ReadSwf relies on.
    const uint64_t length = uint64_t(body.size()) + 8;
    if (length > std::numeric_limits<uint32_t>::max())
        throw ESwfError(QStringLiteral("The movie is too large."));
    QByteArray file(compressed_ ? "CWS" : "FWS");
    PutU8(file, version_);
    PutU32(file, uint32_t(length));
    file.append(compressed_ ? Deflate(body) : body);
    return file;
}

void SwfMovie::SaveToFile(const QString& FileName)
{
    // Built before the old file is removed, so an error raised by Finish leaves that file in
    // place.
    const QByteArray data = Finish();
    QFile::remove(FileName);
    QFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush())
        throw ESwfError(QStringLiteral("Cannot write the movie \"%1\". %2").arg(FileName, file.errorString()));
}

} // namespace platform::swf
