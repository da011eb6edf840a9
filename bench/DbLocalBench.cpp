// Creating a local album and filling it in batches: 20,000 picture rows and 20,000
// waypoints, each batch in one transaction with one prepared statement.

#include "modules/dblocal/NXAlbumFiles.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 20000;

struct BenchAlbum {
    QTemporaryDir dir;
    std::unique_ptr<TLocalAlbumStore> store;

    BenchAlbum()
    {
        const QString file = dir.filePath(QStringLiteral("Bench.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        store = OpenLocalAlbumStore(file, QString(), warnings, 0, false);
    }
};

void InsertPictures(platform::sql::Database& db, int count)
{
    platform::sql::Transaction t(db);
    platform::sql::Query q(db, QStringLiteral(
                                   "INSERT INTO Pictures (UUID, PicType, Folder_ID, Title, PicDate, GPS_Latitude, "
                                   "GPS_Longitude, ImageRel, ImageFile, ImageSize, ImageWidth, ImageHeight) VALUES "
                                   "(:uuid, 0, :folder, :title, :date, :lat, :lon, 1, :file, :size, 4000, 3000)"));
    q.Prepare();
    for (int i = 0; i < count; ++i) {
        q.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
        q.Bind(QStringLiteral("folder"), i % 50 + 1);
        q.Bind(QStringLiteral("title"), QStringLiteral("Aufnahme %1").arg(i));
        q.Bind(QStringLiteral("date"), 45000.0 + i / 1000.0);
        q.Bind(QStringLiteral("lat"), 48.0 + i * 1e-5);
        q.Bind(QStringLiteral("lon"), 9.0 + i * 1e-5);
        q.Bind(QStringLiteral("file"), QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
        q.Bind(QStringLiteral("size"), 3500000 + i);
        q.ExecSQL();
    }
    t.Commit();
}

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
        q.Bind(QStringLiteral("alt"), 300.0 + (i % 100));
        q.Bind(QStringLiteral("date"), 45000.0 + i / 86400.0);
        q.ExecSQL();
    }
    t.Commit();
}

void BM_CreateAlbum(benchmark::State& state)
{
    for (auto _ : state) {
        BenchAlbum album;
        benchmark::DoNotOptimize(album.store.get());
    }
}
BENCHMARK(BM_CreateAlbum)->Unit(benchmark::kMillisecond);

void BM_Insert20000Pictures(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BenchAlbum album;
        state.ResumeTiming();
        InsertPictures(album.store->Db(), kRows);
        state.PauseTiming();
        album.store->Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Insert20000Pictures)->Unit(benchmark::kMillisecond);

void BM_Insert20000Waypoints(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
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
        BenchAlbum album;
        InsertPictures(album.store->Db(), kRows);
        InsertWaypoints(album.store->Db(), kRows);
        album.store->Close();
    }
}
BENCHMARK(BM_AlbumWith20000PicturesAndWaypoints)->Unit(benchmark::kMillisecond);

} // namespace
