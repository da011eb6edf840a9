#pragma once
// The dialogs of the album window's waypoint, route and coordinate commands: "Calculate
// coordinates", "Reduce waypoints", "Read Waypoints" and the maps of a project. The program
// installs its own dialogs here; tests install recording doubles.

#include "model/OrvelaIntf.h"
#include "platform/rtl/SysUtils.h"

#include <QString>

#include <memory>

class QWidget;

// What "Calculate coordinates" is preset with and answers.
struct TCalcCoordsChoice {
    bool SelectedOnly = false;                  // rbPicturesSelected, else rbPicturesAll
    bool Automatic = true;                      // rbMethodAutomatic, else rbMethodManual
    QString ManualText = QStringLiteral("+00:00:00");
    TDateTime Offset = 0;                       // the manual text in days, set on OK
};

// "Read Waypoints" after OK: the user's choice and the checked items of the source, which
// the dialog copies into album routes on request.
class IReadWaypointsResult {
public:
    virtual ~IReadWaypointsResult() = default;
    virtual bool AsNewRoute() = 0;       // btnNewRoute, else btnCurrentRoute
    virtual int CheckedCount() = 0;
    virtual QString SourceName() = 0;    // the file's name without its folder, or the receiver's
    // Appends the points of checked item Index (-1: all checked items, one after the other)
    // to the locked route.
    virtual void TransferCheckedData(int Index, IOrvelaRoute* Route) = 0;
};

class IWaypointDialogs {
public:
    virtual ~IWaypointDialogs() = default;
    // True on OK; a manual text that is not a valid "±hh:mm:ss" keeps the dialog open.
    virtual bool CalcCoords(QWidget* Owner, TCalcCoordsChoice& Choice) = 0;
    // "Keep every [Step]th waypoint": 2 to Max; true on OK.
    virtual bool ReduceWaypoints(QWidget* Owner, int Max, int& Step) = 0;
    // Null when cancelled. CurrentRoute: the current category is a route object.
    virtual std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget* Owner, bool CurrentRoute) = 0;
};

// The installed dialogs; the program's own until another is installed.
IWaypointDialogs& GetWaypointDialogs();
// Installs dialogs (none: the program's own again) and answers the previous ones; the
// caller keeps ownership.
IWaypointDialogs* SetWaypointDialogs(IWaypointDialogs* Dialogs);
