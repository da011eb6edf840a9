// "Organize Maps" over a real album: the deletion questions, Default, the order of a
// project's maps, "Identical section", read-only and server albums and the initial
// selection.

#include "app/maps/dialogs/ConfigMapsDlg.h"

#include "app/maps/dialogs/tests/MapDialogsTestSupport.h"
#include "controls/views/CategoryNodes.h"
#include "model/OrvelaLists.h"
#include "model/presentation/MapEntries.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/tests/support/FakeServer.h"

#include <QCheckBox>
#include <QTreeWidget>

using namespace mapdlgtest;

namespace {

// A server album: only its server and its rights list matter.
class TServerAlbum : public TStubOrvelaDatabase {
public:
    TServerAlbum(IOrvelaServer* Server, ComPtr<IOrvelaTrustees> Trustees) : server_(Server), trustees_(std::move(Trustees)) {}
    ComPtr<IOrvelaServer> GetServer() override { return server_; }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return trustees_; }

private:
    ComPtr<IOrvelaServer> server_;
    ComPtr<IOrvelaTrustees> trustees_;
};

class ConfigMapsTest : public MapDialogTest {
protected:
    void SetUp() override
    {
        MapDialogTest::SetUp();
        // Both hooks outlive the single test, so TearDown sets them back to null.
        GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
            return TMapEntryImpl::CreateFromFile(File, C);
        };
        SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    }
    void TearDown() override
    {
        // The dialog goes first, while the hooks and what the base fixture set up still exist.
        dlg.reset();
        SetMapEntryFactory(nullptr);
        GlobalCreators().MapEntryFromFile = nullptr;
        MapDialogTest::TearDown();
    }
    // Shows the dialog without a window: the inputs must be set before Prepare, which reads them.
    // A second call replaces the dialog, so tree items taken from the earlier one are no longer
    // valid.
    TConfigMapsDlg& Open(IOrvelaDatabase* Database, int ProjectId = -1, ComPtr<IMapEntry> Current = nullptr)
    {
        dlg = std::make_unique<TConfigMapsDlg>();
        dlg->logic.Database = Database;
        dlg->logic.ProjectId = ProjectId;
        dlg->logic.CurrentEntry = Current;
        dlg->Prepare();
        return *dlg;
    }
    // The node of the text under the heading or project of the text.
    QTreeWidgetItem* Node(const QString& Parent, const QString& Text)
    {
        // The parent is searched at every depth and several nodes may carry its text, so the
        // children of each match are tried and the first fit wins. A miss fails the test but
        // returns null, so a caller that uses the node directly has to check it.
        const QList<QTreeWidgetItem*> Parents = dlg->trvMaps->findItems(Parent, Qt::MatchExactly | Qt::MatchRecursive);
        for (QTreeWidgetItem* P : Parents)
            for (int i = 0; i < P->childCount(); ++i)
                if (P->child(i)->text(0) == Text)
                    return P->child(i);
        ADD_FAILURE() << "no node " << qPrintable(Parent + u'/' + Text);
        return nullptr;
    }
    void Select(QTreeWidgetItem* Item) { dlg->trvMaps->setCurrentItem(Item); }
    QStringList Texts(QTreeWidgetItem* Parent)
    {
        QStringList L;
        for (int i = 0; i < Parent->childCount(); ++i)
            L << Parent->child(i)->text(0);
        return L;
    }
    // Adds a map that refers to the description file Kor by its path. PrivateUse marks a map that
    // belongs to a project rather than to the album's general list, and it is set before Complete
    // finishes the new entry.
    ComPtr<IOrvelaMap> AlbumMap(const QString& Kor, bool Private = false)
    {
        ComPtr<IOrvelaMap> M = album->GetMaps()->Add();
        M->SetMapFile(Kor, QString(), nullptr);
        if (Private)
            M->SetOption(QStringLiteral("PrivateUse"), Variant(true));
        M->Complete();
        return M;
    }
    // The project's id list is changed between Lock and Unlock; the new id goes to the end, so the
    // order of the calls is the order of the maps.
    void AddToProject(IOrvelaProject* P, IOrvelaMap* M)
    {
        P->Lock();
        P->GetMapIds()->Add(M->GetId());
        P->Unlock();
    }
    std::unique_ptr<TConfigMapsDlg> dlg;
};

} // namespace

TEST_F(ConfigMapsTest, DeletionQuestionsAndCancel)
{
    const QString G = MakeMap(QStringLiteral("g"), QStringLiteral("Welt"));
    const QString K = MakeMap(QStringLiteral("k"), QStringLiteral("Stadt"));
    const QString Q = MakeMap(QStringLiteral("q"), QStringLiteral("Weg"));
    SetGlobalMaps({G});
    ComPtr<IOrvelaMap> Linked = AlbumMap(K);
    ComPtr<IOrvelaProject> P = cattest::AddProject(album.Get(), QStringLiteral("Tour"));
    ComPtr<IOrvelaMap> OfProject = AlbumMap(Q, true);
    AddToProject(P.Get(), OfProject.Get());
    // At this point the album holds two maps, the linked one first and the project's private one
    // second, which the counts below build on.
    Open(album.Get());

    // the album map refers to a description file elsewhere; Cancel leaves it
    Select(Node(QStringLiteral("Maps of photoalbum"), QStringLiteral("Stadt")));
    EXPECT_TRUE(dlg->logic.DeleteEnabled);
    EXPECT_TRUE(dlg->logic.EditEnabled);
    // The answer has to be lined up before the command, as Delete asks its question while it runs.
    // Cancel must leave both maps, and the first still has to point at its file.
    albums.dialogs.ExpectMessage(mrCancel);
    dlg->logic.Delete();
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 3 Really delete map from this album?"));
    EXPECT_EQ(AlbumMaps().size(), 2);
    EXPECT_EQ(AlbumMaps()[0]->GetMapFile(), K);

    // the project map
    Select(Node(QStringLiteral("Tour"), QStringLiteral("Weg")));
    albums.dialogs.ExpectMessage(mrYes);
    dlg->logic.Delete();
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 3 Really delete map from this project?"));
    // Deleting a project map takes its id out of the project and also the map out of the album, so
    // the count falls from 2 to 1.
    EXPECT_TRUE(MapIds(P->GetId()).isEmpty());
    EXPECT_EQ(AlbumMaps().size(), 1);

    // the global map: only the entry of the list goes
    Select(Node(QStringLiteral("Global maps"), QStringLiteral("Welt")));
    albums.dialogs.ExpectMessage(mrYes);
    dlg->logic.Delete();
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 3 Really remove map from Fotarium?"));
    EXPECT_TRUE(GlobalMaps().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(G));

    // a map whose data lie in the album, and one that cannot be opened
    ComPtr<IOrvelaMap> Inside = album->GetMaps()->Add();
    QFile F(K);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    ComPtr<TOrvelaStringList> Files = TOrvelaStringList::Create();
    // The description is handed over as text and its picture lies in the map's own files folder.
    // That makes the map relative to the album, and a relative map gets the question about its
    // connected files.
    Files->Add(Inside->GetFilesFolder() + QStringLiteral("Stadt.png"));
    Inside->SetMapFile(QString(), QString::fromUtf8(F.readAll()), Files.Get());
    Inside->Complete();
    // This file does not exist. Its node must appear as "Error" and can be deleted, but not
    // edited.
    ComPtr<IOrvelaMap> Broken = AlbumMap(Path(QStringLiteral("weg/nichts.kor")));
    // The two maps were added past the dialog, so its tree has to be built again to show them.
    dlg->logic.RebuildMapTree();
    const QStringList Names = Texts(dlg->trvMaps->findItems(QStringLiteral("Maps of photoalbum"), Qt::MatchExactly)[0]);
    EXPECT_TRUE(Names.contains(QStringLiteral("Error")));
    Select(Node(QStringLiteral("Maps of photoalbum"), QStringLiteral("Error")));
    EXPECT_TRUE(dlg->logic.DeleteEnabled);
    EXPECT_FALSE(dlg->logic.EditEnabled);
    albums.dialogs.ExpectMessage(mrYes);
    dlg->logic.Delete();
    // Linked, Inside and Broken made three; with Broken deleted, two are left.
    EXPECT_EQ(AlbumMaps().size(), 2);
    ASSERT_TRUE(Inside->IsRelative());
    // Inside uses the same description as the linked map, so both nodes read "Stadt" and a search
    // by text could return the wrong one. The id tells them apart; top level item 1 is the heading
    // of the album's maps.
    for (int i = 0; i < dlg->trvMaps->topLevelItem(1)->childCount(); ++i) {
        QTreeWidgetItem* N = dlg->trvMaps->topLevelItem(1)->child(i);
        if (CategoryNodeData(N)->ObjectId == Inside->GetId())
            Select(N);
    }
    albums.dialogs.ExpectMessage(mrCancel);
    dlg->logic.Delete();
    EXPECT_EQ(albums.dialogs.Asked.last(), QStringLiteral("message 3 Really delete map including all connected files?"));
    ExpectAllAsked();
}

TEST_F(ConfigMapsTest, DefaultPutsAGlobalMapFirst)
{
    const QString A = MakeMap(QStringLiteral("g"), QStringLiteral("Alpha"));
    const QString B = MakeMap(QStringLiteral("g"), QStringLiteral("Beta"));
    const QString C = MakeMap(QStringLiteral("g"), QStringLiteral("Gamma"));
    SetGlobalMaps({A, B, C});
    Open(album.Get());
    Select(Node(QStringLiteral("Global maps"), QStringLiteral("Alpha")));
    // The first global map is already the default, so the command is visible here but disabled.
    EXPECT_TRUE(dlg->logic.DefaultVisible);
    EXPECT_FALSE(dlg->logic.DefaultEnabled);
    Select(Node(QStringLiteral("Global maps"), QStringLiteral("Gamma")));
    EXPECT_TRUE(dlg->logic.DefaultEnabled);
    dlg->logic.SetDefault();
    // Gamma moves to the front and the others keep their order: A, B, C becomes C, A, B. Since the
    // selected map is now first, the command is disabled again.
    EXPECT_EQ(GlobalMaps(), (QStringList{C, A, B}));
    EXPECT_FALSE(dlg->logic.DefaultEnabled);
}

TEST_F(ConfigMapsTest, UpAndDownWithinAProject)
{
    ComPtr<IOrvelaProject> P = cattest::AddProject(album.Get(), QStringLiteral("Reise"));
    cattest::AddProject(album.Get(), QStringLiteral("Etappe"), P.Get());
    ComPtr<IOrvelaMap> M1 = AlbumMap(MakeMap(QStringLiteral("p"), QStringLiteral("Eins")), true);
    ComPtr<IOrvelaMap> M2 = AlbumMap(MakeMap(QStringLiteral("p"), QStringLiteral("Zwei")), true);
    AddToProject(P.Get(), M1.Get());
    AddToProject(P.Get(), M2.Get());
    Open(album.Get());
    QTreeWidgetItem* Project = Node(QStringLiteral("Project maps"), QStringLiteral("Reise"));
    ASSERT_TRUE(Project);
    // Subprojects come before the maps of a project, so "Eins" is the second child but the first
    // map.
    EXPECT_EQ(Texts(Project), (QStringList{QStringLiteral("Etappe"), QStringLiteral("Eins"), QStringLiteral("Zwei")}));
    Select(Node(QStringLiteral("Reise"), QStringLiteral("Eins")));
    EXPECT_TRUE(dlg->logic.ProjectControlsVisible);
    // Up is disabled although a subproject stands above "Eins": positions are counted among the
    // maps alone.
    EXPECT_FALSE(dlg->logic.UpEnabled);
    EXPECT_TRUE(dlg->logic.DownEnabled);
    dlg->logic.MoveDown();
    EXPECT_EQ(MapIds(P->GetId()), (QList<int>{M2->GetId(), M1->GetId()}));
    // The project's node is the one fetched before the move, so MoveDown must keep it alive and
    // reorder its children. The selection has to stay on "Eins", which is now last, for the two
    // checks that follow.
    EXPECT_EQ(Texts(Project), (QStringList{QStringLiteral("Etappe"), QStringLiteral("Zwei"), QStringLiteral("Eins")}));
    EXPECT_TRUE(dlg->logic.UpEnabled);
    EXPECT_FALSE(dlg->logic.DownEnabled);
    dlg->logic.MoveUp();
    EXPECT_EQ(MapIds(P->GetId()), (QList<int>{M1->GetId(), M2->GetId()}));

    // "Identical section" is stored in the project, and restored when that fails
    dlg->logic.SameBoundingClicked(true);
    // The local variable Project hides the fixture's method of that name, hence the explicit this.
    EXPECT_TRUE(this->Project(P->GetId())->GetOption(QStringLiteral("SameBounding")).AsBoolean());
    dlg->Refresh();
    EXPECT_TRUE(dlg->chkPrjSameBounding->isChecked());
    cattest::AddProject(album.Get(), QStringLiteral("Andere"));
    // No project has the id 9999, so storing the option for this node has to fail.
    CategoryNodeData(Node(QStringLiteral("Project maps"), QStringLiteral("Reise")))->ObjectId = 9999;
    Select(Node(QStringLiteral("Project maps"), QStringLiteral("Reise")));
    albums.dialogs.ExpectMessage(mrOK);
    // The click would remove the tick. As storing fails, an error message is shown and the box
    // returns to the ticked state the project still has.
    dlg->chkPrjSameBounding->click();
    EXPECT_TRUE(dlg->chkPrjSameBounding->isChecked());
    EXPECT_TRUE(albums.dialogs.Asked.last().startsWith(QStringLiteral("message 1 ")));
    ExpectAllAsked();
}

TEST_F(ConfigMapsTest, ReadOnlyAndServerAlbums)
{
    const QString G = MakeMap(QStringLiteral("g"), QStringLiteral("Welt"));
    SetGlobalMaps({G});
    AlbumMap(MakeMap(QStringLiteral("k"), QStringLiteral("Stadt")));
    ComPtr<IOrvelaProject> P = cattest::AddProject(album.Get(), QStringLiteral("Tour"));
    const QString File = album->GetFileName();
    // The test's own reference is dropped and the album closed before the same file is opened a
    // second time, now read-only.
    album.Reset();
    albums.CloseAll();
    QString Message;
    album = GetDBServer()->OpenAlbum(File, true, 0, GetUndo().Get(), GetClient().Get(), Message);
    ASSERT_TRUE(album) << qPrintable(Message);
    albums.opened.push_back(album);
    Open(album.Get());
    Select(Node(QStringLiteral("Maps of photoalbum"), QStringLiteral("Stadt")));
    EXPECT_FALSE(dlg->logic.DeleteEnabled);
    EXPECT_FALSE(dlg->logic.EditEnabled);
    Select(Node(QStringLiteral("Global maps"), QStringLiteral("Welt")));
    // Global maps are not stored in the album, so they can still be deleted and edited while the
    // album is read-only.
    EXPECT_TRUE(dlg->logic.DeleteEnabled);
    EXPECT_TRUE(dlg->logic.EditEnabled);
    Select(Node(QStringLiteral("Project maps"), QStringLiteral("Tour")));
    // Ordering maps and "Identical section" would change the project, so the controls stay hidden
    // even with a project selected.
    EXPECT_FALSE(dlg->logic.ProjectControlsVisible);

    // a server album whose user lacks the rights
    ComPtr<TFakeServer> Server(new TFakeServer);
    const int User = Server->NewUser(QStringLiteral("bert"));
    const int Album = Server->NewAlbum(QStringLiteral("Urlaub"));
    const int List = Server->Albums[Album].List;
    Server->Assign(List, {false, User}, 0x10);
    // The current user is set before the rights list is fetched; the right assigned above does not
    // suffice to organize maps.
    Server->SetCurrentUser(User);
    ComPtr<TServerAlbum> Remote(new TServerAlbum(Server.Get(), Server->RightList(List)));
    // The refusal comes as an exception out of Open. FAIL returns from the test instead of
    // throwing, so the handler cannot swallow it.
    try {
        Open(Remote.Get());
        FAIL() << "no refusal";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QLatin1String(SNoRightsForProcess));
    }
}

TEST_F(ConfigMapsTest, InitialSelectionAndNoAlbum)
{
    const QString G = MakeMap(QStringLiteral("g"), QStringLiteral("Welt"));
    SetGlobalMaps({G});
    ComPtr<IOrvelaMap> M = AlbumMap(MakeMap(QStringLiteral("k"), QStringLiteral("Stadt")));
    ComPtr<IOrvelaProject> P = cattest::AddProject(album.Get(), QStringLiteral("Tour"));
    // With no current entry given, the project id decides the initial selection.
    Open(album.Get(), P->GetId());
    ASSERT_TRUE(dlg->trvMaps->currentItem());
    EXPECT_EQ(dlg->trvMaps->currentItem()->text(0), QStringLiteral("Tour"));

    Open(album.Get(), -1, TMapEntryImpl::CreateFromAlbumMap(M.Get(), GetMapController().Get()));
    ASSERT_TRUE(dlg->trvMaps->currentItem());
    // Compared by id, as the text of a node need not be unique.
    EXPECT_EQ(CategoryNodeData(dlg->trvMaps->currentItem())->ObjectId, M->GetId());

    // Without an album the headings for album and project maps are missing altogether, rather than
    // present and empty.
    Open(nullptr);
    ASSERT_EQ(dlg->trvMaps->topLevelItemCount(), 1);
    EXPECT_EQ(dlg->trvMaps->topLevelItem(0)->text(0), QStringLiteral("Global maps"));
    EXPECT_EQ(Texts(dlg->trvMaps->topLevelItem(0)), QStringList{QStringLiteral("Welt")});
}
