// The page layouts of the single-picture print and the contact print on an A4 page at 600
// pixels per inch with margins of 100 pixels, and the photo and paper tables.

#include "app/dialogs/PrintLayout.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QSet>

namespace {

// Compares computed print layouts with pixel values worked out by hand. The single-picture tests
// pass a page from A4Page and options from Custom to ComputeSinglePrintLayout, then hand the
// result to SinglePrintCells, which gives rectangles counted from the corner of the printable
// area, not of the sheet. The contact tests go through ComputeContactLayout, where sizes are
// fractional and are compared within a tolerance. The tests build their own input and share no
// state, so they can run in any order.
TPrintPage A4Page(bool Landscape = false)
{
    TPrintPage page;
    page.Installed = true;
    page.Width = Landscape ? 7016 : 4960;
    page.Height = Landscape ? 4960 : 7016;
    // These margins leave 4960 - 200 = 4760 by 7016 - 200 = 6816 pixels printable when upright,
    // the two numbers the expectations below start from.
    page.OffsetLeft = page.OffsetTop = page.OffsetRight = page.OffsetBottom = 100;
    page.PixelsPerInchX = page.PixelsPerInchY = 600;
    return page;
}

// OnePerPage keeps the default of the options struct; a test that needs the other mode sets it on
// the returned value.
TSinglePrintOptions Custom(double WidthMm, double HeightMm, int Pictures, int Copies = 1)
{
    TSinglePrintOptions o;
    o.FormatId = PhotoFormatCustom;
    o.WidthMm = WidthMm;
    o.HeightMm = HeightMm;
    o.PictureCount = Pictures;
    o.Copies = Copies;
    return o;
}

} // namespace

TEST(SinglePrintLayout, CustomFormatTakesTheTurnedArrangementWithItsRemainder)
{
    const TSinglePrintLayout l = ComputeSinglePrintLayout(A4Page(), Custom(100, 60, 30, 2));
    EXPECT_EQ(l.PrintableWidth, 4760);
    EXPECT_EQ(l.PrintableHeight, 6816);
    // 100 mm are 100 / 25.4 * 600 = 2362.2 pixels and 60 mm are 1417.3; the cell takes the whole
    // pixels.
    EXPECT_EQ(l.CellWidth, 2362);
    EXPECT_EQ(l.CellHeight, 1417);
    EXPECT_EQ(l.GapX, 118);
    EXPECT_EQ(l.GapY, 118);
    EXPECT_EQ(l.UprightTotal, 6); // 1 x 4 upright and 2 turned beside them
    // Three turned columns need 3 * 1417 + 2 * 118 = 4487 of 4760 and two rows 2 * 2362 + 118 =
    // 4842 of 6816. The strip below is 6816 - 4842 - 118 = 1856 high and takes one upright cell,
    // so 6 + 1 = 7.
    EXPECT_EQ(l.TurnedTotal, 7);
    EXPECT_TRUE(l.Turned);
    EXPECT_EQ(l.PerPage, 7);
    EXPECT_EQ(l.TotalPrints, 60);
    // 30 pictures in 2 copies are 60 prints; 60 / 7 is 8.57, and the started ninth page counts.
    EXPECT_EQ(l.PageCount, 9);
    EXPECT_EQ(l.CurrentPage, 1);
    EXPECT_TRUE(l.Message.isEmpty());

    // The cells: a turned 3 x 2 grid, then one upright cell in the strip below.
    const QList<QRect> cells = SinglePrintCells(l);
    ASSERT_EQ(cells.size(), 7);
    EXPECT_EQ(cells[0], QRect(0, 0, 1417, 2362));
    // Cells run row by row, with the gap added to each step: 1417 + 118 = 1535 across and 2362 +
    // 118 = 2480 down. The strip starts after two such rows, at 4960.
    EXPECT_EQ(cells[1], QRect(1535, 0, 1417, 2362));
    EXPECT_EQ(cells[3], QRect(0, 2480, 1417, 2362));
    EXPECT_EQ(cells[5], QRect(3070, 2480, 1417, 2362));
    EXPECT_EQ(cells[6], QRect(0, 4960, 2362, 1417));
    for (const QRect& c : cells)
        EXPECT_TRUE(QRect(0, 0, 4760, 6816).contains(c)) << c.x() << "," << c.y();
    // Each pair is compared once, so a strip cell that ran into the main grid would show up with
    // both indices.
    for (int i = 0; i < cells.size(); ++i)
        for (int j = i + 1; j < cells.size(); ++j)
            EXPECT_FALSE(cells[i].intersects(cells[j])) << i << " " << j;
}

TEST(SinglePrintLayout, AFormatThatFitsOnlyTurnedIsPrintedTurned)
{
    // 250 x 150 mm: too wide for the 201.5 mm of the printable width.
    TSinglePrintOptions o = Custom(250, 150, 3);
    o.OnePerPage = true;
    TSinglePrintLayout l = ComputeSinglePrintLayout(A4Page(), o);
    EXPECT_EQ(l.PerPage, 1);
    EXPECT_TRUE(l.Turned);
    EXPECT_EQ(l.PageCount, 3);
    // 250 mm are 5905.5 pixels and the cell has 5905, so the fraction is dropped, not rounded.
    // Turned, 3543 by 5905 fits into 4760 by 6816.
    EXPECT_EQ(SinglePrintCells(l), QList<QRect>({QRect(0, 0, 3543, 5905)}));

    // Several per page: both arrangements hold the one turned cell (the upright one in its
    // remainder), so the page holds one turned print either way.
    o.OnePerPage = false;
    l = ComputeSinglePrintLayout(A4Page(), o);
    EXPECT_EQ(l.PerPage, 1);
    EXPECT_EQ(l.TurnedTotal, 1);
    EXPECT_EQ(SinglePrintCells(l), QList<QRect>({QRect(0, 0, 3543, 5905)}));

    // Too large either way.
    o = Custom(300, 250, 3);
    // 300 mm are 7086 pixels and 250 mm are 5905. The shorter side already exceeds the width of
    // 4760, so turning does not help.
    l = ComputeSinglePrintLayout(A4Page(), o);
    EXPECT_EQ(l.PerPage, 0);
    EXPECT_EQ(l.PageCount, 0);
    // Page numbers start at 1; 0 stands for a layout that has no page to show.
    EXPECT_EQ(l.CurrentPage, 0);
    EXPECT_EQ(l.Message, QStringLiteral("Pictures out of printable area"));
    o.OnePerPage = true;
    EXPECT_EQ(ComputeSinglePrintLayout(A4Page(), o).Message, QStringLiteral("Pictures out of printable area"));
}

TEST(SinglePrintLayout, SquaresWholePagesAndTheMissingPrinter)
{
    TSinglePrintOptions square;
    square.FormatId = 12; // 10 x 10
    square.WidthMm = 101.6;
    square.HeightMm = 101.6;
    square.PictureCount = 10;
    TSinglePrintLayout l = ComputeSinglePrintLayout(A4Page(), square);
    // 101.6 mm are exactly 4 inches, so 4 * 600 = 2400.
    EXPECT_EQ(l.CellWidth, 2400);
    // Both arrangements of a square hold the same number, and a tie stays upright.
    EXPECT_FALSE(l.Turned);
    // A second column would need 4800 of 4760 pixels and a third row 7200 of 6816, even before
    // gaps are added, which leaves 1 x 2.
    EXPECT_EQ(l.PerPage, 2);
    for (const QRect& c : SinglePrintCells(l))
        EXPECT_EQ(c.size(), QSize(2400, 2400));

    TSinglePrintOptions whole;
    whole.FormatId = PhotoFormatWholePage;
    whole.PictureCount = 2;
    whole.Copies = 2;
    l = ComputeSinglePrintLayout(A4Page(), whole);
    // The size in millimetres is derived back from the printable pixels: 4760 * 25.4 / 600 =
    // 201.507 and 6816 * 25.4 / 600 = 288.544. The options give no size here.
    EXPECT_NEAR(l.WidthMm, 201.507, 0.001);
    EXPECT_NEAR(l.HeightMm, 288.544, 0.001);
    EXPECT_EQ(l.GapX, 0);
    EXPECT_EQ(l.GapY, 0);
    EXPECT_EQ(l.CellWidth, 4760);
    EXPECT_EQ(l.CellHeight, 6816);
    EXPECT_EQ(l.PerPage, 1);
    EXPECT_EQ(l.PageCount, 4);
    EXPECT_EQ(SinglePrintCells(l), QList<QRect>({QRect(0, 0, 4760, 6816)}));

    // A default page has no printer behind it. The layout then carries a 210 by 297 page, the A4
    // proportions in millimetres, but no pages to print.
    l = ComputeSinglePrintLayout(TPrintPage(), Custom(100, 60, 30));
    EXPECT_EQ(l.Message, QStringLiteral("No printer installed"));
    EXPECT_EQ(l.Page.Width, 210);
    EXPECT_EQ(l.Page.Height, 297);
    EXPECT_EQ(l.PageCount, 0);
    EXPECT_EQ(l.CurrentPage, 0);
}

TEST(SinglePrintLayout, FittingCountsColumnsAndRowsWithTheirGaps)
{
    struct Case {
        int RW, RH, W, H, Gap, Columns, Rows, LeftWidth, LeftHeight;
    };
    // The remainder is the area less count * (cell + gap), so the gap after the last cell counts
    // too. In the first row, 4760 - (2362 + 118) = 2280 and 6816 - 4 * (1417 + 118) = 676. With no
    // cell placed, the area stays whole.
    const Case cases[] = {
        {4760, 6816, 2362, 1417, 118, 1, 4, 2280, 676},
        {100, 100, 100, 100, 10, 1, 1, -10, -10}, // exactly one cell; the gap overhangs
        {99, 100, 100, 100, 10, 0, 1, 99, -10},
        {0, 0, 100, 100, 10, 0, 0, 0, 0},
        {500, 500, 0, 100, 10, 0, 0, 500, 500}, // an empty cell places nothing
    };
    for (const Case& c : cases) {
        const TCellFit f = FitCells(c.RW, c.RH, c.W, c.H, c.Gap, c.Gap);
        EXPECT_EQ(f.Columns, c.Columns) << c.RW << "x" << c.RH;
        EXPECT_EQ(f.Rows, c.Rows) << c.RW << "x" << c.RH;
        EXPECT_EQ(f.LeftWidth, c.LeftWidth) << c.RW << "x" << c.RH;
        EXPECT_EQ(f.LeftHeight, c.LeftHeight) << c.RW << "x" << c.RH;
    }
}

TEST(ContactLayout, FourPerLineHoldTwelveWithCaptionsAndSixteenWithout)
{
    TContactLayout l = ComputeContactLayout(A4Page(), 4, 3, 30);
    EXPECT_DOUBLE_EQ(l.ContentWidth, 4760);
    EXPECT_DOUBLE_EQ(l.ContentHeight, 6816);
    EXPECT_NEAR(l.Unit, 23.619, 0.001);
    EXPECT_NEAR(l.HeadingHeight, 354.29, 0.01);
    EXPECT_NEAR(l.FooterHeight, 354.29, 0.01);
    EXPECT_NEAR(l.HeadingFontSize, 118.1, 0.1);
    // The gap is the width over six times the pictures per line: 4760 / 24 = 198.33. Three gaps
    // leave (4760 - 595) / 4 = 1041.25 for a cell.
    EXPECT_NEAR(l.Gap, 198.33, 0.01);
    EXPECT_NEAR(l.CellSize, 1041.25, 0.01);
    EXPECT_NEAR(l.CaptionFontSize, 94.48, 0.01); // capped at 4u
    EXPECT_NEAR(l.CaptionSpacing, 37.79, 0.01);
    // Cell, gap and three captions with their spacing: 1041.25 + 198.33 + 3 * (94.48 + 37.79) =
    // 1636.4. Heading and footer leave 6107.4 of the height, enough for 3 such rows.
    EXPECT_NEAR(l.RowHeight, 1636.4, 0.1);
    EXPECT_EQ(l.Rows, 3);
    EXPECT_EQ(l.PerPage, 12);
    EXPECT_EQ(l.PageCount, 3);
    EXPECT_EQ(l.CurrentPage, 1);

    l = ComputeContactLayout(A4Page(), 4, 0, 30);
    // Without captions a row is 1041.25 + 198.33 = 1239.58 high; a fifth would bring the sum to
    // 6197.9, above 6107.4.
    EXPECT_EQ(l.Rows, 4);
    EXPECT_EQ(l.PerPage, 16);
    EXPECT_EQ(l.PageCount, 2);

    // Small cells keep their own caption size: 2.5 / 25 of the cell.
    l = ComputeContactLayout(A4Page(), 10, 1, 30);
    // Ten per line give cells of 404.6 pixels, so the caption is 40.46, well below the cap of
    // 94.48.
    EXPECT_NEAR(l.CaptionFontSize, l.CellSize / 10, 1e-9);
    EXPECT_NEAR(l.CaptionSpacing, l.CellSize / 25, 1e-9);
}

TEST(ContactLayout, OnePerLineFillsTheWidthAndATallRowIsOutOfTheArea)
{
    TContactLayout l = ComputeContactLayout(A4Page(), 1, 0, 5);
    EXPECT_NEAR(l.Gap, 4760.0 / 6, 1e-9);
    EXPECT_NEAR(l.CellSize, 4760, 1e-9);
    EXPECT_EQ(l.Rows, 1);
    EXPECT_EQ(l.PageCount, 5);

    // In landscape the single cell is as wide as the content, 6816, and a square of that size
    // exceeds the height of 4760.
    l = ComputeContactLayout(A4Page(true), 1, 0, 5);
    EXPECT_EQ(l.PerPage, 0);
    EXPECT_EQ(l.PageCount, 0);
    EXPECT_EQ(l.CurrentPage, 0);
    EXPECT_EQ(l.Message, QStringLiteral("Pictures out of printable area"));

    l = ComputeContactLayout(A4Page(), 1024, 3, 2000000);
    EXPECT_LT(l.CellSize, 5);
    EXPECT_GT(l.Rows, 900);
    EXPECT_EQ(l.PerPage, l.Rows * 1024);
    // Integer division that rounds up; the sum stays far inside the range of int.
    EXPECT_EQ(l.PageCount, (2000000 + l.PerPage - 1) / l.PerPage);

    l = ComputeContactLayout(TPrintPage(), 4, 0, 5);
    EXPECT_EQ(l.Message, QStringLiteral("No printer installed"));
    EXPECT_EQ(l.Page.Width, 210);
    EXPECT_EQ(l.PageCount, 0);
    EXPECT_EQ(l.CurrentPage, 0);

    // The margins count with the larger one on both sides.
    TPrintPage uneven = A4Page();
    uneven.OffsetLeft = 50;
    uneven.OffsetRight = 150;
    uneven.OffsetTop = 200;
    EXPECT_DOUBLE_EQ(ComputeContactLayout(uneven, 4, 0, 5).ContentWidth, 4960 - 300);
    EXPECT_DOUBLE_EQ(ComputeContactLayout(uneven, 4, 0, 5).ContentHeight, 7016 - 400);
}

TEST(PrintFormats, TheTablesAsTheyStand)
{
    // Stops the test here if the table is shorter, since entries 2 and 14 are read next.
    ASSERT_EQ(PhotoFormatCount, 15);
    EXPECT_STREQ(PhotoFormats[2].Name, "10 x 15 Papierfoto (102 x 152)");
    // The tables count in tenths of a millimetre: 1524 is the 152 of the name.
    EXPECT_EQ(PhotoFormats[2].Width, 1524);
    EXPECT_EQ(PhotoFormats[2].Height, 1016);
    EXPECT_STREQ(PhotoFormats[14].Name, "Whole page");
    QSet<int> ids;
    for (const TPhoto& p : PhotoFormats) {
        EXPECT_EQ(p.PaperCode, 256);
        EXPECT_GE(p.Width, p.Height) << p.Name; // the long side is the width
        ids.insert(p.Id);
    }
    EXPECT_EQ(ids.size(), 15);
    ASSERT_EQ(PaperFormatCount, 17);
    EXPECT_STREQ(PaperFormats[8].Name, "B4 (250 x 353 mm");
    EXPECT_EQ(PaperFormats[5].PaperCode, 9);
    EXPECT_EQ(PaperFormats[7].PaperCode, 70);
    for (const TPaper& p : PaperFormats)
        EXPECT_LE(p.Width, p.Height) << p.Name; // the short side is the width

    QComboBox list;
    // Filling must replace what the list held before; an appended table would give 16 entries.
    list.addItem(QStringLiteral("stale"));
    FillPhotoFormatList(&list);
    ASSERT_EQ(list.count(), 15);
    EXPECT_EQ(list.itemText(3), QStringLiteral("10 x 13 Digitalfoto (102 x 136 mm)"));
    // The item data carries the format's id, the key that FindPhotoFormat looks up; an id outside
    // the table gives null.
    EXPECT_EQ(list.itemData(13).toInt(), 13);
    EXPECT_EQ(FindPhotoFormat(9)->Width, 3000);
    EXPECT_EQ(FindPhotoFormat(15), nullptr);
}

TEST(PrintFonts, ArialIsWhatFontconfigMatches)
{
    // Installed or not, the family is one the system has, so text widths come from a real font.
    const QString family = MatchedFontFamily(QStringLiteral("Arial"));
    EXPECT_FALSE(family.isEmpty());
    EXPECT_TRUE(QFontDatabase::hasFamily(family)) << qPrintable(family);
}

TEST(PrinterStatus, OneBitGivesItsTextAndAnyOtherValueNone)
{
    // The position in this list is the bit number: "Paper out" at index 4 belongs to 1 << 4 =
    // 0x10.
    const char* const texts[] = {"Paused", "Error", "Pending deletion", "Paper jam", "Paper out", "Manual Feed",
                                 "Paper problem", "Offline", "IO active", "Busy", "Printing", "Output Bin Full",
                                 "Not available", "Waiting", "Processing", "Initializing", "Warming up", "Toner low",
                                 "No Toner", "Page punt", "User intervention", "Out of memory", "Door open"};
    EXPECT_EQ(GetPrinterStatusText(0), QStringLiteral("Ready"));
    for (int bit = 0; bit < 23; ++bit)
        EXPECT_EQ(GetPrinterStatusText(1u << bit), QLatin1String(texts[bit])) << bit;
    EXPECT_EQ(GetPrinterStatusText(0x1 | 0x10), QString()); // paused and paper out
    EXPECT_EQ(GetPrinterStatusText(0x20000 | 0x400000), QString());
    // The first bit beyond the 23 texts.
    EXPECT_EQ(GetPrinterStatusText(1u << 23), QString());
    EXPECT_EQ(GetPrinterStatusText(0xFFFFFFFF), QString());
}
