// The photobook's preview of a design page: a 3189 x 2409 page (270 x 204 mm at 300 dpi)
// with six picture layers of 24-megapixel JPEGs (6000 x 4000), previewed in 800 x 600:
// - one page: the preview picture of one page, as the dialog shows it (the pictures asked
//   for at their drawn size, so the JPEGs decode at a reduced DCT scale);
// - 24 pages on one core and on all cores: previews of 24 such pages made by the frame's
//   item runner;
// - vipsthumbnail: libvips' tool decoding the same six files to the same drawn sizes, one
//   process for the six (per page), each writing a JPEG.
// Each row checks its output (a layer's middle is not white; vips' files have the size).
// peak_rss_mb is the process's peak so far; run one row at a time (--benchmark_filter) for
// each row's own peak. The pictures are made once with ImageMagick.

#include "BenchApplication.h"
#include "MadeJpegs.h"

#include "modules/frame/ItemRunner.h"
#include "modules/photobook/design/OvdProcessor.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "platform/xml/XmlDom.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

const QStringList& Pictures()
{
    static QTemporaryDir temp;
    static QStringList files = [] {
        MakeJpegs(temp.path(), 11, 6, [](int) { return QStringLiteral("6000x4000"); },
                  [](int i) { return QStringLiteral("layer%1.jpg").arg(i); });
        QStringList f;
        for (int i = 0; i < 6; ++i)
            f << temp.filePath(QStringLiteral("layer%1.jpg").arg(i));
        return f;
    }();
    return files;
}

// Six layers in two rows of three on every page.
QByteArray Design(int pages)
{
    QByteArray x = "<orvelina-design>";
    for (int p = 0; p < pages; ++p) {
        x += "<page><graphic left=\"10mm\" top=\"10mm\" width=\"250mm\" height=\"184mm\" border-width=\"1mm\">";
        for (int i = 0; i < 6; ++i) {
            const int col = i % 3, row = i / 3;
            x += "<layer source=\"" + Pictures()[(i + p) % 6].toUtf8() + "\" left=\"" + QByteArray::number(15 + col * 82)
                 + "mm\" top=\"" + QByteArray::number(15 + row * 88) + "mm\" width=\"78mm\" height=\"84mm\""
                 + (i == 4 ? " filter=\"sepia\"" : "") + "/>";
        }
        x += "</graphic><text left=\"10mm\" top=\"195mm\" width=\"250mm\" height=\"8mm\" value=\"Seite "
             + QByteArray::number(p + 1) + "\" align-horizontal=\"center\"/></page>";
    }
    return x + "</orvelina-design>";
}

class TFixedDesign : public TCustomProcessor {
public:
    explicit TFixedDesign(QByteArray Xml) : xml_(std::move(Xml)) {}
    int Process() override
    {
        SetDocument(platform::xml::XmlDocument::Parse(xml_));
        return 0;
    }

private:
    QByteArray xml_;
};

struct TSetup {
    TOVDPrintProcessor Layout;
    TFixedDesign Source;
    explicit TSetup(int pages) : Source(Design(pages))
    {
        Layout.SetPageFormat({270, 204, 0, 0, 0, 0, 300});
        Layout.SetPreviewSize(800, 600);
        Layout.SetProcessor(&Source);
        Layout.Execute();
    }
};

double PeakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Runs a program to its end; its exit code, and its own peak memory in RssMb.
int RunMeasured(const QStringList& Args, double& RssMb)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : Args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid)
        return -1;
    RssMb = double(u.ru_maxrss) / 1024.0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The middle of the first layer is the picture, not the page.
bool LooksRendered(TKorGraphic& preview)
{
    QImage image;
    preview.AssignTo(image);
    const QRgb c = image.pixel(int(image.width() * 0.17), int(image.height() * 0.25));
    return image.size() == QSize(794, 600) && c != qRgb(255, 255, 255);
}

void BM_PreviewOnePage(benchmark::State& state)
{
    BenchApplication("bench_designpreview");
    TSetup s(24);
    int page = 0;
    for (auto _ : state) {
        // Another page every time: the preview of one page is kept.
        TKorGraphic* preview = s.Layout.GetPageGraphic(page++ % 24);
        if (!preview || !LooksRendered(*preview)) {
            state.SkipWithError("preview not rendered");
            break;
        }
    }
    state.counters["peak_rss_mb"] = PeakRssMb();
}
BENCHMARK(BM_PreviewOnePage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Preview24Pages(benchmark::State& state)
{
    BenchApplication("bench_designpreview");
    TSetup s(24);
    TItemRunner runner(int(state.range(0)));
    QList<int> all;
    for (int i = 0; i < 24; ++i)
        all << i;
    for (auto _ : state) {
        int good = 0;
        s.Layout.RenderPages(all, true, runner, [&](int, std::unique_ptr<TKorGraphic>& p) {
            good += LooksRendered(*p) ? 1 : 0;
        });
        if (good != 24) {
            state.SkipWithError("previews not rendered");
            break;
        }
    }
    state.counters["threads"] = runner.ThreadCount();
    state.counters["peak_rss_mb"] = PeakRssMb();
}
// 1: one core; 0: all cores.
BENCHMARK(BM_Preview24Pages)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsthumbnailSixAtDrawnSize(benchmark::State& state)
{
    BenchApplication("bench_designpreview");
    // The drawn size of a layer in the preview: 78 x 84 mm of 270 x 204 mm in 794 x 600.
    const QSize drawn(qCeil(794 * 78 / 270.0), qCeil(600 * 84 / 204.0));
    QTemporaryDir out;
    const QStringList pictures = Pictures();
    double rss = 0;
    for (auto _ : state) {
        QStringList args{QStringLiteral("vipsthumbnail")};
        args << pictures << QStringLiteral("--size") << QStringLiteral("%1x%2!").arg(drawn.width()).arg(drawn.height())
             << QStringLiteral("-o") << out.path() + QStringLiteral("/%s.jpg");
        if (RunMeasured(args, rss) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            break;
        }
        if (QImageReader(out.path() + QStringLiteral("/layer0.jpg")).size() != drawn) {
            state.SkipWithError("vipsthumbnail gave another size");
            break;
        }
    }
    state.counters["peak_rss_mb"] = rss;
}
BENCHMARK(BM_VipsthumbnailSixAtDrawnSize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
