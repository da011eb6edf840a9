/*
 * Plays the part of a TWAIN source manager on top of SANE scanner sessions. Application calls
 * enter at Entry, and Dispatch sends them to the manager or to the one open source. The order is
 * Load, open the manager, open a source, enable it, then transfer pages until none is pending.
 * Enabling posts a message into the Qt event loop, and the application hands that event back to
 * learn whether an image is ready. The frames are then read from SANE and rebuilt as a bitmap in a
 * memory block that passes to the caller.
 */
#include "platform/acquire/Twain.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace platform::acquire {

// ---------------------------------------------------------------------------------------
// Memory blocks

namespace {

// The size is kept in front of the bytes, so that the receiver can check what it reads
// against the block.
constexpr size_t BlockHeader = 16;

} // namespace

// The handle is the address of the header, not of the data: a request for 100 bytes takes 116, and
// the data starts 16 bytes in. The block is zeroed, which the bitmap code relies on for row
// padding and palette. Returns 0 when memory runs out.
TW_HANDLE TwainGlobalAlloc(size_t Size)
{
    auto* block = static_cast<unsigned char*>(std::calloc(1, BlockHeader + Size));
    if (!block)
        return 0;
    std::memcpy(block, &Size, sizeof Size);
    return reinterpret_cast<TW_HANDLE>(block);
}

void* TwainGlobalLock(TW_HANDLE Handle)
{
    return Handle ? reinterpret_cast<unsigned char*>(Handle) + BlockHeader : nullptr;
}

// There is nothing to undo: blocks do not move and locks are not counted, so a pointer from
// TwainGlobalLock stays valid until the block is freed.
void TwainGlobalUnlock(TW_HANDLE) {}

// Gives the size asked for, without the header, and 0 for a null handle.
size_t TwainGlobalSize(TW_HANDLE Handle)
{
    size_t size = 0;
    if (Handle)
        std::memcpy(&size, reinterpret_cast<const void*>(Handle), sizeof size);
    return size;
}

// Takes the handle, not the pointer from TwainGlobalLock, which lies 16 bytes further in and is no
// address that free accepts. A null handle does nothing.
void TwainGlobalFree(TW_HANDLE Handle)
{
    std::free(reinterpret_cast<void*>(Handle));
}

// ---------------------------------------------------------------------------------------
// Scan settings

namespace {

const QString OptResolution = QStringLiteral("resolution");
const QString OptMode = QStringLiteral("mode");
// Left, top, right, bottom: reading and applying the scan area both index by this order.
const QString OptArea[4] = {QStringLiteral("tl-x"), QStringLiteral("tl-y"), QStringLiteral("br-x"), QStringLiteral("br-y")};

} // namespace

// Each group of settings is filled, and its Has flag set, only when its options are active and
// could be read. A device without a mode or an area therefore still yields usable settings for the
// rest.
ScanSettings ReadScanSettings(ScannerSession& Session)
{
    ScanSettings s;
    s.SourceName = Session.DeviceName();
    const QList<ScanOption> options = Session.Options();
    // Searches the one snapshot taken above; the pointers it returns lead into options and last
    // only as long as that list.
    auto find = [&](const QString& name) -> const ScanOption* {
        for (const ScanOption& o : options)
            if (o.Name == name && o.Active)
                return &o;
        return nullptr;
    };
    if (const ScanOption* o = find(OptResolution)) {
        if (const auto v = Session.Number(OptResolution)) {
            s.HasResolution = true;
            s.Resolution = *v;
            if (o->Constraint == ScanConstraint::WordList)
                s.Resolutions = o->Words;
            else if (o->Constraint == ScanConstraint::Range) {
                s.ResolutionMin = o->Min;
                s.ResolutionMax = o->Max;
                s.ResolutionStep = o->Quant;
            } else {
                // With neither a list nor a range, the present value serves as both bounds and is
                // thus the only one on offer.
                s.ResolutionMin = s.ResolutionMax = *v;
            }
        }
    }
    if (const ScanOption* o = find(OptMode)) {
        if (const auto v = Session.Text(OptMode); v && o->Constraint == ScanConstraint::StringList) {
            s.HasMode = true;
            s.Modes = o->Strings;
            s.Mode = *v;
        }
    }
    const ScanOption* area[4] = {find(OptArea[0]), find(OptArea[1]), find(OptArea[2]), find(OptArea[3])};
    // The area counts only as a whole: one corner that is missing, inactive or without a range
    // leaves HasArea unset.
    if (area[0] && area[1] && area[2] && area[3] && area[0]->Constraint == ScanConstraint::Range &&
        area[1]->Constraint == ScanConstraint::Range && area[2]->Constraint == ScanConstraint::Range &&
        area[3]->Constraint == ScanConstraint::Range) {
        double v[4];
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            const auto n = Session.Number(OptArea[i]);
            ok = ok && n.has_value();
            // The 0 is only a filler; ok is false by then and the values are not used.
            v[i] = n.value_or(0);
        }
        if (ok) {
            s.HasArea = true;
            s.AreaUnit = area[0]->Unit == 1 ? QStringLiteral("px") : QStringLiteral("mm");
            // The largest area runs from the lowest top-left to the highest bottom-right: with
            // tl-x from 0 to 215 and br-x from 0 to 215, it spans 0 to 215 across.
            s.MaxArea = QRectF(QPointF(area[0]->Min, area[1]->Min), QPointF(area[2]->Max, area[3]->Max));
            s.Area = QRectF(QPointF(v[0], v[1]), QPointF(v[2], v[3]));
        }
    }
    return s;
}

// Sends only what differs between Old and New. An option that the new mode has made inactive is
// skipped silently, since the setters' false is not looked at; a value the device refuses raises,
// and the settings made before it stay in force.
void ApplyScanSettings(ScannerSession& Session, const ScanSettings& Old, const ScanSettings& New)
{
    // The mode first: it decides which of the other options are active.
    if (New.HasMode && New.Mode != Old.Mode)
        Session.SetText(OptMode, New.Mode);
    if (New.HasResolution && New.Resolution != Old.Resolution)
        Session.SetNumber(OptResolution, New.Resolution);
    if (New.HasArea && New.Area != Old.Area) {
        // QRectF's right and bottom are the true edges: left 10 with width 20 gives br-x 30. All
        // four corners are written even if just one has moved.
        const double v[4] = {New.Area.left(), New.Area.top(), New.Area.right(), New.Area.bottom()};
        for (int i = 0; i < 4; ++i)
            Session.SetNumber(OptArea[i], v[i]);
    }
}

// ---------------------------------------------------------------------------------------
// The SANE source manager

namespace {

// Registered once per process, so that the events posted and the type compared in ToSource agree.
int SourceEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

class SaneTwainDsm;

// A notification of a source, posted into the event loop.
class SourceEvent : public QEvent {
public:
    // Dsm is kept only to be compared with the receiver, so that one manager does not claim
    // another's event.
    SourceEvent(const SaneTwainDsm* Dsm, TW_UINT16 Message) : QEvent(QEvent::Type(SourceEventType())), dsm(Dsm), message(Message) {}
    const SaneTwainDsm* dsm;
    TW_UINT16 message;
};

// At most 33 bytes go into the 34-byte field, and the rest is zeroed, so the text stays
// terminated.
void CopyText(char (&target)[34], const QString& text)
{
    std::memset(target, 0, sizeof target);
    const QByteArray bytes = text.toUtf8().left(33);
    std::memcpy(target, bytes.constData(), size_t(bytes.size()));
}

// The search for the terminator stops at the end of the field, so an identity filled in by an
// application without one is not read past its 34 bytes.
QString TextOf(const char (&source)[34])
{
    return QString::fromUtf8(source, qsizetype(strnlen(source, sizeof source)));
}

// SANE's frames of one image as a bottom-up bitmap: 1 bit with a white and a black entry
// for line art, 8 bits with a grey palette for grey, 24 bits for colour. Deeper samples are
// cut to their high byte.
class DibBuilder {
public:
    // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits need 30 bytes and take 32,
    // and 10 pixels of 1 bit take 4. The palette has 2 entries for 1 bit, 256 for 8 bits and none
    // for 24.
    DibBuilder(int Width, int Height, int Bits) : width_(Width), height_(Height), bits_(Bits)
    {
        rowBytes_ = ((Width * Bits + 31) / 32) * 4;
        colors_ = Bits <= 8 ? (1 << Bits) : 0;
    }

    // Must succeed before Row is used, as it sets pixels_. The block holds header, palette and
    // pixels one after the other. The builder does not free it; the handle belongs to the caller.
    TW_HANDLE Allocate(double Dpi)
    {
        const size_t image = size_t(rowBytes_) * size_t(height_);
        handle_ = TwainGlobalAlloc(sizeof(BITMAPINFOHEADER) + size_t(colors_) * 4 + image);
        if (!handle_)
            return 0;
        auto* base = static_cast<unsigned char*>(TwainGlobalLock(handle_));
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = width_;
        h.biHeight = height_;
        h.biPlanes = 1;
        h.biBitCount = uint16_t(bits_);
        h.biSizeImage = uint32_t(image);
        // Dots per inch become dots per metre: 300 / 0.0254 gives 11811. An unknown resolution of
        // 0 stays 0.
        h.biXPelsPerMeter = h.biYPelsPerMeter = int32_t(std::lround(Dpi / 0.0254));
        h.biClrUsed = uint32_t(colors_);
        std::memcpy(base, &h, sizeof h);
        unsigned char* palette = base + sizeof h;
        for (int i = 0; i < colors_; ++i) {
            // For 1 bit, entry 0 is white and entry 1 black, which lets line art be copied without
            // inverting it. The fourth byte of each entry stays zero from the allocation.
            const unsigned char v = bits_ == 1 ? (i == 0 ? 255 : 0) : uint8_t(i);
            palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = v;
        }
        pixels_ = palette + colors_ * 4;
        return handle_;
    }

    // Row y counted from the top.
    unsigned char* Row(int y) { return pixels_ + size_t(height_ - 1 - y) * size_t(rowBytes_); }

private:
    int width_, height_, bits_, rowBytes_, colors_;
    TW_HANDLE handle_ = 0;
    unsigned char* pixels_ = nullptr;
};

// One sample of a SANE line: depth 1, 8 or 16 bits (host order), as 0..255.
inline unsigned Sample(const unsigned char* line, int index, int depth)
{
    // The leftmost sample is the highest bit: index 10 looks at byte 1 with mask 0x20.
    if (depth == 1)
        return (line[index >> 3] & (0x80 >> (index & 7))) ? 255 : 0;
    if (depth == 16) {
        uint16_t v;
        // Copied rather than cast, as a line need not begin at an address aligned for 16 bits. A
        // sample of 0x1234 comes out as 0x12.
        std::memcpy(&v, line + index * 2, 2);
        return v >> 8;
    }
    return line[index];
}

// The geometry travels with the bytes it describes, since each pass of a three-pass scan reports
// its own.
struct Frame {
    ScanParameters params;
    QByteArray data;
};

// The protocol state lies in a few members: library_ once loaded, open_ once the manager is
// opened, session_ while a source is open, and pending_ while a started page awaits transfer. Each
// operation checks the ones it depends on.
class SaneTwainDsm : public ITwainDsm {
public:
    explicit SaneTwainDsm(IScanUserInterface* Ui) : ui_(Ui) {}
    ~SaneTwainDsm() override { Unload(); }

    // Repeated calls change nothing. A failure to start SANE raises here, as this call does not
    // pass through Entry.
    void Load() override
    {
        if (!library_)
            library_ = SaneLibrary::Start();
    }

    // The session goes before the library reference. Deleting notifier_ also removes events still
    // queued for it, so none is delivered later with a pointer to this object.
    void Unload() override
    {
        session_.reset();
        sources_.clear();
        open_ = false;
        delete notifier_;
        notifier_ = nullptr;
        library_.reset();
    }

    // The TWAIN interface reports by return code, so acquisition errors and exhausted memory are
    // turned into TWRC_FAILURE here; the code below may simply throw.
    TW_UINT16 Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF Data) override
    {
        try {
            return Dispatch(Origin, Dest, DG, DAT, MSG, Data);
        } catch (const EAcquireError& e) {
            // The protocol carries only the condition code; the reason goes to the log.
            qWarning("%s", e.what());
            return Failure(TWCC_OPERATIONERROR);
        } catch (const std::bad_alloc&) {
            return Failure(TWCC_LOWMEMORY);
        }
    }

private:
    // The condition stays until a status request fetches it; a successful operation in between
    // does not clear it.
    TW_UINT16 Failure(TW_UINT16 condition)
    {
        condition_ = condition;
        return TWRC_FAILURE;
    }

    TW_UINT16 Dispatch(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data)
    {
        if (!library_ || !Origin)
            return Failure(TWCC_SEQERROR);
        // Answered before the destination is looked at, so it works for the manager and for a
        // source alike. Reading the condition resets it to TWCC_SUCCESS.
        if (DG == DG_CONTROL && DAT == DAT_STATUS && MSG == MSG_GET) {
            auto* status = static_cast<TW_STATUS*>(Data);
            status->ConditionCode = condition_;
            status->Reserved = 0;
            condition_ = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        if (!Dest)
            return Manager(DG, DAT, MSG, Data);
        // A destination is accepted only while its session is open, so ToSource may use session_
        // without checking it.
        if (!session_ || Dest->Id != current_.Id)
            return Failure(TWCC_BADDEST);
        return ToSource(DG, DAT, MSG, Data);
    }

    TW_UINT16 Manager(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data)
    {
        if (DG != DG_CONTROL)
            return Failure(TWCC_BADPROTOCOL);
        if (DAT == DAT_PARENT && MSG == MSG_OPENDSM) {
            // The scanners are listed only here, so one plugged in later appears after the manager
            // has been closed and opened again.
            ReadSources();
            open_ = true;
            return TWRC_SUCCESS;
        }
        if (!open_)
            return Failure(TWCC_SEQERROR);
        if (DAT == DAT_PARENT && MSG == MSG_CLOSEDSM) {
            // The source must be closed first; the manager does not close it on the application's
            // behalf.
            if (session_)
                return Failure(TWCC_SEQERROR);
            sources_.clear();
            open_ = false;
            return TWRC_SUCCESS;
        }
        if (DAT != DAT_IDENTITY || !Data)
            return Failure(TWCC_BADPROTOCOL);
        auto* identity = static_cast<TW_IDENTITY*>(Data);
        switch (MSG) {
        case MSG_GETFIRST:
            // next_ is the position shared by both messages: MSG_GETFIRST rewinds it and then
            // falls into the MSG_GETNEXT step, which also covers an empty list.
            next_ = 0;
            [[fallthrough]];
        case MSG_GETNEXT:
            if (next_ >= sources_.size())
                return TWRC_ENDOFLIST;
            *identity = sources_[next_++].identity;
            return TWRC_SUCCESS;
        case MSG_OPENDS: {
            if (session_)
                return Failure(TWCC_MAXCONNECTIONS);
            // No product name: the default source, the first one listed.
            const QString wanted = TextOf(identity->ProductName);
            const DataSource* found = nullptr;
            for (const DataSource& s : sources_)
                if (wanted.isEmpty() || TextOf(s.identity.ProductName) == wanted) {
                    found = &s;
                    break;
                }
            if (!found)
                return Failure(TWCC_NODS);
            // The open may raise. It comes before current_ is changed, so after a failure no
            // source counts as open. The copy in current_ does not depend on sources_ staying as
            // it is.
            session_ = std::make_unique<ScannerSession>(library_, found->deviceName);
            current_ = found->identity;
            *identity = current_;
            pending_ = 0;
            return TWRC_SUCCESS;
        }
        case MSG_CLOSEDS:
            if (!session_ || identity->Id != current_.Id)
                return Failure(TWCC_NODS);
            // Destroying the session also cancels a scan that is still running.
            session_.reset();
            pending_ = 0;
            return TWRC_SUCCESS;
        default:
            return Failure(TWCC_BADPROTOCOL);
        }
    }

    TW_UINT16 ToSource(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data)
    {
        if (DG == DG_CONTROL && DAT == DAT_EVENT && MSG == MSG_PROCESSEVENT) {
            auto* event = static_cast<TW_EVENT*>(Data);
            auto* qevent = static_cast<QEvent*>(event->pEvent);
            // The type is compared before the cast, because the application passes in events of
            // all kinds; a foreign one gets TWRC_NOTDSEVENT and remains the application's to
            // handle.
            if (!qevent || qevent->type() != QEvent::Type(SourceEventType()) ||
                static_cast<SourceEvent*>(qevent)->dsm != this)
                return TWRC_NOTDSEVENT;
            event->TWMessage = static_cast<SourceEvent*>(qevent)->message;
            return TWRC_DSEVENT;
        }
        if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE && MSG == MSG_ENABLEDS)
            return Enable(*static_cast<TW_USERINTERFACE*>(Data));
        if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE && MSG == MSG_DISABLEDS) {
            session_->Cancel();
            pending_ = 0;
            return TWRC_SUCCESS;
        }
        if (DG == DG_CONTROL && DAT == DAT_PENDINGXFERS && (MSG == MSG_ENDXFER || MSG == MSG_RESET)) {
            auto* pending = static_cast<TW_PENDINGXFERS*>(Data);
            // MSG_ENDXFER tries to start the next page at once, so a count other than 0 means that
            // page is already being scanned. MSG_RESET gives up the remaining pages.
            pending->Count = MSG == MSG_ENDXFER ? NextPage() : 0;
            pending->Reserved = 0;
            if (pending->Count == 0) {
                // SANE expects a cancel after the last frame as well, not just when a scan is
                // broken off.
                session_->Cancel();
                pending_ = 0;
            }
            return TWRC_SUCCESS;
        }
        if (DG == DG_IMAGE && DAT == DAT_IMAGEINFO && MSG == MSG_GET) {
            if (pending_ == 0)
                return Failure(TWCC_SEQERROR);
            ImageInfo(*static_cast<TW_IMAGEINFO*>(Data));
            return TWRC_SUCCESS;
        }
        if (DG == DG_IMAGE && DAT == DAT_IMAGENATIVEXFER && MSG == MSG_GET) {
            if (pending_ == 0)
                return Failure(TWCC_SEQERROR);
            return NativeTransfer(*static_cast<TW_HANDLE*>(Data));
        }
        return Failure(TWCC_BADPROTOCOL);
    }

    void ReadSources()
    {
        sources_.clear();
        const QList<ScannerInfo> devices = library_->Devices();
        for (int i = 0; i < devices.size(); ++i) {
            // With two scanners of model "Flatbed", the first may be shown as "Flatbed (test:0)"
            // and the other with its own device name; a single one is just "Flatbed". Ids count
            // from 1 in list order.
            const ScannerInfo& d = devices[i];
            // Two scanners of one model are told apart by their device names.
            const bool twin = std::count_if(devices.cbegin(), devices.cend(), [&](const ScannerInfo& o) { return o.Model == d.Model; }) > 1;
            DataSource s;
            s.deviceName = d.Name;
            std::memset(&s.identity, 0, sizeof s.identity);
            s.identity.Id = TW_UINT32(i + 1);
            s.identity.Version.MajorNum = 1;
            s.identity.ProtocolMajor = 1;
            s.identity.ProtocolMinor = 9;
            s.identity.SupportedGroups = 3;
            CopyText(s.identity.Manufacturer, d.Vendor);
            CopyText(s.identity.ProductFamily, d.Type);
            const QString model = d.Model.isEmpty() ? d.Name : d.Model;
            CopyText(s.identity.ProductName, twin ? model + QStringLiteral(" (") + d.Name + u')' : model);
            sources_.append(s);
        }
    }

    // The event is queued, not delivered within this call, and Qt deletes it after delivery.
    // notifier_ is made on first use and serves only as the receiver.
    void Post(TW_UINT16 message)
    {
        if (!notifier_)
            notifier_ = new QObject;
        QCoreApplication::postEvent(notifier_, new SourceEvent(this, message));
    }

    // Returns TWRC_SUCCESS whether or not a page starts; the posted message tells the outcome.
    // Without the dialog the scanner's present settings are used. A dismissed dialog, or none
    // being available, asks for the source to be closed.
    TW_UINT16 Enable(const TW_USERINTERFACE& ui)
    {
        if (ui.ShowUI) {
            const ScanSettings old = ReadScanSettings(*session_);
            // The dialog edits a copy, so that the settings from before remain for finding what
            // has changed.
            ScanSettings chosen = old;
            if (!ui_ || !ui_->ScanDialog(chosen)) {
                Post(MSG_CLOSEDSREQ);
                return TWRC_SUCCESS;
            }
            ApplyScanSettings(*session_, old, chosen);
        }
        if (StartPage())
            Post(MSG_XFERREADY);
        else
            Post(MSG_CLOSEDSREQ);
        return TWRC_SUCCESS;
    }

    bool StartPage()
    {
        // Options are read before the scan: a device may refuse them while it scans.
        if (pending_ == 0) {
            dpi_ = Dpi();
            const QString source = session_->Text(QStringLiteral("source")).value_or(QString());
            // Matches by part of the text, so "ADF Duplex" counts as a feeder. A scanner without a
            // source option is treated as having none.
            feeder_ = source.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
                      source.contains(QLatin1String("Feeder"), Qt::CaseInsensitive);
        }
        // Cancellation and an empty feeder both leave nothing pending; a device error raises
        // instead.
        pending_ = session_->Start() == ScanStatus::Good ? 1 : 0;
        return pending_ != 0;
    }

    // After an image: a feeder goes on while it has pages.
    TW_UINT16 NextPage()
    {
        // The order matters: without a feeder StartPage must not run, or a flatbed would scan the
        // same sheet again.
        if (!feeder_ || !StartPage())
            return 0;
        return 0xFFFF; // more, how many is not known
    }

    double Dpi()
    {
        // Some devices have separate resolutions per axis, hence the second name; 0 stands for
        // unknown.
        return session_->Number(QStringLiteral("resolution")).value_or(
            session_->Number(QStringLiteral("x-resolution")).value_or(0));
    }

    void ImageInfo(TW_IMAGEINFO& info)
    {
        const ScanParameters p = session_->Parameters();
        std::memset(&info, 0, sizeof info);
        const double dpi = dpi_;
        // The resolution is split into a whole part and 65536ths: 300.5 gives 300 and 32768.
        info.XResolution.Whole = TW_INT16(std::floor(dpi));
        info.XResolution.Frac = TW_UINT16(std::lround((dpi - std::floor(dpi)) * 65536) & 0xFFFF);
        info.YResolution = info.XResolution;
        info.ImageWidth = p.PixelsPerLine;
        // Can be -1 when the scanner does not know the length in advance; the bitmap gets its
        // height from the data read.
        info.ImageLength = p.Lines;
        // A separate red, green or blue frame counts as colour too, since the passes are merged
        // into one 24-bit image.
        const bool colour = p.FrameFormat != ScanParameters::Gray;
        const bool lineArt = !colour && p.Depth == 1;
        info.SamplesPerPixel = colour ? 3 : 1;
        // Samples of 16 bits are announced as 8, because the transfer keeps only their high byte.
        for (int i = 0; i < info.SamplesPerPixel; ++i)
            info.BitsPerSample[i] = lineArt ? 1 : 8;
        info.BitsPerPixel = colour ? 24 : lineArt ? 1 : 8;
        info.Planar = 0;
        info.PixelType = colour ? TWPT_RGB : lineArt ? TWPT_BW : TWPT_GRAY;
        info.Compression = 0;
    }

    TW_UINT16 NativeTransfer(TW_HANDLE& handle)
    {
        // Cleared first, so that the caller holds no stale handle after a cancelled or failed
        // transfer.
        handle = 0;
        // All frames of the image: one, or one per colour of a three-pass scanner.
        QList<Frame> frames;
        while (true) {
            Frame f;
            // Asked for each started frame, before its data is read, because format and size can
            // differ between passes.
            f.params = session_->Parameters();
            if (f.params.BytesPerLine > 0 && f.params.Lines > 0)
                f.data.reserve(qsizetype(f.params.BytesPerLine) * f.params.Lines);
            if (session_->ReadFrame(f.data) == ScanStatus::Cancelled) {
                session_->Cancel();
                pending_ = 0;
                return TWRC_CANCEL;
            }
            // A Gray or Rgb frame is a complete image whatever the last-frame flag says. Only
            // single-colour frames go on, and the limit of 3 ends the loop even if the flag does
            // not come.
            const bool last = f.params.LastFrame || f.params.FrameFormat <= ScanParameters::Rgb;
            frames.append(std::move(f));
            if (last || frames.size() >= 3)
                break;
            // Each colour pass needs its own start. If it is refused, the passes read so far are
            // dropped.
            if (session_->Start() != ScanStatus::Good) {
                pending_ = 0;
                return TWRC_CANCEL;
            }
        }
        handle = Build(frames);
        if (!handle)
            return Failure(TWCC_LOWMEMORY);
        return TWRC_XFERDONE;
    }

    TW_HANDLE Build(const QList<Frame>& frames)
    {
        const ScanParameters& p = frames[0].params;
        const int width = p.PixelsPerLine;
        // At least 1, as it divides the data size below.
        const int bpl = std::max(p.BytesPerLine, 1);
        int height = p.Lines;
        for (const Frame& f : frames) {
            // The height is the smallest number of complete lines in any frame, so no row is read
            // beyond the data: 100 announced lines of 300 bytes with 27000 bytes received give 90.
            // When Lines is -1, the data alone decides.
            const int lines = int(f.data.size() / bpl);
            height = height < 0 ? lines : std::min(height, lines);
        }
        if (width <= 0 || height <= 0)
            throw EAcquireError(QStringLiteral("The scanner \"%1\" delivered an empty image.").arg(session_->DeviceName()));
        const bool colour = p.FrameFormat != ScanParameters::Gray;
        const bool lineArt = !colour && p.Depth == 1;
        DibBuilder dib(width, height, colour ? 24 : lineArt ? 1 : 8);
        const TW_HANDLE handle = dib.Allocate(dpi_);
        if (!handle)
            return 0;
        for (int y = 0; y < height; ++y) {
            unsigned char* out = dib.Row(y);
            if (lineArt) {
                // SANE's set bit is black, palette entry 1.
                std::memcpy(out, frames[0].data.constData() + qsizetype(y) * bpl, size_t((width + 7) / 8));
                continue;
            }
            if (!colour) {
                const auto* line = reinterpret_cast<const unsigned char*>(frames[0].data.constData()) + qsizetype(y) * bpl;
                for (int x = 0; x < width; ++x)
                    out[x] = uint8_t(Sample(line, x, p.Depth));
                continue;
            }
            if (p.FrameFormat == ScanParameters::Rgb) {
                const auto* line = reinterpret_cast<const unsigned char*>(frames[0].data.constData()) + qsizetype(y) * bpl;
                for (int x = 0; x < width; ++x) {
                    // The sample order turns from red, green, blue to blue, green, red.
                    out[x * 3 + 2] = uint8_t(Sample(line, x * 3, p.Depth));
                    out[x * 3 + 1] = uint8_t(Sample(line, x * 3 + 1, p.Depth));
                    out[x * 3] = uint8_t(Sample(line, x * 3 + 2, p.Depth));
                }
                continue;
            }
            for (const Frame& f : frames) {
                // Red, green, blue frames in any order; bitmap bytes are blue, green, red.
                const int channel = f.params.FrameFormat == ScanParameters::Red ? 2 : f.params.FrameFormat == ScanParameters::Green ? 1 : 0;
                // Each frame is stepped by its own line length and fills one of the three bytes; a
                // colour that was not delivered stays 0.
                const auto* line = reinterpret_cast<const unsigned char*>(f.data.constData()) + qsizetype(y) * std::max(f.params.BytesPerLine, 1);
                for (int x = 0; x < width; ++x)
                    out[x * 3 + channel] = uint8_t(Sample(line, x, f.params.Depth));
            }
        }
        return handle;
    }

    // Pairs the identity shown to the application with the SANE name that opens the device, which
    // may not fit or appear in the identity.
    struct DataSource {
        TW_IDENTITY identity;
        QString deviceName;
    };

    // Borrowed, not owned; may be null, in which case no dialog can be shown.
    IScanUserInterface* ui_;
    std::shared_ptr<SaneLibrary> library_;
    QList<DataSource> sources_;
    qsizetype next_ = 0;
    bool open_ = false;
    std::unique_ptr<ScannerSession> session_;
    // Meaningful only while session_ is set.
    TW_IDENTITY current_{};
    // 1 from a page's successful start until the batch ends or is cancelled; image requests are
    // refused at 0.
    int pending_ = 0;
    double dpi_ = 0;
    bool feeder_ = false;
    TW_UINT16 condition_ = TWCC_SUCCESS;
    QObject* notifier_ = nullptr;
};

} // namespace

// Load must be called on the result before Entry, which otherwise answers with a sequence error.
// Ui must outlive the manager, since only the pointer is kept.
std::unique_ptr<ITwainDsm> CreateSaneTwainDsm(IScanUserInterface* Ui)
{
    return std::make_unique<SaneTwainDsm>(Ui);
}

} // namespace platform::acquire
