// Another program reads a virtual port: gpsd opened on its path reports our position and
// UTC time to gpspipe, and gpsdecode decodes the same positions from what the port gives.

#include "kartiva/gps/gpswriter/GPSWriter.h"
#include "kartiva/gps/nmea/tests/ReceiverFake.h"
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "kartiva/gps/tests/GpsTools.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A writer job sends a fake receiver's fixed position to the virtual port GPSD1 while a counting
// clock supplies the time. gpsd reads the port first and gpspipe passes on its JSON reports; after
// gpsd has been told to end, the test opens the port itself and pipes the raw text through
// gpsdecode. Both routes must give the position set on the receiver. The job runs through both
// halves, so it is stopped only once the raw text has been collected.
const QDateTime kStart(QDate(2026, 12, 27), QTime(9, 0, 0), Qt::UTC);

// A port the kernel hands out as free; closed again for gpsd to take.
quint16 FreeTcpPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so sin_port is 0, which asks bind for any free port; getsockname then tells which
    // one it was.
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stays 0 when a call fails, which the test takes as no port found.
    quint16 port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

} // namespace

TEST(GPSWriterGpsd, GpsdReadsTheVirtualPort)
{
    for (const char* tool : {"gpsd", "gpspipe", "gpsdecode"})
        if (!gpstools::Available(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed (gpsd, gpsd-clients)";
    TRemoteEnvironment env(QStringLiteral(WRITER_REGISTRY_DIR));
    // Calls 0 to 3 give 09:00:00, calls 4 to 7 give 09:00:01. Atomic because the count is read
    // below while the job is still running.
    std::atomic<int> calls{0};
    TWriterEnvironment e;
    e.ListPorts = [] { return QStringList(); };
    // One second on per cycle (four timed sentences), so gpsd sees a new fix each cycle.
    e.NowUtc = [&calls] { return kStart.addSecs(calls++ / 4); };
    e.WaitMs = 25;
    SetWriterEnvironment(e);

    ComPtr<TReceiverFake> r(new TReceiverFake);
    r->Features = kAllFeatures;
    // ComposeGSA writes the status plus 1, here 3, and ComposeRMC writes "A" for anything above 0.
    r->Status = 2;
    r->Quality = 1;
    r->SatsForFix = 5;
    r->SatsInView = 5;
    r->Lat = -33.8688;
    r->Lon = 151.2093;
    r->Alt = 58;
    r->Sats = {{2, 30, 40, 35}, {5, 60, 120, 41}, {12, 15, 200, 20}, {19, 80, 300, 44}, {24, 45, 10, 38}};
    ComPtr<IGPSWriter> w = TGPSWriter::Shared();
    w->AddVirtualPort(QStringLiteral("GPSD1"));
    const QString path = VirtualPortDir() + QStringLiteral("/GPSD1");
    QString used;
    const int32_t job = w->StartWriting(QStringLiteral("GPSD1"), r.Get(), used);
    ASSERT_EQ(used, QStringLiteral("GPSD1"));

    const quint16 port = FreeTcpPort();
    ASSERT_NE(port, 0);
    QProcess gpsd;
    gpsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -N gpsd stays in the foreground, so the process started here is the one to signal
    // later; -n makes it read the port without waiting for a client.
    gpsd.start(QStringLiteral("gpsd"), {QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("-S"),
                                        QString::number(port), path});
    ASSERT_TRUE(gpsd.waitForStarted(10000));
    env.Track(pid_t(gpsd.processId()));
    QJsonObject tpv;
    const QDeadlineTimer deadline(20000);
    // One gpspipe run ends after 12 messages, and the first ones may describe gpsd and its
    // devices, so runs are repeated until one holds a fix.
    while (tpv.isEmpty() && !deadline.hasExpired()) {
        const gpstools::TRun pipe =
            gpstools::Run(QStringLiteral("gpspipe"), {QStringLiteral("-w"), QStringLiteral("-n"), QStringLiteral("12"),
                                                      QStringLiteral("localhost:%1").arg(port)});
        for (const QByteArray& line : pipe.Out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // Mode 2 is a 2D fix and 3 a 3D fix. A line that is no JSON gives an empty object and
            // fails here.
            if (o.value("class").toString() == "TPV" && o.contains("lat") && o.value("mode").toInt() >= 2)
                tpv = o;
        }
    }
    ::kill(pid_t(gpsd.processId()), SIGTERM);
    // gpsd gets time to end before the port is opened again below, so the two readers need not
    // share one stream.
    gpsd.waitForFinished(10000);
    ASSERT_FALSE(tpv.isEmpty()) << "gpspipe reported no fix";
    // The port carries four decimals of a minute: .8688 degrees is 52.1280 minutes, so the
    // position survives the trip within this tolerance.
    EXPECT_NEAR(tpv.value("lat").toDouble(), -33.8688, 1e-6);
    EXPECT_NEAR(tpv.value("lon").toDouble(), 151.2093, 1e-6);
    const QDateTime utc = QDateTime::fromString(tpv.value("time").toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(utc.isValid()) << tpv.value("time").toString().toStdString();
    EXPECT_EQ(utc.toUTC().date(), kStart.date());
    EXPECT_GE(utc.toUTC(), kStart);
    // The clock has run on since the fix, so the count read now gives an upper bound: 41 calls
    // allow up to 11 seconds after the start.
    EXPECT_LE(utc.toUTC(), kStart.addSecs(calls / 4 + 1));

    // What the port gives another reader, through gpsdecode.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    QByteArray text;
    const QDeadlineTimer readDeadline(5000);
    while (text.count("$GPGGA") < 3 && !readDeadline.hasExpired()) {
        // The wait is short so that the deadline is looked at even when the port gives nothing.
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                text.append(buf, n);
        }
    }
    ::close(fd);
    w->StopWriting(job);
    // From the first whole sentence on.
    text = text.mid(text.indexOf("\n$") + 1);
    // If no line feed before a "$" was found, indexOf gave -1 and the whole text is decoded.
    const gpstools::TRun decoded = gpstools::Run(QStringLiteral("gpsdecode"), {}, text);
    int fixes = 0;
    for (const QByteArray& line : decoded.Out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("class").toString() != "TPV" || !o.contains("lat"))
            continue;
        ++fixes;
        EXPECT_NEAR(o.value("lat").toDouble(), -33.8688, 1e-6);
        EXPECT_NEAR(o.value("lon").toDouble(), 151.2093, 1e-6);
    }
    EXPECT_GE(fixes, 1) << text.constData();
    // The clock refers to the local calls, so it is taken out before that goes out of scope.
    SetWriterEnvironment({});
}
