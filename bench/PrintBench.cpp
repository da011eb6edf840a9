// Printing to the "PDF file" printer (A4, 600 pixels per inch, margins of 100 pixels):
// - a contact print of 200 camera-size JPEGs, 5 per line with title, file name and date
//   (20 per page, 10 pages), beside ImageMagick's montage building the same grid (5 x 4
//   cells of 825 pixels with three-line labels and a title) from the same files into JPEG
//   pages, one call per sheet (each file shrunk to its cell as it is read);
// - a single-picture print of 60 prints (9 x 13, 4 per page, 15 pages).
// Each picture is decoded from its file when the page asks for it, as on a cache miss, and
// shrunk to its cell where the page does that.
//
// The pictures are read from FOTARIUM_PRINT_JPEGS (a folder of *.jpg); when that folder is
// missing or empty, 200 pictures of 3000 x 2000 and 4000 x 3000 are made there with
// ImageMagick first, so later runs use the same files. Without the variable they are made
// in a temporary folder. One iteration prints the whole job.

#include "app/dialogs/IndexPrintDlg.h"
#include "app/dialogs/PrintDlg.h"
#include "app/dialogs/tests/PrintFakes.h"
#include "platform/print/Printers.h"
#include "MadeJpegs.h"
#include "BenchApplication.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const QStringList& Files()
{
    static const QStringList files = JpegFiles("FOTARIUM_PRINT_JPEGS", [](const QString& Folder) {
        MakeJpegs(Folder, 7, 200, [](int i) { return QString(i % 2 ? "4000x3000" : "3000x2000"); },
                  [](int i) { return QString("camera_%1.jpg").arg(i, 3, 10, QLatin1Char('0')); });
    });
    return files;
}

// The picture cache on a miss: the picture decoded from its file, held until released.
class TFileCache : public TObjectLoaderStub {
public:
    QMap<int, QString> Files;
    TObject* GetObject(uint16_t, const Variant& Key, bool) override
    {
        held_ = TKorGraphic::CreateFromFile(Files.value(Key.AsInteger()), false);
        return held_.get();
    }
    void UnlockObject(uint16_t, const Variant&) override { held_.reset(); }

private:
    std::unique_ptr<TKorGraphic> held_;
};

struct TJob {
    explicit TJob(int Count)
    {
        BenchApplication("bench_print");
        const QStringList& files = Files();
        album = printtest::MakePictures(Count);
        cache = ComPtr<TFileCache>(new TFileCache);
        for (int id = 1; id <= Count; ++id) {
            const QString file = files.at((id - 1) % files.size());
            cache->Files[id] = file;
            (*album->Items)[id - 1]->File = file;
        }
        qputenv(platform::print::PdfPrinterVariable, output.filePath("print.pdf").toUtf8());
        platform::print::PdfPrinterSetup setup;
        setup.Resolution = 600;
        setup.Margins = QMarginsF(100, 100, 100, 100);
        platform::print::SetPdfPrinterSetup(setup);
        platform::print::GetPrinter().Reset();
    }
    double PdfMegabytes() const { return QFileInfo(output.filePath("print.pdf")).size() / 1e6; }

    QTemporaryDir output;
    ComPtr<printtest::TAlbumPictures> album;
    ComPtr<TFileCache> cache;
};

void ContactPrint(benchmark::State& state)
{
    TJob job(200);
    TContactPrint print;
    print.FontFamily = QStringLiteral("DejaVu Sans");
    print.Pictures.SetObjectLoader(job.cache.Get());
    print.Pictures.SetPictures(job.album.Get());
    print.PerLine = 5;
    print.Captions.Title = print.Captions.FileName = print.Captions.Date = true;
    print.ComputeLayout();
    for (auto _ : state)
        print.Print(nullptr, nullptr);
    state.counters["pages"] = print.PageCount();
    state.counters["pdf_MB"] = job.PdfMegabytes();
}

void MontageContactSheet(benchmark::State& state)
{
    const QStringList& files = Files();
    QTemporaryDir output;
    for (auto _ : state) {
        // One sheet of 20 per call: all sheets of one call would not fit into ImageMagick's
        // default memory limits.
        for (int sheet = 0; sheet * 20 < 200; ++sheet) {
            QStringList arguments = {"-density", "600", "-units", "PixelsPerInch", "-font", "DejaVu-Sans",
                                     "-pointsize", "8", "-title", "Contact print", "-label", "%t\\n%f\\n%wx%h"};
            // Each file shrunk to its cell as it is read, as the contact print shrinks it to
            // its drawn size.
            for (const QString& file : files.mid(sheet * 20, 20))
                arguments << file + "[825x825]";
            arguments << QStringList{"-tile", "5x4", "-geometry", "825x825+79+79", "-quality", "90",
                                     output.filePath(QString("page-%1.jpg").arg(sheet + 1, 2, 10, QLatin1Char('0')))};
            QProcess montage;
            montage.start("montage", arguments);
            montage.waitForFinished(-1);
            if (montage.exitCode() != 0) {
                state.SkipWithError(montage.readAllStandardError().constData());
                return;
            }
        }
    }
    state.counters["pages"] = double(QDir(output.path()).entryList({"page-*.jpg"}, QDir::Files).size());
}

void SinglePictures(benchmark::State& state)
{
    TJob job(60);
    TPicturePrint print;
    print.Pictures.SetObjectLoader(job.cache.Get());
    print.Pictures.SetPictures(job.album.Get());
    print.SetFormat(1); // 9 x 13
    print.ComputeLayout();
    for (auto _ : state)
        print.Print(nullptr, nullptr);
    state.counters["pages"] = print.PageCount();
    state.counters["pdf_MB"] = job.PdfMegabytes();
}

} // namespace

BENCHMARK(ContactPrint)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(MontageContactSheet)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(SinglePictures)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
