// Opening the organise dialog on a local album of 5,000 themes four levels deep (5 at the
// top, 9, 10 and 10 below each) and 2,000 folders (200 at the top, 9 below each), with 300
// partly assigned themes spread over the deepest level to be located and marked. Runs with
// QT_QPA_PLATFORM=offscreen (set here when missing).

#include "app/dialogs/DlgOrganizePics.h"
#include "platform/sql/SqlQuery.h"
#include "LocalBenchAlbum.h"

#include <benchmark/benchmark.h>

namespace {

struct BenchAlbum : TLocalBenchAlbum {
    std::vector<int> leaves;
    int themes = 0;

    BenchAlbum() : TLocalBenchAlbum("bench_organize", QStringLiteral("Ordnen.ova"))
    {
        {
            auto db = OpenDatabase();
            platform::sql::Transaction t(*db);
            themes = AddThemesAndFolders(*db, &leaves);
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
