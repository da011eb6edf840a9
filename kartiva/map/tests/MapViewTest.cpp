// The map control's view without a window: zoom steps, the scale range, the history and
// the gestures, driven through a host that counts what the view asks of it.

#include "kartiva/map/MapView.h"

#include <gtest/gtest.h>

namespace {

// Drives TMapView against a fake host, so no window is needed. The host answers the view's
// questions from plain fields (client size, whether maps are shown, visible scale ranges) and
// turns the calls the view makes back into counters. A test sets host fields and the view's public
// state, performs one operation, then compares the view's fields, the history count and the
// counters. The last test needs neither object, because it checks free functions that turn mouse
// offsets, positions and key codes into gestures.
class TTestViewHost : public IMapViewHost {
public:
    // Half of this size, 200 by 150, is the window centre that the expected positions below are
    // computed from.
    int W = 400, H = 300;
    bool Shown = true;
    // Each pair is the minimum and maximum scale of one visible map; the list starts empty, so a
    // test without ranges runs on the view's own limits.
    std::vector<std::pair<int32_t, int32_t>> Ranges;
    int Stops = 0, Frames = 0, Views = 0, Repaints = 0, ScaleEvents = 0;

    int ClientWidth() override { return W; }
    int ClientHeight() override { return H; }
    bool MapsShown() override { return Shown; }
    std::vector<std::pair<int32_t, int32_t>> VisibleScaleRanges() override { return Ranges; }
    void StopRender() override { ++Stops; }
    void ComputeFrames() override { ++Frames; }
    void UpdateView() override { ++Views; }
    void RequestRepaint() override { ++Repaints; }
    void ScaleChanged() override { ++ScaleEvents; }
};

class MapViewTest : public ::testing::Test {
protected:
    // The host has to stay declared before the view, which is constructed with a reference to it.
    // Each test gets a fresh fixture, so counters and history start at zero.
    TTestViewHost Host;
    TMapView View{Host};
};

} // namespace

TEST_F(MapViewTest, ZoomStepsAndTheirEnds)
{
    struct Case {
        bool In;
        int32_t From, To;
    };
    // Starting scales that are no step go to the next step in the zoom direction: 30000 zooms in
    // to 25000 and 20000 zooms out to 25000. At the lower end, zooming in from 1 stays at 1.
    const Case Cases[] = {
        {true, 1000000, 500000}, {false, 10000, 25000},     {true, 12000000, 10000000},
        {false, 50000000, 2147483647}, {true, 1, 1},        {false, 20000, 25000},
        {true, 25000, 10000},    {false, 1, 2},             {true, 30000, 25000},
    };
    for (const Case& C : Cases) {
        // Written straight to the field, so every case starts at exactly this scale whatever the
        // previous one left.
        View.Scale = C.From;
        if (C.In)
            View.ZoomIn();
        else
            View.ZoomOut();
        EXPECT_EQ(View.Scale, C.To) << (C.In ? "in from " : "out from ") << C.From;
    }
}

TEST_F(MapViewTest, ScaleStepsFollowTheRange)
{
    const std::vector<int32_t> All = View.ScaleSteps();
    ASSERT_EQ(All.size(), 29u);
    EXPECT_EQ(All.front(), 1);
    EXPECT_EQ(All[13], 25000);
    EXPECT_EQ(All.back(), 2147483647);

    Host.Ranges = {{30, 40000}};
    // Limits that are no regular step become the first and last entries: 30 comes before 50, and
    // 40000 follows 25000 in place of 50000.
    EXPECT_EQ(View.ScaleSteps(), (std::vector<int32_t>{30, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 25000, 40000}));
    // Two visible maps: the larger minimum and the smaller maximum.
    Host.Ranges = {{30, 40000}, {100, 1000000}};
    EXPECT_EQ(View.ScaleSteps(), (std::vector<int32_t>{100, 200, 500, 1000, 2000, 5000, 10000, 25000, 40000}));
    // No visible map with a range of its own: the last range stays.
    Host.Ranges = {{1, 2147483647}};
    View.UpdateScaleRange();
    // These limits come from the two-map case above, where only ScaleSteps was called, so that
    // call also stores the range it finds.
    EXPECT_EQ(View.ScaleMin, 100);
    EXPECT_EQ(View.ScaleMax, 40000);
}

TEST_F(MapViewTest, ScaleChangesKeepTheCentreAndAddHistory)
{
    View.Scale = 100000;
    View.PosX = 1000;
    View.PosY = 2000;
    View.ScaleX = 2;
    View.ScaleY = -2;
    // The map position under the window centre: 1000 + 200 * 2 = 1400 and 2000 + 150 * -2 = 1700.
    // Halving the scale must keep it, which moves PosX to 1200 and PosY to 1850.
    const double CentreX = View.PosX + 200 * View.ScaleX, CentreY = View.PosY + 150 * View.ScaleY;
    View.SetScale(50000);
    EXPECT_EQ(View.Scale, 50000);
    EXPECT_DOUBLE_EQ(View.ScaleX, 1);
    EXPECT_DOUBLE_EQ(View.ScaleY, -1);
    EXPECT_DOUBLE_EQ(View.PosX + 200 * View.ScaleX, CentreX);
    EXPECT_DOUBLE_EQ(View.PosY + 150 * View.ScaleY, CentreY);
    EXPECT_EQ(View.History.Count(), 1);
    EXPECT_EQ(Host.ScaleEvents, 1);
    // Only a lower bound, so the view may stop the renderer more than once for one change.
    EXPECT_GE(Host.Stops, 1);

    // The same value again: nothing at all.
    const TTestViewHost Before = Host;
    View.SetScale(50000);
    EXPECT_EQ(View.History.Count(), 1);
    EXPECT_EQ(Host.ScaleEvents, Before.ScaleEvents);
    EXPECT_EQ(Host.Repaints, Before.Repaints);

    // Below the range: the minimum.
    Host.Ranges = {{5000, 100000}};
    // The new host range takes effect without an explicit UpdateScaleRange call.
    View.SetScale(10);
    EXPECT_EQ(View.Scale, 5000);
}

TEST_F(MapViewTest, HistoryKeepsTheNewestAndRestoresThemNewestFirst)
{
    for (int32_t S : {1000, 2000, 5000, 10000, 25000})
        View.SetScale(S);
    ASSERT_EQ(View.History.Count(), 5); // the first view was 1000000
    // Each change stored the view it replaced, so the history holds 1000000, 1000, 2000, 5000 and
    // 10000. Shrinking it to three drops the two oldest.
    View.History.SetCapacity(3);
    EXPECT_EQ(View.History.Count(), 3);
    const int ScaleEvents = Host.ScaleEvents;
    for (int32_t Expected : {10000, 5000, 2000}) {
        View.LastView();
        EXPECT_EQ(View.Scale, Expected);
    }
    EXPECT_EQ(View.History.Count(), 0);
    // With an empty history this changes nothing, and none of the restores above fires the scale
    // event.
    View.LastView();
    EXPECT_EQ(View.Scale, 2000);
    EXPECT_EQ(Host.ScaleEvents, ScaleEvents);
}

TEST_F(MapViewTest, PansMoveByHalfAWindow)
{
    struct Case {
        TPan Pan;
        double Dx, Dy;
    };
    const Case Cases[] = {{TPan::Left, -200, 0},  {TPan::LeftUp, -200, -150}, {TPan::Up, 0, -150},
                          {TPan::UpRight, 200, -150}, {TPan::Right, 200, 0},  {TPan::RightDown, 200, 150},
                          {TPan::Down, 0, 150},   {TPan::DownLeft, -200, 150}};
    // Different factors with opposite signs show up a swapped axis or a lost sign: Up moves PosY
    // by -150 * -2 = 300.
    View.ScaleX = 3;
    View.ScaleY = -2;
    for (const Case& C : Cases) {
        // Resetting the fields directly adds no history, so the count after the loop is one per
        // pan.
        View.PosX = View.PosY = 0;
        View.Pan(C.Pan);
        EXPECT_DOUBLE_EQ(View.PosX, C.Dx * 3) << int(C.Pan);
        EXPECT_DOUBLE_EQ(View.PosY, C.Dy * -2) << int(C.Pan);
    }
    EXPECT_EQ(View.History.Count(), 8);
    // Without maps shown the view moves but keeps no history.
    Host.Shown = false;
    View.Pan(TPan::Left);
    View.SetPosX(17);
    EXPECT_EQ(View.History.Count(), 8);
    EXPECT_EQ(View.PosX, 17);
}

TEST_F(MapViewTest, ZoomToPixelRectCentresAndScales)
{
    View.Scale = 100000;
    View.ScaleX = View.ScaleY = 10;
    // A quarter of the window around (100, 75): scale a quarter, the rectangle's centre
    // now in the window's centre.
    View.ZoomToPixelRect(50, 37.5, 150, 112.5);
    EXPECT_EQ(View.Scale, 25000);
    EXPECT_DOUBLE_EQ(View.ScaleX, 2.5);
    EXPECT_DOUBLE_EQ(View.PosX + 200 * View.ScaleX, 100 * 10);
    EXPECT_DOUBLE_EQ(View.PosY + 150 * View.ScaleY, 75 * 10);
    EXPECT_EQ(View.History.Count(), 1);
    // The same scale again still pushes a view and fires the event.
    const int Events = Host.ScaleEvents;
    // The whole window gives a factor of 1. Unlike SetScale with an unchanged value, this still
    // counts as a change.
    View.ZoomToPixelRect(0, 0, 400, 300);
    EXPECT_EQ(View.History.Count(), 2);
    EXPECT_EQ(Host.ScaleEvents, Events + 1);
    // Limited by the range: the factor follows the limit.
    Host.Ranges = {{20000, 1000000}};
    // A hundredth of the window would give 250, which the range raises to 20000. The pixel factor
    // follows the limited ratio: 2.5 * 20000 / 25000 = 2.
    View.ZoomToPixelRect(0, 0, 4, 3);
    EXPECT_EQ(View.Scale, 20000);
    EXPECT_DOUBLE_EQ(View.ScaleX, 2);
}

TEST(MapGestures, BandDirectionsAndZones)
{
    struct Band {
        int Dx, Dy, Gesture;
    };
    // A band under 5 pixels in either direction is gesture 1, however long the other side is; from
    // 5 by 5 on, the signs of the two offsets choose between 2 and 5.
    for (const Band& B : {Band{3, 200, 1}, Band{-3, -200, 1}, Band{200, 3, 1}, Band{4, 4, 1}, Band{5, 5, 2},
                          Band{50, -50, 3}, Band{-50, -50, 4}, Band{-50, 50, 5}})
        EXPECT_EQ(RubberBandGesture(B.Dx, B.Dy), B.Gesture) << B.Dx << ", " << B.Dy;

    struct Zone {
        int X, Y, Expected;
    };
    // The zones run clockwise from 10 at the left edge to 17 at the bottom left corner, with 0 for
    // the middle.
    for (const Zone& Z : {Zone{5, 5, 11}, Zone{5, 150, 10}, Zone{5, 295, 17}, Zone{200, 5, 12}, Zone{200, 150, 0},
                          Zone{200, 295, 16}, Zone{395, 5, 13}, Zone{395, 150, 14}, Zone{395, 295, 15}})
        EXPECT_EQ(NavZoneAt(Z.X, Z.Y, 400, 300, 20, 20, true), Z.Expected) << Z.X << ", " << Z.Y;
    // With the last argument false, even a corner position yields no zone.
    EXPECT_EQ(NavZoneAt(5, 5, 400, 300, 20, 20, false), 0);

    struct Key {
        uint32_t Code;
        bool LastView;
        TPan Pan;
    };
    for (const Key& K : {Key{0x08, true, TPan::Left}, Key{0x65, true, TPan::Left}, Key{0x21, false, TPan::UpRight},
                         Key{0x63, false, TPan::RightDown}, Key{0x23, false, TPan::DownLeft},
                         Key{0x67, false, TPan::LeftUp}, Key{0x25, false, TPan::Left}, Key{0x68, false, TPan::Up},
                         Key{0x27, false, TPan::Right}, Key{0x62, false, TPan::Down}}) {
        const TKeyAction A = KeyActionOf(K.Code);
        EXPECT_TRUE(A.Acts) << K.Code;
        EXPECT_EQ(A.IsLastView, K.LastView) << K.Code;
        // The Pan of a last-view entry is only a filler in the table and is not compared.
        if (!K.LastView) {
            EXPECT_EQ(A.Pan, K.Pan) << K.Code;
        }
    }
    EXPECT_FALSE(KeyActionOf('A').Acts);
}
