// The file dialog's picture preview of a 24-megapixel JPEG (6000 x 4000), from the chosen
// row to the painted preview box:
// - scaled: what the dialog does, the picture decoded at the smallest DCT scale that covers
//   the enlarged preview on a 1024 x 768 screen, then fitted into the 133 x 246 box,
// - full: the whole picture decoded, then fitted the same way,
// - vipsthumbnail: libvips' tool on the same file to the same size (768 x 576), a process of
//   its own that writes a JPEG.
// The picture is made once with ImageMagick in a temporary folder.

#include "common/graphics/KorGraphicHelpers.h"
#include "controls/filedialogs/FilePreview.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QSize Screen(1024, 768);
const QSize Box(133, 246);

const QString& Picture()
{
    static QTemporaryDir temp;
    static QString file = [] {
        const QString base = temp.path() + "/base.png";
        const QString jpeg = temp.path() + "/photo24mp.jpg";
        QProcess p;
        p.start("convert", {"-seed", "7", "-size", "1500x1000", "plasma:fractal", "-blur", "0x1", base});
        p.waitForFinished(-1);
        p.start("convert", {base, "-resize", "6000x4000!", "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "90",
                            jpeg});
        p.waitForFinished(-1);
        return jpeg;
    }();
    return file;
}

void Paint(TKorGraphic* Graphic)
{
    QImage box(Box, QImage::Format_RGB32);
    QPainter painter(&box);
    const int w = Graphic->GetWidth(), h = Graphic->GetHeight();
    const QRect r = FitPreviewRect(QSize(w, h), Box);
    DrawGraphicToDC(&painter, Box.width(), Box.height(), Graphic, TGPRect{0, 0, w, h},
                    TGPRect{r.x(), r.y(), r.width(), r.height()}, 0, 0x00FFFFFF);
}

void BM_PreviewScaled(benchmark::State& state)
{
    const QString& file = Picture();
    for (auto _ : state) {
        TPreviewPicture picture = LoadPreviewPictureFile(file, nullptr, PreviewDecodeBox(Screen));
        Paint(picture.Graphic.get());
        state.counters["decoded_px"] = double(picture.Graphic->GetWidth()) * picture.Graphic->GetHeight();
    }
}
BENCHMARK(BM_PreviewScaled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewFullDecode(benchmark::State& state)
{
    const QString& file = Picture();
    for (auto _ : state) {
        auto graphic = TKorGraphic::CreateFromFile(file, false);
        Paint(graphic.get());
        state.counters["decoded_px"] = double(graphic->GetWidth()) * graphic->GetHeight();
    }
}
BENCHMARK(BM_PreviewFullDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Vipsthumbnail(benchmark::State& state)
{
    const QString& file = Picture();
    const QString out = file + "_vips.jpg";
    for (auto _ : state) {
        QProcess p;
        p.start("vipsthumbnail", {file, "--size", "768x576", "-o", out});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("vipsthumbnail failed");
            break;
        }
    }
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
