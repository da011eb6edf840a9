/*
 * Serves one opened album to the host by passing calls on to the server's services and keeping a
 * local copy of the album record. The constructor opens the album, loads that record and starts
 * the file cache; from then on most calls run inside Run, the connection's exception filter.
 * Setters check for write access, call the server and bring the record into line. Collections and
 * album-wide rights lists are made on first request and kept. Lock and Unlock nest by a counter
 * that the server sees only at its outermost level. DoClose ends it all, from Close or the
 * destructor, and gives up the connection last.
 */
#include "modules/dbserver/ServerDatabase.h"

#include "common/base/XTextHelpers.h"
#include "model/OrvelaErrors.h"
#include "model/OrvelaOptions.h"
#include "modules/dbserver/ServerCategories.h"
#include "modules/dbserver/ServerConversions.h"
#include "modules/dbserver/ServerFileCache.h"
#include "modules/dbserver/ServerList.h"
#include "modules/dbserver/ServerMaps.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/ServerPresentations.h"
#include "modules/dbserver/ServerSearches.h"

#include <algorithm>

namespace orvelasrv {

using namespace orvelasoap;

namespace {

constexpr int64_t DefaultCacheLimit = 132907008;

// Tells whether the server's stamp is strictly later than the held one. Without a server stamp
// there is nothing to compare and the answer is false; with a server stamp but no held one it is
// true. Equal stamps count as unchanged.
bool ChangedSince(const SoapDateTime& Server, const SoapDateTime& Held)
{
    if (!Server)
        return false;
    if (!Held)
        return true;
    return CompareDateTimes(*Server, *Held) > 0;
}

Variant TextPair(const QString& A, const QString& B)
{
    SafeArray a = SafeArray::Create1(VT_VARIANT, 0, 1);
    a.Put({0}, Variant(A));
    a.Put({1}, Variant(B));
    return Variant(std::move(a));
}

// Element Index of a variant array (by its lower bound), Unassigned when it has none.
Variant Element(const Variant& Value, int Index)
{
    if (!Value.IsArray())
        return Index == 0 ? Value : Variant();
    const SafeArray& a = Value.Array();
    const int32_t i = a.LowBound(1) + Index;
    if (i > a.HighBound(1))
        return Variant();
    return a.Get({i});
}

} // namespace

// A CacheSize of 100 gives 104857600 bytes; 0 or a negative number falls back to the default, so
// the result is positive for every input.
int64_t CacheLimitBytes(int CacheSize)
{
    // In 64 bits: a 32-bit product overflows from 2048 megabytes on.
    return CacheSize >= 1 ? int64_t(CacheSize) * 1048576 : DefaultCacheLimit;
}

TOrvelaDatabaseSrv::TOrvelaDatabaseSrv(TOrvelaServerSrv* Connection, QString& ErrorText, IOrvelaUndo* Undo,
                                       bool ReadOnly, int AlbumId)
    : albumId_(AlbumId), connection_(Connection), undo_(Undo), readOnly_(ReadOnly)
{
    // Taken before anything else, so the connection object outlives every step below and the bare
    // connection_ pointer stays valid for the whole life of this object.
    hold_.emplace(Connection, true);
    try {
        Services().Sessions().openAlbum(Session(), AlbumId);
        connection_->WriteLog(QStringLiteral("Album opened"));
        record_ = Services().Albums().getById(Session(), AlbumId);
        connection_->WriteLog(QStringLiteral("Album data returned"));
        trustees_ = ComPtr<TOrvelaTrusteesSrv>(new TOrvelaTrusteesSrv(hold_->Counted(), AlbumId, rights::Album));
        connection_->WriteLog(QStringLiteral("FCurrentAlbumTrustees initialized"));

        connection_->WriteLog(QStringLiteral("Opening file cache"));
        // The identifier becomes a folder name: only a GUID may.
        if (!IsBracedGuidText(record_.uuid))
            throw Exception(QStringLiteral("The album's identifier \"%1\" is no GUID; its file cache cannot be opened.")
                                .arg(record_.uuid.left(80)));
        const ComPtr<IOrvelaUser> user = connection_->GetCurrentUser();
        TFileCache::TOptions o;
        o.SaveIntervalMs = connection_->Descriptor().CacheSaveInterval;
        // The callback holds a bare connection pointer and the cache's destructor may still call
        // it when a save fails, so the cache has to go before the connection does.
        o.Log = [c = connection_](const QString& Text) { c->WriteLog(Text); };
        // The folder name ends in the user's id, which keeps the cached files of two users of one
        // album apart. Without a current user the id is 0.
        cache_ = std::make_unique<TFileCache>(
            QStringLiteral("Fotarium/%1_%2").arg(record_.uuid).arg(user ? user->GetId() : 0), std::move(o));
        // Setting the limit makes the cache purge at once, so an index loaded with more bytes than
        // the descriptor now permits is trimmed while the album opens.
        cache_->SetMaxSize(CacheLimitBytes(connection_->Descriptor().CacheSize));
        connection_->WriteLog(QStringLiteral("File cache opened"));
        locks_ = 0;
        connection_->WriteLog(QStringLiteral("Database opened"));
    } catch (const std::exception& e) {
        connection_->WriteLog(QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
        // The destructor does not run for an object whose constructor throws, so DoClose is not
        // reached and the cache and rights list are dropped here, before the error goes on to the
        // caller.
        cache_.reset();
        trustees_.Reset();
        throw;
    }
    // Reached on success alone; after a failure the caller has the exception and its text is left
    // as it was.
    ErrorText.clear();
}

TOrvelaDatabaseSrv::~TOrvelaDatabaseSrv()
{
    // A destructor must not let an exception out, so errors while closing end here. After an
    // earlier Close this call returns at once.
    try {
        DoClose();
    } catch (...) {
    }
}

int64_t TOrvelaDatabaseSrv::Session() const { return connection_->SessionId(); }
ServerServices& TOrvelaDatabaseSrv::Services() const { return connection_->Services(); }

ComPtr<IOrvelaServer> TOrvelaDatabaseSrv::GetServer() { return ComPtr<IOrvelaServer>(connection_); }
QString TOrvelaDatabaseSrv::GetIdentifier() { return record_.uuid; }
QString TOrvelaDatabaseSrv::GetFileName() { return connection_->DescriptorFile(); }

QString TOrvelaDatabaseSrv::GetDirectory(uint8_t)
{
    // The kind makes no difference: each one gets the cache folder. After Close the cache is gone
    // and the result is an empty string.
    return cache_ ? cache_->Folder() : QString();
}

void TOrvelaDatabaseSrv::SetDirectory(uint8_t, const QString&)
{
    // Thrown inside Run so that the refusal passes through the same exception filter as errors
    // from the server.
    Run([&] { throw Exception(QString::fromLatin1(SNotImplemented)); });
}

// Setters call this before they touch the server, so a read-only album raises without a request
// being sent. AfterChange repeats the same check.
void TOrvelaDatabaseSrv::CheckWritable() const
{
    if (readOnly_)
        throw Exception(QString::fromLatin1(SAlbumReadOnly));
}

// Does nothing when the album was opened without an undo manager or has been closed, since DoClose
// resets undo_. Callers therefore need no check of their own.
void TOrvelaDatabaseSrv::RecordUndo(uint8_t Kind, uint8_t Operation, IUnknown* Object, const Variant& Value)
{
    if (undo_)
        undo_->RecordOperation(this, Kind, Operation, Object, Value);
}

// Opens a group that EndUndoCompound has to close; operations recorded in between belong to it.
void TOrvelaDatabaseSrv::BeginUndoCompound(uint8_t Kind, uint8_t Operation)
{
    if (undo_)
        undo_->BeginCompoundOperation(this, Kind, Operation, WordFalse);
}

void TOrvelaDatabaseSrv::EndUndoCompound()
{
    if (undo_)
        undo_->EndCompoundOperation(this);
}

// ---------------------------------------------------------------------------------------
// Options and attributes

Variant TOrvelaDatabaseSrv::GetOption(const QString& Name)
{
    return Run([&]() -> Variant {
        const QString n = NormalizeName(Name);
        const AlbumPar& r = record_;
        if (n == u"PICPOS_FIXED")
            return Variant(int16_t(r.picPosFixed));
        if (n == u"PICPOS_REMOVABLE")
            return Variant(int16_t(r.picPosRemovable));
        if (n == u"PICPOS_REMOTE")
            return Variant(int16_t(r.picPosRemote));
        if (n == u"THUMBSIZE")
            return Variant(int32_t(r.thumbSize));
        if (n == u"THUMBFORMAT")
            return Variant(r.thumbFormat);
        if (n == u"THUMBBITS")
            return Variant(int64_t(r.thumbBits));
        if (n == u"THUMBCOMPRESS")
            return Variant(int64_t(r.thumbCompress));
        if (n == u"THUMBQUALITY")
            return Variant(int16_t(r.thumbQuality));
        if (n == u"USEFOLDERS")
            return Variant(r.useFolders);
        if (n == u"USETAGS")
            return Variant(r.useThemes);
        if (n == u"USEROUTES")
            return Variant(r.useRoutes);
        if (n == u"USEPROJECTS")
            return Variant(r.useProjects);
        if (n == u"USESTANDARDMAPS")
            return Variant(r.useStandardMaps);
        // The one option with two parts: a variant array with bounds 0 to 1, system first and zone
        // second. SetOption takes it apart in the same order.
        if (n == u"COORDINATESYSTEM")
            return TextPair(r.coordinateSystem, r.coordinateZone);
        RaiseInvalidAttributeName(n);
    });
}

void TOrvelaDatabaseSrv::SetOption(const QString& Name, const Variant& Value)
{
    Run([&] {
        CheckWritable();
        const QString n = NormalizeName(Name);
        // The edit is made on a copy, so a value that cannot be converted or an unknown name
        // raises while record_ is still untouched.
        AlbumPar r = record_;
        if (n == u"PICPOS_FIXED")
            r.picPosFixed = int8_t(VariantToSoapInteger(Value));
        else if (n == u"PICPOS_REMOVABLE")
            r.picPosRemovable = int8_t(VariantToSoapInteger(Value));
        else if (n == u"PICPOS_REMOTE")
            r.picPosRemote = int8_t(VariantToSoapInteger(Value));
        else if (n == u"THUMBSIZE")
            r.thumbSize = int32_t(VariantToSoapInteger(Value));
        else if (n == u"THUMBFORMAT")
            r.thumbFormat = VariantToSoapText(Value);
        else if (n == u"THUMBBITS")
            r.thumbBits = int32_t(VariantToSoapInteger(Value));
        else if (n == u"THUMBCOMPRESS")
            r.thumbCompress = int32_t(VariantToSoapInteger(Value));
        else if (n == u"THUMBQUALITY")
            r.thumbQuality = int8_t(VariantToSoapInteger(Value));
        else if (n == u"USEFOLDERS")
            r.useFolders = VariantToSoapBoolean(Value);
        else if (n == u"USETAGS")
            r.useThemes = VariantToSoapBoolean(Value);
        else if (n == u"USEROUTES")
            r.useRoutes = VariantToSoapBoolean(Value);
        else if (n == u"USEPROJECTS")
            r.useProjects = VariantToSoapBoolean(Value);
        else if (n == u"USESTANDARDMAPS")
            r.useStandardMaps = VariantToSoapBoolean(Value);
        else if (n == u"COORDINATESYSTEM") {
            // Element accepts an array of any lower bound. A plain text is taken as the system,
            // and the zone is then converted from an unassigned variant.
            r.coordinateSystem = VariantToSoapText(Element(Value, 0));
            r.coordinateZone = VariantToSoapText(Element(Value, 1));
        } else
            RaiseInvalidAttributeName(n);
        record_ = r;
        try {
            // The service takes the whole set of options, not the changed one, so the other fields
            // travel along with the values last read from the server.
            Services().Albums().setOptions(Session(), albumId_, record_);
        } catch (...) {
            // The local record shows what the server holds.
            try {
                record_ = Services().Albums().getById(Session(), albumId_);
            } catch (...) {
            }
            // The inner handler has ended by now, so this rethrows the setOptions error and not a
            // failure of the reload.
            throw;
        }
        AfterChange();
    });
}

Variant TOrvelaDatabaseSrv::GetAttribute(const QString& Name)
{
    return Run([&]() -> Variant {
        const QString n = NormalizeName(Name);
        if (n == u"NAME")
            return Variant(record_.name);
        if (n == u"DESCRIPTION")
            return Variant(record_.description);
        RaiseInvalidAttributeName(n);
    });
}

// Name and description travel together in one rename call, so the half that is not being changed
// is filled from record_. The local field changes after the call returns; a refused rename leaves
// it as it was.
void TOrvelaDatabaseSrv::SetAttribute(const QString& Name, const Variant& Value)
{
    Run([&] {
        CheckWritable();
        const QString n = NormalizeName(Name);
        const QString v = VariantToSoapText(Value);
        if (n == u"NAME") {
            Services().Albums().rename(Session(), albumId_, v, record_.description);
            record_.name = v;
        } else if (n == u"DESCRIPTION") {
            Services().Albums().rename(Session(), albumId_, record_.name, v);
            record_.description = v;
        } else
            RaiseInvalidAttributeName(n);
        AfterChange();
    });
}

// ---------------------------------------------------------------------------------------
// Collections and rights lists

// The album objects' collections come with their kinds; until then there are none.
ComPtr<IOrvelaMaps> TOrvelaDatabaseSrv::GetMaps()
{
    // The closed_ test keeps a late call from building a new collection on a closed album; the
    // caller then gets null. The false asks for an uncounted reference: a counted one would form a
    // cycle, as the album holds the collection, and neither would ever be freed.
    if (!maps_ && !closed_)
        maps_ = ComPtr<IOrvelaMaps>(new TOrvelaMapsSrv(TDatabaseRef(this, false)));
    return maps_;
}
ComPtr<IOrvelaMedia> TOrvelaDatabaseSrv::GetMedia() { return {}; }
// The album keeps these collections itself: they do not count it.
ComPtr<IOrvelaFolders> TOrvelaDatabaseSrv::GetFolders()
{
    if (!folders_ && !closed_)
        folders_ = MakeFoldersSrv(TDatabaseRef(this, false));
    return folders_;
}
ComPtr<IOrvelaTags> TOrvelaDatabaseSrv::GetTags()
{
    if (!tags_ && !closed_)
        tags_ = MakeTagsSrv(TDatabaseRef(this, false));
    return tags_;
}
ComPtr<IOrvelaRoutes> TOrvelaDatabaseSrv::GetRoutes()
{
    if (!routes_ && !closed_)
        routes_ = MakeRoutesSrv(TDatabaseRef(this, false));
    return routes_;
}
ComPtr<IOrvelaProjects> TOrvelaDatabaseSrv::GetProjects()
{
    if (!projects_ && !closed_)
        projects_ = MakeProjectsSrv(TDatabaseRef(this, false));
    return projects_;
}
ComPtr<IOrvelaPictures> TOrvelaDatabaseSrv::GetPictures()
{
    if (!pictures_ && !closed_)
        pictures_ = ComPtr<IOrvelaPictures>(new TOrvelaPicturesSrv(TDatabaseRef(this, false), {}));
    return pictures_;
}
ComPtr<IOrvelaPictures> TOrvelaDatabaseSrv::GetDeletedPictures()
{
    if (!deletedPictures_ && !closed_) {
        TPictureRestriction r;
        // This flag is what sets the list apart from GetPictures, which passes an empty
        // restriction to the same class.
        r.Deleted = true;
        deletedPictures_ = ComPtr<IOrvelaPictures>(new TOrvelaPicturesSrv(TDatabaseRef(this, false), r));
    }
    return deletedPictures_;
}
ComPtr<IOrvelaCompositions> TOrvelaDatabaseSrv::GetCompositions()
{
    if (!compositions_ && !closed_)
        compositions_ = MakeCompositionsSrv(TDatabaseRef(this, false));
    return compositions_;
}
ComPtr<IOrvelaSavedSearches> TOrvelaDatabaseSrv::GetSavedSearches()
{
    if (!savedSearches_ && !closed_)
        savedSearches_ = MakeSavedSearchesSrv(TDatabaseRef(this, false));
    return savedSearches_;
}

ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::GetTrustees() { return ComPtr<IOrvelaTrustees>(trustees_.Get()); }

// Keeps one rights list per code, so repeated requests return the same object. Indexing the map
// first creates an empty slot; if building the list fails, the slot stays empty and the next call
// tries again.
ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::AlbumWide(int16_t Code)
{
    return Run([&] {
        ComPtr<TOrvelaTrusteesSrv>& t = albumWide_[Code];
        if (!t)
            t = ComPtr<TOrvelaTrusteesSrv>(new TOrvelaTrusteesSrv(hold_->Counted(), albumId_, Code));
        return ComPtr<IOrvelaTrustees>(t.Get());
    });
}

ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::GetFolderTrustees() { return AlbumWide(rights::AlbumFolders); }
ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::GetPictureTrustees() { return AlbumWide(rights::AlbumPictures); }
ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::GetTagTrustees() { return AlbumWide(rights::AlbumThemes); }
ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::GetRouteTrustees() { return AlbumWide(rights::AlbumRoutes); }
ComPtr<IOrvelaTrustees> TOrvelaDatabaseSrv::GetProjectTrustees() { return AlbumWide(rights::AlbumProjects); }

// ---------------------------------------------------------------------------------------
// Searches

WordBool TOrvelaDatabaseSrv::Search(IOrvelaSearchOptions* Options)
{
    return Run([&] {
        const SearchOptions record = SearchOptionsToSoap(Options);
        Services().Albums().search(Session(), record);
        // The held ids belong to the previous search. They are dropped after the server has
        // accepted the new one, so a failed search leaves them in place.
        searchResult_.reset();
        return HasSearchResult();
    });
}

WordBool TOrvelaDatabaseSrv::HasSearchResult()
{
    return Run([&] {
        if (searchResult_)
            return WordTrue;
        return ToWordBool(Services().Albums().hasSearchResult(Session()));
    });
}

void TOrvelaDatabaseSrv::ClearSearchResult()
{
    Run([&] {
        CheckWritable();
        Services().Albums().clearSearchResult(Session());
        searchResult_.reset();
        AfterChange();
    });
}

// The first question fetches the ids of the whole result and keeps them sorted; later ones are
// binary searches without a request. The list lasts until Search, ClearSearchResult or DoClose
// drops it.
WordBool TOrvelaDatabaseSrv::IsInSearchResult(int PictureId)
{
    return Run([&] {
        if (!searchResult_) {
            const ComPtr<IOrvelaFilter> f(new TOrvelaFilter);
            f->SetState(3);
            std::vector<int64_t> ids = Services().Pictures().listIds(Session(), FilterToPicFilter(f.Get(), nullptr));
            for (int64_t& id : ids)
                id = int32_t(id); // the model's ids are the low 32 bits
            // Sorting has to follow the cut to 32 bits, because the cut can change the order: 5
            // and 4294967297 are ascending, but become 5 and 1. The binary search below relies on
            // ascending order.
            std::sort(ids.begin(), ids.end());
            searchResult_ = std::move(ids);
        }
        return ToWordBool(std::binary_search(searchResult_->begin(), searchResult_->end(), int64_t(PictureId)));
    });
}

void TOrvelaDatabaseSrv::ClearLastAdded()
{
    Run([&] {
        CheckWritable();
        Services().Albums().resetLastAdded(Session());
        AfterChange();
    });
}

// DeleteTime is written only when the answer is true; otherwise the caller's value stays as it
// was.
WordBool TOrvelaDatabaseSrv::IsDeletedObject(const Guid& Identifier, TDateTime& DeleteTime)
{
    return Run([&] {
        const SoapDateTime t = Services().Albums().isDeletedObject(Session(), albumId_, Identifier.ToString());
        if (!t)
            return WordFalse;
        DeleteTime = *t;
        return WordTrue;
    });
}

WordBool TOrvelaDatabaseSrv::HasRightsOnAnyFolder(int Right)
{
    return Run([&] {
        CheckWritable();
        const ComPtr<IOrvelaUser> user = connection_->GetCurrentUser();
        const bool has = Services().Trustees().hasRightsOnAnyFolder(Session(), user ? user->GetId() : 0, Right);
        AfterChange();
        return ToWordBool(has);
    });
}

// ---------------------------------------------------------------------------------------
// Locks and closing

WordBool TOrvelaDatabaseSrv::Lock()
{
    return Run([&] {
        if (locks_ > 0) {
            ++locks_;
            return WordFalse;
        }
        const SoapDateTime t = Services().Albums().lock(Session(), albumId_);
        const bool changed = ChangedSince(t, record_.modified);
        if (changed)
            record_ = Services().Albums().getById(Session(), albumId_);
        // Counted after the server calls, so a lock request that fails leaves the counter at 0 and
        // a later Lock asks the server again.
        ++locks_;
        return ToWordBool(changed);
    });
}

void TOrvelaDatabaseSrv::Unlock()
{
    Run([&] {
        if (locks_ <= 0)
            return;
        // Two Locks need two Unlocks: the counter goes 2, 1, 0 and the server hears of the last
        // one only. The stamp it returns becomes the base for the next Lock, which reloads only if
        // the server's stamp is later than this. Surplus calls are ignored above.
        if (--locks_ == 0)
            record_.modified = Services().Albums().unlock(Session(), albumId_);
    });
}

void TOrvelaDatabaseSrv::DoClose()
{
    if (closed_)
        return;
    // Set before the work starts, so a call that comes back here returns at once and the getters
    // stop making new collections while the old ones are released.
    closed_ = true;
    connection_->WriteLog(QStringLiteral("Closing Database"));
    // One server call releases the lock however deep it was nested. A failure is ignored, because
    // closing must go on even when the server cannot be reached.
    if (locks_ != 0) {
        try {
            Services().Albums().unlock(Session(), albumId_);
        } catch (...) {
        }
        locks_ = 0;
    }
    if (undo_) {
        // The undo manager is told to forget this album only while there is a session; its
        // reference is dropped either way.
        if (Session() != 0)
            undo_->RemoveDatabase(record_.uuid);
        undo_.Reset();
    }
    // The collections refer to this album without counting it, so they are let go while the album,
    // its cache and its connection still exist.
    pictures_.Reset();
    deletedPictures_.Reset();
    maps_.Reset();
    folders_.Reset();
    tags_.Reset();
    routes_.Reset();
    projects_.Reset();
    compositions_.Reset();
    savedSearches_.Reset();
    albumWide_.clear();
    trustees_.Reset();
    searchResult_.reset();
    cache_.reset(); // saves the index
    // Comes last because the steps above still need the connection for the log, the unlock request
    // and the cache's messages. The object itself stays alive through hold_ until this one is
    // destroyed.
    ServerList().ReleaseConnection(connection_);
}

void TOrvelaDatabaseSrv::Close()
{
    Run([&] { DoClose(); });
}

} // namespace orvelasrv
