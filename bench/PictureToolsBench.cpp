// The adjust dialog's preview of a full chain (colour matrix, tonal correction, sharpening,
// crop, one red eye) and a 30 degree rotation, on a 6000 x 4000 picture. The same work by
// ImageMagick and vips is timed on the command line beside it (see the closing note).
// FOTARIUM_BENCH_PICTURE names a picture to use; otherwise a generated one.

#include "app/dialogs/DlgRotate.h"
#include "app/dialogs/ImageProcessingTool.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <random>

namespace {

QImage Source()
{
    static const QImage image = [] {
        const QString file = qEnvironmentVariable("FOTARIUM_BENCH_PICTURE");
        QImage picture;
        if (!file.isEmpty())
            picture.load(file);
        if (picture.isNull()) {
            picture = QImage(6000, 4000, QImage::Format_RGB32);
            std::mt19937 rng(7);
            for (int y = 0; y < picture.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < picture.width(); ++x) {
                    const int n = int(rng() & 15);
                    row[x] = qRgb(40 + x * 150 / 6000 + n, 30 + y * 170 / 4000 + n, 60 + (x + y) * 120 / 10000 + n);
                }
            }
            QPainter p(&picture);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 20, 20));
            p.drawEllipse(QPoint(3000, 2000), 30, 30);
        }
        return picture.convertToFormat(QImage::Format_RGB888);
    }();
    return image;
}

void BM_AdjustPreviewFullChain(benchmark::State& State)
{
    auto picture = std::make_unique<TKorGraphic>();
    picture->Assign(Source());
    TImageProcessingTool tool;
    tool.SetGraphic(picture.get());
    tool.Color.Brightness = 20;
    tool.Color.Saturation = 40;
    tool.StretchRgb = true;
    tool.SharpenLevel = 1;
    tool.SetCropRect(TGPRectF{500, 500, 5000, 3000});
    tool.RedEyeFilter()->AddEye(3000, 2000, 32, 0);
    for (auto _ : State) {
        // A control change marks the chain dirty; the preview then runs it again.
        tool.Color.Contrast = int16_t(State.iterations() & 1);
        tool.ApplyPreview();
        benchmark::DoNotOptimize(tool.Work()->ImageHandle());
    }
}
BENCHMARK(BM_AdjustPreviewFullChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rotate30(benchmark::State& State)
{
    for (auto _ : State) {
        State.PauseTiming();
        auto picture = std::make_unique<TKorGraphic>();
        picture->Assign(Source());
        TRotateLogic logic;
        logic.SetGraphic(picture.get(), QSize(320, 240));
        logic.SetAngle(30);
        State.ResumeTiming();
        logic.Commit();
        benchmark::DoNotOptimize(picture->GetWidth());
    }
}
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
