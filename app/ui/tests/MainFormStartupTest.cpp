// The main window's start-up logic with a host of the test's own: the command line at
// start and from a second start, the import requests and the list file, the DirectX check
// and the backup module.

#include "app/ui/CommandLine.h"
#include "app/ui/MainFormFrame.h"
#include "app/ui/MainFormStartup.h"

#include "app/core/OrvelaGlobals.h"
#include "app/core/UserSettings.h"
#include "common/base/XFileHelpers.h"
#include "model/DialogService.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The window writes into the host's log and keeps none of its own, so window calls and host calls
// stand in one list and their order can be checked.
class TFakeWindow : public IAlbumWindow {
public:
    explicit TFakeWindow(QString File, QStringList& Log) : file_(std::move(File)), log_(Log) {}
    IOrvelaDatabase* AlbumDatabase() override { return nullptr; }
    int WindowNumber() override { return 0; }
    void BringToFront() override { log_ << QStringLiteral("front ") + file_; }
    // One call gives one entry, with its paths joined by a bar. Two files imported together
    // therefore read differently from two separate imports.
    void ImportFiles(const QStringList& Paths) override { log_ << QStringLiteral("import ") + Paths.join(u'|'); }
    void ImportFromDevice(TWiaDevice*) override { log_ << QStringLiteral("device"); }
    bool CloseWindow() override { return true; }

private:
    QString file_;
    QStringList& log_;
};

// Opening records the path and makes a window; a path containing "broken" fails.
class TFakeHost : public IMainFormHost {
public:
    int AlbumWindowCount() override { return int(windows.size()); }
    IAlbumWindow* AlbumWindow(int Index) override { return windows[size_t(Index)].get(); }
    // The window made last counts as the active one. With no window the answer is null, the state
    // the import and device tests start from.
    IAlbumWindow* ActiveAlbumWindow() override { return windows.empty() ? nullptr : windows.back().get(); }
    IAlbumWindow* CreateAlbumWindow(const QString& FileName, bool, int WindowNumber, QString&) override
    {
        // The attempt is logged before it can fail, so Opens also lists albums that failed. Only
        // the file name is logged, because the temporary folder differs from run to run.
        log << QStringLiteral("open %1 #%2").arg(QFileInfo(FileName).fileName()).arg(WindowNumber);
        if (FileName.contains(QLatin1String("broken")))
            throw Exception(QStringLiteral("Das Album ist beschädigt."));
        // The host owns the window and hands out a plain pointer. The throw above comes before
        // this line, so a failed opening leaves the window list unchanged.
        windows.push_back(std::make_unique<TFakeWindow>(FileName, log));
        return windows.back().get();
    }
    void ShowWaitWindow() override { log << QStringLiteral("wait"); }
    void HideWaitWindow() override { log << QStringLiteral("unwait"); }
    void UpdateMenus() override {}
    void UpdateCheckMarks() override {}
    void StartStiLaunchTimer() override { log << QStringLiteral("sti timer"); }
    TWiaDevice* LaunchDevice() override { return nullptr; }
    TWiaDevice* FindDevice(const QString&) override { return nullptr; }

    std::vector<std::unique_ptr<TFakeWindow>> windows;
    QStringList log;
};

class MainFormStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global and hold the recent list, so what an earlier test left must go.
        // The scoped registry and home are already in place here, as members are constructed
        // before SetUp.
        FreeGlobals();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { FreeGlobals(); }

    // Makes an empty file. The fake host never reads it, but OpenAlbum reports a path that does
    // not exist as not found before any window is made.
    QString File(const QString& Name)
    {
        const QString path = dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    QStringList Opens() const { return host.log.filter(QStringLiteral("open ")); }

    // The order of these members matters: the dialog service is installed after it exists, and the
    // logic comes last because it refers to the host. Destruction runs the other way round.
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    QTemporaryDir dir;
    TFakeHost host;
    TMainFormLogic logic{host};
};

} // namespace

TEST_F(MainFormStartupTest, AlbumPathsSuppressTheReopeningAndImportsReopenFirst)
{
    const QString last = File(QStringLiteral("Letztes.ova"));
    const QString other = File(QStringLiteral("Anderes Album.ova"));
    // The counter supplies the number passed to the next window, here the "#1" in the log. The
    // logic is used without the main window, so the test sets the start value itself.
    logic.FAlbumCounter = 1;
    // The command line names an album, so the last one must stay closed. Were it reopened, the log
    // would show Letztes.ova as #1 and the other album as #2.
    logic.ReopenLastAlbum({other}, true, {last});
    logic.ProcessCommandLine({other});
    EXPECT_EQ(Opens(), QStringList{QStringLiteral("open Anderes Album.ova #1")});

    // A second host starts with an empty log and no windows. The dialog service is shared, so the
    // final check on questions covers both halves.
    TFakeHost second;
    TMainFormLogic again(second);
    again.FAlbumCounter = 1;
    // A switch with a picture is no album path, so the last album is reopened. This has to come
    // before ProcessCommandLine, which needs an open album to import into.
    again.ReopenLastAlbum({QStringLiteral("/i"), QStringLiteral(" Bild.jpg ")}, true, {last});
    again.ProcessCommandLine({QStringLiteral("/i"), QStringLiteral(" Bild.jpg ")});
    EXPECT_EQ(second.log.filter(QStringLiteral("open ")), QStringList{QStringLiteral("open Letztes.ova #1")});
    EXPECT_TRUE(second.log.contains(QStringLiteral("import Bild.jpg"))); // trimmed, into the reopened album
    EXPECT_TRUE(dialogs.Asked.isEmpty()) << dialogs.Asked.join(u'\n').toStdString();
}

TEST_F(MainFormStartupTest, OpenAlbumCountsOnlyWindowsThatOpened)
{
    logic.FAlbumCounter = 1;
    logic.OpenAlbum(File(QStringLiteral("broken.ova")), false);
    // OpenAlbum catches the host's exception and shows its text. The number is used up only after
    // a window exists, so it is still free for the next album.
    EXPECT_EQ(logic.FAlbumCounter, 1);
    EXPECT_TRUE(host.windows.empty());
    EXPECT_EQ(dialogs.Asked, QStringList{QString::fromUtf8("message 1 Das Album ist beschädigt.")});
    // The failing album stays in the recent list; the wait window closed.
    ASSERT_GE(GetUserSettings()->GetRecentCount(), 1);
    EXPECT_TRUE(GetUserSettings()->GetRecent(0).endsWith(QLatin1String("broken.ova")));
    EXPECT_EQ(host.log.last(), QStringLiteral("unwait"));

    const QString missing = dir.filePath(QStringLiteral("weg.ova"));
    // The path is put into the recent list by hand, since the file was never created. Opening it
    // must report the file and also take the entry out.
    GetUserSettings()->AddRecent(missing);
    dialogs.Asked.clear();
    logic.OpenAlbum(missing, false);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("message 1 File '%1' not found").arg(missing)});
    // The whole list is searched, not just its first entry, because broken.ova is still in it.
    for (int i = 0; i < GetUserSettings()->GetRecentCount(); ++i)
        EXPECT_NE(GetUserSettings()->GetRecent(i), missing);

    logic.OpenAlbum(File(QStringLiteral("gut.ova")), false);
    // Neither failure took a number: gut.ova opened as #1, which leaves 2 for the album after it.
    EXPECT_EQ(logic.FAlbumCounter, 2);
    // A quoted entry of an album list loses its quotes.
    logic.OpenAlbumList({u'"' + File(QStringLiteral("zwei.ova")) + u'"'});
    EXPECT_EQ(Opens().last(), QStringLiteral("open zwei.ova #2"));
}

TEST_F(MainFormStartupTest, ForwardedLinesAreDroppedUntilStartUpHasEnded)
{
    // An active window is there from the start, so a missing import can only come from the
    // start-up check and not from a missing album.
    host.windows.push_back(std::make_unique<TFakeWindow>(QStringLiteral("aktiv.ova"), host.log));
    // The path holds a space, so it must survive joining and splitting as one argument.
    const QString line = JoinCommandLine(QStringLiteral("/usr/bin/fotarium"), {"/I", "/tmp/a b.jpg"});
    // Set to true before each of the two checked calls, so that false afterwards shows the call
    // itself wrote it.
    bool keep = true;
    logic.SecondInstanceCommandLine(line, keep);
    EXPECT_FALSE(keep);
    EXPECT_TRUE(host.log.filter(QStringLiteral("import")).isEmpty());

    logic.FStarted = true;
    keep = true;
    logic.SecondInstanceCommandLine(line, keep);
    EXPECT_FALSE(keep);
    // Exactly one import: the line that came too early was dropped, not kept back and carried out
    // later.
    EXPECT_EQ(host.log.filter(QStringLiteral("import")), QStringList{QStringLiteral("import /tmp/a b.jpg")});

    // An automation switch is no album path; the empty line does nothing.
    logic.SecondInstanceCommandLine(QStringLiteral("fotarium -Embedding"), keep);
    logic.SecondInstanceCommandLine(QString(), keep);
    EXPECT_TRUE(Opens().isEmpty());
}

TEST_F(MainFormStartupTest, ImportsNeedAnOpenAlbum)
{
    // With start-up marked as ended, the line passes the first check and fails only because the
    // host has no window.
    logic.FStarted = true;
    bool keep = true;
    logic.SecondInstanceCommandLine(QStringLiteral("fotarium /I a.jpg"), keep);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("message 1 You need to open an album first.")});
}

TEST_F(MainFormStartupTest, ListFilesAreReadDeletedOnlyWhereTheShellExtensionWritesAndKeptWhenBad)
{
    host.windows.push_back(std::make_unique<TFakeWindow>(QStringLiteral("aktiv.ova"), host.log));
    auto write = [](const QString& Path, const QByteArray& Bytes) {
        QFile f(Path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    };
    // Characters from two scripts show that the list file carries paths beyond a single code page.
    const QString wide = QString::fromUtf8("/home/ö/写真.jpg");
    // The temporary folder and this prefix mark a list as the shell extension's own, which
    // ImportListFile removes after reading.
    const QString privateList = GetTempFileNameWithPrefix(QStringLiteral("OVL"));
    write(privateList, WriteListFile({"/tmp/a.jpg", wide}));
    logic.ImportListFile(privateList);
    EXPECT_EQ(host.log.filter(QStringLiteral("import")), QStringList{QStringLiteral("import /tmp/a.jpg|") + wide});
    EXPECT_FALSE(QFile::exists(privateList));

    // Elsewhere the file is someone's own: read, not deleted.
    host.log.clear();
    const QString elsewhere = dir.filePath(QStringLiteral("liste.dat"));
    write(elsewhere, WriteListFile({"/tmp/b.jpg"}));
    logic.ImportListFile(elsewhere);
    EXPECT_EQ(host.log.filter(QStringLiteral("import")), QStringList{QStringLiteral("import /tmp/b.jpg")});
    EXPECT_TRUE(QFile::exists(elsewhere));

    // A bad tag: the error shows, nothing is imported and the file stays.
    host.log.clear();
    const QString bad = GetTempFileNameWithPrefix(QStringLiteral("OVL"));
    // The length is given because the last byte is zero; without it the array would end one byte
    // earlier.
    write(bad, QByteArray("\x01\x02\x05\x00", 4));
    // This goes through the switch instead of calling ImportListFile, so the error has to end in a
    // message and not reach the caller.
    logic.ProcessCommandLine({QStringLiteral("/II"), bad});
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("message 4 Invalid property value")});
    EXPECT_TRUE(host.log.filter(QStringLiteral("import")).isEmpty());
    EXPECT_TRUE(QFile::exists(bad));
    QFile::remove(bad);

    // "/II" without its file.
    dialogs.Asked.clear();
    logic.ProcessCommandLine({QStringLiteral("/ii")});
    // Only the number of messages is checked, not the wording. The switch is the last argument, so
    // no file name follows it.
    EXPECT_EQ(dialogs.Asked.size(), 1);
}

TEST_F(MainFormStartupTest, TheDeviceSwitchAtStartArmsTheLaunchTimerOnlyWithAnAlbum)
{
    logic.ProcessCommandLine({QStringLiteral("/STIDEVICE:usb:001,004")});
    // The two calls differ only in letter case, which is ignored, and in the window added between
    // them. The window alone decides about the timer.
    EXPECT_FALSE(host.log.contains(QStringLiteral("sti timer")));
    host.windows.push_back(std::make_unique<TFakeWindow>(QStringLiteral("aktiv.ova"), host.log));
    logic.ProcessCommandLine({QStringLiteral("/stidevice:usb:001,004")});
    EXPECT_TRUE(host.log.contains(QStringLiteral("sti timer")));
}

TEST_F(MainFormStartupTest, DirectXBelowEightWarnsAndThePlatformAnswersEight)
{
    TMainFormLogic::CheckDirectX(InstalledDirectXVersion());
    EXPECT_TRUE(dialogs.Asked.isEmpty());
    // A version below the limit is passed in directly, since the platform's own answer does not
    // lead to the warning.
    TMainFormLogic::CheckDirectX(0x70100);
    EXPECT_EQ(dialogs.Asked, QStringList{QStringLiteral("message 0 Fotarium requires DirectX 8.0 or higher.")});
}

TEST(BackupModuleLoader, AMissingOrBrokenModuleIsDropped)
{
    TBackupModuleLoader missing;
    // A failed load must not throw: the loader just stays empty, and the program can go on without
    // the module.
    missing.Load(QStringLiteral("/nonexistent/liborvelabackup.so"));
    EXPECT_FALSE(missing.Module());
    EXPECT_FALSE(missing.IsLoaded());

    // A library without the entry: "Interner Fehler." inside, the library unloaded.
    TBackupModuleLoader noEntry;
    // This library does load, so the failure comes later, when its entry is looked up. The macro
    // holds a string literal that the compiler joins to the slash.
    noEntry.Load(platform::buildinfo::BinDir() + QStringLiteral("/" APP_UI_TESTS_LOCAL_MODULE));
    EXPECT_FALSE(noEntry.Module());
    EXPECT_FALSE(noEntry.IsLoaded());

    TBackupModuleLoader good;
    good.Load(platform::buildinfo::BinDir() + QStringLiteral("/" APP_UI_TESTS_BACKUP_MODULE));
    EXPECT_TRUE(good.Module());
    good.Unload();
    EXPECT_FALSE(good.IsLoaded());
}
