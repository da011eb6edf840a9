#pragma once
// The report module's picture objects: a view base with a background, a caption that can
// be drawn over any rectangle, and the picture view, which draws through the graphics
// engine's canvas on the engine's painter. A picture comes from the template, from a
// dataset field or from a Source text that the running report output resolves (pi:3,
// pc:12, cv:0) through the graphic source handler; anything else is a file name.
//
// Colours of these objects are ARGB values; $00FFFFFF means no background.

#include "common/graphics/KorGraphics.h"
#include "platform/report/ReportViews.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace KorReportObjects {

enum class TKorInterpolationType { None, Bilinear, Bicubic };
enum class TKorColorMode { RGB, Grayscale, Bitmap };
enum class TKorHorizontalAlignType { Left, Center, Right };
enum class TKorVerticalAlignType { Top, Middle, Bottom };

constexpr uint32_t KorNoBackground = 0x00FFFFFF;

class TKorBackground {
public:
    uint32_t Color = KorNoBackground;
    uint8_t Opacity = 255;

    bool IsNone() const { return Color == KorNoBackground; }
    // Color as it is for "none" or full opacity, else its RGB with Opacity as alpha.
    TGPColor FillColor() const;
    // Fills the rectangle unless the background is none.
    void Fill(TKorCanvas& Canvas, const TGPRectF& Rect) const;
    friend bool operator==(const TKorBackground&, const TKorBackground&) = default;
};

class TKorCaption {
public:
    QString Value;
    TKorBackground Background;
    platform::report::ReportFont Font; // colour 0x00BBGGRR
    uint8_t Opacity = 255;
    TKorHorizontalAlignType HorizontalAlign = TKorHorizontalAlignType::Left;
    TKorVerticalAlignType VerticalAlign = TKorVerticalAlignType::Top;

    // The font colour as opaque ARGB, with Opacity as alpha when it is not 255.
    TGPColor TextColor() const;
    void FillBackground(TKorCanvas& Canvas, const TGPRectF& Rect) const;
    // Where the text goes inside Rect at the font scale (aligned, wrapped); the painter is
    // the one the canvas draws on, whose resolution the font is measured at.
    TGPRectF Measure(QPainter& Painter, const TGPRectF& Rect, double FontScale) const;
    // Nothing for an empty Value; else the measured rectangle filled with the background
    // and the text in it.
    void Draw(TKorCanvas& Canvas, QPainter& Painter, const TGPRectF& Rect, double FontScale) const;
    friend bool operator==(const TKorCaption&, const TKorCaption&) = default;
};

// Base of the module's views: smoothing, interpolation and an ARGB background.
class TKorView : public platform::report::View {
public:
    bool Smoothing = false;
    TKorInterpolationType Interpolation = TKorInterpolationType::None;
    TKorBackground Background;
    // Set while the template is shown in the designer.
    bool Designing = false;

protected:
    explicit TKorView(QString ClassName) : View(std::move(ClassName)) {}
    TKorView(const TKorView&) = default;
    // The background rule of these views, through a canvas in pixel units.
    void DrawKorBackground(QPainter& Painter, const QRectF& Rect) const;
    static int32_t InterpolationModeOf(TKorInterpolationType Type);
};

// The picture the handler makes, the Source it may rewrite (an expanded file name) and
// whether it recognised the text; Width and Height are the view's size as last drawn.
using TGraphicSourceEvent = std::function<void(std::unique_ptr<TKorGraphic>& Picture, QString& Source,
                                               bool& Handled, int Width, int Height)>;
// The resolver of the running report output; an empty one takes it away. Calls are
// serialised: pages are drawn on several threads.
void SetGraphicSourceHandler(TGraphicSourceEvent Handler);

// What a picture view shows: a picture of its own (Owned) or its kept picture.
struct TShownPicture {
    std::unique_ptr<TKorGraphic> Owned;
    std::shared_ptr<TKorGraphic> Kept;
    TKorGraphic* Get() const { return Owned ? Owned.get() : Kept.get(); }
    explicit operator bool() const { return Get() != nullptr; }
};

class TKorGraphicView : public TKorView {
public:
    TKorGraphicView();
    TKorGraphicView(const TKorGraphicView& Other);
    std::unique_ptr<platform::report::Component> Clone() const override
    {
        return std::make_unique<TKorGraphicView>(*this);
    }

    TKorCaption Caption;
    bool ShowCaption = false;
    bool AutoSize = false;
    bool Center = true;
    bool KeepAspectRatio = true;
    bool Stretched = false;
    QString Source;
    TKorColorMode ColorMode = TKorColorMode::RGB;

    // The picture kept in the template, as encoded bytes (PNG, JPEG, ...); EReportError for
    // bytes no codec reads. Empty bytes clear it. Re-applies AutoSize.
    void SetPictureData(const QByteArray& Data);
    const QByteArray& PictureData() const { return pictureData_; }
    // A picture of the graphics engine (or a pasted bitmap, turned into one) as the kept picture.
    void SetPicture(const TKorGraphic* Picture);
    void SetPicture(const QImage& Bitmap);
    const TKorGraphic* Picture() const { return picture_.get(); }
    bool PictureChanged() const { return pictureChanged_; }

    // The picture the view shows, as drawing finds it; what the exports call.
    TShownPicture FindPicture(int Width, int Height) const;

    void GetData(platform::report::Report& Report) override;
    void Draw(QPainter& Canvas, double ScaleX, double ScaleY, double OffsetX, double OffsetY) const override;

    // The Source and destination rectangles of step "geometry", for a picture of the size
    // in the view rectangle; exposed for the exports that place pictures themselves.
    void PictureGeometry(double PicWidth, double PicHeight, const QRectF& View, double ScaleX, double ScaleY,
                         TGPRectF& Dest, TGPRectF& Src) const;

private:
    void ApplyAutoSize();

    QByteArray pictureData_;
    std::shared_ptr<TKorGraphic> picture_;
    bool pictureChanged_ = false;
};

// The picture-field header of the database layer: 01 00 00 01 and the 32-bit size of the
// rest, dropped when it matches.
QByteArray StripBlobHeader(const QByteArray& Bytes);
// A picture from bytes a codec reads, else null.
std::unique_ptr<TKorGraphic> LoadPictureFromBytes(const QByteArray& Bytes);

// Registers the classes, the designer entry and the script module in the registry (the
// process registry keeps them until the library goes).
void RegisterKorReportObjects(platform::report::ObjectRegistry& Registry);

} // namespace KorReportObjects
