// The backup module: the plug-in as the program loads it, the rights of a server album's
// user, the backup dialog's volume sizes, names and overwrite question, the question for a
// moved volume, and a backup and a restore through both dialogs played like a user (with
// screenshots of both when FOTARIUM_DIALOG_SHOTS names a folder).

#include "BackupTestSupport.h"

#include "modules/backup/BackupMain.h"
#include "modules/backup/BackupStream.h"
#include "modules/backup/DlgBackup.h"
#include "modules/backup/DlgRestore.h"
#include "modules/frame/tests/kit/KitHost.h"
#include "modules/frame/tests/kit/KitModal.h"

#include "app/core/OrvelaModuleIntfHost.h"
#include "model/tests/support/AlbumStubs.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace backuptest;
using namespace frametest;

namespace {

// A user of a server album and what it may do.
class TFakeUser : public TComObject<IOrvelaUser> {
public:
    explicit TFakeUser(int Rights) : rights_(Rights) {}
    // Every requested bit must be present: with rights 0x40 a request for 0x60 leaves 0x40 and
    // fails, while a request for 0 succeeds.
    WordBool HasRights(int Rights) override { return ToWordBool((rights_ & Rights) == Rights); }
    int GetRights() override { return rights_; }
    void SetRights(int Rights) override { rights_ = Rights; }
    WordBool HasEffectiveRights(int Rights) override { return HasRights(Rights); }
    int GetEffectiveRights() override { return rights_; }
    int GetId() override { return 1; }
    Guid GetIdentifier() override { return Guid(); }
    TDateTime GetModified() override { return 0; }
    void SetModified(TDateTime) override {}
    WordBool GetArchiveFlag() override { return WordFalse; }
    void SetArchiveFlag(WordBool) override {}
    Variant GetAttribute(const QString&) override { return Variant(); }
    void SetAttribute(const QString&, const Variant&) override {}
    void ResetPassword(const QString&) override {}
    void Delete() override {}
    WordBool Lock() override { return WordTrue; }
    void Unlock() override {}

private:
    int rights_;
};

// Hands out the same user object on every call. The collections are null, so code under test that
// went on to albums, users or groups would have nothing to work with.
class TFakeServer : public TComObject<IOrvelaServer> {
public:
    explicit TFakeServer(int Rights) : user_(new TFakeUser(Rights)) {}
    QString GetServerVersion() override { return QStringLiteral("1"); }
    int GetPoolSize(int) override { return 0; }
    ComPtr<IOrvelaAlbums> GetAlbums() override { return nullptr; }
    ComPtr<IOrvelaUsers> GetUsers() override { return nullptr; }
    ComPtr<IOrvelaUserGroups> GetUserGroups() override { return nullptr; }
    ComPtr<IOrvelaUser> GetCurrentUser() override { return user_; }
    void ChangePassword(const QString&, const QString&) override {}

private:
    ComPtr<IOrvelaUser> user_;
};

// A server album: only its server is asked for.
class TServerAlbum : public TStubOrvelaDatabase {
public:
    // The rights pass from here through the server to its current user, which is where a rights
    // check can find them.
    explicit TServerAlbum(int Rights) : server_(new TFakeServer(Rights)) {}
    ComPtr<IOrvelaServer> GetServer() override { return server_; }

private:
    ComPtr<IOrvelaServer> server_;
};

QStringList WriteThreeVolumes(const QString& Folder)
{
    QDir().mkpath(Folder);
    // No compression and a limit of 1000 bytes: the 1200 bytes of data cannot fit into one volume,
    // and their size on disk does not depend on how well they deflate.
    TBackupStreamWriter w(Folder + QStringLiteral("/backup.ovb"), false, 1000);
    QByteArray data(1200, 'v');
    TMemoryStream s(data);
    w.WriteStream(&s);
    w.Close();
    QStringList names;
    // Volumes are numbered from 1 but the list from 0, so names[1] is the second volume. The count
    // is read after Close, when nothing more can be written.
    for (int i = 1; i <= w.VolumeCount(); ++i)
        names << Folder + u'/' + BackupVolumeName(QStringLiteral("backup"), QStringLiteral(".ovb"), i);
    return names;
}

void Shot(QWidget& Window, const char* Name)
{
    const QString dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
    if (dir.isEmpty())
        return;
    // Pending layout and paint events are handled first, so the picture shows the state the test
    // has just set.
    QApplication::processEvents();
    EXPECT_TRUE(Window.grab().save(QDir(dir).filePath(QString::fromLatin1(Name))));
}

class BackupModuleTest : public ::testing::Test {
protected:
    // Binds a module to the kit's host window and client. A test that calls this also calls
    // Finalize before it ends.
    void Start(TBackupModule& Module)
    {
        lists = host.Shared();
        Module.Initialize(TWindowHandle(intptr_t(host.MainWindow())), host.Client.Get(), QString(), lists, 0, -1,
                          QString());
    }

    TKitAlbums kit{BACKUP_TESTS_LOCAL_MODULE};
    TKitHost host;
    TOrvelaImageLists lists{};
};

} // namespace

TEST_F(BackupModuleTest, ThePlugInGivesANewModuleForEveryCall)
{
    TModuleLibrary library(QFileInfo(QString::fromLatin1(BACKUP_TESTS_PLUGIN)).absoluteFilePath());
    ComPtr<IOrvelaBackupModule> first = GetModuleEntry<IOrvelaBackupModule>(library, SGetBackupModule);
    ComPtr<IOrvelaBackupModule> second = GetModuleEntry<IOrvelaBackupModule>(library, SGetBackupModule);
    ASSERT_TRUE(first && second);
    // Both objects are alive here, so different addresses do prove two objects; had the first been
    // released, its address could have been used again.
    EXPECT_NE(first.Get(), second.Get());
    // The objects' code lives in the library, so they are released while it is still loaded.
    first.Reset();
    second.Reset();
    // As the program loads it.
    TBackupModuleLibrary host(QFileInfo(QString::fromLatin1(BACKUP_TESTS_PLUGIN)).absoluteFilePath());
    // This host is the local library wrapper, which hides the fixture's member of the same name.
    EXPECT_TRUE(host.Available());
}

TEST_F(BackupModuleTest, AServerAlbumUserWithoutTheRightsGetsNoDialog)
{
    for (const bool restore : {false, true}) {
        // Both passes share one host, so the messages of the first are removed before the second
        // is judged.
        host.Client->Shown.clear();
        ComPtr<TBackupModule> module(new TBackupModule());
        Start(*module);
        ComPtr<IOrvelaDatabase> album(new TServerAlbum(0x40)); // one of the two rights only
        // Reported once; the host gets the silent abort and no result.
        if (restore) {
            EXPECT_THROW(module->Restore(album), EAbort);
        } else {
            EXPECT_THROW(module->Backup(album.Get()), EAbort);
        }
        // The whole list is compared, so a second report of the same failure would fail the test
        // as well.
        EXPECT_EQ(host.Client->Shown, QStringList{QStringLiteral("Internal: Not enough rights.")});
        EXPECT_TRUE(kit.Dialogs.Asked.isEmpty());
        module->Finalize();
    }
}

TEST_F(BackupModuleTest, TheBackupDialogSizesNamesAndOverwrites)
{
    TBackupDlgLogic logic;
    EXPECT_EQ(logic.FolderLabel(), QStringLiteral("No destination folder selected"));
    EXPECT_FALSE(logic.ControlsEnabled());
    // No answer is queued at this point: without a folder Accept has to refuse before it asks
    // anything.
    EXPECT_FALSE(logic.Accept());

    const struct {
        const char* Text;
        // The table holds kilobytes and VolumeSize gives bytes: 650 MB is 665600 KB, times 1024 is
        // 681574400. 4 GB is exactly 2^32, which would wrap to 0 in 32 bits and so look like no
        // limit.
        int64_t Bytes;
    } sizes[] = {{"Automatic", 0}, {"650 MB", 681574400}, {"4 GB", 4294967296}};
    for (const auto& s : sizes) {
        // The entry is found by its text, not by a fixed position; -1 means the text is missing,
        // and the test stops before using it as an index.
        int index = -1;
        for (int i = 0; i < 8; ++i)
            if (QLatin1String(BackupSizeEntries[i].Text) == QLatin1String(s.Text))
                index = i;
        ASSERT_GE(index, 0) << s.Text;
        logic.SizeIndex = index;
        EXPECT_EQ(logic.VolumeSize(), s.Bytes) << s.Text;
    }

    // A name without extension gets ".ovb".
    const QString folder = kit.Path(QStringLiteral("ziel"));
    // The controls depend on a folder that exists, so it is made before SetFolder.
    QDir().mkpath(folder);
    logic.SetFolder(folder);
    EXPECT_TRUE(logic.ControlsEnabled());
    logic.FileName = QStringLiteral("Urlaub");
    // No file of this name exists yet, so Accept succeeds without a question.
    ASSERT_TRUE(logic.Accept());
    EXPECT_EQ(logic.Path(), folder + QStringLiteral("/Urlaub.ovb"));

    // An existing set: Cancel keeps it and the dialog stays, Yes deletes every volume.
    const QStringList volumes = WriteThreeVolumes(folder);
    logic.FileName = QStringLiteral("backup.ovb");
    // The answer is queued before the call because Accept asks and waits for the reply inside
    // itself.
    kit.Dialogs.ExpectMessage(mrCancel);
    EXPECT_FALSE(logic.Accept());
    for (const QString& v : volumes)
        EXPECT_TRUE(QFileInfo::exists(v));
    kit.Dialogs.ExpectMessage(mrYes);
    EXPECT_TRUE(logic.Accept());
    // All volumes must go, not just the one named in the dialog: otherwise a shorter new set would
    // lie beside the last volumes of the old one.
    for (const QString& v : volumes)
        EXPECT_FALSE(QFileInfo::exists(v)) << qPrintable(v);
    // One question for each of the last two calls; the earlier ones asked nothing.
    EXPECT_EQ(kit.Dialogs.Asked.size(), 2);
    EXPECT_TRUE(kit.Dialogs.Asked.value(0).endsWith(QStringLiteral("File already exists. Overwrite?")));
    EXPECT_TRUE(kit.Dialogs.Finished());
}

TEST_F(BackupModuleTest, AMovedVolumeIsAskedForAndThePickedFileRead)
{
    const QStringList volumes = WriteThreeVolumes(kit.Path(QStringLiteral("set")));
    QDir().mkpath(kit.Path(QStringLiteral("elsewhere")));
    const QString moved = kit.Path(QStringLiteral("elsewhere/zweiter.001"));
    // Both folder and name change, so the volume can be reached only through the file the user
    // picks.
    ASSERT_TRUE(QFile::rename(volumes[1], moved));

    ComPtr<TBackupModule> module(new TBackupModule());
    Start(*module);
    TBackupStreamReader reader(volumes[0]);
    // The reader passes name and decision by reference and the module fills them in. The module is
    // declared before the reader, so it outlives these handlers.
    reader.OnRequestVolume = [&](QString& Name, bool& Use) { module->RequestVolume(Name, Use); };
    reader.OnWrongVolume = [&](QString& Name, bool& Use) { module->WrongVolume(Name, Use); };
    // The answers are queued in the order of the questions: first the message that the volume is
    // missing, then the file dialog.
    kit.Dialogs.ExpectMessage(mrOK);
    kit.Dialogs.ExpectOpenFile({moved});
    std::unique_ptr<TStream> data = reader.ReadStream();
    ASSERT_TRUE(data);
    // The full 1200 bytes show that reading went on through the picked file to the end.
    EXPECT_EQ(data->Size(), 1200);
    // Exactly the message and the file dialog: the wrong volume question was not needed. The size
    // is asserted because the next line indexes the list.
    ASSERT_EQ(kit.Dialogs.Asked.size(), 2);
    EXPECT_TRUE(kit.Dialogs.Asked[0].endsWith(QStringLiteral("'backup.001' not found."))) << qPrintable(kit.Dialogs.Asked[0]);
    EXPECT_TRUE(kit.Dialogs.Finished());
    module->Finalize();
}

TEST_F(BackupModuleTest, ABackupAndARestoreThroughBothDialogs)
{
    // Declared first, so the libraries are destroyed after the albums and the module of this test.
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    RegisterMapLibrary(libraries);
    TKitContent content;
    ComPtr<IOrvelaDatabase> album = kit.NewKitAlbum(QStringLiteral("Quelle.ova"), content);
    ASSERT_TRUE(album);
    const QStringList before = Snapshot(album.Get());
    const QString folder = kit.Path(QStringLiteral("sicherung"));
    QDir().mkpath(folder);

    ComPtr<TBackupModule> module(new TBackupModule());
    Start(*module);
    {
        TModalPlayer user;
        // The player is set up before Backup is called, since that call blocks in the modal dialog
        // until this handler has clicked OK.
        user.Expect<TBackupDlg>([&](TBackupDlg& D) {
            EXPECT_FALSE(D.btnOK->isEnabled());
            // The folder answer must be waiting before the click, which opens the folder dialog at
            // once.
            kit.Dialogs.ExpectDirectory(true, folder);
            D.btnSelect->click();
            EXPECT_TRUE(D.btnOK->isEnabled());
            EXPECT_EQ(D.edtFileName->text(), QStringLiteral("backup.ovb"));
            D.cbFileSize->setCurrentIndex(1); // 100 MB
            D.chkCompress->setChecked(true);
            D.rbFull->setChecked(true);
            Shot(D, "backup-dialog.png");
            D.btnOK->click();
        });
        EXPECT_TRUE(IsTrue(module->Backup(album.Get())));
    }
    // Problems reach the user through the host, so an empty list is part of success; on failure
    // the messages are printed.
    EXPECT_TRUE(host.Client->Shown.isEmpty()) << qPrintable(host.Client->Shown.join(u'\n'));
    const QString set = folder + QStringLiteral("/backup.ovb");
    ASSERT_TRUE(QFileInfo::exists(set));

    ComPtr<IOrvelaDatabase> target = kit.New(QStringLiteral("Ziel.ova"));
    ASSERT_TRUE(target);
    {
        TModalPlayer user;
        user.Expect<TRestoreDlg>([&](TRestoreDlg& D) {
            EXPECT_FALSE(D.btnOK->isEnabled());
            kit.Dialogs.ExpectOpenFile({set});
            D.btnSelect->click();
            EXPECT_TRUE(D.btnOK->isEnabled());
            // The target album is new, so there is nothing to compare times with, and this mode
            // too has to bring in every object.
            D.rbOverwriteOlder->setChecked(true);
            Shot(D, "restore-dialog.png");
            D.btnOK->click();
        });
        EXPECT_TRUE(IsTrue(module->Restore(target)));
    }
    EXPECT_TRUE(host.Client->Shown.isEmpty()) << qPrintable(host.Client->Shown.join(u'\n'));
    // The source was recorded before the backup, so this compares the restored album with the
    // untouched original.
    EXPECT_EQ(Lines(Snapshot(target.Get())), Lines(before));
    EXPECT_TRUE(kit.Dialogs.Finished());
    module->Finalize();
}
