/*
 * Checks the helpers that convert between Qt string collections and album list objects, and those
 * that copy points between a GPS waypoint collection and a route. In-memory doubles stand on both
 * sides; they store what they receive and log selected calls, so a test can compare the order of
 * lock, update bracket and change along with the data. A route double writes its lock entries into
 * its waypoint list's log, which gives one sequence for both objects. Settable fail points make a
 * double raise halfway, to show what is closed and what remains. Writing to the GPS side needs the
 * waypoint class registered first.
 */
#include "app/core/AlbumModelHelpers.h"

#include "common/base/XClasses.h"
#include "controls/dialogs/Progress.h"
#include "model/OrvelaLists.h"
#include "model/tests/support/AlbumStubs.h"
#include "model/tests/support/ListHelpers.h"
#include "platform/com/ComObj.h"
#include "platform/com/StdVCL.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Copies the list by index into a QStringList, so that one comparison covers count, order and
// duplicates together.
QStringList ItemsOf(IOrvelaStringList* list)
{
    QStringList out;
    for (int i = 0; i < list->GetCount(); ++i)
        out << list->GetItem(i);
    return out;
}

// The calls a list receives, to see its update brackets.
class TCountingStringList : public TOrvelaStringList {
public:
    // With these arguments the list keeps insertion order and duplicates: b, a, b comes back
    // unchanged in the first test.
    TCountingStringList() : TOrvelaStringList(false, true) {}
    void BeginUpdate() override
    {
        // The call is logged and then forwarded. Without the forward, UpdateCount() would stay at
        // 0 and could not show an unbalanced bracket.
        Calls << "begin";
        TOrvelaStringList::BeginUpdate();
    }
    void EndUpdate() override
    {
        Calls << "end";
        TOrvelaStringList::EndUpdate();
    }
    void Add(const QString& Value) override
    {
        // Raising before the base call keeps the refused value out of the list: adding 1, x, 3
        // with FailOn "x" leaves just 1. Add itself is not logged, so Calls shows the bracket
        // alone.
        if (Value == FailOn)
            throw Exception("list full");
        TOrvelaStringList::Add(Value);
    }
    // A line break is a value that no test adds, so Add does not fail until a test sets something
    // else. An empty default would refuse empty strings.
    QString FailOn = "\n";
    QStringList Calls;
};

// ---------------------------------------------------------------------------------------
// GPS library and album doubles

class TFakeGpsWaypoint : public TAutoObject<IGPSWaypoint> {
public:
    QString Get_Identifier() override { return Identifier; }
    void Set_Identifier(const QString& V) override { Identifier = V; }
    QString Get_Comment() override { return Comment; }
    void Set_Comment(const QString& V) override { Comment = V; }
    TDateTime Get_Time() override { return Time; }
    void Set_Time(TDateTime V) override { Time = V; }
    double Get_Latitude() override { return Latitude; }
    void Set_Latitude(double V) override { Latitude = V; }
    double Get_Longitude() override { return Longitude; }
    void Set_Longitude(double V) override { Longitude = V; }
    float Get_Altitude() override { return Altitude; }
    void Set_Altitude(float V) override { Altitude = V; }
    float Get_Depth() override { return Depth; }
    void Set_Depth(float V) override { Depth = V; }
    bool Get_NewTrack() override { return NewTrack; }
    void Set_NewTrack(bool V) override { NewTrack = V; }

    QString Identifier, Comment;
    TDateTime Time = 0;
    double Latitude = 0, Longitude = 0;
    // NaN marks altitude and depth as not set, which 0 could not do since it is a valid height.
    // NaN compares unequal even to itself, so tests must use std::isnan.
    float Altitude = std::nanf(""), Depth = std::nanf("");
    bool NewTrack = false;
};

// Builds a point with depth and track flag left at their defaults. The comment is derived from the
// name ("A" gives "A comment"), so a mix-up of the two texts would show.
ComPtr<TFakeGpsWaypoint> GpsPoint(const QString& name, double lat, double lon, float alt, TDateTime time)
{
    ComPtr<TFakeGpsWaypoint> p(new TFakeGpsWaypoint);
    p->Identifier = name;
    p->Comment = name + " comment";
    p->Latitude = lat;
    p->Longitude = lon;
    p->Altitude = alt;
    p->Time = time;
    return p;
}

// A waypoint list of the GPS library; reading the point at FailAt raises.
class TFakeGpsWaypoints : public TAutoObject<IGPSWaypoints> {
public:
    int32_t Get_Count() override { return int32_t(Points.size()); }
    ComPtr<IGPSWaypoint> Get_Waypoint(int32_t Index) override
    {
        // The failure comes before the access, so the points before FailAt have already been
        // handed out when it raises.
        if (Index == FailAt)
            throw EOleException(QStringLiteral("Receiver gone"), E_FAIL, QStringLiteral("KartivaGPS.GPSWaypoints"));
        return Points.at(Index);
    }
    void Set_Waypoint(int32_t Index, IGPSWaypoint* Value) override { Points[Index] = ComPtr<IGPSWaypoint>(Value); }
    void Add(IGPSWaypoint* Item) override
    {
        // Of the changing calls, Add and Clear are the ones logged; points a test puts straight
        // into Points leave no entry.
        Calls << "add";
        Points.push_back(ComPtr<IGPSWaypoint>(Item));
    }
    void Insert(int32_t Index, IGPSWaypoint* Item) override
    {
        Points.insert(Points.begin() + Index, ComPtr<IGPSWaypoint>(Item));
    }
    void delete_(int32_t Index) override { Points.erase(Points.begin() + Index); }
    void Clear() override
    {
        Calls << "clear";
        Points.clear();
    }
    void Assign_(IGPSWaypoints*) override { StubCalled("IGPSWaypoints.Assign_"); }

    std::vector<ComPtr<IGPSWaypoint>> Points;
    // -1 matches no valid index, so reading works until a test sets a position.
    int FailAt = -1;
    QStringList Calls;
};

// The points are built from brace lists, so the field order here must match the argument order
// used in Add, Insert and the tests. Altitude is a double, while the GPS interface carries a
// float.
struct TRoutePoint {
    QString Name, Comment;
    double Latitude, Longitude, Altitude;
    TDateTime Date;
};

// A route's waypoints that record their brackets; adding the point named FailOn raises.
class TRecordingWaypoints : public TStubOrvelaWaypoints {
public:
    int GetCount() override { return int(Points.size()); }
    void GetWaypoint(int Index, QString& Name, QString& Comment, double& Latitude, double& Longitude,
                     double& Altitude, TDateTime& PositionDate) override
    {
        const TRoutePoint& p = Points.at(Index);
        Name = p.Name, Comment = p.Comment, Latitude = p.Latitude, Longitude = p.Longitude, Altitude = p.Altitude,
        PositionDate = p.Date;
    }
    void Add(const QString& Name, const QString& Comment, double Latitude, double Longitude, double Altitude,
             TDateTime PositionDate) override
    {
        // Raises before both the log entry and the store, so a refused point leaves no trace: A,
        // then a refused B, gives "add A" followed directly by "end".
        if (Name == FailOn)
            throw Exception("Album is read-only");
        Calls << "add " + Name;
        Points.push_back({Name, Comment, Latitude, Longitude, Altitude, PositionDate});
    }
    void Insert(int Index, const QString& Name, const QString& Comment, double Latitude, double Longitude,
                double Altitude, TDateTime PositionDate) override
    {
        // An index equal to the size is accepted and appends. A larger one raises before anything
        // is logged: index 5 in an empty list leaves no "insert 5" entry.
        if (Index > int(Points.size()))
            throw Exception("List index out of bounds");
        Calls << QString("insert %1").arg(Index);
        Points.insert(Points.begin() + Index, {Name, Comment, Latitude, Longitude, Altitude, PositionDate});
    }
    // The bracket is just logged, not counted; the tests judge its balance from the sequence in
    // Calls.
    void BeginUpdate() override { Calls << "begin"; }
    void EndUpdate() override { Calls << "end"; }

    std::vector<TRoutePoint> Points;
    QStringList Calls;
    QString FailOn = "\n";
};

// A route whose Lock and Unlock write to the log of its waypoint list, so the tests can see that
// the lock encloses the update bracket.
class TRecordingRoute : public TStubOrvelaRoute {
public:
    TRecordingRoute() : Waypoints(new TRecordingWaypoints) {}
    ComPtr<IOrvelaWaypoints> GetWaypoints() override
    {
        // With HasList off the caller gets an empty pointer, but the Waypoints object stays alive
        // so that lock and unlock can still be logged.
        return HasList ? ComPtr<IOrvelaWaypoints>(Waypoints) : ComPtr<IOrvelaWaypoints>();
    }
    WordBool Lock() override
    {
        Waypoints->Calls << "lock";
        return 0; // a local album: never looked at
    }
    void Unlock() override { Waypoints->Calls << "unlock"; }

    ComPtr<TRecordingWaypoints> Waypoints;
    bool HasList = true;
};

// Registers the GPS library's waypoint class for the life of the object.
class TGpsWaypointClass {
public:
    // The factory's callback makes a new fake for each request, so points created through the
    // class id do not share state.
    TGpsWaypointClass()
    {
        TComClassInfo info;
        info.ClassId = CLSID_GPSWaypoint;
        ComPtr<TComObjectFactory> factory(new TComObjectFactory(info, [] {
            // QueryInterface returns a counted reference, which unk takes over through
            // ReleaseAndGetAddressOf and passes on to the caller.
            ComPtr<IUnknown> unk;
            (new TFakeGpsWaypoint)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unk.ReleaseAndGetAddressOf()));
            return unk;
        }));
        cookie_ = CoRegisterClassObject(info, factory.Get());
    }
    // Revoking by the stored cookie ends the registration with the test. One left behind could
    // give the test for an unregistered library a class to find.
    ~TGpsWaypointClass() { CoRevokeClassObject(cookie_); }

private:
    uint32_t cookie_;
};

} // namespace

// Every conversion into a list replaces its contents, and a failure midway does not bring the old
// contents back.
TEST(AlbumModelHelpersTest, StringListConverters)
{
    ComPtr<TCountingStringList> list(new TCountingStringList);
    list->Add("old");
    StringsToStringList({"b", "a", "b"}, list.Get());
    EXPECT_EQ(ItemsOf(list.Get()), (QStringList{"b", "a", "b"}));
    // One bracket encloses the whole refill, not one per item.
    EXPECT_EQ(list->Calls, (QStringList{"begin", "end"}));

    // A failing Add still closes the bracket; the list keeps what was added.
    list->Calls.clear();
    list->FailOn = "x";
    // "1" is added, "x" raises and "3" is not reached. The former b, a, b is already gone by then.
    EXPECT_EQ(testsupport::ErrorOf([&] { StringsToStringList({"1", "x", "3"}, list.Get()); }), "list full");
    EXPECT_EQ(list->Calls, (QStringList{"begin", "end"}));
    EXPECT_EQ(list->UpdateCount(), 0);
    EXPECT_EQ(ItemsOf(list.Get()), QStringList{"1"});
    // Calls still holds earlier entries here, so the balance is read from the update count
    // instead.
    EXPECT_EQ(testsupport::ErrorOf([&] { StringArrayToStringList({"x"}, list.Get()); }), "list full");
    EXPECT_EQ(list->UpdateCount(), 0);
    list->FailOn = "\n";

    StringArrayToStringList({"p", "q"}, list.Get());
    QStringList strings{"stale"};
    StringListToStrings(list.Get(), strings);
    EXPECT_EQ(strings, (QStringList{"p", "q"}));
    EXPECT_EQ(StringListToStringArray(list.Get()), (std::vector<QString>{"p", "q"}));
    StringArrayToStringList({}, list.Get());
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_TRUE(StringListToStringArray(list.Get()).empty());

    // A null source gives a null result, whereas an empty collection gives a real list with no
    // items. Callers can tell the two apart.
    EXPECT_FALSE(OleStringsToStringList(nullptr));
    ComPtr<IOrvelaStringList> empty = OleStringsToStringList(TStringsAdapter::Copy({}).Get());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetCount(), 0);
    ComPtr<IOrvelaStringList> ole = OleStringsToStringList(TStringsAdapter::Copy({"Zeta", "alpha", "Zeta"}).Get());
    EXPECT_EQ(ItemsOf(ole.Get()), (QStringList{"Zeta", "alpha", "Zeta"})); // not sorted, duplicates kept
}

TEST(AlbumModelHelpersTest, IntegerListConverters)
{
    ComPtr<TOrvelaIntList> ints = TOrvelaIntList::Create();
    ints->Add(99);
    // Numbers are read by Pascal rules: a leading blank is accepted and $ starts a hexadecimal
    // number, so $1F is 1 * 16 + 15 = 31.
    StringsToIntList({"3", " -7", "$1F"}, ints.Get());
    EXPECT_EQ(Items(ints.Get()), (std::vector<int>{3, -7, 31}));
    EXPECT_EQ(testsupport::ErrorOf([&] { StringsToIntList({"1", "2x", "3"}, ints.Get()); }),
              "'2x' is not a valid integer value");
    // The values before the bad one stay, as with strings: 1 was converted and added before 2x
    // raised.
    EXPECT_EQ(Items(ints.Get()), std::vector<int>{1});

    TIntegerList source;
    for (int v : {5, 1, 5})
        source.Add(v);
    IntegerListToIntList(source, ints.Get());
    EXPECT_EQ(Items(ints.Get()), (std::vector<int>{5, 1, 5}));
}

TEST(AlbumModelHelpersTest, GpsPointsIntoARoute)
{
    ComPtr<TFakeGpsWaypoints> source(new TFakeGpsWaypoints);
    // B has no altitude. Its NaN has to reach the route as NaN rather than turn into 0.
    source->Points = {GpsPoint("A", 47.5, 11.25, 812.5f, 45000.5), GpsPoint("B", 47.6, 11.3, std::nanf(""), 45000.75)};
    ComPtr<TRecordingRoute> route(new TRecordingRoute);
    TProgress progress(nullptr, nullptr);
    progress.SetBarCount(2);
    progress.SetMax(2, 10);
    AppendGpsWaypointsToRoute(source.Get(), route.Get(), &progress);
    EXPECT_EQ(route->Waypoints->Calls, (QStringList{"lock", "begin", "add A", "add B", "end", "unlock"}));
    const TRoutePoint& a = route->Waypoints->Points[0];
    EXPECT_EQ(a.Comment, "A comment");
    EXPECT_EQ(a.Latitude, 47.5);
    EXPECT_EQ(a.Longitude, 11.25);
    // 812.5 has an exact float form, so widening it to double allows an exact comparison.
    EXPECT_EQ(a.Altitude, 812.5);
    EXPECT_EQ(a.Date, 45000.5);
    EXPECT_TRUE(std::isnan(route->Waypoints->Points[1].Altitude));
    // Position 2 matches the two points copied.
    EXPECT_EQ(progress.GetPosition(2), 2); // the last visible bar
    EXPECT_EQ(progress.GetPosition(1), 0);
    // Progress is optional, and a second run appends to the points already there: 2 + 2 = 4.
    AppendGpsWaypointsToRoute(source.Get(), route.Get(), nullptr);
    EXPECT_EQ(route->Waypoints->Points.size(), 4u);
}

// A failure halfway, in the GPS library or in the album, leaves lock and bracket balanced.
TEST(AlbumModelHelpersTest, FailuresKeepLockAndBracketBalanced)
{
    {
        ComPtr<TFakeGpsWaypoints> source(new TFakeGpsWaypoints);
        source->Points = {GpsPoint("A", 1, 2, 3, 4), GpsPoint("B", 1, 2, 3, 4), GpsPoint("C", 1, 2, 3, 4)};
        // A is copied before reading index 1 raises. The bracket and then the lock must still be
        // closed, in reverse order of opening.
        source->FailAt = 1;
        ComPtr<TRecordingRoute> route(new TRecordingRoute);
        EXPECT_EQ(testsupport::ErrorOf([&] { AppendGpsWaypointsToRoute(source.Get(), route.Get(), nullptr); }),
                  "Receiver gone");
        EXPECT_EQ(route->Waypoints->Calls, (QStringList{"lock", "begin", "add A", "end", "unlock"}));
    }
    {
        ComPtr<TFakeGpsWaypoints> source(new TFakeGpsWaypoints);
        source->Points = {GpsPoint("A", 1, 2, 3, 4), GpsPoint("B", 1, 2, 3, 4)};
        ComPtr<TRecordingRoute> route(new TRecordingRoute);
        // Here B is read without trouble and the album side refuses it; the log must come out the
        // same as for a failing read.
        route->Waypoints->FailOn = "B";
        EXPECT_EQ(testsupport::ErrorOf([&] { AppendGpsWaypointsToRoute(source.Get(), route.Get(), nullptr); }),
                  "Album is read-only");
        EXPECT_EQ(route->Waypoints->Calls, (QStringList{"lock", "begin", "add A", "end", "unlock"}));
    }
    {
        // A route not stored yet has no list: a clear error, and the lock is given back.
        ComPtr<TFakeGpsWaypoints> source(new TFakeGpsWaypoints);
        // The source is empty, so the error can come only from the missing list, not from copying
        // a point.
        ComPtr<TRecordingRoute> route(new TRecordingRoute);
        route->HasList = false;
        EXPECT_EQ(testsupport::ErrorOf([&] { AppendGpsWaypointsToRoute(source.Get(), route.Get(), nullptr); }),
                  SRouteHasNoWaypoints);
        EXPECT_EQ(testsupport::ErrorOf([&] { AddManualWaypoint(route.Get(), 0, 1, 2); }), SRouteHasNoWaypoints);
        // Two calls, each with its own lock and unlock. There is no "begin" because there is no
        // list to bracket.
        EXPECT_EQ(route->Waypoints->Calls, (QStringList{"lock", "unlock", "lock", "unlock"}));
    }
    {
        ComPtr<TRecordingRoute> route(new TRecordingRoute);
        // Index 5 lies past the end of an empty list. The test asks for some error without fixing
        // its text.
        EXPECT_FALSE(testsupport::ErrorOf([&] { AddManualWaypoint(route.Get(), 5, 1, 2); }).isEmpty());
        EXPECT_EQ(route->Waypoints->Calls, (QStringList{"lock", "unlock"}));
    }
}

TEST(AlbumModelHelpersTest, RoutePointsIntoTheGpsLibrary)
{
    // Must exist before the copy, which creates its GPS points through the registered class.
    TGpsWaypointClass gpsClass;
    ComPtr<TRecordingRoute> route(new TRecordingRoute);
    route->Waypoints->Points = {{"A", "first", 47.5, 11.25, 812.25, 45000.5}, {"B", "", -33.9, 151.2, 3.5, 45001}};
    ComPtr<TFakeGpsWaypoints> target(new TFakeGpsWaypoints);
    // A point already in the target shows that appending leaves it in place, so the route's points
    // start at index 1.
    target->Points = {GpsPoint("kept", 0, 0, 0, 0)};
    TProgress progress(nullptr, nullptr);
    progress.SetBarCount(1);
    AppendRouteWaypointsToGps(route.Get(), target.Get(), &progress);
    ASSERT_EQ(target->Points.size(), 3u);
    EXPECT_EQ(target->Points[1]->Get_Identifier(), "A");
    EXPECT_EQ(target->Points[1]->Get_Comment(), "first");
    EXPECT_EQ(target->Points[1]->Get_Time(), 45000.5);
    EXPECT_EQ(target->Points[1]->Get_Latitude(), 47.5);
    EXPECT_EQ(target->Points[1]->Get_Longitude(), 11.25);
    // The route's double is narrowed to float here; 812.25 is exact in both, so no tolerance is
    // needed.
    EXPECT_EQ(target->Points[1]->Get_Altitude(), 812.25f);
    EXPECT_EQ(target->Points[2]->Get_Identifier(), "B");
    EXPECT_EQ(progress.GetPosition(1), 2);

    ReplaceGpsWaypointsByRoute(route.Get(), target.Get(), &progress);
    // The first two adds come from the append above. The replacement then clears once before it
    // adds, which also removes "kept".
    EXPECT_EQ(target->Calls, (QStringList{"add", "add", "clear", "add", "add"}));
    ASSERT_EQ(target->Points.size(), 2u);
    EXPECT_EQ(target->Points[0]->Get_Identifier(), "A");
    EXPECT_TRUE(std::isnan(target->Points[0]->Get_Depth())); // not set: the library's default
}

TEST(AlbumModelHelpersTest, UnregisteredGpsLibraryRaises)
{
    const testsupport::ScopedRegistryDir registry; // empty: the build tree registers the library
    ComPtr<TRecordingRoute> route(new TRecordingRoute);
    route->Waypoints->Points = {{"A", "", 1, 2, 3, 4}};
    ComPtr<TFakeGpsWaypoints> target(new TFakeGpsWaypoints);
    EXPECT_THROW(AppendRouteWaypointsToGps(route.Get(), target.Get(), nullptr), EOleSysError);
    // The error arises before anything is added to the target.
    EXPECT_TRUE(target->Points.empty());
}

TEST(AlbumModelHelpersTest, ManualWaypoint)
{
    ComPtr<TRecordingRoute> route(new TRecordingRoute);
    route->Waypoints->Points = {{"A", "", 1, 2, 3, 4}, {"B", "", 1, 2, 3, 4}};
    // The helper stamps the point with the current local time, so the test takes the time before
    // and after the call and expects the stamp between them.
    const TDateTime before = LocalNow();
    AddManualWaypoint(route.Get(), 1, 48.137, 11.575);
    const TDateTime after = LocalNow();
    // A single insertion takes the lock but opens no update bracket, unlike the bulk copy.
    EXPECT_EQ(route->Waypoints->Calls, (QStringList{"lock", "insert 1", "unlock"}));
    const TRoutePoint& p = route->Waypoints->Points[1];
    EXPECT_EQ(p.Name, "");
    EXPECT_EQ(p.Comment, "manual");
    EXPECT_EQ(p.Latitude, 48.137);
    EXPECT_EQ(p.Longitude, 11.575);
    EXPECT_EQ(p.Altitude, 0);
    EXPECT_GE(p.Date, before);
    EXPECT_LE(p.Date, after);
    // Inserting at 1 moves B from index 1 to index 2 instead of overwriting it.
    EXPECT_EQ(route->Waypoints->Points[2].Name, "B");
}
