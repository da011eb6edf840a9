/*
 * Holds the helpers around graphics: names and number forms of colours, rectangle arithmetic,
 * quality settings, scaled drawing and the start of the imaging layer. The public drawing
 * functions lead to DrawScaled, which clips both rectangles and picks a method by size and
 * smoothness. The scaling methods read the source area into 32-bit pixels, fill a buffer of the
 * destination size and put it on the painter in one go; formats they cannot read are drawn through
 * a canvas. Apart from the started flag of the imaging layer, no state is kept between calls.
 */
#include "common/graphics/KorGraphicHelpers.h"

#include "common/base/XTextHelpers.h"

#include <atomic>
#include <cmath>

namespace gp = platform::imaging;

const char* const SCompressionNone = "None";

// Searched from the top, so where two names share a value the first one wins: 0xFF00FFFF is
// reported as Aqua and 0xFFFF00FF as Fuchsia, although Cyan and Magenta are understood on input.
// Moving entries changes those answers and the order in which GetColorNames lists them.
const TKorIdentMapEntry KorColorNames[141] = {
    {0xFFF0F8FF, "Alice Blue"}, {0xFFFAEBD7, "Antique White"}, {0xFF00FFFF, "Aqua"}, {0xFF7FFFD4, "Aquamarine"},
    {0xFFF0FFFF, "Azure"}, {0xFFF5F5DC, "Beige"}, {0xFFFFE4C4, "Bisque"}, {0xFF000000, "Black"},
    {0xFFFFEBCD, "Blanched Almond"}, {0xFF0000FF, "Blue"}, {0xFF8A2BE2, "Blue Violet"}, {0xFFA52A2A, "Brown"},
    {0xFFDEB887, "Burly Wood"}, {0xFF5F9EA0, "Cadet Blue"}, {0xFF7FFF00, "Chartreuse"}, {0xFFD2691E, "Chocolate"},
    {0xFFFF7F50, "Coral"}, {0xFF6495ED, "Cornflower Blue"}, {0xFFFFF8DC, "Cornsilk"}, {0xFFDC143C, "Crimson"},
    {0xFF00FFFF, "Cyan"}, {0xFF00008B, "Dark Blue"}, {0xFF008B8B, "Dark Cyan"}, {0xFFB8860B, "Dark Goldenrod"},
    {0xFFA9A9A9, "Dark Gray"}, {0xFF006400, "Dark Green"}, {0xFFBDB76B, "Dark Khaki"}, {0xFF8B008B, "Dark Magenta"},
    {0xFF556B2F, "Dark Olive Green"}, {0xFFFF8C00, "Dark Orange"}, {0xFF9932CC, "Dark Orchid"}, {0xFF8B0000, "Dark Red"},
    {0xFFE9967A, "Dark Salmon"}, {0xFF8FBC8B, "Dark Sea Green"}, {0xFF483D8B, "Dark Slate Blue"},
    {0xFF2F4F4F, "Dark Slate Gray"}, {0xFF00CED1, "Dark Turquoise"}, {0xFF9400D3, "Dark Violet"},
    {0xFFFF1493, "Deep Pink"}, {0xFF00BFFF, "Deep Sky Blue"}, {0xFF696969, "Dim Gray"}, {0xFF1E90FF, "Dodger Blue"},
    {0xFFB22222, "Firebrick"}, {0xFFFFFAF0, "Floral White"}, {0xFF228B22, "Forest Green"}, {0xFFFF00FF, "Fuchsia"},
    {0xFFDCDCDC, "Gainsboro"}, {0xFFF8F8FF, "Ghost White"}, {0xFFFFD700, "Gold"}, {0xFFDAA520, "Goldenrod"},
    {0xFF808080, "Gray"}, {0xFF008000, "Green"}, {0xFFADFF2F, "Green Yellow"}, {0xFFF0FFF0, "Honeydew"},
    {0xFFFF69B4, "Hot Pink"}, {0xFFCD5C5C, "Indian Red"}, {0xFF4B0082, "Indigo"}, {0xFFFFFFF0, "Ivory"},
    {0xFFF0E68C, "Khaki"}, {0xFFE6E6FA, "Lavender"}, {0xFFFFF0F5, "Lavender Blush"}, {0xFF7CFC00, "Lawn Green"},
    {0xFFFFFACD, "Lemon Chiffon"}, {0xFFADD8E6, "Light Blue"}, {0xFFF08080, "Light Coral"}, {0xFFE0FFFF, "Light Cyan"},
    {0xFFFAFAD2, "Light Goldenrod Yellow"}, {0xFFD3D3D3, "Light Gray"}, {0xFF90EE90, "Light Green"},
    {0xFFFFB6C1, "LightPink"}, {0xFFFFA07A, "Light Salmon"}, {0xFF20B2AA, "Light Sea Green"},
    {0xFF87CEFA, "Light Sky Blue"}, {0xFF778899, "Light Slate Gray"}, {0xFFB0C4DE, "Light Steel Blue"},
    {0xFFFFFFE0, "Light Yellow"}, {0xFF00FF00, "Lime"}, {0xFF32CD32, "Lime Green"}, {0xFFFAF0E6, "Linen"},
    {0xFFFF00FF, "Magenta"}, {0xFF800000, "Maroon"}, {0xFF66CDAA, "Medium Aquamarine"}, {0xFF0000CD, "Medium Blue"},
    {0xFFBA55D3, "Medium Orchid"}, {0xFF9370DB, "Medium Purple"}, {0xFF3CB371, "Medium Sea Green"},
    {0xFF7B68EE, "Medium Slate Blue"}, {0xFF00FA9A, "Medium Spring Green"}, {0xFF48D1CC, "Medium Turquoise"},
    {0xFFC71585, "Medium Violet Red"}, {0xFF191970, "Midnight Blue"}, {0xFFF5FFFA, "Mint Cream"},
    {0xFFFFE4E1, "Misty Rose"}, {0xFFFFE4B5, "Moccasin"}, {0xFFFFDEAD, "Navajo White"}, {0xFF000080, "Navy"},
    {0xFFFDF5E6, "Old Lace"}, {0xFF808000, "Olive"}, {0xFF6B8E23, "Olive Drab"}, {0xFFFFA500, "Orange"},
    {0xFFFF4500, "Orange Red"}, {0xFFDA70D6, "Orchid"}, {0xFFEEE8AA, "Pale Goldenrod"}, {0xFF98FB98, "Pale Green"},
    {0xFFAFEEEE, "Pale Turquoise"}, {0xFFDB7093, "Pale Violet Red"}, {0xFFFFEFD5, "Papaya Whip"},
    {0xFFFFDAB9, "Peach Puff"}, {0xFFCD853F, "Peru"}, {0xFFFFC0CB, "Pink"}, {0xFFDDA0DD, "Plum"},
    {0xFFB0E0E6, "Powder Blue"}, {0xFF800080, "Purple"}, {0xFFFF0000, "Red"}, {0xFFBC8F8F, "Rosy Brown"},
    {0xFF4169E1, "Royal Blue"}, {0xFF8B4513, "Saddle Brown"}, {0xFFFA8072, "Salmon"}, {0xFFF4A460, "Sandy Brown"},
    {0xFF2E8B57, "Sea Green"}, {0xFFFFF5EE, "Sea Shell"}, {0xFFA0522D, "Sienna"}, {0xFFC0C0C0, "Silver"},
    {0xFF87CEEB, "Sky Blue"}, {0xFF6A5ACD, "Slate Blue"}, {0xFF708090, "Slate Gray"}, {0xFFFFFAFA, "Snow"},
    {0xFF00FF7F, "Spring Green"}, {0xFF4682B4, "Steel Blue"}, {0xFFD2B48C, "Tan"}, {0xFF008080, "Teal"},
    {0xFFD8BFD8, "Thistle"}, {0xFFFF6347, "Tomato"}, {0x00FFFFFF, "Transparent"}, {0xFF40E0D0, "Turquoise"},
    {0xFFEE82EE, "Violet"}, {0xFFF5DEB3, "Wheat"}, {0xFFFFFFFF, "White"}, {0xFFF5F5F5, "White Smoke"},
    {0xFFFFFF00, "Yellow"}, {0xFF9ACD32, "Yellow Green"},
};

// A format without an entry gives an empty string, which callers can use as the sign for unknown.
// RGB555 is called 15 Bit because it uses three times five bits of its 16.
QString PixelFormatName(TGPPixelFormat PixelFormat)
{
    switch (PixelFormat) {
    case PixelFormat1bppIndexed: return QStringLiteral("1 Bit");
    case PixelFormat4bppIndexed: return QStringLiteral("4 Bit");
    case PixelFormat8bppIndexed: return QStringLiteral("8 Bit");
    case PixelFormat16bppRGB555: return QStringLiteral("15 Bit");
    case PixelFormat16bppRGB565: return QStringLiteral("16 Bit");
    case PixelFormat16bppARGB1555: return QStringLiteral("16 Bit ARGB");
    case PixelFormat16bppGrayScale: return QStringLiteral("16 Bit Graustufen");
    case PixelFormat24bppRGB: return QStringLiteral("24 Bit");
    case PixelFormat32bppRGB: return QStringLiteral("32 Bit RGB");
    case PixelFormat32bppARGB: return QStringLiteral("32 Bit");
    case PixelFormat32bppPARGB: return QStringLiteral("32 Bit PARGB");
    case PixelFormat48bppRGB: return QStringLiteral("48 Bit");
    case PixelFormat64bppARGB: return QStringLiteral("64 Bit");
    case PixelFormat64bppPARGB: return QStringLiteral("64 Bit PARGB");
    default: return QString();
    }
}

// Like the pixel formats, an unlisted value gives an empty string. The text for coNone is the
// shared constant, so other users of it show the same word.
QString CompressionTypeName(TKorCompressionType Compression)
{
    switch (Compression) {
    case coNone: return QString::fromLatin1(SCompressionNone);
    case coLZW: return QStringLiteral("LZW");
    case coCCITT3: return QStringLiteral("CCITT3");
    case coCCITT4: return QStringLiteral("CCITT4");
    case coRle: return QStringLiteral("RLE");
    default: return QString();
    }
}

void GetColorNames(const std::function<void(const QString&)>& Proc)
{
    for (const TKorIdentMapEntry& e : KorColorNames)
        Proc(QString::fromLatin1(e.Name));
}

// Compares all 32 bits, alpha included: a half transparent red is not found as Red. Name is left
// alone when nothing matches.
bool LookupNamedColor(TGPColor Color, QString& Name)
{
    for (const TKorIdentMapEntry& e : KorColorNames)
        if (e.Value == Color) {
            Name = QString::fromLatin1(e.Name);
            return true;
        }
    return false;
}

// Ignores case but not blanks, so "alice blue" is found and "aliceblue" is not. Color is left
// alone on failure.
bool IdentToColorName(const QString& Name, TGPColor& Color)
{
    for (const TKorIdentMapEntry& e : KorColorNames)
        if (Name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0) {
            Color = e.Value;
            return true;
        }
    return false;
}

// A colour without a name becomes "$" and eight upper-case hex digits, alpha first, such as
// $80FF0000. ColorNameToColor reads both forms back to the same value.
QString ColorToColorName(TGPColor Color)
{
    QString name;
    if (LookupNamedColor(Color, name))
        return name;
    return QStringLiteral("$") + QStringLiteral("%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

// Tries the names first, with the text exactly as given; only the numeric reading trims
// surrounding blanks. Text that is neither raises EConvertError.
TGPColor ColorNameToColor(const QString& Name)
{
    TGPColor color = 0;
    if (IdentToColorName(Name, color))
        return color;
    // The class library's integer reading: decimal, or hexadecimal after "$" (or "0x").
    QString text = Name.trimmed();
    bool ok = false;
    qlonglong value = 0;
    // The sign is taken off first because it stands before the "$" or "0x" prefix, where the
    // number parser would not accept it.
    bool negative = text.startsWith(u'-');
    QString digits = negative || text.startsWith(u'+') ? text.mid(1) : text;
    if (digits.startsWith(u'$'))
        value = digits.mid(1).toLongLong(&ok, 16);
    else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = digits.mid(2).toLongLong(&ok, 16);
    else
        value = digits.toLongLong(&ok, 10);
    if (negative)
        value = -value;
    // Accepts the signed and the unsigned 32-bit range together, since a colour may be written
    // either way: -1 and $FFFFFFFF both give opaque white. Empty digits and numbers too long for
    // 64 bits are turned down as well.
    if (!ok || value < INT32_MIN || value > UINT32_MAX || digits.isEmpty())
        throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid integer value"), {Name}));
    return TGPColor(uint32_t(value));
}

// The input has red in the lowest byte, the result has blue there, so the two swap places:
// 0x000000FF becomes 0xFFFF0000. The top byte of the input is ignored and the result is fully
// opaque.
TGPColor ColorToARGB(uint32_t Color)
{
    uint32_t r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Drops the alpha, so converting there and back returns an opaque colour whatever the alpha was.
uint32_t ARGBToColor(TGPColor Color)
{
    uint32_t r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
    return r | (g << 8) | (b << 16);
}

TGPRectF RectToGPRectF(const QRect& Rect)
{
    // Uses width and height because QRect's right and bottom are the last pixels inside: right
    // minus left would be one too small.
    return TGPRectF{float(Rect.left()), float(Rect.top()), float(Rect.width()), float(Rect.height())};
}
TGPRectF GPRectToGPRectF(const TGPRect& Rect)
{
    return TGPRectF{float(Rect.X), float(Rect.Y), float(Rect.Width), float(Rect.Height)};
}
TGPRectF MakeGPRectF(float X, float Y, float Width, float Height) { return TGPRectF{X, Y, Width, Height}; }
// Moves each side outward, so sizes grow by twice the amount: 20 by 20 at (10, 10) inflated by 2
// and 3 becomes 24 by 26 at (8, 7). Negative amounts shrink, and the size is not held at zero.
TGPRect InflateGPRect(const TGPRect& R, int DX, int DY)
{
    return TGPRect{R.X - DX, R.Y - DY, R.Width + 2 * DX, R.Height + 2 * DY};
}
TGPRectF InflateGPRectF(const TGPRectF& R, float DX, float DY)
{
    return TGPRectF{R.X - DX, R.Y - DY, R.Width + 2 * DX, R.Height + 2 * DY};
}
// Turns a rectangle with negative extents around without moving its area: X 10 with width -4
// becomes X 6 with width 4.
TGPRectF NormalizeGPRectF(const TGPRectF& R)
{
    TGPRectF n = R;
    if (n.Width < 0) {
        n.X += n.Width;
        n.Width = -n.Width;
    }
    if (n.Height < 0) {
        n.Y += n.Height;
        n.Height = -n.Height;
    }
    return n;
}
// Only an extent of exactly zero counts as empty; a negative one does not, so normalize first
// where that can occur.
bool IsGPRectEmpty(const TGPRect& R) { return R.Width == 0 || R.Height == 0; }
bool IsGPRectFEmpty(const TGPRectF& R) { return R.Width == 0 || R.Height == 0; }
// The right and bottom edges count as inside: a 10 by 10 rectangle at the origin contains the
// point (10, 10).
bool PtInGPRect(const TGPPoint& P, const TGPRect& R)
{
    return R.X <= P.X && P.X <= R.X + R.Width && R.Y <= P.Y && P.Y <= R.Y + R.Height;
}

// Gives the size of the upright box around a rotated rectangle. The angle is reduced to a quadrant
// and a rest from 0 to below 90 degrees, where sine and cosine are not negative and no absolute
// values are needed. For 100 by 50 at 90 degrees the rest is 0 in quadrant 2, and the result is 50
// by 100.
void CalcRotatedSize(int Width, int Height, float Angle, int& NewWidth, int& NewHeight)
{
    while (Angle < -360)
        Angle += 360;
    while (Angle >= 360)
        Angle -= 360;
    // Negative angles count down from 5, one for each 90 degrees added: -100 takes two steps,
    // giving quadrant 3 with a rest of 80, the same as 260 degrees.
    int quadrant = Angle >= 0 ? 1 : 5;
    while (Angle < 0) {
        Angle += 90;
        --quadrant;
    }
    while (Angle >= 90) {
        Angle -= 90;
        ++quadrant;
    }
    const double pi = 3.14159265358979323846;
    // A right angle leaves a rest of exactly 0, so the sine is 0 and the cosine 1, and the
    // rounding up below adds no stray pixel.
    auto s = float(std::sin(Angle * pi / 180) / std::sin(pi / 2));
    auto c = float(std::sin((90 - Angle) * pi / 180) / std::sin(pi / 2));
    int a = CeilToInt(Height * s + Width * c);
    int b = CeilToInt(Width * s + Height * c);
    // In the even quadrants the sides have changed places, so width and height are swapped.
    if (quadrant == 1 || quadrant == 3) {
        NewWidth = a;
        NewHeight = b;
    } else {
        NewHeight = a;
        NewWidth = b;
    }
}

// Knows quality 0 for speed and 1 for looks. Any other value leaves the canvas as it is, and a
// null canvas is accepted.
void SetCanvasQuality(TKorCanvas* Canvas, uint8_t Quality)
{
    if (!Canvas)
        return;
    if (Quality == 0) {
        Canvas->SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
        Canvas->SetSmoothingMode(gp::SmoothingModeNone);
        Canvas->SetTextRenderingHint(gp::TextRenderingHintSystemDefault);
    } else if (Quality == 1) {
        Canvas->SetInterpolationMode(gp::InterpolationModeHighQuality);
        Canvas->SetSmoothingMode(gp::SmoothingModeHighQuality);
        Canvas->SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
    }
}

// Same levels as for a canvas, but without a text setting.
void SetGraphicQuality(TKorGraphic* Graphic, uint8_t Quality)
{
    if (!Graphic)
        return;
    if (Quality == 0) {
        Graphic->SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
        Graphic->SetSmoothingMode(gp::SmoothingModeNone);
    } else if (Quality == 1) {
        Graphic->SetInterpolationMode(gp::InterpolationModeHighQuality);
        Graphic->SetSmoothingMode(gp::SmoothingModeHighQuality);
    }
}

std::unique_ptr<TKorFont> FontToKorFont(const QFont* Font, float Scale)
{
    if (!Font)
        return nullptr;
    // Qt reports -1 as the point size of a font that was set in pixels, so the pixel size is used
    // then. Either number goes on as a pixel size without conversion; Scale is the only factor
    // applied.
    double size = Font->pointSizeF() > 0 ? Font->pointSizeF() : Font->pixelSize();
    int32_t style = (Font->bold() ? gp::FontStyleBold : 0) | (Font->italic() ? gp::FontStyleItalic : 0) |
                    (Font->underline() ? gp::FontStyleUnderline : 0) | (Font->strikeOut() ? gp::FontStyleStrikeout : 0);
    return std::make_unique<TKorFont>(Font->family(), float(std::fabs(size) * Scale), style, gp::UnitPixel);
}

// Returns the position in the encoder list, or -1 with Clsid untouched. The search does not stop
// at a hit, so with several encoders for one type the last one is returned.
int GetEncoderClsid(const QString& MimeType, Guid& Clsid)
{
    int found = -1;
    const std::vector<gp::ImageCodecInfo> encoders = gp::GetImageEncoders();
    for (size_t i = 0; i < encoders.size(); ++i)
        if (encoders[i].MimeType == MimeType) {
            Clsid = encoders[i].Clsid;
            found = int(i);
        }
    return found;
}

// Reverses the byte order: 0x11223344 becomes 0x44332211. Applying it twice restores the value.
uint32_t SwapBytes32(uint32_t Value)
{
    return (Value >> 24) | ((Value >> 8) & 0xFF00) | ((Value << 8) & 0xFF0000) | (Value << 24);
}

// ---------------------------------------------------------------------------------------
// Scaled drawing onto a device

#include <QPainter>

#include <functional>

// Painters blend premultiplied pixels themselves, so the section path is always there.
const bool UseGdiAlphaBlend = true;

namespace {

// Stands for "no colour is keyed out". It equals the Transparent entry of the colour table, so
// that colour cannot itself be chosen as the key.
constexpr TGPColor NoTransparentColor = 0x00FFFFFF;

// Averages four channels at once, each rounded down. The shared bits are added to half of the
// differing ones, and the mask drops each byte's lowest bit so that the shift cannot push it into
// the neighbouring channel. For 1 and 4 in one byte: the difference 5 is masked to 4 and halved to
// 2, the shared part is 0, result 2.
uint32_t Average(uint32_t a, uint32_t b) { return (((a ^ b) & 0xFEFEFEFEu) >> 1) + (a & b); }

// Multiplies by alpha + 1 and divides by 256 to avoid a real division. Alpha 255 keeps a channel
// exactly and alpha 0 clears it; alpha 128 turns 200 into 100.
uint32_t Premultiply(uint32_t c)
{
    uint32_t a = c >> 24;
    auto ch = [a](uint32_t v) { return ((a + 1) * v) >> 8; };
    return (a << 24) | ch((c >> 16) & 0xFF) << 16 | ch((c >> 8) & 0xFF) << 8 | ch(c & 0xFF);
}

using PixelAt = std::function<uint32_t&(int)>;

// Fills the pixels Offset + 1 .. Offset + Count - 1 between those at Offset and Offset + Count.
void InterpolateRun(const PixelAt& at, int Offset, int Count)
{
    auto p = [&](int i) -> uint32_t& { return at(Offset + i); };
    if (Count < 2)
        return;
    if (Count == 2) {
        p(1) = Average(p(0), p(2));
        return;
    }
    // Three steps have no middle pixel, so the middle value is only computed: ends 0 and 90 give
    // 45, and the two inner pixels become 22 and 67.
    if (Count == 3) {
        uint32_t m = Average(p(0), p(3));
        p(1) = Average(p(0), m);
        p(2) = Average(m, p(3));
        return;
    }
    int d = Count / 2;
    p(d) = Average(p(0), p(Count));
    if (Count % 2 == 0) {
        InterpolateRun(at, Offset, d);
        InterpolateRun(at, Offset + d, d);
        return;
    }
    // An odd run has two middle pixels. Both get the middle value first, so that each half has a
    // finished end to work from.
    uint32_t m = p(d);
    p(d + 1) = m;
    InterpolateRun(at, Offset, d);
    InterpolateRun(at, Offset + d + 1, d);
    // Now that the neighbours are known, the two equal middle pixels are pulled apart, or the ramp
    // would have a flat step. Over five steps from 0 to 100 this gives 0, 25, 37, 62, 75, 100.
    p(d) = Average(p(d - 1), m);
    p(d + 1) = Average(m, p(d + 2));
}

// The source area as ARGB, with what the scalers need to know about it.
struct Source {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    bool hasAlpha = false;
    bool paletteTransparent = false; // some palette entry has alpha 0
    TGPColor lastTransparentEntry = 0;
    bool is24 = false;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(w) + size_t(x)]; }
};

// Copies the area into S and returns false, before anything is locked, for formats not listed
// here, such as 48 and 64-bit ones; the caller then draws another way. R must lie inside the
// picture, which the clipping in DrawScaled sees to.
bool ReadSource(TKorGraphic& G, const TGPRect& R, Source& S)
{
    namespace gp = platform::imaging;
    TGPPixelFormat format = G.GetPixelFormat();
    TGPPixelFormat lock;
    switch (format) {
    // Indexed pictures are locked in their own format and looked up in the palette below, which
    // keeps the alpha of the palette entries.
    case PixelFormat1bppIndexed: case PixelFormat4bppIndexed: case PixelFormat8bppIndexed: lock = format; break;
    case PixelFormat24bppRGB: lock = PixelFormat24bppRGB; S.is24 = true; break;
    case PixelFormat32bppRGB: case PixelFormat32bppARGB: lock = PixelFormat32bppARGB; break;
    default: return false;
    }
    S.hasAlpha = (format & PixelFormatAlpha) != 0;
    S.w = R.Width, S.h = R.Height;
    std::vector<TGPColor> palette;
    if (format & gp::PixelFormatIndexed) {
        TKorColorPalette p;
        G.GetColorPalette(p);
        palette = p.Entries;
        // Indexed formats carry no alpha flag, so transparency has to be found in the palette.
        // With several such entries the last one is remembered.
        for (TGPColor c : palette)
            if ((c >> 24) == 0)
                S.paletteTransparent = true, S.lastTransparentEntry = c;
    }
    S.pixels.resize(size_t(S.w) * size_t(S.h));
    TBitmapData d;
    GpImage image = G.GetImageHandle(true);
    CheckGdipStatus(gp::BitmapLockBits(image, &R, gp::ImageLockModeRead, lock, &d));
    for (int y = 0; y < S.h; ++y) {
        // The stride is negative for bitmaps stored bottom up, so rows are reached by signed
        // arithmetic from Scan0, widened to 64 bits against overflow.
        const uint8_t* row = static_cast<const uint8_t*>(d.Scan0) + int64_t(y) * d.Stride;
        uint32_t* out = S.pixels.data() + size_t(y) * size_t(S.w);
        for (int x = 0; x < S.w; ++x) {
            switch (lock) {
            case PixelFormat24bppRGB:
                // The bytes lie in the order blue, green, red. Alpha is filled in as opaque
                // because the format has none.
                out[x] = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
                break;
            case PixelFormat32bppARGB: std::memcpy(&out[x], row + 4 * x, 4); break;
            default: {
                // Packed pixels start at the high end of a byte: with 1 bit, pixel 3 is found by
                // shifting right by 4; with 4 bits, even pixels are in the upper half. An index
                // beyond the palette is shown as opaque black.
                int index = lock == PixelFormat1bppIndexed   ? (row[x / 8] >> (7 - x % 8)) & 1
                            : lock == PixelFormat4bppIndexed ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                                             : row[x];
                out[x] = size_t(index) < palette.size() ? palette[size_t(index)] : 0xFF000000u;
            }
            }
        }
    }
    gp::BitmapUnlockBits(image, &d);
    return true;
}

// Puts the finished buffer on the device: blended when it carries alpha, copied when opaque.
void Output(QPainter* DC, const TGPRect& DestRect, const QImage& Buffer, bool Alpha)
{
    DC->save();
    DC->setCompositionMode(Alpha ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
    DC->drawImage(QRect(DestRect.X, DestRect.Y, DestRect.Width, DestRect.Height), Buffer);
    DC->restore();
}

// With alpha the buffer is premultiplied, so pixels written into it must have gone through
// Premultiply first; otherwise the blending would come out too bright.
QImage NewBuffer(const TGPRect& DestRect, bool Alpha)
{
    QImage b(DestRect.Width, DestRect.Height, Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    b.fill(0);
    return b;
}

bool DrawUnscaled(QPainter* DC, TKorGraphic& G, const TGPRect& SrcRect, const TGPRect& DestRect, TGPColor Transparent)
{
    // An independent copy of the area (also for 48 and 64-bit pictures), drawn unscaled.
    auto part = G.CloneArea(SrcRect.X, SrcRect.Y, SrcRect.Width, SrcRect.Height, G.GetPixelFormat());
    std::unique_ptr<TKorImageAttributes> attributes;
    // The same colour as lower and upper key makes exactly this colour transparent.
    if (Transparent != NoTransparentColor) {
        attributes = std::make_unique<TKorImageAttributes>();
        attributes->SetColorKeys(Transparent, Transparent, 0);
    }
    auto canvas = TKorCanvas::CreateFromDC(DC);
    canvas->DrawImagePart(part.get(), DestRect, 0, 0, SrcRect.Width, SrcRect.Height, 2, attributes.get(), nullptr,
                          nullptr);
    return true;
}

// Takes the nearest source pixel for each destination pixel. Positions advance by whole steps plus
// a remainder that is carried over, which gives floor(j * sw / dw) without a division per pixel: 5
// columns onto 3 read columns 0, 1 and 3.
bool DrawScaledFast(QPainter* DC, TKorGraphic& G, const TGPRect& SrcRect, const TGPRect& DestRect)
{
    Source s;
    if (!ReadSource(G, SrcRect, s))
        return false;
    bool alpha = s.hasAlpha || s.paletteTransparent;
    TGPColor transparent = s.paletteTransparent ? s.lastTransparentEntry : NoTransparentColor;
    const int sw = s.w, sh = s.h, dw = DestRect.Width, dh = DestRect.Height;
    QImage out = NewBuffer(DestRect, alpha);
    int sy = 0, accY = 0, previous = -1;
    for (int i = 0; i < dh; ++i) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(i));
        // When enlarging, several rows come from the same source row, so the finished one is
        // copied. The start value -1 makes sure that row 0 is computed and a row above exists.
        if (sy == previous) {
            std::memcpy(row, out.constScanLine(i - 1), size_t(dw) * 4);
        } else {
            int sx = 0, accX = 0;
            for (int j = 0; j < dw; ++j) {
                uint32_t c = s.At(std::min(sx, sw - 1), std::min(sy, sh - 1));
                if (alpha) {
                    if (c == transparent)
                        c &= 0x00FFFFFF;
                    c = Premultiply(c);
                } else {
                    c |= 0xFF000000u;
                }
                row[j] = c;
                sx += sw / dw;
                accX += sw % dw;
                if (accX >= dw)
                    accX -= dw, ++sx;
            }
        }
        previous = sy;
        sy += sh / dh;
        accY += sh % dh;
        if (accY >= dh)
            accY -= dh, ++sy;
    }
    Output(DC, DestRect, out, alpha);
    return true;
}

// Averages a window of source pixels for each destination pixel. It also serves when only one
// direction shrinks: the other then has windows of one pixel that are used repeatedly.
bool DrawReducedSmooth(QPainter* DC, TKorGraphic& G, const TGPRect& SrcRect, const TGPRect& DestRect,
                       TGPColor TransparentColor)
{
    Source s;
    if (!ReadSource(G, SrcRect, s))
        return false;
    bool alpha = s.hasAlpha || TransparentColor != NoTransparentColor || s.paletteTransparent;
    // Transparent palette entries take precedence: their own alpha is used and the colour passed
    // in is not keyed out.
    TGPColor transparent = s.paletteTransparent ? NoTransparentColor : TransparentColor;
    const int sw = s.w, sh = s.h, dw = DestRect.Width, dh = DestRect.Height;
    QImage out = NewBuffer(DestRect, alpha);
    const int rowsPer = sh / dh, colsPer = sw / dw, remY = sh % dh, remX = sw % dw;
    // The windows advance by the whole quotient, and the carried remainder widens one now and
    // then. With 10 rows onto 4 they are rows 0 to 2, 2 to 5 and 5 to 7; the fourth destination
    // row is a copy of the third.
    int first = 0, last = std::max(rowsPer, 1), accY = remY;
    for (int i = 0; i < dh; ++i) {
        if (i > 0) {
            accY += remY;
            if (rowsPer > 0) {
                first = last;
                last += rowsPer;
            }
            if (accY >= dh) {
                accY -= dh;
                ++last;
                // Without whole steps the window moves on only when the remainder overflows, so
                // start and end have to advance together.
                if (rowsPer == 0)
                    ++first;
            }
        }
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(i));
        // The window's last row is included; it stays inside the source area.
        int y0 = std::min(first, sh - 1), y1 = std::min(last, sh - 1);
        int start = 0, end = std::max(colsPer, 1), accX = remX;
        for (int j = 0; j < dw; ++j) {
            if (j > 0) {
                accX += remX;
                if (colsPer > 0) {
                    start = end;
                    end += colsPer;
                }
                if (accX >= dw) {
                    accX -= dw;
                    if (colsPer == 0)
                        start = end;
                    ++end;
                }
            }
            if (i == dh - 1 && dh > 1)
                continue; // copied from the row above below
            // The last column repeats its left neighbour, as the last row repeats the one above.
            // With a single column there is no neighbour, so it is computed normally.
            if (j == dw - 1 && dw > 1) {
                row[j] = row[j - 1];
                continue;
            }
            // Unlike the rows, the end column is not included. At least one column is kept, so
            // there is always a pixel to average.
            int x0 = std::min(start, sw - 1), x1 = std::max(x0 + 1, std::min(end, sw));
            // The sums need 64 bits: at 255 per pixel, 32 bits would overflow from about 16.8
            // million pixels in one window.
            uint64_t b = 0, g = 0, r = 0, a = 0, n = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    uint32_t c = s.At(x, y);
                    ++n;
                    // A keyed pixel is counted in n but adds nothing, so the alpha falls with its
                    // share: two of four opaque pixels keyed out leave 127.
                    if (alpha && c == transparent)
                        continue;
                    b += c & 0xFF, g += (c >> 8) & 0xFF, r += (c >> 16) & 0xFF, a += c >> 24;
                }
            n = std::max<uint64_t>(n, 1);
            uint32_t c = uint32_t(a / n) << 24 | uint32_t(r / n) << 16 | uint32_t(g / n) << 8 | uint32_t(b / n);
            row[j] = alpha ? Premultiply(c) : (c | 0xFF000000u);
        }
        if (i == dh - 1 && dh > 1)
            std::memcpy(row, out.constScanLine(i - 1), size_t(dw) * 4);
    }
    Output(DC, DestRect, out, alpha);
    return true;
}

// Places the source pixels on a coarse grid in the destination and fills each cell between its
// four corners. DrawScaled calls it only when both directions grow; the grid lines are then at
// least a pixel apart, except that the last cell may have no width. With 3 columns onto 4 the
// cells start at 0, 2 and 3, and the last one also ends at 3.
bool DrawEnlargedSmooth(QPainter* DC, TKorGraphic& G, const TGPRect& SrcRect, const TGPRect& DestRect,
                        TGPColor TransparentColor)
{
    Source s;
    if (!ReadSource(G, SrcRect, s))
        return false;
    bool alpha = s.hasAlpha || TransparentColor != NoTransparentColor || s.paletteTransparent;
    TGPColor transparent = s.paletteTransparent ? NoTransparentColor : TransparentColor;
    const int sw = s.w, sh = s.h, dw = DestRect.Width, dh = DestRect.Height;
    QImage out = NewBuffer(DestRect, alpha);
    // Destination column and row of each source pixel: ceil(k * Dst / Src), by stepping.
    auto positions = [](int src, int dst) {
        std::vector<int> p(size_t(src) + 1);
        for (int k = 0; k < src; ++k)
            p[size_t(k)] = int((int64_t(k) * dst + src - 1) / src);
        p[size_t(src)] = dst - 1; // the last cell ends at the last column
        return p;
    };
    std::vector<int> xs = positions(sw, dw), ys = positions(sh, dh);
    auto pixel = [&](int x, int y) -> uint32_t& {
        return reinterpret_cast<uint32_t*>(out.scanLine(y))[x];
    };
    // Colour of one grid corner. Positions past the edge repeat the last source pixel, so the last
    // cell runs out flat. Corners are premultiplied before they are blended, so a keyed one
    // becomes 0 and adds no colour of its own to the transition.
    auto corner = [&](int k, int l, int otherL) {
        uint32_t c = s.At(std::min(k, sw - 1), std::min(l, sh - 1));
        if (s.is24)
            c |= 0xFF000000u;
        if (alpha) {
            if (c == transparent)
                c = s.At(std::min(k, sw - 1), std::min(otherL, sh - 1)) & 0x00FFFFFF;
            c = Premultiply(c);
        }
        return c;
    };
    for (int l = 0; l < sh; ++l) {
        int y0 = ys[size_t(l)], y1 = ys[size_t(l) + 1];
        if (l == sh - 1)
            y1 = dh - 1;
        for (int k = 0; k < sw; ++k) {
            int x0 = xs[size_t(k)], x1 = k == sw - 1 ? dw - 1 : xs[size_t(k) + 1];
            pixel(x0, y0) = corner(k, l, l + 1);
            pixel(x1, y0) = corner(k + 1, l, l + 1);
            pixel(x0, y1) = corner(k, l + 1, l);
            pixel(x1, y1) = corner(k + 1, l + 1, l);
            // The left and right edges must be filled first, because the row runs below take their
            // end pixels from them.
            for (int x : {x0, x1})
                InterpolateRun([&](int i) -> uint32_t& { return pixel(x, y0 + i); }, 0, y1 - y0);
            for (int y = y0; y <= y1; ++y)
                InterpolateColorRun(&pixel(x0, y), x1 - x0);
        }
    }
    Output(DC, DestRect, out, alpha);
    return true;
}

// The rectangles are clipped in place.
void DrawScaled(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic, TGPRect& SrcRect,
                TGPRect& DestRect, TGPColor TransparentColor, bool Smooth)
{
    if (!DC || !Graphic || Graphic->GetEmpty())
        return;
    auto view = TKorGraphic::CreateFromImage(Graphic->ImageHandle(), false);
    ClipRectPair(SrcRect, DestRect, view->GetOriginalWidth(), view->GetOriginalHeight(), DestSurfaceWidth,
                 DestSurfaceHeight);
    if (SrcRect.Width <= 0 || SrcRect.Height <= 0 || DestRect.Width <= 0 || DestRect.Height <= 0)
        return;
    bool done;
    // Compared after clipping, so a picture drawn at its own size takes the unscaled path even
    // when part of it falls outside the surface.
    if (SrcRect.Width == DestRect.Width && SrcRect.Height == DestRect.Height)
        done = DrawUnscaled(DC, *view, SrcRect, DestRect, TransparentColor);
    else if (!Smooth)
        done = DrawScaledFast(DC, *view, SrcRect, DestRect);
    else if (DestRect.Width > SrcRect.Width && DestRect.Height > SrcRect.Height)
        done = DrawEnlargedSmooth(DC, *view, SrcRect, DestRect, TransparentColor);
    else
        done = DrawReducedSmooth(DC, *view, SrcRect, DestRect, TransparentColor);
    // The pixel format could not be read directly, and nothing has been drawn so far. The canvas
    // does the scaling with the clipped rectangles, in a quality matching Smooth.
    if (!done) {
        auto canvas = TKorCanvas::CreateFromDC(DC);
        SetCanvasQuality(canvas.get(), Smooth ? 1 : 0);
        canvas->DrawImagePart(view.get(), DestRect, SrcRect.X, SrcRect.Y, SrcRect.Width, SrcRect.Height, 2, nullptr,
                              nullptr, nullptr);
    }
}

} // namespace

// P must point to Count + 1 pixels in a row. The first and last are the given ends, and only those
// between are written.
void InterpolateColorRun(uint32_t* P, int Count)
{
    InterpolateRun([P](int i) -> uint32_t& { return P[i]; }, 0, Count);
}

// The same for pixels that do not lie side by side, such as a column: each address leads to one
// pixel, and the entries First to First + Count must be valid.
void InterpolateRowRun(uint32_t* const* Addresses, int First, int Count)
{
    InterpolateRun([Addresses, First](int i) -> uint32_t& { return *Addresses[First + i]; }, 0, Count);
}

// Cuts R to the surface and takes the matching part off S; the scales say how many units of S
// belong to one of R. With R.X at -10 and ScaleX 0.5, R loses 10 on the left, while S moves right
// by 5 and loses 5 in width. Amounts for S are cut to whole numbers. A rectangle wholly outside
// ends up with a negative size, which ClipRectPair sets to zero.
void ClipRectToSurface(TGPRect& R, TGPRect& S, int SurfaceWidth, int SurfaceHeight, float ScaleX, float ScaleY)
{
    if (R.X < 0) {
        int n = -R.X;
        R.X = 0;
        R.Width -= n;
        S.X += int(n * ScaleX);
        S.Width -= int(n * ScaleX);
    }
    if (R.Y < 0) {
        int n = -R.Y;
        R.Y = 0;
        R.Height -= n;
        S.Y += int(n * ScaleY);
        S.Height -= int(n * ScaleY);
    }
    if (R.X + R.Width > SurfaceWidth) {
        int n = R.X + R.Width - SurfaceWidth;
        R.Width -= n;
        S.Width -= int(n * ScaleX);
    }
    if (R.Y + R.Height > SurfaceHeight) {
        int n = R.Y + R.Height - SurfaceHeight;
        R.Height -= n;
        S.Height -= int(n * ScaleY);
    }
}

void ClipRectPair(TGPRect& A, TGPRect& B, int AW, int AH, int BW, int BH)
{
    // Stops before the ratios are formed, as a zero size would mean dividing by it. Negative sizes
    // are still raised to zero, so callers need only test for an area.
    if (B.Width == 0 || B.Height == 0 || A.Width == 0 || A.Height == 0) {
        A.Width = std::max(A.Width, 0), A.Height = std::max(A.Height, 0);
        B.Width = std::max(B.Width, 0), B.Height = std::max(B.Height, 0);
        return; // nothing to scale between
    }
    // Both ratios are taken before anything is cut and serve for both passes, so the first cut
    // does not shift the scale of the second. With A 200 wide and B 100, ten pixels off A cost B
    // five.
    float rW = float(A.Width) / float(B.Width), rH = float(A.Height) / float(B.Height);
    ClipRectToSurface(A, B, AW, AH, 1 / rW, 1 / rH);
    ClipRectToSurface(B, A, BW, BH, rW, rH);
    A.Width = std::max(A.Width, 0), A.Height = std::max(A.Height, 0);
    B.Width = std::max(B.Width, 0), B.Height = std::max(B.Height, 0);
}

// The rectangles come by value, so the clipping stays hidden from the caller. Exceptions pass
// through here and in the smooth variant; DrawGraphicToDC is the one that swallows them.
void DrawGraphicFast(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic,
                     TGPRect SrcRect, TGPRect DestRect, TGPColor TransparentColor)
{
    DrawScaled(DC, DestSurfaceWidth, DestSurfaceHeight, Graphic, SrcRect, DestRect, TransparentColor, false);
}

void DrawGraphicSmooth(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic,
                       TGPRect SrcRect, TGPRect DestRect, TGPColor TransparentColor)
{
    DrawScaled(DC, DestSurfaceWidth, DestSurfaceHeight, Graphic, SrcRect, DestRect, TransparentColor, true);
}

// Draws into another graphic, whose size acts as the surface to clip to. Both rectangles come back
// clipped, so the caller learns what was covered. Quality 0 is fast and 1 smooth; a higher value
// is reported as not implemented before Dest is looked at.
void DrawGraphicToGraphic(TKorGraphic* Dest, TKorGraphic* Source, TGPRect& SourceRect, TGPColor TransparentColor,
                          uint8_t Quality, TGPRect& DestRect)
{
    try {
        if (Quality > 1)
            CheckGdipStatus(platform::imaging::NotImplemented);
        if (!Dest || Dest->GetEmpty())
            return;
        const int Width = Dest->GetWidth(), Height = Dest->GetHeight();
        auto Canvas = TKorCanvas::CreateForGraphic(Dest);
        QPainter* DC = Canvas->GetDC();
        // Gives the painter back even when the drawing throws. It must be declared after Canvas:
        // locals are destroyed in reverse order, so the canvas still exists when ReleaseDC is
        // called.
        struct Release {
            TKorCanvas* C;
            QPainter* P;
            ~Release() { C->ReleaseDC(P); }
        } Guard{Canvas.get(), DC};
        DrawScaled(DC, Width, Height, Source, SourceRect, DestRect, TransparentColor, Quality == 1);
    } catch (const Exception&) {
        // As for devices: a failed drawing leaves the destination as it was.
    }
}

// Works on rounded copies and writes them back afterwards, so the caller's rectangles end up with
// whole numbers even if nothing was drawn. As for the rounding, 2.5 becomes 2 and 3.5 becomes 4.
void DrawGraphicToGraphicF(TKorGraphic* Dest, TKorGraphic* Source, TGPRectF& SourceRect, TGPColor TransparentColor,
                           uint8_t Quality, TGPRectF& DestRect)
{
    // To the nearest integer, halves to the even one.
    auto Round = [](float V) { return int(std::nearbyint(V)); };
    auto ToInt = [&Round](const TGPRectF& R) { return TGPRect{Round(R.X), Round(R.Y), Round(R.Width), Round(R.Height)}; };
    TGPRect S = ToInt(SourceRect), D = ToInt(DestRect);
    DrawGraphicToGraphic(Dest, Source, S, TransparentColor, Quality, D);
    SourceRect = GPRectToGPRectF(S);
    DestRect = GPRectToGPRectF(D);
}

// Mode selects fast or smooth drawing. Only Exception and types derived from it are held back
// here; anything else still reaches the caller.
void DrawGraphicToDC(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic,
                     TGPRect SrcRect, TGPRect DestRect, uint8_t Mode, TGPColor TransparentColor)
{
    try {
        if (Mode == 0)
            DrawGraphicFast(DC, DestSurfaceWidth, DestSurfaceHeight, Graphic, SrcRect, DestRect, TransparentColor);
        else if (Mode == 1)
            DrawGraphicSmooth(DC, DestSurfaceWidth, DestSurfaceHeight, Graphic, SrcRect, DestRect, TransparentColor);
        else
            CheckGdipStatus(platform::imaging::NotImplemented);
    } catch (const Exception&) {
        // A failed drawing leaves the device as it was and reports nothing.
    }
}

// ---------------------------------------------------------------------------------------
// Imaging platform

namespace {
// Atomic because start and shutdown each test and change it in one step: of several threads
// calling at the same time, only one gets to act.
std::atomic<bool> gImagingStarted{false};
}

int StartupGdiplus()
{
    // Started once per process; a second call does not start the layer again.
    if (!gImagingStarted.exchange(true))
        platform::imaging::Startup();
    return 0; // Ok
}

// Calls are not counted: one shutdown ends the layer however often it was started, and further
// ones do nothing until the next start.
void ShutdownGdiplus()
{
    if (gImagingStarted.exchange(false))
        platform::imaging::Shutdown();
}

bool GdiplusStarted()
{
    return gImagingStarted;
}
