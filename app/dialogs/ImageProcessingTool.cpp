/*
 * Edits the filters of one picture on a working copy and writes them back only on Commit.
 * SetGraphic builds the copy with nine filters that are always present but mostly disabled, and
 * reads the picture's existing filters into plain fields. The pages change these fields, while
 * crop rectangle and eyes live directly in their filters; BuildFilters then decides from all of
 * this which filters are enabled. During a crop drag the rectangle lives in Frame and reaches the
 * crop filter only when the mouse is released. After changing fields a caller must run
 * BuildFilters, ApplyPreview or Commit for them to take effect.
 */
#include "app/dialogs/ImageProcessingTool.h"

#include "common/graphics/KorGraphicPixels.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int SmoothingAntiAlias = 4;
constexpr int SmoothingNone = 3;
constexpr int UnitPixel = 2;
// An absolute difference, used for ratios and for side lengths alike: 0.7495 still counts as 0.75.
constexpr double RatioTolerance = 0.001;

bool Same(double A, double B) { return std::fabs(A - B) < RatioTolerance; }

int RoundI(double V) { return int(std::lround(V)); }

// Turns a rectangle with negative sides into a regular one: X 100 with width -30 becomes X 70 with
// width 30. Swapping comes before rounding.
QRect Normalised(double X, double Y, double W, double H)
{
    if (W < 0)
        X += W, W = -W;
    if (H < 0)
        Y += H, H = -H;
    return QRect(RoundI(X), RoundI(Y), RoundI(W), RoundI(H));
}

// Draws the overlay through a canvas made on the caller's painter, so it is meant to live no
// longer than that painter.
class TKorOverlayCanvas : public IAdjustOverlayCanvas {
public:
    explicit TKorOverlayCanvas(QPainter* Painter) : canvas_(TKorCanvas::CreateFromDC(Painter)) {}
    void FillRect(const QRect& Rect, TGPColor Color) override
    {
        TKorRegion region;
        // The region has to start out empty, so that the union is just this one rectangle.
        region.MakeEmpty();
        region.UnionRect(TGPRect{Rect.x(), Rect.y(), Rect.width(), Rect.height()});
        TKorSolidBrush brush(Color);
        canvas_->FillRegion(&brush, &region);
    }
    void FrameRect(const QRect& Rect, TGPColor Color, int PenWidth) override
    {
        auto pen = TKorPen::CreateWithColor(Color, float(PenWidth), UnitPixel);
        // The smoothing mode stays set on the canvas, so each outline method sets the one it
        // needs. Without smoothing the straight lines stay sharp.
        canvas_->SetSmoothingMode(SmoothingNone);
        canvas_->DrawRectangleI(pen.get(), TGPRect{Rect.x(), Rect.y(), Rect.width(), Rect.height()});
    }
    void Ellipse(const QRect& Rect, TGPColor Color, int PenWidth, bool AntiAlias) override
    {
        auto pen = TKorPen::CreateWithColor(Color, float(PenWidth), UnitPixel);
        canvas_->SetSmoothingMode(AntiAlias ? SmoothingAntiAlias : SmoothingNone);
        canvas_->DrawEllipse(pen.get(), Rect.x(), Rect.y(), Rect.width(), Rect.height());
    }

private:
    std::unique_ptr<TKorCanvas> canvas_;
};

} // namespace

std::unique_ptr<IAdjustOverlayCanvas> CreateKorOverlayCanvas(QPainter* Painter)
{
    return std::make_unique<TKorOverlayCanvas>(Painter);
}

TImageProcessingTool::TImageProcessingTool()
{
    RegisterKorGraphicFilters();
    // Gives the filter pointers valid targets from the start, so methods such as DefaultCrop work
    // before a picture is set.
    MakeWork(nullptr);
}

TImageProcessingTool::~TImageProcessingTool() = default;

void TImageProcessingTool::MakeWork(const GpImage* Image)
{
    // This destroys the old filters as well; the raw filter pointers are stale until all of them
    // are assigned again below.
    work_.reset();
    work_ = Image ? TKorGraphic::CreateFromImage(*Image, false) : std::make_unique<TKorGraphic>();
    // The working graphic takes ownership, and the returned raw pointer stays usable only as long
    // as that graphic exists. Each filter starts disabled until BuildFilters decides.
    auto add = [this](auto filter) {
        auto* raw = filter.get();
        raw->SetEnabled(false);
        work_->AddFilter(std::move(filter));
        return raw;
    };
    // The chain's fixed order.
    redEye_ = add(std::make_unique<TKorGraphicFilterRedeye>(nullptr));
    // The crop follows the red-eye filter, so eye positions count in the uncropped picture and
    // stay right when the crop changes.
    crop_ = add(std::make_unique<TKorGraphicFilterCrop>(nullptr));
    stretchRgb_ = add(std::make_unique<TKorGraphicFilterStretchRGB>(nullptr));
    stretchLum_ = add(std::make_unique<TKorGraphicFilterStretchLuminance>(nullptr));
    equalizeRgb_ = add(std::make_unique<TKorGraphicFilterEqualizeRGB>(nullptr));
    equalizeLum_ = add(std::make_unique<TKorGraphicFilterEqualizeLuminance>(nullptr));
    blur_ = add(std::make_unique<TKorGraphicFilterBlur>(nullptr));
    sharpen_ = add(std::make_unique<TKorGraphicFilterSharpening>(nullptr));
    matrix_ = add(std::make_unique<TKorGraphicFilterColorMatrix>(nullptr));
}

void TImageProcessingTool::SetGraphic(TKorGraphic* Graphic)
{
    // Keeps CropMouseDown from starting a drag while the fields are only half filled.
    Updating = true;
    Color = TColorMatrixValues{};
    StretchRgb = StretchLum = EqualizeRgb = EqualizeLum = false;
    BlurLevel = SharpenLevel = 0;
    SelectedEye = -1;
    target_ = Graphic;
    if (Graphic) {
        const GpImage image = Graphic->GetImageHandle(true);
        MakeWork(&image);
        appliedRatio_ = -1;
        Frame = TGPRectF{};
        // With no crop yet this takes over the saved ratio choice. A crop filter found in the loop
        // derives the ratio again from its rectangle.
        DeriveRatio();
        for (int i = 0; i < Graphic->FilterCount(); ++i) {
            TKorGraphicFilter* f = Graphic->GetFilter(i);
            const QByteArray params = f->GetParams();
            // An ID outside 1 to 9 is passed over. Commit clears the picture's chain and adds only
            // the filters known here, so such a filter is not carried over.
            switch (f->FilterID()) {
            case 1: ReadColorMatrixOperations(params, Color); break;
            // For the four one-click filters their presence is enough; their parameters are not
            // read.
            case 2: StretchRgb = true; break;
            case 3: StretchLum = true; break;
            case 4: EqualizeRgb = true; break;
            case 5: EqualizeLum = true; break;
            case 6:
                // X, Y, width and height as four-byte floats at offsets 0, 4, 8 and 12, so 16
                // bytes are needed. Shorter data leaves the picture without a crop.
                if (params.size() >= 16) {
                    crop_->SetCropRect(TGPRectF{ReadColorMatrixSingle(params.constData()), ReadColorMatrixSingle(params.constData() + 4),
                                                ReadColorMatrixSingle(params.constData() + 8),
                                                ReadColorMatrixSingle(params.constData() + 12)});
                    DeriveRatio();
                }
                break;
            case 7: {
                const uint8_t level = params.isEmpty() ? 0 : uint8_t(params[0]);
                // Empty parameters and levels other than these five mean no blur.
                BlurLevel = (level == 1 || level == 2 || level == 3 || level == 5 || level == 6) ? level : 0;
                break;
            }
            case 8: {
                const uint8_t level = params.isEmpty() ? 0 : uint8_t(params[0]);
                SharpenLevel = (level >= 1 && level <= 6) ? level : 0;
                break;
            }
            case 9: redEye_->SetParams(params); break;
            default: break;
            }
        }
        work_->SetFiltersActive(true);
    } else {
        MakeWork(nullptr);
    }
    Updating = false;
    BuildFilters(false);
}

void TImageProcessingTool::BuildFilters(bool Commit)
{
    if (!target_)
        return;
    // Both are decided afresh further down, once their content is known.
    matrix_->SetEnabled(false);
    crop_->SetEnabled(false);
    // The matrix is rebuilt from the Color fields on every call, so nothing from the previous call
    // may remain in it.
    matrix_->Reset();
    redEye_->SetEnabled(redEye_->EyeCount() > 0);
    stretchRgb_->SetEnabled(StretchRgb);
    stretchLum_->SetEnabled(StretchLum);
    equalizeRgb_->SetEnabled(EqualizeRgb);
    equalizeLum_->SetEnabled(EqualizeLum);
    if (blur_->GetLevel() != BlurLevel)
        blur_->SetLevel(BlurLevel);
    blur_->SetEnabled(BlurLevel != 0);
    if (sharpen_->GetLevel() != SharpenLevel)
        sharpen_->SetLevel(SharpenLevel);
    sharpen_->SetEnabled(SharpenLevel != 0);
    const TGPRectF r = crop_->GetCropRect();
    // A rectangle without width or height stands for "no crop" throughout this class.
    const bool cropNotEmpty = r.Width != 0 && r.Height != 0;
    // While the crop page is edited in one view the whole picture shows under the frame.
    crop_->SetEnabled(cropNotEmpty && (Commit || CurrentPage != tpCrop || ViewMode == 2));
    // Stays false while every colour value is neutral, which is 0 for most but 1 for gamma. The
    // matrix filter then stays disabled and Commit stores none.
    bool any = false;
    // The order of the adjustments is part of the result, since combining colour matrices in
    // another order gives other colours. Preview and Commit share this code and therefore agree.
    matrix_->BeginUpdate();
    if (Color.Gamma != 1.0f)
        matrix_->SetGamma(Color.Gamma), any = true;
    if (Color.Red != 0 || Color.Green != 0 || Color.Blue != 0)
        matrix_->ColorBalance(Color.Red, Color.Green, Color.Blue), any = true;
    if (Color.Grayscale)
        matrix_->Grayscale(), any = true;
    if (Color.Sepia)
        matrix_->Sepia(), any = true;
    if (Color.Saturation != 0)
        matrix_->Saturation(Color.Saturation), any = true;
    if (Color.Hue != 0)
        matrix_->HueRotateSimple(Color.Hue), any = true;
    if (Color.Contrast != 0)
        matrix_->Contrast(Color.Contrast), any = true;
    if (Color.Brightness != 0)
        matrix_->Brightness(Color.Brightness), any = true;
    matrix_->EndUpdate();
    matrix_->SetEnabled(any);
}

void TImageProcessingTool::ApplyPreview()
{
    if (!target_)
        return;
    BuildFilters(false);
    // In view mode 0 the chain is run only for a selected eye on the red-eye page; otherwise only
    // the enabled states are updated.
    if (ViewMode != 0 || (CurrentPage == tpRedEye && SelectedEye >= 0)) {
        work_->SetFiltersActive(true);
        work_->ApplyFilters();
    }
}

void TImageProcessingTool::Commit()
{
    if (!target_)
        return;
    // Passing true enables a crop even while the crop page is open. It stays enabled in the
    // working copy until the next BuildFilters(false).
    BuildFilters(true);
    target_->BeginUpdate();
    target_->ClearFilters();
    // The same order as in MakeWork; a filter added there must be added here too, or it shows in
    // the preview but is never stored.
    for (TKorGraphicFilter* f : std::initializer_list<TKorGraphicFilter*>{
             redEye_, crop_, stretchRgb_, stretchLum_, equalizeRgb_, equalizeLum_, blur_, sharpen_, matrix_}) {
        if (f->GetEnabled())
            target_->AddFilter(f->CloneFor(target_));
    }
    target_->SetFiltersActive(true);
    target_->EndUpdate();
}

void TImageProcessingTool::SelectPage(uint8_t Page)
{
    if (Page > tpRedEye)
        return;
    // These two pages work with the mouse, and the mouse handlers ignore input in view mode 2.
    if (Page == tpCrop || Page == tpRedEye)
        ViewMode = 1;
    HoverZone = -1;
    CurrentPage = Page;
    BuildFilters(false);
}

void TImageProcessingTool::SetViewMode(uint8_t Mode)
{
    if (Mode > 2)
        return;
    ViewMode = Mode;
    // Whether the crop is enabled depends on the view mode, so the filters have to follow.
    BuildFilters(false);
}

// The inverse of SetSharpBlurPosition: 0 to 2 blur, 3 is neutral, 4 to 6 sharpen. Blur is looked
// at first. Levels without a position of their own, such as a loaded blur 2 with no sharpening,
// show as 3.
int TImageProcessingTool::SharpBlurPosition() const
{
    switch (BlurLevel) {
    case 1: return 2;
    case 3: return 1;
    case 6: return 0;
    default: break;
    }
    switch (SharpenLevel) {
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    default: return 3;
    }
}

void TImageProcessingTool::SetSharpBlurPosition(int Position)
{
    static constexpr uint8_t blur[7] = {6, 3, 1, 0, 0, 0, 0};
    static constexpr uint8_t sharpen[7] = {0, 0, 0, 0, 1, 2, 3};
    // Keeps the index inside the tables. Position 1 gives blur 3 and no sharpening, position 5
    // gives sharpening 2 and no blur, so the two are never set together from here.
    Position = std::clamp(Position, 0, 6);
    BlurLevel = blur[Position];
    SharpenLevel = sharpen[Position];
}

// 20 percent becomes 51. The way back truncates, so a round trip can lose one: 39 percent becomes
// 99, which reads back as 38.
int TImageProcessingTool::PercentToValue(double Percent) { return std::clamp(RoundI(Percent * 2.55), -255, 255); }

int TImageProcessingTool::ValueToPercent(int Value) { return Value * 100 / 255; }

void TImageProcessingTool::DefaultOneClick() { StretchRgb = StretchLum = EqualizeRgb = EqualizeLum = Color.Grayscale = Color.Sepia = false; }
// The empty rectangle means no crop. Unlike the colour values this goes straight into the filter,
// which stays enabled or disabled as before until the next BuildFilters.
void TImageProcessingTool::DefaultCrop() { crop_->SetCropRect(TGPRectF{}); }
void TImageProcessingTool::DefaultBrightnessContrast() { Color.Brightness = Color.Contrast = 0, Color.Gamma = 1.0f; }
void TImageProcessingTool::DefaultSaturation() { Color.Saturation = 0, Color.Hue = 0; }
void TImageProcessingTool::DefaultColor() { Color.Red = Color.Green = Color.Blue = 0; }
void TImageProcessingTool::DefaultSharpBlur() { BlurLevel = SharpenLevel = 0; }

void TImageProcessingTool::DefaultRedEye()
{
    DeleteAllEyes();
    // With no eye left, these are the values the next added eye starts with.
    EyeThreshold = 32;
    EyeBrightness = 0;
}

// Resets the working state only; the picture keeps its filters until Commit.
void TImageProcessingTool::DiscardAll()
{
    DefaultOneClick();
    DefaultCrop();
    DefaultBrightnessContrast();
    DefaultSaturation();
    DefaultColor();
    DefaultSharpBlur();
    DefaultRedEye();
}

// ---------------------------------------------------------------------------------------
// Crop tool

QPointF TImageProcessingTool::ToPicture(QPoint View, double Zoom, QPoint Scroll) const
{
    // Avoids a division by zero. Otherwise view position 150 with scroll 50 and zoom 2 is picture
    // position 100.
    if (Zoom <= 0)
        Zoom = 1;
    return QPointF((View.x() + Scroll.x()) / Zoom, (View.y() + Scroll.y()) / Zoom);
}

// The size before any filter, so the crop does not change it. Without a picture it is 0, and
// ZoneAt then answers 0 for every point.
int TImageProcessingTool::PictureWidth() const { return work_->GetEmpty() ? 0 : work_->GetOriginalWidth(); }
int TImageProcessingTool::PictureHeight() const { return work_->GetEmpty() ? 0 : work_->GetOriginalHeight(); }

// Answers 0 outside the picture, 1 where a new frame would start, 2 inside the frame, and 3 to 10
// for its corners and edges clockwise from the top left corner.
int TImageProcessingTool::ZoneAt(QPointF Picture) const
{
    if (Picture.x() < 0 || Picture.y() < 0 || Picture.x() >= PictureWidth() || Picture.y() >= PictureHeight())
        return 0;
    const TGPRectF r = crop_->GetCropRect();
    if (r.Width == 0 || r.Height == 0)
        return 1;
    const int x = RoundI(Picture.x()), y = RoundI(Picture.y());
    const int X = RoundI(r.X), Y = RoundI(r.Y), R = RoundI(r.X + r.Width), B = RoundI(r.Y + r.Height);
    struct TZone {
        int Zone, L, T, Rt, Bt;
    };
    // The first match wins and the inside comes first, so where it overlaps a corner square the
    // frame is moved. With the left top corner at 100,100 the point 105,105 is zone 2, while
    // 102,102 is zone 3. The distances are picture pixels and do not follow the zoom.
    const TZone zones[] = {
        {2, X + 4, Y + 4, R - 8, B - 8},  {3, X - 8, Y - 8, X + 8, Y + 8},   {4, X + 8, Y - 8, R - 8, Y + 8},
        {5, R - 4, Y - 4, R + 4, Y + 4},  {6, R - 4, Y + 4, R + 4, B - 4},   {7, R - 8, B - 8, R + 8, B + 8},
        {8, X + 4, B - 4, R - 4, B + 4},  {9, X - 8, B - 8, X + 8, B + 8},   {10, X - 4, Y + 4, X + 4, B - 4},
    };
    for (const TZone& z : zones)
        if (x >= z.L && x < z.Rt && y >= z.T && y < z.Bt)
            return z.Zone;
    return 1;
}

int TImageProcessingTool::CropMouseMove(QPoint View, double Zoom, QPoint Scroll)
{
    if (ViewMode == 2)
        return HoverZone;
    const QPointF p = ToPicture(View, Zoom, Scroll);
    if (!Dragging) {
        HoverZone = ZoneAt(p);
        return HoverZone;
    }
    // The zone stays as it was at mouse down. Frame.X and Frame.Y are the fixed corner and the
    // sides run from there to the pointer, so they turn negative when it crosses that corner.
    const int z = HoverZone;
    if (z == 1 || z == 3 || z == 4 || z == 5 || z == 7 || z == 8 || z == 9)
        Frame.Height = float(p.y() - Frame.Y);
    if (z == 1 || z == 3 || z == 5 || z == 6 || z == 7 || z == 9 || z == 10)
        Frame.Width = float(p.x() - Frame.X);
    if (z == 2) {
        // The crop filter still holds the rectangle from before the drag, so pointer minus Press
        // is the whole distance moved. The frame stops at the picture edge: 300 wide in a picture
        // of 1000, its X ends at 700.
        const TGPRectF r = crop_->GetCropRect();
        Frame.X = float(std::max(std::min(p.x() - Press.x() + r.X, double(PictureWidth()) - Frame.Width), 0.0));
        Frame.Y = float(std::max(std::min(p.y() - Press.y() + r.Y, double(PictureHeight()) - Frame.Height), 0.0));
    }
    // The side being dragged leads and the other follows the ratio. At corners and for a new frame
    // the longer side leads.
    if (z == 4 || z == 8)
        DeriveSide(true);
    else if (z == 6 || z == 10)
        DeriveSide(false);
    else
        DeriveSide(std::fabs(Frame.Width) < std::fabs(Frame.Height));
    ClampFrame();
    return HoverZone;
}

void TImageProcessingTool::DeriveSide(bool DeriveWidth)
{
    // Ratio 0 is the free choice; both sides stay as dragged.
    if (CropRatio == 0)
        return;
    // A reference, so the assignment at the end changes the frame itself.
    float& derived = DeriveWidth ? Frame.Width : Frame.Height;
    const double leading = std::fabs(DeriveWidth ? Frame.Height : Frame.Width);
    double value;
    // CropRatio is the short side divided by the long one. In landscape with 0.75 a width of 400
    // gives height 300, and a height of 300 gives width 400.
    if (Same(CropRatio, 1))
        value = leading;
    else if ((!Landscape && DeriveWidth) || (Landscape && !DeriveWidth))
        value = CropRatio * leading;
    else
        value = leading / CropRatio;
    // The sign tells on which side of the fixed corner the frame lies, so it has to survive.
    derived = float(derived < 0 ? -value : value);
}

void TImageProcessingTool::ClampFrame()
{
    // Each cut is followed by deriving the other side. With picture 1000 x 600, landscape 0.75 and
    // a corner at 0,300, a width of 1200 is cut to 1000, which gives height 750; that is cut to
    // 300 and the width becomes 400.
    const double w = PictureWidth(), h = PictureHeight();
    if (Frame.X + Frame.Width < 0)
        Frame.Width = -Frame.X;
    else if (Frame.X + Frame.Width > w)
        Frame.Width = float(w - Frame.X);
    DeriveSide(false);
    if (Frame.Y + Frame.Height < 0)
        Frame.Height = -Frame.Y;
    else if (Frame.Y + Frame.Height > h)
        Frame.Height = float(h - Frame.Y);
    DeriveSide(true);
}

bool TImageProcessingTool::CropMouseDown(QPoint View, double Zoom, QPoint Scroll)
{
    if (ViewMode == 2 || Updating)
        return false;
    const QPointF p = ToPicture(View, Zoom, Scroll);
    const int z = ZoneAt(p);
    if (z == 0)
        return false;
    HoverZone = z;
    Dragging = true;
    const TGPRectF r = crop_->GetCropRect();
    // Puts the fixed corner opposite the grabbed one into Frame. A frame at 100,100 of 200 x 100
    // taken at its top left corner becomes 300,200 with sides -200 and -100, so CropMouseMove
    // needs no case for each corner.
    switch (z) {
    case 1: Frame = TGPRectF{float(p.x()), float(p.y()), 0, 0}; break;
    case 2: case 6: case 7: case 8: Frame = r; break;
    case 3: case 10: Frame = TGPRectF{r.X + r.Width, r.Y + r.Height, -r.Width, -r.Height}; break;
    case 4: case 5: Frame = TGPRectF{r.X, r.Y + r.Height, r.Width, -r.Height}; break;
    case 9: Frame = TGPRectF{r.X + r.Width, r.Y, -r.Width, r.Height}; break;
    default: break;
    }
    if (z == 2)
        Press = p;
    return true;
}

bool TImageProcessingTool::CropMouseUp()
{
    if (!Dragging)
        return false;
    // Makes both sides positive again before the rectangle is stored. A click without movement in
    // zone 1 leaves 0 x 0, which removes the crop.
    if (Frame.Width < 0)
        Frame.X += Frame.Width, Frame.Width = -Frame.Width;
    if (Frame.Height < 0)
        Frame.Y += Frame.Height, Frame.Height = -Frame.Height;
    crop_->SetCropRect(Frame);
    Dragging = false;
    // With a free ratio the orientation follows the drawn frame; with a fixed one it was an input
    // to the drag and stays.
    if (CropRatio == 0)
        Landscape = Frame.Width > Frame.Height;
    BuildFilters(false);
    return true;
}

// Ratios are short side by long side, so they never exceed 1 and the orientation is kept apart in
// Landscape. An unknown index becomes the custom choice with ratio 0.
void TImageProcessingTool::SelectRatio(int Index, bool Reshape)
{
    OrientationEnabled = true;
    const int w = PictureWidth(), h = PictureHeight();
    double ratio = 0;
    switch (Index) {
    case crOriginal:
        Landscape = w > h;
        // 4000 x 3000 gives 0.75. Without a picture 1 is used, which avoids dividing by zero.
        ratio = (w > 0 && h > 0) ? double(std::min(w, h)) / std::max(w, h) : 1;
        break;
    case crDigital: ratio = 0.75; break;
    case crPhoto: ratio = 2.0 / 3.0; break;
    case crSquare: ratio = 1; OrientationEnabled = false; break;
    default: Index = crCustom; break;
    }
    RatioIndex = Index;
    CropRatio = ratio;
    // DeriveRatio passes Reshape as false, so reading a stored crop does not alter it.
    if (Reshape && Index != crCustom)
        ApplyRatio(CropRatio, Landscape);
    SavedCropRatio = Index;
    // Called on every selection, including those that DeriveRatio makes while a picture is loaded.
    if (OnSaveCropRatio)
        OnSaveCropRatio(Index);
}

void TImageProcessingTool::SetLandscape(bool Value)
{
    Landscape = Value;
    ApplyRatio(CropRatio, Landscape);
}

void TImageProcessingTool::DeriveRatio()
{
    const TGPRectF r = crop_->GetCropRect();
    int index;
    if (r.Width == 0 || r.Height == 0) {
        index = SavedCropRatio;
    } else {
        const double aw = std::fabs(r.Width), ah = std::fabs(r.Height);
        const double ratio = std::min(aw, ah) / std::max(aw, ah);
        const int w = PictureWidth(), h = PictureHeight();
        // Without a picture -1 is used, which no real ratio can match.
        const double own = (w > 0 && h > 0) ? double(std::min(w, h)) / std::max(w, h) : -1;
        // The order settles ties: for a picture of 4000 x 3000 a crop with its own proportions is
        // 0.75 and is reported as crDigital, not crOriginal.
        if (Same(aw, ah))
            index = crSquare;
        else if (Same(ratio, 0.75))
            index = crDigital;
        else if (Same(ratio, 2.0 / 3.0))
            index = crPhoto;
        else if (Same(ratio, own))
            index = crOriginal;
        else
            index = crCustom;
        Landscape = aw > ah;
    }
    SelectRatio(index, false);
    // Noted as already applied, so a later ApplyRatio with the same values leaves the loaded crop
    // as it is.
    appliedRatio_ = CropRatio;
    appliedLandscape_ = Landscape;
}

void TImageProcessingTool::ApplyRatio(double Ratio, bool LandscapeValue)
{
    // Does nothing when ratio and orientation are those applied last, or when called again from
    // within itself.
    if (applyingRatio_ || (Same(Ratio, appliedRatio_) && LandscapeValue == appliedLandscape_))
        return;
    applyingRatio_ = true;
    appliedRatio_ = Ratio;
    appliedLandscape_ = LandscapeValue;
    TGPRectF f = crop_->GetCropRect();
    if (f.Width != 0 && f.Height != 0) {
        // The new frame keeps the centre and the sum of both sides. Landscape 300 x 100 with ratio
        // 0.75 starts as 200 x 150 and is scaled by 400/350 to about 229 x 171.
        const double cx = f.X + f.Width / 2.0, cy = f.Y + f.Height / 2.0;
        const double sum = double(f.Width) + f.Height;
        double m = Ratio;
        // The free choice keeps the frame's own proportions, so a change of orientation just swaps
        // its sides.
        if (m == 0)
            m = std::min<double>(f.Width, f.Height) / std::max<double>(f.Width, f.Height);
        const double s = sum / 2;
        double w = LandscapeValue ? s : s * m;
        double h = LandscapeValue ? s * m : s;
        const double k = sum / (w + h);
        w *= k, h *= k;
        const double pw = PictureWidth(), ph = PictureHeight();
        // The side the ratio ties to the one cut at the picture edge.
        auto follow = [&](double width) { return LandscapeValue ? width * m : width / m; };
        auto lead = [&](double height) { return LandscapeValue ? height / m : height * m; };
        if (RoundI(w) > pw)
            w = pw, h = follow(w);
        if (RoundI(h) > ph)
            h = ph, w = lead(h);
        // Centred first, then pushed back from the right and bottom edges; the limit at 0 comes
        // last.
        double x = cx - w / 2, y = cy - h / 2;
        if (x + w > pw)
            x = pw - w;
        if (y + h > ph)
            y = ph - h;
        x = std::max(x, 0.0);
        y = std::max(y, 0.0);
        f = TGPRectF{float(x), float(y), float(w), float(h)};
        crop_->SetCropRect(f);
    }
    applyingRatio_ = false;
}

// ---------------------------------------------------------------------------------------
// Red-eye tool

bool TImageProcessingTool::RedEyeHover(const QImage& Rendered, QPoint View, double Zoom, QPoint Scroll) const
{
    if (ViewMode == 2 || Rendered.isNull() || !Rendered.rect().contains(View))
        return false;
    const QPointF p = ToPicture(View, Zoom, Scroll);
    // In view mode 1 with active filters the view shows the filtered picture, whose size may be
    // that of the crop, so the bounds must be taken from it.
    const int w = (ViewMode == 1 && work_->GetFiltersActive()) ? work_->GetWidth() : PictureWidth();
    const int h = (ViewMode == 1 && work_->GetFiltersActive()) ? work_->GetHeight() : PictureHeight();
    if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h)
        return false;
    // The colour is read at the view position itself; the picture position above serves only for
    // the bounds test.
    const QRgb c = Rendered.pixel(View);
    return RedEyeRedness(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)), 255) >= 0.5f;
}

bool TImageProcessingTool::RedEyeClick(QPoint View, double Zoom, QPoint Scroll)
{
    if (ViewMode == 2 || !target_)
        return false;
    // Brings the filters in line with what the view shows before the crop origin is read. With an
    // origin of 200 a click at 50 means eye position 250 in the uncropped picture.
    work_->SetFiltersActive(ViewMode == 1);
    const QPointF p = ToPicture(View, Zoom, Scroll);
    const int x = work_->CropOriginX() + RoundI(p.x());
    const int y = work_->CropOriginY() + RoundI(p.y());
    const int hit = redEye_->EyeAt(x, y);
    // A click on a known eye selects it and moves it there; elsewhere a new eye is added with the
    // current threshold and brightness.
    if (hit >= 0) {
        SelectedEye = hit;
        redEye_->SetEyePosition(hit, TGPPoint{x, y});
    } else {
        SelectedEye = redEye_->AddEye(x, y, EyeThreshold, EyeBrightness);
    }
    work_->SetFiltersActive(true);
    ApplyPreview();
    return true;
}

void TImageProcessingTool::SelectEye(int Index)
{
    // An invalid index only clears the selection; threshold and brightness stay as the values for
    // the next new eye.
    if (Index < 0 || Index >= redEye_->EyeCount()) {
        SelectedEye = -1;
        return;
    }
    SelectedEye = Index;
    EyeThreshold = redEye_->GetThreshold(Index);
    EyeBrightness = redEye_->GetBrightness(Index);
}

void TImageProcessingTool::DeleteSelectedEye()
{
    if (SelectedEye >= 0 && SelectedEye < redEye_->EyeCount())
        redEye_->DeleteEye(SelectedEye);
    // The index is dropped because after the deletion it could point to another eye or past the
    // end.
    SelectedEye = -1;
}

void TImageProcessingTool::DeleteAllEyes()
{
    while (redEye_->EyeCount() > 0)
        redEye_->DeleteEye(redEye_->EyeCount() - 1);
    SelectedEye = -1;
}

void TImageProcessingTool::SetEyeThreshold(int Value)
{
    // Without a selected eye the value is only kept for the next one added. With one, it is read
    // back afterwards so the field shows what the filter really holds.
    EyeThreshold = std::clamp(Value, 1, 255);
    if (SelectedEye >= 0 && SelectedEye < redEye_->EyeCount()) {
        redEye_->SetThreshold(SelectedEye, EyeThreshold);
        EyeThreshold = redEye_->GetThreshold(SelectedEye);
    }
}

void TImageProcessingTool::SetEyeBrightness(int Value)
{
    EyeBrightness = std::clamp(Value, -255, 255);
    if (SelectedEye >= 0 && SelectedEye < redEye_->EyeCount()) {
        redEye_->SetBrightness(SelectedEye, EyeBrightness);
        EyeBrightness = redEye_->GetBrightness(SelectedEye);
    }
}

QStringList TImageProcessingTool::EyeCaptions() const
{
    QStringList lines;
    // Captions count from 1, while line i belongs to eye index i.
    for (int i = 0; i < redEye_->EyeCount(); ++i)
        lines << QStringLiteral("Eye %1").arg(i + 1);
    return lines;
}

void TImageProcessingTool::PaintOverlay(IAdjustOverlayCanvas& Canvas, double Zoom, QPoint Scroll) const
{
    if (ViewMode == 2 || work_->GetEmpty())
        return;
    if (CurrentPage == tpCrop) {
        // During a drag the sides may be negative, which Normalised evens out. X 100 at zoom 2
        // with scroll 50 is drawn at 150.
        const TGPRectF f = Dragging ? Frame : crop_->GetCropRect();
        const QRect frame = Normalised(f.X * Zoom - Scroll.x(), f.Y * Zoom - Scroll.y(), f.Width * Zoom, f.Height * Zoom);
        if (frame.width() == 0 || frame.height() == 0)
            return;
        // The surroundings are darkened only while no drag is running; during one just the outline
        // is drawn.
        if (!Dragging) {
            const QRect shown(-Scroll.x(), -Scroll.y(), RoundI(PictureWidth() * Zoom), RoundI(PictureHeight() * Zoom));
            const TGPColor shade = 0x7F000000;
            // Limits the bands to the picture when the frame reaches past its edge.
            const QRect inner = frame.intersected(shown);
            // Four bands around the frame cover the rest of the picture.
            const QRect bands[] = {
                QRect(QPoint(shown.left(), shown.top()), QPoint(shown.right(), inner.top() - 1)),
                QRect(QPoint(shown.left(), inner.bottom() + 1), QPoint(shown.right(), shown.bottom())),
                QRect(QPoint(shown.left(), inner.top()), QPoint(inner.left() - 1, inner.bottom())),
                QRect(QPoint(inner.right() + 1, inner.top()), QPoint(shown.right(), inner.bottom())),
            };
            // Where the frame touches a picture edge the band on that side has no extent and is
            // left out.
            for (const QRect& band : bands)
                if (band.isValid() && !band.isEmpty())
                    Canvas.FillRect(band, shade);
        }
        Canvas.FrameRect(frame, 0xFFFFFFFF, 1);
    } else if (CurrentPage == tpRedEye && SelectedEye >= 0 && SelectedEye < redEye_->EyeCount()) {
        TKorRedEye eye;
        redEye_->GetEye(SelectedEye, eye);
        // An eye without a found area gets no marker.
        if (eye.FoundRect.Width == 0 || eye.FoundRect.Height == 0)
            return;
        double x = eye.FoundRect.X, y = eye.FoundRect.Y;
        // Eye positions count in the uncropped picture, while this view shows the cropped one.
        if (ViewMode == 1)
            x -= work_->CropOriginX(), y -= work_->CropOriginY();
        // The margin of 8 is added after scaling, so the ring keeps its distance from the eye at
        // any zoom.
        const QRect r = Normalised(x * Zoom - Scroll.x(), y * Zoom - Scroll.y(), eye.FoundRect.Width * Zoom,
                                   eye.FoundRect.Height * Zoom)
                            .adjusted(-8, -8, 8, 8);
        Canvas.Ellipse(r, 0xFFFFFFFF, 1, true);
    }
}
