/*
 * Drives TThumbView as a child widget against a fake loader that counts access and entry locks,
 * and in one test against the loader from CreateObjectLoader. ThumbFixture fixes size and font so
 * that geometry is predictable: 100-pixel thumbnails sit in 108-pixel cells at a pitch of 112.
 * Tests add items, then either paint into an image or show the parent and send events, and read
 * the outcome from pixels, loader counters or the view's getters. A paint decides which entries
 * stay locked, so the lock checks come after one.
 */
#include "controls/views/ThumbView.h"
#include "controls/tests/ThumbLayoutCases.h"
#include "controls/tests/ViewsTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <set>

namespace {

// The parent owns the view and deletes it. The loader is declared before the parent, so it is
// still there when the dying view gives back its locks.
struct ThumbFixture {
    ComPtr<TFakeLoader> loader{new TFakeLoader};
    QWidget parent;
    TThumbView* view;

    explicit ThumbFixture(int Width = 460, int Height = 400, int Count = 0)
    {
        // Larger than the view by 40 pixels each way, so the view fits inside at exactly the
        // requested size.
        parent.resize(Width + 40, Height + 40);
        view = new TThumbView(&parent, ComPtr<IObjectLoader>(loader), 3);
        view->setGeometry(0, 0, Width, Height);
        // The shared layout rows count 13 pixels for a caption line.
        view->DefaultFont.setPixelSize(13);
        AddItems(Count);
    }
    // The ids start at 0 on every call, so a second call on the same view would add duplicates.
    // The update object defers the layout until all items are in.
    void AddItems(int Count)
    {
        TThumbUpdate update(view);
        for (int i = 0; i < Count; ++i)
            view->AddItem(NewThumbItem(i, 0, QStringLiteral("Item %1").arg(i), 0, 0, 0));
    }
    // Delivers the pending show, resize and paint events now, so that a test can install its
    // counters afterwards without catching them.
    void Show()
    {
        parent.show();
        view->show();
        view->setFocus();
        QApplication::processEvents();
    }
    // Paints synchronously into memory, so the view need not be visible and pixels can be compared
    // exactly.
    QImage Paint()
    {
        QImage bitmap(view->size(), QImage::Format_RGB32);
        view->PaintTo(bitmap);
        return bitmap;
    }
    // Needs a laid-out view with items: Columns() is 0 before that and would be a zero divisor.
    // With four columns, position 6 is column 2 in row 1.
    QPoint CellCentre(int Position) const
    {
        const int c = Position % view->Columns(), r = Position / view->Columns();
        return view->CellRect(c, r).center();
    }
    std::set<int> Marked() const
    {
        std::set<int> result;
        for (int i = 0; i < view->GetCount(); ++i)
            if (view->GetMarked(i))
                result.insert(i);
        return result;
    }
};

} // namespace

TEST(ThumbViewTest, RatioToFloatTable)
{
    struct Row {
        TAspectRatio Ratio;
        double Expected;
    };
    // A zero height counts as square instead of dividing by zero. The last row shows that the full
    // unsigned range is kept.
    const Row rows[] = {{{0, 0}, 1.0}, {{4, 3}, 4.0 / 3}, {{3, 4}, 0.75}, {{5, 0}, 1.0}, {{0xFFFFFFFFu, 1}, 4294967295.0}};
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(RatioToFloat(r.Ratio), r.Expected) << r.Ratio.Width << ":" << r.Ratio.Height;
}

TEST(ThumbViewTest, PlainConstructorRaises)
{
    QWidget parent;
    try {
        TThumbView view(&parent);
        // FAIL leaves by return, so the handler below does not catch it.
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Internal: Should not be reached!"));
    }
}

// The layout rows, through the view's setters at its own size and DefaultFont.
TEST(ThumbViewTest, LayoutTableThroughTheView)
{
    for (const TThumbLayoutRow& r : ThumbLayoutRows()) {
        // Starts empty, so that the settings are in place before the items come.
        ThumbFixture f(r.Width, r.Height);
        f.view->SetThumbnailSize(r.ThumbWidth, r.Ratio, 4, 4);
        f.view->SetGridMode(r.Grid);
        f.view->SetVerticalStrip(r.Vertical);
        f.view->SetFitToStrip(r.Fit);
        f.view->SetCaptionLines(r.CaptionLines);
        f.AddItems(r.Count);
        SCOPED_TRACE(r.Name);
        EXPECT_EQ(f.view->CellWidth(), r.CellW);
        EXPECT_EQ(f.view->CellHeight(), r.CellH);
        EXPECT_EQ(f.view->Columns(), r.Columns);
        EXPECT_EQ(f.view->Rows(), r.Rows);
        // In the row "defaults", four columns give 4 + 4 x 112 = 452, and nine items fill three
        // rows, 4 + 3 x 112 = 340.
        EXPECT_EQ(f.view->ContentSize(), QSize(r.ContentW, r.ContentH));
        EXPECT_EQ(f.view->IconSize(), r.Icon);
    }
}

TEST(ThumbViewTest, ItemOrderMoveHideShowDelete)
{
    ThumbFixture f(460, 400, 5);
    auto ids = [&f] {
        std::vector<int> r;
        for (int i = 0; i < f.view->GetCount(); ++i)
            r.push_back(f.view->GetItem(i)->Id);
        return r;
    };
    f.view->MoveItem(0, 3);
    // The target counts positions before the item is taken out: item 0 goes in front of the item
    // that was at 3 and so ends at position 2. Moving back to 0 needs no such shift.
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 0, 3, 4}));
    f.view->MoveItem(3, 0);
    EXPECT_EQ(ids(), (std::vector<int>{3, 1, 2, 0, 4}));
    f.view->SetFocusIndex(2); // item 2
    // Position 0 holds item 3 after the moves. With it gone, the focus index drops by one to stay
    // on the same item.
    f.view->HideItem(0);
    EXPECT_EQ(ids(), (std::vector<int>{1, 2, 0, 4}));
    EXPECT_EQ(f.view->FocusIndex(), 1); // still on item 2
    f.view->ShowAllItems();
    // Showing all items also undoes the two moves above.
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2, 3, 4})); // the order of adding
    EXPECT_EQ(f.view->FocusIndex(), 2);

    // Never handed to the view, so the test keeps ownership of this record.
    std::unique_ptr<TThumbItem> other(NewThumbItem(3, 0, QString(), 0, 0, 0));
    EXPECT_EQ(f.view->IndexOfItem(other.get()), 3); // by id, not by record
    EXPECT_EQ(f.view->IndexOfItem(nullptr), -1);
    EXPECT_EQ(f.view->IndexOfId(7), -1);

    f.view->SetFocusIndex(4);
    // Deletes the last item while it has the focus; no position 4 is left, so the focus falls back
    // to 3.
    f.view->DeleteItem(4);
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(f.view->FocusIndex(), 3); // clamped and selected alone
    EXPECT_EQ(f.Marked(), (std::set<int>{3}));
    EXPECT_EQ(f.view->GetMarkedCount(), 1);
    f.view->ShowAllItems(); // the deleted record stays out
    EXPECT_EQ(ids(), (std::vector<int>{0, 1, 2, 3}));

    // Four items are left, so position 9 is past the end.
    EXPECT_THROW(f.view->InsertItem(9, NewThumbItem(9, 0, QString(), 0, 0, 0)), Exception);
    f.view->Clear();
    EXPECT_EQ(f.view->GetCount(), 0);
    EXPECT_EQ(f.view->FocusIndex(), -1);
    // The operations above have given back whatever access locks they took.
    EXPECT_EQ(f.loader->Access, 0);
}

TEST(ThumbViewTest, UpdatesHoldTheAccessLockAndReleaseItOnEveryPath)
{
    ThumbFixture f(460, 400);
    {
        TThumbUpdate outer(f.view);
        TThumbUpdate inner(f.view);
        for (int i = 0; i < 9; ++i)
            f.view->AddItem(NewThumbItem(i, 0, QString(), 0, 0, 0));
        // Each nested update object takes an access lock of its own.
        EXPECT_EQ(f.loader->Access, 2);
        EXPECT_EQ(f.view->Columns(), 0); // no relayout while updating
    }
    EXPECT_EQ(f.loader->Access, 0);
    // The layout happens once the outermost update has ended; nine items at this width give four
    // columns.
    EXPECT_EQ(f.view->Columns(), 4);

    try {
        TThumbUpdate update(f.view);
        f.view->AddItem(NewThumbItem(10, 0, QString(), 0, 0, 0));
        // There is no position 20 among ten items. Unwinding destroys the update object, which has
        // to release the lock and the update count on this path too.
        f.view->MoveItem(20, 0); // raises the list's index error
    } catch (const Exception&) {
    }
    EXPECT_EQ(f.loader->Access, 0);
    EXPECT_EQ(f.view->UpdateCount(), 0);
    // The item added before the error stays: nine from above and one more.
    EXPECT_EQ(f.view->GetCount(), 10);
}

TEST(ThumbViewTest, ScrollingClampsAndFollowsTheFocus)
{
    ThumbFixture f(460, 300, 40); // 4 columns, 10 rows, content height 1124
    QScrollBar vbar(Qt::Vertical, &f.parent);
    f.view->SetVertScrollBar(&vbar);
    EXPECT_TRUE(vbar.isEnabled());
    // Ten rows give a content height of 4 + 10 x 112 = 1124; the bar covers what does not fit into
    // 300 pixels.
    EXPECT_EQ(vbar.maximum(), 1124 - 300);
    EXPECT_EQ(vbar.pageStep(), 300);

    // Both coordinates are out of range: -10 is raised to 0 and 5000 is cut to 824.
    f.view->ScrollTo(QPoint(-10, 5000));
    EXPECT_EQ(f.view->ScrollOffset(), QPoint(0, 824));
    EXPECT_EQ(vbar.value(), 824);
    // The link works both ways: moving the bar scrolls the view.
    vbar.setValue(100);
    EXPECT_EQ(f.view->ScrollOffset().y(), 100);

    f.view->SetFocusIndex(0);
    EXPECT_EQ(f.view->ScrollOffset().y(), 0);
    f.view->SetFocusIndex(13); // row 3: y0 = 336, cell bottom beyond 300
    // Scrolls just far enough to show the cell with the spacing above and below it: 336 + 116 =
    // 452, less the 300 visible pixels, gives 152.
    EXPECT_EQ(f.view->ScrollOffset().y(), 336 + 108 + 8 - 300);

    // One row per wheel message, whatever its delta.
    const int before = f.view->ScrollOffset().y();
    // A delta of -360 is three notches of an ordinary wheel, yet the view moves one pitch, from
    // 152 to 264.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view, &wheel);
    EXPECT_EQ(f.view->ScrollOffset().y(), before + 112);

    ThumbFixture empty(460, 300);
    QScrollBar bar2(Qt::Vertical, &empty.parent);
    empty.view->SetVertScrollBar(&bar2);
    EXPECT_FALSE(bar2.isEnabled());
    // With no items and no focus there is nothing to scroll to, and the offset must stay at 0.
    empty.view->ScrollIntoView();
    EXPECT_EQ(empty.view->ScrollOffset(), QPoint(0, 0));
}

TEST(ThumbViewTest, EveryVisibleItemHoldsOneLockBetweenPaints)
{
    ThumbFixture f(460, 230, 40); // rows 0 and 2 visible (230 + 0) / 112 = 2
    // Set before the first paint, so that the entry is locked under this key from the start.
    f.view->GetItem(5)->Key = QStringLiteral("pic-5"); // a text key
    f.Paint();
    const TRect range = f.view->GetVisibleRange();
    EXPECT_EQ(range.Top, 0);
    EXPECT_EQ(range.Bottom, 2);
    // Rows 0 to 2 with four columns make twelve items, although row 2 shows just two pixels.
    EXPECT_EQ(f.loader->TotalLocks(), 12);
    EXPECT_EQ(f.loader->Locks(QStringLiteral("s:pic-5")), 1);
    // The fake files text keys under "s:" and ids under "i:"; an item with a text key must not
    // lock its id as well.
    EXPECT_EQ(f.loader->Locks(QStringLiteral("i:5")), 0);
    f.Paint();
    // The second paint holds the same entries again, so the total stays at twelve instead of
    // growing to 24.
    EXPECT_EQ(f.loader->TotalLocks(), 12);
    EXPECT_EQ(f.loader->Locks(QStringLiteral("i:0")), 1);
    EXPECT_EQ(f.loader->Access, 0);

    // 560 / 112 = 5, so the top row is row 5 and the items in view are 20 to 31. The locks of the
    // first screen have to go as those are taken.
    f.view->ScrollTo(QPoint(0, 560)); // rows 5 to 7
    f.Paint();
    EXPECT_EQ(f.loader->Locks(QStringLiteral("i:0")), 0);
    EXPECT_EQ(f.loader->Locks(QStringLiteral("i:20")), 1);
    EXPECT_EQ(f.loader->TotalLocks(), 12);
}

TEST(ThumbViewTest, PrefetchUsesThePaintedKeysNearestRowsLast)
{
    ThumbFixture f(460, 230, 40);
    for (int i = 0; i < 40; ++i)
        f.view->GetItem(i)->Key = QStringLiteral("k%1").arg(i);
    f.view->ScrollTo(QPoint(0, 336)); // rows 3 to 5, n = 2
    // Drops what was requested earlier, so the log holds the requests of this one paint.
    f.loader->RequestLog.clear();
    f.Paint();
    std::vector<QString> expected;
    // Prefetching covers 2 x n = 4 rows on either side. The rows above come in ascending order and
    // those below in descending order, so each side ends next to the visible rows. Row -1 does not
    // exist and is skipped, and the painted rows 3 to 5 are not expected in the log.
    for (int row : {-1, 0, 1, 2, 9, 8, 7, 6})
        for (int col = 0; col < 4; ++col)
            if (row >= 0 && row * 4 + col < 40)
                expected.push_back(QStringLiteral("s:k%1").arg(row * 4 + col));
    EXPECT_EQ(f.loader->RequestLog, expected);
    // The fake creates an entry with operator[] if there is none, so the log comparison above is
    // what proves that the keys were requested.
    for (const QString& key : expected)
        EXPECT_EQ(f.loader->Entries[key].Priority, 0) << key.toStdString();

    ThumbFixture strip(400, 120, 10);
    strip.view->SetGridMode(false);
    strip.loader->RequestLog.clear();
    strip.Paint();
    EXPECT_TRUE(strip.loader->RequestLog.empty()); // a single row prefetches nothing
}

TEST(ThumbViewTest, CheckLoadedThumbnailsLooksUpThePaintedKey)
{
    ThumbFixture f(460, 230, 4);
    f.view->GetItem(2)->Key = QStringLiteral("two");
    f.Show();
    int paints = 0;
    f.view->OnAfterPaint = [&paints](TThumbView*) { ++paints; };
    // A synchronous paint makes the view ask for its items while the loader has no pictures yet.
    f.view->repaint();
    EXPECT_FALSE(f.view->GetItem(2)->HasThumbnail);
    // The paint above was counted too.
    paints = 0;
    f.loader->Put(QStringLiteral("i:2"), MakeSolidPicture(10, 10, Qt::red)); // the id is not the key
    f.view->CheckLoadedThumbnails();
    QApplication::processEvents();
    // An entry under the id is not the one this item was painted with, so it must not cause a
    // repaint.
    EXPECT_EQ(paints, 0);
    f.loader->Put(QStringLiteral("s:two"), MakeSolidPicture(10, 10, Qt::red));
    f.view->CheckLoadedThumbnails();
    // The repaint is scheduled and not done inside the check, so the test lets events run for up
    // to a second.
    EXPECT_TRUE(QTest::qWaitFor([&paints] { return paints > 0; }, 1000));
    EXPECT_GE(paints, 1);
    EXPECT_TRUE(f.view->GetItem(2)->HasThumbnail);
}

TEST(ThumbViewTest, ThumbnailPlacementAndFrames)
{
    ThumbFixture f(460, 230, 4);
    f.view->SetQuality(0);
    f.loader->Put(QStringLiteral("i:0"), MakeSolidPicture(40, 20, Qt::red));               // smaller: own size
    f.loader->Put(QStringLiteral("i:1"), MakeSolidPicture(200, 100, Qt::blue));            // larger: scaled
    f.loader->Put(QStringLiteral("i:2"), MakeSolidPicture(40, 20, Qt::green, thmScaleToFit)); // forced scale
    f.loader->Put(QStringLiteral("i:3"), MakeSolidPicture(200, 200, Qt::yellow, thmSeries));
    const QImage img = f.Paint();
    // Cell 0 at (4, 4); thumbnail area (8, 8)-(108, 108), inside the frame (9, 9)-(107, 107).
    const int ax = 9, ay = 9, aw = 98, ah = 98;
    // The 40 x 20 picture is centred: 9 + 29 = 38 from the left and 9 + 39 = 48 from the top. The
    // checks below probe the pixel on either side of its left and right edges.
    const QRect red(ax + (aw - 40) / 2, ay + (ah - 20) / 2, 40, 20);
    EXPECT_EQ(img.pixelColor(red.center()), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(red.left() - 1, red.center().y()), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(img.pixelColor(red.left(), red.center().y()), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(red.right() + 1, red.center().y()), QColor(0xC0, 0xC0, 0xC0));
    // Cell 1 (x 116): 2:1 picture into 98 x 98, d = trunc(49 - 98) div 2 = -24.
    const int bx = 116 + 5;
    // Scaled to 98 x 49, the picture covers rows ay + 24 to ay + 72, so 23 and 74 are background
    // and 25 and 72 are blue.
    EXPECT_EQ(img.pixelColor(bx, ay + 25), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(bx, ay + 23), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(img.pixelColor(bx + aw - 1, ay + 72), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(bx, ay + 74), QColor(0xC0, 0xC0, 0xC0));
    // Cell 2: scaled up although smaller.
    EXPECT_EQ(img.pixelColor(228 + 5, ay + 25), QColor(Qt::green));
    // Cell 3: a series: 7 pixels in from left and top, 1 from right and bottom.
    const int sx = 340 + 4; // thumbnail area left
    // The picture runs from sx + 7 to sx + 98, which is 92 pixels; the checks around it probe one
    // pixel beyond each side.
    EXPECT_EQ(img.pixelColor(sx + 7, 8 + 7), QColor(Qt::yellow));
    EXPECT_NE(img.pixelColor(sx + 6, 8 + 20), QColor(Qt::yellow));
    EXPECT_EQ(img.pixelColor(sx + 98, 8 + 20), QColor(Qt::yellow));
    EXPECT_NE(img.pixelColor(sx + 99, 8 + 20), QColor(Qt::yellow));
    // The frame: top edge dark, bottom edge light.
    EXPECT_EQ(img.pixelColor(50, 8), QColor(160, 160, 160));
    EXPECT_EQ(img.pixelColor(50, 107), QColor(255, 255, 255));
    // Painting also records on each item that a picture was found and takes over the picture's
    // flags.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(f.view->GetItem(i)->HasThumbnail);
    EXPECT_EQ(f.view->GetItem(3)->StateFlags, uint32_t(thmSeries));
}

TEST(ThumbViewTest, StateIconsRightToLeft)
{
    ThumbFixture f(460, 230, 2);
    const std::pair<uint32_t, QColor> icons[] = {
        {thmImgOnline, QColor(0, 200, 0)}, {thmImgOffline, QColor(200, 0, 0)},   {thmImgOnlineRel, QColor(1, 2, 3)},
        {thmImgFilter, QColor(0, 0, 200)}, {thmCoordinates, QColor(200, 200, 0)},
    };
    for (const auto& [bit, color] : icons) {
        // This format has no alpha channel, so transparency has to come from a colour in the
        // picture itself.
        QImage icon(16, 16, QImage::Format_RGB888);
        icon.fill(color);
        // The bottom left pixel names the colour to leave out. No other pixel has it, so exactly
        // that corner should let the picture show through.
        icon.setPixelColor(0, 15, QColor(255, 0, 255)); // transparent colour
        f.view->LoadStateIcon(bit, icon);
    }
    // Four flags are set but three icons are expected: the offline flag gets none although an icon
    // was loaded for it.
    f.loader->Put(QStringLiteral("i:0"),
                  MakeSolidPicture(100, 100, Qt::white, thmImgOnline | thmImgFilter | thmCoordinates | thmImgOffline));
    f.loader->Put(QStringLiteral("i:1"), MakeSolidPicture(100, 100, Qt::white, thmImgOnlineRel));
    const QImage img = f.Paint();
    // Icon size 18; right edge at cell right - margin = 108, bottom at 4 + 100 + 4 = 108.
    const int y = 108 - 9;
    // Icons are set side by side from the right in steps of 18 pixels, and each check hits the
    // middle of one.
    EXPECT_EQ(img.pixelColor(108 - 9, y), QColor(0, 200, 0));      // 0x0001, rightmost
    EXPECT_EQ(img.pixelColor(108 - 18 - 9, y), QColor(0, 0, 200)); // 0x0008
    EXPECT_EQ(img.pixelColor(108 - 36 - 9, y), QColor(200, 200, 0)); // 0x0100
    EXPECT_EQ(img.pixelColor(108 - 54 - 9, y), QColor(Qt::white));   // nothing further left
    // The 16-pixel icon is drawn at 18 pixels, so its transparent corner is probed one pixel in
    // from the left and from the bottom.
    EXPECT_EQ(img.pixelColor(108 - 17, 108 - 2), QColor(Qt::white)); // the transparent pixel
    // 0x0002 never shows an icon.
    EXPECT_EQ(img.pixelColor(220 - 9, y), QColor(Qt::white));
}

TEST(ThumbViewTest, APaintThatFailsDrawsTheErrorMarkAndSettlesTheLocks)
{
    ThumbFixture f(460, 230, 8);
    f.Show();
    f.view->repaint();
    // A successful paint first, so that the failing one has locks from an earlier round to settle.
    EXPECT_EQ(f.loader->TotalLocks(), 8);
    // The fake raises when this entry is fetched. Painting runs from the last item to the first,
    // so item 3 fails after items 7 to 4.
    f.loader->ThrowOnGet = QStringLiteral("i:3");
    int afterPaint = 0;
    f.view->OnAfterPaint = [&afterPaint](TThumbView*) { ++afterPaint; };
    f.view->repaint(); // raises inside: the program goes on
    EXPECT_TRUE(f.view->LastPaintFailed());
    // The event after painting fires even though the paint failed.
    EXPECT_EQ(afterPaint, 1);
    EXPECT_EQ(f.loader->Access, 0);
    // Cells 7 to 4 were painted before the failure: their locks are the only ones held.
    EXPECT_EQ(f.loader->TotalLocks(), 4);
    // Grabbing paints once more, with the failure still in place, so the image shows the error
    // mark.
    const QImage shot = f.view->grab().toImage();
    EXPECT_EQ(shot.pixelColor(4, 4), QColor(Qt::red));
    f.loader->ThrowOnGet.clear();
    f.view->repaint();
    EXPECT_FALSE(f.view->LastPaintFailed());
    // The next good paint takes all eight locks again; nothing is left over from the failure.
    EXPECT_EQ(f.loader->TotalLocks(), 8);
}

TEST(ThumbViewTest, DestroyingTheViewReleasesItsLocks)
{
    // The test's own reference keeps the loader alive, so its counters can be read after the view
    // is gone.
    ComPtr<TFakeLoader> loader(new TFakeLoader);
    {
        QWidget parent;
        // The parent deletes the view at the end of the block, and that has to give back the lock
        // taken by the paint.
        auto* view = new TThumbView(&parent, ComPtr<IObjectLoader>(loader), 1);
        view->resize(300, 200);
        view->AddItem(NewThumbItem(1, 0, QString(), 0, 0, 0));
        QImage bitmap(view->size(), QImage::Format_RGB32);
        view->PaintTo(bitmap);
        EXPECT_EQ(loader->TotalLocks(), 1);
    }
    EXPECT_EQ(loader->TotalLocks(), 0);
    EXPECT_EQ(loader->Access, 0);
}

// ---------------------------------------------------------------------------------------
// Selection

// The selection rows, as real clicks at the cell centres and real key presses.
TEST(ThumbViewTest, SelectionTableThroughEvents)
{
    for (const TThumbSelectionRow& r : ThumbSelectionRows()) {
        SCOPED_TRACE(r.Name);
        ThumbFixture f(ThumbSelectionWidth, ThumbSelectionHeight, ThumbSelectionCount);
        f.Show();
        for (const TThumbSelectionStep& s : r.Steps) {
            if (s.What == TThumbSelectionStep::Click) {
                // The last column ends at 448, so x 455 is empty space whatever the row.
                const QPoint p = s.Arg >= 0 ? f.CellCentre(s.Arg) : QPoint(455, 225);
                QTest::mouseClick(f.view, s.Button, s.Mods, p);
            } else {
                QTest::keyClick(f.view, Qt::Key(s.Arg), s.Mods);
            }
        }
        EXPECT_EQ(f.Marked(), r.Marked);
        EXPECT_EQ(f.view->GetMarkedCount(), int(r.Marked.size()));
        EXPECT_EQ(f.view->FocusIndex(), r.Focus);
        EXPECT_EQ(f.view->AnchorIndex(), r.Anchor);
    }
}

TEST(ThumbViewTest, ClickOnAMultiSelectionReducesItOnRelease)
{
    ThumbFixture f(460, 230, 10);
    f.Show();
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, f.CellCentre(1));
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::ShiftModifier, f.CellCentre(3));
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, f.CellCentre(2));
    // The press keeps all three marks and just moves the focus, so that a drag starting here could
    // take the whole selection along.
    EXPECT_EQ(f.Marked(), (std::set<int>{1, 2, 3}));
    EXPECT_EQ(f.view->FocusIndex(), 2);
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, f.CellCentre(2));
    // The button came up without a drag, so the click now counts as picking this single item.
    EXPECT_EQ(f.Marked(), (std::set<int>{2}));
}

TEST(ThumbViewTest, SelectionNotifications)
{
    ThumbFixture f(460, 230, 10);
    f.Show();
    int changing = 0;
    std::vector<bool> changed;
    f.view->OnSelectionChanging = [&changing](TThumbView*) { ++changing; };
    f.view->OnSelectionChanged = [&changed](TThumbView*, bool C) { changed.push_back(C); };
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, f.CellCentre(0));
    EXPECT_EQ(changed, std::vector<bool>{true}); // mouse: at once
    changed.clear();
    changing = 0;
    // Re-selecting the only marked item still reports a change, through the timer.
    QTest::keyClick(f.view, Qt::Key_Home);
    EXPECT_TRUE(changed.empty());
    // Keys report late: the timer is started and the change is held back until it fires.
    EXPECT_TRUE(f.view->SelectionTimer()->isActive());
    QTest::keyClick(f.view, Qt::Key_Down);
    QTest::keyClick(f.view, Qt::Key_Down);
    // The changing event comes at once for each of the three keys, while the changed event is
    // still to come.
    EXPECT_EQ(changing, 3);
    EXPECT_TRUE(changed.empty());
    EXPECT_TRUE(QTest::qWaitFor([&changed] { return !changed.empty(); }, 2000));
    // The three key presses are gathered into a single report.
    EXPECT_EQ(changed, std::vector<bool>{true});
    // Home leaves the focus at 0, and two steps down in four columns lead to 4 and then 8.
    EXPECT_EQ(f.view->FocusIndex(), 8);

    // With ten items 10 is one past the end, and -2 lies below the -1 that stands for no focus.
    EXPECT_THROW(f.view->SetFocusIndex(10), Exception);
    EXPECT_THROW(f.view->SetFocusIndexKeepSelection(-2), Exception);
}

TEST(ThumbViewTest, DoubleClickFiresAfterTheSelection)
{
    ThumbFixture f(460, 230, 10);
    f.Show();
    // FocusIndex() uses -1 for none, so -2 can only mean that the event did not fire.
    int focusAtDblClick = -2;
    f.view->OnDblClick = [&](TThumbView* V) { focusAtDblClick = V->FocusIndex(); };
    QTest::mouseDClick(f.view, Qt::LeftButton, Qt::NoModifier, f.CellCentre(6));
    EXPECT_EQ(focusAtDblClick, 6);
}

TEST(ThumbViewTest, RightClickTestUsesTheVerticalCoordinate)
{
    ThumbFixture f(460, 230, 10);
    f.Show();
    int downs = 0;
    f.view->OnMouseDown = [&downs](TThumbView*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    // Threshold: round(1.5 x 4) + 13 = 19 pixels from the top.
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, QPoint(200, 10));
    // y 10 lies within the top 19 pixels, so the right click is not reported.
    EXPECT_EQ(downs, 0);
    QTest::mouseClick(f.view, Qt::RightButton, Qt::NoModifier, QPoint(10, 200));
    // Here x is 10 and y is 200: the click counts, which shows that the vertical coordinate is the
    // one compared.
    EXPECT_EQ(downs, 1);
    QTest::mouseClick(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(200, 10));
    // The threshold applies to the right button alone; a left click at the same height is
    // reported.
    EXPECT_EQ(downs, 2);
}

TEST(ThumbViewTest, RubberBandMarksTheCellsItTouches)
{
    ThumbFixture f(460, 400, 12);
    f.view->RubberBand = true;
    f.Show();
    QTest::mousePress(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2)); // spacing: empty space
    // Columns 0 and 1 span x 4 to 111 and 116 to 223, and the rows have the same spans in y. The
    // band from (2, 2) to (200, 150) therefore touches two of each.
    f.view->UpdateRubberBand(200, 150); // over cells 0, 1, 4, 5
    EXPECT_EQ(f.Marked(), (std::set<int>{0, 1, 4, 5}));
    f.view->UpdateRubberBand(50, 50); // back: only cell 0
    // The marks follow the current band, so cells it has left lose theirs.
    EXPECT_EQ(f.Marked(), (std::set<int>{0}));
    EXPECT_EQ(f.view->GetMarkedCount(), 1);
    QTest::mouseRelease(f.view, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(f.view->FocusIndex(), 0);
}

TEST(ThumbViewTest, DropPositionAndAutoScroll)
{
    ThumbFixture f(460, 400, 6);
    f.view->DragOver(TThumbView::dmDragEnter, QPoint());
    EXPECT_TRUE(f.view->DragIsOver());
    EXPECT_EQ(f.view->DropIndex(), -1);
    struct Row {
        QPoint P;
        int Drop;
    };
    // The centre of a cell decides the side. Cell 1 spans x 116 to 223, so 130 drops before it, at
    // 1, and 200 after it, at 2. Beyond the last item the position is held at the count, 6.
    const Row rows[] = {{{130, 60}, 1}, {{200, 60}, 2}, {{40, 60}, 0}, {{250, 180}, 6}, {{300, 300}, 6}};
    for (const Row& r : rows) {
        f.view->DragOver(TThumbView::dmDragMove, r.P);
        EXPECT_EQ(f.view->DropIndex(), r.Drop) << r.P.x() << "," << r.P.y();
    }
    // The empty point passed here must not be used to compute a new position.
    f.view->DragOver(TThumbView::dmDragDrop, QPoint());
    EXPECT_FALSE(f.view->DragIsOver());
    EXPECT_EQ(f.view->DropIndex(), 6); // kept for the drop handler

    // Twenty cells at a pitch of 112 are far taller than 300 pixels, so there is something to
    // scroll in both directions.
    ThumbFixture strip(120, 300, 20);
    strip.view->SetGridMode(false);
    strip.view->SetVerticalStrip(true);
    strip.view->DragOver(TThumbView::dmDragEnter, QPoint());
    strip.view->DragOver(TThumbView::dmDragMove, QPoint(60, 290));
    EXPECT_TRUE(strip.view->DragScrollTimerObject()->isActive());
    // Closer to the edge is faster: 10 pixels away gives an interval of 5, 40 pixels gives 30, and
    // the middle stops the timer. Direction 1 is down, 0 up.
    EXPECT_EQ(strip.view->DragScrollTimerObject()->interval(), 5);
    EXPECT_EQ(strip.view->DragScrollDirection(), 1);
    strip.view->DragOver(TThumbView::dmDragMove, QPoint(60, 260));
    EXPECT_EQ(strip.view->DragScrollTimerObject()->interval(), 30);
    strip.view->DragOver(TThumbView::dmDragMove, QPoint(60, 10));
    EXPECT_EQ(strip.view->DragScrollTimerObject()->interval(), 5);
    EXPECT_EQ(strip.view->DragScrollDirection(), 0);
    strip.view->DragOver(TThumbView::dmDragMove, QPoint(60, 150));
    EXPECT_FALSE(strip.view->DragScrollTimerObject()->isActive());
    // Ends the drag, so that the view is not destroyed in the middle of one.
    strip.view->DragOver(TThumbView::dmDragCancel, QPoint());
}

namespace {

class TRecordingDragView : public TThumbView {
public:
    using TThumbView::TThumbView;
    int Drags = 0;

protected:
    // Replaces the drag loop, which would block the test waiting for a real mouse. The object is
    // handed over with the call, so it has to be deleted here.
    void RunDrag(TXDragObject* DragObject) override
    {
        ++Drags;
        delete DragObject;
    }
};

} // namespace

TEST(ThumbViewTest, DragStartsAfterFivePixelsAndKeepsTheSelection)
{
    ComPtr<TFakeLoader> loader(new TFakeLoader);
    QWidget parent;
    parent.resize(500, 300);
    auto* view = new TRecordingDragView(&parent, ComPtr<IObjectLoader>(loader), 0);
    view->setGeometry(0, 0, 460, 230);
    for (int i = 0; i < 8; ++i)
        view->AddItem(NewThumbItem(i, 0, QString(), 0, 0, 0));
    parent.show();
    view->show();
    view->SelectRange(1, true, true);
    // The false keeps the anchor at 1, so the range grows to 1..3.
    view->SelectRange(3, false, true); // 1..3 marked
    const QPoint p = view->CellRect(2, 0).center();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, p);
    // (2, 2) is less than three pixels away, so the press does not become a drag yet.
    QTest::mouseMove(view, p + QPoint(2, 2), -1);
    EXPECT_EQ(view->Drags, 0);
    // (3, 4) is exactly five pixels away in a straight line, which is enough. The event is built
    // by hand so that it carries the held left button.
    QMouseEvent move(QEvent::MouseMove, QPointF(p + QPoint(3, 4)), QPointF(view->mapToGlobal(p + QPoint(3, 4))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(view->Drags, 1);
    int marked = 0;
    for (int i = 0; i < view->GetCount(); ++i)
        marked += view->GetMarked(i);
    EXPECT_EQ(marked, 3); // a drag does not reduce the selection
}

TEST(ThumbViewTest, HintTexts)
{
    ThumbFixture f(460, 230, 3);
    f.view->GetItem(0)->StateFlags = thmImgOnline | thmImgFilter | thmCoordinates;
    EXPECT_EQ(f.view->BuildHintTextFor(0, false),
              QStringLiteral("Picture is at original location\r\nPicture was filtered\r\nPicture has coordinates"));
    f.view->GetItem(1)->StateFlags = thmImgOnline | thmImgOffline | thmOrgImgOnline | thmOrgImgOffline | thmAudioOnline;
    // When both flags of a pair are set, the offline text wins, for the picture and for its
    // original alike.
    EXPECT_EQ(f.view->BuildHintTextFor(1, false),
              QStringLiteral("Picture offline\r\nOriginal picture is offline\r\nAudiorecording exists"));
    EXPECT_EQ(f.view->BuildHintTextFor(-1, false), QString());

    int asked = 0;
    f.view->OnGetItemInfo = [&asked](TThumbView*, int32_t Id, std::array<QString, 9>& Values) {
        ++asked;
        Values[0] = QStringLiteral("Bild %1").arg(Id);
        // The first line is one character over the limit of 50 and the second exactly at it, so
        // one is cut and the other stays whole.
        Values[1] = QString(51, QLatin1Char('x')) + QStringLiteral("\r\n") + QString(50, QLatin1Char('y'));
    };
    const QString text = f.view->BuildHintTextFor(2, true);
    f.view->BuildHintTextFor(2, true);
    EXPECT_EQ(asked, 1); // fetched once per item
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Nine values give nine lines, and the line break inside the second adds a tenth.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("Name: Bild 2"));
    EXPECT_EQ(lines[1], QStringLiteral("Beschreibung: ") + QString(50, QLatin1Char('x')) + QStringLiteral("..."));
    EXPECT_EQ(lines[2], QString(50, QLatin1Char('y')));
    // A value that was not filled in still gets its line, with the label alone.
    EXPECT_EQ(lines[9], QStringLiteral("Projekt: "));

    // Empty text yields one empty part, not an empty list, and empty parts between separators are
    // kept.
    EXPECT_EQ(TThumbView::SplitText(QString(), QStringLiteral(",")), QStringList{QString()});
    EXPECT_EQ(TThumbView::SplitText(QStringLiteral("a,,b"), QStringLiteral(",")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
}

namespace {

// Qt takes a plain function as message handler, so the target list has to be reached through a
// global. It is null outside the test that sets it.
QStringList* g_criticals = nullptr;
void CaptureCriticals(QtMsgType Type, const QMessageLogContext&, const QString& Message)
{
    // Other kinds of message are dropped, not passed on to the previous handler.
    if (g_criticals && (Type == QtCriticalMsg || Type == QtFatalMsg))
        g_criticals->append(Message);
}

} // namespace

TEST(ThumbViewTest, BackgroundLoadingThroughTheRealCache)
{
    QStringList criticals;
    g_criticals = &criticals;
    // Installed before the loader is created and removed after it is released, so messages from
    // its start and its end are caught as well.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureCriticals);
    {
        ComPtr<IObjectLoader> loader = CreateObjectLoader(20);
        // Atomic, because the callback counts on the load thread while the test reads the value
        // here.
        std::atomic<int> loads{0};
        const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [&loads](TObject*, TObjLoadParams& p) {
            ++loads;
            // Cuts off the four characters of "pic-", so "pic-12" gives 12 and a picture 52 pixels
            // wide.
            const int n = p.Key.AsString().mid(4).toInt();
            p.Object = MakeSolidPicture(40 + n, 30, Qt::darkGreen, thmImgOnline);
            p.Size = 40 * 30 * 4;
        }, 1, false, false, false);
        {
            QWidget parent;
            parent.resize(500, 300);
            auto* view = new TThumbView(&parent, loader, cls);
            view->setGeometry(0, 0, 460, 230);
            {
                TThumbUpdate update(view);
                for (int i = 0; i < 40; ++i) {
                    TThumbItem* item = NewThumbItem(i, 0, QString(), 0, 0, 0);
                    item->Key = QStringLiteral("pic-%1").arg(i);
                    view->AddItem(item);
                }
            }
            parent.show();
            view->show();
            // The entries in view are requested here, so the polling below has something to wait
            // for.
            view->repaint(); // locks the visible entries; the load thread fills them
            // Asks again until the twelve items of the three visible rows have their pictures, for
            // ten seconds at most. Running the events in between lets the scheduled repaints
            // happen, and those are what mark an item as filled.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    view->CheckLoadedThumbnails();
                    QApplication::processEvents();
                    for (int i = 0; i < 12; ++i)
                        if (!view->GetItem(i)->HasThumbnail)
                            return false;
                    return true;
                },
                10000));
            EXPECT_EQ(view->GetItem(0)->StateFlags, uint32_t(thmImgOnline));
            // At least twelve, since prefetched rows may have been loaded too.
            EXPECT_GE(loads.load(), 12);
        } // the view gives back its locks
        // Comes after the block that destroys the view, because the view works with this class
        // until then.
        loader->UnregisterClass(cls);
    }
    qInstallMessageHandler(previous);
    g_criticals = nullptr;
    EXPECT_TRUE(criticals.isEmpty()) << criticals.join(QLatin1Char('\n')).toStdString();
}

TEST(ThumbViewTest, CellsTakeTheSkinsCellElement)
{
    TspSkinData skin;
    TspCompressedStoredSkin stored;
    TspSkinData::MakeCompressedStoredSkin(
        R"({"name": "cells", "elements": [
              {"name": "resizebutton", "kind": "button", "face": "#80a0c0", "hotFace": "#f0b040",
               "font": "#102030", "fontHeight": 11},
              {"name": "groupbox", "kind": "panel", "face": "#203040"}]})",
        stored);
    skin.LoadCompressedStoredSkin(stored);
    ThumbFixture f(460, 230, 3);
    // The cells take their colours from "resizebutton" and the background from "groupbox", so the
    // two must differ for the pixels to tell them apart.
    f.view->SetSkinData(&skin);
    f.view->SetMarked(1, true);
    const QImage img = f.Paint();
    EXPECT_EQ(img.pixelColor(1, 1), QColor(0x20, 0x30, 0x40));    // the view's own element
    EXPECT_EQ(img.pixelColor(5, 5), QColor(0x80, 0xA0, 0xC0));    // a cell
    // Cell 1 starts at x 116, and its mark makes it use hotFace instead of face.
    EXPECT_EQ(img.pixelColor(117, 5), QColor(0xF0, 0xB0, 0x40));  // a marked cell
    // The thumbnail frame in shades of the cell colour: dark above, light below.
    const QColor dark = img.pixelColor(50, 8), light = img.pixelColor(50, 107);
    // Compared by brightness and not by exact shade, so the test depends just on which edge is
    // darker than the cell.
    EXPECT_LT(qGray(dark.rgb()), qGray(QColor(0x80, 0xA0, 0xC0).rgb()));
    EXPECT_GT(qGray(light.rgb()), qGray(QColor(0x80, 0xA0, 0xC0).rgb()));
    EXPECT_NE(img.pixelColor(160, 8), dark); // the marked cell's frame comes from its own colour
}
