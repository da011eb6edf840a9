// The map control's GPS cursor and destination marker, fed by hand or by a receiver of the
// GPS library (its in-process controller with a fake receiver module), what a new sink
// hears, the size limits a host sets, and the overlays as a recording canvas sees them.

#include "kartiva/map/tests/MapControlTestSupport.h"

#include "kartiva/gps/tests/LateBoundReceiver.h"
#include "kartiva/gps/tests/ReceiverFakes.h"
#include "platform/com/EventSink.h"
#include "platform/imaging/RecordingGraphics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

using platform::imaging::RecordingDevice;

void SaveShot(const QImage& Image, const char* Name)
{
    const QString Dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!Dir.isEmpty())
        Image.save(QDir(Dir).filePath(QLatin1String(Name)));
}

// Every event of a control in order, with its arguments.
struct TEventLog {
    struct TEvent {
        DISPID Id;
        std::vector<Variant> Args;
    };
    ComPtr<TDispEventSink> Sink{new TDispEventSink(&IKorMapControlEvents::DispTable())};
    std::vector<TEvent> Events;
    // The size limits the sink answers to OnConstrainedResize (empty: leaves them).
    std::vector<int32_t> Limits;

    TEventLog()
    {
        for (DISPID Id : {1, 2, 3, 100, 107, 150, 151, 152, 153, 204})
            Sink->On(Id, [this, Id](TEventArgs& Args) {
                TEvent E{Id, {}};
                for (int i = 0; i < Args.Count(); ++i)
                    E.Args.push_back(Args.Get(i));
                Events.push_back(std::move(E));
                if (Id == 1 && !Limits.empty())
                    for (int i = 0; i < 4; ++i)
                        Args.Set(i, Variant(Limits[size_t(i)]));
            });
    }
    void Connect(IKorMapControl* Control)
    {
        InterfaceConnect(Control, DIID_IKorMapControlEvents, static_cast<IDispatch*>(Sink.Get()));
    }
    // The ids in order, without the navigation updates.
    std::vector<DISPID> Ids() const
    {
        std::vector<DISPID> R;
        for (const TEvent& E : Events)
            if (E.Id != 107)
                R.push_back(E.Id);
        return R;
    }
    // The positions OnGPSPos reported: (rechts, hoch, latitude, longitude).
    std::vector<std::vector<double>> Positions() const
    {
        std::vector<std::vector<double>> R;
        for (const TEvent& E : Events)
            if (E.Id == 100)
                R.push_back({E.Args[0].AsDouble(), E.Args[1].AsDouble(), E.Args[2].AsDouble(), E.Args[3].AsDouble()});
        return R;
    }
    void Clear() { Events.clear(); }
};

class MapControlLayersTest : public ::testing::Test {
protected:
    TControlTestRegistry Registry;
    ComPtr<TKorMapControl> Control{new TKorMapControl};

    void SetUp() override
    {
        Control->SetScreenPixelsPerInch(96);
        Control->resize(400, 300);
    }
    QPoint PixelOf(double Lat, double Lon)
    {
        double X = 0, Y = 0;
        Control->WGS84PosToPixel(Lat, Lon, X, Y);
        return QPoint(int(std::lround(X)), int(std::lround(Y)));
    }
    // What the paint handler draws, as the recording canvas logs it; the render is
    // waited for first, so the frame is a finished picture.
    QStringList Recorded()
    {
        Control->grab();
        Control->PaintThread().WaitIdle(5000);
        RecordingDevice Device(Control->width(), Control->height());
        QPainter P(&Device);
        Control->PaintWindow(P);
        P.end();
        return Device.CallsOf(QStringLiteral("image"));
    }
    static QString Marker(QPoint At)
    {
        return QStringLiteral("image %1,%2,31,31").arg(At.x() - 15).arg(At.y() - 15);
    }
};

// The GPS library's controller in this process, with a receiver of the fake module.
struct TReceiverWorld {
    gpsfakes::TFakeWorld World;
    ComPtr<IGPSReceiver> Receiver;

    TReceiverWorld()
    {
        gpsfakes::InstallModules({{QStringLiteral("Fake"), QString::fromLatin1(gpsfakes::SFakeModuleProgID)}});
        gpsfakes::AddReceiverKey(QStringLiteral("Car"), QStringLiteral("Fake"), QStringLiteral("cfg"), QString());
        const ComPtr<IDispatch> Controller = CreateOleObject(QStringLiteral("KartivaGPS.GPSController"));
        const Variant Opened = OleCall(Controller.Get(), QStringLiteral("OpenReceiver"),
                                       {Variant(QStringLiteral("Test")), Variant(QStringLiteral("Car")),
                                        Variant(QString())});
        OleCheck(Opened.AsDispatch()->QueryInterface(IGPSReceiver::IID,
                                                     reinterpret_cast<void**>(Receiver.ReleaseAndGetAddressOf())));
    }
    // The receiver has a fix at (Lat, Lon) and has polled its module.
    void Fix(double Lat, double Lon)
    {
        gpsfakes::State().Status = 3;
        gpsfakes::State().Lat = Lat;
        gpsfakes::State().Lon = Lon;
        World.LastTimer()->Tick();
    }
    Variant AsVariant() const { return Variant(static_cast<IDispatch*>(Receiver.Get())); }
};

} // namespace

TEST_F(MapControlLayersTest, ANewSinkHearsTheGPSState)
{
    TEventLog Log;
    Log.Connect(Control.Get());
    EXPECT_EQ(Log.Ids(), (std::vector<DISPID>{151, 150}));
}

TEST_F(MapControlLayersTest, TheHostSetsTheSizeLimits)
{
    // In a host window, so that its resize events come at once.
    QWidget Host;
    Host.resize(600, 400);
    Control->setParent(&Host);
    Host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
    TEventLog Log;
    Log.Connect(Control.Get());
    Log.Clear();
    Log.Limits = {300, 100, 500, 0};
    Control->resize(200, 120);
    EXPECT_EQ(Control->width(), 300);
    EXPECT_EQ(Control->height(), 120);
    EXPECT_EQ(Control->maximumWidth(), 500);
    EXPECT_EQ(Control->maximumHeight(), QWIDGETSIZE_MAX);
    // The limits are asked first, with what the window had: no limits.
    ASSERT_FALSE(Log.Events.empty());
    EXPECT_EQ(Log.Events[0].Id, 1);
    EXPECT_EQ(Log.Events[0].Args[0].AsInteger(), 0);
    EXPECT_EQ(Log.Events[0].Args[2].AsInteger(), 0);
    // Resize events follow for the size the window ends up with.
    const std::vector<DISPID> Ids = Log.Ids();
    EXPECT_EQ(std::count(Ids.begin(), Ids.end(), 3), 1);
    EXPECT_EQ(Ids.back(), 3);
    Control->setParent(nullptr);
}

TEST_F(MapControlLayersTest, ManualTrackingFollowsTheMouse)
{
    for (const auto& [Put, Got] : {std::pair{100, 500}, std::pair{20000, 10000}, std::pair{700, 700}}) {
        Control->Set_GPSUpdateInterval(Put);
        EXPECT_EQ(Control->Get_GPSUpdateInterval(), Got);
    }
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    TEventLog Log;
    Log.Connect(Control.Get());
    Log.Clear();

    Control->Set_GPSTracking(true);
    EXPECT_TRUE(Control->Get_GPSTracking());
    ASSERT_NE(Control->GPSLayer(), nullptr);
    EXPECT_EQ(Log.Positions(), (std::vector<std::vector<double>>{{0, 0, 0, 0}}));
    EXPECT_EQ(Log.Ids(), (std::vector<DISPID>{100, 152}));
    EXPECT_EQ(Control->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(Control->GPSTimerActive());

    // A press places the cursor where the mouse is; moves carry it along.
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    Log.Clear();
    QTest::mousePress(Control.Get(), Qt::LeftButton, Qt::NoModifier, {120, 90});
    EXPECT_EQ(Control->MouseMode(), 1);
    QTest::mouseMove(Control.Get(), {130, 100});
    QTest::mouseRelease(Control.Get(), Qt::LeftButton, Qt::NoModifier, {130, 100});
    EXPECT_EQ(Control->MouseMode(), 0);
    const std::vector<std::vector<double>> Moved = Log.Positions();
    ASSERT_GE(Moved.size(), 2u);
    double Lat = 0, Lon = 0;
    Control->PixelToWGS84Pos(130, 100, Lat, Lon);
    EXPECT_DOUBLE_EQ(Moved.back()[2], Lat);
    EXPECT_DOUBLE_EQ(Moved.back()[3], Lon);
    EXPECT_DOUBLE_EQ(Control->GPSLayer()->Latitude(), Lat);
    EXPECT_EQ(PixelOf(Lat, Lon), QPoint(130, 100));
    // The cursor is drawn there.
    EXPECT_TRUE(Recorded().contains(Marker({130, 100})));

    // Stopping reports the corner of the world and frees the layer.
    Log.Clear();
    Control->Set_GPSTracking(false);
    EXPECT_EQ(Log.Positions(), (std::vector<std::vector<double>>{{0, 0, -90, -180}}));
    EXPECT_EQ(Log.Ids(), (std::vector<DISPID>{100, 153}));
    EXPECT_EQ(Control->GPSLayer(), nullptr);
    EXPECT_EQ(Control->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(Recorded().contains(Marker({130, 100})));
    Control->hide();
}

TEST_F(MapControlLayersTest, AReceiverMovesTheCursorAndTheViewFollows)
{
    TReceiverWorld Gps;
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    TEventLog Log;
    Log.Connect(Control.Get());
    Control->Set_GPSMode(gpmReceiver);

    // Without a receiver tracking does not start, and nothing is said.
    Log.Clear();
    Control->Set_GPSTracking(true);
    EXPECT_FALSE(Control->Get_GPSTracking());
    EXPECT_TRUE(Log.Ids().empty());

    Control->Set_GPSReceiver(Gps.AsVariant());
    EXPECT_EQ(Log.Ids(), std::vector<DISPID>{150});
    Control->Set_GPSUpdateInterval(2000);
    Control->Set_GPSTracking(true);
    EXPECT_TRUE(Control->Get_GPSTracking());
    EXPECT_TRUE(Gps.Receiver->Get_Active());
    EXPECT_TRUE(gpsfakes::State().Calls.contains(QStringLiteral("Start")));
    EXPECT_TRUE(Control->GPSTimerActive());
    EXPECT_EQ(Control->Get_GPSUpdateInterval(), 2000);

    // No fix yet: the cursor stays and its position is reported all the same.
    Log.Clear();
    const double X0 = Control->Get_MapPosX(), Y0 = Control->Get_MapPosY();
    Control->GPSTimerTick();
    EXPECT_EQ(Log.Positions(), (std::vector<std::vector<double>>{{0, 0, 0, 0}}));
    EXPECT_EQ(Control->Get_MapPosX(), X0);

    // The first fix centres the view with a history entry.
    const int Views = Control->Get_LastViews();
    Gps.Fix(48.9, 11.05);
    Control->GPSTimerTick();
    EXPECT_EQ(PixelOf(48.9, 11.05), QPoint(200, 150));
    EXPECT_EQ(Control->Get_LastViews(), Views + 1);
    ASSERT_EQ(Log.Positions().size(), 2u);
    EXPECT_DOUBLE_EQ(Log.Positions()[1][2], 48.9);
    EXPECT_DOUBLE_EQ(Log.Positions()[1][3], 11.05);
    EXPECT_NE(Control->Get_MapPosY(), Y0);

    // A later position inside the window moves the cursor, not the view.
    double Lat = 0, Lon = 0;
    Control->PixelToWGS84Pos(300, 60, Lat, Lon);
    const double X1 = Control->Get_MapPosX(), Y1 = Control->Get_MapPosY();
    Gps.Fix(Lat, Lon);
    Control->GPSTimerTick();
    EXPECT_EQ(Control->Get_MapPosX(), X1);
    EXPECT_EQ(Control->Get_MapPosY(), Y1);
    EXPECT_TRUE(Recorded().contains(Marker({300, 60})));

    // One that left the window reappears a margin inside the opposite edge, without a
    // history entry: 30 pixels right of 400 x 300 comes back at 15 (5 % of 300), and is
    // centred vertically as it was inside vertically; left and above likewise.
    struct Case {
        QPointF Outside;
        QPoint Back;
    };
    for (const Case& C : {Case{{430, 100}, {15, 150}}, Case{{-30, 100}, {385, 150}}, Case{{100, -40}, {200, 285}},
                          Case{{450, 400}, {15, 15}}}) {
        Control->PixelToWGS84Pos(C.Outside.x(), C.Outside.y(), Lat, Lon);
        const int Before = Control->Get_LastViews();
        Gps.Fix(Lat, Lon);
        Control->GPSTimerTick();
        EXPECT_EQ(PixelOf(Lat, Lon), C.Back) << C.Outside.x() << ", " << C.Outside.y();
        EXPECT_EQ(Control->Get_LastViews(), Before);
    }

    // A tick while the user drags the map is skipped.
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    QTest::mousePress(Control.Get(), Qt::LeftButton, Qt::NoModifier, {100, 100});
    EXPECT_EQ(Control->MouseMode(), 4);
    Log.Clear();
    gpsfakes::State().Calls.clear();
    Gps.Fix(48.95, 11.1);
    Control->GPSTimerTick();
    EXPECT_TRUE(Log.Positions().empty());
    QTest::mouseRelease(Control.Get(), Qt::LeftButton, Qt::NoModifier, {100, 100});
    Control->hide();

    // A new receiver stops tracking first: OnGPSStopTracking before OnGPSReceiverChanged.
    Log.Clear();
    Control->Set_GPSReceiver(Gps.AsVariant());
    EXPECT_EQ(Log.Ids(), (std::vector<DISPID>{100, 153, 150}));
    EXPECT_FALSE(Gps.Receiver->Get_Active());
    EXPECT_FALSE(Control->GPSTimerActive());
    EXPECT_FALSE(Control->Get_GPSTracking());
}

TEST_F(MapControlLayersTest, OnlyAFixMovesTheCursor)
{
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    const ComPtr<latebound::TReceiver> Receiver(new latebound::TReceiver);
    Control->Set_GPSMode(gpmReceiver);
    Control->Set_GPSReceiver(Receiver->AsVariant());
    Control->Set_GPSTracking(true);
    ASSERT_TRUE(Receiver->Active);
    Receiver->Lat = 48.9;
    Receiver->Lon = 11.05;
    Receiver->Status = 2;
    Control->GPSTimerTick();
    ASSERT_DOUBLE_EQ(Control->GPSLayer()->Latitude(), 48.9);
    const double X = Control->Get_MapPosX(), Y = Control->Get_MapPosY();

    // Inactive, searching and error states carry stale coordinates: nothing moves.
    TEventLog Log;
    Log.Connect(Control.Get());
    for (int32_t Status : {-1, 0, -5}) {
        Log.Clear();
        Receiver->Status = Status;
        Receiver->Lat = 0;
        Receiver->Lon = 0;
        Receiver->Calls.clear();
        Control->GPSTimerTick();
        EXPECT_FALSE(Receiver->Calls.contains(QStringLiteral("GetCoordinates"))) << Status;
        EXPECT_DOUBLE_EQ(Control->GPSLayer()->Latitude(), 48.9) << Status;
        EXPECT_EQ(Control->Get_MapPosX(), X);
        EXPECT_EQ(Control->Get_MapPosY(), Y);
        ASSERT_EQ(Log.Positions().size(), 1u);
        EXPECT_DOUBLE_EQ(Log.Positions()[0][2], 48.9);
    }
    Control->Set_GPSTracking(false);
    EXPECT_FALSE(Receiver->Active);
}

TEST_F(MapControlLayersTest, TheDestinationMarkerIsDrawnOnlyOverAFinishedMap)
{
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    double Lat = 0, Lon = 0;
    Control->PixelToWGS84Pos(250, 120, Lat, Lon);
    Control->SetDestination(Lat, Lon);
    EXPECT_TRUE(Control->DestinationLayer().Visible);
    EXPECT_DOUBLE_EQ(Control->DestinationLayer().Longitude(), Lon);
    // The marker needs no new render: the kept picture is reused.
    Control->grab();
    TKorGraphic* Picture = Control->PaintThread().Bitmap();
    EXPECT_EQ(Recorded(), (QStringList{QStringLiteral("image 0,0,400,300"), Marker({250, 120})}));
    EXPECT_EQ(Control->PaintThread().Bitmap(), Picture);
    // It follows the view.
    Control->MoveRight();
    EXPECT_TRUE(Recorded().contains(Marker({50, 120})));
    Control->MoveLeft();

    // Not while ShowMaps is off.
    Control->Set_ShowMaps(false);
    EXPECT_FALSE(Recorded().contains(Marker({250, 120})));
    Control->Set_ShowMaps(true);
    EXPECT_TRUE(Recorded().contains(Marker({250, 120})));
    Control->ClearDestination();
    EXPECT_FALSE(Recorded().contains(Marker({250, 120})));

    // Not while a render runs.
    ComPtr<TKorMapControl> Slow(new TKorMapControl);
    Slow->resize(200, 100);
    Slow->PaintThread().FirstWaitMs = 0;
    const ComPtr<TSlowMap> Map(new TSlowMap(RasterGrid(32632, 4, 3, 100, 100, 650000, 5430000, 1).Get(),
                                            {0xFFFF0000}));
    Slow->AddMap(Map.Get());
    Slow->PixelToWGS84Pos(100, 50, Lat, Lon);
    Slow->SetDestination(Lat, Lon);
    Slow->grab();
    ASSERT_TRUE(Map->WaitFor(Map->started, 1));
    {
        RecordingDevice Device(200, 100);
        QPainter P(&Device);
        Slow->PaintWindow(P);
        P.end();
        EXPECT_EQ(Device.CallsOf(QStringLiteral("image")).size(), 1) << Device.Calls().join(u'\n').toStdString();
        EXPECT_TRUE(Device.Calls().join(u'\n').contains(QStringLiteral("\"Loading map\"")));
    }
    Map->Open();
    ASSERT_TRUE(Slow->PaintThread().WaitIdle(5000));
    {
        RecordingDevice Device(200, 100);
        QPainter P(&Device);
        Slow->PaintWindow(P);
        P.end();
        EXPECT_EQ(Device.CallsOf(QStringLiteral("image")).size(), 2) << Device.Calls().join(u'\n').toStdString();
    }
}

TEST_F(MapControlLayersTest, ScreenshotOfTheCursorAndTheDestination)
{
    TRasterTestMap Raster(8, 5, 64, 10000, QStringLiteral("Kartenbild: Fotarium-Tests"));
    Control->resize(480, 320);
    Control->AddMap(Raster.Map.Get());
    Control->Set_GPSTracking(true);
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    QTest::mousePress(Control.Get(), Qt::LeftButton, Qt::NoModifier, {160, 130});
    QTest::mouseRelease(Control.Get(), Qt::LeftButton, Qt::NoModifier, {160, 130});
    double Lat = 0, Lon = 0;
    Control->PixelToWGS84Pos(330, 200, Lat, Lon);
    Control->SetDestination(Lat, Lon);
    Control->grab();
    Control->PaintThread().WaitIdle(5000);
    const QImage Shot = Control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    SaveShot(Shot, "mapcontrol-gps-destination.png");
    // The cursor's red ring crosses its horizontal line 10 pixels left of the centre; the
    // magenta key colour of both pictures is nowhere.
    const QImage Cursor(QStringLiteral(":/kartivamap/GPSCURSOR"));
    for (int x = 0; x < 31; ++x)
        if (Cursor.pixel(x, 15) != Cursor.pixel(0, 0)) {
            EXPECT_EQ(Shot.pixel(160 - 15 + x, 130), Cursor.pixel(x, 15) | 0xFF000000u) << x;
        }
    for (int y = 0; y < Shot.height(); ++y)
        for (int x = 0; x < Shot.width(); ++x)
            ASSERT_NE(Shot.pixel(x, y) & 0xFFFFFF, 0xFF00FFu) << x << ", " << y;
    Control->hide();
}
