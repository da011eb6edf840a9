/*
 * Paints a tree of vector elements onto a canvas by walking it recursively from the root set. Each
 * level resolves its style from the inherited one, hands it down together with the selection flag,
 * and skips children that are invisible or whose boxes miss the source area. Positions go through
 * one mapping from local units with Y up to pixels with Y down. The pen, brushes and vertex buffer
 * are shared by the drawing routines, which set them up before use. Circles and rectangles also
 * get the pixel extent of their last drawing written back into the element.
 */
#include "kartiva/vector/VectorDraw.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphics.h"
#include "kartiva/vector/VectorGeometry.h"
#include "kartiva/vector/VectorList.h"
#include "kartiva/vector/VectorObjectStyle.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// To the nearest integer, halves to even; kept inside the integer range.
int RoundPixel(double v)
{
    const double r = std::nearbyint(v);
    // The negated comparison also catches NaN, which ends up as the smallest integer; converting
    // NaN or an out-of-range double to int would be undefined.
    if (!(r > double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (!(r < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return int(r);
}

int CeilPixel(double v)
{
    const double r = std::ceil(v);
    // The limit is half the integer range because DrawCircle doubles the result to get a diameter.
    // NaN fails the comparison and gives the limit too.
    if (!(r < double(std::numeric_limits<int>::max() / 2)))
        return std::numeric_limits<int>::max() / 2;
    if (!(r > 0))
        return 0;
    return int(r);
}

// A colour value (red in the lowest byte) as an opaque ARGB colour.
TGPColor Opaque(int32_t colour)
{
    const uint32_t c = uint32_t(colour);
    // Red and blue change places and the top byte of the input is dropped: 0x00112233 becomes
    // 0xFF332211.
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
// Flips the 24 colour bits and leaves the top byte alone, so inverting twice gives the colour
// back.
int32_t Inverted(int32_t colour) { return colour ^ 0x00FFFFFF; }
// The outline colour drawn selected.
int32_t SelectedOutline(int32_t colour, int32_t selColour)
{
    // clNoSelectionColor marks a style without a selection colour of its own; the normal colour is
    // then inverted instead.
    return selColour == clNoSelectionColor ? Inverted(colour) : selColour;
}

// Serves a single call of DrawVectorList. It holds the canvas by reference, so the canvas must
// outlive it.
class TVectorPainter {
public:
    TVectorPainter(const TDoubleRect& src, const TIntegerRect& dst, TKorCanvas& canvas)
        : src_(src), canvas_(canvas), buffer_(100)
    {
        // The extents are absolute values, and the integer edges are widened to double before
        // subtracting so that far apart edges cannot overflow.
        srcW_ = std::fabs(src.Right - src.Left);
        srcH_ = std::fabs(src.Top - src.Bottom);
        dstW_ = std::abs(double(dst.Right) - dst.Left);
        dstH_ = std::abs(double(dst.Bottom) - dst.Top);
        dstLeft_ = dst.Left;
        dstTop_ = dst.Top;
    }

    // Draws the children in index order, so later ones lie on top. The set's own DrawVisible is
    // not looked at here; for nested sets the parent's loop has already tested it.
    void DrawSet(TVectorObjectSetImpl& set, const TVectorObjectStyleImpl& inherited, bool selected)
    {
        TDoubleRect meet;
        // Only the yes or no counts; the overlap itself is not used. A source area with Left
        // beyond Right or Top below Bottom meets no box, so nothing is drawn for it.
        if (!IntersectRect(set.BoundingBox(), src_, meet))
            return;
        // Must live as long as style, which may refer to the object it holds.
        std::unique_ptr<TVectorObjectStyleImpl> own;
        const TVectorObjectStyleImpl& style = StyleOf(set, inherited, own);
        // Selection only adds up on the way down: below a selected set everything is drawn
        // selected, whatever the flags of the children say.
        const bool sel = selected || set.DrawSelected;
        for (int32_t i = 0; i < set.Count(); ++i) {
            TVectorObjectImpl& child = *set.Item(i);
            if (!child.DrawVisible || !IntersectRect(child.BoundingBox(), src_, meet))
                continue;
            switch (child.VectorType()) {
            // Paths and path sets are not drawn, and neither is anything inside them.
            case vecPath:
            case vecPathSet: break;
            // Caught ahead of the general set case, so that the vertices are joined into one
            // figure instead of being drawn as separate elements.
            case vecPolyLine:
            case vecPolygon: DrawPolyline(static_cast<TVectorPolyLineImpl&>(child), style, sel); break;
            default:
                if (child.IsSet())
                    DrawSet(static_cast<TVectorObjectSetImpl&>(child), style, sel);
                else
                    DrawSingle(child, style, sel);
                break;
            }
        }
    }

private:
    // Gives the inherited style itself when the element has none, which saves a copy. Otherwise
    // the merged style is built in own, and the result is valid only while own lives.
    static const TVectorObjectStyleImpl& StyleOf(const TVectorObjectImpl& obj, const TVectorObjectStyleImpl& inherited,
                                                 std::unique_ptr<TVectorObjectStyleImpl>& own)
    {
        const TVectorObjectStyleImpl* mine = obj.OwnDrawStyle();
        if (!mine)
            return inherited;
        own = std::make_unique<TVectorObjectStyleImpl>();
        // The order matters: the inherited settings form the base and the element's own are laid
        // over them.
        own->Assign_(&inherited, false);
        own->Assign_(mine, true);
        return *own;
    }

    TGPPoint Map(const TDoublePoint& p) const
    {
        // With a source from 0 to 100 in X and a destination 200 pixels wide starting at 10, X =
        // 25 gives 25 * 200 / 100 + 10 = 60. Y is measured down from Top, which turns the axis
        // over. The divisions rely on DrawVectorList having refused a source without width or
        // height.
        return {RoundPixel((p.X - src_.Left) * dstW_ / srcW_) + dstLeft_,
                RoundPixel((src_.Top - p.Y) * dstH_ / srcH_) + dstTop_};
    }

    void SetPen(int32_t dash, int32_t width, TGPColor colour)
    {
        pen_.SetDashStyle(dash);
        pen_.SetWidth(float(width));
        pen_.SetColor(colour);
    }

    // The brush of a fill style in a colour value: null for none.
    const TKorBrush* Brush(int32_t fillStyle, int32_t colour)
    {
        // Style 1 is no fill and 0 is solid; from 2 on the number is a hatch style shifted by two,
        // so 2 selects hatch 0. The result points to a member that the next call may recolour, so
        // it should be used at once.
        if (fillStyle == 1)
            return nullptr;
        if (fillStyle == 0) {
            solid_.SetColor(Opaque(colour));
            return &solid_;
        }
        hatch_.SetHatchStyle(fillStyle - 2);
        hatch_.SetForeColor(Opaque(colour));
        return &hatch_;
    }

    void DrawSingle(TVectorObjectImpl& obj, const TVectorObjectStyleImpl& inherited, bool selected)
    {
        // Same lifetime rule as in DrawSet: s may refer to the object in own.
        std::unique_ptr<TVectorObjectStyleImpl> own;
        const TVectorObjectStyleImpl& s = StyleOf(obj, inherited, own);
        const bool sel = selected || obj.DrawSelected;
        switch (obj.VectorType()) {
        case vecPoint: DrawPoint(static_cast<TVectorPointImpl&>(obj), s, sel); break;
        case vecText: DrawText(static_cast<TVectorTextImpl&>(obj), s, sel); break;
        case vecLine: {
            auto& line = static_cast<TVectorLineImpl&>(obj);
            const TGPPoint ends[2] = {Map(line.Start()), Map(line.Stop())};
            SetOutlinePen(s.Get_Line_Style(), s.Get_Line_Size(), s.Get_Line_Color(), s.Get_Line_ColorSel(), sel);
            canvas_.DrawLines(&pen_, ends, 2);
            break;
        }
        case vecCircle: DrawCircle(static_cast<TVectorCircleImpl&>(obj), s, sel); break;
        case vecRect: DrawRect(static_cast<TVectorRectImpl&>(obj), s, sel); break;
        default: break;
        }
    }

    void SetOutlinePen(int32_t dash, int32_t width, int32_t colour, int32_t selColour, bool sel)
    {
        SetPen(dash, width, Opaque(sel ? SelectedOutline(colour, selColour) : colour));
    }

    void SetAreaPen(const TVectorObjectStyleImpl& s, bool sel)
    {
        SetOutlinePen(s.Get_Area_LineStyle(), s.Get_Area_LineSize(), s.Get_Area_LineColor(), s.Get_Area_LineColorSel(),
                      sel);
    }
    const TKorBrush* AreaBrush(const TVectorObjectStyleImpl& s, bool sel)
    {
        // A fill has no selection colour of its own; selected, it is always the inverse of the
        // normal fill.
        const int32_t fill = s.Get_Area_FillColor();
        return Brush(s.Get_Area_FillStyle(), sel ? Inverted(fill) : fill);
    }

    void DrawPoint(TVectorPointImpl& point, const TVectorObjectStyleImpl& s, bool sel)
    {
        // Points keep their size in pixels at any map scale; only the position is mapped.
        const TGPPoint at = Map(point.Pos());
        const int32_t type = s.Get_Point_Type();
        const int32_t size = s.Get_Point_Size();
        if (type == vptCircle || type == vptSquare) {
            // Half the size is cut to a whole number: size 7 starts 3 pixels left of and above the
            // position.
            const int h = size / 2;
            const int left = at.X - h, top = at.Y - h;
            SetOutlinePen(s.Get_Point_LineStyle(), s.Get_Point_LineSize(), s.Get_Point_LineColor(),
                          s.Get_Point_LineColorSel(), sel);
            const int32_t fill = s.Get_Point_FillColor();
            const TKorBrush* brush = Brush(s.Get_Point_FillStyle(), sel ? Inverted(fill) : fill);
            if (type == vptCircle) {
                // Filled before the outline is drawn, otherwise the fill would cover the inner
                // part of the line.
                if (brush)
                    canvas_.FillEllipse(brush, left, top, size, size);
                canvas_.DrawEllipse(&pen_, left, top, size, size);
            } else {
                if (brush)
                    canvas_.FillRectangle(brush, TGPRect{left, top, size, size});
                canvas_.DrawRectangleI(&pen_, TGPRect{left, top, size, size});
            }
            return;
        }
        if (type != vptBitmap)
            return;
        const ComPtr<IVectorBitmap> bitmap = s.PointBitmap();
        // The height is tested because the aspect ratio below divides by it.
        if (!bitmap || bitmap->Image().isNull() || bitmap->Image().height() == 0)
            return;
        const QImage& image = bitmap->Image();
        int left = 0, top = 0, width = size, height = size;
        // The longer side takes the full point size and the other follows the picture's
        // proportions: a 64 by 32 image at size 32 is drawn 32 by 16.
        const double a = double(image.width()) / image.height();
        if (a > 1) {
            height = RoundPixel(size / a);
            top += (size - height) / 2;
        } else {
            width = RoundPixel(size * a);
            left += (size - width) / 2;
        }
        left = at.X + left - (left + width) / 2;
        top = at.Y + top - (top + height) / 2;
        const std::unique_ptr<TKorGraphic> graphic = TKorGraphic::CreateFromHBITMAP(image);
        canvas_.DrawImageRectF(graphic.get(), float(left), float(top), float(width), float(height));
        // Selection leaves the picture as it is and puts a black frame one pixel outside it on
        // each side.
        if (sel) {
            pen_.SetColor(0xFF000000);
            pen_.SetWidth(2);
            canvas_.DrawRectangleI(&pen_, TGPRect{left - 1, top - 1, width + 2, height + 2});
        }
    }

    void DrawText(TVectorTextImpl& text, const TVectorObjectStyleImpl& s, bool sel)
    {
        const TGPPoint at = Map(text.Pos());
        const TKorFont font(s.Get_Text_FontName(), float(s.Get_Text_FontSize()), s.Get_Text_FontStyle(),
                            platform::imaging::UnitPoint);
        // Move first, then turn: the text is drawn at (0, 0) and so rotates about its own
        // position.
        canvas_.TranslateTransform(float(at.X), float(at.Y));
        // The canvas turns the opposite way to the element's angle, hence the subtraction: 30
        // degrees becomes 330.
        canvas_.RotateTransform(float(360 - int(text.Angle)));
        const int32_t colour = s.Get_Text_FontColor();
        solid_.SetColor(Opaque(sel ? Inverted(colour) : colour));
        canvas_.DrawStringAt(text.Text, int(text.Text.size()), &font, TGPPointF{0, 0}, &solid_);
        // Without the reset everything drawn afterwards would be moved and turned as well.
        canvas_.ResetTransform();
    }

    void DrawCircle(TVectorCircleImpl& circle, const TVectorObjectStyleImpl& s, bool sel)
    {
        const TGPPoint at = Map(circle.Pos());
        // Only the horizontal scale is used, so the circle stays round when the two scales differ.
        // Radius 5 with 100 units on 250 pixels is 12.5, rounded up to 13; a tiny positive radius
        // still gets one pixel.
        const int r = CeilPixel(dstW_ * circle.Radius() / srcW_);
        int d = 2 * r;
        // The upper limit is applied before the lower one, so the minimum wins should the two
        // contradict each other.
        if (d > s.Get_Area_MaxPixels())
            d = s.Get_Area_MaxPixels();
        if (d < s.Get_Area_MinPixels())
            d = s.Get_Area_MinPixels();
        const int h = d / 2;
        // The sweep is kept at zero or below, which keeps the arc running in one direction from
        // start to end. From 0 to 90 it is -90; from 350 to 10 it is first 340, then -20, so the
        // arc passes through zero.
        double sweep = circle.StartAngle() - circle.EndAngle();
        if (sweep > 0)
            sweep -= 360;
        const double start = 360 - circle.StartAngle();
        SetAreaPen(s, sel);
        // Equal start and end angles draw nothing, yet the pixel extent below is still stored.
        if (sweep != 0) {
            if (const TKorBrush* brush = AreaBrush(s, sel))
                canvas_.FillPie(brush, at.X - h, at.Y - h, d, d, float(start), float(sweep));
            canvas_.DrawArc(&pen_, at.X - h, at.Y - h, d, d, float(start), float(sweep));
        }
        // Not edges as for a rectangle: the first two values are the centre, the third is half the
        // diameter drawn.
        circle.DrawLastPixelRect = {at.X, at.Y, h, 0};
    }

    void DrawRect(TVectorRectImpl& rect, const TVectorObjectStyleImpl& s, bool sel)
    {
        const TGPPoint at = Map(rect.Pos());
        // Pos is the centre of the rectangle; width and height are scaled separately, each with
        // the scale of its axis.
        const int w = RoundPixel(dstW_ * rect.Width() / srcW_);
        const int hgt = RoundPixel(dstH_ * rect.Height() / srcH_);
        const ComPtr<IVectorBitmap> bitmap = s.AreaBitmap();
        TGPRect box;
        if (bitmap && !bitmap->Image().isNull() && bitmap->Image().height() > 0) {
            // With a picture the rectangle's height plays no part: the mapped width, held between
            // the pixel limits, sets the longer side, and the shorter one follows the image.
            int f = w;
            if (f > s.Get_Area_MaxPixels())
                f = s.Get_Area_MaxPixels();
            if (f < s.Get_Area_MinPixels())
                f = s.Get_Area_MinPixels();
            const int h = f / 2;
            const QImage& image = bitmap->Image();
            const double a = double(image.width()) / image.height();
            // With f = 100 and an image of 200 by 100, h is 50 and a is 2, so the box is 100 wide
            // and 50 high.
            const int halfW = a >= 1 ? h : int(std::trunc(a * h));
            const int halfH = a >= 1 ? int(std::trunc(h / a)) : h;
            box = {at.X - halfW, at.Y - halfH, 2 * halfW, 2 * halfH};
            const int32_t colour = s.Get_Area_LineColor();
            const TGPColor outline = Opaque(sel ? SelectedOutline(colour, s.Get_Area_LineColorSel()) : colour);
            pen_.SetDashStyle(0);
            pen_.SetWidth(float(s.Get_Area_LineSize()));
            // The frame goes first and the picture is laid over it.
            canvas_.DrawFrame(&pen_, outline, box, outline);
            const std::unique_ptr<TKorGraphic> graphic = TKorGraphic::CreateFromHBITMAP(image);
            canvas_.DrawImageRectF(graphic.get(), float(box.X), float(box.Y), float(box.Width), float(box.Height));
        } else {
            const int e = s.Get_Area_LineSize();
            // The box is drawn in by the line size less one, to make room for a thick outline:
            // width 40 with line size 3 gives 18 to each side, 36 in all.
            const int halfW = w / 2 - e + 1;
            const int halfH = hgt / 2 - e + 1;
            box = {at.X - halfW, at.Y - halfH, 2 * halfW, 2 * halfH};
            SetAreaPen(s, sel);
            if (const TKorBrush* brush = AreaBrush(s, sel))
                canvas_.FillRectangle(brush, box);
            canvas_.DrawRectangleI(&pen_, box);
        }
        // These are the edges of the box as drawn, after limits and line size, not those of the
        // mapped element.
        rect.DrawLastPixelRect = {box.X, box.Y, box.X + box.Width, box.Y + box.Height};
    }

    // The vertices' own styles and flags play no part.
    void DrawPolyline(TVectorPolyLineImpl& line, const TVectorObjectStyleImpl& inherited, bool selected)
    {
        std::unique_ptr<TVectorObjectStyleImpl> own;
        const TVectorObjectStyleImpl& s = StyleOf(line, inherited, own);
        const bool sel = selected || line.DrawSelected;
        const int32_t count = line.Count();
        // The buffer grows and never shrinks, so it may hold points of an earlier figure; n, not
        // its size, tells how many are valid.
        if (buffer_.size() < std::size_t(count))
            buffer_.resize(std::size_t(count));
        int n = 0;
        for (int32_t i = 0; i < count; ++i) {
            const TVectorObjectImpl* v = line.Item(i);
            // Other kinds of vertex are left out, so n can be smaller than count. The cast serves
            // text vertices as well and needs the text class to derive from the point class.
            if (v->VectorType() == vecPoint || v->VectorType() == vecText)
                buffer_[std::size_t(n++)] = Map(static_cast<const TVectorPointImpl*>(v)->Pos());
        }
        // A polygon takes the area settings and is closed and filled; an open polyline takes the
        // line settings.
        if (line.VectorType() == vecPolygon) {
            SetAreaPen(s, sel);
            if (const TKorBrush* brush = AreaBrush(s, sel))
                canvas_.FillPolygon(brush, buffer_.data(), n, platform::imaging::FillModeWinding);
            canvas_.DrawPolygon(&pen_, buffer_.data(), n);
        } else {
            SetOutlinePen(s.Get_Line_Style(), s.Get_Line_Size(), s.Get_Line_Color(), s.Get_Line_ColorSel(), sel);
            canvas_.DrawLines(&pen_, buffer_.data(), n);
        }
    }

    TDoubleRect src_;
    TKorCanvas& canvas_;
    double srcW_ = 0, srcH_ = 0, dstW_ = 0, dstH_ = 0;
    int dstLeft_ = 0, dstTop_ = 0;
    TKorPen pen_;
    TKorSolidBrush solid_;
    TKorHatchBrush hatch_;
    std::vector<TGPPoint> buffer_;
};

} // namespace

void DrawVectorList(TVectorListImpl& list, const TDoubleRect& sourceArea, QPainter* dc, const TIntegerRect& destArea,
                    int32_t quality, const TVectorObjectStyleImpl& defaultStyle)
{
    // Extents of zero must stop here, since the painter divides by the source width and height.
    if (!dc || sourceArea.Right == sourceArea.Left || sourceArea.Top == sourceArea.Bottom ||
        destArea.Right == destArea.Left || destArea.Bottom == destArea.Top)
        return;
    const std::unique_ptr<TKorCanvas> canvas = TKorCanvas::CreateFromDC(dc);
    // With error checks off, a failing primitive does not end the drawing of the elements after
    // it.
    canvas->SetCheckErrors(false);
    SetCanvasQuality(canvas.get(), uint8_t(quality));
    // The painter computes in pixels, so the canvas must not scale by another unit.
    canvas->SetPageUnit(platform::imaging::UnitPixel);
    TVectorPainter painter(sourceArea, destArea, *canvas);
    // Starts unselected; the list's own DrawSelected flag still counts inside DrawSet.
    painter.DrawSet(list, defaultStyle, false);
}
