#pragma once
// Inner side of the imaging layer, shared by its own sources only.

#include "platform/imaging/Imaging.h"

#include <QByteArray>
#include <QImage>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform::imaging {

enum class SourceKind { None, Bmp, Jpeg, Png, Gif, Tiff };

struct Property {
    uint32_t id = 0;
    uint16_t type = 0;
    QByteArray value; // little-endian, as handed out
};

class Image {
public:
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat32bppARGB;
    int stride = 0;
    std::vector<uint8_t> bits;
    uint32_t paletteFlags = 0;
    std::vector<ARGB> palette;
    float dpiX = 96;
    float dpiY = 96;
    Guid rawFormat = ImageFormatMemoryBMP;
    std::vector<Property> properties;

    // Lazy decoding: the encoded bytes until the pixels are decoded. A JPEG keeps them
    // while its pixels are unchanged, for lossless transforms.
    SourceKind sourceKind = SourceKind::None;
    QByteArray source;
    bool decoded = true;
    bool pixelsChanged = false;
    Status decodeStatus = Ok;

    // Lock state.
    bool locked = false;
    Rect lockRect;
    uint32_t lockFlags = 0;
    PixelFormat lockFormat = 0;
    std::vector<uint8_t> lockBuffer;
    bool lockDirect = false;

    std::recursive_mutex mutex;

    // Allocates zeroed pixels of the current size and format.
    Status Allocate();
    Status EnsurePixels();
    // Pixels were written: the kept source no longer matches.
    void MarkChanged();
    uint8_t* Row(int y) { return bits.data() + size_t(y) * size_t(stride); }
    const uint8_t* Row(int y) const { return bits.data() + size_t(y) * size_t(stride); }
};

int StrideFor(int width, PixelFormat format);
void SetDefaultPalette(Image& image);

// One row of pixels as non-premultiplied ARGB, and back. Indexed targets take the nearest
// palette entry.
void ReadPixels(PixelFormat format, const uint8_t* row, int x0, int count, const std::vector<ARGB>& palette,
                ARGB* out);
int NearestPaletteIndex(const std::vector<ARGB>& palette, ARGB color);

// Palette index of a colour: exact entries first, others by their nearest entry, kept per
// 5-bit colour cell so a whole picture costs one search per cell.
class PaletteMatcher {
public:
    explicit PaletteMatcher(const std::vector<ARGB>& palette);
    int Index(ARGB color);

private:
    const std::vector<ARGB>& palette_;
    std::unordered_map<ARGB, int> exact_;
    std::vector<int16_t> cells_;
};

void WritePixels(PixelFormat format, uint8_t* row, int x0, int count, const std::vector<ARGB>& palette,
                 const ARGB* in, PaletteMatcher* matcher = nullptr);

// A new image of another format with the same pixels (indexed targets get the default
// palette unless the source has the same palette kind).
Status ConvertImage(const Image& source, PixelFormat format, ImagePtr& result);
// Whole picture as ARGB32 QImage.
QImage ToQImage(Image& image);
// Stores a QImage's pixels into the image in its own format.
void FromQImage(Image& image, const QImage& picture);

// Codecs (Codecs.cpp).
Status ReadHeader(Image& image);
Status DecodePixels(Image& image, int scaleToWidth = 0, int scaleToHeight = 0);
// See DecodeImageReduced; the image holds its source and header.
Status DecodeReducedPixels(Image& image, int width, int height, uint64_t maxPixels);
Status Encode(Image& image, const Guid& clsid, const EncoderParameters* params, QByteArray& out);

// Property items over exiv2 (Metadata.cpp).
void ReadProperties(Image& image);
Status WriteProperties(const Image& image, QByteArray& encoded);
// The JPEG thumbnail a file's EXIF data embed, when there is one.
bool ReadExifThumbnail(const QByteArray& encoded, QByteArray& jpeg);

} // namespace platform::imaging
