// The writes of an album transfer: every folder the run makes is unlocked once, after a
// complete run, after Cancel and after an error; the target's write batch is ended with
// what was written kept; a target without write batches gets the same album.

#include "app/import/tests/AlbumTransferTestSupport.h"
#include "app/import/tests/RecordingAlbum.h"

using namespace transfertest;

namespace {

TEST_F(AlbumTransferTest, EveryLockTakenIsReleasedOnEveryPath)
{
    enum TEnd { Complete, Cancel, Error };
    struct Case {
        TEnd End;
        QStringList Folders; // in the target's database afterwards
    } cases[] = {
        {Complete, {QStringLiteral("Alps"), QStringLiteral("Trips"), Prefix, QStringLiteral("[Not Assigned]")}},
        // Cancel after the sub-folder: its parent is still being filled.
        {Cancel, {QStringLiteral("Alps"), QStringLiteral("Trips"), Prefix, QStringLiteral("[Not Assigned]")}},
        // The sub-folder fails once it has its name.
        {Error, {QStringLiteral("Alps"), QStringLiteral("Trips"), Prefix, QStringLiteral("[Not Assigned]")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.End));
        ComPtr<IOrvelaDatabase> into = albums.New(QStringLiteral("Locks%1.ova").arg(int(c.End)));
        const QString file = into->GetFileName();
        ComPtr<TRecordingAlbum> recording(new TRecordingAlbum(into));
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        if (c.End == Cancel) {
            progress.CancelInStep1 = 1;
            progress.CancelAtStep2 = 1;
        }
        if (c.End == Error)
            recording->Books.FailingFolder = QStringLiteral("Alps");
        bool result = false;
        QString error;
        try {
            result = engine.CopyComplete(source.Get(), recording.Get(), teDBPictures | teDBCategories, &progress);
        } catch (const Exception& E) {
            error = E.Message();
        }
        EXPECT_EQ(result, c.End == Complete);
        EXPECT_EQ(error, c.End == Error ? QStringLiteral("The album server does not answer.") : QString());
        // The two roots' folders and the two copies, each locked once and unlocked once.
        const TLockBooks& books = recording->Books;
        EXPECT_EQ(books.Locks.size(), 4);
        for (auto it = books.Locks.cbegin(); it != books.Locks.cend(); ++it)
            EXPECT_EQ(it.value(), 0) << "folder " << it.key();
        EXPECT_EQ(books.Unlocks, 4);
        EXPECT_EQ(books.OpenBatches, 0);
        EXPECT_GE(books.Batches, 1);
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
            continue;
        recording.Reset();
        GetDBServer()->CloseAlbum(into.Get());
        std::erase(albums.opened, into);
        into.Reset();
        EXPECT_EQ(Query(file, QStringLiteral("SELECT Name FROM Folders ORDER BY Name")), c.Folders);
        EXPECT_EQ(Query(file, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    }
}

TEST_F(AlbumTransferTest, BatchedAndSingleWritesGiveTheSameAlbum)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())
        GTEST_SKIP() << "sqlite3 missing";
    ComPtr<IOrvelaDatabase> single = albums.New(QStringLiteral("Single.ova"));
    // The wrapper answers for the album interface only: no write batches.
    ComPtr<TCountingAlbum> unbatched(new TCountingAlbum(single));
    ASSERT_FALSE(ComPtr<IOrvelaDatabase>(unbatched.Get()).As<IOrvelaWriteBatch>());
    ASSERT_TRUE(target.As<IOrvelaWriteBatch>());
    for (IOrvelaDatabase* into : {static_cast<IOrvelaDatabase*>(unbatched.Get()), target.Get()}) {
        TAlbumTransferEngine engine([] { return Stamp; });
        TScriptedProgress progress;
        ASSERT_TRUE(engine.CopyComplete(source.Get(), into, 0x1F, &progress));
        EXPECT_TRUE(engine.Messages().isEmpty()) << qPrintable(engine.Messages().join(u'\n'));
    }
    const QString a = single->GetFileName(), b = target->GetFileName();
    unbatched.Reset();
    single.Reset();
    source.Reset();
    target.Reset();
    albums.CloseAll();
    QStringList queries;
    for (const char* table : {"Pictures", "Folders", "Tags", "Routes", "Projects", "Waypoints", "Picture_Tags",
                              "Picture_Keywords", "Compositions", "CompositionItems", "CompositionConfigs",
                              "CompositionItemConfigs"})
        queries << QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table));
    queries << QStringLiteral("SELECT Title FROM Pictures ORDER BY Title")
            << QStringLiteral("SELECT Name FROM Folders ORDER BY Name")
            << QStringLiteral("SELECT f.Name, p.Title FROM Pictures p JOIN Folders f ON f.ID = p.Folder_ID "
                              "ORDER BY f.Name, p.Title")
            << QStringLiteral("PRAGMA integrity_check");
    for (const QString& q : queries) {
        SCOPED_TRACE(q.toStdString());
        const QStringList rows = Query(a, q);
        EXPECT_FALSE(rows.isEmpty());
        EXPECT_EQ(Query(b, q), rows);
    }
    EXPECT_EQ(Query(b, QStringLiteral("SELECT count(*) FROM Waypoints")), QStringList{QStringLiteral("1000")});
}

} // namespace
