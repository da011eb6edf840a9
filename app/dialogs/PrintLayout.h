#pragma once
// The page layouts of the single-picture print and the contact print: pure functions of
// the printer's page, the formats and the options, in printer device pixels.

#include "model/widgets/PrintHelpers.h"

#include <QList>
#include <QRect>
#include <QString>

// The cells of one grid taken from a region: every column uses up one cell width and one
// gap, every row one cell height and one gap. The leftovers can be as low as minus a gap.
struct TCellFit {
    int Columns = 0;
    int Rows = 0;
    int LeftWidth = 0;
    int LeftHeight = 0;
    int Count() const { return Columns * Rows; }
};
TCellFit FitCells(int RegionWidth, int RegionHeight, int CellWidth, int CellHeight, int GapX, int GapY);

// The picture and message texts of both dialogs.
QString NoPrinterInstalledText();       // "No printer installed"
QString PicturesOutOfPrintableAreaText(); // "Pictures out of printable area"
QString PageOfText(int Page, int Count); // "Page %d of %d"

struct TSinglePrintOptions {
    int FormatId = 2;
    double WidthMm = 152.4; // the picture size; ignored for "Whole page"
    double HeightMm = 101.6;
    int PictureCount = 0;
    int Copies = 1;
    bool OnePerPage = false;
};

struct TSinglePrintLayout {
    TPrintPage Page;
    int PrintableWidth = 0; // W, H
    int PrintableHeight = 0;
    double WidthMm = 0;     // the sizes the fields show ("Whole page": the printable area)
    double HeightMm = 0;
    int CellWidth = 0;
    int CellHeight = 0;
    int GapX = 0;
    int GapY = 0;
    bool OnePerPage = false;
    int Copies = 1;
    int TotalPrints = 0;
    int UprightTotal = 0; // the cells of both arrangements
    int TurnedTotal = 0;
    int PerPage = 0;
    bool Turned = false; // the main grid holds turned cells
    int PageCount = 0;
    int CurrentPage = 1;
    QString Message;
};
TSinglePrintLayout ComputeSinglePrintLayout(const TPrintPage& Page, const TSinglePrintOptions& Options);

// The cells of a page in drawing order, relative to the printable area's corner: the main
// grid row by row, then the strips of the other orientation in the remainder.
QList<QRect> SinglePrintCells(const TSinglePrintLayout& Layout);

struct TContactLayout {
    TPrintPage Page;
    double ContentWidth = 0; // W, H
    double ContentHeight = 0;
    double Unit = 0;          // u: pixels per millimetre of an A4-wide page
    double HeadingHeight = 0;
    double HeadingFontSize = 0;
    double FooterHeight = 0;
    double FooterFontSize = 0;
    int PerLine = 1;
    double Gap = 0;
    double CellSize = 0;
    double CaptionFontSize = 0;
    double CaptionSpacing = 0;
    int Captions = 0;
    double RowHeight = 0;
    int Rows = 0;
    int PerPage = 0;
    int PageCount = 0;
    int CurrentPage = 1;
    QString Message;
};
TContactLayout ComputeContactLayout(const TPrintPage& Page, int PerLine, int Captions, int PictureCount);

// The smaller of the two ratios of the preview area to the page.
double PreviewScale(int PreviewWidth, int PreviewHeight, int PageWidth, int PageHeight);
