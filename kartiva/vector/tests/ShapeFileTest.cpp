// Shapefiles and dBase tables: files written here byte by byte, files made with shapelib's
// tools and with ogr2ogr (compared with ogrinfo), and malformed files that must fail with
// an error without reading outside them.

#include "kartiva/vector/ShapeFile.h"
#include "kartiva/vector/VectorList.h"
#include "common/base/XClasses.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/testing/BadPositions.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using testsupport::ErrorOf;

// Writes pairs of shapefile and dBase table byte by byte, reads them back and checks shapes,
// attributes, skipped shapes and error messages. A record builder makes the .shp bytes and a table
// function the .dbf bytes; the fixture stores both under one base name in a temporary folder,
// because the reader takes the table lying beside the shapes. A shape finds its table row by
// record number, so a test must supply rows up to the highest number it uses. The last tests let
// shapelib's and GDAL's programs write the files and compare count and extents with ogrinfo, and
// are skipped where these are not installed.
void PutLE32(QByteArray& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
}
// Shapefiles mix byte orders: file code, file length and record headers are big-endian, the rest
// is little-endian. The unsigned cast makes the shifts well defined for negative values.
void PutBE32(QByteArray& b, int32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
}
void PutDouble(QByteArray& b, double d)
{
    uint64_t bits;
    // Copying the bits avoids an aliasing cast and keeps NaN and infinities as they are, which the
    // test of skipped shapes needs.
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i)
        b.append(char((bits >> (8 * i)) & 0xFF));
}

// A shapefile written record by record.
class TShp {
public:
    // A value no test writes as a count, so that -2 can still be passed as a deliberately wrong
    // one.
    static constexpr int32_t Default = INT32_MIN; // the count of what is given
    void Point(int32_t number, double x, double y)
    {
        QByteArray c;
        PutLE32(c, 1);
        PutDouble(c, x);
        PutDouble(c, y);
        Record(number, c);
    }
    // The content is the type 0 alone. The record still uses up a number, and so a table row.
    void Null(int32_t number)
    {
        QByteArray c;
        PutLE32(c, 0);
        Record(number, c);
    }
    // Type 3 or 5 with the parts' first indexes and the points.
    void Parts(int32_t number, int32_t type, const std::vector<int32_t>& firsts, const std::vector<TDoublePoint>& points,
               int32_t partCount = Default, int32_t pointCount = Default)
    {
        QByteArray c;
        PutLE32(c, type);
        // The box stays zero whatever the points are, so the tests do not rely on it.
        for (int i = 0; i < 4; ++i)
            PutDouble(c, 0);
        // A given count replaces the written number only; the arrays keep their real size. This is
        // how a record comes to promise more than it holds.
        PutLE32(c, partCount != Default ? partCount : int32_t(firsts.size()));
        PutLE32(c, pointCount != Default ? pointCount : int32_t(points.size()));
        for (int32_t f : firsts)
            PutLE32(c, f);
        for (const TDoublePoint& p : points) {
            PutDouble(c, p.X);
            PutDouble(c, p.Y);
        }
        Record(number, c);
    }
    void MultiPoint(int32_t number, const std::vector<TDoublePoint>& points)
    {
        QByteArray c;
        PutLE32(c, 8);
        for (int i = 0; i < 4; ++i)
            PutDouble(c, 0);
        // A multipoint has no parts, so its count follows the type and the box directly, at byte
        // 36 of the content.
        PutLE32(c, int32_t(points.size()));
        for (const TDoublePoint& p : points) {
            PutDouble(c, p.X);
            PutDouble(c, p.Y);
        }
        Record(number, c);
    }
    // Adds bytes without a record header; the caller writes number and length itself.
    void Raw(const QByteArray& bytes) { body_ += bytes; }
    QByteArray Bytes() const
    {
        QByteArray b;
        PutBE32(b, 9994);
        b.append(20, '\0');
        // The length counts 16-bit words and includes the 100 header bytes. One point record has 8
        // + 20 bytes, so the file has 128 and the field says 64.
        PutBE32(b, int32_t((100 + body_.size()) / 2));
        PutLE32(b, 1000);
        // The header declares points whatever records follow, so the tests depend on each record's
        // own type.
        PutLE32(b, 1);
        b.append(64, '\0');
        return b + body_;
    }

private:
    void Record(int32_t number, const QByteArray& content)
    {
        PutBE32(body_, number);
        // Also in words, but without the 8 bytes of the record header: a point's 20 bytes give 10.
        PutBE32(body_, int32_t(content.size() / 2));
        body_ += content;
    }
    // The records in the order of the calls. They are kept apart from the header because that
    // needs their total size.
    QByteArray body_;
};

// Length goes into a single byte, so it must not exceed 255.
struct TField {
    QByteArray Name;
    char Type;
    int Length;
    int Decimals = 0;
};

// Each row needs a value for every field, as the loop below indexes the row by field. An empty
// field list makes rows that are just the deletion mark.
QByteArray Dbf(const std::vector<TField>& fields, const std::vector<std::vector<QByteArray>>& records)
{
    QByteArray b;
    b.append(char(3)).append(3, '\0');
    PutLE32(b, int32_t(records.size()));
    // 32 bytes, 32 for each field and the closing 0D: one field gives 65.
    const int header = 32 + 32 * int(fields.size()) + 1;
    // Starts at 1 for the deletion mark, so a field of 200 makes records of 201 bytes.
    int size = 1;
    for (const TField& f : fields)
        size += f.Length;
    // Header and record size are 16-bit numbers, low byte first, at bytes 8 to 11. A malformed
    // case below overwrites the last two.
    b.append(char(header & 0xFF)).append(char(header >> 8));
    b.append(char(size & 0xFF)).append(char(size >> 8));
    b.append(20, '\0');
    for (const TField& f : fields) {
        // Padding and cutting to 11 bytes keeps each descriptor at 32: 11 + 1 + 4 + 1 + 1 + 14.
        QByteArray d = f.Name.leftJustified(11, '\0', true);
        d.append(f.Type).append(4, '\0').append(char(f.Length)).append(char(f.Decimals)).append(14, '\0');
        b += d;
    }
    b.append(char(0x0D));
    for (const auto& r : records) {
        // A blank marks the record as not deleted.
        b.append(' ');
        for (std::size_t i = 0; i < fields.size(); ++i)
            b += r[i].leftJustified(fields[i].Length, ' ', true);
    }
    return b;
}

class ShapeFile : public ::testing::Test {
protected:
    // Opening for writing truncates, so a loop can reuse the default name without leftovers from a
    // longer file. Both files are closed when the function returns, before the caller reads them.
    QString Write(const QByteArray& shp, const QByteArray& dbf, const QString& name = QStringLiteral("map"))
    {
        const QString base = dir_.filePath(name);
        QFile s(base + QStringLiteral(".shp")), d(base + QStringLiteral(".dbf"));
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(shp);
        EXPECT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(dbf);
        return base + QStringLiteral(".shp");
    }
    // A table that defines no attributes but still has a row for each record number, which the
    // reader demands.
    static QByteArray NoFields(int records)
    {
        return Dbf({}, std::vector<std::vector<QByteArray>>(std::size_t(records)));
    }
    QTemporaryDir dir_;
};

// The cast is unchecked; assert the vector type or be sure of the record written before using the
// result.
template <class T>
T* At(TVectorObjectSetImpl& set, int i)
{
    return static_cast<T*>(set.Item(i));
}

TEST_F(ShapeFile, ReadsPointsPartsAndMultiPoints)
{
    TShp shp;
    shp.Point(1, 10, 20);
    shp.Null(2);
    // First indexes 0 and 3 over five points make parts of 3 and 2.
    shp.Parts(3, 3, {0, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    shp.Parts(4, 5, {0}, {{0, 0}, {5, 0}, {5, 5}, {0, 0}});
    shp.MultiPoint(5, {{7, 7}, {8, 8}});
    shp.Point(6, 30, 40);
    TVectorListImpl list;
    // Six rows for five objects, because the null shape's number counts too.
    ReadShapeFile(list, Write(shp.Bytes(), NoFields(6)), 100, -5);
    ASSERT_EQ(list.Count(), 5); // the null shape is skipped
    auto* p = At<TVectorPointImpl>(list, 0);
    EXPECT_EQ(p->VectorType(), vecPoint);
    EXPECT_EQ(p->Pos(), (TDoublePoint{110, 15}));
    EXPECT_EQ(p->StoredID(), 1);
    auto* lines = At<TVectorObjectSetImpl>(list, 1);
    ASSERT_EQ(lines->VectorType(), vecPolyLineSet);
    // The identifier is the record number, not the place in the list: record 3 is item 1 here, as
    // the null shape before it was dropped.
    EXPECT_EQ(lines->StoredID(), 3);
    ASSERT_EQ(lines->Count(), 2);
    EXPECT_EQ(At<TVectorObjectSetImpl>(*lines, 0)->Count(), 3);
    EXPECT_EQ(At<TVectorObjectSetImpl>(*lines, 1)->Count(), 2);
    // A part's tag keeps the index of its first point within the shape.
    EXPECT_EQ(lines->Item(0)->Tag, 0);
    EXPECT_EQ(lines->Item(1)->Tag, 3);
    // The fifth point, 4, 4, moved by 100 and -5.
    EXPECT_EQ(At<TVectorPointImpl>(*At<TVectorObjectSetImpl>(*lines, 1), 1)->Pos(), (TDoublePoint{104, -1}));
    auto* polygons = At<TVectorObjectSetImpl>(list, 2);
    ASSERT_EQ(polygons->VectorType(), vecPolygonSet);
    EXPECT_EQ(polygons->Item(0)->VectorType(), vecPolygon);
    EXPECT_EQ(At<TVectorObjectSetImpl>(*polygons, 0)->Count(), 4);
    EXPECT_EQ(list.Item(3)->VectorType(), vecPointSet);
    EXPECT_EQ(At<TVectorObjectSetImpl>(list, 3)->Count(), 2);
    EXPECT_EQ(At<TVectorPointImpl>(list, 4)->Pos(), (TDoublePoint{130, 35}));
    EXPECT_EQ(list.AttributeDefCount(), 0);
}

// A shape that can be on no map is skipped and named; its neighbours are read. With a
// projection file in degrees that is a point beyond the poles or the date line too.
TEST_F(ShapeFile, ShapesThatCanBeOnNoMapAreSkippedAndNamed)
{
    for (const bool degrees : {true, false}) {
        SCOPED_TRACE(degrees ? "projection file in degrees" : "no projection file");
        TShp shp;
        int32_t n = 0;
        std::vector<int32_t> kept, skipped;
        // Files the current number under kept or skipped, so it must be called exactly once after
        // each shape.
        auto add = [&](bool refused) { (refused ? skipped : kept).push_back(n); };
        shp.Point(++n, 11.5, 47.25);
        add(false);
        for (const testsupport::TBadPosition& b : testsupport::BadPositions) {
            // The sum tests both coordinates at once: NaN or an infinity in either makes it
            // non-finite, and opposite infinities add up to NaN.
            shp.Point(++n, b.Longitude, b.Latitude);
            // In any other system -91 and 720 are ordinary numbers.
            add(degrees || !std::isfinite(b.Latitude + b.Longitude) || std::fabs(b.Latitude) > 1e9);
        }
        const double nan = std::nan("");
        // A bad first index costs this one shape, whereas the bad counts in the malformed files
        // further down fail the whole reading.
        shp.Parts(++n, 3, {0, -2}, {{0, 0}, {1, 1}, {2, 2}}); // a part before the first point
        add(true);
        // One vertex that is no number is enough to drop the whole polygon, not just the vertex.
        shp.Parts(++n, 5, {0}, {{0, 0}, {nan, 1}, {2, 2}, {0, 0}});
        add(true);
        // 1e308 is finite, yet too large for a position with or without a projection file.
        shp.MultiPoint(++n, {{1, 1}, {1e308, 1}});
        add(true);
        // The second part holds a single point, which is no reason to skip the shape.
        shp.Parts(++n, 3, {0, 2}, {{0, 0}, {1, 1}, {2, 2}});
        add(false);
        // A good point at the end shows that reading goes on after the refused ones.
        shp.Point(++n, 10, 46);
        add(false);
        // Row i holds the number i, so the attribute tells which row a shape was given. The table
        // is made after the last shape, when n is final.
        const QString path = Write(shp.Bytes(), Dbf({{"n", 'N', 4}}, [&] {
            std::vector<std::vector<QByteArray>> records;
            for (int32_t i = 1; i <= n; ++i)
                records.push_back({QByteArray::number(i).rightJustified(4, ' ')});
            return records;
        }()));
        const QString prj = dir_.filePath(QStringLiteral("map.prj"));
        // The pass without a projection file comes second and must not find the one left by the
        // first.
        QFile::remove(prj);
        if (degrees) {
            QFile f(prj);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
                    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
        }
        TVectorListImpl list;
        // Skipped shapes are no error: they come back as one line of text each, in file order.
        const QStringList report = ReadShapeFile(list, path, 0, 0);
        std::vector<int32_t> read;
        for (int i = 0; i < list.Count(); ++i) {
            read.push_back(list.Item(i)->StoredID());
            // Each shape keeps its own record of the table.
            EXPECT_EQ(list.Item(i)->GetAttribute(QStringLiteral("N")).AsInteger(), read.back());
        }
        EXPECT_EQ(read, kept);
        ASSERT_EQ(report.size(), qsizetype(skipped.size())) << qPrintable(report.join(u'\n'));
        for (std::size_t i = 0; i < skipped.size(); ++i)
            EXPECT_TRUE(report[qsizetype(i)].contains(QStringLiteral("shape %1 skipped").arg(skipped[i])))
                << qPrintable(report[qsizetype(i)]);
    }
}

TEST_F(ShapeFile, ReadsTheTableAsAttributes)
{
    TShp shp;
    for (int i = 1; i <= 3; ++i)
        shp.Point(i, i, i);
    // The rows hold edge cases on purpose: code page bytes, blanks on either side, an undecided
    // logical, an empty date, an exponent, a plus sign, and letters in the F field.
    const QByteArray dbf = Dbf({{"name", 'C', 10}, {"price", 'N', 8, 2}, {"count", 'N', 8}, {"open", 'L', 1},
                                {"since", 'D', 8}, {"rate", 'F', 6}},
                               {{"Caf\xe9 \x80 ", "   12.50", "      12", "?", "20240131", " 1.5"},
                                {"  x", "  -0.25", "      -3", "T", "        ", "abc"},
                                {"", "1e2", "      +7", "n", "19991231", ""}});
    TVectorListImpl list;
    ReadShapeFile(list, Write(shp.Bytes(), dbf), 0, 0);
    ASSERT_EQ(list.AttributeDefCount(), 6);
    // Names are stored in upper case. The last member is the number of decimals, -1 where it does
    // not apply.
    EXPECT_EQ(list.AttributeDef(0), (TVectorAttrDef{QStringLiteral("NAME"), 256, 10, -1}));
    EXPECT_EQ(list.AttributeDef(1), (TVectorAttrDef{QStringLiteral("PRICE"), VT_R8, 8, 2}));
    // An N field without decimals becomes an integer; the price with two becomes a double.
    EXPECT_EQ(list.AttributeDef(2), (TVectorAttrDef{QStringLiteral("COUNT"), VT_I4, 8, -1}));
    EXPECT_EQ(list.AttributeDef(3), (TVectorAttrDef{QStringLiteral("OPEN"), VT_BOOL, 1, -1}));
    EXPECT_EQ(list.AttributeDef(4), (TVectorAttrDef{QStringLiteral("SINCE"), VT_DATE, 8, -1}));
    EXPECT_EQ(list.AttributeDef(5), (TVectorAttrDef{QStringLiteral("RATE"), 256, 6, 0})); // read as text
    TVectorObjectImpl* first = list.Item(0);
    // E9 and 80 are é and € in Windows-1252; Latin-1 has no euro sign at 80. The trailing blanks
    // are gone, and the lookup ignores case.
    EXPECT_EQ(first->GetAttribute(QStringLiteral("name")).AsString(), QStringLiteral("Café €"));
    EXPECT_EQ(first->GetAttribute(QStringLiteral("NAME")).AsString(), QStringLiteral("Café €"));
    const Variant price = first->GetAttribute(QStringLiteral("price"));
    EXPECT_EQ(price.VarType(), VT_R8);
    EXPECT_DOUBLE_EQ(price.AsDouble(), 12.5);
    const Variant count = first->GetAttribute(QStringLiteral("count"));
    EXPECT_EQ(count.VarType(), VT_I4);
    EXPECT_EQ(count.AsInteger(), 12);
    EXPECT_TRUE(first->GetAttribute(QStringLiteral("open")).IsNull());
    const Variant since = first->GetAttribute(QStringLiteral("since"));
    EXPECT_EQ(since.VarType(), VT_DATE);
    // A VT_DATE counts days from 30 December 1899, so 31 January 2024 is 45322.
    EXPECT_DOUBLE_EQ(since.AsDouble(), double(QDate(1899, 12, 30).daysTo(QDate(2024, 1, 31))));
    EXPECT_EQ(first->GetAttribute(QStringLiteral("rate")).AsString(), QStringLiteral("1.5"));
    TVectorObjectImpl* second = list.Item(1);
    EXPECT_EQ(second->GetAttribute(QStringLiteral("name")).AsString(), QStringLiteral("x"));
    EXPECT_DOUBLE_EQ(second->GetAttribute(QStringLiteral("price")).AsDouble(), -0.25);
    EXPECT_EQ(second->GetAttribute(QStringLiteral("count")).AsInteger(), -3);
    EXPECT_TRUE(second->GetAttribute(QStringLiteral("open")).AsBoolean());
    // A date of blanks is null, not day 0.
    EXPECT_TRUE(second->GetAttribute(QStringLiteral("since")).IsNull());
    TVectorObjectImpl* third = list.Item(2);
    EXPECT_DOUBLE_EQ(third->GetAttribute(QStringLiteral("price")).AsDouble(), 100);
    EXPECT_EQ(third->GetAttribute(QStringLiteral("count")).AsInteger(), 7);
    EXPECT_FALSE(third->GetAttribute(QStringLiteral("open")).AsBoolean());
}

TEST_F(ShapeFile, NumbersAreReadWithAPointWhateverTheLocale)
{
    // German writes a decimal comma. The locale holds as long as this object lives, so both
    // readings below run under it.
    const testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TShp shp;
    shp.Point(1, 1, 1);
    TVectorListImpl list;
    ReadShapeFile(list, Write(shp.Bytes(), Dbf({{"v", 'N', 8, 2}}, {{"    1.25"}})), 0, 0);
    EXPECT_DOUBLE_EQ(list.Item(0)->GetAttribute(QStringLiteral("V")).AsDouble(), 1.25);
    const QString comma = ErrorOf([&] {
        ReadShapeFile(list, Write(shp.Bytes(), Dbf({{"v", 'N', 8, 2}}, {{"    1,25"}})), 0, 0);
    });
    // The message quotes the field as it stands in the file, leading blanks included.
    EXPECT_EQ(comma, QStringLiteral("'    1,25' is not a valid floating point value"));
}

TEST_F(ShapeFile, MalformedFilesFailWithAnError)
{
    // The sound file that the first cases damage: 100 bytes of header, 8 of record header and 20
    // of content.
    const auto withPoint = [] {
        TShp shp;
        shp.Point(1, 1, 1);
        return shp.Bytes();
    };
    struct TCase {
        const char* Why;
        // A function, so that a case can build its own shapes; it runs when the loop writes the
        // file.
        std::function<QByteArray()> Shp;
        QByteArray Dbf;
        const char* Error; // a part of the message
    };
    QByteArray shortHeader = withPoint().left(60);
    QByteArray longRecord = withPoint();
    // Byte 104 is the top byte of the big-endian content length, which becomes 7F00000A words.
    // Doubled to bytes, that no longer fits a signed 32-bit number.
    longRecord[104] = char(0x7F); // content length far beyond the file
    QByteArray cutRecord = withPoint();
    // The record still claims 20 bytes of content, but 16 are left.
    cutRecord.chop(4);
    const std::vector<TCase> cases = {
        {"header cut short", [&] { return shortHeader; }, NoFields(1), "the header is cut short"},
        {"record beyond the file", [&] { return longRecord; }, NoFields(1), "beyond the file"},
        {"record cut", [&] { return cutRecord; }, NoFields(1), "beyond the file"},
        {"huge part count",
         [] {
             TShp s;
             // Multiplied by 4 bytes for each index, this count overflows 32 bits, so the size
             // check must be done in a wider type.
             s.Parts(1, 3, {0}, {{0, 0}, {1, 1}}, 0x7FFFFFFF);
             return s.Bytes();
         },
         NoFields(1), "shorter than its shape"},
        {"huge point count",
         [] {
             TShp s;
             // 0x10000000 points of 16 bytes are exactly 2^32 bytes, which 32-bit arithmetic would
             // take for 0 and let pass.
             s.Parts(1, 5, {0}, {{0, 0}, {1, 1}}, TShp::Default, 0x10000000);
             return s.Bytes();
         },
         NoFields(1), "shorter than its shape"},
        {"negative counts",
         [] {
             TShp s;
             s.Parts(1, 3, {0}, {{0, 0}}, -2);
             return s.Bytes();
         },
         NoFields(1), "negative counts"},
        {"points without part",
         [] {
             TShp s;
             s.Parts(1, 3, {}, {{0, 0}, {1, 1}});
             return s.Bytes();
         },
         NoFields(1), "points but no part"},
        {"multipoint count",
         [] {
             TShp s;
             s.MultiPoint(1, {{0, 0}});
             QByteArray b = s.Bytes();
             // Byte 36 of the content, after type and box, is the low byte of the point count. It
             // turns 1 into 64, which would need 1024 bytes of points.
             b[100 + 8 + 36] = char(0x40);
             return b;
         },
         NoFields(1), "shorter than its shape"},
        {"point record too short",
         [] {
             TShp s;
             QByteArray c;
             PutBE32(c, 1);
             // Four words are 8 bytes, while a point needs 20.
             PutBE32(c, 4);
             PutLE32(c, 1);
             PutLE32(c, 0);
             s.Raw(c);
             return s.Bytes();
         },
         NoFields(1), "shorter than its shape"},
        {"record number beyond the table", withPoint, Dbf({{"a", 'C', 2}}, {}), "has no record in the table"},
        {"record number 0",
         [] {
             TShp s;
             // Record numbers start at 1, so 0 has no row although the table has one.
             s.Point(0, 1, 1);
             return s.Bytes();
         },
         Dbf({{"a", 'C', 2}}, {{"x"}}), "has no record in the table"},
        {"table header beyond the file", withPoint, Dbf({{"a", 'C', 2}}, {{"x"}}).left(40), "header size"},
        {"table cut short", withPoint, QByteArray(20, '\0'), "the header is cut short"},
        {"record size below the fields", withPoint,
         [] {
             QByteArray d = Dbf({{"a", 'C', 200}}, {{"x"}});
             // The fields need 201 bytes; the header now says 10, and the message must name that
             // number.
             d[10] = char(10);
             d[11] = 0;
             return d;
         }(),
         "record size 10"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        TVectorListImpl list;
        const QString path = Write(c.Shp(), c.Dbf);
        const QString error = ErrorOf([&] { ReadShapeFile(list, path, 0, 0); });
        EXPECT_TRUE(error.contains(QLatin1String(c.Error))) << error.toStdString();
    }
    // A missing table is the file-open error.
    QFile::remove(dir_.filePath(QStringLiteral("map.dbf")));
    TVectorListImpl list;
    // The last case left a sound .shp behind, so the missing table is the only thing wrong here.
    try {
        ReadShapeFile(list, dir_.filePath(QStringLiteral("map.shp")), 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file")));
    }
}

// ---------------------------------------------------------------------------------------
// Files of other tools

QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

// Failures are reported with EXPECT, so the output is returned and the test goes on even then. An
// empty folder keeps the test's own working directory.
QString RunTool(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The extents and feature count ogrinfo reports for the file.
struct TOgrSummary {
    // Stays -1 when the output has no count, which no list can match.
    int Features = -1;
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
};
TOgrSummary OgrSummary(const QString& file)
{
    const QString out = RunTool(Tool("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-so"), file}, QString());
    TOgrSummary s;
    const auto count = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(out);
    if (count.hasMatch())
        s.Features = count.captured(1).toInt();
    const auto extent = QRegularExpression(QStringLiteral("Extent: \\(([-\\d.]+), ([-\\d.]+)\\) - \\(([-\\d.]+), ([-\\d.]+)\\)")).match(out);
    if (extent.hasMatch()) {
        s.MinX = extent.captured(1).toDouble();
        s.MinY = extent.captured(2).toDouble();
        s.MaxX = extent.captured(3).toDouble();
        s.MaxY = extent.captured(4).toDouble();
    }
    return s;
}

// Every vertex read, with the number of top-level objects.
void Vertices(const TVectorObjectImpl& obj, std::vector<TDoublePoint>& out)
{
    // Walks sets down to their points. The root list is a set itself, so one call covers
    // everything; objects that are neither add nothing.
    if (obj.VectorType() == vecPoint) {
        out.push_back(static_cast<const TVectorPointImpl&>(obj).Pos());
        return;
    }
    if (obj.IsSet()) {
        const auto& set = static_cast<const TVectorObjectSetImpl&>(obj);
        for (int32_t i = 0; i < set.Count(); ++i)
            Vertices(*set.Item(i), out);
    }
}

// Meant for lists read without an offset, since ogrinfo reports the file's own coordinates.
void ExpectSameAsOgr(const TVectorListImpl& list, const QString& file)
{
    const TOgrSummary ogr = OgrSummary(file);
    EXPECT_EQ(list.Count(), ogr.Features);
    std::vector<TDoublePoint> v;
    Vertices(list, v);
    // Guards v[0] below. It leaves this function only, not the calling test.
    ASSERT_FALSE(v.empty());
    double minX = v[0].X, maxX = v[0].X, minY = v[0].Y, maxY = v[0].Y;
    for (const TDoublePoint& p : v) {
        minX = std::min(minX, p.X);
        maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    // ogrinfo prints six decimals, hence the tolerance.
    EXPECT_NEAR(minX, ogr.MinX, 1e-6);
    EXPECT_NEAR(minY, ogr.MinY, 1e-6);
    EXPECT_NEAR(maxX, ogr.MaxX, 1e-6);
    EXPECT_NEAR(maxY, ogr.MaxY, 1e-6);
}

TEST_F(ShapeFile, ReadsWhatShapelibsToolsWrite)
{
    for (const char* t : {"shpcreate", "shpadd", "dbfcreate", "dbfadd", "ogrinfo"})
        if (Tool(t).isEmpty())
            GTEST_SKIP() << t << " is not installed";
    const QString folder = dir_.path();
    RunTool(Tool("shpcreate"), {QStringLiteral("roads"), QStringLiteral("arc")}, folder);
    // Two parts of 3 and 2 vertices, then one of 2.
    RunTool(Tool("shpadd"), {QStringLiteral("roads"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                         QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("+"),
                         QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")},
        folder);
    // This road alone sets the extents: x from -3.5 to 8, y from -2 to 10.25.
    RunTool(Tool("shpadd"), {QStringLiteral("roads"), QStringLiteral("-3.5"), QStringLiteral("10.25"),
                         QStringLiteral("8"), QStringLiteral("-2")},
        folder);
    RunTool(Tool("dbfcreate"), {QStringLiteral("roads"), QStringLiteral("-s"), QStringLiteral("name"), QStringLiteral("12"),
                            QStringLiteral("-n"), QStringLiteral("width"), QStringLiteral("6"), QStringLiteral("1")},
        folder);
    // Rows are matched by number, so they must be added in the order of the shapes.
    RunTool(Tool("dbfadd"), {QStringLiteral("roads"), QStringLiteral("Hauptweg"), QStringLiteral("4.5")}, folder);
    RunTool(Tool("dbfadd"), {QStringLiteral("roads"), QStringLiteral("Pfad"), QStringLiteral("1")}, folder);
    TVectorListImpl list;
    // Goes through the general entry point, which has to pick the shapefile reader from the
    // extension.
    list.ReadVectorFile(dir_.filePath(QStringLiteral("roads.shp")), vftByExtension, 0, 0, 1);
    ASSERT_EQ(list.Count(), 2);
    auto* first = At<TVectorObjectSetImpl>(list, 0);
    ASSERT_EQ(first->Count(), 2);
    EXPECT_EQ(At<TVectorObjectSetImpl>(*first, 0)->Count(), 3);
    EXPECT_EQ(At<TVectorObjectSetImpl>(*first, 1)->Count(), 2);
    EXPECT_EQ(first->Item(1)->Tag, 3);
    EXPECT_EQ(first->GetAttribute(QStringLiteral("Name")).AsString(), QStringLiteral("Hauptweg"));
    EXPECT_DOUBLE_EQ(list.Item(1)->GetAttribute(QStringLiteral("WIDTH")).AsDouble(), 1);
    ExpectSameAsOgr(list, dir_.filePath(QStringLiteral("roads.shp")));
}

TEST_F(ShapeFile, ReadsWhatOgr2ogrWrites)
{
    if (Tool("ogr2ogr").isEmpty() || Tool("ogrinfo").isEmpty())
        GTEST_SKIP() << "GDAL's tools are not installed";
    QFile json(dir_.filePath(QStringLiteral("huts.geojson")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"hutName":"Alm","beds":12,"opened":"2019-06-01"},"geometry":{"type":"Point","coordinates":[11.25,47.5]}},
{"type":"Feature","properties":{"hutName":"Kar","beds":3,"opened":"2001-12-24"},"geometry":{"type":"Point","coordinates":[-3.125,40.0625]}},
{"type":"Feature","properties":{"hutName":"Joch","beds":7,"opened":"1999-01-31"},"geometry":{"type":"Point","coordinates":[0.5,0.25]}}]})");
    // The object lives to the end of the test, so it must be closed here for ogr2ogr to find the
    // whole text.
    json.close();
    RunTool(Tool("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("huts.shp"),
                          QStringLiteral("huts.geojson")},
        dir_.path());
    // An upper-case extension is found by the file type 0 as well.
    ASSERT_TRUE(QFile::copy(dir_.filePath(QStringLiteral("huts.shp")), dir_.filePath(QStringLiteral("Huts.SHP"))));
    // The table goes under the same base name, but with a lower-case extension beside the
    // upper-case .SHP.
    ASSERT_TRUE(QFile::copy(dir_.filePath(QStringLiteral("huts.dbf")), dir_.filePath(QStringLiteral("Huts.dbf"))));
    TVectorListImpl list;
    list.ReadVectorFile(dir_.filePath(QStringLiteral("Huts.SHP")), vftByExtension, 0, 0, 1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_NE(list.FindAttributeDef(QStringLiteral("HUTNAME")), nullptr);
    EXPECT_EQ(list.Item(1)->GetAttribute(QStringLiteral("hutname")).AsString(), QStringLiteral("Kar"));
    EXPECT_EQ(list.Item(0)->GetAttribute(QStringLiteral("BEDS")).AsInteger(), 12);
    // The opening date is text in the GeoJSON; a date type here means that ogr2ogr wrote a date
    // field and the reader kept it.
    const Variant opened = list.Item(2)->GetAttribute(QStringLiteral("opened"));
    EXPECT_EQ(opened.VarType(), VT_DATE);
    EXPECT_DOUBLE_EQ(opened.AsDouble(), double(QDate(1899, 12, 30).daysTo(QDate(1999, 1, 31))));
    // The copy was read, so the file it was made from serves for the comparison.
    ExpectSameAsOgr(list, dir_.filePath(QStringLiteral("huts.shp")));
}

} // namespace
