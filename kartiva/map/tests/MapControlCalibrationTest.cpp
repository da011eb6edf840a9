// The map control's calibration layer: a raster map without a coordinate system laid over
// a reference raster map, its rectangle hit, moved and stretched, and the accepted
// rectangle written into its description.

#include "kartiva/map/tests/MapControlTestSupport.h"

#include "common/maps/description/MapGeoreference.h"

#include "platform/coordconv/tests/Cs2cs.h"
#include "platform/imaging/RecordingGraphics.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include <cmath>
#include <map>

namespace {

using TRectD = TCalibrationLayer::TRectD;

// Runs Call and hands back the message of the EOleException it threw, or an empty string when it
// returned normally. Exceptions of other types pass through. Source is written only on a throw, so
// a caller that checks it must also expect a message.
QString ErrorOf(const std::function<void()>& Call, QString* Source = nullptr)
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

// EXPECT_DOUBLE_EQ allows a few units in the last place, so these edges are compared as
// practically exact. The right and bottom edges are absolute positions, not a width and height.
void ExpectRect(const TRectD& R, double L, double T, double Rt, double B)
{
    EXPECT_DOUBLE_EQ(R.Left, L);
    EXPECT_DOUBLE_EQ(R.Top, T);
    EXPECT_DOUBLE_EQ(R.Right, Rt);
    EXPECT_DOUBLE_EQ(R.Bottom, B);
}

// Members are built in the order they are declared and destroyed in reverse, so Registry is in
// place before the control and the maps exist and outlives them. Keep it first.
class MapControlCalibrationTest : public ::testing::Test {
protected:
    TControlTestRegistry Registry;
    ComPtr<TKorMapControl> Control{new TKorMapControl};
    // The reference in WGS84, the map to calibrate (one tile) without a coordinate system.
    TRasterTestMap Reference{8, 5, 64, 10000, QString(), 4326};
    TRasterTestMap Loose{1, 1, 64, 10000};

    void SetUp() override
    {
        // The pixel numbers expected in the tests are worked out for this window of 400 x 300, so
        // another size here changes nearly all of them.
        Control->SetScreenPixelsPerInch(96);
        Control->resize(400, 300);
        Control->AddMap(Reference.Map.Get());
    }
    TCalibrationLayer& Layer() { return Control->CalibrationLayer(); }
    // The reference system has to be set before the map is handed over, as CalibrateMap throws
    // without it. The ASSERT leaves only this helper when it fails; the calling test runs on.
    void Start()
    {
        Control->SetCalibrateSystem(Reference.Map.Get());
        Control->CalibrateMap(Loose.Map.Get());
        ASSERT_TRUE(Layer().Active());
    }
};

} // namespace

TEST_F(MapControlCalibrationTest, MembersBeforeACalibrationAndTheirErrors)
{
    EXPECT_EQ(Control->Get_CalibrationOpacity(), 127);
    EXPECT_TRUE(Control->Get_CalibrationAnchor());
    EXPECT_TRUE(Control->Get_CalibrationScaleLock());
    Control->Set_CalibrationOpacity(200);
    EXPECT_EQ(Control->Get_CalibrationOpacity(), 200);
    // With no calibration running, ending one throws nothing and yields a null map.
    EXPECT_EQ(Control->EndCalibrate(false), nullptr);

    QString Source;
    // The map itself is valid here; what is missing is the reference system. The same message
    // comes back further down for a null map with the system set, so the text alone does not tell
    // the two causes apart.
    EXPECT_EQ(ErrorOf([&] { Control->CalibrateMap(Loose.Map.Get()); }, &Source),
              QStringLiteral("Kalibrierung kann nicht gestartet werden!"));
    EXPECT_EQ(Source, QStringLiteral("Cartix"));
    EXPECT_EQ(ErrorOf([&] { Control->SetCalibrateSystem(nullptr); }),
              QStringLiteral("Konverter konnt nicht konfiguriert werden!"));
    // Sets a usable system first, so that the next error can only come from the null map.
    Control->SetCalibrateSystem(Reference.Map.Get());
    EXPECT_TRUE(Layer().ConverterReady());
    EXPECT_EQ(ErrorOf([&] { Control->CalibrateMap(nullptr); }),
              QStringLiteral("Kalibrierung kann nicht gestartet werden!"));

    // Clearing the maps drops the reference: a new system is needed.
    Control->ClearMaps();
    // ClearMaps also puts the opacity back: the 200 set above is gone and the default of 127 is
    // there again.
    EXPECT_EQ(Control->Get_CalibrationOpacity(), 127);
    EXPECT_EQ(ErrorOf([&] { Control->CalibrateMap(Loose.Map.Get()); }),
              QStringLiteral("Kalibrierung kann nicht gestartet werden!"));
}

TEST_F(MapControlCalibrationTest, TheInitialRectangleIsDrawnWithItsFrameAndHandles)
{
    Start();
    // The first paint gets a render going and WaitIdle lets it finish, so the frame recorded below
    // shows a finished map and not one caught in the middle of loading.
    Control->grab();
    ASSERT_TRUE(Control->PaintThread().WaitIdle(5000));
    platform::imaging::RecordingDevice Device(400, 300);
    {
        // The painter lives in its own block so that it has ended on the device before the
        // recorded calls are read.
        QPainter P(&Device);
        Control->PaintWindow(P);
    }
    // A square map in 400 x 300: 0.8 of the height, centred.
    ExpectRect(Layer().Rect, 80, 30, 319, 269);
    // The rectangle's edges are pixel positions with the last pixel included: 0.8 of 300 is 240,
    // the margins are (400 - 240) / 2 = 80 and (300 - 240) / 2 = 30, and the far edges are 80 +
    // 240 - 1 = 319 and 30 + 240 - 1 = 269.
    const QStringList Calls = Device.Calls();
    // The frame is recorded one less than the distance of the edges, 319 - 80 - 1 = 238. The
    // colours are written as alpha, red, green, blue, so this is an opaque red line.
    EXPECT_TRUE(Calls.contains(QStringLiteral("rect 80,30,238,238 pen #FFFF0000/1 brush none")))
        << Calls.join(u'\n').toStdString();
    // Only the handles are filled blue, so the filter leaves the frame out and counts the four
    // corners and four edge middles.
    EXPECT_EQ(Device.CallsOf(QStringLiteral("rect")).filter(QStringLiteral("brush #FF0000FF")).size(), 8);
    EXPECT_TRUE(Calls.contains(QStringLiteral("rect 198,28,4,4 pen none brush #FF0000FF"))); // handle 2
    // The calibrated map is drawn into the rectangle as its one draw frame.
    const Variant Rows = Layer().GetDrawRects();
    // One row of six columns, as both upper bounds count from 0. Column 2 is the width, 319 - 80 =
    // 239; column 4 is the sub-map's index, which becomes 2 in the test that calibrates sub-map 2.
    const SafeArray& A = Rows.Array();
    EXPECT_EQ(A.HighBound(1), 0);
    EXPECT_EQ(A.HighBound(2), 5);
    EXPECT_DOUBLE_EQ(A.Get({0, 2}).AsDouble(), 239);
    EXPECT_EQ(A.Get({0, 4}).AsInteger(), 0);
    EXPECT_EQ(A.Get({0, 5}).AsInteger(), 0);

    // The picture is saved only when the variable names a directory; otherwise nothing is written
    // and the checks are the same.
    const QString Dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!Dir.isEmpty())
        Control->grab().save(QDir(Dir).filePath(QStringLiteral("mapcontrol-calibration.png")));

    // A rectangle of 50 x 50 is the small marker: outline, two circles, crosshair, corners.
    Layer().Rect = {100, 100, 150, 150};
    // Drops the calls of the first frame, or its eight handles would be counted together with
    // those of the marker.
    Device.Clear();
    {
        QPainter P(&Device);
        Control->PaintWindow(P);
    }
    EXPECT_TRUE(Device.Calls().contains(QStringLiteral("rect 100,100,50,50 pen #FFFFFFFF/1 dashed brush none")))
        << Device.Calls().join(u'\n').toStdString();
    // Both circles have a diameter of 60 around the centre (125, 125), hence 125 - 30 = 95. The
    // order matters: the red line, 4 wide, goes first, and the blue one, 2 wide, lies on top and
    // leaves a red border on either side.
    EXPECT_EQ(Device.CallsOf(QStringLiteral("ellipse")),
              (QStringList{QStringLiteral("ellipse 95,95,60,60 pen #FFFF0000/4 brush none"),
                           QStringLiteral("ellipse 95,95,60,60 pen #FF0000FF/2 brush none")}));
    // In the small form only the corners have handles. The dashed outline is a rect call too, but
    // has no brush and is not counted.
    EXPECT_EQ(Device.CallsOf(QStringLiteral("rect")).filter(QStringLiteral("brush #FF0000FF")).size(), 4);
    // The white crosshair, 10 pixels each way from the centre.
    EXPECT_EQ(Device.CallsOf(QStringLiteral("polyline")),
              (QStringList{QStringLiteral("polyline 115,125 135,125 pen #FFFFFFFF/1"),
                           QStringLiteral("polyline 125,115 125,135 pen #FFFFFFFF/1")}))
        << Device.Calls().join(u'\n').toStdString();
}

TEST_F(MapControlCalibrationTest, HitTestsOfLargeAndSmallRectangles)
{
    Start();
    struct Case {
        TRectD Rect;
        double X, Y;
        int Hit;
    };
    // Wide is large enough for all eight handles. Strip has a height of 40 and Small has sides of
    // 50, which puts both into the small form, where a square of 60 x 60 around the centre takes
    // the mouse.
    const TRectD Wide{100, 100, 300, 200}, Strip{0, 100, 1000, 140}, Small{100, 100, 150, 150};
    const int In = TCalibrationLayer::HitInside;
    // Handles are numbered clockwise from the top-left corner: odd numbers are corners, even ones
    // edge middles, and 0 is a miss. A handle reaches 2 pixels from its point, so 102 still hits
    // handle 1 and 103 is inside. Strip's square is centred on (500, 120) and spans 470 to 530 and
    // 90 to 150, so (470, 90) counts although it lies above the strip. Small's spans 95 to 155,
    // which takes 96 and leaves out 94.
    for (const Case& C : {Case{Wide, 100, 100, 1}, Case{Wide, 200, 100, 2}, Case{Wide, 300, 100, 3},
                          Case{Wide, 300, 150, 4}, Case{Wide, 300, 200, 5}, Case{Wide, 200, 200, 6},
                          Case{Wide, 100, 200, 7}, Case{Wide, 100, 150, 8}, Case{Wide, 102, 102, 1},
                          Case{Wide, 103, 103, In}, Case{Wide, 150, 150, In}, Case{Wide, 50, 50, 0},
                          // 1000 x 40: only the 60 x 60 square at the centre reacts, as a move.
                          Case{Strip, 0, 100, 0}, Case{Strip, 1000, 140, 0}, Case{Strip, 500, 120, In},
                          Case{Strip, 470, 90, In}, Case{Strip, 469, 90, 0},
                          // 50 x 50: the square around it, with the corner handles.
                          Case{Small, 100, 100, 1}, Case{Small, 150, 100, 3}, Case{Small, 125, 100, In},
                          Case{Small, 96, 96, In}, Case{Small, 94, 94, 0}}) {
        Layer().Rect = C.Rect;
        EXPECT_EQ(Layer().HitTest(C.X, C.Y), C.Hit) << C.Rect.Right - C.Rect.Left << " at " << C.X << ", " << C.Y;
    }
}

TEST_F(MapControlCalibrationTest, DraggingMovesAndStretchesTheRectangle)
{
    Start();
    int Cursor = 0;
    // Moving from inside.
    Layer().Rect = {100, 100, 300, 200};
    // The press inside starts a move, and the mouse then goes 20 right and 10 down, so all four
    // edges shift by that and the size stays 200 x 100.
    ASSERT_TRUE(Layer().MouseDown(0, 150, 150, Cursor));
    EXPECT_EQ(Cursor, crCalSizeAll);
    EXPECT_TRUE(Layer().MouseMove(0, 170, 160, Cursor));
    ExpectRect(Layer().Rect, 120, 110, 320, 210);
    // The release ends the drag but returns false, unlike the press and the move; DragMode falling
    // back to 0 is what shows that it worked.
    EXPECT_FALSE(Layer().MouseUp(0, 170, 160, Cursor));
    EXPECT_EQ(Layer().DragMode(), 0);

    // Without ScaleLock the left edge stops 60 pixels before the right one.
    Control->Set_CalibrationScaleLock(false);
    Layer().Rect = {100, 100, 300, 200};
    ASSERT_TRUE(Layer().MouseDown(0, 100, 150, Cursor));
    EXPECT_EQ(Cursor, crCalSizeWE);
    // The mouse travels 500 to the right, which would put the left edge at 600. It is held at 300
    // - 60 = 240, and the other three edges stay put.
    Layer().MouseMove(0, 600, 150, Cursor);
    ExpectRect(Layer().Rect, 240, 100, 300, 200);
    Layer().MouseUp(0, 600, 150, Cursor);

    // With it the middle handles do nothing, and a corner step that would bring a side to
    // 60 leaves the rectangle while the drag origin follows the mouse.
    Control->Set_CalibrationScaleLock(true);
    Layer().Rect = {100, 100, 300, 200};
    // The press on handle 8 is still taken with the lock on; only the moves that follow have no
    // effect.
    ASSERT_TRUE(Layer().MouseDown(0, 100, 150, Cursor));
    Layer().MouseMove(0, 150, 150, Cursor);
    ExpectRect(Layer().Rect, 100, 100, 300, 200);
    Layer().MouseUp(0, 150, 150, Cursor);
    ASSERT_TRUE(Layer().MouseDown(0, 300, 200, Cursor));
    EXPECT_EQ(Cursor, crCalSizeNWSE);
    // A step of -150, -75 would shrink 200 x 100 to 50 x 25, so it is refused, yet the origin of
    // the drag is now (150, 125).
    Layer().MouseMove(0, 150, 125, Cursor);
    ExpectRect(Layer().Rect, 100, 100, 300, 200);
    // Measured from that new origin the step is +10, +5, which gives 310 and 205. Measured from
    // the press at (300, 200) it would be -140, -70 and would be refused again.
    Layer().MouseMove(0, 160, 130, Cursor);
    ExpectRect(Layer().Rect, 100, 100, 310, 205);
    Layer().MouseUp(0, 160, 130, Cursor);

    // With Shift or Alt the control pans and zooms as usual.
    EXPECT_FALSE(Layer().MouseDown(mssShift, 150, 150, Cursor));
    // The point lies inside the rectangle, where a press without keys would start a move, so the
    // refusal is due to the key alone.
    EXPECT_FALSE(Layer().MouseDown(mssAlt, 150, 150, Cursor));
}

TEST_F(MapControlCalibrationTest, TheRectangleFollowsTheViewWhenAnchored)
{
    Start();
    Layer().Rect = {100, 100, 300, 200};
    double Lat = 0, Lon = 0;
    // Notes which place on earth lies under the top-left corner before zooming. An anchored
    // rectangle must keep that corner on the same place, so its new pixel is looked up after the
    // zoom.
    Control->PixelToWGS84Pos(100, 100, Lat, Lon);
    Control->ZoomIn();
    double X = 0, Y = 0;
    Control->WGS84PosToPixel(Lat, Lon, X, Y);
    EXPECT_NEAR(Layer().Rect.Left, X, 1e-6);
    EXPECT_NEAR(Layer().Rect.Top, Y, 1e-6);
    // One ZoomIn doubles the scale, so the width of 200 pixels becomes 400.
    EXPECT_NEAR(Layer().Rect.Right - Layer().Rect.Left, 400, 1e-6);

    Control->Set_CalibrationAnchor(false);
    // A copy, as the layer's own rectangle is what the next calls might change. Without the anchor
    // it keeps its pixels while the map moves beneath it.
    const TRectD Before = Layer().Rect;
    Control->MoveRight();
    ExpectRect(Layer().Rect, Before.Left, Before.Top, Before.Right, Before.Bottom);
    Control->ZoomOut();
    ExpectRect(Layer().Rect, Before.Left, Before.Top, Before.Right, Before.Bottom);
}

TEST_F(MapControlCalibrationTest, AcceptingWritesTheCornersInTheReferenceSystem)
{
    Start();
    Layer().Rect = {100, 50, 300, 250};
    double L = 0, T = 0, Rt = 0, B = 0;
    // The expected corners are read through the control's view before accepting, in the
    // reference's coordinates, since they belong to the view the rectangle was placed in.
    Control->PixelToMapPos(100, 50, L, T);
    Control->PixelToMapPos(300, 250, Rt, B);
    const ComPtr<IMapObject> Result = Control->EndCalibrate(false);
    EXPECT_EQ(Result.Get(), Loose.Map.Get());
    EXPECT_FALSE(Layer().Active());

    const ComPtr<IXMLKartivaMap> D = Loose.Config->Get_MapSchema();
    // The map had no system: it takes the reference's.
    EXPECT_EQ(D->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 4326);
    const ComPtr<IXMLMap> Sub = D->Get_MultiMap()->Get_Item(0);
    const ComPtr<IXMLGeoReference> Geo = Sub->Get_RasterTile()->Get_Item(0)->Get_Georeference();
    EXPECT_EQ(Geo->Get_Typ(), 4);
    std::map<int64_t, std::pair<double, double>> Points;
    // Reads the corners as kind to (X, Y). A map would silently overwrite a kind that occurs
    // twice, so each one is checked for being new before it is stored.
    const auto Collect = [&] {
        Points.clear();
        for (int i = 0; i < Geo->Get_geo_point()->GetCount(); ++i) {
            const ComPtr<IXMLGeo_point> P = Geo->Get_geo_point()->Get_Item(i);
            EXPECT_EQ(Points.count(P->Get_Typ()), 0u) << "twice kind " << P->Get_Typ();
            Points[P->Get_Typ()] = {P->Get_X(), P->Get_Y()};
        }
    };
    Collect();
    ASSERT_EQ(Points.size(), 4u);
    // Kind 2 is the top-left corner, 3 the top-right, 4 the bottom-left and 5 the bottom-right.
    EXPECT_NEAR(Points[2].first, L, 1e-9);
    EXPECT_NEAR(Points[2].second, T, 1e-9);
    EXPECT_NEAR(Points[5].first, Rt, 1e-9);
    EXPECT_NEAR(Points[5].second, B, 1e-9);
    EXPECT_NEAR(Points[3].first, Rt, 1e-9);
    EXPECT_NEAR(Points[4].second, B, 1e-9);

    // A second calibration replaces the four corners instead of adding new ones.
    Control->CalibrateMap(Loose.Map.Get());
    ASSERT_TRUE(Layer().Active());
    // It is placed from the georeference just written, and the control zoomed so that a
    // third of its size is left on every side.
    const TRectD Placed = Layer().Rect;
    EXPECT_NEAR((Placed.Left + Placed.Right) / 2, 200, 0.5);
    EXPECT_NEAR((Placed.Top + Placed.Bottom) / 2, 150, 0.5);
    // A third of the size on both sides makes 1 + 2/3 of it fill the window, so the size is 1 /
    // (5/3) = 0.6 of the window. The map is square, so the lower height of 300 decides: 180
    // pixels.
    EXPECT_NEAR(Placed.Bottom - Placed.Top, 300 * 0.6, 1);
    EXPECT_NEAR(Placed.Right - Placed.Left, Placed.Bottom - Placed.Top, 1);
    Layer().Rect = {120, 60, 280, 220};
    Control->EndCalibrate(false);
    Collect();
    EXPECT_EQ(Points.size(), 4u);

    // Cancelling writes nothing.
    Control->CalibrateMap(Loose.Map.Get());
    Layer().Rect = {10, 10, 100, 100};
    // The number of corners and one coordinate are kept from before cancelling. The comparison
    // below is exact, without a tolerance, because nothing at all may be written.
    const int Count = Geo->Get_geo_point()->GetCount();
    const double X2 = Geo->Get_geo_point()->Get_Item(0)->Get_X();
    // Cancelling returns the map just as accepting does, so the result does not tell which of the
    // two happened.
    EXPECT_EQ(Control->EndCalibrate(true).Get(), Loose.Map.Get());
    EXPECT_EQ(Geo->Get_geo_point()->GetCount(), Count);
    EXPECT_EQ(Geo->Get_geo_point()->Get_Item(0)->Get_X(), X2);
}

TEST(CalibrationRules, HitTestAndResizeStepsAsPlainFunctions)
{
    const int In = CalibrationHitInside;
    struct HitCase {
        TCalibrationRect Rect;
        double X, Y;
        int Hit;
    };
    const TCalibrationRect Strip{0, 100, 1000, 140}, Small{100, 100, 150, 150}, Tall{100, 0, 150, 300};
    // Tall is centred on (125, 150), so its square spans 120 to 180 vertically: 119 misses and 121
    // hits. The empty rectangle reacts nowhere, not even at its own centre (0, 0), so it must not
    // be treated as a small marker.
    for (const HitCase& C : {// 1000 x 40 is grabbed in the small mode: a move, no handles.
                             HitCase{Strip, 500, 120, In}, HitCase{Strip, 0, 120, 0}, HitCase{Strip, 500, 100, In},
                             HitCase{Strip, 1000, 140, 0},
                             // 50 x 50: corner handles only.
                             HitCase{Small, 150, 150, 5}, HitCase{Small, 100, 150, 7}, HitCase{Small, 125, 150, In},
                             HitCase{Small, 150, 125, In},
                             // 50 x 300: the centre square only.
                             HitCase{Tall, 125, 150, In}, HitCase{Tall, 100, 0, 0}, HitCase{Tall, 125, 300, 0},
                             HitCase{Tall, 125, 119, 0}, HitCase{Tall, 125, 121, In},
                             HitCase{TCalibrationRect{}, 0, 0, 0}}) {
        EXPECT_EQ(CalibrationHitTest(C.Rect, C.X, C.Y), C.Hit)
            << C.Rect.Right - C.Rect.Left << " x " << C.Rect.Bottom - C.Rect.Top << " at " << C.X << ", " << C.Y;
    }
    EXPECT_EQ(CalibrationCursorOfHit(In), crCalSizeAll);
    EXPECT_EQ(CalibrationCursorOfHit(3), crCalSizeNESW);
    EXPECT_EQ(CalibrationCursorOfHit(6), crCalSizeNS);
    EXPECT_EQ(CalibrationCursorOfHit(0), 0);

    // Taken is the returned flag and Result the rectangle handed out. They are separate because a
    // step can be taken and still leave the rectangle as it was.
    struct StepCase {
        int Hit;
        double Dx, Dy;
        bool Lock, Taken;
        TCalibrationRect Result;
    };
    const TCalibrationRect Box{100, 100, 300, 200};
    // Unlocked, handle 5 pulled by -500 in both directions stops at 100 + 60 = 160. Locked, Box
    // keeps its 2:1 shape, so 10 across brings 5 down: 310 and 205. For handle 1 with -20, -5 the
    // vertical part decides, 5 up and therefore 10 left, which gives 90 and 95. A step of -150,
    // -75 would leave 50 x 25 and hands back Box, still returning true.
    for (const StepCase& C : {
             // Without the lock each edge stops 60 pixels before its opposite one.
             StepCase{8, 500, 0, false, true, {240, 100, 300, 200}},
             StepCase{2, 0, 500, false, true, {100, 140, 300, 200}},
             StepCase{5, -500, -500, false, true, {100, 100, 160, 160}},
             StepCase{3, 10, -10, false, true, {100, 90, 310, 200}},
             // With it the middle handles are inert ...
             StepCase{4, 50, 0, true, true, Box}, StepCase{6, 0, 50, true, true, Box},
             // ... a corner moves in proportion ...
             StepCase{5, 10, 0, true, true, {100, 100, 310, 205}},
             StepCase{1, -20, -5, true, true, {90, 95, 300, 200}},
             StepCase{3, 20, 0, true, true, {100, 90, 320, 200}},
             StepCase{7, 0, 10, true, true, {80, 100, 300, 210}},
             // ... or not at all when a side would reach 60.
             StepCase{5, -150, -75, true, true, Box}, StepCase{1, 200, 100, true, true, Box},
         }) {
        // A new rectangle for each case, so that a step which fills in nothing cannot pass with
        // the values of the one before.
        TCalibrationRect R;
        EXPECT_EQ(CalibrationResizeStep(Box, C.Hit, C.Dx, C.Dy, C.Lock, R), C.Taken) << "handle " << C.Hit;
        EXPECT_DOUBLE_EQ(R.Left, C.Result.Left) << "handle " << C.Hit;
        EXPECT_DOUBLE_EQ(R.Top, C.Result.Top) << "handle " << C.Hit;
        EXPECT_DOUBLE_EQ(R.Right, C.Result.Right) << "handle " << C.Hit;
        EXPECT_DOUBLE_EQ(R.Bottom, C.Result.Bottom) << "handle " << C.Hit;
    }
    // A drag rectangle already under 60 (a small marker) refuses a locked step.
    TCalibrationRect R;
    // Even growing from 50 to 55 is refused, as the sides would still be under 60. The result is
    // filled with the unchanged rectangle all the same, so the right edge reads 150.
    EXPECT_FALSE(CalibrationResizeStep(TCalibrationRect{100, 100, 150, 150}, 5, 5, 5, true, R));
    EXPECT_DOUBLE_EQ(R.Right, 150);
}

namespace {

// Corners of kind 2 to 5 of tile 0 by kind.
std::map<int64_t, std::pair<double, double>> CornersOf(IXMLKartivaMap* D)
{
    std::map<int64_t, std::pair<double, double>> Points;
    const ComPtr<IXMLGeoReference> Geo =
        D->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Get_Georeference();
    for (int i = 0; i < Geo->Get_geo_point()->GetCount(); ++i) {
        const ComPtr<IXMLGeo_point> P = Geo->Get_geo_point()->Get_Item(i);
        // A kind that occurs twice overwrites its earlier point, so four entries mean that four
        // different kinds are present, not that there are just four points.
        Points[P->Get_Typ()] = {P->Get_X(), P->Get_Y()};
    }
    return Points;
}

} // namespace

TEST_F(MapControlCalibrationTest, OverAWGS84ReferenceTheMapGetsUTM32AndCornersAsCs2cs)
{
    // The expected corners come from PROJ's command line program, so without it there is nothing
    // to compare with.
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    TRasterTestMap Wgs{8, 5, 64, 10000, QString(), 0};
    // Clearing drops the fixture's reference together with its system, so the new reference has to
    // be added and set before calibrating.
    Control->ClearMaps();
    Control->AddMap(Wgs.Map.Get());
    Control->SetCalibrateSystem(Wgs.Map.Get());
    Control->CalibrateMap(Loose.Map.Get());
    ASSERT_TRUE(Layer().Active());
    Layer().Rect = {100, 50, 300, 250};
    cs2cs::TRows In;
    for (const auto& [X, Y] : {std::pair{100.0, 50.0}, {300.0, 250.0}, {300.0, 50.0}, {100.0, 250.0}}) {
        double Lat = 0, Lon = 0;
        Control->PixelToWGS84Pos(X, Y, Lat, Lon);
        // EPSG:4326 has latitude before longitude, and cs2cs expects that order. The rows are
        // collected before accepting, from the view in which the rectangle stands.
        In.push_back({Lat, Lon, 0});
    }
    Control->EndCalibrate(false);
    const ComPtr<IXMLKartivaMap> D = Loose.Config->Get_MapSchema();
    const ComPtr<IXMLCoord_system> Sys = D->Get_CoordinateSystem()->Get_coord_system();
    EXPECT_EQ(Sys->Get_EPSG(), 32632);
    EXPECT_EQ(Sys->Get_Name(), QStringLiteral("UTM"));
    EXPECT_EQ(Sys->Get_Zone(), QStringLiteral("32 North"));
    const cs2cs::TRows Out = cs2cs::Run("EPSG:4326", "EPSG:32632", In);
    ASSERT_EQ(Out.size(), 4u);
    auto Corners = CornersOf(D.Get());
    ASSERT_EQ(Corners.size(), 4u);
    // The kinds in the order in which the pixels were listed above: top-left, bottom-right,
    // top-right, bottom-left. Both lists have to be changed together. The tolerance is a
    // centimetre, as UTM counts in metres.
    const int64_t Kinds[4] = {2, 5, 3, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(Corners[Kinds[i]].first, Out[size_t(i)][0], 0.01) << "kind " << Kinds[i];
        EXPECT_NEAR(Corners[Kinds[i]].second, Out[size_t(i)][1], 0.01) << "kind " << Kinds[i];
    }
}

TEST_F(MapControlCalibrationTest, AFailedApplyLeavesTheDescriptionAsItWas)
{
    const ComPtr<IXMLKartivaMap> D = Loose.Config->Get_MapSchema();
    // Runs one calibration that has to fail on accepting. It clears the maps first, so that
    // nothing of the previous reference is left, and compares the whole description as XML, which
    // would also reveal a coordinate system entered before the corners failed. Cancelling at the
    // end lets the next attempt start afresh.
    const auto Attempt = [&](IMapObject* Reference, const char* Message) {
        Control->ClearMaps();
        Control->AddMap(Reference);
        Control->SetCalibrateSystem(Reference);
        Control->CalibrateMap(Loose.Map.Get());
        ASSERT_TRUE(Layer().Active());
        Layer().Rect = {100, 50, 300, 250};
        const QString Before = D->GetXML();
        EXPECT_EQ(ErrorOf([&] { Control->EndCalibrate(false); }), QString::fromUtf8(Message));
        EXPECT_EQ(D->GetXML(), Before);
        // The calibration stays active and can be cancelled.
        EXPECT_TRUE(Layer().Active());
        Control->EndCalibrate(true);
    };
    // A system the description code cannot take: no corner would be written.
    D->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(999999);
    Attempt(Reference.Map.Get(), SNoSystemForCalibration);
    // Takes the unusable system out again. The second attempt then starts from a map without a
    // system and has to fail at converting the corners instead.
    D->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(0);
    // Over a WGS 1984 reference 90 degrees east of zone 32's meridian PROJ has no answer.
    TRasterTestMap Far{8, 5, 64, 10000, QString(), 0, 98.9, 0.08};
    // Zone 32's meridian is 9 degrees east, and 90 degrees further is 99, close to the 98.9 given
    // to this reference.
    Attempt(Far.Map.Get(), SCornerNotConvertible);
}

namespace {

// A vector drawing without a coordinate system: one sub-map with one vector tile, its
// layer table reporting the drawing's displayed left, right, top and bottom.
ComPtr<TTestMap> VectorDrawing(const std::array<double, 4>& Bounds)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(QString::fromLatin1(SVectorMapModuleId));
    const ComPtr<IXMLMap> Sub = Root->Get_MultiMap()->Add();
    Sub->Get_VectorTile()->Add();
    ComPtr<TTestMap> Map(new TTestMap(Root.Get(), 2));
    // A single layer is reported, so its bounds are those of the whole drawing.
    Map->SetLayers({Bounds});
    return Map;
}

} // namespace

TEST_F(MapControlCalibrationTest, AVectorDrawingGetsAnOffsetAndScaleSection)
{
    Control->SetCalibrateSystem(Reference.Map.Get());
    double X[4], Y[4];
    // Index 3 is the bottom-left corner, where the offset is expected below. The positions are
    // computed once for all cases, which holds only as long as the calibrations leave the view
    // alone.
    const double Sx[4] = {100, 300, 300, 100}, Sy[4] = {50, 50, 250, 250}; // clockwise from top-left
    for (int i = 0; i < 4; ++i)
        Control->PixelToMapPos(Sx[i], Sy[i], X[i], Y[i]);
    // The drawing runs 0..1000 to the right and 0..500 upwards.
    const double ScaleX = std::abs(X[1] - X[0]) / 1000, ScaleY = std::abs(Y[1] - Y[2]) / 500;
    struct Case {
        const char* Name;
        std::array<double, 4> Reported; // left, right, top, bottom as the module reports them
        bool Section, Lock;
        double ExpectScaleX, ExpectScaleY;
    };
    // In the second case the reported bounds are 100 + 2 * 0 to 100 + 2 * 1000 across and 100 + 2
    // * 0 to 100 + 2 * 500 upwards. Undoing that gives the plain drawing again, so the same scales
    // are expected. The lock uses the mean of both scales for both directions.
    for (const Case& C : {Case{"plain", {0, 1000, 500, 0}, false, false, ScaleX, ScaleY},
                          // Already transformed by offset 100 and scale 2: the bounds are undone first.
                          Case{"section", {100, 2100, 1100, 100}, true, false, ScaleX, ScaleY},
                          Case{"scale lock", {0, 1000, 500, 0}, false, true, (ScaleX + ScaleY) / 2,
                               (ScaleX + ScaleY) / 2}}) {
        // Each case has a drawing of its own, so a section written by one calibration is not found
        // by the next.
        const ComPtr<TTestMap> Drawing = VectorDrawing(C.Reported);
        const ComPtr<IXMLKartivaMap> D = Drawing->config->schema;
        if (C.Section)
            ComputeVectorGeoreference(D.Get(), 0, 0, 100, 100, 2, 2, 0, 0);
        Control->Set_CalibrationScaleLock(C.Lock);
        Control->CalibrateMap(Drawing.Get());
        ASSERT_TRUE(Layer().Active()) << C.Name;
        Layer().Rect = {100, 50, 300, 250};
        Control->EndCalibrate(false);
        const ComPtr<IXMLGeoReference> Geo = D->Get_MultiMap()->Get_Item(0)->Get_VectorTile()->Get_Item(0)->Get_Georeference();
        // Raster tiles get georeference type 4 with corner points, vector tiles type 5 with a
        // section. The case that already had a section must end up with one as well, so it is
        // replaced and not added to.
        EXPECT_EQ(Geo->Get_Typ(), 5) << C.Name;
        ASSERT_EQ(Geo->Get_TileSection()->GetCount(), 1) << C.Name;
        const ComPtr<IXMLGeo_area> S = Geo->Get_TileSection()->Get_Item(0);
        EXPECT_NEAR(S->Get_ScaleX(), C.ExpectScaleX, 1e-12) << C.Name;
        EXPECT_NEAR(S->Get_ScaleY(), C.ExpectScaleY, 1e-12) << C.Name;
        // The drawing's origin (its bottom-left corner) lands on the rectangle's.
        EXPECT_NEAR(S->Get_OffsetX(), X[3], 1e-9) << C.Name;
        EXPECT_NEAR(S->Get_OffsetY(), Y[3], 1e-9) << C.Name;
        EXPECT_EQ(D->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 4326) << C.Name;
    }
}

TEST_F(MapControlCalibrationTest, SubMapTwoIsDrawnAsItsOwnRow)
{
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 1, 1, 64, 64, 11, 49, 0.0005);
    // RasterGrid has already made sub-map 0, so these two become 1 and 2.
    for (int i = 0; i < 2; ++i) {
        const ComPtr<IXMLMap> Sub = Root->Get_MultiMap()->Add();
        Sub->Set_MapPartWidth(200);
        Sub->Set_MapPartHeight(100);
        Sub->Get_RasterTile()->Add();
    }
    ComPtr<TTestMap> Multi(new TTestMap(Root.Get(), 0));
    // Has to be chosen before calibrating, as the rectangle takes its shape from this sub-map. At
    // 200 x 100 it gets 0.8 * 400 = 320 by 160 pixels: 40 to 359 across and 70 to 229 down, the
    // last pixel included.
    Multi->Set_MapIndex(2);
    Control->SetCalibrateSystem(Reference.Map.Get());
    Control->CalibrateMap(Multi.Get());
    ASSERT_TRUE(Layer().Active());
    platform::imaging::RecordingDevice Device(400, 300);
    {
        QPainter P(&Device);
        Control->PaintWindow(P);
    }
    // Sub-map 2 is 2:1: the initial rectangle takes 0.8 of the width.
    ExpectRect(Layer().Rect, 40, 70, 359, 229);
    ASSERT_FALSE(Multi->draws.empty());
    const SafeArray& A = Multi->draws.back().Rects.Array();
    EXPECT_EQ(A.Get({0, 4}).AsInteger(), 2);
    EXPECT_EQ(A.Get({0, 5}).AsInteger(), 0);
    EXPECT_EQ(Multi->draws.back().Opacity, 127);
}

TEST_F(MapControlCalibrationTest, SwitchingTheReferencesSubMapPlacesTheRectangleAnew)
{
    // A reference with two sub-maps of one area: 64 pixels of 0.0005 degrees, and 32 of 0.001.
    QTemporaryDir Dir;
    const ComPtr<IXMLKartivaMap> Root = RasterGrid(4326, 1, 1, 64, 64, 11, 49, 0.0005);
    Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Set_RelFilePath(QStringLiteral("a.png"));
    const ComPtr<IXMLMap> Second = Root->Get_MultiMap()->Add();
    Second->Set_MapPartWidth(32);
    Second->Set_MapPartHeight(32);
    Second->Set_MapWidth(32);
    Second->Set_MapHeight(32);
    const ComPtr<IXMLRasterTile> Small = Second->Get_RasterTile()->Add();
    Small->Set_GlobalXMax(31);
    Small->Set_GlobalYMax(31);
    Small->Get_Georeference()->Set_Typ(4);
    // The two opposite corners, at the first and the last pixel. Pixel 31 lies at 11 + 0.031 and
    // 49 - 0.031; Y is subtracted because pixel rows run down while latitude grows upwards.
    for (const auto& [Kind, P] : {std::pair{2, 0}, std::pair{5, 31}}) {
        const ComPtr<IXMLGeo_point> Point = Small->Get_Georeference()->Get_geo_point()->Add();
        Point->Set_Typ(Kind);
        Point->Set_PixelX(P);
        Point->Set_PixelY(P);
        Point->Set_X(11 + P * 0.001);
        Point->Set_Y(49 - P * 0.001);
    }
    for (int i = 0; i < 2; ++i)
        Root->Get_MultiMap()->Get_Item(i)->Set_Directory(QString());
    Root->Get_MultiMap()->Get_Item(1)->Get_RasterTile()->Get_Item(0)->Set_RelFilePath(QStringLiteral("b.png"));
    QImage Tile(64, 64, QImage::Format_RGB32);
    Tile.fill(Qt::gray);
    Tile.save(Dir.filePath(QStringLiteral("a.png")));
    Tile.scaled(32, 32).save(Dir.filePath(QStringLiteral("b.png")));
    const ComPtr<IDispatch> Object = CreateOleObject(QStringLiteral("KartivaMapRaster.MapModuleRaster"));
    ComPtr<IMapModule> Module;
    OleCheck(Object->QueryInterface(IMapModule::IID, reinterpret_cast<void**>(Module.ReleaseAndGetAddressOf())));
    Module->SetLoader(CreateObjectLoader(40).Get());
    const ComPtr<IMapConfig> Config = Module->OpenMapConfig(QString(), Root->GetXML(), Dir.path() + u'/', QString());
    const ComPtr<IMapObject> Ref = Module->OpenMap(Config.Get());
    // The description went through XML on its way into the module, so this makes sure both
    // sub-maps arrived before the index is switched.
    ASSERT_EQ(Config->Get_MapSchema()->Get_MultiMap()->GetCount(), 2);

    // The map to calibrate already lies on the same 64 pixels in the reference's system.
    Loose.Config->Get_MapSchema()->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(4326);
    // A layer of its own, not the control's: the view is passed in by hand and a zoom request is
    // merely counted, so the scale stays as set.
    TCalibrationLayer L;
    int Zooms = 0;
    L.OnZoomTo = [&](double, double, double, double) { ++Zooms; };
    L.SetReferenceMap(Ref.Get());
    L.SetView(0, 0, nullptr, 1, 1, 400, 300);
    L.StartCalibration(Loose.Map.Get());
    ASSERT_TRUE(L.Active());
    EXPECT_EQ(Zooms, 1);
    EXPECT_NEAR(L.Rect.Left, 0, 0.5);
    EXPECT_NEAR(L.Rect.Right, 63, 0.5);

    // The other sub-map has half the pixels: placed anew, without zooming.
    Ref->Set_MapIndex(1);
    // The same view numbers as in SetView, so only the changed index can cause the new placing.
    // The map's last pixel lies 63 * 0.0005 = 0.0315 degrees from its first, which is 31.5 pixels
    // of 0.001.
    L.ViewChanged(0, 0, 1, 1, 400, 300);
    EXPECT_EQ(Zooms, 1);
    EXPECT_NEAR(L.Rect.Left, 0, 0.5);
    EXPECT_NEAR(L.Rect.Right, 31.5, 0.5);
    EXPECT_NEAR(L.Rect.Bottom, 31.5, 0.5);
}

TEST_F(MapControlCalibrationTest, AMapWithItsOwnSystemGetsCornersThroughWGS84AsCs2cs)
{
    if (!cs2cs::Available())
        GTEST_SKIP() << "cs2cs is not installed";
    const ComPtr<IXMLKartivaMap> D = Loose.Config->Get_MapSchema();
    // The map now has a system that differs from the reference's 4326. It must be kept, and the
    // corners converted into it.
    D->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(32633);
    Control->SetCalibrateSystem(Reference.Map.Get());
    Control->CalibrateMap(Loose.Map.Get());
    ASSERT_TRUE(Layer().Active());
    // Whatever view placing it gave: the corners as the control sees them now.
    Control->ZoomTo(TMapBox{11, 48.9, 11.2, 49}, 0);
    Layer().Rect = {100, 50, 300, 250};
    cs2cs::TRows In;
    for (const auto& [X, Y] : {std::pair{100.0, 50.0}, {300.0, 250.0}, {300.0, 50.0}, {100.0, 250.0}}) {
        double Lat = 0, Lon = 0;
        Control->PixelToWGS84Pos(X, Y, Lat, Lon);
        In.push_back({Lat, Lon, 0});
    }
    Control->EndCalibrate(false);
    EXPECT_EQ(D->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 32633);
    const cs2cs::TRows Out = cs2cs::Run("EPSG:4326", "EPSG:32633", In);
    ASSERT_EQ(Out.size(), 4u);
    // Looking up a kind that was not written yields the point (0, 0), which then fails the
    // comparison.
    auto Corners = CornersOf(D.Get());
    const int64_t Kinds[4] = {2, 5, 3, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(Corners[Kinds[i]].first, Out[size_t(i)][0], 0.01) << "kind " << Kinds[i];
        EXPECT_NEAR(Corners[Kinds[i]].second, Out[size_t(i)][1], 0.01) << "kind " << Kinds[i];
    }
}
