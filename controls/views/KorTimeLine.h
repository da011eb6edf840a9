/*
 * Shows pictures per month as a strip of bars that a Qt widget paints through an off-screen image.
 * TMonthItemList keeps the counted months, BuildMonthBars turns them into plain TMonthBar values,
 * and the widget holds on to the bars of its last redraw. The list owns the month items; the
 * widget and its callbacks pass them on as raw pointers, so such a pointer is good only while its
 * item stays in the list.
 */
#pragma once
// The month time line: one bar per month whose height shows how many pictures carry a date
// in it; the user picks the shown (selected) months and the active month and scrolls the
// strip with two arrow buttons.

#include "controls/skin/NewSkinedControls.h"
#include "controls/views/ViewHints.h"
#include "platform/rtl/SysUtils.h"

#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TMonthItem {
public:
    int Count = 0;
    TDateTime Month = 0; // first day of the month
    bool Selected = false;
};

// The first day of the date's month; its year and month.
TDateTime FirstDayOfMonth(TDateTime Date);
void DecodeMonth(TDateTime Date, int& Year, int& Month);
TDateTime EncodeMonth(int Year, int Month);

extern const std::array<QString, 12> MonthNames;

// The months in the order they were first added; owns them.
class TMonthItemList {
public:
    TMonthItemList() = default;
    ~TMonthItemList();
    // Copying is ruled out because raw item pointers handed out by one list would mean nothing in
    // a copy of it.
    TMonthItemList(const TMonthItemList&) = delete;
    TMonthItemList& operator=(const TMonthItemList&) = delete;

    TMonthItem* AddDate(TDateTime Date);
    void RemoveDate(TDateTime Date);
    TMonthItem* FindMonth(TDateTime Date) const;
    int IndexOfMonth(TDateTime Date) const;
    int IndexOf(const TMonthItem* Item) const;
    // Index must lie in 0..Count()-1, as the vector access does no range check. The returned
    // pointer stays good while the vector grows, since growth moves the owning pointers and not
    // the items; removing the item ends it.
    TMonthItem* Items(int Index) const { return items_[size_t(Index)].get(); }
    int Count() const { return int(items_.size()); }
    int Add(std::unique_ptr<TMonthItem> Item);
    void Remove(TMonthItem* Item);
    // A counter rather than a flag, so update blocks can nest. Pair each call with one EndUpdate,
    // or the count never returns to zero.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int MaxCount() const;

    std::function<void()> OnChange;

private:
    void Changed();
    std::vector<std::unique_ptr<TMonthItem>> items_;
    int updateCount_ = 0;
};

struct TMonthBar {
    uint16_t Year = 0;
    uint16_t Month = 0;
    // An 8-bit value, so a bar's height in units can't exceed 255.
    uint8_t Units = 0;
    bool Selected = false;
    bool Active = false;
    int Count = 0;
    // Compares field by field, which also lets two whole TBars vectors be compared with ==. A
    // field added here takes part in that comparison at once.
    friend bool operator==(const TMonthBar&, const TMonthBar&) = default;
};
using TBars = std::vector<TMonthBar>;

TBars BuildMonthBars(const TMonthItemList& Months, bool ShowEmpty, const TMonthItem* Active);

class TKorTimeLine;
using TMonthItemEvent = std::function<void(TMonthItem* Month)>;

class TKorTimeLine : public QWidget, public TXSkinClient {
    Q_OBJECT

public:
    explicit TKorTimeLine(QWidget* Owner = nullptr);
    ~TKorTimeLine() override;

    // Hands out the widget's own list and not a copy, so what a caller adds or removes acts
    // directly on the months behind the bars.
    TMonthItemList& Months() { return months_; }
    TMonthItem* ActiveMonth() const { return activeMonth_; }
    void SetActiveMonth(int Index);
    // Both shortcuts below turn their argument into a list index first, so SetActiveMonth is the
    // one place that has to deal with an item or date the list doesn't hold.
    void SetActiveMonthItem(TMonthItem* Item) { SetActiveMonth(months_.IndexOf(Item)); }
    void SetActiveDate(TDateTime Date) { SetActiveMonth(months_.IndexOfMonth(Date)); }
    void SelectAll();
    void DeselectAll();

    int MinBarWidth() const { return minBarWidth_; }
    void SetMinBarWidth(int Value);
    int MaxBarWidth() const { return maxBarWidth_; }
    void SetMaxBarWidth(int Value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int Value);
    bool ShowEmpty() const { return showEmpty_; }
    void SetShowEmpty(bool Value);
    // A plain field, unlike the properties above with their setters: assigning it runs no code in
    // the widget.
    int ScrollTimerInterval = 100;
    TViewHintWindow* SkinHint = nullptr;
    int BarWidth() const { return barWidth_; }

    std::function<void()> OnChangeSelection;
    TMonthItemEvent OnActivateMonth;

    // State of the last redraw.
    const TBars& Bars() const { return bars_; }
    int FirstVisibleBar() const { return first_; }
    int VisibleBarCount() const { return visible_; }
    bool LeftArrowEnabled() const { return arrows_[0].Enabled; }
    bool RightArrowEnabled() const { return arrows_[1].Enabled; }
    bool NeedsRebuild() const { return rebuild_; }
    const QImage& Bitmap() const { return bitmap_; }
    int TimerMode() const { return timerMode_; }

    int BarAt(int X, int Y) const;
    // Redraws the off-screen bitmap now (what a paint does when something changed).
    void Redraw();
    void Changed();
    // One tick of the scroll and hint timer.
    void TimerTick();
    // The hint text for the pointer at (X, Y) with those keys; empty off the bars.
    QString HintTextAt(int X, int Y, Qt::KeyboardModifiers Shift) const;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void SkinChanged() override;

private:
    struct TArrow {
        QRect Rect;
        bool Hot = false;
        bool Pressed = false;
        bool HotTracking = true;
        bool Enabled = false;
    };
    void UpdateSkinData();
    void UpdateArrowRects();
    void Invalidate();
    void DrawMonthScale(QPainter& Canvas, const QRect& Rect, int First);
    void DrawBars(QPainter& Canvas, const QRect& Rect, int Unit, int First);
    void DrawActiveMarker(QPainter& Canvas, int X, int Y);
    void DrawArrowButton(QPainter& Canvas, int Which);
    void PressArrow(int Which);
    void ReleaseArrow();
    void StartTimer();
    void StopTimer();
    void ActivateAt(int X, int Y);
    void HideHint();
    void MouseMoveAt(int X, int Y, Qt::KeyboardModifiers Shift);
    TMonthItem* ItemOfBar(int Bar) const;
    QString BarName(int Bar) const;

    // Points into months_ without owning the item. It has to be changed or cleared before that
    // item leaves the list.
    TMonthItem* activeMonth_ = nullptr;
    QColor panelColor_, normalColor_, highlightColor_;
    TMonthItemList months_;
    QFont labelFont_;
    int labelHeight_ = 12;
    TBars bars_;
    int visible_ = 0;
    int first_ = 0;
    // Index 0 is the left arrow and index 1 the right one, as LeftArrowEnabled and
    // RightArrowEnabled read them.
    std::array<TArrow, 2> arrows_;
    const TspSkinElement* cellElement_ = nullptr;
    const TspSkinElement* panelElement_ = nullptr;
    int timerMode_ = -1;
    int timerTime_ = 0;
    // Has no initial value here, unlike its neighbours, so the constructor must set it before
    // anything reads it.
    QTimer* timer_;
    bool ensureVisible_ = false;
    // Starts outside the widget, whose coordinates begin at 0, so it equals no point inside it.
    QPoint lastHintPoint_{-1, -1};
    QString lastHintText_;
    int anchor_ = -1;
    bool rangeValue_ = true;
    bool hintPending_ = false;
    QImage bitmap_;
    // Starts out true because bitmap_ is still a null image and bars_ is empty until something has
    // been drawn.
    bool rebuild_ = true;
    int minBarWidth_ = 5;
    int maxBarWidth_ = 15;
    int spacing_ = 2;
    bool showEmpty_ = true;
    int barWidth_ = 0;
};
