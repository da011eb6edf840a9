/*
 * Walks a table by a list of rowids and reads a full row only for the position it stands on. Open
 * copies the column names and types and lets Refresh fill the list; the moves and Delete then
 * shift pos_ and call LoadCurrent. Changes gather in buffer_ under upper-case names until Post
 * writes them as one INSERT or UPDATE. Post leaves just a stale mark, so the stored row is read
 * again when Field next needs it.
 */
#include "platform/sql/SqlTable.h"

namespace platform::sql {

Table::Table(Database& db, const QString& tableName, bool readOnly)
    : db_(db), life_(db.LifeToken()), table_(tableName), readOnly_(readOnly || db.IsReadOnly())
{
}

Table::~Table() = default;

// The values bound for the former condition go with it, so SetFilter has to come before its
// BindFilter calls.
void Table::SetFilter(const QString& condition)
{
    filter_ = condition;
    filterParams_.clear();
}

void Table::BindFilter(const QString& name, const Value& value)
{
    filterParams_.insert(name, value);
}

void Table::SetOrderBy(const QStringList& columns) { orderBy_ = columns; }

void Table::Open()
{
    if (active_)
        return;
    // db_ is a plain reference that dangles once the connection is gone, so the life token is
    // asked before db_ is used.
    if (life_.expired())
        throw SqlError(QStringLiteral("Database is closed"));
    // Column names and declared types, in table order (the connection keeps them while the
    // schema stays).
    const std::shared_ptr<const Database::Columns> columns = db_.ColumnsOf(table_);
    columns_ = columns->Names;
    types_ = columns->Types;
    upperColumns_ = columns->Upper;
    names_ = columns->ByUpper;
    active_ = true;
    state_ = State::Browse;
    pos_ = 0;
    Refresh();
}

void Table::Close()
{
    active_ = false;
    rowIds_.clear();
    current_.clear();
    buffer_.clear();
    state_ = State::Browse;
}

void Table::Refresh()
{
    CheckActive();
    // The current row is remembered by its rowid, as its place in the list may shift; -1 stands
    // for no current row.
    const int64_t was = Eof() ? -1 : rowIds_[size_t(pos_)];
    // The walk rests on rowid, which a WITHOUT ROWID table does not have.
    QString sql = QStringLiteral("SELECT rowid FROM %1").arg(QuoteIdentifier(table_));
    if (!filter_.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter_;
    QStringList order;
    for (const QString& column : orderBy_)
        order << QuoteIdentifier(column);
    // The rowid comes last to settle ties between equal column values, and is the whole order when
    // no columns were given.
    order << QStringLiteral("rowid");
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    Query q(db_, sql);
    // A name that the condition does not contain raises here, not in BindFilter.
    for (auto it = filterParams_.cbegin(); it != filterParams_.cend(); ++it)
        q.Bind(it.key(), it.value());
    rowIds_.clear();
    for (q.Open(); !q.Eof(); q.Next())
        rowIds_.push_back(q.Field(0).AsInt64());
    // Where the former row is gone, the walk starts over at the first one.
    pos_ = 0;
    if (was >= 0) {
        for (size_t i = 0; i < rowIds_.size(); ++i)
            if (rowIds_[i] == was)
                pos_ = int(i);
    }
    LoadCurrent();
}

void Table::First()
{
    CheckActive();
    // Leaving the row drops changes that were not posted.
    if (state_ != State::Browse)
        Cancel();
    pos_ = 0;
    LoadCurrent();
}

void Table::Next()
{
    CheckActive();
    if (state_ != State::Browse)
        Cancel();
    // The position stops one past the last row, which is what Eof tests, so a further Next stays
    // there.
    if (pos_ < int(rowIds_.size()))
        ++pos_;
    LoadCurrent();
}

bool Table::Eof() const
{
    return !active_ || pos_ >= int(rowIds_.size());
}

void Table::LoadCurrent()
{
    current_.clear();
    stale_ = false;
    if (Eof())
        return;
    Query q(db_, QStringLiteral("SELECT * FROM %1 WHERE rowid = :rid").arg(QuoteIdentifier(table_)));
    q.Bind(QStringLiteral("rid"), static_cast<long long>(rowIds_[size_t(pos_)]));
    q.Open();
    // With rowids 5, 6, 7 and pos_ 1, a vanished row 6 leaves 5, 7, and pos_ 1 already means row
    // 7. The repeated call reads that one, or ends at Eof.
    if (q.Eof()) {
        // Deleted by someone else meanwhile: it is no longer in the table.
        rowIds_.erase(rowIds_.begin() + pos_);
        LoadCurrent();
        return;
    }
    // The row's fields are the table's columns in their order: their names are known.
    const int n = q.FieldCount();
    // If the table no longer has as many columns as at Open, the names come from the statement
    // instead.
    const bool known = n == int(upperColumns_.size());
    for (int i = 0; i < n; ++i)
        current_.insert(known ? upperColumns_[i] : q.FieldName(i).toUpper(), q.Field(i));
}

int64_t Table::CurrentRowId() const
{
    if (Eof())
        throw SqlError(QStringLiteral("Table %1: no current row").arg(table_));
    return rowIds_[size_t(pos_)];
}

void Table::CheckActive() const
{
    if (life_.expired())
        throw SqlError(QStringLiteral("Database is closed"));
    if (!active_)
        throw SqlError(QStringLiteral("Table %1 is not open").arg(table_));
}

void Table::CheckWritable() const
{
    CheckActive();
    if (readOnly_)
        throw SqlError(QStringLiteral("Table %1 is opened read-only").arg(table_), 8, 8);
}

void Table::CheckField(const QString& name) const
{
    if (!names_.contains(name.toUpper()))
        throw SqlError(QStringLiteral("Field %1 not found in table %2").arg(name, table_));
}

// Looks in the buffer first, then in the stored row. During an append a field not yet set reads as
// Null, even if its column has a default.
Value Table::Field(const QString& name) const
{
    CheckActive();
    CheckField(name);
    const QString key = name.toUpper();
    if (state_ != State::Browse) {
        const auto changed = buffer_.constFind(key);
        if (changed != buffer_.cend())
            return *changed;
        if (state_ == State::Insert)
            return Value();
    }
    // This may find the row deleted and step on to the next or to the end, so Eof is tested
    // afterwards.
    if (stale_)
        const_cast<Table*>(this)->LoadCurrent();
    if (Eof())
        throw SqlError(QStringLiteral("Table %1: no current row").arg(table_));
    const auto field = current_.constFind(key);
    return field != current_.cend() ? *field : Value();
}

void Table::Append()
{
    CheckWritable();
    buffer_.clear();
    state_ = State::Insert;
}

void Table::Edit()
{
    CheckWritable();
    // A pending append stays an append and keeps the fields set so far.
    if (state_ == State::Insert)
        return;
    if (Eof())
        throw SqlError(QStringLiteral("Table %1: no current row").arg(table_));
    buffer_.clear();
    state_ = State::Edit;
}

void Table::SetField(const QString& name, const Value& value)
{
    CheckActive();
    if (state_ == State::Browse)
        throw SqlError(QStringLiteral("Table %1 is not in edit mode").arg(table_));
    CheckField(name);
    buffer_.insert(name.toUpper(), value);
}

void Table::Post()
{
    CheckWritable();
    if (state_ == State::Browse)
        return;
    QStringList cols;
    QList<Value> values;
    // cols and values are filled in step, so index i means the same field in both and in parameter
    // :p<i>.
    for (auto it = buffer_.cbegin(); it != buffer_.cend(); ++it) {
        cols << QuoteIdentifier(names_.value(it.key()));
        values << it.value();
    }
    if (state_ == State::Insert) {
        QString sql;
        // SQLite does not accept an empty column list, so an append without fields needs its own
        // form.
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdentifier(table_));
        } else {
            QStringList params;
            // Numbered parameters are used because a column name may hold characters a parameter
            // name cannot: two columns give VALUES (:p0,:p1).
            for (int i = 0; i < cols.size(); ++i)
                params << QStringLiteral(":p%1").arg(i);
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(QuoteIdentifier(table_), cols.join(u','), params.join(u','));
        }
        Query q(db_, sql);
        for (int i = 0; i < values.size(); ++i)
            q.Bind(QStringLiteral("p%1").arg(i), values[i]);
        q.ExecSQL();
        // Appended rows come last in rowid order: the new row is the current one.
        rowIds_.push_back(db_.LastInsertRowId());
        pos_ = int(rowIds_.size()) - 1;
    } else if (!cols.isEmpty()) {
        QStringList sets;
        for (int i = 0; i < cols.size(); ++i)
            sets << QStringLiteral("%1 = :p%2").arg(cols[i]).arg(i);
        Query q(db_, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = :rid").arg(QuoteIdentifier(table_), sets.join(u',')));
        for (int i = 0; i < values.size(); ++i)
            q.Bind(QStringLiteral("p%1").arg(i), values[i]);
        q.Bind(QStringLiteral("rid"), static_cast<long long>(rowIds_[size_t(pos_)]));
        q.ExecSQL();
    }
    buffer_.clear();
    state_ = State::Browse;
    // The row as stored is read when a field is next asked for: writers that keep what they
    // wrote themselves do not pay for it.
    current_.clear();
    stale_ = true;
}

void Table::Cancel()
{
    buffer_.clear();
    state_ = State::Browse;
}

void Table::Delete()
{
    CheckWritable();
    // The appended record is not stored yet, so dropping the buffer is enough.
    if (state_ == State::Insert) {
        Cancel();
        return;
    }
    const int64_t rid = CurrentRowId();
    Query q(db_, QStringLiteral("DELETE FROM %1 WHERE rowid = :rid").arg(QuoteIdentifier(table_)));
    q.Bind(QStringLiteral("rid"), static_cast<long long>(rid));
    q.ExecSQL();
    // The list and the state change only after the statement succeeded; if it raises, the walk
    // stands where it was.
    Cancel();
    // pos_ stays and now means the following row, or Eof after the last one.
    rowIds_.erase(rowIds_.begin() + pos_);
    LoadCurrent();
}

} // namespace platform::sql
