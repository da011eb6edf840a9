/*
 * Wraps one SQLite connection and the helpers around it: checking files, running SQL, copying
 * databases, temporary tables and transactions that may nest. Open checks the file, connects,
 * applies the connection settings and may enter the file in a group; Attach brings further files
 * into that group under their schema names. The next top-level transaction tries to move the
 * group's files to write-ahead logs, and Commit then stamps one shared count into each file's
 * user_version, so that a commit which reached only some of them can be told. Close detaches
 * queries and finalizes cached statements before it ends the logs and closes the handle. Failed
 * engine calls mostly surface as SqlError with the primary and the extended result code.
 */
#include "platform/sql/SqlDatabase.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/WriteAheadLog.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <sqlite3.h>

#include <tuple>

#include <algorithm>
#include <cstring>

namespace platform::sql {

// The code is meant to be the primary result code, which handlers compare, and extendedCode the
// finer one. Most throwers here pass rc & 0xff for the first.
SqlError::SqlError(const QString& message, int code, int extendedCode, QString sql)
    : Exception(message), code_(code), extendedCode_(extendedCode), sql_(std::move(sql))
{
}

// ---------------------------------------------------------------------------------------
// Value

int64_t Value::AsInt64() const
{
    // The case numbers follow the order of the variant's alternatives: 0 null, 1 integer, 2
    // double, 3 text, 4 bytes. Reordering the alternatives would break all four conversions
    // without a compile error in every case.
    switch (v_.index()) {
    case 1:
        return std::get<int64_t>(v_);
    case 2:
        // The cast cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return int64_t(std::get<double>(v_));
    case 3: {
        const QString& s = std::get<QString>(v_);
        bool ok = false;
        const qlonglong n = s.trimmed().toLongLong(&ok);
        if (ok)
            return n;
        // Text that is no whole number is read as a double and cut: "12.7" fails above and gives
        // 12 here, while "abc" gives 0.
        return int64_t(s.trimmed().toDouble());
    }
    case 4:
        // Bytes have no detour through double as text has: the bytes of "12.7" give 0.
        return QString::fromUtf8(std::get<QByteArray>(v_)).toLongLong();
    default:
        return 0;
    }
}

double Value::AsFloat() const
{
    switch (v_.index()) {
    case 1:
        return double(std::get<int64_t>(v_));
    case 2:
        return std::get<double>(v_);
    case 3:
        return std::get<QString>(v_).trimmed().toDouble();
    case 4:
        return QString::fromUtf8(std::get<QByteArray>(v_)).toDouble();
    default:
        return 0.0;
    }
}

QString Value::AsString() const
{
    switch (v_.index()) {
    case 1:
        return QString::number(std::get<int64_t>(v_));
    case 2:
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads "0.3". The text may
        // therefore not convert back to exactly the same double.
        return QString::number(std::get<double>(v_), 'g', 15);
    case 3:
        return std::get<QString>(v_);
    case 4:
        return QString::fromUtf8(std::get<QByteArray>(v_));
    default:
        return {};
    }
}

QByteArray Value::AsBytes() const
{
    switch (v_.index()) {
    case 3:
        return std::get<QString>(v_).toUtf8();
    case 4:
        return std::get<QByteArray>(v_);
    case 0:
        return {};
    default:
        // Numbers become the bytes of their decimal text, not their binary form: 42 gives the two
        // bytes "42".
        return AsString().toUtf8();
    }
}

// ---------------------------------------------------------------------------------------
// Text functions of our own

namespace {

QString Utf16(const void* data, int bytes)
{
    // Takes the length in bytes, as the engine counts it, and makes a deep copy, so the result
    // outlives the engine's buffer.
    return QString(reinterpret_cast<const QChar*>(data), bytes / int(sizeof(QChar)));
}

// Case-insensitive, in the order of the user's locale ("Äpfel" next to "Apfel").
int CompareNoCase(void* arg, int len1, const void* s1, int len2, const void* s2)
{
    auto* collator = static_cast<QCollator*>(arg);
    // Wraps the engine's buffers without copying, since a sort calls this very often. The strings
    // must not leave this function. The lengths come in bytes, hence the halving.
    const QString a = QString::fromRawData(reinterpret_cast<const QChar*>(s1), len1 / 2);
    const QString b = QString::fromRawData(reinterpret_cast<const QChar*>(s2), len2 / 2);
    const int c = collator->compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The engine calls this when the collation is replaced or the connection goes away; from a
// successful registration on, the collator belongs to the engine.
void DeleteCollator(void* arg)
{
    delete static_cast<QCollator*>(arg);
}

void LowerFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1)
        return;
    sqlite3_value* v = argv[0];
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (type != SQLITE_TEXT) {
        // Numbers and bytes have no case.
        sqlite3_result_value(ctx, v);
        return;
    }
    // On the stored UTF-8 bytes: ASCII text, most of what albums hold, is lowered in place
    // of a copy without a detour through UTF-16; any other text as Qt lowers it.
    const auto* text = sqlite3_value_text(v);
    // Asked after sqlite3_value_text, because the count must be that of the UTF-8 form this call
    // provides.
    const int bytes = sqlite3_value_bytes(v);
    bool upper = false;
    for (int i = 0; i < bytes; ++i) {
        // The first non-ASCII byte hands the whole string to Qt, including the part already
        // scanned: in "AÄ" the loop stops at the second byte and converts from the start.
        if (text[i] >= 0x80) {
            const QByteArray lower = QString::fromUtf8(reinterpret_cast<const char*>(text), bytes).toLower().toUtf8();
            sqlite3_result_text(ctx, lower.constData(), int(lower.size()), SQLITE_TRANSIENT);
            return;
        }
        upper = upper || (text[i] >= 'A' && text[i] <= 'Z');
    }
    // Text without capitals is returned as the value it came in, with no allocation.
    if (!upper) {
        sqlite3_result_value(ctx, v);
        return;
    }
    auto* lower = static_cast<char*>(sqlite3_malloc(bytes + 1));
    if (!lower) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    for (int i = 0; i < bytes; ++i)
        lower[i] = char(text[i] >= 'A' && text[i] <= 'Z' ? text[i] + ('a' - 'A') : text[i]);
    // The buffer came from sqlite3_malloc and passes to the engine, which releases it with
    // sqlite3_free; nothing here may touch it afterwards.
    sqlite3_result_text(ctx, lower, bytes, sqlite3_free);
}

void UpperFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1)
        return;
    sqlite3_value* v = argv[0];
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (type != SQLITE_TEXT) {
        sqlite3_result_value(ctx, v);
        return;
    }
    const QString upper = Utf16(sqlite3_value_text16(v), sqlite3_value_bytes16(v)).toUpper();
    // The length is taken from the result, since upper-casing can lengthen text: "ß" becomes "SS".
    // SQLITE_TRANSIENT makes the engine copy it before the local string dies.
    sqlite3_result_text16(ctx, upper.utf16(), int(upper.size() * 2), SQLITE_TRANSIENT);
}

const QRegularExpression& IdentifierPattern()
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re;
}

// Schema names go into SQL as text and cannot be bound, so they are held to ASCII letters, digits
// and underscores with no digit in front: "album_2" passes, while "2album" and an empty name
// throw.
void CheckIdentifier(const QString& name)
{
    if (!IdentifierPattern().match(name).hasMatch())
        throw SqlError(QStringLiteral("Invalid schema name: %1").arg(name));
}

} // namespace

QString QuoteIdentifier(const QString& name)
{
    QString q = name;
    // Inside a quoted identifier a quote is written twice: a"b becomes "a""b". Unlike
    // CheckIdentifier this refuses nothing, so table names may hold spaces or other letters.
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Builds a LIKE pattern that finds the text literally anywhere: 50%_a becomes %50\%\_a%. SQLite
// has no default escape character, so the statement must add ESCAPE '\' for this to work.
QString LikeContainsPattern(const QString& text)
{
    QString p;
    p.reserve(text.size() + 4);
    p += u'%';
    for (QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\')
            p += u'\\';
        p += c;
    }
    p += u'%';
    return p;
}

namespace {

uint32_t BigEndian32(const char* p)
{
    // Read as unsigned, because a plain char of 0x80 or more could be sign-extended and spoil the
    // higher bytes. The bytes 00 01 00 02 give 65538.
    const auto* u = reinterpret_cast<const uchar*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

// The text must hold %1 for the file name. The code given serves as both the primary and the
// extended one.
[[noreturn]] void RaiseBadFile(const char* text, const QString& fileName, int code)
{
    throw SqlError(QString::fromLatin1(text).arg(QDir::toNativeSeparators(fileName)), code, code);
}

} // namespace

void CheckDatabaseFile(const QString& fileName)
{
    // Read through the engine's own file layer: it keeps the locks that other connections
    // of this process hold on the file, which closing a descriptor of our own would drop.
    sqlite3* db = nullptr;
    const QByteArray uri = FileUri(fileName, QStringLiteral("mode=ro")).toUtf8();
    // Opening alone does not read the database; the file pointer asked for next allows a raw read
    // of the header, so a damaged file can be told apart from an empty or foreign one.
    int rc = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_file* file = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    // The size as the system tells it: the engine's file layer calls a file of one byte
    // empty, and takes it for a new database.
    const qint64 size = QFileInfo(fileName).size();
    char header[100] = {};
    if (rc == SQLITE_OK && file && file->pMethods) {
        // The engine reports a read past the end as an error, so no more than the file holds is
        // asked for. The rest of the header stays zero.
        if (size > 0)
            rc = file->pMethods->xRead(file, header, int(std::min<qint64>(size, sizeof header)), 0);
    } else if (rc == SQLITE_OK) {
        rc = SQLITE_CANTOPEN;
    }
    // Copied before the handle is closed, because the message belongs to the handle.
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        throw SqlError(QStringLiteral("Cannot open database file %1: %2").arg(QDir::toNativeSeparators(fileName), message),
                       rc & 0xff, rc);
    if (size == 0)
        RaiseBadFile("Database file %1 is empty", fileName, SQLITE_NOTADB);
    // The file header: 16 bytes of magic, the page size at 16, the change counter at 24,
    // the page count at 28, valid when the number at 92 equals the change counter.
    static const char magic[] = "SQLite format 3"; // 16 bytes with the closing zero
    if (size < qint64(sizeof magic) || std::memcmp(header, magic, sizeof magic) != 0)
        RaiseBadFile("File %1 is not a database", fileName, SQLITE_NOTADB);
    // The magic matched but the 100-byte header is cut off, so this counts as a damaged database
    // and not as a foreign file.
    if (size < qint64(sizeof header))
        RaiseBadFile("Database file %1 is damaged", fileName, SQLITE_CORRUPT);
    // The page size is a big-endian 16-bit number: the bytes 10 00 give 4096. 65536 does not fit
    // into it, so the format stores 1 instead.
    uint32_t pageSize = (uint32_t(uchar(header[16])) << 8) | uint32_t(uchar(header[17]));
    if (pageSize == 1)
        pageSize = 65536;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 4097 & 4096
    // is not.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        RaiseBadFile("Database file %1 is damaged", fileName, SQLITE_CORRUPT);
    // A hot journal restores the size the file had; until it is played back the file may
    // be shorter than its header says. A write-ahead log holds the newest pages, and a
    // checkpoint cut off may have written the header before the pages behind it.
    if (HasHotJournal(fileName) || HasWriteAheadLog(fileName))
        return;
    const uint32_t changes = BigEndian32(header + 24);
    const uint32_t pages = BigEndian32(header + 28);
    const bool pagesValid = pages > 0 && changes == BigEndian32(header + 92);
    // With 4096-byte pages and a valid count of 10, a file below 40960 bytes is damaged; a longer
    // one passes. The product is taken in 64 bits, since large databases exceed 32.
    if (size < qint64(pageSize) || (pagesValid && size < qint64(pages) * pageSize))
        RaiseBadFile("Database file %1 is damaged", fileName, SQLITE_CORRUPT);
}

bool HasHotJournal(const QString& fileName)
{
    // As the engine decides it: a journal whose first byte is not zero holds a transaction
    // to roll back; one that was ended has its header zeroed or is gone.
    QFile journal(fileName + QStringLiteral("-journal"));
    // A journal that is missing or cannot be opened counts as not hot, and so does an empty one,
    // whose read below returns no byte.
    if (!journal.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    return journal.read(&first, 1) == 1 && first != 0;
}

void RemoveSuperJournals(const QString& fileName)
{
    // SQLite gives the super-journal of a commit over several files such a name. A journal that
    // refers to a missing super-journal is not rolled back any more, so call this only after
    // pending recovery of these files is done.
    const QFileInfo fi(fileName);
    QDir dir = fi.absoluteDir();
    for (const QString& name : dir.entryList({fi.fileName() + QStringLiteral("-mj*")}, QDir::Files | QDir::Hidden))
        dir.remove(name);
}

// Keeps the constant of the header equal to the engine's code, so a handler may compare an
// SqlError with either.
static_assert(SqlInvalidText == SQLITE_MISMATCH);

void CheckStorableText(const QString& text, int lengthLimitBytes)
{
    // A negative limit turns the length check off. The check assumes the worst case, not the real
    // size: with a limit of 1000 bytes, 400 ASCII characters are refused, as they count for 1200.
    // A surrogate pair takes four bytes for two units and so stays within the estimate.
    const qsizetype n = text.size();
    // Stored as UTF-8: up to three bytes for one UTF-16 unit.
    if (lengthLimitBytes >= 0 && qint64(n) * 3 > qint64(lengthLimitBytes))
        throw SqlError(QStringLiteral("The text of %1 characters is too long to be stored").arg(n), SQLITE_TOOBIG,
                       SQLITE_TOOBIG);
    const QChar* u = text.constData();
    // A high surrogate followed by a low one is one character and is stepped over whole. A half on
    // its own has no UTF-8 form and would not come back as it was. The position reported counts
    // UTF-16 units from 1.
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i].isHighSurrogate() && i + 1 < n && u[i + 1].isLowSurrogate()) {
            ++i;
        } else if (u[i].isSurrogate()) {
            throw SqlError(QStringLiteral("The text holds an invalid character at position %1 (an unpaired "
                                          "UTF-16 surrogate)")
                               .arg(i + 1),
                           SqlInvalidText, SqlInvalidText);
        }
    }
}

QString FileUri(const QString& fileName, const QString& query)
{
    // Percent-encoding keeps characters of the file name from being read as URI syntax: "a?b.db"
    // becomes "a%3Fb.db", so its question mark does not start the query. The query itself is
    // appended as given and must already be in URI form.
    QString uri = QString::fromLatin1(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath())
                                          .toEncoded(QUrl::FullyEncoded));
    if (!query.isEmpty())
        uri += u'?' + query;
    return uri;
}

// ---------------------------------------------------------------------------------------
// Database

void Database::RaiseError(int rc, const QString& sql) const
{
    // The handle reports on its latest call, so this must run before any other call on the
    // connection that could overwrite the error.
    const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
    QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (msg.isEmpty())
        msg = QString::fromUtf8(sqlite3_errstr(rc));
    // The low byte of an extended code is the primary code: 2067, a unique constraint, gives 19,
    // the general constraint error.
    throw SqlError(msg, rc & 0xff, ext, sql);
}

std::unique_ptr<Database> Database::Open(const QString& fileName, const OpenOptions& options)
{
    // Owned from the start, so when a later step throws, the destructor closes whatever was
    // opened.
    std::unique_ptr<Database> d(new Database());
    d->fileName_ = QFileInfo(fileName).absoluteFilePath();
    d->options_ = options;
    d->readOnly_ = options.ReadOnly;

    QString query;
    // NOMUTEX leaves out the engine's lock on the connection: two threads must not use it at the
    // same time.
    int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (options.ReadOnly) {
        flags |= SQLITE_OPEN_READONLY;
        query = QStringLiteral("mode=ro");
        // Immutable already implies that no locks are taken, so it wins when both options are set.
        if (options.Immutable)
            query += QStringLiteral("&immutable=1");
        else if (options.NoLock)
            query += QStringLiteral("&nolock=1");
    } else {
        // CREATE in the flags lets attached files be made; the main file's own URI mode
        // decides whether it may be.
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        query = options.Create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw");
    }
    // Without Create an empty file is refused by CheckDatabaseFile, where the engine would take it
    // for a new database. With Create neither check runs, since the file need not exist yet.
    if (!options.Create) {
        if (!QFileInfo::exists(d->fileName_))
            throw SqlError(QStringLiteral("Database file %1 not found").arg(QDir::toNativeSeparators(d->fileName_)),
                           SQLITE_CANTOPEN, SQLITE_CANTOPEN);
        CheckDatabaseFile(d->fileName_);
    }

    const QByteArray uri = FileUri(d->fileName_, query).toUtf8();
    const int rc = sqlite3_open_v2(uri.constData(), &d->db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = d->db_ ? QString::fromUtf8(sqlite3_errmsg(d->db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int ext = d->db_ ? sqlite3_extended_errcode(d->db_) : rc;
        // A failed open can still leave a handle that must be closed. It is then set to null so
        // that the destructor does not close it again.
        sqlite3_close_v2(d->db_);
        d->db_ = nullptr;
        throw SqlError(QStringLiteral("Cannot open database file %1: %2")
                           .arg(QDir::toNativeSeparators(d->fileName_), msg),
                       rc & 0xff, ext);
    }
    // From here on, result codes may be extended ones, which is why errors are masked with 0xff
    // before they are stored as primary codes.
    sqlite3_extended_result_codes(d->db_, 1);
    d->ApplyConnectionSettings(options);
    return d;
}

// Returns a shared snapshot: after a change of the schema a new Columns is built, and holders of
// the old one keep it unchanged.
std::shared_ptr<const Database::Columns> Database::ColumnsOf(const QString& table)
{
    if (!db_)
        throw SqlError(QStringLiteral("Database is closed"));
    // A statement over the table, kept: the engine prepares it anew after any change of the
    // schema, which its count of preparations tells, and the names are read again then.
    auto it = columns_.find(table);
    if (it == columns_.end()) {
        // LIMIT 0 yields no rows, yet a step makes the engine check the schema and prepare the
        // statement again if it changed.
        const QString sql = QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(QuoteIdentifier(table));
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare16_v2(db_, sql.utf16(), int(sql.size() * 2), &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            sqlite3_finalize(stmt);
            RaiseError(rc == SQLITE_OK ? SQLITE_MISUSE : rc, sql);
        }
        // The count -1 matches no real count of preparations, so the names are read on the first
        // pass.
        it = columns_.emplace(table, TableColumns{stmt, -1, nullptr}).first;
    }
    TableColumns& t = it->second;
    const int rc = sqlite3_step(t.Statement);
    // Reset at once, so that the statement holds no read open; a busy statement would keep
    // StartWriteAheadLogs from switching the journal.
    sqlite3_reset(t.Statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        sqlite3_finalize(t.Statement);
        columns_.erase(it);
        RaiseError(rc);
    }
    // The last argument 0 leaves the engine's counter running, so the stored number is compared
    // with a total and not with a difference.
    const int prepared = sqlite3_stmt_status(t.Statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!t.Names || prepared != t.Prepared) {
        auto c = std::make_shared<Columns>();
        for (int i = 0; i < sqlite3_column_count(t.Statement); ++i) {
            const QString name = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(t.Statement, i)));
            c->Names << name;
            c->Upper << name.toUpper();
            c->ByUpper.insert(c->Upper.last(), name);
            // A column declared without a type gives null here. It is stored as an empty string,
            // to keep Types parallel to Names.
            const void* type = sqlite3_column_decltype16(t.Statement, i);
            c->Types << (type ? QString::fromUtf16(static_cast<const char16_t*>(type)) : QString());
        }
        t.Names = std::move(c);
        t.Prepared = prepared;
    }
    return t.Names;
}

void Database::SetRowChangeHook(std::function<void(const char* schema)> hook)
{
    // Stored before it is registered, since the engine gets only this object and calls through the
    // member. An empty function takes the hook away. It runs in the middle of a statement and must
    // not use this connection itself.
    rowChangeHook_ = std::move(hook);
    if (!rowChangeHook_) {
        sqlite3_update_hook(db_, nullptr, nullptr);
        return;
    }
    sqlite3_update_hook(
        db_,
        [](void* self, int, const char* schema, const char*, sqlite3_int64) {
            static_cast<Database*>(self)->rowChangeHook_(schema);
        },
        this);
}

void Database::ApplyConnectionSettings(const OpenOptions& options)
{
    // Set first, so that the statements below already wait for locks instead of failing at once.
    sqlite3_busy_timeout(db_, options.BusyTimeoutMs);

    auto* collator = new QCollator(QLocale());
    collator->setCaseSensitivity(Qt::CaseInsensitive);
    // The aligned UTF-16 encoding gives CompareNoCase native, two-byte aligned text, which it
    // reads directly as QChar.
    int rc = sqlite3_create_collation_v2(db_, "UNICODE_NOCASE", SQLITE_UTF16_ALIGNED, collator,
                                         CompareNoCase, DeleteCollator);
    if (rc != SQLITE_OK) {
        // Unlike sqlite3_create_function_v2, this call does not run the destructor when it fails,
        // so the collator still belongs to us.
        delete collator;
        RaiseError(rc);
    }
    // Our own lower() and upper() replace SQLite's, which know only ASCII letters.
    for (const auto& [name, fn, encoding] : {std::tuple{"lower", &LowerFunction, SQLITE_UTF8},
                                              std::tuple{"upper", &UpperFunction, SQLITE_UTF16}}) {
        // Deterministic tells the engine that equal input gives equal output, which lets it reuse
        // a result within a statement. The encoding names the text form each function reads, to
        // spare conversions.
        rc = sqlite3_create_function_v2(db_, name, 1, encoding | SQLITE_DETERMINISTIC, nullptr, fn, nullptr,
                                        nullptr, nullptr);
        if (rc != SQLITE_OK)
            RaiseError(rc);
    }

    // LIKE tells case apart; case-insensitive matching goes through lower() on both sides.
    Execute(QStringLiteral("PRAGMA case_sensitive_like = ON"));
    // Temporary tables and sorting stay in memory, so a read-only album writes no file.
    Execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
    if (!readOnly_) {
        if (options.Exclusive)
            Execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        // Also takes a file left with a write-ahead log back to the rollback journal. Logs are
        // started only later, by StartWriteAheadLogs.
        Execute(QStringLiteral("PRAGMA main.journal_mode = DELETE"));
        Execute(options.FailSafe ? QStringLiteral("PRAGMA main.synchronous = FULL")
                                 : QStringLiteral("PRAGMA main.synchronous = NORMAL"));
        // Takes the lock now and keeps it until the connection closes.
        if (options.Exclusive)
            Execute(QStringLiteral("BEGIN EXCLUSIVE; COMMIT;"));
    }
    // Reads the schema now, so that a file that is no database fails at opening.
    Execute(QStringLiteral("SELECT count(*) FROM main.sqlite_schema"));
    // Joins last, once the file has proved readable. It takes exclusive locking, because the
    // group's count is kept in memory and another writer would make it stale.
    if (!readOnly_ && options.WriteAheadLog && options.Exclusive)
        JoinGroup(QStringLiteral("main"));
}

Database::~Database()
{
    Close();
}

sqlite3_stmt* Database::TakeStatement(const QString& sql)
{
    const auto it = idle_.find(sql);
    if (it == idle_.end())
        return nullptr;
    // Taken out of the cache while in use, so two queries with the same SQL never step one
    // statement. The caller owns it until GiveStatement.
    sqlite3_stmt* stmt = it->second;
    idle_.erase(it);
    return stmt;
}

void Database::GiveStatement(const QString& sql, sqlite3_stmt* stmt)
{
    constexpr size_t MaxIdle = 64;
    // The reset ends its read, and clearing the bindings keeps old values out of the next use and
    // frees their memory.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // After Close there is no cache to return to, and a statement still alive would keep the
    // engine's closed connection from being freed. The same path serves when 64 statements are
    // idle already.
    if (!db_ || idle_.size() >= MaxIdle) {
        sqlite3_finalize(stmt);
        return;
    }
    idle_.emplace(sql, stmt);
}

void Database::FinalizeIdleStatements()
{
    for (auto& [sql, stmt] : idle_)
        sqlite3_finalize(stmt);
    idle_.clear();
}

void Database::Close()
{
    if (db_) {
        // Walks a copy, so that a Detach which takes the query out of queries_ cannot upset the
        // loop.
        for (Query* q : std::set<Query*>(queries_))
            q->Detach();
        queries_.clear();
        FinalizeIdleStatements();
        for (auto& [table, t] : columns_)
            sqlite3_finalize(t.Statement);
        columns_.clear();
        // Comes after all statements above are finalized, because the engine cannot leave the
        // write-ahead log while one is reading.
        EndWriteAheadLogs();
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::Execute(const QString& sql)
{
    if (!db_)
        throw SqlError(QStringLiteral("Database is closed"));
    char* err = nullptr;
    const QByteArray text = sql.toUtf8();
    // Runs several statements separated by semicolons, drops any rows and stops at the first
    // failure; the statements before it keep their effect unless a transaction surrounds them.
    const int rc = sqlite3_exec(db_, text.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(err);
        throw SqlError(msg, rc & 0xff, sqlite3_extended_errcode(db_), sql);
    }
}

void Database::Attach(const QString& fileName, const QString& schema, bool create)
{
    CheckIdentifier(schema);
    const QString abs = QFileInfo(fileName).absoluteFilePath();
    QString query;
    if (readOnly_) {
        query = QStringLiteral("mode=ro");
        if (options_.Immutable)
            query += QStringLiteral("&immutable=1");
    } else {
        query = create ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw");
    }
    // Checked ahead for a clear message; mode=rw would let the engine fail as well, but less
    // plainly.
    if (!create && !QFileInfo::exists(abs))
        throw SqlError(QStringLiteral("Database file %1 not found").arg(QDir::toNativeSeparators(abs)),
                       SQLITE_CANTOPEN, SQLITE_CANTOPEN);

    // ?1 is the engine's parameter for the file and %1 is Qt's place for the schema. The bound URI
    // needs no quoting; it is understood as one because the connection was opened with
    // SQLITE_OPEN_URI.
    const QString sql = QStringLiteral("ATTACH DATABASE ?1 AS %1").arg(QuoteIdentifier(schema));
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db_, text.constData(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        RaiseError(rc, sql);
    const QByteArray uri = FileUri(abs, query).toUtf8();
    sqlite3_bind_text(stmt, 1, uri.constData(), int(uri.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        RaiseError(rc, sql);

    if (!readOnly_) {
        const QString q = QuoteIdentifier(schema);
        Execute(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(q));
        Execute(options_.FailSafe ? QStringLiteral("PRAGMA %1.synchronous = FULL").arg(q)
                                  : QStringLiteral("PRAGMA %1.synchronous = NORMAL").arg(q));
        // The locking mode was set without a schema name and so also holds for files attached
        // later. This empty transaction takes the lock on them.
        if (options_.Exclusive)
            Execute(QStringLiteral("BEGIN EXCLUSIVE; COMMIT;"));
    }
    Execute(QStringLiteral("SELECT count(*) FROM %1.sqlite_schema").arg(QuoteIdentifier(schema)));
    if (!readOnly_ && options_.WriteAheadLog && options_.Exclusive)
        JoinGroup(schema);
}

void Database::AttachMemory(const QString& schema)
{
    CheckIdentifier(schema);
    // Not entered in the group: a database in memory has no file to log or to repair.
    Execute(QStringLiteral("ATTACH DATABASE ':memory:' AS %1").arg(QuoteIdentifier(schema)));
}

bool Database::HasTable(const QString& table, const QString& schema)
{
    CheckIdentifier(schema);
    // Finds tables but not views. NOCASE folds ASCII letters only, as the engine does for table
    // names.
    const QString sql = QStringLiteral("SELECT 1 FROM %1.sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE")
                            .arg(QuoteIdentifier(schema));
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db_, text.constData(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        RaiseError(rc, sql);
    sqlite3_bind_text16(stmt, 1, table.utf16(), int(table.size() * 2), SQLITE_TRANSIENT);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        RaiseError(rc, sql);
    return rc == SQLITE_ROW;
}

namespace {

// Replaces the whole content of the target with one schema of the source. When it throws, a partly
// written target may remain.
void RunBackup(sqlite3* source, const char* schema, const QString& target)
{
    sqlite3* dest = nullptr;
    const QByteArray uri = FileUri(target, QStringLiteral("mode=rwc")).toUtf8();
    int rc = sqlite3_open_v2(uri.constData(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                             nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = dest ? QString::fromUtf8(sqlite3_errmsg(dest)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(dest);
        throw SqlError(QStringLiteral("Cannot create database file %1: %2")
                           .arg(QDir::toNativeSeparators(target), msg),
                       rc & 0xff, rc);
    }
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", source, schema);
    if (!backup) {
        // A failed start is reported on the destination handle, not on the source, and must be
        // read before that is closed.
        const QString msg = QString::fromUtf8(sqlite3_errmsg(dest));
        const int code = sqlite3_extended_errcode(dest);
        sqlite3_close_v2(dest);
        throw SqlError(msg, code & 0xff, code);
    }
    // -1 copies all pages in one step, so the source cannot change between two parts of the copy.
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    // The copy takes the source's header, also its mark of a write-ahead log; a copy is a
    // file at rest and keeps the rollback journal.
    if (rc == SQLITE_DONE && sqlite3_exec(dest, "PRAGMA main.journal_mode = DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        rc = sqlite3_errcode(dest);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(dest);
        QString msg = QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(dest);
        throw SqlError(QStringLiteral("Database copy failed: %1").arg(msg), rc & 0xff, code);
    }
    // The plain close, unlike sqlite3_close_v2, reports a connection that still has something
    // open, so the copy counts as done only when the file is let go.
    rc = sqlite3_close(dest);
    if (rc != SQLITE_OK)
        throw SqlError(QStringLiteral("Database copy failed: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))),
                       rc & 0xff, rc);
}

} // namespace

void Database::BackupTo(const QString& fileName, const QString& schema)
{
    CheckIdentifier(schema);
    const QByteArray s = schema.toUtf8();
    RunBackup(db_, s.constData(), fileName);
}

// Open checks the source first, and reading through the engine takes its locks, so another
// connection's commit cannot leave half of itself in the copy.
void Database::CopyDatabaseFile(const QString& source, const QString& target, int busyTimeoutMs)
{
    OpenOptions o;
    o.ReadOnly = true;
    o.BusyTimeoutMs = busyTimeoutMs;
    auto src = Database::Open(source, o);
    RunBackup(src->db_, "main", target);
}

QString Database::NewTempTableName(const QString& base)
{
    QString clean;
    // Everything but ASCII letters, digits and underscores becomes an underscore: "My-List 2"
    // gives "My_List_2_1" when the counter reaches 1.
    for (QChar c : base)
        clean += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' ? c : u'_';
    // A name may not begin with a digit: "2x" gives "t2x", and an empty base gives "t". The
    // counter keeps names apart even for equal bases.
    if (clean.isEmpty() || clean[0].isDigit())
        clean.prepend(u't');
    return clean + u'_' + QString::number(++tempCounter_);
}

bool Database::UsesWriteAheadLog(const QString& schema) const
{
    return logSchemas_.contains(schema);
}

void Database::Checkpoint(const QString& schema)
{
    // TRUNCATE copies the log into the database file and then cuts it to zero length. For a schema
    // without a log there is nothing to do.
    if (UsesWriteAheadLog(schema))
        Execute(QStringLiteral("PRAGMA %1.wal_checkpoint(TRUNCATE)").arg(QuoteIdentifier(schema)));
}

int64_t Database::PragmaInteger(const QString& sql)
{
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db_, text.constData(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    const int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW)
        RaiseError(rc, sql);
    return v;
}

void Database::StartLogs()
{
    StartWriteAheadLogs();
    // A count is of use only with at least two files to compare. An open transaction or a broken
    // group must be left as it is.
    if (logSchemas_.isEmpty() || groupSchemas_.size() < 2 || InTransaction() || groupBroken_)
        return;
    // Lowers the flag on a throw as well. Being declared before the transaction, it outlives it,
    // so the log hook sees the flag during the whole commit and does not take this stamp for a
    // change.
    struct TStarting {
        bool& flag;
        ~TStarting() { flag = false; }
    } starting{logsStarting_};
    logsStarting_ = true;
    Transaction t(*this);
    // Files may join with different counts. Writing the present one makes GroupWritten true, so
    // Commit then stamps the next: files at 7 and 5 both end at 8.
    WriteCommitCount(commitCount_);
    t.Commit();
}

void Database::WriteCommitCount(uint32_t count)
{
    // user_version is a signed 32-bit number: 4294967295 is stored as -1, and the cast to uint32_t
    // on reading restores it. Call this inside a transaction, so that the files change together.
    for (const QString& schema : groupSchemas_)
        Execute(QStringLiteral("PRAGMA %1.user_version = %2").arg(QuoteIdentifier(schema)).arg(int32_t(count)));
}

bool Database::FileHoldsEveryChange(const QString& schema) const
{
    // logsChanged_ is one flag for the connection: a commit to one logged file makes the answer
    // false for all logged ones, and Checkpoint does not lower it.
    return !UsesWriteAheadLog(schema) || !logsChanged_;
}

void Database::JoinGroup(const QString& schema)
{
    const auto count = uint32_t(PragmaInteger(QStringLiteral("PRAGMA %1.user_version").arg(QuoteIdentifier(schema))));
    // Takes the newest count of the group. The signed difference survives wrapping: 0 after
    // 4294967295 differs by 1 and counts as newer, while 5 against 7 gives -2 and leaves 7.
    if (groupSchemas_.isEmpty() || int32_t(count - commitCount_) > 0)
        commitCount_ = count;
    groupSchemas_ << schema;
}

void Database::StartWriteAheadLogs()
{
    // Nearly every top-level transaction of a group passes here, so the finished state returns
    // early. A file that refused the log leaves the sizes unequal and is tried again next time.
    if (logSchemas_.size() == groupSchemas_.size())
        return;
    // The engine changes the journal only while no statement reads; until then the
    // rollback journal serves.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, s))
        if (sqlite3_stmt_busy(s))
            return;
    for (const QString& schema : groupSchemas_) {
        if (logSchemas_.contains(schema))
            continue;
        const QString q = QuoteIdentifier(schema);
        try {
            const QString now = [&] {
                Query mode(*this, QStringLiteral("PRAGMA %1.journal_mode = WAL").arg(q));
                mode.Open();
                return mode.Eof() ? QString() : mode.Field(0).AsString();
            }();
            if (now.compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
                continue; // the file system lacks what the log needs: the journal stays
        } catch (const SqlError& e) {
            qWarning("%s: %s", qPrintable(QDir::toNativeSeparators(fileName_)), qPrintable(e.Message()));
            continue;
        }
        // The hook belongs to the connection, so it is set once, with the first logged file. It
        // also takes the place of the engine's automatic checkpoint.
        if (logSchemas_.isEmpty()) {
            // Called after a whole commit over all files, for each file: a checkpoint then
            // leaves the group at one count. Rarely, so that a command over a few hundred
            // pictures syncs once per file.
            sqlite3_wal_hook(
                db_,
                [](void* self, sqlite3* db, const char* schema, int pages) {
                    auto* d = static_cast<Database*>(self);
                    if (!d->logsStarting_)
                        d->logsChanged_ = true;
                    constexpr int CheckpointPages = 16384;
                    // With 4096-byte pages the limit stands for 64 MiB of log. A passive
                    // checkpoint copies what it can and waits for no reader.
                    if (pages >= CheckpointPages)
                        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
                    // An error returned here would be reported as the result of a commit that has
                    // already succeeded, so a failed checkpoint is not passed on.
                    return SQLITE_OK;
                },
                this);
        }
        logSchemas_ << schema;
    }
}

void Database::EndWriteAheadLogs()
{
    if (logSchemas_.isEmpty())
        return;
    if (groupBroken_) {
        // Left for the repair at the next opening, which needs the logs as they are.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        logSchemas_.clear();
        groupSchemas_.clear();
        return;
    }
    for (const QString& schema : logSchemas_) {
        try {
            // Leaving the log mode writes the log into the file and removes it. Each file has its
            // own try, so one failure does not keep the others from being tidied.
            Execute(QStringLiteral("PRAGMA %1.journal_mode = DELETE").arg(QuoteIdentifier(schema)));
        } catch (const SqlError& e) {
            // The log stays and is played back at the next opening.
            qWarning("%s: %s", qPrintable(QDir::toNativeSeparators(fileName_)), qPrintable(e.Message()));
        }
    }
    logSchemas_.clear();
    groupSchemas_.clear();
}

// Relies on the deferred BEGIN of Transaction: an immediate start would put every file into the
// write state and make them all look changed.
bool Database::GroupWritten() const
{
    for (const QString& schema : groupSchemas_) {
        const QByteArray name = schema.toUtf8();
        if (sqlite3_txn_state(db_, name.constData()) == SQLITE_TXN_WRITE)
            return true;
    }
    return false;
}

bool Database::InTransaction() const
{
    // Autocommit is off between BEGIN and its end, and also inside savepoints. It comes back when
    // the engine itself rolls back after an error, which Commit and Rollback use to find out what
    // happened.
    return db_ && !sqlite3_get_autocommit(db_);
}

int64_t Database::LastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

// ---------------------------------------------------------------------------------------
// TempTable

TempTable::TempTable(Database& db, const QString& base, const QString& columns)
    : db_(db), life_(db.LifeToken()), name_(db.NewTempTableName(base)), columns_(columns)
{
}

TempTable::~TempTable()
{
    // A destructor must not throw, above all while another exception is on its way.
    try {
        Drop();
    } catch (const Exception&) {
        // The connection is closing or broken: the table goes with it.
    }
}

void TempTable::Reset()
{
    // Asked before db_ is touched: db_ is a plain reference, and the expired token tells that it
    // must not be used any more.
    if (life_.expired())
        throw SqlError(QStringLiteral("Database is closed"));
    if (exists_) {
        db_.Execute(QStringLiteral("DELETE FROM temp.%1").arg(QuoteIdentifier(name_)));
    } else {
        db_.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 (%2)").arg(QuoteIdentifier(name_), columns_));
        // Matters when IF NOT EXISTS met a table of this name: the caller gets an empty one either
        // way.
        db_.Execute(QStringLiteral("DELETE FROM temp.%1").arg(QuoteIdentifier(name_)));
        exists_ = true;
    }
}

void TempTable::Drop()
{
    if (!exists_ || life_.expired() || !db_.Handle())
        return;
    try {
        db_.Execute(QStringLiteral("DROP TABLE IF EXISTS temp.%1").arg(QuoteIdentifier(name_)));
        // Set only when the drop succeeded. After a refusal it stays true, so the next Reset
        // empties the table instead of creating it.
        exists_ = false;
    } catch (const SqlError& e) {
        // Another query is being walked: the engine refuses to drop now. Emptied, the
        // table waits for the next Reset or the end of the connection.
        if (e.Code() != SQLITE_LOCKED)
            throw;
        db_.Execute(QStringLiteral("DELETE FROM temp.%1").arg(QuoteIdentifier(name_)));
    }
}

// ---------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Database& db) : db_(db)
{
    if (db_.InTransaction()) {
        // Inside an open transaction this one becomes a savepoint, with a number that keeps nested
        // names apart. Nested ones must end innermost first, since releasing an outer savepoint
        // also releases those within it.
        savepoint_ = QStringLiteral("sp_%1").arg(++db_.savepointCounter_);
        db_.Execute(QStringLiteral("SAVEPOINT ") + savepoint_);
    } else {
        if (db_.groupBroken_)
            throw SqlError(QStringLiteral("The database files %1 were not all saved at the last change; they are "
                                          "repaired when they are opened again")
                               .arg(QDir::toNativeSeparators(db_.fileName_)),
                           SQLITE_READONLY, SQLITE_READONLY);
        // Must come before BEGIN, as the journal mode cannot change inside a transaction. For a
        // single writable file BEGIN IMMEDIATE then takes the write lock at once, so a conflict
        // shows here and not at the first change.
        if (!db_.groupSchemas_.isEmpty())
            db_.StartWriteAheadLogs();
        // A group of logged files is held by this connection alone, and a deferred start
        // lets the engine tell which of them the transaction writes.
        db_.Execute(db_.IsReadOnly() || db_.groupSchemas_.size() > 1 ? QStringLiteral("BEGIN")
                                                                     : QStringLiteral("BEGIN IMMEDIATE"));
    }
}

Transaction::~Transaction()
{
    // Commit clears open_, so leaving the scope without it, by return or by exception, undoes the
    // changes.
    if (open_) {
        try {
            Rollback();
        } catch (const Exception&) {
            // The engine already ended the transaction on the error that brought us here.
        }
    }
}

void Transaction::Commit()
{
    if (!open_)
        throw SqlError(QStringLiteral("Transaction is not active"));
    if (!savepoint_.isEmpty()) {
        // Hands the changes to the surrounding transaction; they are lost if that one rolls back.
        db_.Execute(QStringLiteral("RELEASE ") + savepoint_);
        open_ = false;
        return;
    }
    // No count is needed with fewer than two files, without logs, or when no file of the group was
    // written. The last case also spares read-only work a write to every file.
    if (db_.logSchemas_.isEmpty() || db_.groupSchemas_.size() < 2 || !db_.GroupWritten()) {
        db_.Execute(QStringLiteral("COMMIT"));
        open_ = false;
        return;
    }
    // Every file of the group takes the new count in this commit, so a commit that reached
    // only some of them shows.
    const uint32_t next = db_.commitCount_ + 1;
    // This also writes to files the transaction did not touch, so their counts stay level. If it
    // throws, open_ is still set and the destructor rolls back.
    db_.WriteCommitCount(next);
    try {
        db_.Execute(QStringLiteral("COMMIT"));
    } catch (const SqlError& e) {
        if (db_.InTransaction())
            throw; // still open: rolled back by the caller
        open_ = false;
        // Reads back what each file really holds. Going from 7 to 8, {7} means no file took the
        // change, {8} that all did, and {7, 8} that only some did.
        std::set<uint32_t> counts;
        try {
            for (const QString& schema : db_.groupSchemas_)
                counts.insert(uint32_t(
                    db_.PragmaInteger(QStringLiteral("PRAGMA %1.user_version").arg(QuoteIdentifier(schema)))));
        } catch (const SqlError&) {
            // Counts that cannot be read are treated as the worst case: two different values lead
            // to the broken state below.
            counts = {db_.commitCount_, next};
        }
        if (counts.size() == 1) {
            // The files agree, on the old or the new count, so the group stays usable and goes on
            // from there. The error is still passed on.
            db_.commitCount_ = *counts.begin();
            throw;
        }
        // Some files have the change, others not: nothing more is written, and the next
        // opening takes the change back from those that have it.
        db_.groupBroken_ = true;
        // Makes the engine refuse writes that do not go through Transaction as well. Called
        // directly and not through Execute, so that a failure here cannot replace the error thrown
        // next.
        sqlite3_exec(db_.db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr);
        throw SqlError(QStringLiteral("%1 (the change reached only some of the database files of %2; no more "
                                      "changes are made until they are opened again, which repairs them)")
                           .arg(e.Message(), QDir::toNativeSeparators(db_.fileName_)),
                       e.Code(), e.ExtendedCode(), e.Sql());
    }
    // Raised only after the commit succeeded, so the number in memory never runs ahead of the
    // files.
    db_.commitCount_ = next;
    open_ = false;
}

void Transaction::Rollback()
{
    if (!open_)
        return;
    // Cleared before the SQL runs, so that after a failure here the destructor does not try a
    // second time.
    open_ = false;
    if (!db_.InTransaction())
        return; // rolled back by the engine already
    if (savepoint_.isEmpty()) {
        db_.Execute(QStringLiteral("ROLLBACK"));
    } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint itself open; the RELEASE after
        // it removes it, and the outer transaction goes on.
        db_.Execute(QStringLiteral("ROLLBACK TO ") + savepoint_);
        db_.Execute(QStringLiteral("RELEASE ") + savepoint_);
    }
}

} // namespace platform::sql
