// The datasets of templates on the report database: the default connection of the output
// object at hand, parameter types from the columns, the connection's guards against
// template SQL, the command time-out, and the script's members.

#include "modules/report/tests/ReportTestAlbums.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace reporttest;
using namespace platform::report;

namespace {

// Runs template queries against the report database and checks which database they reach, how
// parameters get their types, what the connection refuses and what a script can call. Datasets
// take the report database that is current when they are made, so each test makes its
// TReportDatabase first. Column opens a dataset, walks it to its end, gathers one field as text
// with NULL for null, and closes it. TFilledAlbum supplies a kit album whose Fill writes one
// presentation into a database. SqliteRows looks at the file from outside the connection.
QStringList Column(DataSet& Set, const QString& Field)
{
    QStringList values;
    Set.Open();
    for (Set.First(); !Set.Eof(); Set.Next())
    {
        const Variant v = Set.Value(Field);
        values << (v.IsNull() ? QStringLiteral("NULL") : v.AsString());
    }
    Set.Close();
    return values;
}

// Members are destroyed in reverse, so the album is released before the object that made it. The
// constructor fills kit too, and album is null if that fails, which the tests check first.
struct TFilledAlbum {
    TKitAlbums albums{REPORT_TESTS_LOCAL_MODULE};
    TKitContent kit;
    ComPtr<IOrvelaDatabase> album;
    TFilledAlbum() { album = albums.NewKitAlbum(QStringLiteral("Daten.ova"), kit); }
    bool Fill(TReportDatabase& Db, IOrvelaComposition* Composition)
    {
        // With 0 the progress does not cancel; another number is the step at which it does.
        TCancellingProgress progress(0);
        return Db.Fill(album.Get(), Composition, progress);
    }
};

} // namespace

TEST(ReportDataSetsTest, QueriesReadTheDatabaseOfTheOutputObjectAtHandWithoutConnectionSettings)
{
    TFilledAlbum a;
    ASSERT_TRUE(a.album);
    const int first = a.kit.Positioned[0];
    ComPtr<IOrvelaComposition> one = AddPresentation(a.album.Get(), QStringLiteral("Eins"), {first});

    // Held by pointer so that the test can destroy this database while its query still exists.
    auto db1 = std::make_unique<TReportDatabase>();
    ASSERT_TRUE(a.Fill(*db1, TKitAlbums::Composition(a.album.Get(), a.kit.CompositionName).Get()));
    // A query as a template holds it: class and SQL, nothing about a connection.
    Report report;
    report.LoadFromBytes(QByteArrayLiteral(
        "<Report xmlns=\"urn:fotarium:report\" Version=\"1\"><DataSet Class=\"TReportDBQuery\" Name=\"Q\">"
        "<Property Name=\"SQL\">SELECT Title FROM PresentationItems ORDER BY ItemId</Property></DataSet></Report>"));
    // Made while the first database was the current one; it stays tied to it for the rest of the
    // test.
    DataSet& q1 = *report.DataSets.at(0);
    EXPECT_EQ(Column(q1, QStringLiteral("Title")).size(), 7);
    EXPECT_EQ(Column(db1->PresentationItems(), QStringLiteral("Graphic")).first(), QStringLiteral("pi:0"));

    // The dialog opened a second time: datasets made now use the second database.
    auto db2 = std::make_unique<TReportDatabase>();
    ASSERT_TRUE(a.Fill(*db2, one.Get()));
    Report second;
    // The same template again, so the two queries differ only in the moment they were made.
    second.LoadFromBytes(report.SaveToBytes());
    EXPECT_EQ(Column(*second.DataSets.at(0), QStringLiteral("Title")), QStringList{"Zugspitze"});
    EXPECT_EQ(Column(q1, QStringLiteral("Title")).size(), 7); // the first still reads its own
    // The first query must now fail and must not move over to the second database, which is still
    // open.
    db1.reset();
    try {
        q1.Open();
        // Reached only if Open did not throw.
        ADD_FAILURE();
    } catch (const EReportError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The report database is closed"));
    }
    EXPECT_EQ(Column(db2->PresentationItems(), QStringLiteral("Title")), QStringList{"Zugspitze"});
}

TEST(ReportDataSetsTest, UntypedParametersTakeTheTypeOfTheirColumn)
{
    TReportDatabase db;
    TReportDBQuery q;
    // SetSql finds the parameters and gives each the type of the column it is compared with, on
    // either side of the operator: :title stands before its column, :since after it. The
    // expression Width * 2 is no column, so :twice stays Unknown. The names in the comment and
    // inside the quotes are no parameters at all.
    q.SetSql(QStringLiteral(
        "SELECT * FROM Pictures p JOIN PictureKeywords k ON k.PictureId = p.PictureId\n"
        "WHERE p.PictureId = :id AND :title <> Title AND PictureDate >= :since AND FileName LIKE :mask\n"
        "  AND Width * 2 > :twice -- :commented\n  AND 'x' = ':quoted'"));
    q.FindParam(QStringLiteral("mask"))->DataType = FieldType::Blob; // set by the template: stays
    QStringList names;
    std::vector<FieldType> types;
    for (const QueryParam& p : q.Params) {
        names << p.Name;
        types.push_back(p.DataType);
    }
    EXPECT_EQ(names, (QStringList{"id", "title", "since", "mask", "twice"}));
    EXPECT_EQ(types, (std::vector<FieldType>{FieldType::Integer, FieldType::String, FieldType::DateTime, FieldType::Blob,
                                            FieldType::Unknown}));
    // A typed value is bound as its type: the text "3" finds the integer key.
    db.Connection()->Db().Execute(QStringLiteral("INSERT INTO PresentationItems (ItemId, Type, Title) VALUES (3, 3, 'drei')"));
    TReportDBQuery byId;
    // The name occurs twice but is one parameter, so Params[0] serves both places. The title alone
    // would prove little, as SQLite also converts a text compared with an integer column; typeof
    // shows what was really bound.
    byId.SetSql(QStringLiteral("SELECT Title, typeof(:id) AS Kind FROM PresentationItems WHERE ItemId = :id"));
    byId.Params[0].Value = Variant(QStringLiteral("3"));
    EXPECT_EQ(Column(byId, QStringLiteral("Title")), QStringList{"drei"});
    EXPECT_EQ(Column(byId, QStringLiteral("Kind")), QStringList{"integer"});
}

TEST(ReportDataSetsTest, TheReportConnectionRefusesWhatWritesElsewhere)
{
    TReportDatabase db;
    QTemporaryDir outside;
    // Lies outside the report's own folder. Attach and vacuum would create this file, so its
    // absence afterwards shows that they were stopped before writing.
    const QString other = outside.filePath(QStringLiteral("anderswo.db"));
    const struct {
        const char* Case;
        QString Sql;
    } refused[] = {
        {"attach", QStringLiteral("ATTACH DATABASE '%1' AS fremd").arg(other)},
        {"detach", QStringLiteral("DETACH DATABASE main")},
        {"load_extension", QStringLiteral("SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')")},
        {"writing pragma", QStringLiteral("PRAGMA journal_mode = OFF")},
        {"pragma writable_schema", QStringLiteral("PRAGMA writable_schema = ON")},
        {"vacuum into", QStringLiteral("VACUUM INTO '%1'").arg(other)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Case);
        TReportDBQuery q;
        q.SetSql(c.Sql);
        // The refusal has to arrive as an exception; a statement that simply runs is a failure.
        try {
            q.ExecSQL();
            ADD_FAILURE() << "not refused";
        } catch (const platform::sql::SqlError& e) {
            // SQLite's authorisation error; a refused function it reports as a plain error.
            EXPECT_EQ(e.Code(), std::string(c.Case) == "load_extension" ? SQLITE_ERROR : SQLITE_AUTH) << qPrintable(e.Message());
            // SQLite has more than one wording for a refused authorisation, so either is accepted.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("not authorized")) ||
                        e.Message().contains(QStringLiteral("authorization denied")))
                << qPrintable(e.Message());
        }
    }
    EXPECT_FALSE(QFileInfo::exists(other));
    // Reading pragmas and statements on the database itself work.
    TReportDBQuery info;
    info.SetSql(QStringLiteral("PRAGMA table_info(Covers)"));
    EXPECT_EQ(Column(info, QStringLiteral("name")), (QStringList{"CoverId", "Level", "Graphic"}));
    TReportDBQuery check;
    check.SetSql(QStringLiteral("PRAGMA integrity_check"));
    EXPECT_EQ(Column(check, QStringLiteral("integrity_check")), QStringList{"ok"});
    TReportDBQuery insert;
    insert.SetSql(QStringLiteral("INSERT INTO Keywords VALUES (:id, :k)"));
    // Parameters are numbered by their first appearance, so 0 is :id and 1 is :k.
    insert.Params[0].Value = Variant(int32_t(7));
    // Bound as a value and not pasted into the SQL, so the quote and the DROP are stored as plain
    // text.
    insert.Params[1].Value = Variant(QStringLiteral("'); DROP TABLE Keywords; --"));
    EXPECT_EQ(insert.ExecSQL(), 1);
    // Read from the file by the sqlite3 tool, which sees the row only once it has been committed.
    EXPECT_EQ(SqliteRows(db.FileName(), QStringLiteral("SELECT * FROM Keywords")), QStringList{"7|'); DROP TABLE Keywords; --"});
}

TEST(ReportDataSetsTest, AQueryWithoutEndStopsAtItsCommandTimeout)
{
    TReportDatabase db;
    TReportDBQuery q;
    q.CommandTimeout = 1;
    // The recursion has no end and count(*) gives no row before it, so Open itself would never
    // return.
    q.SetSql(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n"));
    QElapsedTimer timer;
    timer.start();
    try {
        q.Open();
        ADD_FAILURE();
    } catch (const platform::sql::SqlError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The query ran longer than its CommandTimeout of 1 seconds"));
    }
    // The lower bound shows that the query was allowed its full second; the upper one leaves room
    // for a slow machine.
    EXPECT_GE(timer.elapsed(), 1000);
    EXPECT_LT(timer.elapsed(), 5000);
    // The connection goes on working, without the time-out.
    TReportDBQuery after;
    // Uses the same connection, so a time-out left over from the stopped query would show here.
    // The database was never filled, hence the 0.
    after.SetSql(QStringLiteral("SELECT count(*) AS n FROM Tags"));
    EXPECT_EQ(Column(after, QStringLiteral("n")), QStringList{"0"});

    // In a report the error names the dataset.
    Report report;
    // The query is used again and was declared before the report, so it outlives it.
    q.Name = QStringLiteral("Endlos");
    report.AddDataSet(&q);
    ReportPage& page = report.AddPage();
    Band& band = AddBand(page, BandType::MasterData, QStringLiteral("Rows"), 0, 20);
    // The band finds its dataset by this name, and so PrepareReport opens the endless query.
    band.DataSetName = QStringLiteral("Endlos");
    try {
        report.PrepareReport();
        ADD_FAILURE();
    } catch (const EReportError& e) {
        // The engine passes the SQL error on as an EReportError, with the dataset's name in front
        // of the message.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Dataset \"Endlos\": The query ran longer"))) << qPrintable(e.Message());
    }
}

TEST(ReportDataSetsTest, ScriptsReachTheTableAndTheQueryOfTheDatasets)
{
    TFilledAlbum a;
    ASSERT_TRUE(a.album);
    TReportDatabase db;
    ASSERT_TRUE(a.Fill(db, TKitAlbums::Composition(a.album.Get(), a.kit.CompositionName).Get()));
    Report report;
    // Makes the table of the filled database known to the report under its own name, which the
    // script uses.
    report.AddDataSet(&db.PresentationItems());
    // Start runs before the bands are printed: it executes the insert and then writes the memo's
    // text. So the text shows the table's name, its record count of 7 and the query's SQL, and the
    // insert can be found in the file.
    report.LoadFromBytes(QByteArrayLiteral(
        "<Report xmlns=\"urn:fotarium:report\" Version=\"1\" OnStartReport=\"Start\">"
        "<Property Name=\"ScriptText\">procedure Start(Sender: TfrxComponent);\n"
        "begin\n"
        "  Note.ExecSQL;\n"
        "  Info.Text := PresentationItems.Table.TableName + ' ' + IntToStr(PresentationItems.Table.RecordCount) + ' ' + Note.Query.SQL;\n"
        "end;\nbegin\nend.</Property>"
        "<DataSet Class=\"TReportDBQuery\" Name=\"Note\"><Property Name=\"SQL\">INSERT INTO Keywords VALUES (99, 'aus dem Skript')</Property></DataSet>"
        "<Page Class=\"TfrxReportPage\"><Band Class=\"TfrxReportTitle\" Name=\"T\">"
        "<View Class=\"TfrxMemoView\" Name=\"Info\" Width=\"500\" Height=\"20\"/></Band></Page></Report>"));
    ASSERT_TRUE(report.PrepareReport());
    const PreparedPage& page = report.Prepared().Page(0);
    // Guards the index and the cast below: the title band puts a single memo on the page.
    ASSERT_EQ(page.Objects.size(), 1u);
    EXPECT_EQ(static_cast<const MemoView&>(*page.Objects[0]).Text,
              QStringLiteral("PresentationItems 7 INSERT INTO Keywords VALUES (99, 'aus dem Skript')"));
    EXPECT_EQ(SqliteRows(db.FileName(), QStringLiteral("SELECT Keyword FROM Keywords WHERE KeywordId = 99")),
              QStringList{"aus dem Skript"});

    // Any other member yields 0.
    platform::script::ScriptEngine engine;
    TFunctions functions;
    functions.Register(engine, report);
    std::vector<Variant> args;
    // The call is built by hand, without a script. It asks a table for Query, a member that the
    // script above used on a query dataset.
    platform::script::ScriptCall call{engine, platform::script::ScriptCall::Kind::GetProperty, QStringLiteral("QUERY"),
                                      args, engine.FindClass(QStringLiteral("TReportDBTable")), &db.PresentationItems()};
    EXPECT_EQ(call.Class->Handler()(call).AsInteger(), 0);
    // Takes the classes out of the engine again, so the lookup below finds nothing.
    functions.Unregister(engine);
    EXPECT_FALSE(engine.FindClass(QStringLiteral("TReportDBTable")));
}
