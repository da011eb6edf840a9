// The main window's commands, offscreen, on real local albums: the new album with its
// theme tree, the recent-album and window menus, backup and restore through a recording
// backup module that the window loads from the registered program folder, the command
// states, and the map commands through recording map dialogs.

#include "AlbumTestSupport.h"

#include "app/core/OrvelaUndo.h"
#include "app/ui/AlbumCommands.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "app/ui/MainFormCommands.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/tests/support/FakeServer.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

using namespace uitest;

namespace {

using TTakeCalls = void (*)(QStringList*);
using TSetRaises = void (*)(bool);

// Notes each access call before handing it to the base class, so the log holds the calls in the
// order they were made. The log is held by reference and has to outlive every loader; the
// fixture's own log serves for that.
class TAccessLog : public TRecordingLoader {
public:
    explicit TAccessLog(QStringList& Log) : log_(Log) {}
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

// Undo and redo steps per album identifier, as the test sets them.
class TCountingUndo : public TOrvelaUndo {
public:
    std::map<QString, int> UndoSteps, RedoSteps;
    // The map's operator[] inserts a zero for an identifier it has not seen, so an album for which
    // a test sets nothing has no steps to undo or redo.
    int GetUndoCount(const QString& Identifier) override { return UndoSteps[Identifier]; }
    int GetRedoCount(const QString& Identifier) override { return RedoSteps[Identifier]; }
};

// Stands in for an album window's refresh interface. Several of these can write to one log, and
// the name put before each entry tells which window was addressed and in what order. Tests create
// them on the stack, so they call SetRefresh(nullptr) on the window before the object goes out of
// scope.
class TRecordingRefresh : public IAlbumRefresh {
public:
    TRecordingRefresh(QStringList& Log, const QString& Name) : log_(Log), name_(Name) {}
    void ReloadMaps() override { log_ << name_ + QStringLiteral(" ReloadMaps"); }
    void RefreshAll() override { log_ << name_ + QStringLiteral(" RefreshAll"); }
    void ReleaseMap() override { log_ << name_ + QStringLiteral(" ReleaseMap"); }
    void SelectMapMenuEntry(const QString& File, const QString& Config, int Index) override
    {
        // The call with three strings fills %1 to %3 in one pass and leaves %4 for the index.
        log_ << QStringLiteral("%1 SelectMapMenuEntry %2 %3 %4").arg(name_, File, Config).arg(Index);
    }

private:
    QStringList& log_;
    QString name_;
};

// Answers the map dialogs without showing them and logs the arguments it was called with. The log
// tells only whether an album was passed, as "album" or "nil", not which one.
class TRecordingMapDialogs : public IMapDialogs {
public:
    explicit TRecordingMapDialogs(QStringList& Log) : log_(Log) {}
    bool Confirm = true;
    TEditedMap Answer;
    bool ExecuteEditMapDlg(QWidget*, IOrvelaDatabase* Album, int StartIndex, int StartKind, TEditedMap& Map) override
    {
        log_ << QStringLiteral("edit map %1 %2 %3").arg(Album ? QStringLiteral("album") : QStringLiteral("nil")).arg(StartIndex).arg(StartKind);
        // Answer is copied out even when Confirm is false, so the calling command has to go by the
        // return value and not by whether Map was filled.
        Map = Answer;
        return Confirm;
    }
    void ExecuteConfigMapsDlg(QWidget*, IOrvelaDatabase* Album, int, IMapEntry*) override
    {
        log_ << QStringLiteral("organize maps ") + (Album ? QStringLiteral("album") : QStringLiteral("nil"));
    }

private:
    QStringList& log_;
};

// An album as a server keeps it: no backup capability, a server with a current user.
class TServerLikeAlbum : public TStubOrvelaDatabase {
public:
    // Capabilities are returned exactly as given. The tests pass 0 for a server album that allows
    // no backup and 0x20 for one that can. List has to be set after construction where the rights
    // matter, since GetTrustees looks it up on each call.
    TServerLikeAlbum(ComPtr<TFakeServer> Server, int Capabilities, bool ReadOnly = false)
        : server_(std::move(Server)), caps_(Capabilities), readOnly_(ReadOnly)
    {
    }
    int List = 0;
    uint8_t GetDatabaseKind() override { return dbkServer; }
    ComPtr<IOrvelaServer> GetServer() override { return ComPtr<IOrvelaServer>(server_.Get()); }
    int GetCapabilities() override { return caps_; }
    QString GetIdentifier() override { return QStringLiteral("{server-album}"); }
    QString GetFileName() override { return QStringLiteral("server.ovs"); }
    WordBool IsReadOnly() override { return ToWordBool(readOnly_); }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return server_->RightList(List); }

private:
    ComPtr<TFakeServer> server_;
    int caps_;
    bool readOnly_;
};

// The null server is what sets this album apart from the server-like one. It reports the same 0x20
// as the server albums that allow backup, so differences between the two in the state table come
// from the server and the user, not from the capabilities.
class TLocalLikeAlbum : public TStubOrvelaDatabase {
public:
    explicit TLocalLikeAlbum(bool ReadOnly) : readOnly_(ReadOnly) {}
    ComPtr<IOrvelaServer> GetServer() override { return nullptr; }
    int GetCapabilities() override { return 0x20; }
    QString GetIdentifier() override { return QStringLiteral("{local}"); }
    WordBool IsReadOnly() override { return ToWordBool(readOnly_); }

private:
    bool readOnly_;
};

// Returns the menu's texts in order, with "-" for a separator. An action without a "Tag" property
// yields an invalid variant, whose toInt() is 0, so OnlyTagged drops the fixed commands and leaves
// the entries the program adds for albums and windows.
QStringList Captions(QMenu* Menu, bool OnlyTagged)
{
    QStringList out;
    for (QAction* a : Menu->actions()) {
        if (OnlyTagged && a->property("Tag").toInt() <= 0)
            continue;
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

// Returns the positive tags in menu order and passes over separators even if they carry one, so
// the list lines up with the album or window entries alone.
QList<int> Tags(QMenu* Menu)
{
    QList<int> out;
    for (QAction* a : Menu->actions())
        if (a->property("Tag").toInt() > 0 && !a->isSeparator())
            out << a->property("Tag").toInt();
    return out;
}

class MainFormCommandsTest : public ::testing::Test {
protected:
    MainFormCommandsTest()
    {
        // The creators are replaced before a test calls Start(), so the window gets the logging
        // loader and the counting undo from its first request on. The undo object belongs to the
        // returned ComPtr; the fixture keeps only a plain pointer to it, which stays null until
        // the program asks for an undo object.
        GlobalCreators().ObjectLoader = [this](uint8_t) { return ComPtr<IObjectLoader>(new TAccessLog(log)); };
        GlobalCreators().Undo = [this] {
            undo = new TCountingUndo;
            return ComPtr<IOrvelaUndo>(undo);
        };
    }
    ~MainFormCommandsTest() override
    {
        // The window has to go before the module is unloaded, as it may still hold objects whose
        // code lies in that library. Left to the member destructors, main would be destroyed only
        // after this body had already run Unload(). It is null when a test ends without calling
        // Start(), as the skipped screenshot test does.
        if (main) {
            main->close();
            main.reset();
        }
        module.Unload();
    }

    // The program folder the registry names holds the recording backup module (or none).
    void RegisterBackupModule(bool Present)
    {
        // Has to run before Start(), because the window looks for the module in the folder
        // registered here. The folder is registered in either case; with Present false it simply
        // contains no library, and takeCalls and setRaises stay null.
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Fotarium"), true));
        reg.WriteString(QStringLiteral("InstallDir"), programDir.path());
        if (!Present)
            return;
        const QString library = programDir.filePath(QStringLiteral("liborvelabackup.so"));
        ASSERT_TRUE(QFile::link(platform::buildinfo::BinDir() + QStringLiteral("/" APP_UI_TESTS_RECORDING_BACKUP_MODULE),
                                library));
        // The test loads the library through the same path the window uses, so that the two
        // functions fetched here work on the same recorded state as the window's calls.
        module.Load(library);
        takeCalls = reinterpret_cast<TTakeCalls>(module.RequireProc("TakeBackupCalls"));
        setRaises = reinterpret_cast<TSetRaises>(module.RequireProc("SetBackupRaises"));
        // The library's state may survive from an earlier test in the same process, so raising is
        // switched off and the calls recorded so far are fetched and thrown away.
        setRaises(false);
        QStringList old;
        takeCalls(&old);
    }
    // Settings, registry entries and replaced dialogs that the window reads while it is built must
    // be in place before this call. The events are processed once so that the window has been
    // shown and laid out when the test goes on.
    void Start()
    {
        main = std::make_unique<TMainForm>(QStringList());
        main->resize(1200, 800);
        main->show();
        QCoreApplication::processEvents();
    }
    // Fetching the calls also empties the module's record, so each check sees only what happened
    // since the previous one. Needs RegisterBackupModule(true) first, since takeCalls is null
    // otherwise.
    QStringList BackupCalls()
    {
        QStringList calls;
        takeCalls(&calls);
        return calls;
    }
    QString Album(const QString& Name)
    {
        return albums.NewAlbum(Name);
    }
    void ExpectNoUnexpectedQuestion()
    {
        EXPECT_TRUE(albums.dialogs.Unexpected.isEmpty()) << albums.dialogs.Unexpected.join(u'\n').toStdString();
    }

    // Members are destroyed in reverse order, so log, declared first, outlives the window and the
    // other members that may still write to it while they are torn down.
    QStringList log;
    TLocalAlbums albums;
    TCountingUndo* undo = nullptr;
    QTemporaryDir programDir;
    TModuleLibrary module;
    TTakeCalls takeCalls = nullptr;
    TSetRaises setRaises = nullptr;
    std::unique_ptr<TMainForm> main;
};

} // namespace

TEST_F(MainFormCommandsTest, ANewAlbumStartsWithTheThemeTreeAndOpens)
{
    Start();
    const QString file = albums.Path(QStringLiteral("Neu.ova"));
    albums.dialogs.ExpectSaveFile(file);
    main->miFileNew->trigger();
    ExpectNoUnexpectedQuestion();
    ASSERT_EQ(main->AlbumForms().size(), 1);
    EXPECT_EQ(main->ActiveAlbumForm()->windowTitle(), QStringLiteral("Neu.ova"));

    // Through the album model: five top-level themes, two different "House" themes.
    IOrvelaDatabase* album = main->ActiveAlbumForm()->AlbumDatabase();
    QStringList top;
    std::map<QString, ComPtr<IOrvelaTag>> byName;
    // The filter is set on a clone, not on the collection GetTags() returned. A null Parent
    // selects the themes at the top of the tree.
    ComPtr<IOrvelaTags> tags = album->GetTags()->Clone(WordFalse);
    tags->GetFilter()->SetProperty(QStringLiteral("Parent"), Variant::Null());
    for (ComPtr<IOrvelaTag> tag = tags->First(); tag; tag = tags->Next()) {
        top << tag->GetAttribute(QStringLiteral("Name")).AsString();
        byName[top.last()] = tag;
    }
    top.sort();
    EXPECT_EQ(top.join(u',').toStdString(), "Events,Items,Other,People,Places");
    // Looks only at direct children and returns the first with that name, or null. The two "House"
    // themes are therefore reached through their parents: one under "Places", "at Home", the other
    // directly under "Items".
    auto child = [](IOrvelaTag* Parent, const QString& Name) -> ComPtr<IOrvelaTag> {
        ComPtr<IOrvelaTags> children = Parent->GetChildren();
        for (ComPtr<IOrvelaTag> tag = children->First(); tag; tag = children->Next())
            if (tag->GetAttribute(QStringLiteral("Name")).AsString() == Name)
                return tag;
        return nullptr;
    };
    ComPtr<IOrvelaTag> home = child(byName["Places"].Get(), QStringLiteral("at Home"));
    ASSERT_TRUE(home);
    ComPtr<IOrvelaTag> house1 = child(home.Get(), QStringLiteral("House"));
    ComPtr<IOrvelaTag> house2 = child(byName["Items"].Get(), QStringLiteral("House"));
    ASSERT_TRUE(house1 && house2);
    // Equal names must not lead to one shared theme: the ids have to differ, and each theme must
    // carry its own fixed identifier.
    EXPECT_NE(house1->GetId(), house2->GetId());
    EXPECT_EQ(house1->GetIdentifier(), Guid::FromString("{B85FA04B-488C-4cbd-9DC9-57977977C678}"));
    EXPECT_EQ(house2->GetIdentifier(), Guid::FromString("{817609A7-0E1C-4438-A901-660199585ECD}"));

    // The file of an open album window is refused (names compared without case), and
    // nothing is created.
    const QString shouting = albums.Path(QStringLiteral("NEU.ova"));
    albums.dialogs.ExpectSaveFile(shouting);
    albums.dialogs.ExpectMessage(mrOK);
    main->miFileNew->trigger();
    EXPECT_EQ(albums.dialogs.Asked.last(),
              QStringLiteral("message 1 Album is opened in Fotarium.\r\nYou must close this album bevor you can overwrite it."));
    // Where file names are case-sensitive, NEU.ova is a different file from Neu.ova, so this would
    // show a second album created beside the open one.
    EXPECT_FALSE(QFileInfo::exists(shouting));
    EXPECT_EQ(main->AlbumForms().size(), 1);
    // Cancelled: nothing happens.
    albums.dialogs.ExpectSaveFile(QString());
    // The count is taken before the command: exactly one more entry means that the save dialog was
    // asked and no message followed the cancel.
    const qsizetype asked = albums.dialogs.Asked.size();
    main->miFileNew->trigger();
    EXPECT_EQ(albums.dialogs.Asked.size(), asked + 1);
    ExpectNoUnexpectedQuestion();

    // The album's engine keeps its file locked while it is open.
    main->AlbumForms().first()->close();
    // A closed window is deleted through a deferred delete, which waits for the event loop.
    // Sending those events here destroys the window at once and with it lets go of the album, so
    // that the file can be read below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Read back from the album's database file by an independent reader.
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // Without the sqlite3 program this part is left out and the test still passes on the checks
    // above.
    if (!sqlite.isEmpty()) {
        const QString db = albums.Path(QStringLiteral("Neu-Fotoalbum-Dateien/Datenbank/Album.db"));
        QProcess p;
        p.start(sqlite, {QStringLiteral("-readonly"), db,
                         QStringLiteral("SELECT upper(t.UUID) || '|' || t.Name || '|' || upper(ifnull(p.UUID, '')) "
                                        "FROM Tags t LEFT JOIN Tags p ON p.ID = t.Parent ORDER BY t.ID")});
        ASSERT_TRUE(p.waitForFinished(10000));
        QStringList expected;
        std::array<QString, 3> parents;
        for (const TDefaultTheme& t : NewAlbumThemes) {
            // parents holds the latest identifier seen at each of the levels 1 to 3. A level 2
            // theme is stored in parents[1] and takes parents[0] as its parent; a level 1 theme
            // gets an empty parent field. This works only while every theme in the table comes
            // after its parent and before the next theme of the parent's level.
            parents[size_t(t.Level - 1)] = QString::fromLatin1(t.Identifier).toUpper();
            expected << parents[size_t(t.Level - 1)] + u'|' + QString::fromLatin1(t.Name) + u'|' +
                            (t.Level > 1 ? parents[size_t(t.Level - 2)] : QString());
        }
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString(), expected.join(u'\n').toStdString())
            << p.readAllStandardError().toStdString();
    }

}

TEST_F(MainFormCommandsTest, TheRecentMenuStandsBetweenTwoSeparatorsAboveQuit)
{
    TUserSettings* settings = GetUserSettings();
    settings->SetMaxRecent(5);
    QStringList files;
    for (int i = 1; i <= 5; ++i)
        files << Album(QStringLiteral("Album%1.ova").arg(i));
    // The album added last stands at the top, so adding Album5 first and Album1 last puts them in
    // the menu as 1 to 5.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        settings->AddRecent(*it);
    Start();
    main->UpdateMenus();
    QStringList shown = Captions(main->miFile, false);
    const qsizetype sep4 = main->miFile->actions().indexOf(main->miFileSep4);
    shown = shown.mid(sep4);
    // From miFileSep4 on there are eight actions: that separator, five albums, the second
    // separator and "&Quit". The entries thus stand at sep4 + 1 to sep4 + 5.
    ASSERT_EQ(shown.size(), 8);
    EXPECT_EQ(shown.first(), QStringLiteral("-"));
    for (int i = 1; i <= 5; ++i)
        EXPECT_TRUE(shown[i].startsWith(QStringLiteral("&%1  ").arg(i))) << shown[i].toStdString();
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("Album1.ova")));
    EXPECT_EQ(shown[6], QStringLiteral("-"));
    EXPECT_EQ(shown[7], QStringLiteral("&Quit"));
    EXPECT_EQ(Tags(main->miFile), (QList<int>{1, 2, 3, 4, 5}));

    // The third entry opens its album.
    main->miFile->actions()[sep4 + 3]->trigger();
    ASSERT_EQ(main->AlbumForms().size(), 1);
    EXPECT_EQ(main->ActiveAlbumForm()->windowTitle(), QStringLiteral("Album3.ova"));

    // An album deleted meanwhile leaves the list with the error.
    main->AlbumForms().first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main->UpdateMenus();
    QFile::remove(files[4]);
    // Album5 was added before the others and is still the oldest, so it has the last index, 4, and
    // its action stands at sep4 + 5. The assertion makes sure of this before the entry is
    // triggered.
    const qsizetype index = settings->GetRecentCount() - 1;
    ASSERT_EQ(settings->GetRecent(int(index)), files[4]);
    main->miFile->actions()[sep4 + 1 + index]->trigger();
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 1 File '%1' not found").arg(files[4]));
    EXPECT_EQ(settings->GetRecentCount(), 4);
    // One album fewer than before: two separators, four albums and "&Quit".
    EXPECT_EQ(Captions(main->miFile, false).mid(sep4).size(), 7);

    // None: one separator above "&Quit".
    for (const QString& f : files)
        settings->RemoveRecent(f);
    main->UpdateMenus();
    EXPECT_EQ(Captions(main->miFile, false).mid(sep4), (QStringList{"-", "&Quit"}));
}

TEST_F(MainFormCommandsTest, TheWindowMenuKeepsWindowNumbersAndRenumbersPositions)
{
    const QString a = Album(QStringLiteral("Erstes.ova"));
    const QString b = Album(QStringLiteral("Zweites.ova"));
    const QString c = Album(QStringLiteral("Drittes.ova"));
    Start();
    // Before any album window: no entries, not even their separator.
    EXPECT_EQ(Captions(main->miWindow, false).last(), QStringLiteral("&Minimize all"));
    for (const QString& f : {a, b, c})
        main->Logic().OpenAlbum(f, false);
    ASSERT_EQ(main->AlbumForms().size(), 3);
    EXPECT_EQ(Captions(main->miWindow, true),
              (QStringList{"&1  Erstes.ova", "&2  Zweites.ova", "&3  Drittes.ova"}));
    main->AlbumForms()[1]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Fetched after the window is gone, because closing it changes the entries. The same action
    // pointers are used after the window switches below, so switching has to move the check mark
    // without rebuilding the entries.
    const QList<QAction*> items = main->miWindow->actions();
    EXPECT_EQ(Captions(main->miWindow, false).mid(4), (QStringList{"-", "&1  Erstes.ova", "&2  Drittes.ova"}));
    // The caption shows the position and the tag keeps the window number: with window 2 closed,
    // "Drittes.ova" moves up to "&2" but still carries tag 3. The entry finds its window by that
    // number, so renumbering the captions does not redirect it.
    EXPECT_EQ(Tags(main->miWindow), (QList<int>{1, 3}));
    // Another window is brought to the front first, so that the entry triggered next really has to
    // switch.
    main->AlbumForms()[0]->BringToFront();
    items.last()->trigger();
    ASSERT_TRUE(main->ActiveAlbumForm());
    EXPECT_EQ(main->ActiveAlbumForm()->WindowNumber(), 3);
    EXPECT_TRUE(items.last()->isChecked());
    EXPECT_FALSE(items[items.size() - 2]->isChecked());
}

TEST_F(MainFormCommandsTest, BackupRunsInsideTheModuleAndTheLoaderLock)
{
    RegisterBackupModule(true);
    const QString file = Album(QStringLiteral("Sicher.ova"));
    Start();
    ASSERT_TRUE(main->BackupModule());
    main->UpdateCommands();
    EXPECT_TRUE(main->miFileBackup->isVisible());
    EXPECT_FALSE(main->miFileBackup->isEnabled()); // no album
    main->Logic().OpenAlbum(file, false);
    main->UpdateCommands();
    EXPECT_TRUE(main->miFileBackup->isEnabled());
    EXPECT_TRUE(main->miFileRestore->isEnabled());

    // Opening the album may have used the loader too; clearing the log leaves only the accesses
    // made by the backup.
    log.clear();
    main->miFileBackup->trigger();
    EXPECT_EQ(BackupCalls(), (QStringList{"Initialize window 1 client 1 lists 1", "Backup Sicher.ova", "Finalize"}));
    EXPECT_EQ(log, (QStringList{"BeginAccess", "EndAccess"}));

    // The module raises: it is finalised and the lock given back all the same; the error
    // is shown.
    setRaises(true);
    albums.dialogs.ExpectMessage(mrOK);
    log.clear();
    main->miFileBackup->trigger();
    EXPECT_EQ(BackupCalls(), (QStringList{"Initialize window 1 client 1 lists 1", "Backup Sicher.ova", "Finalize"}));
    EXPECT_EQ(log, (QStringList{"BeginAccess", "EndAccess"}));
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 1 The backup failed."));

    // Restore into the album that allows it; the window reloads everything.
    QStringList refreshes;
    TRecordingRefresh refresh(refreshes, QStringLiteral("Sicher"));
    main->ActiveAlbumForm()->SetRefresh(&refresh);
    main->miFileRestore->trigger();
    EXPECT_EQ(BackupCalls(), (QStringList{"Initialize window 1 client 1 lists 1", "Restore Sicher.ova", "Finalize"}));
    EXPECT_EQ(refreshes, QStringList{QStringLiteral("Sicher RefreshAll")});
    // refresh lives on this function's stack while the window lasts until the fixture is
    // destroyed, so the window must let go of it here.
    main->ActiveAlbumForm()->SetRefresh(nullptr);
    ExpectNoUnexpectedQuestion();
}

TEST_F(MainFormCommandsTest, RestoreWithoutARestorableAlbumMakesANewOne)
{
    RegisterBackupModule(true);
    const QString local = Album(QStringLiteral("Lokal.ova"));
    Start();
    // No album window, and the user cancels the new album: "No album opened.", the module
    // is finalised.
    // (The menu item is disabled then; the command itself still handles it.)
    albums.dialogs.ExpectSaveFile(QString());
    // Calling the handler directly bypasses the disabled menu item, on which trigger() would do
    // nothing, and lets the error reach the test as an exception instead of a message box.
    try {
        main->miFileRestoreClick();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No album opened."));
    }
    // The module is initialised before the program looks for an album, so Finalize has to follow
    // even though no Restore took place.
    EXPECT_EQ(BackupCalls(), (QStringList{"Initialize window 1 client 1 lists 1", "Finalize"}));

    // A server-like album is active: a new local album is made first and receives the
    // backup; it has no default themes.
    main->Logic().OpenAlbum(local, false);
    TAlbumForm* form = main->ActiveAlbumForm();
    ASSERT_TRUE(form);
    ComPtr<TFakeServer> server(new TFakeServer);
    server->SetCurrentUser(server->NewUser(QStringLiteral("anna")));
    // The window's database is swapped for one with capabilities 0, into which nothing can be
    // restored. The real one is kept in a variable and put back right after the command, so that
    // the window later closes with its own album.
    ComPtr<IOrvelaDatabase> real = form->Logic().State.FDatabase;
    form->Logic().State.FDatabase = ComPtr<IOrvelaDatabase>(new TServerLikeAlbum(server, 0));
    const QString restored = albums.Path(QStringLiteral("Wiederhergestellt.ova"));
    albums.dialogs.ExpectSaveFile(restored);
    // EXPECT_NO_THROW catches an exception and lets the test go on, so the line that puts the real
    // database back is reached in any case.
    EXPECT_NO_THROW(main->miFileRestoreClick());
    form->Logic().State.FDatabase = real;
    EXPECT_EQ(BackupCalls(),
              (QStringList{"Initialize window 1 client 1 lists 1", "Restore Wiederhergestellt.ova", "Finalize"}));
    ASSERT_EQ(main->AlbumForms().size(), 2);
    EXPECT_EQ(main->ActiveAlbumForm()->windowTitle(), QStringLiteral("Wiederhergestellt.ova"));
    int themes = 0;
    // FirstEx reports the number of themes through its argument. An album made by the New command
    // would have its default theme tree here; the one made to receive a backup has to be empty.
    main->ActiveAlbumForm()->AlbumDatabase()->GetTags()->FirstEx(themes);
    EXPECT_EQ(themes, 0);
    ExpectNoUnexpectedQuestion();
}

TEST_F(MainFormCommandsTest, WithoutTheModuleLibraryTheBackupItemsAreHidden)
{
    RegisterBackupModule(false);
    Start();
    EXPECT_FALSE(main->BackupModule());
    main->Logic().OpenAlbum(Album(QStringLiteral("Ohne.ova")), false);
    main->UpdateCommands();
    // isVisible() on an action is its own setting and does not depend on an open menu. The
    // separator is checked as well, since it would otherwise remain without the items it sets
    // apart.
    for (QAction* item : {main->miFileBackup, main->miFileRestore, main->miFileSep3})
        EXPECT_FALSE(item->isVisible()) << item->objectName().toStdString();
}

TEST(MainCommandStatesTest, TheRulesForNoLocalReadOnlyAndServerAlbums)
{
    ComPtr<TFakeServer> server(new TFakeServer);
    const int admin = server->NewUser(QStringLiteral("admin"), 1);
    const int reader = server->NewUser(QStringLiteral("leser"), 0);
    const int list = server->NewList(QStringLiteral("Album"));
    // Only the administrator is assigned to the list; the reader has no entry of its own in it.
    server->Assign(list, {false, admin}, 0xC0);
    ComPtr<TOrvelaUndo> undo(new TOrvelaUndo);
    struct TCase {
        const char* Name;
        ComPtr<IOrvelaDatabase> Album;
        int User;
        // Close, Import, Export, BackupRestore, PrefAlbum, PrefServerVisible, PrefServerEnabled,
        // PrefPasswordVisible, Search, PicImport, Windows
        std::array<bool, 11> States;
    };
    auto onServer = [&](int Caps, bool ReadOnly) {
        auto* a = new TServerLikeAlbum(server, Caps, ReadOnly);
        a->List = list;
        return ComPtr<IOrvelaDatabase>(a);
    };
    // Compared with the local album, the read-only one loses only Import and PicImport and keeps
    // BackupRestore. A read-only server album opened by the reader also loses BackupRestore and
    // has PrefServer visible but disabled. With capabilities 0 the administrator's row differs
    // from the one above it in BackupRestore alone. The empty braces for "no album" mean that all
    // states are false.
    const TCase cases[] = {
        {"no album", nullptr, 0, {}},
        {"local", ComPtr<IOrvelaDatabase>(new TLocalLikeAlbum(false)), 0,
         {true, true, true, true, true, false, false, false, true, true, true}},
        {"read-only", ComPtr<IOrvelaDatabase>(new TLocalLikeAlbum(true)), 0,
         {true, false, true, true, true, false, false, false, true, false, true}},
        {"server, administrator", onServer(0x20, false), admin,
         {true, true, true, true, true, true, true, true, true, true, true}},
        {"server, reader", onServer(0x20, true), reader,
         {true, false, true, false, true, true, false, true, true, false, true}},
        {"server without backup", onServer(0, false), admin,
         {true, true, true, false, true, true, true, true, true, true, true}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The server albums share one server, so the user has to be set for each case just before
        // the states are worked out.
        server->SetCurrentUser(c.User);
        const TMainCommandStates s = MainCommandStates(c.Album.Get(), undo.Get());
        // The order has to match the list in TCase: both sides are plain arrays of bool, so
        // swapped entries would still compile and only give misleading results.
        const std::array<bool, 11> got{s.Close,     s.Import,   s.Export, s.BackupRestore, s.PrefAlbum,
                                       s.PrefServerVisible, s.PrefServerEnabled, s.PrefPasswordVisible,
                                       s.Search,    s.PicImport, s.Windows};
        EXPECT_EQ(got, c.States);
        // The undo object is a fresh one without recorded steps, so neither command may be enabled
        // for any album.
        EXPECT_FALSE(s.Undo);
        EXPECT_FALSE(s.Redo);
    }
}

TEST_F(MainFormCommandsTest, UndoAndRedoFollowTheActiveWindowOnTheNextIdleTurn)
{
    const QString a = Album(QStringLiteral("MitSchritten.ova"));
    const QString b = Album(QStringLiteral("OhneSchritte.ova"));
    Start();
    main->UpdateCommands();
    for (QWidget* w : std::initializer_list<QWidget*>{main->tbbEditUndo, main->tbbEditRedo, main->tbbPicSearch,
                                                      main->tbbPicImport, main->tbbFilePrefAlbum})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(main->miFileClose->isEnabled());
    EXPECT_FALSE(main->miWindowOverlap->isEnabled());
    EXPECT_FALSE(main->miFilePrefServer->isVisible());
    try {
        main->tbbPicSearchClick();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("You need to open an album first."));
    }
    main->Logic().OpenAlbum(a, false);
    main->Logic().OpenAlbum(b, false);
    // The pointer is set only when the program first asks for its undo object, which must have
    // happened before the steps can be entered.
    ASSERT_TRUE(undo);
    TAlbumForm* first = main->AlbumForms()[0];
    TAlbumForm* second = main->AlbumForms()[1];
    // Steps are entered for the first album alone; the second one is never set and therefore reads
    // as 0.
    undo->UndoSteps[first->AlbumDatabase()->GetIdentifier()] = 2;
    undo->RedoSteps[first->AlbumDatabase()->GetIdentifier()] = 1;
    first->BringToFront();
    // Called by hand in place of an idle turn. The buttons are brought up to date here and not
    // when a window comes to the front, so after the switch to the second window they still show
    // the first album's state until the next call.
    main->usrAppEventsIdle();
    EXPECT_TRUE(main->tbbEditUndo->isEnabled());
    EXPECT_TRUE(main->tbbEditRedo->isEnabled());
    EXPECT_TRUE(main->tbbPicSearch->isEnabled());
    EXPECT_TRUE(main->miFileClose->isEnabled());
    second->BringToFront();
    EXPECT_TRUE(main->tbbEditUndo->isEnabled()); // until the idle turn
    main->usrAppEventsIdle();
    EXPECT_FALSE(main->tbbEditUndo->isEnabled());
    EXPECT_FALSE(main->tbbEditRedo->isEnabled());
}

TEST_F(MainFormCommandsTest, TheMapCommandsRunTheMapDialogsAndReloadEveryWindow)
{
    TRecordingMapDialogs dialogs(log);
    // The previous dialogs are kept and put back at the end, because the program would otherwise
    // go on pointing to an object on this function's stack.
    IMapDialogs* previous = SetMapDialogs(&dialogs);
    Start();
    main->Logic().OpenAlbum(Album(QStringLiteral("Karte1.ova")), false);
    main->Logic().OpenAlbum(Album(QStringLiteral("Karte2.ova")), false);
    TRecordingRefresh one(log, QStringLiteral("1"));
    TRecordingRefresh two(log, QStringLiteral("2"));
    main->AlbumForms()[0]->SetRefresh(&one);
    main->AlbumForms()[1]->SetRefresh(&two);
    log.clear();
    dialogs.Answer = {QStringLiteral("/maps/Alpen.kor"), QStringLiteral("<KartivaMap/>"), 3, 6};
    main->miMapLoad->trigger();
    dialogs.Answer.Kind = 5;
    main->miMapLoad->trigger();
    dialogs.Confirm = false;
    main->miMapLoad->trigger();
    main->miMapOrganize->trigger();
    // Each confirmed load reloads the maps in both windows and then selects the entry in the
    // active one only, the second. With the first answer the index passed is 3; once Kind is 5 it
    // is -1. The cancelled load leaves nothing but its dialog line. Organizing releases the map in
    // both windows before the dialog runs and reloads it afterwards, so this order matters as much
    // as the calls.
    EXPECT_EQ(log, (QStringList{"edit map album -1 4", "1 ReloadMaps", "2 ReloadMaps",
                                "2 SelectMapMenuEntry /maps/Alpen.kor <KartivaMap/> 3", "edit map album -1 4",
                                "1 ReloadMaps", "2 ReloadMaps", "2 SelectMapMenuEntry /maps/Alpen.kor <KartivaMap/> -1",
                                "edit map album -1 4", "1 ReleaseMap", "2 ReleaseMap", "organize maps album",
                                "1 ReloadMaps", "2 ReloadMaps"}));
    for (TAlbumForm* f : main->AlbumForms())
        f->SetRefresh(nullptr);
    SetMapDialogs(previous);
    ExpectNoUnexpectedQuestion();
}

TEST_F(MainFormCommandsTest, TheMenuBarTakesTheAlbumWindowsMenusByGroup)
{
    Start();
    auto titles = [this] {
        QStringList out;
        for (QAction* a : main->mnubarMain->actions())
            out << a->text();
        return out;
    };
    EXPECT_EQ(titles(), (QStringList{"&File", "&Map", "&Window", "&Help"}));
    main->Logic().OpenAlbum(Album(QStringLiteral("Menue.ova")), false);
    const QStringList merged = titles();
    ASSERT_GE(merged.size(), 4);
    EXPECT_EQ(merged.first(), QStringLiteral("&File"));
    // The album window's menus are merged in and not appended: "&File" stays first, "&Window" and
    // "&Help" stay last, and "&View" comes before the main window's own "&Map".
    EXPECT_EQ(merged.mid(merged.size() - 2), (QStringList{"&Window", "&Help"}));
    EXPECT_LT(merged.indexOf(QStringLiteral("&View")), merged.indexOf(QStringLiteral("&Map")));
    main->AlbumForms().first()->close();
    // The window has to be really destroyed, not merely closed, before the menu bar is compared
    // with its first state again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(titles(), (QStringList{"&File", "&Map", "&Window", "&Help"}));
}

// The main window with two album windows and its File menu open, for people to look at.
// Under Xvfb (QT_QPA_PLATFORM=xcb) the screen is grabbed; offscreen the menu is drawn
// over the window at its place.
TEST_F(MainFormCommandsTest, Screenshot)
{
    // Runs only when this variable names a folder; otherwise the test is skipped before any album
    // or window is made.
    const QString dir = qEnvironmentVariable("FOTARIUM_MAIN_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "FOTARIUM_MAIN_SHOTS not set";
    TUserSettings* settings = GetUserSettings();
    const QString a = Album(QStringLiteral("Urlaub 2025.ova"));
    const QString b = Album(QStringLiteral("Familie.ova"));
    // This album is put in the recent list but not opened, so the File menu has an entry for an
    // album without a window.
    settings->AddRecent(Album(QStringLiteral("Archiv.ova")));
    Start();
    main->move(0, 0);
    main->Logic().OpenAlbum(a, false);
    main->Logic().OpenAlbum(b, false);
    main->UpdateAll();
    QCoreApplication::processEvents();
    // The lower left corner of the "&File" title in screen coordinates, where the menu would drop
    // down if clicked.
    const QPoint at = main->mnubarMain->mapToGlobal(main->mnubarMain->actionGeometry(main->miFile->menuAction()).bottomLeft());
    // popup() returns at once, unlike exec(), so the test can go on; the wait gives the menu time
    // to be painted.
    main->miFile->popup(at);
    QTest::qWait(300);
    QImage shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    } else {
        shot = main->grab().toImage();
        QPainter p(&shot);
        // The menu is a window of its own and missing from main->grab(), so it is drawn in
        // afterwards, with its screen position turned back into window coordinates. The painter
        // ends with this block, before the image is saved.
        p.drawPixmap(main->mapFromGlobal(at), main->miFile->grab());
    }
    main->miFile->hide();
    const QString file = QDir(dir).filePath(QStringLiteral("main-window-file-menu.png"));
    ASSERT_TRUE(shot.save(file));
    std::printf("%s\n", qPrintable(file));
}
