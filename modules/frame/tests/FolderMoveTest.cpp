// Moving an output package into its target folder: between two file systems (the memory
// file system and the build tree, asserted to lie on two devices), with sub-folders,
// replacing on and off, a name list, and a failed move that leaves the source in place.

#include "common/base/XFileHelpers.h"
#include "modules/frame/FolderMove.h"
#include "platform/rtl/BuildInfo.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

dev_t DeviceOf(const QString& Path)
{
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0) << qPrintable(Path);
    return st.st_dev;
}

void Write(const QString& Path, const QByteArray& Bytes)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

QByteArray Read(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below Root with its contents, as "relative/path=contents".
QStringList Tree(const QString& Root)
{
    QStringList out;
    const QDir root(Root);
    std::function<void(const QString&)> walk = [&](const QString& Dir) {
        for (const QFileInfo& e : QDir(Dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                          QDir::Name)) {
            if (e.isDir()) {
                out << root.relativeFilePath(e.filePath()) + u'/';
                walk(e.filePath());
            } else {
                out << root.relativeFilePath(e.filePath()) + u'=' + QString::fromUtf8(Read(e.filePath()));
            }
        }
    };
    walk(Root);
    return out;
}

class FolderMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(QStringLiteral("/dev/shm")).isWritable()) << "no memory file system";
        ASSERT_TRUE(memory.isValid());
        ASSERT_TRUE(build.isValid());
        // The move must cross file systems: rename cannot serve it.
        ASSERT_NE(DeviceOf(memory.path()), DeviceOf(build.path()));
        source = memory.filePath(QStringLiteral("paket"));
        target = build.filePath(QStringLiteral("Ziel"));
        Write(source + QStringLiteral("/orvela.xml"), "<slideshow/>");
        Write(source + QStringLiteral("/Bilder/IMG_0001.jpg"), "jpeg 1");
        Write(source + QStringLiteral("/Bilder/Klein/IMG_0001.jpg"), "thumb 1");
        Write(source + QStringLiteral("/Bilder/.versteckt"), "hidden");
        QDir().mkpath(source + QStringLiteral("/Leer"));
        // An old time stamp, which the copy across the file systems keeps.
        QFile f(source + QStringLiteral("/orvela.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2009, 5, 1), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
    }

    QTemporaryDir memory{QStringLiteral("/dev/shm/fotarium-move-XXXXXX")};
    QTemporaryDir build{platform::buildinfo::BinDir() + QStringLiteral("/fotarium-move-XXXXXX")};
    QString source;
    QString target;
};

} // namespace

TEST_F(FolderMoveTest, AcrossFileSystemsWithSubFoldersReplacing)
{
    Write(target + QStringLiteral("/orvela.xml"), "old");
    Write(target + QStringLiteral("/bleibt.txt"), "kept");
    MoveFolderContents(source, target, true);
    EXPECT_EQ(Tree(target), (QStringList{"Bilder/", "Bilder/.versteckt=hidden", "Bilder/IMG_0001.jpg=jpeg 1",
                                         "Bilder/Klein/", "Bilder/Klein/IMG_0001.jpg=thumb 1", "Leer/",
                                         "bleibt.txt=kept", "orvela.xml=<slideshow/>"}));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(QFileInfo(target + QStringLiteral("/orvela.xml")).lastModified().toUTC(),
              QDateTime(QDate(2009, 5, 1), QTime(12, 0), Qt::UTC));
    // No copy under a name of its own was left behind.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FolderMoveTest, WithinOneFileSystem)
{
    const QString near = memory.filePath(QStringLiteral("ziel"));
    MoveFolderContents(source, near, true);
    EXPECT_EQ(Read(near + QStringLiteral("/Bilder/Klein/IMG_0001.jpg")), "thumb 1");
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST_F(FolderMoveTest, WithoutReplacingAnExistingFileFailsTheMoveAndKeepsTheSource)
{
    Write(target + QStringLiteral("/orvela.xml"), "old");
    EXPECT_THROW(MoveFolderContents(source, target, false), EOSError);
    EXPECT_EQ(Read(target + QStringLiteral("/orvela.xml")), "old");
    EXPECT_EQ(Read(source + QStringLiteral("/orvela.xml")), "<slideshow/>");
    EXPECT_TRUE(QFileInfo::exists(source));
    // Without that file in the way the same move goes through.
    QFile::remove(target + QStringLiteral("/orvela.xml"));
    MoveFolderContents(source, target, false);
    EXPECT_EQ(Read(target + QStringLiteral("/orvela.xml")), "<slideshow/>");
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST_F(FolderMoveTest, ANameListMovesOnlyTheNamedFiles)
{
    const QStringList names{QStringLiteral("img_0001.JPG")};
    MoveFolderContents(source, target, true, &names);
    EXPECT_EQ(Tree(target), (QStringList{"Bilder/", "Bilder/IMG_0001.jpg=jpeg 1", "Bilder/Klein/",
                                         "Bilder/Klein/IMG_0001.jpg=thumb 1", "Leer/"}));
    // What was not named goes with the source folder.
    EXPECT_FALSE(QFileInfo::exists(source));
}

TEST_F(FolderMoveTest, ATargetThatCannotBeMadeRaisesTheSystemError)
{
    Write(build.filePath(QStringLiteral("datei")), "a file, no folder");
    try {
        MoveFolderContents(source, build.filePath(QStringLiteral("datei/Ziel")), true);
        FAIL() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOTDIR) << qPrintable(e.Message());
    }
    EXPECT_EQ(Tree(source).size(), 7);
    EXPECT_THROW(MoveFolderContents(memory.filePath(QStringLiteral("fehlt")), target, true), EOSError);
}
