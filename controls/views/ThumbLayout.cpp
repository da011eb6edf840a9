/*
 * Keeps thumbnail records, their display order, the cell geometry and the selection for a view.
 * Records sit in slots that keep their index, while order_ maps display positions to those slots,
 * so moving or hiding an item touches only the order. Settings and client size take effect on the
 * cells once UpdateLayout has run; hit tests, scrolling and key targets then read its columns,
 * rows and cell sizes. Adding or removing items also needs a new UpdateLayout, as the column and
 * row counts depend on the item count. Clicks, keys and bands end in SelectRange or SetMarked,
 * which keep marks, focus and anchor together.
 */
#include "controls/views/ThumbLayout.h"

#include <Qt>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Follows the current rounding mode, by default to nearest with halves going to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double Value)
{
    return int(std::nearbyint(Value));
}

// Integer division and remainder truncating toward zero, as the layout tables give them.
int Div(int A, int B)
{
    // A zero divisor yields 0 instead of a crash. Truncation means that -5 / 112 is 0, not -1, so
    // a point just left of the content still lands in column 0 and callers have to check the cell
    // itself.
    return B == 0 ? 0 : A / B;
}

} // namespace

TThumbItem* NewThumbItem(int32_t Id, int32_t ClientInt, const QString& Title, double ClientReal1,
                         double ClientReal2, uint8_t ClientByte)
{
    auto* item = new TThumbItem;
    item->Id = Id;
    item->ClientInt = ClientInt;
    item->Title = Title;
    item->ClientReal1 = ClientReal1;
    item->ClientReal2 = ClientReal2;
    item->ClientByte = ClientByte;
    return item;
}

void FreeThumbItem(TThumbItem* Item)
{
    delete Item;
}

TThumbLayout::TThumbLayout()
{
    // The position of a value in order_ is the display position, so the list must not sort the
    // record indexes it holds.
    order_.SetSortMode(smUnsorted);
}

TThumbLayout::~TThumbLayout()
{
    FreeAllItems();
}

// ---------------------------------------------------------------------------------------
// Items

TThumbItem* TThumbLayout::GetItem(int Position) const
{
    return records_[size_t(RecordIndexAt(Position))];
}

void TThumbLayout::AddItem(TThumbItem* Item)
{
    // Appending shifts no other position, so a valid id index can be extended instead of thrown
    // away. try_emplace leaves an existing entry alone, which keeps the first item of a duplicate
    // Id.
    records_.push_back(Item);
    order_.Add(int64_t(records_.size() - 1));
    if (positionsValid_)
        positionById_.try_emplace(Item->Id, order_.Count() - 1);
    if (Item->Marked)
        ++markedCount_;
}

void TThumbLayout::InsertItem(int Position, TThumbItem* Item)
{
    // The item is ours before anything can raise: a bad position frees it.
    std::unique_ptr<TThumbItem, void (*)(TThumbItem*)> owned(Item, FreeThumbItem);
    if (Position < 0 || Position > order_.Count())
        order_.Insert(Position, 0); // raises the list's index error
    records_.push_back(Item);
    // From here records_ holds the pointer and frees it later; keeping the guard as well would
    // free the item twice.
    owned.release();
    OrderChanged();
    order_.Insert(Position, int64_t(records_.size() - 1));
    if (Item->Marked)
        ++markedCount_;
}

// To names a gap in the order before the move, as DropPositionAt returns it. Taking the item out
// shifts later gaps down by one: in A B C D E, moving 1 to 4 inserts at 3 and gives A C D B E.
// Moving an item to its own gap or the next one changes nothing.
void TThumbLayout::MoveItem(int From, int To)
{
    int64_t record = order_.GetValue(From);
    OrderChanged();
    order_.Delete(From);
    order_.Insert(From < To ? To - 1 : To, record);
}

void TThumbLayout::DeleteItem(int Position)
{
    int record = RecordIndexAt(Position);
    TThumbItem* item = records_[size_t(record)];
    if (item->Marked)
        --markedCount_;
    FreeThumbItem(item);
    // The slot stays behind as null, because erasing it would shift the record indexes that order_
    // stores for later items.
    records_[size_t(record)] = nullptr;
    OrderChanged();
    order_.Delete(Position);
    // Must follow the removal from order_, since it walks the displayed items and would otherwise
    // meet the null slot. It also pulls the focus back to the new last item when the old focus is
    // past the end, or to -1 when none are left.
    SelectRange(focusIndex_, true, true);
}

// Takes the item out of the display order but keeps its record, so that ShowAllItems can bring it
// back. The focus is remembered as a record index, because positions after the hidden item shift
// down.
void TThumbLayout::HideItem(int Position)
{
    int focused = (focusIndex_ >= 0 && focusIndex_ < GetCount()) ? RecordIndexAt(focusIndex_) : -1;
    // Done while the position still leads to the item, so that a hidden item doesn't go on
    // counting in markedCount_.
    SetMarked(Position, false);
    OrderChanged();
    order_.Delete(Position);
    focusIndex_ = focused < 0 ? -1 : order_.IndexOf(focused);
}

// Rebuilds the order from the record slots, skipping the null ones of deleted items. Items
// therefore appear in the order their records were handed over, and earlier moves are not kept.
void TThumbLayout::ShowAllItems()
{
    int focused = (focusIndex_ >= 0 && focusIndex_ < GetCount()) ? RecordIndexAt(focusIndex_) : -1;
    OrderChanged();
    order_.Clear();
    for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i])
            order_.Add(int64_t(i));
    markedCount_ = 0;
    for (int i = 0; i < order_.Count(); ++i)
        if (GetItem(i)->Marked)
            ++markedCount_;
    focusIndex_ = focused < 0 ? -1 : order_.IndexOf(focused);
}

// Leaves order_ alone, so a caller that goes on using the layout must empty the order as well, as
// Clear does.
void TThumbLayout::FreeAllItems()
{
    for (TThumbItem*& item : records_) {
        FreeThumbItem(item);
        item = nullptr;
    }
    records_.clear();
}

void TThumbLayout::Clear()
{
    OrderChanged();
    order_.Clear();
    FreeAllItems();
    markedCount_ = 0;
    SelectRange(-1, true, true);
}

// Builds the id index on the first lookup after a change of order, which is why a const method
// writes to mutable fields. An item's Id must not change while the index is valid, as nothing here
// would notice.
int TThumbLayout::PositionOfId(int32_t Id) const
{
    if (!positionsValid_) {
        positionById_.clear();
        positionById_.reserve(size_t(GetCount()));
        for (int i = 0; i < GetCount(); ++i)
            positionById_.try_emplace(GetItem(i)->Id, i);
        positionsValid_ = true;
    }
    auto it = positionById_.find(Id);
    return it == positionById_.end() ? -1 : it->second;
}

TThumbItem* TThumbLayout::FindItem(int32_t Id) const
{
    const int at = PositionOfId(Id);
    return at < 0 ? nullptr : GetItem(at);
}

// Looks up by Id and not by pointer, so for items sharing an Id the answer is the position of the
// first one.
int TThumbLayout::IndexOfItem(const TThumbItem* Item) const
{
    return Item ? PositionOfId(Item->Id) : -1;
}

// ---------------------------------------------------------------------------------------
// Settings

void TThumbLayout::SetThumbnailSize(int Width, TAspectRatio Ratio, uint16_t HorzSpacingValue,
                                    uint16_t VertSpacingValue)
{
    ratio_ = Ratio;
    thumbWidth_ = Width;
    // The ratio is width over height: a width of 100 at a ratio of 1.5 gives a height of 67.
    thumbHeight_ = RoundEven(Width / RatioToFloat(Ratio));
    horzSpacing_ = HorzSpacingValue;
    vertSpacing_ = VertSpacingValue;
}

bool TThumbLayout::SetAspectRatio(TAspectRatio Ratio)
{
    if (Ratio == ratio_)
        return false;
    ratio_ = Ratio;
    thumbHeight_ = RoundEven(thumbWidth_ / RatioToFloat(Ratio));
    return true;
}

// The generated setters store the value and report a change, but leave cell sizes, columns and
// rows as they were until UpdateLayout runs.
#define THUMB_SETTER(Name, Field, Type)                                                                                \
    bool TThumbLayout::Name(Type Value)                                                                                \
    {                                                                                                                  \
        if (Field == Value)                                                                                            \
            return false;                                                                                              \
        Field = Value;                                                                                                 \
        return true;                                                                                                   \
    }
THUMB_SETTER(SetGridMode, gridMode_, bool)
THUMB_SETTER(SetVerticalStrip, verticalStrip_, bool)
THUMB_SETTER(SetFitToStrip, fitToStrip_, bool)
THUMB_SETTER(SetCaptionLines, captionLines_, int)
THUMB_SETTER(SetMargin, margin_, uint16_t)
#undef THUMB_SETTER

// ---------------------------------------------------------------------------------------
// Geometry

void TThumbLayout::UpdateLayout()
{
    const int cw = client_.width(), ch = client_.height();
    // A fitted strip derives the thumbnail from the client size and overwrites the stored width
    // and height, so turning the option off does not bring the earlier size back. A vertical strip
    // 120 wide with spacing and margin of 4 gets a thumbnail 104 wide.
    if (fitToStrip_ && !gridMode_) {
        if (verticalStrip_) {
            thumbWidth_ = cw - 2 * horzSpacing_ - 2 * margin_;
            thumbHeight_ = RoundEven(thumbWidth_ / RatioToFloat(ratio_));
        } else {
            thumbHeight_ = ch - 2 * vertSpacing_ - 2 * margin_;
            if (captionLines_ > 0)
                thumbHeight_ -= captionLines_ * captionFontHeight_;
            thumbWidth_ = RoundEven(RatioToFloat(ratio_) * thumbHeight_);
        }
    }
    cellWidth_ = thumbWidth_ + 2 * margin_;
    // Captions add their lines and a third margin that separates them from the picture. A
    // thumbnail 100 high with margin 4 and one line of 13 makes a cell of 125, against 108 without
    // captions.
    cellHeight_ = captionLines_ > 0 ? thumbHeight_ + 3 * margin_ + captionLines_ * captionFontHeight_
                                    : thumbHeight_ + 2 * margin_;
    const int count = GetCount();
    if (count == 0) {
        columns_ = rows_ = 0;
    } else if (gridMode_) {
        // One spacing is taken off first, since the content has one more gap than it has columns.
        // At width 500, spacing 4 and cell width 108 this is 496 / 112 = 4. A client narrower than
        // one cell still gets one column, which keeps the row division below valid.
        columns_ = std::max(Div(cw - horzSpacing_, ColumnPitch()), 1);
        // Rounds up so that a partly filled last row counts: 10 items in 4 columns take 3 rows.
        rows_ = (count + columns_ - 1) / columns_;
    } else if (verticalStrip_) {
        columns_ = 1;
        rows_ = count;
    } else {
        columns_ = count;
        rows_ = 1;
    }
    iconSize_ = std::min(int(std::trunc((cellHeight_ - 2 * margin_) / 4.0)), 18);
}

QSize TThumbLayout::ContentSize() const
{
    // Each pitch covers the gap before its cell, so the extra spacing is the gap after the last
    // one.
    return QSize(horzSpacing_ + ColumnPitch() * columns_, vertSpacing_ + RowPitch() * rows_);
}

// Cells that are only partly in view count as visible. With no items the right and bottom ends are
// -1, so a loop up to them does nothing while the scroll offset is not negative.
TRect TThumbLayout::GetVisibleRange() const
{
    const int px = ColumnPitch(), py = RowPitch();
    TRect r;
    r.Left = Div(scroll_.x(), px);
    r.Top = Div(scroll_.y(), py);
    r.Right = std::min(Div(client_.width() + scroll_.x(), px), columns_ - 1);
    r.Bottom = std::min(Div(client_.height() + scroll_.y(), py), rows_ - 1);
    return r;
}

QRect TThumbLayout::CellRect(int Column, int Row) const
{
    return QRect(ColumnPitch() * Column + horzSpacing_ - scroll_.x(), RowPitch() * Row + vertSpacing_ - scroll_.y(),
                 cellWidth_, cellHeight_);
}

// Unbounded, it returns plain cell arithmetic that may lie outside the items, which DropPositionAt
// clamps itself. Bounded, it refuses the gaps between cells and the empty places of the last row,
// and Offset is written only on a hit.
int TThumbLayout::CellAt(int X, int Y, bool Bounded, QPoint* Offset) const
{
    const int c = Div(X + scroll_.x(), ColumnPitch());
    const int r = Div(Y + scroll_.y(), RowPitch());
    const QRect cell = CellRect(c, r);
    if (Bounded) {
        if (c >= columns_ || r >= rows_ || !cell.contains(X, Y) || r * columns_ + c >= GetCount())
            return -1;
    }
    if (Offset)
        *Offset = QPoint(X - cell.left(), Y - cell.top());
    return r * columns_ + c;
}

int TThumbLayout::CellAtContentPoint(int X, int Y) const
{
    const int px = ColumnPitch(), py = RowPitch();
    const int c = Div(X, px), r = Div(Y, py);
    // The remainder is the distance into a pitch, whose first pixels are the gap before the cell:
    // with pitch 112 and spacing 4, X = 115 leaves 3 and is a miss. A point slightly left of or
    // above the content leaves a negative remainder and misses too.
    if (X % px < horzSpacing_ || Y % py < vertSpacing_ || c >= columns_ || r * columns_ + c >= GetCount())
        return -1;
    return r * columns_ + c;
}

int TThumbLayout::DropPositionAt(QPoint Point) const
{
    QPoint offset;
    const int e = CellAt(Point.x(), Point.y(), false, &offset);
    int f = std::clamp(e, 0, GetCount());
    // Past the middle of the cell the drop goes behind it. In a cell 108 wide, an offset of 60
    // over item 2 gives position 3, while 40 gives 2.
    if (Horizontal() ? (cellWidth_ / 2 < offset.x()) : (cellHeight_ / 2 < offset.y()))
        ++f;
    return std::min(f, GetCount());
}

bool TThumbLayout::ScrollTo(QPoint Point)
{
    if (Point == scroll_)
        return false;
    // The lower limit is applied last, so content smaller than the client stays at 0: 452 wide in
    // a client of 500 would otherwise give -48.
    const int x = std::max(std::min(Point.x(), horzSpacing_ + ColumnPitch() * columns_ - client_.width()), 0);
    const int y = std::max(std::min(Point.y(), vertSpacing_ + RowPitch() * rows_ - client_.height()), 0);
    scroll_ = QPoint(x, y);
    return true;
}

bool TThumbLayout::ScrollIntoView()
{
    if (columns_ == 0 || rows_ == 0)
        return false;
    const int f = focusIndex_;
    // The left end of the cell's pitch, gap included, so scrolling back to it leaves the spacing
    // visible before the cell.
    const int x0 = (f % columns_) * ColumnPitch();
    const int y0 = Div(f, columns_) * RowPitch();
    int sx = scroll_.x(), sy = scroll_.y();
    // Scrolls no further than needed. Column 5 with pitch 112 starts at 560; in a client 500 wide
    // at offset 0 the new offset is 560 + 108 + 8 - 500 = 176, which shows the cell with one
    // spacing after it.
    if (x0 < sx)
        sx = x0;
    else if (client_.width() + sx < x0 + cellWidth_ + horzSpacing_)
        sx = x0 + cellWidth_ + 2 * horzSpacing_ - client_.width();
    if (y0 < sy)
        sy = y0;
    else if (client_.height() + sy < y0 + cellHeight_ + vertSpacing_)
        sy = y0 + cellHeight_ + 2 * vertSpacing_ - client_.height();
    return ScrollTo(QPoint(sx, sy));
}

// ---------------------------------------------------------------------------------------
// Marks and focus

bool TThumbLayout::GetMarked(int Position) const
{
    return GetItem(Position)->Marked;
}

// Keeps markedCount_ in step with the flags. Setting Marked directly on an item already in the
// layout would leave the count wrong.
bool TThumbLayout::SetMarked(int Position, bool Value)
{
    TThumbItem* item = GetItem(Position);
    if (item->Marked == Value)
        return false;
    item->Marked = Value;
    markedCount_ += Value ? 1 : -1;
    return true;
}

bool TThumbLayout::MarkAll()
{
    bool changed = false;
    // SetMarked stands left of the || so that it runs for each item; the other way round, the
    // first change would stop further marking.
    for (int i = 0; i < GetCount(); ++i)
        changed = SetMarked(i, true) || changed;
    return changed;
}

bool TThumbLayout::UnmarkAll()
{
    bool changed = false;
    for (int i = 0; i < GetCount(); ++i)
        changed = SetMarked(i, false) || changed;
    return changed;
}

int TThumbLayout::GetFocusedMarked() const
{
    return (focusIndex_ >= 0 && focusIndex_ < GetCount() && GetMarked(focusIndex_)) ? focusIndex_ : -1;
}

// Moves the focus, and with Select makes the span between anchor and focus the only marked items:
// anchor 2 and position 5 mark 2 to 5. A position past the end becomes the last one. The old marks
// are cleared first, so the result can be true even when the same items end up marked.
bool TThumbLayout::SelectRange(int Position, bool SetAnchor, bool Select)
{
    if (Position >= GetCount())
        Position = GetCount() - 1;
    bool changed = Position != focusIndex_;
    focusIndex_ = Position;
    if (SetAnchor)
        anchorIndex_ = Position;
    if (Select) {
        if (UnmarkAll())
            changed = true;
        // With anchor and focus both -1 the bounds become 0 and -1, so nothing is marked.
        const int from = std::max(std::min(anchorIndex_, focusIndex_), 0);
        const int to = std::min(std::max(anchorIndex_, focusIndex_), GetCount() - 1);
        for (int i = from; i <= to; ++i)
            if (SetMarked(i, true))
                changed = true;
    }
    return changed;
}

void TThumbLayout::SetFocusIndex(int Position)
{
    // -1 is allowed and means no focus; through SelectRange it also clears the marks.
    if (Position < -1 || Position >= GetCount())
        throw Exception(QStringLiteral("Index out of bounds."));
    SelectRange(Position, true, true);
}

void TThumbLayout::SetFocusIndexKeepSelection(int Position)
{
    if (Position < -1 || Position >= GetCount())
        throw Exception(QStringLiteral("Index out of bounds."));
    SelectRange(Position, true, false);
}

bool TThumbLayout::ClickItem(int Position, bool Extend)
{
    if (Extend)
        return SelectRange(Position, false, true);
    // GetMarked is read before SelectRange changes anything. A marked item passes false and so
    // keeps the whole selection.
    return SelectRange(Position, true, !GetMarked(Position));
}

bool TThumbLayout::ToggleItem(int Position, bool MarkOnly)
{
    SelectRange(Position, true, false);
    // Uses focusIndex_ rather than Position, because SelectRange may have pulled a position past
    // the end back to the last item.
    if (MarkOnly)
        return SetMarked(focusIndex_, true);
    SetMarked(focusIndex_, !GetMarked(focusIndex_));
    return true;
}

bool TThumbLayout::ReleaseReduces(int Position) const
{
    return markedCount_ > 1 && Position == focusIndex_ && GetMarked(Position);
}

bool TThumbLayout::MarkBand(QPoint Start, QPoint End)
{
    const int x0 = Start.x(), y0 = Start.y(), x1 = End.x(), y1 = End.y();
    // The signs are subtracted below, so 1 means that the band runs towards smaller coordinates.
    const int sx = x0 > x1 ? 1 : (x0 < x1 ? -1 : 0), sy = y0 > y1 ? 1 : (y0 < y1 ? -1 : 0);
    const int w = std::abs(x0 - x1), h = std::abs(y0 - y1);
    std::vector<bool> flagged(size_t(GetCount()), false);
    // Samples the band in steps of one cell size and clamps the last step to the far edge: a width
    // of 250 with cells of 108 is probed at 0, 108, 216 and 250. A larger step could jump over a
    // cell.
    for (int dy = 0;; dy += cellHeight_) {
        const int ddy = std::min(dy, h);
        for (int dx = 0;; dx += cellWidth_) {
            const int ddx = std::min(dx, w);
            const int cell = CellAtContentPoint(x0 - ddx * sx, y0 - ddy * sy);
            if (cell >= 0)
                flagged[size_t(cell)] = true;
            // The size check ends the loop for a cell of no width, where dx would never advance.
            if (ddx >= w || cellWidth_ <= 0)
                break;
        }
        if (ddy >= h || cellHeight_ <= 0)
            break;
    }
    bool changed = false;
    // Marks are applied in one pass after sampling, so the result is true only if some item's mark
    // really differs from before.
    for (int i = 0; i < GetCount(); ++i)
        if (SetMarked(i, flagged[size_t(i)]))
            changed = true;
    return changed;
}

int TThumbLayout::KeyTarget(int Key) const
{
    if (GetCount() == 0)
        return -1;
    const TRect range = GetVisibleRange();
    // One less than the number of visible rows, so a page step keeps one row in view. With rows 2
    // to 5 visible and 4 columns it moves by 12 items. In a horizontal strip c equals the item
    // count, so Up and Down lead from a focused item to the first and last.
    const int f = focusIndex_, c = columns_, n = range.Bottom - range.Top;
    int target;
    switch (Key) {
    case Qt::Key_PageUp: target = f - n * c; break;
    case Qt::Key_PageDown: target = f + n * c; break;
    case Qt::Key_End: target = GetCount() - 1; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_Left: target = f - 1; break;
    case Qt::Key_Up: target = f - c; break;
    case Qt::Key_Right: target = f + 1; break;
    case Qt::Key_Down: target = f + c; break;
    default: return -1;
    }
    // Steps past either end stop at the first or last item: PageDown from 5 by 12 among 10 items
    // gives 9.
    return std::clamp(target, 0, GetCount() - 1);
}
