// The map library's additions to the foundation's helper, geometry and graphics units.

#include "kartiva/map/KorMapUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The enumerators are bit positions, not masks, so each one is shifted into place; an empty list
// gives the empty set.
TShiftState State(std::initializer_list<TShiftStateBit> Bits)
{
    TShiftState S = 0;
    for (TShiftStateBit Bit : Bits)
        S |= TShiftState(1u << Bit);
    return S;
}

} // namespace

// Combined states must give the sum of the single values: shift, left and double are 1 + 16 + 256
// = 273, and all seven members give 375.
TEST(KorMapUtils, ShiftStateToMouseKeys)
{
    const std::pair<TShiftState, int> Cases[] = {
        {State({}), 0},
        {State({ssShift, ssLeft, ssDouble}), 273},
        {State({ssShift}), 1},
        {State({ssAlt}), 2},
        {State({ssCtrl}), 4},
        {State({ssLeft}), 16},
        {State({ssRight}), 32},
        {State({ssMiddle}), 64},
        {State({ssDouble}), 256},
        {State({ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble}), 375},
        {TShiftState(0x80), 0}, // no member of the set
    };
    for (const auto& [Shift, Keys] : Cases)
        EXPECT_EQ(ShiftStateToMouseKeys(Shift), Keys) << int(Shift);
}

TEST(KorMapUtils, RectangleChecks)
{
    // Each axis is put in order by itself, so the last two cases reverse only one of them.
    const std::pair<TRect, TRect> Rects[] = {
        {{10, 20, 5, 8}, {5, 8, 10, 20}},
        {{5, 8, 10, 20}, {5, 8, 10, 20}},
        {{10, 8, 5, 20}, {5, 8, 10, 20}},
        {{5, 20, 10, 8}, {5, 8, 10, 20}},
    };
    // The pair is copied because NormalizeRect changes its argument in place and the table is
    // const.
    for (auto [Rect, Normal] : Rects) {
        NormalizeRect(Rect);
        EXPECT_EQ(Rect, Normal);
    }

    const double NaN = std::nan("");
    // A NaN edge must count as empty, although comparisons with NaN are false.
    const std::pair<TDoubleRect, bool> Empty[] = {
        {{1, 1, 1, 5}, true}, // right = left
        {{1, 1, 5, 1}, true}, // bottom = top
        {{5, 1, 1, 5}, true},
        {{1, 5, 5, 1}, true},
        {{1, 1, 5, 5}, false},
        {{NaN, 1, 5, 5}, true},
    };
    for (const auto& [Rect, IsEmpty] : Empty)
        EXPECT_EQ(DoubleRectIsEmpty(Rect), IsEmpty) << Rect.Left << " " << Rect.Top << " " << Rect.Right;

    // One NaN coordinate is enough to make a point missing, while zero is a valid position.
    // ReadCorners relies on this to decide which corners are complete.
    EXPECT_TRUE(DoublePointIsMissing({NaN, 1}));
    EXPECT_TRUE(DoublePointIsMissing({1, NaN}));
    EXPECT_FALSE(DoublePointIsMissing({0, 0}));
}

TEST(KorMapUtils, PicturesOfTheLibrarysResources)
{
    for (const char* Name : {"GPSCURSOR", "DESTINATION"}) {
        const auto Picture = CreateFromResource(QString::fromLatin1(SKartivaMapResources), QString::fromLatin1(Name));
        // Stops the test on a null picture, which the following lines would dereference.
        ASSERT_TRUE(Picture);
        EXPECT_EQ(Picture->GetWidth(), 31) << Name;
        EXPECT_EQ(Picture->GetHeight(), 31) << Name;
        EXPECT_EQ(Picture->GetPixelFormat(), PixelFormat24bppRGB) << Name;
        // The transparent colour is the top-left pixel's.
        EXPECT_EQ(Picture->GetPixel(0, 0), 0xFFFF00FFu) << Name;
    }
    // An unknown name must raise the exception, not return an empty picture.
    EXPECT_THROW(CreateFromResource(QString::fromLatin1(SKartivaMapResources), QStringLiteral("NOSUCH")),
                 EKorGraphicsException);
}
