#pragma once
// Small services over the album model: converters between its value lists and plain Qt
// lists, and copying waypoints between a waypoint list of the GPS library and a route of
// the album. Errors of the lists and of the GPS library reach the caller.

#include "model/KartivaGPSIntf.h"
#include "model/OrvelaIntf.h"

#include <QString>
#include <QStringList>

#include <vector>

class IStrings;
class TIntegerList;
class TProgress;

// Target is cleared and receives every item in order.
void StringListToStrings(IOrvelaStringList* Source, QStringList& Target);
// Inside one update bracket of Target (closed also on failure).
void StringsToStringList(const QStringList& Source, IOrvelaStringList* Target);
// A string that is no integer raises EConvertError; Target keeps the values added so far.
void StringsToIntList(const QStringList& Source, IOrvelaIntList* Target);
std::vector<QString> StringListToStringArray(IOrvelaStringList* Source);
// Inside one update bracket of Target (closed also on failure).
void StringArrayToStringList(const std::vector<QString>& Source, IOrvelaStringList* Target);
void IntegerListToIntList(const TIntegerList& Source, IOrvelaIntList* Target);
// None in gives none out; otherwise a new unsorted list that keeps duplicates.
ComPtr<IOrvelaStringList> OleStringsToStringList(IStrings* Source);

// Appends every point of Source to the route's waypoints: the route locked and its list in
// one update bracket, both closed again also when a call fails. After each point the
// progress, when given, steps its last visible bar.
void AppendGpsWaypointsToRoute(IGPSWaypoints* Source, IOrvelaRoute* Route, TProgress* Progress);
// Appends a new GPS waypoint (made by the GPS library) per route waypoint, in order,
// stepping bar 1 of the progress after each.
void AppendRouteWaypointsToGps(IOrvelaRoute* Route, IGPSWaypoints* Target, TProgress* Progress);
// Clears Target, then AppendRouteWaypointsToGps.
void ReplaceGpsWaypointsByRoute(IOrvelaRoute* Route, IGPSWaypoints* Target, TProgress* Progress);
// Inserts at Index, with the route locked, a waypoint placed by hand: no name, the comment
// "manual", altitude 0 and the current local date and time.
void AddManualWaypoint(IOrvelaRoute* Route, int Index, double Latitude, double Longitude);

// The error raised when a route has no waypoint list (a route not stored yet).
extern const char* const SRouteHasNoWaypoints; // "The route has no waypoint list."
