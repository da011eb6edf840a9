// The controller and the receiver object against a recording fake receiver module
// registered by ProgID: opening, the poll's call order, activation, the interval, events,
// coordinates and the transfers gated by the extended features.

#include "kartiva/gps/DlgConfig.h"
#include "kartiva/gps/DlgReceiver.h"
#include "kartiva/gps/GPSController.h"
#include "kartiva/gps/CoordConv.h"
#include "kartiva/gps/tests/GPSStubs.h"
#include "kartiva/gps/tests/ReceiverFakes.h"
#include "platform/testing/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace gpsfakes;

namespace {

// Class T served for the converter's class identifier while the object lives.
template <class T>
class TScopedClass {
public:
    // T is registered under the converter's own identifier whatever T is, so code that creates a
    // converter by CLSID_CoordConv gets the real one or a stub without knowing it.
    TScopedClass()
    {
        TComClassInfo info;
        info.ClassId = CLSID_CoordConv;
        info.ProgId = QStringLiteral("KartivaGPS.CoordConv");
        cookie_ = CoRegisterClassObject(info, MakeClassFactory<T>(info).Get());
    }
    // Revoking at the end of the scope lets the next block of a test register another class under
    // the same identifier.
    ~TScopedClass() { CoRevokeClassObject(cookie_); }

private:
    uint32_t cookie_;
};

// Turns a raised Exception into its text so that it can be compared. A call that succeeds gives
// "no error", which matches none of the expected messages; other exception types pass through to
// the test framework.
QString ErrorText(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}

class GPSControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallModules({{"Fake", SFakeModuleProgID},
                        {"Missing", "FotariumTest.NotRegistered"},
                        {"Plain", SPlainObjectProgID},
                        {"Empty", ""}});
        // The arguments are the receiver's name, its module's name, the configuration and the
        // ports separated by tabs. Each of the last four receivers breaks at a different stage
        // between the key and a usable module object.
        AddReceiverKey("Car", "Fake", "cfg", "ttyS0\tvgps1");
        AddReceiverKey("NoPorts", "Fake", "cfg2", QString());
        AddReceiverKey("Unknown", "Gone", "c", "");
        AddReceiverKey("NotInstalled", "Missing", "c", "");
        AddReceiverKey("NoInterface", "Plain", "c", "");
        AddReceiverKey("NoClass", "Empty", "c", "");
        // Created after the keys are written, so the controller finds them whenever it reads the
        // registry.
        controller = new TGPSController;
    }

    ComPtr<IGPSReceiver> Open(const QString& Name, const QString& CoordSys = {})
    {
        return controller->OpenReceiver("Test", Name, CoordSys);
    }

    // Members are destroyed in reverse order: the controller goes first, while the fake module's
    // world and the temporary registry still exist.
    testsupport::ScopedRegistryDir dir;
    TFakeWorld world;
    ComPtr<TGPSController> controller;
};

} // namespace

TEST_F(GPSControllerTest, OpenReceiverFindsTheModuleByProgID)
{
    // The key is spelled "Car", so this also shows that names are found without regard to case.
    const ComPtr<IGPSReceiver> receiver = Open("car");
    EXPECT_EQ(receiver->Get_Name(), "car"); // the client's spelling
    // The fake logs the client's name, the configuration and the ports as they reached the module,
    // the tab unchanged.
    EXPECT_EQ(State().Calls, QStringList({"GetReceiver(Test|cfg|ttyS0\tvgps1)"}));
    State().Calls.clear();
    Open("NoPorts");
    EXPECT_EQ(State().Calls, QStringList({"GetReceiver(Test|cfg2|)"}));

    // In order: no such receiver, a module name that is not in the list, a ProgID that is not
    // registered, an object without the module interface, and an empty ProgID.
    const struct {
        const char* Name;
        const char* Error;
    } failures[] = {
        {"Nobody", "Receiver with this name does not exist. Please choose an existing receiver"},
        {"Unknown", "Unvalid module: Please reconfigure receiver"},
        {"NotInstalled", "Unvalid class string! ´The GSP-module has not been installed correctly"},
        {"NoInterface", "Interface not supported"},
        {"NoClass", "The GPS-module has no class registered. Please reinstall the GPS-module"},
    };
    for (const auto& f : failures)
        EXPECT_EQ(ErrorText([&] { Open(QString::fromLatin1(f.Name)); }), QString::fromUtf8(f.Error)) << f.Name;

    // Late bound, the error keeps the library's source.
    try {
        // Called by member name through the dispatch interface; the failure then arrives as
        // EOleException, which carries a source besides the message.
        OleCall(controller.Get(), "OpenReceiver", {Variant("x"), Variant("Nobody"), Variant("")});
        FAIL();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Source(), "Navix");
    }
}

TEST_F(GPSControllerTest, PollCallsInTheContractOrder)
{
    const ComPtr<IGPSReceiver> receiver = Open("Car");
    // Preset to 1 so that the zeros expected below prove that all six outputs were written.
    double v[6] = {1, 1, 1, 1, 1, 1};
    receiver->GetCoordinates(v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(receiver->Get_Status(), -1);
    for (double d : v)
        EXPECT_EQ(d, 0);
    EXPECT_EQ(receiver->Get_UpdateInterval(), 500);

    QList<int> events;
    const ComPtr<TDispEventSink> sink(new TDispEventSink(&IGPSReceiverEvents()));
    // Event 1 carries the status as its first argument; the list keeps one entry for each event
    // raised.
    sink->On(1, [&](TEventArgs& a) { events.append(a.Get(0).AsInteger()); });
    InterfaceConnect(receiver.Get(), DIID_IGPSReceiverEvents, sink.Get());

    State().Calls.clear();
    receiver->Set_Active(true);
    // The second activation must change nothing: the log may hold a single Start.
    receiver->Set_Active(true);
    EXPECT_EQ(State().Calls, QStringList({"Start"}));
    EXPECT_EQ(receiver->Get_Status(), 0);

    const QStringList eight{"Status", "DGPSStatus", "Quality", "SatsInView", "SatsForFix", "PDOP", "HDOP", "VDOP"};
    // 0 and -1 both mean no position: the poll makes the eight status calls and leaves out
    // GetCoordinates, Speed and Track.
    for (int status : {0, -1}) {
        State().Status = status;
        State().Calls.clear();
        // The fake timer runs the poll inside this call, so its effects can be checked on the next
        // line without waiting.
        world.LastTimer()->Tick();
        EXPECT_EQ(State().Calls, eight) << status;
        receiver->GetCoordinates(v[0], v[1], v[2], v[3], v[4], v[5]);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(receiver->Get_Speed(), 0);
    }
    // The status was already 0 before the first tick, yet that tick raised its event: each
    // successful poll raises one, changed or not, and activation raises none.
    EXPECT_EQ(events, QList<int>({0, -1}));

    State().Status = 2;
    State().Calls.clear();
    world.LastTimer()->Tick();
    // With a position the three further calls follow the eight, in this order.
    EXPECT_EQ(State().Calls, eight + QStringList({"GetCoordinates", "Speed", "Track"}));
    receiver->GetCoordinates(v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(v[0], 48.5);
    EXPECT_EQ(v[1], 9.25);
    EXPECT_EQ(v[2], 400);
    // No coordinate system: the client coordinates are -1.
    EXPECT_EQ(v[3], -1);
    EXPECT_EQ(v[4], -1);
    EXPECT_EQ(v[5], -1);
    EXPECT_EQ(receiver->Get_SatsInView(), 9);
    EXPECT_FLOAT_EQ(receiver->Get_HDOP(), 0.9f);
    EXPECT_FLOAT_EQ(receiver->Get_Speed(), 12.5f);
    EXPECT_FLOAT_EQ(receiver->Get_Track(), 270);
    EXPECT_EQ(events.last(), 2);

    // A failing tick raises no event, reports the error and the next tick tries again.
    State().FailStatus = true;
    // Events stay at three (0, -1, 2) through the failing tick; the following good one makes four
    // although the status is again 2.
    world.LastTimer()->Tick();
    EXPECT_EQ(events.size(), 3);
    EXPECT_EQ(world.Errors, QStringList({"Server has ended (FotariumTest)"}));
    State().FailStatus = false;
    world.LastTimer()->Tick();
    EXPECT_EQ(events.size(), 4);

    State().Calls.clear();
    receiver->Set_Active(false);
    EXPECT_EQ(State().Calls, QStringList({"Stop"}));
    // Stopping also drops what the last poll had stored: the status returns to -1 and the position
    // to 0.
    EXPECT_EQ(receiver->Get_Status(), -1);
    EXPECT_FALSE(world.LastTimer()->Active());
    receiver->GetCoordinates(v[0], v[1], v[2], v[3], v[4], v[5]);
    EXPECT_EQ(v[0], 0);
}

TEST_F(GPSControllerTest, IntervalAndFailedStart)
{
    const ComPtr<IGPSReceiver> receiver = Open("Car");
    // The interval is kept within 100 to 10000: 50 becomes 100 and 20000 becomes 10000, while both
    // limits and 750 pass unchanged.
    for (auto [set, got] : {std::pair{50, 100}, {20000, 10000}, {100, 100}, {10000, 10000}, {750, 750}}) {
        receiver->Set_UpdateInterval(set);
        EXPECT_EQ(receiver->Get_UpdateInterval(), got) << set;
    }
    // When Start fails its error reaches the client, and the receiver must be left as if never
    // activated, without a timer polling a closed module.
    State().FailStart = true;
    EXPECT_EQ(ErrorText([&] { receiver->Set_Active(true); }), "Port busy");
    EXPECT_FALSE(receiver->Get_Active());
    EXPECT_EQ(receiver->Get_Status(), -1);
    EXPECT_FALSE(world.LastTimer()->Active());
}

TEST_F(GPSControllerTest, TheDefaultTimerPollsInTheEventLoop)
{
    // An empty source selects the built-in timer, and the call hands back the one in use before.
    // The receiver has to be opened between the two calls, because it keeps the timer it was
    // opened with.
    const TGPSPollTimerSource manual = SetGPSPollTimerSource({});
    const ComPtr<IGPSReceiver> receiver = Open("Car");
    SetGPSPollTimerSource(manual);
    receiver->Set_UpdateInterval(100);
    State().Status = 2;
    receiver->Set_Active(true);
    // qWaitFor runs the event loop, without which the timer could not fire. It returns as soon as
    // the status is 2; the 5000 ms are the limit for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return receiver->Get_Status() == 2; }, 5000));
    receiver->Set_Active(false);
}

TEST_F(GPSControllerTest, TransfersFollowTheExtendedFeatures)
{
    const ComPtr<IGPSReceiver> receiver = Open("Car");
    State().Calls.clear();
    EXPECT_EQ(receiver->ExtendedFeatures(), 0);
    EXPECT_FALSE(receiver->DownloadWaypoints(nullptr));
    EXPECT_FALSE(receiver->DownloadRoutes(nullptr));
    EXPECT_FALSE(receiver->DownloadTracks(nullptr));
    receiver->UploadWaypoints(nullptr, nullptr);
    // Without FEATURE_EXTENDED_FEAT the receiver answers 0 by itself; the module is not even asked
    // for its extended features.
    EXPECT_FALSE(State().Calls.contains("ExtendedFeatures"));
    // "load" is part of both the Download and the Upload names, so one filter covers every
    // transfer.
    EXPECT_FALSE(State().Calls.filter("load").size());

    State().Features = FEATURE_EXTENDED_FEAT;
    // One download and one upload bit: the other two transfers tried below must not reach the
    // module, and UploadTracks arrives there as UploadTrackLogs.
    State().ExFeatures = EXFEAT_DOWN_WPTS | EXFEAT_UP_TRKS;
    State().Calls.clear();
    EXPECT_TRUE(receiver->DownloadWaypoints(nullptr));
    EXPECT_FALSE(receiver->DownloadRoutes(nullptr));
    receiver->UploadTracks(nullptr, nullptr);
    receiver->UploadWaypoints(nullptr, nullptr);
    EXPECT_EQ(State().Calls.filter("load"), QStringList({"DownloadWaypoints", "UploadTrackLogs"}));
    EXPECT_EQ(receiver->ExtendedFeatures(), EXFEAT_DOWN_WPTS | EXFEAT_UP_TRKS);
    EXPECT_TRUE(receiver->Get_SatConstellation().IsEmpty());
}

TEST_F(GPSControllerTest, PositionInTheClientsCoordinateSystem)
{
    double v[6];
    // Activates, polls once with status 1, which already counts as a position, and leaves the six
    // values in v for the checks.
    const auto Fix = [&](const ComPtr<IGPSReceiver>& Receiver) {
        Receiver->Set_Active(true);
        State().Status = 1;
        world.LastTimer()->Tick();
        Receiver->GetCoordinates(v[0], v[1], v[2], v[3], v[4], v[5]);
    };
    {
        const TScopedClass<TCoordConv> real;
        Fix(Open("Car", "31467"));
        // A second converter set up the same way serves as the reference. Both compute from the
        // fake's 48.5, 9.25 and 400, so the results can be compared exactly.
        const ComPtr<ICoordConv> direct(new TCoordConv);
        direct->InitTransformer(QString());
        ASSERT_TRUE(direct->ConfigTransformerFromEPSG("31467", true));
        double x, y, z;
        ASSERT_TRUE(direct->TransformFromWGS84(48.5, 9.25, 400, x, y, z));
        EXPECT_EQ(v[3], x);
        EXPECT_EQ(v[4], y);
        // Rules out that 0 or -1 on both sides passes as equal.
        EXPECT_GT(v[3], 3.4e6);
    }
    {
        // A conversion that fails leaves them missing, not at 0/0.
        const TScopedClass<TCoordConvStub> failing;
        const ComPtr<IGPSReceiver> receiver = Open("Car", "31467");
        Fix(receiver);
        EXPECT_EQ(v[0], 48.5);
        // NaN stands for a conversion that failed and -1 for no coordinate system; the WGS84
        // position is delivered in either case.
        EXPECT_TRUE(std::isnan(v[3]) && std::isnan(v[4]) && std::isnan(v[5]));
        // An empty text takes the coordinate system away; the check follows another poll, which
        // fills the values anew.
        receiver->ChangeTransformation(QString());
        world.LastTimer()->Tick();
        receiver->GetCoordinates(v[0], v[1], v[2], v[3], v[4], v[5]);
        EXPECT_EQ(v[3], -1);
    }
    // A failed conversion is no failed poll: nothing is reported to the error handler.
    EXPECT_TRUE(world.Errors.isEmpty());
}

TEST_F(GPSControllerTest, ListsAndConfigReceiver)
{
    const ComPtr<IStrings> names = controller->Get_Receivers();
    // Receivers whose module cannot be opened are listed too.
    EXPECT_EQ(names->Get_Count(), 6);
    const QStringList ex = StringsOf(controller->Get_ReceiversEx().Get());
    EXPECT_EQ(ex.first(), "Car\tFake");

    // Deleting a name that does not exist succeeds and answers an empty name.
    QString name = "Nobody";
    controller->ConfigReceiver(name, true);
    EXPECT_EQ(name, "");
    name = "NoPorts";
    controller->ConfigReceiver(name, true);
    EXPECT_EQ(names->Get_Count(), 5); // the attached list shows the reload

    int shown = 0;
    // The runner takes the dialog's place: it sees the logic object with the values filled in, and
    // its result stands for OK or Cancel.
    SetReceiverDialogRunner([&](TFormReceiverLogic& d) {
        ++shown;
        EXPECT_EQ(d.Name, "");
        return false;
    });
    name = "";
    controller->ConfigReceiver(name, false);
    EXPECT_EQ(name, "");
    EXPECT_EQ(shown, 1);

    // A configured name in other letter case: its values, and the key keeps its spelling.
    SetReceiverDialogRunner([&](TFormReceiverLogic& d) {
        EXPECT_EQ(d.Module, "Fake");
        EXPECT_EQ(d.Config, "cfg");
        EXPECT_EQ(d.Ports, "ttyS0\tvgps1");
        d.Name = "CAR";
        d.Config = "new";
        return true;
    });
    name = "car";
    controller->ConfigReceiver(name, false);
    EXPECT_EQ(name, "CAR");
    EXPECT_EQ(controller->Registry().Receivers().first(), "Car");
    EXPECT_EQ(controller->Registry().ReceiverData(0).Config, "new");
    // The runner is set through a free function and would outlive this fixture, so it is taken out
    // again.
    SetReceiverDialogRunner({});

    // FormShow runs first, as when the dialog opens, and only then is the second entry selected.
    SetConfigDialogRunner([](TFormConfigLogic& d) {
        d.FormShow();
        d.SelectItem(1);
        return true;
    });
    name = "Car";
    EXPECT_TRUE(controller->SelectReceiver(name));
    EXPECT_EQ(name, controller->Registry().Receivers()[1]);
    SetConfigDialogRunner([](TFormConfigLogic&) { return false; });
    name = "Car";
    // Cancel gives false and must leave the name passed in as it was.
    EXPECT_FALSE(controller->SelectReceiver(name));
    EXPECT_EQ(name, "Car");
    SetConfigDialogRunner({});
}
