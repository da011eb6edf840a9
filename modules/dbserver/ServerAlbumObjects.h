#pragma once
// What every object of a server album shares. A collection answers the model's enumeration
// by asking the server for what matches its filter (the "Identifier" shortcut, the
// collection's restriction, filter state 2 for an empty result); an object holds the record
// the server returned, answers reads from it and sends every change at once, counts its
// locks so that nested Lock/Unlock pairs cost one exchange, and unlocks on the server when
// it goes while still locked. Objects have no identity map: each one made has its own record
// and lock count.

#include "model/OrvelaErrors.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaOptions.h"
#include "modules/dbserver/ServerConversions.h"
#include "modules/dbserver/ServerDatabase.h"
#include "platform/com/ComObject.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace orvelasrv {

// Undo kinds and operations of the album objects.
namespace undo {
constexpr uint8_t Folder = 10, Theme = 20, Route = 30, WaypointList = 31, Project = 40, Picture = 50, Composition = 60;
constexpr uint8_t Change = 0, Create = 10, CreateSeries = 11, Delete = 20, Undelete = 21, SetParent = 30, SetOption = 40,
                  SetAttribute = 50, PicturePosition = 51, ImageFilter = 52, Keywords = 53, Themes = 60,
                  PictureFolder = 61, PictureRoute = 62, PictureProject = 63, Image = 70, SoundNote = 75,
                  SeriesRemove = 80, SeriesAdd = 81;
} // namespace undo

// The database an album object works through: counted for everything handed to the host,
// uncounted for the collections the database itself keeps (it owns them).
class TDatabaseRef {
public:
    TDatabaseRef(TOrvelaDatabaseSrv* Db, bool Counted) : db_(Db)
    {
        if (Counted)
            hold_ = ComPtr<IOrvelaDatabase>(Db);
    }
    TOrvelaDatabaseSrv* operator->() const { return db_; }
    TOrvelaDatabaseSrv* Get() const { return db_; }
    TDatabaseRef Counted() const { return TDatabaseRef(db_, true); }

private:
    TOrvelaDatabaseSrv* db_;
    ComPtr<IOrvelaDatabase> hold_;
};

// A 32-bit id of the host widened with its sign; a server id cut to its low 32 bits.
inline int64_t WideId(int Id) { return int64_t(Id); }
inline int NarrowId(int64_t Id) { return int(int32_t(uint32_t(uint64_t(Id)))); }
// The GUID of a record's braced text; the zero GUID for anything else.
Guid RecordGuid(const QString& Text);
// Whether the server's time is later than the held one by a second or more.
bool ServerTimeIsLater(const orvelasoap::SoapDateTime& Server, const orvelasoap::SoapDateTime& Held);

// A restriction value: Unassigned places none, Null asks for objects without one, an
// integer for that object.
struct TRestriction {
    QString Name;
    Variant Value;
};

// The query of a collection and its result list (ids, or ready objects).
template <class Entry>
class TSrvQuery {
public:
    explicit TSrvQuery(TDatabaseRef Db) : db_(std::move(Db)), filter_(new TOrvelaFilter) {}

    // List: the kind's list call over the prepared filter copy; One: the entry of a
    // positive "Identifier".
    template <class ListFn, class OneFn>
    void Run(ListFn&& List, OneFn&& One)
    {
        result_.clear();
        const Variant id = filter_->GetProperty(QStringLiteral("Identifier"));
        if (!id.IsEmpty()) {
            if (!id.IsNull() && id.AsInt64() > 0)
                result_.push_back(One(id.AsInt64()));
            return;
        }
        const ComPtr<IOrvelaFilter> query(new TOrvelaFilter);
        query->Assign(filter_.Get());
        for (const TRestriction& r : restriction_)
            if (!r.Value.IsEmpty())
                query->SetProperty(r.Name, r.Value);
        for (Entry& e : List(query.Get()))
            result_.push_back(std::move(e));
    }
    // The next entry, or false when the state asks for an empty result or none is left.
    bool Take(Entry& Out)
    {
        if (filter_->GetState() == 2 || result_.empty())
            return false;
        Out = std::move(result_.front());
        result_.pop_front();
        return true;
    }
    int Count() const { return int(result_.size()); }

    TDatabaseRef db_;
    ComPtr<IOrvelaFilter> filter_;
    std::vector<TRestriction> restriction_;
    std::deque<Entry> result_;
};

// The members that behave alike in the collections of the common shape (GetFilter, First,
// FirstEx, Next) and the creation rules for their Add members. Entry is int64_t for
// collections that list ids (each object fetched when Next reaches it) or ComPtr<IObject>
// for those that list ready objects.
template <class ICollection, class IObject, class Entry>
class TSrvCollection : public TComObject<ICollection> {
public:
    ComPtr<IOrvelaFilter> GetFilter() override { return query_.filter_; }
    ComPtr<IObject> First() override
    {
        return Db()->Run([&] {
            Query();
            return NextObject();
        });
    }
    ComPtr<IObject> FirstEx(int& Count) override
    {
        return Db()->Run([&] {
            Query();
            Count = query_.Count();
            return NextObject();
        });
    }
    ComPtr<IObject> Next() override
    {
        return Db()->Run([&] { return NextObject(); });
    }

    const std::vector<TRestriction>& Restriction() const { return query_.restriction_; }

protected:
    TSrvCollection(TDatabaseRef Db, std::vector<TRestriction> Restriction, uint8_t UndoKind)
        : query_(std::move(Db)), undoKind_(UndoKind)
    {
        query_.restriction_ = std::move(Restriction);
    }

    TDatabaseRef& Db() { return query_.db_; }
    // The kind's list call.
    virtual std::vector<Entry> List(IOrvelaFilter* Filter) = 0;
    // The entry of a positive "Identifier": the id itself, or the object fetched at once.
    virtual Entry One(int64_t Id) = 0;
    // The object of an entry (an id is fetched with the port type's getById).
    virtual ComPtr<IObject> Make(Entry& E) = 0;
    // The port type's create with the GUID text; the new object starts with one lock.
    virtual ComPtr<IObject> CreateOnServer(const QString& Uuid) = 0;
    // A collection of the same kind, owner and restriction with a fresh filter.
    virtual ComPtr<ICollection> CloneFresh() = 0;

    void Query()
    {
        query_.Run([&](IOrvelaFilter* F) { return List(F); }, [&](int64_t Id) { return One(Id); });
    }
    ComPtr<IObject> NextObject()
    {
        Entry e{};
        if (!query_.Take(e))
            return {};
        return Make(e);
    }
    // Clone(CopySettings): a fresh one, its filter assigned from this one's when asked.
    ComPtr<ICollection> CloneCollection(WordBool CopySettings)
    {
        return Db()->Run([&] {
            ComPtr<ICollection> c = CloneFresh();
            if (IsTrue(CopySettings))
                c->GetFilter()->Assign(query_.filter_.Get());
            return c;
        });
    }
    ComPtr<IObject> AddObject() { return AddObjectWithIdentifier(Guid::Create()); }
    ComPtr<IObject> AddObjectWithIdentifier(const Guid& Identifier, bool RecordsUndo = true)
    {
        return Db()->Run([&] {
            Db()->CheckWritable();
            ComPtr<IObject> o = CreateOnServer(Identifier.ToString());
            if (RecordsUndo)
                Db()->RecordUndo(undoKind_, undo::Create, o.Get());
            Db()->AfterChange();
            return o;
        });
    }
    ComPtr<IObject> AddNamedObject(const QString& Name) { return AddNamedObjectWithIdentifier(Name, Guid::Create()); }
    ComPtr<IObject> AddNamedObjectWithIdentifier(const QString& Name, const Guid& Identifier)
    {
        return Db()->Run([&] {
            Db()->BeginUndoCompound(undoKind_, undo::Create);
            struct TEnd {
                TOrvelaDatabaseSrv* Db;
                ~TEnd()
                {
                    try {
                        Db->EndUndoCompound();
                    } catch (...) {
                    }
                }
            } end{Db().Get()};
            ComPtr<IObject> o = AddObjectWithIdentifier(Identifier);
            o->Lock();
            try {
                const ComPtr<ICollection> names = CloneFresh();
                o->SetAttribute(QStringLiteral("Name"), Variant(MakeUniqueName(names.Get(), Name, -1)));
            } catch (...) {
                o->Unlock();
                throw;
            }
            o->Unlock();
            return o;
        });
    }

    TSrvQuery<Entry> query_;
    uint8_t undoKind_;
};

// The members that behave alike in every object kind. Kind gives the record type, the
// port type (PortOf) and the undo kind (0 for kinds that record none).
template <class IObject, class Kind>
class TSrvObject : public TComObject<IObject> {
public:
    using Record = typename Kind::Record;

    ~TSrvObject() override
    {
        // A destroyed object never reports a failed unlock.
        if (locks_ > 0 && !deleted_)
            try {
                Port().unlock(db_->Session(), record_.id);
            } catch (...) {
            }
    }

    int GetId() override { return NarrowId(record_.id); }
    Guid GetIdentifier() override { return RecordGuid(record_.uuid); }
    TDateTime GetModified() override { return record_.modified.value_or(0); }
    void SetModified(TDateTime Time) override
    {
        db_->Run([&] {
            db_->CheckWritable();
            Port().setModified(db_->Session(), record_.id, Time, (record_.flags & 1) != 0);
            record_.modified = Time;
            db_->AfterChange();
        });
    }
    WordBool GetArchiveFlag() override { return WordBool(int16_t(record_.flags)); }
    void SetArchiveFlag(WordBool Value) override
    {
        db_->Run([&] {
            db_->CheckWritable();
            Port().setModified(db_->Session(), record_.id, record_.modified, (uint16_t(Value) & 1) != 0);
            record_.flags = int32_t(int16_t(Value));
            db_->AfterChange();
        });
    }
    WordBool Lock() override
    {
        return db_->Run([&] {
            if (locks_ > 0) {
                ++locks_;
                return WordFalse;
            }
            const orvelasoap::SoapDateTime t = Port().lock(db_->Session(), record_.id);
            const bool later = ServerTimeIsLater(t, record_.modified);
            if (later)
                Reread();
            ++locks_;
            return ToWordBool(later);
        });
    }
    void Unlock() override
    {
        db_->Run([&] {
            // Without an outstanding lock there is nothing to give back (the count would wrap).
            if (locks_ == 0)
                return;
            if (--locks_ == 0)
                record_.modified = Port().unlock(db_->Session(), record_.id);
        });
    }

    const Record& GetRecord() const { return record_; }
    uint32_t LockCount() const { return locks_; }

protected:
    TSrvObject(TDatabaseRef Db, Record R, uint32_t Locks) : db_(std::move(Db)), record_(std::move(R)), locks_(Locks) {}

    typename Kind::Port& Port() const { return Kind::PortOf(db_->Services()); }
    // Reads the record again (and drops the caches the kind names).
    virtual void Reread() { record_ = Port().getById(db_->Session(), record_.id); }
    // A change: the read-only check, the undo record before the server call, the call
    // (which brings the record up to date), the after-change hook.
    template <class Call>
    void Change(uint8_t Operation, const Variant& UndoValue, Call&& C)
    {
        db_->Run([&] {
            db_->CheckWritable();
            if (Kind::UndoKind != 0)
                db_->RecordUndo(Kind::UndoKind, Operation, static_cast<IUnknown*>(this), UndoValue);
            C();
            db_->AfterChange();
        });
    }
    // After a deletion on the server: the record and locks are gone.
    void MarkDeleted()
    {
        deleted_ = true;
        locks_ = 0;
        record_ = Record{};
    }

    TDatabaseRef db_;
    Record record_;
    uint32_t locks_;
    bool deleted_ = false;
};

} // namespace orvelasrv
