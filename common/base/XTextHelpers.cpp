/*
 * Splits, replaces and re-encodes text, and converts shift masks, dates, geometry, rationals,
 * GUIDs and bitmap pixels. The functions keep no state between calls; results come back as return
 * values or through reference and pointer parameters. Splitting asks FindFirstDelimiter again and
 * again for the nearest delimiter in the remaining text. The two bitmap functions first bring an
 * image to a 24- or 32-bit format and then address its bytes through one Layout, so the caller's
 * image may change its format.
 */
#include "common/base/XTextHelpers.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---------------------------------------------------------------------------------------
// Text

QString ReplaceSubstrings(const QString& Text, const QString& Pattern, const QString& Replacement)
{
    // An empty pattern is found at every position without moving from forward, so the loop below
    // would never end.
    if (Pattern.isEmpty())
        return Text;
    QString out;
    out.reserve(Text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = Text.indexOf(Pattern, from, Qt::CaseSensitive);
        if (at < 0)
            break;
        out += QStringView(Text).mid(from, at - from);
        out += Replacement;
        // The search goes on behind the match in the source, so inserted text is not scanned
        // again: "aaa" with "aa" replaced by "a" gives "aa".
        from = at + Pattern.size();
    }
    out += QStringView(Text).mid(from);
    return out;
}

QString ReplaceAllText(const QString& Text, const QString& Pattern, const QString& Replacement)
{
    return ReplaceSubstrings(Text, Pattern, Replacement);
}

// Returns the 1-based position of the leftmost delimiter, or 0 with Found empty when there is
// none.
int FindFirstDelimiter(const QStringList& Delimiters, const QString& Text, QString& Found)
{
    qsizetype best = -1;
    Found.clear();
    for (const QString& d : Delimiters) {
        if (d.isEmpty())
            continue;
        const qsizetype at = Text.indexOf(d);
        // The strict comparison lets the earlier list entry win at equal positions, so a longer
        // delimiter must stand before its own prefix: "\r\n" before "\r".
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            Found = d;
        }
    }
    return int(best + 1);
}

void SplitByDelimiters(const QString& Text, const QStringList& Delimiters, QStringList& List)
{
    List.clear();
    // Empty text gives an empty list, not a list with one empty item.
    if (Text.isEmpty())
        return;
    QString rest = Text;
    QString found;
    for (int pos = FindFirstDelimiter(Delimiters, rest, found); pos > 0;
         pos = FindFirstDelimiter(Delimiters, rest, found)) {
        // pos is 1-based, so pos - 1 characters precede the delimiter. Neighbouring delimiters
        // yield empty items: "a,,b" splits into "a", "" and "b", and a delimiter at the end leaves
        // a final empty item.
        List.append(rest.left(pos - 1));
        rest = rest.mid(pos - 1 + found.size());
    }
    List.append(rest);
}

QStringList SplitToStringList(const QString& Text, const QStringList& Delimiters)
{
    QStringList list;
    SplitByDelimiters(Text, Delimiters, list);
    return list;
}

QString StrToHex(const QByteArray& Bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(Bytes.size() * 2);
    for (char c : Bytes) {
        const auto b = uint8_t(c);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 15]);
    }
    return out;
}

QByteArray HexToStr(const QString& Text)
{
    auto hex = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(Text.size() / 2);
    // Digits are taken in pairs; an odd last character is left out without being checked, so "4A6"
    // gives the single byte 0x4A.
    for (qsizetype i = 0; i + 1 < Text.size(); i += 2) {
        const int hi = hex(Text[i]);
        const int lo = hex(Text[i + 1]);
        // One invalid digit in a pair discards the bytes decoded so far, so the result then equals
        // that of empty text.
        if (hi < 0 || lo < 0)
            return QByteArray();
        out.append(char((hi << 4) | lo));
    }
    return out;
}

namespace {

// Windows-1252 0x80..0x9F; the five unassigned codes map to the C1 controls, as the
// platform's conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString AnsiToString(const QByteArray& Ansi)
{
    QString out(Ansi.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < Ansi.size(); ++i) {
        const auto b = uint8_t(Ansi[i]);
        // Outside 0x80..0x9F a byte equals its Unicode code point; inside, the table decides, as
        // with 0x80, which becomes U+20AC. One byte always gives one character, which is why out
        // can be sized in advance.
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

QByteArray StringToAnsi(const QString& Text)
{
    QByteArray out;
    out.reserve(Text.size());
    for (QChar c : Text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // The index of the hit is the distance from 0x80: U+201A at index 2 becomes 0x82. The
        // table has no duplicates, so text made by AnsiToString returns to the same bytes.
        // Characters without a match become "?", and a surrogate pair becomes two of them.
        const char16_t* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), u);
        out.append(hit != std::end(kCp1252High) ? char(0x80 + (hit - kCp1252High)) : '?');
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Events

TShiftState ShiftMaskToShiftState(uint16_t Mask)
{
    TShiftState s = Mask & 0x07;          // Shift, Alt, Ctrl
    // Mask bits 4 to 6 move down to state bits 3 to 5, next to the three key bits: 0x21 becomes
    // 0x01 | 0x10 = 0x11.
    s |= TShiftState(((Mask >> 4) & 0x07) << 3); // left, right, middle
    if (Mask & 0x100)
        s |= TShiftState(1u << ssDouble);
    return s;
}

// ---------------------------------------------------------------------------------------
// Numbers, dates and geometry

int CeilToInt(long double Value)
{
    // Truncation goes towards zero, so only a positive remainder needs the extra one: 2.1 gives 3,
    // -2.1 gives -2. The truncated value must fit an int.
    const long double t = std::trunc(Value);
    return int(t) + (Value - t > 0 ? 1 : 0);
}

int CompareDateTimes(TDateTime A, TDateTime B)
{
    // Dates count in days, so less than one second apart is equal. This equality does not carry
    // over: of three times 0.6 seconds apart, neighbours are equal but the outer two are not,
    // which rules the function out as a strict sort order.
    if (std::fabs(A - B) < 1.0 / 86400.0)
        return 0;
    return A > B ? 1 : -1;
}

bool DistancePointToSegment(const TPoint& P, const TRect& Segment, double& Distance)
{
    const int minX = std::min(Segment.Left, Segment.Right);
    const int maxX = std::max(Segment.Left, Segment.Right);
    const int minY = std::min(Segment.Top, Segment.Bottom);
    const int maxY = std::max(Segment.Top, Segment.Bottom);
    // Points outside the segment's bounding box are not measured, and Distance then keeps its old
    // value; the edges of the box belong to it.
    if (P.X < minX || P.X > maxX || P.Y < minY || P.Y > maxY)
        return false;
    // Vertical and horizontal segments are handled apart because the slope m or its inverse k
    // would divide by zero.
    if (Segment.Left == Segment.Right) {
        Distance = std::abs(double(Segment.Left) - P.X);
        return true;
    }
    if (Segment.Top == Segment.Bottom) {
        Distance = std::abs(double(Segment.Top) - P.Y);
        return true;
    }
    const double dx = double(P.X) - Segment.Left;
    const double dy = double(P.Y) - Segment.Top;
    // With Left/Top as origin the segment is y = m * x and the perpendicular through the point has
    // slope -k. m and k share a sign, so m + k is never zero. For a segment from (0,0) to (10,10)
    // and the point (4,6), the foot is (5,5) and the distance about 1.41.
    const double m = double(Segment.Bottom - Segment.Top) / double(Segment.Right - Segment.Left);
    const double k = 1.0 / m;
    // Foot of the perpendicular, in whole pixels (std::rint rounds halves to even).
    const double fx = std::rint((dx * k + dy) / (m + k));
    const double fy = std::rint(dy - k * (fx - dx));
    Distance = std::sqrt((dx - fx) * (dx - fx) + (dy - fy) * (dy - fy));
    return true;
}

bool IsPointNearSegment(const TPoint& P, const TRect& Segment, int Tolerance)
{
    double d = 0;
    return DistancePointToSegment(P, Segment, d) && d <= Tolerance;
}

TRect MakeTRect(int Left, int Top, int Right, int Bottom)
{
    return TRect{Left, Top, Right, Bottom};
}

TRect MakeRectFromPoints(const TPoint& TopLeft, const TPoint& BottomRight)
{
    return TRect{TopLeft.X, TopLeft.Y, BottomRight.X, BottomRight.Y};
}

TDoublePoint MakeDoublePoint(double X, double Y)
{
    return TDoublePoint{X, Y};
}

TDoubleRect MakeDoubleRect(double Left, double Top, double Right, double Bottom)
{
    return TDoubleRect{Left, Top, Right, Bottom};
}

QString RationalToText(const TRational& Value)
{
    // The fraction is not reduced: 10 over 4 stays "10/4".
    return QString::number(Value.Numerator) + u'/' + QString::number(Value.Denominator);
}

double RationalToFloat(const TRational& Value)
{
    // A zero denominator yields 0.0, which callers cannot tell from a true zero.
    return Value.Denominator == 0 ? 0.0 : double(Value.Numerator) / double(Value.Denominator);
}

double SignedRationalToFloat(const TSignedRational& Value)
{
    return Value.Denominator == 0 ? 0.0 : double(Value.Numerator) / double(Value.Denominator);
}

// ---------------------------------------------------------------------------------------
// GUIDs

void ClearGUID(Guid& Value)
{
    Value = Guid{};
}

void StrToGUIDDef(const QString& Text, Guid& Value)
{
    // Text that does not parse leaves the same all-zero value as ClearGUID, so an earlier Value
    // never survives.
    Value = Guid::Parse(Text).value_or(Guid{});
}

// ---------------------------------------------------------------------------------------
// Bitmaps

int PixelFormatBits(TPixelFormat Format)
{
    switch (Format) {
    case pf1bit:
        return 1;
    case pf4bit:
        return 4;
    case pf8bit:
        return 8;
    case pf15bit:
        // This counts colour bits; Qt stores an RGB555 pixel in 16 bits, so the result does not
        // serve for computing row sizes.
        return 15;
    case pf16bit:
        return 16;
    case pf24bit:
        return 24;
    case pf32bit:
        return 32;
    case pfDevice:
    case pfCustom:
        break;
    }
    // Formats without a fixed depth report -1, which callers must handle before calculating with
    // the result.
    return -1;
}

TPixelFormat PixelFormatOf(QImage::Format Format)
{
    switch (Format) {
    case QImage::Format_Invalid:
        return pfDevice;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return pf1bit;
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
        return pf8bit;
    case QImage::Format_RGB555:
        return pf15bit;
    case QImage::Format_RGB16:
        return pf16bit;
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
        return pf24bit;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return pf32bit;
    default:
        // Other formats, such as RGBA8888 with its different byte order, land here, so Is24Or32
        // refuses them and the bitmap functions convert them before touching bytes.
        return pfCustom;
    }
}

namespace {

// Byte offsets of blue, green and red within a pixel, and the pixel size.
struct Layout {
    int b, g, r, size;
};

// Valid just for formats that Is24Or32 accepts: whatever is not one of the two 24-bit formats is
// taken to have four bytes per pixel.
Layout LayoutOf(QImage::Format format)
{
    if (format == QImage::Format_RGB888)
        return {2, 1, 0, 3};
    if (format == QImage::Format_BGR888)
        return {0, 1, 2, 3};
    // 32-bit formats hold 0xAARRGGBB words: blue, green, red, alpha in memory on
    // little-endian machines.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
        return {0, 1, 2, 4};
    else
        return {3, 2, 1, 4};
}

bool Is24Or32(const QImage& image)
{
    const TPixelFormat pf = PixelFormatOf(image.format());
    return pf == pf24bit || pf == pf32bit;
}

} // namespace

TColor AverageBitmapColor(QImage* Bitmap)
{
    // A missing or empty image gives 0, the same value as black.
    if (!Bitmap || Bitmap->isNull() || Bitmap->width() == 0 || Bitmap->height() == 0)
        return 0;
    // The conversion replaces the caller's image, not a local copy.
    if (!Is24Or32(*Bitmap))
        *Bitmap = Bitmap->convertToFormat(QImage::Format_BGR888);
    const Layout l = LayoutOf(Bitmap->format());
    // 32-bit sums could overflow from about 16.8 million bright pixels on (2^32 / 255).
    uint64_t sr = 0, sg = 0, sb = 0;
    const int w = Bitmap->width();
    for (int y = 0; y < Bitmap->height(); ++y) {
        const uchar* row = Bitmap->constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uchar* p = row + qsizetype(x) * l.size;
            sb += p[l.b];
            sg += p[l.g];
            sr += p[l.r];
        }
    }
    const uint64_t n = uint64_t(w) * uint64_t(Bitmap->height());
    // Red goes into the lowest byte and blue into the third: averages of red 255, green 128 and
    // blue 0 give 0x0080FF. The division drops fractions.
    return TColor(sr / n) | (TColor(sg / n) << 8) | (TColor(sb / n) << 16);
}

// Percent is the share of Source: 0 keeps Dest, 100 takes over Source's colours. It must stay
// within 0 to 100, or the result may not fit a byte.
void BlendBitmaps(QImage* Dest, QImage* Source, int Percent)
{
    if (!Dest || !Source || Dest->isNull() || Source->isNull())
        return;
    if (!Is24Or32(*Dest))
        *Dest = Dest->convertToFormat(QImage::Format_BGR888);
    // Both images must share one format because a single Layout addresses them; Source is
    // converted in place too.
    if (Source->format() != Dest->format())
        *Source = Source->convertToFormat(Dest->format());
    const Layout l = LayoutOf(Dest->format());
    // Just the area common to both images, from the top left corner, is blended; the rest of Dest
    // keeps its pixels.
    const int w = std::min(Dest->width(), Source->width());
    const int h = std::min(Dest->height(), Source->height());
    for (int y = 0; y < h; ++y) {
        uchar* d = Dest->scanLine(y);
        const uchar* s = Source->constScanLine(y);
        for (int x = 0; x < w; ++x) {
            uchar* dp = d + qsizetype(x) * l.size;
            const uchar* sp = s + qsizetype(x) * l.size;
            // The alpha byte of a 32-bit Dest is left alone. With Percent 25, a Dest value of 200
            // and a Source value of 100 give (75 * 200 + 25 * 100) / 100 = 175.
            for (int c : {l.b, l.g, l.r})
                dp[c] = uchar(((100 - Percent) * dp[c] + Percent * sp[c]) / 100);
        }
    }
}
