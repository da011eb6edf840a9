// The "Read photos" assistant and its keyword editor on a large local album: 50,000 pictures
// with three of 5,000 keywords each, 5,000 themes four levels deep (5, 9, 10 and 10 below
// each) and 2,000 folders (200 at the top, 9 below each).
// - BM_ReadKnownKeywords: the editor reading the album's keywords (sorted, each once
//   regardless of case);
// - BM_SuggestionPass/<text>: one suggestion pass over the 5,000 keywords for the typed text
//   (the mask text + "*");
// - BM_KeywordEditorOpen: the editor form made, the keywords read and all of them listed, as
//   the user first sees it; BM_KeywordEditorTyped: one keystroke in it ("ap"), the list
//   refilled;
// - BM_PeerSqliteKnownKeywords, BM_PeerSqliteSuggestion: the same read and the same prefix
//   choice done by SQLite itself (C API, ORDER BY ... COLLATE NOCASE, LIKE 'ap%'), as a floor;
// - BM_AssistantFillPages/<album>: the four category trees filled, the local album whole,
//   the server album (the same album reported as a server album) its top levels only;
// - BM_AssistantFormShow: the whole form shown (codec list, device menu, trees);
//   BM_AssistantCheckTheme: one click on a theme's check box in it.
// Runs with QT_QPA_PLATFORM=offscreen (set here when missing).

#include "LocalBenchAlbum.h"
#include "app/dialogs/DlgEditKeywords.h"
#include "app/import/ImportAssistant.h"
#include "app/import/ImportAssistantDlg.h"
#include "model/widgets/tests/CountingAlbum.h"
#include "platform/sql/SqlQuery.h"

#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <random>
#include <set>

namespace {

constexpr int kKeywords = 5000;
constexpr int kPictures = 50000;
constexpr int kKeywordsPerPicture = 3;

// Keywords of two or three syllables, as a photographer's vocabulary might look.
std::vector<QString> MakeKeywords()
{
    static const char* const syllables[] = {"ap", "fel", "ber", "ge", "see", "wald", "tal", "burg", "hof", "an",
                                            "ri", "la", "mo", "ka", "ter", "son", "ne", "re", "gen", "strand",
                                            "fluss", "ha", "fen", "dorf", "kir", "che", "markt", "brü", "cke", "turm"};
    constexpr int n = int(std::size(syllables));
    std::mt19937 random(64);
    std::set<QString> seen;
    std::vector<QString> result;
    while (int(result.size()) < kKeywords) {
        const int parts = 2 + int(random() % 2);
        QString word;
        for (int i = 0; i < parts; ++i)
            word += QString::fromUtf8(syllables[random() % n]);
        word[0] = word[0].toUpper();
        if (random() % 10 == 0)
            word = word.toUpper();
        if (seen.insert(word.toCaseFolded()).second)
            result.push_back(word);
    }
    return result;
}

struct BenchAlbum : TLocalBenchAlbum {
    QString peerFile; // a copy of the filled database: the open album holds its file exclusively
    ComPtr<cattest::TCountingAlbum> server;

    BenchAlbum() : TLocalBenchAlbum("bench_importassistant", QStringLiteral("Einlesen.ova"))
    {
        Fill();
        peerFile = dir.filePath(QStringLiteral("Peer.db"));
        QFile::copy(DatabaseFile(), peerFile);
        Open();
        server = ComPtr<cattest::TCountingAlbum>(new cattest::TCountingAlbum(album, 3));
    }

    void Fill()
    {
        namespace sql = platform::sql;
        auto db = OpenDatabase();
        sql::Transaction t(*db);
        auto prepare = [&](const QString& Text) {
            auto q = std::make_unique<sql::Query>(*db, Text);
            q->Prepare();
            return q;
        };
        std::mt19937 random(50);
        const std::vector<QString> words = MakeKeywords();
        std::vector<int> refs(words.size(), 0);
        auto pictures = prepare(QStringLiteral("INSERT INTO Pictures (UUID, PicType, Title, PicDate) "
                                               "VALUES (:uuid, 0, :title, :date)"));
        auto links = prepare(QStringLiteral("INSERT INTO Picture_Keywords (Picture_ID, Keyword_ID) VALUES (:p, :k)"));
        for (int i = 0; i < kPictures; ++i) {
            pictures->Bind(QStringLiteral("uuid"), Guid::Create().ToString());
            pictures->Bind(QStringLiteral("title"), QStringLiteral("IMG_%1").arg(i, 5, 10, QLatin1Char('0')));
            pictures->Bind(QStringLiteral("date"), 40000.0 + i / 20.0);
            pictures->ExecSQL();
            const qlonglong id = db->LastInsertRowId();
            std::set<int> chosen;
            while (int(chosen.size()) < kKeywordsPerPicture)
                chosen.insert(int(random() % words.size()));
            for (const int k : chosen) {
                links->Bind(QStringLiteral("p"), id);
                links->Bind(QStringLiteral("k"), qlonglong(k + 1));
                links->ExecSQL();
                ++refs[size_t(k)];
            }
        }
        auto keywords = prepare(QStringLiteral("INSERT INTO Keywords (ID, Keyword, RefCount) VALUES (:id, :k, :n)"));
        for (size_t k = 0; k < words.size(); ++k) {
            keywords->Bind(QStringLiteral("id"), qlonglong(k + 1));
            keywords->Bind(QStringLiteral("k"), words[k]);
            keywords->Bind(QStringLiteral("n"), qlonglong(refs[k]));
            keywords->ExecSQL();
        }
        AddThemesAndFolders(*db);
        t.Commit();
    }
};

BenchAlbum& Album()
{
    static BenchAlbum album;
    return album;
}

void BM_ReadKnownKeywords(benchmark::State& state)
{
    BenchAlbum& a = Album();
    size_t count = 0;
    for (auto _ : state) {
        TEditKeywordsLogic logic;
        logic.ReadKnownKeywords(a.album.Get());
        count = logic.KnownKeywords.size();
    }
    state.counters["keywords"] = double(count);
}
BENCHMARK(BM_ReadKnownKeywords)->Unit(benchmark::kMillisecond);

void BM_SuggestionPass(benchmark::State& state, const char* Text)
{
    BenchAlbum& a = Album();
    TEditKeywordsLogic logic;
    logic.ReadKnownKeywords(a.album.Get());
    const QString text = QString::fromUtf8(Text);
    for (auto _ : state) {
        logic.SetNewText(text);
        benchmark::DoNotOptimize(logic.Suggestions.data());
    }
    state.counters["suggestions"] = double(logic.Suggestions.size());
}
BENCHMARK_CAPTURE(BM_SuggestionPass, a, "a")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SuggestionPass, ap, "ap")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SuggestionPass, mask_a_r, "a?r")->Unit(benchmark::kMicrosecond);

void BM_KeywordEditorOpen(benchmark::State& state)
{
    BenchAlbum& a = Album();
    int listed = 0;
    for (auto _ : state) {
        TEditKeywordsDlg dlg;
        dlg.Logic().ReadKnownKeywords(a.album.Get());
        dlg.FormShow();
        listed = dlg.lstNewKeywords->count();
    }
    state.counters["listed"] = listed;
}
BENCHMARK(BM_KeywordEditorOpen)->Unit(benchmark::kMillisecond);

void BM_KeywordEditorTyped(benchmark::State& state)
{
    BenchAlbum& a = Album();
    TEditKeywordsDlg dlg;
    dlg.Logic().ReadKnownKeywords(a.album.Get());
    dlg.FormShow();
    int listed = 0;
    for (auto _ : state) {
        Q_EMIT dlg.txtNewKeyword->textEdited(QStringLiteral("ap"));
        listed = dlg.lstNewKeywords->count();
        state.PauseTiming();
        Q_EMIT dlg.txtNewKeyword->textEdited(QString()); // back to the full list
        state.ResumeTiming();
    }
    state.counters["listed"] = listed;
}
BENCHMARK(BM_KeywordEditorTyped)->Unit(benchmark::kMillisecond);

// The album's database file opened by SQLite itself, read-only.
struct PeerDb {
    sqlite3* db = nullptr;
    PeerDb()
    {
        BenchAlbum& a = Album();
        sqlite3_open_v2(a.peerFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    }
    ~PeerDb() { sqlite3_close(db); }
    std::vector<QString> Run(const char* Sql)
    {
        std::vector<QString> rows;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, Sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            rows.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                             sqlite3_column_bytes(st, 0)));
        sqlite3_finalize(st);
        return rows;
    }
};

void BM_PeerSqliteKnownKeywords(benchmark::State& state)
{
    PeerDb peer;
    size_t count = 0;
    for (auto _ : state)
        count = peer.Run("SELECT Keyword FROM Keywords ORDER BY Keyword COLLATE NOCASE").size();
    state.counters["keywords"] = double(count);
}
BENCHMARK(BM_PeerSqliteKnownKeywords)->Unit(benchmark::kMillisecond);

void BM_PeerSqliteSuggestion(benchmark::State& state)
{
    PeerDb peer;
    size_t count = 0;
    for (auto _ : state)
        count = peer.Run("SELECT Keyword FROM Keywords WHERE Keyword LIKE 'ap%' ORDER BY Keyword COLLATE NOCASE").size();
    state.counters["suggestions"] = double(count);
}
BENCHMARK(BM_PeerSqliteSuggestion)->Unit(benchmark::kMicrosecond);

void BM_AssistantFillPages(benchmark::State& state, bool Server)
{
    BenchAlbum& a = Album();
    IOrvelaDatabase* db = Server ? static_cast<IOrvelaDatabase*>(a.server.Get()) : a.album.Get();
    size_t nodes = 0;
    for (auto _ : state) {
        TImportAssistantLogic logic(db);
        logic.FillPages();
        nodes = logic.Themes.Nodes.size() + logic.Folders.Nodes.size();
    }
    state.counters["nodes"] = double(nodes);
}
BENCHMARK_CAPTURE(BM_AssistantFillPages, local, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AssistantFillPages, server, true)->Unit(benchmark::kMillisecond);

void BM_AssistantFormShow(benchmark::State& state)
{
    BenchAlbum& a = Album();
    for (auto _ : state) {
        TImportAssistentDlg dlg(nullptr, a.album.Get());
        dlg.FormShow();
        dlg.Logic().Close();
    }
}
BENCHMARK(BM_AssistantFormShow)->Unit(benchmark::kMillisecond);

// A click on a theme's check box in the shown form: the choice, the allocation list and the
// tree shown again.
void BM_AssistantCheckTheme(benchmark::State& state)
{
    BenchAlbum& a = Album();
    TImportAssistentDlg dlg(nullptr, a.album.Get());
    dlg.FormShow();
    QTreeWidget* tree = dlg.assignTabs[ckTheme].Tree;
    int rows = 0;
    for (auto _ : state) {
        QTreeWidgetItem* theme = tree->topLevelItem(0)->child(2)->child(3);
        theme->setCheckState(0, theme->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        rows = dlg.assignTabs[ckTheme].Allocations->count();
    }
    state.counters["rows"] = rows;
    dlg.Logic().Close();
}
BENCHMARK(BM_AssistantCheckTheme)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
