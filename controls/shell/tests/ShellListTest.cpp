// The shell file list: its state alone and the control offscreen.

#include "controls/shell/ShellControls.h"
#include "controls/shell/ShellListState.h"
#include "controls/shell/tests/ShellTestSupport.h"

#include "platform/testing/TestSupport.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTreeView>

using namespace shelltest;

namespace {

// Drives the list state on its own and then through the real control, with key presses and mouse
// clicks sent to its views, against real files in a temporary sandbox. Each test builds the
// sandbox first, so it is destroyed last and its namespace stays installed while a list still uses
// it. Row numbers in the checks rely on the sort order: with the tree from Prepare, rows 0 to 4
// are folder a, folder b, large.txt, middle.txt and small.txt. Names reads column 0 of the state,
// so comparing it checks order as well as content.
QStringList Names(const TShellListState& State)
{
    QStringList names;
    for (int i = 0; i < State.Count(); ++i)
        names << State.RowText(i, 0);
    return names;
}

// A folder with two subfolders and three files of known sizes.
void Prepare(const TShellSandbox& Box)
{
    // Made with b before a, so a sorted result cannot come from the order of creation.
    Box.MakeDir("data/folder b");
    Box.MakeDir("data/folder a");
    // By name the files run large, middle, small; by size they run small (10), middle (2000),
    // large (5000). The two orders are opposite, so a check can tell which sort was applied.
    Box.MakeFile("data/small.txt", QByteArray(10, 's'));
    Box.MakeFile("data/large.txt", QByteArray(5000, 'l'));
    Box.MakeFile("data/middle.txt", QByteArray(2000, 'm'));
}

// The control on a folder, shown offscreen.
std::unique_ptr<TSkinShellListView> ShownList(const QString& Folder)
{
    auto list = std::make_unique<TSkinShellListView>();
    // Mouse tests click at row positions, so the viewport must be tall enough to show all five
    // rows.
    list->resize(600, 300);
    list->SetRootPath(Folder);
    list->show();
    return list;
}

QPoint SectionCenter(QHeaderView* Header, int Section)
{
    // The position is in viewport coordinates, so the click has to go to the header's viewport. A
    // section at 0 that is 150 wide gives x = 75.
    return QPoint(Header->sectionViewportPosition(Section) + Header->sectionSize(Section) / 2, Header->height() / 2);
}

} // namespace

TEST(ShellListTest, RefusingEveryItemLeavesTheListEmptyAndFreesThem)
{
    TShellSandbox box;
    Prepare(box);
    TShellListState state;
    // Weak pointers watch the items without keeping them alive; a strong pointer here would make
    // the expiry check below fail.
    std::vector<std::weak_ptr<const platform::shell::Item>> refused;
    state.OnAddFolder = [&](QObject*, TShellFolder* Folder, bool& CanAdd) {
        EXPECT_TRUE(CanAdd);
        refused.push_back(Folder->Pidl());
        CanAdd = false;
    };
    state.SetRootPath(box.Path("data"));
    EXPECT_EQ(state.Count(), 0);
    // Two folders and three files were offered. This also shows that the handler ran, since an
    // empty list alone would not prove it.
    ASSERT_EQ(refused.size(), 5u);
    for (const auto& item : refused)
        EXPECT_TRUE(item.expired());

    // Refusing some keeps the others, sorted.
    state.OnAddFolder = [](QObject*, TShellFolder* Folder, bool& CanAdd) {
        // The handler decides by display name, so both folders drop out and the three files stay.
        CanAdd = !Folder->GetDisplayName().startsWith(QLatin1String("folder"));
    };
    // Replacing the handler does not touch rows already filled; the refill asks it again for each
    // item.
    state.Refill();
    EXPECT_EQ(Names(state), (QStringList{"large.txt", "middle.txt", "small.txt"}));
}

TEST(ShellListTest, HistoryBackAndUp)
{
    TShellSandbox box;
    Prepare(box);
    TShellListState state;
    int changes = 0;
    state.OnRootChanged = [&](QObject*) { ++changes; };
    state.SetRootPath(box.Path("data"));
    state.SetRootPath(box.Path("data/folder a"));
    EXPECT_EQ(state.GetRootPath(), box.Path("data/folder a"));
    // Two navigations leave one entry: the first root had no predecessor worth keeping, the second
    // pushed data.
    ASSERT_EQ(state.History().size(), 1u);
    state.GoBack();
    EXPECT_EQ(state.GetRootPath(), box.Path("data"));
    // Going back takes the entry off and does not push the folder being left, so the history is
    // empty again.
    EXPECT_FALSE(state.CanGoBack());
    state.GoBack(); // nothing left: nothing happens
    EXPECT_EQ(state.GetRootPath(), box.Path("data"));
    // Two calls of SetRootPath and one successful GoBack make three; the GoBack on an empty
    // history raised no event.
    EXPECT_EQ(changes, 3);

    // Up from a folder directly below the desktop shows the desktop.
    state.SetRootSpecial(TShellSpecialFolder::Documents);
    EXPECT_EQ(state.Root()->GetDisplayName(), QStringLiteral("My Documents"));
    state.GoUp();
    EXPECT_TRUE(state.Root()->IsDesktop());
    EXPECT_EQ(Names(state), (QStringList{"Desktop", "My Documents", "My Computer", "My Network Places", "Last used"}));
    // Going up counts as navigation: data was pushed on the way to the documents folder, and the
    // documents folder on the way to the desktop.
    EXPECT_EQ(state.History().size(), 2u);

    // Navigation from the handler is ignored.
    state.OnRootChanged = [&](QObject*) {
        EXPECT_TRUE(state.RootLock());
        // The lock is held while the handler runs, so this nested call returns without effect
        // instead of recursing into the handler.
        state.SetRootPath(box.Path("data/folder b"));
    };
    state.SetRootPath(box.Path("data/folder a"));
    EXPECT_EQ(state.GetRootPath(), box.Path("data/folder a"));
    EXPECT_FALSE(state.RootLock());
    state.ClearHistory();
    EXPECT_FALSE(state.CanGoBack());
}

TEST(ShellListTest, RowTextsInReportStyle)
{
    TShellSandbox box;
    box.MakeFile("data/a.txt", QByteArray(2048, 'a'));
    box.MakeFile("data/.hidden", QByteArray(1, 'h'));
    box.MakeDir("data/sub");
    {
        // The inner scope closes the file before the state reads the folder. The time can only be
        // set through an open file.
        QFile f(box.Path("data/a.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)), QFileDevice::FileModificationTime);
    }
    TShellListState state;
    state.SetRootPath(box.Path("data"));
    // Folders come first, then files by name, so sub is row 0, .hidden row 1 and a.txt row 2 in
    // the checks below. Hidden items are listed by default.
    EXPECT_EQ(Names(state), (QStringList{"sub", ".hidden", "a.txt"}));
    EXPECT_EQ(state.ColumnCount(), 5);
    EXPECT_EQ(state.RowText(2, 1), QStringLiteral("2 KB"));
    EXPECT_FALSE(state.RowText(2, 2).isEmpty());
    // Day and month carry no leading zero, and the 30 seconds are dropped.
    EXPECT_EQ(state.RowText(2, 3), QStringLiteral("5.3.2024 14:07"));
    EXPECT_EQ(state.RowText(1, 4), QStringLiteral("H"));
    EXPECT_EQ(state.RowText(0, 1), QString()); // a folder has no size
    EXPECT_FALSE(state.RowText(0, 3).isEmpty());
    EXPECT_GE(state.RowImage(2), 0);

    // Columns by view style.
    EXPECT_EQ(ShellListColumns(vsList).size(), 1u);
    EXPECT_EQ(ShellListColumns(vsList)[0].Width, 200);
    EXPECT_TRUE(ShellListColumns(vsIcon).empty());
    const auto report = ShellListColumns(vsReport);
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[3].Caption, QStringLiteral("Changed on"));
    EXPECT_TRUE(report[1].RightAligned);
    state.SetViewStyle(vsList);
    // The list style has a single column, so column 1, which read "2 KB" in report style, is now
    // empty.
    EXPECT_EQ(state.RowText(2, 1), QString());

    // Hidden items only when asked for; folders alone.
    state.SetObjectTypes(ShellObjectBit(otFolders) | ShellObjectBit(otNonFolders));
    // The mask replaces the default one; without a bit for hidden items, .hidden disappears.
    EXPECT_EQ(Names(state), (QStringList{"sub", "a.txt"}));
    state.SetObjectTypes(ShellObjectBit(otFolders));
    EXPECT_EQ(Names(state), QStringList{"sub"});
}

TEST(ShellListTest, TypeAheadFindsTheLastRowAndEndsWithoutMatch)
{
    TShellSandbox box;
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "Zulu.txt"})
        box.MakeFile(QStringLiteral("data/") + name);
    TShellListState state;
    state.SetRootPath(box.Path("data"));
    // Zulu.txt comes last only because sorting ignores case; by character code the capital Z would
    // put it first. The searches below depend on it being row 3.
    ASSERT_EQ(state.RowText(3, 0), QStringLiteral("Zulu.txt"));
    EXPECT_EQ(state.FindItem(QStringLiteral("zulu.txt"), 0, fiExact, false), 3);
    EXPECT_EQ(state.FindItem(QStringLiteral("zu"), 0, fiPartial, false), 3);
    EXPECT_EQ(state.FindItem(QStringLiteral("zu"), 0, fiExact, false), -1);
    // The search starts at row 2 and runs to the end, so alpha.txt in row 0 is reached only when
    // wrapping is on, as in the next check.
    EXPECT_EQ(state.FindItem(QStringLiteral("al"), 2, fiPartial, false), -1); // no wrap
    EXPECT_EQ(state.FindItem(QStringLiteral("al"), 2, fiPartial, true), 0);
    EXPECT_EQ(state.FindItem(QStringLiteral("nothing"), 1, fiPartial, true), -1);
    // An unsupported search kind finds nothing, even for a text that equals a row.
    EXPECT_EQ(state.FindItem(QStringLiteral("alpha.txt"), 0, fiOther, true), -1);

    // Typed into the control.
    TSkinShellListView list;
    list.resize(500, 300);
    list.SetRootPath(box.Path("data"));
    list.show();
    QTreeView* view = list.ReportView();
    view->setFocus();
    // The keys arrive one by one, and the control joins them into a single search text.
    QTest::keyClicks(view, QStringLiteral("zu"));
    EXPECT_EQ(list.SelectedRow(), 3);
    EXPECT_EQ(list.GetSelectedFolder()->GetDisplayName(), QStringLiteral("Zulu.txt"));
    // A text that matches nothing ends the search where it is.
    list.KeyboardSearch(QStringLiteral("qq"));
    EXPECT_EQ(list.SelectedRow(), 3);
    list.KeyboardSearch(QStringLiteral("b"));
    // The failed text is not kept in front of the new one, and the search gets from row 3 round to
    // row 1.
    EXPECT_EQ(list.SelectedRow(), 1);
}

TEST(ShellListTest, ColumnClicksSortAndTurnRound)
{
    TShellSandbox box;
    Prepare(box);
    auto shown = ShownList(box.Path("data"));
    TSkinShellListView& list = *shown;
    QHeaderView* header = list.ReportView()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionCenter(header, 1));
    // Sort columns have their own numbering: header section 1 gives 3, and section 0 gives 1
    // further down.
    EXPECT_EQ(list.State().SortColumn, 3);
    EXPECT_FALSE(list.State().SortDescending);
    EXPECT_EQ(Names(list.State()),
              (QStringList{"folder a", "folder b", "small.txt", "middle.txt", "large.txt"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionCenter(header, 1));
    EXPECT_TRUE(list.State().SortDescending);
    // Descending reverses the whole list, so the folders move to the end as well.
    EXPECT_EQ(Names(list.State()),
              (QStringList{"large.txt", "middle.txt", "small.txt", "folder b", "folder a"}));
    // The rows were fetched anew.
    EXPECT_EQ(list.ReportView()->model()->index(0, 0).data().toString(), QStringLiteral("large.txt"));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Another column sorts ascending again.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, SectionCenter(header, 0));
    EXPECT_EQ(list.State().SortColumn, 1);
    EXPECT_FALSE(list.State().SortDescending);
    EXPECT_EQ(Names(list.State()), (QStringList{"folder a", "folder b", "large.txt", "middle.txt", "small.txt"}));
}

TEST(ShellListTest, KeysOfTheList)
{
    TShellSandbox box;
    Prepare(box);
    TSkinShellListView list;
    list.resize(600, 300);
    int changes = 0;
    list.OnRootChanged = [&](QObject*) { ++changes; };
    list.SetRootPath(box.Path("data"));
    // Starts the Backspace check from an empty history, whatever the first navigation left there.
    list.ClearHistory();
    list.show();
    QTreeView* view = list.ReportView();
    view->setFocus();

    // Backspace with an empty history does nothing.
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(list.GetRootPath(), box.Path("data"));
    EXPECT_EQ(changes, 1);

    // Enter on a folder opens it; Backspace comes back.
    list.SelectRow(0);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(list.GetRootPath(), box.Path("data/folder a"));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(list.GetRootPath(), box.Path("data"));

    // Delete asks first; declined, the row stays.
    list.SelectRow(2);
    // Stops the test if another row is selected, because the keys below really delete the file.
    ASSERT_EQ(list.GetSelectedFolder()->GetDisplayName(), QStringLiteral("large.txt"));
    // Answers are used in order, so each Delete needs its own scripted answer before the key is
    // sent.
    box.Dialogs.ExpectConfirm(false);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(list.State().Count(), 5);
    box.Dialogs.ExpectConfirm(true);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(Names(list.State()), (QStringList{"folder a", "folder b", "middle.txt", "small.txt"}));
    EXPECT_EQ(box.TrashedNames(), QStringList{"large.txt"});
    EXPECT_EQ(box.Dialogs.Asked.size(), 2);

    // Ctrl+A selects every row.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 4);
    // No wait cursor may be left behind by the operations above.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(ShellListTest, DoubleClickOpensFoldersAndReportsFiles)
{
    TShellSandbox box;
    Prepare(box);
    auto shown = ShownList(box.Path("data"));
    TSkinShellListView& list = *shown;
    int files = 0;
    list.OnDblClick = [&](QObject*) { ++files; };
    QTreeView* view = list.ReportView();
    list.SelectRow(3);
    // The row rectangle is in viewport coordinates, so the event is sent to the viewport. Row 3 is
    // middle.txt, a file, which raises the event and leaves the root alone.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(3, 0)).center());
    EXPECT_EQ(files, 1);
    EXPECT_EQ(list.GetRootPath(), box.Path("data"));
    list.SelectRow(1);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    EXPECT_EQ(list.GetRootPath(), box.Path("data/folder b"));
    EXPECT_EQ(files, 1);
}

TEST(ShellListTest, LabelEditRenamesTheEditedRow)
{
    TShellSandbox box;
    Prepare(box);
    auto shown = ShownList(box.Path("data"));
    TSkinShellListView& list = *shown;
    QTreeView* view = list.ReportView();
    list.SelectRow(2);
    view->edit(view->model()->index(2, 0));
    auto* editor = OpenEditor(view);
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("renamed.txt"));
    // The selection moves on before the edit ends.
    list.SelectRow(4);
    EXPECT_TRUE(QFile::exists(box.Path("data/renamed.txt")));
    EXPECT_FALSE(QFile::exists(box.Path("data/large.txt")));
    EXPECT_TRUE(QFile::exists(box.Path("data/small.txt")));
    // The row stays in place after the rename; sorted anew, renamed.txt would come after
    // middle.txt, in row 3.
    EXPECT_EQ(list.GetItem(2)->GetPath(), box.Path("data/renamed.txt"));

    // A refused rename is shown, and the row keeps its name.
    EXPECT_FALSE(view->model()->setData(view->model()->index(3, 0), QStringLiteral("small.txt")));
    EXPECT_EQ(box.Dialogs.Errors, QStringList{QString::fromLatin1(SErrorRenaming)});
    EXPECT_EQ(list.GetItem(3)->GetDisplayName(), QStringLiteral("middle.txt"));
}

TEST(ShellListTest, CreateNewFolderSelectsAndEditsIt)
{
    TShellSandbox box;
    Prepare(box);
    // Occupies the default name, so the new folder has to take the next free one, with (2).
    box.MakeDir("data/New folder");
    auto shown = ShownList(box.Path("data"));
    TSkinShellListView& list = *shown;
    list.CreateNewFolder();
    ASSERT_NE(list.GetSelectedFolder(), nullptr);
    EXPECT_EQ(list.GetSelectedFolder()->GetDisplayName(), QStringLiteral("New folder (2)"));
    EXPECT_TRUE(OpenEditor(list.ReportView()) != nullptr);
}

TEST(ShellListTest, ViewStylesChooseTheView)
{
    TShellSandbox box;
    Prepare(box);
    TSkinShellListView list;
    list.SetRootPath(box.Path("data"));
    EXPECT_EQ(list.CurrentView(), list.ReportView());
    EXPECT_EQ(list.ReportView()->model()->columnCount(), 5);
    EXPECT_EQ(list.ReportView()->columnWidth(0), 150);
    EXPECT_EQ(list.ReportView()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Changed on"));
    list.SetViewStyle(vsList);
    EXPECT_EQ(list.CurrentView(), list.ItemsView());
    EXPECT_EQ(list.ItemsView()->model()->columnCount(), 1);
    // The grid width matches the 200 that ShellListColumns gives for the list style.
    EXPECT_EQ(list.ItemsView()->gridSize().width(), 200);
    list.SetViewStyle(vsIcon);
    EXPECT_EQ(list.ItemsView()->viewMode(), QListView::IconMode);
    // Changing the style swaps the view but keeps the five rows.
    EXPECT_EQ(list.State().Count(), 5);
}
