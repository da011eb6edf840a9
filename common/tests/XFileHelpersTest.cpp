/*
 * Runs the file, process, desktop and registry helpers against the real system and then looks at
 * what is left: files, links, permission bits, return values and exceptions. Tests that need files
 * build them in a QTemporaryDir with Touch and compare content with Read. Launched programs are
 * small shell scripts written on the spot, whose output file shows which arguments arrived.
 * Environment variables, the application version and the current folder belong to the whole
 * process, so tests change the first through ScopedEnv, put the second back by hand and check that
 * the third is untouched.
 */
#include "common/base/XFileHelpers.h"

#include "common/base/XClasses.h"
#include "platform/com/Variant.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the file, or empties an existing one, before writing; the destructor closes it, so the
// content is on disk for the next call. A failed ASSERT leaves this helper but not the test that
// called it.
void Touch(const QString& path, const QByteArray& content = QByteArray())
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// Returns a text of its own for a file that cannot be opened, so that a missing file is not
// mistaken for an empty one.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An executable script in dir that records its arguments, one per line, in out.
QString ArgumentRecorder(const QString& dir, const QString& out, int exitCode = 0)
{
    const QString path = dir + QStringLiteral("/record.sh");
    // The first arg replaces %1 with the output path, the second %2 with the exit code; the %s of
    // printf is no Qt marker and stays. The quoted "$@" keeps an argument with spaces on one line,
    // which makes the splitting visible.
    Touch(path, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                    .arg(out)
                    .arg(exitCode)
                    .toUtf8());
    // A newly written file is not executable, and the script is started directly by its path.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Polls every 10 ms for up to 10 seconds. The shell creates the output file before the loop writes
// to it, so existence alone does not mean that the content is there. A timeout shows as false,
// from the second look at the file.
bool WaitForFile(const QString& path)
{
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
    QThread::msleep(20); // let the writer finish its line
    return QFileInfo::exists(path);
}

using testsupport::ScopedEnv;

} // namespace

TEST(FileHelpers, UniqueNamesAndNames)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
    // A free name comes back unchanged; numbering starts at 2 and goes in front of the extension.
    EXPECT_EQ(MakeUniqueFileName(photo), photo);
    Touch(photo);
    EXPECT_EQ(MakeUniqueFileName(photo), dir.filePath(QStringLiteral("photo-2.jpg")));
    Touch(dir.filePath(QStringLiteral("photo-2.jpg")));
    EXPECT_EQ(MakeUniqueFileName(photo), dir.filePath(QStringLiteral("photo-3.jpg")));
    // Only files count: a folder of the next name is no obstacle.
    QDir(dir.path()).mkdir(QStringLiteral("photo-3.jpg"));
    EXPECT_EQ(MakeUniqueFileName(photo), dir.filePath(QStringLiteral("photo-3.jpg")));
    const QString plain = dir.filePath(QStringLiteral("README"));
    Touch(plain);
    EXPECT_EQ(MakeUniqueFileName(plain), dir.filePath(QStringLiteral("README-2")));
    const QString dotted = dir.filePath(QStringLiteral("v1.2/name"));
    QDir(dir.path()).mkdir(QStringLiteral("v1.2"));
    Touch(dotted);
    // The dot in the folder name must not be taken for the start of an extension, or the number
    // would land in the folder part.
    EXPECT_EQ(MakeUniqueFileName(dotted), dir.filePath(QStringLiteral("v1.2/name-2")));

    // Just the last extension goes, and dots in the folder names do not matter.
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("/a/b.c/photo.tar.gz")), u"photo.tar");
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("/a/b.c/photo")), u"photo");
    // Backslashes separate folders too, even where the system itself uses the slash.
    EXPECT_EQ(ExtractFileNameWithoutExt(QStringLiteral("C:\\Bilder\\Urlaub.JPG")), u"Urlaub");
}

TEST(FileHelpers, Masks)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // The mask *.* also matches a name without a dot, as in DOS. A star may stand for nothing
    // ("ab" against a*b*), a question mark needs exactly one character ("ac.txt" fails a?c.*), and
    // sets ignore case as plain letters do, so B1.png fits [a-c]*.
    for (const Case& c : {Case{"readme", "*.*", true}, Case{"a.b", "*.*", true}, Case{"IMG_1.JPG", "*.jpg", true},
                          Case{"img.jpeg", "*.jpg", false}, Case{"abc.txt", "a?c.*", true}, Case{"ac.txt", "a?c.*", false},
                          Case{"b1.png", "[a-c]*", true}, Case{"d1.png", "[a-c]*", false}, Case{"d1.png", "[!a-c]*", true},
                          Case{"B1.png", "[a-c]*", true}, Case{"x", "*", true}, Case{"", "*", true}, Case{"ab", "a*b*", true},
                          Case{"aXbYc", "a*b*c", true}, Case{"aXbY", "a*b*c", false}}) {
        EXPECT_EQ(MatchesFileMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match) << c.name << " " << c.mask;
    }
    // A set that is not closed is an error and not a plain mismatch.
    EXPECT_THROW(MatchesFileMask(QStringLiteral("a"), QStringLiteral("[ab")), EConvertError);
    // Long runs of stars stay fast.
    EXPECT_FALSE(MatchesFileMask(QString(5000, u'a'), QStringLiteral("*a*a*a*a*a*a*a*a*b")));
}

TEST(FileHelpers, EmptyFoldersAndDeletion)
{
    QTemporaryDir dir;
    // A missing folder counts as empty, so a true result does not prove that the folder exists.
    EXPECT_TRUE(IsDirectoryEmpty(dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(IsDirectoryEmpty(dir.path()));
    // A dot entry must count, although a plain directory listing leaves it out.
    QDir(dir.path()).mkdir(QStringLiteral(".hidden"));
    EXPECT_FALSE(IsDirectoryEmpty(dir.path()));

    // The second argument asks for an exception when deletion fails. A missing file or a folder is
    // no such failure: both give false even with true.
    EXPECT_FALSE(DeleteFileChecked(dir.filePath(QStringLiteral("missing")), true));
    EXPECT_FALSE(DeleteFileChecked(dir.filePath(QStringLiteral(".hidden")), true));
    const QString locked = dir.filePath(QStringLiteral("locked.txt"));
    Touch(locked);
    // Write permission is taken from the file itself here; the checked deletion has to cope with
    // that.
    QFile::setPermissions(locked, QFile::ReadOwner);
    EXPECT_TRUE(DeleteFileChecked(locked, true));
    EXPECT_FALSE(QFileInfo::exists(locked));

    if (::geteuid() != 0) { // root may delete anywhere
        const QString sealed = dir.filePath(QStringLiteral("sealed"));
        QDir(dir.path()).mkdir(QStringLiteral("sealed"));
        Touch(sealed + QStringLiteral("/f"));
        // Removing an entry needs write permission on its folder. The execute bit stays so that
        // the path to f can still be reached.
        QFile::setPermissions(sealed, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(DeleteFileChecked(sealed + QStringLiteral("/f"), false));
        EXPECT_THROW(DeleteFileChecked(sealed + QStringLiteral("/f"), true), EOSError);
        // Without write permission the temporary folder could not be cleaned up at the end.
        QFile::setPermissions(sealed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(FileHelpers, DeleteDirectoryNeverLeavesTheTree)
{
    QTemporaryDir dir;
    // Stands beside the tree and is reached from it through links; its two files show whether a
    // deletion went through one, at the top or deeper down.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QDir(dir.path()).mkpath(QStringLiteral("outside/deep"));
    Touch(outside + QStringLiteral("/keep.txt"), "precious");
    Touch(outside + QStringLiteral("/deep/keep2.txt"), "precious");

    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir(dir.path()).mkpath(QStringLiteral("tree/a/b"));
    Touch(tree + QStringLiteral("/a/b/file.txt"));
    Touch(tree + QStringLiteral("/.hidden"));
    // A link to a folder inside the tree: a recursion that took it for a sub-folder would empty
    // the outside folder.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree + QStringLiteral("/a/link")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + QStringLiteral("/keep.txt")).constData(),
                        QFile::encodeName(tree + QStringLiteral("/filelink")).constData()), 0);

    // Not recursive: the files go, the sub-folder and therefore the folder stay.
    DeleteDirectory(tree, false);
    EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("/a/b/file.txt")));
    EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("/.hidden")));
    // Asks about the link itself, since exists() would follow it and report on keep.txt.
    EXPECT_FALSE(QFileInfo(tree + QStringLiteral("/filelink")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(tree));

    // The trailing slash must make no difference.
    DeleteDirectory(tree + u'/', true);
    EXPECT_FALSE(QFileInfo::exists(tree));
    // Comparing the content notices a file that was emptied as well as one that was deleted.
    EXPECT_EQ(Read(outside + QStringLiteral("/keep.txt")), "precious");
    EXPECT_EQ(Read(outside + QStringLiteral("/deep/keep2.txt")), "precious");

    // A folder given as a link is not entered.
    const QString linkToOutside = dir.filePath(QStringLiteral("linked"));
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(linkToOutside).constData()), 0);
    DeleteDirectory(linkToOutside, true);
    EXPECT_EQ(Read(outside + QStringLiteral("/keep.txt")), "precious");

    // A read-only file stays, and with it its folders.
    QDir(dir.path()).mkpath(QStringLiteral("ro/sub"));
    Touch(dir.filePath(QStringLiteral("ro/sub/readonly")));
    // The system would allow this deletion, as the folder is writable; it is DeleteDirectory that
    // spares read-only files, unlike DeleteDirectoryFiles further down.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro/sub/readonly")), QFile::ReadOwner);
    DeleteDirectory(dir.filePath(QStringLiteral("ro")), true);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("ro/sub/readonly"))));

    // The checked form deletes read-only files too, keeps the folders when asked to, and
    // never follows a link either.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("ro/sub/link"))).constData()),
              0);
    // With false the files and the link go while ro/sub stays; the second call, with true, then
    // removes the folders left empty.
    DeleteDirectoryFiles(dir.filePath(QStringLiteral("ro")), false);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ro/sub/readonly"))));
    EXPECT_FALSE(QFileInfo(dir.filePath(QStringLiteral("ro/sub/link"))).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("ro/sub"))).isDir());
    DeleteDirectoryFiles(dir.filePath(QStringLiteral("ro")), true);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("ro"))));
    // The same top-level link as before, now for the checked form: the target's files must survive
    // here too.
    DeleteDirectoryFiles(linkToOutside, true);
    EXPECT_EQ(Read(outside + QStringLiteral("/keep.txt")), "precious");
    EXPECT_EQ(Read(outside + QStringLiteral("/deep/keep2.txt")), "precious");
}

TEST(FileHelpers, ExpandPathRelativeToKeepsTheCurrentFolder)
{
    const QString cwd = QDir::currentPath();
    // From /data/albums the .. leads to /data, the single dot drops out, and a closing slash is
    // added: /data/maps/europe/.
    EXPECT_EQ(ExpandPathRelativeTo(QStringLiteral("/data/albums"), QStringLiteral("../maps/./europe")), u"/data/maps/europe/");
    // An absolute path makes the base irrelevant, and the doubled slash becomes one.
    EXPECT_EQ(ExpandPathRelativeTo(QStringLiteral("/data/albums/"), QStringLiteral("/etc//x")), u"/etc/x/");
    // An empty path yields the base itself.
    EXPECT_EQ(ExpandPathRelativeTo(QStringLiteral("/data/albums"), QString()), u"/data/albums/");
    // A relative base is taken from the current folder.
    EXPECT_EQ(ExpandPathRelativeTo(QStringLiteral("rel"), QStringLiteral("x")), QDir::cleanPath(cwd + QStringLiteral("/rel/x")) + u'/');
    // The current folder is shared by all threads, so the helper must resolve paths without
    // switching to another one.
    EXPECT_EQ(QDir::currentPath(), cwd);
}

TEST(FileHelpers, SizesDatesAndSaving)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.bin"));
    Touch(file, QByteArray(1234, 'x'));
    EXPECT_EQ(GetFileSize64(file), 1234);
    // Note the different types: this helper raises EFOpenError for a missing file,
    // GetFileSizeAndDate raises EOSError.
    EXPECT_THROW(GetFileSize64(dir.filePath(QStringLiteral("missing"))), EFOpenError);

    // 2008-12-31 14:05:09.250 UTC
    const timespec times[2] = {{1230732309, 250000000}, {1230732309, 250000000}};
    // The first entry is the access time, the second the modification time; both get the same
    // value, set with nanosecond fields so that the quarter second is stored.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    int64_t size = 0;
    TDateTime date = 0;
    GetFileSizeAndDate(file, size, date);
    EXPECT_EQ(size, 1234);
    // A TDateTime counts days from 1899-12-30. 1230732309 seconds are 14244 days and 50709
    // seconds; with the 25569 days up to 1970 that gives 39813 plus the time of day. The tolerance
    // of 1e-9 days is about 0.09 ms, so the fraction of 0.25 s must survive and no local time
    // offset may be added.
    EXPECT_NEAR(date, 39813.0 + (14 * 3600 + 5 * 60 + 9.25) / 86400.0, 1e-9);
    EXPECT_THROW(GetFileSizeAndDate(dir.filePath(QStringLiteral("missing")), size, date), EOSError);

    TMemoryStream stream(QByteArray("new content"));
    // A save from the current position would write just "content"; the whole stream is expected.
    // The old 1234 bytes must also be gone, not merely overwritten at the front.
    stream.SetPosition(4);
    SaveStreamToFile(stream, file);
    EXPECT_EQ(Read(file), "new content");
    // Missing folders on the way are not created.
    EXPECT_THROW(SaveStreamToFile(stream, dir.filePath(QStringLiteral("no/such/folder/f"))), EFCreateError);
}

TEST(FileHelpers, PrivateTemporaryFolder)
{
    const QString temp = GetTempDirectory();
    ASSERT_TRUE(temp.endsWith(u'/'));
    struct stat st;
    // lstat does not follow links, so a link in place of the folder would fail the directory
    // check.
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Others get no access at all, whatever the umask is.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    const QString name = GetTempFileNameWithPrefix(QStringLiteral("korxyz"));
    // Three characters of the prefix are used: korxyz becomes kor.
    EXPECT_TRUE(name.startsWith(temp + QStringLiteral("kor")));
    EXPECT_FALSE(name.startsWith(temp + QStringLiteral("korx")));
    // The call gives a name without creating the file, yet the next call must still give a
    // different one.
    EXPECT_FALSE(QFileInfo::exists(name));
    EXPECT_NE(GetTempFileNameWithPrefix(QStringLiteral("kor")), name);

    // Unlike the name above, this folder exists on return. It lies outside any QTemporaryDir, so
    // the test removes it itself.
    const QString sub = CreateTempSubdirectory();
    EXPECT_TRUE(sub.startsWith(temp + u'{'));
    EXPECT_TRUE(sub.endsWith(QStringLiteral("}/")));
    EXPECT_TRUE(QFileInfo(sub).isDir());
    QDir(sub).removeRecursively();
}

TEST(FileHelpers, TemporaryFolderNotTakenOverByOthers)
{
    // Someone planted a link under the user's folder name in the shared temporary folder:
    // the helpers go elsewhere and never write through the link.
    QTemporaryDir shared;
    QTemporaryDir target;
    // The name the helper would use itself: a fixed prefix and the effective user id.
    const QString planted = shared.filePath(QStringLiteral("fotarium-") + QString::number(::geteuid()));
    ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(), QFile::encodeName(planted).constData()), 0);
    // Must be in place before GetTempDirectory is called, which follows TMPDIR.
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(shared.path()));
    const QString temp = GetTempDirectory();
    EXPECT_TRUE(temp.startsWith(shared.path()));
    // cleanPath drops the closing slash; otherwise the two texts would differ even for the same
    // folder.
    EXPECT_NE(QDir::cleanPath(temp), QDir::cleanPath(planted));
    // Creates a real file, so that the empty target below proves something.
    TTempStream stream;
    EXPECT_TRUE(stream.FileName().startsWith(temp));
    EXPECT_TRUE(QDir(target.path()).isEmpty());

    // A folder of ours that others may enter is closed again.
    QTemporaryDir second;
    const QString open = second.filePath(QStringLiteral("fotarium-") + QString::number(::geteuid()));
    // The umask may trim the mode that mkdir gives, so chmod sets 0777 explicitly afterwards.
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    ScopedEnv tmpdir2("TMPDIR", QFile::encodeName(second.path()));
    // The changed TMPDIR takes effect, so the earlier answer is not kept. A folder that belongs to
    // the user is used again under its own name, with the mode reduced to 0700.
    EXPECT_EQ(GetTempDirectory(), open + u'/');
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FileHelpers, Versions)
{
    TFileVersion v;
    v.FileMajor = 1;
    v.FileMinor = 22;
    v.FileRelease = 333;
    // The largest 16-bit value; read as signed it would print as -1.
    v.FileBuild = 65535;
    EXPECT_EQ(FileVersionToString(v), u"1.22.333.65535");
    QTemporaryDir dir;
    Touch(dir.filePath(QStringLiteral("x")));
    // A file without version data gives false and no exception.
    EXPECT_FALSE(GetFileVersion(dir.filePath(QStringLiteral("x")), v));

    // The version of the running program comes from the application object, so the test sets a
    // known one and restores the old one for the tests that follow.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.1.7"));
    TFileVersion own;
    EXPECT_TRUE(GetFileVersion(QCoreApplication::applicationFilePath(), own));
    EXPECT_EQ(FileVersionToString(own), u"2.5.1.7");
    // The product numbers are filled from the same text as the file numbers.
    EXPECT_EQ(own.ProductMajor, 2);
    EXPECT_EQ(own.ProductRelease, 1);
    QCoreApplication::setApplicationVersion(saved);

    // The list may be empty on a machine without such a drive; the loop then checks nothing.
    for (const QString& drive : GetCDROMDrives())
        EXPECT_TRUE(drive.endsWith(u'/'));
}

TEST(FileHelpers, ProcessesGetArgumentListsNotAShell)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    // An exit code of 3 cannot be confused with plain success or with the -1 for a failed call.
    const QString script = ArgumentRecorder(dir.path(), out, 3);
    const QString marker = dir.filePath(QStringLiteral("pwned"));

    // Shell syntax in the parameters arrives as plain text.
    const int rc = ShellExecuteWait(QStringLiteral("open"), script,
                                    QStringLiteral("one \"two three\" ;touch %1 $(touch %1)").arg(marker), dir.path(), 1, true);
    EXPECT_EQ(rc, 3);
    // The text is split at spaces, and double quotes join words and vanish: "two three" is one
    // argument. The semicolon and $( stay part of their words.
    EXPECT_EQ(Read(out), QStringLiteral("one\ntwo three\n;touch\n%1\n$(touch\n%1)\n").arg(marker).toUtf8());
    // A shell would have run touch and created this file.
    EXPECT_FALSE(QFileInfo::exists(marker));

    // An unknown verb and an empty file name are both answered with -1, without an exception.
    EXPECT_EQ(ShellExecuteWait(QStringLiteral("frobnicate"), script, QString(), QString(), 1, true), -1);
    EXPECT_EQ(ShellExecuteWait(QStringLiteral("open"), QString(), QString(), QString(), 1, true), -1);

    // Removed before the next run, so that Read cannot pick up old output.
    QFile::remove(out);
    // With no program given, the first word of the command line names it, in quotes in case the
    // path has spaces. A single quote has no special meaning and arrives as text. A call that
    // waits returns -1, as no process is left to refer to.
    EXPECT_EQ(RunProcess(QString(), QStringLiteral("\"%1\" a 'b").arg(script), dir.path(), true), THandle(-1));
    EXPECT_EQ(Read(out), "a\n'b\n");
    QFile::remove(out);
    // Here the first word repeats the program's own name and is dropped, leaving x. In the later
    // call the word is no such name and is passed on.
    EXPECT_EQ(RunProcess(script, QStringLiteral("record.sh x"), dir.path(), true), THandle(-1));
    EXPECT_EQ(Read(out), "x\n");

    QFile::remove(out);
    // Without waiting the call returns a process id while the script may still be running, hence
    // WaitForFile before the read.
    const THandle pid = RunProcess(script, QStringLiteral("later"), QString(), false);
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(Read(out), "later\n");

    // A program that cannot be started raises EOSError, unlike ShellExecuteWait, which reports its
    // refusals as -1.
    EXPECT_THROW(RunProcess(dir.filePath(QStringLiteral("no-such-program")), QString(), QString(), true), EOSError);
    EXPECT_THROW(RunProcess(QString(), QString(), QString(), false), EOSError);
}

TEST(FileHelpers, Wallpaper)
{
    // A stand-in for the desktop's settings tool records how it is called.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("calls.txt"));
    const QString tool = dir.filePath(QStringLiteral("gsettings"));
    // Appends, so that the log shows the calls in their order; "$*" joins the arguments of one
    // call with spaces.
    Touch(tool, QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(log).toUtf8());
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folder goes in front of the old PATH, so this script is found before an installed
    // gsettings.
    ScopedEnv path("PATH", QFile::encodeName(dir.path()) + ":" + qgetenv("PATH"));
    SetDesktopWallpaper(QStringLiteral("/pictures/my beach.jpg"), 2);
    // The path becomes a file URI, with the space as %20, and style 2 becomes "stretched". The
    // dark variant is set as well, after the other two.
    EXPECT_EQ(Read(log), "set org.gnome.desktop.background picture-uri file:///pictures/my%20beach.jpg\n"
                         "set org.gnome.desktop.background picture-options stretched\n"
                         "set org.gnome.desktop.background picture-uri-dark file:///pictures/my%20beach.jpg\n");

    // Rewriting the file keeps its execute permission, so the tool still starts, but its exit code
    // of 1 must end in an exception.
    Touch(tool, "#!/bin/sh\nexit 1\n");
    EXPECT_THROW(SetDesktopWallpaper(QStringLiteral("/x.jpg"), 0), Exception);
}

TEST(FileHelpers, RegistryValues)
{
    // Comes first, so that it is in force before a key is opened.
    testsupport::ScopedRegistryDir registry;
    {
        // The scope closes this object before reading begins, so the values must be found without
        // its open key.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Test"), true));
        reg.WriteString(QStringLiteral("Name"), QStringLiteral("value"));
        reg.WriteExpandString(QStringLiteral("Path"), QStringLiteral("%HOME%/x"));
        reg.WriteInteger(QStringLiteral("Count"), -5);
        reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("ab"));
    }
    Variant v;
    EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, QStringLiteral("\\SOFTWARE\\Brevan\\Test"), QStringLiteral("Name"), v));
    EXPECT_EQ(v, Variant(QStringLiteral("value")));
    EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, QStringLiteral("\\SOFTWARE\\Brevan\\Test"), QStringLiteral("Path"), v));
    // The text comes back as stored, with %HOME% not replaced.
    EXPECT_EQ(v, Variant(QStringLiteral("%HOME%/x")));
    EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, QStringLiteral("\\SOFTWARE\\Brevan\\Test"), QStringLiteral("Count"), v));
    // The integer arrives as a signed 32-bit variant, so -5 keeps its sign.
    EXPECT_EQ(v, Variant(int32_t(-5)));
    // Binary data is not supported by this reader: false, although the value exists.
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, QStringLiteral("\\SOFTWARE\\Brevan\\Test"), QStringLiteral("Blob"), v));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, QStringLiteral("\\SOFTWARE\\Brevan\\Test"), QStringLiteral("None"), v));
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, QStringLiteral("\\SOFTWARE\\Brevan\\Missing"), QStringLiteral("Name"), v));
    // An unknown root key gives false too, not an exception.
    EXPECT_FALSE(ReadRegistryValue(HKEY(0x80000099u), QStringLiteral("\\SOFTWARE"), QStringLiteral("Name"), v));
    TRegistry check;
    // The failed read above must not have created the key.
    EXPECT_FALSE(check.KeyExists(QStringLiteral("\\SOFTWARE\\Brevan\\Missing")));
}

// The wanted files directly in the source folder are copied, without regard to case;
// nothing from a subfolder, from outside the folder or into another folder.
TEST(FileHelpers, CopyListedFiles)
{
    QTemporaryDir Tmp;
    // Neither out nor out/maps exists yet; the copy has to make both levels.
    const QString Src = Tmp.filePath(QStringLiteral("src")), Dst = Tmp.filePath(QStringLiteral("out/maps"));
    QDir().mkpath(Src + QStringLiteral("/sub"));
    auto Write = [](const QString& Name, const QByteArray& Bytes) {
        QFile F(Name);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Bytes);
    };
    Write(Src + QStringLiteral("/Tile.PNG"), "tile");
    Write(Src + QStringLiteral("/other.png"), "other");
    Write(Src + QStringLiteral("/sub/deep.png"), "deep");
    Write(Tmp.filePath(QStringLiteral("outside.png")), "outside");

    // One name that differs from the disk in case, then four that must not match: in a subfolder,
    // leaving the source through .. although the text starts with it, outside altogether, and
    // missing.
    QStringList Wanted{Src + QStringLiteral("/tile.png"), Src + QStringLiteral("/sub/deep.png"),
                       Src + QStringLiteral("/../outside.png"), Tmp.filePath(QStringLiteral("outside.png")),
                       Src + QStringLiteral("/missing.png")};
    const QStringList Before = Wanted;
    CopyListedFiles(Src, Dst, 1, &Wanted, false);
    EXPECT_EQ(QDir(Dst).entryList(QDir::Files), QStringList{QStringLiteral("Tile.PNG")});
    // The entry of a copied file is rewritten to its new path, in the spelling found on disk; the
    // other entries keep their text.
    EXPECT_EQ(Wanted[0], Dst + QStringLiteral("/Tile.PNG"));
    for (int i = 1; i < Before.size(); ++i)
        EXPECT_EQ(Wanted[i], Before[i]) << i;
    // Catches a copy that ended up beside the destination folder.
    EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("outside.png")});

    // Mode 1 replaces, any other mode fails on an existing target; unique names avoid it.
    QStringList Again{Src + QStringLiteral("/TILE.png")};
    CopyListedFiles(Src, Dst, 1, &Again, false);
    QStringList Refused{Src + QStringLiteral("/Tile.PNG")};
    EXPECT_THROW(CopyListedFiles(Src, Dst, 0, &Refused, false), EOSError);
    QStringList Unique{Src + QStringLiteral("/Tile.PNG")};
    // Mode 0 would fail on the existing Tile.PNG, but the free name Tile-2.PNG is chosen first,
    // and the list receives that name.
    CopyListedFiles(Src, Dst, 0, &Unique, true);
    EXPECT_EQ(Unique[0], Dst + QStringLiteral("/Tile-2.PNG"));

    // A source that does not exist: the destination is made, nothing copied.
    QStringList None{Tmp.filePath(QStringLiteral("nowhere/a.png"))};
    CopyListedFiles(Tmp.filePath(QStringLiteral("nowhere")), Tmp.filePath(QStringLiteral("made")), 1, &None, false);
    EXPECT_TRUE(QFileInfo(Tmp.filePath(QStringLiteral("made"))).isDir());
    EXPECT_EQ(None[0], Tmp.filePath(QStringLiteral("nowhere/a.png")));
    // A null list is accepted; the check is simply that the call returns.
    CopyListedFiles(Src, Dst, 1, nullptr, false);
}

TEST(FileHelpers, MediumMarker)
{
    // 36 characters between two braces, which is why mid(1, 36) below gives the name without them.
    const QString marker = "{6BB7F659-0323-478F-BBCE-2897FA7E98A3}";
    struct Case {
        const char* what;
        // Fills the folder before the check. The lambdas hold marker by reference, so it must
        // outlive the table.
        std::function<void(const QDir&)> make;
        bool expected;
    };
    // A file counts if its whole name equals the marker, without regard to case, and it lies
    // directly in the folder; a folder of that name, a longer name or a deeper file does not
    // count.
    const Case cases[] = {
        {"empty folder", [](const QDir&) {}, false},
        {"marker file", [&](const QDir& d) { Touch(d.filePath(marker)); }, true},
        {"marker in lower case", [&](const QDir& d) { Touch(d.filePath(marker.toLower())); }, true},
        {"hidden among others", [&](const QDir& d) {
             Touch(d.filePath("a.jpg"));
             Touch(d.filePath(marker));
             Touch(d.filePath("z.jpg"));
         }, true},
        {"marker folder only", [&](const QDir& d) { d.mkdir(marker); }, false},
        {"marker one level down", [&](const QDir& d) {
             d.mkdir("sub");
             Touch(d.filePath("sub/" + marker));
         }, false},
        {"longer name", [&](const QDir& d) { Touch(d.filePath(marker + ".txt")); }, false},
        {"no braces", [&](const QDir& d) { Touch(d.filePath(marker.mid(1, 36))); }, false},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that no marker is left from the one before.
        QTemporaryDir dir;
        c.make(QDir(dir.path()));
        EXPECT_EQ(FolderHasMediumMarker(dir.path()), c.expected) << c.what;
    }
    // Neither a missing folder nor an empty path raises an exception.
    EXPECT_FALSE(FolderHasMediumMarker("/nonexistent/folder/for/sure"));
    EXPECT_FALSE(FolderHasMediumMarker(QString()));
}
