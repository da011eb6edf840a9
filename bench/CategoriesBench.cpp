// Replacing a route's 20,000 waypoints in one batch and reading them back, and a search
// for two words over 50,000 pictures (516 of them match), warm and as the first search
// after the album opens, beside the same search written directly against SQLite's C API
// on the same album file: the categories into a temporary table, every picture's texts
// tested with instr(lower()) as the album's conditions test them (lower() the same
// Unicode lowering the album's store registers), the result replaced; warm, and as the
// first query of a new connection. Both sides' results are counted and must be the 516.
// The albums lie in /dev/shm where there is one.

#include "bench/MemoryFolder.h"
#include "model/OrvelaOptions.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <sqlite3.h>

namespace {

struct BenchAlbum {
    QTemporaryDir dir{MemoryFolderTemplate(QStringLiteral("categoriesbench"))};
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

void FillForSearch(BenchAlbum& b, int n)
{
    auto& db = b.album->Store().Db();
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
}

ComPtr<TOrvelaSearchOptions> TwoWords()
{
    auto options = TOrvelaSearchOptions::Create();
    options->SetSearchCriteria(scSearchItems);
    options->GetSearchWords()->Add(QStringLiteral("äpfel"));
    options->GetSearchWords()->Add(QStringLiteral("strand"));
    options->GetProperties()->Add(QStringLiteral("Title"));
    options->GetProperties()->Add(QStringLiteral("Description"));
    options->SetFindAll(WordTrue);
    return options;
}

// Pictures whose title holds both words: every 97th.
int Expected(int n) { return (n + 96) / 97; }

int ResultCount(platform::sql::Database& Db)
{
    platform::sql::Query q(Db, QStringLiteral("SELECT COUNT(*) FROM SearchResult"));
    q.Open();
    return q.Field(0).AsInteger();
}

void CheckFound(benchmark::State& state, int Found, int n)
{
    state.counters["found"] = Found;
    if (Found != Expected(n))
        state.SkipWithError("the search did not find the pictures that match");
}

void BM_SearchTwoWords(benchmark::State& state)
{
    BenchAlbum b;
    const int n = int(state.range(0));
    FillForSearch(b, n);
    auto options = TwoWords();
    for (auto _ : state) {
        if (!IsTrue(b.album->Search(options.Get())))
            state.SkipWithError("nothing found");
    }
    CheckFound(state, ResultCount(b.album->Store().Db()), n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SearchTwoWords)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The first search after the album is opened, which takes over the word index read as the
// album opened: at once (idle 0: it waits for the reading) and after the 300 ms the album
// window takes to show before anyone can type a word (idle 300).
void BM_FirstSearchAfterOpening(benchmark::State& state)
{
    BenchAlbum b;
    const int n = int(state.range(0));
    FillForSearch(b, n);
    const QString file = b.dir.filePath(QStringLiteral("Bench.ova"));
    auto options = TwoWords();
    for (auto _ : state) {
        state.PauseTiming();
        b.album->Close();
        QString warnings;
        b.album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, nullptr, nullptr, 0, false);
        if (state.range(1) > 0)
            QThread::msleep(ulong(state.range(1)));
        state.ResumeTiming();
        if (!IsTrue(b.album->Search(options.Get())))
            state.SkipWithError("nothing found");
    }
    CheckFound(state, ResultCount(b.album->Store().Db()), n);
}
BENCHMARK(BM_FirstSearchAfterOpening)->ArgNames({"pictures", "idle"})->Args({50000, 0})->Args({50000, 300})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "%s\n", error);
        sqlite3_free(error);
    }
}

// The store's lower(): Unicode letters lowered as the album's own store does it, ASCII text
// on its bytes.
void UnicodeLower(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const auto* text = sqlite3_value_text(argv[0]);
    const int bytes = sqlite3_value_bytes(argv[0]);
    bool ascii = true;
    for (int i = 0; i < bytes && ascii; ++i)
        ascii = text[i] < 0x80;
    if (ascii) {
        std::string lowered(reinterpret_cast<const char*>(text), size_t(bytes));
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        sqlite3_result_text(ctx, lowered.data(), bytes, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray lowered =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), sqlite3_value_bytes(argv[0]))
            .toLower()
            .toUtf8();
    sqlite3_result_text(ctx, lowered.constData(), int(lowered.size()), SQLITE_TRANSIENT);
}

// The same search through the C API; with Cold, every iteration opens the file anew and
// runs the statements as a new connection's first.
void PeerSearch(benchmark::State& state, bool Cold)
{
    QString file;
    BenchAlbum b;
    const int n = int(state.range(0));
    FillForSearch(b, n);
    file = b.album->Store().Db().FileName();
    b.album->Close();
    sqlite3* db = nullptr;
    const char* group = "(instr(LOWER(%1), LOWER(:w1)) > 0 AND instr(LOWER(%1), LOWER(:w2)) > 0)";
    QStringList groups;
    for (const char* field : {"F.Name", "R.Name", "P3.Name", "T.Name", "P1.Title", "P1.Description"})
        groups << QString::fromLatin1(group).arg(QString::fromLatin1(field));
    const QByteArray stage2 =
        QStringLiteral("INSERT INTO temp.result_tmp (Picture_ID) SELECT DISTINCT P1.ID AS Picture_ID FROM Pictures P1 "
                       "INNER JOIN temp.pictures_tmp P2 ON P1.ID = P2.Picture_ID LEFT JOIN Folders F ON P1.Folder_ID = F.ID "
                       "LEFT JOIN Routes R ON P1.Route_ID = R.ID LEFT JOIN Projects P3 ON P1.Project_ID = P3.ID "
                       "LEFT JOIN Picture_Tags PT ON P1.ID = PT.Picture_ID LEFT JOIN Tags T ON PT.Tag_ID = T.ID WHERE (%1)")
            .arg(groups.join(QStringLiteral(" OR ")))
            .toUtf8();
    sqlite3_stmt* content = nullptr;
    auto open = [&] {
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_create_function_v2(db, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, UnicodeLower, nullptr,
                                   nullptr, nullptr);
        // The store's own settings of a writable album.
        Exec(db, "PRAGMA temp_store = MEMORY; PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = DELETE;"
                 "PRAGMA synchronous = FULL; PRAGMA case_sensitive_like = ON;");
    };
    auto close = [&] {
        sqlite3_finalize(content);
        sqlite3_close(db);
        content = nullptr, db = nullptr;
    };
    auto search = [&] {
        Exec(db, "DROP TABLE IF EXISTS temp.pictures_tmp; CREATE TEMP TABLE pictures_tmp (Picture_ID INTEGER);"
                 "DROP TABLE IF EXISTS temp.result_tmp; CREATE TEMP TABLE result_tmp (Picture_ID INTEGER);"
                 "INSERT INTO temp.pictures_tmp (Picture_ID) SELECT DISTINCT P1.ID AS Picture_ID FROM Pictures P1 "
                 "WHERE P1.Deleted = 0;");
        // Prepared once the temporary tables it names exist (the engine prepares it again
        // after they are made anew).
        if (!content)
            sqlite3_prepare_v2(db, stage2.constData(), -1, &content, nullptr);
        sqlite3_reset(content);
        sqlite3_bind_text(content, sqlite3_bind_parameter_index(content, ":w1"), "äpfel", -1, SQLITE_STATIC);
        sqlite3_bind_text(content, sqlite3_bind_parameter_index(content, ":w2"), "strand", -1, SQLITE_STATIC);
        while (sqlite3_step(content) == SQLITE_ROW) {
        }
        Exec(db, "BEGIN; DELETE FROM SearchResult; INSERT OR IGNORE INTO SearchResult (Picture_ID) "
                 "SELECT Picture_ID FROM temp.result_tmp UNION SELECT P.Parent FROM Pictures P INNER JOIN "
                 "temp.result_tmp r ON P.ID = r.Picture_ID WHERE P.Parent > 0; COMMIT;");
    };
    if (!Cold)
        open();
    for (auto _ : state) {
        if (Cold) {
            state.PauseTiming();
            if (db)
                close();
            state.ResumeTiming();
            open();
        }
        search();
    }
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM SearchResult", -1, &count, nullptr);
    const int found = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
    sqlite3_finalize(count);
    close();
    CheckFound(state, found, n);
}

void BM_PeerSearchTwoWordsCApi(benchmark::State& state) { PeerSearch(state, false); }
BENCHMARK(BM_PeerSearchTwoWordsCApi)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The first search of a new connection: opening it and preparing counted, as the album's
// first search after opening counts what it has to do first.
void BM_PeerFirstSearchCApi(benchmark::State& state) { PeerSearch(state, true); }
BENCHMARK(BM_PeerFirstSearchCApi)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
