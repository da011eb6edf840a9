// The NMEA receiver in process: its configuration strings, the state the sentences give,
// the watchdog on a hand-set clock, the constellation's cursor, the port on a
// pseudo-terminal pair against gpsdecode, the debug page and the setup dialog.

#include "kartiva/gps/nmea/NMEAComposer.h"
#include "kartiva/gps/nmea/tests/NMEALog.h"
#include "kartiva/gps/receivers/nmea/FormConfig.h"
#include "kartiva/gps/receivers/nmea/NMEAReceiver.h"
#include "kartiva/gps/tests/GpsTools.h"
#include "platform/serial/tests/PtyPair.h"
#include "platform/testing/BadPositions.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace {

// The tests that feed sentences name COM9 or COM8 and never call Start, so they need no device.
// The module pointer is released on return, and the receiver is used without it from then on.
ComPtr<IGPSInternalReceiver> Open(const QString& config)
{
    ComPtr<IGPSModule> module(static_cast<IGPSModuleNMEA*>(new TGPSModuleNMEA));
    return module->GetReceiver(QStringLiteral("Test"), config, QString());
}

// Gives access to the class behind the interface, for the reader and the start count. r must hold
// a TGPSReceiverNMEA, since the cast is dereferenced at once, and the reference is good only while
// r keeps the object alive.
TGPSReceiverNMEA& Nmea(const ComPtr<IGPSInternalReceiver>& r) { return *dynamic_cast<TGPSReceiverNMEA*>(r.Get()); }

// Hands a sentence straight to the reader, past the port. The body comes without a checksum, which
// AppendChecksum supplies; text that must arrive damaged goes to Reader().Feed directly instead.
void Feed(const ComPtr<IGPSInternalReceiver>& r, const QByteArray& body) { Nmea(r).Reader().Feed(AppendChecksum(body)); }

// Runs the event loop in slices of up to 10 ms, since data from the port is handled there. It
// returns the same way on success and on timeout, so the caller has to test its condition again
// afterwards.
void Pump(const std::function<bool()>& done, int ms = 5000)
{
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A server window with debug mode on for the test's life.
struct TDebugWindow {
    // The window is registered before debug mode goes on, and the destructor undoes both in
    // reverse. The global pointer is cleared while Window still exists, because members are
    // destroyed after the destructor's body.
    TDebugWindow() : Window(QStringLiteral("GPS-module: Generic NMEA"), QSize(400, 300), true)
    {
        SetServerWindow(&Window);
        SetNMEADebugMode(true);
    }
    ~TDebugWindow()
    {
        SetNMEADebugMode(false);
        SetServerWindow(nullptr);
    }
    // Answers the list on the tab at index, or nullptr if there is no such tab or it holds no
    // list, so callers assert on it before they use the count.
    QListWidget* Page(int index = 0) const
    {
        QWidget* page = Window.Pages()->widget(index);
        return page ? page->findChild<QListWidget*>() : nullptr;
    }
    TReceiverServerWindow Window;
};

} // namespace

TEST(NMEAConfig, ReadAndWritten)
{
    // Five fields are needed and a sixth is dropped; an empty text gives the defaults with an
    // empty port. The numbers must be whole, but an unusual speed such as 4700 is kept as it is.
    // Data bits of 264 become 264 - 256 = 8.
    const struct {
        const char* Text;
        const char* Written; // nullptr: refused
    } cases[] = {
        {"", ";4800;8;0;1"},
        {"COM3;4800;8;0;1", "COM3;4800;8;0;1"},
        {"COM3;4800;8;0;1;x", "COM3;4800;8;0;1"},
        {"/dev/ttyUSB0;9600;7;2;2", "/dev/ttyUSB0;9600;7;2;2"},
        {"COM3;4700;8;0;1", "COM3;4700;8;0;1"},
        {"COM3;4800;264;0;1", "COM3;4800;8;0;1"}, // only the low 8 bits count
        {"COM3;4800;8", nullptr},
        {"COM3;fast;8;0;1", nullptr},
        {"COM3;4800;8;none;1", nullptr},
        {"COM3;4800;8;0;", nullptr},
        {"COM3;48.5;8;0;1", nullptr},
    };
    for (const auto& c : cases) {
        // Each case gets a new object, so that no value of an earlier string can stand in for one
        // that Parse failed to set.
        TReceiverConfig config;
        if (c.Written) {
            config.Parse(QString::fromLatin1(c.Text));
            EXPECT_EQ(config.AsString(), QString::fromLatin1(c.Written)) << c.Text;
        } else {
            // A plain try is used because the message and the source of the error are checked too,
            // which EXPECT_THROW cannot do.
            try {
                config.Parse(QString::fromLatin1(c.Text));
                ADD_FAILURE() << "accepted: " << c.Text;
            } catch (const EOleException& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Unvalid configuration string")) << c.Text;
                EXPECT_EQ(e.Source(), QStringLiteral("Navix (NMEA)"));
            }
        }
    }
}

TEST(NMEAReceiver, RefusedConfigurationsFailGetReceiverAndConfigReceiver)
{
    ComPtr<IGPSModule> module(static_cast<IGPSModuleNMEA*>(new TGPSModuleNMEA));
    for (const char* text : {"COM3;4800;8", "COM3;fast;8;0;1"}) {
        try {
            // The call goes by its dispatch number, as a late-bound client makes it, with the
            // arguments in the order Open uses: application, configuration, and a last string left
            // empty. The error has to survive that route with its message unchanged.
            DispInvoke(module.Get(), 120, DISPATCH_METHOD,
                       {Variant(QStringLiteral("App")), Variant(QString::fromLatin1(text)), Variant(QString())});
            ADD_FAILURE() << "no error: " << text;
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unvalid configuration string"));
        }
        QString config = QString::fromLatin1(text);
        EXPECT_THROW(module->ConfigReceiver(config), EOleException) << text;
        // ConfigReceiver takes the string by reference and could write to it, so a refused call
        // must leave the caller's text as it was.
        EXPECT_EQ(config, QString::fromLatin1(text));
    }
    // A receiver refused for its configuration must leave no entry in the global list.
    EXPECT_EQ(ReceiverList().Count(), 0);
}

TEST(NMEAReceiver, PortOpensAtTheNearestSpeedAndAnEmptyPortFailsStart)
{
    {
        ComPtr<IGPSInternalReceiver> r = Open(QString());
        EXPECT_THROW(r->Start(), Exception);
        // A Start that throws is not counted, so the receiver does not pass for a started one.
        EXPECT_EQ(Nmea(r).StartCount(), 0);
    }
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ComPtr<IGPSInternalReceiver> r = Open(pty.SlavePath() + QStringLiteral(";4700;8;0;1"));
    // Status is 0 before Start and still 0 with the port open but no sentence read; after Stop it
    // is -1. The three checks in this test pin down that sequence.
    EXPECT_EQ(r->Get_Status(), 0);
    r->Start();
    ASSERT_TRUE(Nmea(r).Reader().Port()->IsOpen());
    // 4700 is no standard speed. The configuration keeps the number, and the port is opened at
    // 4800, which is 100 away and the closest.
    EXPECT_EQ(Nmea(r).Reader().Port()->AppliedSettings().BaudRate, platform::serial::TBaudRate::br4800);
    EXPECT_EQ(r->Get_Status(), 0);
    // The same port again: held by the first receiver.
    ComPtr<IGPSInternalReceiver> other = Open(pty.SlavePath() + QStringLiteral(";9600;8;0;1"));
    EXPECT_THROW(other->Start(), Exception);
    r->Stop();
    EXPECT_EQ(r->Get_Status(), -1);
    EXPECT_FALSE(Nmea(r).Reader().Port()->IsOpen());
}

TEST(NMEAReceiver, SentencesGiveTheState)
{
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("COM9;4800;8;0;1"));
    EXPECT_EQ(r->Get_Features(), 0);
    Feed(r, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    // Status is the GSA fix mode less one: mode 3 gives 2 here, and mode 2 gives 1 further down.
    EXPECT_EQ(r->Get_Status(), 2);
    // The satellites are counted from the filled places among the GSA's twelve: 04, 05, 09, 12 and
    // 24 make 5, and the empty ones between them do not end the count.
    EXPECT_EQ(r->Get_SatsForFix(), 5);
    EXPECT_FLOAT_EQ(r->Get_PDOP(), 2.5f);
    EXPECT_FLOAT_EQ(r->Get_HDOP(), 1.3f);
    EXPECT_FLOAT_EQ(r->Get_VDOP(), 2.1f);
    // A feature bit appears once a sentence has brought its value, so after a lone GSA there is
    // neither quality nor position.
    EXPECT_EQ(r->Get_Features(), FEATURE_SATSFORFIX | FEATURE_XDOP);

    Feed(r, "$GPGGA,123519,4807.038,N,01131.000,W,1,08,0.9,545.4,M,46.9,M,,");
    double lat = 0, lon = 0, alt = 0;
    r->GetCoordinates(lat, lon, alt);
    // The converter gives seven decimals.
    EXPECT_NEAR(lat, 48 + 7.038 / 60, 1e-7);
    // West and south turn the sign: 01131.000,W is 11 degrees and 31 minutes, so -(11 + 31/60),
    // about -11.5167.
    EXPECT_NEAR(lon, -(11 + 31.0 / 60), 1e-7);
    EXPECT_NEAR(alt, 545.4, 1e-4);
    // The GGA's own count of 08 replaces the 5 that the GSA gave: the later sentence wins.
    EXPECT_EQ(r->Get_SatsForFix(), 8);
    EXPECT_EQ(r->Get_Quality(), 1);
    const int32_t withAltitude = FEATURE_SATSFORFIX | FEATURE_XDOP | FEATURE_QUALITY | FEATURE_LATITUDE |
                                 FEATURE_LONGITUDE | FEATURE_ALTITUDE;
    EXPECT_EQ(r->Get_Features(), withAltitude);

    Feed(r, "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K");
    EXPECT_FLOAT_EQ(r->Get_Track(), 54.7f);
    // The speed is in km/h, taken from the VTG's K field (10.2) and not from the 5.5 knots before
    // it.
    EXPECT_FLOAT_EQ(r->Get_Speed(), 10.2f);
    Feed(r, "$GPRMC,123520,A,3351.000,S,15112.000,E,010.0,084.4,271226,003.1,W");
    r->GetCoordinates(lat, lon, alt);
    EXPECT_NEAR(lat, -(33 + 51.0 / 60), 1e-7);
    EXPECT_NEAR(lon, 151 + 12.0 / 60, 1e-7);
    // An RMC gives its speed in knots, so 010.0 is converted: 10 * 1.852 = 18.52 km/h.
    EXPECT_NEAR(r->Get_Speed(), 18.52, 1e-4);
    EXPECT_FLOAT_EQ(r->Get_Track(), 84.4f);
    EXPECT_EQ(r->Get_Features(), withAltitude | FEATURE_SPEED | FEATURE_TRACK);
    // A GSA's fix stands: RMC and GGA do not touch Status once a GSA came.
    Feed(r, "$GPGSA,A,2,04,,,,,,,,,,,,2.5,1.3,2.1");
    Feed(r, "$GPGGA,123521,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    // This GGA carries an altitude and would give Status 2 by itself, so the 1 can only be the
    // mode 2 of the GSA before it.
    EXPECT_EQ(r->Get_Status(), 1);
    EXPECT_EQ(r->Get_DGPSStatus(), 0);
    EXPECT_EQ(r->ExtendedFeatures(), 0);
    EXPECT_FALSE(r->DownloadWaypoints(nullptr));
    EXPECT_FALSE(r->DownloadRoutes(nullptr));
    EXPECT_FALSE(r->DownloadTrackLogs(nullptr));
}

TEST(NMEAReceiver, QualityAltitudeAndTheFixWithoutGSA)
{
    // The qualities 0, 1, 2, 6 and 8 pass through unchanged; the other digits are reported as 99.
    const struct {
        int Quality;
        int32_t Expected;
    } qualities[] = {{0, 0}, {1, 1}, {2, 2}, {3, 99}, {4, 99}, {5, 99}, {6, 6}, {7, 99}, {8, 8}, {9, 99}};
    for (const auto& q : qualities) {
        // Each quality needs a new receiver, because the altitude bit and the effect of a GSA
        // outlast the sentence that set them. The last field alternates between 1 and 2 stop bits,
        // so quality 3 opens with 3 % 2 + 1 = 2.
        ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("COM9;4800;8;0;%1").arg(q.Quality % 2 + 1));
        Feed(r, QStringLiteral("$GPGGA,123519,4807.038,N,01131.000,E,%1,08,0.9,0.0,M,46.9,M,,").arg(q.Quality).toLatin1());
        EXPECT_EQ(r->Get_Quality(), q.Expected) << q.Quality;
        // Altitude 0 leaves the altitude bit as it was.
        EXPECT_EQ(r->Get_Features() & FEATURE_ALTITUDE, 0) << q.Quality;
        // No GSA: the fix comes from the GGA (no altitude, so 2D).
        EXPECT_EQ(r->Get_Status(), q.Quality == 0 ? 0 : 1) << q.Quality;
    }
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("COM9;4800;8;0;1"));
    Feed(r, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,12.0,M,46.9,M,,");
    EXPECT_EQ(r->Get_Status(), 2);
    Feed(r, "$GPGGA,123520,4807.038,N,01131.000,E,1,08,0.9,0.0,M,46.9,M,,");
    // The 12.0 set the bit, and the altitude of 0.0 that follows does not take it away.
    EXPECT_NE(r->Get_Features() & FEATURE_ALTITUDE, 0);
    ComPtr<IGPSInternalReceiver> rmcOnly = Open(QStringLiteral("COM8;4800;8;0;1"));
    Feed(rmcOnly, "$GPRMC,123520,A,3351.000,S,15112.000,E,010.0,084.4,271226,003.1,W");
    // An RMC has no altitude field, so a valid one alone gives the 2D fix, 1.
    EXPECT_EQ(rmcOnly->Get_Status(), 1);
}

TEST(NMEAReceiver, SilenceResetsTheStateOnTheWatchdogsClock)
{
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("COM9;4800;8;0;1"));
    TDateTime now = 46000.5;
    // The lambda reads now at every call, so adding to now moves the reader's time without any
    // waiting. TDateTime counts days, hence a second of 1.0 / 86400.
    Nmea(r).Reader().SetClock([&now] { return now; });
    EXPECT_EQ(Nmea(r).Reader().TimeOut, 1);
    Feed(r, "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1");
    Feed(r, "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const double second = 1.0 / 86400;
    now += 1.5 * second;
    Nmea(r).Reader().CheckSilence();
    EXPECT_NE(r->Get_Features(), 0);
    // A valid line of a type nobody reads still counts as life.
    Feed(r, "$GPZDA,123520.00,27,12,2026,00,00");
    // 1.5 s after the GGA nothing was reset, and the ZDA starts the count anew. Another 1.5 s is
    // therefore still within bounds, although 3 s have passed since the GGA. The further second
    // below makes 2.5 s without a line, and the state is cleared.
    now += 1.5 * second;
    Nmea(r).Reader().CheckSilence();
    EXPECT_NE(r->Get_Features(), 0);
    now += 1.0 * second;
    Nmea(r).Reader().CheckSilence();
    EXPECT_EQ(r->Get_Features(), 0);
    EXPECT_EQ(r->Get_Status(), 0);
    EXPECT_EQ(r->Get_Quality(), 0);
    // The variables start at 1 so that the zeros checked below must have been written by
    // GetCoordinates.
    double lat = 1, lon = 1, alt = 1;
    r->GetCoordinates(lat, lon, alt);
    EXPECT_EQ(lat, 0);
    EXPECT_EQ(lon, 0);
    EXPECT_EQ(alt, 0);
    EXPECT_FALSE(r->Get_SatConstellation());
}

TEST(NMEAReceiver, TheConstellationAndItsCursor)
{
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("COM9;4800;8;0;1"));
    EXPECT_FALSE(r->Get_SatConstellation());
    // A complete sequence without PRNs.
    Feed(r, "$GPGSV,1,1,00,,,,,,,,,,,,,,,,");
    EXPECT_NE(r->Get_Features() & FEATURE_CONSTELLATION, 0);
    EXPECT_FALSE(r->Get_SatConstellation());
    // The second place of this sentence has no PRN and is passed over. An SNR of 00 and an empty
    // one both read as 0, as satellites 7 and 19 show.
    Feed(r, "$GPGSV,2,1,06,03,10,020,35,,,,,07,45,180,00,11,80,270,44");
    Feed(r, "$GPGSV,2,2,06,19,05,090,,28,33,300,29");
    // The number in view is the 06 from the sentence's header, not the five satellites that have a
    // PRN.
    EXPECT_EQ(r->Get_SatsInView(), 6);
    ComPtr<ISatConstellation> c = r->Get_SatConstellation();
    ASSERT_TRUE(c);
    QStringList seen;
    // The cursor already stands on the first satellite when the constellation is handed out, so
    // the loop reads before it calls Next; a plain while would lose satellite 3.
    do
        seen << QStringLiteral("%1/%2/%3/%4").arg(c->Get_ID()).arg(c->Get_Elevation()).arg(c->Get_Azimuth()).arg(c->Get_SNR());
    while (c->Next());
    EXPECT_EQ(seen.join(u' ').toStdString(), "3/10/20/35 7/45/180/0 11/80/270/44 19/5/90/0 28/33/300/29");
    EXPECT_FALSE(c->Next());
    // The cursor ends at 12 though five satellites were read, so its value is no count of
    // satellites.
    EXPECT_EQ(dynamic_cast<TSatConstellationNMEA*>(c.Get())->Cursor(), 12);
    // Made by its factory, a constellation holds nothing.
    ComPtr<ISatConstellation> bare(static_cast<ISatConstellationNMEA*>(new TSatConstellationNMEA));
    EXPECT_EQ(bare->Get_ID(), -1);
    EXPECT_FALSE(bare->Next());
}

TEST(NMEAReceiver, TheDebugPageListsEveryLineAsReceived)
{
    // The window must be there before Open, because the receiver's page is expected right after
    // it.
    TDebugWindow window;
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("COM9;4800;8;0;1"));
    ASSERT_TRUE(window.Page());
    const QByteArray good = AppendChecksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const QByteArray bad = "$GPGGA,123520,4907.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*00\r\n";
    // All three lines go in with one call, so the reader itself has to split them. The page shows
    // refused lines too, without their line ends.
    Nmea(r).Reader().Feed(good + bad + "$GPXYZ,no checksum\r\n");
    ASSERT_EQ(window.Page()->count(), 3);
    EXPECT_EQ(window.Page()->item(0)->text(), QString::fromLatin1(good.trimmed()));
    EXPECT_EQ(window.Page()->item(1)->text(), QString::fromLatin1(bad.trimmed()));
    EXPECT_EQ(window.Page()->item(2)->text(), QStringLiteral("$GPXYZ,no checksum"));
    double lat = 0, lon = 0, alt = 0;
    r->GetCoordinates(lat, lon, alt);
    // The damaged line says 4907.038, so a latitude near 49.12 here would mean that it had been
    // accepted.
    EXPECT_NEAR(lat, 48 + 7.038 / 60, 1e-7);
    SetNMEADebugMode(false);
    Nmea(r).Reader().Feed(good);
    EXPECT_EQ(window.Page()->count(), 3);
}

// A composed log with bad lines among it, played into the pty with cut writes, gives the
// positions and fixes gpsdecode reads from the same log.
TEST(NMEAReceiver, ALogReplayedIntoThePortMatchesGpsdecode)
{
    if (!gpstools::Available("gpsdecode"))
        GTEST_SKIP() << "gpsdecode (gpsd-clients) is not installed";
    const int cycles = 6;
    const nmealog::TLog log = nmealog::Compose(cycles, QDateTime(QDate(2026, 12, 20), QTime(9, 30, 0), Qt::UTC), -33.9, 151.2);
    // Each cycle ends with its GGA; a corrupted copy follows it.
    QList<QByteArray> cycleTexts;
    for (const QByteArray& line : log.Text.split('\n')) {
        if (line.isEmpty())
            continue;
        // A cycle that already contains its GGA is complete, so the next line opens a new entry.
        // The damaged copy is added while the GGA is handled and therefore stays in the same
        // cycle.
        if (cycleTexts.isEmpty() || cycleTexts.last().contains("$GPGGA"))
            cycleTexts.append(QByteArray());
        cycleTexts.last() += line + '\n';
        if (line.startsWith("$GPGGA")) {
            QByteArray broken = line;
            // "$GPGGA," is seven characters long, so position 7 is the hour. The checksum is an
            // XOR of the characters, and turning "09" into "23" changes it by 0x09 ^ 0x01 = 0x08,
            // so the old one no longer fits.
            broken.replace(7, 2, "23"); // the time changes, the checksum does not
            cycleTexts.last() += broken + '\n';
        }
    }
    ASSERT_EQ(cycleTexts.size(), cycles);
    QByteArray replayed;
    for (const QByteArray& c : cycleTexts)
        replayed += c;
    const gpstools::TRun decoded = gpstools::Run("gpsdecode", {}, replayed);
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err.toStdString();
    struct TTpv {
        double Lat, Lon;
        int Mode;
    };
    std::vector<TTpv> tpvs;
    for (const QByteArray& line : decoded.Out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // Reports without a latitude say nothing about a position and are left out of the
        // comparison.
        if (o.value("class").toString() == "TPV" && o.contains("lat"))
            tpvs.push_back({o.value("lat").toDouble(), o.value("lon").toDouble(), o.value("mode").toInt()});
    }
    // With six cycles at least five reports are required, since the last one may be missing.
    ASSERT_GE(int(tpvs.size()), cycles - 1);

    TDebugWindow window;
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ComPtr<IGPSInternalReceiver> r = Open(pty.SlavePath() + QStringLiteral(";4800;8;0;1"));
    r->Start();
    struct TState {
        double Lat, Lon;
        int32_t Status, Quality, Features;
    };
    std::vector<TState> states;
    int lines = 0;
    for (const QByteArray& c : cycleTexts) {
        // The damaged copies count as well, because the debug page lists every line; this makes
        // its length the sign that the whole cycle was handled.
        lines += int(c.count('\n'));
        // Pieces of seven bytes cut the sentences at arbitrary places, so the reader has to join
        // them again.
        for (qsizetype at = 0; at < c.size(); at += 7)
            ASSERT_TRUE(pty.Write(c.mid(at, 7)));
        Pump([&] { return window.Page()->count() >= lines; });
        ASSERT_EQ(window.Page()->count(), lines);
        double lat = 0, lon = 0, alt = 0;
        r->GetCoordinates(lat, lon, alt);
        // The state is taken before the next cycle is written, so each entry belongs to exactly
        // one cycle.
        states.push_back({lat, lon, r->Get_Status(), r->Get_Quality(), r->Get_Features()});
    }
    // gpsdecode reports a fix several times per cycle, and the last cycle's only once the
    // next begins: every report is one of the receiver's states, and every state but the
    // last is reported.
    auto matches = [](const TState& s, const TTpv& t) {
        // gpsdecode's mode is 2 for a 2D and 3 for a 3D fix, one more than Status.
        return std::fabs(s.Lat - t.Lat) < 1e-6 && std::fabs(s.Lon - t.Lon) < 1e-6 && s.Status == t.Mode - 1;
    };
    for (const TTpv& t : tpvs)
        EXPECT_TRUE(std::any_of(states.begin(), states.end(), [&](const TState& s) { return matches(s, t); }))
            << t.Lat << " " << t.Lon << " " << t.Mode;
    for (size_t i = 0; i + 1 < states.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(std::any_of(tpvs.begin(), tpvs.end(), [&](const TTpv& t) { return matches(states[i], t); }));
        EXPECT_EQ(states[i].Quality, 1);
        EXPECT_EQ(states[i].Features, FEATURE_QUALITY | FEATURE_SATSINVIEW | FEATURE_SATSFORFIX | FEATURE_XDOP |
                                          FEATURE_CONSTELLATION | FEATURE_SPEED | FEATURE_TRACK | FEATURE_LATITUDE |
                                          FEATURE_LONGITUDE | FEATURE_ALTITUDE);
    }
    r->Stop();
}

// Sentences whose position is none on Earth, read from the port: each is dropped and
// counted as invalid, as a line with a bad checksum is, and the state keeps the last good
// position. A GGA without a fix is no invalid sentence.
TEST(NMEAReceiver, ImpossiblePositionsAreDroppedAndCountedAsInvalid)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    ComPtr<IGPSInternalReceiver> r = Open(pty.SlavePath() + QStringLiteral(";4800;8;0;1"));
    r->Start();
    const TNMEAProtocol& reader = Nmea(r).Reader();
    // Every sentence is followed by a VTG with a track of its own, so that the test knows
    // when the port has delivered it.
    int marker = 0;
    // The port delivers in order, so once the track equals the marker the line sent before it has
    // been handled too. This also works for lines that are dropped and leave no other trace. An
    // ASSERT in here leaves only the lambda, not the test.
    auto send = [&](const QByteArray& line) {
        ASSERT_TRUE(pty.Write(line));
        ASSERT_TRUE(pty.Write(AppendChecksum("$GPVTG," + QByteArray::number(++marker) + ".0,T,,M,0.0,N,0.0,K")));
        Pump([&] { return std::lround(r->Get_Track()) == marker; });
        ASSERT_EQ(std::lround(r->Get_Track()), marker);
    };
    send(AppendChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E,0.0,0.0,230394,,"));
    double goodLat = 0, goodLon = 0, alt = 0;
    r->GetCoordinates(goodLat, goodLon, alt);
    ASSERT_NEAR(goodLat, 48 + 7.038 / 60, 1e-7);
    const int64_t before = reader.InvalidLines();

    // ddmm.mmm with its hemisphere, as a device would write the value (or what it cannot write).
    auto field = [](double v, int width, const char* plus, const char* minus) {
        const double a = std::fabs(v);
        const QByteArray h = std::signbit(v) ? minus : plus;
        // Infinite, NaN and huge values cannot go through the conversion to int below, so they are
        // written out as plain numbers.
        if (!std::isfinite(a) || a > 1e6)
            return QByteArray::number(a, 'g', 17) + ',' + h;
        const int degrees = int(a);
        // 48.1173 with width 2 gives "48" and 0.1173 * 60 = 7.038, padded to "07.038", so
        // "4807.038,N". Without the padding the minutes would be read as degrees.
        return QByteArray::number(degrees).rightJustified(width, '0') +
               QByteArray::number((a - degrees) * 60, 'f', 3).rightJustified(6, '0') + ',' + h;
    };
    std::vector<std::pair<QByteArray, QByteArray>> positions; // latitude and longitude fields
    for (const testsupport::TBadPosition& b : testsupport::BadPositions)
        positions.emplace_back(field(b.Latitude, 2, "N", "S"), field(b.Longitude, 3, "E", "W"));
    positions.emplace_back("4860.000,N", "01131.000,E"); // minutes 60
    positions.emplace_back("4899.000,N", "01131.000,E"); // minutes 99
    positions.emplace_back("9999.999,N", "01131.000,E"); // what once read as 100.67 degrees
    positions.emplace_back("4807.038,N", "01160.000,E");
    positions.emplace_back("4807.038,N", "18000.001,E");
    positions.emplace_back("-4807.038,N", "01131.000,E");
    int64_t invalid = before;
    for (const auto& [lat, lon] : positions) {
        // Both sentences carry a position and must refuse it alike, so each pair raises the
        // counter twice, once per sentence.
        for (const QByteArray& sentence : {"$GPRMC,123520,A," + lat + ',' + lon + ",0.0,0.0,230394,,",
                                           "$GPGGA,123520," + lat + ',' + lon + ",1,08,0.9,545.4,M,46.9,M,,"}) {
            SCOPED_TRACE(sentence.constData());
            send(AppendChecksum(sentence));
            EXPECT_EQ(reader.InvalidLines(), ++invalid);
            double la = 0, lo = 0;
            r->GetCoordinates(la, lo, alt);
            // The comparison is exact on purpose: a dropped sentence must not touch the stored
            // position at all.
            EXPECT_EQ(la, goodLat);
            EXPECT_EQ(lo, goodLon);
        }
    }
    // A bad checksum counts the same way; a GGA without a fix does not.
    send("$GPRMC,123521,A,4807.038,N,01131.000,E,0.0,0.0,230394,,*00\r\n");
    EXPECT_EQ(reader.InvalidLines(), ++invalid);
    send(AppendChecksum("$GPGGA,123522,,,,,0,00,,,M,,M,,"));
    EXPECT_EQ(reader.InvalidLines(), invalid);
    // The south pole and the date line themselves are positions.
    send(AppendChecksum("$GPRMC,123523,A,9000.000,S,18000.000,W,0.0,0.0,230394,,"));
    EXPECT_EQ(reader.InvalidLines(), invalid);
    double la = 0, lo = 0;
    r->GetCoordinates(la, lo, alt);
    EXPECT_NEAR(la, -90, 1e-9);
    EXPECT_NEAR(lo, -180, 1e-9);
    r->Stop();
}
