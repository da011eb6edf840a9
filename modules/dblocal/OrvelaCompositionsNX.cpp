/*
 * Keeps an album's presentations in SQL tables: the collection finds and creates rows, a
 * presentation object holds one row's columns in memory, and item objects stand for the entries of
 * its ordered list. Edits of a presentation's row go through Change, which refuses a read-only
 * album. Items live as rows of CompositionItems, while their order is a blob in the presentation's
 * own row; LoadItems joins the two on first use and ItemsChanged writes the order back.
 * Configuration texts per module are loaded on demand by helpers that presentations and items
 * share.
 */
#include "modules/dblocal/OrvelaCompositionsNX.h"

#include "common/base/XClasses.h"
#include "model/OrvelaErrors.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaFoldersNX.h"

#include <algorithm>
#include <map>

using platform::sql::Query;
using platform::sql::Table;
using platform::sql::Value;

// Writes the ids between a list-begin and a list-end mark, the layout CompositionOrderFromBlob
// reads back. The ids are those of CompositionItems rows, not of pictures.
QByteArray CompositionOrderToBlob(const std::vector<int>& ids)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        writer.WriteListBegin();
        for (int id : ids)
            writer.WriteInteger(int32_t(id));
        writer.WriteListEnd();
        // Must come before stream.Memory() is taken below, or bytes still held by the writer would
        // be left out.
        writer.FlushBuffer();
    }
    return stream.Memory();
}

std::vector<int> CompositionOrderFromBlob(const QByteArray& blob)
{
    std::vector<int> ids;
    // A presentation whose order was not stored yet has no list marks to read, so the reader must
    // not be started on it.
    if (blob.isEmpty())
        return ids;
    TMemoryStream stream(blob);
    TXReader reader(stream);
    reader.ReadListBegin();
    while (!reader.EndOfList())
        ids.push_back(reader.ReadInteger());
    reader.ReadListEnd();
    return ids;
}

namespace {

// Follows a by-reference variant to its target, so that the tests for empty and Null see the value
// itself.
Variant Plain(const Variant& v)
{
    return v.IsByRef() ? v.Deref() : v;
}

// Fills the cache once per object; later calls return at once and rely on StoreConfig to keep it
// in step. Table and key go into the SQL text, so they must be fixed names from the code, as the
// callers here pass them; the id is bound.
void LoadConfigs(TOrvelaDatabaseNX* album, TNXConfigs& configs, const QString& table, const QString& key, int id)
{
    if (configs.Loaded)
        return;
    Query q(album->Store().Db(), QStringLiteral("SELECT * FROM %1\r\nWHERE %2 = :id").arg(table, key));
    q.Bind(QStringLiteral("id"), id);
    q.Open();
    configs.Entries.clear();
    for (; !q.Eof(); q.Next())
        configs.Entries.append({q.AsInteger(QStringLiteral("Module")), q.AsString(QStringLiteral("Config"))});
    // Set last, so that a query that raises leaves the cache unloaded and the next call tries
    // again from a cleared list.
    configs.Loaded = true;
}

// A module without an entry gives an empty text, the same answer as an entry whose text is empty.
QString ConfigOf(const TNXConfigs& configs, int module)
{
    for (const auto& e : configs.Entries)
        if (e.first == module)
            return e.second;
    return {};
}

// Answers true when a new entry was made.
bool StoreConfig(TOrvelaDatabaseNX* album, TNXConfigs& configs, const QString& table, const QString& key, int id,
                 int module, const QString& config)
{
    // The cached entries decide between UPDATE and INSERT, so LoadConfigs must have run before.
    // With an entry for module 4 only, storing for 4 updates its row and answers false; storing
    // for 7 inserts one and answers true. The cache is changed after the SQL has run, so a failing
    // statement leaves it as it was.
    for (auto& e : configs.Entries)
        if (e.first == module) {
            Query q(album->Store().Db(), QStringLiteral("UPDATE %1\r\nSET Config = :config\r\nWHERE %2 = :id\r\n  AND Module = :module")
                                             .arg(table, key));
            q.Bind(QStringLiteral("config"), config);
            q.Bind(QStringLiteral("id"), id);
            q.Bind(QStringLiteral("module"), module);
            q.ExecSQL();
            e.second = config;
            return false;
        }
    Query q(album->Store().Db(), QStringLiteral("INSERT INTO %1 (%2, Module, Config)\r\nVALUES (:id, :module, :config)").arg(table, key));
    q.Bind(QStringLiteral("id"), id);
    q.Bind(QStringLiteral("module"), module);
    q.Bind(QStringLiteral("config"), config);
    q.ExecSQL();
    configs.Entries.append({module, config});
    return true;
}

// Replaces what the list held with the module ids; a null list is ignored.
void ListModules(const TNXConfigs& configs, IOrvelaIntList* list)
{
    if (!list)
        return;
    list->Clear();
    for (const auto& e : configs.Entries)
        list->Add(e.first);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Collection

const TNXCollectionKind& TOrvelaCompositionsNX::CollectionKind()
{
    // No alias: the count replaces the first "*".
    static const TNXCollectionKind k{"Compositions", "", "Compositions_FQuery", "Compositions_FirstEx_qryCount", "",
                                     "ORDER BY Name"};
    return k;
}

// Each condition is appended with a closing "AND", and TrimConditionTail drops the last one. The
// default presentation is excluded in every case, so "WHERE" always has a condition after it. A
// filter in a state other than fsPlain adds nothing more and thus selects all ordinary
// presentations.
bool TOrvelaCompositionsNX::BuildQuery(TSqlLines& sql)
{
    sql.Add(QStringLiteral("SELECT * FROM Compositions"));
    sql.Add(QStringLiteral("WHERE"));
    AppendCondition(sql, Variant(false), QStringLiteral("DefaultEntry"), vkBoolean);
    IOrvelaFilter* f = filter_.Get();
    if (f->GetState() == fsPlain) {
        AppendCondition(sql, f->GetProperty(QStringLiteral("Identifier")), QStringLiteral("ID"), vkId);
        ComPtr<IOrvelaIntList> ids = f->GetIdentifiers();
        // An empty id list means no restriction, not an empty result.
        if (ids && ids->GetCount() > 0)
            AppendCondition(sql, ids->GetAsVariant(), QStringLiteral("CAST(ID AS INT)"), vkIdArray);
        AppendCondition(sql, f->GetProperty(QStringLiteral("UUID")), QStringLiteral("UUID"), vkGuidText);
        AppendArchiveFlagCondition(sql, f->GetProperty(QStringLiteral("Flags")));
        AppendCondition(sql, f->GetProperty(QStringLiteral("Name")), QStringLiteral("Name"), vkText);
        AppendCondition(sql, f->GetProperty(QStringLiteral("Description")), QStringLiteral("Description"), vkText);
    }
    TrimConditionTail(sql);
    return true;
}

ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::MakeItem(const Query& row)
{
    // The lambda refers to the row, which is fine because the constructor reads its columns at
    // once and does not keep the function.
    return ComPtr<IOrvelaComposition>(new TOrvelaCompositionNX(album_, [&](const QString& n) { return row.Field(n); }));
}

// Callers check that the album is writable first. An ordinary presentation starts without a name,
// whereas the default one gets its name in the same INSERT.
ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::NewRow(const Guid& Identifier, bool DefaultEntry)
{
    if (!DefaultEntry)
        return InsertRow(Identifier, QStringLiteral("INSERT INTO Compositions (UUID, DefaultEntry) VALUES (:uuid, 0)"));
    return InsertRow(Identifier, QStringLiteral("INSERT INTO Compositions (UUID, DefaultEntry, Name) VALUES (:uuid, 1, :name)"),
                     [](Query& q) { q.Bind(QStringLiteral("name"), QStringLiteral("New presentation")); });
}

// Answers the one presentation that BuildQuery leaves out, creating it on first request. No undo
// step is recorded for that.
ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::GetDefaultEntry()
{
    return album_->Run([&]() -> ComPtr<IOrvelaComposition> {
        Query q(album_->Store().Db(), QStringLiteral("SELECT * FROM Compositions WHERE DefaultEntry = 1"));
        q.Open();
        if (!q.Eof())
            return MakeItem(q);
        // Checked only here, so that a read-only album can still hand out a default presentation
        // that exists.
        album_->CheckWritable();
        return NewRow(Guid::Create(), true);
    });
}

ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::Add()
{
    return AddWithIdentifier(Guid::Create());
}

ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::AddWithIdentifier(const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaComposition> {
        album_->CheckWritable();
        ComPtr<IOrvelaComposition> c = NewRow(Identifier, false);
        // Recorded after the insertion because the undo entry needs the new object.
        album_->RecordUndo(ukComposition, 10, c.Get(), Variant());
        return c;
    });
}

ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::AddNamed(const QString& Name)
{
    return AddNamedWithIdentifier(Name, Guid::Create());
}

// Adds the row and names it as one undo group, so both steps belong together. The name is made
// unique before anything is inserted.
ComPtr<IOrvelaComposition> TOrvelaCompositionsNX::AddNamedWithIdentifier(const QString& Name, const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<IOrvelaComposition> {
        album_->CheckWritable();
        const QString name = album_->MakeUniqueChildName(this, Name, -1);
        album_->BeginUpdate();
        album_->BeginUndoGroup(ukComposition, 10, false);
        ComPtr<IOrvelaComposition> c;
        try {
            c = AddWithIdentifier(Identifier);
            c->SetAttribute(QStringLiteral("Name"), Variant(name));
        } catch (...) {
            // The group and the update were opened before the try block, so both must be closed on
            // failure too, in reverse order, or the album would stay in them.
            album_->EndUndoGroup();
            album_->EndUpdate();
            throw;
        }
        album_->EndUndoGroup();
        album_->EndUpdate();
        return c;
    });
}

// ---------------------------------------------------------------------------------------
// Presentation

TOrvelaCompositionNX::TOrvelaCompositionNX(TOrvelaDatabaseNX* Album, const std::function<Value(const QString&)>& field)
    : album_(Album), albumRef_(Album)
{
    LoadFromDataSet(field);
}

// Ties each column to the member that caches it; LoadFromDataSet reads exactly these. The Items
// blob is absent on purpose of loading: LoadItems fetches it separately when the list is needed.
// The array is static, so the returned span stays valid.
std::span<const TNXColumn<TOrvelaCompositionNX>> TOrvelaCompositionNX::Columns()
{
    using C = TOrvelaCompositionNX;
    static const TNXColumn<C> columns[] = {
        {"ID", &C::id_},
        {"UUID", &C::identifier_},
        {"Modified", &C::modified_},
        {"Flag_Archive", &C::archive_},
        {"DefaultEntry", &C::defaultEntry_},
        {"Name", &C::name_, TNXColumnKind::Name},
        {"Description", &C::description_, TNXColumnKind::Text},
    };
    return columns;
}

void TOrvelaCompositionNX::LoadFromDataSet(const std::function<Value(const QString&)>& field)
{
    NXReadColumns(*this, Columns(), field);
}

Table& TOrvelaCompositionNX::RecordTable()
{
    return NXRecordTable(record_, album_, QStringLiteral("Compositions"), id_,
                         [&] { return QStringLiteral("The presentation %1 no longer exists.").arg(id_); });
}

// The common way to edit the presentation's row. The writable check comes before the record is
// opened, and the second callback reloads the cached columns from the row it is given.
void TOrvelaCompositionNX::Change(const std::function<void(Table&)>& change)
{
    album_->CheckWritable();
    NXEditRecord(RecordTable(), change, [&](const TNXField& f) { LoadFromDataSet(f); });
}

void TOrvelaCompositionNX::SetModified(TDateTime Time)
{
    album_->Run([&] {
        Change([&](Table& t) { NXStampRecord(t, Time, modified_, archive_); });
        album_->NotifyModified();
    });
}

void TOrvelaCompositionNX::SetArchiveFlag(WordBool Value)
{
    album_->Run([&] {
        Change([&](Table& t) {
            // Only bit 0 decides: the COM truth value -1 and a plain 1 both set the flag, while 0
            // and 2 clear it.
            NXSetArchiveRecord(t, (Value & 1) != 0, archive_);
        });
        album_->NotifyModified();
    });
}

// Names are compared after NormalizeName, in capitals. Name and Description are the only
// attributes; any other name raises.
Variant TOrvelaCompositionNX::GetAttribute(const QString& Name)
{
    return album_->Run([&]() -> Variant {
        const QString name = NormalizeName(Name);
        if (name == u"NAME")
            return name_;
        if (name == u"DESCRIPTION")
            return description_;
        RaiseInvalidAttributeName(name);
    });
}

void TOrvelaCompositionNX::SetAttribute(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        const QString name = NormalizeName(Name);
        // Runs before the change, while the old value still stands in the record.
        album_->RecordUndo(ukComposition, 50, this, Variant(name));
        const Variant v = Plain(Value);
        // Unassigned and Null both store an SQL Null; anything else is stored as text.
        const platform::sql::Value stored =
            v.IsEmpty() || v.IsNull() ? platform::sql::Value() : platform::sql::Value(v.AsString());
        Change([&](Table& t) {
            if (name == u"NAME")
                Put(t, &TOrvelaCompositionNX::name_, stored);
            else if (name == u"DESCRIPTION")
                Put(t, &TOrvelaCompositionNX::description_, stored);
            else
                RaiseInvalidAttributeName(name);
            // Stamped within the same Change, so the value and its modification time are written
            // in one edit.
            NXStampRecord(t, NXNow(), modified_, archive_);
        });
        album_->NotifyModified();
    });
}

QString TOrvelaCompositionNX::GetConfig(int ModuleId)
{
    return album_->Run([&] {
        LoadConfigs(album_, configs_, QStringLiteral("CompositionConfigs"), QStringLiteral("Composition_ID"), id_);
        return ConfigOf(configs_, ModuleId);
    });
}

void TOrvelaCompositionNX::SetConfig(int ModuleId, const QString& Config)
{
    album_->Run([&] {
        // Like every setter: a read-only album refuses before anything is tried.
        album_->CheckWritable();
        LoadConfigs(album_, configs_, QStringLiteral("CompositionConfigs"), QStringLiteral("Composition_ID"), id_);
        // Only a new entry stamps the presentation as modified; replacing the text of an existing
        // one leaves the time alone.
        if (StoreConfig(album_, configs_, QStringLiteral("CompositionConfigs"), QStringLiteral("Composition_ID"), id_,
                        ModuleId, Config))
            SetModified(NXNow());
    });
}

void TOrvelaCompositionNX::GetConfigModules(IOrvelaIntList* List)
{
    album_->Run([&] {
        LoadConfigs(album_, configs_, QStringLiteral("CompositionConfigs"), QStringLiteral("Composition_ID"), id_);
        ListModules(configs_, List);
    });
}

// Builds the ordered list once and keeps it. Rows 3, 5 and 8 with a stored order of 8, 3, 9 give
// 8, 3, 5: 9 has no row and is skipped, and 5 is not in the order and goes last.
void TOrvelaCompositionNX::LoadItems()
{
    if (itemsLoaded_)
        return;
    // A negative ItemType is no picture and is always taken; otherwise it is a picture's ID, and
    // the item is left out when that picture is deleted or gone.
    Query q(album_->Store().Db(), QStringLiteral("SELECT * FROM CompositionItems\r\n"
                                                 "WHERE Composition_ID = :id\r\n"
                                                 "AND (ItemType < 0\r\n"
                                                 " OR ItemType IN (SELECT CAST(ID AS INT) FROM Pictures WHERE Deleted = 0))"));
    q.Bind(QStringLiteral("id"), id_);
    q.Open();
    std::map<int, int> pool;
    for (; !q.Eof(); q.Next())
        pool.emplace(q.AsInteger(QStringLiteral("ID")), q.AsInteger(QStringLiteral("ItemType")));
    items_.clear();
    Query blob(album_->Store().Db(), QStringLiteral("SELECT Items FROM Compositions WHERE ID = :id"));
    blob.Bind(QStringLiteral("id"), id_);
    blob.Open();
    if (!blob.Eof())
        for (int id : CompositionOrderFromBlob(blob.AsBytes(QStringLiteral("Items")))) {
            const auto it = pool.find(id);
            if (it != pool.end()) {
                items_.push_back({it->first, it->second});
                // Taking the id out of the pool keeps an id that occurs twice in the blob from
                // giving two items, and leaves just the unplaced rows for the loop below.
                pool.erase(it);
            }
        }
    // The map is sorted by key, so items without a stored place follow in ascending order of their
    // ids.
    for (const auto& [id, type] : pool)
        items_.push_back({id, type});
    itemsLoaded_ = true;
}

// Accepts 0 to count - 1. InsertItem passes one more than the number of items, so that the
// position behind the last one is valid there.
void TOrvelaCompositionNX::CheckIndex(int index, int count) const
{
    if (index < 0 || index >= count)
        throw EListError(QStringLiteral("Index out of bounds (%1)").arg(index));
}

// Call after each change of items_. Inside an item update it only notes that the order must be
// written, and EndItemUpdate does it later; otherwise the whole order is written anew.
void TOrvelaCompositionNX::ItemsChanged()
{
    if (itemUpdate_ > 0) {
        itemsDirty_ = true;
        return;
    }
    std::vector<int> ids;
    ids.reserve(items_.size());
    for (const auto& e : items_)
        ids.push_back(e.first);
    const QByteArray order = CompositionOrderToBlob(ids);
    Change([&](Table& t) { t.SetField(QStringLiteral("Items"), order); });
    // Cleared after the write, so that a failed one leaves the mark standing.
    itemsDirty_ = false;
}

// Reads the order from the database, not from items_; during an item update it can lag behind the
// list in memory. A row that is gone gives an empty blob.
QByteArray TOrvelaCompositionNX::StoredOrder()
{
    Query blob(album_->Store().Db(), QStringLiteral("SELECT Items FROM Compositions WHERE ID = :id"));
    blob.Bind(QStringLiteral("id"), id_);
    blob.Open();
    return blob.Eof() ? QByteArray() : blob.AsBytes(QStringLiteral("Items"));
}

int TOrvelaCompositionNX::GetItemCount()
{
    return album_->Run([&] {
        LoadItems();
        return int(items_.size());
    });
}

// Makes a new object on each call. It is given the index of this moment as a plain number, so
// later moves do not reach it; IndexOf finds the current place by id.
ComPtr<IOrvelaCompositionItem> TOrvelaCompositionNX::GetItem(int Index)
{
    return album_->Run([&]() -> ComPtr<IOrvelaCompositionItem> {
        LoadItems();
        CheckIndex(Index, int(items_.size()));
        return ComPtr<IOrvelaCompositionItem>(
            new TOrvelaCompositionItemNX(this, items_[size_t(Index)].first, Index, items_[size_t(Index)].second));
    });
}

ComPtr<IOrvelaCompositionItem> TOrvelaCompositionNX::AddItem(int ItemType)
{
    return InsertItem(GetItemCount(), ItemType);
}

ComPtr<IOrvelaCompositionItem> TOrvelaCompositionNX::InsertItem(int Index, int ItemType)
{
    return album_->Run([&]() -> ComPtr<IOrvelaCompositionItem> {
        album_->CheckWritable();
        // Must precede the INSERT: loading afterwards would already find the new row, and the
        // insertion into items_ below would list it twice.
        LoadItems();
        Query insert(album_->Store().Db(), QStringLiteral("INSERT INTO CompositionItems (Composition_ID, ItemType) VALUES (:id, :type)"));
        insert.Bind(QStringLiteral("id"), id_);
        insert.Bind(QStringLiteral("type"), ItemType);
        insert.ExecSQL();
        // Read right after the INSERT, before another insertion on this connection can replace it.
        const int itemId = int(album_->Store().Db().LastInsertRowId());
        // With three items, 0 to 3 are allowed, 3 meaning append.
        CheckIndex(Index, int(items_.size()) + 1);
        items_.insert(items_.begin() + Index, {itemId, ItemType});
        ItemsChanged();
        ComPtr<IOrvelaCompositionItem> item = GetItem(Index);
        SetModified(NXNow());
        return item;
    });
}

void TOrvelaCompositionNX::DeleteItem(int Index)
{
    album_->Run([&] {
        album_->CheckWritable();
        LoadItems();
        CheckIndex(Index, int(items_.size()));
        const int itemId = items_[size_t(Index)].first;
        // The item's configuration rows go first, then the row they refer to.
        for (const char* sql : {"DELETE FROM CompositionItemConfigs WHERE CompositionItem_ID = :id",
                                "DELETE FROM CompositionItems WHERE ID = :id"}) {
            Query q(album_->Store().Db(), QString::fromLatin1(sql));
            q.Bind(QStringLiteral("id"), itemId);
            q.ExecSQL();
        }
        items_.erase(items_.begin() + Index);
        ItemsChanged();
        SetModified(NXNow());
    });
}

// NewIndex is the place in the finished list: moving 0 to 2 in a, b, c, d gives b, c, a, d. The
// largest index puts the item at the end.
void TOrvelaCompositionNX::MoveItem(int CurIndex, int NewIndex)
{
    album_->Run([&] {
        album_->CheckWritable();
        LoadItems();
        const int n = int(items_.size());
        CheckIndex(CurIndex, n);
        CheckIndex(NewIndex, n);
        // A copy, since the erase below destroys the element.
        const auto entry = items_[size_t(CurIndex)];
        items_.erase(items_.begin() + CurIndex);
        items_.insert(items_.begin() + NewIndex, entry);
        ItemsChanged();
        SetModified(NXNow());
    });
}

void TOrvelaCompositionNX::ClearItems()
{
    album_->Run([&] {
        album_->CheckWritable();
        LoadItems();
        // The order matters, as the first statement finds its rows through the items that the
        // second one deletes. Both select by presentation, so items that LoadItems left out
        // because of a deleted picture go too.
        for (const char* sql : {"DELETE FROM CompositionItemConfigs WHERE CompositionItem_ID IN "
                                "(SELECT ID FROM CompositionItems WHERE Composition_ID = :id)",
                                "DELETE FROM CompositionItems WHERE Composition_ID = :id"}) {
            Query q(album_->Store().Db(), QString::fromLatin1(sql));
            q.Bind(QStringLiteral("id"), id_);
            q.ExecSQL();
        }
        items_.clear();
        ItemsChanged();
        SetModified(NXNow());
    });
}

// Compares ids rather than pointers, because GetItem makes a new object each time. A null or
// unlisted item gives -1.
int TOrvelaCompositionNX::IndexOf(IOrvelaCompositionItem* Item)
{
    return album_->Run([&] {
        if (!Item)
            return -1;
        LoadItems();
        const int id = Item->GetId();
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].first == id)
                return int(i);
        return -1;
    });
}

// Holds back writing the order until the matching EndItemUpdate; calls may be nested. Rows are
// still inserted and deleted at once, and the modification time is still set with each change.
void TOrvelaCompositionNX::BeginItemUpdate()
{
    album_->Run([&] {
        LoadItems();
        ++itemUpdate_;
    });
}

void TOrvelaCompositionNX::EndItemUpdate()
{
    album_->Run([&] {
        // After two Begin calls and several moves the order is written once, at the second End. An
        // End without a Begin does nothing, and an update without changes writes nothing.
        if (itemUpdate_ > 0 && --itemUpdate_ == 0 && itemsDirty_)
            ItemsChanged();
    });
}

void TOrvelaCompositionNX::Delete()
{
    album_->Run([&] {
        album_->CheckWritable();
        NXDeleteRecord(
            album_,
            [&] {
                // Items, their configurations and the presentation's own configurations are
                // removed in this callback; the presentation's record itself is left to
                // NXDeleteRecord.
                ClearItems();
                Query q(album_->Store().Db(),
                        QStringLiteral("DELETE FROM CompositionConfigs\r\nWHERE Composition_ID = :id"));
                q.Bind(QStringLiteral("id"), id_);
                q.ExecSQL();
            },
            identifier_, [&]() -> Table& { return RecordTable(); }, record_);
    });
}

// ---------------------------------------------------------------------------------------
// Item

TOrvelaCompositionItemNX::TOrvelaCompositionItemNX(TOrvelaCompositionNX* Composition, int Id, int Index, int ItemType)
    : album_(Composition->Album()), composition_(Composition), id_(Id), index_(Index), itemType_(ItemType)
{
}

// Uses the same cache helpers as the presentation, but with the item's own table and key, and with
// a cache that belongs to this object.
QString TOrvelaCompositionItemNX::GetConfig(int ModuleId)
{
    return album_->Run([&] {
        LoadConfigs(album_, configs_, QStringLiteral("CompositionItemConfigs"), QStringLiteral("CompositionItem_ID"), id_);
        return ConfigOf(configs_, ModuleId);
    });
}

void TOrvelaCompositionItemNX::SetConfig(int ModuleId, const QString& Config)
{
    album_->Run([&] {
        album_->CheckWritable();
        LoadConfigs(album_, configs_, QStringLiteral("CompositionItemConfigs"), QStringLiteral("CompositionItem_ID"), id_);
        if (StoreConfig(album_, configs_, QStringLiteral("CompositionItemConfigs"), QStringLiteral("CompositionItem_ID"),
                        id_, ModuleId, Config))
            composition_->SetModified(NXNow());
    });
}

void TOrvelaCompositionItemNX::GetConfigModules(IOrvelaIntList* List)
{
    album_->Run([&] {
        // Loading first makes the list complete even when no configuration was asked for before.
        LoadConfigs(album_, configs_, QStringLiteral("CompositionItemConfigs"), QStringLiteral("CompositionItem_ID"), id_);
        ListModules(configs_, List);
    });
}
