// The picture class TKorGraphic: creation, image access and properties, update and change
// control, filter hosting; the engine's errors and picture records. The other parts of the
// unit are listed in KorGraphics.h.

#include "common/graphics/KorGraphics.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicsInternal.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace gp = platform::imaging;

// ---------------------------------------------------------------------------------------
// Errors

EKorGraphicsException::EKorGraphicsException(const QString& Msg, int32_t Code) : Exception(Msg), Code(Code) {}

// Maps a status code to fixed English text, and a code outside 1 to 20 gives "Unknown Error". Code
// 7 also puts the current errno into its text, so it has to be asked for before another system
// call changes errno.
QString GdipStatusText(int32_t Status)
{
    switch (Status) {
    case 1: return QStringLiteral("Generic Error");
    case 2: return QStringLiteral("Invalid Parameter");
    case 3: return QStringLiteral("Out Of Memory");
    case 4: return QStringLiteral("Object Busy");
    case 5: return QStringLiteral("Insufficient Buffer");
    case 6: return QStringLiteral("Not Implemented");
    case 7: return FormatMessage(QStringLiteral("Win32 Error: %d"), {errno});
    case 8: return QStringLiteral("Wrong State");
    case 9: return QStringLiteral("Aborted");
    case 10: return QStringLiteral("File Not Found");
    case 11: return QStringLiteral("Value Overflow");
    case 12: return QStringLiteral("Access Denied");
    case 13: return QStringLiteral("Unknown Image Format");
    case 14: return QStringLiteral("Font Family Not Found");
    case 15: return QStringLiteral("Font Style Not Found");
    case 16: return QStringLiteral("Not True Type Font");
    case 17: return QStringLiteral("Unsupported GDI+ Version");
    case 18: return QStringLiteral("GDI+ Not Initialized");
    case 19: return QStringLiteral("Proeprty Not Found");
    case 20: return QStringLiteral("Property Not Suported");
    default: return QStringLiteral("Unknown Error");
    }
}

// Turns a status into an exception: 0 passes silently, while 2, for example, throws with the text
// "Invalid Parameter" and Code 2. Some callers pass a fixed error code just to throw, as
// FinishFromHBITMAP does for a null bitmap.
void CheckGdipStatus(int32_t Status)
{
    if (Status != 0)
        throw EKorGraphicsException(GdipStatusText(Status), Status);
}

namespace {

// A picture file opened for reading. Every codec is asked in turn whether it knows the
// file, each from the start; the position and size are kept here and the first bytes read
// once, so that the asking costs no system call, and the file is read with pread, so the
// descriptor's own offset never matters.
class TPictureFileStream : public TFileStream {
public:
    explicit TPictureFileStream(const QString& FileName) : TFileStream(FileName, fmOpenRead)
    {
        // A size of -1 marks a handle that is not a regular file, such as a pipe. Read, Seek and
        // GetSize then fall back to TFileStream, because pread and a fixed size only make sense
        // for plain files.
        struct stat st;
        size_ = ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
    }

    // Serves bytes below 4096 from the cached head and the rest with pread. A read of 100 bytes at
    // position 4050 copies 46 bytes from the head, moves to 4096 and fetches the other 54 from
    // there. Returns the number of bytes delivered, which may be less than Count and is 0 at the
    // end.
    int64_t Read(void* Buffer, int64_t Count) override
    {
        if (size_ < 0) // not a plain file: as any handle
            return TFileStream::Read(Buffer, Count);
        if (Count <= 0)
            return 0;
        auto* out = static_cast<uint8_t*>(Buffer);
        int64_t done = 0;
        if (pos_ < HeadSize) {
            // The head is loaded on the first read that starts below 4096, from offset 0 whatever
            // the current position is. The second resize cuts the array to what was really read,
            // so head_.size() tells how much of it is valid.
            if (!headRead_) {
                head_.resize(HeadSize);
                head_.resize(qsizetype(std::max<int64_t>(ReadAt(head_.data(), HeadSize, 0), 0)));
                headRead_ = true;
            }
            if (pos_ < int64_t(head_.size())) {
                const int64_t n = std::min<int64_t>(Count, int64_t(head_.size()) - pos_);
                std::memcpy(out, head_.constData() + pos_, size_t(n));
                done = n, pos_ += n;
            }
            // A file shorter than the head ends here.
            if (int64_t(head_.size()) < HeadSize)
                return done;
        }
        if (done < Count) {
            const int64_t n = ReadAt(out + done, Count - done, pos_);
            done += n, pos_ += n;
        }
        return done;
    }

    // Only moves pos_, without a system call. With a size of 1000, an Offset of -10 from the end
    // gives 990. A target before the start throws and leaves the position as it was; one past the
    // end is accepted, and reads there return 0 bytes.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        if (size_ < 0)
            return TFileStream::Seek(Offset, Origin);
        const int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? pos_ : size_;
        if (base + Offset < 0)
            throw EStreamError(
                FormatMessage(QStringLiteral("Stream seek error: %s"), {QString::fromLocal8Bit(std::strerror(EINVAL))}));
        pos_ = base + Offset;
        return pos_;
    }

    int64_t GetSize() override { return size_ < 0 ? TFileStream::GetSize() : size_; }

    // Gives the cached bytes from From to the end of the head, at most 4096. It never reads the
    // file itself, so the result is empty until a Read has filled the head, and also when From
    // lies outside it.
    QByteArray Head(int64_t From) const
    {
        return From >= 0 && From < int64_t(head_.size()) ? head_.mid(qsizetype(From)) : QByteArray();
    }

private:
    static constexpr int64_t HeadSize = 4096;

    // Reads at an absolute offset without touching pos_; callers advance it by the returned count.
    // A call interrupted by a signal is repeated, any other failure throws, and 0 means the end of
    // the file.
    int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset)
    {
        for (;;) {
            const ssize_t n = ::pread(handle_, Buffer, size_t(Count), off_t(Offset));
            if (n >= 0)
                return n;
            if (errno != EINTR)
                throw EReadError(QString::fromLatin1(SReadError) + QStringLiteral(": ") +
                                 QString::fromLocal8Bit(std::strerror(errno)));
        }
    }

    // Taken once in the constructor, so GetSize and seeks from the end do not notice a file that
    // grows or shrinks while it is open.
    int64_t size_ = -1;
    int64_t pos_ = 0;
    QByteArray head_;
    bool headRead_ = false;
};

} // namespace

std::unique_ptr<TStream> OpenPictureFile(const QString& FileName)
{
    return std::make_unique<TPictureFileStream>(FileName);
}

// Lets a caller look at the first bytes without moving the stream. The cast yields null for a null
// pointer or another kind of stream, and the result is then an empty array, the same as for a head
// not read yet.
QByteArray korgraphics::PictureFileHead(TStream* Stream, int64_t From)
{
    const auto* file = dynamic_cast<const TPictureFileStream*>(Stream);
    return file ? file->Head(From) : QByteArray();
}

std::unique_ptr<TStream> korgraphics::OpenForReading(const QString& FileName)
{
    return OpenPictureFile(FileName);
}

// ---------------------------------------------------------------------------------------
// Picture records

void InitImageInfo(TKorImageInfo& Info)
{
    Info = TKorImageInfo();
    Info.RawFormat = ImageFormatUndefined;
}

// Fills the record field by field and throws at the first query that fails, so after an exception
// Info may hold a mix of new and old values.
void GetImageInfo(const GpImage& Image, TKorImageInfo& Info)
{
    CheckGdipStatus(gp::GetImageRawFormat(Image, Info.RawFormat));
    CheckGdipStatus(gp::GetImageWidth(Image, Info.Width));
    CheckGdipStatus(gp::GetImageHeight(Image, Info.Height));
    CheckGdipStatus(gp::GetImagePixelFormat(Image, Info.PixelFormat));
    CheckGdipStatus(gp::GetImageHorizontalResolution(Image, Info.HorizontalResolution));
    CheckGdipStatus(gp::GetImageVerticalResolution(Image, Info.VerticalResolution));
}

int GetPixelFormatBits(TGPPixelFormat PixelFormat) { return gp::PixelFormatBits(PixelFormat); }

// Copies the metadata items one by one; a missing image on either side is no error and copies
// nothing. An exception part way leaves the items already set in Target.
void CopyPropertyItems(const GpImage& Source, const GpImage& Target)
{
    if (!Source || !Target)
        return;
    uint32_t count = 0;
    CheckGdipStatus(gp::GetPropertyCount(Source, count));
    if (count == 0)
        return;
    std::vector<uint32_t> ids(count);
    CheckGdipStatus(gp::GetPropertyIdList(Source, count, ids.data()));
    for (uint32_t id : ids) {
        uint32_t size = 0;
        CheckGdipStatus(gp::GetPropertyItemSize(Source, id, size));
        // The item is read into 64-bit words so that the PropertyItem laid over them, which holds
        // a pointer, is properly aligned. The size is rounded up: 13 bytes need (13 + 7) / 8 = 2
        // words, that is 16 bytes.
        std::vector<uint64_t> buffer((size + 7) / 8);
        auto* item = reinterpret_cast<gp::PropertyItem*>(buffer.data());
        CheckGdipStatus(gp::GetPropertyItem(Source, id, size, item));
        CheckGdipStatus(gp::SetPropertyItem(Target, item));
    }
}

// A null image and any failing query both count as "not there", so this can be asked without
// preparing for an exception.
bool HasImagePropertyItem(const GpImage& Image, uint32_t Id)
{
    uint32_t size = 0;
    return Image && gp::GetPropertyItemSize(Image, Id, size) == gp::Ok;
}

void SetImagePropertyItem(const GpImage& Image, uint32_t Id, uint16_t Type, const QByteArray& Value)
{
    // The item needs a writable pointer. Calling data() on this local array detaches it from the
    // caller's shared bytes, and the local keeps the memory alive until SetPropertyItem returns.
    QByteArray bytes = Value;
    const gp::PropertyItem item{Id, uint32_t(bytes.size()), Type, bytes.data()};
    CheckGdipStatus(gp::SetPropertyItem(Image, &item));
}

// An absent item is an ordinary outcome and returns false; every other failure throws.
bool RemoveImagePropertyItem(const GpImage& Image, uint32_t Id)
{
    const GpStatus status = gp::RemovePropertyItem(Image, Id);
    if (status == gp::PropertyNotFound)
        return false;
    CheckGdipStatus(status);
    return true;
}

TKorSaveParams DefaultSaveParams() { return TKorSaveParams(); }

// ---------------------------------------------------------------------------------------
// Picture class

TKorGraphic::TKorGraphic()
{
    // Reset also creates the filter list, which GetFilter uses without a null check. The fields
    // set after it are the ones Reset leaves alone.
    Reset();
    OwnsImage = true;
    OwnsStream = false;
    FullyLoaded = true;
    RawFormat = ImageFormatUndefined;
}

TKorGraphic::~TKorGraphic()
{
    // The images are let go before the stream, as in FreeImage, so a file kept open by
    // CreateFromOpenFile outlives this picture's hold on the image decoded from it.
    FreeFilteredImage();
    Image.reset();
    FreeSourceStream();
    Filters.reset();
}

std::unique_ptr<TKorGraphic> TKorGraphic::Create() { return std::make_unique<TKorGraphic>(); }

std::unique_ptr<TKorGraphic> TKorGraphic::CreateNew(int Width, int Height, TGPPixelFormat PixelFormat)
{
    auto g = std::make_unique<TKorGraphic>();
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromScan0(Width, Height, 0, PixelFormat, nullptr, image));
    g->Image = image;
    CheckGdipStatus(gp::GetImageRawFormat(image, g->RawFormat));
    return g;
}

// Shares the given image rather than copying its pixels, so changes made through the new picture
// show up for the other holders. A null image is allowed and gives an empty picture whose
// RawFormat stays undefined.
std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromImage(const GpImage& Image, bool OwnsImage)
{
    auto g = std::make_unique<TKorGraphic>();
    g->Image = Image;
    g->OwnsImage = OwnsImage;
    if (Image)
        CheckGdipStatus(gp::GetImageRawFormat(Image, g->RawFormat));
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromHICON(const QImage& Icon)
{
    auto g = std::make_unique<TKorGraphic>();
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromQImage(Icon.convertToFormat(QImage::Format_ARGB32), image));
    g->Image = image;
    CheckGdipStatus(gp::GetImageRawFormat(image, g->RawFormat));
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromHBITMAP(const QImage& Bitmap, const QList<QRgb>& Palette)
{
    auto g = std::make_unique<TKorGraphic>();
    g->FinishFromHBITMAP(Bitmap, Palette);
    return g;
}

// Picks the pixel format that matches the bitmap's memory layout, so that rows can be copied as
// raw bytes, and converts only layouts with no match. Palette and resolution are carried over
// afterwards, and the picture's fields are set last, once the image is complete.
void TKorGraphic::FinishFromHBITMAP(const QImage& Bitmap, const QList<QRgb>& Palette)
{
    if (Bitmap.isNull())
        CheckGdipStatus(gp::InvalidParameter);
    QImage source = Bitmap;
    TGPPixelFormat format;
    switch (Bitmap.format()) {
    case QImage::Format_Mono: format = PixelFormat1bppIndexed; break;
    // MonoLSB keeps the leftmost pixel in the lowest bit of a byte, while the 1 bit format has it
    // in the highest, so the bits are reordered before the raw copy.
    case QImage::Format_MonoLSB:
        source = Bitmap.convertToFormat(QImage::Format_Mono);
        format = PixelFormat1bppIndexed;
        break;
    case QImage::Format_Indexed8: format = PixelFormat8bppIndexed; break;
    case QImage::Format_RGB555: format = PixelFormat16bppRGB555; break;
    case QImage::Format_RGB16: format = PixelFormat16bppRGB565; break;
    // BGR888 stores blue first in memory, which is the byte order of the 24 bit format despite the
    // RGB in its name; this is also why the fallback below converts to it.
    case QImage::Format_BGR888: format = PixelFormat24bppRGB; break;
    case QImage::Format_RGB32: case QImage::Format_ARGB32: format = PixelFormat32bppRGB; break;
    default: // device or custom layouts go through 24 bit
        source = Bitmap.convertToFormat(QImage::Format_BGR888);
        format = PixelFormat24bppRGB;
        break;
    }
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromScan0(source.width(), source.height(), 0, format, nullptr, image));
    TBitmapData data;
    TGPRect all{0, 0, source.width(), source.height()};
    CheckGdipStatus(gp::BitmapLockBits(image, &all, gp::ImageLockModeWrite, format, &data));
    int bits = GetPixelFormatBits(format);
    qsizetype rowLength = source.height() > 1 ? source.constScanLine(1) - source.constScanLine(0)
                                              : qsizetype(source.width()) * bits / 8;
    // Source rows may include padding: 5 pixels at 24 bits are 15 bytes, commonly padded to 16.
    // The cap at the target's stride stops a longer source row from running into the next target
    // row, or past the buffer on the last one.
    rowLength = std::min<qsizetype>(rowLength, data.Stride);
    auto* target = static_cast<uint8_t*>(data.Scan0);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(target + qsizetype(y) * data.Stride, source.constScanLine(y), size_t(rowLength));
    CheckGdipStatus(gp::BitmapUnlockBits(image, &data));
    if (bits <= 8) {
        // A palette passed in wins over the bitmap's own colour table. Entries beyond what the
        // depth can index are dropped: at 1 bit only the first 2 are used, at 8 bits up to 256.
        const QList<QRgb> colors = Palette.isEmpty() ? source.colorTable() : Palette;
        int count = std::min<int>(int(colors.size()), 1 << bits);
        // The block is laid out as the palette structure expects: one word of flags, one word with
        // the count, then the colours. There is room for at least one colour even if the count is
        // 0, and every colour is made opaque.
        std::vector<uint32_t> block(2 + size_t(std::max(count, 1)));
        block[0] = 0;
        block[1] = uint32_t(count);
        for (int i = 0; i < count; ++i)
            block[2 + size_t(i)] = 0xFF000000u | (colors[i] & 0xFFFFFF);
        CheckGdipStatus(gp::SetImagePalette(image, reinterpret_cast<const gp::ColorPalette*>(block.data())));
    }
    // Converts dots per metre to dots per inch, so 3780 becomes about 96.01. A bitmap without a
    // resolution keeps the new image's default, and a refused value does not fail the creation.
    if (source.dotsPerMeterX() > 0)
        gp::BitmapSetResolution(image, float(source.dotsPerMeterX() * 0.0254), float(source.dotsPerMeterY() * 0.0254));
    Image = image;
    OwnsImage = true;
    FullyLoaded = true;
    TKorImageInfo info;
    GetImageInfo(Image, info);
    RawFormat = info.RawFormat;
}

// Tries the decoders in the order of the manager's rows, and the first that both recognises the
// data and delivers an image wins. Finding none does not throw: Pending then holds the status for
// the caller to raise, and it is 0 on success.
bool TKorGraphic::DecodeFromStream(TStream* Stream, bool UseICM, int32_t& Pending)
{
    RawFormat = ImageFormatUndefined;
    Pending = gp::UnknownImageFormat;
    if (!Stream)
        return false;
    // Each codec is asked from the same starting position, also after one that accepted
    // but gave no image and may have moved the position.
    int64_t start = Stream->Position();
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows()) {
        if (!(row.Flags & KorCodecDecoder) || !row.CodecClass)
            continue;
        Stream->SetPosition(start);
        if (!row.CodecClass->CanRead(Stream))
            continue;
        TKorImageInfo info;
        InitImageInfo(info);
        GpImage image = row.CodecClass->LoadImage(Stream, info, UseICM);
        if (image) {
            SetImageHandle(true, image);
            RawFormat = info.RawFormat;
            Pending = 0;
            return true;
        }
    }
    return false;
}

// The stream is only read here and not remembered by the picture; CreateFromOpenFile attaches it
// afterwards. A failed decode throws at the status check, which also frees the half-made picture.
std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromStream(TStream* Stream, bool UseICM)
{
    auto g = std::make_unique<TKorGraphic>();
    int32_t pending = 0;
    g->DecodeFromStream(Stream, UseICM, pending);
    g->FullyLoaded = false;
    CheckGdipStatus(pending);
    return g;
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromFile(const QString& FileName, bool UseICM)
{
    return CreateFromOpenFile(korgraphics::OpenForReading(FileName), FileName, UseICM);
}

std::unique_ptr<TKorGraphic> TKorGraphic::CreateFromOpenFile(std::unique_ptr<TStream> File, const QString& FileName,
                                                             bool UseICM)
{
    std::unique_ptr<TStream> file = std::move(File);
    auto g = CreateFromStream(file.get(), UseICM); // a failure frees the file on the way out
    // The file is attached only after decoding, because SetImageHandle frees an owned stream
    // whenever it installs a new original. From here on the picture keeps the file open until its
    // image is replaced or freed.
    g->SourceStream = file.get();
    g->StreamHolder = std::move(file);
    g->OwnsStream = true;
    g->FileName = FileName;
    return g;
}

// StreamHolder is what actually owns a stream, so for a stream that was merely referenced this
// just forgets the pointer.
void TKorGraphic::FreeSourceStream()
{
    StreamHolder.reset();
    SourceStream = nullptr;
    OwnsStream = false;
}

// Returns the image to show, running the filter chain first if it is out of date. During an update
// ApplyFilters returns without working, so the caller gets the previous filtered image or, if
// there is none, the original.
GpImage TKorGraphic::ImageHandle()
{
    if (!FiltersActive)
        return Image;
    if (FiltersDirty)
        ApplyFilters();
    return FilteredImage ? FilteredImage : Image;
}

void TKorGraphic::SetImageHandle(bool Original, const GpImage& NewImage)
{
    CheckNotLocked();
    BeginUpdate();
    GpImage old = GetImageHandle(Original);
    if (NewImage != old) {
        if (!Original) {
            FilteredImage = NewImage;
        } else {
            // If the filtered result itself becomes the new original, only the extra reference is
            // dropped; otherwise the result belongs to the old original and goes together with the
            // spare image.
            if (NewImage && NewImage == FilteredImage)
                FilteredImage.reset();
            else
                FreeFilteredImage();
            Image = NewImage;
            OwnsImage = true;
            if (OwnsStream)
                FreeSourceStream();
        }
    }
    EndUpdate();
    // Sent after EndUpdate, since Changed does nothing while an update is open. It is sent even if
    // the handle was the same as before.
    Changed(this);
}

// Measures the image as shown, so with active filters that are out of date a mere size query can
// run the whole chain. GetOriginalWidth and GetOriginalHeight never do. Without an image the size
// is 0.
int TKorGraphic::GetWidth()
{
    uint32_t w = 0;
    GpImage image = ImageHandle();
    if (image)
        CheckGdipStatus(gp::GetImageWidth(image, w));
    return int(w);
}

int TKorGraphic::GetHeight()
{
    uint32_t h = 0;
    GpImage image = ImageHandle();
    if (image)
        CheckGdipStatus(gp::GetImageHeight(image, h));
    return int(h);
}

int TKorGraphic::GetOriginalWidth() const
{
    uint32_t w = 0;
    if (Image)
        CheckGdipStatus(gp::GetImageWidth(Image, w));
    return int(w);
}

int TKorGraphic::GetOriginalHeight() const
{
    uint32_t h = 0;
    if (Image)
        CheckGdipStatus(gp::GetImageHeight(Image, h));
    return int(h);
}

// The status is not checked, so a failing query yields 0 here where the resolution getters throw.
TGPPixelFormat TKorGraphic::GetPixelFormat() const
{
    TGPPixelFormat format = 0;
    gp::GetImagePixelFormat(Image, format);
    return format;
}

float TKorGraphic::GetHorizontalResolution() const
{
    float dpi = 0;
    CheckGdipStatus(gp::GetImageHorizontalResolution(Image, dpi));
    return dpi;
}

float TKorGraphic::GetVerticalResolution() const
{
    float dpi = 0;
    CheckGdipStatus(gp::GetImageVerticalResolution(Image, dpi));
    return dpi;
}

void TKorGraphic::SetResolution(float X, float Y)
{
    CheckNotLocked();
    CheckGdipStatus(gp::BitmapSetResolution(Image, X, Y));
}

// Works on the original image; the filtered result is not consulted even when filters are active.
TGPColor TKorGraphic::GetPixel(int X, int Y) const
{
    TGPColor color = 0;
    CheckGdipStatus(gp::BitmapGetPixel(Image, X, Y, color));
    return color;
}

void TKorGraphic::SetPixel(int X, int Y, TGPColor Color)
{
    CheckNotLocked();
    CheckGdipStatus(gp::BitmapSetPixel(Image, X, Y, Color));
}

// Locks the original image and leaves an update open until UnlockBits, so change notifications
// stay silent while the pixels are being written. Each successful call needs one UnlockBits; after
// an exception there must be none, as the update has already been closed.
void TKorGraphic::LockBits(const TGPRect& Rect, uint32_t Flags, TGPPixelFormat PixelFormat, TBitmapData& Data)
{
    CheckNotLocked();
    BeginUpdate();
    GpStatus status = gp::BitmapLockBits(Image, &Rect, Flags, PixelFormat, &Data);
    if (status != gp::Ok) {
        EndUpdate(); // a refused lock must not hold back every later notification
        CheckGdipStatus(status);
    }
}

// Closes the update opened by LockBits even if unlocking fails, marks the filters for another run
// and then notifies. The result reports only whether the unlock succeeded.
bool TKorGraphic::UnlockBits(TBitmapData& Data)
{
    CheckNotLocked();
    bool ok = gp::BitmapUnlockBits(Image, &Data) == gp::Ok;
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
    return ok;
}

QImage TKorGraphic::CreateIconHandle()
{
    GpImage image = ImageHandle();
    TBitmapData data;
    uint32_t w = 0, h = 0;
    CheckGdipStatus(gp::GetImageWidth(image, w));
    CheckGdipStatus(gp::GetImageHeight(image, h));
    TGPRect all{0, 0, int(w), int(h)};
    CheckGdipStatus(gp::BitmapLockBits(image, &all, gp::ImageLockModeRead, PixelFormat32bppARGB, &data));
    QImage icon(static_cast<const uchar*>(data.Scan0), int(w), int(h), data.Stride, QImage::Format_ARGB32);
    // The first QImage merely wraps the locked memory, so a deep copy has to be taken before the
    // unlock makes that memory invalid.
    QImage copy = icon.copy();
    gp::BitmapUnlockBits(image, &data);
    return copy;
}

QImage TKorGraphic::CreateHBITMAP(const GpImage& Image, TGPColor Background)
{
    QImage bitmap;
    CheckGdipStatus(gp::CreateQImageFromBitmap(Image, Background, bitmap));
    return bitmap;
}

int TKorGraphic::GetPaletteSize() const
{
    int size = 0;
    CheckGdipStatus(gp::GetImagePaletteSize(Image, size));
    return size;
}

void TKorGraphic::GetColorPalette(TKorColorPalette& Palette) const
{
    int size = GetPaletteSize();
    // The size is in bytes and is rounded up to 32-bit words: 1032 bytes give 258 words, which is
    // flags, count and 256 colours.
    std::vector<uint32_t> block(size_t(size + 3) / 4);
    auto* p = reinterpret_cast<gp::ColorPalette*>(block.data());
    CheckGdipStatus(gp::GetImagePalette(Image, p, size));
    Palette.Flags = p->Flags;
    Palette.Count = p->Count;
    Palette.Entries.assign(p->Entries, p->Entries + p->Count);
}

void TKorGraphic::SetColorPalette(const TKorColorPalette& Palette)
{
    CheckNotLocked();
    // Palette.Count decides the length of the block. If Entries is shorter, the remaining colours
    // stay 0; if it is longer, the surplus is ignored.
    std::vector<uint32_t> block(2 + std::max<size_t>(Palette.Count, 1));
    block[0] = Palette.Flags;
    block[1] = Palette.Count;
    for (uint32_t i = 0; i < Palette.Count && i < Palette.Entries.size(); ++i)
        block[2 + i] = Palette.Entries[i];
    CheckGdipStatus(gp::SetImagePalette(Image, reinterpret_cast<const gp::ColorPalette*>(block.data())));
    MarkFiltersDirty();
    Changed(this);
}

uint32_t TKorGraphic::GetPropertyCount() const
{
    uint32_t count = 0;
    CheckGdipStatus(gp::GetPropertyCount(Image, count));
    return count;
}

void TKorGraphic::GetPropertyIdList(uint32_t Count, uint32_t* Ids) const
{
    CheckGdipStatus(gp::GetPropertyIdList(Image, Count, Ids));
}

uint32_t TKorGraphic::GetPropertyItemSize(uint32_t Id) const
{
    uint32_t size = 0;
    CheckGdipStatus(gp::GetPropertyItemSize(Image, Id, size));
    return size;
}

// Buffer must have room for Size bytes, the value GetPropertyItemSize returns for the same Id.
void TKorGraphic::GetPropertyItem(uint32_t Id, uint32_t Size, gp::PropertyItem* Buffer) const
{
    CheckGdipStatus(gp::GetPropertyItem(Image, Id, Size, Buffer));
}

// Estimates pixel memory only, without row padding: 1000 x 500 at 24 bits counts as 1,500,000
// bytes. The product is formed in double so that large pictures do not overflow int. A filtered
// image is added only if it is separate from the original.
int64_t TKorGraphic::GetMemorySize()
{
    if (!Image)
        return 0;
    int bits = BitsPerPixel();
    int64_t size = std::llround(double(GetOriginalWidth()) * GetOriginalHeight() * bits / 8);
    if (FilteredImage && FilteredImage != Image) {
        uint32_t w = 0, h = 0;
        if (gp::GetImageWidth(FilteredImage, w) == gp::Ok && gp::GetImageHeight(FilteredImage, h) == gp::Ok)
            size += std::llround(double(w) * h * bits / 8);
    }
    return size;
}

void TKorGraphic::SetInterpolationMode(int32_t Mode)
{
    InterpolationMode = Mode;
    MarkFiltersDirty();
    Changed(this);
}

void TKorGraphic::SetSmoothingMode(int32_t Mode)
{
    SmoothingMode = Mode;
    MarkFiltersDirty();
    Changed(this);
}

// Only a filter may move the crop origin. Any other sender, null included, fails the cast and
// raises an invalid parameter error before the value is stored.
void TKorGraphic::SetCropOrigin(TObject* Sender, const TGPPoint& Point)
{
    if (!dynamic_cast<TKorGraphicFilter*>(Sender))
        CheckGdipStatus(gp::InvalidParameter);
    CropOrigin = Point;
}

// ---- update and change control --------------------------------------------------------

void TKorGraphic::EndUpdate()
{
    // The count never drops below zero, so a surplus call does no harm to later updates. Nothing
    // is sent from here, which is why methods call Changed right after EndUpdate.
    if (UpdateCount > 0)
        --UpdateCount;
}

void TKorGraphic::Changed(TObject*)
{
    // A change reported during an update is neither remembered nor marked in Modified. Whoever
    // closes the outermost update has to call Changed again, or listeners never hear of it.
    if (UpdateCount > 0)
        return;
    Modified = true;
    if (OnChange)
        OnChange(this);
}

void TKorGraphic::CheckNotLocked() const
{
    if (Locked)
        throw EKorGraphicsException(QStringLiteral("Locked"), gp::GenericError);
}

// Returns settings, file name and filters to their defaults but keeps the original image and its
// stream. It also creates the filter list when there is none, which is how the constructor gets
// it.
void TKorGraphic::Reset()
{
    CheckNotLocked();
    BeginUpdate();
    FreeFilteredImage();
    CropOrigin = TGPPoint();
    FileName.clear();
    InterpolationMode = 0;
    SmoothingMode = 0;
    Tag = 0;
    // While the chain is running, the dirty flag belongs to ApplyFilters and is left alone.
    if (!ApplyingFilters)
        FiltersDirty = false;
    FiltersActive = false;
    if (!Filters)
        Filters = std::make_unique<TXObjectList>(true);
    Filters->Clear();
    EndUpdate();
    Changed(this);
}

// Without an image this does nothing at all, not even notify.
void TKorGraphic::FreeImage()
{
    CheckNotLocked();
    if (!Image)
        return;
    FreeFilteredImage();
    Image.reset(); // a shared image only loses this holder
    FreeSourceStream();
    Changed(this);
}

void TKorGraphic::FreeFilteredImage()
{
    FilteredImage.reset();
    SpareFilteredImage.reset();
}

// Takes over the filter and returns its index, or -1 for null. The filter is tied to this picture
// through Graphic and through a callback that captures this, so its later changes arrive in
// FilterChanged.
int TKorGraphic::AddFilter(std::unique_ptr<TKorGraphicFilter> Filter)
{
    if (!Filter)
        return -1;
    BeginUpdate();
    TKorGraphicFilter* filter = Filter.release();
    filter->OnChange = [this](TObject* Sender) { FilterChanged(Sender); };
    filter->Graphic = this;
    if (!Filters)
        Filters = std::make_unique<TXObjectList>(true);
    int index = Filters->Add(filter);
    if (!ApplyingFilters)
        FreeFilteredImage();
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
    return index;
}

TKorGraphicFilter* TKorGraphic::GetFilter(int Index) const
{
    // The unchecked cast relies on the list holding nothing but filters, which AddFilter ensures
    // by accepting only that type.
    return static_cast<TKorGraphicFilter*>(Filters->Items(Index));
}

void TKorGraphic::ClearFilters()
{
    if (Filters)
        Filters->Clear();
    // The last filtered image would otherwise be drawn on although no filter is left.
    if (!ApplyingFilters)
        FreeFilteredImage();
    MarkFiltersDirty();
}

void TKorGraphic::SetFiltersActive(bool Value)
{
    if (FiltersActive == Value)
        return;
    // The flag must change before FilterChanged runs, because it decides there whether the old
    // result is kept as a spare: switching filters off frees it, switching them on may keep it.
    FiltersActive = Value;
    FilterChanged(this);
}

void TKorGraphic::FilterChanged(TObject* Sender)
{
    // A filter touched by the run itself (found areas, crop origin) must not throw away
    // the image being built.
    if (!ApplyingFilters) {
        // The chain runs again: its last image, held by nobody else, is written over then.
        GpImage last = std::move(FilteredImage);
        FreeFilteredImage();
        // A use count of 1 means that only the local variable holds the image, so overwriting it
        // later cannot alter pixels someone else still shows. The comparison with Image protects
        // the original in the same way.
        if (FiltersActive && FilterCount() > 0 && last && last != Image && last.use_count() == 1)
            SpareFilteredImage = std::move(last);
    }
    MarkFiltersDirty();
    Changed(Sender);
}

// Runs the enabled filters in list order, each working on the result of the one before, and leaves
// the original image untouched as the source. If no filter is enabled, FilteredImage stays null
// and ImageHandle falls back to the original.
void TKorGraphic::ApplyFilters()
{
    CheckNotLocked();
    if (UpdateCount > 0 || !FiltersActive || (!FiltersDirty && FilteredImage))
        return;
    BeginUpdate();
    ApplyingFilters = true;
    FiltersDirty = false;
    // The previous result is recycled as a buffer only if nobody else holds it; otherwise this
    // picture just drops its reference and the other holder keeps its pixels.
    if (FilteredImage && FilteredImage != Image && FilteredImage.use_count() == 1)
        SpareFilteredImage = std::move(FilteredImage);
    FilteredImage.reset();
    try {
        for (int i = 0; i < FilterCount(); ++i) {
            TKorGraphicFilter* filter = GetFilter(i);
            if (!filter->GetEnabled())
                continue;
            // True only until the first enabled filter has been handled. If that filter cannot
            // work directly from the original, the chain starts with a copy, made in the available
            // buffer if possible and as a new image otherwise.
            if (!FilteredImage) {
                // The first filter writes its result from the original straight into
                // the chain's image, or the chain starts from a copy of the original.
                GpImage first = TakeFilterImage();
                if (first && filter->ApplyFromOriginal(Image, first)) {
                    FilteredImage = first;
                    continue;
                }
                FilteredImage = first && CopyPixels(Image, first) ? first
                                                                  : CopyImageRect(0, 0, GetOriginalWidth(),
                                                                                  GetOriginalHeight());
            }
            // The filter gets a temporary picture around the current result and may change it or
            // put another image in its place. Whatever image the temporary holds after a
            // successful Apply becomes the chain's new result.
            std::unique_ptr<TKorGraphic> temp = CreateFromImage(FilteredImage, false);
            if (filter->Apply(this, temp) && temp) {
                FilteredImage = temp->GetImageHandle(true);
                temp->DetachImage();
            }
        }
    } catch (...) {
        // A failing filter leaves no half-built result and keeps the picture notifying and
        // filtering again on the next request.
        FreeFilteredImage();
        ApplyingFilters = false;
        FiltersDirty = true;
        EndUpdate();
        throw;
    }
    ApplyingFilters = false;
    EndUpdate();
    Changed(this);
}

// Copies modes and filters but not the image, crop origin or file name. Each filter is cloned for
// this picture, so the two do not share filter objects, and the clones are appended after filters
// already present. A null source changes nothing.
void TKorGraphic::AssignSettings(TKorGraphic* Source)
{
    CheckNotLocked();
    if (!Source)
        return;
    BeginUpdate();
    InterpolationMode = Source->InterpolationMode;
    SmoothingMode = Source->SmoothingMode;
    FiltersActive = Source->FiltersActive;
    for (int i = 0; i < Source->FilterCount(); ++i)
        AddFilter(Source->GetFilter(i)->CloneFor(this));
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}
