// The album window's album commands with recording doubles: the album transfer and its
// dialogs, the album's own dialogs, the window, the album, the undo log and the loader,
// all writing into one log so that the order of what happens can be read back.

#include "AlbumTestSupport.h"

#include "app/core/OrvelaUndo.h"
#include "app/dialogs/AlbumDialogsIntf.h"
#include "app/import/AlbumTransferIntf.h"
#include "app/ui/AlbumCommands.h"
#include "app/ui/MainFormFrame.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/tests/support/FakeServer.h"

using namespace uitest;

namespace {

// Stub album that writes its update calls into the shared log under its own name, so a test can
// tell whether the window's album or the other one was being updated.
class TRecordingAlbum : public TStubOrvelaDatabase {
public:
    TRecordingAlbum(QStringList& Log, const QString& Name, bool ReadOnly = false, ComPtr<IOrvelaServer> Server = {})
        : log_(Log), name_(Name), readOnly_(ReadOnly), server_(std::move(Server))
    {
    }
    // Derived from the name, so "Mein" gives "{id-Mein}". It differs from GetFileName on purpose
    // of the log: the undo lines show that undo is switched by identifier, not by file name.
    QString GetIdentifier() override { return QStringLiteral("{id-") + name_ + u'}'; }
    QString GetFileName() override { return name_; }
    WordBool IsReadOnly() override { return ToWordBool(readOnly_); }
    // Null unless a server was passed in, which is what makes the default album a local one.
    ComPtr<IOrvelaServer> GetServer() override { return server_; }
    void BeginUpdate() override { log_ << QStringLiteral("BeginUpdate ") + name_; }
    void EndUpdate() override { log_ << QStringLiteral("EndUpdate ") + name_; }

private:
    QStringList& log_;
    QString name_;
    bool readOnly_;
    ComPtr<IOrvelaServer> server_;
};

// Logs each switch and then forwards to the real undo log, so its state still changes as it would
// in the program.
class TRecordingUndo : public TOrvelaUndo {
public:
    explicit TRecordingUndo(QStringList& Log) : log_(Log) {}
    void Enable(const QString& Identifier) override
    {
        log_ << QStringLiteral("Undo on ") + Identifier;
        TOrvelaUndo::Enable(Identifier);
    }
    void Disable(const QString& Identifier) override
    {
        log_ << QStringLiteral("Undo off ") + Identifier;
        TOrvelaUndo::Disable(Identifier);
    }

private:
    QStringList& log_;
};

// Logs the begin and end of loader access before passing the call on. The pair brackets the copy
// in the expected sequences.
class TAccessLoader : public TRecordingLoader {
public:
    explicit TAccessLoader(QStringList& Log) : log_(Log) {}
    void BeginAccess() override
    {
        log_ << QStringLiteral("BeginAccess");
        TRecordingLoader::BeginAccess();
    }
    void EndAccess() override
    {
        log_ << QStringLiteral("EndAccess");
        TRecordingLoader::EndAccess();
    }

private:
    QStringList& log_;
};

// What the transfer doubles do.
struct TTransferScript {
    bool Confirm = true;
    // Chooses the copy: true leads to CopyCompleteAlbum, false to GetSelection followed by
    // CopyAlbumItems.
    bool Full = true;
    // Matters for an export of chosen items: true makes the command hand over the window's
    // selected picture ids, false makes it pass null.
    bool SelectedPictures = false;
    bool CopyResult = true;
    // Takes precedence over CopyResult, because Run throws before it returns a result.
    bool CopyRaises = false;
    QStringList Messages;
};

// Gives a null album a readable name, so a wrong null shows up as "nil" in a log comparison
// instead of crashing the double.
QString Name(IOrvelaDatabase* Album)
{
    return Album ? Album->GetFileName() : QStringLiteral("nil");
}

class TFakeTransfer : public IAlbumTransfer {
public:
    // Script is kept by reference, so a test can change the answers between two commands without
    // building a new transfer.
    TFakeTransfer(QStringList& Log, TTransferScript& Script, ComPtr<IOrvelaDatabase> Other)
        : log_(Log), script_(Script), other_(std::move(Other))
    {
    }

    // One class stands in for both dialogs; Kind is what tells them apart in the log. Of the two
    // GetSelection overloads, the import uses the one without ids and the export the one that
    // takes them.
    class TDialog : public TImportAlbumDlg, public TExportAlbumDlg {
    public:
        TDialog(TFakeTransfer& T, const char* Kind) : t_(T), kind_(QString::fromLatin1(Kind)) {}
        void SetSourceDatabase(IOrvelaDatabase* Database) override
        {
            t_.log_ << kind_ + QStringLiteral(" for ") + Name(Database);
        }
        bool Execute() override
        {
            t_.log_ << kind_ + QStringLiteral(" shown");
            // The answer is remembered here because Database depends on it: before Execute, or
            // after a cancel, there is no other album to be had.
            confirmed_ = t_.script_.Confirm;
            return confirmed_;
        }
        ComPtr<IOrvelaDatabase> Database() override { return confirmed_ ? t_.other_ : nullptr; }
        bool FullAlbum() override { return t_.script_.Full; }
        bool SelectedPictures() override { return t_.script_.SelectedPictures; }
        bool OptionFlag() override { return true; }
        void GetSelection(TAlbumTransferLists& Lists) override
        {
            t_.log_ << QStringLiteral("selection");
            // A single entry, so that CopyAlbumItems can check by the count that the lists filled
            // here are the ones that reach the copy.
            Lists[0] = {{1, 0}};
        }
        // A null pointer means no restriction to selected pictures and is logged as "none". Ids 7
        // and 9 are logged as "7,9", while an empty vector would leave nothing after "of", so null
        // and empty stay distinguishable.
        void GetSelection(const std::vector<int>* PictureIds, TAlbumTransferLists& Lists) override
        {
            QStringList ids;
            if (PictureIds)
                for (int id : *PictureIds)
                    ids << QString::number(id);
            t_.log_ << QStringLiteral("selection of ") + (PictureIds ? ids.join(u',') : QStringLiteral("none"));
            Lists[0] = {{1, 0}};
        }

    private:
        TFakeTransfer& t_;
        QString kind_;
        bool confirmed_ = false;
    };

    class TCopy : public TOrvelaImportDB {
    public:
        explicit TCopy(TFakeTransfer& T) : t_(T) {}
        bool CopyCompleteAlbum(IOrvelaDatabase* Source, IOrvelaDatabase* Target, TProgress* Progress,
                               bool Option) override
        {
            return Run(QStringLiteral("copy all"), Source, Target, Progress, Option);
        }
        bool CopyAlbumItems(IOrvelaDatabase* Source, IOrvelaDatabase* Target, int Mode, TProgress* Progress,
                            bool Option, const TAlbumTransferLists& Lists) override
        {
            // Import and export are both expected to pass mode 1. A mismatch marks the test as
            // failed but lets the copy go on, so the log is still complete.
            EXPECT_EQ(Mode, 1);
            EXPECT_EQ(Lists[0].size(), 1u);
            return Run(QStringLiteral("copy chosen"), Source, Target, Progress, Option);
        }
        QStringList Messages() override { return t_.script_.Messages; }

    private:
        // Shared end of both copy calls. The log line names source before target, which shows the
        // direction: an import reads "Andere > Mein", an export "Mein > Andere". Progress appears
        // as 1 when a progress object was passed, and the option as 1 when it is true.
        bool Run(const QString& What, IOrvelaDatabase* Source, IOrvelaDatabase* Target, TProgress* Progress,
                 bool Option)
        {
            t_.log_ << QStringLiteral("%1 %2 > %3 progress %4 option %5")
                           .arg(What, Name(Source), Name(Target))
                           .arg(Progress != nullptr)
                           .arg(Option);
            // Comes after the log line, so a copy that raises still leaves its trace and the test
            // can see what was cleaned up afterwards.
            if (t_.script_.CopyRaises)
                throw Exception(QStringLiteral("The copy failed."));
            return t_.script_.CopyResult;
        }
        TFakeTransfer& t_;
    };

    std::unique_ptr<TImportAlbumDlg> CreateImportAlbumDlg(QWidget*) override
    {
        // The dialog keeps a reference to this transfer for its log, script and other album, so
        // the transfer has to outlive it.
        return std::make_unique<TDialog>(*this, "Import dialog");
    }
    std::unique_ptr<TExportAlbumDlg> CreateExportAlbumDlg(QWidget*) override
    {
        return std::make_unique<TDialog>(*this, "Export dialog");
    }
    std::unique_ptr<TOrvelaImportDB> CreateImportDB() override { return std::make_unique<TCopy>(*this); }

private:
    QStringList& log_;
    TTransferScript& script_;
    ComPtr<IOrvelaDatabase> other_;
};

// Stands for one album window. The name prefix keeps the two windows apart, so their refresh order
// can be checked.
class TRecordingRefresh : public IAlbumRefresh {
public:
    TRecordingRefresh(QStringList& Log, const QString& Name) : log_(Log), name_(Name) {}
    void ReloadMaps() override { log_ << name_ + QStringLiteral(" ReloadMaps"); }
    void RefreshAll() override { log_ << name_ + QStringLiteral(" RefreshAll"); }
    void ReleaseMap() override { log_ << name_ + QStringLiteral(" ReleaseMap"); }
    void SelectMapMenuEntry(const QString& File, const QString&, int Index) override
    {
        log_ << QStringLiteral("%1 SelectMapMenuEntry %2 %3").arg(name_, File).arg(Index);
    }

private:
    QStringList& log_;
    QString name_;
};

// Writes to the log from its destructor, which makes the moment the command lets go of the
// progress visible between the other steps.
class TLoggedProgress : public TMainFormProgress {
public:
    explicit TLoggedProgress(QStringList& Log) : TMainFormProgress(nullptr), log_(Log) {}
    ~TLoggedProgress() override { log_ << QStringLiteral("progress freed"); }

private:
    QStringList& log_;
};

// The window as the commands see it. The album is held as a plain pointer, so the test must keep
// its own reference for as long as the window is used.
class TFakeWindow : public IAlbumCommandsHost {
public:
    TFakeWindow(QStringList& Log, IOrvelaDatabase* Album) : log_(Log), album_(Album) {}
    // The answer of CommandPreamble; false must stop a command before it shows a dialog.
    bool Preamble = true;
    std::vector<int> Selected;
    std::vector<IAlbumRefresh*> Windows;

    IOrvelaDatabase* Album() override { return album_; }
    bool CommandPreamble() override
    {
        log_ << QStringLiteral("preamble");
        return Preamble;
    }
    QWidget* DialogOwner() override { return nullptr; }
    std::vector<int> SelectedPictureIds() override { return Selected; }
    std::vector<IAlbumRefresh*> AlbumWindows() override { return Windows; }
    std::unique_ptr<TProgress> CreateProgress(const QString& Caption) override
    {
        // Logs the caption on creation; the matching "progress freed" comes from the object's
        // destructor.
        log_ << QStringLiteral("progress ") + Caption;
        return std::make_unique<TLoggedProgress>(log_);
    }
    void ApplyUserSettings() override { log_ << QStringLiteral("ApplyUserSettings"); }
    void ReloadPictures() override { log_ << QStringLiteral("ReloadPictures"); }
    void ReleaseAlbum(IOrvelaDatabase* Album) override { log_ << QStringLiteral("release ") + Name(Album); }

private:
    QStringList& log_;
    IOrvelaDatabase* album_;
};

// Answers the album's own dialogs from its public fields, without showing anything.
class TFakeAlbumDialogs : public IAlbumDialogs {
public:
    explicit TFakeAlbumDialogs(QStringList& Log) : log_(Log) {}
    // Shared by the settings and the password dialog, so a test that cancels one has cancelled
    // both until it sets this back.
    bool Ok = true;
    bool Reload = false;
    // Matches the password that the server test gives its user, so the first change is accepted.
    QString OldPassword = QStringLiteral("alt");
    QString NewPassword = QStringLiteral("neu");

    bool ExecuteAlbumSettingsDlg(QWidget*, IOrvelaDatabase* Album, bool& ReloadPictures) override
    {
        log_ << QStringLiteral("settings of ") + Name(Album);
        // Set even when the dialog is cancelled, so a command that looked at the reload flag
        // without checking the result would be caught.
        ReloadPictures = Reload;
        return Ok;
    }
    void ExecuteManageServerDlg(QWidget*, IOrvelaServer* Server) override
    {
        log_ << QStringLiteral("server management of ") + (Server ? QStringLiteral("server") : QStringLiteral("nil"));
    }
    bool ExecutePasswordDlg(QWidget*, QString& Old, QString& New) override
    {
        log_ << QStringLiteral("password dialog");
        // Both passwords are filled in on a cancel too; the caller has to go by the return value.
        Old = OldPassword;
        New = NewPassword;
        return Ok;
    }

private:
    QStringList& log_;
};

class AlbumCommandsTest : public ::testing::Test {
protected:
    AlbumCommandsTest()
    {
        // The creators capture the fixture, so undo logs and loaders made while a test runs write
        // into the same log as the other doubles.
        GlobalCreators().Undo = [this] { return ComPtr<IOrvelaUndo>(new TRecordingUndo(log)); };
        GlobalCreators().ObjectLoader = [this](uint8_t) { return ComPtr<IObjectLoader>(new TAccessLoader(log)); };
        window.Windows = {&first, &second};
    }
    ~AlbumCommandsTest() override
    {
        // Runs before the members are destroyed, so the registered pointers are put back while the
        // doubles they replace still exist.
        SetAlbumTransfer(previousTransfer);
        SetAlbumDialogs(previousDialogs);
    }

    // Declared first and therefore destroyed last: the doubles below hold references to it.
    QStringList log;
    TLocalAlbums albums;
    TTransferScript script;
    ComPtr<TRecordingAlbum> album{new TRecordingAlbum(log, QStringLiteral("Mein"))};
    ComPtr<TRecordingAlbum> other{new TRecordingAlbum(log, QStringLiteral("Andere"))};
    TFakeTransfer transfer{log, script, ComPtr<IOrvelaDatabase>(other.Get())};
    // The initialiser also registers the double and keeps the one it replaces. Members are
    // initialised in declaration order, so this has to stay below transfer; the dialogs follow the
    // same pattern.
    IAlbumTransfer* previousTransfer = SetAlbumTransfer(&transfer);
    TFakeAlbumDialogs albumDialogs{log};
    IAlbumDialogs* previousDialogs = SetAlbumDialogs(&albumDialogs);
    // Two windows on the same album.
    TRecordingRefresh first{log, QStringLiteral("window 1")};
    TRecordingRefresh second{log, QStringLiteral("window 2")};
    TFakeWindow window{log, album.Get()};
    TAlbumCommands commands{window};
};

} // namespace

TEST_F(AlbumCommandsTest, ACancelledDialogChangesNothing)
{
    script.Confirm = false;
    commands.ImportAlbum();
    commands.ExportAlbum();
    // Nothing follows "shown": no loader access, no undo switch and no progress. Nor is there a
    // "release" line, since a cancelled dialog gives out no other album.
    EXPECT_EQ(log, (QStringList{"preamble", "Import dialog for Mein", "Import dialog shown", "preamble",
                                "Export dialog for Mein", "Export dialog shown"}));
    // A cancelled preamble ends every command before anything shows.
    log.clear();
    window.Preamble = false;
    commands.ImportAlbum();
    commands.ExportAlbum();
    commands.EditAlbumSettings();
    commands.ManageServer();
    commands.ChangePassword();
    // One preamble for each of the five commands and not a single dialog line.
    EXPECT_EQ(log, QStringList(5, QStringLiteral("preamble")));
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());
}

// Runs each direction with a complete and a partial copy and compares the whole sequence, so a
// step moved out of its bracket fails the test even if the copy itself is right.
TEST_F(AlbumCommandsTest, TheCopyRunsWithUndoOffInsideOneUpdateOfTheWindowsAlbum)
{
    struct TCase {
        const char* Name;
        bool Import;
        bool Full;
        bool Selected;
        QStringList Copy; // from the progress to the end of the copy
    };
    const TCase cases[] = {
        {"import complete album", true, true, false, {"copy all Andere > Mein progress 1 option 1"}},
        {"import chosen items", true, false, false, {"selection", "copy chosen Andere > Mein progress 1 option 1"}},
        {"export complete album", false, true, false, {"copy all Mein > Andere progress 1 option 1"}},
        {"export selected pictures", false, false, true,
         {"selection of 7,9", "copy chosen Mein > Andere progress 1 option 1"}},
        {"export chosen items", false, false, false, {"selection of none", "copy chosen Mein > Andere progress 1 option 1"}},
    };
    // Set for all five cases. The last one still expects "selection of none", which proves that
    // selected pictures count only when the dialog asks for them.
    window.Selected = {7, 9};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        log.clear();
        script.Full = c.Full;
        script.SelectedPictures = c.Selected;
        if (c.Import)
            commands.ImportAlbum();
        else
            commands.ExportAlbum();
        const QString kind = c.Import ? QStringLiteral("Import") : QStringLiteral("Export");
        // Undo and the update belong to "Mein" in both directions, even in an export, where the
        // copy writes to "Andere".
        QStringList expected{"preamble", kind + QStringLiteral(" dialog for Mein"), kind + QStringLiteral(" dialog shown"),
                             "BeginAccess", "Undo off {id-Mein}",
                             QStringLiteral("progress ") + (c.Import ? "Importieren" : "Export"), "BeginUpdate Mein"};
        expected << c.Copy;
        // The windows refresh after the update has ended and undo is back on, but while loader
        // access is still open. Each window reloads its maps before it refreshes, and the other
        // album is released last.
        expected << QStringList{"EndUpdate Mein",     "progress freed",      "Undo on {id-Mein}",
                                "window 1 ReloadMaps", "window 1 RefreshAll", "window 2 ReloadMaps",
                                "window 2 RefreshAll", "EndAccess",           "release Andere"};
        EXPECT_EQ(log, expected);
    }
    EXPECT_TRUE(albums.dialogs.Asked.isEmpty());
}

TEST_F(AlbumCommandsTest, AFailedCopyIsReportedAndEverythingIsGivenBack)
{
    // The copy answers failure and has messages: the user reads both.
    script.CopyResult = false;
    script.Messages = QStringList{QStringLiteral("Picture 3 was skipped.")};
    // Two answers for each command, a message and then the log of messages: the first pair serves
    // the import, the second the export.
    albums.dialogs.ExpectMessage(mrOK);
    albums.dialogs.ExpectLog();
    albums.dialogs.ExpectMessage(mrOK);
    albums.dialogs.ExpectLog();
    commands.ImportAlbum();
    commands.ExportAlbum();
    EXPECT_EQ(albums.dialogs.Asked,
              (QStringList{"message 2 Not all data have been imported.", "log Importieren",
                           "message 2 Not all data have been exported.", "log Export"}));
    // Holds the lines of the latest log dialog, here the export's.
    EXPECT_EQ(albums.dialogs.LastLogLines, script.Messages);
    EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();

    // The copy raises: the error reaches the caller after undo, the update, the progress,
    // the loader and the other album are all given back; no window refreshes.
    log.clear();
    script.CopyRaises = true;
    EXPECT_THROW(commands.ImportAlbum(), Exception);
    // The same sequence as a successful import without the four window lines, so the clean-up does
    // not depend on the copy returning.
    EXPECT_EQ(log, (QStringList{"preamble", "Import dialog for Mein", "Import dialog shown", "BeginAccess",
                                "Undo off {id-Mein}", "progress Importieren", "BeginUpdate Mein",
                                "copy all Andere > Mein progress 1 option 1", "EndUpdate Mein", "progress freed",
                                "Undo on {id-Mein}", "EndAccess", "release Andere"}));
}

TEST_F(AlbumCommandsTest, TheAlbumPreferencesApplyOnlyWhenConfirmedOnAWritableAlbum)
{
    struct TCase {
        bool Ok;
        bool Reload;
        bool ReadOnly;
        QStringList After;
    };
    // The third case confirms the dialog on a read-only album: it is shown, yet nothing is
    // applied. The fourth asks for a reload but is cancelled, so the reload must be ignored as
    // well.
    const TCase cases[] = {
        {true, false, false, {"ApplyUserSettings"}},
        {true, true, false, {"ApplyUserSettings", "ReloadPictures"}},
        {true, true, true, {}},
        {false, true, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Ok << c.Reload << c.ReadOnly);
        // Read-only is fixed at construction, so each case needs its own album, and with it its
        // own window and commands.
        ComPtr<TRecordingAlbum> a(new TRecordingAlbum(log, QStringLiteral("Mein"), c.ReadOnly));
        TFakeWindow w(log, a.Get());
        TAlbumCommands cmds(w);
        albumDialogs.Ok = c.Ok;
        albumDialogs.Reload = c.Reload;
        log.clear();
        cmds.EditAlbumSettings();
        EXPECT_EQ(log, QStringList({"preamble", "settings of Mein"}) + c.After);
    }
}

TEST_F(AlbumCommandsTest, ServerManagementAndPassword)
{
    // A local album hands the dialog no server.
    commands.ManageServer();
    EXPECT_EQ(log, (QStringList{"preamble", "server management of nil"}));

    ComPtr<TFakeServer> server(new TFakeServer);
    const int user = server->NewUser(QStringLiteral("anna"));
    server->Users[user].Password = QStringLiteral("alt");
    // ChangePassword is given no user, so the one it works on is the server's current user.
    server->SetCurrentUser(user);
    ComPtr<TRecordingAlbum> onServer(new TRecordingAlbum(log, QStringLiteral("Server"), false,
                                                         ComPtr<IOrvelaServer>(server.Get())));
    TFakeWindow w(log, onServer.Get());
    TAlbumCommands cmds(w);
    log.clear();
    cmds.ManageServer();
    EXPECT_EQ(log, (QStringList{"preamble", "server management of server"}));

    // The change succeeds: the new password is set and the user is told; the user is
    // unlocked again.
    albums.dialogs.ExpectMessage(mrOK);
    cmds.ChangePassword();
    EXPECT_EQ(server->Users[user].Password, QStringLiteral("neu"));
    EXPECT_EQ(albums.dialogs.Asked, QStringList{QStringLiteral("message 2 Password change success.")});
    // The password change locks the user on the server; a lock left behind would show up in this
    // count.
    EXPECT_EQ(server->LocksHeld(), 0);

    // The server refuses the old password: the error reaches the caller, the user is
    // unlocked all the same.
    albumDialogs.OldPassword = QStringLiteral("falsch");
    // The stored password is "neu" by now, so "falsch" does not match it.
    EXPECT_THROW(cmds.ChangePassword(), Exception);
    EXPECT_EQ(server->LocksHeld(), 0);
    EXPECT_EQ(server->Users[user].Password, QStringLiteral("neu"));

    // The program's own dialog shows nothing for a local album.
    IAlbumDialogs* mine = SetAlbumDialogs(nullptr);
    // A null server is what ManageServer passes for a local album, as the first step of this test
    // shows.
    EXPECT_NO_THROW(GetAlbumDialogs().ExecuteManageServerDlg(nullptr, nullptr));
    // The double has to be back before the next step, which relies on its scripted cancel.
    SetAlbumDialogs(mine);

    // Cancelled: nothing is changed.
    albumDialogs.Ok = false;
    // The old password is still "falsch", so a command that ignored the cancel would raise here as
    // it did above.
    cmds.ChangePassword();
    EXPECT_EQ(server->LocksHeld(), 0);
    // Still the one success message: neither the refused nor the cancelled change has told the
    // user anything through a message box.
    EXPECT_EQ(albums.dialogs.Asked.size(), 1);
}
