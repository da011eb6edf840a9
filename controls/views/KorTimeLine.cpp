/*
 * Draws a strip of bars, one per month, whose heights follow the number of pictures, and lets the
 * mouse select, activate and scroll the months. The month list counts dates and reports changes
 * through OnChange, which marks the cached bitmap as stale. Redraw then turns the list into bars_,
 * settles bar width, scroll position and arrow states, and paints the bitmap that paintEvent
 * copies. Mouse code hit-tests against bars_, so the handlers run Redraw first when a rebuild is
 * due. A single timer serves both arrow repeat and hint refresh, told apart by timerMode_.
 */
#include "controls/views/KorTimeLine.h"

#include <QDate>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// A TDateTime counts days from this date, with the time of day as the fraction. 1 January 1900 is
// therefore day 2.
const QDate DayZero(1899, 12, 30);

// Mixes each channel in integers: 200 and 100 at 25 percent give (15000 + 2500) / 100 = 175.
// PercentB must stay within 0 to 100 to keep the channels in range.
QColor Blend(const QColor& A, const QColor& B, int PercentB)
{
    auto mix = [PercentB](int X, int Y) { return (X * (100 - PercentB) + Y * PercentB) / 100; };
    return QColor(mix(A.red(), B.red()), mix(A.green(), B.green()), mix(A.blue(), B.blue()));
}

} // namespace

// Indexed by month number minus one.
const std::array<QString, 12> MonthNames = {
    QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),     QStringLiteral("April"),
    QStringLiteral("May"),     QStringLiteral("June"),     QStringLiteral("July"),      QStringLiteral("August"),
    QStringLiteral("September"), QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December"),
};

// Rounds down with floor rather than truncating, so a time before day zero still lands on the day
// it belongs to.
void DecodeMonth(TDateTime Date, int& Year, int& Month)
{
    const QDate d = DayZero.addDays(qint64(std::floor(Date)));
    Year = d.year();
    Month = d.month();
}

// Gives a whole number of days. IndexOfMonth relies on that to compare months with plain equality.
TDateTime EncodeMonth(int Year, int Month)
{
    return TDateTime(DayZero.daysTo(QDate(Year, Month, 1)));
}

TDateTime FirstDayOfMonth(TDateTime Date)
{
    int y, m;
    DecodeMonth(Date, y, m);
    return EncodeMonth(y, m);
}

// ---------------------------------------------------------------------------------------
// Month list

TMonthItemList::~TMonthItemList() = default;

// Stays silent inside a BeginUpdate/EndUpdate pair; the closing EndUpdate sends one notification
// for the whole batch.
void TMonthItemList::Changed()
{
    if (updateCount_ == 0 && OnChange)
        OnChange();
}

// Notifies whenever the count reaches zero, even if Changed was never called. AddDate and
// RemoveDate need this, because altering Count alone does not go through Changed. The clamp keeps
// an unmatched call from driving the counter negative and muting later changes.
void TMonthItemList::EndUpdate()
{
    updateCount_ = std::max(updateCount_ - 1, 0);
    if (updateCount_ == 0 && OnChange)
        OnChange();
}

// Counts one more picture for the month of Date, creating a selected entry if there is none. New
// months go to the end, so the list follows insertion order, not date order. The returned pointer
// belongs to the list and dies when the month is removed.
TMonthItem* TMonthItemList::AddDate(TDateTime Date)
{
    BeginUpdate();
    TMonthItem* item = FindMonth(Date);
    if (item) {
        ++item->Count;
    } else {
        auto fresh = std::make_unique<TMonthItem>();
        fresh->Month = FirstDayOfMonth(Date);
        fresh->Count = 1;
        fresh->Selected = true;
        item = fresh.get();
        Add(std::move(fresh));
    }
    EndUpdate();
    return item;
}

// Takes one picture off the month and drops the entry with its last one. An unknown month is
// ignored without a notification. After Remove the item is gone, so it must not be touched again.
void TMonthItemList::RemoveDate(TDateTime Date)
{
    TMonthItem* item = FindMonth(Date);
    if (!item)
        return;
    BeginUpdate();
    if (--item->Count <= 0)
        Remove(item);
    EndUpdate();
}

TMonthItem* TMonthItemList::FindMonth(TDateTime Date) const
{
    const int i = IndexOfMonth(Date);
    return i < 0 ? nullptr : Items(i);
}

// Any day of a month finds its entry, since both sides are reduced to the first of the month. An
// entry given to Add with another day in Month would never match.
int TMonthItemList::IndexOfMonth(TDateTime Date) const
{
    const TDateTime first = FirstDayOfMonth(Date);
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->Month == first)
            return int(i);
    return -1;
}

// Compares addresses only and never reads through Item, so it may be asked about an item that has
// already been destroyed. TKorTimeLine::Changed depends on this.
int TMonthItemList::IndexOf(const TMonthItem* Item) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == Item)
            return int(i);
    return -1;
}

int TMonthItemList::Add(std::unique_ptr<TMonthItem> Item)
{
    items_.push_back(std::move(Item));
    Changed();
    return Count() - 1;
}

void TMonthItemList::Remove(TMonthItem* Item)
{
    const int i = IndexOf(Item);
    if (i < 0)
        return;
    items_.erase(items_.begin() + i);
    Changed();
}

int TMonthItemList::MaxCount() const
{
    int m = 0;
    for (const auto& item : items_)
        m = std::max(m, item->Count);
    return m;
}

// Converts the list into bars of at most five units. Without ShowEmpty there is one bar per entry
// in list order; with it, whole calendar years are filled, so March 2003 and May 2004 give 24
// bars.
TBars BuildMonthBars(const TMonthItemList& Months, bool ShowEmpty, const TMonthItem* Active)
{
    const int m = Months.MaxCount();
    // Pictures per unit, a fifth of the largest count rounded up. With a largest count of 12 it is
    // 16 / 5 = 3, so 12 pictures give 4 units and a single picture still gives 1. The lower limit
    // of 1 avoids dividing by zero when there are no pictures.
    const int d = std::max((m + 4) / 5, 1);
    auto units = [d](int Count) { return uint8_t((Count + d - 1) / d); };
    TBars bars;
    auto fill = [&](TMonthBar& Bar, const TMonthItem* Item) {
        Bar.Units = units(Item->Count);
        Bar.Selected = Item->Selected;
        Bar.Active = Item == Active;
        Bar.Count = Item->Count;
    };
    // An empty list must take this branch, because the code below reads Items(0).
    if (!ShowEmpty || Months.Count() == 0) {
        for (int i = 0; i < Months.Count(); ++i) {
            TMonthBar bar;
            int y, mo;
            DecodeMonth(Months.Items(i)->Month, y, mo);
            bar.Year = uint16_t(y);
            bar.Month = uint16_t(mo);
            fill(bar, Months.Items(i));
            bars.push_back(bar);
        }
        return bars;
    }
    // The list is not sorted by date, so both ends have to be searched for.
    const TMonthItem* earliest = Months.Items(0);
    const TMonthItem* latest = Months.Items(0);
    for (int i = 1; i < Months.Count(); ++i) {
        if (Months.Items(i)->Month < earliest->Month)
            earliest = Months.Items(i);
        if (Months.Items(i)->Month > latest->Month)
            latest = Months.Items(i);
    }
    int y0, m0, y1, m1;
    DecodeMonth(earliest->Month, y0, m0);
    DecodeMonth(latest->Month, y1, m1);
    for (int y = y0; y <= y1; ++y) {
        for (int mo = 1; mo <= 12; ++mo) {
            TMonthBar bar;
            bar.Year = uint16_t(y);
            bar.Month = uint16_t(mo);
            // Months without an entry keep the default values of TMonthBar.
            if (const TMonthItem* item = Months.FindMonth(EncodeMonth(y, mo)))
                fill(bar, item);
            bars.push_back(bar);
        }
    }
    return bars;
}

// ---------------------------------------------------------------------------------------
// Time line

TKorTimeLine::TKorTimeLine(QWidget* Owner) : QWidget(Owner), TXSkinClient(this, QStringLiteral("panel"))
{
    resize(150, 30);
    months_.OnChange = [this] { Changed(); };
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { TimerTick(); });
    labelFont_ = font();
    labelFont_.setPixelSize(10);
    // Moves must arrive without a button held, for the hints and the hot state of the arrows.
    setMouseTracking(true);
    // paintEvent covers the whole widget with the bitmap, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TKorTimeLine::~TKorTimeLine()
{
    // Cuts the callback, which captures this, before the members are torn down.
    months_.OnChange = nullptr;
}

// Only marks the bitmap stale and queues a paint. Until Redraw runs, bars_ and the arrow states
// still describe the old layout.
void TKorTimeLine::Invalidate()
{
    rebuild_ = true;
    update();
}

void TKorTimeLine::Changed()
{
    // The anchor is a bar index, and after a change in the list the same index may mean another
    // month.
    anchor_ = -1;
    if (activeMonth_ && months_.IndexOf(activeMonth_) < 0)
        activeMonth_ = nullptr; // removed with its last picture
    Invalidate();
}

// An index out of range or a month that is not selected clears the active month. The new value is
// stored before OnActivateMonth is called, so a listener already sees it.
void TKorTimeLine::SetActiveMonth(int Index)
{
    TMonthItem* item = (Index >= 0 && Index < months_.Count() && months_.Items(Index)->Selected)
                           ? months_.Items(Index)
                           : nullptr;
    rebuild_ = true;
    if (item != activeMonth_) {
        // Asks the next Redraw to scroll the active bar into view once.
        ensureVisible_ = true;
        activeMonth_ = item;
        if (OnActivateMonth)
            OnActivateMonth(item);
        update();
    }
}

// Writes the flags straight into the items, which the list does not report, so the repaint must be
// requested here.
void TKorTimeLine::SelectAll()
{
    for (int i = 0; i < months_.Count(); ++i)
        months_.Items(i)->Selected = true;
    Invalidate();
    if (OnChangeSelection)
        OnChangeSelection();
}

void TKorTimeLine::DeselectAll()
{
    for (int i = 0; i < months_.Count(); ++i)
        months_.Items(i)->Selected = false;
    Invalidate();
    if (OnChangeSelection)
        OnChangeSelection();
}

// The minimum can't pass the current maximum: with a maximum of 20, asking for 30 gives 20. To
// raise both, set the maximum first. Redraw needs the minimum to be no larger than the maximum
// when it clamps the width.
void TKorTimeLine::SetMinBarWidth(int Value)
{
    minBarWidth_ = std::min(Value, maxBarWidth_);
    Invalidate();
}

void TKorTimeLine::SetMaxBarWidth(int Value)
{
    maxBarWidth_ = std::max(Value, minBarWidth_);
    Invalidate();
}

void TKorTimeLine::SetSpacing(int Value)
{
    spacing_ = Value;
    Invalidate();
}

void TKorTimeLine::SetShowEmpty(bool Value)
{
    showEmpty_ = Value;
    Invalidate();
}

void TKorTimeLine::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    UpdateArrowRects();
    // No update() is needed, as Qt sends a paint event after a resize.
    rebuild_ = true;
}

// QRect built from two points includes both, so each arrow is 12 pixels wide. Redraw and BarAt
// repeat this 12 in their own margins and must change with it.
void TKorTimeLine::UpdateArrowRects()
{
    arrows_[0].Rect = QRect(QPoint(0, 0), QPoint(11, height() - 1));
    arrows_[1].Rect = QRect(QPoint(width() - 12, 0), QPoint(width() - 1, height() - 1));
}

void TKorTimeLine::SkinChanged()
{
    Invalidate();
}

// Runs on every Redraw, fetching the skin elements anew and starting from palette values, so
// nothing of an earlier skin lingers. Skin values replace them only where they are set.
void TKorTimeLine::UpdateSkinData()
{
    cellElement_ = panelElement_ = nullptr;
    // Without the skin's elements the time line draws with the palette.
    panelColor_ = palette().color(QPalette::Window);
    highlightColor_ = palette().color(QPalette::Highlight);
    normalColor_ = palette().color(QPalette::Button);
    labelFont_ = font();
    labelFont_.setPixelSize(10);
    if (SkinData()) {
        panelElement_ = SkinData()->GetElement(QStringLiteral("toolpanel"));
        cellElement_ = SkinData()->GetElement(QStringLiteral("resizebutton"));
    }
    if (panelElement_) {
        if (panelElement_->FaceColor.isValid())
            panelColor_ = panelElement_->FaceColor;
        if (!panelElement_->FontName.isEmpty())
            labelFont_.setFamily(panelElement_->FontName);
        labelFont_.setBold(panelElement_->FontBold);
        if (panelElement_->FontHeight > 0)
            labelFont_.setPixelSize(panelElement_->FontHeight);
    }
    if (cellElement_) {
        if (cellElement_->ActiveFaceColor.isValid())
            highlightColor_ = cellElement_->ActiveFaceColor;
        if (cellElement_->FaceColor.isValid())
            normalColor_ = cellElement_->FaceColor;
    }
    // pixelSize() is meaningful here because a pixel size was set above; a font sized in points
    // would return -1.
    labelHeight_ = labelFont_.pixelSize();
}

void TKorTimeLine::paintEvent(QPaintEvent*)
{
    // The size check also catches a bitmap that has not been made yet.
    if (rebuild_ || bitmap_.size() != size())
        Redraw();
    QPainter painter(this);
    painter.drawImage(0, 0, bitmap_);
}

void TKorTimeLine::Redraw()
{
    // Leaves rebuild_ set, so the work is done once the widget has an area.
    if (width() <= 0 || height() <= 0)
        return;
    UpdateSkinData();
    UpdateArrowRects();
    bitmap_ = QImage(size(), QImage::Format_RGB32);
    bitmap_.fill(panelColor_);
    QPainter canvas(&bitmap_);
    canvas.setFont(labelFont_);
    const int w = width(), h = height();
    const int left = spacing_ + 12;
    const int right = std::max(left + 1, w - spacing_ - 12);
    const int top = spacing_;
    // Keeps one and a half label heights below the bars for ticks and years. If that leaves the
    // bars less than half the height, the label shrinks instead: at height 30, spacing 1 and label
    // 10, bottom goes from 14 to 15 and the label height becomes 14 / 3 * 2 = 8.
    int bottom = h - (labelHeight_ / 2) * 3 - spacing_;
    if (bottom < h / 2) {
        bottom = h / 2;
        labelHeight_ = ((h / 2) - spacing_) / 3 * 2;
        QFont f = labelFont_;
        f.setPixelSize(std::max(labelHeight_, 1));
        canvas.setFont(f);
    }
    bottom = std::max(bottom, top);
    canvas.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), Blend(panelColor_, highlightColor_, 25));
    bottom -= 1;

    bars_ = BuildMonthBars(months_, showEmpty_, activeMonth_);
    const int n = int(bars_.size());
    // The usable width is shared among all bars, then limited. With 120 pixels, 12 bars and
    // spacing 2, the pitch is 10 and the width 8. A minimum width of 12 would make the pitch 14,
    // leaving room for 8 bars and the rest to scrolling.
    const int a = right - (left + spacing_ / 2);
    if (n > 0)
        barWidth_ = a / n;
    barWidth_ -= spacing_;
    barWidth_ = std::min(std::max(barWidth_, minBarWidth_), maxBarWidth_);
    visible_ = (barWidth_ + spacing_) > 0 ? a / (barWidth_ + spacing_) : 0;
    // A hidden active bar becomes the first one shown. The request is then cleared, so that the
    // user can scroll away from it.
    if (ensureVisible_) {
        for (int i = 0; i < n; ++i) {
            if (bars_[size_t(i)].Active && (i < first_ || i > first_ + visible_ - 1))
                first_ = i;
        }
        ensureVisible_ = false;
    }
    // The arrow code moves first_ without checking it and relies on these two limits. Their order
    // matters: 5 bars with room for 8 give -3 here, which the next step raises to 0.
    if (n < first_ + visible_)
        first_ = n - visible_;
    first_ = std::max(first_, 0);
    // Bars have at most five units, so a fifth of the height lets the tallest fit.
    const int unit = (bottom - top - spacing_) / 5;
    if (n > 0) {
        DrawMonthScale(canvas, QRect(QPoint(left, top), QPoint(right, bottom + 1)), first_);
        DrawBars(canvas, QRect(QPoint(left, top), QPoint(right - 1, bottom)), unit, first_);
    }
    arrows_[1].Enabled = n >= visible_ + first_ + 1;
    arrows_[0].Enabled = first_ >= 1;
    // An arrow held down until the end of the range is disabled here, and its repeat timer must
    // stop with it.
    for (int i = 0; i < 2; ++i) {
        if (!arrows_[size_t(i)].Enabled && arrows_[size_t(i)].Pressed && timerMode_ == i)
            StopTimer();
    }
    DrawArrowButton(canvas, 0);
    DrawArrowButton(canvas, 1);
    rebuild_ = false;
}

// Counts months on from the first visible bar instead of reading each one. That holds only when
// empty months are shown, and years and long January ticks are drawn only then.
void TKorTimeLine::DrawMonthScale(QPainter& Canvas, const QRect& Rect, int First)
{
    // Ticks at the bar pitch, so that each falls in the gap before a bar.
    const int pitch = barWidth_ + spacing_;
    if (pitch <= 0 || First >= int(bars_.size()))
        return;
    int year = bars_[size_t(First)].Year, month = bars_[size_t(First)].Month;
    bool firstLabel = true;
    int x = Rect.left();
    const int rb = Rect.bottom();
    Canvas.setPen(Qt::black);
    const QFontMetrics metrics(Canvas.font());
    while (x <= Rect.right()) {
        const bool january = month == 1;
        Canvas.drawLine(x, rb, x, rb + ((january && showEmpty_) ? labelHeight_ + 1 : labelHeight_ / 3 + 1));
        x += pitch;
        if ((january || firstLabel) && showEmpty_) {
            const QString text = QString::number(year);
            // x is already one pitch further on. For January the text starts three spacings right
            // of its tick; for a later first month it shifts left towards where that year began,
            // and the clip cuts off what falls outside.
            const int textLeft = x + spacing_ - month * (barWidth_ - spacing_);
            const int textRight = std::min(textLeft + metrics.horizontalAdvance(text), Rect.right());
            const QRect clip(QPoint(std::max(textLeft, Rect.left()), rb + labelHeight_ / 2),
                             QPoint(textRight, rb + labelHeight_ / 2 + labelHeight_ + 2));
            if (clip.width() > 0) {
                Canvas.save();
                Canvas.setClipRect(clip);
                Canvas.drawText(QRect(textLeft, clip.top(), textRight - textLeft + 40, clip.height()),
                                Qt::AlignLeft | Qt::AlignTop, text);
                Canvas.restore();
            }
            firstLabel = false;
        }
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

// Each bar takes up its width plus the spacing, split to both sides with an odd pixel on the left:
// spacing 3 puts 2 before and 1 after. BarAt divides by the same pitch.
void TKorTimeLine::DrawBars(QPainter& Canvas, const QRect& Rect, int Unit, int First)
{
    const QColor background = Blend(panelColor_, highlightColor_, 25);
    int x = Rect.left();
    const int rb = Rect.bottom();
    for (int i = First; i < int(bars_.size()) && x < Rect.right(); ++i) {
        const TMonthBar& bar = bars_[size_t(i)];
        const int h = x + (spacing_ % 2 == 1 ? 1 : 0) + spacing_ / 2;
        const int barRight = h + barWidth_;
        if (bar.Units > 0) {
            const int r = std::min(barRight, Rect.right());
            const QRect frame(QPoint(h, rb - Unit * bar.Units), QPoint(r - 1, rb - 1));
            Canvas.setPen(Qt::black);
            Canvas.setBrush(Qt::NoBrush);
            Canvas.drawRect(frame.adjusted(0, 0, -1, -1));
            // A bar cut off at the right edge is filled over its right border, so it looks open
            // and seems to continue.
            const QRect inside = frame.adjusted(1, 1, barRight <= Rect.right() ? -1 : 0, -1);
            Canvas.fillRect(inside, bar.Selected ? highlightColor_ : background);
        }
        if (bar.Active)
            DrawActiveMarker(Canvas, (h + barRight) / 2, rb);
        x = barRight + spacing_ / 2;
    }
}

// A triangle below the bar with its tip on the base line and half a bar wide. The division comes
// first, so a label height of 10 gives a depth of 6.
void TKorTimeLine::DrawActiveMarker(QPainter& Canvas, int X, int Y)
{
    const double half = barWidth_ / 4.0;
    const double depth = (labelHeight_ / 3) * 2;
    QPainterPath path;
    path.moveTo(X, Y);
    path.lineTo(X + half, Y + depth);
    path.lineTo(X - half, Y + depth);
    path.closeSubpath();
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setPen(QPen(Qt::black, 1));
    Canvas.setBrush(highlightColor_);
    Canvas.drawPath(path);
    Canvas.restore();
}

void TKorTimeLine::DrawArrowButton(QPainter& Canvas, int Which)
{
    const TArrow& arrow = arrows_[size_t(Which)];
    const QRect r = arrow.Rect;
    QColor border, fill, glyph;
    if (cellElement_) {
        // The pressed colour needs the mouse to be on the arrow as well. A colour the skin leaves
        // unset falls back to the hot colour, then to the normal one.
        fill = arrow.Pressed && arrow.Hot && arrow.Enabled && cellElement_->DownFaceColor.isValid()
                   ? cellElement_->DownFaceColor
                   : (arrow.Hot && arrow.Enabled && cellElement_->ActiveFaceColor.isValid() ? cellElement_->ActiveFaceColor
                                                                                           : normalColor_);
        border = fill.darker(150);
        glyph = arrow.Enabled ? (arrow.Hot ? cellElement_->ActiveFontColor : cellElement_->FontColor)
                              : cellElement_->DisabledFontColor;
        if (!glyph.isValid())
            glyph = Qt::black;
    } else if (arrow.Hot && arrow.Pressed) {
        border = QColor(0x00, 0x00, 0x80);
        fill = QColor(0x85, 0x93, 0xB5);
        glyph = palette().color(QPalette::ButtonText);
    } else if (arrow.Hot) {
        border = QColor(0x00, 0x00, 0x80);
        fill = QColor(0xB6, 0xBD, 0xD2);
        glyph = palette().color(QPalette::ButtonText);
    } else {
        border = palette().color(QPalette::Dark);
        fill = palette().color(QPalette::Button);
        glyph = arrow.Enabled ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Dark);
    }
    Canvas.fillRect(r, fill);
    Canvas.setPen(border);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.drawRect(r.adjusted(0, 0, -1, -1));
    const int cx = r.center().x(), cy = r.center().y();
    QPolygon tri;
    if (Which == 0)
        tri << QPoint(cx - 2, cy) << QPoint(cx + 1, cy - 3) << QPoint(cx + 1, cy + 3);
    else
        tri << QPoint(cx + 2, cy) << QPoint(cx - 1, cy - 3) << QPoint(cx - 1, cy + 3);
    Canvas.setPen(glyph);
    Canvas.setBrush(glyph);
    Canvas.drawPolygon(tri);
}

// Reverses the layout of Redraw. With spacing 2, bar width 8 and first_ 3, X = 37 gives 23 / 10 =
// 2 and so bar 5. The result may lie past the last bar, so callers must check it against bars_.
int TKorTimeLine::BarAt(int X, int Y) const
{
    const int c = X - spacing_ - 12;
    if (c < 0 || c >= width() - spacing_ - 12 || Y <= spacing_ || Y >= height() - spacing_ || barWidth_ <= 0)
        return -1;
    return c / (barWidth_ + spacing_) + first_;
}

// Looks the month up by date, since bar and list indexes differ when empty months are shown. Such
// a month has no item and gives null. Bar must be a valid index.
TMonthItem* TKorTimeLine::ItemOfBar(int Bar) const
{
    const TMonthBar& bar = bars_[size_t(Bar)];
    return months_.FindMonth(EncodeMonth(bar.Year, bar.Month));
}

QString TKorTimeLine::BarName(int Bar) const
{
    const TMonthBar& bar = bars_[size_t(Bar)];
    return MonthNames[size_t(bar.Month - 1)] + QLatin1Char(' ') + QString::number(bar.Year);
}

// ---------------------------------------------------------------------------------------
// Mouse and timer

void TKorTimeLine::PressArrow(int Which)
{
    // timerMode_ is 0 or 1 for the arrow being held, 2 while a hint is watched and -1 when idle.
    timerMode_ = Which;
    arrows_[size_t(Which)].Pressed = true;
    StartTimer();
}

void TKorTimeLine::ReleaseArrow()
{
    StopTimer();
    timerMode_ = -1;
    arrows_[0].Pressed = arrows_[1].Pressed = false;
    Invalidate();
}

void TKorTimeLine::StartTimer()
{
    timerTime_ = 0;
    timer_->setInterval(ScrollTimerInterval);
    timer_->start();
}

void TKorTimeLine::StopTimer()
{
    timer_->stop();
}

void TKorTimeLine::mousePressEvent(QMouseEvent* Event)
{
    QWidget::mousePressEvent(Event);
    if (Event->button() != Qt::LeftButton)
        return;
    // Hit testing needs bars, scroll position and arrow states that match the current list.
    if (rebuild_)
        Redraw();
    const int x = Event->position().toPoint().x(), y = Event->position().toPoint().y();
    if (x <= arrows_[0].Rect.right()) {
        if (arrows_[0].Enabled) {
            // Scrolls one bar at once; further steps come from the timer while the button is held.
            // Redraw keeps first_ in range.
            --first_;
            Invalidate();
            PressArrow(0);
        }
        return;
    }
    if (x >= arrows_[1].Rect.left()) {
        if (arrows_[1].Enabled) {
            ++first_;
            Invalidate();
            PressArrow(1);
        }
        return;
    }
    const int c = BarAt(x, y);
    if (c < 0 || c >= int(bars_.size()))
        return;
    if (anchor_ == -1)
        anchor_ = c;
    if (Event->modifiers() & Qt::AltModifier) {
        ActivateAt(x, y);
        return;
    }
    // A plain click flips the bar and remembers the new state; a Shift click gives that state to
    // everything from the anchor on. Clicking a selected bar 3 and then Shift-clicking bar 6
    // deselects 3 to 6, and 6 becomes the next anchor.
    if (!(Event->modifiers() & Qt::ShiftModifier)) {
        anchor_ = c;
        rangeValue_ = !bars_[size_t(c)].Selected;
    }
    for (int i = std::min(anchor_, c); i <= std::max(anchor_, c); ++i) {
        bars_[size_t(i)].Selected = rangeValue_;
        TMonthItem* item = ItemOfBar(i);
        // Changing the selection of the active month ends its being active, whichever way it
        // changes.
        if (bars_[size_t(i)].Active || (item && item == activeMonth_)) {
            activeMonth_ = nullptr;
            if (OnActivateMonth)
                OnActivateMonth(nullptr);
        }
        if (item)
            item->Selected = rangeValue_;
    }
    if (OnChangeSelection)
        OnChangeSelection();
    anchor_ = c;
    Invalidate();
}

// Only selected months can be activated, the same rule as in SetActiveMonth.
void TKorTimeLine::ActivateAt(int X, int Y)
{
    const int c = BarAt(X, Y);
    if (c < 0 || c >= int(bars_.size()) || !bars_[size_t(c)].Selected)
        return;
    anchor_ = c;
    if (TMonthItem* item = ItemOfBar(c))
        SetActiveMonthItem(item);
}

void TKorTimeLine::mouseReleaseEvent(QMouseEvent* Event)
{
    QWidget::mouseReleaseEvent(Event);
    if (Event->button() == Qt::LeftButton && (arrows_[0].Pressed || arrows_[1].Pressed))
        ReleaseArrow();
}

void TKorTimeLine::TimerTick()
{
    // Nothing happens until 500 ms have been counted; after that every tick acts. This is the
    // delay before a held arrow starts repeating.
    if (timerTime_ <= 499) {
        timerTime_ += ScrollTimerInterval;
        return;
    }
    if (timerMode_ == 0) {
        --first_;
        Invalidate();
        // Redraws at once instead of waiting for the paint, so reaching the end disables the arrow
        // and stops the timer before the next tick.
        Redraw();
    } else if (timerMode_ == 1) {
        ++first_;
        Invalidate();
        Redraw();
    } else if (timerMode_ == 2 && hintPending_) {
        // Cleared before the call, because MouseMoveAt sets it again while the mouse is still over
        // a bar. This polling lets the hint follow Shift and Alt without a mouse move.
        hintPending_ = false;
        const QPoint p = mapFromGlobal(QCursor::pos());
        MouseMoveAt(p.x(), p.y(), QGuiApplication::queryKeyboardModifiers());
    }
}

// Describes what a click would do with the given keys; an empty result means no hint. The picture
// count is that of the bar under the mouse, even when the text names a range.
QString TKorTimeLine::HintTextAt(int X, int Y, Qt::KeyboardModifiers Shift) const
{
    const int c = BarAt(X, Y);
    if (c < 0 || c >= int(bars_.size()) || X <= arrows_[0].Rect.right() || X >= arrows_[1].Rect.left())
        return QString();
    const TMonthBar& bar = bars_[size_t(c)];
    QString text = BarName(c);
    bool state = bar.Selected;
    const bool shift = Shift & Qt::ShiftModifier;
    if (shift && c != anchor_ && anchor_ >= 0 && anchor_ < int(bars_.size()) && bar.Count > 0) {
        text = anchor_ < c ? BarName(anchor_) + QStringLiteral(" .. ") + BarName(c)
                           : BarName(c) + QStringLiteral(" .. ") + BarName(anchor_);
        // A Shift click applies rangeValue_, so when that is true the range will be shown, and
        // state must be false to pick "Show".
        state = !rangeValue_;
    }
    if ((Shift & Qt::AltModifier) && state && !shift)
        text = QStringLiteral("Jump to %1").arg(text);
    else if (bar.Count > 0)
        text = (state ? QStringLiteral("Hide %1") : QStringLiteral("Show %1")).arg(text);
    return QStringLiteral("%1\r\n(%2 Pictures)").arg(text).arg(bar.Count);
}

void TKorTimeLine::HideHint()
{
    if (SkinHint)
        SkinHint->HideHint();
    // Forgetting the text lets the same hint appear again at the same point.
    lastHintText_.clear();
}

void TKorTimeLine::MouseMoveAt(int X, int Y, Qt::KeyboardModifiers Shift)
{
    const QString text = HintTextAt(X, Y, Shift);
    if (text.isEmpty()) {
        HideHint();
        if (timerMode_ == 2) {
            StopTimer();
            timerMode_ = -1;
        }
    } else {
        // A running timer is left alone, so a held arrow keeps its repeat mode.
        if (!timer_->isActive()) {
            timerMode_ = 2;
            StartTimer();
        }
        // The timer calls this repeatedly, so the hint is activated again only when its position
        // or text differs.
        if (QPoint(X, Y) != lastHintPoint_ || text != lastHintText_) {
            if (SkinHint)
                SkinHint->ActivateHint(mapToGlobal(QPoint(X, Y + 20)), text);
            lastHintPoint_ = QPoint(X, Y);
            lastHintText_ = text;
        }
        hintPending_ = true;
    }
    for (int i = 0; i < 2; ++i) {
        TArrow& arrow = arrows_[size_t(i)];
        const bool hot = i == 0 ? X <= arrow.Rect.right() : X >= arrow.Rect.left();
        // A pressed arrow keeps its hot state until it is released, even if the mouse slides off.
        if (hot != arrow.Hot && !arrow.Pressed) {
            arrow.Hot = hot;
            Invalidate();
        }
    }
}

void TKorTimeLine::mouseMoveEvent(QMouseEvent* Event)
{
    QWidget::mouseMoveEvent(Event);
    if (rebuild_)
        Redraw();
    const QPoint p = Event->position().toPoint();
    MouseMoveAt(p.x(), p.y(), Event->modifiers());
}

void TKorTimeLine::leaveEvent(QEvent* Event)
{
    QWidget::leaveEvent(Event);
    HideHint();
    for (TArrow& arrow : arrows_) {
        // An arrow still held down is skipped, so its scrolling goes on outside the widget until
        // the button is released.
        if (arrow.Hot && arrow.HotTracking && !arrow.Pressed) {
            StopTimer();
            arrow.Hot = false;
            Invalidate();
            break;
        }
    }
}
