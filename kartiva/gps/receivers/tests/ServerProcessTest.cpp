// The receiver servers as programs of their own: started on demand by activation, shared
// by client processes, ended on the last release or when their window closes.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "platform/com/ComLocalServer.h"
#include "platform/registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kClient = QStringLiteral(RECEIVER_CLIENT_PATH);
const QString kSimulation = QStringLiteral(KARTIVASIMULATION_PATH);
const QString kTestServer = QStringLiteral(GPS_TESTSERVER_PATH);

struct TPos {
    double Lat = 0, Lon = 0;
    int Status = 0;
    // Stays false when the answer timed out or had another form; the zeros above then mean
    // nothing.
    bool Valid = false;
};

TPos ReadPos(TLineProcess& client)
{
    const QStringList w = client.Command(QStringLiteral("pos")).split(u' ');
    TPos p;
    if (w.size() == 4 && w[0] == QLatin1String("pos")) {
        p.Lat = w[1].toDouble();
        p.Lon = w[2].toDouble();
        p.Status = w[3].toInt();
        p.Valid = true;
    }
    return p;
}

// Asks until the client sees the position leave the centre (bounded).
bool SeesTheWalk(TLineProcess& client, double lat, double lon)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        const TPos p = ReadPos(client);
        // Until the receiver has moved, the client reports the centre itself, so anything within
        // 1e-6 degrees is asked again. The first position beyond that decides the result: a step
        // to 51.00125 is 0.00125 away and passes, one farther than the radius of 0.5 fails.
        if (p.Valid && p.Status == 1 && std::hypot(p.Lat - lat, p.Lon - lon) > 1e-6)
            return std::hypot(p.Lat - lat, p.Lon - lon) <= 0.5;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

// Returns the pid of the server the client is connected to, not the client's own. "ready 4711"
// gives 4711 after the six characters of "ready ". A "<timeout>" fails the expectation and gives
// 0, which Track ignores and the callers' checks refuse.
pid_t ReadyPid(TLineProcess& client)
{
    const QString line = client.ReadLine();
    EXPECT_TRUE(line.startsWith(QLatin1String("ready "))) << line.toStdString();
    return pid_t(line.mid(6).toInt());
}

// The environment is a member, so it is in place before a test body starts a process. Clients are
// locals of the body and are gone before env_ kills the servers that remain.
class ServerProcesses : public ::testing::Test {
protected:
    ServerProcesses() : env_(QStringLiteral(RECEIVERS_REGISTRY_DIR)) {}

    // EXPECT is used because ASSERT cannot leave a function that returns a value; a client that
    // failed to start is still returned.
    std::unique_ptr<TLineProcess> Client(const QStringList& args)
    {
        auto c = std::make_unique<TLineProcess>();
        EXPECT_TRUE(c->Start(kClient, args));
        return c;
    }
    // A server started by hand; answers once its socket takes calls.
    bool StartByHand(TLineProcess& server, const QStringList& args)
    {
        if (!server.Start(kSimulation, args))
            return false;
        // Tracked before the wait, so the server is also killed when its socket never appears.
        env_.Track(server.Pid());
        const QString socket = platform::com::LocalServerSocketPath(kSimulation);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            if (QFile::exists(socket))
                return true;
            // Serves as a pause of 10 ms that also lets QProcess notice an early end.
            server.Process().waitForFinished(10);
        }
        return false;
    }

    TRemoteEnvironment env_;
};

} // namespace

TEST_F(ServerProcesses, TwoClientsShareOneServerAndReceiversEqualButForCase)
{
    // The clients are given only the names, so both entries must be stored before they start. The
    // configurations differ only in the exponent letter, and 5.1e1 and 5.1E1 are both 51.0.
    TReceiverRegistry registry;
    registry.AddReceiver(QStringLiteral("Walk 1"), QStringLiteral("Simulation"), QString(), QStringLiteral("5.1e1;12.43;0.5"));
    registry.AddReceiver(QStringLiteral("Walk 2"), QStringLiteral("Simulation"), QString(), QStringLiteral("5.1E1;12.43;0.5"));

    auto a = Client({QStringLiteral("controller"), QStringLiteral("Client A"), QStringLiteral("Walk 1")});
    const pid_t server = ReadyPid(*a);
    // Comes before the ASSERT, which leaves the test at once when it fails.
    env_.Track(server);
    ASSERT_GT(server, 0);
    auto b = Client({QStringLiteral("controller"), QStringLiteral("Client B"), QStringLiteral("Walk 2")});
    // The same pid proves that the second client joined the running server instead of starting
    // another.
    EXPECT_EQ(ReadyPid(*b), server);

    EXPECT_EQ(a->Command(QStringLiteral("start")), QStringLiteral("ok"));
    EXPECT_EQ(b->Command(QStringLiteral("start")), QStringLiteral("ok"));
    EXPECT_TRUE(SeesTheWalk(*a, 51.0, 12.43));
    EXPECT_TRUE(SeesTheWalk(*b, 51.0, 12.43));

    // A third client that never starts finds the shared receiver running.
    auto c = Client({QStringLiteral("module"), QStringLiteral("Client C"), QStringLiteral("5.1E1;12.43;0.5")});
    EXPECT_EQ(ReadyPid(*c), server);
    // Status 1 means running, and this client has sent no start; a receiver of its own would
    // report -1.
    EXPECT_EQ(ReadPos(*c).Status, 1);

    // The zero limit skips the wait for an answer; the end of the process is what is checked.
    c->Command(QStringLiteral("quit"), 0);
    EXPECT_TRUE(c->Process().waitForFinished(10000));
    b->Command(QStringLiteral("quit"), 0);
    EXPECT_TRUE(b->Process().waitForFinished(10000));
    // Two of three clients have left, and the remaining one must be enough to keep the server.
    EXPECT_TRUE(TRemoteEnvironment::Alive(server));
    // The last client dies without releasing: the server lets go of its objects and ends.
    ::kill(a->Pid(), SIGKILL);
    EXPECT_TRUE(a->Process().waitForFinished(10000));
    // The server was started by activation and is no QProcess of this test, so its end can only be
    // watched by pid.
    EXPECT_TRUE(TRemoteEnvironment::WaitGone(server, 10000));
}

TEST_F(ServerProcesses, StartedByComItEndsAfterTheLastRelease)
{
    TLineProcess server;
    // Starting it here with the activation switch makes it a child of the test, so that its exit
    // code can be read below.
    ASSERT_TRUE(StartByHand(server, {QStringLiteral("-Embedding")}));
    auto a = Client({QStringLiteral("module"), QStringLiteral("App"), QString()});
    // The client must find this process through its socket and not activate a second one.
    EXPECT_EQ(ReadyPid(*a), server.Pid());
    EXPECT_EQ(a->Command(QStringLiteral("start")), QStringLiteral("ok"));
    // The receiver still holds the module, the client's receiver holds the process.
    EXPECT_EQ(server.Process().state(), QProcess::Running);
    EXPECT_EQ(a->Command(QStringLiteral("release")), QStringLiteral("ok"));
    EXPECT_TRUE(server.Process().waitForFinished(10000));
    EXPECT_EQ(server.Process().exitCode(), 0);
}

TEST_F(ServerProcesses, StartedByHandItStaysUntilItsWindowCloses)
{
    TLineProcess server;
    ASSERT_TRUE(StartByHand(server, {QStringLiteral("debug")}));
    // After the first round no client is left. Getting the same pid in the second round shows that
    // the server outlived its last release.
    for (int round = 0; round < 2; ++round) {
        auto a = Client({QStringLiteral("module"), QStringLiteral("App"), QString()});
        EXPECT_EQ(ReadyPid(*a), server.Pid()) << round;
        a->Command(QStringLiteral("quit"), 0);
        EXPECT_TRUE(a->Process().waitForFinished(10000));
    }
    EXPECT_EQ(server.Process().state(), QProcess::Running);
    // Its hidden window closes on a termination request.
    server.Process().terminate();
    EXPECT_TRUE(server.Process().waitForFinished(10000));
    // A process ended by the signal itself would count as a crash, so this shows that the server
    // handled the request and left its event loop normally.
    EXPECT_EQ(server.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.Process().exitCode(), 0);
}

TEST_F(ServerProcesses, SwitchesRegisterAndUnregister)
{
    auto& h = platform::registry::hive(platform::registry::Root::ClassesRoot);
    const QString key = QStringLiteral("CLSID\\{1D853303-9FCA-11D6-B3D3-00104B59AEE9}\\LocalServer32");
    // The switches differ in prefix and in case, and both must be understood. Each round ends with
    // the class registered again, so the second unregistering has a key to remove.
    for (const char* sw : {"-UNREGSERVER", "/unregserver"}) {
        QProcess p;
        // The child inherits the fixture's environment and therefore changes the private registry
        // copy, not the build's.
        p.start(kSimulation, {QString::fromLatin1(sw)});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_FALSE(h.keyExists(key)) << sw;
        p.start(kSimulation, {QStringLiteral("/RegServer")});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_TRUE(h.keyExists(key)) << sw;
        // The stored path has its symbolic links resolved, hence the canonical form on the right.
        EXPECT_EQ(h.readString(key, QString()), QFileInfo(kSimulation).canonicalFilePath());
    }
    // The internal receiver class is never registered.
    EXPECT_FALSE(h.keyExists(QStringLiteral("CLSID\\{1D853308-9FCA-11D6-B3D3-00104B59AEE9}\\LocalServer32")));
}

// ---------------------------------------------------------------------------------------

namespace {

// Lives in the test's process and is called from the server. It keeps the order of the calls and
// the values set, for the test to compare after the download.
class TProgressRecorder : public TAutoObject<IProgressWindow> {
public:
    QString Get_Caption() override { return caption; }
    void Set_Caption(const QString& Value) override { caption = Value; }
    QString Get_Description() override { return {}; }
    void Set_Description(const QString&) override {}
    int32_t Get_MaxSteps() override { return maxSteps; }
    void Set_MaxSteps(int32_t Value) override { maxSteps = Value; }
    // A true here would ask the download to stop before its three steps are done.
    bool Get_Canceled() override { return false; }
    void Show(bool) override { calls << QStringLiteral("Show"); }
    void Hide() override { calls << QStringLiteral("Hide"); }
    void Step() override { calls << QStringLiteral("Step"); }

    QString caption;
    int32_t maxSteps = 0;
    QStringList calls;
};

} // namespace

TEST_F(ServerProcesses, TheServerCallsTheClientsProgressSinkDuringADownload)
{
    QProcess reg;
    // Must finish before the module is created, since the ProgID is looked up in the registry.
    reg.start(kTestServer, {QStringLiteral("-RegServer")});
    ASSERT_TRUE(reg.waitForFinished(10000));

    ComPtr<IGPSModule> module = CreateGPSModule(QStringLiteral("FotariumTest.GPSModule"));
    const pid_t server = platform::com::RemoteServerProcessId(module.Get());
    env_.Track(server);
    ASSERT_GT(server, 0);
    // The argument goes both ways: the server's change, the added "!", must come back into this
    // variable.
    QString config = QStringLiteral("points=250");
    module->ConfigReceiver(config);
    EXPECT_EQ(config, QStringLiteral("points=250!"));
    ComPtr<IGPSInternalReceiver> receiver = module->GetReceiver(QStringLiteral("Test"), QStringLiteral("points=250"), {});
    // From here on the receiver alone has to keep the server process alive.
    module = nullptr;
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->Get_SatsInView(), 7);
    EXPECT_FLOAT_EQ(receiver->Get_PDOP(), 1.5f);
    double lat = 0, lon = 0, alt = 0;
    receiver->GetCoordinates(lat, lon, alt);
    EXPECT_EQ(alt, 110.0);

    ComPtr<TProgressRecorder> progress(new TProgressRecorder);
    // The server calls back into this process while the call is still waiting for its result, so
    // the recorder is complete when it returns.
    ComPtr<IGPSTrackLogs> logs = receiver->DownloadTrackLogs(progress.Get());
    EXPECT_EQ(progress->caption, QStringLiteral("Download"));
    EXPECT_EQ(progress->maxSteps, 3);
    EXPECT_EQ(progress->calls, (QStringList{QStringLiteral("Show"), QStringLiteral("Step"), QStringLiteral("Step"),
                                            QStringLiteral("Step"), QStringLiteral("Hide")}));
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->Get_Count(), 1);
    ComPtr<IGPSTrackLog> log = logs->Get_TrackLog(0);
    EXPECT_EQ(log->Get_Identifier(), QStringLiteral("ACTIVE LOG"));
    ComPtr<IGPSWaypoints> points = log->Get_Points();
    ASSERT_EQ(points->Get_Count(), 250);
    ComPtr<IGPSWaypoint> last = points->Get_Waypoint(249);
    // Latitudes rise by 1e-5 per point from 51.0, so index 249, the last of 250, lies at 51.00249.
    EXPECT_DOUBLE_EQ(last->Get_Latitude(), 51.0 + 249 * 1e-5);
    EXPECT_FLOAT_EQ(last->Get_Altitude(), 49.0f);
    // Errors of the server reach the client with the class's ProgID as source.
    try {
        // One past the last index, so the server must refuse it.
        points->Get_Waypoint(250);
        ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }

    // Every proxy is dropped by hand, because as locals they would hold the server until after the
    // wait below.
    last = nullptr;
    points = nullptr;
    log = nullptr;
    logs = nullptr;
    receiver = nullptr;
    EXPECT_TRUE(TRemoteEnvironment::WaitGone(server, 10000));
}
