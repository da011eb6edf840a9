#pragma once
// The map control's calibration layer: a map to be georeferenced is shown half transparent
// inside a screen rectangle over a reference map; the user moves and stretches the
// rectangle until both maps coincide, and accepting writes the rectangle's corners as the
// new georeference into the calibrated map's description (four corner points of a raster
// map, an offset-and-scale tile section of a vector or CAD map). Nothing is saved here:
// the caller takes the returned map and saves its configuration.
//
// Three spaces: screen pixels of the control, reference-map pixels (screen pixel times
// the view scale plus the view origin) and the maps' own coordinates, reached through a
// converter of the layer's own.

#include "kartiva/mapintf/KartivaMap_TLB.h"

#include <functional>

class QPainter;

inline constexpr const char* SCalibrationErrorSource = "Cartix";
inline constexpr const char* SConverterNotConfigured = "Konverter konnt nicht konfiguriert werden!";
inline constexpr const char* SCannotStartCalibration = "Kalibrierung kann nicht gestartet werden!";
inline constexpr const char* SNoMapForCalibration = "Berechnung fehlgeschlagen - keine Karte vorhanden!";
inline constexpr const char* SNoConverterForCalibration = "Berechnung fehlgeschlagen - kein Konverter vorhanden!";
// The description code cannot take the calibrated map's coordinate system.
inline constexpr const char* SNoSystemForCalibration =
    "Berechnung fehlgeschlagen - Koordinatensystem der Karte wird nicht unterstützt!";
// A corner of the rectangle has no position in the calibrated map's system.
inline constexpr const char* SCornerNotConvertible =
    "Berechnung fehlgeschlagen - eine Ecke liegt außerhalb des Koordinatensystems der Karte!";

// The platform's standard cursors the layer answers.
enum : int {
    crCalSizeNESW = -6,
    crCalSizeNS = -7,
    crCalSizeNWSE = -8,
    crCalSizeWE = -9,
    crCalSizeAll = -22,
};

// A screen rectangle of the layer; empty when right <= left or bottom <= top.
struct TCalibrationRect {
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return !(Right > Left && Bottom > Top); }
};

// What lies under a screen point: 0 nothing, 1 to 8 a handle clockwise from the top-left
// corner, CalibrationHitInside the rectangle. A rectangle with a side under 60 pixels is
// grabbed only in the 60 x 60 square at its centre, by its corners or as a whole.
inline constexpr int CalibrationHitInside = 2147483647;
int CalibrationHitTest(const TCalibrationRect& Rect, double X, double Y);
// The cursor the layer shows over a hit part (0 for nothing).
int CalibrationCursorOfHit(int Hit);
// One resize step of handle Hit by (Dx, Dy) from DragRect. False when the step is refused
// (a side would fall under 60 pixels); then Result is DragRect. With ScaleLock the
// middle handles are inert and a corner moves in proportion or not at all.
bool CalibrationResizeStep(const TCalibrationRect& DragRect, int Hit, double Dx, double Dy, bool ScaleLock,
                           TCalibrationRect& Result);

class TCalibrationLayer {
public:
    using TRectD = TCalibrationRect;
    static constexpr int MinCalibrationSize = 60;
    static constexpr int HandleSize = 4;
    static constexpr int HitInside = CalibrationHitInside;

    TCalibrationLayer();
    ~TCalibrationLayer();

    // The control's zoom to a screen rectangle (left, top, right, bottom).
    std::function<void(double, double, double, double)> OnZoomTo;

    void SetReferenceMap(IMapObject* Map);
    void SetView(double OriginX, double OriginY, IMapObject* NewReference, double ScaleX, double ScaleY, int Width,
                 int Height);
    void ViewChanged(double OriginX, double OriginY, double ScaleX, double ScaleY, int Width, int Height);
    void StartCalibration(IMapObject* Map);
    ComPtr<IMapObject> FinishCalibration(bool Cancel);
    void Reset();

    void Paint(QPainter* DC, int OffsetX, int OffsetY, int ClientWidth, int ClientHeight);
    // Shift is the map control's shift state; the answer tells whether the layer took the
    // event, Cursor the cursor it wants (0: none).
    bool MouseDown(int Shift, int X, int Y, int& Cursor);
    bool MouseMove(int Shift, int X, int Y, int& Cursor);
    bool MouseUp(int Shift, int X, int Y, int& Cursor);
    Variant GetDrawRects();
    // 0 nothing, 1 to 8 a handle clockwise from the top-left corner, HitInside.
    int HitTest(double X, double Y);

    bool Active() const { return active_; }
    int Opacity() const { return opacity_; }
    void SetOpacity(int Value) { opacity_ = uint8_t(Value); }
    bool Anchor = true;
    bool ScaleLock = true;
    TRectD Rect;
    int DragMode() const { return dragMode_; }
    IMapObject* ReferenceMap() const { return refMap_.Get(); }
    IMapObject* CalibratedMap() const { return calMap_.Get(); }
    bool ConverterReady() const { return converterReady_; }

private:
    enum class TModule { Raster, Vector, Other };
    TModule ModuleOf(IXMLKartivaMap* Description) const;
    ComPtr<IXMLKartivaMap> Description();
    void UseReference();
    void PlaceFromGeoreference(bool Zoom);
    // Row 0 of the calibrated map's layer table as left, right, top, bottom; false when
    // the map has layers but the table is empty, Valid false when it has no valid row.
    bool DrawingBounds(TRectD& Bounds, bool& HasLayers, bool& Valid);
    void InitialRect(int OffsetX, int OffsetY, int ClientWidth, int ClientHeight, bool& Paintable);
    void ApplyCalibration();
    void ApplyTo(IXMLKartivaMap* D, IXMLKartivaMap* Ref);
    // A screen point in the calibrated map's system (SameSystem: the reference's).
    void ScreenToLocal(double Sx, double Sy, bool SameSystem, double& X, double& Y);

    bool active_ = false;
    ComPtr<IMapObject> refMap_;
    int32_t refMapIndex_ = 0;
    ComPtr<IMapObject> calMap_;
    int32_t calMapIndex_ = 0;
    ComPtr<IXMLKartivaMap> description_;
    ComPtr<IMapConverter> converter_;
    bool converterReady_ = false;
    double viewOriginX_, viewOriginY_;
    double viewScaleX_ = 1.0, viewScaleY_ = 1.0;
    TRectD dragRect_;
    int dragMode_ = 0;
    int hit_ = 0;
    double dragOriginX_ = 0, dragOriginY_ = 0;
    uint8_t opacity_ = 127;
    int lastClientWidth_ = 0, lastClientHeight_ = 0;
};
