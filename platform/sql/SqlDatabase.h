#pragma once
// Embedded SQL store over SQLite: one connection per open album, with the album's rules
// built in: parameters are always bound, writable files are held exclusively with a
// journal synchronised fully, read-only files are opened without side files, and text
// compares the way a user of the locale expects (collation UNICODE_NOCASE, lower()).

#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QMap>
#include <QStringList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

#include <set>
#include <vector>
#include <unordered_map>

namespace platform::sql {

// A failure of the store, with SQLite's own message and result codes.
class SqlError : public Exception {
public:
    SqlError(const QString& message, int code = 0, int extendedCode = 0, QString sql = {});
    int Code() const { return code_; }
    int ExtendedCode() const { return extendedCode_; }
    // The statement that failed, when there was one.
    const QString& Sql() const { return sql_; }

private:
    int code_;
    int extendedCode_;
    QString sql_;
};

// One value of a field or parameter: Null, a 64-bit integer, a double, a text or bytes.
class Value {
public:
    Value() = default; // Null
    Value(std::nullptr_t) {}
    Value(int v) : v_(int64_t(v)) {}
    Value(unsigned v) : v_(int64_t(v)) {}
    Value(long v) : v_(int64_t(v)) {}
    Value(long long v) : v_(int64_t(v)) {}
    Value(bool v) : v_(int64_t(v ? 1 : 0)) {}
    Value(double v) : v_(v) {}
    Value(const QString& v) : v_(v) {}
    Value(const char16_t* v) : v_(QString::fromUtf16(v)) {}
    Value(const char* v) : v_(QString::fromUtf8(v)) {}
    Value(const QByteArray& v) : v_(v) {}

    bool IsNull() const { return v_.index() == 0; }
    bool IsInteger() const { return v_.index() == 1; }
    bool IsFloat() const { return v_.index() == 2; }
    bool IsText() const { return v_.index() == 3; }
    bool IsBlob() const { return v_.index() == 4; }

    // Conversions as SQLite makes them; Null gives 0, 0.0, an empty text or no bytes.
    int64_t AsInt64() const;
    int AsInteger() const { return int(AsInt64()); }
    double AsFloat() const;
    bool AsBoolean() const { return AsInt64() != 0; }
    QString AsString() const;
    QByteArray AsBytes() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
    friend class Query;
    std::variant<std::monostate, int64_t, double, QString, QByteArray> v_;
};

struct OpenOptions {
    // Open for reading only; nothing is ever written to the file.
    bool ReadOnly = false;
    // With ReadOnly: the file lies where nobody writes (read-only medium), so it is read
    // without locks and without any side file.
    bool Immutable = false;
    // With ReadOnly: read without taking the file's locks, for a second reader of a file
    // whose writer waits while it reads (the writer keeps the file to itself).
    bool NoLock = false;
    // Create the file when it does not exist (writable only).
    bool Create = false;
    // Hold the file for this connection alone from opening until closing.
    bool Exclusive = true;
    // Journal with full synchronisation: a crash leaves the state before or after a commit.
    bool FailSafe = true;
    // How long to wait for a file another connection holds, in milliseconds.
    int BusyTimeoutMs = 20000;
    // Writable and Exclusive only: while open, commits go to a write-ahead log beside each
    // file ("-wal"), so that a commit syncs once per file it changes. The files of the
    // connection (the main one and those attached) commit as a group: every commit that
    // changes anything counts up the user version of each, and RepairWriteAheadLogs takes
    // back a commit that a crash let reach only some of them; call it before opening. The
    // files go over to their logs at the first transaction or at StartLogs.
    // Closing plays the logs into the files and returns them to the rollback journal, so
    // files at rest are as they are without this.
    bool WriteAheadLog = false;
};

class Database {
public:
    static std::unique_ptr<Database> Open(const QString& fileName, const OpenOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Attaches a second database file under the schema name (a plain identifier), with the
    // same read-only, locking and journal rules as the main file.
    void Attach(const QString& fileName, const QString& schema, bool create = false);
    // An empty in-memory database under the schema name.
    void AttachMemory(const QString& schema);
    bool HasTable(const QString& table, const QString& schema = QStringLiteral("main"));

    // Runs SQL text without parameters, several statements allowed (schema scripts).
    // Values never go in here: use Query with bound parameters.
    void Execute(const QString& sql);

    // Copies one schema of this connection into a new file through the online backup.
    void BackupTo(const QString& fileName, const QString& schema = QStringLiteral("main"));
    // Copies a database file that nobody else is writing, through the online backup.
    static void CopyDatabaseFile(const QString& source, const QString& target, int busyTimeoutMs = 20000);

    // A table's columns in table order, their names in capitals, and the name of each by
    // its capitals; kept while the schema stays as it is.
    struct Columns {
        QStringList Names, Upper, Types; // Types: as declared, empty for none
        QMap<QString, QString> ByUpper;
    };
    std::shared_ptr<const Columns> ColumnsOf(const QString& table);

    // A temporary table name unique on this connection: base followed by "_" and a number.
    QString NewTempTableName(const QString& base);

    // Called at each change of a row of a table (insert, update, delete) on this
    // connection, before it reaches the file, with the table's schema name; an empty
    // function removes it.
    void SetRowChangeHook(std::function<void(const char* schema)> hook);

    // Expires when the connection object goes: objects that outlive it (a collection held
    // after its album closed) check it instead of touching a freed connection.
    std::weak_ptr<const int> LifeToken() const { return life_; }

    bool IsReadOnly() const { return readOnly_; }
    // Whether the schema's changes go to a write-ahead log (OpenOptions::WriteAheadLog).
    bool UsesWriteAheadLog(const QString& schema = QStringLiteral("main")) const;
    // Plays the schema's write-ahead log into its file, so that a reader of the file alone
    // sees every commit; nothing happens for a schema without a log.
    void Checkpoint(const QString& schema = QStringLiteral("main"));
    // Sends the group's files over to their logs now and begins each log with a commit
    // that changes nothing but the commit count, so that the first change made afterwards
    // costs one sync per file like every other (the logs' start syncs files and folder).
    void StartLogs();
    // Whether the schema's file alone holds all its tables hold: no log, or nothing in the
    // log but its beginning.
    bool FileHoldsEveryChange(const QString& schema = QStringLiteral("main")) const;
    const OpenOptions& Options() const { return options_; }
    bool InTransaction() const;
    int64_t LastInsertRowId() const;
    const QString& FileName() const { return fileName_; }
    sqlite3* Handle() const { return db_; }
    void Close();

    // Raises SqlError with the connection's last error.
    [[noreturn]] void RaiseError(int rc, const QString& sql = {}) const;

private:
    Database() = default;
    void ApplyConnectionSettings(const OpenOptions& options);
    // Write-ahead logging of the schemas of the group, their common commit count, and
    // whether a commit reached only some of them (the connection then writes no more).
    // The group's files go over to their logs at the first transaction (or StartLogs), so
    // that a connection which only reads outside transactions leaves its files as they are.
    void JoinGroup(const QString& schema);
    void StartWriteAheadLogs();
    void EndWriteAheadLogs();
    int64_t PragmaInteger(const QString& sql);
    // Writes the count into every file of the group, in the running transaction.
    void WriteCommitCount(uint32_t count);
    QStringList groupSchemas_, logSchemas_;
    uint32_t commitCount_ = 0;
    bool groupBroken_ = false;
    bool logsStarting_ = false, logsChanged_ = false;
    // Whether the running transaction wrote to a file of the group.
    bool GroupWritten() const;
    friend class Query;
    // Queries of this connection: closing it finalises their statements first, so the file
    // is released at once and a query used afterwards fails cleanly.
    std::set<class Query*> queries_;
    // Statements of queries that have gone, by their text, for the next query of the same
    // text: preparing costs more than running most statements once.
    sqlite3_stmt* TakeStatement(const QString& sql);
    void GiveStatement(const QString& sql, sqlite3_stmt* stmt);
    void FinalizeIdleStatements();
    std::unordered_multimap<QString, sqlite3_stmt*> idle_;

    sqlite3* db_ = nullptr;
    QString fileName_;
    OpenOptions options_;
    bool readOnly_ = false;
    int tempCounter_ = 0;
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
    std::function<void(const char*)> rowChangeHook_;
    struct TableColumns {
        sqlite3_stmt* Statement;
        int Prepared; // the engine's count of the statement's preparations when Names were read
        std::shared_ptr<const Columns> Names;
    };
    std::unordered_map<QString, TableColumns> columns_;
    int savepointCounter_ = 0;
    friend class Transaction;
};

// A transaction, or a savepoint inside a running one. Rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();
    void Rollback();

private:
    Database& db_;
    QString savepoint_; // empty: the outermost transaction
    bool open_ = true;
};

// A temporary table of one owner (a collection, a search), named apart from every other
// one on the connection. Reset makes it anew or empties it; both work while other
// queries are being walked, which dropping would not.
class TempTable {
public:
    // Columns as in CREATE TABLE, e.g. "ID INTEGER".
    TempTable(Database& db, const QString& base, const QString& columns);
    ~TempTable(); // drops the table when no query is running, else it stays empty
    TempTable(const TempTable&) = delete;
    TempTable& operator=(const TempTable&) = delete;

    const QString& Name() const { return name_; }
    void Reset();
    void Drop();

private:
    Database& db_;
    std::weak_ptr<const int> life_;
    QString name_;
    QString columns_;
    bool exists_ = false;
};

// Checks a database file before the engine may touch it: a file that is empty, too short,
// of another kind or cut off is refused with a clear error and stays as it is (the engine
// would take an empty or short file for a new database and write it).
void CheckDatabaseFile(const QString& fileName);
// Whether the rollback journal beside the file holds a transaction that was cut off (a
// crash or kill during a write): it must be played back before the file can be read.
bool HasHotJournal(const QString& fileName);
// Removes the super-journals ("-mj" files) that an interrupted transaction over several
// files left beside the main file. Only while the files are held with no hot journal.
void RemoveSuperJournals(const QString& fileName);
// Raises SqlError for text the store cannot keep unit for unit: an unpaired UTF-16
// surrogate (the engine's conversion would change it and the character after it), with
// the code SqlInvalidText, or a text longer than the connection's limit.
void CheckStorableText(const QString& text, int lengthLimitBytes);
constexpr int SqlInvalidText = 20; // SQLITE_MISMATCH

// Quotes a name for SQL text ("name" with inner quotes doubled).
QString QuoteIdentifier(const QString& name);
// A LIKE pattern that finds the text anywhere, every "%", "_" and "\" in it taken
// literally; use it with ESCAPE '\'.
QString LikeContainsPattern(const QString& text);
// URI of a local file for SQLite's file name parameters.
QString FileUri(const QString& fileName, const QString& query = {});

} // namespace platform::sql
