// The tile transforms per georeference kind, their bounds, the degenerate references and
// the corner completion; GDAL's gdaltransform judges the least-squares fit.

#include "kartiva/map/tests/ConverterTestSupport.h"
#include "kartiva/map/tests/GpsLibraryRegistry.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {

// EPSG 0: map coordinates are WGS84, X the longitude and Y the latitude.
class TIdentity : public ITileGeorefConversion {
public:
    void PosToWGS84(double X, double Y, double& Latitude, double& Longitude) override
    {
        Latitude = Y;
        Longitude = X;
    }
    void WGS84ToPos(double Latitude, double Longitude, double& X, double& Y) override
    {
        X = Longitude;
        Y = Latitude;
    }
};

struct TPoint {
    int Typ;
    int64_t PixelX, PixelY;
    double X, Y;
};

// A georeference of a fresh raster tile.
ComPtr<IXMLGeoReference> Georef(int Kind, const std::vector<TPoint>& Points)
{
    static std::vector<ComPtr<IXMLKartivaMap>> keep; // the documents live as long as the test program
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    keep.push_back(Root);
    const ComPtr<IXMLGeoReference> G =
        Root->Get_MultiMap()->Add()->Get_RasterTile()->Add()->Get_Georeference();
    G->Set_Typ(Kind);
    for (const TPoint& p : Points) {
        const ComPtr<IXMLGeo_point> P = G->Get_geo_point()->Add();
        P->Set_Typ(p.Typ);
        P->Set_PixelX(p.PixelX);
        P->Set_PixelY(p.PixelY);
        P->Set_X(p.X);
        P->Set_Y(p.Y);
    }
    return G;
}

// A first tile section with the scale and rotation terms and its point.
void AddSection(IXMLGeoReference* G, double ScaleX, double ScaleY, double RotateX, double RotateY, TPoint Point)
{
    const ComPtr<IXMLGeo_area> S = G->Get_TileSection()->Add();
    S->Set_ScaleX(ScaleX);
    S->Set_ScaleY(ScaleY);
    S->Set_RotateX(RotateX);
    S->Set_RotateY(RotateY);
    const ComPtr<IXMLGeo_point> P = S->Get_geo_point();
    P->Set_Typ(Point.Typ);
    P->Set_PixelX(Point.PixelX);
    P->Set_PixelY(Point.PixelY);
    P->Set_X(Point.X);
    P->Set_Y(Point.Y);
}

struct TRoundTrip {
    double X = 0, Y = 0, px = 0, py = 0;
    bool ToMap = false;
    TTilePixel Back;
};

TRoundTrip RoundTrip(IXMLGeoReference* G, double px, double py, int W = 800, int H = 600)
{
    TIdentity Conv;
    TRoundTrip R;
    R.ToMap = TileToMap(px, py, G, W, H, TGeorefMode::Map, Conv, R.X, R.Y);
    R.Back = MapToTile(R.X, R.Y, G, W, H, TGeorefMode::Map, Conv);
    return R;
}

// gdaltransform with first-order GCPs (pixel, line, X, Y) on Rows; -i goes from the map
// to the pixels. Empty when GDAL's tools are not installed.
std::vector<std::pair<double, double>> GdalTransform(const std::vector<TPoint>& Gcps,
                                                     const std::vector<std::pair<double, double>>& Rows, bool Inverse)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gdaltransform")).isEmpty())
        return {};
    QStringList Args{QStringLiteral("-order"), QStringLiteral("1"), QStringLiteral("-output_xy")};
    if (Inverse)
        Args << QStringLiteral("-i");
    for (const TPoint& g : Gcps)
        Args << QStringLiteral("-gcp") << QString::number(g.PixelX) << QString::number(g.PixelY)
             << QString::number(g.X, 'g', 17) << QString::number(g.Y, 'g', 17);
    QProcess Process;
    Process.start(QStringLiteral("gdaltransform"), Args);
    if (!Process.waitForStarted())
        return {};
    for (const auto& [a, b] : Rows)
        Process.write(QByteArray::number(a, 'g', 17) + ' ' + QByteArray::number(b, 'g', 17) + '\n');
    Process.closeWriteChannel();
    Process.waitForFinished(30000);
    std::vector<std::pair<double, double>> Out;
    for (const QByteArray& Line : Process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> Fields = Line.simplified().split(' ');
        if (Fields.size() >= 2)
            Out.emplace_back(Fields[0].toDouble(), Fields[1].toDouble());
    }
    return Out;
}

} // namespace

TEST(TileGeoreference, TwoPointsMapOntoThemselvesAndRoundTrip)
{
    const std::vector<TPoint> Points{{6, 10, 20, 1000, 2000}, {6, 300, 250, 1500, 1700}};
    const ComPtr<IXMLGeoReference> G = Georef(1, Points);
    TIdentity Conv;
    for (const TPoint& p : Points) {
        const TTilePixel P = MapToTile(p.X, p.Y, G.Get(), 800, 600, TGeorefMode::Map, Conv);
        EXPECT_NEAR(P.X, double(p.PixelX), 1e-9);
        EXPECT_NEAR(P.Y, double(p.PixelY), 1e-9);
    }
    for (const auto& [px, py] : {std::pair{123.4, 56.7}, std::pair{-40.0, 700.0}, std::pair{0.0, 0.0}}) {
        const TRoundTrip R = RoundTrip(G.Get(), px, py);
        EXPECT_TRUE(R.ToMap);
        EXPECT_NEAR(R.Back.X, px, 1e-9);
        EXPECT_NEAR(R.Back.Y, py, 1e-9);
    }
    // WGS84 mode hands the map position to the converter's step: latitude first.
    double Lat = 0, Lon = 0;
    ASSERT_TRUE(TileToMap(10, 20, G.Get(), 800, 600, TGeorefMode::WGS84, Conv, Lat, Lon));
    EXPECT_NEAR(Lat, 2000, 1e-9);
    EXPECT_NEAR(Lon, 1000, 1e-9);
}

TEST(TileGeoreference, AnExactAffineImageIsReproducedBothWays)
{
    // pixel = M (X, Y) + t with a shear, so no similarity fits it.
    auto Pixel = [](double X, double Y) {
        return std::pair{0.8 * X - 0.3 * Y + 40, 0.2 * X + 1.1 * Y - 15};
    };
    std::vector<TPoint> Points;
    for (const auto& [X, Y] : {std::pair{10.0, 20.0}, {500.0, 40.0}, {60.0, 380.0}, {420.0, 450.0}, {250.0, 200.0}}) {
        const auto [px, py] = Pixel(X, Y);
        Points.push_back({6, std::llround(px), std::llround(py), 0, 0});
        // exact map positions for the rounded pixels: invert the affine map
        const double a = 0.8, b = -0.3, c = 0.2, d = 1.1, det = a * d - b * c;
        const double u = double(Points.back().PixelX) - 40, v = double(Points.back().PixelY) + 15;
        Points.back().X = (d * u - b * v) / det;
        Points.back().Y = (-c * u + a * v) / det;
    }
    const ComPtr<IXMLGeoReference> G = Georef(1, Points);
    TIdentity Conv;
    for (const TPoint& p : Points) {
        double X = 0, Y = 0;
        ASSERT_TRUE(TileToMap(double(p.PixelX), double(p.PixelY), G.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
        EXPECT_NEAR(X, p.X, 1e-9);
        EXPECT_NEAR(Y, p.Y, 1e-9);
        const TTilePixel P = MapToTile(p.X, p.Y, G.Get(), 800, 600, TGeorefMode::Map, Conv);
        EXPECT_NEAR(P.X, double(p.PixelX), 1e-9);
        EXPECT_NEAR(P.Y, double(p.PixelY), 1e-9);
    }
}

TEST(TileGeoreference, NoisyPointsFitAsGdalFitsThem)
{
    // Five reference points off a plain grid by up to a few units: the fit of the pixels
    // on the map positions is GDAL's first-order inverse transform.
    const std::vector<TPoint> Points{{6, 0, 0, 500000.0, 5300000.0},    {6, 799, 3, 508003.5, 5299998.0},
                                     {6, 2, 599, 499996.0, 5294001.5},  {6, 797, 601, 507990.0, 5293989.0},
                                     {6, 400, 300, 504002.0, 5297001.0}};
    const std::vector<std::pair<double, double>> Map{
        {502500.0, 5298000.0}, {507000.0, 5294500.0}, {500000.0, 5300000.0}, {512000.0, 5290000.0}};
    const auto Pixels = GdalTransform(Points, Map, true);
    if (Pixels.empty())
        GTEST_SKIP() << "gdaltransform is not installed";
    ASSERT_EQ(Pixels.size(), Map.size());
    const ComPtr<IXMLGeoReference> G = Georef(1, Points);
    TIdentity Conv;
    for (size_t i = 0; i < Map.size(); ++i) {
        const TTilePixel P = MapToTile(Map[i].first, Map[i].second, G.Get(), 800, 600, TGeorefMode::Map, Conv);
        EXPECT_NEAR(P.X, Pixels[i].first, 1e-6);
        EXPECT_NEAR(P.Y, Pixels[i].second, 1e-6);
        // The pixel GDAL gives for a map position is converted back to that position.
        double X = 0, Y = 0;
        ASSERT_TRUE(TileToMap(Pixels[i].first, Pixels[i].second, G.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
        EXPECT_NEAR(X, Map[i].first, 1e-6);
        EXPECT_NEAR(Y, Map[i].second, 1e-6);
    }
}

TEST(TileGeoreference, ScaleAndRotationTermsAroundAnOriginOrAReferencePixel)
{
    // Kind 2 needs a section point of kind 2, kind 3 one of kind 1 and adds its pixel.
    const ComPtr<IXMLGeoReference> Two = Georef(2, {});
    AddSection(Two.Get(), 2.5, -2.5, 0.1, 0.2, {2, 0, 0, 1000, 5000});
    double X = 0, Y = 0;
    TIdentity Conv;
    ASSERT_TRUE(TileToMap(10, 20, Two.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
    EXPECT_DOUBLE_EQ(X, 2.5 * 10 + 0.2 * 20 + 1000);
    EXPECT_DOUBLE_EQ(Y, 0.1 * 10 - 2.5 * 20 + 5000);
    TRoundTrip R = RoundTrip(Two.Get(), 10, 20);
    EXPECT_NEAR(R.Back.X, 10, 1e-9);
    EXPECT_NEAR(R.Back.Y, 20, 1e-9);

    const ComPtr<IXMLGeoReference> Three = Georef(3, {});
    AddSection(Three.Get(), 2.5, -2.5, 0.1, 0.2, {1, 100, 50, 1000, 5000});
    ASSERT_TRUE(TileToMap(100, 50, Three.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
    EXPECT_DOUBLE_EQ(X, 1000);
    EXPECT_DOUBLE_EQ(Y, 5000);
    R = RoundTrip(Three.Get(), 333, 222);
    EXPECT_NEAR(R.Back.X, 333, 1e-9);
    EXPECT_NEAR(R.Back.Y, 222, 1e-9);

    // The wrong kind of section point: nothing is computed.
    const ComPtr<IXMLGeoReference> Wrong = Georef(3, {});
    AddSection(Wrong.Get(), 2.5, -2.5, 0.1, 0.2, {2, 100, 50, 1000, 5000});
    EXPECT_FALSE(TileToMap(1, 1, Wrong.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
}

TEST(TileGeoreference, CornerPointsRoundTripToTheirPixel)
{
    // TL and BR only, and TL, TR and BL with a rotation; the corners at the tile's first
    // and last pixel as the calibration writes them.
    const ComPtr<IXMLGeoReference> Diagonal = Georef(4, {{2, 0, 0, 1000, 5000}, {5, 799, 599, 1799, 4401}});
    const ComPtr<IXMLGeoReference> Rotated =
        Georef(4, {{2, 0, 0, 1000, 5000}, {3, 799, 0, 1790, 4900}, {4, 0, 599, 1060, 4402}});
    for (IXMLGeoReference* G : {Diagonal.Get(), Rotated.Get()})
        for (const auto& [px, py] : {std::pair{0.0, 0.0}, {799.0, 599.0}, {400.0, 17.0}, {798.5, 1.25}}) {
            const TRoundTrip R = RoundTrip(G, px, py);
            ASSERT_TRUE(R.ToMap);
            EXPECT_NEAR(R.Back.X, px, 1e-9) << px << " " << py;
            EXPECT_NEAR(R.Back.Y, py, 1e-9) << px << " " << py;
            EXPECT_TRUE(R.Back.Inside);
        }
    // One map unit per pixel along the diagonal corners.
    TRoundTrip R = RoundTrip(Diagonal.Get(), 100, 200);
    EXPECT_DOUBLE_EQ(R.X, 1100);
    EXPECT_DOUBLE_EQ(R.Y, 4800);
    // MapToTile of TL's map position gives TL's pixel.
    TIdentity Conv;
    const TTilePixel TL = MapToTile(1000, 5000, Rotated.Get(), 800, 600, TGeorefMode::Map, Conv);
    EXPECT_NEAR(TL.X, 0, 1e-9);
    EXPECT_NEAR(TL.Y, 0, 1e-9);
}

TEST(TileGeoreference, ColumnsFromMinusOneToWidthLieInTheTile)
{
    // Kind 2 with unit terms: the map position is the pixel.
    const ComPtr<IXMLGeoReference> G = Georef(2, {});
    AddSection(G.Get(), 1, 1, 0, 0, {2, 0, 0, 0, 0});
    TIdentity Conv;
    struct TCase {
        double X, Y;
        bool Inside;
        double Distance;
    };
    for (const TCase c : {TCase{-1, -1, true, 0}, TCase{100, 50, true, 0}, TCase{50, 25, true, 0},
                          TCase{100.5, 10, false, 0.5}, TCase{-1.5, 10, false, 0.5}, TCase{10, 53, false, 3},
                          TCase{103, 54, false, 5}}) {
        const TTilePixel P = MapToTile(c.X, c.Y, G.Get(), 100, 50, TGeorefMode::Map, Conv);
        EXPECT_EQ(P.Inside, c.Inside) << c.X << " " << c.Y;
        EXPECT_NEAR(P.Distance, c.Distance, 1e-12) << c.X << " " << c.Y;
    }
    // Kind 5: every position lies in the tile, the map position being the pixel.
    const ComPtr<IXMLGeoReference> Five = Georef(5, {});
    const TTilePixel P = MapToTile(12345.5, -99, Five.Get(), 100, 50, TGeorefMode::Map, Conv);
    EXPECT_TRUE(P.Inside);
    EXPECT_EQ(P.X, 12345.5);
    EXPECT_EQ(P.Y, -99);
}

TEST(TileGeoreference, ReferencesThatCannotBeEvaluatedComputeNothing)
{
    struct TCase {
        const char* Name;
        ComPtr<IXMLGeoReference> G;
        int W = 800;
    };
    std::vector<TCase> Cases{
        {"none", Georef(0, {{2, 0, 0, 1, 1}, {5, 9, 9, 2, 2}})},
        {"unknown kind", Georef(9, {{2, 0, 0, 1, 1}, {5, 9, 9, 2, 2}})},
        {"one point", Georef(1, {{6, 5, 5, 10, 10}})},
        {"coincident points", Georef(1, {{6, 5, 5, 10, 10}, {6, 50, 50, 10, 10}})},
        {"coincident pixels", Georef(1, {{6, 5, 5, 10, 10}, {6, 5, 5, 20, 30}})},
        {"collinear points", Georef(1, {{6, 0, 0, 0, 0}, {6, 10, 20, 10, 10}, {6, 30, 5, 20, 20}})},
        {"no section", Georef(2, {})},
        {"one corner", Georef(4, {{2, 0, 0, 1, 1}})},
        {"corners on one pixel", Georef(4, {{2, 0, 0, 1, 1}, {5, 0, 0, 2, 2}})},
        {"corners on one position", Georef(4, {{2, 0, 0, 1, 1}, {5, 799, 599, 1, 1}})},
        {"collinear corners", Georef(4, {{2, 0, 0, 0, 0}, {3, 799, 0, 10, 10}, {4, 0, 599, 20, 20}})},
        {"a tile one pixel wide", Georef(4, {{2, 0, 0, 1, 1}, {5, 799, 599, 2, 2}}), 1},
    };
    const ComPtr<IXMLGeoReference> Singular = Georef(2, {});
    AddSection(Singular.Get(), 1, 1, 1, 1, {2, 0, 0, 0, 0});
    Cases.push_back({"zero determinant", Singular});
    TIdentity Conv;
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        double A = 7, B = 7;
        EXPECT_FALSE(TileToMap(3, 4, c.G.Get(), c.W, 600, TGeorefMode::WGS84, Conv, A, B));
        EXPECT_EQ(A, 0);
        EXPECT_EQ(B, 0);
        const TTilePixel P = MapToTile(5, 6, c.G.Get(), c.W, 600, TGeorefMode::Map, Conv);
        EXPECT_FALSE(P.Evaluated);
        EXPECT_EQ(P.X, 0);
        EXPECT_EQ(P.Y, 0);
        EXPECT_TRUE(std::isfinite(P.Distance));
        EXPECT_FALSE(ExtrapolateTile(900, 4, c.G.Get(), c.W, 600, TGeorefMode::Map, Conv, A, B));
    }
}

TEST(TileGeoreference, OnlyCornerReferencesExtrapolate)
{
    const ComPtr<IXMLGeoReference> Corners = Georef(4, {{2, 0, 0, 1000, 5000}, {5, 799, 599, 1799, 4401}});
    TIdentity Conv;
    double X = 0, Y = 0;
    ASSERT_TRUE(ExtrapolateTile(1000, -100, Corners.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
    EXPECT_NEAR(X, 2000, 1e-9);
    EXPECT_NEAR(Y, 5100, 1e-9);
    const ComPtr<IXMLGeoReference> Points = Georef(1, {{6, 0, 0, 1000, 5000}, {6, 799, 599, 1799, 4401}});
    EXPECT_FALSE(ExtrapolateTile(1000, -100, Points.Get(), 800, 600, TGeorefMode::Map, Conv, X, Y));
}

TEST(TileGeoreference, MissingCornersAreCompletedInRasterDescriptionsOnly)
{
    TGpsLibraryRegistry Registry(KARTIVAGPS_PATH);
    // TL (100, 900) at pixel (0, 0), TR (300, 880) at (799, 0), BL (120, 500) at (0, 599),
    // BR (320, 480) at (799, 599): a parallelogram; each case leaves some out.
    const TPoint TL{2, 0, 0, 100, 900}, TR{3, 799, 0, 300, 880}, BL{4, 0, 599, 120, 500}, BR{5, 799, 599, 320, 480};
    struct TCase {
        std::vector<TPoint> Given;
        std::vector<TPoint> Added;
    };
    const TCase Cases[] = {
        // Only the diagonal: the others at (X_BR, Y_TL) and (X_TL, Y_BR).
        {{TL, BR}, {{3, 799, 0, 320, 900}, {4, 0, 599, 100, 480}}},
        {{TL, BL, BR}, {TR}},
        {{TR, BL, BR}, {TL}},
        {{TR, BL}, {{2, 0, 0, 120, 880}, {5, 799, 599, 300, 500}}},
        {{TL, TR, BL, BR}, {}},
        {{TL, TR, BL}, {}}, // three of TL, TR, BL count as complete
        {{TL}, {}},         // nothing to derive the others from
    };
    for (const TCase& c : Cases) {
        const ComPtr<IXMLKartivaMap> Root = RasterGrid(0, 1, 1, 800, 600, 0, 0, 1);
        const ComPtr<IXMLGeoReference> G = Root->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Get_Georeference();
        G->Get_geo_point()->Clear();
        for (const TPoint& p : c.Given) {
            const ComPtr<IXMLGeo_point> P = G->Get_geo_point()->Add();
            P->Set_Typ(p.Typ), P->Set_PixelX(p.PixelX), P->Set_PixelY(p.PixelY), P->Set_X(p.X), P->Set_Y(p.Y);
        }
        TTileRefs Incomplete;
        const bool Complete = CheckCornerGeoreferences(Root.Get(), Incomplete);
        CompleteCornerGeoreferences(Root.Get(), Incomplete);
        const ComPtr<IXMLGeo_pointList> Points = G->Get_geo_point();
        SCOPED_TRACE(c.Given.size());
        // Complete with three of the corners TL, TR and BL.
        EXPECT_EQ(Complete, std::count_if(c.Given.begin(), c.Given.end(), [](const TPoint& p) { return p.Typ < 5; }) == 3);
        ASSERT_EQ(size_t(Points->GetCount()), c.Given.size() + c.Added.size());
        for (size_t k = 0; k < c.Added.size(); ++k) {
            const ComPtr<IXMLGeo_point> P = Points->Get_Item(int(c.Given.size() + k));
            EXPECT_EQ(P->Get_Typ(), c.Added[k].Typ);
            EXPECT_EQ(P->Get_PixelX(), c.Added[k].PixelX);
            EXPECT_EQ(P->Get_PixelY(), c.Added[k].PixelY);
            EXPECT_DOUBLE_EQ(P->Get_X(), c.Added[k].X);
            EXPECT_DOUBLE_EQ(P->Get_Y(), c.Added[k].Y);
            // EPSG 0: the WGS84 position is the map position.
            EXPECT_DOUBLE_EQ(P->Get_Longitude(), c.Added[k].X);
            EXPECT_DOUBLE_EQ(P->Get_Latitude(), c.Added[k].Y);
        }
    }
    // The same tile in a vector description is neither listed nor changed.
    const ComPtr<IXMLKartivaMap> Vector = RasterGrid(0, 1, 1, 800, 600, 0, 0, 1);
    Vector->Set_GUID(QString::fromLatin1(SVectorMapModuleId));
    const QString Before = GetKartivaMapXMLAbsolute(Vector.Get());
    TTileRefs Incomplete;
    EXPECT_TRUE(CheckCornerGeoreferences(Vector.Get(), Incomplete));
    CompleteCornerGeoreferences(Vector.Get(), {{0, 0}});
    EXPECT_EQ(GetKartivaMapXMLAbsolute(Vector.Get()), Before);
}
