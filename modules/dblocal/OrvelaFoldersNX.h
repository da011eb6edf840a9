#pragma once
// The category trees of a local album: folders, tags and routes (and projects, which build
// on the same pattern). A collection is one level or the whole forest, narrowed by its
// filter; a node is a snapshot of its row that changes its row through a record table.
//
// Parent links come from the album file and may be damaged: every walk along them
// (ancestors, descendants, deleting a subtree) stops on a node it has met before and
// fails with a clear error instead of running forever.

#include "model/OrvelaErrors.h"
#include "model/OrvelaIntf.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaOptions.h"
#include "modules/dblocal/NXCollection.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/NXSession.h"
#include "platform/com/ComObject.h"

#include <functional>
#include <memory>
#include <set>

class TOrvelaDatabaseNX;
class TOrvelaWaypointsNX;

// A parent chain or subtree that meets one of its nodes again.
[[noreturn]] void RaiseCategoryLoop(const QString& table, int id);

// Everything that tells the trees apart.
struct TCategoryKind {
    TNXCollectionKind Rows; // table "Folders", alias "f", ...
    const char* CountSql;   // child count statement, the id follows
    uint8_t UndoKind;
    // The node's picture collection: Deleted, series members or not (Parent), this id.
    ComPtr<IOrvelaPictures> (*Pictures)(TOrvelaDatabaseNX* album, bool deleted, const Variant& parent, int id);
    // What a picture loses when the node goes.
    void (*Release)(IOrvelaPicture* picture, int id);
};

// The collection half of the pattern. Coll and Node are the interfaces; NodeImpl the node
// class, made by NodeImpl::Make(album, field).
template <class Coll, class Node, class CollImpl, class NodeImpl>
class TCategoriesNX : public TNXRowCollection<Coll, Node, CollImpl> {
    using Base = TNXRowCollection<Coll, Node, CollImpl>;

public:
    // Parent: Unassigned for the whole forest, an id for children, Null for the roots.
    static ComPtr<CollImpl> Create(TOrvelaDatabaseNX* Album, const Variant& Parent, bool HoldAlbum = true);

    ComPtr<Node> Add() override;
    ComPtr<Node> AddWithIdentifier(const Guid& Identifier) override;
    ComPtr<Node> AddNamed(const QString& Name) override;
    ComPtr<Node> AddNamedWithIdentifier(const QString& Name, const Guid& Identifier) override;

    static const TNXCollectionKind& CollectionKind() { return Kind().Rows; }
    // The main query's text from the parent and the filter (values bound).
    bool BuildQuery(TSqlLines& sql);
    ComPtr<Node> MakeItem(const platform::sql::Query& row);
    ComPtr<CollImpl> NewLike() { return Create(album_, parent_); }
    const Variant& Parent() const { return parent_; }

protected:
    ~TCategoriesNX() override = default;
    static const TCategoryKind& Kind() { return NodeImpl::Kind(); }
    using Base::album_;
    using Base::filter_;

    Variant parent_;
};

// The node half.
template <class Coll, class Node, class CollImpl, class NodeImpl>
class TCategoryNX : public TComObject<Node> {
public:
    int GetId() override { return id_; }
    Guid GetIdentifier() override { return identifier_; }
    TDateTime GetModified() override { return modified_; }
    void SetModified(TDateTime Time) override;
    WordBool GetArchiveFlag() override { return ToWordBool(archive_); }
    void SetArchiveFlag(WordBool Value) override;
    ComPtr<Node> GetParent() override;
    void SetParent(Node* Parent) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    WordBool HasChildren() override;
    ComPtr<Coll> GetChildren() override;
    ComPtr<Coll> GetSiblings() override;
    ComPtr<IOrvelaPictures> GetPictures() override;
    ComPtr<IOrvelaTrustees> GetTrustees() override { return nullptr; }
    WordBool IsAncestorOf(Node* Other) override;
    void CollectChildIds(IOrvelaIntList* List) override;
    void Delete(WordBool WithSubNodes) override;
    WordBool Lock() override { return WordFalse; }
    void Unlock() override {} // a local album locks nothing

    void LoadFromDataSet(const TNXField& field);
    platform::sql::Table& RecordTable();
    int ParentId() const { return parentId_; }

protected:
    static std::span<const TNXColumn<TCategoryNX>> Columns();
    void Put(platform::sql::Table& t, const typename TNXColumn<TCategoryNX>::TField& field,
             const platform::sql::Value& value)
    {
        NXWriteColumn(t, *this, Columns(), field, value);
    }
    explicit TCategoryNX(TOrvelaDatabaseNX* Album);
    ~TCategoryNX() override = default;
    static const TCategoryKind& Kind() { return NodeImpl::Kind(); }
    // Edit, change, post, change hook; on failure cancel and re-read the row.
    void Change(const std::function<void(platform::sql::Table&)>& change, bool stamp);
    void CollectLevel(platform::sql::Query& query, IOrvelaIntList* list, std::set<int>& seen);
    // Hooks of the kinds with more to them.
    virtual void LoadExtra(const TNXField&) {}
    virtual void DeleteBeforeChildren() {}
    virtual void DeleteAfterChildren() {}

    TOrvelaDatabaseNX* album_;
    ComPtr<IOrvelaDatabase> albumRef_;
    std::unique_ptr<platform::sql::Table> record_;
    int id_ = 0;
    Guid identifier_;
    TDateTime modified_ = 0;
    bool archive_ = false;
    int parentId_ = 0;
    Variant name_, description_;
    int childCount_ = -1;
    ComPtr<Coll> children_, siblings_;
    ComPtr<IOrvelaPictures> pictures_;
    std::unique_ptr<platform::sql::Query> childQuery_;
};

// ---------------------------------------------------------------------------------------
// Folders

class TOrvelaFoldersNX;
class TOrvelaFolderNX;

class TOrvelaFoldersNX : public TCategoriesNX<IOrvelaFolders, IOrvelaFolder, TOrvelaFoldersNX, TOrvelaFolderNX> {
protected:
    ~TOrvelaFoldersNX() override = default;
};

class TOrvelaFolderNX : public TCategoryNX<IOrvelaFolders, IOrvelaFolder, TOrvelaFoldersNX, TOrvelaFolderNX> {
public:
    static ComPtr<IOrvelaFolder> Make(TOrvelaDatabaseNX* Album, const TNXField& field);
    static const TCategoryKind& Kind();
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override { return nullptr; }

protected:
    using TCategoryNX::TCategoryNX;
    ~TOrvelaFolderNX() override = default;
};

// ---------------------------------------------------------------------------------------
// Tags

class TOrvelaTagsNX;
class TOrvelaTagNX;

class TOrvelaTagsNX : public TCategoriesNX<IOrvelaTags, IOrvelaTag, TOrvelaTagsNX, TOrvelaTagNX> {
protected:
    ~TOrvelaTagsNX() override = default;
};

class TOrvelaTagNX : public TCategoryNX<IOrvelaTags, IOrvelaTag, TOrvelaTagsNX, TOrvelaTagNX> {
public:
    static ComPtr<IOrvelaTag> Make(TOrvelaDatabaseNX* Album, const TNXField& field);
    static const TCategoryKind& Kind();

protected:
    using TCategoryNX::TCategoryNX;
    ~TOrvelaTagNX() override = default;
};

// ---------------------------------------------------------------------------------------
// Routes

class TOrvelaRoutesNX;
class TOrvelaRouteNX;

class TOrvelaRoutesNX : public TCategoriesNX<IOrvelaRoutes, IOrvelaRoute, TOrvelaRoutesNX, TOrvelaRouteNX> {
protected:
    ~TOrvelaRoutesNX() override = default;
};

// A route caches its waypoint list, which holds the route; when only the list still holds
// the route, the route lets the list go, and both are freed.
class TOrvelaRouteNX : public TCategoryNX<IOrvelaRoutes, IOrvelaRoute, TOrvelaRoutesNX, TOrvelaRouteNX> {
public:
    static ComPtr<IOrvelaRoute> Make(TOrvelaDatabaseNX* Album, const TNXField& field);
    static const TCategoryKind& Kind();

    ComPtr<IOrvelaWaypoints> GetWaypoints() override;
    ULONG Release() override;

    // The ordered waypoint ids of the route row.
    void ReadWaypointIds(TIntegerList& list);
    // Rewrites them, stamps the route and runs the change hook.
    void WriteWaypointIds(const TIntegerList& list);
    TOrvelaDatabaseNX* Album() const { return album_; }

protected:
    using TCategoryNX::TCategoryNX;
    ~TOrvelaRouteNX() override = default;
    void DeleteAfterChildren() override;

private:
    ComPtr<IOrvelaWaypoints> waypoints_;
};

// The waypoint ids as a value stream: 01, per id its smallest integer form, 00.
QByteArray WaypointIdsToBlob(const TIntegerList& list);
// Reads the forms 2, 3 and 4 (and 19); an empty blob holds no ids.
void WaypointIdsFromBlob(const QByteArray& blob, TIntegerList& list);
