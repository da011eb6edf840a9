/*
 * Checks how routes, markers and track lines are drawn over a map, both as painted pixels and as
 * recorded drawing calls. A fake converter turns degrees into view pixels; the build functions
 * place the points with it and keep them in a list, and the draw functions can draw from such a
 * list again with another selection or offset. A QImage shows colours and which marker covers
 * which, while a recording target shows widths, rectangles and calls that were left out. A painter
 * has to end before its image is read, hence the inner blocks.
 */
#include "model/presentation/MapOverlays.h"
#include "model/tests/support/GeoFakes.h"
#include "model/tests/support/ThumbCache.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Sets the view pixels directly and leaves latitude and longitude at 0, so DrawPointOverlay can be
// tested without a converter. Ids count up from 0 in list order, and the thumbnail test relies on
// that: its cache key 0 belongs to the first point.
TCoordPointList PointsAt(std::initializer_list<TPoint> Pixels)
{
    TCoordPointList Points;
    int Id = 0;
    for (const TPoint& P : Pixels) {
        auto Point = std::make_unique<TCoordPoint>(TLatitude(0), TLongitude(0));
        Point->Element.pixelX = P.X;
        Point->Element.pixelY = P.Y;
        Point->Id = Id++;
        Points.push_back(std::move(Point));
    }
    return Points;
}

// A plain cast is enough because both types pack alpha, red, green and blue from the top byte
// down; 0xFFFFFF00 is the same yellow as qRgb(255, 255, 0).
QRgb Rgb(TGPColor Color)
{
    return QRgb(Color);
}

// A 200 x 120 white picture with the route's three waypoints at view pixels (20, 50),
// (100, 50) and (150, 80).
class RouteOverlayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One degree is 100 pixels, with x counted east from longitude 0 and y south from latitude
        // 1. The third waypoint, latitude 0.2 and longitude 1.5, gives x = 1.5 * 100 = 150 and y =
        // (1 - 0.2) * 100 = 80.
        Library.Converter->West = 0;
        Library.Converter->North = 1;
        Library.Converter->PixelsPerDegree = 100;
        Control = ComPtr<TFakeMapControl>(new TFakeMapControl);
        Waypoints = ComPtr<TFakeWaypoints>(new TFakeWaypoints);
        Waypoints->RouteId = 77;
        Waypoints->Points = {{0.5, 0.2}, {0.5, 1.0}, {0.2, 1.5}};
    }
    QImage NewImage() const
    {
        QImage Image(200, 120, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so without the fill the check for white would mean
        // nothing.
        Image.fill(Qt::white);
        return Image;
    }

    TFakeMapLibrary Library;
    ComPtr<TFakeMapControl> Control;
    ComPtr<TFakeWaypoints> Waypoints;
};

} // namespace

TEST_F(RouteOverlayTest, SelectedWaypointInSelectedColours)
{
    // The first pass just fills Kept and its image is thrown away. The second draws on a fresh
    // image from the kept points, without the waypoints or the converter.
    TCoordPointList Kept;
    {
        QImage Image = NewImage();
        QPainter Painter(&Image);
        auto Target = TKorCanvasDrawTarget::ForPainter(&Painter);
        BuildRouteOverlay(Waypoints.Get(), *Target, 0, 0, Library.Converter.Get(), Control.Get(), &Kept);
    }
    ASSERT_EQ(Kept.size(), 3u);
    EXPECT_EQ(Kept[2]->Id, 2);
    EXPECT_EQ(Kept[2]->OwnerId, 77);
    EXPECT_EQ(Kept[2]->Element.pixelX, 150);
    EXPECT_EQ(Kept[2]->Element.pixelY, 80);

    QImage Image = NewImage();
    {
        QPainter Painter(&Image);
        auto Target = TKorCanvasDrawTarget::ForPainter(&Painter);
        DrawRouteOverlay(Kept, false, 2, Control.Get(), *Target, 0, 0);
    }
    // Unselected dots: green fill, dark red ring; the selected one the other way round.
    EXPECT_EQ(Image.pixel(20, 50), Rgb(RouteColorHighlighted));
    EXPECT_EQ(Image.pixel(100, 50), Rgb(RouteColorHighlighted));
    EXPECT_EQ(Image.pixel(150, 80), Rgb(RouteColorDarkRed));
    // Four pixels above a centre lies on the ring: 50 - 4 = 46 for the first dot, 80 - 4 = 76 for
    // the selected one.
    EXPECT_EQ(Image.pixel(20, 46), Rgb(RouteColorDarkRed));
    EXPECT_EQ(Image.pixel(150, 76), Rgb(RouteColorHighlighted));
    // The line between the first two waypoints in the plain route colour, white elsewhere.
    EXPECT_EQ(Image.pixel(60, 50), Rgb(RouteColorDarkRed));
    EXPECT_EQ(Image.pixel(60, 90), qRgb(255, 255, 255));
    EXPECT_EQ(Kept[2]->Marker, (TRect{146, 76, 154, 84}));
}

TEST_F(RouteOverlayTest, HighlightedRouteAndOffsets)
{
    TRecordingTarget Recorder;
    TCoordPointList Kept;
    BuildRouteOverlay(Waypoints.Get(), Recorder, 0, 0, Library.Converter.Get(), Control.Get(), &Kept);
    TRecordingTarget Moved;
    // -1 selects no waypoint. The offsets move what is drawn, so the first waypoint, kept at (20,
    // 50), comes out at (25, 47).
    DrawRouteOverlay(Kept, true, -1, Control.Get(), Moved, 5, -3);
    const auto Lines = Moved.Of(QStringLiteral("Lines"));
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0].Color, RouteColorHighlighted);
    EXPECT_EQ(Lines[0].Width, 3);
    ASSERT_EQ(Lines[0].Points.size(), 3);
    EXPECT_EQ(Lines[0].Points[0].X, 25);
    EXPECT_EQ(Lines[0].Points[0].Y, 47);
    const auto Fills = Moved.Of(QStringLiteral("FillEllipse"));
    ASSERT_EQ(Fills.size(), 3);
    EXPECT_EQ(Fills[0].Rect.X, 22); // 20 + 5 - 3
    EXPECT_EQ(Fills[0].Rect.Width, 6);
    EXPECT_EQ(Moved.AntiAlias, (QList<bool>{true, false})); // on for the line only
}

TEST_F(RouteOverlayTest, ConverterErrorDrawsNothing)
{
    // The failure has to surface before the first drawing call, so that neither a partly drawn
    // route nor a partly filled list is left behind.
    Library.Converter->FailWith = E_FAIL;
    TRecordingTarget Recorder;
    TCoordPointList Kept;
    EXPECT_THROW(BuildRouteOverlay(Waypoints.Get(), Recorder, 0, 0, Library.Converter.Get(), Control.Get(), &Kept),
                 EOleSysError);
    EXPECT_TRUE(Recorder.Calls.isEmpty());
    EXPECT_TRUE(Kept.empty());
}

TEST(PointOverlayTest, EmptyOnePointSplineAndFailingDot)
{
    TDrawStyle Style = RouteDrawStyle(false);
    TRecordingTarget Empty;
    TCoordPointList None;
    DrawPointOverlay(None, Empty, 0, 0, Style);
    EXPECT_TRUE(Empty.Calls.isEmpty());

    // A single point gives a dot with fill and ring, but a line needs at least two.
    TRecordingTarget One;
    TCoordPointList Single = PointsAt({{10, 10}});
    DrawPointOverlay(Single, One, 0, 0, Style);
    EXPECT_TRUE(One.Of(QStringLiteral("Lines")).isEmpty());
    EXPECT_EQ(One.Of(QStringLiteral("FillEllipse")).size(), 1);
    EXPECT_EQ(One.Of(QStringLiteral("Ellipse")).size(), 1);

    Style.LineMode = lmCurve;
    TRecordingTarget Curve;
    TCoordPointList Three = PointsAt({{0, 0}, {10, 10}, {20, 0}});
    // The position counts from 0, so 1 hits the second dot. Its ring is left out together with its
    // fill, which is why both counts below are 2.
    Curve.FailFillEllipseAt = 1;
    DrawPointOverlay(Three, Curve, 0, 0, Style);
    EXPECT_EQ(Curve.Of(QStringLiteral("Curve")).size(), 1);
    // The second dot fails; the first and the third are still drawn.
    EXPECT_EQ(Curve.Of(QStringLiteral("FillEllipse")).size(), 2);
    EXPECT_EQ(Curve.Of(QStringLiteral("Ellipse")).size(), 2);
}

TEST(PointOverlayTest, ThumbnailMarkersFromTheCacheOnly)
{
    auto Loader = ComPtr<TThumbCache>(new TThumbCache);
    std::shared_ptr<TKorGraphic> Wide = TKorGraphic::CreateNew(40, 20, PixelFormat32bppARGB);
    Loader->Thumbs[0] = Wide;
    TDrawStyle Style;
    Style.MarkerMode = mmThumbnails;
    Style.Loader = Loader.Get();
    Style.LoaderClass = 3;
    // The longer side is fitted to this size, so the 40 x 20 thumbnail becomes 30 x 15.
    Style.ThumbSize = 30;
    Style.FrameColor = 0xFF0000FF;
    Style.FrameColorSelected = 0xFFFF0000;
    Style.FrameWidth = 2;
    TCoordPointList Points = PointsAt({{100, 100}, {50, 60}});
    Points[1]->Selected = true;
    TRecordingTarget Recorder;
    DrawPointOverlay(Points, Recorder, 10, 0, Style);
    const auto Images = Recorder.Of(QStringLiteral("Image"));
    ASSERT_EQ(Images.size(), 1); // the second picture's thumbnail is not in the cache
    EXPECT_EQ(Images[0].Graphic, Wide.get());
    EXPECT_EQ(Images[0].Rect.X, 95); // 100 - 30 / 2 + 10
    EXPECT_EQ(Images[0].Rect.Y, 93); // 100 - 15 / 2
    EXPECT_EQ(Images[0].Rect.Width, 30);
    EXPECT_EQ(Images[0].Rect.Height, 15);
    // The marker stays in unshifted view pixels, 100 - 15 = 85 to 115 across, although the image
    // was drawn 10 further right.
    EXPECT_EQ(Points[0]->Marker, (TRect{85, 93, 115, 108}));
    const auto Frames = Recorder.Of(QStringLiteral("Rect"));
    ASSERT_EQ(Frames.size(), 2);
    EXPECT_EQ(Frames[0].Color, 0xFF0000FFu);
    EXPECT_EQ(Frames[1].Color, 0xFFFF0000u); // selected
    EXPECT_EQ(Frames[1].Rect.Width, 30);     // an empty frame of the full size
    EXPECT_EQ(Frames[1].Rect.Height, 30);
    EXPECT_EQ(Loader->Locks, 0);
}

TEST(PictureOverlayTest, CurrentPictureIsDrawnLast)
{
    TFakeMapLibrary Library;
    Library.Converter->North = 1;
    auto Control = ComPtr<TFakeMapControl>(new TFakeMapControl);
    // NaN in both coordinates marks a picture without a position. The build leaves it out, so
    // three of the four items are kept.
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    // Three pictures at one place, one without position; the current one is first in the view.
    const QList<TOverlayItem> Items = {
        {11, 0.5, 0.5, true}, {12, 0.5, 0.5, false}, {13, NaN, NaN, false}, {14, 0.5, 0.5, false}};
    TDrawStyle Style;
    Style.MarkerMode = mmDots;
    Style.DotFillColor = 0xFF0000FF;
    Style.DotFillColorSelected = 0xFFFFFF00;
    Style.DotPenColor = Style.DotPenColorSelected = 0xFF000000;
    Style.DotPenWidth = 1;
    TMapBox Area = Box(0, 0, 1, 1);

    QImage Image(100, 100, QImage::Format_ARGB32);
    Image.fill(Qt::white);
    TCoordPointList Kept;
    {
        QPainter Painter(&Image);
        auto Target = TKorCanvasDrawTarget::ForPainter(&Painter);
        BuildPictureOverlay(Items, 0, Area, Library.Converter.Get(), &Kept, Control.Get(), Style, *Target, 0, 0);
    }
    ASSERT_EQ(Kept.size(), 3u);
    // The current picture moves from the front of the view to the back of the list, because later
    // dots are painted over earlier ones.
    EXPECT_EQ(Kept.back()->Id, 11);
    EXPECT_EQ(Kept[0]->Id, 12);
    // The current (selected) picture's dot covers the others.
    EXPECT_EQ(Image.pixel(50, 50), qRgb(255, 255, 0));
}

TEST(TrackLineTest, ScreenPointsKeepOnlyLargerSteps)
{
    TFakeMapLibrary Library;
    Library.Converter->PixelsPerDegree = 1;
    TConvertParams Params;
    Params.Converter = Library.Converter;
    Params.MapScaleX = Params.MapScaleY = 1;
    // Latitude is negated by the fake's map: (lon, -lat) are the view pixels.
    const TTrackPositions Positions = {{-10, 10}, {-12, 11}, {-10, 13}};
    QList<TGPPoint> Points;
    // The second point lies 1 right and 2 below the first. Neither step is larger than 2, so it is
    // dropped, although the straight distance is about 2.24. The third is measured from the first,
    // the last point kept, and stays because it lies 3 to the right.
    TrackToScreenPoints(Positions, Params, Points, 2);
    ASSERT_EQ(Points.size(), 2);
    EXPECT_EQ(Points[0].X, 10);
    EXPECT_EQ(Points[1].X, 13);

    TRecordingTarget Recorder;
    DrawTrackLine(Positions, Recorder, Params, 0x80FF0000, 4, 2, true);
    ASSERT_EQ(Recorder.Of(QStringLiteral("Curve")).size(), 1);
    EXPECT_EQ(Recorder.Calls[0].Color, 0x80FF0000u);
    TRecordingTarget Short;
    DrawTrackLine(TTrackPositions{{-10, 10}, {-11, 11}}, Short, Params, 0xFF000000, 1, 2, false);
    EXPECT_TRUE(Short.Calls.isEmpty()); // one point left after the step rule
}
