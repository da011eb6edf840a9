#pragma once
// The skeleton the album's collections share. TNXCollection holds the album (held, except
// by the album's own cached collections, which would hold it in a cycle), the filter and
// the main query, and clones the collection with its scope. TNXRowCollection adds the
// walk of the collections whose items are the rows of one table: First builds the query
// anew from BuildQuery, Next hands out the next row as an item, FirstEx counts first.
//
// Self is the collection class. It supplies:
// - CollectionKind(): the tables and query names (TNXCollectionKind);
// - BuildQuery(TSqlLines&) (row collections): the query's text from the scope and filter,
//   false when the filter selects nothing;
// - MakeItem(row) (row collections): the item of the current row;
// - NewLike() and CopySettings(Self&), only where the default is not enough: a new
//   collection of the same scope, and what Clone(true) copies besides the filter.
// Self's constructor may stay private when Self befriends TNXCollection, whose Create
// makes it.

#include "model/OrvelaIntf.h"
#include "model/OrvelaOptions.h"
#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/NXSession.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"
#include "platform/com/ComObject.h"

#include <functional>
#include <memory>

// What tells the collections' tables and queries apart.
struct TNXCollectionKind {
    const char* Table;     // "Maps"
    const char* Alias;     // "m"; empty when the query names no alias
    const char* QueryName; // the album query of First and Next
    const char* CountName; // the album query that counts for FirstEx
    const char* TempBase;  // the temporary table of the filter's identifier list
    const char* Order;     // the ORDER BY line of First and FirstEx; empty: the engine's order
};

template <class Intf, class Self>
class TNXCollection : public TComObject<Intf> {
public:
    // A collection over the album (and, by the caller, its scope).
    static ComPtr<Self> Create(TOrvelaDatabaseNX* Album, bool HoldAlbum = true)
    {
        ComPtr<Self> c(new Self());
        TNXCollection& base = *c.Get(); // the fields as this class declares them
        base.album_ = Album;
        if (HoldAlbum)
            base.albumRef_ = Album;
        base.filter_ = TOrvelaFilter::Create();
        base.query_ = Album->NewAlbumQuery(Text(Self::CollectionKind().QueryName));
        return c;
    }

    ComPtr<IOrvelaFilter> GetFilter() override { return filter_; }
    ComPtr<Intf> Clone(WordBool CopyFilter) override
    {
        return album_->Run([&]() -> ComPtr<Intf> {
            ComPtr<Self> c = self().NewLike();
            if (IsTrue(CopyFilter))
                self().CopySettings(*c);
            return c;
        });
    }

protected:
    ~TNXCollection() override = default;
    Self& self() { return static_cast<Self&>(*this); }
    static QString Text(const char* latin1) { return QString::fromLatin1(latin1); }

    ComPtr<Self> NewLike() { return Self::Create(album_); }
    void CopySettings(Self& to) { static_cast<TNXCollection&>(to).filter_->Assign(filter_.Get()); }

    // The frame of a query over the collection's table: "SELECT a.*", "FROM Table a", the
    // join of the filter's identifier list and "WHERE"; the caller adds the conditions
    // and trims the tail. With identifierAlone, a filter in state 0 with "Identifier" set
    // makes the whole query (that row, whatever else the filter says): answers false.
    bool QueryFrame(TSqlLines& sql, bool identifierAlone = true)
    {
        const TNXCollectionKind& k = Self::CollectionKind();
        const QString a = Text(k.Alias);
        IOrvelaFilter* f = filter_.Get();
        if (identifierAlone && f->GetState() == fsPlain) {
            Variant ident = f->GetProperty(QStringLiteral("Identifier"));
            if (ident.IsByRef())
                ident = ident.Deref();
            if (!ident.IsEmpty() && !ident.IsNull()) {
                sql.Add(QStringLiteral("SELECT %1.* FROM %2 %1").arg(a, Text(k.Table)));
                sql.Add(QStringLiteral("WHERE"));
                AppendCondition(sql, ident, a + QStringLiteral(".ID"), vkId);
                TrimConditionTail(sql);
                return false;
            }
        }
        sql.Add(QStringLiteral("SELECT %1.*").arg(a));
        sql.Add(QStringLiteral("FROM %1 %2").arg(Text(k.Table), a));
        ComPtr<IOrvelaIntList> ids = f->GetIdentifiers();
        if (ids && ids->GetCount() > 0) {
            const QString table = NXFillIdentifiers(album_, identifiersTmp_, Text(k.TempBase), ids.Get());
            sql.Add(QStringLiteral(" JOIN temp.%1 it ON it.ID = %2.ID").arg(table, a));
        }
        sql.Add(QStringLiteral("WHERE"));
        return true;
    }

    TOrvelaDatabaseNX* album_ = nullptr;
    ComPtr<IOrvelaDatabase> albumRef_; // none for the album's own cached collections
    std::unique_ptr<platform::sql::Query> query_;
    ComPtr<TOrvelaFilter> filter_;
    std::unique_ptr<platform::sql::TempTable> identifiersTmp_;
};

template <class Intf, class Item, class Self>
class TNXRowCollection : public TNXCollection<Intf, Self> {
    using Base = TNXCollection<Intf, Self>;

public:
    ComPtr<Item> First() override
    {
        return album_->Run([&]() -> ComPtr<Item> {
            TSqlLines sql;
            return Open(sql) ? Current() : nullptr;
        });
    }
    ComPtr<Item> FirstEx(int& Count) override
    {
        return album_->Run([&]() -> ComPtr<Item> {
            Count = 0;
            TSqlLines sql;
            return Open(sql, &Count) ? Current() : nullptr;
        });
    }
    ComPtr<Item> Next() override
    {
        return album_->Run([&] { return Current(); });
    }

protected:
    ~TNXRowCollection() override = default;
    using Base::album_;
    using Base::filter_;
    using Base::query_;
    using Base::self;
    using Base::Text;

    // Builds the query, counts its rows into count when asked, and opens it; false when
    // the filter selects nothing.
    bool Open(TSqlLines& sql, int* count = nullptr)
    {
        const TNXCollectionKind& k = Self::CollectionKind();
        query_->Close();
        if (!self().BuildQuery(sql))
            return false;
        if (count)
            *count = NXCountRows(album_, countQuery_, Text(k.CountName), sql, Text(k.Alias));
        if (*k.Order)
            sql.Add(Text(k.Order));
        sql.ApplyTo(*query_);
        query_->Open();
        return true;
    }

    // The item of the current row, the query then on the next one (also when the item
    // cannot be made, so that a bad row is passed over).
    ComPtr<Item> Current()
    {
        if (filter_->GetState() == fsEmpty || !query_->Active() || query_->Eof())
            return nullptr;
        ComPtr<Item> item;
        try {
            item = self().MakeItem(*query_);
        } catch (...) {
            query_->Next();
            throw;
        }
        query_->Next();
        return item;
    }

    // Inserts a row with the identifier as UUID (bind adds the statement's other values),
    // takes the identifier off the log of deleted objects and answers the row as an item.
    ComPtr<Item> InsertRow(const Guid& identifier, const QString& insert,
                           const std::function<void(platform::sql::Query&)>& bind = {})
    {
        platform::sql::Database& db = album_->Store().Db();
        platform::sql::Query q(db, insert);
        q.Bind(QStringLiteral("uuid"), identifier.ToString());
        if (bind)
            bind(q);
        q.ExecSQL();
        const int id = int(db.LastInsertRowId());
        album_->UnlogDeletedObject(identifier);
        platform::sql::Query row(
            db, QStringLiteral("SELECT * FROM %1 WHERE ID = :id").arg(Text(Self::CollectionKind().Table)));
        row.Bind(QStringLiteral("id"), id);
        row.Open();
        return self().MakeItem(row);
    }

    std::unique_ptr<platform::sql::Query> countQuery_;
};
