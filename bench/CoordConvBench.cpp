// The coordinate converter over PROJ: 1,000,000 WGS84 -> UTM 32N conversions through
// ICoordConv, beside PROJ's cs2cs EPSG:4326 EPSG:32632 on the same points (one process,
// its start and text I/O included); the first InitTransformer of an empty folder, which
// builds the preset list from PROJ's database and writes PreSet.dat; UpdatePreSets again on
// a converter; and LoadPreSets of the written file.

#include "kartiva/gps/CoordConv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Must equal the 1000 × 1000 grid that Points() builds, since the throughput figures are worked
// out from it.
constexpr int PointCount = 1000000;

struct TPoint {
    double lat, lon;
};

// A grid over zone 32 (6 to 12 degrees east, 45 to 55 north).
const std::vector<TPoint>& Points()
{
    static const std::vector<TPoint> points = [] {
        std::vector<TPoint> p;
        p.reserve(PointCount);
        // Latitude runs from 45.00 to 54.99 in steps of 0.01, longitude from 6.000 to 11.994 in
        // steps of 0.006; both upper limits are left out.
        for (int i = 0; i < 1000; ++i)
            for (int k = 0; k < 1000; ++k)
                p.push_back({45.0 + i * 0.01, 6.0 + k * 0.006});
        return p;
    }();
    return points;
}

void BM_CoordConvUtm32N(benchmark::State& state)
{
    ComPtr<TCoordConv> conv(new TCoordConv());
    // A plain pointer to the object that conv owns, valid only as long as conv lives.
    ICoordConv* intf = conv.Get();
    if (!intf->ConfigTransformerFromEPSG("32632", true)) {
        state.SkipWithError("no converter");
        return;
    }
    // Summing x and handing the sum to DoNotOptimize keeps the results in use, so the compiler
    // cannot drop the conversions.
    double sum = 0;
    for (auto _ : state) {
        for (const TPoint& p : Points()) {
            double x, y, z;
            intf->TransformFromWGS84(p.lat, p.lon, 0, x, y, z);
            sum += x;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_CoordConvUtm32N)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cs2csUtm32N(benchmark::State& state)
{
    QByteArray input;
    // The longest line, such as "54.990000 11.994000" with its line end, takes 20 bytes, so 24 per
    // point means the buffer never grows.
    input.reserve(PointCount * 24);
    // Latitude goes first because that is the axis order of EPSG:4326.
    for (const TPoint& p : Points())
        input += QByteArray::number(p.lat, 'f', 6) + ' ' + QByteArray::number(p.lon, 'f', 6) + '\n';
    for (auto _ : state) {
        QProcess cs2cs;
        cs2cs.start("cs2cs", {"-f", "%.3f", "EPSG:4326", "EPSG:32632"});
        if (!cs2cs.waitForStarted()) {
            state.SkipWithError("cs2cs is not installed");
            return;
        }
        cs2cs.write(input);
        // Ends the program's input. Without it cs2cs would wait for more points and the loop below
        // would not finish.
        cs2cs.closeWriteChannel();
        QByteArray output;
        // Reading while the program runs keeps its output pipe from filling up and stalling it.
        // The wait has no time limit, but it also returns when the process ends.
        while (cs2cs.state() != QProcess::NotRunning) {
            cs2cs.waitForReadyRead(-1);
            output += cs2cs.readAllStandardOutput();
        }
        // Picks up what arrived between the last read and the end of the process.
        output += cs2cs.readAllStandardOutput();
        benchmark::DoNotOptimize(output.count('\n'));
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(BM_Cs2csUtm32N)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstInitTransformer(benchmark::State& state)
{
    for (auto _ : state) {
        // A new folder and a new converter each time, so no iteration finds the list an earlier
        // one wrote.
        QTemporaryDir dir;
        ComPtr<TCoordConv> conv(new TCoordConv());
        conv->InitTransformer(dir.path());
        benchmark::DoNotOptimize(conv->Presets()->size());
    }
}
BENCHMARK(BM_FirstInitTransformer)->Unit(benchmark::kMillisecond);

void BM_UpdatePreSets(benchmark::State& state)
{
    QTemporaryDir dir;
    ComPtr<TCoordConv> conv(new TCoordConv());
    conv->InitTransformer(dir.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(conv->UpdatePreSets());
    state.counters["entries"] = double(conv->Presets()->size());
}
BENCHMARK(BM_UpdatePreSets)->Unit(benchmark::kMillisecond);

void BM_LoadPreSets(benchmark::State& state)
{
    QTemporaryDir dir;
    ComPtr<TCoordConv> conv(new TCoordConv());
    // Has to run before the loop: it writes the file that LoadPreSets reads.
    conv->InitTransformer(dir.path());
    const QString file = dir.filePath("PreSet.dat");
    for (auto _ : state)
        benchmark::DoNotOptimize(conv->LoadPreSets(file, true));
    state.counters["bytes"] = double(QFileInfo(file).size());
}
BENCHMARK(BM_LoadPreSets)->Unit(benchmark::kMillisecond);

} // namespace
