// NMEA against outside readers and writers: what gpsbabel writes from a GPX track reads
// here to the track's points; what the composer writes, gpsbabel and gpsd's gpsdecode read
// to the same positions and UTC times.

#include "kartiva/gps/nmea/NMEAProtocol.h"
#include "kartiva/gps/nmea/tests/NMEALog.h"
#include "kartiva/gps/tests/GpsTools.h"

#include <QFile>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Cross-checks the reader and the composer with separate programs, so that an error shared by both
// cannot cancel itself out. One test turns generated points into GPX, lets gpsbabel convert them
// and feeds the result to TNMEAProtocol; the other two pass a composed log to gpsbabel or
// gpsdecode and look up each reported fix among the composed ones. A test is skipped when its tool
// is not installed. The start time has 250 ms, so fractions of a second are compared too.
const QDateTime kStart(QDate(2026, 12, 20), QTime(10, 15, 30, 250), Qt::UTC);

// The file is closed when f goes out of scope, so its bytes are written out before a tool opens
// it. The check on open is an EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// The composed fix with this time and position; nullptr when there is none.
const nmealog::TFix* Find(const nmealog::TLog& log, const QDateTime& utc, double lat, double lon, double tolerance)
{
    // The time must match exactly, the position only within the tolerance in degrees. The pointer
    // leads into log.Fixes and holds only while that vector is unchanged.
    for (const nmealog::TFix& f : log.Fixes)
        if (f.Utc == utc && std::fabs(f.Lat - lat) < tolerance && std::fabs(f.Lon - lon) < tolerance)
            return &f;
    return nullptr;
}

} // namespace

TEST(NMEAOracle, GpsbabelsSentencesReadToTheTrack)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    QTemporaryDir dir;
    struct TPoint {
        double lat, lon;
        QTime time;
    };
    std::vector<TPoint> points;
    QByteArray gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                     "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < 40; ++i) {
        // Forty points from 33.9 south to about 48.9 north and from 179.5 west to about 162.4
        // east, so all four hemisphere letters occur. The steps have seven decimals, as the GPX
        // text does, so writing them loses nothing. Times run from 10:15:30 to 10:20:03 and cross
        // several minutes.
        const TPoint p {-33.9 + i * 2.1234567, -179.5 + i * 8.7654321, QTime(10, 15, 30).addSecs(i * 7)};
        points.push_back(p);
        gpx += QString("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>2026-12-20T%4Z</time><fix>3d</fix></trkpt>\n")
                   .arg(p.lat, 0, 'f', 7)
                   .arg(p.lon, 0, 'f', 7)
                   .arg(100 + i)
                   .arg(p.time.toString("hh:mm:ss"))
                   .toUtf8();
    }
    gpx += "</trkseg></trk></gpx>\n";
    const QString in = WriteFile(dir, "t.gpx", gpx);
    const gpstools::TRun r = gpstools::Run("gpsbabel", {"-t", "-i", "gpx", "-f", in, "-o", "nmea", "-F", dir.filePath("t.nmea")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile out(dir.filePath("t.nmea"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));

    TNMEAProtocol reader;
    std::vector<TRMCData> rmc;
    std::vector<TGGAData> gga;
    // Handlers are set before Feed, which delivers the records while it runs.
    reader.OnRMC = [&](TNMEAProtocol*, const TRMCData& d) { rmc.push_back(d); };
    reader.OnGGA = [&](TNMEAProtocol*, const TGGAData& d) { gga.push_back(d); };
    reader.Feed(out.readAll());
    // Fatal checks, since the loop below indexes both vectors by the points' index.
    ASSERT_EQ(rmc.size(), points.size());
    ASSERT_EQ(gga.size(), points.size());
    const double tolerance = 0.0005 / 60 + 1e-9; // gpsbabel writes thousandths of a minute
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(nmealog::Degrees(rmc[i].Latitude), points[i].lat, tolerance);
        EXPECT_NEAR(nmealog::Degrees(rmc[i].Longitude), points[i].lon, tolerance);
        EXPECT_NEAR(nmealog::Degrees(gga[i].Latitude), points[i].lat, tolerance);
        EXPECT_NEAR(nmealog::Degrees(gga[i].Longitude), points[i].lon, tolerance);
        const QTime t = points[i].time;
        // The time is hhmmss read as one number: 10:15:37 is 101537. The date 201226 is ddmmyy for
        // 20 December 2026.
        EXPECT_DOUBLE_EQ(rmc[i].Time, t.hour() * 10000 + t.minute() * 100 + t.second());
        EXPECT_EQ(rmc[i].Date, 201226);
        EXPECT_EQ(gga[i].Quality, 1);
        EXPECT_FLOAT_EQ(gga[i].Altitude, float(100 + i));
    }
}

TEST(NMEAOracle, ComposedCyclesReadByGpsbabel)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    QTemporaryDir dir;
    // South and east, where the other composed log is north and east. Five cycles give three RMC
    // and one GGA each, so 20 fixes at five positions.
    const nmealog::TLog log = nmealog::Compose(5, kStart, -33.8688, 151.2093);
    const QString in = WriteFile(dir, "c.nmea", log.Text);
    const gpstools::TRun r = gpstools::Run("gpsbabel", {"-t", "-i", "nmea", "-f", in, "-o", "unicsv,utc=0", "-F", "-"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QList<QStringList> rows = gpstools::CsvRows(r.Out);
    // The header and at least one row per cycle.
    ASSERT_GE(rows.size(), 6);
    const QStringList header = rows[0];
    // Columns are found by name, so their order does not matter; a missing one gives -1 and must
    // be caught before it is used as an index.
    const qsizetype lat = header.indexOf("Latitude"), lon = header.indexOf("Longitude");
    const qsizetype date = header.indexOf("Date"), time = header.indexOf("Time");
    ASSERT_TRUE(lat >= 0 && lon >= 0 && date >= 0 && time >= 0) << header.join(',').toStdString();
    // gpsbabel keeps a GGA's position until the next one and stamps it with the time of a
    // later RMC (the cycle sends them half a second apart), so positions and times are
    // checked each against what was composed, and every cycle's position must show.
    QSet<QString> positions;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].join(',').toStdString());
        const QDateTime utc = QDateTime::fromString(rows[i][date] + ' ' + rows[i][time], "yyyy/MM/dd HH:mm:ss.zzz");
        ASSERT_TRUE(utc.isValid());
        const double la = rows[i][lat].toDouble(), lo = rows[i][lon].toDouble();
        // fromString without a zone yields local time, so date and time are taken over unchanged
        // as UTC before comparing.
        const auto at = std::find_if(log.Fixes.begin(), log.Fixes.end(),
                                     [&](const nmealog::TFix& f) { return f.Utc == QDateTime(utc.date(), utc.time(), Qt::UTC); });
        EXPECT_NE(at, log.Fixes.end()) << "a time that was not composed";
        // 0.00005 / 60 is half the last digit of a four-decimal minute, in degrees, and 1e-6
        // allows for the tool's own rounding. Together about 0.0000018 degrees, far below the
        // 0.001 between cycles, so a neighbouring position cannot match.
        const auto where = std::find_if(log.Fixes.begin(), log.Fixes.end(), [&](const nmealog::TFix& f) {
            return std::fabs(f.Lat - la) < 1e-6 + 0.00005 / 60 && std::fabs(f.Lon - lo) < 1e-6 + 0.00005 / 60;
        });
        EXPECT_NE(where, log.Fixes.end()) << "a position that was not composed";
        positions << rows[i][lat] + ' ' + rows[i][lon];
    }
    // Rows repeating a position collapse in the set, leaving one entry for each of the five
    // cycles.
    EXPECT_EQ(positions.size(), 5);
}

TEST(NMEAOracle, ComposedCyclesReadByGpsdecode)
{
    if (!gpstools::Available("gpsdecode"))
        GTEST_SKIP() << "gpsdecode (gpsd-clients) is not installed";
    const int cycles = 5;
    const nmealog::TLog log = nmealog::Compose(cycles, kStart, 51.36, 12.43);
    const gpstools::TRun r = gpstools::Run("gpsdecode", {}, log.Text);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    int fixes = 0;
    for (const QByteArray& line : r.Out.split('\n')) {
        // An empty line or one that is not JSON gives an empty object and is skipped below, as are
        // reports without a position.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("class").toString() != "TPV" || !o.contains("lat"))
            continue;
        SCOPED_TRACE(line.toStdString());
        ++fixes;
        // Mode 3 is a 3D fix, matching the fix type 3 that the composed GSA carries for Status 2.
        EXPECT_EQ(o.value("mode").toInt(), 3);
        const QDateTime utc = QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(utc.isValid());
        // Stricter than the gpsbabel test: time and position must belong to the same composed fix.
        EXPECT_TRUE(Find(log, utc.toUTC(), o.value("lat").toDouble(), o.value("lon").toDouble(), 1e-6 + 0.00005 / 60));
    }
    // gpsdecode reports a cycle when the next one begins.
    EXPECT_GE(fixes, cycles - 1);
}
