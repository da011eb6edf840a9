// The assistant's category trees over a server album: one level read at a time, the next
// when its parent is opened. The server album is the local album behind the counting
// wrapper that reports the server kind, so every level read shows as one collection asked.

#include "app/import/ImportAssistant.h"
#include "app/import/ImportAssistantDlg.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTreeWidget>

using namespace cattest;

namespace {

// Builds a local album with three nested folders, Reisen > Italien > Rom, beside the childless
// Arbeit, and the themes Natur > Berge. The depth lets a test open one level and still find the
// next unread. Tests that pass server get lazy trees; the one that passes album gets whole trees.
class ImportAssistantServerTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        album = albums.New(QStringLiteral("Server.ova"));
        ASSERT_TRUE(album);
        reisen = AddFolder(album.Get(), QStringLiteral("Reisen"));
        italien = AddFolder(album.Get(), QStringLiteral("Italien"), reisen.Get());
        rom = AddFolder(album.Get(), QStringLiteral("Rom"), italien.Get());
        AddFolder(album.Get(), QStringLiteral("Arbeit"));
        natur = AddTheme(album.Get(), QStringLiteral("Natur"));
        AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
        // The categories were added through album, not through this wrapper, so building them does
        // not show in the counts the tests check.
        server = ComPtr<TCountingAlbum>(new TCountingAlbum(album, 3));
    }
    void TearDown() override
    {
        // The wrapper and the category references are released before the album, and the album
        // before CloseAll, so the fixture holds no reference while albums close.
        server.Reset();
        reisen.Reset();
        italien.Reset();
        rom.Reset();
        natur.Reset();
        album.Reset();
        albums.CloseAll();
    }
    // Gives 0 for a folder not read, 1 for one read, and 2 or more if a level was entered twice.
    // The NodeType test keeps a root with the same id from being counted.
    static int Count(const TAssignPage& Page, int32_t Id)
    {
        int n = 0;
        for (const TAssignPage::TNode& node : Page.Nodes)
            n += node.Key.NodeType == 2 && node.Key.Id == Id;
        return n;
    }
    TAlbums albums{IMPORT_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    ComPtr<IOrvelaFolder> reisen, italien, rom;
    ComPtr<IOrvelaTag> natur;
    ComPtr<TCountingAlbum> server;
};

TEST_F(ImportAssistantServerTrees, LevelsAreReadWhenTheirParentOpens)
{
    TImportAssistantLogic logic(server.Get());
    logic.FillPages();
    EXPECT_TRUE(logic.LazyTrees);
    TAssignPage& f = logic.Folders;
    // One level costs one collection, so 1 here means that nothing below the root's children was
    // asked for.
    EXPECT_EQ(server->Count(QStringLiteral("Folders")), 1) << "the top level only";
    EXPECT_EQ(server->Count(QStringLiteral("Tags")), 1);
    ASSERT_EQ(f.Nodes.size(), 3u) << "the root, Reisen and Arbeit";
    EXPECT_EQ(logic.Themes.Nodes.size(), 2u);
    // FindNode gives a negative index for a missing key. The assertion must come before the casts
    // to size_t, where -1 would become a huge index.
    const int r = f.FindNode({ckFolder, 2, reisen->GetId()});
    ASSERT_GE(r, 0);
    EXPECT_FALSE(f.Nodes[size_t(r)].Loaded);
    EXPECT_LT(f.FindNode({ckFolder, 2, italien->GetId()}), 0);

    // ExpandNode returns the indexes of the nodes it added: here one, Italien, whose Parent is the
    // index r. The folder count goes from 1 to 2.
    const std::vector<int> added = logic.ExpandNode(ckFolder, r);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(f.Nodes[size_t(added[0])].Caption, QStringLiteral("Italien"));
    EXPECT_EQ(f.Nodes[size_t(added[0])].Parent, r);
    EXPECT_EQ(server->Count(QStringLiteral("Folders")), 2);
    // Reisen is loaded now, so a second call adds nothing and leaves the count at 2.
    EXPECT_TRUE(logic.ExpandNode(ckFolder, r).empty()) << "read once";
    EXPECT_EQ(server->Count(QStringLiteral("Folders")), 2);

    // A folder created under a level not read yet: the level is read first, so Rom and the
    // new folder are there once each.
    const int i = added[0];
    // If the new node went in while Italien was still unread, reading that level later would bring
    // the same folder from the album again. The two counts of 1 below rule that out.
    const int created = logic.AddCategory(ckFolder, i);
    ASSERT_GE(created, 0);
    EXPECT_EQ(f.Nodes[size_t(created)].Parent, i);
    EXPECT_EQ(Count(f, rom->GetId()), 1);
    EXPECT_EQ(Count(f, f.Nodes[size_t(created)].Key.Id), 1);
    EXPECT_TRUE(f.Nodes[size_t(i)].Loaded);
    EXPECT_EQ(f.Path(created), QStringLiteral("Folders\\Reisen\\Italien\\New folder"));

    // Checking a folder read late still gives it to OK.
    f.ToggleState(f.FindNode({ckFolder, 2, rom->GetId()}));
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.FolderId, rom->GetId());
}

// Rom lies three levels below the root, so FillPages has to read the children of the root, Reisen
// and Italien before the preset has a node to check.
TEST_F(ImportAssistantServerTrees, DeepPresetIsFoundByOpeningItsAncestors)
{
    TImportAssistantLogic logic(server.Get());
    const TCategoryKey preset{ckFolder, 2, rom->GetId()};
    // The logic gets the address, so preset must stay alive while it is in use, and it must be set
    // before FillPages looks for it.
    logic.PresetCategory = &preset;
    logic.FillPages();
    const int node = logic.Folders.FindNode(preset);
    ASSERT_GE(node, 0);
    EXPECT_EQ(logic.Folders.Path(node), QStringLiteral("Folders\\Reisen\\Italien\\Rom"));
    EXPECT_EQ(logic.Folders.AllocationList(), QStringList{QStringLiteral("Folders\\Reisen\\Italien\\Rom")});
    EXPECT_FALSE(logic.Folders.Nodes[size_t(node)].Loaded) << "its own level stays unread";
    logic.AddSource(std::make_unique<TImportDataEntry>(idkFile, QStringLiteral("/x/a.jpg"), QString(), true));
    ASSERT_TRUE(logic.Commit());
    EXPECT_EQ(logic.Defaults.FolderId, rom->GetId());
}

TEST_F(ImportAssistantServerTrees, LocalAlbumIsReadWhole)
{
    TImportAssistantLogic logic(album.Get());
    logic.FillPages();
    EXPECT_FALSE(logic.LazyTrees);
    // The root plus Reisen, Italien, Rom and Arbeit. Folders without children count as loaded too,
    // so no node is left waiting to be opened.
    EXPECT_EQ(logic.Folders.Nodes.size(), 5u);
    EXPECT_GE(logic.Folders.FindNode({ckFolder, 2, rom->GetId()}), 0);
    for (const TAssignPage::TNode& n : logic.Folders.Nodes)
        EXPECT_TRUE(n.Loaded) << n.Caption.toStdString();
}

// Looks at direct children only and compares the text of column 0 exactly. A null Parent gives
// null, so calls can be nested and checked once at the end.
QTreeWidgetItem* Child(QTreeWidgetItem* Parent, const QString& Text)
{
    for (int i = 0; Parent && i < Parent->childCount(); ++i)
        if (Parent->child(i)->text(0) == Text)
            return Parent->child(i);
    return nullptr;
}

TEST_F(ImportAssistantServerTrees, FormOpensALevelOnExpansionAndKeepsItOpen)
{
    TImportAssistentDlg dlg(nullptr, server.Get());
    dlg.FormShow();
    QTreeWidget* tree = dlg.assignTabs[ckFolder].Tree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_TRUE(root->isExpanded());
    QTreeWidgetItem* item = Child(root, QStringLiteral("Reisen"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->childCount(), 0);
    // Qt draws no expander for a childless item by default. Without this policy an unread folder
    // could not be opened with the mouse.
    EXPECT_EQ(item->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator) << "it may have children";
    // Taken after FormShow, so the checks below measure what the expansion adds and not what
    // filling the form cost.
    const int before = server->Count(QStringLiteral("Folders"));
    item->setExpanded(true);
    EXPECT_EQ(server->Count(QStringLiteral("Folders")), before + 1);
    QTreeWidgetItem* italy = Child(item, QStringLiteral("Italien"));
    ASSERT_TRUE(italy);
    EXPECT_EQ(italy->checkState(0), Qt::Unchecked);

    // A check click updates the tree in place: the clicked item lives on.
    italy->setData(0, Qt::UserRole + 7, 1);
    italy->setCheckState(0, Qt::Checked);
    italy = Child(Child(tree->topLevelItem(0), QStringLiteral("Reisen")), QStringLiteral("Italien"));
    ASSERT_TRUE(italy);
    EXPECT_EQ(italy->data(0, Qt::UserRole + 7).toInt(), 1) << "not rebuilt inside the item's own change";
    EXPECT_EQ(italy->checkState(0), Qt::Checked);
    EXPECT_EQ(dlg.assignTabs[ckFolder].Allocations->count(), 1);

    // The structure box clears the choice and shows the tree again: what was open stays
    // open, nothing is read again.
    dlg.assignTabs[ckFolder].CreateStructure->click();
    root = tree->topLevelItem(0);
    item = Child(root, QStringLiteral("Reisen"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isExpanded());
    italy = Child(item, QStringLiteral("Italien"));
    ASSERT_TRUE(italy);
    // The mark is gone, so these are new items, yet Reisen is open and Italien closed as before:
    // the open state was carried over item by item.
    EXPECT_EQ(italy->data(0, Qt::UserRole + 7).toInt(), 0) << "shown again";
    EXPECT_EQ(italy->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(italy->isExpanded());
    EXPECT_EQ(server->Count(QStringLiteral("Folders")), before + 1);
    EXPECT_EQ(dlg.assignTabs[ckFolder].Allocations->count(), 0);
    // The second click takes the structure choice back, so that Italien can be checked for the
    // picture saved below.
    dlg.assignTabs[ckFolder].CreateStructure->click();
    // The click redraws the tree: the items taken before are gone.
    item = Child(tree->topLevelItem(0), QStringLiteral("Reisen"));
    ASSERT_TRUE(item);
    italy = Child(item, QStringLiteral("Italien"));
    ASSERT_TRUE(italy);
    italy->setCheckState(0, Qt::Checked);

    // The pictures go beside the test program. If the folder cannot be made, the save below fails
    // and reports it.
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    dlg.show();
    dlg.ShowPage(1);
    EXPECT_TRUE(dlg.grab().save(shots + QStringLiteral("/assistant-server-tree.png")));
    dlg.reject();
}

} // namespace
