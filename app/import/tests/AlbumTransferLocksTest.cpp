// The locks of an album transfer: every folder the run makes is unlocked once, after a
// complete run, after Cancel and after an error, and the target's write batch is ended
// with what was written kept.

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

} // namespace
