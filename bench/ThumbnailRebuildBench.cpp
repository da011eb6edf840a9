// Rebuilding the stored thumbnails of a local album of 12-megapixel JPEGs (4000 x 3000)
// through the album window's command (lock, one thumbnail per picture, unlock, the
// thumbnails refreshed), at 187 pixels as JPEG of quality 90, beside vipsthumbnail making
// the same size from the same files in one process (VIPS_CONCURRENCY=1: one picture at a
// time, as the album does).
//
// The pictures: FOTARIUM_REBUILD_PICTURES of them (default 200; 2000 take about 20 GB of
// disk for the files and the album's copies and several minutes to set up), made once per
// run in a temporary folder. Runs with QT_QPA_PLATFORM=offscreen (set here when missing).

#include "BenchApplication.h"

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/AlbumViewDialogsIntf.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

namespace {

constexpr int RebuildSize = 187;
const QString JpegFormat = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

QApplication& App()
{
    return BenchApplication("bench_thumbnailrebuild");
}

// The rebuild dialog answered with the benchmark's settings.
class TBenchViewDialogs : public IAlbumViewDialogs {
public:
    bool CommandScope(QWidget*, uint8_t&, const QString&, const QString&, const QString&) override { return true; }
    bool RebuildThumbs(QWidget*, IOrvelaDatabase*, int, TRebuildThumbsValues& Values) override
    {
        Values.Size = RebuildSize;
        Values.Format = JpegFormat;
        Values.Bits = 24;
        Values.Compress = 90;
        Values.Quality = true;
        return true;
    }
    bool ThumbSize(QWidget*) override { return false; }
    bool SelectProperties(QWidget*) override { return false; }
    bool SortImages(QWidget*) override { return false; }
    bool FilterPictures(QWidget*, IOrvelaDatabase*, std::vector<std::pair<uint8_t, int>>&, bool&) override
    {
        return false;
    }
    bool CoordinateSystem(QWidget*) override { return false; }
};

// A registry and home of the benchmark's own with the local module registered, and an
// album of the pictures.
struct BenchHost {
    QTemporaryDir registry;
    QTemporaryDir home;
    QTemporaryDir files;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    TBenchViewDialogs viewDialogs;
    QStringList pictures;
    QString album;

    BenchHost()
    {
        App();
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey(SDatabasesKey + QStringLiteral("\\Nexus"), true);
        reg.WriteString(QString(), QStringLiteral("Photoalbum"));
        reg.WriteString(QStringLiteral("Module"), platform::buildinfo::BinDir() + QStringLiteral("/" BENCH_LOCAL_MODULE));
        reg.WriteString(QStringLiteral("Filter"), QStringLiteral("*.ova"));
        reg.WriteString(QStringLiteral("TypeKey"), QStringLiteral("NEXUS"));
        reg.WriteInteger(QStringLiteral("Timeout"), 0);
        reg.CloseKey();
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        SetAlbumViewDialogs(&viewDialogs);
        MakePictures();
        MakeAlbum();
    }

    ~BenchHost()
    {
        // The album services go before the folders they use.
        SetAlbumViewDialogs(nullptr);
        FreeGlobals();
    }

    static int Count()
    {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("FOTARIUM_REBUILD_PICTURES", &ok);
        return ok && n > 0 ? n : 200;
    }

    // Smooth colour fields with a fine texture, each picture shifted, so that the JPEGs
    // have the size of a detailed camera picture (about 5 MB).
    void MakePictures()
    {
        const QString folder = files.filePath(QStringLiteral("pictures"));
        QDir().mkpath(folder);
        const int count = Count();
        const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::vector<std::future<void>> jobs;
        for (unsigned t = 0; t < threads; ++t)
            jobs.push_back(std::async(std::launch::async, [&, t] {
                for (int i = int(t); i < count; i += int(threads)) {
                    QImage image(4000, 3000, QImage::Format_RGB32);
                    for (int y = 0; y < image.height(); ++y) {
                        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                        for (int x = 0; x < image.width(); ++x) {
                            const int grain = ((x * 7 + y * 13 + i * 31) * 2654435761u >> 27) & 15;
                            line[x] = qRgb((x / 16 + i * 3) % 256 / 2 + grain * 4, (y / 12 + i) % 256 / 2 + grain * 3,
                                           ((x + y) / 28) % 256 / 2 + grain * 5);
                        }
                    }
                    image.save(QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0')), "JPG", 92);
                }
            }));
        for (auto& j : jobs)
            j.get();
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
            pictures << folder + u'/' + name;
    }

    void MakeAlbum()
    {
        album = files.filePath(QStringLiteral("Bench.ova"));
        GetDBServer()->CreateAlbum(0, album, GetClient().Get());
        QString message;
        ComPtr<IOrvelaDatabase> db =
            GetDBServer()->OpenAlbum(album, false, 0, GetUndo().Get(), GetClient().Get(), message);
        db->SetOption(QStringLiteral("ThumbSize"), Variant(int32_t(105)));
        db->BeginUpdate();
        for (const QString& file : pictures) {
            ComPtr<IOrvelaPicture> p = db->GetPictures()->Add(picSingle);
            p->SetImage(file, JpegFormat, WordTrue, WordFalse);
            p->SetAttribute(QStringLiteral("Title"), Variant(QFileInfo(file).completeBaseName()));
        }
        db->EndUpdate();
        GetDBServer()->CloseAlbum(db.Get());
    }
};

BenchHost& Host()
{
    static BenchHost host;
    return host;
}

void BM_RebuildThumbnails(benchmark::State& state)
{
    BenchHost& host = Host();
    TMainForm main{QStringList()};
    main.resize(1600, 1000);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(host.album, false);
    TAlbumForm* form = main.ActiveAlbumForm();
    if (!form || form->ThumbView().GetCount() != host.pictures.size()) {
        state.SkipWithError("the album did not open with all its pictures");
        return;
    }
    for (auto _ : state)
        form->RebuildThumbnails(false, RebuildSize);
    state.SetItemsProcessed(state.iterations() * host.pictures.size());
    main.close();
}
BENCHMARK(BM_RebuildThumbnails)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VipsThumbnailPeer(benchmark::State& state)
{
    BenchHost& host = Host();
    QTemporaryDir out;
    QStringList args{QStringLiteral("--size"), QString::number(RebuildSize), QStringLiteral("-o"),
                     out.filePath(QStringLiteral("%s.jpg[Q=90]"))};
    args << host.pictures;
    for (auto _ : state) {
        QProcess vips;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        vips.setProcessEnvironment(env);
        vips.start(QStringLiteral("vipsthumbnail"), args);
        if (!vips.waitForFinished(-1) || vips.exitCode() != 0) {
            state.SkipWithError("vipsthumbnail failed or is missing (libvips-tools)");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * host.pictures.size());
}
BENCHMARK(BM_VipsThumbnailPeer)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
