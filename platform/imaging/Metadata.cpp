// Property items over exiv2: TIFF (IFD0), EXIF and GPS tags in one flat id space, values
// little-endian. The interoperability and thumbnail directories are left out, so their
// small tag numbers never mix with the GPS ids.

#include "platform/imaging/ImagingInternal.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace platform::imaging {

namespace {

void QuietExiv2()
{
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

bool SkippedTag(const std::string& group, uint16_t tag)
{
    if (group == "Image")
        return tag == 0x8769 || tag == 0x8825; // directory pointers, kept by exiv2
    if (group == "Photo")
        return tag == 0xA005;
    return false;
}

bool IsPhotoTag(uint16_t tag)
{
    const Exiv2::TagInfo* list = Exiv2::ExifTags::tagList("Photo");
    for (int i = 0; list && list[i].tag_ != 0xFFFF; ++i)
        if (list[i].tag_ == tag)
            return true;
    return false;
}

} // namespace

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
        for (const Exiv2::Exifdatum& d : file->exifData()) {
            std::string group = d.groupName();
            if (group != "Image" && group != "Photo" && group != "GPSInfo")
                continue;
            if (SkippedTag(group, d.tag()))
                continue;
            Property p;
            p.id = d.tag();
            int type = d.typeId();
            p.type = uint16_t(type >= 1 && type <= 12 ? type : PropertyTagTypeUndefined);
            long size = d.size();
            if (size < 0 || size > (1 << 26))
                continue;
            p.value.resize(qsizetype(size));
            if (size)
                d.copy(reinterpret_cast<Exiv2::byte*>(p.value.data()), Exiv2::littleEndian);
            if (p.type == PropertyTagTypeASCII && (p.value.isEmpty() || p.value.back() != '\0'))
                p.value.append('\0');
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
            if (p.id > 0xFFFF)
                continue;
            auto tag = uint16_t(p.id);
            std::string group = tag < 0x20 ? "GPSInfo" : IsPhotoTag(tag) ? "Photo" : "Image";
            int type = p.type >= 1 && p.type <= 12 ? int(p.type) : int(PropertyTagTypeUndefined);
            auto value = Exiv2::Value::create(Exiv2::TypeId(type));
            value->read(reinterpret_cast<const Exiv2::byte*>(p.value.constData()), long(p.value.size()),
                        Exiv2::littleEndian);
            exif.add(Exiv2::ExifKey(tag, group), value.get());
        }
        file->setExifData(exif);
        file->writeMetadata();
        Exiv2::BasicIo& io = file->io();
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf data = io.read(long(io.size()));
        io.close();
        encoded = QByteArray(reinterpret_cast<const char*>(data.pData_), qsizetype(data.size_));
        return Ok;
    } catch (const std::exception&) {
        return GenericError;
    }
}

} // namespace platform::imaging
