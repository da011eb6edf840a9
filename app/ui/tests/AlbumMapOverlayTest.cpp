// The map overlays of the album window: what one paint draws and keeps, and a picture of
// the map panel (a plain grid for the map, a route track and picture marks) to look at.

#include "app/ui/AlbumMapEvents.h"
#include "model/tests/support/GeoFakes.h"
#include "model/tests/support/ThumbCache.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class TFakeRoute : public TStubOrvelaRoute {
public:
    ComPtr<TFakeWaypoints> Waypoints = ComPtr<TFakeWaypoints>(new TFakeWaypoints);
    TDateTime Modified = 45000;
    int Id = 3;
    int WaypointAsks = 0;
    ComPtr<IOrvelaWaypoints> GetWaypoints() override
    {
        ++WaypointAsks;
        return Waypoints;
    }
    TDateTime GetModified() override { return Modified; }
    int GetId() override { return Id; }
};

struct TScene {
    TFakeMapLibrary Library;
    ComPtr<TFakeMapControl> Control = ComPtr<TFakeMapControl>(new TFakeMapControl);
    ComPtr<TFakeRoute> Route = ComPtr<TFakeRoute>(new TFakeRoute);
    ComPtr<TThumbCache> Thumbs = ComPtr<TThumbCache>(new TThumbCache);
    TMapOverlayInput Input;

    TScene()
    {
        // One degree is 100 pixels; the view shows longitudes 10..14.8, latitudes 48..44.8.
        Library.Converter->West = 10;
        Library.Converter->North = 48;
        Library.Converter->NoPixelAbove = 60;
        for (int i = 0; i < 20; ++i) {
            const double A = i * 2 * M_PI / 20;
            Route->Waypoints->Points.append({46.4 + 1.1 * std::sin(A), 12.4 + 1.8 * std::cos(A) + i * 0.02});
        }
        Route->Waypoints->Points.append({70, 12}); // no map pixel: skipped, not drawn at the corner
        Input.ShowRoutes = Input.RoutesTab = Input.ShowPictures = true;
        Input.Route = Route.Get();
        const QRgb Colors[] = {qRgb(200, 80, 60), qRgb(60, 140, 200), qRgb(90, 170, 90), qRgb(220, 180, 40)};
        for (int i = 0; i < 8; ++i) {
            const int Id = 100 + i;
            Thumbs->Put(Id, 64, 48, Colors[i % 4]);
            Input.Items.append({Id, 45.6 + 0.25 * i, 11.0 + 0.4 * i, i == 3});
        }
        Input.Items.append({200, std::nan(""), std::nan(""), false});
        Input.CurrentIndex = 3;
        Input.PictureStyle.MarkerMode = mmThumbnails;
        Input.PictureStyle.Loader = Thumbs.Get();
        Input.PictureStyle.LoaderClass = 1;
        Input.PictureStyle.ThumbSize = MapMarkSize(75, 0.6);
        Input.PictureStyle.FrameColor = 0xFF666666;
        Input.PictureStyle.FrameColorSelected = 0xFF9B1928;
        Input.PictureStyle.FrameWidth = 2;
    }
};

} // namespace

TEST(AlbumMapOverlayTest, FirstPaintBuildsLaterPaintsRedraw)
{
    TScene S;
    TAlbumMapOverlay Overlay;
    TRecordingTarget First;
    Overlay.Paint(First, S.Library.Converter.Get(), S.Control.Get(), 0, 0, S.Input);
    ASSERT_EQ(Overlay.FMapTracks.size(), 20u); // the point without a map pixel is left out
    ASSERT_EQ(Overlay.FMapPicturePoints.size(), 8u);
    EXPECT_EQ(Overlay.FMapPicturePoints.back()->Id, 103); // the focused picture on top
    EXPECT_TRUE(Overlay.IsRouteTrackCurrent(S.Route.Get()));
    for (const auto& Call : First.Calls)
        for (const TGPPoint& P : Call.Points)
            EXPECT_FALSE(P.X == 0 && P.Y == 0);

    // A later paint with a moved view draws the kept points without the converter.
    S.Control->PosX = 50;
    S.Library.Converter->FailWith = E_FAIL;
    TRecordingTarget Second;
    Overlay.Paint(Second, S.Library.Converter.Get(), S.Control.Get(), 0, 0, S.Input);
    EXPECT_EQ(Overlay.FMapTracks.size(), 20u);
    EXPECT_FALSE(Second.Of(QStringLiteral("Lines")).isEmpty());

    // Another sub-map rebuilds both.
    S.Library.Converter->FailWith = S_OK;
    S.Input.SubMapIndex = 2;
    S.Input.ShowPictures = false;
    TRecordingTarget Third;
    Overlay.Paint(Third, S.Library.Converter.Get(), S.Control.Get(), 0, 0, S.Input);
    EXPECT_TRUE(Overlay.FMapPicturePoints.empty());
    EXPECT_EQ(Overlay.FPointsSubMap, 2);

    // A route changed since its track was built.
    S.Route->Modified = 45001;
    EXPECT_FALSE(Overlay.IsRouteTrackCurrent(S.Route.Get()));
}

TEST(AlbumMapOverlayTest, TheRouteIsKeptUntilItChangesAndItsTrackBelongsToIt)
{
    TScene S;
    TAlbumMapOverlay Overlay;
    int Made = 0;
    ComPtr<TFakeRoute> Answer = S.Route;
    auto Make = [&]() -> ComPtr<IOrvelaRoute> {
        ++Made;
        return Answer;
    };
    auto* Album = reinterpret_cast<IOrvelaDatabase*>(uintptr_t(0x1000));
    auto* OtherAlbum = reinterpret_cast<IOrvelaDatabase*>(uintptr_t(0x2000));
    // Asked again and again for the same route: made once.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Overlay.KeptRoute(Album, 3, Make).Get(), S.Route.Get());
    EXPECT_EQ(Made, 1);
    // What was computed for the map goes; the route stays.
    Overlay.Clear();
    Overlay.KeptRoute(Album, 3, Make);
    EXPECT_EQ(Made, 1);
    // A change of the route, another route, another album: made again.
    Overlay.ClearTrack();
    Overlay.KeptRoute(Album, 3, Make);
    EXPECT_EQ(Made, 2);
    Overlay.KeptRoute(Album, 4, Make);
    EXPECT_EQ(Made, 3);
    Overlay.KeptRoute(OtherAlbum, 4, Make);
    EXPECT_EQ(Made, 4);
    // A route that is not there is not looked for again and again.
    Answer = nullptr;
    EXPECT_FALSE(Overlay.KeptRoute(Album, 9, Make));
    EXPECT_FALSE(Overlay.KeptRoute(Album, 9, Make));
    EXPECT_EQ(Made, 5);
    Overlay.DropRoute();
    Overlay.KeptRoute(Album, 9, Make);
    EXPECT_EQ(Made, 6);

    // The track belongs to the route it was built from; the test asks no waypoint list.
    TRecordingTarget Target;
    Overlay.Paint(Target, S.Library.Converter.Get(), S.Control.Get(), 0, 0, S.Input);
    ASSERT_EQ(Overlay.FMapTracks.size(), 20u);
    const int Asks = S.Route->WaypointAsks;
    EXPECT_TRUE(Overlay.IsRouteTrackCurrent(S.Route.Get()));
    ComPtr<TFakeRoute> Other(new TFakeRoute);
    Other->Id = 4;
    EXPECT_FALSE(Overlay.IsRouteTrackCurrent(Other.Get()));
    EXPECT_FALSE(Overlay.IsRouteTrackCurrent(nullptr));
    EXPECT_EQ(S.Route->WaypointAsks, Asks);
    EXPECT_EQ(Other->WaypointAsks, 0);
}

TEST(AlbumMapOverlayTest, MapPanelScreenshot)
{
    TScene S;
    TAlbumMapOverlay Overlay;
    QImage Image(480, 320, QImage::Format_ARGB32);
    Image.fill(QColor(239, 244, 232));
    {
        QPainter Painter(&Image);
        Painter.setPen(QColor(180, 200, 220));
        for (int X = 0; X < Image.width(); X += 40)
            Painter.drawLine(X, 0, X, Image.height());
        for (int Y = 0; Y < Image.height(); Y += 40)
            Painter.drawLine(0, Y, Image.width(), Y);
        auto Target = TKorCanvasDrawTarget::ForPainter(&Painter);
        Overlay.Paint(*Target, S.Library.Converter.Get(), S.Control.Get(), 0, 0, S.Input);
    }
    // The corner stays map background: nothing without a position lands there.
    EXPECT_EQ(Image.pixel(1, 1), qRgb(239, 244, 232));
    const QString Dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(Dir);
    EXPECT_TRUE(Image.save(Dir + QStringLiteral("/album-map-panel.png")));
}
