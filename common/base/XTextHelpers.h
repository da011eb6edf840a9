#pragma once
// Small stateless helpers: text splitting and replacing, hexadecimal text, menu copies,
// shift states, points and segments, rationals, GUID text and 24/32-bit bitmaps.

#include "platform/com/Guid.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>


using TColor = uint32_t; // $00BBGGRR

// ---------------------------------------------------------------------------------------
// Text

// Every occurrence of pattern, searched left to right without overlap, replaced.
QString ReplaceSubstrings(const QString& Text, const QString& Pattern, const QString& Replacement);
QString ReplaceAllText(const QString& Text, const QString& Pattern, const QString& Replacement);

// 1-based position of the earliest delimiter in Text, 0 when none; on a tie the delimiter
// earlier in the list wins. Found receives the matching delimiter ("" when none).
int FindFirstDelimiter(const QStringList& Delimiters, const QString& Text, QString& Found);
// Clears List and fills it with the parts of Text between delimiters ("a;b;" gives a, b, "").
void SplitByDelimiters(const QString& Text, const QStringList& Delimiters, QStringList& List);
QStringList SplitToStringList(const QString& Text, const QStringList& Delimiters);

// Each byte as two upper-case hex digits, high half first.
QString StrToHex(const QByteArray& Bytes);
// Pairs of hex digits (either case) back to bytes; an odd last digit is ignored; any
// invalid pair gives the empty result.
QByteArray HexToStr(const QString& Text);

// The system's 8-bit code page (Windows-1252). Characters it cannot hold become '?'.
QString AnsiToString(const QByteArray& Ansi);
QByteArray StringToAnsi(const QString& Text);

// ---------------------------------------------------------------------------------------
// Events

enum TShiftStateBit : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = uint8_t; // bit n set: TShiftStateBit n held
constexpr bool InShiftState(TShiftState state, TShiftStateBit bit) { return (state >> bit) & 1u; }

// Mask bits 0-2 (Shift, Alt, Ctrl), 4-6 (left, right, middle button) and 8 (double
// click) of an embedded control's mouse event.
TShiftState ShiftMaskToShiftState(uint16_t Mask);

// ---------------------------------------------------------------------------------------
// Numbers, dates and geometry

struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TDoublePoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TDoublePoint&, const TDoublePoint&) = default;
};

struct TDoubleRect {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
    friend bool operator==(const TDoubleRect&, const TDoubleRect&) = default;
};

int CeilToInt(long double Value);
// 0 when A and B are less than a second apart, else 1 when A is later, -1 when B is.
int CompareDateTimes(TDateTime A, TDateTime B);
// Distance of P from the segment (Left, Top)-(Right, Bottom); false when P lies outside
// the segment's bounding box.
bool DistancePointToSegment(const TPoint& P, const TRect& Segment, double& Distance);
bool IsPointNearSegment(const TPoint& P, const TRect& Segment, int Tolerance);

TRect MakeTRect(int Left, int Top, int Right, int Bottom);
TRect MakeRectFromPoints(const TPoint& TopLeft, const TPoint& BottomRight);
TDoublePoint MakeDoublePoint(double X, double Y);
TDoubleRect MakeDoubleRect(double Left, double Top, double Right, double Bottom);

struct TRational {
    uint32_t Numerator = 0;
    uint32_t Denominator = 0;
};
struct TSignedRational {
    int32_t Numerator = 0;
    int32_t Denominator = 0;
};

QString RationalToText(const TRational& Value);
double RationalToFloat(const TRational& Value);          // 0 when the denominator is 0
double SignedRationalToFloat(const TSignedRational& Value); // 0 when the denominator is 0

// ---------------------------------------------------------------------------------------
// GUIDs

void ClearGUID(Guid& Value);
// The GUID of a braced text; the zero GUID when the text is malformed.
void StrToGUIDDef(const QString& Text, Guid& Value);

// ---------------------------------------------------------------------------------------
// Bitmaps: 24-bit (blue, green, red in memory: QImage::Format_BGR888) and 32-bit
// (QImage::Format_RGB32/ARGB32) pictures.

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

int PixelFormatBits(TPixelFormat Format);
// The pixel format a QImage format corresponds to.
TPixelFormat PixelFormatOf(QImage::Format Format);

// Average colour as $00BBGGRR; 0 for a null or empty bitmap. A bitmap that is neither 24-
// nor 32-bit is converted to 24-bit first.
TColor AverageBitmapColor(QImage* Bitmap);
// Dest = ((100 - Percent) * Dest + Percent * Source) / 100 per colour byte over the common
// area; the fourth byte of 32-bit pixels stays.
void BlendBitmaps(QImage* Dest, QImage* Source, int Percent);
