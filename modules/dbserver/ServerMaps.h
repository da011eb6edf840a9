#pragma once
// The maps of a server album. A map record names a description file and its
// configuration; a map's own files (tiles, the description) live in a folder entry of the
// album's file cache, fetched when the server's file date is newer than the entry's stamp
// (several files side by side, each on a worker thread with a transfer of its own) and
// uploaded one form per file when the map is stored. Maps record no undo operations.

#include "modules/dbserver/ServerAlbumObjects.h"
#include "modules/dbserver/ServerPortTypes.h"
#include "modules/dbserver/ServerServices.h"

#include <functional>

namespace platform::net {
class HttpClient;
}

namespace orvelasrv {

struct TMapKind {
    using Record = orvelasoap::MapPar;
    using Port = orvelasoap::MapsServiceIF;
    static Port& PortOf(orvelasoap::ServerServices& S) { return S.Maps(); }
    static constexpr uint8_t UndoKind = 0;
};

// Downloads each (Url, Target) pair side by side, at most Threads at a time, every one on
// a transfer of its own set up like Model. Each target is written through a temporary file
// beside it; only when all succeeded are the temporary files renamed over their targets,
// else they are removed and the first failure (the transfer's text) is raised. Progress is
// called on the calling thread with the number of finished files; its false cancels: the
// running transfers are aborted, nothing is kept and EAbort is raised.
void DownloadAll(const platform::net::HttpClient& Model, const std::vector<std::pair<QString, QString>>& Files,
                 int Threads, const std::function<bool(int Done, int Total)>& Progress = {});

class TOrvelaMapsSrv : public TSrvCollection<IOrvelaMaps, IOrvelaMap, int64_t> {
public:
    explicit TOrvelaMapsSrv(TDatabaseRef Db) : TSrvCollection(std::move(Db), {}, 0) {}
    ComPtr<IOrvelaMaps> Clone(WordBool CopyFilter) override { return CloneCollection(CopyFilter); }
    ComPtr<IOrvelaMap> Add() override { return AddObject(); }
    ComPtr<IOrvelaMap> AddWithIdentifier(const Guid& Identifier) override
    {
        return AddObjectWithIdentifier(Identifier, false);
    }

protected:
    std::vector<int64_t> List(IOrvelaFilter* Filter) override;
    int64_t One(int64_t Id) override { return Id; }
    ComPtr<IOrvelaMap> Make(int64_t& Id) override;
    ComPtr<IOrvelaMap> CreateOnServer(const QString& Uuid) override;
    ComPtr<IOrvelaMaps> CloneFresh() override { return ComPtr<IOrvelaMaps>(new TOrvelaMapsSrv(Db().Counted())); }
};

class TOrvelaMapSrv : public TSrvObject<IOrvelaMap, TMapKind> {
public:
    TOrvelaMapSrv(TDatabaseRef Db, orvelasoap::MapPar R, uint32_t Locks) : TSrvObject(std::move(Db), std::move(R), Locks) {}
    ~TOrvelaMapSrv() override;

    Variant GetOption(const QString& Name) override;
    void SetOption(const QString& Name, const Variant& Value) override;
    Variant GetAttribute(const QString& Name) override;
    void SetAttribute(const QString& Name, const Variant& Value) override;
    QString GetMapFile() override { return record_.mapFile; }
    QString GetMapConfig() override;
    QString GetFilesFolder() override;
    WordBool IsRelative() override { return ToWordBool(record_.relative); }
    WordBool HasScope() override { return ToWordBool(record_.hasScope); }
    TDateTime GetFirstDay() override { return record_.firstDay.value_or(0); }
    TDateTime GetLastDay() override { return record_.lastDay.value_or(0); }
    void Delete() override;
    void Complete() override;
    void SetMapFile(const QString& MapFile, const QString& MapConfig, IOrvelaStringList* Files) override;
    void SetScope(WordBool HasScope, TDateTime FirstDay, TDateTime LastDay) override;

    QString CacheKey() const { return record_.uuid; }
    bool HoldsFolder() const { return held_; }

private:
    // Fetches the map's files by the server's file date; answers the files folder.
    QString FetchFiles();
    void GiveUp();

    bool held_ = false;
};

} // namespace orvelasrv
