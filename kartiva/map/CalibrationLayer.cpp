/*
 * Lays a map being calibrated over a reference map, lets the user drag and resize its rectangle
 * with the mouse, and writes the result into the calibrated map's description as its georeference.
 * The rectangle lives in view pixels; the view origin and scale turn a pixel into a point of the
 * reference map, and the map converter carries that point on into map coordinates. SetReferenceMap
 * creates the converter, so a reference has to be set before StartCalibration, and
 * FinishCalibration either applies the rectangle or drops it. The converter is shared state that
 * normally stands on the reference map: code that turns it to the calibrated map has to turn it
 * back.
 */
#include "kartiva/map/CalibrationLayer.h"

#include "common/graphics/KorGraphics.h"
#include "common/maps/description/MapGeoreference.h"
#include "kartiva/map/MapConverter.h"

#include <QPainter>

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr TGPColor White = 0xFFFFFFFF, Red = 0xFFFF0000, Blue = 0xFF0000FF;

// Being marked noreturn, it can end a guard: code after the check may use the tested pointers
// without an else branch.
[[noreturn]] void Raise(const char* Message)
{
    throw EOleException(QString::fromUtf8(Message), E_FAIL, QString::fromLatin1(SCalibrationErrorSource));
}

// Nearest integer, halves to even.
int R(double V) { return int(std::nearbyint(V)); }
int Ceil(double V) { return int(std::ceil(V)); }

ComPtr<IXMLKartivaMap> SchemaOf(IMapObject* Map)
{
    // A missing map and a missing configuration both end in a null description, which EpsgOf and
    // ModuleOf accept.
    if (!Map)
        return nullptr;
    const ComPtr<IMapConfig> Config = Map->Get_mapConfig();
    return Config ? Config->Get_MapSchema() : nullptr;
}

// Yields 0 when there is no description. Callers treat values of 0 and below as "no coordinate
// system".
int64_t EpsgOf(IXMLKartivaMap* Description)
{
    return Description ? Description->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG() : 0;
}

// The point (X, Y) lies in the box, edges included, compared in single precision.
bool InBox(double X, double Y, double BX, double BY, double BW, double BH)
{
    // Narrowing to float makes values that differ only far behind the decimal point compare as
    // equal, so a point computed to lie on an edge counts as inside. A NaN coordinate fails the
    // comparisons and is outside.
    const float x = float(X), y = float(Y), bx = float(BX), by = float(BY);
    return bx <= x && x <= bx + float(BW) && by <= y && y <= by + float(BH);
}

struct THandlePoint {
    double X, Y;
};

// The eight handle points clockwise from the top-left corner (index 0 is handle 1).
std::array<THandlePoint, 8> HandlePoints(const TCalibrationLayer::TRectD& Rc)
{
    const double Cx = (Rc.Left + Rc.Right) / 2, Cy = (Rc.Top + Rc.Bottom) / 2;
    // The order is a contract: handle n sits at index n - 1, and the cursor table and the edge
    // choice in CalibrationResizeStep rely on these numbers.
    return {{{Rc.Left, Rc.Top},
             {Cx, Rc.Top},
             {Rc.Right, Rc.Top},
             {Rc.Right, Cy},
             {Rc.Right, Rc.Bottom},
             {Cx, Rc.Bottom},
             {Rc.Left, Rc.Bottom},
             {Rc.Left, Cy}}};
}

bool InHandle(const THandlePoint& P, double X, double Y)
{
    // The square is centred on the handle point, so half of it reaches beyond the rectangle and
    // can be hit from outside.
    return InBox(X, Y, P.X - TCalibrationLayer::HandleSize / 2.0, P.Y - TCalibrationLayer::HandleSize / 2.0,
                 TCalibrationLayer::HandleSize, TCalibrationLayer::HandleSize);
}

} // namespace

// Opposite handles differ by 4 and move along the same axis, which is why 1 and 5, 2 and 6 and so
// on share a cursor. No hit gives 0.
int CalibrationCursorOfHit(int Hit)
{
    switch (Hit) {
    case 1:
    case 5: return crCalSizeNWSE;
    case 2:
    case 6: return crCalSizeNS;
    case 3:
    case 7: return crCalSizeNESW;
    case 4:
    case 8: return crCalSizeWE;
    case CalibrationHitInside: return crCalSizeAll;
    default: return 0;
    }
}

// Returns 1 to 8 for a handle, CalibrationHitInside for the body and 0 for a miss. Handles are
// tested before the body because they overlap it; otherwise a grab at the inner half of a handle
// would move the rectangle instead of resizing it.
int CalibrationHitTest(const TCalibrationRect& Rect, double X, double Y)
{
    if (Rect.Empty())
        return 0;
    const auto Handles = HandlePoints(Rect);
    constexpr int M = TCalibrationLayer::MinCalibrationSize;
    // One short side is enough to get here. The square may reach past the rectangle: at a width of
    // 40 the offset is 40 / 2 - 30 = -10, so it starts 10 pixels left of Left.
    if (Rect.Right - Rect.Left < M || Rect.Bottom - Rect.Top < M) {
        // Small: only a square around the centre reacts, with the corner handles in it.
        const double Sx = Rect.Left + R((Rect.Right - Rect.Left) / 2 - 30);
        const double Sy = Rect.Top + R((Rect.Bottom - Rect.Top) / 2 - 30);
        if (!InBox(X, Y, Sx, Sy, M, M))
            return 0;
        for (int Handle : {1, 3, 5, 7})
            if (InHandle(Handles[size_t(Handle - 1)], X, Y))
                return Handle;
        return CalibrationHitInside;
    }
    // Where handles overlap, the lower number wins.
    for (int Handle = 1; Handle <= 8; ++Handle)
        if (InHandle(Handles[size_t(Handle - 1)], X, Y))
            return Handle;
    if (InBox(X, Y, R(Rect.Left), R(Rect.Top), Ceil(Rect.Right - Rect.Left), Ceil(Rect.Bottom - Rect.Top)))
        return CalibrationHitInside;
    return 0;
}

// Computes one resize step without touching the layer. When the outcome would be narrower or lower
// than the minimum size, it returns false and hands back DragRect unchanged. With ScaleLock the
// side handles 2, 4, 6 and 8 move nothing.
bool CalibrationResizeStep(const TCalibrationRect& DragRect, int Hit, double Dx, double Dy, bool ScaleLock,
                           TCalibrationRect& Result)
{
    const double L = DragRect.Left, T = DragRect.Top, Rt = DragRect.Right, B = DragRect.Bottom;
    const double M = TCalibrationLayer::MinCalibrationSize;
    TCalibrationRect C = DragRect;
    // A corner handle sets one horizontal and one vertical flag, a side handle just one flag, so
    // the code below can treat the axes separately.
    const bool MovesLeft = Hit == 1 || Hit == 7 || Hit == 8, MovesTop = Hit == 1 || Hit == 2 || Hit == 3;
    const bool MovesRight = Hit == 3 || Hit == 4 || Hit == 5, MovesBottom = Hit == 5 || Hit == 6 || Hit == 7;
    if (!ScaleLock) {
        // The moved edge stops at minimum distance from the opposite one, which stays put. With
        // Left 100 and Right 300, a Dx of 50 gives Left 150, while a Dx of 500 leaves Left at 300
        // - M.
        if (MovesLeft)
            C.Left = L + Dx < Rt - M ? L + Dx : Rt - M;
        if (MovesTop)
            C.Top = T + Dy < B - M ? T + Dy : B - M;
        if (MovesRight)
            C.Right = Rt + Dx > L + M ? Rt + Dx : L + M;
        if (MovesBottom)
            C.Bottom = B + Dy > T + M ? B + Dy : T + M;
    } else if (Hit == 1 || Hit == 3 || Hit == 5 || Hit == 7) {
        // Corners only, moved in proportion to the rectangle.
        const double Ratio = (B - T) / (Rt - L);
        // Corners 1 and 5 lie on the falling diagonal, where Dx and Dy have the same sign; 3 and 7
        // need opposite signs. The larger signed delta leads and the other is derived. For a 200
        // by 100 rectangle the ratio is 0.5: dragging handle 5 by (20, 5) turns Dy into 10 and
        // gives 220 by 110.
        if (Hit == 1 || Hit == 5) {
            if (Dx > Dy)
                Dy = Dx * Ratio;
            else
                Dx = Dy / Ratio;
        } else {
            if (Dx > Dy)
                Dy = -Dx * Ratio;
            else
                Dx = -Dy / Ratio;
        }
        // Both axes must keep the minimum size or neither moves; moving just one would break the
        // proportion that the lock is there to keep.
        const bool XOk = MovesLeft ? L + Dx < Rt - M : Rt + Dx > L + M;
        const bool YOk = MovesTop ? T + Dy < B - M : B + Dy > T + M;
        if (XOk && YOk) {
            (MovesLeft ? C.Left : C.Right) += Dx;
            (MovesTop ? C.Top : C.Bottom) += Dy;
        }
    }
    // The limits above guard just the edges being moved. A rectangle that is already too narrow
    // and is pulled by handle 2 or 6 is refused here.
    if (C.Right - C.Left < M || C.Bottom - C.Top < M) {
        Result = DragRect;
        return false;
    }
    Result = C;
    return true;
}

// The origin is NaN until a view is given. Pixel positions computed before that become NaN as well
// instead of looking like plausible coordinates, so the view has to be set before a rectangle is
// placed.
TCalibrationLayer::TCalibrationLayer()
    : viewOriginX_(std::numeric_limits<double>::quiet_NaN()), viewOriginY_(std::numeric_limits<double>::quiet_NaN())
{
}

TCalibrationLayer::~TCalibrationLayer() = default;

// Sorts maps by the module GUID in their description. CAD maps are handled as vector maps; an
// unknown module or a null description becomes Other, for which no draw rectangles are built and
// no corners are written.
TCalibrationLayer::TModule TCalibrationLayer::ModuleOf(IXMLKartivaMap* D) const
{
    if (!D)
        return TModule::Other;
    const QString Id = D->Get_GUID();
    if (Id == QLatin1String(SRasterMapModuleId))
        return TModule::Raster;
    if (Id == QLatin1String(SVectorMapModuleId) || Id == QLatin1String(SCadMapModuleId))
        return TModule::Vector;
    return TModule::Other;
}

// Fetched from the calibrated map on first use and then kept, until FinishCalibration clears it or
// StartCalibration replaces it.
ComPtr<IXMLKartivaMap> TCalibrationLayer::Description()
{
    if (!description_)
        description_ = SchemaOf(calMap_.Get());
    return description_;
}

// Puts the converter back on the reference map, the state the pixel conversions expect. Needed
// after each detour to the calibrated map.
void TCalibrationLayer::UseReference()
{
    converter_->Set_FirstMap(refMap_.Get());
    converter_->Set_map(refMap_.Get());
}

// A null Map keeps the present reference and just configures the converter again; with no
// reference at all this raises. The converter is created once and reused until Reset drops it.
void TCalibrationLayer::SetReferenceMap(IMapObject* Map)
{
    if (!converter_) {
        converter_ = ComPtr<IMapConverter>(new TMapConverter());
        converter_->InitConverter(QString());
    }
    if (Map) {
        refMap_ = ComPtr<IMapObject>(Map);
        refMapIndex_ = Map->Get_MapIndex();
        UseReference();
    }
    if (!refMap_ || !converter_ || !converter_->ConfigConverter(refMap_.Get()))
        Raise(SConverterNotConfigured);
    // Reached only after a successful configuration. ApplyCalibration refuses to run without this
    // flag.
    converterReady_ = true;
}

void TCalibrationLayer::SetView(double OriginX, double OriginY, IMapObject* NewReference, double ScaleX, double ScaleY,
                                int, int)
{
    // A new view discards the rectangle. It is placed again below from the georeference, or by the
    // next Paint if it is still empty then.
    Rect = TRectD();
    if (NewReference) {
        if (NewReference != refMap_.Get())
            SetReferenceMap(NewReference);
        refMap_ = ComPtr<IMapObject>(NewReference);
        // Read again even when the map object is the same, because ViewChanged compares against
        // this index to notice a switch of sub-map.
        refMapIndex_ = NewReference->Get_MapIndex();
        if (converter_)
            UseReference();
    }
    // Must be stored before the placement below, which divides by the scale and subtracts the
    // origin.
    viewOriginX_ = OriginX;
    viewOriginY_ = OriginY;
    viewScaleX_ = ScaleX;
    viewScaleY_ = ScaleY;
    if (description_ && active_)
        PlaceFromGeoreference(true);
}

// Follows panning and zooming of the reference view. Without Anchor the rectangle keeps its
// pixels, and so ends up over another place of the reference map; with it, the pixels are
// recomputed.
void TCalibrationLayer::ViewChanged(double OriginX, double OriginY, double ScaleX, double ScaleY, int, int)
{
    if (!Rect.Empty() && Anchor) {
        const int32_t Index = refMap_ ? refMap_->Get_MapIndex() : refMapIndex_;
        if (Index != refMapIndex_) {
            // Another sub-map of the reference: the rectangle is placed anew.
            refMapIndex_ = Index;
            viewOriginX_ = OriginX;
            viewOriginY_ = OriginY;
            viewScaleX_ = ScaleX;
            viewScaleY_ = ScaleY;
            // Placed without zooming, so a view change does not itself ask for another one through
            // OnZoomTo.
            if (description_ && active_)
                PlaceFromGeoreference(false);
            return;
        }
        // The rectangle keeps its place on the reference map.
        TRectD N;
        // Goes from old pixel to map point to new pixel. With old scale 2 and origin 100, Left 50
        // is point 200; with new scale 4 and origin 120 it becomes (200 - 120) / 4 = 20. A width
        // of 100 shrinks to 100 * 2 / 4 = 50.
        N.Left = (Rect.Left * viewScaleX_ + viewOriginX_ - OriginX) / ScaleX;
        N.Top = (Rect.Top * viewScaleY_ + viewOriginY_ - OriginY) / ScaleY;
        N.Right = N.Left + (Rect.Right - Rect.Left) * viewScaleX_ / ScaleX;
        N.Bottom = N.Top + (Rect.Bottom - Rect.Top) * viewScaleY_ / ScaleY;
        Rect = N;
    }
    // Overwritten last, since the conversion above still needs the old view.
    viewOriginX_ = OriginX;
    viewOriginY_ = OriginY;
    viewScaleX_ = ScaleX;
    viewScaleY_ = ScaleY;
}

// A calibration that is still running is cancelled first, so its map is not written. The layer
// becomes active only if the description has at least one sub-map; otherwise the mouse methods
// ignore their input.
void TCalibrationLayer::StartCalibration(IMapObject* Map)
{
    if (!Map || !converter_)
        Raise(SCannotStartCalibration);
    if (active_)
        FinishCalibration(true);
    calMap_ = ComPtr<IMapObject>(Map);
    calMapIndex_ = Map->Get_MapIndex();
    description_ = SchemaOf(Map);
    if (description_ && description_->Get_MultiMap()->GetCount() > 0) {
        active_ = true;
        PlaceFromGeoreference(true);
    }
}

// Returns the calibrated map, or null when nothing was running. If ApplyCalibration throws, none
// of the state below is cleared, so the calibration stays active with its rectangle and can be
// tried again.
ComPtr<IMapObject> TCalibrationLayer::FinishCalibration(bool Cancel)
{
    if (!active_)
        return nullptr;
    if (!Cancel)
        ApplyCalibration();
    // Keeps a reference of its own, because calMap_ is cleared before the return.
    ComPtr<IMapObject> Result = calMap_;
    description_ = nullptr;
    calMap_ = nullptr;
    active_ = false;
    return Result;
}

// Ends a running calibration without applying it. The converter goes too, so SetReferenceMap has
// to run again before the next StartCalibration.
void TCalibrationLayer::Reset()
{
    active_ = false;
    refMap_ = nullptr;
    calMap_ = nullptr;
    converter_ = nullptr;
    converterReady_ = false;
    Anchor = true;
    opacity_ = 127;
    dragMode_ = 0;
    viewOriginX_ = viewOriginY_ = std::numeric_limits<double>::quiet_NaN();
    viewScaleX_ = viewScaleY_ = 1.0;
    Rect = TRectD();
}

// Reads the drawing's extent from the first row of the layer table. There are three outcomes:
// false when there is no usable table, true with Valid unset when the row index starts below zero,
// and true with Valid set when Bounds is filled. HasLayers is set in each case.
bool TCalibrationLayer::DrawingBounds(TRectD& Bounds, bool& HasLayers, bool& Valid)
{
    Variant Config;
    HasLayers = calMap_->MultiLayerConfig(Config);
    Valid = false;
    Bounds = TRectD();
    const Variant Table = Config.Deref();
    if (!Table.IsArray())
        return false;
    const SafeArray& A = Table.Array();
    if (A.DimCount() < 2 || A.HighBound(1) - A.LowBound(1) + 1 <= 0)
        return false;
    if (A.HighBound(1) < A.LowBound(1) || A.LowBound(1) < 0)
        return true;
    // Indices count from the array's own lower bounds. The cells hold left, right, top, bottom, in
    // that order, which differs from the left, top, right, bottom order used for rectangles here.
    const int32_t Row = A.LowBound(1), C = A.LowBound(2);
    Bounds.Left = A.Get({Row, C + 2}).Deref().AsDouble();
    Bounds.Right = A.Get({Row, C + 3}).Deref().AsDouble();
    Bounds.Top = A.Get({Row, C + 4}).Deref().AsDouble();
    Bounds.Bottom = A.Get({Row, C + 5}).Deref().AsDouble();
    Valid = true;
    return true;
}

// Places the rectangle where the map's present georeference puts it on the reference view. A map
// without a coordinate system is left alone; if the rectangle is empty, Paint then centres it
// through InitialRect.
void TCalibrationLayer::PlaceFromGeoreference(bool Zoom)
{
    const ComPtr<IXMLKartivaMap> D = description_;
    if (!D || EpsgOf(D.Get()) <= 0 || !calMap_ || !refMap_ || !converter_)
        return;
    // Here the term means equal EPSG codes. In ApplyTo it means that the reference's system is
    // being adopted.
    const bool Same = EpsgOf(D.Get()) == EpsgOf(SchemaOf(refMap_.Get()).Get());
    TRectD Local;
    bool HasLayers = false, Valid = false;
    const bool Filled = DrawingBounds(Local, HasLayers, Valid);
    bool Convert = true;
    // With layers but no table the rectangle stays as it is and just the zoom request follows; a
    // table without a valid row ends the placement altogether. Maps without layers fall back on
    // their bounding box.
    if (HasLayers) {
        if (!Filled)
            Convert = false;
        else if (!Valid)
            return;
    } else {
        TMapBox Box{};
        calMap_->BoundingBox(calMapIndex_, true, Box);
        Local.Left = Box.minX;
        // Map Y grows upwards and pixel Y downwards, so the top edge takes the largest Y.
        Local.Top = Box.maxY;
        Local.Right = Box.maxX;
        Local.Bottom = Box.minY;
        UseReference();
    }
    if (Convert) {
        const auto ToScreen = [&](double X, double Y, double& Sx, double& Sy) {
            double Px = 0, Py = 0;
            // With equal systems the reference can read the coordinates directly. Otherwise the
            // calibrated map turns them into latitude and longitude, and the reference turns those
            // into a point, so the converter has to change maps in between.
            if (Same) {
                converter_->ConvertPosToPoint(X, Y, Px, Py, true);
            } else {
                converter_->Set_FirstMap(calMap_.Get());
                converter_->Set_map(calMap_.Get());
                double Lat = 0, Lon = 0;
                converter_->ConvertPosToWGS84(X, Y, 0, Lat, Lon);
                UseReference();
                converter_->ConvertWGS84ToPoint(Lat, Lon, Px, Py, true);
            }
            Sx = (Px - viewOriginX_) / viewScaleX_;
            Sy = (Py - viewOriginY_) / viewScaleY_;
        };
        // Two opposite corners are enough because the rectangle stays parallel to the screen axes.
        ToScreen(Local.Left, Local.Top, Rect.Left, Rect.Top);
        ToScreen(Local.Right, Local.Bottom, Rect.Right, Rect.Bottom);
    }
    if (Zoom && OnZoomTo) {
        // Asks for a third of the size as margin on each side: a rectangle from 100 to 400
        // requests 0 to 500.
        const double W = Rect.Right - Rect.Left, H = Rect.Bottom - Rect.Top;
        OnZoomTo(Rect.Left - W / 3, Rect.Top - H / 3, Rect.Right + W / 3, Rect.Bottom + H / 3);
    }
}

// Centres a rectangle with the map's proportions, filling 80 percent of the tighter axis. A 2000
// by 1000 raster in a 1000 by 800 client area has Rx 2 and Ry 1.25, so the width rules: W = 800, H
// = 400, giving Left 100, Top 200, Right 899, Bottom 599 before the offsets.
void TCalibrationLayer::InitialRect(int OffsetX, int OffsetY, int Cw, int Ch, bool& Paintable)
{
    Paintable = true;
    double Rx = 1.0, Ry = 1.0, Aspect = 1.0;
    const ComPtr<IXMLKartivaMap> D = Description();
    switch (ModuleOf(D.Get())) {
    case TModule::Raster: {
        const ComPtr<IXMLMap> Sub = D->Get_MultiMap()->Get_Item(calMapIndex_);
        const double W = Sub->Get_MapPartWidth(), H = Sub->Get_MapPartHeight();
        Rx = W / Cw;
        Ry = H / Ch;
        Aspect = W / H;
        break;
    }
    case TModule::Vector: {
        TRectD B;
        bool HasLayers = false, Valid = false;
        // Without a table the rectangle stays empty, so the next Paint tries again.
        if (!DrawingBounds(B, HasLayers, Valid)) {
            Paintable = false;
            return;
        }
        Rx = std::abs(B.Right - B.Left) / Cw;
        Ry = std::abs(B.Top - B.Bottom) / Ch;
        Aspect = std::abs(B.Right - B.Left) / std::abs(B.Top - B.Bottom);
        break;
    }
    // Keeps the factors at 1, which leads to a square of 80 percent of the client height.
    case TModule::Other:
        break;
    }
    double W = 0, H = 0;
    if (Rx > Ry) {
        W = 0.8 * Cw;
        H = W / Aspect;
    } else {
        H = 0.8 * Ch;
        W = H * Aspect;
    }
    Rect.Left = (Cw - W) / 2 + OffsetX;
    Rect.Top = (Ch - H) / 2 + OffsetY;
    // Right and Bottom name the last pixel inside, hence the minus one.
    Rect.Right = Rect.Left + W - 1;
    Rect.Bottom = Rect.Top + H - 1;
}

// Draws in one of two forms. A rectangle small in both directions gets a marker with a centre ring
// and corner handles but no map content; a larger one gets the map itself, a frame and all eight
// handles.
void TCalibrationLayer::Paint(QPainter* DC, int OffsetX, int OffsetY, int ClientWidth, int ClientHeight)
{
    if (!description_)
        return;
    lastClientWidth_ = ClientWidth;
    lastClientHeight_ = ClientHeight;
    if (Rect.Empty()) {
        bool Paintable = true;
        InitialRect(OffsetX, OffsetY, ClientWidth, ClientHeight, Paintable);
        if (!Paintable)
            return;
    } else if (ModuleOf(description_.Get()) == TModule::Vector) {
        TRectD B;
        bool HasLayers = false, Valid = false;
        if (!DrawingBounds(B, HasLayers, Valid))
            return; // a vector map without layers shows nothing
    }
    const std::unique_ptr<TKorCanvas> Canvas = TKorCanvas::CreateFromDC(DC);
    const bool Small = int(Rect.Right - Rect.Left) <= MinCalibrationSize && int(Rect.Bottom - Rect.Top) <= MinCalibrationSize;
    const std::unique_ptr<TKorPen> Pen = TKorPen::CreateWithColor(Small ? White : Red, 1, 0);
    TKorSolidBrush Brush(Blue);
    const auto Square = [&](double X, double Y) {
        Canvas->FillRectangle(&Brush, TGPRect{R(X - HandleSize / 2.0), R(Y - HandleSize / 2.0), HandleSize, HandleSize});
    };
    // One pen serves the whole marker, so its style, colour and width have to be changed in this
    // order between the calls.
    if (Small) {
        const double Cx = (Rect.Left + Rect.Right) / 2, Cy = (Rect.Top + Rect.Bottom) / 2;
        Pen->SetDashStyle(1);
        Canvas->DrawRectangleI(Pen.get(), TGPRect{R(Rect.Left), R(Rect.Top), Ceil(Rect.Right - Rect.Left),
                                                  Ceil(Rect.Bottom - Rect.Top)});
        Pen->SetDashStyle(0);
        Pen->SetColor(Red);
        // The red ring of width 4 is drawn first and the blue one of width 2 on the same circle
        // over it, which leaves a thin red rim on both sides of the blue. The radius of 30 matches
        // the centre offset in CalibrationHitTest.
        Pen->SetWidth(4);
        Canvas->DrawEllipse(Pen.get(), Ceil(Cx - 30), Ceil(Cy - 30), 60, 60);
        Pen->SetColor(Blue);
        Pen->SetWidth(2);
        Canvas->DrawEllipse(Pen.get(), Ceil(Cx - 30), Ceil(Cy - 30), 60, 60);
        Pen->SetColor(White);
        Pen->SetWidth(1);
        Canvas->DrawLine(Pen.get(), Ceil(Cx - 10), Ceil(Cy), Ceil(Cx + 10), Ceil(Cy));
        Canvas->DrawLine(Pen.get(), Ceil(Cx), Ceil(Cy - 10), Ceil(Cx), Ceil(Cy + 10));
        Square(Rect.Left, Rect.Top);
        Square(Rect.Right, Rect.Top);
        Square(Rect.Right, Rect.Bottom);
        Square(Rect.Left, Rect.Bottom);
        return;
    }
    // The map draws straight onto the canvas's native graphics, so Canvas must outlive this call.
    // Frame and handles follow afterwards to lie on top of the map.
    calMap_->Draw(reinterpret_cast<intptr_t>(Canvas->GetNativeGraphics()), GetDrawRects(), ClientWidth, ClientHeight, 1,
                  opacity_, false, nullptr);
    Canvas->DrawRectangleI(Pen.get(), TGPRect{R(Rect.Left), R(Rect.Top), Ceil(Rect.Right - Rect.Left - 1),
                                              Ceil(Rect.Bottom - Rect.Top - 1)});
    for (const THandlePoint& P : HandlePoints(Rect))
        Square(P.X, P.Y);
}

// Also remembers the hit in hit_, which picks the edges during a resize. MouseMove therefore calls
// it only while no drag is running.
int TCalibrationLayer::HitTest(double X, double Y)
{
    return hit_ = CalibrationHitTest(Rect, X, Y);
}

// Returns true when the press starts a drag. With Shift or Alt held, or on a miss, it returns
// false and no drag begins.
bool TCalibrationLayer::MouseDown(int Shift, int X, int Y, int& Cursor)
{
    Cursor = 0;
    if (!active_ || (Shift & (mssShift | mssAlt)))
        return false;
    const int Hit = HitTest(X, Y);
    if (Hit == 0) {
        dragMode_ = 0;
        return false;
    }
    dragOriginX_ = X;
    dragOriginY_ = Y;
    dragRect_ = Rect;
    // Drag modes: 0 is none, 1 resizes by the handle in hit_, 2 moves the whole rectangle.
    dragMode_ = Hit == HitInside ? 2 : 1;
    Cursor = CalibrationCursorOfHit(Hit);
    return true;
}

bool TCalibrationLayer::MouseMove(int Shift, int X, int Y, int& Cursor)
{
    Cursor = 0;
    if (!active_ || (Shift & (mssShift | mssAlt)))
        return false;
    // No drag is running: just report the cursor and whether the pointer is over the rectangle.
    if (dragMode_ == 0) {
        Cursor = CalibrationCursorOfHit(HitTest(X, Y));
        return hit_ > 0;
    }
    const double Dx = X - dragOriginX_, Dy = Y - dragOriginY_;
    Cursor = CalibrationCursorOfHit(dragMode_ == 2 ? HitInside : hit_);
    if (dragMode_ == 2) {
        // Works in steps: the origin follows the pointer, so moving from 100 to 110 and on to 115
        // adds 10 and then 5, not 10 and then 15.
        dragRect_.Left += Dx;
        dragRect_.Right += Dx;
        dragRect_.Top += Dy;
        dragRect_.Bottom += Dy;
        Rect = dragRect_;
        dragOriginX_ = X;
        dragOriginY_ = Y;
        return true;
    }
    TRectD C;
    // A refused step leaves the drag origin where it was, so the next move is measured from the
    // last accepted position.
    if (!CalibrationResizeStep(dragRect_, hit_, Dx, Dy, ScaleLock, C))
        return false;
    dragRect_ = C;
    Rect = C;
    dragOriginX_ = X;
    dragOriginY_ = Y;
    return true;
}

bool TCalibrationLayer::MouseUp(int Shift, int, int, int& Cursor)
{
    Cursor = 0;
    if (!active_ || (Shift & (mssShift | mssAlt)))
        return false;
    if (dragMode_ != 0)
        Rect = dragRect_;
    dragMode_ = 0;
    // A release is reported as not handled even when it ended a drag.
    return false;
}

// Builds a table of one row and six cells: left, top, width and height in pixels, the sub-map
// index and a zero. Maps of another module get an empty Variant.
Variant TCalibrationLayer::GetDrawRects()
{
    if (!calMap_)
        Raise(SNoMapForCalibration);
    const ComPtr<IXMLKartivaMap> D = Description();
    if (ModuleOf(D.Get()) == TModule::Other)
        return Variant();
    SafeArray A = SafeArray::Create2(VT_VARIANT, 0, 0, 0, 5);
    A.Put({0, 0}, Variant(Rect.Left));
    A.Put({0, 1}, Variant(Rect.Top));
    A.Put({0, 2}, Variant(Rect.Right - Rect.Left));
    A.Put({0, 3}, Variant(Rect.Bottom - Rect.Top));
    A.Put({0, 4}, Variant(int32_t(calMapIndex_)));
    A.Put({0, 5}, Variant(int32_t(0)));
    return Variant(std::move(A));
}

// Reverses the pixel formula of PlaceFromGeoreference: at scale 4 and origin 120, pixel 20 is
// point 200. SameSystem means that the reference's local coordinates already are those of the
// calibrated map; otherwise the way leads through WGS84.
void TCalibrationLayer::ScreenToLocal(double Sx, double Sy, bool SameSystem, double& X, double& Y)
{
    const double Px = Sx * viewScaleX_ + viewOriginX_, Py = Sy * viewScaleY_ + viewOriginY_;
    if (SameSystem) {
        converter_->ConvertPointToLocalSys(Px, Py, X, Y, false);
        return;
    }
    double Lat = 0, Lon = 0, Z = 0;
    converter_->ConvertPointToWGS84(Px, Py, Lat, Lon, false);
    converter_->Set_FirstMap(calMap_.Get());
    converter_->Set_map(calMap_.Get());
    converter_->ConvertWGS84ToPos(Lat, Lon, X, Y, Z);
    // Skipped if a conversion above throws; the handler in ApplyCalibration then does this
    // instead.
    UseReference();
}

namespace {

// What an apply writes before the corners, put back when it fails, so that a failed apply
// leaves the description as it was.
class TApplySnapshot {
public:
    // Copies the values at once, so it has to be built before the first write to the description.
    TApplySnapshot(IXMLKartivaMap* D, int MapIndex) : d_(D), sub_(D->Get_MultiMap()->Get_Item(MapIndex))
    {
        const ComPtr<IXMLCoordinateDefinition> Cs = D->Get_CoordinateSystem();
        projName_ = Cs->Get_coord_projection()->Get_Name();
        projEpsg_ = Cs->Get_coord_projection()->Get_EPSG();
        sysName_ = Cs->Get_coord_system()->Get_Name();
        sysZone_ = Cs->Get_coord_system()->Get_Zone();
        sysEpsg_ = Cs->Get_coord_system()->Get_EPSG();
        scale_ = sub_->Get_ScaleOptions()->Get_Scale();
        defaultScale_ = D->Get_Options()->Get_opt_defaultscale();
    }
    // The georeference type and corners are not among the saved values. ApplyTo must therefore
    // convert all corners before it touches the georeference.
    void Restore()
    {
        const ComPtr<IXMLCoordinateDefinition> Cs = d_->Get_CoordinateSystem();
        Cs->Get_coord_projection()->Set_Name(projName_);
        Cs->Get_coord_projection()->Set_EPSG(projEpsg_);
        Cs->Get_coord_system()->Set_Name(sysName_);
        Cs->Get_coord_system()->Set_Zone(sysZone_);
        Cs->Get_coord_system()->Set_EPSG(sysEpsg_);
        sub_->Get_ScaleOptions()->Set_Scale(scale_);
        d_->Get_Options()->Set_opt_defaultscale(defaultScale_);
    }

private:
    ComPtr<IXMLKartivaMap> d_;
    ComPtr<IXMLMap> sub_;
    QString projName_, sysName_, sysZone_;
    int64_t projEpsg_ = 0, sysEpsg_ = 0;
    int64_t scale_ = 0, defaultScale_ = 0;
};

} // namespace

// Checks the preconditions before the snapshot is taken, as nothing has been written by then and
// nothing needs restoring.
void TCalibrationLayer::ApplyCalibration()
{
    if (!calMap_ || !refMap_)
        Raise(SNoMapForCalibration);
    const ComPtr<IXMLKartivaMap> D = Description();
    const ComPtr<IXMLKartivaMap> Ref = SchemaOf(refMap_.Get());
    if (!converter_ || !converterReady_)
        Raise(SNoConverterForCalibration);
    if (!D || !Ref)
        Raise(SNoMapForCalibration);
    converter_->Set_SpeedItUp(true);
    UseReference();
    TApplySnapshot Saved(D.Get(), calMapIndex_);
    try {
        ApplyTo(D.Get(), Ref.Get());
    } catch (...) {
        // The failure may have come while the converter stood on the calibrated map, so it is put
        // back as well. Rethrowing keeps FinishCalibration from clearing its state.
        Saved.Restore();
        UseReference();
        throw;
    }
}

void TCalibrationLayer::ApplyTo(IXMLKartivaMap* D, IXMLKartivaMap* Ref)
{
    // Both codes are read before the writes below change them. With E = 0 and F = 32633 the
    // calibrated map takes over the reference's system. If it already has a system it keeps it,
    // and the corners go through WGS84 even when the codes are equal.
    const int64_t E = EpsgOf(D), F = EpsgOf(Ref);
    const bool Same = E <= 0 && F > 0;
    const ComPtr<IXMLCoordinateDefinition> Cs = D->Get_CoordinateSystem();
    if (Same) {
        const ComPtr<IXMLCoordinateDefinition> RefCs = Ref->Get_CoordinateSystem();
        Cs->Get_coord_projection()->Set_Name(RefCs->Get_coord_projection()->Get_Name());
        Cs->Get_coord_projection()->Set_EPSG(RefCs->Get_coord_projection()->Get_EPSG());
        Cs->Get_coord_system()->Set_Name(RefCs->Get_coord_system()->Get_Name());
        Cs->Get_coord_system()->Set_Zone(RefCs->Get_coord_system()->Get_Zone());
        Cs->Get_coord_system()->Set_EPSG(RefCs->Get_coord_system()->Get_EPSG());
    } else if (E <= 0) {
        // Neither map has a system, so UTM zone 32 North is written as the fallback.
        Cs->Get_coord_system()->Set_Name(QStringLiteral("UTM"));
        Cs->Get_coord_system()->Set_Zone(QStringLiteral("32 North"));
        Cs->Get_coord_system()->Set_EPSG(32632);
    }

    const ComPtr<IXMLMap> Sub = D->Get_MultiMap()->Get_Item(calMapIndex_);
    // A scale of 1 or less counts as not set. The sub-map comes first because the description's
    // default is then taken from it: with both at 0 and a reference default of 5000, both become
    // 5000.
    if (Sub->Get_ScaleOptions()->Get_Scale() <= 1)
        Sub->Get_ScaleOptions()->Set_Scale(Ref->Get_Options()->Get_opt_defaultscale());
    if (D->Get_Options()->Get_opt_defaultscale() <= 1)
        D->Get_Options()->Set_opt_defaultscale(Sub->Get_ScaleOptions()->Get_Scale());

    // A corner without a position in the calibrated system must not be written.
    const auto Corner = [&](double Sx, double Sy, double& X, double& Y) {
        ScreenToLocal(Sx, Sy, Same, X, Y);
        if (!std::isfinite(X) || !std::isfinite(Y))
            Raise(SCornerNotConvertible);
    };

    switch (ModuleOf(D)) {
    case TModule::Raster: {
        // The description code writes no corner for a system it cannot take.
        if (!ConfiguredCoordConv(EpsgOf(D)))
            Raise(SNoSystemForCalibration);
        // Pairs each corner with the kind number that ComputeRasterGeoreference expects: 2 top
        // left, 3 top right, 4 bottom left, 5 bottom right.
        const struct {
            double Sx, Sy;
            int Kind;
        } Corners[4] = {{Rect.Left, Rect.Top, 2}, {Rect.Right, Rect.Bottom, 5}, {Rect.Right, Rect.Top, 3},
                        {Rect.Left, Rect.Bottom, 4}};
        double X[4] = {}, Y[4] = {};
        // All four are converted before the first write below, so a corner that fails leaves the
        // old georeference intact.
        for (int i = 0; i < 4; ++i)
            Corner(Corners[i].Sx, Corners[i].Sy, X[i], Y[i]);
        Sub->Get_RasterTile()->Get_Item(0)->Get_Georeference()->Set_Typ(4);
        for (int i = 0; i < 4; ++i)
            ComputeRasterGeoreference(D, calMapIndex_, 0, Corners[i].Kind, X[i], Y[i], true, 0, 0);
        break;
    }
    case TModule::Vector: {
        const ComPtr<IXMLGeoReference> Geo = Sub->Get_VectorTile()->Get_Item(0)->Get_Georeference();
        TRectD B;
        bool HasLayers = false, Valid = false;
        // Without drawing bounds there is nothing to scale against, so just the type is set. The
        // system and scale written above remain.
        if (!DrawingBounds(B, HasLayers, Valid)) {
            Geo->Set_Typ(5);
            return;
        }
        if (Geo->Get_TileSection()->GetCount() > 0) {
            // The module reports the bounds transformed by the present section.
            const ComPtr<IXMLGeo_area> S = Geo->Get_TileSection()->Get_Item(0);
            // Inverts V = (v - centre) * scale + centre + offset. With offset 100, centre 10 and
            // scale 2, a raw 30 is reported as 150, and (150 - 100 - 10) / 2 + 10 gives 30 again.
            // Without this the new georeference would build on the old one.
            const auto UndoX = [&](double V) {
                return (V - S->Get_OffsetX() - S->Get_CenterOffsetX()) / S->Get_ScaleX() + S->Get_CenterOffsetX();
            };
            const auto UndoY = [&](double V) {
                return (V - S->Get_OffsetY() - S->Get_CenterOffsetY()) / S->Get_ScaleY() + S->Get_CenterOffsetY();
            };
            B.Left = UndoX(B.Left);
            B.Right = UndoX(B.Right);
            B.Top = UndoY(B.Top);
            B.Bottom = UndoY(B.Bottom);
        }
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
        // Clockwise from the top left, and again all converted before the georeference is changed.
        Corner(Rect.Left, Rect.Top, X1, Y1);
        Corner(Rect.Right, Rect.Top, X2, Y2);
        Corner(Rect.Right, Rect.Bottom, X3, Y3);
        Corner(Rect.Left, Rect.Bottom, X4, Y4);
        // Map units per drawing unit, measured along the top edge for X and the right edge for Y:
        // corners 1000 apart over a drawing 50 wide give 20. With ScaleLock both axes take the
        // mean, so 20 and 22 become 21.
        double ScaleX = std::abs(X2 - X1) / (B.Right - B.Left);
        double ScaleY = std::abs(Y2 - Y3) / (B.Top - B.Bottom);
        if (ScaleLock)
            ScaleX = ScaleY = (ScaleX + ScaleY) / 2;
        // Pins the drawing's bottom left to the converted bottom left corner. With X4 = 5000,
        // B.Left = 10 and scale 20 the offset is 4800, and 10 * 20 + 4800 is 5000 again. It has to
        // follow the averaging so that this corner still fits under ScaleLock.
        const double OffsetX = X4 - B.Left * ScaleX, OffsetY = Y4 - B.Bottom * ScaleY;
        Geo->Set_Typ(5);
        ComputeVectorGeoreference(D, calMapIndex_, 0, OffsetX, OffsetY, ScaleX, ScaleY, 0, 0);
        break;
    }
    // The system and scale are written for such maps too, but no corners.
    case TModule::Other:
        break;
    }
}
