// The map control offscreen: a view change while a render runs until the paint thread is
// idle again (a fake map that checks Aborted every 2 ms), one repaint per mouse move while
// the map is dragged in a 1920 x 1080 window (the kept picture moved, nothing rendered;
// the window is painted through grab, as the offscreen platform shows nothing),
// and a full render of a raster map of 8 x 5 tiles of 256 pixels through the raster module
// (tiles in the loader's cache after the first round).

#include "kartiva/map/tests/MapControlTestMaps.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

struct TSetup {
    QTemporaryDir Registry;
    std::vector<std::unique_ptr<TModuleLibrary>> Libraries;
    std::unique_ptr<QApplication> App;
    TSetup()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("FOTARIUM_REGISTRY_DIR", Registry.path().toUtf8());
        static int Argc = 1;
        static char Name[] = "bench_mapcontrol";
        static char* Argv[] = {Name, nullptr};
        App = std::make_unique<QApplication>(Argc, Argv);
        for (const char* Path : {KARTIVAGPS_PATH, KARTIVAMAPRASTER_PATH}) {
            Libraries.push_back(std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(Path)).absoluteFilePath()));
            reinterpret_cast<TDllRegisterServer>(Libraries.back()->RequireProc("DllRegisterServer"))();
        }
    }
};
TSetup& Setup()
{
    // Kept to the end of the process: the libraries and the application outlive every
    // control.
    static TSetup* setup = new TSetup;
    return *setup;
}

// Draws until it is told to stop, looking at Aborted every 2 ms.
class TPollingMap : public TTestMap {
public:
    explicit TPollingMap(IXMLKartivaMap* Schema) : TTestMap(Schema, 0x50)
    {
        config = ComPtr<TTestMapConfig>(new TControlMapConfig(Schema, 0x50));
    }
    void Draw(intptr_t, const Variant&, int32_t, int32_t, int32_t, int32_t, bool, IDrawCallback* callback) override
    {
        ++started;
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!callback->Get_Aborted() && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::atomic<int> started{0};
};

void BM_ViewChangeToIdle(benchmark::State& State)
{
    Setup();
    ComPtr<TKorMapControl> Control(new TKorMapControl);
    Control->SetScreenPixelsPerInch(96);
    Control->resize(800, 600);
    Control->PaintThread().FirstWaitMs = 0;
    const ComPtr<IXMLKartivaMap> Schema = RasterGrid(32632, 4, 3, 100, 100, 650000, 5430000, 1);
    Schema->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions()->Set_Scale(50000);
    const ComPtr<TPollingMap> Map(new TPollingMap(Schema.Get()));
    Control->AddMap(Map.Get());
    bool In = true;
    for (auto _ : State) {
        State.PauseTiming();
        const int Before = Map->started.load();
        Control->grab();
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Map->started.load() == Before && std::chrono::steady_clock::now() < Until)
            std::this_thread::yield();
        State.ResumeTiming();
        if (In)
            Control->ZoomIn();
        else
            Control->ZoomOut();
        In = !In;
    }
}
BENCHMARK(BM_ViewChangeToIdle)->Unit(benchmark::kMillisecond);

void BM_DragRepaint1920(benchmark::State& State)
{
    Setup();
    TRasterTestMap Raster(8, 5, 256, 10000);
    ComPtr<TKorMapControl> Control(new TKorMapControl);
    Control->SetScreenPixelsPerInch(96);
    Control->resize(1920, 1080);
    Control->AddMap(Raster.Map.Get());
    Control->show();
    Control->grab();
    QWidget* W = Control.Get();
    const auto Send = [&](QEvent::Type Type, QPoint P, Qt::MouseButtons Buttons) {
        QMouseEvent E(Type, QPointF(P), W->mapToGlobal(QPointF(P)), Qt::LeftButton, Buttons, Qt::NoModifier);
        QApplication::sendEvent(W, &E);
    };
    Send(QEvent::MouseButtonPress, {960, 540}, Qt::LeftButton);
    int Step = 0;
    for (auto _ : State) {
        Send(QEvent::MouseMove, {960 + (Step++ % 200), 540}, Qt::LeftButton);
        Control->grab(); // the repaint the move asks for
    }
    Send(QEvent::MouseButtonRelease, {960, 540}, Qt::NoButton);
    Control->hide();
}
BENCHMARK(BM_DragRepaint1920)->Unit(benchmark::kMillisecond);

void BM_FullRenderRaster8x5(benchmark::State& State)
{
    Setup();
    TRasterTestMap Raster(8, 5, 256, 10000);
    ComPtr<TKorMapControl> Control(new TKorMapControl);
    Control->SetScreenPixelsPerInch(96);
    Control->resize(1920, 1080);
    Control->AddMap(Raster.Map.Get());
    for (auto _ : State) {
        Control->Refresh();
        Control->grab();
        Control->PaintThread().WaitIdle(60000);
    }
}
BENCHMARK(BM_FullRenderRaster8x5)->Unit(benchmark::kMillisecond);

// A move of the manual GPS cursor at 1920 x 1080 with the destination marker set: the
// kept picture is copied and both markers drawn anew, no render.
void BM_GPSCursorMove1920(benchmark::State& State)
{
    Setup();
    TRasterTestMap Raster(8, 5, 256, 10000);
    ComPtr<TKorMapControl> Control(new TKorMapControl);
    Control->SetScreenPixelsPerInch(96);
    Control->resize(1920, 1080);
    Control->AddMap(Raster.Map.Get());
    double Lat = 0, Lon = 0;
    Control->PixelToWGS84Pos(1500, 300, Lat, Lon);
    Control->SetDestination(Lat, Lon);
    Control->Set_GPSTracking(true);
    Control->show();
    Control->grab();
    Control->PaintThread().WaitIdle(60000);
    QWidget* W = Control.Get();
    const auto Send = [&](QEvent::Type Type, QPoint P, Qt::MouseButtons Buttons) {
        QMouseEvent E(Type, QPointF(P), W->mapToGlobal(QPointF(P)), Qt::LeftButton, Buttons, Qt::NoModifier);
        QApplication::sendEvent(W, &E);
    };
    Send(QEvent::MouseButtonPress, {960, 540}, Qt::LeftButton);
    int Step = 0;
    for (auto _ : State) {
        Send(QEvent::MouseMove, {960 + (Step++ % 200), 540}, Qt::LeftButton);
        Control->grab();
    }
    Send(QEvent::MouseButtonRelease, {960, 540}, Qt::NoButton);
    Control->hide();
}
BENCHMARK(BM_GPSCursorMove1920)->Unit(benchmark::kMillisecond);

} // namespace
