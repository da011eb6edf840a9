// Property items over exiv2: TIFF (IFD0), EXIF and GPS tags in one flat id space, values
// little-endian. The interoperability and thumbnail directories are left out, so their
// small tag numbers never mix with the GPS ids.

#include "platform/imaging/ImagingInternal.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace platform::imaging {

namespace {

// Runs ahead of the first exiv2 call in each entry point below. The flag lives for the whole
// process, so later calls pass straight through, and a thread arriving during the set-up waits
// until it is done.
void QuietExiv2()
{
    static std::once_flag once;
    // The XMP parser's set-up is not safe to race: done once before any thread reads.
    std::call_once(once, [] {
        // Without this exiv2 would print its warnings about odd or damaged metadata to standard
        // error.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

bool SkippedTag(const std::string& group, uint16_t tag)
{
    if (group == "Image")
        return tag == 0x8769 || tag == 0x8825; // directory pointers, kept by exiv2
    if (group == "Photo")
        return tag == 0xA005;
    return false;
}

// Tags that describe the stored pixels of the file they came from; the encoder writes its
// own, so they are never carried over from the property items.
bool StructureTag(uint16_t tag)
{
    switch (tag) {
    // Orientation, 0x0112, is not in the list and so is carried over, while the resolution tags
    // 0x011A and 0x011B are.
    case 0x00FE: case 0x00FF: case 0x0100: case 0x0101: case 0x0102: case 0x0103: case 0x0106: case 0x0107:
    case 0x0108: case 0x0109: case 0x010A: case 0x0111: case 0x0115: case 0x0116: case 0x0117: case 0x0118:
    case 0x0119: case 0x011A: case 0x011B: case 0x011C: case 0x0122: case 0x0123: case 0x0124: case 0x0125:
    case 0x0128: case 0x013D: case 0x0140: case 0x0142: case 0x0143: case 0x0144: case 0x0145: case 0x014A:
    case 0x0152: case 0x0153: case 0x0154: case 0x0155: case 0x0201: case 0x0202: case 0x0211: case 0x0212:
    case 0x0213: case 0x0214: case 0x8769: case 0x8825: case 0xA005:
        return true;
    default:
        return false;
    }
}

// Walks exiv2's own tag table, which ends with an entry of tag 0xFFFF; a missing table counts as
// no match.
bool IsPhotoTag(uint16_t tag)
{
    const Exiv2::TagInfo* list = Exiv2::ExifTags::tagList("Photo");
    for (int i = 0; list && list[i].tag_ != 0xFFFF; ++i)
        if (list[i].tag_ == tag)
            return true;
    return false;
}

} // namespace

// Fills the list from image.source, so the encoded bytes must be there first; the beginning of a
// JPEG up to its scan is enough. The old list is dropped even when the source kind has no property
// items.
void ReadProperties(Image& image)
{
    image.properties.clear();
    if (image.sourceKind != SourceKind::Jpeg && image.sourceKind != SourceKind::Tiff &&
        image.sourceKind != SourceKind::Png)
        return;
    QuietExiv2();
    try {
        auto file = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(image.source.constData()),
                                              long(image.source.size()));
        if (!file.get())
            return;
        file->readMetadata();
        image.properties.reserve(file->exifData().count());
        for (const Exiv2::Exifdatum& d : file->exifData()) {
            std::string group = d.groupName();
            if (group != "Image" && group != "Photo" && group != "GPSInfo")
                continue;
            if (SkippedTag(group, d.tag()))
                continue;
            Property p;
            p.id = d.tag();
            int type = d.typeId();
            // TIFF types 1 to 12 keep their number. Other exiv2 type ids, 13 for example, are
            // handed out as undefined bytes.
            p.type = uint16_t(type >= 1 && type <= 12 ? type : PropertyTagTypeUndefined);
            // Values above 64 MiB (1 << 26 bytes) are left out before memory is reserved for them.
            long size = d.size();
            if (size < 0 || size > (1 << 26))
                continue;
            p.value.resize(qsizetype(size));
            if (size)
                d.copy(reinterpret_cast<Exiv2::byte*>(p.value.data()), Exiv2::littleEndian);
            // Text is handed out with its terminating zero, so an empty string becomes one zero
            // byte.
            if (p.type == PropertyTagTypeASCII && (p.value.isEmpty() || p.value.back() != '\0'))
                p.value.append('\0');
            // The three groups share one id space, so an id can turn up twice; the first one met
            // in exiv2's order stays.
            bool duplicate = false;
            for (const Property& q : image.properties)
                duplicate = duplicate || q.id == p.id;
            if (!duplicate)
                image.properties.push_back(p);
        }
    } catch (const std::exception&) {
        // Unreadable metadata leaves the picture without property items.
        image.properties.clear();
    }
}

// Builds a fresh Exif block from the property items and puts it into the encoded file in memory.
// encoded is replaced in the last step alone, so a failure leaves it as it was; without items it
// is returned untouched with Ok.
Status WriteProperties(const Image& image, QByteArray& encoded)
{
    if (image.properties.empty())
        return Ok;
    QuietExiv2();
    try {
        auto file = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                              long(encoded.size()));
        if (!file.get())
            return GenericError;
        file->readMetadata();
        Exiv2::ExifData exif;
        for (const Property& p : image.properties) {
            // Tags are 16 bits wide; a larger id would be cut down to some other tag.
            if (p.id > 0xFFFF)
                continue;
            auto tag = uint16_t(p.id);
            if (tag >= 0x20 && StructureTag(tag))
                continue;
            // Finds the group again that ReadProperties dropped: 0x0006 goes to GPSInfo, 0x8827 is
            // in the Photo table, and 0x013B falls through to Image.
            std::string group = tag < 0x20 ? "GPSInfo" : IsPhotoTag(tag) ? "Photo" : "Image";
            int type = p.type >= 1 && p.type <= 12 ? int(p.type) : int(PropertyTagTypeUndefined);
            auto value = Exiv2::Value::create(Exiv2::TypeId(type));
            // The byte order must match the one ReadProperties used for its copy.
            value->read(reinterpret_cast<const Exiv2::byte*>(p.value.constData()), long(p.value.size()),
                        Exiv2::littleEndian);
            exif.add(Exiv2::ExifKey(tag, group), value.get());
        }
        file->setExifData(exif);
        file->writeMetadata();
        Exiv2::BasicIo& io = file->io();
        io.open();
        // Reading starts at the current position, so the stream is set to its beginning to get the
        // whole file.
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf data = io.read(long(io.size()));
        io.close();
        // Copies the bytes, because data frees its block at the end of this scope.
        encoded = QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
        return Ok;
    } catch (const std::exception&) {
        return GenericError;
    }
}

bool ReadExifThumbnail(const QByteArray& encoded, QByteArray& jpeg)
{
    // Cleared first, so every false return leaves jpeg empty.
    jpeg.clear();
    QuietExiv2();
    try {
        auto file = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                              size_t(encoded.size()));
        if (!file.get())
            return false;
        file->readMetadata();
        Exiv2::ExifThumbC thumb(file->exifData());
        Exiv2::DataBuf data = thumb.copy();
        // Other thumbnail types, such as uncompressed TIFF ones, are refused here, as are blocks
        // under four bytes.
        if (data.size_ < 4 || std::string(thumb.mimeType()) != "image/jpeg")
            return false;
        jpeg = QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
        return true;
    } catch (const std::exception&) {
        return false; // no usable embedded thumbnail
    }
}

} // namespace platform::imaging
