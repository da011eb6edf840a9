/*
 * Checks what happens to geometry-dependent filters when the picture under them is turned,
 * flipped, resized or cropped past its edge. Crop rectangles are compared with worked-out tables,
 * and for rotations and flips also with the pixels drawn. Red-eye spots must vanish while mask and
 * blur settings stay. The same rules are tested through the picture, through a filter's own
 * adjustment method, and through a file transform that rewrites a stored chain.
 */
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace gp = platform::imaging;

namespace {

// Random opaque pixels make a wrongly placed or mirrored crop practically certain to differ. The
// fixed seed gives the same picture on each run, so failures can be repeated.
std::unique_ptr<TKorGraphic> Noise(int W, int H, uint32_t Seed = 1)
{
    auto g = TKorGraphic::CreateNew(W, H, PixelFormat24bppRGB);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
    return g;
}

// Adds the crop and switches filtering on, so the next image request applies it. The returned
// pointer is only for observing: the picture owns the filter.
TKorGraphicFilterCrop* AddCrop(TKorGraphic* G, TGPRectF R)
{
    auto crop = std::make_unique<TKorGraphicFilterCrop>(G);
    crop->SetCropRect(R);
    TKorGraphicFilterCrop* raw = crop.get();
    G->AddFilter(std::move(crop));
    G->SetFiltersActive(true);
    return raw;
}

// Compares with a few units of float rounding, as the rectangles come out of arithmetic.
void ExpectRect(const TGPRectF& R, float X, float Y, float W, float H)
{
    EXPECT_FLOAT_EQ(R.X, X);
    EXPECT_FLOAT_EQ(R.Y, Y);
    EXPECT_FLOAT_EQ(R.Width, W);
    EXPECT_FLOAT_EQ(R.Height, H);
}

// Pixels of the drawn (filtered) picture.
std::vector<uint32_t> Drawn(TKorGraphic* G)
{
    std::unique_ptr<TKorGraphic> view = TKorGraphic::CreateFromImage(G->ImageHandle(), false);
    std::vector<uint32_t> pixels;
    // Pixels are listed row by row without the size, so two views with equal pixel counts but
    // different shapes are told apart only by content; callers check the rectangle separately.
    for (int y = 0; y < view->GetHeight(); ++y)
        for (int x = 0; x < view->GetWidth(); ++x)
            pixels.push_back(view->GetPixel(x, y));
    return pixels;
}

} // namespace

// The crop rectangle follows every 90-degree rotation and flip of the picture: the
// rectangle table, and the cropped content equal to the turned crop of before.
TEST(FilterGeometry, CropFollowsRotateFlip)
{
    struct Case {
        int32_t type;
        TGPRectF expected; // (10, 20, 100, 50) on 400 x 300
    };
    // A quarter turn clockwise swaps the sides and measures the new X from the old bottom edge:
    // 300 - 20 - 50 = 230, with Y = 10. Combined types rotate first and flip second, so
    // Rotate90FlipX then mirrors within the new width of 300: 300 - 230 - 50 = 20.
    const Case cases[] = {
        {gp::RotateNoneFlipNone, {10, 20, 100, 50}}, {gp::Rotate90FlipNone, {230, 10, 50, 100}},
        {gp::Rotate180FlipNone, {290, 230, 100, 50}}, {gp::Rotate270FlipNone, {20, 290, 50, 100}},
        {gp::RotateNoneFlipX, {290, 20, 100, 50}}, {gp::Rotate90FlipX, {20, 10, 50, 100}},
        {gp::Rotate180FlipX, {10, 230, 100, 50}}, {gp::Rotate270FlipX, {230, 290, 50, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        auto g = Noise(400, 300, uint32_t(c.type) + 7);
        TKorGraphicFilterCrop* crop = AddCrop(g.get(), TGPRectF{10, 20, 100, 50});
        // The expected content: the crop of before, turned the same way.
        auto before = TKorGraphic::CreateFromImage(g->ImageHandle(), false)->Clone();
        // The cropped content was cloned before g is turned, as turning g changes the image it
        // came from. The clone carries no crop, so its pixels are a reference independent of the
        // rectangle arithmetic.
        before->RotateFlip(c.type);
        g->RotateFlip(c.type);
        ExpectRect(crop->GetCropRect(), c.expected.X, c.expected.Y, c.expected.Width, c.expected.Height);
        // The whole-number origin must follow the moved rectangle.
        EXPECT_EQ(g->CropOriginX(), int(c.expected.X));
        EXPECT_EQ(g->CropOriginY(), int(c.expected.Y));
        EXPECT_EQ(Drawn(g.get()), Drawn(before.get()));
    }
}

TEST(FilterGeometry, CropFollowsTransformHooks)
{
    struct Case {
        TKorTransformType transform;
        TGPRectF expected; // (10, 20, 100, 50) on 400 x 300
    };
    // The last entry is a value outside the named transforms; it must leave the rectangle as it
    // is.
    const Case cases[] = {
        {traNone, {10, 20, 100, 50}}, {traRotate90, {230, 10, 50, 100}}, {traRotate180, {290, 230, 100, 50}},
        {traRotate270, {20, 290, 50, 100}}, {traFlipX, {290, 20, 100, 50}}, {traFlipY, {10, 230, 100, 50}},
        {TKorTransformType(9), {10, 20, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.transform));
        // The adjustment works from the sizes passed in, so the filter needs no picture.
        TKorGraphicFilterCrop crop(nullptr);
        crop.SetCropRect(TGPRectF{10, 20, 100, 50});
        const bool turned = c.transform == traRotate90 || c.transform == traRotate270;
        // Takes the old size first and the new size second; a quarter turn swaps 400 x 300 into
        // 300 x 400.
        crop.AdjustForTransform(c.transform, 400, 300, turned ? 300 : 400, turned ? 400 : 300);
        ExpectRect(crop.GetCropRect(), c.expected.X, c.expected.Y, c.expected.Width, c.expected.Height);
    }
}

TEST(FilterGeometry, ResizeScalesAndFreeRotationClears)
{
    auto g = Noise(400, 300);
    TKorGraphicFilterCrop* crop = AddCrop(g.get(), TGPRectF{10, 20, 100, 50});
    g->Resize(200, 150);
    // Both sides are halved, so each coordinate is halved too: 10, 20, 100, 50 becomes 5, 10, 50,
    // 25.
    ExpectRect(crop->GetCropRect(), 5, 10, 50, 25);
    {
        // The inner block ends the view before the picture is rotated, because the view was made
        // from an image that the rotation replaces.
        std::unique_ptr<TKorGraphic> view = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
        EXPECT_EQ(view->GetWidth(), 50);
        EXPECT_EQ(view->GetHeight(), 25);
    }
    // After a free angle an upright rectangle can no longer cover the same content, so the crop is
    // emptied rather than approximated.
    g->Rotate(30);
    ExpectRect(crop->GetCropRect(), 0, 0, 0, 0);
    EXPECT_EQ(g->CropOriginX(), 0);
    // An empty rectangle crops nothing: the whole rotated picture is drawn, no exception.
    EXPECT_EQ(g->GetWidth(), g->GetOriginalWidth());
}

TEST(FilterGeometry, CropOriginFollowsEnabledState)
{
    auto g = Noise(40, 30);
    TKorGraphicFilterCrop* crop = AddCrop(g.get(), TGPRectF{10.7f, 20.2f, 5, 5});
    // Fractions are cut off, not rounded: 10.7 gives 10.
    EXPECT_EQ(g->CropOriginX(), 10);
    EXPECT_EQ(g->CropOriginY(), 20);
    // A disabled crop keeps its rectangle but no longer shifts the picture, so the origin returns
    // to 0.
    crop->SetEnabled(false);
    EXPECT_EQ(g->CropOriginX(), 0);
    EXPECT_EQ(g->CropOriginY(), 0);
    EXPECT_THROW(g->SetCropOrigin(g.get(), TGPPoint{1, 1}), EKorGraphicsException);
}

// Red-eye spots do not survive any geometry change; mask and colour filters ignore them.
TEST(FilterGeometry, RedEyeResetsOthersStay)
{
    auto g = Noise(40, 30);
    RegisterKorGraphicFilters();
    auto eye = std::make_unique<TKorGraphicFilterRedeye>(g.get());
    TKorGraphicFilterRedeye* redeye = eye.get();
    g->AddFilter(std::move(eye));
    auto mask = std::make_unique<TKorGraphicFilterMask>(g.get());
    mask->SetParams("m.png");
    g->AddFilter(std::move(mask));
    auto blur = std::make_unique<TKorGraphicFilterBlur>(g.get());
    blur->SetLevel(2);
    g->AddFilter(std::move(blur));
    // The operations run one after another on the same picture, so the resize acts on an image
    // already rotated twice. The last one calls the filter directly with equal old and new sizes:
    // even a plain flip must drop the spots.
    const std::function<void()> operations[] = {
        [&] { g->RotateFlip(gp::Rotate90FlipNone); },
        [&] { g->Rotate(10); },
        [&] { g->Resize(20, 15); },
        [&] { redeye->AdjustForTransform(traFlipX, 20, 15, 20, 15); },
    };
    int i = 0;
    for (const auto& operation : operations) {
        SCOPED_TRACE(i++);
        // Each operation clears the spots, so a new one is added every time to give the next
        // operation something to remove.
        redeye->AddEye(5, 5, 32, 0);
        operation();
        EXPECT_EQ(redeye->EyeCount(), 0);
        EXPECT_EQ(g->GetFilter(1)->GetParams(), QByteArray("m.png"));
        EXPECT_EQ(g->GetFilter(2)->GetParams(), QByteArray(1, char(2)));
    }
}

// The lossless file transform rewrites the stored chain: crop rectangles follow, red-eye
// spots are dropped, other filters stay.
TEST(FilterGeometry, TransformFileRewritesTheChain)
{
    RegisterKorGraphicCodecs();
    RegisterKorGraphicFilters();
    QTemporaryDir dir;
    const QString file = dir.filePath("p.jpg");
    // Lossless JPEG transforms move whole blocks of pixels. Both 400 and 304 are multiples of 16,
    // whereas the 300 used elsewhere is not even a multiple of 8.
    Noise(400, 304)->SaveToFileAs(file, ImageFormatJPEG);
    struct Case {
        TKorTransformType transform;
        TGPRectF expected; // (10, 20, 100, 50) on 400 x 304
    };
    // The height of 304 enters the results: 304 - 20 - 50 = 234 for the quarter turn and the
    // vertical flip. Rotate270 uses the width, 400 - 10 - 100 = 290.
    const Case cases[] = {
        {traRotate90, {234, 10, 50, 100}},
        {traRotate270, {20, 290, 50, 100}},
        {traFlipY, {10, 234, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.transform));
        // This small picture only serves to write a chain and is not drawn, so the crop may exceed
        // it. The rectangle must be adjusted by the size of the file's picture, not by this one.
        auto source = Noise(8, 8);
        AddCrop(source.get(), TGPRectF{10, 20, 100, 50});
        auto eye = std::make_unique<TKorGraphicFilterRedeye>(source.get());
        eye->AddEye(50, 60, 30, 0);
        source->AddFilter(std::move(eye));
        auto blur = std::make_unique<TKorGraphicFilterBlur>(source.get());
        blur->SetLevel(5);
        source->AddFilter(std::move(blur));
        QString chain = GetKorGraphicFilterManager()->GetFilterChain(source.get());

        auto picture = TKorGraphic::CreateFromFile(file, true);
        ASSERT_TRUE(picture->CanTransformLossless());
        // The chain is passed in and comes back changed, in step with the file on disk.
        ASSERT_TRUE(picture->TransformFile(file, c.transform, chain));
        auto back = TKorGraphic::Create();
        GetKorGraphicFilterManager()->ApplyFilterChain(chain, back.get());
        // The red-eye filter itself stays in the chain and only loses its spots, so the blur
        // remains at index 2.
        ASSERT_EQ(back->FilterCount(), 3);
        auto* crop = static_cast<TKorGraphicFilterCrop*>(back->GetFilter(0));
        ExpectRect(crop->GetCropRect(), c.expected.X, c.expected.Y, c.expected.Width, c.expected.Height);
        EXPECT_EQ(static_cast<TKorGraphicFilterRedeye*>(back->GetFilter(1))->EyeCount(), 0);
        EXPECT_EQ(back->GetFilter(2)->GetParams(), QByteArray(1, char(5)));
        // Put the file back for the next case.
        auto again = TKorGraphic::CreateFromFile(file, true);
        QString none;
        // Quarter turns undo each other and a flip undoes itself, so the next case starts from 400
        // x 304 again.
        const TKorTransformType undo = c.transform == traRotate90 ? traRotate270 : c.transform == traRotate270 ? traRotate90 : c.transform;
        ASSERT_TRUE(again->TransformFile(file, undo, none));
    }
}

// A crop rectangle that reaches outside the picture is cut to it; one entirely outside
// crops nothing. Drawing never fails over it.
TEST(FilterGeometry, CropOutsideThePictureIsClamped)
{
    struct Case {
        TGPRectF rect;
        int width, height;
    };
    // Expected sizes are the overlap with 40 x 30. From (30, 20) only 40 - 30 = 10 by 30 - 20 = 10
    // remain; from (-5, -5) with size 10 the part inside is 5 x 5. Rectangles that are empty,
    // negative in width or wholly outside leave the full picture.
    const Case cases[] = {
        {{30, 20, 50, 50}, 10, 10},   {{-5, -5, 10, 10}, 5, 5}, {{100, 100, 5, 5}, 40, 30},
        {{0, 0, 0, 0}, 40, 30},       {{5, 5, -3, 4}, 40, 30},  {{0, 0, 40, 30}, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.X);
        auto g = Noise(40, 30);
        AddCrop(g.get(), c.rect);
        // Forces the filter to run first, so an exception ends the test here and the sizes below
        // are those of the drawn image.
        ASSERT_NO_THROW(g->ImageHandle());
        EXPECT_EQ(g->GetWidth(), c.width);
        EXPECT_EQ(g->GetHeight(), c.height);
    }
}
