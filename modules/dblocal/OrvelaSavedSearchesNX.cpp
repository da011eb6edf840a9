/*
 * Keeps saved searches as rows holding a name and an XML text. For reading, BuildQuery supplies
 * the conditions and MakeItem turns a row into search options; Add and Delete write to the table
 * themselves, after checking that the album is writable.
 */
#include "modules/dblocal/OrvelaSavedSearchesNX.h"

#include "modules/dblocal/NXRecordObject.h"
#include "modules/dblocal/OrvelaDatabaseNX.h"

using platform::sql::Query;

const TNXCollectionKind& TOrvelaSavedSearchesNX::CollectionKind()
{
    static const TNXCollectionKind k{"SearchOptions", "s", "SavedSearches_FQuery", "SavedSearches_FirstEx_qryCount",
                                     "identifiers_so_tmp", ""};
    return k;
}

bool TOrvelaSavedSearchesNX::BuildQuery(TSqlLines& sql)
{
    if (QueryFrame(sql)) {
        AppendCondition(sql, filter_->GetProperty(QStringLiteral("Name")), QStringLiteral("s.Name"), vkText);
        TrimConditionTail(sql);
    }
    return true;
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::MakeItem(const Query& row)
{
    auto options = TOrvelaSearchOptions::CreateWithId(row.AsInteger(QStringLiteral("ID")));
    // The content comes from the XML alone; the Name column serves the filter and is not read
    // here.
    options->SetAsXML(row.AsString(QStringLiteral("Options")));
    return options;
}

ComPtr<IOrvelaSearchOptions> TOrvelaSavedSearchesNX::Add(IOrvelaSearchOptions* Options)
{
    return album_->Run([&]() -> ComPtr<IOrvelaSearchOptions> {
        album_->CheckWritable();
        if (!Options)
            throw Exception(QStringLiteral("No search options given."));
        // Taken once and used for both the row and the returned object, so the two hold the same
        // text.
        const QString xml = Options->GetAsXML();
        Query insert(album_->Store().Db(), QStringLiteral("INSERT INTO SearchOptions (Name, Options) VALUES (:name, :options)"));
        insert.Bind(QStringLiteral("name"), Options->GetName());
        insert.Bind(QStringLiteral("options"), xml);
        insert.ExecSQL();
        // Read straight after the insert, before another one on this connection can change it. The
        // caller gets a new object carrying the id; the one passed in is not altered.
        auto result = TOrvelaSearchOptions::CreateWithId(int(album_->Store().Db().LastInsertRowId()));
        result->SetAsXML(xml);
        return result;
    });
}

void TOrvelaSavedSearchesNX::Delete(int Id)
{
    album_->Run([&] {
        album_->CheckWritable();
        // EndUpdate has to follow on both paths, hence the catch that rethrows. The modified
        // notice comes only after success, once the bracket is closed.
        album_->BeginUpdate();
        try {
            TSqlLines sql;
            sql.Add(QStringLiteral("DELETE FROM SearchOptions"));
            sql.Add(QStringLiteral("WHERE"));
            AppendCondition(sql, Variant(int32_t(Id)), QStringLiteral("ID"), vkId);
            TrimConditionTail(sql);
            Query q(album_->Store().Db());
            sql.ApplyTo(q);
            // An id without a row deletes nothing and raises no error.
            q.ExecSQL();
        } catch (...) {
            album_->EndUpdate();
            throw;
        }
        album_->EndUpdate();
        album_->NotifyModified();
    });
}
