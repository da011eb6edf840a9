// Screenshots of the organise dialog and the property and thumbnail dialogs for people to
// look at. Runs only when FOTARIUM_DIALOG_SHOTS names a folder; the PNGs go there.

#include "app/dialogs/DlgAlbumSettings.h"
#include "app/dialogs/DlgOrganizePics.h"
#include "app/dialogs/DlgRebuildThumbs.h"
#include "app/dialogs/DlgStrukturSettings.h"
#include "common/graphics/KorGraphics.h"
#include "controls/skin/SkinLoader.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/tests/CategoryTreeTestSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <cmath>

#include <QApplication>
#include <QDir>
#include <QFileInfo>

using namespace cattest;

namespace {

// Builds each dialog against an album newly created for the test, brings it to a chosen state
// through its logic fields, and writes what the window shows as a PNG. SetUp skips the test when
// no folder is given and otherwise sets a fixed font and creates the album that the test bodies
// fill. A body then puts its inputs into the dialog, calls FormShow, and passes the window to Save
// once per picture. What the pictures look like is not checked, just that each one could be
// written.
class PropertyScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GoogleTest leaves out the test body after a skip or a fatal failure here, but still runs
        // TearDown, so TearDown may meet an empty album.
        dir = qEnvironmentVariable("FOTARIUM_DIALOG_SHOTS");
        if (dir.isEmpty())
            GTEST_SKIP() << "FOTARIUM_DIALOG_SHOTS not set";
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels does not follow the screen's DPI, which keeps the pictures comparable
        // between machines.
        font.setPixelSize(12);
        QApplication::setFont(font);
        album = albums.New(QStringLiteral("Bilder.ova"));
        ASSERT_TRUE(album);
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, so it does not outlast the closing of the
        // albums.
        album.Reset();
        albums.CloseAll();
    }
    void Save(QWidget* Window, const QString& Name)
    {
        Window->show();
        // Lets Qt handle the pending layout and paint events before the window is grabbed.
        QApplication::processEvents();
        const QString file = QDir(dir).filePath(Name);
        // The file suffix selects the image format. A failed assertion leaves just this helper,
        // and the calling test goes on with its next picture.
        ASSERT_TRUE(Window->grab().save(file));
        std::printf("%s\n", qPrintable(file));
    }
    TAlbums albums{STRUCTUREDLG_TESTS_LOCAL_MODULE};
    ComPtr<IOrvelaDatabase> album;
    QString dir;
};

} // namespace

TEST_F(PropertyScreenshotTest, OrganizeWithPartialThemes)
{
    ComPtr<IOrvelaTag> natur = AddTheme(album.Get(), QStringLiteral("Natur"));
    ComPtr<IOrvelaTag> berge = AddTheme(album.Get(), QStringLiteral("Berge"), natur.Get());
    AddTheme(album.Get(), QStringLiteral("Seen"), natur.Get());
    ComPtr<IOrvelaTag> wald = AddTheme(album.Get(), QStringLiteral("Wald"), natur.Get());
    ComPtr<IOrvelaTag> stadt = AddTheme(album.Get(), QStringLiteral("Stadt"));
    AddTheme(album.Get(), QStringLiteral("Familie"));
    TspSkinData skin;
    TSkinImageLists lists{};
    LoadSkin(SkinKindBuiltIn, -1, QString(), lists, &skin);
    TOrganizePicsDlg form(nullptr, nullptr, &skin);
    form.Logic.Database = album;
    form.Logic.StartPage = 1;
    // Stadt is common, Berge and Wald are partial, and Seen is in neither list, so the children of
    // Natur appear both with and without the partial state.
    form.Logic.CommonTagIds->Add(stadt->GetId());
    form.Logic.PartialTagIds->Add(berge->GetId());
    form.Logic.PartialTagIds->Add(wald->GetId());
    form.FormShow();
    TCategoryNodeData key;
    InitCategoryNodeData(1, 2, berge->GetId(), -1, QString(), key);
    // The node is looked up by a key built from the id of Berge, so a partial theme is the current
    // one in the picture.
    form.Trees[1]->setCurrentItem(FindCategoryTreeNode(form.Trees[1], key));
    Save(&form, QStringLiteral("organize-partial-themes.png"));
}

TEST_F(PropertyScreenshotTest, AlbumSettingsPages)
{
    // The values are written before the dialog is constructed, because the dialog receives the
    // album in its constructor.
    album->SetAttribute(QStringLiteral("Name"), Variant(QStringLiteral("Sommer 2024")));
    album->SetOption(QStringLiteral("ThumbFormat"), Variant(ImageFormatTIFF.ToString()));
    album->SetOption(QStringLiteral("ThumbBits"), Variant(int32_t(PixelFormat24bppRGB)));
    album->SetOption(QStringLiteral("ThumbCompress"), Variant(int32_t(coLZW)));
    album->SetOption(QStringLiteral("UseRoutes"), Variant(false));
    TAlbumSettingsDlg form(nullptr, album.Get());
    form.FormShow();
    Save(&form, QStringLiteral("album-settings-common.png"));
    form.ShowPage(2);
    Save(&form, QStringLiteral("album-settings-thumbnails.png"));
    form.ShowPage(3);
    Save(&form, QStringLiteral("album-settings-categories.png"));
    form.reject();
}

TEST_F(PropertyScreenshotTest, RouteSettingsAndThumbnailDialogs)
{
    // The positions as the GPS library's coordinate conversion writes them.
    TModuleLibrary gps(QFileInfo(QString::fromLatin1(APP_DIALOGS_TESTS_KARTIVAGPS)).absoluteFilePath());
    ASSERT_TRUE(SUCCEEDED(reinterpret_cast<TDllRegisterServer>(gps.RequireProc("DllRegisterServer"))()));
    SetDisplayCoordSystem(QStringLiteral("-1"), 0);
    ComPtr<IOrvelaRoute> route = AddRoute(album.Get(), QStringLiteral("Alpen"));
    ComPtr<IOrvelaWaypoints> points = route->GetWaypoints();
    points->Add(QStringLiteral("WP1"), QStringLiteral("Start am Parkplatz"), 47.4, 11.1, 812.5, 45418.3);
    // The counterpart to WP1: no comment, and NaN for altitude and time, so the page has to show a
    // point with missing values.
    points->Add(QStringLiteral("WP2"), QString(), 47.5, 11.2, std::nan(""), std::nan(""));
    TStrukturSettingsDlg route_form;
    // Album, kind and object must be in place before FormShow is called.
    route_form.Logic.Album = album;
    route_form.Logic.CategoryKind = 2;
    route_form.Logic.CategoryObject = route;
    route_form.FormShow();
    route_form.ShowPage(1);
    Save(&route_form, QStringLiteral("route-settings-waypoints.png"));
    route_form.reject();

    TRebuildThumbsDlg rebuild;
    rebuild.Logic.Database = album;
    rebuild.FormShow();
    Save(&rebuild, QStringLiteral("rebuild-thumbnails.png"));
    TThumbSizeDlg size;
    size.FormShow();
    Save(&size, QStringLiteral("thumb-size.png"));
}
