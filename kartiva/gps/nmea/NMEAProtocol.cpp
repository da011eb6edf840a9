/*
 * Turns the byte stream of a GPS receiver into typed records for callbacks and reports when the
 * stream falls silent. Bytes come from the serial port through ReceiveData, or straight into Feed,
 * which cuts them into lines for HandleLine. That checks the sum, splits the fields and fills the
 * record of the sentence type; GSV data is gathered over several lines in HandleGSV. The field
 * readers give up on a line by throwing, and HandleLine catches it. lastValid_ links parsing to
 * the watchdog: HandleLine renews it, SetActive restarts it and CheckSilence measures from it.
 */
#include "kartiva/gps/nmea/NMEAProtocol.h"

#include <cmath>
#include <cstring>

using namespace platform::serial;

namespace {

// Ends the handling of a line: a required field is missing, empty or no number.
struct ELineDropped {};
// Ends it as an invalid sentence, counted as a bad checksum is: a position that is none.
struct EInvalidSentence {};

const QString& Field(const QStringList& f, qsizetype i)
{
    // A field that is absent ends the line even for the Optional readers below; they accept only
    // one that is present but empty.
    if (i >= f.size())
        throw ELineDropped{};
    return f[i];
}

double Number(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok); // always "." whatever the locale
    if (!ok || !std::isfinite(v))
        throw ELineDropped{};
    return v;
}

qint64 Integer(const QString& text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok)
        throw ELineDropped{};
    return v;
}

double Required(const QStringList& f, qsizetype i)
{
    return Number(Field(f, i));
}

double Optional(const QStringList& f, qsizetype i, double empty)
{
    const QString& t = Field(f, i);
    return t.isEmpty() ? empty : Number(t);
}

qint64 RequiredInt(const QStringList& f, qsizetype i)
{
    return Integer(Field(f, i));
}

qint64 OptionalInt(const QStringList& f, qsizetype i, qint64 empty)
{
    const QString& t = Field(f, i);
    return t.isEmpty() ? empty : Integer(t);
}

double Signed(double value, const QString& hemisphere, const char* negative)
{
    // 3352.128 with "S" becomes -3352.128, still degrees x 100 + minutes. Any other letter, or
    // none, leaves the value positive.
    return hemisphere == QLatin1String(negative) ? -value : value;
}

// A latitude (ddmm.mmmm) or longitude (dddmm.mmmm) field. Empty: no fix, the line is
// dropped. Anything that is no position on Earth (no number, negative, minutes of 60 or
// more, degrees beyond the pole or the date line) makes the sentence invalid.
double Position(const QStringList& f, qsizetype i, int maxDegrees)
{
    const QString& text = Field(f, i);
    if (text.isEmpty())
        throw ELineDropped{};
    bool ok = false;
    const double v = text.toDouble(&ok);
    // "-0" is not below 0 as a number, so the sign is looked for in the text too.
    if (!ok || !std::isfinite(v) || v < 0 || text.startsWith(u'-') || text.startsWith(u'+'))
        throw EInvalidSentence{};
    // 3352.128 splits into 33 degrees and 52.128 minutes. With a limit of 90, 9000 passes and
    // 9000.1 does not.
    const double degrees = std::floor(v / 100);
    const double minutes = v - degrees * 100;
    if (minutes >= 60 || degrees > maxDegrees || (degrees == maxDegrees && minutes > 0))
        throw EInvalidSentence{};
    return v;
}

} // namespace

TBaudRate BaudToComRate(int v)
{
    // Picks the nearest rate: each limit is the midpoint between two neighbours, such as 7200
    // between 4800 and 9600, and a value on the limit takes the higher rate. Zero and negative
    // values give 110.
    if (v < 205) return TBaudRate::br110;
    if (v < 450) return TBaudRate::br300;
    if (v < 900) return TBaudRate::br600;
    if (v < 1800) return TBaudRate::br1200;
    if (v < 3600) return TBaudRate::br2400;
    if (v < 7200) return TBaudRate::br4800;
    if (v < 12000) return TBaudRate::br9600;
    if (v < 16800) return TBaudRate::br14400;
    if (v < 28800) return TBaudRate::br19200;
    if (v < 47200) return TBaudRate::br38400;
    if (v < 56800) return TBaudRate::br56000;
    if (v < 86400) return TBaudRate::br57600;
    if (v < 121600) return TBaudRate::br115200;
    if (v < 192000) return TBaudRate::br128000;
    return TBaudRate::br256000;
}

TDataBits DataBitsToCom(int Value)
{
    // Only the low byte counts: 263 is taken as 7, and -1 as 255, which gives eight bits.
    const uint8_t v = uint8_t(Value);
    if (v <= 5) return TDataBits::db5;
    if (v == 6) return TDataBits::db6;
    if (v == 7) return TDataBits::db7;
    return TDataBits::db8;
}

TParity ParityToCom(int Value)
{
    switch (Value) {
    case 0: return TParity::None;
    case 1: return TParity::Odd;
    case 2: return TParity::Even;
    case 3: return TParity::Mark;
    default: return TParity::Space;
    }
}

TStopBits StopBitsToCom(int Value)
{
    // Everything but 1 and 2, including 0, means one and a half stop bits.
    return Value == 1 ? TStopBits::One : Value == 2 ? TStopBits::Two : TStopBits::OnePointFive;
}

TNMEAProtocol::TNMEAProtocol() : clock_(&LocalNow)
{
    // All bits set makes a signed ID read -1, the value HandleGSV also stores for an empty ID
    // field, so channels not received look unused.
    std::memset(&gsv_, 0xFF, sizeof gsv_);
    watchdog_.setInterval(100);
    QObject::connect(&watchdog_, &QTimer::timeout, this, [this] { CheckSilence(); });
}

TNMEAProtocol::TNMEAProtocol(const QString& Port, int BaudRate, int DataBits, int Parity, int StopBits)
    : TNMEAProtocol()
{
    // The port is only set up here; SetActive opens it.
    port_ = std::make_unique<TSerialPort>(
        Port, TSerialSettings{BaudToComRate(BaudRate), DataBitsToCom(DataBits), ParityToCom(Parity),
                              StopBitsToCom(StopBits)});
    port_->OnRxChar = [this](TSerialPort*) { ReceiveData(); };
}

TNMEAProtocol::~TNMEAProtocol()
{
    // The port's callback and the timer both lead back into this object, so they are ended before
    // its members go.
    watchdog_.stop();
    port_.reset();
}

void TNMEAProtocol::SetActive(bool Value)
{
    if (port_) {
        if (Value)
            port_->Open();
        else
            port_->Close();
    }
    // Silence is counted from now, so time spent inactive cannot trigger a timeout right after a
    // start.
    lastValid_ = clock_();
    active_ = Value;
    if (Value)
        watchdog_.start();
    else
        watchdog_.stop();
}

void TNMEAProtocol::ReceiveData()
{
    if (port_)
        Feed(port_->ReadAll());
}

void TNMEAProtocol::Feed(const QByteArray& Chunk)
{
    // A chunk may end anywhere in a line; the unfinished rest stays in the buffer for the next
    // call.
    buffer_ += Chunk;
    qsizetype start = 0;
    for (qsizetype i = 0; i < buffer_.size(); ++i) {
        const char c = buffer_[i];
        if (c != '\r' && c != '\n')
            continue;
        // Skips empty lines. One arises when a chunk ends on CR and its LF comes with the next
        // chunk.
        if (i > start)
            HandleLine(QString::fromLatin1(buffer_.constData() + start, i - start));
        // CR LF is one line end; a lone CR or LF is one too.
        if (c == '\r' && i + 1 < buffer_.size() && buffer_[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    buffer_.remove(0, start);
    // An unterminated line longer than any sentence is noise: keep only the text from its
    // last "$" on, where the next sentence may be starting.
    if (buffer_.size() > MaxLineBuffer) {
        // If even the text from the last "$" is too long, it is no sentence either and everything
        // goes.
        const qsizetype last = buffer_.lastIndexOf('$');
        if (last < 0 || buffer_.size() - last > MaxLineBuffer)
            buffer_.clear();
        else
            buffer_.remove(0, last);
    }
}

bool TNMEAProtocol::IsChecksumValid(const QString& Line)
{
    const qsizetype star = Line.indexOf(u'*');
    if (star < 0)
        return false;
    // Everything after the "*" must be the sum, in one or two hex digits of either case; further
    // text makes the line invalid.
    const QString digits = Line.mid(star + 1);
    if (digits.isEmpty() || digits.size() > 2)
        return false;
    bool ok = false;
    const uint expected = digits.toUInt(&ok, 16);
    if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-'))
        return false;
    // The sum covers what lies between "$" and "*": for "$GP*17", 0x47 xor 0x50 is 0x17.
    uint sum = 0;
    for (qsizetype i = 1; i < star; ++i)
        sum ^= Line[i].unicode() & 0xFF;
    return sum == expected;
}

void TNMEAProtocol::HandleLine(const QString& Line)
{
    if (Line.size() < 6 || Line[0] != u'$')
        return;
    const TDateTime before = lastValid_;
    try {
        // Called before the checksum test, so this callback also sees lines that are then counted
        // as invalid.
        if (OnSentence)
            OnSentence(this, Line);
        if (!IsChecksumValid(Line)) {
            ++invalidLines_;
            return;
        }
        // Renewed before the fields are read, so a sentence with no handler, with empty required
        // fields or with status V still shows that the receiver is alive.
        lastValid_ = clock_();
        QStringList f;
        QString field;
        // The "*" separates too, so the checksum digits always form the last field; HandleGSV
        // relies on that.
        for (const QChar c : Line) {
            if (c == u',' || c == u'*') {
                f << field;
                field.clear();
            } else {
                field += c;
            }
        }
        f << field;
        // Skips "$" and the two talker letters, so "$GPGGA" and "$GNGGA" are handled alike.
        const QString type = f[0].mid(3, 3);
        if (type == u"GGA" && OnGGA) {
            TGGAData d {};
            d.Time = Required(f, 1);
            d.Latitude = Signed(Position(f, 2, 90), Field(f, 3), "S");
            d.Longitude = Signed(Position(f, 4, 180), Field(f, 5), "W");
            d.Quality = uint8_t(RequiredInt(f, 6));
            d.SatsUsed = uint8_t(RequiredInt(f, 7));
            d.Altitude = float(Optional(f, 9, 0));
            d.DGPSAge = float(Optional(f, 13, 0));
            // -1 stands for no station, since 0 could be a real number in this field.
            d.DGPSStation = int32_t(OptionalInt(f, 14, -1));
            OnGGA(this, d);
        } else if (type == u"GSA" && OnGSA) {
            TGSAData d {};
            const QString& mode = Field(f, 1);
            if (mode.isEmpty())
                return;
            d.Mode = char(mode[0].toLatin1());
            d.FixType = uint8_t(RequiredInt(f, 2));
            // Empty slots are kept as -1, so each ID stays at the position it had in the sentence.
            for (int i = 0; i < 12; ++i)
                d.SatIDs[i] = int16_t(OptionalInt(f, 3 + i, -1));
            d.PDOP = float(Optional(f, 15, 0));
            d.HDOP = float(Optional(f, 16, 0));
            d.VDOP = float(Optional(f, 17, 0));
            OnGSA(this, d);
        } else if (type == u"GSV" && OnGSV) {
            HandleGSV(f);
        } else if (type == u"VTG" && OnVTG) {
            TVTGData d {};
            d.TrackTrue = float(Optional(f, 1, 0));
            d.TrackMagnetic = float(Optional(f, 3, 0));
            d.SpeedKnots = float(Optional(f, 5, 0));
            d.SpeedKmh = float(Optional(f, 7, 0));
            OnVTG(this, d);
        } else if (type == u"RMC" && OnRMC) {
            // Status V: the receiver says its position is not valid.
            if (Field(f, 2) == u"V")
                return;
            TRMCData d {};
            d.Time = Required(f, 1);
            d.Latitude = Signed(Position(f, 3, 90), Field(f, 4), "S");
            d.Longitude = Signed(Position(f, 5, 180), Field(f, 6), "W");
            d.SpeedKnots = float(Optional(f, 7, 0));
            d.Track = float(Optional(f, 8, 0));
            d.Date = int32_t(RequiredInt(f, 9));
            OnRMC(this, d);
        }
    } catch (const ELineDropped&) {
    } catch (const EInvalidSentence&) {
        // As a line with a bad checksum: it keeps nothing alive.
        lastValid_ = before;
        ++invalidLines_;
    } catch (const std::exception&) {
        // A handler's failure ends this line only; the stream goes on.
    }
}

void TNMEAProtocol::HandleGSV(const QStringList& f)
{
    const qint64 messages = RequiredInt(f, 1);
    const qint64 message = RequiredInt(f, 2);
    // A first message starts a new set, so satellites from the previous one do not linger.
    if (message == 1)
        std::memset(&gsv_, 0xFF, sizeof gsv_);
    // Messages must come in order. If 3 follows 1, the expected number falls back to 1 and the
    // rest of the set is ignored until a new message 1. That message also passes here after a
    // complete set, when the expected number is one past the last.
    if (expectedGSVMessage_ != message) {
        expectedGSVMessage_ = 1;
        if (expectedGSVMessage_ != message)
            return;
    }
    gsv_.SatsInView = uint8_t(RequiredInt(f, 3));
    // A group is the four fields 4i .. 4i+3 before the checksum field; a last group whose
    // SNR field is missing reads SNR 0.
    const qsizetype checksumField = f.size() - 1;
    for (int i = 1; i <= 4; ++i) {
        // A group needs its ID, elevation and azimuth fields before the checksum; a shorter one
        // ends the loop.
        if (4 * i + 2 >= checksumField)
            break;
        // Message 2 with i = 1 gives slot 5. Slots beyond 12 are not stored, but their messages
        // still count in the order.
        const qint64 slot = (message - 1) * 4 + i;
        const int16_t prn = int16_t(OptionalInt(f, 4 * i, -1));
        const int16_t elevation = int16_t(OptionalInt(f, 4 * i + 1, 0));
        const int16_t azimuth = int16_t(OptionalInt(f, 4 * i + 2, 0));
        const uint8_t snr = 4 * i + 3 < checksumField ? uint8_t(OptionalInt(f, 4 * i + 3, 0)) : 0;
        if (slot >= 1 && slot <= 12)
            gsv_.Channels[slot - 1] = {prn, elevation, azimuth, snr};
    }
    ++expectedGSVMessage_;
    // The handler gets the set only with its last message, so it never sees one that is half
    // gathered.
    if (message == messages)
        OnGSV(this, gsv_);
}

void TNMEAProtocol::CheckSilence()
{
    if (!OnTimeOut || TimeOut <= 0)
        return;
    // The difference is in days. Rounding to milliseconds first keeps a tiny floating-point error
    // from turning 6.000 seconds into 5.
    const qint64 seconds = std::llround((clock_() - lastValid_) * 86400000.0) / 1000;
    // With TimeOut 5, 5.9 seconds count as 5 and do not fire; 6 seconds do. lastValid_ is left
    // alone, so the call repeats at each tick while the silence lasts.
    if (seconds > TimeOut)
        OnTimeOut(this);
}
