// Our downloads of the fake device's waypoints, routes and tracks, written as GPX by the
// GPS library, against what gpsbabel's Garmin reader writes from the same device.

#include "kartiva/gps/receivers/garmin/GPSModuleGarmin.h"
#include "kartiva/gps/receivers/garmin/tests/GarminServerTestSupport.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "kartiva/gps/tests/GpsTools.h"
#include "platform/com/ComObj.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

// One wpt, rtept or trkpt element as read back from either program's output. A point without a
// time child keeps an invalid time, and one without a name keeps an empty string.
struct TGpxPoint {
    QString kind, name;
    double lat = NAN, lon = NAN;
    QDateTime time = {};
};

// Flattens the file into a list in document order, so two files can be compared index by index. A
// file that can't be opened gives an empty list, and an XML error ends the loop with the points
// read so far; the size checks in the test catch both.
std::vector<TGpxPoint> ReadGpx(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::vector<TGpxPoint> points;
    QXmlStreamReader r(&f);
    // Null outside a point element, so the name of a route or track, or a time in the metadata, is
    // not taken for a point's.
    TGpxPoint* current = nullptr;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QString n = r.name().toString();
            if (n == "wpt" || n == "rtept" || n == "trkpt") {
                points.push_back({n, {}, r.attributes().value("lat").toDouble(), r.attributes().value("lon").toDouble()});
                // Taken again after each push_back, because growing the vector may move its
                // elements and leave the earlier pointer dangling.
                current = &points.back();
            } else if (current && n == "name") {
                current->name = r.readElementText();
            } else if (current && n == "time") {
                current->time = QDateTime::fromString(r.readElementText(), Qt::ISODate).toUTC();
            }
        } else if (r.isEndElement()) {
            const QString n = r.name().toString();
            if (n == "wpt" || n == "rtept" || n == "trkpt")
                current = nullptr;
        }
    }
    return points;
}

// Days since 30 December 1899 with the time as a fraction of a day. At(2026, 12, 27, 2, 5, 0) is
// 46383 days plus 7500 / 86400, about 46383.0868.
TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}

} // namespace

TEST(GarminGpx, OurDownloadsHoldWhatGpsbabelReads)
{
    if (!gpstools::Available("gpsbabel"))
        GTEST_SKIP() << "gpsbabel is not installed";
    // Device times carry no zone; both sides write them as UTC here.
    const QByteArray savedTz = qgetenv("TZ");
    // Set before gpsbabel is started, as the child process inherits the environment; tzset makes
    // this process follow too.
    qputenv("TZ", "UTC");
    ::tzset();
    TRemoteEnvironment env(QStringLiteral(RECEIVERS_REGISTRY_DIR));
    TManualTimers timers;
    TFakeGarminDevice device;
    ASSERT_FALSE(device.PortPath().isEmpty());
    device.DateTime = At(2026, 12, 27, 2, 5, 0);
    device.Waypoints = {{"HOME", "Start", 52.516275, 13.377704, 34.5f}, {"SOUTH", "", -33.856784, 151.215297}};
    device.Routes = {{1, "TOUR", {{"R1", "", 48.1, 11.5, 500.f}, {"R2", "", 48.2, 11.6, 510.f}}}};
    TFakeTrack track {"WALK", 0, {}};
    // Thirty points 16 seconds apart, the last 464 seconds after the first, at 10:07:44. Only the
    // first is marked as a new track.
    for (int i = 0; i < 30; ++i)
        track.Points.push_back({47.0 + i * 1e-4, 8.0 + i * 2e-4, At(2026, 12, 20, 10, 0, 0) + i * 16 / 86400.0,
                                400.f + float(i), i == 0});
    device.Tracks = {track};
    device.Start();

    QTemporaryDir dir;
    const QString ours = dir.filePath("ours.gpx");
    {
        // Both readers use the same port, one after the other. The receiver is stopped and the
        // block's references are dropped before gpsbabel opens it.
        ComPtr<IGPSModule> module(static_cast<IGPSModuleGarmin*>(new TGPSModuleGarmin));
        ComPtr<IGPSInternalReceiver> r = module->GetReceiver("Test", device.PortPath() + ";0", QString());
        r->Start();
        ComPtr<IGPSWaypointFile> file = CreateComObjectAs<IGPSWaypointFile>(CLSID_GPSWaypointFile);
        file->Get_waypoints()->Assign_(r->DownloadWaypoints(nullptr).Get());
        ComPtr<IGPSRoutes> routes = r->DownloadRoutes(nullptr);
        for (int i = 0; i < routes->Get_Count(); ++i)
            file->Get_routes()->Add(routes->Get_Route(i).Get());
        ComPtr<IGPSTrackLogs> logs = r->DownloadTrackLogs(nullptr);
        for (int i = 0; i < logs->Get_Count(); ++i)
            file->Get_trackLogs()->Add(logs->Get_TrackLog(i).Get());
        file->SaveAs(ours, gpsfGPX);
        r->Stop();
    }
    const QString theirs = dir.filePath("theirs.gpx");
    const gpstools::TRun run =
        gpstools::Run("gpsbabel", {"-w", "-r", "-t", "-i", "garmin", "-f", device.PortPath(), "-o", "gpx", "-F", theirs});
    device.Stop();
    qputenv("TZ", savedTz);
    ::tzset();
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();

    const std::vector<TGpxPoint> a = ReadGpx(ours), b = ReadGpx(theirs);
    // Two waypoints, two route points and thirty track points. The fixed total keeps two empty
    // files from passing as equal, and the next check lets the loop index b with a's index.
    ASSERT_EQ(a.size(), 2u + 2u + 30u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_NEAR(a[i].lat, b[i].lat, 1e-7);
        EXPECT_NEAR(a[i].lon, b[i].lon, 1e-7);
        if (a[i].kind == "trkpt") {
            // Validity comes first, since two times that both failed to parse would prove nothing
            // by being equal.
            ASSERT_TRUE(a[i].time.isValid() && b[i].time.isValid());
            EXPECT_EQ(a[i].time, b[i].time);
        }
    }
}
