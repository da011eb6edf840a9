/*
 * Copies values between the album model's lists and plain Qt lists, and waypoints between routes
 * and the GPS library. Writes that need a closing call go through one helper, Between, which pairs
 * update brackets and route locks. Adding points to a route locks it first, then fetches its
 * waypoint list, and for a bulk copy opens the list's bracket; closing runs in the reverse order.
 * Errors pass through to the caller once the brackets are closed, and items written before the
 * error are not taken back.
 */
#include "app/core/AlbumModelHelpers.h"

#include "common/base/XClasses.h"
#include "controls/dialogs/Progress.h"
#include "model/ComponentClients.h"
#include "model/OrvelaLists.h"
#include "platform/com/StdVCL.h"

const char* const SRouteHasNoWaypoints = "The route has no waypoint list.";

namespace {

// Runs Body between Open and Close; Close runs also when Body raises.
template <class O, class C, class F>
void Between(O&& Open, C&& Close, F&& Body)
{
    // Open stands outside the try: when it raises, nothing was opened and Close is not called.
    Open();
    try {
        Body();
    } catch (...) {
        // Close comes before the rethrow, so the caller sees the error with the bracket already
        // shut.
        Close();
        throw;
    }
    Close();
}

// Body inside the list's update bracket.
template <class L, class F>
void InUpdate(L* Target, F&& Body)
{
    Between([&] { Target->BeginUpdate(); }, [&] { Target->EndUpdate(); }, Body);
}

// Body while the route is locked (the answer of Lock is not looked at).
template <class F>
void Locked(IOrvelaRoute* Route, F&& Body)
{
    Between([&] { Route->Lock(); }, [&] { Route->Unlock(); }, Body);
}

ComPtr<IOrvelaWaypoints> WaypointsOf(IOrvelaRoute* Route)
{
    ComPtr<IOrvelaWaypoints> list = Route->GetWaypoints();
    // Callers can use the result without a null check, as a missing list ends here with an
    // exception.
    if (!list)
        throw Exception(QString::fromLatin1(SRouteHasNoWaypoints));
    return list;
}

// Target cleared and refilled inside its update bracket.
template <class C>
void FillStringList(const C& Source, IOrvelaStringList* Target)
{
    // Clear belongs inside the bracket too, so that emptying and refilling count as one update of
    // Target.
    InUpdate(Target, [&] {
        Target->Clear();
        for (const QString& s : Source)
            Target->Add(s);
    });
}

} // namespace

void StringListToStrings(IOrvelaStringList* Source, QStringList& Target)
{
    Target.clear();
    const int n = Source->GetCount();
    for (int i = 0; i < n; ++i)
        Target.append(Source->GetItem(i));
}

void StringsToStringList(const QStringList& Source, IOrvelaStringList* Target)
{
    FillStringList(Source, Target);
}

void StringsToIntList(const QStringList& Source, IOrvelaIntList* Target)
{
    Target->Clear();
    for (const QString& s : Source)
        Target->Add(StrToInt(s));
}

std::vector<QString> StringListToStringArray(IOrvelaStringList* Source)
{
    // The vector gets its full size at once and the loop runs to that size, so the count is asked
    // only once.
    std::vector<QString> out(size_t(Source->GetCount()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Source->GetItem(int(i));
    return out;
}

void StringArrayToStringList(const std::vector<QString>& Source, IOrvelaStringList* Target)
{
    FillStringList(Source, Target);
}

void IntegerListToIntList(const TIntegerList& Source, IOrvelaIntList* Target)
{
    Target->Clear();
    for (int i = 0; i < Source.Count(); ++i)
        Target->Add(int(Source.GetValue(i)));
}

ComPtr<IOrvelaStringList> OleStringsToStringList(IStrings* Source)
{
    if (!Source)
        return nullptr;
    ComPtr<IOrvelaStringList> list = TOrvelaStringList::Create(false, true);
    for (const QString& s : StringsOf(Source))
        list->Add(s);
    return list;
}

// ---------------------------------------------------------------------------------------
// Waypoints

void AppendGpsWaypointsToRoute(IGPSWaypoints* Source, IOrvelaRoute* Route, TProgress* Progress)
{
    Locked(Route, [&] {
        // Fetched under the lock. When the route has no list, the exception still passes through
        // Unlock.
        ComPtr<IOrvelaWaypoints> list = WaypointsOf(Route);
        InUpdate(list.Get(), [&] {
            // The count is taken once before the loop, so the copy covers the points Source had at
            // the start.
            const int32_t n = Source->Get_Count();
            for (int32_t i = 0; i < n; ++i) {
                ComPtr<IGPSWaypoint> point = Source->Get_Waypoint(i);
                list->Add(point->Get_Identifier(), point->Get_Comment(), point->Get_Latitude(),
                          point->Get_Longitude(), double(point->Get_Altitude()), point->Get_Time());
                if (Progress)
                    Progress->StepIt(Progress->BarCount());
            }
        });
    });
}

void AppendRouteWaypointsToGps(IOrvelaRoute* Route, IGPSWaypoints* Target, TProgress* Progress)
{
    ComPtr<IOrvelaWaypoints> list = Route->GetWaypoints();
    // Here a route without a waypoint list counts as empty and nothing is copied, unlike the
    // writing functions, which raise an error.
    const int n = list ? list->GetCount() : 0;
    for (int i = 0; i < n; ++i) {
        // Declared inside the loop so that no value of the previous point can carry over into the
        // next.
        QString name, comment;
        double latitude = 0, longitude = 0, altitude = 0;
        TDateTime date = 0;
        list->GetWaypoint(i, name, comment, latitude, longitude, altitude, date);
        ComPtr<IGPSWaypoint> point = CoGPSWaypoint::Create();
        point->Set_Identifier(name);
        point->Set_Comment(comment);
        point->Set_Time(date);
        point->Set_Latitude(latitude);
        point->Set_Longitude(longitude);
        // The GPS library takes altitude in single precision, so about seven significant digits
        // survive; latitude and longitude stay double.
        point->Set_Altitude(float(altitude));
        Target->Add(point.Get());
        if (Progress)
            Progress->StepIt(1);
    }
}

void ReplaceGpsWaypointsByRoute(IOrvelaRoute* Route, IGPSWaypoints* Target, TProgress* Progress)
{
    // Target is emptied before the route is read, so a route without points leaves it empty.
    Target->Clear();
    AppendRouteWaypointsToGps(Route, Target, Progress);
}

void AddManualWaypoint(IOrvelaRoute* Route, int Index, double Latitude, double Longitude)
{
    Locked(Route, [&] {
        WaypointsOf(Route)->Insert(Index, QString(), QStringLiteral("manual"), Latitude, Longitude, 0, LocalNow());
    });
}
