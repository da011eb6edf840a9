// The import action: the list file as an independent reader and the main program read it,
// the menu and help text, and the main program started with an argument vector.

#include "app/ui/CommandLine.h"
#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestSupport.h"
#include "shell/CtxMenuImportPics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// Returns bare names without the folder, so whoever opens or removes such a file has to put
// GetTempDirectory in front.
QStringList TempListFiles()
{
    return QDir(GetTempDirectory()).entryList({QStringLiteral("OV*.tmp")}, QDir::Files);
}

// "<tag> <name>" per name, as the independent reader decodes the file.
QStringList Decoded(const QString& file)
{
    // The reader is a separate Python script, so a mistake shared by this program's writer and
    // reader would still show up.
    QProcess reader;
    reader.start(QStringLiteral("python3"), {QStringLiteral(LISTFILE_READER), file});
    EXPECT_TRUE(reader.waitForFinished(20000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    return QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The tag of an entry depends on the name: plain ASCII gives 06, a name with ø gives 14, and the
// long one gives 0C. The long name has 10 + 290 = 300 characters, more than a length of one byte
// can count.
TEST(ShellListFile, ValuesByTheNamesContents)
{
    QTemporaryDir dir;
    const QString longName = QStringLiteral("/pictures/") + QString(290, QLatin1Char('a'));
    const QStringList names{QStringLiteral("/pictures/one two.jpg"), QStringLiteral("/pictures/Tromsø.jpg"), longName};
    const QByteArray bytes = ListFileBytes(names);
    EXPECT_EQ(bytes.front(), '\x01');
    EXPECT_EQ(bytes.back(), '\x00');
    const QString file = dir.filePath(QStringLiteral("list"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // The file has to be flushed before the other process reads it.
    out.close();
    EXPECT_EQ(Decoded(file), (QStringList{QStringLiteral("06 /pictures/one two.jpg"),
                                          QStringLiteral("14 /pictures/Tromsø.jpg"), QStringLiteral("0C ") + longName}));
    // Reading the same bytes back must return the names unchanged and in order.
    TMemoryStream stream(bytes);
    EXPECT_EQ(ReadListFile(stream), names);
    // The main program's own writer agrees byte for byte.
    EXPECT_EQ(bytes, WriteListFile(names));
}

TEST(ShellMenu, ItemAndHelpText)
{
    TCtxMenuImportPics handler;
    EXPECT_EQ(handler.Initialize(nullptr), E_INVALIDARG);
    // The empty name in the middle is dropped, while the other two keep their order.
    const QStringList files{QStringLiteral("/a.jpg"), QString(), QStringLiteral("/b.jpg")};
    EXPECT_EQ(handler.Initialize(&files), S_OK);
    EXPECT_EQ(handler.FileNames(), (QStringList{QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}));

    // The result is the number of items added, 1 or 0. CMF_DEFAULTONLY alone adds nothing, but
    // together with CMF_EXPLORE the item is there again.
    const struct {
        uint32_t flags;
        HRESULT result;
    } rows[] = {{CMF_NORMAL, 1}, {CMF_EXPLORE, 1}, {CMF_DEFAULTONLY, 0}, {CMF_DEFAULTONLY | CMF_EXPLORE, 1}, {0x2, 0}};
    for (const auto& row : rows) {
        TMenu menu{{7, QStringLiteral("Open")}, {8, QStringLiteral("Delete")}};
        EXPECT_EQ(handler.QueryContextMenu(menu, 1, 100, 200, row.flags), row.result) << row.flags;
        // Stops here if the size is wrong, because menu[1] is read next. Insertion at position 1
        // puts the item between Open and Delete, with the first id of the range, 100.
        ASSERT_EQ(menu.size(), size_t(2 + row.result));
        if (row.result) {
            EXPECT_EQ(menu[1].Id, 100u);
            EXPECT_EQ(menu[1].Text, QStringLiteral("Import into Fotarium album ..."));
        }
    }

    char buffer[64];
    // The filler makes it visible which bytes a call has written.
    std::memset(buffer, 'x', sizeof buffer);
    // A limit of 10 leaves room for 9 characters and the terminating zero, hence "Imports p". The
    // byte at index 10 must still be the filler.
    EXPECT_EQ(handler.GetCommandString(0, GCS_HELPTEXTA, buffer, 10), S_OK);
    EXPECT_STREQ(buffer, "Imports p");
    EXPECT_EQ(buffer[10], 'x');
    EXPECT_EQ(handler.GetCommandString(0, GCS_HELPTEXTA, buffer, sizeof buffer), S_OK);
    EXPECT_STREQ(buffer, "Imports pictures into an Fotarium album.");
    // The handler has a single command, at offset 0, so 1 is out of range.
    EXPECT_EQ(handler.GetCommandString(1, GCS_HELPTEXTA, buffer, sizeof buffer), E_INVALIDARG);
    std::memset(buffer, 'x', sizeof buffer);
    // Asking for the verb succeeds but writes nothing, not even a terminating zero.
    EXPECT_EQ(handler.GetCommandString(0, GCS_VERBA, buffer, sizeof buffer), S_OK);
    EXPECT_EQ(buffer[0], 'x'); // no text
}

// Members are built before the constructor body, so TMPDIR is already redirected when before_ is
// taken. The destructor body runs before the members go, so the clean-up still looks in the same
// folder. It removes only list files that were not there at the start.
class ShellInvokeBase : public ::testing::Test {
public:
    ShellInvokeBase() { before_ = TempListFiles(); }
    ~ShellInvokeBase() override
    {
        for (const QString& name : TempListFiles())
            if (!before_.contains(name))
                QFile::remove(GetTempDirectory() + name);
    }
    // Public because TFakeFotarium calls it from outside the fixture. A failed ASSERT leaves only
    // this function, and the calling test goes on.
    void SetInstallDir(const QString& folder)
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QString::fromLatin1(SInstallKey), true));
        reg.WriteString(QStringLiteral("InstallDir"), folder);
    }

protected:
    // A temporary folder of the test's own: others write list files into theirs.
    QTemporaryDir tmpRoot_;
    // Has to stay below tmpRoot_, whose path it uses while being built.
    testsupport::ScopedEnv tmpDir_{"TMPDIR", QFile::encodeName(tmpRoot_.path())};
    testsupport::ScopedRegistryDir registry_;
    QStringList before_;
};

// A verb text gives E_FAIL even with command 0, and an unknown command gives E_INVALIDARG. Neither
// may leave a list file, so the listing must equal the one from the start.
TEST_F(ShellInvokeBase, AVerbTextOrAnotherCommandWritesNoFile)
{
    TCtxMenuImportPics handler;
    const QStringList files{QStringLiteral("/a.jpg")};
    handler.Initialize(&files);
    EXPECT_EQ(handler.InvokeCommand({0, QStringLiteral("open")}), E_FAIL);
    EXPECT_EQ(handler.InvokeCommand({1, QString()}), E_INVALIDARG);
    EXPECT_EQ(TempListFiles(), before_);
}

using ShellInvoke = ShellInvokeBase;

// A fake main program in an installation folder with a blank in its name: it records its
// arguments, one a line.
class TFakeFotarium {
public:
    // The initialisers use dir_, so it has to be declared before folder_ and record_.
    TFakeFotarium(ShellInvokeBase& test) : folder_(dir_.filePath(QStringLiteral("Fotarium install"))),
                                           record_(dir_.filePath(QStringLiteral("argv.txt")))
    {
        QDir().mkpath(folder_);
        QFile fake(folder_ + QStringLiteral("/fotarium"));
        fake.open(QIODevice::WriteOnly);
        // The arguments are written to a .part file that is then renamed, so record_ only appears
        // once it is complete. Recorded waits for the file to exist and would otherwise be able to
        // read half of it. The call to arg fills every %1 and leaves the %s of printf alone.
        fake.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\nmv '%1.part' '%1'\n")
                       .arg(record_)
                       .toUtf8());
        // Closed before it is started: the script must be complete, and Linux refuses to execute a
        // file that is still open for writing.
        fake.close();
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        test.SetInstallDir(folder_);
    }
    QString Recorded()
    {
        // InvokeCommand may return before the started program has written its record, so this
        // polls for up to 20 seconds. An empty string means that nothing was recorded in that
        // time.
        if (!QTest::qWaitFor([&] { return QFile::exists(record_); }, 20000))
            return {};
        QFile recorded(record_);
        recorded.open(QIODevice::ReadOnly);
        return QString::fromUtf8(recorded.readAll());
    }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString record_;
};

// The names contain a blank, shell syntax and a letter outside ASCII. All of them must come
// through the list file unchanged; the command line carries only /ii and the path of that file.
TEST_F(ShellInvoke, StartsTheMainProgramWithTheListFile)
{
    TFakeFotarium fake(*this);
    TCtxMenuImportPics handler;
    const QStringList files{QStringLiteral("/pictures/one two.jpg"), QStringLiteral("/pictures/$(date) ;x.jpg"),
                            QStringLiteral("/pictures/Tromsø.jpg")};
    handler.Initialize(&files);
    ASSERT_EQ(handler.InvokeCommand({}), S_OK);
    const QString list = handler.ListFile();
    // QFileInfo gives the folder without a closing slash, while GetTempDirectory ends in one.
    EXPECT_EQ(QFileInfo(list).absolutePath() + QLatin1Char('/'), GetTempDirectory());
    EXPECT_TRUE(QFileInfo(list).fileName().startsWith(QStringLiteral("OV")));
    // The list shows which files the user picked, so neither the group nor others may read it.
    EXPECT_EQ(QFile(list).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_TRUE(IsDeletableListFile(list));
    EXPECT_EQ(fake.Recorded(), QStringLiteral("/ii\n") + list + QLatin1Char('\n'));
    // The fake program only records its arguments and leaves the list file in place, so its
    // contents can still be checked here.
    EXPECT_EQ(ReadListFileNamed(list), files);
    EXPECT_EQ(Decoded(list).size(), 3);
}

TEST_F(ShellInvoke, NoProgramNoListFile)
{
    QTemporaryDir empty;
    SetInstallDir(empty.path()); // no fotarium there
    TCtxMenuImportPics handler;
    const QStringList files{QStringLiteral("/a.jpg")};
    handler.Initialize(&files);
    // With nothing to start the action has to fail, and no list file may stay behind that nobody
    // would read.
    EXPECT_EQ(handler.InvokeCommand({}), E_FAIL);
    EXPECT_EQ(TempListFiles(), before_);
}

// The program as the file manager starts it, with the selected files.
TEST_F(ShellInvoke, TheProgramRunsTheAction)
{
    TFakeFotarium fake(*this);
    QTemporaryDir pictures;
    const QString a = pictures.filePath(QStringLiteral("a b.jpg"));
    QProcess program;
    // The second argument, c.jpg, is relative to this folder, but the list file must hold its full
    // path, since the main program may run in another folder.
    program.setWorkingDirectory(pictures.path());
    program.start(QStringLiteral(ORVELASHELLEXT_PATH), {a, QStringLiteral("c.jpg")});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QStringList argv = fake.Recorded().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Checked before indexing; if nothing was recorded the list is empty and the test stops here.
    ASSERT_EQ(argv.size(), 2);
    EXPECT_EQ(argv[0], QStringLiteral("/ii"));
    EXPECT_EQ(ReadListFileNamed(argv[1]), (QStringList{a, QDir(pictures.path()).filePath(QStringLiteral("c.jpg"))}));

    // Started without any files, the program reports this with exit code 2.
    QProcess none;
    none.start(QStringLiteral(ORVELASHELLEXT_PATH), {});
    ASSERT_TRUE(none.waitForFinished(20000));
    EXPECT_EQ(none.exitCode(), 2);
}

} // namespace
