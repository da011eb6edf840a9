#pragma once
// The saved searches of a server album (search masks on the server): listed by id, each
// loaded as the album model's search options when the enumeration reaches it.

#include "modules/dbserver/ServerAlbumObjects.h"

namespace orvelasrv {

ComPtr<IOrvelaSavedSearches> MakeSavedSearchesSrv(TDatabaseRef Db);

} // namespace orvelasrv
