// The "Calibrate Map" form with the real map control: a generated raster map without a
// coordinate system calibrated over a generated raster map in WGS84.

#include "app/maps/calibrate/CalibrateMapDlg.h"
#include "app/maps/calibrate/MapScaleDlg.h"
#include "app/maps/calibrate/tests/CalibrateFakes.h"
#include "common/base/CacheObjects.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "platform/com/ComObj.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>
#include <memory>
#include <vector>

namespace {

// The GPS library, the map library and the raster module in a registry of the test's own.
class TComponents {
public:
    // Loads each library and calls its exported registration function, so that classes can
    // afterwards be created by ProgID. A failed registration throws, which fails the test before
    // its body runs.
    TComponents()
    {
        for (const char* Path : {KARTIVAGPS_PATH, KARTIVAMAP_PATH, KARTIVAMAPRASTER_PATH}) {
            libraries_.push_back(
                std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(Path)).absoluteFilePath()));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries_.back()->RequireProc("DllRegisterServer"));
            if (FAILED(Register()))
                throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(Path)));
        }
    }

private:
    // Declared before the libraries: the registry directory is in place when the constructor
    // registers them, and it is removed only after they are released.
    testsupport::ScopedRegistryDir dir_;
    std::vector<std::unique_ptr<TModuleLibrary>> libraries_;
};

// A raster description of Columns x Rows tiles of Size pixels, 0.0005 degrees per pixel from
// (X0, Y0) with all four corners, its tiles painted in the colours given, with a dark cross each.
ComPtr<IXMLKartivaMap> RasterMap(const QString& Folder, int64_t Epsg, int Columns, int Rows, int Size, double X0,
                                 double Y0, const std::vector<QRgb>& Colours)
{
    const ComPtr<IXMLKartivaMap> Root = NewKartivaMap();
    Root->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    Root->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(Epsg);
    Root->Get_Options()->Set_opt_defaultscale(150000);
    const ComPtr<IXMLMap> Map = Root->Get_MultiMap()->Add();
    Map->Set_Directory(QString());
    Map->Set_MapPartWidth(Size);
    Map->Set_MapPartHeight(Size);
    Map->Set_MapWidth(Columns * Size);
    Map->Set_MapHeight(Rows * Size);
    Map->Get_ScaleOptions()->Set_Scale(150000);
    const double Step = 0.0005;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            QImage Image(Size, Size, QImage::Format_RGB32);
            // The colours are dealt out row by row. With 6 columns and 4 colours the second row
            // starts at index 6 % 4 = 2, so tiles above one another differ as well as those side
            // by side.
            Image.fill(Colours[size_t(r * Columns + c) % Colours.size()]);
            for (int i = 0; i < Size; ++i) {
                Image.setPixel(i, Size / 2, qRgb(40, 40, 40));
                Image.setPixel(Size / 2, i, qRgb(40, 40, 40));
            }
            const QString Name = QStringLiteral("tile_%1_%2.png").arg(r).arg(c);
            Image.save(QDir(Folder).filePath(Name));
            const ComPtr<IXMLRasterTile> Tile = Map->Get_RasterTile()->Add();
            Tile->Set_RelFilePath(Name);
            // Pixel bounds are inclusive: with 128-pixel tiles, column 1 covers 128 to 255.
            Tile->Set_GlobalXMin(c * Size);
            Tile->Set_GlobalXMax(c * Size + Size - 1);
            Tile->Set_GlobalYMin(r * Size);
            Tile->Set_GlobalYMax(r * Size + Size - 1);
            const ComPtr<IXMLGeoReference> Georef = Tile->Get_Georeference();
            Georef->Set_Typ(4);
            // The corner kinds are 2 top left, 3 top right, 4 bottom left and 5 bottom right; the
            // calibration test reads the result back by the same numbers.
            for (const auto& [Kind, Px, Py] : {std::tuple{2, 0, 0}, std::tuple{3, Size - 1, 0},
                                               std::tuple{4, 0, Size - 1}, std::tuple{5, Size - 1, Size - 1}}) {
                const ComPtr<IXMLGeo_point> P = Georef->Get_geo_point()->Add();
                P->Set_Typ(Kind);
                P->Set_PixelX(Px);
                P->Set_PixelY(Py);
                P->Set_X(X0 + (c * Size + Px) * Step);
                // Pixel rows count downwards while Y grows northwards, hence the minus. The
                // reference map's last row is 3 * 128 + 127 = 511, which gives 49 - 511 * 0.0005 =
                // 48.7445.
                P->Set_Y(Y0 - (r * Size + Py) * Step);
                // The grid is in degrees: its WGS84 position is the same.
                P->Set_Longitude(P->Get_X());
                P->Set_Latitude(P->Get_Y());
            }
        }
    return Root;
}

// The raster module itself, by its ProgID.
ComPtr<IMapModule> RasterModule()
{
    const ComPtr<IDispatch> Object = CreateOleObject(QStringLiteral("KartivaMapRaster.MapModuleRaster"));
    ComPtr<IMapModule> Module;
    OleCheck(Object->QueryInterface(IMapModule::IID, reinterpret_cast<void**>(Module.ReleaseAndGetAddressOf())));
    Module->SetLoader(CreateObjectLoader(40).Get());
    return Module;
}

class CalibrateMapFormTest : public ::testing::Test {
protected:
    // Must stay the first member: the initializer of Module needs the registered classes, and the
    // module, configuration and map below are released before the libraries, since members are
    // destroyed in reverse order.
    TComponents Components;
    QTemporaryDir RefDir, ForeDir;
    ComPtr<IMapModule> Module = RasterModule();
    ComPtr<IMapConfig> RefConfig;
    ComPtr<IMapObject> RefMap;
    TScriptedDialogService Dialogs;
    TScopedDialogService UseDialogs{&Dialogs};

    void SetUp() override
    {
        // The default locale applies to the whole process and decides how scales are written and
        // read, here with a dot between thousands. TearDown sets the C locale again for the tests
        // that follow.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const ComPtr<IXMLKartivaMap> Ref =
            RasterMap(RefDir.path(), 4326, 6, 4, 128, 11, 49,
                      {qRgb(230, 190, 120), qRgb(150, 200, 140), qRgb(130, 170, 220), qRgb(220, 140, 140)});
        // The XML names its tiles by bare file name, so the folder they were saved in is passed
        // along with it.
        RefConfig = Module->OpenMapConfig(QString(), Ref->GetXML(), RefDir.path() + u'/', QString());
        RefMap = Module->OpenMap(RefConfig.Get());
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // The opener is the service these tests supply. They give the logic an album list of their own
    // and leave UseProjects off, so neither album loading nor the project chooser is asked for.
    TCalibrateMapLogic::TServices Services()
    {
        TCalibrateMapLogic::TServices S;
        S.OpenForeground = [this](IXMLKartivaMap* D) {
            // Opens the description in two steps, configuration first and then the map. The lambda
            // holds the fixture's pointer, which is valid because the form lives inside the test
            // body.
            const ComPtr<IMapConfig> Config =
                Module->OpenMapConfig(QString(), GetKartivaMapXMLAbsolute(D), ForeDir.path() + u'/', QString());
            return Module->OpenMap(Config.Get());
        };
        return S;
    }
};

// Waits (with a deadline) until the map control shows the reference map's tiles left of
// the overlay, where it is white while they are not drawn.
bool Rendered(QWidget* Widget)
{
    QElapsedTimer Timer;
    Timer.start();
    // Tiles may arrive after the first paint, so the widget is grabbed again and again while
    // events are processed; after ten seconds the result is false instead of a hang.
    while (Timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QImage Image = Widget->grab().toImage();
        if (Image.isNull())
            continue;
        const QColor C = Image.pixelColor(Image.width() / 8, Image.height() / 3);
        // Grey 128, 128, 128 counts as empty too: it is the background colour the logic gives the
        // control, 8421504 or 0x808080.
        if (C != QColor(255, 255, 255) && C != QColor(128, 128, 128))
            return true;
    }
    return false;
}

} // namespace

TEST_F(CalibrateMapFormTest, CalibratingAGeneratedRasterMapOverAnother)
{
    // The form holds the control, as when the program runs it: the control goes first.
    auto Own = std::make_unique<TKorMapControlClient>();
    Own->CreateControl();
    // Own is moved into the form below, which leaves the client object where it is, so this
    // reference stays valid as long as the form lives.
    TKorMapControlClient& Client = *Own;
    auto* ControlWidget = dynamic_cast<QWidget*>(Client.Control());
    ASSERT_NE(ControlWidget, nullptr);
    TCalibrateMapDlg Form(nullptr, Client.GetControlInterface(), ControlWidget, Services());
    Form.OwnControl = std::move(Own);
    TCalibrateMapLogic& Logic = Form.Logic();
    // The box is the extent of the reference raster: 6 * 128 = 768 pixels make 0.384 degrees east
    // of 11, and 4 * 128 = 512 pixels make 0.256 degrees south of 49. The entry carries the real
    // configuration and map, so the control draws actual tiles.
    Logic.GlobalMaps = {ComPtr<IMapEntry>(new TEntry(QStringLiteral("Referenzkarte"), TMapBox{11, 48.744, 11.384, 49},
                                                     RefConfig, RefMap))};
    TMapEntryList Album;
    Logic.AlbumMapEntries = &Album;
    // EPSG 0 marks a map without a coordinate system, the case that calibration has to fill. Its
    // corners start at 0, far from the reference map.
    const ComPtr<IXMLKartivaMap> Fore =
        RasterMap(ForeDir.path(), 0, 1, 1, 256, 0, 0, {qRgb(200, 40, 40)});
    Logic.Description = Fore;
    Form.resize(900, 600);
    Form.show();
    // The maps, the album list and the description must be set by now, as showing reads them.
    Form.FormShow();
    EXPECT_EQ(Form.btnMap->text(), QStringLiteral("Referenzkarte"));
    EXPECT_TRUE(Form.btnScale->text().startsWith(QStringLiteral("1:")));
    EXPECT_TRUE(Client.GetControlInterface()->Get_CalibrationAnchor());
    EXPECT_TRUE(Client.GetControlInterface()->Get_CalibrationScaleLock());
    // Compared with the control and not with the logic's preset of 150, because the bar takes over
    // the control's value when calibration starts.
    EXPECT_EQ(Form.trkOpacity->value(), Client.GetControlInterface()->Get_CalibrationOpacity());

    // Move the overlay a little from its centre, as a user would.
    ASSERT_TRUE(Rendered(ControlWidget));
    // The drag begins in the middle, where the overlay lies, and ends 40 pixels to the right and
    // 25 down.
    const QPoint Centre(ControlWidget->width() / 2, ControlWidget->height() / 2);
    QTest::mousePress(ControlWidget, Qt::LeftButton, Qt::NoModifier, Centre);
    QTest::mouseMove(ControlWidget, Centre + QPoint(40, 25));
    QTest::mouseRelease(ControlWidget, Qt::LeftButton, Qt::NoModifier, Centre + QPoint(40, 25));
    Client.GetControlInterface()->Set_CalibrationOpacity(170);
    // The result is not checked here; the call gives the control a turn to repaint with the new
    // opacity before the picture is taken.
    Rendered(ControlWidget);
    // A picture is written only when the environment variable names a folder; an ordinary run
    // leaves no file behind.
    const QString Dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR");
    if (!Dir.isEmpty())
        Form.grab().save(QDir(Dir).filePath(QStringLiteral("calibrate-map-dialog.png")));

    // OK hands the calibrated description back: the reference's system and four corners.
    Form.btnOkClick();
    EXPECT_EQ(Form.result(), int(QDialog::Accepted));
    ASSERT_TRUE(Logic.Description);
    EXPECT_EQ(Logic.Description->Get_CoordinateSystem()->Get_coord_system()->Get_EPSG(), 4326);
    const ComPtr<IXMLGeoReference> Geo =
        Logic.Description->Get_MultiMap()->Get_Item(0)->Get_RasterTile()->Get_Item(0)->Get_Georeference();
    // Keyed by corner kind, so the order of the points in the description does not matter.
    std::map<int64_t, std::pair<double, double>> Corners;
    for (int i = 0; i < Geo->Get_geo_point()->GetCount(); ++i) {
        const ComPtr<IXMLGeo_point> P = Geo->Get_geo_point()->Get_Item(i);
        Corners[P->Get_Typ()] = {P->Get_X(), P->Get_Y()};
    }
    // Checked before the comparisons, because reading a missing key of the map would insert a pair
    // of zeros.
    ASSERT_EQ(Corners.count(2) + Corners.count(3) + Corners.count(4) + Corners.count(5), 4u);
    // The corners lie on the reference map, west to east and north to south.
    EXPECT_GT(Corners[2].first, 11);
    EXPECT_LT(Corners[5].first, 11.384);
    EXPECT_LT(Corners[2].first, Corners[3].first);
    EXPECT_GT(Corners[2].second, Corners[4].second);
}

TEST_F(CalibrateMapFormTest, TheScaleItemAndTheControlsOwnZoomMoveTheScaleButton)
{
    auto Own = std::make_unique<TKorMapControlClient>();
    Own->CreateControl();
    TKorMapControlClient& Client = *Own;
    auto* ControlWidget = dynamic_cast<QWidget*>(Client.Control());
    ASSERT_NE(ControlWidget, nullptr);
    TCalibrateMapDlg Form(nullptr, Client.GetControlInterface(), ControlWidget, Services());
    Form.OwnControl = std::move(Own);
    TCalibrateMapLogic& Logic = Form.Logic();
    Logic.GlobalMaps = {ComPtr<IMapEntry>(new TEntry(QStringLiteral("Referenzkarte"), TMapBox{11, 48.744, 11.384, 49},
                                                     RefConfig, RefMap))};
    TMapEntryList Album;
    Logic.AlbumMapEntries = &Album;
    Logic.Description = RasterMap(ForeDir.path(), 0, 1, 1, 256, 0, 0, {qRgb(200, 40, 40)});
    Form.resize(900, 600);
    Form.show();
    Form.FormShow();
    IKorMapControl* Control = Client.GetControlInterface();

    // "Scale..." opens the scale dialog; what is typed there zooms the map.
    QAction* Custom = nullptr;
    // Found by its text, as its place depends on the entries before it in the menu.
    for (QAction* A : Form.mnuScales->actions())
        if (A->text() == QStringLiteral("Scale..."))
            Custom = A;
    ASSERT_NE(Custom, nullptr);
    EXPECT_TRUE(Custom->isEnabled());
    const int32_t Before = Control->Get_scale();
    const int32_t Wanted = std::clamp(Before / 2, Control->Get_ScaleMin(), Control->Get_ScaleMax());
    // At the lower limit, halving and clamping would give the old scale back, and the checks below
    // would then prove nothing.
    ASSERT_NE(Wanted, Before);
    int Shown = 0;
    // Runs in place of the modal dialog. It types a formatted text, so the wanted scale has to
    // survive formatting and parsing before it reaches the control.
    const TMapScaleRunner Old = SetMapScaleRunner([&](TMapScaleDlg& Dlg) {
        ++Shown;
        Dlg.cbScale->setEditText(FormatMapScale(Wanted));
        return true;
    });
    Custom->trigger();
    // Put back at once, since the lambda refers to local variables of this test and the runner
    // outlives them.
    SetMapScaleRunner(Old);
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Control->Get_scale(), Wanted);
    EXPECT_EQ(Form.btnScale->text(), TCalibrateMapLogic::ScaleText(Wanted));

    // The control's own zoom ("+" on the map) reports its scale, and the button follows.
    ControlWidget->setFocus();
    QTest::keyClick(ControlWidget, Qt::Key_Plus);
    // Lets events queued by the key press be handled before the button is read.
    QCoreApplication::processEvents();
    const int32_t Zoomed = Control->Get_scale();
    // Zooming in makes the denominator smaller.
    EXPECT_LT(Zoomed, Wanted);
    EXPECT_EQ(Form.btnScale->text(), TCalibrateMapLogic::ScaleText(Zoomed));
}
