/*
 * Exercises an editable table cursor against a real SQLite file that is created anew for each
 * test. Rows go in through an append, set, post cycle, and the tests then read fields back from
 * the cursor's current row, so each expectation depends on where the previous call left the
 * cursor. Two cursors on the same table share the database but keep their own position, which is
 * why one refreshes after the other has written.
 */
#include "platform/sql/SqlTable.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::sql;

namespace {

class SqlTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenOptions o;
        o.Create = true;
        db = Database::Open(dir.filePath(QStringLiteral("t.db")), o);
        db->Execute(QStringLiteral(
            "CREATE TABLE Folders (ID INTEGER PRIMARY KEY AUTOINCREMENT, UUID VARCHAR(38) NOT NULL, "
            "Flag_Archive BOOLEAN DEFAULT 1, Parent INTEGER, Name VARCHAR(128), Modified DATETIME NOT NULL "
            "DEFAULT (julianday('now', 'localtime') - 2415018.5))"));
    }

    // Returns the ID the database assigned, which works because the cursor stands on the new row
    // after Post. A null parent is never set, so the column keeps its default.
    int64_t AddFolder(Table& t, const QString& uuid, const Value& parent = {})
    {
        t.Append();
        t.SetField(QStringLiteral("UUID"), uuid);
        if (!parent.IsNull())
            t.SetField(QStringLiteral("Parent"), parent);
        t.Post();
        return t.AsInt64(QStringLiteral("ID"));
    }

    // Declared before db so that it is destroyed after it: the database closes before its folder
    // is removed.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
};

} // namespace

TEST_F(SqlTableTest, AppendTakesColumnDefaults)
{
    Table t(*db, QStringLiteral("Folders"));
    t.Open();
    EXPECT_TRUE(t.Eof());
    const int64_t id = AddFolder(t, QStringLiteral("{A}"));
    EXPECT_EQ(id, 1);
    EXPECT_FALSE(t.Eof());
    // The column is declared as UUID, so this lookup also checks that field names ignore case.
    EXPECT_EQ(t.AsString(QStringLiteral("uuid")), QStringLiteral("{A}"));
    EXPECT_TRUE(t.AsBoolean(QStringLiteral("Flag_Archive")));
    EXPECT_TRUE(t.IsNull(QStringLiteral("Parent")));
    EXPECT_TRUE(t.IsNull(QStringLiteral("Name")));
    // The default time stamp is now, as days since 1899-12-30 in local time.
    const double now = double(QDateTime(QDate(1899, 12, 30), QTime(0, 0)).msecsTo(QDateTime::currentDateTime())) / 86400000.0;
    // The tolerance is two seconds, expressed in days.
    EXPECT_NEAR(t.AsFloat(QStringLiteral("Modified")), now, 2.0 / 86400);

    EXPECT_EQ(AddFolder(t, QStringLiteral("{B}"), 1), 2);
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.AsInteger(QStringLiteral("Parent")), 1);

    t.Append();
    EXPECT_THROW(t.Post(), SqlError); // UUID is required
    // The failed Post leaves the appended row pending; Cancel drops it and the count stays at 2.
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_THROW(t.SetField(QStringLiteral("Missing"), 1), SqlError);
}

TEST_F(SqlTableTest, EditPostCancelAndDelete)
{
    Table t(*db, QStringLiteral("Folders"));
    t.Open();
    AddFolder(t, QStringLiteral("{A}"));
    AddFolder(t, QStringLiteral("{B}"));
    AddFolder(t, QStringLiteral("{C}"));

    Table rec(*db, QStringLiteral("Folders"));
    rec.SetFilter(QStringLiteral("ID = :id"));
    rec.BindFilter(QStringLiteral("id"), 2);
    rec.Open();
    ASSERT_EQ(rec.RecordCount(), 1);
    rec.Edit();
    rec.SetField(QStringLiteral("Name"), QStringLiteral("Reise 'Süd'"));
    // Before Post, the edited value is already readable from the cursor.
    EXPECT_EQ(rec.AsString(QStringLiteral("Name")), QStringLiteral("Reise 'Süd'"));
    rec.Post();
    EXPECT_EQ(rec.AsString(QStringLiteral("Name")), QStringLiteral("Reise 'Süd'"));

    rec.Edit();
    rec.SetField(QStringLiteral("Name"), QStringLiteral("discarded"));
    rec.Cancel();
    EXPECT_EQ(rec.AsString(QStringLiteral("Name")), QStringLiteral("Reise 'Süd'"));

    t.Refresh();
    t.First();
    t.Next();
    EXPECT_EQ(t.AsString(QStringLiteral("Name")), QStringLiteral("Reise 'Süd'"));
    // Deleting {B}, the middle row, moves the cursor on to {C}, so one more Next reaches the end.
    t.Delete();
    EXPECT_EQ(t.AsString(QStringLiteral("UUID")), QStringLiteral("{C}"));
    t.Next();
    EXPECT_TRUE(t.Eof());
    EXPECT_THROW(t.Edit(), SqlError);
    // The filter still asks for ID 2, which was deleted through t, so nothing is left.
    rec.Refresh();
    EXPECT_TRUE(rec.Eof());
}

TEST_F(SqlTableTest, ReadOnlyTableRefusesChanges)
{
    Table w(*db, QStringLiteral("Folders"));
    w.Open();
    AddFolder(w, QStringLiteral("{A}"));
    Table t(*db, QStringLiteral("Folders"), true);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_THROW(t.Append(), SqlError);
    EXPECT_THROW(t.Edit(), SqlError);
    EXPECT_THROW(t.Delete(), SqlError);
    // Constructing a table with an unknown name succeeds; the error comes from Open.
    Table missing(*db, QStringLiteral("Nope"));
    EXPECT_THROW(missing.Open(), SqlError);
}
