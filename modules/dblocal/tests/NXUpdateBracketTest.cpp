// The local album's update bracket: from the outermost BeginUpdate (or LockBatch, or a
// collection's batch) to its end one store transaction, committed once; a bracket whose
// changes the store cannot keep is rolled back whole, says so, and its undo steps go with
// it; files the bracket gives up are removed only once it is committed.

#include "AlbumFixture.h"

#include "app/core/OrvelaUndo.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/DbModuleNX.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <sqlite3.h>

#include <cmath>

namespace {

int CountCommit(void* counter)
{
    ++*static_cast<int*>(counter);
    return 0; // let it commit
}

class NXUpdateBracketTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        AlbumFixture::SetUp();
        module->CreateAlbum(file, client.Get());
        source = Path(QStringLiteral("IMG.jpg"));
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, '\xd8'));
    }
    void TearDown() override
    {
        if (db)
            db->Close();
        AlbumFixture::TearDown();
    }
    void OpenAlbum(bool ReadOnly = false)
    {
        QString warnings;
        db = module->OpenAlbum(file, ToWordBool(ReadOnly), 0, undo.Get(), client.Get(), warnings);
        ASSERT_TRUE(db);
        sqlite3_commit_hook(Nx()->Store().Db().Handle(), &CountCommit, &commits);
        commits = 0;
    }
    TOrvelaDatabaseNX* Nx() const { return static_cast<TOrvelaDatabaseNX*>(db.Get()); }
    bool InTransaction() const { return Nx()->Store().Db().InTransaction(); }
    // Pictures with titles P1 ... Pn, committed one by one before the test's bracket.
    std::vector<int> AddPictures(int n, bool WithImage = false)
    {
        std::vector<int> ids;
        for (int i = 1; i <= n; ++i) {
            ComPtr<IOrvelaPicture> p = db->GetPictures()->Add(picSingle);
            p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("P%1").arg(i)));
            if (WithImage)
                p->SetImage(source, QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordTrue, WordFalse);
            ids.push_back(p->GetId());
        }
        commits = 0;
        return ids;
    }
    ComPtr<IOrvelaPicture> Picture(int id) const
    {
        ComPtr<IOrvelaPictures> c = db->GetPictures()->Clone(WordFalse);
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(id)));
        return c->First();
    }
    double LatitudeOf(int id) const
    {
        const Variant v = Picture(id)->GetAttribute(QStringLiteral("GPS_Latitude"));
        return v.IsNull() ? std::nan("") : v.AsDouble();
    }
    QString Identifier() const { return db->GetIdentifier(); }

    ComPtr<TFakeClient> client{new TFakeClient()};
    ComPtr<TOrvelaUndo> undo{new TOrvelaUndo()};
    ComPtr<TDbModule> module{new TDbModule()};
    QString file = Path(QStringLiteral("Reise.ova"));
    QString source;
    ComPtr<IOrvelaDatabase> db;
    int commits = 0;
};

} // namespace

TEST_F(NXUpdateBracketTest, OneCommitForACommandOverManyPictures)
{
    OpenAlbum();
    const std::vector<int> ids = AddPictures(20);

    // Without a bracket every change commits on its own.
    for (int id : ids)
        Picture(id)->SetPosition(Variant(47.0), Variant(11.0));
    EXPECT_EQ(commits, 20);

    // The window's pattern: update bracket, compound undo, LockBatch, the changes.
    commits = 0;
    const int undoBefore = undo->GetUndoCount(Identifier());
    db->BeginUpdate();
    db->BeginUpdate();
    undo->BeginCompoundOperation(db.Get(), 50, 51, WordTrue);
    ComPtr<IOrvelaPictures> pictures = db->GetPictures()->Clone(WordFalse);
    ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create();
    for (int id : ids)
        list->Add(id);
    pictures->LockBatch(list.Get(), nullptr);
    for (size_t i = 0; i < ids.size(); ++i)
        Picture(ids[i])->SetPosition(Variant(48.0 + double(i)), Variant(12.0));
    EXPECT_TRUE(InTransaction());
    // Read back on the connection before the commit.
    EXPECT_DOUBLE_EQ(LatitudeOf(ids[3]), 51.0);
    pictures->UnlockBatch(list.Get(), nullptr);
    undo->EndCompoundOperation(db.Get());
    db->EndUpdate();
    EXPECT_TRUE(InTransaction());
    EXPECT_EQ(commits, 0);
    db->EndUpdate();
    EXPECT_FALSE(InTransaction());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(Nx()->UpdateCount(), 0);
    EXPECT_EQ(undo->GetUndoCount(Identifier()), undoBefore + 1);
    // Unbalanced ends change nothing.
    db->EndUpdate();
    pictures->UnlockBatch(list.Get(), nullptr);
    EXPECT_EQ(Nx()->UpdateCount(), 0);

    // LockBatch alone, and the collections' own batches, are brackets too.
    commits = 0;
    pictures->LockBatch(list.Get(), nullptr);
    for (int id : ids)
        Picture(id)->SetPosition(Variant::Null(), Variant::Null());
    pictures->UnlockBatch(list.Get(), nullptr);
    EXPECT_EQ(commits, 1);
    commits = 0;
    pictures->SetRouteBatch(list.Get(), 0);
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(client->Shown.isEmpty()) << client->Shown.join(u'\n').toStdString();

    // What was committed is in the file.
    db->Close();
    db.Reset();
    OpenAlbum();
    EXPECT_TRUE(std::isnan(LatitudeOf(ids[3])));
    EXPECT_EQ(Picture(ids[0])->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("P1"));
}

TEST_F(NXUpdateBracketTest, ReadOnlyAlbumOnlyCounts)
{
    OpenAlbum(true);
    db->BeginUpdate();
    EXPECT_EQ(Nx()->UpdateCount(), 1);
    EXPECT_FALSE(InTransaction());
    db->EndUpdate();
    EXPECT_EQ(Nx()->UpdateCount(), 0);
    EXPECT_TRUE(client->Shown.isEmpty());
}

TEST_F(NXUpdateBracketTest, ClosingInsideABracketKeepsTheChanges)
{
    OpenAlbum();
    const std::vector<int> ids = AddPictures(1);
    db->BeginUpdate();
    Picture(ids[0])->SetPosition(Variant(47.5), Variant(11.5));
    db->Close();
    db.Reset();
    OpenAlbum();
    EXPECT_DOUBLE_EQ(LatitudeOf(ids[0]), 47.5);
}

// A commit the store refuses (here a deferred constraint, as a full disk or a failing
// device would at the commit) rolls the whole bracket back, says so once, and leaves no
// undo step of the command.
TEST_F(NXUpdateBracketTest, FailedCommitRollsTheBracketBackAndSaysSo)
{
    OpenAlbum();
    const std::vector<int> ids = AddPictures(5);
    platform::sql::Database& store = Nx()->Store().Db();
    store.Execute(QStringLiteral("CREATE TABLE CommitGuard (ID INTEGER PRIMARY KEY);"
                                 "CREATE TABLE CommitGuarded (Guard INTEGER REFERENCES CommitGuard (ID) "
                                 "DEFERRABLE INITIALLY DEFERRED);"
                                 "PRAGMA foreign_keys = ON;"));
    const int undoBefore = undo->GetUndoCount(Identifier());
    client->Shown.clear();
    db->BeginUpdate();
    undo->BeginCompoundOperation(db.Get(), 50, 51, WordTrue);
    for (int id : ids)
        Picture(id)->SetPosition(Variant(46.0), Variant(10.0));
    store.Execute(QStringLiteral("INSERT INTO CommitGuarded (Guard) VALUES (7)"));
    undo->EndCompoundOperation(db.Get());
    EXPECT_EQ(undo->GetUndoCount(Identifier()), undoBefore + 1);
    db->EndUpdate(); // never raises: it is called on every path
    EXPECT_FALSE(InTransaction());
    ASSERT_EQ(client->Shown.size(), 1);
    EXPECT_TRUE(client->Shown[0].startsWith(
        QStringLiteral("The changes of this command could not be saved and have been undone: ")))
        << client->Shown[0].toStdString();
    EXPECT_TRUE(client->Shown[0].contains(QStringLiteral("FOREIGN KEY"))) << client->Shown[0].toStdString();
    EXPECT_EQ(undo->GetUndoCount(Identifier()), undoBefore);
    for (int id : ids)
        EXPECT_TRUE(std::isnan(LatitudeOf(id)));

    // The album goes on: the next command commits as usual.
    store.Execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
    client->Shown.clear();
    db->BeginUpdate();
    Picture(ids[0])->SetPosition(Variant(45.0), Variant(9.0));
    db->EndUpdate();
    EXPECT_TRUE(client->Shown.isEmpty());
    EXPECT_DOUBLE_EQ(LatitudeOf(ids[0]), 45.0);
}

// When a failing write makes the engine give the transaction up in the middle of a
// command, the later changes of the command are refused (they would commit on their own),
// the end of the bracket says so, and the command's undo step is gone.
TEST_F(NXUpdateBracketTest, TransactionLostInTheMiddleRefusesTheRestOfTheCommand)
{
    OpenAlbum();
    const std::vector<int> ids = AddPictures(3);
    const int undoBefore = undo->GetUndoCount(Identifier());
    client->Shown.clear();
    db->BeginUpdate();
    undo->BeginCompoundOperation(db.Get(), 50, 51, WordTrue);
    Picture(ids[0])->SetPosition(Variant(46.0), Variant(10.0));
    // What the engine does on a full disk or an I/O error.
    Nx()->Store().Db().Execute(QStringLiteral("ROLLBACK"));
    EXPECT_THROW(Picture(ids[1])->SetPosition(Variant(46.0), Variant(10.0)), EAbort);
    ASSERT_EQ(client->Shown.size(), 1);
    EXPECT_EQ(client->Shown[0], QStringLiteral("The changes of this command have been undone after a failed write; no "
                                               "further change is made until the command ends."));
    undo->EndCompoundOperation(db.Get());
    db->EndUpdate();
    ASSERT_EQ(client->Shown.size(), 2);
    EXPECT_TRUE(client->Shown[1].startsWith(QStringLiteral("The changes of this command could not be saved")));
    EXPECT_EQ(undo->GetUndoCount(Identifier()), undoBefore);
    for (int id : ids)
        EXPECT_TRUE(std::isnan(LatitudeOf(id)));
    // Outside a bracket the album writes again.
    Picture(ids[2])->SetPosition(Variant(44.0), Variant(8.0));
    EXPECT_DOUBLE_EQ(LatitudeOf(ids[2]), 44.0);
}

// A picture deleted inside a bracket keeps its files until the bracket is committed: a
// bracket rolled back (or cut off by a kill) leaves rows whose files still exist.
TEST_F(NXUpdateBracketTest, FilesGoOnlyWithTheCommit)
{
    OpenAlbum();
    const std::vector<int> ids = AddPictures(2, true);
    const QString first = Picture(ids[0])->GetImageFile(), second = Picture(ids[1])->GetImageFile();
    ASSERT_TRUE(QFileInfo(first).isFile());
    ASSERT_TRUE(QFileInfo(second).isFile());

    db->BeginUpdate();
    Picture(ids[0])->Delete(WordTrue);
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_FALSE(Picture(ids[0]));
    db->EndUpdate();
    EXPECT_FALSE(QFileInfo(first).exists());

    db->BeginUpdate();
    Picture(ids[1])->Delete(WordTrue);
    Nx()->Store().Db().Execute(QStringLiteral("ROLLBACK"));
    db->EndUpdate();
    EXPECT_TRUE(QFileInfo(second).isFile());
    ASSERT_TRUE(Picture(ids[1]));
    EXPECT_EQ(Picture(ids[1])->GetImageFile(), second);
}
