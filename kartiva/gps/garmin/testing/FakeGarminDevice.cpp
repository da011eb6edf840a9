/*
 * Plays a Garmin device at both kinds of link: over a pseudo-terminal for serial, and as a
 * scripted queue for USB. On the serial side one thread does the work: ReadFrames acknowledges and
 * sorts incoming frames, Run hands each queued request to Handle, and Handle turns the configured
 * waypoints, routes and tracks into records that Transfer sends one acknowledged packet at a time.
 * Waiting for an acknowledgement reads the port too, so requests can arrive during a transfer. The
 * USB link works from a lock-guarded script whose queued entries its read calls hand out. Opening
 * it empties the queues.
 */
#include "kartiva/gps/garmin/testing/FakeGarminDevice.h"

#include "common/base/XTextHelpers.h"

#include <QDate>
#include <QElapsedTimer>

#include <cmath>
#include <cstring>
#include <numbers>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Packet ids of the L001 link protocol and the A010 command numbers the device serves.
constexpr uint8_t kPidCommand = 10, kPidXferCmplt = 12, kPidDateTime = 14, kPidPosition = 17,
                  kPidRecords = 27, kPidRteHdr = 29, kPidRteWpt = 30, kPidTrkData = 34, kPidWpt = 35,
                  kPidRteLink = 98, kPidTrkHdr = 99, kPidProtocolArray = 253, kPidProductRqst = 254,
                  kPidProductData = 255;
constexpr uint16_t kCmdAbort = 0, kCmdRoutes = 4, kCmdTime = 5, kCmdTracks = 6, kCmdWaypoints = 7,
                   kCmdPosition = 2, kCmdStartPvt = 49;
constexpr uint8_t kPidPvt = 51;
// Applies to each transmission, so a packet that is never answered occupies SendPacket for about
// three seconds.
constexpr int kAckWaitMs = 1000;

QByteArray Word(uint16_t v)
{
    return TGarminRecordWriter().Int16(int16_t(v));
}

} // namespace

// ---------------------------------------------------------------------------------------
// Record bytes

TGarminRecordWriter& TGarminRecordWriter::Byte(uint8_t Value)
{
    data_.append(char(Value));
    return *this;
}

// Low byte first: 300 is 0x012C and goes out as 2C 01. The wider integers and the floating-point
// values are built on this, so the byte order is decided here alone.
TGarminRecordWriter& TGarminRecordWriter::Int16(int16_t Value)
{
    return Byte(uint8_t(uint16_t(Value) & 0xFF)).Byte(uint8_t(uint16_t(Value) >> 8));
}

TGarminRecordWriter& TGarminRecordWriter::Int32(int32_t Value)
{
    const uint32_t v = uint32_t(Value);
    return Int16(int16_t(v & 0xFFFF)).Int16(int16_t(v >> 16));
}

TGarminRecordWriter& TGarminRecordWriter::Single(float Value)
{
    uint32_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    return Int32(int32_t(bits));
}

TGarminRecordWriter& TGarminRecordWriter::Double(double Value)
{
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    return Int32(int32_t(bits & 0xFFFFFFFFu)).Int32(int32_t(bits >> 32));
}

TGarminRecordWriter& TGarminRecordWriter::Fill(int Count, uint8_t Value)
{
    data_.append(Count, char(Value));
    return *this;
}

// Size counts bytes after the ANSI conversion. With Size 6, "ABCDEFGH" is cut to "ABCDEF" and "AB"
// gets four trailing spaces, so the fields behind it keep their offsets.
TGarminRecordWriter& TGarminRecordWriter::Fixed(const QString& Text, int Size)
{
    QByteArray bytes = StringToAnsi(Text).left(Size);
    bytes.append(Size - bytes.size(), ' ');
    data_ += bytes;
    return *this;
}

TGarminRecordWriter& TGarminRecordWriter::ZeroTerminated(const QString& Text)
{
    data_ += StringToAnsi(Text);
    return Byte(0);
}

// A half circle is 2^31 units, so 45 degrees becomes 536870912. Exactly 180 wraps to the most
// negative value, which is -180, the same meridian.
TGarminRecordWriter& TGarminRecordWriter::Semicircles(double Degrees)
{
    return Int32(int32_t(std::llround(Degrees * 2147483648.0 / 180.0)));
}

// Seconds counted from day 32873 of TDateTime: 32874.5 is 1.5 days later and gives 129600. NaN
// means no time and is sent with all bits set. The step through uint32_t keeps the bit pattern of
// counts above the signed range.
TGarminRecordWriter& TGarminRecordWriter::Time(TDateTime Value)
{
    if (std::isnan(Value))
        return Int32(-1);
    return Int32(int32_t(uint32_t(std::llround((Value - 32873.0) * 86400.0))));
}

// Three bytes per entry, the tag and then the number low byte first: {'A', 100} becomes 41 64 00.
// The order of the entries is kept.
QByteArray ProtocolArrayOf(std::initializer_list<std::pair<char, int>> Entries)
{
    TGarminRecordWriter w;
    for (const auto& [tag, number] : Entries)
        w.Byte(uint8_t(tag)).Int16(int16_t(number));
    return w;
}

// D100 is always 58 bytes long; D108 has 48 fixed bytes followed by its zero-terminated texts. A
// type without a case gives an empty record, which Handle would still send and count.
QByteArray EncodeWaypoint(TGarminDataType Type, const TFakeWaypoint& p)
{
    TGarminRecordWriter w;
    switch (Type) {
    case D100:
        w.Fixed(p.Identifier, 6).Semicircles(p.Latitude).Semicircles(p.Longitude).Fill(4).Fixed(p.Comment, 40);
        break;
    case D108:
        // class (user waypoint), colour, display, attributes, symbol, sub-class
        w.Byte(0).Byte(255).Byte(0).Byte(0x60).Int16(18).Fill(6).Fill(12, 0xFF);
        w.Semicircles(p.Latitude).Semicircles(p.Longitude).Single(p.Altitude).Single(1e25f).Single(1e25f);
        w.Fixed(QString(), 2).Fixed(QString(), 2); // state, country
        w.ZeroTerminated(p.Identifier).ZeroTerminated(p.Comment);
        w.ZeroTerminated({}).ZeroTerminated({}).ZeroTerminated({}).ZeroTerminated({}); // facility, city, address, crossing
        break;
    default:
        break;
    }
    return w;
}

// 21 bytes for D301, 13 for any other type, because only D301 carries the two floats between the
// time and the new-track flag.
QByteArray EncodeTrackPoint(TGarminDataType Type, const TFakeTrackPoint& p)
{
    TGarminRecordWriter w;
    w.Semicircles(p.Latitude).Semicircles(p.Longitude).Time(p.Time);
    if (Type == D301)
        w.Single(p.Altitude).Single(1e25f);
    w.Byte(p.NewTrack ? 1 : 0);
    return w;
}

QByteArray EncodeRouteHeader(TGarminDataType Type, const TFakeRoute& r)
{
    TGarminRecordWriter w;
    if (Type == D200)
        w.Byte(r.Number);
    else if (Type == D201)
        w.Byte(r.Number).Fixed(r.Identifier, 20);
    else if (Type == D202)
        w.ZeroTerminated(r.Identifier);
    return w;
}

QByteArray EncodeTrackHeader(TGarminDataType Type, const TFakeTrack& t)
{
    TGarminRecordWriter w;
    if (Type == D310 || Type == D312)
        w.Byte(1).Byte(t.Color).ZeroTerminated(t.Identifier);
    return w;
}

// ---------------------------------------------------------------------------------------
// The serial device

TFakeGarminDevice::TFakeGarminDevice()
    : ProtocolArray(ProtocolArrayOf({{'P', 0},
                                     {'L', 1},
                                     {'A', 10},
                                     {'A', 100},
                                     {'D', 108},
                                     {'A', 201},
                                     {'D', 202},
                                     {'D', 108},
                                     {'D', 210},
                                     {'A', 301},
                                     {'D', 310},
                                     {'D', 301},
                                     {'A', 600},
                                     {'D', 600},
                                     {'A', 700},
                                     {'D', 700}}))
{
    char name[256] = {};
    termios raw {};
    // Raw mode keeps the terminal layer from echoing or translating bytes; the frames are binary
    // and must arrive unchanged.
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) == 0) {
        // The path is set only when the pair was opened. The master is made non-blocking so that a
        // full buffer cannot hold Write inside the system call, where it would not see stop_.
        path_ = QString::fromLocal8Bit(name);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
}

TFakeGarminDevice::~TFakeGarminDevice()
{
    // The thread uses master_ until it is joined, so the descriptors may be closed only
    // afterwards.
    Stop();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

void TFakeGarminDevice::Start()
{
    if (thread_.joinable() || master_ < 0)
        return;
    // Must be cleared before the thread starts, or Run could see the flag of an earlier Stop and
    // return at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

// Every loop of the device thread tests stop_ and no poll lasts longer than 20 ms, so the join is
// short. A second call does nothing more. Not for the device thread itself, which cannot join
// itself.
void TFakeGarminDevice::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// A copy, since the device thread may be appending meanwhile. It holds the good frames only, the
// host's ACKs and NAKs among them.
std::vector<TGarminPacket> TFakeGarminDevice::Received() const
{
    std::lock_guard lock(receivedLock_);
    return received_;
}

// The terminal may take only part of the bytes; the loop goes on from there and waits up to 20 ms
// at a time for room. Stopping leaves the rest unsent.
void TFakeGarminDevice::Write(const QByteArray& Bytes)
{
    qsizetype done = 0;
    while (done < Bytes.size() && !stop_) {
        const ssize_t n = ::write(master_, Bytes.constData() + done, size_t(Bytes.size() - done));
        if (n > 0) {
            done += n;
        } else {
            pollfd p {master_, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
    }
}

// One wait and at most one read. A frame that arrives in pieces stays in deframer_ until a later
// call brings the rest.
void TFakeGarminDevice::ReadFrames(int TimeoutMs)
{
    pollfd p {master_, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0 || !(p.revents & POLLIN))
        return;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0)
        return;
    for (TSerialFrame& f : deframer_.Feed(QByteArray(buffer, n))) {
        if (f.Kind != TSerialFrame::Good) {
            Write(BuildSerialFrame(uint8_t(PidNak), AckData(f.Id)));
            continue;
        }
        {
            std::lock_guard lock(receivedLock_);
            received_.push_back({f.Id, f.Data});
        }
        // Answers are not acknowledged themselves, or the two ends would go on answering each
        // other. They go to the waiting SendPacket, everything else to Run.
        if (f.Id == PidAck || f.Id == PidNak) {
            answers_.push_back({f.Id, f.Data});
            continue;
        }
        Write(BuildSerialFrame(uint8_t(PidAck), AckData(f.Id)));
        pending_.push_back({f.Id, f.Data});
    }
}

// True once the host acknowledges this id, within three transmissions. Requests that come in
// during the wait are acknowledged and left in pending_. Stopping ends the wait with false.
bool TFakeGarminDevice::SendPacket(uint8_t Id, const QByteArray& Data)
{
    for (int attempt = 0; attempt < 3 && !stop_; ++attempt) {
        // A late answer to an earlier packet must not pass for the answer to this one.
        answers_.clear();
        Write(BuildSerialFrame(Id, Data));
        QElapsedTimer clock;
        clock.start();
        while (!stop_ && clock.elapsed() < kAckWaitMs) {
            ReadFrames(10);
            if (answers_.empty())
                continue;
            const TGarminPacket a = answers_.front();
            answers_.pop_front();
            // The first data byte of an ACK names the packet it answers. An ACK for another id is
            // discarded and the same wait goes on.
            if (a.Id == PidAck && !a.Data.isEmpty() && uint8_t(a.Data[0]) == Id)
                return true;
            if (a.Id == PidNak)
                break; // send again
        }
    }
    return false;
}

// Sends the record count, the records, then the completion packet naming the command. An
// unacknowledged packet ends it early. With no records, the count 0 is followed directly by the
// completion.
void TFakeGarminDevice::Transfer(uint16_t Command, const std::vector<std::pair<uint8_t, QByteArray>>& Records)
{
    aborted_ = false;
    if (!SendPacket(kPidRecords, Word(uint16_t(Records.size()))))
        return;
    for (const auto& [id, data] : Records) {
        // An abort the host sent meanwhile ends the transfer without its completion.
        for (const TGarminPacket& p : pending_)
            if (p.Id == kPidCommand && p.Data.size() >= 2 && p.Data[0] == char(kCmdAbort) && p.Data[1] == 0)
                aborted_ = true;
        // pending_ is searched before every record, as SendPacket may just have queued an abort
        // there. The abort stays queued; Handle later ignores it.
        if (aborted_ || !SendPacket(id, data))
            return;
    }
    SendPacket(kPidXferCmplt, Word(Command));
}

void TFakeGarminDevice::Handle(const TGarminPacket& Packet)
{
    if (Packet.Id == kPidProductRqst) {
        const QByteArray product = TGarminRecordWriter().Int16(ProductId).Int16(SoftwareVersion).ZeroTerminated(Description);
        if (SendPacket(kPidProductData, product) && SendsProtocolArray)
            SendPacket(kPidProtocolArray, ProtocolArray);
        return;
    }
    if (Packet.Id != kPidCommand || Packet.Data.size() < 2)
        return;
    // Low byte first, so 07 00 is command 7. The uint8_t casts keep bytes above 0x7F from being
    // sign-extended.
    const uint16_t command = uint16_t(uint8_t(Packet.Data[0]) | uint8_t(Packet.Data[1]) << 8);
    std::vector<std::pair<uint8_t, QByteArray>> records;
    switch (command) {
    case kCmdWaypoints:
        for (const TFakeWaypoint& w : Waypoints)
            records.emplace_back(kPidWpt, EncodeWaypoint(WaypointType, w));
        Transfer(command, records);
        break;
    case kCmdRoutes:
        for (const TFakeRoute& r : Routes) {
            if (SendsRouteHeaders)
                records.emplace_back(kPidRteHdr, EncodeRouteHeader(RouteHeaderType, r));
            for (size_t i = 0; i < r.Points.size(); ++i) {
                // Links stand between points only: a route of three points with its header makes
                // six records, one header, three points and two links.
                if (i > 0 && RouteLinkType == D210)
                    records.emplace_back(kPidRteLink, TGarminRecordWriter().Int16(3).Fill(18).ZeroTerminated({}));
                records.emplace_back(kPidRteWpt, EncodeWaypoint(RoutePointType, r.Points[i]));
            }
        }
        Transfer(command, records);
        break;
    case kCmdTracks:
        for (const TFakeTrack& t : Tracks) {
            if (TrackHeaderType != dtUnknown) // A300 tracks have no header
                records.emplace_back(kPidTrkHdr, EncodeTrackHeader(TrackHeaderType, t));
            for (const TFakeTrackPoint& p : t.Points)
                records.emplace_back(kPidTrkData, EncodeTrackPoint(TrackPointType, p));
        }
        Transfer(command, records);
        break;
    case kCmdTime: {
        // The whole part is the day, the fraction the time: 45000.75 leaves 0.75, which is 64800
        // seconds or 18:00:00.
        const int days = int(std::floor(DateTime));
        const QDate date = QDate(1899, 12, 30).addDays(days);
        const int seconds = int(std::llround((DateTime - days) * 86400.0));
        SendPacket(kPidDateTime, TGarminRecordWriter()
                                     .Byte(uint8_t(date.month()))
                                     .Byte(uint8_t(date.day()))
                                     .Int16(int16_t(date.year()))
                                     .Int16(int16_t(seconds / 3600))
                                     .Byte(uint8_t(seconds / 60 % 60))
                                     .Byte(uint8_t(seconds % 60)));
        break;
    }
    case kCmdPosition:
        // Radians as doubles here, unlike the semicircles of the waypoint and track records: 90
        // degrees is sent as about 1.5708.
        SendPacket(kPidPosition, TGarminRecordWriter()
                                     .Double(PositionLatitude * std::numbers::pi / 180.0)
                                     .Double(PositionLongitude * std::numbers::pi / 180.0));
        break;
    case kCmdStartPvt:
        for (const QByteArray& r : PvtRecords)
            SendPacket(kPidPvt, r);
        break;
    default:
        break; // acknowledged and otherwise ignored
    }
}

void TFakeGarminDevice::Run()
{
    while (!stop_) {
        // Requests queued during the last SendPacket are served before the port is read again, in
        // the order they came.
        if (pending_.empty())
            ReadFrames(20);
        if (pending_.empty())
            continue;
        // Copied and removed first, because Handle can append to pending_ through SendPacket.
        const TGarminPacket p = pending_.front();
        pending_.pop_front();
        Handle(p);
    }
}

// ---------------------------------------------------------------------------------------
// The scripted USB link

void TScriptedUsbLink::TScript::QueueInterrupt(const QByteArray& Bytes)
{
    std::lock_guard l(lock);
    interrupts.emplace_back(Bytes);
    changed.notify_all();
}

// The empty optional makes one InterruptIn call throw; entries queued behind it are still
// delivered afterwards.
void TScriptedUsbLink::TScript::QueueFailure()
{
    std::lock_guard l(lock);
    interrupts.emplace_back(std::nullopt);
    changed.notify_all();
}

// Two packets make three bulk entries, the last one empty to mark the end. The data-available
// notice is queued under the same lock, so a reader woken by it finds the data already there.
void TScriptedUsbLink::TScript::QueueBulk(const std::vector<QByteArray>& Packets)
{
    std::lock_guard l(lock);
    for (const QByteArray& p : Packets)
        bulks.push_back(p);
    bulks.emplace_back();
    interrupts.emplace_back(BuildUsbPacket(UsbProtocolLayer, PidDataAvailable, {}));
    changed.notify_all();
}

std::vector<QByteArray> TScriptedUsbLink::TScript::Writes()
{
    std::lock_guard l(lock);
    return writes;
}

TScriptedUsbLink::TScriptedUsbLink() : script_(std::make_shared<TScript>()) {}

bool TScriptedUsbLink::Open(uint32_t& PacketSize)
{
    std::lock_guard l(script_->lock);
    if (!script_->attached)
        return false;
    // Only successful openings are counted. Clearing cancelled lets reads wait again after an
    // earlier Cancel; the recorded writes are kept across sessions.
    ++script_->opens;
    script_->cancelled = false;
    // A new session: what the device had for the last one is gone.
    script_->interrupts.clear();
    script_->bulks.clear();
    PacketSize = script_->packetSize;
    return true;
}

void TScriptedUsbLink::Close()
{
    std::lock_guard l(script_->lock);
    ++script_->closes;
}

bool TScriptedUsbLink::Write(const QByteArray& Data, int)
{
    std::lock_guard l(script_->lock);
    script_->writes.push_back(Data);
    // The whole packet is compared, so only a start request without data is answered. The answer
    // is queued directly because the lock is already held here.
    if (script_->answersStartSession && Data == BuildUsbPacket(UsbProtocolLayer, PidStartSession, {})) {
        script_->interrupts.emplace_back(BuildUsbPacket(UsbProtocolLayer, PidSessionStarted, QByteArray(4, '\0')));
        script_->changed.notify_all();
    }
    return true;
}

// Waits without a time limit for an entry or Cancel. Cancel goes first: entries still queued are
// then not delivered.
platform::usb::TInterruptResult TScriptedUsbLink::InterruptIn(int MaxLength)
{
    std::unique_lock l(script_->lock);
    script_->changed.wait(l, [this] { return script_->cancelled || !script_->interrupts.empty(); });
    if (script_->cancelled)
        return {true, {}};
    std::optional<QByteArray> next = std::move(script_->interrupts.front());
    script_->interrupts.pop_front();
    if (!next)
        throw platform::usb::EUsbError(QStringLiteral("USB interrupt-in: I/O error"), -1);
    // A transfer longer than the request comes in pieces, as the pipe delivers it.
    if (next->size() > MaxLength) {
        // The remainder goes back to the front, ahead of later transfers, and must be saved before
        // the truncation. With MaxLength 12, 30 bytes arrive as 12, 12 and 6.
        script_->interrupts.emplace_front(next->mid(MaxLength));
        next->truncate(MaxLength);
    }
    return {false, *next};
}

// No value means that the time ran out or Cancel came with nothing queued; an empty array is a
// real packet, the end mark of QueueBulk. Unlike InterruptIn, packets still queued are delivered
// even after Cancel.
std::optional<QByteArray> TScriptedUsbLink::BulkIn(int MaxLength, int TimeoutMs)
{
    std::unique_lock l(script_->lock);
    if (!script_->changed.wait_for(l, std::chrono::milliseconds(TimeoutMs),
                                   [this] { return script_->cancelled || !script_->bulks.empty(); }) ||
        script_->bulks.empty())
        return std::nullopt;
    QByteArray next = script_->bulks.front();
    script_->bulks.pop_front();
    return next.left(MaxLength);
}

void TScriptedUsbLink::Cancel()
{
    std::lock_guard l(script_->lock);
    // Set under the lock so that a reader about to wait cannot miss it. It stays set until the
    // next successful Open.
    script_->cancelled = true;
    script_->changed.notify_all();
}
