// Files that commit as a group through write-ahead logs: a commit syncs each changed file's
// log once, files at rest keep the rollback journal, and a commit that reached only some
// files of the group (made here by copying the files between two commits, as a crash
// between the two files' commits leaves them) is taken back before the group opens again.

#include "platform/sql/SqlDatabase.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/WriteAheadLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace platform::sql;

namespace {

QByteArray Read(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The header's mark for the journal: 1 the rollback journal, 2 a write-ahead log.
int JournalMark(const QString& file)
{
    const QByteArray h = Read(file).left(20);
    return h.size() == 20 ? h[18] : -1;
}

class WriteAheadLogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Pictures in a.db, thumbnails in b.db, opened as one group.
    std::unique_ptr<Database> OpenGroup(const QString& folder = QString(), bool create = false)
    {
        const QString base = folder.isEmpty() ? dir.path() : folder;
        OpenOptions o;
        o.Create = create;
        o.WriteAheadLog = true;
        o.BusyTimeoutMs = 50;
        auto db = Database::Open(base + QStringLiteral("/a.db"), o);
        db->Attach(base + QStringLiteral("/b.db"), QStringLiteral("thumbs"), create);
        if (create) {
            db->Execute(QStringLiteral("CREATE TABLE Pictures (ID INTEGER PRIMARY KEY, Title TEXT);"
                                       "CREATE TABLE thumbs.Thumbnails (ID INTEGER PRIMARY KEY, Data BLOB)"));
        }
        return db;
    }

    // One picture with its thumbnail, in one transaction over both files.
    static void AddPicture(Database& db, int id, int thumbnailBytes = 3000)
    {
        Transaction t(db);
        Query p(db, QStringLiteral("INSERT INTO Pictures (ID, Title) VALUES (:id, :t)"));
        p.Bind(QStringLiteral("id"), id);
        p.Bind(QStringLiteral("t"), QStringLiteral("Bild %1").arg(id));
        p.ExecSQL();
        Query th(db, QStringLiteral("INSERT INTO thumbs.Thumbnails (ID, Data) VALUES (:id, zeroblob(:n))"));
        th.Bind(QStringLiteral("id"), id);
        th.Bind(QStringLiteral("n"), thumbnailBytes);
        th.ExecSQL();
        t.Commit();
    }

    static QString Ids(Database& db, const QString& table)
    {
        Query q(db, QStringLiteral("SELECT group_concat(ID, ',') FROM (SELECT ID FROM %1 ORDER BY ID)").arg(table));
        q.Open();
        return q.Field(0).AsString();
    }

    // Copies a file and its log into another folder, as they are now.
    static void Snapshot(const QString& file, const QString& folder)
    {
        QDir().mkpath(folder);
        const QString name = QFileInfo(file).fileName();
        QFile::remove(folder + u'/' + name);
        QFile::remove(folder + u'/' + name + QStringLiteral("-wal"));
        ASSERT_TRUE(QFile::copy(file, folder + u'/' + name));
        if (QFileInfo::exists(file + QStringLiteral("-wal"))) {
            ASSERT_TRUE(QFile::copy(file + QStringLiteral("-wal"), folder + u'/' + name + QStringLiteral("-wal")));
        }
    }
};

} // namespace

TEST_F(WriteAheadLogTest, CommitsGoToTheLogsAndFilesAtRestKeepTheJournal)
{
    {
        auto db = OpenGroup(QString(), true);
        db->Close();
    }
    const QByteArray atRest = Read(Path(QStringLiteral("a.db")));
    // Reading outside transactions leaves the files as they are.
    {
        auto db = OpenGroup();
        EXPECT_EQ(Ids(*db, QStringLiteral("Pictures")), QString());
        EXPECT_EQ(Ids(*db, QStringLiteral("Thumbnails")), QString());
        EXPECT_FALSE(db->UsesWriteAheadLog());
        db->Close();
    }
    EXPECT_EQ(Read(Path(QStringLiteral("a.db"))), atRest);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("a.db-wal"))));

    const uint32_t started = ReadCommitCount(Path(QStringLiteral("a.db")));
    auto db = OpenGroup();
    db->StartLogs();
    EXPECT_TRUE(db->UsesWriteAheadLog());
    EXPECT_TRUE(db->UsesWriteAheadLog(QStringLiteral("thumbs")));
    EXPECT_TRUE(db->FileHoldsEveryChange());
    AddPicture(*db, 1);
    AddPicture(*db, 2);
    EXPECT_FALSE(db->FileHoldsEveryChange());
    // Held by the connection alone, in the log: the sqlite3 tool may not look in.
    EXPECT_TRUE(HasWriteAheadLog(Path(QStringLiteral("a.db"))));
    EXPECT_TRUE(HasWriteAheadLog(Path(QStringLiteral("b.db"))));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("a.db-shm"))));
    EXPECT_EQ(JournalMark(Path(QStringLiteral("a.db"))), 2);
    // Each commit over both files counts in both; a transaction that writes nothing does not.
    {
        Transaction t(*db);
        EXPECT_EQ(Ids(*db, QStringLiteral("Pictures")), QStringLiteral("1,2"));
        t.Commit();
    }
    const LogCommits a = ReadLogCommits(Path(QStringLiteral("a.db-wal")));
    const LogCommits b = ReadLogCommits(Path(QStringLiteral("b.db-wal")));
    EXPECT_EQ(a.Ends.size(), 3u); // the start and two pictures
    EXPECT_EQ(b.Ends.size(), 3u);
    EXPECT_EQ(a.PageSize, 4096u);
    // The file alone holds all once the log is played into it.
    db->Checkpoint();
    EXPECT_FALSE(HasWriteAheadLog(Path(QStringLiteral("a.db"))));
    {
        OpenOptions ro;
        ro.ReadOnly = true;
        ro.Immutable = true;
        auto reader = Database::Open(Path(QStringLiteral("a.db")), ro);
        EXPECT_EQ(Ids(*reader, QStringLiteral("Pictures")), QStringLiteral("1,2"));
    }
    // An online copy is a file at rest.
    db->BackupTo(Path(QStringLiteral("copy.db")));
    EXPECT_EQ(JournalMark(Path(QStringLiteral("copy.db"))), 1);
    db->Close();

    for (const char* f : {"a.db", "b.db"}) {
        EXPECT_EQ(JournalMark(Path(QLatin1String(f))), 1) << f;
        EXPECT_FALSE(QFileInfo::exists(Path(QLatin1String(f) + QStringLiteral("-wal")))) << f;
        EXPECT_EQ(ReadCommitCount(Path(QLatin1String(f))), started + 3) << f; // the start, two pictures
    }
    auto again = OpenGroup();
    EXPECT_EQ(Ids(*again, QStringLiteral("Pictures")), QStringLiteral("1,2"));
    EXPECT_EQ(Ids(*again, QStringLiteral("Thumbnails")), QStringLiteral("1,2"));
}

TEST_F(WriteAheadLogTest, ACommitThatReachedOneFileIsTakenBack)
{
    const QString half = Path(QStringLiteral("half"));
    {
        auto db = OpenGroup(QString(), true);
        db->StartLogs();
        AddPicture(*db, 1);
        AddPicture(*db, 2);
        Snapshot(Path(QStringLiteral("b.db")), half); // the thumbnails before the third picture
        AddPicture(*db, 3);
        Snapshot(Path(QStringLiteral("a.db")), half); // the pictures after it
    }
    const QString a = half + QStringLiteral("/a.db"), b = half + QStringLiteral("/b.db");
    EXPECT_EQ(ReadCommitCount(a), ReadCommitCount(b) + 1);
    // A log cut off within a frame counts only its whole commits.
    const size_t commits = ReadLogCommits(a + QStringLiteral("-wal")).Ends.size();
    {
        QFile log(a + QStringLiteral("-wal"));
        ASSERT_TRUE(log.open(QIODevice::Append));
        log.write(QByteArray(1000, '\x42'));
    }
    EXPECT_EQ(ReadLogCommits(a + QStringLiteral("-wal")).Ends.size(), commits);

    EXPECT_TRUE(RepairWriteAheadLogs({a, b}));
    EXPECT_EQ(ReadCommitCount(a), ReadCommitCount(b));
    EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral("-wal-before-repair")));
    EXPECT_FALSE(RepairWriteAheadLogs({a, b})) << "nothing more to take back";
    auto db = OpenGroup(half);
    EXPECT_EQ(Ids(*db, QStringLiteral("Pictures")), QStringLiteral("1,2"));
    EXPECT_EQ(Ids(*db, QStringLiteral("Thumbnails")), QStringLiteral("1,2"));
    Query check(*db, QStringLiteral("PRAGMA integrity_check"));
    check.Open();
    EXPECT_EQ(check.Field(0).AsString(), QStringLiteral("ok"));
}

TEST_F(WriteAheadLogTest, FilesThatDoNotFitTogetherAreNotCut)
{
    // A commit of the pictures file alone after the last group commit (outside any
    // transaction: no count): cutting the last commit would not bring the counts together.
    const QString apart = Path(QStringLiteral("apart"));
    const QString far = Path(QStringLiteral("far"));
    {
        auto db = OpenGroup(QString(), true);
        db->StartLogs();
        AddPicture(*db, 1);
        Snapshot(Path(QStringLiteral("b.db")), apart);
        Snapshot(Path(QStringLiteral("b.db")), far);
        AddPicture(*db, 2);
        db->Execute(QStringLiteral("INSERT INTO Pictures (ID, Title) VALUES (9, 'alone')"));
        Snapshot(Path(QStringLiteral("a.db")), apart);
        AddPicture(*db, 3);
        AddPicture(*db, 4);
        Snapshot(Path(QStringLiteral("a.db")), far);
    }
    {
        const QString a = apart + QStringLiteral("/a.db"), b = apart + QStringLiteral("/b.db");
        const QByteArray log = Read(a + QStringLiteral("-wal"));
        try {
            RepairWriteAheadLogs({a, b});
            ADD_FAILURE() << "repaired";
        } catch (const SqlError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("The database files"))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("do not fit together"))) << e.Message().toStdString();
        }
        EXPECT_EQ(Read(a + QStringLiteral("-wal")), log) << "the log is restored";
        EXPECT_FALSE(QFileInfo::exists(a + QStringLiteral("-wal-before-repair")));
    }
    {
        // Counts more than one apart: put together from elsewhere, left as they are.
        const QString a = far + QStringLiteral("/a.db"), b = far + QStringLiteral("/b.db");
        const QByteArray log = Read(a + QStringLiteral("-wal"));
        EXPECT_EQ(ReadCommitCount(a), ReadCommitCount(b) + 3);
        EXPECT_FALSE(RepairWriteAheadLogs({a, b}));
        EXPECT_EQ(Read(a + QStringLiteral("-wal")), log);
    }
}

// A commit whose second file cannot be written (a file size limit here, a full disk in
// use) after the first file took it: the connection says so and writes no more, closing
// leaves the logs, and the next opening takes the commit back.
TEST_F(WriteAheadLogTest, ACommitThatFailsHalfWayStopsTheConnectionUntilRepaired)
{
    auto db = OpenGroup(QString(), true);
    db->StartLogs();
    AddPicture(*db, 1);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString message;
    try {
        AddPicture(*db, 2, 2 * 1024 * 1024);
    } catch (const SqlError& e) {
        message = e.Message();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(message.contains(QStringLiteral("reached only some of the database files"))) << message.toStdString();
    EXPECT_THROW(AddPicture(*db, 3), SqlError);
    EXPECT_THROW(db->Execute(QStringLiteral("INSERT INTO Pictures (ID) VALUES (4)")), SqlError);
    db->Close();
    EXPECT_TRUE(HasWriteAheadLog(Path(QStringLiteral("a.db"))));

    EXPECT_TRUE(RepairWriteAheadLogs({Path(QStringLiteral("a.db")), Path(QStringLiteral("b.db"))}));
    auto again = OpenGroup();
    EXPECT_EQ(Ids(*again, QStringLiteral("Pictures")), QStringLiteral("1"));
    EXPECT_EQ(Ids(*again, QStringLiteral("Thumbnails")), QStringLiteral("1"));
    AddPicture(*again, 5);
    EXPECT_EQ(Ids(*again, QStringLiteral("Pictures")), QStringLiteral("1,5"));
}
