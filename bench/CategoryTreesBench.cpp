// Filling the folder and theme trees as the album window's FillCategoryTrees does, for a
// local album of 10,000 folders and 10,000 themes (1,000 at the top, nine below each):
// eager, as for a local album (small subtrees load at once), and lazy, as for a server
// album (every level waits for its expansion). Reports the time, the SQL statements the
// album module prepared and the collections asked of the album per fill. Runs with
// QT_QPA_PLATFORM=offscreen (set here when missing).

#include "LocalBenchAlbum.h"
#include "SqlStatementCount.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/tests/CountingAlbum.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/sql/SqlQuery.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <dlfcn.h>
#include <sqlite3.h>

namespace {

// 1,000 top rows with nine children each give 1,000 + 1,000 × 9 = 10,000 rows per table.
constexpr int TopLevel = 1000;
constexpr int Below = 9;

struct BenchAlbum : TLocalBenchAlbum {

    BenchAlbum() : TLocalBenchAlbum("bench_categorytrees", QStringLiteral("Baum.ova"))
    {
        {
            // The inner block ends this connection and its transaction before Open() opens the
            // album for the benchmark.
            auto db = OpenDatabase();
            platform::sql::Transaction t(*db);
            // One statement text serves both tables, so both must have the columns UUID, Parent,
            // Name and Description.
            for (const char* table : {"Folders", "Tags"}) {
                platform::sql::Query add(*db, QStringLiteral("INSERT INTO %1 (UUID, Parent, Name, Description) "
                                                             "VALUES (:uuid, :parent, :name, :text)")
                                                  .arg(QLatin1String(table)));
                add.Prepare();
                for (int i = 0; i < TopLevel; ++i) {
                    add.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                    add.Bind(QStringLiteral("parent"), platform::sql::Value());
                    // Padding to four digits makes text order equal number order: "Ordner 0009"
                    // comes before "Ordner 0010".
                    add.Bind(QStringLiteral("name"), QStringLiteral("Ordner %1").arg(i, 4, 10, QLatin1Char('0')));
                    add.Bind(QStringLiteral("text"), QStringLiteral("Beschreibung %1").arg(i));
                    add.ExecSQL();
                    // Read before the children go in, because each further insert changes the last
                    // row id.
                    const qlonglong parent = db->LastInsertRowId();
                    for (int j = 0; j < Below; ++j) {
                        add.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                        add.Bind(QStringLiteral("parent"), parent);
                        add.Bind(QStringLiteral("name"), QStringLiteral("Teil %1").arg(j));
                        add.Bind(QStringLiteral("text"), QString());
                        add.ExecSQL();
                    }
                }
            }
            t.Commit();
        }
        Open();
    }
};

BenchAlbum& Album()
{
    // Built at the first call and shared by both runs; that call comes before the timed loop, so
    // filling the tables is not measured.
    static BenchAlbum album;
    return album;
}

// Counts the node itself and everything below it, so a node without children gives 1. Node must
// not be null.
int CountNodes(QTreeWidgetItem* Node)
{
    int n = 1;
    for (int i = 0; i < Node->childCount(); ++i)
        n += CountNodes(Node->child(i));
    return n;
}

void BM_FillCategoryTrees(benchmark::State& state)
{
    const bool server = state.range(0) == 1;
    // Both runs wrap the same album; only the second argument differs. LoadsSmallSubtrees is asked
    // about this wrapper, and its answer is handed to both fills.
    ComPtr<cattest::TCountingAlbum> album(new cattest::TCountingAlbum(Album().album, server ? 3 : -1));
    TXspSkinTreeView folders, themes;
    long statements = 0;
    int requests = 0;
    int nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the trees and the call record while the clock is paused keeps the removal of
        // the last fill's nodes out of the time and makes Total() a figure for one fill.
        folders.clear();
        themes.clear();
        album->Calls.clear();
        // The counter keeps running across fills, so one fill's share is the difference taken
        // after it.
        const long before = preparedStatements;
        state.ResumeTiming();
        const bool small = LoadsSmallSubtrees(album.Get());
        QTreeWidgetItem* folderRoot =
            AddCategoryNode(&folders, nullptr, QStringLiteral("Folders"), NewCategoryNodeData(0, 1, 0, ciFolder, {}));
        FillFolderTree(album.Get(), 0, small, &folders, folderRoot, cfNotAssigned | cfObjects);
        QTreeWidgetItem* themeRoot =
            AddCategoryNode(&themes, nullptr, QStringLiteral("Themes"), NewCategoryNodeData(1, 1, 0, ciTheme, {}));
        FillThemeTree(album.Get(), 0, small, &themes, themeRoot, cfNotAssigned | cfObjects);
        state.PauseTiming();
        // These three are assigned, not summed: the counters report the last fill, not a total
        // over the iterations.
        statements = preparedStatements - before;
        requests = album->Total();
        nodes = CountNodes(folderRoot) + CountNodes(themeRoot);
        state.ResumeTiming();
    }
    state.counters["sql_statements"] = double(statements);
    state.counters["collection_requests"] = double(requests);
    state.counters["nodes"] = double(nodes);
    folders.clear();
    themes.clear();
}
BENCHMARK(BM_FillCategoryTrees)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
