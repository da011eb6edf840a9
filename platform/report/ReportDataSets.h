#pragma once
// Datasets of a report: rows of named fields walked with First, Next and Eof. The engine
// opens them when a run needs them, moves them for the data bands, skips the rows their
// Filter expression refuses and links a detail to its master's current row. A module gives
// the data access (tables and queries over its database); the engine gives the rest.
//
// Field values are variants: Null, VT_I4 or VT_I8 integers, VT_R8, VT_DATE and VT_BSTR; a
// blob's value is its bytes as Latin-1 characters, and Bytes gives them as they are.

#include "platform/report/ReportClasses.h"

#include <QByteArray>

#include <utility>
#include <vector>

namespace platform::report {

class DataSet : public Component {
public:
    ComponentKind Kind() const override { return ComponentKind::DataSet; }

    // The name expressions use (Dataset."Field"); the component name when empty.
    QString UserName;
    const QString& EffectiveUserName() const { return UserName.isEmpty() ? Name : UserName; }
    // A report expression per row ("<Items."Type"> = 3"); rows where it is false are skipped.
    QString Filter;
    // Master and detail: the master's user name, and the links "DetailField=MasterField"
    // separated by ";" (a field of both names: "Field").
    QString MasterName;
    QString MasterFields;
    // The links as pairs (detail field, master field).
    std::vector<std::pair<QString, QString>> MasterLinks() const;

    // The data access. Open reads the rows and stands on the first; the engine opens a
    // dataset before the first band that uses it and closes it at the end of the run.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int FieldCount() const = 0;
    virtual QString FieldName(int index) const = 0;
    // The value of the current row; EReportError for a field the dataset does not have.
    virtual Variant Value(const QString& field) const = 0;
    // The bytes of a blob field (of another field: its text in UTF-8).
    virtual QByteArray Bytes(const QString& field) const;
    bool HasField(const QString& field) const;
    QStringList FieldNames() const;
    // Restricts the rows to those whose fields equal the values (detail of a master row);
    // an open dataset reads its rows again and stands on the first. An empty list lifts
    // the restriction.
    virtual void SetMasterValues(const std::vector<std::pair<QString, Variant>>& values) = 0;
    // Called once at the start of every run, before anything is opened.
    virtual void BeforeStartReport() {}

protected:
    explicit DataSet(QString className) : Component(std::move(className)) {}
    DataSet(const DataSet&) = default;
};

// Field and parameter types.
enum class FieldType { Unknown, String, Integer, LargeInt, Float, Boolean, Date, Time, DateTime, Blob };

// The value converted to the type (Unknown leaves it; Null stays Null). EReportError when it
// does not convert.
Variant ConvertToFieldType(const Variant& value, FieldType type);

// A table by name.
class CustomTable : public DataSet {
public:
    QString TableName;
    QString IndexName;       // kept for the data access (an index to read in)
    QString IndexFieldNames; // "A;B": the order of the rows

protected:
    explicit CustomTable(QString className) : DataSet(std::move(className)) {}
    CustomTable(const CustomTable&) = default;
};

// A parameter of a query: its value is the report expression when one is given, else the
// fixed value; a detail query's parameter without either takes the master field of its
// name. The value is bound converted to the data type.
struct QueryParam {
    QString Name;
    FieldType DataType = FieldType::Unknown;
    QString Expression;
    Variant Value;
    friend bool operator==(const QueryParam&, const QueryParam&) = default;
};

class CustomQuery : public DataSet {
public:
    // The statement; SetSql runs SqlChanged, which keeps the parameters whose names the
    // statement still has and adds new ones untyped.
    const QString& Sql() const { return sql_; }
    void SetSql(const QString& sql);
    std::vector<QueryParam> Params;
    QueryParam* FindParam(const QString& name);

    // The parameter names of the statement, in order of first use (":name" outside quotes
    // and comments).
    static QStringList ParamNamesOf(const QString& sql);

protected:
    explicit CustomQuery(QString className) : DataSet(std::move(className)) {}
    CustomQuery(const CustomQuery&) = default;
    // The statement changed: the base rebuilds the parameter list; a data access refines
    // it (types of untyped parameters) after calling it.
    virtual void SqlChanged();

private:
    QString sql_;
};

void RegisterDataSetClasses(ObjectRegistry& registry);

} // namespace platform::report
