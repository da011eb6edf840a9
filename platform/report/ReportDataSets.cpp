/*
 * Supplies the parts of a dataset that do not depend on a database: master links, field lookup,
 * conversion of values and the parameter list of a query. The data access provides the rows
 * through the virtual methods, and the helpers here build on FieldCount, FieldName and Value.
 * Setting the SQL of a query scans the statement for parameter names and rebuilds Params, keeping
 * what was entered for a name that is still there. RegisterDataSetClasses publishes the abstract
 * classes, so that templates reach their members by name and a module can derive its own tables
 * and queries from them.
 */
#include "platform/report/ReportDataSets.h"

#include <cmath>

namespace platform::report {

// "A=B;C" gives the pairs (A, B) and (C, C), since a part without "=" names the same field on both
// sides. A part with one side blank, such as "A=", is dropped.
std::vector<std::pair<QString, QString>> DataSet::MasterLinks() const
{
    std::vector<std::pair<QString, QString>> links;
    for (const QString& part : MasterFields.split(u';', Qt::SkipEmptyParts)) {
        const QString detail = part.section(u'=', 0, 0).trimmed();
        const QString master = part.contains(u'=') ? part.section(u'=', 1).trimmed() : detail;
        if (!detail.isEmpty() && !master.isEmpty())
            links.emplace_back(detail, master);
    }
    return links;
}

// Fits fields whose value is text. A blob's value carries its bytes as Latin-1 characters, and
// byte E9 would leave here as the two bytes C3 A9, so a dataset with blob fields has to override
// this.
QByteArray DataSet::Bytes(const QString& field) const
{
    const Variant v = Value(field);
    return v.IsNull() || v.IsEmpty() ? QByteArray() : v.AsString().toUtf8();
}

// Ignores case, as FindParam does for parameter names.
bool DataSet::HasField(const QString& field) const
{
    for (int i = 0; i < FieldCount(); ++i)
        if (FieldName(i).compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList DataSet::FieldNames() const
{
    QStringList names;
    for (int i = 0; i < FieldCount(); ++i)
        names << FieldName(i);
    return names;
}

// Null, empty and untyped values come back before any conversion, so a missing value does not turn
// into 0 or an empty text.
Variant ConvertToFieldType(const Variant& value, FieldType type)
{
    const Variant v = value.Deref();
    if (v.IsNull() || v.IsEmpty() || type == FieldType::Unknown)
        return v;
    try {
        switch (type) {
        case FieldType::String: return Variant(v.AsString());
        case FieldType::Integer: return Variant(v.AsInteger());
        case FieldType::LargeInt: return Variant(static_cast<long long>(v.AsInt64()));
        case FieldType::Float: return Variant(v.AsDouble());
        case FieldType::Boolean: return Variant(v.AsBoolean());
        // A date value counts days, with the time of day as its fraction: 45000.75 gives 45000 as
        // Date and 0.75, which is 18:00, as Time.
        case FieldType::Date: return Variant::FromDate(std::floor(v.AsDate()));
        case FieldType::Time: {
            const double d = v.AsDate();
            return Variant::FromDate(d - std::floor(d));
        }
        case FieldType::DateTime: return Variant::FromDate(v.AsDate());
        case FieldType::Blob: return v;
        case FieldType::Unknown: break;
        }
    } catch (const EVariantError& e) {
        // Gives callers the engine's own exception type for a value that does not convert.
        throw EReportError(e.Message());
    }
    return v;
}

// ---------------------------------------------------------------------------------------
// Queries

void CustomQuery::SetSql(const QString& sql)
{
    sql_ = sql;
    // sql_ must already hold the new text, because SqlChanged scans it.
    SqlChanged();
}

QueryParam* CustomQuery::FindParam(const QString& name)
{
    for (QueryParam& p : Params)
        if (p.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// The new list is built beside the old one, because FindParam still searches Params during the
// loop. Going from ":a :b" to ":b :c" drops a, keeps b with its type, expression and value, and
// adds c untyped. Pointers returned by FindParam before this are invalid afterwards.
void CustomQuery::SqlChanged()
{
    std::vector<QueryParam> params;
    for (const QString& name : ParamNamesOf(sql_)) {
        if (QueryParam* old = FindParam(name))
            params.push_back(*old);
        else
            params.push_back({name, FieldType::Unknown, QString(), Variant()});
    }
    Params = std::move(params);
}

// One pass over the text that jumps over quoted parts, bracketed names and comments. "x = :Id and
// y = ':no' and z = :ID" gives just Id: the second name is inside quotes and the third differs
// only in case.
QStringList CustomQuery::ParamNamesOf(const QString& sql)
{
    QStringList names;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto isName = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n && sql[j] != close)
                ++j;
            // Without a closing quote j stops at n, so i becomes n + 1 and the loop ends.
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u':' && i + 1 < n && isName(sql[i + 1]) && !(i > 0 && sql[i - 1] == u':')) {
            // A colon that follows another colon does not get here, so a cast such as "a::int"
            // yields no parameter.
            qsizetype j = i + 1;
            while (j < n && isName(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            bool seen = false;
            for (const QString& s : names)
                seen = seen || s.compare(name, Qt::CaseInsensitive) == 0;
            if (!seen)
                names << name;
            i = j;
        } else {
            ++i;
        }
    }
    return names;
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// Binds a property to a text member through a member pointer. The accessors cast the component to
// DataSet unchecked, so the property belongs to classes derived from it.
PropertyInfo SetText(const QString& name, QString DataSet::* member)
{
    PropertyInfo p = MakeProperty<DataSet>(
        name, PropertyKind::String, [member](const DataSet& o) { return Variant(o.*member); },
        [member](DataSet& o, const Variant& v) { o.*member = v.AsString(); });
    p.MaxLength = 1024;
    return p;
}

PropertyInfo TableText(const QString& name, QString CustomTable::* member)
{
    PropertyInfo p = MakeProperty<CustomTable>(
        name, PropertyKind::String, [member](const CustomTable& o) { return Variant(o.*member); },
        [member](CustomTable& o, const Variant& v) { o.*member = v.AsString(); });
    p.MaxLength = 1024;
    return p;
}

} // namespace

// None of the three classes gets a Create function, so they count as abstract and serve as
// ancestors that pass their properties on.
void RegisterDataSetClasses(ObjectRegistry& registry)
{
    {
        ClassInfo set;
        set.ClassName = QStringLiteral("TfrxDataSet");
        set.Ancestor = QStringLiteral("TfrxComponent");
        set.Description = QStringLiteral("Dataset");
        set.Kind = ComponentKind::DataSet;
        set.Properties = {
            SetText(QStringLiteral("UserName"), &DataSet::UserName),
            SetText(QStringLiteral("Filter"), &DataSet::Filter),
            SetText(QStringLiteral("Master"), &DataSet::MasterName),
            SetText(QStringLiteral("MasterFields"), &DataSet::MasterFields),
        };
        registry.Register(std::move(set));
    }
    {
        ClassInfo table;
        table.ClassName = QStringLiteral("TfrxCustomTable");
        table.Ancestor = QStringLiteral("TfrxDataSet");
        table.Description = QStringLiteral("Table");
        table.Kind = ComponentKind::DataSet;
        table.Properties = {
            TableText(QStringLiteral("TableName"), &CustomTable::TableName),
            TableText(QStringLiteral("IndexName"), &CustomTable::IndexName),
            TableText(QStringLiteral("IndexFieldNames"), &CustomTable::IndexFieldNames),
        };
        registry.Register(std::move(table));
    }
    {
        ClassInfo query;
        query.ClassName = QStringLiteral("TfrxCustomQuery");
        query.Ancestor = QStringLiteral("TfrxDataSet");
        query.Description = QStringLiteral("Query");
        query.Kind = ComponentKind::DataSet;
        // The setter goes through SetSql so that Params follows the statement; writing the text
        // alone would leave the old parameters in place.
        PropertyInfo sql = MakeProperty<CustomQuery>(
            QStringLiteral("SQL"), PropertyKind::Text, [](const CustomQuery& o) { return Variant(o.Sql()); },
            [](CustomQuery& o, const Variant& v) { o.SetSql(v.AsString()); });
        sql.MaxLength = 1 << 20;
        query.Properties.push_back(sql);
        registry.Register(std::move(query));
    }
}

} // namespace platform::report
