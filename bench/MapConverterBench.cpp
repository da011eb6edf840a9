// The map converter on a raster description of 2,500 tiles (50 x 50 tiles of 200 x 200
// pixels, corner georeferences, UTM 32N, 2 m per pixel): ConvertListWGS84ToPoint of
// 10,000 positions spread over the map, the worst single ConvertWGS84ToPoint (a position
// beside the map, so that every tile is tried before the nearest one extrapolates), and
// FramePerPoints of one view change over two such maps (the second projected into the
// first through WGS84). Beside them the projection part alone: the same 10,000 positions
// through the GPS library's converter and through PROJ's cs2cs (one process, its start and
// text I/O included).

#include "kartiva/map/CoordList.h"
#include "kartiva/map/tests/ConverterTestSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Tiles = 50, TileSize = 200, PointCount = 10000;
constexpr double Step = 2, X0 = 450000, Y0 = 5400000;

// The GPS library registered in a registry folder of the benchmark's own.
struct TSetup {
    QTemporaryDir Registry;
    std::unique_ptr<TModuleLibrary> Gps;
    TSetup()
    {
        qputenv("FOTARIUM_REGISTRY_DIR", Registry.path().toUtf8());
        Gps = std::make_unique<TModuleLibrary>(QFileInfo(QStringLiteral(KARTIVAGPS_PATH)).absoluteFilePath());
        reinterpret_cast<TDllRegisterServer>(Gps->RequireProc("DllRegisterServer"))();
    }
};
TSetup& Setup()
{
    static TSetup setup;
    return setup;
}

struct TMapSet {
    ComPtr<TMapConverter> Conv;
    ComPtr<IXMLKartivaMap> Root;
    ComPtr<TTestMap> Map;
    std::vector<std::pair<double, double>> Positions; // latitude, longitude
};

TMapSet MakeMap(double MapStep = Step)
{
    Setup();
    TMapSet S;
    S.Conv = ComPtr<TMapConverter>(new TMapConverter());
    S.Root = RasterGrid(32632, Tiles, Tiles, TileSize, TileSize, X0, Y0, MapStep);
    S.Map = ComPtr<TTestMap>(new TTestMap(S.Root.Get(), 0x50));
    S.Conv->Set_map(S.Map.Get()); // completes the corners once
    const double Span = Tiles * TileSize;
    for (int i = 0; i < PointCount; ++i) {
        const double x = std::fmod(i * 7919.0, Span), y = std::fmod(i * 104729.0 / 7, Span);
        double lat = 0, lon = 0;
        S.Conv->ConvertPointToWGS84(x, y, lat, lon, false);
        S.Positions.emplace_back(lat, lon);
    }
    return S;
}

void BM_ConvertListWGS84ToPoint(benchmark::State& state)
{
    TMapSet S = MakeMap();
    ComPtr<ICoordList> List(new TCoordList());
    for (const auto& [lat, lon] : S.Positions)
        List->Add(MakeCoordElement(lon, lat, 0, 0, 0, 0));
    for (auto _ : state)
        S.Conv->ConvertListWGS84ToPoint(List.Get(), false);
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_ConvertListWGS84ToPoint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ConvertWGS84ToPointBesideTheMap(benchmark::State& state)
{
    TMapSet S = MakeMap();
    double lat = 0, lon = 0;
    S.Conv->ConvertPointToWGS84(-500, -500, lat, lon, false);
    for (auto _ : state) {
        double x = 0, y = 0;
        S.Conv->ConvertWGS84ToPoint(lat, lon, x, y, false);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_ConvertWGS84ToPointBesideTheMap)->Unit(benchmark::kMillisecond);

void BM_FramePerPointsTwoMaps(benchmark::State& state)
{
    TMapSet First = MakeMap();
    TMapSet Second = MakeMap(Step * 1.5);
    const ComPtr<TMapConverter>& Conv = First.Conv;
    Conv->Set_FirstMap(First.Map.Get());
    // A window of 1000 x 800 screen pixels at 4 map pixels each, in the middle of the map.
    const Variant View = PointRows({{3000, 3000}, {7000, 6200}});
    for (auto _ : state) {
        Conv->Set_map(First.Map.Get());
        benchmark::DoNotOptimize(Conv->FramePerPoints(View, 4, 4, 1000, 800, 0));
        Conv->Set_map(Second.Map.Get());
        benchmark::DoNotOptimize(Conv->FramePerPoints(View, 4, 4, 1000, 800, 0));
    }
}
BENCHMARK(BM_FramePerPointsTwoMaps)->Unit(benchmark::kMillisecond);

void BM_ProjectionThroughTheConverter(benchmark::State& state)
{
    TMapSet S = MakeMap();
    for (auto _ : state)
        for (const auto& [lat, lon] : S.Positions) {
            double x = 0, y = 0, z = 0;
            S.Conv->ConvertWGS84ToPos(lat, lon, x, y, z);
            benchmark::DoNotOptimize(x);
        }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_ProjectionThroughTheConverter)->Unit(benchmark::kMillisecond);

void BM_ProjectionThroughCs2cs(benchmark::State& state)
{
    TMapSet S = MakeMap();
    QByteArray Input;
    for (const auto& [lat, lon] : S.Positions)
        Input += QByteArray::number(lat, 'f', 9) + ' ' + QByteArray::number(lon, 'f', 9) + '\n';
    for (auto _ : state) {
        QProcess Cs2cs;
        Cs2cs.start("cs2cs", {"-f", "%.3f", "EPSG:4326", "EPSG:32632"});
        if (!Cs2cs.waitForStarted()) {
            state.SkipWithError("cs2cs is not installed");
            return;
        }
        Cs2cs.write(Input);
        Cs2cs.closeWriteChannel();
        Cs2cs.waitForFinished(-1);
        benchmark::DoNotOptimize(Cs2cs.readAllStandardOutput().count('\n'));
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_ProjectionThroughCs2cs)->Unit(benchmark::kMillisecond);

} // namespace
