// The category-tree builders, the sort order and the node search against real local albums.

#include "CategoryTreeTestSupport.h"

#include "app/core/OrvelaGlobals.h"
#include "controls/skin/SkinedTreeViews.h"
#include "model/presentation/MapEntries.h"
#include "model/tests/support/GeoFakes.h"
#include "model/widgets/CategoryTree.h"

using namespace cattest;

namespace {

// Runs the category-tree builders, the sort and the node search against a freshly created local
// album and compares the resulting tree widgets. Each test adds categories to the album, fills
// nodes under a root or at the top level, and reads texts and node data back. Expanding a node
// goes through the tree's OnExpanding handler to ExpandCategoryTreeNode, which takes its data from
// source where a test sets it and otherwise from album. SetUp has to create the album before
// anything is filled, and TearDown empties the tree before it lets the album go.
class CategoryTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here also keeps the test body from running, so the tests can use album
        // without checking it again.
        album = albums.New(QStringLiteral("Baum.ova"));
        ASSERT_TRUE(album);
        // The handler reads source when a node expands, not when it is installed, so a test can
        // still switch to a wrapped album after SetUp.
        tree.OnExpanding = [this](QObject*, QTreeWidgetItem* Node, bool&) {
            ExpandCategoryTreeNode(source ? source : album.Get(), Node, nullptr);
        };
    }
    void TearDown() override
    {
        // The order matters: nodes go while their album is still open, then the fixture drops its
        // own reference, and CloseAll closes the album through the reference that TAlbums kept in
        // opened.
        tree.clear();
        album.Reset();
        albums.CloseAll();
    }
    // Gives the texts of one level in display order, without descending. With a null Parent it
    // lists the top-level items.
    QStringList Texts(QTreeWidgetItem* Parent)
    {
        QStringList out;
        const int n = Parent ? Parent->childCount() : tree.topLevelItemCount();
        for (int i = 0; i < n; ++i)
            out << (Parent ? Parent->child(i) : tree.topLevelItem(i))->text(0);
        return out;
    }
    // Adds a top-level heading with node type 1 and object id 0 for the fill functions to work
    // under. Kind is 0 in the folder test and 1 in the theme tests.
    QTreeWidgetItem* Root(uint8_t Kind)
    {
        return AddCategoryNode(&tree, nullptr, QStringLiteral("Root"), NewCategoryNodeData(Kind, 1, 0, 35, QString()));
    }

    // Declared first so that it is destroyed last: its constructor registers the module before any
    // album is made, and its destructor frees the globals after tree and album are gone.
    TAlbums albums{CATEGORYTREE_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    // Not owned. Null means that expansion reads from album; a test that sets it must keep the
    // object alive for as long as nodes may expand.
    IOrvelaDatabase* source = nullptr;
    TXspSkinTreeView tree;
};

} // namespace

TEST_F(CategoryTreeTest, SmallLevelsLoadAtOnceAndLargerOnesOnTheirFirstExpansion)
{
    ComPtr<IOrvelaFolder> ten = AddFolder(album.Get(), QStringLiteral("Zehn"));
    ComPtr<IOrvelaFolder> eleven = AddFolder(album.Get(), QStringLiteral("Elf"));
    // Ten and eleven children sit on either side of the limit: the level of ten is filled together
    // with its parent, the level of eleven waits for expansion.
    for (int i = 0; i < 10; ++i)
        AddFolder(album.Get(), QStringLiteral("z%1").arg(i), ten.Get());
    for (int i = 0; i < 11; ++i)
        AddFolder(album.Get(), QStringLiteral("e%1").arg(i), eleven.Get());

    QTreeWidgetItem* root = Root(0);
    FillFolderTree(album.Get(), 0, true, &tree, root, cfNotAssigned | cfObjects);
    // "[Not Assigned]" first, then by name.
    ASSERT_EQ(Texts(root), (QStringList{QStringLiteral("[Not Assigned]"), QStringLiteral("Elf"), QStringLiteral("Zehn")}));
    const TCategoryNodeData* notAssigned = CategoryNodeData(root->child(0));
    EXPECT_EQ(notAssigned->NodeType, 3);
    EXPECT_EQ(notAssigned->Hint, QStringLiteral("Picture not assigned to a folder"));
    QTreeWidgetItem* elf = root->child(1);
    QTreeWidgetItem* zehn = root->child(2);
    EXPECT_EQ(zehn->childCount(), 10);
    EXPECT_TRUE(CategoryNodeData(zehn)->ChildrenLoaded);
    // A loaded node without children shows no expand button.
    EXPECT_EQ(zehn->child(0)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // With no child items yet, only the forced indicator gives the user an expand button; without
    // it the eleven folders could not be reached.
    EXPECT_EQ(elf->childCount(), 0);
    EXPECT_FALSE(CategoryNodeData(elf)->ChildrenLoaded);
    EXPECT_EQ(elf->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    // Expanding calls the fixture's handler synchronously, so the children can be counted on the
    // next line.
    elf->setExpanded(true);
    EXPECT_EQ(elf->childCount(), 11);
    EXPECT_TRUE(CategoryNodeData(elf)->ChildrenLoaded);
    EXPECT_EQ(CategoryNodeData(elf->child(0))->ImageIndex, ciFolder);
}

TEST_F(CategoryTreeTest, AServerAlbumLoadsEveryLevelOnExpansionAndEachOnlyOnce)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    AddTheme(album.Get(), QStringLiteral("Stadt"));
    // For this wrapper LoadsSmallSubtrees answers false, so even the single child of Natur is left
    // for expansion, though a level that small loads at once from the local album.
    ComPtr<TCountingAlbum> server(new TCountingAlbum(album, 3));
    source = server.Get();
    EXPECT_FALSE(LoadsSmallSubtrees(server.Get()));

    QTreeWidgetItem* root = Root(1);
    FillThemeTree(server.Get(), 0, LoadsSmallSubtrees(server.Get()), &tree, root, cfObjects);
    ASSERT_EQ(Texts(root), (QStringList{QStringLiteral("Natur"), QStringLiteral("Stadt")}));
    // Stadt has no children but shows a button as well, because nothing has looked below it yet.
    for (QTreeWidgetItem* node : {root->child(0), root->child(1)}) {
        EXPECT_EQ(node->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
        EXPECT_EQ(node->childCount(), 0);
    }
    // One request for the tags covers the whole first level. Expanding Natur brings the count to
    // 2, and a request per node would show up here as a higher number.
    EXPECT_EQ(server->Count(QStringLiteral("Tags")), 1);

    QTreeWidgetItem* naturNode = root->child(0);
    naturNode->setExpanded(true);
    EXPECT_EQ(Texts(naturNode), QStringList{QStringLiteral("Berge")});
    EXPECT_EQ(server->Count(QStringLiteral("Tags")), 2);
    naturNode->setExpanded(false);
    naturNode->setExpanded(true);
    EXPECT_EQ(server->Count(QStringLiteral("Tags")), 2); // loaded once
    EXPECT_EQ(naturNode->childCount(), 1);

    // A node without children loses its expand button.
    QTreeWidgetItem* stadt = root->child(1);
    stadt->setExpanded(true);
    EXPECT_EQ(stadt->childCount(), 0);
    EXPECT_EQ(stadt->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

TEST_F(CategoryTreeTest, HintsAreCutAndTheNotAssignedNameSortsFirst)
{
    // 300 characters exceed the hint limit, so the node must carry just the first 255.
    const QString longText(300, u'x');
    AddTheme(album.Get(), QStringLiteral("Alpen"), nullptr, longText);
    // An ordinary theme, written in lower case and filled without cfNotAssigned: its first place
    // comes from the name alone, whatever the case.
    AddTheme(album.Get(), QStringLiteral("[not assigned]"));
    AddTheme(album.Get(), QStringLiteral("berge"));
    AddTheme(album.Get(), QStringLiteral("Ärmel"));
    QTreeWidgetItem* root = Root(1);
    FillThemeTree(album.Get(), 0, true, &tree, root, cfObjects);
    // Only A to Z are folded: "Ä" sorts by its code, after the plain letters.
    EXPECT_EQ(Texts(root), (QStringList{QStringLiteral("[not assigned]"), QStringLiteral("Alpen"), QStringLiteral("berge"),
                                        QStringLiteral("Ärmel")}));
    EXPECT_EQ(CategoryNodeData(root->child(1))->Hint, longText.left(255));
}

TEST_F(CategoryTreeTest, NonObjectNodesKeepTheirOrderAndObjectsFollowThem)
{
    auto add = [this](const char* Text, uint8_t Type) {
        return AddCategoryNode(&tree, nullptr, QString::fromLatin1(Text), NewCategoryNodeData(1, Type, 0, 0, QString()));
    };
    // Objects (type 2) are deliberately mixed in among the other types. The expected order 0, 6,
    // 1, 4, 8 is the order of insertion, not of type number or name; only Alpha and Zulu are moved
    // behind them and sorted.
    add("Zulu", 2);
    add("All pictures", 0);
    add("Last read", 6);
    add("Themes", 1);
    add("Alpha", 2);
    add("Marked", 4);
    add("Recycle bin", 8);
    SortCategoryNodes(&tree, nullptr);
    EXPECT_EQ(Texts(nullptr), (QStringList{QStringLiteral("All pictures"), QStringLiteral("Last read"),
                                           QStringLiteral("Themes"), QStringLiteral("Marked"),
                                           QStringLiteral("Recycle bin"), QStringLiteral("Alpha"),
                                           QStringLiteral("Zulu")}));
    // A project map sorts after a sub-project whatever their names.
    QTreeWidgetItem* project = AddCategoryNode(&tree, nullptr, QStringLiteral("P"), NewCategoryNodeData(3, 2, 1, 34, {}));
    // By name alone this map would come first, so the expected order can only come from the rule
    // that places maps after sub-projects.
    AddCategoryNode(&tree, project, QStringLiteral("AAA Karte"), NewProjectMapNodeData(6, 2, 7, 1, 29, {}));
    AddCategoryNode(&tree, project, QStringLiteral("ZZZ Teil"), NewCategoryNodeData(3, 2, 2, 34, {}));
    SortCategoryNodes(&tree, project);
    EXPECT_EQ(Texts(project), (QStringList{QStringLiteral("ZZZ Teil"), QStringLiteral("AAA Karte")}));
}

TEST_F(CategoryTreeTest, FindingLocatingAndPathsOfNodes)
{
    ComPtr<IOrvelaTag> a = AddTheme(album.Get(), QStringLiteral("A"));
    std::vector<ComPtr<IOrvelaTag>> level;
    // B has eleven children: its level is lazy and must be filled on the way down.
    ComPtr<IOrvelaTag> b = AddTheme(album.Get(), QStringLiteral("B"), a.Get());
    ComPtr<IOrvelaTag> c;
    // The sixth child is the one to be found; the other ten only push the level past the limit for
    // immediate loading.
    for (int i = 0; i < 11; ++i) {
        ComPtr<IOrvelaTag> t = AddTheme(album.Get(), i == 5 ? QStringLiteral("C") : QStringLiteral("c%1").arg(i), b.Get());
        if (i == 5)
            c = t;
    }
    QTreeWidgetItem* root = Root(1);
    FillThemeTree(album.Get(), 0, true, &tree, root, cfObjects);
    // The heading and the medium below it share kind 1 and type 7 and differ only in the object
    // id, 0 against 4, which the search cases rely on.
    AddCategoryNode(&tree, nullptr, QStringLiteral("Offline Media"), NewCategoryNodeData(1, 7, 0, 23, {}));
    QTreeWidgetItem* heading = tree.topLevelItem(1);
    AddCategoryNode(&tree, heading, QStringLiteral("DVD"), NewCategoryNodeData(1, 7, 4, 23, {}));

    QTreeWidgetItem* found = LocateThemeTreeNode(&tree, album.Get(), c->GetId());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text(0), QStringLiteral("C"));
    EXPECT_EQ(GetTreeNodePath(found), QStringLiteral("Root\\A\\B\\C"));
    EXPECT_EQ(GetTreeNodePath(nullptr), QString());
    // An id the album does not know yields null rather than the nearest ancestor.
    EXPECT_FALSE(LocateThemeTreeNode(&tree, album.Get(), 99999));

    struct Case {
        uint8_t Kind, NodeType;
        int ObjectId;
        const char* Text; // nullptr: nothing found
    } cases[] = {
        {1, 7, 0, "Offline Media"}, {1, 7, 4, "DVD"}, {0, 7, 4, nullptr}, {1, 1, 0, "Root"}, {0, 1, 0, nullptr},
        {1, 2, int(a->GetId()), "A"}, {1, 0, 0, nullptr},
    };
    for (const Case& k : cases) {
        TCategoryNodeData key;
        // The key has image index -1 while the media nodes have 23, so a hit also shows that the
        // image takes no part in the comparison.
        InitCategoryNodeData(k.Kind, k.NodeType, k.ObjectId, -1, QString(), key);
        QTreeWidgetItem* node = FindCategoryTreeNode(&tree, key);
        if (k.Text) {
            ASSERT_TRUE(node) << k.Text;
            EXPECT_EQ(node->text(0), QString::fromLatin1(k.Text));
        } else {
            EXPECT_FALSE(node) << int(k.Kind) << ' ' << int(k.NodeType);
        }
    }
}

TEST_F(CategoryTreeTest, OfflineMediaAreListedSortedUnderTheirHeading)
{
    ComPtr<IOrvelaMedia> media = album->GetMedia();
    ASSERT_TRUE(media);
    // Added in reverse alphabetical order, so that the expected list proves sorting and not just
    // insertion order.
    for (const char* name : {"Zweite DVD", "Erste DVD"}) {
        ComPtr<IOrvelaMedium> m = media->Add();
        m->SetAttribute(QStringLiteral("Name"), Variant(QString::fromLatin1(name)));
    }
    QTreeWidgetItem* heading =
        AddCategoryNode(&tree, nullptr, QStringLiteral("Offline Media"), NewCategoryNodeData(0, 7, 0, 23, {}));
    FillOfflineMediaTree(album.Get(), &tree, 0, heading);
    EXPECT_EQ(Texts(heading), (QStringList{QStringLiteral("Erste DVD"), QStringLiteral("Zweite DVD")}));
    const TCategoryNodeData* d = CategoryNodeData(heading->child(0));
    EXPECT_EQ(d->NodeType, 7);
    // A positive id tells a medium from its heading, which has the same type 7 but id 0.
    EXPECT_GT(d->ObjectId, 0);
    EXPECT_EQ(d->ImageIndex, ciOfflineMedium);
}

namespace {

// A map entry with a name of its own.
class TNamedEntry : public TFakeMapEntry {
public:
    // Map is null for an entry that stands for a map file; File is empty for one that stands for a
    // map of the album.
    TNamedEntry(QString Name, const QString& File, IOrvelaMap* Map)
        : TFakeMapEntry(File, TMapBox{}, Map), name_(std::move(Name))
    {
    }
    QString GetName() override { return name_; }

private:
    QString name_;
};

} // namespace

TEST_F(CategoryTreeTest, TheMapTreeShowsGlobalAlbumAndProjectMaps)
{
    ComPtr<IOrvelaMaps> maps = album->GetMaps();
    ComPtr<IOrvelaMap> shown = maps->Add();
    ComPtr<IOrvelaMap> broken = maps->Add();
    ComPtr<IOrvelaMap> own = maps->Add();
    // Marks the map as private, which keeps it out of the album's own list; it appears only under
    // the project whose map ids include it.
    own->SetOption(QStringLiteral("PrivateUse"), Variant(true));
    // The names the descriptions would give.
    const QMap<int, QString> names{{shown->GetId(), QStringLiteral("Stadtplan")},
                                   {own->GetId(), QStringLiteral("Projektkarte")}};
    ComPtr<IOrvelaProject> project = AddProject(album.Get(), QStringLiteral("Reise"));
    AddProject(album.Get(), QStringLiteral("Zeta Teil"), project.Get());
    project->GetMapIds()->Add(own->GetId());
    const int brokenId = broken->GetId();
    // The captures are copies, since the installed factory is kept beyond this statement. Throwing
    // for one id plays a map whose description cannot be read.
    SetMapEntryFactory([brokenId, names](IOrvelaMap* Map, IMapController*) -> ComPtr<IMapEntry> {
        if (Map->GetId() == brokenId)
            throw Exception(QStringLiteral("unreadable"));
        return ComPtr<IMapEntry>(new TNamedEntry(names.value(Map->GetId()), {}, Map));
    });
    const TMapEntryFromFile fromFile = [](const QString& File, IMapController*) -> ComPtr<IMapEntry> {
        if (File.endsWith(QLatin1String("bad.kor")))
            throw Exception(QStringLiteral("unreadable"));
        return ComPtr<IMapEntry>(new TNamedEntry(QStringLiteral("Welt"), File, nullptr));
    };
    const QStringList files{QStringLiteral("/maps/welt.kor"), QStringLiteral("/maps/bad.kor")};
    // The path differs from the listed one only in case, yet the node must be recognised as the
    // current map.
    ComPtr<IMapEntry> current(new TNamedEntry(QStringLiteral("Welt"), QStringLiteral("/MAPS/WELT.KOR"), nullptr));

    // The third argument is false here, so maps that throw are left out; the second fill passes
    // true and gets an "Error" node for each of them.
    QTreeWidgetItem* found = FillMapTree(files, album.Get(), false, nullptr, &tree, current.Get(), nullptr, true, fromFile);
    ASSERT_EQ(Texts(nullptr), (QStringList{QStringLiteral("Global maps"), QStringLiteral("Maps of photoalbum"),
                                           QStringLiteral("Project maps")}));
    EXPECT_EQ(Texts(tree.topLevelItem(0)), QStringList{QStringLiteral("Welt")});
    EXPECT_EQ(found, tree.topLevelItem(0)->child(0));
    EXPECT_EQ(Texts(tree.topLevelItem(1)), QStringList{QStringLiteral("Stadtplan")}); // no private, no broken map
    QTreeWidgetItem* reise = tree.topLevelItem(2)->child(0);
    // The sub-project comes before the project's map, whatever the names.
    EXPECT_EQ(Texts(reise), (QStringList{QStringLiteral("Zeta Teil"), QStringLiteral("Projektkarte")}));
    // The map node records the project it hangs under.
    EXPECT_EQ(CategoryNodeData(reise->child(1))->OwnerId, project->GetId());

    // Deletes the nodes that found and reise point to; found is assigned anew by the next fill and
    // reise is not used again.
    tree.clear();
    // This entry has a map but no file, so the current node has to be found among the project maps
    // and not by path.
    ComPtr<IMapEntry> projectMap(new TNamedEntry(QStringLiteral("Projektkarte"), {}, own.Get()));
    found = FillMapTree(files, album.Get(), true, nullptr, &tree, projectMap.Get(), nullptr, true, fromFile);
    // Global maps stay in the order of files, Welt before Error. In the album list Error comes
    // before Stadtplan although the broken map was added later.
    EXPECT_EQ(Texts(tree.topLevelItem(0)), (QStringList{QStringLiteral("Welt"), QStringLiteral("Error")}));
    EXPECT_EQ(Texts(tree.topLevelItem(1)), (QStringList{QStringLiteral("Error"), QStringLiteral("Stadtplan")}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text(0), QStringLiteral("Projektkarte"));
    tree.clear();
    // The factory is not part of the fixture, so it is removed here to keep it from serving later
    // tests.
    SetMapEntryFactory(nullptr);
}
