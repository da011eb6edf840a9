// Calls across processes to the receiver servers: one property call and the receiver
// object's full poll (eleven calls) on the simulation server, median and 99th percentile
// per call or poll; and a 10,000-point track read from a server point by point, property
// by property, which tells whether collections should rather travel by value.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/com/ComLocalServer.h"

#include <QProcess>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

TRemoteEnvironment& Environment()
{
    static TRemoteEnvironment env(QStringLiteral(BENCH_REGISTRY_DIR));
    static const bool registered = [] {
        QProcess p;
        p.start(QStringLiteral(BENCH_TESTSERVER_PATH), {QStringLiteral("-RegServer")});
        return p.waitForFinished(10000);
    }();
    (void)registered;
    return env;
}

ComPtr<IGPSInternalReceiver> OpenReceiver(const QString& progId, const QString& config)
{
    Environment();
    ComPtr<IGPSModule> module = CreateGPSModule(progId);
    Environment().Track(platform::com::RemoteServerProcessId(module.Get()));
    return module->GetReceiver(QStringLiteral("Bench"), config, QString());
}

// Times of each round in microseconds; median and 99th percentile as counters.
template <class F>
void Measure(benchmark::State& state, F round)
{
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        round();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}

void BM_OneCall(benchmark::State& state)
{
    ComPtr<IGPSInternalReceiver> r = OpenReceiver(QStringLiteral("KartivaSimulation.GPSModuleSimulation"), {});
    Measure(state, [&] { benchmark::DoNotOptimize(r->Get_Status()); });
}
BENCHMARK(BM_OneCall)->Iterations(20000);

void BM_Poll(benchmark::State& state)
{
    ComPtr<IGPSInternalReceiver> r = OpenReceiver(QStringLiteral("KartivaSimulation.GPSModuleSimulation"), {});
    r->Start();
    Measure(state, [&] {
        // What the GPS library's receiver object asks on every tick while the receiver runs.
        benchmark::DoNotOptimize(r->Get_Status());
        benchmark::DoNotOptimize(r->Get_DGPSStatus());
        benchmark::DoNotOptimize(r->Get_Quality());
        benchmark::DoNotOptimize(r->Get_SatsInView());
        benchmark::DoNotOptimize(r->Get_SatsForFix());
        benchmark::DoNotOptimize(r->Get_PDOP());
        benchmark::DoNotOptimize(r->Get_HDOP());
        benchmark::DoNotOptimize(r->Get_VDOP());
        double lat = 0, lon = 0, alt = 0;
        r->GetCoordinates(lat, lon, alt);
        benchmark::DoNotOptimize(r->Get_Speed());
        benchmark::DoNotOptimize(r->Get_Track());
    });
    r->Stop();
}
BENCHMARK(BM_Poll)->Iterations(3000);

void BM_TrackPropertyByProperty(benchmark::State& state)
{
    ComPtr<IGPSInternalReceiver> r = OpenReceiver(QStringLiteral("FotariumTest.GPSModule"), QStringLiteral("points=10000"));
    ComPtr<IGPSTrackLogs> logs = r->DownloadTrackLogs(nullptr);
    ComPtr<IGPSWaypoints> points = logs->Get_TrackLog(0)->Get_Points();
    Measure(state, [&] {
        const int32_t n = points->Get_Count();
        double sum = 0;
        for (int32_t i = 0; i < n; ++i) {
            ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
            sum += p->Get_Latitude() + p->Get_Longitude() + p->Get_Altitude() + p->Get_Time();
        }
        benchmark::DoNotOptimize(sum);
    });
    state.counters["points"] = points->Get_Count();
}
BENCHMARK(BM_TrackPropertyByProperty)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
