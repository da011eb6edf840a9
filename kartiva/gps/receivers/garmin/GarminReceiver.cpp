/*
 * Talks to a Garmin device over a serial or USB link, finds out which protocols it speaks and
 * turns its packets into waypoints, routes, tracks, time and position. Connecting opens the link
 * and identifies the device; the resulting capability table decides every later packet id, command
 * number and record layout, so nothing but identification can run before it. Each operation marks
 * the object busy, stops the live position records, sends a command, waits for the answers and
 * starts the live records again. Between operations a timer collects the live records and passes
 * the newest to a hook. A disconnection requested during an operation is put off until that
 * operation ends.
 */
#include "kartiva/gps/receivers/garmin/GarminReceiver.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

const char* const SGarminBusy = "Garmin device busy: another transfer is in progress.";

namespace {

// Indexed by TGarminProtocol, so the order must follow the enum; ProtocolName takes entry 0 for a
// value out of range.
const char* const kProtocolNames[prCount] = {
    "Unknown Protocol",
    "P000 - Default Physical Protocol",
    "L000 - Basic Link Protocol",
    "L001 - Link Protocol 1",
    "L002 - Link Protocol 2",
    "A000 - Product Data Protocol",
    "A001 - Product Capability Protocol",
    "A010 - Decice Command Protocol 1",
    "A011 - Device Command Protocol 2",
    "A100 - Waypoint Transfer Protocol",
    "A200 - Route Transfer Protocol",
    "A201 - Route Transfer Protocol",
    "A300 - Track Log Transfer Protocol",
    "A301 - Track Log Transfer Protocol",
    "A400 - Proximity Waypoint Transfer Protocol",
    "A500 - Almanac Transfer Protocol",
    "A600 - Date and Time Initialization Protocol",
    "A700 - Position Initialization Protocol",
    "A800 - PVT Data Protocol",
};

// Packet ids by kind: basic, L001, L002.
constexpr uint16_t kPacketIds[pkCount][3] = {
    {0, 0, 0},     {253, 0, 0},  {254, 0, 0},  {255, 0, 0}, {0, 10, 11}, {0, 27, 35},
    {0, 12, 12},   {0, 35, 43},  {0, 29, 37},  {0, 98, 0},  {0, 30, 39}, {0, 99, 0},
    {0, 34, 0},    {0, 19, 0},   {0, 31, 4},   {0, 14, 20}, {0, 17, 24}, {0, 51, 0},
};

// Command numbers: A010, A011.
constexpr uint16_t kCommandIds[][2] = {
    {0, 0}, {8, 26}, {7, 21}, {4, 8}, {6, 0}, {3, 0}, {1, 4}, {5, 20}, {2, 0}, {49, 0}, {50, 0},
};

// One range of software versions of a product, both ends included, with the capabilities that hold
// for it.
struct TProductRow {
    int ProductId;
    int16_t MinVersion, MaxVersion;
    const char* Template;
};

// In these templates a protocol may be followed by a colon and its data types in slot order.
// "A200:D200,D100" puts D200 in slot 0, used for route headers, and D100 in slot 1, used for route
// waypoints.
const char* const T1 = "L001 A010 A100:D100 A200:D200,D100 A500:D500";
const char* const T2 = "L001 A010 A100:D100 A200:D200,D100 A300:D300 A400:D400 A500:D500";
const char* const T3 = "L001 A010 A100:D100 A200:D200,D300 A300:D300 A400:D400 A500:D500";
const char* const T4 = "L001 A010 A100:D100 A200:D200,D100 A400:D400 A500:D500";
const char* const T5 = "L001 A010 A100:D151 A200:D200,D151 A400:D151 A500:D500";
const char* const T6 = "L002 A011 A100:D150 A200:D201,D150 A400:D450 A500:D550";
const char* const T7 = "L001 A010 A100:D152 A200:D200,D152 A300:D300 A400:D152 A500:D500";
const char* const T8 = "L001 A010 A100:D101 A200:D201,D101 A300:D300 A400:D101 A500:D500";
const char* const T9 = "L001 A010 A100:D102 A200:D201,D102 A300:D300 A400:D102 A500:D500";
const char* const T10 = "L001 A010 A100:D100 A200:D201,D100 A300:D300 A500:D500";
const char* const T11 = "L001 A010 A100:D152 A200:D200,D152 A300:D300 A500:D500";
const char* const T12 = "L001 A010 A100:D151 A200:D201,D151 A300:D300 A500:D500";
const char* const T13 = "L001 A010 A100:D152 A200:D201,D152 A300:D300 A500:D500";
const char* const T14 = "L001 A010 A100:D154 A200:D201,D154 A300:D300 A500:D501";
const char* const T15 = "L001 A010 A100:D102 A200:D201,D102 A300:D300 A400:D102 A500:D501";
const char* const T16 = "L001 A010 A100:D152 A200:D201,D152 A300:D300 A500:D501";
const char* const T17 = "L002 A011 A100:D150 A200:D201,D150 A400:D450 A500:D551";
const char* const T18 = "L001 A010 A100:D155 A200:D201,D155 A300:D300 A500:D501";
const char* const T19 = "L001 A010 A100:D104 A200:D201,D104 A300:D300 A500:D501";
const char* const T20 = "L001 A010 A100:D103 A200:D201,D103 A300:D300 A500:D501";
const char* const T21 = "L001 A010 A100:D100 A200:D201,D100 A300:D300 A400:D400 A500:D501";
const char* const T22 = "L001 A010 A100:D103 A200:D201,D103 A300:D300 A400:D403 A500:D501";

// Upper end for rows without a limit; a version above 9999 would match none of them.
constexpr int16_t kAll = 9999;

// The version ranges of a product must not overlap, as the first matching row wins. Product 77
// shows the pattern: 0 to 300 uses T21, 301 to 349 T22, 350 to 360 T20 and from 361 on T22 again.
const TProductRow kProductTable[] = {
    {7, 0, kAll, T1},
    {18, 0, kAll, T2}, {23, 0, kAll, T2}, {24, 0, kAll, T2}, {25, 0, kAll, T2}, {35, 0, kAll, T2}, {42, 0, kAll, T2},
    {13, 0, kAll, T3},
    {14, 0, kAll, T4},
    {15, 0, kAll, T5},
    {20, 0, kAll, T6}, {33, 0, kAll, T6}, {34, 0, kAll, T6}, {52, 0, kAll, T6},
    {22, 0, kAll, T7}, {36, 0, 299, T7},
    {29, 0, 399, T8}, {44, 0, kAll, T8},
    {29, 400, kAll, T9},
    {31, 0, kAll, T10}, {41, 0, kAll, T10}, {47, 0, kAll, T10}, {55, 0, kAll, T10}, {56, 0, kAll, T10},
    {59, 0, kAll, T10}, {61, 0, kAll, T10}, {62, 0, kAll, T10}, {74, 0, kAll, T10},
    {36, 300, kAll, T11},
    {39, 0, kAll, T12},
    {45, 0, kAll, T13},
    {48, 0, kAll, T14},
    {49, 0, kAll, T15}, {76, 0, kAll, T15}, {88, 0, kAll, T15},
    {50, 0, kAll, T16}, {53, 0, kAll, T16}, {112, 0, kAll, T16},
    {64, 0, kAll, T17}, {98, 0, kAll, T17},
    {71, 0, kAll, T18},
    {72, 0, kAll, T19},
    {73, 0, kAll, T20}, {77, 350, 360, T20}, {97, 0, kAll, T20},
    {77, 0, 300, T21},
    {77, 301, 349, T22}, {77, 361, kAll, T22}, {87, 0, kAll, T22}, {95, 0, kAll, T22}, {96, 0, kAll, T22},
    {100, 0, kAll, T22}, {105, 0, kAll, T22}, {106, 0, kAll, T22},
};

// "A100:D100" is cut at the colon, then the letter and the number are read apart: 'A' with 100,
// and 100 for the data type. The slot is not checked against the size of DataTypes, so an entry
// must not list more types than fit; those here list two at most.
TGarminCapabilities ParseTemplate(const char* Text)
{
    TGarminCapabilities table;
    for (const QString& entry : QString::fromLatin1(Text).split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':');
        TGarminCapability c;
        c.Protocol = ProtocolOfTag(parts[0][0].toLatin1(), parts[0].mid(1).toInt());
        if (parts.size() > 1) {
            int slot = 0;
            for (const QString& d : parts[1].split(u','))
                c.DataTypes[slot++] = DataTypeOfNumber(d.mid(1).toInt());
        }
        table.push_back(c);
    }
    return table;
}

// The timer used when no other source is set. QTimer ticks only while the thread it belongs to
// runs an event loop.
class TQtGarminTimer : public IGarminTimer {
public:
    TQtGarminTimer(int IntervalMs, std::function<void()> Tick)
    {
        timer_.setInterval(IntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, std::move(Tick));
    }
    void SetEnabled(bool Enabled) override
    {
        if (Enabled)
            timer_.start();
        else
            timer_.stop();
    }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

// Empty until SetGarminTimerSource is called. Being a local static, it is constructed at first use
// and does not depend on the order in which other globals are initialised.
TGarminTimerSource& TimerSource()
{
    static TGarminTimerSource source;
    return source;
}

// While this is empty, SetConnected picks the transport from the interface code.
TGarminLinkFactory& LinkFactory()
{
    static TGarminLinkFactory factory;
    return factory;
}

// Runs a function when the scope ends, also by an exception.
// An error of its own while another unwinds is dropped: the first error is the one to report.
template <class F>
class TFinally {
public:
    // Keeps the number of exceptions in flight rather than a yes or no, so a guard made while some
    // other exception is already unwinding can still tell a normal end of its own scope.
    explicit TFinally(F f) : f_(std::move(f)), unwinding_(std::uncaught_exceptions()) {}
    // Destructors are noexcept by default, so without noexcept(false) an error thrown by f_ at a
    // normal scope end would terminate the program instead of reaching the caller.
    ~TFinally() noexcept(false)
    {
        if (std::uncaught_exceptions() == unwinding_) {
            f_();
            return;
        }
        try {
            f_();
        } catch (const Exception&) {
        }
    }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F f_;
    int unwinding_;
};

} // namespace

QString ProtocolName(TGarminProtocol Protocol)
{
    return QString::fromLatin1(kProtocolNames[Protocol < prCount ? Protocol : prUnknown]);
}

// Speed uses all three velocity components: 3 east, 4 north and 0 up give 5 / 0.278, about 17.99.
TGarminPvt PvtOf(const TGarminPvtData& Data)
{
    TGarminPvt p;
    p.Latitude = Data.Latitude;
    p.Longitude = Data.Longitude;
    p.Altitude = Data.Altitude;
    p.Fix = Data.Fix;
    const double e = Data.VelocityEast, n = Data.VelocityNorth, u = Data.VelocityUp;
    p.Speed = float(std::sqrt(e * e + n * n + u * u) / 0.278);
    // With east as the first argument the angle starts at north and grows clockwise: pure east
    // gives 90, pure west gives -90 and is turned into 270.
    double track = std::atan2(e, n) * 180.0 / std::numbers::pi;
    if (track < 0)
        track += 360.0;
    p.Track = float(track);
    return p;
}

// Used when the device sends no protocol list of its own. Table is left untouched when no row
// fits.
bool LookupProduct(int ProductId, int SoftwareVersion, TGarminCapabilities& Table)
{
    for (const TProductRow& row : kProductTable) {
        if (row.ProductId != ProductId || SoftwareVersion < row.MinVersion || SoftwareVersion > row.MaxVersion)
            continue;
        Table = ParseTemplate(row.Template);
        // These entries hold for each product in the table, so time and position are offered for
        // all of them. No template names A800, so a device known from the table alone gets no live
        // records.
        for (const TGarminCapability& c : ParseTemplate("P000 A000 A600:D600 A700:D700"))
            Table.push_back(c);
        return true;
    }
    return false;
}

int ProductTableRows() { return int(std::size(kProductTable)); }

// Returns the previous source so that a caller can put it back. It affects device objects made
// afterwards, as the timer is created in their constructor.
TGarminTimerSource SetGarminTimerSource(TGarminTimerSource Source)
{
    return std::exchange(TimerSource(), std::move(Source));
}

// Unlike the timer source, the factory is read at each connection, so it also affects existing
// device objects the next time they connect.
TGarminLinkFactory SetGarminLinkFactory(TGarminLinkFactory Factory)
{
    return std::exchange(LinkFactory(), std::move(Factory));
}

// ---------------------------------------------------------------------------------------

// Marks the device in use for the length of an operation.
class TGarminReceiver::TBusy {
public:
    // A plain flag and not a counter: a nested guard would clear it too early, which is why
    // operations call CheckIdle before making one.
    explicit TBusy(TGarminReceiver& Owner) : owner_(Owner) { owner_.busy_ = true; }
    ~TBusy()
    {
        owner_.busy_ = false;
        // A disconnection asked for meanwhile happens now that nothing waits on the link.
        if (owner_.pendingDisconnect_) {
            // This runs after the operation's ResumePvt guard, which is made later and so
            // destroyed earlier; that guard therefore still finds its link. The link is then
            // dropped without a further command to the device.
            owner_.pendingDisconnect_ = false;
            owner_.timer_->SetEnabled(false);
            owner_.link_.reset();
        }
    }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;

private:
    TGarminReceiver& owner_;
};

TGarminReceiver::TGarminReceiver(int InterfaceCode, QString PortName)
    : interfaceCode_(InterfaceCode), portName_(std::move(PortName))
{
    // The tick captures this object, so the timer must be gone before the object is; the
    // destructor sees to that.
    auto tick = [this] { PvtTimer(); };
    if (TimerSource())
        timer_ = TimerSource()(500, tick);
    else
        timer_ = std::make_unique<TQtGarminTimer>(500, tick);
}

// Disconnecting may send a stop command and fail, but an exception must not leave a destructor.
TGarminReceiver::~TGarminReceiver()
{
    try {
        SetConnected(false);
    } catch (const Exception&) {
        // The device may be gone; the link is freed below all the same.
    }
    timer_.reset();
    link_.reset();
}

// Calling it with the state already reached does nothing. When called during an operation,
// disconnecting only leaves a note for TBusy, and Connected can stay true until then.
void TGarminReceiver::SetConnected(bool Value)
{
    if (Value == Connected())
        return;
    if (!Value && busy_) {
        pendingDisconnect_ = true;
        return;
    }
    if (!Value) {
        // The link is freed even when the stop command in PausePvt throws; that error still
        // reaches the caller.
        TFinally free([this] { link_.reset(); });
        PausePvt();
        return;
    }
    // Code 9 is treated like code 0, the serial link.
    effectiveInterface_ = interfaceCode_ == 9 ? 0 : interfaceCode_;
    if (LinkFactory())
        link_ = LinkFactory()(effectiveInterface_, portName_);
    else if (effectiveInterface_ == 0)
        link_ = std::make_unique<TSerialTransport>(portName_);
    else if (effectiveInterface_ == 1)
        link_ = std::make_unique<TUsbTransport>();
    // Reached by an interface code other than 0, 1 or 9 without a factory, or by a factory that
    // returns nothing.
    if (!link_)
        throw EGarmin(QStringLiteral("Internal error."));
    // The link is new at each connection, so settings and log hook are handed over again, before
    // Open so that they already hold for it.
    link_->Timeout = Timeout;
    link_->Retries = Retries;
    link_->OnLog = logHook_;
    link_->Open();
    // Must come before ResumePvt, which needs the features and the command protocol found here.
    Identify();
    ResumePvt();
}

// Gives 0 without a link, 1 for a working one and 2 after a timeout. The live record methods act
// on 1 alone, so a link that has timed out gets no start or stop commands.
int TGarminReceiver::LinkState() const
{
    if (!link_)
        return 0;
    return link_->TimedOut() ? 2 : 1;
}

// The hook is kept here as well as on the link, because the next connection makes a new link.
void TGarminReceiver::SetLogHook(TTransport::TLogEvent Hook)
{
    logHook_ = std::move(Hook);
    if (link_)
        link_->OnLog = logHook_;
}

void TGarminReceiver::SetPvtHook(TPvtEvent Hook)
{
    onPvt_ = std::move(Hook);
    // During an operation no command may slip in between; the ResumePvt that follows it picks up
    // the new hook. An empty hook makes ResumePvt stop the live records.
    if (!busy_)
        ResumePvt();
}

void TGarminReceiver::CheckReady() const
{
    if (!link_ || !link_->Active())
        throw EGarmin(QStringLiteral("Garmin receiver not ready."));
}

void TGarminReceiver::CheckIdle() const
{
    if (busy_)
        throw EGarmin(QString::fromLatin1(SGarminBusy));
}

// Rows of kPacketIds follow TGarminPacketKind and columns the link protocol. The identification
// packets use the basic column, since they are needed before the link protocol is known. A result
// of 0 means that this link has no such packet.
uint16_t TGarminReceiver::PacketId(TGarminPacketKind Kind) const
{
    if (Kind >= pkProtocolArray && Kind <= pkProductData)
        return kPacketIds[Kind][0];
    if (HasProtocol(L001))
        return kPacketIds[Kind][1];
    if (HasProtocol(L002))
        return kPacketIds[Kind][2];
    throw Exception(QStringLiteral("Intern: Kann PacketID nicht ermitteln; Unbekanntes Link-Protokoll."));
}

// An id alone is ambiguous: 35 stands in row 7 for L001 but in row 5 for L002, so the column must
// follow the device's link protocol. Basic ids are tried first and work without one. An id found
// in neither column gives pkNone.
TGarminPacketKind TGarminReceiver::PacketKind(uint16_t Id) const
{
    for (int k = pkProtocolArray; k < pkCount; ++k)
        if (kPacketIds[k][0] == Id)
            return TGarminPacketKind(k);
    int column = 0;
    if (HasProtocol(L001))
        column = 1;
    else if (HasProtocol(L002))
        column = 2;
    else
        throw Exception(QStringLiteral("Intern: Kann PacketID nicht ermitteln; Unbekanntes Link-Protokoll."));
    for (int k = pkProtocolArray; k < pkCount; ++k)
        if (kPacketIds[k][column] == Id)
            return TGarminPacketKind(k);
    return pkNone;
}

// The same command has different numbers in the two protocols, for instance 8 and 26 in the second
// row of kCommandIds. A010 wins if a device lists both.
uint16_t TGarminReceiver::CommandId(TGarminCommand Command) const
{
    if (HasProtocol(A010))
        return kCommandIds[Command][0];
    if (HasProtocol(A011))
        return kCommandIds[Command][1];
    throw Exception(QStringLiteral("Intern: Kann CommandID nicht ermitteln; Unbekanntes Command-Protokoll."));
}

// Looks at the first entry for the protocol. A missing protocol and a slot out of range both give
// dtUnknown, so callers may ask without testing first.
TGarminDataType TGarminReceiver::DataType(TGarminProtocol Protocol, int Slot) const
{
    for (const TGarminCapability& c : capabilities_)
        if (c.Protocol == Protocol)
            return Slot >= 0 && Slot < MaxCapabilityDataTypes ? c.DataTypes[Slot] : dtUnknown;
    return dtUnknown;
}

// The packet id depends on the link protocol and the number inside on the command protocol, so
// this fails until the device has been identified.
void TGarminReceiver::SendCommand(TGarminCommand Command, bool NoAck)
{
    link_->SendWord(CommandId(Command), PacketId(pkCommand), NoAck);
}

void TGarminReceiver::AbortTransfer()
{
    // The device goes on sending until it sees the abort, and the host acknowledges every
    // record at once, so many may be queued ahead of the abort's acknowledgement; a wait
    // drops only one unwanted packet per pass and would time out behind them.
    while (link_->HasPacket())
        link_->DropFirst();
    SendCommand(cmdAbortTransfer);
}

// Does not wait. Wanted is false both for an empty queue and for a packet of another kind, and in
// the second case the packet has already been taken off the queue.
void TGarminReceiver::Receive(const std::vector<TGarminPacketKind>& Kinds, TRecord& Record)
{
    Record.Wanted = false;
    uint16_t id = 0;
    if (!link_->Pop(id, Record.Data))
        return;
    Record.Kind = PacketKind(id);
    Record.Wanted = std::find(Kinds.begin(), Kinds.end(), Record.Kind) != Kinds.end();
}

void TGarminReceiver::ReceiveWait(const std::vector<TGarminPacketKind>& Kinds, TRecord& Record)
{
    std::vector<uint16_t> ids;
    // A kind with id 0 does not exist on this link and is left out, so callers can list the packet
    // kinds of both link protocols.
    for (TGarminPacketKind k : Kinds)
        if (const uint16_t id = PacketId(k))
            ids.push_back(id);
    link_->WaitFor(ids);
    Receive(Kinds, Record);
}

// Two protocols can stand for one feature, as A200 and A201 both do for routes. Works from the
// protocol bits, so these must be complete before the call.
void TGarminReceiver::DeriveFeatures()
{
    features_ = 0;
    const std::pair<TGarminProtocol, uint16_t> bits[] = {
        {A100, gfWaypoints}, {A200, gfRoutes},   {A201, gfRoutes},   {A300, gfTrackLogs},
        {A301, gfTrackLogs}, {A400, gfProximity}, {A500, gfAlmanac}, {A600, gfDateTime},
        {A700, gfPosition},  {A800, gfPvt},
    };
    for (const auto& [p, bit] : bits)
        if (HasProtocol(p))
            features_ |= bit;
}

void TGarminReceiver::Identify()
{
    CheckReady();
    TBusy busy(*this);
    // Old results go first, so a failure on the way cannot leave the features of an earlier device
    // in force. It also makes the id lookups fall back on the basic column.
    productId_ = -1;
    description_.clear();
    capabilities_.clear();
    protocols_ = 0;
    features_ = 0;

    link_->Send(PacketId(pkProductRequest), {});
    TRecord r;
    ReceiveWait({pkProductData}, r);
    const TGarminProductData product = DecodeProductData(r.Data);
    productId_ = product.ProductId;
    softwareVersion_ = product.SoftwareVersion;
    description_ = product.Description;

    TGarminCapabilities table;
    bool fromArray = true;
    try {
        // The protocol list is optional: a device that sends none lets this wait time out, and the
        // product table takes its place. Other errors end the identification.
        ReceiveWait({pkProtocolArray}, r);
    } catch (const EGarminTimedOut&) {
        fromArray = false;
    }
    if (fromArray) {
        table = DecodeProtocolArray(r.Data);
    } else if (!LookupProduct(productId_, softwareVersion_, table)) {
        throw EGarmin(QStringLiteral("Unknown Garmin product! (ID: %1)").arg(productId_));
    }
    if (table.size() > size_t(MaxCapabilities))
        table.resize(MaxCapabilities);
    capabilities_ = std::move(table);
    for (const TGarminCapability& c : capabilities_)
        if (c.Protocol <= 31)
            protocols_ |= 1u << c.Protocol;
    DeriveFeatures();
}

void TGarminReceiver::PausePvt()
{
    if (LinkState() != 1 || !(features_ & gfPvt))
        return;
    // The timer stops before the command goes out. When disconnecting, busy_ is not set, so a tick
    // during the exchange would otherwise start reading packets.
    timer_->SetEnabled(false);
    SendCommand(cmdStopPvt);
}

// Also runs when live records were never started: without a hook the device is told to stop, and
// the timer is left off.
void TGarminReceiver::ResumePvt()
{
    if (LinkState() != 1 || !(features_ & gfPvt))
        return;
    SendCommand(onPvt_ ? cmdStartPvt : cmdStopPvt);
    timer_->SetEnabled(bool(onPvt_));
}

void TGarminReceiver::PvtTimer()
{
    // A tick that the event loop runs during a wait would take the transfer's packets.
    if (LinkState() != 1 || busy_)
        return;
    bool have = false;
    TRecord last;
    // Empties the queue and keeps the newest record, so of three waiting records just the third is
    // reported. The loop ends at an empty queue or at the first packet of another kind, which is
    // dropped.
    for (;;) {
        TRecord r;
        Receive({pkPvt}, r);
        if (!r.Wanted)
            break;
        last = std::move(r);
        have = true;
    }
    if (have)
        ReportPvt(DecodePvt(last.Data));
}

void TGarminReceiver::ReportPvt(const TGarminPvtData& Data)
{
    // Calling an empty std::function would throw, and the hook may have been taken away since the
    // record was sent.
    if (!onPvt_)
        return;
    // Stored before the hook runs, so that LastPosition can serve callers while a later transfer
    // keeps the device busy.
    lastPosition_ = {Data.Latitude, Data.Longitude};
    onPvt_(this, PvtOf(Data));
}

// The common course of the three list transfers; the callers supply the command, the packet kinds
// and what to do with a record. Returns the number the device announced, which after a cancelled
// transfer is more than the number stored.
int TGarminReceiver::Download(uint16_t Feature, const char* Unsupported, TGarminCommand Command, bool CountOnly,
                              const std::vector<TGarminPacketKind>& Kinds,
                              const std::function<void(const TRecord&)>& Store)
{
    if (!(features_ & Feature))
        throw EGarmin(QString::fromLatin1(Unsupported));
    // Live records would otherwise arrive between those of the transfer. The guard below starts
    // them again on every way out.
    PausePvt();
    TFinally resume([this] { ResumePvt(); });
    SendCommand(Command);
    TRecord r;
    ReceiveWait({pkRecords}, r);
    const int n = DecodeRecords(r.Data);
    try {
        if (CountOnly) {
            // The count is the first answer of a normal transfer, so for a count alone the
            // transfer is started and broken off at once.
            AbortTransfer();
            return n;
        }
        bool cancel = false;
        if (OnProgress)
            OnProgress(this, 0, cancel, n);
        // Made after the start call, so each start that succeeds is followed by an end, also on
        // cancel or error. On an error it runs before the abort in the handler below.
        TFinally end([this] {
            bool ignored = false;
            if (OnProgress)
                OnProgress(this, 2, ignored, 0);
        });
        int count = 0;
        for (;;) {
            ReceiveWait(Kinds, r);
            // The end is told by the closing packet and not by reaching n, so a wrong announcement
            // loses no records.
            if (r.Kind == pkTransferComplete)
                break;
            ++count;
            if (OnProgress)
                OnProgress(this, 1, cancel, count);
            // The abort empties the link's queue, but r holds its own data, so the record at hand
            // is still stored before the loop ends.
            if (cancel)
                AbortTransfer();
            Store(r);
            if (cancel)
                break;
        }
    } catch (const Exception&) {
        // The device may still be sending, for example when a record could not be decoded, and
        // must be told to stop before the next operation uses the link.
        try {
            AbortTransfer();
        } catch (const Exception&) {
            // The first error is the one to report.
        }
        throw;
    }
    return n;
}

int TGarminReceiver::GetWaypoints(std::vector<std::unique_ptr<TGarminPoint>>* Target, bool CountOnly)
{
    CheckReady();
    CheckIdle();
    TBusy busy(*this);
    // A mere count leaves the caller's list as it was.
    if (Target && !CountOnly)
        Target->clear();
    // Looked up once, as the data type is fixed by the capability table for the whole transfer.
    // Without a target the records are still decoded, so malformed ones still raise.
    const TGarminDataType type = DataType(A100, 0);
    return Download(gfWaypoints, "Transfer of waypoints not supported by device.", cmdTransferWaypoints, CountOnly,
                    {pkWaypoint, pkTransferComplete}, [&](const TRecord& r) {
                        auto p = std::make_unique<TGarminPoint>();
                        DecodePoint(r.Data, type, *p);
                        if (Target)
                            Target->push_back(std::move(p));
                    });
}

int TGarminReceiver::GetRoutes(std::vector<std::unique_ptr<TGarminRoute>>* Target, bool CountOnly)
{
    CheckReady();
    CheckIdle();
    TBusy busy(*this);
    if (Target && !CountOnly)
        Target->clear();
    // A200 wins if both are listed. Slot 0 holds the type of the header and slot 1 that of the
    // waypoints, while link records exist in A201 only, in slot 2.
    const TGarminProtocol protocol = HasProtocol(A200) ? A200 : A201;
    const TGarminDataType headerType = DataType(protocol, 0);
    const TGarminDataType pointType = DataType(protocol, 1);
    const TGarminDataType linkType = DataType(A201, 2);
    std::vector<std::unique_ptr<TGarminRoute>> scratch;
    auto& routes = Target ? *Target : scratch;
    // Points to the route that receives the next waypoints. It stays valid when the vector grows,
    // as the vector moves its unique_ptrs and not the routes.
    TGarminRoute* current = nullptr;
    return Download(gfRoutes, "Transfer of routes not supported by device.\r\n", cmdTransferRoutes, CountOnly,
                    {pkRouteHeader, pkRouteWaypoint, pkRouteLink, pkTransferComplete}, [&](const TRecord& r) {
                        switch (r.Kind) {
                        case pkRouteHeader:
                            routes.push_back(std::make_unique<TGarminRoute>(DecodeRouteHeader(r.Data, headerType)));
                            current = routes.back().get();
                            break;
                        case pkRouteWaypoint: {
                            // A waypoint that comes before any header gets a route without a name
                            // instead of being lost.
                            if (!current) {
                                routes.push_back(std::make_unique<TGarminRoute>());
                                current = routes.back().get();
                            }
                            auto p = std::make_unique<TGarminPoint>();
                            DecodePoint(r.Data, pointType, *p);
                            current->Points.push_back(std::move(p));
                            break;
                        }
                        case pkRouteLink:
                            DecodeRouteLink(r.Data, linkType);
                            break;
                        default:
                            break;
                        }
                    });
}

int TGarminReceiver::GetTrackLogs(std::vector<std::unique_ptr<TGarminTrackLog>>* Target, bool CountOnly)
{
    CheckReady();
    CheckIdle();
    TBusy busy(*this);
    if (Target && !CountOnly)
        Target->clear();
    const TGarminDataType headerType = DataType(A301, 0);
    // A300 has points only, with their type in slot 0. A301 sends headers as well, so there the
    // point type moves to slot 1.
    const TGarminDataType pointType = HasProtocol(A300) ? DataType(A300, 0) : DataType(A301, 1);
    std::vector<std::unique_ptr<TGarminTrackLog>> scratch;
    auto& tracks = Target ? *Target : scratch;
    TGarminTrackLog* current = nullptr;
    return Download(gfTrackLogs, "Transfer of track records not supported by device.", cmdTransferTrackLogs,
                    CountOnly, {pkTrackHeader, pkTrackPoint, pkTransferComplete}, [&](const TRecord& r) {
                        if (r.Kind == pkTrackHeader) {
                            tracks.push_back(std::make_unique<TGarminTrackLog>(DecodeTrackHeader(r.Data, headerType)));
                            current = tracks.back().get();
                            return;
                        }
                        if (r.Kind != pkTrackPoint)
                            return;
                        // This is the normal case for A300: no header ever comes, so all points
                        // gather in one track.
                        if (!current) {
                            tracks.push_back(std::make_unique<TGarminTrackLog>());
                            current = tracks.back().get();
                        }
                        auto p = std::make_unique<TGarminPoint>();
                        DecodePoint(r.Data, pointType, *p);
                        current->Points.push_back(std::move(p));
                    });
}

// Makes no TBusy of its own, since the three calls each run CheckIdle and would refuse. A device
// with 12 waypoints and neither routes nor tracks gives 12, -1, -1.
std::array<int, 3> TGarminReceiver::GetRecordCounts()
{
    CheckReady();
    CheckIdle();
    std::array<int, 3> counts {-1, -1, -1};
    if (features_ & gfWaypoints)
        counts[0] = GetWaypoints(nullptr, true);
    if (features_ & gfRoutes)
        counts[1] = GetRoutes(nullptr, true);
    if (features_ & gfTrackLogs)
        counts[2] = GetTrackLogs(nullptr, true);
    return counts;
}

TDateTime TGarminReceiver::GetDateTime()
{
    CheckReady();
    CheckIdle();
    if (!(features_ & gfDateTime))
        throw EGarmin(QStringLiteral("Download of date/time not supported by device."));
    // The order of the two guards matters: the live records are resumed first and the busy mark
    // falls last, so no tick can read packets in between.
    TBusy busy(*this);
    PausePvt();
    TFinally resume([this] { ResumePvt(); });
    SendCommand(cmdTransferDateTime);
    TRecord r;
    ReceiveWait({pkDateTime}, r);
    return DecodeDateTime(r.Data);
}

TGarminPosition TGarminReceiver::GetPosition()
{
    CheckReady();
    CheckIdle();
    if (!(features_ & gfPosition))
        throw EGarmin(QStringLiteral("Download of current position not supported by device.\r\n"));
    TBusy busy(*this);
    PausePvt();
    TFinally resume([this] { ResumePvt(); });
    SendCommand(cmdTransferPosition);
    TRecord r;
    ReceiveWait({pkPosition}, r);
    // Kept for callers that need a position while a transfer runs and the device cannot be asked.
    lastPosition_ = DecodePosition(r.Data);
    return lastPosition_;
}

void TGarminReceiver::PowerOff()
{
    CheckReady();
    CheckIdle();
    // Sent with NoAck, as a device that is switching off may not answer any more.
    SendCommand(cmdTurnOffPower, true);
}

void TGarminReceiver::GetProtocolList(QStringList& Lines) const
{
    Lines.clear();
    // Lines follow the order of the enum and not that of the device's list, and each protocol
    // gives one line even if listed twice.
    for (int p = prUnknown; p < prCount; ++p) {
        if (!HasProtocol(TGarminProtocol(p)))
            continue;
        QString line = ProtocolName(TGarminProtocol(p));
        for (const TGarminCapability& c : capabilities_) {
            if (c.Protocol != p)
                continue;
            QStringList types;
            for (TGarminDataType t : c.DataTypes)
                if (t != dtUnknown)
                    types << DataTypeName(t);
            if (!types.isEmpty())
                line += QStringLiteral(" [") + types.join(QStringLiteral(", ")) + u']';
            // Stops at the first entry, the same one that DataType uses, so the types shown are
            // those the transfers work with.
            break;
        }
        Lines << line;
    }
}
