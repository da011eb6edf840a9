#pragma once
// The map control's view without any window: the scale denominator and its range, the
// zoom steps, the position and map units per window pixel, panning, zooming about the
// window centre or into a pixel rectangle, and the history of earlier views. The control
// is the host: it knows the window size, whether maps are shown, the scale ranges of its
// visible maps, and what follows a change (stopping a running render before it, new
// frames, the view update, a new render, the scale event).
//
// A window pixel (x, y) is the point (PosX + x * ScaleX, PosY + y * ScaleY).

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

// The 28 fixed zoom steps, ascending.
const std::vector<int32_t>& MapZoomSteps();

// ScaleMin when it is no zoom step, the steps within the range, ScaleMax when it is none.
std::vector<int32_t> MapScaleSteps(int32_t ScaleMin, int32_t ScaleMax);

struct TViewStackEntry {
    int32_t Scale = 0;
    double MapPosX = 0, MapPosY = 0, MapScaleX = 1.0, MapScaleY = 1.0;
};

// Earlier views, newest last. Capacity 0 or less keeps every entry.
class TViewStack {
public:
    explicit TViewStack(int Capacity = 100) : capacity_(Capacity) {}
    void Push(const TViewStackEntry& Entry);
    bool Pop(TViewStackEntry& Entry);
    int Count() const { return int(entries_.size()); }
    int Capacity() const { return capacity_; }
    void SetCapacity(int Capacity);

private:
    void Trim();
    std::deque<TViewStackEntry> entries_;
    int capacity_;
};

class IMapViewHost {
public:
    virtual int ClientWidth() = 0;
    virtual int ClientHeight() = 0;
    // ShowMaps as the control answers it: set and at least one map in the stack.
    virtual bool MapsShown() = 0;
    // (minimum, maximum) of every map whose opacity is above 0.
    virtual std::vector<std::pair<int32_t, int32_t>> VisibleScaleRanges() = 0;
    // Ends a running render; called before the view fields change.
    virtual void StopRender() = 0;
    virtual void ComputeFrames() = 0;
    virtual void UpdateView() = 0;
    virtual void RequestRepaint() = 0;
    virtual void ScaleChanged() = 0;

protected:
    ~IMapViewHost() = default;
};

enum class TPan { Left, LeftUp, Up, UpRight, Right, RightDown, Down, DownLeft };

class TMapView {
public:
    explicit TMapView(IMapViewHost& Host) : host_(Host) {}

    int32_t Scale = 1000000;
    int32_t ScaleMin = 1;
    int32_t ScaleMax = 2147483647;
    double PosX = 0, PosY = 0;
    double ScaleX = 1.0, ScaleY = 1.0;
    TViewStack History{100};

    // In window pixels; new frames follow in every case.
    void ShiftView(double Dx, double Dy);
    // A history entry of the current view, only while maps are shown.
    void PushView();
    // Limited to the range; about the window centre, with history, view update, repaint
    // and scale event, when it changes the scale.
    void SetScale(int32_t Value);
    void ZoomIn();
    void ZoomOut();
    void Pan(TPan Direction);
    // Puts the window pixel (X, Y) at the top-left corner, or at the centre.
    void MoveToPixel(double X, double Y, bool Center);
    void ZoomToPixelRect(double X1, double Y1, double X2, double Y2);
    // Zoom out so that the rectangle's larger side fills the window (rubber band).
    void ZoomOutOfPixelRect(int Left, int Top, int Right, int Bottom);
    // The clicked point becomes the centre (rubber band).
    void CenterOn(int X, int Y);
    // The view moves by the drag (end of a drag).
    void DragBy(int Dx, int Dy);
    void LastView();
    // The four property puts: history, store, view update, repaint when the value differs.
    void SetPosX(double Value);
    void SetPosY(double Value);
    void SetScaleX(double Value);
    void SetScaleY(double Value);
    void UpdateScaleRange();
    std::vector<int32_t> ScaleSteps();

private:
    void SetField(double& Field, double Value);
    void ChangeScaleTo(int32_t NewScale, double Factor);
    double HalfWidth() { return host_.ClientWidth() / 2.0; }
    double HalfHeight() { return host_.ClientHeight() / 2.0; }

    IMapViewHost& host_;
};

// The gesture of a rubber band dragged by (Dx, Dy): 1 centre, 2 zoom in, 3 zoom out,
// 4 last view, 5 cancel.
int RubberBandGesture(int Dx, int Dy);

// The navigation zone (10..17) under (X, Y) of a W x H window with zones Tw x Th wide, or 0.
int NavZoneAt(int X, int Y, int W, int H, int Tw, int Th, bool ShowNavZones);

// The pan of a navigation zone (10..17).
TPan PanOfZone(int Zone);

// What an unshifted key does: true with Pan set, or true with IsLastView for the history.
struct TKeyAction {
    bool Acts = false;
    bool IsLastView = false;
    TPan Pan = TPan::Left;
};
TKeyAction KeyActionOf(uint32_t VirtualKey);
