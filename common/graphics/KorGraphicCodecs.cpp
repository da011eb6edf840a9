/*
 * Recognises picture formats from the first bytes of a stream, loads them into image handles and
 * encodes handles back into streams. BMP, JPEG, PNG, GIF and TIFF go through the imaging layer,
 * except that run-length BMPs are decoded here, while SGI, Targa, PCX and the PBM family go
 * through reader objects that produce a bitmap. A probe puts the stream position back, so a load
 * can start at the same place. Images from the layer may decode their pixels late, and the cloning
 * step forces that decoding when an independent copy is wanted. The codecs register themselves
 * with the shared manager at start-up.
 */
#include "common/graphics/KorGraphicCodecs.h"

#include "common/graphics/KorGraphicHelpers.h"
#include "common/graphics/KorGraphicsInternal.h"
#include "common/graphics/mcmImage.h"
#include "platform/imaging/EncodedFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace gp = platform::imaging;

namespace {

// The signature bytes at the stream's position, only when that many remain; the
// position is restored on every path.
bool PeekBytes(TStream* Stream, int Count, QByteArray& Bytes)
{
    if (!Stream)
        return false;
    // The count is relative to the current position, so a picture embedded further inside a larger
    // stream can be probed as well.
    int64_t at = Stream->Position();
    if (Stream->Size() - at < Count)
        return false;
    Bytes.resize(Count);
    int64_t got = Stream->Read(Bytes.data(), Count);
    Stream->SetPosition(at);
    return got == Count;
}

// Signatures arrive as C strings turned into a QByteArray, which ends at the first zero byte. A
// signature that contains a zero byte would be compared only up to it.
bool StartsWith(TStream* Stream, const QByteArray& Signature)
{
    QByteArray head;
    return PeekBytes(Stream, int(Signature.size()), head) && head == Signature;
}

// Each byte is widened before its shift, because a byte of 128 or more shifted by 24 would not fit
// a signed int. Reading byte by byte also works at odd addresses: 28 00 00 00 (hex) gives 40.
uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

QByteArray ReadRest(TStream* Stream)
{
    int64_t remaining = Stream->Size() - Stream->Position();
    // Both checks rely on CheckGdipStatus raising, since the code below sizes its buffer from the
    // remaining length. An empty rest counts as an unknown format, and an oversized one is refused
    // before anything is allocated.
    if (remaining <= 0)
        CheckGdipStatus(gp::UnknownImageFormat);
    if (uint64_t(remaining) > gp::MaxPixelBytes)
        CheckGdipStatus(gp::OutOfMemory);
    QByteArray bytes(qsizetype(remaining), '\0');
    Stream->ReadBuffer(bytes.data(), remaining);
    return bytes;
}

// Moves the image out of a temporary wrapper. The handle has to be fetched before DetachImage,
// after which the wrapper can be destroyed without holding on to the image.
GpImage TakeImage(TKorGraphic& Graphic)
{
    GpImage image = Graphic.GetImageHandle(true);
    Graphic.DetachImage();
    return image;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Shared parts

GpImage LoadGdipImageFromStream(TStream* Stream, TKorImageInfo& Info, bool UseICM)
{
    GpImage image;
    // A file is read as far as the picture's header and metadata need; the layer reads the
    // rest from its own descriptor of the file when the pixels are wanted.
    if (auto* file = dynamic_cast<THandleStream*>(Stream); file && file->Handle() >= 0) {
        const int64_t position = Stream->Position(), size = Stream->Size();
        if (size - position <= 0)
            CheckGdipStatus(gp::UnknownImageFormat);
        CheckGdipStatus(
            gp::CreateBitmapFromFileHead(file->Handle(), position, size, korgraphics::PictureFileHead(Stream, position),
                                         image, UseICM));
        // Leaves the stream at its end wherever reading the head left it, which matches the other
        // branch, where ReadRest consumes everything.
        Stream->SetPosition(size);
    } else {
        CheckGdipStatus(gp::CreateBitmapFromBytes(ReadRest(Stream), image, UseICM));
    }
    if (image)
        GetImageInfo(image, Info);
    return image;
}

bool ReplaceByClone(TKorGraphic* Graphic)
{
    // Pixels are decoded on first use and the copy does not check what it reads: pixels
    // that cannot be decoded (a damaged file) raise here rather than leave a blank copy.
    TGPColor first = 0;
    CheckGdipStatus(gp::BitmapGetPixel(Graphic->GetImageHandle(true), 0, 0, first));
    // The clone is a temporary carrier: TakeImage empties it, so after SetImageHandle the new
    // image belongs to Graphic alone. Failures are reported by raising, and the result is true
    // whenever the function returns.
    std::unique_ptr<TKorGraphic> copy = Graphic->Clone();
    GpImage image = TakeImage(*copy);
    Graphic->SetImageHandle(true, image);
    return true;
}

void TKorGraphicCodecGdip::FillInfo(TKorGraphicCodecInfo& Info, const Guid& Format, const char* Name,
                                    const char* Description, const char* Extensions) const
{
    Info.Clsid = Info.FormatID = Format;
    Info.CodecName = QString::fromLatin1(Name);
    Info.FormatDescription = QString::fromLatin1(Description);
    Info.FilenameExtension = QString::fromLatin1(Extensions);
    Info.Flags = GetFlags();
    Info.Version = 1;
    // Info keeps a pointer to this codec object, so the codec must live as long as the description
    // is used.
    Info.CodecClass = this;
}

GpImage TKorGraphicCodecGdip::LoadImage(TStream* Stream, TKorImageInfo& Info, bool UseICM) const
{
    GpImage image = LoadGdipImageFromStream(Stream, Info, UseICM);
    GetImageInfo(image, Info);
    return image;
}

GpImage TKorGraphicCodecGdip::LoadImageCopy(TStream* Stream, TKorImageInfo& Info, bool UseICM) const
{
    GpImage image = LoadImage(Stream, Info, UseICM);
    // ReplaceByClone works on a TKorGraphic, so the bare handle is wrapped for the exchange and
    // the cloned handle is then taken out of the wrapper.
    auto wrapper = TKorGraphic::CreateFromImage(image, false);
    ReplaceByClone(wrapper.get());
    return TakeImage(*wrapper);
}

// Does for an already loaded graphic what LoadImageCopy does during a load. The stream is not
// needed, as the pixels are reached through the image handle.
bool TKorGraphicCodecGdip::CompleteLoad(TKorGraphic* Graphic, TStream*) const { return ReplaceByClone(Graphic); }

void TKorGraphicCodecGdip::SaveImage(const GpImage& Image, TStream* Stream, const QString& MimeType,
                                     const gp::EncoderParameters* Params)
{
    Guid clsid;
    // A negative result means that no encoder was found for the MIME type.
    if (GetEncoderClsid(MimeType, clsid) < 0)
        CheckGdipStatus(gp::GenericError);
    // The picture is encoded into memory first, so an encoder failure raises before a single byte
    // has reached the stream.
    QByteArray bytes;
    CheckGdipStatus(gp::SaveImageToBytes(Image, clsid, Params, bytes));
    Stream->WriteBuffer(bytes.constData(), bytes.size());
}

GpImage TKorGraphicCodecGdip::ImageInFormat(TKorGraphic* Graphic, TGPPixelFormat Format)
{
    GpImage drawn = Graphic->ImageHandle();
    TGPPixelFormat own = 0;
    gp::GetImagePixelFormat(drawn, own);
    // Format 0 means "keep the present format". In that case, or when the format already matches,
    // the caller gets the graphic's own handle and not a copy, so it must not be altered.
    if (Format == 0 || Format == own)
        return drawn;
    auto view = TKorGraphic::CreateFromImage(drawn, false);
    // The conversion is done on a clone, so saving in another format leaves the caller's graphic
    // as it was.
    std::unique_ptr<TKorGraphic> copy = view->Clone();
    copy->ConvertPixelFormat(Format);
    return TakeImage(*copy);
}

// ---------------------------------------------------------------------------------------
// BMP

bool DibFileHeader(const uint8_t* Dib, int64_t Size, uint8_t (&Header)[14])
{
    // Size is the length of the whole DIB and may exceed what is in memory, but the complete info
    // header must be readable at Dib. IsBareDib relies on this by passing at most 124 bytes
    // together with the full remaining length.
    if (Size < 12)
        return false;
    const uint32_t headerSize = LE32(Dib);
    // Windows headers (40, 52, 56, 108, 124 bytes), the OS/2 core header (12) and the usual
    // lengths of the OS/2 2.x header (16, 64).
    static const uint32_t known[] = {12, 16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(known), std::end(known), headerSize) == std::end(known) || Size < headerSize)
        return false;
    int bits = 0;
    uint64_t entries = 0, entrySize = 4, masks = 0;
    // The core header has 16-bit width and height fields and colour entries of three bytes. With 8
    // bits per pixel the table takes 256 * 3 = 768 bytes, so the pixels start at 14 + 12 + 768 =
    // 794.
    if (headerSize == 12) {
        bits = LE16(Dib + 10);
        if (LE16(Dib + 4) == 0 || LE16(Dib + 6) == 0 || LE16(Dib + 8) != 1 ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 24))
            return false;
        entries = bits <= 8 ? 1u << bits : 0;
        entrySize = 3;
    } else {
        bits = LE16(Dib + 14);
        const auto width = int32_t(LE32(Dib + 4)), height = int32_t(LE32(Dib + 8));
        // The shorter headers end before these fields. Zero stands in for them, meaning
        // uncompressed pixels and a full colour table.
        const uint32_t compression = headerSize >= 20 ? LE32(Dib + 16) : 0;
        const uint32_t used = headerSize >= 36 ? LE32(Dib + 32) : 0;
        // A negative height is accepted, as it marks a bitmap stored top-down. Compression 4 and 5
        // stand for embedded JPEG and PNG data and are refused. The limit on used keeps the table
        // size computed below small.
        if (width <= 0 || height == 0 || LE16(Dib + 12) != 1 ||
            (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || compression > 6 ||
            compression == 4 || compression == 5 || (bits <= 8 && used > (1u << bits)) || used > 65536)
            return false;
        // A colour table for up to 8 bits (all entries unless fewer are named), and the
        // optional table of fewer-bit displays where more bits name one.
        entries = used ? used : bits <= 8 ? 1u << bits : 0;
        // Only the 40-byte header has its channel masks behind it: three of four bytes for
        // compression 3, four for compression 6. Longer headers hold them inside. A 32-bit DIB
        // with compression 3 and no colour table thus starts its pixels at 14 + 40 + 12 = 66.
        if (headerSize == 40 && compression == 3)
            masks = 12;
        else if (headerSize == 40 && compression == 6)
            masks = 16;
    }
    const uint64_t offset = 14 + headerSize + masks + entries * entrySize;
    // The pixel offset counts from the start of the future file, hence the 14 added to Size. This
    // turns away a DIB that ends inside its own colour table.
    if (offset > uint64_t(Size) + 14)
        return false;
    const uint64_t fileSize = uint64_t(Size) + 14;
    // The three values are the file size, the reserved field and the pixel offset, written low
    // byte first at bytes 2, 6 and 10. A size beyond 32 bits is capped, while the offset is small
    // enough to fit after the checks above.
    const uint32_t values[3] = {uint32_t(std::min<uint64_t>(fileSize, UINT32_MAX)), 0, uint32_t(offset)};
    Header[0] = 'B';
    Header[1] = 'M';
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 4; ++i)
            Header[2 + 4 * v + i] = uint8_t((values[v] >> (8 * i)) & 0xFF);
    return true;
}

namespace {

// Whether the stream at its position holds a bare DIB.
bool IsBareDib(TStream* Stream)
{
    QByteArray head;
    const int64_t remaining = Stream ? Stream->Size() - Stream->Position() : 0;
    // 124 is the longest header DibFileHeader knows. A shorter stream is peeked whole, and the
    // length tests below decide whether that is enough.
    if (!PeekBytes(Stream, int(std::min<int64_t>(remaining, 124)), head))
        return false;
    uint8_t header[14];
    // The whole info header must be there; its colour table is checked against the size.
    return head.size() >= 12 && LE32(reinterpret_cast<const uint8_t*>(head.constData())) <= uint32_t(head.size()) &&
           DibFileHeader(reinterpret_cast<const uint8_t*>(head.constData()), remaining, header);
}

} // namespace

// The two tests cannot both hold: a DIB begins with its header size, and the bytes "BM" read as
// the low half of that number give 19778, which no accepted size matches.
bool TKorGraphicCodecBmp::CanRead(TStream* Stream) const { return StartsWith(Stream, "BM") || IsBareDib(Stream); }

void TKorGraphicCodecBmp::GetPixelFormats(TKorPixelFormatArray& Formats) const
{
    Formats = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed,
               PixelFormat16bppRGB555, PixelFormat24bppRGB,    PixelFormat32bppARGB};
}

void TKorGraphicCodecBmp::GetCompressions(TGPPixelFormat, TKorCompressionArray& Compressions) const
{
    // Emptying the list tells the caller that BMP saving offers no choice of compression, and
    // drops entries left from an earlier query.
    Compressions.clear();
}

void TKorGraphicCodecBmp::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, ImageFormatBMP, "Brevan Windows BMP Codec", "Windows Bitmap", "*.bmp;*.dib;*.rle");
}

bool TKorGraphicCodecBmp::Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const
{
    // A missing graphic or stream gives false, while a failing conversion or encoding raises. The
    // other Save methods keep the same split.
    if (!Graphic || !Stream)
        return false;
    SaveImage(ImageInFormat(Graphic, Params.PixelFormat), Stream, QStringLiteral("image/bmp"), nullptr);
    return true;
}

GpImage TKorGraphicCodecBmp::LoadImage(TStream* Stream, TKorImageInfo& Info, bool UseICM) const
{
    if (!StartsWith(Stream, "BM") && IsBareDib(Stream)) {
        // A DIB without its file header is read as the BMP file it makes with one.
        QByteArray dib = ReadRest(Stream);
        uint8_t header[14];
        // The test is repeated on the full data because this call also produces the header that is
        // written in front of them.
        if (!DibFileHeader(reinterpret_cast<const uint8_t*>(dib.constData()), dib.size(), header))
            CheckGdipStatus(gp::UnknownImageFormat);
        TMemoryStream file;
        file.WriteBuffer(header, sizeof header);
        file.WriteBuffer(dib.constData(), dib.size());
        // The DIB is held twice at this point, so one copy is released before decoding needs
        // memory of its own.
        dib.clear();
        file.SetPosition(0);
        // The rebuilt file starts with "BM", so the nested call skips this branch and the
        // recursion ends after one level.
        return LoadImage(&file, Info, UseICM);
    }
    // The offsets in the file header count from here and not from the start of the stream. The
    // fallback also rewinds to this point before it hands the whole file to the layer.
    const int64_t start = Stream->Position();
    uint8_t fileHeader[14];
    Stream->ReadBuffer(fileHeader, sizeof fileHeader);
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M')
        CheckGdipStatus(gp::UnknownImageFormat);
    uint8_t sizeField[4];
    Stream->ReadBuffer(sizeField, 4);
    uint32_t headerSize = LE32(sizeField);
    auto others = [&]() {
        Stream->SetPosition(start);
        GpImage image = LoadGdipImageFromStream(Stream, Info, UseICM);
        GetImageInfo(image, Info);
        return image;
    };
    if (headerSize == 12 || headerSize < 40 || headerSize > 1024)
        return others(); // core headers and anything unusual: the layer decides
    // The header is now known to have at least 40 bytes, so every field read below, the last being
    // used at h + 32, lies inside the buffer. The upper limit of 1024 keeps a nonsense size from
    // being allocated.
    std::vector<uint8_t> header(headerSize);
    std::memcpy(header.data(), sizeField, 4);
    Stream->ReadBuffer(header.data() + 4, headerSize - 4);
    const uint8_t* h = header.data();
    uint32_t compression = LE32(h + 16);
    // Only compression 1 (RLE8) and 2 (RLE4) are decoded here. Everything else is reread from the
    // start by the layer.
    if (compression != 1 && compression != 2)
        return others();
    int32_t width = int32_t(LE32(h + 4)), height = int32_t(LE32(h + 8));
    int planes = LE16(h + 12), bitCount = LE16(h + 14);
    uint32_t imageSize = LE32(h + 20), used = LE32(h + 32);
    if (planes != 1)
        CheckGdipStatus(gp::UnknownImageFormat);
    // Run-length bitmaps are stored bottom-up with 8 (RLE8) or 4 (RLE4) bits per pixel.
    if ((compression == 1 && bitCount != 8) || (compression == 2 && bitCount != 4) || width <= 0 || height <= 0 ||
        uint64_t(width) * uint64_t(height) > gp::MaxDecodePixels)
        CheckGdipStatus(gp::UnknownImageFormat);
    // Zero means a full table, which is 256 entries for 8 bits and 16 for 4 bits.
    if (used == 0)
        used = 1u << bitCount;
    if (used > 256)
        CheckGdipStatus(gp::UnknownImageFormat);
    std::vector<uint8_t> table(size_t(used) * 4);
    Stream->ReadBuffer(table.data(), int64_t(table.size()));
    // Rows are padded to whole groups of 32 bits: 5 pixels of 8 bits are 40 bits, which take 8
    // bytes. The product only replaces a missing image size and limits how much is read, since
    // encoded rows have no fixed length.
    uint64_t rowBytes = ((uint64_t(bitCount) * uint64_t(width) + 31) / 32) * 4;
    if (imageSize == 0)
        imageSize = uint32_t(std::min<uint64_t>(rowBytes * uint64_t(height), UINT32_MAX));
    // The pixels start where the file header says, when that lies behind the colour table.
    int64_t dataAt = Stream->Position();
    uint32_t offset = LE32(fileHeader + 10);
    // An offset that points into the headers or the table, or past the end of the stream, is
    // ignored, and the pixels are taken to follow the table directly.
    if (offset >= uint32_t(dataAt - start) && start + int64_t(offset) <= Stream->Size())
        dataAt = start + int64_t(offset);
    // A file cut short yields fewer bytes than it declares. The decoders stop where their data
    // end, so the rows already present are still shown.
    int64_t length = std::min<int64_t>(imageSize, Stream->Size() - dataAt);
    Stream->SetPosition(dataAt);
    std::vector<uint8_t> data(size_t(std::max<int64_t>(length, 0)));
    Stream->ReadBuffer(data.data(), int64_t(data.size()));

    // Run-length data cover at most a few thousand pixels per byte (with skips); a bitmap
    // the data cannot fill is refused rather than allocated.
    if (uint64_t(width) * uint64_t(height) > uint64_t(length + 2) * 16384u)
        CheckGdipStatus(gp::UnknownImageFormat);
    TGPPixelFormat format = bitCount == 4 ? PixelFormat4bppIndexed : PixelFormat8bppIndexed;
    auto bitmap = TKorGraphic::CreateNew(width, height, format);
    TBitmapData locked;
    bitmap->LockBits(TGPRect{0, 0, width, height}, gp::ImageLockModeWrite, format, locked);
    // The decoders write only the pixels the data mention. Those skipped by a delta, left over at
    // the end of a line or missing from a short file keep colour index 0.
    std::memset(locked.Scan0, 0, size_t(locked.Stride) * size_t(height));
    if (compression == 1)
        DecodeBmpRle8(data.data(), int64_t(data.size()), locked, imageSize);
    else
        DecodeBmpRle4(data.data(), int64_t(data.size()), locked, imageSize);
    bitmap->UnlockBits(locked);
    TKorColorPalette palette;
    palette.Count = used;
    // Table entries are stored as blue, green, red and an unused byte. The bytes 10 20 30 00 (hex)
    // become 0xFF302010, with the alpha forced to opaque.
    for (uint32_t i = 0; i < used; ++i)
        palette.Entries.push_back(0xFF000000u | (uint32_t(table[4 * i + 2]) << 16) | (uint32_t(table[4 * i + 1]) << 8) |
                                  table[4 * i]);
    bitmap->SetColorPalette(palette);
    // This bitmap was created in memory and not read by the layer, so its source format has to be
    // set by hand.
    Info.RawFormat = ImageFormatBMP;
    return TakeImage(*bitmap);
}

namespace {
// Where the run-length decoders write: rows counted from the bottom of the bitmap.
struct RleTarget {
    // Refers to the caller's locked bitmap, so it is valid only until that is unlocked.
    TBitmapData& d;
    int row; // from the top; starts at the bottom row
    int x = 0;
    // May be used only while Inside() holds. The row is widened to 64 bits before it is multiplied
    // by the stride.
    uint8_t* Row() const { return static_cast<uint8_t*>(d.Scan0) + int64_t(row) * d.Stride; }
    bool Inside() const { return row >= 0 && row < int(d.Height); }
};
} // namespace

// The image-size field of a run-length file counts the encoded bytes, so it bounds the
// input (Length), not the rows: bounding rows by it would drop most of a real picture.
void DecodeBmpRle8(const uint8_t* Data, int64_t Length, TBitmapData& BitmapData, uint32_t /*Limit*/)
{
    RleTarget t{BitmapData, int(BitmapData.Height) - 1};
    int64_t i = 0;
    const int width = int(BitmapData.Width);
    // The data are read as byte pairs. The bytes 03 07 00 00 set three pixels to index 7 and then
    // move up one row. Decoding ends when no full pair is left or when the row has moved past the
    // top, which is what keeps Row() within the bitmap.
    while (i + 2 <= Length && t.Inside()) {
        uint8_t b0 = Data[i], b1 = Data[i + 1];
        i += 2;
        if (b0 > 0) {
            // A run longer than the rest of the row is cut off and does not wrap into the next
            // one.
            for (int k = 0; k < b0 && t.x < width; ++k)
                t.Row()[t.x++] = b1;
        } else if (b1 == 0) {
            --t.row;
            t.x = 0;
        } else if (b1 == 1) {
            return;
        } else if (b1 == 2) {
            if (i + 2 > Length)
                return;
            // A delta moves right and up without writing. At x 3 in row 9, the bytes 00 02 05 01
            // lead to x 8 in row 8. x is clamped here, while the row is checked by the loop
            // condition before the next write.
            int dx = Data[i], dy = Data[i + 1];
            i += 2;
            t.x = std::min(t.x + dx, width);
            t.row -= dy;
        } else {
            int count = b1;
            // Literal pixels are padded to an even number of bytes, so 3 pixels occupy 4. If the
            // stretch itself is incomplete nothing of it is drawn, but a missing pad byte at the
            // very end is tolerated by the min() below.
            int64_t padded = count + (count & 1);
            if (i + count > Length)
                return;
            for (int k = 0; k < count; ++k)
                if (t.x < width)
                    t.Row()[t.x++] = Data[i + k];
            i += std::min<int64_t>(padded, Length - i);
        }
    }
}

void DecodeBmpRle4(const uint8_t* Data, int64_t Length, TBitmapData& BitmapData, uint32_t /*Limit*/)
{
    RleTarget t{BitmapData, int(BitmapData.Height) - 1};
    const int width = int(BitmapData.Width);
    // Two pixels share a byte, the left one in the high half. Writing at x 5 changes only the low
    // half of byte 2, and the mask keeps the neighbour at x 4. Pixels beyond the width are
    // dropped.
    auto put = [&](int value) {
        if (t.x >= width) {
            return;
        }
        uint8_t& byte = t.Row()[t.x / 2];
        if (t.x % 2 == 0)
            byte = uint8_t((byte & 0x0F) | (value << 4));
        else
            byte = uint8_t((byte & 0xF0) | (value & 0x0F));
        ++t.x;
    };
    int64_t i = 0;
    while (i + 2 <= Length && t.Inside()) {
        uint8_t b0 = Data[i], b1 = Data[i + 1];
        i += 2;
        if (b0 > 0) {
            // The two halves of b1 alternate: a count of 5 with 12 (hex) writes 1, 2, 1, 2, 1.
            for (int k = 0; k < b0; ++k)
                put(k % 2 == 0 ? b1 >> 4 : b1 & 0x0F);
        } else if (b1 == 0) {
            --t.row;
            t.x = 0;
        } else if (b1 == 1) {
            return;
        } else if (b1 == 2) {
            if (i + 2 > Length)
                return;
            int dx = Data[i], dy = Data[i + 1];
            i += 2;
            t.x = std::min(t.x + dx, width);
            t.row -= dy;
        } else {
            int count = b1;
            // The count is in pixels, two to a byte, and the bytes are then padded to an even
            // number: 5 pixels need 3 bytes and occupy 4. The end-of-data rules are those of the
            // 8-bit decoder.
            int64_t bytes = (count + 1) / 2;
            if (i + bytes > Length)
                return;
            for (int k = 0; k < count; ++k)
                put(k % 2 == 0 ? Data[i + k / 2] >> 4 : Data[i + k / 2] & 0x0F);
            i += std::min<int64_t>(bytes + (bytes & 1), Length - i);
        }
    }
}

// ---------------------------------------------------------------------------------------
// JPEG

bool TKorGraphicCodecJpeg::CanRead(TStream* Stream) const { return StartsWith(Stream, "\xFF\xD8"); }

void TKorGraphicCodecJpeg::GetQualityRange(uint8_t& Min, uint8_t& Max) const
{
    Min = 0;
    Max = 100;
}

void TKorGraphicCodecJpeg::GetTransforms(TKorTransformArray& Transforms) const
{
    Transforms = {traNone, traRotate90, traRotate180, traRotate270, traFlipX, traFlipY};
}

void TKorGraphicCodecJpeg::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, ImageFormatJPEG, "Brevan JPEG Codec", "JPEG", "*.jpg;*.jpeg;*.jpe;*.jfif");
}

bool TKorGraphicCodecJpeg::Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const
{
    if (!Graphic || !Stream)
        return false;
    // The parameter list stores the addresses of these two variables, so they must stay alive and
    // in place until SaveImage returns.
    uint32_t quality = Params.Quality, transform = 0;
    switch (Params.Transform & 0x7F) {
    case traRotate90: transform = gp::EncoderValueTransformRotate90; break;
    case traRotate180: transform = gp::EncoderValueTransformRotate180; break;
    case traRotate270: transform = gp::EncoderValueTransformRotate270; break;
    case traFlipX: transform = gp::EncoderValueTransformFlipHorizontal; break;
    case traFlipY: transform = gp::EncoderValueTransformFlipVertical; break;
    default: break;
    }
    std::vector<gp::EncoderParameter> list;
    // 255 lies outside the range of 0 to 100 and means that no quality was chosen, so the encoder
    // uses its own default.
    if (Params.Quality != 255)
        list.push_back({gp::EncoderQuality, 1, gp::EncoderParameterValueTypeLong, &quality});
    if (Params.Transform != traNone)
        list.push_back({gp::EncoderTransformation, 1, gp::EncoderParameterValueTypeLong, &transform});
    // Must come after the last push_back, which could move the list and leave this pointer
    // dangling.
    gp::EncoderParameters params{uint32_t(list.size()), list.data()};
    SaveImage(Graphic->ImageHandle(), Stream, QStringLiteral("image/jpeg"), list.empty() ? nullptr : &params);
    return true;
}

// Walks the marker segments up to the frame header and derives the block size from the sampling
// factors there. The two outputs are written only when the result is true.
bool GetJpegBlockSize(const QByteArray& Bytes, int& BlockWidth, int& BlockHeight)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Bytes.constData());
    const qsizetype n = Bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 4 <= n) {
        // Bytes between segments are skipped one at a time until an FF turns up. A second FF is
        // filling, so the later one is taken as the start of the marker.
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        uint8_t marker = p[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        // The end of the image or the start of the scan data has been reached without a frame
        // header, so the size is unknown.
        if (marker == 0xD9 || marker == 0xDA)
            return false;
        // Restart markers and marker 01 stand alone. Reading a length after them would misplace
        // all that follows.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        int length = (p[i + 2] << 8) | p[i + 3];
        // C4, C8 and CC lie among the frame markers but do not start a frame; C4, for example,
        // holds Huffman tables.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The length includes its own two bytes but not the marker. At least 8 are needed to
            // reach the component count at p[i + 9], and each component adds 3, so three
            // components need 17.
            if (length < 8 || i + 2 + length > n)
                return false;
            int components = p[i + 9];
            if (components < 1 || 8 + 3 * components > length)
                return false;
            int maxH = 1, maxV = 1;
            for (int c = 0; c < components; ++c) {
                uint8_t sampling = p[i + 10 + 3 * c + 1];
                // The high half of the byte is the horizontal factor and the low half the vertical
                // one. A largest value of 22 (hex) gives blocks of 16 x 16 pixels, and 21 gives 16
                // x 8.
                maxH = std::max(maxH, sampling >> 4);
                maxV = std::max(maxV, sampling & 0x0F);
            }
            BlockWidth = 8 * maxH;
            BlockHeight = 8 * maxV;
            return true;
        }
        // Even a damaged length of 0 moves on by two bytes, so the loop always comes to an end.
        i += 2 + length;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// PNG and GIF

bool TKorGraphicCodecPng::CanRead(TStream* Stream) const { return StartsWith(Stream, "\x89PNG\r\n\x1A\n"); }

void TKorGraphicCodecPng::GetPixelFormats(TKorPixelFormatArray& Formats) const
{
    Formats = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed, PixelFormat24bppRGB};
}

void TKorGraphicCodecPng::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, ImageFormatPNG, "Brevan PNG Codec", "Portable Network Graphic", "*.png");
}

bool TKorGraphicCodecPng::Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const
{
    if (!Graphic || !Stream)
        return false;
    SaveImage(ImageInFormat(Graphic, Params.PixelFormat), Stream, QStringLiteral("image/png"), nullptr);
    return true;
}

// Three letters are enough to accept both versions of the format, GIF87a and GIF89a.
bool TKorGraphicCodecGif::CanRead(TStream* Stream) const { return StartsWith(Stream, "GIF"); }

void TKorGraphicCodecGif::GetPixelFormats(TKorPixelFormatArray& Formats) const
{
    Formats = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed};
}

void TKorGraphicCodecGif::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, ImageFormatGIF, "Brevan GIF Codec", "CompuServe GIF", "*.gif");
}

bool TKorGraphicCodecGif::Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const
{
    if (!Graphic || !Stream)
        return false;
    SaveImage(ImageInFormat(Graphic, Params.PixelFormat), Stream, QStringLiteral("image/gif"), nullptr);
    return true;
}

// ---------------------------------------------------------------------------------------
// TIFF

bool TKorGraphicCodecTiff::CanRead(TStream* Stream) const
{
    QByteArray head;
    if (!PeekBytes(Stream, 8, head))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
    // The first two bytes set the byte order of everything after them. For 49 49 2A 00 08 00 00 00
    // (hex) the order is little-endian, magic is 42 and the first directory is at 8, which must
    // lie within the remaining stream.
    bool big = p[0] == 'M' && p[1] == 'M';
    if (!big && !(p[0] == 'I' && p[1] == 'I'))
        return false;
    uint16_t magic = big ? uint16_t((p[2] << 8) | p[3]) : LE16(p + 2);
    uint32_t first = big ? (uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]) : LE32(p + 4);
    return magic == 42 && int64_t(first) < Stream->Size() - Stream->Position();
}

void TKorGraphicCodecTiff::GetPixelFormats(TKorPixelFormatArray& Formats) const
{
    Formats = {PixelFormat1bppIndexed, PixelFormat4bppIndexed, PixelFormat8bppIndexed, PixelFormat24bppRGB,
               PixelFormat32bppARGB};
}

void TKorGraphicCodecTiff::GetCompressions(TGPPixelFormat PixelFormat, TKorCompressionArray& Compressions) const
{
    Compressions.clear();
    switch (PixelFormat) {
    // The CCITT and run-length schemes work on black and white pixels only, and Save refuses them
    // for any other requested format. A format not listed here leaves the array empty.
    case PixelFormat1bppIndexed: Compressions = {coNone, coLZW, coCCITT3, coCCITT4, coRle}; break;
    case PixelFormat4bppIndexed:
    case PixelFormat8bppIndexed:
    case PixelFormat24bppRGB:
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB: Compressions = {coNone, coLZW}; break;
    default: break;
    }
}

void TKorGraphicCodecTiff::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, ImageFormatTIFF, "Brevan TIFF Codec", "Tagged Image File Format", "*.tif;*.tiff");
}

bool TKorGraphicCodecTiff::Save(TKorGraphic* Graphic, TStream* Stream, const TKorSaveParams& Params) const
{
    if (!Graphic || !Stream)
        return false;
    bool bilevel = Params.Compression == coCCITT3 || Params.Compression == coCCITT4 || Params.Compression == coRle;
    TGPPixelFormat target = Params.PixelFormat;
    if (bilevel) {
        if (target != 0 && target != PixelFormat1bppIndexed)
            CheckGdipStatus(gp::InvalidParameter);
        // A bilevel compression implies the 1-bit format, so the picture is converted even when
        // the caller left the format open.
        target = PixelFormat1bppIndexed;
    }
    GpImage image = ImageInFormat(Graphic, target);
    uint32_t compression;
    switch (Params.Compression) {
    case coNone: compression = gp::EncoderValueCompressionNone; break;
    case coCCITT3: compression = gp::EncoderValueCompressionCCITT3; break;
    case coCCITT4: compression = gp::EncoderValueCompressionCCITT4; break;
    case coRle: compression = gp::EncoderValueCompressionRle; break;
    // LZW also serves for any compression value without a case of its own.
    default: compression = gp::EncoderValueCompressionLZW; break;
    }
    uint32_t depth = 0;
    switch (Params.PixelFormat) {
    case PixelFormat1bppIndexed: depth = 1; break;
    case PixelFormat4bppIndexed: depth = 4; break;
    case PixelFormat8bppIndexed: depth = 8; break;
    case PixelFormat24bppRGB: depth = 24; break;
    case PixelFormat32bppRGB:
    case PixelFormat32bppARGB: depth = 32; break;
    default: break;
    }
    std::vector<gp::EncoderParameter> list{{gp::EncoderCompression, 1, gp::EncoderParameterValueTypeLong, &compression}};
    // The depth follows the format the caller asked for. When none was given, the parameter is
    // left out and the encoder goes by the image itself.
    if (depth)
        list.push_back({gp::EncoderColorDepth, 1, gp::EncoderParameterValueTypeLong, &depth});
    gp::EncoderParameters params{uint32_t(list.size()), list.data()};
    SaveImage(image, Stream, QStringLiteral("image/tiff"), &params);
    return true;
}

// ---------------------------------------------------------------------------------------
// Read-only codecs

void TKorGraphicCodecPack::FillInfo(TKorGraphicCodecInfo& Info, const char* Name, const char* Description,
                                    const char* Extensions) const
{
    Info.Clsid = Info.FormatID = Format();
    Info.CodecName = QString::fromLatin1(Name);
    Info.FormatDescription = QString::fromLatin1(Description);
    Info.FilenameExtension = QString::fromLatin1(Extensions);
    Info.Flags = GetFlags();
    Info.Version = 1;
    Info.CodecClass = this;
}

GpImage TKorGraphicCodecPack::LoadImage(TStream* Stream, TKorImageInfo& Info, bool) const
{
    // Set first so that every early return leaves the format undefined. The real one is entered
    // only after the reader has succeeded.
    Info.RawFormat = ImageFormatUndefined;
    if (!Stream)
        return nullptr;
    // Codecs without digits skip this check. For the others a wrong signature gives a null image
    // and does not raise.
    if (const char* digits = Digits()) {
        QByteArray head;
        if (!PeekBytes(Stream, 2, head) || head[0] != 'P' || (head[1] != digits[0] && head[1] != digits[1]))
            return nullptr;
    }
    std::unique_ptr<TmcmImage> reader;
    switch (ReaderKind()) {
    case 1: reader = std::make_unique<TmcmSGIImage>(); break;
    case 2: reader = std::make_unique<TmcmTargaImage>(); break;
    case 3: reader = std::make_unique<TmcmPCXImage>(); break;
    // Any kind other than 1 to 3 is passed on to the reader, so one class covers several formats.
    default: reader = std::make_unique<TmcmPxMImage>(ReaderKind()); break;
    }
    reader->LoadFromStream(Stream);
    // The reader still exists while the graphic is made from its bitmap, and it is destroyed only
    // when the function returns.
    auto graphic = TKorGraphic::CreateFromHBITMAP(reader->Bitmap());
    Info.RawFormat = Format();
    return TakeImage(*graphic);
}

GpImage TKorGraphicCodecPack::LoadImageCopy(TStream* Stream, TKorImageInfo& Info, bool UseICM) const
{
    // The picture has already been read in full by the reader, so the cloning used for the layer's
    // images is not needed.
    return LoadImage(Stream, Info, UseICM);
}

bool TKorGraphicCodecSgi::CanRead(TStream* Stream) const { return StartsWith(Stream, "\x01\xDA"); }
void TKorGraphicCodecSgi::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, "Brevan SGI Codec", "Silicon Graphics Image", "*.bw;*.rgb;*.rgba;*.sgi");
}

bool TKorGraphicCodecTarga::CanRead(TStream* Stream) const
{
    QByteArray head;
    if (!PeekBytes(Stream, 17, head))
        return false;
    // Targa files have no signature at the front, so plausible values of the image type and the
    // pixel depth have to do. The run-length types 9 to 11 are not accepted.
    int type = uint8_t(head[2]) & 0x7F, depth = uint8_t(head[16]);
    return (type == 1 || type == 2 || type == 3) && (depth == 8 || depth == 16 || depth == 24 || depth == 32);
}
void TKorGraphicCodecTarga::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, "Brevan TARGA Codec", "Truevision Targa", "*.tga;*.vst;*.icb;*.vda;*.win");
}

bool TKorGraphicCodecPcx::CanRead(TStream* Stream) const
{
    QByteArray head;
    if (!PeekBytes(Stream, 3, head))
        return false;
    // The leading byte 0A alone would match too much, so the version and encoding bytes must hold
    // known values too.
    int version = uint8_t(head[1]), encoding = uint8_t(head[2]);
    return uint8_t(head[0]) == 0x0A && (version == 0 || version == 2 || version == 3 || version == 5) &&
           (encoding == 0 || encoding == 1);
}
void TKorGraphicCodecPcx::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, "Brevan PCX Codec", "ZSoft Paintbrush", "*.pcx;*.pcc");
}

namespace {
// Each format of this family has two digits, one for its text form and one for its binary form;
// PBM, for example, is P1 or P4.
bool PxmSignature(TStream* Stream, const char* Digits)
{
    QByteArray head;
    return PeekBytes(Stream, 2, head) && head[0] == 'P' && (head[1] == Digits[0] || head[1] == Digits[1]);
}
} // namespace

bool TKorGraphicCodecPbm::CanRead(TStream* Stream) const { return PxmSignature(Stream, "14"); }
void TKorGraphicCodecPbm::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, "Brevan PBM Codec", "Portable Bitmap", "*.pbm");
}
bool TKorGraphicCodecPgm::CanRead(TStream* Stream) const { return PxmSignature(Stream, "25"); }
void TKorGraphicCodecPgm::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, "Brevan PGM Codec", "Portable Graymap", "*.pgm");
}
bool TKorGraphicCodecPpm::CanRead(TStream* Stream) const { return PxmSignature(Stream, "36"); }
void TKorGraphicCodecPpm::GetInfo(TKorGraphicCodecInfo& Info) const
{
    FillInfo(Info, "Brevan PPM Codec", "Portable Pixelmap", "*.ppm");
}

// ---------------------------------------------------------------------------------------
// Registration

void RegisterKorGraphicCodecs()
{
    // A plain flag, set first: the registry asks for the codecs when it is created, and
    // that happens inside this function on its first call.
    static bool done = false;
    // Makes repeated calls harmless, so no codec is registered twice.
    if (done)
        return;
    done = true;
    {
        // If this call creates the manager, the nested request for codecs returns at once, and the
        // registration below then fills the finished manager.
        TKorGraphicManager* manager = GetKorGraphicManager();
        TKorGraphicManager::Lock();
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecBmp>());
        SetDefaultSaveFormat(ImageFormatBMP);
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecJpeg>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecPng>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecGif>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecTiff>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecSgi>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecTarga>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecPcx>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecPbm>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecPgm>());
        manager->RegisterCodec(TKorGraphicCodec::ClassOf<TKorGraphicCodecPpm>());
        TKorGraphicManager::Unlock();
    }
}

namespace {
// Unit start-up: the codecs are known before any picture is opened.
const bool codecsRegistered = (RegisterKorGraphicCodecs(), true);
} // namespace
