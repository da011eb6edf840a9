#pragma once
// The waypoint list of one route of a server album: loaded in one exchange, read from
// memory with a bounding box of its own; single changes go to the server at once, changes
// inside BeginUpdate/EndUpdate as one replacement of the whole list.

#include "modules/dbserver/ServerAlbumObjects.h"

namespace orvelasrv {

// Loads the route's list; raises what the server raises.
ComPtr<IOrvelaWaypoints> MakeWaypointsSrv(TDatabaseRef Db, int RouteId);

} // namespace orvelasrv
