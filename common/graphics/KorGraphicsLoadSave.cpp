// TKorGraphic: loading and saving, clipboard formats, assigning and drawing.

#include "common/graphics/KorGraphics.h"
#include "common/graphics/KorGraphicCodecs.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicsInternal.h"

#include <QPainter>
#include <QSaveFile>

namespace gp = platform::imaging;

// ---- loading and saving ---------------------------------------------------------------

void TKorGraphic::LoadFromStream(TStream* Stream)
{
    CheckNotLocked();
    BeginUpdate();
    // Starts as an error status, so a decode that never sets it is reported as an unknown format.
    int32_t pending = gp::UnknownImageFormat;
    try {
        // The old picture goes before decoding starts, so a failed load does not bring it back.
        // The stream stays the caller's; LoadFromFile claims its own afterwards.
        FreeImage();
        OwnsImage = true;
        OwnsStream = false;
        FullyLoaded = false;
        RawFormat = ImageFormatUndefined;
        if (DecodeFromStream(Stream, true, pending)) {
            TKorImageInfo info;
            GetImageInfo(Image, info);
            RawFormat = info.RawFormat;
        }
    } catch (...) {
        MarkFiltersDirty();
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    // The decoder's status is raised only after the update has been closed, so BeginUpdate and
    // EndUpdate stay paired and Changed is skipped on failure.
    CheckGdipStatus(pending);
    Changed(this);
}

void TKorGraphic::LoadFromFile(const QString& FileName)
{
    BeginUpdate();
    try {
        std::unique_ptr<TStream> file = korgraphics::OpenForReading(FileName);
        LoadFromStream(file.get());
        // These fields are set after LoadFromStream, which resets the stream ownership. The raw
        // pointer is taken before the move empties the local one. If loading throws, the local
        // pointer closes the file.
        SourceStream = file.get();
        StreamHolder = std::move(file);
        OwnsStream = true;
        this->FileName = FileName;
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    Changed(this);
}

// Has the codec finish a load that may still depend on the source stream. If the codec declines or
// none matches RawFormat, FullyLoaded stays false and a later call tries again.
void TKorGraphic::CompleteLoading()
{
    if (FullyLoaded)
        return;
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows()) {
        if (row.FormatID == RawFormat && row.CodecClass) {
            // Ownership is checked before and after the call, since the codec receives this object
            // and may change it. Only a stream owned at both times is freed.
            bool owned = OwnsStream;
            FullyLoaded = row.CodecClass->CompleteLoad(this, SourceStream);
            if (FullyLoaded && owned && OwnsStream)
                FreeSourceStream();
            return;
        }
    }
}

// Pictures without a file format of their own, such as bitmaps made in memory, are given the
// default format, as there is nothing to look up an encoder by.
void TKorGraphic::NormalizeSaveFormat(Guid& Format)
{
    if (Format == ImageFormatUndefined || Format == ImageFormatMemoryBMP)
        Format = GetDefaultSaveFormat();
}

namespace {
TKorGraphicCodecClass FindEncoder(const Guid& Format)
{
    // A codec can be registered for reading only, so the encoder flag is tested too. The result is
    // never null: without a match this throws.
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows())
        if (row.FormatID == Format && (row.Flags & KorCodecEncoder) && row.CodecClass)
            return row.CodecClass;
    throw EKorGraphicsException(QStringLiteral("Encoder not available"), gp::NotImplemented);
}
} // namespace

void TKorGraphic::SaveToFile(const QString& FileName) { SaveToFileWithParams(FileName, RawFormat, DefaultSaveParams()); }
void TKorGraphic::SaveToStream(TStream* Stream) { SaveToStreamWithParams(Stream, RawFormat, DefaultSaveParams()); }
void TKorGraphic::SaveToFileAs(const QString& FileName, const Guid& Format)
{
    SaveToFileWithParams(FileName, Format, DefaultSaveParams());
}
void TKorGraphic::SaveToStreamAs(TStream* Stream, const Guid& Format)
{
    SaveToStreamWithParams(Stream, Format, DefaultSaveParams());
}

void TKorGraphic::SaveToStreamWithParams(TStream* Stream, Guid Format, const TKorSaveParams& Params)
{
    CheckNotLocked();
    NormalizeSaveFormat(Format);
    TKorGraphicCodecClass codec = FindEncoder(Format);
    // A codec that writes nothing has failed; that is not reported as success.
    if (!codec->Save(this, Stream, Params))
        CheckGdipStatus(gp::GenericError);
}

void TKorGraphic::SaveToFileWithParams(const QString& FileName, Guid Format, const TKorSaveParams& Params)
{
    CheckNotLocked();
    NormalizeSaveFormat(Format);
    // Called only for its exception, so an unsupported format is refused before any encoding.
    FindEncoder(Format);
    // Encoded in memory and written beside the target, then renamed over it: a failed or
    // refused encode leaves an existing file as it was.
    TMemoryStream encoded;
    SaveToStreamWithParams(&encoded, Format, Params);
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded.Memory()) != encoded.Memory().size() || !file.commit())
        throw EFCreateError(FormatMessage(QStringLiteral("Cannot create file \"%s\". %s"), {FileName, file.errorString()}));
}

// Takes everything from the current position to the end as one picture, and completes the load so
// that the picture no longer needs the stream.
void TKorGraphic::ReadData(TStream* Stream)
{
    if (Stream && Stream->Position() > 0) {
        // The remainder is copied so that the picture starts at position 0: at position 200 of
        // 1000, 800 bytes move. The copy is local, so CompleteLoading must run before it goes out
        // of scope.
        TMemoryStream rest;
        int64_t remaining = Stream->Size() - Stream->Position();
        if (remaining > 0) // a count of 0 would copy the whole stream
            rest.CopyFrom(*Stream, remaining);
        rest.SetPosition(0);
        LoadFromStream(&rest);
        CompleteLoading();
        return;
    }
    LoadFromStream(Stream);
    CompleteLoading();
}

void TKorGraphic::WriteData(TStream* Stream)
{
    // Encoded aside first, so a failing encoder writes nothing to Stream. No length is stored in
    // front, which fits ReadData reading to the end.
    TMemoryStream memory;
    SaveToStream(&memory);
    Stream->WriteBuffer(memory.Memory().constData(), memory.Size());
}

void TKorGraphic::LoadFromClipboardFormat(uint16_t Format, const QByteArray& Data, const QImage& Bitmap)
{
    // Format 2 takes its picture from Bitmap, format 8 from Data; any other number throws before
    // the current image is touched.
    if (Format != 2 && Format != 8)
        CheckGdipStatus(gp::NotImplemented);
    CheckNotLocked();
    FreeImage();
    RawFormat = ImageFormatUndefined;
    FullyLoaded = true;
    if (Format == 2) {
        auto temp = CreateFromHBITMAP(Bitmap);
        GpImage image = temp->Image;
        temp->DetachImage();
        SetImageHandle(true, image);
        return;
    }
    // A DIB is a bitmap file without its file header: colour table (or bit-field masks)
    // and pixels follow the BITMAPINFO header.
    uint8_t header[14];
    // The header is derived from the DIB and put in front of it, which lets the ordinary bitmap
    // decoder read the data.
    if (!DibFileHeader(reinterpret_cast<const uint8_t*>(Data.constData()), Data.size(), header))
        CheckGdipStatus(gp::InvalidParameter);
    QByteArray file(reinterpret_cast<const char*>(header), sizeof header);
    file.append(Data);
    GpImage image;
    CheckGdipStatus(gp::CreateBitmapFromBytes(file, image));
    GpImage copy;
    uint32_t w = 0, h = 0;
    TGPPixelFormat format = 0;
    gp::GetImageWidth(image, w);
    gp::GetImageHeight(image, h);
    gp::GetImagePixelFormat(image, format);
    // The picture keeps this copy and not the image decoded from the local byte array.
    CheckGdipStatus(gp::CloneBitmapAreaI(0, 0, int(w), int(h), format, image, copy));
    SetImageHandle(true, copy);
    // Leaves the format undefined after the handle is set, so a later save uses the default
    // format.
    RawFormat = ImageFormatUndefined;
}

void TKorGraphic::SaveToClipboardFormat(uint16_t&, QByteArray&) { CheckGdipStatus(gp::NotImplemented); }

void TKorGraphic::AssignTo(QImage& Dest)
{
    if (GetEmpty())
        throw EConvertError(QStringLiteral("Cannot assign a TKorGraphic to a TBitmap."));
    // The background is transparent white for layouts with alpha and opaque black for the others.
    Dest = CreateHBITMAP(ImageHandle(), (GetPixelFormat() & PixelFormatAlpha) ? 0x00FFFFFF : 0xFF000000);
}

void TKorGraphic::Assign(TKorGraphic* Source)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        // The old content goes first, so a null or empty Source leaves this picture empty; the
        // settings of an empty Source are still taken.
        Reset();
        if (Source && !Source->GetEmpty()) {
            std::unique_ptr<TKorGraphic> clone = Source->Clone();
            GpImage image = clone->Image;
            // The clone gives up the image before it is destroyed, which leaves this object as its
            // owner.
            clone->DetachImage();
            SetImageHandle(true, image);
        } else {
            SetImageHandle(true, nullptr);
        }
        if (Source)
            AssignSettings(Source);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

void TKorGraphic::Assign(const QImage& Source)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        Reset();
        auto temp = CreateFromHBITMAP(Source);
        GpImage image = temp->Image;
        // As with a cloned source, the temporary has to release the image before it goes out of
        // scope.
        temp->DetachImage();
        SetImageHandle(true, image);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// Stretches the picture over the whole of Rect without keeping its proportions; a null painter is
// ignored.
void TKorGraphic::Draw(QPainter* Canvas, const QRect& Rect)
{
    if (!Canvas)
        return;
    auto canvas = TKorCanvas::CreateFromDC(Canvas);
    canvas->SetInterpolationMode(InterpolationMode);
    canvas->SetSmoothingMode(SmoothingMode);
    canvas->DrawImageHandleRectI(ImageHandle(), Rect.left(), Rect.top(), Rect.width(), Rect.height());
}
