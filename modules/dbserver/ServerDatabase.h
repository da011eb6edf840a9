#pragma once
// One open server album, handed to the host as IOrvelaDatabase: the album record with its
// options and attributes, the rights lists, searches, the album's file cache, and the
// services every album object of the album calls (read-only check, after-change hook, undo
// hooks, the cache and the connection).

#include "modules/dbserver/ServerAccounts.h"
#include "modules/dbserver/ServerSoapTypes.h"
#include "model/OrvelaIntf.h"
#include "platform/com/ComObject.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvelasrv {

class TFileCache;
class TOrvelaServerSrv;
}
namespace orvelasoap {
class ServerServices;
}
namespace orvelasrv {

// The limit of an album's file cache for the descriptor's "CacheSize" (megabytes): below 1
// the default of 132907008 bytes.
int64_t CacheLimitBytes(int CacheSize);

class TOrvelaDatabaseSrv : public TComObject<IOrvelaDatabase> {
public:
    // Opens AlbumId on the connection; a failure is logged and raised.
    TOrvelaDatabaseSrv(TOrvelaServerSrv* Connection, QString& ErrorText, IOrvelaUndo* Undo, bool ReadOnly, int AlbumId);
    ~TOrvelaDatabaseSrv() override;

    // IOrvelaDatabase
    uint8_t GetDatabaseKind() override { return 3; }
    ComPtr<IOrvelaServer> GetServer() override;
    int GetCapabilities() override { return 0; }
    WordBool NeedsUpgrade() override { return WordFalse; }
    QString GetIdentifier() override;
    int GetAlbumId() override { return albumId_; }
    QString GetFileName() override;
    WordBool IsReadOnly() override { return ToWordBool(readOnly_); }
    ComPtr<IOrvelaUndo> GetUndo() override { return undo_; }
    QString GetDirectory(uint8_t Kind) override;
    void SetDirectory(uint8_t Kind, const QString& Path) override;
    Variant GetOption(const QString& Name) override;
    void SetOption(const QString& Name, const Variant& Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    ComPtr<IOrvelaMaps> GetMaps() override;
    ComPtr<IOrvelaMedia> GetMedia() override;
    ComPtr<IOrvelaFolders> GetFolders() override;
    ComPtr<IOrvelaTags> GetTags() override;
    ComPtr<IOrvelaRoutes> GetRoutes() override;
    ComPtr<IOrvelaProjects> GetProjects() override;
    ComPtr<IOrvelaPictures> GetPictures() override;
    ComPtr<IOrvelaPictures> GetDeletedPictures() override;
    ComPtr<IOrvelaCompositions> GetCompositions() override;
    ComPtr<IOrvelaTrustees> GetTrustees() override;
    ComPtr<IOrvelaTrustees> GetFolderTrustees() override;
    ComPtr<IOrvelaTrustees> GetPictureTrustees() override;
    ComPtr<IOrvelaTrustees> GetTagTrustees() override;
    ComPtr<IOrvelaTrustees> GetRouteTrustees() override;
    ComPtr<IOrvelaTrustees> GetProjectTrustees() override;
    ComPtr<IOrvelaSavedSearches> GetSavedSearches() override;
    void UpgradeSchema() override {}
    void Close() override;
    WordBool Search(IOrvelaSearchOptions* Options) override;
    WordBool HasSearchResult() override;
    void ClearSearchResult() override;
    WordBool IsInSearchResult(int PictureId) override;
    void ClearLastAdded() override;
    WordBool IsDeletedObject(const Guid& Identifier, TDateTime& DeleteTime) override;
    WordBool Lock() override;
    void Unlock() override;
    void BeginUpdate() override {}
    void EndUpdate() override {}
    WordBool HasRightsOnAnyFolder(int Right) override;

    // Services of the album objects.
    void CheckWritable() const;
    void AfterChange() const { CheckWritable(); }
    void RecordUndo(uint8_t Kind, uint8_t Operation, IUnknown* Object, const Variant& Value = Variant());
    void BeginUndoCompound(uint8_t Kind, uint8_t Operation);
    void EndUndoCompound();
    // Null after Close.
    TFileCache* Cache() const { return cache_.get(); }
    TOrvelaServerSrv* Connection() const { return connection_; }
    int64_t Session() const;
    orvelasoap::ServerServices& Services() const;
    // Runs Body under the connection's exception filter.
    template <class Body>
    auto Run(Body&& B) -> decltype(B());
    const orvelasoap::AlbumPar& Record() const { return record_; }
    bool Closed() const { return closed_; }
    int LockCount() const { return locks_; }

private:
    ComPtr<IOrvelaTrustees> AlbumWide(int16_t Code);
    void DoClose();

    int albumId_;
    TOrvelaServerSrv* connection_;
    std::optional<TServerRef> hold_; // keeps the connection object until this one goes
    ComPtr<IOrvelaUndo> undo_;
    bool readOnly_;
    orvelasoap::AlbumPar record_;
    ComPtr<TOrvelaTrusteesSrv> trustees_;
    std::map<int16_t, ComPtr<TOrvelaTrusteesSrv>> albumWide_;
    ComPtr<IOrvelaPictures> pictures_, deletedPictures_;
    ComPtr<IOrvelaMaps> maps_;
    std::optional<std::vector<int64_t>> searchResult_; // sorted
    std::unique_ptr<TFileCache> cache_;
    // The category, presentation and saved-search collections, made on first request.
    ComPtr<IOrvelaFolders> folders_;
    ComPtr<IOrvelaTags> tags_;
    ComPtr<IOrvelaRoutes> routes_;
    ComPtr<IOrvelaProjects> projects_;
    ComPtr<IOrvelaCompositions> compositions_;
    ComPtr<IOrvelaSavedSearches> savedSearches_;
    int locks_ = 0;
    bool closed_ = false;
};

} // namespace orvelasrv

#include "modules/dbserver/ServerConnection.h"

template <class Body>
auto orvelasrv::TOrvelaDatabaseSrv::Run(Body&& B) -> decltype(B())
{
    return connection_->Run(std::forward<Body>(B));
}
