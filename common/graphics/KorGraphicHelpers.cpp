#include "common/graphics/KorGraphicHelpers.h"

#include "common/base/XTextHelpers.h"

#include <cmath>

namespace gp = platform::imaging;

const char* const SCompressionNone = "None";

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

bool LookupNamedColor(TGPColor Color, QString& Name)
{
    for (const TKorIdentMapEntry& e : KorColorNames)
        if (e.Value == Color) {
            Name = QString::fromLatin1(e.Name);
            return true;
        }
    return false;
}

bool IdentToColorName(const QString& Name, TGPColor& Color)
{
    for (const TKorIdentMapEntry& e : KorColorNames)
        if (Name.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0) {
            Color = e.Value;
            return true;
        }
    return false;
}

QString ColorToColorName(TGPColor Color)
{
    QString name;
    if (LookupNamedColor(Color, name))
        return name;
    return QStringLiteral("$") + QStringLiteral("%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper();
}

TGPColor ColorNameToColor(const QString& Name)
{
    TGPColor color = 0;
    if (IdentToColorName(Name, color))
        return color;
    // The class library's integer reading: decimal, or hexadecimal after "$" (or "0x").
    QString text = Name.trimmed();
    bool ok = false;
    qlonglong value = 0;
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
    if (!ok || value < INT32_MIN || value > UINT32_MAX || digits.isEmpty())
        throw EConvertError(FormatMessage(QStringLiteral("'%s' is not a valid integer value"), {Name}));
    return TGPColor(uint32_t(value));
}

TGPColor ColorToARGB(uint32_t Color)
{
    uint32_t r = Color & 0xFF, g = (Color >> 8) & 0xFF, b = (Color >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

uint32_t ARGBToColor(TGPColor Color)
{
    uint32_t r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
    return r | (g << 8) | (b << 16);
}

TGPRectF RectToGPRectF(const QRect& Rect)
{
    return TGPRectF{float(Rect.left()), float(Rect.top()), float(Rect.width()), float(Rect.height())};
}
TGPRectF GPRectToGPRectF(const TGPRect& Rect)
{
    return TGPRectF{float(Rect.X), float(Rect.Y), float(Rect.Width), float(Rect.Height)};
}
TGPRectF MakeGPRectF(float X, float Y, float Width, float Height) { return TGPRectF{X, Y, Width, Height}; }
TGPRect InflateGPRect(const TGPRect& R, int DX, int DY)
{
    return TGPRect{R.X - DX, R.Y - DY, R.Width + 2 * DX, R.Height + 2 * DY};
}
TGPRectF InflateGPRectF(const TGPRectF& R, float DX, float DY)
{
    return TGPRectF{R.X - DX, R.Y - DY, R.Width + 2 * DX, R.Height + 2 * DY};
}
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
bool IsGPRectEmpty(const TGPRect& R) { return R.Width == 0 || R.Height == 0; }
bool IsGPRectFEmpty(const TGPRectF& R) { return R.Width == 0 || R.Height == 0; }
bool PtInGPRect(const TGPPoint& P, const TGPRect& R)
{
    return R.X <= P.X && P.X <= R.X + R.Width && R.Y <= P.Y && P.Y <= R.Y + R.Height;
}

void CalcRotatedSize(int Width, int Height, float Angle, int& NewWidth, int& NewHeight)
{
    while (Angle < -360)
        Angle += 360;
    while (Angle >= 360)
        Angle -= 360;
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
    auto s = float(std::sin(Angle * pi / 180) / std::sin(pi / 2));
    auto c = float(std::sin((90 - Angle) * pi / 180) / std::sin(pi / 2));
    int a = CeilToInt(Height * s + Width * c);
    int b = CeilToInt(Width * s + Height * c);
    if (quadrant == 1 || quadrant == 3) {
        NewWidth = a;
        NewHeight = b;
    } else {
        NewHeight = a;
        NewWidth = b;
    }
}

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
    double size = Font->pointSizeF() > 0 ? Font->pointSizeF() : Font->pixelSize();
    int32_t style = (Font->bold() ? gp::FontStyleBold : 0) | (Font->italic() ? gp::FontStyleItalic : 0) |
                    (Font->underline() ? gp::FontStyleUnderline : 0) | (Font->strikeOut() ? gp::FontStyleStrikeout : 0);
    return std::make_unique<TKorFont>(Font->family(), float(std::fabs(size) * Scale), style, gp::UnitPixel);
}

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

uint32_t SwapBytes32(uint32_t Value)
{
    return (Value >> 24) | ((Value >> 8) & 0xFF00) | ((Value << 8) & 0xFF0000) | (Value << 24);
}
