// Metadata of 1,000 distinct camera-size JPEGs (4000 x 3000, each with a capture date and
// a GPS position of its own, written by exiftool), read without decoding pixels: the
// capture date, latitude and longitude, as the import reads them.
//
// - BM_MetadataOfThousandJpegs: the metadata reader, one reader per file.
// - BM_PeerExiv2Library: the exiv2 library in this process, reading the same three tags of
//   each file (open, readMetadata, three keys): the same work.
// - BM_PeerExiv2Tool, BM_PeerExiftool: the command-line tools printing the same three
//   tags of all files (one process each, its start included).
// Every row checks its values against the ones written into the files.
//
// The pictures are read from FOTARIUM_METADATA_JPEGS (made there once, with ImageMagick
// and exiftool, when missing); without the variable they are made in a temporary folder.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "common/graphics/ImageMetadata.h"

#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>

namespace {

constexpr int FileCount = 1000;

struct TExpected {
    QString file;
    QString date; // "yyyy:mm:dd hh:mm:ss"
    double latitude, longitude;
};

QString DateOf(int i)
{
    return QStringLiteral("2024:07:%1 %2:%3:%4")
        .arg(1 + i % 28, 2, 10, QChar(u'0'))
        .arg(6 + i % 14, 2, 10, QChar(u'0'))
        .arg(i % 60, 2, 10, QChar(u'0'))
        .arg((i * 7) % 60, 2, 10, QChar(u'0'));
}
// Whole seconds of arc, so that every reader's rationals give the same degrees.
double LatitudeOf(int i) { return 47.0 + double((i * 13) % 3600) / 3600.0; }
double LongitudeOf(int i) { return 11.0 + double((i * 29) % 3600) / 3600.0; }

bool Run(const QString& Program, const QStringList& Arguments)
{
    QProcess p;
    p.start(Program, Arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const std::vector<TExpected>& Pictures()
{
    static QTemporaryDir temp;
    static const std::vector<TExpected> files = [] {
        QString folder = qEnvironmentVariable("FOTARIUM_METADATA_JPEGS");
        if (folder.isEmpty())
            folder = temp.path();
        QDir().mkpath(folder);
        std::vector<TExpected> list;
        for (int i = 0; i < FileCount; ++i)
            list.push_back({folder + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QChar(u'0')), DateOf(i), LatitudeOf(i),
                            LongitudeOf(i)});
        if (QFileInfo::exists(list.back().file))
            return list;
        // One 12-megapixel picture, then each file a copy of it with its own date and position.
        const QString base = folder + QStringLiteral("/base.jpeg");
        if (!Run(QStringLiteral("convert"), {"-seed", "5", "-size", "1000x750", "plasma:fractal", "-resize", "4000x3000!",
                                             "-quality", "90", base}))
            return std::vector<TExpected>();
        QFile args(folder + QStringLiteral("/exiftool.args"));
        if (!args.open(QIODevice::WriteOnly))
            return std::vector<TExpected>();
        for (const TExpected& e : list) {
            const QString lines = QStringLiteral("-q\n-n\n-Make=Bench\n-Model=Camera 1\n-DateTimeOriginal=%1\n"
                                                 "-GPSLatitude=%2\n-GPSLatitudeRef=N\n-GPSLongitude=%3\n"
                                                 "-GPSLongitudeRef=E\n-o\n%4\n%5\n-execute\n")
                                      .arg(e.date)
                                      .arg(e.latitude, 0, 'f', 10)
                                      .arg(e.longitude, 0, 'f', 10)
                                      .arg(e.file, base);
            args.write(lines.toUtf8());
        }
        args.close();
        if (!Run(QStringLiteral("exiftool"), {"-@", args.fileName()}))
            return std::vector<TExpected>();
        QFile::remove(args.fileName());
        QFile::remove(base);
        return list;
    }();
    return files;
}

QStringList FileNames()
{
    QStringList names;
    for (const TExpected& e : Pictures())
        names << e.file;
    return names;
}

// The three values of one file, as a reader gave them.
struct TRead {
    QString date;
    double latitude = std::nan(""), longitude = std::nan("");
};

// A date of the reader as EXIF writes it (no time zone: the reader's dates have none).
QString DateText(TDateTime T)
{
    const qint64 ms = qint64(std::llround(T * 86400000.0));
    const qint64 day = ms / 86400000;
    return QDate(1899, 12, 30).addDays(day).toString(QStringLiteral("yyyy:MM:dd ")) +
           QTime::fromMSecsSinceStartOfDay(int(ms - day * 86400000)).toString(QStringLiteral("hh:mm:ss"));
}

// Counts the files whose values are not the ones written.
int Wrong(const std::vector<TRead>& Read)
{
    const std::vector<TExpected>& files = Pictures();
    if (Read.size() != files.size())
        return int(files.size());
    int wrong = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        // The metadata reader gives positions to five decimals (about a metre).
        const bool bad = Read[i].date != files[i].date || !(std::abs(Read[i].latitude - files[i].latitude) < 6e-6) ||
                         !(std::abs(Read[i].longitude - files[i].longitude) < 6e-6);
        if (bad && wrong++ == 0)
            std::fprintf(stderr, "%s: read %s %.9f %.9f, written %s %.9f %.9f\n", qPrintable(files[i].file),
                         qPrintable(Read[i].date), Read[i].latitude, Read[i].longitude, qPrintable(files[i].date),
                         files[i].latitude, files[i].longitude);
    }
    return wrong;
}

void Report(benchmark::State& State, const std::vector<TRead>& Read)
{
    const int wrong = Wrong(Read);
    State.counters["files"] = double(Pictures().size());
    State.counters["wrong"] = wrong;
    if (wrong > 0)
        State.SkipWithError("values differ from the ones written");
    State.SetItemsProcessed(int64_t(State.iterations()) * int64_t(Pictures().size()));
}

bool Ready(benchmark::State& State)
{
    if (Pictures().empty()) {
        State.SkipWithError("ImageMagick or exiftool missing");
        return false;
    }
    return true;
}

void BM_MetadataOfThousandJpegs(benchmark::State& State)
{
    if (!Ready(State))
        return;
    struct TValues {
        TDateTime date;
        double latitude, longitude;
    };
    std::vector<TValues> values;
    for (auto _ : State) {
        values.clear();
        for (const TExpected& e : Pictures()) {
            const auto metadata = TImageMetadata::CreateFromFile(e.file);
            values.push_back({metadata->Exif()->DateTimeOriginal(), metadata->Gps()->Latitude(),
                              metadata->Gps()->Longitude()});
        }
    }
    std::vector<TRead> read;
    for (const TValues& v : values)
        read.push_back({DateText(v.date), v.latitude, v.longitude});
    Report(State, read);
}

double Degrees(const Exiv2::Value& v)
{
    if (v.count() < 3)
        return std::nan("");
    return v.toFloat(0) + v.toFloat(1) / 60.0 + v.toFloat(2) / 3600.0;
}

void BM_PeerExiv2Library(benchmark::State& State)
{
    if (!Ready(State))
        return;
    const Exiv2::ExifKey date("Exif.Photo.DateTimeOriginal"), lat("Exif.GPSInfo.GPSLatitude"),
        lon("Exif.GPSInfo.GPSLongitude");
    std::vector<TRead> read;
    for (auto _ : State) {
        read.clear();
        for (const TExpected& e : Pictures()) {
            TRead r;
            try {
                auto image = Exiv2::ImageFactory::open(e.file.toStdString());
                image->readMetadata();
                Exiv2::ExifData& data = image->exifData();
                if (auto it = data.findKey(date); it != data.end())
                    r.date = QString::fromStdString(it->toString());
                if (auto it = data.findKey(lat); it != data.end())
                    r.latitude = Degrees(it->value());
                if (auto it = data.findKey(lon); it != data.end())
                    r.longitude = Degrees(it->value());
            } catch (const std::exception&) {
            }
            read.push_back(r);
        }
    }
    Report(State, read);
}

// Lines of a tool's output: one line per file, the three values separated by tabs.
void RunTool(benchmark::State& State, const QString& Program, const QStringList& Arguments,
             const std::function<TRead(const QString&)>& Parse)
{
    if (!Ready(State))
        return;
    if (QStandardPaths::findExecutable(Program).isEmpty()) {
        State.SkipWithError("tool missing");
        return;
    }
    std::vector<TRead> read;
    for (auto _ : State) {
        QProcess p;
        p.start(Program, Arguments + FileNames());
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit) {
            State.SkipWithError("tool failed");
            return;
        }
        State.PauseTiming();
        read.clear();
        for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                read.push_back(Parse(QString::fromUtf8(line)));
        State.ResumeTiming();
    }
    Report(State, read);
}

// "exiv2 -Pv" prints each value on a line of its own, after the file's name.
void BM_PeerExiv2Tool(benchmark::State& State)
{
    if (!Ready(State))
        return;
    std::vector<TRead> read;
    for (auto _ : State) {
        QProcess p;
        p.start(QStringLiteral("exiv2"), QStringList{"-q", "-Pv", "-K", "Exif.Photo.DateTimeOriginal", "-K",
                                                     "Exif.GPSInfo.GPSLatitude", "-K", "Exif.GPSInfo.GPSLongitude"} +
                                             FileNames());
        p.waitForFinished(-1);
        State.PauseTiming();
        read.clear();
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        auto degrees = [](const QByteArray& line) {
            // "47/1 15/1 36/1"
            double d = 0, scale = 1;
            for (const QByteArray& part : line.trimmed().split(' ')) {
                const QList<QByteArray> q = part.split('/');
                if (q.size() == 2 && q[1].toDouble() != 0)
                    d += q[0].toDouble() / q[1].toDouble() / scale;
                scale *= 60;
            }
            return d;
        };
        // Each line: the file's name, blanks, the value; three lines a file.
        for (qsizetype i = 0; i + 2 < lines.size(); i += 3) {
            TRead r;
            for (qsizetype k = i; k < i + 3; ++k) {
                QByteArray l = lines[k].trimmed();
                const qsizetype blank = l.indexOf(' ');
                l = blank < 0 ? QByteArray() : l.mid(blank).trimmed();
                if (l.contains(':'))
                    r.date = QString::fromUtf8(l);
                else if (std::isnan(r.latitude))
                    r.latitude = degrees(l);
                else
                    r.longitude = degrees(l);
            }
            read.push_back(r);
        }
        State.ResumeTiming();
    }
    Report(State, read);
}

void BM_PeerExiftool(benchmark::State& State)
{
    RunTool(State, QStringLiteral("exiftool"),
            {"-q", "-n", "-T", "-DateTimeOriginal", "-GPSLatitude", "-GPSLongitude"}, [](const QString& line) {
                const QStringList f = line.split(u'\t');
                TRead r;
                if (f.size() >= 3) {
                    r.date = f[0];
                    r.latitude = f[1].toDouble();
                    r.longitude = f[2].toDouble();
                }
                return r;
            });
}

} // namespace

BENCHMARK(BM_MetadataOfThousandJpegs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerExiv2Library)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerExiv2Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerExiftool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
