/*
 * Checks that albums of schema versions 2 to 7 are brought up to version 8, that a current one is
 * left alone, and that an album not yet upgraded can still be read and written. The tests create a
 * current album through the fixture, strip its Album.db with Downgrade and only then open it for
 * the upgrade. One test drives UpgradeAlbumSchema directly with hooks that record its calls. The
 * others go through the album object, whose fake client collects the messages and progress calls
 * that the tests compare.
 */
#include "AlbumFixture.h"

#include "model/tests/support/FakeHost.h"
#include "modules/dblocal/NXSchema.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/sql/SqlQuery.h"

#include <set>

namespace {

// DDL that takes an album of version 8 back to what an older version had.
void Downgrade(const QString& databaseFolder, int version)
{
    // Each threshold below is the first version that has the item. An album taken to 6 loses
    // BinaryModified and the Parent index but keeps SearchOptions and Hash. Versions 4, 5 and 6
    // end up with the same tables and differ only in the stored number.
    platform::sql::OpenOptions o;
    auto db = platform::sql::Database::Open(QDir(databaseFolder).filePath(QStringLiteral("Album.db")), o);
    if (version < 8)
        db->Execute(QStringLiteral("ALTER TABLE Pictures DROP COLUMN BinaryModified"));
    if (version < 7)
        db->Execute(QStringLiteral("DROP INDEX IX_Pictures_Parent"));
    if (version < 4)
        db->Execute(QStringLiteral("DROP TABLE SearchOptions"));
    if (version < 3) {
        // The index has to go first, as SQLite refuses to drop a column that an index still uses.
        db->Execute(QStringLiteral("DROP INDEX IX_Pictures_Hash"));
        db->Execute(QStringLiteral("ALTER TABLE Pictures DROP COLUMN Hash"));
    }
    db->Execute(QStringLiteral("UPDATE Album SET Version = %1").arg(version));
    // Inserted after the columns are gone, so the row shows later what an upgrade puts into
    // columns it adds to existing pictures.
    db->Execute(QStringLiteral("INSERT INTO Pictures (UUID, PicType, Title) VALUES ('{P1}', 0, 'Alt')"));
}

// Columns and indices of the main file, as sets (an added column comes last).
std::set<QString> SchemaShape(platform::sql::Database& db)
{
    std::set<QString> out;
    // The name filter leaves out SQLite's own objects, such as automatic indices. An index is
    // recorded by name only, for example "index IX_Pictures_Hash", so a change to its columns
    // would not show up here.
    platform::sql::Query tables(db, QStringLiteral("SELECT name, type FROM sqlite_schema WHERE name NOT LIKE 'sqlite%'"));
    for (tables.Open(); !tables.Eof(); tables.Next()) {
        const QString name = tables.AsString(QStringLiteral("name"));
        out.insert(tables.AsString(QStringLiteral("type")) + u' ' + name);
        if (tables.AsString(QStringLiteral("type")) != u"table")
            continue;
        // The quotes around notnull are needed because the word is a keyword in SQLite. A column
        // entry joins table, column, type, null flag and default, so a differing default also
        // makes two shapes unequal.
        platform::sql::Query cols(db, QStringLiteral("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(:t)"));
        cols.Bind(QStringLiteral("t"), name);
        for (cols.Open(); !cols.Eof(); cols.Next())
            out.insert(name + u'.' + cols.AsString(QStringLiteral("name")) + u' ' + cols.AsString(QStringLiteral("type")) +
                       u' ' + cols.AsString(QStringLiteral("notnull")) + u' ' + cols.AsString(QStringLiteral("dflt_value")));
    }
    return out;
}

} // namespace

class NXSchemaTest : public AlbumFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be ready before NewAlbum and Path are used.
        AlbumFixture::SetUp();
        album = NewAlbum();
        database = Path(QStringLiteral("Reise-Fotoalbum-Dateien/Datenbank"));
    }

    // Upgrades through the album object; answers its host's progress calls.
    QStringList Upgrade(int from, int* reached = nullptr, const std::function<void()>& prepare = {})
    {
        Downgrade(database, from);
        // Runs on the downgraded file before the album is opened, so a test can plant a
        // conflicting object for the upgrade to meet.
        if (prepare)
            prepare();
        ComPtr<TFakeClient> client(new TFakeClient());
        QString warnings;
        auto a = TOrvelaDatabaseNX::OpenLocalAlbum(album, QString(), warnings, client.Get(), nullptr, 0, false);
        EXPECT_EQ(IsTrue(a->NeedsUpgrade()), from < 8);
        a->UpgradeSchema();
        // A step that fails reports through the client, so an empty list here means that every
        // step went through without a message.
        EXPECT_TRUE(client->Shown.isEmpty()) << client->Shown.join(u'\n').toStdString();
        EXPECT_FALSE(IsTrue(a->NeedsUpgrade()));
        if (reached)
            *reached = a->Version();
        a->Close();
        return client->Progress;
    }

    // Album file as returned by NewAlbum, the path the tests open.
    QString album;
    // Folder that holds Album.db, for access to the file without the album object.
    QString database;
};

TEST_F(NXSchemaTest, UpgradeRunsExactlyTheStepsBelowEachVersion)
{
    // The expected numbers appear in the order they are written. 6 is never among them: an album
    // at 5 goes straight to 7. The hash runs drop from 2 to 1 between versions 2 and 3, and from 1
    // to 0 between 4 and 5, so the steps that write 3 and 5 are the ones that recompute.
    struct Case {
        int from;
        std::vector<int> written;
        int hashRuns;
    } cases[] = {
        {2, {3, 4, 5, 7, 8}, 2}, {3, {4, 5, 7, 8}, 1}, {4, {5, 7, 8}, 1},
        {5, {7, 8}, 0},          {6, {7, 8}, 0},       {7, {8}, 0},       {8, {}, 0},
    };
    for (const Case& c : cases) {
        // Each case gets an album of its own, since the upgrade changes the file for good.
        NewAlbum(QStringLiteral("V%1.ova").arg(c.from));
        const QString folder = Path(QStringLiteral("V%1-Fotoalbum-Dateien/Datenbank").arg(c.from));
        Downgrade(folder, c.from);
        auto db = OpenAlbumDatabase(folder, false, false, 0);
        std::vector<int> written;
        int hashRuns = 0;
        TSchemaUpgradeHooks hooks;
        // Stores the number as well as recording it, so the Album row moves along with the tables.
        hooks.WriteVersion = [&](int v) {
            written.push_back(v);
            platform::sql::Query q(*db, QStringLiteral("UPDATE Album SET Version = :v"));
            q.Bind(QStringLiteral("v"), double(v));
            q.ExecSQL();
        };
        // Only counts. No hash is calculated in this test, which is why Hash is still 0 further
        // down.
        hooks.RecomputeHashes = [&] { ++hashRuns; };
        int version = c.from;
        UpgradeAlbumSchema(*db, version, hooks);
        EXPECT_EQ(written, c.written) << c.from;
        EXPECT_EQ(hashRuns, c.hashRuns) << c.from;
        EXPECT_EQ(version, 8);

        // The upgraded album has the tables of a new one.
        platform::sql::OpenOptions o;
        o.Create = true;
        auto fresh = platform::sql::Database::Open(Path(QStringLiteral("fresh%1.db").arg(c.from)), o);
        CreateAlbumTables(*fresh);
        EXPECT_EQ(SchemaShape(*db), SchemaShape(*fresh)) << c.from;
        platform::sql::Query p(*db, QStringLiteral("SELECT BinaryModified, Hash FROM Pictures WHERE UUID = '{P1}'"));
        p.Open();
        EXPECT_EQ(p.AsFloat(QStringLiteral("BinaryModified")), 2.0); // 1900-01-01 00:00:00
        // For the album that started at 2 the column was added after the row, so this 0 comes from
        // the upgrade.
        EXPECT_EQ(p.AsInteger(QStringLiteral("Hash")), 0);
        p.Close();
    }
}

TEST_F(NXSchemaTest, HashRecomputationShowsOneProgressWindowPerRun)
{
    // The album holds one picture (without image file: its hash stays as it is).
    const QString window = QStringLiteral("begin Update photo album 1 0");
    // Starting at 2, the steps to 3 and to 5 each open and close their own window. With one
    // picture there is one step in each.
    EXPECT_EQ(Upgrade(2), (QStringList{window, "step", "end", window, "step", "end"}));
}

TEST_F(NXSchemaTest, VersionFourRecomputesOnce)
{
    int reached = 0;
    EXPECT_EQ(Upgrade(4, &reached), (QStringList{"begin Update photo album 1 0", "step", "end"}));
    EXPECT_EQ(reached, 8);
    // Opening the album anew proves that the version was stored and not just raised in the object.
    auto s = Open(album);
    EXPECT_EQ(s->Version, 8);
}

TEST_F(NXSchemaTest, VersionSixNeedsNoProgressWindow)
{
    // Only the steps to 7 and 8 remain, and neither recomputes hashes, so not even a begin call
    // may arrive.
    EXPECT_EQ(Upgrade(6), QStringList());
}

TEST_F(NXSchemaTest, CurrentAlbumChangesNothing)
{
    // Read before the album object exists. The lambda's end closes the file again, so no handle is
    // left open during the run.
    const QByteArray before = [&] {
        QFile f(database + QStringLiteral("/Album.db"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ComPtr<TFakeClient> client(new TFakeClient());
    QString warnings;
    auto a = TOrvelaDatabaseNX::OpenLocalAlbum(album, QString(), warnings, client.Get(), nullptr, 0, false);
    EXPECT_FALSE(IsTrue(a->NeedsUpgrade()));
    a->UpgradeSchema();
    a->Close();
    EXPECT_TRUE(client->Progress.isEmpty());
    QFile f(database + QStringLiteral("/Album.db"));
    f.open(QIODevice::ReadOnly);
    // The same file but for the header's counters: changes (24), commits with the
    // thumbnail file (60), and the version they are valid for (92).
    const auto content = [](QByteArray bytes) {
        // Blanks four bytes for four, so the length and all other offsets stay as they were. The
        // size check leaves a file too short for a field unchanged.
        for (int at : {24, 60, 92, 96})
            if (bytes.size() >= at + 4)
                bytes.replace(at, 4, QByteArray(4, '\0'));
        return bytes;
    };
    EXPECT_EQ(content(f.readAll()), content(before));
}

TEST_F(NXSchemaTest, ExistingParentIndexStillReachesVersionSeven)
{
    int reached = 0;
    // Going back to 6 drops the Parent index and the callback creates it again. The step to 7 must
    // cope with that, as Upgrade also expects that no message was shown.
    EXPECT_EQ(Upgrade(6, &reached,
                      [&] {
                          auto db = platform::sql::Database::Open(database + QStringLiteral("/Album.db"));
                          db->Execute(QStringLiteral("CREATE INDEX IX_Pictures_Parent ON Pictures (Parent)"));
                      }),
              QStringList());
    EXPECT_EQ(reached, 8);
}

TEST_F(NXSchemaTest, FailedStepKeepsTheVersionReached)
{
    Downgrade(database, 2);
    {
        // SearchOptions is there already: step 2 fails, after step 1 has been written.
        auto db = platform::sql::Database::Open(database + QStringLiteral("/Album.db"));
        db->Execute(QStringLiteral("CREATE TABLE SearchOptions (X INTEGER)"));
    }
    ComPtr<TFakeClient> client(new TFakeClient());
    QString warnings;
    auto a = TOrvelaDatabaseNX::OpenLocalAlbum(album, QString(), warnings, client.Get(), nullptr, 0, false);
    // The error reaches the user as one message naming the table, and the caller gets an EAbort.
    EXPECT_THROW(a->UpgradeSchema(), EAbort);
    // Has to stop the test on failure, because the next line reads the first entry.
    ASSERT_EQ(client->Shown.size(), 1);
    EXPECT_TRUE(client->Shown[0].contains(QStringLiteral("SearchOptions"))) << client->Shown[0].toStdString();
    // The step to 3 counts as done even though the next one failed. Were the version still 2,
    // another attempt would start again with the Hash step.
    EXPECT_EQ(a->Version(), 3);
    EXPECT_TRUE(IsTrue(a->NeedsUpgrade()));
    a->Close();
    // The file must hold the same 3 as the object did.
    auto s = Open(album);
    EXPECT_EQ(s->Version, 3);
}

TEST_F(NXSchemaTest, PicturesOfAnAlbumNotYetUpgradedLackHashAndBinaryTime)
{
    // Version 2 has neither Hash nor BinaryModified: writes leave them out, reads fill
    // them in (no hash, the binary time is the modification time).
    Downgrade(database, 2);
    ComPtr<TFakeClient> client(new TFakeClient());
    QString warnings;
    auto a = TOrvelaDatabaseNX::OpenLocalAlbum(album, QString(), warnings, client.Get(), nullptr, 0, false);
    auto p = a->GetPictures()->First();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->GetAttribute(QStringLiteral("Hash")).IsNull());
    EXPECT_EQ(p->GetBinaryModified(), p->GetModified());
    // Neither this value nor the binary time has a column to go to. The empty message list below
    // shows that the writes raise no error for it.
    p->SetAttribute(QStringLiteral("_Hash_"), Variant(int32_t(77)));
    p->SetBinaryModified(3.5);
    p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Neu")));
    EXPECT_TRUE(client->Shown.isEmpty()) << client->Shown.join(u'\n').toStdString();
    EXPECT_EQ(p->GetBinaryModified(), 3.5); // held by the object only
    // The second object does not see the 3.5 held by the first, so the title it returns must have
    // been stored.
    auto again = a->GetPictures()->Clone(WordFalse)->First();
    EXPECT_TRUE(again->GetAttribute(QStringLiteral("Hash")).IsNull());
    EXPECT_EQ(again->GetBinaryModified(), again->GetModified());
    EXPECT_EQ(again->GetAttribute(QStringLiteral("Title")).AsString(), QStringLiteral("Neu"));
    a->Close();
}
