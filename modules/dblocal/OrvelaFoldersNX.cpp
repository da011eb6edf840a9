/*
 * Keeps the category trees of a local album (folders, tags, routes, projects) as rows with parent
 * links, through a pair of templates: a collection that builds the filtered query and inserts
 * rows, and a node that holds the values of one row. What differs by kind comes from Kind(): table
 * names, undo kind and the functions that list and release pictures. Queried rows pass through
 * MakeItem and Make into LoadFromDataSet, and edits go through Change, which uses the same loader.
 * Delete and the named adds open an update bracket with an undo group inside it; the tree walks
 * guard against looping parent links.
 */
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

// Ends a tree walk that meets an entry twice. Callers rely on the throw to stop their loop or
// recursion, so this must not return.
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
    // Null is handled first because it stands for "top level" and must not be mixed up with
    // Unassigned, which means that no parent was asked for.
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    const int64_t x = a.IsEmpty() ? 0 : a.AsInt64();
    const int64_t y = b.IsEmpty() ? 0 : b.AsInt64();
    return x == y;
}

// True for Unassigned and for the number 0, but false for Null: BuildQuery needs Null to count as
// a real request for the top level.
bool IsZero(const Variant& v)
{
    return !v.IsNull() && (v.IsEmpty() || v.AsInt64() == 0);
}

// Takes the value out of a by-reference variant, so that the tests for Null and Unassigned see the
// value itself and a kept copy does not depend on the caller's variable.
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
    ComPtr<CollImpl> c = Base::Create(Album, HoldAlbum);
    // An Unassigned parent leaves the collection open to all parents, Null restricts it to the top
    // level, and a number restricts it to the children of that entry.
    c->parent_ = Plain(Parent);
    return c;
}

// Appends the conditions for parent, UUID, archive flag, name and description to the frame that
// QueryFrame has begun. When QueryFrame answers false, none are added and the result is still
// true.
template <class Coll, class Node, class CollImpl, class NodeImpl>
bool TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::BuildQuery(TSqlLines& sql)
{
    if (!this->QueryFrame(sql))
        return true;
    const QString a = L(Kind().Rows.Alias);
    IOrvelaFilter* f = filter_.Get();
    const uint8_t state = f->GetState();
    const Variant fp = parent_;
    // The filter's own Parent counts only in the plain state; in other states just the
    // collection's fixed parent can restrict the query.
    const Variant p = state == fsPlain ? Plain(f->GetProperty(QStringLiteral("Parent"))) : Variant();
    const bool same = ParentEquals(fp, p);
    // No condition is added when neither side names a parent. A fixed parent 5 with no Parent in
    // the filter gives "Parent = 5"; no fixed parent and a filter value of 3 gives "Parent = 3".
    if ((!same && (IsZero(fp) || IsZero(p))) || (same && !(fp.IsEmpty() && p.IsEmpty()))) {
        const bool fpPositive = !fp.IsEmpty() && !fp.IsNull() && fp.AsInt64() > 0;
        // A positive fixed parent wins over the filter, so a filter value of 0 cannot widen the
        // children of entry 5 to another level. A Null that comes out here selects the top level,
        // where the column may hold NULL or 0.
        const Variant value = fpPositive || p.IsEmpty() ? fp : p;
        if (value.IsNull())
            sql.Add(QStringLiteral("(%1.Parent IS NULL OR %1.Parent = 0) AND").arg(a));
        else
            sql.Add(QStringLiteral(" %1.Parent = %2 AND").arg(a, sql.AddParam(static_cast<long long>(value.IsEmpty() ? 0 : value.AsInt64()))));
    }
    AppendCondition(sql, f->GetProperty(QStringLiteral("UUID")), a + QStringLiteral(".UUID"), vkGuidText);
    const Variant flags = Plain(f->GetProperty(QStringLiteral("Flags")));
    if (!flags.IsEmpty()) {
        // Only bit 0 of Flags is looked at: 3 asks for archived entries (3 & 1 = 1), 2 for those
        // not archived. Null counts as not archived, while Unassigned adds no condition at all.
        const bool set = !flags.IsNull() && (flags.AsInteger() & 1) != 0;
        AppendCondition(sql, Variant(set), a + QStringLiteral(".Flag_Archive"), vkBoolean);
    }
    AppendCondition(sql, f->GetProperty(QStringLiteral("Name")), a + QStringLiteral(".Name"), vkText);
    AppendCondition(sql, f->GetProperty(QStringLiteral("Description")), a + QStringLiteral(".Description"), vkText);
    // The conditions are joined by a trailing AND, so the last one leaves a tail that would make
    // the statement invalid.
    TrimConditionTail(sql);
    return true;
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::MakeItem(const Query& row)
{
    // Hands the row over as a function from column name to field, the form LoadFromDataSet takes,
    // so the node needs to know nothing about the query.
    return NodeImpl::Make(album_, [&](const QString& name) { return row.Field(name); });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::Add()
{
    return AddWithIdentifier(Guid::Create());
}

// Inserts the bare row, with the parent only if the collection is bound to one; for Unassigned and
// Null the Parent column is left out of the INSERT. The undo step follows the insert because it
// refers to the new node.
template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::AddWithIdentifier(const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<Node> {
        album_->CheckWritable();
        const QString table = L(Kind().Rows.Table);
        ComPtr<Node> node;
        if (!parent_.IsEmpty() && !parent_.IsNull())
            node = this->InsertRow(Identifier, QStringLiteral("INSERT INTO %1 (UUID, Parent) VALUES (:uuid, :parent)").arg(table),
                                   [&](Query& q) { q.Bind(QStringLiteral("parent"), static_cast<long long>(parent_.AsInt64())); });
        else
            node = this->InsertRow(Identifier, QStringLiteral("INSERT INTO %1 (UUID) VALUES (:uuid)").arg(table));
        album_->RecordUndo(Kind().UndoKind, 10, node.Get(), Variant());
        return node;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::AddNamed(const QString& Name)
{
    return AddNamedWithIdentifier(Name, Guid::Create());
}

// Adds a node and names it as one command. The name is made unique within this collection first:
// if "Trip" is taken, the node is called "Trip (2)".
template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoriesNX<Coll, Node, CollImpl, NodeImpl>::AddNamedWithIdentifier(const QString& Name,
                                                                                    const Guid& Identifier)
{
    return album_->Run([&]() -> ComPtr<Node> {
        album_->CheckWritable();
        // The bracket spans the insert and the rename, so they share one store transaction, and
        // the undo group makes them one undo step. The group is opened inside the bracket and must
        // be closed before it, on the error path too.
        album_->BeginUpdate();
        album_->BeginUndoGroup(Kind().UndoKind, 10, false);
        ComPtr<Node> node;
        try {
            // The name first: one the store refuses leaves no nameless node behind.
            const QString name = album_->MakeUniqueChildName(this, Name, -1);
            // Nested calls run inside the bracket opened above. SetAttribute checks the name once
            // more, this time against the new node's siblings and with the node's own id left out.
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

template <class Coll, class Node, class CollImpl, class NodeImpl>
TCategoryNX<Coll, Node, CollImpl, NodeImpl>::TCategoryNX(TOrvelaDatabaseNX* Album) : album_(Album), albumRef_(Album)
{
}

// Ties each database column to the member that holds it; loading goes by this table, and Put names
// the same members when writing. The array is static because the returned span only points to it.
template <class Coll, class Node, class CollImpl, class NodeImpl>
std::span<const TNXColumn<TCategoryNX<Coll, Node, CollImpl, NodeImpl>>>
TCategoryNX<Coll, Node, CollImpl, NodeImpl>::Columns()
{
    static const TNXColumn<TCategoryNX> columns[] = {
        {"ID", &TCategoryNX::id_},
        {"UUID", &TCategoryNX::identifier_},
        {"Modified", &TCategoryNX::modified_},
        {"Flag_Archive", &TCategoryNX::archive_},
        {"Parent", &TCategoryNX::parentId_},
        {"Name", &TCategoryNX::name_, TNXColumnKind::Name},
        {"Description", &TCategoryNX::description_, TNXColumnKind::Text},
    };
    return columns;
}

// Fills the members from any source of named fields: a query row when a node is made, or the
// edited record when Change reads it back. LoadExtra then takes the columns that only some kinds
// have.
template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::LoadFromDataSet(const TNXField& field)
{
    NXReadColumns(*this, Columns(), field);
    LoadExtra(field);
}

// Gives the table for this node's row, kept in record_ between edits. The lambda supplies the
// message for a row that has meanwhile gone.
template <class Coll, class Node, class CollImpl, class NodeImpl>
Table& TCategoryNX<Coll, Node, CollImpl, NodeImpl>::RecordTable()
{
    return NXRecordTable(record_, album_, L(Kind().Rows.Table), id_, [&] {
        return QStringLiteral("The entry %1 of %2 no longer exists.").arg(id_).arg(L(Kind().Rows.Table));
    });
}

// The way by which the node's edits reach its row: the callback sets fields, and the loader passed
// along brings the members in line with the record. With stamp set, the change also counts as a
// modification in modified_ and archive_.
template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::Change(const std::function<void(Table&)>& change, bool stamp)
{
    NXChangeRecord(
        album_, [&]() -> Table& { return RecordTable(); }, change, [&](const TNXField& f) { LoadFromDataSet(f); },
        stamp, modified_, archive_);
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::SetModified(TDateTime Time)
{
    album_->Run([&] {
        // Passes false for stamp because the callback itself stamps the record, with the caller's
        // Time.
        Change([&](Table& t) { NXStampRecord(t, Time, modified_, archive_); }, false);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::SetArchiveFlag(WordBool Value)
{
    album_->Run([&] {
        // Only the lowest bit of Value decides: 1 and -1 set the flag, 2 clears it.
        Change([&](Table& t) { NXSetArchiveRecord(t, (Value & 1) != 0, archive_); }, false);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Node> TCategoryNX<Coll, Node, CollImpl, NodeImpl>::GetParent()
{
    return album_->Run([&]() -> ComPtr<Node> {
        // Ids start at 1, so a smaller value marks a top-level node, which has no parent object.
        if (parentId_ < 1)
            return nullptr;
        // The Unassigned parent leaves the lookup open to all levels; only the id picks the row.
        // If the parent's row is missing, First finds nothing and the result is null, as for a
        // top-level node.
        auto c = CollImpl::Create(album_, Variant());
        c->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(parentId_)));
        return c->First();
    });
}

// Climbs from this node's parent towards the root and answers true when it meets Other, that is,
// when Other lies above this node. With 9 under 4 and 4 under 2, the call on node 9 with node 2
// goes 4, 2 and returns true; node 9 itself is not tested first.
template <class Coll, class Node, class CollImpl, class NodeImpl>
WordBool TCategoryNX<Coll, Node, CollImpl, NodeImpl>::IsAncestorOf(Node* Other)
{
    return album_->Run([&]() -> WordBool {
        if (!Other)
            return WordFalse;
        const int other = Other->GetId();
        Query q(album_->Store().Db(), QStringLiteral("SELECT Parent FROM %1 WHERE ID = :id").arg(L(Kind().Rows.Table)));
        // Starts with the node's own id, so that a chain leading back to it is reported as a loop
        // instead of circling for ever.
        std::set<int> seen{id_};
        int current = parentId_;
        while (current > 0) {
            if (current == other)
                return WordTrue;
            if (!seen.insert(current).second)
                RaiseCategoryLoop(L(Kind().Rows.Table), id_);
            // The one query serves every step of the climb and has to be closed before it can be
            // bound to the next id.
            q.Close();
            q.Bind(QStringLiteral("id"), current);
            q.Open();
            // A parent id without a row ends the climb like the top level does.
            if (q.Eof())
                break;
            current = q.AsInteger(QStringLiteral("Parent"));
        }
        return WordFalse;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::SetParent(Node* Parent)
{
    album_->Run([&] {
        album_->CheckWritable();
        // Refuses the node itself and any node below it as new parent. The question is put to
        // Parent, whose climb to the root would pass this node if it lay underneath; moving there
        // would cut the branch off from the tree as a loop.
        if (Parent && (Parent->GetId() == id_ || IsTrue(Parent->IsAncestorOf(static_cast<Node*>(this)))))
            throw Exception(QString::fromLatin1(SCircularReference));
        // Recorded before the change, while the node still has its old parent.
        album_->RecordUndo(Kind().UndoKind, 30, static_cast<Node*>(this), Variant());
        // A null Parent moves the node to the top level, stored as 0.
        const int newParent = Parent ? Parent->GetId() : 0;
        if (newParent == parentId_)
            return;
        Change([&](Table& t) { Put(t, &TCategoryNX::parentId_, newParent); }, true);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
Variant TCategoryNX<Coll, Node, CollImpl, NodeImpl>::GetAttribute(const QString& Name)
{
    return album_->Run([&]() -> Variant {
        const QString name = NormalizeName(Name);
        if (name == u"NAME")
            return name_;
        if (name == u"DESCRIPTION")
            return description_;
        // Has to throw, as no value is returned after it. The comparisons above work on the
        // normalized, upper-case name.
        RaiseInvalidAttributeName(name);
    });
}

// Sets the name or the description. Unassigned and Null both leave the stored value at its default
// and skip the search for a free name.
template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::SetAttribute(const QString& Name, const Variant& Value)
{
    album_->Run([&] {
        album_->CheckWritable();
        const QString name = NormalizeName(Name);
        // Recorded ahead of Change, since afterwards the members already hold the new value.
        album_->RecordUndo(Kind().UndoKind, 50, static_cast<Node*>(this), Variant(name));
        const Variant value = Plain(Value);
        platform::sql::Value stored;
        if (!value.IsEmpty() && !value.IsNull()) {
            stored = value.AsString();
            if (name == u"NAME") {
                // The siblings include this node, so its own id is passed to let it keep its
                // present name. Renaming node 7 to "Trip" while node 3 beside it is called that
                // stores "Trip (2)".
                ComPtr<Coll> siblings = GetSiblings();
                stored = album_->MakeUniqueChildName(siblings.Get(), value.AsString(), id_);
            }
        }
        Change(
            [&](Table& t) {
                if (name == u"NAME")
                    Put(t, &TCategoryNX::name_, stored);
                else if (name == u"DESCRIPTION")
                    Put(t, &TCategoryNX::description_, stored);
                else
                    RaiseInvalidAttributeName(name);
            },
            true);
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
WordBool TCategoryNX<Coll, Node, CollImpl, NodeImpl>::HasChildren()
{
    return album_->Run([&]() -> WordBool {
        // A negative count means that the store has not been asked yet; later calls answer from
        // childCount_ without a query.
        if (childCount_ < 0) {
            if (!childQuery_)
                childQuery_ = album_->NewAlbumQuery(L(Kind().Rows.Table) + QStringLiteral("_ChildCount"));
            childQuery_->Close();
            // CountSql ends after the equals sign, with or without a blank, so the parameter is
            // added with a blank of its own.
            childQuery_->SetSql(L(Kind().CountSql) + QStringLiteral(" :id"));
            childQuery_->Bind(QStringLiteral("id"), id_);
            childQuery_->Open();
            childCount_ = childQuery_->AsInteger(QStringLiteral("Anzahl"));
            childQuery_->Close();
        }
        return ToWordBool(childCount_ > 0);
    });
}

// Every caller gets the same collection object, so a filter set by one is still there for the
// next; Delete clears it for that reason.
template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Coll> TCategoryNX<Coll, Node, CollImpl, NodeImpl>::GetChildren()
{
    return album_->Run([&]() -> ComPtr<Coll> {
        if (!children_)
            children_ = CollImpl::Create(album_, Variant(int32_t(id_)));
        return children_;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<Coll> TCategoryNX<Coll, Node, CollImpl, NodeImpl>::GetSiblings()
{
    return album_->Run([&]() -> ComPtr<Coll> {
        if (!siblings_) {
            ComPtr<Node> parent = GetParent();
            // Null and not Unassigned for a top-level node: Unassigned would make the nodes of all
            // levels its siblings and widen the search for a free name to the whole tree.
            siblings_ = CollImpl::Create(album_, parent ? Variant(int32_t(parent->GetId())) : Variant::Null());
        }
        return siblings_;
    });
}

template <class Coll, class Node, class CollImpl, class NodeImpl>
ComPtr<IOrvelaPictures> TCategoryNX<Coll, Node, CollImpl, NodeImpl>::GetPictures()
{
    return album_->Run([&]() -> ComPtr<IOrvelaPictures> {
        if (!pictures_)
            pictures_ = Kind().Pictures(album_, false, Variant::Null(), id_);
        return pictures_;
    });
}

// Expects an open query on the children of one node and adds the whole subtree to the list, each
// level ahead of its subtrees. If 1 has the children 2 and 3, 2 has 4, 4 has 6 and 3 has 5, the
// list becomes 2, 3, 4, 6, 5.
template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::CollectLevel(Query& query, IOrvelaIntList* list,
                                                                     std::set<int>& seen)
{
    // The ids are read out completely before descending, because the recursion binds and runs the
    // same query again.
    std::vector<int> level;
    for (; !query.Eof(); query.Next()) {
        const int id = query.AsInteger(QStringLiteral("ID"));
        if (!seen.insert(id).second)
            RaiseCategoryLoop(L(Kind().Rows.Table), id);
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

// Fills List with the ids of all nodes below this one, without its own. Earlier contents are
// dropped, a null List is ignored, and a loop in the parent links raises an error with the list
// filled only in part.
template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::CollectChildIds(IOrvelaIntList* List)
{
    album_->Run([&] {
        if (!List)
            return;
        List->Clear();
        Query q(album_->Store().Db(), QStringLiteral("SELECT ID FROM %1 WHERE Parent = :id").arg(L(Kind().Rows.Table)));
        q.Bind(QStringLiteral("id"), id_);
        q.Open();
        std::set<int> seen{id_};
        CollectLevel(q, List, seen);
    });
}

// Deletes the node after releasing its pictures and then either deleting its children or moving
// them up one level. The row goes last, because the steps before it still read or change it.
template <class Coll, class Node, class CollImpl, class NodeImpl>
void TCategoryNX<Coll, Node, CollImpl, NodeImpl>::Delete(WordBool WithSubNodes)
{
    album_->Run([&] {
        album_->CheckWritable();
        // Keyed by album and id, not by object: the children are fetched as fresh objects, so a
        // loop would come back to the same row through another instance.
        const auto key = std::make_pair(static_cast<const void*>(album_), id_);
        if (!gDeleting.insert(key).second)
            RaiseCategoryLoop(L(Kind().Rows.Table), id_);
        album_->BeginUpdate();
        album_->BeginUndoGroup(Kind().UndoKind, 20, false);
        try {
            // Goes through the pictures twice, first those not marked as deleted, then the deleted
            // ones, so that neither group goes on naming the category.
            for (bool deleted : {false, true}) {
                ComPtr<IOrvelaPictures> pictures = Kind().Pictures(album_, deleted, Variant(), id_);
                // Collected first, since releasing a picture takes it out of the very result being
                // read.
                std::vector<ComPtr<IOrvelaPicture>> list;
                for (auto p = pictures->First(); p; p = pictures->Next())
                    list.push_back(p);
                for (auto& p : list)
                    if (p->GetPicType() != picMulti)
                        Kind().Release(p.Get(), id_);
            }
            DeleteBeforeChildren();
            ComPtr<Coll> children = GetChildren();
            // The collection is shared with callers of GetChildren; a filter left on it would hide
            // children, and they would stay behind with a parent that no longer exists.
            children->GetFilter()->Clear();
            if (IsTrue(WithSubNodes)) {
                // Asks for the first child anew each time, because the deletion before has removed
                // its row from the result. A child that cannot be deleted ends the loop by its
                // exception.
                while (ComPtr<Node> child = children->First())
                    child->Delete(WordTrue);
            } else {
                ComPtr<Node> parent = GetParent();
                // SetParent removes a child from this collection, so the list is completed before
                // the first move. Deleting 7 under 3 gives its children 8 and 9 the parent 3;
                // without a parent they move to the top level.
                std::vector<ComPtr<Node>> list;
                for (auto c = children->First(); c; c = children->Next())
                    list.push_back(c);
                for (auto& c : list)
                    c->SetParent(parent.Get());
            }
            // Must come before the row is deleted: a route clears its waypoints here, and its id
            // list is a column of that row.
            DeleteAfterChildren();
            album_->RecordUndo(Kind().UndoKind, 20, static_cast<Node*>(this), Variant());
            album_->LogDeletedObject(identifier_);
            RecordTable().Delete();
            // The open record stood on the row just deleted and must not be used again.
            record_.reset();
        } catch (...) {
            gDeleting.erase(key);
            album_->EndUndoGroup();
            album_->EndUpdate();
            throw;
        }
        // The key is taken out on both paths; left behind, it would make a later deletion of the
        // same id on this thread fail as a loop.
        gDeleting.erase(key);
        album_->EndUndoGroup();
        album_->EndUpdate();
        album_->NotifyModified();
    });
}

// ---------------------------------------------------------------------------------------
// The kinds

namespace {

// The three functions differ only in the position at which the id is passed, which decides whether
// it restricts by folder, tag or route. The order of the arguments therefore matters, and the
// compiler would not notice a swap.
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

// A picture has a single folder, so the id is not needed; 0 means no folder.
void ReleaseFolder(IOrvelaPicture* p, int)
{
    p->SetFolderId(0);
}
// A picture can bear several tags, so only the given one is taken out and the others stay. A tag
// that is not in the list changes nothing.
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

// The alias "f" must agree with the one in the ORDER BY text, and BuildQuery puts it before its
// column names. The object is static because callers get a reference to it.
const TCategoryKind& TOrvelaFolderNX::Kind()
{
    static const TCategoryKind k{
        {"Folders", "f", "Folders_Query", "Folders_FirstEx_qryCount", "identifiers_folders_tmp", "ORDER BY f.Name"},
        "SELECT COUNT(ID) AS Anzahl FROM Folders WHERE Parent = ",
        ukFolder,
        &FolderPictures,
        &ReleaseFolder};
    return k;
}

const TCategoryKind& TOrvelaTagNX::Kind()
{
    static const TCategoryKind k{
        {"Tags", "t", "Tags_Query", "Tags_FirstEx_qryCount", "identifiers_tags_tmp", "ORDER BY t.Name"},
        "SELECT COUNT(ID) AS Anzahl FROM Tags WHERE Parent =",
        ukTag,
        &TagPictures,
        &ReleaseTag};
    return k;
}

const TCategoryKind& TOrvelaRouteNX::Kind()
{
    static const TCategoryKind k{
        {"Routes", "r", "Routes_Query", "Routes_FirstEx_qryCount", "identifiers_routes_tmp", "ORDER BY r.Name"},
        "SELECT COUNT(ID) AS Anzahl FROM Routes WHERE Parent = ",
        ukRoute,
        &RoutePictures,
        &ReleaseRoute};
    return k;
}

ComPtr<IOrvelaFolder> TOrvelaFolderNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaFolderNX> node(new TOrvelaFolderNX(Album));
    node->LoadFromDataSet(field);
    return node;
}

// The node is held by a counted pointer before loading begins, so it is freed if reading a field
// throws.
ComPtr<IOrvelaTag> TOrvelaTagNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaTagNX> node(new TOrvelaTagNX(Album));
    node->LoadFromDataSet(field);
    return node;
}

ComPtr<IOrvelaRoute> TOrvelaRouteNX::Make(TOrvelaDatabaseNX* Album, const TNXField& field)
{
    ComPtr<TOrvelaRouteNX> node(new TOrvelaRouteNX(Album));
    node->LoadFromDataSet(field);
    return node;
}

// ---------------------------------------------------------------------------------------
// Route and its waypoint ids

ComPtr<IOrvelaWaypoints> TOrvelaRouteNX::GetWaypoints()
{
    return album_->Run([&]() -> ComPtr<IOrvelaWaypoints> {
        // The list is created on first use and only for a route that has an id; otherwise the
        // result is null, which callers have to check.
        if (!waypoints_ && id_ > 0)
            waypoints_ = TOrvelaWaypointsNX::Create(album_, this);
        return waypoints_;
    });
}

// The route and its waypoint list hold each other, so plain counting would free neither. When one
// reference is left after a release and a list exists, the cycle is broken here.
ULONG TOrvelaRouteNX::Release()
{
    const ULONG left = TCategoryNX::Release();
    if (left == 1 && waypoints_) {
        // Only the list holds us: letting it go frees the list and then this route.
        ComPtr<IOrvelaWaypoints> list = std::move(waypoints_);
        // The list's own release of the route comes back into this method, which then finds
        // waypoints_ empty and does not start over. The route may be gone after this line, so no
        // member may be touched any more.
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

// Writes the ids, in their order, as one list between a begin and an end mark. An empty list
// therefore still gives a blob that is not empty.
QByteArray WaypointIdsToBlob(const TIntegerList& list)
{
    TMemoryStream stream;
    {
        // The inner block ends the writer's life, after its buffer is flushed, before the stream's
        // memory is taken; unflushed ids would be missing from the blob.
        TXWriter writer(stream);
        writer.WriteListBegin();
        for (int i = 0; i < list.Count(); ++i)
            writer.WriteInteger(int64_t(list.GetValue(i)));
        writer.WriteListEnd();
        writer.FlushBuffer();
    }
    return stream.Memory();
}

// Appends to the list without clearing it, so the caller must pass an empty one to get just the
// stored ids. An empty blob, as in a route that never had waypoints, adds nothing.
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

// Reads the column straight from the store, as the ids are not among the node's members. If the
// route's row is missing, the list stays as it was.
void TOrvelaRouteNX::ReadWaypointIds(TIntegerList& list)
{
    Query q(album_->Store().Db(), QStringLiteral("SELECT Waypoints FROM Routes WHERE ID = :id"));
    q.Bind(QStringLiteral("id"), id_);
    q.Open();
    if (!q.Eof())
        WaypointIdsFromBlob(q.AsBytes(QStringLiteral("Waypoints")), list);
}

// Replaces the whole stored list, so the caller must pass all ids and not only new ones. Going
// through Change with stamp set makes it count as a modification of the route.
void TOrvelaRouteNX::WriteWaypointIds(const TIntegerList& list)
{
    const QByteArray blob = WaypointIdsToBlob(list);
    Change([&](Table& t) { t.SetField(QStringLiteral("Waypoints"), blob); }, true);
}

// ---------------------------------------------------------------------------------------

template class TCategoriesNX<IOrvelaFolders, IOrvelaFolder, TOrvelaFoldersNX, TOrvelaFolderNX>;
// The template bodies stand in this source file, so each kind has to be instantiated here,
// collection and node alike; a further kind without its two lines would fail to link.
template class TCategoryNX<IOrvelaFolders, IOrvelaFolder, TOrvelaFoldersNX, TOrvelaFolderNX>;
template class TCategoriesNX<IOrvelaTags, IOrvelaTag, TOrvelaTagsNX, TOrvelaTagNX>;
template class TCategoryNX<IOrvelaTags, IOrvelaTag, TOrvelaTagsNX, TOrvelaTagNX>;
template class TCategoriesNX<IOrvelaRoutes, IOrvelaRoute, TOrvelaRoutesNX, TOrvelaRouteNX>;
template class TCategoryNX<IOrvelaRoutes, IOrvelaRoute, TOrvelaRoutesNX, TOrvelaRouteNX>;
template class TCategoriesNX<IOrvelaProjects, IOrvelaProject, TOrvelaProjectsNX, TOrvelaProjectNX>;
template class TCategoryNX<IOrvelaProjects, IOrvelaProject, TOrvelaProjectsNX, TOrvelaProjectNX>;
