#pragma once
// Small conversions and tables around imaging values: pixel-format and compression
// names, the named colours, rectangles, rotated sizes, drawing quality presets, fonts and
// encoder look-up.

#include "common/graphics/KorGraphics.h"

#include <QFont>
#include <QRect>

#include <functional>
#include <vector>

using TKorHistogram = std::vector<float>;
using TKorWordArray = std::vector<uint16_t>;

struct TKorIdentMapEntry {
    TGPColor Value;
    const char* Name;
};
extern const TKorIdentMapEntry KorColorNames[141];

QString PixelFormatName(TGPPixelFormat PixelFormat);
QString CompressionTypeName(TKorCompressionType Compression);
extern const char* const SCompressionNone; // "None"

void GetColorNames(const std::function<void(const QString&)>& Proc);
bool LookupNamedColor(TGPColor Color, QString& Name);
bool IdentToColorName(const QString& Name, TGPColor& Color);
QString ColorToColorName(TGPColor Color);
// Raises EConvertError for text that is neither a name nor an integer.
TGPColor ColorNameToColor(const QString& Name);
// A Windows colour value ($00BBGGRR) to opaque ARGB and back.
TGPColor ColorToARGB(uint32_t Color);
uint32_t ARGBToColor(TGPColor Color);

// A class-library rectangle (right and bottom exclusive) to a float rectangle.
TGPRectF RectToGPRectF(const QRect& Rect);
TGPRectF GPRectToGPRectF(const TGPRect& Rect);
TGPRectF MakeGPRectF(float X, float Y, float Width, float Height);
TGPRect InflateGPRect(const TGPRect& R, int DX, int DY);
TGPRectF InflateGPRectF(const TGPRectF& R, float DX, float DY);
TGPRectF NormalizeGPRectF(const TGPRectF& R);
bool IsGPRectEmpty(const TGPRect& R);
bool IsGPRectFEmpty(const TGPRectF& R);
bool PtInGPRect(const TGPPoint& P, const TGPRect& R);

void CalcRotatedSize(int Width, int Height, float Angle, int& NewWidth, int& NewHeight);

void SetCanvasQuality(TKorCanvas* Canvas, uint8_t Quality);
void SetGraphicQuality(TKorGraphic* Graphic, uint8_t Quality);

// A new font of the family, |point size| x Scale pixels and the style; null for no font.
std::unique_ptr<TKorFont> FontToKorFont(const QFont* Font, float Scale);

int GetEncoderClsid(const QString& MimeType, Guid& Clsid);
uint32_t SwapBytes32(uint32_t Value);

// Scaled drawing of a picture area into a device (a painter here): Mode 0 fast (nearest
// neighbour), 1 smooth (box averaging when reducing, interpolation when enlarging in both
// directions). TransparentColor $00FFFFFF means none. Failures draw nothing and are not
// reported.
extern const bool UseGdiAlphaBlend;
void DrawGraphicToDC(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic,
                     TGPRect SrcRect, TGPRect DestRect, uint8_t Mode, TGPColor TransparentColor);
void DrawGraphicFast(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic,
                     TGPRect SrcRect, TGPRect DestRect, TGPColor TransparentColor);
void DrawGraphicSmooth(QPainter* DC, int DestSurfaceWidth, int DestSurfaceHeight, TKorGraphic* Graphic,
                       TGPRect SrcRect, TGPRect DestRect, TGPColor TransparentColor);
// The same into a picture: the source area drawn into DestRect of Dest, both rectangles
// clipped in place. Quality 0 fast, 1 smooth, anything else draws nothing; failures draw
// nothing and are not reported. The F form rounds both rectangles to the nearest integer
// (halves to even) first and hands back the clipped rectangles.
void DrawGraphicToGraphic(TKorGraphic* Dest, TKorGraphic* Source, TGPRect& SourceRect, TGPColor TransparentColor,
                          uint8_t Quality, TGPRect& DestRect);
void DrawGraphicToGraphicF(TKorGraphic* Dest, TKorGraphic* Source, TGPRectF& SourceRect, TGPColor TransparentColor,
                           uint8_t Quality, TGPRectF& DestRect);
void ClipRectPair(TGPRect& A, TGPRect& B, int AW, int AH, int BW, int BH);
void ClipRectToSurface(TGPRect& R, TGPRect& S, int SurfaceWidth, int SurfaceHeight, float ScaleX, float ScaleY);
// Midpoint filling of P[1 .. Count - 1] between P[0] and P[Count]; the row form works on
// pixel addresses Addresses[First .. First + Count].
void InterpolateColorRun(uint32_t* P, int Count);
void InterpolateRowRun(uint32_t* const* Addresses, int First, int Count);

// The imaging platform under the graphics engine, started once per process.
int StartupGdiplus();
void ShutdownGdiplus();
bool GdiplusStarted();
