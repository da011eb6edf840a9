/*
 * Moves data between a row of the album's database and the fields of the object that stands for
 * it. Reading turns a stored value into the field's own type through one overload per type.
 * Writing runs in layers: the row is opened once and kept, the edit is posted or undone, and the
 * album is told only after success. Object fields and row are changed together, so a failed post
 * reads the stored row back into the fields. Two helpers serve the collections, one turning a row
 * query into a count and one filling a temporary table to join on.
 */
#include "modules/dblocal/NXRecordObject.h"

#include "modules/dblocal/OrvelaDatabaseNX.h"

#include <QDateTime>

using platform::sql::Table;
using platform::sql::Value;

// Whole days since 1899-12-30 plus the part of the day gone by, so noon on 2000-01-01 gives
// 36526.5.
TDateTime NXNow()
{
    // Read once, so that date and time belong to the same instant even around midnight.
    const QDateTime t = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}

void NXReadValue(int& field, TNXColumnKind, const Value& value)
{
    field = value.AsInteger();
}

void NXReadValue(int64_t& field, TNXColumnKind, const Value& value)
{
    field = value.AsInt64();
}

void NXReadValue(bool& field, TNXColumnKind, const Value& value)
{
    field = value.AsBoolean();
}

void NXReadValue(uint8_t& field, TNXColumnKind, const Value& value)
{
    // The cast keeps the low eight bits: a stored 300 would read as 44.
    field = uint8_t(value.AsInteger());
}

void NXReadValue(TDateTime& field, TNXColumnKind, const Value& value)
{
    field = value.AsFloat();
}

void NXReadValue(QString& field, TNXColumnKind, const Value& value)
{
    field = value.AsString();
}

void NXReadValue(Guid& field, TNXColumnKind, const Value& value)
{
    // Text that does not parse as a GUID gives the default Guid, so one bad value does not stop
    // the reading of the row.
    field = Guid::Parse(value.AsString()).value_or(Guid());
}

void NXReadValue(Variant& field, TNXColumnKind kind, const Value& value)
{
    // Only this overload looks at the kind; the typed fields above ignore it.
    switch (kind) {
    case TNXColumnKind::Text:
        field = FieldToVariant(value);
        break;
    case TNXColumnKind::Name:
        field = value.IsNull() ? Variant::Null() : Variant(value.AsString());
        break;
    case TNXColumnKind::Number:
        field = value.IsNull() ? Variant::Null() : Variant(value.AsFloat());
        break;
    case TNXColumnKind::Date:
        field = value.IsNull() ? Variant::Null() : Variant::FromDate(value.AsFloat());
        break;
    case TNXColumnKind::Boolean:
        // Unlike the kinds above, NULL gets no Null variant here; the field holds whatever truth
        // value AsBoolean gives.
        field = Variant(value.AsBoolean());
        break;
    case TNXColumnKind::Int32:
        field = Variant(int32_t(value.AsInt64()));
        break;
    case TNXColumnKind::Field:
        throw Exception(QStringLiteral("A variant field needs a variant kind."));
    }
}

Table& NXOpenRecord(std::unique_ptr<Table>& record, TOrvelaDatabaseNX* album, const QString& table, int id)
{
    // Once open, the table is returned without a look at table or id, so each record pointer must
    // stay with one row.
    if (!record) {
        record = std::make_unique<Table>(album->Store().Db(), table, album->Store().ReadOnly);
        record->SetFilter(QStringLiteral("ID = :id"));
        record->BindFilter(QStringLiteral("id"), id);
        record->Open();
    }
    return *record;
}

void NXEditRecord(Table& t, const std::function<void(Table&)>& change, const std::function<void(const TNXField&)>& reload)
{
    // Outside the try: when Edit itself fails, there is no change to cancel or reload.
    t.Edit();
    try {
        change(t);
        t.Post();
    } catch (...) {
        t.Cancel();
        try {
            t.Refresh();
            if (!t.Eof())
                reload([&](const QString& name) { return t.Field(name); });
        } catch (const Exception&) {
            // The first error is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the error from change or Post.
        throw;
    }
}

void NXStampRecord(Table& t, TDateTime time, TDateTime& modified, bool& archive)
{
    modified = time;
    archive = true;
    t.SetField(QStringLiteral("Modified"), time);
    t.SetField(QStringLiteral("Flag_Archive"), true);
}

void NXSetArchiveRecord(Table& t, bool value, bool& archive)
{
    archive = value;
    t.SetField(QStringLiteral("Flag_Archive"), archive);
}

void NXChangeRecord(TOrvelaDatabaseNX* album, const std::function<Table&()>& record,
                    const std::function<void(Table&)>& change, const std::function<void(const TNXField&)>& reload,
                    bool stamp, TDateTime& modified, bool& archive)
{
    // Comes before record() is called, so a refused write neither opens the row nor changes the
    // object.
    album->CheckWritable();
    NXEditRecord(
        record(),
        [&](Table& t) {
            change(t);
            if (stamp)
                NXStampRecord(t, NXNow(), modified, archive);
        },
        reload);
    album->NotifyModified();
}

void NXDeleteRecord(TOrvelaDatabaseNX* album, const std::function<void()>& dependants, const Guid& identifier,
                    const std::function<Table&()>& record, std::unique_ptr<Table>& open)
{
    album->BeginUpdate();
    try {
        dependants();
        album->LogDeletedObject(identifier);
        record().Delete();
        // The next record() call then opens the table anew instead of using the deleted row.
        open.reset();
    } catch (...) {
        album->EndUpdate();
        throw;
    }
    // Outside the try, so that a failure here does not end the update twice.
    album->EndUpdate();
    album->NotifyModified();
}

int NXCountRows(TOrvelaDatabaseNX* album, std::unique_ptr<platform::sql::Query>& countQuery, const QString& countName,
                const TSqlLines& sql, const QString& alias)
{
    // A copy, because the caller goes on to add its ORDER BY line to sql and run it.
    TSqlLines count = sql;
    const QString star = alias.isEmpty() ? QStringLiteral("*") : alias + QStringLiteral(".*");
    const QString id = alias.isEmpty() ? QStringLiteral("ID") : alias + QStringLiteral(".ID");
    for (QString& line : count.Lines) {
        const int at = line.indexOf(star, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            line.replace(at, star.size(), QStringLiteral("COUNT(%1) AS Anzahl").arg(id));
            break;
        }
    }
    if (!countQuery)
        countQuery = album->NewAlbumQuery(countName);
    countQuery->Close();
    count.ApplyTo(*countQuery);
    countQuery->Open();
    const int n = countQuery->AsInteger(QStringLiteral("Anzahl"));
    countQuery->Close();
    return n;
}

QString NXFillIdentifiers(TOrvelaDatabaseNX* album, std::unique_ptr<platform::sql::TempTable>& tmp,
                          const QString& tempBase, IOrvelaIntList* ids)
{
    if (!tmp)
        tmp = std::make_unique<platform::sql::TempTable>(album->Store().Db(), tempBase,
                                                         QStringLiteral("ID INTEGER PRIMARY KEY"));
    // Comes before the inserts, which are meant for the current filter's list alone.
    tmp->Reset();
    const QString table = platform::sql::QuoteIdentifier(tmp->Name());
    platform::sql::Transaction batch(album->Store().Db());
    // OR IGNORE passes over repeated ids: the list 5, 5, -1, 7 leaves the rows 5 and 7.
    platform::sql::Query insert(album->Store().Db(),
                                QStringLiteral("INSERT OR IGNORE INTO temp.%1 (ID) VALUES (:id)").arg(table));
    for (int i = 0; i < ids->GetCount(); ++i)
        if (ids->GetItem(i) >= 0) {
            insert.Bind(QStringLiteral("id"), ids->GetItem(i));
            insert.ExecSQL();
        }
    batch.Commit();
    return table;
}
