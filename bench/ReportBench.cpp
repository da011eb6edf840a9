// The report database and the report engine at the sizes of a large presentation.
//
// Fill: a presentation of 5,000 items (every tenth a series of two members) whose pictures
// carry 10 keywords and 3 themes each, the themes and folders in deep trees, written into
// the report database under its progress window. Beside it, the sqlite3 tool's .import of
// the same rows (exported from a filled database as CSV) into the same empty schema, in one
// transaction: the same rows in the same tables, without reading the album.
//
// Prepare: a list report of ten items a page (header, item with its description, rule) with
// a page footer "[Page#] / [TotalPages#]"
// (so two passes) over the PresentationItems of that database: 500 pages.

#include "BenchApplication.h"
#include "app/core/OrvelaClient.h"
#include "controls/dialogs/Progress.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/report/ReportDatabase.h"
#include "platform/sql/SqlQuery.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace platform::report;

namespace {

// The page check in BM_Prepare500Pages rests on this number: ten items a page give 5000 / 10 = 500
// pages. Fill makes 6,000 pictures from it, 4,500 single ones and 500 series of three rows.
constexpr int kItems = 5000;
// Fill links pictures to keyword ids 1 to kKeywords, so the keywords must be the first rows of an
// empty table. Ten keywords a picture in steps of 29 span 9 * 29 = 261; below 262 keywords a
// picture could get the same one twice.
constexpr int kKeywords = 300;

// A local album in a temporary folder, filled by SQL and then opened through the album interfaces.
// The folder is declared first and so removed last, after the destructor has closed the album in
// it.
struct BenchAlbum {
    QTemporaryDir dir;
    ComPtr<TOrvelaClient> client = TOrvelaClient::Create();
    ComPtr<TOrvelaDatabaseNX> album;
    ComPtr<IOrvelaComposition> composition;

    BenchAlbum()
    {
        BenchApplication("bench_report");
        const QString file = dir.filePath(QStringLiteral("Bericht.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, Guid::Create().ToString());
        QString warnings;
        album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 0, false);
        // The rows go straight into the database behind the open album, before the compositions
        // are asked for, so that the filter below finds the one made here.
        Fill(album->Store().Db());
        ComPtr<IOrvelaCompositions> all = album->GetCompositions();
        // The name has to match the one Fill inserts into Compositions.
        all->GetFilter()->SetProperty(QStringLiteral("Name"), Variant(QStringLiteral("Gross")));
        composition = all->First();
    }
    ~BenchAlbum() { album->Close(); }

    // Writes themes, folders and keywords first, then the pictures that refer to them, then the
    // items that refer to the pictures. Apart from the UUIDs the content comes from counters, so
    // separate runs get the same rows.
    static void Fill(platform::sql::Database& db)
    {
        using platform::sql::Query;
        // One transaction around some 90,000 statements; without it SQLite would commit each of
        // them on its own.
        platform::sql::Transaction t(db);
        // Deep trees: 10 chains of 20 themes, 10 chains of 10 folders.
        auto tree = [&](const QString& table, int chains, int depth, QList<int>& leaves) {
            // The table name is put into the text because an SQL parameter can stand only for a
            // value.
            Query add(db, QStringLiteral("INSERT INTO %1 (UUID, Parent, Name, Description) VALUES (:u, :p, :n, :d)").arg(table));
            for (int c = 0; c < chains; ++c) {
                // A chain starts under parent 0, and each new row becomes the parent of the next,
                // so a chain of 20 is 20 levels deep.
                int parent = 0;
                for (int d = 0; d < depth; ++d) {
                    add.Bind(QStringLiteral("u"), Guid::Create().ToString());
                    add.Bind(QStringLiteral("p"), parent);
                    add.Bind(QStringLiteral("n"), QStringLiteral("%1 %2.%3").arg(table).arg(c).arg(d));
                    add.Bind(QStringLiteral("d"), QStringLiteral("Ebene %1").arg(d));
                    add.ExecSQL();
                    parent = int(db.LastInsertRowId());
                    // The deeper half of a chain is handed out, not just its last node: levels 10
                    // to 19 of the themes (100 in all) and 5 to 9 of the folders (50). A picture's
                    // theme therefore has at least ten ancestors.
                    if (d >= depth / 2)
                        leaves << parent;
                }
            }
        };
        QList<int> themes, folders;
        tree(QStringLiteral("Tags"), 10, 20, themes);
        tree(QStringLiteral("Folders"), 10, 10, folders);
        Query keyword(db, QStringLiteral("INSERT INTO Keywords (Keyword, RefCount) VALUES (:k, 0)"));
        for (int k = 0; k < kKeywords; ++k) {
            keyword.Bind(QStringLiteral("k"), QStringLiteral("Stichwort %1").arg(k));
            keyword.ExecSQL();
        }
        Query pic(db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Parent, DefaultChild, Folder_ID, Title, "
                                     "PicDate, Description, GPS_Latitude, GPS_Longitude, ImageRel, ImageFile, ImageWidth, "
                                     "ImageHeight) VALUES (:u, :type, :parent, 0, :folder, :title, :date, :desc, :lat, :lon, 1, "
                                     ":file, 4000, 3000)"));
        // A series row is inserted with DefaultChild 0 and updated later, because the member's id
        // is known only once the member is inserted, and the member needs the id of the series
        // first.
        Query child(db, QStringLiteral("UPDATE Pictures SET DefaultChild = :c WHERE ID = :id"));
        Query tag(db, QStringLiteral("INSERT INTO Picture_Tags (Picture_ID, Tag_ID) VALUES (:p, :t)"));
        Query link(db, QStringLiteral("INSERT INTO Picture_Keywords (Picture_ID, Keyword_ID) VALUES (:p, :k)"));
        int made = 0;
        // Inserts one picture with its themes and keywords and returns its id. The number n counts
        // series and members alike, from 0 to 5999.
        auto picture = [&](uint8_t type, int parent) {
            const int n = made++;
            pic.Bind(QStringLiteral("u"), Guid::Create().ToString());
            pic.Bind(QStringLiteral("type"), int(type));
            pic.Bind(QStringLiteral("parent"), parent);
            pic.Bind(QStringLiteral("folder"), folders[n % folders.size()]);
            pic.Bind(QStringLiteral("title"), QStringLiteral("Aufnahme %1").arg(n));
            // Each seventh picture, from n = 0 on, has no date; the others lie 1/24 apart, so n =
            // 24 gives 45001.0.
            pic.Bind(QStringLiteral("date"), n % 7 ? platform::sql::Value(45000.0 + n / 24.0) : platform::sql::Value());
            pic.Bind(QStringLiteral("desc"), QStringLiteral("Beschreibung der Aufnahme %1 mit etwas Text").arg(n));
            // Latitude and longitude use the same test, so a picture has both or neither: n = 99
            // has none, n = 100 gets 47.01 and 11.01.
            pic.Bind(QStringLiteral("lat"), n % 3 ? platform::sql::Value(47.0 + n * 1e-4) : platform::sql::Value());
            pic.Bind(QStringLiteral("lon"), n % 3 ? platform::sql::Value(11.0 + n * 1e-4) : platform::sql::Value());
            pic.Bind(QStringLiteral("file"), QStringLiteral("IMG_%1.JPG").arg(n, 5, 10, QLatin1Char('0')));
            pic.ExecSQL();
            // Read before the theme and keyword links are inserted, as those inserts can change
            // the last row id.
            const int id = int(db.LastInsertRowId());
            for (int k = 0; k < 3; ++k) {
                tag.Bind(QStringLiteral("p"), id);
                // Steps of 37 among 100 themes keep the three apart: n = 80 takes indexes 80, 17
                // and 54.
                tag.Bind(QStringLiteral("t"), themes[(n + k * 37) % themes.size()]);
                tag.ExecSQL();
            }
            for (int k = 0; k < 10; ++k) {
                link.Bind(QStringLiteral("p"), id);
                // Row ids start at 1, hence the added 1. For n = 50 the first keyword is 1 + 350 %
                // 300 = 51 and the tenth 1 + 611 % 300 = 12.
                link.Bind(QStringLiteral("k"), 1 + (n * 7 + k * 29) % kKeywords);
                link.ExecSQL();
            }
            return id;
        };
        Query comp(db, QStringLiteral("INSERT INTO Compositions (UUID, Name) VALUES (:u, 'Gross')"));
        comp.Bind(QStringLiteral("u"), Guid::Create().ToString());
        comp.ExecSQL();
        const int compositionId = int(db.LastInsertRowId());
        Query item(db, QStringLiteral("INSERT INTO CompositionItems (Composition_ID, ItemType) VALUES (:c, :t)"));
        for (int i = 0; i < kItems; ++i) {
            int id;
            // Items 9, 19, 29 and so on become series: a picMulti row, then two picSingle rows
            // with it as parent, the first of them its default child. Only the series row gets a
            // composition item.
            if (i % 10 == 9) {
                id = picture(picMulti, 0);
                const int first = picture(picSingle, id);
                picture(picSingle, id);
                child.Bind(QStringLiteral("c"), first);
                child.Bind(QStringLiteral("id"), id);
                child.ExecSQL();
            } else {
                id = picture(picSingle, 0);
            }
            item.Bind(QStringLiteral("c"), compositionId);
            // ItemType takes the id of the picture or series.
            item.Bind(QStringLiteral("t"), id);
            item.ExecSQL();
        }
        t.Commit();
    }
};

// Built on the first call and shared by the benchmarks here, which call it ahead of their timed
// loops so that making the album is not measured. They only read from it, each filling report
// databases of its own.
BenchAlbum& Album()
{
    static BenchAlbum album;
    return album;
}

// The rows of a fill, as CSV files per table, and their count.
struct FillRows {
    QTemporaryDir dir;
    QStringList tables;
    int rows = 0;
};

// Adds up the rows of the tables listed in sqlite_master. Both sides of the comparison are counted
// this way, so their totals can be set against each other. The names go into the SQL unquoted and
// so have to be plain identifiers.
int CountRows(platform::sql::Database& db)
{
    int rows = 0;
    platform::sql::Query tables(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    QStringList names;
    for (tables.Open(); !tables.Eof(); tables.Next())
        names << tables.AsString(QStringLiteral("name"));
    for (const QString& t : names) {
        platform::sql::Query count(db, QStringLiteral("SELECT count(*) FROM %1").arg(t));
        count.Open();
        rows += count.Field(0).AsInteger();
    }
    return rows;
}

// Each iteration makes a new report database and progress window. Counting the rows is kept out of
// the time, but closing the database is in it, since the destructors run after timing resumes.
void BM_ReportDatabaseFill(benchmark::State& state)
{
    BenchAlbum& a = Album();
    int rows = 0;
    for (auto _ : state) {
        TReportDatabase db;
        TProgress progress(nullptr, nullptr);
        if (!db.Fill(a.album.Get(), a.composition.Get(), progress))
            state.SkipWithError("cancelled");
        state.PauseTiming();
        rows = CountRows(db.Connection()->Db());
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    // The rate is in presentation items, not rows, in both fill benchmarks, so the two can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_ReportDatabaseFill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Fills a report database once and exports its tables, then times the sqlite3 tool reading them
// into a fresh file. The time includes starting the process and parsing the CSV.
void BM_PeerSqliteImportOfTheSameRows(benchmark::State& state)
{
    BenchAlbum& a = Album();
    // The rows of one fill, exported as CSV.
    QTemporaryDir dir;
    QStringList tables;
    int expected = 0;
    {
        TReportDatabase db;
        TProgress progress(nullptr, nullptr);
        db.Fill(a.album.Get(), a.composition.Get(), progress);
        expected = CountRows(db.Connection()->Db());
        platform::sql::Query names(db.Connection()->Db(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        for (names.Open(); !names.Eof(); names.Next())
            tables << names.AsString(QStringLiteral("name"));
        // Each .once sends the output of just the next SELECT to a file. No header line is
        // written, which suits .import: into an existing table it takes the first line as data.
        QString script = QStringLiteral(".mode csv\n");
        for (const QString& t : tables)
            script += QStringLiteral(".once %1\nSELECT * FROM %2;\n").arg(dir.filePath(t + QStringLiteral(".csv")), t);
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {db.FileName()});
        p.write(script.toUtf8());
        // The end of input is what makes sqlite3 quit; without it the endless wait below would not
        // return.
        p.closeWriteChannel();
        p.waitForFinished(-1);
    }
    QString import = QStringLiteral(".mode csv\nBEGIN;\n");
    for (const QString& t : tables)
        import += QStringLiteral(".import %1 %2\n").arg(dir.filePath(t + QStringLiteral(".csv")), t);
    import += QStringLiteral("COMMIT;\n");
    const QString target = dir.filePath(QStringLiteral("import.db"));
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from an empty schema; rows left from the previous one would add to
        // the count or clash with the new ones.
        QFile::remove(target);
        {
            // The inner block drops this connection before the tool opens the file.
            auto db = platform::sql::Database::Open(target, {false, false, true, false, false});
            db->Execute(TReportDatabase::SchemaSql());
        }
        state.ResumeTiming();
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {target});
        p.write(import.toUtf8());
        p.closeWriteChannel();
        p.waitForFinished(-1);
        state.PauseTiming();
        auto db = platform::sql::Database::Open(target, {});
        rows = CountRows(*db);
        // Compares with the count of the exported database, so a time is not reported for an
        // import that moved fewer or more rows.
        if (rows != expected)
            state.SkipWithError("the import lost rows");
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PeerSqliteImportOfTheSameRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The returned reference stays valid when more objects are added, because the band holds pointers
// to them. Callers use it to change the defaults set here, such as the height of 20.
MemoView& Memo(Band& band, const QString& name, double left, double top, double width, const QString& text)
{
    auto memo = std::make_unique<MemoView>();
    memo->Name = name;
    memo->Left = left;
    memo->Top = top;
    memo->Width = width;
    memo->Height = 20;
    memo->Text = text;
    memo->Font.Name = QStringLiteral("DejaVu Sans");
    band.Objects.push_back(std::move(memo));
    return static_cast<MemoView&>(*band.Objects.back());
}

// The page holds its bands by pointer too, so a caller may keep this reference while adding
// further bands.
Band& AddBand(ReportPage& page, BandType type, double top, double height)
{
    page.Bands.push_back(std::make_unique<Band>(type));
    page.Bands.back()->Top = top;
    page.Bands.back()->Height = height;
    return *page.Bands.back();
}

// The database is filled once, untimed; only PrepareReport and the page count are measured. The
// report keeps a pointer to the data set, so db is declared before it and destroyed after it.
void BM_Prepare500Pages(benchmark::State& state)
{
    BenchAlbum& a = Album();
    TReportDatabase db;
    TProgress progress(nullptr, nullptr);
    db.Fill(a.album.Get(), a.composition.Get(), progress);
    Report report;
    report.AddDataSet(&db.PresentationItems());
    report.MainDataSetName = QStringLiteral("PresentationItems");
    ReportPage& page = report.AddPage();
    Memo(AddBand(page, BandType::PageHeader, 60, 25), QStringLiteral("Head"), 0, 0, 718, QStringLiteral("Nr. / Titel / Ort"));
    // The band's height decides how many items fit on a page. Its content ends inside the 98: the
    // texts at 24, the description at 90, the rule at 97.
    Band& items = AddBand(page, BandType::MasterData, 100, 98);
    Memo(items, QStringLiteral("Number"), 0, 4, 60, QStringLiteral("[PresentationItems.\"ItemId\"]"));
    Memo(items, QStringLiteral("Text"), 60, 4, 440, QStringLiteral("[PresentationItems.\"Title\"]"));
    // The three columns fill the header's width of 718 without overlap: 0 to 60, 60 to 500, 500 to
    // 718.
    Memo(items, QStringLiteral("Place"), 500, 4, 218, QStringLiteral("[PresentationItems.\"Latitude\"] [PresentationItems.\"Longitude\"]"))
        .HorzAlign = HAlign::Right;
    MemoView& description = Memo(items, QStringLiteral("Description"), 60, 30, 658, QStringLiteral("[PresentationItems.\"Description\"]"));
    description.Height = 60;
    description.Font.Size = 8;
    auto shape = std::make_unique<ShapeView>();
    shape->Top = 96;
    shape->Width = 718;
    shape->Height = 1;
    items.Objects.push_back(std::move(shape));
    Memo(AddBand(page, BandType::PageFooter, 400, 25), QStringLiteral("PageText"), 0, 5, 718, QStringLiteral("[Page#] / [TotalPages#]"))
        .HorzAlign = HAlign::Center;
    int pages = 0;
    for (auto _ : state) {
        if (!report.PrepareReport())
            state.SkipWithError("not prepared");
        pages = report.PreparedPageCount();
    }
    // Guards the layout: a change of band heights or item count that alters the page count is
    // reported as an error instead of a misleading time.
    if (pages != 500)
        state.SkipWithError(QStringLiteral("%1 pages, not 500").arg(pages).toStdString().c_str());
    state.counters["pages"] = pages;
    // Here the rate counts pages: three iterations of 500 make 1,500.
    state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_Prepare500Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
