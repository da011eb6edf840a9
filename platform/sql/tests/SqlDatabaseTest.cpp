/*
 * Runs the connection, query and table classes against real SQLite files in a temporary directory.
 * Most tests take a fresh Items table from Create, fill it with Insert and compare what Column
 * reads back. Where it matters what another program sees, the sqlite3 shell is started on the same
 * file, which also shows whether the connection's lock holds. Several tests close or destroy the
 * connection at a chosen point, so the order of their steps is part of what they check.
 */
#include "platform/sql/SqlDatabase.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace platform::sql;

namespace {

// Joins the shell's output and its error text, so a caller can look for "locked" in the same
// string as a result. If the program cannot be started, the answer is empty.
QString Sqlite3(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Hidden files are listed too and the order is by name, so two lists can be compared to find a
// file that was added or left behind.
QStringList Files(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

class SqlDatabaseTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each has its own directory. It is removed
    // with the fixture, after the test's local connections are gone.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    std::unique_ptr<Database> Create(const QString& name = QStringLiteral("a.db"))
    {
        OpenOptions o;
        o.Create = true;
        // Tests that expect a locked file would otherwise wait out a longer timeout.
        o.BusyTimeoutMs = 50;
        auto db = Database::Open(Path(name), o);
        db->Execute(QStringLiteral("CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "Name VARCHAR(64), Size INTEGER NOT NULL DEFAULT 0)"));
        return db;
    }

    // Opens the query anew and walks it to the end, so the same query can be passed again after
    // other values are bound.
    static QStringList Column(Query& q, const QString& field = QStringLiteral("Name"))
    {
        QStringList out;
        for (q.Open(); !q.Eof(); q.Next())
            out << q.AsString(field);
        return out;
    }

    // Stores the names as one batch. If one of them raises, the transaction is left without Commit
    // and the whole batch is undone; inside a caller's transaction it nests.
    static void Insert(Database& db, const QStringList& names)
    {
        Transaction t(db);
        Query ins(db, QStringLiteral("INSERT INTO Items (Name) VALUES (:name)"));
        for (const QString& n : names) {
            ins.Bind(QStringLiteral("name"), n);
            ins.ExecSQL();
        }
        t.Commit();
    }
};

} // namespace

TEST_F(SqlDatabaseTest, ValuesAreBoundNeverSpliced)
{
    auto db = Create();
    // Spliced into the text, this would end the string literal and drop the table; bound, it is
    // just a name.
    const QString evil = QStringLiteral("O'Brien'); DROP TABLE Items; --");
    Insert(*db, {evil, QStringLiteral("Ärger \"quoted\"")});

    Query q(*db, QStringLiteral("SELECT Name FROM Items WHERE Name = :n"));
    // The leading colon is given here, while Insert binds without it; both forms must reach the
    // parameter.
    q.Bind(QStringLiteral(":n"), evil);
    EXPECT_EQ(Column(q), QStringList{evil});
    EXPECT_TRUE(db->HasTable(QStringLiteral("Items")));

    Query all(*db, QStringLiteral("SELECT Name FROM Items ORDER BY ID"));
    EXPECT_EQ(Column(all), (QStringList{evil, QStringLiteral("Ärger \"quoted\"")}));
}

TEST_F(SqlDatabaseTest, QueryErrorsAreClear)
{
    auto db = Create();
    Query q(*db, QStringLiteral("SELECT * FROM Items WHERE ID = :id"));
    // The name is checked against the statement at Bind, before the query is run.
    EXPECT_THROW(q.Bind(QStringLiteral("nope"), 1), SqlError);

    // A text with a second statement is refused as a whole instead of running just its first part.
    Query two(*db, QStringLiteral("SELECT 1; DELETE FROM Items"));
    EXPECT_THROW(two.Prepare(), SqlError);

    Query bad(*db, QStringLiteral("SELECT * FROM Missing"));
    try {
        bad.Open();
        FAIL() << "no error";
    } catch (const SqlError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("no such table: Missing"))) << e.what();
        EXPECT_EQ(e.Code(), SQLITE_ERROR);
        EXPECT_TRUE(e.Sql().contains(QStringLiteral("Missing")));
    }

    db->Execute(QStringLiteral("CREATE UNIQUE INDEX IX_Name ON Items (Name)"));
    Insert(*db, {QStringLiteral("x")});
    try {
        Insert(*db, {QStringLiteral("x")});
        FAIL() << "no error";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT);
        // The primary code says that some constraint failed; the extended one tells which kind.
        EXPECT_EQ(e.ExtendedCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("UNIQUE"))) << e.what();
    }
    // The failed batch left nothing behind, the query is usable again.
    Query count(*db, QStringLiteral("SELECT COUNT(*) AS Anzahl FROM Items"));
    count.Open();
    // The field is called Anzahl in the statement and asked for as anzahl: names are matched
    // without regard to case.
    EXPECT_EQ(count.AsInteger(QStringLiteral("anzahl")), 1);
    // An unknown field raises instead of reading as Null, so a misspelt name does not pass for an
    // empty value.
    EXPECT_THROW(count.Field(QStringLiteral("Other")), SqlError);
}

TEST_F(SqlDatabaseTest, OpeningFailuresAreClear)
{
    // Without the Create option a missing file is an error and not a new database.
    EXPECT_THROW(Database::Open(Path(QStringLiteral("missing.db"))), SqlError);

    QFile junk(Path(QStringLiteral("junk.db")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The file is long enough to be read as a database page but lacks SQLite's header, hence the
    // "not a database" code.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    try {
        Database::Open(junk.fileName());
        FAIL() << "no error";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.Code(), SQLITE_NOTADB) << e.what();
    }
    OpenOptions ro;
    ro.ReadOnly = true;
    EXPECT_THROW(Database::Open(junk.fileName(), ro), SqlError);
}

TEST_F(SqlDatabaseTest, GermanTextSortsAndMatchesAsUsersExpect)
{
    auto db = Create();
    Insert(*db, {QStringLiteral("Zebra"), QStringLiteral("Äpfel"), QStringLiteral("Birne"), QStringLiteral("apfel"),
                 QStringLiteral("Öl"), QStringLiteral("Ofen")});

    Query sorted(*db, QStringLiteral("SELECT Name FROM Items ORDER BY Name COLLATE UNICODE_NOCASE, ID"));
    // Byte order would give Birne, Ofen, Zebra, apfel, Äpfel, Öl. Äpfel was inserted before apfel,
    // so their order here comes from the collation and not from the ID that settles ties.
    EXPECT_EQ(Column(sorted), (QStringList{"apfel", "Äpfel", "Birne", "Ofen", "Öl", "Zebra"}));

    // Case-insensitive equality through the collation and through lower().
    Query eq(*db, QStringLiteral("SELECT Name FROM Items WHERE Name = :n COLLATE UNICODE_NOCASE"));
    // Case is ignored but the umlaut counts: Äpfel is found and apfel is not.
    eq.Bind(QStringLiteral("n"), QStringLiteral("äPFEL"));
    EXPECT_EQ(Column(eq), QStringList{"Äpfel"});
    Query low(*db, QStringLiteral("SELECT lower(:a) AS L, upper(:a) AS U, lower(NULL) AS N, lower(12) AS I"));
    low.Bind(QStringLiteral("a"), QStringLiteral("ÄÖÜ Straße"));
    low.Open();
    EXPECT_EQ(low.AsString(QStringLiteral("L")), QStringLiteral("äöü straße"));
    // SQLite's own upper() changes ASCII letters only. Here ß becomes SS, so the result is one
    // character longer than the input.
    EXPECT_EQ(low.AsString(QStringLiteral("U")), QStringLiteral("ÄÖÜ STRASSE"));
    EXPECT_TRUE(low.IsNull(QStringLiteral("N")));
    EXPECT_EQ(low.Field(QStringLiteral("I")), Value(12));
}

TEST_F(SqlDatabaseTest, LikeMatchesWordsLiterallyAndTellsCaseApart)
{
    auto db = Create();
    Insert(*db, {QStringLiteral("100% Äpfel"), QStringLiteral("100 Äpfel"), QStringLiteral("a_b"), QStringLiteral("axb"),
                 QStringLiteral("back\\slash")});
    // Each word is put through LikeContainsPattern. "0%" becomes %0\%%, which finds "100% Äpfel"
    // but not "100 Äpfel", and the underscore in "a_b" must not stand for the x of "axb".
    struct Case {
        QString word;
        bool caseSensitive;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("0%"), true, {"100% Äpfel"}},
        {QStringLiteral("a_b"), true, {"a_b"}},
        {QStringLiteral("k\\s"), true, {"back\\slash"}},
        {QStringLiteral("äpfel"), true, {}},
        {QStringLiteral("äpfel"), false, {"100% Äpfel", "100 Äpfel"}},
        {QStringLiteral("AXB"), false, {"axb"}},
    };
    // The form that ignores case lowers both sides, so the connection's own LOWER decides which
    // letters are equal, umlauts included.
    for (const Case& c : cases) {
        Query q(*db, c.caseSensitive
                         ? QStringLiteral("SELECT Name FROM Items WHERE Name LIKE :w ESCAPE '\\' ORDER BY ID")
                         : QStringLiteral("SELECT Name FROM Items WHERE LOWER(Name) LIKE LOWER(:w) ESCAPE '\\' ORDER BY ID"));
        q.Bind(QStringLiteral("w"), LikeContainsPattern(c.word));
        EXPECT_EQ(Column(q), c.expected) << c.word.toStdString();
    }
}

TEST_F(SqlDatabaseTest, WritableFileIsHeldExclusivelyWithFullSync)
{
    auto db = Create();
    Query p(*db, QStringLiteral("PRAGMA main.synchronous"));
    p.Open();
    EXPECT_EQ(p.Field(0).AsInteger(), 2); // FULL
    Query lm(*db, QStringLiteral("PRAGMA main.locking_mode"));
    lm.Open();
    EXPECT_EQ(lm.Field(0).AsString(), QStringLiteral("exclusive"));
    Query jm(*db, QStringLiteral("PRAGMA main.journal_mode"));
    jm.Open();
    // The default for a writable file is the rollback journal, not a write-ahead log.
    EXPECT_EQ(jm.Field(0).AsString(), QStringLiteral("delete"));

    OpenOptions o;
    o.BusyTimeoutMs = 50;
    // The lock holds against a second connection of the same process as well.
    EXPECT_THROW(Database::Open(Path(QStringLiteral("a.db")), o), SqlError);
    o.ReadOnly = true;
    // The refusal may come at opening or at the first read, so both stand inside the expected
    // throw.
    EXPECT_THROW(
        {
            auto reader = Database::Open(Path(QStringLiteral("a.db")), o);
            Query q(*reader, QStringLiteral("SELECT * FROM Items"));
            q.Open();
        },
        SqlError);
    // Another program is kept out as well.
    EXPECT_TRUE(Sqlite3(Path(QStringLiteral("a.db")), QStringLiteral("SELECT count(*) FROM Items;")).contains(u"locked"));

    // Closing must give the lock back; the opening below fails if it does not.
    db->Close();
    o.ReadOnly = false;
    EXPECT_NO_THROW(Database::Open(Path(QStringLiteral("a.db")), o));
}

TEST_F(SqlDatabaseTest, ReadOnlyOpeningWritesNothing)
{
    {
        auto db = Create();
        Insert(*db, {QStringLiteral("one"), QStringLiteral("two")});
    }
    // Taken after the block above has closed the writing connection, so its journal is not in the
    // list.
    const QStringList before = Files(dir.path());
    const QByteArray bytes = [&] {
        QFile f(Path(QStringLiteral("a.db")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The second pass opens the file as immutable, where SQLite takes no locks and looks for no
    // changes by others.
    for (bool immutable : {false, true}) {
        OpenOptions o;
        o.ReadOnly = true;
        o.Immutable = immutable;
        auto db = Database::Open(Path(QStringLiteral("a.db")), o);
        EXPECT_TRUE(db->IsReadOnly());
        Query q(*db, QStringLiteral("SELECT Name FROM Items ORDER BY Name"));
        EXPECT_EQ(Column(q), (QStringList{"one", "two"}));
        Query ins(*db, QStringLiteral("INSERT INTO Items (Name) VALUES ('x')"));
        try {
            ins.ExecSQL();
            FAIL() << "written";
        } catch (const SqlError& e) {
            EXPECT_EQ(e.Code(), SQLITE_READONLY);
        }
        // Temporary tables still work, in memory.
        const QString tmp = db->NewTempTableName(QStringLiteral("identifiers_tmp"));
        db->Execute(QStringLiteral("CREATE TEMP TABLE %1 (ID INTEGER)").arg(tmp));
        Query fill(*db, QStringLiteral("INSERT INTO temp.%1 (ID) SELECT ID FROM Items").arg(tmp));
        // Both rows are copied although the file itself cannot be written: the temporary table
        // belongs to the connection.
        EXPECT_EQ(fill.ExecSQL(), 2);
        // Code that wraps its work in a transaction has to run on a read-only connection too.
        Transaction t(*db);
        t.Commit();
        // Compared while the connection is still open, so a helper file that exists only during
        // use would be noticed as well.
        EXPECT_EQ(Files(dir.path()), before);
    }
    QFile f(Path(QStringLiteral("a.db")));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), bytes);
}

TEST_F(SqlDatabaseTest, TempTablesArePrivateAndNamedApart)
{
    auto db = Create();
    Insert(*db, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Held by pointer so that the table can be destroyed before the connection at the end of the
    // test.
    auto t1 = std::make_unique<TempTable>(*db, QStringLiteral("##identifiers tmp"), QStringLiteral("ID INTEGER"));
    TempTable t2(*db, QStringLiteral("##identifiers tmp"), QStringLiteral("ID INTEGER"));
    EXPECT_NE(t1->Name(), t2.Name());
    // Characters that do not fit a plain identifier become underscores, and an ending follows that
    // keeps equal base names apart.
    EXPECT_TRUE(t1->Name().startsWith(QStringLiteral("__identifiers_tmp_"))) << t1->Name().toStdString();

    // Reset comes before each fill, so a second fill replaces the rows of the first.
    auto fill = [&](TempTable& t, const QString& cond) {
        t.Reset();
        Query q(*db, QStringLiteral("INSERT INTO temp.%1 (ID) SELECT ID FROM Items WHERE %2").arg(t.Name(), cond));
        q.ExecSQL();
    };
    fill(*t1, QStringLiteral("ID < 3"));
    // One collection is walked while another is evaluated anew.
    Query walk(*db, QStringLiteral("SELECT i.Name FROM Items i JOIN %1 t ON t.ID = i.ID ORDER BY i.ID").arg(t1->Name()));
    walk.Open();
    fill(t2, QStringLiteral("ID > 1"));
    fill(t2, QStringLiteral("ID > 2"));
    Query other(*db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(t2.Name()));
    other.Open();
    // Just ID 3 is left. Had the fill before it stayed, there would be three rows: 2 and 3, and 3
    // again.
    EXPECT_EQ(other.Field(0).AsInteger(), 1);
    other.Close();
    EXPECT_EQ(walk.AsString(QStringLiteral("Name")), QStringLiteral("a"));
    // Dropping while a walk is running leaves the table empty instead.
    t2.Drop();
    EXPECT_TRUE(db->HasTable(t2.Name(), QStringLiteral("temp")));
    // The walk over the first table goes on undisturbed by the fills and the drop of the second.
    walk.Next();
    EXPECT_EQ(walk.AsString(QStringLiteral("Name")), QStringLiteral("b"));
    walk.Next();
    EXPECT_TRUE(walk.Eof());
    walk.Close();

    // Without a schema name, HasTable does not report a temporary table.
    EXPECT_FALSE(db->HasTable(t1->Name()));
    const QString name = t1->Name();
    // Destroying the object drops its table, this time with no walk running.
    t1.reset();
    EXPECT_FALSE(db->HasTable(name, QStringLiteral("temp")));
}

TEST_F(SqlDatabaseTest, TransactionsCommitRollBackAndNest)
{
    auto db = Create();
    // The query lives only for the call, so no open statement is left when a transaction ends.
    auto count = [&] {
        Query q(*db, QStringLiteral("SELECT COUNT(*) FROM Items"));
        q.Open();
        return q.Field(0).AsInteger();
    };
    {
        Transaction t(*db);
        Insert(*db, {QStringLiteral("inner, committed")});
        {
            // Leaves its block without Commit, which takes back its own insert alone; the row
            // added before it in the outer transaction stays.
            Transaction inner(*db);
            Insert(*db, {QStringLiteral("inner, rolled back")});
        }
        EXPECT_EQ(count(), 1);
        t.Commit();
    }
    EXPECT_FALSE(db->InTransaction());
    {
        // Insert commits its own nested transaction, yet the row goes when the outer one is left
        // uncommitted. The count stays at 1.
        Transaction t(*db);
        Insert(*db, {QStringLiteral("dropped")});
    }
    EXPECT_EQ(count(), 1);
}

TEST_F(SqlDatabaseTest, AttachedFileJoinsTransactionsAndLocks)
{
    auto db = Create();
    // The last argument allows the file to be created; the attempt on missing.db below leaves it
    // out and raises.
    db->Attach(Path(QStringLiteral("thumbs.db")), QStringLiteral("thumbs"), true);
    db->Execute(QStringLiteral("CREATE TABLE thumbs.Thumbnails (ID INTEGER PRIMARY KEY AUTOINCREMENT, Thumbnail BLOB)"));
    // The schema name has to be a plain identifier, so one with a space is refused.
    EXPECT_THROW(db->Attach(Path(QStringLiteral("x.db")), QStringLiteral("bad name")), SqlError);
    EXPECT_THROW(db->Attach(Path(QStringLiteral("missing.db")), QStringLiteral("m")), SqlError);

    // The length is given because the first byte is zero and would end a C string at once: three
    // bytes, a space and "jpeg" make 8.
    const QByteArray blob("\x00\x01\xff jpeg", 8);
    {
        Transaction t(*db);
        // The table is named without its schema; SQLite finds it in the attached file because the
        // main one has no table of that name.
        Query a(*db, QStringLiteral("INSERT INTO Thumbnails (Thumbnail) VALUES (:b)"));
        a.Bind(QStringLiteral("b"), blob);
        a.ExecSQL();
        Insert(*db, {QStringLiteral("pic")});
        // not committed: both files stay as they were
    }
    Query n(*db, QStringLiteral("SELECT (SELECT COUNT(*) FROM Thumbnails) + (SELECT COUNT(*) FROM Items)"));
    // One transaction covered a row in each file, so a sum of 0 shows that both were rolled back.
    n.Open();
    EXPECT_EQ(n.Field(0).AsInteger(), 0);
    n.Close();

    Query a(*db, QStringLiteral("INSERT INTO Thumbnails (Thumbnail) VALUES (:b)"));
    a.Bind(QStringLiteral("b"), blob);
    a.ExecSQL();
    Query r(*db, QStringLiteral("SELECT Thumbnail FROM Thumbnails"));
    r.Open();
    EXPECT_EQ(r.AsBytes(QStringLiteral("Thumbnail")), blob);
    r.Close();

    // The sync level is set per file, so the main file's value says nothing about the attached
    // one.
    Query s(*db, QStringLiteral("PRAGMA thumbs.synchronous"));
    s.Open();
    EXPECT_EQ(s.Field(0).AsInteger(), 2);
    s.Close();
    EXPECT_TRUE(Sqlite3(Path(QStringLiteral("thumbs.db")), QStringLiteral("SELECT count(*) FROM Thumbnails;")).contains(u"locked"));
}

TEST_F(SqlDatabaseTest, OnlineBackupCopiesALiveDatabase)
{
    auto db = Create();
    Insert(*db, {QStringLiteral("Äpfel"), QStringLiteral("Birne")});
    db->BackupTo(Path(QStringLiteral("copy.db")));
    // The copy is read by the shell while the source is still open and locked, so it has to be a
    // complete file of its own.
    EXPECT_EQ(Sqlite3(Path(QStringLiteral("copy.db")), QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    EXPECT_EQ(Sqlite3(Path(QStringLiteral("copy.db")), QStringLiteral("SELECT group_concat(Name, ',') FROM Items;")),
              QStringLiteral("Äpfel,Birne"));
    // The open connection holds the file exclusively; it is closed before the file is copied by
    // name.
    db->Close();

    Database::CopyDatabaseFile(Path(QStringLiteral("a.db")), Path(QStringLiteral("copy2.db")));
    EXPECT_EQ(Sqlite3(Path(QStringLiteral("copy2.db")), QStringLiteral("SELECT count(*) FROM Items;")), QStringLiteral("2"));
    EXPECT_THROW(Database::CopyDatabaseFile(Path(QStringLiteral("none.db")), Path(QStringLiteral("c3.db"))), SqlError);
}

TEST(SqlValueTest, ConvertsLikeTheEngine)
{
    EXPECT_TRUE(Value().IsNull());
    EXPECT_EQ(Value().AsInteger(), 0);
    EXPECT_EQ(Value().AsString(), QString());
    // Blanks around a number in text are passed over.
    EXPECT_EQ(Value(QStringLiteral(" 42 ")).AsInt64(), 42);
    EXPECT_EQ(Value(QStringLiteral("2.5")).AsFloat(), 2.5);
    // The fraction is cut off and not rounded.
    EXPECT_EQ(Value(7.9).AsInteger(), 7);
    EXPECT_EQ(Value(true), Value(1));
    // Two to the power of 40 does not fit into 32 bits, so a detour through int would show.
    EXPECT_EQ(Value(int64_t(1) << 40).AsString(), QStringLiteral("1099511627776"));
    EXPECT_EQ(Value("text").AsString(), QStringLiteral("text"));
    // Each of the three special characters gets a backslash, the backslash itself included, and a
    // % at either end lets the word stand anywhere.
    EXPECT_EQ(LikeContainsPattern(QStringLiteral("5%_\\")), QStringLiteral("%5\\%\\_\\\\%"));
    // A quote inside the name is doubled, so it does not end the identifier.
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

// A query in mid-walk, a temporary table and an open table all outlive the connection. Using them
// must raise SqlError, and destroying them must not reach for the connection that is gone.
TEST_F(SqlDatabaseTest, ObjectsOutlivingTheirConnectionFailCleanly)
{
    auto db = Create();
    Insert(*db, {QStringLiteral("a")});
    auto q = std::make_unique<Query>(*db, QStringLiteral("SELECT Name FROM Items"));
    q->Open();
    auto temp = std::make_unique<TempTable>(*db, QStringLiteral("t"), QStringLiteral("ID INTEGER"));
    temp->Reset();
    auto table = std::make_unique<Table>(*db, QStringLiteral("Items"));
    table->Open();
    db.reset();
    // The file is free at once, although the query was still being walked.
    EXPECT_NO_THROW(Database::Open(Path(QStringLiteral("a.db"))));
    EXPECT_THROW(q->Open(), SqlError);
    EXPECT_THROW(temp->Reset(), SqlError);
    EXPECT_THROW(table->Next(), SqlError);
    temp.reset();
    table.reset();
    q.reset();
}

TEST_F(SqlDatabaseTest, TextIsKeptUnitForUnitOrRefused)
{
    auto db = Create();
    Insert(*db, {QStringLiteral("neighbour")});
    // Builds the string from bare UTF-16 units, since zeros and unpaired surrogates would not come
    // through a conversion from UTF-8 unchanged.
    auto units = [](std::initializer_list<char16_t> u) {
        return QString(reinterpret_cast<const QChar*>(u.begin()), qsizetype(u.size()));
    };
    struct Case {
        const char* what;
        QString text;
        bool kept;
    } cases[] = {
        {"quotes and SQL", QStringLiteral("O'Brien\"; DROP TABLE Items; --"), true},
        {"NUL inside", units({u'a', 0, u'b'}), true},
        {"NUL first", units({0, u'z'}), true},
        {"pair", units({0xD83D, 0xDE00, u'h'}), true},
        {"lone high", units({0xD800, u'h'}), false},
        {"lone high last", units({u'h', 0xDBFF}), false},
        {"lone low", units({u'h', 0xDC00}), false},
        {"reversed pair", units({0xDE00, 0xD83D}), false},
        {"1 MB", QString(1 << 20, QChar(u'ä')), true},
    };
    for (const Case& c : cases) {
        Query ins(*db, QStringLiteral("INSERT INTO Items (Name) VALUES (:name)"));
        // A surrogate without its partner has no UTF-8 form, so the text is refused at Bind and
        // not stored with a replacement character.
        if (!c.kept) {
            try {
                ins.Bind(QStringLiteral("name"), c.text);
                FAIL() << c.what << ": accepted";
            } catch (const SqlError& e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The text holds an invalid character at position")))
                    << c.what << ": " << e.what();
            }
            continue;
        }
        ins.Bind(QStringLiteral("name"), c.text);
        ins.ExecSQL();
        // The length is taken of the BLOB because SQLite's length() of a text stops at the first
        // NUL.
        Query back(*db, QStringLiteral("SELECT Name, length(CAST(Name AS BLOB)) AS Bytes FROM Items WHERE ID = :id"));
        back.Bind(QStringLiteral("id"), static_cast<long long>(db->LastInsertRowId()));
        back.Open();
        EXPECT_EQ(back.AsString(QStringLiteral("Name")), c.text) << c.what;
        EXPECT_EQ(back.AsInteger(QStringLiteral("Bytes")), c.text.toUtf8().size()) << c.what;
        back.Close();
        // Found literally where it is, by the same comparison the album's search makes.
        Query find(*db, QStringLiteral("SELECT Name FROM Items WHERE instr(LOWER(Name), LOWER(:w)) > 0 ORDER BY ID"));
        find.Bind(QStringLiteral("w"), c.text);
        // The one row expected is the text itself. If the search word ended at its first NUL, the
        // "NUL first" case would search for an empty text and find the other rows too.
        EXPECT_EQ(Column(find), QStringList{c.text}) << c.what;
    }
    Query all(*db, QStringLiteral("SELECT Name FROM Items WHERE ID = 1"));
    EXPECT_EQ(Column(all), QStringList{QStringLiteral("neighbour")});

    // Text beyond the connection's length limit is refused with our own message.
    sqlite3_limit(db->Handle(), SQLITE_LIMIT_LENGTH, 3000);
    Query ins(*db, QStringLiteral("INSERT INTO Items (Name) VALUES (:name)"));
    try {
        // The check reckons with three bytes for each UTF-16 unit, whatever the characters are:
        // 1001 units make 3003, over the limit of 3000, though these would need only 1001 bytes.
        ins.Bind(QStringLiteral("name"), QString(1001, u'x'));
        FAIL() << "accepted";
    } catch (const SqlError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The text of 1001 characters is too long to be stored"));
        EXPECT_EQ(e.Code(), SQLITE_TOOBIG);
    }
    // 1000 units make exactly 3000, which is still allowed.
    EXPECT_NO_THROW(ins.Bind(QStringLiteral("name"), QString(1000, u'x')));
}

TEST_F(SqlDatabaseTest, TextBoundAgainOnOneStatementIsStoredAsItsUtf8)
{
    auto db = Create();
    // Plain ASCII, and other text at every place of a block of four units, on one
    // statement whose parameter buffer is reused, shorter and longer.
    const QStringList texts = {
        QStringLiteral("Aufnahme 12345678"), QStringLiteral("Ä"), QString(), QStringLiteral("abcÄ"),
        QStringLiteral("abcdÄ"), QStringLiteral("abcdefgß"), QStringLiteral("x"), QStringLiteral("Straße am See"),
        QString::fromUtf8("Smile \xF0\x9F\x98\x80!"), QStringLiteral("€uro"), QStringLiteral("abcdefghi"),
        QStringLiteral("IMG_00001.JPG"), QString(QChar(0x7F)) + QChar(0x80), QStringLiteral("abc")};
    {
        Transaction t(*db);
        Query ins(*db, QStringLiteral("INSERT INTO Items (Name) VALUES (:name)"));
        // One prepared statement takes the texts in turn, so leftovers of a longer text would show
        // in the shorter one after it.
        for (const QString& text : texts) {
            ins.Bind(QStringLiteral("name"), text);
            ins.ExecSQL();
        }
        // A refused text, however long, leaves the value bound before it.
        ins.Bind(QStringLiteral("name"), QStringLiteral("Straße"));
        // The bad unit comes after 4000 good ones, so the text is refused at its very end. The run
        // that follows must still store "Straße".
        EXPECT_THROW(ins.Bind(QStringLiteral("name"), QString(4000, u'a') + QChar(0xD800)), SqlError);
        ins.ExecSQL();
        t.Commit();
    }
    QStringList expected = texts;
    expected << QStringLiteral("Straße");

    Query all(*db, QStringLiteral("SELECT Name FROM Items ORDER BY ID"));
    EXPECT_EQ(Column(all), expected);

    // The bytes in the file, as the engine's own shell reads them.
    db->Close();
    const QString hex = Sqlite3(Path(QStringLiteral("a.db")), QStringLiteral("SELECT hex(Name) || ' ' || typeof(Name) FROM Items ORDER BY ID"));
    // An empty answer means that the shell did not run; the bytes are then left unchecked instead
    // of reported as wrong.
    if (hex.contains(QStringLiteral("FailedToStart")) || hex.isEmpty())
        GTEST_SKIP() << "sqlite3 is not installed";
    QStringList expectedHex;
    // The type is compared too: the null QString among the texts must arrive as an empty text, not
    // as Null.
    for (const QString& text : expected)
        expectedHex << QString::fromLatin1(text.toUtf8().toHex().toUpper()) + QStringLiteral(" text");
    EXPECT_EQ(hex.split(u'\n'), expectedHex);
}

TEST_F(SqlDatabaseTest, ParametersAreFoundByNameInAnyOrder)
{
    auto db = Create();
    Query ins(*db, QStringLiteral("INSERT INTO Items (Name, Size) VALUES (:name || '/' || :tag, :size)"));
    const QString name = QStringLiteral("name"), tag = QStringLiteral("tag");
    // Binds just the given values before the run; a parameter left out keeps its value from the
    // run before.
    auto run = [&](std::initializer_list<std::pair<QString, Value>> values) {
        for (const auto& [key, value] : values)
            ins.Bind(key, value);
        ins.ExecSQL();
    };
    run({{name, QStringLiteral("a")}, {tag, QStringLiteral("x")}, {QStringLiteral("size"), 1}});
    // The order differs from the first run, so guessing the next name from the last one fails and
    // the names have to be looked up.
    run({{QStringLiteral("size"), 2}, {name, QStringLiteral("b")}, {tag, QStringLiteral("y")}});
    // The same names built anew, with and without the colon, one left as bound before.
    run({{QStringLiteral(":tag"), QStringLiteral("z")}, {QStringLiteral("na") + QStringLiteral("me"), QStringLiteral("c")}});
    run({{QStringLiteral(":size"), 4}, {QStringLiteral(":name"), QStringLiteral("d")}, {tag, QStringLiteral("w")}});
    // One letter less and one letter more than an existing name: a match on part of a name is not
    // enough.
    EXPECT_THROW(ins.Bind(QStringLiteral("nam"), 1), SqlError);
    EXPECT_THROW(ins.Bind(QStringLiteral("names"), 1), SqlError);
    // Just the tag is new, so name d and size 4 must have outlived the two refused calls and give
    // "d/v 4".
    run({{tag, QStringLiteral("v")}});
    EXPECT_FALSE(ins.HasParam(QStringLiteral("other")));
    EXPECT_TRUE(ins.HasParam(QStringLiteral(":tag")));

    Query all(*db, QStringLiteral("SELECT Name || ' ' || Size AS Row FROM Items ORDER BY ID"));
    // The third row shows size 2 because its run left the size as the second run had bound it.
    EXPECT_EQ(Column(all, QStringLiteral("Row")), (QStringList{QStringLiteral("a/x 1"), QStringLiteral("b/y 2"),
                                                               QStringLiteral("c/z 2"), QStringLiteral("d/w 4"),
                                                               QStringLiteral("d/v 4")}));
}
