#include "common/exif/ExifGps.h"

#include "common/base/XFileHelpers.h"
#include "common/exif/ExifEdit.h"
#include "common/exif/FileReplace.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <sys/stat.h>

namespace gp = platform::imaging;

namespace {

constexpr uint32_t TagGpsVersionID = 0;
constexpr uint32_t TagGpsLatitudeRef = 1;
constexpr uint32_t TagGpsLatitude = 2;
constexpr uint32_t TagGpsLongitudeRef = 3;
constexpr uint32_t TagGpsLongitude = 4;

bool ValidPosition(double Latitude, double Longitude)
{
    return std::isfinite(Latitude) && std::isfinite(Longitude) && std::fabs(Latitude) <= 90 &&
           std::fabs(Longitude) <= 180;
}

// A reference letter with its terminating NUL: EXIF gives the refs a count of 2.
TExifTag Ref(uint32_t Id, char Letter) { return {Id, gp::PropertyTagTypeASCII, QByteArray(1, Letter) + '\0'}; }

TExifTag Degrees(uint32_t Id, double Value)
{
    int32_t degrees = 0, minutes = 0, millis = 0;
    SplitDegrees(degrees, minutes, millis, Value);
    const uint32_t values[6] = {uint32_t(degrees), 1, uint32_t(minutes), 1, uint32_t(millis), 1000};
    QByteArray bytes(sizeof(values), Qt::Uninitialized);
    for (int i = 0; i < 6; ++i)
        qToLittleEndian(values[i], bytes.data() + 4 * i);
    return {Id, gp::PropertyTagTypeRational, bytes};
}

// Tags 1 to 4 in this order.
std::vector<TExifTag> PositionTags(double Latitude, double Longitude)
{
    return {Ref(TagGpsLatitudeRef, Latitude >= 0 ? 'N' : 'S'), Degrees(TagGpsLatitude, Latitude),
            Ref(TagGpsLongitudeRef, Longitude >= 0 ? 'E' : 'W'), Degrees(TagGpsLongitude, Longitude)};
}

const TExifTag& VersionTag()
{
    static const TExifTag tag{TagGpsVersionID, gp::PropertyTagTypeByte, QByteArray("\2\2\0\0", 4)};
    return tag;
}

// A picture file the file operations edit: not empty, read by a codec, JPEG or TIFF.
bool ReadPictureFile(const QString& FileName, TExifFileKind& Kind, QByteArray& Bytes)
{
    if (FileName.isEmpty() || !GetKorGraphicManager()->CanLoadFile(FileName))
        return false;
    Guid format;
    try {
        GetKorGraphicManager()->GetFileFormat(FileName, format);
    } catch (const Exception&) {
        return false; // gone or unreadable since the codec looked at it
    }
    if (format == ImageFormatJPEG)
        Kind = TExifFileKind::Jpeg;
    else if (format == ImageFormatTIFF)
        Kind = TExifFileKind::Tiff;
    else
        return false;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

} // namespace

void SplitDegrees(int32_t& Degrees, int32_t& Minutes, int32_t& SecondsMilli, double Value)
{
    // The default rounding mode takes halves to the even neighbour.
    double n = std::nearbyint(std::fabs(Value) * 1000 * 60 * 60);
    if (!std::isfinite(n) || n > 1e6 * 3600000)
        n = 0;
    const auto milli = int64_t(n);
    SecondsMilli = int32_t(milli % 60000);
    Minutes = int32_t((milli / 60000) % 60);
    Degrees = int32_t(milli / 3600000);
}

bool WriteGpsPropertyItems(TKorGraphic* Graphic, double Latitude, double Longitude)
{
    if (!Graphic || !ValidPosition(Latitude, Longitude))
        return false;
    const GpImage original = Graphic->GetImageHandle(true);
    GpImage filtered = Graphic->GetImageHandle(false);
    if (filtered == original)
        filtered.reset();
    const std::vector<TExifTag> tags = PositionTags(Latitude, Longitude);
    for (const GpImage& image : {original, filtered}) {
        if (!image)
            continue;
        if (!HasImagePropertyItem(image, TagGpsVersionID))
            SetImagePropertyItem(image, VersionTag().Id, VersionTag().Type, VersionTag().Value);
        for (const TExifTag& tag : tags)
            SetImagePropertyItem(image, tag.Id, tag.Type, tag.Value);
    }
    return false;
}

bool RemoveThumbnailPropertyItems(TKorGraphic* Graphic)
{
    if (!Graphic)
        return false;
    const GpImage image = Graphic->ImageHandle();
    if (!image)
        return false;
    for (uint32_t id = 0x5012; id <= 0x501B; ++id)
        RemoveImagePropertyItem(image, id);
    for (uint32_t id = 0x5020; id <= 0x503B; ++id)
        RemoveImagePropertyItem(image, id);
    return false;
}

bool WriteGpsToImageFile(const QString& FileName, double Latitude, double Longitude)
{
    return WriteGpsToImageFileAs(FileName, FileName, Latitude, Longitude);
}

bool WriteGpsToImageFileAs(const QString& Source, const QString& Target, double Latitude, double Longitude)
{
    TExifFileKind kind;
    QByteArray bytes;
    if (!ValidPosition(Latitude, Longitude) || !ReadPictureFile(Source, kind, bytes))
        return false;
    const TExifEdit edit{PositionTags(Latitude, Longitude), {VersionTag()}, {}};
    TEditedFile edited;
    if (!EditExif(bytes, kind, edit, edited))
        return false;
    ReplaceFileContents(Target.isEmpty() || Target == Source ? Source : Target, edited.Pieces, Source);
    return true;
}

bool RemoveImageFilePropertyItem(const QString& FileName, uint32_t PropId)
{
    try {
        TExifFileKind kind;
        QByteArray bytes;
        if (!ReadPictureFile(FileName, kind, bytes))
            return false;
        TEditedFile edited;
        if (!EditExif(bytes, kind, TExifEdit{{}, {}, {PropId}}, edited))
            return false;
        ReplaceFileContents(FileName, edited.Pieces, FileName);
        return true;
    } catch (const std::exception&) {
        return false; // every failure answers false; the file is as it was
    }
}

bool RemoveEmbeddedThumbnailFromFile(const QString& FileName)
{
    // The picture class keeps no thumbnail items, so there is never anything to remove.
    return false;
}

TDateTime GetFileDateTime(const QString& FileName)
{
    struct stat st;
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        RaiseLastOSError();
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(
        int64_t(st.st_mtim.tv_sec) * 1000 + int64_t(st.st_mtim.tv_nsec) / 1000000, Qt::LocalTime);
    return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}
