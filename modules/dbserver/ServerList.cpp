/*
 * Holds a reference to each server for as long as its use count lasts, which keeps the connection
 * behind it alive. The release methods turn a server or connection into an index and share one
 * routine that counts down and removes the entry at zero. A failed lookup gives -1, which that
 * routine ignores.
 */
#include "modules/dbserver/ServerList.h"

#include "modules/dbserver/ServerConnection.h"

namespace orvelasrv {

void TServerList::Add(IOrvelaServer* Server, TOrvelaServerSrv* Connection)
{
    auto e = std::make_unique<TServerEntry>();
    e->Server = ComPtr<IOrvelaServer>(Server);
    e->Connection = Connection;
    entries_.push_back(std::move(e));
}

void TServerList::Release(int Index)
{
    if (Index < 0)
        return;
    if (--entries_[size_t(Index)]->UseCount > 0)
        return;
    // Out of the list first: the last release of the connection may call back here.
    std::unique_ptr<TServerEntry> gone = std::move(entries_[size_t(Index)]);
    entries_.erase(entries_.begin() + Index);
    gone.reset();
}

void TServerList::ReleaseServer(IOrvelaServer* Server) { Release(IndexOfServer(Server)); }
void TServerList::ReleaseConnection(TOrvelaServerSrv* Connection) { Release(IndexOfConnection(Connection)); }

TOrvelaServerSrv* TServerList::GetConnection(IOrvelaServer* Server) const
{
    const int i = IndexOfServer(Server);
    return i < 0 ? nullptr : entries_[size_t(i)]->Connection;
}

// A null Server matches no entry, so looking up or releasing null ends in -1 and changes nothing.
int TServerList::IndexOfServer(IOrvelaServer* Server) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (Server && entries_[i]->Server.Get() == Server)
            return int(i);
    return -1;
}

int TServerList::IndexOfConnection(TOrvelaServerSrv* Connection) const
{
    for (size_t i = 0; i < entries_.size(); ++i)
        if (Connection && entries_[i]->Connection == Connection)
            return int(i);
    return -1;
}

void TServerList::Clear()
{
    while (!entries_.empty()) {
        // As in Release, the entry leaves the list before it is destroyed, so a call back from
        // there finds the list whole.
        std::unique_ptr<TServerEntry> gone = std::move(entries_.back());
        entries_.pop_back();
    }
}

TServerList& ServerList()
{
    static TServerList list;
    return list;
}

} // namespace orvelasrv
