#pragma once
// The album's store connection and the small SQL routines every local collection uses to
// turn filter values into conditions. Values never enter SQL text: each condition names a
// parameter and carries its value, bound when the statement runs.

#include "platform/com/Variant.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlTable.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Session time-out of an album in milliseconds, read for each album being opened: the
// installation's "\SOFTWARE\Brevan\Fotarium\Databases\Nexus" value "Timeout" (seconds)
// times 1000; 20000 when the key or the value is missing.
int NXSessionTimeoutMs();

// Opens the album's database in its database folder: writable albums exclusively and
// fail-safe, read-only albums for reading only (on a read-only medium without locks or
// side files). The thumbnail file is attached; a missing one is made anew (writable) or
// stands in empty (read-only). Files that are no album database, and albums of a newer
// schema version, are refused before anything is written. A read-only opening that finds
// a write cut off rolls it back first when this user may change the files, and is
// refused otherwise.
std::unique_ptr<platform::sql::Database> OpenAlbumDatabase(const QString& databaseFolder, bool readOnly,
                                                           bool readOnlyMedium, int timeoutMs);
// Whether this user may change the database folder and the database files in it (a file
// without any write permission counts as write-protected).
bool AlbumDatabaseWritable(const QString& databaseFolder);

// SQL text built line by line, with the values of its parameters.
class TSqlLines {
public:
    QStringList Lines;
    QList<QPair<QString, platform::sql::Value>> Params;

    // A new parameter holding value; answers its name with the ":" to put in the text.
    QString AddParam(const platform::sql::Value& value);
    void Add(const QString& line) { Lines << line; }
    QString Text() const { return Lines.join(QStringLiteral("\r\n")); }
    // Puts the text into the query and binds every parameter.
    void ApplyTo(platform::sql::Query& query) const;
    void Clear()
    {
        Lines.clear();
        Params.clear();
    }
};

// Value kinds of AppendCondition.
constexpr int vkId = 0;        // one object id
constexpr int vkIdArray = 3;   // array of ids
constexpr int vkText = 6;      // text
constexpr int vkGuidText = 7;  // GUID text
constexpr int vkBoolean = 9;   // truth value

// Appends "condition AND" for a filter value: nothing for Unassigned, the test for an
// empty field for Null, else a test of equality (or membership) with the bound value.
void AppendCondition(TSqlLines& lines, const Variant& value, const QString& fieldName, int valueKind);
// For a "Flags" filter value: bit 0 (Null counts as 0) as a test of Flag_Archive.
void AppendArchiveFlagCondition(TSqlLines& lines, const Variant& flags);
// Removes a dangling "AND", then a dangling "WHERE", from the last line.
void TrimConditionTail(QStringList& lines);
inline void TrimConditionTail(TSqlLines& lines) { TrimConditionTail(lines.Lines); }

// The field's value as text; an empty text (or no value) becomes Null.
Variant FieldToVariant(const platform::sql::Value& field);
// A variant as a value to bind: Unassigned and Null are Null, truth values 1 or 0.
platform::sql::Value VariantToSqlValue(const Variant& value);
