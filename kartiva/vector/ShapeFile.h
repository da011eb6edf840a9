#pragma once
// Reading ESRI shapefiles into a vector list: the main file (.shp) gives the geometry, the
// dBase table beside it one attribute record per shape. TdBaseFile is the library's own
// minimal reader of dBase tables. Every count, size and offset taken from a file is
// checked against the file's size, so a malformed file fails with an error and nothing is
// read outside it. Numbers are read with "." as decimal separator, whatever the locale.

#include "platform/com/Variant.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class TVectorListImpl;

extern const char* const SShapeMalformed; // "Malformed shapefile %s: %s"
extern const char* const SdBaseMalformed; // "Malformed dBase table %s: %s"

// A whole file for reading, mapped where the system allows it, else read; EFOpenError
// when it cannot be opened.
class TMappedFile {
public:
    explicit TMappedFile(const QString& fileName);
    TMappedFile(const TMappedFile&) = delete;
    TMappedFile& operator=(const TMappedFile&) = delete;
    const uchar* Bytes() const { return bytes_; }
    qint64 Size() const { return size_; }

private:
    QFile file_;
    QByteArray copy_;
    const uchar* bytes_ = nullptr;
    qint64 size_ = 0;
};

struct TdBaseField {
    QString Name;         // at most 10 characters
    int32_t Datatype = 0; // a variant type code: 256 text, 7 date, 11 boolean, 5 double, 3 integer
    int32_t FieldLen = 0;
    int32_t Precision = 0; // decimals of a decimal number, -1 for the other types
};

struct TdBaseRecord {
    bool Deleted = false;
    std::vector<Variant> Values; // one per field, in field order
};

class TdBaseFile {
public:
    // Opens the table for reading (EFOpenError when it cannot be opened) and reads its
    // header; a header whose sizes do not fit the file raises EReadError.
    explicit TdBaseFile(const QString& fileName);
    ~TdBaseFile();
    TdBaseFile(const TdBaseFile&) = delete;
    TdBaseFile& operator=(const TdBaseFile&) = delete;

    int32_t FieldCount() const { return int32_t(fields_.size()); }
    const TdBaseField& GetField(int32_t index) const;
    // Records that lie wholly inside the file.
    int32_t RecordCount() const { return recordCount_; }
    // Fills record with the record at index (from 0): texts (8-bit, Windows-1252) without
    // surrounding blanks, integers and doubles (EConvertError for a text that is no
    // number), booleans (Null for neither), dates of the form YYYYMMDD (Null when blank).
    // EReadError for a record outside the table.
    void ReadRecord(int32_t index, TdBaseRecord& record) const;

private:
    [[noreturn]] void Fail(const QString& why) const;

    QString fileName_;
    TMappedFile file_;
    const uchar* bytes_;
    qint64 size_;
    int32_t headerSize_ = 0;
    int32_t recordSize_ = 0;
    int32_t recordCount_ = 0;
    std::vector<TdBaseField> fields_;
    std::vector<int32_t> offsets_; // of each field within a record
};

// Reads the shapefile into list (which the caller has cleared), adding offsetX to every X
// and offsetY to every Y: points (type 1), polyline and polygon sets (3 and 5) and point
// sets (8); other shape types are skipped. The table's fields become the list's attribute
// definitions and each object's attributes. Failures raise; what was added before stays.
// A shape that can be on no map (a point not finite, beyond the poles or the date line
// when a projection file beside names degrees, farther than any system measures
// otherwise; a part starting at a negative point) is skipped, logged and named in the
// answer; the rest of the file is read.
QStringList ReadShapeFile(TVectorListImpl& list, const QString& fileName, double offsetX, double offsetY);
