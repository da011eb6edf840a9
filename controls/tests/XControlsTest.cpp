/*
 * Checks how an image list cuts a horizontal strip into cells and hands them out as pictures,
 * painted cells and icons. Each test sets the cell size, passes the strip and then compares single
 * pixels, whose red value tells which cell they came from. The strips are declared before the
 * lists that get a bare pointer to them, so they outlive those lists.
 */
#include "controls/base/XControls.h"

#include "common/graphics/KorGraphicFilters.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A strip of cells, cell i filled with an opaque colour of red i * 40; the last column of
// every cell is transparent.
std::unique_ptr<TKorGraphic> MakeStrip(int Cells, int Size, int Extra = 0)
{
    auto strip = TKorGraphic::CreateNew(Cells * Size + Extra, Size, PixelFormat32bppARGB);
    // Cell 2 gets red 80, which is 0x50, giving 0xFF500000. Seven cells are the limit, since cell
    // 7 would need 280 and no longer fit the red byte.
    for (int i = 0; i < Cells; ++i)
        for (int y = 0; y < Size; ++y)
            for (int x = 0; x < Size; ++x)
                strip->SetPixel(i * Size + x, y, x == Size - 1 ? 0x00000000u : 0xFF000000u | uint32_t(i * 40) << 16);
    return strip;
}

} // namespace

TEST(XImageList, CountIsTheNumberOfWholeCells)
{
    auto strip = TKorGraphic::CreateNew(100, 16, PixelFormat32bppARGB);
    TXImageList list;
    list.SetSize(16, 16);
    list.SetGraphic(strip.get());
    // 100 / 16 leaves 4 columns over, which make no cell, so index 5 is the last valid one.
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.GetImageGraphic(6, true), nullptr);
    EXPECT_EQ(list.GetImageGraphic(-1, true), nullptr);
    ASSERT_NE(list.GetImageGraphic(5, true), nullptr);
    list.SetGraphic(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetImageGraphic(0, true), nullptr);
}

TEST(XImageList, CellPictureAndItsFadedForm)
{
    auto strip = MakeStrip(3, 8);
    TXImageList list;
    list.SetSize(8, 8);
    list.SetGraphic(strip.get());
    auto cell = list.GetImageGraphic(2, true);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->GetWidth(), 8);
    EXPECT_EQ(cell->GetPixelFormat(), PixelFormat32bppARGB);
    EXPECT_EQ(cell->GetPixel(0, 0), 0xFF500000u);
    EXPECT_EQ(cell->FilterCount(), 0);

    auto faded = list.GetImageGraphic(1, false);
    // The faded form shows as one active filter on the picture, where the enabled form has none.
    ASSERT_EQ(faded->FilterCount(), 1);
    EXPECT_TRUE(faded->GetFiltersActive());
    EXPECT_EQ(faded->GetFilter(0)->GetParams(), QByteArray::fromHex("000000174B"));
    // Changing the cell picture leaves the strip alone.
    cell->SetPixel(0, 0, 0xFF00FF00u);
    // Column 16 is the first column of cell 2 at 8 pixels a cell.
    EXPECT_EQ(strip->GetPixel(16, 0), 0xFF500000u);
}

TEST(XImageList, DisabledCellIsDrawnAtReducedOpacityAndKeepsTransparency)
{
    auto strip = MakeStrip(2, 8);
    TXImageList list;
    list.SetSize(8, 8);
    list.SetGraphic(strip.get());
    QImage target(20, 10, QImage::Format_ARGB32);
    target.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&target);
        list.Draw(&painter, 0, 0, 1, true);
        list.Draw(&painter, 10, 0, 1, false);
    }
    EXPECT_EQ(target.pixel(0, 0), qRgb(40, 0, 0));
    EXPECT_EQ(target.pixel(7, 0), qRgb(255, 255, 255)); // transparent column stays white
    // 75/255 of red 40 over white.
    const QRgb faded = target.pixel(10, 0);
    const double a = 75.0 / 255.0;
    // With a = 0.294 red comes to about 192 and green to 180; the tolerance of 2 covers rounding
    // in 8-bit blending.
    EXPECT_NEAR(qRed(faded), 40 * a + 255 * (1 - a), 2);
    EXPECT_NEAR(qGreen(faded), 255 * (1 - a), 2);
    EXPECT_EQ(target.pixel(17, 0), qRgb(255, 255, 255));
}

TEST(XImageList, DrawToGraphicAndIcons)
{
    auto strip = MakeStrip(2, 8);
    TXImageList list;
    list.SetSize(8, 8);
    list.SetGraphic(strip.get());
    auto target = TKorGraphic::CreateNew(20, 20, PixelFormat32bppARGB);
    list.DrawToGraphic(1, target.get(), 4, 5);
    // Red 40 is 0x28. The pixel one column to the left must stay empty, which proves the offset.
    EXPECT_EQ(target->GetPixel(4, 5), 0xFF280000u);
    EXPECT_EQ(target->GetPixel(3, 5), 0x00000000u);
    QIcon icon = list.GetIcon(1);
    EXPECT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(8, 8).toImage();
    EXPECT_EQ(normal.pixel(0, 0), qRgba(40, 0, 0, 255));
    // Without a strip the list draws nothing and does not fail.
    TXImageList empty;
    QImage canvas(8, 8, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    empty.Draw(&painter, 0, 0, 0, true);
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 255, 255));
}
