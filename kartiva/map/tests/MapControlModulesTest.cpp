// The map control with maps of the vector and CAD modules, opened through the map
// controller by their file extensions as a host opens them, drawn offscreen.

#include "kartiva/map/tests/MapControlTestMaps.h"
#include "kartiva/map/tests/MapTestSupport.h"

#include "kartiva/map/KorMapControl.h"
#include "kartiva/map/MapController.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Two roads and a river of a small plan, on their own layers and colours.
const char* const kPlanDxf = "0\nSECTION\n2\nENTITIES\n"
                             "0\nLINE\n8\nROADS\n62\n1\n10\n0\n20\n0\n30\n0\n11\n400\n21\n300\n31\n0\n"
                             "0\nLINE\n8\nROADS\n62\n1\n10\n0\n20\n300\n30\n0\n11\n400\n21\n0\n31\n0\n"
                             "0\nLINE\n8\nRIVERS\n62\n5\n10\n0\n20\n150\n30\n0\n11\n400\n21\n150\n31\n0\n"
                             "0\nENDSEC\n0\nEOF\n";
// The land fills the left half and the water sits in the right half, in plain green and pure blue,
// so a test can tell the two layers apart by colour alone.
const char* const kParkSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100" viewBox="0 0 200 100">
<g id="land"><rect x="0" y="0" width="100" height="100" fill="#00a000"/></g>
<g id="water"><circle cx="150" cy="50" r="40" fill="#0000ff"/></g>
</svg>)";

// The map library with the vector and CAD modules (and the libraries they create)
// registered in a registry folder of the test's own, with their "MapModules" entries.
class TModulesRegistry {
public:
    // Registers each library first and adds the module entries afterwards. The registry folder is
    // already in place by then because dir_ is declared before libraries_.
    TModulesRegistry()
    {
        for (const char* Path : {KARTIVAMAP_PATH, KARTIVAGPS_PATH, STROVIA_PATH, KARTIVAMAPRASTER_PATH,
                                 KARTIVAMAPVECTOR_PATH, KARTIVAMAPCAD_PATH}) {
            libraries_.push_back(std::make_unique<TModuleLibrary>(QString::fromLatin1(Path)));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries_.back()->RequireProc("DllRegisterServer"));
            // A failed registration throws out of the fixture's construction, so no test body runs
            // on a half-filled registry. The libraries loaded so far are released with the vector.
            if (FAILED(Register()))
                throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(Path)));
        }
        // The file type names and the extensions are parallel lists split by a bar: the second
        // name, DXF-Zeichnung, belongs to the second extension, dxf. Keep both in the same order
        // and of the same length.
        TMapTestRegistry::AddModule(QStringLiteral("Vector"), QString::fromLatin1(SVectorMapModuleId),
                                    QStringLiteral("KartivaMapVector.MapModuleVector"),
                                    QStringLiteral("ESRI-Shapefile|DXF-Zeichnung"), QStringLiteral("shp|dxf"));
        TMapTestRegistry::AddModule(QStringLiteral("CAD"), QString::fromLatin1(SCadMapModuleId),
                                    QStringLiteral("KartivaMapCAD.MapModuleCAD"),
                                    QStringLiteral("SVG-Grafik|CGM-Grafik"), QStringLiteral("svg|cgm"));
    }

private:
    // Must stay ahead of libraries_: members are destroyed in reverse order, so the libraries go
    // before the registry folder they were registered in.
    testsupport::ScopedRegistryDir dir_;
    std::vector<std::unique_ptr<TModuleLibrary>> libraries_;
};

// Keeps a picture for viewing only when the environment variable names a folder. The result of
// saving is ignored, so an unwritable folder does not fail a test.
void SaveShot(const QImage& Image, const char* Name)
{
    const QString Dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!Dir.isEmpty())
        Image.save(QDir(Dir).filePath(QLatin1String(Name)));
}

class MapControlModulesTest : public ::testing::Test {
protected:
    // Declared first so that it is built before the controller is created and destroyed after the
    // controller is released, while the libraries holding its code are still loaded.
    TModulesRegistry Registry;
    QTemporaryDir Dir;
    ComPtr<IMapController> Controller;

    void SetUp() override
    {
        // Creating by ProgID goes through the registration made by Registry, the way a host
        // reaches the controller.
        const ComPtr<IDispatch> Object = CreateOleObject(QString::fromLatin1(SMapControllerProgID));
        OleCheck(Object->QueryInterface(IMapController::IID,
                                        reinterpret_cast<void**>(Controller.ReleaseAndGetAddressOf())));
    }
    // The file is closed when F leaves scope, so the bytes are on disk before the caller opens the
    // returned path. The open is checked with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    QString Write(const QString& Name, const QByteArray& Bytes)
    {
        const QString Path = Dir.filePath(Name);
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly));
        F.write(Bytes);
        return Path;
    }
    // The map of File as the control shows it in a 480 x 320 window, zoomed out as a host
    // does so that the drawing's extent (in its own coordinates) fits with a margin.
    QImage Show(const QString& File, QString& Module, double Width, double Height)
    {
        const ComPtr<IMapConfig> Config = Controller->OpenMapConfig(File, QString(), QString());
        // A missing configuration is recorded here and answered with a null image, which the
        // callers must test before counting pixels.
        EXPECT_NE(Config, nullptr);
        if (!Config)
            return QImage();
        Module = Config->Get_Module();
        const ComPtr<IMapObject> Map = Controller->OpenMap(Config.Get());
        ComPtr<TKorMapControl> Control(new TKorMapControl);
        Control->SetScreenPixelsPerInch(96);
        Control->resize(480, 320);
        Control->AddMap(Map.Get());
        double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
        // Measures how many pixels the drawing takes at the scale AddMap left. The differences are
        // used as absolute values since the map's vertical axis may run against the window's.
        Control->MapPosToPixel(0, 0, X1, Y1);
        Control->MapPosToPixel(Width, Height, X2, Y2);
        // The tighter direction decides. A drawing 960 x 480 pixels large gives ratios 2 and 1.5,
        // so K is 2 and the scale number grows 2.5 times; the drawing then takes 384 of the 480
        // pixels.
        const double K = std::max(std::abs(X2 - X1) / 480, std::abs(Y2 - Y1) / 320);
        Control->Set_scale(int32_t(std::lround(Control->Get_scale() * K * 1.25)));
        // The first grab only starts the render, which may still be running on the paint thread
        // when it returns. The picture is taken by the second grab, after the thread is idle.
        Control->grab();
        EXPECT_TRUE(Control->PaintThread().WaitIdle(5000));
        return Control->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static int Count(const QImage& Image, const std::function<bool(QRgb)>& Test)
    {
        int N = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                N += Test(Image.pixel(x, y));
        return N;
    }
};

} // namespace

TEST_F(MapControlModulesTest, AVectorMapOpenedThroughTheController)
{
    QString Module;
    // The size is the extent of the lines, 400 x 300. With equal scales on both axes the height
    // decides (300/320 against 400/480), so the river is about 341 pixels long.
    const QImage Shot = Show(Write(QStringLiteral("plan.dxf"), kPlanDxf), Module, 400, 300);
    ASSERT_FALSE(Shot.isNull());
    SaveShot(Shot, "mapcontrol-vector.png");
    EXPECT_EQ(Module.compare(QLatin1String(SVectorMapModuleId), Qt::CaseInsensitive), 0) << Module.toStdString();
    // The lines are drawn: dark or coloured pixels beyond the background texts' grey.
    const int Drawn = Count(Shot, [](QRgb P) { return qRed(P) != qGreen(P) || qGreen(P) != qBlue(P); });
    EXPECT_GT(Drawn, 200);
}

TEST_F(MapControlModulesTest, ACadMapOpenedThroughTheController)
{
    QString Module;
    // Here the width decides: 200 units take 384 pixels, so the rectangle is about 192 pixels
    // square and the circle about 77 in radius, far above the limits of 500 pixels below.
    const QImage Shot = Show(Write(QStringLiteral("park.svg"), kParkSvg), Module, 200, 100);
    ASSERT_FALSE(Shot.isNull());
    SaveShot(Shot, "mapcontrol-cad.png");
    EXPECT_EQ(Module.compare(QLatin1String(SCadMapModuleId), Qt::CaseInsensitive), 0) << Module.toStdString();
    EXPECT_GT(Count(Shot, [](QRgb P) { return qGreen(P) > 120 && qRed(P) < 60 && qBlue(P) < 60; }), 500);
    EXPECT_GT(Count(Shot, [](QRgb P) { return qBlue(P) > 200 && qRed(P) < 60 && qGreen(P) < 60; }), 500);
}

TEST_F(MapControlModulesTest, CalibratingADrawingWritesItsTileSection)
{
    // A drawing without a coordinate system over a reference in WGS84, its rectangle
    // stretched unevenly: with ScaleLock both scales become their mean.
    TRasterTestMap Reference(8, 5, 64, 10000, QString(), 4326);
    ComPtr<TKorMapControl> Control(new TKorMapControl);
    Control->SetScreenPixelsPerInch(96);
    Control->resize(400, 300);
    Control->AddMap(Reference.Map.Get());
    const ComPtr<IMapConfig> Config =
        Controller->OpenMapConfig(Write(QStringLiteral("park.svg"), kParkSvg), QString(), QString());
    ASSERT_NE(Config, nullptr);
    const ComPtr<IMapObject> Drawing = Controller->OpenMap(Config.Get());
    Control->SetCalibrateSystem(Reference.Map.Get());
    Control->CalibrateMap(Drawing.Get());
    TCalibrationLayer& Layer = Control->CalibrationLayer();
    ASSERT_TRUE(Layer.Active());
    EXPECT_TRUE(Control->Get_CalibrationScaleLock());
    // The rectangle is 200 x 150 pixels for a drawing twice as wide as high, so the two directions
    // ask for different scales.
    Layer.Rect = {100, 50, 300, 200};

    Variant Table;
    ASSERT_TRUE(Drawing->MultiLayerConfig(Table));
    const Variant Rows = Table.Deref();
    const SafeArray& A = Rows.Array();
    // Row 0 is the drawing's only layer used here; columns 2 to 5 hold its left, right, top and
    // bottom, with top the larger number.
    const double Left = A.Get({0, 2}).AsDouble(), Right = A.Get({0, 3}).AsDouble();
    const double Top = A.Get({0, 4}).AsDouble(), Bottom = A.Get({0, 5}).AsDouble();
    const ComPtr<IXMLGeoReference> Geo =
        Config->Get_MapSchema()->Get_MultiMap()->Get_Item(0)->Get_VectorTile()->Get_Item(0)->Get_Georeference();
    // A section already there is the identity: the bounds are the drawing's own.
    if (Geo->Get_TileSection()->GetCount() > 0) {
        EXPECT_EQ(Geo->Get_TileSection()->Get_Item(0)->Get_ScaleX(), 1);
        EXPECT_EQ(Geo->Get_TileSection()->Get_Item(0)->Get_OffsetX(), 0);
    }
    // The corners run clockwise from the top left and are read before EndCalibrate, in the same
    // view the rectangle was set in.
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0, X4 = 0, Y4 = 0;
    Control->PixelToMapPos(100, 50, X1, Y1);
    Control->PixelToMapPos(300, 50, X2, Y2);
    Control->PixelToMapPos(300, 200, X3, Y3);
    Control->PixelToMapPos(100, 200, X4, Y4);
    // The mean of the horizontal and vertical scales: 0.2 degrees over 200 units and 0.15 over 100
    // give 0.001 and 0.0015, so 0.00125.
    const double Scale = (std::abs(X2 - X1) / (Right - Left) + std::abs(Y2 - Y3) / (Top - Bottom)) / 2;

    EXPECT_EQ(Control->EndCalibrate(false).Get(), Drawing.Get());
    EXPECT_EQ(Geo->Get_Typ(), 5);
    ASSERT_EQ(Geo->Get_TileSection()->GetCount(), 1);
    const ComPtr<IXMLGeo_area> Section = Geo->Get_TileSection()->Get_Item(0);
    EXPECT_NEAR(Section->Get_ScaleX(), Scale, 1e-12);
    EXPECT_NEAR(Section->Get_ScaleY(), Scale, 1e-12);
    // The bottom left corner is the anchor: it stays on the rectangle's corner while the averaged
    // scale moves the others. With Left 10, scale 0.00125 and X4 11 the offset is 10.9875.
    EXPECT_NEAR(Section->Get_OffsetX(), X4 - Left * Scale, 1e-9);
    EXPECT_NEAR(Section->Get_OffsetY(), Y4 - Bottom * Scale, 1e-9);
    // The drawing took the reference's system.
    EXPECT_EQ(Config->Get_MapSchema()->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 4326);
}
