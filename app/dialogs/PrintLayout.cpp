/*
 * Works out how many cells go on a printer page, where they lie and how many pages they fill.
 * ComputeSinglePrintLayout converts millimetres to pixels and picks upright or turned cells;
 * SinglePrintCells later repeats the chosen arrangement to get the rectangles, so both have to use
 * Arrange with the same inputs. ComputeContactLayout derives its sizes from the page width and the
 * cells per line. When there is no printer or nothing fits, the result carries a message, no pages
 * and current page 0.
 */
#include "app/dialogs/PrintLayout.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Trunc of a length in pixels; the tiny allowance keeps exact products (a printable size
// turned into millimetres and back) from losing a pixel to rounding.
int TruncPixels(double Value) { return int(std::floor(Value + 1e-7)); }

int PageCountFor(int64_t Prints, int64_t PerPage)
{
    if (PerPage <= 0)
        return 0;
    // Rounds up: 10 prints at 4 per page give 13 / 4 = 3 pages, and 0 prints give 0. The 64-bit
    // sum cannot overflow near INT_MAX.
    return int(std::min<int64_t>((Prints + PerPage - 1) / PerPage, INT_MAX));
}

struct TArrangement {
    TCellFit Main;
    int StripsA = 0; // (a): right over the full height, below as wide as the grid
    int StripsB = 0; // (b): right as high as the grid, below over the full width
    int Total() const { return Main.Count() + std::max(StripsA, StripsB); }
};

// Example without gaps: 100 x 60 cells in 170 x 200 give 1 column and 3 rows, leaving 70 and 20.
// Turned cells of 60 x 100 fit twice in the full-height strip (a) but once in (b), so the total is
// 3 + 2 = 5.
TArrangement Arrange(int W, int H, int CellWidth, int CellHeight, int GapX, int GapY)
{
    TArrangement a;
    a.Main = FitCells(W, H, CellWidth, CellHeight, GapX, GapY);
    // W - lw is the grid's width including the gap after its last column, so the right strip
    // starts one gap away from it.
    const int lw = a.Main.LeftWidth, lh = a.Main.LeftHeight;
    // The strips hold cells of the other orientation.
    a.StripsA = FitCells(lw, H, CellHeight, CellWidth, GapX, GapY).Count() +
                FitCells(W - lw, lh, CellHeight, CellWidth, GapX, GapY).Count();
    a.StripsB = FitCells(lw, H - lh, CellHeight, CellWidth, GapX, GapY).Count() +
                FitCells(W, lh, CellHeight, CellWidth, GapX, GapY).Count();
    return a;
}

void AddGrid(QList<QRect>& Cells, int X, int Y, const TCellFit& Fit, int CellWidth, int CellHeight, int GapX, int GapY)
{
    for (int r = 0; r < Fit.Rows; ++r)
        for (int c = 0; c < Fit.Columns; ++c)
            Cells.append(QRect(X + c * (CellWidth + GapX), Y + r * (CellHeight + GapY), CellWidth, CellHeight));
}

} // namespace

TCellFit FitCells(int RegionWidth, int RegionHeight, int CellWidth, int CellHeight, int GapX, int GapY)
{
    TCellFit fit;
    fit.LeftWidth = RegionWidth;
    fit.LeftHeight = RegionHeight;
    if (CellWidth <= 0 || CellHeight <= 0) // nothing to place, and the loops would not end
        return fit;
    // The last column needs no room for its gap: width 210 with cells of 100 and gaps of 10 goes
    // 210, 100, -10 and holds 2 columns.
    while (fit.LeftWidth >= CellWidth) {
        fit.LeftWidth -= CellWidth + GapX;
        ++fit.Columns;
    }
    while (fit.LeftHeight >= CellHeight) {
        fit.LeftHeight -= CellHeight + GapY;
        ++fit.Rows;
    }
    return fit;
}

QString NoPrinterInstalledText() { return QCoreApplication::translate("PrintLayout", "No printer installed"); }

QString PicturesOutOfPrintableAreaText()
{
    return QCoreApplication::translate("PrintLayout", "Pictures out of printable area");
}

QString PageOfText(int Page, int Count)
{
    return QCoreApplication::translate("PrintLayout", "Page %1 of %2").arg(Page).arg(Count);
}

TSinglePrintLayout ComputeSinglePrintLayout(const TPrintPage& Page, const TSinglePrintOptions& Options)
{
    TSinglePrintLayout l;
    l.Page = Page;
    l.OnePerPage = Options.OnePerPage;
    l.Copies = std::max(Options.Copies, 1);
    l.WidthMm = Options.WidthMm;
    l.HeightMm = Options.HeightMm;
    // Multiplied in 64 bits and capped, as 40000 pictures with 65536 copies exceed an int.
    l.TotalPrints = int(std::min<int64_t>(int64_t(Options.PictureCount) * Options.Copies, INT_MAX));
    if (!Page.Installed) {
        l.Page = TPrintPage();
        l.Message = NoPrinterInstalledText();
        l.CurrentPage = 0;
        return l;
    }
    const int W = Page.Width - Page.OffsetLeft - Page.OffsetRight;
    const int H = Page.Height - Page.OffsetTop - Page.OffsetBottom;
    l.PrintableWidth = W;
    l.PrintableHeight = H;
    if (Options.FormatId == PhotoFormatWholePage) {
        // The gaps stay 0 here, so the cell computed below covers the whole printable area.
        l.WidthMm = double(W) / Page.PixelsPerInchX * 25.4;
        l.HeightMm = double(H) / Page.PixelsPerInchY * 25.4;
    } else {
        // Gaps of 5 mm: at 300 pixels per inch 59.05 becomes 59. Each axis uses its own
        // resolution.
        l.GapX = TruncPixels(Page.PixelsPerInchX * 5 / 25.4);
        l.GapY = TruncPixels(Page.PixelsPerInchY * 5 / 25.4);
    }
    // At 300 pixels per inch 152.4 mm becomes 6 * 300 = 1800 pixels.
    l.CellWidth = TruncPixels(l.WidthMm / 25.4 * Page.PixelsPerInchX);
    l.CellHeight = TruncPixels(l.HeightMm / 25.4 * Page.PixelsPerInchY);

    if (Options.OnePerPage) {
        // A single cell needs no gaps, and it is turned only if it does not fit upright.
        if (FitCells(W, H, l.CellWidth, l.CellHeight, 0, 0).Count() > 0)
            l.PerPage = 1;
        else if (FitCells(W, H, l.CellHeight, l.CellWidth, 0, 0).Count() > 0)
            l.PerPage = 1, l.Turned = true;
    } else {
        l.UprightTotal = Arrange(W, H, l.CellWidth, l.CellHeight, l.GapX, l.GapY).Total();
        l.TurnedTotal = Arrange(W, H, l.CellHeight, l.CellWidth, l.GapX, l.GapY).Total();
        // On a tie the cells stay upright.
        l.Turned = l.TurnedTotal > l.UprightTotal;
        l.PerPage = std::max(l.UprightTotal, l.TurnedTotal);
    }
    if (l.PerPage == 0) {
        l.Message = PicturesOutOfPrintableAreaText();
        l.Turned = false;
        l.CurrentPage = 0;
        return l;
    }
    l.PageCount = PageCountFor(l.TotalPrints, l.PerPage);
    return l;
}

QList<QRect> SinglePrintCells(const TSinglePrintLayout& Layout)
{
    QList<QRect> cells;
    if (Layout.PerPage <= 0)
        return cells;
    const int W = Layout.PrintableWidth, H = Layout.PrintableHeight;
    const int cw = Layout.Turned ? Layout.CellHeight : Layout.CellWidth;
    const int ch = Layout.Turned ? Layout.CellWidth : Layout.CellHeight;
    const int gx = Layout.GapX, gy = Layout.GapY;
    if (Layout.OnePerPage) {
        cells.append(QRect(0, 0, cw, ch));
        return cells;
    }
    // The layout stores only totals, so the arrangement is computed again. With the same inputs
    // the list gets exactly PerPage cells.
    const TArrangement a = Arrange(W, H, cw, ch, gx, gy);
    AddGrid(cells, 0, 0, a.Main, cw, ch, gx, gy);
    const int lw = a.Main.LeftWidth, lh = a.Main.LeftHeight;
    // The strips: cells of the other orientation, each strip a grid from its band's corner.
    const int ow = ch, oh = cw;
    // The same choice as in Total, with a tie going to (b). In the example at Arrange, (a) wins
    // and its two cells start at (100, 0) and (100, 100).
    if (a.StripsB < a.StripsA) {
        AddGrid(cells, W - lw, 0, FitCells(lw, H, ow, oh, gx, gy), ow, oh, gx, gy);
        AddGrid(cells, 0, H - lh, FitCells(W - lw, lh, ow, oh, gx, gy), ow, oh, gx, gy);
    } else {
        AddGrid(cells, W - lw, 0, FitCells(lw, H - lh, ow, oh, gx, gy), ow, oh, gx, gy);
        AddGrid(cells, 0, H - lh, FitCells(W, lh, ow, oh, gx, gy), ow, oh, gx, gy);
    }
    return cells;
}

TContactLayout ComputeContactLayout(const TPrintPage& Page, int PerLine, int Captions, int PictureCount)
{
    TContactLayout l;
    // At least 1, because the sizes below are divided by it.
    l.PerLine = std::max(PerLine, 1);
    l.Captions = Captions;
    if (!Page.Installed) {
        l.Page = TPrintPage();
        l.Message = NoPrinterInstalledText();
        l.CurrentPage = 0;
        return l;
    }
    l.Page = Page;
    // The larger margin is taken off on both sides, so the content stays centred: margins of 100
    // and 60 cost 200 pixels.
    l.ContentWidth = Page.Width - 2.0 * std::max(Page.OffsetLeft, Page.OffsetRight);
    l.ContentHeight = Page.Height - 2.0 * std::max(Page.OffsetTop, Page.OffsetBottom);
    l.Unit = Page.Width / 210.0;
    l.HeadingHeight = 15 * l.Unit;
    l.HeadingFontSize = 5 * l.Unit;
    l.FooterHeight = 15 * l.Unit;
    l.FooterFontSize = 4 * l.Unit;
    const int n = l.PerLine;
    // A column is split into sixths so that n cells and n - 1 gaps fill the width exactly. For
    // 1800 pixels and 3 cells the gap is 100 and the cell 533.3: 1600 + 200 = 1800.
    l.Gap = (l.ContentWidth / n) / 6;
    l.CellSize = 5 * l.Gap + l.Gap / n;
    l.CaptionFontSize = 2.5 * l.CellSize / 25;
    l.CaptionSpacing = l.CellSize / 25;
    // Captions may not be larger than the footer. With a page width of 2100 the footer font is 40,
    // so a cell of 533.3 has its caption font cut from 53.3 to 40 and its spacing from 21.3 to 16.
    if (l.CaptionFontSize > l.FooterFontSize) {
        const double factor = l.FooterFontSize / l.CaptionFontSize;
        l.CaptionFontSize *= factor;
        l.CaptionSpacing *= factor;
    }
    l.RowHeight = l.CellSize + l.Gap + (l.CaptionFontSize + l.CaptionSpacing) * Captions;
    l.Rows = int(std::trunc((l.ContentHeight - l.HeadingHeight - l.FooterHeight) / l.RowHeight));
    l.PerPage = l.Rows * n;
    // Heading and footer can exceed the content height and make the row count negative, so both
    // counts are set to 0.
    if (l.PerPage <= 0) {
        l.Rows = 0;
        l.PerPage = 0;
        l.CurrentPage = 0;
        l.Message = PicturesOutOfPrintableAreaText();
        return l;
    }
    l.PageCount = PageCountFor(PictureCount, l.PerPage);
    return l;
}

double PreviewScale(int PreviewWidth, int PreviewHeight, int PageWidth, int PageHeight)
{
    // Without a page the scale is 0, which also avoids dividing by zero. A 2000 x 3000 page in a
    // 300 x 300 area gets min(0.1, 0.15) = 0.1.
    if (PageWidth <= 0 || PageHeight <= 0)
        return 0;
    return std::min(double(PreviewHeight) / PageHeight, double(PreviewWidth) / PageWidth);
}
