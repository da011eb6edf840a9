// TKorGraphic: copies, thumbnails, rotation, resizing and lossless file transforms.

#include "common/graphics/KorGraphics.h"

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicCodecs.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphicsInternal.h"

#include <QSaveFile>

#include <cstring>
#include <vector>

namespace gp = platform::imaging;

// ---- copies ---------------------------------------------------------------------------

namespace {

// The rows of one locked buffer into another, in bands; the bytes after RowBytes up to the
// stride are zeroed.
void CopyRows(const TBitmapData& Source, TBitmapData& Target, size_t RowBytes)
{
    const auto* from = static_cast<const uint8_t*>(Source.Scan0);
    auto* to = static_cast<uint8_t*>(Target.Scan0);
    // RowBytes is the cost of one row that the band splitter is given. A row depends only on its
    // own y, so bands can be handled in any order. Both buffers must hold at least Target.Height
    // rows of RowBytes, and they must not overlap because memcpy does the copying.
    gp::ForEachBand(int(Target.Height), int64_t(RowBytes), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            // The product is formed in qsizetype, not int, so a tall picture with a long stride
            // does not overflow the offset.
            uint8_t* row = to + qsizetype(y) * Target.Stride;
            std::memcpy(row, from + qsizetype(y) * Source.Stride, RowBytes);
            if (size_t(Target.Stride) > RowBytes)
                std::memset(row + RowBytes, 0, size_t(Target.Stride) - RowBytes);
        }
    });
}

} // namespace

// Gives a bitmap with the layout, size, resolution and metadata of Image for a filter result to be
// written into. A fitting spare is reused in place of a new allocation. A reused bitmap still
// holds its earlier pixels, so the caller must overwrite every one. Null comes back when there is
// no Image, its properties cannot be read, its layout is indexed or not whole bytes, or no bitmap
// can be created.
GpImage TKorGraphic::TakeFilterImage()
{
    // The spare leaves the member before any check, so no path can hand it out twice; one that
    // does not fit is released when this method returns.
    GpImage spare = std::move(SpareFilteredImage);
    SpareFilteredImage.reset();
    if (!Image)
        return nullptr;
    TGPPixelFormat format = 0;
    uint32_t w = 0, h = 0, sw = 0, sh = 0;
    TGPPixelFormat spareFormat = 0;
    if (gp::GetImagePixelFormat(Image, format) != gp::Ok || gp::GetImageWidth(Image, w) != gp::Ok ||
        gp::GetImageHeight(Image, h) != gp::Ok)
        return nullptr;
    // Only the whole-byte layouts: their rows are overwritten byte for byte.
    if (GetPixelFormatBits(format) % 8 != 0 || (format & gp::PixelFormatIndexed))
        return nullptr;
    GpImage result;
    // Layout, width and height must all match, since the caller writes rows according to the
    // format and size of Image.
    if (spare && gp::GetImagePixelFormat(spare, spareFormat) == gp::Ok && spareFormat == format &&
        gp::GetImageWidth(spare, sw) == gp::Ok && sw == w && gp::GetImageHeight(spare, sh) == gp::Ok && sh == h) {
        result = std::move(spare);
        uint32_t count = 0;
        // A reused bitmap still carries the metadata of its earlier use. It is removed first, so
        // that tags Image does not have cannot survive the copy below.
        if (gp::GetPropertyCount(result, count) == gp::Ok && count > 0) {
            std::vector<uint32_t> ids(count);
            if (gp::GetPropertyIdList(result, count, ids.data()) == gp::Ok)
                for (uint32_t id : ids)
                    gp::RemovePropertyItem(result, id);
        }
    } else if (gp::CreateBitmapForOverwrite(int(w), int(h), format, result) != gp::Ok) {
        return nullptr;
    }
    // 96 stands in for a resolution that cannot be read.
    float dx = 96, dy = 96;
    gp::GetImageHorizontalResolution(Image, dx);
    gp::GetImageVerticalResolution(Image, dy);
    gp::BitmapSetResolution(result, dx, dy);
    try {
        CopyPropertyItems(Image, result);
    } catch (const EKorGraphicsException&) {
        // statuses of this routine are not checked
    }
    // The bytes beyond each row's pixels stay zero, as in any new bitmap.
    TBitmapData d;
    const TGPRect all{0, 0, int(w), int(h)};
    if (gp::BitmapLockBits(result, &all, gp::ImageLockModeWrite, format, &d) == gp::Ok) {
        // Five pixels of 24 bits make 15 bytes; with a stride of 16, one byte per row is cleared.
        // If the lock fails the bitmap is still returned, as this step touches only padding.
        const size_t rowBytes = size_t(w) * size_t(GetPixelFormatBits(format) / 8);
        if (size_t(d.Stride) > rowBytes)
            for (uint32_t y = 0; y < h; ++y)
                std::memset(static_cast<uint8_t*>(d.Scan0) + qsizetype(y) * d.Stride + rowBytes, 0,
                            size_t(d.Stride) - rowBytes);
        gp::BitmapUnlockBits(result, &d);
    }
    return result;
}

// Overwrites the pixels of Target with those of Source. Size and layout are read from Source alone
// and Target is locked with them, so Target must be at least that large. False means that an image
// was null, a property could not be read or a lock failed.
bool TKorGraphic::CopyPixels(const GpImage& Source, const GpImage& Target)
{
    TGPPixelFormat format = 0;
    uint32_t w = 0, h = 0;
    if (!Source || !Target || gp::GetImagePixelFormat(Source, format) != gp::Ok ||
        gp::GetImageWidth(Source, w) != gp::Ok || gp::GetImageHeight(Source, h) != gp::Ok)
        return false;
    const TGPRect all{0, 0, int(w), int(h)};
    TBitmapData source, target;
    if (gp::BitmapLockBits(Source, &all, gp::ImageLockModeRead, format, &source) != gp::Ok)
        return false;
    bool ok = false;
    if (gp::BitmapLockBits(Target, &all, gp::ImageLockModeWrite, format, &target) == gp::Ok) {
        // Bits are rounded up to whole bytes: a row of 10 one-bit pixels gives (10 + 7) / 8 = 2
        // bytes.
        CopyRows(source, target, (size_t(w) * size_t(GetPixelFormatBits(format)) + 7) / 8);
        gp::BitmapUnlockBits(Target, &target);
        ok = true;
    }
    // Reached whether or not Target could be locked, so Source does not stay locked after a
    // failure.
    gp::BitmapUnlockBits(Source, &source);
    return ok;
}

// Copies the original pixels and carries the filters over as settings, so they are not baked into
// the clone. If no bitmap could be made, the clone has no image but still takes the settings.
std::unique_ptr<TKorGraphic> TKorGraphic::Clone()
{
    auto clone = std::make_unique<TKorGraphic>();
    // RawFormat is then asked of the new bitmap and not taken from this picture, because the copy
    // is made of pixels and no longer of the encoded source.
    clone->Image = CopyImageRect(0, 0, GetOriginalWidth(), GetOriginalHeight());
    if (clone->Image)
        gp::GetImageRawFormat(clone->Image, clone->RawFormat);
    clone->AssignSettings(this);
    return clone;
}

// Builds an independent bitmap from part of the original: pixels, resolution, palette and
// metadata. Returns null when the bitmap cannot be created, which callers such as Clone have to
// test for.
GpImage TKorGraphic::CopyImageRect(int X, int Y, int Width, int Height)
{
    CheckNotLocked();
    BeginUpdate();
    TGPPixelFormat format = GetPixelFormat();
    GpImage result;
    gp::CreateBitmapFromScan0(Width, Height, 0, format, nullptr, result);
    if (result) {
        float dx = 96, dy = 96;
        gp::GetImageHorizontalResolution(Image, dx);
        gp::GetImageVerticalResolution(Image, dy);
        gp::BitmapSetResolution(result, dx, dy);
        TBitmapData source, target;
        // The source is locked at the wanted area and the target from its origin, so row 0 of one
        // buffer belongs to row 0 of the other.
        TGPRect area{X, Y, Width, Height}, all{0, 0, Width, Height};
        if (gp::BitmapLockBits(Image, &area, gp::ImageLockModeRead, format, &source) == gp::Ok) {
            if (gp::BitmapLockBits(result, &all, gp::ImageLockModeWrite, format, &target) == gp::Ok) {
                // 48 and 64-bit pictures are copied as well, so a clone never loses pixels.
                CopyRows(source, target, (size_t(Width) * size_t(GetPixelFormatBits(format)) + 7) / 8);
                gp::BitmapUnlockBits(result, &target);
            }
            gp::BitmapUnlockBits(Image, &source);
        }
        // Indexed pixels are only palette positions; without the same palette the copied rows
        // would show other colours.
        if (format & platform::imaging::PixelFormatIndexed) {
            int size = 0;
            gp::GetImagePaletteSize(Image, size);
            // The size is in bytes and is rounded up to 32-bit words, which also aligns the block
            // for the palette structure. A palette of 256 entries takes 8 + 1024 = 1032 bytes,
            // hence 258 words.
            std::vector<uint32_t> block(size_t(size + 3) / 4);
            if (gp::GetImagePalette(Image, reinterpret_cast<gp::ColorPalette*>(block.data()), size) == gp::Ok)
                gp::SetImagePalette(result, reinterpret_cast<const gp::ColorPalette*>(block.data()));
        }
        try {
            CopyPropertyItems(Image, result);
        } catch (const EKorGraphicsException&) {
            // statuses of this routine are not checked
        }
    }
    EndUpdate();
    return result;
}

// ---- copies, thumbnails and geometry ---------------------------------------------------

namespace {
// Source drawn stretched over a new bitmap of Width x Height in Format, white behind it
// (transparent white in a format with alpha).
GpImage StretchedImage(const GpImage& Source, TGPPixelFormat Format, int Width, int Height, int32_t Interpolation,
                       int32_t Smoothing)
{
    // Works on a temporary graphic and leaves Source as it is, so Resize can fail in here and
    // still have its old image.
    auto target = TKorGraphic::CreateNew(Width, Height, Format);
    {
        // The inner block destroys the canvas before the image is taken, so nothing is still
        // drawing on the bitmap that is returned.
        auto canvas = TKorCanvas::CreateForGraphic(target.get());
        canvas->Clear((Format & PixelFormatAlpha) ? 0x00FFFFFF : 0xFFFFFFFF);
        canvas->SetInterpolationMode(Interpolation);
        canvas->SetSmoothingMode(Smoothing);
        canvas->DrawImageHandleRectI(Source, 0, 0, Width, Height);
    }
    GpImage result = target->GetImageHandle(true);
    // The temporary graphic lets go of the image after the handle is taken; otherwise it would
    // still count as its owner when it is destroyed.
    target->DetachImage();
    return result;
}
} // namespace

// Cuts the area out in the requested layout and then passes it through Clone, which copies the
// rows into a bitmap of its own. The settings go onto the temporary first because Clone takes them
// from the graphic it is called on. A failing status is thrown, so the result is not null.
std::unique_ptr<TKorGraphic> TKorGraphic::CloneArea(int X, int Y, int Width, int Height, TGPPixelFormat PixelFormat)
{
    CheckNotLocked();
    GpImage area;
    CheckGdipStatus(gp::CloneBitmapAreaI(X, Y, Width, Height, PixelFormat, Image, area));
    auto temp = CreateFromImage(area, true);
    temp->AssignSettings(this);
    return temp->Clone();
}

// Takes the same path as CloneArea, but leaves fractional coordinates to the imaging library.
std::unique_ptr<TKorGraphic> TKorGraphic::CloneAreaF(float X, float Y, float Width, float Height,
                                                     TGPPixelFormat PixelFormat)
{
    CheckNotLocked();
    GpImage area;
    CheckGdipStatus(gp::CloneBitmapArea(X, Y, Width, Height, PixelFormat, Image, area));
    auto temp = CreateFromImage(area, true);
    temp->AssignSettings(this);
    return temp->Clone();
}

std::unique_ptr<TKorGraphic> TKorGraphic::CloneRect(const TGPRect& Rect, TGPPixelFormat PixelFormat)
{
    return CloneArea(Rect.X, Rect.Y, Rect.Width, Rect.Height, PixelFormat);
}

std::unique_ptr<TKorGraphic> TKorGraphic::CloneRectF(const TGPRectF& Rect, TGPPixelFormat PixelFormat)
{
    return CloneAreaF(Rect.X, Rect.Y, Rect.Width, Rect.Height, PixelFormat);
}

// The high quality way redraws the original with this picture's interpolation and hands over the
// filters as settings. The quick way takes the library's thumbnail of ImageHandle and passes no
// settings on. A width or height below 1 gives null.
std::unique_ptr<TKorGraphic> TKorGraphic::GetThumbnail(int Width, int Height, bool HighQuality)
{
    CheckNotLocked();
    if (Width < 1 || Height < 1)
        return nullptr;
    if (HighQuality) {
        // Resize leaves an empty picture alone, so an empty picture yields an empty clone and not
        // null.
        if (GetEmpty()) {
            auto clone = Clone();
            clone->Resize(Width, Height);
            return clone;
        }
        // What Resize on a Clone gives, drawn straight from this picture: the full-size copy
        // between the two would only be read once and thrown away.
        const int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        auto thumb = CreateFromImage(StretchedImage(Image, GetPixelFormat(), Width, Height, InterpolationMode,
                                                    SmoothingMode),
                                     true);
        thumb->AssignSettings(this);
        // AssignSettings brought filters with coordinates for the full-size picture. From 800 x
        // 600 to 200 x 150 they are given both sizes and can scale by a quarter.
        for (int i = 0; i < thumb->FilterCount(); ++i)
            thumb->GetFilter(i)->AdjustForResize(oldW, oldH, Width, Height);
        return thumb;
    }
    GpImage thumb;
    CheckGdipStatus(gp::GetImageThumbnail(ImageHandle(), uint32_t(Width), uint32_t(Height), thumb));
    auto result = CreateFromImage(thumb, true);
    // The library may choose another depth than this picture has. Only the depth is compared, so a
    // thumbnail of equal depth keeps its layout even if the formats differ.
    TGPPixelFormat own = GetPixelFormat();
    // Layouts the converters cannot make (16-bit grey, 48 and 64 bit) keep the 32-bit
    // thumbnail rather than failing.
    if (result->BitsPerPixel() != BitsPerPixel() && korgraphics::Accepts(own, result->GetPixelFormat()))
        result->ConvertPixelFormat(own);
    return result;
}

// Turns Image in place and then lets each filter move its coordinates. Listeners hear of it
// through Changed only after success; on an error the update is closed and the exception passes
// on.
void TKorGraphic::RotateFlip(int32_t Type)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        // The original's sizes: the filters keep coordinates of the original picture.
        int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        CheckGdipStatus(gp::ImageRotateFlip(Image, gp::RotateFlipType(Type)));
        // The filtered copy still has the old orientation and perhaps the old size, so it is
        // dropped before anything reads it again.
        FreeFilteredImage();
        // A quarter turn swaps the sides, 300 x 200 becoming 200 x 300, so the filters need the
        // sizes from before and after.
        int newW = GetOriginalWidth(), newH = GetOriginalHeight();
        for (int i = 0; i < FilterCount(); ++i)
            GetFilter(i)->AdjustForRotateFlip(Type, oldW, oldH, newW, newH);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// Draws the original, turned about its centre, onto a new bitmap of the size that CalcRotatedSize
// gives, then makes that bitmap the image. Until SetImageHandle the old image is untouched, so an
// error in drawing does not lose it.
void TKorGraphic::Rotate(float Angle)
{
    CheckNotLocked();
    BeginUpdate();
    try {
        // Drawn from the original, so filters are not applied twice.
        int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        int newW = 0, newH = 0;
        CalcRotatedSize(oldW, oldH, Angle, newW, newH);
        auto target = CreateNew(newW, newH, GetPixelFormat());
        {
            auto canvas = TKorCanvas::CreateForGraphic(target.get());
            canvas->SetPageUnit(2);
            canvas->SetSmoothingMode(SmoothingMode);
            canvas->SetInterpolationMode(InterpolationMode);
            TKorTransformMatrix matrix;
            // The turn is about the middle of the new bitmap, and the picture is drawn centred on
            // the same point. With 100 x 50 going into 50 x 100, the offsets are -25 and 25, and
            // both centres lie at (25, 50). Dividing by 2.0f keeps the half pixel when the sizes
            // differ by an odd number.
            matrix.RotateAt(TGPPointF{newW / 2.0f, newH / 2.0f}, 0, Angle);
            canvas->SetWorldTransform(matrix);
            canvas->DrawImageHandleRectF(Image, (newW - oldW) / 2.0f, (newH - oldH) / 2.0f, float(oldW), float(oldH));
        }
        GpImage result = target->GetImageHandle(true);
        target->DetachImage();
        SetImageHandle(true, result);
        for (int i = 0; i < FilterCount(); ++i)
            GetFilter(i)->AdjustForRotation(oldW, oldH, Angle, GetOriginalWidth(), GetOriginalHeight());
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// Stretches the original to the new size without keeping its proportions, then rescales the
// filters.
void TKorGraphic::Resize(int Width, int Height)
{
    CheckNotLocked();
    if (GetEmpty())
        return; // an empty picture stays empty
    BeginUpdate();
    try {
        // Read before the image is replaced; afterwards these calls would return the new size and
        // the filters could not work out the scale.
        int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
        FreeFilteredImage();
        // The argument is evaluated first, so Image is still the old picture while it is drawn and
        // is replaced only when the stretched one exists.
        SetImageHandle(true, StretchedImage(Image, GetPixelFormat(), Width, Height, InterpolationMode, SmoothingMode));
        for (int i = 0; i < FilterCount(); ++i)
            GetFilter(i)->AdjustForResize(oldW, oldH, Width, Height);
    } catch (...) {
        EndUpdate();
        throw;
    }
    MarkFiltersDirty();
    EndUpdate();
    Changed(this);
}

// ---- lossless file transforms ----------------------------------------------------------

namespace {
QByteArray ReadWholeFile(const QString& FileName)
{
    TFileStream file(FileName, fmOpenRead);
    QByteArray bytes(qsizetype(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}
} // namespace

// Answers from the codec registered for RawFormat: it must offer at least one transform, and for a
// JPEG the sides must also be multiples of the block size. The stream's position is put back after
// the look into it.
bool TKorGraphic::CanTransformLossless()
{
    TKorGraphicCodecClass codec = nullptr;
    for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows())
        if (row.FormatID == RawFormat && row.CodecClass) {
            codec = row.CodecClass;
            break;
        }
    if (!codec)
        return false;
    TKorTransformArray transforms;
    codec->GetTransforms(transforms);
    if (transforms.empty())
        return false;
    if (RawFormat != ImageFormatJPEG)
        return true;
    // A JPEG turns without loss only when its size is a whole number of blocks.
    int bw = 16, bh = 16;
    QByteArray head;
    if (SourceStream && SourceStream->Size() > 0) {
        int64_t at = SourceStream->Position();
        SourceStream->SetPosition(0);
        // At most 1 MiB is read, as only the header is wanted; the second resize trims the buffer
        // to what Read delivered.
        head.resize(qsizetype(std::min<int64_t>(SourceStream->Size(), 1 << 20)));
        head.resize(qsizetype(SourceStream->Read(head.data(), head.size())));
        SourceStream->SetPosition(at);
    } else if (!FileName.isEmpty()) {
        try {
            head = ReadWholeFile(FileName);
        } catch (const Exception&) {
            head.clear(); // no file: the safe block size stands
        }
    }
    if (!head.isEmpty())
        GetJpegBlockSize(head, bw, bh);
    int w = GetOriginalWidth(), h = GetOriginalHeight();
    // Zero has to be ruled out separately, because 0 % bw is also 0. A picture of 640 x 472 fails
    // with 16 x 16 blocks, since 472 % 16 is 8, but passes with 8 x 8.
    return w > 0 && h > 0 && w % bw == 0 && h % bh == 0;
}

// Rewrites the file in transformed form and converts FilterChain, which is both input and output,
// to the new geometry. This object keeps its old image, so the caller has to reload to see the
// result. The check and the save format come from this picture, so FileName must be the file it
// was loaded from.
bool TKorGraphic::TransformFile(const QString& FileName, TKorTransformType Transform, QString& FilterChain)
{
    CheckNotLocked();
    if (!CanTransformLossless())
        return false;
    // The picture must not depend on the file that is about to be replaced.
    CompleteLoading();
    // The transform works on the file's own bytes, not on pixels decoded from them.
    TMemoryStream original(ReadWholeFile(FileName));
    // The stream is declared before the graphic that reads it and is therefore destroyed after it.
    auto source = CreateFromStream(&original, false);
    TKorSaveParams params = DefaultSaveParams();
    // The codec carries out the transform while saving, so it travels as a save parameter.
    params.Transform = Transform;
    TMemoryStream transformed;
    source->SaveToStreamWithParams(&transformed, RawFormat, params);
    // QSaveFile writes to a temporary file and replaces the target in commit; leaving before that
    // keeps the old file.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(transformed.Memory()) != transformed.Memory().size() ||
        !file.commit())
        throw EFCreateError(FormatMessage(QStringLiteral("Cannot create file \"%s\". %s"), {FileName, file.errorString()}));
    // The new file is opened again to learn its real size and to give the filters a picture to
    // belong to. By now the replacement is final, and a later error does not undo it.
    auto reopened = CreateFromFile(FileName, true);
    reopened->BeginUpdate();
    try {
        if (!FilterChain.isEmpty()) {
            // The text becomes filter objects, their coordinates are converted from this picture's
            // size to the new one, and the objects are written back as text. An empty chain stays
            // empty.
            GetKorGraphicFilterManager()->ApplyFilterChain(FilterChain, reopened.get());
            int oldW = GetOriginalWidth(), oldH = GetOriginalHeight();
            int newW = reopened->GetOriginalWidth(), newH = reopened->GetOriginalHeight();
            for (int i = 0; i < reopened->FilterCount(); ++i)
                reopened->GetFilter(i)->AdjustForTransform(Transform, oldW, oldH, newW, newH);
            FilterChain = GetKorGraphicFilterManager()->GetFilterChain(reopened.get());
        }
    } catch (...) {
        reopened->EndUpdate();
        throw;
    }
    reopened->EndUpdate();
    return true;
}
