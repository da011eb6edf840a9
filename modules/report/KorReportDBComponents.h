#pragma once
// The datasets of report templates on the report database: TReportDBTable (one table) and
// TReportDBQuery (an SQL query, SQLite's dialect), both on the default report connection of
// the output object that made them, so a template needs no connection settings; and
// TFunctions, their members for template scripts.
//
// Template SQL comes from files anywhere on disk. The report connection therefore refuses
// ATTACH and DETACH (and with them VACUUM, which writes a copy elsewhere), extension
// loading and every PRAGMA that sets a value; parameters are always bound; a query that
// runs longer than its CommandTimeout is interrupted.

#include "platform/report/Report.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlTable.h"

#include <QString>

#include <memory>

// The report connection: one database file, guarded for template SQL.
class TReportConnection {
public:
    // Opens (Create: makes) the file; SqlError when it cannot. The guards are on from the
    // first statement a caller runs.
    explicit TReportConnection(const QString& FileName, bool Create = false);
    ~TReportConnection();
    TReportConnection(const TReportConnection&) = delete;
    TReportConnection& operator=(const TReportConnection&) = delete;

    platform::sql::Database& Db() { return *db_; }
    const QString& FileName() const { return fileName_; }
    void Close();

    // Statements run under Body are interrupted once Seconds have passed (0: never): they
    // fail with SQLite's interrupt error, reported as a time-out.
    class TTimeout {
    public:
        TTimeout(TReportConnection& Connection, int Seconds);
        ~TTimeout();
        TTimeout(const TTimeout&) = delete;
        TTimeout& operator=(const TTimeout&) = delete;
        bool Expired() const;

    private:
        TReportConnection& connection_;
        qint64 deadline_ = 0; // ms since the epoch; 0 none
        friend class TReportConnection;
    };

private:
    std::unique_ptr<platform::sql::Database> db_;
    QString fileName_;
};

// The connection datasets use that are made from now on (none: they fail when opened).
void SetDefaultReportConnection(const std::shared_ptr<TReportConnection>& Connection);
std::shared_ptr<TReportConnection> DefaultReportConnection();

// The type of a field as the database declares it: "INT" Integer, "DATETIME REAL" DateTime...
platform::report::FieldType FieldTypeOfDeclaration(const QString& Declared);

class TReportDBTable : public platform::report::CustomTable {
public:
    TReportDBTable(); // on the default report connection
    ~TReportDBTable() override;
    TReportDBTable(const TReportDBTable& Other);
    std::unique_ptr<platform::report::Component> Clone() const override;

    // The table the dataset reads (none until it is opened): the script's "Table".
    platform::sql::Table* Table() const { return table_.get(); }
    int RecordCount() const { return table_ ? table_->RecordCount() : 0; }

    void Open() override;
    void Close() override;
    bool Active() const override { return table_ && table_->Active(); }
    void First() override;
    void Next() override;
    bool Eof() const override;
    int FieldCount() const override;
    QString FieldName(int Index) const override;
    Variant Value(const QString& Field) const override;
    QByteArray Bytes(const QString& Field) const override;
    void SetMasterValues(const std::vector<std::pair<QString, Variant>>& Values) override;

private:
    std::shared_ptr<TReportConnection> Connection() const;
    void ApplyRestriction();
    std::weak_ptr<TReportConnection> connection_;
    std::unique_ptr<platform::sql::Table> table_;
    std::vector<std::pair<QString, Variant>> master_;
};

class TReportDBQuery : public platform::report::CustomQuery {
public:
    TReportDBQuery(); // on the default report connection
    ~TReportDBQuery() override;
    TReportDBQuery(const TReportDBQuery& Other);
    std::unique_ptr<platform::report::Component> Clone() const override;

    // The command time-out in seconds (0: none).
    int CommandTimeout = 30;

    // The statement as last run (none before): the script's "Query".
    platform::sql::Query* Query() const { return query_.get(); }
    int RecordCount() const { return rows_; }
    // Runs the statement as a command with the parameters bound; answers the rows changed.
    int ExecSQL();

    void Open() override;
    void Close() override;
    bool Active() const override { return query_ && query_->Active(); }
    void First() override;
    void Next() override;
    bool Eof() const override;
    int FieldCount() const override;
    QString FieldName(int Index) const override;
    Variant Value(const QString& Field) const override;
    QByteArray Bytes(const QString& Field) const override;
    void SetMasterValues(const std::vector<std::pair<QString, Variant>>& Values) override;
    // Writes the statement back to itself, which types the untyped parameters again.
    void BeforeStartReport() override;

protected:
    // Parameters whose type the template left empty take the type of the column they are
    // compared with ("PictureId = :id" takes PictureId's).
    void SqlChanged() override;

private:
    std::shared_ptr<TReportConnection> Connection() const;
    void Prepare(TReportConnection& Connection);
    void Step(bool First);
    std::weak_ptr<TReportConnection> connection_;
    std::unique_ptr<platform::sql::Query> query_;
    std::vector<std::pair<QString, Variant>> master_;
    QStringList types_; // declared types of the result columns
    int rows_ = 0;
    bool started_ = false;
};

// Script members of the two datasets for template scripts: "Table" (read-only, TADOTable)
// of TReportDBTable, "Query" (read-only, TADOQuery) and "procedure ExecSQL" of
// TReportDBQuery; member names arrive in upper case, any other yields 0. TADOTable offers
// TableName and RecordCount, TADOQuery RecordCount.
class TFunctions : public platform::report::ScriptModule {
public:
    void Register(platform::script::ScriptEngine& Engine, platform::report::Report& Report) override;
    void Unregister(platform::script::ScriptEngine& Engine) override;
};

// Registers the two dataset classes (for templates and designers) and TFunctions in the
// registry, once; unregistered when the library goes.
void RegisterReportDBComponents(platform::report::ObjectRegistry& Registry = platform::report::ObjectRegistry::Global());
