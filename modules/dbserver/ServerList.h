#pragma once
// The module-wide list of the connections the module made, with a use count each. An album
// opened on a connection relies on its entry to keep the connection alive.

#include "model/OrvelaIntf.h"

#include <memory>
#include <vector>

namespace orvelasrv {

class TOrvelaServerSrv;

class TServerList {
public:
    struct TServerEntry {
        ComPtr<IOrvelaServer> Server;
        TOrvelaServerSrv* Connection = nullptr;
        int UseCount = 1;
    };

    void Add(IOrvelaServer* Server, TOrvelaServerSrv* Connection);
    // One use less; the entry (and its reference) goes at zero. Unknown servers: nothing.
    void ReleaseServer(IOrvelaServer* Server);
    void ReleaseConnection(TOrvelaServerSrv* Connection);
    TOrvelaServerSrv* GetConnection(IOrvelaServer* Server) const;
    int IndexOfServer(IOrvelaServer* Server) const;
    int IndexOfConnection(TOrvelaServerSrv* Connection) const;
    int Count() const { return int(entries_.size()); }
    const TServerEntry& Entry(int Index) const { return *entries_[size_t(Index)]; }
    void Clear();

private:
    void Release(int Index);
    std::vector<std::unique_ptr<TServerEntry>> entries_;
};

// The one list of the loaded module.
TServerList& ServerList();

} // namespace orvelasrv
