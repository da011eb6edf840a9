/*
 * Decodes SGI, Targa, PCX and PBM/PGM/PPM pictures into a QImage. LoadFromStream copies the rest
 * of a stream into one byte array and passes it to LoadFromBytes, where each format class parses
 * its header, checks the size against the input, decodes the samples and fills the member bitmap.
 * Reader walks the bytes, and its failures end in the same exception as the explicit Damaged
 * calls. Some decoders assign bitmap before the last sample is read, so it is only complete once
 * LoadFromBytes has returned normally.
 */
#include "common/graphics/mcmImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t MaxInputBytes = int64_t(1) << 30;

// Bounded reading of a byte buffer: every access checks the remaining input first.
class Reader {
public:
    // Keeps a pointer into the array without copying it, so the array must outlive the Reader and
    // every pointer that Take returns.
    explicit Reader(const QByteArray& b) : p(reinterpret_cast<const uint8_t*>(b.constData())), n(b.size()) {}
    bool Has(int64_t count) const { return count >= 0 && pos + count <= n; }
    uint8_t U8()
    {
        if (!Has(1))
            Fail();
        return p[pos++];
    }
    uint16_t LE16()
    {
        // The first byte is read in a statement of its own because C++ does not fix the order in
        // which the operands of | are evaluated; two reads in one expression could swap the bytes.
        uint16_t lo = U8();
        return uint16_t(lo | (U8() << 8));
    }
    uint16_t BE16()
    {
        uint16_t hi = U8();
        return uint16_t((hi << 8) | U8());
    }
    uint32_t BE32()
    {
        uint32_t hi = BE16();
        return (hi << 16) | BE16();
    }
    void Skip(int64_t count)
    {
        if (!Has(count))
            Fail();
        pos += count;
    }
    void Seek(int64_t at)
    {
        // Position n, just behind the last byte, is allowed; the next read then fails.
        if (at < 0 || at > n)
            Fail();
        pos = at;
    }
    const uint8_t* Take(int64_t count)
    {
        if (!Has(count))
            Fail();
        const uint8_t* at = p + pos;
        pos += count;
        return at;
    }
    int64_t Pos() const { return pos; }
    int64_t Size() const { return n; }
    [[noreturn]] static void Fail() { throw EKorGraphicsException(GdipStatusText(13), 13); }

private:
    const uint8_t* p;
    int64_t n;
    int64_t pos = 0;
};

// A picture is only allocated when the input can hold it: at most PixelsPerByte pixels
// for each input byte (compressed data), so a few bytes never claim gigabytes.
void CheckSize(int64_t w, int64_t h, int64_t inputBytes, int64_t pixelsPerByte)
{
    // Positive sides are established first, so the unsigned product cannot come from a negative
    // side. The second test ties the size to the input: 100 bytes at 256 pixels per byte allow at
    // most 25600 pixels, such as 160 x 160.
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > platform::imaging::MaxDecodePixels)
        Reader::Fail();
    if (w * h > inputBytes * pixelsPerByte)
        Reader::Fail();
}

QImage NewImage(int w, int h, QImage::Format format)
{
    // QImage reports a failed allocation as a null image, which becomes an exception here. The
    // pixels of a new image are uninitialised, so the decoders have to write every one of them.
    QImage image(w, h, format);
    if (image.isNull())
        Reader::Fail();
    return image;
}

QList<QRgb> GreyTable()
{
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

} // namespace

// Always throws, which is why the checks in the loaders need no return behind them.
void TmcmImage::Damaged() { Reader::Fail(); }

void TmcmImage::LoadFromStream(TStream* Stream)
{
    if (!Stream)
        Damaged();
    // Only the part from the current position to the end is decoded, so a picture may follow other
    // data in the stream. It is taken as a whole, and an empty rest counts as damaged.
    int64_t remaining = Stream->Size() - Stream->Position();
    if (remaining <= 0 || remaining > MaxInputBytes)
        Damaged();
    QByteArray bytes(qsizetype(remaining), '\0');
    Stream->ReadBuffer(bytes.data(), remaining);
    LoadFromBytes(bytes);
}

// ---- SGI ------------------------------------------------------------------------------

void TmcmSGIImage::LoadFromBytes(const QByteArray& Bytes)
{
    Reader r(Bytes);
    if (r.BE16() != 474)
        Damaged();
    int storage = r.U8(), bpc = r.U8();
    r.BE16(); // dimension
    int w = r.BE16(), h = r.BE16(), z = r.BE16();
    if (storage > 1 || (bpc != 1 && bpc != 2) || z < 1 || z > 4)
        Damaged();
    CheckSize(w, h, r.Size(), 256);
    // Has counts from the current position, so the distance to the raster at 512 is added. With 12
    // header bytes read, a 100 x 50 picture with 3 one-byte channels needs 500 + 15000 more bytes.
    if (storage == 0 && !r.Has(512 - r.Pos() + int64_t(w) * h * z * bpc))
        Damaged();
    // Channels are stored as planes of rows from the bottom up.
    std::vector<uint8_t> planes(size_t(w) * size_t(h) * size_t(z));
    // Start of row y in channel c. With w = 4 and h = 3, plane(1, 2) begins at (1 * 3 + 2) * 4 =
    // 20.
    auto plane = [&](int c, int y) { return planes.data() + (size_t(c) * size_t(h) + size_t(y)) * size_t(w); };
    if (storage == 0) {
        r.Seek(512);
        for (int c = 0; c < z; ++c)
            for (int y = 0; y < h; ++y) {
                uint8_t* out = plane(c, y);
                for (int x = 0; x < w; ++x)
                    out[x] = bpc == 1 ? r.U8() : uint8_t(r.BE16() >> 8);
            }
    } else {
        int64_t rows = int64_t(h) * z;
        r.Seek(512);
        // Two tables of 32-bit values, offsets and lengths, precede the compressed rows. Only the
        // offsets are read, because a zero count ends each row.
        if (!r.Has(rows * 8))
            Damaged();
        std::vector<uint32_t> starts(size_t(rows), 0);
        for (auto& s : starts)
            s = r.BE32();
        for (int c = 0; c < z; ++c)
            for (int y = 0; y < h; ++y) {
                // Offsets count from the start of the file, so rows may be stored in any order.
                // Seek rejects those beyond the end.
                r.Seek(starts[size_t(c) * size_t(h) + size_t(y)]);
                uint8_t* out = plane(c, y);
                int x = 0;
                for (;;) {
                    int code = bpc == 1 ? r.U8() : r.BE16();
                    // The low seven bits are the count and 0x80 marks literal samples: 0x83 copies
                    // the next three, 0x05 repeats the next one five times. A row that ends early
                    // keeps the zeros the vector was created with.
                    int count = code & 0x7F;
                    if (count == 0)
                        break;
                    // Without this a run would spill into the next row or, in the last one, past
                    // the end of the vector.
                    if (count > w - x)
                        Damaged();
                    if (code & 0x80) {
                        for (int i = 0; i < count; ++i)
                            out[x++] = bpc == 1 ? r.U8() : uint8_t(r.BE16() >> 8);
                    } else {
                        uint8_t v = bpc == 1 ? r.U8() : uint8_t(r.BE16() >> 8);
                        std::memset(out + x, v, size_t(count));
                        x += count;
                    }
                }
            }
    }
    if (z == 1) {
        bitmap = NewImage(w, h, QImage::Format_Indexed8);
        bitmap.setColorTable(GreyTable());
        for (int y = 0; y < h; ++y)
            std::memcpy(bitmap.scanLine(h - 1 - y), plane(0, y), size_t(w));
        return;
    }
    // Two channels are grey and alpha, four are RGB and alpha. Only these get a format with an
    // alpha channel.
    bool alpha = z == 2 || z == 4;
    bitmap = NewImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* out = reinterpret_cast<QRgb*>(bitmap.scanLine(h - 1 - y));
        for (int x = 0; x < w; ++x) {
            if (z <= 2) {
                int g = plane(0, y)[x];
                out[x] = qRgba(g, g, g, z == 2 ? plane(1, y)[x] : 255);
            } else {
                out[x] = qRgba(plane(0, y)[x], plane(1, y)[x], plane(2, y)[x], z == 4 ? plane(3, y)[x] : 255);
            }
        }
    }
}

// ---- Targa ----------------------------------------------------------------------------

namespace {
QRgb TargaColor(Reader& r, int bits)
{
    switch (bits) {
    case 15:
    case 16: {
        uint16_t v = r.LE16();
        // Copies the top bits into the low ones so that the full range is reached: 31 becomes 248
        // | 7 = 255, and 16 becomes 128 | 4 = 132.
        auto five = [](int f) { return (f << 3) | (f >> 2); };
        return qRgb(five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31));
    }
    case 24: {
        int b = r.U8(), g = r.U8();
        return qRgb(r.U8(), g, b);
    }
    case 32: {
        // Stored as blue, green, red, alpha. The first three go into variables because the order
        // in which function arguments are evaluated is not fixed; only one read may remain in the
        // call.
        int b = r.U8(), g = r.U8(), red = r.U8();
        return qRgba(red, g, b, r.U8());
    }
    default: Reader::Fail();
    }
}
} // namespace

void TmcmTargaImage::LoadFromBytes(const QByteArray& Bytes)
{
    Reader r(Bytes);
    int idLength = r.U8(), mapType = r.U8(), type = r.U8();
    int mapFirst = r.LE16(), mapLength = r.LE16(), mapBits = r.U8();
    r.LE16(); // origin
    r.LE16();
    int w = r.LE16(), h = r.LE16(), depth = r.U8(), descriptor = r.U8();
    // Bit 8 marks run-length packets and the rest is the kind of picture: type 10 is a compressed
    // kind 2, true colour. Kind 1 uses the colour map and kind 3 is grey.
    bool rle = type & 8;
    int kind = type & ~8;
    if (kind < 1 || kind > 3 || mapType > 1)
        Damaged();
    CheckSize(w, h, r.Size(), rle ? 128 : 1);
    r.Skip(idLength);
    QList<QRgb> map;
    // The map is read for every kind that carries one, even where its colours are not used,
    // because the pixels start behind it.
    if (mapType == 1) {
        for (int i = 0; i < mapLength; ++i)
            map.append(TargaColor(r, mapBits));
    }
    QImage::Format format;
    if (kind == 1) {
        // The map has to fit into the 256 entries of the table built below. A map of 2 colours
        // with mapFirst 16 fills entries 16 and 17; the others stay black.
        if (depth != 8 || map.isEmpty() || mapFirst + map.size() > 256)
            Damaged();
        format = QImage::Format_Indexed8;
    } else if (kind == 3) {
        if (depth != 8)
            Damaged();
        format = QImage::Format_Indexed8;
    } else if (depth == 15 || depth == 16) {
        format = QImage::Format_RGB555;
    } else if (depth == 24) {
        format = QImage::Format_BGR888;
    } else if (depth == 32) {
        format = QImage::Format_ARGB32;
    } else {
        Damaged();
    }
    bitmap = NewImage(w, h, format);
    if (kind == 1) {
        QList<QRgb> table(256, qRgb(0, 0, 0));
        for (int i = 0; i < map.size(); ++i)
            table[mapFirst + i] = map[i];
        bitmap.setColorTable(table);
    } else if (kind == 3) {
        bitmap.setColorTable(GreyTable());
    }
    int bytesPer = (depth + 7) / 8;
    bool topDown = descriptor & 0x20, rightToLeft = descriptor & 0x10;
    // Pixels in file order (raw bytes of one pixel each), run-length packets unrolled.
    int64_t total = int64_t(w) * h;
    std::vector<uint8_t> pixels(size_t(total) * size_t(bytesPer));
    if (!rle) {
        std::memcpy(pixels.data(), r.Take(int64_t(pixels.size())), pixels.size());
    } else {
        int64_t i = 0;
        while (i < total) {
            int header = r.U8();
            // A packet holds 1 to 128 pixels: 0x82 repeats one pixel three times, 0x02 is followed
            // by three separate ones. Packets may run across rows, since i counts over the whole
            // picture, and the last is cut to the pixels still missing so that it cannot write
            // past the vector.
            int64_t count = std::min<int64_t>((header & 0x7F) + 1, total - i);
            if (header & 0x80) {
                const uint8_t* value = r.Take(bytesPer);
                for (int64_t k = 0; k < count; ++k)
                    std::memcpy(pixels.data() + size_t(i + k) * size_t(bytesPer), value, size_t(bytesPer));
            } else {
                std::memcpy(pixels.data() + size_t(i) * size_t(bytesPer), r.Take(count * bytesPer),
                            size_t(count * bytesPer));
            }
            i += count;
        }
    }
    for (int fy = 0; fy < h; ++fy) {
        // The file runs from the bottom up unless descriptor bit 0x20 is set. Only the target is
        // mirrored; px is always taken in file order.
        uchar* out = bitmap.scanLine(topDown ? fy : h - 1 - fy);
        for (int fx = 0; fx < w; ++fx) {
            int x = rightToLeft ? w - 1 - fx : fx;
            const uint8_t* px = pixels.data() + (size_t(fy) * size_t(w) + size_t(fx)) * size_t(bytesPer);
            switch (bytesPer) {
            case 1: out[x] = px[0]; break;
            case 2: {
                // Puts the little-endian bytes together whatever the byte order of the machine,
                // and drops the top bit, which the 555 format does not use.
                uint16_t v = uint16_t(px[0] | (px[1] << 8)) & 0x7FFF;
                reinterpret_cast<uint16_t*>(out)[x] = v;
                break;
            }
            case 3: out[3 * x] = px[0], out[3 * x + 1] = px[1], out[3 * x + 2] = px[2]; break; // B, G, R as stored
            default: reinterpret_cast<QRgb*>(out)[x] = qRgba(px[2], px[1], px[0], px[3]); break;
            }
        }
    }
}

// ---- PCX ------------------------------------------------------------------------------

void TmcmPCXImage::LoadFromBytes(const QByteArray& Bytes)
{
    Reader r(Bytes);
    if (r.U8() != 0x0A)
        Damaged();
    int version = r.U8(), encoding = r.U8(), bits = r.U8();
    int xmin = r.LE16(), ymin = r.LE16(), xmax = r.LE16(), ymax = r.LE16();
    r.Skip(4); // resolution
    const uint8_t* headerPalette = r.Take(48);
    r.U8();
    int planes = r.U8(), bytesPerLine = r.LE16();
    r.Seek(128);
    // Both corners belong to the picture, so 0 to 639 is 640 wide. Swapped corners give a size of
    // zero or less, which CheckSize rejects.
    int w = xmax - xmin + 1, h = ymax - ymin + 1;
    if (encoding > 1 || version > 5)
        Damaged();
    CheckSize(w, h, r.Size(), 256);
    bool mono = bits == 1 && planes == 1;
    bool ega = bits == 1 && planes >= 2 && planes <= 4;
    bool nibble = bits == 4 && planes == 1;
    bool indexed8 = bits == 8 && planes == 1;
    bool rgb = bits == 8 && (planes == 3 || planes == 4);
    if (!(mono || ega || nibble || indexed8 || rgb))
        Damaged();
    // A stored line has to cover the width, or the copies and bit lookups below would read past
    // it. Ten pixels of 1 bit need 2 bytes, as 1 * 8 is less than 10.
    if (int64_t(bytesPerLine) * 8 < int64_t(w) * bits)
        Damaged();
    // A run turns 2 bytes into at most 63, which is just under 32 per byte. Headers that claim
    // more are rejected before the buffer is allocated.
    if (int64_t(planes) * bytesPerLine * h > r.Size() * (encoding == 1 ? 32 : 1))
        Damaged();
    // Decoded scan lines: planes x bytesPerLine bytes each; runs may cross lines.
    int64_t lineBytes = int64_t(planes) * bytesPerLine;
    std::vector<uint8_t> data(size_t(lineBytes * h));
    size_t at = 0;
    while (at < data.size()) {
        uint8_t c = r.U8();
        // With both top bits set, the low six are a count: 0xC5 0x10 gives five bytes of 0x10. A
        // literal of 0xC0 or more therefore has to be stored as a run, such as 0xC1 0xFF. A count
        // of 0 writes nothing but still uses up input, so the loop cannot hang.
        if (encoding == 1 && (c & 0xC0) == 0xC0) {
            size_t count = std::min<size_t>(c & 0x3F, data.size() - at);
            uint8_t v = r.U8();
            std::memset(data.data() + at, v, count);
            at += count;
        } else {
            data[at++] = c;
        }
    }
    auto line = [&](int y, int plane) { return data.data() + size_t(y) * size_t(lineBytes) + size_t(plane) * size_t(bytesPerLine); };
    QList<QRgb> table;
    for (int i = 0; i < 16; ++i)
        table.append(qRgb(headerPalette[3 * i], headerPalette[3 * i + 1], headerPalette[3 * i + 2]));
    if (mono) {
        bitmap = NewImage(w, h, QImage::Format_Mono);
        bitmap.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < h; ++y)
            std::memcpy(bitmap.scanLine(y), line(y, 0), size_t((w + 7) / 8));
        return;
    }
    if (rgb) {
        bitmap = NewImage(w, h, planes == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = qRgba(line(y, 0)[x], line(y, 1)[x], line(y, 2)[x], planes == 4 ? line(y, 3)[x] : 255);
        }
        return;
    }
    bitmap = NewImage(w, h, QImage::Format_Indexed8);
    if (indexed8) {
        // The 256-colour palette follows the pixel data behind a 0x0C marker; without one
        // the picture is grey.
        int64_t tail = r.Size() - 769;
        if (tail >= 128 && reinterpret_cast<const uint8_t*>(Bytes.constData())[tail] == 0x0C) {
            r.Seek(tail + 1);
            table.clear();
            for (int i = 0; i < 256; ++i) {
                int red = r.U8(), g = r.U8();
                table.append(qRgb(red, g, r.U8()));
            }
        } else {
            table = GreyTable();
        }
        for (int y = 0; y < h; ++y)
            std::memcpy(bitmap.scanLine(y), line(y, 0), size_t(w));
    } else {
        for (int y = 0; y < h; ++y) {
            uchar* out = bitmap.scanLine(y);
            for (int x = 0; x < w; ++x) {
                int index = 0;
                if (nibble) {
                    // Two pixels share a byte, and the left one, with even x, is in the high half.
                    index = (line(y, 0)[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
                } else {
                    for (int p = 0; p < planes; ++p)
                        index |= ((line(y, p)[x / 8] >> (7 - x % 8)) & 1) << p;
                }
                out[x] = uchar(index);
            }
        }
    }
    bitmap.setColorTable(table);
}

// ---- PBM, PGM, PPM --------------------------------------------------------------------

namespace {
// Skips white space and # comments, then reads decimal digits. The one character behind the number
// is consumed as well, and the raw formats rely on that. Missing digits count as damaged.
int NextNumber(Reader& r)
{
    int c = r.U8();
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r')
                c = r.U8();
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = r.U8();
        } else {
            break;
        }
    }
    if (c < '0' || c > '9')
        Reader::Fail();
    int64_t value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow and the result fits an
        // int.
        if (value > 0x7FFFFFFF)
            Reader::Fail();
        if (!r.Has(1))
            return int(value); // a number may end the data
        c = r.U8();
    }
    return int(value);
}
} // namespace

void TmcmPxMImage::LoadFromBytes(const QByteArray& Bytes)
{
    Reader r(Bytes);
    if (r.U8() != 'P')
        Damaged();
    int digit = r.U8() - '0';
    // The plain and the raw variant of a format share one family. It must match fileFormat, so an
    // object set up for one family refuses the files of the others.
    int family = digit == 1 || digit == 4 ? 12 : digit == 2 || digit == 5 ? 13 : digit == 3 || digit == 6 ? 15 : 0;
    if (family == 0 || family != fileFormat)
        Damaged();
    bool plain = digit <= 3;
    int w = NextNumber(r), h = NextNumber(r);
    // Raw rasters take at least one byte per 8 pixels, plain ones at least one per sample.
    CheckSize(w, h, r.Size(), family == 12 && !plain ? 8 : 1);
    int maxval = family == 12 ? 1 : NextNumber(r);
    if (maxval < 1 || maxval > 65535)
        Damaged();
    // Exactly one white-space byte separates the header of a raw file from its raster;
    // NextNumber consumed it.
    auto sample = [&]() -> int {
        int v = plain ? NextNumber(r) : maxval > 255 ? r.BE16() : r.U8();
        if (v > maxval)
            Damaged();
        // Scales to 0..255 with rounding. For maxval 15, the value 7 gives (1785 + 7) / 15 = 119
        // and 15 gives 255. Even 65535 * 255 fits an int.
        return (v * 255 + maxval / 2) / maxval;
    };
    if (family == 12) {
        bitmap = NewImage(w, h, QImage::Format_Mono);
        bitmap.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // a set bit is black
        int rowBytes = (w + 7) / 8;
        for (int y = 0; y < h; ++y) {
            uchar* out = bitmap.scanLine(y);
            if (!plain) {
                // Raw rows are padded to whole bytes with the leftmost pixel in the top bit, the
                // same layout as Format_Mono, so they can be copied as they are.
                std::memcpy(out, r.Take(rowBytes), size_t(rowBytes));
                continue;
            }
            // The loop below only sets bits, so the uninitialised row has to be cleared first.
            std::memset(out, 0, size_t(rowBytes));
            for (int x = 0; x < w; ++x) {
                // Plain bitmap digits need no space between them: NextNumber would take "1011" as
                // one number, so here each character is read as one pixel.
                int c = r.U8();
                while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#') {
                    if (c == '#')
                        while (c != '\n' && c != '\r')
                            c = r.U8();
                    c = r.U8();
                }
                if (c != '0' && c != '1')
                    Damaged();
                if (c == '1')
                    out[x / 8] |= uchar(0x80 >> (x % 8));
            }
        }
        return;
    }
    if (family == 13) {
        bitmap = NewImage(w, h, QImage::Format_Indexed8);
        bitmap.setColorTable(GreyTable());
        for (int y = 0; y < h; ++y) {
            uchar* out = bitmap.scanLine(y);
            for (int x = 0; x < w; ++x)
                out[x] = uchar(sample());
        }
        return;
    }
    bitmap = NewImage(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) {
        uchar* out = bitmap.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // The declarators are evaluated from left to right, so the samples are read in file
            // order: red, green, blue. They are then stored the other way round for BGR888.
            int red = sample(), g = sample(), b = sample();
            out[3 * x] = uchar(b), out[3 * x + 1] = uchar(g), out[3 * x + 2] = uchar(red);
        }
    }
}
