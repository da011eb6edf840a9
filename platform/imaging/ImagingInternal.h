#pragma once
// Inner side of the imaging layer, shared by its own sources only.

#include "platform/imaging/Imaging.h"

#include <QByteArray>
#include <QImage>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::imaging {

enum class SourceKind { None, Bmp, Jpeg, Png, Gif, Tiff };

// Pixel memory. Not zero-filled unless asked: decoders write every byte. Large blocks go
// back to a small pool when released, so the next picture of about the same size reuses
// pages already mapped instead of faulting in and clearing fresh ones.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer() { clear(); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // Throws std::bad_alloc like the vector it replaces.
    void allocate(size_t size);
    void assign(size_t size, uint8_t value);
    void clear();
    void swap(PixelBuffer& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The rest of a JPEG file whose header and metadata were read on their own: read when the
// pixels (or the whole file, for a lossless transform) are wanted. It holds its own
// descriptor of the opened file, so the file stays the one that was opened.
struct PendingSource {
    int fd = -1;
    int64_t offset = 0; // where the bytes not yet read begin
    int64_t end = 0;
    ~PendingSource();
};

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
    PixelBuffer bits;
    uint32_t paletteFlags = 0;
    std::vector<ARGB> palette;
    float dpiX = 96;
    float dpiY = 96;
    Guid rawFormat = ImageFormatMemoryBMP;
    std::vector<Property> properties;
    // Colour management: the embedded ICC profile (empty without one), applied while the
    // pixels are decoded when useICM is set.
    bool useICM = false;
    QByteArray iccProfile;

    // Lazy decoding: the encoded bytes until the pixels are decoded. A JPEG keeps them
    // while its pixels are unchanged, for lossless transforms.
    SourceKind sourceKind = SourceKind::None;
    QByteArray source;
    std::shared_ptr<PendingSource> pending;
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

    // Allocates pixels of the current size and format, zeroed unless the caller writes
    // every byte itself.
    Status Allocate(bool zeroed = true);
    // The whole encoded file in source (reads what a header-only open left behind).
    Status EnsureSource();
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
// Bytes of a JPEG file from offset up to and a little beyond its first scan header: all
// that the header and the metadata need. False when the bytes are no JPEG or its markers
// do not lead to a scan within end.
bool ReadJpegPrefix(int fd, int64_t offset, int64_t end, QByteArray& prefix, const QByteArray& head = QByteArray());
Status DecodePixels(Image& image, int scaleToWidth = 0, int scaleToHeight = 0);
// See DecodeImageReduced; the image holds its source and header.
Status DecodeReducedPixels(Image& image, int width, int height, uint64_t maxPixels);
Status Encode(Image& image, const Guid& clsid, const EncoderParameters* params, QByteArray& out);

// Colour management (ColorProfiles.cpp): embedded ICC profiles turned into sRGB over Little
// CMS. A transform is made once per profile and layout, and may be used from any thread.
enum class ProfileLayout { Bgr8, Bgra8, Bgr16, Bgra16, Gray8ToBgr8, CmykInverted8ToBgr8 };
class ProfileTransform {
public:
    virtual ~ProfileTransform() = default;
    // Pixels of one layout to the other; In may be Out when both have the same size.
    virtual void Rows(const void* In, void* Out, int Pixels) const = 0;
};
// Null for a profile that cannot be read or does not fit the layout.
std::shared_ptr<const ProfileTransform> SrgbTransform(const QByteArray& Profile, ProfileLayout Layout);
// The transform of a decoded image's rows in its pixel format, when it was opened with
// colour management and its profile fits; null otherwise (indexed pictures change their
// palette instead, premultiplied ones are left as they are).
std::shared_ptr<const ProfileTransform> RowTransform(const Image& image);
// The palette of an indexed image into sRGB, under the same conditions.
void ManagePalette(Image& image);

// Property items over exiv2 (Metadata.cpp).
void ReadProperties(Image& image);
Status WriteProperties(const Image& image, QByteArray& encoded);
// The JPEG thumbnail a file's EXIF data embed, when there is one.
bool ReadExifThumbnail(const QByteArray& encoded, QByteArray& jpeg);

} // namespace platform::imaging
