#pragma once
// The picture collection of a local album: a fixed scope (recycle bin or not, parent,
// folder, tag, route, project, offline medium), its own filter and sort options turned
// into SQL with bound values, new pictures and series, the album's keywords, and the
// batch operations.
//
// Each collection keeps its temporary tables of its own, so that walking one result never
// depends on what another collection evaluates meanwhile (a series looking for its
// default child, a batch cloning the collection).

#include "model/OrvelaIntf.h"
#include "model/OrvelaLists.h"
#include "modules/dblocal/NXCollection.h"

#include <memory>

class TOrvelaPicturesNX : public TNXCollection<IOrvelaPictures, TOrvelaPicturesNX> {
public:
    static ComPtr<TOrvelaPicturesNX> Create(TOrvelaDatabaseNX* Album, bool Deleted, const Variant& Parent,
                                            const Variant& Folder, const Variant& Tag, const Variant& Route,
                                            const Variant& Project, const Variant& Offline, bool HoldAlbum = true);

    ComPtr<IOrvelaSortOptions> GetSortOptions() override { return sortOptions_; }
    ComPtr<IOrvelaPicture> First() override;
    ComPtr<IOrvelaPicture> FirstEx(int& Count, IOrvelaIntList* Ids, IOrvelaDateTimeList* Dates,
                                   IOrvelaFloatList* Latitudes, IOrvelaFloatList* Longitudes,
                                   IOrvelaStringList* AttributeNames, IOrvelaStringList* AttributeTexts,
                                   IOrvelaIntList* PicTypes) override;
    ComPtr<IOrvelaPicture> Next() override;
    ComPtr<IOrvelaPicture> Add(uint8_t PicType) override;
    ComPtr<IOrvelaPicture> AddWithIdentifier(uint8_t PicType, const Guid& Identifier) override;
    ComPtr<IOrvelaPicture> AddSeries(IOrvelaIntList* PictureIds) override;
    ComPtr<IOrvelaPicture> AddSeriesWithIdentifier(IOrvelaIntList* PictureIds, const Guid& Identifier) override;
    void GetKnownKeywords(IOrvelaStringList* List) override;
    ComPtr<IOrvelaIntList> LockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* ModifiedTimes) override;
    ComPtr<IOrvelaIntList> UnlockBatch(IOrvelaIntList* Ids, IOrvelaDateTimeList* ModifiedTimes) override;
    ComPtr<IOrvelaIntList> AddToTagBatch(IOrvelaIntList* Ids, int TagId) override;
    ComPtr<IOrvelaIntList> RemoveFromTagBatch(IOrvelaIntList* Ids, int TagId) override;
    ComPtr<IOrvelaIntList> SetFolderBatch(IOrvelaIntList* Ids, int FolderId) override;
    ComPtr<IOrvelaIntList> SetRouteBatch(IOrvelaIntList* Ids, int RouteId) override;
    ComPtr<IOrvelaIntList> SetProjectBatch(IOrvelaIntList* Ids, int ProjectId) override;
    ComPtr<IOrvelaIntList> DeleteBatch(IOrvelaIntList* Ids, WordBool Permanently) override;
    ComPtr<IOrvelaIntList> UndeleteBatch(IOrvelaIntList* Ids) override;
    ComPtr<IOrvelaIntList> SetPositionBatch(IOrvelaIntList* Ids, IOrvelaFloatList* Latitudes,
                                            IOrvelaFloatList* Longitudes) override;
    ComPtr<IOrvelaIntList> RenameBatch(IOrvelaIntList* Ids, IOrvelaStringList* Titles,
                                       IOrvelaStringList* Descriptions) override;

    // The two statements of the last evaluation (for tests and diagnostics).
    const QString& LastSelectSql() const { return lastSelect_; }
    const QString& LastFillSql() const { return lastFill_; }
    // The ORDER BY text of the current sort options (empty for none).
    QString OrderText();

    static const TNXCollectionKind& CollectionKind();
    ComPtr<TOrvelaPicturesNX> NewLike();
    void CopySettings(TOrvelaPicturesNX& to);

protected:
    ~TOrvelaPicturesNX() override;

private:
    friend TNXCollection;
    TOrvelaPicturesNX() = default;
    void BuildQuery();
    void CloseQuery();
    ComPtr<IOrvelaPicture> NextPicture();
    bool SkipYielded();
    platform::sql::TempTable& Temp(std::unique_ptr<platform::sql::TempTable>& slot, const char* base,
                                   const char* columns);
    void FillIds(platform::sql::TempTable& table, IOrvelaIntList* ids);
    ComPtr<IOrvelaPicture> ReadNew(int id);
    // Runs body for every id on the picture found by id in any scope; answers the codes.
    template <class Body>
    ComPtr<IOrvelaIntList> Batch(IOrvelaIntList* Ids, bool categories, Body&& body);

    std::unique_ptr<TIntegerList> yielded_;
    // Brackets of the album this collection's LockBatch holds until its UnlockBatch.
    int heldBrackets_ = 0;
    // FirstEx walked the whole result: it is run again only when Next asks for more.
    bool runAgain_ = false;
    bool deleted_ = false;
    Variant parent_, folder_, tag_, route_, project_, offline_;
    ComPtr<TOrvelaSortOptions> sortOptions_;
    std::unique_ptr<platform::sql::TempTable> picturesTmp_, foldersTmp_, tagsTmp_, routesTmp_, projectsTmp_;
    QString lastSelect_, lastFill_;
};
