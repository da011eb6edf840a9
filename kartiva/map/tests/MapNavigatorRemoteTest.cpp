// End to end: the navigator lists the receivers of the GPS controller, picks the simulated
// receiver, whose server runs as a program of its own, and the map control over a generated
// raster map follows its walk, the control's ticks driven by hand. With
// FOTARIUM_SCREENSHOT_DIR set, the navigator beside the control and the four GPS monitors
// fed by the same receiver are saved there.
#include "kartiva/gps/receivers/tests/RemoteEnvironment.h"
#include "kartiva/gps/tests/LateBoundReceiver.h"
#include "kartiva/gps/tests/ReceiverFakes.h"
#include "kartiva/map/KorMapControl.h"
#include "kartiva/map/KorMapNavigator.h"
#include "kartiva/map/tests/MapControlTestMaps.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace {

void SaveShot(QWidget* W, const char* Name)
{
    const QString Dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!Dir.isEmpty())
        W->grab().save(QDir(Dir).filePath(QLatin1String(Name)));
}

// Ticks the control by hand until its cursor stands somewhere else than From (bounded: the
// server steps every 500 ms on its own clock).
bool TickUntilMoved(TKorMapControl* Control, double FromLat, double FromLon)
{
    QElapsedTimer T;
    T.start();
    while (T.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        Control->GPSTimerTick();
        const TGPSLayer* L = Control->GPSLayer();
        if (L && std::hypot(L->Latitude() - FromLat, L->Longitude() - FromLon) > 1e-9)
            return true;
    }
    return false;
}

// A control of the GPS library created by its class identifier, talked to by name.
struct TGPSControl {
    ComPtr<IUnknown> Object;
    QWidget* Widget = nullptr;
    explicit TGPSControl(const Guid& Id) : Object(CreateComObject(Id)), Widget(dynamic_cast<QWidget*>(Object.Get())) {}
    void Put(const char* Name, const Variant& Value)
    {
        ComPtr<IDispatch> D;
        OleCheck(Object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(D.ReleaseAndGetAddressOf())));
        OlePut(D.Get(), QString::fromLatin1(Name), Value);
    }
    QString Text(const char* Label) const { return Widget->findChild<QLabel*>(QString::fromLatin1(Label))->text(); }
};

} // namespace

TEST(MapNavigatorRemote, TheNavigatorPicksTheSimulatedReceiverAndTheMapFollowsIt)
{
    TRemoteEnvironment Env(QStringLiteral(FOTARIUM_BUILD_REGISTRY_DIR));
    gpsfakes::AddReceiverKey(QStringLiteral("Walker"), QStringLiteral("Simulation"), QStringLiteral("48.92;11.13;0.01"),
                             QString());
    const ComPtr<TKorMapControl> Control(new TKorMapControl);
    Control->SetScreenPixelsPerInch(96);
    Control->resize(400, 300);
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    Control->Set_ShowMaps(true);
    const ComPtr<TKorMapNavigator> Navigator(new TKorMapNavigator);
    Navigator->Set_MapControlID(Control->Get_MapControlID());
    const int Index = Navigator->Receivers()->findText(QStringLiteral("Walker"));
    ASSERT_GE(Index, 0);
    Navigator->ReceiverButton()->click();
    Navigator->ChooseReceiver(Index);
    const Variant Receiver = Control->Get_GPSReceiver();
    ASSERT_FALSE(Receiver.IsEmpty());
    EXPECT_EQ(OleGet(Receiver.AsDispatch().Get(), QStringLiteral("Name")).AsString(), "Walker");
    ASSERT_TRUE(Navigator->StartButton()->isEnabled());
    Navigator->StartButton()->click();
    ASSERT_TRUE(Control->Get_GPSTracking());

    // The first fix centres the view on the walker.
    ASSERT_TRUE(TickUntilMoved(Control.Get(), 0, 0));
    const TGPSLayer* L = Control->GPSLayer();
    EXPECT_NEAR(L->Latitude(), 48.92, 0.011);
    EXPECT_NEAR(L->Longitude(), 11.13, 0.011);
    double X = 0, Y = 0;
    Control->WGS84PosToPixel(L->Latitude(), L->Longitude(), X, Y);
    EXPECT_NEAR(X, 200, 1);
    EXPECT_NEAR(Y, 150, 1);

    // Later steps move the cursor; it stays in the window.
    for (int Step = 0; Step < 2; ++Step) {
        const double Lat = L->Latitude(), Lon = L->Longitude();
        ASSERT_TRUE(TickUntilMoved(Control.Get(), Lat, Lon)) << Step;
        Control->WGS84PosToPixel(L->Latitude(), L->Longitude(), X, Y);
        EXPECT_TRUE(X >= 0 && X <= 400 && Y >= 0 && Y <= 300) << X << ", " << Y;
    }

    // The monitors fed by the same receiver.
    TGPSControl Monitor(CLSID_GPSStatusMonitor), View(CLSID_GPSStatusView);
    ASSERT_NE(Monitor.Widget, nullptr);
    ASSERT_NE(View.Widget, nullptr);
    Monitor.Put("GPSReceiver", Receiver);
    View.Put("GPSReceiver", Receiver);
    EXPECT_EQ(Monitor.Text("stStatus"), "2D");
    EXPECT_FALSE(Monitor.Text("stLatitude").isEmpty());

    QWidget Pair;
    auto* Row = new QHBoxLayout(&Pair);
    Row->setContentsMargins(0, 0, 0, 0);
    Navigator->setParent(&Pair);
    Control->setParent(&Pair);
    Row->addWidget(Navigator.Get());
    Row->addWidget(Control.Get());
    Control->setFixedSize(400, 300);
    Navigator->setFixedSize(161, 290);
    Pair.show();
    Control->PaintThread().WaitIdle(5000);
    QCoreApplication::processEvents();
    Control->grab();
    Control->PaintThread().WaitIdle(5000);
    SaveShot(&Pair, "navigator-mapcontrol.png");
    SaveShot(Monitor.Widget, "gps-statusmonitor.png");
    View.Widget->resize(48, 32);
    SaveShot(View.Widget, "gps-statusview.png");

    // The simulation knows no satellites: the sky plot and the bars show their background;
    // a receiver known by name only shows some satellites for the picture.
    const ComPtr<latebound::TReceiver> Sky(new latebound::TReceiver);
    Sky->Sats = {{3, 70, 40, 45}, {7, 20, 130, 38}, {12, 45, 250, 0}, {17, 10, 300, 22}, {22, 85, 180, 51}};
    TGPSControl Plot(CLSID_GPSConstellationMonitor), Bars(CLSID_GPSSignalLevelMonitor);
    Plot.Put("GPSReceiver", Receiver);
    SaveShot(Plot.Widget, "gps-constellation-simulation.png");
    Plot.Put("GPSReceiver", Sky->AsVariant());
    Bars.Put("GPSReceiver", Sky->AsVariant());
    Plot.Widget->resize(240, 200);
    SaveShot(Plot.Widget, "gps-constellation.png");
    Bars.Widget->resize(240, 110);
    SaveShot(Bars.Widget, "gps-signallevels.png");

    Pair.hide();
    Control->Set_GPSTracking(false);
    Control->Set_GPSReceiver(Variant());
    for (TGPSControl* C : {&Monitor, &View, &Plot, &Bars})
        C->Put("GPSReceiver", Variant());
    Control->setParent(nullptr);
    Navigator->setParent(nullptr);
}
