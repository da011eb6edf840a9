// The import assistant's logic against a real local album in a temporary folder.

#include "app/import/ImportAssistant.h"
#include "common/graphics/KorGraphics.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

using namespace cattest;

namespace {

// Gives each test an empty local album. Tests add their categories and set album options before
// FillPages or FormShow, because that is when the pages take them in.
class ImportAssistantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Import.ova"));
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // The fixture drops its own reference before the albums are closed.
        album.Reset();
        albums.CloseAll();
    }
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
};

// Runs OK with one source and no choice made, which fixes the values an untouched assistant hands
// on: ids of 0, no themes and no conversion.
TEST_F(ImportAssistantTest, NewDialogDefaultsOnOk)
{
    TImportAssistantLogic logic(album.Get());
    logic.FillPages();
    // Filled pages are not enough for OK; it takes at least one source.
    EXPECT_FALSE(logic.OkEnabled());
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    EXPECT_TRUE(logic.OkEnabled());
    ASSERT_TRUE(logic.Commit());
    const TNewPictureDefaults& d = logic.Defaults;
    EXPECT_EQ(d.StorageMode, 255);
    EXPECT_EQ(d.TitleMode, 0);
    EXPECT_EQ(d.DateMode, 0);
    EXPECT_FALSE(d.Convert);
    EXPECT_EQ(d.SaveFormat, ImageFormatJPEG);
    EXPECT_EQ(d.FolderId, 0);
    EXPECT_EQ(d.RouteId, 0);
    EXPECT_EQ(d.ProjectId, 0);
    EXPECT_TRUE(d.ThemeIds.empty());
    // Commit moves the entries from List to Sources, so one side gains what the other loses.
    ASSERT_EQ(logic.Sources.size(), 1u);
    EXPECT_TRUE(logic.List.empty());
}

// Folders hold one choice and exclude the structure box; themes hold many, and their result
// follows the tree and not the order of the clicks.
TEST_F(ImportAssistantTest, OneChoiceForFoldersManyThemesInTreeOrder)
{
    ComPtr<IOrvelaFolder> urlaub = AddFolder(album.Get(), QStringLiteral("Urlaub"));
    ComPtr<IOrvelaFolder> arbeit = AddFolder(album.Get(), QStringLiteral("Arbeit"));
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaTag> berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    ComPtr<IOrvelaTag> auto_ = AddTheme(album.Get(), QStringLiteral("Auto"));
    TImportAssistantLogic logic(album.Get());
    logic.FillPages();

    TAssignPage& f = logic.Folders;
    const int u = f.FindNode({ckFolder, 2, urlaub->GetId()});
    const int a = f.FindNode({ckFolder, 2, arbeit->GetId()});
    ASSERT_GE(u, 0);
    ASSERT_GE(a, 0);
    // The box and a checked folder switch each other off. Box on, check Urlaub: the box goes off.
    // Check Arbeit: Urlaub goes off. Box on again: the list is empty.
    f.SetCreateStructure(true);
    f.ToggleState(u);
    EXPECT_FALSE(f.CreateStructure) << "a checked folder unchecks the structure box";
    f.ToggleState(a);
    EXPECT_EQ(f.AllocationList(), QStringList{QStringLiteral("Folders\\Arbeit")});
    f.SetCreateStructure(true);
    EXPECT_TRUE(f.AllocationList().isEmpty()) << "the box clears the folder choice";
    // Arbeit is checked once more because the box has just cleared it, and Commit below must find
    // it.
    f.ToggleState(a);

    TAssignPage& t = logic.Themes;
    // Checked in the order Berge, Auto, Natur, which is neither the order of creation nor that of
    // the tree, so a result kept in click order would fail.
    for (const auto& theme : {berge, auto_, natur})
        t.ToggleState(t.FindNode({ckTheme, 2, theme->GetId()}));
    EXPECT_EQ(t.AllocationList(), (QStringList{QStringLiteral("Themes\\Auto"), QStringLiteral("Themes\\Natur"),
                                               QStringLiteral("Themes\\Natur\\Berge")}));
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.FolderId, arbeit->GetId());
    // Tree order: the order the album lists them, children after their parent.
    std::vector<int32_t> expected;
    // Each theme in the album was checked, so the expected ids are those of the theme nodes as
    // they stand. The NodeType test leaves out the root, which is no theme.
    for (const TAssignPage::TNode& n : t.Nodes)
        if (n.Key.NodeType == 2)
            expected.push_back(n.Key.Id);
    // The fixed count keeps the comparison below from passing on two empty or two equally short
    // lists.
    EXPECT_EQ(logic.Defaults.ThemeIds.size(), 3u);
    EXPECT_EQ(logic.Defaults.ThemeIds, expected);
}

// A preset counts as a choice without a click, and a page hidden by an album option gives nothing
// to the result.
TEST_F(ImportAssistantTest, PresetCategoryAndHiddenRoutes)
{
    ComPtr<IOrvelaProject> projekt = AddProject(album.Get(), QStringLiteral("Projekt"));
    ComPtr<IOrvelaRoute> route = AddRoute(album.Get(), QStringLiteral("Tour"));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    TImportAssistantLogic logic(album.Get());
    const TCategoryKey preset{ckProject, 2, projekt->GetId()};
    logic.PresetCategory = &preset;
    logic.FillPages();
    EXPECT_FALSE(logic.RoutesShown);
    // Set directly on the hidden page, as a leftover choice would be. CreateRoutes must still come
    // out false, so Commit has to look at RoutesShown and not at the box alone.
    logic.Routes.CreateStructure = true;
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.ProjectId, projekt->GetId());
    EXPECT_EQ(logic.Defaults.RouteId, 0);
    EXPECT_FALSE(logic.Defaults.CreateRoutes);
}

// A date is taken as typed and checked on Commit. A refused Commit leaves the entries where they
// were, so the user can correct the text and press OK again.
TEST_F(ImportAssistantTest, InvalidGermanDateKeepsTheDialogOpen)
{
    TImportAssistantLogic logic(album.Get());
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    logic.DateEdited(QStringLiteral("31.02.2024"));
    // Editing the text selects this mode at once, even though February has no day 31.
    EXPECT_EQ(logic.DateMode, 2);
    // Answers have to be queued before the call that asks. Finished then tells whether the
    // question really came.
    albums.dialogs.ExpectMessage(mrOK);
    EXPECT_FALSE(logic.Commit());
    EXPECT_TRUE(albums.dialogs.Finished());
    EXPECT_EQ(logic.List.size(), 1u) << "nothing moved";
    logic.DateEdited(QStringLiteral("24.12.2024 18:30"));
    ASSERT_TRUE(logic.Commit());
    // Dates are day numbers with the time as a fraction: 24.12.2024 is day 45650, and 18:30 is
    // 18.5 / 24 = 0.7708. The tolerance of 1e-6 days is under a tenth of a second.
    EXPECT_NEAR(logic.Defaults.Date, 45650 + 18.5 / 24, 1e-6);
}

TEST_F(ImportAssistantTest, FilesAndAFolderGiveKinds001)
{
    const QString folder = albums.dir.filePath(QStringLiteral("bilder"));
    // The folder is really made on disk, while the two /x paths are just names. The third pick has
    // to come out as a folder and the others as files.
    QDir().mkpath(folder);
    TImportAssistantLogic logic(album.Get());
    albums.dialogs.ExpectOpenFile({QStringLiteral("/x/a.jpg"), QStringLiteral("/x/b.jpg"), folder}, 0, false, true);
    logic.btnPicsFilesClick();
    EXPECT_EQ(albums.dialogs.LastFileRequest.Options, 0xE2);
    ASSERT_EQ(logic.List.size(), 3u);
    EXPECT_EQ(logic.List[0]->Kind, idkFile);
    EXPECT_EQ(logic.List[1]->Kind, idkFile);
    EXPECT_EQ(logic.List[2]->Kind, idkFolder);
    EXPECT_EQ(TImportAssistantLogic::Label(*logic.List[2]), folder + QStringLiteral(" (incl. subfolders)"));
    // Selected runs parallel to List, one flag for each entry, so it is sized to the three entries
    // before one is set.
    logic.Selected.assign(3, false);
    logic.Selected[2] = true;
    // Entry 2 was the last one. With it gone, two entries remain and the selection falls on index
    // 1 instead of vanishing, so Delete can be pressed again.
    logic.DeleteSelected();
    EXPECT_EQ(logic.Selected, (std::vector<bool>{false, true})) << "the new last entry";
}

// Follows one logic through three kinds of clipboard content: a picture, which needs a file of its
// own, then file URLs, then text, which is refused.
TEST_F(ImportAssistantTest, ClipboardPictureGoesToAPrivateBmpRemovedWithItsEntry)
{
    TImportAssistantLogic logic(album.Get());
    QMimeData data;
    // Width and height differ, so a picture written with its sides swapped would be noticed.
    QImage image(37, 21, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    data.setImageData(image);
    logic.AddFromClipboard(&data);
    ASSERT_EQ(logic.List.size(), 1u);
    EXPECT_EQ(TImportAssistantLogic::Label(*logic.List[0]), QStringLiteral("Clipboard"));
    // Copied out of the entry, because Close removes the entry and the path is still needed to see
    // that the file went too.
    const QString file = logic.List[0]->TempFile;
    EXPECT_TRUE(file.endsWith(QStringLiteral(".bmp")));
    EXPECT_EQ(QFileInfo(file).path(), logic.PrivateFolder());
    const QFile::Permissions mode = QFile::permissions(logic.PrivateFolder());
    // Qt reports the rights of the owner and of the current user as separate flags, so the mask
    // picks out the ones compared. The user needs all three to enter the folder and to make and
    // remove files in it.
    EXPECT_EQ(mode & (QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions()) << "a folder of this user only";
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    // A program outside the project reads the file back where it is installed; elsewhere this part
    // is skipped and the test still counts.
    if (!identify.isEmpty()) {
        QProcess p;
        p.start(identify, {QStringLiteral("-format"), QStringLiteral("%m %wx%h"), file});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString answer = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        // The answer looks like "BMP 37x21". The start and the end are compared separately because
        // the format name may carry a suffix.
        EXPECT_TRUE(answer.startsWith(QStringLiteral("BMP")) && answer.endsWith(QStringLiteral(" 37x21")))
            << answer.toStdString();
    }
    // Close drops the entry together with its file. The logic stays usable: the list below holds 2
    // entries, so the picture is no longer among them.
    logic.Close(); // Cancel
    EXPECT_FALSE(QFile::exists(file));

    QMimeData files;
    // The temporary folder exists and c.jpg is just a name, which gives one entry of each kind in
    // the order of the URLs.
    files.setUrls({QUrl::fromLocalFile(albums.dir.path()), QUrl::fromLocalFile(QStringLiteral("/x/c.jpg"))});
    logic.AddFromClipboard(&files);
    ASSERT_EQ(logic.List.size(), 2u);
    EXPECT_EQ(logic.List[0]->Kind, idkFolder);
    EXPECT_EQ(logic.List[1]->Kind, idkFile);

    QMimeData text;
    text.setText(QStringLiteral("nur Text"));
    albums.dialogs.ExpectMessage(mrOK);
    logic.AddFromClipboard(&text);
    EXPECT_TRUE(albums.dialogs.Asked.last().contains(QStringLiteral("Clipboard contains no supported data.")));
}

} // namespace

#include "model/tests/support/AlbumStubs.h"
#include "model/tests/support/FakeServer.h"

namespace {

// Category edits are written to the album as they are made and are not part of what Cancel takes
// back. Closing the album and opening its file again proves it.
TEST_F(ImportAssistantTest, CreatedRenamedAndDeletedCategoriesSurviveCancel)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    AddFolder(album.Get(), QStringLiteral("Weg damit"));
    const QString file = albums.dir.filePath(QStringLiteral("Import.ova"));
    {
        // The inner block ends this logic, and its hold on the album, before the album is closed
        // and reopened.
        TImportAssistantLogic logic(album.Get());
        logic.FillPages();
        TAssignPage& t = logic.Themes;
        const int parent = t.FindNode({ckTheme, 2, natur->GetId()});
        // Two themes under the same parent: the first takes the plain name, and the second must
        // get another one. The index first still fits after the second was added.
        const int first = logic.AddCategory(ckTheme, parent);
        const int second = logic.AddCategory(ckTheme, parent);
        EXPECT_TRUE(logic.CategoriesChanged);
        ASSERT_GE(second, 0);
        EXPECT_EQ(t.Nodes[size_t(first)].Parent, parent);
        EXPECT_EQ(t.Nodes[size_t(first)].Caption, QStringLiteral("New theme"));
        EXPECT_NE(t.Nodes[size_t(second)].Caption, t.Nodes[size_t(first)].Caption) << "unique among siblings";
        EXPECT_EQ(logic.RenameCategory(ckTheme, first, QStringLiteral("Berge")), QStringLiteral("Berge"));
        // With -1 there is no parent node, and the new project goes under the root, which is node
        // 0.
        const int top = logic.AddCategory(ckProject, -1);
        EXPECT_EQ(logic.Projects.Nodes[size_t(top)].Parent, 0);

        // Root and one folder. The check makes sure that index 1, used for deleting below, is the
        // intended folder.
        ASSERT_EQ(logic.Folders.Nodes.size(), 2u);
        ASSERT_EQ(logic.Folders.Nodes[1].Caption, QStringLiteral("Weg damit"));
        // The deletion asks first. The same call is made with Cancel and then with Yes, so the
        // node count shows that the answer decides.
        albums.dialogs.ExpectMessage(mrCancel);
        logic.DeleteCategory(ckFolder, 1);
        EXPECT_EQ(logic.Folders.Nodes.size(), 2u) << "Cancel deletes nothing";
        albums.dialogs.ExpectMessage(mrYes);
        logic.DeleteCategory(ckFolder, 1);
        EXPECT_TRUE(albums.dialogs.Finished());
        EXPECT_TRUE(albums.dialogs.Asked.last().contains(QStringLiteral("folder \"Weg damit\"")));
        EXPECT_EQ(logic.Folders.Nodes.size(), 1u);
        logic.Close(); // Cancel
    }
    // The old album is closed and released first, so what is read below comes from the file and
    // not from objects still in memory.
    albums.CloseAll();
    album.Reset();
    QString message;
    album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
    ASSERT_TRUE(album) << message.toStdString();
    // Entered in the list of open albums so that CloseAll in TearDown closes this one as well.
    albums.opened.push_back(album);
    TImportAssistantLogic reopened(album.Get());
    reopened.FillPages();
    QStringList themes;
    // The index comes from the node's address within the vector. That works because the loop
    // variable is a reference; a copy would have an unrelated address.
    for (const TAssignPage::TNode& n : reopened.Themes.Nodes)
        themes << reopened.Themes.Path(int(&n - reopened.Themes.Nodes.data()));
    EXPECT_TRUE(themes.contains(QStringLiteral("Themes\\Natur\\Berge"))) << themes.join(QLatin1Char('|')).toStdString();
    // The root, Natur, the renamed Berge and the second new theme. Below, the folders are down to
    // their root, and the projects have their root and the new one.
    EXPECT_EQ(themes.size(), 4);
    EXPECT_EQ(reopened.Folders.Nodes.size(), 1u);
    EXPECT_EQ(reopened.Projects.Nodes.size(), 2u);
}

// A server album: only its server, its options and the album-wide picture rights matter.
class TServerAlbum : public TStubOrvelaDatabase {
public:
    // Takes a plain pointer for the server but keeps a counted reference, so the server lives at
    // least as long as this album.
    TServerAlbum(IOrvelaServer* Server, ComPtr<IOrvelaTrustees> Rights) : server_(Server), rights_(std::move(Rights)) {}
    ComPtr<IOrvelaServer> GetServer() override { return server_; }
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return rights_; }
    // Gives an empty value for any option name, so the logic falls back on what it does without a
    // setting.
    Variant GetOption(const QString&) override { return Variant(); }

private:
    ComPtr<IOrvelaServer> server_;
    ComPtr<IOrvelaTrustees> rights_;
};

// Commit on a server album depends on the album-wide picture rights. Without them it must show a
// message and change nothing; with them it goes through.
TEST(ImportAssistantServer, MissingRightsKeepEverythingAsItWas)
{
    TScriptedDialogService dialogs;
    // This test has no fixture to bring scripted dialogs along. Declared after dialogs, the scope
    // ends first, so the service is not left pointing at a destroyed object.
    TScopedDialogService scope(&dialogs);
    auto server = ComPtr<TFakeServer>(new TFakeServer);
    const int user = server->NewUser(QStringLiteral("gast"));
    const int list = server->NewList(QStringLiteral("Bilder"));
    server->SetCurrentUser(user);
    // The two masks differ in the bits 0xf0000. The first round lacks them and is refused, the
    // second has them and is let through.
    for (int rights : {0x2f00000, 0x2ff0000}) {
        server->Assign(list, {false, user}, rights);
        auto db = ComPtr<TServerAlbum>(new TServerAlbum(server.Get(), server->RightList(list)));
        TImportAssistantLogic logic(db.Get());
        logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
        // A mark set before Commit. It must still be there after the refusal, which shows that the
        // rights are checked before any default is written.
        logic.Defaults.Title = QStringLiteral("vorher");
        if (rights != 0x2ff0000) {
            dialogs.ExpectMessage(mrOK);
            EXPECT_FALSE(logic.Commit());
            EXPECT_TRUE(dialogs.Asked.last().contains(QStringLiteral("Nicht genügend Rechte")));
            EXPECT_EQ(logic.List.size(), 1u);
            EXPECT_TRUE(logic.Sources.empty());
            EXPECT_EQ(logic.Defaults.Title, QStringLiteral("vorher"));
        } else {
            EXPECT_TRUE(logic.Commit());
            EXPECT_EQ(logic.Sources.size(), 1u);
        }
    }
    // One answer was queued, in the refused round, and it has been used.
    EXPECT_TRUE(dialogs.Finished());
}

} // namespace

#include "app/import/ImportAssistantDlg.h"
#include "app/import/ImportProtocol.h"

#include <QCoreApplication>
#include <QPushButton>

namespace {

// Makes the folder on each call, which does no harm if it exists. The result is not checked here:
// a failure shows up when the caller saves.
QString ShotPath(const QString& Name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + Name;
}


// The categories exist, but their kinds are switched off in the album. Three ways to choose
// something on a hidden page, a preset, a node and the box, must not reach the result.
TEST_F(ImportAssistantTest, PagesOfUnusedCategoriesAreHiddenAndGiveNothing)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaFolder> urlaub = AddFolder(album.Get(), QStringLiteral("Urlaub"));
    ComPtr<IOrvelaProject> projekt = AddProject(album.Get(), QStringLiteral("Projekt"));
    // UseRoutes is left alone, so the route tab serves as the counterpart that stays visible.
    for (const char* option : {"UseTags", "UseFolders", "UseProjects"})
        album->SetOption(QLatin1String(option), Variant(false));
    TImportAssistentDlg dlg(nullptr, album.Get());
    dlg.Logic().AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    const TCategoryKey preset{ckFolder, 2, urlaub->GetId()};
    // Set before FormShow, which fills the pages and would otherwise not see the preset.
    dlg.Logic().PresetCategory = &preset;
    dlg.FormShow();
    // Tabs are looked up through their sheet, so the test does not depend on the order of the
    // tabs. The kind is printed as int because a uint8_t would come out as a character.
    for (uint8_t kind : {ckTheme, ckFolder, ckProject})
        EXPECT_FALSE(dlg.pcAssignStruktur->isTabVisible(dlg.pcAssignStruktur->indexOf(dlg.assignTabs[kind].Sheet))) << int(kind);
    EXPECT_TRUE(dlg.pcAssignStruktur->isTabVisible(dlg.pcAssignStruktur->indexOf(dlg.assignTabs[ckRoute].Sheet)));
    TImportAssistantLogic& logic = dlg.Logic();
    // Switched on behind the hidden pages, so the false values below can only come from Commit
    // leaving these pages out.
    logic.Themes.CreateStructure = logic.Folders.CreateStructure = logic.Projects.CreateStructure = true;
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.FolderId, 0) << "a preset on a hidden page is dropped";
    EXPECT_TRUE(logic.Defaults.ThemeIds.empty());
    EXPECT_EQ(logic.Defaults.ProjectId, 0);
    EXPECT_FALSE(logic.Defaults.CreateThemes || logic.Defaults.CreateFolders || logic.Defaults.CreateProjects);
    dlg.reject();
}

// Marks set from the menu follow the same rules as clicks: one folder, exclusive with the
// structure box, and many themes.
TEST_F(ImportAssistantTest, MenuMarksAreShownAsChecksAndKeepOneChoicePerFolderPage)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaTag> berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    ComPtr<IOrvelaFolder> a = AddFolder(album.Get(), QStringLiteral("A"));
    ComPtr<IOrvelaFolder> b = AddFolder(album.Get(), QStringLiteral("B"));
    TImportAssistantLogic logic(album.Get());
    const TCategoryKey preset{ckFolder, 2, a->GetId()};
    logic.PresetCategory = &preset;
    logic.FillPages();
    TAssignPage& f = logic.Folders;
    EXPECT_EQ(f.AllocationList(), QStringList{QStringLiteral("Folders\\A")}) << "the preset is shown checked";
    f.SetCreateStructure(true);
    // The box has just cleared the preset A. Marking B now checks it and switches the box off
    // again, just as a click on the node does.
    f.MarkFromMenu(f.FindNode({ckFolder, 2, b->GetId()}), true, false);
    EXPECT_EQ(f.AllocationList(), QStringList{QStringLiteral("Folders\\B")});
    EXPECT_FALSE(f.CreateStructure);
    f.MarkFromMenu(0, true, false); // the root: nothing
    EXPECT_EQ(f.ChosenIds(), std::vector<int32_t>{b->GetId()});

    TAssignPage& t = logic.Themes;
    // The second argument sets or clears the mark, the third takes the nodes below along. Natur
    // with both true also checks Berge; Berge with both false then clears that one alone.
    t.MarkFromMenu(t.FindNode({ckTheme, 2, natur->GetId()}), true, true);
    EXPECT_EQ(t.AllocationList(), (QStringList{QStringLiteral("Themes\\Natur"), QStringLiteral("Themes\\Natur\\Berge")}));
    t.MarkFromMenu(t.FindNode({ckTheme, 2, berge->GetId()}), false, false);
    EXPECT_EQ(t.ChosenIds(), std::vector<int32_t>{natur->GetId()});
}

// Drives the real form with keys and focus changes, so it needs an active window. The steps build
// on each other: the theme renamed first is still there when "+" adds another.
TEST_F(ImportAssistantTest, FormRenamesInPlaceWithoutClosingAndHandlesItsKeys)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    TImportAssistentDlg dlg(nullptr, album.Get());
    dlg.Logic().AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    dlg.Logic().AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/b.jpg"), QString(), true));
    dlg.FormShow();
    dlg.show();
    dlg.activateWindow();
    // Key and focus handling depend on the window being active, and activation is up to the window
    // system, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.ShowPage(1);
    dlg.pcAssignStruktur->setCurrentWidget(dlg.assignTabs[ckTheme].Sheet);
    QTreeWidget* tree = dlg.assignTabs[ckTheme].Tree;
    // The open editor (a closed one waits for its deferred deletion).
    auto openEditor = [tree]() -> QLineEdit* {
        for (QLineEdit* e : tree->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    };
    const int node = dlg.Logic().Themes.FindNode({ckTheme, 2, natur->GetId()});
    QTreeWidgetItem* item = nullptr;
    // Tree items carry their index in Nodes under UserRole. This is how an item is matched to its
    // category, as captions need not be unique across the tree.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == node)
            item = *it;
    ASSERT_NE(item, nullptr);
    tree->setCurrentItem(item);

    // F2, a new name and Enter: the category is renamed and the dialog stays open.
    QTest::keyClick(tree, Qt::Key_F2);
    ASSERT_TRUE(dlg.Renaming());
    // A dialog sends Enter to its default button. If OK stayed the default during the edit, Enter
    // would close the assistant, so it gives that up and gets it back afterwards.
    EXPECT_FALSE(dlg.btnOK->isDefault()) << "Enter belongs to the editor";
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Selecting the old text makes the typed letters replace "Natur" instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Wald"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets events posted while the editor closes run before the state is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.Renaming());
    EXPECT_TRUE(dlg.isVisible()) << "Enter ended the edit, not the dialog";
    EXPECT_TRUE(dlg.btnOK->isDefault());
    EXPECT_EQ(dlg.Logic().Themes.Nodes[size_t(node)].Caption, QStringLiteral("Wald"));
    // Asks the album and not the node list. The filter is set on a clone, so the album's own theme
    // collection keeps its filter.
    ComPtr<IOrvelaTags> themes = album->GetTags()->Clone(WordFalse);
    themes->GetFilter()->Clear();
    // Searching by identifier finds the theme whatever it is called now, so a rename that was not
    // stored shows as a wrong name and not as a missing theme.
    themes->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(natur->GetId())));
    ASSERT_TRUE(themes->First());
    EXPECT_EQ(themes->First()->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Wald")) << "stored at once";
    EXPECT_TRUE(dlg.Logic().CategoriesChanged);

    // "+" opens the new theme for renaming; Esc keeps its generated name and the dialog.
    dlg.assignTabs[ckTheme].Add->click();
    ASSERT_TRUE(dlg.Renaming());
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // Esc gives up the renaming but not the creation: the theme is already in the list under its
    // generated name.
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg.Renaming());
    EXPECT_TRUE(dlg.isVisible());
    QStringList names;
    for (const TAssignPage::TNode& n : dlg.Logic().Themes.Nodes)
        names << n.Caption;
    EXPECT_TRUE(names.contains(QStringLiteral("New theme"))) << names.join(u',').toStdString();

    // A press where there is no node clears the tree's selection.
    tree->setCurrentItem(tree->topLevelItem(0));
    // Two pixels inside the lower right corner, well below the three short rows of this tree.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(tree->viewport()->width() - 2, tree->viewport()->height() - 2));
    EXPECT_TRUE(tree->selectedItems().isEmpty());

    // Delete in the source list removes the selected entries; without a selection it does nothing.
    dlg.ShowPage(0);
    // With no selection, Delete must leave both entries; after one is selected, the count goes
    // from 2 to 1.
    dlg.lstSources->clearSelection();
    QTest::keyClick(dlg.lstSources, Qt::Key_Delete);
    EXPECT_EQ(dlg.Logic().List.size(), 2u);
    dlg.lstSources->item(0)->setSelected(true);
    QTest::keyClick(dlg.lstSources, Qt::Key_Delete);
    EXPECT_EQ(dlg.Logic().List.size(), 1u);

    // Leaving a date field that holds no date shows the error and keeps the focus there.
    dlg.ShowPage(2);
    dlg.txtFileDate->setFocus();
    dlg.txtFileDate->setText(QStringLiteral("31.02.2024"));
    // Queued before the focus moves, because leaving the field is what triggers the check and its
    // message.
    albums.dialogs.ExpectMessage(mrOK);
    dlg.txtFileTitle->setFocus();
    // Lets pending focus events run before the test looks at which field has the focus.
    QCoreApplication::processEvents();
    EXPECT_TRUE(albums.dialogs.Finished());
    EXPECT_EQ(QApplication::focusWidget(), dlg.txtFileDate);
    // Day first, so this is 1 February and becomes "01.02." with leading zeros. Only the start is
    // compared, leaving the rest of the display form open.
    dlg.txtFileDate->setText(QStringLiteral("1.2.2024"));
    dlg.txtFileTitle->setFocus();
    QCoreApplication::processEvents();
    EXPECT_NE(dlg.txtFileDate->text(), QStringLiteral("1.2.2024")) << "rewritten in display form";
    EXPECT_TRUE(dlg.txtFileDate->text().startsWith(QStringLiteral("01.02."))) << dlg.txtFileDate->text().toStdString();
    dlg.reject();
}

// Opens the form as a user would find it, saves a picture of each page and then cancels. The route
// tab is hidden by the album option.
TEST_F(ImportAssistantTest, FormPagesAndHiddenRoutesTab)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    AddFolder(album.Get(), QStringLiteral("Urlaub 2024"));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    TImportAssistentDlg dlg(nullptr, album.Get());
    dlg.Logic().AddSource(std::make_unique<TImportDataEntry>(idkFolder, QStringLiteral("/home/fotos/Urlaub"), QString(), true));
    dlg.Logic().AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/home/fotos/a.jpg"), QString(), false));
    dlg.FormShow();
    EXPECT_FALSE(dlg.pcAssignStruktur->isTabVisible(dlg.pcAssignStruktur->indexOf(dlg.assignTabs[ckRoute].Sheet)));
    // The form chooses this tab itself; the test has not selected one.
    EXPECT_EQ(dlg.pcAssignStruktur->currentWidget(), dlg.assignTabs[ckFolder].Sheet) << "the folder page first";
    EXPECT_TRUE(dlg.btnOK->isEnabled());
    EXPECT_TRUE(dlg.cbSaveFormat->currentText().contains(QStringLiteral("JPEG"), Qt::CaseInsensitive));
    dlg.show();
    // The position in this array is the page number given to ShowPage, so names and pages must
    // keep the same order, and the loop bound must match the number of names.
    const char* names[] = {"assistant-selection.png", "assistant-assign.png", "assistant-file-options.png",
                           "assistant-save-options.png"};
    for (int page = 0; page < 4; ++page) {
        dlg.ShowPage(page);
        EXPECT_TRUE(dlg.grab().save(ShotPath(QLatin1String(names[page]))));
    }
    dlg.btnCancel->click();
    // The Cancel button empties the list too, so no source is left for a later OK.
    EXPECT_TRUE(dlg.Logic().List.empty());

    TImportProtocolDlg protocol;
    // Entries are a reason and the path it concerns. They are added before FormShow so that they
    // are there when the window is prepared.
    protocol.AddEntry(QStringLiteral("Unknown file format"), QStringLiteral("/home/fotos/notiz.txt"));
    protocol.AddEntry(QStringLiteral("Skipped folders"), QStringLiteral("/home/album/Bilder"));
    protocol.FormShow();
    protocol.show();
    EXPECT_TRUE(protocol.grab().save(ShotPath(QStringLiteral("protocol.png"))));
}

} // namespace
