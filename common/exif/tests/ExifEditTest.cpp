// The metadata edit on its own: where the bytes of a TIFF structure stay, what grows, and
// which structures are refused with which reason.

#include "common/exif/ExifEdit.h"

#include "common/exif/tests/ExifTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace exiftest;

namespace {

QByteArray Joined(const TEditedFile& Edited)
{
    QByteArray whole;
    for (QByteArrayView piece : Edited.Pieces)
        whole += piece;
    return whole;
}

// A JPEG without EXIF data.
QByteArray BareJpeg()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(200, 120, 40));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return buffer.data();
}

QByteArray LittleRationals(std::initializer_list<uint32_t> Values)
{
    QByteArray b;
    for (uint32_t v : Values)
        for (int i = 0; i < 4; ++i)
            b += char((v >> (8 * i)) & 0xFF);
    return b;
}

// 51 30' N, 7' 39" W, as the writer sets them (values little-endian).
const TExifEdit Position{{{1, 2, QByteArray("N\0", 2)},
                          {2, 5, LittleRationals({51, 1, 30, 1, 0, 1000})},
                          {3, 2, QByteArray("W\0", 2)},
                          {4, 5, LittleRationals({0, 1, 7, 1, 39000, 1000})}},
                         {{0, 1, QByteArray("\2\2\0\0", 4)}},
                         {}};
const TExifEdit Elsewhere{{{1, 2, QByteArray("S\0", 2)},
                           {2, 5, LittleRationals({33, 1, 51, 1, 24480, 1000})},
                           {3, 2, QByteArray("E\0", 2)},
                           {4, 5, LittleRationals({151, 1, 12, 1, 55080, 1000})}},
                          {{0, 1, QByteArray("\2\2\0\0", 4)}},
                          {}};

bool Edit(const QByteArray& File, const TExifEdit& What, QByteArray& Out, QString& Reason,
          TExifFileKind Kind = TExifFileKind::Tiff)
{
    TEditedFile edited;
    const bool done = EditExif(File, File.size(), Kind, What, edited, Reason);
    Out = Joined(edited);
    EXPECT_EQ(done, !Out.isEmpty());
    EXPECT_EQ(done, Reason.isEmpty()) << Reason.toStdString();
    return done;
}

// Every byte of Before but those named stays at its offset in After.
void ExpectKept(const QByteArray& Before, const QByteArray& After, std::initializer_list<std::pair<int, int>> Changed)
{
    ASSERT_GE(After.size(), Before.size());
    for (qsizetype i = 0; i < Before.size(); ++i) {
        bool free = false;
        for (auto [at, n] : Changed)
            free = free || (i >= at && i < at + n);
        if (!free && Before[i] != After[i]) {
            ADD_FAILURE() << "byte " << i << " moved or changed";
            return;
        }
    }
}

} // namespace

// In either byte order: the first write adds a copy of IFD0 and the GPS IFD after the end
// and changes the header's offset only; writing again changes the values in place; removing
// a tag shortens its IFD in place.
TEST(ExifEdit, TiffStructureStaysWhereItIs)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        const TTiffMaker maker(little);
        const QByteArray tiff = maker.Grey(8, 4);
        QByteArray first, second, removed;
        QString reason;
        ASSERT_TRUE(Edit(tiff, Position, first, reason));
        ExpectKept(tiff, first, {{4, 4}});
        EXPECT_NE(first.mid(4, 4), tiff.mid(4, 4));
        // IFD0 (13 entries and the GPS pointer) and the GPS IFD (5 entries, 2 rationals).
        EXPECT_EQ(first.size(), tiff.size() + (tiff.size() & 1) + (2 + 14 * 12 + 4) + (2 + 5 * 12 + 4) + 48);

        ASSERT_TRUE(Edit(first, Elsewhere, second, reason));
        EXPECT_EQ(second.size(), first.size());
        EXPECT_NE(second, first);
        ASSERT_TRUE(Edit(second, Position, first, reason));

        ASSERT_TRUE(Edit(first, TExifEdit{{}, {}, {2}}, removed, reason));
        EXPECT_EQ(removed.size(), first.size());
        EXPECT_FALSE(Edit(removed, TExifEdit{{}, {}, {2}}, second, reason));
        EXPECT_EQ(reason.toStdString(), "it has no tag 0x0002");
        // The GPS IFD without its latitude takes it again in a grown copy.
        ASSERT_TRUE(Edit(removed, Position, second, reason));
        EXPECT_GT(second.size(), removed.size());
    }
}

// A JPEG's segment grows by what is appended; a content of 65,532 bytes (the most an even
// structure reaches) is still written, 65,534 are refused.
TEST(ExifEdit, JpegSegmentUpToItsLimit)
{
    const QByteArray jpeg = BareJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    const TTiffMaker maker(true);
    // What the first position appends to a structure whose IFD0 holds one entry.
    const int appended = (2 + 2 * 12 + 4) + (2 + 5 * 12 + 4) + 48;
    auto withFiller = [&](int Content) {
        // Content counts the segment after its length: "Exif\0\0", the structure, appended.
        const int filler = Content - 6 - appended - (8 + 2 + 12 + 4);
        return WithExif(jpeg, maker.Make({{0x9286, 7, uint32_t(filler), QByteArray(filler, 'x')}}, {}));
    };
    QByteArray out;
    QString reason;
    ASSERT_TRUE(Edit(withFiller(65532), Position, out, reason, TExifFileKind::Jpeg)) << reason.toStdString();
    EXPECT_EQ((uchar(out[4]) << 8) | uchar(out[5]), 65534);
    EXPECT_EQ(out.size(), withFiller(65532).size() + appended);
    EXPECT_FALSE(Edit(withFiller(65534), Position, out, reason, TExifFileKind::Jpeg));
    EXPECT_EQ(reason.toStdString(), "its EXIF segment would grow to 65534 bytes, beyond the 65533 bytes a JPEG segment holds");
}

// Structures that cannot be parsed completely, and data outside the file, are refused with
// what stands in the way.
TEST(ExifEdit, DamagedStructuresAreRefused)
{
    const TTiffMaker le(true);
    const QByteArray tiff = le.Grey(64, 32);
    auto patched = [](QByteArray Bytes, int At, const QByteArray& With) { return Bytes.replace(At, With.size(), With); };
    const int ifd0Link = 8 + 2 + 13 * 12;
    const int makeType = 8 + 2 + 5 * 12 + 2; // the type of the sixth entry
    struct Case {
        const char* Name;
        QByteArray File;
        const char* Reason;
    };
    const Case cases[] = {
        {"cut in half", tiff.left(tiff.size() / 2 + 40), "a strip of its IFD0 runs past the end of the file"},
        {"cut in its IFD", tiff.left(60), "its IFD0 at offset 8 runs past the end of the TIFF data"},
        {"strip too long", patched(tiff, 8 + 2 + 9 * 12 + 8, le.Long(4096)),
         "a strip of its IFD0 runs past the end of the file"},
        {"unknown type", patched(tiff, makeType, le.Short(0x66)), "tag 0x010f of its IFD0 has the unknown type 102"},
        {"value outside", patched(tiff, makeType + 6, le.Long(0xFFFF0)),
         "the value of tag 0x010f of its IFD0 lies past the end of the TIFF data"},
        {"IFD loop", patched(tiff, ifd0Link, le.Long(8)), "its IFD1 at offset 8 is reached twice"},
        {"link outside", patched(tiff, ifd0Link, le.Long(1 << 20)), "its IFD1 lies outside the TIFF data (offset 1048576)"},
        {"no header", patched(tiff, 0, QByteArray("IM")), "it has no TIFF header"},
        {"BigTIFF", patched(tiff, 2, le.Short(43)), "it is a BigTIFF file, which is not written"},
        {"GPS pointer outside", le.Grey(64, 32, {{0x8825, 4, 1, le.Long(4000)}}),
         "its GPS IFD lies outside the TIFF data (offset 4000)"},
        {"GPS pointer no offset", le.Grey(64, 32, {{0x8825, 3, 1, le.Short(40)}}),
         "the pointer to the GPS IFD in its IFD0 is no offset"},
        {"tiles without counts", le.Grey(64, 32, {{0x144, 4, 1, le.Long(8)}}),
         "the offsets and lengths of the tiles of its IFD0 do not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray out;
        QString reason;
        EXPECT_FALSE(Edit(c.File, Position, out, reason));
        EXPECT_EQ(reason.toStdString(), c.Reason);
    }
    // Values that share bytes: latitude and longitude at one offset cannot both change
    // there. The GPS IFD follows IFD0 (one entry) at 26, its rationals at 26 + 66.
    {
        QByteArray gps = le.Short(5);
        gps += le.Short(0) + le.Short(1) + le.Long(4) + QByteArray("\2\2\0\0", 4);
        gps += le.Short(1) + le.Short(2) + le.Long(2) + QByteArray("N\0\0\0", 4);
        gps += le.Short(2) + le.Short(5) + le.Long(3) + le.Long(92);
        gps += le.Short(3) + le.Short(2) + le.Long(2) + QByteArray("E\0\0\0", 4);
        gps += le.Short(4) + le.Short(5) + le.Long(3) + le.Long(92);
        gps += le.Long(0) + QByteArray(24, '\1');
        const QByteArray shared = le.Make({{0x8825, 4, 1, le.Long(26)}}, gps);
        QByteArray out;
        QString reason;
        EXPECT_FALSE(Edit(shared, Position, out, reason));
        EXPECT_EQ(reason.toStdString(), "its IFDs or values share their bytes");
    }
    // Inside a JPEG the same: a broken IFD there is refused too.
    const QByteArray jpeg = WithExif(BareJpeg(), patched(tiff.left(ifd0Link + 4), makeType, le.Short(0)));
    QByteArray out;
    QString reason;
    EXPECT_FALSE(Edit(jpeg, Position, out, reason, TExifFileKind::Jpeg));
    EXPECT_EQ(reason.toStdString(), "tag 0x010f of its IFD0 has the unknown type 0");
}

// The fuzzed TIFF of an earlier writer, whose fields have types no TIFF knows: refused.
TEST(ExifEdit, FuzzedTiffIsRefused)
{
    QFile in(testsupport::FixtureDir() + QStringLiteral("/data/patched-in-place.tif"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray file = in.readAll();
    QByteArray out;
    QString reason;
    EXPECT_FALSE(Edit(file, Position, out, reason));
    EXPECT_EQ(reason.toStdString(), "tag 0x010f of its IFD0 has the unknown type 65532");
}
