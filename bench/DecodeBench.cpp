// The full decode of one 24-megapixel JPEG (6000 x 4000, photo-like, quality 90) held in
// memory, beside libjpeg-turbo's own tjbench decoding the same file: the imaging layer's
// header, metadata and pixels against the bare library. tjbench reports its own time per
// decode, which is what its benchmark counts.

#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "platform/imaging/Imaging.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace gp = platform::imaging;

namespace {

constexpr int W = 6000, H = 4000;

struct Picture {
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;

    Picture()
    {
        RegisterKorGraphicCodecs();
        auto g = TKorGraphic::CreateNew(W, H, PixelFormat24bppRGB);
        TBitmapData d;
        g->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeWrite, PixelFormat24bppRGB, d);
        uint32_t r = 5;
        for (int y = 0; y < H; ++y) {
            auto* row = static_cast<uint8_t*>(d.Scan0) + ptrdiff_t(y) * d.Stride;
            for (int x = 0; x < W; ++x) {
                r = r * 1664525u + 1013904223u;
                const int n = int(r >> 28);
                row[3 * x] = uint8_t(128 + 90 * std::sin(x * 0.004 + y * 0.001) + n);
                row[3 * x + 1] = uint8_t(120 + 80 * std::cos(y * 0.003) + n);
                row[3 * x + 2] = uint8_t(40 + (x + y) * 150 / (W + H) + n);
            }
        }
        g->UnlockBits(d);
        TKorSaveParams params = DefaultSaveParams();
        params.Quality = 90;
        file = dir.filePath(QStringLiteral("photo24mp.jpg"));
        g->SaveToFileWithParams(file, ImageFormatJPEG, params);
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
};

const Picture& Jpeg()
{
    static const Picture picture;
    return picture;
}

void BM_DecodeFull24MP(benchmark::State& state)
{
    const QByteArray& bytes = Jpeg().bytes;
    for (auto _ : state) {
        gp::ImagePtr image;
        if (gp::CreateBitmapFromBytes(bytes, image) != gp::Ok)
            state.SkipWithError("not decoded");
        gp::ARGB c = 0;
        gp::BitmapGetPixel(image, 0, 0, c); // the pixels are decoded here
        benchmark::DoNotOptimize(c);
    }
}

// tjbench's time for one decode of the same file (it decodes for about a second and
// reports megapixels per second).
void BM_PeerTjbenchDecode24MP(benchmark::State& state)
{
    const QString file = Jpeg().file;
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("tjbench"), {file, QStringLiteral("-benchtime"), QStringLiteral("1"), QStringLiteral("-warmup"),
                                            QStringLiteral("0.3"), QStringLiteral("-quiet"), QStringLiteral("-nowrite")});
        p.waitForFinished(-1);
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QStringList fields = lines.isEmpty() ? QStringList() : lines.last().split(u' ', Qt::SkipEmptyParts);
        const double megapixelsPerSecond = fields.isEmpty() ? 0 : fields.last().toDouble();
        if (megapixelsPerSecond <= 0) {
            state.SkipWithError("tjbench gave no figure");
            break;
        }
        state.SetIterationTime(double(W) * H / 1e6 / megapixelsPerSecond);
    }
}

} // namespace

BENCHMARK(BM_DecodeFull24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_PeerTjbenchDecode24MP)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
