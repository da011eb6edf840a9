// The EXIF GPS writer on pictures made here: the split into degrees, the property items of
// a graphic, the file operations and their answers, and what a failed write leaves.

#include "common/exif/ExifGps.h"

#include "common/base/XClasses.h"
#include "common/base/XFileHelpers.h"
#include "common/exif/FileReplace.h"
#include "common/exif/tests/ExifTestSupport.h"
#include "common/graphics/ImageMetadata.h"
#include "common/graphics/KorGraphicFilters.h"
#include "platform/testing/PictureFiles.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <csignal>
#include <random>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace exiftest;

namespace {

struct Item {
    uint16_t Type = 0;
    QByteArray Value;
};

// A property item of an image as the imaging layer holds it; Type 0 when absent.
Item ItemOf(const GpImage& Image, uint32_t Id)
{
    auto g = TKorGraphic::CreateFromImage(Image, false);
    if (!HasImagePropertyItem(Image, Id))
        return {};
    const uint32_t size = g->GetPropertyItemSize(Id);
    std::vector<uint64_t> buffer((size + 7) / 8);
    auto* item = reinterpret_cast<platform::imaging::PropertyItem*>(buffer.data());
    g->GetPropertyItem(Id, size, item);
    return {item->type, QByteArray(static_cast<const char*>(item->value), qsizetype(item->length))};
}

QByteArray Rationals(std::initializer_list<uint32_t> Values)
{
    QByteArray b;
    for (uint32_t v : Values) {
        char le[4];
        qToLittleEndian(v, le);
        b += QByteArray(le, 4);
    }
    return b;
}

unsigned Mode(const QString& Path)
{
    struct stat st;
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

QImage Gradient(int Width, int Height)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / Width, y * 255 / Height, (x + y) & 255));
    return image;
}

class ExifGpsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    void TearDown() override { SetReplaceFaults(nullptr); }

    // A JPEG written by the program's own encoder, with an orientation tag.
    QString MakeJpeg(const QString& Name = QStringLiteral("picture.jpg"))
    {
        const QString path = dir.filePath(Name);
        auto g = TKorGraphic::CreateFromHBITMAP(Gradient(64, 48));
        SetImagePropertyItem(g->GetImageHandle(true), 274, platform::imaging::PropertyTagTypeShort,
                             QByteArray("\6\0", 2));
        SetImagePropertyItem(g->GetImageHandle(true), 271, platform::imaging::PropertyTagTypeASCII,
                             QByteArray("Brevan\0", 7));
        g->SaveToFileAs(path, ImageFormatJPEG);
        return path;
    }

    QTemporaryDir temp;
    QDir dir{temp.path()};
};

} // namespace

TEST(SplitDegrees, ThousandthsOfArcSecondsHalvesToEven)
{
    struct Case {
        double Value;
        int32_t Degrees, Minutes, Millis;
    };
    const Case cases[] = {
        {51.5, 51, 30, 0},
        {-0.1275, 0, 7, 39000},
        {0.0, 0, 0, 0},
        {180.0, 180, 0, 0},
        {-89.999999, 89, 59, 59996},
        // Exact halves in binary: 1/256 degree is 14062.5 thousandths, 3/256 is 42187.5.
        {1.0 / 256, 0, 0, 14062},
        {3.0 / 256, 0, 0, 42188},
        {51.0 + 1.0 / 256, 51, 0, 14062},
        {std::nan(""), 0, 0, 0},
        {INFINITY, 0, 0, 0},
        {1e300, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        int32_t d = -1, m = -1, s = -1;
        SplitDegrees(d, m, s, c.Value);
        EXPECT_EQ(d, c.Degrees);
        EXPECT_EQ(m, c.Minutes);
        EXPECT_EQ(s, c.Millis);
    }
}

// Tags 1 to 4 with the refs' NUL and the version, on the unfiltered and the filtered image;
// the codec writes them when the picture is saved.
TEST_F(ExifGpsTest, PropertyItemsOfAGraphic)
{
    auto g = TKorGraphic::CreateFromHBITMAP(Gradient(32, 24));
    auto filter = std::make_unique<TKorGraphicFilterColorMatrix>(g.get());
    filter->AlphaOffset(-10);
    g->AddFilter(std::move(filter));
    g->SetFiltersActive(true);
    ASSERT_NE(g->ImageHandle(), g->GetImageHandle(true));

    EXPECT_FALSE(WriteGpsPropertyItems(g.get(), 51.5, -0.1275));
    for (const GpImage& image : {g->GetImageHandle(true), g->GetImageHandle(false)}) {
        EXPECT_EQ(ItemOf(image, 0).Value, QByteArray("\2\2\0\0", 4));
        EXPECT_EQ(ItemOf(image, 1).Type, platform::imaging::PropertyTagTypeASCII);
        EXPECT_EQ(ItemOf(image, 1).Value, QByteArray("N\0", 2));
        EXPECT_EQ(ItemOf(image, 2).Type, platform::imaging::PropertyTagTypeRational);
        EXPECT_EQ(ItemOf(image, 2).Value, Rationals({51, 1, 30, 1, 0, 1000}));
        EXPECT_EQ(ItemOf(image, 3).Value, QByteArray("W\0", 2));
        EXPECT_EQ(ItemOf(image, 4).Value, Rationals({0, 1, 7, 1, 39000, 1000}));
    }

    // A version the picture has stays; the position is replaced.
    auto plain = TKorGraphic::CreateFromHBITMAP(Gradient(32, 24));
    SetImagePropertyItem(plain->GetImageHandle(true), 0, platform::imaging::PropertyTagTypeByte,
                         QByteArray("\2\3\0\0", 4));
    WriteGpsPropertyItems(plain.get(), 10, 20);
    WriteGpsPropertyItems(plain.get(), -33.8568, -151.2153);
    const GpImage image = plain->GetImageHandle(true);
    EXPECT_EQ(ItemOf(image, 0).Value, QByteArray("\2\3\0\0", 4));
    EXPECT_EQ(ItemOf(image, 1).Value, QByteArray("S\0", 2));
    EXPECT_EQ(ItemOf(image, 3).Value, QByteArray("W\0", 2));
    EXPECT_EQ(ItemOf(image, 4).Value, Rationals({151, 1, 12, 1, 55080, 1000}));
    // No position, no change; no graphic, nothing at all.
    WriteGpsPropertyItems(plain.get(), std::nan(""), 0);
    WriteGpsPropertyItems(plain.get(), 91, 0);
    EXPECT_EQ(ItemOf(image, 1).Value, QByteArray("S\0", 2));
    EXPECT_FALSE(WriteGpsPropertyItems(nullptr, 1, 2));

    const QString saved = dir.filePath(QStringLiteral("saved.jpg"));
    plain->SaveToFileAs(saved, ImageFormatJPEG);
    auto metadata = TImageMetadata::CreateFromFile(saved);
    EXPECT_DOUBLE_EQ(metadata->Gps()->Latitude(), -33.8568);
    EXPECT_DOUBLE_EQ(metadata->Gps()->Longitude(), -151.2153);
    if (HaveTool(QStringLiteral("exiftool"))) {
        EXPECT_EQ(ExifToolValue(QStringLiteral("-GPS:GPSLatitudeRef"), saved), "S");
        EXPECT_EQ(ExifToolValue(QStringLiteral("-GPS:GPSVersionID"), saved), "2 3 0 0");
    }
}

TEST_F(ExifGpsTest, ThumbnailItemsOfAGraphic)
{
    auto g = TKorGraphic::CreateFromHBITMAP(Gradient(8, 8));
    const GpImage image = g->GetImageHandle(true);
    const QByteArray value("\1\0", 2);
    for (uint32_t id : {0x5011u, 0x5012u, 0x5015u, 0x501Bu, 0x501Cu, 0x501Fu, 0x5020u, 0x5030u, 0x503Bu, 0x503Cu})
        SetImagePropertyItem(image, id, platform::imaging::PropertyTagTypeShort, value);
    EXPECT_FALSE(RemoveThumbnailPropertyItems(g.get()));
    for (uint32_t id : {0x5011u, 0x501Cu, 0x501Fu, 0x503Cu})
        EXPECT_TRUE(HasImagePropertyItem(image, id)) << std::hex << id;
    for (uint32_t id : {0x5012u, 0x5015u, 0x501Bu, 0x5020u, 0x5030u, 0x503Bu})
        EXPECT_FALSE(HasImagePropertyItem(image, id)) << std::hex << id;
    EXPECT_FALSE(RemoveThumbnailPropertyItems(g.get())); // nothing left: still no error
    EXPECT_FALSE(RemoveThumbnailPropertyItems(nullptr));
}

// Refs and values for every quarter of the globe, into a JPEG that has no EXIF segment yet,
// one that has, and one whose position was there before.
TEST_F(ExifGpsTest, PositionsIntoJpegFiles)
{
    struct Case {
        double Latitude, Longitude;
        const char *LatRef, *LonRef;
    };
    const Case cases[] = {{0, 0, "N", "E"},           {51.5, -0.1275, "N", "W"}, {-33.8568, 151.2153, "S", "E"},
                          {-22.9519, -43.2105, "S", "W"}, {90, 180, "N", "E"},       {-90, -180, "S", "W"}};
    const QString bare = dir.filePath(QStringLiteral("bare.jpg"));
    ASSERT_TRUE(testsupport::WritePicture(bare, Gradient(40, 30)));
    const QString tagged = MakeJpeg();
    ASSERT_TRUE(WriteGpsToImageFile(tagged, 47, 11)); // a position to replace
    QStringList written;
    for (const QString& picture : {bare, tagged}) {
        const QByteArray original = ReadBytes(picture);
        const QByteArray scan = original.mid(ScanStart(original));
        for (const Case& c : cases) {
            SCOPED_TRACE(picture.toStdString() + " " + std::to_string(c.Latitude) + " " + std::to_string(c.Longitude));
            const QString copy = CopyTo(picture, dir, QStringLiteral("%1-%2.jpg").arg(written.size()).arg(QFileInfo(picture).baseName()));
            written << copy;
            QString why;
            ASSERT_TRUE(WriteGpsToImageFile(copy, c.Latitude, c.Longitude, &why)) << why.toStdString();
            const QByteArray now = ReadBytes(copy);
            EXPECT_EQ(now.mid(ScanStart(now)), scan);
            // Without EXIF data: a segment of just the TIFF header, IFD0 with the GPS
            // pointer and the GPS IFD with its five tags (the rationals after it).
            if (picture == bare) {
                EXPECT_EQ(now.size(), original.size() + 4 + 6 + 8 + (2 + 12 + 4) + (2 + 5 * 12 + 4) + 2 * 24);
            }
            auto metadata = TImageMetadata::CreateFromFile(copy);
            EXPECT_DOUBLE_EQ(metadata->Gps()->Latitude(), c.Latitude);
            EXPECT_DOUBLE_EQ(metadata->Gps()->Longitude(), c.Longitude);
            EXPECT_FALSE(metadata->HasTag(6)) << "no altitude";
            EXPECT_EQ(metadata->Tiff()->Make(), picture == tagged ? "Brevan" : "");
        }
    }
    if (!HaveTool(QStringLiteral("exiftool")))
        return;
    const auto tags = ExifToolJson({QStringLiteral("-n"), QStringLiteral("-G1"), QStringLiteral("-GPS:all"),
                                    QStringLiteral("-Composite:GPSLatitude"), QStringLiteral("-Composite:GPSLongitude"),
                                    QStringLiteral("-IFD0:all")},
                                   written);
    for (int i = 0; i < written.size(); ++i) {
        const Case& c = cases[i % std::size(cases)];
        const QJsonObject& t = tags.value(written[i]);
        SCOPED_TRACE(written[i].toStdString());
        EXPECT_DOUBLE_EQ(t.value(QStringLiteral("Composite:GPSLatitude")).toDouble(), c.Latitude);
        EXPECT_DOUBLE_EQ(t.value(QStringLiteral("Composite:GPSLongitude")).toDouble(), c.Longitude);
        EXPECT_EQ(t.value(QStringLiteral("GPS:GPSLatitudeRef")).toString(), c.LatRef);
        EXPECT_EQ(t.value(QStringLiteral("GPS:GPSLongitudeRef")).toString(), c.LonRef);
        EXPECT_EQ(t.value(QStringLiteral("GPS:GPSVersionID")).toString(), "2 2 0 0");
        EXPECT_FALSE(t.contains(QStringLiteral("GPS:GPSAltitude")));
        const bool bareCopy = i < int(std::size(cases));
        EXPECT_EQ(t.value(QStringLiteral("IFD0:Orientation")).toInt(), bareCopy ? 0 : 6);
        if (bareCopy) {
            // A first EXIF block adds only what the GPS data need: no resolution, no
            // positioning in IFD0.
            for (const QString& key : t.keys())
                EXPECT_FALSE(key.startsWith(QStringLiteral("IFD0:"))) << key.toStdString();
        }
    }
}

// Only JPEG and TIFF pictures are edited, with a position; everything else stays as it was.
TEST_F(ExifGpsTest, OtherFilesAndPositionsAreLeftAlone)
{
    const QString png = dir.filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(Gradient(20, 10).save(png, "PNG"));
    const QString text = dir.filePath(QStringLiteral("text.jpg"));
    WriteBytes(text, "no picture at all");
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    WriteBytes(broken, ReadBytes(MakeJpeg(QStringLiteral("whole.jpg"))).left(100)); // ends inside its header
    const QString jpeg = MakeJpeg();
    for (const QString& file : {png, text, broken}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray before = ReadBytes(file);
        EXPECT_FALSE(WriteGpsToImageFile(file, 51.5, -0.1275));
        EXPECT_FALSE(WriteGpsToImageFileAs(file, dir.filePath(QStringLiteral("copy.jpg")), 51.5, -0.1275));
        EXPECT_FALSE(RemoveImageFilePropertyItem(file, 274));
        EXPECT_EQ(ReadBytes(file), before);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("copy.jpg"))));
    EXPECT_FALSE(WriteGpsToImageFile(QString(), 1, 2));
    EXPECT_FALSE(WriteGpsToImageFile(dir.filePath(QStringLiteral("missing.jpg")), 1, 2));
    EXPECT_FALSE(RemoveImageFilePropertyItem(dir.filePath(QStringLiteral("missing.jpg")), 274));

    const QByteArray before = ReadBytes(jpeg);
    for (auto [lat, lon] : {std::pair{std::nan(""), 0.0}, {0.0, INFINITY}, {90.5, 0.0}, {0.0, -180.01}})
        EXPECT_FALSE(WriteGpsToImageFile(jpeg, lat, lon)) << lat << " " << lon;
    EXPECT_FALSE(RemoveEmbeddedThumbnailFromFile(jpeg));
    EXPECT_FALSE(RemoveImageFilePropertyItem(jpeg, 0x8298)); // no copyright to remove
    EXPECT_EQ(ReadBytes(jpeg), before);
    EXPECT_EQ(Entries(dir), QStringList({"broken.jpg", "picture.jpg", "picture.png", "text.jpg", "whole.jpg"}));
}

TEST_F(ExifGpsTest, WriteAsAnotherTargetLeavesTheSource)
{
    const QString source = MakeJpeg();
    const QByteArray original = ReadBytes(source);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const QString target = dir.filePath(QStringLiteral("export.jpg"));
    ASSERT_TRUE(WriteGpsToImageFileAs(source, target, 48.14167, 11.58));
    EXPECT_EQ(ReadBytes(source), original);
    EXPECT_DOUBLE_EQ(TImageMetadata::CreateFromFile(target)->Gps()->Latitude(), 48.14167);
    EXPECT_EQ(Mode(target), 0640u);
    // Over an existing target, which keeps its own permission bits.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_TRUE(WriteGpsToImageFileAs(source, target, -1, -2));
    EXPECT_DOUBLE_EQ(TImageMetadata::CreateFromFile(target)->Gps()->Latitude(), -1);
    EXPECT_EQ(Mode(target), 0600u);
    // The same text is the source itself, an empty target too.
    ASSERT_TRUE(WriteGpsToImageFileAs(source, source, 3, 4));
    ASSERT_TRUE(WriteGpsToImageFileAs(source, QString(), 5, 6));
    EXPECT_DOUBLE_EQ(TImageMetadata::CreateFromFile(source)->Gps()->Latitude(), 5);
    EXPECT_EQ(Mode(source), 0640u);
    // A target that cannot be made: the write raises and the source is as it was.
    const QByteArray now = ReadBytes(source);
    EXPECT_THROW(WriteGpsToImageFileAs(source, dir.filePath(QStringLiteral("no/such/folder.jpg")), 1, 1),
                 EFCreateError);
    EXPECT_EQ(ReadBytes(source), now);
    EXPECT_EQ(Entries(dir), QStringList({"export.jpg", "picture.jpg"}));
}

// Through a symbolic link the picture it points to is changed, and the link stays a link.
TEST_F(ExifGpsTest, LinkedPictureIsChangedWhereItLives)
{
    const QString picture = MakeJpeg();
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_TRUE(QFile::link(picture, link));
    ASSERT_TRUE(WriteGpsToImageFile(link, 12.5, 13.5));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_DOUBLE_EQ(TImageMetadata::CreateFromFile(picture)->Gps()->Longitude(), 13.5);
    ASSERT_TRUE(RemoveImageFilePropertyItem(link, 274));
    EXPECT_FALSE(TImageMetadata::CreateFromFile(picture)->HasTag(274));
    EXPECT_EQ(Entries(dir), QStringList({"link.jpg", "picture.jpg"}));
}

TEST_F(ExifGpsTest, RemoveOneTag)
{
    const QString jpeg = MakeJpeg();
    const QByteArray original = ReadBytes(jpeg);
    ASSERT_TRUE(RemoveImageFilePropertyItem(jpeg, 274));
    auto metadata = TImageMetadata::CreateFromFile(jpeg);
    EXPECT_FALSE(metadata->HasTag(274));
    EXPECT_EQ(metadata->Tiff()->Make(), "Brevan");
    const QByteArray now = ReadBytes(jpeg);
    EXPECT_EQ(now.mid(ScanStart(now)), original.mid(ScanStart(original)));
    // Gone now: nothing to remove, and the file is not written again.
    EXPECT_FALSE(RemoveImageFilePropertyItem(jpeg, 274));
    EXPECT_EQ(ReadBytes(jpeg), now);
    // A GPS id means the GPS tag, not the TIFF tag of the same number.
    ASSERT_TRUE(WriteGpsToImageFile(jpeg, 1, 2));
    ASSERT_TRUE(RemoveImageFilePropertyItem(jpeg, 2));
    metadata = TImageMetadata::CreateFromFile(jpeg);
    EXPECT_FALSE(metadata->HasTag(2));
    EXPECT_TRUE(metadata->HasTag(4));
}

TEST_F(ExifGpsTest, FileDateTimeIsLocal)
{
    const QString jpeg = MakeJpeg();
    const QDateTime when(QDate(2021, 7, 14), QTime(15, 32, 10, 250), Qt::LocalTime);
    {
        QFile f(jpeg);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // 14 July 2021 is day 44391; the test zone (Berlin) is two hours ahead of UTC then.
    const TDateTime expected = 44391 + (15 * 3600 + 32 * 60 + 10.25) / 86400.0;
    EXPECT_NEAR(GetFileDateTime(jpeg), expected, 1e-9);
    EXPECT_THROW(GetFileDateTime(dir.filePath(QStringLiteral("missing.jpg"))), EOSError);
}

// A failed write of any step leaves the picture byte for byte and no temporary file: the
// position raises, the removal answers false.
TEST_F(ExifGpsTest, FailedWritesLeaveThePicture)
{
    struct Case {
        const char* Name;
        TReplaceFaults Faults;
    };
    const QString jpeg = MakeJpeg();
    const QByteArray original = ReadBytes(jpeg);
    TReplaceFaults ioError;
    ioError.WriteLimit = 0;
    ioError.WriteError = EIO;
    TReplaceFaults fullDisk; // the disk takes part of the picture, then is full
    fullDisk.WriteLimit = original.size() / 2;
    TReplaceFaults syncError;
    syncError.SyncError = EIO;
    TReplaceFaults renameError;
    renameError.RenameError = EXDEV;
    const Case cases[] = {{"write error", ioError}, {"full disk", fullDisk}, {"sync error", syncError},
                          {"rename error", renameError}};
    // With an unnamed temporary file, and with a named one as on file systems without them.
    for (bool named : {false, true})
        for (Case c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (named ? ", named temporary file" : ""));
            c.Faults.NoUnnamedFiles = named;
            SetReplaceFaults(&c.Faults);
            EXPECT_THROW(WriteGpsToImageFile(jpeg, 51.5, -0.1275), EOSError);
            EXPECT_THROW(WriteGpsToImageFileAs(jpeg, dir.filePath(QStringLiteral("copy.jpg")), 51.5, -0.1275), EOSError);
            QString reason;
            EXPECT_FALSE(RemoveImageFilePropertyItem(jpeg, 274, &reason));
            EXPECT_TRUE(reason.startsWith(QStringLiteral("Tag 0x0112 was not removed from ") + jpeg)) << reason.toStdString();
            SetReplaceFaults(nullptr);
            EXPECT_EQ(ReadBytes(jpeg), original);
            EXPECT_EQ(Entries(dir), QStringList({"picture.jpg"}));
        }
    EXPECT_TRUE(WriteGpsToImageFile(jpeg, 51.5, -0.1275));
}

// Pictures the writer cannot take: refused with a reason that names the file and what
// stands in the way, and left byte for byte.
TEST_F(ExifGpsTest, RefusalsNameTheFileAndLeaveIt)
{
    const TTiffMaker le(true);
    const QByteArray tiff = le.Grey(64, 32);
    QByteArray longStrip = tiff;
    longStrip.replace(8 + 2 + 9 * 12 + 8, 4, le.Long(4096)); // StripByteCounts
    const QString bare = dir.filePath(QStringLiteral("bare.jpg"));
    ASSERT_TRUE(testsupport::WritePicture(bare, Gradient(40, 30)));
    const QByteArray jpeg = ReadBytes(bare);
    const QByteArray full = WithExif(jpeg, le.Make({{0x9286, 7, 65400, QByteArray(65400, 'x')}}, {}));
    QByteArray broken = le.Make({{0x10F, 2, 7, QByteArray("Brevan\0", 7)}, {0x112, 3, 1, le.Short(1)}}, {});
    broken.replace(8 + 2 + 12 + 4, 4, le.Long(77)); // the count of the orientation: past the end
    struct Case {
        const char* Name;
        QByteArray Bytes;
        const char* Why;
    };
    const Case cases[] = {
        {"cut.tif", tiff.left(tiff.size() / 2), "a strip of its IFD0 runs past the end of the file"},
        {"long-strip.tif", longStrip, "a strip of its IFD0 runs past the end of the file"},
        {"full.jpg", full, "its EXIF segment would grow to 65576 bytes, beyond the 65533 bytes a JPEG segment holds"},
        {"broken.jpg", WithExif(jpeg, broken), "the value of tag 0x0112 of its IFD0 lies past the end of the TIFF data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        WriteBytes(path, c.Bytes);
        const QStringList entries = Entries(dir);
        QString reason;
        EXPECT_FALSE(WriteGpsToImageFile(path, 51.5, -0.1275, &reason));
        EXPECT_EQ(reason.toStdString(), QStringLiteral("The position was not written into %1: %2.")
                                            .arg(path, QString::fromLatin1(c.Why))
                                            .toStdString());
        EXPECT_FALSE(WriteGpsToImageFileAs(path, dir.filePath(QStringLiteral("copy")), 51.5, -0.1275));
        EXPECT_EQ(ReadBytes(path), c.Bytes);
        EXPECT_EQ(Entries(dir), entries);
    }
}

// Without unnamed files a killed write leaves its named temporary file; the next write into
// the folder removes those of the writer's pattern that no writer holds or that are older
// than a minute, and nothing else.
TEST_F(ExifGpsTest, StaleTemporaryFilesAreRemoved)
{
    const QString jpeg = MakeJpeg();
    const QString other = MakeJpeg(QStringLiteral("an other picture with a long name beyond forty characters.jpg"));
    const QDateTime old = QDateTime::currentDateTime().addSecs(-120);
    auto leftover = [&](const QString& Name, const QDateTime& When) {
        WriteBytes(dir.filePath(Name), QByteArray(100, 'x'));
        QFile f(dir.filePath(Name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(When, QFileDevice::FileModificationTime));
    };
    leftover(QStringLiteral(".picture.jpg.Ab3dE9"), old);                              // stale: goes
    leftover(QStringLiteral(".an other picture with a long name beyond.x7YYq0"), old); // stale, cut name: goes
    leftover(QStringLiteral(".picture.jpg.Zz9zZ9"), QDateTime::currentDateTime());     // a running write's
    leftover(QStringLiteral(".picture.jpg.Kk1kK1"), QDateTime::currentDateTime());     // a killed write's: goes
    // The running writer holds its file locked.
    const int held = ::open(QFile::encodeName(dir.filePath(QStringLiteral(".picture.jpg.Zz9zZ9"))).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    leftover(QStringLiteral(".missing.jpg.Ab3dE9"), old);                              // no such picture
    leftover(QStringLiteral(".picture.jpg.notours"), old);                             // not the pattern
    TReplaceFaults named;
    named.NoUnnamedFiles = true;
    SetReplaceFaults(&named);
    ASSERT_TRUE(WriteGpsToImageFile(jpeg, 51.5, -0.1275));
    EXPECT_EQ(Entries(dir), QStringList({".missing.jpg.Ab3dE9", ".picture.jpg.Zz9zZ9", ".picture.jpg.notours",
                                         "an other picture with a long name beyond forty characters.jpg",
                                         "picture.jpg"}));
    EXPECT_EQ(TImageMetadata::CreateFromFile(jpeg)->Gps()->Latitude(), 51.5);
    ::close(held);
    (void)other;
}

// The writer in a process of its own, killed at a random moment 30 times while it writes
// into a 20 MB JPEG: the picture is whole every time (its compressed data as they were,
// its metadata readable) and nothing else is in its folder. A kill between the link of the
// new file and its rename (two system calls) can leave that file under its temporary name:
// the next write removes it, since no writer holds it any more.
TEST_F(ExifGpsTest, KilledWriterLeavesThePictureWhole)
{
    QImage noise(4000, 2800, QImage::Format_RGB32);
    std::mt19937 pixels(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = uint32_t(pixels());
    }
    QByteArray picture;
    {
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(noise.save(&buffer, "JPEG", 100));
    }
    ASSERT_GT(picture.size(), 20000000);
    const QDir folder(dir.filePath(QStringLiteral("killed")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QString jpeg = folder.filePath(QStringLiteral("big.jpg"));
    WriteBytes(jpeg, picture);
    const QByteArray scan = picture.mid(ScanStart(picture));
    // How long one write takes here: the kills fall within the first few writes.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WriteGpsToImageFile(jpeg, 1, 2));
    const qint64 write = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    QString leftover;
    for (int kill = 0; kill < 30; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        QProcess writer;
        writer.start(QStringLiteral(EXIF_WRITE_LOOP), {jpeg});
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        ASSERT_EQ(writer.readLine().trimmed(), "ready");
        ::usleep(useconds_t(std::uniform_int_distribution<qint64>(0, 2 * write)(random)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        QStringList entries = Entries(folder);
        ASSERT_FALSE(!leftover.isEmpty() && entries.contains(leftover)) << "not removed: " << leftover.toStdString();
        leftover.clear();
        if (entries.size() == 2 && entries.first().startsWith(QLatin1String(".big.jpg.")) &&
            entries.first().size() == 15)
            leftover = entries.takeFirst();
        ASSERT_EQ(entries, QStringList({"big.jpg"}));
        const QByteArray now = ReadBytes(jpeg);
        ASSERT_EQ(now.mid(ScanStart(now)), scan);
        ASSERT_TRUE(TImageMetadata::CreateFromFile(jpeg)->Gps()->IsPresent(gtLatitude));
    }
    QProcess last;
    last.start(QStringLiteral(EXIF_WRITE_LOOP), {jpeg, QStringLiteral("3"), QStringLiteral("4")});
    ASSERT_TRUE(last.waitForFinished(30000));
    EXPECT_EQ(last.exitCode(), 0);
    EXPECT_EQ(Entries(folder), QStringList({"big.jpg"}));
}

// The answers of the scratch-disk helper for a picture on a small tmpfs of its own (in a
// mount namespace), filled up ("full") or made read-only ("readonly"); nothing when no such
// file system can be made here.
namespace {

std::optional<QStringList> OnScratchDisk(const char* Mode, const QString& Picture, const QDir& Dir)
{
    const QString mount = Dir.filePath(QStringLiteral("mount-") + QLatin1String(Mode));
    EXPECT_TRUE(QDir().mkpath(mount));
    QProcess helper;
    helper.start(QStringLiteral(EXIF_SCRATCH_DISK), {QString::fromLatin1(Mode), Picture, mount});
    EXPECT_TRUE(helper.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
    if (helper.exitCode() == 77)
        return std::nullopt;
    EXPECT_EQ(helper.exitCode(), 0) << out.toStdString() << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(Entries(QDir(mount)).isEmpty()); // the folder below the mount is untouched
    return out.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// A read-only folder: the temporary file cannot be made beside the picture. Root writes into
// any folder, so for root the folder is a read-only mount.
TEST_F(ExifGpsTest, ReadOnlyFolderLeavesThePicture)
{
    const QString jpeg = MakeJpeg();
    const QByteArray original = ReadBytes(jpeg);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        EXPECT_THROW(WriteGpsToImageFile(jpeg, 51.5, -0.1275), EFCreateError);
        EXPECT_FALSE(RemoveImageFilePropertyItem(jpeg, 274));
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        EXPECT_EQ(ReadBytes(jpeg), original);
        EXPECT_EQ(Entries(dir), QStringList({"picture.jpg"}));
        return;
    }
    const auto lines = OnScratchDisk("readonly", jpeg, dir);
    if (!lines)
        GTEST_SKIP() << "root, and no read-only mount can be made here";
    EXPECT_EQ(*lines, QStringList({"write raised: Cannot create file ''" + dir.filePath("mount-readonly") +
                                       "/picture.jpg''. Read-only file system",
                                   "remove false", "identical yes", "entries picture.jpg"}));
}

// A full disk, a small tmpfs: it takes part of the new file (a short write), then nothing.
// The same write succeeds once there is room. (The injected short write above needs no
// mount.)
TEST_F(ExifGpsTest, FullDiskLeavesThePicture)
{
    QImage noise(256, 192, QImage::Format_RGB32);
    uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    const QString jpeg = dir.filePath(QStringLiteral("noise.jpg"));
    ASSERT_TRUE(testsupport::WritePicture(jpeg, noise));
    ASSERT_GT(ReadBytes(jpeg).size(), 3 * 8192); // more than the disk has left
    const auto lines = OnScratchDisk("full", jpeg, dir);
    if (!lines)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(*lines, QStringList({"write raised: System Error. Code: 28. No space left on device", "remove false",
                                   "identical yes", "entries filler picture.jpg", "roomy write true"}));
}
