/*
 * Wraps the SANE C calls in objects whose lifetimes keep them in order. Start hands out one shared
 * SaneLibrary and each ScannerSession holds a reference to it, so the library outlives the handles
 * opened through sessions. Options are addressed by name: a read or write looks the option up anew
 * and converts between SANE words and double or QString. A scan runs as Start, Parameters,
 * ReadFrame, repeated for each further frame, and Cancel ends it.
 */
#include "platform/acquire/Scanners.h"

#include <QMutex>

#include <sane/sane.h>

#include <cmath>
#include <vector>

namespace platform::acquire {

namespace {

QMutex& LibraryMutex()
{
    static QMutex mutex;
    return mutex;
}
// Held weakly, so this slot does not keep SANE running; once the last owner lets go, lock() gives
// null and Start initialises again.
std::weak_ptr<SaneLibrary>& CurrentLibrary()
{
    static std::weak_ptr<SaneLibrary> library;
    return library;
}

QString Latin(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

QString SaneStatusText(int Status)
{
    return QString::fromUtf8(sane_strstatus(SANE_Status(Status)));
}

// The lock covers both the check and sane_init, so two threads calling at once cannot both
// initialise. A failed start stores nothing, and the next call tries again.
std::shared_ptr<SaneLibrary> SaneLibrary::Start()
{
    QMutexLocker lock(&LibraryMutex());
    if (auto running = CurrentLibrary().lock())
        return running;
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    if (status != SANE_STATUS_GOOD)
        throw EAcquireError(QStringLiteral("The scanner library cannot be started: %1").arg(SaneStatusText(status)));
    std::shared_ptr<SaneLibrary> library(new SaneLibrary);
    CurrentLibrary() = library;
    return library;
}

SaneLibrary::~SaneLibrary()
{
    sane_exit();
}

QList<ScannerInfo> SaneLibrary::Devices()
{
    const SANE_Device** list = nullptr;
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        throw EAcquireError(QStringLiteral("The scanners cannot be listed: %1").arg(SaneStatusText(status)));
    QList<ScannerInfo> result;
    for (int i = 0; list && list[i]; ++i) {
        ScannerInfo info{Latin(list[i]->name), Latin(list[i]->vendor), Latin(list[i]->model), Latin(list[i]->type)};
        if (info.Name.isEmpty() || info.Name.startsWith(QLatin1String("gphoto2:")))
            continue;
        if (std::any_of(result.cbegin(), result.cend(), [&](const ScannerInfo& s) { return s.Name == info.Name; }))
            continue;
        result.append(info);
    }
    return result;
}

// handle_ is set only after a successful open. When the open fails the constructor throws, the
// destructor does not run, and only the members such as the library reference are released.
ScannerSession::ScannerSession(std::shared_ptr<SaneLibrary> Library, const QString& DeviceName)
    : library_(std::move(Library)), name_(DeviceName)
{
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(DeviceName.toUtf8().constData(), &handle);
    if (status != SANE_STATUS_GOOD)
        throw EAcquireError(QStringLiteral("The scanner \"%1\" cannot be opened: %2").arg(DeviceName, SaneStatusText(status)));
    handle_ = handle;
}

// Cancel comes first, as a scan may still be running when the session goes. library_ is released
// after this body, so a sane_exit that this triggers follows sane_close.
ScannerSession::~ScannerSession()
{
    sane_cancel(handle_);
    sane_close(handle_);
}

void ScannerSession::Fail(const char* Call, int Status)
{
    throw EAcquireError(QStringLiteral("%1 failed on the scanner \"%2\": %3").arg(QLatin1String(Call), name_, SaneStatusText(Status)));
}

QList<ScanOption> ScannerSession::Options()
{
    QList<ScanOption> result;
    SANE_Int count = 0;
    // Option 0 holds the number of options, itself included, so a count of 5 means descriptors 1
    // to 4 in the loop below. If it cannot be read the list is empty, and lookups by name then
    // find nothing.
    if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
        return result;
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        if (!d)
            continue;
        ScanOption o;
        o.Index = i;
        o.Name = Latin(d->name);
        o.Title = Latin(d->title);
        switch (d->type) {
        case SANE_TYPE_BOOL: o.Kind = ScanOptionKind::Bool; break;
        case SANE_TYPE_INT: o.Kind = ScanOptionKind::Int; break;
        case SANE_TYPE_FIXED: o.Kind = ScanOptionKind::Fixed; break;
        case SANE_TYPE_STRING: o.Kind = ScanOptionKind::String; break;
        case SANE_TYPE_BUTTON: o.Kind = ScanOptionKind::Button; break;
        default: o.Kind = ScanOptionKind::Group; break;
        }
        o.Unit = int(d->unit);
        // The size is in bytes: with 4-byte words, an Int option of size 16 has 4 values. The
        // minimum of 1 keeps the buffers built from Count from being empty.
        o.Count = (o.Kind == ScanOptionKind::Int || o.Kind == ScanOptionKind::Fixed) ? std::max<int>(1, d->size / int(sizeof(SANE_Word))) : 1;
        o.Active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.Settable = SANE_OPTION_IS_SETTABLE(d->cap);
        const bool fixed = d->type == SANE_TYPE_FIXED;
        // SANE's fixed-point words carry 16 fractional bits, so the word 98304 becomes 1.5 for a
        // Fixed option but stays 98304 for an Int one.
        auto number = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            if (d->constraint.range) {
                o.Constraint = ScanConstraint::Range;
                o.Min = number(d->constraint.range->min);
                o.Max = number(d->constraint.range->max);
                o.Quant = number(d->constraint.range->quant);
            }
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            if (d->constraint.word_list) {
                o.Constraint = ScanConstraint::WordList;
                // Entry 0 is the length of the list: {3, 75, 150, 300} yields 75, 150 and 300.
                for (int k = 1; k <= d->constraint.word_list[0]; ++k)
                    o.Words.append(number(d->constraint.word_list[k]));
            }
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            if (d->constraint.string_list) {
                o.Constraint = ScanConstraint::StringList;
                for (int k = 0; d->constraint.string_list[k]; ++k)
                    o.Strings.append(Latin(d->constraint.string_list[k]));
            }
            break;
        default:
            break;
        }
        result.append(o);
    }
    return result;
}

// Builds the whole option list on every call, since setting one option can change others. The
// result is a copy and holds the state of this moment only.
std::optional<ScanOption> ScannerSession::FindOption(const QString& Name)
{
    for (const ScanOption& o : Options())
        if (o.Name == Name)
            return o;
    return std::nullopt;
}

std::optional<double> ScannerSession::Number(const QString& Name)
{
    const auto o = FindOption(Name);
    if (!o || !o->Active || (o->Kind != ScanOptionKind::Int && o->Kind != ScanOptionKind::Fixed))
        return std::nullopt;
    // SANE writes all elements of an array option, so the buffer takes Count words although only
    // the first is returned.
    std::vector<SANE_Word> words(size_t(o->Count));
    if (sane_control_option(handle_, o->Index, SANE_ACTION_GET_VALUE, words.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return o->Kind == ScanOptionKind::Fixed ? SANE_UNFIX(words[0]) : double(words[0]);
}

std::optional<QString> ScannerSession::Text(const QString& Name)
{
    const auto o = FindOption(Name);
    if (!o || !o->Active || o->Kind != ScanOptionKind::String)
        return std::nullopt;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, o->Index);
    // One byte more than the option size, zero-filled, so the text is terminated even if the
    // device fills its whole buffer.
    std::vector<char> text(size_t(std::max<int>(d->size, 1)) + 1, '\0');
    if (sane_control_option(handle_, o->Index, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD)
        return std::nullopt;
    return QString::fromUtf8(text.data());
}

bool ScannerSession::SetNumber(const QString& Name, double Value)
{
    const auto o = FindOption(Name);
    if (!o || !o->Active || !o->Settable || (o->Kind != ScanOptionKind::Int && o->Kind != ScanOptionKind::Fixed))
        return false;
    const SANE_Word w = o->Kind == ScanOptionKind::Fixed ? SANE_FIX(Value) : SANE_Word(std::lround(Value));
    // An array option is written whole, each element with the same value. For an Int option 2.5
    // has become 3 by now, as lround rounds halves away from zero.
    std::vector<SANE_Word> words(size_t(o->Count), w);
    const SANE_Status status = sane_control_option(handle_, o->Index, SANE_ACTION_SET_VALUE, words.data(), nullptr);
    if (status != SANE_STATUS_GOOD)
        Fail(("Setting " + Name.toUtf8()).constData(), status);
    return true;
}

bool ScannerSession::SetText(const QString& Name, const QString& Value)
{
    const auto o = FindOption(Name);
    if (!o || !o->Active || !o->Settable || o->Kind != ScanOptionKind::String)
        return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, o->Index);
    QByteArray text = Value.toUtf8();
    // Sizes are UTF-8 bytes and one is kept for the terminator: an option of size 6 takes "Color"
    // but rejects "Colour".
    if (text.size() >= d->size)
        throw EAcquireError(QStringLiteral("The value \"%1\" is too long for the scanner option %2.").arg(Value, Name));
    text.resize(d->size, '\0');
    const SANE_Status status = sane_control_option(handle_, o->Index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
    if (status != SANE_STATUS_GOOD)
        Fail(("Setting " + Name.toUtf8()).constData(), status);
    return true;
}

// Cancellation and an empty feeder are ordinary outcomes for the caller to handle. Any other
// failure raises through Fail, which does not return, so no value follows it.
ScanStatus ScannerSession::Start()
{
    const SANE_Status status = sane_start(handle_);
    if (status == SANE_STATUS_GOOD)
        return ScanStatus::Good;
    if (status == SANE_STATUS_CANCELLED)
        return ScanStatus::Cancelled;
    if (status == SANE_STATUS_NO_DOCS)
        return ScanStatus::NoDocuments;
    Fail("Starting the scan", status);
}

ScanParameters ScannerSession::Parameters()
{
    SANE_Parameters p{};
    const SANE_Status status = sane_get_parameters(handle_, &p);
    if (status != SANE_STATUS_GOOD)
        Fail("Reading the scan parameters", status);
    ScanParameters result;
    result.FrameFormat = int(p.format);
    result.LastFrame = p.last_frame != SANE_FALSE;
    result.BytesPerLine = p.bytes_per_line;
    result.PixelsPerLine = p.pixels_per_line;
    result.Lines = p.lines;
    result.Depth = p.depth;
    return result;
}

// A read may deliver fewer bytes than the 65536 asked for, so only the count in got is appended.
// The end of the frame is the normal way out; on cancellation Data keeps what had arrived.
ScanStatus ScannerSession::ReadFrame(QByteArray& Data)
{
    Data.clear();
    std::vector<SANE_Byte> buffer(1 << 16);
    while (true) {
        SANE_Int got = 0;
        const SANE_Status status = sane_read(handle_, buffer.data(), SANE_Int(buffer.size()), &got);
        if (status == SANE_STATUS_EOF)
            return ScanStatus::Good;
        if (status == SANE_STATUS_CANCELLED)
            return ScanStatus::Cancelled;
        if (status != SANE_STATUS_GOOD)
            Fail("Reading the scan", status);
        Data.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
}

void ScannerSession::Cancel()
{
    sane_cancel(handle_);
}

} // namespace platform::acquire
