// Thumbnails of real-size JPEGs (6 to 24 megapixels) through GetThumbnail, fast and high
// quality, beside libvips' vipsthumbnail on the same files. The pictures are read from
// FOTARIUM_THUMBNAIL_JPEGS (a folder of *.jpg); without it 100 pictures are made with
// ImageMagick in a temporary folder first. Each iteration makes one thumbnail per file.

#include "common/graphics/KorGraphicCodecs.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int ThumbSize = 256;

void MakePictures(const QString& folder)
{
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
        if (folder.isEmpty()) {
            folder = temp.path();
            MakePictures(folder);
        }
        QStringList list;
        for (const QString& name : QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name))
            list << folder + "/" + name;
        return list;
    }();
    return files;
}

void Thumbnails(benchmark::State& state, bool highQuality)
{
    RegisterKorGraphicCodecs();
    const QStringList& files = Pictures();
    for (auto _ : state) {
        for (const QString& file : files) {
            auto g = TKorGraphic::CreateFromFile(file, true);
            int w = g->GetWidth(), h = g->GetHeight();
            auto t = g->GetThumbnail(ThumbSize, std::max(1, ThumbSize * h / w), highQuality);
            benchmark::DoNotOptimize(t->GetPixel(0, 0));
        }
    }
    state.counters["files"] = double(files.size());
    // Seconds of wall time per picture.
    state.counters["s_per_file"] = benchmark::Counter(
        double(files.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GetThumbnailFast(benchmark::State& state) { Thumbnails(state, false); }
void BM_GetThumbnailHighQuality(benchmark::State& state) { Thumbnails(state, true); }

// The same files through vipsthumbnail (one process for all of them).
void BM_Vipsthumbnail(benchmark::State& state)
{
    const QStringList& files = Pictures();
    QTemporaryDir out;
    for (auto _ : state) {
        QProcess p;
        p.start("vipsthumbnail", QStringList{"-s", QString::number(ThumbSize), "-o", out.path() + "/%s_t.jpg"} + files);
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            state.SkipWithError("vipsthumbnail failed");
    }
    state.counters["files"] = double(files.size());
    // Seconds of wall time per picture.
    state.counters["s_per_file"] = benchmark::Counter(
        double(files.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_GetThumbnailFast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GetThumbnailHighQuality)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
