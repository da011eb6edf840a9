/*
 * Gives reports access to an SQLite database through a connection, a table dataset and a query
 * dataset, and makes both datasets known to the component registry and the script engine. A
 * dataset takes the default connection at its construction and holds it weakly, so
 * SetDefaultReportConnection has to come before the datasets are created and its caller has to
 * keep the connection alive. Parameters and master values pass through FromVariant into bindings,
 * and results come back through ToVariant, guided by the declared column types. Running a query
 * takes place under Timed, which turns an expired deadline into a readable error.
 */
#include "modules/report/KorReportDBComponents.h"

#include <sqlite3.h>

#include <chrono>
#include <cstring>

using namespace platform::report;
namespace sql = platform::sql;

namespace {

// The steady clock does not follow changes of the system time, so a deadline cannot jump. The
// value has a meaning only in comparison with another one from here.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reading pragmas that take an argument; every other pragma with a value is refused.
bool IsReadingPragma(const char* name)
{
    static const char* const reading[] = {"table_info", "table_xinfo", "index_list", "index_info", "index_xinfo",
                                          "foreign_key_list", "foreign_key_check", "integrity_check", "quick_check"};
    for (const char* r : reading)
        if (sqlite3_stricmp(name, r) == 0)
            return true;
    return false;
}

int Authorize(void*, int action, const char* a1, const char* a2, const char*, const char*)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        return !a2 || (a1 && IsReadingPragma(a1)) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
        return a2 && sqlite3_stricmp(a2, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

// Weak, so that being the default does not keep a connection open. As a local static it exists
// from its first use on, whatever the order of global construction.
std::weak_ptr<TReportConnection>& DefaultConnection()
{
    static std::weak_ptr<TReportConnection> connection;
    return connection;
}

// Combines what SQLite stored with what the column declares, since a column may hold values of
// another kind. The order of the tests matters: null comes first, then blobs, then dates stored as
// numbers.
Variant ToVariant(const sql::Value& v, FieldType type)
{
    if (v.IsNull())
        return Variant::Null();
    // Latin-1 maps one byte to one character with the codes 0 to 255, so no byte is lost in the
    // string.
    if (v.IsBlob() || type == FieldType::Blob)
        return Variant(QString::fromLatin1(v.AsBytes()));
    // A number such as 45000.5 in a DATETIME column becomes a date; the text '2023-03-15' in the
    // same column falls through to the end and stays a string.
    if ((type == FieldType::DateTime || type == FieldType::Date || type == FieldType::Time) && !v.IsText())
        return Variant::FromDate(v.AsFloat());
    if (v.IsInteger()) {
        const int64_t i = v.AsInt64();
        if (type == FieldType::Float)
            return Variant(double(i));
        // 2147483647 still becomes a 32-bit integer, 2147483648 a 64-bit one.
        if (i >= INT32_MIN && i <= INT32_MAX)
            return Variant(int32_t(i));
        return Variant(static_cast<long long>(i));
    }
    if (v.IsFloat())
        return Variant(v.AsFloat());
    return Variant(v.AsString());
}

// The counterpart of ToVariant for bindings. References are resolved first; empty and null both
// become SQL NULL. Dates are bound as numbers, the form in which ToVariant recognises them again.
sql::Value FromVariant(const Variant& value)
{
    const Variant v = value.Deref();
    switch (v.VarType()) {
    case VT_EMPTY:
    case VT_NULL: return sql::Value();
    case VT_BOOL: return sql::Value(v.AsBoolean());
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_INT:
    case VT_UINT: return sql::Value(static_cast<long long>(v.AsInt64()));
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DECIMAL:
    case VT_DATE: return sql::Value(v.AsDouble());
    default: return sql::Value(v.AsString());
    }
}

// The time-out of a query as the user reads it.
[[noreturn]] void RaiseTimeout(int seconds)
{
    throw sql::SqlError(QStringLiteral("The query ran longer than its CommandTimeout of %1 seconds").arg(seconds),
                        SQLITE_INTERRUPT, SQLITE_INTERRUPT);
}

// Runs body with a deadline and passes its result on. An interrupt counts as a time-out just when
// the deadline has passed; other errors go on unchanged. Zero seconds set no limit.
template <class F>
auto Timed(TReportConnection& connection, int seconds, F&& body)
{
    // Declared outside the try block, so that the handler can still ask whether the deadline has
    // passed.
    TReportConnection::TTimeout timeout(connection, seconds);
    try {
        return body();
    } catch (const sql::SqlError& e) {
        if (e.Code() == SQLITE_INTERRUPT && timeout.Expired())
            RaiseTimeout(seconds);
        throw;
    }
}

// The returned pointer keeps the connection alive for as long as the caller holds it, so it should
// be kept in a local for the whole operation.
std::shared_ptr<TReportConnection> Live(const std::weak_ptr<TReportConnection>& connection)
{
    std::shared_ptr<TReportConnection> c = connection.lock();
    if (!c)
        throw EReportError(QStringLiteral("The report database is closed"));
    return c;
}

int IndexOf(const QStringList& names, const QString& name)
{
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// ---- the column a parameter is compared with

struct SqlToken {
    // Op covers comparison signs and the words LIKE, GLOB and IS. Other keywords count as Name,
    // like tables and columns.
    enum Kind { Name, Param, Op, Other } What;
    QString Text;
};

// A light scan, enough to find what stands next to a parameter. "t.id = :nr" gives Name t, Other
// ".", Name id, Op "=", Param nr. Comments vanish, and a string literal leaves a token without its
// text, so a colon or a name inside them is not mistaken for a parameter or column.
std::vector<SqlToken> Tokens(const QString& sql)
{
    std::vector<SqlToken> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto nameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            while (i < n && sql[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // A comment without an end swallows the rest of the statement.
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && sql[j] != u'\'')
                ++j;
            // The empty token still separates its neighbours. A doubled quote, as in 'it''s',
            // yields two such tokens, which hide the text just as well.
            tokens.push_back({SqlToken::Other, QString()});
            // Without a closing quote j is n and i becomes n + 1, which ends the outer loop.
            i = j + 1;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            while (j < n && sql[j] != close)
                ++j;
            tokens.push_back({SqlToken::Name, sql.mid(i + 1, j - i - 1)});
            i = j + 1;
        } else if (c == u':' && i + 1 < n && nameChar(sql[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && nameChar(sql[j]))
                ++j;
            tokens.push_back({SqlToken::Param, sql.mid(i + 1, j - i - 1)});
            i = j;
        } else if (nameChar(c)) {
            qsizetype j = i;
            while (j < n && nameChar(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            static const QStringList ops = {QStringLiteral("LIKE"), QStringLiteral("GLOB"), QStringLiteral("IS")};
            tokens.push_back({IndexOf(ops, word) >= 0 ? SqlToken::Op : SqlToken::Name, word});
            i = j;
        } else if (c == u'.') {
            tokens.push_back({SqlToken::Other, QStringLiteral(".")});
            ++i;
        } else if (QStringLiteral("=<>!").contains(c)) {
            // Takes the whole run, so that "<=" or "<>" is one operator and the operand stays
            // directly beside it.
            qsizetype j = i;
            while (j < n && QStringLiteral("=<>!").contains(sql[j]))
                ++j;
            tokens.push_back({SqlToken::Op, sql.mid(i, j - i)});
            i = j;
        } else {
            tokens.push_back({SqlToken::Other, QString(c)});
            ++i;
        }
    }
    return tokens;
}

// Looks at both sides of the parameter, left first, and returns the column without its table. If
// the parameter occurs several times, the first occurrence with a fitting neighbour decides;
// without one the result is empty.
QString ColumnComparedWith(const std::vector<SqlToken>& tokens, const QString& param)
{
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].What != SqlToken::Param || tokens[i].Text.compare(param, Qt::CaseInsensitive) != 0)
            continue;
        // For "t.id = :nr" the token before the operator is already id, so a qualified name needs
        // no extra case on this side.
        if (i >= 2 && tokens[i - 1].What == SqlToken::Op && tokens[i - 2].What == SqlToken::Name)
            return tokens[i - 2].Text;
        // In ":nr = t.id" the name after the operator is the table. The test for the dot rejects
        // it here and leaves it to the next case, which returns id.
        if (i + 2 < tokens.size() && tokens[i + 1].What == SqlToken::Op && tokens[i + 2].What == SqlToken::Name &&
            !(i + 3 < tokens.size() && tokens[i + 3].Text == u"."))
            return tokens[i + 2].Text;
        if (i + 4 < tokens.size() && tokens[i + 1].What == SqlToken::Op && tokens[i + 2].What == SqlToken::Name &&
            tokens[i + 3].Text == u"." && tokens[i + 4].What == SqlToken::Name)
            return tokens[i + 4].Text;
    }
    return QString();
}

// The declared type of a column: the tables the statement names first, then the others.
QString DeclaredTypeOf(sql::Database& db, const std::vector<SqlToken>& tokens, const QString& column)
{
    QStringList tables;
    {
        // The block ends this query before the tables are looked at one by one.
        sql::Query q(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"));
        for (q.Open(); !q.Eof(); q.Next())
            tables << q.AsString(QStringLiteral("name"));
    }
    QStringList named, others;
    for (const QString& t : tables) {
        bool used = false;
        // A table counts as named when any name token equals it, wherever it stands in the
        // statement.
        for (const SqlToken& token : tokens)
            used = used || (token.What == SqlToken::Name && token.Text.compare(t, Qt::CaseInsensitive) == 0);
        (used ? named : others) << t;
    }
    for (const QString& t : named + others) {
        // Preparing is enough to learn the columns and their declarations; the statement is not
        // run. The first table with the column wins, so for a column id found in two tables the
        // one named in the statement comes first.
        sql::Query q(db, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(sql::QuoteIdentifier(t)));
        q.Prepare();
        for (int i = 0; i < q.FieldCount(); ++i)
            if (q.FieldName(i).compare(column, Qt::CaseInsensitive) == 0)
                return q.FieldDeclaredType(i);
    }
    return QString();
}

} // namespace

// ---------------------------------------------------------------------------------------
// The connection

TReportConnection::TReportConnection(const QString& FileName, bool Create) : fileName_(FileName)
{
    sql::OpenOptions options;
    options.Create = Create;
    options.Exclusive = false; // readers such as the sqlite3 tool may look in
    options.FailSafe = false;  // a temporary file: no need to wait for the disk
    options.BusyTimeoutMs = 5000;
    db_ = sql::Database::Open(FileName, options);
    sqlite3* h = db_->Handle();
    // With no slot for attached databases, ATTACH has no room even apart from the authorizer.
    sqlite3_limit(h, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Applies to statements compiled from now on, so it is set before the connection is handed
    // out.
    sqlite3_set_authorizer(h, Authorize, nullptr);
}

TReportConnection::~TReportConnection() { Close(); }

// db_ stays set after closing, so a non-null db_ does not mean an open database.
void TReportConnection::Close()
{
    if (db_)
        db_->Close();
}

namespace {

// A result other than zero makes SQLite abort the running statement with SQLITE_INTERRUPT, the
// code Timed looks for.
int ProgressHandler(void* data)
{
    return static_cast<TReportConnection::TTimeout*>(data)->Expired() ? 1 : 0;
}

} // namespace

// A deadline_ of zero means no limit. Otherwise SQLite holds a pointer to this object until the
// destructor removes it, so the object must stay where it is.
TReportConnection::TTimeout::TTimeout(TReportConnection& Connection, int Seconds) : connection_(Connection)
{
    if (Seconds > 0 && connection_.db_ && connection_.db_->Handle()) {
        // Widened before multiplying, so that a large number of seconds does not overflow an int;
        // 30 seconds add 30000 ms.
        deadline_ = NowMs() + qint64(Seconds) * 1000;
        sqlite3_progress_handler(connection_.db_->Handle(), 1000, ProgressHandler, this);
    }
}

// The handler has to go before the object does, or SQLite would call into a destroyed one. It is
// removed only if a deadline was set.
TReportConnection::TTimeout::~TTimeout()
{
    if (deadline_ && connection_.db_ && connection_.db_->Handle())
        sqlite3_progress_handler(connection_.db_->Handle(), 0, nullptr, nullptr);
}

bool TReportConnection::TTimeout::Expired() const { return deadline_ && NowMs() > deadline_; }

// Datasets that exist already keep the connection they were created with.
void SetDefaultReportConnection(const std::shared_ptr<TReportConnection>& Connection)
{
    DefaultConnection() = Connection;
}

std::shared_ptr<TReportConnection> DefaultReportConnection() { return DefaultConnection().lock(); }

// Searches for parts of the declaration, and the order decides between several hits. Dates come
// first, so DATETIME and TIMESTAMP are recognised; VARCHAR(20) gives String, DOUBLE PRECISION
// gives Float, and DECIMAL(10,2) stays Unknown.
FieldType FieldTypeOfDeclaration(const QString& Declared)
{
    const QString t = Declared.toUpper();
    if (t.isEmpty())
        return FieldType::Unknown;
    if (t.contains(QLatin1String("DATE")) || t.contains(QLatin1String("TIME")))
        return FieldType::DateTime;
    if (t.contains(QLatin1String("INT")))
        return FieldType::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return FieldType::String;
    if (t.contains(QLatin1String("BLOB")))
        return FieldType::Blob;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return FieldType::Float;
    return FieldType::Unknown;
}

// ---------------------------------------------------------------------------------------
// Tables

TReportDBTable::TReportDBTable() : CustomTable(QStringLiteral("TReportDBTable")), connection_(DefaultReportConnection()) {}

TReportDBTable::~TReportDBTable() = default;

// The open table is not copied: a clone shares the connection and the master values but starts
// closed.
TReportDBTable::TReportDBTable(const TReportDBTable& Other)
    : CustomTable(Other), connection_(Other.connection_), master_(Other.master_)
{
}

std::unique_ptr<Component> TReportDBTable::Clone() const { return std::make_unique<TReportDBTable>(*this); }

std::shared_ptr<TReportConnection> TReportDBTable::Connection() const { return Live(connection_); }

void TReportDBTable::Open()
{
    std::shared_ptr<TReportConnection> connection = Connection();
    table_ = std::make_unique<sql::Table>(connection->Db(), TableName, true);
    // "a;b" sorts by a, then by b; empty parts, as in "a;;b", are dropped.
    table_->SetOrderBy(IndexFieldNames.split(u';', Qt::SkipEmptyParts));
    // Set before opening, so that the first rows read are already those of the master record.
    ApplyRestriction();
    table_->Open();
}

void TReportDBTable::Close()
{
    if (table_)
        table_->Close();
}

// Turns the master values into a filter with bound parameters. For Customer = 7 and Pos = null it
// is Customer = :m0 AND Pos IS NULL, with the column names quoted. NULL needs its own form because
// "= NULL" is not true for any row.
void TReportDBTable::ApplyRestriction()
{
    QStringList conditions;
    for (size_t i = 0; i < master_.size(); ++i) {
        const QString column = sql::QuoteIdentifier(master_[i].first);
        if (master_[i].second.IsNull() || master_[i].second.IsEmpty())
            conditions << column + QStringLiteral(" IS NULL");
        else
            conditions << QStringLiteral("%1 = :m%2").arg(column).arg(i);
    }
    table_->SetFilter(conditions.join(QStringLiteral(" AND ")));
    // Must skip the same entries as the loop above, which gave them no parameter. Numbering by
    // position keeps the names equal in both loops, even with gaps.
    for (size_t i = 0; i < master_.size(); ++i)
        if (!master_[i].second.IsNull() && !master_[i].second.IsEmpty())
            table_->BindFilter(QStringLiteral("m%1").arg(i), FromVariant(master_[i].second));
}

// A closed table just remembers the values for its next Open. An open one is filtered anew and put
// on its first row.
void TReportDBTable::SetMasterValues(const std::vector<std::pair<QString, Variant>>& Values)
{
    master_ = Values;
    if (!Active())
        return;
    ApplyRestriction();
    table_->Refresh();
    table_->First();
}

void TReportDBTable::First()
{
    if (Active())
        table_->First();
}

void TReportDBTable::Next()
{
    if (Active())
        table_->Next();
}

// A closed dataset counts as being at its end, so a loop that runs until Eof stops at once.
bool TReportDBTable::Eof() const { return !Active() || table_->Eof(); }

// Asks for table_, not for Active, because the table object is kept by Close.
int TReportDBTable::FieldCount() const { return table_ ? int(table_->Columns().size()) : 0; }

QString TReportDBTable::FieldName(int Index) const { return table_ ? table_->Columns().value(Index) : QString(); }

Variant TReportDBTable::Value(const QString& Field) const
{
    if (!Active())
        throw EReportError(QStringLiteral("Dataset \"%1\" is not open").arg(EffectiveUserName()));
    // The field is looked up before the end is tested, so a wrong name is reported for an empty
    // table too.
    const int i = IndexOf(table_->Columns(), Field);
    if (i < 0)
        throw EReportError(QStringLiteral("Field \"%1\" not found in \"%2\"").arg(Field, EffectiveUserName()));
    if (table_->Eof())
        return Variant::Null();
    return ToVariant(table_->Field(Field), FieldTypeOfDeclaration(table_->ColumnTypes().value(i)));
}

// Unlike Value, this gives an empty array for a closed dataset. Text comes back as UTF-8.
QByteArray TReportDBTable::Bytes(const QString& Field) const
{
    if (!Active() || table_->Eof())
        return QByteArray();
    const sql::Value v = table_->Field(Field);
    return v.IsBlob() ? v.AsBytes() : v.AsString().toUtf8();
}

// ---------------------------------------------------------------------------------------
// Queries

TReportDBQuery::TReportDBQuery() : CustomQuery(QStringLiteral("TReportDBQuery")), connection_(DefaultReportConnection()) {}

TReportDBQuery::~TReportDBQuery() = default;

// The compiled statement is not copied; the clone prepares its own at the first Open or ExecSQL.
TReportDBQuery::TReportDBQuery(const TReportDBQuery& Other)
    : CustomQuery(Other), CommandTimeout(Other.CommandTimeout), connection_(Other.connection_), master_(Other.master_)
{
}

std::unique_ptr<Component> TReportDBQuery::Clone() const { return std::make_unique<TReportDBQuery>(*this); }

std::shared_ptr<TReportConnection> TReportDBQuery::Connection() const { return Live(connection_); }

// Drops the compiled statement and derives missing parameter types from the database: in "WHERE id
// = :nr" with id declared INTEGER, nr becomes Integer. Types already set are left alone.
void TReportDBQuery::SqlChanged()
{
    CustomQuery::SqlChanged();
    query_.reset();
    std::shared_ptr<TReportConnection> connection = connection_.lock();
    // Without a connection the types stay as they are; no error is raised, so the SQL can be set
    // before a database is there.
    if (!connection)
        return;
    const std::vector<SqlToken> tokens = Tokens(Sql());
    for (QueryParam& p : Params) {
        if (p.DataType != FieldType::Unknown)
            continue;
        const QString column = ColumnComparedWith(tokens, p.Name);
        if (!column.isEmpty())
            p.DataType = FieldTypeOfDeclaration(DeclaredTypeOf(connection->Db(), tokens, column));
    }
}

void TReportDBQuery::BeforeStartReport() { SetSql(Sql()); }

// Compiles the statement if needed and binds all parameters afresh. Open and ExecSQL both rely on
// it.
void TReportDBQuery::Prepare(TReportConnection& Connection)
{
    // The compiled statement is used again until SqlChanged drops it or the database is another
    // one. types_ is filled along with it, so its indexes match the fields.
    if (!query_ || &query_->Db() != &Connection.Db()) {
        query_ = std::make_unique<sql::Query>(Connection.Db(), Sql());
        query_->Prepare();
        types_.clear();
        for (int i = 0; i < query_->FieldCount(); ++i)
            types_ << query_->FieldDeclaredType(i);
    }
    // SQLite refuses to bind to a statement that is still running, so it is closed first.
    query_->Close();
    query_->ClearBindings();
    for (const QueryParam& p : Params) {
        Variant value = p.Value;
        // A master field fills in just for a parameter that has neither a value nor an expression
        // of its own. Names are compared without regard to case; the last match wins.
        if (value.IsEmpty() && p.Expression.trimmed().isEmpty())
            for (const auto& [field, masterValue] : master_)
                if (field.compare(p.Name, Qt::CaseInsensitive) == 0)
                    value = masterValue;
        query_->Bind(p.Name, FromVariant(ConvertToFieldType(value, p.DataType)));
    }
}

void TReportDBQuery::Open()
{
    std::shared_ptr<TReportConnection> connection = Connection();
    Prepare(*connection);
    Timed(*connection, CommandTimeout, [&] { query_->Open(); });
    started_ = false;
}

// SQLite computes rows as they are fetched, so moving on can take as long as opening. The time
// limit therefore counts anew for a single step, not for the whole walk.
void TReportDBQuery::Step(bool First)
{
    std::shared_ptr<TReportConnection> connection = Connection();
    Timed(*connection, CommandTimeout, [&] {
        if (First) {
            query_->Close();
            query_->Open();
        } else {
            query_->Next();
        }
    });
}

void TReportDBQuery::Close()
{
    if (query_)
        query_->Close();
}

void TReportDBQuery::First()
{
    if (!Active())
        return;
    // Open stands on the first row already; walking again runs the statement again.
    if (started_)
        Step(true);
    started_ = false;
}

void TReportDBQuery::Next()
{
    if (!Active())
        return;
    // Tells First that the query has left its first row and must be run again.
    started_ = true;
    Step(false);
}

bool TReportDBQuery::Eof() const { return !Active() || query_->Eof(); }

int TReportDBQuery::FieldCount() const { return query_ ? query_->FieldCount() : 0; }

QString TReportDBQuery::FieldName(int Index) const { return query_ ? query_->FieldName(Index) : QString(); }

Variant TReportDBQuery::Value(const QString& Field) const
{
    if (!Active())
        throw EReportError(QStringLiteral("Dataset \"%1\" is not open").arg(EffectiveUserName()));
    // As in the table, a wrong field name is reported even when there is no row.
    const int i = query_->FieldIndex(Field);
    if (i < 0)
        throw EReportError(QStringLiteral("Field \"%1\" not found in \"%2\"").arg(Field, EffectiveUserName()));
    if (query_->Eof())
        return Variant::Null();
    return ToVariant(query_->Field(i), FieldTypeOfDeclaration(types_.value(i)));
}

// A closed query, a missing row and an unknown field all give an empty array here, where Value
// would throw for the first and the last.
QByteArray TReportDBQuery::Bytes(const QString& Field) const
{
    if (!Active() || query_->Eof() || query_->FieldIndex(Field) < 0)
        return QByteArray();
    const sql::Value v = query_->Field(Field);
    return v.IsBlob() ? v.AsBytes() : v.AsString().toUtf8();
}

// Opening again binds the new values; the compiled statement is kept.
void TReportDBQuery::SetMasterValues(const std::vector<std::pair<QString, Variant>>& Values)
{
    master_ = Values;
    if (Active())
        Open();
}

int TReportDBQuery::ExecSQL()
{
    std::shared_ptr<TReportConnection> connection = Connection();
    Prepare(*connection);
    return Timed(*connection, CommandTimeout, [&] { return query_->ExecSQL(); });
}

// ---------------------------------------------------------------------------------------
// Script members

void TFunctions::Register(platform::script::ScriptEngine& Engine, Report&)
{
    using platform::script::ScriptCall;
    // The handlers capture the engine by pointer and run long after this call, so the engine must
    // live as long as they can be called.
    platform::script::ScriptEngine* engine = &Engine;
    // The instance is the SQL layer's table itself, not the report component. Names are compared
    // in upper case, and a null instance or an unknown name yields 0.
    platform::script::ScriptClass& adoTable =
        Engine.AddClass(QStringLiteral("TADOTable"), QStringLiteral("TObject"), [](ScriptCall& call) -> Variant {
            auto* table = static_cast<sql::Table*>(call.Instance);
            if (!table)
                return Variant(int32_t(0));
            if (call.Name == u"TABLENAME")
                return Variant(table->TableName());
            if (call.Name == u"RECORDCOUNT")
                return Variant(int32_t(table->Active() ? table->RecordCount() : 0));
            return Variant(int32_t(0));
        });
    adoTable.AddProperty(QStringLiteral("TableName"), QStringLiteral("String"), true)
        .AddProperty(QStringLiteral("RecordCount"), QStringLiteral("Integer"), true);
    platform::script::ScriptClass& adoQuery =
        Engine.AddClass(QStringLiteral("TADOQuery"), QStringLiteral("TObject"), [](ScriptCall& call) -> Variant {
            auto* query = static_cast<sql::Query*>(call.Instance);
            if (query && call.Name == u"SQL")
                return Variant(query->Sql());
            return Variant(int32_t(0));
        });
    adoQuery.AddProperty(QStringLiteral("SQL"), QStringLiteral("String"), true);
    const platform::script::ScriptClass* tableClass = &adoTable;
    const platform::script::ScriptClass* queryClass = &adoQuery;
    // Serves both dataset classes; the cast finds out which one is meant. It keeps pointers to the
    // two classes above, so those must be added first and stay in place.
    auto handler = [engine, tableClass, queryClass](ScriptCall& call) -> Variant {
        auto* object = static_cast<Component*>(call.Instance);
        if (auto* table = dynamic_cast<TReportDBTable*>(object)) {
            if (call.Name == u"TABLE" && call.CallKind == ScriptCall::Kind::GetProperty) {
                // Reading Table opens a dataset that has no table object yet. One that was opened
                // and closed still has it and is not opened again.
                if (!table->Table() && !table->TableName.isEmpty())
                    table->Open();
                return table->Table() ? engine->ObjectRef(*tableClass, table->Table()) : Variant(int32_t(0));
            }
        } else if (auto* query = dynamic_cast<TReportDBQuery*>(object)) {
            if (call.Name == u"EXECSQL" && call.CallKind == ScriptCall::Kind::Method) {
                query->ExecSQL();
                return Variant();
            }
            // Reading Query prepares nothing: a query without a statement object yet gives 0.
            if (call.Name == u"QUERY" && call.CallKind == ScriptCall::Kind::GetProperty)
                return query->Query() ? engine->ObjectRef(*queryClass, query->Query()) : Variant(int32_t(0));
        }
        return Variant(int32_t(0));
    };
    Engine.AddClass(QStringLiteral("TReportDBTable"), QStringLiteral("TfrxCustomTable"), handler)
        .AddProperty(QStringLiteral("Table"), QStringLiteral("TADOTable"), true);
    Engine.AddClass(QStringLiteral("TReportDBQuery"), QStringLiteral("TfrxCustomQuery"), handler)
        .AddMethod(QStringLiteral("procedure ExecSQL"))
        .AddProperty(QStringLiteral("Query"), QStringLiteral("TADOQuery"), true);
}

void TFunctions::Unregister(platform::script::ScriptEngine& Engine)
{
    // The dataset classes go first, since their handler refers to the other two.
    for (const char* name : {"TReportDBTable", "TReportDBQuery", "TADOTable", "TADOQuery"})
        Engine.RemoveClass(QLatin1String(name));
}

// ---------------------------------------------------------------------------------------
// Registration

namespace {

// The registry receives the module as a bare pointer, so functions has to outlive its
// registration; both callers pass objects of static duration.
void RegisterClasses(ObjectRegistry& registry, ScriptModule* functions)
{
    ClassInfo table;
    table.ClassName = QStringLiteral("TReportDBTable");
    table.Ancestor = QStringLiteral("TfrxCustomTable");
    table.Description = QStringLiteral("ReportDBTable");
    table.Kind = ComponentKind::DataSet;
    table.Create = [] { return std::make_unique<TReportDBTable>(); };
    registry.Register(std::move(table));
    ClassInfo query;
    query.ClassName = QStringLiteral("TReportDBQuery");
    query.Ancestor = QStringLiteral("TfrxCustomQuery");
    query.Description = QStringLiteral("ReportDBQuery");
    query.Kind = ComponentKind::DataSet;
    query.Create = [] { return std::make_unique<TReportDBQuery>(); };
    PropertyInfo timeout = MakeProperty<TReportDBQuery>(
        QStringLiteral("CommandTimeout"), PropertyKind::Integer,
        [](const TReportDBQuery& q) { return Variant(int32_t(q.CommandTimeout)); },
        [](TReportDBQuery& q, const Variant& v) { q.CommandTimeout = v.AsInteger(); });
    // 0 switches the limit off, in line with TTimeout, which ignores values that are not positive;
    // 86400 seconds are one day.
    timeout.Min = 0;
    timeout.Max = 86400;
    query.Properties.push_back(timeout);
    registry.Register(std::move(query));
    registry.AddScriptModule(functions);
}

// The registration in the library's registry, taken back when the library goes.
struct TGlobalRegistration {
    TFunctions Functions;
    ObjectRegistry& Registry = ObjectRegistry::Global();
    TGlobalRegistration() { RegisterClasses(Registry, &Functions); }
    ~TGlobalRegistration()
    {
        // The destructor body runs before the members are destroyed, so the module is taken out
        // while it still exists.
        Registry.RemoveScriptModule(&Functions);
        Registry.Unregister(QStringLiteral("TReportDBTable"));
        Registry.Unregister(QStringLiteral("TReportDBQuery"));
    }
};

} // namespace

void RegisterReportDBComponents(ObjectRegistry& Registry)
{
    // The first call fills the global registry, whichever one is passed. A call for the global
    // registry itself then has nothing left to do, which avoids a second registration.
    static TGlobalRegistration global;
    if (&Registry == &global.Registry)
        return;
    static TFunctions functions;
    RegisterClasses(Registry, &functions);
}
