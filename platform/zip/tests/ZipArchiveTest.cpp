/*
 * Checks ZIP writing and reading against real files, each test working in a temporary folder that
 * is removed when it ends. Archives come from two directions: ZipWriter's output is tested with
 * the unzip tool and read back, and archives made by the zip tool are read from a file and from
 * memory, which have to agree. The rest covers refusal: entry names that lead out of the target,
 * links, oversized entries, a file size limit, and truncated or damaged archives. Helpers list the
 * files below a folder, so a test can compare everything an extraction left behind.
 */
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::zip;

namespace {

// Runs `unzip -t`; answers its exit code.
int UnzipTest(const QString& archive, QString* output = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    p.waitForFinished(30000);
    // The text goes into the failure message of the caller, so a failing test shows what unzip
    // complained about.
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitCode();
}

// The folder must exist, and an existing file is overwritten. ASSERT_TRUE needs a void function
// and returns from this one only: after a failure the calling test is marked failed but runs on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Paths are relative to root and sorted, because QDirIterator promises no order and callers
// compare with fixed lists. Folders are not listed, so an empty one goes unnoticed here; hidden
// files are.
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
    // 10 bytes 20000 times make 200000, so the size check below wants fewer than 200000 / 50 =
    // 4000 compressed bytes.
    const QByteArray big = QByteArray("Fotoalbum ").repeated(20000);
    WriteFile(dir.filePath(QStringLiteral("Album.db")), big);
    const QString archive = dir.filePath(QStringLiteral("backup1.zip"));
    {
        ZipWriter w(archive);
        w.AddFile(QStringLiteral("Album.db"), dir.filePath(QStringLiteral("Album.db")));
        // The umlauts in the name and the folder in front of it check that names are stored and
        // found again as Unicode text, with "/" kept.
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
    // Flat extraction drops the folder part, so "Karten/Übersicht.txt" lands directly in the
    // target as "Übersicht.txt".
    r.ExtractAll(flat, true);
    EXPECT_EQ(FilesBelow(flat), (QStringList{"Album.db", "Übersicht.txt"}));
}

TEST(ZipArchiveTest, StoredEntryComesFirstAndUncompressed)
{
    // What OpenDocument readers check: the first local header holds "mimetype", stored,
    // with no extra field, so its bytes stand at offset 38 in the clear.
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("doc.odt"));
    const QByteArray mime("application/vnd.oasis.opendocument.text");
    const QByteArray body = QByteArray("<office:document/>").repeated(500);
    {
        ZipWriter w(archive);
        w.AddStoredData(QStringLiteral("mimetype"), mime);
        w.AddData(QStringLiteral("content.xml"), body);
        w.Close();
    }
    QString out;
    EXPECT_EQ(UnzipTest(archive, &out), 0) << out.toStdString();
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A local header has 30 fixed bytes and then the name: 30 + 8 for "mimetype" gives 38, and the
    // 39 bytes of the type text follow. The size is asserted next because the checks after it
    // index into these bytes.
    const QByteArray head = f.read(38 + mime.size());
    ASSERT_EQ(head.size(), 38 + mime.size());
    EXPECT_TRUE(head.startsWith("PK\x03\x04"));
    // Header numbers are two bytes, low byte first. The uchar casts keep a byte above 127 from
    // turning negative and spoiling the combined value.
    EXPECT_EQ(uchar(head[8]) | uchar(head[9]) << 8, 0);   // stored
    EXPECT_EQ(uchar(head[26]) | uchar(head[27]) << 8, 8); // name length
    EXPECT_EQ(uchar(head[28]) | uchar(head[29]) << 8, 0); // no extra field
    EXPECT_EQ(head.mid(30, 8), QByteArray("mimetype"));
    EXPECT_EQ(head.mid(38), mime);

    ZipReader r(archive);
    const QList<ZipEntryInfo> entries = r.Entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].Name, QStringLiteral("mimetype"));
    EXPECT_EQ(entries[0].CompressedSize, mime.size());
    // 18 bytes 500 times are 9000, so the entry must pack to fewer than 450 bytes. This shows that
    // storing the first entry does not switch off compression for the next.
    EXPECT_LT(entries[1].CompressedSize, body.size() / 20);
    EXPECT_EQ(r.Read(QStringLiteral("content.xml")), body);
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
        // This writer goes out of scope without Close, so its entry "two" is dropped and the
        // archive holding "one" must still be there.
        ZipWriter w(archive);
        w.AddData(QStringLiteral("two"), "2");
    }
    ZipReader r(archive);
    ASSERT_EQ(r.Entries().size(), 1);
    EXPECT_EQ(r.Entries()[0].Name, QStringLiteral("one"));

    const QString empty = dir.filePath(QStringLiteral("empty.zip"));
    // Closing a writer without entries must still leave a file that opens as an archive with an
    // empty list.
    ZipWriter e(empty);
    e.Close();
    EXPECT_TRUE(ZipReader(empty).Entries().isEmpty());
    // A target folder that does not exist is reported by Close; creating the writer and adding
    // data must both succeed before that.
    ZipWriter nowhere(dir.filePath(QStringLiteral("no/such/folder/x.zip")));
    nowhere.AddData(QStringLiteral("x"), "y");
    EXPECT_THROW(nowhere.Close(), EZipError);
    // A source file that does not exist is reported by AddFile itself, without waiting for Close.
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
    // The rows cover each kind of step. "./a//b" loses its "." and empty steps and becomes "a/b".
    // "a/../../evil" enters one folder and leaves two, so it ends outside. The last row is the
    // same path with mixed separators and is refused only if backslashes count as separators too.
    for (const Case& c : cases)
        EXPECT_EQ(SafeRelativePath(QString::fromUtf8(c.name)), QString::fromUtf8(c.safe)) << c.name;

    // Flat extraction uses just the last part of a name, which would put evil.txt inside the
    // target, yet the archive has to be refused in that mode as well.
    for (bool flat : {false, true}) {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("evil.zip"));
        {
            ZipWriter w(archive);
            // The harmless entry comes first on purpose: an extraction that checked each name just
            // before writing it would already have left good.txt behind.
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

// Runs Work in a child process whose files may grow to Limit bytes; answers its exit code.
int InChildWithFileLimit(rlim_t Limit, const std::function<int()>& Work)
{
    // A file size limit holds for the whole process and a lowered hard limit cannot be raised
    // again without privileges, so it is set in a child. The child leaves through _exit, which
    // keeps it from running on into the remaining tests or the parent's exit handlers.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit limit{Limit, Limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
        ::_exit(Work());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal answers 128 plus the signal number, for example 139 for signal 11,
    // so a crash cannot be taken for the success code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Unlike FilesBelow this lists folders and links too. Links to folders are not followed, so "pre"
// appears as one entry without the contents of the folder it points to.
QStringList AllEntriesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

TEST(ZipArchiveTest, ExtractionRefusesLinksBombsAndFullDisks)
{
    // 256 KiB of random bytes hardly compress, which keeps this entry far from the ratio limit, so
    // it can only fail on the 64 KiB file limit. The fixed seed gives the same bytes on each run.
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    struct Case {
        const char* What;
        QList<QPair<QString, QByteArray>> Entries;
        // Empty braces keep the defaults, 4 GiB and 1000 to 1. Deflate packs zeros at a little
        // over 1000 to 1 at best, so 24 MiB of them just pass the ratio limit. {1000, 1000}
        // refuses the 2000-byte entry by size.
        ZipExtractLimits Limits;
        // Null means that the extraction has to succeed.
        const char* Error;       // part of the message
        // The lists show when a check happens. Size and ratio are checked before anything is
        // written, so good.txt is absent there. A link on the way or a failed write shows up only
        // when its entry is reached, so good.txt, extracted earlier, stays.
        QStringList After;       // what the target holds afterwards (links included)
        rlim_t FileLimit = 0;    // extract in a child whose files may grow this far
    } cases[] = {
        {"link to a folder outside",
         {{QStringLiteral("good.txt"), "fine"}, {QStringLiteral("pre/x.txt"), "through the link"}},
         {},
         "symbolic link",
         {"good.txt", "pre", "same.txt"}},
        {"link in a file's place", {{QStringLiteral("same.txt"), "replaced"}}, {}, nullptr, {"pre", "same.txt"}},
        {"entry over the size limit",
         {{QStringLiteral("good.txt"), "fine"}, {QStringLiteral("big.bin"), QByteArray(2000, 'x')}},
         {1000, 1000},
         "more than the 1000 allowed",
         {"pre", "same.txt"}},
        {"ratio bomb",
         {{QStringLiteral("good.txt"), "fine"}, {QStringLiteral("zeros.bin"), QByteArray(24 << 20, '\0')}},
         {},
         "more than 1000 times",
         {"pre", "same.txt"}},
        {"full disk",
         {{QStringLiteral("good.txt"), "fine"}, {QStringLiteral("noise.bin"), noise}},
         {},
         "File too large",
         {"good.txt", "pre", "same.txt"},
         64 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        const QString target = dir.filePath(QStringLiteral("target"));
        ASSERT_TRUE(QDir().mkpath(outside) && QDir().mkpath(target));
        WriteFile(outside + QStringLiteral("/secret.txt"), "SECRET");
        // The target is prepared with two links leading outside: "pre" to the folder and
        // "same.txt" to the file in it. An extraction that followed either would change the
        // outside folder, which is compared afterwards.
        ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/pre")));
        ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret.txt"), target + QStringLiteral("/same.txt")));
        const QString archive = dir.filePath(QStringLiteral("a.zip"));
        {
            ZipWriter w(archive);
            for (const auto& e : c.Entries)
                w.AddData(e.first, e.second);
            w.Close();
        }
        const ZipReader reader(archive);
        QString error;
        // Only EZipError is caught, and its message kept; error stays empty when the extraction
        // succeeds.
        auto extract = [&] {
            try {
                reader.ExtractAll(target, false, c.Limits);
            } catch (const EZipError& E) {
                error = E.Message();
            }
        };
        if (c.FileLimit) {
            // The child works on its own copy of memory, so the error it records is lost to the
            // parent. The message is therefore compared in the child, and only the exit code
            // carries the result back.
            const int code = InChildWithFileLimit(c.FileLimit, [&] {
                extract();
                return error.contains(QString::fromUtf8(c.Error)) ? 0 : 1;
            });
            EXPECT_EQ(code, 0);
        } else {
            extract();
            if (c.Error)
                EXPECT_TRUE(error.contains(QString::fromUtf8(c.Error))) << qPrintable(error);
            else
                EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        }
        // Nothing reached the folder outside, no part of a file stays behind.
        EXPECT_EQ(AllEntriesBelow(outside), QStringList{QStringLiteral("secret.txt")});
        QFile secret(outside + QStringLiteral("/secret.txt"));
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        EXPECT_EQ(secret.readAll(), QByteArray("SECRET"));
        // Listing every entry also catches leftovers, such as a partly written noise.bin or a
        // temporary file.
        EXPECT_EQ(AllEntriesBelow(target), c.After);
        if (!c.Error) {
            // The link in the file's place was replaced by the file, not written through.
            EXPECT_FALSE(QFileInfo(target + QStringLiteral("/same.txt")).isSymLink());
            QFile same(target + QStringLiteral("/same.txt"));
            ASSERT_TRUE(same.open(QIODevice::ReadOnly));
            EXPECT_EQ(same.readAll(), QByteArray("replaced"));
        }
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
    // An XOR with a nonzero value always changes the byte. With a 30-byte header, the 8-byte name
    // and no extra field the data starts at 38, which puts offset 60 at 22 bytes into it.
    bytes[60] = char(bytes[60] ^ 0x55);
    // Reading left the position at the end of the file; without the seek the changed bytes would
    // be appended as a second copy.
    f.seek(0);
    f.write(bytes);
    // Closing flushes the change to the file before the reader opens it.
    f.close();
    EXPECT_THROW(ZipReader(archive).Read(QStringLiteral("data.bin")), EZipError);
}

namespace {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An archive made by the `zip` tool of a few files (one stored uncompressed) and a folder.
QString MakeToolArchive(const QTemporaryDir& dir)
{
    const QString src = dir.filePath(QStringLiteral("src"));
    // The folder "leer" stays empty, so the archive gets a folder entry that no file path implies.
    QDir().mkpath(src + QStringLiteral("/Karten/leer"));
    WriteFile(src + QStringLiteral("/Album.db"), QByteArray("Fotoalbum ").repeated(5000));
    WriteFile(src + QStringLiteral("/Karten/Übersicht.txt"), "Grüße");
    QByteArray binary;
    // The low byte of 7919 is 239, which is odd, so the steps run through all 256 byte values
    // before repeating: 0, 239, 222 and so on, 16 rounds in 4096 bytes.
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) & 0xff));
    WriteFile(src + QStringLiteral("/Karten/bild.bin"), binary);
    const QString archive = dir.filePath(QStringLiteral("tool.zip"));
    QProcess p;
    // Running zip inside src makes the stored names relative, such as "Album.db", as the tests
    // expect them.
    p.setWorkingDirectory(src);
    // "-r" takes in folders with their contents, and "-n .bin" stores files of that suffix
    // uncompressed, so both kinds of entry are in the archive.
    p.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-n"), QStringLiteral(".bin"), archive,
                                    QStringLiteral("Album.db"), QStringLiteral("Karten")});
    p.waitForFinished(30000);
    // An empty path reports that zip failed; callers assert on it before they use the archive.
    return p.exitCode() == 0 ? archive : QString();
}

} // namespace

TEST(ZipArchiveTest, ArchiveInMemoryReadsAsFromTheFile)
{
    QTemporaryDir dir;
    const QString archive = MakeToolArchive(dir);
    ASSERT_FALSE(archive.isEmpty()) << "zip failed";
    QByteArray bytes = ReadFile(archive);

    const ZipReader fromFile(archive);
    const ZipReader fromMemory = ZipReader::FromMemory(bytes);
    // QByteArray shares its data between copies, and fill detaches first when the data is shared.
    // The reader's reference therefore keeps the original bytes, whereas a reader holding only a
    // pointer would now see the letter x.
    bytes.fill('x'); // the reader holds its own bytes

    const QList<ZipEntryInfo> fileEntries = fromFile.Entries();
    const QList<ZipEntryInfo> memEntries = fromMemory.Entries();
    ASSERT_EQ(memEntries.size(), fileEntries.size());
    ASSERT_GE(memEntries.size(), 5); // three files, two folders
    // Comparing by index also requires both readers to list the entries in the same order.
    for (qsizetype i = 0; i < memEntries.size(); ++i) {
        const ZipEntryInfo& m = memEntries[i];
        const ZipEntryInfo& f = fileEntries[i];
        EXPECT_EQ(m.Name, f.Name);
        EXPECT_EQ(m.Size, f.Size) << m.Name.toStdString();
        EXPECT_EQ(m.CompressedSize, f.CompressedSize) << m.Name.toStdString();
        EXPECT_EQ(m.IsDirectory, f.IsDirectory) << m.Name.toStdString();
        EXPECT_TRUE(fromMemory.Contains(m.Name));
        if (!m.IsDirectory) {
            EXPECT_EQ(fromMemory.Read(m.Name), fromFile.Read(f.Name)) << m.Name.toStdString();
        }
    }
    EXPECT_EQ(fromMemory.Read(QStringLiteral("Karten/Übersicht.txt")), QByteArray("Grüße"));
    EXPECT_EQ(fromMemory.Read(QStringLiteral("Karten/bild.bin")),
              ReadFile(dir.filePath(QStringLiteral("src/Karten/bild.bin"))));
    // Names are matched exactly.
    EXPECT_FALSE(fromMemory.Contains(QStringLiteral("album.db")));
    // A bare file name does not find an entry that lies in a folder; the whole stored path is
    // needed.
    EXPECT_FALSE(fromMemory.Contains(QStringLiteral("Übersicht.txt")));
    EXPECT_THROW(fromMemory.Read(QStringLiteral("album.db")), EZipError);

    for (bool flat : {false, true}) {
        // Each reader and mode gets its own target folder, so files from one extraction cannot
        // hide what another failed to write.
        const QString a = dir.filePath(flat ? QStringLiteral("file-flat") : QStringLiteral("file"));
        const QString b = dir.filePath(flat ? QStringLiteral("mem-flat") : QStringLiteral("mem"));
        fromFile.ExtractAll(a, flat);
        fromMemory.ExtractAll(b, flat);
        const QStringList files = FilesBelow(b);
        EXPECT_EQ(files, FilesBelow(a));
        EXPECT_EQ(files.size(), 3);
        for (const QString& name : files)
            EXPECT_EQ(ReadFile(b + u'/' + name), ReadFile(a + u'/' + name)) << name.toStdString();
    }
    // The file lists above leave out folders, so the empty one is checked separately, for the
    // extraction that keeps folders.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("mem/Karten/leer"))).isDir());

    // The entry-name checks hold for an archive in memory as well.
    const QString evil = dir.filePath(QStringLiteral("evil.zip"));
    {
        ZipWriter w(evil);
        w.AddData(QStringLiteral("good.txt"), "fine");
        w.AddData(QStringLiteral("../evil.txt"), "bad");
        w.Close();
    }
    const QString target = dir.filePath(QStringLiteral("evil-target"));
    EXPECT_THROW(ZipReader::FromMemory(ReadFile(evil)).ExtractAll(target), EZipError);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/good.txt")));
}

TEST(ZipArchiveTest, BrokenArchivesInMemoryAreRefused)
{
    QTemporaryDir dir;
    const QString archive = MakeToolArchive(dir);
    ASSERT_FALSE(archive.isEmpty()) << "zip failed";
    const QByteArray bytes = ReadFile(archive);

    // A ZIP is opened from its end: the end record, 22 bytes without a comment, points to the
    // central directory, which points to the entries. Each cut breaks that chain, either by taking
    // off the end record or by leaving it with offsets to data that is gone.
    struct Case {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray(1000, 'j')},
        {"local header only", bytes.left(30)},
        {"first half", bytes.left(bytes.size() / 2)},
        {"last byte cut", bytes.left(bytes.size() - 1)},
        {"central directory only", bytes.right(200)},
        {"end record only", bytes.right(22)},
    };
    for (const Case& c : cases) {
        // A try block is used instead of EXPECT_THROW because the message matters too: it must
        // carry the name given to FromMemory, as there is no file name to show.
        try {
            ZipReader::FromMemory(c.data, QStringLiteral("test.skn"));
            ADD_FAILURE() << c.what << ": opened";
        } catch (const EZipError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open archive test.skn: ")))
                << c.what << ": " << e.Message().toStdString();
        }
    }

    // Zero bytes are no archive, in memory as in a file.
    WriteFile(dir.filePath(QStringLiteral("zero.zip")), QByteArray());
    EXPECT_THROW(ZipReader(dir.filePath(QStringLiteral("zero.zip"))), EZipError);

    // A damaged byte inside compressed data fails the read, as from a file. The first
    // entry's data follows its local header (30 bytes, the name, the extra field).
    QByteArray damaged = bytes;
    // Reads a two-byte number, low byte first, from the undamaged bytes: 08 00 gives 8.
    const auto u16 = [&](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    // Offsets 26 and 28 hold the lengths of the name and the extra field. The name "Album.db"
    // with, say, 28 extra bytes gives 30 + 8 + 28 = 66. The lengths are read from the header
    // because the size of the extra field is up to the zip tool.
    const int dataAt = 30 + u16(26) + u16(28);
    damaged[dataAt + 40] = char(damaged[dataAt + 40] ^ 0x55);
    // The central directory is untouched, so opening must still succeed and the damage shows only
    // when the entry is read. Album.db is the first entry because it is named first in the zip
    // call.
    const ZipReader r = ZipReader::FromMemory(damaged);
    EXPECT_THROW(r.Read(QStringLiteral("Album.db")), EZipError);
}
