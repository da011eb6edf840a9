// Thumbnails of real-size JPEGs (6 to 24 megapixels), 256 pixels on the longer side, beside
// libvips' vipsthumbnail on the same files:
// - the host services' CreateThumbnail (what the album calls when it stores a picture: the
//   picture's facts, the thumbnail, its format and the copy into the album's stream),
// - the graphics engine's steps alone: open, GetThumbnail, SaveToStreamWithParams,
// each fast (the engine's own thumbnail) and high quality (scaled from the whole picture).
// Every thumbnail is written as a JPEG of quality 90, as the album stores it.
//
// The pictures are read from FOTARIUM_THUMBNAIL_JPEGS (a folder of *.jpg); when that folder
// is missing or empty, 100 pictures are made there with ImageMagick first, so later runs
// use the same files. Without the variable they are made in a temporary folder.
// Each iteration makes one thumbnail per file.

#include "app/core/OrvelaClient.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicHelpers.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int ThumbSize = 256;
const QString JpegFormat = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

void MakePictures(const QString& folder)
{
    QDir().mkpath(folder);
    QProcess base;
    QString basePath = folder + "/base.png";
    base.start("convert", {"-seed", "5", "-size", "1500x1000", "plasma:fractal", "-blur", "0x1", basePath});
    base.waitForFinished(-1);
    const char* sizes[] = {"3000x2000", "4000x3000", "4920x3264", "5472x3648", "6000x4000"};
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < 100; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start("convert", {basePath, "-roll", QString("+%1+%2").arg(i * 37).arg(i * 23), "-resize",
                             QString(sizes[i % 5]) + "!", "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "90",
                             QString("%1/photo_%2.jpg").arg(folder).arg(i)});
        running.push_back(std::move(p));
        if (running.size() == 8) {
            for (auto& r : running)
                r->waitForFinished(-1);
            running.clear();
        }
    }
    for (auto& r : running)
        r->waitForFinished(-1);
    QFile::remove(basePath);
}

const QStringList& Pictures()
{
    static QTemporaryDir temp;
    static QStringList files = [] {
        QString folder = qEnvironmentVariable("FOTARIUM_THUMBNAIL_JPEGS");
        if (folder.isEmpty())
            folder = temp.path();
        if (QDir(folder).entryList({"*.jpg"}, QDir::Files).isEmpty())
            MakePictures(folder);
        QStringList list;
        for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name))
            list << folder + "/" + name;
        return list;
    }();
    return files;
}

void CountFiles(benchmark::State& state)
{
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
void EngineThumbnails(benchmark::State& state, bool highQuality)
{
    RegisterKorGraphicCodecs();
    const QStringList& files = Pictures();
    TKorSaveParams params = DefaultSaveParams();
    params.PixelFormat = PixelFormat24bppRGB;
    params.Quality = 90;
    for (auto _ : state) {
        for (const QString& file : files) {
            auto g = GetKorGraphicManager()->LoadGraphicFromFile(file, true);
            if (highQuality)
                SetGraphicQuality(g.get(), 1);
            const int w = g->GetWidth(), h = g->GetHeight();
            const double scale = double(ThumbSize) / std::max(w, h);
            auto t = g->GetThumbnail(int(w * scale), int(h * scale), highQuality);
            TMemoryStream out;
            t->SaveToStreamWithParams(&out, ImageFormatJPEG, params);
            benchmark::DoNotOptimize(out.Memory().constData());
        }
    }
    CountFiles(state);
}

void BM_HostThumbnailFast(benchmark::State& state) { HostThumbnails(state, false); }
void BM_HostThumbnailHighQuality(benchmark::State& state) { HostThumbnails(state, true); }
void BM_EngineThumbnailFast(benchmark::State& state) { EngineThumbnails(state, false); }
void BM_EngineThumbnailHighQuality(benchmark::State& state) { EngineThumbnails(state, true); }

// The same files through vipsthumbnail (one process for all of them).
void BM_Vipsthumbnail(benchmark::State& state)
{
    const QStringList& files = Pictures();
    QTemporaryDir out;
    for (auto _ : state) {
        QProcess p;
        p.start("vipsthumbnail", QStringList{"-s", QString::number(ThumbSize), "-o", out.path() + "/%s_t.jpg[Q=90]"} +
                                     files);
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError("vipsthumbnail failed");
    }
    CountFiles(state);
}

} // namespace

BENCHMARK(BM_HostThumbnailFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineThumbnailFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HostThumbnailHighQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_EngineThumbnailHighQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
