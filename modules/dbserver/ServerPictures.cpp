/*
 * Drives a server album's pictures: the collection turns filter, restriction and sort options into
 * a queue of ids, and the picture object reads from a cached record. First or FirstEx fills the
 * queue and Next takes one id at a time, loading each record only when it is reached. A change to
 * a picture goes to the service first and is then copied into the record or followed by a fresh
 * read. Theme and keyword lists are handed out live; their events take a snapshot before an edit
 * and send the difference after it. Work on the album runs inside db_->Run.
 */
#include "modules/dbserver/ServerPictures.h"

#include "model/OrvelaHelpers.h"
#include "modules/dbserver/ServerListing.h"

#include <cmath>
#include <limits>

namespace orvelasrv {

using orvelasoap::BatchResult;
using orvelasoap::LockResult;
using orvelasoap::PicturePar;

// The extern declaration in the header gives this constant external linkage; without it a const at
// namespace scope would be visible in this source file only.
const char* const SNotForSeries = "Not supported for picMulti.";

namespace {

// Widens the interface's int ids to the 64-bit ids the service takes. A null list gives an empty
// vector, so callers that must tell null from empty have to test first, as Batch does.
std::vector<int64_t> WideIds(IOrvelaIntList* Ids)
{
    std::vector<int64_t> out;
    if (Ids)
        for (int i = 0, n = Ids->GetCount(); i < n; ++i)
            out.push_back(WideId(Ids->GetItem(i)));
    return out;
}

// A null list becomes an empty vector, so an omitted coordinate list reaches the service as no
// values rather than as zeros.
std::vector<double> Doubles(IOrvelaFloatList* List)
{
    std::vector<double> out;
    if (List)
        for (int i = 0, n = List->GetCount(); i < n; ++i)
            out.push_back(List->GetItem(i));
    return out;
}

// As with the numeric lists, null becomes an empty list; FirstEx and RenameBatch rely on this for
// their optional string arguments.
QStringList Texts(IOrvelaStringList* List)
{
    QStringList out;
    if (List)
        for (int i = 0, n = List->GetCount(); i < n; ++i)
            out << List->GetItem(i);
    return out;
}

// Builds the answer of the batch calls, keeping the order of the codes so that a host can match
// them by position.
ComPtr<IOrvelaIntList> Codes(const std::vector<int32_t>& Codes)
{
    const ComPtr<TOrvelaIntList> out = TOrvelaIntList::Create(false);
    for (int32_t c : Codes)
        out->Add(c);
    return ComPtr<IOrvelaIntList>(out.Get());
}

// Works for any result type with a statusCode member, which lets the lock results and the plain
// batch results share it. One code comes out per result, in the same order.
template <class R>
std::vector<int32_t> StatusCodes(const std::vector<R>& Results)
{
    std::vector<int32_t> out;
    for (const R& r : Results)
        out.push_back(r.statusCode);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The collection

TOrvelaPicturesSrv::TOrvelaPicturesSrv(TDatabaseRef Db, TPictureRestriction Restriction)
    : db_(std::move(Db)), restriction_(std::move(Restriction)), filter_(new TOrvelaFilter),
      sort_(TOrvelaSortOptions::Create().Get())
{
}

// The clone shares the database and takes over the restriction, but not the ids still queued: Next
// on a new clone answers nothing until First or FirstEx has run. Filter and sort options are
// copied by Assign into the clone's own objects, and only when CopySettings is true.
ComPtr<IOrvelaPictures> TOrvelaPicturesSrv::Clone(WordBool CopySettings)
{
    return db_->Run([&] {
        ComPtr<TOrvelaPicturesSrv> c(new TOrvelaPicturesSrv(db_.Counted(), restriction_));
        if (IsTrue(CopySettings)) {
            c->filter_->Assign(filter_.Get());
            c->sort_->Assign(sort_.Get());
        }
        return ComPtr<IOrvelaPictures>(c.Get());
    });
}

// Works on a copy, so the restriction never shows up in the filter the host sees and edits. The
// restriction is written after the host's settings and therefore wins over a value the host gave
// the same property.
orvelasoap::PicFilter TOrvelaPicturesSrv::QueryFilter(bool ForIds)
{
    const ComPtr<IOrvelaFilter> q(new TOrvelaFilter);
    q->Assign(filter_.Get());
    q->SetProperty(QStringLiteral("Deleted"), Variant(restriction_.Deleted));
    const std::pair<const char*, const Variant*> parts[] = {{"Parent", &restriction_.Parent},
                                                            {"Folder", &restriction_.Folder},
                                                            {"Tag", &restriction_.Tag},
                                                            {"Route", &restriction_.Route},
                                                            {"Project", &restriction_.Project}};
    // An unassigned value is skipped and leaves the host's own setting in place. Null is not
    // skipped: it is passed on as a value of its own, which is why the test is IsEmpty and not
    // IsNull.
    for (const auto& [name, value] : parts)
        if (!value->IsEmpty())
            q->SetProperty(QLatin1String(name), *value);
    // The search result and the last import are album-wide: no series narrows them.
    if (ForIds && (filter_->GetState() == 3 || filter_->GetState() == 4))
        q->SetProperty(QStringLiteral("Parent"), Variant::Null());
    return orvelasoap::FilterToPicFilter(q.Get(), sort_.Get());
}

// Takes the next queued id and loads its record, with a lock count of 0. The id leaves the queue
// before the load, so if getById throws, the following call goes on with the next picture instead
// of failing on the same one. In filter state 2 nothing is returned and the queue stays as it is.
// Callers must already be inside db_->Run.
ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::NextPicture()
{
    if (filter_->GetState() == 2 || ids_.empty())
        return {};
    const int64_t id = ids_.front();
    ids_.pop_front();
    return ComPtr<IOrvelaPicture>(
        new TOrvelaPictureSrv(db_.Counted(), db_->Services().Pictures().getById(db_->Session(), id), 0));
}

// Discards what is left of an earlier listing and starts a new one. A listing sends ids only; the
// records follow one by one through NextPicture.
ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::First()
{
    return db_->Run([&] {
        ids_.clear();
        const Variant id = filter_->GetProperty(QStringLiteral("Identifier"));
        // A set Identifier bypasses the listing, and with it the restriction and the other filter
        // properties. With 42 the queue becomes {42}; with Null, 0 or a negative number it stays
        // empty and First answers nothing. Only an unassigned Identifier asks the server for a
        // list.
        if (!id.IsEmpty()) {
            if (!id.IsNull() && id.AsInt64() > 0)
                ids_.push_back(id.AsInt64());
        } else {
            for (int64_t i : db_->Services().Pictures().listIds(db_->Session(), QueryFilter(true)))
                ids_.push_back(i);
        }
        return NextPicture();
    });
}

// Fills the queue like First, but gets the features of all pictures in one call and spreads them
// over parallel lists: index i in every list passed in belongs to the same picture. Each list may
// be null. An Identifier gets no shortcut here and travels with the filter, and the Parent
// restriction holds in every filter state.
ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList* Dates,
                                                    IOrvelaFloatList* Latitudes, IOrvelaFloatList* Longitudes,
                                                    IOrvelaStringList* AttributeNames,
                                                    IOrvelaStringList* AttributeTexts, IOrvelaIntList* PicTypes)
{
    return db_->Run([&] {
        const orvelasoap::PicFilter f = QueryFilter(false);
        ids_.clear();
        // The call comes before the output lists are cleared, so a failing request leaves the
        // caller's lists untouched, although the queue is already empty by then.
        const QByteArray bytes = db_->Services().Pictures().listFeaturesBytes(db_->Session(), f, Texts(AttributeNames));
        if (Ids)
            Ids->Clear();
        if (Dates)
            Dates->Clear();
        if (Latitudes)
            Latitudes->Clear();
        if (Longitudes)
            Longitudes->Clear();
        if (AttributeTexts)
            AttributeTexts->Clear();
        if (PicTypes)
            PicTypes->Clear();
        orvelasoap::TByteArrayStream s(bytes);
        const int32_t n = orvelasoap::ReadListInt32(s);
        // A negative length is reported as 0, and the loop below then does not run either.
        Count = std::max(0, n);
        for (int32_t i = 0; i < n; ++i) {
            // The stream has no field names, so the six values must be read in exactly this order
            // and with these types. They are read even when the matching list is null; skipping
            // one would shift all that follow.
            const int64_t id = orvelasoap::ReadListInt64(s);
            const double date = orvelasoap::ReadListDouble(s);
            const double lat = orvelasoap::ReadListDouble(s);
            const double lon = orvelasoap::ReadListDouble(s);
            const QString text = orvelasoap::ReadListString(s);
            const int32_t type = orvelasoap::ReadListInt32(s);
            // The queue keeps the full 64-bit id, while the host's list gets the narrowed one.
            ids_.push_back(id);
            if (Ids)
                Ids->Add(NarrowId(id));
            if (Dates)
                Dates->Add(date);
            if (Latitudes)
                Latitudes->Add(lat);
            if (Longitudes)
                Longitudes->Add(lon);
            if (AttributeTexts)
                AttributeTexts->Add(text);
            if (PicTypes)
                PicTypes->Add(type);
        }
        return NextPicture();
    });
}

ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::Next()
{
    return db_->Run([&] { return NextPicture(); });
}

ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::Add(uint8_t PicType) { return AddWithIdentifier(PicType, Guid::Create()); }

// Creates a picture and places it in the collection's context: a collection restricted to folder 7
// and tag 3 yields a picture in folder 7 that carries tag 3. Parent is not applied here; series
// members are added through AddChildren.
ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::AddWithIdentifier(uint8_t PicType, const Guid& Identifier)
{
    return db_->Run([&] {
        db_->CheckWritable();
        // Both unassigned and Null count as no folder and are sent as 0.
        const int64_t folder =
            restriction_.Folder.IsEmpty() || restriction_.Folder.IsNull() ? 0 : restriction_.Folder.AsInt64();
        // The object starts with a lock count of 1, unlike the pictures from NextPicture, which
        // start with 0.
        const ComPtr<TOrvelaPictureSrv> p(new TOrvelaPictureSrv(
            db_.Counted(), db_->Services().Pictures().createPending(db_->Session(), PicType, folder, Identifier.ToString()), 1));
        // The setters below record undo steps of their own. The compound joins them with the
        // creation, so that undoing it is one step for the user.
        db_->BeginUndoCompound(undo::Picture, undo::Create);
        // Closes the compound on every way out, also when one of the setters throws. Its
        // destructor swallows errors, because an exception leaving it would end the program.
        struct TEnd {
            TOrvelaDatabaseSrv* Db;
            ~TEnd()
            {
                try {
                    Db->EndUndoCompound();
                } catch (...) {
                }
            }
        } end{db_.Get()};
        db_->RecordUndo(undo::Picture, undo::Create, static_cast<IOrvelaPicture*>(p.Get()));
        if (!restriction_.Folder.IsEmpty() && !restriction_.Folder.IsNull())
            p->SetFolderId(restriction_.Folder.AsInteger());
        // The tag has no setter: adding to the live list raises its events, and TagsChanged sends
        // the new theme to the server.
        if (!restriction_.Tag.IsEmpty() && !restriction_.Tag.IsNull())
            p->GetTagIds()->Add(restriction_.Tag.AsInteger());
        if (!restriction_.Route.IsEmpty() && !restriction_.Route.IsNull())
            p->SetRouteId(restriction_.Route.AsInteger());
        if (!restriction_.Project.IsEmpty() && !restriction_.Project.IsNull())
            p->SetProjectId(restriction_.Project.AsInteger());
        return ComPtr<IOrvelaPicture>(p.Get());
    });
}

ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::AddSeries(IOrvelaIntList* PictureIds)
{
    return AddSeriesWithIdentifier(PictureIds, Guid::Create());
}

// The undo entry is recorded only after the server has created the series, since it needs the new
// object. A null PictureIds is sent as an empty list.
ComPtr<IOrvelaPicture> TOrvelaPicturesSrv::AddSeriesWithIdentifier(IOrvelaIntList* PictureIds, const Guid& Identifier)
{
    return db_->Run([&] {
        db_->CheckWritable();
        const ComPtr<IOrvelaPicture> p(new TOrvelaPictureSrv(
            db_.Counted(),
            db_->Services().Pictures().createMultiPic(db_->Session(), Identifier.ToString(), WideIds(PictureIds)), 1));
        db_->RecordUndo(undo::Picture, undo::CreateSeries, p.Get());
        db_->AfterChange();
        return p;
    });
}

void TOrvelaPicturesSrv::GetKnownKeywords(IOrvelaStringList* List)
{
    db_->Run([&] {
        if (!List)
            return;
        List->Clear();
        for (const QString& k : db_->Services().Albums().getKnownKeywords(db_->Session()))
            List->Add(k);
    });
}

// Common path of the batch calls: checks the arguments, widens the ids, runs C and wraps its
// status codes. A null list raises Message before anything is sent, while an empty list still
// reaches the service. Changes is false for locking and unlocking, which therefore skip the write
// check. C runs within db_->Run and can use the session directly.
template <class Call>
ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::Batch(const char* Message, IOrvelaIntList* Ids, bool Changes, Call&& C)
{
    return db_->Run([&] {
        if (!Ids)
            throw Exception(QLatin1String(Message));
        // Batches that change pictures must not reach a read-only album either.
        if (Changes)
            db_->CheckWritable();
        return Codes(C(WideIds(Ids)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::LockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* ModifiedTimes)
{
    return Batch("PicturesSrv.LockBatch: Identifiers not assigned", Ids, false, [&](const std::vector<int64_t>& ids) {
        const std::vector<LockResult> r = db_->Services().Pictures().lockBatch(db_->Session(), ids);
        // Times are optional. A result without one adds 0 instead of being skipped, so that entry
        // i still belongs to id i and status code i.
        if (ModifiedTimes) {
            ModifiedTimes->Clear();
            for (const LockResult& l : r)
                ModifiedTimes->Add(l.modified.value_or(0));
        }
        return StatusCodes(r);
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::UnlockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* ModifiedTimes)
{
    return Batch("PicturesSrv.UnlockBatch: Identifiers not assigned", Ids, false, [&](const std::vector<int64_t>& ids) {
        const std::vector<LockResult> r = db_->Services().Pictures().unlockBatch(db_->Session(), ids);
        if (ModifiedTimes) {
            ModifiedTimes->Clear();
            for (const LockResult& l : r)
                ModifiedTimes->Add(l.modified.value_or(0));
        }
        return StatusCodes(r);
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::AddToTagBatch(IOrvelaIntList* Ids, int TagId)
{
    // What the interface calls a tag is a theme to the service; the ids are the same, only
    // widened.
    return Batch("PicturesSrv.AddToTagBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().addToThemeBatch(db_->Session(), ids, WideId(TagId)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::RemoveFromTagBatch(IOrvelaIntList* Ids, int TagId)
{
    return Batch("PicturesSrv.RemoveFromTagBatch: Identifiers not assigned", Ids, true,
                 [&](const std::vector<int64_t>& ids) {
                     return StatusCodes(db_->Services().Pictures().removeFromThemeBatch(db_->Session(), ids, WideId(TagId)));
                 });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::SetFolderBatch(IOrvelaIntList* Ids, int FolderId)
{
    return Batch("PicturesSrv.SetFolderBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().setFolderBatch(db_->Session(), ids, WideId(FolderId)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::SetRouteBatch(IOrvelaIntList* Ids, int RouteId)
{
    return Batch("PicturesSrv.SetRouteBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().setRouteBatch(db_->Session(), ids, WideId(RouteId)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::SetProjectBatch(IOrvelaIntList* Ids, int ProjectId)
{
    return Batch("PicturesSrv.SetProjectBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().setProjectBatch(db_->Session(), ids, WideId(ProjectId)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::DeleteBatch(IOrvelaIntList* Ids, WordBool Permanently)
{
    return Batch("PicturesSrv.DeleteBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().deleteBatch(db_->Session(), ids, IsTrue(Permanently)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::UndeleteBatch(IOrvelaIntList* Ids)
{
    return Batch("PicturesSrv.UndeleteBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().undeleteBatch(db_->Session(), ids));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::SetPositionBatch(IOrvelaIntList* Ids, IOrvelaFloatList* Latitudes,
                                                            IOrvelaFloatList* Longitudes)
{
    // Latitudes and longitudes are matched to ids by position. Their lengths are not compared
    // here, so lists shorter than Ids are sent as they are.
    return Batch("PicturesSrv.SetPosition: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(
            db_->Services().Pictures().setPositionBatch(db_->Session(), ids, Doubles(Latitudes), Doubles(Longitudes)));
    });
}

ComPtr<IOrvelaIntList> TOrvelaPicturesSrv::RenameBatch(IOrvelaIntList* Ids, IOrvelaStringList* Titles,
                                                       IOrvelaStringList* Descriptions)
{
    return Batch("PicturesSrv.RenameBatch: Identifiers not assigned", Ids, true, [&](const std::vector<int64_t>& ids) {
        return StatusCodes(db_->Services().Pictures().renameBatch(db_->Session(), ids, Texts(Titles), Texts(Descriptions)));
    });
}

// ---------------------------------------------------------------------------------------
// The picture object

TOrvelaPictureSrv::TOrvelaPictureSrv(TDatabaseRef Db, PicturePar R, uint32_t Locks)
    : TSrvObject(std::move(Db), std::move(R), Locks)
{
}

// Gives back the cache entries the object holds. Errors end here, since a destructor must not
// throw.
TOrvelaPictureSrv::~TOrvelaPictureSrv()
{
    // The host may keep a list longer than the object: it must not call back.
    DropLists();
    try {
        GiveUpAll();
    } catch (...) {
    }
}

// Forgets the cached lists so that the next getter builds them anew. The handlers capture this as
// a plain pointer, so they must be cut before the reference is released: a host that still holds
// the list could otherwise call into a destroyed picture. After a reread, such an old list is
// detached and its edits no longer reach the server.
void TOrvelaPictureSrv::DropLists()
{
    if (tags_) {
        tags_->OnChanging = nullptr;
        tags_->OnChange = nullptr;
        tags_.Reset();
    }
    if (keywords_) {
        keywords_->OnChanging = nullptr;
        keywords_->OnChange = nullptr;
        keywords_.Reset();
    }
    children_.Reset();
}

// Replaces the whole record and drops the lists built from the old one, which would otherwise go
// on showing the old themes, keywords and children. It needs a surrounding db_->Run.
void TOrvelaPictureSrv::Reread()
{
    record_ = Port().getById(db_->Session(), record_.id);
    DropLists();
}

void TOrvelaPictureSrv::SetBinaryModified(TDateTime Time)
{
    // As in the other setters, the record is updated after the service call returns. When the
    // server refuses, the exception skips the assignment and the getters keep answering the old
    // value.
    Change(0, Variant(), [&] {
        Port().setBinaryModified(db_->Session(), record_.id, Time, (record_.flags & 1) != 0);
        record_.binaryModified = Time;
    });
}

void TOrvelaPictureSrv::SetFolderId(int FolderId)
{
    Change(undo::PictureFolder, Variant(), [&] {
        Port().setFolder(db_->Session(), record_.id, WideId(FolderId));
        record_.folderId = WideId(FolderId);
    });
}

void TOrvelaPictureSrv::SetRouteId(int RouteId)
{
    Change(undo::PictureRoute, Variant(), [&] {
        Port().setRoute(db_->Session(), record_.id, WideId(RouteId));
        record_.routeId = WideId(RouteId);
    });
}

void TOrvelaPictureSrv::SetProjectId(int ProjectId)
{
    Change(undo::PictureProject, Variant(), [&] {
        Port().setProject(db_->Session(), record_.id, WideId(ProjectId));
        record_.projectId = WideId(ProjectId);
    });
}

// Does not go through Change: the record is read again in full instead of having one field
// patched. A side effect is that the lists handed out earlier are detached.
void TOrvelaPictureSrv::SetDefaultChildId(int Id)
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().setDefaultChild(db_->Session(), record_.id, WideId(Id));
        Reread();
        db_->AfterChange();
    });
}

void TOrvelaPictureSrv::SetPosition(const Variant& Latitude, const Variant& Longitude)
{
    // Both values are converted before Change starts, so a value that cannot be converted fails
    // before a request is made.
    const double lat = orvelasoap::VariantToSoapDouble(Latitude), lon = orvelasoap::VariantToSoapDouble(Longitude);
    Change(undo::PicturePosition, Variant(), [&] {
        Port().setPosition(db_->Session(), record_.id, lat, lon);
        record_.gpsLatitude = lat;
        record_.gpsLongitude = lon;
    });
}

// Built from the record on first use, then the same list is returned until DropLists. The handlers
// are attached only after filling, or the initial Add calls would be taken for edits and sent to
// the server.
ComPtr<IOrvelaIntList> TOrvelaPictureSrv::GetTagIds()
{
    return db_->Run([&] {
        if (!tags_) {
            tags_ = TOrvelaIntList::Create(true);
            for (int64_t t : record_.themeIds)
                tags_->Add(NarrowId(t));
            tags_->OnChanging = [this](TObject*) { TagsChanging(); };
            tags_->OnChange = [this](TObject*) { TagsChanged(); };
        }
        return ComPtr<IOrvelaIntList>(tags_.Get());
    });
}

// Runs before the list changes, while it still has its old content. The snapshot serves twice:
// TagsChanged compares against it, and goes back to it when the server refuses.
void TOrvelaPictureSrv::TagsChanging()
{
    if (restoring_)
        return;
    db_->Run([&] {
        db_->CheckWritable();
        db_->RecordUndo(undo::Picture, undo::Themes, static_cast<IOrvelaPicture*>(this));
        tagSnapshot_.clear();
        for (int i = 0, n = tags_->GetCount(); i < n; ++i)
            tagSnapshot_.push_back(tags_->GetItem(i));
    });
}

// Sends the difference between snapshot and list. With a snapshot of {1, 2, 3} and a list of {2,
// 3, 5}, theme 1 is removed, theme 5 is added, and 2 and 3 cause no traffic. The record's themeIds
// follow each accepted call.
void TOrvelaPictureSrv::TagsChanged()
{
    if (restoring_)
        return;
    db_->Run([&] {
        try {
            std::vector<int> now;
            for (int i = 0, n = tags_->GetCount(); i < n; ++i)
                now.push_back(tags_->GetItem(i));
            const auto has = [](const std::vector<int>& L, int V) { return std::find(L.begin(), L.end(), V) != L.end(); };
            for (int t : tagSnapshot_)
                if (!has(now, t)) {
                    Port().removeFromTheme(db_->Session(), record_.id, WideId(t));
                    std::erase(record_.themeIds, WideId(t));
                }
            for (int t : now)
                if (!has(tagSnapshot_, t)) {
                    Port().addToTheme(db_->Session(), record_.id, WideId(t));
                    record_.themeIds.push_back(WideId(t));
                }
            db_->AfterChange();
        } catch (...) {
            // The list shows what the server holds, not a change it refused.
            restoring_ = true;
            const ComPtr<TOrvelaIntList> old = TOrvelaIntList::Create(true);
            for (int t : tagSnapshot_)
                old->Add(t);
            tags_->Assign(old.Get());
            restoring_ = false;
            throw;
        }
    });
}

// Keywords are not part of the record: the first call fetches them from the server, and later
// calls reuse the list until DropLists.
ComPtr<IOrvelaStringList> TOrvelaPictureSrv::GetKeywords()
{
    return db_->Run([&] {
        if (!keywords_) {
            keywords_ = TOrvelaStringList::Create(true, false);
            for (const QString& k : Port().getKeywords(db_->Session(), record_.id))
                keywords_->Add(k);
            keywords_->OnChanging = [this](TObject*) { KeywordsChanging(); };
            keywords_->OnChange = [this](TObject*) { KeywordsChanged(); };
        }
        return ComPtr<IOrvelaStringList>(keywords_.Get());
    });
}

void TOrvelaPictureSrv::KeywordsChanging()
{
    if (restoring_)
        return;
    db_->Run([&] {
        db_->CheckWritable();
        db_->RecordUndo(undo::Picture, undo::Keywords, static_cast<IOrvelaPicture*>(this));
        keywordSnapshot_ = keywords_->Items();
    });
}

// Same scheme as for tags, but with at most two requests, one for all removals and one for all
// additions. Comparison ignores case: changing "Lake" to "lake" sends nothing, and "Sea" added
// beside "sea" is sent once.
void TOrvelaPictureSrv::KeywordsChanged()
{
    if (restoring_)
        return;
    db_->Run([&] {
        try {
            const std::vector<QString> now = keywords_->Items();
            const auto has = [](const std::vector<QString>& L, const QString& V) {
                for (const QString& s : L)
                    if (s.compare(V, Qt::CaseInsensitive) == 0)
                        return true;
                return false;
            };
            QStringList removed, added;
            for (const QString& k : keywordSnapshot_)
                if (!has(now, k) && !removed.contains(k, Qt::CaseInsensitive))
                    removed << k;
            for (const QString& k : now)
                if (!has(keywordSnapshot_, k) && !added.contains(k, Qt::CaseInsensitive))
                    added << k;
            if (!removed.isEmpty())
                Port().removeKeywords(db_->Session(), record_.id, removed);
            if (!added.isEmpty())
                Port().addKeywords(db_->Session(), record_.id, added);
            db_->AfterChange();
        } catch (...) {
            restoring_ = true;
            keywords_->Clear();
            for (const QString& k : keywordSnapshot_)
                keywords_->Add(k);
            restoring_ = false;
            throw;
        }
    });
}

// The restriction is fixed when the collection is created, including whether this picture is
// deleted. Delete and Undelete end in a reread that drops the collection, so the next call gets
// one with the new state.
ComPtr<IOrvelaPictures> TOrvelaPictureSrv::GetChildren()
{
    return db_->Run([&] {
        if (!children_) {
            TPictureRestriction r;
            r.Parent = Variant(record_.id);
            r.Deleted = record_.deleted;
            children_ = ComPtr<IOrvelaPictures>(new TOrvelaPicturesSrv(db_.Counted(), r));
        }
        return children_;
    });
}

ComPtr<IOrvelaTrustees> TOrvelaPictureSrv::GetTrustees()
{
    return db_->Run([&] {
        // Kept for the life of the object: it depends only on the picture's id, so DropLists
        // leaves it alone.
        if (!trustees_)
            trustees_ = ComPtr<IOrvelaTrustees>(
                new TOrvelaTrusteesSrv(TServerRef(db_->Connection(), true), record_.id, rights::Picture));
        return trustees_;
    });
}

// Compares the normalized name, so the names here must be spelled in normalized form. KEYWORDS may
// cause a server request through GetKeywords and comes back as one text, such as "lake, boat". An
// unknown name raises.
Variant TOrvelaPictureSrv::GetAttribute(const QString& Name)
{
    return db_->Run([&]() -> Variant {
        const QString n = NormalizeName(Name);
        if (n == u"TITLE")
            return Variant(record_.name);
        if (n == u"DATE")
            return record_.picDate ? Variant::FromDate(*record_.picDate) : Variant::Null();
        if (n == u"DESCRIPTION")
            return Variant(record_.description);
        if (n == u"KEYWORDS") {
            const ComPtr<IOrvelaStringList> k = GetKeywords();
            QStringList words;
            for (int i = 0, c = k->GetCount(); i < c; ++i)
                words << k->GetItem(i);
            return Variant(words.join(QStringLiteral(", ")));
        }
        if (n == u"GPS_LATITUDE")
            return orvelasoap::SoapDoubleToVariant(record_.gpsLatitude);
        if (n == u"GPS_LONGITUDE")
            return orvelasoap::SoapDoubleToVariant(record_.gpsLongitude);
        if (n == u"MARKED")
            return Variant(record_.marked);
        if (n == u"HASH")
            return Variant(int32_t(record_.hash));
        if (n == u"IMAGEFILTER")
            return Variant(record_.imageFilter);
        RaiseInvalidAttributeName(n);
    });
}

// First picks the undo operation and rejects unknown names, then sends the value inside Change.
// HASH and KEYWORDS can be read but not set, so they are rejected here. A new attribute must be
// added both to the name test and to the branches below.
void TOrvelaPictureSrv::SetAttribute(const QString& Name, const Variant& Value)
{
    const QString n = NormalizeName(Name);
    uint8_t op = undo::SetAttribute;
    Variant undoValue(n);
    // Either coordinate is undone as a whole position, so the entry carries no attribute name.
    if (n == u"GPS_LATITUDE" || n == u"GPS_LONGITUDE") {
        op = undo::PicturePosition;
        undoValue = Variant();
    } else if (n == u"IMAGEFILTER") {
        op = undo::ImageFilter;
    } else if (n != u"TITLE" && n != u"DATE" && n != u"DESCRIPTION" && n != u"MARKED") {
        db_->Run([&] {
            // Checked first so that a read-only album reports that, and not the wrong name.
            db_->CheckWritable();
            RaiseInvalidAttributeName(n);
        });
    }
    Change(op, undoValue, [&] {
        const int64_t id = record_.id;
        if (n == u"TITLE") {
            const QString v = orvelasoap::VariantToSoapText(Value);
            // The service sets title and description together, so the half that does not change is
            // sent again from the record. The coordinates below work the same way.
            Port().rename(db_->Session(), id, v, record_.description);
            record_.name = v;
        } else if (n == u"DESCRIPTION") {
            const QString v = orvelasoap::VariantToSoapText(Value);
            Port().rename(db_->Session(), id, record_.name, v);
            record_.description = v;
        } else if (n == u"DATE") {
            // Unassigned and Null both clear the date, which GetAttribute then answers as Null.
            const orvelasoap::SoapDateTime d =
                Value.IsEmpty() || Value.IsNull() ? orvelasoap::SoapDateTime() : orvelasoap::SoapDateTime(Value.AsDate());
            Port().setDate(db_->Session(), id, d);
            record_.picDate = d;
        } else if (n == u"GPS_LATITUDE") {
            const double v = orvelasoap::VariantToSoapDouble(Value);
            Port().setPosition(db_->Session(), id, v, record_.gpsLongitude);
            record_.gpsLatitude = v;
        } else if (n == u"GPS_LONGITUDE") {
            const double v = orvelasoap::VariantToSoapDouble(Value);
            Port().setPosition(db_->Session(), id, record_.gpsLatitude, v);
            record_.gpsLongitude = v;
        } else if (n == u"MARKED") {
            const bool v = orvelasoap::VariantToSoapBoolean(Value);
            Port().setMarked(db_->Session(), id, v);
            record_.marked = v;
        } else if (n == u"IMAGEFILTER") {
            const QString v = orvelasoap::VariantToSoapText(Value);
            Port().setImageFilter(db_->Session(), id, v);
            // The record takes the new filter before the upload, which renders the image through
            // the filter chain.
            record_.imageFilter = v;
            if (db_->Connection()->UseWebClient())
                UploadModifiedImage();
        }
    });
}

// A permanent deletion records no undo and skips the reread, since there is no record left to
// fetch. The other kind records undo first and then rereads, so that IsDeleted answers the new
// state.
void TOrvelaPictureSrv::Delete(WordBool Permanently)
{
    db_->Run([&] {
        db_->CheckWritable();
        if (IsTrue(Permanently)) {
            // The cache refuses before anything goes to the server when another object
            // holds one of the files.
            for (TFileKind k : {fkImage, fkOriginal, fkAudio})
                GiveUp(k, true);
            Port().delete_(db_->Session(), record_.id, true);
            // The lock went with the picture, so nothing may be left to unlock later.
            locks_ = 0;
            db_->AfterChange();
            return;
        }
        db_->RecordUndo(undo::Picture, undo::Delete, static_cast<IOrvelaPicture*>(this));
        Port().delete_(db_->Session(), record_.id, false);
        db_->AfterChange();
        Reread();
    });
}

void TOrvelaPictureSrv::Undelete()
{
    Change(undo::Undelete, Variant(), [&] { Port().undelete(db_->Session(), record_.id); });
    // Change leaves the record as it was, so the deleted state is fetched again here.
    db_->Run([&] { Reread(); });
}

void TOrvelaPictureSrv::Complete()
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().complete(db_->Session(), record_.id);
        db_->AfterChange();
    });
}

namespace {
// Packs the ids for the undo entry; a null list gives an unassigned Variant.
Variant IdArray(IOrvelaIntList* Ids)
{
    return Ids ? Ids->GetAsVariant() : Variant();
}
} // namespace

void TOrvelaPictureSrv::AddChildren(IOrvelaIntList* Ids)
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().addToMultiPic(db_->Session(), record_.id, WideIds(Ids));
        // Recorded after the call, so a refused change leaves no undo entry. The ids go along
        // because the entry concerns these members and not the whole series.
        db_->RecordUndo(undo::Picture, undo::SeriesAdd, static_cast<IOrvelaPicture*>(this), IdArray(Ids));
        db_->AfterChange();
    });
}

void TOrvelaPictureSrv::RemoveChildren(IOrvelaIntList* Ids)
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().removeFromMultiPic(db_->Session(), record_.id, WideIds(Ids));
        db_->RecordUndo(undo::Picture, undo::SeriesRemove, static_cast<IOrvelaPicture*>(this), IdArray(Ids));
        db_->AfterChange();
    });
}

void TOrvelaPictureSrv::BreakSeries()
{
    db_->Run([&] {
        db_->CheckWritable();
        Port().breakMultiPic(db_->Session(), record_.id);
        // The server drops the series' lock with the series.
        locks_ = 0;
        db_->AfterChange();
    });
}

TOrvelaImageDimensions TOrvelaPictureSrv::GetImageDimensions()
{
    return {record_.imageWidth, record_.imageHeight};
}

// The file date tells whether there is an original, as in HasOriginalImage. Without it, format and
// size answer as empty and 0, whatever the record's other fields contain.
QString TOrvelaPictureSrv::GetOriginalImageFormat()
{
    return record_.origImageFileDate ? record_.origImageFileFormat : QString();
}

int TOrvelaPictureSrv::GetOriginalImageFileSize() { return record_.origImageFileDate ? record_.origImageFileSize : 0; }

// Pictures of type 1 answer false even when the record names an audio file, and GetAudioFileSize
// then gives 0 for them too.
WordBool TOrvelaPictureSrv::HasAudio() { return ToWordBool(record_.picType != 1 && !record_.audioFileName.isEmpty()); }

int TOrvelaPictureSrv::GetAudioFileSize() { return IsTrue(HasAudio()) ? record_.audioFileSize : 0; }

} // namespace orvelasrv
