// A 200-page report with four camera-sized JPEG pictures per page written as PDF at 300
// dpi, with the pictures prepared on one core and on all; beside it img2pdf packing the
// same 800 pictures into a PDF. Each row checks its file (pages and images).

#include "bench/BenchApplication.h"
#include "platform/report/KorReportExportPDF.h"
#include "platform/report/Report.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace platform::report;

namespace {

// Times PDF export of a prepared report beside an external packer, both fed from one set of four
// JPEG byte arrays that Pictures builds on first use. The report is built and prepared before the
// timed loop, so its rows measure Export alone; the packer's row writes its input files first and
// then times the process. Check reads the finished PDF back through pdfinfo and pdfimages once
// timing is over, so those tools have to be installed.
constexpr int Pages = 200;
constexpr int PerPage = 4;

// Camera-like pictures: 2400 x 1600, gradients and fine detail, JPEG quality 90.
const std::vector<QByteArray>& Pictures()
{
    // Built on the first call and kept for the process. Both benchmarks make that call ahead of
    // their timed loops, so drawing and encoding are not measured.
    static const std::vector<QByteArray> pictures = [] {
        std::vector<QByteArray> list;
        for (int i = 0; i < PerPage; ++i) {
            QImage image(2400, 1600, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                // Format_RGB32 stores a pixel as one QRgb, which is what allows a row to be filled
                // through this pointer.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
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

std::unique_ptr<Report> PictureReport()
{
    auto report = std::make_unique<Report>();
    ReportPage& page = report->AddPage();
    auto band = std::make_unique<Band>(BandType::MasterData);
    // Check expects as many pages as the band has rows, so one row has to take up a page: the
    // lower pictures end at 480 + 460 = 940, inside this height.
    band->Height = 1000;
    band->RowCount = Pages;
    for (int i = 0; i < PerPage; ++i) {
        auto picture = std::make_unique<PictureView>();
        // Two columns by two rows: picture 3 gets 3 % 2 = 1 and 3 / 2 = 1, so it sits at 360, 480.
        // The sizes below leave gaps of 10 across and 20 down.
        picture->Left = (i % 2) * 360;
        picture->Top = (i / 2) * 480;
        picture->Width = 350;
        picture->Height = 460;
        picture->Center = true;
        picture->SetPictureData(Pictures()[size_t(i)]);
        band->Objects.push_back(std::move(picture));
    }
    page.Bands.push_back(std::move(band));
    report->PrepareReport();
    return report;
}

QString Tool(const QString& program, const QStringList& args)
{
    // Waits ten minutes at most. A program that cannot start gives an empty string, which the
    // callers' checks then report as a mismatch.
    QProcess p;
    p.start(program, args);
    p.waitForFinished(600000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void Check(benchmark::State& state, const QString& pdf, int images)
{
    const QString info = Tool(QStringLiteral("pdfinfo"), {pdf});
    // The listing opens with two header lines, so 800 pictures give 802 line ends.
    const int rows = Tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).count(u'\n') - 2;
    // The spaces after the label have to match pdfinfo's column padding exactly.
    if (!info.contains(QStringLiteral("Pages:           %1").arg(Pages)) || rows != images)
        state.SkipWithError("the PDF does not hold the pages and pictures");
    state.counters["MB"] = QFile(pdf).size() / 1e6;
}

void BM_ReportToPdf300Dpi(benchmark::State& state)
{
    BenchApplication("bench_reportpdf");
    auto report = PictureReport();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        TKorReportExportPDF filter;
        filter.ShowDialog = false;
        filter.ShowProgress = false;
        filter.Dpi = 300;
        filter.Threads = int(state.range(0));
        filter.FileName = pdf;
        if (!report->Export(filter))
            state.SkipWithError("export failed");
    }
    Check(state, pdf, Pages * PerPage);
}
// 1: the writer alone; 0: every core.
BENCHMARK(BM_ReportToPdf300Dpi)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Img2PdfSamePictures(benchmark::State& state)
{
    QTemporaryDir dir;
    QStringList args;
    for (int i = 0; i < PerPage; ++i) {
        const QString file = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        // The file closes at the end of each pass, so its bytes are on disk before img2pdf opens
        // it.
        f.write(Pictures()[size_t(i)]);
    }
    // The four paths are repeated 200 times, giving 800 arguments in the same order as the
    // report's pictures.
    for (int p = 0; p < Pages; ++p)
        for (int i = 0; i < PerPage; ++i)
            args << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
    const QString pdf = dir.filePath(QStringLiteral("img2pdf.pdf"));
    args << QStringLiteral("-o") << pdf;
    for (auto _ : state)
        Tool(QStringLiteral("img2pdf"), args);
    // img2pdf makes one page per picture.
    const QString info = Tool(QStringLiteral("pdfinfo"), {pdf});
    if (!info.contains(QStringLiteral("Pages:           %1").arg(Pages * PerPage)))
        state.SkipWithError("img2pdf wrote no PDF");
    state.counters["MB"] = QFile(pdf).size() / 1e6;
}
// The work happens in a child process, so wall time is what counts here.
BENCHMARK(BM_Img2PdfSamePictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
