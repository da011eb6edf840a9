// The web album's pages: a design of 100 pages of 1024 x 768 with six graphics each (every
// graphic a 1600 x 1200 JPEG drawn into its box, one named logo on every page) written as
// HTML pages with their cut-out pictures, on one core and on all.
//
// Every row checks its output: 100 pages and 501 pictures (the logo once).

#include "BenchApplication.h"
#include "BenchThreads.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "modules/photobook/design/SourceProcessors.h"
#include "modules/webalbum/OrvelinaDesign.h"
#include "platform/xml/XmlDom.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>


namespace {

// Supplies a design from XML held in memory, in place of one read from a file. Pages builds that
// XML, hands this processor to the HTML processor as its source, then times running it and writing
// the pages. One instance serves every pass.
class TFixedDesign : public TCustomProcessor {
public:
    explicit TFixedDesign(QByteArray Xml) : xml_(std::move(Xml)) {}
    // Parses the kept XML anew on each call, so a further run starts from a fresh document.
    int Process() override
    {
        TCustomProcessor::Process();
        SetDocument(platform::xml::XmlDocument::Parse(xml_));
        return 0;
    }

private:
    QByteArray xml_;
};

void Pages(benchmark::State& State, bool OneCore)
{
    BenchApplication("bench_webalbum");
    StartupGdiplus();
    // Must outlive the loop: the layers name these files by path, and the directory is deleted
    // with this object.
    QTemporaryDir pictures;
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        // Gives each file its own colour, from (0, 200, 90) for the first to (200, 50, 90) for the
        // last.
        image.fill(qRgb(40 * i, 200 - 30 * i, 90));
        files << pictures.filePath(QStringLiteral("p%1.jpg").arg(i));
        image.save(files.back(), "JPEG", 90);
    }
    QByteArray xml = "<orvelina-design>";
    for (int p = 0; p < 100; ++p) {
        xml += "<page id='p" + QByteArray::number(p) + "'>";
        // Three columns by two rows: graphic 4 is in column 1, row 1, at left 350, top 390. The
        // last column ends at 1000 and the lower row at 750, inside the page.
        for (int g = 0; g < 6; ++g)
            xml += "<graphic " + QByteArray(g == 0 ? "name='logo' " : "") + "left='" + QByteArray::number(20 + (g % 3) * 330) +
                   "' top='" + QByteArray::number(20 + (g / 3) * 370) +
                   "' width='320' height='360' border-width='2'><layer source='" + files[g].toUtf8() + "'/></graphic>";
        xml += "<text left='20' top='740' width='600' height='20' value='Seite " + QByteArray::number(p) + "'/></page>";
    }
    xml += "</orvelina-design>";
    // Declared before the loop because html is given only its address.
    TFixedDesign design(xml);
    TAffinity affinity(OneCore);
    for (auto _ : State) {
        QTemporaryDir out;
        TOVDHTMLProcessor html;
        html.SetProcessor(&design);
        html.SetPageSize(1024, 768);
        html.SetThreadCount(OneCore ? 1 : 0);
        html.Run();
        html.WritePages(out.path(), 80);
        // Counting the files is kept out of the measured time.
        State.PauseTiming();
        const int pages = QDir(out.path()).entryList({QStringLiteral("*.html")}, QDir::Files).size();
        const int made = QDir(out.filePath(QStringLiteral("images"))).entryList({QStringLiteral("*.jpg")}, QDir::Files).size();
        State.ResumeTiming();
        // Five unnamed graphics on each of 100 pages make 500 pictures, and the shared logo adds
        // one.
        if (pages != 100 || made != 501) {
            State.SkipWithError("pages or pictures missing");
            break;
        }
    }
    State.counters["threads"] = OneCore ? 1 : QThread::idealThreadCount();
    // Multiplied by the number of passes and divided by the time: one pass of 2 s gives 50 pages
    // per second.
    State.counters["pages_per_s"] = benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Real time, because the main thread's CPU time would leave out work done on other threads.
BENCHMARK_CAPTURE(Pages, OneCore, true)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(Pages, AllCores, false)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
