/*
 * Checks a time line that shows one bar per month, together with the month list behind it and the
 * function that turns the list into bars. The list tests work without a widget; the others fill
 * the widget's own list through a fixture, call Redraw so that bars and scroll position are up to
 * date, and then click, scroll or ask for hints. Callbacks record activated months and count
 * selection changes. A month item exists only while it has pictures, whereas a bar may also stand
 * for an empty month.
 */
#include "controls/views/KorTimeLine.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gives noon of the day, so the tests also show that the time of day doesn't matter for finding a
// month. Day(2004, 5, 17) is the start of May plus 16.5.
TDateTime Day(int Year, int Month, int DayOfMonth)
{
    return EncodeMonth(Year, Month) + (DayOfMonth - 1) + 0.5;
}

struct TimeLineFixture {
    TKorTimeLine line;
    // Holds the items as reported, with nullptr for a change to no active month.
    std::vector<TMonthItem*> activated;
    int selectionChanges = 0;

    explicit TimeLineFixture(int Width = 400, int Height = 40)
    {
        line.resize(Width, Height);
        line.SetMinBarWidth(15);
        line.SetMaxBarWidth(25);
        line.SetSpacing(1);
        line.OnActivateMonth = [this](TMonthItem* M) { activated.push_back(M); };
        line.OnChangeSelection = [this] { ++selectionChanges; };
    }
    void Add(int Year, int Month, int Count)
    {
        // The day runs from 1 to 28 and starts again, so any count gives valid dates even in
        // February; the 29th picture falls on day 1 again.
        for (int i = 0; i < Count; ++i)
            line.Months().AddDate(Day(Year, Month, 1 + i % 28));
    }
    // Gives an x two pixels inside the bar's left edge, from the current scroll position and bar
    // width. With bars 15 wide and bar 1 first in view, bar 3 is at 1 + 12 + 2 * 16 + 2 = 47. The
    // bar has to be in view, and the layout has to be current.
    int BarX(int Bar) const
    {
        return line.Spacing() + 12 + (Bar - line.FirstVisibleBar()) * (line.BarWidth() + line.Spacing()) + 2;
    }
    // Finds empty months too, as long as they have a bar. The result is -1 for a month outside the
    // bars, which must not be passed on to BarX or Click.
    int IndexOfBar(int Year, int Month) const
    {
        const TBars& bars = line.Bars();
        for (size_t i = 0; i < bars.size(); ++i)
            if (bars[i].Year == Year && bars[i].Month == Month)
                return int(i);
        return -1;
    }
    void Click(int Bar, Qt::KeyboardModifiers Mods = Qt::NoModifier)
    {
        QTest::mouseClick(&line, Qt::LeftButton, Mods, QPoint(BarX(Bar), line.height() / 2));
    }
};

} // namespace

TEST(KorTimeLineTest, MonthListCountsAndOrder)
{
    TMonthItemList list;
    int changes = 0;
    list.OnChange = [&changes] { ++changes; };
    TMonthItem* may = list.AddDate(Day(2004, 5, 17));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(may->Selected);
    EXPECT_EQ(may->Count, 1);
    EXPECT_EQ(may->Month, EncodeMonth(2004, 5));
    list.AddDate(Day(2003, 1, 2));
    // A second date in a known month returns the same item and only raises its count.
    EXPECT_EQ(list.AddDate(Day(2004, 5, 31)), may);
    EXPECT_EQ(may->Count, 2);
    EXPECT_EQ(list.IndexOfMonth(Day(2003, 1, 30)), 1); // the order of first adding
    EXPECT_EQ(list.FindMonth(Day(2003, 2, 1)), nullptr);
    // Removal goes by month: the 1st was never added, but it still takes one picture from May.
    list.RemoveDate(Day(2004, 5, 1));
    EXPECT_EQ(may->Count, 1);
    list.RemoveDate(Day(2010, 5, 1)); // no month: nothing
    // This takes May's last picture and with it the item, so the pointer may must not be used from
    // here on.
    list.RemoveDate(Day(2004, 5, 1));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.IndexOfMonth(Day(2004, 5, 1)), -1);
    changes = 0;
    list.BeginUpdate();
    list.AddDate(Day(2001, 1, 1));
    list.AddDate(Day(2001, 2, 1));
    // Both adds have to stay silent while the update is open.
    EXPECT_EQ(changes, 0);
    list.EndUpdate();
    list.EndUpdate(); // never below 0
    // Read after both EndUpdate calls, so it checks their total and not how many changes each one
    // reported.
    EXPECT_EQ(changes, 2);
}

TEST(KorTimeLineTest, BarUnitsTable)
{
    struct Row {
        std::vector<int> Counts;
        std::vector<int> Units;
    };
    // The rows agree with at most five units per bar: the largest count divided by 5 and rounded
    // up gives the pictures per unit, and each count is divided by that and rounded up. For 11 and
    // 1 a unit is 3 pictures, which gives 4 and 1; a month with pictures thus keeps at least one
    // unit.
    const Row rows[] = {{{1, 3, 12}, {1, 1, 4}}, {{10, 2}, {5, 1}}, {{1}, {1}}, {{5, 4, 1}, {5, 4, 1}}, {{11, 1}, {4, 1}}};
    for (const Row& r : rows) {
        TMonthItemList list;
        for (size_t i = 0; i < r.Counts.size(); ++i)
            for (int n = 0; n < r.Counts[i]; ++n)
                list.AddDate(Day(2005, int(i) + 1, 1));
        const TBars bars = BuildMonthBars(list, false, nullptr);
        ASSERT_EQ(bars.size(), r.Units.size());
        for (size_t i = 0; i < bars.size(); ++i)
            EXPECT_EQ(bars[i].Units, r.Units[i]) << "month " << i + 1;
    }
}

TEST(KorTimeLineTest, EmptyMonthsFillWholeYears)
{
    TMonthItemList list;
    list.AddDate(Day(2005, 2, 10));
    list.AddDate(Day(2003, 3, 5));
    // The months are added newest first, but with empty months the bars run by date from January
    // 2003 to December 2005, 3 * 12 = 36. Items(1) is March 2003, passed as the active month, and
    // so belongs to bar 2.
    const TBars all = BuildMonthBars(list, true, list.Items(1));
    ASSERT_EQ(all.size(), 36u);
    EXPECT_EQ(all.front(), (TMonthBar{2003, 1, 0, false, false, 0}));
    EXPECT_EQ(all[2], (TMonthBar{2003, 3, 1, true, true, 1}));
    EXPECT_EQ(all.back(), (TMonthBar{2005, 12, 0, false, false, 0}));
    // Without empty months the bars keep the order of the list, so 2005 comes first.
    const TBars shown = BuildMonthBars(list, false, nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Year, 2005);
    EXPECT_EQ(shown[1].Year, 2003);
}

TEST(KorTimeLineTest, SettersKeepMinimumBelowMaximum)
{
    TKorTimeLine line;
    // The maximum is set first so that the minimum of 20 meets a limit of 15. Each setter stops at
    // the other value and leaves that one alone.
    line.SetMaxBarWidth(15);
    line.SetMinBarWidth(20);
    EXPECT_EQ(line.MinBarWidth(), 15);
    line.SetMaxBarWidth(10);
    EXPECT_EQ(line.MaxBarWidth(), 15);
    EXPECT_EQ(line.size(), QSize(150, 30));
}

TEST(KorTimeLineTest, ActivatingTheLastMonthScrollsItToTheRightEnd)
{
    TimeLineFixture f(300, 40);
    f.Add(2003, 3, 2);
    f.Add(2005, 11, 4);
    f.line.Redraw();
    const int n = int(f.line.Bars().size());
    // Two months with pictures in 2003 and 2005 still make three whole years of bars. At 16 pixels
    // or more per bar they can't fit into 300, so there is something to scroll.
    ASSERT_EQ(n, 36);
    EXPECT_EQ(f.line.FirstVisibleBar(), 0);
    EXPECT_FALSE(f.line.LeftArrowEnabled());
    EXPECT_TRUE(f.line.RightArrowEnabled());
    f.line.SetActiveDate(Day(2005, 11, 20));
    ASSERT_EQ(f.activated.size(), 1u);
    EXPECT_EQ(f.activated[0], f.line.Months().Items(1));
    // The scroll position is read after a new Redraw, which brings the layout up to date with the
    // active month.
    f.line.Redraw();
    EXPECT_EQ(f.line.FirstVisibleBar() + f.line.VisibleBarCount(), n);
    EXPECT_FALSE(f.line.RightArrowEnabled());
    EXPECT_TRUE(f.line.LeftArrowEnabled());
    // January 2004 has a bar but no item in the list, so the active month is cleared and the
    // callback gets nullptr.
    f.line.SetActiveDate(Day(2004, 1, 1)); // no such month: none active
    EXPECT_EQ(f.line.ActiveMonth(), nullptr);
    EXPECT_EQ(f.activated.back(), nullptr);
}

TEST(KorTimeLineTest, ClickSelection)
{
    // The two years make 24 bars, which fit into 600 pixels at the smallest width, so the clicks
    // need no scrolling.
    TimeLineFixture f(600, 40);
    f.Add(2004, 11, 3);
    f.Add(2005, 2, 5);
    f.Add(2005, 3, 12);
    // New months start selected; clearing them lets the first click select, and counts as the
    // first selection change.
    f.line.DeselectAll();
    f.line.Redraw();
    const int nov = f.IndexOfBar(2004, 11), feb = f.IndexOfBar(2005, 2), mar = f.IndexOfBar(2005, 3);
    ASSERT_GE(nov, 0);
    f.Click(nov); // selects it
    EXPECT_TRUE(f.line.Months().FindMonth(Day(2004, 11, 1))->Selected);
    // The range covers December and January as well, so the loop below expects empty months to be
    // marked too.
    f.Click(mar, Qt::ShiftModifier); // the range from the anchor
    for (int i = nov; i <= mar; ++i)
        EXPECT_TRUE(f.line.Bars()[size_t(i)].Selected) << i;
    EXPECT_TRUE(f.line.Months().FindMonth(Day(2005, 2, 1))->Selected);
    f.Click(feb); // a selected bar: deselects it
    EXPECT_FALSE(f.line.Months().FindMonth(Day(2005, 2, 1))->Selected);
    EXPECT_EQ(f.selectionChanges, 4); // DeselectAll and three clicks

    // Alt+click makes a selected month active; on an unselected one nothing happens.
    f.Click(feb, Qt::AltModifier);
    EXPECT_TRUE(f.activated.empty());
    f.Click(mar, Qt::AltModifier);
    ASSERT_EQ(f.activated.size(), 1u);
    EXPECT_EQ(f.activated[0], f.line.Months().FindMonth(Day(2005, 3, 1)));
    // A click on a range holding the active month clears it.
    f.Click(mar);
    EXPECT_EQ(f.line.ActiveMonth(), nullptr);
    ASSERT_EQ(f.activated.size(), 2u);
    EXPECT_EQ(f.activated[1], nullptr);
}

TEST(KorTimeLineTest, HoldingAnArrowScrollsAfterHalfASecond)
{
    TimeLineFixture f(200, 40);
    f.Add(2003, 3, 2);
    f.Add(2005, 11, 4);
    f.line.Redraw();
    ASSERT_TRUE(f.line.RightArrowEnabled());
    // x = 195 lies on the right arrow of the 200 pixel wide line. The press scrolls by one bar at
    // once and starts the repeat.
    QTest::mousePress(&f.line, Qt::LeftButton, Qt::NoModifier, QPoint(195, 20));
    f.line.Redraw();
    EXPECT_EQ(f.line.FirstVisibleBar(), 1); // the press itself
    EXPECT_EQ(f.line.TimerMode(), 1);
    // The ticks are called by hand, so the test doesn't depend on the clock. Five ticks only wait;
    // from the sixth on, each tick moves one bar.
    for (int i = 0; i < 5; ++i)
        f.line.TimerTick();
    EXPECT_EQ(f.line.FirstVisibleBar(), 1);
    f.line.TimerTick();
    EXPECT_EQ(f.line.FirstVisibleBar(), 2);
    f.line.TimerTick();
    EXPECT_EQ(f.line.FirstVisibleBar(), 3);
    QTest::mouseRelease(&f.line, Qt::LeftButton, Qt::NoModifier, QPoint(195, 20));
    EXPECT_EQ(f.line.TimerMode(), -1);
}

TEST(KorTimeLineTest, HintsNameWhatAClickWouldDo)
{
    TimeLineFixture f(600, 40);
    f.Add(2004, 11, 3);
    f.Add(2005, 2, 5);
    f.Add(2005, 3, 12);
    f.line.Redraw();
    const int nov = f.IndexOfBar(2004, 11), feb = f.IndexOfBar(2005, 2), mar = f.IndexOfBar(2005, 3);
    const int y = 20;
    // The month is still selected from being added, so a plain click would hide it.
    EXPECT_EQ(f.line.HintTextAt(f.BarX(mar), y, Qt::NoModifier), QStringLiteral("Hide March 2005\r\n(12 Pictures)"));
    EXPECT_EQ(f.line.HintTextAt(f.BarX(mar), y, Qt::AltModifier),
              QStringLiteral("Jump to March 2005\r\n(12 Pictures)"));
    EXPECT_EQ(f.line.HintTextAt(3, y, Qt::NoModifier), QString()); // the left arrow

    f.line.DeselectAll();
    f.line.Redraw();
    f.Click(nov); // selects November 2004
    // The anchor, November, decides the verb: it is selected here, so the range would be shown.
    // The picture count is that of the month under the pointer, 5, and not the 8 of the range.
    EXPECT_EQ(f.line.HintTextAt(f.BarX(feb), y, Qt::ShiftModifier),
              QStringLiteral("Show November 2004 .. February 2005\r\n(5 Pictures)"));
    f.Click(nov); // deselects it
    EXPECT_EQ(f.line.HintTextAt(f.BarX(feb), y, Qt::ShiftModifier),
              QStringLiteral("Hide November 2004 .. February 2005\r\n(5 Pictures)"));
    // An empty month names itself only.
    const int dec = f.IndexOfBar(2004, 12);
    EXPECT_EQ(f.line.HintTextAt(f.BarX(dec), y, Qt::NoModifier), QStringLiteral("December 2004\r\n(0 Pictures)"));
}

TEST(KorTimeLineTest, RemovingTheActiveMonthLeavesNoActiveMonth)
{
    TimeLineFixture f(300, 40);
    f.Add(2004, 5, 1);
    f.Add(2004, 6, 2);
    f.line.SetActiveDate(Day(2004, 5, 1));
    ASSERT_NE(f.line.ActiveMonth(), nullptr);
    // The 3rd differs from the date that was added, but May's only picture goes all the same.
    f.line.Months().RemoveDate(Day(2004, 5, 3)); // its last picture: the month goes
    EXPECT_EQ(f.line.ActiveMonth(), nullptr);
    f.line.Redraw(); // draws without the freed month
    // June still keeps the year 2004 on the line, so all twelve bars remain to be checked.
    ASSERT_EQ(f.line.Bars().size(), 12u);
    for (const TMonthBar& bar : f.line.Bars())
        EXPECT_FALSE(bar.Active);
}
