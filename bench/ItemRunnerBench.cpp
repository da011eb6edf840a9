// The presentation modules' runner of per-item work scaling a JPEG-scaling run from one
// thread to all cores: each item is decoded, scaled to 1024 pixels on its long side and
// encoded as a JPEG of quality 85 on the runner's pool, handed back in item order. Every
// row does the same work on the same files, and its pictures must be byte for byte those
// of the run made one by one without the runner.
//
// The pictures (48 of 6 megapixels) are read from FOTARIUM_RUNNER_JPEGS (a folder of *.jpg);
// when that folder is missing or empty they are made there with ImageMagick first.

#include "common/base/XClasses.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "modules/frame/ItemRunner.h"
#include "MadeJpegs.h"

#include <QCryptographicHash>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

const QStringList& Pictures()
{
    static const QStringList files = JpegFiles("FOTARIUM_RUNNER_JPEGS", [](const QString& Folder) {
        MakeJpegs(Folder, 11, 48, [](int i) { return QString(i % 2 ? "3000x2000" : "2000x3000"); },
                  [](int i) { return QString("bild_%1.jpg").arg(i, 2, 10, QChar('0')); });
    });
    return files;
}

QByteArray Scaled(const QString& File)
{
    std::unique_ptr<TKorGraphic> picture = TKorGraphic::CreateFromFile(File, false);
    const int w = picture->GetWidth(), h = picture->GetHeight();
    const double f = 1024.0 / std::max(w, h);
    picture->Resize(std::max(1, int(w * f + 0.5)), std::max(1, int(h * f + 0.5)));
    TMemoryStream out;
    TKorSaveParams params = DefaultSaveParams();
    params.Quality = 85;
    picture->SaveToStreamWithParams(&out, ImageFormatJPEG, params);
    return out.Memory();
}

QByteArray Digest(const QByteArray& Bytes)
{
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha1);
}

// The pictures made one by one, the reference of every row.
const std::vector<QByteArray>& Reference()
{
    static const std::vector<QByteArray> digests = [] {
        StartupGdiplus();
        std::vector<QByteArray> d;
        for (const QString& file : Pictures())
            d.push_back(Digest(Scaled(file)));
        return d;
    }();
    return digests;
}

void RunnerScaling(benchmark::State& state)
{
    const QStringList& files = Pictures();
    const std::vector<QByteArray>& reference = Reference();
    TItemRunner runner(int(state.range(0)));
    for (auto _ : state) {
        int wrong = 0;
        qint64 bytes = 0;
        runner.Run<QByteArray>(
            int(files.size()), [&](int Index) { return Scaled(files[Index]); },
            [&](int Index, QByteArray& Jpeg) {
                bytes += Jpeg.size();
                if (Digest(Jpeg) != reference[size_t(Index)])
                    ++wrong;
            });
        if (wrong) {
            state.SkipWithError("a scaled picture differs from the one made alone");
            break;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["threads"] = double(runner.ThreadCount());
    state.counters["pictures_per_s"] =
        benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void Threads(benchmark::internal::Benchmark* b)
{
    const int all = std::max(1, QThread::idealThreadCount());
    for (int n = 1; n < all; n *= 2)
        b->Arg(n);
    b->Arg(all);
}

} // namespace

BENCHMARK(RunnerScaling)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
