// Opening the organise dialog on a local album of 5,000 themes four levels deep (5 at the
// top, 9, 10 and 10 below each) and 2,000 folders (200 at the top, 9 below each), with 300
// partly assigned themes spread over the deepest level to be located and marked. Runs with
// QT_QPA_PLATFORM=offscreen (set here when missing).

#include "app/dialogs/DlgOrganizePics.h"
#include "platform/sql/SqlQuery.h"
#include "LocalBenchAlbum.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace {

struct BenchAlbum : TLocalBenchAlbum {
    std::vector<int> leaves;
    int themes = 0;

    BenchAlbum() : TLocalBenchAlbum("bench_organize", QStringLiteral("Ordnen.ova"))
    {
        {
            auto db = OpenDatabase();
            platform::sql::Transaction t(*db);
            auto inserter = [&](const char* Table) {
                auto q = std::make_unique<platform::sql::Query>(
                    *db, QStringLiteral("INSERT INTO %1 (UUID, Parent, Name, Description) "
                                        "VALUES (:uuid, :parent, :name, '')")
                             .arg(QLatin1String(Table)));
                q->Prepare();
                return q;
            };
            auto add = [&](platform::sql::Query& Q, qlonglong Parent, const QString& Name) {
                Q.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                Q.Bind(QStringLiteral("parent"), Parent ? platform::sql::Value(Parent) : platform::sql::Value());
                Q.Bind(QStringLiteral("name"), Name);
                Q.ExecSQL();
                return db->LastInsertRowId();
            };
            auto tags = inserter("Tags");
            const int widths[] = {5, 9, 10, 10};
            std::function<void(qlonglong, int)> level = [&](qlonglong Parent, int Depth) {
                for (int i = 0; i < widths[Depth]; ++i) {
                    const qlonglong id = add(*tags, Parent, QStringLiteral("Thema %1.%2").arg(Depth).arg(i));
                    ++themes;
                    if (Depth + 1 < 4)
                        level(id, Depth + 1);
                    else
                        leaves.push_back(int(id));
                }
            };
            level(0, 0);
            auto folders = inserter("Folders");
            for (int i = 0; i < 200; ++i) {
                const qlonglong id = add(*folders, 0, QStringLiteral("Ordner %1").arg(i, 3, 10, QLatin1Char('0')));
                for (int j = 0; j < 9; ++j)
                    add(*folders, id, QStringLiteral("Teil %1").arg(j));
            }
            t.Commit();
        }
        Open();
    }
};

BenchAlbum& Album()
{
    static BenchAlbum album;
    return album;
}

void BM_OpenOrganizeDialog(benchmark::State& state)
{
    BenchAlbum& a = Album();
    const size_t step = a.leaves.size() / 300;
    size_t located = 0;
    for (auto _ : state) {
        TOrganizePicsDlg form;
        form.Logic.Database = a.album;
        for (size_t i = 0; i < 300; ++i)
            form.Logic.PartialTagIds->Add(a.leaves[i * step]);
        form.FormShow();
        state.PauseTiming();
        located = form.Logic.Page(1)->Allocations.size();
        state.ResumeTiming();
    }
    state.counters["themes"] = double(a.themes);
    state.counters["located"] = double(located);
}
BENCHMARK(BM_OpenOrganizeDialog)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
