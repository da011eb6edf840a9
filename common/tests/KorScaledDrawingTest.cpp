/*
 * Checks scaled picture drawing on two kinds of target: a QImage painted through QPainter, and
 * another TKorGraphic. The tests build small pictures with known pixel values, draw them with a
 * mode or quality number, and compare single target pixels with values worked out by hand. The
 * rectangle clipping and the midpoint interpolation are also called directly, without a picture.
 * Surfaces start in a fixed fill colour, so a pixel that still has it was left alone by the
 * drawing.
 */
#include "common/graphics/KorGraphicHelpers.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace gp = platform::imaging;

namespace {

// A device surface filled with one colour.
QImage Surface(int w, int h, QRgb fill = 0xFF102030)
{
    QImage s(w, h, QImage::Format_ARGB32);
    s.fill(fill);
    return s;
}

// The painter lives only inside this function, so painting has ended by the time the caller reads
// pixels from the surface.
void Draw(QImage& surface, TKorGraphic& g, TGPRect src, TGPRect dst, uint8_t mode, TGPColor transparent = 0x00FFFFFF)
{
    QPainter p(&surface);
    DrawGraphicToDC(&p, surface.width(), surface.height(), &g, src, dst, mode, transparent);
}

// Red grows by 2 per column, green by 2 per row, and blue is x + y, so a pixel's colour tells its
// source position. Keep both sides at 128 or less: at y = 128 the green term is 256 and spills
// into the red bits.
std::unique_ptr<TKorGraphic> Pattern(int w, int h, TGPPixelFormat format = PixelFormat24bppRGB)
{
    auto g = TKorGraphic::CreateNew(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g->SetPixel(x, y, 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 2) << 8 | uint32_t((x + y) % 256));
    return g;
}

} // namespace

TEST(ScaledDrawing, ClippingKeepsTheVisiblePartInPlace)
{
    // The scale is 2, so the 10 source columns left of the picture take 20 target columns with
    // them: the target starts at 20 and keeps 200 - 20 = 180.
    TGPRect src{-10, 0, 100, 100}, dst{0, 0, 200, 200};
    ClipRectPair(src, dst, 100, 100, 400, 400);
    EXPECT_EQ(src.X, 0);
    EXPECT_EQ(src.Width, 90);
    EXPECT_EQ(dst.X, 20);
    EXPECT_EQ(dst.Width, 180);
    // Here the target runs over the right edge: from 300 only 100 of 200 columns fit into 400, so
    // the source is halved too, from 50 to 25.
    TGPRect s2{0, 0, 50, 50}, d2{300, 0, 200, 100};
    ClipRectPair(s2, d2, 100, 100, 400, 400);
    EXPECT_EQ(d2.Width, 100);
    EXPECT_EQ(s2.Width, 25);
}

TEST(ScaledDrawing, SmoothReductionAveragesWindows)
{
    auto g = Pattern(100, 100);
    QImage s = Surface(50, 50);
    Draw(s, *g, {0, 0, 100, 100}, {0, 0, 50, 50}, 1);
    // Rows 0..2 and columns 0..1: red 0,2 -> 1; green 0,2,4 -> 2; blue mean of x + y.
    int blue = 0;
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 1; ++x)
            blue += x + y;
    // The six blue values 0, 1, 1, 2, 2, 3 add up to 9, and the integer division 9 / 6 gives 1.
    EXPECT_EQ(s.pixel(0, 0), qRgb(1, 2, blue / 6));
    // The last column and the last row repeat their neighbours.
    EXPECT_EQ(s.pixel(49, 10), s.pixel(48, 10));
    EXPECT_EQ(s.pixel(10, 49), s.pixel(10, 48));
}

TEST(ScaledDrawing, SmoothEnlargementPlacesTheSourcePixels)
{
    auto g = TKorGraphic::CreateNew(2, 2, PixelFormat24bppRGB);
    // Red lies to the right and blue below, so swapped axes would show up in the checks.
    g->SetPixel(0, 0, 0xFF000000);
    g->SetPixel(1, 0, 0xFFFF0000);
    g->SetPixel(0, 1, 0xFF0000FF);
    g->SetPixel(1, 1, 0xFFFFFFFF);
    QImage s = Surface(5, 5);
    Draw(s, *g, {0, 0, 2, 2}, {0, 0, 5, 5}, 1);
    EXPECT_EQ(s.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(s.pixel(3, 0), qRgb(255, 0, 0));
    EXPECT_EQ(s.pixel(4, 0), qRgb(255, 0, 0));
    EXPECT_EQ(s.pixel(0, 3), qRgb(0, 0, 255));
    EXPECT_EQ(s.pixel(4, 4), qRgb(255, 255, 255));
    // Halving 255 gives 127 and halving again gives 63, with the fraction dropped each time.
    EXPECT_EQ(qRed(s.pixel(1, 0)), 63); // a quarter of the way: midpoint of the first half
}

TEST(ScaledDrawing, TransparencyAndFallbacks)
{
    // Fast mode draws a 24-bit picture opaque whatever the transparent colour says.
    auto red = TKorGraphic::CreateNew(4, 4, PixelFormat24bppRGB);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            red->SetPixel(x, y, 0xFFFF0000);
    QImage s = Surface(8, 8);
    Draw(s, *red, {0, 0, 4, 4}, {0, 0, 8, 8}, 0, 0xFFFF0000);
    EXPECT_EQ(s.pixel(5, 5), qRgb(255, 0, 0));
    // An 8-bit picture whose palette has a transparent entry leaves those pixels alone.
    auto indexed = TKorGraphic::CreateNew(4, 4, PixelFormat8bppIndexed);
    TKorColorPalette palette;
    palette.Count = 2;
    // Index 0 has alpha 0 and index 1 is opaque green. The rows below fill the upper half with 1
    // and the lower half with 0, one byte per pixel.
    palette.Entries = {0x00000000, 0xFF00FF00};
    indexed->SetColorPalette(palette);
    TBitmapData d;
    indexed->LockBits(TGPRect{0, 0, 4, 4}, gp::ImageLockModeWrite, PixelFormat8bppIndexed, d);
    for (int y = 0; y < 4; ++y)
        std::memset(static_cast<uint8_t*>(d.Scan0) + y * d.Stride, y < 2 ? 1 : 0, 4);
    indexed->UnlockBits(d);
    QImage t = Surface(8, 8);
    Draw(t, *indexed, {0, 0, 4, 4}, {0, 0, 8, 8}, 0);
    EXPECT_EQ(t.pixel(1, 1), qRgb(0, 255, 0));
    // Target row 6 comes from source row 3, which holds index 0, so the surface fill remains.
    EXPECT_EQ(t.pixel(6, 6), 0xFF102030u);
    // 16-bit pictures go through the canvas; mode 2 draws nothing and raises nothing.
    auto wide = Pattern(10, 10);
    wide->ConvertPixelFormat(PixelFormat16bppRGB565);
    QImage u = Surface(20, 20);
    Draw(u, *wide, {0, 0, 10, 10}, {0, 0, 20, 20}, 1);
    // Shows only that the pixel was painted, not which colour it got.
    EXPECT_NE(u.pixel(10, 10), 0xFF102030u);
    QImage v = Surface(20, 20);
    Draw(v, *wide, {0, 0, 10, 10}, {0, 0, 20, 20}, 2);
    EXPECT_EQ(v, Surface(20, 20));
    // Unscaled drawing copies the area.
    auto g = Pattern(10, 10);
    QImage w = Surface(10, 10);
    Draw(w, *g, {2, 3, 5, 5}, {1, 1, 5, 5}, 0);
    // Target (1, 1) is source (2, 3), which has red 4, green 6 and blue 5. The OR sets the alpha
    // byte, so only the colour channels are compared.
    EXPECT_EQ(w.pixel(1, 1) | 0xFF000000u, g->GetPixel(2, 3));
}

TEST(ScaledDrawing, MidpointRuns)
{
    // The caller sets both ends of the run, and 4 is the index of the last one. The middle becomes
    // 0x40, then each half gets its own midpoint, 0x20 and 0x60. All four bytes are treated alike,
    // alpha included.
    uint32_t run[5] = {0x00000000, 0, 0, 0, 0x80808080};
    InterpolateColorRun(run, 4);
    EXPECT_EQ(run[2], 0x40404040u);
    EXPECT_EQ(run[1], 0x20202020u);
    EXPECT_EQ(run[3], 0x60606060u);
    uint32_t a = 0, b = 0, c = 0xFEFEFEFE;
    uint32_t* column[3] = {&a, &b, &c};
    InterpolateRowRun(column, 0, 2);
    EXPECT_EQ(b, 0x7F7F7F7Fu);
}

// Drawing into a picture: rounding of the float rectangles, quality 2, and palette
// entries with alpha 0.
TEST(ScaledDrawing, DrawGraphicToGraphic)
{
    auto Red = TKorGraphic::CreateNew(20, 20, PixelFormat32bppARGB);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            Red->SetPixel(x, y, 0xFFFF0000);
    auto Dest = TKorGraphic::CreateNew(40, 20, PixelFormat32bppARGB);
    // The call writes the rounded rectangle back into Dst: 10.5 becomes 10 and 20.5 becomes 20.
    // The red area therefore covers columns 10 to 29, with 9 and 30 still at alpha 0.
    TGPRectF Src{0, 0, 20, 20}, Dst{10.5f, 0, 20.5f, 20};
    DrawGraphicToGraphicF(Dest.get(), Red.get(), Src, 0x00FFFFFF, 0, Dst);
    EXPECT_EQ(Dst.X, 10);
    EXPECT_EQ(Dst.Width, 20);
    EXPECT_EQ(Dest->GetPixel(9, 5) >> 24, 0u);
    EXPECT_EQ(Dest->GetPixel(10, 5), 0xFFFF0000u);
    EXPECT_EQ(Dest->GetPixel(29, 5), 0xFFFF0000u);
    EXPECT_EQ(Dest->GetPixel(30, 5) >> 24, 0u);

    // Quality 2 draws nothing and reports nothing.
    auto Untouched = TKorGraphic::CreateNew(40, 20, PixelFormat32bppARGB);
    TGPRect S{0, 0, 20, 20}, D{0, 0, 40, 20};
    DrawGraphicToGraphic(Untouched.get(), Red.get(), S, 0x00FFFFFF, 2, D);
    EXPECT_EQ(Untouched->GetPixel(5, 5) >> 24, 0u);

    // A 4-bit tile whose first palette entry has alpha 0, enlarged onto blue.
    auto Tile = TKorGraphic::CreateNew(4, 4, PixelFormat4bppIndexed);
    TKorColorPalette Palette;
    // Entry 0 carries red under its alpha of 0, so ignoring the alpha would paint the left half
    // red.
    Palette.Entries = {0x00FF0000u, 0xFF00FF00u};
    Palette.Count = 2;
    Tile->SetColorPalette(Palette);
    TBitmapData Bits{};
    Tile->LockBits(TGPRect{0, 0, 4, 4}, platform::imaging::ImageLockModeWrite, PixelFormat4bppIndexed, Bits);
    for (int y = 0; y < 4; ++y) {
        auto* Row = static_cast<uint8_t*>(Bits.Scan0) + y * Bits.Stride;
        Row[0] = 0x00; // index 0 twice
        Row[1] = 0x11; // index 1 twice
    }
    Tile->UnlockBits(Bits);
    for (uint8_t Quality : {0, 1}) {
        // Each quality gets a fresh blue target, so the second pass can't pass on pixels left by
        // the first.
        auto Blue = TKorGraphic::CreateNew(8, 8, PixelFormat32bppARGB);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                Blue->SetPixel(x, y, 0xFF0000FFu);
        TGPRect TS{0, 0, 4, 4}, TD{0, 0, 8, 8};
        DrawGraphicToGraphic(Blue.get(), Tile.get(), TS, 0x00FFFFFF, Quality, TD);
        // Doubled in size, index 0 covers columns 0 to 3 and index 1 columns 4 to 7. The cast
        // makes a failure print the quality as a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(Blue->GetPixel(1, 3), 0xFF0000FFu) << int(Quality);
        EXPECT_EQ(Blue->GetPixel(7, 3), 0xFF00FF00u) << int(Quality);
    }
}
