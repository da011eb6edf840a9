// The drawing objects (pens, brushes, fonts, paths, regions, matrices, image attributes)
// and the canvas TKorCanvas.

#include "common/graphics/KorGraphics.h"

#include <QPainter>

namespace gp = platform::imaging;

// ---------------------------------------------------------------------------------------
// Drawing objects

TKorPen::TKorPen() { CheckGdipStatus(gp::CreatePen1(0xFF000000, 1.0f, gp::UnitPixel, Native)); }

// make_unique runs the default constructor first, so the pen starts as a black one of width 1, and
// the second CreatePen1 call then replaces it in Native. If either call fails, CheckGdipStatus
// throws and the unique_ptr frees the unfinished pen.
std::unique_ptr<TKorPen> TKorPen::CreateWithColor(TGPColor Color, float Width, int32_t Unit)
{
    auto pen = std::make_unique<TKorPen>();
    CheckGdipStatus(gp::CreatePen1(Color, Width, gp::Unit(Unit), pen->Native));
    return pen;
}

// Alignment is cast straight to the imaging layer's enum without a range check, as in the other
// mode setters here, so an odd value reaches the layer as it is. The setters of the drawing
// objects return true or throw; a caller has to watch for the exception, not for false.
bool TKorPen::SetPenMode(int32_t Alignment)
{
    CheckGdipStatus(gp::SetPenMode(Native.get(), gp::PenAlignment(Alignment)));
    return true;
}
bool TKorPen::SetColor(TGPColor Color)
{
    CheckGdipStatus(gp::SetPenColor(Native.get(), Color));
    return true;
}
bool TKorPen::SetLineJoin(int32_t LineJoin)
{
    CheckGdipStatus(gp::SetPenLineJoin(Native.get(), gp::LineJoin(LineJoin)));
    return true;
}
bool TKorPen::SetWidth(float Width)
{
    CheckGdipStatus(gp::SetPenWidth(Native.get(), Width));
    return true;
}

// Gives the width as the native pen holds it, fraction included; DrawFrame cuts it down to a whole
// number of rings.
float TKorPen::GetWidth() const
{
    float width = 0;
    CheckGdipStatus(gp::GetPenWidth(Native.get(), &width));
    return width;
}
bool TKorPen::SetDashStyle(int32_t DashStyle)
{
    CheckGdipStatus(gp::SetPenDashStyle(Native.get(), gp::DashStyle(DashStyle)));
    return true;
}

// The alpha byte of 0x00FFFFFF is zero, so a default brush is fully transparent and fills show
// nothing until SetColor gives it an opaque colour.
TKorSolidBrush::TKorSolidBrush() : TKorSolidBrush(0x00FFFFFF) {}
TKorSolidBrush::TKorSolidBrush(TGPColor Color) { CheckGdipStatus(gp::CreateSolidFill(Color, Native)); }
bool TKorSolidBrush::SetColor(TGPColor Color)
{
    CheckGdipStatus(gp::SetSolidFillColor(Native.get(), Color));
    return true;
}

// Both colours have alpha zero, so a default hatch stays invisible at least until SetForeColor is
// called. The back colour can be given in the other constructor and is carried along unchanged by
// the setters below.
TKorHatchBrush::TKorHatchBrush() : TKorHatchBrush(0, 0x00FFFFFF, 0x00FFFFFF) {}
TKorHatchBrush::TKorHatchBrush(int32_t HatchStyle, TGPColor ForeColor, TGPColor BackColor)
    : Hatch(HatchStyle), Fore(ForeColor), Back(BackColor)
{
    CheckGdipStatus(gp::CreateHatchBrush(Hatch, Fore, Back, Native));
}
// The native brush is not altered in place: a new one is built from the new style and the
// remembered colours, which is why Hatch, Fore and Back are kept next to Native. Do not hold a
// pointer from GetNativeBrush across this call, because the brush behind it is replaced.
bool TKorHatchBrush::SetHatchStyle(int32_t HatchStyle)
{
    if (HatchStyle == Hatch)
        return true;
    CheckGdipStatus(gp::CreateHatchBrush(HatchStyle, Fore, Back, Native));
    // Stored after the native call, so a throw leaves the old value here and a second try with the
    // same style is not mistaken for no change.
    Hatch = HatchStyle;
    return true;
}
// Works like SetHatchStyle: an equal colour returns early without building a brush, and Fore
// changes only once the new brush exists.
bool TKorHatchBrush::SetForeColor(TGPColor ForeColor)
{
    if (ForeColor == Fore)
        return true;
    CheckGdipStatus(gp::CreateHatchBrush(Hatch, ForeColor, Back, Native));
    Fore = ForeColor;
    return true;
}

// Takes over the native family, so pointers from GetNativeFamily are good only as long as this
// object lives.
TKorFontFamily::TKorFontFamily(std::unique_ptr<gp::FontFamily> NativeFamily) : Native(std::move(NativeFamily)) {}

// A family that cannot be made is reported by an exception, not by a null result; the TKorFont
// constructor relies on that to switch to the generic family.
std::unique_ptr<TKorFontFamily> TKorFontFamily::CreateFromName(const QString& Name, const TKorFontCollection* FontCollection)
{
    std::unique_ptr<gp::FontFamily> family;
    CheckGdipStatus(gp::CreateFontFamilyFromName(Name, FontCollection, family));
    return std::make_unique<TKorFontFamily>(std::move(family));
}

std::unique_ptr<TKorFontFamily> GetGenericSansSerifFamily()
{
    std::unique_ptr<gp::FontFamily> family;
    CheckGdipStatus(gp::GetGenericFontFamilySansSerif(family));
    return std::make_unique<TKorFontFamily>(std::move(family));
}

// Falls back to the generic sans serif family in two places: when the named family cannot be made,
// and when the font cannot be made from it, for instance because the family lacks the style.
// EmSize, Style and Unit stay the same in the fallback. An exception reaches the caller only when
// the generic family fails too.
TKorFont::TKorFont(const QString& FamilyName, float EmSize, int32_t Style, int32_t Unit,
                   const TKorFontCollection* FontCollection)
{
    // family is a bare pointer into either named or generic, so both owners are declared outside
    // the try blocks; declared inside, they would be destroyed before CreateFont uses the pointer.
    std::unique_ptr<TKorFontFamily> named;
    const gp::FontFamily* family = nullptr;
    std::unique_ptr<TKorFontFamily> generic;
    try {
        named = TKorFontFamily::CreateFromName(FamilyName, FontCollection);
        family = named->GetNativeFamily();
    } catch (const EKorGraphicsException&) {
        generic = GetGenericSansSerifFamily();
        family = generic->GetNativeFamily();
    }
    try {
        CheckGdipStatus(gp::CreateFont(family, EmSize, Style, gp::Unit(Unit), Native));
    } catch (const EKorGraphicsException&) {
        // generic is already set when the name lookup failed. In that case the call below repeats
        // the one that has just thrown, and its exception goes on to the caller.
        if (!generic)
            generic = GetGenericSansSerifFamily();
        CheckGdipStatus(gp::CreateFont(generic->GetNativeFamily(), EmSize, Style, gp::Unit(Unit), Native));
    }
}

TKorStringFormat::TKorStringFormat(int32_t FormatFlags, uint16_t Language)
{
    CheckGdipStatus(gp::CreateStringFormat(FormatFlags, Language, Native));
}
bool TKorStringFormat::SetAlignment(int32_t Alignment)
{
    CheckGdipStatus(gp::SetStringFormatAlign(Native.get(), gp::StringAlignment(Alignment)));
    return true;
}
bool TKorStringFormat::SetLineAlignment(int32_t Alignment)
{
    CheckGdipStatus(gp::SetStringFormatLineAlign(Native.get(), gp::StringAlignment(Alignment)));
    return true;
}
bool TKorStringFormat::SetTrimming(int32_t Trimming)
{
    CheckGdipStatus(gp::SetStringFormatTrimming(Native.get(), gp::StringTrimming(Trimming)));
    return true;
}

TKorGraphicsPath::TKorGraphicsPath(int32_t FillMode) { CheckGdipStatus(gp::CreatePath(gp::FillMode(FillMode), Native)); }
bool TKorGraphicsPath::AddLine(float X1, float Y1, float X2, float Y2)
{
    CheckGdipStatus(gp::AddPathLine(Native.get(), X1, Y1, X2, Y2));
    return true;
}

TKorRegion::TKorRegion() { CheckGdipStatus(gp::CreateRegion(Native)); }
bool TKorRegion::ExcludeRectF(const TGPRectF& Rect)
{
    CheckGdipStatus(gp::CombineRegionRect(Native.get(), Rect, gp::CombineModeExclude));
    return true;
}
bool TKorRegion::UnionRect(const TGPRect& Rect)
{
    CheckGdipStatus(gp::CombineRegionRectI(Native.get(), Rect, gp::CombineModeUnion));
    return true;
}
// Gives UnionRect a defined start: after this call the region holds just the rectangles that are
// added to it.
bool TKorRegion::MakeEmpty()
{
    CheckGdipStatus(gp::SetEmpty(Native.get()));
    return true;
}

TKorTransformMatrix::TKorTransformMatrix() { CheckGdipStatus(gp::CreateMatrix(Native)); }
// Adds a rotation about Center to whatever the matrix already holds, as move to the origin,
// rotate, move back. With Center (10, 0) and 90 degrees, the point (11, 0) goes to (1, 0), then
// (0, 1), then (10, 1), while the centre itself stays at (10, 0). If a step throws, the steps
// before it remain in the matrix.
bool TKorTransformMatrix::RotateAt(const TGPPointF& Center, int32_t Order, float Angle)
{
    gp::Matrix* m = Native.get();
    // A prepended step acts before those already in the matrix, so the three steps are issued
    // backwards: the move by -Center comes last here but is applied first.
    if (Order == gp::MatrixOrderPrepend) {
        CheckGdipStatus(gp::TranslateMatrix(m, Center.X, Center.Y, gp::MatrixOrderPrepend));
        CheckGdipStatus(gp::RotateMatrix(m, Angle, gp::MatrixOrderPrepend));
        CheckGdipStatus(gp::TranslateMatrix(m, -Center.X, -Center.Y, gp::MatrixOrderPrepend));
    } else {
        // Appended steps act in the order of the calls. Each Order other than MatrixOrderPrepend
        // ends up here.
        CheckGdipStatus(gp::TranslateMatrix(m, -Center.X, -Center.Y, gp::MatrixOrderAppend));
        CheckGdipStatus(gp::RotateMatrix(m, Angle, gp::MatrixOrderAppend));
        CheckGdipStatus(gp::TranslateMatrix(m, Center.X, Center.Y, gp::MatrixOrderAppend));
    }
    return true;
}

TKorImageAttributes::TKorImageAttributes() { CheckGdipStatus(gp::CreateImageAttributes(Native)); }
bool TKorImageAttributes::SetColorKeys(TGPColor ColorLow, TGPColor ColorHigh, int32_t Type)
{
    CheckGdipStatus(gp::SetImageAttributesColorKeys(Native.get(), gp::ColorAdjustType(Type), true, ColorLow, ColorHigh));
    return true;
}
// The true argument switches the adjustment on for the given Type, and the null pointer means that
// no separate grey matrix is supplied. SetColorKeys and SetGamma pass the same true, so none of
// the three can switch an adjustment off again.
bool TKorImageAttributes::SetColorMatrix(const gp::ColorMatrix& ColorMatrix, int32_t Flags, int32_t Type)
{
    CheckGdipStatus(gp::SetImageAttributesColorMatrix(Native.get(), gp::ColorAdjustType(Type), true, &ColorMatrix,
                                                      nullptr, gp::ColorMatrixFlags(Flags)));
    return true;
}
bool TKorImageAttributes::SetGamma(int32_t Type, float Gamma)
{
    CheckGdipStatus(gp::SetImageAttributesGamma(Native.get(), gp::ColorAdjustType(Type), true, Gamma));
    return true;
}

// ---- canvas ---------------------------------------------------------------------------

std::unique_ptr<TKorCanvas> TKorCanvas::CreateFromDC(QPainter* DC)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    CheckGdipStatus(gp::CreateFromPainter(DC, canvas->Native));
    return canvas;
}

// Draws straight on Image, without the temporary copy and the locking of CreateForGraphic. The
// destructor therefore has nothing to write back, and a format that cannot be drawn on shows up as
// an exception here.
std::unique_ptr<TKorCanvas> TKorCanvas::CreateFromImage(const GpImage& Image)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    CheckGdipStatus(gp::GetImageGraphicsContext(Image, canvas->Native));
    return canvas;
}

// Wraps a graphics object made elsewhere. With Owns equal to 1 the canvas deletes it at the end;
// with another value, 2 or -1 included, the maker keeps it and must keep it alive for as long as
// the canvas is used.
std::unique_ptr<TKorCanvas> TKorCanvas::CreateFromHandle(gp::Graphics* Handle, int Owns)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    canvas->Native.reset(Handle);
    canvas->OwnsHandle = Owns == 1;
    return canvas;
}

// Makes a canvas that draws on the picture held by Graphic and keeps that picture locked until the
// canvas is destroyed. Graphic is not owned and must outlive the canvas, since the destructor
// calls it again. For a null Graphic the result is a canvas without a native graphics object, not
// a null pointer.
std::unique_ptr<TKorCanvas> TKorCanvas::CreateForGraphic(TKorGraphic* Graphic)
{
    std::unique_ptr<TKorCanvas> canvas(new TKorCanvas);
    if (!Graphic)
        return canvas;
    TGPPixelFormat format = Graphic->GetPixelFormat();
    GpImage drawn = Graphic->ImageHandle();
    // Pictures in these formats are not drawn on directly; QPainter, for one, cannot paint on an
    // indexed QImage. The drawing goes to a bitmap copy instead, and the destructor puts that copy
    // back into Graphic.
    if (format == PixelFormat1bppIndexed || format == PixelFormat4bppIndexed || format == PixelFormat8bppIndexed ||
        format == PixelFormat16bppGrayScale || format == PixelFormat16bppARGB1555) {
        // Native paints on this bitmap without owning it, so TempBitmap has to live until Native
        // is gone; the destructor keeps to that order.
        canvas->TempBitmap = std::make_unique<QImage>(TKorGraphic::CreateHBITMAP(drawn, 0xFFFFFFFF));
        CheckGdipStatus(gp::CreateFromPaintDevice(canvas->TempBitmap.get(), canvas->Native));
    } else {
        CheckGdipStatus(gp::GetImageGraphicsContext(drawn, canvas->Native));
    }
    // Lock and link come last on purpose: if making the context throws, Graphic has not been
    // locked, and the destructor of the unfinished canvas finds no Graphic to write to.
    Graphic->SetLocked(true);
    canvas->Graphic = Graphic;
    return canvas;
}

// Finishes the drawing. For a canvas on a temporary bitmap this is the moment the result reaches
// Graphic; until then Graphic still shows its old picture.
TKorCanvas::~TKorCanvas()
{
    if (OwnsHandle)
        Native.reset(); // ends drawing before the bitmap is taken back
    else
        (void)Native.release(); // the graphics stays its maker's
    // Both are needed: TempBitmap alone means that CreateForGraphic threw halfway, and the copy is
    // then simply dropped.
    if (TempBitmap && Graphic) {
        auto temp = TKorGraphic::CreateFromHBITMAP(*TempBitmap);
        Graphic->SetLocked(false);
        // True when the image in use and the one from GetImageHandle(true) are the same. This has
        // to be worked out before SetImageHandle changes the images, and it is handed on so that
        // the result replaces the image the copy was taken from.
        bool original = Graphic->ImageHandle() == Graphic->GetImageHandle(true);
        // The handle is fetched while temp still has its image; after DetachImage it could no
        // longer be asked for.
        GpImage image = temp->GetImageHandle(true);
        temp->DetachImage();
        Graphic->SetImageHandle(original, image);
    }
    // Also serves the directly drawn pictures, which skip the block above and are still locked at
    // this point.
    if (Graphic)
        Graphic->SetLocked(false);
    TempBitmap.reset();
}

// Funnel for the status of the canvas calls. With CheckErrors on, a bad status throws; with it
// off, the status is dropped. Either way a normal return gives true, so the bool result of a
// drawing method does not tell whether anything was drawn.
bool TKorCanvas::Check(GpStatus Status) const
{
    if (CheckErrors)
        CheckGdipStatus(Status);
    return true;
}

namespace {
// These helpers let callers pass a null wrapper: it becomes a null native handle instead of being
// dereferenced, and the imaging layer's answer goes through Check.
const gp::Pen* P(const TKorPen* pen) { return pen ? pen->GetNativePen() : nullptr; }
const gp::Brush* B(const TKorBrush* brush) { return brush ? brush->GetNativeBrush() : nullptr; }
GpImage I(TKorGraphic* graphic) { return graphic ? graphic->ImageHandle() : nullptr; }
} // namespace

bool TKorCanvas::Clear(TGPColor Color) { return Check(gp::GraphicsClear(Native.get(), Color)); }
bool TKorCanvas::DrawCurve(const TKorPen* Pen, const TGPPoint* Points, int Count)
{
    return Check(gp::DrawCurveI(Native.get(), P(Pen), Points, Count));
}
// Goes through the float call, so coordinates beyond 16777216 may be rounded; FillEllipse stays
// with integers.
bool TKorCanvas::DrawEllipse(const TKorPen* Pen, int X, int Y, int Width, int Height)
{
    return Check(gp::DrawEllipse(Native.get(), P(Pen), float(X), float(Y), float(Width), float(Height)));
}
bool TKorCanvas::DrawEllipseF(const TKorPen* Pen, const TGPRectF& Rect)
{
    return Check(gp::DrawEllipse(Native.get(), P(Pen), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
bool TKorCanvas::DrawLine(const TKorPen* Pen, int X1, int Y1, int X2, int Y2)
{
    // The imaging layer's integer line call takes the line as a polyline of two points.
    const TGPPoint Points[2] = {{X1, Y1}, {X2, Y2}};
    return Check(gp::DrawLinesI(Native.get(), P(Pen), Points, 2));
}
bool TKorCanvas::DrawLines(const TKorPen* Pen, const TGPPoint* Points, int Count)
{
    return Check(gp::DrawLinesI(Native.get(), P(Pen), Points, Count));
}
bool TKorCanvas::DrawPath(const TKorPen* Pen, const TKorGraphicsPath* Path)
{
    return Check(gp::DrawPath(Native.get(), P(Pen), Path ? Path->GetNativePath() : nullptr));
}
bool TKorCanvas::DrawRectangleI(const TKorPen* Pen, const TGPRect& Rect)
{
    return Check(gp::DrawRectangleI(Native.get(), P(Pen), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
bool TKorCanvas::DrawRectangle(const TKorPen* Pen, float X, float Y, float Width, float Height)
{
    return Check(gp::DrawRectangle(Native.get(), P(Pen), X, Y, Width, Height));
}
bool TKorCanvas::DrawRectangleF(const TKorPen* Pen, const TGPRectF& Rect)
{
    return Check(gp::DrawRectangle(Native.get(), P(Pen), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
bool TKorCanvas::FillEllipse(const TKorBrush* Brush, int X, int Y, int Width, int Height)
{
    return Check(gp::FillEllipseI(Native.get(), B(Brush), X, Y, Width, Height));
}
bool TKorCanvas::FillPath(const TKorBrush* Brush, const TKorGraphicsPath* Path)
{
    return Check(gp::FillPath(Native.get(), B(Brush), Path ? Path->GetNativePath() : nullptr));
}
bool TKorCanvas::FillRegion(const TKorBrush* Brush, const TKorRegion* Region)
{
    return Check(gp::FillRegion(Native.get(), B(Brush), Region ? Region->GetNativeRegion() : nullptr));
}
bool TKorCanvas::DrawArc(const TKorPen* Pen, int X, int Y, int Width, int Height, float StartAngle, float SweepAngle)
{
    return Check(gp::DrawArcI(Native.get(), P(Pen), X, Y, Width, Height, StartAngle, SweepAngle));
}
bool TKorCanvas::FillPie(const TKorBrush* Brush, int X, int Y, int Width, int Height, float StartAngle,
                         float SweepAngle)
{
    return Check(gp::FillPieI(Native.get(), B(Brush), X, Y, Width, Height, StartAngle, SweepAngle));
}
bool TKorCanvas::DrawPolygon(const TKorPen* Pen, const TGPPoint* Points, int Count)
{
    return Check(gp::DrawPolygonI(Native.get(), P(Pen), Points, Count));
}
// FillMode decides how overlapping parts of the outline are filled, and it is passed with each
// call rather than kept in the canvas.
bool TKorCanvas::FillPolygon(const TKorBrush* Brush, const TGPPoint* Points, int Count, int32_t FillMode)
{
    return Check(gp::FillPolygonI(Native.get(), B(Brush), Points, Count, gp::FillMode(FillMode)));
}
bool TKorCanvas::FillRectangle(const TKorBrush* Brush, const TGPRect& Rect)
{
    return Check(gp::FillRectangleI(Native.get(), B(Brush), Rect.X, Rect.Y, Rect.Width, Rect.Height));
}
// Only the position of Origin counts: the layout rectangle has width and height 0, and no format
// is given.
bool TKorCanvas::DrawStringAt(const QString& Text, int Length, const TKorFont* Font, const TGPPointF& Origin,
                              const TKorBrush* Brush)
{
    return DrawString(Text, Length, Font, TGPRectF{Origin.X, Origin.Y, 0, 0}, nullptr, Brush);
}
bool TKorCanvas::TranslateTransform(float DX, float DY) { return Check(gp::TranslateWorldTransform(Native.get(), DX, DY)); }
bool TKorCanvas::RotateTransform(float Angle) { return Check(gp::RotateWorldTransform(Native.get(), Angle)); }
bool TKorCanvas::ResetTransform() { return Check(gp::ResetWorldTransform(Native.get())); }

// Draws a bevelled frame of one-pixel rings, going inwards, and shrinks the caller's Box to the
// area left inside. A pen of width 2 and a Box of (0, 0, 10, 10) give two rings and leave Box at
// (2, 2, 6, 6). Pen must not be null, and it comes back with width 1 and, if a ring was drawn,
// with Colour2.
bool TKorCanvas::DrawFrame(TKorPen* Pen, TGPColor Colour1, TGPRect& Box, TGPColor Colour2)
{
    // Read before SetWidth(1) overwrites it. The fraction is cut off, so 2.9 gives two rings and
    // 0.5 gives none, which leaves Box as it was.
    const int rings = int(Pen->GetWidth());
    Pen->SetWidth(1);
    // The lines run through the last pixel, so the far edge of a box 10 wide at X 0 is 9. The
    // additions after the loop undo this step.
    Box.Width -= 1;
    Box.Height -= 1;
    for (int i = 0; i < rings; ++i) {
        const TGPPoint first[3] = {{Box.X, Box.Y + Box.Height}, {Box.X, Box.Y}, {Box.X + Box.Width, Box.Y}};
        Pen->SetColor(Colour1);
        DrawLines(Pen, first, 3);
        // The right and bottom sides are drawn after the left and top ones, so an opaque Colour2
        // covers the corners that both lines touch.
        const TGPPoint second[3] = {
            {Box.X + Box.Width, Box.Y}, {Box.X + Box.Width, Box.Y + Box.Height}, {Box.X - 1, Box.Y + Box.Height}};
        Pen->SetColor(Colour2);
        DrawLines(Pen, second, 3);
        // One pixel in on each side: the origin moves by 1 and the size drops by 2. In the example
        // above the 9 by 9 box becomes (1, 1, 7, 7), then (2, 2, 5, 5).
        Box.X += 1;
        Box.Y += 1;
        Box.Width -= 2;
        Box.Height -= 2;
    }
    Box.Width += 1;
    Box.Height += 1;
    return true;
}

bool TKorCanvas::DrawString(const QString& Text, int Length, const TKorFont* Font, const TGPRectF& LayoutRect,
                            const TKorStringFormat* Format, const TKorBrush* Brush)
{
    return Check(gp::DrawString(Native.get(), Text, Length, Font ? Font->GetNativeFont() : nullptr, LayoutRect,
                                Format ? Format->GetNativeFormat() : nullptr, B(Brush)));
}
// The picture is fetched through ImageHandle, the image in use at the time of the call, as in the
// other methods that take a TKorGraphic.
bool TKorCanvas::DrawImage(TKorGraphic* Graphic, int X, int Y) { return Check(gp::DrawImageI(Native.get(), I(Graphic), X, Y)); }
bool TKorCanvas::DrawImageRectI(TKorGraphic* Graphic, int X, int Y, int Width, int Height)
{
    return Check(gp::DrawImageRectI(Native.get(), I(Graphic), X, Y, Width, Height));
}
bool TKorCanvas::DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect)
{
    return DrawImageRectI(Graphic, Rect.X, Rect.Y, Rect.Width, Rect.Height);
}
bool TKorCanvas::DrawImageRectF(TKorGraphic* Graphic, float X, float Y, float Width, float Height)
{
    return Check(gp::DrawImageRect(Native.get(), I(Graphic), X, Y, Width, Height));
}
bool TKorCanvas::DrawImageInRectF(TKorGraphic* Graphic, const TGPRectF& Rect)
{
    return DrawImageRectF(Graphic, Rect.X, Rect.Y, Rect.Width, Rect.Height);
}
// Draws the source rectangle, measured in SrcUnit, into DestRect, and scales when the sizes
// differ. Attributes may be null for a plain copy. Callback and CallbackData are passed on
// untouched.
bool TKorCanvas::DrawImagePart(TKorGraphic* Graphic, const TGPRect& DestRect, int SrcX, int SrcY, int SrcWidth,
                               int SrcHeight, int32_t SrcUnit, const TKorImageAttributes* Attributes,
                               gp::DrawImageAbort Callback, void* CallbackData)
{
    return Check(gp::DrawImageRectRectI(Native.get(), I(Graphic), DestRect, TGPRect{SrcX, SrcY, SrcWidth, SrcHeight},
                                        gp::Unit(SrcUnit), Attributes ? Attributes->GetNativeImageAttributes() : nullptr,
                                        Callback, CallbackData));
}
bool TKorCanvas::DrawImagePartF(TKorGraphic* Graphic, const TGPRectF& DestRect, float SrcX, float SrcY, float SrcWidth,
                                float SrcHeight, int32_t SrcUnit, const TKorImageAttributes* Attributes,
                                gp::DrawImageAbort Callback, void* CallbackData)
{
    return Check(gp::DrawImageRectRect(Native.get(), I(Graphic), DestRect, TGPRectF{SrcX, SrcY, SrcWidth, SrcHeight},
                                       gp::Unit(SrcUnit), Attributes ? Attributes->GetNativeImageAttributes() : nullptr,
                                       Callback, CallbackData));
}
// For callers that hold a bare image handle; it skips the lookup through TKorGraphic and otherwise
// matches DrawImageRectI.
bool TKorCanvas::DrawImageHandleRectI(const GpImage& Image, int X, int Y, int Width, int Height)
{
    return Check(gp::DrawImageRectI(Native.get(), Image, X, Y, Width, Height));
}
bool TKorCanvas::DrawImageHandleRectF(const GpImage& Image, float X, float Y, float Width, float Height)
{
    return Check(gp::DrawImageRect(Native.get(), Image, X, Y, Width, Height));
}
// Starts from null so that a failed call with CheckErrors off does not hand out an undefined
// pointer. Pair each call with ReleaseDC on the same canvas.
QPainter* TKorCanvas::GetDC()
{
    QPainter* dc = nullptr;
    Check(gp::GetDC(Native.get(), dc));
    return dc;
}
bool TKorCanvas::ReleaseDC(QPainter* DC) { return Check(gp::ReleaseDC(Native.get(), DC)); }
bool TKorCanvas::SetInterpolationMode(int32_t Mode)
{
    return Check(gp::SetInterpolationMode(Native.get(), gp::InterpolationMode(Mode)));
}
bool TKorCanvas::SetPageUnit(int32_t Unit) { return Check(gp::SetPageUnit(Native.get(), gp::Unit(Unit))); }
bool TKorCanvas::SetSmoothingMode(int32_t Mode) { return Check(gp::SetSmoothingMode(Native.get(), gp::SmoothingMode(Mode))); }
bool TKorCanvas::SetTextRenderingHint(int32_t Hint)
{
    return Check(gp::SetTextRenderingHint(Native.get(), gp::TextRenderingHint(Hint)));
}
// Sets the whole world transform from Matrix, while TranslateTransform and RotateTransform build
// on the current one.
bool TKorCanvas::SetWorldTransform(const TKorTransformMatrix& Matrix)
{
    return Check(gp::SetWorldTransform(Native.get(), Matrix.GetNativeMatrix()));
}
