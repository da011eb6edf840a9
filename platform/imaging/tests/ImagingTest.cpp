/*
 * Exercises the imaging layer through its public calls: pixel layouts and locks, codecs, property
 * items, drawing and the faster routes. Many tests make a bitmap with a computed pattern, send it
 * through Encode and Decode or draw with it, and compare the packed rows that Pixels returns.
 * Tests that need ImageMagick, tiffinfo or exiftool write to a temporary folder and skip
 * themselves when the tool is missing. The fast-path tests take one picture along two routes and
 * compare the results. Decoding is lazy, so the state ImagePixelsDecoded reports has to be checked
 * before anything reads a pixel.
 */
#include "platform/imaging/Drawing.h"
#include "platform/imaging/EncodedFile.h"
#include "platform/imaging/Imaging.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform::imaging;

namespace {

// Makes a bitmap whose bytes follow from their position alone, so two calls with the same
// arguments give equal pictures and a failure can be repeated.
ImagePtr MakeTestBitmap(PixelFormat format, int w = 7, int h = 5)
{
    ImagePtr image;
    EXPECT_EQ(CreateBitmapFromScan0(w, h, 0, format, nullptr, image), Ok);
    BitmapData data;
    EXPECT_EQ(BitmapLockBits(image, nullptr, ImageLockModeWrite, format, &data), Ok);
    // Rounded up to whole bytes: 13 pixels of 4 bits are 52 bits, so 7 bytes. The padding up to
    // the stride is not written.
    int bytes = (w * PixelFormatBits(format) + 7) / 8;
    // Sums wrap at 256, and each third byte gets its top bit set to spread the values: row 1, byte
    // 0 is 37 | 0x80 = 165, and row 0, byte 1 is 11.
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < bytes; ++i)
            static_cast<uint8_t*>(data.Scan0)[y * data.Stride + i] = uint8_t((y * 37 + i * 11) | (i % 3 == 0 ? 0x80 : 0));
    EXPECT_EQ(BitmapUnlockBits(image, &data), Ok);
    return image;
}

// Returns the rows without stride padding, so pictures can be compared whatever their strides.
// Locking in the image's own format avoids a conversion; on a picture not yet decoded the lock
// makes it decode.
QByteArray Pixels(const ImagePtr& image)
{
    PixelFormat format = 0;
    GetImagePixelFormat(image, format);
    BitmapData data;
    EXPECT_EQ(BitmapLockBits(image, nullptr, ImageLockModeRead, format, &data), Ok);
    QByteArray out;
    // Counted in bits because indexed rows can end inside a byte. 13 pixels of 1 bit need 2 bytes
    // with 5 bits used in the second, which gives the mask 0xF8 below.
    uint32_t bits = data.Width * uint32_t(PixelFormatBits(format));
    int bytes = int((bits + 7) / 8);
    // Bits beyond the last pixel of a row are no picture content.
    auto lastMask = uint8_t(bits % 8 ? 0xFF << (8 - bits % 8) : 0xFF);
    for (uint32_t y = 0; y < data.Height; ++y) {
        QByteArray row(static_cast<const char*>(data.Scan0) + y * data.Stride, bytes);
        row[bytes - 1] = char(uint8_t(row[bytes - 1]) & lastMask);
        out.append(row);
    }
    // The lock has to be given back, as a second one on the same image is refused with WrongState.
    BitmapUnlockBits(image, &data);
    return out;
}

Guid EncoderFor(const Guid& format)
{
    for (const ImageCodecInfo& c : GetImageEncoders())
        if (c.FormatID == format)
            return c.Clsid;
    // An empty Guid when no encoder handles the format; saving with it then fails in the caller.
    return {};
}

// Saves through a stream and returns the bytes. A failed save is recorded but does not stop the
// test, so the result may be empty.
QByteArray Encode(const ImagePtr& image, const Guid& format, std::vector<EncoderParameter> params = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EncoderParameters list{uint32_t(params.size()), params.data()};
    // Without parameters a null pointer is passed, not a list of length zero, so the encoder's
    // defaults are used.
    EXPECT_EQ(SaveImageToStream(image, &buffer, EncoderFor(format), params.empty() ? nullptr : &list), Ok);
    return bytes;
}

// Opens the bytes without decoding pixels. On failure the handle may be empty, which is why
// callers assert it before use.
ImagePtr Decode(const QByteArray& bytes)
{
    ImagePtr image;
    EXPECT_EQ(CreateBitmapFromBytes(bytes, image), Ok);
    return image;
}

// Returns what the program printed, without surrounding white space. A program that cannot start
// or runs longer than 30 seconds gives an empty string; the exit code and error output are not
// looked at.
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The shell prints where it found the program and prints nothing when there is none, so empty
// output means missing.
bool Have(const QString& program) { return !RunTool(QStringLiteral("sh"), {"-c", "command -v " + program}).isEmpty(); }

} // namespace

// Known layouts: B, G, R in memory for 24 and 32 bit, 565/555 words little-endian,
// indexed pixels most significant first.
TEST(ImagingPixels, LayoutsByteByByte)
{
    struct Case {
        PixelFormat format;
        ARGB color;
        std::vector<uint8_t> bytes;
    };
    // Expected bytes follow from the bit layout. Red in 565 is the word 0xF800, stored as 00 F8;
    // opaque blue in 1555 is 0x801F, stored as 1F 80. Premultiplied red at alpha 0x80 is scaled
    // from 255 to 128, again 0x80.
    const Case cases[] = {
        {PixelFormat24bppRGB, 0xFF102030, {0x30, 0x20, 0x10}},
        {PixelFormat32bppRGB, 0xFF102030, {0x30, 0x20, 0x10, 0xFF}},
        {PixelFormat32bppARGB, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
        {PixelFormat32bppPARGB, 0x80FF0000, {0x00, 0x00, 0x80, 0x80}},
        {PixelFormat16bppRGB565, 0xFFFF0000, {0x00, 0xF8}},
        {PixelFormat16bppRGB555, 0xFFFF0000, {0x00, 0x7C}},
        {PixelFormat16bppARGB1555, 0xFF0000FF, {0x1F, 0x80}},
        {PixelFormat16bppGrayScale, 0xFFFFFFFF, {0xFF, 0xFF}},
        {PixelFormat48bppRGB, 0xFFFF0000, {0, 0, 0, 0, 0xFF, 0xFF}},
        {PixelFormat64bppARGB, 0xFF0000FF, {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ImagePtr image;
        // Two pixels wide, so the colour goes into the second one and a wrong pixel size shows as
        // shifted bytes.
        ASSERT_EQ(CreateBitmapFromScan0(2, 1, 0, c.format, nullptr, image), Ok);
        // Written through a converted 32-bit lock, read in the own layout.
        BitmapData data;
        ASSERT_EQ(BitmapLockBits(image, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
        static_cast<ARGB*>(data.Scan0)[1] = c.color;
        ASSERT_EQ(BitmapUnlockBits(image, &data), Ok);
        ASSERT_EQ(BitmapLockBits(image, nullptr, ImageLockModeRead, c.format, &data), Ok);
        const auto* p = static_cast<const uint8_t*>(data.Scan0);
        size_t n = c.bytes.size();
        // Skips the first pixel: with n bytes per pixel the second one spans n to 2n.
        EXPECT_EQ(std::vector<uint8_t>(p + n, p + 2 * n), c.bytes);
        if (c.format != PixelFormat32bppRGB) { // byte 3 of 32bppRGB is written as 255
            EXPECT_EQ(std::vector<uint8_t>(p, p + n), std::vector<uint8_t>(n, 0)) << "first pixel stays black";
        }
        BitmapUnlockBits(image, &data);
    }
}

TEST(ImagingPixels, IndexedBitsAndPalette)
{
    ImagePtr image;
    ASSERT_EQ(CreateBitmapFromScan0(10, 1, 0, PixelFormat1bppIndexed, nullptr, image), Ok);
    BitmapData data;
    ASSERT_EQ(BitmapLockBits(image, nullptr, ImageLockModeWrite, PixelFormat1bppIndexed, &data), Ok);
    // 0x81 is 1000 0001 in bits: pixels 0 and 7 take index 1, pixel 1 takes index 0. The default
    // palette maps these to white and black.
    static_cast<uint8_t*>(data.Scan0)[0] = 0x81;
    ASSERT_EQ(BitmapUnlockBits(image, &data), Ok);
    ARGB c = 0;
    EXPECT_EQ(BitmapGetPixel(image, 0, 0, c), Ok);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    EXPECT_EQ(BitmapGetPixel(image, 1, 0, c), Ok);
    EXPECT_EQ(c, 0xFF000000u);
    // An indexed picture holds no free colours, so setting a pixel by colour is refused even when
    // the palette has that colour.
    EXPECT_EQ(BitmapSetPixel(image, 0, 0, 0xFF000000), InvalidParameter);

    ImagePtr four;
    ASSERT_EQ(CreateBitmapFromScan0(3, 1, 0, PixelFormat4bppIndexed, nullptr, four), Ok);
    // Flags and Count take 8 bytes, then come 16 entries of 4 bytes: 72 in all, the size the
    // palette query has to return below.
    std::vector<uint8_t> block(8 + 16 * 4);
    auto* pal = reinterpret_cast<ColorPalette*>(block.data());
    pal->Flags = 0;
    pal->Count = 16;
    for (int i = 0; i < 16; ++i)
        pal->Entries[i] = 0xFF000000u | uint32_t(i * 16);
    ASSERT_EQ(SetImagePalette(four, pal), Ok);
    ASSERT_EQ(BitmapLockBits(four, nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data), Ok);
    static_cast<ARGB*>(data.Scan0)[0] = 0xFF000020; // index 2
    static_cast<ARGB*>(data.Scan0)[1] = 0xFF0000F0; // index 15
    ASSERT_EQ(BitmapUnlockBits(four, &data), Ok);
    // Colours written through the ARGB lock were matched to indices 2 and 15. The first pixel sits
    // in the upper half of the byte, hence 0x2F.
    EXPECT_EQ(Pixels(four).left(1), QByteArray("\x2F", 1));
    int size = 0;
    EXPECT_EQ(GetImagePaletteSize(four, size), Ok);
    EXPECT_EQ(size, 8 + 64);
}

TEST(ImagingPixels, LockRulesAndCloneArea)
{
    ImagePtr image = MakeTestBitmap(PixelFormat24bppRGB, 8, 6);
    BitmapData data;
    Rect r{2, 1, 3, 2};
    ASSERT_EQ(BitmapLockBits(image, &r, ImageLockModeRead, PixelFormat24bppRGB, &data), Ok);
    BitmapData second;
    // The first lock is still held here, although both are for reading.
    EXPECT_EQ(BitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat24bppRGB, &second), WrongState);
    QByteArray area;
    // Scan0 points at the corner of the locked rectangle, not of the picture; its rows are 3
    // pixels of 3 bytes and are stepped by the stride.
    for (int y = 0; y < 2; ++y)
        area.append(static_cast<const char*>(data.Scan0) + y * data.Stride, 9);
    BitmapUnlockBits(image, &data);
    // Reaches from column 6 to 9 in a picture 8 wide, so it is refused rather than clipped. The
    // earlier lock was released first, so that the error comes from the arguments and not from the
    // state.
    Rect outside{6, 0, 3, 1};
    EXPECT_EQ(BitmapLockBits(image, &outside, ImageLockModeRead, PixelFormat24bppRGB, &data), InvalidParameter);
    EXPECT_EQ(BitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat8bppIndexed, &data), InvalidParameter);

    ImagePtr clone;
    ASSERT_EQ(CloneBitmapAreaI(2, 1, 3, 2, PixelFormat24bppRGB, image, clone), Ok);
    // Cloning the same area must give the bytes seen through the lock.
    EXPECT_EQ(Pixels(clone), area);
}

TEST(ImagingPixels, RotateFlipMovesPixels)
{
    struct Case {
        RotateFlipType type;
        int w, h;
        // Zero means the opaque black of the pixels that were given no colour of their own.
        ARGB topLeft;
    };
    // Source 3 x 2: red at (0,0), green at (2,0), blue at (0,1).
    const Case cases[] = {{Rotate90FlipNone, 2, 3, 0xFF0000FF}, {Rotate180FlipNone, 3, 2, 0},
                          {Rotate270FlipNone, 2, 3, 0xFF00FF00}, {RotateNoneFlipX, 3, 2, 0xFF00FF00},
                          {Rotate180FlipX, 3, 2, 0xFF0000FF}};
    // Four-bit pixels are included because three of them do not fill whole bytes, so a turn has to
    // move half bytes. The colours used must then survive the palette unchanged.
    for (PixelFormat format : {PixelFormat32bppARGB, PixelFormat24bppRGB, PixelFormat4bppIndexed}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << format << " " << c.type);
            ImagePtr image;
            ASSERT_EQ(CreateBitmapFromScan0(3, 2, 0, format, nullptr, image), Ok);
            BitmapData d;
            ASSERT_EQ(BitmapLockBits(image, nullptr, ImageLockModeWrite | ImageLockModeRead, PixelFormat32bppARGB, &d), Ok);
            auto* p = static_cast<ARGB*>(d.Scan0);
            // The stride is in bytes and p counts 4-byte pixels, so dividing by 4 gives the step
            // to the second row.
            for (int i = 0; i < 3; ++i)
                p[i] = p[d.Stride / 4 + i] = 0xFF000000;
            p[0] = 0xFFFF0000, p[2] = 0xFF00FF00, p[d.Stride / 4] = 0xFF0000FF;
            ASSERT_EQ(BitmapUnlockBits(image, &d), Ok);
            ASSERT_EQ(ImageRotateFlip(image, c.type), Ok);
            uint32_t w = 0, h = 0;
            GetImageWidth(image, w), GetImageHeight(image, h);
            EXPECT_EQ(int(w), c.w);
            EXPECT_EQ(int(h), c.h);
            ARGB got = 0;
            ASSERT_EQ(BitmapGetPixel(image, 0, 0, got), Ok);
            // A clockwise quarter turn brings the lower left pixel, blue, to the top left; the
            // half turn brings the lower right one, which is black.
            EXPECT_EQ(got, c.topLeft ? c.topLeft : 0xFF000000u);
        }
    }
}

// Every format the encoders keep bit-exactly comes back in its own layout.
TEST(ImagingCodecs, LosslessRoundTrips)
{
    struct Case {
        Guid codec;
        PixelFormat format;
        PixelFormat decoded;
    };
    // Each row expects the layout it was saved in, so the pixel bytes can be compared directly
    // afterwards.
    const Case cases[] = {
        {ImageFormatBMP, PixelFormat1bppIndexed, PixelFormat1bppIndexed},
        {ImageFormatBMP, PixelFormat4bppIndexed, PixelFormat4bppIndexed},
        {ImageFormatBMP, PixelFormat8bppIndexed, PixelFormat8bppIndexed},
        {ImageFormatBMP, PixelFormat16bppRGB555, PixelFormat16bppRGB555},
        {ImageFormatBMP, PixelFormat16bppRGB565, PixelFormat16bppRGB565},
        {ImageFormatBMP, PixelFormat16bppARGB1555, PixelFormat16bppARGB1555},
        {ImageFormatBMP, PixelFormat24bppRGB, PixelFormat24bppRGB},
        {ImageFormatBMP, PixelFormat32bppRGB, PixelFormat32bppRGB},
        {ImageFormatBMP, PixelFormat32bppARGB, PixelFormat32bppARGB},
        {ImageFormatPNG, PixelFormat1bppIndexed, PixelFormat1bppIndexed},
        {ImageFormatPNG, PixelFormat4bppIndexed, PixelFormat4bppIndexed},
        {ImageFormatPNG, PixelFormat8bppIndexed, PixelFormat8bppIndexed},
        {ImageFormatPNG, PixelFormat16bppGrayScale, PixelFormat16bppGrayScale},
        {ImageFormatPNG, PixelFormat24bppRGB, PixelFormat24bppRGB},
        {ImageFormatPNG, PixelFormat32bppARGB, PixelFormat32bppARGB},
        {ImageFormatPNG, PixelFormat48bppRGB, PixelFormat48bppRGB},
        {ImageFormatPNG, PixelFormat64bppARGB, PixelFormat64bppARGB},
        {ImageFormatGIF, PixelFormat8bppIndexed, PixelFormat8bppIndexed},
        {ImageFormatTIFF, PixelFormat1bppIndexed, PixelFormat1bppIndexed},
        {ImageFormatTIFF, PixelFormat4bppIndexed, PixelFormat4bppIndexed},
        {ImageFormatTIFF, PixelFormat8bppIndexed, PixelFormat8bppIndexed},
        {ImageFormatTIFF, PixelFormat16bppGrayScale, PixelFormat16bppGrayScale},
        {ImageFormatTIFF, PixelFormat24bppRGB, PixelFormat24bppRGB},
        {ImageFormatTIFF, PixelFormat32bppARGB, PixelFormat32bppARGB},
        {ImageFormatTIFF, PixelFormat48bppRGB, PixelFormat48bppRGB},
        {ImageFormatTIFF, PixelFormat64bppARGB, PixelFormat64bppARGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codec.ToString().toStdString() << " " << std::hex << c.format);
        // 13 columns leave the last byte partly used at 1 and 4 bits, and give 39 bytes at 24
        // bits, one short of a multiple of four, so packing and padding are covered.
        ImagePtr image = MakeTestBitmap(c.format, 13, 6);
        if (c.format == PixelFormat32bppARGB || c.format == PixelFormat64bppARGB) {
            // Fully transparent pixels carry no colour in every format; keep alpha high.
            BitmapData d;
            ASSERT_EQ(BitmapLockBits(image, nullptr, ImageLockModeRead | ImageLockModeWrite, c.format, &d), Ok);
            // Alpha is the last byte of the pixel in both layouts, byte 3 of 4 or byte 7 of 8.
            // Setting its top bit makes the alpha at least half, whatever the pattern put there.
            int n = PixelFormatBits(c.format) / 8;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 13; ++x)
                    static_cast<uint8_t*>(d.Scan0)[y * d.Stride + x * n + n - 1] |= 0x80;
            BitmapUnlockBits(image, &d);
        }
        QByteArray bytes = Encode(image, c.codec);
        ImagePtr back = Decode(bytes);
        ASSERT_TRUE(back);
        PixelFormat format = 0;
        GetImagePixelFormat(back, format);
        EXPECT_EQ(format, c.decoded);
        // Must come before Pixels, which decodes. It shows that the format was known from the
        // header.
        EXPECT_FALSE(ImagePixelsDecoded(back));
        EXPECT_EQ(Pixels(back), Pixels(image));
    }
}

// Formats a codec stores in another layout come back in that layout: GIF always as 8 bit,
// JPEG (lossy) as 24 bit or, for grey pictures, 8 bit.
TEST(ImagingCodecs, ConvertingRoundTrips)
{
    struct Case {
        Guid codec;
        PixelFormat format;
        PixelFormat decoded;
    };
    // Only layout and width are checked, since colours change when they are matched to a palette,
    // compressed with loss or cut in depth. The TIFF row is the one that keeps its layout,
    // premultiplied alpha included.
    const Case cases[] = {{ImageFormatGIF, PixelFormat1bppIndexed, PixelFormat8bppIndexed},
                          {ImageFormatGIF, PixelFormat24bppRGB, PixelFormat8bppIndexed},
                          {ImageFormatJPEG, PixelFormat32bppARGB, PixelFormat24bppRGB},
                          {ImageFormatBMP, PixelFormat48bppRGB, PixelFormat24bppRGB},
                          {ImageFormatPNG, PixelFormat16bppRGB565, PixelFormat24bppRGB},
                          {ImageFormatTIFF, PixelFormat32bppPARGB, PixelFormat32bppPARGB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        ImagePtr back = Decode(Encode(MakeTestBitmap(c.format, 11, 5), c.codec));
        ASSERT_TRUE(back);
        PixelFormat format = 0;
        GetImagePixelFormat(back, format);
        EXPECT_EQ(format, c.decoded);
        uint32_t w = 0;
        GetImageWidth(back, w);
        EXPECT_EQ(w, 11u);
    }
}

TEST(ImagingCodecs, JpegHeaderFirstScaledThumbnailAndResolution)
{
    ImagePtr image = MakeTestBitmap(PixelFormat24bppRGB, 64, 48);
    // Different values across and down, so mixing up the two axes would show.
    BitmapSetResolution(image, 300, 150);
    QByteArray jpeg = Encode(image, ImageFormatJPEG);
    ImagePtr back = Decode(jpeg);
    uint32_t w = 0;
    GetImageWidth(back, w);
    EXPECT_EQ(w, 64u);
    float dpi = 0;
    GetImageVerticalResolution(back, dpi);
    EXPECT_FLOAT_EQ(dpi, 150);
    EXPECT_FALSE(ImagePixelsDecoded(back));
    ImagePtr thumb;
    // A quarter of each side, a size a JPEG decoder can produce directly from its 8 x 8 blocks.
    ASSERT_EQ(GetImageThumbnail(back, 16, 12, thumb), Ok);
    EXPECT_FALSE(ImagePixelsDecoded(back)) << "the thumbnail came from a scaled decode";
    GetImageWidth(thumb, w);
    EXPECT_EQ(w, 16u);
}

TEST(ImagingCodecs, DamagedAndUnknownInputIsRejected)
{
    ImagePtr image;
    EXPECT_EQ(CreateBitmapFromBytes(QByteArray("not a picture"), image), UnknownImageFormat);
    EXPECT_FALSE(image);
    QByteArray png = Encode(MakeTestBitmap(PixelFormat24bppRGB, 40, 40), ImageFormatPNG);
    // Half the file still holds the header, so opening succeeds; the loss shows when the first
    // pixel is asked for.
    ImagePtr cut = Decode(png.left(png.size() / 2));
    ASSERT_TRUE(cut);
    ARGB c;
    EXPECT_NE(BitmapGetPixel(cut, 0, 0, c), Ok);
    // A header announcing a huge picture is refused before any allocation.
    QByteArray bmp = Encode(MakeTestBitmap(PixelFormat24bppRGB, 4, 4), ImageFormatBMP);
    // Overwrites width and height in the BMP header, both little-endian from bytes 18 and 22:
    // 0x00FFFFFF by 0x000FFFFF pixels, which at 3 bytes each would be about 48 TiB.
    bmp[18] = char(0xFF), bmp[19] = char(0xFF), bmp[20] = char(0xFF), bmp[21] = 0x00;
    bmp[22] = char(0xFF), bmp[23] = char(0xFF), bmp[24] = char(0x0F), bmp[25] = 0x00;
    EXPECT_EQ(CreateBitmapFromBytes(bmp, image), OutOfMemory);
}

TEST(ImagingCodecs, JpegLosslessRotationKeepsMetadata)
{
    ImagePtr image = MakeTestBitmap(PixelFormat24bppRGB, 32, 16);
    // The length is given so that the terminating zero counts as part of the value. The item below
    // points into this array, which therefore has to outlive the call.
    QByteArray text("Kamera\0", 7);
    PropertyItem item{0x010F, uint32_t(text.size()), PropertyTagTypeASCII, text.data()};
    ASSERT_EQ(SetPropertyItem(image, &item), Ok);
    ImagePtr jpeg = Decode(Encode(image, ImageFormatJPEG));
    uint32_t transform = EncoderValueTransformRotate90;
    // The parameter holds the address of transform, so that variable must live until the save is
    // done.
    EncoderParameter p{EncoderTransformation, 1, EncoderParameterValueTypeLong, &transform};
    // Both sides, 32 and 16, are whole multiples of the JPEG block sizes, so the turn leaves no
    // partial blocks at an edge. The width after it is the old height.
    ImagePtr rotated = Decode(Encode(jpeg, ImageFormatJPEG, {p}));
    uint32_t w = 0, count = 0;
    GetImageWidth(rotated, w);
    EXPECT_EQ(w, 16u);
    GetPropertyCount(rotated, count);
    EXPECT_GE(count, 1u);
    // Changed pixels cannot be transformed losslessly.
    ARGB c = 0;
    BitmapGetPixel(jpeg, 0, 0, c);
    // Writes back the colour just read. Nothing looks different, yet the picture counts as changed
    // and the kept file bytes can no longer be transformed.
    BitmapSetPixel(jpeg, 0, 0, c);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    EncoderParameters list{1, &p};
    EXPECT_EQ(SaveImageToStream(jpeg, &sink, EncoderFor(ImageFormatJPEG), &list), InvalidParameter);
}

TEST(ImagingTools, WrittenFilesAreReadByImageMagickAndTiffinfo)
{
    if (!Have("identify") || !Have("tiffinfo"))
        GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    QTemporaryDir dir;
    struct Case {
        Guid codec;
        PixelFormat format;
        const char* name;
        const char* expect;
    };
    const Case cases[] = {{ImageFormatBMP, PixelFormat8bppIndexed, "a.bmp", "BMP3 13x6"},
                          {ImageFormatPNG, PixelFormat4bppIndexed, "a.png", "PNG 13x6"},
                          {ImageFormatGIF, PixelFormat8bppIndexed, "a.gif", "GIF 13x6"},
                          {ImageFormatJPEG, PixelFormat24bppRGB, "a.jpg", "JPEG 13x6"},
                          {ImageFormatTIFF, PixelFormat24bppRGB, "a.tif", "TIFF 13x6"}};
    for (const Case& c : cases) {
        QString path = dir.filePath(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encode(MakeTestBitmap(c.format, 13, 6), c.codec));
        // Closed before the tool starts, so that all bytes have reached the file.
        f.close();
        EXPECT_TRUE(RunTool("identify", {path}).contains(c.expect)) << RunTool("identify", {path}).toStdString();
    }
    struct TiffCase {
        uint32_t compression;
        const char* expect;
    };
    // The CCITT schemes store one bit per pixel, so for them the encoder has to reduce the 24-bit
    // picture first. t is a copy that lives for one round, long enough for the parameter pointing
    // into it.
    for (TiffCase t : {TiffCase{EncoderValueCompressionLZW, "LZW"}, TiffCase{EncoderValueCompressionNone, "None"},
                       TiffCase{EncoderValueCompressionCCITT3, "CCITT Group 3"},
                       TiffCase{EncoderValueCompressionCCITT4, "CCITT Group 4"},
                       TiffCase{EncoderValueCompressionRle, "CCITT RLE"}}) {
        EncoderParameter p{EncoderCompression, 1, EncoderParameterValueTypeLong, &t.compression};
        QString path = dir.filePath("c.tif");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encode(MakeTestBitmap(PixelFormat24bppRGB, 40, 8), ImageFormatTIFF, {p}));
        f.close();
        EXPECT_TRUE(RunTool("tiffinfo", {path}).contains(QString("Compression Scheme: ") + t.expect))
            << RunTool("tiffinfo", {path}).toStdString();
    }
}

TEST(ImagingTools, PropertyItemsMatchExiftool)
{
    if (!Have("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    QTemporaryDir dir;
    QString path = dir.filePath("p.jpg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encode(MakeTestBitmap(PixelFormat24bppRGB, 16, 16), ImageFormatJPEG));
    }
    // Writes tags of several types into IFD0, the EXIF and the GPS directory, plus an
    // interoperability index that has the same tag number as GPSLatitudeRef.
    RunTool("exiftool", {"-q", "-overwrite_original", "-Make=Brevan", "-Model=X 1", "-ISO=400", "-ExposureTime=0.01",
                         "-FNumber=2.8", "-Orientation#=6", "-DateTimeOriginal=2024:05:06 07:08:09",
                         "-ExposureCompensation=-0.7", "-GPSLatitude=48.5", "-GPSLatitudeRef=N",
                         "-GPSLongitude=11.25", "-GPSAltitude=123.5", "-InteropIndex=R98", path});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ImagePtr image = Decode(f.readAll());
    EXPECT_FALSE(ImagePixelsDecoded(image));
    // Reads one item in the two steps the interface needs, size first and then the struct with its
    // value. The value is copied out because it is reached through a pointer that must not be used
    // after the local buffer is gone. An id the image lacks gives an empty array.
    auto item = [&](uint32_t id, uint16_t* type = nullptr) {
        uint32_t size = 0;
        QByteArray buffer;
        if (GetPropertyItemSize(image, id, size) != Ok)
            return buffer;
        buffer.resize(size);
        auto* p = reinterpret_cast<PropertyItem*>(buffer.data());
        EXPECT_EQ(GetPropertyItem(image, id, size, p), Ok);
        if (type)
            *type = p->type;
        return QByteArray(static_cast<const char*>(p->value), int(p->length));
    };
    // Every tag exiftool reports in IFD0, the EXIF IFD and the GPS IFD, by id and value.
    QJsonArray all = QJsonDocument::fromJson(RunTool("exiftool", {"-j", "-n", "-D", "-G1", path}).toUtf8()).array();
    ASSERT_EQ(all.size(), 1);
    QJsonObject tags = all[0].toObject();
    int compared = 0;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
        QString group = it.key().section(':', 0, 0);
        // These groups correspond to the ones the property items are taken from; the file's own
        // data, such as its size, are passed over.
        if (group != "IFD0" && group != "ExifIFD" && group != "GPS")
            continue;
        QJsonObject tag = it.value().toObject();
        auto id = uint32_t(tag["id"].toInt(-1));
        QJsonValue expected = tag["val"];
        SCOPED_TRACE(it.key().toStdString());
        uint16_t type = 0;
        QByteArray value = item(id, &type);
        ASSERT_FALSE(value.isEmpty());
        std::vector<double> numbers;
        const auto* b = reinterpret_cast<const uint8_t*>(value.constData());
        // Copied byte by byte because a value need not be aligned for a 32-bit read.
        auto u32 = [&](int at) { uint32_t v; std::memcpy(&v, b + at, 4); return v; };
        auto s32 = [&](int at) { int32_t v; std::memcpy(&v, b + at, 4); return v; };
        switch (type) {
        // The stored text ends in a zero that exiftool does not print, so it is removed before
        // comparing.
        case PropertyTagTypeASCII:
            EXPECT_EQ(QString::fromLatin1(value).remove(QChar(0)), expected.toVariant().toString());
            ++compared;
            continue;
        case PropertyTagTypeByte:
            for (int i = 0; i < value.size(); ++i)
                numbers.push_back(b[i]);
            break;
        case PropertyTagTypeShort:
            // Put together from the low byte first: the bytes 90 01 are 0x0190, an ISO value of
            // 400.
            for (int i = 0; i + 1 < value.size(); i += 2)
                numbers.push_back(b[i] | (b[i + 1] << 8));
            break;
        case PropertyTagTypeLong: case PropertyTagTypeSLONG:
            for (int i = 0; i + 3 < value.size(); i += 4)
                numbers.push_back(type == PropertyTagTypeLong ? double(u32(i)) : double(s32(i)));
            break;
        // Each fraction is a pair of 32-bit numbers, numerator first: 28 and 10 are 2.8. The
        // signed kind is needed for values such as -0.7.
        case PropertyTagTypeRational: case PropertyTagTypeSRational:
            for (int i = 0; i + 7 < value.size(); i += 8)
                numbers.push_back(type == PropertyTagTypeRational ? double(u32(i)) / u32(i + 4)
                                                                  : double(s32(i)) / s32(i + 4));
            break;
        default:
            continue; // undefined bytes are shown by exiftool in its own way
        }
        // The item holds degrees, minutes and seconds, while exiftool prints one decimal number:
        // 48, 30, 0 becomes 48.5.
        if (numbers.size() == 3 && (it.key() == "GPS:GPSLatitude" || it.key() == "GPS:GPSLongitude"))
            numbers = {numbers[0] + numbers[1] / 60 + numbers[2] / 3600};
        // A tag with several values arrives as one string with spaces between them. A single
        // number is turned into text with 17 digits, so nothing is lost on the way back to a
        // double.
        QStringList parts = expected.isString() ? expected.toString().split(' ') : QStringList{QString::number(expected.toDouble(), 'g', 17)};
        ASSERT_EQ(size_t(parts.size()), numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_NEAR(numbers[i], parts[int(i)].toDouble(), 1e-6);
        ++compared;
    }
    // Guards against a loop that passes because it skipped almost everything.
    EXPECT_GE(compared, 12);
    // The interoperability index (tag 1) is not taken for GPSLatitudeRef (GPS tag 1).
    EXPECT_EQ(item(0x0001), QByteArray("N\0", 2));

    QByteArray artist("Anna\0", 5);
    PropertyItem a{0x013B, uint32_t(artist.size()), PropertyTagTypeASCII, artist.data()};
    ASSERT_EQ(SetPropertyItem(image, &a), Ok);
    // A fraction of 2000 over 10, so 200. It replaces the 123.5 exiftool wrote, and its length of
    // 8 bytes is the two numbers together.
    uint32_t altitude[2] = {2000, 10};
    PropertyItem alt{0x0006, 8, PropertyTagTypeRational, altitude};
    ASSERT_EQ(SetPropertyItem(image, &alt), Ok);
    QString saved = dir.filePath("q.jpg");
    QFile out(saved);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(Encode(image, ImageFormatJPEG));
    out.close();
    // Reading the saved file shows the added artist and the replaced altitude, while ISO and
    // latitude, which were not touched, must have come through as well.
    EXPECT_EQ(RunTool("exiftool", {"-s3", "-Artist", saved}), "Anna");
    EXPECT_EQ(RunTool("exiftool", {"-n", "-s3", "-ISO", saved}), "400");
    EXPECT_EQ(RunTool("exiftool", {"-n", "-s3", "-GPSAltitude", saved}), "200");
    EXPECT_EQ(RunTool("exiftool", {"-n", "-s3", "-GPSLatitude", saved}), "48.5");
    // TIFF files carry them as well, and stay readable with their compression.
    for (uint32_t compression : {uint32_t(EncoderValueCompressionLZW), uint32_t(EncoderValueCompressionCCITT4)}) {
        QString tiff = dir.filePath("q.tif");
        QFile t(tiff);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        // Points at the loop variable, which lives until the save in this round is done.
        EncoderParameter p{EncoderCompression, 1, EncoderParameterValueTypeLong, &compression};
        t.write(Encode(image, ImageFormatTIFF, {p}));
        t.close();
        EXPECT_EQ(RunTool("exiftool", {"-s3", "-Artist", tiff}), "Anna");
        EXPECT_EQ(RunTool("exiftool", {"-n", "-s3", "-GPSAltitude", tiff}), "200");
        EXPECT_TRUE(RunTool("identify", {tiff}).contains("16x16")) << RunTool("identify", {tiff}).toStdString();
        // Reads the whole file and closes it within the lambda, so the image depends on the bytes
        // alone while other files are written.
        ImagePtr back = Decode([&] { QFile r(tiff); r.open(QIODevice::ReadOnly); return r.readAll(); }());
        uint32_t count = 0;
        GetPropertyCount(back, count);
        EXPECT_GE(count, 5u);
        ARGB c;
        // The last pixel of the last row, so the strip has to decode to its end.
        EXPECT_EQ(BitmapGetPixel(back, 15, 15, c), Ok);
        // A picture read from a TIFF carries its strip tags; saving it again writes new ones.
        for (const Guid& format : {ImageFormatTIFF, ImageFormatJPEG}) {
            QString again = dir.filePath(format == ImageFormatTIFF ? "r.tif" : "r.jpg");
            QFile r(again);
            ASSERT_TRUE(r.open(QIODevice::WriteOnly));
            r.write(Encode(back, format));
            r.close();
            EXPECT_TRUE(RunTool("identify", {again}).contains("16x16")) << RunTool("identify", {again}).toStdString();
            EXPECT_EQ(RunTool("exiftool", {"-s3", "-Artist", again}), "Anna");
        }
    }
}

TEST(ImagingDrawing, DrawsOnEveryDrawableFormat)
{
    for (PixelFormat format : {PixelFormat16bppRGB555, PixelFormat16bppRGB565, PixelFormat24bppRGB, PixelFormat32bppRGB,
                               PixelFormat32bppARGB, PixelFormat32bppPARGB, PixelFormat48bppRGB, PixelFormat64bppARGB}) {
        SCOPED_TRACE(format);
        ImagePtr image;
        ASSERT_EQ(CreateBitmapFromScan0(10, 10, 0, format, nullptr, image), Ok);
        GraphicsPtr g;
        ASSERT_EQ(GetImageGraphicsContext(image, g), Ok);
        EXPECT_EQ(GraphicsClear(g.get(), 0xFFFFFFFF), Ok);
        std::unique_ptr<Brush> brush;
        CreateSolidFill(0xFFFF0000, brush);
        std::unique_ptr<GraphicsPath> path;
        CreatePath(FillModeAlternate, path);
        // The circle fills the square from 2 to 8, so the pixel at 5,5 lies well inside and the
        // corner keeps the clear colour.
        EXPECT_EQ(FillEllipseI(g.get(), brush.get(), 2, 2, 6, 6), Ok);
        // Ends the drawing before pixels are read, so that everything drawn is in the image.
        DeleteGraphics(g);
        ARGB c = 0;
        ASSERT_EQ(BitmapGetPixel(image, 5, 5, c), Ok);
        EXPECT_EQ(c, 0xFFFF0000u);
        ASSERT_EQ(BitmapGetPixel(image, 0, 0, c), Ok);
        EXPECT_EQ(c, 0xFFFFFFFFu);
    }
    // These layouts cannot be drawn on; asking for a graphics reports this as OutOfMemory.
    for (PixelFormat format : {PixelFormat8bppIndexed, PixelFormat16bppGrayScale, PixelFormat16bppARGB1555}) {
        ImagePtr image;
        ASSERT_EQ(CreateBitmapFromScan0(4, 4, 0, format, nullptr, image), Ok);
        GraphicsPtr g;
        EXPECT_EQ(GetImageGraphicsContext(image, g), OutOfMemory);
    }
}

TEST(ImagingDrawing, ImageAttributesColorKeyAndMatrix)
{
    ImagePtr source;
    ASSERT_EQ(CreateBitmapFromScan0(2, 1, 0, PixelFormat32bppARGB, nullptr, source), Ok);
    BitmapSetPixel(source, 0, 0, 0xFF00FF00);
    BitmapSetPixel(source, 1, 0, 0xFF102030);
    ImagePtr target;
    ASSERT_EQ(CreateBitmapFromScan0(2, 1, 0, PixelFormat32bppARGB, nullptr, target), Ok);
    GraphicsPtr g;
    ASSERT_EQ(GetImageGraphicsContext(target, g), Ok);
    // A blue ground, so a pixel that is left out can be told from one drawn in black.
    GraphicsClear(g.get(), 0xFF0000FF);
    std::unique_ptr<ImageAttributes> a;
    CreateImageAttributes(a);
    // The lower and upper bound are the same, so the key matches this one green exactly.
    SetImageAttributesColorKeys(a.get(), ColorAdjustTypeBitmap, true, 0xFF00FF00, 0xFF00FF00);
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i)
        m.m[i][i] = 1;
    m.m[0][0] = 0; // no red
    SetImageAttributesColorMatrix(a.get(), ColorAdjustTypeBitmap, true, &m, nullptr, ColorMatrixFlagsDefault);
    ASSERT_EQ(DrawImageRectRectI(g.get(), source, Rect{0, 0, 2, 1}, Rect{0, 0, 2, 1}, UnitPixel, a.get(), nullptr, nullptr), Ok);
    DeleteGraphics(g);
    ARGB c = 0;
    BitmapGetPixel(target, 0, 0, c);
    EXPECT_EQ(c, 0xFF0000FFu) << "keyed pixel leaves the background";
    BitmapGetPixel(target, 1, 0, c);
    // With the red factor at zero 0x102030 becomes 0x002030; green and blue pass through the ones
    // on the diagonal.
    EXPECT_EQ(c, 0xFF002030u);
}

TEST(ImagingImages, SharedHandlesNeverFreeTwice)
{
    ImagePtr image = MakeTestBitmap(PixelFormat24bppRGB);
    // A weak pointer does not keep the image alive, so it shows when the last handle is gone: not
    // after the first reset, but after the second.
    std::weak_ptr<Image> watch = image;
    ImagePtr alias = image;
    image.reset();
    EXPECT_FALSE(watch.expired());
    alias.reset();
    EXPECT_TRUE(watch.expired());
}

// Seed corpus of the decoder fuzz targets, written only when FOTARIUM_FUZZ_CORPUS names a
// folder: small pictures of every decoder in several layouts.
TEST(ImagingFuzzSeeds, WriteSeedCorpus)
{
    if (qEnvironmentVariableIsEmpty("FOTARIUM_FUZZ_CORPUS"))
        GTEST_SKIP() << "FOTARIUM_FUZZ_CORPUS not set";
    QDir root(qEnvironmentVariable("FOTARIUM_FUZZ_CORPUS"));
    struct Seed {
        const char* folder;
        Guid codec;
        PixelFormat format;
    };
    const Seed seeds[] = {{"bmp", ImageFormatBMP, PixelFormat1bppIndexed},   {"bmp", ImageFormatBMP, PixelFormat4bppIndexed},
                          {"bmp", ImageFormatBMP, PixelFormat16bppRGB565},   {"bmp", ImageFormatBMP, PixelFormat32bppARGB},
                          {"png", ImageFormatPNG, PixelFormat4bppIndexed},   {"png", ImageFormatPNG, PixelFormat64bppARGB},
                          {"png", ImageFormatPNG, PixelFormat16bppGrayScale}, {"gif", ImageFormatGIF, PixelFormat8bppIndexed},
                          {"tiff", ImageFormatTIFF, PixelFormat1bppIndexed}, {"tiff", ImageFormatTIFF, PixelFormat24bppRGB},
                          {"tiff", ImageFormatTIFF, PixelFormat48bppRGB},    {"jpeg", ImageFormatJPEG, PixelFormat24bppRGB},
                          {"jpeg", ImageFormatJPEG, PixelFormat8bppIndexed}};
    // Counts on across the folders, so the 13 seeds are numbered 0 to 12 and no name is used
    // twice.
    int n = 0;
    for (const Seed& s : seeds) {
        ASSERT_TRUE(root.mkpath(s.folder));
        ImagePtr image = MakeTestBitmap(s.format, 9, 7);
        QByteArray text("Seed\0", 5);
        PropertyItem item{0x010E, uint32_t(text.size()), PropertyTagTypeASCII, text.data()};
        SetPropertyItem(image, &item);
        QFile f(root.filePath(QString("%1/seed%2").arg(s.folder).arg(n++)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encode(image, s.codec));
    }
    // The bitmap reader also gets every file of the BMP Suite, good, questionable and bad.
    const QString suite = testsupport::SharedFixtureDir() + QStringLiteral("/bmpsuite");
    // A missing suite is no failure; the seeds written above stay as they are.
    if (testsupport::SharedFixtureDir().isEmpty() || !QDir(suite).exists())
        return;
    for (const char* folder : {"g", "q", "b"}) {
        QDir from(suite + u'/' + QLatin1String(folder));
        for (const QString& name : from.entryList({"*.bmp"}, QDir::Files)) {
            const QString target = root.filePath(QString("bmp/suite-%1-%2").arg(QLatin1String(folder), name));
            // QFile::copy does not overwrite, so a file from an earlier run has to go first.
            QFile::remove(target);
            ASSERT_TRUE(QFile::copy(from.filePath(name), target));
        }
    }
}

TEST(ImagingTools, OrientationTagNeverRotatesAndQualityIsUsed)
{
    if (!Have("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    QTemporaryDir dir;
    QString path = dir.filePath("o.jpg");
    ImagePtr source = MakeTestBitmap(PixelFormat24bppRGB, 48, 16);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Encode(source, ImageFormatJPEG));
    }
    // Orientation 6 asks a viewer for a quarter turn. The size read below must still be the stored
    // 48 x 16, not 16 x 48.
    RunTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", path});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ImagePtr image = Decode(f.readAll());
    uint32_t w = 0, h = 0;
    GetImageWidth(image, w), GetImageHeight(image, h);
    EXPECT_EQ(w, 48u);
    EXPECT_EQ(h, 16u);
    uint32_t low = 5, high = 100;
    QByteArray small = Encode(source, ImageFormatJPEG, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &low}});
    QByteArray large = Encode(source, ImageFormatJPEG, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &high}});
    // One picture at quality 5 and at 100: if the parameter were ignored, both files would have
    // the same size.
    EXPECT_LT(small.size(), large.size());
    // One above the top of the range; the save must be refused, not carried out with the nearest
    // allowed value.
    uint32_t bad = 101;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    EncoderParameter p{EncoderQuality, 1, EncoderParameterValueTypeLong, &bad};
    EncoderParameters list{1, &p};
    EXPECT_EQ(SaveImageToStream(source, &sink, EncoderFor(ImageFormatJPEG), &list), InvalidParameter);
}

TEST(ImagingDrawing, PageUnitScalesByResolution)
{
    ImagePtr image;
    ASSERT_EQ(CreateBitmapFromScan0(120, 20, 0, PixelFormat24bppRGB, nullptr, image), Ok);
    BitmapSetResolution(image, 254, 254); // 10 pixels per millimetre
    GraphicsPtr g;
    ASSERT_EQ(GetImageGraphicsContext(image, g), Ok);
    ASSERT_EQ(SetPageUnit(g.get(), UnitMillimeter), Ok);
    std::unique_ptr<Brush> brush;
    CreateSolidFill(0xFFFFFFFF, brush);
    std::unique_ptr<GraphicsPath> path;
    CreatePath(FillModeAlternate, path);
    // Three sides of a box 10 by 1 millimetres; filling closes the fourth. At 10 pixels per
    // millimetre it covers 100 x 10 pixels, so column 95 is inside and column 105 still has the
    // black of the new bitmap.
    AddPathLine(path.get(), 0, 0, 10, 0);
    AddPathLine(path.get(), 10, 0, 10, 1);
    AddPathLine(path.get(), 10, 1, 0, 1);
    ASSERT_EQ(FillPath(g.get(), brush.get(), path.get()), Ok);
    DeleteGraphics(g);
    ARGB c = 0;
    BitmapGetPixel(image, 95, 5, c);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    BitmapGetPixel(image, 105, 5, c);
    EXPECT_EQ(c, 0xFF000000u);
}

// The high-quality modes average what they shrink away; the plain bilinear mode samples. A
// pattern with two dark columns in every eight, drawn at an eighth of its width, shows it:
// the average is three quarters white, the samples hit the dark columns.
TEST(ImagingDrawing, HighQualityModesShrinkWithAPrefilter)
{
    auto stripes = [](PixelFormat format) {
        ImagePtr image;
        EXPECT_EQ(CreateBitmapFromScan0(64, 8, 0, format, nullptr, image), Ok);
        if (format == PixelFormat8bppIndexed) {
            // Two words for Flags and Count, then 256 colours. Using 32-bit elements gives the
            // block the alignment the palette struct needs.
            std::vector<uint32_t> block(2 + 256);
            auto* palette = reinterpret_cast<ColorPalette*>(block.data());
            palette->Flags = 0;
            palette->Count = 256;
            // A grey ramp in which index and brightness are equal, so the indices 0 and 255
            // written below are black and white.
            for (int i = 0; i < 256; ++i)
                palette->Entries[i] = 0xFF000000u | uint32_t(i) * 0x010101u;
            EXPECT_EQ(SetImagePalette(image, palette), Ok);
        }
        // Columns 3 and 4 lie around the middle of each group of eight, exactly where a sampling
        // mode looks: the centre of target pixel 0 falls on 0.5 x 8 - 0.5 = 3.5.
        auto dark = [](int x) { return x % 8 == 3 || x % 8 == 4; };
        // Pixels of an indexed picture cannot be set by colour, so here the indices are written
        // through a lock.
        if (format == PixelFormat8bppIndexed) {
            BitmapData data;
            EXPECT_EQ(BitmapLockBits(image, nullptr, ImageLockModeWrite, format, &data), Ok);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 64; ++x)
                    static_cast<uint8_t*>(data.Scan0)[y * data.Stride + x] = dark(x) ? 0 : 255;
            EXPECT_EQ(BitmapUnlockBits(image, &data), Ok);
            return image;
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x)
                EXPECT_EQ(BitmapSetPixel(image, x, y, dark(x) ? 0xFF000000 : 0xFFFFFFFF), Ok);
        return image;
    };
    struct Case {
        PixelFormat format;
        InterpolationMode mode;
        Rect source; // drawn onto one row of source.Width / 8 pixels
        int low, high;
    };
    // Six white columns of eight average to 191, so the prefiltered modes must land between 180
    // and 202. Plain bilinear hits the dark pair and stays near 0.
    const Case cases[] = {
        {PixelFormat24bppRGB, InterpolationModeHighQuality, {0, 0, 64, 8}, 180, 202},
        {PixelFormat32bppARGB, InterpolationModeHighQualityBicubic, {0, 0, 64, 8}, 180, 202},
        {PixelFormat8bppIndexed, InterpolationModeHighQualityBilinear, {0, 0, 64, 8}, 180, 202},
        {PixelFormat24bppRGB, InterpolationModeHighQuality, {16, 0, 32, 8}, 180, 202}, // a part of the picture
        {PixelFormat24bppRGB, InterpolationModeBilinear, {0, 0, 64, 8}, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " mode " << c.mode << " from x " << c.source.X);
        ImagePtr source = stripes(c.format);
        // One target pixel for each group of eight columns: 8 for the whole width, 4 for the part
        // that is 32 wide.
        const int w = c.source.Width / 8;
        ImagePtr target;
        ASSERT_EQ(CreateBitmapFromScan0(w, 1, 0, PixelFormat24bppRGB, nullptr, target), Ok);
        GraphicsPtr g;
        ASSERT_EQ(GetImageGraphicsContext(target, g), Ok);
        ASSERT_EQ(SetInterpolationMode(g.get(), c.mode), Ok);
        ASSERT_EQ(DrawImageRectRectI(g.get(), source, Rect{0, 0, w, 1}, c.source, UnitPixel, nullptr, nullptr, nullptr), Ok);
        DeleteGraphics(g);
        for (int x = 0; x < w; ++x) {
            ARGB p = 0;
            BitmapGetPixel(target, x, 0, p);
            // The pattern is grey, so the blue byte stands for all three channels.
            EXPECT_GE(int(p & 0xFF), c.low) << x;
            EXPECT_LE(int(p & 0xFF), c.high) << x;
        }
    }
}

// ---- the fast paths, each against what the plain path gives ---------------------------

namespace {

// A photo-like picture: smooth gradients with a little noise.
ImagePtr PhotoLike(int w, int h, PixelFormat format = PixelFormat24bppRGB, uint32_t seed = 7)
{
    ImagePtr image;
    EXPECT_EQ(CreateBitmapFromScan0(w, h, 0, format, nullptr, image), Ok);
    BitmapData d;
    EXPECT_EQ(BitmapLockBits(image, nullptr, ImageLockModeWrite, format, &d), Ok);
    // Meant for layouts with one byte per channel, 3 or 4 bytes a pixel; the fourth byte is filled
    // as opaque below.
    const int bytes = PixelFormatBits(format) / 8;
    uint32_t r = seed;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(d.Scan0) + ptrdiff_t(y) * d.Stride;
        for (int x = 0; x < w; ++x) {
            // A linear congruential generator whose unsigned product wraps at 32 bits. The same
            // seed gives the same picture on every run, and the top four bits serve as noise from
            // 0 to 15.
            r = r * 1664525u + 1013904223u;
            const int n = int(r >> 28);
            // The ranges leave room for the noise, so no channel wraps around: at most 20 + 199 +
            // 15 = 234 here, 244 in the next and 143 in the third.
            row[bytes * x] = uint8_t(20 + x * 200 / w + n);
            row[bytes * x + 1] = uint8_t(10 + y * 220 / h + n);
            row[bytes * x + 2] = uint8_t(std::abs(128 - (x + 2 * y) % 256) + n);
            if (bytes == 4)
                row[bytes * x + 3] = 255;
        }
    }
    EXPECT_EQ(BitmapUnlockBits(image, &d), Ok);
    return image;
}

// A JPEG file of the picture; the open file holds it. head: what the caller read already.
ImagePtr FromFile(QFile& file, int64_t offset = 0, const QByteArray& head = QByteArray())
{
    // Hands over the file's descriptor with the range from offset to the end of the file, so the
    // QFile has to be open at this point.
    ImagePtr image;
    EXPECT_EQ(CreateBitmapFromFileHead(file.handle(), offset, file.size(), head, image), Ok);
    return image;
}

} // namespace

// Opened from a file, a JPEG reads its header and metadata alone; its picture, its
// properties and its pixels are those of the same bytes read whole.
TEST(ImagingFastPaths, JpegFromFileReadsHeaderFirstAndDecodesTheSame)
{
    QTemporaryDir dir;
    QStringList files;
    for (const QString& name : QDir(testsupport::FixtureDir() + QStringLiteral("/cameras")).entryList({"*.jpg"}))
        files << testsupport::FixtureDir() + QStringLiteral("/cameras/") + name;
    // A picture whose scan starts far beyond the first block read.
    const QString big = dir.filePath(QStringLiteral("big.jpg"));
    {
        QByteArray jpeg = Encode(PhotoLike(1600, 1200), ImageFormatJPEG); // scan data beyond the blocks read
        // Four bytes of marker and length go before these 65,520. The length field, 0xFFF2, counts
        // itself but not the marker, so it is two more than the filling.
        QByteArray app(0xFFF0, 'x');
        for (int i = 0; i < 3; ++i) // three APP15 segments before the frame
            jpeg.insert(2, QByteArray("\xFF\xEF\xFF\xF2", 4) + app.left(0xFFF0));
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three segments of 65,524 bytes put the frame header almost 200,000 bytes into the JPEG,
        // and the 100 bytes in front make every position in the file differ from that in the
        // picture.
        f.write(QByteArray(100, 'p') + jpeg); // read from an offset, as from a stream's position
    }
    files << big;
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Only the generated file has bytes in front of its picture.
        const int64_t offset = name == big ? 100 : 0;
        QByteArray whole = file.readAll().mid(offset);
        ImagePtr viaBytes = Decode(whole);
        // The bytes a caller has read already are taken as they are, however far they reach.
        for (const qsizetype headLength : {qsizetype(0), qsizetype(40), qsizetype(4096), whole.size()}) {
            SCOPED_TRACE(headLength);
            // Opened anew for each head length, because the comparison of pixels at the end of the
            // round decodes the image.
            ImagePtr viaFile = FromFile(file, offset, whole.left(headLength));
            ASSERT_TRUE(viaFile && viaBytes);
            // Shows that neither opening the file nor reading its metadata decoded the picture.
            EXPECT_FALSE(ImagePixelsDecoded(viaFile));
            uint32_t w1 = 0, w2 = 0, h1 = 0, h2 = 0, n1 = 0, n2 = 0;
            GetImageWidth(viaFile, w1), GetImageWidth(viaBytes, w2), GetImageHeight(viaFile, h1), GetImageHeight(viaBytes, h2);
            EXPECT_EQ(w1, w2);
            EXPECT_EQ(h1, h2);
            GetPropertyCount(viaFile, n1), GetPropertyCount(viaBytes, n2);
            ASSERT_EQ(n1, n2);
            // The lists are sized from the counts, which were asserted equal just before.
            std::vector<uint32_t> ids1(n1), ids2(n2);
            GetPropertyIdList(viaFile, n1, ids1.data()), GetPropertyIdList(viaBytes, n2, ids2.data());
            EXPECT_EQ(ids1, ids2);
            for (uint32_t id : ids1) {
                uint32_t s1 = 0, s2 = 0;
                GetPropertyItemSize(viaFile, id, s1), GetPropertyItemSize(viaBytes, id, s2);
                ASSERT_EQ(s1, s2) << id;
                // 64-bit elements align the buffer for a struct holding a pointer, and the added
                // one rounds up: a size of 20 gives 3 elements, 24 bytes.
                std::vector<uint64_t> b1(s1 / 8 + 1), b2(s2 / 8 + 1);
                auto* p1 = reinterpret_cast<PropertyItem*>(b1.data());
                auto* p2 = reinterpret_cast<PropertyItem*>(b2.data());
                GetPropertyItem(viaFile, id, s1, p1), GetPropertyItem(viaBytes, id, s2, p2);
                // The values are compared, not the structs, because the pointers inside lead to
                // different buffers.
                EXPECT_EQ(QByteArray(static_cast<const char*>(p1->value), p1->length),
                          QByteArray(static_cast<const char*>(p2->value), p2->length))
                    << id;
        }
        EXPECT_EQ(Pixels(viaFile), Pixels(viaBytes));
        }
        // The other ways to pixels of a picture not yet decoded read the rest of the file too.
        ImagePtr reducedFile, reducedBytes, thumbFile, thumbBytes;
        // Each call gets a newly opened image. One whose pixels were already decoded would not
        // need the rest of the file and so would not test this route.
        EXPECT_EQ(DecodeImageReduced(FromFile(file, offset), 160, 120, 1 << 26, reducedFile), Ok);
        EXPECT_EQ(DecodeImageReduced(Decode(whole), 160, 120, 1 << 26, reducedBytes), Ok);
        EXPECT_EQ(GetImageThumbnail(FromFile(file, offset), 64, 48, thumbFile), Ok);
        EXPECT_EQ(GetImageThumbnail(Decode(whole), 64, 48, thumbBytes), Ok);
        ASSERT_TRUE(reducedFile && reducedBytes && thumbFile && thumbBytes);
        EXPECT_EQ(Pixels(reducedFile), Pixels(reducedBytes));
        EXPECT_EQ(Pixels(thumbFile), Pixels(thumbBytes));
    }
}

// Decoders write into reused memory: what was there before never shows, not even in the
// bytes that pad a row (a BMP holds them).
TEST(ImagingFastPaths, ReusedPixelMemoryLeavesNoTrace)
{
    // An odd width leaves one padding byte in each row, the place where old memory could show
    // through.
    const QByteArray jpeg = Encode(PhotoLike(1001, 700), ImageFormatJPEG); // 3003 bytes a row, padded to 3004
    QByteArray first;
    for (uint8_t garbage : {0x00, 0xA5, 0xFF}) {
        {
            // A block of the same size filled and given back to the pool.
            ImagePtr filler;
            ASSERT_EQ(CreateBitmapFromScan0(1001, 700, 0, PixelFormat24bppRGB, nullptr, filler), Ok);
            BitmapData d;
            ASSERT_EQ(BitmapLockBits(filler, nullptr, ImageLockModeWrite, PixelFormat24bppRGB, &d), Ok);
            // Stride times height covers the padding too, not just the picture bytes. The block
            // goes back when filler ends with this scope.
            std::memset(d.Scan0, garbage, size_t(d.Stride) * d.Height);
            ASSERT_EQ(BitmapUnlockBits(filler, &d), Ok);
        }
        const QByteArray bmp = Encode(Decode(jpeg), ImageFormatBMP);
        // The first round, with zeros as the old content, sets the reference that the rounds with
        // 0xA5 and 0xFF must match byte for byte.
        if (first.isEmpty())
            first = bmp;
        EXPECT_EQ(bmp, first) << int(garbage);
    }
}

// High-quality shrinking of a JPEG not yet decoded starts from a DCT-scaled decode: the
// result is, on average over all channels, within one level of shrinking the whole picture.
TEST(ImagingFastPaths, ShrinkingFromAScaledDecodeLooksTheSame)
{
    const QByteArray jpeg = Encode(PhotoLike(3200, 2400), ImageFormatJPEG);
    // Shrinks the picture by drawing it into a smaller bitmap. With decodeFirst a pixel is read
    // beforehand, which decodes everything and so keeps the drawing off the scaled decode.
    auto shrink = [&](bool decodeFirst, int w, int h) {
        ImagePtr source = Decode(jpeg);
        if (decodeFirst) {
            ARGB c;
            EXPECT_EQ(BitmapGetPixel(source, 0, 0, c), Ok);
        }
        ImagePtr target;
        EXPECT_EQ(CreateBitmapFromScan0(w, h, 0, PixelFormat24bppRGB, nullptr, target), Ok);
        {
            // The inner scope ends the graphics before the target's pixels are read.
            GraphicsPtr g;
            EXPECT_EQ(GetImageGraphicsContext(target, g), Ok);
            EXPECT_EQ(SetInterpolationMode(g.get(), InterpolationModeHighQuality), Ok);
            EXPECT_EQ(DrawImageRectI(g.get(), source, 0, 0, w, h), Ok);
        }
        // Makes sure the two runs took different routes: if drawing had decoded the source in
        // full, the comparison below would prove nothing.
        EXPECT_EQ(ImagePixelsDecoded(source), decodeFirst);
        return Pixels(target);
    };
    // The sides shrink by 12.5 and by exactly 4; the last size also changes the proportions, 20
    // across against 26.7 down.
    for (const auto& [w, h] : {std::pair{256, 192}, std::pair{800, 600}, std::pair{160, 90}}) {
        SCOPED_TRACE(w);
        const QByteArray whole = shrink(true, w, h), scaled = shrink(false, w, h);
        ASSERT_EQ(whole.size(), scaled.size());
        double sum = 0;
        // Bytes go through uint8_t first, since a plain char may be signed and 200 would count as
        // -56.
        for (qsizetype i = 0; i < whole.size(); ++i)
            sum += std::abs(int(uint8_t(whole[i])) - int(uint8_t(scaled[i])));
        EXPECT_LE(sum / double(whole.size()), 1.0);
    }
}

// The colour matrix and gamma in fixed point against the float computation of every pixel
// (the general path, which stays for everything else): one level at most, per channel.
TEST(ImagingFastPaths, ColourMatrixInFixedPointEqualsTheFloatPath)
{
    const ColorMatrix identity{{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};
    ColorMatrix contrast = identity, mix = identity, grey = identity;
    for (int i = 0; i < 3; ++i) {
        // Contrast with an offset that pushes values out of range on both sides: 0 becomes -0.12
        // and 1 becomes 1.23, so clamping is tested as well.
        contrast.m[i][i] = 1.35f;
        contrast.m[4][i] = -0.12f;
        // Rows are the input channels and columns the output ones. All three columns get the same
        // weights, which add up to 1, so white stays white and the result is grey.
        for (int j = 0; j < 3; ++j)
            grey.m[i][j] = i == 0 ? 0.222f : i == 1 ? 0.7067f : 0.0713f;
    }
    // Channels that feed into each other, one with a negative factor, and a small constant on red
    // alone: swapping rows and columns would give other colours.
    mix.m[0][1] = 0.31f, mix.m[2][0] = -0.4f, mix.m[1][2] = 0.77f, mix.m[4][0] = 0.05f;
    struct Case {
        const ColorMatrix* matrix;
        float gamma; // 0: none
    };
    const Case cases[] = {{&contrast, 0}, {&mix, 0}, {&grey, 0}, {&identity, 2.2f}, {&mix, 0.45f}, {&contrast, 1.8f}};
    for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB}) {
        const ImagePtr source = PhotoLike(700, 420, format);
        const QByteArray in = Pixels(source);
        const int bytes = PixelFormatBits(format) / 8;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << format << " gamma " << c.gamma);
            std::unique_ptr<ImageAttributes> a;
            ASSERT_EQ(CreateImageAttributes(a), Ok);
            ASSERT_EQ(SetImageAttributesColorMatrix(a.get(), ColorAdjustTypeDefault, true, c.matrix, nullptr,
                                                    ColorMatrixFlagsDefault),
                      Ok);
            if (c.gamma) {
                ASSERT_EQ(SetImageAttributesGamma(a.get(), ColorAdjustTypeDefault, true, c.gamma), Ok);
            }
            ImagePtr target;
            ASSERT_EQ(CreateBitmapFromScan0(700, 420, 0, format, nullptr, target), Ok);
            {
                GraphicsPtr g;
                ASSERT_EQ(GetImageGraphicsContext(target, g), Ok);
                // Source and target have the same size, so no interpolation takes part and each
                // pixel can be compared with its own source pixel.
                ASSERT_EQ(DrawImageRectRectI(g.get(), source, Rect{0, 0, 700, 420}, Rect{0, 0, 700, 420}, UnitPixel,
                                             a.get(), nullptr, nullptr),
                          Ok);
            }
            const QByteArray out = Pixels(target);
            int worst = 0;
            // Steps by whole pixels; the fourth byte of the 32-bit layout is passed over.
            for (qsizetype p = 0; p + bytes <= in.size(); p += bytes) {
                // Memory holds blue, green, red, so the channels are read backwards to match the
                // matrix order. Alpha is 1 for both formats.
                float v[4] = {uint8_t(in[p + 2]) / 255.f, uint8_t(in[p + 1]) / 255.f, uint8_t(in[p]) / 255.f, 1.f};
                for (int j = 0; j < 3; ++j) {
                    float r = v[0] * c.matrix->m[0][j] + v[1] * c.matrix->m[1][j] + v[2] * c.matrix->m[2][j] +
                              v[3] * c.matrix->m[3][j] + c.matrix->m[4][j];
                    // Clamped before the gamma, because a power with a fractional exponent is not
                    // a number for negative input.
                    r = std::clamp(r, 0.f, 1.f);
                    if (c.gamma)
                        r = std::pow(r, c.gamma);
                    const int expected = int(std::lround(r * 255));
                    // Column 0 is red and lies at byte 2 of the pixel, column 2 is blue at byte 0.
                    // The largest difference is kept, so a single bad pixel fails the case.
                    worst = std::max(worst, std::abs(expected - int(uint8_t(out[p + 2 - j]))));
                }
            }
            EXPECT_LE(worst, 1);
        }
    }
}

namespace {

// The pixels of a picture file, decoded by the layer, as ARGB rows.
QImage DecodedArgb(const QString& path)
{
    // Any failure gives a null QImage, which callers test for before comparing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    ImagePtr image;
    if (CreateBitmapFromBytes(f.readAll(), image) != Ok)
        return {};
    uint32_t w = 0, h = 0;
    GetImageWidth(image, w);
    GetImageHeight(image, h);
    BitmapData data;
    if (BitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok)
        return {};
    QImage out(int(w), int(h), QImage::Format_ARGB32);
    // Copied row by row because the lock's stride and the QImage's line length need not be the
    // same. The 32-bit ARGB words have the same layout on both sides.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(out.scanLine(int(y)), static_cast<const uint8_t*>(data.Scan0) + y * uint32_t(data.Stride), 4 * w);
    BitmapUnlockBits(image, &data);
    return out;
}

// Runs ImageMagick's convert; false, with a failure, when it fails.
bool Convert(const QStringList& args)
{
    QProcess p;
    p.start("convert", args);
    // Finishing in time is not enough: a crash or a non-zero exit code counts as failure too.
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    ADD_FAILURE() << "convert " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    return false;
}

// Pixels that differ; colours count only where both are visible.
int DifferentPixels(const QImage& ours, const QImage& theirs)
{
    // A negative result cannot be taken for a match, as callers compare with 0.
    if (ours.size() != theirs.size())
        return -1;
    int n = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
            // Two fully transparent pixels match whatever colour they hold, 0x00FF0000 and 0 for
            // example. A visible pixel against a transparent one counts as different.
            n += (qAlpha(a) || qAlpha(b)) && a != b;
        }
    return n;
}

} // namespace

// A first frame that lies partly outside the logical screen is clipped to it, and what it
// leaves uncovered shows the background: the picture ImageMagick's coalescing gives.
TEST(ImagingTools, GifFramesAreClippedToTheScreen)
{
    if (!Have("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList options;
        int screenWidth = 0, screenHeight = 0; // written over the file's when set
    };
    // A 10 x 10 frame at 5,5 on a 12 x 12 screen reaches column 14, so 7 x 7 pixels of it remain.
    // In the last case the screen ends at 4, before the frame begins, and the background is all
    // there is.
    const Case cases[] = {
        {"right and below", {"-page", "12x12+5+5"}},
        {"interlaced", {"-interlace", "GIF", "-page", "12x12+5+5"}},
        {"with transparency", {"-fuzz", "20%", "-transparent", "yellow", "-page", "12x12+5+5"}},
        {"larger than the screen", {"-page", "10x10+0+0"}, 7, 6},
        {"outside the screen", {"-page", "12x12+5+5"}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString gif = dir.filePath("frame.gif"), check = dir.filePath("frame.png");
        // The -page option comes after the gradient is made, so it moves the frame without
        // changing its size.
        ASSERT_TRUE(Convert(QStringList{"-size", "10x10", "gradient:yellow-blue", "-colors", "16"} + c.options + QStringList{gif}));
        if (c.screenWidth) {
            QFile f(gif);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // The screen size follows the 6-byte signature in a GIF, as two little-endian 16-bit
            // numbers. Patching it makes the screen smaller than the file's own frame; the zeros
            // are the high bytes.
            const char screen[4] = {char(c.screenWidth), 0, char(c.screenHeight), 0};
            f.seek(6);
            f.write(screen, 4);
        }
        // Runs after the patch, so both readers see the same bytes.
        ASSERT_TRUE(Convert({gif, "-coalesce", check}));
        QImage ours = DecodedArgb(gif), theirs = QImage(check).convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(DifferentPixels(ours, theirs), 0) << ours.width() << "x" << ours.height();
    }
}

// 16-bit TIFF samples become 8 bits by x 255 / 65535 rounded to nearest, in the layouts
// the reader meets (grey, grey with alpha, colour with alpha, planes, tiles, LZW, either
// byte order), against ImageMagick's 16-bit reading of the same files; 8-bit tiled and
// grey-with-alpha pictures come out as stored.
TEST(ImagingTools, TiffSamplesAgainstImageMagick)
{
    if (!Have("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    QTemporaryDir dir;
    // Alpha rises along the diagonal from 0 at the top left to 68/70 at the bottom right of a 40 x
    // 30 picture, so many different values are met.
    const QStringList alpha{"-alpha", "set", "-channel", "A", "-fx", "(i+j)/(w+h)", "+channel"};
    const QStringList grey{"-colorspace", "gray"}, tiles{"-define", "tiff:tile-geometry=16x16"};
    const QStringList d16{"-depth", "16"}, d8{"-depth", "8"};
    struct Case {
        const char* name;
        QStringList options;
    };
    const Case cases[] = {
        {"grey", grey + d16},
        {"grey and alpha", grey + alpha + d16},
        {"colour", d16},
        {"colour and alpha", alpha + d16},
        {"planes", d16 + QStringList{"-interlace", "plane"}},
        {"tiles", d16 + tiles},
        {"grey tiles", grey + d16 + tiles},
        {"tiles with alpha", alpha + d16 + tiles},
        {"LZW", d16 + QStringList{"-compress", "lzw"}},
        {"big-endian", d16 + QStringList{"-endian", "MSB"}},
        {"8-bit tiles", d8 + tiles},
        {"8-bit grey and alpha", grey + alpha + d8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tif = dir.filePath("samples.tif"), check = dir.filePath("samples.png");
        // The fixed seed makes the random plasma the same on each run.
        ASSERT_TRUE(Convert(QStringList{"-seed", "4", "-size", "40x30", "plasma:fractal"} + c.options + QStringList{tif}));
        // Written as 16-bit RGBA whatever the source layout, so the reference is not narrowed
        // before the test does it itself.
        ASSERT_TRUE(Convert({tif, "-depth", "16", "png64:" + check}));
        QImage sixteen = QImage(check).convertToFormat(QImage::Format_RGBA64);
        QImage theirs(sixteen.size(), QImage::Format_ARGB32);
        for (int y = 0; y < sixteen.height(); ++y)
            for (int x = 0; x < sixteen.width(); ++x) {
                // Four 16-bit samples to a pixel, in the order red, green, blue, alpha.
                const auto* p = reinterpret_cast<const quint16*>(sixteen.constScanLine(y)) + 4 * x;
                // Half the divisor is added to round to nearest: 128 gives 65407 / 65535 = 0 and
                // 129 gives 65662 / 65535 = 1. The largest sum, 16,744,192, fits in 32 bits. An
                // 8-bit sample widened to 16 bits comes back unchanged.
                auto narrow = [](quint16 v) { return int((uint32_t(v) * 255 + 32767) / 65535); };
                theirs.setPixel(x, y, qRgba(narrow(p[0]), narrow(p[1]), narrow(p[2]), narrow(p[3])));
            }
        QImage ours = DecodedArgb(tif);
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(DifferentPixels(ours, theirs), 0);
    }
}

// A matrix that only scales alpha (a layer's opacity) gives what the general matrix
// path gives.
TEST(ImagingDrawing, AlphaOnlyMatrixAsTheGeneralPath)
{
    ImagePtr source;
    ASSERT_EQ(CreateBitmapFromScan0(256, 1, 0, PixelFormat32bppARGB, nullptr, source), Ok);
    // One pixel for each alpha from 0 to 255, all of the same colour, so x is also the alpha of
    // the source.
    for (int x = 0; x < 256; ++x)
        BitmapSetPixel(source, x, 0, ARGB(x) << 24 | 0x336699u);
    // Draws the same row onto a new transparent target, so what is drawn is not mixed with any
    // background.
    auto DrawWith = [&](float Nudge) {
        ImagePtr target;
        EXPECT_EQ(CreateBitmapFromScan0(256, 1, 0, PixelFormat32bppARGB, nullptr, target), Ok);
        GraphicsPtr g;
        EXPECT_EQ(GetImageGraphicsContext(target, g), Ok);
        std::unique_ptr<ImageAttributes> a;
        CreateImageAttributes(a);
        ColorMatrix m{};
        for (int i = 0; i < 5; ++i)
            m.m[i][i] = 1;
        m.m[3][3] = 128.f / 255.f;
        m.m[4][0] = Nudge; // any other entry takes the general path
        SetImageAttributesColorMatrix(a.get(), ColorAdjustTypeDefault, true, &m, nullptr, ColorMatrixFlagsDefault);
        EXPECT_EQ(DrawImageRectRectI(g.get(), source, Rect{0, 0, 256, 1}, Rect{0, 0, 256, 1}, UnitPixel, a.get(), nullptr, nullptr), Ok);
        DeleteGraphics(g);
        return target;
    };
    // The nudge adds a billionth to red, far less than half a level, so it selects the other route
    // without changing the expected colour.
    const ImagePtr Fast = DrawWith(0), General = DrawWith(1e-9f);
    for (int x = 0; x < 256; ++x) {
        ARGB f = 0, g = 0;
        BitmapGetPixel(Fast, x, 0, f);
        BitmapGetPixel(General, x, 0, g);
        EXPECT_EQ(f, g) << x;
        // The product is rounded once, at the end: alpha 100 at 128/255 is 50.196 and gives 50,
        // and 255 gives 128.
        EXPECT_EQ(f >> 24, ARGB(std::lround(x / 255.f * (128.f / 255.f) * 255))) << x;
    }
}
