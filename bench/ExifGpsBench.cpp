// Positions written into 1,000 camera-size JPEGs (12 MP, with a camera's EXIF data, maker
// note and thumbnail) in place, beside exiftool writing the same position into copies of
// the same files (exiftool -overwrite_original -GPSLatitude=... ):
//   - one core: WriteGpsToImageFile file by file, and one exiftool process for all files;
//   - all cores: a thread per core, each writing the next file, and an exiftool process per
//     core, each over its share of the files.
// After each iteration (not timed) a sample of the files is read back by exiftool: every
// one must hold the position.
//
// The EXIF data come from the Canon EOS 20D picture of the shared camera fixtures
// (FOTARIUM_SHARED_FIXTURES, else shared/fixtures beside the source tree or a folder above
// it); without them exiftool writes a few camera tags and a thumbnail. The pictures are
// made in the benchmark's setup, in the temporary folder (TMPDIR). Before each iteration
// the 1,000 files are made again as links to one picture without a position, so every
// iteration adds the GPS tags (neither side only overwrites them). Both sides write a new
// file and rename it over the old one. The writer syncs each file and its folder to disk
// before it answers; exiftool does not, so its rows end with a sync of the file system
// (timed, and shown on its own as sync_s_per_file): both sides leave the same pictures on
// the disk. On a disk the syncs count; on a tmpfs (TMPDIR=/dev/shm) they cost nothing.

#include "common/exif/ExifGps.h"
#include "platform/rtl/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int FileCount = 1000;

QString CameraPicture()
{
    QString fixtures = qEnvironmentVariable("FOTARIUM_SHARED_FIXTURES");
    for (QDir dir(platform::buildinfo::SourceDir()); fixtures.isEmpty() && dir.cdUp();)
        if (QFileInfo(dir.filePath(QStringLiteral("shared/fixtures"))).isDir())
            fixtures = dir.filePath(QStringLiteral("shared/fixtures"));
    const QString picture = fixtures + QStringLiteral("/cameras/exiv2-canon-eos-20d.jpg");
    return QFileInfo::exists(picture) ? picture : QString();
}

void Run(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    p.start(Program, Arguments);
    p.waitForFinished(-1);
}

struct Pictures {
    QTemporaryDir temp;
    QString base;
    QStringList ours, exiftools;

    Pictures()
    {
        base = temp.filePath(QStringLiteral("base.jpg"));
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 255, (y * 5 + (x >> 3)) & 255, ((x + y) * 3) & 255);
        }
        image.save(base, "JPEG", 90);
        const QString camera = CameraPicture();
        const QString thumb = temp.filePath(QStringLiteral("thumb.jpg"));
        image.scaled(160, 120).save(thumb, "JPEG", 80);
        if (!camera.isEmpty())
            Run(QStringLiteral("exiftool"), {"-q", "-overwrite_original", "-tagsfromfile", camera, "-all:all",
                                             "-ThumbnailImage<=" + thumb, base});
        else
            Run(QStringLiteral("exiftool"),
                {"-q", "-overwrite_original", "-Make=Bench", "-Model=Camera 1", "-DateTimeOriginal=2024:07:14 15:32:10",
                 "-ExposureTime=1/250", "-FNumber=5.6", "-ISO=200", "-ThumbnailImage<=" + thumb, base});
        QDir().mkpath(temp.filePath(QStringLiteral("ours")));
        QDir().mkpath(temp.filePath(QStringLiteral("exiftool")));
        for (int i = 0; i < FileCount; ++i) {
            const QString name = QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QChar(u'0'));
            ours << temp.path() + QStringLiteral("/ours") + name;
            exiftools << temp.path() + QStringLiteral("/exiftool") + name;
        }
    }

    // Every file a link to the picture without a position again.
    void Renew(const QStringList& Files) const
    {
        const QByteArray from = QFile::encodeName(base);
        for (const QString& file : Files) {
            const QByteArray to = QFile::encodeName(file);
            ::unlink(to.constData());
            if (::link(from.constData(), to.constData()) != 0)
                QFile::copy(base, file);
        }
    }
};

Pictures& Files()
{
    static Pictures pictures;
    return pictures;
}

int Cores() { return int(std::max(1u, std::thread::hardware_concurrency())); }

void Count(benchmark::State& state)
{
    state.counters["files"] = FileCount;
    state.counters["MB_per_file"] = double(QFileInfo(Files().base).size()) / 1e6;
    // Seconds of wall time per picture.
    state.counters["s_per_file"] = benchmark::Counter(
        FileCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every tenth file holds the position as exiftool reads it.
bool Positioned(const QStringList& Written)
{
    QStringList sample;
    for (int i = 0; i < Written.size(); i += 10)
        sample << Written[i];
    QProcess p;
    p.start(QStringLiteral("exiftool"), QStringList{"-q", "-n", "-s3", "-Composite:GPSLatitude", "-Composite:GPSLongitude"} + sample);
    p.waitForFinished(-1);
    const QStringList values = QString::fromLatin1(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    if (values.size() != 2 * sample.size())
        return false;
    for (int i = 0; i < values.size(); i += 2)
        if (values[i].toDouble() != 51.5 || values[i + 1].toDouble() != -0.1275)
            return false;
    return true;
}

// The files written by Threads threads, each taking the next one; the count written.
int WriteAll(const QStringList& Written, int Threads)
{
    std::atomic<int> next{0}, written{0};
    auto work = [&] {
        for (int i; (i = next++) < Written.size();)
            written += WriteGpsToImageFile(Written[i], 51.5, -0.1275) ? 1 : 0;
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < Threads; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return written;
}

void Ours(benchmark::State& state, int Threads)
{
    Pictures& p = Files();
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        p.Renew(p.ours);
        state.ResumeTiming();
        ok = WriteAll(p.ours, Threads) == FileCount && ok;
        state.PauseTiming();
        ok = Positioned(p.ours) && ok;
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("a picture was not written");
    state.counters["threads"] = Threads;
    Count(state);
}

void ExifTool(benchmark::State& state, int Processes)
{
    Pictures& p = Files();
    const QStringList options{"-q", "-overwrite_original", "-GPSLatitude=51.5", "-GPSLatitudeRef=N",
                              "-GPSLongitude=0.1275", "-GPSLongitudeRef=W"};
    bool ok = true;
    double synced = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.Renew(p.exiftools);
        state.ResumeTiming();
        std::vector<std::unique_ptr<QProcess>> running;
        for (int k = 0; k < Processes; ++k) {
            QStringList share;
            for (int i = k; i < FileCount; i += Processes)
                share << p.exiftools[i];
            running.push_back(std::make_unique<QProcess>());
            running.back()->start(QStringLiteral("exiftool"), options + share);
        }
        for (auto& r : running)
            r->waitForFinished(-1);
        const auto syncStart = std::chrono::steady_clock::now();
        const int folder = ::open(QFile::encodeName(p.temp.filePath(QStringLiteral("exiftool"))).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::syncfs(folder);
        ::close(folder);
        synced += std::chrono::duration<double>(std::chrono::steady_clock::now() - syncStart).count();
        state.PauseTiming();
        ok = Positioned(p.exiftools) && ok;
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("exiftool did not write every picture");
    state.counters["processes"] = Processes;
    state.counters["sync_s_per_file"] = synced / double(state.iterations()) / FileCount;
    Count(state);
}

void BM_WriteGpsToImageFile(benchmark::State& state) { Ours(state, 1); }
BENCHMARK(BM_WriteGpsToImageFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExifToolOneProcess(benchmark::State& state) { ExifTool(state, 1); }
BENCHMARK(BM_ExifToolOneProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteGpsToImageFileAllCores(benchmark::State& state) { Ours(state, Cores()); }
BENCHMARK(BM_WriteGpsToImageFileAllCores)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExifToolProcessPerCore(benchmark::State& state) { ExifTool(state, Cores()); }
BENCHMARK(BM_ExifToolProcessPerCore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
