// Creating a local album and filling it in batches: 20,000 picture rows and 20,000
// waypoints, each batch in one transaction with one prepared statement. The 20,000
// pictures also go in through SQLite's C API with the same statement and values (made
// beforehand for both, as UTF-16 texts for the store and UTF-8 for the C API), on an
// album file of its own with the store's settings. The albums lie in /dev/shm where there
// is one.

#include "bench/MemoryFolder.h"
#include "modules/dblocal/NXAlbumFiles.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace {

constexpr int kRows = 20000;

// The folder is declared before the store, so it is destroyed after it: the store lets go of the
// album file before the folder is removed.
struct BenchAlbum {
    QTemporaryDir dir{MemoryFolderTemplate(QStringLiteral("dblocalbench"))};
    std::unique_ptr<TLocalAlbumStore> store;

    BenchAlbum()
    {
        const QString file = dir.filePath(QStringLiteral("Bench.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        store = OpenLocalAlbumStore(file, QString(), warnings, 0, false);
    }
};

// Shared by the store's insert and the C API's, so both run the same SQL. The picture type,
// ImageRel, width and height are fixed in the text; the other eight values are bound by name for
// each row.
const char* const InsertPicture = "INSERT INTO Pictures (UUID, PicType, Folder_ID, Title, PicDate, GPS_Latitude, "
                                  "GPS_Longitude, ImageRel, ImageFile, ImageSize, ImageWidth, ImageHeight) VALUES "
                                  "(:uuid, 0, :folder, :title, :date, :lat, :lon, 1, :file, :size, 4000, 3000)";

// The texts of the rows, made once.
struct PictureTexts {
    // Parallel lists: index i is the same row in all six, and the UTF-8 entries are converted from
    // the UTF-16 ones, so both sides insert equal texts.
    QStringList uuids, titles, files;
    std::vector<QByteArray> uuids8, titles8, files8;
    PictureTexts()
    {
        for (int i = 0; i < kRows; ++i) {
            uuids << Guid::Create().ToString();
            titles << QStringLiteral("Aufnahme %1").arg(i);
            files << QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
            uuids8.push_back(uuids.back().toUtf8());
            titles8.push_back(titles.back().toUtf8());
            files8.push_back(files.back().toUtf8());
        }
    }
};

const PictureTexts& Texts()
{
    static const PictureTexts texts;
    return texts;
}

// Writes count rows in one transaction, committed at the end. The texts are taken modulo kRows, so
// a count above 20,000 would start them over, UUIDs included.
void InsertPictures(platform::sql::Database& db, int count)
{
    const PictureTexts& texts = Texts();
    platform::sql::Transaction t(db);
    platform::sql::Query q(db, QString::fromLatin1(InsertPicture));
    q.Prepare();
    for (int i = 0; i < count; ++i) {
        q.Bind(QStringLiteral("uuid"), texts.uuids[i % kRows]);
        // Spreads the rows over folder ids 1 to 50: row 0 gets 1, row 49 gets 50, row 50 gets 1
        // again.
        q.Bind(QStringLiteral("folder"), i % 50 + 1);
        q.Bind(QStringLiteral("title"), texts.titles[i % kRows]);
        q.Bind(QStringLiteral("date"), 45000.0 + i / 1000.0);
        q.Bind(QStringLiteral("lat"), 48.0 + i * 1e-5);
        q.Bind(QStringLiteral("lon"), 9.0 + i * 1e-5);
        q.Bind(QStringLiteral("file"), texts.files[i % kRows]);
        q.Bind(QStringLiteral("size"), 3500000 + i);
        q.ExecSQL();
    }
    t.Commit();
}

// Writes count waypoints, all for route 1, in one transaction. Unlike the picture texts, the names
// are made inside the loop, so making them is part of the measured time.
void InsertWaypoints(platform::sql::Database& db, int count)
{
    platform::sql::Transaction t(db);
    platform::sql::Query q(db, QStringLiteral("INSERT INTO Waypoints (Route_ID, Name, Latitude, Longitude, Altitude, "
                                              "PositionDate) VALUES (1, :name, :lat, :lon, :alt, :date)"));
    q.Prepare();
    for (int i = 0; i < count; ++i) {
        q.Bind(QStringLiteral("name"), QStringLiteral("WP%1").arg(i));
        q.Bind(QStringLiteral("lat"), 48.0 + i * 1e-5);
        q.Bind(QStringLiteral("lon"), 9.0 + i * 1e-5);
        // Altitudes repeat every 100 rows, from 300 to 399.
        q.Bind(QStringLiteral("alt"), 300.0 + (i % 100));
        // The date counts in days, so 1/86400 is one second: row 3600 lies one hour after row 0.
        q.Bind(QStringLiteral("date"), 45000.0 + i / 86400.0);
        q.ExecSQL();
    }
    t.Commit();
}

void BM_CreateAlbum(benchmark::State& state)
{
    for (auto _ : state) {
        // Nothing is paused here: making the folder, creating and opening the album, and removing
        // it all again at the end of the iteration are counted.
        BenchAlbum album;
        benchmark::DoNotOptimize(album.store.get());
    }
}
BENCHMARK(BM_CreateAlbum)->Unit(benchmark::kMillisecond);

void BM_Insert20000Pictures(benchmark::State& state)
{
    // Makes the texts before the loop; otherwise the first iteration would pay for them.
    Texts();
    for (auto _ : state) {
        state.PauseTiming();
        // A new album for each iteration, so every round inserts into an empty table and the same
        // UUIDs can be used again.
        BenchAlbum album;
        state.ResumeTiming();
        InsertPictures(album.store->Db(), kRows);
        state.PauseTiming();
        album.store->Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert20000Pictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PeerInsert20000PicturesCApi(benchmark::State& state)
{
    const PictureTexts& texts = Texts();
    for (auto _ : state) {
        state.PauseTiming();
        BenchAlbum album;
        // Taken as a copy while the store is still open, since it is needed after the store has
        // closed.
        const QByteArray file = album.store->Db().FileName().toUtf8();
        // The store has to give up the file before the second connection can lock it exclusively.
        album.store->Close();
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // In exclusive locking mode SQLite keeps a lock once it has taken it. The empty exclusive
        // transaction takes it here, while the clock is paused, so the measured part does not
        // include getting it.
        sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                         "BEGIN EXCLUSIVE; COMMIT;",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // One transaction around all rows, as on the store's side. Without it each insert would
        // commit, and sync, on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, InsertPicture, -1, &q, nullptr);
        // Looked up once before the loop, so no row pays for a search by name. The colon is part
        // of the name SQLite expects.
        const int uuid = sqlite3_bind_parameter_index(q, ":uuid"), folder = sqlite3_bind_parameter_index(q, ":folder"),
                  title = sqlite3_bind_parameter_index(q, ":title"), date = sqlite3_bind_parameter_index(q, ":date"),
                  lat = sqlite3_bind_parameter_index(q, ":lat"), lon = sqlite3_bind_parameter_index(q, ":lon"),
                  name = sqlite3_bind_parameter_index(q, ":file"), size = sqlite3_bind_parameter_index(q, ":size");
        for (int i = 0; i < kRows; ++i) {
            // SQLITE_STATIC makes SQLite use the bytes without copying them. That holds because
            // the texts live in a static object that outlasts the statement.
            sqlite3_bind_text(q, uuid, texts.uuids8[size_t(i)].constData(), int(texts.uuids8[size_t(i)].size()), SQLITE_STATIC);
            sqlite3_bind_int(q, folder, i % 50 + 1);
            sqlite3_bind_text(q, title, texts.titles8[size_t(i)].constData(), int(texts.titles8[size_t(i)].size()), SQLITE_STATIC);
            sqlite3_bind_double(q, date, 45000.0 + i / 1000.0);
            sqlite3_bind_double(q, lat, 48.0 + i * 1e-5);
            sqlite3_bind_double(q, lon, 9.0 + i * 1e-5);
            sqlite3_bind_text(q, name, texts.files8[size_t(i)].constData(), int(texts.files8[size_t(i)].size()), SQLITE_STATIC);
            sqlite3_bind_int(q, size, 3500000 + i);
            // An INSERT returns no rows, so SQLITE_DONE is its only successful result.
            if (sqlite3_step(q) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            // A statement that has been stepped must be reset before new values can be bound.
            // Reset keeps the old bindings, but the next round overwrites all eight.
            sqlite3_reset(q);
        }
        // Finalized before the connection closes, because sqlite3_close refuses while a statement
        // is still open.
        sqlite3_finalize(q);
        // The commit stays inside the measured time, like the one in InsertPictures, since it is
        // where the rows are written out and synced.
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PeerInsert20000PicturesCApi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Insert20000Waypoints(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Only InsertWaypoints is meant to be timed, so the album is created with the clock
        // paused, and closed the same way below.
        BenchAlbum album;
        state.ResumeTiming();
        InsertWaypoints(album.store->Db(), kRows);
        state.PauseTiming();
        album.store->Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert20000Waypoints)->Unit(benchmark::kMillisecond);

// The whole task: a new album with 20,000 pictures and 20,000 waypoints.
void BM_AlbumWith20000PicturesAndWaypoints(benchmark::State& state)
{
    for (auto _ : state) {
        // No pauses here, so creating the album and closing it count along with both batches. Each
        // batch has its own transaction, which makes two commits per album.
        BenchAlbum album;
        InsertPictures(album.store->Db(), kRows);
        InsertWaypoints(album.store->Db(), kRows);
        album.store->Close();
    }
}
BENCHMARK(BM_AlbumWith20000PicturesAndWaypoints)->Unit(benchmark::kMillisecond);

} // namespace
