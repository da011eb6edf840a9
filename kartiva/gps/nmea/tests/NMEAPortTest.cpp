// The reader on the slave of a pseudo-terminal pair while the test plays the device on the
// master: a log replayed sentence by sentence and with writes cut inside sentences gives
// the records that reading the log at once gives; a stream without line ends does not
// grow the buffer.

#include "kartiva/gps/nmea/NMEAProtocol.h"
#include "kartiva/gps/nmea/tests/NMEALog.h"
#include "platform/serial/tests/PtyPair.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

namespace {

QStringList Records(TNMEAProtocol& r, QStringList& into)
{
    r.OnGGA = [&into](TNMEAProtocol*, const TGGAData& d) {
        into << QString::asprintf("GGA %.3f %.4f %.4f %d", d.Time, d.Latitude, d.Longitude, d.SatsUsed);
    };
    r.OnRMC = [&into](TNMEAProtocol*, const TRMCData& d) {
        into << QString::asprintf("RMC %.3f %.4f %.4f %d", d.Time, d.Latitude, d.Longitude, d.Date);
    };
    r.OnGSA = [&into](TNMEAProtocol*, const TGSAData& d) { into << QString::asprintf("GSA %d %d", d.FixType, d.SatIDs[0]); };
    r.OnGSV = [&into](TNMEAProtocol*, const TGSVData& d) {
        into << QString::asprintf("GSV %d %d %d", d.SatsInView, d.Channels[5].PRN, d.Channels[5].SNR);
    };
    r.OnVTG = [&into](TNMEAProtocol*, const TVTGData& d) { into << QString::asprintf("VTG %.1f", d.SpeedKmh); };
    return into;
}

void Pump(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(NMEAPort, ReplayedLogGivesTheRecordsOfTheWholeLog)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    const nmealog::TLog log = nmealog::Compose(3, QDateTime(QDate(2026, 12, 20), QTime(8, 0), Qt::UTC), 48.1, 11.5);
    QStringList expected;
    TNMEAProtocol whole;
    Records(whole, expected);
    whole.Feed(log.Text);
    ASSERT_GE(expected.size(), 20);

    struct TReplay {
        const char* what;
        std::function<QList<QByteArray>()> writes;
    };
    const TReplay replays[] = {
        {"sentence by sentence",
         [&] {
             QList<QByteArray> w;
             for (const QByteArray& s : log.Text.split('\n'))
                 if (!s.isEmpty())
                     w << s + '\n';
             return w;
         }},
        {"cut inside sentences",
         [&] {
             QList<QByteArray> w;
             for (qsizetype at = 0, n = 1; at < log.Text.size(); at += n, n = n % 37 + 5)
                 w << log.Text.mid(at, n);
             return w;
         }},
    };
    for (const TReplay& replay : replays) {
        SCOPED_TRACE(replay.what);
        TNMEAProtocol reader(pty.SlavePath(), 4800, 8, 0, 1);
        QStringList got;
        Records(reader, got);
        reader.SetActive(true);
        for (const QByteArray& w : replay.writes()) {
            ASSERT_TRUE(pty.Write(w));
            QCoreApplication::processEvents(); // lets the reader take some writes apart
        }
        Pump([&] { return got.size() >= expected.size(); });
        EXPECT_EQ(got, expected);
        reader.SetActive(false);
    }
}

TEST(NMEAPort, AStreamWithoutLineEndsDoesNotGrowTheBuffer)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TNMEAProtocol reader(pty.SlavePath(), 9600, 8, 0, 1);
    QStringList got;
    Records(reader, got);
    reader.SetActive(true);
    const QByteArray noise(1024, 'n');
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(pty.Write(noise));
        QCoreApplication::processEvents();
        EXPECT_LE(reader.BufferedSize(), TNMEAProtocol::MaxLineBuffer);
    }
    ASSERT_TRUE(pty.Write("$GPVTG,45.0,T,,,10.8,N,20.0,K,*3B\r\n"));
    Pump([&] { return !got.isEmpty(); });
    EXPECT_EQ(got, QStringList{"VTG 20.0"});

    // The port is held: a second reader of it fails with the busy error.
    TNMEAProtocol second(pty.SlavePath(), 9600, 8, 0, 1);
    EXPECT_TRUE(testsupport::ErrorOf([&] { second.SetActive(true); }).contains("in use"));
    reader.SetActive(false);
}
