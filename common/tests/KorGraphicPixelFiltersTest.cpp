/*
 * Checks the pixel filters by reading back exact values: histograms and tonal maps, red-eye
 * correction, alpha masks, 3x3 and 5x5 convolutions, and the chain that runs filters on a picture.
 * Small helpers build pictures and copy their bytes in and out without row padding, so results can
 * be compared with literal numbers or with slow reference computations written here. Chain tests
 * add a filter, switch filters on and then ask for ImageHandle, which yields the filtered image,
 * while GetPixel on the same picture still reads the original. A wrapper made with CreateFromImage
 * is used to look at the filtered result.
 */
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphicHistogram.h"
#include "common/graphics/KorGraphicPixels.h"
#include "common/graphics/KorGraphics.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>

namespace gp = platform::imaging;

namespace {

QByteArray Bytes(std::initializer_list<int> Values)
{
    QByteArray b;
    for (int v : Values)
        b.append(char(v));
    return b;
}

// Packs the numbers as four bytes each in the machine's own byte order, the form the red-eye
// filter uses for its parameters: four numbers, so 16 bytes, for one eye.
QByteArray Int32s(std::initializer_list<int32_t> Values)
{
    QByteArray b;
    for (int32_t v : Values)
        b.append(reinterpret_cast<const char*>(&v), 4);
    return b;
}

std::unique_ptr<TKorGraphic> Filled(int W, int H, TGPPixelFormat Format, TGPColor Color)
{
    auto g = TKorGraphic::CreateNew(W, H, Format);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, Color);
    return g;
}

// The fixed seed makes the same picture on each run, so a failing pixel can be found again. Alpha
// is set to 255 throughout; tests that need a varying fourth byte have to write it themselves.
std::unique_ptr<TKorGraphic> Noise(int W, int H, TGPPixelFormat Format, uint32_t Seed = 3)
{
    auto g = TKorGraphic::CreateNew(W, H, Format);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            g->SetPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
    return g;
}

// Raw pixel bytes of a picture in its own layout.
template <class T>
std::vector<T> Raw(TKorGraphic* G)
{
    TBitmapData d;
    TGPRect all{0, 0, G->GetOriginalWidth(), G->GetOriginalHeight()};
    // Whole bytes per pixel: this suits layouts of 8 bits and more, since fewer bits would divide
    // to 0.
    const int bytes = GetPixelFormatBits(G->GetPixelFormat()) / 8;
    // EXPECT is used because ASSERT can't stand in a function that returns a value.
    EXPECT_EQ(gp::BitmapLockBits(G->GetImageHandle(true), &all, gp::ImageLockModeRead, G->GetPixelFormat(), &d), gp::Ok);
    std::vector<T> out(size_t(d.Width) * d.Height * size_t(bytes) / sizeof(T));
    // Rows are copied one by one because the locked rows may be longer than their pixels: 7 pixels
    // of 24 bits take 21 bytes, but a stride may be 24. The signed product keeps the address right
    // for a negative stride too.
    for (uint32_t y = 0; y < d.Height; ++y)
        std::memcpy(reinterpret_cast<uint8_t*>(out.data()) + y * d.Width * size_t(bytes),
                    static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride, d.Width * size_t(bytes));
    gp::BitmapUnlockBits(G->GetImageHandle(true), &d);
    return out;
}

// Counterpart of Raw: Values has to hold width x height pixels in the picture's own layout, row
// after row without padding. A failed lock leaves this helper at the ASSERT, but the calling test
// goes on.
template <class T>
void WriteRaw(TKorGraphic* G, const std::vector<T>& Values)
{
    TBitmapData d;
    TGPRect all{0, 0, G->GetOriginalWidth(), G->GetOriginalHeight()};
    const int bytes = GetPixelFormatBits(G->GetPixelFormat()) / 8;
    ASSERT_EQ(gp::BitmapLockBits(G->GetImageHandle(true), &all, gp::ImageLockModeWrite, G->GetPixelFormat(), &d), gp::Ok);
    for (uint32_t y = 0; y < d.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride,
                    reinterpret_cast<const uint8_t*>(Values.data()) + y * d.Width * size_t(bytes), d.Width * size_t(bytes));
    gp::BitmapUnlockBits(G->GetImageHandle(true), &d);
}

} // namespace

// ---- histograms and tonal maps --------------------------------------------------------

TEST(Histograms, StretchMaps24And48Bit)
{
    // Red spans 10..200 in a 24-bit picture.
    auto g = TKorGraphic::CreateNew(191, 1, PixelFormat24bppRGB);
    // Pixel x has red 10 + x, so pixel 0 holds 10 and pixel 190 holds 200. Green stays at 0x80 and
    // blue at 0x40, which gives those two channels a single used level.
    for (int x = 0; x < 191; ++x)
        g->SetPixel(x, 0, 0xFF000000u | uint32_t(10 + x) << 16 | 0x8040);
    TKorHistogram r, gr, b, l;
    ASSERT_EQ(ComputeHistograms(g.get(), r, gr, b, l), 256);
    // The lowest used level goes to 0 and the highest to 255, with a straight line between: level
    // 105 gives 95 x 255 / 190 = 127.5. Levels outside the used range are cut to the ends.
    const TKorLevelMap map = MakeStretchMap(r, 256);
    EXPECT_EQ(map[10], 0);
    EXPECT_EQ(map[200], 255);
    EXPECT_EQ(map[105], 128); // 127.5 to the even 128
    EXPECT_EQ(map[5], 0);
    EXPECT_EQ(map[230], 255);
    std::unique_ptr<TKorGraphic> dest;
    // With an empty destination the stretch makes one itself, in 32-bit ARGB although the source
    // has 24 bits.
    StretchRGB(g.get(), dest);
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(dest->GetPixelFormat(), PixelFormat32bppARGB);
    // Pixel 95 had red 105, the level mapped to 128 above.
    EXPECT_EQ(dest->GetPixel(95, 0) >> 16 & 0xFF, 128u);
    EXPECT_EQ(dest->GetPixel(0, 0) & 0xFFFF, 0x8040u); // a single used level stays

    // 48-bit: red, green and blue span 1000..2000.
    auto deep = TKorGraphic::CreateNew(1001, 1, PixelFormat48bppRGB);
    std::vector<uint16_t> words;
    for (int x = 0; x < 1001; ++x)
        words.insert(words.end(), {uint16_t(1000 + x), uint16_t(1000 + x), uint16_t(1000 + x)});
    WriteRaw(deep.get(), words);
    ASSERT_EQ(ComputeHistograms(deep.get(), r, gr, b, l), 65536);
    // 500 x 65535 / 1000 = 32767.5, which again goes to the even neighbour.
    EXPECT_EQ(MakeStretchMap(r, 65536)[1500], 32768);
    // Wraps the same image instead of a copy, so the stretch writes over its own source and the
    // result can be read from deep afterwards.
    std::unique_ptr<TKorGraphic> same = TKorGraphic::CreateFromImage(deep->GetImageHandle(true), false);
    StretchRGB(deep.get(), same);
    const auto out = Raw<uint16_t>(deep.get());
    // Three words make one pixel, so this is pixel 500, which held 1500 in each channel.
    EXPECT_EQ(out[3 * 500], 32768);
    EXPECT_EQ(out[3 * 500 + 2], 32768);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3 * 1000 + 1], 65535);
}

// More pixels of one level than a float counts one by one (2^24): the share stays whole.
TEST(Histograms, LevelsOfLargePicturesCountEveryPixel)
{
    constexpr int Side = 4100; // 16.81 million pixels
    auto g = TKorGraphic::CreateNew(Side, Side, PixelFormat24bppRGB);
    // One white pixel on black: level 0 gets n - 1 pixels and level 255 gets one, in each of the
    // four histograms.
    g->SetPixel(7, 9, 0xFFFFFFFFu);
    TKorHistogram r, gr, b, l;
    ASSERT_EQ(ComputeHistograms(g.get(), r, gr, b, l), 256);
    const double n = double(Side) * Side;
    for (const TKorHistogram* h : {&r, &gr, &b, &l}) {
        // A float counter would stick at 16,777,216 of 16,810,000 pixels, a share of about 0.998.
        // That misses the expected value by roughly 0.002, far outside this tolerance.
        EXPECT_NEAR((*h)[0], (n - 1) / n, 1e-6);
        EXPECT_NEAR((*h)[255], 1 / n, 1e-9);
    }
}

TEST(Histograms, SixteenBitLayouts)
{
    auto g = Noise(13, 7, PixelFormat16bppRGB555);
    TKorHistogram r, gr, b, l;
    // The return value is the level count: 32 for channels of five bits.
    ASSERT_EQ(ComputeHistograms(g.get(), r, gr, b, l), 32);
    for (const TKorHistogram* h : {&r, &gr, &b, &l}) {
        EXPECT_EQ(h->size(), 32u);
        // Entries are shares of the picture, not pixel counts, so they add up to 1 apart from
        // float rounding.
        EXPECT_NEAR(std::accumulate(h->begin(), h->end(), 0.0), 1.0, 1e-5);
    }
    // RGB565: green has 64 levels and its map reaches 63.
    auto g565 = TKorGraphic::CreateNew(64, 1, PixelFormat16bppRGB565);
    // Green runs from 3 to 60, while red stays at 4 and blue at 2.
    std::vector<uint16_t> px;
    for (int x = 0; x < 64; ++x)
        px.push_back(uint16_t(std::clamp(x, 3, 60) << 5 | 4 << 11 | 2));
    WriteRaw(g565.get(), px);
    // The result is 32 although green has 64 levels, so the length of the green histogram has to
    // be taken from the vector itself.
    ASSERT_EQ(ComputeHistograms(g565.get(), r, gr, b, l), 32);
    EXPECT_EQ(gr.size(), 64u);
    EXPECT_EQ(MakeStretchMap(gr, 64)[60], 63);
    // ARGB1555 keeps its alpha bits.
    auto a1555 = TKorGraphic::CreateNew(4, 1, PixelFormat16bppARGB1555);
    // The pixels hold red 5, 10, 20 and 0, and the last one has blue 1. Red therefore spans 0..20
    // and blue 0..1, while green has the single level 0. Alpha is set on the first and third
    // pixel.
    WriteRaw<uint16_t>(a1555.get(), {uint16_t(0x8000 | 5 << 10), uint16_t(10 << 10), uint16_t(0x8000 | 20 << 10), 0x0001});
    // Source and destination share one image here too, so a1555 itself holds the result.
    std::unique_ptr<TKorGraphic> self = TKorGraphic::CreateFromImage(a1555->GetImageHandle(true), false);
    StretchRGB(a1555.get(), self);
    const auto out = Raw<uint16_t>(a1555.get());
    EXPECT_EQ(out[0] & 0x8000, 0x8000);
    EXPECT_EQ(out[1] & 0x8000, 0);
    EXPECT_EQ(out[2], 0x8000 | 31 << 10 | 0); // red 20 is the top; blue 0 stays 0
    EXPECT_EQ(out[0] >> 10 & 31, 8); // 5 x 31 / 20 = 7.75
    EXPECT_EQ(out[3], 0x0001 << 0 | 31);  // blue 1 is the top blue level
}

TEST(Histograms, EqualizeAndUnhandledLayouts)
{
    auto g = Noise(16, 16, PixelFormat24bppRGB);
    TKorHistogram r, gr, b, l;
    ComputeHistograms(g.get(), r, gr, b, l);
    // The clone gives the destination pixels of its own. The source must stay as it was, because
    // the check below looks up the brightest red in it after equalising.
    std::unique_ptr<TKorGraphic> dest = TKorGraphic::CreateFromImage(g->GetImageHandle(true), false)->Clone();
    const TGPColor before = dest->GetPixel(3, 3);
    TKorHistogram shorter(r.begin(), r.begin() + 32);
    EqualizeRGBLevels(g.get(), dest, shorter, gr, b); // different lengths: nothing
    EXPECT_EQ(dest->GetPixel(3, 3), before);
    EqualizeRGBLevels(g.get(), dest, r, gr, b);
    // The brightest red level maps to 255 (the running sum reaches 1).
    int brightest = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            brightest = std::max(brightest, int(g->GetPixel(x, y) >> 16 & 0xFF));
    // Several pixels may share the brightest level, and each of them has to reach 255.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (int(g->GetPixel(x, y) >> 16 & 0xFF) == brightest) {
                EXPECT_EQ(dest->GetPixel(x, y) >> 16 & 0xFF, 255u);
            }
    // Indexed pictures are not handled: nothing computed, no destination made.
    auto indexed = TKorGraphic::CreateNew(4, 4, PixelFormat8bppIndexed);
    // Besides returning 0, the call must empty the histograms, which still hold the values of the
    // picture before.
    EXPECT_EQ(ComputeHistograms(indexed.get(), r, gr, b, l), 0);
    EXPECT_TRUE(r.empty());
    std::unique_ptr<TKorGraphic> none;
    StretchRGB(indexed.get(), none);
    EqualizeLuminance(indexed.get(), none, DefaultLuminanceWeights);
    EXPECT_EQ(none, nullptr);
}

TEST(TonalFilters, ParametersAndApply)
{
    TKorGraphicFilterStretchLuminance s(nullptr);
    QByteArray defaults(16, 0);
    // The parameter text is four raw floats, 16 bytes: the weights of red, green and blue and a
    // fourth value.
    const float w[4] = {0.222f, 0.7067f, 0.0713f, 1.0f};
    std::memcpy(defaults.data(), w, 16);
    EXPECT_EQ(s.GetParams(), defaults);
    int changes = 0;
    s.OnChange = [&](TObject*) { ++changes; };
    // Four bytes more than needed: the first 16 are taken and the rest is dropped, as the text
    // read back shows.
    QByteArray custom(20, 0);
    const float c[4] = {0.3f, 0.3f, 0.4f, 1.0f};
    std::memcpy(custom.data(), c, 16);
    s.SetParams(custom);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.GetParams(), custom.left(16));
    // One byte short of four floats: the weights fall back to the defaults, and OnChange doesn't
    // fire for it.
    s.SetParams(QByteArray(15, 1));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.GetParams(), defaults);
    // A weight that is not a number must not get through, since a luminance computed from it would
    // be no number either. The defaults remain.
    const float bad[4] = {std::nanf(""), 0.5f, 0.5f, 1};
    QByteArray nan(16, 0);
    std::memcpy(nan.data(), bad, 16);
    s.SetParams(nan);
    EXPECT_EQ(s.GetParams(), defaults);

    TKorGraphicFilterStretchRGB rgb(nullptr);
    // The RGB stretch has no settings, so a text given to it leaves nothing to read back.
    rgb.SetParams("anything");
    EXPECT_EQ(rgb.GetParams(), QByteArray());

    // In a picture: auto contrast spreads a dull picture over the whole range.
    auto g = TKorGraphic::CreateNew(2, 1, PixelFormat24bppRGB);
    // Luminance has just two levels, 80 and 160. They are the ends of the used range, so they
    // become 0 and 255.
    g->SetPixel(0, 0, 0xFF505050);
    g->SetPixel(1, 0, 0xFFA0A0A0);
    g->AddFilter(std::make_unique<TKorGraphicFilterStretchLuminance>(g.get()));
    g->SetFiltersActive(true);
    auto drawn = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
    EXPECT_EQ(drawn->GetPixel(0, 0), 0xFF000000u);
    EXPECT_EQ(drawn->GetPixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(g->GetPixel(0, 0), 0xFF505050u); // the original stays

    // Disabled: false, target untouched.
    TKorGraphicFilterEqualizeRGB eq(nullptr);
    eq.SetEnabled(false);
    std::unique_ptr<TKorGraphic> target;
    // The return value tells whether the filter ran; with false the target must not even be
    // created.
    EXPECT_FALSE(eq.Apply(g.get(), target));
    EXPECT_EQ(target, nullptr);
}

// ---- red eye --------------------------------------------------------------------------

TEST(RedEye, CorrectionRules)
{
    // A one-pixel red spot on a grey-blue ground.
    auto g = Filled(30, 20, PixelFormat24bppRGB, 0xFF405060);
    g->SetPixel(15, 10, 0xFFE01020);
    TGPRect area;
    // The last two numbers are the clicked point. The area comes back through the last argument
    // and reaches four pixels to each side: 15 - 4 = 11 and 4 + 1 + 4 = 9.
    ASSERT_TRUE(CorrectRedEye(g.get(), 0, 0, 15, 10, area));
    EXPECT_EQ(area.X, 11);
    EXPECT_EQ(area.Y, 6);
    EXPECT_EQ(area.Width, 9);
    EXPECT_EQ(area.Height, 9);
    // Brightness 0, full mask: grey at the larger of blue and green.
    EXPECT_EQ(g->GetPixel(15, 10), 0xFF202020u);
    // Only the interior of the area changes; the ground next to the spot is blended.
    EXPECT_NE(g->GetPixel(14, 10), 0xFF405060u);
    // Column 11 is the area's border and column 10 lies outside it; both keep the ground colour.
    EXPECT_EQ(g->GetPixel(11, 10), 0xFF405060u);
    EXPECT_EQ(g->GetPixel(10, 10), 0xFF405060u);

    // At the picture's edge the area is limited.
    auto edge = Filled(10, 10, PixelFormat32bppARGB, 0xFF405060);
    // Four pixels to the left of column 0 would be -4, so the area has to begin at 0.
    ASSERT_TRUE(CorrectRedEye(edge.get(), 0, 0, 0, 0, area));
    EXPECT_EQ(area.X, 0);
    EXPECT_EQ(area.Width, 9);
    // Any point inside a 24/32-bit picture is accepted; outside or other layouts are not.
    EXPECT_FALSE(CorrectRedEye(edge.get(), 10, 0, 10, 0, area));
    EXPECT_FALSE(CorrectRedEye(edge.get(), 10, 0, -1, 3, area));
    auto deep = TKorGraphic::CreateNew(10, 10, PixelFormat8bppIndexed);
    EXPECT_FALSE(CorrectRedEye(deep.get(), 10, 0, 3, 3, area));
    // The value 0.5 separates a strong red from a grey with equal channels.
    EXPECT_GE(RedEyeRedness(220, 30, 30, 255), 0.5f);
    EXPECT_LT(RedEyeRedness(100, 100, 100, 255), 0.5f);
}

TEST(RedEye, FilterEyesAndParams)
{
    TKorGraphicFilterRedeye f(nullptr);
    f.AddEye(120, 80, 32, 0);
    f.AddEye(200, 82, 40, -10);
    // Eyes are written in the order they were added, 16 bytes each, with no count in front.
    EXPECT_EQ(f.GetParams(), Int32s({120, 80, 32, 0, 200, 82, 40, -10}));
    TKorGraphicFilterRedeye g(nullptr);
    g.AddEye(1, 2, 3, 4);
    // SetParams adds to the eyes already there, so one plus two gives three. The last 8 bytes are
    // half a record and are ignored.
    g.SetParams(Int32s({5, 6, 7, 8, 9, 10, 11, 12}) + QByteArray(8, 1)); // 40 bytes: two eyes
    ASSERT_EQ(g.EyeCount(), 3);
    // Index 2 is the second record of the text, whose third number is 11.
    EXPECT_EQ(g.GetThreshold(2), 11);
    // Values no editor can set are outside input and dropped.
    TKorGraphicFilterRedeye h(nullptr);
    // Three records: the first has a huge third number and the second a fourth number of -100000,
    // so both are dropped. The last one stays and moves up to index 0.
    h.SetParams(Int32s({1, 1, 1 << 30, 0, 1, 1, 10, -100000, 3, 3, 10, 10}));
    ASSERT_EQ(h.EyeCount(), 1);
    EXPECT_EQ(h.GetThreshold(0), 10);
    // Hit testing uses the areas found by a run. No run has taken place, so even the eye's own
    // position gives -1.
    EXPECT_EQ(h.EyeAt(3, 3), -1);

    // Run on a picture: found areas, hit test, last eye corrected first.
    auto pic = Filled(40, 30, PixelFormat24bppRGB, 0xFF405060);
    pic->SetPixel(10, 10, 0xFFE01020);
    auto eye = std::make_unique<TKorGraphicFilterRedeye>(pic.get());
    // AddFilter takes ownership, so this plain pointer is the way to reach the filter later. It's
    // valid as long as the picture keeps the filter.
    TKorGraphicFilterRedeye* e = eye.get();
    e->AddEye(10, 10, 20, 0);
    e->AddEye(30, 20, 20, 0);
    pic->AddFilter(std::move(eye));
    pic->SetFiltersActive(true);
    // Called for its effect: asking for the image runs the filter, and that fills in the areas
    // EyeAt needs.
    pic->ImageHandle();
    EXPECT_EQ(e->EyeAt(10, 10), 0);
    // There is no red at this eye, yet the run still records an area for it.
    EXPECT_EQ(e->EyeAt(30, 20), 1);
    EXPECT_EQ(e->EyeAt(0, 29), -1);
    EXPECT_EQ(pic->GetPixel(10, 10), 0xFFE01020u); // the original stays
    auto drawn = TKorGraphic::CreateFromImage(pic->ImageHandle(), false);
    EXPECT_EQ(drawn->GetPixel(10, 10), 0xFF202020u);
    // Moving the eye changes its stored position, while the hit test goes on answering from the
    // area of the last run.
    e->SetEyePosition(0, TGPPoint{12, 12});
    EXPECT_EQ(e->EyeAt(10, 10), 0); // found area kept
    e->DeleteEye(0);
    EXPECT_EQ(e->EyeCount(), 1);

    // An 8-bit picture: nothing found.
    auto indexed = TKorGraphic::CreateNew(20, 20, PixelFormat8bppIndexed);
    TKorGraphicFilterRedeye r(indexed.get());
    r.AddEye(5, 5, 20, 0);
    std::unique_ptr<TKorGraphic> target = indexed->Clone();
    // True says that the filter ran, not that it corrected something: the 8-bit layout is refused
    // for each eye and no area is recorded.
    EXPECT_TRUE(r.Apply(indexed.get(), target));
    EXPECT_EQ(r.EyeAt(5, 5), -1);
}

// ---- mask -----------------------------------------------------------------------------

TEST(Mask, AlphaFromMaskLuminance)
{
    auto target = Filled(6, 4, PixelFormat24bppRGB, 0xFF336699);
    auto white = Filled(6, 4, PixelFormat32bppARGB, 0xFFFFFFFF);
    auto grey = Filled(3, 2, PixelFormat24bppRGB, 0xFF808080);
    // The target has to change from 24-bit to 32-bit ARGB first, because 24-bit pixels have no
    // room for alpha.
    ApplyMaskToAlpha(target.get(), white.get());
    EXPECT_EQ(target->GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(target->GetPixel(5, 3), 0xFF336699u);
    EXPECT_EQ(white->GetPixel(0, 0), 0xFFFFFFFFu); // the given mask stays usable
    // The mask covers 3 x 2 of the 6 x 4 pixels. Grey 0x80 gives alpha 128 there, and the pixel at
    // (5, 3) keeps the 255 from the white mask.
    ApplyMaskToAlpha(target.get(), grey.get());
    EXPECT_EQ(target->GetPixel(0, 0) >> 24, 128u); // only the common area
    EXPECT_EQ(target->GetPixel(5, 3) >> 24, 255u);
    auto black = Filled(6, 4, PixelFormat32bppARGB, 0xFF000000);
    ApplyMaskToAlpha(target.get(), black.get());
    EXPECT_EQ(target->GetPixel(2, 2) >> 24, 0u);
    // A missing mask or target has to be accepted; these two calls only need to return.
    ApplyMaskToAlpha(target.get(), nullptr);
    ApplyMaskToAlpha(nullptr, black.get());
}

TEST(Mask, FilterOpensMasksOnlyThroughHandlerOrItsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("album/masks"));
    const QString album = dir.filePath("album");
    // Files hold black masks and the handler supplies a white one, so the resulting alpha tells
    // which was used: 0 for the file, 255 for the handler. The second file lies beside the mask
    // folder, not in it.
    Filled(4, 4, PixelFormat24bppRGB, 0xFF000000)->SaveToFileAs(album + "/masks/black.png", ImageFormatPNG);
    Filled(4, 4, PixelFormat24bppRGB, 0xFF000000)->SaveToFileAs(dir.filePath("outside.png"), ImageFormatPNG);

    struct Case {
        const char* name;
        QByteArray maskName;
        bool handler;  // a handler supplies a white picture
        // The value the handler puts into Handled, independent of whether it supplies a picture.
        bool handled;
        bool throws;
        // Expected alpha after the mask is applied; -1 stands in the rows that throw and is not
        // compared.
        int alpha;
    };
    const Case cases[] = {
        {"handler supplies", "whatever", true, true, false, 255},
        {"file inside the folder", "masks/black.png", false, false, false, 0},
        {"stored with backslashes", "masks\\black.png", false, false, false, 0},
        {"handled without picture opens the file", "masks/black.png", false, true, false, 0},
        {"climbing out is refused", "../outside.png", false, false, true, -1},
        {"absolute path outside is refused", dir.filePath("outside.png").toUtf8(), false, false, true, -1},
        {"missing file", "masks/none.png", false, false, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pic = Filled(4, 4, PixelFormat32bppARGB, 0xFF123456);
        auto mask = std::make_unique<TKorGraphicFilterMask>(pic.get());
        mask->SetParams(c.maskName);
        mask->MaskFolder = album;
        // The handler is also installed for the row that reports Handled without giving a picture.
        // In that row the filter has to go on to the file.
        if (c.handler || c.handled)
            mask->OnGetMask = [&](std::unique_ptr<TKorGraphic>& Mask, QString& FileName, bool& Handled) {
                // The handler sees the name just as it was stored, before it is joined to a
                // folder.
                EXPECT_EQ(FileName, QString::fromUtf8(c.maskName));
                if (c.handler)
                    Mask = Filled(4, 4, PixelFormat24bppRGB, 0xFFFFFFFF);
                Handled = c.handled;
            };
        pic->AddFilter(std::move(mask));
        pic->SetFiltersActive(true);
        if (c.throws) {
            EXPECT_THROW(pic->ImageHandle(), EKorGraphicsException);
            // An exception from a filter must not leave the picture in an update: the count has to
            // be back at 0.
            EXPECT_EQ(pic->GetUpdateCount(), 0);
            continue;
        }
        auto drawn = TKorGraphic::CreateFromImage(pic->ImageHandle(), false);
        EXPECT_EQ(int(drawn->GetPixel(1, 1) >> 24), c.alpha);
        // The mask changes alpha alone; the colour has to come through unchanged.
        EXPECT_EQ(drawn->GetPixel(1, 1) & 0xFFFFFF, 0x123456u);
    }
}

// ---- convolution, blur and sharpening -------------------------------------------------

TEST(Convolution, UniformPicturesStayForEveryLevel)
{
    for (TGPPixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB}) {
        // Levels 1 to 6 have kernels in the table further down; 0 and 7 lie just outside and must
        // not change a uniform picture either.
        for (int level = 0; level <= 7; ++level) {
            for (bool sharpen : {false, true}) {
                SCOPED_TRACE(level);
                // Weights that add up to the divisor keep a flat colour: blur level 1 gives 6 x
                // 127 / 6 = 127. At 9 x 7 pixels many windows reach over the edge, so a border
                // filled with another value would show up here.
                auto g = Filled(9, 7, format, 0xFF7F7F7F);
                std::unique_ptr<TKorGraphicFilterConvolution> f;
                if (sharpen)
                    f = std::make_unique<TKorGraphicFilterSharpening>(g.get());
                else
                    f = std::make_unique<TKorGraphicFilterBlur>(g.get());
                f->SetLevel(uint8_t(level));
                g->AddFilter(std::move(f));
                g->SetFiltersActive(true);
                auto drawn = TKorGraphic::CreateFromImage(g->ImageHandle(), false);
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 9; ++x)
                        ASSERT_EQ(drawn->GetPixel(x, y), 0xFF7F7F7Fu) << x << "," << y;
            }
        }
    }
}

// Kernels against a plain computation with repeated borders, in each handled layout.
TEST(Convolution, MatchesPlainComputationAtTheBorders)
{
    // Both kernels add up to their divisor, 23 - 12 = 11 and 74 - 36 = 38. The second adds a bias
    // of 3, so the bias is tested as well.
    const TConvolutionKernel3x3 k3{{-1, -2, -1, -2, 23, -2, -1, -2, -1}, 11, 0};
    const TConvolutionKernel5x5 k5{{0, -1, -2, -1, 0, -1, -2, -3, -2, -1, -2, -3, 74, -3, -2, -1, -2, -3, -2, -1, 0, -1, -2, -1, 0}, 38, 3};
    for (TGPPixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB}) {
        for (int n : {3, 5}) {
            SCOPED_TRACE(format);
            SCOPED_TRACE(n);
            // Four rows are fewer than the five of the larger kernel, so its window leaves the
            // picture at each row, at the top or at the bottom.
            const int W = 7, H = 4, bytes = format == PixelFormat24bppRGB ? 3 : 4;
            // Alpha is convolved like a colour in ARGB; in 32-bit RGB the fourth byte belongs to
            // no channel and has to stay.
            const int channels = format == PixelFormat32bppARGB ? 4 : 3;
            auto g = Noise(W, H, format);
            std::vector<uint8_t> in = Raw<uint8_t>(g.get());
            for (size_t i = 3; format != PixelFormat24bppRGB && i < in.size(); i += 4)
                in[i] = uint8_t(i * 7); // alpha (or the unused byte) varies too
            WriteRaw(g.get(), in);
            TBitmapData d;
            // Convolution works in place on the locked bits, so the lock needs both reading and
            // writing.
            g->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeRead | gp::ImageLockModeWrite, format, d);
            if (n == 3)
                Convolve3x3(d, k3);
            else
                Convolve5x5(d, k5);
            // Unlock comes before Raw, which takes a lock of its own on the same picture.
            g->UnlockBits(d);
            const std::vector<uint8_t> out = Raw<uint8_t>(g.get());
            const int32_t* weights = n == 3 ? k3.Weights : k5.Weights;
            // These repeat the divisors and the bias of k3 and k5 and have to change with them.
            // The value r is how far the window reaches to each side: 1 or 2.
            const int divisor = n == 3 ? 11 : 38, bias = n == 3 ? 0 : 3, r = n / 2;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < bytes; ++c) {
                        const size_t at = size_t(y * W + x) * size_t(bytes) + size_t(c);
                        if (c >= channels) {
                            ASSERT_EQ(out[at], in[at]);
                            continue;
                        }
                        int sum = 0;
                        for (int ky = -r; ky <= r; ++ky)
                            for (int kx = -r; kx <= r; ++kx) {
                                // Positions beyond the edge take the nearest pixel inside: x = 0
                                // with kx = -2 reads column 0.
                                const int sx = std::clamp(x + kx, 0, W - 1), sy = std::clamp(y + ky, 0, H - 1);
                                sum += weights[(ky + r) * n + kx + r] * in[size_t(sy * W + sx) * size_t(bytes) + size_t(c)];
                            }
                        // The division cuts towards zero and the bias is added after it: a sum of
                        // -40 gives -40 / 38 = -1, then 2. Rounding down instead would give 1.
                        // Clamping comes last.
                        ASSERT_EQ(out[at], std::clamp(sum / divisor + bias, 0, 255)) << x << "," << y << "," << c;
                    }
        }
    }
}

// The filters' twelve kernels (separable ones among them) and kernels too wide for 16-bit
// sums, on a picture large enough to be worked in bands, against the plain computation.
TEST(Convolution, EveryKernelInBandsMatchesThePlainComputation)
{
    // One kernel to check. With a level above 0 the weights are what the blur or sharpening filter
    // is expected to use at that level, and the picture goes through the filter. With level 0 the
    // weights are handed to Convolve3x3 directly.
    struct Kernel {
        bool sharpen;
        int level; // 0: the wide kernel below
        std::vector<int32_t> weights;
        int divisor;
    };
    // Sums are too wide for 16 bits in the last three rows: three weights of 100 on white pixels
    // give 3 x 100 x 255 = 76500. A new row with level 0 must have nine weights, since it is
    // copied into a 3x3 kernel.
    const std::vector<Kernel> kernels = {
        {false, 1, {0, 1, 0, 1, 2, 1, 0, 1, 0}, 6},
        {false, 2, {0, 0, 1, 0, 0, 0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0}, 20},
        {false, 3, {0, 1, 2, 1, 0, 1, 2, 4, 2, 1, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1, 0, 1, 2, 1, 0}, 48},
        {false, 4, {1, 2, 4, 2, 1, 2, 4, 8, 4, 2, 4, 8, 16, 8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}, 100},
        {false, 5, std::vector<int32_t>(9, 1), 9},
        {false, 6, std::vector<int32_t>(25, 1), 25},
        {true, 1, {-1, -1, -1, -1, 23, -1, -1, -1, -1}, 15},
        {true, 2, {-1, -2, -1, -2, 23, -2, -1, -2, -1}, 11},
        {true, 3, {-2, -2, -2, -2, 23, -2, -2, -2, -2}, 7},
        {true, 4, {0, -1, -1, -1, 0, -1, -1, -2, -1, -1, -1, -2, 74, -2, -1, -1, -1, -2, -1, -1, 0, -1, -1, -1, 0}, 50},
        {true, 5, {0, -1, -2, -1, 0, -1, -2, -3, -2, -1, -2, -3, 74, -3, -2, -1, -2, -3, -2, -1, 0, -1, -2, -1, 0}, 38},
        {true, 6, {-1, -1, -2, -1, -1, -1, -3, -4, -3, -1, -2, -4, 74, -4, -2, -1, -3, -4, -3, -1, -1, -1, -2, -1, -1}, 26},
        {false, 0, {100, 0, 0, 0, 100, 0, 0, 0, 100}, 300},                                  // 32-bit sums
        {false, 0, {40, 90, 40, 90, 200, 90, 40, 90, 40}, 720},                              // separable, 32-bit
        {true, 0, {-9, -30, -9, -30, 300, -30, -9, -30, -9}, 144},                           // negative, 32-bit
    };
    const int W = 320, H = 180;
    for (TGPPixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppARGB}) {
        auto source = Noise(W, H, format, 11);
        const std::vector<uint8_t> in = Raw<uint8_t>(source.get());
        const int bytes = format == PixelFormat24bppRGB ? 3 : 4;
        for (const Kernel& k : kernels) {
            SCOPED_TRACE(testing::Message() << format << (k.sharpen ? " sharpen " : " blur ") << k.level << " "
                                            << k.weights.size());
            // Each kernel starts from a fresh copy, because the result would otherwise become the
            // next kernel's input.
            auto g = source->Clone();
            const int n = k.weights.size() == 9 ? 3 : 5, r = n / 2;
            if (k.level) {
                std::unique_ptr<TKorGraphicFilterConvolution> f;
                if (k.sharpen)
                    f = std::make_unique<TKorGraphicFilterSharpening>(g.get());
                else
                    f = std::make_unique<TKorGraphicFilterBlur>(g.get());
                f->SetLevel(uint8_t(k.level));
                g->AddFilter(std::move(f));
                g->SetFiltersActive(true);
                // The filtered image is copied before the old picture is let go, so g ends up as a
                // plain picture holding the result. Both branches then meet at the same
                // comparison.
                g = TKorGraphic::CreateFromImage(g->ImageHandle(), false)->Clone();
            } else {
                TBitmapData d;
                g->LockBits(TGPRect{0, 0, W, H}, gp::ImageLockModeRead | gp::ImageLockModeWrite, format, d);
                // Cleared first, which leaves the bias at 0 as the reference below assumes.
                TConvolutionKernel3x3 k3{};
                std::copy(k.weights.begin(), k.weights.end(), k3.Weights);
                k3.Divisor = k.divisor;
                Convolve3x3(d, k3);
                g->UnlockBits(d);
            }
            const std::vector<uint8_t> out = Raw<uint8_t>(g.get());
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < bytes; ++c) {
                        int sum = 0;
                        for (int ky = -r; ky <= r; ++ky)
                            for (int kx = -r; kx <= r; ++kx) {
                                const int sx = std::clamp(x + kx, 0, W - 1), sy = std::clamp(y + ky, 0, H - 1);
                                sum += k.weights[size_t((ky + r) * n + kx + r)] *
                                       in[size_t(sy * W + sx) * size_t(bytes) + size_t(c)];
                            }
                        const size_t at = size_t(y * W + x) * size_t(bytes) + size_t(c);
                        // Alpha is compared too in ARGB. Noise sets it to 255 everywhere, and as
                        // the weights add up to the divisor it has to remain 255.
                        ASSERT_EQ(out[at], std::clamp(sum / k.divisor, 0, 255)) << x << "," << y << "," << c;
                    }
        }
    }
}

TEST(Convolution, FiltersKeepTheCallersSourceAndTheirParams)
{
    auto source = Noise(12, 9, PixelFormat24bppRGB);
    const std::vector<uint8_t> before = Raw<uint8_t>(source.get());
    TKorGraphicFilterBlur blur(source.get());
    blur.SetLevel(6);
    // Starts empty, so the filter has to make the target itself; the sharpening below gets an
    // existing one. In neither case may the source change.
    std::unique_ptr<TKorGraphic> target;
    ASSERT_TRUE(blur.Apply(source.get(), target));
    EXPECT_EQ(Raw<uint8_t>(source.get()), before);
    EXPECT_NE(Raw<uint8_t>(target.get()), before);
    TKorGraphicFilterSharpening sharp(source.get());
    sharp.SetLevel(3);
    std::unique_ptr<TKorGraphic> given = source->Clone();
    ASSERT_TRUE(sharp.Apply(source.get(), given));
    EXPECT_EQ(Raw<uint8_t>(source.get()), before);

    // Parameters: one level byte; an empty text changes nothing and fires nothing.
    TKorGraphicFilterBlur a(nullptr), b(nullptr);
    // A new filter stands at level 0.
    EXPECT_EQ(a.GetParams(), Bytes({0}));
    a.SetLevel(3);
    EXPECT_EQ(a.GetParams(), Bytes({3}));
    b.SetParams(a.GetParams());
    EXPECT_EQ(b.GetLevel(), 3);
    int changes = 0;
    // Attached after the first SetParams, so the counter sees the empty text alone.
    b.OnChange = [&](TObject*) { ++changes; };
    b.SetParams(QByteArray());
    EXPECT_EQ(b.GetLevel(), 3);
    EXPECT_EQ(changes, 0);
    b.SetEnabled(false);
    std::unique_ptr<TKorGraphic> none;
    EXPECT_FALSE(b.Apply(source.get(), none));
    EXPECT_EQ(none, nullptr);
    // The level is carried over to the copy, but the switched-off state is not: b is disabled and
    // its copy is enabled.
    auto copy = b.CloneFor(nullptr);
    EXPECT_TRUE(copy->GetEnabled());
    EXPECT_EQ(copy->GetParams(), Bytes({3}));
}

// ---- the chain's own paths -------------------------------------------------------------

namespace {

// A picture of random bytes in its layout, the fourth byte of 32-bit layouts too.
std::unique_ptr<TKorGraphic> RandomBytes(int W, int H, TGPPixelFormat Format, uint32_t Seed)
{
    auto g = TKorGraphic::CreateNew(W, H, Format);
    // Writing the bytes directly passes by SetPixel, so they arrive in the layout exactly as
    // generated. Layouts need whole bytes per pixel here, as in WriteRaw.
    std::vector<uint8_t> bytes(size_t(W) * H * size_t(GetPixelFormatBits(Format) / 8));
    std::mt19937 rng(Seed);
    for (uint8_t& b : bytes)
        b = uint8_t(rng() >> 7);
    WriteRaw<uint8_t>(g.get(), bytes);
    return g;
}

// The tonal corrections as the routines' rules give them, computed here on the bytes.
std::vector<uint8_t> ReferenceTonal(const std::vector<uint8_t>& In, int Bytes, bool Equalize, bool Luminance,
                                    const TLuminanceWeights& W)
{
    const size_t n = In.size() / size_t(Bytes);
    // One table each for blue, green and red; luminance fills just the first.
    std::vector<uint32_t> counts[3] = {std::vector<uint32_t>(256), std::vector<uint32_t>(256), std::vector<uint32_t>(256)};
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = In.data() + i * size_t(Bytes);
        if (Luminance) {
            // Bytes lie in the order blue, green, red. With weights 0.5, 0.3 and 0.2, red 200,
            // green 100 and blue 100 give 100 + 30 + 20 = 150. The fourth weight takes no part.
            const float l = std::nearbyintf(float(p[2]) * W.R + float(p[1]) * W.G + float(p[0]) * W.B);
            // Written as !(l > 0) so that a value that is no number lands at level 0 along with
            // the negative ones, before it is converted to an integer.
            ++counts[0][size_t(!(l > 0) ? 0 : l >= 255 ? 255 : int(l))];
        } else {
            for (int c = 0; c < 3; ++c)
                ++counts[c][p[c]]; // blue, green, red
        }
    }
    uint8_t maps[3][256];
    for (int c = 0; c < (Luminance ? 1 : 3); ++c) {
        std::vector<float> h(256);
        // Shares are kept as float, because the running sum below depends on that rounding and the
        // results are compared byte for byte.
        for (int i = 0; i < 256; ++i)
            h[size_t(i)] = float(counts[c][size_t(i)]) / (float(n));
        if (Equalize) {
            float sum = 0;
            for (int i = 0; i < 256; ++i) {
                sum += h[size_t(i)];
                // The ends show why clamping is needed: a sum of 0 gives 0.5, rounded to the even
                // 0, while a sum of 1 gives 255.5, rounded to 256 and cut to 255.
                maps[c][i] = uint8_t(std::clamp(std::nearbyintf(sum * 255.0f + 0.5f), 0.0f, 255.0f));
            }
        } else {
            // Finds the highest and lowest used level. Each search stops at the end of the table,
            // so it can't run out of it.
            int high = 255, low = 0;
            while (high > 0 && h[size_t(high)] == 0)
                --high;
            while (low < 255 && h[size_t(low)] == 0)
                ++low;
            // A single used level keeps the map as it is and avoids dividing by 0. Otherwise, with
            // 40..167 in use, level 104 gives 64 x 255 / 127 = 128.504, rounded to 129. The cuts
            // below low and above high matter for luminance, where a channel may lie outside the
            // luminance range.
            for (int i = 0; i < 256; ++i)
                maps[c][i] = high - low <= 0 ? uint8_t(i)
                             : i < low      ? 0
                             : i > high     ? 255
                                            : uint8_t(std::nearbyintf(float(i - low) * 255.0f / float(high - low)));
        }
    }
    // Starting from the input keeps the fourth byte, as the loop writes three channels.
    std::vector<uint8_t> out = In;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            out[i * size_t(Bytes) + size_t(c)] = maps[Luminance ? 0 : c][In[i * size_t(Bytes) + size_t(c)]];
    return out;
}

std::vector<uint8_t> Filtered(TKorGraphic* G)
{
    // The wrapper is a temporary that lives until Raw has copied the bytes. Nothing keeps hold of
    // the chain's image afterwards, which the reuse test further down relies on.
    return Raw<uint8_t>(TKorGraphic::CreateFromImage(G->ImageHandle(), false).get());
}

} // namespace

// The first filter of a chain writes its result from the original straight into the
// chain's image (reused from the chain's last run); the result is the one a filter gives
// on a copy of the picture: the plain computation for the tonal filters, and for the
// kernels the in-place convolution, which the tests above hold against the plain one.
TEST(FilterChainPaths, FirstFilterFromTheOriginalGivesTheResultOfACopy)
{
    // Differs from the defaults, so a filter that ignored its parameters would give other bytes
    // than the reference.
    const TLuminanceWeights odd{0.5f, 0.3f, 0.2f, 1.0f};
    for (TGPPixelFormat format : {PixelFormat24bppRGB, PixelFormat32bppRGB, PixelFormat32bppARGB, PixelFormat32bppPARGB}) {
        const int bytes = format == PixelFormat24bppRGB ? 3 : 4;
        // In 24 bits a row has 999 bytes, which is no multiple of four, so row padding can come
        // into play.
        auto source = RandomBytes(333, 41, format, 5);
        // Fewer levels, so that stretching has a range to stretch.
        {
            std::vector<uint8_t> b = Raw<uint8_t>(source.get());
            for (uint8_t& v : b)
                v = uint8_t(40 + v / 2);
            WriteRaw<uint8_t>(source.get(), b);
        }
        const std::vector<uint8_t> in = Raw<uint8_t>(source.get());
        for (int kind = 0; kind < 2; ++kind)
            for (int level = 1; level <= 6; ++level) {
                SCOPED_TRACE(testing::Message() << format << (kind ? " sharpen " : " blur ") << level);
                auto g = source->Clone();
                std::unique_ptr<TKorGraphicFilterConvolution> f;
                if (kind)
                    f = std::make_unique<TKorGraphicFilterSharpening>(g.get());
                else
                    f = std::make_unique<TKorGraphicFilterBlur>(g.get());
                f->SetLevel(uint8_t(level));
                // Input for the second route. The filter object then belongs to g, but Apply is
                // called on it directly with this copy and an empty target.
                auto copy = source->Clone();
                TKorGraphicFilterConvolution* raw = f.get();
                g->AddFilter(std::move(f));
                g->SetFiltersActive(true);
                const std::vector<uint8_t> chain = Filtered(g.get());
                std::unique_ptr<TKorGraphic> target;
                ASSERT_TRUE(raw->Apply(copy.get(), target));
                const std::vector<uint8_t> expected = Raw<uint8_t>(target.get());
                ASSERT_EQ(chain.size(), expected.size());
                // Differences are counted over the whole picture, so a mismatch gives one message
                // instead of one for each byte.
                size_t differ = 0;
                for (size_t i = 0; i < chain.size(); ++i)
                    differ += chain[i] != expected[i];
                EXPECT_EQ(differ, 0u);
                EXPECT_EQ(Raw<uint8_t>(source.get()), in); // the original untouched
                if (format == PixelFormat32bppRGB) // the fourth byte stays
                    for (size_t i = 3; i < chain.size(); i += 4)
                        ASSERT_EQ(chain[i], in[i]) << i;
            }
        struct Tonal {
            // A maker function instead of a finished filter, because a filter is built for one
            // picture and each round has a new one.
            std::unique_ptr<TKorGraphicFilter> (*make)(TKorGraphic*);
            bool equalize, luminance;
        };
        const Tonal tonal[] = {
            {[](TKorGraphic* g) -> std::unique_ptr<TKorGraphicFilter> { return std::make_unique<TKorGraphicFilterStretchRGB>(g); }, false, false},
            {[](TKorGraphic* g) -> std::unique_ptr<TKorGraphicFilter> { return std::make_unique<TKorGraphicFilterStretchLuminance>(g); }, false, true},
            {[](TKorGraphic* g) -> std::unique_ptr<TKorGraphicFilter> { return std::make_unique<TKorGraphicFilterEqualizeRGB>(g); }, true, false},
            {[](TKorGraphic* g) -> std::unique_ptr<TKorGraphicFilter> { return std::make_unique<TKorGraphicFilterEqualizeLuminance>(g); }, true, true},
        };
        for (const Tonal& t : tonal)
            for (bool oddWeights : {false, true}) {
                // The weights matter to the luminance filters alone, so the RGB ones run once per
                // layout.
                if (oddWeights && !t.luminance)
                    continue;
                SCOPED_TRACE(testing::Message() << format << " tonal " << t.equalize << t.luminance << oddWeights);
                auto g = source->Clone();
                std::unique_ptr<TKorGraphicFilter> f = t.make(g.get());
                if (oddWeights) {
                    // The four floats are laid out just as SetParams expects them, 16 bytes in
                    // all.
                    QByteArray w(16, '\0');
                    std::memcpy(w.data(), &odd, 16);
                    f->SetParams(w);
                }
                g->AddFilter(std::move(f));
                g->SetFiltersActive(true);
                EXPECT_EQ(Filtered(g.get()),
                          ReferenceTonal(in, bytes, t.equalize, t.luminance, oddWeights ? odd : DefaultLuminanceWeights));
            }
    }
}

// The chain's image is written over by the next run only when nobody else holds it; a
// second filter works on the first one's result as before.
TEST(FilterChainPaths, ReusedImageAndFiltersAfterTheFirst)
{
    auto g = RandomBytes(200, 60, PixelFormat24bppRGB, 9);
    const std::vector<uint8_t> in = Raw<uint8_t>(g.get());
    auto blur = std::make_unique<TKorGraphicFilterBlur>(g.get());
    // The chain owns the filter after AddFilter; its level is changed through this pointer to
    // cause new runs.
    TKorGraphicFilterBlur* b = blur.get();
    b->SetLevel(1);
    g->AddFilter(std::move(blur));
    g->SetFiltersActive(true);
    const std::vector<uint8_t> level1 = Filtered(g.get());
    // A plain pointer on purpose: keeping the handle itself would make this test another holder,
    // and the next run would then have to use new memory.
    const gp::Image* first = g->ImageHandle().get();
    b->SetLevel(6);
    const std::vector<uint8_t> level6 = Filtered(g.get());
    EXPECT_EQ(g->ImageHandle().get(), first); // the same memory, written again
    EXPECT_NE(level6, level1);
    // Held elsewhere: the next run writes into memory of its own.
    GpImage held = g->ImageHandle();
    b->SetLevel(1);
    // Going back to level 1 must give the first result again, without traces of level 6 left in
    // the memory.
    EXPECT_EQ(Filtered(g.get()), level1);
    EXPECT_NE(g->ImageHandle().get(), held.get());
    // The held image still shows level 6, so the later run didn't write into it.
    EXPECT_EQ(Raw<uint8_t>(TKorGraphic::CreateFromImage(held, false).get()), level6);
    // Switched off: no image kept for a run that is not coming.
    g->SetFiltersActive(false);
    // With filters off, ImageHandle gives the picture's own pixels again.
    EXPECT_EQ(Raw<uint8_t>(TKorGraphic::CreateFromImage(g->ImageHandle(), false).get()), in);

    // Equalise, then sharpen the result: as two chains one after the other.
    auto two = RandomBytes(200, 60, PixelFormat24bppRGB, 10);
    // Cloned before a filter is added, so both routes begin with the same random picture.
    auto step = two->Clone();
    step->AddFilter(std::make_unique<TKorGraphicFilterEqualizeRGB>(step.get()));
    step->SetFiltersActive(true);
    // The equalised image becomes a picture of its own, and the sharpening added to it is the
    // first filter of a new chain.
    auto equalized = TKorGraphic::CreateFromImage(step->ImageHandle(), false)->Clone();
    auto sharpen = std::make_unique<TKorGraphicFilterSharpening>(equalized.get());
    sharpen->SetLevel(2);
    equalized->AddFilter(std::move(sharpen));
    equalized->SetFiltersActive(true);
    two->AddFilter(std::make_unique<TKorGraphicFilterEqualizeRGB>(two.get()));
    auto sharpenToo = std::make_unique<TKorGraphicFilterSharpening>(two.get());
    sharpenToo->SetLevel(2);
    two->AddFilter(std::move(sharpenToo));
    two->SetFiltersActive(true);
    // Inside one chain the sharpening must read the equalised pixels, not the original, or the two
    // results would differ.
    EXPECT_EQ(Filtered(two.get()), Filtered(equalized.get()));
}
