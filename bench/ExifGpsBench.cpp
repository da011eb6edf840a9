// Positions written into 1,000 camera-size JPEGs (12 MP, with a camera's EXIF data, maker
// note and thumbnail) in place: WriteGpsToImageFile file by file, beside one exiftool
// process that writes the same position into copies of the same files
// (exiftool -overwrite_original -GPSLatitude=... <folder>).
//
// The EXIF data come from the Canon EOS 20D picture of the shared camera fixtures
// (FOTARIUM_SHARED_FIXTURES, else shared/fixtures beside the source tree or a folder above
// it); without them exiftool writes a few camera tags and a thumbnail. Before each
// iteration the 1,000 files are made again as links to one picture without a position, so
// every iteration adds the GPS tags (neither side only overwrites them). Both sides write a
// new file and rename it over the old one; the writer also syncs each file to disk. The
// pictures live in the temporary folder (TMPDIR): on a disk the syncs count, on a tmpfs
// they cost nothing.

#include "common/exif/ExifGps.h"
#include "platform/rtl/BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

void Count(benchmark::State& state)
{
    state.counters["files"] = FileCount;
    state.counters["MB_per_file"] = double(QFileInfo(Files().base).size()) / 1e6;
    // Seconds of wall time per picture.
    state.counters["s_per_file"] = benchmark::Counter(
        FileCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WriteGpsToImageFile(benchmark::State& state)
{
    Pictures& p = Files();
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.Renew(p.ours);
        state.ResumeTiming();
        for (const QString& file : p.ours)
            written += WriteGpsToImageFile(file, 51.5, -0.1275) ? 1 : 0;
    }
    if (written != int(state.iterations()) * FileCount)
        state.SkipWithError("a picture was not written");
    Count(state);
}
BENCHMARK(BM_WriteGpsToImageFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ExifToolOneProcess(benchmark::State& state)
{
    Pictures& p = Files();
    for (auto _ : state) {
        state.PauseTiming();
        p.Renew(p.exiftools);
        state.ResumeTiming();
        Run(QStringLiteral("exiftool"),
            {"-q", "-overwrite_original", "-GPSLatitude=51.5", "-GPSLatitudeRef=N", "-GPSLongitude=0.1275",
             "-GPSLongitudeRef=W", p.temp.filePath(QStringLiteral("exiftool"))});
    }
    Count(state);
}
BENCHMARK(BM_ExifToolOneProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
