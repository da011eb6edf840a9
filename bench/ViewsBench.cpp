// The thumbnail view under load: the time to paint one screen while scrolling by a page
// through 10,000 items whose thumbnails are all in the shared cache, and the layout of
// 100,000 items.

#include "common/base/CacheObjects.h"
#include "common/graphics/KorGraphics.h"
#include "controls/views/ThumbView.h"
#include "BenchApplication.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

// 96 x 72 thumbnails, each its own picture, made by the class's Load.
struct TThumbCache {
    // Loads every thumbnail in the calling thread, so the cache is full when the constructor
    // returns and no paint waits for a load.
    explicit TThumbCache(int Count)
    {
        // 100 percent of memory as the limit: the entries end up unlocked, so only staying below
        // it keeps them from eviction. 10,000 pictures of 27,648 bytes take about 264 MiB.
        loader = CreateObjectLoader(100);
        cls = loader->RegisterClass(nullptr, nullptr, [](TObject*, TObjLoadParams& p) {
            QImage image(96, 72, QImage::Format_ARGB32);
            const int id = p.Key.AsInteger();
            // Steps the hue by 37 degrees per id: id 10 gives 370 % 360 = 10. Hues repeat after
            // 360 ids.
            image.fill(QColor::fromHsv((id * 37) % 360, 160, 220));
            auto g = TKorGraphic::CreateFromHBITMAP(image);
            g->SetTag(intptr_t(thmImgOnline | (id % 3 == 0 ? uint32_t(thmCoordinates) : 0u)));
            // The loader adds this size to its used memory; it does not measure the object itself.
            p.Size = uint64_t(96 * 72 * 4);
            p.Object = std::move(g);
        }, 1, false, false, false);
        for (int i = 0; i < Count; ++i) {
            // GetObject loads at once because LoadNow is true, and takes a lock. The unlock gives
            // it back, or the entry could never be evicted.
            loader->GetObject(cls, Variant(int32_t(i)), true);
            loader->UnlockObject(cls, Variant(int32_t(i)));
        }
    }
    ComPtr<IObjectLoader> loader;
    uint16_t cls = 0;
};

TThumbCache& Cache10k()
{
    // Built on the first call and shared by both caption settings, outside the timed loop.
    static TThumbCache cache(10000);
    return cache;
}

void BM_PaintScrollByPage(benchmark::State& state)
{
    BenchApplication("bench_views");
    TThumbCache& cache = Cache10k();
    QWidget parent;
    auto* view = new TThumbView(&parent, cache.loader, cache.cls);
    view->resize(1000, 700);
    view->SetCaptionLines(int(state.range(0)));
    {
        // The adds share one update scope, which closes before the layout is asked for.
        TThumbUpdate update(view);
        for (int i = 0; i < 10000; ++i)
            view->AddItem(NewThumbItem(i, 0, QStringLiteral("Picture %1").arg(i), 0, 0, 0));
    }
    view->UpdateLayout();
    QImage bitmap(view->size(), QImage::Format_RGB32);
    const int page = view->height();
    // The furthest scroll offset that still fills the view; it needs the finished layout.
    const int last = view->ContentSize().height() - view->height();
    int y = 0;
    for (auto _ : state) {
        // Starts again at the top when a full page no longer fits. With a page of 700 and last at
        // 2000, y runs 700, 1400, 0.
        y = y + page > last ? 0 : y + page;
        view->ScrollTo(QPoint(0, y));
        view->PaintTo(bitmap);
        benchmark::DoNotOptimize(bitmap.bits());
    }
    // A rate over CPU time, as the row does not ask for real time: 200 frames in 0.5 s give 400.
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintScrollByPage)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Each pass makes a new view, so its construction and destruction are timed along with the adds.
void BM_AddAndLayout100k(benchmark::State& state)
{
    BenchApplication("bench_views");
    ComPtr<IObjectLoader> loader = CreateObjectLoader(10);
    // A Load that does nothing leaves a null object of size 0; the row measures layout, not
    // pictures.
    const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [](TObject*, TObjLoadParams&) {}, 1, false, false, false);
    for (auto _ : state) {
        QWidget parent;
        auto* view = new TThumbView(&parent, loader, cls);
        view->resize(1000, 700);
        {
            TThumbUpdate update(view);
            for (int i = 0; i < 100000; ++i)
                view->AddItem(NewThumbItem(i, 0, QString(), 0, 0, 0));
        } // one relayout here
        benchmark::DoNotOptimize(view->Rows());
    }
}
BENCHMARK(BM_AddAndLayout100k)->Unit(benchmark::kMillisecond);

// The items are added once, before the loop, so only the resize, the layout and one hit test are
// timed.
void BM_Relayout100k(benchmark::State& state)
{
    BenchApplication("bench_views");
    ComPtr<IObjectLoader> loader = CreateObjectLoader(10);
    const uint16_t cls = loader->RegisterClass(nullptr, nullptr, [](TObject*, TObjLoadParams&) {}, 1, false, false, false);
    QWidget parent;
    auto* view = new TThumbView(&parent, loader, cls);
    view->resize(1000, 700);
    {
        TThumbUpdate update(view);
        for (int i = 0; i < 100000; ++i)
            view->AddItem(NewThumbItem(i, 0, QString(), 0, 0, 0));
    }
    int width = 1000;
    for (auto _ : state) {
        // Starts at 777 and alternates, so every pass really changes the width.
        width = width == 1000 ? 777 : 1000; // a resize: new columns, rows and bars
        view->resize(width, 700);
        view->UpdateLayout();
        // The point lies inside the view at both widths.
        benchmark::DoNotOptimize(view->ItemAt(500, 300));
    }
}
BENCHMARK(BM_Relayout100k)->Unit(benchmark::kMicrosecond);

} // namespace
