// The adjust dialog's state without its window: loading and committing filter chains, the
// slider arithmetic, the crop frame with its zones, ratios and clamping, the red-eye hit
// test and the overlay, drawn on a recording canvas.

#include "app/dialogs/ImageProcessingTool.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstring>

namespace {

// Tests the adjust tool through its public state and mouse methods, without opening a window. A
// tool takes a picture with SetGraphic, reads the filters already stored in it, is changed through
// fields, slider positions or mouse calls, and writes its filter chain back on Commit. Crop and
// red-eye positions arrive in view coordinates and go through zoom and scroll offset to the
// picture. The small builders make pictures and byte blocks with known contents, and a recording
// canvas keeps the overlay's drawing calls for comparison.
std::unique_ptr<TKorGraphic> Picture(int W, int H, QColor Fill = QColor(128, 128, 128))
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Fill);
    auto g = std::make_unique<TKorGraphic>();
    g->Assign(image);
    return g;
}

// A grey picture with a red pupil of radius 6 at (60, 40).
std::unique_ptr<TKorGraphic> RedEyePicture(QImage* Rendered = nullptr)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    {
        // The inner block ends the painter before the image is copied and assigned.
        QPainter p(&image);
        // An outline would widen the disc beyond its radius of 6.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 20, 20));
        p.drawEllipse(QPoint(60, 40), 6, 6);
    }
    // Gives the caller the plain pixels as well, from which the hover test cuts its own view.
    if (Rendered)
        *Rendered = image;
    auto g = std::make_unique<TKorGraphic>();
    g->Assign(image);
    return g;
}

QByteArray Single(float V)
{
    // Copies the float's four bytes in the machine's own order.
    QByteArray b(4, 0);
    std::memcpy(b.data(), &V, 4);
    return b;
}

QByteArray I16(int V)
{
    QByteArray b(2, 0);
    // Low byte first. Negative values come out in two's complement: -7 becomes F9 FF.
    b[0] = char(V & 0xFF);
    b[1] = char((V >> 8) & 0xFF);
    return b;
}

// One drawing call. Fills have no pen or smoothing and are recorded with 0 and false, so calls of
// different kinds fit in one list.
struct TRecorded {
    QString Kind;
    QRect Rect;
    TGPColor Color;
    int Pen;
    bool AntiAlias;
};

class TRecordingOverlay : public IAdjustOverlayCanvas {
public:
    std::vector<TRecorded> Calls;
    void FillRect(const QRect& R, TGPColor C) override { Calls.push_back({QStringLiteral("fill"), R, C, 0, false}); }
    void FrameRect(const QRect& R, TGPColor C, int P) override
    {
        Calls.push_back({QStringLiteral("frame"), R, C, P, false});
    }
    void Ellipse(const QRect& R, TGPColor C, int P, bool A) override
    {
        Calls.push_back({QStringLiteral("ellipse"), R, C, P, A});
    }
};

TEST(ImageProcessingTool, CommitWritesOnlyWhatIsNotNeutral)
{
    auto g = Picture(40, 30);
    {
        // The inner block destroys this tool before a second one takes the same picture.
        TImageProcessingTool tool;
        tool.SetGraphic(g.get());
        tool.Commit();
        EXPECT_EQ(g->FilterCount(), 0) << "all neutral";
    }
    TImageProcessingTool tool;
    tool.SetGraphic(g.get());
    tool.StretchLum = true;
    // The preview runs on the tool's own copy; the caller's picture gets its filter from Commit.
    tool.ApplyPreview();
    EXPECT_EQ(g->FilterCount(), 0) << "the caller's picture is untouched before OK";
    tool.Commit();
    ASSERT_EQ(g->FilterCount(), 1);
    EXPECT_EQ(g->GetFilter(0)->FilterID(), 3);
    EXPECT_TRUE(g->GetFiltersActive());
}

// The slider offers the blur levels 6, 3 and 1, so a stored level 2 has no position and shows as
// the neutral 3. Commit must still keep it. Moving to 2 replaces it with level 1, and moving back
// to 3 then really means no blur.
TEST(ImageProcessingTool, StoredBlurOfLevelTwoStaysUntilTheSliderMoves)
{
    auto g = Picture(40, 30);
    auto blur = std::make_unique<TKorGraphicFilterBlur>(nullptr);
    blur->SetLevel(2);
    g->AddFilter(std::move(blur));
    TImageProcessingTool tool;
    tool.SetGraphic(g.get());
    EXPECT_EQ(tool.SharpBlurPosition(), 3);
    tool.Commit();
    ASSERT_EQ(g->FilterCount(), 1);
    EXPECT_EQ(g->GetFilter(0)->FilterID(), 7);
    EXPECT_EQ(g->GetFilter(0)->GetParams(), QByteArray(1, char(2)));
    tool.SetSharpBlurPosition(2);
    tool.Commit();
    EXPECT_EQ(g->GetFilter(0)->GetParams(), QByteArray(1, char(1)));
    tool.SetSharpBlurPosition(3);
    tool.Commit();
    EXPECT_EQ(g->FilterCount(), 0);
}

TEST(ImageProcessingTool, SliderArithmetic)
{
    // 40 percent of 255 is 102; the scale is symmetrical around zero.
    EXPECT_EQ(TImageProcessingTool::PercentToValue(40), 102);
    EXPECT_EQ(TImageProcessingTool::ValueToPercent(255), 100);
    EXPECT_EQ(TImageProcessingTool::ValueToPercent(-255), -100);
    TImageProcessingTool tool;
    const struct {
        int Position, Blur, Sharpen;
    } rows[] = {{0, 6, 0}, {1, 3, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 1}, {5, 0, 2}, {6, 0, 3}};
    // Position 3 is neutral, lower ones blur and higher ones sharpen. The rows run on one tool, so
    // crossing the middle also shows that setting one side clears the other.
    for (const auto& r : rows) {
        tool.SetSharpBlurPosition(r.Position);
        EXPECT_EQ(tool.BlurLevel, r.Blur) << r.Position;
        EXPECT_EQ(tool.SharpenLevel, r.Sharpen) << r.Position;
        EXPECT_EQ(tool.SharpBlurPosition(), r.Position);
    }
}

TEST(ImageProcessingTool, ChainWrittenByOkReadsBackTheSame)
{
    QImage rendered;
    auto g = RedEyePicture(&rendered);
    TImageProcessingTool tool;
    tool.SetGraphic(g.get());
    tool.Color.Red = 10, tool.Color.Green = -20, tool.Color.Blue = 30;
    tool.Color.Saturation = 40, tool.Color.Brightness = -50, tool.Color.Contrast = 60;
    tool.Color.Hue = 33.5f, tool.Color.Gamma = 1.7f;
    tool.Color.Grayscale = true, tool.Color.Sepia = true;
    tool.StretchRgb = tool.StretchLum = tool.EqualizeRgb = tool.EqualizeLum = true;
    // Position 5 means sharpening level 2 with no blur, so id 7, the blur of the test above, is
    // absent from the chain below.
    tool.SetSharpBlurPosition(5);
    tool.SetCropRect(TGPRectF{10, 5, 90, 60});
    tool.EyeThreshold = 40;
    tool.EyeBrightness = -12;
    tool.SelectPage(tpRedEye);
    // The preview shows the cropped picture: the pupil at (60, 40) is at (50, 35).
    ASSERT_TRUE(tool.RedEyeClick(QPoint(50, 35), 1.0, QPoint(0, 0)));
    tool.Commit();
    QList<int> ids;
    for (int i = 0; i < g->FilterCount(); ++i)
        ids << g->GetFilter(i)->FilterID();
    EXPECT_EQ(ids, QList<int>({9, 6, 2, 3, 4, 5, 8, 1})) << "blur and sharpening share the slider";

    // A fresh tool knows nothing but the picture, so each value below must have survived in the
    // stored filters.
    TImageProcessingTool again;
    again.SetGraphic(g.get());
    EXPECT_EQ(again.Color.Red, 10);
    EXPECT_EQ(again.Color.Green, -20);
    EXPECT_EQ(again.Color.Blue, 30);
    EXPECT_EQ(again.Color.Saturation, 40);
    EXPECT_EQ(again.Color.Brightness, -50);
    EXPECT_EQ(again.Color.Contrast, 60);
    EXPECT_FLOAT_EQ(again.Color.Hue, 33.5f);
    EXPECT_FLOAT_EQ(again.Color.Gamma, 1.7f);
    EXPECT_TRUE(again.Color.Grayscale && again.Color.Sepia);
    EXPECT_TRUE(again.StretchRgb && again.StretchLum && again.EqualizeRgb && again.EqualizeLum);
    EXPECT_EQ(again.SharpBlurPosition(), 5);
    const TGPRectF r = again.CropRect();
    EXPECT_EQ(QRectF(r.X, r.Y, r.Width, r.Height), QRectF(10, 5, 90, 60));
    // 90 by 60 is 3:2 and wider than high, which gives the photo ratio in landscape.
    EXPECT_EQ(again.RatioIndex, crPhoto);
    EXPECT_TRUE(again.Landscape);
    ASSERT_EQ(again.RedEyeFilter()->EyeCount(), 1);
    TKorRedEye eye;
    again.RedEyeFilter()->GetEye(0, eye);
    // The eye is stored in coordinates of the whole picture: the click at (50, 35) plus the crop
    // origin (10, 5).
    EXPECT_EQ(QPoint(eye.X, eye.Y), QPoint(60, 40));
    // Threshold and brightness belong to an eye and are compared once that eye is selected.
    again.SelectEye(0);
    EXPECT_EQ(again.EyeThreshold, 40);
    EXPECT_EQ(again.EyeBrightness, -12);
}

TEST(ImageProcessingTool, ColorMatrixReaderStopsAtTheBlockEnd)
{
    // The reader skips two leading bytes; after them each operation is a code byte followed by its
    // operands.
    const QByteArray head(2, 0);
    const struct {
        const char* Name;
        QByteArray Block;
        int Brightness;
        float Gamma;
        bool Grayscale;
    } rows[] = {
        {"brightness", head + char(14) + I16(-7), -7, 1.0f, false},
        {"skips an ignored translate", head + char(3) + QByteArray(8, 1) + char(14) + I16(9), 9, 1.0f, false},
        {"brightness cut short", head + char(14) + char(5), 0, 1.0f, false},
        {"gamma then an unknown code", head + char(26) + Single(2.5f) + char(99) + char(14) + I16(3), 0, 2.5f, false},
        {"weighted grayscale cut short keeps the flag", head + char(19) + QByteArray(3, 0), 0, 1.0f, true},
        {"reset clears what came before", head + char(14) + I16(4) + char(18) + char(0), 0, 1.0f, false},
        {"head only", head, 0, 1.0f, false},
        {"shorter than the head", QByteArray(1, 0), 0, 1.0f, false},
    };
    for (const auto& r : rows) {
        // Fresh for each row, so an operation that is cut short or not reached shows up as the
        // neutral 0, 1.0 or false.
        TColorMatrixValues v;
        ReadColorMatrixOperations(r.Block, v);
        EXPECT_EQ(v.Brightness, r.Brightness) << r.Name;
        EXPECT_FLOAT_EQ(v.Gamma, r.Gamma) << r.Name;
        EXPECT_EQ(v.Grayscale, r.Grayscale) << r.Name;
    }
}

// Crop rectangle (100, 100, 200, 100) on a 400 x 300 picture at zoom 1.
class CropTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        g = Picture(400, 300);
        // The custom ratio leaves both sides of the frame free, which the drag tests below rely
        // on.
        tool.SavedCropRatio = crCustom;
        tool.SetGraphic(g.get());
        tool.SelectPage(tpCrop);
        tool.SetCropRect(TGPRectF{100, 100, 200, 100});
    }
    void Drag(QPoint From, QPoint To)
    {
        // The press acts on the zone found by the last move, so the pointer has to be moved to the
        // start first.
        tool.CropMouseMove(From, 1.0, {});
        // A failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(tool.CropMouseDown(From, 1.0, {}));
        tool.CropMouseMove(To, 1.0, {});
        tool.CropMouseUp();
    }
    QRectF Crop() const
    {
        const TGPRectF r = tool.CropRect();
        return QRectF(r.X, r.Y, r.Width, r.Height);
    }
    std::unique_ptr<TKorGraphic> g;
    TImageProcessingTool tool;
};

// Zone 0 is off the picture, 1 on the picture but outside the frame, 2 inside it. Zones 3 to 10 go
// clockwise round the frame from the top left corner: odd numbers are corners, even ones edges. At
// the left edge, x = 100, position 96 still grabs it, while 95 and 104 do not. In the zoomed case
// below, (250 + 50) / 2 = 150 in both directions, which is inside.
TEST_F(CropTool, ZonesAtTheirBorders)
{
    const struct {
        QPoint At;
        int Zone;
    } rows[] = {
        {{-1, 10}, 0},    {{400, 10}, 0},   {{10, 10}, 1},    {{104, 104}, 2},  {{291, 191}, 2},
        {{292, 150}, 1},  {{92, 92}, 3},    {{107, 107}, 2},  {{108, 95}, 4},   {{291, 95}, 4},
        {{296, 96}, 5},   {{303, 103}, 5},  {{304, 150}, 1},  {{303, 150}, 6},  {{292, 192}, 7},
        {{307, 207}, 7},  {{150, 196}, 8},  {{150, 203}, 8},  {{92, 199}, 9},   {{96, 150}, 10},
        {{104, 150}, 2},  {{95, 150}, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tool.CropMouseMove(r.At, 1.0, {}), r.Zone) << r.At.x() << "," << r.At.y();
    // View positions go through zoom and scroll offset.
    EXPECT_EQ(tool.CropMouseMove(QPoint(250, 250), 2.0, QPoint(50, 50)), 2);
    // With no frame the same picture point, inside a moment ago, counts as free picture area.
    tool.SetCropRect(TGPRectF{});
    EXPECT_EQ(tool.CropMouseMove(QPoint(150, 150), 1.0, {}), 1);
}

TEST_F(CropTool, DragPastTheCornerFlipsAndReleaseNormalises)
{
    // The top left corner is dragged while the opposite one stays at (300, 200). At (350, 250) the
    // pointer has passed it by 50 both ways, so the frame now starts at (300, 200) and measures 50
    // by 50.
    tool.CropMouseMove({100, 100}, 1.0, {});
    ASSERT_TRUE(tool.CropMouseDown({100, 100}, 1.0, {}));
    EXPECT_EQ(tool.HoverZone, 3);
    tool.CropMouseMove({350, 250}, 1.0, {});
    EXPECT_TRUE(tool.Dragging);
    EXPECT_FLOAT_EQ(tool.Frame.X, 300);
    EXPECT_FLOAT_EQ(tool.Frame.Width, 50);
    EXPECT_FLOAT_EQ(tool.Frame.Height, 50);
    tool.CropMouseUp();
    EXPECT_EQ(Crop(), QRectF(300, 200, 50, 50));
    // Dragged up and left of its origin the frame turns negative, the release turns it back.
    Drag({10, 10}, {2, 4});
    // From (10, 10) to (2, 4) the size is -8 by -6; normalised, the origin moves to (2, 4) and the
    // size becomes 8 by 6.
    EXPECT_EQ(Crop(), QRectF(2, 4, 8, 6));
    EXPECT_TRUE(tool.Landscape);
}

TEST_F(CropTool, AClickWithoutMovingLeavesNoCrop)
{
    // A press outside the frame starts a new one, so even a click without movement replaces the
    // 200 by 100 crop with an empty one, for which Commit writes no filter.
    Drag({20, 20}, {20, 20});
    EXPECT_EQ(tool.CropRect().Width, 0);
    tool.Commit();
    EXPECT_EQ(g->FilterCount(), 0);
}

TEST_F(CropTool, MoveStaysInsideThePicture)
{
    // The drag by (300, 350) would put the origin at (400, 450). It stops at 400 - 200 = 200 and
    // 300 - 100 = 200, and the size is kept.
    Drag({200, 150}, {500, 500});
    EXPECT_EQ(Crop(), QRectF(200, 200, 200, 100));
}

TEST_F(CropTool, ClampingAtTheEdgeKeepsTheRatio)
{
    tool.SetLandscape(true);
    tool.SelectRatio(crDigital, false);
    // Cleared so that the press starts a new frame and cannot grab an existing one.
    tool.SetCropRect(TGPRectF{});
    Drag({300, 100}, {480, 190});
    // The width stops at the edge, the height follows 4:3.
    EXPECT_EQ(Crop(), QRectF(300, 100, 100, 75));
    tool.SetLandscape(false);
    tool.SetCropRect(TGPRectF{});
    Drag({50, 250}, {70, 400});
    // Portrait 3:4 from y = 250: the bottom edge at 300 leaves a height of 50, and the width
    // follows with 50 * 3 / 4 = 37.5.
    EXPECT_NEAR(Crop().height(), 50, 1e-3);
    EXPECT_NEAR(Crop().width(), 37.5, 1e-3);
}

TEST_F(CropTool, Ratios)
{
    tool.SetCropRect(TGPRectF{150, 100, 100, 100});
    tool.DeriveRatio();
    EXPECT_EQ(tool.RatioIndex, crSquare);
    // Turning a square changes nothing, so the choice of orientation is disabled for it.
    EXPECT_FALSE(tool.OrientationEnabled);
    tool.SetLandscape(true);
    tool.SelectRatio(crDigital);
    EXPECT_TRUE(tool.OrientationEnabled);
    QRectF r = Crop();
    // The new frame keeps the centre and the sum of both sides: 200 split 4:3 is 114.3 and 85.7.
    EXPECT_NEAR(r.width(), 114.3, 0.1);
    EXPECT_NEAR(r.height(), 85.7, 0.1);
    EXPECT_NEAR(r.center().x(), 200, 0.01);
    EXPECT_NEAR(r.center().y(), 150, 0.01);

    // 3:2 portrait on 300 x 200 at the top: 200 x 300, moved back inside.
    tool.SetCropRect(TGPRectF{50, 0, 300, 200});
    tool.SelectRatio(crCustom, false);
    tool.SetLandscape(true);
    tool.SelectRatio(crPhoto);
    // Changing the orientation reshapes the frame at once. Around the centre (200, 100) a height
    // of 300 would start at y = -50, so it is moved down to 0.
    tool.SetLandscape(false);
    r = Crop();
    EXPECT_NEAR(r.width(), 200, 0.01);
    EXPECT_NEAR(r.height(), 300, 0.01);
    EXPECT_NEAR(r.x(), 100, 0.01);
    EXPECT_NEAR(r.y(), 0, 0.01);

    int saved = -1;
    // Called with the ratio index; -1 beforehand shows whether the call came.
    tool.OnSaveCropRatio = [&saved](int Index) { saved = Index; };
    tool.SetCropRect(TGPRectF{0, 0, 300, 200});
    tool.DeriveRatio();
    EXPECT_EQ(tool.RatioIndex, crPhoto);
    EXPECT_TRUE(tool.Landscape);
    EXPECT_EQ(saved, crPhoto);
    tool.SetCropRect(TGPRectF{0, 0, 200, 150});
    tool.DeriveRatio();
    EXPECT_EQ(tool.RatioIndex, crDigital);
    // 160 by 121: one pixel off 4:3 is already enough to count as custom.
    tool.SetCropRect(TGPRectF{0, 0, 160, 120 * 160 / 160 + 1});
    tool.DeriveRatio();
    EXPECT_EQ(tool.RatioIndex, crCustom);
    // An empty crop has no ratio to derive, so the saved one is taken.
    tool.SavedCropRatio = crSquare;
    tool.SetCropRect(TGPRectF{});
    tool.DeriveRatio();
    EXPECT_EQ(tool.RatioIndex, crSquare);
}

TEST(RedEyeTool, RedPixelAddsAnEyeGreyDoesNothingAndAClickInsideMovesIt)
{
    QImage rendered;
    auto g = RedEyePicture(&rendered);
    TImageProcessingTool tool;
    tool.SetGraphic(g.get());
    tool.SelectPage(tpRedEye);
    // The preview shows the picture at zoom 2 scrolled by (40, 30).
    const QImage shown = rendered.scaled(240, 160).copy(40, 30, 200, 130);
    // (80 + 40) / 2 = 60 and (50 + 30) / 2 = 40, the centre of the pupil. The next position maps
    // to grey at (25, 20), the third lies outside the shown image, and the last has no image at
    // all; each of them gives false.
    EXPECT_TRUE(tool.RedEyeHover(shown, QPoint(80, 50), 2.0, QPoint(40, 30)));
    EXPECT_FALSE(tool.RedEyeHover(shown, QPoint(10, 10), 2.0, QPoint(40, 30)));
    EXPECT_FALSE(tool.RedEyeHover(shown, QPoint(500, 10), 2.0, QPoint(40, 30)));
    EXPECT_FALSE(tool.RedEyeHover(QImage(), QPoint(80, 50), 2.0, QPoint(40, 30)));

    ASSERT_TRUE(tool.RedEyeClick(QPoint(80, 50), 2.0, QPoint(40, 30)));
    ASSERT_EQ(tool.RedEyeFilter()->EyeCount(), 1);
    EXPECT_EQ(tool.SelectedEye, 0);
    TKorRedEye eye;
    tool.RedEyeFilter()->GetEye(0, eye);
    EXPECT_EQ(QPoint(eye.X, eye.Y), QPoint(60, 40));
    EXPECT_GT(eye.FoundRect.Width, 0) << "the preview ran the filter";
    EXPECT_EQ(tool.EyeCaptions(), QStringList{QStringLiteral("Eye 1")});

    // Inside the found area: the same eye, moved.
    ASSERT_TRUE(tool.RedEyeClick(QPoint(82, 52), 2.0, QPoint(40, 30)));
    EXPECT_EQ(tool.RedEyeFilter()->EyeCount(), 1);
    tool.RedEyeFilter()->GetEye(0, eye);
    // (82 + 40) / 2 = 61 and (52 + 30) / 2 = 41: the eye takes the new position and the count
    // stays at one.
    EXPECT_EQ(QPoint(eye.X, eye.Y), QPoint(61, 41));

    tool.DeleteSelectedEye();
    EXPECT_EQ(tool.RedEyeFilter()->EyeCount(), 0);
    EXPECT_EQ(tool.SelectedEye, -1);
    // Deleting all eyes from an empty list must be harmless too.
    tool.DeleteAllEyes();
    EXPECT_EQ(tool.RedEyeFilter()->EyeCount(), 0);
}

TEST(AdjustOverlay, CropShadeFrameAndEyeEllipse)
{
    QImage rendered;
    auto g = RedEyePicture(&rendered);
    TImageProcessingTool tool;
    tool.SetGraphic(g.get());
    tool.SelectPage(tpCrop);
    tool.SetCropRect(TGPRectF{20, 10, 60, 40});
    TRecordingOverlay canvas;
    tool.PaintOverlay(canvas, 2.0, QPoint(10, 0));
    // The picture shows at (-10, 0) 240 x 160; the frame at (30, 20) 120 x 80.
    ASSERT_EQ(canvas.Calls.size(), 5u);
    QRegion shade;
    // The four fills are compared as one region, so the test fixes what is shaded and leaves open
    // how the area is divided among them.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(canvas.Calls[i].Kind, QStringLiteral("fill"));
        // Black with alpha 0x7F, about half opaque.
        EXPECT_EQ(canvas.Calls[i].Color, 0x7F000000u);
        shade += canvas.Calls[i].Rect;
    }
    EXPECT_EQ(shade, QRegion(QRect(-10, 0, 240, 160)) - QRegion(QRect(30, 20, 120, 80)));
    EXPECT_EQ(canvas.Calls[4].Kind, QStringLiteral("frame"));
    EXPECT_EQ(canvas.Calls[4].Rect, QRect(30, 20, 120, 80));
    EXPECT_EQ(canvas.Calls[4].Color, 0xFFFFFFFFu);
    EXPECT_EQ(canvas.Calls[4].Pen, 1);

    // While dragging only the frame shows; in "Preview both" nothing.
    tool.CropMouseMove({0, 0}, 1.0, {});
    // Both points lie outside the frame at (20, 10), so the press starts a new one at (5, 5),
    // which the move to (15, 25) makes 10 by 20.
    ASSERT_TRUE(tool.CropMouseDown({5, 5}, 1.0, {}));
    tool.CropMouseMove({15, 25}, 1.0, {});
    canvas.Calls.clear();
    tool.PaintOverlay(canvas, 1.0, {});
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].Rect, QRect(5, 5, 10, 20));
    tool.CropMouseUp();
    tool.SetViewMode(2);
    canvas.Calls.clear();
    tool.PaintOverlay(canvas, 1.0, {});
    EXPECT_TRUE(canvas.Calls.empty());

    // Without a crop the preview shows the whole picture, so the click hits the pupil at its own
    // coordinates.
    tool.SetCropRect(TGPRectF{});
    tool.SelectPage(tpRedEye);
    ASSERT_TRUE(tool.RedEyeClick(QPoint(60, 40), 1.0, {}));
    TKorRedEye eye;
    tool.RedEyeFilter()->GetEye(0, eye);
    canvas.Calls.clear();
    tool.PaintOverlay(canvas, 1.0, {});
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].Kind, QStringLiteral("ellipse"));
    // The ellipse leaves 8 pixels around the found area on each side, which adds 16 to width and
    // height.
    EXPECT_EQ(canvas.Calls[0].Rect, QRect(eye.FoundRect.X - 8, eye.FoundRect.Y - 8, eye.FoundRect.Width + 16,
                                          eye.FoundRect.Height + 16));
    EXPECT_TRUE(canvas.Calls[0].AntiAlias);
}

TEST(AdjustOverlay, KorCanvasDrawsShadeAndFrame)
{
    auto g = Picture(100, 80, Qt::white);
    TImageProcessingTool tool;
    tool.SetGraphic(g.get());
    tool.SelectPage(tpCrop);
    tool.SetCropRect(TGPRectF{20, 20, 40, 30});
    QImage target(100, 80, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        // The block ends the painting before the pixels are read; the canvas, declared later, is
        // destroyed before the painter it draws with.
        QPainter painter(&target);
        auto canvas = CreateKorOverlayCanvas(&painter);
        tool.PaintOverlay(*canvas, 1.0, {});
    }
    // White under black with alpha 127 leaves 255 - 127 = 128; the tolerance allows for rounding
    // in the blend.
    EXPECT_NEAR(qRed(target.pixel(5, 5)), 128, 2) << "darkened at alpha 127";
    EXPECT_EQ(target.pixel(40, 35), qRgb(255, 255, 255)) << "inside stays";
    EXPECT_EQ(target.pixel(20, 35), qRgb(255, 255, 255)) << "white frame";
}

} // namespace
