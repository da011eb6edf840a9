// Printing the fixture on the PDF file printer, and the text and TIFF exports judged by
// their readers (the golden text, tiffinfo, ImageMagick's compare against the PDF export).

#include "platform/print/tests/PrintTestSupport.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportPrint.h"
#include "platform/report/ReportTextExport.h"
#include "platform/report/tests/ReportPdfTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QProgressDialog>
#include <QScrollArea>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace reporttest;

// A page list counts from 1 as the user types it and comes back as zero-based indexes into a
// report of 5 pages. The typed order is kept, so "5, 1" gives 4, 0.
TEST(ReportPrint, PageListsAreReadInTheirOrderAndBadPartsRefused)
{
    // An empty list means the whole report, and an open end runs to the first or last page. A
    // range that starts inside the report is cut at its end, so "3-9" gives 2, 3, 4. A page wholly
    // beyond the end, such as 7, gives an empty list and no error.
    const struct {
        const char* Text;
        std::vector<int> Pages;
    } cases[] = {{"", {0, 1, 2, 3, 4}}, {"2-3", {1, 2}}, {"5, 1", {4, 0}}, {"4-", {3, 4}}, {"-2", {0, 1}}, {"3-9", {2, 3, 4}}, {"7", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(ParsePageList(QString::fromLatin1(c.Text), 5), c.Pages) << c.Text;
    // A word, page 0, a falling range and a separator other than the comma are errors in the text
    // itself, so they throw.
    for (const char* bad : {"x", "0", "3-1", "1;2"})
        EXPECT_THROW(ParsePageList(QString::fromLatin1(bad), 5), EReportError) << bad;
}

TEST(ReportPrint, APageListWithCollatedCopiesPrintsThePagesInTurnOnThePdfPrinter)
{
    printtest::TScopedPrinters printers(true);
    auto report = FixtureReport();
    report->PrepareReport();
    int steps = 0;
    // The comparison adds 1 or 0, so progress calls of other kinds do not count.
    report->OnProgress = [&](ProgressType type, int) { steps += type == ProgressType::Printing; };
    for (const bool collate : {true, false}) {
        PrintOptions options;
        options.PageList = QStringLiteral("2-3");
        options.Copies = 2;
        options.Collate = collate;
        options.Title = QStringLiteral("Bildbericht");
        ASSERT_TRUE(PrintReport(*report, options, platform::print::GetPrinter()));
        // Two pages in two copies make four sheets. The check is an ASSERT because the loop below
        // reads pages 1 to 4.
        ASSERT_EQ(printtest::PdfPageCount(printers.File()), 4);
        QStringList order;
        // The title memo prints "Seite N". The text after the first "Seite ", cut at the line end
        // and trimmed, leaves the page's number in the report.
        for (int page = 1; page <= 4; ++page)
            order << printtest::PdfText(printers.File(), page).section(QStringLiteral("Seite "), 1).section(u'\n', 0, 0).trimmed();
        // Collated copies repeat the whole set, uncollated ones repeat each page before the next.
        EXPECT_EQ(order.join(u','), collate ? QStringLiteral("2,3,2,3") : QStringLiteral("2,2,3,3"));
        EXPECT_TRUE(printtest::RunTool(QStringLiteral("pdfinfo"), {printers.File()}).contains(QLatin1String("Bildbericht")));
    }
    // Printing reports once per sheet, copies included: 4 sheets in each of the two passes.
    EXPECT_EQ(steps, 8);
    EXPECT_FALSE(report->IsPrintingOrExporting());
}

TEST(ReportTextExport, TheFixtureGivesItsGoldenText)
{
    QTemporaryDir dir;
    auto report = FixtureReport();
    report->PrepareReport();
    TextExport filter;
    filter.ShowDialog = false;
    filter.FileName = dir.filePath(QStringLiteral("fixture.txt"));
    ASSERT_TRUE(report->Export(filter));
    // Both files are opened without the Text flag, so a difference in line ends counts too.
    QFile out(filter.FileName), golden(testsupport::FixtureDir() + QStringLiteral("/fixtures/fixture.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QString::fromUtf8(golden.readAll()));
}

TEST(ReportTiffExport, ThreePagesAtTheResolutionThatMatchThePdfExport)
{
    QTemporaryDir dir;
    auto report = FixtureReport();
    report->PrepareReport();
    TiffExport tiff;
    tiff.ShowDialog = false;
    // The default resolution is pinned here because the sizes and the comparison below are worked
    // out for it.
    EXPECT_EQ(tiff.Resolution, 150);
    tiff.FileName = dir.filePath(QStringLiteral("fixture.tif"));
    ASSERT_TRUE(report->Export(tiff));
    const ToolResult info = RunTool(QStringLiteral("tiffinfo"), {tiff.FileName});
    EXPECT_EQ(info.Out.count(QLatin1String("TIFF Directory")), 3) << info.Out.toStdString();
    EXPECT_EQ(info.Out.count(QLatin1String("Resolution: 150, 150 pixels/inch")), 3);
    EXPECT_EQ(info.Out.count(QLatin1String("Compression Scheme: LZW")), 3);
    // The page is 794 x 1123 pixels at 96 dpi. Times 150 / 96 that is 1240.6 x 1754.7, rounded up
    // to whole pixels.
    EXPECT_EQ(info.Out.count(QLatin1String("Image Width: 1241 Image Length: 1755")), 3);

    TKorReportExportPDF pdf;
    pdf.ShowDialog = false;
    pdf.Dpi = 150;
    pdf.FileName = dir.filePath(QStringLiteral("fixture.pdf"));
    ASSERT_TRUE(report->Export(pdf));
    // The page is drawn at the resolution of the TIFF so that the two images can be laid over each
    // other. With -singlefile the output is named pdf1.png, without a page number, and compare
    // opens it under that name.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                         pdf.FileName, dir.filePath(QStringLiteral("pdf1"))});
    // "[0]" picks the first page of the TIFF and "null:" drops the difference image. The metric
    // arrives on the error stream, hence Err below.
    const ToolResult compare = RunTool(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("RMSE"),
                                                                   tiff.FileName + QStringLiteral("[0]"), dir.filePath(QStringLiteral("pdf1.png")),
                                                                   QStringLiteral("null:")});
    // "1234.5 (0.0188)": the normalised error in brackets.
    const double rmse = compare.Err.section(u'(', 1).section(u')', 0, 0).toDouble();
    // A failed parse gives 0, so this bound catches a tool that did not run or printed something
    // else.
    EXPECT_GT(rmse, 0) << compare.Err.toStdString();
    EXPECT_LT(rmse, 0.05) << compare.Err.toStdString();
}

TEST(ReportTiffExport, CancelOnPageTwoLeavesNoFile)
{
    QTemporaryDir dir;
    auto report = FixtureReport();
    report->PrepareReport();
    // The flag is written on each call and turns true when page 2 is reported.
    report->OnProgress = [&](ProgressType, int done) { report->Terminated = done == 2; };
    {
        // The filter lets go of its partial file when it goes, as after a failed call.
        TiffExport tiff;
        tiff.ShowDialog = false;
        tiff.Resolution = 30;
        tiff.FileName = dir.filePath(QStringLiteral("cancelled.tif"));
        EXPECT_FALSE(report->Export(tiff));
        // The filter still exists here, so the target name must be free even before its destructor
        // runs.
        EXPECT_FALSE(QFile::exists(tiff.FileName));
    }
    // Hidden files are listed as well, so a leftover under another name would also show.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(ReportPreview, ShowsTheWholePageFirstFindsTextsAndExportsThroughTheRegisteredFilters)
{
    auto report = FixtureReport();
    report->PrepareReport();
    PreviewWindow preview(*report);
    preview.resize(700, 600);
    preview.show();
    // Pending show and layout events are handled first, since the zoom depends on the final size
    // of the page area.
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.Zoom(), ZoomMode::WholePage);
    EXPECT_EQ(preview.PageCount(), 3);
    EXPECT_EQ(preview.Navigator()->count(), 3);
    EXPECT_EQ(preview.Outline()->topLevelItemCount(), 3);
    // The whole page fits the page area.
    const QWidget* area = preview.findChild<QScrollArea*>(QStringLiteral("PageArea"))->viewport();
    const double zoom = preview.ZoomFactor();
    EXPECT_LE(794 * zoom, area->width());
    EXPECT_LE(1123 * zoom, area->height());
    // The lower bound keeps a needlessly small page from passing: at this window size the height
    // decides the zoom.
    EXPECT_GT(1123 * zoom, area->height() - 40);
    const QImage shot = preview.grab().toImage();
    if (!qEnvironmentVariableIsEmpty("FOTARIUM_SCREENSHOT_DIR"))
        shot.save(qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR") + QStringLiteral("/report-preview.png"));
    // The page is white paper on the grey area, with the red picture on it.
    const QPoint corner = area->mapTo(&preview, QPoint(0, 0));
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 50 && c.blue() < 50;
        }
    // The view is 96 x 192 but its picture is square, so 96 x 96 pixels are red at full size. At a
    // zoom of 0.5 that would be 2304, give or take 461.
    EXPECT_NEAR(red, 96 * 96 * zoom * zoom, 96 * 96 * zoom * zoom * 0.2);
    EXPECT_EQ(shot.pixelColor(corner + QPoint(2, 2)), QColor(0x80, 0x80, 0x80));

    // Find goes on from the last hit, over the pages, and back to the start.
    for (int page : {0, 1, 2, 0}) {
        // The memo says "Rechts", so the search ignores case. The fourth call wraps to page 0.
        ASSERT_TRUE(preview.Find(QStringLiteral("rechts")));
        EXPECT_EQ(preview.PageIndex(), page);
        EXPECT_EQ(preview.FoundRect(), QRectF(40, 400, 400, 30));
    }
    EXPECT_FALSE(preview.Find(QStringLiteral("Nirgends")));
    // An index past the end settles on the last page.
    preview.SetPageIndex(7);
    EXPECT_EQ(preview.PageIndex(), 2);
    preview.SetZoom(ZoomMode::Percent, 100);
    EXPECT_DOUBLE_EQ(preview.ZoomFactor(), 1);

    QTemporaryDir dir;
    QStringList names;
    for (const ExportFilterEntry& entry : ExportFilters()) {
        names << entry.Description;
        const QString file = dir.filePath(QStringLiteral("quick.") + entry.Extension);
        EXPECT_TRUE(preview.ExportTo(entry, file)) << entry.Description.toStdString();
        EXPECT_GT(QFileInfo(file).size(), 0);
    }
    EXPECT_EQ(names, QStringList({QStringLiteral("Kor PDF Export"), QStringLiteral("Simple text file"), QStringLiteral("TIFF image")}));
    EXPECT_EQ(printtest::PdfPageCount(dir.filePath(QStringLiteral("quick.pdf"))), 3);

    // Cancel in the progress window on page 2 of 3 leaves no file, for each filter.
    int shown = 0;
    report->OnProgress = [&](ProgressType, int done) {
        auto* progress = preview.findChild<QProgressDialog*>(QStringLiteral("ReportProgress"));
        shown += progress != nullptr;
        if (progress && done == 2)
            progress->cancel();
    };
    QTemporaryDir cancelled;
    for (const ExportFilterEntry& entry : ExportFilters())
        EXPECT_FALSE(preview.ExportTo(entry, cancelled.filePath(QStringLiteral("cancelled.") + entry.Extension)));
    // Each of the three filters reports pages 1 and 2 with the window present, and no call follows
    // the cancel: 3 x 2.
    EXPECT_EQ(shown, 6);
    EXPECT_TRUE(QDir(cancelled.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(report->Terminated && report->IsPrintingOrExporting());
}
