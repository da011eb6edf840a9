/*
 * Carries packets to and from a Garmin device over a serial port or USB. In both transports a
 * reader thread unpacks incoming bytes into one locked queue, while the caller's side waits on
 * that queue and pops from it. Serial packets are framed with doubled DLE bytes and a checksum,
 * and are sent again when no acknowledgement comes; USB packets have a plain header and need a
 * session before the first application packet. A transport must be active before it can send. Log
 * entries collect under their own lock and are delivered in batches through the event loop.
 */
#include "kartiva/gps/garmin/GarminTransport.h"

#include "platform/serial/SerialPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

#include <algorithm>
#include <chrono>

const char* const SGarminTimedOut = "Timeout while waiting for answer from Garmin device.";
// This text is UTF-8 and has to be converted with fromUtf8; fromLatin1 would garble the umlaut.
const char* const SNoGarminUsbDevice = "Kein Garmin-USB-Gerät gefunden.";

using platform::serial::TSerialPort;
using platform::usb::GarminUsbLink;

namespace {

void AppendStuffed(QByteArray& out, uint8_t b)
{
    out.append(char(b));
    if (b == DLE)
        out.append(char(DLE));
}

uint16_t Le16(const QByteArray& b, int at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

uint32_t Le32(const QByteArray& b, int at)
{
    return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16;
}

void PutLe16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// What a finished frame's un-doubled inner bytes (id, size, data, checksum) hold.
TSerialFrame Evaluate(const QByteArray& inner)
{
    TSerialFrame f;
    // Feed starts inner with the id, so this byte exists even in the shortest frame. It is set for
    // bad frames too, because the refusal has to name it.
    f.Id = uint8_t(inner[0]);
    f.Unstuffed = char(DLE) + inner + char(DLE) + char(ETX);
    // The size byte counts only the data; id, size and checksum add three, so 2 data bytes make an
    // inner of 5.
    if (inner.size() < 3 || inner.size() != uint8_t(inner[1]) + 3) {
        f.Kind = TSerialFrame::BadLength;
        return f;
    }
    uint8_t sum = 0;
    for (const char c : inner)
        sum = uint8_t(sum + uint8_t(c));
    if (sum != 0) {
        f.Kind = TSerialFrame::BadChecksum;
        return f;
    }
    f.Data = inner.mid(2, inner.size() - 3);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Serial framing

QByteArray AckData(uint8_t Id)
{
    QByteArray data(2, '\0');
    data[0] = char(Id);
    return data;
}

// Id 10 with the data bytes 100 and 0 sums to 10 + 2 + 100 + 0 = 112 and gives 144. With the
// checksum the total is 256, which is 0 in one byte, and Evaluate tests for that.
uint8_t SerialChecksum(uint8_t Id, const QByteArray& Data)
{
    uint8_t sum = uint8_t(Id + uint8_t(Data.size()));
    for (const char c : Data)
        sum = uint8_t(sum + uint8_t(c));
    return uint8_t(-sum);
}

// The size travels in one byte, so Data may have at most 255 bytes. Size and checksum are computed
// from the plain bytes and are themselves doubled when they equal DLE.
QByteArray BuildSerialFrame(uint8_t Id, const QByteArray& Data)
{
    QByteArray out;
    out.reserve(6 + 2 * Data.size());
    out.append(char(DLE));
    out.append(char(Id)); // the id is never doubled
    AppendStuffed(out, uint8_t(Data.size()));
    for (const char c : Data)
        AppendStuffed(out, uint8_t(c));
    AppendStuffed(out, SerialChecksum(Id, Data));
    out.append(char(DLE));
    out.append(char(ETX));
    return out;
}

// An unfinished frame stays in buffer_ and is parsed again from its DLE on the next call. A frame
// may therefore arrive in several pieces, and one call may return none or several.
std::vector<TSerialFrame> TSerialDeframer::Feed(const QByteArray& Bytes)
{
    std::vector<TSerialFrame> frames;
    buffer_ += Bytes;
    for (;;) {
        const qsizetype start = buffer_.indexOf(char(DLE));
        if (start < 0) {
            buffer_.clear();
            break;
        }
        buffer_.remove(0, start);
        if (buffer_.size() < 2)
            break;
        QByteArray inner(1, buffer_[1]);
        qsizetype i = 2, end = -1;
        bool broken = false;
        while (i < buffer_.size() && end < 0 && !broken) {
            const uint8_t b = uint8_t(buffer_[i]);
            if (b != DLE) {
                inner.append(char(b));
                ++i;
            } else if (i + 1 >= buffer_.size()) {
                break; // the byte after this DLE has not come yet
            } else if (uint8_t(buffer_[i + 1]) == DLE) {
                inner.append(char(DLE));
                i += 2;
            } else if (uint8_t(buffer_[i + 1]) == ETX) {
                end = i + 2;
            } else {
                broken = true;
            }
        }
        if (end >= 0) {
            frames.push_back(Evaluate(inner));
            buffer_.remove(0, end);
            continue;
        }
        // No frame can start here: look for the next DLE.
        if (broken || buffer_.size() > MaxFrameSize) {
            // Removing just the leading DLE keeps the later bytes, among which a real frame can
            // start. The size limit above stops noise without an end mark from filling the buffer.
            buffer_.remove(0, 1);
            continue;
        }
        break;
    }
    return frames;
}

// ---------------------------------------------------------------------------------------
// USB packets

QByteArray BuildUsbPacket(uint8_t Type, uint16_t Id, const QByteArray& Data)
{
    // The header takes 12 bytes: type, 3 zeros, id at offset 4, 2 zeros and the data size at
    // offset 8. Numbers go low byte first, so a size of 300 is sent as 2C 01 00 00.
    QByteArray out;
    out.reserve(UsbHeaderSize + Data.size());
    out.append(char(Type));
    out.append(3, '\0');
    PutLe16(out, Id);
    out.append(2, '\0');
    const uint32_t size = uint32_t(Data.size());
    PutLe16(out, uint16_t(size & 0xFFFF));
    PutLe16(out, uint16_t(size >> 16));
    out += Data;
    return out;
}

bool ParseUsbPacket(const QByteArray& Bytes, uint8_t& Type, uint16_t& Id, QByteArray& Data)
{
    if (Bytes.size() < UsbHeaderSize)
        return false;
    const uint32_t size = Le32(Bytes, 8);
    // The sizes must agree exactly: a truncated packet and one with extra bytes are both refused,
    // and the output arguments stay untouched.
    if (uint64_t(size) != uint64_t(Bytes.size() - UsbHeaderSize))
        return false;
    Type = uint8_t(Bytes[0]);
    Id = Le16(Bytes, 4);
    Data = Bytes.mid(UsbHeaderSize);
    return true;
}

// ---------------------------------------------------------------------------------------
// TTransport

TTransport::TTransport() : logContext_(std::make_unique<QObject>()) {}

TTransport::~TTransport() = default;

void TTransport::SetActive(bool Value)
{
    if (Value != Active())
        DoSetActive(Value);
}

void TTransport::SendWord(uint16_t Value, uint16_t Id, bool NoAck)
{
    QByteArray data;
    PutLe16(data, Value);
    Send(Id, data, NoAck);
}

// Pending events, FlushLog among them, can run here, so callers must expect other handlers to be
// entered during a wait.
void TTransport::Idle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

// Drops packets from the front until one with a wanted id is there, and leaves that one in the
// queue for Pop. The queue is checked before the clock, so a packet already waiting at the front
// is found even when the time is up. The lock ends before Idle, or the reader thread could not add
// the awaited packet.
void TTransport::WaitFor(const std::vector<uint16_t>& Ids)
{
    timedOut_ = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            QMutexLocker lock(&queueLock_);
            if (!queue_.empty()) {
                if (std::find(Ids.begin(), Ids.end(), queue_.front().Id) != Ids.end())
                    return;
                queue_.pop_front();
            }
        }
        if (clock.elapsed() > qint64(Timeout))
            RaiseTimeout();
        Idle();
    }
}

bool TTransport::HasPacket() const
{
    QMutexLocker lock(&queueLock_);
    return !queue_.empty();
}

int TTransport::PeekId() const
{
    QMutexLocker lock(&queueLock_);
    return queue_.empty() ? -1 : queue_.front().Id;
}

bool TTransport::Pop(uint16_t& Id, QByteArray& Data)
{
    QMutexLocker lock(&queueLock_);
    if (queue_.empty())
        return false;
    Id = queue_.front().Id;
    Data = std::move(queue_.front().Data);
    queue_.pop_front();
    return true;
}

void TTransport::DropFirst()
{
    QMutexLocker lock(&queueLock_);
    if (!queue_.empty())
        queue_.pop_front();
}

void TTransport::RaiseTimeout()
{
    timedOut_ = true;
    throw EGarminTimedOut(QString::fromLatin1(SGarminTimedOut));
}

void TTransport::Enqueue(uint16_t Id, QByteArray Data)
{
    QMutexLocker lock(&queueLock_);
    queue_.push_back({Id, std::move(Data)});
}

void TTransport::ClearQueue()
{
    QMutexLocker lock(&queueLock_);
    queue_.clear();
}

void TTransport::NotifyLog(int Direction, const QByteArray& Data)
{
    bool first;
    {
        std::lock_guard lock(logLock_);
        first = log_.empty();
        log_.emplace_back(Direction, Data);
    }
    // One hand-over per batch; a link destroyed before it runs takes the call with it.
    if (first)
        QMetaObject::invokeMethod(logContext_.get(), [this] { FlushLog(); }, Qt::QueuedConnection);
}

void TTransport::FlushLog()
{
    std::vector<std::pair<int, QByteArray>> entries;
    {
        std::lock_guard lock(logLock_);
        // Swapping lets OnLog run without the lock, so a handler that sends, and thereby logs,
        // does not block itself. It also leaves log_ empty, which makes the next entry post a new
        // call.
        entries.swap(log_);
    }
    if (OnLog)
        for (const auto& [direction, data] : entries)
            OnLog(this, direction, data);
}

// ---------------------------------------------------------------------------------------
// TSerialTransport

TSerialTransport::TSerialTransport() : TSerialTransport(QStringLiteral("/dev/ttyS0")) {}

TSerialTransport::TSerialTransport(QString PortName) : portName_(std::move(PortName)) {}

TSerialTransport::~TSerialTransport()
{
    // Has to happen in this destructor: in the base destructor the port and this class's
    // DoSetActive are already gone.
    Close();
}

bool TSerialTransport::Active() const
{
    return port_ && port_->IsOpen();
}

void TSerialTransport::DoSetActive(bool Value)
{
    if (!Value) {
        std::unique_ptr<TSerialPort> old;
        {
            // The port is taken out under the lock but destroyed outside it. The reader thread may
            // be waiting for writeLock_ in WriteFrame to acknowledge a frame, and joining it with
            // the lock held would deadlock.
            std::lock_guard lock(writeLock_);
            old = std::move(port_);
        }
        old.reset(); // joins the reader thread
        return;
    }
    auto port = std::make_unique<TSerialPort>(portName_);
    port->SetEventMode(TSerialPort::TEventMode::ReaderThread);
    port->OnData = [this](TSerialPort*, const QByteArray& bytes) { PortRxChar(bytes); };
    deframer_ = TSerialDeframer();
    ClearQueue();
    TSerialPort* opened = port.get();
    {
        std::lock_guard lock(writeLock_);
        // Stored before Open, because the reader thread may have to acknowledge a frame as soon as
        // the port is open.
        port_ = std::move(port);
    }
    try {
        opened->Open();
    } catch (...) {
        DoSetActive(false);
        throw;
    }
}

void TSerialTransport::WriteFrame(uint8_t Id, const QByteArray& Data)
{
    const QByteArray frame = BuildSerialFrame(Id, Data);
    {
        // The caller's packets and the reader's acknowledgements come from different threads; the
        // lock keeps their frames apart and the port alive during the write.
        std::lock_guard lock(writeLock_);
        if (!port_)
            throw EGarmin(QStringLiteral("Garmin receiver not ready."));
        // Logged before it goes out: the answer can arrive and be logged before Write returns.
        NotifyLog(0, frame);
        port_->Write(frame);
    }
}

void TSerialTransport::Send(uint16_t Id, const QByteArray& Data, bool NoAck)
{
    const uint8_t id = uint8_t(Id);
    const bool unanswered = NoAck || id == PidAck || id == PidNak;
    bool delivered = false;
    int transmissions = 0;
    do {
        WriteFrame(id, Data);
        ++transmissions;
        if (unanswered) {
            delivered = true;
            break;
        }
        try {
            WaitFor({PidAck, PidNak});
        } catch (const EGarminTimedOut&) {
            // In a do-while loop this goes to the condition, so a timeout uses up one of the
            // Retries transmissions.
            continue;
        }
        uint16_t answer = 0;
        QByteArray data;
        // An acknowledgement counts only if its first data byte names the id just sent; a refusal,
        // or one for another id, leads to a new transmission.
        if (Pop(answer, data))
            delivered = answer == PidAck && !data.isEmpty() && uint8_t(data[0]) == id;
    } while (!delivered && transmissions < Retries);
    if (!delivered)
        RaiseTimeout();
}

// Runs on the reader thread. A bad frame is refused and dropped, a good one acknowledged and then
// queued. Incoming acknowledgements and refusals are queued without a reply, since Send waits for
// them there.
void TSerialTransport::PortRxChar(const QByteArray& Bytes)
{
    for (TSerialFrame& f : deframer_.Feed(Bytes)) {
        NotifyLog(1, f.Unstuffed);
        const QByteArray answer = AckData(f.Id);
        try {
            if (f.Kind != TSerialFrame::Good) {
                WriteFrame(uint8_t(PidNak), answer);
                continue;
            }
            if (f.Id != PidAck && f.Id != PidNak)
                WriteFrame(uint8_t(PidAck), answer);
        } catch (const Exception&) {
            // A port that fails here fails the caller's next write or wait as well.
        }
        if (f.Kind == TSerialFrame::Good)
            Enqueue(f.Id, std::move(f.Data));
    }
}

// ---------------------------------------------------------------------------------------
// TUsbTransport

TUsbThread::TUsbThread(TUsbTransport& Owner) : owner_(Owner), thread_([this] { Execute(); }) {}

TUsbThread::~TUsbThread()
{
    StopUsbThread();
    WaitFor();
}

void TUsbThread::StopUsbThread()
{
    // The flag is set before the cancel, so a loop woken from its read finds it and starts no
    // further read.
    terminated_ = true;
    owner_.link_->Cancel();
}

void TUsbThread::WaitFor()
{
    if (thread_.joinable())
        thread_.join();
}

void TUsbThread::Collect(QByteArray& Collected, bool& Stopped)
{
    for (;;) {
        const platform::usb::TInterruptResult r = owner_.link_->InterruptIn(64);
        if (r.Cancelled) {
            Stopped = true;
            return;
        }
        Collected += r.Data;
        // A read shorter than 64 bytes ends the packet: 100 bytes come as 64 and 36, 128 bytes as
        // 64, 64 and 0.
        if (r.Data.size() != 64)
            return;
    }
}

void TUsbThread::Execute()
{
    try {
        while (!terminated_) {
            QByteArray collected;
            bool stopped = false;
            Collect(collected, stopped);
            if (stopped || terminated_)
                break;
            if (collected.isEmpty())
                continue;
            owner_.Received(collected);
            uint8_t type = 0;
            uint16_t id = 0;
            QByteArray data;
            // Only the data-available notice switches to the bulk pipe. That pipe is read until an
            // empty transfer, then the loop returns to the interrupt pipe.
            if (!ParseUsbPacket(collected, type, id, data) || type != UsbProtocolLayer || id != PidDataAvailable)
                continue;
            while (!terminated_) {
                const std::optional<QByteArray> bulk = owner_.link_->BulkIn(4096, int(owner_.Timeout));
                if (!bulk)
                    owner_.RaiseTimeout();
                if (bulk->isEmpty())
                    break;
                owner_.Received(*bulk);
            }
        }
    } catch (const std::exception&) {
        // The link stays open but delivers nothing more; every later wait times out
        // until it is closed and opened again.
    }
    finished_ = true;
}

TUsbTransport::TUsbTransport(std::unique_ptr<GarminUsbLink> Link)
    : link_(Link ? std::move(Link) : platform::usb::CreateLibUsbGarminLink())
{
}

TUsbTransport::~TUsbTransport()
{
    Close();
}

void TUsbTransport::DoSetActive(bool Value)
{
    if (!Value) {
        if (thread_) {
            // The thread reads from the link, so it has to be stopped and joined before the link
            // is closed.
            thread_->StopUsbThread();
            thread_->WaitFor();
            thread_.reset();
        }
        link_->Close();
        active_ = false;
        sessionStarted_ = false;
        return;
    }
    uint32_t size = 0;
    if (!link_->Open(size))
        throw EGarmin(QString::fromUtf8(SNoGarminUsbDevice));
    try {
        // SendUsbPacket takes the remainder by the packet size, so 0 must not get through.
        if (size == 0)
            throw EGarmin(QStringLiteral("Invalid USB packet size 0."));
        packetSize_ = size;
        sessionStarted_ = false;
        ClearQueue();
        // Started last, as the thread runs at once and may queue packets that a later ClearQueue
        // would lose.
        thread_ = std::make_unique<TUsbThread>(*this);
    } catch (...) {
        link_->Close();
        throw;
    }
    active_ = true;
}

void TUsbTransport::SetSessionStarted()
{
    sessionStarted_ = true;
}

void TUsbTransport::Received(const QByteArray& Bytes)
{
    NotifyLog(1, Bytes);
    uint8_t type = 0;
    uint16_t id = 0;
    QByteArray data;
    // A packet whose header disagrees with what arrived is dropped.
    if (!ParseUsbPacket(Bytes, type, id, data))
        return;
    if (type == UsbApplicationLayer)
        Enqueue(id, std::move(data));
    else if (type == UsbProtocolLayer && id == PidSessionStarted)
        SetSessionStarted();
}

// With a packet size of 64, 52 data bytes and the 12-byte header fill the packet exactly, so an
// empty write has to follow.
void TUsbTransport::SendUsbPacket(uint8_t Type, uint16_t Id, const QByteArray& Data)
{
    if (!active_)
        throw EGarmin(QStringLiteral("Garmin receiver not ready."));
    const QByteArray packet = BuildUsbPacket(Type, Id, Data);
    NotifyLog(0, packet);
    if (!link_->Write(packet, int(Timeout)))
        RaiseTimeout();
    // The device takes a transfer that fills its last packet as unfinished without it.
    if (packet.size() % qsizetype(packetSize_) == 0 && !link_->Write(QByteArray(), int(Timeout)))
        RaiseTimeout();
}

// The third argument has no effect, as no acknowledgement is awaited here. The first send after
// activation starts a session: the USB thread sets sessionStarted_ when the device's reply
// arrives, and the loop polls for it until Timeout has passed.
void TUsbTransport::Send(uint16_t Id, const QByteArray& Data, bool)
{
    if (!sessionStarted_) {
        SendUsbPacket(UsbProtocolLayer, PidStartSession, {});
        QElapsedTimer clock;
        clock.start();
        while (!sessionStarted_) {
            if (clock.elapsed() > qint64(Timeout))
                RaiseTimeout();
            Idle();
        }
    }
    SendUsbPacket(UsbApplicationLayer, Id, Data);
}
