// Decoding a 24-megapixel JPEG: all pixels, and a 160-pixel thumbnail through the scaled
// decode. With FOTARIUM_BENCH_JPEG set, the generated file is also written there, so the
// same file can be timed with djpeg.

#include "platform/imaging/Imaging.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace platform::imaging;

namespace {

// Built on the first call and kept. The benchmarks fetch it before their timed loops, so making
// the picture is not part of a result.
const QByteArray& Jpeg24MP()
{
    static const QByteArray bytes = [] {
        ImagePtr image;
        CreateBitmapFromScan0(6000, 4000, 0, PixelFormat24bppRGB, nullptr, image);
        BitmapData d;
        BitmapLockBits(image, nullptr, ImageLockModeWrite, PixelFormat24bppRGB, &d);
        for (int y = 0; y < 4000; ++y) {
            auto* row = static_cast<uint8_t*>(d.Scan0) + ptrdiff_t(y) * d.Stride;
            for (int x = 0; x < 6000; ++x) {
                // Blue is a wave along x and red one along y, both between 28 and 228. Green is x
                // xor y, fine detail that changes from pixel to pixel: x 5 and y 3 give 6.
                row[3 * x] = uint8_t(128 + 100 * std::sin(x * 0.01));
                row[3 * x + 1] = uint8_t((x ^ y) & 0xFF);
                row[3 * x + 2] = uint8_t(128 + 100 * std::cos(y * 0.013));
            }
        }
        BitmapUnlockBits(image, &d);
        Guid jpeg;
        for (const ImageCodecInfo& c : GetImageEncoders())
            if (c.FormatID == ImageFormatJPEG)
                jpeg = c.Clsid;
        uint32_t quality = 90;
        EncoderParameter p{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality};
        EncoderParameters list{1, &p};
        QByteArray out;
        SaveImageToBytes(image, jpeg, &list, out);
        if (!qEnvironmentVariableIsEmpty("FOTARIUM_BENCH_JPEG")) {
            QFile f(qEnvironmentVariable("FOTARIUM_BENCH_JPEG"));
            if (f.open(QIODevice::WriteOnly))
                f.write(out);
        }
        return out;
    }();
    return bytes;
}

void DecodeFull(benchmark::State& state)
{
    const QByteArray& bytes = Jpeg24MP();
    for (auto _ : state) {
        // A new image in every round, because one that is decoded keeps its pixels.
        ImagePtr image;
        CreateBitmapFromBytes(bytes, image);
        ARGB c = 0;
        // Opening reads just the header; asking for one pixel is what makes the whole picture
        // decode.
        BitmapGetPixel(image, 0, 0, c);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(DecodeFull)->Unit(benchmark::kMillisecond);

void DecodeThumbnail160(benchmark::State& state)
{
    const QByteArray& bytes = Jpeg24MP();
    for (auto _ : state) {
        ImagePtr image, thumb;
        CreateBitmapFromBytes(bytes, image);
        // 6000 x 4000 reduced to 160 wide is 106.7 high, hence 107. No pixel of the full picture
        // is asked for.
        GetImageThumbnail(image, 160, 107, thumb);
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(DecodeThumbnail160)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// A true-colour picture saved as GIF goes through the palette matcher.
void EncodeGifFromTrueColour(benchmark::State& state)
{
    ImagePtr image;
    CreateBitmapFromBytes(Jpeg24MP(), image);
    ImagePtr part;
    // Decoding and cutting out the 6-megapixel part happen before the timed loop, which leaves the
    // conversion to a palette and the GIF encoding to be measured.
    CloneBitmapAreaI(0, 0, 3000, 2000, PixelFormat24bppRGB, image, part);
    Guid gif;
    for (const ImageCodecInfo& c : GetImageEncoders())
        if (c.FormatID == ImageFormatGIF)
            gif = c.Clsid;
    for (auto _ : state) {
        QByteArray out;
        SaveImageToBytes(part, gif, nullptr, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(EncodeGifFromTrueColour)->Unit(benchmark::kMillisecond);

} // namespace
