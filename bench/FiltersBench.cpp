// Each picture filter run through the chain on a 24-megapixel picture (6000 x 4000, 24 bit).
// Every run starts from a copy of the original, as drawing does; "CopyOnly" is that copy.

#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

constexpr int W = 6000, H = 4000;

const GpImage& Original()
{
    static const GpImage image = [] {
        auto g = TKorGraphic::CreateNew(W, H, PixelFormat24bppRGB);
        TBitmapData d;
        g->LockBits(TGPRect{0, 0, W, H}, platform::imaging::ImageLockModeWrite, PixelFormat24bppRGB, d);
        std::mt19937 rng(42);
        for (int y = 0; y < H; ++y) {
            auto* row = static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride;
            // Smooth gradients with some noise, like a photograph more than like static.
            for (int x = 0; x < W; ++x) {
                const uint32_t n = rng() & 15;
                row[3 * x] = uint8_t(40 + x * 150 / W + n);
                row[3 * x + 1] = uint8_t(30 + y * 170 / H + n);
                row[3 * x + 2] = uint8_t(60 + (x + y) * 120 / (W + H) + n);
            }
        }
        g->UnlockBits(d);
        GpImage image = g->GetImageHandle(true);
        g->DetachImage();
        return image;
    }();
    return image;
}

void RunFilter(benchmark::State& State, const std::function<std::unique_ptr<TKorGraphicFilter>(TKorGraphic*)>& Make)
{
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    g->AddFilter(Make(g.get()));
    g->SetFiltersActive(true);
    for (auto _ : State) {
        g->FilterChanged(nullptr);
        benchmark::DoNotOptimize(g->ImageHandle());
    }
    State.counters["Mpx/s"] = benchmark::Counter(double(W) * H / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CopyOnly(benchmark::State& State)
{
    auto g = TKorGraphic::CreateFromImage(Original(), false);
    for (auto _ : State)
        benchmark::DoNotOptimize(g->CopyImageRect(0, 0, W, H));
}

void BM_ColorMatrix(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
        f->Brightness(20);
        f->Contrast(-30);
        f->Saturation(40);
        return f;
    });
}

void BM_ColorMatrixGamma(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterColorMatrix>(g);
        f->SetGamma(1.8f);
        f->Sepia();
        return f;
    });
}

template <class T>
void BM_Plain(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) { return std::make_unique<T>(g); });
}

void BM_Crop(benchmark::State& State)
{
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterCrop>(g);
        f->SetCropRect(TGPRectF{1000, 1000, 4000, 2000});
        return f;
    });
}

template <class T>
void BM_Level(benchmark::State& State)
{
    RunFilter(State, [&](TKorGraphic* g) {
        auto f = std::make_unique<T>(g);
        f->SetLevel(uint8_t(State.range(0)));
        return f;
    });
}

void BM_Redeye(benchmark::State& State)
{
    // Two red pupils of 40 pixels across, as in a portrait.
    static const GpImage eyes = [] {
        auto g = TKorGraphic::CreateFromImage(Original(), false)->Clone();
        for (const TGPPoint c : {TGPPoint{3000, 2000}, TGPPoint{1000, 500}})
            for (int y = -20; y <= 20; ++y)
                for (int x = -20; x <= 20; ++x)
                    if (x * x + y * y <= 400)
                        g->SetPixel(c.X + x, c.Y + y, 0xFFD01818);
        GpImage image = g->GetImageHandle(true);
        g->DetachImage();
        return image;
    }();
    auto g = TKorGraphic::CreateFromImage(eyes, false);
    g->AddFilter([&] {
        auto f = std::make_unique<TKorGraphicFilterRedeye>(g.get());
        f->AddEye(3000, 2000, 32, 0);
        f->AddEye(1000, 500, 32, 0);
        return f;
    }());
    g->SetFiltersActive(true);
    for (auto _ : State) {
        g->FilterChanged(nullptr);
        benchmark::DoNotOptimize(g->ImageHandle());
    }
}

void BM_Mask(benchmark::State& State)
{
    static const GpImage mask = [] {
        auto m = TKorGraphic::CreateNew(W, H, PixelFormat32bppARGB);
        TBitmapData d;
        m->LockBits(TGPRect{0, 0, W, H}, platform::imaging::ImageLockModeWrite, PixelFormat32bppARGB, d);
        for (int y = 0; y < H; ++y)
            std::memset(static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride, y * 255 / H, size_t(W) * 4);
        m->UnlockBits(d);
        GpImage image = m->GetImageHandle(true);
        m->DetachImage();
        return image;
    }();
    RunFilter(State, [](TKorGraphic* g) {
        auto f = std::make_unique<TKorGraphicFilterMask>(g);
        f->SetParams("mask");
        // The handler's picture is the filter's to free: hand over a wrapper of the mask.
        f->OnGetMask = [](std::unique_ptr<TKorGraphic>& Mask, QString&, bool& Handled) {
            Mask = TKorGraphic::CreateFromImage(mask, false);
            Handled = true;
        };
        return f;
    });
}

} // namespace

BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColorMatrix)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ColorMatrixGamma)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Plain<TKorGraphicFilterStretchRGB>)->Name("BM_StretchRGB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterStretchLuminance>)->Name("BM_StretchLuminance")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterEqualizeRGB>)->Name("BM_EqualizeRGB")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Plain<TKorGraphicFilterEqualizeLuminance>)->Name("BM_EqualizeLuminance")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Crop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Level<TKorGraphicFilterBlur>)->Name("BM_Blur")->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Level<TKorGraphicFilterSharpening>)->Name("BM_Sharpening")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Redeye)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Mask)->Unit(benchmark::kMillisecond)->Iterations(2);
