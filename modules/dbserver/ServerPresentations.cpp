/*
 * Serves the presentations of a server album, their items and the texts that modules store on
 * both, backed by SOAP calls. The collection lists ids and loads one record per id; a presentation
 * then hands out objects for its items. Item lists and module texts are fetched on first need and
 * cached in the object that asked, so two objects for the same presentation do not share them.
 * Item edits go to the server first and to the cached list second. Changes made through Plain()
 * check for write access beforehand and call AfterChange() only when the body has not thrown.
 */
#include "modules/dbserver/ServerPresentations.h"

#include "platform/rtl/Classes.h"

#include <algorithm>
#include <optional>

namespace orvelasrv {

using namespace orvelasoap;

namespace {

const char* const SNewPresentation = "New presentation";

// The policy TSrvObject is instantiated with: the record it holds, the service it calls and the
// undo kind of a presentation.
struct TCompositionKind {
    using Record = CompositionPar;
    using Port = CompositionsServiceIF;
    static Port& PortOf(ServerServices& S) { return S.Compositions(); }
    static constexpr uint8_t UndoKind = undo::Composition;
};

// Turns an index from a caller into one that may be used on a vector. With Count 3, 0 to 2 pass,
// while -1 and 3 raise. The sign is tested first, because a negative int cast to size_t would
// become a huge number.
size_t CheckIndex(int Index, size_t Count)
{
    if (Index < 0 || size_t(Index) >= Count)
        RaiseListError(SListIndexError, Index);
    return size_t(Index);
}

// The text stored for a module: the first entry with its id, empty when there is none.
QString ConfigOf(const std::vector<ConfigPar>& List, int ModuleId)
{
    for (const ConfigPar& c : List)
        if (c.module == WideId(ModuleId))
            return c.config;
    return {};
}

void ListModules(const std::vector<ConfigPar>& Configs, IOrvelaIntList* List)
{
    // The caller's list is replaced, not extended, so what it held before the call is gone.
    List->Clear();
    for (const ConfigPar& c : Configs)
        List->Add(NarrowId(c.module));
}

// One item of a presentation, working on a copy of the item's record. It holds no link back to the
// presentation object; its calls to the server need only the item's id.
class TOrvelaCompositionItemSrv final : public TComObject<IOrvelaCompositionItem> {
public:
    TOrvelaCompositionItemSrv(TDatabaseRef Db, CompositionItemPar Item, int Index)
        : db_(std::move(Db)), item_(Item), index_(Index)
    {
    }
    int GetId() override { return NarrowId(item_.id); }
    int GetIndex() override { return index_; }
    int GetItemType() override { return NarrowId(item_.itemType); }
    QString GetConfig(int ModuleId) override
    {
        return db_->Run([&] { return ConfigOf(Configs(), ModuleId); });
    }
    void SetConfig(int ModuleId, const QString& Config) override
    {
        db_->Run([&] {
            db_->CheckWritable();
            // Keyed by the item, not by its presentation.
            db_->Services().Compositions().setItemConfig(db_->Session(), item_.id, WideId(ModuleId), Config);
            // Dropped only after the server call has returned; if that throws, the texts read
            // earlier stay in place.
            configs_.reset();
            db_->AfterChange();
        });
    }
    void GetConfigModules(IOrvelaIntList* List) override
    {
        db_->Run([&] { ListModules(Configs(), List); });
    }

private:
    // Fetches the texts once. An item without texts leaves an empty vector in the optional, which
    // still counts as read, so no second request follows.
    const std::vector<ConfigPar>& Configs()
    {
        if (!configs_)
            configs_ = db_->Services().Compositions().getItemConfigs(db_->Session(), item_.id);
        return *configs_;
    }

    TDatabaseRef db_;
    CompositionItemPar item_;
    // Position at the time the object was made; later inserts, moves and deletions in the
    // presentation do not update it.
    int index_;
    std::optional<std::vector<ConfigPar>> configs_;
};

// A presentation with two independent caches, items_ and configs_. An unset optional means "not
// read yet", an empty vector means "read, and there are none".
class TOrvelaCompositionSrv final : public TSrvObject<IOrvelaComposition, TCompositionKind> {
public:
    TOrvelaCompositionSrv(TDatabaseRef Db, CompositionPar R, uint32_t Locks) : TSrvObject(std::move(Db), std::move(R), Locks) {}

    WordBool IsDefaultEntry() override { return ToWordBool(record_.defaultEntry); }
    Variant GetAttribute(const QString& Name) override
    {
        return db_->Run([&] {
            const QString n = NormalizeName(Name);
            if (n == u"NAME")
                return Variant(record_.name);
            if (n == u"DESCRIPTION")
                return Variant(record_.description);
            // Has to throw: the lambda must yield a Variant, and nothing is returned after this
            // call.
            RaiseInvalidAttributeName(n);
        });
    }
    void SetAttribute(const QString& Name, const Variant& Value) override
    {
        // Normalized before Change() is entered, because the name is both the argument handed to
        // Change() and what the body compares.
        const QString n = NormalizeName(Name);
        Change(undo::SetAttribute, Variant(n), [&] {
            if (n == u"NAME") {
                QString v = VariantToSoapText(Value);
                // Only a real value is made unique among the album's presentations. An empty or
                // null one goes to the server as the text VariantToSoapText() gives for it.
                if (!Value.IsEmpty() && !Value.IsNull()) {
                    const ComPtr<IOrvelaCompositions> all = db_->GetCompositions();
                    v = MakeUniqueName(all.Get(), v, GetId());
                }
                // The service sets name and description in one call, so the one that is not being
                // changed is sent along from record_. The record itself is updated after the call,
                // and so keeps the old value when the call throws.
                Port().rename(db_->Session(), record_.id, v, record_.description);
                record_.name = v;
            } else if (n == u"DESCRIPTION") {
                const QString v = VariantToSoapText(Value);
                Port().rename(db_->Session(), record_.id, record_.name, v);
                record_.description = v;
            } else {
                RaiseInvalidAttributeName(n);
            }
        });
    }
    QString GetConfig(int ModuleId) override
    {
        return db_->Run([&] { return ConfigOf(Configs(), ModuleId); });
    }
    void SetConfig(int ModuleId, const QString& Config) override
    {
        Plain([&] {
            Port().setConfig(db_->Session(), record_.id, WideId(ModuleId), Config);
            // Read again on next need: the server's text is what counts.
            configs_.reset();
        });
    }
    void GetConfigModules(IOrvelaIntList* List) override
    {
        db_->Run([&] { ListModules(Configs(), List); });
    }
    int GetItemCount() override
    {
        return db_->Run([&] { return int(Items().size()); });
    }
    ComPtr<IOrvelaCompositionItem> GetItem(int Index) override
    {
        return db_->Run([&] {
            const std::vector<CompositionItemPar>& items = Items();
            const CompositionItemPar& item = items[CheckIndex(Index, items.size())];
            return ComPtr<IOrvelaCompositionItem>(new TOrvelaCompositionItemSrv(db_.Counted(), item, Index));
        });
    }
    void Delete() override
    {
        Plain([&] {
            // Both caches go before the call, so if deletion fails the next read asks the server
            // again. MarkDeleted() comes last and is reached only when the server has deleted the
            // record.
            items_.reset();
            configs_.reset();
            Port().delete_(db_->Session(), record_.id);
            MarkDeleted();
        });
    }
    ComPtr<IOrvelaCompositionItem> AddItem(int ItemType) override
    {
        // The count is the insert position, which puts the item at the end. InsertItem() enters
        // Run() again from inside this one, so Run() must allow nesting.
        return db_->Run([&] { return InsertItem(int(Items().size()), ItemType); });
    }
    ComPtr<IOrvelaCompositionItem> InsertItem(int Index, int ItemType) override
    {
        ComPtr<IOrvelaCompositionItem> out;
        Plain([&] {
            std::vector<CompositionItemPar>& items = Items();
            // CheckIndex() would be too strict here, since an index equal to the size is valid and
            // appends. With 3 items, 0 to 3 are accepted.
            if (Index < 0 || size_t(Index) > items.size())
                RaiseListError(SListIndexError, Index);
            // The server creates the item and returns its record, id included; that record goes
            // into the cached list and into the object returned, so neither needs a new read.
            const CompositionItemPar item = Port().insertItem(db_->Session(), record_.id, WideId(ItemType), Index);
            items.insert(items.begin() + Index, item);
            out = ComPtr<IOrvelaCompositionItem>(new TOrvelaCompositionItemSrv(db_.Counted(), item, Index));
        });
        return out;
    }
    void DeleteItem(int Index) override
    {
        Plain([&] {
            std::vector<CompositionItemPar>& items = Items();
            // Checked against the cached list before the call, so a bad index raises without
            // reaching the server.
            const size_t i = CheckIndex(Index, items.size());
            Port().deleteItem(db_->Session(), record_.id, Index);
            items.erase(items.begin() + ptrdiff_t(i));
        });
    }
    // NewIndex names a gap in the list as it stands before the move. Moving 0 to 2 in A B C D
    // gives to = 1: without A the list is B C D, and inserting at 1 yields B A C D. Moving 2 to 0
    // needs no correction and yields C A B D.
    void MoveItem(int CurIndex, int NewIndex) override
    {
        Plain([&] {
            std::vector<CompositionItemPar>& items = Items();
            const size_t from = CheckIndex(CurIndex, items.size());
            Port().moveItem(db_->Session(), record_.id, CurIndex, NewIndex);
            // Locally the target counts before the item is taken out.
            const int to = CurIndex < NewIndex ? NewIndex - 1 : NewIndex;
            // Copied, because erase() shifts the elements and would leave a reference pointing at
            // another item.
            const CompositionItemPar item = items[from];
            items.erase(items.begin() + ptrdiff_t(from));
            // The clamp keeps the iterator inside the shortened list. With 4 items, moving 0 to 9
            // gives to = 8, which becomes 3, the end of the three that are left.
            items.insert(items.begin() + std::clamp<ptrdiff_t>(to, 0, ptrdiff_t(items.size())), item);
        });
    }
    void ClearItems() override
    {
        Plain([&] {
            Port().clearItems(db_->Session(), record_.id);
            // Set to an empty list instead of reset: the content is known now, so the next read
            // needs no request.
            items_ = std::vector<CompositionItemPar>();
        });
    }
    int IndexOf(IOrvelaCompositionItem* Item) override
    {
        return db_->Run([&] {
            // No item gives -1 without a request. Otherwise the server searches by id, so the
            // cached list and the item's stored index play no part.
            if (!Item)
                return -1;
            return int(Port().indexOf(db_->Session(), record_.id, WideId(Item->GetId())));
        });
    }
    void BeginItemUpdate() override {}
    void EndItemUpdate() override {}

protected:
    void Reread() override
    {
        TSrvObject::Reread();
        items_.reset();
    }

private:
    // A change that records no undo: the read-only check, the call, the after-change hook.
    template <class Body>
    void Plain(Body&& B)
    {
        // The body runs inside Run(), so the members calling this need no Run() of their own. An
        // exception from the body skips AfterChange().
        db_->Run([&] {
            db_->CheckWritable();
            B();
            db_->AfterChange();
        });
    }
    // Returns the cached list itself, which the editing methods change in place. The reference is
    // valid only until items_ is reset or assigned.
    std::vector<CompositionItemPar>& Items()
    {
        if (!items_)
            items_ = Port().getItems(db_->Session(), record_.id);
        return *items_;
    }
    const std::vector<ConfigPar>& Configs()
    {
        if (!configs_)
            configs_ = Port().getConfigs(db_->Session(), record_.id);
        return *configs_;
    }

    std::optional<std::vector<CompositionItemPar>> items_;
    std::optional<std::vector<ConfigPar>> configs_;
};

// The collection enumerates plain ids. List() fetches them, and Make() loads the full record of
// one id with a request of its own.
class TOrvelaCompositionsSrv final : public TSrvCollection<IOrvelaCompositions, IOrvelaComposition, int64_t> {
public:
    // The IsDefault setting of false keeps the default presentation out of the listing;
    // GetDefaultEntry() therefore builds a separate filter with true.
    explicit TOrvelaCompositionsSrv(TDatabaseRef Db)
        : TSrvCollection(std::move(Db), {{QStringLiteral("IsDefault"), Variant(false)}}, undo::Composition)
    {
    }
    ComPtr<IOrvelaCompositions> Clone(WordBool CopySettings) override { return CloneCollection(CopySettings); }
    ComPtr<IOrvelaComposition> GetDefaultEntry() override
    {
        return Db()->Run([&] {
            const ComPtr<IOrvelaFilter> f(new TOrvelaFilter);
            f->SetProperty(QStringLiteral("IsDefault"), Variant(true));
            const std::vector<int64_t> ids = Port().listIds(Db()->Session(), FilterToBaseFilter(f.Get()));
            // Should the server list several, the first one is taken. An existing entry is
            // returned with a lock count of 0, a newly made one with 1.
            if (!ids.empty())
                return Object(Port().getById(Db()->Session(), ids.front()), 0);
            // Checked only once something has to be created, so a read-only album can still hand
            // out a default entry that exists.
            Db()->CheckWritable();
            const CompositionPar made = Port().create(Db()->Session(), Guid::Create().ToString());
            Port().setDefaultEntry(Db()->Session(), made.id, true);
            Port().rename(Db()->Session(), made.id, QString::fromLatin1(SNewPresentation), made.description);
            // Read again because the record from create() predates the default flag and the name
            // set above.
            const ComPtr<IOrvelaComposition> out = Object(Port().getById(Db()->Session(), made.id), 1);
            Db()->AfterChange();
            return out;
        });
    }
    ComPtr<IOrvelaComposition> Add() override { return AddObject(); }
    ComPtr<IOrvelaComposition> AddWithIdentifier(const Guid& Identifier) override { return AddObjectWithIdentifier(Identifier); }
    ComPtr<IOrvelaComposition> AddNamed(const QString& Name) override { return AddNamedObject(Name); }
    ComPtr<IOrvelaComposition> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) override
    {
        return AddNamedObjectWithIdentifier(Name, Identifier);
    }

protected:
    CompositionsServiceIF& Port() { return Db()->Services().Compositions(); }
    ComPtr<IOrvelaComposition> Object(CompositionPar R, uint32_t Locks)
    {
        return ComPtr<IOrvelaComposition>(new TOrvelaCompositionSrv(Db().Counted(), std::move(R), Locks));
    }
    std::vector<int64_t> List(IOrvelaFilter* Filter) override
    {
        return Port().listIds(Db()->Session(), FilterToBaseFilter(Filter));
    }
    int64_t One(int64_t Id) override { return Id; }
    ComPtr<IOrvelaComposition> Make(int64_t& Id) override { return Object(Port().getById(Db()->Session(), Id), 0); }
    // Starts with a lock count of 1, like the default entry made above, while objects loaded by
    // Make() start with 0.
    ComPtr<IOrvelaComposition> CreateOnServer(const QString& Uuid) override
    {
        return Object(Port().create(Db()->Session(), Uuid), 1);
    }
    ComPtr<IOrvelaCompositions> CloneFresh() override
    {
        return ComPtr<IOrvelaCompositions>(new TOrvelaCompositionsSrv(Db().Counted()));
    }
};

} // namespace

ComPtr<IOrvelaCompositions> MakeCompositionsSrv(TDatabaseRef Db)
{
    return ComPtr<IOrvelaCompositions>(new TOrvelaCompositionsSrv(std::move(Db)));
}

} // namespace orvelasrv
