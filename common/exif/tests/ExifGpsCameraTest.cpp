// The EXIF GPS writer on pictures of real cameras, judged by exiftool: the position as
// written, no new validation warning, every other tag as it was, the compressed image data,
// thumbnails and previews byte for byte. exiftool looks at all pictures in one run per
// question.

#include "common/exif/ExifGps.h"

#include "common/exif/tests/ExifTestSupport.h"
#include "common/graphics/ImageMetadata.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <optional>

using namespace exiftest;

// exiv2 keeps the XMP namespaces it meets in camera pictures for the life of the process;
// the leak checker of a sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:Exiv2::XmpProperties::registerNs\n";
}

namespace {

QStringList CameraPictures()
{
    const QString fixtures = testsupport::SharedFixtureDir();
    if (fixtures.isEmpty())
        return {};
    QDir cameras(fixtures + QStringLiteral("/cameras"));
    QStringList files;
    for (const QString& name : cameras.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << cameras.filePath(name);
    return files;
}

// What exiftool tells of a picture.
struct TReport {
    // Every tag by group, but the file system's (name, size, dates), the GPS group and the
    // composite values made of it, and the offsets of embedded pictures, which move with the
    // data before them; what they point at is compared on its own.
    QStringList Tags;
    QSet<QString> Warnings;
    // Numbers (-n), embedded pictures (base64), GPS tags and strips, keyed "Group:Tag".
    QJsonObject Values;
};

// Two exiftool runs for all files: the listing with the validation warnings, and the values.
QMap<QString, TReport> Look(const QStringList& Files)
{
    static const QStringList movable = {QStringLiteral("ThumbnailOffset"), QStringLiteral("StripOffsets"),
                                        QStringLiteral("PreviewImageStart")};
    QMap<QString, TReport> result;
    const QString listing = QString::fromUtf8(
        RunTool(QStringLiteral("exiftool"), QStringList{"-a", "-G1", "-s", "-validate", "-warning", "-all"} + Files));
    QString file = Files.size() == 1 ? Files.first() : QString();
    for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("======== "))) {
            file = line.mid(9);
            continue;
        }
        const QString group = line.section(u']', 0, 0).mid(1);
        const QString tag = line.section(u']', 1).section(u':', 0, 0).trimmed();
        if (line.startsWith(u' '))
            continue; // the count of files read
        if (group == QStringLiteral("ExifTool") && tag == QStringLiteral("Warning"))
            result[file].Warnings.insert(line.section(u':', 1).trimmed());
        else if (group != QStringLiteral("System") && group != QStringLiteral("ExifTool") &&
                 group != QStringLiteral("GPS") && !(group == QStringLiteral("Composite") && tag.startsWith(QStringLiteral("GPS"))) &&
                 !movable.contains(tag))
            result[file].Tags << line;
    }
    const auto values = ExifToolJson({"-n", "-G1", "-b", "-ThumbnailImage", "-PreviewImage", "-ThumbnailTIFF", "-GPS:all",
                                      "-Composite:GPSLongitude", "-IFD0:StripOffsets", "-IFD0:StripByteCounts"},
                                     Files);
    for (auto it = values.begin(); it != values.end(); ++it)
        result[it.key()].Values = it.value();
    return result;
}

QStringList Difference(const QStringList& A, const QStringList& B)
{
    QStringList result;
    for (const QString& line : A)
        if (!B.contains(line))
            result << QStringLiteral("- ") + line;
    for (const QString& line : B)
        if (!A.contains(line))
            result << QStringLiteral("+ ") + line;
    return result;
}

// An embedded picture (ThumbnailImage, PreviewImage, ThumbnailTIFF) of whichever group.
QByteArray EmbeddedPicture(const TReport& Report, const QString& Tag)
{
    for (auto it = Report.Values.begin(); it != Report.Values.end(); ++it)
        if (it.key().endsWith(u':' + Tag)) {
            const QString v = it.value().toString();
            return v.startsWith(QStringLiteral("base64:")) ? QByteArray::fromBase64(v.mid(7).toLatin1()) : QByteArray();
        }
    return {};
}

// The pictures a file embeds: byte for byte as before, and the thumbnail still decodes.
void ExpectSameEmbeddedPictures(const TReport& Before, const TReport& After)
{
    for (const QString& tag : {QStringLiteral("ThumbnailImage"), QStringLiteral("PreviewImage"),
                               QStringLiteral("ThumbnailTIFF")}) {
        const QByteArray old = EmbeddedPicture(Before, tag);
        const QByteArray now = EmbeddedPicture(After, tag);
        EXPECT_EQ(now, old) << tag.toStdString();
        if (tag == QStringLiteral("ThumbnailImage") && !old.isEmpty()) {
            EXPECT_FALSE(QImage::fromData(now, "JPEG").isNull());
        }
    }
}

// The compressed image data of a TIFF.
QByteArray Strips(const QString& Path, const TReport& Report)
{
    const QStringList offsets = Report.Values.value(QStringLiteral("IFD0:StripOffsets")).toVariant().toString().split(u' ');
    const QStringList counts = Report.Values.value(QStringLiteral("IFD0:StripByteCounts")).toVariant().toString().split(u' ');
    const QByteArray file = ReadBytes(Path);
    QByteArray data;
    for (int i = 0; i < offsets.size() && i < counts.size(); ++i)
        data += file.mid(offsets[i].toLongLong(), counts[i].toLongLong());
    return data;
}

// The position as written; Before holds the GPS tags the picture had (a version stays, an
// altitude is neither written nor removed).
void ExpectLondon(const QString& Path, const TReport& Report, const TReport& Before)
{
    const QJsonObject& Gps = Report.Values;
    EXPECT_EQ(Gps.value(QStringLiteral("GPS:GPSLatitude")).toDouble(), 51.5);
    EXPECT_EQ(Gps.value(QStringLiteral("GPS:GPSLatitudeRef")).toString(), "N");
    EXPECT_EQ(Gps.value(QStringLiteral("GPS:GPSLongitude")).toDouble(), 0.1275);
    EXPECT_EQ(Gps.value(QStringLiteral("GPS:GPSLongitudeRef")).toString(), "W");
    EXPECT_EQ(Gps.value(QStringLiteral("Composite:GPSLongitude")).toDouble(), -0.1275);
    EXPECT_EQ(Gps.value(QStringLiteral("GPS:GPSVersionID")).toString(),
              Before.Values.value(QStringLiteral("GPS:GPSVersionID")).toString(QStringLiteral("2 2 0 0")));
    EXPECT_EQ(Gps.value(QStringLiteral("GPS:GPSAltitude")), Before.Values.value(QStringLiteral("GPS:GPSAltitude")));
    // The rationals as written: degrees/1, minutes/1, thousandths of seconds/1000.
    auto metadata = TImageMetadata::CreateFromFile(Path);
    const std::pair<uint32_t, uint32_t> latitude[] = {{51, 1}, {30, 1}, {0, 1000}};
    const std::pair<uint32_t, uint32_t> longitude[] = {{0, 1}, {7, 1}, {39000, 1000}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(metadata->FindItem(2)->AsRational(i).Numerator, latitude[i].first);
        EXPECT_EQ(metadata->FindItem(2)->AsRational(i).Denominator, latitude[i].second);
        EXPECT_EQ(metadata->FindItem(4)->AsRational(i).Numerator, longitude[i].first);
        EXPECT_EQ(metadata->FindItem(4)->AsRational(i).Denominator, longitude[i].second);
    }
}

class ExifGpsCameraTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool(QStringLiteral("exiftool")))
            GTEST_SKIP() << "exiftool missing";
        pictures = CameraPictures();
        if (pictures.isEmpty())
            GTEST_SKIP() << testsupport::MissingSharedFixture(QStringLiteral("cameras"));
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(dir.mkpath(QStringLiteral("before")) && dir.mkpath(QStringLiteral("after")));
    }

    // Runs Change on a copy of every camera picture beside an untouched copy and checks what
    // tells the two apart. Expected gives the lines of exiftool's listing that Change may
    // alter, or nothing when Change must leave the picture alone and answer false.
    // Check looks further at each changed copy (path, its report, the original's report).
    void ForEachPicture(const std::function<bool(const QString&)>& Change,
                        const std::function<std::optional<QStringList>(const QStringList& Tags)>& Expected,
                        const std::function<void(const QString&, const TReport&, const TReport&)>& Check)
    {
        QStringList befores, afters;
        for (const QString& picture : pictures) {
            befores << CopyTo(picture, QDir(dir.filePath(QStringLiteral("before"))));
            afters << CopyTo(picture, QDir(dir.filePath(QStringLiteral("after"))));
        }
        std::vector<bool> answers;
        for (const QString& file : afters)
            answers.push_back(Change(file));
        EXPECT_EQ(Entries(QDir(dir.filePath(QStringLiteral("after")))), Entries(QDir(dir.filePath(QStringLiteral("before")))));

        const auto reports = Look(befores + afters);
        for (int i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE(pictures[i].toStdString());
            const TReport& before = reports.value(befores[i]);
            const TReport& after = reports.value(afters[i]);
            const std::optional<QStringList> expected = Expected(before.Tags);
            EXPECT_EQ(answers[i], expected.has_value());
            const QByteArray original = ReadBytes(befores[i]);
            const QByteArray now = ReadBytes(afters[i]);
            if (!expected) {
                EXPECT_EQ(now, original);
                continue;
            }
            EXPECT_EQ(now.mid(ScanStart(now)), original.mid(ScanStart(original)));
            const QSet<QString> added = after.Warnings - before.Warnings;
            EXPECT_TRUE(added.isEmpty()) << added.values().join(u'\n').toStdString();
            EXPECT_EQ(Difference(before.Tags, after.Tags), *expected);
            ExpectSameEmbeddedPictures(before, after);
            Check(afters[i], after, before);
        }
    }

    QStringList pictures;
    QTemporaryDir temp;
    QDir dir{temp.path()};
};

} // namespace

TEST_F(ExifGpsCameraTest, PositionIntoCameraPictures)
{
    ForEachPicture([](const QString& Path) { return WriteGpsToImageFile(Path, 51.5, -0.1275); },
                   [](const QStringList&) { return std::optional(QStringList()); }, ExpectLondon);
}

// The import's removal of the orientation after turning a picture upright: IFD0's
// Orientation goes, nothing else; a picture without one is not written.
TEST_F(ExifGpsCameraTest, OrientationOutOfCameraPictures)
{
    int removed = 0;
    ForEachPicture([&](const QString& Path) { return RemoveImageFilePropertyItem(Path, 274) && ++removed; },
                   [](const QStringList& Tags) -> std::optional<QStringList> {
                       for (const QString& line : Tags)
                           if (line.startsWith(QStringLiteral("[IFD0]")) &&
                               line.section(u':', 0, 0).contains(QStringLiteral(" Orientation ")))
                               return QStringList{QStringLiteral("- ") + line};
                       return std::nullopt;
                   },
                   [](const QString&, const TReport& After, const TReport&) {
                       EXPECT_TRUE(After.Tags.filter(QStringLiteral("[IFD0]          Orientation ")).isEmpty());
                   });
    EXPECT_EQ(removed, pictures.size() - 1); // one camera wrote none
}

// A TIFF carrying a camera's EXIF data and maker note (copied in by exiftool), with XMP and
// IPTC: the same position, the strips byte for byte.
TEST_F(ExifGpsCameraTest, PositionIntoTiff)
{
    const QString camera = pictures.filter(QStringLiteral("canon-eos-20d")).value(0, pictures.first());
    const QString before = dir.filePath(QStringLiteral("before.tif"));
    ASSERT_TRUE(testsupport::WritePicture(before, QImage(camera), ImageFormatTIFF));
    RunTool(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                         QStringLiteral("-tagsfromfile"), camera, QStringLiteral("-all:all"),
                                         QStringLiteral("-XMP-dc:Title=Salt flats"),
                                         QStringLiteral("-IPTC:Keywords=desert"), before});
    ASSERT_FALSE(ExifToolValue(QStringLiteral("-Canon:SerialNumber"), before).isEmpty());
    ASSERT_EQ(ExifToolValue(QStringLiteral("-IFD0:Orientation"), before), "1");
    const QString after = CopyTo(before, dir, QStringLiteral("after.tif"));
    const QString upright = CopyTo(before, dir, QStringLiteral("upright.tif"));
    ASSERT_TRUE(WriteGpsToImageFile(after, 51.5, -0.1275));
    ASSERT_TRUE(RemoveImageFilePropertyItem(upright, 274));

    const auto reports = Look({before, after, upright});
    ExpectLondon(after, reports.value(after), reports.value(before));
    const QStringList& tags = reports.value(before).Tags;
    EXPECT_EQ(Difference(tags, reports.value(after).Tags), QStringList());
    const QStringList orientation = tags.filter(QStringLiteral("[IFD0]          Orientation"));
    ASSERT_EQ(orientation.size(), 1);
    EXPECT_EQ(Difference(tags, reports.value(upright).Tags), QStringList{QStringLiteral("- ") + orientation[0]});
    // exiftool asks a TIFF with GPS tags for the processing method too, and does not write it
    // itself either; no other warning is new.
    QSet<QString> added = reports.value(after).Warnings - reports.value(before).Warnings;
    added.remove(QStringLiteral("Missing required TIFF GPS tag 0x001b GPSProcessingMethod"));
    added += reports.value(upright).Warnings - reports.value(before).Warnings;
    EXPECT_TRUE(added.isEmpty()) << added.values().join(u'\n').toStdString();
    const QByteArray pixels = Strips(before, reports.value(before));
    EXPECT_GT(pixels.size(), 1000);
    EXPECT_EQ(Strips(after, reports.value(after)), pixels);
    EXPECT_EQ(Strips(upright, reports.value(upright)), pixels);
}

// A JPEG whose EXIF segment is nearly full: a position would not fit beside its thumbnail,
// and exiv2 would drop the thumbnail to make room. The file stays as it was.
TEST_F(ExifGpsCameraTest, FullExifSegmentIsNotThinnedOut)
{
    const QString picture = dir.filePath(QStringLiteral("full.jpg"));
    ASSERT_TRUE(testsupport::WritePicture(picture, QImage(64, 48, QImage::Format_RGB32)));
    const QString thumbnail = dir.filePath(QStringLiteral("thumb.jpg"));
    ASSERT_TRUE(testsupport::WritePicture(thumbnail, QImage(8, 8, QImage::Format_RGB32)));
    const QString padded = dir.filePath(QStringLiteral("padded.jpg"));
    auto withThumbnail = [&](qsizetype Padding) {
        WriteBytes(padded, ReadBytes(thumbnail) + QByteArray(Padding, '\0'));
        RunTool(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                             QStringLiteral("-Make=Brevan"), QStringLiteral("-ThumbnailImage<=") + padded,
                                             picture});
        const QByteArray bytes = ReadBytes(picture);
        const qsizetype at = bytes.indexOf(QByteArray("\xFF\xE1", 2));
        return (qsizetype(uchar(bytes[at + 2])) << 8) | uchar(bytes[at + 3]);
    };
    const qsizetype length = withThumbnail(1000);
    ASSERT_EQ(withThumbnail(1000 + 65500 - length), 65500);
    const QByteArray original = ReadBytes(picture);
    EXPECT_FALSE(WriteGpsToImageFile(picture, 51.5, -0.1275));
    EXPECT_EQ(ReadBytes(picture), original);
    // With room to spare the same picture takes the position and keeps its thumbnail.
    withThumbnail(1000);
    EXPECT_TRUE(WriteGpsToImageFile(picture, 51.5, -0.1275));
    EXPECT_EQ(EmbeddedPicture(Look({picture}).value(picture), QStringLiteral("ThumbnailImage")), ReadBytes(padded));
}
