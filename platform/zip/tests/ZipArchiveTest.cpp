#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform::zip;

namespace {

// Runs `unzip -t`; answers its exit code.
int UnzipTest(const QString& archive, QString* output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    p.waitForFinished(30000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QStringList FilesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

TEST(ZipArchiveTest, WrittenArchivePassesUnzipAndReadsBack)
{
    QTemporaryDir dir;
    const QByteArray big = QByteArray("Fotoalbum ").repeated(20000);
    WriteFile(dir.filePath(QStringLiteral("Album.db")), big);
    const QString archive = dir.filePath(QStringLiteral("backup1.zip"));
    {
        ZipWriter w(archive);
        w.AddFile(QStringLiteral("Album.db"), dir.filePath(QStringLiteral("Album.db")));
        w.AddData(QStringLiteral("Karten/Übersicht.txt"), QByteArray("Grüße"));
        w.Close();
    }
    QString out;
    EXPECT_EQ(UnzipTest(archive, &out), 0) << out.toStdString();

    ZipReader r(archive);
    const QList<ZipEntryInfo> entries = r.Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("Album.db"));
    EXPECT_EQ(entries[0].Size, big.size());
    EXPECT_LT(entries[0].CompressedSize, big.size() / 50); // deflated at the best level
    EXPECT_EQ(entries[1].Name, QStringLiteral("Karten/Übersicht.txt"));
    EXPECT_EQ(r.Read(QStringLiteral("Album.db")), big);
    EXPECT_EQ(r.Read(QStringLiteral("Karten/Übersicht.txt")), QByteArray("Grüße"));
    EXPECT_TRUE(r.Contains(QStringLiteral("Album.db")));
    EXPECT_FALSE(r.Contains(QStringLiteral("Thumbnails.db")));
    EXPECT_THROW(r.Read(QStringLiteral("Thumbnails.db")), EZipError);

    const QString target = dir.filePath(QStringLiteral("out"));
    EXPECT_EQ(r.ExtractAll(target).size(), 2);
    EXPECT_EQ(FilesBelow(target), (QStringList{"Album.db", "Karten/Übersicht.txt"}));
    const QString flat = dir.filePath(QStringLiteral("flat"));
    r.ExtractAll(flat, true);
    EXPECT_EQ(FilesBelow(flat), (QStringList{"Album.db", "Übersicht.txt"}));
}

TEST(ZipArchiveTest, UnclosedWriterLeavesExistingArchiveAlone)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("a.zip"));
    {
        ZipWriter w(archive);
        w.AddData(QStringLiteral("one"), "1");
        w.Close();
    }
    {
        ZipWriter w(archive);
        w.AddData(QStringLiteral("two"), "2");
    }
    ZipReader r(archive);
    ASSERT_EQ(r.Entries().size(), 1);
    EXPECT_EQ(r.Entries()[0].Name, QStringLiteral("one"));

    const QString empty = dir.filePath(QStringLiteral("empty.zip"));
    ZipWriter e(empty);
    e.Close();
    EXPECT_TRUE(ZipReader(empty).Entries().isEmpty());
    ZipWriter nowhere(dir.filePath(QStringLiteral("no/such/folder/x.zip")));
    nowhere.AddData(QStringLiteral("x"), "y");
    EXPECT_THROW(nowhere.Close(), EZipError);
    ZipWriter missing(dir.filePath(QStringLiteral("m.zip")));
    EXPECT_THROW(missing.AddFile(QStringLiteral("x"), dir.filePath(QStringLiteral("nothing"))), EZipError);
}

TEST(ZipArchiveTest, EntriesCannotLeaveTheTargetFolder)
{
    struct Case {
        const char* name;
        const char* safe; // empty: refused
    } cases[] = {
        {"a/b.txt", "a/b.txt"},     {"a\\b.txt", "a/b.txt"}, {"./a//b", "a/b"},   {"../evil.txt", ""},
        {"a/../../evil", ""},       {"/etc/passwd", ""},     {"C:\\evil", ""},    {"\\\\server\\x", ""},
        {"a/..\\..\\evil", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeRelativePath(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;

    for (bool flat : {false, true}) {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("evil.zip"));
        {
            ZipWriter w(archive);
            w.AddData(QStringLiteral("good.txt"), "fine");
            w.AddData(QStringLiteral("../evil.txt"), "bad");
            w.Close();
        }
        const QString target = dir.filePath(QStringLiteral("target"));
        EXPECT_THROW(ZipReader(archive).ExtractAll(target, flat), EZipError);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
        EXPECT_FALSE(QFile::exists(target + QStringLiteral("/good.txt"))); // checked before writing
    }
}

TEST(ZipArchiveTest, BrokenArchivesAreRefused)
{
    QTemporaryDir dir;
    EXPECT_THROW(ZipReader(dir.filePath(QStringLiteral("none.zip"))), EZipError);
    WriteFile(dir.filePath(QStringLiteral("junk.zip")), QByteArray(1000, 'j'));
    EXPECT_THROW(ZipReader(dir.filePath(QStringLiteral("junk.zip"))), EZipError);

    // A damaged byte inside the compressed data fails the read (checksum), not silently.
    const QString archive = dir.filePath(QStringLiteral("crc.zip"));
    {
        ZipWriter w(archive);
        w.AddData(QStringLiteral("data.bin"), QByteArray("0123456789").repeated(1000));
        w.Close();
    }
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[60] = char(bytes[60] ^ 0x55);
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_THROW(ZipReader(archive).Read(QStringLiteral("data.bin")), EZipError);
}
