// The EXIF GPS writer on pictures of real cameras (the shared camera and maker-note
// pictures) and on every JPEG and TIFF of the project, judged by exiftool: the position as
// written, no new validation warning, every other tag as it was (maker notes, thumbnails and
// previews byte for byte), the compressed image data untouched. exiftool looks at all
// pictures in a few runs side by side.

#include "common/exif/ExifGps.h"

#include "common/exif/tests/ExifTestSupport.h"
#include "common/graphics/ImageMetadata.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <QDirIterator>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

using namespace exiftest;

// exiv2 (behind the metadata reader) keeps the XMP namespaces it meets in camera pictures
// for the life of the process; the leak checker of a sanitizer build is told so.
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

QStringList MakerNotePictures()
{
    const QString fixtures = testsupport::SharedFixtureDir();
    QDir folder(fixtures + QStringLiteral("/makernotes"));
    QStringList files;
    for (const QString& name : folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    return files;
}

// The JPEG and TIFF pictures in the project's own sources (test data, fuzz seeds).
QStringList ProjectPictures()
{
    QStringList files;
    const QDir source(platform::buildinfo::SourceDir());
    for (const QString& top : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (top.startsWith(u'.') || top.startsWith(QStringLiteral("build")))
            continue;
        QDirIterator it(source.filePath(top),
                        {QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.tif"), QStringLiteral("*.tiff")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// exiftool's view of a picture: every tag by group with its number or bytes, the maker
// note's bytes among them, and the validation warnings.
struct TTagReport {
    QJsonObject Values;
    QSet<QString> Warnings;
};

// Both questions for a share of the files per exiftool process, the processes side by side.
QMap<QString, TTagReport> LookAtAll(const QStringList& Files)
{
    constexpr int Processes = 6;
    struct TRun {
        QStringList Files;
        QProcess Values, Listing;
    };
    // The largest files first, each to the process with the fewest bytes so far.
    QStringList bySize = Files;
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const QString& a, const QString& b) { return QFileInfo(a).size() > QFileInfo(b).size(); });
    std::vector<std::unique_ptr<TRun>> runs;
    std::vector<int64_t> bytes(Processes, 0);
    for (int p = 0; p < Processes; ++p)
        runs.push_back(std::make_unique<TRun>());
    for (const QString& file : bySize) {
        const auto p = size_t(std::min_element(bytes.begin(), bytes.end()) - bytes.begin());
        runs[p]->Files << file;
        bytes[p] += QFileInfo(file).size() + 20000; // each file costs some time of its own
    }
    for (auto& run : runs) {
        if (run->Files.isEmpty())
            continue;
        run->Values.start(QStringLiteral("exiftool"),
                          QStringList{"-j", "-a", "-G1", "-n", "-b", "-all", "-MakerNotes"} + run->Files);
        run->Listing.start(QStringLiteral("exiftool"), QStringList{"-a", "-G1", "-s", "-validate", "-warning"} + run->Files);
    }
    QMap<QString, TTagReport> result;
    for (auto& run : runs) {
        if (run->Files.isEmpty())
            continue;
        EXPECT_TRUE(run->Values.waitForFinished(60000) && run->Listing.waitForFinished(60000));
        QByteArray out = run->Values.readAllStandardOutput();
        out.truncate(out.lastIndexOf(']') + 1); // the count of files read may follow
        const QJsonArray all = QJsonDocument::fromJson(out).array();
        EXPECT_EQ(all.size(), run->Files.size());
        for (const QJsonValue& v : all)
            result[v[QStringLiteral("SourceFile")].toString()].Values = v.toObject();
        QString file = run->Files.size() == 1 ? run->Files.first() : QString();
        for (const QString& line : QString::fromUtf8(run->Listing.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("======== ")))
                file = line.mid(9);
            else if (line.startsWith(QStringLiteral("[ExifTool]")) &&
                     line.section(u':', 0, 0).contains(QStringLiteral("Warning")))
                result[file].Warnings.insert(line.section(u':', 1).trimmed());
        }
    }
    return result;
}

// Tags that name the file or tell the position, which a write changes.
bool IsPositionTag(const QString& Key)
{
    return Key == QStringLiteral("SourceFile") || Key.startsWith(QStringLiteral("System:")) ||
           Key.startsWith(QStringLiteral("ExifTool:")) || Key.startsWith(QStringLiteral("GPS:")) ||
           Key.startsWith(QStringLiteral("Composite:GPS"));
}

QJsonValue MakerNote(const TTagReport& Report)
{
    for (auto it = Report.Values.begin(); it != Report.Values.end(); ++it)
        if (it.key().startsWith(QStringLiteral("ExifIFD:MakerNote")))
            return it.value();
    return {};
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

// Every JPEG and TIFF picture the project has, beside the shared camera and maker-note
// pictures: written once, written twice, and written with its position removed again.
TEST_F(ExifGpsCameraTest, EveryTagAndMakerNoteKept)
{
    QStringList files = pictures + MakerNotePictures() + ProjectPictures();
    // A fuzzed TIFF whose fields have types no TIFF knows, and whose strip runs past its end.
    const QStringList damaged{QStringLiteral("patched-in-place.tif")};
    struct TStage {
        const char* Name;
        std::function<bool(const QString&, QString&)> Change;
        bool HasPosition;
    };
    const TStage stages[] = {
        {"once", [](const QString& F, QString& R) { return WriteGpsToImageFile(F, 51.5, -0.1275, &R); }, true},
        {"twice",
         [](const QString& F, QString& R) {
             return WriteGpsToImageFile(F, -33.8568, 151.2153, &R) && WriteGpsToImageFile(F, 51.5, -0.1275, &R);
         },
         true},
        {"removed",
         [](const QString& F, QString& R) {
             bool done = WriteGpsToImageFile(F, 51.5, -0.1275, &R);
             for (uint32_t tag : {1, 2, 3, 4})
                 done = done && RemoveImageFilePropertyItem(F, tag, &R);
             return done;
         },
         false},
    };
    QStringList originals, changed;
    std::vector<std::pair<int, int>> of; // (file, stage) of each changed copy
    std::vector<QString> reasons;
    for (int i = 0; i < files.size(); ++i)
        originals << CopyTo(files[i], QDir(dir.filePath(QStringLiteral("before"))), QStringLiteral("%1-%2").arg(i).arg(QFileInfo(files[i]).fileName()));
    for (int s = 0; s < int(std::size(stages)); ++s) {
        const QDir folder(dir.filePath(QString::fromLatin1(stages[s].Name)));
        ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
        for (int i = 0; i < files.size(); ++i) {
            changed << CopyTo(originals[i], folder);
            of.emplace_back(i, s);
            QString reason;
            const bool done = stages[s].Change(changed.last(), reason);
            EXPECT_EQ(done, !damaged.contains(QFileInfo(files[i]).fileName())) << files[i].toStdString() << ": " << reason.toStdString();
            reasons.push_back(done ? QString() : reason);
        }
        EXPECT_EQ(Entries(folder).size(), files.size()) << "nothing left beside the pictures";
    }
    const QMap<QString, TTagReport> reports = LookAtAll(originals + changed);
    for (size_t k = 0; k < size_t(changed.size()); ++k) {
        const auto [i, s] = of[k];
        SCOPED_TRACE(files[i].toStdString() + " " + stages[s].Name);
        const QByteArray original = ReadBytes(originals[i]), now = ReadBytes(changed[k]);
        if (!reasons[k].isEmpty()) {
            EXPECT_TRUE(reasons[k].contains(QFileInfo(changed[k]).fileName())) << reasons[k].toStdString();
            EXPECT_EQ(now, original);
            continue;
        }
        const TTagReport& before = reports.value(originals[i]);
        const TTagReport& after = reports.value(changed[k]);
        ASSERT_FALSE(before.Values.isEmpty());
        // Tag for tag and value for value (binary values, maker notes among them, as bytes).
        QStringList differing;
        QStringList keys = before.Values.keys() + after.Values.keys();
        keys.removeDuplicates();
        for (const QString& key : keys)
            if (!IsPositionTag(key) && before.Values.value(key) != after.Values.value(key))
                differing << key;
        differing.sort();
        EXPECT_EQ(differing, QStringList());
        if (files[i].contains(QStringLiteral("/makernotes/"))) {
            EXPECT_TRUE(MakerNote(before).isString());
        }
        EXPECT_EQ(MakerNote(after), MakerNote(before));
        QSet<QString> added = after.Warnings - before.Warnings;
        // exiftool asks a TIFF with GPS tags for the processing method, which no writer here adds.
        added.remove(QStringLiteral("Missing required TIFF GPS tag 0x001b GPSProcessingMethod"));
        EXPECT_TRUE(added.isEmpty()) << added.values().join(u'\n').toStdString();
        if (original.startsWith("\xFF\xD8")) {
            EXPECT_EQ(now.mid(ScanStart(now)), original.mid(ScanStart(original)));
        }
        const QJsonValue latitude = after.Values.value(QStringLiteral("Composite:GPSLatitude"));
        const QJsonValue longitude = after.Values.value(QStringLiteral("Composite:GPSLongitude"));
        if (stages[s].HasPosition) {
            EXPECT_NEAR(JsonNumber(latitude), 51.5, 1e-6);
            EXPECT_NEAR(JsonNumber(longitude), -0.1275, 1e-6);
        } else {
            EXPECT_TRUE(latitude.isUndefined() && longitude.isUndefined());
        }
    }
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
