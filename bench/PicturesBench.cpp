// Picture collection of a local album: FirstEx over 50,000 pictures with tags for a
// selection of 10,000 ids sorted by date descending, and FirstEx with the thumbnails of
// 5,000 pictures.

#include "app/core/OrvelaClient.h"
#include "app/model/OrvelaLists.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPictures = 50000;
constexpr int kSelection = 10000;
constexpr int kThumbnails = 5000;

struct BenchAlbum {
    QTemporaryDir dir;
    ComPtr<TOrvelaClient> client = TOrvelaClient::Create();
    ComPtr<TOrvelaDatabaseNX> album;

    BenchAlbum()
    {
        const QString file = dir.filePath(QStringLiteral("Bench.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 0, false);
        Fill(album->Store().Db());
    }
    ~BenchAlbum() { album->Close(); }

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
            const int64_t thumbId = db.LastInsertRowId();
            pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
            pic.Bind(QStringLiteral("folder"), i % 50 + 1);
            pic.Bind(QStringLiteral("title"), QStringLiteral("Aufnahme %1").arg(i));
            pic.Bind(QStringLiteral("date"), 45000.0 + double((i * 7919) % kPictures) / 100.0);
            pic.Bind(QStringLiteral("lat"), 48.0 + i * 1e-5);
            pic.Bind(QStringLiteral("lon"), 9.0 + i * 1e-5);
            pic.Bind(QStringLiteral("file"), QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
            pic.Bind(QStringLiteral("size"), 3500000 + i);
            pic.Bind(QStringLiteral("thumb"), qlonglong(thumbId));
            pic.ExecSQL();
            const int64_t id = db.LastInsertRowId();
            for (int k = 0; k < 1 + i % 3; ++k) {
                tag.Bind(QStringLiteral("p"), qlonglong(id));
                tag.Bind(QStringLiteral("t"), 1 + (i + k * 17) % 40);
                tag.ExecSQL();
            }
        }
        t.Commit();
    }
};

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
BENCHMARK(BM_FirstExSelectionSortedByDate)->Unit(benchmark::kMillisecond);

void BM_FirstExAndThumbnails(benchmark::State& state)
{
    BenchAlbum& a = Album();
    ComPtr<IOrvelaPictures> pictures = a.album->GetPictures()->Clone(WordFalse);
    ComPtr<IOrvelaIntList> selection = pictures->GetFilter()->GetIdentifiers();
    selection->Add(-1);
    for (int i = 0; i < kThumbnails; ++i)
        selection->Add(1 + (i * 9) % kPictures);
    auto ids = TOrvelaIntList::Create();
    for (auto _ : state) {
        int count = 0;
        int64_t bytes = 0;
        for (ComPtr<IOrvelaPicture> p =
                 pictures->FirstEx(count, ids.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
             p; p = pictures->Next()) {
            ComPtr<IStream> thumb = p->GetThumbnail();
            STATSTG stat;
            if (thumb && SUCCEEDED(thumb->Stat(&stat, STATFLAG_NONAME)))
                bytes += int64_t(stat.cbSize);
        }
        if (bytes != int64_t(kThumbnails) * 6000)
            state.SkipWithError("thumbnails missing");
    }
    state.SetItemsProcessed(state.iterations() * kThumbnails);
}
BENCHMARK(BM_FirstExAndThumbnails)->Unit(benchmark::kMillisecond);

} // namespace
