// The USB link over a scripted driver: the session start, the zero-length write after a
// whole number of packets, packets from the interrupt and bulk pipes, a failing reader,
// and no device at all.

#include "kartiva/gps/garmin/GarminTransport.h"
#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "platform/testing/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The script is shared between the test and the driver. It has to be fetched before the driver
// moves into the transport, since the fixture's own pointer is empty afterwards. The timeout of
// 150 ms keeps the expected failures short.
struct TUsbFixture {
    std::shared_ptr<TScriptedUsbLink::TScript> script;
    std::unique_ptr<TUsbTransport> usb;

    explicit TUsbFixture(uint32_t packetSize = 64)
    {
        auto link = std::make_unique<TScriptedUsbLink>();
        script = link->Script();
        script->packetSize = packetSize;
        usb = std::make_unique<TUsbTransport>(std::move(link));
        usb->Timeout = 150;
    }
};

QByteArray App(uint16_t id, const QByteArray& data)
{
    return BuildUsbPacket(UsbApplicationLayer, id, data);
}

// Takes what is queued at this moment, without waiting, and gives the ids in queue order.
std::vector<uint16_t> Drain(TTransport& link)
{
    std::vector<uint16_t> ids;
    uint16_t id;
    QByteArray data;
    while (link.Pop(id, data))
        ids.push_back(id);
    return ids;
}

} // namespace

TEST(GarminUsb, TheSessionStartsOnceAndWholePacketsGetAZeroLengthWrite)
{
    TUsbFixture f;
    f.usb->Open();
    ASSERT_TRUE(f.usb->Active());
    EXPECT_EQ(f.usb->PacketSize(), 64u);
    f.usb->Send(254, {});
    std::vector<QByteArray> writes = f.script->Writes();
    ASSERT_EQ(writes.size(), 2u);
    // Numbers in the 12-byte header are little-endian, with the id at byte 4 and the data length
    // at byte 8. The first packet is id 5 on layer 0, the second is id 254 (fe) on layer 20 (14).
    EXPECT_EQ(writes[0].toHex(' '), QByteArray::fromHex("000000000500000000000000").toHex(' '));
    EXPECT_EQ(writes[1].toHex(' '), QByteArray::fromHex("14000000fe00000000000000").toHex(' '));

    // A packet is 12 header bytes plus data. 52 makes 64 and 116 makes 128, whole multiples of the
    // packet size, so an empty write must mark the end; 51 makes 63, 53 makes 65 and 0 makes 12,
    // which end in a short packet by themselves.
    struct Case {
        int data;
        bool zeroLength;
    } cases[] = {{52, true}, {51, false}, {53, false}, {116, true}, {0, false}};
    for (const Case& c : cases) {
        const size_t before = f.script->Writes().size();
        f.usb->Send(10, QByteArray(c.data, 'x'));
        writes = f.script->Writes();
        ASSERT_EQ(writes.size(), before + (c.zeroLength ? 2 : 1)) << c.data;
        EXPECT_EQ(writes[before], App(10, QByteArray(c.data, 'x'))) << c.data;
        if (c.zeroLength) {
            EXPECT_TRUE(writes[before + 1].isEmpty()) << c.data;
        }
    }

    // Without an answer to the session start the send times out, and nothing else goes.
    TUsbFixture silent;
    // Open succeeds without the answer; the send is what fails, and packet 254 must not follow the
    // unanswered start.
    silent.script->answersStartSession = false;
    silent.usb->Open();
    EXPECT_EQ(testsupport::ErrorOf([&] { silent.usb->Send(254, {}); }),
              "Timeout while waiting for answer from Garmin device.");
    EXPECT_TRUE(silent.usb->TimedOut());
    EXPECT_EQ(silent.script->Writes().size(), 1u);
}

TEST(GarminUsb, PacketsFromTheInterruptAndBulkPipesAreQueued)
{
    TUsbFixture f;
    f.usb->Open();
    // More than one interrupt request holds: collected across 64-byte pieces.
    const QByteArray longData(100, 'L');
    // A header that disagrees with the bytes is dropped; the next packet still arrives.
    QByteArray wrong = App(35, "abc");
    // Byte 8 is the low byte of the data length, so the header now claims 9 bytes where 3 follow.
    wrong[8] = 9;
    uint16_t id;
    QByteArray data;
    f.script->QueueInterrupt(App(255, "product"));
    f.script->QueueInterrupt(App(253, longData));
    f.script->QueueInterrupt(wrong);
    // Seven packets go in and two of them are wrong, so five are expected, those of the interrupt
    // pipe before those of the bulk pipe.
    f.script->QueueBulk({App(27, QByteArray("\x02\x00", 2)), App(35, "wpt1"), wrong, App(12, QByteArray("\x07\x00", 2))});
    std::vector<uint16_t> ids;
    std::vector<QByteArray> datas;
    QElapsedTimer clock;
    clock.start();
    // Pop does not wait, so the loop polls every 5 ms and gives up after 5 seconds.
    while (ids.size() < 5 && clock.elapsed() < 5000) {
        if (f.usb->Pop(id, data)) {
            ids.push_back(id);
            datas.push_back(data);
        } else {
            QThread::msleep(5);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint16_t> {255, 253, 27, 35, 12}));
    ASSERT_EQ(datas.size(), 5u);
    EXPECT_EQ(datas[1], longData);
    EXPECT_EQ(datas[3], "wpt1");
}

TEST(GarminUsb, AFailingReaderSilencesTheLinkUntilItIsOpenedAgain)
{
    struct Case {
        const char* what;
        bool failRequest; // else a bulk read that never completes
    } cases[] = {{"a failed interrupt request", true}, {"a bulk read that does not complete", false}};
    for (const Case& c : cases) {
        TUsbFixture f;
        f.usb->Open();
        // Either way the reader stops before the packet queued next: the second variant announces
        // bulk data, but none is queued.
        if (c.failRequest)
            f.script->QueueFailure();
        else
            f.script->QueueInterrupt(BuildUsbPacket(UsbProtocolLayer, PidDataAvailable, {}));
        f.script->QueueInterrupt(App(255, "late"));
        // Two waits show that the silence lasts; the packet 255 queued above reaches neither.
        for (int i = 0; i < 2; ++i)
            EXPECT_THROW(f.usb->WaitFor({255}), EGarminTimedOut) << c.what;
        EXPECT_TRUE(f.usb->Active()) << c.what;
        f.usb->Close();
        EXPECT_FALSE(f.usb->Active());
        f.usb->Open();
        f.script->QueueInterrupt(App(255, "again"));
        f.usb->WaitFor({255});
        // A single 255 shows that the late packet and the new one do not both arrive after the
        // reopening.
        EXPECT_EQ(Drain(*f.usb), std::vector<uint16_t> {255}) << c.what;
        EXPECT_EQ(f.script->opens, 2) << c.what;
    }
}

TEST(GarminUsb, NoDeviceAndTheLogOfUsbPackets)
{
    TUsbFixture none;
    none.script->attached = false;
    EXPECT_EQ(testsupport::ErrorOf([&] { none.usb->Open(); }), QString::fromUtf8("Kein Garmin-USB-Gerät gefunden."));
    EXPECT_FALSE(none.usb->Active());
    EXPECT_THROW(none.usb->Send(254, {}), EGarmin);

    TUsbFixture f;
    std::vector<std::pair<int, QByteArray>> log;
    bool otherThread = false;
    f.usb->OnLog = [&](TTransport*, int direction, const QByteArray& data) {
        otherThread = otherThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        log.emplace_back(direction, data);
    };
    f.usb->Open();
    f.usb->Send(254, {});
    f.script->QueueInterrupt(App(255, "p"));
    f.usb->WaitFor({255});
    QCoreApplication::processEvents();
    EXPECT_FALSE(otherThread);
    // The session start comes before the packet that needed it, so the first Send accounts for
    // three entries: the start, its answer and packet 254. The interrupt packet adds the fourth.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], std::make_pair(0, BuildUsbPacket(UsbProtocolLayer, PidStartSession, {})));
    EXPECT_EQ(log[1].first, 1); // Session Started
    EXPECT_EQ(log[2], std::make_pair(0, App(254, {})));
    EXPECT_EQ(log[3], std::make_pair(1, App(255, "p")));
}
