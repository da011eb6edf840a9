// The serial link on a pseudo-terminal pair: the test plays the device on the master side.
// Acknowledgements, retransmission, the queue and its waits, and the packet log.

#include "kartiva/gps/garmin/GarminRecords.h"
#include "kartiva/gps/garmin/GarminTransport.h"
#include "kartiva/gps/garmin/tests/GarminTestSupport.h"
#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "platform/serial/tests/PtyPair.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

// The frames that reach the device side within timeoutMs (stops early at count).
std::vector<TSerialFrame> DeviceReads(const testsupport::TPtyPair& pty, TSerialDeframer& d, size_t count, int timeoutMs)
{
    // The time and the count are checked only between reads, so a Feed that yields several frames
    // can return more than count; with a count no test reaches, such as 99, timeoutMs is simply a
    // listening time. The deframer belongs to the caller, so a frame cut off at the end of one
    // call is completed in the next.
    std::vector<TSerialFrame> frames;
    QElapsedTimer clock;
    clock.start();
    while (frames.size() < count && clock.elapsed() < timeoutMs) {
        for (TSerialFrame& f : d.Feed(pty.Read(1, 20)))
            frames.push_back(std::move(f));
    }
    return frames;
}

std::unique_ptr<TSerialTransport> OpenLink(const testsupport::TPtyPair& pty, uint32_t timeout = 500)
{
    auto link = std::make_unique<TSerialTransport>(pty.SlavePath());
    link->Timeout = timeout;
    link->Open();
    return link;
}

} // namespace

// The device needs its own thread because SendWord blocks until the acknowledgement comes or the
// second transmission has failed. Until join, that thread alone touches seen, so the checks
// afterwards need no lock.
TEST(GarminSerial, SendWaitsForTheAcknowledgementAndSendsAgainOnce)
{
    struct Case {
        const char* what;
        std::vector<QByteArray> answers; // the device's answer to each transmission
        bool delivered;
        size_t transmissions;
        size_t refusals; // NAKs of the link for frames of the device
    } cases[] = {
        {"ACK", {BuildSerialFrame(6, Hex("0A00"))}, true, 1, 0},
        {"NAK, then ACK", {BuildSerialFrame(21, Hex("0A00")), BuildSerialFrame(6, Hex("0A00"))}, true, 2, 0},
        {"two NAKs", {BuildSerialFrame(21, Hex("0A00")), BuildSerialFrame(21, Hex("0A00"))}, false, 2, 0},
        {"an ACK for another packet, then ACK", {BuildSerialFrame(6, Hex("0B00")), BuildSerialFrame(6, Hex("0A00"))}, true, 2, 0},
        // The broken ACK is refused; the command goes again after the timeout.
        {"an ACK with a wrong checksum, then ACK", {Hex("10 06 02 0A 00 00 10 03"), BuildSerialFrame(6, Hex("0A00"))}, true, 2, 1},
        {"silence", {}, false, 2, 0},
    };
    for (const Case& c : cases) {
        testsupport::TPtyPair pty;
        ASSERT_TRUE(pty.Ok());
        auto link = OpenLink(pty, 150);
        std::vector<TSerialFrame> seen;
        std::thread device([&] {
            TSerialDeframer d;
            // The empty frame pushed after each answer has an id other than 10, so the inner loop
            // must see a fresh transmission before the next answer goes out. A NAK written by the
            // link in between is stored and passed over in the same way.
            for (const QByteArray& answer : c.answers) {
                // Up to the next transmission of the command.
                while (seen.empty() || seen.back().Id != 10) {
                    std::vector<TSerialFrame> f = DeviceReads(pty, d, 1, 2000);
                    // Two seconds without a frame end the device, so join returns even when the
                    // link sends too little.
                    if (f.empty())
                        return;
                    seen.insert(seen.end(), f.begin(), f.end());
                }
                pty.Write(answer);
                seen.push_back({}); // a marker: answered
            }
            // Whatever else comes: a third transmission would show here.
            for (TSerialFrame& f : DeviceReads(pty, d, 99, c.delivered ? 100 : 400))
                seen.push_back(std::move(f));
        });
        // Two unanswered transmissions at 150 ms each take about 300 ms; the device listens for
        // 400 ms in the undelivered cases, long enough to catch a third.
        const QString error = testsupport::ErrorOf([&] { link->SendWord(7, 10); });
        device.join();
        EXPECT_EQ(error, c.delivered ? "" : "Timeout while waiting for answer from Garmin device.") << c.what;
        EXPECT_EQ(link->TimedOut(), !c.delivered) << c.what;
        // Only commands, NAKs whose data names the ACK id, and the markers with id 0 are accepted.
        // A link that acknowledged an ACK would end in the failure branch.
        std::vector<TSerialFrame> commands;
        size_t refusals = 0;
        for (const TSerialFrame& f : seen)
            if (f.Id == 10)
                commands.push_back(f);
            else if (f.Id == PidNak && f.Data == AckData(PidAck))
                ++refusals;
            else if (f.Id != 0)
                ADD_FAILURE() << c.what << ": the link wrote packet " << int(f.Id);
        EXPECT_EQ(commands.size(), c.transmissions) << c.what;
        // The word 7 goes low byte first, and id, length, data and checksum add up to 0 modulo
        // 256: 0A + 02 + 07 + 00 = 13, and 13 + ED = 100 (hex).
        for (const TSerialFrame& f : commands)
            EXPECT_EQ(f.Unstuffed, Hex("10 0A 02 07 00 ED 10 03")) << c.what;
        // Acknowledgements are never acknowledged themselves.
        EXPECT_EQ(refusals, c.refusals) << c.what;
    }
}

TEST(GarminSerial, AcknowledgementsAndUnansweredPacketsAreWrittenOnceWithoutWaiting)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    // Waiting for an answer would take the full 5 seconds here, which the 1 second limit below
    // tells clearly from not waiting.
    auto link = OpenLink(pty, 5000);
    QElapsedTimer clock;
    clock.start();
    link->Send(PidAck, Hex("FE00"));
    link->Send(PidNak, Hex("FE00"));
    // The third argument marks the packet as one without an answer, so id 10 skips the wait it has
    // otherwise.
    link->SendWord(8, 10, true);
    EXPECT_LT(clock.elapsed(), 1000);
    TSerialDeframer d;
    const std::vector<TSerialFrame> frames = DeviceReads(pty, d, 99, 200);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Unstuffed, Hex("10 06 02 FE 00 FA 10 03"));
    EXPECT_EQ(frames[1].Unstuffed, Hex("10 15 02 FE 00 EB 10 03"));
    EXPECT_EQ(frames[2].Unstuffed, Hex("10 0A 02 08 00 EC 10 03"));
}

TEST(GarminSerial, ReceivedFramesAreAcknowledgedAndQueued)
{
    // The frame with length 3 has a correct checksum (0A + 03 + 07 + 00 + EC = 100 hex) but only
    // two data bytes, so the length check alone must refuse it.
    struct Case {
        const char* what;
        const char* bytes;  // as the device writes them, in one write
        const char* answer; // what the link writes back
        std::vector<uint16_t> queued;
    } cases[] = {
        {"a good frame", "10 0A 02 07 00 ED 10 03", "10 06 02 0A 00 EE 10 03", {10}},
        {"wrong checksum: NAK with the frame's id", "10 0A 02 07 00 EE 10 03", "10 15 02 0A 00 DF 10 03", {}},
        {"a length that disagrees", "10 0A 03 07 00 EC 10 03", "10 15 02 0A 00 DF 10 03", {}},
        {"noise, then a frame", "00 FF 03 10 0A 02 07 00 ED 10 03", "10 06 02 0A 00 EE 10 03", {10}},
        {"two frames in one read", "10 0A 02 07 00 ED 10 03 10 FE 00 02 10 03",
         "10 06 02 0A 00 EE 10 03 10 06 02 FE 00 FA 10 03", {10, 254}},
        {"an ACK is queued but not acknowledged", "10 06 02 FE 00 FA 10 03", "", {6}},
    };
    for (const Case& c : cases) {
        testsupport::TPtyPair pty;
        ASSERT_TRUE(pty.Ok());
        auto link = OpenLink(pty);
        ASSERT_TRUE(pty.Write(Hex(c.bytes)));
        const QByteArray answer = Hex(c.answer);
        EXPECT_EQ(pty.Read(answer.size(), 1000).toHex(' '), answer.toHex(' ')) << c.what;
        // In the ACK case the read above asks for no bytes, so these 100 ms are what gives the
        // reader thread time to queue the frame before Pop.
        EXPECT_EQ(pty.Read(1, 100), QByteArray()) << c.what << ": nothing more";
        std::vector<uint16_t> queued;
        uint16_t id;
        QByteArray data;
        // The reader thread has queued before it answered.
        while (link->Pop(id, data))
            queued.push_back(id);
        EXPECT_EQ(queued, c.queued) << c.what;
    }
}

TEST(GarminSerial, WaitDropsOtherPacketsAndKeepsTheEventLoopRunning)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    auto link = OpenLink(pty, 100);
    bool timerRan = false;
    // A zero timer fires only when events are processed, and the test processes none itself before
    // the check, so WaitFor must have done it.
    QTimer::singleShot(0, [&] { timerRan = true; });
    pty.Write(BuildSerialFrame(1, {}) + BuildSerialFrame(2, Hex("AA")) + BuildSerialFrame(3, Hex("BBCC")));
    // Ids 1 and 2 are thrown away on the way to 3, which stays at the head of the queue for Pop.
    // Id 4 never comes: one of the listed ids is enough.
    link->WaitFor({3, 4});
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(link->PeekId(), 3);
    uint16_t id = 0;
    QByteArray data;
    ASSERT_TRUE(link->Pop(id, data));
    EXPECT_EQ(data, Hex("BBCC"));
    EXPECT_FALSE(link->Pop(id, data));
    EXPECT_EQ(link->PeekId(), -1);

    EXPECT_THROW(link->WaitFor({99}), EGarminTimedOut);
    EXPECT_TRUE(link->TimedOut());
    pty.Write(BuildSerialFrame(5, {}));
    link->WaitFor({5});
    EXPECT_FALSE(link->TimedOut()) << "a new wait clears the state";
}

TEST(GarminSerial, EveryFrameReachesTheLogOnTheLinksThread)
{
    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    auto link = OpenLink(pty);
    std::vector<std::pair<int, QByteArray>> log;
    bool otherThread = false;
    // The vector has no lock; it relies on the callback running on the application's thread,
    // although frames arrive on the reader thread.
    link->OnLog = [&](TTransport* l, int direction, const QByteArray& data) {
        EXPECT_EQ(l, link.get());
        otherThread = otherThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        log.emplace_back(direction, data);
    };
    std::thread device([&] {
        TSerialDeframer d;
        DeviceReads(pty, d, 1, 2000);
        pty.Write(BuildSerialFrame(6, Hex("1000")) + BuildSerialFrame(0x10, Hex("10")));
    });
    link->Send(0x10, {});
    device.join();
    link->WaitFor({0x10});
    QCoreApplication::processEvents();
    EXPECT_FALSE(otherThread);
    ASSERT_EQ(log.size(), 4u);
    // An id of 0x10 is not doubled, but the data byte 0x10 in the last entry is. The checksum
    // counts that byte once: 06 + 02 + 10 + 00 = 18, and 18 + E8 = 100 (hex).
    EXPECT_EQ(log[0], std::make_pair(0, Hex("10 10 00 F0 10 03")));          // as written, doubled
    EXPECT_EQ(log[1], std::make_pair(1, Hex("10 06 02 10 00 E8 10 03")));    // received, un-doubled
    EXPECT_EQ(log[2], std::make_pair(1, Hex("10 10 01 10 DF 10 03")));
    EXPECT_EQ(log[3], std::make_pair(0, Hex("10 06 02 10 10 00 E8 10 03"))); // its ACK
}

TEST(GarminSerial, PortErrorsAndClosedLinks)
{
    TSerialTransport missing(QStringLiteral("/dev/fotarium-no-such-port"));
    EXPECT_THROW(missing.Open(), Exception);
    EXPECT_FALSE(missing.Active());
    EXPECT_THROW(missing.SendWord(1, 10), EGarmin);

    testsupport::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    auto link = OpenLink(pty);
    EXPECT_TRUE(link->Active());
    link->Close();
    EXPECT_FALSE(link->Active());
    link->Open(); // and again
    EXPECT_TRUE(link->Active());
}

TEST(GarminSerial, TheFakeDeviceIdentifiesItselfAndServesItsWaypoints)
{
    TFakeGarminDevice device;
    ASSERT_FALSE(device.PortPath().isEmpty());
    device.Waypoints = {{"HOME", "Start", 52.5, 13.25, 34.5f}, {"CAMP", "", -33.875, 151.25, 1e25f}};
    device.Start();
    // Declared after the device, so the link is destroyed before the device it talks to.
    TSerialTransport link(device.PortPath());
    link.Open();
    uint16_t id = 0;
    QByteArray data;

    link.Send(254, {});
    link.WaitFor({255});
    ASSERT_TRUE(link.Pop(id, data));
    EXPECT_EQ(DecodeProductData(data).ProductId, device.ProductId);
    link.WaitFor({253});
    ASSERT_TRUE(link.Pop(id, data));
    const TGarminCapabilities table = DecodeProtocolArray(data);
    ASSERT_GE(table.size(), 6u);
    EXPECT_EQ(table[5].Protocol, A100);
    EXPECT_EQ(table[5].DataTypes[0], D108);

    link.SendWord(7, 10);
    link.WaitFor({27});
    ASSERT_TRUE(link.Pop(id, data));
    EXPECT_EQ(DecodeRecords(data), 2);
    std::vector<TGarminPoint> points;
    // Both ids are awaited together because WaitFor drops what it is not asked for: waiting for 35
    // alone would throw away the 12 that ends the transfer.
    for (;;) {
        link.WaitFor({35, 12});
        ASSERT_TRUE(link.Pop(id, data));
        if (id == 12)
            break;
        DecodePoint(data, D108, points.emplace_back());
    }
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].Identifier, "HOME");
    EXPECT_EQ(points[0].Comment, "Start");
    // D108 holds positions in steps of 180 / 2^31 degrees, about 8.4e-8, so 52.5 does not come
    // back exactly but within 1e-7.
    EXPECT_NEAR(points[0].Latitude, 52.5, 1e-7);
    EXPECT_EQ(points[0].Altitude, 34.5f);
    EXPECT_NEAR(points[1].Longitude, 151.25, 1e-7);
    // The altitude 1e25f set above decodes to NaN, which has to be tested with isnan since NaN is
    // not equal even to itself.
    EXPECT_TRUE(std::isnan(points[1].Altitude));
}
