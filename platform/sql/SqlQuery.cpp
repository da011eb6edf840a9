/*
 * Runs one SQL statement on a connection. The lines of text are joined and prepared at first use,
 * taking an idle statement of the same text from the connection when it has one. Parameters are
 * bound by name; then Open and Next walk the rows that Field reads, or ExecSQL runs everything in
 * one call. stmt_, active_ and eof_ carry the state between these calls, and changing the text
 * drops the statement with its bindings. Each query is entered in its connection's queries_, and
 * Detach cuts it off, after which using the connection raises SqlError.
 */
#include "platform/sql/SqlQuery.h"

#include <QStringEncoder>
#include <QSysInfo>

#include <sqlite3.h>

#include <cstring>

namespace platform::sql {

namespace {

// Covers bits 7 to 15 of each of four units, so any unit from 0x80 up leaves a bit standing:
// 0x00E9 gives 0x0080, while 0x0041 gives 0.
constexpr uint64_t NonAsciiUnits = 0xFF80FF80FF80FF80u;

// Whether every UTF-16 unit is ASCII, four units at a time.
bool IsAscii(const char16_t* u, qsizetype n)
{
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        // Copied rather than read through a cast pointer, as the text need not be aligned for a
        // 64-bit read.
        std::memcpy(&w, u + i, sizeof w);
        if (w & NonAsciiUnits)
            return false;
    }
    for (; i < n; ++i) {
        if (u[i] >= 0x80)
            return false;
    }
    return true;
}

// ASCII units are their own UTF-8 bytes: each keeps its low byte.
void NarrowAscii(const char16_t* u, qsizetype n, char* out)
{
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, u + i, sizeof w);
        // On a little-endian machine "ABCD" loads as 0x0044004300420041; the shifts close the gaps
        // to 0x44434241, which is stored as the bytes 41 42 43 44.
        const auto bytes = uint32_t((w & 0xFFu) | ((w >> 8) & 0xFF00u) | ((w >> 16) & 0xFF0000u) |
                                    ((w >> 24) & 0xFF000000u));
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            std::memcpy(out + i, &bytes, sizeof bytes);
        } else {
            // Here the first unit sits in the top bits of the word, so the packed value would come
            // out in the wrong order.
            for (int k = 0; k < 4; ++k)
                out[i + k] = char(u[i + k]);
        }
    }
    for (; i < n; ++i)
        out[i] = char(u[i]);
}

bool SameName(const QString& a, const QString& b)
{
    // Strings sharing one buffer are equal without comparing their units. Case counts.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

Query::Query(Database& db, const QString& sql) : db_(&db)
{
    // Only registers and keeps the text; a mistake in the SQL shows at the first Prepare.
    db.queries_.insert(this);
    if (!sql.isEmpty())
        lines_ << sql;
}

Query::~Query()
{
    // Must come before leaving queries_, while db_ can still take the statement back. After Detach
    // both steps have nothing to do.
    Unprepare();
    if (db_)
        db_->queries_.erase(this);
}

void Query::Unprepare()
{
    // The statement goes first, because its text bindings point into texts_, which is emptied
    // below.
    if (stmt_) {
        if (db_ && db_->Handle())
            db_->GiveStatement(preparedSql_, stmt_);
        else
            sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    indexed_ = false;
    ForgetParams();
    texts_.clear();
    preparedSql_.clear();
}

void Query::ForgetParams()
{
    // Positions belong to one prepared statement; another text may number the same names
    // differently.
    params_.clear();
    paramPosition_.clear();
    nextParam_ = 0;
}

void Query::Detach()
{
    // Finalised instead of given back to the idle statements: SQLite does not close a connection
    // that still has statements. The SQL text stays readable.
    if (stmt_)
        sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    active_ = false;
    eof_ = true;
    db_ = nullptr;
    ForgetParams();
    texts_.clear();
}

Database& Query::Conn() const
{
    if (!db_ || !db_->Handle())
        throw SqlError(QStringLiteral("Database is closed"));
    return *db_;
}

void Query::SetSql(const QString& sql)
{
    Clear();
    // An empty text adds no line, so a following AddLine does not begin with a line break.
    if (!sql.isEmpty())
        lines_ << sql;
}

void Query::AddLine(const QString& line)
{
    // Values bound so far are lost, so add all lines before binding.
    Unprepare();
    active_ = false;
    eof_ = true;
    fieldIndex_.clear();
    indexed_ = false;
    lines_ << line;
}

void Query::Clear()
{
    Unprepare();
    active_ = false;
    eof_ = true;
    fieldIndex_.clear();
    indexed_ = false;
    lines_.clear();
}

QString Query::Sql() const
{
    // The joined text is also the key for idle statements, so the same SQL split into other lines
    // is prepared separately.
    return lines_.join(QStringLiteral("\r\n"));
}

void Query::Prepare()
{
    if (stmt_)
        return;
    Database& db = Conn();
    const QString sql = Sql();
    // A statement found here was prepared from this very text, so compiling and the check of the
    // tail are skipped.
    if ((stmt_ = db.TakeStatement(sql))) {
        preparedSql_ = sql;
        indexed_ = false;
        return;
    }
    const void* tail = nullptr;
    // The length is in bytes, two per UTF-16 unit. tail receives the place where the first
    // statement ends.
    const int rc = sqlite3_prepare16_v2(db.Handle(), sql.utf16(), int(sql.size() * 2), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        stmt_ = nullptr;
        db.RaiseError(rc, sql);
    }
    // SQLite reports success without a statement for text that is blank or only a comment.
    if (!stmt_)
        throw SqlError(QStringLiteral("Empty SQL statement"), SQLITE_MISUSE, SQLITE_MISUSE, sql);
    // One statement per query: whatever follows would otherwise be dropped unseen.
    if (tail) {
        const auto* end = reinterpret_cast<const QChar*>(sql.utf16()) + sql.size();
        for (const auto* c = static_cast<const QChar*>(tail); c < end; ++c) {
            // "DELETE FROM T; ;" passes, "DELETE FROM T; SELECT 1" is refused, and so is a comment
            // after the semicolon.
            if (!c->isSpace() && *c != u';') {
                sqlite3_finalize(stmt_);
                stmt_ = nullptr;
                throw SqlError(QStringLiteral("Only one SQL statement allowed per query"), SQLITE_MISUSE,
                               SQLITE_MISUSE, sql);
            }
        }
    }
    preparedSql_ = sql;
    indexed_ = false;
}

// The names of the fields, made when a field is first asked for by name: many statements
// are only read by position, and a wide row's names cost more than reading it.
void Query::IndexFields() const
{
    fieldIndex_.clear();
    indexed_ = true;
    if (!stmt_)
        return;
    const int n = sqlite3_column_count(stmt_);
    exactIndex_.clear();
    for (int i = 0; i < n; ++i) {
        const QString exact = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(stmt_, i)));
        const QString name = exact.toUpper();
        // Of columns with the same name the leftmost wins, as with two ID columns in a join. With
        // "Id" before "ID", both spellings lead to the first.
        if (!fieldIndex_.contains(name)) {
            fieldIndex_.insert(name, i);
            exactIndex_.insert(exact, i);
        }
    }
}

int Query::ParamIndex(const QString& name)
{
    Prepare();
    // A statement bound many times looks its names up once, and in the order of the last
    // run mostly not even that: the name after the last one, or the first, is the one.
    if (nextParam_ < params_.size() && SameName(params_[nextParam_].name, name))
        return params_[nextParam_++].index;
    // With A, B and C bound in order, nextParam_ stands at 3 after a run; A then matches the front
    // and sets it to 1, and B and C match directly.
    if (!params_.empty() && SameName(params_.front().name, name)) {
        nextParam_ = 1;
        return params_.front().index;
    }
    if (const auto it = paramPosition_.constFind(name); it != paramPosition_.constEnd()) {
        nextParam_ = it.value() + 1;
        return params_[it.value()].index;
    }
    // Names work with or without the colon. An unknown name gives 0, which is remembered too, so
    // asking again costs no search.
    const QString key = name.startsWith(u':') ? name : u':' + name;
    const int index = sqlite3_bind_parameter_index(stmt_, key.toUtf8().constData());
    paramPosition_.insert(name, params_.size());
    params_.push_back({name, index});
    nextParam_ = params_.size();
    return index;
}

bool Query::HasParam(const QString& name)
{
    return ParamIndex(name) > 0;
}

void Query::Bind(const QString& name, const Value& value)
{
    const int index = ParamIndex(name);
    if (index <= 0)
        throw SqlError(QStringLiteral("Parameter %1 not found").arg(name), SQLITE_RANGE, SQLITE_RANGE, Sql());
    // SQLite refuses to bind to a statement that is being walked. The rows end here and Open must
    // be called again; the other bindings stay.
    if (active_)
        Close();
    int rc = SQLITE_OK;
    switch (value.v_.index()) {
    case 0:
        rc = sqlite3_bind_null(stmt_, index);
        break;
    case 1:
        rc = sqlite3_bind_int64(stmt_, index, std::get<int64_t>(value.v_));
        break;
    case 2:
        rc = sqlite3_bind_double(stmt_, index, std::get<double>(value.v_));
        break;
    case 3: {
        const QString& s = std::get<QString>(value.v_);
        const auto* units = reinterpret_cast<const char16_t*>(s.constData());
        // Passing -1 reads the limit without changing it. A unit needs at most three bytes of
        // UTF-8, so 100 units surely fit a limit of 300; a longer text goes to CheckStorableText
        // even when it is ASCII.
        const int limit = sqlite3_limit(Conn().Handle(), SQLITE_LIMIT_LENGTH, -1);
        // Checked before the buffer is touched: a refused text leaves the value bound before.
        const bool ascii = (limit < 0 || qint64(s.size()) * 3 <= qint64(limit)) && IsAscii(units, s.size());
        if (!ascii)
            CheckStorableText(s, limit);
        // Bound as the UTF-8 the album stores, kept here until bound anew: the engine
        // neither copies nor converts it again.
        if (texts_.size() < size_t(index))
            texts_.resize(size_t(sqlite3_bind_parameter_count(stmt_)));
        // The buffer of the parameter is reused: no allocation for a text that fits it.
        QByteArray& text = texts_[size_t(index - 1)];
        if (ascii) {
            text.resize(s.size());
            NarrowAscii(units, s.size(), text.data());
        } else {
            // Room for the worst case, then cut to what was written: a lone "é" reserves three
            // bytes and keeps two.
            text.resize(s.size() * 3);
            QStringEncoder encoder(QStringEncoder::Utf8);
            text.truncate(encoder.appendToBuffer(text.data(), s) - text.constData());
        }
        rc = sqlite3_bind_text(stmt_, index, text.constData(), int(text.size()), SQLITE_STATIC);
        break;
    }
    case 4: {
        const QByteArray& b = std::get<QByteArray>(value.v_);
        // Copied by the engine, since the caller's Value may be gone before the statement runs.
        rc = sqlite3_bind_blob(stmt_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK) {
        sqlite3_bind_null(stmt_, index); // nothing of a refused value stays bound
        Conn().RaiseError(rc, Sql());
    }
}

void Query::ClearBindings()
{
    if (stmt_) {
        if (active_)
            Close();
        // The bindings go before the buffers they point to.
        sqlite3_clear_bindings(stmt_);
        texts_.clear();
    }
}

void Query::Step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        eof_ = false;
        return;
    }
    // After the last row active_ stays true with eof_ set, so an empty result counts as open but
    // has no current row.
    eof_ = true;
    if (rc != SQLITE_DONE) {
        // reset gives the statement's own error and leaves it ready to run again
        sqlite3_reset(stmt_);
        active_ = false;
        Conn().RaiseError(rc, Sql());
    }
}

void Query::Open()
{
    Prepare();
    // Opening again starts from the first row with the same bindings.
    if (active_)
        sqlite3_reset(stmt_);
    active_ = true;
    Step();
}

void Query::Next()
{
    // Stepping past the end would make SQLite run the statement again from the start.
    if (!active_ || eof_)
        return;
    Step();
}

void Query::Close()
{
    if (stmt_)
        sqlite3_reset(stmt_);
    active_ = false;
    eof_ = true;
}

int Query::ExecSQL()
{
    Prepare();
    if (active_)
        sqlite3_reset(stmt_);
    active_ = true;
    int rc;
    do {
        // Rows are passed over, so a statement that returns some still runs to its end.
        rc = sqlite3_step(stmt_);
    } while (rc == SQLITE_ROW);
    sqlite3_reset(stmt_);
    active_ = false;
    eof_ = true;
    if (rc != SQLITE_DONE)
        Conn().RaiseError(rc, Sql());
    // SQLite counts only INSERT, UPDATE and DELETE here; after another kind, such as CREATE TABLE,
    // this is still the count of the last of those.
    return sqlite3_changes(Conn().Handle());
}

int Query::FieldCount() const
{
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}

QString Query::FieldName(int index) const
{
    if (!stmt_ || index < 0 || index >= FieldCount())
        throw SqlError(QStringLiteral("Field index %1 out of range").arg(index));
    return QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(stmt_, index)));
}

QString Query::FieldDeclaredType(int index) const
{
    if (!stmt_ || index < 0 || index >= FieldCount())
        throw SqlError(QStringLiteral("Field index %1 out of range").arg(index));
    const void* type = sqlite3_column_decltype16(stmt_, index);
    // SQLite has no declared type for an expression such as COUNT(*); the result is then empty.
    return type ? QString::fromUtf16(static_cast<const char16_t*>(type)) : QString();
}

int Query::FieldIndex(const QString& name) const
{
    if (!indexed_)
        IndexFields();
    // Most callers name a field as the table spells it: found without making capitals.
    if (const auto exact = exactIndex_.constFind(name); exact != exactIndex_.cend())
        return exact.value();
    // "title" for a column "Title" misses above and is found here as "TITLE"; -1 means no such
    // field.
    return fieldIndex_.value(name.toUpper(), -1);
}

void Query::CheckRow() const
{
    if (!active_ || eof_)
        throw SqlError(QStringLiteral("No current row"), SQLITE_MISUSE, SQLITE_MISUSE, Sql());
}

Value Query::Field(int index) const
{
    CheckRow();
    if (index < 0 || index >= FieldCount())
        throw SqlError(QStringLiteral("Field index %1 out of range").arg(index));
    // Goes by the type of the value in this row, not the column's declaration, and is asked before
    // a read can convert the value.
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return Value(static_cast<long long>(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt_, index));
    case SQLITE_TEXT: {
        // Read as the UTF-8 the album stores and converted once, not by the engine first.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
        // Asked after the text, so that it counts the bytes of the UTF-8 form just fetched.
        const int bytes = sqlite3_column_bytes(stmt_, index);
        return Value(QString::fromUtf8(p, bytes));
    }
    case SQLITE_BLOB: {
        // Zero bytes come back as a null pointer; the result is still a Value of bytes, not Null.
        // The bytes are copied, as the pointer lasts only until the statement moves on.
        const void* p = sqlite3_column_blob(stmt_, index);
        const int bytes = sqlite3_column_bytes(stmt_, index);
        return Value(QByteArray(static_cast<const char*>(p), bytes));
    }
    default:
        return Value();
    }
}

Value Query::Field(const QString& name) const
{
    const int index = FieldIndex(name);
    // An unknown name is reported before a missing row, which the call below checks.
    if (index < 0)
        throw SqlError(QStringLiteral("Field %1 not found").arg(name), SQLITE_MISUSE, SQLITE_MISUSE, Sql());
    return Field(index);
}

} // namespace platform::sql
