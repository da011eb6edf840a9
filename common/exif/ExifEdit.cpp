#include "common/exif/ExifEdit.h"

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

void QuietExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// Whether a datum is the tag of a property-item id: GPS tags below 0x20, TIFF (IFD0) and
// EXIF tags above; the thumbnail, interoperability and maker-note tags have no such id.
bool IsTag(const Exiv2::Exifdatum& Datum, uint32_t Id)
{
    if (Datum.tag() != Id)
        return false;
    const std::string group = Datum.groupName();
    return Id < 0x20 ? group == "GPSInfo" : group == "Image" || group == "Photo";
}

void SetGpsTag(Exiv2::ExifData& Exif, const TExifTag& Tag, bool Replace)
{
    const Exiv2::ExifKey key(uint16_t(Tag.Id), "GPSInfo");
    auto it = Exif.findKey(key);
    if (it != Exif.end() && !Replace)
        return;
    auto value = Exiv2::Value::create(Exiv2::TypeId(Tag.Type));
    value->read(reinterpret_cast<const Exiv2::byte*>(Tag.Value.constData()), long(Tag.Value.size()),
                Exiv2::littleEndian);
    if (it != Exif.end())
        it->setValue(value.get());
    else
        Exif.add(key, value.get());
}

bool Apply(Exiv2::ExifData& Exif, const TExifEdit& Edit)
{
    bool removed = false;
    for (uint32_t id : Edit.Remove)
        for (auto it = Exif.begin(); it != Exif.end();)
            if (IsTag(*it, id)) {
                it = Exif.erase(it);
                removed = true;
            } else {
                ++it;
            }
    if (!Edit.Remove.empty() && !removed)
        return false;
    for (const TExifTag& tag : Edit.SetGps)
        SetGpsTag(Exif, tag, true);
    for (const TExifTag& tag : Edit.SetGpsIfAbsent)
        SetGpsTag(Exif, tag, false);
    return true;
}

// exiv2 leaves out what it cannot place (a JPEG's EXIF data beyond 64 KB loses its
// previews first) and what it does not write into a JPEG; such an edit is refused.
bool KeepsEveryTag(const Exiv2::ExifData& Edited, const Exiv2::ExifData& Written)
{
    std::map<std::string, int> count;
    for (const Exiv2::Exifdatum& d : Edited)
        ++count[d.key()];
    for (const Exiv2::Exifdatum& d : Written)
        --count[d.key()];
    for (const auto& [key, n] : count)
        if (n > 0)
            return false;
    return true;
}

// The marker segments of a JPEG up to its first scan: where the EXIF segment is (if any)
// and where a new one goes (after the leading APP0 segments).
struct TJpegHeader {
    qsizetype ExifStart = -1;
    qsizetype ExifEnd = -1;
    qsizetype InsertAt = 2;
    // The JFIF density: units (0 none, 1 per inch, 2 per centimetre; -1 without JFIF).
    int DensityUnits = -1;
    uint16_t XDensity = 0;
    uint16_t YDensity = 0;
};

bool ReadJpegHeader(const QByteArray& File, TJpegHeader& Header)
{
    const auto* p = reinterpret_cast<const uint8_t*>(File.constData());
    const qsizetype size = File.size();
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    qsizetype i = 2;
    bool leading = true;
    for (;;) {
        if (i + 2 > size || p[i] != 0xFF)
            return false;
        const uint8_t marker = p[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0xDA)
            return true;
        if (marker == 0xD9 || marker == 0xD8)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            i += 2;
            continue;
        }
        if (i + 4 > size)
            return false;
        const qsizetype length = (qsizetype(p[i + 2]) << 8) | p[i + 3];
        const qsizetype end = i + 2 + length;
        if (length < 2 || end > size)
            return false;
        if (marker == 0xE1 && Header.ExifStart < 0 && length >= 8 && std::memcmp(p + i + 4, "Exif\0\0", 6) == 0) {
            Header.ExifStart = i;
            Header.ExifEnd = end;
        }
        if (marker == 0xE0 && length >= 14 && std::memcmp(p + i + 4, "JFIF\0", 5) == 0) {
            Header.DensityUnits = p[i + 11];
            Header.XDensity = uint16_t((p[i + 12] << 8) | p[i + 13]);
            Header.YDensity = uint16_t((p[i + 14] << 8) | p[i + 15]);
        }
        leading = leading && marker == 0xE0;
        if (leading)
            Header.InsertAt = end;
        i = end;
    }
}

constexpr size_t MaxJpegExif = 65535 - 2 - 6;

// A JPEG's first EXIF block gets the IFD0 tags EXIF requires of it: the resolution (from
// the JFIF density where there is one, else 72 dots per inch) and the chroma position.
void AddRequiredTags(Exiv2::ExifData& Exif, const TJpegHeader& Header)
{
    const bool jfif = Header.DensityUnits >= 0 && Header.XDensity > 0 && Header.YDensity > 0;
    Exif["Exif.Image.XResolution"] = Exiv2::URational(jfif ? Header.XDensity : 72, 1);
    Exif["Exif.Image.YResolution"] = Exiv2::URational(jfif ? Header.YDensity : 72, 1);
    Exif["Exif.Image.ResolutionUnit"] = uint16_t(!jfif ? 2 : Header.DensityUnits == 1 ? 2 : Header.DensityUnits == 2 ? 3 : 1);
    Exif["Exif.Image.YCbCrPositioning"] = uint16_t(1);
}

bool EditJpeg(const QByteArray& File, const TExifEdit& Edit, TEditedFile& Result)
{
    TJpegHeader header;
    if (!ReadJpegHeader(File, header))
        return false;
    Exiv2::ExifData exif;
    Exiv2::ByteOrder order = Exiv2::littleEndian;
    std::vector<Exiv2::byte> raw;
    if (header.ExifStart >= 0) {
        raw.assign(File.constData() + header.ExifStart + 10, File.constData() + header.ExifEnd);
        order = Exiv2::ExifParser::decode(exif, raw.data(), uint32_t(raw.size()));
        if (order == Exiv2::invalidByteOrder)
            return false; // unreadable: rewriting it would lose it
    }
    if (!Apply(exif, Edit))
        return false;
    if (header.ExifStart < 0)
        AddRequiredTags(exif, header);
    Exiv2::Blob blob;
    // Written in place, exiv2 changes the old block itself and leaves the blob empty.
    const Exiv2::WriteMethod method =
        Exiv2::ExifParser::encode(blob, raw.empty() ? nullptr : raw.data(), uint32_t(raw.size()), order, exif);
    const std::vector<Exiv2::byte>& block = method == Exiv2::wmNonIntrusive ? raw : blob;
    if (block.size() > MaxJpegExif)
        return false;
    Exiv2::ExifData written;
    if (!block.empty() && Exiv2::ExifParser::decode(written, block.data(), uint32_t(block.size())) ==
                              Exiv2::invalidByteOrder)
        return false;
    if (!KeepsEveryTag(exif, written))
        return false;

    // The new segment takes the place of the old one (or goes in where one belongs); the
    // rest of the file is written from the original bytes.
    QByteArray& segment = Result.Bytes;
    if (!block.empty()) {
        const size_t length = block.size() + 8;
        segment.reserve(qsizetype(length + 2));
        segment += char(0xFF);
        segment += char(0xE1);
        segment += char(length >> 8);
        segment += char(length & 0xFF);
        segment += QByteArray("Exif\0\0", 6);
        segment += QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
    }
    const qsizetype from = header.ExifStart >= 0 ? header.ExifStart : header.InsertAt;
    const qsizetype to = header.ExifStart >= 0 ? header.ExifEnd : header.InsertAt;
    const QByteArrayView file(File);
    Result.Pieces = {file.first(from), QByteArrayView(segment), file.sliced(to)};
    return true;
}

QByteArray ReadAll(Exiv2::BasicIo& Io)
{
    Io.open();
    Io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf data = Io.read(long(Io.size()));
    Io.close();
    return QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
}

bool EditTiff(const QByteArray& File, const TExifEdit& Edit, TEditedFile& Result)
{
    // exiv2 patches a TIFF in place where the edit fits, writing through the buffer it was
    // handed: it gets a copy of its own, so the caller's bytes stay the original file.
    const QByteArray working(File.constData(), File.size());
    const auto* data = reinterpret_cast<const Exiv2::byte*>(working.constData());
    if (Exiv2::ImageFactory::getType(data, long(working.size())) != Exiv2::ImageType::tiff)
        return false;
    auto image = Exiv2::ImageFactory::open(data, long(working.size()));
    if (!image.get())
        return false;
    image->readMetadata();
    // The XMP packet is written back as it was read, not rebuilt from its parsed values.
    image->writeXmpFromPacket(true);
    Exiv2::ExifData& exif = image->exifData();
    if (!Apply(exif, Edit))
        return false;
    const Exiv2::ExifData edited = exif;
    image->writeMetadata();
    QByteArray bytes = ReadAll(image->io());
    auto check = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()), long(bytes.size()));
    if (!check.get())
        return false;
    check->readMetadata();
    if (!KeepsEveryTag(edited, check->exifData()))
        return false;
    Result.Bytes = std::move(bytes);
    Result.Pieces = {QByteArrayView(Result.Bytes)};
    return true;
}

} // namespace

bool EditExif(const QByteArray& File, TExifFileKind Kind, const TExifEdit& Edit, TEditedFile& Result)
{
    Result = {};
    QuietExiv2();
    try {
        const bool done = Kind == TExifFileKind::Jpeg ? EditJpeg(File, Edit, Result) : EditTiff(File, Edit, Result);
        if (!done)
            Result = {};
        return done;
    } catch (const std::exception&) {
        Result = {}; // metadata exiv2 cannot read or write
        return false;
    }
}
