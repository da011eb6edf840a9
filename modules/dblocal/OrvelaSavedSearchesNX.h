#pragma once
// The saved searches of a local album (table SearchOptions): a name and the search
// options' XML text, handed out as search options that carry the row's id.

#include "app/model/OrvelaIntf.h"
#include "app/model/OrvelaOptions.h"
#include "modules/dblocal/NXSession.h"
#include "platform/com/ComObject.h"

#include <memory>

class TOrvelaDatabaseNX;

class TOrvelaSavedSearchesNX : public TComObject<IOrvelaSavedSearches> {
public:
    static ComPtr<TOrvelaSavedSearchesNX> Create(TOrvelaDatabaseNX* Album, bool HoldAlbum = true);

    ComPtr<IOrvelaFilter> GetFilter() override { return filter_; }
    ComPtr<IOrvelaSavedSearches> Clone(WordBool CopyFilter) override;
    ComPtr<IOrvelaSearchOptions> First() override;
    ComPtr<IOrvelaSearchOptions> FirstEx(int& Count) override;
    ComPtr<IOrvelaSearchOptions> Next() override;
    ComPtr<IOrvelaSearchOptions> Add(IOrvelaSearchOptions* Options) override;
    void Delete(int Id) override;

    void BuildQuery(TSqlLines& sql);

protected:
    ~TOrvelaSavedSearchesNX() override = default;

private:
    TOrvelaSavedSearchesNX() = default;
    ComPtr<IOrvelaSearchOptions> Current();

    TOrvelaDatabaseNX* album_ = nullptr;
    ComPtr<IOrvelaDatabase> albumRef_;
    std::unique_ptr<platform::sql::Query> query_, countQuery_;
    ComPtr<TOrvelaFilter> filter_;
    std::unique_ptr<platform::sql::TempTable> identifiersTmp_;
};
