// kartivagarmin as a program of its own, driven through the GPS controller: a track log
// downloaded into GPS objects with the client's progress window stepped across processes,
// a cancel honoured, and a second client's position asked for during the download.

#include "kartiva/gps/GPSController.h"
#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/garmin/tests/GarminServerTestSupport.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/com/ComLocalServer.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kClient = QStringLiteral(GARMIN_CLIENT_PATH);

// Whether the host sent any command between its transfer command and its acknowledgement
// of the device's transfer complete.
bool CommandsInsideTheTransfer(const TFakeGarminDevice& device, uint16_t transfer)
{
    const std::vector<TGarminPacket> all = device.Received();
    bool inside = false;
    for (const TGarminPacket& p : all) {
        if (p.Id == 10 && p.Data == QByteArray(1, char(transfer)) + QByteArray(1, '\0')) {
            inside = true;
            continue;
        }
        if (inside && p.Id == PidAck && !p.Data.isEmpty() && uint8_t(p.Data[0]) == 12)
            inside = false;
        else if (inside && p.Id == 10)
            return true;
    }
    return false;
}

// Processes events until the controller's receiver has polled a position (bounded).
bool Polled(IGPSReceiver& receiver, double& lat, double& lon)
{
    double alt = 0, x = 0, y = 0, z = 0;
    return QTest::qWaitFor(
        [&] {
            receiver.GetCoordinates(lat, lon, alt, x, y, z);
            return lat != 0;
        },
        10000);
}

TFakeTrack LongTrack(int count)
{
    TFakeTrack t {"ACTIVE LOG", 0, {}};
    for (int i = 0; i < count; ++i)
        t.Points.push_back({51.0 + i * 1e-5, 12.0 + i * 2e-5, 46000.5 + i / 86400.0, float(100 + i % 50), i == 0});
    return t;
}

} // namespace

TEST(GarminProcess, TrackDownloadThroughTheControllerWithASecondClient)
{
    TRemoteEnvironment env(QStringLiteral(RECEIVERS_REGISTRY_DIR));
    TFakeGarminDevice device;
    ASSERT_FALSE(device.PortPath().isEmpty());
    device.PositionLatitude = 50.5;
    device.PositionLongitude = 11.25;
    device.Tracks = {LongTrack(1000)};
    device.Start();
    const QString config = device.PortPath() + ";0";
    TReceiverRegistry registry;
    registry.AddReceiver(QStringLiteral("Garmin 1"), QStringLiteral("Garmin"), QString(), config);

    ComPtr<IGPSController> controller(new TGPSController);
    ComPtr<IGPSReceiver> receiver = controller->OpenReceiver(QStringLiteral("Client A"), QStringLiteral("Garmin 1"), QString());
    ASSERT_TRUE(receiver);
    receiver->Set_Active(true);
    double lat = 0, lon = 0;
    ASSERT_TRUE(Polled(*receiver, lat, lon));
    EXPECT_NEAR(lat, 50.5, 1e-9);
    EXPECT_NEAR(lon, 11.25, 1e-9);

    // The second client takes the same receiver object in a process of its own.
    TLineProcess b;
    ASSERT_TRUE(b.Start(kClient, {config}));
    ASSERT_EQ(b.ReadLine(), "ready");
    ASSERT_EQ(b.Command("start"), "ok");
    ASSERT_EQ(b.Command("pos"), "pos 50.5 11.25");

    ComPtr<TProgress> progress(new TProgress);
    int answeredAt = 0;
    QString answer;
    progress->OnStep = [&](int step) {
        if (step == 50) { // asked now; the server answers it while the transfer goes on
            b.Process().write("pos\n");
            b.Process().waitForBytesWritten(5000);
        } else if (step > 50 && !answeredAt) {
            b.Process().waitForReadyRead(0);
            if (b.Process().canReadLine()) {
                answeredAt = step;
                answer = QString::fromUtf8(b.Process().readLine()).trimmed();
            }
        }
    };
    ComPtr<IGPSTrackLogs> logs = receiver->DownloadTracks(progress.Get());
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->Get_Count(), 1);
    ComPtr<IGPSTrackLog> log = logs->Get_TrackLog(0);
    EXPECT_EQ(log->Get_Identifier(), "ACTIVE LOG");
    ComPtr<IGPSWaypoints> points = log->Get_Points();
    ASSERT_EQ(points->Get_Count(), 1000);
    EXPECT_NEAR(points->Get_Waypoint(999)->Get_Latitude(), 51.0 + 999e-5, 1e-6);
    EXPECT_NEAR(points->Get_Waypoint(999)->Get_Time(), 46000.5 + 999 / 86400.0, 1e-6);
    EXPECT_EQ(progress->maxSteps, 1001);
    EXPECT_EQ(progress->steps, 1001);
    EXPECT_EQ(progress->calls, (QStringList {"Show(cancel)", "Hide"}));
    EXPECT_GT(answeredAt, 50) << "answered during the transfer";
    EXPECT_EQ(answer, "pos 50.5 11.25");
    EXPECT_FALSE(CommandsInsideTheTransfer(device, 6)) << "no packet of another call inside the transfer";

    // A cancel at step 100 ends the transfer with the header and 99 points.
    ComPtr<TProgress> cancelling(new TProgress);
    cancelling->cancelAt = 100;
    logs = receiver->DownloadTracks(cancelling.Get());
    ASSERT_EQ(logs->Get_Count(), 1);
    EXPECT_EQ(logs->Get_TrackLog(0)->Get_Points()->Get_Count(), 99);
    EXPECT_EQ(Commands(device, 10).back(), 0) << "abort transfer";
    // The device answers afterwards.
    ASSERT_EQ(b.Command("pos"), "pos 50.5 11.25");

    b.Process().write("quit\n");
    b.Process().waitForFinished(10000);
    receiver->Set_Active(false);
    log = nullptr;
    points = nullptr;
    logs = nullptr;
    receiver = nullptr;
    controller = nullptr;
}
