// Metadata of 1,000 camera-size JPEGs (12 MP, with EXIF dates, camera, exposure and GPS
// written by exiftool), read without decoding pixels: one reader per file, asking for the
// capture date, the camera and the position as the import does; beside "exiv2 -pa" and
// exiftool printing every tag of the same files (one process for all of them).

#include "common/graphics/ImageMetadata.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int FileCount = 1000;

const QStringList& Pictures()
{
    static QTemporaryDir temp;
    static QStringList files = [] {
        const QString base = temp.path() + QStringLiteral("/base.jpg");
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x + y) * 3) & 255);
        }
        image.save(base, "JPEG", 90);
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"),
                       {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                        QStringLiteral("-DateTimeOriginal=2024:07:14 15:32:10"),
                        QStringLiteral("-Make=Bench"), QStringLiteral("-Model=Camera 1"),
                        QStringLiteral("-ExposureTime=1/250"), QStringLiteral("-FNumber=5.6"),
                        QStringLiteral("-ISO=200"), QStringLiteral("-GPSLatitude=47.26"),
                        QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=11.39"),
                        QStringLiteral("-GPSLongitudeRef=E"), QStringLiteral("-GPSAltitude=574"), base});
        exiftool.waitForFinished(-1);
        QStringList list;
        for (int i = 0; i < FileCount; ++i) {
            const QString name = temp.path() + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QChar(u'0'));
            QFile::copy(base, name);
            list << name;
        }
        return list;
    }();
    return files;
}

void BM_MetadataOfThousandJpegs(benchmark::State& state)
{
    const QStringList& files = Pictures();
    double sink = 0;
    for (auto _ : state) {
        for (const QString& file : files) {
            const auto metadata = TImageMetadata::CreateFromFile(file);
            sink += metadata->Exif()->DateTimeOriginal();
            sink += metadata->Gps()->Latitude() + metadata->Gps()->Longitude();
            benchmark::DoNotOptimize(metadata->Tiff());
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
}
BENCHMARK(BM_MetadataOfThousandJpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void RunPeer(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    const QStringList& files = Pictures();
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, arguments + files);
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            state.SkipWithError("peer failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * files.size());
}

void BM_PeerExiv2pa(benchmark::State& state) { RunPeer(state, QStringLiteral("exiv2"), {QStringLiteral("-pa")}); }
BENCHMARK(BM_PeerExiv2pa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PeerExiftool(benchmark::State& state) { RunPeer(state, QStringLiteral("exiftool"), {QStringLiteral("-q")}); }
BENCHMARK(BM_PeerExiftool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
