// A 200-page report with two camera-sized JPEG pictures and a few texts per page written
// into each office format, beside the PDF export of the same report and LibreOffice
// converting the same ODT to PDF. Each row checks its file (pictures or pages).

#include "bench/BenchApplication.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/Report.h"
#include "platform/report/ReportOfficeExport.h"
#include "platform/zip/ZipArchive.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

using namespace platform::report;

namespace {

// Check expects Pages * PerPage = 400 pictures in an exported file.
constexpr int Pages = 200;
constexpr int PerPage = 2;

// Encoded once and kept, so the reports of all rows share the same JPEG bytes and encoding is not
// part of an export's time.
const std::vector<QByteArray>& Pictures()
{
    static const std::vector<QByteArray> pictures = [] {
        std::vector<QByteArray> list;
        for (int i = 0; i < PerPage; ++i) {
            QImage image(2400, 1600, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                // Format_RGB32 stores four bytes a pixel, which is what lets a scan line be
                // written as QRgb values.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                // The index i shifts red and blue, so the two pictures differ. For x = 100, y =
                // 70, i = 1 the pixel is red 10 + 60 = 70, green 10 + 9 = 19, blue 34 + 40 = 74.
                for (int x = 0; x < image.width(); ++x)
                    line[x] = qRgb((x / 10 + i * 60) % 256, (y / 7 + x % 13) % 256, ((x ^ y) + i * 40) % 256);
            }
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 90);
            list.push_back(bytes);
        }
        return list;
    }();
    return pictures;
}

// Builds the report without a data set: one band repeated by its row count, a row to a page. It is
// prepared here, ahead of the callers' timed loops.
std::unique_ptr<Report> PictureReport()
{
    auto report = std::make_unique<Report>();
    ReportPage& page = report->AddPage();
    auto band = std::make_unique<Band>(BandType::MasterData);
    // The second picture ends at 60 + 480 + 460 = 1000, exactly the band's height; a third would
    // need a taller band or smaller pictures.
    band->Height = 1000;
    band->RowCount = Pages;
    for (int i = 0; i < PerPage; ++i) {
        auto picture = std::make_unique<PictureView>();
        picture->Left = 20;
        picture->Top = 60 + i * 480;
        picture->Width = 650;
        picture->Height = 460;
        picture->Center = true;
        picture->SetPictureData(Pictures()[size_t(i)]);
        band->Objects.push_back(std::move(picture));
        auto memo = std::make_unique<MemoView>();
        memo->Left = 20;
        memo->Top = 20 + i * 480;
        memo->Width = 650;
        memo->Height = 30;
        // Only %1 is filled in here; [Page#] is left for the report to resolve on each page.
        memo->Text = QStringLiteral("Bild %1 auf Seite [Page#]").arg(i + 1);
        band->Objects.push_back(std::move(memo));
    }
    page.Bands.push_back(std::move(band));
    report->PrepareReport();
    return report;
}

// Waits up to 30 minutes and returns what the program printed. A program that cannot be started
// yields an empty text, which the callers' checks then turn into an error.
QString Tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(1800000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The values index Extensions and are the benchmark's arguments from Pptx to Pdf. A new format has
// to go between those two, at the same place in both lists, and needs a case in Make.
enum Kind { Pptx, Xlsx, Ods, Odt, Rtf, Pdf };
const char* const Extensions[] = {"pptx", "xlsx", "ods", "odt", "rtf", "pdf"};

std::unique_ptr<ExportFilter> Make(int kind)
{
    switch (kind) {
    case Pptx: return std::make_unique<TKorReportExportPowerpoint>();
    case Xlsx: return std::make_unique<ReportSpreadsheetExport>(ReportSpreadsheetExport::Format::Xlsx);
    case Ods: return std::make_unique<ReportSpreadsheetExport>(ReportSpreadsheetExport::Format::Ods);
    case Odt: return std::make_unique<ReportTextDocumentExport>();
    case Rtf: return std::make_unique<ReportRtfExport>();
    default: {
        auto pdf = std::make_unique<TKorReportExportPDF>();
        pdf->Dpi = 300; // as the report dialog saves PDF
        return pdf;
    }
    }
}

// Counts the pictures in the way each format stores them. The zip formats must hold an entry for
// each use: a filter that stored the two distinct pictures once and referred to them would fail
// with 2 instead of 400.
void Check(benchmark::State& state, int kind, const QString& file)
{
    int pictures = 0;
    if (kind == Rtf) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        pictures = int(f.readAll().count("\\jpegblip"));
    } else if (kind == Pdf) {
        // The list starts with two heading lines, so 400 pictures give 402 line ends. Empty output
        // gives -2 and fails the check as well.
        pictures = Tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).count(u'\n') - 2;
    } else {
        // Each match adds 1. The Office formats keep media/ below a folder of their own, so it is
        // looked for anywhere in the name, while the OpenDocument formats have Pictures/ at the
        // top.
        for (const auto& e : platform::zip::ZipReader(file).Entries())
            pictures += e.Name.contains(QLatin1String("media/")) || e.Name.startsWith(QLatin1String("Pictures/"));
    }
    if (pictures != Pages * PerPage)
        state.SkipWithError("the file does not hold every picture");
    state.counters["MB"] = QFile(file).size() / 1e6;
}

// One row per format, chosen by the benchmark's argument. The report is built before the loop and
// the file checked after it, so the time covers making the filter and exporting.
void BM_ReportExport(benchmark::State& state)
{
    BenchApplication("bench_reportoffice");
    auto report = PictureReport();
    QTemporaryDir dir;
    const int kind = int(state.range(0));
    const QString file = dir.filePath(QStringLiteral("report.") + QLatin1String(Extensions[kind]));
    state.SetLabel(Extensions[kind]);
    for (auto _ : state) {
        std::unique_ptr<ExportFilter> filter = Make(kind);
        // Dialog and progress are off so that the run needs nobody at the screen.
        filter->ShowDialog = false;
        filter->ShowProgress = false;
        filter->FileName = file;
        if (!report->Export(*filter))
            state.SkipWithError("export failed");
    }
    Check(state, kind, file);
}
BENCHMARK(BM_ReportExport)->DenseRange(Pptx, Pdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// LibreOffice's own conversion of the same ODT to PDF (its start included).
void BM_LibreOfficeOdtToPdf(benchmark::State& state)
{
    // The ODT comes from the same report and the program's own export, written before the timing
    // starts.
    BenchApplication("bench_reportoffice");
    auto report = PictureReport();
    QTemporaryDir dir;
    const QString odt = dir.filePath(QStringLiteral("report.odt"));
    {
        ReportTextDocumentExport filter;
        filter.FileName = odt;
        report->Export(filter);
    }
    // The option takes a URL, not a path. A profile of its own keeps the run apart from the user's
    // settings and from a LibreOffice already open.
    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
    // A first run makes the profile, so the timed run does not.
    Tool(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                     QStringLiteral("--terminate_after_init")});
    for (auto _ : state)
        Tool(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                         QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                                         dir.path(), odt});
    // The converter names its output after the source, so report.odt becomes report.pdf in the
    // output folder.
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    // The blanks have to match pdfinfo's column layout exactly. If the conversion failed, there is
    // no such line and the row is marked as an error.
    if (!Tool(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("Pages:           %1").arg(Pages)))
        state.SkipWithError("LibreOffice wrote no PDF of every page");
    state.counters["MB"] = QFile(pdf).size() / 1e6;
}
BENCHMARK(BM_LibreOfficeOdtToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
