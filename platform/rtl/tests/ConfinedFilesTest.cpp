// Names resolved below their folder: links that lead out, links on the way, ".." names,
// pipes and hard links, with the kernel's resolution and with the step-by-step one.

#include "platform/rtl/ConfinedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform::rtl;

namespace {

// A failed ASSERT leaves only this helper, not the test that called it. The file is flushed and
// closed when f goes out of scope.
void Write(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(Path);
    f.write(Bytes);
}

// Reads from the descriptor's present position and stops at the end or at an error, so a failed
// read shows as missing bytes.
QByteArray ReadAll(int Fd)
{
    QByteArray out;
    char buffer[256];
    for (ssize_t n; (n = ::read(Fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    return out;
}

// The switch is process-wide, so the destructor resets it even when an ASSERT leaves the test
// early; later tests then start with the kernel's way.
struct TStepwise {
    explicit TStepwise(bool On) { SetStepwiseResolution(On); }
    ~TStepwise() { SetStepwiseResolution(false); }
};

// The parameter is handed to TStepwise: false tries the kernel's resolution, true the step-by-step
// one.
class ConfinedFilesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The two folders are neighbours, so "../private" from the album reaches a file that
        // exists; a refusal then cannot be mistaken for a missing file.
        folder = dir.filePath(QStringLiteral("album"));
        outside = dir.filePath(QStringLiteral("private"));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(outside));
        Write(folder + QStringLiteral("/plain.jpg"), "inside");
        Write(folder + QStringLiteral("/sub/deep.jpg"), "deep");
        Write(outside + QStringLiteral("/secret.txt"), "SECRET");
        auto link = [](const QString& Target, const QString& Link) {
            ASSERT_EQ(::symlink(QFile::encodeName(Target).constData(), QFile::encodeName(Link).constData()), 0);
        };
        // Four kinds of link: absolute and leading out, relative and leading out, staying inside,
        // and a folder link in the middle of a name.
        link(outside + QStringLiteral("/secret.txt"), folder + QStringLiteral("/linked.jpg"));
        link(QStringLiteral("../private/secret.txt"), folder + QStringLiteral("/relative.jpg"));
        link(QStringLiteral("plain.jpg"), folder + QStringLiteral("/alias.jpg"));
        link(outside, folder + QStringLiteral("/away"));
        // Nobody writes to this pipe, so an opening that blocked would hang the test instead of
        // failing it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.jpg")).constData(), 0600), 0);
        ASSERT_EQ(::link(QFile::encodeName(outside + QStringLiteral("/secret.txt")).constData(),
                         QFile::encodeName(folder + QStringLiteral("/hard.jpg")).constData()),
                  0);
    }

    QTemporaryDir dir;
    QString folder, outside;
};

TEST_P(ConfinedFilesTest, NamesOpenOnlyBelowTheirFolder)
{
    const TStepwise mode(GetParam());
    const struct {
        const char* Name;
        const char* Bytes;  // read when it opens
        const char* Reason; // part of the refusal otherwise
        bool KernelOnly;    // opens only where the kernel follows links that stay inside
    } cases[] = {
        {"plain.jpg", "inside", nullptr, false},
        {"sub/deep.jpg", "deep", nullptr, false},
        // A hard link is a file of the folder itself: its bytes are the folder's.
        {"hard.jpg", "SECRET", nullptr, false},
        {"alias.jpg", "inside", "symbolic link", true},
        {"linked.jpg", nullptr, "symbolic link", false},
        {"relative.jpg", nullptr, "symbolic link", false},
        {"away/secret.txt", nullptr, "symbolic link", false},
        {"../private/secret.txt", nullptr, "leads out of its folder", false},
        {"/etc/passwd", nullptr, "leads out of its folder", false},
        {"sub/../../private/secret.txt", nullptr, "leads out of its folder", false},
        {"pipe.jpg", nullptr, "not a regular file", false},
        {"missing.jpg", nullptr, "does not exist", false},
        {"sub", nullptr, "not a regular file", false},
        {"plain.jpg/x", nullptr, "folder", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // For alias.jpg this is true only with openat2 in use. The rows before it have already
        // opened files, so a kernel without the call has been noticed by then.
        const bool opens = c.Bytes && (!c.KernelOnly || !StepwiseResolution());
        try {
            const TFileHandle fd = OpenFileBeneath(folder, QString::fromUtf8(c.Name));
            ASSERT_TRUE(opens);
            EXPECT_EQ(ReadAll(fd.Get()), QByteArray(c.Bytes));
        } catch (const EConfinedFile& E) {
            ASSERT_FALSE(opens) << qPrintable(E.Reason());
            // The two ways word a link differently, one as leading out and one as being on the
            // way, so the table holds only the part they share.
            EXPECT_TRUE(E.Reason().contains(QString::fromUtf8(c.Reason))) << qPrintable(E.Reason());
        }
    }
    // A full path is taken only below its folder.
    EXPECT_THROW(OpenPathBeneath(folder, outside + QStringLiteral("/secret.txt")), EConfinedFile);
    // The temporary handle lives until the whole expression ends, so its descriptor is still open
    // while ReadAll runs.
    EXPECT_EQ(ReadAll(OpenPathBeneath(folder, folder + QStringLiteral("/plain.jpg")).Get()), QByteArray("inside"));
}

TEST_P(ConfinedFilesTest, FoldersAreMadeOnlyBelowTheirFolder)
{
    const TStepwise mode(GetParam());
    const TFileHandle base = OpenFolder(folder);
    // Both levels are missing, so one call has to make "new" and then "level" inside it.
    EXPECT_TRUE(OpenFolderBeneath(base.Get(), QStringLiteral("new/level"), true));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/new/level")).isDir());
    // "away" itself is refused with an error other than ENOENT, so mkdirat is not reached for
    // "made".
    EXPECT_THROW(OpenFolderBeneath(base.Get(), QStringLiteral("away/made"), true), EConfinedFile);
    EXPECT_THROW(OpenFolderBeneath(base.Get(), QStringLiteral("../made"), true), EConfinedFile);
    EXPECT_THROW(OpenFolderBeneath(base.Get(), QStringLiteral("missing"), false), EConfinedFile);
    // The exceptions alone would not show whether a folder had been made before the refusal.
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/made")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("made"))));
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedFilesTest, ::testing::Values(false, true),
                         [](const auto& Info) { return Info.param ? "Stepwise" : "Kernel"; });

TEST(ConfinedCopy, WritesANewFileOnly)
{
    QTemporaryDir dir;
    // More than one buffer of the copy: 200000 is three times 65536 plus 3392, so the loop must
    // join several reads.
    Write(dir.filePath(QStringLiteral("a")), QByteArray(200000, 'x'));
    Write(dir.filePath(QStringLiteral("taken")), "old");
    ASSERT_EQ(::symlink("a", QFile::encodeName(dir.filePath(QStringLiteral("link"))).constData()), 0);
    const TFileHandle source = OpenFileBeneath(dir.path(), QStringLiteral("a"));
    CopyOpenFile(source.Get(), dir.filePath(QStringLiteral("b")));
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("b"))).size(), 200000);
    // Neither an existing file nor a link in the target's place is written through.
    EXPECT_THROW(CopyOpenFile(source.Get(), dir.filePath(QStringLiteral("taken"))), Exception);
    // The link points to "a", the source itself; the size checked next shows that it was neither
    // emptied nor extended.
    EXPECT_THROW(CopyOpenFile(source.Get(), dir.filePath(QStringLiteral("link"))), Exception);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("a"))).size(), 200000);
    QFile taken(dir.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    // Also shows that a refused copy does not delete the file that was in its way.
    EXPECT_EQ(taken.readAll(), QByteArray("old"));
}

} // namespace
