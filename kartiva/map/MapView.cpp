/*
 * Does the arithmetic of a map view: scale, origin and map units per pixel change here, while the
 * host supplies sizes and ranges and carries out the effects. A change follows a fixed order: stop
 * the render, save the old view in the history, alter the fields, then update the view and
 * repaint. Position changes given in pixels pass through ShiftView, and scale changes through
 * ChangeScaleTo, which keeps the window centre fixed.
 */
#include "kartiva/map/MapView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ZoomIn and ZoomOut rely on the ascending order.
const std::vector<int32_t>& MapZoomSteps()
{
    static const std::vector<int32_t> Steps{1,       2,       5,       10,       20,       50,       100,
                                            200,     500,     1000,    2000,     5000,     10000,    25000,
                                            50000,   100000,  200000,  500000,   1000000,  2000000,  5000000,
                                            10000000, 12500000, 15000000, 20000000, 30000000, 40000000, 50000000};
    return Steps;
}

// A range of 300 to 3000 gives 300, 500, 1000, 2000, 3000; limits that are steps themselves come
// from the loop.
std::vector<int32_t> MapScaleSteps(int32_t ScaleMin, int32_t ScaleMax)
{
    const std::vector<int32_t>& Steps = MapZoomSteps();
    const auto IsStep = [&](int32_t V) { return std::find(Steps.begin(), Steps.end(), V) != Steps.end(); };
    std::vector<int32_t> Result;
    if (!IsStep(ScaleMin))
        Result.push_back(ScaleMin);
    for (int32_t S : Steps)
        if (S >= ScaleMin && S <= ScaleMax)
            Result.push_back(S);
    if (!IsStep(ScaleMax))
        Result.push_back(ScaleMax);
    return Result;
}

void TViewStack::Push(const TViewStackEntry& Entry)
{
    entries_.push_back(Entry);
    Trim();
}

bool TViewStack::Pop(TViewStackEntry& Entry)
{
    if (entries_.empty())
        return false;
    Entry = entries_.back();
    entries_.pop_back();
    return true;
}

void TViewStack::SetCapacity(int Capacity)
{
    capacity_ = Capacity;
    Trim();
}

// Drops the oldest views from the front: 12 entries with a capacity of 10 lose the first two.
void TViewStack::Trim()
{
    if (capacity_ <= 0)
        return;
    while (int(entries_.size()) > capacity_)
        entries_.pop_front();
}

void TMapView::ShiftView(double Dx, double Dy)
{
    if (Dx != 0 || Dy != 0) {
        PosX += Dx * ScaleX;
        PosY += Dy * ScaleY;
    }
    host_.ComputeFrames();
}

void TMapView::PushView()
{
    if (host_.MapsShown())
        History.Push({Scale, PosX, PosY, ScaleX, ScaleY});
}

// Moves the origin to the window centre, changes the units per pixel there and moves back by the
// new half size. With width 800, PosX 0, ScaleX 2 and factor 0.5, PosX goes to 800 and back to
// 400, and the centre stays at 800.
void TMapView::ChangeScaleTo(int32_t NewScale, double Factor)
{
    Scale = NewScale;
    ShiftView(HalfWidth(), HalfHeight());
    ScaleX *= Factor;
    ScaleY *= Factor;
    ShiftView(-HalfWidth(), -HalfHeight());
}

void TMapView::SetScale(int32_t Value)
{
    UpdateScaleRange();
    Value = std::clamp(Value, ScaleMin, ScaleMax);
    // Leaves before the render is stopped, so an unchanged scale costs no history entry and no
    // repaint.
    if (Value <= 0 || Value == Scale)
        return;
    host_.StopRender();
    PushView();
    const int32_t Old = Scale;
    ChangeScaleTo(Value, double(Value) / double(Old));
    host_.UpdateView();
    host_.RequestRepaint();
    host_.ScaleChanged();
}

void TMapView::ZoomIn()
{
    // The last step below Scale wins: 1200 goes to 1000. Without a smaller step the lower limit is
    // asked for, and SetScale refreshes the range and clamps.
    int32_t Next = ScaleMin;
    for (int32_t S : MapZoomSteps())
        if (S < Scale)
            Next = S;
    SetScale(Next);
}

void TMapView::ZoomOut()
{
    int32_t Next = ScaleMax;
    // Walks downwards, so the smallest step above Scale remains: 1200 goes to 2000.
    for (auto It = MapZoomSteps().rbegin(); It != MapZoomSteps().rend(); ++It)
        if (*It > Scale)
            Next = *It;
    SetScale(Next);
}

void TMapView::Pan(TPan Direction)
{
    // The rows follow the order of TPan; -1 is left or up, and a pan covers half the window.
    static constexpr int Dirs[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    const auto& D = Dirs[int(Direction)];
    host_.StopRender();
    PushView();
    ShiftView(D[0] * HalfWidth(), D[1] * HalfHeight());
    host_.UpdateView();
    host_.RequestRepaint();
}

void TMapView::MoveToPixel(double X, double Y, bool Center)
{
    host_.StopRender();
    PushView();
    ShiftView(X, Y);
    if (Center)
        ShiftView(-HalfWidth(), -HalfHeight());
    host_.UpdateView();
    host_.RequestRepaint();
}

void TMapView::ZoomToPixelRect(double X1, double Y1, double X2, double Y2)
{
    host_.StopRender();
    PushView();
    // Brings the rectangle's centre to the window centre first, because ChangeScaleTo zooms about
    // that point. For X from 200 to 400 in a width of 800 the shift is -100.
    ShiftView(X1 + (X2 - X1) / 2 - HalfWidth(), Y1 + (Y2 - Y1) / 2 - HalfHeight());
    const int W = host_.ClientWidth(), H = host_.ClientHeight();
    const double Rx = W > 0 ? (X2 - X1) / W : 0, Ry = H > 0 ? (Y2 - Y1) / H : 0;
    // The larger ratio keeps the whole rectangle visible: 0.25 across and 0.5 down give 0.5.
    double K = std::max(Ry, Rx);
    const double Wanted = Scale * K;
    UpdateScaleRange();
    const double Limited = std::clamp(Wanted, double(ScaleMin), double(ScaleMax));
    // The factor must follow the limited scale, or the units per pixel would no longer match it.
    // An empty rectangle has K 0 and is thus raised to ScaleMin.
    if (Limited != Wanted)
        K = Limited / Scale;
    if (Limited > 0 && Limited != Scale)
        ChangeScaleTo(int32_t(std::ceil(Limited)), K);
    host_.UpdateView();
    host_.RequestRepaint();
    host_.ScaleChanged();
}

void TMapView::ZoomOutOfPixelRect(int Left, int Top, int Right, int Bottom)
{
    const int W = host_.ClientWidth(), H = host_.ClientHeight();
    const double K = std::max(H > 0 ? double(Bottom - Top) / H : 0.0, W > 0 ? double(Right - Left) / W : 0.0);
    // A side filling a quarter of the window turns scale 1000 into 4000. The cap comes before the
    // conversion, since a double beyond the int32_t range has no defined result.
    if (K > 0)
        SetScale(int32_t(std::min(Scale / K, 2147483647.0)));
}

void TMapView::CenterOn(int X, int Y)
{
    host_.StopRender();
    PushView();
    ShiftView(X - HalfWidth(), Y - HalfHeight());
    host_.UpdateView();
    host_.RequestRepaint();
}

void TMapView::DragBy(int Dx, int Dy)
{
    host_.StopRender();
    PushView();
    ShiftView(Dx, Dy);
    host_.UpdateView();
    host_.RequestRepaint();
}

// The view being left is not pushed, so repeated calls walk further back. An empty history leaves
// a running render alone.
void TMapView::LastView()
{
    TViewStackEntry E;
    if (History.Count() == 0)
        return;
    host_.StopRender();
    History.Pop(E);
    Scale = E.Scale;
    PosX = E.MapPosX;
    PosY = E.MapPosY;
    ScaleX = E.MapScaleX;
    ScaleY = E.MapScaleY;
    host_.UpdateView();
    host_.RequestRepaint();
}

void TMapView::SetField(double& Field, double Value)
{
    if (Field == Value)
        return;
    host_.StopRender();
    PushView();
    Field = Value;
    host_.UpdateView();
    host_.RequestRepaint();
}

void TMapView::SetPosX(double Value) { SetField(PosX, Value); }
void TMapView::SetPosY(double Value) { SetField(PosY, Value); }
void TMapView::SetScaleX(double Value) { SetField(ScaleX, Value); }
void TMapView::SetScaleY(double Value) { SetField(ScaleY, Value); }

void TMapView::UpdateScaleRange()
{
    const int32_t OldMin = ScaleMin, OldMax = ScaleMax;
    ScaleMin = 1;
    ScaleMax = 2147483647;
    // Intersects the ranges: 100 to 50000 and 500 to 1000000 give 500 to 50000.
    for (const auto& [Min, Max] : host_.VisibleScaleRanges()) {
        ScaleMin = std::max(ScaleMin, Min);
        ScaleMax = std::min(ScaleMax, Max);
    }
    // A range set by earlier maps stays until a visible map sets another.
    if (ScaleMin == 1 && ScaleMax == 2147483647) {
        ScaleMin = OldMin;
        ScaleMax = OldMax;
    }
}

std::vector<int32_t> TMapView::ScaleSteps()
{
    UpdateScaleRange();
    return MapScaleSteps(ScaleMin, ScaleMax);
}

int RubberBandGesture(int Dx, int Dy)
{
    // One short side is enough for a click: (3, 50) gives 1. Below this test both sides exceed 4,
    // so the signs alone decide.
    if (std::abs(Dx) <= 4 || std::abs(Dy) <= 4)
        return 1;
    if (Dx > 4 && Dy > 4)
        return 2;
    if (Dx > 4)
        return 3; // right and up
    if (Dy < -4)
        return 4; // left and up
    return 5;
}

// Zones count clockwise from 10 at the left edge, the order PanOfZone needs. In an 800 x 600
// window with 20 x 20 zones, (5, 300) is 10, (5, 5) is 11 and (400, 300) is 0.
int NavZoneAt(int X, int Y, int W, int H, int Tw, int Th, bool ShowNavZones)
{
    if (!ShowNavZones)
        return 0;
    const bool Top = Y < Th, Bottom = Y > H - Th;
    if (X < Tw)
        return Top ? 11 : Bottom ? 17 : 10;
    if (X > W - Tw)
        return Top ? 13 : Bottom ? 15 : 14;
    return Top ? 12 : Bottom ? 16 : 0;
}

TPan PanOfZone(int Zone)
{
    // Zone 0 would be clamped to Left, so callers must sort it out first.
    return TPan(std::clamp(Zone - 10, 0, 7));
}

TKeyAction KeyActionOf(uint32_t VirtualKey)
{
    switch (VirtualKey) {
    case 0x08:
    case 0x65:
        // Pan is a mere filler here; test IsLastView before using it.
        return {true, true, TPan::Left};
    case 0x21:
    case 0x69:
        return {true, false, TPan::UpRight};
    case 0x22:
    case 0x63:
        return {true, false, TPan::RightDown};
    case 0x23:
    case 0x61:
        return {true, false, TPan::DownLeft};
    case 0x24:
    case 0x67:
        return {true, false, TPan::LeftUp};
    case 0x25:
    case 0x64:
        return {true, false, TPan::Left};
    case 0x26:
    case 0x68:
        return {true, false, TPan::Up};
    case 0x27:
    case 0x66:
        return {true, false, TPan::Right};
    case 0x28:
    case 0x62:
        return {true, false, TPan::Down};
    default:
        return {};
    }
}
