// The NMEA reader: line assembly, the checksum, the five records, GSV sequences, the
// bounded line buffer and the watchdog on a clock of the test's own.

#include "kartiva/gps/nmea/NMEAProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Everything a reader delivered, in order, as text.
struct TRecorder {
    QStringList Sentences;
    QStringList Records;
    // Whole records are kept beside the text because the text rounds: -17959.9999999 printed with
    // five decimals reads -17960.00000.
    std::vector<TGSVData> GSV;
    std::vector<TGGAData> GGA;
    std::vector<TRMCData> RMC;

    // The handlers capture this recorder, so it must stay where it is, neither moved nor
    // destroyed, while the reader is being fed. It takes all six data handlers, since a sentence
    // type without a handler would not be parsed and a test could not see it.
    void Attach(TNMEAProtocol& r)
    {
        r.OnSentence = [this](TNMEAProtocol*, const QString& line) { Sentences << line; };
        r.OnGGA = [this](TNMEAProtocol*, const TGGAData& d) {
            GGA.push_back(d);
            Records << QString::asprintf("GGA %.3f %.5f %.5f %d %d %.1f %.1f %d", d.Time, d.Latitude, d.Longitude,
                                         d.Quality, d.SatsUsed, d.Altitude, d.DGPSAge, d.DGPSStation);
        };
        r.OnGSA = [this](TNMEAProtocol*, const TGSAData& d) {
            // All twelve slots are written, -1 for an empty one, so a satellite that moved to
            // another slot changes the text.
            QString ids;
            for (int16_t id : d.SatIDs)
                ids += QString::number(id) + ' ';
            Records << QString::asprintf("GSA %c %d ", d.Mode, d.FixType) + ids
                           + QString::asprintf("%.1f %.1f %.1f", d.PDOP, d.HDOP, d.VDOP);
        };
        r.OnGSV = [this](TNMEAProtocol*, const TGSVData& d) {
            GSV.push_back(d);
            Records << QString("GSV %1").arg(d.SatsInView);
        };
        r.OnVTG = [this](TNMEAProtocol*, const TVTGData& d) {
            Records << QString::asprintf("VTG %.1f %.1f %.1f %.1f", d.TrackTrue, d.TrackMagnetic, d.SpeedKnots,
                                         d.SpeedKmh);
        };
        r.OnRMC = [this](TNMEAProtocol*, const TRMCData& d) {
            RMC.push_back(d);
            Records << QString::asprintf("RMC %.3f %.5f %.5f %.1f %.1f %d", d.Time, d.Latitude, d.Longitude,
                                         d.SpeedKnots, d.Track, d.Date);
        };
    }
};

// Without a line end, so tests can add one, cut the sentence or spoil its checksum. Its empty DGPS
// fields read as age 0 and station -1.
const QByteArray kGGA = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

} // namespace

TEST(NMEAReader, SentencesAsDelivered)
{
    struct TCase {
        const char* what;
        QByteArray input;
        QStringList records;
        // Counts OnSentence calls, which is not the number of records: a line with a wrong or
        // missing checksum still reaches OnSentence but gives no record.
        int sentences;
    };
    // Sign, empty fields and line ends are the points here. 3330.000 with S becomes -3330, an
    // empty altitude 0, an empty GSA slot -1. CR alone and LF alone each end a line, yet the pair
    // CR LF yields one sentence, not a second empty one. GGA without a position, RMC with status V
    // and GSA without a mode are reported as sentences only.
    const TCase cases[] = {
        {"GGA", kGGA + "\r\n", {"GGA 123519.000 4807.03800 1131.00000 1 8 545.4 0.0 -1"}, 1},
        {"bad checksum digit", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4g\r\n", {}, 1},
        {"wrong checksum", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n", {}, 1},
        {"no checksum", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n", {}, 1},
        {"lower-case hex", "$GPVTG,45.0,T,,,10.8,N,20.0,K,*3b\r\n", {"VTG 45.0 0.0 10.8 20.0"}, 1},
        {"south and west", "$GPGGA,000001.5,3330.000,S,07006.000,W,2,4,,,,,,3.5,17*52\n",
         {"GGA 1.500 -3330.00000 -7006.00000 2 4 0.0 3.5 17"}, 1},
        {"no fix GGA", "$GPGGA,123520,,,,,0,00,,,M,,M,,*61\r\n", {}, 1},
        {"RMC A, other talker", "$GNRMC,101530.250,A,5121.6000,N,1225.8000,E,10.8,45.0,201226,,*2C\r\n",
         {"RMC 101530.250 5121.60000 1225.80000 10.8 45.0 201226"}, 1},
        {"RMC V", "$GPRMC,101530.250,V,5121.6000,N,1225.8000,E,10.8,45.0,201226,,*25\r\n", {}, 1},
        {"GSA", "$GPGSA,A,3,3,,17,,,,,,,,,,1.8,1.0,1.5,*27\r\n",
         {"GSA A 3 3 -1 17 -1 -1 -1 -1 -1 -1 -1 -1 -1 1.8 1.0 1.5"}, 1},
        {"GSA without mode", "$GPGSA,,3,3,,17,,,,,,,,,,1.8,1.0,1.5,*66\r\n", {}, 1},
        {"short and foreign lines", "$GP*\r\nGPGGA,1\r\n$GPZDA,1,2,3*54\r\n", {}, 1},
        {"lone CR and LF", "$GPVTG,45.0,T,,,10.8,N,20.0,K,*3B\r$GPVTG,45.0,T,,,10.8,N,20.0,K,*3B\n",
         {"VTG 45.0 0.0 10.8 20.0", "VTG 45.0 0.0 10.8 20.0"}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new reader for each case, so no partial line or GSV state carries over from the one
        // before.
        TNMEAProtocol reader;
        TRecorder rec;
        rec.Attach(reader);
        reader.Feed(c.input);
        EXPECT_EQ(rec.Records, c.records);
        EXPECT_EQ(rec.Sentences.size(), c.sentences);
    }
    // The precision a single lost: 1131.00001 minutes of longitude are 2 cm apart.
    TNMEAProtocol reader;
    TRecorder rec;
    rec.Attach(reader);
    // Just inside the limits: 59.9999999 minutes is below 60 and the longitude below 180 degrees.
    // Speed and track are empty, which does not stop the record.
    reader.Feed("$GPRMC,235959.999,A,4807.0380001,N,17959.9999999,W,,,311226,,*17\r\n");
    ASSERT_EQ(rec.RMC.size(), 1u);
    // Singles near 17960 are about 0.002 apart, so a single would give 17960, some metres off and
    // with 60 minutes. The time would become 235960 in the same way.
    EXPECT_DOUBLE_EQ(rec.RMC[0].Longitude, -17959.9999999);
    EXPECT_DOUBLE_EQ(rec.RMC[0].Time, 235959.999);
}

TEST(NMEAReader, ChunksAreJoinedIntoLines)
{
    const QByteArray log = kGGA + "\r\n$GPVTG,45.0,T,,,10.8,N,20.0,K,*3B\r\n" + kGGA + "\r\n";
    TNMEAProtocol whole;
    TRecorder all;
    all.Attach(whole);
    whole.Feed(log);
    ASSERT_EQ(all.Records.size(), 3);
    // Cuts at 1, 8, 15 and so on up to 162 of 169 characters. They fall within fields and also
    // within a checksum: cut 64 parts the 4 from the 7 of the first "*47".
    for (qsizetype cut = 1; cut < log.size(); cut += 7) {
        SCOPED_TRACE(cut);
        TNMEAProtocol reader;
        TRecorder rec;
        rec.Attach(reader);
        reader.Feed(log.left(cut));
        EXPECT_LE(rec.Records.size(), 3);
        reader.Feed(log.mid(cut));
        EXPECT_EQ(rec.Records, all.Records);
    }
    // A sentence is handled when its line end arrives.
    TNMEAProtocol reader;
    TRecorder rec;
    rec.Attach(reader);
    reader.Feed(kGGA);
    EXPECT_TRUE(rec.Records.isEmpty());
    reader.Feed("\r\n");
    EXPECT_EQ(rec.Records.size(), 1);
}

TEST(NMEAReader, TheLineBufferStaysBounded)
{
    TNMEAProtocol reader;
    TRecorder rec;
    rec.Attach(reader);
    const QByteArray noise(64 * 1024, 'x');
    // Each chunk of 4096 characters is already larger than the buffer's limit and holds no "$" at
    // which a sentence could start.
    for (int i = 0; i < 16; ++i) {
        reader.Feed(noise.mid(i * 4096, 4096));
        EXPECT_LE(reader.BufferedSize(), TNMEAProtocol::MaxLineBuffer);
    }
    // Noise ending in the start of a sentence resynchronises at its "$".
    reader.Feed("garbage" + QByteArray(300, '$') + kGGA.left(20));
    EXPECT_LE(reader.BufferedSize(), TNMEAProtocol::MaxLineBuffer);
    reader.Feed(kGGA.mid(20) + "\r\n");
    EXPECT_EQ(rec.Records, QStringList({"GGA 123519.000 4807.03800 1131.00000 1 8 545.4 0.0 -1"}));
}

TEST(NMEAReader, GSVSequences)
{
    // Sixteen satellites in four messages, more than the record's twelve slots hold. PRN, azimuth
    // and SNR rise evenly, so the loop below can compute what each slot must contain.
    const QByteArray four = "$GPGSV,4,1,16,01,10,100,31,02,20,110,32,03,30,120,33,04,40,130,34*7F\r\n"
                            "$GPGSV,4,2,16,05,50,140,35,06,60,150,36,07,70,160,37,08,80,170,38*74\r\n"
                            "$GPGSV,4,3,16,09,11,180,39,10,21,190,40,11,31,200,41,12,41,210,42*7B\r\n"
                            "$GPGSV,4,4,16,13,51,220,43,14,61,230,44,15,71,240,45,16,81,250,*70\r\n";
    TNMEAProtocol reader;
    TRecorder rec;
    rec.Attach(reader);
    // Starts at message 2 of 4. These three messages must neither deliver a record nor spoil the
    // full sequence that follows.
    reader.Feed(four.mid(four.indexOf("$GPGSV,4,2")));
    EXPECT_TRUE(rec.GSV.empty()) << "a sequence is taken only from its first message on";
    reader.Feed(four);
    ASSERT_EQ(rec.GSV.size(), 1u);
    // Refers into rec.GSV, so it must not be used after the next sequence is delivered: adding a
    // record may move the vector's contents.
    const TGSVData& d = rec.GSV[0];
    // The count is still 16 though only satellites 1 to 12 have a slot; those of the fourth
    // message are left out.
    EXPECT_EQ(d.SatsInView, 16);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.Channels[i].PRN, i + 1);
        EXPECT_EQ(d.Channels[i].Azimuth, 100 + 10 * i);
        EXPECT_EQ(d.Channels[i].SNR, 31 + i);
    }
    // Short sequence: untouched slots stay at 0xFF.
    reader.Feed("$GPGSV,1,1,02,07,10,300,,17,60,45,38*44\r\n");
    // Comes right after a full sequence, so it also shows that the record is reset: otherwise slot
    // 3 would still hold PRN 3 with SNR 33.
    ASSERT_EQ(rec.GSV.size(), 2u);
    EXPECT_EQ(rec.GSV[1].Channels[0].PRN, 7);
    // An empty SNR field in a satellite that was sent reads 0; 255 marks a slot no message wrote.
    EXPECT_EQ(rec.GSV[1].Channels[0].SNR, 0);
    EXPECT_EQ(rec.GSV[1].Channels[1].Elevation, 60);
    EXPECT_EQ(rec.GSV[1].Channels[2].PRN, -1);
    EXPECT_EQ(rec.GSV[1].Channels[2].SNR, 255);
    // A gap drops the sequence.
    reader.Feed("$GPGSV,3,1,09,01,10,100,31*41\r\n$GPGSV,3,3,09,09,11,180,39*4A\r\n");
    EXPECT_EQ(rec.GSV.size(), 2u);
}

TEST(NMEAReader, WatchdogOnTheTestsClock)
{
    TDateTime now = 46000.0;
    // TDateTime counts days, so a second is 1/86400.
    const double second = 1.0 / 86400;
    TNMEAProtocol reader;
    reader.SetClock([&] { return now; });
    reader.TimeOut = 1;
    int timeouts = 0;
    reader.OnTimeOut = [&](TNMEAProtocol*) { ++timeouts; };
    // Must follow SetClock: activation sets LastValid from the clock, and silence is measured from
    // there. The watchdog's timer needs an event loop, which this test does not run, so timeouts
    // come only from the CheckSilence calls.
    reader.SetActive(true); // no port: only the watchdog
    // 1.9 s is one whole second, not more than TimeOut = 1. The 0.1 s added below makes it two,
    // and the timeout is raised.
    now += 1.9 * second;
    reader.CheckSilence();
    EXPECT_EQ(timeouts, 0);
    now += 0.1 * second;
    reader.CheckSilence();
    reader.CheckSilence();
    EXPECT_EQ(timeouts, 2) << "repeats on every check until a valid line comes";
    // Replaces the last checksum digit, making *47 into *40.
    reader.Feed(kGGA.left(kGGA.size() - 1) + "0\r\n"); // bad checksum: no reset
    reader.CheckSilence();
    EXPECT_EQ(timeouts, 3);
    reader.Feed(kGGA + "\r\n");
    reader.CheckSilence();
    EXPECT_EQ(timeouts, 3);
    // Exactly equal, since the test's clock has not moved since the valid line was fed.
    EXPECT_EQ(reader.LastValid(), now);
    reader.TimeOut = 0;
    // Ten seconds of silence would raise a timeout at any limit below ten; with TimeOut 0 nothing
    // comes.
    now += 10 * second;
    reader.CheckSilence();
    EXPECT_EQ(timeouts, 3);
    reader.SetActive(false);
}

TEST(NMEAReader, PortSettingsAreMapped)
{
    using namespace platform::serial;
    // The cases sit on the boundaries between neighbouring rates, which lie halfway, and a value
    // on the boundary takes the higher rate: 7200 is midway between 4800 and 9600 and gives 9600,
    // 7199 gives 4800. Values beyond the ends take the lowest or highest rate.
    const std::pair<int, TBaudRate> bauds[] = {
        {0, TBaudRate::br110},         {204, TBaudRate::br110},        {205, TBaudRate::br300},
        {4800, TBaudRate::br4800},     {7199, TBaudRate::br4800},      {7200, TBaudRate::br9600},
        {12000, TBaudRate::br14400},   {16800, TBaudRate::br19200},    {47200, TBaudRate::br56000},
        {56800, TBaudRate::br57600},   {86400, TBaudRate::br115200},   {121600, TBaudRate::br128000},
        {192000, TBaudRate::br256000}, {1000000, TBaudRate::br256000},
    };
    for (const auto& [value, rate] : bauds)
        EXPECT_EQ(BaudToComRate(value), rate) << value;
    EXPECT_EQ(DataBitsToCom(4), TDataBits::db5);
    // Values outside 5 to 8 go to the nearer end: 4 gives five data bits and 9 gives eight. In the
    // byte case below, 262 keeps only its low byte, 6.
    EXPECT_EQ(DataBitsToCom(7), TDataBits::db7);
    EXPECT_EQ(DataBitsToCom(9), TDataBits::db8);
    EXPECT_EQ(DataBitsToCom(256 + 6), TDataBits::db6); // taken as an unsigned byte
    EXPECT_EQ(ParityToCom(3), TParity::Mark);
    EXPECT_EQ(ParityToCom(9), TParity::Space);
    EXPECT_EQ(StopBitsToCom(2), TStopBits::Two);
    // Zero does not fall back to one stop bit but gives one and a half.
    EXPECT_EQ(StopBitsToCom(0), TStopBits::OnePointFive);
}
