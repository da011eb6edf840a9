#pragma once
// A table of one connection walked row by row, with a record buffer for appending and
// editing: Append or Edit, set fields, Post (or Cancel). Fields not set on Append take
// their column defaults. Optionally restricted to the rows of a condition whose values
// are bound parameters.

#include "platform/sql/SqlQuery.h"

#include <QMap>
#include <vector>

namespace platform::sql {

class Table {
public:
    Table(Database& db, const QString& tableName, bool readOnly = false);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Restricts the rows to a condition, e.g. "ID = :id" with Bind("id", 7). Takes effect
    // at the next Open or Refresh.
    void SetFilter(const QString& condition);
    void BindFilter(const QString& name, const Value& value);
    // Walks the rows ordered by these columns (then as they were written) from the next
    // Open or Refresh on; empty: as written.
    void SetOrderBy(const QStringList& columns);
    // The declared type of each column ("INT", "TEXT" ...), in table order, once open.
    const QStringList& ColumnTypes() const { return types_; }
    const QStringList& Columns() const { return columns_; }

    void Open();
    void Close();
    bool Active() const { return active_; }
    void Refresh(); // reads the rows anew, staying on the current row where it still exists

    void First();
    void Next();
    bool Eof() const;
    int RecordCount() const { return int(rowIds_.size()); }

    Value Field(const QString& name) const;
    bool IsNull(const QString& name) const { return Field(name).IsNull(); }
    int AsInteger(const QString& name) const { return Field(name).AsInteger(); }
    int64_t AsInt64(const QString& name) const { return Field(name).AsInt64(); }
    double AsFloat(const QString& name) const { return Field(name).AsFloat(); }
    bool AsBoolean(const QString& name) const { return Field(name).AsBoolean(); }
    QString AsString(const QString& name) const { return Field(name).AsString(); }
    QByteArray AsBytes(const QString& name) const { return Field(name).AsBytes(); }

    enum class State { Browse, Insert, Edit };
    State GetState() const { return state_; }
    void Append();
    void Edit();
    void SetField(const QString& name, const Value& value);
    // Writes the record buffer; after an append the new row is the current one.
    void Post();
    void Cancel();
    void Delete(); // deletes the current row
    int64_t CurrentRowId() const;

    const QString& TableName() const { return table_; }

private:
    void CheckActive() const;
    void CheckWritable() const;
    void LoadCurrent();
    void CheckField(const QString& name) const;

    Database& db_;
    std::weak_ptr<const int> life_;
    QString table_;
    bool readOnly_;
    QString filter_;
    QMap<QString, Value> filterParams_;
    QStringList orderBy_;
    QStringList types_;
    bool active_ = false;
    std::vector<int64_t> rowIds_;
    int pos_ = 0;
    QStringList columns_;
    QStringList upperColumns_; // columns_ in capitals, the keys of current_
    QMap<QString, Value> current_;  // upper-case name -> value of the current row
    bool stale_ = false;            // current_ is read again at the next field asked for
    QMap<QString, Value> buffer_;   // changed fields, upper-case name
    QMap<QString, QString> names_;  // upper-case name -> column name
    State state_ = State::Browse;
};

} // namespace platform::sql
