#pragma once
// An SQL statement with ":name" parameters on one connection. The text may be built line
// by line; values go in only through Bind, never into the text. A statement run many
// times is prepared once and bound anew for each run.

#include "platform/sql/SqlDatabase.h"

#include <QHash>
#include <QStringList>

#include <vector>

struct sqlite3_stmt;

namespace platform::sql {

class Query {
public:
    explicit Query(Database& db, const QString& sql = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // The SQL text. Changing it unprepares the statement and forgets bound values.
    void SetSql(const QString& sql);
    void AddLine(const QString& line);
    void Clear();
    QString Sql() const;

    void Prepare();
    bool IsPrepared() const { return stmt_ != nullptr; }

    // Binds a parameter by name, with or without the leading ":". A name the statement
    // does not have is an error; parameters left unbound are Null.
    void Bind(const QString& name, const Value& value);
    bool HasParam(const QString& name);
    void ClearBindings();

    // Runs a statement that returns rows and stands on the first one.
    void Open();
    bool Eof() const { return eof_; }
    void Next();
    bool Active() const { return active_; }
    // Ends the row walk; bound values stay for the next run.
    void Close();

    // Runs a statement that returns no rows; answers the number of rows it changed.
    int ExecSQL();

    // Fields of the current row.
    int FieldCount() const;
    QString FieldName(int index) const;
    // The type the table declares for a field that is a column ("INT", "TEXT(255)"), empty
    // for an expression. Known once the statement is prepared.
    QString FieldDeclaredType(int index) const;
    int FieldIndex(const QString& name) const; // -1 when there is no such field
    Value Field(int index) const;
    Value Field(const QString& name) const;
    bool IsNull(const QString& name) const { return Field(name).IsNull(); }
    int64_t AsInt64(const QString& name) const { return Field(name).AsInt64(); }
    int AsInteger(const QString& name) const { return Field(name).AsInteger(); }
    double AsFloat(const QString& name) const { return Field(name).AsFloat(); }
    bool AsBoolean(const QString& name) const { return Field(name).AsBoolean(); }
    QString AsString(const QString& name) const { return Field(name).AsString(); }
    QByteArray AsBytes(const QString& name) const { return Field(name).AsBytes(); }

    Database& Db() const { return *db_; }

private:
    friend class Database;
    void Detach(); // the connection closes
    void Unprepare(); // the statement goes back to the connection for the next query of its text
    void IndexFields() const;
    Database& Conn() const;
    void Step();
    void CheckRow() const;
    int ParamIndex(const QString& name);

    Database* db_;
    QStringList lines_;
    sqlite3_stmt* stmt_ = nullptr;
    bool active_ = false;
    bool eof_ = true;
    mutable QHash<QString, int> fieldIndex_;
    mutable QHash<QString, int> exactIndex_; // the first of each name, as the statement spells it
    mutable bool indexed_ = false;
    // Parameter names as bound, with their index in the statement. A statement run many
    // times binds its names in the same order each run: the one after the last is tried
    // first, before the names are looked up.
    struct ParamName {
        QString name;
        int index;
    };
    std::vector<ParamName> params_;
    QHash<QString, size_t> paramPosition_; // name: its place in params_
    size_t nextParam_ = 0;
    void ForgetParams();
    std::vector<QByteArray> texts_; // bound texts, by parameter index - 1
    QString preparedSql_;
};

} // namespace platform::sql
