#pragma once
// The four category trees of a server album (folders, themes, routes, projects): a
// collection fetches every matching record in one exchange as a packed list and hands out
// ready objects; an object answers from its record and sends each change at once. Parent
// restricts a collection: Unassigned places none, Null asks for the roots, an id for that
// object's children.

#include "modules/dbserver/ServerAlbumObjects.h"

namespace orvelasrv {

ComPtr<IOrvelaFolders> MakeFoldersSrv(TDatabaseRef Db, const Variant& Parent = Variant());
ComPtr<IOrvelaTags> MakeTagsSrv(TDatabaseRef Db, const Variant& Parent = Variant());
ComPtr<IOrvelaRoutes> MakeRoutesSrv(TDatabaseRef Db, const Variant& Parent = Variant());
ComPtr<IOrvelaProjects> MakeProjectsSrv(TDatabaseRef Db, const Variant& Parent = Variant());

} // namespace orvelasrv
