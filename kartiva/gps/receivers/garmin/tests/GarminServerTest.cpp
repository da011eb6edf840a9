// The Garmin receiver object in process against the fake device: configuration strings,
// the receiver contract's values, downloads into GPS objects with a progress window, and
// a position asked for during a download.

#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "kartiva/gps/receivers/garmin/tests/GarminServerTestSupport.h"
#include "kartiva/gps/receivers/garmin/GPSModuleGarmin.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/serial/SerialPortList.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Gives each test the receivers' environment and hand-driven timers. Both are members, so they
// exist before a test opens a receiver and outlast the receivers held in the test's body.
class GarminServer : public ::testing::Test {
protected:
    GarminServer() : env_(QStringLiteral(RECEIVERS_REGISTRY_DIR)) {}
    // Goes through the module as a client does. This parses the configuration but doesn't open the
    // port, which is left to Start; a malformed string throws here. The module reference ends with
    // the function while the receiver lives on.
    ComPtr<IGPSInternalReceiver> Open(const QString& config)
    {
        ComPtr<IGPSModule> module(static_cast<IGPSModuleGarmin*>(new TGPSModuleGarmin));
        return module->GetReceiver(QStringLiteral("Test"), config, QString());
    }
    // Reaches behind the interface to the object itself, which is possible because it lives in
    // this process. The pointer must come from Open, as the result of the cast is dereferenced
    // unchecked.
    static TGPSReceiverGarmin& Garmin(const ComPtr<IGPSInternalReceiver>& r)
    {
        return *dynamic_cast<TGPSReceiverGarmin*>(r.Get());
    }
    TRemoteEnvironment env_;
    TManualTimers timers_;
};

} // namespace

TEST(GarminConfig, Strings)
{
    // An empty string gives COM2 and code 0, a missing code is 0, and a third field is ignored.
    // Only a code that isn't a number makes the string invalid.
    struct TCase {
        QString text;
        bool valid;
        QString port;
        int code;
    } cases[] = {
        {"", true, "COM2", 0},       {"COM5", true, "COM5", 0}, {"USB;1", true, "USB", 1},
        {"/dev/ttyUSB0;9", true, "/dev/ttyUSB0", 9}, {"COM5;x", false, {}, 0}, {"COM5;1;extra", true, "COM5", 1},
    };
    for (const TCase& c : cases) {
        // A fresh object for each case, so that the defaults can't be left over from the case
        // before.
        TReceiverConfig config;
        if (!c.valid) {
            try {
                config.Parse(c.text);
                ADD_FAILURE() << c.text.toStdString();
            } catch (const EOleException& e) {
                EXPECT_EQ(e.Message(), "Unvalid configuration string");
            }
            continue;
        }
        config.Parse(c.text);
        EXPECT_EQ(config.Port, c.port) << c.text.toStdString();
        EXPECT_EQ(config.InterfaceCode, c.code) << c.text.toStdString();
    }
    TReceiverConfig usb;
    usb.Parse("USB;1");
    EXPECT_EQ(usb.AsString(), "USB;1");
}

TEST(GarminConfig, LogLine)
{
    // Bytes are written as unsigned decimals: 0xFE is 254, not -2. The length is given explicitly
    // because the last byte is zero and would otherwise end the literal. The first argument
    // chooses the arrow, 1 for "<-" and 0 for "->".
    const QString line = LogPacket(1, QByteArray("\x10\xFE\x00", 3));
    EXPECT_TRUE(line.endsWith("  <-  16,254,0")) << line.toStdString();
    EXPECT_TRUE(LogPacket(0, QByteArray("\x06", 1)).endsWith("  ->  6"));
}

TEST_F(GarminServer, GetReceiverParsesTheConfiguration)
{
    ComPtr<IGPSInternalReceiver> r = Open({});
    EXPECT_EQ(Garmin(r).Config().AsString(), "COM2;0");
    EXPECT_EQ(Garmin(r).Device().PortName(), "COM2");
    // Before a start there is no device to ask, so the features are empty and the status is -1.
    EXPECT_EQ(r->Get_Features(), 0);
    EXPECT_EQ(r->Get_Status(), -1);
    // "COM2" is the second UART, which a device folder of the test's own does not hold:
    // the start fails with the port's error, and no real port is touched.
    QTemporaryDir devices;
    const platform::serial::TSerialPortSources saved = platform::serial::SerialPortSources();
    // Only the device folder is pointed at the empty directory and the last source emptied; the
    // class folder stays. The sources are global, so they are put back right after the attempt.
    platform::serial::SetSerialPortSources({saved.TtyClassDir, devices.path(), {}});
    EXPECT_THROW(r->Start(), Exception);
    platform::serial::SetSerialPortSources(saved);
    ComPtr<IGPSInternalReceiver> com5 = Open("COM5");
    EXPECT_EQ(Garmin(com5).Device().PortName(), "COM5");
    EXPECT_EQ(Garmin(com5).Device().InterfaceCode(), 0);
    ComPtr<IGPSInternalReceiver> usb = Open("USB;1");
    EXPECT_EQ(Garmin(usb).Device().InterfaceCode(), 1);
    try {
        Open("COM5;x");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unvalid configuration string");
    }
    // Downloads before a start fail as the device object says.
    try {
        // The device object's message has to reach the caller unchanged through the GPS object.
        com5->DownloadWaypoints(nullptr);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Garmin receiver not ready.");
    }
}

TEST_F(GarminServer, PositionOnlyDeviceAsksAtEveryCall)
{
    TFakeGarminDevice device;
    device.PositionLatitude = 51.25;
    device.PositionLongitude = 12.5;
    device.Start();
    ComPtr<IGPSInternalReceiver> r = Open(device.PortPath() + ";0");
    r->Start();
    EXPECT_EQ(r->Get_Features(), 45056);
    EXPECT_EQ(r->Get_Status(), 1);
    EXPECT_EQ(r->ExtendedFeatures(), 21) << "A100, A201, A301";
    // The altitude starts at 1 so that the 0 checked below must have been written by the call.
    double lat = 0, lon = 0, alt = 1;
    r->GetCoordinates(lat, lon, alt);
    EXPECT_NEAR(lat, 51.25, 1e-9);
    EXPECT_NEAR(lon, 12.5, 1e-9);
    EXPECT_EQ(alt, 0);
    r->GetCoordinates(lat, lon, alt);
    // Two calls make two requests: without PVT reports no position is cached between calls, and
    // Start itself asks for none.
    EXPECT_EQ(PositionRequests(device), 2);
    r->Stop();
    EXPECT_EQ(r->Get_Status(), -1);
    EXPECT_EQ(r->Get_Features(), 0);
}

TEST_F(GarminServer, PvtDevice)
{
    TFakeGarminDevice device;
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}, {'A', 800}, {'D', 800}});
    device.PvtRecords = {PvtRecord(51.5, 12.5, 0, 10, 0, 5)};
    device.Start();
    ComPtr<IGPSInternalReceiver> r = Open(device.PortPath() + ";0");
    EXPECT_EQ(r->Get_Status(), -1);
    r->Start();
    EXPECT_EQ(r->Get_Features(), FEATURE_EXTENDED_FEAT | FEATURE_LATITUDE | FEATURE_LONGITUDE | FEATURE_ALTITUDE |
                                     FEATURE_QUALITY | FEATURE_SPEED | FEATURE_TRACK);
    // Start has already set the report hook, since the timer runs without any further call.
    ASSERT_TRUE(timers_.Last->On);
    TGarminReceiver& d = Garmin(r).Device();
    // The report comes on the link's own thread; a loaded machine may take seconds.
    for (int i = 0; i < 1500 && Garmin(r).LastPvt().Fix == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (d.Link()->HasPacket())
            timers_.Last->Tick();
    }
    // All three values follow from the record's fix of 5.
    EXPECT_EQ(r->Get_Status(), 2);
    EXPECT_EQ(r->Get_DGPSStatus(), 3);
    EXPECT_EQ(r->Get_Quality(), 2);
    EXPECT_NEAR(r->Get_Speed(), 35.97, 0.005);
    EXPECT_NEAR(r->Get_Track(), 0, 1e-4);
    double lat = 0, lon = 0, alt = 0;
    r->GetCoordinates(lat, lon, alt);
    EXPECT_NEAR(lat, 51.5, 1e-9);
    EXPECT_NEAR(alt, 102.5, 1e-4);
    // The coordinates came from the last report, so the device was never asked for a position.
    EXPECT_EQ(PositionRequests(device), 0);
    r->Stop();
    // The status shows the stop at once, while speed and quality keep the last report's values.
    EXPECT_EQ(r->Get_Status(), -1);
    EXPECT_NEAR(r->Get_Speed(), 35.97, 0.005) << "kept after the last stop";
    EXPECT_EQ(r->Get_Quality(), 2);
}

TEST_F(GarminServer, DownloadsIntoGpsObjects)
{
    TFakeGarminDevice device;
    device.Waypoints = {{"HOME", "Start", 52.5, 13.4, 34.5f}, {"SOUTH", "", -33.8, 151.2}};
    device.Routes = {{0, "TOUR", {{"R1", "", 48.1, 11.5}, {"R2", "", 48.2, 11.6}}}};
    TFakeTrack track {"WALK", 0, {}};
    for (int i = 0; i < 20; ++i)
        track.Points.push_back({47.0 + i * 1e-4, 8.0, 46000.5 + i / 86400.0, 400.f + float(i), i == 0});
    device.Tracks = {track};
    device.Start();
    ComPtr<IGPSInternalReceiver> r = Open(device.PortPath() + ";0");
    r->Start();
    ComPtr<TProgress> progress(new TProgress);
    ComPtr<IGPSWaypoints> w = r->DownloadWaypoints(progress.Get());
    ASSERT_EQ(w->Get_Count(), 2);
    EXPECT_EQ(w->Get_Waypoint(0)->Get_Identifier(), "HOME");
    EXPECT_EQ(w->Get_Waypoint(0)->Get_Comment(), "Start");
    EXPECT_FLOAT_EQ(w->Get_Waypoint(0)->Get_Altitude(), 34.5f);
    // SOUTH was given without an altitude, which arrives as NaN and not as 0.
    EXPECT_TRUE(std::isnan(w->Get_Waypoint(1)->Get_Altitude()));
    // The window's range is the record count announced by the device, and it is stepped once per
    // record.
    EXPECT_EQ(progress->maxSteps, 2);
    EXPECT_EQ(progress->steps, 2);
    EXPECT_EQ(progress->calls, (QStringList {"Show(cancel)", "Hide"}));

    ComPtr<IGPSRoutes> routes = r->DownloadRoutes(nullptr);
    ASSERT_EQ(routes->Get_Count(), 1);
    EXPECT_EQ(routes->Get_Route(0)->Get_Identifier(), "TOUR");
    EXPECT_EQ(routes->Get_Route(0)->Get_Points()->Get_Count(), 2);

    // A cancel at the fifth step keeps five points; a position asked meanwhile comes from
    // the last one the device gave, without a request in the middle of the transfer.
    double lat = 0, lon = 0, alt = 0;
    // Asked before the download so that the device object has a last position to fall back on. The
    // request count is taken after it, as the baseline for the check at the end.
    r->GetCoordinates(lat, lon, alt);
    const int requests = PositionRequests(device);
    ComPtr<TProgress> cancelling(new TProgress);
    cancelling->cancelAt = 5;
    // Start values the device doesn't report, so a call that left them untouched would be noticed.
    double midLat = -1, midLon = -1;
    cancelling->OnStep = [&](int step) {
        if (step == 3) {
            double a = 0;
            r->GetCoordinates(midLat, midLon, a);
        }
    };
    ComPtr<IGPSTrackLogs> logs = r->DownloadTrackLogs(cancelling.Get());
    ASSERT_EQ(logs->Get_Count(), 1);
    EXPECT_EQ(logs->Get_TrackLog(0)->Get_Identifier(), "WALK");
    ComPtr<IGPSWaypoints> points = logs->Get_TrackLog(0)->Get_Points();
    // The header takes the first of the five steps, which leaves four points, the last of them
    // three seconds after the first.
    ASSERT_EQ(points->Get_Count(), 4) << "the header and four points";
    EXPECT_TRUE(points->Get_Waypoint(0)->Get_NewTrack());
    EXPECT_NEAR(points->Get_Waypoint(3)->Get_Time(), 46000.5 + 3 / 86400.0, 1e-6);
    // Compared exactly, because it must be the stored position itself and not a new measurement.
    EXPECT_EQ(midLat, lat);
    EXPECT_EQ(midLon, lon);
    EXPECT_EQ(PositionRequests(device), requests);
    r->Stop();
}
