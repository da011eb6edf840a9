#pragma once
// The presentations of a server album with their items and the module configurations of
// both. The album's default presentation is never enumerated; it is looked up (and made,
// locked, on first request) by GetDefaultEntry.

#include "modules/dbserver/ServerAlbumObjects.h"

namespace orvelasrv {

ComPtr<IOrvelaCompositions> MakeCompositionsSrv(TDatabaseRef Db);

} // namespace orvelasrv
