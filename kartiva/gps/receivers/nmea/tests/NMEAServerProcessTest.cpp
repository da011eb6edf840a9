// kartivanmea as a program of its own: a log played into a pseudo-terminal reaches the GPS
// controller of a client process as gpsdecode reads the same log; silence resets the
// state; a receiver with output ports has the writer program pass its data on; a stored
// "COM2" port opens /dev/ttyS1.

#include "kartiva/gps/ReceiverRegistry.h"
#include "kartiva/gps/nmea/NMEAComposer.h"
#include "kartiva/gps/nmea/tests/NMEALog.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "kartiva/gps/tests/GpsTools.h"
#include "platform/registry/Registry.h"
#include "platform/serial/tests/PrivateDevices.h"
#include "platform/serial/tests/PtyPair.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <poll.h>

namespace {

const QString kClient = QStringLiteral(NMEA_CLIENT_PATH);

// The starting numbers differ from what a receiver reports, so an answer that could not be read is
// not mistaken for a state that was reset to 0.
struct TState {
    int32_t Features = -1, Status = -9, Quality = -1;
    double Lat = 0, Lon = 0, Alt = 0;
    bool Sats = false;
};

// The answer is the word "state" and seven values, eight words in all. Anything else, such as an
// error or an empty line, leaves the defaults, and the caller's condition then decides whether to
// ask again.
TState ReadState(TLineProcess& client)
{
    const QStringList w = client.Command(QStringLiteral("state")).split(u' ');
    TState s;
    if (w.size() == 8 && w[0] == QLatin1String("state")) {
        s.Features = w[1].toInt();
        s.Status = w[2].toInt();
        s.Quality = w[3].toInt();
        s.Lat = w[4].toDouble();
        s.Lon = w[5].toDouble();
        s.Alt = w[6].toDouble();
        s.Sats = w[7] == QLatin1String("1");
    }
    return s;
}

// Asks until the state meets done (bounded); answers the last state read.
TState WaitState(TLineProcess& client, const std::function<bool(const TState&)>& done, int ms = 8000)
{
    // The client is asked at least once, even if the time is already up. The state returned at the
    // deadline need not meet done, so callers check it again.
    const QDeadlineTimer deadline(ms);
    TState s;
    do
        s = ReadState(client);
    while (!done(s) && !deadline.hasExpired());
    return s;
}

// Each test gets its own registry environment and its own pseudo-terminal. A test stores a
// receiver, lets Client start the process that opens it, sends "start", and writes sentences to
// pty_ while it polls the state.
class NMEAServerProcess : public ::testing::Test {
protected:
    NMEAServerProcess() : env_(QStringLiteral(NMEA_REGISTRY_DIR)) {}

    // A client whose controller opened the receiver; its server is tracked.
    std::unique_ptr<TLineProcess> Client(const QString& receiver)
    {
        auto c = std::make_unique<TLineProcess>();
        EXPECT_TRUE(c->Start(kClient, {QStringLiteral("Test"), receiver}));
        const QString line = c->ReadLine();
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value. "ready
        // " has six characters, so mid(6) is the server's process id: "ready 4711" gives 4711.
        EXPECT_TRUE(line.startsWith(QLatin1String("ready "))) << line.toStdString();
        env_.Track(pid_t(line.mid(6).toInt()));
        return c;
    }
    // Cuts the text into pieces, seven bytes unless told otherwise, so that sentences reach the
    // server in fragments.
    void Write(const QByteArray& text, int piece = 7)
    {
        for (qsizetype at = 0; at < text.size(); at += piece)
            ASSERT_TRUE(pty_.Write(text.mid(at, piece)));
    }

    TRemoteEnvironment env_;
    testsupport::TPtyPair pty_;
};

} // namespace

TEST_F(NMEAServerProcess, ALogReachesTheControllerAsGpsdecodeReadsIt)
{
    if (!gpstools::Available("gpsdecode"))
        GTEST_SKIP() << "gpsdecode (gpsd-clients) is not installed";
    ASSERT_TRUE(pty_.Ok());
    TReceiverRegistry registry;
    // The receiver has to be stored before the client starts, because the client's controller
    // looks it up by this name.
    registry.AddReceiver(QStringLiteral("Device"), QStringLiteral("Generic NMEA"), QString(),
                         pty_.SlavePath() + QStringLiteral(";4800;8;0;1"));
    auto client = Client(QStringLiteral("Device"));
    ASSERT_EQ(client->Command(QStringLiteral("start")), QStringLiteral("ok"));
    EXPECT_FALSE(ReadState(*client).Sats);

    const int cycles = 5;
    const nmealog::TLog log = nmealog::Compose(cycles, QDateTime(QDate(2026, 12, 27), QTime(10, 0), Qt::UTC), 51.36, 12.43);
    QList<QByteArray> cycleTexts;
    for (const QByteArray& line : log.Text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (cycleTexts.isEmpty() || cycleTexts.last().contains("$GPGGA"))
            cycleTexts.append(QByteArray());
        cycleTexts.last() += line + '\n';
        if (line.startsWith("$GPGGA")) {
            QByteArray broken = line;
            broken.replace(18, 2, "99"); // the latitude changes, the checksum does not
            // The damaged copy comes last in its cycle, so if the server accepted it, the position
            // that the loop below waits for would be overwritten.
            cycleTexts.last() += broken + '\n';
        }
    }
    const gpstools::TRun decoded = gpstools::Run("gpsdecode", {}, cycleTexts.join());
    ASSERT_EQ(decoded.ExitCode, 0);
    struct TTpv {
        double Lat, Lon;
        int Mode;
    };
    std::vector<TTpv> tpvs;
    for (const QByteArray& line : decoded.Out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("class").toString() == "TPV" && o.contains("lat"))
            tpvs.push_back({o.value("lat").toDouble(), o.value("lon").toDouble(), o.value("mode").toInt()});
    }
    ASSERT_FALSE(tpvs.empty());
    for (int i = 0; i < cycles; ++i) {
        SCOPED_TRACE(i);
        Write(cycleTexts[i]);
        // The cycle's own position, which its last GGA carries.
        const double lat = 51.36 + 0.001 * i, lon = 12.43 + 0.001 * i;
        // The GGA closes the cycle, so once its position is seen the sentences before it have been
        // read too. For i = 2 the wait is for 51.362 and 12.432.
        const TState s = WaitState(*client, [&](const TState& s) {
            return std::fabs(s.Lat - lat) < 1e-6 && std::fabs(s.Lon - lon) < 1e-6;
        });
        ASSERT_NEAR(s.Lat, lat, 1e-6);
        ASSERT_NEAR(s.Lon, lon, 1e-6);
        // The last cycle is not compared, as gpsdecode may report it only when another one begins.
        if (i + 1 < cycles) {
            EXPECT_TRUE(std::any_of(tpvs.begin(), tpvs.end(), [&](const TTpv& t) {
                return std::fabs(t.Lat - s.Lat) < 1e-6 && std::fabs(t.Lon - s.Lon) < 1e-6 && t.Mode - 1 == s.Status;
            }));
        }
        EXPECT_EQ(s.Quality, 1);
        EXPECT_EQ(s.Features, kAllFeatures);
        EXPECT_TRUE(s.Sats);
    }
    for (const TTpv& t : tpvs)
        EXPECT_TRUE(t.Lat >= 51.36 - 1e-6 && t.Lat <= 51.36 + 0.001 * cycles) << t.Lat;

    // GGA qualities as the controller reads them.
    for (const std::pair<int, int32_t>& q : {std::pair{4, 99}, std::pair{6, 6}}) {
        const int32_t quality = q.second;
        Write(AppendChecksum(QStringLiteral("$GPGGA,100100.00,5121.600,N,01225.800,E,%1,08,0.9,100.0,M,46.9,M,,")
                                 .arg(q.first)
                                 .toLatin1()));
        EXPECT_EQ(WaitState(*client, [&](const TState& s) { return s.Quality == quality; }).Quality, quality);
    }
    // Silence: the watchdog resets the state.
    const TState silent = WaitState(*client, [](const TState& s) {
        return s.Features == 0 && s.Status == 0 && !s.Sats;
    });
    EXPECT_EQ(silent.Features, 0);
    EXPECT_EQ(silent.Status, 0);
    // (The controller keeps the last position it had; the server's own is 0, see the
    // tests in process.)
    EXPECT_FALSE(silent.Sats);
    // The client answers "quit" with no line, so there is nothing to wait for; the end of the
    // process is the proof that it was obeyed.
    client->Command(QStringLiteral("quit"), 0);
    EXPECT_TRUE(client->Process().waitForFinished(10000));
}

TEST_F(NMEAServerProcess, OutputPortsPassTheDataOnThroughTheWriter)
{
    ASSERT_TRUE(pty_.Ok());
    {
        // The output port must be in the registry before the receiver that names it is opened. The
        // block destroys reg before the client starts.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\GPSVirtualPorts"), true));
        reg.WriteString(QStringLiteral("OUT1"), QString());
    }
    TReceiverRegistry registry;
    registry.AddReceiver(QStringLiteral("Passed on"), QStringLiteral("Generic NMEA"), QStringLiteral("OUT1"),
                         pty_.SlavePath() + QStringLiteral(";4800;8;0;1"));
    auto client = Client(QStringLiteral("Passed on"));
    ASSERT_EQ(client->Command(QStringLiteral("start")), QStringLiteral("ok"));
    const QString out = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/kartiva/ports/OUT1");
    // The port exists only after "start", so it is opened here. O_NOCTTY keeps it from becoming
    // the test's controlling terminal, and O_NONBLOCK keeps a read from hanging when there is no
    // data.
    const int fd = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << out.toStdString();
    QByteArray text;
    const QByteArray gga = AppendChecksum("$GPGGA,100100.00,4807.0380,S,01131.0000,W,1,08,0.9,545.4,M,46.9,M,,");
    const QDeadlineTimer deadline(10000);
    // The sentence is sent again in every round, since data written before the whole chain runs
    // may be lost. It goes in as 01131.0000 and is expected as 1131.0000, so the output is
    // composed anew from the values and is no copy of the input.
    while (!text.contains("4807.0380,S,1131.0000,W") && !deadline.hasExpired()) {
        Write(gga);
        pollfd p {fd, POLLIN, 0};
        // The wait of at most 100 ms paces the writing and lets the loop notice its deadline.
        if (::poll(&p, 1, 100) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, n);
        }
    }
    ::close(fd);
    EXPECT_TRUE(text.contains("4807.0380,S,1131.0000,W")) << text.constData();
    ASSERT_EQ(client->Command(QStringLiteral("stop")), QStringLiteral("ok"));
    client->Command(QStringLiteral("quit"), 0);
    EXPECT_TRUE(client->Process().waitForFinished(10000));
}

// A receiver stored with the port "COM2" reads the second UART, /dev/ttyS1: here a
// pseudo-terminal put there in a /dev of the test's own, so no real port is touched.
TEST_F(NMEAServerProcess, AComTwoReceiverOpensTheSecondUart)
{
    ASSERT_TRUE(pty_.Ok());
    testsupport::TPrivateDevices devices;
    if (!devices.Ok())
        GTEST_SKIP() << "no private /dev for /dev/ttyS1: " << devices.Reason().toStdString();
    // The device must be in place before the client starts, so that the server finds the
    // pseudo-terminal when it opens the port.
    ASSERT_TRUE(devices.Bind(QStringLiteral("ttyS1"), pty_.SlavePath()));
    {
        TReceiverRegistry registry;
        registry.AddReceiver(QStringLiteral("Old"), QStringLiteral("Generic NMEA"), QString(),
                             QStringLiteral("COM2;4800;8;0;1"));
    }
    auto client = Client(QStringLiteral("Old"));
    ASSERT_EQ(client->Command(QStringLiteral("start")), QStringLiteral("ok"));
    const QByteArray gga = AppendChecksum("$GPGGA,100100.00,5121.600,N,01225.800,E,1,08,0.9,100.0,M,46.9,M,,");
    // The sentence is repeated with each question, so one lost at the start does no harm and the
    // watchdog does not clear the position. A piece of 80 bytes holds the whole line, which is
    // then written in one go.
    const TState s = WaitState(*client, [&](const TState& s) {
        Write(gga, 80);
        return std::fabs(s.Lat - 51.36) < 1e-6;
    });
    EXPECT_NEAR(s.Lat, 51.36, 1e-6);
    // 01225.800 is 12 degrees and 25.8 minutes: 12 + 25.8 / 60 = 12.43.
    EXPECT_NEAR(s.Lon, 12.43, 1e-6);
    ASSERT_EQ(client->Command(QStringLiteral("stop")), QStringLiteral("ok"));
    client->Command(QStringLiteral("quit"), 0);
    EXPECT_TRUE(client->Process().waitForFinished(10000));
    // The stored text stays as the user gave it.
    TReceiverRegistry after;
    // A new registry object is asked, so the text comes from what was stored and not from the
    // memory of the first one.
    const int index = after.IndexOfReceiver(QStringLiteral("Old"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(after.ReceiverData(index).Config, QStringLiteral("COM2;4800;8;0;1"));
}
