// One paint of the album window's map overlays: 10,000 positioned pictures and a route of
// 20,000 waypoints, first paint (projection through the converter) and repaints (kept points).

#include "app/ui/AlbumMapEvents.h"
#include "model/tests/support/GeoFakes.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times painting a generated route and picture grid into an in-memory image, with fakes for the
// map library and the map control. TBenchScene holds the input and the image, and its Paint runs
// one overlay over them. The difference between the two benchmarks is the overlay's lifetime: a
// new one for each first paint, a single one for the repaints.
class TBenchRoute : public TStubOrvelaRoute {
public:
    ComPtr<TFakeWaypoints> Waypoints = ComPtr<TFakeWaypoints>(new TFakeWaypoints);
    ComPtr<IOrvelaWaypoints> GetWaypoints() override { return Waypoints; }
    TDateTime GetModified() override { return 45000; }
};

struct TBenchScene {
    TFakeMapLibrary Library;
    ComPtr<TFakeMapControl> Control = ComPtr<TFakeMapControl>(new TFakeMapControl);
    ComPtr<TBenchRoute> Route = ComPtr<TBenchRoute>(new TBenchRoute);
    TMapOverlayInput Input;
    QImage Image{1280, 800, QImage::Format_ARGB32_Premultiplied};

    TBenchScene()
    {
        Library.Converter->West = 10;
        Library.Converter->North = 48;
        for (int i = 0; i < 20000; ++i) {
            const double A = i * 2 * M_PI / 20000;
            // A closed curve: the first value swings three times between 40.5 and 47.5 while the
            // second goes once between 6.5 and 17.5.
            Route->Waypoints->Points.append({44 + 3.5 * std::sin(3 * A), 12 + 5.5 * std::cos(A)});
        }
        // A grid of 100 by 100, where i / 100 is an integer division. Item 5000, the current one,
        // lands at 44 and 15.5.
        for (int i = 0; i < 10000; ++i)
            Input.Items.append({i + 1, 44 + (i % 100) * 0.035, 10.5 + (i / 100) * 0.1, i % 7 == 0});
        Input.ShowRoutes = Input.RoutesTab = Input.ShowPictures = true;
        Input.Route = Route.Get();
        Input.CurrentIndex = 5000;
        Input.PictureStyle.MarkerMode = mmThumbnails;
        Input.PictureStyle.ThumbSize = 45;
        Input.PictureStyle.FrameColor = 0xFF666666;
        Input.PictureStyle.FrameColorSelected = 0xFF9B1928;
        Input.PictureStyle.FrameWidth = 2;
    }
    void Paint(TAlbumMapOverlay& Overlay)
    {
        QPainter Painter(&Image);
        // Declared after the painter it draws with, so it is destroyed first.
        auto Target = TKorCanvasDrawTarget::ForPainter(&Painter);
        Overlay.Paint(*Target, Library.Converter.Get(), Control.Get(), 0, 0, Input);
    }
};

void BM_OverlayFirstPaint(benchmark::State& State)
{
    TBenchScene Scene;
    for (auto _ : State) {
        TAlbumMapOverlay Overlay;
        Scene.Paint(Overlay);
        benchmark::DoNotOptimize(Overlay.FMapTracks.size());
    }
}
BENCHMARK(BM_OverlayFirstPaint)->Unit(benchmark::kMillisecond);

void BM_OverlayRepaint(benchmark::State& State)
{
    TBenchScene Scene;
    TAlbumMapOverlay Overlay;
    // Painted once before timing, so that the loop measures no first paint.
    Scene.Paint(Overlay);
    for (auto _ : State) {
        Scene.Control->PosX += 1; // a panned view
        Scene.Paint(Overlay);
    }
}
BENCHMARK(BM_OverlayRepaint)->Unit(benchmark::kMillisecond);

} // namespace
