/*
 * Checks the printing layer from the spooler's state words up to finished PDF pages, with no real
 * printer involved. The printer tests work on the one process-wide object from GetPrinter(), so
 * they first build a TScopedPrinters, which swaps in a fake spooler, the PDF file variable and the
 * page setup, and restores all three when it ends. Jobs then run through BeginDoc, Canvas, NewPage
 * and EndDoc, and the written file is judged from outside with the poppler tools.
 */
#include "platform/print/tests/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>

using namespace platform::print;
using printtest::TScopedPrinters;

// The state and the reasons contribute bits independently and are combined with OR. The endings
// -error, -warning and -report do not change the result, a reason nobody knows adds nothing, and
// the leading space in the last row shows that reasons are trimmed before they are compared.
TEST(SpoolerStatus, CupsStatesAndReasonsGiveTheSpoolerBits)
{
    struct Case {
        int State;
        QStringList Reasons;
        uint32_t Bits;
    };
    const Case cases[] = {
        {3, {}, 0},
        {3, {QStringLiteral("none")}, 0},
        {4, {}, StatusPrinting},
        {5, {}, StatusPaused},
        {3, {QStringLiteral("media-empty-error")}, StatusPaperOut},
        {3, {QStringLiteral("media-needed")}, StatusPaperOut},
        {3, {QStringLiteral("media-jam-error")}, StatusPaperJam},
        {3, {QStringLiteral("toner-low-warning")}, StatusTonerLow},
        {3, {QStringLiteral("toner-low-report")}, StatusTonerLow},
        {3, {QStringLiteral("toner-empty-error")}, StatusNoToner},
        {3, {QStringLiteral("door-open-error")}, StatusDoorOpen},
        {3, {QStringLiteral("cover-open")}, StatusDoorOpen},
        {3, {QStringLiteral("offline-report")}, StatusOffline},
        {3, {QStringLiteral("paused")}, StatusPaused},
        {3, {QStringLiteral("something-new-error")}, 0},
        // A stopped queue out of paper: two conditions at once.
        {5, {QStringLiteral("media-empty-error")}, StatusPaused | StatusPaperOut},
        {3, {QStringLiteral("toner-low-warning"), QStringLiteral(" door-open-error")}, StatusTonerLow | StatusDoorOpen},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpoolerStatus({c.State, c.Reasons}), c.Bits) << c.State << " " << qPrintable(c.Reasons.join(u','));
}

TEST(Printers, ThePdfPrinterIsListedOnlyWhenItsVariableNamesAFile)
{
    {
        // With neither a queue nor the PDF printer the object must stay usable: index -1, no
        // device, and BeginDoc refuses instead of failing later. The inner block ends this fixture
        // before the next one saves and replaces the same global state.
        TScopedPrinters printers(false);
        EXPECT_TRUE(GetPrinter().Printers().isEmpty());
        EXPECT_EQ(GetPrinter().PrinterIndex(), -1);
        EXPECT_EQ(GetPrinter().Device(), nullptr);
        EXPECT_FALSE(GetPrinter().BeginDoc());
    }
    TScopedPrinters printers(true);
    printers.System.Names = {QStringLiteral("Laser"), QStringLiteral("Office")};
    printers.System.Default = QStringLiteral("Office");
    // The constructor has already read the list while System was empty, so queues added afterwards
    // show up only after a Reset.
    printers.Reset();
    EXPECT_EQ(GetPrinter().Printers(), QStringList({QStringLiteral("Laser"), QStringLiteral("Office"), QStringLiteral("PDF file")}));
    EXPECT_EQ(GetPrinter().PrinterName(), QStringLiteral("Office")); // the default comes first
    EXPECT_FALSE(GetPrinter().IsPdfPrinter());
    GetPrinter().SetPrinterIndex(2);
    EXPECT_TRUE(GetPrinter().IsPdfPrinter());
    // A new list keeps the current printer where it is still listed.
    printers.System.Names = {QStringLiteral("Office")};
    // Refresh, unlike Reset, follows the current printer by name: "PDF file" moves from index 2 to
    // 1 once "Laser" is gone.
    GetPrinter().Refresh();
    EXPECT_EQ(GetPrinter().PrinterName(), QStringLiteral("PDF file"));
    EXPECT_EQ(GetPrinter().PrinterIndex(), 1);
}

TEST(Printers, ThePdfPrinterHasTheGeometryItWasGiven)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    const PageGeometry g = GetPrinter().Geometry();
    EXPECT_EQ(g.PixelsPerInchX, 600);
    EXPECT_EQ(g.PixelsPerInchY, 600);
    // A4 from Qt's 595 x 842 points.
    EXPECT_NEAR(g.PhysicalWidth, 4960, 3);
    // 842 points at 72 per inch and 600 pixels per inch give about 7016.7 pixels; the tolerance
    // absorbs the rounding.
    EXPECT_NEAR(g.PhysicalHeight, 7016, 3);
    EXPECT_EQ(g.OffsetLeft, 100);
    EXPECT_EQ(g.OffsetTop, 100);
    // What remains after the left offset and the printable width is the right margin; the next
    // line does the same for the bottom.
    EXPECT_EQ(g.PhysicalWidth - g.OffsetLeft - g.PrintableWidth, 100);
    EXPECT_EQ(g.PhysicalHeight - g.OffsetTop - g.PrintableHeight, 100);

    PdfPrinterSetup landscape = printtest::A4With100PixelMargins();
    landscape.Orientation = QPageLayout::Landscape;
    landscape.Resolution = 300;
    // No Reset follows, so the geometry has to be taken from the new setup at once. Landscape
    // swaps the sides: 842 / 72 * 300 is about 3508 wide.
    SetPdfPrinterSetup(landscape);
    const PageGeometry l = GetPrinter().Geometry();
    EXPECT_NEAR(l.PhysicalWidth, 3508, 2);
    EXPECT_NEAR(l.PhysicalHeight, 2480, 2);
    EXPECT_EQ(l.PixelsPerInchX, 300);
}

TEST(Printers, AJobOnThePdfPrinterWritesItsPages)
{
    TScopedPrinters printers(true, printtest::A4With100PixelMargins());
    Printer& printer = GetPrinter();
    printer.SetTitle(QStringLiteral("Print"));
    printer.SetCopies(1);
    ASSERT_TRUE(printer.BeginDoc());
    EXPECT_TRUE(printer.Printing());
    EXPECT_FALSE(printer.BeginDoc()); // one job at a time
    printer.Canvas()->fillRect(QRect(0, 0, 1000, 1000), Qt::red);
    ASSERT_TRUE(printer.NewPage());
    printer.Canvas()->drawText(QPoint(200, 400), QStringLiteral("second page"));
    // The file is complete only after EndDoc, so the tools below must not run earlier.
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());

    EXPECT_EQ(printtest::PdfPageCount(printers.File()), 2);
    const QSizeF size = printtest::PdfPageSize(printers.File());
    EXPECT_NEAR(size.width(), 595.28, 0.5);
    EXPECT_NEAR(size.height(), 841.89, 0.5);
    EXPECT_TRUE(printtest::PdfText(printers.File(), 2).contains(QStringLiteral("second page")));
    // The painter's origin is the printable area's corner: 100 pixels in.
    QTemporaryDir dir;
    // At 60 dpi one image pixel covers 10 printer pixels. The margin is therefore 10 image pixels
    // and the red square spans about 10 to 110, which puts (5, 5) on bare paper and (30, 30) in
    // the square.
    const QImage page = printtest::PdfPageImage(printers.File(), 1, 60, dir.path());
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(QColor(page.pixel(5, 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(page.pixel(30, 30)), QColor(Qt::red));
}

TEST(Printers, ANewFileForThePdfPrinterTakesEffectForTheNextJob)
{
    TScopedPrinters printers(true);
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("other.pdf"));
    // Changed behind the printer object's back, without a Reset: the file name has to be read when
    // the job begins, and the earlier file must not even be created.
    qputenv(PdfPrinterVariable, other.toUtf8());
    ASSERT_TRUE(GetPrinter().BeginDoc());
    GetPrinter().EndDoc();
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_FALSE(QFile::exists(printers.File()));
}
