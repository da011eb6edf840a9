#pragma once
// The packed record lists of the category trees and route waypoints: an int32 count, then
// the records in the server's order. A list that ends early raises the listing's read
// error; nothing is trusted of the count but the loop.

#include "modules/dbserver/ServerSoapTypes.h"

#include <QByteArray>

#include <vector>

namespace orvelasoap {

// id, uuid, modified, flags, name, description, parentId; routes add their download and
// upload addresses, projects their same-bounding flag.
std::vector<FolderPar> DecodeFolderList(const QByteArray& Bytes);
std::vector<ThemePar> DecodeThemeList(const QByteArray& Bytes);
std::vector<RoutePar> DecodeRouteList(const QByteArray& Bytes);
std::vector<ProjectPar> DecodeProjectList(const QByteArray& Bytes);

// id, name, comment, latitude, longitude, altitude, position date (NaN when absent).
std::vector<WaypointPar> DecodeWaypointList(const QByteArray& Bytes);
QByteArray EncodeWaypointList(const std::vector<WaypointPar>& Waypoints);

} // namespace orvelasoap
