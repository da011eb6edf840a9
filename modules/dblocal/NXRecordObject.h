#pragma once
// The row and query handling the album's objects and collections share: each object keeps
// its own row of its table open for writing, and every change goes through the same edit,
// post and re-read steps.

#include "model/OrvelaIntf.h"
#include "modules/dblocal/NXSession.h"
#include "platform/rtl/SysUtils.h"
#include "platform/sql/SqlTable.h"

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <variant>

class TOrvelaDatabaseNX;

// A field of the current row by name.
using TNXField = std::function<platform::sql::Value(const QString&)>;

// The current local date-time.
TDateTime NXNow();

// ---------------------------------------------------------------------------------------
// Column tables: each object's columns described once (column, field, kind) for both the
// read of a row and the write of a column.

// How a stored value becomes the field: as the field's own type, or, for a variant field,
// one of the variant kinds.
enum class TNXColumnKind {
    Field,   // number, truth value, date-time, text or GUID, as the field is declared
    Text,    // variant: Null for NULL and for an empty text, else the text
    Name,    // variant: Null for NULL, else the text (an empty one too)
    Number,  // variant: Null for NULL, else the number
    Date,    // variant: Null for NULL, else the date
    Boolean, // variant: the truth value
    Int32,   // variant: the 32-bit integer
};

template <class Object>
struct TNXColumn {
    using TField = std::variant<int Object::*, int64_t Object::*, bool Object::*, uint8_t Object::*,
                                TDateTime Object::*, QString Object::*, Guid Object::*, Variant Object::*>;
    const char* Name;
    TField Field;
    TNXColumnKind Kind = TNXColumnKind::Field;
    int Since = 0; // the first schema version with the column
};

// A stored value into a field.
void NXReadValue(int& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(int64_t& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(bool& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(uint8_t& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(TDateTime& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(QString& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(Guid& field, TNXColumnKind kind, const platform::sql::Value& value);
void NXReadValue(Variant& field, TNXColumnKind kind, const platform::sql::Value& value);

// Fills the fields of object from a row, every column the schema version has.
template <class Object>
void NXReadColumns(Object& object, std::span<const TNXColumn<Object>> columns, const TNXField& field,
                   int version = std::numeric_limits<int>::max())
{
    for (const TNXColumn<Object>& c : columns)
        if (c.Since <= version)
            std::visit([&](auto member) { NXReadValue(object.*member, c.Kind, field(QString::fromLatin1(c.Name))); },
                       c.Field);
}

// The field as its column stores it (a variant field as VariantToSqlValue gives it).
template <class Object>
platform::sql::Value NXFieldValue(const Object& object, const typename TNXColumn<Object>::TField& field)
{
    return std::visit(
        [&](auto member) -> platform::sql::Value {
            const auto& v = object.*member;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Variant>)
                return VariantToSqlValue(v);
            else if constexpr (std::is_same_v<T, Guid>)
                return v.ToString();
            else if constexpr (std::is_same_v<T, uint8_t>)
                return int(v);
            else
                return v;
        },
        field);
}

// Writes value into the column of the field and sets the field to the value as it reads
// back; a schema version without the column keeps only the field.
template <class Object>
void NXWriteColumn(platform::sql::Table& t, Object& object, std::span<const TNXColumn<Object>> columns,
                   const typename TNXColumn<Object>::TField& field, const platform::sql::Value& value,
                   int version = std::numeric_limits<int>::max())
{
    for (const TNXColumn<Object>& c : columns)
        if (c.Field == field) {
            if (c.Since <= version)
                t.SetField(QString::fromLatin1(c.Name), value);
            std::visit([&](auto member) { NXReadValue(object.*member, c.Kind, value); }, c.Field);
            return;
        }
    throw Exception(QStringLiteral("The field has no column in %1.").arg(t.TableName()));
}

// Opens record, once, on the row of table with the given ID (read-only on a read-only album).
platform::sql::Table& NXOpenRecord(std::unique_ptr<platform::sql::Table>& record, TOrvelaDatabaseNX* album,
                                   const QString& table, int id);

// The object's row, opened on first use; throws missing() when the row is gone.
template <class Missing>
platform::sql::Table& NXRecordTable(std::unique_ptr<platform::sql::Table>& record, TOrvelaDatabaseNX* album,
                                    const QString& table, int id, Missing missing)
{
    platform::sql::Table& t = NXOpenRecord(record, album, table, id);
    if (t.Eof())
        throw Exception(missing());
    return t;
}

// Edits t, applies change and posts. On failure the edit is cancelled, reload gets the row
// as it is stored (when it still exists) and the first error is rethrown.
void NXEditRecord(platform::sql::Table& t, const std::function<void(platform::sql::Table&)>& change,
                  const std::function<void(const TNXField&)>& reload);

// Sets the modification time and the archive flag, in the object and in the row.
void NXStampRecord(platform::sql::Table& t, TDateTime time, TDateTime& modified, bool& archive);

// Sets the archive flag, in the object and in the row.
void NXSetArchiveRecord(platform::sql::Table& t, bool value, bool& archive);

// The write pattern of an object: checks that the album may be written, edits the row,
// applies change and, with stamp, the current time and archive flag, posts and tells the
// album; on failure as NXEditRecord.
void NXChangeRecord(TOrvelaDatabaseNX* album, const std::function<platform::sql::Table&()>& record,
                    const std::function<void(platform::sql::Table&)>& change,
                    const std::function<void(const TNXField&)>& reload, bool stamp, TDateTime& modified,
                    bool& archive);

// The delete pattern of an object, inside an album update: dependants removes what hangs
// on the object, then its identifier is logged as deleted, its row goes and the open row
// is dropped; the album is told once the update is over.
void NXDeleteRecord(TOrvelaDatabaseNX* album, const std::function<void()>& dependants, const Guid& identifier,
                    const std::function<platform::sql::Table&()>& record, std::unique_ptr<platform::sql::Table>& open);

// The number of rows sql selects: the first "<alias>.*" becomes "COUNT(<alias>.ID) AS
// Anzahl" (without an alias the first "*" becomes "COUNT(ID) AS Anzahl") and runs on
// countQuery, made on first use as the album query countName.
int NXCountRows(TOrvelaDatabaseNX* album, std::unique_ptr<platform::sql::Query>& countQuery, const QString& countName,
                const TSqlLines& sql, const QString& alias);

// Fills the collection's identifiers table (made on first use from tempBase) with the ids
// that are not negative, in one transaction; answers the table's quoted name.
QString NXFillIdentifiers(TOrvelaDatabaseNX* album, std::unique_ptr<platform::sql::TempTable>& tmp,
                          const QString& tempBase, IOrvelaIntList* ids);
