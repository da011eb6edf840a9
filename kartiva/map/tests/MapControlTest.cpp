// The map control as a host meets it: created by class identifier, given maps, painted
// offscreen, driven by keys and the mouse, saved and loaded. Fake maps show what the
// control hands to the modules; generated raster maps show what a user sees.

#include "kartiva/map/tests/MapControlTestSupport.h"
#include "kartiva/map/tests/MapTestSupport.h"

#include "platform/com/EventSink.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

namespace {

constexpr TGPColor Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00;

// A grid of 4 x 3 tiles of 100 pixels: in UTM zone 32 for a projected code, 1 m per
// pixel, else in degrees.
ComPtr<IXMLKartivaMap> Schema(int64_t Epsg, int64_t Scale = 50000)
{
    ComPtr<IXMLKartivaMap> Root = Epsg == 0 || Epsg == 4326 ? RasterGrid(Epsg, 4, 3, 100, 100, 11, 49, 0.001)
                                                            : RasterGrid(Epsg, 4, 3, 100, 100, 650000, 5430000, 1);
    Root->Get_MultiMap()->Get_Item(0)->Get_ScaleOptions()->Set_Scale(Scale);
    return Root;
}

// Screenshots go to FOTARIUM_SCREENSHOT_DIR when it is set.
void SaveShot(const QImage& Image, const char* Name)
{
    const QString Dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!Dir.isEmpty())
        Image.save(QDir(Dir).filePath(QLatin1String(Name)));
}

// Counts the events of a control and answers some by-reference arguments.
struct TEvents {
    ComPtr<TDispEventSink> Sink{new TDispEventSink(&IKorMapControlEvents::DispTable())};
    std::map<DISPID, int> Count;
    std::vector<bool> PaintRefresh;
    bool MouseDefault = true;
    uint32_t KeyAnswer = 0xFFFFFFFF; // leave the key unless set

    explicit TEvents(IKorMapControl* Control)
    {
        for (DISPID Id : {1, 2, 3, 4, 5, 100, 101, 103, 107, 150, 151, 152, 153, 201, 204, 205, 206, 207})
            Sink->On(Id, [this, Id](TEventArgs& Args) {
                ++Count[Id];
                if ((Id == 101 || Id == 103 || Id == 201) && !MouseDefault)
                    Args.Set(3, Variant(false));
                if (Id == 205 && KeyAnswer != 0xFFFFFFFF)
                    Args.Set(0, Variant(KeyAnswer));
            });
        Sink->On(208, [this](TEventArgs& Args) {
            ++Count[208];
            PaintRefresh.push_back(Args.Get(10).AsBoolean());
        });
        InterfaceConnect(Control, DIID_IKorMapControlEvents, static_cast<IDispatch*>(Sink.Get()));
    }
};

class MapControlTest : public ::testing::Test {
protected:
    TControlTestRegistry Registry;
    ComPtr<TKorMapControl> Control{new TKorMapControl};

    void SetUp() override
    {
        Control->SetScreenPixelsPerInch(96);
        Control->resize(400, 300);
    }
    ComPtr<TColourMap> Colour(int64_t Epsg, int32_t Features = 0x50, TGPColor Color = Red)
    {
        return ComPtr<TColourMap>(new TColourMap(Schema(Epsg).Get(), Features, Color));
    }
    QImage Shot() { return Control->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QString ErrorText(const std::function<void()>& Call, QString* Source = nullptr)
{
    try {
        Call();
    } catch (const EOleException& E) {
        if (Source)
            *Source = E.Source();
        return E.Message();
    }
    return QString();
}

} // namespace

TEST(MapControlClass, IsCreatedByItsClassIdentifierAndIsItsWidget)
{
    TMapTestRegistry Registry;
    // The control's converter creates the GPS library's coordinate converter.
    TModuleLibrary Gps(QFileInfo(QString::fromLatin1(KARTIVAGPS_PATH)).absoluteFilePath());
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(Gps.RequireProc("DllRegisterServer"))()));
    const ComPtr<IUnknown> Object = CreateComObject(CLSID_KorMapControl);
    QWidget* Widget = dynamic_cast<QWidget*>(Object.Get());
    ASSERT_NE(Widget, nullptr);
    ComPtr<IKorMapControl> Control;
    OleCheck(Object->QueryInterface(IKorMapControl::IID, reinterpret_cast<void**>(Control.ReleaseAndGetAddressOf())));
    EXPECT_GT(Control->Get_MapControlID(), 0);
    EXPECT_EQ(OleGet(Control.Get(), QStringLiteral("scale")).AsInteger(), 1000000);
    OlePut(Control.Get(), QStringLiteral("scale"), Variant(int32_t(25000)));
    EXPECT_EQ(Control->Get_scale(), 25000);
    EXPECT_EQ(Control->MapCount(), 0);
    EXPECT_FALSE(Control->Get_ShowMaps());
}

TEST_F(MapControlTest, StackRulesAndTheirTexts)
{
    const ComPtr<TColourMap> First = Colour(32632);
    Control->AddMap(First.Get());
    EXPECT_EQ(Control->Get_MapVisible(0), 255);
    EXPECT_EQ(Control->Get_scale(), 50000);
    // The map's centre is in the window's centre.
    double Cx = 0, Cy = 0;
    Control->Get_MapConverter()->GetMapCenter(Cx, Cy);
    EXPECT_NEAR(Control->Get_MapPosX() + 200 * Control->Get_MapScaleX(), Cx, 1e-6);
    EXPECT_NEAR(Control->Get_MapPosY() + 150 * Control->Get_MapScaleY(), Cy, 1e-6);

    QString Source;
    EXPECT_EQ(ErrorText([&] { Control->AddMap(Colour(0).Get()); }, &Source),
              QStringLiteral("You cannot add further maps of this type!"));
    EXPECT_EQ(Source, QStringLiteral("Car-tix"));
    EXPECT_EQ(ErrorText([&] { Control->AddMap(Colour(4326).Get()); }),
              QStringLiteral("Koordinaten der Karte können nicht transformiert werden"));
    EXPECT_EQ(Control->MapCount(), 1);

    const ComPtr<TColourMap> Second = Colour(32632);
    Control->InsertMap(5, Second.Get());
    EXPECT_EQ(Control->MapCount(), 2);
    EXPECT_EQ(Control->Get_MapVisible(1), 63);
    EXPECT_THROW(Control->Get_MapVisible(2), EListError);
    EXPECT_EQ(Control->GetMap(2), nullptr);

    // Deleting map 0: the other map becomes the reference, the first EPSG stays.
    Control->DeleteMap(0);
    EXPECT_EQ(Control->Get_MapConverter()->Get_FirstMap().Get(), static_cast<IMapObject*>(Second.Get()));
    EXPECT_EQ(Control->Stack().FirstEpsg, 32632);
    EXPECT_TRUE(Control->Get_ShowMaps());
    Control->DeleteMap(7);
    EXPECT_EQ(Control->MapCount(), 1);

    // Deleting the last map switches ShowMaps off for good.
    Control->DeleteMap(0);
    EXPECT_FALSE(Control->Get_ShowMaps());
    Control->AddMap(First.Get());
    EXPECT_FALSE(Control->Get_ShowMaps());

    // ClearMaps leaves it as it was.
    ComPtr<TKorMapControl> Other(new TKorMapControl);
    Other->resize(400, 300);
    Other->AddMap(First.Get());
    Other->ClearMaps();
    EXPECT_EQ(Other->MapCount(), 0);
    Other->AddMap(First.Get());
    EXPECT_TRUE(Other->Get_ShowMaps());
}

TEST_F(MapControlTest, FirstMapWithCodeZeroTakesNoOthers)
{
    Control->AddMap(Colour(0).Get());
    EXPECT_EQ(ErrorText([&] { Control->AddMap(Colour(0).Get()); }),
              QStringLiteral("You cannot add further maps of this type!"));
    EXPECT_EQ(ErrorText([&] { Control->AddMap(Colour(32632).Get()); }),
              QStringLiteral("Koordinaten der Karte können nicht transformiert werden"));
}

TEST_F(MapControlTest, EmptyStackDrawsOnlyTheBackgroundTexts)
{
    TEvents Events(Control.Get());
    const QImage Image = Shot();
    SaveShot(Image, "mapcontrol-empty.png");
    EXPECT_EQ(Events.Count[208], 0);
    EXPECT_EQ(Control->PaintThread().Bitmap(), nullptr);
    int Grey = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const QRgb P = Image.pixel(x, y);
            ASSERT_TRUE(qRed(P) == qGreen(P) && qGreen(P) == qBlue(P)) << x << ", " << y;
            Grey += qRed(P) < 250;
        }
    EXPECT_GT(Grey, 100);
}

TEST_F(MapControlTest, MapsDrawnOnTheirThreadsWithTheirCallbacks)
{
    // A map without Features 0x40 on the main thread without callback, one with it on the
    // paint thread with the callback; DrawQuality 2 reaches both unchanged.
    struct Case {
        int32_t Features;
        bool Callback;
    };
    for (const Case& C : {Case{0x10, false}, Case{0x50, true}, Case{0x43, true}}) {
        ComPtr<TKorMapControl> Own(new TKorMapControl);
        Own->resize(400, 300);
        TEvents Events(Own.Get());
        const ComPtr<TColourMap> Map = Colour(32632, C.Features, C.Callback ? Blue : Green);
        Map->Part = 2;
        Own->AddMap(Map.Get());
        Own->Set_DrawQuality(2);
        const QImage Image = Own->grab().toImage();
        ASSERT_EQ(Map->draws.size(), 1u) << C.Features;
        EXPECT_EQ(Map->draws[0].Callback, C.Callback);
        EXPECT_EQ(Map->draws[0].Quality, 2);
        EXPECT_EQ(Map->draws[0].Opacity, 255);
        EXPECT_EQ(Map->draws[0].Width, 400);
        EXPECT_EQ(Map->draws[0].Height, 300);
        EXPECT_TRUE(Map->draws[0].Symbolic);
        EXPECT_FALSE(Map->draws[0].Rects.IsEmpty());
        EXPECT_EQ(Image.pixel(50, 150) & 0xFFFFFF, (C.Callback ? Blue : Green) & 0xFFFFFF);
        EXPECT_EQ(Image.pixel(350, 5) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(Events.PaintRefresh, std::vector<bool>{true});

        // A second paint copies the picture: no draw, OnPaintDone without refresh.
        Own->grab();
        EXPECT_EQ(Map->draws.size(), 1u);
        EXPECT_EQ(Events.PaintRefresh, (std::vector<bool>{true, false}));
        // A map hidden by opacity 0 is not drawn.
        Own->Set_MapVisible(0, 0);
        Own->grab();
        EXPECT_EQ(Map->draws.size(), 1u);
    }
}

TEST_F(MapControlTest, AViewChangeEndsTheRenderAndALongRenderShowsTheBox)
{
    TEvents Events(Control.Get());
    Control->resize(200, 100);
    std::atomic<double> Now{46000.5};
    Control->PaintThread().Clock = [&] { return Now.load(); };
    Control->PaintThread().FirstWaitMs = 0;
    const ComPtr<TSlowMap> Slow(new TSlowMap(Schema(32632).Get(), {Red, Blue}));
    Slow->clock = [&] { return Now.load(); };
    Control->AddMap(Slow.Get());

    Shot();
    ASSERT_TRUE(Slow->WaitFor(Slow->started, 1));
    Control->ZoomIn();
    EXPECT_EQ(Slow->aborted.load(), 1);
    EXPECT_EQ(Control->Get_scale(), 25000);
    EXPECT_EQ(Control->PaintThread().Bitmap(), nullptr);

    // The next render starts from a transparent picture: the red of the first is gone.
    Shot();
    ASSERT_TRUE(Slow->WaitFor(Slow->started, 2));
    EXPECT_EQ(Slow->progressed.load(), 0);
    Now = Now + 2.0 / 86400;
    ASSERT_TRUE(Slow->WaitFor(Slow->progressed, 1));
    const QImage Partial = Shot();
    SaveShot(Partial, "mapcontrol-loading.png");
    EXPECT_EQ(Partial.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(Partial.pixel(195, 5), qRgb(255, 255, 255));
    EXPECT_EQ(Partial.pixel(100, 18), qRgb(0xD3, 0xD3, 0xD3)); // the box
    EXPECT_EQ(Partial.pixel(100 - 71, 50), qRgb(0xA9, 0xA9, 0xA9)); // its frame
    EXPECT_EQ(Events.Count[208], 0);

    Slow->Open();
    ASSERT_TRUE(Control->PaintThread().WaitIdle(5000));
    const QImage Done = Shot();
    EXPECT_EQ(Done.pixel(195, 5), qRgb(0, 0, 255));
    EXPECT_EQ(Done.pixel(100, 18), qRgb(0, 0, 255));
    EXPECT_EQ(Events.Count[208], 1);
}

TEST_F(MapControlTest, ARasterMapAtTwoScales)
{
    TRasterTestMap Raster(8, 5, 64, 10000, QStringLiteral("Kartenbild: Fotarium-Tests"));
    Control->resize(480, 320);
    TEvents Events(Control.Get());
    Control->AddMap(Raster.Map.Get());
    const QImage Near = Shot();
    SaveShot(Near, "mapcontrol-raster-10000.png");
    // The centre of the 8 x 5 tiles: the cross lines meet at tile corners there.
    const QRgb Centre = Near.pixel(240, 100);
    EXPECT_NE(Centre, qRgb(255, 255, 255));
    EXPECT_EQ(Events.Count[208], 1);

    Control->ZoomOut();
    EXPECT_EQ(Control->Get_scale(), 25000);
    EXPECT_EQ(Events.Count[204], 1);
    const QImage Far = Shot();
    SaveShot(Far, "mapcontrol-raster-25000.png");
    // Zoomed out, the map ends inside the window: the corners show the background.
    EXPECT_EQ(Far.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_NE(Far.pixel(240, 160), qRgb(255, 255, 255));

    // Conversions of the control go there and back.
    double Lat = 0, Lon = 0, X = 0, Y = 0;
    Control->PixelToWGS84Pos(100, 80, Lat, Lon);
    EXPECT_NEAR(Lon, 11 + 0.0005 * (Control->Get_MapPosX() + 100 * Control->Get_MapScaleX()), 1e-3);
    Control->WGS84PosToPixel(Lat, Lon, X, Y);
    EXPECT_NEAR(X, 100, 1e-6);
    EXPECT_NEAR(Y, 80, 1e-6);

    // ZoomTo of one point: the point in the centre.
    Control->ZoomTo(TMapBox{11.05, 48.95, 11.05, 48.95}, 20);
    Control->WGS84PosToPixel(48.95, 11.05, X, Y);
    EXPECT_NEAR(X, 240, 1);
    EXPECT_NEAR(Y, 160, 1);
    // MoveTo: the position at the top-left corner, or in the centre.
    Control->MoveTo(48.96, 11.1, false);
    Control->WGS84PosToPixel(48.96, 11.1, X, Y);
    EXPECT_NEAR(X, 0, 1e-6);
    EXPECT_NEAR(Y, 0, 1e-6);
    const int Views = Control->Get_LastViews();
    Control->MoveTo(0, 0, true);
    EXPECT_EQ(Control->Get_LastViews(), Views);
}

TEST_F(MapControlTest, AViewChosenBeforeTheFirstLayoutKeepsItsCentre)
{
    // A window chooses its map's section while its control is still hidden at its first
    // size; its layout then gives the control its real size before the first showing.
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    Control->ZoomTo(TMapBox{11.05, 48.95, 11.05, 48.95}, 20);
    double X = 0, Y = 0;
    Control->WGS84PosToPixel(48.95, 11.05, X, Y);
    EXPECT_NEAR(X, 200, 1);
    EXPECT_NEAR(Y, 150, 1);
    Control->resize(640, 200);
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    Control->WGS84PosToPixel(48.95, 11.05, X, Y);
    EXPECT_NEAR(X, 320, 1);
    EXPECT_NEAR(Y, 100, 1);
}

TEST_F(MapControlTest, KeysPanZoomAndGoBack)
{
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    TEvents Events(Control.Get());
    const double X0 = Control->Get_MapPosX(), Sx = Control->Get_MapScaleX();

    QTest::keyClick(Control.Get(), Qt::Key_Left);
    EXPECT_DOUBLE_EQ(Control->Get_MapPosX(), X0 - 200 * Sx);
    EXPECT_EQ(Events.Count[205], 1);
    EXPECT_EQ(Events.Count[207], 1);
    QTest::keyClick(Control.Get(), Qt::Key_6, Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(Control->Get_MapPosX(), X0);
    QTest::keyClick(Control.Get(), Qt::Key_Plus);
    EXPECT_EQ(Control->Get_scale(), 5000);
    EXPECT_EQ(Events.Count[206], 2); // the keypad 6 and the plus
    QTest::keyClick(Control.Get(), Qt::Key_Minus);
    EXPECT_EQ(Control->Get_scale(), 10000);
    const int Views = Control->Get_LastViews();
    QTest::keyClick(Control.Get(), Qt::Key_Backspace);
    EXPECT_EQ(Control->Get_LastViews(), Views - 1);
    EXPECT_EQ(Control->Get_scale(), 5000);
    // With a shift key held nothing moves; a sink that takes the key stops it.
    QTest::keyClick(Control.Get(), Qt::Key_Left, Qt::ControlModifier);
    Events.KeyAnswer = 0;
    QTest::keyClick(Control.Get(), Qt::Key_Left);
    EXPECT_EQ(Control->Get_LastViews(), Views - 1);
    Control->hide();
}

TEST_F(MapControlTest, RubberBandGesturesAndDragging)
{
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    QWidget* W = Control.Get();
    const auto Band = [&](QPoint From, QPoint To, bool ShotWhileDragging = false) {
        const QImage Plain = ShotWhileDragging ? Shot() : QImage();
        QTest::mousePress(W, Qt::LeftButton, Qt::ShiftModifier, From);
        QTest::mouseMove(W, To);
        if (ShotWhileDragging) {
            EXPECT_EQ(Control->MouseMode(), 2);
            const QImage With = Shot();
            SaveShot(With, "mapcontrol-band.png");
            // The band's edge is the picture XORed with olive; inside it the picture stays.
            const int Mid = (From.y() + To.y()) / 2;
            EXPECT_EQ(With.pixel(To.x(), Mid) & 0xFFFFFF, (Plain.pixel(To.x(), Mid) ^ 0x808000) & 0xFFFFFF);
            EXPECT_EQ(With.pixel(To.x() - 20, Mid), Plain.pixel(To.x() - 20, Mid));
        }
        QTest::mouseRelease(W, Qt::LeftButton, Qt::ShiftModifier, To);
        EXPECT_EQ(Control->MouseMode(), 0);
    };
    // Right and down: zoom into the band (a quarter of the window: a quarter of the scale).
    Band({100, 75}, {200, 150}, true);
    EXPECT_EQ(Control->Get_scale(), 2500);
    // Right and up: zoom out by the band's size.
    Band({100, 150}, {200, 75});
    EXPECT_EQ(Control->Get_scale(), 10000);
    // Left and up: the last view.
    Band({200, 150}, {100, 75});
    EXPECT_EQ(Control->Get_scale(), 2500);
    // Left and down: nothing.
    const int Views = Control->Get_LastViews();
    Band({200, 75}, {100, 150});
    EXPECT_EQ(Control->Get_LastViews(), Views);
    // 3 x 200 is a click: the first corner becomes the centre.
    double Lat = 0, Lon = 0, X = 0, Y = 0;
    Control->PixelToWGS84Pos(50, 40, Lat, Lon);
    Band({50, 40}, {53, 240});
    Control->WGS84PosToPixel(Lat, Lon, X, Y);
    EXPECT_NEAR(X, 200, 1e-6);
    EXPECT_NEAR(Y, 150, 1e-6);

    // Dragging moves the kept picture; the end of the drag moves the view.
    Shot();
    TKorGraphic* Picture = Control->PaintThread().Bitmap();
    ASSERT_NE(Picture, nullptr);
    const QImage Before = Shot();
    const double X0 = Control->Get_MapPosX(), Sx = Control->Get_MapScaleX();
    QTest::mousePress(W, Qt::LeftButton, Qt::NoModifier, {100, 100});
    QTest::mouseMove(W, {150, 120});
    EXPECT_EQ(Control->MouseMode(), 4);
    const QImage Dragged = Shot();
    EXPECT_EQ(Control->PaintThread().Bitmap(), Picture);
    EXPECT_EQ(Dragged.pixel(200, 150), Before.pixel(150, 130));
    QTest::mouseRelease(W, Qt::LeftButton, Qt::NoModifier, {150, 120});
    EXPECT_DOUBLE_EQ(Control->Get_MapPosX(), X0 - 50 * Sx);
    EXPECT_EQ(Control->PaintThread().Bitmap(), nullptr);

    // A sink that answers doDefault false keeps the mouse from the map.
    TEvents Events(Control.Get());
    Events.MouseDefault = false;
    QTest::mousePress(W, Qt::LeftButton, Qt::NoModifier, {100, 100});
    EXPECT_EQ(Control->MouseMode(), 0);
    EXPECT_EQ(Events.Count[101], 1);
    QTest::mouseRelease(W, Qt::LeftButton, Qt::NoModifier, {100, 100});
    Control->hide();
}

TEST_F(MapControlTest, NavigationZonesPanAndAreDrawn)
{
    TRasterTestMap Raster(8, 5, 64, 10000);
    Control->AddMap(Raster.Map.Get());
    Control->Set_ShowNavZones(true);
    Control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Control.Get()));
    QTest::mouseMove(Control.Get(), {5, 150});
    EXPECT_EQ(Control->ZoneCursor(), 10);
    const double X0 = Control->Get_MapPosX(), Sx = Control->Get_MapScaleX();
    QTest::mouseClick(Control.Get(), Qt::LeftButton, Qt::NoModifier, {5, 150});
    EXPECT_DOUBLE_EQ(Control->Get_MapPosX(), X0 - 200 * Sx);
    SaveShot(Shot(), "mapcontrol-navzones.png");
    Control->hide();
}

TEST_F(MapControlTest, SavedStateIsPinnedAndAShortBlockRestoresWhatItHolds)
{
    TMapControlState S;
    S.Width = 400;
    S.Height = 300;
    S.MapPosY = 1.5;
    S.ShowNavZones = true;
    S.MapControlID = 7;
    TMemoryStream Stream;
    WriteMapControlState(Stream, S);
    EXPECT_EQ(Stream.Memory().toHex(' '),
              QByteArray("01 03 90 01 03 2c 01 00 02 01 04 40 42 0f 00 05 00 00 00 00 00 00 00 00 00 00 05 00 00 00 "
                         "00 00 00 00 c0 ff 3f 09 02 64 02 00 03 e8 03 08 08 09 09 09 02 07"));

    // A block cut after ShowMaps: scale and positions come back, the rest stays.
    Control->Set_ShowNavZones(false);
    TMapControlState Saved;
    Saved.Scale = 25000;
    Saved.MapPosX = 12.5;
    Saved.MapPosY = -3.25;
    Saved.ShowNavZones = true;
    Saved.MaxLastViews = 5;
    TMemoryStream Full;
    WriteMapControlState(Full, Saved);
    const QByteArray Bytes = Full.Memory();
    const qsizetype Cut = Bytes.indexOf(QByteArray::fromHex("0902")) + 1; // after ShowMaps
    TMemoryStream Short(Bytes.left(Cut));
    TKorMapControl& C = *Control;
    C.LoadFromStream(Short);
    EXPECT_EQ(C.Get_scale(), 25000);
    EXPECT_EQ(C.Get_MapPosX(), 12.5);
    EXPECT_EQ(C.Get_MapPosY(), -3.25);
    EXPECT_FALSE(C.Get_ShowMaps()); // no maps: stays off
    EXPECT_EQ(C.Get_MaxLastViews(), 100);
    EXPECT_FALSE(C.Get_ShowNavZones());
    TMemoryStream Nothing;
    C.LoadFromStream(Nothing);
    EXPECT_EQ(C.Get_scale(), 25000);
}

TEST_F(MapControlTest, ControlsLoadedFromOneStateGetTheirOwnIdentifiers)
{
    TMemoryStream Stream;
    Control->Set_ShowNavZones(true);
    Control->SaveToStream(Stream);
    const int32_t Saved = Control->Get_MapControlID();
    ComPtr<TKorMapControl> A(new TKorMapControl), B(new TKorMapControl);
    for (TKorMapControl* C : {A.Get(), B.Get()}) {
        TMemoryStream Copy(Stream.Memory());
        C->LoadFromStream(Copy);
        EXPECT_TRUE(C->Get_ShowNavZones());
    }
    EXPECT_NE(A->Get_MapControlID(), Saved);
    EXPECT_NE(B->Get_MapControlID(), Saved);
    EXPECT_NE(A->Get_MapControlID(), B->Get_MapControlID());
    EXPECT_EQ(kartivamap::FindMapControl(A->Get_MapControlID()), static_cast<IKorMapControl*>(A.Get()));

    // Once the first control is gone, a control loading its state takes its identifier.
    Control = nullptr;
    ComPtr<TKorMapControl> C(new TKorMapControl);
    TMemoryStream Copy(Stream.Memory());
    C->LoadFromStream(Copy);
    EXPECT_EQ(C->Get_MapControlID(), Saved);
    EXPECT_EQ(kartivamap::FindMapControl(Saved), static_cast<IKorMapControl*>(C.Get()));
    ComPtr<TKorMapControl> D(new TKorMapControl);
    EXPECT_NE(D->Get_MapControlID(), Saved);
}

TEST_F(MapControlTest, AutomaticSubMapsKeepAMapWithoutSubMaps)
{
    TEvents Events(Control.Get());
    const ComPtr<TColourMap> Map = Colour(32632);
    Control->AddMap(Map.Get());
    EXPECT_FALSE(Control->SetMultiMapIndex(Map.Get(), -1));
    EXPECT_TRUE(Control->AutoSubMaps());
    const int Updates = Events.Count[107];
    Control->Refresh();
    EXPECT_EQ(Map->Config()->multiMapAsked, 1);
    EXPECT_EQ(Control->Get_MapVisible(0), 255);
    EXPECT_EQ(Events.Count[107], Updates + 1);
    Shot();
    EXPECT_EQ(Map->draws.size(), 1u);
}
