#pragma once
// The state of the adjust dialog without a widget: the correction values, the nine filter
// objects and the working copy, the crop frame with its zones, ratios and clamping, the
// red-eye hit test and the overlay. Mouse positions come in view pixels together with the
// preview's zoom and scroll offset, so the tools are driven from tables in tests.

#include "app/dialogs/ColorMatrixOps.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

// What the overlay draws on; the form passes one over the graphics engine's canvas, tests a
// recording one.
class IAdjustOverlayCanvas {
public:
    virtual ~IAdjustOverlayCanvas() = default;
    virtual void FillRect(const QRect& Rect, TGPColor Color) = 0;
    virtual void FrameRect(const QRect& Rect, TGPColor Color, int PenWidth) = 0;
    virtual void Ellipse(const QRect& Rect, TGPColor Color, int PenWidth, bool AntiAlias) = 0;
};

// The overlay painted through a canvas of the graphics engine on the preview's painter.
std::unique_ptr<IAdjustOverlayCanvas> CreateKorOverlayCanvas(QPainter* Painter);

// Tool pages.
enum : uint8_t {
    tpOneClick = 0,
    tpBrightnessContrast = 1,
    tpSaturation = 2,
    tpColorMatching = 3,
    tpBlurSharpen = 4,
    tpCrop = 5,
    tpRedEye = 6
};
// Entries of the ratio box.
enum : int { crCustom = 0, crOriginal = 1, crDigital = 2, crPhoto = 3, crSquare = 4 };
// The red-eye cursor's number.
constexpr int crSelectRedEye = 200;

class TImageProcessingTool {
public:
    TImageProcessingTool();
    ~TImageProcessingTool();
    TImageProcessingTool(const TImageProcessingTool&) = delete;
    TImageProcessingTool& operator=(const TImageProcessingTool&) = delete;

    // The correction values.
    TColorMatrixValues Color;
    bool StretchRgb = false, StretchLum = false, EqualizeRgb = false, EqualizeLum = false;
    uint8_t BlurLevel = 0, SharpenLevel = 0;

    // Crop state.
    double CropRatio = 0;
    bool Landscape = true;
    bool OrientationEnabled = true;
    int RatioIndex = crCustom;
    TGPRectF Frame{};
    QPointF Press;
    int HoverZone = -1;
    bool Dragging = false;
    // Red-eye state.
    int SelectedEye = -1;
    int EyeThreshold = 32;
    int EyeBrightness = 0;

    uint8_t CurrentPage = tpOneClick;
    uint8_t ViewMode = 1; // 0 original, 1 changed, 2 both
    bool Updating = false;

    // The user's saved ratio entry and where a newly chosen one is saved.
    int SavedCropRatio = 0;
    std::function<void(int Index)> OnSaveCropRatio;

    // Loads the state from Graphic's filters (nil: discards everything) and builds the
    // working copy over its unfiltered image.
    void SetGraphic(TKorGraphic* Graphic);
    TKorGraphic* Target() const { return target_; }
    TKorGraphic* Work() const { return work_.get(); }

    // Sets the filters from the state; with Commit the crop applies whatever the page.
    void BuildFilters(bool Commit);
    // OK: replaces the target's chain by copies of the enabled filters.
    void Commit();
    // Recomputes the working copy when the preview shows changed pixels.
    void ApplyPreview();
    void SelectPage(uint8_t Page);
    void SetViewMode(uint8_t Mode);

    TKorGraphicFilterCrop* CropFilter() const { return crop_; }
    TKorGraphicFilterRedeye* RedEyeFilter() const { return redEye_; }
    TKorGraphicFilterColorMatrix* MatrixFilter() const { return matrix_; }
    TGPRectF CropRect() const { return crop_->GetCropRect(); }
    void SetCropRect(const TGPRectF& Rect) { crop_->SetCropRect(Rect); }

    // The combined blur and sharpen slider (0..6).
    int SharpBlurPosition() const;
    void SetSharpBlurPosition(int Position);
    static int PercentToValue(double Percent);
    static int ValueToPercent(int Value);

    // "Set to default" of each page and "Discard all corrections".
    void DefaultOneClick();
    void DefaultCrop();
    void DefaultBrightnessContrast();
    void DefaultSaturation();
    void DefaultColor();
    void DefaultSharpBlur();
    void DefaultRedEye();
    void DiscardAll();

    // Crop tool. View positions with the preview's zoom and scroll offset.
    QPointF ToPicture(QPoint View, double Zoom, QPoint Scroll) const;
    int PictureWidth() const;
    int PictureHeight() const;
    int ZoneAt(QPointF Picture) const;
    int CropMouseMove(QPoint View, double Zoom, QPoint Scroll); // answers the zone
    bool CropMouseDown(QPoint View, double Zoom, QPoint Scroll);
    bool CropMouseUp();
    // Ratio box and orientation.
    void SelectRatio(int Index, bool Reshape = true);
    void SetLandscape(bool Value);
    void DeriveRatio();
    void ApplyRatio(double Ratio, bool LandscapeValue);

    // Red-eye tool. Rendered: the preview's own image, as it shows on the screen.
    bool RedEyeHover(const QImage& Rendered, QPoint View, double Zoom, QPoint Scroll) const;
    bool RedEyeClick(QPoint View, double Zoom, QPoint Scroll);
    void SelectEye(int Index);
    void DeleteSelectedEye();
    void DeleteAllEyes();
    void SetEyeThreshold(int Value);
    void SetEyeBrightness(int Value);
    QStringList EyeCaptions() const;

    // The overlay of the crop and red-eye pages.
    void PaintOverlay(IAdjustOverlayCanvas& Canvas, double Zoom, QPoint Scroll) const;

private:
    // A new working copy (over Image, or empty) holding nine fresh filters, all disabled.
    void MakeWork(const GpImage* Image);
    void DeriveSide(bool DeriveWidth);
    void ClampFrame();

    TKorGraphic* target_ = nullptr;
    std::unique_ptr<TKorGraphic> work_;
    // The nine filters belong to the working copy's chain (an empty picture without a target).
    TKorGraphicFilterColorMatrix* matrix_ = nullptr;
    TKorGraphicFilterStretchRGB* stretchRgb_ = nullptr;
    TKorGraphicFilterStretchLuminance* stretchLum_ = nullptr;
    TKorGraphicFilterEqualizeRGB* equalizeRgb_ = nullptr;
    TKorGraphicFilterEqualizeLuminance* equalizeLum_ = nullptr;
    TKorGraphicFilterCrop* crop_ = nullptr;
    TKorGraphicFilterBlur* blur_ = nullptr;
    TKorGraphicFilterSharpening* sharpen_ = nullptr;
    TKorGraphicFilterRedeye* redEye_ = nullptr;
    bool applyingRatio_ = false;
    double appliedRatio_ = -1;
    bool appliedLandscape_ = true;
};
