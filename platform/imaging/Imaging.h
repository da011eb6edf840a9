#pragma once
// Imaging stand-in: reference-counted bitmaps with the pixel layouts the graphics engine
// expects, lock bits, palettes, property items, codecs and drawing.
//
// An image handle is an ImagePtr (shared ownership): the engine may keep one image in two
// places, so disposing a handle only drops that holder's reference. A decoded image knows
// its size, pixel format, resolution and property items at once; its pixels are decoded on
// first use from the bytes taken from the source stream.

#include "platform/com/Guid.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace platform::imaging {

// Process-wide start and end of the imaging layer. Startup may be called more than once;
// each call needs its Shutdown.
void Startup();
void Shutdown();

enum Status : int32_t {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

using ARGB = uint32_t;
using PixelFormat = int32_t;

constexpr PixelFormat PixelFormatIndexed = 0x00010000;
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;

// Bits per pixel of a known format, 0 for any other value.
int PixelFormatBits(PixelFormat format);
bool IsKnownPixelFormat(PixelFormat format);

// Image format GUIDs.
constexpr Guid ImageFormatUndefined = Guid::FromString("{b96b3ca9-0728-11d3-9d7b-0000f81ef32e}");
constexpr Guid ImageFormatMemoryBMP = Guid::FromString("{b96b3caa-0728-11d3-9d7b-0000f81ef32e}");
constexpr Guid ImageFormatBMP = Guid::FromString("{b96b3cab-0728-11d3-9d7b-0000f81ef32e}");
constexpr Guid ImageFormatJPEG = Guid::FromString("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");
constexpr Guid ImageFormatPNG = Guid::FromString("{b96b3caf-0728-11d3-9d7b-0000f81ef32e}");
constexpr Guid ImageFormatGIF = Guid::FromString("{b96b3cb0-0728-11d3-9d7b-0000f81ef32e}");
constexpr Guid ImageFormatTIFF = Guid::FromString("{b96b3cb1-0728-11d3-9d7b-0000f81ef32e}");

// Encoder parameter GUIDs and values.
constexpr Guid EncoderCompression = Guid::FromString("{e09d739d-ccd4-44ee-8eba-3fbf8be4fc58}");
constexpr Guid EncoderColorDepth = Guid::FromString("{66087055-ad66-4c7c-9a18-38a2310b8337}");
constexpr Guid EncoderQuality = Guid::FromString("{1d5be4b5-fa4a-452d-9cdd-5db35105e7eb}");
constexpr Guid EncoderTransformation = Guid::FromString("{8d0eb2d1-a58e-4ea8-aa14-108074b7b6f9}");
enum EncoderValue : uint32_t {
    EncoderValueCompressionLZW = 2,
    EncoderValueCompressionCCITT3 = 3,
    EncoderValueCompressionCCITT4 = 4,
    EncoderValueCompressionRle = 5,
    EncoderValueCompressionNone = 6,
    EncoderValueTransformRotate90 = 13,
    EncoderValueTransformRotate180 = 14,
    EncoderValueTransformRotate270 = 15,
    EncoderValueTransformFlipHorizontal = 16,
    EncoderValueTransformFlipVertical = 17,
};
constexpr uint32_t EncoderParameterValueTypeLong = 4;

struct EncoderParameter {
    ::Guid Guid;
    uint32_t NumberOfValues = 0;
    uint32_t Type = 0;
    const void* Value = nullptr;
};
struct EncoderParameters {
    uint32_t Count = 0;
    const EncoderParameter* Parameter = nullptr;
};

enum ImageCodecFlags : uint32_t {
    ImageCodecFlagsEncoder = 1,
    ImageCodecFlagsDecoder = 2,
    ImageCodecFlagsSupportBitmap = 4,
    ImageCodecFlagsBuiltin = 0x10000,
};

struct ImageCodecInfo {
    Guid Clsid;
    Guid FormatID;
    QString CodecName;
    QString FormatDescription;
    QString FilenameExtension;
    QString MimeType;
    uint32_t Flags = 0;
    uint32_t Version = 1;
};

// The codecs of the layer, one per format.
std::vector<ImageCodecInfo> GetImageEncoders();
std::vector<ImageCodecInfo> GetImageDecoders();

struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};
struct RectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
};
struct Point {
    int X = 0, Y = 0;
};
struct PointF {
    float X = 0, Y = 0;
};

enum ImageLockMode : uint32_t {
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

struct BitmapData {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int32_t Stride = 0;
    imaging::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    uintptr_t Reserved = 0;
};

// Palette block: Flags, Count, then Count ARGB entries (8 + 4 x Count bytes).
enum PaletteFlags : uint32_t { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };
struct ColorPalette {
    uint32_t Flags;
    uint32_t Count;
    ARGB Entries[1];
};

// Property item types (TIFF field types).
enum PropertyTagType : uint16_t {
    PropertyTagTypeByte = 1,
    PropertyTagTypeASCII = 2,
    PropertyTagTypeShort = 3,
    PropertyTagTypeLong = 4,
    PropertyTagTypeRational = 5,
    PropertyTagTypeUndefined = 7,
    PropertyTagTypeSLONG = 9,
    PropertyTagTypeSRational = 10,
};

// A property item as handed out: header followed by its value bytes (little-endian) in
// the same buffer.
struct PropertyItem {
    uint32_t id;
    uint32_t length;
    uint16_t type;
    void* value;
};

enum RotateFlipType : int32_t {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
};

class Image;
using ImagePtr = std::shared_ptr<Image>;

// Largest number of pixels a decoder allocates for one picture.
constexpr uint64_t MaxDecodePixels = uint64_t(1) << 28;
// Largest pixel buffer of one picture in bytes.
constexpr uint64_t MaxPixelBytes = uint64_t(1) << 30;

// Work on the rows 0..rows of a picture, split in bands over worker threads (one per core,
// the caller's thread among them) when the picture is large enough; Work(begin, end) must
// touch only its own rows. Bands within a band, and a picture started while the threads
// work on another, run on the calling thread alone.
void ForEachBand(int rows, int64_t bytesPerRow, const std::function<void(int begin, int end)>& work);
// Threads the bands use: 0 for one per core (the default), 1 for the calling thread only.
void SetBandThreads(int count);
int BandThreads();

// Bitmaps.
Status CreateBitmapFromScan0(int width, int height, int stride, PixelFormat format,
                             const uint8_t* scan0, ImagePtr& image);
// A bitmap whose pixels are left as the allocation gives them, for a caller that writes
// every byte of every row itself (no zero fill before a full overwrite).
Status CreateBitmapForOverwrite(int width, int height, PixelFormat format, ImagePtr& image);
// Reads everything from the device's position to its end and decodes header and property
// items at once; pixels follow on first use. With useICM the colour profile a JPEG, PNG or
// TIFF carries is applied while the pixels are decoded: they come out as sRGB. Without
// it (and for a picture without a profile) they are the stored values.
Status CreateBitmapFromStream(QIODevice* stream, bool useICM, ImagePtr& image);
Status CreateBitmapFromBytes(const QByteArray& bytes, ImagePtr& image, bool useICM = false);
// The picture in the bytes offset..end of an open file. The image keeps a descriptor of
// its own on the file; of a JPEG only the header and the metadata are read now, the rest
// when the pixels are wanted (a file cut short meanwhile decodes as a damaged one).
Status CreateBitmapFromFile(int fd, int64_t offset, int64_t end, ImagePtr& image, bool useICM = false);
// The platform's device bitmaps are QImages: a QImage becomes a bitmap in the format
// matching its layout (Mono 1 bit, Indexed8 8 bit, RGB555, RGB16 565, BGR888 24 bit,
// RGB32 32bppRGB, ARGB32 32bppARGB; any other is taken as 24 bit).
Status CreateBitmapFromQImage(const QImage& source, ImagePtr& image);
// A 32-bit device bitmap of the image, composited over the background colour.
Status CreateQImageFromBitmap(const ImagePtr& image, ARGB background, QImage& result);

Status GetImageWidth(const ImagePtr& image, uint32_t& width);
Status GetImageHeight(const ImagePtr& image, uint32_t& height);
Status GetImagePixelFormat(const ImagePtr& image, PixelFormat& format);
Status GetImageRawFormat(const ImagePtr& image, Guid& format);
Status GetImageHorizontalResolution(const ImagePtr& image, float& dpi);
Status GetImageVerticalResolution(const ImagePtr& image, float& dpi);
Status BitmapSetResolution(const ImagePtr& image, float dpiX, float dpiY);
// Whether the pixels have been decoded (diagnostics and tests).
bool ImagePixelsDecoded(const ImagePtr& image);

Status BitmapGetPixel(const ImagePtr& image, int x, int y, ARGB& color);
Status BitmapSetPixel(const ImagePtr& image, int x, int y, ARGB color);
// The area in the asked layout; a layout other than the image's own is a converted copy
// that is written back on unlock when the lock was for writing.
Status BitmapLockBits(const ImagePtr& image, const Rect* rect, uint32_t flags, PixelFormat format,
                      BitmapData* data);
Status BitmapUnlockBits(const ImagePtr& image, BitmapData* data);

Status GetImagePaletteSize(const ImagePtr& image, int& size);
Status GetImagePalette(const ImagePtr& image, ColorPalette* palette, int size);
Status SetImagePalette(const ImagePtr& image, const ColorPalette* palette);

Status GetPropertyCount(const ImagePtr& image, uint32_t& count);
Status GetPropertyIdList(const ImagePtr& image, uint32_t count, uint32_t* ids);
Status GetPropertyItemSize(const ImagePtr& image, uint32_t id, uint32_t& size);
Status GetPropertyItem(const ImagePtr& image, uint32_t id, uint32_t size, PropertyItem* buffer);
Status SetPropertyItem(const ImagePtr& image, const PropertyItem* item);
Status RemovePropertyItem(const ImagePtr& image, uint32_t id);

Status CloneBitmapArea(float x, float y, float width, float height, PixelFormat format,
                       const ImagePtr& source, ImagePtr& result);
Status CloneBitmapAreaI(int x, int y, int width, int height, PixelFormat format,
                        const ImagePtr& source, ImagePtr& result);
Status ImageRotateFlip(const ImagePtr& image, RotateFlipType type);
// A picture of the asked size; a JPEG not yet decoded is decoded at a reduced scale.
Status GetImageThumbnail(const ImagePtr& image, uint32_t width, uint32_t height, ImagePtr& result);
// A decoded copy for showing the picture at about width x height, at the smallest size the
// file offers that still covers it: a JPEG at a DCT scale, a TIFF from a reduced-resolution
// picture of the same aspect, any other file at its own size. When the chosen size holds
// more than maxPixels pixels, OutOfMemory is answered before anything is decoded (a TIFF
// then takes its largest picture that fits, when it has one); a JPEG whose data end early
// fails. An image already decoded is answered itself.
Status DecodeImageReduced(const ImagePtr& image, uint32_t width, uint32_t height, uint64_t maxPixels,
                          ImagePtr& result);

// Encodes with the codec whose Clsid is given.
Status SaveImageToBytes(const ImagePtr& image, const Guid& encoderClsid, const EncoderParameters* params,
                        QByteArray& bytes);
Status SaveImageToStream(const ImagePtr& image, QIODevice* stream, const Guid& encoderClsid,
                         const EncoderParameters* params);

} // namespace platform::imaging
