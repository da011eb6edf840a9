// A 10,000-point track log downloaded end to end from the fake Garmin device on a
// pseudo-terminal pair: through the GPS controller and kartivagarmin across processes into
// GPS objects, beside gpsbabel's Garmin reader on the same device.

#include "kartiva/gps/GPSController.h"
#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPoints = 10000;

// The device is started on first use, after its track is set, and is never deleted, so its port
// stays open to both benchmarks until the process ends.
TFakeGarminDevice& Device()
{
    static TFakeGarminDevice* device = [] {
        auto* d = new TFakeGarminDevice;
        TFakeTrack t {"ACTIVE LOG", 0, {}};
        // Times are in days, so i / 86400.0 steps one second. The last point, i = 9999, lies at
        // 51.09999, 12.19998 with altitude 149, 2 h 46 min 39 s after the first. Only the first
        // point has true in its last field.
        for (int i = 0; i < kPoints; ++i)
            t.Points.push_back({51.0 + i * 1e-5, 12.0 + i * 2e-5, 46000.5 + i / 86400.0, float(100 + i % 50), i == 0});
        d->Tracks = {t};
        d->Start();
        return d;
    }();
    return *device;
}

void BM_ControllerTrackDownload(benchmark::State& state)
{
    static TRemoteEnvironment env(QStringLiteral(BENCH_REGISTRY_DIR));
    TReceiverRegistry registry;
    // Has to come before OpenReceiver, which asks for the receiver by this same name.
    registry.AddReceiver(QStringLiteral("Garmin Bench"), QStringLiteral("Garmin"), QString(), Device().PortPath() + ";0");
    ComPtr<IGPSController> controller(new TGPSController);
    ComPtr<IGPSReceiver> receiver = controller->OpenReceiver(QStringLiteral("Bench"), QStringLiteral("Garmin Bench"), QString());
    // Switched on before the loop and off after it, so neither is part of the measured time.
    receiver->Set_Active(true);
    int32_t count = 0;
    for (auto _ : state) {
        ComPtr<IGPSTrackLogs> logs = receiver->DownloadTracks(nullptr);
        count = logs->Get_TrackLog(0)->Get_Points()->Get_Count();
    }
    // The count from the last download; 10,000 shows that the whole track arrived.
    state.counters["points"] = count;
    receiver->Set_Active(false);
}
BENCHMARK(BM_ControllerTrackDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GpsbabelTrackDownload(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gpsbabel")).isEmpty()) {
        state.SkipWithError("gpsbabel is not installed");
        return;
    }
    // One folder for all iterations: each run writes the same out.gpx again, and the folder goes
    // when the function returns.
    QTemporaryDir dir;
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("gpsbabel"), {"-t", "-i", "garmin", "-f", Device().PortPath(), "-o", "gpx", "-F",
                                             dir.filePath("out.gpx")});
        p.waitForFinished(600000);
        if (p.exitCode() != 0)
            state.SkipWithError("gpsbabel failed");
    }
}
BENCHMARK(BM_GpsbabelTrackDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
