/*
 * Reads a shapefile and the dBase table beside it, and fills a vector list with objects that carry
 * their table values as attributes. TMappedFile offers a file as one block of bytes, TdBaseFile
 * decodes the table's header and rows from it, and TShapeReader walks the shape records and
 * fetches the row with the same number for a shape it adds. Sizes and counts found in the files
 * are checked against the bytes present before they are used. Damage to the structure ends the
 * reading with an exception, while a shape with impossible coordinates is left out and reported to
 * the caller.
 */
#include "kartiva/vector/ShapeFile.h"

#include "common/base/XClasses.h"
#include "common/base/XGeoChecks.h"
#include "common/base/XTextHelpers.h"
#include "kartiva/vector/VectorList.h"
#include "platform/rtl/SysUtils.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>

#include <cmath>
#include <cstring>

const char* const SShapeMalformed = "Malformed shapefile %s: %s";
const char* const SdBaseMalformed = "Malformed dBase table %s: %s";

namespace {

// These helpers put numbers together byte by byte, so the result does not depend on the machine's
// byte order. Shapefiles mix both orders: record headers are big-endian, shape contents
// little-endian.
uint16_t LE16(const uchar* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t LE32(const uchar* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
int32_t BE32(const uchar* p) { return int32_t(uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24); }
double LEDouble(const uchar* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

double TextToDouble(const QByteArray& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(QLatin1String(text.trimmed()), &ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AnsiToString(text)));
    return value;
}

// A blank date is null, not an error. Dates count days from 30 December 1899, day zero of OLE
// dates, so "19000101" gives 2.
Variant TextToDate(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty())
        return Variant::Null();
    const QDate date = QDate::fromString(QLatin1String(t), QStringLiteral("yyyyMMdd"));
    if (!date.isValid())
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(AnsiToString(text)));
    return Variant::FromDate(double(QDate(1899, 12, 30).daysTo(date)));
}

// Strips blanks and control characters at both ends, as the table's texts are padded.
QByteArray TrimText(const QByteArray& text)
{
    qsizetype begin = 0, end = text.size();
    // The cast matters: where char is signed, letters from 0x80 up would be negative and be
    // stripped as if they were blanks.
    while (begin < end && uchar(text[begin]) <= ' ')
        ++begin;
    while (end > begin && uchar(text[end - 1]) <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

TMappedFile::TMappedFile(const QString& fileName) : file_(fileName)
{
    if (!file_.open(QIODevice::ReadOnly))
        throw EFOpenError(FormatMessage(QString::fromLatin1(SFOpenErrorEx), {fileName, file_.errorString()}));
    size_ = file_.size();
    if (size_ > 0)
        bytes_ = file_.map(0, size_);
    // An empty file is not mapped, and a mapping can fail; both end up here, where the content is
    // read into copy_ instead. bytes_ then points into copy_, which must not change afterwards.
    if (!bytes_) {
        copy_ = file_.readAll();
        size_ = copy_.size();
        bytes_ = reinterpret_cast<const uchar*>(copy_.constData());
    }
}

// ---------------------------------------------------------------------------------------
// dBase

TdBaseFile::TdBaseFile(const QString& fileName)
    : fileName_(fileName), file_(fileName), bytes_(file_.Bytes()), size_(file_.Size())
{
    if (size_ < 32)
        Fail(QStringLiteral("the header is cut short"));
    headerSize_ = LE16(bytes_ + 8);
    recordSize_ = LE16(bytes_ + 10);
    // 33 is the fixed 32 bytes plus the terminator. The upper bound keeps the descriptor loop
    // inside the file.
    if (headerSize_ < 33 || headerSize_ > size_)
        Fail(QStringLiteral("header size %1 does not fit the file").arg(headerSize_));
    // A descriptor takes 32 bytes: a header of 97 bytes gives (97 - 33) / 32 = 2 fields.
    const int32_t fieldCount = (headerSize_ - 33) / 32;
    int32_t offset = 1; // the deletion flag
    for (int32_t i = 0; i < fieldCount; ++i) {
        const uchar* d = bytes_ + 32 + 32 * i;
        if (d[0] == 0x0D) // the descriptors' terminator: a header padded beyond them
            break;
        TdBaseField field;
        int nameLen = 0;
        while (nameLen < 11 && d[nameLen] != 0)
            ++nameLen;
        field.Name = AnsiToString(QByteArray(reinterpret_cast<const char*>(d), std::min(nameLen, 10)));
        field.FieldLen = d[16];
        const int decimals = d[17];
        // The type letter decides how ReadRecord converts the text. Datatype 256 has no case there
        // and falls to trimmed text; N is a double when it has decimals, else an integer.
        switch (d[11]) {
        case 'C': case 'M': field.Datatype = 256; field.Precision = -1; break;
        case 'D': field.Datatype = VT_DATE; field.Precision = -1; break;
        case 'L': field.Datatype = VT_BOOL; field.Precision = -1; break;
        case 'N':
            field.Datatype = decimals != 0 ? VT_R8 : VT_I4;
            field.Precision = decimals != 0 ? decimals : -1;
            break;
        default: field.Datatype = 256; field.Precision = 0; break; // read as text
        }
        fields_.push_back(field);
        offsets_.push_back(offset);
        offset += field.FieldLen;
    }
    // offset is now 1 plus all field lengths, so 19 for fields of 10 and 8 bytes. As it is at
    // least 1, a record size that passes cannot be 0, which the division below needs.
    if (offset > recordSize_)
        Fail(QStringLiteral("record size %1 is smaller than its fields (%2)").arg(recordSize_).arg(offset));
    // Counted from the file size, so an index below it is a whole record inside the file: 1000
    // bytes with a header of 97 and records of 19 give 903 / 19 = 47, and the 10 bytes left over
    // are ignored.
    recordCount_ = int32_t((size_ - headerSize_) / recordSize_);
}

TdBaseFile::~TdBaseFile() = default;

void TdBaseFile::Fail(const QString& why) const
{
    throw EReadError(FormatMessage(QString::fromLatin1(SdBaseMalformed), {fileName_, why}));
}

const TdBaseField& TdBaseFile::GetField(int32_t index) const
{
    if (index < 0 || index >= FieldCount())
        RaiseListError(SListIndexError, index);
    return fields_[std::size_t(index)];
}

// Refills record, so a caller can reuse one object for many rows; Values then holds one entry per
// field, in field order. index counts from 0, while the error message counts from 1.
void TdBaseFile::ReadRecord(int32_t index, TdBaseRecord& record) const
{
    if (index < 0 || index >= recordCount_)
        Fail(QStringLiteral("record %1 lies outside the table").arg(qint64(index) + 1));
    const uchar* r = bytes_ + headerSize_ + qint64(index) * recordSize_;
    record.Deleted = r[0] == '*';
    record.Values.clear();
    record.Values.reserve(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const QByteArray text(reinterpret_cast<const char*>(r + offsets_[i]), fields_[i].FieldLen);
        switch (fields_[i].Datatype) {
        case VT_I4: record.Values.emplace_back(int32_t(StrToInt(QLatin1String(text)))); break;
        case VT_R8: record.Values.emplace_back(TextToDouble(text)); break;
        case VT_BOOL: {
            const char c = text.isEmpty() ? 0 : text[0];
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
                record.Values.emplace_back(true);
            else if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
                record.Values.emplace_back(false);
            else
                record.Values.push_back(Variant::Null());
            break;
        }
        case VT_DATE: record.Values.push_back(TextToDate(text)); break;
        default: record.Values.emplace_back(AnsiToString(TrimText(text))); break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Shapefile

namespace {

// Holds both files for one pass: Read walks the records, ReadShape decodes one and joins it with
// its table row. Skip drops one shape and goes on; Fail throws and ends the pass, with the shapes
// added so far already in the list.
class TShapeReader {
public:
    TShapeReader(TVectorListImpl& list, const QString& fileName, double offsetX, double offsetY)
        : list_(list), fileName_(fileName), shp_(fileName), dbf_(TableName(fileName)), offsetX_(offsetX),
          offsetY_(offsetY), geographic_(IsGeographic(fileName))
    {
    }

    // The shapes left out, each with its record and why.
    QStringList Skipped;

    void Read()
    {
        if (shp_.Size() < 100)
            Fail(QStringLiteral("the header is cut short"));
        std::vector<TVectorAttrDef> defs;
        for (int32_t i = 0; i < dbf_.FieldCount(); ++i) {
            const TdBaseField& f = dbf_.GetField(i);
            defs.push_back({f.Name.toUpper(), f.Datatype, f.FieldLen, f.Precision});
        }
        list_.SetAttributeDefs(std::move(defs));
        const uchar* bytes = shp_.Bytes();
        const qint64 size = shp_.Size();
        qint64 pos = 100;
        while (pos < size) {
            if (size - pos < 12)
                Fail(QStringLiteral("record header at %1 is cut short").arg(pos));
            const int32_t number = BE32(bytes + pos);
            // Lengths count 16-bit words and leave out the 8 header bytes. A point record says 10,
            // so 20 bytes, and pos moves from 100 to 128. Widening first keeps the doubling from
            // overflowing, and a negative length fails the test below.
            const qint64 length = qint64(BE32(bytes + pos + 4)) * 2;
            if (length < 4 || length > size - pos - 8)
                Fail(QStringLiteral("record %1 has content length %2 beyond the file").arg(number).arg(length));
            ReadShape(number, bytes + pos + 8, length);
            pos += 8 + length;
        }
    }

private:
    static QString TableName(const QString& fileName)
    {
        const QFileInfo info(fileName);
        const QString base = info.path() + u'/' + info.completeBaseName();
        // The upper-case name first, then the lower-case one tools write.
        for (const char* ext : {".DBF", ".dbf"}) {
            const QString name = base + QLatin1String(ext);
            if (QFileInfo::exists(name))
                return name;
        }
        // When neither spelling exists, the upper-case name is returned all the same; opening it
        // then fails with an error that names the table.
        return base + QStringLiteral(".DBF");
    }

    // A projection file beside the shapefile that names a geographic system (degrees).
    static bool IsGeographic(const QString& fileName)
    {
        const QFileInfo info(fileName);
        const QString base = info.path() + u'/' + info.completeBaseName();
        for (const char* ext : {".prj", ".PRJ"}) {
            QFile prj(base + QLatin1String(ext));
            // Only the start counts: a projected system also has a GEOGCS entry, but inside its
            // PROJCS. The first of the two files that opens decides.
            if (prj.open(QIODevice::ReadOnly))
                return prj.read(4096).trimmed().toUpper().startsWith("GEOGCS[");
        }
        return false;
    }

    // Why a point cannot be on a map: not finite, or, in degrees, beyond the poles or the
    // date line; in any other system farther than any system measures. Empty when it can.
    QString PointFault(const uchar* p) const
    {
        const double x = LEDouble(p), y = LEDouble(p + 8);
        if (geographic_) {
            const QString fault = LongitudeFault(x);
            return fault.isEmpty() ? LatitudeFault(y) : fault;
        }
        constexpr double kFarthest = 1e9;
        // NaN is never greater than the limit, so isfinite has to catch it; testing the sum also
        // covers an offset that is not finite.
        if (!std::isfinite(x + offsetX_) || !std::isfinite(y + offsetY_) || std::fabs(x) > kFarthest
            || std::fabs(y) > kFarthest)
            return QStringLiteral("point %1, %2 lies farther than any map reaches")
                .arg(QString::number(x, 'g', 17), QString::number(y, 'g', 17));
        return {};
    }

    QString PointsFault(const uchar* p, int32_t count) const
    {
        for (int32_t i = 0; i < count; ++i) {
            const QString fault = PointFault(p + 16 * qint64(i));
            if (!fault.isEmpty())
                return fault;
        }
        return {};
    }

    // The shape is left out and said so; the rest of the file is read.
    void Skip(int32_t number, const QString& why)
    {
        const QString text = QStringLiteral("Shapefile %1: shape %2 skipped: %3").arg(fileName_).arg(number).arg(why);
        qWarning("%s", qUtf8Printable(text));
        Skipped << text;
    }

    [[noreturn]] void Fail(const QString& why) const
    {
        throw EReadError(FormatMessage(QString::fromLatin1(SShapeMalformed), {fileName_, why}));
    }

    TDoublePoint PointAt(const uchar* p) const { return {LEDouble(p) + offsetX_, LEDouble(p + 8) + offsetY_}; }

    // needed is 64 bits wide because callers compute it from counts of up to 2147483647, which
    // times 16 would overflow 32 bits.
    void NeedContent(int32_t number, qint64 length, qint64 needed) const
    {
        if (needed > length)
            Fail(QStringLiteral("record %1 is shorter than its shape (%2 of %3 bytes)").arg(number).arg(length).arg(needed));
    }

    // c points at the content after the record header. A kind with counts checks its fixed part
    // first, then reads the counts, then checks the size they call for, before it touches a part
    // or point.
    void ReadShape(int32_t number, const uchar* c, qint64 length)
    {
        const int32_t type = LE32(c);
        std::unique_ptr<TVectorObjectImpl> obj;
        switch (type) {
        case 1: {
            NeedContent(number, length, 20);
            if (const QString fault = PointFault(c + 4); !fault.isEmpty())
                return Skip(number, fault);
            const TDoublePoint p = PointAt(c + 4);
            obj = std::make_unique<TVectorPointImpl>(p.X, p.Y);
            break;
        }
        case 3:
        case 5: {
            // 44 bytes are the type, a box of 32 bytes that is not used, and the two counts. One
            // part with 5 points then needs 44 + 4 + 80 = 128 bytes.
            NeedContent(number, length, 44);
            const int32_t parts = LE32(c + 36);
            const int32_t points = LE32(c + 40);
            if (parts < 0 || points < 0)
                Fail(QStringLiteral("record %1 has negative counts").arg(number));
            NeedContent(number, length, 44 + 4 * qint64(parts) + 16 * qint64(points));
            // ReadParts puts each point into a current part, so it needs at least one part as soon
            // as there are points.
            if (parts == 0 && points > 0)
                Fail(QStringLiteral("record %1 has points but no part").arg(number));
            for (int32_t i = 0; i < parts; ++i)
                if (const int32_t first = LE32(c + 44 + 4 * qint64(i)); first < 0)
                    return Skip(number, QStringLiteral("part %1 starts at point %2").arg(i).arg(first));
            if (const QString fault = PointsFault(c + 44 + 4 * qint64(parts), points); !fault.isEmpty())
                return Skip(number, fault);
            obj = ReadParts(type == 5, c + 44, parts, points);
            break;
        }
        case 8: {
            NeedContent(number, length, 40);
            const int32_t points = LE32(c + 36);
            if (points < 0)
                Fail(QStringLiteral("record %1 has a negative point count").arg(number));
            NeedContent(number, length, 40 + 16 * qint64(points));
            if (const QString fault = PointsFault(c + 40, points); !fault.isEmpty())
                return Skip(number, fault);
            auto set = std::make_unique<TVectorPointSetImpl>();
            set->BeginUpdate();
            for (int32_t i = 0; i < points; ++i) {
                const TDoublePoint p = PointAt(c + 40 + 16 * qint64(i));
                set->Add(std::make_unique<TVectorPointImpl>(p.X, p.Y));
            }
            set->EndUpdate();
            obj = std::move(set);
            break;
        }
        default: return; // null shapes and the types with measures or heights
        }
        obj->SetID(number);
        TVectorObjectImpl* added = list_.Add(std::move(obj));
        if (dbf_.FieldCount() == 0)
            return;
        if (number < 1 || number > dbf_.RecordCount())
            Fail(QStringLiteral("record number %1 has no record in the table").arg(number));
        // Rows are found by record number, not by counting shapes, so a skipped shape does not
        // shift the others: record 7 takes row 6, counted from 0.
        dbf_.ReadRecord(number - 1, record_);
        for (int32_t i = 0; i < dbf_.FieldCount(); ++i)
            added->SetAttribute(dbf_.GetField(i).Name, record_.Values[std::size_t(i)]);
    }

    // c points at the array of part starts, which the points follow. The parts are created first,
    // then the points are dealt out in file order.
    std::unique_ptr<TVectorObjectImpl> ReadParts(bool polygons, const uchar* c, int32_t parts, int32_t points) const
    {
        std::unique_ptr<TVectorObjectSetImpl> set;
        if (polygons)
            set = std::make_unique<TVectorPolygonSetImpl>();
        else
            set = std::make_unique<TVectorPolyLineSetImpl>();
        set->BeginUpdate();
        std::vector<TVectorObjectSetImpl*> lines;
        std::vector<int32_t> firsts;
        for (int32_t i = 0; i < parts; ++i) {
            const int32_t first = LE32(c + 4 * qint64(i));
            std::unique_ptr<TVectorObjectSetImpl> line;
            if (polygons)
                line = std::make_unique<TVectorPolygonImpl>();
            else
                line = std::make_unique<TVectorPolyLineImpl>();
            line->Tag = first;
            line->BeginUpdate();
            // set owns the parts; lines keeps plain pointers to fill them. The cast holds because
            // the object just added was made above as a polygon or polyline, both object sets.
            lines.push_back(static_cast<TVectorObjectSetImpl*>(set->Add(std::move(line))));
            firsts.push_back(first);
        }
        const uchar* p = c + 4 * qint64(parts);
        std::size_t current = 0;
        for (int32_t n = 1; n <= points; ++n) {
            const TDoublePoint pt = PointAt(p + 16 * qint64(n - 1));
            lines[current]->Add(std::make_unique<TVectorPointImpl>(pt.X, pt.Y));
            // n points are placed, so the next one has index n. With starts 0 and 5 and 9 points,
            // n = 5 closes the first part after points 0 to 4, and points 5 to 8 go to the second.
            if (current + 1 < lines.size() && n >= firsts[current + 1]) {
                lines[current]->EndUpdate();
                ++current;
            }
        }
        // Parts not reached by any point, and the last one, close their brackets too.
        for (; current < lines.size(); ++current)
            lines[current]->EndUpdate();
        set->EndUpdate();
        return set;
    }

    TVectorListImpl& list_;
    QString fileName_;
    TMappedFile shp_;
    TdBaseFile dbf_;
    double offsetX_;
    double offsetY_;
    bool geographic_;
    TdBaseRecord record_;
};

} // namespace

QStringList ReadShapeFile(TVectorListImpl& list, const QString& fileName, double offsetX, double offsetY)
{
    // Opens both files before the bracket touches the list, so a missing file raises its error
    // with the list unchanged.
    TShapeReader reader(list, fileName, offsetX, offsetY);
    const TVectorUpdateBracket bracket(list); // one box computation at the end, not one per record
    reader.Read();
    return reader.Skipped;
}
