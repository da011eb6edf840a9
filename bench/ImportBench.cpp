// The album window's import of 12-megapixel JPEGs (4000 x 3000, made with ImageMagick, with
// EXIF dates, GPS positions and an orientation written by exiftool) into a local album,
// whole and split into its parts, beside the peers on the same files:
// - BM_ImportRun: ImportSources over the folder (storage in the album folder), in a new album;
// - BM_ImportDuplicateQuery: the duplicate test of every file against the full album (hash
//   of time and size, the album's query; every file is found and skipped);
// - BM_ImportCopy: the copy of every file, as the album copies it into its picture folder;
// - BM_ImportMetadata: the metadata reader on every file (date, position, orientation);
// - BM_ImportThumbnail: the host services' CreateThumbnail, as the album makes its thumbnail;
// - BM_PeerExiftool: exiftool reading the same tags of all files (one process);
// - BM_PeerVipsthumbnail: vipsthumbnail making thumbnails of the same size (one process, one
//   thread).
// On all cores, the first 100 of the pictures:
// - BM_ImportWindowAllCores: the album window's own import of the files, as "Read photos"
//   and dropping them run it (the window opened on a new album in a main window, the
//   object loader's threads making the thumbnails ahead), the pictures left where they lie
//   (no copy into the album, which the peer does not make either); its thumbnails are the
//   album's, 150 pixels, JPEG of quality 75, stored in the album. It counts the disk syncs
//   (fsync, fdatasync) made on the main thread, and checks that the album holds every
//   picture with its thumbnail.
// - BM_PeerVipsthumbnailProcesses: one vipsthumbnail process per core, each on its share of
//   the same files, writing 150-pixel thumbnails of quality 75 to disk beside each other.
// The pictures are read from FOTARIUM_IMPORT_JPEGS (made there with ImageMagick and exiftool
// when missing); their number is FOTARIUM_IMPORT_COUNT (default 1000). Each benchmark runs
// once over all files; counters are per file.

#include "BenchApplication.h"
#include "app/core/DBServer.h"
#include "app/core/OrvelaClient.h"
#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/DlgDuplicate.h"
#include "app/dialogs/DuplicateQuestion.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumImport.h"
#include "common/graphics/ImageMetadata.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "model/DialogService.h"
#include "model/widgets/tests/LocalAlbumModule.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <dlfcn.h>
#include <thread>

// Disk syncs made by the main thread, counted where the store (and anything else) calls
// the C library: the program exports these, so the libraries' calls arrive here first.
namespace {
const std::thread::id MainThread = std::this_thread::get_id();
std::atomic<int> MainSyncs{0};
template <class F>
F Next(const char* Name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, Name));
}
} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = Next<int (*)(int)>("fsync");
    if (std::this_thread::get_id() == MainThread)
        ++MainSyncs;
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = Next<int (*)(int)>("fdatasync");
    if (std::this_thread::get_id() == MainThread)
        ++MainSyncs;
    return real(fd);
}

namespace {

constexpr int ThumbSize = 160;
const QString JpegFormat = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

// The album's opening and the thumbnails need a GUI application; no screen is needed.
bool Run(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    p.start(Program, Arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

int Count()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("FOTARIUM_IMPORT_COUNT", &ok);
    return ok && n > 0 ? n : 1000;
}

// One master picture, then copies of it with modification times a second apart (so no two
// count as duplicates of each other).
const QStringList& Pictures()
{
    static QStringList files = [] {
        BenchApplication("bench_import");
        static QTemporaryDir scratch;
        QString folder = qEnvironmentVariable("FOTARIUM_IMPORT_JPEGS");
        if (folder.isEmpty())
            folder = scratch.path();
        QDir().mkpath(folder);
        const QString master = folder + QStringLiteral("/master.jpeg");
        if (!QFileInfo::exists(master)) {
            if (!Run(QStringLiteral("convert"), {"-size", "4000x3000", "gradient:#306090-#d0a040", "-attenuate", "0.3",
                                                 "+noise", "Uniform", "-quality", "90", master}) ||
                !Run(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-DateTimeOriginal=2024:06:01 12:00:00",
                                                  "-GPSLatitude=47.26", "-GPSLatitudeRef=N", "-GPSLongitude=11.39",
                                                  "-GPSLongitudeRef=E", "-Orientation=1", "-n", master}))
                return QStringList();
        }
        QStringList out;
        const QDateTime base(QDate(2024, 6, 1), QTime(12, 0, 0));
        for (int i = 0; i < Count(); ++i) {
            const QString file = folder + QStringLiteral("/IMG_%1.jpg").arg(i + 1, 5, 10, QLatin1Char('0'));
            if (!QFileInfo::exists(file))
                QFile::copy(master, file);
            QFile f(file);
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime);
            out << file;
        }
        return out;
    }();
    return files;
}

// A registry and home of the benchmark's own with the local module registered.
struct BenchHost {
    QTemporaryDir registry;
    QTemporaryDir home;
    QTemporaryDir albums;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;

    BenchHost()
    {
        BenchApplication("bench_import");
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        StartupGdiplus();
        SetImportProtocolFactory([](QWidget*, TspSkinData*) -> std::unique_ptr<IImportProtocol> {
            return std::make_unique<TQuietProtocol>();
        });
        SetPictureProgressFactory([](QObject*, TspSkinData*, const QString&, uint8_t, int, uint8_t) {
            return std::make_unique<TQuietProgress>();
        });
    }
    struct TQuietProtocol : IImportProtocol {
        void AddEntry(const QString&, const QString&) override { ++count; }
        int GetEntryCount() override { return count; }
        void ShowModal() override {}
        int count = 0;
    };
    struct TQuietProgress : IPictureProgress {
        void SetBarCount(uint8_t) override {}
        void SetDescription(int, const QString&) override {}
        void SetMax(int, int) override {}
        void SetPosition(int, int) override {}
        bool StepIt(int) override { return true; }
    };
    ComPtr<IOrvelaDatabase> NewAlbum()
    {
        const QString file = albums.filePath(QStringLiteral("Bench%1.ova").arg(++made));
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        return GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
    }
    int made = 0;
};

BenchHost& Host()
{
    static BenchHost host;
    return host;
}

void PerFile(benchmark::State& state, int Files)
{
    state.counters["files"] = Files;
    state.counters["per_file_ms"] =
        benchmark::Counter(double(Files) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

TImportEntries FolderEntry()
{
    TImportEntries entries;
    entries.push_back(std::make_unique<TImportDataEntry>(idkFolder, QFileInfo(Pictures().front()).absolutePath(),
                                                          QString(), false));
    return entries;
}

// The folder holds the master too (".jpeg"): it is imported as well.
int FolderFiles() { return int(Pictures().size()) + 1; }

ComPtr<IOrvelaDatabase>& FilledAlbum()
{
    static ComPtr<IOrvelaDatabase> album;
    return album;
}

void BM_ImportRun(benchmark::State& state)
{
    if (Pictures().isEmpty()) {
        state.SkipWithError("ImageMagick or exiftool missing");
        return;
    }
    BenchHost& host = Host();
    for (auto _ : state) {
        ComPtr<IOrvelaDatabase> album = host.NewAlbum();
        TImportEntries entries = FolderEntry();
        TNewPictureDefaults defaults;
        InitDropImportDefaults(defaults);
        defaults.StorageMode = 0;
        TAlbumImport(album.Get(), nullptr).ImportSources(entries, defaults);
        FilledAlbum() = album;
    }
    PerFile(state, FolderFiles());
}

class TSkipAll : public IDuplicateQuestion {
public:
    int Ask(QWidget*, const QString&, IOrvelaPictures*, IObjectLoader*, uint16_t, uint16_t) override
    {
        ++asked;
        return daSkip;
    }
    int asked = 0;
};

void BM_ImportDuplicateQuery(benchmark::State& state)
{
    if (Pictures().isEmpty() || !FilledAlbum()) {
        state.SkipWithError("no filled album (BM_ImportRun runs first)");
        return;
    }
    TSkipAll skip;
    IDuplicateQuestion* previous = SetDuplicateQuestion(&skip);
    for (auto _ : state) {
        TAlbumImport import(FilledAlbum().Get(), nullptr);
        for (const QString& file : Pictures())
            benchmark::DoNotOptimize(import.CheckDuplicatePicture(file));
    }
    SetDuplicateQuestion(previous);
    state.counters["found"] = skip.asked;
    PerFile(state, int(Pictures().size()));
}

void BM_ImportCopy(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir target;
        for (const QString& file : Pictures())
            QFile::copy(file, target.filePath(QFileInfo(file).fileName()));
    }
    PerFile(state, int(Pictures().size()));
}

void BM_ImportMetadata(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& file : Pictures()) {
            std::unique_ptr<TImageMetadata> m = TImageMetadata::CreateFromFile(file);
            benchmark::DoNotOptimize(m->Exif()->DateTimeOriginal());
            benchmark::DoNotOptimize(m->Gps()->Latitude() + m->Gps()->Longitude());
            benchmark::DoNotOptimize(m->Tiff()->Orientation());
        }
    }
    PerFile(state, int(Pictures().size()));
}

void BM_ImportThumbnail(benchmark::State& state)
{
    Host();
    ComPtr<IOrvelaClient> client = GetClient();
    for (auto _ : state) {
        for (const QString& file : Pictures()) {
            auto* memory = new TMemoryStream();
            ComPtr<IStream> stream(new TStreamAdapter(memory, TStreamOwnership::soOwned));
            int thumbSize = 0, dataSize = 0, w = 0, h = 0, res = 0, bits = 0;
            client->CreateThumbnail(picSingle, file, Variant(), stream.Get(), ThumbSize, JpegFormat,
                                    PixelFormat24bppRGB, 255, WordFalse, thumbSize, dataSize, w, h, res, bits);
            benchmark::DoNotOptimize(memory->Memory().constData());
        }
    }
    PerFile(state, int(Pictures().size()));
}

void BM_PeerExiftool(benchmark::State& state)
{
    for (auto _ : state)
        Run(QStringLiteral("exiftool"), QStringList{"-q", "-n", "-DateTimeOriginal", "-GPSLatitude", "-GPSLongitude",
                                                    "-Orientation"} + Pictures());
    PerFile(state, int(Pictures().size()));
}

void BM_PeerVipsthumbnail(benchmark::State& state)
{
    QTemporaryDir out;
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("vipsthumbnail"),
                QStringList{"-s", QString::number(ThumbSize), "-o", out.path() + "/%s_t.jpg[Q=90]"} + Pictures());
        p.waitForFinished(-1);
    }
    PerFile(state, int(Pictures().size()));
}

constexpr int WindowFiles = 100;

// The copies share the master's capture date, so the album takes them for duplicates of
// each other: every one is read, as a user answers "read all" once.
class TReadAll : public IDuplicateQuestion {
public:
    int Ask(QWidget*, const QString&, IOrvelaPictures*, IObjectLoader*, uint16_t, uint16_t) override
    {
        ++asked;
        return daReadAll;
    }
    int asked = 0;
};

QStringList WindowPictures()
{
    QStringList files = Pictures().mid(0, WindowFiles);
    return files.size() == WindowFiles ? files : QStringList();
}

void BM_ImportWindowAllCores(benchmark::State& state)
{
    const QStringList files = WindowPictures();
    if (files.isEmpty()) {
        state.SkipWithError("ImageMagick or exiftool missing, or fewer than 100 pictures");
        return;
    }
    BenchHost& host = Host();
    int syncs = 0, openSyncs = 0, closeSyncs = 0, pictures = 0, thumbnails = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString file;
        {
            ComPtr<IOrvelaDatabase> album = host.NewAlbum();
            // Pictures from a local disk stay where they lie.
            album->SetOption(QStringLiteral("PICPOS_FIXED"), Variant(int32_t(1)));
            file = album->GetFileName();
            GetDBServer()->CloseAlbum(album.Get());
        }
        auto main = std::make_unique<TMainForm>(QStringList());
        main->resize(1600, 1000);
        main->show();
        QCoreApplication::processEvents();
        const int beforeOpen = MainSyncs;
        main->Logic().OpenAlbum(file, false);
        TAlbumForm* form = main->ActiveAlbumForm();
        if (!form) {
            state.SkipWithError("the album did not open");
            return;
        }
        QCoreApplication::processEvents();
        // Opening for writing starts the album files' logs, once per session.
        openSyncs = MainSyncs - beforeOpen;
        TReadAll readAll;
        IDuplicateQuestion* previous = SetDuplicateQuestion(&readAll);
        const int before = MainSyncs;
        state.ResumeTiming();
        form->ImportFiles(files);
        state.PauseTiming();
        syncs = MainSyncs - before;
        SetDuplicateQuestion(previous);
        ComPtr<IOrvelaPictures> all = form->AlbumDatabase()->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        pictures = thumbnails = 0;
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next()) {
            ++pictures;
            thumbnails += p->GetThumbnailSize() > 0 ? 1 : 0;
        }
        const int beforeClose = MainSyncs;
        main->close();
        main.reset();
        QCoreApplication::processEvents();
        // Closing plays the logs into the files.
        closeSyncs = MainSyncs - beforeClose;
        state.ResumeTiming();
    }
    state.counters["files"] = WindowFiles;
    state.counters["pictures"] = pictures;
    state.counters["thumbnails"] = thumbnails;
    state.counters["main_thread_syncs"] = syncs;
    state.counters["syncs_per_100"] = syncs * 100.0 / WindowFiles;
    state.counters["open_syncs"] = openSyncs;
    state.counters["close_syncs"] = closeSyncs;
    state.counters["threads"] = std::thread::hardware_concurrency();
    if (pictures != WindowFiles || thumbnails != WindowFiles)
        state.SkipWithError("the album does not hold every picture with its thumbnail");
}

void BM_PeerVipsthumbnailProcesses(benchmark::State& state)
{
    const QStringList files = WindowPictures();
    if (files.isEmpty()) {
        state.SkipWithError("no pictures");
        return;
    }
    const int n = std::max(1, int(std::thread::hardware_concurrency()));
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir out(QDir::tempPath() + QStringLiteral("/vipsthumbs-XXXXXX"));
        state.ResumeTiming();
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < n; ++i) {
            QStringList share;
            for (int k = i; k < files.size(); k += n)
                share << files[k];
            if (share.isEmpty())
                continue;
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
            p->setProcessEnvironment(env);
            p->start(QStringLiteral("vipsthumbnail"),
                     QStringList{"-s", QString::number(150), "-o", out.path() + "/%s_t.jpg[Q=75]"} + share);
            running.push_back(std::move(p));
        }
        for (auto& p : running)
            p->waitForFinished(-1);
        state.PauseTiming();
        written = int(QDir(out.path()).entryList(QDir::Files).size());
        state.ResumeTiming();
    }
    state.counters["processes"] = n;
    state.counters["thumbnails"] = written;
    if (written != WindowFiles)
        state.SkipWithError("vipsthumbnail did not write every thumbnail");
}

} // namespace

BENCHMARK(BM_ImportWindowAllCores)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerVipsthumbnailProcesses)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportDuplicateQuery)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportMetadata)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportThumbnail)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerExiftool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerVipsthumbnail)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
