#pragma once
// The host's busy cursor around a long exchange on the main thread (a whole tree or route).

#include "modules/dbserver/ServerConnection.h"

namespace orvelasrv {

class TBusyCursor {
public:
    explicit TBusyCursor(TOrvelaServerSrv* Connection) : client_(Connection ? Connection->Client() : nullptr)
    {
        if (client_)
            client_->BeginBusy();
    }
    ~TBusyCursor()
    {
        if (client_)
            client_->EndBusy();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    IOrvelaClient* client_;
};

} // namespace orvelasrv
