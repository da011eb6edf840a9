// The thumbnail view's state driven without a widget: layout, hit tests and selection.

#include "controls/tests/ThumbLayoutCases.h"
#include "controls/views/ThumbLayout.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct LayoutFixture {
    TThumbLayout layout;

    explicit LayoutFixture(int Width, int Height, int Count = 0)
    {
        layout.SetClientSize(QSize(Width, Height));
        layout.SetCaptionFontHeight(13);
        AddItems(Count);
    }
    void AddItems(int Count)
    {
        for (int i = 0; i < Count; ++i)
            layout.AddItem(NewThumbItem(i, 0, QStringLiteral("Item %1").arg(i), 0, 0, 0));
        layout.UpdateLayout();
    }
    std::set<int> Marked() const
    {
        std::set<int> result;
        for (int i = 0; i < layout.GetCount(); ++i)
            if (layout.GetMarked(i))
                result.insert(i);
        return result;
    }
};

// What the view makes of a click or a key, on the state alone: a press without Ctrl selects
// at once (a plain click on one of several marked items reduces them on release), a Ctrl click
// marks on release, a key moves to its target; after each the focus is scrolled into view.
void Apply(TThumbLayout& Layout, const TThumbSelectionStep& S)
{
    if (S.What == TThumbSelectionStep::Key) {
        const int target = Layout.KeyTarget(S.Arg);
        if (target >= 0)
            Layout.SelectRange(target, !(S.Mods & Qt::ShiftModifier), true);
    } else if (S.Mods & Qt::ControlModifier) {
        if (S.Arg >= 0)
            Layout.ToggleItem(S.Arg, S.Button == Qt::RightButton);
    } else if (S.Arg < 0) {
        Layout.SelectRange(-1, true, true);
    } else {
        Layout.ClickItem(S.Arg, S.Mods & Qt::ShiftModifier);
        if (S.Mods == Qt::NoModifier && S.Button == Qt::LeftButton && Layout.ReleaseReduces(S.Arg))
            Layout.SetFocusIndex(S.Arg);
    }
    Layout.ScrollIntoView();
}

} // namespace

TEST(ThumbLayoutTest, LayoutTable)
{
    for (const TThumbLayoutRow& r : ThumbLayoutRows()) {
        LayoutFixture f(r.Width, r.Height);
        f.layout.SetThumbnailSize(r.ThumbWidth, r.Ratio, 4, 4);
        f.layout.SetGridMode(r.Grid);
        f.layout.SetVerticalStrip(r.Vertical);
        f.layout.SetFitToStrip(r.Fit);
        f.layout.SetCaptionLines(r.CaptionLines);
        f.AddItems(r.Count);
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(f.layout.CellWidth(), r.CellW);
        EXPECT_EQ(f.layout.CellHeight(), r.CellH);
        EXPECT_EQ(f.layout.Columns(), r.Columns);
        EXPECT_EQ(f.layout.Rows(), r.Rows);
        EXPECT_EQ(f.layout.ContentSize(), QSize(r.ContentW, r.ContentH));
        EXPECT_EQ(f.layout.IconSize(), r.Icon);
    }
}

TEST(ThumbLayoutTest, HitTestsAtCellBorders)
{
    LayoutFixture f(460, 400, 9); // 4 columns of 108-pixel cells at a pitch of 112
    struct Row {
        int X, Y, Item, ContentCell;
    };
    const Row rows[] = {
        {3, 10, -1, -1},    // spacing before the first column
        {4, 4, 0, 0},       // first pixel of the first cell
        {111, 111, 0, 0},   // last pixel of the first cell
        {112, 10, -1, -1},  // spacing between columns
        {116, 10, 1, 1},    // first pixel of the second cell
        {10, 112, -1, -1},  // spacing between rows
        {10, 116, 4, 4},    // second row
        {116, 228, 9, -1},  // row 2, column 1: beyond the last item
        {452, 10, -1, -1},  // right of the last column
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(r.X).arg(r.Y).toStdString());
        EXPECT_EQ(f.layout.ItemAt(r.X, r.Y), r.Item == 9 ? -1 : r.Item);
        EXPECT_EQ(f.layout.CellAtContentPoint(r.X, r.Y), r.ContentCell);
    }
    QPoint offset;
    EXPECT_EQ(f.layout.CellAt(116, 228, false, &offset), 9); // unbounded results may pass Count
    EXPECT_EQ(offset, QPoint(0, 0));
    EXPECT_EQ(f.layout.CellAt(114, 10, false, &offset), 1);
    EXPECT_EQ(offset, QPoint(-2, 6));
}

TEST(ThumbLayoutTest, SelectionTable)
{
    for (const TThumbSelectionRow& r : ThumbSelectionRows()) {
        SCOPED_TRACE(r.Name);
        LayoutFixture f(ThumbSelectionWidth, ThumbSelectionHeight, ThumbSelectionCount);
        for (const TThumbSelectionStep& s : r.Steps)
            Apply(f.layout, s);
        EXPECT_EQ(f.Marked(), r.Marked);
        EXPECT_EQ(f.layout.GetMarkedCount(), int(r.Marked.size()));
        EXPECT_EQ(f.layout.FocusIndex(), r.Focus);
        EXPECT_EQ(f.layout.AnchorIndex(), r.Anchor);
    }
}

TEST(ThumbLayoutTest, UpAndDownInAHorizontalStripJumpToTheEnds)
{
    LayoutFixture f(300, 120);
    f.layout.SetGridMode(false);
    f.AddItems(6); // one row of six columns
    f.layout.SelectRange(3, true, true);
    EXPECT_EQ(f.layout.KeyTarget(Qt::Key_Up), 0);
    EXPECT_EQ(f.layout.KeyTarget(Qt::Key_Down), 5);
    EXPECT_EQ(f.layout.KeyTarget(Qt::Key_Left), 2);
    EXPECT_EQ(f.layout.KeyTarget(Qt::Key_A), -1); // not a navigation key
    LayoutFixture empty(300, 120);
    EXPECT_EQ(empty.layout.KeyTarget(Qt::Key_Home), -1);
}

// The lookup by id stays in step with the display order through every change of it: each
// step is checked against a scan of the items (the first item with an id wins, hidden and
// deleted items are not found).
TEST(ThumbLayoutTest, LookupByIdFollowsEveryOrderChange)
{
    LayoutFixture f(400, 300);
    const auto scan = [&](int32_t Id) {
        for (int i = 0; i < f.layout.GetCount(); ++i)
            if (f.layout.GetItem(i)->Id == Id)
                return i;
        return -1;
    };
    const auto check = [&](const char* Step) {
        SCOPED_TRACE(Step);
        for (int32_t id = -3; id < 12; ++id) {
            const int at = scan(id);
            EXPECT_EQ(f.layout.IndexOfId(id), at) << "id " << id;
            EXPECT_EQ(f.layout.FindItem(id), at < 0 ? nullptr : f.layout.GetItem(at)) << "id " << id;
        }
    };
    f.AddItems(6);
    check("added");
    f.layout.AddItem(NewThumbItem(7, 0, QString(), 0, 0, 0)); // after a lookup: kept in step
    check("added after a lookup");
    f.layout.InsertItem(0, NewThumbItem(9, 0, QString(), 0, 0, 0));
    check("inserted at the front");
    f.layout.InsertItem(4, NewThumbItem(2, 0, QString(), 0, 0, 0)); // a second item with id 2
    check("a duplicate id inserted before the first");
    f.layout.AddItem(NewThumbItem(-1, 0, QString(), 0, 0, 0));
    f.layout.AddItem(NewThumbItem(-1, 0, QString(), 0, 0, 0));
    check("placeholders");
    f.layout.MoveItem(0, 6);
    check("moved forward");
    f.layout.MoveItem(7, 1);
    check("moved back");
    f.layout.DeleteItem(f.layout.IndexOfId(3));
    check("deleted");
    f.layout.HideItem(f.layout.IndexOfId(2));
    check("hidden");
    f.layout.ShowAllItems();
    check("shown again");
    EXPECT_THROW(f.layout.InsertItem(99, NewThumbItem(11, 0, QString(), 0, 0, 0)), std::exception);
    check("a failed insert");
    f.layout.Clear();
    check("cleared");
    f.AddItems(3);
    check("filled again");
}
