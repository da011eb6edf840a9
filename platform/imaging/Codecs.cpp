// Decoders and encoders of the imaging layer: BMP (own), JPEG (TurboJPEG), PNG (libpng),
// GIF (giflib), TIFF (libtiff). Decoders read the header at once and the pixels on first
// use; they never rotate by the orientation tag and check sizes before allocating.

#include "platform/imaging/ImagingInternal.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <map>

#include <unistd.h>

namespace platform::imaging {

namespace {

// Values are built from single bytes with shifts, so these two readers accept unaligned addresses
// and give the same result on any host byte order. They check no length: the caller has to know
// that the two or four bytes exist.
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened to an unsigned 32-bit value before its shift; as a plain int, p[3] << 24
// would run into the sign bit for bytes from 0x80 up.
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void PutLE16(QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); }
void PutLE32(QByteArray& b, uint32_t v)
{
    // Lowest byte first, whatever the host's order: 124 goes out as 7C 00 00 00.
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// The parameters are 64 bits wide so that unsigned sizes from PNG and TIFF headers arrive
// unchanged and negative BMP widths stay negative. With each side capped at 0x7FFFFF (8388607) the
// product stays below 2^46, so it cannot wrap before it is compared with MaxDecodePixels.
bool SizeAllowed(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= 0x7FFFFF && h <= 0x7FFFFF && uint64_t(w) * uint64_t(h) <= MaxDecodePixels;
}

// The kind is decided from the leading bytes alone, not from a file name. Every test checks the
// length first, so empty or very short input falls through to None. ReadHeader stores the answer
// in sourceKind, and DecodePixels later picks its decoder by it.
SourceKind Detect(const QByteArray& b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    qsizetype n = b.size();
    if (n >= 2 && p[0] == 'B' && p[1] == 'M')
        return SourceKind::Bmp;
    // The third byte is the start of the next marker, so two chance bytes FF D8 alone do not count
    // as a JPEG.
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return SourceKind::Jpeg;
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return SourceKind::Png;
    if (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
        return SourceKind::Gif;
    // TIFF exists in both byte orders: "II" files store the number 42 low byte first, "MM" files
    // high byte first. Eight bytes are required although four are compared, because the header
    // goes on with the offset of the first directory.
    if (n >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                   (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42)))
        return SourceKind::Tiff;
    return SourceKind::None;
}

std::vector<ARGB> GreyPalette(int count)
{
    std::vector<ARGB> palette;
    for (int i = 0; i < count; ++i) {
        // Integer division spreads the levels from black to white: 4 entries give 0, 85, 170 and
        // 255, and with 256 entries level i is exactly i. A single entry would divide by zero, so
        // it is made black instead.
        uint32_t v = count > 1 ? uint32_t(i * 255 / (count - 1)) : 0;
        palette.push_back(0xFF000000 | (v << 16) | (v << 8) | v);
    }
    return palette;
}

// ---- BMP ------------------------------------------------------------------------------

// Headers: the OS/2 core header (12 bytes), the Windows headers (40, 52, 56, 108, 124
// bytes) and the OS/2 2.x header, which writers cut short anywhere from 16 to 64 bytes
// (the fields left out are zero).
struct BmpLayout {
    uint32_t dataOffset = 0;
    int width = 0, height = 0;
    // Says in which order the file stores its rows. BmpDecode uses it to turn a row of the picture
    // into a row of the file; the bitmap itself is filled from the top down.
    bool bottomUp = true;
    int bitCount = 0;
    uint32_t compression = 0;
    bool bitFields = false;      // pixels of any other mask layout, scaled by BmpChannel
    uint32_t masks[4] = {};      // red, green, blue, alpha
    // The offset counts from the start of the file. Entries take 4 bytes, of which the last is
    // ignored, except after the core header, where they take 3. paletteEntries stays 0 for
    // pictures of 16 bits and more, which makes the palette loop in BmpDecode do nothing.
    int paletteOffset = 0, paletteEntries = 0, paletteEntrySize = 4;
    // Distance from one file row to the next, padding included. It has 64 bits because it is
    // multiplied by row numbers to find positions in the file.
    int64_t rowBytes = 0;
};

constexpr uint32_t BmpRgb = 0, BmpBitFieldsCode = 3, BmpAlphaBitFieldsCode = 6;

bool BmpWindowsHeader(uint32_t size) { return size == 40 || size == 52 || size == 56 || size == 108 || size == 124; }
// The Windows sizes 40, 52 and 56 also lie between 16 and 64, so they are excluded here. That
// matters for compression code 3, which BmpParse refuses in OS/2 files but reads as masks in
// Windows files.
bool BmpOs2Header(uint32_t size) { return size >= 16 && size <= 64 && !BmpWindowsHeader(size); }

// The native layout of standard masks; 0 for any other.
PixelFormat BmpMaskFormat(int bitCount, const uint32_t (&m)[4])
{
    // All four masks have to match. 0x7C00, 0x3E0, 0x1F is RGB555 without an alpha mask and
    // ARGB1555 with 0x8000, while the same masks with red and blue exchanged match nothing and are
    // converted pixel by pixel through BmpChannel.
    auto is = [&](uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return m[0] == r && m[1] == g && m[2] == b && m[3] == a;
    };
    if (bitCount == 16) {
        if (is(0x7C00, 0x3E0, 0x1F, 0))
            return PixelFormat16bppRGB555;
        if (is(0xF800, 0x7E0, 0x1F, 0))
            return PixelFormat16bppRGB565;
        if (is(0x7C00, 0x3E0, 0x1F, 0x8000))
            return PixelFormat16bppARGB1555;
    } else if (is(0xFF0000, 0xFF00, 0xFF, 0)) {
        return PixelFormat32bppRGB;
    } else if (is(0xFF0000, 0xFF00, 0xFF, 0xFF000000)) {
        return PixelFormat32bppARGB;
    }
    return 0;
}

// Checks the structure of the whole file and fills l with its layout and image with size, format
// and resolution, but reads neither palette entries nor pixels. ReadHeader needs no more than
// that. BmpDecode parses again and then indexes the file without checks of its own, relying on the
// palette and the last row having been found inside the data here.
Status BmpParse(const QByteArray& b, BmpLayout& l, Image& image)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    const qsizetype n = b.size();
    // 14 bytes of file header and the 4 bytes of the info header's size field are the least that
    // the reads below need.
    if (n < 18)
        return UnknownImageFormat;
    l.dataOffset = LE32(p + 10);
    const uint32_t headerSize = LE32(p + 14);
    const bool core = headerSize == 12, os2 = BmpOs2Header(headerSize);
    // headerSize is at most 124 once one of the three tests has accepted it, so neither the
    // addition here nor the copy into h below can overflow.
    if ((!core && !os2 && !BmpWindowsHeader(headerSize)) || qsizetype(14 + headerSize) > n)
        return UnknownImageFormat;
    // The header is copied into a zeroed buffer of the largest size, so a field that a shorter
    // header lacks reads as 0. A 16-byte OS/2 header, for example, ends after the bit count and so
    // yields compression 0, no resolution and no palette count.
    uint8_t h[124] = {};
    std::memcpy(h, p + 14, headerSize);
    int planes = 0;
    uint32_t used = 0;
    if (core) {
        l.width = LE16(h + 4);
        l.height = LE16(h + 6);
        planes = LE16(h + 8);
        l.bitCount = LE16(h + 10);
        l.paletteEntrySize = 3;
    } else {
        l.width = int32_t(LE32(h + 4));
        int32_t height = int32_t(LE32(h + 8));
        // This one value has no positive counterpart in 32 bits, so negating it below would
        // overflow.
        if (height == INT32_MIN)
            return UnknownImageFormat;
        l.bottomUp = height > 0;
        l.height = height < 0 ? -height : height;
        planes = LE16(h + 12);
        l.bitCount = LE16(h + 14);
        l.compression = LE32(h + 16);
        // The header counts pixels per metre: 3780 x 0.0254 gives about 96 dpi. Zero or negative
        // values are common for "not set" and leave the resolution that ReadHeader has put in
        // place.
        int32_t ppmX = int32_t(LE32(h + 24)), ppmY = int32_t(LE32(h + 28));
        if (ppmX > 0 && ppmY > 0) {
            image.dpiX = float(ppmX * 0.0254);
            image.dpiY = float(ppmY * 0.0254);
        }
        used = LE32(h + 32);
    }
    if (planes != 1)
        return UnknownImageFormat;
    // A zero or negative side means a malformed header; a positive size beyond the limits is
    // reported as OutOfMemory, before anything has been allocated for it.
    if (!SizeAllowed(l.width, l.height))
        return l.width <= 0 || l.height <= 0 ? UnknownImageFormat : OutOfMemory;
    int maskBytes = 0;
    if (l.compression == BmpBitFieldsCode || l.compression == BmpAlphaBitFieldsCode) {
        // In OS/2 files code 3 is Huffman coding; masks serve 16 and 32 bits only.
        if (os2 || (l.bitCount != 16 && l.bitCount != 32))
            return NotImplemented;
        // With the plain 40-byte header the masks follow the header as extra data, 3 or 4 of them
        // by compression code. They push the palette position back, hence maskBytes. Longer
        // headers hold the masks inside themselves.
        if (headerSize == 40) {
            maskBytes = l.compression == BmpAlphaBitFieldsCode ? 16 : 12;
            if (14 + 40 + maskBytes > n)
                return UnknownImageFormat;
            for (int i = 0; i < maskBytes / 4; ++i)
                l.masks[i] = LE32(p + 14 + 40 + 4 * i);
        } else {
            // A 52-byte header ends after the blue mask, so its alpha mask stays 0 and the picture
            // counts as opaque.
            for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                l.masks[i] = LE32(h + 40 + 4 * i);
        }
        // A 16-bit pixel has no upper half. Mask bits up there would make the channel's largest
        // value too big, and every real value would then be scaled too dark.
        if (l.bitCount == 16)
            for (uint32_t& m : l.masks)
                m &= 0xFFFF;
        // No colour mask at all: the default layout, as without masks.
        l.bitFields = l.masks[0] || l.masks[1] || l.masks[2];
    } else if (l.compression != BmpRgb) {
        return NotImplemented; // run-length bitmaps are the engine's own business
    }
    image.palette.clear();
    switch (l.bitCount) {
    case 1: image.format = PixelFormat1bppIndexed; break;
    case 2: // widened to 4 bits
    case 4: image.format = PixelFormat4bppIndexed; break;
    case 8: image.format = PixelFormat8bppIndexed; break;
    case 16:
    case 32:
        if (!l.bitFields) {
            image.format = l.bitCount == 16 ? PixelFormat16bppRGB555 : PixelFormat32bppRGB;
        } else if (PixelFormat native = BmpMaskFormat(l.bitCount, l.masks)) {
            // A layout that the bitmap formats know needs no scaling. Clearing bitFields makes
            // BmpDecode copy such rows as they are.
            image.format = native;
            l.bitFields = false;
        } else {
            // Other mask layouts are unpacked to 32 bits per pixel, also from 16-bit files.
            // BmpDecode then writes four bytes per pixel, so this format and its loop have to stay
            // in step.
            image.format = l.masks[3] ? PixelFormat32bppARGB : PixelFormat32bppRGB;
        }
        break;
    case 24: image.format = PixelFormat24bppRGB; break;
    default: return UnknownImageFormat;
    }
    l.paletteOffset = int(14 + headerSize) + maskBytes;
    // The number of entries comes from the header if it states one, else from the gap between
    // palette and pixels, else from the bit depth. It never exceeds 2^bitCount, even where the
    // file declares a longer table.
    if (l.bitCount <= 8) {
        const int64_t full = int64_t(1) << l.bitCount, size = l.paletteEntrySize;
        int64_t count = full;
        if (used > 0) {
            // The table as declared lies in the file, even where only its first entries serve.
            if (l.paletteOffset + int64_t(used) * size > n)
                return UnknownImageFormat;
            count = std::min<int64_t>(used, full);
        } else if (l.dataOffset > uint32_t(l.paletteOffset) && l.dataOffset < l.paletteOffset + full * size) {
            // With the palette at 54 and the pixels at 118, for example, 64 bytes lie between
            // them, which makes 16 entries of 4 bytes in place of the 256 of a full 8-bit table.
            count = (l.dataOffset - l.paletteOffset) / size; // a short table ends at the pixels
        }
        if (count < 1 || l.paletteOffset + count * size > n)
            return UnknownImageFormat;
        l.paletteEntries = int(count);
    }
    // Rows are padded to 32 bits; the last one may lack its padding.
    l.rowBytes = ((int64_t(l.width) * l.bitCount + 31) / 32) * 4;
    // The last row counts with its used bytes only. Ten pixels of 24 bits take 30 bytes in a row
    // of 32, so a file that ends two bytes early still passes. BmpDecode limits its copy for that
    // same row.
    if (int64_t(l.dataOffset) + l.rowBytes * (l.height - 1) + (int64_t(l.width) * l.bitCount + 7) / 8 > n)
        return GenericError; // cut short
    image.width = l.width;
    image.height = l.height;
    return Ok;
}

// One colour channel of a bit-field layout: its values scaled to 8 bits, rounded to
// nearest (value x 255 / largest value); a channel without mask reads 0.
class BmpChannel {
public:
    // The shift is the number of zero bits below the mask, and max_ the largest value the channel
    // can hold: mask 0x7E0 gives shift 5 and max_ 63. Results for channels of up to 16 bits are
    // computed once into a table; wider ones are scaled per pixel, as a table for them would be
    // too large.
    explicit BmpChannel(uint32_t mask) : mask_(mask)
    {
        // An empty mask has to leave here, because the search for its lowest set bit would never
        // end.
        if (!mask)
            return;
        while (!((mask_ >> shift_) & 1))
            ++shift_;
        max_ = mask_ >> shift_;
        if (max_ <= 0xFFFF)
            for (uint32_t v = 0; v <= max_; ++v)
                table_.push_back(Scale(v));
    }
    uint8_t operator()(uint32_t pixel) const
    {
        uint32_t v = (pixel & mask_) >> shift_;
        // The table is empty for a wide channel and for one without mask. In the latter case max_
        // is 0 and Scale returns 0.
        return table_.empty() ? Scale(v) : table_[v];
    }

private:
    // Adding max_ before dividing by 2 x max_ rounds to nearest without fractions. For value 16 of
    // a 5-bit channel: (16 x 510 + 31) / 62 = 132, where 16 x 255 / 31 is 131.6. The 64-bit
    // product keeps 32-bit masks from overflowing.
    uint8_t Scale(uint32_t v) const { return max_ ? uint8_t((uint64_t(v) * 510 + max_) / (2 * uint64_t(max_))) : 0; }
    uint32_t mask_;
    int shift_ = 0;
    uint32_t max_ = 0;
    std::vector<uint8_t> table_;
};

// The source is parsed once more instead of keeping a layout from ReadHeader, so the function
// depends on nothing but image.source. BmpParse empties the palette, which is why the entries can
// simply be appended afterwards.
Status BmpDecode(Image& image)
{
    BmpLayout l;
    if (Status s = BmpParse(image.source, l, image); s != Ok)
        return s;
    const auto* p = reinterpret_cast<const uint8_t*>(image.source.constData());
    if (Status s = image.Allocate(); s != Ok)
        return s;
    for (int i = 0; i < l.paletteEntries; ++i) {
        const uint8_t* e = p + l.paletteOffset + i * l.paletteEntrySize;
        // File entries are blue, green, red. Alpha is set to opaque and the fourth byte, where
        // there is one, is not looked at.
        image.palette.push_back(0xFF000000 | (uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
    }
    const BmpChannel red(l.masks[0]), green(l.masks[1]), blue(l.masks[2]), alpha(l.masks[3]);
    const int copy = int(std::min<int64_t>(l.rowBytes, image.stride));
    for (int y = 0; y < l.height; ++y) {
        // In a bottom-up file of 100 rows, row 0 of the picture is the file's row 99.
        const uint8_t* in = p + l.dataOffset + int64_t(l.bottomUp ? l.height - 1 - y : y) * l.rowBytes;
        uint8_t* out = image.Row(y);
        if (l.bitFields) {
            for (int x = 0; x < l.width; ++x, out += 4) {
                uint32_t v = l.bitCount == 16 ? LE16(in + 2 * x) : LE32(in + 4 * x);
                out[0] = blue(v), out[1] = green(v), out[2] = red(v);
                // Without an alpha mask the channel would read 0, which is fully transparent, so
                // the byte is set to opaque here.
                out[3] = l.masks[3] ? alpha(v) : 0xFF;
            }
        } else if (l.bitCount == 2) {
            for (int x = 0; x < l.width; ++x) {
                // Four pixels share a byte, the leftmost in the highest bits. Pixel 5 sits in byte
                // 1, shifted down by 4, and lands in the low half of output byte 2. The halves are
                // ORed in, so the output row has to start out as zeros.
                int index = (in[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                out[x >> 1] |= uint8_t((x & 1) ? index : index << 4);
            }
        } else {
            // The copy ends at the file's last byte at the latest, because the final row may come
            // without its padding.
            std::memcpy(out, in, size_t(std::min<int64_t>(copy, image.source.size() - (in - p))));
        }
    }
    return Ok;
}

// Expects decoded pixels; Encode calls EnsurePixels before it. Formats that a BMP cannot express
// are converted first: 16-bit grey and 48-bit colour to 24 bits, premultiplied and 64-bit formats
// to 32-bit ARGB.
Status BmpEncode(Image& image, QByteArray& out)
{
    // Owns the converted copy. source points into it, so it has to live until the last row is
    // written.
    ImagePtr converted;
    Image* source = &image;
    PixelFormat f = image.format;
    PixelFormat target = f;
    if (f == PixelFormat16bppGrayScale || f == PixelFormat48bppRGB)
        target = PixelFormat24bppRGB;
    else if (f == PixelFormat32bppPARGB || f == PixelFormat64bppARGB || f == PixelFormat64bppPARGB)
        target = PixelFormat32bppARGB;
    if (target != f) {
        if (Status s = ConvertImage(image, target, converted); s != Ok)
            return s;
        source = converted.get();
    }
    int bitCount = PixelFormatBits(target);
    // These layouts differ from what a plain header implies for 16 and 32 bits, so they are
    // written with explicit masks. Those, alpha included, need the 124-byte header.
    bool bitfields = target == PixelFormat16bppRGB565 || target == PixelFormat16bppARGB1555 ||
                     target == PixelFormat32bppARGB;
    uint32_t headerSize = bitfields ? 124 : 40;
    int paletteCount = bitCount <= 8 ? int(source->palette.size()) : 0;
    int rowBytes = StrideFor(source->width, target);
    uint32_t offset = 14 + headerSize + uint32_t(paletteCount) * 4;
    uint32_t imageSize = uint32_t(rowBytes) * uint32_t(source->height);
    out.clear();
    out.append("BM");
    // The total size is known in advance, as nothing is compressed, so the headers are written
    // once and never patched.
    PutLE32(out, offset + imageSize);
    PutLE32(out, 0);
    PutLE32(out, offset);
    PutLE32(out, headerSize);
    PutLE32(out, uint32_t(source->width));
    // A positive height declares bottom-up rows. The loop at the end therefore has to write the
    // last row first.
    PutLE32(out, uint32_t(source->height));
    PutLE16(out, 1);
    PutLE16(out, uint16_t(bitCount));
    PutLE32(out, bitfields ? 3 : 0);
    PutLE32(out, imageSize);
    // Pixels per metre: 96 dpi becomes 3779.5, rounded to 3780, which BmpParse turns back into
    // about 96.
    PutLE32(out, uint32_t(std::lround(source->dpiX / 0.0254)));
    PutLE32(out, uint32_t(std::lround(source->dpiY / 0.0254)));
    PutLE32(out, uint32_t(paletteCount));
    PutLE32(out, 0);
    if (bitfields) {
        uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        if (target == PixelFormat16bppRGB565)
            masks[0] = 0xF800, masks[1] = 0x7E0, masks[2] = 0x1F, masks[3] = 0;
        else if (target == PixelFormat16bppARGB1555)
            masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F, masks[3] = 0x8000;
        // The masks fill header bytes 40 to 55. The fields appended after them (4 + 48 + 16 bytes)
        // bring the header to exactly the 124 bytes announced, and the pixel offset written
        // earlier depends on that sum.
        for (uint32_t m : masks)
            PutLE32(out, m);
        out.append("BGRs");                  // colour space: sRGB
        out.append(QByteArray(36 + 12, '\0')); // endpoints and gamma
        PutLE32(out, 4);                     // intent
        PutLE32(out, 0);
        PutLE32(out, 0);
        PutLE32(out, 0);
    }
    for (int i = 0; i < paletteCount; ++i) {
        ARGB c = source->palette[size_t(i)];
        // Entries are stored as blue, green, red and a zero byte, so the palette's alpha values
        // are not kept.
        out.append(char(c & 0xFF)).append(char((c >> 8) & 0xFF)).append(char((c >> 16) & 0xFF)).append('\0');
    }
    for (int y = source->height - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char*>(source->Row(y)), rowBytes);
    return Ok;
}

// ---- JPEG -----------------------------------------------------------------------------

struct TjHandle {
    tjhandle h;
    explicit TjHandle(tjhandle handle) : h(handle) {}
    ~TjHandle()
    {
        if (h)
            tjDestroy(h);
    }
};

// Takes the resolution from the JFIF segment if that comes straight after the start marker;
// otherwise the image keeps the values it has. The five compared bytes include the zero that ends
// "JFIF". Units 1 are dots per inch, units 2 dots per centimetre, so 118 per centimetre becomes
// about 300 dpi. Units 0 give only an aspect ratio and are ignored.
void JpegDensity(const QByteArray& b, Image& image)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    if (b.size() >= 18 && p[2] == 0xFF && p[3] == 0xE0 && std::memcmp(p + 6, "JFIF", 5) == 0) {
        int units = p[13];
        int xd = (p[14] << 8) | p[15], yd = (p[16] << 8) | p[17];
        if (xd > 0 && yd > 0 && (units == 1 || units == 2)) {
            float k = units == 1 ? 1.0f : 2.54f;
            image.dpiX = float(xd) * k;
            image.dpiY = float(yd) * k;
        }
    }
}

// One decompressor per thread, kept: making one for every picture costs its set-up again.
tjhandle Decompressor()
{
    // The wrapper's destructor frees the decompressor when its thread ends, so callers borrow the
    // handle and must not destroy it or pass it to another thread.
    thread_local TjHandle tj(tjInitDecompress());
    return tj.h;
}

// The ICC profile a JPEG carries in its APP2 segments ("ICC_PROFILE", numbered chunks), up
// to its first scan; empty without one or when a chunk is missing.
QByteArray JpegIccProfile(const QByteArray& b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    const qsizetype size = b.size();
    // Keyed by chunk number, the map puts the chunks in order however the file has them, and a
    // repeated number replaces the earlier chunk.
    std::map<int, QByteArray> chunks;
    int count = 0;
    for (qsizetype i = 2; i + 4 <= size && p[i] == 0xFF;) {
        const uint8_t marker = p[i + 1];
        // Extra FF bytes may pad the space before a marker, so the scan moves on by one byte and
        // looks again.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        // These markers stand alone, without a length field. Reading one would take two bytes of
        // the following marker for a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        const qsizetype length = (qsizetype(p[i + 2]) << 8) | p[i + 3];
        if (length < 2 || i + 2 + length > size)
            break;
        // The length counts its own 2 bytes, the 12 of the identifier and the 2 of number and
        // total, so 16 is an empty chunk and the profile data begin at i + 18.
        if (marker == 0xE2 && length >= 16 && std::memcmp(p + i + 4, "ICC_PROFILE\0", 12) == 0) {
            const int sequence = p[i + 16], total = p[i + 17];
            // Chunks whose total disagrees with the first one seen are left out, which then
            // normally shows up as a missing chunk in the check below.
            if (sequence >= 1 && total >= 1 && (count == 0 || count == total)) {
                count = total;
                chunks[sequence] = b.mid(i + 18, length - 16);
            }
        }
        i += 2 + length;
    }
    // Numbers start at 1 and are distinct, so having count chunks of which the highest is number
    // count proves that 1 to count are all there.
    if (count == 0 || int(chunks.size()) != count || chunks.rbegin()->first != count)
        return {};
    QByteArray profile;
    for (const auto& [sequence, chunk] : chunks)
        profile += chunk;
    return profile;
}

// Sets size, format, palette, resolution and profile without decoding pixels. The format chosen
// here also steers JpegDecode, which writes one byte per pixel for the indexed format and three
// for the other.
Status JpegHeader(Image& image)
{
    const tjhandle decompressor = Decompressor();
    int w = 0, h = 0, sub = 0, colorspace = 0;
    if (tjDecompressHeader3(decompressor, reinterpret_cast<const unsigned char*>(image.source.constData()),
                            static_cast<unsigned long>(image.source.size()), &w, &h, &sub, &colorspace) != 0)
        return UnknownImageFormat;
    if (!SizeAllowed(w, h))
        return OutOfMemory;
    image.width = w;
    image.height = h;
    // Grey files become 8-bit indexed with a ramp in which index and grey level are equal, so the
    // decoder's grey samples serve directly as indexes. Everything else, CMYK included, is
    // announced as 24-bit colour.
    if (colorspace == TJCS_GRAY) {
        image.format = PixelFormat8bppIndexed;
        image.palette = GreyPalette(256);
        image.paletteFlags = PaletteFlagsGrayScale;
    } else {
        image.format = PixelFormat24bppRGB;
    }
    image.rawFormat = ImageFormatJPEG;
    JpegDensity(image.source, image);
    image.iccProfile = JpegIccProfile(image.source);
    ManagePalette(image);
    return Ok;
}

} // namespace

// Reads just the part of a JPEG up to and including its first scan header, starting at offset in
// the file and not going beyond end. head must hold the bytes found at offset, if any are already
// known. True means that prefix contains all segments before the image data; on false it holds
// whatever was read until then.
bool ReadJpegPrefix(int fd, int64_t offset, int64_t end, QByteArray& prefix, const QByteArray& head)
{
    prefix = head.left(qsizetype(std::max<int64_t>(end - offset, 0)));
    // Reads in blocks until the prefix holds at least count bytes (false at the file's end).
    auto have = [&](int64_t count) {
        // prefix mirrors the file from offset on, so its size is also the position of the next
        // read. pread may deliver less than asked, hence the loop, and it leaves the descriptor's
        // own position alone.
        while (prefix.size() < count) {
            const int64_t at = offset + prefix.size();
            // The first read takes what most pictures' header and metadata need; later
            // ones what is still missing, in blocks, so that a large metadata segment is
            // read in few steps.
            const int64_t least = prefix.isEmpty() ? 16 << 10 : 64 << 10;
            const int64_t block = std::min<int64_t>(std::max<int64_t>(count - prefix.size(), least), end - at);
            if (block <= 0)
                return false;
            const qsizetype had = prefix.size();
            // The buffer grows to the full block before the read and shrinks afterwards to what
            // arrived, so it never keeps bytes that were not read, not even after an error.
            prefix.resize(had + qsizetype(block));
            ssize_t n;
            do
                n = ::pread(fd, prefix.data() + had, size_t(block), off_t(at));
            while (n < 0 && errno == EINTR);
            prefix.resize(had + qsizetype(std::max<ssize_t>(n, 0)));
            if (n <= 0)
                return false;
        }
        return true;
    };
    auto byteAt = [&](int64_t i) { return uint8_t(prefix[qsizetype(i)]); };
    if (!have(3) || byteAt(0) != 0xFF || byteAt(1) != 0xD8 || byteAt(2) != 0xFF)
        return false;
    int64_t pos = 2;
    // Each round consumes at least one byte of padding or one marker. The bound keeps a file made
    // of endless tiny markers from being read to its end.
    for (int markers = 0; markers < 65536; ++markers) {
        if (!have(pos + 2) || byteAt(pos) != 0xFF)
            return false;
        const uint8_t marker = byteAt(pos + 1);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        // A second start marker or an end marker before any scan means there is no picture to
        // describe.
        if (marker == 0xD8 || marker == 0xD9 || !have(pos + 4))
            return false;
        const int length = (byteAt(pos + 2) << 8) | byteAt(pos + 3);
        if (length < 2)
            return false;
        // The length includes its own two bytes but not the marker: a segment at position 2 with
        // length 16 is followed by the next marker at 20. Its contents are only read once a later
        // position asks for them.
        const int64_t next = pos + 2 + length;
        if (marker == 0xDA) // the first scan: everything before its data is read
            return have(next);
        pos = next;
    }
    return false;
}

namespace {

// The size a JPEG of w x h decodes to at the smallest DCT scale that still covers the
// wanted size (the full size without one).
void JpegScaledSize(int w, int h, int wantWidth, int wantHeight, int& outW, int& outH)
{
    outW = w, outH = h;
    if (wantWidth > 0 && wantHeight > 0) {
        // Factors that fall short of the wanted size on either side are passed over, and of the
        // others the smallest wins. For 4000 x 3000 and a wish of 1000 x 750, 1/4 fits exactly and
        // 1/8 is too small. Enlarging factors drop out because the result starts at the full size
        // and only shrinks.
        int count = 0;
        tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            int sw = TJSCALED(w, factors[i]), sh = TJSCALED(h, factors[i]);
            if (sw >= wantWidth && sh >= wantHeight && sw <= outW && sh <= outH)
                outW = sw, outH = sh;
        }
    }
}

// Strict: data that end before the picture does fail instead of leaving grey rows.
Status JpegDecode(Image& image, int wantWidth, int wantHeight, bool strict = false)
{
    // The handle belongs to the thread and is only borrowed, so unlike TjHandle this holder has no
    // destructor.
    struct {
        tjhandle h;
    } tj{Decompressor()};
    int w = 0, h = 0, sub = 0, colorspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(image.source.constData());
    auto size = static_cast<unsigned long>(image.source.size());
    if (tjDecompressHeader3(tj.h, data, size, &w, &h, &sub, &colorspace) != 0)
        return UnknownImageFormat;
    int outW = w, outH = h;
    JpegScaledSize(w, h, wantWidth, wantHeight, outW, outH);
    // The image takes on the scaled size. From here on its width and height describe the decoded
    // bitmap and no longer the file.
    image.width = outW;
    image.height = outH;
    // The decoder writes every pixel; only the few bytes that pad each row are cleared.
    if (Status s = image.Allocate(false); s != Ok)
        return s;
    const size_t rowBytes = size_t(outW) * (image.format == PixelFormat8bppIndexed ? 1 : 3);
    if (size_t(image.stride) > rowBytes)
        for (int y = 0; y < outH; ++y)
            std::memset(image.Row(y) + rowBytes, 0, size_t(image.stride) - rowBytes);
    int result;
    if (colorspace == TJCS_CMYK || colorspace == TJCS_YCCK) {
        // The library does not turn CMYK into RGB, so the four inks are decoded into a buffer of
        // their own, at the scaled size, and converted afterwards.
        std::vector<uint8_t> cmyk(size_t(outW) * size_t(outH) * 4);
        result = tjDecompress2(tj.h, data, size, cmyk.data(), outW, outW * 4, outH, TJPF_CMYK, 0);
        // Stored inverted, as the usual writers of such files do; with colour management
        // the picture's CMYK profile says what the inks mean.
        std::shared_ptr<const ProfileTransform> managed;
        if (image.useICM)
            managed = SrgbTransform(image.iccProfile, ProfileLayout::CmykInverted8ToBgr8);
        ForEachBand(outH, int64_t(outW) * 4, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const uint8_t* row = &cmyk[size_t(y) * size_t(outW) * 4];
                if (managed) {
                    managed->Rows(row, image.Row(y), outW);
                    continue;
                }
                for (int x = 0; x < outW; ++x) {
                    const uint8_t* c = row + 4 * x;
                    uint8_t* o = image.Row(y) + 3 * x;
                    // Stored inverted, 255 means no ink, so each colour is simply multiplied by
                    // the black value: 200 with black 128 gives 200 x 128 / 255 = 100. The output
                    // order is blue, green, red.
                    o[2] = uint8_t(c[0] * c[3] / 255), o[1] = uint8_t(c[1] * c[3] / 255), o[0] = uint8_t(c[2] * c[3] / 255);
                }
            }
        });
    } else {
        int pf = image.format == PixelFormat8bppIndexed ? TJPF_GRAY : TJPF_BGR;
        // Decodes straight into the bitmap. The profile conversion then works in place, each row
        // being both its input and its output.
        result = tjDecompress2(tj.h, data, size, image.bits.data(), outW, image.stride, outH, pf, TJFLAG_ACCURATEDCT);
        if (std::shared_ptr<const ProfileTransform> managed = RowTransform(image))
            ForEachBand(outH, int64_t(outW) * 3, [&](int begin, int end) {
                for (int y = begin; y < end; ++y)
                    managed->Rows(image.Row(y), image.Row(y), outW);
            });
    }
    // A damaged tail leaves grey pixels but a picture; a file that cannot be read at all fails.
    if (result != 0 && tjGetErrorCode(tj.h) != TJERR_WARNING)
        return GenericError;
    // A cut-off file is reported as a mere warning like other damage, so the message text is what
    // tells it apart. DecodeReducedPixels asks for this strictness; DecodePixels accepts the
    // partly grey picture.
    if (result != 0 && strict && std::strstr(tjGetErrorStr2(tj.h), "Premature end") != nullptr)
        return GenericError;
    return Ok;
}

// With a transform value the compressed file is rearranged without decoding, and quality plays no
// part. With 0 the pixels are compressed anew. In both cases out receives a copy, and the buffer
// that the library allocated goes back through tjFree, on failure too.
Status JpegEncode(Image& image, int quality, uint32_t transform, QByteArray& out)
{
    if (transform) {
        if (image.sourceKind != SourceKind::Jpeg || image.source.isEmpty() || image.pixelsChanged)
            return InvalidParameter; // a lossless transform needs the untouched file bytes
        int op;
        switch (transform) {
        case EncoderValueTransformRotate90: op = TJXOP_ROT90; break;
        case EncoderValueTransformRotate180: op = TJXOP_ROT180; break;
        case EncoderValueTransformRotate270: op = TJXOP_ROT270; break;
        case EncoderValueTransformFlipHorizontal: op = TJXOP_HFLIP; break;
        case EncoderValueTransformFlipVertical: op = TJXOP_VFLIP; break;
        default: return InvalidParameter;
        }
        TjHandle tj(tjInitTransform());
        tjtransform xform{};
        xform.op = op;
        // Lossless transforms move whole blocks, and incomplete ones at the edge cannot be moved.
        // Trimming drops them: flipping a picture 100 pixels wide with blocks of 16 leaves 96.
        xform.options = TJXOPT_TRIM;
        unsigned char* dst = nullptr;
        unsigned long dstSize = 0;
        if (tjTransform(tj.h, reinterpret_cast<const unsigned char*>(image.source.constData()),
                        static_cast<unsigned long>(image.source.size()), 1, &dst, &dstSize, &xform, 0) != 0) {
            tjFree(dst);
            return GenericError;
        }
        out = QByteArray(reinterpret_cast<const char*>(dst), qsizetype(dstSize));
        tjFree(dst);
        return Ok;
    }
    if (Status s = image.EnsurePixels(); s != Ok)
        return s;
    ImagePtr converted;
    const Image* source = &image;
    int pf = TJPF_BGR, sub = TJSAMP_420;
    // Only the exact ramp lets indexes pass as grey levels. An indexed picture with any other
    // palette goes through the conversion to 24 bits.
    bool grey = image.format == PixelFormat8bppIndexed && image.palette == GreyPalette(256);
    if (grey) {
        pf = TJPF_GRAY, sub = TJSAMP_GRAY;
    } else if (image.format == PixelFormat32bppRGB) {
        // 32-bit pixels without alpha need no conversion, as the library can skip the fourth byte
        // itself.
        pf = TJPF_BGRX;
    } else if (image.format != PixelFormat24bppRGB) {
        if (Status s = ConvertImage(image, PixelFormat24bppRGB, converted); s != Ok)
            return s;
        source = converted.get();
    }
    TjHandle tj(tjInitCompress());
    unsigned char* dst = nullptr;
    unsigned long dstSize = 0;
    if (tjCompress2(tj.h, source->bits.data(), source->width, source->stride, source->height, pf, &dst, &dstSize,
                    sub, quality, TJFLAG_ACCURATEDCT) != 0) {
        tjFree(dst);
        return GenericError;
    }
    out = QByteArray(reinterpret_cast<const char*>(dst), qsizetype(dstSize));
    tjFree(dst);
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    // The compressor's JFIF header is patched in place with the picture's resolution in dots per
    // inch, high byte first. The fields have 16 bits, so values outside 1 to 65535 leave the
    // header as it was.
    if (out.size() >= 18 && p[2] == 0xFF && p[3] == 0xE0 && std::memcmp(p + 6, "JFIF", 5) == 0) {
        int xd = int(std::lround(image.dpiX)), yd = int(std::lround(image.dpiY));
        if (xd > 0 && yd > 0 && xd < 65536 && yd < 65536) {
            p[13] = 1;
            p[14] = uint8_t(xd >> 8), p[15] = uint8_t(xd), p[16] = uint8_t(yd >> 8), p[17] = uint8_t(yd);
        }
    }
    return Ok;
}

// ---- PNG ------------------------------------------------------------------------------

struct PngReader {
    // Read position over borrowed bytes. The reader lives on PngLoad's stack and has to exist for
    // as long as the library's read structure uses it.
    const QByteArray* bytes;
    size_t pos;
};

void PngRead(png_structp png, png_bytep data, png_size_t length)
{
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // png_error does not return: it ends in PngError, which jumps back to the setjmp of the
    // running function. The copy below therefore runs only when all requested bytes exist.
    if (r->pos + length > size_t(r->bytes->size()))
        png_error(png, "truncated");
    std::memcpy(data, r->bytes->constData() + r->pos, length);
    r->pos += length;
}

void PngWarning(png_structp, png_const_charp) {}
// The jump lands at the setjmp of PngLoad or PngWriteImage, so the library's default handler,
// which prints the message, is never reached.
void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }

// A chunk other than image data that claims more bytes than the file has is damage; it
// is refused before the library allocates for it.
bool PngChunksPlausible(const QByteArray& b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData());
    qsizetype n = b.size(), pos = 8;
    while (pos + 8 <= n) {
        // Chunk lengths are stored high byte first, and the format limits them to 31 bits. A chunk
        // takes 12 bytes besides its data: length, type and checksum. The walk starts at 8, after
        // the signature.
        uint32_t length = (uint32_t(p[pos]) << 24) | (uint32_t(p[pos + 1]) << 16) | (uint32_t(p[pos + 2]) << 8) | p[pos + 3];
        // Image data are exempt so that a file cut off within its pixels still delivers its
        // header; reading the pixels then fails in PngRead.
        bool imageData = std::memcmp(p + pos + 4, "IDAT", 4) == 0;
        if (length > 0x7FFFFFFF || (!imageData && pos + 12 + qsizetype(length) > n))
            return false;
        if (std::memcmp(p + pos + 4, "IEND", 4) == 0)
            break;
        pos += 12 + qsizetype(length);
    }
    return true;
}

// Reads the header, and with pixels true also the pixels, into image.
Status PngLoad(Image& image, bool pixels)
{
    if (!PngChunksPlausible(image.source))
        return UnknownImageFormat;
    PngReader reader{&image.source, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return OutOfMemory;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rowBuffer;
    std::vector<png_bytep> rows;
    Status status = Ok;
    // Errors in the library come back here. ReadHeader zeroes the width first, so a width of 0
    // means that not even the header was read and the format counts as unknown; later errors mean
    // a damaged picture.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return image.width ? GenericError : UnknownImageFormat;
    }
    png_set_read_fn(png, &reader, PngRead);
    // The same bound per side as in SizeAllowed, but applied by the library itself while it reads
    // the header.
    png_set_user_limits(png, 0x7FFFFF, 0x7FFFFF);
    png_set_chunk_malloc_max(png, 16 << 20); // no chunk of a damaged file takes more
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    if (!SizeAllowed(w, h)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return OutOfMemory;
    }
    bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS);
    image.width = int(w);
    image.height = int(h);
    image.rawFormat = ImageFormatPNG;
    image.palette.clear();
    image.paletteFlags = 0;
    bool packedIndex = false;
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        // The bitmap has no 2-bit format, so depths 2 and 4 both become 4 bits per pixel. The
        // index values stay as they are.
        image.format = depth == 1 ? PixelFormat1bppIndexed : depth <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
        png_colorp colors = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colors, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (hasTrns)
            png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        // The transparency chunk may be shorter than the palette; entries beyond its end are
        // opaque.
        for (int i = 0; i < count; ++i) {
            uint32_t a = i < alphaCount ? alpha[i] : 255;
            image.palette.push_back((a << 24) | (uint32_t(colors[i].red) << 16) | (uint32_t(colors[i].green) << 8) |
                                    colors[i].blue);
        }
        if (alphaCount)
            image.paletteFlags = PaletteFlagsHasAlpha;
        packedIndex = true;
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
        if (depth == 16 && !hasTrns) {
            image.format = PixelFormat16bppGrayScale;
        } else if (!hasTrns) {
            image.format = depth == 1 ? PixelFormat1bppIndexed : depth <= 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
            // The palette has as many levels as the depth, so raw samples serve as indexes: in a
            // 2-bit file the sample 2 maps to grey 170 without any scaling of the pixels.
            image.palette = GreyPalette(1 << std::min(depth, 8));
            image.paletteFlags = PaletteFlagsGrayScale;
            packedIndex = true;
        } else {
            // In a grey file the transparency chunk names one grey level. An indexed grey palette
            // is not used for it; the picture is widened to colour with alpha.
            image.format = depth == 16 ? PixelFormat64bppARGB : PixelFormat32bppARGB;
        }
        break;
    case PNG_COLOR_TYPE_RGB:
        image.format = depth == 16 ? (hasTrns ? PixelFormat64bppARGB : PixelFormat48bppRGB)
                                   : (hasTrns ? PixelFormat32bppARGB : PixelFormat24bppRGB);
        break;
    default: // grey with alpha, RGBA
        image.format = depth == 16 ? PixelFormat64bppARGB : PixelFormat32bppARGB;
        break;
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX && resY) {
        // Pixels per metre into dots per inch: 3780 x 0.0254 is about 96. Without this chunk, or
        // with another unit, the earlier value stays.
        image.dpiX = float(resX * 0.0254);
        image.dpiY = float(resY * 0.0254);
    }
    image.iccProfile.clear();
    png_charp profileName = nullptr;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    int profileCompression = 0;
    if (png_get_valid(png, info, PNG_INFO_iCCP) &&
        png_get_iCCP(png, info, &profileName, &profileCompression, &profile, &profileLength) && profile)
        image.iccProfile = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profileLength));
    ManagePalette(image);
    if (!pixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return Ok;
    }
    if (packedIndex) {
        // Packing makes the library deliver one index per byte, whatever the depth. The loop at
        // the end of the function puts them together again in the bitmap's 1-bit or 4-bit layout.
        if (depth < 8)
            png_set_packing(png);
        if (depth == 16)
            png_set_strip_16(png);
    } else {
        // Grey pictures that end up here in a colour format get their grey copied into all three
        // channels; 16-bit grey without transparency stays a single channel.
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            if (image.format != PixelFormat16bppGrayScale)
                png_set_gray_to_rgb(png);
        }
        if (hasTrns)
            png_set_tRNS_to_alpha(png);
        if (image.format != PixelFormat16bppGrayScale)
            png_set_bgr(png);
        // PNG stores 16-bit samples high byte first, while the bitmap formats want the low byte
        // first.
        if (depth == 16)
            png_set_swap(png);
    }
    int passes = png_set_interlace_handling(png);
    (void)passes;
    // Row size and layout reflect the transformations requested above only after this call, so the
    // row size must not be asked for earlier.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    if (Status s = image.Allocate(); s != Ok) {
        png_destroy_read_struct(&png, &info, nullptr);
        return s;
    }
    // Rows go straight into the bitmap unless indexes must be packed afterwards.
    bool direct = !(packedIndex && image.format != PixelFormat8bppIndexed) && rowBytes <= size_t(image.stride);
    if (!direct)
        rowBuffer.assign(rowBytes * h, 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = direct ? image.Row(int(y)) : rowBuffer.data() + y * rowBytes;
    const std::shared_ptr<const ProfileTransform> managed = direct ? RowTransform(image) : nullptr;
    if (interlace == PNG_INTERLACE_NONE) {
        // Row by row, each one into sRGB while it is at hand.
        for (png_uint_32 y = 0; y < h; ++y) {
            png_read_row(png, rows[y], nullptr);
            if (managed)
                managed->Rows(rows[y], rows[y], int(w));
        }
    } else {
        // Interlaced pictures arrive in several passes that each fill in part of the same rows.
        // The rows can only be converted to sRGB once the last pass is done, or pixels from early
        // passes would be converted more than once.
        png_read_image(png, rows.data());
        for (png_uint_32 y = 0; y < h && managed; ++y)
            managed->Rows(rows[y], rows[y], int(w));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    for (png_uint_32 y = 0; y < h && !direct; ++y) {
        uint8_t* out = image.Row(int(y));
        const uint8_t* in = rows[y];
        if (packedIndex && image.format != PixelFormat8bppIndexed) {
            // Bits and half bytes are ORed in below, so the row is cleared first. Pixel 0 takes
            // the highest bit, or the high half, of its byte: pixel 10 of a 1-bit row is bit 0x20
            // of byte 1.
            std::memset(out, 0, size_t(image.stride));
            for (png_uint_32 x = 0; x < w; ++x) {
                if (image.format == PixelFormat1bppIndexed) {
                    if (in[x] & 1)
                        out[x >> 3] |= uint8_t(0x80 >> (x & 7));
                } else {
                    out[x >> 1] |= uint8_t((x & 1) ? (in[x] & 15) : (in[x] & 15) << 4);
                }
            }
        } else {
            std::memcpy(out, in, std::min(rowBytes, size_t(image.stride)));
        }
    }
    return status;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}
void PngFlush(png_structp) {}

Status PngWriteImage(Image* source, QByteArray* outBuffer);

// Brings the picture into a layout that PNG can store, then hands over to PngWriteImage.
// Premultiplied colours are converted to plain alpha, which is the only kind that PNG knows.
Status PngEncode(Image& image, QByteArray& out)
{
    if (Status s = image.EnsurePixels(); s != Ok)
        return s;
    ImagePtr converted;
    Image* source = &image;
    PixelFormat f = image.format;
    PixelFormat target = f;
    if (f == PixelFormat16bppRGB555 || f == PixelFormat16bppRGB565 || f == PixelFormat32bppRGB)
        target = PixelFormat24bppRGB;
    else if (f == PixelFormat16bppARGB1555 || f == PixelFormat32bppPARGB)
        target = PixelFormat32bppARGB;
    else if (f == PixelFormat64bppPARGB)
        target = PixelFormat64bppARGB;
    if (target != f) {
        if (Status s = ConvertImage(image, target, converted); s != Ok)
            return s;
        source = converted.get();
    }
    out.clear();
    return PngWriteImage(source, &out);
}

// Expects one of the formats that PngEncode leaves: indexed, 16-bit grey, 24, 32 or 48 bits, or
// 64-bit ARGB. outBuffer is appended to and may hold part of a file after a failure.
Status PngWriteImage(Image* source, QByteArray* outBuffer)
{
    QByteArray& out = *outBuffer;
    const PixelFormat target = source->format;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return OutOfMemory;
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp, so a jump back from the library does not skip their construction or
    // destruction.
    std::vector<png_color> colors;
    std::vector<png_byte> alpha;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return GenericError;
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    int depth = 8, colorType = PNG_COLOR_TYPE_RGB;
    switch (target) {
    case PixelFormat1bppIndexed: depth = 1, colorType = PNG_COLOR_TYPE_PALETTE; break;
    case PixelFormat4bppIndexed: depth = 4, colorType = PNG_COLOR_TYPE_PALETTE; break;
    case PixelFormat8bppIndexed: depth = 8, colorType = PNG_COLOR_TYPE_PALETTE; break;
    case PixelFormat16bppGrayScale: depth = 16, colorType = PNG_COLOR_TYPE_GRAY; break;
    case PixelFormat24bppRGB: break;
    case PixelFormat32bppARGB: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PixelFormat48bppRGB: depth = 16; break;
    default: depth = 16, colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    }
    png_set_IHDR(png, info, png_uint_32(source->width), png_uint_32(source->height), depth, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        size_t count = std::min<size_t>(source->palette.size(), size_t(1) << depth);
        // A PNG palette needs at least one entry, so an empty one gets black. This changes the
        // palette of source itself.
        if (count == 0)
            count = 1, source->palette.push_back(0xFF000000);
        bool anyAlpha = false;
        for (size_t i = 0; i < count; ++i) {
            ARGB c = source->palette[i];
            colors.push_back(png_color{png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
            alpha.push_back(png_byte(c >> 24));
            anyAlpha = anyAlpha || (c >> 24) != 255;
        }
        png_set_PLTE(png, info, colors.data(), int(count));
        // The transparency chunk is written only if some entry is not fully opaque, and then for
        // all entries.
        if (anyAlpha)
            png_set_tRNS(png, info, alpha.data(), int(count), nullptr);
    }
    png_set_pHYs(png, info, png_uint_32(std::lround(source->dpiX / 0.0254)),
                 png_uint_32(std::lround(source->dpiY / 0.0254)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // Channel order and byte order are set after the header chunks and before the first row, as
    // they describe the rows handed in and not the file's header.
    if (colorType != PNG_COLOR_TYPE_PALETTE && target != PixelFormat16bppGrayScale)
        png_set_bgr(png);
    if (depth == 16)
        png_set_swap(png);
    for (int y = 0; y < source->height; ++y)
        png_write_row(png, source->Row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return Ok;
}


// ---- GIF ------------------------------------------------------------------------------

struct GifReader {
    const QByteArray* bytes;
    qsizetype pos;
};

int GifRead(GifFileType* gif, GifByteType* data, int length)
{
    auto* r = static_cast<GifReader*>(gif->UserData);
    // Near the end the library gets the remaining bytes only, and 0 after them, which it takes as
    // a failed read.
    qsizetype n = std::min<qsizetype>(length, r->bytes->size() - r->pos);
    if (n <= 0)
        return 0;
    std::memcpy(data, r->bytes->constData() + r->pos, size_t(n));
    r->pos += n;
    return int(n);
}

// The LZW data of a GIF frame, as codes of 3 to 12 bits (low bits first) in sub-blocks.
// Minimum code sizes from 1 to 11 are taken: some writers use more than the 8 that the
// palette needs.
class GifLzw {
public:
    // Keeps the pointer without copying, so the data have to outlive the object. Data starts at
    // the first sub-block, after the byte with the code size. Every code has at most 12 bits,
    // hence tables of 4096 entries.
    GifLzw(const uint8_t* Data, size_t Size, int MinCodeSize) : data_(Data), size_(Size), min_(MinCodeSize)
    {
        prefix_.resize(4096);
        suffix_.resize(4096);
        Reset();
    }
    // The next Count pixels; false for damaged data or data that end first.
    bool Pixels(uint16_t* Out, size_t Count)
    {
        size_t done = 0;
        while (done < Count) {
            // A code can stand for more pixels than the row still needs. The rest stays on the
            // stack and opens the next call, so a string may run across row ends.
            if (!stack_.empty()) {
                Out[done++] = stack_.back();
                stack_.pop_back();
                continue;
            }
            int code;
            if (!Code(code))
                return false;
            const int clear = 1 << min_;
            if (code == clear) {
                Reset();
                continue;
            }
            if (code == clear + 1)
                return false; // the end of the data before the picture's
            // The first code after a reset has no predecessor to form a new entry with, and it
            // must be a plain value, since the table is empty at that point.
            if (previous_ < 0) {
                if (code >= clear)
                    return false;
                previous_ = code;
                first_ = code;
                stack_.push_back(uint16_t(code));
                continue;
            }
            int current = code;
            // Only the very next entry may be used before it exists. Anything above it is damage
            // and would lead into stale table contents.
            if (code > next_ || (code == next_ && next_ >= 4096))
                return false;
            if (code == next_) { // the string of the previous code and its own first value
                stack_.push_back(uint16_t(first_));
                current = previous_;
            }
            // Follows the string from its last value to its first. An entry's prefix always has a
            // lower number than the entry, so the walk ends. Its final value is the string's first
            // one, kept for the next new entry.
            while (current >= clear) {
                stack_.push_back(suffix_[size_t(current)]);
                current = prefix_[size_t(current)];
            }
            first_ = current;
            stack_.push_back(uint16_t(current));
            if (next_ < 4096) {
                prefix_[size_t(next_)] = uint16_t(previous_);
                suffix_[size_t(next_)] = uint16_t(first_);
                ++next_;
                // Codes get one bit longer as soon as the next entry no longer fits. With a
                // minimum size of 2 the first free entry is 6 at 3 bits; after entries 6 and 7 the
                // next is 8 and codes have 4 bits. At 12 bits the width stays.
                if (next_ == (1 << width_) && width_ < 12)
                    ++width_;
            }
            previous_ = code;
        }
        return true;
    }

private:
    void Reset()
    {
        // Two numbers above the plain values are reserved, clear and end, so new entries start at
        // 2^min + 2. The bit buffer is kept, because codes continue without alignment after a
        // clear code. Old table entries need no erasing, as codes above next_ are refused.
        width_ = min_ + 1;
        next_ = (1 << min_) + 2;
        previous_ = -1;
    }
    bool Code(int& Out)
    {
        // Bytes are taken across sub-block borders, so a code may begin in one block and end in
        // the next. The buffer never holds more than 19 bits: at most 11 left over plus 8 new
        // ones. A zero length byte or the end of the data stops the reading.
        while (bits_ < width_) {
            if (left_ == 0) {
                if (at_ >= size_ || data_[at_] == 0)
                    return false;
                left_ = data_[at_++];
                if (at_ + left_ > size_)
                    return false;
            }
            buffer_ |= uint32_t(data_[at_++]) << bits_;
            bits_ += 8;
            --left_;
        }
        Out = int(buffer_ & ((1u << width_) - 1));
        buffer_ >>= width_;
        bits_ -= width_;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    size_t left_ = 0; // bytes left in the current sub-block
    uint32_t buffer_ = 0;
    int bits_ = 0;
    int min_;
    int width_ = 0;
    int next_ = 0;
    int previous_ = -1;
    int first_ = 0;
    // A code's string goes onto the stack last value first and comes off in order.
    std::vector<uint16_t> prefix_, suffix_, stack_;
};

// The first frame of the GIF in image.source, over a background of the transparent colour
// (or the screen's background colour): its palette, position and pixels. Only that frame is
// read, block by block, so neither later frames nor an oversized frame are allocated.
Status GifFirstFrame(Image& image, int Background)
{
    const auto* p = reinterpret_cast<const uint8_t*>(image.source.constData());
    const size_t size = size_t(image.source.size());
    auto le16 = [p](size_t at) { return int(p[at] | (p[at + 1] << 8)); };
    // Signature (6 bytes) and screen description (7 bytes) have a fixed size; the colour table or
    // the first block begins at 13.
    if (size < 13)
        return GenericError;
    size_t at = 13;
    std::vector<ARGB> global;
    if (p[10] & 0x80) {
        // The three low bits give the table size as a power of two: 0 means 2 colours and 7 means
        // 256.
        const int count = 2 << (p[10] & 7);
        if (at + 3 * size_t(count) > size)
            return GenericError;
        for (int i = 0; i < count; ++i, at += 3)
            global.push_back(0xFF000000 | (uint32_t(p[at]) << 16) | (uint32_t(p[at + 1]) << 8) | p[at + 2]);
    }
    int transparent = -1;
    // Extensions before the frame; the graphic control extension names its transparent colour.
    for (;;) {
        if (at >= size || p[at] == 0x3B)
            return GenericError; // no frame at all
        if (p[at] == 0x2C)
            break;
        if (p[at] != 0x21 || at + 2 > size)
            return GenericError;
        const uint8_t label = p[at + 1];
        at += 2;
        bool firstBlock = true;
        while (at < size && p[at] != 0) {
            const size_t length = p[at];
            if (at + 1 + length > size)
                return GenericError;
            // In a graphic control block the flags come first, then two bytes of delay, then the
            // transparent index. A later control block before the frame replaces an earlier one,
            // also with "none".
            if (firstBlock && label == 0xF9 && length >= 4)
                transparent = (p[at + 1] & 1) ? p[at + 4] : -1;
            firstBlock = false;
            at += 1 + length;
        }
        if (at >= size)
            return GenericError;
        ++at; // the terminating empty block
    }
    if (at + 10 > size)
        return GenericError;
    const int left = le16(at + 1), top = le16(at + 3), width = le16(at + 5), height = le16(at + 7);
    const uint8_t packed = p[at + 9];
    at += 10;
    if (!SizeAllowed(width, height))
        return GenericError;
    std::vector<ARGB> local;
    if (packed & 0x80) {
        const int count = 2 << (packed & 7);
        if (at + 3 * size_t(count) > size)
            return GenericError;
        for (int i = 0; i < count; ++i, at += 3)
            local.push_back(0xFF000000 | (uint32_t(p[at]) << 16) | (uint32_t(p[at + 1]) << 8) | p[at + 2]);
    }
    // A frame's own table replaces the global one completely. If the file has neither, the two
    // entries black and white stand in.
    const std::vector<ARGB>& map = !local.empty() ? local : global;
    image.palette.clear();
    image.paletteFlags = 0;
    const int count = map.empty() ? 2 : int(map.size());
    for (int i = 0; i < count; ++i) {
        ARGB c = !map.empty() ? map[size_t(i)] : (i ? 0xFFFFFFFF : 0xFF000000);
        if (i == transparent) {
            c &= 0x00FFFFFF;
            image.paletteFlags = PaletteFlagsHasAlpha;
        }
        image.palette.push_back(c);
    }
    // The byte before the pixel data is the minimum code size. Above 11 the first codes would
    // already need more than 12 bits.
    if (at >= size || p[at] < 1 || p[at] > 11)
        return GenericError;
    GifLzw lzw(p + at + 1, size - at - 1, p[at]);
    if (Status s = image.Allocate(); s != Ok)
        return s;
    // The frame may be smaller than the screen, so the whole bitmap first gets the transparent
    // index, or the background index if nothing is transparent.
    std::memset(image.bits.data(), uint8_t(transparent >= 0 ? transparent : Background), image.bits.size());
    std::vector<uint16_t> line(static_cast<size_t>(width));
    // Copies the part of a frame row that lies on the screen. The caller has to decode rows
    // outside it as well, because the compressed data can only be read in sequence. Index values
    // beyond the palette are replaced by 0.
    auto store = [&](int y) {
        const int ty = top + y;
        if (ty < 0 || ty >= image.height)
            return;
        for (int x = 0; x < width; ++x) {
            const int tx = left + x;
            if (tx >= 0 && tx < image.width)
                image.Row(ty)[tx] = line[size_t(x)] < count ? uint8_t(line[size_t(x)]) : 0;
        }
    };
    if (packed & 0x40) {
        // Interlaced frames store every 8th row from 0, every 8th from 4, every 4th from 2 and
        // then the odd rows. With 10 rows the order is 0 8, 4, 2 6, 1 3 5 7 9.
        static const int offsets[4] = {0, 4, 2, 1}, jumps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < height; y += jumps[pass]) {
                if (!lzw.Pixels(line.data(), line.size()))
                    return GenericError;
                store(y);
            }
    } else {
        for (int y = 0; y < height; ++y) {
            if (!lzw.Pixels(line.data(), line.size()))
                return GenericError;
            store(y);
        }
    }
    return Ok;
}

// giflib serves only to check the signature and read the screen description; the frame itself is
// decoded by GifFirstFrame from the same bytes. The bitmap has the screen's size, not the frame's.
// With pixels false the palette is not touched.
Status GifLoad(Image& image, bool pixels)
{
    GifReader reader{&image.source, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GifRead, &error);
    if (!gif)
        return UnknownImageFormat;
    // Closes the library's handle on every way out of the function once it has been opened.
    struct Closer {
        GifFileType* g;
        ~Closer() { DGifCloseFile(g, nullptr); }
    } closer{gif};
    if (!SizeAllowed(gif->SWidth, gif->SHeight))
        return gif->SWidth <= 0 || gif->SHeight <= 0 ? UnknownImageFormat : OutOfMemory;
    image.width = gif->SWidth;
    image.height = gif->SHeight;
    image.format = PixelFormat8bppIndexed;
    image.rawFormat = ImageFormatGIF;
    if (!pixels)
        return Ok;
    return GifFirstFrame(image, gif->SBackGroundColor);
}

int GifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

Status GifEncode(Image& image, QByteArray& out)
{
    if (Status s = image.EnsurePixels(); s != Ok)
        return s;
    ImagePtr converted;
    Image* source = &image;
    if (image.format != PixelFormat8bppIndexed) {
        if (Status s = ConvertImage(image, PixelFormat8bppIndexed, converted); s != Ok)
            return s;
        source = converted.get();
    }
    // GIF colour tables have a power of two of entries, at least 2. A palette of 5 colours is
    // written as 8, the surplus filled with black.
    int count = std::max<int>(2, int(source->palette.size()));
    int mapSize = 2;
    while (mapSize < count)
        mapSize <<= 1;
    ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
    if (!map)
        return OutOfMemory;
    int transparent = NO_TRANSPARENT_COLOR;
    for (int i = 0; i < mapSize; ++i) {
        ARGB c = size_t(i) < source->palette.size() ? source->palette[size_t(i)] : 0xFF000000;
        map->Colors[i] = GifColorType{GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
        // GIF knows a single transparent index without gradations, so the first fully transparent
        // entry is taken and partly transparent ones are written as opaque colours.
        if (transparent < 0 && size_t(i) < source->palette.size() && (c >> 24) == 0)
            transparent = i;
    }
    out.clear();
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return GenericError;
    }
    Status status = Ok;
    // Transparency belongs to the newer of the two format versions, and the version goes out with
    // the first bytes, so it is chosen before the screen description.
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, source->width, source->height, 8, 0, map) != GIF_OK)
        status = GenericError;
    // The control extension applies to the image that follows it and therefore has to come before
    // the image description.
    if (status == Ok && transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = transparent;
        GifByteType ext[4];
        size_t n = EGifGCBToExtension(&gcb, ext);
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) != GIF_OK)
            status = GenericError;
    }
    if (status == Ok && EGifPutImageDesc(gif, 0, 0, source->width, source->height, false, nullptr) != GIF_OK)
        status = GenericError;
    for (int y = 0; status == Ok && y < source->height; ++y)
        if (EGifPutLine(gif, source->Row(y), source->width) != GIF_OK)
            status = GenericError;
    // Closing writes the file's end and frees the handle, so it happens after errors too. An
    // earlier error status is kept.
    if (EGifCloseFile(gif, &error) != GIF_OK && status == Ok)
        status = GenericError;
    GifFreeMapObject(map);
    return status;
}

// ---- TIFF -----------------------------------------------------------------------------

struct TiffMemory {
    // An in-memory file for libtiff. Exactly one of the two pointers is set: readOnly when
    // TiffLoad or TiffPictures read, bytes when TiffEncode writes.
    QByteArray* bytes;
    const QByteArray* readOnly;
    toff_t pos = 0;
    qsizetype Size() const { return readOnly ? readOnly->size() : bytes->size(); }
};

tsize_t TiffReadProc(thandle_t h, tdata_t data, tsize_t size)
{
    auto* m = static_cast<TiffMemory*>(h);
    const QByteArray& b = m->readOnly ? *m->readOnly : *m->bytes;
    // The library may seek beyond the end; reading there yields 0 bytes, and the subtraction below
    // cannot go negative.
    if (m->pos >= toff_t(b.size()))
        return 0;
    tsize_t n = std::min<tsize_t>(size, tsize_t(toff_t(b.size()) - m->pos));
    std::memcpy(data, b.constData() + m->pos, size_t(n));
    m->pos += toff_t(n);
    return n;
}

tsize_t TiffWriteProc(thandle_t h, tdata_t data, tsize_t size)
{
    auto* m = static_cast<TiffMemory*>(h);
    if (!m->bytes)
        return -1;
    // The library goes back to fill in offsets that it learns late, so a write can overwrite
    // earlier bytes, extend the buffer or do both. The buffer grows only by the part beyond its
    // end.
    if (m->pos + toff_t(size) > toff_t(m->bytes->size()))
        m->bytes->resize(qsizetype(m->pos + toff_t(size)));
    std::memcpy(m->bytes->data() + m->pos, data, size_t(size));
    m->pos += toff_t(size);
    return size;
}

toff_t TiffSeekProc(thandle_t h, toff_t off, int whence)
{
    auto* m = static_cast<TiffMemory*>(h);
    toff_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? toff_t(m->Size()) : 0;
    m->pos = base + off;
    return m->pos;
}

// Nothing to close: the buffer belongs to the caller and is still needed after the library is done
// with it.
int TiffCloseProc(thandle_t) { return 0; }
toff_t TiffSizeProc(thandle_t h) { return toff_t(static_cast<TiffMemory*>(h)->Size()); }
// Read-only input is handed to the library whole: tiles are read from it in place (reading
// them through the read procedure fails for some uncompressed tiled files).
int TiffMapProc(thandle_t h, tdata_t* base, toff_t* size)
{
    auto* m = static_cast<TiffMemory*>(h);
    // Returning 0 tells the library to use the read and write procedures. A buffer that is being
    // written may move when it grows, so it cannot be handed out by address.
    if (!m->readOnly)
        return 0;
    *base = const_cast<char*>(m->readOnly->constData());
    *size = toff_t(m->readOnly->size());
    return 1;
}
void TiffUnmapProc(thandle_t, tdata_t, toff_t) {}

// Keeps the library from printing messages; failures reach the callers through its return values.
void TiffSilent(const char*, const char*, va_list) {}

struct TiffFile {
    TIFF* tif = nullptr;
    ~TiffFile()
    {
        if (tif)
            TIFFClose(tif);
    }
};

enum class TiffPath { Scanlines, Rgba };

// The samples of one row after the other, from strips or from tiles (a band of tiles at a
// time), in the file's own layout.
class TiffRows {
public:
    explicit TiffRows(TIFF* tif) : tif_(tif), tiled_(TIFFIsTiled(tif)) {}

    // Whether the rows can be read this way: at most 64 bits per pixel (the layouts read
    // row by row), tiles that start on whole bytes and are not absurdly larger than the
    // picture, so that no buffer grows beyond a few tiles of it.
    bool Open(uint32_t width, uint32_t height, uint64_t bitsPerPixel)
    {
        // The limit also keeps the size computations below small: 64 bits times a tile width that
        // is itself bounded.
        if (bitsPerPixel == 0 || bitsPerPixel > 64)
            return false;
        height_ = height;
        lineSize_ = TIFFScanlineSize(tif_);
        if (lineSize_ <= 0)
            return false;
        if (!tiled_)
            return true;
        if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight_) ||
            tileWidth_ == 0 || tileHeight_ == 0 || (uint64_t(tileWidth_) * bitsPerPixel) % 8 != 0 ||
            tileWidth_ > std::max<uint32_t>(width, 1024) + 16 || tileHeight_ > std::max<uint32_t>(height, 1024) + 16)
            return false;
        tmsize_t tileSize = TIFFTileSize(tif_), tileRow = TIFFTileRowSize(tif_);
        if (tileSize <= 0 || tileRow <= 0 || tileRow * tmsize_t(tileHeight_) > tileSize)
            return false;
        width_ = width;
        bitsPerPixel_ = bitsPerPixel;
        tileRow_ = tileRow;
        tile_.resize(size_t(tileSize));
        // Holds one band of tiles joined into full rows. For pictures lower than a tile only the
        // rows that exist are kept.
        band_.resize(size_t(lineSize_) * std::min(tileHeight_, height));
        return true;
    }
    tmsize_t LineSize() const { return lineSize_; }

    bool Read(uint32_t y, uint8_t* line)
    {
        // For strips the library decodes on the fly. TiffLoad asks for the rows from top to
        // bottom, which is the order in which compressed strips unfold.
        if (!tiled_)
            return TIFFReadScanline(tif_, line, y, 0) >= 0;
        if (!bandValid_ || y < bandTop_ || y >= bandTop_ + tileHeight_) {
            // With tiles 256 high, row 300 belongs to the band that starts at 256. In a picture of
            // 600 rows the band at 512 has only 88 rows that count; the rest of its tiles is
            // padding.
            bandTop_ = y - y % tileHeight_;
            // Cleared before the tiles are read, so that after a failure the half-filled band is
            // not taken for a complete one.
            bandValid_ = false;
            const uint32_t rows = std::min(tileHeight_, height_ - bandTop_);
            for (uint32_t x0 = 0; x0 < width_; x0 += tileWidth_) {
                if (TIFFReadTile(tif_, tile_.data(), x0, bandTop_, 0, 0) < 0)
                    return false;
                // The column's place in the row in bytes: the tile at x0 = 256 in a 24-bit picture
                // starts at byte 768. Open has made sure that tiles begin on whole bytes. The last
                // tile usually reaches beyond the picture and is cut at the row's end.
                const size_t at = size_t(uint64_t(x0) * bitsPerPixel_ / 8);
                const size_t bytes = std::min(size_t(tileRow_), size_t(lineSize_) - at);
                for (uint32_t r = 0; r < rows; ++r)
                    std::memcpy(band_.data() + size_t(r) * size_t(lineSize_) + at,
                                tile_.data() + size_t(r) * size_t(tileRow_), bytes);
            }
            bandValid_ = true;
        }
        std::memcpy(line, band_.data() + size_t(y - bandTop_) * size_t(lineSize_), size_t(lineSize_));
        return true;
    }

private:
    TIFF* tif_;
    bool tiled_;
    uint32_t width_ = 0, height_ = 0, tileWidth_ = 0, tileHeight_ = 0, bandTop_ = 0;
    uint64_t bitsPerPixel_ = 0;
    bool bandValid_ = false;
    tmsize_t lineSize_ = 0, tileRow_ = 0;
    std::vector<uint8_t> tile_, band_;
};

// Directory: the offset of the directory to read, 0 for the first.
Status TiffLoad(Image& image, bool pixels, uint64_t directory = 0)
{
    // The handlers are global to the library, so each function that opens a TIFF sets them and no
    // order of calls between them matters.
    TIFFSetErrorHandler(TiffSilent);
    TIFFSetWarningHandler(TiffSilent);
    TiffMemory memory{nullptr, &image.source};
    // Declared after memory and so destroyed before it, because closing the file may still call
    // the procedures that use memory.
    TiffFile file;
    file.tif = TIFFClientOpen("memory", "r", &memory, TiffReadProc, TiffWriteProc, TiffSeekProc, TiffCloseProc,
                              TiffSizeProc, TiffMapProc, TiffUnmapProc);
    if (!file.tif)
        return UnknownImageFormat;
    TIFF* tif = file.tif;
    if (directory != 0 && !TIFFSetSubDirectory(tif, directory))
        return UnknownImageFormat;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG, unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // A file without this required tag is read as bilevel usually is, with 0 as white.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = PHOTOMETRIC_MINISWHITE;
    if (!SizeAllowed(w, h))
        return w == 0 || h == 0 ? UnknownImageFormat : OutOfMemory;
    float resX = 0, resY = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resX) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &resY) && resX > 0 &&
        resY > 0 && unit != RESUNIT_NONE) {
        float k = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
        image.dpiX = resX * k;
        image.dpiY = resY * k;
    }
    image.width = int(w);
    image.height = int(h);
    image.rawFormat = ImageFormatTIFF;
    image.palette.clear();
    image.paletteFlags = 0;
    uint16_t extra = 0, *extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    TiffPath path = TiffPath::Rgba;
    bool greyAlpha = false;
    // With a single sample per pixel, separate planes and interleaved samples are the same layout.
    bool contig = planar == PLANARCONFIG_CONTIG || spp == 1;
    TiffRows rows(tif);
    // Layouts that a bitmap format matches directly are read row by row and keep their depth.
    // Everything that meets none of the cases below, such as other colour models or separate
    // planes, keeps the Rgba path and comes out with 8 bits per channel.
    if (contig && rows.Open(w, h, uint64_t(bps) * spp)) {
        if ((photometric == PHOTOMETRIC_PALETTE) && spp == 1 && (bps == 1 || bps == 4 || bps == 8)) {
            image.format = bps == 1 ? PixelFormat1bppIndexed : bps == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
                return GenericError;
            // The colour map has 16 bits per channel, of which the upper 8 are kept.
            for (int i = 0; i < (1 << bps); ++i)
                image.palette.push_back(0xFF000000 | (uint32_t(r[i] >> 8) << 16) | (uint32_t(g[i] >> 8) << 8) | (b[i] >> 8));
            path = TiffPath::Scanlines;
        } else if ((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && spp == 1 &&
                   (bps == 1 || bps == 4 || bps == 8 || bps == 16)) {
            if (bps == 16) {
                image.format = PixelFormat16bppGrayScale;
                // The bitmap format for 16-bit grey has no palette that could express the reversed
                // scale, so such files leave the direct path.
                if (photometric == PHOTOMETRIC_MINISWHITE)
                    path = TiffPath::Rgba;
                else
                    path = TiffPath::Scanlines;
            } else {
                image.format = bps == 1 ? PixelFormat1bppIndexed : bps == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
                image.palette = GreyPalette(1 << bps);
                // Reversing the palette instead of the pixels leaves the samples untouched: in a
                // 1-bit file, index 0 becomes white and index 1 black.
                if (photometric == PHOTOMETRIC_MINISWHITE)
                    std::reverse(image.palette.begin(), image.palette.end());
                image.paletteFlags = PaletteFlagsGrayScale;
                path = TiffPath::Scanlines;
            }
        } else if (photometric == PHOTOMETRIC_MINISBLACK && spp == 2 && extra == 1 && (bps == 8 || bps == 16)) {
            // Grey with alpha, widened to colour below (the library's RGBA reader drops
            // the alpha of 16-bit grey).
            bool associated = extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
            if (bps == 8)
                image.format = associated ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
            else
                image.format = associated ? PixelFormat64bppPARGB : PixelFormat64bppARGB;
            greyAlpha = true;
            path = TiffPath::Scanlines;
        } else if (photometric == PHOTOMETRIC_RGB && (bps == 8 || bps == 16) && (spp == 3 || (spp == 4 && extra == 1))) {
            bool alpha = spp == 4;
            bool associated = alpha && extraTypes && extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
            if (bps == 8)
                image.format = !alpha ? PixelFormat24bppRGB : associated ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
            else
                image.format = !alpha ? PixelFormat48bppRGB : associated ? PixelFormat64bppPARGB : PixelFormat64bppARGB;
            path = TiffPath::Scanlines;
        }
    }
    // The library's RGBA reader premultiplies alpha.
    if (path == TiffPath::Rgba)
        image.format = extra ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
    uint32_t profileLength = 0;
    void* profile = nullptr;
    image.iccProfile.clear();
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileLength, &profile) && profile && profileLength)
        image.iccProfile = QByteArray(static_cast<const char*>(profile), qsizetype(profileLength));
    ManagePalette(image);
    if (!pixels)
        return Ok;
    const std::shared_ptr<const ProfileTransform> managed = RowTransform(image);
    if (Status s = image.Allocate(); s != Ok)
        return s;
    if (path == TiffPath::Rgba) {
        // The RGBA raster has the bitmap's size and stride; only red and blue swap places.
        auto* raster = reinterpret_cast<uint32_t*>(image.bits.data());
        if (!TIFFReadRGBAImageOriented(tif, w, h, raster, ORIENTATION_TOPLEFT, 0))
            return GenericError;
        // The library packs red into the lowest byte and blue into the third, the bitmap wants
        // blue lowest. The loop runs over the pixels without regard to rows, which works because
        // 32-bit rows have no padding.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            uint32_t v = raster[i];
            raster[i] = (TIFFGetA(v) << 24) | (TIFFGetR(v) << 16) | (TIFFGetG(v) << 8) | TIFFGetB(v);
        }
        for (uint32_t y = 0; y < h && managed; ++y)
            managed->Rows(image.Row(int(y)), image.Row(int(y)), int(w));
        return Ok;
    }
    tmsize_t lineSize = rows.LineSize();
    // TiffRows::Read writes a full scanline of the library, so the buffer must hold the longer of
    // that and a bitmap row.
    std::vector<uint8_t> line(size_t(std::max<tmsize_t>(lineSize, image.stride)));
    for (uint32_t y = 0; y < h; ++y) {
        if (!rows.Read(y, line.data()))
            return GenericError;
        uint8_t* out = image.Row(int(y));
        if (greyAlpha) {
            // Grey and alpha samples (8 or 16 bits each) become blue, green, red, alpha.
            const size_t sample = bps / 8;
            for (uint32_t x = 0; x < w; ++x) {
                // An 8-bit pair of grey 90 and alpha 200 turns into 90, 90, 90, 200; with 16 bits
                // the same happens with two bytes per sample.
                const uint8_t* in = line.data() + 2 * sample * x;
                uint8_t* o = out + 4 * sample * x;
                for (int c = 0; c < 3; ++c)
                    std::memcpy(o + c * sample, in, sample);
                std::memcpy(o + 3 * sample, in + sample, sample);
            }
            continue;
        }
        std::memcpy(out, line.data(), size_t(std::min<tmsize_t>(lineSize, image.stride)));
        // TIFF stores red first, the bitmap blue first. Green and alpha are in the same place in
        // both.
        if (image.format == PixelFormat24bppRGB || image.format == PixelFormat32bppARGB ||
            image.format == PixelFormat32bppPARGB) {
            int n = image.format == PixelFormat24bppRGB ? 3 : 4;
            for (uint32_t x = 0; x < w; ++x)
                std::swap(out[x * n], out[x * n + 2]);
        } else if (image.format == PixelFormat48bppRGB || image.format == PixelFormat64bppARGB ||
                   image.format == PixelFormat64bppPARGB) {
            int n = image.format == PixelFormat48bppRGB ? 6 : 8;
            for (uint32_t x = 0; x < w; ++x) {
                // The 16-bit samples are swapped as pairs of bytes, with both bytes of red and
                // blue changing place in the same order.
                std::swap(out[x * n], out[x * n + 4]);
                std::swap(out[x * n + 1], out[x * n + 5]);
            }
        }
        if (managed)
            managed->Rows(out, out, int(w));
    }
    return Ok;
}

// Settles the pixel format in three steps: the requested colour depth, then the nearest format
// that TIFF can hold, then 1 bit if the compression is one of the fax kinds, which overrides the
// other two. Only after that is the picture converted, at most once.
Status TiffEncode(Image& image, uint32_t compression, uint32_t colorDepth, QByteArray& out)
{
    if (Status s = image.EnsurePixels(); s != Ok)
        return s;
    PixelFormat target = image.format;
    switch (colorDepth) {
    case 0: break;
    case 1: target = PixelFormat1bppIndexed; break;
    case 4: target = PixelFormat4bppIndexed; break;
    case 8: target = PixelFormat8bppIndexed; break;
    case 24: target = PixelFormat24bppRGB; break;
    case 32: target = PixelFormat32bppARGB; break;
    default: return InvalidParameter;
    }
    if (target == PixelFormat16bppRGB555 || target == PixelFormat16bppRGB565 || target == PixelFormat32bppRGB)
        target = PixelFormat24bppRGB;
    else if (target == PixelFormat16bppARGB1555)
        target = PixelFormat32bppARGB;
    bool bilevel = compression == EncoderValueCompressionCCITT3 || compression == EncoderValueCompressionCCITT4 ||
                   compression == EncoderValueCompressionRle;
    if (bilevel)
        target = PixelFormat1bppIndexed;
    ImagePtr converted;
    Image* source = &image;
    if (target != image.format) {
        if (Status s = ConvertImage(image, target, converted); s != Ok)
            return s;
        source = converted.get();
    }
    uint16_t tiffCompression;
    switch (compression) {
    case EncoderValueCompressionNone: tiffCompression = COMPRESSION_NONE; break;
    case EncoderValueCompressionCCITT3: tiffCompression = COMPRESSION_CCITTFAX3; break;
    case EncoderValueCompressionCCITT4: tiffCompression = COMPRESSION_CCITTFAX4; break;
    case EncoderValueCompressionRle: tiffCompression = COMPRESSION_CCITTRLE; break;
    // Any other value, the default LZW among them, ends up here.
    default: tiffCompression = COMPRESSION_LZW; break;
    }
    TIFFSetErrorHandler(TiffSilent);
    TIFFSetWarningHandler(TiffSilent);
    out.clear();
    // memory has to outlive file, as on an early return the destructor of file still closes the
    // TIFF and may write through it.
    TiffMemory memory{&out, nullptr};
    TiffFile file;
    file.tif = TIFFClientOpen("memory", "w", &memory, TiffReadProc, TiffWriteProc, TiffSeekProc, TiffCloseProc,
                              TiffSizeProc, TiffMapProc, TiffUnmapProc);
    if (!file.tif)
        return GenericError;
    TIFF* tif = file.tif;
    int w = source->width, h = source->height;
    PixelFormat f = source->format;
    uint16_t bps = 8, spp = 3, photometric = PHOTOMETRIC_RGB;
    std::vector<uint16_t> map[3];
    // Bilevel pictures with a black and white palette are written as grey levels.
    bool invertBits = false;
    if (f & PixelFormatIndexed) {
        bps = uint16_t(PixelFormatBits(f));
        spp = 1;
        const auto& pal = source->palette;
        bool blackWhite = f == PixelFormat1bppIndexed && pal.size() >= 2 && (pal[0] & 0xFFFFFF) == 0 &&
                          (pal[1] & 0xFFFFFF) == 0xFFFFFF;
        bool whiteBlack = f == PixelFormat1bppIndexed && pal.size() >= 2 && (pal[0] & 0xFFFFFF) == 0xFFFFFF &&
                          (pal[1] & 0xFFFFFF) == 0;
        // A pure black and white palette needs no colour map, since the two photometric kinds
        // express both orders. Fax compressions get no colour map either, whatever the two colours
        // are.
        if (bilevel || blackWhite || whiteBlack) {
            photometric = bilevel ? PHOTOMETRIC_MINISWHITE : blackWhite ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE;
            // These files are declared with 0 as white. If index 1 is the lighter colour, the bits
            // have to be inverted to agree with that; the green value serves as a measure of
            // lightness. With the palette black, white, a set bit means white and is written as 0.
            if (bilevel && !whiteBlack) {
                // Index 1 is the lighter colour unless the palette says otherwise.
                bool oneIsLight = pal.size() < 2 || ((pal[1] >> 8) & 0xFF) >= ((pal[0] >> 8) & 0xFF);
                invertBits = oneIsLight;
            }
        } else {
            photometric = PHOTOMETRIC_PALETTE;
            for (int c = 0; c < 3; ++c)
                map[c].assign(size_t(1) << bps, 0);
            for (size_t i = 0; i < pal.size() && i < map[0].size(); ++i) {
                // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and 0
                // stays 0. TiffLoad gets the same byte back from the upper half.
                map[0][i] = uint16_t(((pal[i] >> 16) & 0xFF) * 257);
                map[1][i] = uint16_t(((pal[i] >> 8) & 0xFF) * 257);
                map[2][i] = uint16_t((pal[i] & 0xFF) * 257);
            }
        }
    } else if (f == PixelFormat16bppGrayScale) {
        bps = 16, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
    } else if (f == PixelFormat24bppRGB) {
        bps = 8, spp = 3;
    } else if (f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB) {
        bps = 8, spp = 4;
    } else if (f == PixelFormat48bppRGB) {
        bps = 16, spp = 3;
    } else {
        bps = 16, spp = 4;
    }
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, tiffCompression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, source->dpiX);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, source->dpiY);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (tiffCompression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
    // The extra sample has to be declared as alpha, and as premultiplied or not; TiffLoad picks
    // its bitmap format by that.
    if (spp == 4) {
        uint16_t type = (f == PixelFormat32bppPARGB || f == PixelFormat64bppPARGB) ? EXTRASAMPLE_ASSOCALPHA
                                                                                   : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    if (photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // The size follows from width, depth and samples per pixel, so it is asked for after those
    // fields are set.
    tmsize_t lineSize = TIFFScanlineSize(tif);
    std::vector<uint8_t> line(size_t(lineSize) + 16);
    for (int y = 0; y < h; ++y) {
        // Inverting and swapping work on a copy, so the picture being saved stays unchanged.
        std::memcpy(line.data(), source->Row(y), size_t(lineSize));
        if (invertBits)
            for (tmsize_t i = 0; i < lineSize; ++i)
                line[size_t(i)] = uint8_t(~line[size_t(i)]);
        if (!(f & PixelFormatIndexed) && f != PixelFormat16bppGrayScale) {
            int n = bps == 8 ? spp : spp * 2;
            for (int x = 0; x < w; ++x) {
                uint8_t* p = line.data() + size_t(x) * size_t(n);
                if (bps == 8) {
                    std::swap(p[0], p[2]);
                } else {
                    std::swap(p[0], p[4]);
                    std::swap(p[1], p[5]);
                }
            }
        }
        if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0)
            return GenericError;
    }
    // Closing writes the directory, without which out is not a complete file. The pointer is then
    // cleared so that the destructor does not close it a second time.
    TIFFClose(tif);
    file.tif = nullptr;
    return Ok;
}

// A picture of a TIFF: where its directory starts (0: the first) and its size.
struct TiffPicture {
    uint64_t directory = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The first picture, then the reduced-resolution pictures of the same aspect that the file
// offers, in its chain of directories and below the first one. A few dozen are looked at.
std::vector<TiffPicture> TiffPictures(const QByteArray& source)
{
    TIFFSetErrorHandler(TiffSilent);
    TIFFSetWarningHandler(TiffSilent);
    std::vector<TiffPicture> result;
    TiffMemory memory{nullptr, &source};
    TiffFile file;
    file.tif = TIFFClientOpen("memory", "r", &memory, TiffReadProc, TiffWriteProc, TiffSeekProc, TiffCloseProc,
                              TiffSizeProc, TiffMapProc, TiffUnmapProc);
    if (!file.tif)
        return result;
    TIFF* tif = file.tif;
    const auto current = [tif](uint64_t directory) {
        TiffPicture p{directory, 0, 0};
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
        return p;
    };
    const auto reduced = [tif] {
        uint32_t type = 0;
        return TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &type) && (type & FILETYPE_REDUCEDIMAGE);
    };
    const TiffPicture first = current(0);
    result.push_back(first);
    std::vector<uint64_t> below;
    uint16_t count = 0;
    uint64_t* offsets = nullptr;
    // The offsets are copied because the array belongs to the current directory and does not
    // survive the move to the next one.
    if (TIFFGetField(tif, TIFFTAG_SUBIFD, &count, &offsets) && offsets)
        below.assign(offsets, offsets + std::min<uint16_t>(count, 16));
    std::vector<TiffPicture> found;
    // Goes along the chain of directories first and visits those below the first one afterwards,
    // since jumping to one of them leaves the chain.
    for (int i = 0; i < 16 && TIFFReadDirectory(tif); ++i)
        if (reduced())
            found.push_back(current(TIFFCurrentDirOffset(tif)));
    for (uint64_t offset : below)
        if (TIFFSetSubDirectory(tif, offset) && reduced())
            found.push_back(current(offset));
    for (const TiffPicture& p : found) {
        // Compares the aspects by cross multiplication, without dividing, and allows 2 percent for
        // rounding. For a first picture of 4000 x 3000, one of 1000 x 750 gives 3000000 on both
        // sides and is kept; 1000 x 700 gives 3000000 against 2800000 and is dropped.
        const double a = double(p.width) * first.height, b = double(p.height) * first.width;
        if (SizeAllowed(p.width, p.height) && p.width < first.width && std::abs(a - b) <= 0.02 * b)
            result.push_back(p);
    }
    return result;
}

const ImageCodecInfo* CodecByClsid(const Guid& clsid);

} // namespace

// ---- dispatch -------------------------------------------------------------------------

Status ReadHeader(Image& image)
{
    // The kind recorded here has to exist before DecodePixels or DecodeReducedPixels can work.
    image.sourceKind = Detect(image.source);
    // The zero width is also what PngLoad uses to tell an unreadable header from a later error.
    image.width = image.height = 0;
    // The value for files that state no resolution; the decoders overwrite it only with usable
    // numbers.
    image.dpiX = image.dpiY = 96;
    switch (image.sourceKind) {
    case SourceKind::Bmp: {
        BmpLayout layout;
        image.rawFormat = ImageFormatBMP;
        return BmpParse(image.source, layout, image);
    }
    case SourceKind::Jpeg: return JpegHeader(image);
    case SourceKind::Png: return PngLoad(image, false);
    case SourceKind::Gif: return GifLoad(image, false);
    case SourceKind::Tiff: return TiffLoad(image, false);
    default: return UnknownImageFormat;
    }
}

// Relies on an earlier ReadHeader, which determines the kind and, for JPEG, the pixel format. The
// scale is a wish that only JPEG honours; the other kinds decode at full size. A picture without
// recognised file bytes gives WrongState.
Status DecodePixels(Image& image, int scaleToWidth, int scaleToHeight)
{
    switch (image.sourceKind) {
    case SourceKind::Bmp: return BmpDecode(image);
    case SourceKind::Jpeg: return JpegDecode(image, scaleToWidth, scaleToHeight);
    case SourceKind::Png: return PngLoad(image, true);
    case SourceKind::Gif: return GifLoad(image, true);
    case SourceKind::Tiff: return TiffLoad(image, true);
    default: return WrongState;
    }
}

// Decodes at a size that still covers width x height where the file allows it cheaply, and refuses
// before decoding if the result would exceed maxPixels. The image may end up with a size other
// than the one in its header.
Status DecodeReducedPixels(Image& image, int width, int height, uint64_t maxPixels)
{
    const auto fits = [maxPixels](uint64_t w, uint64_t h) { return w * h <= maxPixels; };
    switch (image.sourceKind) {
    case SourceKind::Jpeg: {
        int outW = 0, outH = 0;
        // The same computation that JpegDecode makes, done beforehand so that the limit applies to
        // the reduced size and not to the full one.
        JpegScaledSize(image.width, image.height, width, height, outW, outH);
        if (!fits(uint64_t(outW), uint64_t(outH)))
            return OutOfMemory;
        return JpegDecode(image, width, height, true);
    }
    case SourceKind::Tiff: {
        // The smallest picture that covers the size; without one the largest that fits.
        const std::vector<TiffPicture> pictures = TiffPictures(image.source);
        const TiffPicture* chosen = nullptr;
        for (const TiffPicture& p : pictures) {
            if (!fits(p.width, p.height))
                continue;
            const bool covers = p.width >= uint32_t(width) && p.height >= uint32_t(height);
            const bool chosenCovers = chosen && chosen->width >= uint32_t(width) && chosen->height >= uint32_t(height);
            // A covering picture beats one that does not cover; among covering ones the narrowest
            // wins, among the others the widest. For a wish of 800 x 600 and widths 4000, 2000,
            // 1000 and 500 in 4:3, 1000 is taken. If maxPixels is 500000, 1000 x 750 is skipped
            // and 500 x 375 remains.
            if (!chosen || (covers && (!chosenCovers || p.width < chosen->width)) ||
                (!covers && !chosenCovers && p.width > chosen->width))
                chosen = &p;
        }
        if (!chosen)
            return OutOfMemory;
        return TiffLoad(image, true, chosen->directory);
    }
    default:
        if (!fits(uint64_t(image.width), uint64_t(image.height)))
            return OutOfMemory;
        return DecodePixels(image);
    }
}

static std::vector<ImageCodecInfo> MakeCodecs()
{
    const uint32_t flags = ImageCodecFlagsEncoder | ImageCodecFlagsDecoder | ImageCodecFlagsSupportBitmap |
                           ImageCodecFlagsBuiltin;
    // The class identifiers differ only in their first field, so the common rest is parsed once
    // per entry and that field replaced.
    auto clsid = [](uint32_t data1) {
        Guid g = Guid::FromString("{557cf400-1a04-11d3-9a73-0000f81ef32e}");
        g.Data1 = data1;
        return g;
    };
    return {
        {clsid(0x557cf400), ImageFormatBMP, "Built-in BMP Codec", "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp", flags, 1},
        {clsid(0x557cf401), ImageFormatJPEG, "Built-in JPEG Codec", "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg", flags, 1},
        {clsid(0x557cf402), ImageFormatGIF, "Built-in GIF Codec", "GIF", "*.GIF", "image/gif", flags, 1},
        {clsid(0x557cf405), ImageFormatTIFF, "Built-in TIFF Codec", "TIFF", "*.TIF;*.TIFF", "image/tiff", flags, 1},
        {clsid(0x557cf406), ImageFormatPNG, "Built-in PNG Codec", "PNG", "*.PNG", "image/png", flags, 1},
    };
}

std::vector<ImageCodecInfo> GetImageEncoders() { return MakeCodecs(); }
std::vector<ImageCodecInfo> GetImageDecoders() { return MakeCodecs(); }

namespace {
const ImageCodecInfo* CodecByClsid(const Guid& clsid)
{
    // Built on first use and kept for the life of the program, so the pointers returned from it
    // stay valid.
    static const std::vector<ImageCodecInfo> codecs = MakeCodecs();
    for (const ImageCodecInfo& c : codecs)
        if (c.Clsid == clsid)
            return &c;
    return nullptr;
}
} // namespace

// Looks up the codec, checks all parameters and only then touches the picture. Parameters are
// checked alike for every codec, even where it makes no use of them: a quality above 100 is
// refused for PNG too, and a valid one has no effect there.
Status Encode(Image& image, const Guid& clsid, const EncoderParameters* params, QByteArray& out)
{
    const ImageCodecInfo* codec = CodecByClsid(clsid);
    if (!codec)
        return FileNotFound;
    uint32_t quality = 75, transform = 0, compression = EncoderValueCompressionLZW, depth = 0;
    bool hasQuality = false;
    for (uint32_t i = 0; params && i < params->Count; ++i) {
        const EncoderParameter& p = params->Parameter[i];
        // Each parameter has to be a single 32-bit number, since the value is read through its
        // pointer as exactly that.
        if (p.NumberOfValues != 1 || p.Type != EncoderParameterValueTypeLong || !p.Value)
            return InvalidParameter;
        uint32_t v = *static_cast<const uint32_t*>(p.Value);
        if (p.Guid == EncoderQuality) {
            if (v > 100)
                return InvalidParameter;
            quality = v, hasQuality = true;
        } else if (p.Guid == EncoderTransformation) {
            if (v < EncoderValueTransformRotate90 || v > EncoderValueTransformFlipVertical)
                return InvalidParameter;
            transform = v;
        } else if (p.Guid == EncoderCompression) {
            if (v < EncoderValueCompressionLZW || v > EncoderValueCompressionNone)
                return InvalidParameter;
            compression = v;
        } else if (p.Guid == EncoderColorDepth) {
            // Not checked here: TiffEncode, the one encoder that receives it, refuses depths that
            // it does not know.
            depth = v;
        } else {
            return InvalidParameter;
        }
    }
    (void)hasQuality;
    Status status;
    if (codec->FormatID == ImageFormatBMP) {
        if ((status = image.EnsurePixels()) != Ok)
            return status;
        status = BmpEncode(image, out);
    } else if (codec->FormatID == ImageFormatJPEG) {
        // A lossless transform works on the file's bytes, so the pixels are not decoded for it and
        // the source is fetched instead. Compressing anew needs just the pixels.
        if (transform == 0 && (status = image.EnsurePixels()) != Ok)
            return status;
        if (transform != 0 && (status = image.EnsureSource()) != Ok)
            return status;
        status = JpegEncode(image, int(quality), transform, out);
        // Only a newly compressed file has its properties written; the result of a transform is
        // left as the library made it.
        if (status == Ok && transform == 0)
            status = WriteProperties(image, out);
    } else if (codec->FormatID == ImageFormatPNG) {
        status = PngEncode(image, out);
    } else if (codec->FormatID == ImageFormatGIF) {
        status = GifEncode(image, out);
    } else {
        status = TiffEncode(image, compression, depth, out);
        if (status == Ok)
            status = WriteProperties(image, out);
    }
    return status;
}

} // namespace platform::imaging
