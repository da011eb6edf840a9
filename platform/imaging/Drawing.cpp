/*
 * Draws shapes, text and pictures through Qt's QPainter behind a flat set of functions that return
 * a Status. A Graphics comes from a bitmap, a paint device or a painter the caller already has;
 * each drawing call checks it with Usable, turns the Pen or Brush into its Qt counterpart and
 * paints at once. World transform and page unit are stored in the Graphics and combined into the
 * painter's transform whenever either is set. Pictures take a longer way through DrawImagePart,
 * which picks between a reduced JPEG decode, a fixed-point colour matrix and a general path. Work
 * on a bitmap is finished only when its Graphics is destroyed, since that is when a converted copy
 * is written back and the image is marked as changed.
 */
#include "platform/imaging/Drawing.h"

#include "platform/imaging/ImagingInternal.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::imaging {

// State of one drawing target. For a bitmap, image, view and owned are set; for a paint device
// only owned; for a caller's painter neither, and painter is merely borrowed. Whenever owned is
// set, painter points to it. The painter holds the address of view, so a Graphics must stay where
// it was allocated.
class Graphics {
public:
    ImagePtr image;                  // bitmap drawn on, or null
    QImage view;                     // over the bitmap's pixels, or a converted copy
    bool copy = false;               // view is a copy to write back
    std::unique_ptr<QPainter> owned; // painter made here
    QPainter* painter = nullptr;
    // Set between GetDC and ReleaseDC, while the caller paints with the painter directly. Usable
    // is false during that time, so the drawing functions refuse to run.
    bool dcOut = false;
    Unit pageUnit = UnitDisplay;
    // The world transform without the page unit's scale. Keeping the two apart lets either be
    // replaced without undoing the other.
    QTransform world;
    InterpolationMode interpolation = InterpolationModeDefault;

    ~Graphics()
    {
        // Ended before the pixels are read back, as an active painter still works on view. A
        // borrowed painter is left active for its owner.
        if (owned)
            owned->end();
        // The lock is taken only now and covers write-back and change mark together, so other
        // holders of the mutex see both or neither. For 48- and 64-bit bitmaps the write-back is
        // the only moment at which the drawing reaches the image.
        if (image) {
            std::lock_guard guard(image->mutex);
            if (copy)
                FromQImage(*image, view);
            image->MarkChanged();
        }
    }

    // Computes the painter's transform afresh from world and pageUnit, so repeated calls do not
    // accumulate scale. It must follow every change of either field.
    void ApplyTransform()
    {
        // A bitmap's own resolution wins over what the paint device reports; 96 serves a painter
        // without a device. The horizontal value is used for both axes.
        double dpi = painter->device() ? painter->device()->logicalDpiX() : 96;
        if (image)
            dpi = image->dpiX;
        // Device pixels per page unit. At 96 dpi a point is 96 / 72 = 1.333 pixels, an inch 96, a
        // document unit 96 / 300 = 0.32 and a millimetre 96 / 25.4 = 3.78. The remaining units
        // stay at one pixel.
        double scale = 1;
        switch (pageUnit) {
        case UnitPoint: scale = dpi / 72; break;
        case UnitInch: scale = dpi; break;
        case UnitDocument: scale = dpi / 300; break;
        case UnitMillimeter: scale = dpi / 25.4; break;
        default: break;
        }
        // Qt multiplies row vectors, so the left factor acts first: world works in page units and
        // the result is then scaled to pixels. With inches at 96 dpi, a world translation of 2
        // moves the drawing by 192 pixels.
        painter->setWorldTransform(world * QTransform::fromScale(scale, scale));
    }
};

// Deletion has to happen where Graphics is a complete type, because its destructor does the
// write-back.
void GraphicsDeleter::operator()(Graphics* graphics) const { delete graphics; }

namespace {

// fromRgba keeps the alpha byte; QColor's constructor from a QRgb would make the colour opaque.
QColor Color(ARGB c) { return QColor::fromRgba(c); }

// Builds the Qt pen anew for each call, so later changes to the Pen show in the next drawing.
// Joins other than bevel and round become miter, and dash styles without a case stay solid. A
// width of 0 gives Qt's cosmetic pen, one pixel wide under any transform.
QPen MakePen(const Pen* pen)
{
    if (!pen)
        return QPen(Qt::NoPen);
    QPen p(Color(pen->color));
    p.setWidthF(pen->width);
    p.setJoinStyle(pen->join == LineJoinBevel ? Qt::BevelJoin : pen->join == LineJoinRound ? Qt::RoundJoin : Qt::MiterJoin);
    switch (pen->dash) {
    case DashStyleDash: p.setStyle(Qt::DashLine); break;
    case DashStyleDot: p.setStyle(Qt::DotLine); break;
    case DashStyleDashDot: p.setStyle(Qt::DashDotLine); break;
    case DashStyleDashDotDot: p.setStyle(Qt::DashDotDotLine); break;
    default: break;
    }
    return p;
}

// Our own 8 x 8 cells of the hatch patterns, in the order of their numbers.
constexpr uint8_t HatchPatterns[53][8] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
    {0x80, 0, 0, 0, 0x08, 0, 0, 0},
    {0x80, 0, 0x08, 0, 0x80, 0, 0x08, 0},
    {0x88, 0, 0x22, 0, 0x88, 0, 0x22, 0},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11},
    {0xAA, 0x54, 0xAA, 0x45, 0xAA, 0x54, 0xAA, 0x45},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55},
    {0xEE, 0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD},
    {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
    {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF},
    {0x7F, 0xFF, 0xF7, 0xFF, 0x7F, 0xFF, 0xF7, 0xFF},
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99},
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99},
    {0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83},
    {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1},
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
    {0xFF, 0, 0, 0, 0xFF, 0, 0, 0},
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
    {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},
    {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},
    {0, 0, 0x88, 0x44, 0x22, 0x11, 0, 0},
    {0, 0, 0x11, 0x22, 0x44, 0x88, 0, 0},
    {0xF0, 0, 0, 0, 0x0F, 0, 0, 0},
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x10, 0x02, 0x20, 0x01, 0x08, 0x40, 0x04},
    {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D},
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18},
    {0, 0x18, 0xA4, 0x03, 0, 0x18, 0xA4, 0x03},
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51},
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},
    {0, 0x10, 0x08, 0x10, 0, 0x01, 0x80, 0x01},
    {0xAA, 0, 0x80, 0, 0x80, 0, 0x80, 0},
    {0x80, 0, 0x22, 0, 0x08, 0, 0x22, 0},
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},
    {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99},
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},
    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01},
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0},
};

// Makes a solid brush or an 8 x 8 texture that Qt repeats. The caller must have checked brush for
// null.
QBrush MakeBrush(const Brush* brush)
{
    // A hatch number outside the range is how a solid brush is told from a hatched one. The check
    // also guards the table index below.
    if (brush->hatch < HatchStyleMin || brush->hatch > HatchStyleMax)
        return QBrush(Color(brush->color));
    QImage cell(8, 8, QImage::Format_ARGB32);
    const uint8_t* rows = HatchPatterns[brush->hatch];
    // The top bit of a row byte is the leftmost pixel: x = 0 tests bit 7 and x = 7 tests bit 0, so
    // a byte of 0x80 would colour only the first pixel. Set bits take color, clear bits backColor,
    // each with its own alpha.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            cell.setPixel(x, y, (rows[y] >> (7 - x)) & 1 ? brush->color : brush->backColor);
    return QBrush(cell);
}

QPolygonF MakePolygon(const Point* points, int count)
{
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i)
        polygon << QPointF(points[i].X, points[i].Y);
    return polygon;
}

// The common precondition of the drawing calls. A borrowed painter that its owner has ended is
// caught by isActive; one that has been destroyed is not, so it must outlive the Graphics.
bool Usable(Graphics* g) { return g && g->painter && g->painter->isActive() && !g->dcOut; }

// A colour matrix that only scales alpha (the identity but for its alpha factor).
bool AlphaOnly(const ColorMatrix& m)
{
    // Compares exactly: an entry that is off by a rounding error sends the picture to the general
    // path, which handles it at lower speed.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (!(i == 3 && j == 3) && m.m[i][j] != (i == j ? 1.f : 0.f))
                return false;
    return true;
}

// Colour key, colour matrix and gamma applied to a copy of the source pixels.
QImage Adjusted(QImage picture, const ImageAttributes* a)
{
    // Attributes with nothing switched on leave the picture in its own format, without a
    // conversion.
    if (!a || (!a->colorKey && !a->colorMatrix && !a->gamma))
        return picture;
    // Straight alpha is needed here: in a premultiplied format the key and the matrix would see
    // colours already scaled by alpha. The writable scanLine calls below detach the pixels from
    // any other QImage that shares them.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    if (a->colorMatrix && !a->colorKey && !a->gamma && AlphaOnly(a->matrix)) {
        // The same values as the general path below, looked up per alpha value (opacity of
        // whole layers, a full screen each time).
        uint8_t alpha[256];
        // With a factor of 0.5, alpha 100 becomes 50 and alpha 255 becomes 127.5, which lround
        // takes to 128. Factors above 1 saturate at 255.
        for (int v = 0; v < 256; ++v)
            alpha[v] = uint8_t(std::lround(std::clamp(v / 255.f * a->matrix.m[3][3], 0.f, 1.f) * 255));
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = (row[x] & 0x00FFFFFFu) | uint32_t(alpha[qAlpha(row[x])]) << 24;
        }
        return picture;
    }
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            QRgb c = row[x];
            float v[4] = {qRed(c) / 255.f, qGreen(c) / 255.f, qBlue(c) / 255.f, qAlpha(c) / 255.f};
            // Multiplies the row vector (red, green, blue, alpha, 1) by the matrix, so m[i][j]
            // says how much of input i goes into output j, and row 4 holds offsets where 1 is full
            // intensity. The results go to r first because each sum needs all the old values. The
            // fifth column is not read.
            if (a->colorMatrix) {
                float r[4];
                for (int j = 0; j < 4; ++j)
                    r[j] = v[0] * a->matrix.m[0][j] + v[1] * a->matrix.m[1][j] + v[2] * a->matrix.m[2][j] +
                           v[3] * a->matrix.m[3][j] + a->matrix.m[4][j];
                // Clamped before the gamma step: pow of a negative number with a fractional
                // exponent is not a number.
                for (int j = 0; j < 4; ++j)
                    v[j] = std::clamp(r[j], 0.f, 1.f);
            }
            // The stored value is the exponent itself and alpha is left out. With 2, a level of
            // 128 gives (128 / 255)² * 255 = 64.25, stored as 64.
            if (a->gamma)
                for (int j = 0; j < 3; ++j)
                    v[j] = std::pow(v[j], a->gammaValue);
            int out[4];
            for (int j = 0; j < 4; ++j)
                out[j] = int(std::lround(v[j] * 255));
            // The key is compared with the untouched source pixel c, so matrix and gamma cannot
            // move a colour into or out of the range. Both bounds are inclusive, the key's alpha
            // is ignored, and all three channels must match. A match overrides whatever alpha the
            // matrix gave.
            if (a->colorKey) {
                auto in = [](int value, int low, int high) { return value >= low && value <= high; };
                if (in(qRed(c), qRed(a->keyLow), qRed(a->keyHigh)) && in(qGreen(c), qGreen(a->keyLow), qGreen(a->keyHigh)) &&
                    in(qBlue(c), qBlue(a->keyLow), qBlue(a->keyHigh)))
                    out[3] = 0;
            }
            row[x] = qRgba(out[0], out[1], out[2], out[3]);
        }
    }
    return picture;
}

// The colour matrix (and gamma) of Adjusted in fixed point, for the common case of an
// opaque 24- or 32-bit picture drawn 1:1 onto a bitmap of its size with an opaque result,
// where drawing is a plain store. The products of each pixel are summed in 1/16384 of a
// level and rounded once; the gamma curve is a table of 1/256 of a level, except below one
// level, where it is steep and computed as Adjusted does. The results equal Adjusted's but
// where its float sums lie within a hair of a rounding boundary (one level at most).
class FastMatrix {
public:
    // A matrix factor of 1 is stored as 16384, so level 255 is a sum of 255 * 16384 = 4177920.
    static constexpr int Shift = 14;
    static constexpr int GammaSteps = 8; // table entries per level: 1 << GammaSteps

    // False when the matrix or the gamma is outside what the fixed point holds.
    bool Prepare(const ImageAttributes& a)
    {
        // Serves attributes that have gamma only, so that the steps below need no separate case.
        const ColorMatrix identity{{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};
        const ColorMatrix& m = a.colorMatrix ? a.matrix : identity;
        // An opaque pixel must stay opaque: alpha = clamp(m33 + m43) as Adjusted sums it.
        if (m.m[0][3] != 0 || m.m[1][3] != 0 || m.m[2][3] != 0)
            return false;
        const float alpha = std::clamp(1.f * m.m[3][3] + m.m[4][3], 0.f, 1.f);
        // Decided on the rounded byte, as Adjusted stores it: an alpha of 0.999 gives 254.7 and
        // passes as 255, while 0.998 gives 254.5 less a little, rounds to 254 and is refused.
        if (std::lround(alpha * 255) != 255)
            return false;
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                // The limits keep Row's sum inside 32 bits: three products of at most 255 * 64 *
                // 16384 plus a bias of the same bound make 1069547520, about half of what int32_t
                // holds. The negated comparison also refuses NaN.
                if (!(std::abs(m.m[k][j]) <= 64))
                    return false;
                factor[k][j] = int32_t(std::lround(double(m.m[k][j]) * (1 << Shift)));
            }
            // Alpha is 1 for an opaque pixel: its row adds like the offsets.
            const double offset = (double(m.m[3][j]) + double(m.m[4][j])) * 255.0;
            if (!(std::abs(offset) <= 64 * 255))
                return false;
            // The offset is in levels here: 0.1 becomes 25.5 levels and is stored as 25.5 * 16384
            // = 417792.
            bias[j] = int32_t(std::lround(offset * (1 << Shift)));
        }
        // Zero stands for no gamma curve in Level. It cannot collide with a real exponent, as
        // those below 0.3 are refused. It has to be set before the table is filled, because Curve
        // reads it.
        gamma = a.gamma ? a.gammaValue : 0;
        if (a.gamma) {
            if (!(gamma >= 0.3f && gamma <= 16.f))
                return false;
            // Entry i is the curve at i / 256 of a level. The extra entry makes 65281, so that
            // level 255 itself has a place at index 65280.
            table.resize(size_t(255 << GammaSteps) + 1);
            for (size_t i = 0; i < table.size(); ++i)
                table[i] = Curve(float(i) / float(255 << GammaSteps));
        }
        return true;
    }

    // One row: Blue, green, red bytes in (Step bytes a pixel) to blue, green, red (and an
    // opaque alpha when the target has one) out.
    void Row(const uint8_t* in, int inStep, uint8_t* out, int outStep, bool alphaOut, int count) const
    {
        // Changes no member, so several threads may run it on one prepared object for different
        // rows. A fourth input byte is skipped, not read as alpha.
        for (int x = 0; x < count; ++x, in += inStep, out += outStep) {
            const int32_t b = in[0], g = in[1], r = in[2];
            for (int j = 0; j < 3; ++j) {
                // Output j counts red, green, blue while memory holds blue, green, red, hence the
                // store at 2 - j. A red of 200 under the identity sums to 3276800, which Level
                // turns back into 200.
                const int32_t sum = r * factor[0][j] + g * factor[1][j] + b * factor[2][j] + bias[j];
                out[2 - j] = Level(sum);
            }
            if (alphaOut)
                out[3] = 255;
        }
    }

private:
    uint8_t Curve(float v) const { return uint8_t(std::lround(std::clamp(std::pow(v, gamma), 0.f, 1.f) * 255)); }

    // Turns a sum in 1/16384 of a level into the output byte, applying the gamma curve if there is
    // one. The order of the tests matters: both ends are cut off first, so the shifts and the
    // table index below see only sums within 0 to 255 levels.
    uint8_t Level(int32_t sum) const
    {
        if (sum <= 0)
            return gamma ? Curve(0) : 0;
        if (sum >= (255 << Shift))
            return gamma ? table.back() : 255;
        // Adding half a level before the shift rounds to nearest: 100.5 levels are 1646592, plus
        // 8192 and shifted by 14 gives 101.
        if (!gamma)
            return uint8_t((sum + (1 << (Shift - 1))) >> Shift);
        if (sum < (1 << Shift))
            return Curve(float(sum) / float(255 << Shift));
        // One table step is 64 units of the sum, so 32 is added for rounding before the shift by
        // 6. Level 128, a sum of 2097152, finds entry 32768. The largest sum that gets here,
        // 4177919, rounds to index 65280, the last entry.
        return table[size_t((sum + (1 << (Shift - GammaSteps - 1))) >> (Shift - GammaSteps))];
    }

    // Indexed as ColorMatrix is: input channel first, output channel second, both in the order
    // red, green, blue.
    int32_t factor[3][3] = {};
    int32_t bias[3] = {};
    float gamma = 0;
    std::vector<uint8_t> table;
};

// Draws the source 1:1 over the whole target through the fixed-point matrix when the
// case allows it; false leaves the drawing to the general path.
bool DrawMatrixFast(Graphics* g, Image& source, const QRectF& dest, const QRectF& from, const ImageAttributes* a)
{
    // The target must be a bitmap whose own memory is painted on, not a converted copy or a
    // foreign painter. Drawing a bitmap onto itself is excluded, as rows would be read while they
    // are written. The caller holds the source's mutex and has its pixels decoded.
    if (!a || a->colorKey || (!a->colorMatrix && !a->gamma) || !g->image || g->copy || g->image.get() == &source ||
        g->painter != g->owned.get())
        return false;
    const QPainter& p = *g->painter;
    // Any of these painter settings would make the result more than a plain store: a transform
    // moves pixels, a clip leaves some out, and another mode or opacity mixes in what is already
    // there.
    if (!p.worldTransform().isIdentity() || p.hasClipping() || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.opacity() != 1.0)
        return false;
    const QRectF whole(0, 0, source.width, source.height);
    // Source rectangle, destination and target must all be the same full area, so row y of the
    // source is row y of the target and no bounds need checking later.
    if (dest != whole || from != whole || g->view.width() != source.width || g->view.height() != source.height)
        return false;
    int inStep;
    // Only layouts without alpha qualify, since Prepare counts each pixel as opaque. A 32-bit ARGB
    // picture takes the general path even when it happens to be opaque.
    switch (source.format) {
    case PixelFormat24bppRGB: inStep = 3; break;
    case PixelFormat32bppRGB: inStep = 4; break;
    default: return false;
    }
    int outStep;
    bool alphaOut = false;
    // With alpha fixed at 255, straight and premultiplied pixels hold the same bytes, so both
    // layouts can share one case.
    switch (g->view.format()) {
    case QImage::Format_BGR888: outStep = 3; break;
    case QImage::Format_RGB32: outStep = 4, alphaOut = true; break; // Qt keeps 0xFF there
    case QImage::Format_ARGB32: case QImage::Format_ARGB32_Premultiplied: outStep = 4, alphaOut = true; break;
    default: return false;
    }
    FastMatrix matrix;
    if (!matrix.Prepare(*a))
        return false;
    QImage& view = g->view;
    // Fetched once before the bands start: bits() is a call that may detach the image, which must
    // not happen inside the callbacks.
    uint8_t* target = view.bits();
    const qsizetype targetStride = view.bytesPerLine();
    // The bands touch separate rows and share only the const matrix, so they do not depend on each
    // other's order.
    ForEachBand(source.height, int64_t(source.width) * 4, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            matrix.Row(source.Row(y), inStep, target + y * targetStride, outStep, alphaOut, source.width);
    });
    return true;
}

bool HighQuality(InterpolationMode mode)
{
    return mode == InterpolationModeHighQuality || mode == InterpolationModeHighQualityBilinear ||
           mode == InterpolationModeHighQualityBicubic;
}

// The size to which the high-quality modes shrink a picture of Size before it is drawn:
// bilinear sampling alone skips most pixels of a picture drawn at a fraction of its size.
// Empty when nothing is shrunk.
QSize PrefilterSize(const Graphics* g, const QRectF& dest, const QRectF& from, const QSize& size)
{
    // Rotation and shear are left out: the size on the device would no longer follow from the two
    // axes separately. An empty source rectangle has to be caught too, as it is the divisor below.
    const QTransform& device = g->painter->worldTransform();
    if (!HighQuality(g->interpolation) || device.type() > QTransform::TxScale || from.width() <= 0 ||
        from.height() <= 0)
        return {};
    // Mapped through the painter's transform, so world scaling and page unit count towards the
    // reduction. Flipped axes are covered by taking absolute values.
    const QRectF target = device.mapRect(dest);
    // Each axis gets its own ratio, capped at 1 so that nothing is enlarged here. A 4000 x 3000
    // picture drawn whole on 400 x 300 pixels gives 0.1 twice and a size of 400 x 300. The ratio
    // comes from the drawn part but is applied to the full size passed in, and at least one pixel
    // is kept.
    const double sx = std::min(1.0, std::abs(target.width()) / from.width());
    const double sy = std::min(1.0, std::abs(target.height()) / from.height());
    const QSize shrunk(std::max(1, int(std::lround(size.width() * sx))), std::max(1, int(std::lround(size.height() * sy))));
    if (shrunk.width() >= size.width() && shrunk.height() >= size.height())
        return {};
    return shrunk;
}

// The stored pixels seen as a picture without a copy, for the layouts that need no
// conversion; null for the others. Valid while the image is neither changed nor freed.
QImage StoredPixels(const Image& image)
{
    // The image's stride is handed over because its rows may be padded differently from what
    // QImage would assume. Formats not listed here have to go through ToQImage.
    if (image.format == PixelFormat24bppRGB)
        return QImage(image.Row(0), image.width, image.height, image.stride, QImage::Format_BGR888);
    if (image.format == PixelFormat32bppARGB)
        return QImage(image.Row(0), image.width, image.height, image.stride, QImage::Format_ARGB32);
    return {};
}

// Carries a source rectangle over to a resized picture, so that it still covers the same part of
// the motif.
QRectF Scaled(const QRectF& r, double fx, double fy) { return QRectF(r.x() * fx, r.y() * fy, r.width() * fx, r.height() * fy); }

// All picture drawing ends here. Under the source's lock it obtains pixels by the cheapest route
// that fits, then adjusts and shrinks them if that is still to be done, and lets the painter place
// the result. Throughout, from must describe the drawn part in the coordinates of the current
// picture, so each resize has to be followed by a matching Scaled.
Status DrawImagePart(Graphics* g, const ImagePtr& image, const QRectF& dest, const QRectF& source,
                     const ImageAttributes* attributes)
{
    if (!Usable(g) || !image)
        return InvalidParameter;
    QImage picture;
    QRectF from;
    bool shrunk = false;
    {
        // Held while the source's pixels are read or converted. The adjusting, shrinking and
        // painting after this block work on picture and run without it.
        std::lock_guard guard(image->mutex);
        if (image->locked)
            return WrongState;
        const QRect whole(0, 0, image->width, image->height);
        // The source grows outward to whole pixels and is clipped to the picture. A source of x =
        // 10.5 and width 20 covers pixels 10 to 30, so area starts at 10 with a width of 21, and
        // from starts at 0.5 within it.
        const QRect area = source.toAlignedRect().intersected(whole);
        // Nothing of the picture is hit, so nothing is drawn, but the pixels are still decoded so
        // that a broken picture reports its error.
        if (area.isEmpty())
            return image->EnsurePixels();
        from = QRectF(source.x() - area.x(), source.y() - area.y(), source.width(), source.height());
        const bool plain = !attributes || (!attributes->colorKey && !attributes->colorMatrix && !attributes->gamma);
        // Based on the unadjusted area, for the routes that shrink directly from stored pixels. It
        // is worked out again further down for pictures that take the general route.
        const QSize size = PrefilterSize(g, dest, from, area.size());
        QImage stored;
        Image reduced;
        if (!size.isEmpty() && plain && area == whole && !image->decoded && image->sourceKind == SourceKind::Jpeg) {
            // A JPEG not yet decoded is decoded at the smallest DCT scale that still holds
            // twice the shrunk size, which the smooth scaling below cannot tell apart from
            // the whole picture; the picture itself stays undecoded.
            if (Status s = image->EnsureSource(); s != Ok)
                return s;
            reduced.source = image->source;
            // The colour management setting has to go along, since the profile is applied during
            // decoding; otherwise the small drawing could differ in colour from the full picture.
            reduced.useICM = image->useICM;
            // If either step fails, stored stays null and the full decode below takes over, so an
            // error here is not reported. For 400 x 300 on the device, at least 800 x 600 is asked
            // for.
            if (ReadHeader(reduced) == Ok && DecodePixels(reduced, 2 * size.width(), 2 * size.height()) == Ok) {
                stored = StoredPixels(reduced);
                if (stored.isNull())
                    stored = ToQImage(reduced);
                // Moves from onto the reduced pixels. If 4000 x 3000 was decoded as 1000 x 750, a
                // width of 4000 becomes 1000, and the scaling after this block turns that into
                // 400.
                from = Scaled(from, double(reduced.width) / area.width(), double(reduced.height) / area.height());
            }
        }
        if (stored.isNull()) {
            if (Status s = image->EnsurePixels(); s != Ok)
                return s;
            // Gets the caller's rectangles rather than from, because it compares them with the
            // full picture. On success the pixels are already in the target, so nothing is left to
            // paint.
            if (DrawMatrixFast(g, *image, dest, source, attributes))
                return Ok;
            // Only an unadjusted whole picture may skip ToQImage: a colour key or matrix must see
            // the pixels before shrinking blends them.
            if (!size.isEmpty() && plain && area == whole)
                stored = StoredPixels(*image);
        }
        if (!stored.isNull()) {
            // A whole picture shrunk straight from its pixels, without a converted copy.
            from = Scaled(from, double(size.width()) / stored.width(), double(size.height()) / stored.height());
            // Smooth scaling averages the pixels it merges, whereas the painter's sampling would
            // read only a few of them.
            picture = stored.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            shrunk = true;
        } else {
            picture = ToQImage(*image);
            // The converted pixels are this call's own: a part is cut out, the whole is used as is.
            if (area != whole)
                picture = picture.copy(area);
        }
    }
    if (!shrunk) {
        // Adjusting comes before shrinking, because a colour key has to meet the original colours:
        // averaged edge pixels would no longer match it.
        picture = Adjusted(picture, attributes);
        const QSize size = PrefilterSize(g, dest, from, picture.size());
        if (!size.isEmpty()) {
            const double fx = double(size.width()) / picture.width(), fy = double(size.height()) / picture.height();
            picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            from = Scaled(from, fx, fy);
        }
    }
    // Handles what is left of the scaling, such as enlargement, rotation or fractional edges,
    // according to the render hint from SetInterpolationMode.
    g->painter->drawImage(dest, picture, from);
    return Ok;
}

// Takes the first of the preferred families that is installed, compared without case, and
// otherwise the family of the system's general font, so a name is found even when none of them
// exists.
QString GenericSansSerifName()
{
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
        if (families.contains(QString::fromLatin1(name), Qt::CaseInsensitive))
            return QString::fromLatin1(name);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

} // namespace

Status CreatePen1(ARGB color, float width, Unit unit, std::unique_ptr<Pen>& pen)
{
    // Written as a negated comparison so that NaN is refused along with negative widths. Zero is
    // accepted.
    if (!(width >= 0))
        return InvalidParameter;
    pen = std::make_unique<Pen>(Pen{color, width, unit, PenAlignmentCenter, LineJoinMiter});
    return Ok;
}
Status SetPenMode(Pen* pen, PenAlignment alignment)
{
    if (!pen || alignment < 0 || alignment > 4)
        return InvalidParameter;
    pen->alignment = alignment;
    return Ok;
}
Status SetPenColor(Pen* pen, ARGB color)
{
    if (!pen)
        return InvalidParameter;
    pen->color = color;
    return Ok;
}
Status SetPenLineJoin(Pen* pen, LineJoin join)
{
    // The highest accepted value has no case of its own in MakePen and is drawn as a miter.
    if (!pen || join < 0 || join > 3)
        return InvalidParameter;
    pen->join = join;
    return Ok;
}
Status SetPenWidth(Pen* pen, float width)
{
    if (!pen || !(width >= 0))
        return InvalidParameter;
    pen->width = width;
    return Ok;
}
Status CreateSolidFill(ARGB color, std::unique_ptr<Brush>& brush)
{
    brush = std::make_unique<Brush>(Brush{color});
    return Ok;
}

Status SetPenDashStyle(Pen* pen, DashStyle style)
{
    // Limited to the styles MakePen can draw; a higher number would come out as a solid line
    // through its default case.
    if (!pen || style < DashStyleSolid || style > DashStyleDashDotDot)
        return InvalidParameter;
    pen->dash = style;
    return Ok;
}

Status GetPenWidth(const Pen* pen, float* width)
{
    if (!pen || !width)
        return InvalidParameter;
    *width = pen->width;
    return Ok;
}

Status SetSolidFillColor(Brush* brush, ARGB color)
{
    if (!brush)
        return InvalidParameter;
    // On a hatch brush this changes the pattern's foreground, since MakeBrush uses the same field
    // for set bits.
    brush->color = color;
    return Ok;
}

Status CreateHatchBrush(int32_t hatch, ARGB foreColor, ARGB backColor, std::unique_ptr<Brush>& brush)
{
    // Refused here because MakeBrush would otherwise silently take the brush for a solid one.
    if (hatch < HatchStyleMin || hatch > HatchStyleMax)
        return InvalidParameter;
    brush = std::make_unique<Brush>(Brush{foreColor, hatch, backColor});
    return Ok;
}

const uint8_t* HatchPattern(int32_t hatch)
{
    // The result points to eight bytes of a static table, one per row, which the caller must not
    // free. Null means that there is no such hatch.
    return hatch < HatchStyleMin || hatch > HatchStyleMax ? nullptr : HatchPatterns[hatch];
}

Status CreateFontFamilyFromName(const QString& name, const void*, std::unique_ptr<FontFamily>& family)
{
    // Only a full match of the name counts, apart from case, and the family keeps the installed
    // spelling. When nothing matches, the caller's pointer is left as it was.
    for (const QString& f : QFontDatabase::families())
        if (f.compare(name, Qt::CaseInsensitive) == 0) {
            family = std::make_unique<FontFamily>(FontFamily{f});
            return Ok;
        }
    return FontFamilyNotFound;
}
Status GetGenericFontFamilySansSerif(std::unique_ptr<FontFamily>& family)
{
    family = std::make_unique<FontFamily>(FontFamily{GenericSansSerifName()});
    return Ok;
}
Status CreateFont(const FontFamily* family, float emSize, int32_t style, Unit unit, std::unique_ptr<Font>& font)
{
    // UnitDisplay gives no usable measure for a font size. The negated test refuses zero, negative
    // sizes and NaN.
    if (!family || !(emSize > 0) || unit == UnitDisplay)
        return InvalidParameter;
    font = std::make_unique<Font>(Font{family->name, emSize, style, unit});
    return Ok;
}
Status CreateStringFormat(int32_t flags, uint16_t language, std::unique_ptr<StringFormat>& format)
{
    format = std::make_unique<StringFormat>();
    format->flags = flags;
    format->language = language;
    return Ok;
}
Status SetStringFormatAlign(StringFormat* format, StringAlignment alignment)
{
    if (!format || alignment < 0 || alignment > 2)
        return InvalidParameter;
    format->alignment = alignment;
    return Ok;
}
Status SetStringFormatLineAlign(StringFormat* format, StringAlignment alignment)
{
    if (!format || alignment < 0 || alignment > 2)
        return InvalidParameter;
    format->lineAlignment = alignment;
    return Ok;
}
Status SetStringFormatTrimming(StringFormat* format, StringTrimming trimming)
{
    if (!format || trimming < 0 || trimming > 5)
        return InvalidParameter;
    format->trimming = trimming;
    return Ok;
}

Status CreatePath(FillMode mode, std::unique_ptr<GraphicsPath>& path)
{
    path = std::make_unique<GraphicsPath>();
    // Any value other than winding gives the alternate rule.
    path->path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return Ok;
}
Status AddPathLine(GraphicsPath* path, float x1, float y1, float x2, float y2)
{
    if (!path)
        return InvalidParameter;
    // A line that starts where the last one ended continues the figure, so the corner gets a
    // proper join; any other start opens a new figure. The count is checked because an empty path
    // also reports (0, 0) as its position.
    if (path->path.elementCount() == 0 || path->path.currentPosition() != QPointF(x1, y1))
        path->path.moveTo(x1, y1);
    path->path.lineTo(x2, y2);
    return Ok;
}

// Path operations need real geometry, so an unbounded region is a square reaching 4194304 (2 to
// the 22nd) units from the origin each way. Excluding a rectangle from it leaves that square with
// a hole.
static const QRectF InfiniteRect(-4194304, -4194304, 8388608, 8388608);

Status CreateRegion(std::unique_ptr<Region>& region)
{
    region = std::make_unique<Region>();
    region->path.addRect(InfiniteRect);
    region->infinite = true;
    return Ok;
}
Status CombineRegionRect(Region* region, const RectF& rect, CombineMode mode)
{
    if (!region)
        return InvalidParameter;
    QPainterPath r;
    r.addRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    // Complement is the reverse of Exclude: it keeps what lies in the rectangle but not in the
    // region. An unknown mode returns before anything is changed.
    switch (mode) {
    case CombineModeReplace: region->path = r; break;
    case CombineModeIntersect: region->path = region->path.intersected(r); break;
    case CombineModeUnion: region->path = region->path.united(r); break;
    case CombineModeXor: region->path = region->path.united(r).subtracted(region->path.intersected(r)); break;
    case CombineModeExclude: region->path = region->path.subtracted(r); break;
    case CombineModeComplement: region->path = r.subtracted(region->path); break;
    default: return InvalidParameter;
    }
    region->infinite = false;
    return Ok;
}
Status CombineRegionRectI(Region* region, const Rect& rect, CombineMode mode)
{
    return CombineRegionRect(region, RectF{float(rect.X), float(rect.Y), float(rect.Width), float(rect.Height)}, mode);
}
Status SetEmpty(Region* region)
{
    if (!region)
        return InvalidParameter;
    // An empty path encloses nothing, so FillRegion then paints nothing.
    region->path = QPainterPath();
    region->infinite = false;
    return Ok;
}
Status CreateMatrix(std::unique_ptr<Matrix>& matrix)
{
    matrix = std::make_unique<Matrix>();
    return Ok;
}
// Prepend applies the new operation before the matrix; with row vectors that is new * old.
Status TranslateMatrix(Matrix* matrix, float dx, float dy, MatrixOrder order)
{
    if (!matrix)
        return InvalidParameter;
    QTransform t = QTransform::fromTranslate(dx, dy);
    // On a matrix that scales by 2, a prepended translation of 10 takes x = 0 to 20, as the shift
    // is scaled too; an appended one takes it to 10.
    matrix->transform = order == MatrixOrderPrepend ? t * matrix->transform : matrix->transform * t;
    return Ok;
}
Status RotateMatrix(Matrix* matrix, float angle, MatrixOrder order)
{
    if (!matrix)
        return InvalidParameter;
    QTransform t;
    // The angle is in degrees and, with y pointing down, turns clockwise.
    t.rotate(angle);
    matrix->transform = order == MatrixOrderPrepend ? t * matrix->transform : matrix->transform * t;
    return Ok;
}
Status CreateImageAttributes(std::unique_ptr<ImageAttributes>& attributes)
{
    attributes = std::make_unique<ImageAttributes>();
    return Ok;
}
Status SetImageAttributesColorKeys(ImageAttributes* a, ColorAdjustType, bool enable, ARGB low, ARGB high)
{
    if (!a)
        return InvalidParameter;
    // Stored as given, even if a low channel exceeds its high one, in which case no pixel matches.
    // The Adjusted function compares the colour channels only.
    a->colorKey = enable, a->keyLow = low, a->keyHigh = high;
    return Ok;
}
Status SetImageAttributesColorMatrix(ImageAttributes* a, ColorAdjustType, bool enable, const ColorMatrix* matrix,
                                     const ColorMatrix*, ColorMatrixFlags)
{
    // A null matrix is accepted when switching off; the stored one is then kept but not applied.
    if (!a || (enable && !matrix))
        return InvalidParameter;
    a->colorMatrix = enable;
    if (matrix)
        a->matrix = *matrix;
    return Ok;
}
Status SetImageAttributesGamma(ImageAttributes* a, ColorAdjustType, bool enable, float gamma)
{
    // Enabling needs a positive exponent, and NaN fails the test as well. When disabling, any
    // value is stored and not used.
    if (!a || (enable && !(gamma > 0)))
        return InvalidParameter;
    a->gamma = enable, a->gammaValue = gamma;
    return Ok;
}

Status GetImageGraphicsContext(const ImagePtr& image, GraphicsPtr& graphics)
{
    if (!image)
        return InvalidParameter;
    std::lock_guard guard(image->mutex);
    if (image->locked)
        return WrongState;
    QImage::Format format;
    bool copy = false;
    // Formats that QPainter can paint on are used in place. The 48- and 64-bit ones are drawn
    // through an 8-bit ARGB copy, which the destructor converts back, so the whole image passes
    // through 8 bits a channel even where nothing was drawn.
    switch (image->format) {
    case PixelFormat16bppRGB555: format = QImage::Format_RGB555; break;
    case PixelFormat16bppRGB565: format = QImage::Format_RGB16; break;
    case PixelFormat24bppRGB: format = QImage::Format_BGR888; break;
    case PixelFormat32bppRGB: format = QImage::Format_RGB32; break;
    case PixelFormat32bppARGB: format = QImage::Format_ARGB32; break;
    case PixelFormat32bppPARGB: format = QImage::Format_ARGB32_Premultiplied; break;
    case PixelFormat48bppRGB: case PixelFormat64bppARGB: case PixelFormat64bppPARGB:
        format = QImage::Format_ARGB32, copy = true;
        break;
    default: return OutOfMemory; // indexed, 16-bit grey, ARGB1555
    }
    // Has to come before the view is made, as the view is built from the image's pixel buffer.
    if (Status s = image->EnsurePixels(); s != Ok)
        return s;
    // Made only after the last step that can fail, because destroying a Graphics with an image
    // marks that image as changed.
    GraphicsPtr g(new Graphics);
    g->image = image;
    g->copy = copy;
    // Without a copy the view borrows the image's buffer. The image kept in the Graphics holds
    // that memory, but the buffer must not be reallocated while the Graphics exists.
    g->view = copy ? ToQImage(*image) : QImage(image->bits.data(), image->width, image->height, image->stride, format);
    // Qt counts dots per metre: 96 dpi / 0.0254 gives 3780. DrawString relies on this, as it asks
    // the device for its dpi to size fonts.
    g->view.setDotsPerMeterX(qRound(image->dpiX / 0.0254));
    g->view.setDotsPerMeterY(qRound(image->dpiY / 0.0254));
    g->owned = std::make_unique<QPainter>(&g->view);
    g->painter = g->owned.get();
    graphics = std::move(g);
    return Ok;
}

Status CreateFromPainter(QPainter* painter, GraphicsPtr& graphics)
{
    // The painter stays the caller's and must be active already, since nothing here begins or ends
    // it.
    if (!painter || !painter->isActive())
        return InvalidParameter;
    GraphicsPtr g(new Graphics);
    g->painter = painter;
    // Taken over so that later translations and rotations build on the transform the caller had
    // set up.
    g->world = painter->worldTransform();
    graphics = std::move(g);
    return Ok;
}

Status CreateFromPaintDevice(QPaintDevice* device, GraphicsPtr& graphics)
{
    if (!device)
        return InvalidParameter;
    GraphicsPtr g(new Graphics);
    g->owned = std::make_unique<QPainter>();
    // Begun explicitly because begin reports whether the device can be painted on, which the
    // constructor does not.
    if (!g->owned->begin(device))
        return GenericError;
    g->painter = g->owned.get();
    graphics = std::move(g);
    return Ok;
}

void DeleteGraphics(GraphicsPtr& graphics) { graphics.reset(); }

Status GraphicsClear(Graphics* g, ARGB color)
{
    if (!Usable(g))
        return InvalidParameter;
    // Saved so that transform and composition mode return to what they were. The transform is
    // reset because the rectangle is in device pixels.
    g->painter->save();
    g->painter->resetTransform();
    // Replaces the pixels instead of blending, so clearing with a transparent colour really
    // erases. A clip that is set still limits the area.
    g->painter->setCompositionMode(QPainter::CompositionMode_Source);
    QRect all = g->painter->device() ? QRect(0, 0, g->painter->device()->width(), g->painter->device()->height()) : QRect();
    g->painter->fillRect(all, Color(color));
    g->painter->restore();
    return Ok;
}

Status DrawCurveI(Graphics* g, const Pen* pen, const Point* points, int count)
{
    if (!Usable(g) || !pen || !points || count < 2)
        return InvalidParameter;
    // Cardinal spline with the default tension 0.5.
    const double t = 0.5 / 3;
    // Each pair of neighbouring points becomes one cubic Bézier whose control points lie a sixth
    // of the way along the chord between the points on either side. Segments meeting at a point
    // share that chord's direction, so the curve has no corners there.
    QPainterPath path(QPointF(points[0].X, points[0].Y));
    for (int i = 0; i + 1 < count; ++i) {
        // At the ends the missing neighbour is replaced by the end point itself. For (0,0),
        // (30,0), (60,30) the first segment gets the control points (0,0) + (30,0) / 6 = (5,0) and
        // (30,0) - (60,30) / 6 = (20,-5).
        QPointF p0(points[std::max(i - 1, 0)].X, points[std::max(i - 1, 0)].Y), p1(points[i].X, points[i].Y);
        QPointF p2(points[i + 1].X, points[i + 1].Y), p3(points[std::min(i + 2, count - 1)].X, points[std::min(i + 2, count - 1)].Y);
        path.cubicTo(p1 + t * (p2 - p0), p2 - t * (p3 - p1), p2);
    }
    g->painter->strokePath(path, MakePen(pen));
    return Ok;
}

Status DrawEllipse(Graphics* g, const Pen* pen, float x, float y, float width, float height)
{
    if (!Usable(g) || !pen)
        return InvalidParameter;
    g->painter->setPen(MakePen(pen));
    // Pen and brush persist in the painter, so a brush set earlier has to be removed or the
    // outline would be filled.
    g->painter->setBrush(Qt::NoBrush);
    g->painter->drawEllipse(QRectF(x, y, width, height));
    return Ok;
}

Status DrawLinesI(Graphics* g, const Pen* pen, const Point* points, int count)
{
    if (!Usable(g) || !pen || !points || count < 2)
        return InvalidParameter;
    QPolygonF polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPointF(points[i].X, points[i].Y);
    g->painter->setPen(MakePen(pen));
    // An open line: last and first point are not joined, and no brush is involved.
    g->painter->drawPolyline(polygon);
    return Ok;
}

Status DrawPath(Graphics* g, const Pen* pen, const GraphicsPath* path)
{
    if (!Usable(g) || !pen || !path)
        return InvalidParameter;
    g->painter->strokePath(path->path, MakePen(pen));
    return Ok;
}

Status DrawRectangle(Graphics* g, const Pen* pen, float x, float y, float width, float height)
{
    if (!Usable(g) || !pen)
        return InvalidParameter;
    g->painter->setPen(MakePen(pen));
    g->painter->setBrush(Qt::NoBrush);
    g->painter->drawRect(QRectF(x, y, width, height));
    return Ok;
}

Status DrawRectangleI(Graphics* g, const Pen* pen, int x, int y, int width, int height)
{
    return DrawRectangle(g, pen, float(x), float(y), float(width), float(height));
}

Status FillEllipseI(Graphics* g, const Brush* brush, int x, int y, int width, int height)
{
    if (!Usable(g) || !brush)
        return InvalidParameter;
    QPainterPath path;
    path.addEllipse(QRectF(x, y, width, height));
    // fillPath ignores the painter's pen, so an outline left over from an earlier call is not
    // drawn.
    g->painter->fillPath(path, MakeBrush(brush));
    return Ok;
}

Status FillPath(Graphics* g, const Brush* brush, const GraphicsPath* path)
{
    if (!Usable(g) || !brush || !path)
        return InvalidParameter;
    g->painter->fillPath(path->path, MakeBrush(brush));
    return Ok;
}

Status DrawArcI(Graphics* g, const Pen* pen, int x, int y, int width, int height, float startAngle, float sweepAngle)
{
    if (!Usable(g) || !pen)
        return InvalidParameter;
    QPainterPath path;
    const QRectF box(x, y, width, height);
    // Angles arrive clockwise in degrees while Qt counts them counter-clockwise, hence the signs:
    // start 0 and sweep 90 run from three o'clock down to six. Without arcMoveTo, arcTo would add
    // a line from the path's origin to the start of the arc.
    path.arcMoveTo(box, -startAngle);
    path.arcTo(box, -startAngle, -sweepAngle);
    g->painter->strokePath(path, MakePen(pen));
    return Ok;
}

Status FillPieI(Graphics* g, const Brush* brush, int x, int y, int width, int height, float startAngle,
                float sweepAngle)
{
    if (!Usable(g) || !brush)
        return InvalidParameter;
    QPainterPath path;
    const QRectF box(x, y, width, height);
    // Starting at the centre makes arcTo draw the first radius as its connecting line; closing the
    // figure adds the second.
    path.moveTo(box.center());
    path.arcTo(box, -startAngle, -sweepAngle);
    path.closeSubpath();
    g->painter->fillPath(path, MakeBrush(brush));
    return Ok;
}

Status DrawPolygonI(Graphics* g, const Pen* pen, const Point* points, int count)
{
    if (!Usable(g) || !pen || !points || count < 2)
        return InvalidParameter;
    g->painter->setPen(MakePen(pen));
    g->painter->setBrush(Qt::NoBrush);
    // drawPolygon joins the last point to the first, unlike DrawLinesI, so two points are enough
    // for a line there and back.
    g->painter->drawPolygon(MakePolygon(points, count));
    return Ok;
}

Status FillPolygonI(Graphics* g, const Brush* brush, const Point* points, int count, FillMode mode)
{
    if (!Usable(g) || !brush || !points || count < 3 || mode < FillModeAlternate || mode > FillModeWinding)
        return InvalidParameter;
    QPainterPath path;
    path.addPolygon(MakePolygon(points, count));
    path.closeSubpath();
    // Matters where the outline crosses itself: in a five-pointed star drawn in one stroke,
    // winding fills the centre and alternate leaves it open.
    path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    g->painter->fillPath(path, MakeBrush(brush));
    return Ok;
}

Status FillRectangleI(Graphics* g, const Brush* brush, int x, int y, int width, int height)
{
    if (!Usable(g) || !brush)
        return InvalidParameter;
    g->painter->fillRect(QRect(x, y, width, height), MakeBrush(brush));
    return Ok;
}

Status FillRegion(Graphics* g, const Brush* brush, const Region* region)
{
    if (!Usable(g) || !brush || !region)
        return InvalidParameter;
    g->painter->fillPath(region->path, MakeBrush(brush));
    return Ok;
}

Status DrawString(Graphics* g, const QString& text, int length, const Font* font, const RectF& layout,
                  const StringFormat* format, const Brush* brush)
{
    if (!Usable(g) || !font || !brush)
        return InvalidParameter;
    // A negative length means the whole text. Either way the text ends at its first NUL character.
    QString s = length < 0 ? text : text.left(length);
    int nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    QFont f(font->family);
    double dpi = g->painter->device() ? g->painter->device()->logicalDpiY() : 96;
    // The em size is first brought to device pixels and then given to Qt in points of the same
    // device. At 96 dpi, 16 pixels become 12 points, while 12 points become 16 pixels and then 12
    // points again. Units without a case count as pixels.
    double pixels = font->emSize;
    switch (font->unit) {
    case UnitPoint: pixels = font->emSize * dpi / 72; break;
    case UnitInch: pixels = font->emSize * dpi; break;
    case UnitDocument: pixels = font->emSize * dpi / 300; break;
    case UnitMillimeter: pixels = font->emSize * dpi / 25.4; break;
    default: break;
    }
    f.setPointSizeF(pixels * 72 / dpi);
    f.setBold(font->style & FontStyleBold);
    f.setItalic(font->style & FontStyleItalic);
    f.setUnderline(font->style & FontStyleUnderline);
    f.setStrikeOut(font->style & FontStyleStrikeout);
    StringFormat defaults;
    const StringFormat& sf = format ? *format : defaults;
    int flags = 0;
    // Only centre and far are tested, so any other value means left here and top in the next line.
    flags |= sf.alignment == StringAlignmentCenter ? Qt::AlignHCenter : sf.alignment == StringAlignmentFar ? Qt::AlignRight : Qt::AlignLeft;
    flags |= sf.lineAlignment == StringAlignmentCenter ? Qt::AlignVCenter : sf.lineAlignment == StringAlignmentFar ? Qt::AlignBottom : Qt::AlignTop;
    bool noWrap = sf.flags & StringFormatFlagsNoWrap;
    if (!noWrap)
        flags |= Qt::TextWordWrap;
    g->painter->setFont(f);
    g->painter->setPen(Color(brush->color));
    QRectF rect(layout.X, layout.Y, layout.Width, layout.Height);
    // Without a box there is nothing to trim to or clip against, so both steps are skipped.
    if (layout.Width <= 0 || layout.Height <= 0) {
        g->painter->drawText(rect, flags | Qt::TextDontClip, s);
        return Ok;
    }
    // Measured on the device: the point size above means other pixels on a printer.
    const QFontMetricsF metrics(f, g->painter->device());
    // elidedText yields a single line, so it is used only if the text may not wrap or the box has
    // no room for two lines. With a line height of 20, a box 35 high gets an ellipsis, while one
    // 50 high is left to word wrap.
    if (sf.trimming >= StringTrimmingEllipsisCharacter && (noWrap || metrics.height() * 2 > rect.height())) {
        Qt::TextElideMode mode = sf.trimming == StringTrimmingEllipsisPath ? Qt::ElideMiddle : Qt::ElideRight;
        s = metrics.elidedText(s, mode, rect.width());
    }
    if (!(sf.flags & StringFormatFlagsNoClip)) {
        g->painter->save();
        // Intersected with the clip already in force, so text cannot escape an outer clip; the
        // restore removes only this box.
        g->painter->setClipRect(rect, Qt::IntersectClip);
        g->painter->drawText(rect, flags, s);
        g->painter->restore();
    } else {
        g->painter->drawText(rect, flags, s);
    }
    return Ok;
}

Status DrawImageI(Graphics* g, const ImagePtr& image, int x, int y)
{
    if (!image)
        return InvalidParameter;
    // One page unit per pixel: the picture's resolution does not affect its size here.
    return DrawImagePart(g, image, QRectF(x, y, image->width, image->height), QRectF(0, 0, image->width, image->height), nullptr);
}

Status DrawImageRectI(Graphics* g, const ImagePtr& image, int x, int y, int width, int height)
{
    return DrawImageRect(g, image, float(x), float(y), float(width), float(height));
}

Status DrawImageRect(Graphics* g, const ImagePtr& image, float x, float y, float width, float height)
{
    if (!image)
        return InvalidParameter;
    return DrawImagePart(g, image, QRectF(x, y, width, height), QRectF(0, 0, image->width, image->height), nullptr);
}

Status DrawImageRectRect(Graphics* g, const ImagePtr& image, const RectF& dest, const RectF& source, Unit sourceUnit,
                         const ImageAttributes* attributes, DrawImageAbort callback, void* callbackData)
{
    // The source rectangle is used directly as pixel coordinates, so no other unit can be taken.
    if (sourceUnit != UnitPixel)
        return NotImplemented;
    // Asked once, before any drawing starts. Once painting has begun it runs to the end.
    if (callback && callback(callbackData))
        return Aborted;
    return DrawImagePart(g, image, QRectF(dest.X, dest.Y, dest.Width, dest.Height),
                         QRectF(source.X, source.Y, source.Width, source.Height), attributes);
}

Status DrawImageRectRectI(Graphics* g, const ImagePtr& image, const Rect& dest, const Rect& source, Unit sourceUnit,
                          const ImageAttributes* attributes, DrawImageAbort callback, void* callbackData)
{
    return DrawImageRectRect(g, image, RectF{float(dest.X), float(dest.Y), float(dest.Width), float(dest.Height)},
                             RectF{float(source.X), float(source.Y), float(source.Width), float(source.Height)},
                             sourceUnit, attributes, callback, callbackData);
}

Status GetDC(Graphics* g, QPainter*& painter)
{
    // Usable is also false while the painter is lent out, so that case is told apart here: a
    // second GetDC reports busy, other failures a bad parameter.
    if (!Usable(g))
        return g && g->dcOut ? ObjectBusy : InvalidParameter;
    g->dcOut = true;
    painter = g->painter;
    return Ok;
}

Status ReleaseDC(Graphics* g, QPainter* painter)
{
    // Cannot test with Usable, which is false as long as the painter is out. Only the painter that
    // GetDC handed out is accepted back.
    if (!g || !g->dcOut || painter != g->painter)
        return InvalidParameter;
    g->dcOut = false;
    return Ok;
}

Status SetInterpolationMode(Graphics* g, InterpolationMode mode)
{
    if (!Usable(g) || mode < 0 || mode > 7)
        return InvalidParameter;
    // Kept besides the render hint because Qt knows only smooth or not; PrefilterSize needs the
    // exact mode to decide on shrinking beforehand.
    g->interpolation = mode;
    g->painter->setRenderHint(QPainter::SmoothPixmapTransform, mode != InterpolationModeNearestNeighbor);
    return Ok;
}

Status SetPageUnit(Graphics* g, Unit unit)
{
    // UnitWorld is not a page unit, so it is refused along with numbers out of range.
    if (!Usable(g) || unit < 0 || unit > 6 || unit == UnitWorld)
        return InvalidParameter;
    g->pageUnit = unit;
    g->ApplyTransform();
    return Ok;
}

Status SetSmoothingMode(Graphics* g, SmoothingMode mode)
{
    if (!Usable(g) || mode < 0 || mode > 5)
        return InvalidParameter;
    // Qt has a single switch, so the accepted modes come down to on for these two and off for the
    // rest.
    g->painter->setRenderHint(QPainter::Antialiasing, mode == SmoothingModeHighQuality || mode == SmoothingModeAntiAlias);
    return Ok;
}

Status SetTextRenderingHint(Graphics* g, TextRenderingHint hint)
{
    if (!Usable(g) || hint < 0 || hint > 5)
        return InvalidParameter;
    g->painter->setRenderHint(QPainter::TextAntialiasing, hint != TextRenderingHintSingleBitPerPixel &&
                                                              hint != TextRenderingHintSingleBitPerPixelGridFit);
    return Ok;
}

Status TranslateWorldTransform(Graphics* g, float dx, float dy)
{
    if (!Usable(g))
        return InvalidParameter;
    // Prepended, so the shift happens in the current world coordinates: after a rotation by 90
    // degrees, moving by dx goes down the page.
    g->world = QTransform::fromTranslate(dx, dy) * g->world;
    g->ApplyTransform();
    return Ok;
}

Status RotateWorldTransform(Graphics* g, float angle)
{
    if (!Usable(g))
        return InvalidParameter;
    g->world = QTransform().rotate(angle) * g->world;
    g->ApplyTransform();
    return Ok;
}

Status ResetWorldTransform(Graphics* g)
{
    if (!Usable(g))
        return InvalidParameter;
    // Removes the world transform only; ApplyTransform puts the page unit's scale back on the
    // painter.
    g->world = QTransform();
    g->ApplyTransform();
    return Ok;
}

Status SetWorldTransform(Graphics* g, const Matrix* matrix)
{
    if (!Usable(g) || !matrix)
        return InvalidParameter;
    // Copies the matrix, so changing it afterwards has no effect on this Graphics.
    g->world = matrix->transform;
    g->ApplyTransform();
    return Ok;
}

} // namespace platform::imaging
