// Decoding for display at a reduced size: the JPEG's DCT scales, a TIFF's reduced-resolution
// pictures, the pixel budget checked before anything is decoded, and data that end early.

#include "platform/imaging/Imaging.h"
#include "platform/imaging/tests/TestTiff.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace platform::imaging;

namespace {

QByteArray JpegBytes(int w, int h)
{
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 85);
    return bytes;
}

struct Decoded {
    Status status;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t grey = 0;
};

Decoded Reduce(const QByteArray& bytes, uint32_t w, uint32_t h, uint64_t budget)
{
    ImagePtr image;
    Status s = CreateBitmapFromBytes(bytes, image);
    if (s != Ok)
        return {s};
    ImagePtr reduced;
    s = DecodeImageReduced(image, w, h, budget, reduced);
    // The picture handed in stays undecoded: only the copy holds pixels.
    EXPECT_FALSE(ImagePixelsDecoded(image));
    if (s != Ok)
        return {s};
    Decoded d{Ok};
    GetImageWidth(reduced, d.width);
    GetImageHeight(reduced, d.height);
    ARGB c = 0;
    BitmapGetPixel(reduced, 0, 0, c);
    d.grey = uint8_t(c & 0xFF);
    return d;
}

} // namespace

TEST(ReducedDecode, JpegTakesTheSmallestCoveringScaleWithinTheBudget)
{
    const QByteArray jpeg = JpegBytes(2000, 1000);
    struct Case {
        uint32_t w, h;
        uint64_t budget;
        Status status;
        uint32_t outW, outH;
    } cases[] = {
        {250, 125, 1u << 24, Ok, 250, 125},   // 1/8
        {300, 100, 1u << 24, Ok, 500, 250},   // 1/4 covers the width
        {2000, 1000, 1u << 24, Ok, 2000, 1000},
        {2000, 1000, 1000000, OutOfMemory, 0, 0}, // the full size is beyond the budget
        {250, 125, 250 * 125, Ok, 250, 125}, // exactly the budget
    };
    for (const Case& c : cases) {
        const Decoded d = Reduce(jpeg, c.w, c.h, c.budget);
        EXPECT_EQ(d.status, c.status) << c.w << "x" << c.h;
        EXPECT_EQ(d.width, c.outW);
        EXPECT_EQ(d.height, c.outH);
    }
}

TEST(ReducedDecode, JpegThatEndsEarlyFails)
{
    const QByteArray jpeg = JpegBytes(800, 600);
    EXPECT_EQ(Reduce(jpeg.left(jpeg.size() / 2), 100, 75, 1u << 24).status, GenericError);
    EXPECT_NE(Reduce(jpeg.left(20), 100, 75, 1u << 24).status, Ok);
    EXPECT_EQ(Reduce(jpeg, 100, 75, 1u << 24).status, Ok);
}

TEST(ReducedDecode, TiffUsesItsReducedPictures)
{
    using testtiff::TPicture;
    // The full picture claims 12000 x 12000 but holds 16 bytes; two reductions are real.
    const QByteArray tiff = testtiff::Make({{12000, 12000, 0, 10, false}, {600, 600, 1, 60}, {150, 150, 1, 150}});
    struct Case {
        uint32_t w, h;
        uint64_t budget;
        Status status;
        uint32_t size;
        uint8_t grey;
    } cases[] = {
        {140, 140, 1u << 26, Ok, 150, 150},
        {500, 500, 1u << 26, Ok, 600, 60},
        {5000, 5000, 1u << 26, Ok, 600, 60},  // nothing covers and fits: the largest that fits
        {500, 500, 100000, Ok, 150, 150},     // 600 x 600 is beyond this budget
        {140, 140, 10000, OutOfMemory, 0, 0}, // nothing fits
    };
    for (const Case& c : cases) {
        const Decoded d = Reduce(tiff, c.w, c.h, c.budget);
        EXPECT_EQ(d.status, c.status) << c.w << " " << c.budget;
        EXPECT_EQ(d.width, c.size);
        EXPECT_EQ(d.height, c.size);
        EXPECT_EQ(d.grey, c.grey);
    }
    // A reduction of another aspect, or one not marked as reduced, is no stand-in.
    const QByteArray others = testtiff::Make({{12000, 12000, 0, 10, false}, {600, 300, 1, 60}, {150, 150, 0, 150}});
    EXPECT_EQ(Reduce(others, 140, 140, 1u << 26).status, OutOfMemory);
    // A plain TIFF within the budget is decoded whole.
    const Decoded plain = Reduce(testtiff::Make({{64, 32, 0, 77}}), 10, 5, 1u << 20);
    EXPECT_EQ(plain.status, Ok);
    EXPECT_EQ(plain.width, 64u);
    EXPECT_EQ(plain.grey, 77);
    // A header of 30000 x 30000 is refused before anything else.
    ImagePtr image;
    EXPECT_EQ(CreateBitmapFromBytes(testtiff::Make({{30000, 30000, 0, 10, false}}), image), OutOfMemory);
}

TEST(ReducedDecode, DecodedPicturesAnswerThemselves)
{
    ImagePtr image;
    ASSERT_EQ(CreateBitmapFromScan0(40, 30, 0, PixelFormat24bppRGB, nullptr, image), Ok);
    ImagePtr reduced;
    EXPECT_EQ(DecodeImageReduced(image, 4, 3, 100, reduced), Ok);
    EXPECT_EQ(reduced, image);
    EXPECT_EQ(DecodeImageReduced(image, 0, 3, 100, reduced), InvalidParameter);
    EXPECT_EQ(reduced, nullptr);
}
