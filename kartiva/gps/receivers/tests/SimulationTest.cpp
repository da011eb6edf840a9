// The simulated receiver in process: configuration strings, the walk with a fixed seed and
// a hand-ticked timer, the receiver's values, and its setup dialog.

#include "kartiva/gps/receivers/simulation/FormConfig.h"
#include "kartiva/gps/receivers/simulation/SimulationReceiver.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include <clocale>
#include <cmath>

namespace {

// Timers that only tick when the test says so.
struct TManualTimers {
    // Stands in for a real timer: On only records what the receiver asked for, and Tick runs when
    // the test calls it.
    struct TTimer : ISimulationTimer {
        explicit TTimer(std::function<void()> t) : Tick(std::move(t)) {}
        void SetEnabled(bool enabled) override { On = enabled; }
        bool Enabled() const override { return On; }
        std::function<void()> Tick;
        bool On = false;
    };
    TManualTimers()
    {
        // The function keeps a pointer to this object, so a test declares its TManualTimers before
        // the receiver and thereby destroys it after the receiver.
        previous = SetSimulationTimerSource([this](int interval, std::function<void()> tick) {
            Interval = interval;
            auto t = std::make_unique<TTimer>(std::move(tick));
            // The receiver's side takes ownership of the timer; this plain pointer is good only
            // while that timer lives.
            Last = t.get();
            return t;
        });
        // A fixed seed gives the same walk in every run, so a failure can be repeated.
        SetSimulationSeed(20260101u);
    }
    ~TManualTimers()
    {
        SetSimulationTimerSource(previous);
        SetSimulationSeed(std::nullopt);
    }
    void TickWhileOn()
    {
        // Behaves like a real timer in that a stopped one does not fire. A receiver must have been
        // opened first, since Last is null until then.
        if (Last->On)
            Last->Tick();
    }
    TSimulationTimerSource previous;
    TTimer* Last = nullptr;
    int Interval = 0;
};

// The module is released on return, so the receiver handed back must be able to live without it.
ComPtr<IGPSInternalReceiver> Open(const QString& config)
{
    ComPtr<IGPSModule> module(static_cast<IGPSModuleSimulation*>(new TGPSModuleSimulation));
    return module->GetReceiver(QStringLiteral("Test"), config, QString());
}

// Reaches members that the interface lacks. The receiver must be a simulation created in this
// process, because the result of the cast is used unchecked.
TGPSReceiverSimulation& Sim(const ComPtr<IGPSInternalReceiver>& r) { return *dynamic_cast<TGPSReceiverSimulation*>(r.Get()); }

} // namespace

TEST(SimulationConfig, ReadAndWrittenWithAPoint)
{
    // The process's own number format plays no part.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Both the C library and Qt are set to a decimal comma, so code that formats or reads by
    // locale would fail the table below.
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    const struct {
        const char* Text;
        const char* Written; // nullptr: refused
    } cases[] = {
        {"", "51.36;12.43;0.5"},
        {"51.36;12.43;0.5", "51.36;12.43;0.5"},
        {" 48.1 ; 11.5 ;2", "48.1;11.5;2"},
        {"1;2;3;extra", "1;2;3"},
        {"5.1e1;12.43;0.5", "51;12.43;0.5"},
        {"0;0;0", "0;0;0"},
        {"51,36;12,43;0,5", nullptr},
        {"1;2", nullptr},
        {"a;b;c", nullptr},
        {"1;2;-0.5", nullptr},
        {"1;2;nan", nullptr},
        {"1,000;2;3", nullptr},
    };
    // Shows the rules by example: blanks around a field are dropped, a fourth field is ignored and
    // an empty text gives the defaults. Fewer than three fields, a comma, a negative radius or nan
    // are refused, while radius 0 is allowed.
    for (const auto& c : cases) {
        TReceiverConfig config;
        if (c.Written) {
            config.Parse(QString::fromLatin1(c.Text));
            EXPECT_EQ(config.AsString(), QString::fromLatin1(c.Written)) << c.Text;
        } else {
            try {
                config.Parse(QString::fromLatin1(c.Text));
                ADD_FAILURE() << "accepted: " << c.Text;
            } catch (const EOleException& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Unvalid configuration string")) << c.Text;
                EXPECT_EQ(e.Source(), QStringLiteral("Navix (Simulation)"));
            }
        }
    }
    // The C locale belongs to the whole process and would otherwise reach the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(SimulationReceiver, AnUnreadableConfigurationFailsGetReceiverWithTheClassAsSource)
{
    ComPtr<IGPSModule> module(static_cast<IGPSModuleSimulation*>(new TGPSModuleSimulation));
    try {
        // The radius -1 is refused, and the error must also pass through the late-bound call with
        // its message intact.
        DispInvoke(module.Get(), 120, DISPATCH_METHOD,
                   {Variant(QStringLiteral("App")), Variant(QStringLiteral("1;2;-1")), Variant(QString())});
        FAIL() << "no error";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unvalid configuration string"));
    }
    // The refused receiver must not be left behind in the list.
    EXPECT_EQ(ReceiverList().Count(), 0);
}

TEST(SimulationReceiver, TheWalkStaysInTheCircleWithStepsOfEqualLength)
{
    TManualTimers timers;
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("51.36;12.43;0.5"));
    EXPECT_EQ(timers.Interval, 500);
    r->Start();
    // The altitude starts at 1 so that the 0 expected below proves it was written.
    double lat = 0, lon = 0, alt = 1;
    r->GetCoordinates(lat, lon, alt);
    EXPECT_EQ(lat, 51.36);
    EXPECT_EQ(lon, 12.43);
    EXPECT_EQ(alt, 0);
    int turns = 0;
    int32_t heading = Sim(r).Heading();
    for (int i = 0; i < 10000; ++i) {
        timers.TickWhileOn();
        double nlat = 0, nlon = 0, nalt = 0;
        r->GetCoordinates(nlat, nlon, nalt);
        const double step = std::hypot(nlat - lat, nlon - lon);
        // The distance is taken in plain degrees, latitude and longitude alike. ASSERT ends the
        // test at the first bad step instead of reporting thousands.
        ASSERT_NEAR(step, 0.00125, 1e-9) << "step " << i;
        ASSERT_LE(std::hypot(nlat - 51.36, nlon - 12.43), 0.5) << "step " << i;
        ASSERT_GE(Sim(r).Heading(), 0);
        ASSERT_LE(Sim(r).Heading(), 359);
        // Compares with the heading after the previous tick, so a straight stretch adds nothing.
        if (Sim(r).Heading() != heading)
            ++turns;
        heading = Sim(r).Heading();
        lat = nlat;
        lon = nlon;
    }
    // 12.5 degrees of walk in a circle of 1 degree: it met the edge and turned.
    EXPECT_GT(turns, 0);
    r->Stop();
}

TEST(SimulationReceiver, StoppedItReportsNoFixAndKeepsItsPosition)
{
    TManualTimers timers;
    ComPtr<IGPSInternalReceiver> r = Open(QString());
    // The same value is expected again after Start: the features do not depend on whether the
    // receiver runs.
    EXPECT_EQ(r->Get_Features(), 12289);
    EXPECT_EQ(r->Get_Status(), -1);
    EXPECT_EQ(r->Get_Quality(), 0);
    EXPECT_FALSE(Sim(r).TimerEnabled());
    r->Start();
    EXPECT_EQ(r->Get_Status(), 1);
    EXPECT_EQ(r->Get_Quality(), 1);
    EXPECT_EQ(r->Get_Features(), 12289);
    for (int i = 0; i < 5; ++i)
        timers.TickWhileOn();
    r->Stop();
    EXPECT_EQ(r->Get_Status(), -1);
    EXPECT_EQ(r->Get_Quality(), 0);
    EXPECT_FALSE(Sim(r).TimerEnabled());
    double lat = 0, lon = 0, alt = 0;
    r->GetCoordinates(lat, lon, alt);
    // Five steps of 0.00125 make 0.00625 when walked straight, while four reach only 0.005.
    // Passing 0.006 therefore needs all five ticks and an almost straight path.
    EXPECT_GT(std::hypot(lat - 51.36, lon - 12.43), 0.006);
    // Stop switched the timer off, so this tick is not delivered and the position must stay
    // exactly equal.
    timers.TickWhileOn();
    double lat2 = 0, lon2 = 0;
    r->GetCoordinates(lat2, lon2, alt);
    EXPECT_EQ(lat2, lat);
    EXPECT_EQ(lon2, lon);
    // Every other value is 0 and every download none.
    EXPECT_EQ(r->Get_SatsInView(), 0);
    EXPECT_EQ(r->Get_Speed(), 0.0f);
    EXPECT_EQ(r->ExtendedFeatures(), 0);
    EXPECT_FALSE(r->Get_SatConstellation());
    EXPECT_FALSE(r->DownloadWaypoints(nullptr));
    EXPECT_FALSE(r->DownloadRoutes(nullptr));
    EXPECT_FALSE(r->DownloadTrackLogs(nullptr));
}

TEST(SimulationReceiver, RadiusZeroStaysAtTheCentre)
{
    TManualTimers timers;
    ComPtr<IGPSInternalReceiver> r = Open(QStringLiteral("10;20;0"));
    r->Start();
    for (int i = 0; i < 100; ++i)
        timers.TickWhileOn();
    double lat = 0, lon = 0, alt = 0;
    r->GetCoordinates(lat, lon, alt);
    // Compared exactly: a hundred ticks may not shift the centre even by rounding.
    EXPECT_EQ(lat, 10.0);
    EXPECT_EQ(lon, 20.0);
    r->Stop();
}

TEST(SimulationDialog, ShowsTheUsersSeparatorAndHandsBackPoints)
{
    // Set before the dialog is built, so that its fields are filled and read with the decimal
    // comma.
    testsupport::ScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    simulation::TFormConfig dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("GPS-receiver: Simulation"));
    dialog.SetConfig(QStringLiteral("51.36;12.43;0.5"));
    dialog.show();
    EXPECT_EQ(dialog.txtLatitude->text(), QStringLiteral("51,36"));
    EXPECT_EQ(dialog.txtLongitude->text(), QStringLiteral("12,43"));
    EXPECT_EQ(dialog.txtRadius->text(), QStringLiteral("0,5"));
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The fields show commas, but the configuration goes back with points, in the form the
    // receiver parses.
    EXPECT_EQ(dialog.Config(), QStringLiteral("51.36;12.43;0.5"));

    // A field that is no number keeps the dialog open with that field focused.
    simulation::TFormConfig second;
    second.SetConfig(QStringLiteral("51.36;12.43;0.5"));
    second.show();
    second.txtLongitude->setText(QStringLiteral("zwölf"));
    second.btnOK->click();
    EXPECT_TRUE(second.isVisible());
    // The refused input must not alter the configuration, not even the two fields that were still
    // valid.
    EXPECT_EQ(second.Config(), QStringLiteral("51.36;12.43;0.5"));
}

TEST(SimulationServer, ShowsNoWindowEvenWithDebug)
{
    // The switch must have no effect in either spelling, alone or next to the activation switch.
    EXPECT_FALSE(ShowsServerWindow(SimulationServerLook(), {QStringLiteral("debug")}));
    EXPECT_FALSE(ShowsServerWindow(SimulationServerLook(), {QStringLiteral("-Embedding"), QStringLiteral("/DEBUG")}));
}
