/*
 * Pins the results of the graphics helper routines: colour names and values, rotated sizes,
 * rectangles, encoder lookup, fonts and starting and stopping the imaging library. The tests are
 * written as fixed inputs with literal results, and where a name or value has no match they also
 * pin what comes back: an exception, an empty text or -1.
 */
#include "common/graphics/KorGraphicHelpers.h"

#include <gtest/gtest.h>

TEST(KorGraphicHelpers, ColorNames)
{
    QStringList names;
    GetColorNames([&](const QString& n) { names << n; });
    ASSERT_EQ(names.size(), 141);
    EXPECT_EQ(names.first(), "Alice Blue");
    EXPECT_EQ(names.last(), "Yellow Green");
    // Listed as one word, so the spaced spelling below finds nothing and throws.
    EXPECT_EQ(names.indexOf("LightPink"), 69);
    // Cyan and Magenta are common names for the same two values; the lookup has to answer with
    // these.
    EXPECT_EQ(ColorToColorName(0xFF00FFFF), "Aqua");
    EXPECT_EQ(ColorToColorName(0xFFFF00FF), "Fuchsia");
    EXPECT_EQ(ColorToColorName(0x00FFFFFF), "Transparent");
    EXPECT_EQ(ColorToColorName(0x12345678), "$12345678");
    EXPECT_EQ(ColorToColorName(0xFFA9A9A9), "Dark Gray");
    EXPECT_EQ(ColorNameToColor("dark blue"), 0xFF00008Bu);
    EXPECT_EQ(ColorNameToColor("$FF00FF00"), 0xFF00FF00u);
    EXPECT_EQ(ColorNameToColor("255"), 255u);
    EXPECT_THROW(ColorNameToColor("Light Pink"), EConvertError);
    EXPECT_THROW(ColorNameToColor("no colour"), EConvertError);
}

TEST(KorGraphicHelpers, ColourValueConversions)
{
    // Red and blue change places and the top byte becomes FF, whatever it was; the way back clears
    // it to 00.
    EXPECT_EQ(ColorToARGB(0x80332211), 0xFF112233u);
    EXPECT_EQ(ARGBToColor(0x7F112233), 0x00332211u);
    EXPECT_EQ(SwapBytes32(0x11223344), 0x44332211u);
}

TEST(KorGraphicHelpers, CalcRotatedSize)
{
    struct Case {
        float angle;
        int w, h;
    };
    // At 45 degrees the width is (100 + 50) x 0.7071 = 106.07, rounded up to 107. Quarter turns
    // must still give exactly 50 and 100.
    const Case cases[] = {{90, 50, 100}, {0, 100, 50}, {360, 100, 50}, {-90, 50, 100}, {45, 107, 107}, {180, 100, 50},
                          {-450, 50, 100}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        CalcRotatedSize(100, 50, c.angle, w, h);
        EXPECT_EQ(w, c.w) << c.angle;
        EXPECT_EQ(h, c.h) << c.angle;
    }
}

TEST(KorGraphicHelpers, NamesAndRectangles)
{
    EXPECT_EQ(PixelFormatName(PixelFormat16bppGrayScale), "16 Bit Graustufen");
    EXPECT_EQ(PixelFormatName(PixelFormat16bppRGB555), "15 Bit");
    EXPECT_EQ(PixelFormatName(0x12345), "");
    EXPECT_EQ(CompressionTypeName(coNone), "None");
    EXPECT_EQ(CompressionTypeName(coUndefined), "");
    // The right and bottom edges count as inside: 0 + 10 is still hit, 11 is not.
    EXPECT_TRUE(PtInGPRect(TGPPoint{10, 10}, TGPRect{0, 0, 10, 10}));
    EXPECT_FALSE(PtInGPRect(TGPPoint{11, 10}, TGPRect{0, 0, 10, 10}));
    // QRect includes both corner points, so 2..11 is 10 wide.
    TGPRectF r = RectToGPRectF(QRect(QPoint(2, 3), QPoint(11, 7)));
    EXPECT_FLOAT_EQ(r.Width, 10);
    EXPECT_FLOAT_EQ(r.Height, 5);
    // A negative width moves the left edge: 10 - 4 = 6.
    TGPRectF n = NormalizeGPRectF(TGPRectF{10, 10, -4, 2});
    EXPECT_FLOAT_EQ(n.X, 6);
    EXPECT_FLOAT_EQ(n.Width, 4);
    // Each side grows, so the height becomes 2 + 2 x 2 = 6.
    TGPRect i = InflateGPRect(TGPRect{5, 5, 2, 2}, 1, 2);
    EXPECT_EQ(i.X, 4);
    EXPECT_EQ(i.Height, 6);
    EXPECT_TRUE(IsGPRectEmpty(TGPRect{1, 1, 0, 5}));
}

TEST(KorGraphicHelpers, EncodersAndFonts)
{
    Guid clsid;
    EXPECT_GE(GetEncoderClsid("image/jpeg", clsid), 0);
    EXPECT_FALSE(clsid.IsNull());
    // The lookup is case-sensitive.
    EXPECT_EQ(GetEncoderClsid("IMAGE/JPEG", clsid), -1);
    QFont font("DejaVu Sans", 10);
    font.setBold(true);
    font.setItalic(true);
    auto korFont = FontToKorFont(&font, 2);
    ASSERT_TRUE(korFont);
    EXPECT_FLOAT_EQ(korFont->GetNativeFont()->emSize, 20);
    // Bold is 1 and italic 2, together 3.
    EXPECT_EQ(korFont->GetNativeFont()->style, 3);
    EXPECT_EQ(FontToKorFont(nullptr, 1), nullptr);
    auto g = TKorGraphic::CreateNew(2, 2, PixelFormat24bppRGB);
    SetGraphicQuality(g.get(), 1);
    EXPECT_EQ(g->GetInterpolationMode(), 2);
    SetGraphicQuality(g.get(), 9);
    EXPECT_EQ(g->GetInterpolationMode(), 2);
}

TEST(KorGraphicHelpers, ImagingStartAndStop)
{
    EXPECT_EQ(StartupGdiplus(), 0);
    EXPECT_TRUE(GdiplusStarted());
    EXPECT_EQ(StartupGdiplus(), 0);
    // Starts are not counted: one shutdown ends two.
    ShutdownGdiplus();
    EXPECT_FALSE(GdiplusStarted());
    ShutdownGdiplus();
    EXPECT_FALSE(GdiplusStarted());
}
