#pragma once
// The thumbnail view's state without a widget: the item records and their display order,
// the cell geometry at a client size and scroll offset, the hit tests (point to item, band to
// items, drop position), the marks with focus and anchor, and the targets of the navigation
// keys. Tests drive it without a window.
//
// Every large view of the program is split this way. The state class holds what a user's
// action changes and what a question about a point answers; it knows no widget, painter,
// timer, event or cache, and it never repaints. The widget owns one state object, hands it
// its client size and the pixel height of its caption font, turns Qt events into the state's
// operations and decides afterwards what to repaint, to scroll and to announce. Painting, skin
// colours and fonts, scroll bars, timers, selection notifications, hints, drag and drop and
// the loading of thumbnails stay in the widget.

#include "common/base/XClasses.h"
#include "common/base/XTextHelpers.h"
#include "controls/views/CategoryNodes.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct TThumbItem {
    int32_t Id = 0; // negative: a placeholder the client draws with icons
    QString Key;    // cache key text; empty: the Id is the key
    int32_t ClientInt = 0;
    double ClientReal1 = 0;
    double ClientReal2 = 0;
    QString Title;
    bool Marked = false;
    bool Enabled = true;
    uint8_t ClientByte = 0;
    uint8_t ClientByte2 = 0;
    bool HasThumbnail = false; // the last paint drew the thumbnail
    uint32_t StateFlags = 0;   // taken from the thumbnail's tag at painting
    bool InfoFetched = false;
    std::array<QString, 9> InfoValues; // at most 255 characters each
};

TThumbItem* NewThumbItem(int32_t Id, int32_t ClientInt, const QString& Title, double ClientReal1,
                         double ClientReal2, uint8_t ClientByte);
void FreeThumbItem(TThumbItem* Item);

class TThumbLayout {
public:
    TThumbLayout();
    ~TThumbLayout();
    TThumbLayout(const TThumbLayout&) = delete;
    TThumbLayout& operator=(const TThumbLayout&) = delete;

    // Items (positions are display positions). The records belong to the layout from the
    // call that hands them over, also when that call raises.
    void AddItem(TThumbItem* Item);
    void InsertItem(int Position, TThumbItem* Item);
    void MoveItem(int From, int To);
    // Frees the record and selects the focused item alone.
    void DeleteItem(int Position);
    void HideItem(int Position);
    void ShowAllItems();
    // Frees every record; no focus, nothing marked.
    void Clear();
    int GetCount() const { return order_.Count(); }
    TThumbItem* GetItem(int Position) const;
    TThumbItem* FindItem(int32_t Id) const;
    int IndexOfItem(const TThumbItem* Item) const;
    int IndexOfId(int32_t Id) const { return IndexOfItem(FindItem(Id)); }

    // Settings; the setters answer whether the value changed, after which the owner lays out.
    void SetThumbnailSize(int Width, TAspectRatio Ratio, uint16_t HorzSpacingValue, uint16_t VertSpacingValue);
    bool SetAspectRatio(TAspectRatio Ratio);
    bool SetGridMode(bool Value);
    bool SetVerticalStrip(bool Value);
    bool SetFitToStrip(bool Value);
    bool SetCaptionLines(int Value);
    bool SetMargin(uint16_t Value);
    int GetThumbnailWidth() const { return thumbWidth_; }
    int GetThumbnailHeight() const { return thumbHeight_; }
    bool GridMode() const { return gridMode_; }
    bool VerticalStrip() const { return verticalStrip_; }
    int CaptionLines() const { return captionLines_; }
    uint16_t Margin() const { return margin_; }
    uint16_t HorzSpacing() const { return horzSpacing_; }
    uint16_t VertSpacing() const { return vertSpacing_; }
    // Grid or horizontal strip: drop positions and drag scrolling run along x.
    bool Horizontal() const { return gridMode_ || !verticalStrip_; }

    // What the layout takes from its widget.
    void SetClientSize(QSize Size) { client_ = Size; }
    QSize ClientSize() const { return client_; }
    void SetCaptionFontHeight(int Height) { captionFontHeight_ = Height; }

    // Geometry
    void UpdateLayout();
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int ColumnPitch() const { return horzSpacing_ + cellWidth_; }
    int RowPitch() const { return vertSpacing_ + cellHeight_; }
    int CaptionFontHeight() const { return captionFontHeight_; }
    int IconSize() const { return iconSize_; }
    QSize ContentSize() const;
    TRect GetVisibleRange() const; // columns and rows, right and bottom inclusive
    QRect CellRect(int Column, int Row) const;

    // Hit tests; points are client points unless said otherwise.
    int CellAt(int X, int Y, bool Bounded, QPoint* Offset = nullptr) const;
    int ItemAt(int X, int Y) const { return CellAt(X, Y, true); }
    // A content point (scroll offset included); -1 in the spacing and past the items.
    int CellAtContentPoint(int X, int Y) const;
    // The insertion position 0..Count for a drop at Point.
    int DropPositionAt(QPoint Point) const;

    // Scroll offset
    QPoint ScrollOffset() const { return scroll_; }
    // As a scroll bar reports it, unchecked.
    void SetScrollOffset(QPoint Offset) { scroll_ = Offset; }
    // Moves to Point held inside the content; false when Point already was the offset.
    bool ScrollTo(QPoint Point);
    // Brings the focused cell into the client area; false when nothing was asked to move.
    bool ScrollIntoView();

    // Marks, focus and anchor
    int GetMarkedCount() const { return markedCount_; }
    bool GetMarked(int Position) const;
    bool SetMarked(int Position, bool Value); // true when the mark changed
    bool MarkAll();
    bool UnmarkAll();
    int GetFocusedMarked() const;
    int FocusIndex() const { return focusIndex_; }
    int AnchorIndex() const { return anchorIndex_; }
    bool SelectRange(int Position, bool SetAnchor, bool Select);
    void SetFocusIndex(int Position);
    void SetFocusIndexKeepSelection(int Position);
    // A press on an item: Extend selects the range from the anchor; otherwise an unmarked item
    // is selected alone, while on a marked one only focus and anchor move, so that a
    // multi-selection can be dragged.
    bool ClickItem(int Position, bool Extend);
    // A Ctrl click, on release: focus and anchor move to the item and its mark toggles, or is
    // only set with MarkOnly (a right click, or a click that started a drag).
    bool ToggleItem(int Position, bool MarkOnly);
    // Whether the release of a plain click on Position reduces a multi-selection to it.
    bool ReleaseReduces(int Position) const;
    // Marks exactly the cells that the band between two content points touches.
    bool MarkBand(QPoint Start, QPoint End);
    // The position a navigation key moves the focus to, -1 for other keys and without items.
    int KeyTarget(int Key) const;

private:
    int RecordIndexAt(int Position) const { return int(order_.GetValue(Position)); }
    void FreeAllItems();
    // The display position of the first item with Id, -1 for none.
    int PositionOfId(int32_t Id) const;
    void OrderChanged() { positionsValid_ = false; }

    std::vector<TThumbItem*> records_; // deleted records leave null slots until Clear
    TIntegerList order_;               // display position -> records index
    // Id -> display position of its first item; rebuilt after the order changes, so that a
    // refresh of many ids does not search the items once per id.
    mutable std::unordered_map<int32_t, int> positionById_;
    mutable bool positionsValid_ = false;
    int markedCount_ = 0;
    int focusIndex_ = -1;
    int anchorIndex_ = 0;

    bool gridMode_ = true;
    bool verticalStrip_ = false;
    int thumbWidth_ = 100;
    int thumbHeight_ = 100;
    TAspectRatio ratio_;
    bool fitToStrip_ = false;
    int captionLines_ = 0;
    uint16_t margin_ = 4;
    uint16_t horzSpacing_ = 4;
    uint16_t vertSpacing_ = 4;

    QSize client_{0, 0};
    QPoint scroll_{0, 0};
    int columns_ = 0;
    int rows_ = 0;
    int cellWidth_ = 108;
    int cellHeight_ = 108;
    int captionFontHeight_ = 13;
    int iconSize_ = 18;
};
