/*
 * Turns a latitude and longitude into GPS tags and applies them along two paths: onto the images
 * held by a graphic, or into a JPEG or TIFF file on disk. On the file path the source is opened
 * and identified, its head is loaded, EditExif turns that head into a list of pieces, and
 * ReplaceFileContents writes the pieces followed by the unread rest of the source. Tag removal
 * takes the same file path with a different edit. The pieces refer to the loaded head and the rest
 * is read through the source's descriptor, so both must stay alive until the replacement returns.
 */
#include "common/exif/ExifGps.h"

#include "common/base/XFileHelpers.h"
#include "common/exif/ExifEdit.h"
#include "common/exif/FileReplace.h"

#include <QDate>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp = platform::imaging;

namespace {

constexpr uint32_t TagGpsVersionID = 0;
constexpr uint32_t TagGpsLatitudeRef = 1;
constexpr uint32_t TagGpsLatitude = 2;
constexpr uint32_t TagGpsLongitudeRef = 3;
constexpr uint32_t TagGpsLongitude = 4;

// The limits themselves pass, so 90 and -180 are accepted; NaN and infinities are not.
bool ValidPosition(double Latitude, double Longitude)
{
    return std::isfinite(Latitude) && std::isfinite(Longitude) && std::fabs(Latitude) <= 90 &&
           std::fabs(Longitude) <= 180;
}

// A reference letter with its terminating NUL: EXIF gives the refs a count of 2.
TExifTag Ref(uint32_t Id, char Letter) { return {Id, gp::PropertyTagTypeASCII, QByteArray(1, Letter) + '\0'}; }

// The sign is dropped here and survives only in the reference letter, so the two tags must be
// written together. For example, -33.8568 becomes 33/1, 51/1, 24480/1000, with "S" beside it.
TExifTag Degrees(uint32_t Id, double Value)
{
    int32_t degrees = 0, minutes = 0, millis = 0;
    SplitDegrees(degrees, minutes, millis, Value);
    // Three numerator and denominator pairs, 24 bytes in all, stored little-endian on any host
    // because TExifTag values are defined that way.
    const uint32_t values[6] = {uint32_t(degrees), 1, uint32_t(minutes), 1, uint32_t(millis), 1000};
    QByteArray bytes(sizeof(values), Qt::Uninitialized);
    for (int i = 0; i < 6; ++i)
        qToLittleEndian(values[i], bytes.data() + 4 * i);
    return {Id, gp::PropertyTagTypeRational, bytes};
}

// Tags 1 to 4 in this order.
std::vector<TExifTag> PositionTags(double Latitude, double Longitude)
{
    // Zero counts as north and as east.
    return {Ref(TagGpsLatitudeRef, Latitude >= 0 ? 'N' : 'S'), Degrees(TagGpsLatitude, Latitude),
            Ref(TagGpsLongitudeRef, Longitude >= 0 ? 'E' : 'W'), Degrees(TagGpsLongitude, Longitude)};
}

const TExifTag& VersionTag()
{
    // The length is given explicitly because the value contains NUL bytes, at which a plain C
    // string would end.
    static const TExifTag tag{TagGpsVersionID, gp::PropertyTagTypeByte, QByteArray("\2\2\0\0", 4)};
    return tag;
}

// A picture file the file operations edit: not empty, read by a codec, JPEG or TIFF. Its
// head holds what the edit needs (a JPEG's markers up to the first scan, a TIFF whole);
// the rest is copied from the descriptor, so the file written is the one that was read.
struct TPictureFile {
    // Owned by the struct and closed by its destructor, also after a refusal or an exception; pass
    // the struct by reference, since a copy would close the same descriptor again.
    int Fd = -1;
    int64_t Size = 0;
    TExifFileKind Kind = TExifFileKind::Jpeg;
    // Edited pieces point into these bytes, so they must not change between EditExif and the end
    // of the write.
    QByteArray Head;
    ~TPictureFile()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

QString SystemError(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Appends Count bytes from Offset to Bytes; false with errno at a failure or the end.
bool ReadAt(int Fd, int64_t Offset, int64_t Count, QByteArray& Bytes)
{
    const qsizetype had = Bytes.size();
    Bytes.resize(had + qsizetype(Count));
    for (int64_t done = 0; done < Count;) {
        // pread takes its own offset, so the position the format detection left on the descriptor
        // does not matter.
        const ssize_t n = ::pread(Fd, Bytes.data() + had + done, size_t(Count - done), off_t(Offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // End of file sets no errno, and callers build their message from it.
            if (n == 0)
                errno = EIO;
            // Cuts off the part that was never filled, leaving only bytes really read.
            Bytes.resize(had + qsizetype(done));
            return false;
        }
        done += n;
    }
    return true;
}

// The first codec row that takes the file decides its format, as the codec registry does.
Guid DetectedFormat(int Fd)
{
    THandleStream stream(Fd);
    try {
        for (const TKorGraphicCodecInfo& row : GetKorGraphicManager()->CodecRows()) {
            // Each codec must see the file from its first byte, wherever the previous check
            // stopped reading.
            stream.SetPosition(0);
            if (row.CodecClass && row.CodecClass->CanRead(&stream))
                return row.FormatID;
        }
    } catch (const std::exception&) {
        // unreadable: no format
    }
    return ImageFormatUndefined;
}

bool OpenPictureFile(const QString& FileName, TPictureFile& File, QString& Why)
{
    if (FileName.isEmpty()) {
        Why = QStringLiteral("no file was named");
        return false;
    }
    File.Fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (File.Fd < 0 || ::fstat(File.Fd, &st) != 0) {
        Why = QStringLiteral("it cannot be opened (%1)").arg(SystemError(errno));
        return false;
    }
    // A read-only open succeeds on a directory too, so the type is checked separately.
    if (!S_ISREG(st.st_mode)) {
        Why = QStringLiteral("it is no picture file");
        return false;
    }
    File.Size = st.st_size;
    const Guid format = DetectedFormat(File.Fd);
    if (format == ImageFormatJPEG) {
        File.Kind = TExifFileKind::Jpeg;
    } else if (format == ImageFormatTIFF) {
        File.Kind = TExifFileKind::Tiff;
    } else {
        Why = QStringLiteral("it is not a JPEG or TIFF picture");
        return false;
    }
    if (File.Kind == TExifFileKind::Tiff) {
        // The largest size accepted is 2,147,483,647 bytes.
        if (File.Size > (int64_t(1) << 31) - 1) {
            Why = QStringLiteral("it is too large to be read whole");
            return false;
        }
        if (!ReadAt(File.Fd, 0, File.Size, File.Head)) {
            Why = QStringLiteral("it cannot be read (%1)").arg(SystemError(errno));
            return false;
        }
        return true;
    }
    // A JPEG: block by block until the first scan begins.
    int64_t block = 64 << 10;
    // Blocks double from 64 KiB, so the head grows to 64, 192, then 448 KiB, and a long metadata
    // section takes few rounds. A file that never satisfies JpegHeadComplete ends up loaded whole,
    // and EditExif then decides.
    while (!JpegHeadComplete(File.Head) && File.Head.size() < File.Size) {
        const int64_t count = std::min<int64_t>(block, File.Size - File.Head.size());
        if (!ReadAt(File.Fd, File.Head.size(), count, File.Head)) {
            Why = QStringLiteral("it cannot be read (%1)").arg(SystemError(errno));
            return false;
        }
        block *= 2;
    }
    return true;
}

QString FileText(const QString& FileName) { return QDir::toNativeSeparators(FileName); }

// The edit written into Target; false with Why when the source cannot take it.
bool WriteEdited(const QString& Source, const QString& Target, const TExifEdit& Edit, QString& Why)
{
    TPictureFile file;
    if (!OpenPictureFile(Source, file, Why))
        return false;
    TEditedFile edited;
    if (!EditExif(file.Head, file.Size, file.Kind, Edit, edited, Why))
        return false;
    // Starts where the original head ended, not where the edited one ends. For a TIFF the head is
    // the whole file, so the length is 0 and no range is passed.
    const TFileRange rest{file.Fd, file.Head.size(), file.Size - file.Head.size()};
    // Source and Target may be the same file: the open descriptor still reads the old contents, as
    // the new file takes the name only after it is fully written.
    ReplaceFileContents(Target, edited.Pieces, Source, rest.Length > 0 ? &rest : nullptr);
    return true;
}

} // namespace

// Rounding happens once, on the total, so it carries into minutes and degrees: 10.99999999 becomes
// 39,600,000 thousandths and splits into 11, 0, 0, never into 60 seconds.
void SplitDegrees(int32_t& Degrees, int32_t& Minutes, int32_t& SecondsMilli, double Value)
{
    // The default rounding mode takes halves to the even neighbour.
    double n = std::nearbyint(std::fabs(Value) * 1000 * 60 * 60);
    // Must precede the cast, because converting a double outside the integer's range is undefined.
    // The limit also keeps the degrees within int32_t.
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
    // Both calls can give the same image; the second handle is then dropped so that the tags are
    // set once.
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
    // The two loops leave 0x501C to 0x501F alone.
    for (uint32_t id = 0x5012; id <= 0x501B; ++id)
        RemoveImagePropertyItem(image, id);
    for (uint32_t id = 0x5020; id <= 0x503B; ++id)
        RemoveImagePropertyItem(image, id);
    return false;
}

bool WriteGpsToImageFile(const QString& FileName, double Latitude, double Longitude, QString* Reason)
{
    return WriteGpsToImageFileAs(FileName, FileName, Latitude, Longitude, Reason);
}

bool WriteGpsToImageFileAs(const QString& Source, const QString& Target, double Latitude, double Longitude,
                           QString* Reason)
{
    QString why;
    // The position is checked before the source is opened. Exceptions from the replacement pass
    // through to the caller, unlike in RemoveImageFilePropertyItem.
    if (!ValidPosition(Latitude, Longitude))
        why = QStringLiteral("%1, %2 is no position on the earth").arg(Latitude).arg(Longitude);
    else if (WriteEdited(Source, Target.isEmpty() || Target == Source ? Source : Target,
                         TExifEdit{PositionTags(Latitude, Longitude), {VersionTag()}, {}}, why))
        return true;
    if (Reason)
        *Reason = QStringLiteral("The position was not written into %1: %2.").arg(FileText(Source), why);
    return false;
}

bool RemoveImageFilePropertyItem(const QString& FileName, uint32_t PropId, QString* Reason)
{
    QString why;
    try {
        if (WriteEdited(FileName, FileName, TExifEdit{{}, {}, {PropId}}, why))
            return true;
    } catch (const Exception& e) {
        why = e.Message(); // every failure answers false; the file is as it was
    } catch (const std::exception& e) {
        why = QString::fromLocal8Bit(e.what());
    }
    if (Reason)
        *Reason = QStringLiteral("Tag 0x%1 was not removed from %2: %3.")
                      .arg(PropId, 4, 16, QChar(u'0'))
                      .arg(FileText(FileName), why);
    return false;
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
    // Whole days since 30 December 1899 plus the wall-clock time as a fraction of 24 hours: 18:00
    // on 1 January 2000 gives 36526.75.
    return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}
