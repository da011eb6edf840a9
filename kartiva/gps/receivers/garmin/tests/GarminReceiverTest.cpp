// The device object against the fake device on a pseudo-terminal pair: identification,
// packet ids and command numbers, downloads with progress and cancel, and the PVT report
// with a hand-ticked timer.

#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"
#include "kartiva/gps/receivers/garmin/tests/GarminServerTestSupport.h"
#include "kartiva/gps/receivers/garmin/GarminReceiver.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Starts the device and connects a serial receiver to it. The device's fields have to be set
// before the call, because SetConnected(true) already identifies it. The timeout is set before
// connecting so that it covers the identification as well; tests in which an answer never comes
// pass a short one. The device must outlive the returned receiver, which the tests ensure by
// declaring it first.
std::unique_ptr<TGarminReceiver> Connect(TFakeGarminDevice& device, uint32_t timeout = 2500)
{
    device.Start();
    auto r = std::make_unique<TGarminReceiver>(0, device.PortPath());
    r->Timeout = timeout;
    r->SetConnected(true);
    return r;
}

// Runs the event loop until the link holds a packet, for 500 rounds of at most about 10 ms each.
// Running out of rounds is not reported, so the caller has to check for itself what arrived.
void WaitForQueued(TGarminReceiver& r)
{
    for (int i = 0; i < 500 && !r.Link()->HasPacket(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(GarminReceiver, IdentifiesFromTheProtocolArray)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    auto r = Connect(device);
    EXPECT_EQ(r->ProductId(), 413);
    EXPECT_EQ(r->SoftwareVersion(), 300);
    EXPECT_EQ(r->ProductDescription(), "Test Receiver Software Version 3.00");
    // The whole mask is compared, so a feature the array doesn't announce, such as PVT or
    // proximity, would fail here too.
    EXPECT_EQ(r->Features(), gfWaypoints | gfRoutes | gfTrackLogs | gfDateTime | gfPosition);
    EXPECT_EQ(r->CommandId(cmdTransferWaypoints), 7);
    EXPECT_EQ(r->PacketId(pkCommand), 10);
    EXPECT_EQ(r->LinkState(), 1);
    QStringList lines;
    r->GetProtocolList(lines);
    // The brackets hold the data types that follow the protocol in the array. For A201 they are
    // the route header, the point and the link between points.
    EXPECT_TRUE(lines.contains("A100 - Waypoint Transfer Protocol [D108]")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("A201 - Route Transfer Protocol [D202, D108, D210]")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("L001 - Link Protocol 1"));
    EXPECT_FALSE(r->PvtTimerEnabled()) << "no A800";
}

// Looks up products directly, without a device. The cases sit on both sides of version limits:
// product 77 has D100 at 300 and D103 from 301, loses A400 at 355 and has it again at 361. Product
// 36 loses A400 between 299 and 300. The id 7 + 256 is 263, whose low byte is 7, so a lookup that
// cut the id to one byte would search for the wrong product.
TEST(GarminReceiver, ProductTable)
{
    EXPECT_EQ(ProductTableRows(), 54);
    struct TCase {
        int id, version;
        bool found;
        TGarminDataType waypointType;
        bool proximity;
    } cases[] = {
        {77, 355, true, D103, false}, {77, 300, true, D100, true},  {77, 301, true, D103, true},
        {77, 361, true, D103, true},  {29, 399, true, D101, true},  {29, 400, true, D102, true},
        {36, 299, true, D152, true},  {36, 300, true, D152, false}, {9999, 100, false, dtUnknown, false},
        {7 + 256, 100, false, dtUnknown, false},
    };
    for (const TCase& c : cases) {
        TGarminCapabilities t;
        // An assertion rather than an expectation, because the checks below need a filled table.
        // For an unknown product the result ends with this line.
        ASSERT_EQ(LookupProduct(c.id, c.version, t), c.found) << c.id << " " << c.version;
        if (!c.found)
            continue;
        auto has = [&](TGarminProtocol p) {
            return std::any_of(t.begin(), t.end(), [&](const TGarminCapability& e) { return e.Protocol == p; });
        };
        const auto a100 = std::find_if(t.begin(), t.end(), [](const TGarminCapability& e) { return e.Protocol == A100; });
        // Has to hold before the iterator is dereferenced on the next line.
        ASSERT_NE(a100, t.end());
        EXPECT_EQ(a100->DataTypes[0], c.waypointType) << c.id << " " << c.version;
        EXPECT_EQ(has(A400), c.proximity) << c.id << " " << c.version;
        EXPECT_TRUE(has(A600) && has(A700) && has(P000) && has(A000));
        // The order of the entries counts as well: for each product found here, A700 closes the
        // list.
        EXPECT_EQ(t.back().Protocol, A700);
    }
}

// With no protocol array the capabilities come from the product table. Product 77 at version 355
// is the first row of the ProductTable test: D103 waypoints and no A400, hence no proximity
// feature.
TEST(GarminReceiver, IdentifiesFromTheProductTableWhenNoArrayComes)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    device.SendsProtocolArray = false;
    device.ProductId = 77;
    device.SoftwareVersion = 355;
    auto r = Connect(device, 300);
    EXPECT_TRUE(r->HasProtocol(A100));
    EXPECT_EQ(r->DataType(A100, 0), D103);
    EXPECT_FALSE(r->HasProtocol(A400));
    EXPECT_EQ(r->Features() & gfProximity, 0);
    EXPECT_TRUE(r->Features() & gfDateTime);
}

// The receiver is built here and not by Connect, because the exception would destroy it inside the
// helper, and the test still needs it after the failed connection.
TEST(GarminReceiver, UnknownProductFails)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    device.SendsProtocolArray = false;
    device.ProductId = 9999;
    device.Start();
    TGarminReceiver r(0, device.PortPath());
    r.Timeout = 300;
    try {
        r.SetConnected(true);
        FAIL() << "connected";
    } catch (const EGarmin& e) {
        EXPECT_EQ(e.Message(), "Unknown Garmin product! (ID: 9999)");
    }
    // A failed identification leaves the receiver unusable: a later transfer throws too, instead
    // of working with empty capabilities.
    EXPECT_THROW(r.GetWaypoints(nullptr, true), EGarmin);
}

TEST(GarminReceiver, UnknownDataTypeDropsItsProtocol)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    // D999 is the unknown type. It takes A301 with it although D310 before it is known, since a
    // transfer with only some of its record types understood could not be read.
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}, {'A', 301},
                                            {'D', 310}, {'D', 999}, {'A', 600}, {'D', 600}});
    auto r = Connect(device);
    EXPECT_FALSE(r->HasProtocol(A301));
    EXPECT_EQ(r->Features() & gfTrackLogs, 0);
    try {
        // The dropped protocol is reported under the name of the transfer, so the caller gets a
        // message about track records and not about the type D999.
        r->GetTrackLogs(nullptr, false);
        FAIL();
    } catch (const EGarmin& e) {
        EXPECT_EQ(e.Message(), "Transfer of track records not supported by device.");
    }
}

// The same logical commands and packets get other numbers under L002 and A011. The waypoint
// transfer is command 21 in packet 11 here, against command 7 in packet 10 in the first test.
TEST(GarminReceiver, CommandProtocolsAndLinkProtocol2)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'L', 2}, {'A', 11}, {'A', 100}, {'D', 108}});
    auto r = Connect(device, 300);
    EXPECT_EQ(r->CommandId(cmdTransferWaypoints), 21);
    EXPECT_EQ(r->PacketId(pkCommand), 11);
    EXPECT_EQ(r->PacketId(pkWaypoint), 43);
    // The reverse lookup depends on the link protocol too. Packet 35 announces the record count
    // here, while under L001 it carries a waypoint, as the USB device further down sends it.
    EXPECT_EQ(r->PacketKind(35), pkRecords);
    // This fake device speaks L001 only: it acknowledges the command and sends nothing.
    EXPECT_THROW(r->GetWaypoints(nullptr, false), EGarminTimedOut);
    const std::vector<uint16_t> sent = Commands(device, 11);
    ASSERT_FALSE(sent.empty());
    // Only the first command is pinned down, as others may follow the timeout. The next check
    // makes sure that none went out under the packet id of L001.
    EXPECT_EQ(sent.front(), 21);
    EXPECT_TRUE(Commands(device, 10).empty());
}

// An array without L and without A010 or A011 still lets the receiver connect. The error comes
// only when a number is looked up, separately for packets and for commands. Both are caught as the
// base class Exception, not as EGarmin.
TEST(GarminReceiver, WithoutLinkOrCommandProtocol)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'A', 100}, {'D', 108}});
    auto r = Connect(device, 300);
    try {
        r->PacketId(pkCommand);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Intern: Kann PacketID nicht ermitteln; Unbekanntes Link-Protokoll.");
    }
    try {
        r->CommandId(cmdTransferWaypoints);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Intern: Kann CommandID nicht ermitteln; Unbekanntes Command-Protokoll.");
    }
}

TEST(GarminReceiver, DownloadsWaypointsRoutesAndTracks)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    device.Waypoints = {{"HOME", "Start", 52.5, 13.4, 34.5f}, {"SOUTH", "", -33.8, 151.2}};
    device.Routes = {{1, "TOUR", {{"R1", "", 48.1, 11.5}, {"R2", "", 48.2, 11.6}}}, {2, "BACK", {{"R3", "", 48.3, 11.7}}}};
    device.Tracks = {{"WALK", 0, {{47.0, 8.0, 46000.5, 400.f, true}, {47.001, 8.002, 46000.6, 401.f, false}}}};
    auto r = Connect(device);
    std::vector<std::pair<int, int>> progress;
    // The callback stays set for the whole test and goes on appending, so the list must be
    // compared before the routes are fetched.
    r->OnProgress = [&](TGarminReceiver*, int kind, bool&, int value) { progress.emplace_back(kind, value); };
    std::vector<std::unique_ptr<TGarminPoint>> points;
    EXPECT_EQ(r->GetWaypoints(&points, false), 2);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0]->Identifier, "HOME");
    EXPECT_EQ(points[0]->Comment, "Start");
    EXPECT_NEAR(points[1]->Latitude, -33.8, 1e-6);
    // Kind 0 brings the announced total, kind 1 the running number of each record, and kind 2 the
    // end of the transfer. Two waypoints therefore give four calls.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>> {{0, 2}, {1, 1}, {1, 2}, {2, 0}}));

    std::vector<std::unique_ptr<TGarminRoute>> routes;
    // The result counts records, not routes: two headers, three points and one link between R1 and
    // R2. BACK has a single point and so needs no link.
    EXPECT_EQ(r->GetRoutes(&routes, false), 6) << "headers, points and the link";
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0]->Number, 0) << "D202 carries no number";
    EXPECT_EQ(routes[0]->Identifier, "TOUR");
    ASSERT_EQ(routes[0]->Points.size(), 2u);
    EXPECT_EQ(routes[1]->Points[0]->Identifier, "R3");

    std::vector<std::unique_ptr<TGarminTrackLog>> tracks;
    // One header and two points, although only one track comes out.
    EXPECT_EQ(r->GetTrackLogs(&tracks, false), 3);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->Identifier, "WALK");
    ASSERT_EQ(tracks[0]->Points.size(), 2u);
    EXPECT_TRUE(tracks[0]->Points[0]->NewTrack);
    // One second of tolerance, written as a fraction of a day.
    EXPECT_NEAR(tracks[0]->Points[1]->Time, 46000.6, 1.0 / 86400);

    // Keeps the order waypoints, routes, tracks and counts as the downloads do, with headers and
    // links included.
    EXPECT_EQ(r->GetRecordCounts(), (std::array<int, 3> {2, 6, 3}));
    EXPECT_NEAR(r->GetDateTime(), device.DateTime, 1.0 / 86400);
}

// Cancelling is cooperative: the callback sets its reference parameter and the transfer ends after
// the current record. That record is still kept, so cancelling at value 3 leaves W0 to W2.
TEST(GarminReceiver, CancelAfterTheThirdWaypointAborts)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    for (int i = 0; i < 8; ++i)
        device.Waypoints.push_back({QString("W%1").arg(i), "", 50.0 + i, 10.0});
    auto r = Connect(device);
    r->OnProgress = [&](TGarminReceiver*, int kind, bool& cancel, int value) {
        if (kind == 1 && value == 3)
            cancel = true;
    };
    std::vector<std::unique_ptr<TGarminPoint>> points;
    // The return value is the count the device announced, even though only three points were
    // stored. A caller who wants to know what arrived must look at the list.
    EXPECT_EQ(r->GetWaypoints(&points, false), 8);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2]->Identifier, "W2");
    const std::vector<uint16_t> sent = Commands(device, 10);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], 7);
    EXPECT_EQ(sent[1], 0) << "abort transfer";
    // The link is usable afterwards.
    EXPECT_EQ(r->GetWaypoints(&points, false), 8);
}

TEST(GarminReceiver, CancelWithManyRecordsQueuedStillAborts)
{
    // A slow progress window lets the device send everything while the host acknowledges;
    // the abort's acknowledgement then sits behind hundreds of queued records.
    TManualTimers timers;
    TFakeGarminDevice device;
    constexpr int count = 400;
    for (int i = 0; i < count; ++i)
        device.Waypoints.push_back({QString("W%1").arg(i), "", 50.0, 10.0 + i * 1e-3});
    auto r = Connect(device);
    r->OnProgress = [&](TGarminReceiver*, int kind, bool& cancel, int value) {
        // Acts once, at the second record, and so blocks the transfer with nearly all records
        // still to be handled.
        if (kind != 1 || value != 2)
            return;
        // Waits inside the callback until the host has acknowledged packet 12, transfer complete.
        // By then the device has sent all 400 records and they lie queued in front of whatever
        // answers the abort. qWaitFor keeps processing events, without which the wait could starve
        // the link.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            int acks = 0;
            // Adds 1 for each matching acknowledgement. The empty check must stand before the
            // access to the first byte.
            for (const TGarminPacket& p : device.Received())
                acks += p.Id == PidAck && !p.Data.isEmpty() && uint8_t(p.Data[0]) == 12;
            return acks > 0;
        }, 20000));
        cancel = true;
    };
    std::vector<std::unique_ptr<TGarminPoint>> points;
    EXPECT_EQ(r->GetWaypoints(&points, false), count);
    EXPECT_EQ(points.size(), 2u);
    EXPECT_EQ(Commands(device, 10), (std::vector<uint16_t> {7, 0})) << "one abort, delivered at the first try";
    // The next transfer is not disturbed by what was left.
    r->OnProgress = nullptr;
    EXPECT_EQ(r->GetWaypoints(&points, false), count);
    // 400 and not 402: a transfer replaces what the list held from the cancelled one.
    EXPECT_EQ(points.size(), size_t(count));
}

// The device sends bare points here. The receiver must then make a route or track of its own for
// the first point and put the later ones into the same object.
TEST(GarminReceiver, PointsBeforeAnyHeaderGoIntoADefaultRouteOrTrack)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    device.SendsRouteHeaders = false;
    device.RouteLinkType = dtUnknown;
    device.Routes = {{5, "X", {{"R1", "", 48.1, 11.5}, {"R2", "", 48.2, 11.6}}}};
    device.TrackHeaderType = dtUnknown;
    device.Tracks = {{"", 0, {{47.0, 8.0, 46000.5, 400.f, true}}}};
    auto r = Connect(device);
    std::vector<std::unique_ptr<TGarminRoute>> routes;
    // Two records, as neither a header nor a link is sent. The device's route has number 5 and the
    // name X, but without a header neither reaches the host.
    EXPECT_EQ(r->GetRoutes(&routes, false), 2);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0]->Number, 0);
    EXPECT_TRUE(routes[0]->Identifier.isEmpty());
    EXPECT_EQ(routes[0]->Points.size(), 2u);
    std::vector<std::unique_ptr<TGarminTrackLog>> tracks;
    EXPECT_EQ(r->GetTrackLogs(&tracks, false), 1);
    ASSERT_EQ(tracks.size(), 1u);
    // The values of a track made without a header: shown, and with colour 255.
    EXPECT_TRUE(tracks[0]->Display);
    EXPECT_EQ(tracks[0]->Color, 255);
    EXPECT_EQ(tracks[0]->Points.size(), 1u);
}

TEST(GarminReceiver, PvtReport)
{
    // Stands before the receiver is created so that its report timer is one the test can tick by
    // hand through Last.
    TManualTimers timers;
    TFakeGarminDevice device;
    device.ProtocolArray = ProtocolArrayOf({{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}, {'A', 800}, {'D', 800}});
    device.PvtRecords = {PvtRecord(51.0, 12.0, 0, 10, 0, 3), PvtRecord(51.5, 12.5, -10, 0, 0, 5)};
    auto r = Connect(device);
    ASSERT_TRUE(r->Features() & gfPvt);
    // Support for A800 alone starts nothing. Setting the hook is what switches the timer on and
    // sends command 49 to the device.
    EXPECT_FALSE(r->PvtTimerEnabled());
    std::vector<TGarminPvt> seen;
    r->SetPvtHook([&](TGarminReceiver*, const TGarminPvt& p) { seen.push_back(p); });
    EXPECT_TRUE(r->PvtTimerEnabled());
    EXPECT_EQ(Commands(device, 10).back(), 49) << "start PVT";
    WaitForQueued(*r);
    // The device's reports arrive on the link's own thread: tick until one was seen.
    for (int i = 0; i < 500 && seen.empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A report that has arrived only waits in the link's queue; it reaches the hook when the
        // timer ticks.
        timers.Last->Tick();
    }
    ASSERT_FALSE(seen.empty());
    // How many reports were taken in by now depends on timing. A single one with fix 3 is the
    // first record, at 51.0; otherwise the last one seen must be the second, at 51.5.
    EXPECT_NEAR(seen.back().Latitude, seen.size() == 1 && seen.back().Fix == 3 ? 51.0 : 51.5, 1e-9);

    // Speed and track of the two reports.
    TGarminPvtData north;
    north.VelocityNorth = 10;
    const TGarminPvt n = PvtOf(north);
    EXPECT_NEAR(n.Track, 0, 1e-4);
    // A plain factor of 3.6 would give 36, which the tolerance of 0.005 rejects.
    EXPECT_NEAR(n.Speed, 35.97, 0.005);
    TGarminPvtData west;
    west.VelocityEast = -10;
    // The track runs clockwise from north and is never negative: due west is 270, not -90.
    EXPECT_NEAR(PvtOf(west).Track, 270, 1e-4);

    // A transfer pauses the report and resumes it.
    r->GetWaypoints(nullptr, true);
    const std::vector<uint16_t> sent = Commands(device, 10);
    // Guards the index below. Of the last four commands the first stops the report and the last
    // starts it again, so the two between them belong to the transfer.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[sent.size() - 4], 50) << "stop PVT";
    EXPECT_EQ(sent.back(), 49);
    EXPECT_TRUE(r->PvtTimerEnabled());
    r->SetConnected(false);
    EXPECT_FALSE(r->PvtTimerEnabled());
}

TEST(GarminReceiver, SecondTransferDuringATransferFailsBusy)
{
    TManualTimers timers;
    TFakeGarminDevice device;
    for (int i = 0; i < 5; ++i)
        device.Waypoints.push_back({QString("W%1").arg(i), "", 50.0 + i, 10.0});
    auto r = Connect(device);
    QString inner;
    // A value no transfer returns. If it is still there at the end, the inner call threw before it
    // could assign a count.
    int innerCount = -2;
    r->OnProgress = [&](TGarminReceiver* self, int kind, bool&, int value) {
        if (kind != 1 || value != 2)
            return;
        // The busy error is caught inside the callback, because letting it out would carry it into
        // the transfer that is still running.
        try {
            innerCount = self->GetWaypoints(nullptr, true);
        } catch (const EGarmin& e) {
            inner = e.Message();
        }
        self->SetConnected(false); // deferred until the transfer ends
    };
    std::vector<std::unique_ptr<TGarminPoint>> points;
    EXPECT_EQ(r->GetWaypoints(&points, false), 5);
    EXPECT_EQ(points.size(), 5u) << "the transfer stays intact";
    EXPECT_EQ(inner, SGarminBusy);
    EXPECT_EQ(innerCount, -2);
    EXPECT_FALSE(r->Connected());
    // The refused call sent nothing to the device, and the postponed disconnect did not abort the
    // transfer either.
    EXPECT_EQ(Commands(device, 10), (std::vector<uint16_t> {7}));
}

namespace {

// The USB stand-in playing a device: it answers the product request and the waypoint
// transfer with bulk packets.
class TAnsweringUsbLink : public TScriptedUsbLink {
public:
    // Hands the packet to the base class first, then compares it as a whole with the two requests
    // it knows and queues the complete answer at once. Other packets are taken without a reply.
    bool Write(const QByteArray& Data, int TimeoutMs) override
    {
        const bool ok = TScriptedUsbLink::Write(Data, TimeoutMs);
        auto app = [](uint16_t id, const QByteArray& data) { return BuildUsbPacket(UsbApplicationLayer, id, data); };
        if (Data == app(254, {})) {
            // Product data under 255 and the protocol array under 253, both in answer to the one
            // request 254.
            Script()->QueueBulk({app(255, TGarminRecordWriter().Int16(77).Int16(355).ZeroTerminated("USB Receiver")),
                                 app(253, ProtocolArrayOf({{'P', 0}, {'L', 1}, {'A', 10}, {'A', 100}, {'D', 108}}))});
        } else if (Data == app(10, QByteArray("\x07\x00", 2))) {
            // The record count, the waypoint and the transfer complete packet, which repeats
            // command 7. The request's two bytes are given with their length because the second
            // one is zero.
            Script()->QueueBulk({app(27, TGarminRecordWriter().Int16(1)),
                                 app(35, EncodeWaypoint(D108, {"USB1", "via USB", 48.5, 9.25})),
                                 app(12, TGarminRecordWriter().Int16(7))});
        }
        return ok;
    }
};

} // namespace

TEST(GarminReceiver, OverTheUsbStandIn)
{
    TManualTimers timers;
    std::vector<int> interfaces;
    // Replaces the maker of links for the whole process, so the previous one is put back as soon
    // as the connection stands. The list proves that exactly one link was asked for, with
    // interface code 1.
    const TGarminLinkFactory previous = SetGarminLinkFactory([&](int interface, const QString&) {
        interfaces.push_back(interface);
        return std::make_unique<TUsbTransport>(std::make_unique<TAnsweringUsbLink>());
    });
    TGarminReceiver r(1, "USB");
    r.SetConnected(true);
    SetGarminLinkFactory(previous);
    EXPECT_EQ(interfaces, (std::vector<int> {1}));
    EXPECT_EQ(r.ProductId(), 77);
    EXPECT_EQ(r.ProductDescription(), "USB Receiver");
    // The product table's entry for 77 at version 355 includes date and time as well, so a
    // fallback to the table would show up here.
    EXPECT_EQ(r.Features(), gfWaypoints) << "the array, not the product table";
    std::vector<std::unique_ptr<TGarminPoint>> points;
    EXPECT_EQ(r.GetWaypoints(&points, false), 1);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0]->Identifier, "USB1");
    EXPECT_NEAR(points[0]->Longitude, 9.25, 1e-6);
    r.SetConnected(false);
    EXPECT_FALSE(r.Connected());
}

TEST(GarminReceiver, InterfaceCodesAndReadiness)
{
    TManualTimers timers;
    // An unsupported interface code is accepted by the constructor and rejected only on
    // connecting.
    TGarminReceiver other(5, "x");
    try {
        other.SetConnected(true);
        FAIL();
    } catch (const EGarmin& e) {
        EXPECT_EQ(e.Message(), "Internal error.");
    }
    // Never connected, so the port name is not used. The link state is 0, and a request fails with
    // an error instead of waiting for a timeout.
    TGarminReceiver unopened(0, "COM1");
    EXPECT_EQ(unopened.LinkState(), 0);
    try {
        unopened.GetDateTime();
        FAIL();
    } catch (const EGarmin& e) {
        EXPECT_EQ(e.Message(), "Garmin receiver not ready.");
    }
    // 9 is the serial link too.
    TFakeGarminDevice device;
    device.Start();
    TGarminReceiver nine(9, device.PortPath());
    nine.SetConnected(true);
    EXPECT_EQ(nine.ProductId(), 413);
}
