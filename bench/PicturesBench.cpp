// Picture collection of a local album: FirstEx over 50,000 pictures with tags for a
// selection of 10,000 ids sorted by date descending, and FirstEx with the thumbnails of
// 5,000 pictures. Beside the first, the same statements through SQLite's C API on a copy
// of the album: the selection into a temporary table (one list of numbers taken apart by
// json_each), the matching ids into another, the rows sorted by date and their id, date,
// position and type read.

#include "app/core/OrvelaClient.h"
#include "model/OrvelaLists.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>
#include <unordered_set>

namespace {

// Measures reading a picture collection from a local album of generated records, through the
// album's own interfaces and through plain SQLite. The album is built once, on first use, and
// shared by the three benchmarks, which only read from it. Two of them fetch the same 10,000 ids
// sorted by date, so their times can be set side by side; the third walks 5,000 pictures and asks
// for each thumbnail. All of them count on the new album numbering its pictures from 1 to
// kPictures, and check their totals in every iteration.
constexpr int kPictures = 50000;
constexpr int kSelection = 10000;
constexpr int kThumbnails = 5000;

// Members are destroyed in reverse order: the album goes before the client it was opened with, and
// the directory holding its files goes last.
struct BenchAlbum {
    QTemporaryDir dir;
    ComPtr<TOrvelaClient> client = TOrvelaClient::Create();
    ComPtr<TOrvelaDatabaseNX> album;

    // The file is created first, then opened, and the rows are written through the opened album's
    // own database.
    BenchAlbum()
    {
        const QString file = dir.filePath(QStringLiteral("Bench.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 0, false);
        Fill(album->Store().Db());
    }
    ~BenchAlbum() { album->Close(); }

    // Writes all rows in one transaction with three statements prepared once and bound anew for
    // each picture.
    static void Fill(platform::sql::Database& db)
    {
        platform::sql::Transaction t(db);
        platform::sql::Query thumb(db, QStringLiteral("INSERT INTO Thumbnails (Thumbnail, ThumbDataSize) VALUES (:t, :s)"));
        const QByteArray blob(6000, '\x5a'); // about the size of a 160 pixel JPEG thumbnail
        thumb.Prepare();
        platform::sql::Query pic(db, QStringLiteral(
                                         "INSERT INTO Pictures (UUID, PicType, Folder_ID, Title, PicDate, GPS_Latitude, "
                                         "GPS_Longitude, ImageRel, ImageFile, ImageSize, ImageWidth, ImageHeight, "
                                         "Thumbnail_ID) VALUES (:uuid, 0, :folder, :title, :date, :lat, :lon, 1, :file, "
                                         ":size, 4000, 3000, :thumb)"));
        pic.Prepare();
        platform::sql::Query tag(db, QStringLiteral("INSERT INTO Picture_Tags (Picture_ID, Tag_ID) VALUES (:p, :t)"));
        tag.Prepare();
        for (int i = 0; i < kPictures; ++i) {
            thumb.Bind(QStringLiteral("t"), blob);
            thumb.Bind(QStringLiteral("s"), 160 * 120 * 3);
            thumb.ExecSQL();
            // Has to be read before the picture is inserted, because the next insert on this
            // connection replaces the value.
            const int64_t thumbId = db.LastInsertRowId();
            pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
            pic.Bind(QStringLiteral("folder"), i % 50 + 1);
            pic.Bind(QStringLiteral("title"), QStringLiteral("Aufnahme %1").arg(i));
            // 7919 shares no factor with 50,000, so every picture gets its own date, scattered
            // against the id order: i = 1 gives 45079.19, i = 7 gives 45054.33. The sort therefore
            // has real work to do.
            pic.Bind(QStringLiteral("date"), 45000.0 + double((i * 7919) % kPictures) / 100.0);
            pic.Bind(QStringLiteral("lat"), 48.0 + i * 1e-5);
            pic.Bind(QStringLiteral("lon"), 9.0 + i * 1e-5);
            pic.Bind(QStringLiteral("file"), QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
            pic.Bind(QStringLiteral("size"), 3500000 + i);
            pic.Bind(QStringLiteral("thumb"), qlonglong(thumbId));
            pic.ExecSQL();
            const int64_t id = db.LastInsertRowId();
            // One to three tags a picture. The step of 17 keeps them distinct within a picture: i
            // = 2 gives tags 3, 20 and 37.
            for (int k = 0; k < 1 + i % 3; ++k) {
                tag.Bind(QStringLiteral("p"), qlonglong(id));
                tag.Bind(QStringLiteral("t"), 1 + (i + k * 17) % 40);
                tag.ExecSQL();
            }
        }
        t.Commit();
    }
};

// Google Benchmark may call a benchmark function several times to settle the iteration count; the
// static keeps the album from being filled again. Callers fetch it before their timed loop.
BenchAlbum& Album()
{
    static BenchAlbum album;
    return album;
}

void BM_FirstExSelectionSortedByDate(benchmark::State& state)
{
    BenchAlbum& a = Album();
    ComPtr<IOrvelaPictures> pictures = a.album->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaIntList> selection = pictures->GetFilter()->GetIdentifiers();
    selection->Add(-1);
    // Steps of 5 give 1, 6, 11 up to 49996. As 10,000 * 5 is just kPictures, no id repeats and the
    // expected count is exactly kSelection.
    for (int i = 0; i < kSelection; ++i)
        selection->Add(1 + (i * 5) % kPictures);
    pictures->GetSortOptions()->Add(QStringLiteral("Date"), 1);
    auto ids = TOrvelaIntList::Create();
    auto dates = TOrvelaDateTimeList::Create();
    auto lats = TOrvelaFloatList::Create();
    auto lons = TOrvelaFloatList::Create();
    for (auto _ : state) {
        int count = 0;
        ComPtr<IOrvelaPicture> first =
            pictures->FirstEx(count, ids.Get(), dates.Get(), lats.Get(), lons.Get(), nullptr, nullptr, nullptr);
        if (count != kSelection)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(first.Get());
    }
    state.SetItemsProcessed(state.iterations() * kSelection);
}
BENCHMARK(BM_FirstExSelectionSortedByDate)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Compares bytes over the common length, then lets the shorter text come first: "ab" against "abc"
// gives 2 - 3 = -1.
int SameOrder(void*, int n1, const void* s1, int n2, const void* s2)
{
    const int c = memcmp(s1, s2, size_t(std::min(n1, n2)));
    return c ? c : n1 - n2;
}

void BM_PeerFirstExSameSqlCApi(benchmark::State& state)
{
    BenchAlbum& a = Album();
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    // The peer works on its own file, so its exclusive lock and temporary tables do not touch the
    // shared album.
    a.album->Store().Db().BackupTo(copy);
    sqlite3* db = nullptr;
    sqlite3_open_v2(copy.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // Must come before the sorted SELECT is prepared, since SQLite refuses a statement that names
    // an unknown collation.
    sqlite3_create_collation(db, "UNICODE_NOCASE", SQLITE_UTF8, nullptr, SameOrder); // dates are numbers: unused
    // The temporary tables must exist before the statements below are prepared. Their integer
    // primary keys let INSERT OR IGNORE drop repeated ids.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY; PRAGMA locking_mode = EXCLUSIVE;"
                     "CREATE TEMP TABLE identifiers_tmp (ID INTEGER PRIMARY KEY);"
                     "CREATE TEMP TABLE pictures_tmp (ID INTEGER PRIMARY KEY, Parent INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *ident = nullptr, *fill = nullptr, *select = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO temp.identifiers_tmp (ID) SELECT value FROM json_each(?1)", -1, &ident,
                       nullptr);
    // Collects the selected pictures and those whose Parent is selected, without deleted ones and
    // those of PicType 1. In SQLite, CROSS JOIN fixes the join order, so the id list drives the
    // lookup instead of a scan over all pictures.
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO temp.pictures_tmp (ID, Parent) SELECT DISTINCT ID, Parent FROM ("
                           "SELECT p.ID, p.Parent FROM temp.identifiers_tmp it CROSS JOIN Pictures p ON p.ID = it.ID "
                           "WHERE p.PicType <> 1 AND p.Deleted = 0 UNION SELECT p.ID, p.Parent FROM temp.identifiers_tmp "
                           "it CROSS JOIN Pictures p ON p.Parent = it.ID WHERE p.PicType <> 1 AND p.Deleted = 0)",
                       -1, &fill, nullptr);
    // The OR can return a picture more than once, for itself and as the parent of another match;
    // the reading loop filters that out.
    sqlite3_prepare_v2(db, "SELECT p.* FROM temp.pictures_tmp p_t JOIN Pictures p ON p.ID = p_t.ID OR p.ID = p_t.Parent "
                           "JOIN temp.identifiers_tmp it ON it.ID = p.ID ORDER BY p.PicDate COLLATE UNICODE_NOCASE DESC",
                       -1, &select, nullptr);
    // The SELECT returns p.*, so positions depend on the table's layout and are looked up by name
    // once, before the timed loop.
    auto column = [&](const char* name) {
        for (int i = 0; i < sqlite3_column_count(select); ++i)
            if (strcmp(sqlite3_column_name(select, i), name) == 0)
                return i;
        return -1;
    };
    const int id = column("ID"), date = column("PicDate"), lat = column("GPS_Latitude"), lon = column("GPS_Longitude"),
              type = column("PicType");
    for (auto _ : state) {
        // Ids left from the previous iteration would otherwise stay in the selection.
        sqlite3_exec(db, "DELETE FROM temp.identifiers_tmp; DELETE FROM temp.pictures_tmp;", nullptr, nullptr, nullptr);
        // The selection as the collection passes it: one list of numbers (-1 left out).
        std::string list = "[";
        for (int i = 0; i < kSelection; ++i)
            list += (i ? "," : "") + std::to_string(1 + (i * 5) % kPictures);
        list += ']';
        // A statement that has been stepped must be reset before it can be bound again.
        // SQLITE_STATIC makes SQLite use the string in place, so list has to outlive the step.
        sqlite3_reset(ident);
        sqlite3_bind_text(ident, 1, list.data(), int(list.size()), SQLITE_STATIC);
        sqlite3_step(ident);
        sqlite3_reset(fill);
        sqlite3_step(fill);
        sqlite3_reset(select);
        std::unordered_set<int64_t> seen;
        std::vector<int64_t> ids;
        std::vector<double> dates, lats, lons;
        std::vector<int> types;
        while (sqlite3_step(select) == SQLITE_ROW) {
            const int64_t v = sqlite3_column_int64(select, id);
            // Keeps the first occurrence only, which leaves the date order intact.
            if (!seen.insert(v).second)
                continue;
            ids.push_back(v);
            dates.push_back(sqlite3_column_double(select, date));
            lats.push_back(sqlite3_column_double(select, lat));
            lons.push_back(sqlite3_column_double(select, lon));
            types.push_back(sqlite3_column_int(select, type));
        }
        if (int(ids.size()) != kSelection)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(ids.data());
    }
    // sqlite3_close refuses to close a connection that still has open statements, so they are
    // finalized first.
    sqlite3_finalize(ident);
    sqlite3_finalize(fill);
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kSelection);
}
BENCHMARK(BM_PeerFirstExSameSqlCApi)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_FirstExAndThumbnails(benchmark::State& state)
{
    BenchAlbum& a = Album();
    ComPtr<IOrvelaPictures> pictures = a.album->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaIntList> selection = pictures->GetFilter()->GetIdentifiers();
    selection->Add(-1);
    // The largest value is 4999 * 9 + 1 = 44992, below kPictures, so the ids are distinct without
    // wrapping.
    for (int i = 0; i < kThumbnails; ++i)
        selection->Add(1 + (i * 9) % kPictures);
    auto ids = TOrvelaIntList::Create();
    for (auto _ : state) {
        int count = 0;
        int64_t bytes = 0;
        // FirstEx delivers the first picture and Next the following ones, until a null pointer
        // ends the walk.
        for (ComPtr<IOrvelaPicture> p =
                 pictures->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             p; p = pictures->Next()) {
            ComPtr<IStream> thumb = p->GetThumbnail();
            STATSTG stat;
            // Only the stream's size is asked for, its bytes are not read here; STATFLAG_NONAME
            // spares a name that would have to be freed.
            if (thumb && SUCCEEDED(thumb->Stat(&stat, STATFLAG_NONAME)))
                bytes += int64_t(stat.cbSize);
        }
        // Fill stores 6000 bytes for each thumbnail, so 5,000 pictures must add up to 30,000,000;
        // a missing stream shows as a smaller sum.
        if (bytes != int64_t(kThumbnails) * 6000)
            state.SkipWithError("thumbnails missing");
    }
    state.SetItemsProcessed(state.iterations() * kThumbnails);
}
BENCHMARK(BM_FirstExAndThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
