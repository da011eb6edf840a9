// Replacing a route's 20,000 waypoints in one batch and reading them back, and a search
// for two words over 50,000 pictures.

#include "app/model/OrvelaOptions.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct BenchAlbum {
    QTemporaryDir dir;
    ComPtr<TOrvelaDatabaseNX> album;

    BenchAlbum()
    {
        const QString file = dir.filePath(QStringLiteral("Bench.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, nullptr, nullptr, 0, false);
    }
    ~BenchAlbum() { album->Close(); }
};

void BM_ReplaceRouteWaypoints(benchmark::State& state)
{
    BenchAlbum b;
    auto route = b.album->GetRoutes()->AddNamed(QStringLiteral("Track"));
    const int n = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        auto w = route->GetWaypoints();
        w->BeginUpdate();
        w->Clear();
        for (int i = 0; i < n; ++i)
            w->Add(QStringLiteral("P%1").arg(i), QString(), 48.0 + i * 1e-5, 9.0 + round * 1e-3, 500.0 + i, 45000.0 + i / 86400.0);
        w->EndUpdate();
        // Read back through a fresh route object.
        auto c = b.album->GetRoutes()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(route->GetId())));
        auto reloaded = c->First()->GetWaypoints();
        if (reloaded->GetCount() != n)
            state.SkipWithError("waypoints lost");
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReplaceRouteWaypoints)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SearchTwoWords(benchmark::State& state)
{
    BenchAlbum b;
    auto& db = b.album->Store().Db();
    const int n = int(state.range(0));
    {
        platform::sql::Transaction t(db);
        platform::sql::Query f(db, QStringLiteral("INSERT INTO Folders (UUID, Name) VALUES (:u, :n)"));
        for (int i = 0; i < 50; ++i) {
            f.Bind(QStringLiteral("u"), Guid::Create().ToString());
            f.Bind(QStringLiteral("n"), QStringLiteral("Ordner %1").arg(i));
            f.ExecSQL();
        }
        platform::sql::Query q(db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Folder_ID, Title, Description) "
                                                  "VALUES (:u, 0, :f, :t, :d)"));
        q.Prepare();
        for (int i = 0; i < n; ++i) {
            q.Bind(QStringLiteral("u"), Guid::Create().ToString());
            q.Bind(QStringLiteral("f"), i % 50 + 1);
            q.Bind(QStringLiteral("t"), i % 97 == 0 ? QStringLiteral("Äpfel am Strand %1").arg(i) : QStringLiteral("Aufnahme %1").arg(i));
            q.Bind(QStringLiteral("d"), QStringLiteral("Beschreibung %1").arg(i));
            q.ExecSQL();
        }
        t.Commit();
    }
    auto options = TOrvelaSearchOptions::Create();
    options->SetSearchCriteria(scSearchItems);
    options->GetSearchWords()->Add(QStringLiteral("äpfel"));
    options->GetSearchWords()->Add(QStringLiteral("strand"));
    options->GetProperties()->Add(QStringLiteral("Title"));
    options->GetProperties()->Add(QStringLiteral("Description"));
    options->SetFindAll(WordTrue);
    for (auto _ : state) {
        if (!IsTrue(b.album->Search(options.Get())))
            state.SkipWithError("nothing found");
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SearchTwoWords)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
