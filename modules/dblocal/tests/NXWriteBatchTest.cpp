// The local album's write batches: one store transaction from the outermost begin to its
// end, the changes kept when the album closes inside a batch, refused on a read-only album.

#include "AlbumFixture.h"

#include "model/OrvelaWriteBatch.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/DbModuleNX.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"

namespace {

// Runs write batches against a real album file and watches the store's transaction flag while they
// nest, end, or are cut off by closing the album. SetUp creates the file; each test opens it
// itself, takes the batch interface from the database with As, and reads folder names back either
// on the same connection before the commit or after a reopen. Begins and ends are counted, so it
// takes the end that matches the first begin to commit.
class NXWriteBatchTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        module->CreateAlbum(file, client.Get());
    }
    ComPtr<IOrvelaDatabase> OpenAlbum(bool ReadOnly = false)
    {
        QString warnings;
        return module->OpenAlbum(file, ToWordBool(ReadOnly), 0, undo.Get(), client.Get(), warnings);
    }
    static bool InTransaction(const ComPtr<IOrvelaDatabase>& Db)
    {
        return static_cast<TOrvelaDatabaseNX*>(Db.Get())->Store().Db().InTransaction();
    }
    static QStringList FolderNames(const ComPtr<IOrvelaDatabase>& Db)
    {
        // The filter is cleared and the cursor moved on a clone, not on the collection the album
        // hands out.
        ComPtr<IOrvelaFolders> folders = Db->GetFolders()->Clone(false);
        folders->GetFilter()->Clear();
        QStringList names;
        for (ComPtr<IOrvelaFolder> f = folders->First(); f; f = folders->Next())
            names << f->GetAttribute(QStringLiteral("Name")).AsString();
        return names;
    }

    ComPtr<TFakeClient> client{new TFakeClient()};
    ComPtr<TFakeUndo> undo{new TFakeUndo()};
    ComPtr<TDbModule> module{new TDbModule()};
    QString file = Path(QStringLiteral("Reise.ova"));
};

} // namespace

TEST_F(NXWriteBatchTest, NestedBatchesCommitAtTheOutermostEnd)
{
    ComPtr<IOrvelaDatabase> db = OpenAlbum();
    ComPtr<IOrvelaWriteBatch> batch = db.As<IOrvelaWriteBatch>();
    ASSERT_TRUE(batch);
    batch->EndWriteBatch(); // without a batch: nothing
    EXPECT_FALSE(InTransaction(db));
    batch->BeginWriteBatch();
    batch->BeginWriteBatch();
    db->GetFolders()->AddNamed(QStringLiteral("Alpen"))->Unlock();
    // The depth goes from 2 to 1 here, so the transaction must still be open; the second end takes
    // it to 0 and commits.
    batch->EndWriteBatch();
    EXPECT_TRUE(InTransaction(db));
    // Read back on the same connection before the commit.
    EXPECT_EQ(FolderNames(db), QStringList{QStringLiteral("Alpen")});
    batch->EndWriteBatch();
    EXPECT_FALSE(InTransaction(db));
    // The batch interface is a second reference to the album, so it is dropped before this session
    // is closed and replaced by a new one.
    batch.Reset();
    db->Close();
    db = OpenAlbum();
    EXPECT_EQ(FolderNames(db), QStringList{QStringLiteral("Alpen")});
    db->Close();
}

TEST_F(NXWriteBatchTest, ClosingInsideABatchKeepsTheChanges)
{
    ComPtr<IOrvelaDatabase> db = OpenAlbum();
    db.As<IOrvelaWriteBatch>()->BeginWriteBatch();
    db->GetFolders()->AddNamed(QStringLiteral("Seen"))->Unlock();
    db->Close();
    db = OpenAlbum();
    EXPECT_EQ(FolderNames(db), QStringList{QStringLiteral("Seen")});
    db->Close();
}

TEST_F(NXWriteBatchTest, ReadOnlyAlbumRefusesABatch)
{
    ComPtr<IOrvelaDatabase> db = OpenAlbum(true);
    // Messages from opening are dropped so that the exact list comparison below sees the refusal
    // alone.
    client->Shown.clear();
    EXPECT_THROW(db.As<IOrvelaWriteBatch>()->BeginWriteBatch(), EAbort);
    EXPECT_EQ(client->Shown, QStringList{QStringLiteral("Photoalbum is read-only.")});
    EXPECT_FALSE(InTransaction(db));
    db->Close();
}
