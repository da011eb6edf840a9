// Thumbnails of real-size JPEGs (6 to 24 megapixels), 256 pixels on the longer side, beside
// libvips' vipsthumbnail on the same files:
// - the host services' CreateThumbnail (what the album calls when it stores a picture: the
//   picture's facts, the thumbnail, its format and the copy into the album's stream),
// - the graphics engine's steps alone: open, GetThumbnail, SaveToStreamWithParams,
// each fast (the engine's own thumbnail) and high quality (scaled from the whole picture).
// Every thumbnail is written as a JPEG of quality 90, as the album stores it.
// On all cores: the engine's high-quality thumbnails as jobs of the object loader's pool
// (one thread per core, at idle priority), beside one vipsthumbnail process per core, each
// on its share, at normal priority (idle:0) and at idle priority (idle:1).
// The peers run with one thread each (VIPS_CONCURRENCY=1), as the engine does per picture.
// peak_MiB is the process's peak resident memory after the run; it means something only
// when the benchmark runs alone (bench/peers.sh does so for the high-quality one).
//
// The pictures are read from FOTARIUM_THUMBNAIL_JPEGS (a folder of *.jpg); when that folder
// is missing or empty, 100 pictures are made there with ImageMagick first, so later runs
// use the same files. Without the variable they are made in a temporary folder.
// Each iteration makes one thumbnail per file.

#include "app/core/OrvelaClient.h"
#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "MadeJpegs.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <thread>

#include <sys/resource.h>

namespace {

constexpr int ThumbSize = 256;
const QString JpegFormat = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

const QStringList& Pictures()
{
    static const QStringList files = JpegFiles("FOTARIUM_THUMBNAIL_JPEGS", [](const QString& Folder) {
        const char* sizes[] = {"3000x2000", "4000x3000", "4920x3264", "5472x3648", "6000x4000"};
        MakeJpegs(Folder, 5, 100, [&sizes](int i) { return QString(sizes[i % 5]); },
                  [](int i) { return QString("photo_%1.jpg").arg(i); });
    });
    return files;
}

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void CountFiles(benchmark::State& state)
{
    state.counters["peak_MiB"] = PeakMiB();
    const QStringList& files = Pictures();
    state.counters["files"] = double(files.size());
    // Seconds of wall time per picture.
    state.counters["s_per_file"] = benchmark::Counter(
        double(files.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The host services, with their remembered media kept in a private settings folder.
TOrvelaClient* Client()
{
    static QTemporaryDir settings;
    static ComPtr<TOrvelaClient> client = [] {
        qputenv("FOTARIUM_REGISTRY_DIR", settings.path().toUtf8());
        return TOrvelaClient::Create();
    }();
    return client.Get();
}

void HostThumbnails(benchmark::State& state, bool highQuality)
{
    const QStringList& files = Pictures();
    TOrvelaClient* client = Client();
    for (auto _ : state) {
        for (const QString& file : files) {
            auto* memory = new TMemoryStream();
            ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
            int thumbSize = 0, dataSize = 0, w = 0, h = 0, res = 0, bits = 0;
            client->CreateThumbnail(picSingle, file, Variant(), stream.Get(), ThumbSize, JpegFormat,
                                    PixelFormat24bppRGB, 255, ToWordBool(highQuality), thumbSize, dataSize, w, h,
                                    res, bits);
            if (memory->GetSize() == 0)
                state.SkipWithError("no thumbnail written");
            benchmark::DoNotOptimize(memory->Memory().constData());
        }
    }
    CountFiles(state);
}

// The engine's steps on their own: the picture opened, its thumbnail made and written.
int64_t EngineThumbnail(const QString& file, bool highQuality)
{
    TKorSaveParams params = DefaultSaveParams();
    params.PixelFormat = PixelFormat24bppRGB;
    params.Quality = 90;
    auto g = GetKorGraphicManager()->LoadGraphicFromFile(file, true);
    if (highQuality)
        SetGraphicQuality(g.get(), 1);
    const int w = g->GetWidth(), h = g->GetHeight();
    const double scale = double(ThumbSize) / std::max(w, h);
    auto t = g->GetThumbnail(int(w * scale), int(h * scale), highQuality);
    TMemoryStream out;
    t->SaveToStreamWithParams(&out, ImageFormatJPEG, params);
    return out.GetSize();
}

void EngineThumbnails(benchmark::State& state, bool highQuality)
{
    RegisterKorGraphicCodecs();
    const QStringList& files = Pictures();
    for (auto _ : state) {
        for (const QString& file : files)
            benchmark::DoNotOptimize(EngineThumbnail(file, highQuality));
    }
    CountFiles(state);
}

// Main-thread calls are never asked for here.
class TNoMainThread : public IMainThreadDispatcher {
public:
    bool IsMainThread() const override { return std::this_thread::get_id() == main_; }
    void Post(std::function<void()> task) override { task(); }

private:
    const std::thread::id main_ = std::this_thread::get_id();
};

void BM_EngineThumbnailHighQualityAllCores(benchmark::State& state)
{
    RegisterKorGraphicCodecs();
    const QStringList& files = Pictures();
    ComPtr<TObjectLoader> pool(TObjectLoader::CreateWithPercentage(40, std::make_shared<TNoMainThread>()));
    for (auto _ : state) {
        std::vector<std::future<void>> done;
        for (const QString& file : files)
            done.push_back(pool->Submit([file] { benchmark::DoNotOptimize(EngineThumbnail(file, true)); }));
        for (std::future<void>& d : done)
            d.get();
    }
    state.counters["threads"] = pool->ThreadCount();
    CountFiles(state);
}

void BM_HostThumbnailFast(benchmark::State& state) { HostThumbnails(state, false); }
void BM_HostThumbnailHighQuality(benchmark::State& state) { HostThumbnails(state, true); }
void BM_EngineThumbnailFast(benchmark::State& state) { EngineThumbnails(state, false); }
void BM_EngineThumbnailHighQuality(benchmark::State& state) { EngineThumbnails(state, true); }

// vipsthumbnail with one thread on the given files; idle, at the idle priority the loader's
// threads have (through chrt).
std::unique_ptr<QProcess> StartVipsthumbnail(const QStringList& files, const QString& out, bool idle = false)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
    p->setProcessEnvironment(env);
    const QStringList arguments = QStringList{"-s", QString::number(ThumbSize), "-o", out + "/%s_t.jpg[Q=90]"} + files;
    if (idle)
        p->start("chrt", QStringList{"--idle", "0", "vipsthumbnail"} + arguments);
    else
        p->start("vipsthumbnail", arguments);
    return p;
}

// The same files through vipsthumbnail (one process for all of them).
void BM_PeerVipsthumbnail(benchmark::State& state)
{
    const QStringList& files = Pictures();
    QTemporaryDir out;
    for (auto _ : state) {
        auto p = StartVipsthumbnail(files, out.path());
        p->waitForFinished(-1);
        if (p->exitCode() != 0)
            state.SkipWithError("vipsthumbnail failed");
    }
    CountFiles(state);
}

// One vipsthumbnail process per core, each on its share of the files; with the argument 1
// at idle priority, as the loader's threads run: on a machine busy with other work the
// two then compete for the same idle time.
void BM_PeerVipsthumbnailProcesses(benchmark::State& state)
{
    const bool idle = state.range(0) == 1;
    const QStringList& files = Pictures();
    const int n = std::max(1, int(std::thread::hardware_concurrency()));
    QTemporaryDir out;
    for (auto _ : state) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < n; ++i) {
            QStringList share;
            for (int k = i; k < files.size(); k += n)
                share << files[k];
            if (!share.isEmpty())
                running.push_back(StartVipsthumbnail(share, out.path(), idle));
        }
        for (auto& p : running) {
            p->waitForFinished(-1);
            if (p->exitCode() != 0)
                state.SkipWithError("vipsthumbnail failed");
        }
    }
    state.counters["processes"] = n;
    CountFiles(state);
}

} // namespace

BENCHMARK(BM_HostThumbnailFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EngineThumbnailFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_HostThumbnailHighQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EngineThumbnailHighQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_PeerVipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EngineThumbnailHighQualityAllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerVipsthumbnailProcesses)->ArgName("idle")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
