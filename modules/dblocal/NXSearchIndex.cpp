#include "modules/dblocal/NXSearchIndex.h"

#include "platform/sql/SqlQuery.h"

#include <QStringMatcher>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <set>
#include <unordered_map>
#include <vector>

using platform::sql::Database;
using platform::sql::Query;

namespace {

const QString HitsTable = QStringLiteral("temp.nx_search_hits");

// The texts of the index, by kind.
struct Source {
    int kind;
    const char* table;
    const char* column;
};
constexpr Source Sources[] = {
    {1, "Pictures", "Title"}, {2, "Pictures", "Description"}, {3, "Folders", "Name"}, {4, "Routes", "Name"},
    {5, "Projects", "Name"},  {6, "Tags", "Name"},            {7, "Keywords", "Keyword"},
};

// How the pictures of an object of each kind are found.
const std::map<int, QString>& PicturesOfKind()
{
    static const std::map<int, QString> sql{
        {3, QStringLiteral("SELECT P.ID FROM main.Pictures P JOIN %1 h ON P.Folder_ID = h.id WHERE %2")},
        {4, QStringLiteral("SELECT P.ID FROM main.Pictures P JOIN %1 h ON P.Route_ID = h.id WHERE %2")},
        {5, QStringLiteral("SELECT P.ID FROM main.Pictures P JOIN %1 h ON P.Project_ID = h.id WHERE %2")},
        {6, QStringLiteral("SELECT PT.Picture_ID FROM main.Picture_Tags PT JOIN %1 h ON PT.Tag_ID = h.id WHERE %2")},
        {7, QStringLiteral("SELECT PK.Picture_ID FROM main.Picture_Keywords PK JOIN %1 h ON PK.Keyword_ID = h.id "
                           "WHERE %2")},
    };
    return sql;
}

// An entry's key: the object's id times 8 plus its kind.
int64_t Key(int64_t id, int kind) { return id * 8 + kind; }

struct Entry {
    int64_t key;
    QString text; // lower-cased
};

// The texts of the index and their search form.
struct Texts {
    std::vector<Entry> entries;
    std::unordered_map<int64_t, size_t> positions;
    // Every text one after the other, each ended by a NUL (which no word holds), so that
    // one search over all of them finds a word: made again after a change.
    QString all;
    std::vector<qsizetype> starts;
    bool joined = false;

    void Join()
    {
        if (joined)
            return;
        all.clear();
        starts.clear();
        qsizetype size = 0;
        for (const Entry& e : entries)
            size += e.text.size() + 1;
        all.reserve(size);
        for (const Entry& e : entries) {
            starts.push_back(all.size());
            all += e.text;
            all += QChar(0);
        }
        joined = true;
    }

    // Calls found(entry) once for every entry whose text holds the lower-cased word.
    template <class Found>
    void Find(const QString& word, Found found)
    {
        Join();
        const QStringMatcher matcher(word, Qt::CaseSensitive);
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = matcher.indexIn(all, from);
            if (at < 0)
                return;
            const size_t entry = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
            found(entries[entry]);
            from = entry + 1 < starts.size() ? starts[entry + 1] : all.size();
        }
    }

    void Set(int64_t key, const QString& text)
    {
        joined = false;
        const auto it = positions.find(key);
        if (text.isEmpty()) {
            if (it == positions.end())
                return;
            // Out by swapping with the last entry.
            const size_t at = it->second;
            positions.erase(it);
            if (at + 1 != entries.size()) {
                entries[at] = std::move(entries.back());
                positions[entries[at].key] = at;
            }
            entries.pop_back();
        } else if (it != positions.end()) {
            entries[it->second].text = text.toLower();
        } else {
            positions.emplace(key, entries.size());
            entries.push_back({key, text.toLower()});
        }
    }

    void Clear()
    {
        entries.clear();
        positions.clear();
        all.clear();
        starts.clear();
        joined = false;
    }
};

// Every text of the index from the connection, in one read.
void ReadTexts(Database& db, Texts& texts)
{
    texts.Clear();
    for (const Source& s : Sources) {
        Query q(db, QStringLiteral("SELECT ID, %1 FROM main.%2 WHERE %1 IS NOT NULL AND %1 <> ''")
                        .arg(QString::fromLatin1(s.column), QString::fromLatin1(s.table)));
        for (q.Open(); !q.Eof(); q.Next())
            texts.Set(Key(q.Field(0).AsInt64(), s.kind), q.Field(1).AsString());
    }
}

// The index of one connection.
struct Index {
    std::weak_ptr<const int> life;
    int64_t version = -1;
    bool triggers = false;
    Texts texts;
    // The texts being read on a worker since the album was opened, and the version of
    // the album they are read at.
    std::future<std::optional<Texts>> pending;
    int64_t pendingVersion = -1;
    std::shared_ptr<struct ReadGuard> guard;
};

// The worker reads the album file without its lock, which the album's connection holds:
// the connection's first change to a row of the album file waits until the read is over,
// so the file does not change under the reader.
struct ReadGuard {
    std::mutex mutex;
    std::condition_variable done;
    bool reading = true;

    void Finish()
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            reading = false;
        }
        done.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> g(mutex);
        done.wait(g, [this] { return !reading; });
    }
};

// Ends the wait of the connection's changes for the worker.
void ReleaseGuard(Database& db, Index& index)
{
    if (!index.guard)
        return;
    index.guard->Wait();
    db.SetRowChangeHook({});
    index.guard.reset();
}

std::mutex indexesMutex;
std::map<const Database*, std::unique_ptr<Index>> indexes;

Index& IndexOf(Database& db)
{
    std::lock_guard<std::mutex> g(indexesMutex);
    for (auto it = indexes.begin(); it != indexes.end();)
        it = it->second->life.expired() ? indexes.erase(it) : std::next(it);
    std::unique_ptr<Index>& index = indexes[&db];
    if (!index) {
        index = std::make_unique<Index>();
        index->life = db.LifeToken();
    }
    return *index;
}

int64_t DataVersion(Database& db)
{
    Query q(db, QStringLiteral("PRAGMA main.data_version"));
    q.Open();
    return q.Field(0).AsInt64();
}

// Temporary triggers note every text this connection writes; the notes are rolled back
// with the writes.
void MakeTriggers(Database& db)
{
    db.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS nx_search_changed (kind INTEGER, id INTEGER);"
                              "CREATE TEMP TABLE IF NOT EXISTS nx_search_hits (word INTEGER, kind INTEGER, id INTEGER);"));
    for (const Source& s : Sources) {
        const QString table = QString::fromLatin1(s.table), column = QString::fromLatin1(s.column);
        const QString name = QStringLiteral("nx_search_%1_%2").arg(table, column).toLower();
        // A trigger names tables unqualified; the notes' table is the temporary schema's alone.
        const QString note = QStringLiteral("INSERT INTO nx_search_changed (kind, id) VALUES (%1, %2.ID);");
        db.Execute(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1_i; DROP TRIGGER IF EXISTS temp.%1_u;"
                                  "DROP TRIGGER IF EXISTS temp.%1_d;"
                                  "CREATE TEMP TRIGGER %1_i AFTER INSERT ON main.%2 BEGIN %3 END;"
                                  "CREATE TEMP TRIGGER %1_u AFTER UPDATE OF ID, %4 ON main.%2 BEGIN %5 %3 END;"
                                  "CREATE TEMP TRIGGER %1_d AFTER DELETE ON main.%2 BEGIN %5 END;")
                       .arg(name, table, note.arg(s.kind).arg(QStringLiteral("NEW")), column,
                            note.arg(s.kind).arg(QStringLiteral("OLD"))));
    }
}

void ReadAll(Database& db, Index& index)
{
    ReadTexts(db, index.texts);
    db.Execute(QStringLiteral("DELETE FROM temp.nx_search_changed"));
}

// Reads again the texts the notes name.
void ReadChanged(Database& db, Index& index)
{
    std::set<std::pair<int, int64_t>> changed;
    {
        Query q(db, QStringLiteral("SELECT DISTINCT kind, id FROM temp.nx_search_changed"));
        for (q.Open(); !q.Eof(); q.Next())
            changed.insert({q.Field(0).AsInteger(), q.Field(1).AsInt64()});
    }
    if (changed.empty())
        return;
    for (const Source& s : Sources) {
        Query q(db, QStringLiteral("SELECT %1 FROM main.%2 WHERE ID = :id")
                        .arg(QString::fromLatin1(s.column), QString::fromLatin1(s.table)));
        for (auto it = changed.lower_bound({s.kind, INT64_MIN}); it != changed.end() && it->first == s.kind; ++it) {
            q.Bind(QStringLiteral("id"), qlonglong(it->second));
            q.Open();
            index.texts.Set(Key(it->second, s.kind), q.Eof() ? QString() : q.Field(0).AsString());
            q.Close();
        }
    }
    db.Execute(QStringLiteral("DELETE FROM temp.nx_search_changed"));
}

std::atomic<bool> indexUsed{true};

} // namespace

void SetSearchIndexUsed(bool Used) { indexUsed = Used; }
bool SearchIndexUsed() { return indexUsed; }

bool SearchIndexCovers(const QStringList& Words)
{
    if (Words.isEmpty())
        return false;
    // One and two letters are found in almost every text: the index would name every picture.
    for (const QString& w : Words)
        if (w.contains(QChar(0)) || w.toLower().toUcs4().size() < 3)
            return false;
    return true;
}

void PrepareSearchIndex(Database& Db)
{
    if (!indexUsed)
        return;
    Index& index = IndexOf(Db);
    if (index.pending.valid())
        return;
    try {
        // The notes of this connection's changes start before the worker's read, so that
        // what changes meanwhile is read again at the first search.
        if (!index.triggers) {
            MakeTriggers(Db);
            index.triggers = true;
            index.version = -1;
        }
        index.pendingVersion = DataVersion(Db);
    } catch (const platform::sql::SqlError& e) {
        qWarning("Search index not prepared: %s", qPrintable(e.Message()));
        return;
    }
    platform::sql::OpenOptions o;
    o.ReadOnly = true;
    o.Immutable = Db.Options().ReadOnly && Db.Options().Immutable;
    o.NoLock = !Db.IsReadOnly();
    // Changes of the album's texts wait while the worker reads.
    const bool guarded = !Db.IsReadOnly();
    if (Db.UsesWriteAheadLog()) {
        // The worker reads the file alone: it must hold every commit (a checkpoint would
        // make the next commit begin the log anew, at a sync more), and it does not change
        // while the worker reads (changes wait for it; they go to the log anyway).
        try {
            if (!Db.FileHoldsEveryChange())
                Db.Checkpoint();
        } catch (const platform::sql::SqlError& e) {
            qWarning("Search index not prepared: %s", qPrintable(e.Message()));
            return;
        }
        o.Immutable = true;
        o.NoLock = false;
    }
    o.Exclusive = false;
    // Never waits: should the file be held, the first search reads the texts itself.
    o.BusyTimeoutMs = 0;
    auto guard = std::make_shared<ReadGuard>();
    auto read = [file = Db.FileName(), o, guard]() -> std::optional<Texts> {
        struct TFinish {
            ReadGuard& g;
            ~TFinish() { g.Finish(); }
        } finish{*guard};
        try {
            std::unique_ptr<Database> reader = Database::Open(file, o);
            Texts texts;
            {
                // One snapshot of all the tables.
                platform::sql::Transaction t(*reader);
                ReadTexts(*reader, texts);
                t.Commit();
            }
            reader->Close();
            guard->Finish();
            texts.Join();
            return texts;
        } catch (const Exception&) {
            return std::nullopt;
        }
    };
    if (guarded)
        Db.SetRowChangeHook([g = guard.get()](const char* schema) {
            // Temporary tables and the thumbnails are not read by the worker.
            if (std::strcmp(schema, "main") == 0)
                g->Wait();
        });
    try {
        index.pending = std::async(std::launch::async, std::move(read));
        if (guarded)
            index.guard = guard;
    } catch (const std::system_error& e) {
        if (guarded)
            Db.SetRowChangeHook({});
        // No thread to spare: the first search reads the texts.
        qWarning("Search index not prepared: %s", e.what());
    }
}

void DropSearchIndex(Database& Db)
{
    std::unique_ptr<Index> gone;
    {
        std::lock_guard<std::mutex> g(indexesMutex);
        const auto it = indexes.find(&Db);
        if (it == indexes.end())
            return;
        gone = std::move(it->second);
        indexes.erase(it);
    }
    // A worker still reading is waited for here, with the index's lock released.
    ReleaseGuard(Db, *gone);
    gone.reset();
}

bool EnsureSearchIndex(Database& Db)
{
    Index& index = IndexOf(Db);
    try {
        if (!index.triggers) {
            MakeTriggers(Db);
            index.triggers = true;
            index.version = -1;
        }
        if (index.pending.valid()) {
            ReleaseGuard(Db, index);
            std::optional<Texts> read = index.pending.get();
            if (read) {
                // The notes since the worker began name what is read again below.
                index.texts = std::move(*read);
                index.version = index.pendingVersion;
            }
        }
        const int64_t version = DataVersion(Db);
        if (version != index.version) {
            // First use, or another connection wrote to the album meanwhile.
            ReadAll(Db, index);
            index.version = version;
        } else {
            ReadChanged(Db, index);
        }
        return true;
    } catch (const platform::sql::SqlError& e) {
        qWarning("Search index not available: %s", qPrintable(e.Message()));
        index.version = -1;
        return false;
    }
}

void FillSearchCandidates(Database& Db, const QString& Candidates, const QStringList& Words, bool All)
{
    Index& index = IndexOf(Db);
    // Per word the pictures of the texts that hold it: titles and descriptions name their
    // picture; folders, routes, projects, tags and keywords are turned into their pictures.
    std::vector<int64_t> result;
    for (int i = 0; i < Words.size(); ++i) {
        std::vector<int64_t> pictures;
        std::map<int, std::vector<int64_t>> objects;
        index.texts.Find(Words[i].toLower(), [&](const Entry& e) {
            const int kind = int(e.key & 7);
            (kind <= 2 ? pictures : objects[kind]).push_back(e.key >> 3);
        });
        for (const auto& [kind, ids] : objects) {
            Db.Execute(QStringLiteral("DELETE FROM %1").arg(HitsTable));
            Query hit(Db, QStringLiteral("INSERT INTO %1 (word, kind, id) VALUES (0, 0, :id)").arg(HitsTable));
            for (int64_t id : ids) {
                hit.Bind(QStringLiteral("id"), qlonglong(id));
                hit.ExecSQL();
            }
            Query of(Db, PicturesOfKind().at(kind).arg(HitsTable, QStringLiteral("1")));
            for (of.Open(); !of.Eof(); of.Next())
                pictures.push_back(of.Field(0).AsInt64());
        }
        std::sort(pictures.begin(), pictures.end());
        pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
        if (i == 0) {
            result = std::move(pictures);
        } else {
            std::vector<int64_t> combined;
            if (All)
                std::set_intersection(result.begin(), result.end(), pictures.begin(), pictures.end(),
                                      std::back_inserter(combined));
            else
                std::set_union(result.begin(), result.end(), pictures.begin(), pictures.end(),
                               std::back_inserter(combined));
            result = std::move(combined);
        }
        if (All && result.empty())
            return; // no picture can hold every word
    }
    Query add(Db, QStringLiteral("INSERT INTO %1 (ID) VALUES (:id)").arg(Candidates));
    for (int64_t id : result) {
        add.Bind(QStringLiteral("id"), qlonglong(id));
        add.ExecSQL();
    }
}
