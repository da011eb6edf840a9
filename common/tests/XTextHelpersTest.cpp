/*
 * Checks the text, number, geometry, GUID and bitmap helpers by calling them with literal inputs
 * and comparing the results. The tests share no state, and those with many inputs loop over a
 * local table of cases. Besides return values they fix what the helpers do to objects passed in:
 * output parameters are overwritten and images may be converted in place. In the GUID and bitmap
 * tests a check can therefore depend on what an earlier call left behind.
 */
#include "common/base/XTextHelpers.h"

#include <gtest/gtest.h>


TEST(TextHelpers, ReplaceAndSplit)
{
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // last "a" stays. Working from the right would give "ab".
    EXPECT_EQ(ReplaceSubstrings(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("b")), u"ba");
    EXPECT_EQ(ReplaceSubstrings(QStringLiteral("xAx"), QStringLiteral("a"), QStringLiteral("b")), u"xAx");
    // The replacement contains the search text, so inserted text must not be searched again, or
    // the call would never end.
    EXPECT_EQ(ReplaceAllText(QStringLiteral("a-b-c"), QStringLiteral("-"), QStringLiteral("--")), u"a--b--c");
    EXPECT_EQ(ReplaceSubstrings(QStringLiteral("abc"), QString(), QStringLiteral("x")), u"abc");

    struct Case {
        QString text;
        // The order counts only when two delimiters match at the same position: for "a;;b", ";"
        // listed first leaves an empty part, while ";;" listed first takes both characters.
        // Otherwise the earliest match in the text wins, as ", " does in "a, b;c" although ";" is
        // listed before it.
        QStringList delimiters;
        QStringList parts;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("a;b;"), {QStringLiteral(";")}, {QStringLiteral("a"), QStringLiteral("b"), QString()}},
        {QStringLiteral("a;;b"), {QStringLiteral(";"), QStringLiteral(";;")}, {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a;;b"), {QStringLiteral(";;"), QStringLiteral(";")}, {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a, b;c"), {QStringLiteral(";"), QStringLiteral(", ")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("whole"), {QStringLiteral(";")}, {QStringLiteral("whole")}},
        {QString(), {QStringLiteral(";")}, {}},
    };
    for (const Case& c : cases) {
        // Old content must be dropped, not appended to.
        QStringList list{QStringLiteral("stale")};
        SplitByDelimiters(c.text, c.delimiters, list);
        EXPECT_EQ(list, c.parts) << c.text.toStdString();
        EXPECT_EQ(SplitToStringList(c.text, c.delimiters), c.parts);
    }
    QString found;
    // The position is 1-based, which leaves 0 free for "no match". "b" at 2 beats "c" at 3
    // although "c" is listed first.
    EXPECT_EQ(FindFirstDelimiter({QStringLiteral("c"), QStringLiteral("b")}, QStringLiteral("abc"), found), 2);
    EXPECT_EQ(found, u"b");
    EXPECT_EQ(FindFirstDelimiter({QStringLiteral("x")}, QStringLiteral("abc"), found), 0);
    EXPECT_EQ(found, u"");
}

TEST(TextHelpers, Hex)
{
    // The length is passed because the zero byte would otherwise end the data after one byte.
    EXPECT_EQ(StrToHex(QByteArray("\x4a\x00\xff", 3)), u"4A00FF");
    EXPECT_EQ(HexToStr(QStringLiteral("4a4B")), QByteArray("\x4a\x4b"));
    EXPECT_EQ(HexToStr(QStringLiteral("4G")), QByteArray());
    // An odd last digit is ignored: 41 gives "A" and the single 4 is dropped.
    EXPECT_EQ(HexToStr(QStringLiteral("414")), QByteArray("A"));
    EXPECT_EQ(HexToStr(QString()), QByteArray());
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(HexToStr(StrToHex(all)), all);
}

TEST(TextHelpers, AnsiCodePage)
{
    // The bytes follow Windows-1252. 0x81 has no character there and maps to U+0081, which lets
    // the round trip below keep each of the 256 byte values.
    EXPECT_EQ(AnsiToString(QByteArray("\x80\x9f\xe9\x81", 4)), QString::fromUtf8("\xE2\x82\xAC\xC5\xB8\xC3\xA9\xC2\x81"));
    EXPECT_EQ(StringToAnsi(QString::fromUtf8("\xE2\x82\xAC\xC3\xA9x\xE4\xB8\xAD")), QByteArray("\x80\xe9x?"));
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}

TEST(TextHelpers, ShiftMask)
{
    struct Case {
        // 0xFE88 consists of exactly the bits that no single-bit case uses, so those must be
        // ignored. 0x0155 combines five of the known bits.
        uint16_t mask;
        TShiftState state;
    };
    for (const Case& c : {Case{0x0001, 1 << ssShift}, Case{0x0002, 1 << ssAlt}, Case{0x0004, 1 << ssCtrl},
                          Case{0x0010, 1 << ssLeft}, Case{0x0020, 1 << ssRight}, Case{0x0040, 1 << ssMiddle},
                          Case{0x0100, 1 << ssDouble}, Case{0xFE88, 0},
                          Case{0x0155, (1 << ssShift) | (1 << ssCtrl) | (1 << ssLeft) | (1 << ssMiddle) | (1 << ssDouble)}})
        EXPECT_EQ(ShiftMaskToShiftState(c.mask), c.state) << c.mask;
    EXPECT_TRUE(InShiftState(ShiftMaskToShiftState(0x0020), ssRight));
}

TEST(TextHelpers, NumbersAndDates)
{
    EXPECT_EQ(CeilToInt(-1.5L), -1);
    EXPECT_EQ(CeilToInt(2.0L), 2);
    EXPECT_EQ(CeilToInt(2.1L), 3);
    EXPECT_EQ(CeilToInt(-0.0L), 0);
    // The values count days, so 0.5 / 86400 is half a second, which still compares as equal; two
    // seconds do not.
    EXPECT_EQ(CompareDateTimes(1000.0, 1000.0 + 0.5 / 86400), 0);
    EXPECT_EQ(CompareDateTimes(1000.0 + 2.0 / 86400, 1000.0), 1);
    EXPECT_EQ(CompareDateTimes(1000.0, 1000.0 + 2.0 / 86400), -1);

    EXPECT_EQ(RationalToText({4294967295u, 1}), u"4294967295/1");
    // A zero denominator gives 0 instead of a division by zero; the signed variant follows the
    // same rule.
    EXPECT_EQ(RationalToFloat({1, 0}), 0.0);
    EXPECT_EQ(RationalToFloat({1, 4}), 0.25);
    EXPECT_EQ(SignedRationalToFloat({-1, 2}), -0.5);
    EXPECT_EQ(SignedRationalToFloat({-1, 0}), 0.0);

    EXPECT_EQ(MakeTRect(1, 2, 3, 4), (TRect{1, 2, 3, 4}));
    // The second point is stored as it is. Taken as a width and height, the last two values would
    // be 2 and 2.
    EXPECT_EQ(MakeRectFromPoints({1, 2}, {3, 4}), (TRect{1, 2, 3, 4}));
    EXPECT_EQ(MakeDoublePoint(1.5, 2), (TDoublePoint{1.5, 2}));
    EXPECT_EQ(MakeDoubleRect(1, 2, 3, 4.5), (TDoubleRect{1, 2, 3, 4.5}));
}

TEST(TextHelpers, PointsAndSegments)
{
    struct Case {
        TPoint p;
        TRect segment;
        // Expected return value: whether the point lies in the bounding box of the segment, edges
        // included. Being on the endless line is not enough, as {11, 11} shows.
        bool inside;
        double distance;
    };
    // For {6, 4} the foot on the diagonal is (5, 5), one pixel away in each direction, hence
    // sqrt(2). {10, 0} has the same foot and gives sqrt(50).
    const std::vector<Case> cases = {
        {{5, 5}, {0, 0, 10, 10}, true, 0},           // on the diagonal
        {{6, 4}, {0, 0, 10, 10}, true, std::sqrt(2.0)},
        {{11, 11}, {0, 0, 10, 10}, false, 0},        // beyond the end
        {{10, 0}, {0, 0, 10, 10}, true, 7.0710678118654755},
        {{5, 3}, {5, 0, 5, 10}, true, 0},            // vertical: the box leaves only the line
        {{3, 5}, {5, 0, 5, 10}, false, 0},
        {{3, 7}, {0, 7, 10, 7}, true, 0},            // horizontal
        {{3, 8}, {0, 7, 10, 7}, false, 0},
        {{5, 5}, {10, 10, 0, 0}, true, 0},           // end points swapped
        // The foot is rounded to whole pixels, halves to even: fx = 2.5 becomes 2.
        {{3, 2}, {0, 0, 10, 10}, true, std::sqrt(2.0)},
    };
    for (const Case& c : cases) {
        double d = -1;
        EXPECT_EQ(DistancePointToSegment(c.p, c.segment, d), c.inside) << c.p.X << "," << c.p.Y;
        // Outside the box the distance is not checked; the 0 in those rows is only a filler.
        if (c.inside) {
            EXPECT_NEAR(d, c.distance, 1e-9) << c.p.X << "," << c.p.Y;
        }
    }
    EXPECT_TRUE(IsPointNearSegment({5, 5}, {0, 0, 10, 10}, 0));
    // The distance is about 1.41, so a limit of 1 fails and a limit of 2 passes.
    EXPECT_FALSE(IsPointNearSegment({6, 4}, {0, 0, 10, 10}, 1));
    EXPECT_TRUE(IsPointNearSegment({6, 4}, {0, 0, 10, 10}, 2));
    // No limit, however large, makes up for a point outside the box.
    EXPECT_FALSE(IsPointNearSegment({11, 11}, {0, 0, 10, 10}, 1000));
}

TEST(TextHelpers, Guids)
{
    Guid g = Guid::Create();
    ClearGUID(g);
    EXPECT_TRUE(g.IsNull());
    StrToGUIDDef(QStringLiteral("{6F32738B-084C-4392-AD20-8986A9A0C292}"), g);
    EXPECT_EQ(g, "{6F32738B-084C-4392-AD20-8986A9A0C292}"_guid);
    // g holds a valid GUID at this point, so the null result shows that a failed parse overwrites
    // the old value.
    StrToGUIDDef(QStringLiteral("{6F32738B-084C-4392-AD20-8986A9A0C29Z}"), g);
    EXPECT_TRUE(g.IsNull());
    StrToGUIDDef(QStringLiteral("nonsense"), g);
    EXPECT_TRUE(g.IsNull());
}

TEST(TextHelpers, Bitmaps)
{
    EXPECT_EQ(PixelFormatBits(pf1bit), 1);
    EXPECT_EQ(PixelFormatBits(pf4bit), 4);
    EXPECT_EQ(PixelFormatBits(pf15bit), 15);
    EXPECT_EQ(PixelFormatBits(pf24bit), 24);
    EXPECT_EQ(PixelFormatBits(pf32bit), 32);
    EXPECT_EQ(PixelFormatBits(pfDevice), -1);
    EXPECT_EQ(PixelFormatBits(pfCustom), -1);
    EXPECT_EQ(PixelFormatOf(QImage::Format_BGR888), pf24bit);
    EXPECT_EQ(PixelFormatOf(QImage::Format_ARGB32), pf32bit);
    EXPECT_EQ(PixelFormatOf(QImage::Format_RGB16), pf16bit);
    EXPECT_EQ(PixelFormatOf(QImage::Format_RGBA64), pfCustom);

    EXPECT_EQ(AverageBitmapColor(nullptr), 0u);
    QImage empty;
    EXPECT_EQ(AverageBitmapColor(&empty), 0u);

    for (QImage::Format f : {QImage::Format_BGR888, QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_RGB16}) {
        QImage img(2, 1, f);
        img.setPixel(0, 0, qRgb(255, 0, 0));
        img.setPixel(1, 0, qRgb(0, 0, 255));
        // Red 127, green 0, blue 127, truncated; $00BBGGRR. 16-bit keeps 5 bits of red and blue.
        const TColor c = AverageBitmapColor(&img);
        EXPECT_EQ(c, 0x7F007Fu) << f;
        // Format_RGB16 counts as pf16bit, so passing here means that the call converted the image
        // itself to 24 or 32 bits.
        EXPECT_TRUE(PixelFormatOf(img.format()) == pf24bit || PixelFormatOf(img.format()) == pf32bit);
    }

    QImage dest(3, 2, QImage::Format_ARGB32);
    dest.fill(qRgba(100, 100, 100, 7));
    // Only the overlap of 3x2 and 2x3 is blended, which is 2x2: (1, 1) is its last pixel and (2,
    // 0) lies outside.
    QImage source(2, 3, QImage::Format_BGR888); // other format and size
    source.fill(QColor(200, 0, 51));
    BlendBitmaps(&dest, &source, 30);
    // The source is converted in place to the format of the target, so the caller's image changes
    // too. The target's alpha of 7 is kept.
    EXPECT_EQ(source.format(), QImage::Format_ARGB32);
    // ((100 - 30) * 100 + 30 * 200) / 100 = 130; (7000 + 0) / 100 = 70; (7000 + 1530) / 100 = 85
    EXPECT_EQ(dest.pixel(0, 0), qRgba(130, 70, 85, 7));
    EXPECT_EQ(dest.pixel(1, 1), qRgba(130, 70, 85, 7));
    EXPECT_EQ(dest.pixel(2, 0), qRgba(100, 100, 100, 7)); // outside the common area
    BlendBitmaps(&dest, nullptr, 50);
    EXPECT_EQ(dest.pixel(0, 0), qRgba(130, 70, 85, 7));

    QImage indexed(1, 1, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(10, 20, 30)});
    indexed.fill(0);
    QImage src24(1, 1, QImage::Format_BGR888);
    src24.fill(QColor(30, 40, 50));
    // Palette indexes cannot be mixed, so the target becomes a 24-bit image first. Half of each
    // colour then gives (10 + 30) / 2 = 20 for red.
    BlendBitmaps(&indexed, &src24, 50);
    EXPECT_EQ(PixelFormatOf(indexed.format()), pf24bit);
    EXPECT_EQ(indexed.pixel(0, 0), qRgb(20, 30, 40));
}
