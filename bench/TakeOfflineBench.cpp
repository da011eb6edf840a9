// Taking pictures offline on a local album: (a) CountOfflineFiles over 20,000 pictures, a
// tenth of them in series of five (argument 0; argument 1 walks the same pictures without
// looking at their files, as a reference), (b) the folder run of 2,000 pictures (copy, record, delete
// the album's files) beside (c) cp -a of the same files followed by rm of the originals.
// Runs with QT_QPA_PLATFORM=offscreen (set here when missing).
#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/import/TakeOffline.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

#include <benchmark/benchmark.h>

namespace {

// Times the counting and the moving of pictures on local albums built in temporary folders.
// NewAlbum creates and opens an album file, Fill writes its picture rows by SQL, and
// TTakeOfflineLogic then works on the open album. NewAlbum calls Env(), so the process-wide
// settings are in place before the first album is created. The two moving rows build a new
// MoveAlbum for each iteration, because a run uses up the files. References held by the logic are
// dropped before the album is closed.
constexpr int CountedPictures = 20000;
constexpr int MovedPictures = 2000;
const QString kJpeg = QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}");

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_takeoffline";
    static char* argv[] = {name, nullptr};
    // The platform must be chosen before the QApplication is constructed, which reads this
    // variable. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// installed is declared after dialogs, whose address it is given, and is therefore destroyed
// before it; the two temporary folders outlive both.
struct Environment {
    QTemporaryDir registry, home;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    Environment()
    {
        // The application is complete before this constructor ends, so at exit the static
        // Environment is destroyed before the static QApplication.
        App();
        // The registry, home and configuration paths point to temporary folders before the module
        // is registered, which keeps the run apart from the user's own settings.
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        installed = std::make_unique<TScopedDialogService>(&dialogs);
    }
};

Environment& Env()
{
    static Environment env;
    return env;
}

// The caller must call Close() on the returned album. The warnings from opening it are dropped.
ComPtr<TOrvelaDatabaseNX> NewAlbum(const QString& File)
{
    Env();
    TOrvelaDatabaseNX::CreateLocalAlbum(File, Guid::Create().ToString());
    QString warnings;
    return TOrvelaDatabaseNX::OpenLocalAlbum(File, QString(), warnings, GetClient().Get(), nullptr, 0, false);
}

// Pictures written straight into the album's tables: Count single pictures with image files
// named by Name (relative to the album's picture folder when Relative), every fiftieth
// group of five made members of a series.
void Fill(TOrvelaDatabaseNX* Album, int Count, bool Relative, bool Series, const std::function<QString(int)>& Name)
{
    platform::sql::Database& db = Album->Store().Db();
    // One transaction for all rows, so that thousands of inserts don't each pay for a commit.
    platform::sql::Transaction t(db);
    platform::sql::Query pic(db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Parent, ImageRel, ImageFile, "
                                                "ImageFileFormat, ImageSize) VALUES (:uuid, :type, :parent, :rel, "
                                                ":file, :format, :size)"));
    pic.Prepare();
    int64_t series = 0;
    for (int i = 0; i < Count; ++i) {
        // Each block of 50 pictures starts with a series row that is not part of Count. For 20,000
        // pictures this adds 400 series rows, whose five members each make 2,000 pictures, a
        // tenth.
        if (Series && i % 50 == 0) {
            pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
            pic.Bind(QStringLiteral("type"), 1);
            pic.Bind(QStringLiteral("parent"), 0);
            pic.Bind(QStringLiteral("rel"), 0);
            pic.Bind(QStringLiteral("file"), QString());
            pic.Bind(QStringLiteral("format"), QString());
            pic.Bind(QStringLiteral("size"), 0);
            pic.ExecSQL();
            // Read right after the insert, before the next picture's insert changes it.
            series = db.LastInsertRowId();
        }
        pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
        pic.Bind(QStringLiteral("type"), 0);
        // series keeps its value until the next block, so the position in the block decides:
        // pictures 50 to 54 belong to the second series, while picture 55 gets parent 0.
        pic.Bind(QStringLiteral("parent"), qlonglong(Series && i % 50 < 5 ? series : 0));
        pic.Bind(QStringLiteral("rel"), Relative ? 1 : 0);
        const QString file = Name(i);
        pic.Bind(QStringLiteral("file"), file);
        pic.Bind(QStringLiteral("format"), kJpeg);
        // For relative names the size is read from disk, so the files must exist before Fill runs.
        // Otherwise a made-up size is stored, different for each picture.
        pic.Bind(QStringLiteral("size"), qlonglong(Relative ? QFileInfo(Album->Store().Pictures + file).size() : 3500000 + i));
        pic.ExecSQL();
    }
    t.Commit();
}

// The folder is created first, because QImage::save does not make missing folders.
QString SmallJpeg(const QString& File)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QDir().mkpath(QFileInfo(File).path());
    image.save(File, "JPEG", 90);
    return File;
}

void BM_CountOfflineFiles(benchmark::State& State)
{
    QTemporaryDir dir;
    ComPtr<TOrvelaDatabaseNX> album = NewAlbum(dir.filePath(QStringLiteral("Count.ova")));
    Fill(album.Get(), CountedPictures, false, true,
         [](int i) { return QStringLiteral("/photos/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')); });
    TTakeOfflineLogic logic;
    logic.Database = album;
    logic.PictureChoice = epcAll;
    logic.RelativeOnly = false;
    for (auto _ : State) {
        if (State.range(0) == 0) {
            logic.CountPictures();
            benchmark::DoNotOptimize(logic.RequiredBytes);
        } else {
            // The reference: the same collection and series walked without looking at files.
            ComPtr<IOrvelaPictures> all = album->GetPictures()->Clone(WordFalse);
            // The expected total is 18,000 single pictures plus 400 series of five. A series row
            // itself adds nothing, and a member met both here and below its series would be
            // counted twice and fail the check after the loop.
            all->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
            int count = 0;
            for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next()) {
                if (p->GetPicType() == picMulti) {
                    ComPtr<IOrvelaPictures> members = p->GetChildren();
                    members->GetFilter()->Clear();
                    for (ComPtr<IOrvelaPicture> m = members->First(); m; m = members->Next())
                        ++count;
                } else {
                    ++count;
                }
            }
            // Stored in the same field that the check after the loop reads, so one check serves
            // both arguments.
            logic.PictureCount = count;
        }
    }
    // Runs once, outside the timed loop, on the result of the last iteration.
    if (logic.PictureCount != CountedPictures)
        State.SkipWithError("wrong count");
    State.counters["pictures/s"] =
        benchmark::Counter(double(CountedPictures) * double(State.iterations()), benchmark::Counter::kIsRate);
    // The logic gives up its pictures and its database reference before the album is closed.
    logic.OfflinePictures.Reset();
    logic.Database.Reset();
    album->Close();
}

// An album of MovedPictures pictures whose files lie in its own folder.
struct MoveAlbum {
    // Declared first and so destroyed last: the folder is removed after the album has been closed
    // and released.
    QTemporaryDir dir;
    ComPtr<TOrvelaDatabaseNX> album;
    QStringList files;
    MoveAlbum()
    {
        album = NewAlbum(dir.filePath(QStringLiteral("Move.ova")));
        // Only one picture is encoded; the others are copies of it, which keeps the setup short.
        const QString first = SmallJpeg(album->Store().Pictures + QStringLiteral("p0000.jpg"));
        for (int i = 0; i < MovedPictures; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            // Picture 0 is the source of the copies and already lies in its place.
            if (i > 0)
                QFile::copy(first, album->Store().Pictures + name);
            files << album->Store().Pictures + name;
        }
        // Comes after the copying because Fill reads the file sizes. The names must match those
        // made above: 7 gives p0007.jpg in both.
        Fill(album.Get(), MovedPictures, true, false,
             [](int i) { return QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0')); });
    }
    ~MoveAlbum() { album->Close(); }
};

void BM_FolderRun(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        // Held by pointer so that closing the album and deleting its files can happen while the
        // clock is stopped.
        auto a = std::make_unique<MoveAlbum>();
        const QString medium = a->dir.filePath(QStringLiteral("Medium"));
        QDir().mkpath(medium);
        TTakeOfflineLogic logic;
        logic.Database = a->album;
        logic.PictureChoice = epcAll;
        // Opening, changing the page and choosing the target folder are preparation and must come
        // before Next(), the only call that is timed.
        logic.Open();
        logic.ShowPage(1);
        logic.SelectTarget(otkFolder, medium, -1);
        State.ResumeTiming();
        if (!logic.Next())
            State.SkipWithError("the run did not finish");
        State.PauseTiming();
        // Both references must go before a.reset(), whose destructor closes the album.
        logic.OfflinePictures.Reset();
        logic.Database.Reset();
        a.reset();
        State.ResumeTiming();
    }
    State.counters["files/s"] =
        benchmark::Counter(double(MovedPictures) * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_CpAndRm(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        auto a = std::make_unique<MoveAlbum>();
        const QString medium = a->dir.filePath(QStringLiteral("Medium"));
        QDir().mkpath(medium);
        State.ResumeTiming();
        QProcess cp;
        // All paths go into one command with the target folder last, so the cost of starting a
        // process is paid once for 2,000 files.
        cp.start(QStringLiteral("cp"), QStringList{QStringLiteral("-a")} + a->files + QStringList{medium});
        cp.waitForFinished(-1);
        QProcess rm;
        rm.start(QStringLiteral("rm"), a->files);
        // The -1 waits without a time limit. The same wait on cp above keeps rm from deleting
        // originals that are still being copied.
        rm.waitForFinished(-1);
        State.PauseTiming();
        a.reset();
        State.ResumeTiming();
    }
    State.counters["files/s"] =
        benchmark::Counter(double(MovedPictures) * double(State.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CountOfflineFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FolderRun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Wall time is what counts here: cp and rm work in child processes, whose processor time would not
// appear in this process's own.
BENCHMARK(BM_CpAndRm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
