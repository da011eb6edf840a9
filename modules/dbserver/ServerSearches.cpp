/*
 * Enumerates, adds and deletes the saved searches of a server album. First() and FirstEx() run the
 * query with the current filter and keep only the ids; each step then takes one id and loads that
 * search from the server. The enumeration state and the filter both live in query_, so one object
 * carries one enumeration at a time.
 */
#include "modules/dbserver/ServerSearches.h"

namespace orvelasrv {

using namespace orvelasoap;

namespace {

class TOrvelaSavedSearchesSrv final : public TComObject<IOrvelaSavedSearches> {
public:
    explicit TOrvelaSavedSearchesSrv(TDatabaseRef Db) : query_(std::move(Db)) {}

    ComPtr<IOrvelaFilter> GetFilter() override { return query_.filter_; }
    ComPtr<IOrvelaSavedSearches> Clone(WordBool CopySettings) override
    {
        return Db()->Run([&] {
            const ComPtr<IOrvelaSavedSearches> c(new TOrvelaSavedSearchesSrv(Db().Counted()));
            // Only the filter is carried over; the clone has a query of its own and does not
            // continue this object's enumeration.
            if (IsTrue(CopySettings))
                c->GetFilter()->Assign(query_.filter_.Get());
            return c;
        });
    }
    ComPtr<IOrvelaSearchOptions> First() override
    {
        return Db()->Run([&] {
            Query();
            return NextSearch();
        });
    }
    ComPtr<IOrvelaSearchOptions> FirstEx(int& Count) override
    {
        return Db()->Run([&] {
            Query();
            // Read after Query(), since the count belongs to the list just fetched.
            Count = query_.Count();
            return NextSearch();
        });
    }
    ComPtr<IOrvelaSearchOptions> Next() override
    {
        return Db()->Run([&] { return NextSearch(); });
    }
    ComPtr<IOrvelaSearchOptions> Add(IOrvelaSearchOptions* Options) override
    {
        return Db()->Run([&] {
            Db()->CheckWritable();
            const int64_t id = Albums().storeSearchMask(Db()->Session(), SearchOptionsToSoap(Options));
            Db()->AfterChange();
            // Loaded again, so that it carries the server's id.
            return Load(id);
        });
    }
    // Leaves query_ alone, as Add() does, so ids already listed are not renewed here; First() asks
    // the server again.
    void Delete(int Id) override
    {
        Db()->Run([&] {
            Db()->CheckWritable();
            Albums().deleteSearchMask(Db()->Session(), WideId(Id));
            Db()->AfterChange();
        });
    }

private:
    TDatabaseRef& Db() { return query_.db_; }
    AlbumsServiceIF& Albums() { return Db()->Services().Albums(); }
    void Query()
    {
        // The first function lists the ids for a filter, the second turns a listed element into
        // the value Take() hands out, here the id unchanged.
        query_.Run(
            [&](IOrvelaFilter* F) {
                std::vector<int64_t> ids;
                for (const SearchMaskPar& m : Albums().listSearchMasks(Db()->Session(), FilterToBaseFilter(F)))
                    ids.push_back(m.id);
                return ids;
            },
            [](int64_t Id) { return Id; });
    }
    ComPtr<IOrvelaSearchOptions> Load(int64_t Id)
    {
        return SearchOptionsFromSoap(Albums().loadSearchMask(Db()->Session(), Id), NarrowId(Id));
    }
    ComPtr<IOrvelaSearchOptions> NextSearch()
    {
        int64_t id = 0;
        // An exhausted list gives a null pointer, which ends the caller's loop.
        if (!query_.Take(id))
            return {};
        return Load(id);
    }

    TSrvQuery<int64_t> query_;
};

} // namespace

ComPtr<IOrvelaSavedSearches> MakeSavedSearchesSrv(TDatabaseRef Db)
{
    return ComPtr<IOrvelaSavedSearches>(new TOrvelaSavedSearchesSrv(std::move(Db)));
}

} // namespace orvelasrv
