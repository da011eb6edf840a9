/*
 * Carries out the drawing primitives by forwarding each one to a single canvas that the target
 * owns. The factories build that canvas for a picture or for a painter, and from then on both
 * kinds are drawn on through the same code. Pens, brushes, fonts and formats are made afresh for
 * each call and released when it returns, so colours and widths do not carry over between calls.
 * Quality and smoothing, by contrast, are set on the canvas itself and affect later drawing.
 */
#include "common/presentation/DrawTarget.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"

// The drawing constants (units, joins, modes) are the ones the graphics engine passes on.
namespace gp = platform::imaging;

namespace {

// Widths are in pixels whatever the resolution of the target. The bevel join cuts off corners, so
// sharp angles in a route or curve do not grow long spikes.
std::unique_ptr<TKorPen> MakePen(TGPColor Color, float Width)
{
    auto Pen = TKorPen::CreateWithColor(Color, Width, gp::UnitPixel);
    Pen->SetLineJoin(gp::LineJoinBevel);
    return Pen;
}

} // namespace

TKorCanvasDrawTarget::TKorCanvasDrawTarget(std::unique_ptr<TKorCanvas> Canvas) : canvas_(std::move(Canvas)) {}

std::unique_ptr<TKorCanvasDrawTarget> TKorCanvasDrawTarget::ForGraphic(TKorGraphic* Graphic)
{
    // The target owns the canvas made here, but Graphic stays a plain pointer that this class
    // neither keeps nor frees.
    return std::make_unique<TKorCanvasDrawTarget>(TKorCanvas::CreateForGraphic(Graphic));
}

std::unique_ptr<TKorCanvasDrawTarget> TKorCanvasDrawTarget::ForPainter(QPainter* Painter)
{
    return std::make_unique<TKorCanvasDrawTarget>(TKorCanvas::CreateFromDC(Painter));
}

void TKorCanvasDrawTarget::Clear(TGPColor Color)
{
    canvas_->Clear(Color);
}

void TKorCanvasDrawTarget::SetQuality(uint8_t Quality)
{
    SetCanvasQuality(canvas_.get(), Quality);
}

void TKorCanvasDrawTarget::SetAntiAlias(bool On)
{
    // Switching off selects the engine's default mode; it does not bring back a mode that was set
    // earlier.
    canvas_->SetSmoothingMode(On ? gp::SmoothingModeAntiAlias : gp::SmoothingModeDefault);
}

void TKorCanvasDrawTarget::DrawLines(const QList<TGPPoint>& Points, TGPColor Color, int Width)
{
    auto Pen = MakePen(Color, float(Width));
    canvas_->DrawLines(Pen.get(), Points.constData(), int(Points.size()));
}

void TKorCanvasDrawTarget::DrawCurve(const QList<TGPPoint>& Points, TGPColor Color, int Width)
{
    auto Pen = MakePen(Color, float(Width));
    canvas_->DrawCurve(Pen.get(), Points.constData(), int(Points.size()));
}

void TKorCanvasDrawTarget::FillEllipse(int X, int Y, int Width, int Height, TGPColor Color)
{
    TKorSolidBrush Brush(Color);
    canvas_->FillEllipse(&Brush, X, Y, Width, Height);
}

void TKorCanvasDrawTarget::DrawEllipse(int X, int Y, int Width, int Height, TGPColor Color, int PenWidth)
{
    auto Pen = MakePen(Color, float(PenWidth));
    canvas_->DrawEllipse(Pen.get(), X, Y, Width, Height);
}

void TKorCanvasDrawTarget::DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect)
{
    canvas_->DrawImageInRect(Graphic, Rect);
}

void TKorCanvasDrawTarget::DrawImageRectF(TKorGraphic* Graphic, const TGPRectF& Rect)
{
    canvas_->DrawImageInRectF(Graphic, Rect);
}

void TKorCanvasDrawTarget::DrawRectangleI(const TGPRect& Rect, TGPColor Color, int PenWidth)
{
    auto Pen = MakePen(Color, float(PenWidth));
    canvas_->DrawRectangleI(Pen.get(), Rect);
}

void TKorCanvasDrawTarget::DrawRectangleInset(const TGPRectF& Rect, TGPColor Color, float PenWidth)
{
    // Built without MakePen, so the bevel join is not applied. With the inset alignment a 4 pixel
    // pen on a left edge at 10 covers 10 to 14 instead of straddling the edge from 8 to 12.
    auto Pen = TKorPen::CreateWithColor(Color, PenWidth, gp::UnitPixel);
    Pen->SetPenMode(gp::PenAlignmentInset);
    canvas_->DrawRectangle(Pen.get(), Rect.X, Rect.Y, Rect.Width, Rect.Height);
}

void TKorCanvasDrawTarget::DrawString(const QString& Text, const QString& FontFamily, float FontSize, bool Bold,
                                      const TGPRectF& Layout, int Alignment, int LineAlignment, TGPColor Color)
{
    // Style 1 is bold and 0 regular. The size is in pixels, not points, so callers must scale it
    // with their target themselves.
    TKorFont Font(FontFamily, FontSize, Bold ? 1 : 0, gp::UnitPixel);
    TKorStringFormat Format(0, 0);
    Format.SetAlignment(Alignment);
    Format.SetLineAlignment(LineAlignment);
    TKorSolidBrush Brush(Color);
    canvas_->DrawString(Text, int(Text.size()), &Font, Layout, &Format, &Brush);
}
