#pragma once
// The saved searches of a local album (table SearchOptions): a name and the search
// options' XML text, handed out as search options that carry the row's id.

#include "model/OrvelaIntf.h"
#include "modules/dblocal/NXCollection.h"

class TOrvelaSavedSearchesNX
    : public TNXRowCollection<IOrvelaSavedSearches, IOrvelaSearchOptions, TOrvelaSavedSearchesNX> {
public:
    ComPtr<IOrvelaSearchOptions> Add(IOrvelaSearchOptions* Options) override;
    void Delete(int Id) override;

    static const TNXCollectionKind& CollectionKind();
    bool BuildQuery(TSqlLines& sql);
    ComPtr<IOrvelaSearchOptions> MakeItem(const platform::sql::Query& row);

protected:
    ~TOrvelaSavedSearchesNX() override = default;

private:
    friend TNXCollection;
    TOrvelaSavedSearchesNX() = default;
};
