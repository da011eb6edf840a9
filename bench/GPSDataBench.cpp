// Reading GPS data beside the outside tools that read the same: a 100,000-point GPX track
// (Load against gpsbabel's GPX to unicsv), and a 40,000-sentence NMEA log (the reader
// against gpsbabel's NMEA reader and gpsd's gpsdecode). The tools' times include their
// start and their output.

#include "kartiva/gps/GPSWaypointFile.h"
#include "kartiva/gps/nmea/NMEAComposer.h"
#include "kartiva/gps/nmea/NMEAProtocol.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The folder is made on the first call and removed with its contents when the program's statics
// are destroyed. The generated inputs and the CSV files of gpsbabel all lie in it, so nothing has
// to be deleted between runs.
const QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

QString Write(const QString& name, const QByteArray& bytes)
{
    // The QFile is closed as the function returns, which flushes it. A tool started with this path
    // therefore finds the complete bytes.
    const QString path = Dir().filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

const QString& TrackFile()
{
    // The lambda runs once, on the first call, and later calls return the stored path. Both GPX
    // benchmarks call this before their timed loop, so building the track is not measured.
    static const QString path = [] {
        QByteArray gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
                         "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Track</name><trkseg>\n";
        const QDateTime start(QDate(2026, 7, 1), QTime(6, 0), Qt::UTC);
        // One fix a second. The last point, i = 99999, has latitude 47.9999900, longitude
        // 9.2999870, elevation 400 + 499 * 0.1 = 449.9 and the time 2026-07-02T09:46:39Z, so the
        // track runs past midnight.
        for (int i = 0; i < 100000; ++i)
            gpx += QString("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>%4</time></trkpt>\n")
                       .arg(47.0 + i * 1e-5, 0, 'f', 7)
                       .arg(8.0 + i * 1.3e-5, 0, 'f', 7)
                       .arg(400 + (i % 500) * 0.1, 0, 'f', 1)
                       .arg(start.addSecs(i).toString(Qt::ISODate))
                       .toUtf8();
        gpx += "</trkseg></trk></gpx>\n";
        return Write("track.gpx", gpx);
    }();
    return path;
}

const QString& LogFile()
{
    static const QString path = [] {
        QByteArray log;
        QDateTime t(QDate(2026, 7, 1), QTime(6, 0), Qt::UTC);
        int lines = 0;
        // The count of sentences ends the loop, not i. Each pass adds five, so it stops after
        // 8,000 passes, with the clock 8,000 seconds on.
        for (int i = 0; lines < 40000; ++i) {
            auto sentence = [&](const QByteArray& body) {
                log += AppendChecksum(body);
                ++lines;
            };
            const QByteArray clock = t.toString("hhmmss.zzz").toLatin1();
            // The two strings are joined below without a separator, so each has to end with its
            // own comma for the fields after it to fall into place.
            const QByteArray lat = DegreesToNMEA(47.0 + i * 1e-5, true), lon = DegreesToNMEA(8.0 + i * 1e-5, false);
            sentence("$GPRMC," + clock + ",A," + lat + lon + "10.8,45.0," + t.toString("ddMMyy").toLatin1() + ",,");
            sentence("$GPGGA," + clock + ',' + lat + lon + "1,7,1.0,412.30,M,47.0,M,,");
            sentence("$GPGSA,A,3,3,7,17,21,,,,,,,,,1.8,1.0,1.5");
            // Six satellites in a group of two sentences: four here, two in the next, whose last
            // eight fields stay empty.
            sentence("$GPGSV,2,1,6,3,45,120,40,7,10,300,31,17,60,45,38,21,20,80,35");
            sentence("$GPGSV,2,2,6,22,30,190,33,28,70,10,44,,,,,,,,");
            t = t.addSecs(1);
        }
        return Write("log.nmea", log);
    }();
    return path;
}

// Returns false only after marking the state with an error, so a caller just leaves its loop. With
// an empty input the tool's standard input is not redirected.
bool RunTool(benchmark::State& state, const QString& program, const QStringList& args, const QString& input = {})
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("the tool is not installed (scripts/install-deps)");
        return false;
    }
    QProcess p;
    if (!input.isEmpty())
        p.setStandardInputFile(input);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    // The wait ends after ten minutes. It also returns false when the program could not start, and
    // QProcess kills a tool still running when p is destroyed.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        state.SkipWithError("the tool failed");
        return false;
    }
    return true;
}

void BM_LoadGPXTrack(benchmark::State& state)
{
    const QString file = TrackFile();
    for (auto _ : state) {
        // A new object each iteration, so every Load starts without earlier points. Its release at
        // the end of the iteration is timed too.
        ComPtr<IGPSWaypointFile> f(new TGPSWaypointFile);
        f->Load(file);
        if (f->Get_trackLogs()->Get_TrackLog(0)->Get_Points()->Get_Count() != 100000)
            state.SkipWithError("points missing");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void BM_LoadGPXTrack_Gpsbabel(benchmark::State& state)
{
    const QString file = TrackFile();
    for (auto _ : state)
        if (!RunTool(state, "gpsbabel", {"-t", "-i", "gpx", "-f", file, "-o", "unicsv", "-F", Dir().filePath("t.csv")}))
            break;
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void BM_ParseNMEALog(benchmark::State& state)
{
    QFile f(LogFile());
    f.open(QIODevice::ReadOnly);
    // The log is read into memory before the loop, so the timing covers parsing without file
    // access.
    const QByteArray bytes = f.readAll();
    for (auto _ : state) {
        // A chunk of 1024 bytes can end inside a sentence, so the reader has to keep the tail
        // until the next Feed. A new one each iteration starts with no such rest.
        TNMEAProtocol reader;
        int64_t records = 0;
        reader.OnRMC = [&](TNMEAProtocol*, const TRMCData&) { ++records; };
        reader.OnGGA = [&](TNMEAProtocol*, const TGGAData&) { ++records; };
        reader.OnGSA = [&](TNMEAProtocol*, const TGSAData&) { ++records; };
        reader.OnGSV = [&](TNMEAProtocol*, const TGSVData&) { ++records; };
        // Received in chunks as a port at high speed delivers them.
        for (qsizetype at = 0; at < bytes.size(); at += 1024)
            reader.Feed(bytes.mid(at, 1024));
        // Each of the 8,000 seconds gives four records, RMC, GGA, GSA and GSV: the two GSV
        // sentences are expected as one record.
        if (records != 32000)
            state.SkipWithError("records missing");
    }
    // Counts sentences, not the 32,000 records, so that the rate compares with those of the two
    // tools.
    state.SetItemsProcessed(int64_t(state.iterations()) * 40000);
}

void BM_ParseNMEALog_Gpsbabel(benchmark::State& state)
{
    for (auto _ : state)
        if (!RunTool(state, "gpsbabel", {"-t", "-i", "nmea", "-f", LogFile(), "-o", "unicsv", "-F", Dir().filePath("n.csv")}))
            break;
    state.SetItemsProcessed(int64_t(state.iterations()) * 40000);
}

void BM_ParseNMEALog_Gpsdecode(benchmark::State& state)
{
    // gpsdecode gets no arguments and reads the log from its standard input.
    for (auto _ : state)
        if (!RunTool(state, "gpsdecode", {}, LogFile()))
            break;
    state.SetItemsProcessed(int64_t(state.iterations()) * 40000);
}

} // namespace

// Real time is needed because the tools work in child processes, whose work the benchmark's own
// CPU time would miss.
BENCHMARK(BM_LoadGPXTrack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadGPXTrack_Gpsbabel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ParseNMEALog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ParseNMEALog_Gpsbabel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ParseNMEALog_Gpsdecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
