/*
 * Serves the folders, tags, routes and projects of a server album through one pair of templates:
 * TCategory is a single category, TCategories the level below a parent, and a Kind struct supplies
 * what differs. First asks the server for packed records, and Next then turns one record at a time
 * into an object. Attributes are read from the held record, while a change goes to the server
 * first and into the record afterwards. Child, sibling, picture and trustee collections are made
 * on first use and kept with the object.
 */
#include "modules/dbserver/ServerCategories.h"

#include "model/OrvelaLists.h"
#include "modules/dbserver/ServerAccounts.h"
#include "modules/dbserver/ServerBusy.h"
#include "modules/dbserver/ServerByteLists.h"
#include "modules/dbserver/ServerPictures.h"
#include "modules/dbserver/ServerWaypoints.h"
#include "platform/net/SoapValue.h"

namespace orvelasrv {

using namespace orvelasoap;

namespace {

class TFolderSrv;
class TTagSrv;
class TRouteSrv;
class TProjectSrv;

// A kind is never instantiated; it only binds the templates to one category. A further kind needs
// every one of these members, an object class, and its own Make function at the end.
struct TFolderKind {
    using Record = FolderPar;
    using Port = FoldersServiceIF;
    using IObject = IOrvelaFolder;
    using ICollection = IOrvelaFolders;
    using Object = TFolderSrv;
    static Port& PortOf(ServerServices& S) { return S.Folders(); }
    static constexpr uint8_t UndoKind = undo::Folder;
    static constexpr int16_t RightsCode = rights::Folder;
    // The restriction slot of the category's picture collection.
    static constexpr Variant TPictureRestriction::*PictureSlot = &TPictureRestriction::Folder;
    // The list call answers with one packed block that has to be decoded, whereas getById and
    // create return a record directly.
    static std::vector<Record> List(Port& P, int64_t Session, const BaseFilter& F)
    {
        return DecodeFolderList(P.listFolders(Session, F));
    }
};
// The server side calls these themes and the model calls them tags, so the port, undo kind and
// rights code say Theme while the interfaces and the picture slot say Tag.
struct TThemeKind {
    using Record = ThemePar;
    using Port = ThemesServiceIF;
    using IObject = IOrvelaTag;
    using ICollection = IOrvelaTags;
    using Object = TTagSrv;
    static Port& PortOf(ServerServices& S) { return S.Themes(); }
    static constexpr uint8_t UndoKind = undo::Theme;
    static constexpr int16_t RightsCode = rights::Theme;
    // The restriction slot of the category's picture collection.
    static constexpr Variant TPictureRestriction::*PictureSlot = &TPictureRestriction::Tag;
    static std::vector<Record> List(Port& P, int64_t Session, const BaseFilter& F)
    {
        return DecodeThemeList(P.listThemes(Session, F));
    }
};
struct TRouteKind {
    using Record = RoutePar;
    using Port = RoutesServiceIF;
    using IObject = IOrvelaRoute;
    using ICollection = IOrvelaRoutes;
    using Object = TRouteSrv;
    static Port& PortOf(ServerServices& S) { return S.Routes(); }
    static constexpr uint8_t UndoKind = undo::Route;
    static constexpr int16_t RightsCode = rights::Route;
    // The restriction slot of the category's picture collection.
    static constexpr Variant TPictureRestriction::*PictureSlot = &TPictureRestriction::Route;
    static std::vector<Record> List(Port& P, int64_t Session, const BaseFilter& F)
    {
        return DecodeRouteList(P.listRoutes(Session, F));
    }
};
struct TProjectKind {
    using Record = ProjectPar;
    using Port = ProjectsServiceIF;
    using IObject = IOrvelaProject;
    using ICollection = IOrvelaProjects;
    using Object = TProjectSrv;
    static Port& PortOf(ServerServices& S) { return S.Projects(); }
    static constexpr uint8_t UndoKind = undo::Project;
    static constexpr int16_t RightsCode = rights::Project;
    // The restriction slot of the category's picture collection.
    static constexpr Variant TPictureRestriction::*PictureSlot = &TPictureRestriction::Project;
    static std::vector<Record> List(Port& P, int64_t Session, const BaseFilter& F)
    {
        return DecodeProjectList(P.listProjects(Session, F));
    }
};

// Declared ahead because TCategory creates objects and collections whose classes are still
// incomplete here. The bodies follow after the last concrete class.
template <class Kind>
ComPtr<typename Kind::IObject> MakeCategory(TDatabaseRef Db, typename Kind::Record R, uint32_t Locks);
template <class Kind>
ComPtr<typename Kind::ICollection> MakeCategories(TDatabaseRef Db, const Variant& Parent);

// Closes an open compound undo operation however the body ends.
struct TUndoCompound {
    TOrvelaDatabaseSrv* Db;
    // If BeginUndoCompound throws, the destructor does not run, so EndUndoCompound is called only
    // for an operation that was really opened.
    TUndoCompound(TOrvelaDatabaseSrv* D, uint8_t Kind, uint8_t Operation) : Db(D) { Db->BeginUndoCompound(Kind, Operation); }
    ~TUndoCompound()
    {
        // An exception leaving a destructor would end the program, and this one may run while
        // another exception is already on its way.
        try {
            Db->EndUndoCompound();
        } catch (...) {
        }
    }
};

// A 64-bit id of a restriction value: 0 for Unassigned and Null.
int64_t RestrictionId(const Variant& V) { return V.IsEmpty() || V.IsNull() ? 0 : V.AsInt64(); }

template <class Kind>
class TCategory : public TSrvObject<typename Kind::IObject, Kind> {
    using Base = TSrvObject<typename Kind::IObject, Kind>;
    using IObject = typename Kind::IObject;
    using ICollection = typename Kind::ICollection;

public:
    ComPtr<IObject> GetParent() override
    {
        return db_->Run([&]() -> ComPtr<IObject> {
            // Zero or less marks a category at the top level, which is answered without asking the
            // server.
            if (record_.parentId <= 0)
                return {};
            // Each call fetches the parent and makes a new object with its own record and no
            // locks, so two calls give two independent objects.
            return MakeCategory<Kind>(db_.Counted(), this->Port().getById(db_->Session(), record_.parentId), 0);
        });
    }
    void SetParent(IObject* Parent) override
    {
        this->Change(undo::SetParent, Variant(), [&] {
            // A null Parent moves the category to the top level, which the server knows as parent
            // 0.
            const int64_t parent = Parent ? WideId(Parent->GetId()) : 0;
            this->Port().setParent(db_->Session(), record_.id, parent);
            // Reached only when the server accepted the move; after a failed call the record still
            // names the old parent.
            record_.parentId = parent;
        });
    }
    Variant GetAttribute(const QString& Name) override
    {
        return db_->Run([&] {
            const QString n = NormalizeName(Name);
            if (n == u"NAME")
                return Variant(record_.name);
            if (n == u"DESCRIPTION")
                return Variant(record_.description);
            RaiseInvalidAttributeName(n);
        });
    }
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        const QString n = NormalizeName(Name);
        this->Change(undo::SetAttribute, Variant(n), [&] {
            if (n == u"NAME") {
                QString v = VariantToSoapText(Value);
                // An empty or Null value is sent as it converts, without being made unique. Any
                // other name is first compared with the siblings under the same parent.
                if (!Value.IsEmpty() && !Value.IsNull()) {
                    const ComPtr<ICollection> siblings = GetSiblings();
                    v = MakeUniqueName(siblings.Get(), v, this->GetId());
                }
                // The call takes both texts at once, so the description is sent again from the
                // held record. Leaving it out would need another call, and the description branch
                // does the same with the name.
                this->Port().rename(db_->Session(), record_.id, v, record_.description);
                record_.name = v;
            } else if (n == u"DESCRIPTION") {
                const QString v = VariantToSoapText(Value);
                this->Port().rename(db_->Session(), record_.id, record_.name, v);
                record_.description = v;
            } else {
                RaiseInvalidAttributeName(n);
            }
        });
    }
    // Answered without asking the server, so a caller learns that a category has no children only
    // by enumerating GetChildren.
    WordBool HasChildren() override { return WordTrue; }
    ComPtr<ICollection> GetChildren() override
    {
        return db_->Run([&] {
            // Creating the collection sends nothing to the server; the query runs when First or
            // FirstEx is called on it. The collection counts the album and not this object, so
            // keeping it here makes no reference cycle.
            if (!children_)
                children_ = MakeCategories<Kind>(db_.Counted(), Variant(static_cast<long long>(record_.id)));
            return children_;
        });
    }
    ComPtr<ICollection> GetSiblings() override
    {
        return db_->Run([&] {
            if (!siblings_) {
                // Null asks for categories without a parent, which are the siblings at the top
                // level. Leaving the value Unassigned would place no restriction and list
                // categories of other levels too.
                Variant parent = Variant::Null();
                if (record_.parentId > 0)
                    parent = Variant(static_cast<long long>(this->Port().getById(db_->Session(), record_.parentId).id));
                siblings_ = MakeCategories<Kind>(db_.Counted(), parent);
            }
            return siblings_;
        });
    }
    // The top pictures (no series children) filed under this category.
    ComPtr<IOrvelaPictures> GetPictures() override
    {
        return db_->Run([&] {
            if (!pictures_) {
                TPictureRestriction r;
                // The kind's member pointer picks the field: a folder with id 12 sets Folder to
                // 12, a route with id 12 sets Route, and the other category fields keep their
                // defaults.
                r.*Kind::PictureSlot = Variant(static_cast<long long>(record_.id));
                r.Parent = Variant::Null();
                pictures_ = ComPtr<IOrvelaPictures>(new TOrvelaPicturesSrv(db_.Counted(), r));
            }
            return pictures_;
        });
    }
    ComPtr<IOrvelaTrustees> GetTrustees() override { return Rights(trustees_, Kind::RightsCode); }
    WordBool IsAncestorOf(IObject* Other) override
    {
        return db_->Run([&] {
            if (!Other)
                return WordFalse;
            // The two ids are not interchangeable: the other category's goes first and this one's
            // second.
            return ToWordBool(this->Port().isParentOf(db_->Session(), WideId(Other->GetId()), record_.id));
        });
    }
    void CollectChildIds(IOrvelaIntList* List) override
    {
        db_->Run([&] {
            // Fetched before the caller's list is cleared, so a failed call leaves that list as it
            // was.
            const std::vector<int64_t> ids = this->Port().collectChildIds(db_->Session(), record_.id);
            List->Clear();
            for (int64_t id : ids)
                List->Add(NarrowId(id));
        });
    }
    void Delete(WordBool WithSubNodes) override
    {
        db_->Run([&] {
            db_->CheckWritable();
            {
                // The inner block closes the compound operation before the local state is cleared.
                // The undo record is taken while the category still exists. If the deletion
                // throws, the compound is still closed and the object keeps its record and locks.
                TUndoCompound compound(db_.Get(), Kind::UndoKind, undo::Delete);
                db_->RecordUndo(Kind::UndoKind, undo::Delete, static_cast<IUnknown*>(static_cast<IObject*>(this)));
                this->Port().delete_(db_->Session(), record_.id, IsTrue(WithSubNodes));
            }
            // Also sets the lock count to zero, so the destructor does not try to unlock a
            // category that is gone.
            this->MarkDeleted();
            // These were made for the deleted category's place in the tree, so they must not be
            // handed out again.
            children_.Reset();
            siblings_.Reset();
            trustees_.Reset();
            pictures_.Reset();
            db_->AfterChange();
        });
    }

protected:
    TCategory(TDatabaseRef Db, typename Kind::Record R, uint32_t Locks) : Base(std::move(Db), std::move(R), Locks) {}

    // Fills the slot it is given on first use. That lets a folder keep two lists, for itself and
    // for its pictures, which differ only in slot and rights code.
    ComPtr<IOrvelaTrustees> Rights(ComPtr<IOrvelaTrustees>& Kept, int16_t Code)
    {
        return db_->Run([&] {
            if (!Kept)
                Kept = ComPtr<IOrvelaTrustees>(
                    new TOrvelaTrusteesSrv(TServerRef(db_->Connection(), true), record_.id, Code));
            return Kept;
        });
    }

    using Base::db_;
    using Base::record_;
    ComPtr<ICollection> children_, siblings_;
    ComPtr<IOrvelaTrustees> trustees_;
    ComPtr<IOrvelaPictures> pictures_;
};

// The result list holds records, not objects: objects count the album, and the album keeps
// its own collections.
template <class Kind>
class TCategories final
    : public TSrvCollection<typename Kind::ICollection, typename Kind::IObject, typename Kind::Record> {
    using IObject = typename Kind::IObject;
    using ICollection = typename Kind::ICollection;
    using Record = typename Kind::Record;
    using Base = TSrvCollection<ICollection, IObject, Record>;

public:
    // The parent is held twice: as the restriction that narrows the listing and as parent_, which
    // CreateOnServer and CloneFresh use. Unassigned lists without regard to the parent but creates
    // at the top level; Null lists and creates there.
    TCategories(TDatabaseRef Db, const Variant& Parent)
        : Base(std::move(Db), {{QStringLiteral("Parent"), Parent}}, Kind::UndoKind), parent_(Parent)
    {
    }
    ComPtr<ICollection> Clone(WordBool CopySettings) override { return this->CloneCollection(CopySettings); }
    ComPtr<IObject> Add() override { return this->AddObject(); }
    ComPtr<IObject> AddWithIdentifier(const Guid& Identifier) override { return this->AddObjectWithIdentifier(Identifier); }
    ComPtr<IObject> AddNamed(const QString& Name) override { return this->AddNamedObject(Name); }
    ComPtr<IObject> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) override
    {
        return this->AddNamedObjectWithIdentifier(Name, Identifier);
    }

protected:
    typename Kind::Port& Port() { return Kind::PortOf(this->Db()->Services()); }
    std::vector<Record> List(IOrvelaFilter* Filter) override
    {
        // Lives until the reply is decoded, and its destructor ends the busy state even when the
        // call throws.
        const TBusyCursor busy(this->Db()->Connection());
        return Kind::List(Port(), this->Db()->Session(), FilterToBaseFilter(Filter));
    }
    // Used for a positive "Identifier" in the filter. That path applies no restriction, so a
    // category under a different parent is found as well.
    Record One(int64_t Id) override { return Port().getById(this->Db()->Session(), Id); }
    // The list call already delivered the whole record, so stepping with Next costs no exchange.
    // The record is moved out, since its entry has just left the result list.
    ComPtr<IObject> Make(Record& R) override { return MakeCategory<Kind>(this->Db().Counted(), std::move(R), 0); }
    ComPtr<IObject> CreateOnServer(const QString& Uuid) override
    {
        // The new category comes back locked, hence the count of 1. AddNamedObjectWithIdentifier
        // raises it to 2 and back to 1, so the caller still owns one lock, given back by Unlock or
        // by the destructor.
        return MakeCategory<Kind>(this->Db().Counted(), Port().create(this->Db()->Session(), RestrictionId(parent_), Uuid), 1);
    }
    // The parent is carried over but not the filter, so a name made unique against this collection
    // is compared with the whole level and not only with what the caller filtered.
    ComPtr<ICollection> CloneFresh() override { return MakeCategories<Kind>(this->Db().Counted(), parent_); }

private:
    Variant parent_;
};

class TFolderSrv final : public TCategory<TFolderKind> {
public:
    TFolderSrv(TDatabaseRef Db, FolderPar R, uint32_t Locks) : TCategory(std::move(Db), std::move(R), Locks) {}
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return Rights(pictureTrustees_, rights::FolderPictures); }

private:
    ComPtr<IOrvelaTrustees> pictureTrustees_;
};

class TTagSrv final : public TCategory<TThemeKind> {
public:
    TTagSrv(TDatabaseRef Db, ThemePar R, uint32_t Locks) : TCategory(std::move(Db), std::move(R), Locks) {}
    TDateTime GetModified() override
    {
        LogTime(QStringLiteral(">>> get mod"));
        return TCategory::GetModified();
    }
    void SetModified(TDateTime Time) override
    {
        // Logged before the change, so the time in the log is the one being replaced and not the
        // new one.
        LogTime(QStringLiteral(">>> set mod"));
        TCategory::SetModified(Time);
    }

private:
    // Writes two lines, the label and then the held time, which is an empty line when the record
    // has none.
    void LogTime(const QString& Line)
    {
        db_->Connection()->WriteLog(Line);
        db_->Connection()->WriteLog(record_.modified ? platform::net::DateTimeToXsd(*record_.modified) : QString());
    }
};

class TRouteSrv final : public TCategory<TRouteKind> {
public:
    TRouteSrv(TDatabaseRef Db, RoutePar R, uint32_t Locks) : TCategory(std::move(Db), std::move(R), Locks) {}
    ComPtr<IOrvelaWaypoints> GetWaypoints() override
    {
        return db_->Run([&] {
            if (!waypoints_)
                waypoints_ = MakeWaypointsSrv(db_.Counted(), GetId());
            return waypoints_;
        });
    }

protected:
    // Lock calls this when it takes the first lock and the server's time is later than the held
    // one. The kept waypoints may then be outdated, so the next GetWaypoints makes a new
    // collection.
    void Reread() override
    {
        TCategory::Reread();
        waypoints_.Reset();
    }

private:
    ComPtr<IOrvelaWaypoints> waypoints_;
};

class TProjectSrv final : public TCategory<TProjectKind> {
public:
    TProjectSrv(TDatabaseRef Db, ProjectPar R, uint32_t Locks) : TCategory(std::move(Db), std::move(R), Locks) {}
    Variant GetOption(const QString& Name) override
    {
        return db_->Run([&] {
            const QString n = NormalizeName(Name);
            if (n != u"SAMEBOUNDING")
                RaiseInvalidAttributeName(n);
            return Variant(record_.sameBounding);
        });
    }
    void SetOption(const QString& Name, const Variant& Value) override
    {
        const QString n = NormalizeName(Name);
        Change(undo::SetOption, Variant(n), [&] {
            if (n != u"SAMEBOUNDING")
                RaiseInvalidAttributeName(n);
            const bool v = VariantToSoapBoolean(Value);
            Port().setSameBounding(db_->Session(), record_.id, v);
            // The held flag follows only after the server call has succeeded, so GetOption does
            // not report a value that was refused.
            record_.sameBounding = v;
        });
    }
    // The live list: every change rewrites the project's whole map assignment.
    ComPtr<IOrvelaIntList> GetMapIds() override
    {
        return db_->Run([&] {
            if (!mapIds_) {
                const std::vector<int64_t> ids = Port().getMaps(db_->Session(), record_.id);
                // The list is filled before its handlers are attached. With them in place, each
                // Add during loading would write the assignment back to the server.
                const ComPtr<TOrvelaIntList> list = TOrvelaIntList::Create(false);
                for (int64_t id : ids)
                    list->Add(NarrowId(id));
                // The list may outlive this object: it keeps the album and the id only.
                TDatabaseRef db = db_.Counted();
                const int64_t project = record_.id;
                // Only checks that the album may be written; the server calls are made in
                // OnChange.
                list->OnChanging = [db](TObject*) { db->Run([&] { db->CheckWritable(); }); };
                list->OnChange = [db, project](TObject* Sender) {
                    // The handler reaches the list through Sender. Capturing the counted pointer
                    // instead would make the list hold itself, and it would never be freed.
                    auto* l = static_cast<TOrvelaIntList*>(Sender);
                    db->Run([&] {
                        ProjectsServiceIF& p = db->Services().Projects();
                        // A list of 3, 5 and 8 costs one removal and three additions, whichever
                        // entry changed. An emptied list ends after the removal.
                        p.removeAllMaps(db->Session(), project);
                        for (int i = 0; i < l->GetCount(); ++i)
                            p.addMap(db->Session(), project, WideId(l->GetItem(i)));
                        db->AfterChange();
                    });
                };
                mapIds_ = ComPtr<IOrvelaIntList>(list.Get());
            }
            return mapIds_;
        });
    }

protected:
    void Reread() override
    {
        TCategory::Reread();
        // The map assignment may have changed along with the record, so the next GetMapIds reads
        // it again.
        mapIds_.Reset();
    }

private:
    ComPtr<IOrvelaIntList> mapIds_;
};

template <class Kind>
ComPtr<typename Kind::IObject> MakeCategory(TDatabaseRef Db, typename Kind::Record R, uint32_t Locks)
{
    // The new object takes over the record and the given lock count: 1 for a category just
    // created, 0 for one that was only read.
    return ComPtr<typename Kind::IObject>(new typename Kind::Object(std::move(Db), std::move(R), Locks));
}

template <class Kind>
ComPtr<typename Kind::ICollection> MakeCategories(TDatabaseRef Db, const Variant& Parent)
{
    return ComPtr<typename Kind::ICollection>(new TCategories<Kind>(std::move(Db), Parent));
}

} // namespace

// This and the three functions below are the only way in from outside, as the classes are local to
// this unit. Parent follows the restriction rules: Unassigned for no restriction, Null for the top
// level, an id for the children of that category.
ComPtr<IOrvelaFolders> MakeFoldersSrv(TDatabaseRef Db, const Variant& Parent)
{
    return MakeCategories<TFolderKind>(std::move(Db), Parent);
}
ComPtr<IOrvelaTags> MakeTagsSrv(TDatabaseRef Db, const Variant& Parent)
{
    return MakeCategories<TThemeKind>(std::move(Db), Parent);
}
ComPtr<IOrvelaRoutes> MakeRoutesSrv(TDatabaseRef Db, const Variant& Parent)
{
    return MakeCategories<TRouteKind>(std::move(Db), Parent);
}
ComPtr<IOrvelaProjects> MakeProjectsSrv(TDatabaseRef Db, const Variant& Parent)
{
    return MakeCategories<TProjectKind>(std::move(Db), Parent);
}

} // namespace orvelasrv
