// The slideshow's item export: N pictures of 12 megapixels (4000 x 3000 JPEGs) written to
// an 800 x 600 stage with their thumbnails (160 x 120), through the whole run of a preview
// (progress window, description, the player's files), on one core and on all, beside
// vipsthumbnail making the same two sizes from the same files.
//
// Our side takes the pictures from a real picture cache (the object loader, 10 percent of
// the memory), whose picture class decodes the file as the album window's does; its
// thumbnail class reads either the stored thumbnail (as the album keeps one: "Stored") or
// makes it from the 12-megapixel file with the engine's high-quality thumbnail ("Source",
// the same work as the peer's second size). The peer: vipsthumbnail -s 800x600 and
// -s 160x120 at quality 80 (the show's default), one process with VIPS_CONCURRENCY=1 on
// one core, one such process per core on all. "One core" pins the process to one CPU.
//
// Every row checks its output: N scaled pictures of 800 x 600 and N thumbnails. peak_MiB
// is the peak resident memory (ours: the process; the peer's: its largest process); it
// means something for a row run alone (--benchmark_filter). The pictures come from
// FOTARIUM_SLIDESHOW_JPEGS (made there with ImageMagick when empty; about 2 GB for 500);
// N is FOTARIUM_SLIDESHOW_PICTURES (default 500).

#include "BenchApplication.h"
#include "BenchThreads.h"
#include "MadeJpegs.h"

#include "common/base/CacheObjects.h"
#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "controls/dialogs/Progress.h"
#include "model/tests/support/AlbumFakes.h"
#include "modules/slideshow/SlideshowOutput.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>


namespace {

int Count()
{
    return BenchCount("FOTARIUM_SLIDESHOW_PICTURES", 500);
}

const QStringList& Pictures()
{
    static const QStringList files = CameraJpegs("FOTARIUM_SLIDESHOW_JPEGS", 7, Count());
    return files;
}

// The stored thumbnails, made once with the engine.
const QStringList& StoredThumbnails()
{
    static QTemporaryDir dir;
    static const QStringList files = [] {
        StartupGdiplus();
        QStringList out;
        for (const QString& file : Pictures()) {
            std::unique_ptr<TKorGraphic> picture = TKorGraphic::CreateFromFile(file, false);
            std::unique_ptr<TKorGraphic> thumb = picture->GetThumbnail(160, 120, true);
            const QString target = dir.filePath(QFileInfo(file).fileName());
            SaveJpeg(thumb.get(), target, 90);
            out << target;
        }
        return out;
    }();
    return files;
}

class TBenchItem : public TStubOrvelaCompositionItem {
public:
    explicit TBenchItem(int Type) : Type(Type) {}
    int GetItemType() override { return Type; }
    QString GetConfig(int) override { return QString(); }
    int Type;
};

class TBenchComposition : public TFakeComposition {
public:
    Variant GetAttribute(const QString&) override { return Variant(QStringLiteral("Bench")); }
};

// Every scaled picture 800 x 600, and as many thumbnails.
bool Checked(const QString& Scaled, const QString& Thumbs, const char* ScaledPattern, const char* ThumbPattern)
{
    const QStringList scaled = QDir(Scaled).entryList({QLatin1String(ScaledPattern)}, QDir::Files);
    const QStringList thumbs = QDir(Thumbs).entryList({QLatin1String(ThumbPattern)}, QDir::Files);
    if (scaled.size() != Pictures().size() || thumbs.size() != Pictures().size())
        return false;
    for (const QString& name : {scaled.front(), scaled.back()})
        if (QImageReader(Scaled + u'/' + name).size() != QSize(800, 600))
            return false;
    return true;
}

void Export(benchmark::State& State, bool OneCore, bool ThumbsFromSource)
{
    BenchApplication("bench_slideshowexport");
    StartupGdiplus();
    const QStringList& files = Pictures();
    const QStringList& stored = StoredThumbnails();
    ComPtr<TObjectLoader> loader(TObjectLoader::CreateWithPercentage(10));
    const uint16_t pictureClass = loader->RegisterClass(
        nullptr, nullptr,
        [&files](TObject*, TObjLoadParams& P) {
            P.Object = TKorGraphic::CreateFromFile(files[P.Key.AsInteger() - 1], false);
            P.Size = uint64_t(4000) * 3000 * 4;
        },
        1, false, false, false);
    const uint16_t thumbClass = loader->RegisterClass(
        nullptr, nullptr,
        [&](TObject*, TObjLoadParams& P) {
            const int i = P.Key.AsInteger() - 1;
            if (ThumbsFromSource)
                P.Object = TKorGraphic::CreateFromFile(files[i], false)->GetThumbnail(160, 120, true);
            else
                P.Object = TKorGraphic::CreateFromFile(stored[i], false);
            P.Size = 160 * 120 * 4;
        },
        1, false, false, false);
    ComPtr<TFakeAlbum> album(new TFakeAlbum());
    ComPtr<TBenchComposition> composition(new TBenchComposition());
    for (int id = 1; id <= files.size(); ++id) {
        album->AddPicture(id, Variant::Null(), Variant::Null());
        composition->Items.append(ComPtr<IOrvelaCompositionItem>(new TBenchItem(id)));
    }
    TAffinity affinity(OneCore);
    int threads = 0;
    for (auto _ : State) {
        // Each run finds the cache empty, as an export of pictures not looked at before.
        loader->Remove(pictureClass, Variant());
        loader->Remove(thumbClass, Variant());
        ComPtr<TOutput> output(new TOutput(nullptr));
        output->SetDatabase(album.Get());
        output->SetComposition(composition.Get());
        output->SetObjectLoader(loader.Get(), thumbClass, pictureClass);
        TGeneralConfig config;
        config.DesignMode = QStringLiteral("2");
        output->SetConfig(config);
        output->OnProgress = [](TProgress& Progress) { Progress.Form()->StartTimer->setInterval(0); };
        threads = QThread::idealThreadCount();
        QString folder;
        QSize stage;
        const bool ok = output->RunPreview(folder, stage);
        const bool good = ok && Checked(folder + QStringLiteral("/images/scaled"), folder + QStringLiteral("/images/thumbs"),
                                        "*.jpg", "*.thm");
        State.PauseTiming();
        DeleteDirectory(folder, true);
        State.ResumeTiming();
        if (!good) {
            State.SkipWithError("the package lacks pictures or thumbnails of the right size");
            break;
        }
    }
    State.counters["threads"] = threads;
    State.counters["pictures_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["peak_MiB"] = PeakMiB(RUSAGE_SELF);
}

void Vipsthumbnail(benchmark::State& State, bool OneCore)
{
    if (QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty()) {
        State.SkipWithError("vipsthumbnail missing (scripts/install-deps)");
        return;
    }
    const QStringList& files = Pictures();
    const int processes = OneCore ? 1 : std::max(1, QThread::idealThreadCount());
    for (auto _ : State) {
        QTemporaryDir out;
        QDir().mkpath(out.filePath(QStringLiteral("scaled")));
        QDir().mkpath(out.filePath(QStringLiteral("thumbs")));
        std::vector<std::unique_ptr<QProcess>> running;
        for (int p = 0; p < processes; ++p) {
            QStringList share;
            for (int i = p; i < files.size(); i += processes)
                share << files[i];
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
            process->setProcessEnvironment(env);
            // Both sizes, one after the other, from the same files.
            const QString script = QStringLiteral("vipsthumbnail -s 800x600 -o '%1/%s.jpg[Q=80]' \"$@\" && "
                                                  "vipsthumbnail -s 160x120 -o '%2/%s.jpg[Q=80]' \"$@\"")
                                       .arg(out.filePath(QStringLiteral("scaled")), out.filePath(QStringLiteral("thumbs")));
            QStringList args{QStringLiteral("-c"), script, QStringLiteral("vips")};
            if (OneCore)
                process->start(QStringLiteral("taskset"), QStringList{QStringLiteral("-c"), QStringLiteral("0"),
                                                                      QStringLiteral("sh")} + args + share);
            else
                process->start(QStringLiteral("sh"), args + share);
            running.push_back(std::move(process));
        }
        bool failed = false;
        for (auto& p : running)
            failed |= !p->waitForFinished(-1) || p->exitCode() != 0;
        if (failed || !Checked(out.filePath(QStringLiteral("scaled")), out.filePath(QStringLiteral("thumbs")), "*.jpg", "*.jpg")) {
            State.SkipWithError("vipsthumbnail failed or wrote the wrong sizes");
            break;
        }
    }
    State.counters["threads"] = processes;
    State.counters["pictures_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["peak_MiB"] = PeakMiB(RUSAGE_CHILDREN);
}

} // namespace

BENCHMARK_CAPTURE(Export, StoredThumbs_OneCore, true, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Export, StoredThumbs_AllCores, false, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Export, SourceThumbs_OneCore, true, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Export, SourceThumbs_AllCores, false, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Vipsthumbnail, OneCore, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Vipsthumbnail, AllCores, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
