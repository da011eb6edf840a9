// Geotag figures end to end into the files: generated pictures with recording dates and no
// position, one GPX track in UTC; our positions from the geotag run, with the offsets typed
// as "Calculate coordinates" reads them, written into copies of the pictures by the EXIF
// GPS writer and read back by exiftool; beside exiftool's own geotagging of other copies
// with the same offsets (-geosync). A camera whose clock shows the local time of a zone an
// hour east of UTC is our offset -01:00:00 and exiftool's run in that zone without geosync.

#include "app/core/Geotag.h"
#include "common/exif/ExifGps.h"
#include "common/exif/tests/ExifTestSupport.h"
#include "common/graphics/ImageMetadata.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

namespace {

constexpr double EarthRadius = 6371008.8; // mean radius, metres
// Our writer keeps thousandths of an arc second (half of one is 1.4e-7 degrees, 1.5 cm);
// exiftool writes the closest small fraction (far below that); the interpolation is the
// same linear one on both sides. Anything beyond a few millimetres more is a fault.
constexpr double AgreeDegrees = 2e-7;

// The walk's day; times below are seconds from 10:00 UTC, when the track starts.
const QDateTime TrackStart(QDate(2024, 5, 18), QTime(10, 0, 0), QTimeZone::utc());
constexpr int TrackSeconds = 9000;

TDateTime DaysOf(int Seconds)
{
    return double(QDate(1899, 12, 30).daysTo(TrackStart.date())) + (10 * 3600 + Seconds) / 86400.0;
}

double Metres(double Lat1, double Lon1, double Lat2, double Lon2)
{
    const double r = M_PI / 180;
    const double a = std::pow(std::sin((Lat2 - Lat1) * r / 2), 2) +
                     std::cos(Lat1 * r) * std::cos(Lat2 * r) * std::pow(std::sin((Lon2 - Lon1) * r / 2), 2);
    return 2 * EarthRadius * std::asin(std::min(1.0, std::sqrt(a)));
}

struct TFix {
    int Seconds;
    double Latitude, Longitude;
};

// Fixes 5 to 45 seconds apart over two and a half hours, on a walk across the equator and
// the prime meridian, so that all four refs are written; coordinates as the GPX has them.
std::vector<TFix> WalkFixes()
{
    std::vector<TFix> fixes;
    for (int t = 0, k = 0; t <= TrackSeconds; t += 5 + (k * 37) % 41, ++k) {
        const double f = double(t) / TrackSeconds;
        const double lat = -0.021 + 0.043 * f + 0.0007 * std::sin(t / 300.0);
        const double lon = -0.034 + 0.061 * f + 0.0009 * std::cos(t / 410.0);
        fixes.push_back({t, QString::number(lat, 'f', 7).toDouble(), QString::number(lon, 'f', 7).toDouble()});
    }
    return fixes;
}

void WriteGpx(const QString& Path, const std::vector<TFix>& Fixes)
{
    QByteArray gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Walk</name><trkseg>\n";
    for (const TFix& f : Fixes)
        gpx += QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><time>%3</time></trkpt>\n")
                   .arg(f.Latitude, 0, 'f', 7)
                   .arg(f.Longitude, 0, 'f', 7)
                   .arg(TrackStart.addSecs(f.Seconds).toString(Qt::ISODate))
                   .toUtf8();
    gpx += "</trkseg></trk></gpx>\n";
    exiftest::WriteBytes(Path, gpx);
}

struct TGeotagCase {
    const char* Name;
    const char* Offset; // as typed into "Calculate coordinates"
    const char* Zone;   // exiftool's TZ
    const char* Geosync;
};

const TGeotagCase Cases[] = {
    {"camera on UTC", "+00:00:00", "UTC", "+00:00:00"},
    {"camera clock an hour behind", "+01:00:00", "UTC", "+01:00:00"},
    {"camera clock 1:30 ahead", "-01:30:00", "UTC", "-01:30:00"},
    {"camera on local time an hour east of UTC", "-01:00:00", "Etc/GMT-1", ""},
};

// Where the picture's GPS time lies outside the track, for the pictures put there on purpose.
const int EndsOutside[] = {-40 * 60, -10 * 60, 10 * 60, 40 * 60};

QString CameraName(int Seconds) { return QStringLiteral("P%1.jpg").arg(Seconds + 100000, 6, 10, QLatin1Char('0')); }

// The verbose line of a GPS coordinate tag: its value and the rationals as written.
QString RationalsOf(const QString& File, const char* Tag)
{
    const QString dump = QString::fromUtf8(exiftest::RunTool(QStringLiteral("exiftool"), {QStringLiteral("-v2"), File}));
    const QRegularExpression line(QStringLiteral("\\b%1 = ([^\\n]*)").arg(QLatin1String(Tag)));
    const QRegularExpressionMatch m = line.match(dump);
    return m.hasMatch() ? m.captured(1).trimmed() : QStringLiteral("(none)");
}

} // namespace

TEST(GeotagFiles, FiguresEndToEndIntoTheFilesAgreeWithExiftool)
{
    if (!exiftest::HaveTool(QStringLiteral("exiftool")))
        GTEST_SKIP() << "exiftool is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
   
    const std::vector<TFix> fixes = WalkFixes();
    const int last = fixes.back().Seconds;
    const QString gpx = dir.filePath(QStringLiteral("track.gpx"));
    WriteGpx(gpx, fixes);

    std::vector<int> offsets; // seconds, GPS time = camera time + offset
    for (const TGeotagCase& c : Cases) {
        TDateTime days = 0;
        ASSERT_TRUE(ParseGeotagOffset(QLatin1String(c.Offset), days)) << c.Offset;
        offsets.push_back(int(std::lround(days * 86400)));
    }

    // Camera times: for every case pictures 10 and 40 minutes before the first and after the
    // last fix, and a grid over the track and beyond it, leaving out the two minutes around
    // the 30-minute limit, where whole seconds would decide.
    std::set<int> cameraTimes;
    for (int o : offsets)
        for (int out : EndsOutside)
            cameraTimes.insert((out < 0 ? out : last + out) - o);
    for (int t = -9000; t <= last + 9000; t += 433) {
        const bool nearLimit = std::any_of(offsets.begin(), offsets.end(), [&](int o) {
            const int gps = t + o;
            return std::abs(-gps - 1800) < 120 || std::abs(gps - last - 1800) < 120;
        });
        if (!nearLimit)
            cameraTimes.insert(t);
    }

    // The pictures: small JPEGs, their dates written by exiftool from the files' times.
    const QString originals = dir.filePath(QStringLiteral("camera"));
    QDir().mkpath(originals);
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 60));
    const QString first = originals + u'/' + CameraName(*cameraTimes.begin());
    ASSERT_TRUE(image.save(first, "JPEG", 85));
    QStringList pictures;
    for (int t : cameraTimes) {
        const QString file = originals + u'/' + CameraName(t);
        if (file != first) {
            ASSERT_TRUE(QFile::copy(first, file));
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(TrackStart.addSecs(t), QFileDevice::FileModificationTime));
        pictures << file;
    }
    QProcessEnvironment utc = QProcessEnvironment::systemEnvironment();
    utc.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    exiftest::RunTool(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                   QStringLiteral("-DateTimeOriginal<FileModifyDate"), originals}, utc);
    for (const auto& [name, position] : exiftest::ExifToolPositions(pictures)) {
        ASSERT_TRUE(std::isnan(position.first)) << name.toStdString() << " has a position already";
    }

    // The track of the geotag run: the GPX's own coordinates and UTC times.
    TGeotagTrack track;
    for (const TFix& f : fixes)
        track.Add(f.Latitude, f.Longitude, DaysOf(f.Seconds));

    QStringList report;
    report << QStringLiteral("Geotag into the files: %1 pictures, %2 fixes (%3 s), our writer beside exiftool %4 -geotag")
                  .arg(pictures.size())
                  .arg(fixes.size())
                  .arg(last)
                  .arg(QString::fromUtf8(exiftest::RunTool(QStringLiteral("exiftool"), {QStringLiteral("-ver")})).trimmed());
    for (size_t ci = 0; ci < std::size(Cases); ++ci) {
        const TGeotagCase& c = Cases[ci];
        SCOPED_TRACE(c.Name);
        TDateTime offset = 0;
        ASSERT_TRUE(ParseGeotagOffset(QLatin1String(c.Offset), offset));

        // Ours: the date the import reads, the run's position, the writer.
        const QDir oursDir(dir.filePath(QStringLiteral("ours%1").arg(ci)));
        QDir().mkpath(oursDir.path());
        QStringList ours;
        std::map<QString, std::pair<double, double>> computed;
        for (const QString& p : pictures) {
            ours << exiftest::CopyTo(p, oursDir);
            const TDateTime date = TImageMetadata::CreateFromFile(ours.last())->Exif()->DateTimeOriginal();
            const TGeotagResult r = track.Locate(date, offset);
            ASSERT_NE(r.Outcome, TGeotagOutcome::Remove) << ours.last().toStdString();
            if (r.Outcome == TGeotagOutcome::Position) {
                ASSERT_TRUE(WriteGpsToImageFile(ours.last(), r.Latitude, r.Longitude)) << ours.last().toStdString();
                computed[QFileInfo(ours.last()).fileName()] = {r.Latitude, r.Longitude};
            }
        }
        const exiftest::TFilePositions written = exiftest::ExifToolPositions(ours);
        const exiftest::TFilePositions theirs = exiftest::ExifToolGeotag(
            pictures, gpx, dir.filePath(QStringLiteral("exiftool%1").arg(ci)), QLatin1String(c.Zone), QLatin1String(c.Geosync));
        ASSERT_EQ(written.size(), size_t(pictures.size()));
        ASSERT_EQ(theirs.size(), size_t(pictures.size()));

        std::vector<double> metres;
        double rounding = 0; // the largest change our written tags make to the run's position
        for (const auto& [name, position] : written) {
            SCOPED_TRACE(name.toStdString());
            const auto& other = theirs.at(name);
            ASSERT_EQ(std::isnan(position.first), std::isnan(other.first));
            ASSERT_EQ(std::isnan(position.first), !computed.count(name));
            if (std::isnan(position.first))
                continue;
            EXPECT_NEAR(position.first, other.first, AgreeDegrees);
            EXPECT_NEAR(position.second, other.second, AgreeDegrees);
            metres.push_back(Metres(position.first, position.second, other.first, other.second));
            rounding = std::max({rounding, std::fabs(position.first - computed[name].first),
                                 std::fabs(position.second - computed[name].second)});
        }
        EXPECT_LE(rounding, 0.0005 / 3600 + 1e-12);
        ASSERT_GT(metres.size(), 20u);
        std::sort(metres.begin(), metres.end());

        // The pictures outside the track: 10 minutes out the end fix on both sides, 40 none.
        QStringList ends;
        for (int out : EndsOutside) {
            const QString name = CameraName((out < 0 ? out : last + out) - offsets[ci]);
            const TFix& end = out < 0 ? fixes.front() : fixes.back();
            const auto& mine = written.at(name);
            const auto& other = theirs.at(name);
            if (std::abs(out) < 1800) {
                EXPECT_NEAR(mine.first, end.Latitude, AgreeDegrees) << name.toStdString();
                EXPECT_NEAR(mine.second, end.Longitude, AgreeDegrees) << name.toStdString();
                EXPECT_NEAR(other.first, end.Latitude, AgreeDegrees) << name.toStdString();
                EXPECT_NEAR(other.second, end.Longitude, AgreeDegrees) << name.toStdString();
            } else {
                EXPECT_TRUE(std::isnan(mine.first)) << name.toStdString();
                EXPECT_TRUE(std::isnan(other.first)) << name.toStdString();
            }
            ends << QStringLiteral("%1 min %2: ours %3, exiftool %4")
                        .arg(std::abs(out) / 60)
                        .arg(out < 0 ? QStringLiteral("before the first fix") : QStringLiteral("after the last fix"))
                        .arg(std::isnan(mine.first) ? QStringLiteral("none") : QStringLiteral("end fix"))
                        .arg(std::isnan(other.first) ? QStringLiteral("none") : QStringLiteral("end fix"));
        }
        report << QStringLiteral("%1: ours offset %2 (%3 s), exiftool TZ=%4 %5: %6 positioned by both, "
                                 "difference median %7 m, largest %8 m; our tags round the run's position by at most %9 deg")
                      .arg(QLatin1String(c.Name), QLatin1String(c.Offset))
                      .arg(offsets[ci])
                      .arg(QLatin1String(c.Zone),
                           *c.Geosync ? QStringLiteral("-geosync=") + QLatin1String(c.Geosync) : QStringLiteral("no geosync"))
                      .arg(metres.size())
                      .arg(metres[metres.size() / 2], 0, 'f', 4)
                      .arg(metres.back(), 0, 'f', 4)
                      .arg(rounding, 0, 'g', 3);
        report << QStringLiteral("  ") + ends.join(QStringLiteral("; "));
        if (ci == 0) {
            // A picture inside the track, south and west of the walk's crossing.
            auto inside = std::find_if(computed.begin(), computed.end(), [](const auto& P) {
                return P.second.first < 0 && P.second.second < 0;
            });
            ASSERT_NE(inside, computed.end());
            const QString mine = oursDir.filePath(inside->first);
            const QString other = dir.filePath(QStringLiteral("exiftool0/")) + inside->first;
            report << QStringLiteral("  rationals of %1: ours GPSLatitude %2, GPSLongitude %3; exiftool GPSLatitude %4, GPSLongitude %5")
                          .arg(QFileInfo(mine).fileName(), RationalsOf(mine, "GPSLatitude"), RationalsOf(mine, "GPSLongitude"),
                               RationalsOf(other, "GPSLatitude"), RationalsOf(other, "GPSLongitude"));
        }
    }
    std::printf("%s\n", qPrintable(report.join(u'\n')));
}
