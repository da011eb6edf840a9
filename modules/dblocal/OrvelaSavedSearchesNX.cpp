#include "modules/dblocal/OrvelaSavedSearchesNX.h"

#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"

using platform::sql::Query;
using platform::sql::TempTable;

ComPtr<TOrvelaSavedSearchesNX> TOrvelaSavedSearchesNX::Create(TOrvelaDatabaseNX* Album, bool HoldAlbum)
{
    ComPtr<TOrvelaSavedSearchesNX> s(new TOrvelaSavedSearchesNX());
    s->album_ = Album;
    if (HoldAlbum)
        s->albumRef_ = Album;
    s->filter_ = TOrvelaFilter::Create();
    s->query_ = Album->NewAlbumQuery(QStringLiteral("SavedSearches_FQuery"));
    return s;
}

ComPtr<IOrvelaSavedSearches> TOrvelaSavedSearchesNX::Clone(WordBool CopyFilter)
{
    return album_->Run([&]() -> ComPtr<IOrvelaSavedSearches> {
        auto c = Create(album_);
        if (IsTrue(CopyFilter))
            c->filter_->Assign(filter_.Get());
        return c;
    });
}

void TOrvelaSavedSearchesNX::BuildQuery(TSqlLines& sql)
{
    IOrvelaFilter* f = filter_.Get();
    if (f->GetState() == fsPlain) {
        Variant ident = f->GetProperty(QStringLiteral("Identifier"));
        if (ident.IsByRef())
            ident = ident.Deref();
        if (!ident.IsEmpty() && !ident.IsNull()) {
            sql.Add(QStringLiteral("SELECT s.* FROM SearchOptions s WHERE"));
            AppendCondition(sql, ident, QStringLiteral("s.ID"), vkId);
            TrimConditionTail(sql);
            return;
        }
    }
    sql.Add(QStringLiteral("SELECT s.*"));
    sql.Add(QStringLiteral("FROM SearchOptions s"));
    ComPtr<IOrvelaIntList> ids = f->GetIdentifiers();
    if (ids && ids->GetCount() > 0) {
        if (!identifiersTmp_)
            identifiersTmp_ = std::make_unique<TempTable>(album_->Store().Db(), QStringLiteral("identifiers_so_tmp"),
                                                          QStringLiteral("ID INTEGER PRIMARY KEY"));
        identifiersTmp_->Reset();
        const QString table = platform::sql::QuoteIdentifier(identifiersTmp_->Name());
        Query insert(album_->Store().Db(), QStringLiteral("INSERT OR IGNORE INTO temp.%1 (ID) VALUES (:id)").arg(table));
        for (int i = 0; i < ids->GetCount(); ++i)
            if (ids->GetItem(i) >= 0) {
                insert.Bind(QStringLiteral("id"), ids->GetItem(i));
                insert.ExecSQL();
            }
        sql.Add(QStringLiteral(" JOIN temp.%1 it ON it.ID = s.ID").arg(table));
    }
    sql.Add(QStringLiteral("WHERE"));
    AppendCondition(sql, f->GetProperty(QStringLiteral("Name")), QStringLiteral("s.Name"), vkText);
    TrimConditionTail(sql);
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::Current()
{
    if (filter_->GetState() == fsEmpty || !query_->Active() || query_->Eof())
        return nullptr;
    auto options = TOrvelaSearchOptions::CreateWithId(query_->AsInteger(QStringLiteral("ID")));
    const QString xml = query_->AsString(QStringLiteral("Options"));
    query_->Next();
    options->SetAsXML(xml);
    return options;
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::First()
{
    return album_->Run([&]() -> ComPtr<IOrvelaSearchOptions> {
        query_->Close();
        TSqlLines sql;
        BuildQuery(sql);
        sql.ApplyTo(*query_);
        query_->Open();
        return Current();
    });
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::FirstEx(int& Count)
{
    return album_->Run([&]() -> ComPtr<IOrvelaSearchOptions> {
        Count = 0;
        query_->Close();
        TSqlLines sql;
        BuildQuery(sql);
        Count = NXCountRows(album_, countQuery_, QStringLiteral("SavedSearches_FirstEx_qryCount"), sql, QStringLiteral("s"));
        sql.ApplyTo(*query_);
        query_->Open();
        return Current();
    });
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::Next()
{
    return album_->Run([&] { return Current(); });
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::Add(IOrvelaSearchOptions* Options)
{
    return album_->Run([&]() -> ComPtr<IOrvelaSearchOptions> {
        album_->CheckWritable();
        if (!Options)
            throw Exception(QStringLiteral("No search options given."));
        const QString xml = Options->GetAsXML();
        Query insert(album_->Store().Db(), QStringLiteral("INSERT INTO SearchOptions (Name, Options) VALUES (:name, :options)"));
        insert.Bind(QStringLiteral("name"), Options->GetName());
        insert.Bind(QStringLiteral("options"), xml);
        insert.ExecSQL();
        auto result = TOrvelaSearchOptions::CreateWithId(int(album_->Store().Db().LastInsertRowId()));
        result->SetAsXML(xml);
        return result;
    });
}

void TOrvelaSavedSearchesNX::Delete(int Id)
{
    album_->Run([&] {
        album_->CheckWritable();
        album_->BeginUpdate();
        try {
            TSqlLines sql;
            sql.Add(QStringLiteral("DELETE FROM SearchOptions"));
            sql.Add(QStringLiteral("WHERE"));
            AppendCondition(sql, Variant(int32_t(Id)), QStringLiteral("ID"), vkId);
            TrimConditionTail(sql);
            Query q(album_->Store().Db());
            sql.ApplyTo(q);
            q.ExecSQL();
        } catch (...) {
            album_->EndUpdate();
            throw;
        }
        album_->EndUpdate();
        album_->NotifyModified();
    });
}
