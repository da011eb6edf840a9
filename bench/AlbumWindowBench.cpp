// The album window over a local album of 10,000 and of 50,000 pictures with real JPEG
// thumbnails: ReloadPictureList (time and SQL statements prepared per reload), and the
// time from TMainFormLogic::OpenAlbum to the first painted thumbnails of the visible rows.
// Runs with QT_QPA_PLATFORM=offscreen (set here when missing).

#include "BenchApplication.h"
#include "SqlStatementCount.h"
#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"
#include "model/DialogService.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "platform/sql/SqlQuery.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <dlfcn.h>
#include <map>
#include <sqlite3.h>

namespace {

// A registry and home of the benchmark's own with the local module registered.
struct BenchHost {
    QTemporaryDir registry;
    QTemporaryDir home;
    TScriptedDialogService dialogs;
    // Declared after dialogs, so it is destroyed first and never outlives the service it was
    // given.
    std::unique_ptr<TScopedDialogService> installed;

    BenchHost()
    {
        BenchApplication("bench_albumwindow");
        // The environment is set before the module registration, which then runs with the
        // temporary registry and home.
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        installed = std::make_unique<TScopedDialogService>(&dialogs);
    }
};

BenchHost& Host()
{
    static BenchHost host;
    return host;
}

QByteArray ThumbnailJpeg()
{
    QImage image(160, 120, QImage::Format_RGB32);
    // The largest values are 40 + 159 and 80 + 119, both 199, so the gradient stays within a
    // colour byte.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(40 + x, 80 + y, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// An album of Count pictures, made once per size.
QString AlbumOf(int Count)
{
    // Keeps the file name per size, so that benchmarks and repeated runs with the same count share
    // one album. The folder is static as well, because the files must last as long as these
    // entries.
    static std::map<int, QString> made;
    static QTemporaryDir dir;
    auto it = made.find(Count);
    if (it != made.end())
        return it->second;
    // Registers the local album module, which has to happen before the server is asked to create
    // an album.
    Host();
    const QString file = dir.filePath(QStringLiteral("Bench%1.ova").arg(Count));
    GetDBServer()->CreateAlbum(0, file, GetClient().Get());
    {
        // The rows go straight into the album's databases, bypassing the album interfaces. For
        // Bench10000.ova the folder is Bench10000-Fotoalbum-Dateien/Datenbank/ beside it. The
        // block closes the connection before the caller opens the album.
        const QFileInfo info(file);
        const QString folder = info.absolutePath() + u'/' + info.completeBaseName() +
                               QStringLiteral("-Fotoalbum-Dateien/Datenbank/");
        auto db = platform::sql::Database::Open(folder + QStringLiteral("Album.db"), {});
        db->Attach(folder + QStringLiteral("Thumbnails.db"), QStringLiteral("Thumbs"), false);
        // One transaction around all inserts; otherwise SQLite would commit each statement on its
        // own.
        platform::sql::Transaction t(*db);
        const QByteArray blob = ThumbnailJpeg();
        platform::sql::Query thumb(*db, QStringLiteral("INSERT INTO Thumbnails (Thumbnail, ThumbDataSize) VALUES (:t, :s)"));
        thumb.Prepare();
        platform::sql::Query pic(*db, QStringLiteral(
                                          "INSERT INTO Pictures (UUID, PicType, Title, PicDate, GPS_Latitude, "
                                          "GPS_Longitude, ImageRel, ImageFile, ImageSize, ImageWidth, ImageHeight, "
                                          "Thumbnail_ID) VALUES (:uuid, 0, :title, :date, :lat, :lon, 1, :file, "
                                          ":size, 4000, 3000, :thumb)"));
        pic.Prepare();
        // The dates do not follow the insertion order. 7919 shares no factor with the counts used
        // here, so each picture gets its own date: with 10,000 pictures, picture 1 gets 44000 +
        // 7919 * 0.15 = 45187.85. The product stays below 400 million for 50,000 pictures and fits
        // an int.
        for (int i = 0; i < Count; ++i) {
            thumb.Bind(QStringLiteral("t"), blob);
            // The size of the unpacked pixels at three bytes each, 57,600, not the length of the
            // JPEG.
            thumb.Bind(QStringLiteral("s"), 160 * 120 * 3);
            thumb.ExecSQL();
            pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
            pic.Bind(QStringLiteral("title"), QStringLiteral("Aufnahme %1").arg(i));
            // Spread over about four years of months.
            pic.Bind(QStringLiteral("date"), 44000.0 + double((i * 7919) % Count) * 1500.0 / Count);
            pic.Bind(QStringLiteral("lat"), 48.0 + i * 1e-5);
            pic.Bind(QStringLiteral("lon"), 9.0 + i * 1e-5);
            pic.Bind(QStringLiteral("file"), QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
            pic.Bind(QStringLiteral("size"), 3500000 + i);
            // Still the row of the thumbnail inserted above, since the picture's own insert comes
            // after it. Another insert in between would link the wrong row.
            pic.Bind(QStringLiteral("thumb"), qlonglong(db->LastInsertRowId()));
            pic.ExecSQL();
        }
        t.Commit();
    }
    // Remembered only after the commit, so a failed build is not handed out later.
    made[Count] = file;
    return file;
}

// Handles events until Done holds and returns false once Ms milliseconds have passed. Done is
// asked first, so a condition already met returns true without handling events. The time is
// checked only between rounds, so a long event handler can overrun the limit.
bool RunUntil(const std::function<bool()>& Done, int Ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!Done()) {
        if (clock.elapsed() > Ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_ReloadPictureList(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString file = AlbumOf(count);
    TMainForm main{QStringList()};
    main.resize(1600, 1000);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, false);
    TAlbumForm* form = main.ActiveAlbumForm();
    // Without this check a partly loaded list would give a time for fewer pictures than the row
    // claims.
    if (!form || form->FThumbView->GetCount() != count) {
        state.SkipWithError("the album did not open with all its pictures");
        return;
    }
    long statements = 0;
    for (auto _ : state) {
        // The counter keeps running, so the difference belongs to this reload alone. The reported
        // value is that of the last iteration.
        const long before = preparedStatements;
        form->Logic().PictureList.ReloadPictureList();
        statements = preparedStatements - before;
    }
    state.counters["statements"] = double(statements);
    state.SetItemsProcessed(state.iterations() * count);
    main.close();
}
BENCHMARK(BM_ReloadPictureList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_OpenAlbumToFirstPaintedThumbnails(benchmark::State& state)
{
    const int count = int(state.range(0));
    const QString file = AlbumOf(count);
    for (auto _ : state) {
        TMainForm main{QStringList()};
        main.resize(1600, 1000);
        main.show();
        QCoreApplication::processEvents();
        // Started after the window is shown and its events are handled, so the time covers opening
        // the album and painting, not building the window.
        QElapsedTimer clock;
        clock.start();
        main.Logic().OpenAlbum(file, false);
        TAlbumForm* form = main.ActiveAlbumForm();
        // Painting needs the event loop, so the wait handles events for up to 60 seconds.
        if (!form || !RunUntil([&] { return form->VisibleThumbnailsPainted(); }, 60000)) {
            state.SkipWithError("no thumbnails painted");
            return;
        }
        // SetIterationTime takes seconds, hence the division of the nanoseconds. UseManualTime in
        // the registration makes this the reported time.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        main.close();
    }
}
BENCHMARK(BM_OpenAlbumToFirstPaintedThumbnails)->Arg(10000)->Arg(50000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The properties panel with every picture of the album selected: filling it, and saving a
// title for all of them (the question answered "Yes").
void MarkAll(TAlbumForm* Form)
{
    IAlbumThumbnails& thumbs = Form->ThumbView();
    thumbs.SetFocusIndex(0);
    for (int i = 0; i < thumbs.GetCount(); ++i)
        thumbs.SetMarked(i, true);
    // Called once after all marks are set, not for each picture.
    Form->Logic().PictureList.UpdateCurrentPicture();
}

void BM_PropertiesPanel(benchmark::State& state)
{
    const int count = int(state.range(0));
    // The second argument chooses the work: 0 fills the panel, 1 saves a title.
    const bool save = state.range(1) != 0;
    const QString file = AlbumOf(count);
    TMainForm main{QStringList()};
    main.resize(1600, 1000);
    main.show();
    QCoreApplication::processEvents();
    main.Logic().OpenAlbum(file, false);
    TAlbumForm* form = main.ActiveAlbumForm();
    if (!form || form->FThumbView->GetCount() != count) {
        state.SkipWithError("the album did not open with all its pictures");
        return;
    }
    MarkAll(form);
    TAlbumPropertiesPanel& panel = form->Logic().Properties;
    int round = 0;
    for (auto _ : state) {
        if (save) {
            // Marking, editing and queuing the answer are preparation and stay outside the time;
            // only the save is measured.
            state.PauseTiming();
            MarkAll(form);
            // The round number gives every turn a new title, "Titel 1", then "Titel 2", so a save
            // never repeats the title of the turn before.
            panel.Edited(TPropertyEdit::Title, QStringLiteral("Titel %1").arg(++round));
            // The answer must be queued before the save that asks the question, once per turn.
            Host().dialogs.ExpectMessage(mrYes);
            state.ResumeTiming();
            panel.SavePropertiesPanel(false);
        } else {
            panel.UpdatePropertiesPanel();
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    main.close();
}
BENCHMARK(BM_PropertiesPanel)->Args({5000, 0})->Args({5000, 1})->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
