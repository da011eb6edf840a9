// The fake device against gpsbabel's Garmin reader: an independent implementation of the
// host side must identify it and read its waypoints, routes and tracks, so framing,
// checksums, acknowledgements and record layouts agree with it.

#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "kartiva/gps/tests/GpsTools.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

// Starts the fake device on its pseudo-terminal, lets the gpsbabel program read it as a serial
// port, and compares the GPX file it writes with the data the device was given. A test fills in
// the device first, then ReadWithGpsbabel starts it, runs the program, stops it and sorts the
// points from ReadGpx by kind. One test uses the device's default record types, the other a set
// with fixed-size fields. Both are skipped where gpsbabel is not installed.
struct TGpxPoint {
    QString kind, name;
    double lat = NAN, lon = NAN, ele = NAN;
    QString time = {};
};

// Walks the XML once and returns the points in file order. Malformed XML also ends the loop, with
// the points found so far, so callers have to check the counts.
std::vector<TGpxPoint> ReadGpx(const QByteArray& xml)
{
    std::vector<TGpxPoint> points;
    QXmlStreamReader r(xml);
    // Points into the vector, which push_back may reallocate. That is harmless because the pointer
    // is set anew after each push_back and cleared at the end of the point.
    TGpxPoint* current = nullptr;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QString n = r.name().toString();
            if (n == "wpt" || n == "rtept" || n == "trkpt") {
                // Elevation and time keep their defaults here, so a point without an ele element
                // still has NaN afterwards.
                points.push_back({n, {}, r.attributes().value("lat").toDouble(), r.attributes().value("lon").toDouble()});
                current = &points.back();
            } else if (current && n == "name") {
                // The check of current keeps out the names of routes and tracks, which stand
                // outside any point.
                current->name = r.readElementText();
            } else if (current && n == "ele") {
                current->ele = r.readElementText().toDouble();
            } else if (current && n == "time") {
                current->time = r.readElementText();
            }
        } else if (r.isEndElement()) {
            const QString n = r.name().toString();
            if (n == "wpt" || n == "rtept" || n == "trkpt")
                current = nullptr;
        }
    }
    return points;
}

TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    // Days since 1899-12-30 plus the fraction of the day: 2026-01-01 12:00 gives 46023.5.
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

struct TGpsbabelResult {
    QByteArray gpx;
    std::vector<TGpxPoint> wpt, rtept, trkpt;
};

// Runs gpsbabel's Garmin reader against the device and sorts the points it wrote.
void ReadWithGpsbabel(TFakeGarminDevice& device, TGpsbabelResult& result)
{
    // Has to be set before Start, like all the device's data.
    device.DateTime = At(2026, 12, 27, 2, 5, 0); // the reader asks for it first
    device.Start();
    // The directory and the file in it are deleted when this function returns, so the GPX is read
    // into the result before that.
    QTemporaryDir dir;
    const QString out = dir.filePath("out.gpx");
    const gpstools::TRun r =
        gpstools::Run("gpsbabel", {"-w", "-r", "-t", "-i", "garmin", "-f", device.PortPath(), "-o", "gpx", "-F", out});
    // Comes before the assertions, because a failing ASSERT leaves the function at once. It leaves
    // only this function, which is why the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    device.Stop();
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString() << r.Out.toStdString();
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << r.Err.toStdString();
    result.gpx = f.readAll();
    // Set this environment variable to see the whole GPX on stderr when a comparison fails.
    if (qEnvironmentVariableIsSet("GARMIN_GPX_DUMP"))
        std::fprintf(stderr, "%s\n", result.gpx.constData());
    for (TGpxPoint& p : ReadGpx(result.gpx))
        (p.kind == "wpt" ? result.wpt : p.kind == "rtept" ? result.rtept : result.trkpt).push_back(p);
}

// Positions travel as 32-bit integers in which 2^31 stands for 180 degrees, so one unit is about
// 8.4e-8 degrees.
constexpr double kSemicircle = 180.0 / 2147483648.0;

} // namespace

TEST(GarminGpsbabel, ReadsTheFakeDevicesWaypointsRoutesAndTracks)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    TFakeGarminDevice device;
    ASSERT_FALSE(device.PortPath().isEmpty());
    // A position of 0x10 and 0x1010 semicircles puts DLE bytes into the frame, so the
    // doubling is exercised both ways.
    const double semicircle = kSemicircle;
    // The altitude 1e25 of SOUTH is the mark for "not known"; the check of wpt[2].ele below relies
    // on it.
    device.Waypoints = {{"HOME", "Start", 52.516275, 13.377704, 34.5f},
                        {"DLE", "x", 0x10 * semicircle, 0x1010 * semicircle, 16.0f},
                        {"SOUTH", "", -33.856784, 151.215297, 1e25f}};
    device.Routes = {{1, "TOUR", {{"R1", "", 48.1, 11.5, 500.f}, {"R2", "", 48.2, 11.6, 510.f}}}};
    device.Tracks = {{"WALK", 0, {{47.0, 8.0, At(2026, 12, 20, 10, 0, 0), 400.f, true},
                                  {47.001, 8.002, At(2026, 12, 20, 10, 0, 16), 401.f, false},
                                  {47.002, 8.004, At(2026, 12, 20, 10, 0, 32), 402.f, false}}}};
    ASSERT_TRUE(EncodeWaypoint(D108, device.Waypoints[1]).contains("\x10\x00\x00\x00\x10\x10\x00\x00"));
    TGpsbabelResult r;
    ASSERT_NO_FATAL_FAILURE(ReadWithGpsbabel(device, r));
    const QByteArray& gpx = r.gpx;
    const auto& wpt = r.wpt;
    const auto& rtept = r.rtept;
    const auto& trkpt = r.trkpt;
    ASSERT_EQ(wpt.size(), 3u) << gpx.toStdString();
    for (size_t i = 0; i < wpt.size(); ++i) {
        EXPECT_EQ(wpt[i].name, device.Waypoints[i].Identifier);
        // A coordinate may move by up to one semicircle when it becomes an integer; the 1e-9
        // leaves room for the decimal digits in the GPX.
        EXPECT_NEAR(wpt[i].lat, device.Waypoints[i].Latitude, semicircle + 1e-9);
        EXPECT_NEAR(wpt[i].lon, device.Waypoints[i].Longitude, semicircle + 1e-9);
    }
    EXPECT_NEAR(wpt[0].ele, 34.5, 1e-3);
    EXPECT_TRUE(std::isnan(wpt[2].ele)) << "a missing altitude stays missing";
    ASSERT_EQ(rtept.size(), 2u) << gpx.toStdString();
    EXPECT_EQ(rtept[1].name, "R2");
    EXPECT_NEAR(rtept[1].lon, 11.6, semicircle + 1e-9);
    ASSERT_EQ(trkpt.size(), 3u) << gpx.toStdString();
    EXPECT_NEAR(trkpt[2].lat, 47.002, semicircle + 1e-9);
    // 16 seconds is 1/5400 of a day, which no double holds exactly, so the exact text shows that
    // the time still arrives at the right whole second.
    EXPECT_EQ(trkpt[1].time, "2026-12-20T10:00:16Z");
    EXPECT_NEAR(trkpt[0].ele, 400.0, 1e-3);
}

TEST(GarminGpsbabel, ReadsAnOlderDevicesFixedFieldRecords)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    TFakeGarminDevice device;
    ASSERT_FALSE(device.PortPath().isEmpty());
    // Each D entry belongs to the A entry before it: A200 has D201 for the header and D100 for the
    // points, with no link type, and A300 has D300 without a track header.
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 100}, {'A', 200},
                                            {'D', 201}, {'D', 100}, {'A', 300}, {'D', 300}, {'A', 600}, {'D', 600}});
    // These types must match the array above, since the host decodes by the array while the device
    // encodes by these fields. Left at their defaults, they would bring D108 records where D100
    // was announced.
    device.WaypointType = D100;
    device.RouteHeaderType = D201;
    device.RoutePointType = D100;
    device.RouteLinkType = dtUnknown;
    device.TrackHeaderType = dtUnknown;
    device.TrackPointType = D300;
    // The second waypoint has small negative coordinates, which come out right only if the 32-bit
    // values are treated as signed.
    device.Waypoints = {{"CABIN", "Blockhaus am See", 61.5, 23.75}, {"PIER", "", -0.5, -0.25}};
    device.Routes = {{3, "", {{"A1", "", 60.0, 24.0}, {"A2", "", 60.1, 24.1}, {"A3", "", 60.2, 24.2}}}};
    // D300 has no altitude field, so the zeros given as altitudes are never sent.
    device.Tracks = {{"", 0, {{61.0, 23.0, At(2026, 12, 21, 8, 0, 0), 0, true}, {61.01, 23.02, At(2026, 12, 21, 8, 1, 0), 0, false}}}};
    TGpsbabelResult r;
    ASSERT_NO_FATAL_FAILURE(ReadWithGpsbabel(device, r));
    ASSERT_EQ(r.wpt.size(), 2u) << r.gpx.toStdString();
    EXPECT_EQ(r.wpt[0].name, "CABIN");
    EXPECT_NEAR(r.wpt[1].lat, -0.5, kSemicircle + 1e-9);
    EXPECT_NEAR(r.wpt[1].lon, -0.25, kSemicircle + 1e-9);
    ASSERT_EQ(r.rtept.size(), 3u) << r.gpx.toStdString();
    EXPECT_NEAR(r.rtept[2].lat, 60.2, kSemicircle + 1e-9);
    ASSERT_EQ(r.trkpt.size(), 2u) << r.gpx.toStdString();
    EXPECT_EQ(r.trkpt[1].time, "2026-12-21T08:01:00Z");
}
