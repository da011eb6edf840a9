// Writes cut off by a kill. A writer process (the helper program dblocal_testwriter) is
// killed with SIGKILL at seeded random moments; after each kill the album opens again,
// writable and read-only, is whole, and holds everything the writer reported as
// committed. A read-only opening that finds a write cut off rolls it back first, or says
// that the album was not closed properly when this user may not write it.

#include "AlbumFixture.h"

#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/NXSchema.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/WriteAheadLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <map>
#include <random>

using platform::sql::Query;

namespace {

std::unique_ptr<QProcess> StartWriter(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/dblocal_testwriter"), arguments);
    return process;
}

// Kills the writer and waits for its end; answers whether it was still running.
bool Kill(QProcess& writer)
{
    const bool running = writer.state() == QProcess::Running;
    if (running)
        ::kill(pid_t(writer.processId()), SIGKILL);
    writer.waitForFinished(30000);
    return running && writer.exitStatus() == QProcess::CrashExit;
}

// What the writer reported as committed.
struct TReported {
    std::map<int, QString> pictures; // id, title
    std::map<int, int> routes;       // id, number of waypoints
    int lines = 0;
    // Batches: the last command committed by the writer at hand, and the picture the
    // command after it announced to delete (0: none).
    int lastBatch = 0;
    int deleting = 0;
    int committing = 0; // the command whose commit has begun

    void Read(QProcess& writer)
    {
        while (writer.canReadLine()) {
            const QList<QByteArray> parts = writer.readLine().trimmed().split(' ');
            ++lines;
            if (parts.size() == 3 && parts[0] == "picture")
                pictures[parts[1].toInt()] = QString::fromUtf8(parts[2]);
            else if (parts.size() == 3 && parts[0] == "route")
                routes[parts[1].toInt()] = parts[2].toInt();
            else if (parts.size() == 2 && parts[0] == "deleting")
                deleting = parts[1].toInt();
            else if (parts.size() == 2 && parts[0] == "deleted")
                pictures.erase(parts[1].toInt());
            else if (parts.size() == 2 && parts[0] == "batch")
                lastBatch = parts[1].toInt(), deleting = 0;
            else if (parts.size() == 2 && parts[0] == "committing")
                committing = parts[1].toInt();
            else
                ADD_FAILURE() << "writer said: " << parts.join(' ').constData();
        }
    }
};

QString Sha256(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

QStringList IntegrityOf(platform::sql::Database& db)
{
    QStringList out;
    for (const char* schema : {"main", "thumbnails"}) {
        Query q(db, QStringLiteral("PRAGMA %1.integrity_check").arg(QLatin1String(schema)));
        for (q.Open(); !q.Eof(); q.Next())
            out << QLatin1String(schema) + u' ' + q.Field(0).AsString();
    }
    return out;
}

// The journals that would have to be played back, the write-ahead logs not yet played
// into their files, and the super-journals of a commit over both files (a journal whose
// header was zeroed at the end of its transaction is neither).
QStringList JournalsIn(const QString& folder)
{
    QStringList out;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.db")}, QDir::Files)) {
        if (platform::sql::HasHotJournal(QDir(folder).filePath(name)))
            out << name + QStringLiteral("-journal");
        if (platform::sql::HasWriteAheadLog(QDir(folder).filePath(name)))
            out << name + QStringLiteral("-wal");
    }
    return out + QDir(folder).entryList({QStringLiteral("*-mj*")}, QDir::Files | QDir::Hidden);
}

// The file's header marks it for the rollback journal (as files at rest are), not for a
// write-ahead log.
bool AtRest(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header[18] == 1 && header[19] == 1;
}

// How many of the four pictures of the writer's command n the album holds.
int PicturesOfCommand(TOrvelaDatabaseNX& album, unsigned seed, int n)
{
    Query count(album.Store().Db(), QStringLiteral("SELECT COUNT(*) FROM Pictures WHERE Title LIKE :t"));
    count.Bind(QStringLiteral("t"), QStringLiteral("b%1-%2-%").arg(seed).arg(n));
    count.Open();
    const int found = count.Field(0).AsInteger();
    count.Close();
    return found;
}

class CrashSafetyTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        client->SetSilent(WordTrue);
    }

    // Opens the album, checks that it is whole and holds what was reported, closes it.
    void CheckAlbum(const QString& file, const TReported& reported, bool readOnly, const std::string& when)
    {
        QString warnings;
        ComPtr<TOrvelaDatabaseNX> album;
        try {
            album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 2, readOnly);
        } catch (const Exception& e) {
            FAIL() << when << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(IsTrue(album->IsReadOnly()), readOnly) << when;
        EXPECT_EQ(IntegrityOf(album->Store().Db()), (QStringList{"main ok", "thumbnails ok"})) << when;
        auto pictures = album->GetPictures()->Clone(WordFalse);
        for (const auto& [id, title] : reported.pictures) {
            pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
            auto p = pictures->First();
            // A deletion the kill may have cut off: checked by the caller.
            if (id == reported.deleting && !p)
                continue;
            ASSERT_TRUE(p) << when << ": picture " << id;
            EXPECT_EQ(p->GetAttribute(QStringLiteral("Title")).AsString(), title) << when;
            EXPECT_TRUE(QFileInfo(p->GetImageFile()).isFile()) << when << ": picture " << id;
            EXPECT_GE(p->GetThumbnailSize(), 4096) << when << ": picture " << id;
        }
        auto routes = album->GetRoutes()->Clone(WordFalse);
        for (const auto& [id, count] : reported.routes) {
            routes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
            auto r = routes->First();
            ASSERT_TRUE(r) << when << ": route " << id;
            EXPECT_EQ(r->GetWaypoints()->GetCount(), count) << when << ": route " << id;
        }
        album->Close();
        EXPECT_TRUE(client->Shown.isEmpty()) << when << ": " << client->Shown.join(u'\n').toStdString();
    }

    ComPtr<TFakeClient> client{new TFakeClient()};
};

} // namespace

TEST_F(CrashSafetyTest, KilledWritesLeaveAWholeAlbumWithEverythingCommitted)
{
    const QString file = Path(QStringLiteral("Reise.ova"));
    TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{51111111-2222-3333-4444-555555555555}"));
    const QString source = Path(QStringLiteral("IMG.jpg"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, '\xd8'));
    }
    const QString database = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank"));
    TReported reported;
    int cutOff = 0; // rounds whose kill cut a write off
    for (int round = 0; round < 10; ++round) {
        const unsigned seed = 4711 + unsigned(round);
        std::mt19937 rng(seed);
        const int reportsBeforeKill = 1 + int(rng() % 25);
        const int delayMicroseconds = int(rng() % 20000);
        const std::string when = "round " + std::to_string(round);

        auto writer = StartWriter({QStringLiteral("write"), file, QString::number(seed), source});
        ASSERT_TRUE(writer->waitForStarted(10000)) << when;
        const int before = reported.lines;
        QElapsedTimer waited;
        waited.start();
        while (reported.lines - before < reportsBeforeKill && writer->state() == QProcess::Running &&
               waited.elapsed() < 60000) {
            writer->waitForReadyRead(1000);
            reported.Read(*writer);
        }
        QThread::usleep(ulong(delayMicroseconds));
        ASSERT_TRUE(Kill(*writer)) << when << ": the writer ended by itself";
        reported.Read(*writer);
        ASSERT_GE(reported.lines - before, reportsBeforeKill) << when;

        if (!JournalsIn(database).isEmpty())
            ++cutOff;
        // Half of the rounds read first: that opening meets what the kill left.
        for (bool readOnly : {round % 2 == 0, round % 2 != 0})
            CheckAlbum(file, reported, readOnly, when + (readOnly ? " (read-only)" : " (writable)"));
        EXPECT_TRUE(JournalsIn(database).isEmpty()) << when << ": " << JournalsIn(database).join(u' ').toStdString();
    }
    std::printf("%d of 10 kills cut a write off\n", cutOff);
    EXPECT_GT(reported.pictures.size(), 10u);
    EXPECT_GT(reported.routes.size(), 3u);
}

// Commands in update brackets, killed at random moments, many of them during a commit
// over both database files: each command is whole or absent, nothing committed is lost,
// and a picture whose deletion was cut off keeps its image file.
TEST_F(CrashSafetyTest, KilledCommandsAreWholeOrAbsent)
{
    const QString file = Path(QStringLiteral("Reise.ova"));
    TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{51111111-2222-3333-4444-555555555555}"));
    const QString source = Path(QStringLiteral("IMG.jpg"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, '\xd8'));
    }
    const QString database = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank"));
    TReported reported;
    int cutOff = 0, whole = 0, absent = 0;
    for (int round = 0; round < 10; ++round) {
        const unsigned seed = 815 + unsigned(round);
        std::mt19937 rng(seed);
        const int reportsBeforeKill = 8 + int(rng() % 40);
        // Into the commit of the next command: over both files it syncs a dozen times.
        const int delayMicroseconds = int(rng() % 20000);
        const std::string when = "round " + std::to_string(round);
        reported.lastBatch = 0;
        reported.deleting = 0;
        reported.committing = 0;

        auto writer = StartWriter({QStringLiteral("batches"), file, QString::number(seed), source});
        ASSERT_TRUE(writer->waitForStarted(10000)) << when;
        const int before = reported.lines;
        QElapsedTimer waited;
        waited.start();
        while (reported.lines - before < reportsBeforeKill && writer->state() == QProcess::Running &&
               waited.elapsed() < 60000) {
            writer->waitForReadyRead(1000);
            reported.Read(*writer);
        }
        const int committed = reported.lastBatch;
        while (reported.committing <= committed && writer->state() == QProcess::Running && waited.elapsed() < 60000) {
            writer->waitForReadyRead(1000);
            reported.Read(*writer);
        }
        QThread::usleep(ulong(delayMicroseconds));
        ASSERT_TRUE(Kill(*writer)) << when << ": the writer ended by itself";
        reported.Read(*writer);
        ASSERT_GE(reported.lines - before, reportsBeforeKill) << when;
        if (!JournalsIn(database).isEmpty())
            ++cutOff;

        for (bool readOnly : {round % 2 == 0, round % 2 != 0})
            CheckAlbum(file, reported, readOnly, when + (readOnly ? " (read-only)" : " (writable)"));

        // The command the kill met: all four of its pictures or none, and its deletion with it.
        QString warnings;
        auto album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 2, true);
        ASSERT_TRUE(album) << when;
        const int found = PicturesOfCommand(*album, seed, reported.lastBatch + 1);
        EXPECT_TRUE(found == 0 || found == 4) << when << ": " << found << " pictures of the command cut off";
        (found == 4 ? whole : absent) += 1;
        // The last added set goes with it: the command's four pictures, or the ones of the
        // command before (none before the first command of the round).
        Query added(album->Store().Db(), QStringLiteral("SELECT p.Title FROM PicturesAdded a JOIN Pictures p "
                                                        "ON p.ID = a.Picture_ID ORDER BY p.Title"));
        QStringList addedTitles;
        for (added.Open(); !added.Eof(); added.Next())
            addedTitles << added.Field(0).AsString();
        added.Close();
        const int addedBy = found == 4 ? reported.lastBatch + 1 : reported.lastBatch;
        QStringList expectedAdded;
        for (int k = 1; addedBy > 0 && k <= 4; ++k)
            expectedAdded << QStringLiteral("b%1-%2-%3").arg(seed).arg(addedBy).arg(k);
        if (addedBy > 0 || round == 0)
            EXPECT_EQ(addedTitles, expectedAdded) << when;
        // Its batched position write with it: the command before's pictures carry its position or none.
        if (reported.lastBatch > 0) {
            Query placed(album->Store().Db(), QStringLiteral("SELECT GPS_Latitude FROM Pictures WHERE Title LIKE :t"));
            placed.Bind(QStringLiteral("t"), QStringLiteral("b%1-%2-%").arg(seed).arg(reported.lastBatch));
            int seen = 0;
            for (placed.Open(); !placed.Eof(); placed.Next(), ++seen) {
                if (found == 4)
                    EXPECT_NEAR(placed.Field(0).AsFloat(), 47.0 + (reported.lastBatch + 1) * 1e-4, 1e-9) << when;
                else
                    EXPECT_TRUE(placed.Field(0).IsNull()) << when;
            }
            EXPECT_EQ(seen, 4) << when;
        }
        if (reported.deleting > 0) {
            auto pictures = album->GetPictures()->Clone(WordFalse);
            pictures->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(reported.deleting)));
            auto victim = pictures->First();
            EXPECT_EQ(!victim, found == 4) << when << ": picture " << reported.deleting;
            if (victim)
                EXPECT_TRUE(QFileInfo(victim->GetImageFile()).isFile()) << when << ": picture " << reported.deleting;
            else
                reported.pictures.erase(reported.deleting);
            victim.Reset();
            pictures.Reset();
        }
        album->Close();
    }
    std::printf("%d of 10 kills cut a write off; %d commands met by a kill were whole, %d absent\n", cutOff, whole,
                absent);
    EXPECT_GT(reported.pictures.size(), 20u);
}

// A kill between the two files' commits of one command (the writer kills itself right
// after a sync of the album file's log): the album file is a commit ahead of the thumbnail
// file. Opened again, the album file's last commit is taken back, and the command is
// absent, whole in neither file; nothing committed before is lost.
TEST_F(CrashSafetyTest, AKillBetweenTheTwoFilesCommitsTakesTheCommandBack)
{
    const QString source = Path(QStringLiteral("IMG.jpg"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(20000, '\xd8'));
    }
    int halves = 0;
    for (int sync : {3, 4, 5, 6, 7, 9, 12}) {
        const std::string when = "kill after sync " + std::to_string(sync);
        const QString folder = QStringLiteral("K%1/").arg(sync);
        ASSERT_TRUE(QDir().mkpath(Path(folder)));
        const QString file = Path(folder + QStringLiteral("Reise.ova"));
        TOrvelaDatabaseNX::CreateLocalAlbum(file, QStringLiteral("{51111111-2222-3333-4444-555555555555}"));
        const QString database = Path(folder + QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank/"));
        const unsigned seed = 90 + unsigned(sync);

        auto writer = std::make_unique<QProcess>();
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBLOCAL_TESTWRITER_KILL_AT_SYNC"), QString::number(sync));
        writer->setProcessEnvironment(env);
        writer->start(QCoreApplication::applicationDirPath() + QStringLiteral("/dblocal_testwriter"),
                      {QStringLiteral("batches"), file, QString::number(seed), source});
        ASSERT_TRUE(writer->waitForStarted(10000)) << when;
        ASSERT_TRUE(writer->waitForFinished(60000)) << when;
        EXPECT_EQ(writer->exitStatus(), QProcess::CrashExit) << when;
        TReported reported;
        reported.Read(*writer);

        const QString db = database + QStringLiteral("Album.db");
        const QString thumbs = database + QStringLiteral("Thumbnails.db");
        const uint32_t ahead = platform::sql::ReadCommitCount(db);
        const uint32_t behind = platform::sql::ReadCommitCount(thumbs);
        EXPECT_TRUE(ahead == behind || ahead == behind + 1) << when << ": " << ahead << " " << behind;
        const bool half = ahead == behind + 1;
        halves += half ? 1 : 0;

        CheckAlbum(file, reported, false, when);
        EXPECT_TRUE(JournalsIn(database).isEmpty()) << when << ": " << JournalsIn(database).join(u' ').toStdString();
        EXPECT_TRUE(AtRest(db) && AtRest(thumbs)) << when;
        EXPECT_EQ(platform::sql::ReadCommitCount(db), platform::sql::ReadCommitCount(thumbs)) << when;

        QString warnings;
        auto album = TOrvelaDatabaseNX::OpenLocalAlbum(file, QString(), warnings, client.Get(), nullptr, 2, true);
        ASSERT_TRUE(album) << when;
        const int found = PicturesOfCommand(*album, seed, reported.lastBatch + 1);
        // Half committed: taken back. Otherwise whole or absent as any kill leaves it.
        if (half)
            EXPECT_EQ(found, 0) << when;
        else
            EXPECT_TRUE(found == 0 || found == 4) << when << ": " << found;
        // Every picture row has its thumbnail: none of the taken back command is left in either file.
        Query orphans(album->Store().Db(),
                      QStringLiteral("SELECT (SELECT COUNT(*) FROM Pictures p WHERE p.PicType = 0 AND NOT EXISTS "
                                     "(SELECT 1 FROM thumbnails.Thumbnails t WHERE t.ID = p.Thumbnail_ID)) + "
                                     "(SELECT COUNT(*) FROM thumbnails.Thumbnails t WHERE NOT EXISTS "
                                     "(SELECT 1 FROM Pictures p WHERE p.Thumbnail_ID = t.ID))"));
        orphans.Open();
        EXPECT_EQ(orphans.Field(0).AsInteger(), 0) << when;
        orphans.Close();
        album->Close();
    }
    std::printf("%d of 7 kills met a commit that had reached only the album file\n", halves);
    EXPECT_GT(halves, 0);
}

TEST_F(CrashSafetyTest, ReadOnlyOpeningRollsBackACutOffWriteOrSaysItWasNotClosed)
{
    const QString file = NewAlbum();
    const QString database = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank/"));
    const QString db = database + QStringLiteral("Album.db");
    const QString thumbs = database + QStringLiteral("Thumbnails.db");

    auto writer = StartWriter({QStringLiteral("hold"), file});
    ASSERT_TRUE(writer->waitForStarted(10000));
    ASSERT_TRUE(writer->waitForReadyRead(60000));
    ASSERT_EQ(writer->readLine().trimmed(), "held");
    ASSERT_TRUE(Kill(*writer));
    // The cut-off write reached the write-ahead logs of both files, not the files.
    EXPECT_TRUE(platform::sql::HasWriteAheadLog(db));
    EXPECT_TRUE(platform::sql::HasWriteAheadLog(thumbs));
    EXPECT_FALSE(platform::sql::HasHotJournal(db));
    // What an interrupted commit over both files leaves besides.
    {
        QFile mj(db + QStringLiteral("-mj5EB1D1A4"));
        ASSERT_TRUE(mj.open(QIODevice::WriteOnly));
        mj.write((db + QStringLiteral("-journal")).toUtf8() + '\0' + (thumbs + QStringLiteral("-journal")).toUtf8() + '\0');
    }

    // This user may not write the album: a read-only medium, a write-protected file.
    const QStringList files = AlbumFixture::Files(database);
    const QString cutOff = Sha256(db);
    const QString cutOffLog = Sha256(db + QStringLiteral("-wal"));
    const QString message = QStringLiteral("The album database %1 was not closed properly. Open it once for writing, "
                                           "as a user who may change its files, to repair it.")
                                .arg(QDir::toNativeSeparators(db));
    for (const char* how : {"read-only medium", "write-protected file"}) {
        writable = std::string(how) != "read-only medium";
        if (writable) {
            ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner));
        }
        try {
            Open(file, 0, true);
            ADD_FAILURE() << how << ": opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().toStdString(), message.toStdString()) << how;
        }
        EXPECT_EQ(AlbumFixture::Files(database), files) << how;
        EXPECT_EQ(Sha256(db), cutOff) << how;
        EXPECT_EQ(Sha256(db + QStringLiteral("-wal")), cutOffLog) << how;
    }
    ASSERT_TRUE(QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner));

    // It may: rolled back first, then read.
    {
        auto s = Open(file, 0, true);
        EXPECT_TRUE(s->ReadOnly);
        EXPECT_EQ(s->Settings().AsString(QStringLiteral("Name")), QStringLiteral("Reise"));
        EXPECT_EQ(IntegrityOf(s->Db()), (QStringList{"main ok", "thumbnails ok"}));
        Query keywords(s->Db(), QStringLiteral("SELECT COUNT(*) FROM Keywords"));
        keywords.Open();
        EXPECT_EQ(keywords.Field(0).AsInteger(), 0);
        keywords.Close();
        Query thumbnails(s->Db(), QStringLiteral("SELECT COUNT(*) FROM Thumbnails"));
        thumbnails.Open();
        EXPECT_EQ(thumbnails.Field(0).AsInteger(), 0);
        thumbnails.Close();
        EXPECT_TRUE(JournalsIn(database).isEmpty()) << JournalsIn(database).join(u' ').toStdString();
    }
    // Back at rest: the header marks the rollback journal again, the content is the committed one.
    EXPECT_TRUE(AtRest(db));
    EXPECT_TRUE(AtRest(thumbs));

    // A writable opening plays journals back itself, and also clears what they left.
    {
        QFile mj(db + QStringLiteral("-mj0C0FFEE0"));
        ASSERT_TRUE(mj.open(QIODevice::WriteOnly));
    }
    Open(file)->Close();
    EXPECT_TRUE(JournalsIn(database).isEmpty()) << JournalsIn(database).join(u' ').toStdString();
}
