#include "modules/dblocal/OrvelaFoldersNX.h"

#include "common/base/XClasses.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "modules/dblocal/OrvelaPicturesNX.h"
#include "modules/dblocal/OrvelaProjectsNX.h"
#include "modules/dblocal/OrvelaWaypointsNX.h"

#include <vector>

using platform::sql::Query;
using platform::sql::Table;
using platform::sql::Value;

void RaiseCategoryLoop(const QString& table, int id)
{
    throw Exception(QStringLiteral("The album is damaged: the parent links of %1 entry %2 form a loop.")
                        .arg(table)
                        .arg(id));
}

namespace {

QString L(const char* text)
{
    return QString::fromLatin1(text);
}

// Compares two parent values: Unassigned counts as 0 against a number, Null equals only Null.
bool ParentEquals(const Variant& a, const Variant& b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    const int64_t x = a.IsEmpty() ? 0 : a.AsInt64();
    const int64_t y = b.IsEmpty() ? 0 : b.AsInt64();
    return x == y;
}

bool IsZero(const Variant& v)
{
    return !v.IsNull() && (v.IsEmpty() || v.AsInt64() == 0);
}

Variant Plain(const Variant& v)
{
    return v.IsByRef() ? v.Deref() : v;
}

// Subtrees being deleted on this thread, so that a loop in the parent links ends the
// deletion with an error instead of recursing for ever.
thread_local std::set<std::pair<const void*, int>> gDeleting;

} // namespace

// ---------------------------------------------------------------------------------------
// Collection

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<CollImpl> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::Create(TOrvelaDatabaseNX* Album, const Variant& Parent,
                                                                        bool HoldAlbum)
{
    ComPtr<CollImpl> c(new CollImpl());
    c->album_ = Album;
    if (HoldAlbum)
        c->albumRef_ = Album;
    c->parent_ = Plain(Parent);
    c->filter_ = TOrvelaFilter::Create();
    c->query_ = Album->NewAlbumQuery(L(Kind().Table) + QStringLiteral("_Query"));
    return c;
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Coll> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::Clone(WordBool CopyFilter)
{
    return album_->Run([&]() -> ComPtr<Coll> {
        auto c = Create(album_, parent_);
        if (IsTrue(CopyFilter))
            c->filter_->Assign(filter_.Get());
        return c;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::BuildQuery(TSqlLines& sql)
{
    const TCategoryKind& k = Kind();
    const QString a = L(k.Alias);
    IOrvelaFilter* f = filter_.Get();
    const uint8_t state = f->GetState();
    if (state == fsPlain) {
        const Variant ident = Plain(f->GetProperty(QStringLiteral("Identifier")));
        if (!ident.IsEmpty() && !ident.IsNull()) {
            sql.Add(QStringLiteral("SELECT %1.* FROM %2 %1").arg(a, L(k.Table)));
            sql.Add(QStringLiteral("WHERE"));
            AppendCondition(sql, ident, a + QStringLiteral(".ID"), vkId);
            TrimConditionTail(sql);
            return;
        }
    }
    sql.Add(QStringLiteral("SELECT %1.*").arg(a));
    sql.Add(QStringLiteral("FROM %1 %2").arg(L(k.Table), a));

    ComPtr<IOrvelaIntList> ids = f->GetIdentifiers();
    if (ids && ids->GetCount() > 0) {
        const QString table = NXFillIdentifiers(album_, identifiersTmp_, L(k.TempBase), ids.Get());
        sql.Add(QStringLiteral(" JOIN temp.%1 it ON it.ID = %2.ID").arg(table, a));
    }

    sql.Add(QStringLiteral("WHERE"));
    const Variant fp = parent_;
    const Variant p = state == fsPlain ? Plain(f->GetProperty(QStringLiteral("Parent"))) : Variant();
    const bool same = ParentEquals(fp, p);
    if ((!same && (IsZero(fp) || IsZero(p))) || (same && !(fp.IsEmpty() && p.IsEmpty()))) {
        const bool fpPositive = !fp.IsEmpty() && !fp.IsNull() && fp.AsInt64() > 0;
        const Variant value = fpPositive || p.IsEmpty() ? fp : p;
        if (value.IsNull())
            sql.Add(QStringLiteral("(%1.Parent IS NULL OR %1.Parent = 0) AND").arg(a));
        else
            sql.Add(QStringLiteral(" %1.Parent = %2 AND").arg(a, sql.AddParam(static_cast<long long>(value.IsEmpty() ? 0 : value.AsInt64()))));
    }
    AppendCondition(sql, f->GetProperty(QStringLiteral("UUID")), a + QStringLiteral(".UUID"), vkGuidText);
    const Variant flags = Plain(f->GetProperty(QStringLiteral("Flags")));
    if (!flags.IsEmpty()) {
        const bool set = !flags.IsNull() && (flags.AsInteger() & 1) != 0;
        AppendCondition(sql, Variant(set), a + QStringLiteral(".Flag_Archive"), vkBoolean);
    }
    AppendCondition(sql, f->GetProperty(QStringLiteral("Name")), a + QStringLiteral(".Name"), vkText);
    AppendCondition(sql, f->GetProperty(QStringLiteral("Description")), a + QStringLiteral(".Description"), vkText);
    TrimConditionTail(sql);
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::Current()
{
    if (filter_->GetState() == fsEmpty || !query_->Active() || query_->Eof())
        return nullptr;
    Query& q = *query_;
    ComPtr<Node> node = NodeImpl::Make(album_, [&](const QString& name) { return q.Field(name); });
    q.Next();
    return node;
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::First()
{
    return album_->Run([&]() -> ComPtr<Node> {
        query_->Close();
        TSqlLines sql;
        BuildQuery(sql);
        sql.Add(QStringLiteral("ORDER BY %1.Name").arg(L(Kind().Alias)));
        sql.ApplyTo(*query_);
        query_->Open();
        return Current();
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::FirstEx(int& Count)
{
    return album_->Run([&]() -> ComPtr<Node> {
        Count = 0;
        query_->Close();
        TSqlLines sql;
        BuildQuery(sql);
        Count = NXCountRows(album_, countQuery_, L(Kind().Table) + QStringLiteral("_FirstEx_qryCount"), sql,
                            L(Kind().Alias));
        sql.Add(QStringLiteral("ORDER BY %1.Name").arg(L(Kind().Alias)));
        sql.ApplyTo(*query_);
        query_->Open();
        return Current();
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::Next()
{
    return album_->Run([&] { return Current(); });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::Add()
{
    return AddWithIdentifier(Guid::Create());
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::AddWithIdentifier(const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<Node> {
        album_->CheckWritable();
        const bool withParent = !parent_.IsEmpty() && !parent_.IsNull();
        Query insert(album_->Store().Db(), withParent ? QStringLiteral("INSERT INTO %1 (UUID, Parent) VALUES (:uuid, :parent)").arg(L(Kind().Table))
                                                      : QStringLiteral("INSERT INTO %1 (UUID) VALUES (:uuid)").arg(L(Kind().Table)));
        insert.Bind(QStringLiteral("uuid"), Identifier.ToString());
        if (withParent)
            insert.Bind(QStringLiteral("parent"), static_cast<long long>(parent_.AsInt64()));
        insert.ExecSQL();
        const int id = int(album_->Store().Db().LastInsertRowId());
        album_->UnlogDeletedObject(Identifier);
        Query q(album_->Store().Db(), QStringLiteral("SELECT * FROM %1 WHERE ID = :id").arg(L(Kind().Table)));
        q.Bind(QStringLiteral("id"), id);
        q.Open();
        ComPtr<Node> node = NodeImpl::Make(album_, [&](const QString& name) { return q.Field(name); });
        album_->RecordUndo(Kind().UndoKind, 10, node.Get(), Variant());
        return node;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::AddNamed(const QString& Name)
{
    return AddNamedWithIdentifier(Name, Guid::Create());
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::AddNamedWithIdentifier(const QString& Name,
                                                                                    const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<Node> {
        album_->CheckWritable();
        album_->BeginUpdate();
        album_->BeginUndoGroup(Kind().UndoKind, 10, false);
        ComPtr<Node> node;
        try {
            // The name first: one the store refuses leaves no nameless node behind.
            const QString name = album_->MakeUniqueChildName(this, Name, -1);
            node = AddWithIdentifier(Identifier);
            node->SetAttribute(QStringLiteral("Name"), Variant(name));
        } catch (...) {
            album_->EndUndoGroup();
            album_->EndUpdate();
            throw;
        }
        album_->EndUndoGroup();
        album_->EndUpdate();
        return node;
    });
}

// ---------------------------------------------------------------------------------------
// Node

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::TCategoryNX(TOrvelaDatabaseNX* Album) : album_(Album), albumRef_(Album)
{
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::LoadFromDataSet(const TNXField& field)
{
    id_ = field(QStringLiteral("ID")).AsInteger();
    identifier_ = Guid::Parse(field(QStringLiteral("UUID")).AsString()).value_or(Guid());
    modified_ = field(QStringLiteral("Modified")).AsFloat();
    archive_ = field(QStringLiteral("Flag_Archive")).AsBoolean();
    parentId_ = field(QStringLiteral("Parent")).AsInteger();
    const Value name = field(QStringLiteral("Name"));
    name_ = name.IsNull() ? Variant::Null() : Variant(name.AsString());
    description_ = FieldToVariant(field(QStringLiteral("Description")));
    LoadExtra(field);
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
Table& TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::RecordTable()
{
    return NXRecordTable(record_, album_, L(Kind().Table), id_, [&] {
        return QStringLiteral("The entry %1 of %2 no longer exists.").arg(id_).arg(L(Kind().Table));
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::Change(const std::function<void(Table&)>& change, bool stamp)
{
    NXChangeRecord(
        album_, [&]() -> Table& { return RecordTable(); }, change, [&](const TNXField& f) { LoadFromDataSet(f); },
        stamp, modified_, archive_);
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::SetModified(TDateTime Time)
{
    album_->Run([&] {
        Change([&](Table& t) { NXStampRecord(t, Time, modified_, archive_); }, false);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::SetArchiveFlag(WordBool Value)
{
    album_->Run([&] {
        Change([&](Table& t) { NXSetArchiveRecord(t, (Value & 1) != 0, archive_); }, false);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
ComPtr<Node> TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::GetParent()
{
    return album_->Run([&]() -> ComPtr<Node> {
        if (parentId_ < 1)
            return nullptr;
        auto c = CollImpl::Create(album_, Variant());
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(parentId_)));
        return c->First();
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
WordBool TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::IsAncestorOf(Node* Other)
{
    return album_->Run([&]() -> WordBool {
        if (!Other)
            return WordFalse;
        const int other = Other->GetId();
        Query q(album_->Store().Db(), QStringLiteral("SELECT Parent FROM %1 WHERE ID = :id").arg(L(Kind().Table)));
        std::set<int> seen{id_};
        int current = parentId_;
        while (current > 0) {
            if (current == other)
                return WordTrue;
            if (!seen.insert(current).second)
                RaiseCategoryLoop(L(Kind().Table), id_);
            q.Close();
            q.Bind(QStringLiteral("id"), current);
            q.Open();
            if (q.Eof())
                break;
            current = q.AsInteger(QStringLiteral("Parent"));
        }
        return WordFalse;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::SetParent(Node* Parent)
{
    album_->Run([&] {
        album_->CheckWritable();
        if (Parent && (Parent->GetId() == id_ || IsTrue(Parent->IsAncestorOf(static_cast<Node*>(this)))))
            throw Exception(QString::fromLatin1(SCircularReference));
        album_->RecordUndo(Kind().UndoKind, 30, static_cast<Node*>(this), Variant());
        const int newParent = Parent ? Parent->GetId() : 0;
        if (newParent == parentId_)
            return;
        Change(
            [&](Table& t) {
                t.SetField(QStringLiteral("Parent"), newParent);
                parentId_ = newParent;
            },
            true);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
Variant TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::GetAttribute(const QString& Name)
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

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::SetAttribute(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        const QString name = NormalizeName(Name);
        album_->RecordUndo(Kind().UndoKind, 50, static_cast<Node*>(this), Variant(name));
        const Variant value = Plain(Value);
        platform::sql::Value stored;
        if (!value.IsEmpty() && !value.IsNull()) {
            stored = value.AsString();
            if (name == u"NAME") {
                ComPtr<Coll> siblings = GetSiblings();
                stored = album_->MakeUniqueChildName(siblings.Get(), value.AsString(), id_);
            }
        }
        Change(
            [&](Table& t) {
                if (name == u"NAME") {
                    t.SetField(QStringLiteral("Name"), stored);
                    name_ = stored.IsNull() ? Variant::Null() : Variant(stored.AsString());
                } else if (name == u"DESCRIPTION") {
                    t.SetField(QStringLiteral("Description"), stored);
                    description_ = FieldToVariant(stored);
                } else {
                    RaiseInvalidAttributeName(name);
                }
            },
            true);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
WordBool TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::HasChildren()
{
    return album_->Run([&]() -> WordBool {
        if (childCount_ < 0) {
            if (!childQuery_)
                childQuery_ = album_->NewAlbumQuery(L(Kind().Table) + QStringLiteral("_ChildCount"));
            childQuery_->Close();
            childQuery_->SetSql(L(Kind().CountSql) + QStringLiteral(" :id"));
            childQuery_->Bind(QStringLiteral("id"), id_);
            childQuery_->Open();
            childCount_ = childQuery_->AsInteger(QStringLiteral("Anzahl"));
            childQuery_->Close();
        }
        return ToWordBool(childCount_ > 0);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
ComPtr<Coll> TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::GetChildren()
{
    return album_->Run([&]() -> ComPtr<Coll> {
        if (!children_)
            children_ = CollImpl::Create(album_, Variant(int32_t(id_)));
        return children_;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
ComPtr<Coll> TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::GetSiblings()
{
    return album_->Run([&]() -> ComPtr<Coll> {
        if (!siblings_) {
            ComPtr<Node> parent = GetParent();
            siblings_ = CollImpl::Create(album_, parent ? Variant(int32_t(parent->GetId())) : Variant::Null());
        }
        return siblings_;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
ComPtr<IOrvelaPictures> TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::GetPictures()
{
    return album_->Run([&]() -> ComPtr<IOrvelaPictures> {
        if (!pictures_)
            pictures_ = Kind().Pictures(album_, false, Variant::Null(), id_);
        return pictures_;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::CollectLevel(Query& query, IOrvelaIntList* list,
                                                                     std::set<int>& seen)
{
    std::vector<int> level;
    for (; !query.Eof(); query.Next()) {
        const int id = query.AsInteger(QStringLiteral("ID"));
        if (!seen.insert(id).second)
            RaiseCategoryLoop(L(Kind().Table), id);
        list->Add(id);
        level.push_back(id);
    }
    query.Close();
    for (int id : level) {
        query.Bind(QStringLiteral("id"), id);
        query.Open();
        if (!query.Eof())
            CollectLevel(query, list, seen);
        query.Close();
    }
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::CollectChildIds(IOrvelaIntList* List)
{
    album_->Run([&] {
        if (!List)
            return;
        List->Clear();
        Query q(album_->Store().Db(), QStringLiteral("SELECT ID FROM %1 WHERE Parent = :id").arg(L(Kind().Table)));
        q.Bind(QStringLiteral("id"), id_);
        q.Open();
        std::set<int> seen{id_};
        CollectLevel(q, List, seen);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl, class Base>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl, Base>::Delete(WordBool WithSubNodes)
{
    album_->Run([&] {
        album_->CheckWritable();
        const auto key = std::make_pair(static_cast<const void*>(album_), id_);
        if (!gDeleting.insert(key).second)
            RaiseCategoryLoop(L(Kind().Table), id_);
        album_->BeginUpdate();
        album_->BeginUndoGroup(Kind().UndoKind, 20, false);
        try {
            for (bool deleted : {false, true}) {
                ComPtr<IOrvelaPictures> pictures = Kind().Pictures(album_, deleted, Variant(), id_);
                std::vector<ComPtr<IOrvelaPicture>> list;
                for (auto p = pictures->First(); p; p = pictures->Next())
                    list.push_back(p);
                for (auto& p : list)
                    if (p->GetPicType() != picMulti)
                        Kind().Release(p.Get(), id_);
            }
            DeleteBeforeChildren();
            ComPtr<Coll> children = GetChildren();
            children->GetFilter()->Clear();
            if (IsTrue(WithSubNodes)) {
                while (ComPtr<Node> child = children->First())
                    child->Delete(WordTrue);
            } else {
                ComPtr<Node> parent = GetParent();
                std::vector<ComPtr<Node>> list;
                for (auto c = children->First(); c; c = children->Next())
                    list.push_back(c);
                for (auto& c : list)
                    c->SetParent(parent.Get());
            }
            DeleteAfterChildren();
            album_->RecordUndo(Kind().UndoKind, 20, static_cast<Node*>(this), Variant());
            album_->LogDeletedObject(identifier_);
            RecordTable().Delete();
            record_.reset();
        } catch (...) {
            gDeleting.erase(key);
            album_->EndUndoGroup();
            album_->EndUpdate();
            throw;
        }
        gDeleting.erase(key);
        album_->EndUndoGroup();
        album_->EndUpdate();
        album_->NotifyModified();
    });
}

// ---------------------------------------------------------------------------------------
// The kinds

namespace {

ComPtr<IOrvelaPictures> FolderPictures(TOrvelaDatabaseNX* album, bool deleted, const Variant& parent, int id)
{
    return TOrvelaPicturesNX::Create(album, deleted, parent, Variant(int32_t(id)), Variant(), Variant(), Variant(), Variant());
}
ComPtr<IOrvelaPictures> TagPictures(TOrvelaDatabaseNX* album, bool deleted, const Variant& parent, int id)
{
    return TOrvelaPicturesNX::Create(album, deleted, parent, Variant(), Variant(int32_t(id)), Variant(), Variant(), Variant());
}
ComPtr<IOrvelaPictures> RoutePictures(TOrvelaDatabaseNX* album, bool deleted, const Variant& parent, int id)
{
    return TOrvelaPicturesNX::Create(album, deleted, parent, Variant(), Variant(), Variant(int32_t(id)), Variant(), Variant());
}

void ReleaseFolder(IOrvelaPicture* p, int)
{
    p->SetFolderId(0);
}
void ReleaseTag(IOrvelaPicture* p, int id)
{
    ComPtr<IOrvelaIntList> tags = p->GetTagIds();
    const int at = tags->IndexOf(id);
    if (at >= 0)
        tags->Delete(at);
}
void ReleaseRoute(IOrvelaPicture* p, int)
{
    p->SetRouteId(0);
}

} // namespace

const TCategoryKind& TOrvelaFolderNX::Kind()
{
    static const TCategoryKind k{"Folders", "f", "identifiers_folders_tmp",
                                 "SELECT COUNT(ID) AS Anzahl FROM Folders WHERE Parent = ", ukFolder, &FolderPictures,
                                 &ReleaseFolder};
    return k;
}

const TCategoryKind& TOrvelaTagNX::Kind()
{
    static const TCategoryKind k{"Tags", "t", "identifiers_tags_tmp", "SELECT COUNT(ID) AS Anzahl FROM Tags WHERE Parent =",
                                 ukTag, &TagPictures, &ReleaseTag};
    return k;
}

const TCategoryKind& TOrvelaRouteNX::Kind()
{
    static const TCategoryKind k{"Routes", "r", "identifiers_routes_tmp",
                                 "SELECT COUNT(ID) AS Anzahl FROM Routes WHERE Parent = ", ukRoute, &RoutePictures,
                                 &ReleaseRoute};
    return k;
}

ComPtr<IOrvelaFolder> TOrvelaFolderNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaFolderNX> node(new TOrvelaFolderNX(Album));
    node->LoadFromDataSet(field);
    return node;
}

ComPtr<IOrvelaTag> TOrvelaTagNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaTagNX> node(new TOrvelaTagNX(Album));
    node->LoadFromDataSet(field);
    return node;
}

ComPtr<IOrvelaRoute> TOrvelaRouteNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaRouteNX> node = TXInterfacedObject<IOrvelaRoute>::Create<TOrvelaRouteNX>(Album);
    node->LoadFromDataSet(field);
    return node;
}

// ---------------------------------------------------------------------------------------
// Route and its waypoint ids

ComPtr<IOrvelaWaypoints> TOrvelaRouteNX::GetWaypoints()
{
    return album_->Run([&]() -> ComPtr<IOrvelaWaypoints> {
        if (!waypoints_ && id_ > 0)
            waypoints_ = TOrvelaWaypointsNX::Create(album_, this);
        return waypoints_;
    });
}

ULONG TOrvelaRouteNX::Release()
{
    const ULONG left = TXInterfacedObject<IOrvelaRoute>::Release();
    if (left == 1 && waypoints_) {
        // Only the list holds us: letting it go frees the list and then this route.
        ComPtr<IOrvelaWaypoints> list = std::move(waypoints_);
        list = nullptr;
        return 0;
    }
    return left;
}

void TOrvelaRouteNX::DeleteAfterChildren()
{
    if (ComPtr<IOrvelaWaypoints> w = GetWaypoints())
        w->Clear();
}

QByteArray WaypointIdsToBlob(const TIntegerList& list)
{
    TMemoryStream stream;
    {
        TXWriter writer(stream);
        writer.WriteListBegin();
        for (int i = 0; i < list.Count(); ++i)
            writer.WriteInteger(int64_t(list.GetValue(i)));
        writer.WriteListEnd();
        writer.FlushBuffer();
    }
    return stream.Memory();
}

void WaypointIdsFromBlob(const QByteArray& blob, TIntegerList& list)
{
    if (blob.isEmpty())
        return;
    TMemoryStream stream(blob);
    TXReader reader(stream);
    reader.ReadListBegin();
    while (!reader.EndOfList())
        list.Add(reader.ReadInt64());
    reader.ReadListEnd();
}

void TOrvelaRouteNX::ReadWaypointIds(TIntegerList& list)
{
    Query q(album_->Store().Db(), QStringLiteral("SELECT Waypoints FROM Routes WHERE ID = :id"));
    q.Bind(QStringLiteral("id"), id_);
    q.Open();
    if (!q.Eof())
        WaypointIdsFromBlob(q.AsBytes(QStringLiteral("Waypoints")), list);
}

void TOrvelaRouteNX::WriteWaypointIds(const TIntegerList& list)
{
    const QByteArray blob = WaypointIdsToBlob(list);
    Change([&](Table& t) { t.SetField(QStringLiteral("Waypoints"), blob); }, true);
}

// ---------------------------------------------------------------------------------------

template class TCategoriesNX<IOrvelaFolders, IOrvelaFolder, TOrvelaFoldersNX, TOrvelaFolderNX>;
template class TCategoryNX<IOrvelaFolders, IOrvelaFolder, TOrvelaFoldersNX, TOrvelaFolderNX, TComObject<IOrvelaFolder>>;
template class TCategoriesNX<IOrvelaTags, IOrvelaTag, TOrvelaTagsNX, TOrvelaTagNX>;
template class TCategoryNX<IOrvelaTags, IOrvelaTag, TOrvelaTagsNX, TOrvelaTagNX, TComObject<IOrvelaTag>>;
template class TCategoriesNX<IOrvelaRoutes, IOrvelaRoute, TOrvelaRoutesNX, TOrvelaRouteNX>;
template class TCategoryNX<IOrvelaRoutes, IOrvelaRoute, TOrvelaRoutesNX, TOrvelaRouteNX, TXInterfacedObject<IOrvelaRoute>>;
template class TCategoriesNX<IOrvelaProjects, IOrvelaProject, TOrvelaProjectsNX, TOrvelaProjectNX>;
template class TCategoryNX<IOrvelaProjects, IOrvelaProject, TOrvelaProjectsNX, TOrvelaProjectNX, TComObject<IOrvelaProject>>;
