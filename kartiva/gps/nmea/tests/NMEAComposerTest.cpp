// The sentence composer and the writer's cycle on a receiver of the test's own, with a
// clock, a wait and a sink that only record.

#include "kartiva/gps/nmea/NMEAComposer.h"
#include "kartiva/gps/nmea/tests/ReceiverFake.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <clocale>

namespace {

// Pins down the text of composed sentences and the order and pace at which a cycle sends them. A
// fake receiver with fixed values goes into the Compose functions and the results are compared
// with literal sentences, so a changed digit, comma or checksum shows. The cycle test gives
// TNMEACycle lambdas for clock, wait, sink and stop: time passes without real waiting, and a count
// of steps ends the run.
const QDateTime kUtc(QDate(2026, 12, 20), QTime(10, 15, 30, 250), Qt::UTC);

ComPtr<TReceiverFake> FixAt5136()
{
    ComPtr<TReceiverFake> r(new TReceiverFake);
    r->Features = kAllFeatures;
    r->Status = 2;
    r->Quality = 1;
    r->SatsForFix = 7;
    r->SatsInView = 3;
    r->Lat = 51.36;
    r->Lon = 12.43;
    r->Alt = 112.5;
    r->Speed = 20;
    r->Track = 45;
    r->PDOP = 1.8f;
    r->HDOP = 1.0f;
    r->VDOP = 1.5f;
    // PRN, elevation, azimuth, SNR. Satellite 7 has SNR 0: GSV then leaves its SNR field empty,
    // and GSA leaves its slot empty while 17 stays in the third.
    r->Sats = {{3, 45, 120, 40}, {7, 10, 300, 0}, {17, 60, 45, 38}};
    return r;
}

} // namespace

TEST(NMEAComposer, SentencesAsWritten)
{
    const ComPtr<TReceiverFake> r = FixAt5136();
    EXPECT_EQ(ComposeRMC(r.Get(), kUtc), "$GPRMC,101530.250,A,5121.6000,N,1225.8000,E,10.8,45.0,201226,,*32\r\n");
    EXPECT_EQ(ComposeGSA(r.Get()), "$GPGSA,A,3,3,,17,,,,,,,,,,1.8,1.0,1.5,*27\r\n");
    EXPECT_EQ(ComposeGSV(r.Get()), QList<QByteArray>{"$GPGSV,1,1,3,3,45,120,40,7,10,300,,17,60,45,38,,,,,*6C\r\n"});
    EXPECT_EQ(ComposeVTG(r.Get()), "$GPVTG,45.0,T,,,10.8,N,20.0,K,*3B\r\n");
    r->Alt = 112.5;
    const QDateTime later(QDate(2026, 12, 20), QTime(10, 15, 31, 750), Qt::UTC);
    EXPECT_EQ(ComposeGGA(r.Get(), later), "$GPGGA,101531.750,5121.6000,N,1225.8000,E,1,7,,112.50,M,,,,,*35\r\n");

    // A receiver without data: GSA only.
    ComPtr<TReceiverFake> empty(new TReceiverFake);
    EXPECT_TRUE(ComposeGSA(empty.Get()).startsWith("$GPGSA,A,0,,,,,,,,,,,,,,,,*")); // Status -1
    EXPECT_TRUE(ComposeRMC(empty.Get(), kUtc).isEmpty());
    EXPECT_TRUE(ComposeGSV(empty.Get()).isEmpty());
    EXPECT_TRUE(ComposeVTG(empty.Get()).isEmpty());
    EXPECT_TRUE(ComposeGGA(empty.Get(), kUtc).isEmpty());
    // The expected GSA fix type is one above Status: -1 gives 0, 0 gives 1 and 2 gives 3.
    empty->Status = 0;
    EXPECT_EQ(ComposeGSA(empty.Get()), "$GPGSA,A,1,,,,,,,,,,,,,,,,*32\r\n");

    // Five satellites make two GSV sentences; more than 12 fill GSA's 12 slots only.
    r->Sats.clear();
    for (int i = 1; i <= 14; ++i)
        r->Sats.push_back({i, i, i * 10, int8_t(i)});
    // At four satellites a sentence, 14 need four sentences; the last carries 13 and 14 and leaves
    // two groups of four fields empty.
    r->SatsInView = 14;
    const QList<QByteArray> gsv = ComposeGSV(r.Get());
    ASSERT_EQ(gsv.size(), 4);
    EXPECT_TRUE(gsv[3].startsWith("$GPGSV,4,4,14,13,13,130,13,14,14,140,14,,,,,,,,,*"));
    EXPECT_TRUE(ComposeGSA(r.Get()).startsWith("$GPGSA,A,3,1,2,3,4,5,6,7,8,9,10,11,12,1.8,"));
}

TEST(NMEAComposer, NumbersAndChecksums)
{
    struct TCase {
        double degrees;
        bool latitude;
        const char* text;
    };
    // Degrees are not padded with zeros: -0.25 is just 15.0000 minutes. -179.999999 has 59.99994
    // minutes, which must come out as 59.9999 and not as 60.0000.
    const TCase cases[] = {
        {-33.5, true, "3330.0000,S,"}, {0, true, "0.0000,N,"},     {0, false, "0.0000,E,"},
        {5.5, true, "530.0000,N,"},    {12.43, false, "1225.8000,E,"}, {-0.25, false, "15.0000,W,"},
        {-179.999999, false, "17959.9999,W,"}, {48.1173, true, "4807.0380,N,"},
    };
    // Whatever decimal separator the process has, numbers keep ".".
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale may overwrite the string it returned.
    const std::string before = saved ? saved : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    QLocale::setDefault(QLocale(QLocale::German));
    for (const TCase& c : cases)
        EXPECT_EQ(DegreesToNMEA(c.degrees, c.latitude), c.text) << c.degrees;
    std::setlocale(LC_NUMERIC, before.c_str());
    // J (4A) XOR @ (40) is 0A, so the leading zero must be written; "$" alone has nothing to XOR
    // and gives 00.
    EXPECT_EQ(AppendChecksum("$J@"), "$J@*0A\r\n");
    EXPECT_EQ(AppendChecksum("$"), "$*00\r\n");
}

TEST(NMEAComposer, TheSevenStepCycle)
{
    const ComPtr<TReceiverFake> r = FixAt5136();
    QDateTime now = kUtc;
    QStringList sent;
    int waited = 0;
    int steps = 0;
    TNMEACycle cycle(r.Get(), {[&] { return now; },
                               [&](int ms) {
                                   waited += ms;
                                   now = now.addMSecs(ms);
                               },
                               [&](const QByteArray& s) { sent << QString::fromLatin1(s.left(6)); },
                               [&] { return ++steps == 14; }});
    cycle.Run();
    const QStringList one = {"$GPRMC", "$GPGSA", "$GPRMC", "$GPGSV", "$GPRMC", "$GPVTG", "$GPGGA"};
    EXPECT_EQ(sent, one + one);
    EXPECT_EQ(waited, 14 * 500) << "a cycle with every feature lasts 3.5 s";

    // Without any data: one GSA every 500 ms.
    ComPtr<TReceiverFake> empty(new TReceiverFake);
    sent.clear();
    // The stop lambda tests for equality with 14, so a count left over from the first run would
    // never match again.
    waited = steps = 0;
    TNMEACycle idle(empty.Get(), {[&] { return now; }, [&](int ms) { waited += ms; },
                                  [&](const QByteArray& s) { sent << QString::fromLatin1(s.left(6)); },
                                  [&] { return ++steps == 14; }});
    idle.Run();
    EXPECT_EQ(sent, QStringList({"$GPGSA", "$GPGSA"}));
    // Fourteen steps but only two waits of 500 ms: a step that sends nothing does not wait.
    EXPECT_EQ(waited, 1000);
}
