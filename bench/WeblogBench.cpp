// The weblog package: N pictures of 12 megapixels (4000 x 3000 JPEGs) scaled into 400 x 300
// with 75 x 75 thumbnails at quality 70 and packed into the ZIP archive with blog.xml, on
// one core and on all, beside vipsthumbnail making the same two sizes from the same files
// and zip packing them.
//
// Our side takes the pictures from a real picture cache (the object loader, 10 percent of
// the memory) that decodes each file in full, as the album's picture class does. The peer:
// vipsthumbnail -s 400x300 and -s 75x75 at Q=70, one process with VIPS_CONCURRENCY=1 on one
// core, one per core on all, then zip -q -0 (the JPEGs gain nothing from deflating).
//
// Every row checks its output: an archive of 2N + 1 entries (ours) or 2N files (the peer),
// the first scaled picture 400 x 300. peak_MiB is the peak resident memory (ours: the
// process; the peer's: its largest process); it means something for a row run alone
// (--benchmark_filter). The pictures come from FOTARIUM_WEBLOG_JPEGS (made there with
// ImageMagick when empty; about 4 GB for 1000); N is FOTARIUM_WEBLOG_PICTURES (default 1000).

#include "BenchApplication.h"
#include "BenchThreads.h"
#include "MadeJpegs.h"

#include "common/base/CacheObjects.h"
#include "common/base/XFileHelpers.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "model/tests/support/AlbumFakes.h"
#include "modules/weblog/BlogMain.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>


namespace {

int Count()
{
    return BenchCount("FOTARIUM_WEBLOG_PICTURES", 1000);
}

const QStringList& Pictures()
{
    static const QStringList files = CameraJpegs("FOTARIUM_WEBLOG_JPEGS", 11, Count());
    return files;
}

class TBenchItem : public TStubOrvelaCompositionItem {
public:
    explicit TBenchItem(int Type) : Type(Type) {}
    int GetItemType() override { return Type; }
    QString GetConfig(int) override { return QString(); }
    int Type;
};

void Weblog(benchmark::State& State, bool OneCore)
{
    BenchApplication("bench_weblog");
    StartupGdiplus();
    const QStringList& files = Pictures();
    ComPtr<TObjectLoader> loader(TObjectLoader::CreateWithPercentage(10));
    const uint16_t pictureClass = loader->RegisterClass(
        nullptr, nullptr,
        [&files](TObject*, TObjLoadParams& P) {
            P.Object = TKorGraphic::CreateFromFile(files[P.Key.AsInteger() - 1], false);
            P.Size = uint64_t(4000) * 3000 * 4;
        },
        1, false, false, false);
    ComPtr<TFakeAlbum> album(new TFakeAlbum());
    ComPtr<TFakeComposition> composition(new TFakeComposition());
    for (int id = 1; id <= files.size(); ++id) {
        album->AddPicture(id, Variant(47.5 + id * 1e-4), Variant(11.1));
        composition->Items.append(ComPtr<IOrvelaCompositionItem>(new TBenchItem(id)));
    }
    TAffinity affinity(OneCore);
    int threads = 0;
    for (auto _ : State) {
        loader->Remove(pictureClass, Variant());
        QTemporaryDir target;
        TOutput output;
        output.SetDatabase(album.Get());
        output.SetComposition(composition.Get());
        output.SetObjectLoader(loader.Get(), pictureClass);
        output.Threads = OneCore ? 1 : 0;
        threads = OneCore ? 1 : QThread::idealThreadCount();
        const bool ok = output.WritePackage(nullptr, target.path(), nullptr);
        State.PauseTiming();
        bool good = ok;
        if (good) {
            platform::zip::ZipReader zip(output.PackageFile());
            const QList<platform::zip::ZipEntryInfo> entries = zip.Entries();
            good = entries.size() == 2 * files.size() + 1 && entries.back().Name == QLatin1String("blog.xml") &&
                   QImage::fromData(zip.Read(entries.front().Name)).size() == QSize(400, 300);
        }
        State.counters["in_memory"] = output.PeakPicturesInMemory();
        State.ResumeTiming();
        if (!good) {
            State.SkipWithError("the package lacks pictures or has the wrong sizes");
            break;
        }
    }
    State.counters["threads"] = threads;
    State.counters["pictures_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["peak_MiB"] = PeakMiB(RUSAGE_SELF);
}

void VipsAndZip(benchmark::State& State, bool OneCore)
{
    if (QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) {
        State.SkipWithError("vipsthumbnail or zip missing (scripts/install-deps)");
        return;
    }
    const QStringList& files = Pictures();
    const int processes = OneCore ? 1 : std::max(1, QThread::idealThreadCount());
    for (auto _ : State) {
        QTemporaryDir out;
        QDir().mkpath(out.filePath(QStringLiteral("p")));
        std::vector<std::unique_ptr<QProcess>> running;
        for (int p = 0; p < processes; ++p) {
            QStringList share;
            for (int i = p; i < files.size(); i += processes)
                share << files[i];
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
            process->setProcessEnvironment(env);
            const QString script = QStringLiteral("vipsthumbnail -s 400x300 -o '%1/%s.jpg[Q=70]' \"$@\" && "
                                                  "vipsthumbnail -s 75x75 -o '%1/%s_thm.jpg[Q=70]' \"$@\"")
                                       .arg(out.filePath(QStringLiteral("p")));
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
        QProcess zip;
        zip.setWorkingDirectory(out.filePath(QStringLiteral("p")));
        zip.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("zip -q -0 ../blog.zip *.jpg")});
        failed |= !zip.waitForFinished(-1) || zip.exitCode() != 0;
        const int made = QDir(out.filePath(QStringLiteral("p"))).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
        if (failed || made != 2 * files.size()) {
            State.SkipWithError("vipsthumbnail or zip failed");
            break;
        }
    }
    State.counters["threads"] = processes;
    State.counters["pictures_per_s"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["peak_MiB"] = PeakMiB(RUSAGE_CHILDREN);
}

} // namespace

BENCHMARK_CAPTURE(Weblog, OneCore, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Weblog, AllCores, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(VipsAndZip, OneCore, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(VipsAndZip, AllCores, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
