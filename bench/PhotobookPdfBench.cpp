// The photobook's PDF: 24 pages of 270 x 204 mm at 300 dpi, each laid out with six
// 24-megapixel JPEGs (6000 x 4000), rendered, encoded as JPEG of quality 75 and written,
// through the whole save run (progress window, pages on the item runner), on one core and
// on all; beside img2pdf packing the same 24 page JPEGs (taken out of our PDF with
// pdfimages -j) into a PDF, which is the writing alone without any rendering.
//
// Every row checks its output: a PDF of 24 pages (pdfinfo). peak_MiB is the peak resident
// memory (ours: the process; img2pdf: its process); it means something for a row run alone
// (--benchmark_filter). The pictures come from FOTARIUM_PHOTOBOOK_JPEGS (made there with
// ImageMagick when empty; about 1.3 GB for the 144 files).

#include "BenchApplication.h"
#include "BenchThreads.h"
#include "MadeJpegs.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/presentation/OrvelinaTemplate.h"
#include "controls/dialogs/Progress.h"
#include "modules/photobook/PhotobookOutput.h"
#include "platform/xml/XmlDom.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr int Pages = 24;
constexpr int PerPage = 6;

const QStringList& Pictures()
{
    static const QStringList files = [] {
        QStringList all = JpegFiles("FOTARIUM_PHOTOBOOK_JPEGS", [](const QString& Folder) {
            MakeJpegs(Folder, 11, Pages * PerPage, [](int) { return QStringLiteral("6000x4000"); },
                      [](int i) { return QStringLiteral("DSC_%1.jpg").arg(i, 4, 10, QChar(u'0')); });
        });
        return all.mid(0, Pages * PerPage);
    }();
    return files;
}

// A design of 24 pages, each a grid of three by two pictures given by file name.
QByteArray DesignXsl()
{
    QString pages;
    for (int p = 0; p < Pages; ++p) {
        pages += QStringLiteral("<page>");
        for (int i = 0; i < PerPage; ++i) {
            const int col = i % 3, row = i / 3;
            pages += QStringLiteral("<graphic left=\"{%1 * $page-width div 3}\" top=\"{%2 * $page-height div 2}\" "
                                    "width=\"{$page-width div 3}\" height=\"{$page-height div 2}\">"
                                    "<layer source=\"%3\" left=\"{%1 * $page-width div 3}\" top=\"{%2 * $page-height div 2}\" "
                                    "width=\"{$page-width div 3}\" height=\"{$page-height div 2}\"/></graphic>")
                         .arg(col)
                         .arg(row)
                         .arg(Pictures()[p * PerPage + i].toHtmlEscaped());
        }
        pages += QStringLiteral("</page>");
    }
    return QStringLiteral("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                          "<xsl:param name=\"page-width\" select=\"800\"/><xsl:param name=\"page-height\" select=\"600\"/>"
                          "<xsl:template match=\"/\"><orvelina-design>%1</orvelina-design></xsl:template>"
                          "</xsl:stylesheet>")
        .arg(pages)
        .toUtf8();
}

const QString& TemplateFile()
{
    static QTemporaryDir dir;
    static const QString file = [] {
        const QString f = dir.filePath(QStringLiteral("Bench.ovt"));
        platform::zip::ZipWriter w(f);
        w.AddData(QStringLiteral("tmps"), QByteArray("<?xml version=\"1.0\"?><template name=\"Bench\">"
                                                     "<design family=\"2\" mode=\"1\" name=\"Grid\" source=\"grid.xsl\"/>"
                                                     "</template>"));
        w.AddData(QStringLiteral("grid.xsl"), DesignXsl());
        w.Close();
        return f;
    }();
    return file;
}

int PdfPageCount(const QString& File)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {File});
    p.waitForFinished(-1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

ComPtr<TOutput> MakeOutput()
{
    ComPtr<TOutput> output(new TOutput(nullptr));
    output->SetTemplates({ComPtr<IOrvelinaTemplate>(TOrvelinaTemplate::Create(TemplateFile()))});
    TGeneralConfig config;
    config.DesignTemplate = TemplateFile();
    config.VariantMode = QStringLiteral("1");
    config.VariantName = QStringLiteral("Grid");
    output->SetConfig(config);
    // The design names its pictures itself: the album document is only there to be transformed.
    output->XslProcessor().XMLDoc =
        std::make_shared<platform::xml::XmlDocument>(platform::xml::XmlDocument::ParseText(QStringLiteral("<album/>")));
    output->Render();
    output->OnProgress = [](TProgress& Progress) { Progress.Form()->StartTimer->setInterval(0); };
    return output;
}

// Our PDF of the 24 pages, kept for the peer's page JPEGs.
QString& OurPdf()
{
    static QTemporaryDir dir;
    static QString file = dir.filePath(QStringLiteral("ours.pdf"));
    return file;
}

void MakePdf(benchmark::State& State, bool OneCore)
{
    BenchApplication("bench_photobookpdf");
    StartupGdiplus();
    Pictures();
    TAffinity affinity(OneCore);
    int threads = 0;
    for (auto _ : State) {
        ComPtr<TOutput> output = MakeOutput();
        if (output->PrintProcessor().GetPageCount() != Pages) {
            State.SkipWithError("the design did not lay out 24 pages");
            break;
        }
        threads = QThread::idealThreadCount();
        bool ok = false;
        const QString file = OurPdf();
        QFile::remove(file);
        output->RunProgress(QStringLiteral("Generating Photobook"), 2, true,
                            [&] { ok = output->MakePDF(file, 0, 300, Pages); });
        if (!ok || PdfPageCount(file) != Pages) {
            State.SkipWithError("the PDF does not hold 24 pages");
            break;
        }
    }
    State.counters["threads"] = threads;
    State.counters["pages_per_s"] = benchmark::Counter(double(Pages), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["peak_MiB"] = PeakMiB(RUSAGE_SELF);
}

void Img2pdf(benchmark::State& State)
{
    if (QStandardPaths::findExecutable(QStringLiteral("img2pdf")).isEmpty()) {
        State.SkipWithError("img2pdf missing (scripts/install-deps)");
        return;
    }
    if (!QFileInfo::exists(OurPdf())) {
        State.SkipWithError("run a MakePdf row first: its page JPEGs are the peer's input");
        return;
    }
    QTemporaryDir pages;
    QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-j"), OurPdf(), pages.filePath(QStringLiteral("p"))});
    QStringList files;
    for (const QString& name : QDir(pages.path()).entryList({QStringLiteral("p-*.jpg")}, QDir::Files, QDir::Name))
        files << pages.filePath(name);
    if (files.size() != Pages) {
        State.SkipWithError("our PDF did not give 24 page JPEGs");
        return;
    }
    // Its peak is read by GNU time: the children's peak of getrusage also counts the
    // ImageMagick processes that made the pictures.
    const bool timed = !QStandardPaths::findExecutable(QStringLiteral("time"), {QStringLiteral("/usr/bin")}).isEmpty();
    double peak = 0;
    for (auto _ : State) {
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("peer.pdf"));
        const QString memory = out.filePath(QStringLiteral("peak.txt"));
        // The same page size as ours: 270 x 204 mm.
        const QStringList args = QStringList{QStringLiteral("--pagesize"), QStringLiteral("270mmx204mm"),
                                             QStringLiteral("-o"), file} + files;
        const int exit = timed ? QProcess::execute(QStringLiteral("/usr/bin/time"),
                                                   QStringList{QStringLiteral("-f"), QStringLiteral("%M"),
                                                               QStringLiteral("-o"), memory, QStringLiteral("img2pdf")} +
                                                       args)
                               : QProcess::execute(QStringLiteral("img2pdf"), args);
        if (exit != 0 || PdfPageCount(file) != Pages) {
            State.SkipWithError("img2pdf failed or wrote the wrong page count");
            break;
        }
        QFile f(memory);
        if (f.open(QIODevice::ReadOnly))
            peak = f.readAll().trimmed().toDouble() / 1024.0;
    }
    State.counters["pages_per_s"] = benchmark::Counter(double(Pages), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["peak_MiB"] = peak;
}

} // namespace

BENCHMARK_CAPTURE(MakePdf, OneCore, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(MakePdf, AllCores, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(Img2pdf)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
