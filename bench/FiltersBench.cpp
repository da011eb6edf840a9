// Each picture filter run through the chain on a 24-megapixel picture (6000 x 4000, 24 bit).
// Every run starts from a copy of the original, as drawing does; "CopyOnly" is that copy.
// The colour matrix and the 3 x 3 and 5 x 5 sharpening run on one thread (threads:1) and
// on all cores (threads:0), beside libvips on the same picture (a .v file in a temporary
// folder; recomb with a 3 x 3 matrix, conv with the same integer kernels) with one thread
// (VIPS_CONCURRENCY=1) and with its own default; vips's time includes its process start,
// reading the picture and writing the result, which "vips copy" measures on its own.

#include "bench/MemoryFolder.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

constexpr int W = 6000, H = 4000;

const GpImage& Original()
{
    static const GpImage image = [] {
        auto g = TKorGraphic::CreateNew(W, H, PixelFormat24bppRGB);
        TBitmapData d;
        g->LockBits(TGPRect{0, 0, W, H}, platform::imaging::ImageLockModeWrite, PixelFormat24bppRGB, d);
        std::mt19937 rng(42);
        for (int y = 0; y < H; ++y) {
            auto* row = static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride;
            // Smooth gradients with some noise, like a photograph more than like static.
            for (int x = 0; x < W; ++x) {
                const uint32_t n = rng() & 15;
                row[3 * x] = uint8_t(40 + x * 150 / W + n);
                row[3 * x + 1] = uint8_t(30 + y * 170 / H + n);
                row[3 * x + 2] = uint8_t(60 + (x + y) * 120 / (W + H) + n);
            }
        }
        g->UnlockBits(d);
        GpImage image = g->GetImageHandle(true);
        g->DetachImage();
        return image;
    }();
    return image;
}

// Threads the filter's bands use: the benchmark's thread argument (0: one per core).
struct TBandThreads {
    explicit TBandThreads(int Count) { platform::imaging::SetBandThreads(Count); }
    ~TBandThreads() { platform::imaging::SetBandThreads(0); }
};

void RunFilter(benchmark::State& State, const std::function<std::unique_ptr<TKorGraphicFilter>(TKorGraphic*)>& Make)
{
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    g->AddFilter(Make(g.get()));
    g->SetFiltersActive(true);
    for (auto _ : State) {
        g->FilterChanged(nullptr);
        benchmark::DoNotOptimize(g->ImageHandle());
    }
    State.counters["Mpx/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CopyOnly(benchmark::State& State)
{
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    for (auto _ : State)
        benchmark::DoNotOptimize(g->CopyImageRect(0, 0, W, H));
}

void BM_ColorMatrix(benchmark::State& State)
{
    TBandThreads threads(int(State.range(0)));
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
        f->Brightness(20);
        f->Contrast(-30);
        f->Saturation(40);
        return f;
    });
}

void BM_ColorMatrixGamma(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
        f->SetGamma(1.8f);
        f->Sepia();
        return f;
    });
}

template <class T>
void BM_Plain(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) { return std::make_unique<T>(g); });
}

void BM_Crop(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterCrop>(g);
        f->SetCropRect(TGPRectF{1000, 1000, 4000, 2000});
        return f;
    });
}

template <class T>
void BM_Level(benchmark::State& State)
{
    TBandThreads threads(State.range(1) ? int(State.range(1)) : 0);
    RunFilter(State, [&](TKorGraphic* g) {
        auto f = std::make_unique<T>(g);
        f->SetLevel(uint8_t(State.range(0)));
        return f;
    });
}

void BM_Redeye(benchmark::State& State)
{
    // Two red pupils of 40 pixels across, as in a portrait.
    static const GpImage eyes = [] {
        auto g = TKorGraphic::CreateFromImage(Original(), false)->Clone();
        for (const TGPPoint c : {TGPPoint{3000, 2000}, TGPPoint{1000, 500}})
            for (int y = -20; y <= 20; ++y)
                for (int x = -20; x <= 20; ++x)
                    if (x * x + y * y <= 400)
                        g->SetPixel(c.X + x, c.Y + y, 0xFFD01818);
        GpImage image = g->GetImageHandle(true);
        g->DetachImage();
        return image;
    }();
    auto g = TKorGraphic::CreateFromImage(eyes, false);
    g->AddFilter([&] {
        auto f = std::make_unique<TKorGraphicFilterRedeye>(g.get());
        f->AddEye(3000, 2000, 32, 0);
        f->AddEye(1000, 500, 32, 0);
        return f;
    }());
    g->SetFiltersActive(true);
    for (auto _ : State) {
        g->FilterChanged(nullptr);
        benchmark::DoNotOptimize(g->ImageHandle());
    }
}

void BM_Mask(benchmark::State& State)
{
    static const GpImage mask = [] {
        auto m = TKorGraphic::CreateNew(W, H, PixelFormat32bppARGB);
        TBitmapData d;
        m->LockBits(TGPRect{0, 0, W, H}, platform::imaging::ImageLockModeWrite, PixelFormat32bppARGB, d);
        for (int y = 0; y < H; ++y)
            std::memset(static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride, y * 255 / H, size_t(W) * 4);
        m->UnlockBits(d);
        GpImage image = m->GetImageHandle(true);
        m->DetachImage();
        return image;
    }();
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterMask>(g);
        f->SetParams("mask");
        // The handler's picture is the filter's to free: hand over a wrapper of the mask.
        f->OnGetMask = [](std::unique_ptr<TKorGraphic>& Mask, QString&, bool& Handled) {
            Mask = TKorGraphic::CreateFromImage(mask, false);
            Handled = true;
        };
        return f;
    });
}

// The original as a vips picture file, and a folder for the results.
struct TVipsFiles {
    QTemporaryDir dir{MemoryFolderTemplate(QStringLiteral("vipsbench"))};
    QString input;

    TVipsFiles()
    {
        auto g = TKorGraphic::CreateFromImage(Original(), false);
        TBitmapData d;
        g->LockBits(TGPRect{0, 0, W, H}, platform::imaging::ImageLockModeRead, PixelFormat24bppRGB, d);
        QByteArray ppm = QByteArray("P6\n") + QByteArray::number(W) + ' ' + QByteArray::number(H) + "\n255\n";
        for (int y = 0; y < H; ++y) {
            const auto* row = static_cast<const uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride;
            for (int x = 0; x < W; ++x)
                ppm.append(char(row[3 * x + 2])).append(char(row[3 * x + 1])).append(char(row[3 * x]));
        }
        g->UnlockBits(d);
        QFile f(dir.filePath(QStringLiteral("in.ppm")));
        if (f.open(QIODevice::WriteOnly))
            f.write(ppm);
        f.close();
        input = dir.filePath(QStringLiteral("in.v"));
        QProcess::execute(QStringLiteral("vips"), {QStringLiteral("copy"), f.fileName(), input});
        QFile::remove(f.fileName());
    }
    QString Write(const QString& name, const QByteArray& text) const
    {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return f.fileName();
    }
};

const TVipsFiles& VipsFiles()
{
    static const TVipsFiles files;
    return files;
}

// One vips command per iteration; threads 0 leaves vips its own default.
void RunVips(benchmark::State& State, const QStringList& Arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (State.range(0) > 0)
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QString::number(State.range(0)));
    for (auto _ : State) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("vips"), Arguments);
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            State.SkipWithError("vips failed");
    }
}

void BM_PeerVipsRecomb(benchmark::State& State)
{
    const TVipsFiles& v = VipsFiles();
    const QString matrix = v.Write(QStringLiteral("recomb.mat"), "3 3 1 0\n1.2 0.1 -0.1\n-0.05 1.1 0.1\n0.1 -0.2 1.15\n");
    RunVips(State, {QStringLiteral("recomb"), v.input, v.dir.filePath(QStringLiteral("recomb.v")), matrix});
}

// vips copying the picture: its process start, reading and writing alone, which the figures
// of recomb and conv include (recomb writes floats, four times the bytes).
void BM_PeerVipsCopy(benchmark::State& State)
{
    const TVipsFiles& v = VipsFiles();
    RunVips(State, {QStringLiteral("copy"), v.input, v.dir.filePath(QStringLiteral("copy.v"))});
}

void BM_PeerVipsConv(benchmark::State& State)
{
    const TVipsFiles& v = VipsFiles();
    const bool five = State.range(1) == 5;
    const QString kernel =
        five ? v.Write(QStringLiteral("k5.mat"), "5 5 50 0\n0 -1 -1 -1 0\n-1 -1 -2 -1 -1\n-1 -2 74 -2 -1\n"
                                                 "-1 -1 -2 -1 -1\n0 -1 -1 -1 0\n")
             : v.Write(QStringLiteral("k3.mat"), "3 3 15 0\n-1 -1 -1\n-1 23 -1\n-1 -1 -1\n");
    RunVips(State, {QStringLiteral("conv"), v.input, v.dir.filePath(QStringLiteral("conv.v")), kernel,
                    QStringLiteral("--precision"), QStringLiteral("integer")});
}

} // namespace

BENCHMARK(BM_PeerVipsRecomb)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PeerVipsCopy)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PeerVipsConv)->ArgNames({"threads", "size"})->Args({1, 3})->Args({0, 3})->Args({1, 5})->Args({0, 5})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColorMatrix)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ColorMatrixGamma)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Plain<TKorGraphicFilterStretchRGB>)->Name("BM_StretchRGB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterStretchLuminance>)->Name("BM_StretchLuminance")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterEqualizeRGB>)->Name("BM_EqualizeRGB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterEqualizeLuminance>)->Name("BM_EqualizeLuminance")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Crop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Level<TKorGraphicFilterBlur>)->Name("BM_Blur")->ArgNames({"level", "threads"})->Args({1, 0})->Args({6, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Level<TKorGraphicFilterSharpening>)->Name("BM_Sharpening")->ArgNames({"level", "threads"})
    ->Args({1, 1})->Args({1, 0})->Args({4, 1})->Args({4, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Redeye)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond)->Iterations(2);
