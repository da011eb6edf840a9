/*
 * Checks a metadata reader for JPEG and TIFF pictures at three levels: single items built from raw
 * bytes, the free parsing and text functions, and whole files opened through
 * TImageMetadata::CreateFromFile. The file tests share one fixture, which hands over two small
 * decoders and owns a temporary folder. Pictures are written there by the imaging layer, by
 * hand-built EXIF bytes or by exiftool, and are then read back through the Tiff, Exif, Gps and
 * item views. A view value and its presence bit are tested apart, since a tag can be in the file
 * and still count as missing. The last group takes exiftool's own reading as the expected result
 * and is skipped where that tool is not installed.
 */
#include "common/graphics/ImageMetadata.h"
#include "common/graphics/KorGraphics.h"
#include "common/tests/ScopedCodecs.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace gp = platform::imaging;

namespace {

// A decoder over the imaging layer for one signature, as the program's codecs are.
class ImagingDecoder : public TKorGraphicCodec {
public:
    ImagingDecoder(Guid Format, QString Extensions, QList<QByteArray> Signatures)
        : format(Format), extensions(std::move(Extensions)), signatures(std::move(Signatures))
    {
    }
    bool CanRead(TStream* Stream) const override
    {
        // The position is put back after the peek because LoadImage reads from the current
        // position to the end and would otherwise lose the first four bytes.
        const int64_t at = Stream->Position();
        QByteArray head(4, '\0');
        const int64_t got = Stream->Read(head.data(), head.size());
        Stream->SetPosition(at);
        // The buffer is zero-filled, so a stream holding just the three bytes "II*" would match
        // the signature "II*\0" if the number of bytes really read were not compared as well.
        for (const QByteArray& s : signatures)
            if (got >= s.size() && head.startsWith(s))
                return true;
        return false;
    }
    uint32_t GetFlags() const override { return KorCodecDecoder | KorCodecBitmap; }
    void GetInfo(TKorGraphicCodecInfo& Info) const override
    {
        Info.Clsid = Info.FormatID = format;
        Info.CodecName = QStringLiteral("Metadata test decoder");
        Info.FormatDescription = QStringLiteral("Picture");
        Info.FilenameExtension = extensions;
        Info.Flags = GetFlags();
        Info.Version = 1;
        // This hands out a raw pointer to the codec itself, so the codec has to outlive whoever
        // keeps the info. The function-local statics below live until the program ends.
        Info.CodecClass = this;
    }
    // Takes everything from the current position to the end of the stream as one picture. Bytes
    // the imaging layer rejects give a null image, and Info is then left as it came in.
    GpImage LoadImage(TStream* Stream, TKorImageInfo& Info, bool) const override
    {
        QByteArray bytes(int(Stream->Size() - Stream->Position()), '\0');
        Stream->ReadBuffer(bytes.data(), bytes.size());
        GpImage image;
        if (gp::CreateBitmapFromBytes(bytes, image) != gp::Ok)
            return nullptr;
        GetImageInfo(image, Info);
        return image;
    }

private:
    Guid format;
    QString extensions;
    QList<QByteArray> signatures;
};

// The codec is built on the first call and the same object is returned afterwards, so its address
// stays valid for every fixture that registers it.
const ImagingDecoder& JpegDecoder()
{
    static const ImagingDecoder jpeg(ImageFormatJPEG, "*.jpg;*.jpeg", {QByteArray("\xFF\xD8", 2)});
    return jpeg;
}
const ImagingDecoder& TiffDecoder()
{
    // Both byte orders are listed. The explicit length of 4 keeps the NUL bytes inside the
    // signatures; without it "MM\0*" would shrink to "MM" and match any file starting with those
    // two letters.
    static const ImagingDecoder tiff(ImageFormatTIFF, "*.tif;*.tiff", {QByteArray("II*\0", 4), QByteArray("MM\0*", 4)});
    return tiff;
}

// Days since 1899-12-30 of a date and time, computed apart from the reader.
TDateTime ToDateTime(const QDateTime& Value)
{
    // Date and time are taken separately, so no time zone or daylight saving shift enters. The sum
    // matches the reader from the epoch onwards only: 1899-12-29 06:00 gives -1 + 0.25 = -0.75
    // here, while the reader counts the fraction away from zero and gives -1.25. Earlier dates
    // therefore need a literal expected value.
    return QDate(1899, 12, 30).daysTo(Value.date()) + Value.time().msecsSinceStartOfDay() / 86400000.0;
}

TDateTime FromExifText(const QString& Text)
{
    // The format must match in full, including the time. A text that does not parse marks the test
    // as failed but does not stop it, so the value returned then means nothing.
    QDateTime dt = QDateTime::fromString(Text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    EXPECT_TRUE(dt.isValid()) << Text.toStdString();
    return ToDateTime(dt);
}

// Stores the low byte first whatever the byte order of the host, because the items are given their
// values as little-endian bytes: 300 becomes 2C 01.
QByteArray LE16(uint16_t v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray LE32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// Each pair takes eight bytes, numerator before denominator: {10, 1250} becomes 0A 00 00 00 E2 04
// 00 00. Nothing is reduced or checked, so zero denominators can be written too.
QByteArray Rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> values)
{
    QByteArray b;
    for (auto [n, d] : values)
        b += LE32(n) + LE32(d);
    return b;
}

// One tag as it goes into a file. Value holds the raw little-endian bytes, and no count is kept:
// whoever writes the tag derives it from the size of Value and the type.
struct RawTag {
    uint32_t Id;
    uint16_t Type;
    QByteArray Value;
};

// The closing NUL is part of the value and so of its length: "Maker" is stored as six bytes.
RawTag Ascii(uint32_t Id, const QByteArray& Text) { return {Id, gp::PropertyTagTypeASCII, Text + '\0'}; }
RawTag Short(uint32_t Id, uint16_t V) { return {Id, gp::PropertyTagTypeShort, LE16(V)}; }
RawTag Rational(uint32_t Id, std::initializer_list<std::pair<uint32_t, uint32_t>> V)
{
    return {Id, gp::PropertyTagTypeRational, Rationals(V)};
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another and
// the same file name can be used in several tests.
class ImageMetadataTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write into
    // a folder that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // As a member this is constructed before SetUp and the test body run, so the decoders are in
    // place before the first CreateFromFile call.
    ScopedCodecRegistration decoders{&JpegDecoder(), &TiffDecoder()};

    // A small picture made with Qt in the temporary folder.
    QString MakePicture(const QString& Name, const char* Format)
    {
        // The sides differ so that a reader which swapped width and height would be noticed when
        // the TIFF case compares both.
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(QColor(40, 120, 200));
        QString path = dir.filePath(Name);
        EXPECT_TRUE(image.save(path, Format));
        return path;
    }

    // A JPEG carrying exactly the given property items, written by the imaging layer, so
    // that types and counts can be what no well-behaved tool writes.
    QString MakeRawJpeg(const QString& Name, const std::vector<RawTag>& Tags)
    {
        GpImage image;
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::white);
        EXPECT_EQ(gp::CreateBitmapFromQImage(picture, image), gp::Ok);
        for (const RawTag& t : Tags) {
            // The property item takes a pointer to writable bytes, while the tags are const. The
            // local copy supplies them and has to stay alive until SetPropertyItem returns.
            QByteArray value = t.Value;
            gp::PropertyItem item{t.Id, uint32_t(value.size()), t.Type, value.data()};
            EXPECT_EQ(gp::SetPropertyItem(image, &item), gp::Ok);
        }
        // Saving asks for the id of an encoder, while the tests know only the picture format, so
        // the id is looked up among the installed encoders by format.
        Guid clsid;
        for (const gp::ImageCodecInfo& c : gp::GetImageEncoders())
            if (c.FormatID == ImageFormatJPEG)
                clsid = c.Clsid;
        QByteArray bytes;
        EXPECT_EQ(gp::SaveImageToBytes(image, clsid, nullptr, bytes), gp::Ok);
        QString path = dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is flushed and closed when f goes out of scope on return, so the caller can
        // open the path at once.
        f.write(bytes);
        return path;
    }

    // A JPEG whose EXIF block is built here byte by byte, for the picture-structure tags
    // that the imaging layer's writer rightly leaves to the encoder.
    QString MakeExifJpeg(const QString& Name, std::vector<RawTag> Ifd0)
    {
        // TIFF requires the entries of a directory in ascending tag order, so callers may list the
        // tags in any order.
        std::sort(Ifd0.begin(), Ifd0.end(), [](const RawTag& a, const RawTag& b) { return a.Id < b.Id; });
        // The values that do not fit into an entry follow the directory: 8 bytes of header, 2 for
        // the entry count, 12 per entry and 4 for the link to the next directory. With six tags
        // that is 8 + 2 + 72 + 4 = 86. Offsets count from the TIFF header, not from the "Exif"
        // prefix put before it later.
        const uint32_t dataStart = 8 + 2 + uint32_t(Ifd0.size()) * 12 + 4;
        QByteArray tiff = QByteArray("II*\0", 4) + LE32(8) + LE16(uint16_t(Ifd0.size()));
        QByteArray data;
        for (const RawTag& t : Ifd0) {
            // The entry stores a count of values, not of bytes, so the size of one value is
            // needed. Types other than the three named are counted as single bytes, which fits
            // text; a wider type such as a signed rational needs its own case here before it can
            // be used.
            const int size = t.Type == gp::PropertyTagTypeShort ? 2 : t.Type == gp::PropertyTagTypeLong ? 4
                           : t.Type == gp::PropertyTagTypeRational ? 8 : 1;
            tiff += LE16(uint16_t(t.Id)) + LE16(t.Type) + LE32(uint32_t(t.Value.size() / size));
            // A value of up to four bytes sits in the entry itself, left-aligned and filled with
            // zeros. A longer one goes to the data area and the entry holds its offset. "wide"
            // with its NUL has five bytes and so moves out, while a short stays in.
            if (t.Value.size() <= 4) {
                tiff += t.Value + QByteArray(4 - t.Value.size(), '\0');
            } else {
                tiff += LE32(dataStart + uint32_t(data.size()));
                data += t.Value;
                // TIFF wants values to start at even offsets. With six tags, a five-byte text at
                // 86 is padded to six bytes, and the next value starts at 92 instead of 91.
                if (data.size() % 2)
                    data += '\0';
            }
        }
        // The zero says that no further directory follows. It has to come between the last entry
        // and the data, as dataStart already counts its four bytes.
        tiff += LE32(0) + data;
        const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QString path = dir.filePath(Name);
        EXPECT_TRUE(picture.save(path, "JPEG"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray jpeg = f.readAll();
        // The segment length covers its own two bytes but not the marker before it. JPEG stores it
        // high byte first, unlike the little-endian TIFF block inside. Sixteen bits are all there
        // is, so the whole block must stay below 64 KB.
        const auto length = uint16_t(app1.size() + 2);
        // Offset 2 lies directly behind the start marker FF D8, which has to remain the first
        // thing in the file.
        jpeg.insert(2, QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + app1);
        // Reading left the position at the end, so it is set back to overwrite the file. The new
        // content is longer than the old, so no stale tail remains and the file need not be
        // truncated.
        f.seek(0);
        f.write(jpeg);
        return path;
    }

    // The path is empty when the program is not on the search path; the exiftool fixture uses this
    // to skip its tests.
    static QString ExifTool() { return QStandardPaths::findExecutable(QStringLiteral("exiftool")); }

    // Runs the tool and waits up to a minute. A timeout or an error code fails the test without
    // stopping it, and whatever was printed is still returned, so callers must cope with empty
    // output.
    static QByteArray RunExifTool(const QStringList& Args)
    {
        QProcess p;
        p.start(ExifTool(), Args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    static void WriteTags(const QString& Path, const QStringList& Assignments)
    {
        // With -n the values are taken as plain numbers, so "Orientation=6" means the stored code
        // and not a description. Without -overwrite_original the tool would leave a backup copy
        // beside each picture.
        QStringList args{QStringLiteral("-q"), QStringLiteral("-overwrite_original"), QStringLiteral("-n")};
        for (const QString& a : Assignments)
            args << u'-' + a;
        args << Path;
        RunExifTool(args);
    }

    static QJsonObject ReadTags(const QString& Path)
    {
        // Limiting the output to the EXIF group matters: the tool also reports sizes it works out
        // from the JPEG itself, and Compare would take those for stored tags.
        QByteArray json = RunExifTool({QStringLiteral("-n"), QStringLiteral("-j"), QStringLiteral("-EXIF:all"), Path});
        // The JSON output is an array with one object per file. Output that cannot be parsed gives
        // an empty array and from that an empty object, after the size check has reported it.
        QJsonArray list = QJsonDocument::fromJson(json).array();
        EXPECT_EQ(list.size(), 1);
        return list.at(0).toObject();
    }

    // The folder and everything in it are deleted with the fixture, so paths returned by the
    // helpers are good for the running test only.
    QTemporaryDir dir;
};

// ---------------------------------------------------------------------------------------
// Items

TEST_F(ImageMetadataTest, ItemValueCountsAndTextPerType)
{
    struct Case {
        uint16_t Type;
        QByteArray Data;
        TMetadataValueType Expected;
        uint32_t Count;
        QString Text0;
    };
    // Counts follow from the byte length and the size of one value, with a remainder dropped: six
    // bytes of type 4 hold 6 / 4 = 1 value, 0x04030201 = 67305985. Text counts its NUL-terminated
    // strings and loses the surrounding blanks, rationals are shown unreduced, and types without a
    // value form count bytes and read as "n/a".
    const Case cases[] = {
        {2, QByteArray("  Photographer \0Editor\0", 23), mvtText, 2, "Photographer"},
        {1, QByteArray("\x07\xFF", 2), mvtByte, 2, "7"},
        {3, LE16(65535) + LE16(1), mvtWord, 2, "65535"},
        {4, LE32(4000000000u), mvtCardinal, 1, "4000000000"},
        {5, Rationals({{10, 1250}, {3, 1}}), mvtRational, 2, "10/1250"},
        {9, LE32(uint32_t(-42)), mvtInteger, 1, "-42"},
        {10, LE32(uint32_t(-7)) + LE32(2), mvtSRational, 1, "-7/2"},
        {7, QByteArray("abc", 3), mvtOther, 3, "n/a"},
        {12, QByteArray(8, '\0'), mvtOther, 8, "n/a"}, // a type the reader does not know
        {4, QByteArray("\1\2\3\4\5\6", 6), mvtCardinal, 1, "67305985"}, // a stray tail is ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type);
        TMetadataItem item(33, c.Type, c.Data);
        EXPECT_EQ(item.ValueType, c.Expected);
        EXPECT_EQ(item.Length, uint32_t(c.Data.size()));
        EXPECT_EQ(item.ValueCount(), c.Count);
        EXPECT_EQ(item.GetAsText(0), c.Text0);
        // The index equal to the count is the first one out of range. EXPECT_THROW would check
        // only the type of the error, and the message matters here too, hence the explicit catch
        // and the failure for the case that nothing is thrown.
        try {
            item.GetAsText(int(c.Count));
            ADD_FAILURE() << "no error past the last value";
        } catch (const EImageMetadata& e) {
            EXPECT_EQ(e.Message(), "Index out of range");
        }
        EXPECT_THROW(item.GetAsText(-1), EImageMetadata);
    }
    // The table holds only the first text of each item, so the second string behind the inner NUL
    // is checked here.
    TMetadataItem text(1, 2, QByteArray("  Photographer \0Editor\0", 23));
    EXPECT_EQ(text.GetAsText(1), "Editor");
}

// Runs each of the six accessors against each of the eight value types. The columns are indexed by
// the numeric value of TMetadataValueType, so a change in the order of that enum needs the same
// change in the table. Integers convert into wider integers and into rationals, but rationals do
// not convert into integers, and signed and unsigned rationals do not convert into each other.
TEST_F(ImageMetadataTest, AccessorsTakeOnlyTheirTypes)
{
    // One value of each type, numerically 5 where the type allows.
    const std::pair<uint16_t, QByteArray> values[] = {
        {2, QByteArray(" 5 \0", 4)}, {1, QByteArray("\5", 1)},   {3, LE16(5)},
        {4, LE32(5)},                {5, Rationals({{5, 1}})},   {9, LE32(5)},
        {10, LE32(5) + LE32(1)},     {7, QByteArray("\5", 1)},
    };
    // Rows: AsByte, AsWord, AsCardinal, AsInteger, AsRational, AsSRational; columns: value types 0..7.
    const char* allowed[] = {
        ".x......", // AsByte
        "xxx.....", // AsWord
        "xxxx....", // AsCardinal
        "xxxx.x..", // AsInteger
        ".xxxxx..", // AsRational
        ".xxx.xx.", // AsSRational
    };
    // The accessors return different types; turning each result into a double gives them one
    // signature, and 5 is represented exactly in all of them.
    const std::function<double(const TMetadataItem&)> accessors[] = {
        [](const TMetadataItem& i) { return double(i.AsByte(0)); },
        [](const TMetadataItem& i) { return double(i.AsWord(0)); },
        [](const TMetadataItem& i) { return double(i.AsCardinal(0)); },
        [](const TMetadataItem& i) { return double(i.AsInteger(0)); },
        [](const TMetadataItem& i) { return RationalToFloat(i.AsRational(0)); },
        [](const TMetadataItem& i) { return SignedRationalToFloat(i.AsSRational(0)); },
    };
    for (int a = 0; a < 6; ++a)
        for (const auto& [type, data] : values) {
            TMetadataItem item(1, type, data);
            SCOPED_TRACE(testing::Message() << "accessor " << a << " type " << int(item.ValueType));
            if (allowed[a][item.ValueType] == 'x') {
                EXPECT_EQ(accessors[a](item), 5.0);
            } else {
                try {
                    accessors[a](item);
                    ADD_FAILURE() << "accepted";
                } catch (const EImageMetadata& e) {
                    EXPECT_EQ(e.Message(), "Incompatible Datatypes");
                }
            }
        }
}

// Text is converted per string, and "$1F" is read as hexadecimal, giving 31. Two kinds of error
// are kept apart: EConvertError when a string is no number of the wanted range, EImageMetadata
// when the accessor takes no text at all, as AsByte and AsRational do.
TEST_F(ImageMetadataTest, TextItemsConvertWithTheIntegerParser)
{
    TMetadataItem item(1, 2, QByteArray("42\0$1F\0-3\0seven\0", 16));
    EXPECT_EQ(item.AsWord(0), 42);
    EXPECT_EQ(item.AsCardinal(1), 31u);
    EXPECT_EQ(item.AsInteger(2), -3);
    EXPECT_THROW(item.AsCardinal(2), EConvertError); // no negative cardinals
    EXPECT_THROW(item.AsInteger(3), EConvertError);
    EXPECT_THROW(item.AsByte(0), EImageMetadata);
    EXPECT_THROW(item.AsRational(0), EImageMetadata);
}

TEST_F(ImageMetadataTest, TextStaysUnicode)
{
    EXPECT_EQ(TMetadataItem(1, 2, QByteArray("M\xC3\xBCller\0", 8)).GetAsText(0), QString::fromUtf8("Müller"));
    // Not UTF-8: read in the Windows code page.
    EXPECT_EQ(TMetadataItem(1, 2, QByteArray("M\xFCller \x80\0", 9)).GetAsText(0), QString::fromUtf8("Müller €"));
}

// ---------------------------------------------------------------------------------------
// Free functions

TEST_F(ImageMetadataTest, ParseExifDateTime)
{
    EXPECT_DOUBLE_EQ(ParseExifDateTime("2007:06:30 14:05:09"),
                     ToDateTime(QDateTime(QDate(2007, 6, 30), QTime(14, 5, 9))));
    // Dashes and a "T" are accepted as separators as well, and give the same value as the EXIF
    // form with colons and a blank.
    EXPECT_DOUBLE_EQ(ParseExifDateTime("2007-06-30T14:05:09"), ParseExifDateTime("2007:06:30 14:05:09"));
    // A date without a time is valid and means midnight.
    EXPECT_DOUBLE_EQ(ParseExifDateTime("2007:06:30"), ToDateTime(QDateTime(QDate(2007, 6, 30), QTime(0, 0))));
    // Before the epoch the time of day still counts forward.
    EXPECT_DOUBLE_EQ(ParseExifDateTime("1899:12:29 06:00:00"), -1.25);

    // The clock was never set: no date rather than an error.
    for (const char* blank : {"0000:00:00 00:00:00", "    :  :     :  :  ", "", "   "}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(ParseExifDateTime(blank), 0.0);
        // The starting value 7 shows that the Try form leaves its output alone when it fails, so
        // callers can set a default beforehand.
        TDateTime v = 7;
        EXPECT_FALSE(TryParseExifDateTime(blank, v));
        EXPECT_EQ(v, 7.0);
    }
    // These texts hold something that is no valid date or time, such as 30 February, hour 24 or a
    // letter among the digits. A set year with month and day zero also belongs here and not to the
    // blank dates. The plain form throws for them; the Try form returns false as it does for
    // blanks, so it cannot tell the two apart.
    for (const char* bad : {"2007:13:01 00:00:00", "2007:02:30 00:00:00", "2007:06:30 24:00:00",
                            "2007:06:30 12:60:00", "2007:00:00 00:00:00", "abcd:06:30 14:05:09",
                            "2007:06:30 1x:05:09"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseExifDateTime(bad), EConvertError);
        TDateTime v = 0;
        EXPECT_FALSE(TryParseExifDateTime(bad, v));
    }
}

// The second argument of MetadataRoundTo is a power of ten: -2 rounds to hundredths and 2 to
// hundreds, so 1250 is 12.5 hundreds and goes to the even 12, giving 1200. The values 0.125 and
// 0.375 are exact in binary and so are true halves. Degrees are rounded to five decimals: 48 +
// 8/60 + 30/3600 = 48.141666... becomes 48.14167.
TEST_F(ImageMetadataTest, RoundingAndDegrees)
{
    EXPECT_DOUBLE_EQ(DegreesFromDMS(48, 8, 30), 48.14167);
    EXPECT_DOUBLE_EQ(MetadataRoundTo(0.125, -2), 0.12); // halves to even
    EXPECT_DOUBLE_EQ(MetadataRoundTo(0.375, -2), 0.38);
    EXPECT_DOUBLE_EQ(MetadataRoundTo(2.5, 0), 2.0);
    EXPECT_DOUBLE_EQ(MetadataRoundTo(1250, 2), 1200.0);
    EXPECT_DOUBLE_EQ(MetadataRoundTo(5.65685, -1), 5.7);
}

// The flash and GPS texts take the codes that the views return, not the raw tag values: Flash()
// gives 0 for a flash that fired, 1 for one that did not and 2 when nothing is known. A code
// outside a table gives "n/a" instead of an error, including negative ones.
TEST_F(ImageMetadataTest, DisplayTexts)
{
    EXPECT_EQ(MeteringModeText(2), "CenterWeightedAverage");
    EXPECT_EQ(MeteringModeText(9), "n/a");
    EXPECT_EQ(LightSourceText(10), "Reserved");
    EXPECT_EQ(LightSourceText(11), "Other");
    EXPECT_EQ(LightSourceText(-1), "n/a");
    EXPECT_EQ(ExposureProgramText(3), "AperturePriority");
    EXPECT_EQ(ExposureProgramText(10), "n/a");
    EXPECT_EQ(FlashText(0), "Use flash");
    EXPECT_EQ(FlashText(1), "No flash");
    EXPECT_EQ(FlashText(2), "unbekannt");
    EXPECT_EQ(FlashText(3), "n/a");
    EXPECT_EQ(GpsStatusText(0), "Invalid");
    EXPECT_EQ(GpsStatusText(1), "Valid");
    EXPECT_EQ(GpsMeasureModeText(1), "3D");
    EXPECT_EQ(GpsMeasureModeText(3), "Invalid");
    EXPECT_EQ(GpsMeasureModeText(4), "n/a");
}

// ---------------------------------------------------------------------------------------
// Reader on files

TEST_F(ImageMetadataTest, WithoutPictureEverythingIsDefault)
{
    QString text = dir.filePath("notes.jpg");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    // The text has to be on disk before the reader opens the same path. It starts with no known
    // signature, so despite the .jpg name neither decoder claims it.
    f.close();
    auto none = std::make_unique<TImageMetadata>();
    // Four ways to end up without a picture: no file asked for, a file that is no picture, a
    // missing file and an empty name. The elements of an initializer list cannot be moved from, so
    // raw pointers are released into it.
    for (TImageMetadata* m : {none.get(), TImageMetadata::CreateFromFile(text).release(),
                              TImageMetadata::CreateFromFile(dir.filePath("missing.jpg")).release(),
                              TImageMetadata::CreateFromFile(QString()).release()}) {
        // Takes back ownership of each released object. The first one still belongs to none and is
        // left out, as it would be deleted twice otherwise.
        std::unique_ptr<TImageMetadata> owner(m == none.get() ? nullptr : m);
        EXPECT_EQ(m->GetPicture(), nullptr);
        EXPECT_EQ(m->Count(), 0);
        EXPECT_FALSE(m->HasTag(274));
        EXPECT_EQ(m->FindItem(274), nullptr);
        EXPECT_THROW(m->GetItem(0), EImageMetadata);
        // The four presence masks are joined, so one bit set in any of them fails the check.
        EXPECT_EQ(m->Tiff()->Present() | m->Exif()->Present() | m->Gps()->Present() | m->Iptc()->Present(), 0);
        EXPECT_EQ(m->Tiff()->Orientation(), 1u);
        EXPECT_EQ(m->Tiff()->XResolution(), 72);
        EXPECT_EQ(m->Tiff()->ResolutionUnit(), 0);
        TTiffBitsPerSample bits;
        m->Tiff()->GetBitsPerSample(bits);
        EXPECT_EQ(bits, TTiffBitsPerSample({8, 8, 8}));
        // A denominator of zero is how the reader says that there is no exposure time, so callers
        // must test it before dividing.
        EXPECT_EQ(m->Exif()->ExposureTime().Denominator, 0u);
        EXPECT_EQ(m->Exif()->Flash(), 2);
        EXPECT_EQ(m->Gps()->MeasureMode(), 3);
        EXPECT_EQ(m->Gps()->Latitude(), 0.0);
    }
}

TEST_F(ImageMetadataTest, ItemsAreReadOnceInAscendingIdOrder)
{
    // The tags are passed as 274, 271 and 2, so ascending ids cannot simply be the order of input.
    QString path = MakeRawJpeg("items.jpg", {Short(274, 6), Ascii(271, "Maker"), Rational(2, {{1, 1}, {2, 1}, {3, 1}})});
    auto m = TImageMetadata::CreateFromFile(path);
    ASSERT_NE(m->GetPicture(), nullptr);
    ASSERT_GE(m->Count(), 3);
    // The comparison is strict, so it also rules out an id that is listed twice.
    for (int i = 1; i < m->Count(); ++i)
        EXPECT_LT(m->GetItem(i - 1)->Id, m->GetItem(i)->Id);
    TMetadataItem* orientation = m->FindItem(274);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation, m->FindItem(274)); // kept, not read again
    EXPECT_EQ(orientation->ValueType, mvtWord);
    EXPECT_EQ(orientation->AsWord(0), 6);
    EXPECT_TRUE(m->HasTag(2));
    EXPECT_THROW(m->GetItem(m->Count()), EImageMetadata);
    EXPECT_EQ(m->GetFileName(), path);
    // Metadata comes from the header alone: the pixels were never decoded.
    EXPECT_FALSE(gp::ImagePixelsDecoded(m->GetPicture()->GetImageHandle(true)));
}

// The values of the views for tags no tool writes this way, or that tell of errors.
TEST_F(ImageMetadataTest, ViewValuesOfUnusualTags)
{
    // The name must differ for each call within a test, because a second picture of the same name
    // overwrites the first.
    auto open = [&](const char* name, const std::vector<RawTag>& tags) {
        return TImageMetadata::CreateFromFile(MakeRawJpeg(name, tags));
    };
    {
        auto m = open("a.jpg", {Rational(2, {{48, 1}, {8, 1}, {3000, 100}}), Ascii(1, "N"),
                                Rational(4, {{48, 1}, {8, 1}}), Rational(6, {{12345, 100}}),
                                {5, gp::PropertyTagTypeByte, QByteArray("\1", 1)}, Short(274, 9),
                                {33432, 2, QByteArray("Photographer\0Editor\0", 20)},
                                Rational(33434, {{10, 1250}}), Rational(37378, {{5, 1}}), Ascii(9, "V"),
                                Rational(13, {{100, 1}}), Ascii(12, "N"), Short(37385, 16),
                                Short(37383, 200), Short(37384, 21), Short(34850, 12)});
        EXPECT_EQ(m->Count(), 16);
        TGpsMetadata* gps = m->Gps();
        EXPECT_DOUBLE_EQ(gps->Latitude(), 48.14167);
        EXPECT_TRUE(gps->IsPresent(gtLatitude));
        EXPECT_EQ(gps->Longitude(), 0.0); // only two rationals
        EXPECT_FALSE(gps->IsPresent(gtLongitude));
        // 12345/100 is 123.45, and the reference byte 1 marks it as below sea level, which turns
        // the sign.
        EXPECT_DOUBLE_EQ(gps->Altitude(), -123.45);
        EXPECT_EQ(gps->MeasureMode(), 3);
        EXPECT_FALSE(gps->IsPresent(gtMeasureMode));
        // The code 0 for "V" equals the value of a missing status, so only the presence bit tells
        // the two apart.
        EXPECT_EQ(gps->Status(), 0);
        EXPECT_TRUE(gps->IsPresent(gtStatus));
        // Speed is returned in whole kilometres per hour: the reference "N" means knots, and 100
        // knots are 185.2 km/h.
        EXPECT_EQ(gps->Speed(), 185);
        // Valid orientations run from 1 to 8; the stored 9 falls back to the default 1.
        EXPECT_EQ(m->Tiff()->Orientation(), 1u);
        EXPECT_EQ(m->Tiff()->RightsNotice(), "Photographer; Editor");
        TExifMetadata* exif = m->Exif();
        EXPECT_EQ(exif->ExposureTime().Numerator, 1u);
        // The stored 10/1250 is reduced to 1/125, unlike in the item text, which keeps the
        // fraction as written.
        EXPECT_EQ(exif->ExposureTime().Denominator, 125u);
        EXPECT_EQ(exif->ShutterSpeedValue(), 7); // -log2(1/125) = 6.97
        // No f-number is stored, so it is derived from the aperture value: 2 to the power of 5/2
        // is 5.65685, rounded to one decimal.
        EXPECT_DOUBLE_EQ(exif->FNumber(), 5.7);
        EXPECT_DOUBLE_EQ(exif->ApertureValue(), 5.0);
        // All four bits are set although neither a shutter speed value (37377) nor an f-number
        // (33437) is in the file, so values derived from other tags count as present.
        EXPECT_EQ(exif->Present() & 0xF0, 0xF0);
        EXPECT_EQ(exif->Flash(), 1); // did not fire
        // The metering mode, light source and exposure program are given in the view's own compact
        // codes: the stored 200, 21 and 12 become 7, 8 and 9.
        EXPECT_EQ(exif->MeteringMode(), 7);
        EXPECT_EQ(exif->LightSource(), 8);
        EXPECT_EQ(exif->ExposureProgram(), 9);
    }
    {
        auto m = open("b.jpg", {Rational(37377, {{7, 1}}), Rational(33437, {{28, 5}}), Ascii(1, "S"),
                                Rational(2, {{48, 1}, {8, 1}, {3000, 100}}), Ascii(9, "A"), Ascii(10, "3"),
                                Short(37385, 0x19)});
        // The shutter speed value is signed; stored unsigned it is no value the reader takes.
        EXPECT_EQ(m->Exif()->ExposureTime().Numerator, 0u);
        EXPECT_FALSE(m->Exif()->IsPresent(etExposureTime));
        // The way back from the f-number: 2 * log2(28/5) = 4.97085, rounded to three decimals.
        EXPECT_DOUBLE_EQ(m->Exif()->ApertureValue(), 4.971);
        EXPECT_DOUBLE_EQ(m->Gps()->Latitude(), -48.14167);
        EXPECT_EQ(m->Gps()->Status(), 1);
        EXPECT_EQ(m->Gps()->MeasureMode(), 1);
        // Only bit 0 says whether the flash fired. It is set in 0x19, giving 0, and clear in the
        // 16 of the picture before, giving 1.
        EXPECT_EQ(m->Exif()->Flash(), 0);
    }
    {
        // The shutter speed value is a negative power of two in seconds: 7 gives 1/128, and -1
        // gives 2/1. A shutter speed of exactly 7 is not turned into the customary 1/125.
        QByteArray ssv = LE32(7) + LE32(1);
        QByteArray longExposure = LE32(uint32_t(-1)) + LE32(1);
        auto m = open("c.jpg", {{37377, gp::PropertyTagTypeSRational, ssv}});
        EXPECT_EQ(m->Exif()->ExposureTime().Numerator, 1u);
        EXPECT_EQ(m->Exif()->ExposureTime().Denominator, 128u);
        EXPECT_EQ(m->Exif()->ShutterSpeedValue(), 7);
        auto l = open("d.jpg", {{37377, gp::PropertyTagTypeSRational, longExposure}});
        EXPECT_EQ(l->Exif()->ExposureTime().Numerator, 2u); // two seconds, not one over nothing
        EXPECT_EQ(l->Exif()->ExposureTime().Denominator, 1u);
        EXPECT_EQ(l->Exif()->ShutterSpeedValue(), -1);
    }
    {
        // A position as some phones store it: signed rationals.
        auto srational = [](uint32_t Id, std::initializer_list<std::pair<int32_t, int32_t>> V) {
            // Negative parts go through uint32_t, which keeps their two's complement bits as the
            // file format stores them.
            QByteArray b;
            for (auto [n, d] : V)
                b += LE32(uint32_t(n)) + LE32(uint32_t(d));
            return RawTag{Id, gp::PropertyTagTypeSRational, b};
        };
        auto m = open("e.jpg", {Ascii(1, "N"), srational(2, {{48, 1}, {8, 1}, {3000, 100}}), Ascii(3, "W"),
                                srational(4, {{116, 1}, {51, 1}, {18, 1}})});
        TGpsMetadata* gps = m->Gps();
        EXPECT_TRUE(gps->IsPresent(gtLatitude));
        EXPECT_TRUE(gps->IsPresent(gtLongitude));
        EXPECT_DOUBLE_EQ(gps->Latitude(), 48.14167);
        // 116 + 51/60 + 18/3600 = 116.855, negative for the reference "W".
        EXPECT_DOUBLE_EQ(gps->Longitude(), -116.855);
        auto two = open("f.jpg", {srational(2, {{48, 1}, {8, 1}})});
        EXPECT_FALSE(two->Gps()->IsPresent(gtLatitude)); // still three values or none
    }
}

// Tags that carry no usable value read as missing: presence bit clear, default value,
// and the next source where there is one.
TEST_F(ImageMetadataTest, MalformedTagsReadAsMissing)
{
    auto m = TImageMetadata::CreateFromFile(MakeRawJpeg(
        "bad.jpg",
        {Ascii(36867, "0000:00:00 00:00:00"), Ascii(36868, "2007:06:29 10:00:00"), Ascii(306, "2007:02:30 10:00:00"),
         Rational(7, {{25, 1}, {0, 1}, {0, 1}}), Rational(33434, {{0, 1}}), Rational(33437, {{0, 1}}),
         {37378, gp::PropertyTagTypeRational, Rationals({{5, 0}})}, Rational(6, {{500, 1}}),
         Short(5, 1), // altitude reference of the wrong type
         Short(4, 11), Ascii(3, "W"), // longitude as one short
         {37382, 7, QByteArray("??", 2)},
         {37386, 9, LE32(50)}, Short(274, 0)}));
    // Each tag is really in the file, so the missing values below come from the views rejecting
    // them and not from the writer leaving them out.
    for (uint32_t id : {36867u, 36868u, 306u, 7u, 33434u, 33437u, 37378u, 6u, 5u, 4u, 37382u, 37386u})
        EXPECT_TRUE(m->HasTag(id)) << id;
    TExifMetadata* exif = m->Exif();
    EXPECT_FALSE(exif->IsPresent(etDateTimeOriginal));
    // The original date stays empty even though a good digitized date follows. The view does not
    // substitute one for the other; a caller who wants the next date has to go by the presence
    // bits.
    EXPECT_EQ(exif->DateTimeOriginal(), 0.0);
    EXPECT_TRUE(exif->IsPresent(etDateTimeDigitized));
    EXPECT_DOUBLE_EQ(exif->DateTimeDigitized(), FromExifText("2007:06:29 10:00:00"));
    EXPECT_FALSE(m->Tiff()->IsPresent(ttDateTime));
    EXPECT_EQ(m->Tiff()->DateTime(), 0.0);
    // An exposure time of 0/1, an f-number of 0/1 and an aperture value of 5/0 are all unusable,
    // and none can be derived from another, so the whole group stays clear.
    EXPECT_EQ(exif->Present() & 0xF0, 0);
    EXPECT_EQ(exif->ExposureTime().Denominator, 0u);
    EXPECT_EQ(exif->ShutterSpeedValue(), 0);
    EXPECT_EQ(exif->ApertureValue(), 0.0);
    EXPECT_EQ(exif->FNumber(), 0.0);
    EXPECT_FALSE(exif->IsPresent(etSubjectDistance));
    EXPECT_EQ(exif->FocalLength(), 50); // a signed value is still a value
    TGpsMetadata* gps = m->Gps();
    // The stored time is 25:00:00, and an hour beyond the day makes the whole time stamp missing.
    EXPECT_FALSE(gps->IsPresent(gtTimeStamp));
    EXPECT_EQ(gps->TimeStamp(), 0.0);
    // The altitude reference is a short where a byte is expected, so it is ignored and the height
    // keeps its positive sign.
    EXPECT_DOUBLE_EQ(gps->Altitude(), 500.0);
    EXPECT_FALSE(gps->IsPresent(gtLongitude));
    EXPECT_EQ(m->Tiff()->Orientation(), 1u);
}

// Covers tags whose type is not the usual one. A value that can still be converted is used: the
// text "8" becomes one sample of 8 bits, and a resolution stored as a short is read as 300. The
// text "wide" is no number, so the width counts as missing.
TEST_F(ImageMetadataTest, StructureTagsOfUnusualTypes)
{
    auto m = TImageMetadata::CreateFromFile(MakeExifJpeg(
        "structure.jpg", {Ascii(256, "wide"), {257, gp::PropertyTagTypeLong, LE32(12)}, Ascii(258, "8"),
                          Short(282, 300), Short(296, 3), Rational(283, {{0, 0}})}));
    for (uint32_t id : {256u, 257u, 258u, 282u, 283u, 296u})
        EXPECT_TRUE(m->HasTag(id)) << id;
    TTiffMetadata* tiff = m->Tiff();
    EXPECT_FALSE(tiff->IsPresent(ttImageWidth));
    EXPECT_EQ(tiff->ImageWidth(), 0u);
    EXPECT_EQ(tiff->ImageHeight(), 12u);
    TTiffBitsPerSample bits;
    tiff->GetBitsPerSample(bits);
    EXPECT_EQ(bits, TTiffBitsPerSample({8}));
    EXPECT_EQ(tiff->XResolution(), 300);
    // The tag is present, so the default of 72 for a missing resolution does not apply.
    EXPECT_EQ(tiff->YResolution(), 0); // a zero denominator reads as 0
    // The stored unit 3 is centimetres and maps to the view's code 1; inches are 0.
    EXPECT_EQ(tiff->ResolutionUnit(), 1);
}

// Damaged metadata blocks must leave a reader with fewer tags, or a clear error from the
// picture itself, never a crash.
TEST_F(ImageMetadataTest, DamagedMetadataBlock)
{
    QString path = MakeRawJpeg("base.jpg", {Ascii(271, "Maker"), Rational(2, {{1, 1}, {2, 1}, {3, 1}}),
                                            Ascii(36867, "2007:06:30 14:05:09")});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    const qsizetype exif = good.indexOf(QByteArray("Exif\0\0", 6));
    // The search gives -1 when the block is not there. Stopping here keeps the loop from damaging
    // some other part of the picture.
    ASSERT_GT(exif, 0);
    int survived = 0;
    // Starts at the TIFF header behind the six-byte prefix and moves through the next 194 bytes at
    // most, in steps of three, which makes up to 65 damaged files.
    for (qsizetype at = exif + 6; at < std::min<qsizetype>(good.size(), exif + 200); at += 3) {
        // Each round starts from the good bytes, so damage does not add up. The XOR with a value
        // other than zero is certain to change the byte.
        QByteArray bad = good;
        bad[at] = char(bad[at] ^ 0xA5);
        bad[at + 1] = char(0xFF);
        QString name = dir.filePath(QStringLiteral("bad%1.jpg").arg(at));
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bad);
        out.close();
        try {
            auto m = TImageMetadata::CreateFromFile(name);
            // Views and items are asked for values after opening, because a damaged offset or
            // count may only matter once a value is read. An item left without any value throws on
            // index 0, which counts as a clear error.
            m->Tiff()->Make();
            m->Gps()->Latitude();
            m->Exif()->DateTimeOriginal();
            for (int i = 0; i < m->Count(); ++i)
                m->GetItem(i)->GetAsText(0);
            ++survived;
        } catch (const Exception&) {
        }
    }
    // Without this the test would also pass if every damaged file ended in an exception.
    EXPECT_GT(survived, 0);
}

TEST_F(ImageMetadataTest, UnicodeFileName)
{
    // Umlauts and Japanese characters share no common Windows code page, so a path converted to
    // narrow text anywhere on the way would no longer find the file.
    QString path = MakeRawJpeg(QString::fromUtf8("Bild äöü 東京.jpg"), {Short(274, 3)});
    auto m = TImageMetadata::CreateFromFile(path);
    EXPECT_EQ(m->GetFileName(), path);
    EXPECT_EQ(m->Tiff()->Orientation(), 3u);
}

// ---------------------------------------------------------------------------------------
// Against exiftool

struct ToolCase {
    const char* Name;
    const char* Format;
    // Assignments in exiftool's own form without the leading dash, which WriteTags adds. A group
    // may come first, as in "EXIF:Flash=16".
    QStringList Tags;
};

class ImageMetadataExifToolTest : public ImageMetadataTest {
protected:
    void SetUp() override
    {
        // The base class has to run first to check the folder. Skipping in SetUp then keeps the
        // test body from running at all.
        ImageMetadataTest::SetUp();
        if (ExifTool().isEmpty())
            GTEST_SKIP() << "exiftool not installed";
    }

    // Compares every value exiftool reports with the reader's, and the presence bits with
    // whether exiftool found the tag.
    void Compare(const QString& Path)
    {
        // The file is read twice independently, once by each program. A fatal check in here leaves
        // only this method, so the caller goes on with its next picture.
        const QJsonObject t = ReadTags(Path);
        auto m = TImageMetadata::CreateFromFile(Path);
        ASSERT_NE(m->GetPicture(), nullptr);
        TTiffMetadata* tiff = m->Tiff();
        TExifMetadata* exif = m->Exif();
        TGpsMetadata* gps = m->Gps();

        // Presence must agree in both directions, so a tag that only one side finds is an error
        // too. The tool's CreateDate and ModifyDate are the reader's DateTimeDigitized and
        // DateTime.
        auto date = [&](const char* key, TDateTime value, bool present) {
            EXPECT_EQ(present, t.contains(key)) << key;
            if (t.contains(key)) {
                EXPECT_DOUBLE_EQ(value, FromExifText(t[key].toString())) << key;
            }
        };
        date("DateTimeOriginal", exif->DateTimeOriginal(), exif->IsPresent(etDateTimeOriginal));
        date("CreateDate", exif->DateTimeDigitized(), exif->IsPresent(etDateTimeDigitized));
        date("ModifyDate", tiff->DateTime(), tiff->IsPresent(ttDateTime));

        // Without the tag the expected value is 1, the reader's own default.
        EXPECT_EQ(tiff->Orientation(), uint32_t(t.value("Orientation").toInt(1)));
        auto text = [&](const char* key, const QString& value, bool present) {
            EXPECT_EQ(present, t.contains(key)) << key;
            // A missing key gives an empty string, so the reader has to return an empty text for a
            // missing tag.
            EXPECT_EQ(value, t.value(key).toString()) << key;
        };
        text("Make", tiff->Make(), tiff->IsPresent(ttMake));
        text("Model", tiff->Model(), tiff->IsPresent(ttModel));
        text("Artist", tiff->Artist(), tiff->IsPresent(ttArtist));
        text("Software", tiff->Software(), tiff->IsPresent(ttSoftware));
        text("ImageDescription", tiff->ImageDescription(), tiff->IsPresent(ttImageDescription));

        if (t.contains("ImageWidth")) {
            EXPECT_EQ(tiff->ImageWidth(), uint32_t(t["ImageWidth"].toInt()));
            EXPECT_EQ(tiff->ImageHeight(), uint32_t(t["ImageHeight"].toInt()));
            TTiffBitsPerSample bits;
            tiff->GetBitsPerSample(bits);
            // One sample is reported as a number and several as a text such as "8 8 8"; going
            // through a variant handles both.
            QStringList expected = t["BitsPerSample"].toVariant().toString().split(u' ');
            ASSERT_EQ(bits.size(), size_t(expected.size()));
            for (size_t i = 0; i < bits.size(); ++i)
                EXPECT_EQ(bits[i], expected[qsizetype(i)].toUShort());
        }
        if (t.contains("XResolution")) {
            // The reader cuts the fraction off the resolution, whereas focal lengths are rounded.
            EXPECT_EQ(tiff->XResolution(), int(std::trunc(t["XResolution"].toDouble())));
        }
        if (t.contains("ResolutionUnit")) {
            const int unit = t["ResolutionUnit"].toInt();
            EXPECT_EQ(tiff->ResolutionUnit(), unit == 2 ? 0 : unit == 3 ? 1 : 2);
        }

        // Exposure: exiftool reports seconds and f-numbers where the tags hold APEX values.
        EXPECT_EQ(exif->IsPresent(etExposureTime), t.contains("ExposureTime") || t.contains("ShutterSpeedValue"));
        if (t.contains("ExposureTime")) {
            TRational e = exif->ExposureTime();
            ASSERT_NE(e.Denominator, 0u);
            EXPECT_NEAR(double(e.Numerator) / e.Denominator, t["ExposureTime"].toDouble(), 1e-9);
            // A stored shutter speed value takes precedence. Only without one is it derived from
            // the exposure time: for 0.008 seconds, -log2 gives 6.97 and so 7.
            if (!t.contains("ShutterSpeedValue")) {
                EXPECT_EQ(exif->ShutterSpeedValue(), int(std::nearbyint(-std::log2(t["ExposureTime"].toDouble()))));
            }
        }
        if (t.contains("ShutterSpeedValue")) {
            // The tool has already turned the stored value into seconds, so the logarithm takes it
            // back: 0.0078125 gives 7.
            EXPECT_EQ(exif->ShutterSpeedValue(),
                      int(std::nearbyint(-std::log2(t["ShutterSpeedValue"].toVariant().toDouble()))));
        }
        if (t.contains("FNumber")) {
            EXPECT_DOUBLE_EQ(exif->FNumber(), MetadataRoundTo(t["FNumber"].toDouble(), -1));
        }
        if (t.contains("ApertureValue")) {
            // The tool reports an f-number here, and f/4 corresponds to 2 * log2(4) = 4. The
            // tolerance is half a unit of the third decimal, to which the reader rounds.
            EXPECT_NEAR(exif->ApertureValue(), 2 * std::log2(t["ApertureValue"].toDouble()), 0.0005 + 1e-9);
        }
        EXPECT_EQ(exif->ISOSpeedRatings(), t.value("ISO").toInt(0));
        EXPECT_EQ(exif->IsPresent(etISOSpeedRatings), t.contains("ISO"));
        EXPECT_EQ(exif->FocalLength(), int(std::nearbyint(t.value("FocalLength").toDouble(0))));
        if (t.contains("Flash")) {
            EXPECT_EQ(exif->Flash(), (t["Flash"].toInt() & 1) ? 0 : 1);
        }

        // Position: exiftool's unsigned degrees and metres with their references.
        auto degrees = [&](const char* key, const char* refKey, const char* negative, double value, bool present) {
            EXPECT_EQ(present, t.contains(key)) << key;
            double expected = t.value(key).toDouble(0);
            if (t.value(refKey).toString() == negative)
                expected = -expected;
            // The reader rounds degrees to five decimals, so the test positions may have no more
            // than five; a finer one would miss this tolerance.
            EXPECT_NEAR(value, expected, 1e-7) << key;
        };
        degrees("GPSLatitude", "GPSLatitudeRef", "S", gps->Latitude(), gps->IsPresent(gtLatitude));
        degrees("GPSLongitude", "GPSLongitudeRef", "W", gps->Longitude(), gps->IsPresent(gtLongitude));
        EXPECT_EQ(gps->IsPresent(gtAltitude), t.contains("GPSAltitude"));
        EXPECT_NEAR(gps->Altitude(),
                    t.value("GPSAltitude").toDouble(0) * (t.value("GPSAltitudeRef").toInt(0) == 1 ? -1 : 1), 1e-7);
        EXPECT_EQ(gps->IsPresent(gtTimeStamp), t.contains("GPSTimeStamp"));
        if (t.contains("GPSTimeStamp")) {
            // Only whole seconds parse with this format; a time stamp with a fraction would stop
            // at the check below.
            QTime time = QTime::fromString(t["GPSTimeStamp"].toString(), QStringLiteral("HH:mm:ss"));
            ASSERT_TRUE(time.isValid());
            EXPECT_NEAR(gps->TimeStamp(), time.msecsSinceStartOfDay() / 86400000.0, 1e-12);
        }
    }
};

TEST_F(ImageMetadataExifToolTest, AgreesWithExifTool)
{
    // The positions cover all four combinations of hemispheres, and two altitudes lie below sea
    // level. One picture stores only shutter speed and aperture values, so exposure time and
    // f-number have to be derived. Its time stamp is midnight, where the value is 0 and only the
    // presence bit shows that it was found.
    const ToolCase cases[] = {
        {"munich.jpg", "JPEG",
         {"DateTimeOriginal=2007:06:30 14:05:09", "CreateDate=2007:06:30 14:05:10", "ModifyDate=2008:01:02 03:04:05",
          "Orientation=6", "Make=Canon", "Model=EOS 5D", "ExposureTime=0.008", "FNumber=5.6", "ISO=200",
          "FocalLength=50", "EXIF:Flash=16", "GPSLatitude=48.14167", "GPSLatitudeRef=N", "GPSLongitude=11.57549",
          "GPSLongitudeRef=E", "GPSAltitude=519.5", "GPSAltitudeRef=0", "GPSTimeStamp=14:05:09"}},
        {"rio.jpg", "JPEG",
         {"DateTimeOriginal=2011:12:31 23:59:59", "Orientation=8", "Make=NIKON CORPORATION", "Model=D90",
          "ExposureTime=2", "FNumber=22", "ISO=3200", "EXIF:Flash=25", "GPSLatitude=22.90685", "GPSLatitudeRef=S",
          "GPSLongitude=43.1729", "GPSLongitudeRef=W", "GPSAltitude=12.34", "GPSAltitudeRef=0",
          "GPSTimeStamp=23:59:59"}},
        {"deadsea.jpg", "JPEG",
         {"CreateDate=2015:03:01 06:07:08", "Make=Müller & Söhne", "Model=Kamera Ω", "Artist=Zoë",
          "ShutterSpeedValue=0.0078125", "ApertureValue=4", "GPSLatitude=31.559", "GPSLatitudeRef=N",
          "GPSLongitude=35.4732", "GPSLongitudeRef=E", "GPSAltitude=430.5", "GPSAltitudeRef=1",
          "GPSTimeStamp=00:00:00"}},
        {"anchorage.jpg", "JPEG",
         {"GPSLatitude=61.21806", "GPSLatitudeRef=N", "GPSLongitude=149.90028", "GPSLongitudeRef=W",
          "Software=Fotarium test", "ImageDescription=Hafen"}},
        {"blank.jpg", "JPEG", {"Make=Nobody"}},
        {"tasman.tif", "TIFF",
         {"DateTimeOriginal=2020:02:29 12:00:00", "Orientation=3", "Make=Olympus", "ExposureTime=0.0005",
          "FNumber=2.8", "ISO=100", "FocalLength=12.4", "XResolution=300", "YResolution=300", "ResolutionUnit=3",
          "GPSLatitude=41.28646", "GPSLatitudeRef=S", "GPSLongitude=174.77624", "GPSLongitudeRef=E",
          "GPSAltitude=0.5", "GPSAltitudeRef=1", "GPSTimeStamp=07:08:09"}},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QString path = MakePicture(c.Name, c.Format);
        WriteTags(path, c.Tags);
        // Tags the tool refused to write would be missing on both sides and Compare would find
        // them in agreement, so each one is first looked for in the file.
        const QJsonObject written = ReadTags(path);
        // The name is cut out at the equals sign first and the group removed after that, because
        // dates contain colons too: "EXIF:Flash=16" gives "Flash".
        for (const QString& tag : c.Tags)
            EXPECT_TRUE(written.contains(tag.section(u'=', 0, 0).section(u':', -1))) << tag.toStdString();
        Compare(path);
    }
}

// Dates with the clock unset, as cameras write them, are skipped in favour of the next.
TEST_F(ImageMetadataExifToolTest, UnsetClockFallsBackToTheNextDate)
{
    QString path = MakePicture("unset.jpg", "JPEG");
    WriteTags(path, {"DateTimeOriginal=0000:00:00 00:00:00", "CreateDate=    :  :     :  :  ",
                     "ModifyDate=2009:10:11 12:13:14"});
    const QJsonObject t = ReadTags(path);
    // Had the tool dropped the unset date, the presence checks below would succeed without the
    // reader ever meeting a blank value.
    ASSERT_TRUE(t.contains("DateTimeOriginal")) << "exiftool did not write the unset date";
    auto m = TImageMetadata::CreateFromFile(path);
    EXPECT_FALSE(m->Exif()->IsPresent(etDateTimeOriginal));
    EXPECT_FALSE(m->Exif()->IsPresent(etDateTimeDigitized));
    EXPECT_TRUE(m->Tiff()->IsPresent(ttDateTime));
    EXPECT_DOUBLE_EQ(m->Tiff()->DateTime(), FromExifText(t["ModifyDate"].toString()));
}

} // namespace
