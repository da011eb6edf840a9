/*
 * Checks the file, folder and integer list helpers. The file tests work on real folders inside a
 * QTemporaryDir, which removes them at the end, while the folder path tests only compare strings.
 * The list tests look at values, attached objects and change notifications together, because a
 * move has to keep all three consistent.
 */
#include "common/base/NXUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A failed ASSERT_TRUE leaves only this helper; the calling test is marked as failed but runs on.
void Touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

std::vector<int64_t> Values(const TIntegerList& l)
{
    std::vector<int64_t> out;
    for (int i = 0; i < l.Count(); ++i)
        out.push_back(l.GetValue(i));
    return out;
}

} // namespace

TEST(NXUtilsTest, UniqueNamesTakeTheFirstFreeNumber)
{
    QTemporaryDir dir;
    const QString x = dir.filePath(QStringLiteral("X"));
    EXPECT_EQ(MakeUniqueDirectoryName(x), x);
    QDir().mkdir(x);
    QDir().mkdir(x + QStringLiteral("-2"));
    // Numbering starts at 2, and X and X-2 are taken, so 3 is the first free number. A trailing
    // slash stays behind the number.
    EXPECT_EQ(MakeUniqueDirectoryName(x), x + QStringLiteral("-3"));
    EXPECT_EQ(MakeUniqueDirectoryName(x + u'/'), x + QStringLiteral("-3/"));

}

TEST(NXUtilsTest, DeleteDirectoryTreeLeavesNothing)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Karten"));
    QDir().mkpath(root + QStringLiteral("/a/b"));
    QDir().mkpath(root + QStringLiteral("/c"));
    Touch(root + QStringLiteral("/top.txt"));
    Touch(root + QStringLiteral("/a/b/deep.txt"));
    Touch(root + QStringLiteral("/c/.hidden"));
    QFile::setPermissions(root + QStringLiteral("/a/b/deep.txt"), QFileDevice::ReadOwner);

    // Removes the files at all levels, read-only and hidden ones included, but keeps the folders.
    DeleteDirectoryContents(root);
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b")).exists());
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    Touch(root + QStringLiteral("/a/again.txt"));
    DeleteDirectoryTree(root);
    EXPECT_FALSE(QFileInfo::exists(root));

    EXPECT_FALSE(DeleteFileChecked(dir.filePath(QStringLiteral("none")), true));
}

TEST(NXUtilsTest, FoldersAreRecordedRelativeAndReadTolerantly)
{
    EXPECT_EQ(RelativeFolder(QStringLiteral("/alben"), QStringLiteral("/alben/Reise-Fotoalbum-Dateien/")),
              QStringLiteral("Reise-Fotoalbum-Dateien/"));
    EXPECT_EQ(RelativeFolder(QStringLiteral("/alben/x"), QStringLiteral("/daten/y/")), QStringLiteral("../../daten/y/"));
    EXPECT_EQ(RelativeFolder(QStringLiteral("/alben/x"), QStringLiteral("/alben/x/")), QString());

    // Relative entries are resolved against /alben/x, with backslashes read as separators and a
    // closing slash added where it is absent. An empty entry means the base folder itself, and an
    // absolute path ignores the base.
    struct Case {
        const char* stored;
        const char* expanded;
    } cases[] = {
        {"", "/alben/x/"},
        {"Datenbank/", "/alben/x/Datenbank/"},
        {"Datenbank\\", "/alben/x/Datenbank/"},
        {"..\\Reise-Fotoalbum-Dateien\\Aufnahmen\\", "/alben/Reise-Fotoalbum-Dateien/Aufnahmen/"},
        {"/abs/path", "/abs/path/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandFolder(QStringLiteral("/alben/x"), QString::fromUtf8(c.stored)), QString::fromUtf8(c.expanded))
            << c.stored;
}

TEST(NXUtilsTest, IntegerListMoveAndInsertObject)
{
    // The target index counts in the list before the move: from 0 to 2 puts 10 in front of 30, not
    // at the end.
    struct Case {
        int from, to;
        std::vector<int64_t> expected;
    } cases[] = {{0, 2, {20, 10, 30}}, {2, 0, {30, 10, 20}}, {1, 1, {10, 20, 30}}};
    for (const Case& c : cases) {
        TIntegerList l;
        l.SetOwnsObjects(true);
        auto* marker = new TObject;
        l.AddObject(10, marker);
        l.Add(20);
        l.Add(30);
        int changes = 0;
        // Set after the list is filled, so only the move is counted.
        l.OnChange = [&](TObject*) { ++changes; };
        IntegerListMove(l, c.from, c.to);
        EXPECT_EQ(Values(l), c.expected);
        if (c.from != c.to) {
            EXPECT_EQ(changes, 1); // one notification for the whole move
            // The object travelled with its value and was not freed.
            for (int i = 0; i < l.Count(); ++i)
                EXPECT_EQ(l.GetObject(i) == marker, l.GetValue(i) == 10);
        }
    }
    TIntegerList l;
    l.Add(1);
    // The object lives on the stack, so this list must not own its objects.
    TObject o;
    IntegerListInsertObject(l, 0, 5, &o);
    EXPECT_EQ(Values(l), (std::vector<int64_t>{5, 1}));
    EXPECT_EQ(l.GetObject(0), &o);
    EXPECT_THROW(IntegerListInsertObject(l, 5, 7, nullptr), EListError);
}
