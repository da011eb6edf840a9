/*
 * Carries a local album through its whole life: it opens or creates the store, hands out the
 * collections, reads and writes the settings row, upgrades the schema and shuts everything down.
 * Fixed SQL runs through prepared statements in queries_, which depend on store_ and so are made
 * after it and dropped before it. The changes of a command are gathered in a bracket: the update,
 * write batch and lock counters share one transaction, opened when the depth leaves zero and
 * closed when it returns there. If that transaction fails, the undo records made since its start
 * are dropped and files marked for removal stay on disk.
 */
#include "modules/dblocal/OrvelaDatabaseNX.h"

#include "common/base/XFileHelpers.h"
#include "modules/dblocal/NXSchema.h"
#include "modules/dblocal/OrvelaCompositionsNX.h"
#include "modules/dblocal/OrvelaFoldersNX.h"
#include "modules/dblocal/OrvelaMapsNX.h"
#include "modules/dblocal/OrvelaMediaNX.h"
#include "modules/dblocal/OrvelaProjectsNX.h"
#include "modules/dblocal/OrvelaPicturesNX.h"
#include "modules/dblocal/OrvelaSavedSearchesNX.h"
#include "modules/dblocal/NXSearchIndex.h"
#include "modules/dblocal/OrvelaSearchNX.h"
#include "model/OrvelaUndoMarks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

using platform::sql::Query;
using platform::sql::Table;
using platform::sql::Transaction;

namespace {

// A failed write made the engine give up the bracket's transaction.
const char* const SBracketLost = "The changes of this command have been undone after a failed write; no further change "
                                 "is made until the command ends.";
// A bracket whose changes the store could not keep; the reason follows.
const char* const SBracketRolledBack = "The changes of this command could not be saved and have been undone: ";

// Last write time of a file as a local date-time.
TDateTime GetFileDateTime(const QString& fileName)
{
    const QFileInfo fi(fileName);
    if (!fi.exists())
        throw Exception(QStringLiteral("File %1 not found").arg(fileName));
    const QDateTime t = fi.lastModified();
    // Whole days since 1899-12-30 plus the time of day as a fraction: 1900-01-01 06:00 becomes 2 +
    // 21600000 / 86400000 = 2.25.
    return double(QDate(1899, 12, 30).daysTo(t.date())) + double(t.time().msecsSinceStartOfDay()) / 86400000.0;
}

// Bits of the category kinds in UseElements.
int UseElementBit(const QString& option)
{
    if (option == u"USEFOLDERS")
        return 0x1;
    if (option == u"USETAGS")
        return 0x10;
    if (option == u"USEROUTES")
        return 0x100;
    if (option == u"USEPROJECTS")
        return 0x1000;
    // Zero doubles as the answer "not a category option": GetOption and SetOption test the result
    // in their condition and go on to the next name.
    return 0;
}

// Integer options and their fields.
QString IntegerOptionField(const QString& option)
{
    // The keys are upper case and the lookup is exact, so callers pass the name through
    // NormalizeName first. An unknown name gives an empty string, which tells the caller to try
    // the other kinds of option.
    static const QHash<QString, QString> fields = {
        {QStringLiteral("PICPOS_FIXED"), QStringLiteral("PicPos_Fixed")},
        {QStringLiteral("PICPOS_REMOVABLE"), QStringLiteral("PicPos_Removable")},
        {QStringLiteral("PICPOS_REMOTE"), QStringLiteral("PicPos_Remote")},
        {QStringLiteral("THUMBSIZE"), QStringLiteral("ThumbSize")},
        {QStringLiteral("THUMBBITS"), QStringLiteral("ThumbBits")},
        {QStringLiteral("THUMBCOMPRESS"), QStringLiteral("ThumbCompress")},
        {QStringLiteral("THUMBQUALITY"), QStringLiteral("ThumbQuality")},
    };
    return fields.value(option);
}

// Gives an empty string for an unknown attribute; the callers turn that into the invalid-name
// error.
QString AttributeField(const QString& attribute)
{
    if (attribute == u"NAME")
        return QStringLiteral("Name");
    if (attribute == u"DESCRIPTION")
        return QStringLiteral("Description");
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------
// Opening and creating

ComPtr<TOrvelaDatabaseNX> TOrvelaDatabaseNX::OpenLocalAlbum(const QString& FileName, const QString& Identifier,
                                                            QString& ErrorText, IOrvelaClient* Client,
                                                            IOrvelaUndo* Undo, int BackupCount, bool ReadOnly)
{
    ErrorText.clear();
    ComPtr<TOrvelaDatabaseNX> album(new TOrvelaDatabaseNX());
    album->client_ = Client;
    try {
        album->store_ = OpenLocalAlbumStore(FileName, Identifier, ErrorText, BackupCount, ReadOnly);
        album->version_ = album->store_->Version;
        // Needs store_ in place, since each statement is prepared on the store's connection.
        album->PrepareQueries();
        if (Identifier.isEmpty() && !ReadOnly && album->version_ >= NXSchemaVersion) {
            // An album a user opens is written soon: its files go over to their logs now
            // (an older album stays as it is until the user asks for its upgrade).
            try {
                album->store_->Db().StartLogs();
            } catch (const platform::sql::SqlError& e) {
                // Opening goes on without the logs; a failure here is worth a warning but does not
                // cost the user the album.
                qWarning("%s", qPrintable(e.Message()));
            }
        }
        // The search's word index is read meanwhile, for an album a user opens.
        if (Identifier.isEmpty())
            PrepareSearchIndex(album->store_->Db());
    } catch (...) {
        // Nothing of a failed opening stays open, and no safety backup is left behind.
        album->closed_ = true;
        // With closed_ set, the destructor will not run Close on the half-opened album. The
        // statements go before the store because they were prepared on its connection.
        album->queries_.clear();
        album->store_.reset();
        throw;
    }
    album->undo_ = Undo;
    album->updateCount_ = 0;
    return album;
}

void TOrvelaDatabaseNX::CreateLocalAlbum(const QString& FileName, const QString& Identifier)
{
    CreateLocalAlbumFiles(FileName);
    QString warnings;
    // The new files are opened the ordinary way, without client, undo or backups, so that
    // FinishNewAlbum works on a regular store.
    ComPtr<TOrvelaDatabaseNX> album = OpenLocalAlbum(FileName, Identifier, warnings, nullptr, nullptr, 0, false);
    try {
        FinishNewAlbum(album->Store());
    } catch (...) {
        // CloseStore is enough here, as there is no undo to inform and no collection was
        // requested. It also sets closed_, so the destructor has nothing left to do.
        album->CloseStore();
        throw;
    }
    album->CloseStore();
}

TOrvelaDatabaseNX::~TOrvelaDatabaseNX()
{
    // closed_ is set by Close, by CloseStore and by a failed opening, so an album already shut is
    // not closed a second time.
    if (!closed_) {
        try {
            Close();
        } catch (const EAbort&) {
            // shown already
        }
    }
}

void TOrvelaDatabaseNX::PrepareQueries()
{
    // The names are keys into queries_, which SharedQuery fills as well, so a name must stand for
    // a single statement. A new keyword starts with RefCount 1, counting the reference that caused
    // the insert.
    static const std::pair<const char*, const char*> statements[] = {
        // Logging a GUID again (deleted again after being made anew) renews its time.
        {"Database_AddDeleted", "INSERT OR REPLACE INTO DeletedObjects (UUID) VALUES (:uuid)"},
        {"Database_IsDeleted", "SELECT * FROM DeletedObjects WHERE UUID = :uuid"},
        {"Database_DoUndelete", "DELETE FROM DeletedObjects WHERE UUID = :uuid"},
        {"Database_ClearSearchRes", "DELETE FROM SearchResult"},
        {"Database_HasSearchRes", "SELECT COUNT(*) AS Anzahl FROM SearchResult"},
        {"Database_SearchResIncludes", "SELECT COUNT(*) AS Anzahl FROM SearchResult WHERE Picture_ID = :pic"},
        {"Database_ResetPicsAdded", "DELETE FROM PicturesAdded"},
        {"Pictures_GetKeyword", "SELECT * FROM Keywords WHERE Keyword = :keyword"},
        {"Pictures_AddKeyword", "INSERT INTO Keywords (Keyword, RefCount) VALUES (:keyword, 1)"},
        {"Pictures_AddRefKeyword", "UPDATE Keywords SET RefCount = RefCount + 1 WHERE ID = :id"},
        {"Pictures_ReleaseKeyword", "UPDATE Keywords SET RefCount = RefCount - 1 WHERE ID = :id"},
        {"Pictures_ReleaseKeyword_Purge", "DELETE FROM Keywords WHERE RefCount = 0"},
    };
    for (const auto& [name, sql] : statements) {
        auto q = std::shared_ptr<Query>(NewAlbumQuery(QString::fromLatin1(name)).release());
        q->SetSql(QString::fromUtf8(sql));
        q->Prepare();
        queries_.insert(QString::fromLatin1(name), q);
    }
}

Query& TOrvelaDatabaseNX::StandingQuery(const char* name) const
{
    const auto q = queries_.value(QString::fromLatin1(name));
    if (!q)
        throw Exception(QStringLiteral("The album is closed."));
    // The reference stays valid as long as queries_ holds the statement, that is until CloseStore
    // clears the map; callers must not keep it beyond that.
    return *q;
}

TLocalAlbumStore& TOrvelaDatabaseNX::Store() const
{
    if (!store_)
        throw Exception(QStringLiteral("The album is closed."));
    return *store_;
}

std::unique_ptr<Table> TOrvelaDatabaseNX::OpenAlbumTable(const QString& TableName, const QString& ComponentName)
{
    auto t = std::make_unique<Table>(Store().Db(), TableName, Store().ReadOnly);
    t->Open();
    return t;
}

std::unique_ptr<Query> TOrvelaDatabaseNX::NewAlbumQuery(const QString& ComponentName)
{
    // The connection of a read-only album refuses every write.
    return std::make_unique<Query>(Store().Db());
}

Query& TOrvelaDatabaseNX::SharedQuery(const QString& Name, const QString& Sql)
{
    // The first text prepared under a name stays in use: on a later call with the same name Sql is
    // not looked at. A text that varies therefore needs a name that varies with it, or parameters.
    auto q = queries_.value(Name);
    if (!q) {
        if (!store_)
            throw Exception(QStringLiteral("The album is closed."));
        q = std::shared_ptr<Query>(NewAlbumQuery(Name).release());
        q->SetSql(Sql);
        q->Prepare();
        queries_.insert(Name, q);
    }
    return *q;
}

void TOrvelaDatabaseNX::HandleOperationError()
{
    ShowErrorAndAbort(client_.Get());
}

// ---------------------------------------------------------------------------------------
// Plain answers

WordBool TOrvelaDatabaseNX::NeedsUpgrade()
{
    return ToWordBool(version_ < NXSchemaVersion);
}

QString TOrvelaDatabaseNX::GetIdentifier()
{
    // Answers an empty string once the store is gone, where Store() would throw, so the identifier
    // can be asked for at any time.
    return store_ ? store_->Identifier : QString();
}

QString TOrvelaDatabaseNX::GetFileName()
{
    return store_ ? store_->FileName : QString();
}

WordBool TOrvelaDatabaseNX::IsReadOnly()
{
    return ToWordBool(store_ && store_->ReadOnly);
}

QString TOrvelaDatabaseNX::GetDirectory(uint8_t Kind)
{
    return Run([&] { return Store().Directory(Kind); });
}

void TOrvelaDatabaseNX::SetDirectory(uint8_t, const QString&)
{
    // Refused for every kind of directory; the directories of a local album can be read through
    // GetDirectory but not set here.
    Run([] { throw Exception(QString::fromLatin1(SNotImplemented)); });
}

// ---------------------------------------------------------------------------------------
// Collections, made on first request and kept until Close

// The album's own collections do not hold the album (it holds them).
ComPtr<IOrvelaMaps> TOrvelaDatabaseNX::GetMaps()
{
    // Close releases the member and closed_ stops it from being made anew, so a late caller gets a
    // null pointer instead of an exception. The other collection getters follow the same pattern,
    // and their callers must be ready for null.
    if (!maps_ && !closed_)
        maps_ = TOrvelaMapsNX::Create(this, false);
    return maps_;
}

ComPtr<IOrvelaFolders> TOrvelaDatabaseNX::GetFolders()
{
    if (!folders_ && !closed_)
        folders_ = TOrvelaFoldersNX::Create(this, Variant(), false);
    return folders_;
}

ComPtr<IOrvelaTags> TOrvelaDatabaseNX::GetTags()
{
    if (!tags_ && !closed_)
        tags_ = TOrvelaTagsNX::Create(this, Variant(), false);
    return tags_;
}

ComPtr<IOrvelaRoutes> TOrvelaDatabaseNX::GetRoutes()
{
    if (!routes_ && !closed_)
        routes_ = TOrvelaRoutesNX::Create(this, Variant(), false);
    return routes_;
}

ComPtr<IOrvelaProjects> TOrvelaDatabaseNX::GetProjects()
{
    if (!projects_ && !closed_)
        projects_ = TOrvelaProjectsNX::Create(this, Variant(), false);
    return projects_;
}

ComPtr<IOrvelaCompositions> TOrvelaDatabaseNX::GetCompositions()
{
    if (!compositions_ && !closed_)
        compositions_ = TOrvelaCompositionsNX::Create(this, false);
    return compositions_;
}

ComPtr<IOrvelaSavedSearches> TOrvelaDatabaseNX::GetSavedSearches()
{
    if (!savedSearches_ && !closed_)
        savedSearches_ = TOrvelaSavedSearchesNX::Create(this, false);
    return savedSearches_;
}

ComPtr<IOrvelaMedia> TOrvelaDatabaseNX::GetMedia()
{
    if (!media_ && !closed_)
        media_ = TOrvelaMediaNX::Create(this, false);
    return media_;
}

ComPtr<IOrvelaPictures> TOrvelaDatabaseNX::GetPictures()
{
    if (!pictures_ && !closed_)
        pictures_ = TOrvelaPicturesNX::Create(this, false, Variant(), Variant(), Variant(), Variant(), Variant(),
                                              Variant(), false);
    return pictures_;
}

ComPtr<IOrvelaPictures> TOrvelaDatabaseNX::GetDeletedPictures()
{
    // Differs from GetPictures only in the second argument, and is cached in a member of its own
    // so that the two sets do not mix.
    if (!deletedPictures_ && !closed_)
        deletedPictures_ = TOrvelaPicturesNX::Create(this, true, Variant(), Variant(), Variant(), Variant(), Variant(),
                                                     Variant(), false);
    return deletedPictures_;
}

// ---------------------------------------------------------------------------------------
// Options and attributes

Variant TOrvelaDatabaseNX::GetOption(const QString& Name)
{
    return Run([&]() -> Variant {
        const QString name = NormalizeName(Name);
        Table& row = Store().Settings();
        // The option names are tried kind by kind; an empty field or a zero bit means "not this
        // kind" and falls through to the next test.
        if (const QString field = IntegerOptionField(name); !field.isEmpty())
            return Variant(int32_t(row.AsInteger(field)));
        if (name == u"THUMBFORMAT")
            return Variant(row.AsString(QStringLiteral("ThumbFormat")));
        if (const int bit = UseElementBit(name))
            return Variant((row.AsInteger(QStringLiteral("UseElements")) & bit) != 0);
        if (name == u"USESTANDARDMAPS")
            return Variant(row.AsBoolean(QStringLiteral("UseStandardMaps")));
        if (name == u"COORDINATESYSTEM") {
            // Two strings, the system at index 0 and the zone at index 1. SetOption reads the pair
            // in the same order, so a value read here can be written back unchanged.
            SafeArray pair = SafeArray::Create1(VT_BSTR, 0, 1);
            pair.Put({0}, Variant(row.AsString(QStringLiteral("CoordinateSystem"))));
            pair.Put({1}, Variant(row.AsString(QStringLiteral("CoordinateZone"))));
            return Variant(std::move(pair));
        }
        // Has to throw, because the lambda has no value to return for an unknown name.
        RaiseInvalidAttributeName(name);
    });
}

void TOrvelaDatabaseNX::SetOption(const QString& Name, const Variant& Value)
{
    Run([&] {
        CheckWritable();
        const QString name = NormalizeName(Name);
        Table& row = Store().Settings();
        // From here until Post or Cancel the settings row is being edited. Each failure below, an
        // unknown name or a value that does not convert, must pass through the handler, or the
        // shared row would be left in edit state.
        row.Edit();
        try {
            // A caller may pass a reference to a variant; the conversions below are made on the
            // value it points to.
            const Variant value = Value.IsByRef() ? Value.Deref() : Value;
            if (const QString field = IntegerOptionField(name); !field.isEmpty()) {
                row.SetField(field, value.AsInteger());
            } else if (name == u"THUMBFORMAT") {
                row.SetField(QStringLiteral("ThumbFormat"), value.AsString());
            } else if (const int bit = UseElementBit(name)) {
                int elements = row.AsInteger(QStringLiteral("UseElements"));
                // Changes one category and keeps the others: with 0x1001 stored, switching USETAGS
                // on gives 0x1011, and switching USEFOLDERS off gives 0x1000.
                elements = value.AsBoolean() ? (elements | bit) : (elements & ~bit);
                row.SetField(QStringLiteral("UseElements"), elements);
            } else if (name == u"USESTANDARDMAPS") {
                row.SetField(QStringLiteral("UseStandardMaps"), value.AsBoolean());
            } else if (name == u"COORDINATESYSTEM") {
                // Both halves are read before Post, so a pair without a second element fails into
                // Cancel and does not store a new system beside the old zone.
                const SafeArray& pair = value.Array();
                row.SetField(QStringLiteral("CoordinateSystem"), pair.Get({0}).AsString());
                row.SetField(QStringLiteral("CoordinateZone"), pair.Get({1}).AsString());
            } else {
                RaiseInvalidAttributeName(name);
            }
            row.Post();
        } catch (...) {
            row.Cancel();
            throw;
        }
        // Comes after the row is posted and outside the try, so a failure here does not call
        // Cancel on an edit that has already ended.
        NotifyModified();
    });
}

Variant TOrvelaDatabaseNX::GetAttribute(const QString& Name)
{
    return Run([&]() -> Variant {
        const QString field = AttributeField(NormalizeName(Name));
        if (field.isEmpty())
            RaiseInvalidAttributeName(Name);
        return Variant(Store().Settings().AsString(field));
    });
}

void TOrvelaDatabaseNX::SetAttribute(const QString& Name, const Variant& Value)
{
    Run([&] {
        CheckWritable();
        const QString field = AttributeField(NormalizeName(Name));
        Table& row = Store().Settings();
        row.Edit();
        try {
            // Checked inside the try because the row is already in edit state; the handler then
            // ends the edit before the error goes on.
            if (field.isEmpty())
                RaiseInvalidAttributeName(Name);
            const Variant value = Value.IsByRef() ? Value.Deref() : Value;
            row.SetField(field, value.AsString());
            row.Post();
        } catch (...) {
            row.Cancel();
            throw;
        }
        NotifyModified();
    });
}

// ---------------------------------------------------------------------------------------
// Schema upgrade

void TOrvelaDatabaseNX::UpgradeSchema()
{
    Run([&] {
        // Tables made anew lose the index's notes of changes: it is read again.
        DropSearchIndex(Store().Db());
        TSchemaUpgradeHooks hooks;
        // The upgrade is given the database, not the settings table the album holds open, so the
        // version is written through this hook.
        hooks.WriteVersion = [this](int version) {
            Table& row = Store().Settings();
            row.Edit();
            try {
                row.SetField(QStringLiteral("Version"), double(version));
                row.Post();
            } catch (...) {
                row.Cancel();
                throw;
            }
        };
        // Hashing needs the picture objects and the client, which the album has and the schema
        // code is not given.
        hooks.RecomputeHashes = [this] { RecomputeHashes(); };
        UpgradeAlbumSchema(Store().Db(), version_, hooks);
        // The store keeps its own copy of the version, from which version_ was set at opening; the
        // two are brought level again.
        Store().Version = version_;
    });
}

void TOrvelaDatabaseNX::RecomputeHashes()
{
    // The album's pictures outside the recycle bin (no collection: none to hash).
    ComPtr<IOrvelaPictures> pictures = GetPictures();
    ComPtr<IOrvelaPictures> clone;
    ComPtr<IOrvelaPicture> picture;
    int count = 0;
    if (pictures) {
        // FirstEx and Next move a position within the collection. Walking a clone leaves the
        // album's shared collection as other users have it.
        clone = pictures->Clone(WordFalse);
        // Fills count as well, which is why the progress display is started after this call.
        picture = clone->FirstEx(count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    IOrvelaClient* client = client_.Get();
    if (client)
        client->BeginProgress(QStringLiteral("Update photo album"), count, WordFalse);
    try {
        while (picture) {
            // Pictures of type picMulti get no hash but still count as a progress step below.
            if (picture->GetPicType() != picMulti) {
                // The client is demanded only when a picture really has to be hashed, so an album
                // without such pictures can be upgraded without one.
                if (!client)
                    throw Exception(QStringLiteral("The album has no host services to compute picture hashes."));
                picture->Lock();
                try {
                    // A picture whose image cannot be reached (none yet, missing, on a medium
                    // not at hand) keeps its hash; the upgrade goes on.
                    const QString file = picture->GetImageFileNoPrompt();
                    if (!file.isEmpty() && QFileInfo(file).isFile()) {
                        // The hash is built from the file name without its folder, the last write
                        // time and the size. Moving the file to another folder with its time kept
                        // therefore leaves the hash as it was.
                        const int hash = client->HashDateTime(QFileInfo(file).fileName(), GetFileDateTime(file),
                                                              GetFileSize64(file));
                        picture->SetAttribute(QStringLiteral("_Hash_"), Variant(int32_t(hash)));
                    }
                } catch (...) {
                    // The lock must be given back on this path too, as the exception ends the
                    // whole walk.
                    picture->Unlock();
                    throw;
                }
                picture->Unlock();
            }
            picture = clone->Next();
            if (client)
                client->StepProgress();
        }
    } catch (...) {
        // The progress display was begun before the loop and has to be ended on failure as well as
        // on success.
        if (client)
            client->EndProgress();
        throw;
    }
    if (client)
        client->EndProgress();
}

// ---------------------------------------------------------------------------------------
// Closing

void TOrvelaDatabaseNX::CloseStore()
{
    closed_ = true;
    // The statements were prepared on the store's connection and must be gone before it closes.
    // Later calls of StandingQuery then report a closed album.
    queries_.clear();
    // A bracket still open keeps its changes, as every change outside a bracket would.
    updateCount_ = writeBatches_ = lockBatches_ = 0;
    // The bracket is closed while store_ is still there, since CloseBracket asks the store about
    // its transaction. The counters are already zero, so an End call that arrives later returns at
    // its first test.
    if (bracket_) {
        try {
            CloseBracket(true);
        } catch (const Exception&) {
            // CloseBracket has moved bracket_ away before it throws, so this second pass skips the
            // bracket and goes straight on to close the store. The caller still gets the original
            // error.
            CloseStore();
            throw;
        }
    }
    if (store_) {
        // Taken out of the member first: should the closing fail, store_ is already null and the
        // store is not closed twice.
        std::unique_ptr<TLocalAlbumStore> store = std::move(store_);
        DropSearchIndex(store->Db());
        store->Close();
    }
}

void TOrvelaDatabaseNX::Close()
{
    // The client stays reachable for the error path of this very call.
    ComPtr<IOrvelaClient> client = client_;
    RunOrvelaOperation(client.Get(), [&] {
        // A repeated Close does nothing.
        if (closed_)
            return;
        closed_ = true;
        // undo_ is emptied before the undo object is told, so nothing more is recorded from here
        // on, and a bracket closed by CloseStore below finds no undo marks to drop.
        if (undo_) {
            ComPtr<IOrvelaUndo> undo = std::move(undo_);
            undo->RemoveDatabase(store_ ? store_->Identifier : QString());
        }
        // The collections are released while the store is still open; closed_ is already set, so a
        // getter called meanwhile does not create a new one.
        maps_ = nullptr;
        media_ = nullptr;
        folders_ = nullptr;
        tags_ = nullptr;
        routes_ = nullptr;
        projects_ = nullptr;
        pictures_ = nullptr;
        deletedPictures_ = nullptr;
        compositions_ = nullptr;
        savedSearches_ = nullptr;
        client_ = nullptr;
        // Comes last. If an open bracket cannot be committed, the exception leaves through
        // RunOrvelaOperation, which was given the local client because client_ is null by now.
        CloseStore();
    });
}

// ---------------------------------------------------------------------------------------
// Search result, last-added set, deleted objects

WordBool TOrvelaDatabaseNX::Search(IOrvelaSearchOptions* Options)
{
    // A failure of the search passes on to the caller as it is.
    BuildSearchResult(this, Options);
    // The search leaves its hits in the SearchResult table, and the answer is read back from
    // there.
    return HasSearchResult();
}

WordBool TOrvelaDatabaseNX::HasSearchResult()
{
    return Run([&] {
        Query& q = StandingQuery("Database_HasSearchRes");
        q.Open();
        // COUNT(*) yields a row even for an empty table, so no test for the end of the data is
        // needed.
        const bool any = q.AsInteger(QStringLiteral("Anzahl")) > 0;
        q.Close();
        return ToWordBool(any);
    });
}

WordBool TOrvelaDatabaseNX::IsInSearchResult(int PictureId)
{
    return Run([&] {
        Query& q = StandingQuery("Database_SearchResIncludes");
        q.Bind(QStringLiteral("pic"), PictureId);
        q.Open();
        const bool any = q.AsInteger(QStringLiteral("Anzahl")) > 0;
        // The statement is shared by all calls; it is closed before returning so that the next one
        // can bind another picture.
        q.Close();
        return ToWordBool(any);
    });
}

void TOrvelaDatabaseNX::ClearSearchResult()
{
    Run([&] { StandingQuery("Database_ClearSearchRes").ExecSQL(); });
}

void TOrvelaDatabaseNX::ClearLastAdded()
{
    Run([&] { StandingQuery("Database_ResetPicsAdded").ExecSQL(); });
}

WordBool TOrvelaDatabaseNX::IsDeletedObject(const Guid& Identifier, TDateTime& DeleteTime)
{
    return Run([&] {
        Query& q = StandingQuery("Database_IsDeleted");
        q.Bind(QStringLiteral("uuid"), Identifier.ToString());
        q.Open();
        const bool found = !q.Eof();
        // DeleteTime is written in both cases: 0.0 stands for an identifier that is not logged.
        DeleteTime = found ? q.AsFloat(QStringLiteral("DeleteTime")) : 0.0;
        q.Close();
        return ToWordBool(found);
    });
}

// ---------------------------------------------------------------------------------------
// Routines of the local object classes

void TOrvelaDatabaseNX::CheckWritable() const
{
    // A closed album is refused with the same message as a read-only one.
    if (!store_ || store_->ReadOnly)
        throw Exception(QString::fromLatin1(SAlbumReadOnly));
    // Once the engine has rolled the bracket back, a further change would commit on its
    // own, beside a command that is gone.
    if (bracket_ && !store_->Db().InTransaction())
        throw Exception(QString::fromLatin1(SBracketLost));
}

void TOrvelaDatabaseNX::BeginWriteBatch()
{
    Run([&] {
        // Unlike BeginUpdate and EnterBracket, a write batch refuses a read-only or closed album
        // at its start, not at its first change.
        CheckWritable();
        // The depth is tested before counting, so only the outermost begin of any of the three
        // kinds opens the transaction. BeginUpdate, BeginWriteBatch, EndUpdate, EndWriteBatch
        // gives depths 1, 2, 1, 0 and a single commit at the end.
        if (BracketDepth() == 0)
            OpenBracket();
        ++writeBatches_;
    });
}

void TOrvelaDatabaseNX::EndWriteBatch()
{
    Run([&] {
        // A surplus end stops at the first test, so the counter does not fall below zero.
        // Otherwise the comma counts down first and then asks whether a bracket of any kind is
        // still open.
        if (writeBatches_ == 0 || (--writeBatches_, BracketDepth() > 0))
            return;
        // A failed commit is thrown to the caller. The other two ends show it through the client
        // instead, so how a failure is reported depends on which end comes last.
        CloseBracket(true);
    });
}

void TOrvelaDatabaseNX::BeginUpdate()
{
    // Makes no check for writing, so a caller may bracket its work on a read-only album too;
    // OpenBracket then opens nothing and the counter alone is kept.
    if (BracketDepth() == 0)
        OpenBracket();
    ++updateCount_;
}

void TOrvelaDatabaseNX::EndUpdate()
{
    if (updateCount_ == 0 || (--updateCount_, BracketDepth() > 0))
        return;
    // Does not raise: the failure is shown or logged, and callers cannot learn from this call that
    // their changes were undone.
    CloseBracket(false);
}

void TOrvelaDatabaseNX::EnterBracket()
{
    if (BracketDepth() == 0)
        OpenBracket();
    ++lockBatches_;
}

void TOrvelaDatabaseNX::LeaveBracket()
{
    if (lockBatches_ == 0 || (--lockBatches_, BracketDepth() > 0))
        return;
    // Reports a failed commit in the same way as EndUpdate, without an exception.
    CloseBracket(false);
}

void TOrvelaDatabaseNX::OpenBracket()
{
    // A read-only album only counts; so does one whose store already runs a transaction
    // of its own (its owner commits it).
    if (!store_ || store_->ReadOnly || bracket_ || Store().Db().InTransaction())
        return;
    try {
        bracket_ = std::make_unique<Transaction>(Store().Db());
    } catch (const Exception& e) {
        // Without the transaction every change commits on its own, as it always could.
        qWarning("The album could not begin a transaction: %s", qUtf8Printable(e.Message()));
        return;
    }
    bracketUndoMarked_ = false;
    // The marks are an optional interface of the undo object. Without it bracketUndoMarked_ stays
    // false and a rollback leaves the undo list as it is.
    if (ComPtr<IOrvelaUndoMarks> marks = undo_ ? undo_.As<IOrvelaUndoMarks>() : nullptr) {
        bracketUndoMark_ = marks->MarkUndo(store_->Identifier);
        bracketUndoMarked_ = true;
    }
}

void TOrvelaDatabaseNX::CloseBracket(bool Raise)
{
    // Bracket and removal list are taken out of the members first, so the album already counts as
    // outside a bracket while files are deleted, errors shown or exceptions thrown.
    std::unique_ptr<Transaction> bracket = std::move(bracket_);
    QStringList removals = std::move(removeOnCommit_);
    // A moved-from list may hold anything, so it is emptied explicitly for the next bracket.
    removeOnCommit_.clear();
    // No transaction was opened, for instance on a read-only album or inside a transaction of
    // another owner; there is nothing to commit here.
    if (!bracket)
        return;
    QString failure;
    if (!Store().Db().InTransaction()) {
        // A write failed in a way that made the engine roll the whole transaction back.
        failure = QStringLiteral("a write failed and the store gave the transaction up.");
    } else {
        try {
            bracket->Commit();
        } catch (const Exception& e) {
            failure = e.Message();
        }
    }
    if (failure.isEmpty()) {
        // Deleting a file cannot be rolled back, so it waits until the rows are committed. A
        // failed deletion is not raised, as the command itself has been saved by then.
        for (const QString& file : removals)
            DeleteFileChecked(file, false);
        return;
    }
    // On this path the removal list is simply dropped: the restored rows may still refer to those
    // files.
    try {
        bracket->Rollback();
    } catch (const Exception&) {
        // The engine ended the transaction already.
    }
    // The transaction object is released before the error is raised or shown, so no transaction of
    // this bracket stays around while the user reads the message.
    bracket.reset();
    // The undo records made since the mark describe changes that no longer exist; undoing them
    // would work on rows that were never saved.
    if (bracketUndoMarked_)
        if (ComPtr<IOrvelaUndoMarks> marks = undo_ ? undo_.As<IOrvelaUndoMarks>() : nullptr)
            marks->DropUndoSince(store_->Identifier, bracketUndoMark_);
    const QString text = QString::fromLatin1(SBracketRolledBack) + failure;
    if (Raise)
        throw Exception(text);
    if (client_)
        client_->ShowError(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

void TOrvelaDatabaseNX::RemoveFileOnCommit(const QString& FileName, bool RaiseOnError)
{
    // Outside a bracket there is no commit to wait for, so the file goes at once.
    if (!bracket_) {
        DeleteFileChecked(FileName, RaiseOnError);
        return;
    }
    const QFileInfo info(FileName);
    // exists() follows links, so a link whose target is missing counts as not existing; the second
    // test keeps such a link in the list for removal.
    if (!info.exists() && !info.isSymLink())
        return;
    // What the removal itself would find, asked now: it comes only after the commit.
    if (RaiseOnError && !QFileInfo(info.absolutePath()).isWritable())
        RaiseLastOSError(EACCES);
    // Only the name is kept. Errors that turn up at the deletion itself are no longer raised,
    // whatever RaiseOnError says.
    removeOnCommit_ << FileName;
}

void TOrvelaDatabaseNX::NotifyModified()
{
    CheckWritable();
    Store().NotifyModified();
}

void TOrvelaDatabaseNX::LogDeletedObject(const Guid& Identifier)
{
    Query& q = StandingQuery("Database_AddDeleted");
    q.Bind(QStringLiteral("uuid"), Identifier.ToString());
    q.ExecSQL();
    NotifyModified();
}

void TOrvelaDatabaseNX::UnlogDeletedObject(const Guid& Identifier)
{
    Query& q = StandingQuery("Database_DoUndelete");
    q.Bind(QStringLiteral("uuid"), Identifier.ToString());
    // An identifier that was not logged matches no row, which is no error.
    q.ExecSQL();
    NotifyModified();
}

void TOrvelaDatabaseNX::RecordUndo(uint8_t Kind, uint8_t Operation, IUnknown* Obj, const Variant& Value)
{
    // An album opened without an undo object, as in CreateLocalAlbum, records nothing; the group
    // calls below behave alike.
    if (undo_)
        undo_->RecordOperation(this, Kind, Operation, Obj, Value);
}

void TOrvelaDatabaseNX::BeginUndoGroup(uint8_t Kind, uint8_t Operation, bool NoResult)
{
    if (undo_)
        undo_->BeginCompoundOperation(this, Kind, Operation, ToWordBool(NoResult));
}

void TOrvelaDatabaseNX::EndUndoGroup()
{
    if (undo_)
        undo_->EndCompoundOperation(this);
}

int TOrvelaDatabaseNX::AddKeywordReference(const QString& Keyword)
{
    Query& get = StandingQuery("Pictures_GetKeyword");
    // Used twice: to find an existing keyword, and after an insert to read the ID the store gave
    // the new row. It answers -1 if the keyword is not there, and closes the query so that it can
    // be opened again.
    auto lookUp = [&]() -> int {
        get.Bind(QStringLiteral("keyword"), Keyword);
        get.Open();
        const int id = get.Eof() ? -1 : get.AsInteger(QStringLiteral("ID"));
        get.Close();
        return id;
    };
    int id = lookUp();
    if (id < 0) {
        Query& add = StandingQuery("Pictures_AddKeyword");
        add.Bind(QStringLiteral("keyword"), Keyword);
        add.ExecSQL();
        id = lookUp();
    } else {
        // Only a keyword that was already there is counted up, since the insert starts at 1. Two
        // uses give 1 and then 2; two releases bring it to 0, and the row is purged.
        Query& ref = StandingQuery("Pictures_AddRefKeyword");
        ref.Bind(QStringLiteral("id"), id);
        ref.ExecSQL();
    }
    return id;
}

int TOrvelaDatabaseNX::ReleaseKeywordReference(const QString& Keyword)
{
    Query& get = StandingQuery("Pictures_GetKeyword");
    try {
        get.Bind(QStringLiteral("keyword"), Keyword);
    } catch (const platform::sql::SqlError& e) {
        // A text the store refuses was never added: a picture's list that was refused it
        // can still be cleared.
        if (e.Code() == platform::sql::SqlInvalidText)
            return -1;
        throw;
    }
    get.Open();
    const int id = get.Eof() ? -1 : get.AsInteger(QStringLiteral("ID"));
    get.Close();
    // An unknown keyword holds no reference to give back, which is answered with -1 and no error.
    if (id < 0)
        return -1;
    // Counting down and purging belong together; if either statement throws, the commit below is
    // not reached.
    Transaction t(Store().Db());
    Query& release = StandingQuery("Pictures_ReleaseKeyword");
    release.Bind(QStringLiteral("id"), id);
    release.ExecSQL();
    // Removes all keywords whose count is 0, not just this one.
    StandingQuery("Pictures_ReleaseKeyword_Purge").ExecSQL();
    t.Commit();
    // After the last reference is released, this ID belongs to a row that has just been deleted.
    return id;
}
