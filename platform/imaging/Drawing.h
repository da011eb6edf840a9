/*
 * Declares drawing as plain value structs and free functions: results come back through out
 * parameters and failures as a Status. Pens, brushes, fonts, formats, paths and matrices are made
 * first, adjusted through their setters, then lent by raw pointer to the drawing calls. A Graphics
 * ties those calls to a target and carries the state they share: world transform, page unit and
 * quality modes. It is created over a bitmap, painter or paint device and ended with
 * DeleteGraphics; a bitmap drawn on through a converted copy receives its pixels only then.
 */
#pragma once
// Drawing of the imaging layer over QPainter: graphics on a bitmap, on a painter or on a
// paint device, with pens, brushes, fonts, string formats, paths, regions, matrices and
// image attributes. Objects are owned by the unique_ptr they are created into.

#include "platform/imaging/Imaging.h"

#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <memory>

class QPainter;
class QPaintDevice;

namespace platform::imaging {

// The underlying type and the values are fixed, so a number kept as int32_t converts with a plain
// cast. Reordering or renumbering the entries would change the meaning of such numbers.
enum Unit : int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
enum InterpolationMode : int32_t {
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};
enum SmoothingMode : int32_t {
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};
enum TextRenderingHint : int32_t {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};
enum FillMode : int32_t { FillModeAlternate = 0, FillModeWinding = 1 };
enum CombineMode : int32_t { CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeUnion = 2, CombineModeXor = 3, CombineModeExclude = 4, CombineModeComplement = 5 };
// Order matters because moving and turning do not commute. The origin moved by (10, 0) and then
// turned by 90 degrees about the old origin ends on the Y axis, 10 away; turned first and then
// moved, it ends at (10, 0).
enum MatrixOrder : int32_t { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum ColorAdjustType : int32_t { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1, ColorAdjustTypeBrush = 2, ColorAdjustTypePen = 3, ColorAdjustTypeText = 4 };
enum ColorMatrixFlags : int32_t { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };
// Single bits that combine with OR: bold italic is 1 | 2 = 3. A combination is no longer one of
// the enumerators, which is why Font::style and CreateFont carry an int32_t.
enum FontStyle : int32_t { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4, FontStyleStrikeout = 8 };
enum StringAlignment : int32_t { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum StringTrimming : int32_t {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};
// Separate bits, passed to CreateStringFormat as one int32_t; both together are 0x5000.
enum StringFormatFlags : int32_t { StringFormatFlagsNoWrap = 0x1000, StringFormatFlagsNoClip = 0x4000 };
enum PenAlignment : int32_t { PenAlignmentCenter = 0, PenAlignmentInset = 1 };
enum LineJoin : int32_t { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum DashStyle : int32_t { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3, DashStyleDashDotDot = 4 };
// The 53 hatch patterns, 0 (horizontal lines) to 52 (solid diamonds).
constexpr int32_t HatchStyleMin = 0;
// Inclusive, so a table indexed by pattern needs HatchStyleMax + 1 = 53 entries.
constexpr int32_t HatchStyleMax = 52;

// Has no member initialisers: a plain local ColorMatrix holds indeterminate values until all 25
// are written.
struct ColorMatrix {
    float m[5][5];
};

// The defaults describe an opaque black solid line one pixel wide. The width counts in unit, so
// the two fields have to be read together.
struct Pen {
    ARGB color = 0xFF000000;
    float width = 1;
    Unit unit = UnitPixel;
    PenAlignment alignment = PenAlignmentCenter;
    LineJoin join = LineJoinMiter;
    DashStyle dash = DashStyleSolid;
};
// Serves for solid and hatched fills alike, with hatch telling them apart. Pattern 0 is a real
// pattern, so test against -1 and not for a nonzero value.
struct Brush {
    ARGB color = 0xFF000000; // a hatch brush: the foreground
    int32_t hatch = -1;      // -1 solid, else the hatch pattern
    // Zero has alpha 0, so the default background is fully transparent.
    ARGB backColor = 0;      // a hatch brush: the background
};
struct FontFamily {
    QString name;
};
// Keeps the family by name and holds no pointer to a FontFamily, so the family object can be
// released once the font exists. The size is measured in unit, and style is a combination of
// FontStyle bits.
struct Font {
    QString family;
    float emSize = 0;
    int32_t style = 0;
    Unit unit = UnitPixel;
};
// The defaults place text at the near edge in both directions and trim at a character. The
// alignment field belongs to the line direction and lineAlignment to the stacking of lines; they
// are set by separate functions.
struct StringFormat {
    int32_t flags = 0;
    uint16_t language = 0;
    StringAlignment alignment = StringAlignmentNear;
    StringAlignment lineAlignment = StringAlignmentNear;
    StringTrimming trimming = StringTrimmingCharacter;
};
struct GraphicsPath {
    QPainterPath path;
};
// An area without bounds has no outline that a path could hold, so the infinite flag carries that
// case beside the path. A default-constructed Region is finite with an empty path and therefore
// covers nothing.
struct Region {
    QPainterPath path;
    bool infinite = false;
};
struct Matrix {
    QTransform transform;
};
// Three independent adjustments, each with its own flag; with the defaults none is on. The values
// beside a flag mean nothing while it is false: the matrix starts as all zeros, which is not the
// identity. There is one set of values, not one for each ColorAdjustType.
struct ImageAttributes {
    bool colorKey = false;
    ARGB keyLow = 0, keyHigh = 0;
    bool colorMatrix = false;
    ColorMatrix matrix{};
    bool gamma = false;
    float gammaValue = 1;
};
class Graphics;
// Graphics is only declared here, and the default deleter of unique_ptr needs a complete type.
// With the call operator defined elsewhere, holders of a GraphicsPtr can destroy it without seeing
// the class.
struct GraphicsDeleter {
    void operator()(Graphics* graphics) const;
};
using GraphicsPtr = std::unique_ptr<Graphics, GraphicsDeleter>;

using DrawImageAbort = bool (*)(void* data);

// The caller owns the new pen through the unique_ptr. The setters and drawing calls take it as a
// raw pointer, which lends it without passing on ownership.
Status CreatePen1(ARGB color, float width, Unit unit, std::unique_ptr<Pen>& pen);
Status SetPenMode(Pen* pen, PenAlignment alignment);
Status SetPenColor(Pen* pen, ARGB color);
Status SetPenLineJoin(Pen* pen, LineJoin join);
Status SetPenWidth(Pen* pen, float width);
Status SetPenDashStyle(Pen* pen, DashStyle style);
Status GetPenWidth(const Pen* pen, float* width);
Status CreateSolidFill(ARGB color, std::unique_ptr<Brush>& brush);
Status SetSolidFillColor(Brush* brush, ARGB color);
// InvalidParameter for a pattern outside HatchStyleMin..HatchStyleMax.
Status CreateHatchBrush(int32_t hatch, ARGB foreColor, ARGB backColor, std::unique_ptr<Brush>& brush);
// The 8 x 8 cell of a hatch pattern: one byte per row, bit 7 the leftmost pixel; a set bit
// is drawn in the foreground colour.
const uint8_t* HatchPattern(int32_t hatch);

// A family of the installed fonts; FontFamilyNotFound for an unknown name.
Status CreateFontFamilyFromName(const QString& name, const void* fontCollection, std::unique_ptr<FontFamily>& family);
Status GetGenericFontFamilySansSerif(std::unique_ptr<FontFamily>& family);
Status CreateFont(const FontFamily* family, float emSize, int32_t style, Unit unit, std::unique_ptr<Font>& font);
Status CreateStringFormat(int32_t flags, uint16_t language, std::unique_ptr<StringFormat>& format);
Status SetStringFormatAlign(StringFormat* format, StringAlignment alignment);
Status SetStringFormatLineAlign(StringFormat* format, StringAlignment alignment);
Status SetStringFormatTrimming(StringFormat* format, StringTrimming trimming);

Status CreatePath(FillMode mode, std::unique_ptr<GraphicsPath>& path);
Status AddPathLine(GraphicsPath* path, float x1, float y1, float x2, float y2);
Status CreateRegion(std::unique_ptr<Region>& region);
Status CombineRegionRect(Region* region, const RectF& rect, CombineMode mode);
Status CombineRegionRectI(Region* region, const Rect& rect, CombineMode mode);
Status SetEmpty(Region* region);
Status CreateMatrix(std::unique_ptr<Matrix>& matrix);
Status TranslateMatrix(Matrix* matrix, float dx, float dy, MatrixOrder order);
Status RotateMatrix(Matrix* matrix, float angle, MatrixOrder order);
Status CreateImageAttributes(std::unique_ptr<ImageAttributes>& attributes);
Status SetImageAttributesColorKeys(ImageAttributes* attributes, ColorAdjustType type, bool enable, ARGB low, ARGB high);
Status SetImageAttributesColorMatrix(ImageAttributes* attributes, ColorAdjustType type, bool enable,
                                     const ColorMatrix* matrix, const ColorMatrix* grayMatrix, ColorMatrixFlags flags);
Status SetImageAttributesGamma(ImageAttributes* attributes, ColorAdjustType type, bool enable, float gamma);

// Graphics on a bitmap (indexed, 16-bit grey and ARGB1555 bitmaps cannot be drawn on:
// OutOfMemory), on a painter the caller keeps, or on a paint device.
Status GetImageGraphicsContext(const ImagePtr& image, GraphicsPtr& graphics);
// The painter is borrowed, so it has to outlive the graphics.
Status CreateFromPainter(QPainter* painter, GraphicsPtr& graphics);
// Qt requires a painter to end before its device is destroyed, so delete the graphics before the
// device goes.
Status CreateFromPaintDevice(QPaintDevice* device, GraphicsPtr& graphics);
// Ends drawing and writes a converted copy back into its bitmap.
void DeleteGraphics(GraphicsPtr& graphics);

Status GraphicsClear(Graphics* g, ARGB color);
Status DrawCurveI(Graphics* g, const Pen* pen, const Point* points, int count);
Status DrawEllipse(Graphics* g, const Pen* pen, float x, float y, float width, float height);
Status DrawLinesI(Graphics* g, const Pen* pen, const Point* points, int count);
Status DrawPath(Graphics* g, const Pen* pen, const GraphicsPath* path);
Status DrawRectangle(Graphics* g, const Pen* pen, float x, float y, float width, float height);
Status DrawRectangleI(Graphics* g, const Pen* pen, int x, int y, int width, int height);
Status FillEllipseI(Graphics* g, const Brush* brush, int x, int y, int width, int height);
Status FillPath(Graphics* g, const Brush* brush, const GraphicsPath* path);
// Angles in degrees, clockwise on the screen from the positive X axis.
Status DrawArcI(Graphics* g, const Pen* pen, int x, int y, int width, int height, float startAngle, float sweepAngle);
Status FillPieI(Graphics* g, const Brush* brush, int x, int y, int width, int height, float startAngle,
                float sweepAngle);
Status DrawPolygonI(Graphics* g, const Pen* pen, const Point* points, int count);
Status FillPolygonI(Graphics* g, const Brush* brush, const Point* points, int count, FillMode mode);
Status FillRectangleI(Graphics* g, const Brush* brush, int x, int y, int width, int height);
// Both applied before the current world transform.
Status TranslateWorldTransform(Graphics* g, float dx, float dy);
// After TranslateWorldTransform by (100, 0) and then a rotation by 90 degrees, a point at (10, 0)
// is first turned onto the Y axis and then moved 100 to the right.
Status RotateWorldTransform(Graphics* g, float angle);
Status ResetWorldTransform(Graphics* g);
Status FillRegion(Graphics* g, const Brush* brush, const Region* region);
Status DrawString(Graphics* g, const QString& text, int length, const Font* font, const RectF& layout,
                  const StringFormat* format, const Brush* brush);
Status DrawImageI(Graphics* g, const ImagePtr& image, int x, int y);
Status DrawImageRectI(Graphics* g, const ImagePtr& image, int x, int y, int width, int height);
Status DrawImageRect(Graphics* g, const ImagePtr& image, float x, float y, float width, float height);
// The source rectangle is measured in sourceUnit. The callback is a bare function pointer that
// cannot capture anything, so whatever it needs has to travel through callbackData.
Status DrawImageRectRect(Graphics* g, const ImagePtr& image, const RectF& dest, const RectF& source, Unit sourceUnit,
                         const ImageAttributes* attributes, DrawImageAbort callback, void* callbackData);
Status DrawImageRectRectI(Graphics* g, const ImagePtr& image, const Rect& dest, const Rect& source, Unit sourceUnit,
                          const ImageAttributes* attributes, DrawImageAbort callback, void* callbackData);
// The painter behind the graphics, for drawing with the platform directly.
Status GetDC(Graphics* g, QPainter*& painter);
// Takes back the painter that GetDC handed out. That pointer came without ownership, so the caller
// must not delete it.
Status ReleaseDC(Graphics* g, QPainter* painter);
Status SetInterpolationMode(Graphics* g, InterpolationMode mode);
Status SetPageUnit(Graphics* g, Unit unit);
Status SetSmoothingMode(Graphics* g, SmoothingMode mode);
Status SetTextRenderingHint(Graphics* g, TextRenderingHint hint);
Status SetWorldTransform(Graphics* g, const Matrix* matrix);

} // namespace platform::imaging
