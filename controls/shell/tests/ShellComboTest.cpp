// The folder hierarchy combo box and the special-folder buttons bar.

#include "controls/shell/ShellControls.h"
#include "controls/shell/tests/RecordingCanvas.h"
#include "controls/shell/tests/ShellTestSupport.h"
#include "controls/base/XControls.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTest>

using namespace shelltest;

namespace {

struct TRow {
    QString Name;
    int Level;
};

// Reads each row back through the public interface. Folder(i) is dereferenced unchecked, so every
// row must have a folder behind it.
std::vector<TRow> Rows(const TSkinShellComboBox& Combo)
{
    std::vector<TRow> rows;
    for (int i = 0; i < Combo.count(); ++i)
        rows.push_back({Combo.itemText(i), Combo.Folder(i)->Level});
    return rows;
}

} // namespace

TEST(ShellComboTest, BuildsDesktopChildrenAndVolumes)
{
    TShellSandbox box;
    TSkinShellComboBox combo;
    EXPECT_TRUE(combo.IsLoading());
    TShellFolder* documents = PersonalFolder();
    combo.SetFolder(documents); // ignored while loading
    EXPECT_EQ(combo.count(), 0);
    combo.Loaded();
    const std::vector<TRow> rows = Rows(combo);
    ASSERT_EQ(rows.size(), 7u);
    // The row at level 0 is the desktop itself; the second "Desktop", at level 1, is an item below
    // it. The volume is at level 2 because it hangs under "My Computer".
    const TRow expected[] = {{"Desktop", 0},     {"Desktop", 1},           {"My Documents", 1},
                             {"My Computer", 1}, {"Test (" + box.Base() + ")", 2}, {"My Network Places", 1},
                             {"Last used", 1}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Name, expected[i].Name) << i;
        EXPECT_EQ(rows[i].Level, expected[i].Level) << i;
    }
    // The folder set while loading was dropped, not kept for later: Loaded leaves nothing
    // selected.
    EXPECT_EQ(combo.currentIndex(), -1);
    combo.SetFolder(documents);
    EXPECT_EQ(combo.currentIndex(), 2);
    combo.SetFolder(DesktopFolder());
    // The desktop selects row 0, not the row of the same name below it.
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST(ShellComboTest, MissingFoldersGoBelowTheNearestListedAncestor)
{
    TShellSandbox box;
    box.MakeDir("data/trip/day 1");
    TSkinShellComboBox combo;
    combo.Loaded();
    auto deep = TShellFolder::CreateFromPath(box.Path("data/trip/day 1"));
    int clicks = 0;
    combo.OnFolderClick = [&](QObject*, TShellFolder*) { ++clicks; };
    combo.SetFolder(deep.get());
    EXPECT_EQ(clicks, 0); // not while the items are rebuilt
    std::vector<TRow> rows = Rows(combo);
    // The seven standing rows plus one for each missing step of the path: data, trip and day 1.
    // They follow the volume in row 4, so the folder asked for lands in row 7.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[4].Name, "Test (" + box.Base() + ")");
    const TRow inserted[] = {{"data", 3}, {"trip", 4}, {"day 1", 5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[size_t(5 + i)].Name, inserted[i].Name);
        EXPECT_EQ(rows[size_t(5 + i)].Level, inserted[i].Level);
    }
    EXPECT_EQ(rows[8].Name, QStringLiteral("My Network Places"));
    EXPECT_EQ(combo.currentIndex(), 7);

    // Drawn in the drop-down: each level 10 pixels further in, the name 4 pixels right of
    // the 16-pixel icon.
    QAbstractItemDelegate* delegate = combo.view()->itemDelegate();
    const int h = combo.ItemHeight();
    for (int row = 0; row < combo.count(); ++row) {
        TRecordingCanvas canvas;
        {
            // The inner block ends the painter before the canvas it paints on is read.
            QPainter painter(&canvas);
            QStyleOptionViewItem option;
            // Each row gets its own vertical offset, so a delegate that ignored the top of the
            // rectangle would fail from row 1 on.
            option.rect = QRect(0, row * h, 300, h);
            option.palette = combo.palette();
            option.state = QStyle::State_Enabled;
            delegate->paint(&painter, option, combo.model()->index(row, 0));
        }
        const int indent = combo.Folder(row)->Level * 10;
        std::vector<TDrawn> images, texts;
        // Fills are sorted in with the texts. That is why the name is taken from the back of the
        // list: a background is painted before it.
        for (const TDrawn& d : canvas.Drawn)
            (d.What == TDrawn::Image ? images : texts).push_back(d);
        ASSERT_EQ(images.size(), 1u) << row;
        EXPECT_EQ(images[0].Rect, QRect(indent, row * h + (h - 16) / 2, 16, 16)) << row;
        ASSERT_FALSE(texts.empty()) << row;
        const TDrawn& text = texts.back();
        EXPECT_EQ(text.Text, combo.itemText(row));
        // For "day 1" at level 5 the indent is 50: the icon starts at 50, and the name at 50 + 16
        // + 4 = 70.
        EXPECT_EQ(text.Rect.x(), indent + 20) << row;
        // The baseline depends on the font, so only the row's bounds are checked.
        EXPECT_GT(text.Rect.y(), row * h);
        EXPECT_LE(text.Rect.y(), (row + 1) * h);
    }

    // The edit part draws without indent.
    TRecordingCanvas canvas;
    {
        QPainter painter(&canvas);
        TSkinShellComboBox::DrawShellItem(&painter, QRect(5, 0, 200, 20), combo.Folder(7), 0);
    }
    ASSERT_FALSE(canvas.Drawn.empty());
    // Folder 7 has level 5, yet the icon stays at the rectangle's left edge, 5; its top is (20 -
    // 16) / 2 = 2. Being the front entry, it is painted first.
    EXPECT_EQ(canvas.Drawn.front().Rect, QRect(5, 2, 16, 16));

    // A choice of the user is announced with its folder.
    TShellFolder* chosen = nullptr;
    combo.OnFolderClick = [&](QObject*, TShellFolder* Folder) { chosen = Folder; };
    combo.setCurrentIndex(2);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->GetDisplayName(), QStringLiteral("My Documents"));
    // Clearing the selection calls the handler as well, with a null folder, so handlers must
    // expect null.
    combo.setCurrentIndex(-1);
    EXPECT_EQ(chosen, nullptr);
}

TEST(ShellButtonsBarTest, FiveSpecialFolders)
{
    TShellSandbox box;
    TSkinShellButtonsBar bar;
    EXPECT_FALSE(bar.DownMode());
    EXPECT_TRUE(bar.WordWrap());
    ASSERT_EQ(bar.Buttons().size(), 5);
    QStringList captions;
    for (TXspSectionItem* b : bar.Buttons())
        captions << b->text();
    // The bar has an order of its own, with "Last used" first, unlike the combo box, where it
    // comes last.
    EXPECT_EQ(captions, (QStringList{"Last used", "Desktop", "My Documents", "My Computer", "My Network Places"}));
    EXPECT_EQ(bar.ItemImages, GetSystemImageList(true));
    EXPECT_EQ(bar.Sections[0].Items[2].ImageIndex, bar.Folder(2)->GetIconIndex());
    for (QPushButton* header : bar.findChildren<QPushButton*>())
        EXPECT_TRUE(header->isHidden());
    // Each button holds its own copy of the shared folder.
    EXPECT_NE(bar.Folder(2), PersonalFolder());
    EXPECT_EQ(bar.Folder(2)->GetPath(), box.Path("home/Documents"));

    TShellFolder* clicked = nullptr;
    bar.OnFolderClick = [&](QObject* Sender, TShellFolder* Folder) {
        EXPECT_EQ(Sender, &bar);
        clicked = Folder;
    };
    bar.resize(100, 400);
    bar.show();
    // Button 3 is "My Computer" in the order checked above.
    QTest::mouseClick(bar.Buttons()[3], Qt::LeftButton);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->GetDisplayName(), QStringLiteral("My Computer"));
    // With DownMode off, a click leaves no button held down.
    EXPECT_EQ(bar.GetDownIndex(), -1);

    TXImageList custom;
    bar.SetCustomIcons(&custom);
    EXPECT_EQ(bar.ItemImages, &custom);
    // With custom icons the image index is the button's position, no longer the folder's index in
    // the system list.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bar.Sections[0].Items[i].ImageIndex, i);
    // custom is declared after bar and so destroyed before it; this call makes the bar let go of
    // the list first.
    bar.SetCustomIcons(nullptr);
    EXPECT_EQ(bar.ItemImages, GetSystemImageList(true));
}
