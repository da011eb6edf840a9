// A 40,000-sentence log through a pseudo-terminal into the NMEA receiver server and out
// across processes: from the first byte written to the last position read back; beside
// it gpsdecode on the same log.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/nmea/tests/NMEALog.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "kartiva/gps/tests/GpsTools.h"
#include "platform/com/ComLocalServer.h"
#include "platform/serial/tests/PtyPair.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cmath>
#include <thread>

namespace {

// Times how long a receiver server in another process takes to work through a composed NMEA log,
// with gpsdecode on the same text as the peer. One thread feeds the log into the master end of a
// pseudo-terminal while the benchmark thread polls the receiver on the slave end until the log's
// last position appears. Both rows share one log, built on first use.
TRemoteEnvironment& Environment()
{
    static TRemoteEnvironment env(QStringLiteral(BENCH_REGISTRY_DIR));
    return env;
}

const nmealog::TLog& Log()
{
    // Eight sentences a cycle.
    static const nmealog::TLog log =
        nmealog::Compose(5000, QDateTime(QDate(2026, 12, 27), QTime(6, 0), Qt::UTC), 47.0, 8.0);
    return log;
}

void BM_LogThroughTheServer(benchmark::State& state)
{
    // Called for its construction alone: the environment has to exist before the module is
    // created.
    Environment();
    const nmealog::TLog& log = Log();
    const nmealog::TFix last = log.Fixes.back();
    testsupport::TPtyPair pty;
    ComPtr<IGPSModule> module = CreateGPSModule(QStringLiteral("KartivaNMEA.GPSModuleNMEA"));
    Environment().Track(platform::com::RemoteServerProcessId(module.Get()));
    ComPtr<IGPSInternalReceiver> r =
        module->GetReceiver(QStringLiteral("Bench"), pty.SlavePath() + QStringLiteral(";4800;8;0;1"), QString());
    r->Start();
    for (auto _ : state) {
        std::thread writer([&] {
            for (qsizetype at = 0; at < log.Text.size(); at += 4096) {
                const QByteArray piece = log.Text.mid(at, 4096);
                qsizetype done = 0;
                // A write may take only part of a piece, so the rest is offered again from done; a
                // failed write is simply retried.
                while (done < piece.size()) {
                    const ssize_t n = ::write(pty.Master(), piece.constData() + done, size_t(piece.size() - done));
                    if (n > 0)
                        done += n;
                }
            }
        });
        double lat = 0, lon = 0, alt = 0;
        // Both coordinates must lie within 1e-6 degrees of the last fix, which ends the measured
        // time.
        do
            r->GetCoordinates(lat, lon, alt);
        while (std::fabs(lat - last.Lat) > 1e-6 || std::fabs(lon - last.Lon) > 1e-6);
        writer.join();
        state.PauseTiming();
        // Back to the start for the next round.
        pty.Write(AppendChecksum("$GPGGA,060000.00,0000.000,N,00000.000,E,1,08,0.9,1.0,M,46.9,M,,"));
        // Without this wait the next round could still read the old last position and stop at
        // once.
        do
            r->GetCoordinates(lat, lon, alt);
        while (lat != 0);
        state.ResumeTiming();
    }
    r->Stop();
    state.counters["sentences"] = double(log.Text.count('\n'));
}
BENCHMARK(BM_LogThroughTheServer)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gpsdecode(benchmark::State& state)
{
    if (!gpstools::Available(QStringLiteral("gpsdecode"))) {
        state.SkipWithError("gpsdecode is not installed");
        return;
    }
    const nmealog::TLog& log = Log();
    // Each iteration includes starting the gpsdecode process.
    for (auto _ : state)
        benchmark::DoNotOptimize(gpstools::Run(QStringLiteral("gpsdecode"), {}, log.Text).Out.size());
    state.counters["sentences"] = double(log.Text.count('\n'));
}
BENCHMARK(BM_Gpsdecode)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
