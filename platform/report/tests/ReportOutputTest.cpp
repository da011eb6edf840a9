// Printing the fixture on the PDF file printer, and the text and TIFF exports judged by
// their readers (the golden text, tiffinfo, ImageMagick's compare against the PDF export).

#include "platform/print/tests/PrintTestSupport.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/ReportPrint.h"
#include "platform/report/ReportTextExport.h"
#include "platform/report/tests/ReportPdfTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace reporttest;

TEST(ReportPrint, PageListsAreReadInTheirOrderAndBadPartsRefused)
{
    const struct {
        const char* Text;
        std::vector<int> Pages;
    } cases[] = {{"", {0, 1, 2, 3, 4}}, {"2-3", {1, 2}}, {"5, 1", {4, 0}}, {"4-", {3, 4}}, {"-2", {0, 1}}, {"3-9", {2, 3, 4}}, {"7", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(ParsePageList(QString::fromLatin1(c.Text), 5), c.Pages) << c.Text;
    for (const char* bad : {"x", "0", "3-1", "1;2"})
        EXPECT_THROW(ParsePageList(QString::fromLatin1(bad), 5), EReportError) << bad;
}

TEST(ReportPrint, APageListWithCollatedCopiesPrintsThePagesInTurnOnThePdfPrinter)
{
    printtest::TScopedPrinters printers(true);
    auto report = FixtureReport();
    report->PrepareReport();
    int steps = 0;
    report->OnProgress = [&](ProgressType type, int) { steps += type == ProgressType::Printing; };
    for (const bool collate : {true, false}) {
        PrintOptions options;
        options.PageList = QStringLiteral("2-3");
        options.Copies = 2;
        options.Collate = collate;
        options.Title = QStringLiteral("Bildbericht");
        ASSERT_TRUE(PrintReport(*report, options, platform::print::GetPrinter()));
        ASSERT_EQ(printtest::PdfPageCount(printers.File()), 4);
        QStringList order;
        for (int page = 1; page <= 4; ++page)
            order << printtest::PdfText(printers.File(), page).section(QStringLiteral("Seite "), 1).section(u'\n', 0, 0).trimmed();
        EXPECT_EQ(order.join(u','), collate ? QStringLiteral("2,3,2,3") : QStringLiteral("2,2,3,3"));
        EXPECT_TRUE(printtest::RunTool(QStringLiteral("pdfinfo"), {printers.File()}).contains(QLatin1String("Bildbericht")));
    }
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
    EXPECT_EQ(tiff.Resolution, 150);
    tiff.FileName = dir.filePath(QStringLiteral("fixture.tif"));
    ASSERT_TRUE(report->Export(tiff));
    const ToolResult info = RunTool(QStringLiteral("tiffinfo"), {tiff.FileName});
    EXPECT_EQ(info.Out.count(QLatin1String("TIFF Directory")), 3) << info.Out.toStdString();
    EXPECT_EQ(info.Out.count(QLatin1String("Resolution: 150, 150 pixels/inch")), 3);
    EXPECT_EQ(info.Out.count(QLatin1String("Compression Scheme: LZW")), 3);
    EXPECT_EQ(info.Out.count(QLatin1String("Image Width: 1241 Image Length: 1755")), 3);

    TKorReportExportPDF pdf;
    pdf.ShowDialog = false;
    pdf.Dpi = 150;
    pdf.FileName = dir.filePath(QStringLiteral("fixture.pdf"));
    ASSERT_TRUE(report->Export(pdf));
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                         pdf.FileName, dir.filePath(QStringLiteral("pdf1"))});
    const ToolResult compare = RunTool(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("RMSE"),
                                                                   tiff.FileName + QStringLiteral("[0]"), dir.filePath(QStringLiteral("pdf1.png")),
                                                                   QStringLiteral("null:")});
    // "1234.5 (0.0188)": the normalised error in brackets.
    const double rmse = compare.Err.section(u'(', 1).section(u')', 0, 0).toDouble();
    EXPECT_GT(rmse, 0) << compare.Err.toStdString();
    EXPECT_LT(rmse, 0.05) << compare.Err.toStdString();
}

TEST(ReportTiffExport, CancelOnPageTwoLeavesNoFile)
{
    QTemporaryDir dir;
    auto report = FixtureReport();
    report->PrepareReport();
    report->OnProgress = [&](ProgressType, int done) { report->Terminated = done == 2; };
    {
        // The filter lets go of its partial file when it goes, as after a failed call.
        TiffExport tiff;
        tiff.ShowDialog = false;
        tiff.Resolution = 30;
        tiff.FileName = dir.filePath(QStringLiteral("cancelled.tif"));
        EXPECT_FALSE(report->Export(tiff));
        EXPECT_FALSE(QFile::exists(tiff.FileName));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
