/*
 * Checks the remembered folders, which are found by application title and caption and kept in the
 * registry as one text value per entry. The tests put raw values under the key, load them into the
 * list that the whole process shares, and then look at lookups, at the list or at the hive file
 * that a save has written. Because that list outlives a test, each test loads it anew before using
 * it. The fixture's registry folder is where the hive file is read from.
 */
#include "controls/dialogs/InitialDirs.h"

#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString Key = "SOFTWARE\\Brevan\\InitialDirs";

class InitialDirsTest : public ::testing::Test {
protected:
    // Plays the part of an earlier writer: names and texts go in unchecked, then the shared list
    // is loaded from them. A failed open returns before the load.
    void Store(const QList<std::pair<QString, QString>>& values)
    {
        TRegistry r;
        r.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(r.OpenKey(Key, true));
        for (const auto& [name, text] : values)
            r.WriteString(name, text);
        r.CloseKey();
        LoadInitialDirs();
    }
    // The values of the key as the hive file holds them, in file order.
    QStringList HiveValues() const
    {
        QFile f(registry.path() + "/HKEY_CURRENT_USER.reg");
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that gives back a list.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype start = text.indexOf("[HKEY_CURRENT_USER\\SOFTWARE\\Brevan\\InitialDirs]");
        EXPECT_GE(start, 0);
        QStringList lines = text.mid(start).split('\n');
        // The text was cut at the key's own header, so the first line is that header and no value.
        lines.removeFirst();
        QStringList out;
        for (const QString& line : lines) {
            if (line.isEmpty() || line.startsWith('['))
                break;
            out << line;
        }
        return out;
    }

    testsupport::ScopedRegistryDir registry;
};

} // namespace

TEST_F(InitialDirsTest, SplitRulesAndLookup)
{
    // The first semicolon ends the title, the second ends the caption, and the rest is the
    // directory with its own semicolons. So "1" gives "/data/with;semicolon;inside", while a text
    // without a semicolon leaves the title empty too.
    Store({{"0", "Fotarium;Open pictures;/home/anna/Pictures"},
           {"1", "Fotarium;Export;/data/with;semicolon;inside"},
           {"2", "OnlyTitle;"},
           {"3", "no separator"},
           {"4", "Other;Open pictures;/srv"}});
    const TInitialDirList& list = GetInitialDirList();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[1]->Directory, "/data/with;semicolon;inside");
    EXPECT_EQ(list[2]->AppTitle, "OnlyTitle");
    EXPECT_EQ(list[2]->Caption, "");
    EXPECT_EQ(list[2]->Directory, "");
    EXPECT_EQ(list[3]->AppTitle, "");
    EXPECT_EQ(list[3]->Caption, "");

    // Title and caption must both match, with case ignored; "Open pictures" alone would fit two
    // entries.
    EXPECT_EQ(TInitialDirs::GetInitialDir("FOTARIUM", "open PICTURES"), "/home/anna/Pictures");
    EXPECT_EQ(TInitialDirs::GetInitialDir("Other", "Open pictures"), "/srv");
    EXPECT_EQ(TInitialDirs::GetInitialDir("Fotarium", "Import"), "");
    EXPECT_EQ(IndexOfInitialDir("fotarium", "EXPORT"), 1);
    EXPECT_EQ(IndexOfInitialDir("Fotarium", "Import"), -1);
}

TEST_F(InitialDirsTest, SavingRewritesTheWholeKey)
{
    // Names that are no positions, as another writer may have left them.
    Store({{"7", "Fotarium;Open pictures;/a"}, {"x", "odd"}, {"2", "Fotarium;Export;/b;c"}});
    // The entry is found despite the different case and keeps its stored spelling. Saving then
    // renames the values by their position in the list: "7", "x" and "2" become 0, 1 and 2, the
    // unreadable "odd" is written as ";;", and the new Import entry follows as 3.
    TInitialDirs::SetInitialDir("fotarium", "EXPORT", "/new;folder");
    TInitialDirs::SetInitialDir("Fotarium", "Import", "/c");
    EXPECT_EQ(HiveValues(), (QStringList{R"("0"="Fotarium;Open pictures;/a")", R"("1"=";;")",
                                         R"("2"="Fotarium;Export;/new;folder")", R"("3"="Fotarium;Import;/c")"}));
    // Read back by a fresh load.
    LoadInitialDirs();
    EXPECT_EQ(TInitialDirs::GetInitialDir("Fotarium", "Export"), "/new;folder");
    EXPECT_EQ(TInitialDirs::GetInitialDir("Fotarium", "Import"), "/c");
    EXPECT_EQ(GetInitialDirList().size(), 4u);
}

TEST_F(InitialDirsTest, MissingKeyGivesAnEmptyListAndIsMade)
{
    LoadInitialDirs();
    EXPECT_TRUE(GetInitialDirList().empty());
    EXPECT_EQ(TInitialDirs::GetInitialDir("Fotarium", "Open"), "");
    TInitialDirs::SetInitialDir("Fotarium", "Open", "/home/anna");
    EXPECT_EQ(HiveValues(), QStringList{R"("0"="Fotarium;Open;/home/anna")"});
    // A key that went meanwhile (another instance, a clean-up) is made again on save.
    {
        TRegistry r;
        r.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(r.DeleteKey(Key));
    }
    // The earlier entry comes back as well, since a save writes the list in memory and not just
    // the changed entry.
    TInitialDirs::SetInitialDir("Fotarium", "Save", "/tmp");
    EXPECT_EQ(HiveValues(), (QStringList{R"("0"="Fotarium;Open;/home/anna")", R"("1"="Fotarium;Save;/tmp")"}));
}

TEST_F(InitialDirsTest, AValueThatIsNoTextGivesAnEmptyEntry)
{
    {
        TRegistry r;
        r.SetRootKey(HKEY_CURRENT_USER);
        ASSERT_TRUE(r.OpenKey(Key, true));
        r.WriteString("0", "Fotarium;Open;/a");
        r.WriteInteger("1", 5);
        r.WriteString("2", "Fotarium;Save;/b");
    }
    LoadInitialDirs();
    // The number still takes a place in the list, so the entry after it is loaded at index 2.
    ASSERT_EQ(GetInitialDirList().size(), 3u);
    EXPECT_EQ(GetInitialDirList()[1]->AppTitle, "");
    EXPECT_EQ(TInitialDirs::GetInitialDir("Fotarium", "Save"), "/b");
}
