#pragma once
// The drawing primitives the overlays and the preview pages use, with plain geometry and
// colours. The real target draws through a canvas of the graphics engine; tests put a
// recording target in its place where pixels would depend on fonts or anti-aliasing.

#include "common/graphics/KorGraphics.h"

#include <QList>
#include <QString>
#include <memory>

class TDrawTarget {
public:
    virtual ~TDrawTarget() = default;

    virtual void Clear(TGPColor Color) = 0;
    virtual void SetQuality(uint8_t Quality) = 0; // 0 fast, 1 high quality
    virtual void SetAntiAlias(bool On) = 0;
    // Connected segments or a cardinal spline; pens with bevel joins.
    virtual void DrawLines(const QList<TGPPoint>& Points, TGPColor Color, int Width) = 0;
    virtual void DrawCurve(const QList<TGPPoint>& Points, TGPColor Color, int Width) = 0;
    virtual void FillEllipse(int X, int Y, int Width, int Height, TGPColor Color) = 0;
    virtual void DrawEllipse(int X, int Y, int Width, int Height, TGPColor Color, int PenWidth) = 0;
    virtual void DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect) = 0;
    virtual void DrawImageRectF(TKorGraphic* Graphic, const TGPRectF& Rect) = 0;
    virtual void DrawRectangleI(const TGPRect& Rect, TGPColor Color, int PenWidth) = 0;
    // An outline whose pen lies inside the rectangle.
    virtual void DrawRectangleInset(const TGPRectF& Rect, TGPColor Color, float PenWidth) = 0;
    // Text wrapped into the layout rectangle; alignments 0 near, 1 centre, 2 far.
    virtual void DrawString(const QString& Text, const QString& FontFamily, float FontSize, bool Bold,
                            const TGPRectF& Layout, int Alignment, int LineAlignment, TGPColor Color) = 0;
};

// Draws through a canvas of the graphics engine. Every failing call raises the canvas's
// graphics error.
class TKorCanvasDrawTarget : public TDrawTarget {
public:
    explicit TKorCanvasDrawTarget(std::unique_ptr<TKorCanvas> Canvas);
    static std::unique_ptr<TKorCanvasDrawTarget> ForGraphic(TKorGraphic* Graphic);
    static std::unique_ptr<TKorCanvasDrawTarget> ForPainter(QPainter* Painter);

    TKorCanvas* Canvas() const { return canvas_.get(); }

    void Clear(TGPColor Color) override;
    void SetQuality(uint8_t Quality) override;
    void SetAntiAlias(bool On) override;
    void DrawLines(const QList<TGPPoint>& Points, TGPColor Color, int Width) override;
    void DrawCurve(const QList<TGPPoint>& Points, TGPColor Color, int Width) override;
    void FillEllipse(int X, int Y, int Width, int Height, TGPColor Color) override;
    void DrawEllipse(int X, int Y, int Width, int Height, TGPColor Color, int PenWidth) override;
    void DrawImageInRect(TKorGraphic* Graphic, const TGPRect& Rect) override;
    void DrawImageRectF(TKorGraphic* Graphic, const TGPRectF& Rect) override;
    void DrawRectangleI(const TGPRect& Rect, TGPColor Color, int PenWidth) override;
    void DrawRectangleInset(const TGPRectF& Rect, TGPColor Color, float PenWidth) override;
    void DrawString(const QString& Text, const QString& FontFamily, float FontSize, bool Bold,
                    const TGPRectF& Layout, int Alignment, int LineAlignment, TGPColor Color) override;

private:
    std::unique_ptr<TKorCanvas> canvas_;
};
