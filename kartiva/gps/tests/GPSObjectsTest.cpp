// The waypoint, route and track objects and their lists: initial values, shared entries,
// the lists' index errors, Assign_ and one lock per operation.

#include "kartiva/gps/GPSRoute.h"
#include "kartiva/gps/GPSRoutes.h"
#include "kartiva/gps/GPSTrackLog.h"
#include "kartiva/gps/GPSTrackLogs.h"
#include "kartiva/gps/GPSWaypoint.h"
#include "kartiva/gps/GPSWaypoints.h"
#include "platform/com/ComObj.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>

namespace {

// The returned pointer holds the waypoint for the caller. In a call such as
// list->Add(Point("0").Get()) it is a temporary that ends with the statement, so the list has to
// hold its own reference for the entry to be readable afterwards.
ComPtr<IGPSWaypoint> Point(const QString& name, bool newTrack = false)
{
    ComPtr<IGPSWaypoint> p(new TGPSWaypoint);
    p->Set_Identifier(name);
    p->Set_NewTrack(newTrack);
    return p;
}

} // namespace

TEST(GPSObjects, NewObjectsStartEmptyWithUnknownHeights)
{
    ComPtr<IGPSWaypoint> p(new TGPSWaypoint);
    // The bits are compared because 0xFFC00000 is a NaN, and a NaN compares unequal even to
    // itself, so EXPECT_EQ on the floats could not pass. Time, latitude and longitude of a new
    // object are plain 0 instead.
    EXPECT_EQ(std::bit_cast<uint32_t>(p->Get_Altitude()), 0xFFC00000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(p->Get_Depth()), 0xFFC00000u);
    EXPECT_EQ(p->Get_Time(), 0);
    EXPECT_EQ(p->Get_Latitude(), 0);
    EXPECT_EQ(p->Get_Longitude(), 0);
    EXPECT_FALSE(p->Get_NewTrack());
    EXPECT_TRUE(p->Get_Identifier().isEmpty());

    ComPtr<IGPSRoute> r(new TGPSRoute);
    EXPECT_EQ(r->Get_Number(), 0);
    EXPECT_EQ(r->Get_Points()->Get_Count(), 0);
    ComPtr<IGPSTrackLog> t(new TGPSTrackLog);
    EXPECT_EQ(t->Get_Points()->Get_Count(), 0);
}

TEST(GPSObjects, EntriesAreSharedNotCopied)
{
    ComPtr<IGPSWaypoint> p = Point("A");
    ComPtr<IGPSRoute> route(new TGPSRoute);
    // One object goes into the route's list twice and into a second list once. The rename follows
    // after the adds, so it shows in the entries only if the lists hold the object itself.
    route->Get_Points()->Add(p.Get());
    route->Get_Points()->Add(p.Get());
    ComPtr<IGPSWaypoints> other(new TGPSWaypoints);
    other->Add(p.Get());
    p->Set_Identifier("B");
    const ComPtr<IGPSWaypoints> points = route->Get_Points();
    EXPECT_EQ(points.Get(), route->Get_Points().Get()); // the route's own list each time
    // ASSERT, because the lines below index into the list and would raise an error of their own if
    // entries were lacking.
    ASSERT_EQ(points->Get_Count(), 2);
    EXPECT_EQ(points->Get_Waypoint(0)->Get_Identifier(), "B");
    EXPECT_EQ(points->Get_Waypoint(1)->Get_Identifier(), "B");
    EXPECT_EQ(other->Get_Waypoint(0)->Get_Identifier(), "B");
    // A nil entry may be stored.
    points->Add(nullptr);
    EXPECT_EQ(points->Get_Count(), 3);
    EXPECT_FALSE(points->Get_Waypoint(2));
}

TEST(GPSObjects, IndexErrorsLeaveTheListUnchanged)
{
    ComPtr<IGPSWaypoints> list(new TGPSWaypoints);
    list->Add(Point("0").Get());
    list->Add(Point("1").Get());
    ComPtr<IGPSWaypoint> x = Point("x");
    // One failing call: the label for the trace, the operation run against the shared list, and
    // the full error text expected from it.
    struct TCase {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // With two entries the valid indexes are 0 and 1, so 2 is the first one refused by get, put
    // and delete. Insert reaches one further: 2 is accepted as the end, and 3 is the first index
    // refused.
    const TCase cases[] = {
        {"get -1", [&] { list->Get_Waypoint(-1); }, "List index out of bounds (-1)"},
        {"get Count", [&] { list->Get_Waypoint(2); }, "List index out of bounds (2)"},
        {"put Count", [&] { list->Set_Waypoint(2, x.Get()); }, "List index out of bounds (2)"},
        {"delete Count", [&] { list->delete_(2); }, "List index out of bounds (2)"},
        {"delete -1", [&] { list->delete_(-1); }, "List index out of bounds (-1)"},
        {"insert Count + 1", [&] { list->Insert(3, x.Get()); }, "List index out of bounds (3)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(testsupport::ErrorOf(c.call), c.message);
        // Checked after each case, since a call that altered the list before failing would also
        // change what the indexes of the later cases mean.
        ASSERT_EQ(list->Get_Count(), 2);
        EXPECT_EQ(list->Get_Waypoint(0)->Get_Identifier(), "0");
        EXPECT_EQ(list->Get_Waypoint(1)->Get_Identifier(), "1");
    }
    // From {0, 1} the steps give {0, 1, x}, then {first, 0, 1, x}, then {first, put, 1, x}, and
    // deleting index 3 drops x, which leaves {first, put, 1}.
    list->Insert(2, x.Get()); // at Count: appends
    EXPECT_EQ(list->Get_Waypoint(2)->Get_Identifier(), "x");
    list->Insert(0, Point("first").Get());
    list->Set_Waypoint(1, Point("put").Get());
    list->delete_(3);
    ASSERT_EQ(list->Get_Count(), 3);
    EXPECT_EQ(list->Get_Waypoint(0)->Get_Identifier(), "first");
    EXPECT_EQ(list->Get_Waypoint(1)->Get_Identifier(), "put");
    EXPECT_EQ(list->Get_Waypoint(2)->Get_Identifier(), "1");

    // Late bound the error reaches the caller as a failed call with the class as source.
    ComPtr<IGPSRoutes> routes(new TGPSRoutes);
    try {
        // The property is called by name through OleGet, not through the interface, so the failure
        // arrives as EOleException, which carries a source besides the message. The list is empty,
        // so index 0 is already out of range.
        OleGet(routes.Get(), "Route", {Variant(int32_t(0))});
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (0)");
        EXPECT_EQ(e.Source(), "KartivaGPS.GPSRoutes");
    }
    ComPtr<IGPSTrackLogs> tracks(new TGPSTrackLogs);
    EXPECT_EQ(testsupport::ErrorOf([&] { tracks->delete_(0); }), "List index out of bounds (0)");
}

TEST(GPSObjects, AssignCopiesEveryValueIncludingSegmentStarts)
{
    ComPtr<IGPSWaypoints> source(new TGPSWaypoints);
    for (int i = 0; i < 3; ++i) {
        // The middle point alone starts a segment, so neither a flag left at its default nor one
        // set on all the copies would pass below.
        ComPtr<IGPSWaypoint> p = Point(QString("P%1").arg(i), i == 1);
        p->Set_Comment("c");
        p->Set_Time(46000.5 + i);
        p->Set_Latitude(51.1 + i);
        p->Set_Longitude(-12.2 - i);
        // Halves and small whole numbers have exact float values, so heights and depths can be
        // compared with EXPECT_EQ.
        p->Set_Altitude(100.5f + float(i));
        p->Set_Depth(float(i));
        source->Add(p.Get());
    }
    ComPtr<IGPSWaypoints> copy(new TGPSWaypoints);
    // This entry must be gone after Assign_: the count below is 3 and not 4, so assigning replaces
    // the content instead of appending to it.
    copy->Add(Point("old").Get());
    copy->Assign_(source.Get());
    ASSERT_EQ(copy->Get_Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ComPtr<IGPSWaypoint> a = source->Get_Waypoint(i), b = copy->Get_Waypoint(i);
        // Assign_ creates new waypoints, unlike Add, which stores the object it is given. A later
        // change to a source point therefore does not reach the copy.
        EXPECT_NE(a.Get(), b.Get());
        EXPECT_EQ(b->Get_Identifier(), a->Get_Identifier());
        EXPECT_EQ(b->Get_Comment(), "c");
        EXPECT_EQ(b->Get_Time(), a->Get_Time());
        EXPECT_EQ(b->Get_Latitude(), a->Get_Latitude());
        EXPECT_EQ(b->Get_Longitude(), a->Get_Longitude());
        EXPECT_EQ(b->Get_Altitude(), a->Get_Altitude());
        EXPECT_EQ(b->Get_Depth(), a->Get_Depth());
        EXPECT_EQ(b->Get_NewTrack(), i == 1);
    }
    EXPECT_TRUE(source->Get_Waypoint(1)->Get_NewTrack());
    // A nil source entry stops the copy there; the copies made so far stay.
    source->Insert(2, nullptr);
    // The source is now P0, P1, nil, P2, while the copy still holds three entries from before. A
    // count of 2 afterwards means that the old entries were removed and P0 and P1 copied before
    // the error was raised.
    EXPECT_THROW(copy->Assign_(source.Get()), Exception);
    EXPECT_EQ(copy->Get_Count(), 2);
}

TEST(GPSObjects, EveryOperationHoldsTheListLock)
{
    ComPtr<IGPSWaypoints> list(new TGPSWaypoints);
    ComPtr<IGPSWaypoint> p = Point("p");
    // Both threads add to the same list without a lock of their own. An Add lost to the other
    // thread would leave the final count below 2 * 5000 = 10000.
    auto work = [&] {
        for (int i = 0; i < 5000; ++i) {
            list->Add(p.Get());
            // Count and get are two separate operations, and the other thread may add an entry
            // between them. The index stays valid all the same, because nothing here removes
            // entries.
            list->Get_Waypoint(list->Get_Count() - 1);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(list->Get_Count(), 10000);
}
