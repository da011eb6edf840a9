#pragma once
// The album window's commands on the waypoints of routes (read, reduce, delete, save,
// merge routes, the maps of a project) and the coordinate calculation that gives pictures
// positions from the current route's track by time. The work is done on the window's logic;
// what only the form can do is asked of the organize host.

#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

class IAlbumOrganizeHost;
class TAlbumFormLogic;

extern const char* const SCalcCoordsCaption;      // "Calculate coordinates"
extern const char* const SCalcCoordsNeedsPosition; // the automatic method without a positioned picture
extern const char* const SRouteWithoutWaypoints;  // the manual method on a route without timed waypoints
extern const char* const SOutsideTrack;           // a picture too far from the track's time span
extern const char* const SMergeRoutesCaption;     // "Routen zusammenführen"
extern const char* const SNotARouteTarget;        // "To current route" without a current route

class TAlbumWaypointCommands {
public:
    TAlbumWaypointCommands(TAlbumFormLogic& Logic, IAlbumOrganizeHost& Host) : logic_(Logic), host_(Host) {}

    // "Calculate coordinates..."; FromPicturePopup presets "only selected".
    void CalcCoords(bool FromPicturePopup);
    // FromPopup: the command came from the organize context menu and works on its node.
    void ReadWaypoints(bool FromPopup);
    void ReduceWaypoints();
    void ClearWaypoints();
    void SaveWaypoints(bool FromPopup);
    void MergeRoutes(bool FromPopup);
    void ProjectMaps();

private:
    ComPtr<IOrvelaRoute> CurrentRoute();
    void MergeChildRoutes(IOrvelaRoutes* Routes, IOrvelaWaypoints* Target, int TargetId, QStringList& Log);
    TAlbumFormLogic& logic_;
    IAlbumOrganizeHost& host_;
};
