#pragma once
// The pictures of a server album: collections that list picture ids by filter, restriction
// and sort options (or the pictures' features in one call), create single and series
// pictures in their context and run the batch operations; and the picture object, which
// answers reads from the server's record, sends each change at once, keeps its theme and
// keyword lists as live lists whose changes travel as differences, and fetches its files
// over HTTP into the album's file cache.

#include "model/OrvelaLists.h"
#include "modules/dbserver/ServerAlbumObjects.h"
#include "modules/dbserver/ServerPortTypes.h"
#include "modules/dbserver/ServerServices.h"

#include <array>
#include <vector>

namespace orvelasrv {

extern const char* const SNotForSeries;       // "Not supported for picMulti."
extern const char* const SBinaryAccessError;  // "Error accessing (%s) binary data in '%s':\r\n%s"
extern const char* const SNoPlainServerName;  // the server named a file with a path or a drive

// Whether a file name from the server is a plain name: not empty, no "/", "\", drive
// letter or control character, not "." or "..".
bool IsPlainServerFileName(const QString& Name);

struct TPictureKind {
    using Record = orvelasoap::PicturePar;
    using Port = orvelasoap::PicturesServiceIF;
    static Port& PortOf(orvelasoap::ServerServices& S) { return S.Pictures(); }
    static constexpr uint8_t UndoKind = undo::Picture;
};

// Restriction of a picture collection; Unassigned places none.
struct TPictureRestriction {
    Variant Project, Route, Tag, Folder, Parent;
    bool Deleted = false;
};

class TOrvelaPicturesSrv : public TComObject<IOrvelaPictures> {
public:
    TOrvelaPicturesSrv(TDatabaseRef Db, TPictureRestriction Restriction);

    ComPtr<IOrvelaFilter> GetFilter() override { return filter_; }
    ComPtr<IOrvelaSortOptions> GetSortOptions() override { return sort_; }
    ComPtr<IOrvelaPictures> Clone(WordBool CopySettings) override;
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

    const TPictureRestriction& Restriction() const { return restriction_; }
    int PendingIds() const { return int(ids_.size()); }

private:
    // The filter copy with the restriction; ForIds applies the search-result and
    // last-import rule.
    orvelasoap::PicFilter QueryFilter(bool ForIds);
    ComPtr<IOrvelaPicture> NextPicture();
    template <class Call>
    ComPtr<IOrvelaIntList> Batch(const char* Message, IOrvelaIntList* Ids, bool Changes, Call&& C);

    TDatabaseRef db_;
    TPictureRestriction restriction_;
    ComPtr<IOrvelaFilter> filter_;
    ComPtr<IOrvelaSortOptions> sort_;
    std::deque<int64_t> ids_;
};

class TOrvelaPictureSrv : public TSrvObject<IOrvelaPicture, TPictureKind> {
public:
    // The file kinds whose cache entries the object may hold.
    enum TFileKind { fkImage = 0, fkOriginal = 1, fkAudio = 2, fkThumbnail = 3 };

    TOrvelaPictureSrv(TDatabaseRef Db, orvelasoap::PicturePar R, uint32_t Locks);
    ~TOrvelaPictureSrv() override;

    TDateTime GetBinaryModified() override { return record_.binaryModified.value_or(0); }
    void SetBinaryModified(TDateTime Time) override;
    uint8_t GetPicType() override { return uint8_t(record_.picType); }
    int GetParentId() override { return NarrowId(record_.parentId); }
    int GetFolderId() override { return NarrowId(record_.folderId); }
    void SetFolderId(int FolderId) override;
    ComPtr<IOrvelaIntList> GetTagIds() override;
    int GetRouteId() override { return NarrowId(record_.routeId); }
    void SetRouteId(int RouteId) override;
    int GetProjectId() override { return NarrowId(record_.projectId); }
    void SetProjectId(int ProjectId) override;
    WordBool IsDeleted() override { return ToWordBool(record_.deleted); }
    ComPtr<IOrvelaPictures> GetChildren() override;
    int GetDefaultChildId() override { return NarrowId(record_.defaultChildId); }
    void SetDefaultChildId(int Id) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaStringList> GetKeywords() override;
    ComPtr<IStream> GetThumbnail() override;
    int GetThumbnailSize() override { return int(record_.thumbDataSize); }
    QString GetImageFile() override;
    QString GetImageFileNoPrompt() override { return GetImageFile(); }
    QString GetImageFormat() override { return record_.imageFileFormat; }
    int GetImageDataSize() override { return int(record_.imageDataSize); }
    WordBool IsImageRelative() override { return WordTrue; }
    int GetImageOfflineId() override { return 0; }
    int GetImageFileSize() override { return record_.imageFileSize; }
    TOrvelaImageDimensions GetImageDimensions() override;
    int GetImageResolution() override { return record_.imageRes; }
    uint8_t GetImageColorDepth() override { return uint8_t(record_.imageDepth); }
    WordBool HasOriginalImage() override { return ToWordBool(record_.origImageFileDate.has_value()); }
    QString GetOriginalImageFile() override;
    QString GetOriginalImageFileNoPrompt() override { return GetOriginalImageFile(); }
    QString GetOriginalImageFormat() override;
    WordBool IsOriginalImageRelative() override { return WordTrue; }
    int GetOriginalImageOfflineId() override { return 0; }
    int GetOriginalImageFileSize() override;
    WordBool HasAudio() override;
    QString GetAudioFile() override;
    QString GetAudioFileNoPrompt() override { return GetAudioFile(); }
    int GetAudioOfflineId() override { return 0; }
    int GetAudioFileSize() override;
    ComPtr<IOrvelaTrustees> GetTrustees() override;
    void Delete(WordBool Permanently) override;
    void Undelete() override;
    void Complete() override;
    void AddChildren(IOrvelaIntList* Ids) override;
    void RemoveChildren(IOrvelaIntList* Ids) override;
    void BreakSeries() override;
    void SetImage(const QString& FileName, const QString& Format, WordBool CopyIntoAlbum, WordBool DiscardCurrent) override;
    void RebuildThumbnail(int ThumbSize, const QString& ThumbFormat, int ThumbPixelFormat, int ThumbCompression,
                          ByteBool HighQuality) override;
    void ResetImage() override;
    void SetAudio(const QString& FileName) override;
    void CopyFilesFrom(IOrvelaPicture* Source) override;
    void TakeOffline(IOrvelaMedium*, const QString&, const QString&, const QString&) override {}
    void TakeOnline() override {}
    void ClearOffline() override {}
    void SetPosition(const Variant& Latitude, const Variant& Longitude) override;

    // The cache key of a file kind ("thm", "img", "org" or "aud" and the braced GUID).
    QString CacheKey(TFileKind Kind) const;
    bool Holds(TFileKind Kind) const { return held_[Kind]; }

protected:
    void Reread() override;

private:
    void DropLists();
    // The list events: snapshot before, difference after (restored on failure).
    void TagsChanging();
    void TagsChanged();
    void KeywordsChanging();
    void KeywordsChanged();
    // Fetches a file by the fetch rule and answers its path ("" when the entry holds none).
    QString FetchFile(TFileKind Kind);
    // Downloads Url into the cache file of Entry through a temporary file beside it.
    void Download(const QString& Url, const QString& Target);
    // Gives up a held entry; with Remove the cache deletes it (EFileCache when another
    // object holds it).
    void GiveUp(TFileKind Kind, bool Remove);
    void GiveUpAll();
    void Upload(const QString& Url, const QString& Field, const QString& File, const QString& FileName,
                const QList<std::pair<QString, QString>>& Fields = {});
    void UploadThumbnail();
    // The image rendered through the filter chain, for the server's web client (or its
    // removal when the chain is empty).
    void UploadModifiedImage();
    QString FileDateText(const QString& File) const;

    ComPtr<TOrvelaIntList> tags_;
    ComPtr<TOrvelaStringList> keywords_;
    ComPtr<IOrvelaPictures> children_;
    ComPtr<IOrvelaTrustees> trustees_;
    ComPtr<IStream> thumbnail_;
    QByteArray thumbBytes_;
    std::vector<int> tagSnapshot_;
    std::vector<QString> keywordSnapshot_;
    std::array<bool, 3> held_{};
    bool restoring_ = false;
};

} // namespace orvelasrv
