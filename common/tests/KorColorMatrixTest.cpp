/*
 * Checks 5x5 colour matrices and the graphic filter that applies them at three levels. Builder
 * functions are compared with hand-worked values, the filter's operations with the byte text they
 * leave behind and can be replayed from, and drawn pictures with colours computed here without the
 * filter. In the drawing tests the control path is the same: fill a graphic, set up a filter, move
 * it into the graphic, activate filters, then read pixels from a second graphic made from the
 * image handle. The tests share no state; the helpers supply byte strings, a plain-loop transform,
 * an elementwise comparison and repeatable noise.
 */
#include "common/graphics/KorColorMatrix.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Values are given as 0..255 and narrowed to char, so 226 is stored as the byte 0xE2 whether or
// not char is signed.
QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray b;
    for (int v : Values)
        b.append(char(v));
    return b;
}

// (r, g, b, a, 1) x M by plain loops, each component clamped to 0..1.
void Transform(const TColorMatrix& M, const double In[4], double Out[4])
{
    for (int j = 0; j < 4; ++j) {
        // The fifth input component is an implied 1, so row 4 enters the sum unscaled and acts as
        // the offset added to each channel.
        double sum = M.m[4][j];
        for (int k = 0; k < 4; ++k)
            sum += In[k] * M.m[k][j];
        Out[j] = std::clamp(sum, 0.0, 1.0);
    }
}

// A tolerance of 0 demands equal elements; the default leaves room for float rounding.
void ExpectMatrixNear(const TColorMatrix& A, const TColorMatrix& B, float Tolerance = 1e-5f)
{
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(A.m[i][j], B.m[i][j], Tolerance) << i << "," << j;
}

// The fixed seed gives the same picture on each run, so a failing pixel can be reproduced. Alpha
// is forced to 255, which lets callers take the input alpha as 1.
std::unique_ptr<TKorGraphic> Noise(int W, int H, TGPPixelFormat Format, uint32_t Seed)
{
    auto g = TKorGraphic::CreateNew(W, H, Format);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
    return g;
}

} // namespace

TEST(ColorMatrices, BuilderEdgeCases)
{
    // Black cancels the scaling rows, so the result shows the offset row alone: brightness 255
    // must add a full 1.
    double black[4] = {0, 0, 0, 1}, out[4];
    Transform(BrightnessMatrix(255), black, out);
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[2], 1);
    TColorMatrix contrast = IdentityMatrix;
    // Contrast 0 is not quite the identity: its offset row carries 0.001 for red, green and blue,
    // and the comparison is exact.
    contrast.m[4][0] = contrast.m[4][1] = contrast.m[4][2] = 0.001f;
    ExpectMatrixNear(ContrastMatrix(0), contrast, 0);
    ExpectMatrixNear(SaturationMatrix(0), IdentityMatrix, 0);
    ExpectMatrixNear(HueRotationMatrix(0), IdentityMatrix);
    ExpectMatrixNear(HueRotationSimpleMatrix(0), IdentityMatrix);
    // Saturation -255 maps every colour to its luminance.
    double c[4] = {0.8, 0.2, 0.4, 1};
    Transform(SaturationMatrix(-255), c, out);
    // The three weights add up to 1, so greys keep their level. For this colour the luminance is
    // 0.1776 + 0.14134 + 0.02852 = 0.34746, expected in all three channels.
    const double l = 0.8 * 0.222 + 0.2 * 0.7067 + 0.4 * 0.0713;
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(out[j], l, 1e-6);
    // The hue turn about the tilted axis does not keep mid-grey grey.
    double grey[4] = {0.5, 0.5, 0.5, 1};
    Transform(HueRotationMatrix(90), grey, out);
    EXPECT_GT(std::max({std::abs(out[0] - out[1]), std::abs(out[1] - out[2]), std::abs(out[0] - out[2])}), 1e-4);
    // Rotation planes: RotatePlane(0, 2) is the green rotation.
    ExpectMatrixNear(MakeRotationMatrix(0, 2, 30), RotateGreenMatrix(30), 0);
    // The two signs fix the direction of the turn. With rows as inputs and columns as outputs,
    // blue adds sin 30 = 0.5 of itself to red, while red takes the same share from blue.
    EXPECT_NEAR(RotateGreenMatrix(30).m[2][0], 0.5, 1e-6);
    EXPECT_NEAR(RotateGreenMatrix(30).m[0][2], -0.5, 1e-6);
    EXPECT_FLOAT_EQ(OpacityMatrix(75).m[3][3], 75.0f / 255.0f);
}

TEST(ColorMatrices, MultiplyOrderAndAliasing)
{
    const TColorMatrix a = BrightnessMatrix(40), b = ContrastMatrix(-60);
    TColorMatrix expected;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The sum is kept in double and rounded to float once per element. The exact
            // comparison below therefore also pins the precision of MultiplyColorMatrices, not
            // just its operand order.
            double s = 0;
            for (int k = 0; k < 5; ++k)
                s += double(b.m[i][k]) * a.m[k][j];
            expected.m[i][j] = float(s);
        }
    TColorMatrix c = a;
    // Writing results straight into the shared matrix would overwrite elements of A that later
    // sums still need.
    MultiplyColorMatrices(c, b, c); // C = B x A with C the same as A
    ExpectMatrixNear(c, expected, 0);
    // Applying B x A is B first, then A.
    double in[4] = {0.3, 0.6, 0.9, 1}, viaB[4], viaBA[4], direct[4];
    // Transform clamps after each step, whereas the product clamps only at the end. The two routes
    // can be compared only while the colour coming out of b stays within 0..1 before clamping.
    Transform(b, in, viaB);
    Transform(a, viaB, viaBA);
    Transform(expected, in, direct);
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(direct[j], viaBA[j], 1e-5);
}

// The drawn colours of the filter agree with the filter's matrix applied by plain loops.
TEST(ColorMatrices, FilterResultMatchesIndependentComputation)
{
    using Ops = std::function<void(TKorGraphicFilterColorMatrix&)>;
    const std::pair<const char*, Ops> cases[] = {
        {"identity", [](auto&) {}},
        {"brightness and contrast", [](auto& f) { f.Brightness(20), f.Contrast(-30); }},
        {"negate", [](auto& f) { f.NegateRGB(); }},
        {"grey", [](auto& f) { f.Grayscale(); }},
        {"sepia", [](auto& f) { f.Sepia(); }},
        {"saturation", [](auto& f) { f.Saturation(-120); }},
        {"hue", [](auto& f) { f.HueRotate(90); }},
        {"simple hue", [](auto& f) { f.HueRotateSimple(-45); }},
        {"balance and shear", [](auto& f) { f.ColorBalance(30, -20, 10), f.ShearGreen(40, -20); }},
        {"scale and rotate", [](auto& f) { f.Scale(0, 60, -40, 20), f.RotateBlue(25); }},
        {"elements", [](auto& f) { f.SetElements(2, 0, 1, 0.5f, 0.25f); }},
    };
    for (TGPPixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB}) {
        for (const auto& [name, ops] : cases) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(format);
            // A row of 23 pixels at 3 bytes is 69 bytes, not a multiple of four, so the 24-bit
            // case also exercises rows that end off a four-byte boundary.
            auto g = Noise(23, 17, format, 5);
            auto filter = std::make_unique<TKorGraphicFilterColorMatrix>(g.get());
            ops(*filter);
            // The matrix has to be copied out now, because the move into AddFilter leaves this
            // pointer null.
            const TColorMatrix m = filter->GetMatrix();
            g->AddFilter(std::move(filter));
            g->SetFiltersActive(true);
            auto drawn = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
            ASSERT_NE(g->GetImageHandle(false), nullptr);
            int worst = 0;
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x) {
                    // The source graphic still returns its unfiltered pixels while filters are
                    // active, which is why it can serve as the input side of the comparison.
                    const TGPColor in = g->GetPixel(x, y), got = drawn->GetPixel(x, y);
                    const double v[4] = {(in >> 16 & 0xFF) / 255.0, (in >> 8 & 0xFF) / 255.0, (in & 0xFF) / 255.0, 1};
                    double out[4];
                    Transform(m, v, out);
                    worst = std::max({worst, std::abs(int(got >> 16 & 0xFF) - int(std::lround(out[0] * 255))),
                                      std::abs(int(got >> 8 & 0xFF) - int(std::lround(out[1] * 255))),
                                      std::abs(int(got & 0xFF) - int(std::lround(out[2] * 255)))});
                }
            // One level of difference allows for rounding in the drawing code. Only red, green and
            // blue are compared, and the largest deviation of the picture is checked once per
            // case.
            EXPECT_LE(worst, 1);
        }
    }
}

// Gamma darkens above 1 and lightens below: out = 255 x (in / 255)^gamma.
TEST(ColorMatrices, GammaDirection)
{
    struct Case {
        float gamma;
        int in, out;
    };
    // For example 128 at gamma 2.2 gives 255 x 0.502^2.2, about 56, and 64 at gamma 0.5 gives 255
    // x 0.501, about 128. The ends 0 and 255 stay fixed.
    const Case cases[] = {
        {1.0f, 128, 128}, {2.2f, 128, 56}, {2.2f, 255, 255}, {2.2f, 0, 0}, {0.5f, 64, 128}, {0.5f, 16, 64}, {2.0f, 200, 157},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        SCOPED_TRACE(c.in);
        auto g = TKorGraphic::CreateNew(2, 2, PixelFormat24bppRGB);
        // Multiplying by 0x010101 copies the level into all three channels, so 128 becomes
        // 0x808080.
        for (int i = 0; i < 4; ++i)
            g->SetPixel(i % 2, i / 2, 0xFF000000u | uint32_t(c.in) * 0x010101u);
        auto filter = std::make_unique<TKorGraphicFilterColorMatrix>(g.get());
        filter->SetGamma(c.gamma);
        ExpectMatrixNear(filter->GetMatrix(), IdentityMatrix, 0); // gamma changes no element
        g->AddFilter(std::move(filter));
        g->SetFiltersActive(true);
        auto drawn = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
        EXPECT_NEAR(int(drawn->GetPixel(1, 1) & 0xFF), c.out, 1);
        EXPECT_NEAR(int(drawn->GetPixel(1, 1) >> 16 & 0xFF), c.out, 1);
    }
}

// Parameter texts of the colour-matrix filter as they are stored.
TEST(ColorMatrices, ParameterTexts)
{
    TKorGraphicFilterColorMatrix f(nullptr);
    // Even with no operation the text has three leading bytes, and replaying an empty text leads
    // to the same state.
    EXPECT_EQ(f.GetParams(), Bytes({0, 0, 0}));
    f.SetParams(QByteArray());
    EXPECT_EQ(f.GetParams(), Bytes({0, 0, 0}));
    f.Brightness(20);
    EXPECT_EQ(f.GetParams(), Bytes({0, 0, 0, 14, 20, 0}));
    f.Contrast(-30);
    // Operations are appended in call order. The amount is a 16-bit two's complement number, low
    // byte first: -30 is 0xFFE2, stored as 226, 255.
    EXPECT_EQ(f.GetParams(), Bytes({0, 0, 0, 14, 20, 0, 15, 226, 255}));
    TKorGraphicFilterColorMatrix g(nullptr);
    g.SetParams(f.GetParams());
    EXPECT_EQ(g.GetParams(), f.GetParams());
    ExpectMatrixNear(g.GetMatrix(), f.GetMatrix(), 0);

    struct Case {
        const char* name;
        std::function<void(TKorGraphicFilterColorMatrix&)> op;
        QByteArray params;
    };
    QByteArray gamma = Bytes({0, 0, 0, 26});
    const float g22 = 2.2f;
    // Floats are expected as their four raw bytes in the byte order of the machine running the
    // test.
    gamma.append(reinterpret_cast<const char*>(&g22), 4);
    QByteArray elements = Bytes({0, 0, 0, 5, 132});
    const float half = 0.5f, quarter = 0.25f, thirty = 30;
    elements.append(reinterpret_cast<const char*>(&half), 4).append(reinterpret_cast<const char*>(&quarter), 4);
    QByteArray plane = Bytes({0, 0, 0, 9, 32});
    plane.append(reinterpret_cast<const char*>(&thirty), 4);
    const Case cases[] = {
        {"gamma", [](auto& m) { m.SetGamma(2.2f); }, gamma},
        {"opacity", [](auto& m) { m.Opacity(75); }, Bytes({0, 0, 0, 23, 75})},
        {"elements", [](auto& m) { m.SetElements(2, 0, 1, 0.5f, 0.25f); }, elements},
        {"plane", [](auto& m) { m.RotatePlane(0, 2, 30); }, plane},
        {"sepia and grey", [](auto& m) { m.Sepia(), m.Grayscale(); }, Bytes({0, 0, 0, 25, 18})},
    };
    // Each case goes both ways: calling the operation must produce the text, and replaying the
    // text must rebuild the same text, matrix and gamma.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKorGraphicFilterColorMatrix a(nullptr), b(nullptr);
        c.op(a);
        EXPECT_EQ(a.GetParams(), c.params);
        b.SetParams(c.params);
        EXPECT_EQ(b.GetParams(), c.params);
        ExpectMatrixNear(b.GetMatrix(), a.GetMatrix(), 0);
        EXPECT_FLOAT_EQ(b.GetGamma(), a.GetGamma());
    }
    TKorGraphicFilterColorMatrix plane2(nullptr), green(nullptr);
    plane2.RotatePlane(0, 2, 30);
    green.RotateGreen(30);
    ExpectMatrixNear(plane2.GetMatrix(), green.GetMatrix(), 0);
}

// Replaying damaged or unusual texts.
TEST(ColorMatrices, ReplayTable)
{
    const float nan = std::nanf(""), minus = -1;
    QByteArray nanGamma = Bytes({0, 0, 0, 26}), badGamma = Bytes({0, 0, 0, 26});
    // The brightness after the bad gamma proves that a rejected value still uses up its four
    // bytes; otherwise the codes behind it would be read from the wrong place.
    nanGamma.append(reinterpret_cast<const char*>(&nan), 4).append(Bytes({14, 5, 0}));
    badGamma.append(reinterpret_cast<const char*>(&minus), 4);
    struct Case {
        const char* name;
        QByteArray text;
        QByteArray params;
        int flags, adjust;
    };
    // The first two bytes are the flags and the adjust type, and operation codes follow. A text
    // may stop early: with {1} the adjust type stays 0. GetParams writes the normal form, so {2,
    // 5, 18} comes back with a 0 inserted before the 18.
    const Case cases[] = {
        {"flags reset by the leading code 0", Bytes({2, 5, 0, 18}), Bytes({0, 0, 0, 18}), 0, 0},
        {"flags kept without code 0", Bytes({2, 5, 18}), Bytes({2, 5, 0, 18}), 2, 5},
        {"out-of-range flags become 0", Bytes({3, 7, 18}), Bytes({0, 0, 0, 18}), 0, 0},
        {"cut brightness is skipped", Bytes({0, 0, 0, 14, 20}), Bytes({0, 0, 0}), 0, 0},
        {"code 27 ends the replay", Bytes({0, 0, 0, 18, 27, 25}), Bytes({0, 0, 0, 18}), 0, 0},
        {"not-a-number gamma dropped", nanGamma, Bytes({0, 0, 0, 14, 5, 0}), 0, 0},
        {"negative gamma dropped", badGamma, Bytes({0, 0, 0}), 0, 0},
        {"only flags", Bytes({1}), Bytes({1, 0, 0}), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKorGraphicFilterColorMatrix f(nullptr);
        f.SetParams(c.text);
        EXPECT_EQ(f.GetParams(), c.params);
        EXPECT_EQ(f.GetMatrixFlags(), c.flags);
        EXPECT_EQ(f.GetAdjustType(), c.adjust);
        // Whatever the text holds, gamma must stay finite and above zero.
        EXPECT_TRUE(std::isfinite(f.GetGamma()) && f.GetGamma() > 0);
    }
}

TEST(ColorMatrices, NegationTurnsColoursIntoTheirComplement)
{
    TKorGraphicFilterColorMatrix rgb(nullptr), rgba(nullptr);
    rgb.NegateRGB();
    rgba.NegateRGBA();
    EXPECT_EQ(rgb.GetParams(), Bytes({0, 0, 0, 1}));
    EXPECT_EQ(rgba.GetParams(), Bytes({0, 0, 0, 2}));
    double c[4] = {0.2, 0.6, 1.0, 0.75}, out[4];
    Transform(rgb.GetMatrix(), c, out);
    EXPECT_NEAR(out[0], 0.8, 1e-6);
    EXPECT_NEAR(out[1], 0.4, 1e-6);
    EXPECT_NEAR(out[2], 0.0, 1e-6);
    EXPECT_NEAR(out[3], 0.75, 1e-6);
    Transform(rgba.GetMatrix(), c, out);
    // Only the RGBA form turns alpha round, 0.75 to 0.25; the RGB form above leaves it at 0.75.
    EXPECT_NEAR(out[3], 0.25, 1e-6);
    // Twice is the identity.
    rgb.NegateRGB();
    // The second call is combined with the first instead of replacing it, so 0.2 goes to 0.8 and
    // back to 0.2.
    Transform(rgb.GetMatrix(), c, out);
    EXPECT_NEAR(out[0], 0.2, 1e-6);
    EXPECT_NEAR(out[2], 1.0, 1e-6);
}

TEST(ColorMatrices, CloneKeepsGammaAndSourceNotifiesOnce)
{
    TKorGraphicFilterColorMatrix f(nullptr);
    f.SetGamma(1.8f);
    f.Sepia();
    f.SetEnabled(false);
    int changes = 0;
    // The handler is attached after the setup calls, so the count covers CloneFor alone.
    f.OnChange = [&](TObject*) { ++changes; };
    auto copy = f.CloneFor(nullptr);
    EXPECT_EQ(changes, 1);
    auto* c = static_cast<TKorGraphicFilterColorMatrix*>(copy.get());
    EXPECT_FLOAT_EQ(c->GetGamma(), 1.8f);
    EXPECT_EQ(c->GetParams(), f.GetParams());
    // The enabled state is not carried over: the source is disabled, yet its copy starts enabled.
    EXPECT_TRUE(c->GetEnabled());

    // A disabled filter leaves its target alone.
    auto g = TKorGraphic::CreateNew(4, 4, PixelFormat24bppRGB);
    std::unique_ptr<TKorGraphic> target;
    // Apply reports false and must not create a target picture.
    EXPECT_FALSE(f.Apply(g.get(), target));
    EXPECT_EQ(target, nullptr);
}

// Other layouts, some of which the canvas draws through a write-back copy, are filtered
// too: mid-grey made brighter.
TEST(ColorMatrices, OtherLayoutsAreFilteredToo)
{
    for (TGPPixelFormat format : {PixelFormat8bppIndexed, PixelFormat16bppRGB565, PixelFormat16bppARGB1555,
                                  PixelFormat32bppRGB, PixelFormat48bppRGB}) {
        SCOPED_TRACE(format);
        auto g = TKorGraphic::CreateNew(6, 4, format);
        // The palette format is not filled through SetPixel, so for it the test asks only that
        // drawing does not throw and the width is kept.
        const bool indexed = format == PixelFormat8bppIndexed;
        if (!indexed)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    g->SetPixel(x, y, 0xFF404040);
        auto filter = std::make_unique<TKorGraphicFilterColorMatrix>(g.get());
        filter->Brightness(100);
        g->AddFilter(std::move(filter));
        g->SetFiltersActive(true);
        ASSERT_NO_THROW(g->ImageHandle());
        auto drawn = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
        EXPECT_EQ(drawn->GetWidth(), 6);
        if (!indexed) {
            // Green should reach 64 + 100 = 164. The margin of 8 covers the 16-bit layouts, where
            // a five-bit channel moves in steps of about 8.
            EXPECT_NEAR(int(drawn->GetPixel(2, 2) >> 8 & 0xFF), 0x40 + 100, 8);
        }
    }
}
