// The shell folder tree offscreen.

#include "controls/shell/ShellControls.h"
#include "controls/shell/tests/ShellTestSupport.h"
#include "controls/skin/ImageListAccess.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace shelltest;

namespace {

// Stands in for the burner that the tree asks for its devices. Devices may be changed between two
// fills, and Reads counts the calls of GetDeviceCount, so a test can tell how many times a fill
// asked for the list.
class TFakeBurner : public IShellTreeBurner {
public:
    QStringList Devices;
    int Reads = 0;
    int GetDeviceCount() override
    {
        ++Reads;
        return int(Devices.size());
    }
    // QStringList::value gives an empty string for an index outside the list, so no range check is
    // needed here.
    QString GetDeviceName(int Index) override { return Devices.value(Index); }
};

// Gives the first-column texts of the direct children in tree order. An unexpanded node yields its
// placeholder's text, so comparing with the exact list of names also proves that the placeholder
// is gone.
QStringList ChildTexts(QTreeWidgetItem* Node)
{
    QStringList texts;
    for (int i = 0; i < Node->childCount(); ++i)
        texts << Node->child(i)->text(0);
    return texts;
}

// The comparison is exact, case included, and the first match wins. The result is null for a name
// that is not there, also when the node still holds just its placeholder.
QTreeWidgetItem* Child(QTreeWidgetItem* Node, const QString& Text)
{
    for (int i = 0; i < Node->childCount(); ++i)
        if (Node->child(i)->text(0) == Text)
            return Node->child(i);
    return nullptr;
}

// The tree's node of the sandbox volume's folder "data".
QTreeWidgetItem* DataNode(TSkinShellTreeView& Tree, const TShellSandbox& Box)
{
    // The node is reached by selecting its path, as the walk down is what fills the levels above
    // it; before that there may be no item to look for.
    Tree.SetSelectedPath(Box.Path("data"));
    return Tree.currentItem();
}

} // namespace

TEST(ShellTreeTest, PlaceholderIsReplacedOnExpand)
{
    TShellSandbox box;
    box.MakeDir("data/with/inner");
    box.MakeDir("data/without");
    box.MakeFile("data/file.txt");
    TSkinShellTreeView tree;
    tree.Refill(false);
    QTreeWidgetItem* desktop = tree.topLevelItem(0);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_TRUE(desktop->isExpanded());
    EXPECT_EQ(ChildTexts(desktop), (QStringList{"Desktop", "My Documents", "My Computer", "My Network Places", "Last used"}));
    EXPECT_FALSE(tree.rootIsDecorated());

    QTreeWidgetItem* data = DataNode(tree, box);
    ASSERT_TRUE(data);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data"));
    // The walk leaves the folder collapsed, with its placeholder.
    EXPECT_FALSE(data->isExpanded());
    // An ASSERT, since the next lines use child(0) and would crash on a node without children.
    ASSERT_EQ(data->childCount(), 1);
    EXPECT_TRUE(TSkinShellTreeView::IsPlaceholder(data->child(0)));
    EXPECT_EQ(data->child(0)->text(0), QStringLiteral("Dummy"));
    // A placeholder has no folder behind it, so code that goes over the nodes must expect a null
    // NodeFolder.
    EXPECT_EQ(TSkinShellTreeView::NodeFolder(data->child(0)), nullptr);

    data->setExpanded(true);
    EXPECT_EQ(ChildTexts(data), (QStringList{"with", "without"})); // folders only
    QTreeWidgetItem* with = Child(data, "with");
    QTreeWidgetItem* without = Child(data, "without");
    ASSERT_TRUE(with && without);
    // The one child is the placeholder: "with" holds a folder, so it must be expandable before its
    // content is read.
    EXPECT_EQ(with->childCount(), 1);
    EXPECT_EQ(without->childCount(), 0); // no expand button
    EXPECT_EQ(NodeImageIndex(with), TSkinShellTreeView::NodeFolder(with)->GetSmallIconIndex());
    // The second level works like the first: expanding "with" puts "inner" in the place of its
    // placeholder.
    tree.expandItem(with);
    EXPECT_EQ(ChildTexts(with), QStringList{"inner"});
}

TEST(ShellTreeTest, SetSelectedPathWalksDownByDisplayNames)
{
    TShellSandbox box;
    // "Photos" and "photos" can exist side by side only on a case-sensitive file system. Their
    // different subfolders show which of the two the walk went through.
    box.MakeDir("data/Photos/2024");
    box.MakeDir("data/photos/2023");
    box.MakeDir("data/Trip");
    TSkinShellTreeView tree;
    tree.Refill(false);
    const struct {
        const char* Path;
        const char* Selected;
    } cases[] = {
        {"data/photos/2023", "data/photos/2023"}, // exact names first, though another differs in case only
        {"data/Photos/2024", "data/Photos/2024"},
    };
    for (const auto& c : cases) {
        tree.SetSelectedPath(box.Path(c.Path));
        EXPECT_EQ(tree.GetSelectedPath(), box.Path(c.Selected)) << c.Path;
        EXPECT_FALSE(tree.currentItem()->isExpanded());
    }
    // Without an exact name, one that differs in case is taken.
    auto data = TShellFolder::CreateFromPath(box.Path("data"));
    // The item is built by hand with the name "trip", while the folder on disk is "Trip".
    // SetSelectedPath would not do here: "data/trip" does not exist, and such a path leads to the
    // desktop, as the next check shows.
    tree.SelectPidl(std::make_shared<platform::shell::Item>(platform::shell::ItemKind::FileSystem, data->Pidl(),
                                                            QStringLiteral("trip"), box.Path("data/trip")));
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/Trip"));

    // A path that does not exist: the desktop, expanded.
    tree.SetSelectedPath(box.Path("data/none"));
    EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
    EXPECT_TRUE(tree.GetSelectedFolder()->IsDesktop());
    tree.SetSelectedPath(QString());
    EXPECT_EQ(tree.currentItem(), tree.topLevelItem(0));
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());

    // The selection survives a refill.
    tree.SetSelectedPath(box.Path("data/Trip"));
    // The check after the refill compares paths and not item pointers, because a refill may
    // replace the items.
    tree.Refill(false);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/Trip"));
    // Made after the tree was filled, so "new" can show up below only if the refilled node reads
    // the disk when it is expanded.
    box.MakeDir("data/Trip/new");
    tree.Refill(true);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/Trip"));
    tree.currentItem()->setExpanded(true);
    EXPECT_EQ(ChildTexts(tree.currentItem()), QStringList{"new"});
}

TEST(ShellTreeTest, BurnerEntriesComeAndGoWithTheBurner)
{
    TShellSandbox box;
    TSkinShellTreeView tree;
    tree.Refill(false);
    TFakeBurner burner;
    burner.Devices = {QStringLiteral("/dev/sr0"), QStringLiteral("Image Recorder")};
    // No Refill follows: setting the burner must by itself bring in the second root and the root
    // decoration, and setting null at the end must take both away.
    tree.SetBurner(&burner);
    EXPECT_TRUE(tree.rootIsDecorated());
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* head = tree.topLevelItem(1);
    EXPECT_EQ(head->text(0), QStringLiteral("Burn CD/DVD"));
    EXPECT_TRUE(head->isExpanded());
    EXPECT_EQ(ChildTexts(head), (QStringList{"/dev/sr0", "Image Recorder"}));
    TShellFolder* headFolder = TSkinShellTreeView::NodeFolder(head);
    ASSERT_TRUE(headFolder && headFolder->IsVirtual());
    // The head entry has index -1 and the devices have their position in the list, so "Image
    // Recorder", the second one, has index 1.
    EXPECT_EQ(headFolder->Index(), -1);
    EXPECT_EQ(TSkinShellTreeView::NodeFolder(head->child(1))->Index(), 1);
    for (QTreeWidgetItem* node : {head, head->child(0), head->child(1)})
        EXPECT_EQ(NodeImageIndex(node), tree.DiscImageIndex());
    // With the next line this checks that the disc picture is a real cell of the system image
    // list, neither -1 nor past its end.
    EXPECT_GE(tree.DiscImageIndex(), 0);
    EXPECT_LT(tree.DiscImageIndex(), ImageListCount(GetSystemImageList(false)));

    // The device list is read at every fill from scratch.
    burner.Devices.removeLast();
    // The count is taken relative to this point, because SetBurner has already read the list. One
    // refill must ask exactly once more.
    const int reads = burner.Reads;
    tree.Refill(false);
    EXPECT_EQ(burner.Reads, reads + 1);
    EXPECT_EQ(ChildTexts(tree.topLevelItem(1)), QStringList{"/dev/sr0"});

    // The burner is declared after the tree and so destroyed before it; taking it off here leaves
    // the tree without a pointer to it.
    tree.SetBurner(nullptr);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_FALSE(tree.rootIsDecorated());
}

TEST(ShellTreeTest, DeleteAsksFirstAndARefusedMoveKeepsTheNode)
{
    TShellSandbox box;
    box.MakeDir("data/keep");
    box.MakeDir("data/go");
    TSkinShellTreeView tree;
    tree.resize(300, 400);
    tree.Refill(false);
    tree.show();

    tree.SetSelectedPath(box.Path("data/go"));
    // The answer is no: the folder must stay both in the tree and on disk, and remain selected.
    box.Dialogs.ExpectConfirm(false);
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/go"));
    EXPECT_TRUE(QFileInfo(box.Path("data/go")).isDir());

    // The answer is yes: the node goes, the selection moves up to its parent, the sibling stays,
    // and the folder is found in the trash.
    box.Dialogs.ExpectConfirm(true);
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data"));
    EXPECT_EQ(ChildTexts(tree.currentItem()), QStringList{"keep"});
    EXPECT_EQ(box.TrashedNames(), QStringList{"go"});

    // The trash refuses: the question was asked, the error is shown, the node stays.
    box.MakeFile("blocker");
    TScopedEnv env;
    // The trash lies below XDG_DATA_HOME. "blocker" is a plain file, so no directory can be made
    // under it and the move to the trash has to fail.
    env.Set("XDG_DATA_HOME", box.Path("blocker/share"));
    tree.SetSelectedPath(box.Path("data/keep"));
    box.Dialogs.ExpectConfirm(true);
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/keep"));
    ASSERT_EQ(box.Dialogs.Errors.size(), 1);
    EXPECT_TRUE(box.Dialogs.Errors[0].startsWith("\"keep\" could not be moved to the trash."));
    // Three questions so far: the one answered no, the one that deleted "go", and the one before
    // the failed move.
    EXPECT_EQ(box.Dialogs.Asked.size(), 3);
    EXPECT_TRUE(box.Dialogs.Unexpected.isEmpty());

    // Items outside the file system are not deleted, and nothing is asked.
    tree.SetSelectedPath(QString());
    QTest::keyClick(&tree, Qt::Key_Delete);
    EXPECT_EQ(box.Dialogs.Asked.size(), 3);
}

TEST(ShellTreeTest, TheEditedNodeIsTheOneRenamed)
{
    TShellSandbox box;
    box.MakeDir("data/first/child");
    box.MakeDir("data/second");
    TSkinShellTreeView tree;
    tree.resize(300, 400);
    tree.Refill(false);
    tree.show();
    int ended = 0;
    // Counts the ends of edits whatever their outcome. The test goes through four: two renames,
    // one cancelled edit and one refused name.
    tree.OnEndEdit = [&](QObject*, QTreeWidgetItem*) { ++ended; };
    QTreeWidgetItem* data = DataNode(tree, box);
    data->setExpanded(true);
    QTreeWidgetItem* first = Child(data, "first");
    QTreeWidgetItem* second = Child(data, "second");
    ASSERT_TRUE(first && second);
    tree.setCurrentItem(first);
    tree.editItem(first);
    auto* editor = OpenEditor(&tree);
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("renamed"));
    // The selection moves to another node before the edit ends.
    tree.setCurrentItem(second);
    // When the edit is committed, "second" is already the current node. A rename that took the
    // current node instead of the edited one would move the wrong folder, so both folders are
    // checked.
    EXPECT_TRUE(QFileInfo(box.Path("data/renamed/child")).isDir());
    EXPECT_TRUE(QFileInfo(box.Path("data/second")).isDir());
    EXPECT_EQ(first->text(0), QStringLiteral("renamed"));
    EXPECT_EQ(TSkinShellTreeView::NodeFolder(first)->GetPath(), box.Path("data/renamed"));
    EXPECT_EQ(ended, 1);
    // Its children were made anew below the new name.
    first->setExpanded(true);
    ASSERT_EQ(first->childCount(), 1);
    EXPECT_EQ(TSkinShellTreeView::NodeFolder(first->child(0))->GetPath(), box.Path("data/renamed/child"));

    // The selection moves into the edited node's own children: they are made anew later.
    tree.setCurrentItem(first);
    tree.editItem(first);
    editor = OpenEditor(&tree);
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("again"));
    tree.setCurrentItem(first->child(0));
    // Lets the queued work run, since the children cannot be remade while the selection is just
    // moving onto one of them.
    QApplication::processEvents();
    EXPECT_TRUE(QFileInfo(box.Path("data/again/child")).isDir());
    first->setExpanded(true);
    ASSERT_EQ(first->childCount(), 1);
    EXPECT_EQ(TSkinShellTreeView::NodeFolder(first->child(0))->GetPath(), box.Path("data/again/child"));

    // A cancelled edit ends too; a name that is taken is refused with the error.
    tree.setCurrentItem(second);
    tree.editItem(second);
    QTest::keyClick(OpenEditor(&tree), Qt::Key_Escape);
    // Two renames and this cancelled edit make three.
    EXPECT_EQ(ended, 3);
    tree.editItem(second);
    editor = OpenEditor(&tree);
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("again"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // Return ends the edit through the event queue
    EXPECT_EQ(box.Dialogs.Errors, QStringList{QString::fromLatin1(SErrorRenaming)});
    // After a refusal the node shows its old name again, and the end of the edit is still
    // reported.
    EXPECT_EQ(second->text(0), QStringLiteral("second"));
    EXPECT_EQ(ended, 4);

    // Only file-system items can be edited.
    tree.SetSelectedPath(QString());
    // "My Computer" is a node without a place in the file system, so F2 must not open an editor on
    // it.
    tree.setCurrentItem(Child(tree.topLevelItem(0), "My Computer"));
    QTest::keyClick(&tree, Qt::Key_F2);
    EXPECT_EQ(OpenEditor(&tree), nullptr);
}

TEST(ShellTreeTest, CreateNewFolderAndRefusedItems)
{
    TShellSandbox box;
    box.MakeDir("data/New folder");
    box.MakeDir("data/skip me");
    TSkinShellTreeView tree;
    tree.resize(300, 400);
    // The handler is asked for a folder before it gets a node; CanAdd set to false keeps the
    // folder out of the tree without touching the disk.
    tree.OnAddFolder = [](QObject*, TShellFolder* Folder, bool& CanAdd) {
        CanAdd = Folder->GetDisplayName() != QLatin1String("skip me");
    };
    tree.Refill(false);
    tree.show();
    DataNode(tree, box);
    tree.CreateNewFolder();
    // "New folder" is taken, so the next free name gets the number 2. The new folder is selected,
    // exists on disk and is open for renaming at once.
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/New folder (2)"));
    EXPECT_TRUE(QFileInfo(box.Path("data/New folder (2)")).isDir());
    EXPECT_TRUE(OpenEditor(&tree) != nullptr);
    // The disk holds three folders here, but "skip me" was turned down by OnAddFolder and is not
    // listed.
    EXPECT_EQ(ChildTexts(tree.currentItem()->parent()), (QStringList{"New folder", "New folder (2)"}));

    // F5 fills the tree anew and keeps the selection.
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Escape);
    QTest::keyClick(&tree, Qt::Key_F5);
    EXPECT_EQ(tree.GetSelectedPath(), box.Path("data/New folder (2)"));
}
