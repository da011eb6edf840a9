// The picture filters run through the chain on a 24-megapixel picture (6000 x 4000, 24 bit)
// in memory, beside libvips doing the same work on the same picture, also in memory.
//
// Ours (BM_Filter): the filter chain's run as drawing starts it (FilterChanged, then the
// filtered image), from the picture to the filtered picture, on one thread (threads:1) or
// on all cores (threads:0).
//
// vips (BM_PeerVips): the picture as a vips file (.v, which vips maps into memory) in
// /dev/shm, the result written there too. Every iteration runs the operation and vips's
// own load and store of the same picture with the same output type (its baseline) one
// after the other, in alternating order, and counts the difference: what vips takes for
// the operation itself. VIPS_CONCURRENCY=1 for one thread; unset (vips's own choice, one
// thread per core) for all cores. Integer kernels run with --precision integer, vips's
// fastest exact form.
//
// The rows are the same work (bench/README.md lists them): the same kernels, divisors and
// edge rule for conv, per-channel equalisation for hist_equal, the same 3 x 3 matrix for
// recomb (whose output is float, so its baseline writes floats), the same per-channel
// factors and offsets for linear (uchar out). Before timing, each row compares the two
// results pixel by pixel: they may differ by one level (vips rounds where the filters
// truncate), by two for conv (vips's integer form works with the kernel in fixed point),
// never more; a row whose results differ more is an error.

#include "bench/MemoryFolder.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>

namespace {

constexpr int W = 6000, H = 4000;
namespace gp = platform::imaging;

const GpImage& Original()
{
    static const GpImage image = [] {
        auto g = TKorGraphic::CreateNew(W, H, PixelFormat24bppRGB);
        TBitmapData d;
        g->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeWrite, PixelFormat24bppRGB, d);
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

// One task, on both sides.
struct TTask {
    const char* Name;
    std::function<std::unique_ptr<TKorGraphicFilter>(TKorGraphic*)> Make;
    QStringList Vips;     // the vips operation: {operation, <in>, <out>, extra...}; "%k" is the kernel file
    QByteArray Kernel;    // vips matrix file, when the operation takes one
    bool FloatOut = false; // the vips result is float (recomb)
    // The largest difference of a level allowed: vips's integer convolution works with the
    // kernel in fixed point, up to two levels from the exact result the filters give.
    int Tolerance = 1;
};

template <class F>
std::function<std::unique_ptr<TKorGraphicFilter>(TKorGraphic*)> Level(uint8_t L)
{
    return [L](TKorGraphic* g) {
        auto f = std::make_unique<F>(g);
        f->SetLevel(L);
        return std::unique_ptr<TKorGraphicFilter>(std::move(f));
    };
}

// The colour matrix with saturation alone: a 3 x 3 matrix without offsets, as recomb takes
// it; and brightness with contrast: a factor and an offset per channel, as linear takes it.
std::unique_ptr<TKorGraphicFilter> Saturation(TKorGraphic* g)
{
    auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
    f->Saturation(40);
    return f;
}
std::unique_ptr<TKorGraphicFilter> BrightnessContrast(TKorGraphic* g)
{
    auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
    f->Brightness(20);
    f->Contrast(-30);
    return f;
}

// The colour matrix's rows (row vector times matrix, values 0..1) as vips's forms.
QByteArray RecombMatrix()
{
    auto f = Saturation(nullptr);
    const TColorMatrix& m = static_cast<TKorGraphicFilterColorMatrix*>(f.get())->GetMatrix();
    // vips: out band i = sum over j of M[i][j] x in band j, bands R, G, B; ours: out column.
    QByteArray t = "3 3 1 0\n";
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t += QByteArray::number(double(m.m[j][i]), 'g', 9) + ' ';
        t += '\n';
    }
    return t;
}
QStringList LinearArguments()
{
    auto f = BrightnessContrast(nullptr);
    const TColorMatrix& m = static_cast<TKorGraphicFilterColorMatrix*>(f.get())->GetMatrix();
    QStringList a, b;
    for (int i = 0; i < 3; ++i) {
        a << QString::number(double(m.m[i][i]), 'g', 9);
        b << QString::number(double(m.m[4][i]) * 255.0, 'g', 9);
    }
    return {a.join(u' '), b.join(u' '), QStringLiteral("--uchar")};
}

constexpr int TaskCount = 8;

const std::vector<TTask>& Tasks()
{
    static const std::vector<TTask> tasks = [] {
        const QStringList conv = {"conv", "%i", "%o", "%k", "--precision", "integer"};
        std::vector<TTask> t = {
            {"blur3x3", Level<TKorGraphicFilterBlur>(1), conv, "3 3 6 0\n0 1 0\n1 2 1\n0 1 0\n", false, 2},
            {"blur5x5", Level<TKorGraphicFilterBlur>(3), conv,
             "5 5 48 0\n0 1 2 1 0\n1 2 4 2 1\n2 4 8 4 2\n1 2 4 2 1\n0 1 2 1 0\n", false, 2},
            {"blur5x5box", Level<TKorGraphicFilterBlur>(6), conv,
             "5 5 25 0\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n", false, 2},
            {"sharpen3x3", Level<TKorGraphicFilterSharpening>(1), conv, "3 3 15 0\n-1 -1 -1\n-1 23 -1\n-1 -1 -1\n",
             false, 2},
            {"sharpen5x5", Level<TKorGraphicFilterSharpening>(4), conv,
             "5 5 50 0\n0 -1 -1 -1 0\n-1 -1 -2 -1 -1\n-1 -2 74 -2 -1\n-1 -1 -2 -1 -1\n0 -1 -1 -1 0\n", false, 2},
            {"equalize", [](TKorGraphic* g) { return std::unique_ptr<TKorGraphicFilter>(new TKorGraphicFilterEqualizeRGB(g)); },
             {"hist_equal", "%i", "%o"}, {}},
            {"colormatrix", Saturation, {"recomb", "%i", "%o", "%k"}, RecombMatrix(), true},
            {"linear", BrightnessContrast, QStringList{"linear", "%i", "%o"} + LinearArguments(), {}},
        };
        if (int(t.size()) != TaskCount)
            std::abort();
        return t;
    }();
    return tasks;
}

// Threads the filter's bands use: the benchmark's thread argument (0: one per core).
struct TBandThreads {
    explicit TBandThreads(int Count) { gp::SetBandThreads(Count); }
    ~TBandThreads() { gp::SetBandThreads(0); }
};

// Our result of a task as bytes in red, green, blue order.
QByteArray OursRgb(const TTask& Task)
{
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    g->AddFilter(Task.Make(g.get()));
    g->SetFiltersActive(true);
    auto out = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
    TBitmapData d;
    out->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeRead, PixelFormat24bppRGB, d);
    QByteArray rgb(qsizetype(W) * H * 3, '\0');
    for (int y = 0; y < H; ++y) {
        const auto* row = static_cast<const uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride;
        auto* to = reinterpret_cast<uint8_t*>(rgb.data()) + qsizetype(y) * W * 3;
        for (int x = 0; x < W; ++x)
            to[3 * x] = row[3 * x + 2], to[3 * x + 1] = row[3 * x + 1], to[3 * x + 2] = row[3 * x];
    }
    out->UnlockBits(d);
    return rgb;
}

// The picture as a vips file in memory, the kernels beside it.
struct TVipsFiles {
    QTemporaryDir dir{MemoryFolderTemplate(QStringLiteral("vipsbench"))};
    QString input;

    TVipsFiles()
    {
        auto g = TKorGraphic::CreateFromImage(Original(), false);
        TBitmapData d;
        g->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeRead, PixelFormat24bppRGB, d);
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
    QString Kernel(const TTask& Task) const
    {
        QFile f(dir.filePath(QString::fromLatin1(Task.Name) + QStringLiteral(".mat")));
        if (f.open(QIODevice::WriteOnly))
            f.write(Task.Kernel);
        return f.fileName();
    }
    QStringList Arguments(const TTask& Task, const QString& Out) const
    {
        QStringList a;
        for (const QString& s : Task.Vips)
            a << (s == u"%i" ? input : s == u"%o" ? Out : s == u"%k" ? Kernel(Task) : s);
        return a;
    }
    // vips's load and store of the picture with the task's output type.
    QStringList Baseline(const TTask& Task, const QString& Out) const
    {
        if (Task.FloatOut)
            return {QStringLiteral("cast"), input, Out, QStringLiteral("float")};
        return {QStringLiteral("copy"), input, Out};
    }
};

const TVipsFiles& VipsFiles()
{
    static const TVipsFiles files;
    return files;
}

// Runs vips; its wall time in milliseconds, negative when it failed.
double RunVips(const QStringList& Arguments, int Threads)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (Threads > 0)
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QString::number(Threads));
    else
        env.remove(QStringLiteral("VIPS_CONCURRENCY"));
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("vips"), Arguments);
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? ms : -1;
}

// A vips result file's pixels as red, green, blue bytes (float results rounded and
// clipped as a byte result would be).
QByteArray ReadVips(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    if (all.size() < 64)
        return {};
    auto word = [&](int at) {
        int32_t v;
        std::memcpy(&v, all.constData() + at, 4);
        return v;
    };
    const int w = word(4), h = word(8), bands = word(12), format = word(20);
    if (w != W || h != H || bands != 3)
        return {};
    const qsizetype n = qsizetype(W) * H * 3;
    if (format == 0 && all.size() >= 64 + n)
        return all.mid(64, n);
    if (format == 6 && all.size() >= 64 + n * 4) {
        QByteArray out(n, '\0');
        const char* p = all.constData() + 64;
        for (qsizetype i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, p + 4 * i, 4);
            out[i] = char(uint8_t(std::clamp(std::nearbyint(v), 0.0f, 255.0f)));
        }
        return out;
    }
    return {};
}

// Ours against vips on the same picture, once per task: the largest difference of a
// level (255 when a result is missing) and the share of levels that differ at all.
struct TCheck {
    int maxDiff = 255;
    double differing = 1;
};
const TCheck& Check(const TTask& Task)
{
    static std::map<std::string, TCheck> checks;
    auto it = checks.find(Task.Name);
    if (it != checks.end())
        return it->second;
    TCheck c;
    const TVipsFiles& v = VipsFiles();
    const QString out = v.dir.filePath(QStringLiteral("check.v"));
    if (RunVips(v.Arguments(Task, out), 0) >= 0) {
        const QByteArray theirs = ReadVips(out), ours = OursRgb(Task);
        if (theirs.size() == ours.size() && !ours.isEmpty()) {
            int maxDiff = 0;
            qsizetype differing = 0;
            for (qsizetype i = 0; i < ours.size(); ++i) {
                const int d = std::abs(int(uint8_t(ours[i])) - int(uint8_t(theirs[i])));
                maxDiff = std::max(maxDiff, d);
                differing += d != 0;
            }
            c.maxDiff = maxDiff;
            c.differing = double(differing) / double(ours.size());
        }
    }
    QFile::remove(out);
    return checks.emplace(Task.Name, c).first->second;
}

bool Checked(benchmark::State& State, const TTask& Task)
{
    const TCheck& c = Check(Task);
    State.counters["max_diff"] = c.maxDiff;
    State.counters["differing_pct"] = c.differing * 100;
    if (c.maxDiff > Task.Tolerance) {
        static std::string message;
        message = "the results of ours and of vips differ by " + std::to_string(c.maxDiff) + " levels";
        State.SkipWithError(message.c_str());
        return false;
    }
    return true;
}

void BM_Filter(benchmark::State& State)
{
    const TTask& task = Tasks()[size_t(State.range(0))];
    if (!Checked(State, task))
        return;
    TBandThreads threads(int(State.range(1)));
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    g->AddFilter(task.Make(g.get()));
    g->SetFiltersActive(true);
    benchmark::DoNotOptimize(g->ImageHandle()); // the first run, as the picture is first shown
    for (auto _ : State) {
        g->FilterChanged(nullptr);
        benchmark::DoNotOptimize(g->ImageHandle());
    }
    State.SetLabel(task.Name);
    State.counters["Mpx/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PeerVips(benchmark::State& State)
{
    const TTask& task = Tasks()[size_t(State.range(0))];
    if (!Checked(State, task))
        return;
    const int threads = int(State.range(1));
    const TVipsFiles& v = VipsFiles();
    const QString out = v.dir.filePath(QStringLiteral("out.v"));
    const QStringList op = v.Arguments(task, out), base = v.Baseline(task, out);
    double opTotal = 0, baseTotal = 0;
    int64_t round = 0;
    for (auto _ : State) {
        double a, b;
        if (round++ % 2 == 0)
            a = RunVips(op, threads), b = RunVips(base, threads);
        else
            b = RunVips(base, threads), a = RunVips(op, threads);
        if (a < 0 || b < 0) {
            State.SkipWithError("vips failed");
            break;
        }
        opTotal += a, baseTotal += b;
        State.SetIterationTime(std::max(a - b, 0.0) / 1000.0);
    }
    QFile::remove(out);
    State.SetLabel(task.Name);
    State.counters["with_load_store_ms"] = opTotal / double(std::max<int64_t>(round, 1));
    State.counters["baseline_ms"] = baseTotal / double(std::max<int64_t>(round, 1));
}

void Arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"task", "threads"});
    for (int t = 0; t < TaskCount; ++t)
        for (int threads : {1, 0})
            b->Args({t, threads});
}

// The copy of the original a chain without a direct first filter starts from.
void BM_CopyOnly(benchmark::State& State)
{
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    for (auto _ : State)
        benchmark::DoNotOptimize(g->CopyImageRect(0, 0, W, H));
}

// Filters without a peer, ours alone.
void RunAlone(benchmark::State& State, const std::function<std::unique_ptr<TKorGraphicFilter>(TKorGraphic*)>& Make,
              const GpImage& Image = Original())
{
    auto g = TKorGraphic::CreateFromImage(Image, false);
    g->AddFilter(Make(g.get()));
    g->SetFiltersActive(true);
    for (auto _ : State) {
        g->FilterChanged(nullptr);
        benchmark::DoNotOptimize(g->ImageHandle());
    }
}

void BM_ColorMatrixGamma(benchmark::State& State)
{
    RunAlone(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
        f->SetGamma(1.8f);
        f->Sepia();
        return f;
    });
}

template <class T>
void BM_Plain(benchmark::State& State)
{
    RunAlone(State, [](TKorGraphic* g) { return std::make_unique<T>(g); });
}

void BM_Crop(benchmark::State& State)
{
    RunAlone(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterCrop>(g);
        f->SetCropRect(TGPRectF{1000, 1000, 4000, 2000});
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
    RunAlone(
        State,
        [](TKorGraphic* g) {
            auto f = std::make_unique<TKorGraphicFilterRedeye>(g);
            f->AddEye(3000, 2000, 32, 0);
            f->AddEye(1000, 500, 32, 0);
            return f;
        },
        eyes);
}

void BM_Mask(benchmark::State& State)
{
    static const GpImage mask = [] {
        auto m = TKorGraphic::CreateNew(W, H, PixelFormat32bppARGB);
        TBitmapData d;
        m->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeWrite, PixelFormat32bppARGB, d);
        for (int y = 0; y < H; ++y)
            std::memset(static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride, y * 255 / H, size_t(W) * 4);
        m->UnlockBits(d);
        GpImage image = m->GetImageHandle(true);
        m->DetachImage();
        return image;
    }();
    RunAlone(State, [](TKorGraphic* g) {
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

} // namespace

BENCHMARK(BM_Filter)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PeerVips)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColorMatrixGamma)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Plain<TKorGraphicFilterStretchRGB>)->Name("BM_StretchRGB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterStretchLuminance>)->Name("BM_StretchLuminance")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterEqualizeLuminance>)->Name("BM_EqualizeLuminance")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Crop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Redeye)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond)->Iterations(2);
