// The detail search on a local album of 50,000 pictures and 5,000 categories in four trees
// (2,000 themes, 1,000 folders, 1,000 routes, 1,000 projects; 100 at the top of each tree,
// the rest below them): opening the dialog, and storing a four-criterion query (a theme,
// file size, dimensions, a word) followed by the album's search. Runs with
// QT_QPA_PLATFORM=offscreen (set here when missing).

#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/DlgSearch.h"
#include "controls/views/CategoryNodes.h"
#include "platform/sql/SqlQuery.h"
#include "LocalBenchAlbum.h"

#include <QTreeWidget>
#include <benchmark/benchmark.h>

namespace {

// Fills a local album with generated rows and times the search dialog's logic on it. The
// constructor writes straight through SQL in one transaction, then opens the finished file as an
// album and switches on its four category options. Both benchmarks share that one album and drive
// TSearchLogic without a visible user: Database first, then FormShow, then the criteria, and
// finally storing the options and searching. The search leaves its result in the album, where it
// is counted after timing.
struct BenchAlbum : TLocalBenchAlbum {
    // Id of the first theme. The code below takes theme n to have the id firstTag + n.
    int firstTag = 0;

    BenchAlbum() : TLocalBenchAlbum("bench_searchdlg", QStringLiteral("Suche.ova"))
    {
        {
            // The inner block ends the transaction and releases this handle before Open() opens
            // the album.
            auto db = OpenDatabase();
            // One transaction spans about 105,000 inserts; without it each insert would be
            // committed on its own.
            platform::sql::Transaction t(*db);
            auto tree = [&](const char* Table, int Count) {
                platform::sql::Query q(*db, QStringLiteral("INSERT INTO %1 (UUID, Parent, Name, Description) "
                                                           "VALUES (:uuid, :parent, :name, '')")
                                                .arg(QLatin1String(Table)));
                q.Prepare();
                std::vector<qlonglong> top;
                qlonglong first = 0;
                for (int i = 0; i < Count; ++i) {
                    q.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                    // Rows 0 to 99 have no parent and fill top, later rows are dealt out among
                    // them: row 205 goes below top[5]. With 2,000 themes each top entry gets 19
                    // children, with 1,000 rows it gets 9.
                    q.Bind(QStringLiteral("parent"),
                           i < 100 ? platform::sql::Value() : platform::sql::Value(top[size_t(i % 100)]));
                    q.Bind(QStringLiteral("name"), QStringLiteral("%1 %2").arg(QLatin1String(Table)).arg(i));
                    q.ExecSQL();
                    const qlonglong id = db->LastInsertRowId();
                    if (i == 0)
                        first = id;
                    if (i < 100)
                        top.push_back(id);
                }
                return first;
            };
            firstTag = int(tree("Tags", 2000));
            tree("Folders", 1000);
            tree("Routes", 1000);
            tree("Projects", 1000);
            platform::sql::Query p(*db, QStringLiteral(
                "INSERT INTO Pictures (UUID, PicType, Title, ImageSize, ImageWidth, ImageHeight) "
                "VALUES (:uuid, 0, :title, :size, :w, :h)"));
            p.Prepare();
            platform::sql::Query pt(*db, QStringLiteral("INSERT INTO Picture_Tags (Picture_ID, Tag_ID) VALUES (:p, :t)"));
            pt.Prepare();
            for (int i = 0; i < 50000; ++i) {
                p.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                p.Bind(QStringLiteral("title"), QStringLiteral("Bild %1 %2").arg(i).arg(i % 7 ? "Wald" : "Meer"));
                // Sizes cycle from 20,000 to 515,000 in steps of 5,000; picture 1 gets 25,000.
                p.Bind(QStringLiteral("size"), qlonglong(20000 + (i % 100) * 5000));
                p.Bind(QStringLiteral("w"), qlonglong(i % 2 ? 1600 : 900));
                p.Bind(QStringLiteral("h"), qlonglong(1200));
                p.ExecSQL();
                // Read straight after the picture's insert, because the link row inserted next
                // changes the last row id.
                pt.Bind(QStringLiteral("p"), db->LastInsertRowId());
                // Each picture gets one theme, so 50,000 pictures over 2,000 themes make 25 per
                // theme.
                pt.Bind(QStringLiteral("t"), qlonglong(firstTag + i % 2000));
                pt.ExecSQL();
            }
            t.Commit();
        }
        Open();
        for (const char* option : {"UseTags", "UseFolders", "UseRoutes", "UseProjects"})
            album->SetOption(QString::fromLatin1(option), Variant(true));
    }
};

BenchAlbum& Album()
{
    // Filled on the first call, which the benchmarks make before their loops; the second benchmark
    // reuses it.
    static BenchAlbum album;
    return album;
}

void BM_OpenSearchDialog(benchmark::State& state)
{
    BenchAlbum& a = Album();
    int nodes = 0;
    for (auto _ : state) {
        TSearchLogic logic;
        logic.Database = a.album;
        logic.FormShow();
        state.PauseTiming();
        // Reset in each pass, so the counter shows one dialog's nodes and not a running total.
        nodes = 0;
        for (auto& tree : logic.CategoryTrees)
            nodes += tree->topLevelItemCount();
        // Timing resumes before logic goes out of scope, so tearing the dialog logic down is
        // measured too.
        state.ResumeTiming();
    }
    state.counters["top_nodes"] = nodes;
}
BENCHMARK(BM_OpenSearchDialog)->Unit(benchmark::kMillisecond);

void BM_StoreAndSearch(benchmark::State& state)
{
    BenchAlbum& a = Album();
    TSearchLogic logic;
    logic.Database = a.album;
    logic.FormShow();
    // Theme 1 at the top: 25 pictures of its own, 21 with the word; sizes 10 to 400 KB; width
    // 1000 to 2000.
    QTreeWidgetItem* theme = nullptr;
    for (int i = 0; i < logic.CategoryTrees[1]->topLevelItemCount(); ++i) {
        const TCategoryNodeData* d = CategoryNodeData(logic.CategoryTrees[1]->topLevelItem(i));
        // Matched by id, so the order of the tree does not matter. Row 1 is among the first 100
        // and therefore a top-level item.
        if (d && d->ObjectId == a.firstTag + 1)
            theme = logic.CategoryTrees[1]->topLevelItem(i);
    }
    logic.CategoryChecked(1, theme, true);
    logic.SetSize(true, 10);
    logic.SetSize(false, 400);
    logic.SetDim(0, 1000);
    logic.SetDim(1, 2000);
    // Theme 1 holds pictures 1, 2001 and so on up to 48001. All have odd numbers, so they are 1600
    // wide, and 25,000 in size. Of these, 8001, 22001 and 36001 divide by 7 and are titled "Meer",
    // which leaves 22 with this word.
    logic.SetWords(QStringLiteral("Wald"));
    int found = 0;
    for (auto _ : state) {
        ComPtr<IOrvelaSearchOptions> global = GetSearchOptions();
        // Has to come before Search, which is handed the same options object.
        logic.StoreSearchOptions(global.Get());
        a.album->Search(global.Get());
    }
    ComPtr<IOrvelaPictures> pictures = a.album->GetPictures()->Clone(WordFalse);
    // Narrows the walk to search hits, so the count reflects the last iteration's search.
    pictures->GetFilter()->SetState(fsSearchResult);
    for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next())
        ++found;
    state.counters["found"] = found;
}
BENCHMARK(BM_StoreAndSearch)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so a program can link only one file with this line.
BENCHMARK_MAIN();
