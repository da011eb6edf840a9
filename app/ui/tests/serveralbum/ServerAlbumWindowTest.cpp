// The album window on an album of the fixture server, offscreen: the server module
// registered by fotarium-register, the descriptor opened by the main window through the
// album registry with the login and the album choice answered in the dialogs, the category
// trees three levels deep, the thumbnails of a couple of hundred pictures fetched from the
// server, the default presentation's cover, pictures and map section in the strip, and the
// route drawn from the server's waypoints on a generated raster map. A screenshot of the
// window is written to screenshots/server-album-window.png for people to look at.

#include "app/ui/tests/AlbumTestSupport.h"
#include "app/ui/tests/AlbumWindowRig.h"

#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumMapWindow.h"
#include "app/ui/AlbumPresentations.h"
#include "app/ui/MainForm.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/description/KartivaMapSchema.h"
#include "common/presentation/CoverConfig.h"
#include "controls/views/ThumbView.h"
#include "model/mapentries/MapEntry.h"
#include "model/presentation/MapOverlays.h"
#include "modules/dbserver/tests/ConnectionTestSupport.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTreeWidget>

#include <cmath>

using namespace uitest;

namespace {

constexpr int PictureCount = 200;

// A JPEG picture of one colour with its number written on it.
QByteArray Jpeg(int Number, QSize Size)
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((Number * 37) % 360, 160, 200));
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(Number));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG"));
    return bytes;
}

// A raster map of 4 x 3 tiles of 256 pixels, 0.0005 degrees a pixel from 11 E, 48.2 N,
// described in Karte.kor in Dir.
QString MakeMap(const QString& Dir)
{
    constexpr int Columns = 4, Rows = 3, Size = 256;
    constexpr double X0 = 11.0, Y0 = 48.2, Step = 0.0005;
    const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
    d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    d->Set_Name(QStringLiteral("Karte"));
    d->Set_Directory(Dir + u'/');
    d->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(4326);
    const ComPtr<IXMLMap> map = d->Get_MultiMap()->Add();
    map->Set_MapPartWidth(Size);
    map->Set_MapPartHeight(Size);
    map->Set_MapWidth(Columns * Size);
    map->Set_MapHeight(Rows * Size);
    map->Get_ScaleOptions()->Set_Scale(25000);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            QImage tile(Size, Size, QImage::Format_RGB32);
            tile.fill((r + c) % 2 ? qRgb(225, 232, 210) : qRgb(205, 222, 236));
            for (int i = 0; i < Size; ++i) {
                tile.setPixel(i, 0, qRgb(150, 150, 150));
                tile.setPixel(0, i, qRgb(150, 150, 150));
            }
            const QString name = QStringLiteral("tile_%1_%2.png").arg(r).arg(c);
            EXPECT_TRUE(tile.save(Dir + u'/' + name));
            const ComPtr<IXMLRasterTile> t = map->Get_RasterTile()->Add();
            t->Set_RelFilePath(name);
            t->Set_GlobalXMin(c * Size);
            t->Set_GlobalXMax(c * Size + Size - 1);
            t->Set_GlobalYMin(r * Size);
            t->Set_GlobalYMax(r * Size + Size - 1);
            const ComPtr<IXMLGeoReference> georef = t->Get_Georeference();
            georef->Set_Typ(4);
            for (const auto& [kind, px, py] : {std::tuple{2, 0, 0}, std::tuple{5, Size - 1, Size - 1}}) {
                const ComPtr<IXMLGeo_point> p = georef->Get_geo_point()->Add();
                p->Set_Typ(kind);
                p->Set_PixelX(px);
                p->Set_PixelY(py);
                p->Set_X(X0 + (c * Size + px) * Step);
                p->Set_Y(Y0 - (r * Size + py) * Step);
                p->Set_Longitude(p->Get_X());
                p->Set_Latitude(p->Get_Y());
            }
        }
    const QString file = Dir + QStringLiteral("/Karte.kor");
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(d->GetXML().toUtf8()) >= 0) << file.toStdString();
    return file;
}

// Whether a pixel near At has the colour, allowing for smoothed edges.
bool ColourNear(const QImage& Image, QPoint At, QRgb Colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = At + QPoint(dx, dy);
            if (!Image.rect().contains(p))
                continue;
            const QRgb c = Image.pixel(p);
            if (std::abs(qRed(c) - qRed(Colour)) + std::abs(qGreen(c) - qGreen(Colour)) + std::abs(qBlue(c) - qBlue(Colour)) < 30)
                return true;
        }
    return false;
}

struct ServerAlbumWindowTest : ConnectionTest {
    // Its registry is the one in force while the test runs: the logon key and the modules go there.
    TLocalAlbums Albums;
    std::vector<std::unique_ptr<TModuleLibrary>> Libraries;
    QTemporaryDir Maps;
    std::unique_ptr<TMainForm> Main;
    TAlbumForm* Form = nullptr;
    static constexpr int TrackLength = 8, RoutePictures = 5;
    QString TourGuid;
    int64_t Album = 0, Europe = 0, Germany = 0, Berlin = 0, Nature = 0, Mountains = 0, Peaks = 0, Tour = 0, Trip = 0, FirstPicture = 0;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        QProcess tool;
        tool.start(QStringLiteral(FOTARIUM_REGISTER),
                   {Dir.path(), QStringLiteral(FOTARIUM_DBLOCAL_PLUGIN), QStringLiteral("--server-module"),
                    QStringLiteral(FOTARIUM_DBSERVER_PLUGIN)});
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        FreeGlobals(); // the registry reads the modules afresh

        // The map library, its raster module and the GPS library, with a map that holds the route.
        for (const char* path : {APP_UI_SERVER_TESTS_KARTIVAGPS, APP_UI_SERVER_TESTS_KARTIVAMAP,
                                 APP_UI_SERVER_TESTS_KARTIVAMAPRASTER}) {
            Libraries.push_back(std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(path)).absoluteFilePath()));
            auto registerServer = reinterpret_cast<TDllRegisterServer>(Libraries.back()->RequireProc("DllRegisterServer"));
            ASSERT_TRUE(SUCCEEDED(registerServer())) << path;
        }
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
        reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
        reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
        reg.CloseKey();
        GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
            return TMapEntryImpl::CreateFromFile(File, C);
        };
        ASSERT_TRUE(Maps.isValid());
        GetUserSettings()->SetStandardMaps({MakeMap(Maps.path())});
        GetUserSettings()->SetMapOptions(1 | 2 | 4); // auto tracking: the view holds the route
        ClearGlobalMaps();

        Server.WithModel([this](albumserver::AlbumServerModel& m) {
            Album = m.AddAlbum(QStringLiteral("Sommer"));
            Europe = m.AddFolder(Album, 0, QStringLiteral("Europa"));
            Germany = m.AddFolder(Album, Europe, QStringLiteral("Deutschland"));
            Berlin = m.AddFolder(Album, Germany, QStringLiteral("Berlin"));
            m.AddFolder(Album, Germany, QStringLiteral("Köln"));
            m.AddFolder(Album, 0, QStringLiteral("Asien"));
            Nature = m.AddTheme(Album, 0, QStringLiteral("Natur"));
            Mountains = m.AddTheme(Album, Nature, QStringLiteral("Berge"));
            Peaks = m.AddTheme(Album, Mountains, QStringLiteral("Gipfel"));
            Tour = m.AddRoute(Album, 0, QStringLiteral("Alpentour"));
            TourGuid = m.Routes[Tour].uuid;
            for (int i = 0; i < TrackLength; ++i) {
                orvelasoap::WaypointPar w;
                w.id = m.NextId();
                w.name = QStringLiteral("W%1").arg(i + 1);
                w.latitude = 48.10 - 0.03 * i;
                w.longitude = 11.06 + 0.045 * i + 0.02 * (i % 2);
                w.altitude = 500 + 10 * i;
                w.positionDate = 45026.4 + i * 0.01;
                m.Waypoints[Tour].push_back(w);
            }
            m.AddProject(Album, 0, QStringLiteral("Plan"));
            for (int i = 0; i < PictureCount; ++i) {
                const int64_t p = m.AddPicture(Album, i % 2 ? Berlin : Germany, QStringLiteral("Bild %1").arg(i + 1));
                if (i == 0)
                    FirstPicture = p;
                auto& r = m.Pictures[p];
                r.picDate = 45026.5 + i;
                const QByteArray thumb = Jpeg(i + 1, QSize(96, 72)), image = Jpeg(i + 1, QSize(320, 240));
                m.Files[QStringLiteral("pictures/%1/thumbnail").arg(p)] = thumb;
                r.thumbFileDate = r.modified;
                r.thumbDataSize = thumb.size();
                r.thumbFileSize = int32_t(thumb.size());
                m.Files[QStringLiteral("pictures/%1/image").arg(p)] = image;
                r.imageFileName = QStringLiteral("bild%1.jpg").arg(i + 1);
                r.imageFileFormat = QStringLiteral("JPEG");
                r.imageFileDate = r.modified;
                r.imageFileSize = r.imageDataSize = int32_t(image.size());
                r.imageWidth = 320;
                r.imageHeight = 240;
                if (i % 10 == 0)
                    r.themeIds = {Peaks};
                if (i < RoutePictures) { // taken along the route, each beside a waypoint
                    r.routeId = Tour;
                    r.gpsLatitude = 48.10 - 0.03 * (i + 1) + 0.03;
                    r.gpsLongitude = 11.06 + 0.045 * (i + 1) + 0.05;
                }
            }
            Trip = m.AddComposition(Album, QStringLiteral("Reise"));
            m.Compositions[Trip].Record.defaultEntry = true;
            // A cover, six pictures (the item type names the picture) and a map section of the route.
            auto& items = m.Compositions[Trip].Items;
            items.push_back({int64_t(1), int64_t(PresItemCover)});
            TCoverConfig cover;
            cover.SetTitle(QStringLiteral("Sommer in den Alpen"));
            cover.SetDescription(QStringLiteral("Zwei Wochen"));
            m.ItemConfigs[1][PresItemCover] = cover.GetAsXML();
            for (int i = 0; i < 6; ++i)
                items.push_back({int64_t(i + 2), FirstPicture + i * 3});
            items.push_back({int64_t(8), int64_t(PresItemMapSection)});
            TCoverConfig section;
            section.SetContentType(ctMapSection);
            section.MapSection->SetMapType(0);
            section.MapSection->SetRoute(Guid::Parse(TourGuid).value_or(Guid()));
            section.MapSection->SetShowRouteComplete(true);
            section.MapSection->SetShowRoute(true);
            section.MapSection->SetRouteWidth(2);
            m.ItemConfigs[8][PresItemMapSection] = section.GetAsXML();
            return 0;
        });
        Albums.dialogs.ExpectLogin(true, QStringLiteral("anna"), QStringLiteral("geheim-7Q"));
        Albums.dialogs.ExpectAlbum(int(Album));
        Form = OpenInMainWindow(Main, Descriptor());
        ASSERT_TRUE(Form) << Albums.dialogs.Asked.join(u'\n').toStdString();
        SettleWindows();
    }
    void TearDown() override
    {
        if (Main) {
            Main->close();
            Main.reset();
        }
        SettleWindows();
        GlobalCreators().MapEntryFromFile = nullptr;
    }
    TAlbumMapWindow& Map() { return Form->MapWindow(); }
    // The routes page with the route chosen in its tree, as a user clicks it; waits until
    // the map has drawn the track.
    bool ShowRoute()
    {
        Form->pcOrganize->setCurrentWidget(Form->tsOrganizeRoutes);
        SettleWindows();
        QTreeWidgetItem* node = LocateRouteTreeNode(Form->trvOrganizeRoutes, Form->AlbumDatabase(), int(Tour));
        if (!node)
            return false;
        Form->trvOrganizeRoutes->setCurrentItem(node);
        SettleWindows();
        Map().Repaint();
        return QTest::qWaitFor([&] { return !Map().Overlay.FMapTracks.empty(); }, 20000);
    }
    // The node names of a tree, depth-first, each indented by its depth.
    static QStringList Outline(QTreeWidget* Tree)
    {
        QStringList out;
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* Item, int Depth) {
            out << QString(Depth * 2, u' ') + Item->text(0);
            for (int i = 0; i < Item->childCount(); ++i)
                walk(Item->child(i), Depth + 1);
        };
        for (int i = 0; i < Tree->topLevelItemCount(); ++i)
            walk(Tree->topLevelItem(i), 0);
        return out;
    }
};

} // namespace

TEST_F(ServerAlbumWindowTest, TheWindowShowsTheServersTreesAndThumbnails)
{
    EXPECT_TRUE(Albums.dialogs.Finished()) << Albums.dialogs.Asked.join(u'\n').toStdString();
    EXPECT_TRUE(Albums.dialogs.Unexpected.isEmpty()) << Albums.dialogs.Unexpected.join(u'\n').toStdString();
    ASSERT_TRUE(Form->AlbumDatabase());
    EXPECT_EQ(Form->AlbumDatabase()->GetDatabaseKind(), 3);

    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(Form->trvOrganizeFolders), static_cast<QTreeWidget*>(Form->trvOrganizeTags)})
        tree->expandAll();
    const QStringList folders = Outline(Form->trvOrganizeFolders);
    EXPECT_TRUE(folders.filter(QStringLiteral("Berlin")).value(0).startsWith(QStringLiteral("      Berlin")))
        << folders.join(u'\n').toStdString();
    // The two trees as their pages show them, for the screenshot.
    QList<QImage> trees;
    for (auto [page, tree] : {std::pair<QWidget*, QTreeWidget*>{Form->tsOrganizeFolders, Form->trvOrganizeFolders},
                              std::pair<QWidget*, QTreeWidget*>{Form->tsOrganizeTags, Form->trvOrganizeTags}}) {
        Form->pcOrganize->setCurrentWidget(page);
        SettleWindows();
        trees << tree->grab().toImage();
    }
    const QStringList themes = Outline(Form->trvOrganizeTags);
    EXPECT_TRUE(themes.filter(QStringLiteral("Gipfel")).value(0).startsWith(QStringLiteral("      Gipfel")))
        << themes.join(u'\n').toStdString();
    EXPECT_FALSE(Outline(Form->trvOrganizeRoutes).filter(QStringLiteral("Alpentour")).isEmpty());

    // "All pictures": every picture of the album, its thumbnail from the server.
    EXPECT_EQ(Form->FThumbView->GetCount(), PictureCount);
    Form->grab();
    SettleWindows();
    int thumbnails = 0;
    for (const auto& c : Server.Calls())
        thumbnails += c.Path.contains(QLatin1String("/thumbnail"));
    EXPECT_GT(thumbnails, 0);

    // A theme three levels down lists its pictures.
    QTreeWidgetItem* peaks = LocateThemeTreeNode(Form->trvOrganizeTags, Form->AlbumDatabase(), int(Peaks));
    ASSERT_TRUE(peaks);
    Form->trvOrganizeTags->setCurrentItem(peaks);
    SettleWindows();
    EXPECT_EQ(Form->FThumbView->GetCount(), PictureCount / 10);

    // The album's default presentation fills the strip with its cover, pictures and map section.
    IAlbumThumbnails& strip = Form->PresentationView();
    ASSERT_EQ(strip.GetCount(), 8);
    EXPECT_EQ(strip.GetItem(0)->Id, PresItemCover);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(strip.GetItem(i + 1)->Id, int(FirstPicture + i * 3)) << i;
    EXPECT_EQ(strip.GetItem(7)->Id, PresItemMapSection);
    ComPtr<IOrvelaComposition> presentation = Form->AlbumDatabase()->GetCompositions()->GetDefaultEntry();
    ASSERT_TRUE(presentation);
    EXPECT_EQ(TCoverConfig(presentation->GetItem(0)->GetConfig(PresItemCover)).Title,
              QStringLiteral("Sommer in den Alpen"));
    ASSERT_TRUE(Guid::Parse(TourGuid)) << TourGuid.toStdString();
    const TCoverConfig section(presentation->GetItem(7)->GetConfig(PresItemMapSection), ctMapSection);
    EXPECT_EQ(section.ContentType, ctMapSection);
    EXPECT_EQ(section.MapSection->Route, Guid::Parse(TourGuid).value_or(Guid()));

    // The route, chosen in its tree, is drawn from the server's waypoints on the map.
    ASSERT_TRUE(Form->FMapControlWidget) << "the map control was not made";
    Form->SetPanelSize(2, 420);
    ASSERT_TRUE(ShowRoute()) << "the map did not draw the route";
    EXPECT_EQ(Form->ActiveCategoryKind(), 2);
    EXPECT_EQ(Form->FThumbView->GetCount(), RoutePictures);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Map().Overlay.FMapPicturePoints.size() == size_t(RoutePictures); }, 20000))
        << Map().Overlay.FMapPicturePoints.size() << " picture marks";
    std::vector<orvelasoap::WaypointPar> waypoints;
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        waypoints = m.Waypoints[Tour];
        return 0;
    });
    const auto& track = Map().Overlay.FMapTracks;
    ASSERT_EQ(track.size(), waypoints.size());
    for (size_t i = 0; i < track.size(); ++i) {
        EXPECT_NEAR(track[i]->Element.latitude, waypoints[i].latitude, 1e-9) << i;
        EXPECT_NEAR(track[i]->Element.longitude, waypoints[i].longitude, 1e-9) << i;
    }
    // The track came as the server's byte list.
    const int fetched = CallsOf(QStringLiteral("getWaypointsBytes"));
    EXPECT_EQ(fetched, 1) << "the route came in more than one exchange";
    EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join(u'\n').toStdString();
    // The mouse over the waypoints, the legs between them and beside the track: the status
    // names what lies under it, and the window asks the server for no waypoint again.
    QWidget* control = Form->FMapControlWidget;
    int overWaypoints = 0;
    for (size_t i = 0; i < track.size(); ++i) {
        const TCoordElement& e = track[i]->Element;
        const QPoint at(int(std::lround(e.pixelX)), int(std::lround(e.pixelY)));
        QTest::mouseMove(control, at);
        if (Map().FMapHit.Kind == MapHitWaypoint) {
            ++overWaypoints;
            EXPECT_TRUE(Main->sbbPanels[0]->text().startsWith(QStringLiteral("Alpentour (Route)")))
                << qPrintable(Main->sbbPanels[0]->text());
        }
        if (i + 1 < track.size()) {
            const TCoordElement& f = track[i + 1]->Element;
            QTest::mouseMove(control, QPoint(int(std::lround((e.pixelX + f.pixelX) / 2)),
                                             int(std::lround((e.pixelY + f.pixelY) / 2))));
        }
        QTest::mouseMove(control, at + QPoint(30, 60));
    }
    EXPECT_GE(overWaypoints, 1);
    EXPECT_EQ(CallsOf(QStringLiteral("getWaypointsBytes")), fetched) << "the mouse moves read the route again";
    const QImage map = Form->FMapControlWidget->grab().toImage();
    // Along every leg the line shows, where no picture mark or map button lies over it.
    for (size_t i = 0; i + 1 < track.size(); ++i) {
        const TCoordElement &a = track[i]->Element, &b = track[i + 1]->Element;
        int seen = 0;
        for (int step = 2; step <= 8; ++step) {
            const QPoint p(a.pixelX + (b.pixelX - a.pixelX) * step / 10, a.pixelY + (b.pixelY - a.pixelY) * step / 10);
            EXPECT_TRUE(map.rect().contains(p)) << i;
            seen += ColourNear(map, p, RouteColorDarkRed);
        }
        EXPECT_GE(seen, 2) << "no route line between waypoints " << i << " and " << i + 1;
    }
    // Away from the track the map shows its own tiles.
    const TCoordElement& last = track.back()->Element;
    EXPECT_FALSE(ColourNear(map, QPoint(last.pixelX + 20, last.pixelY + 40), RouteColorDarkRed));

    const QString dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(dir);
    Form->grab();
    SettleWindows();
    // The window with the route, beside the folder and theme trees and the strip's end with
    // the map section.
    const QImage window = Main->grab().toImage();
    Form->FPresentationView->SetFocusIndex(7);
    Form->FPresentationView->ScrollIntoView();
    SettleWindows();
    const QImage stripEnd = Form->FPresentationView->grab().toImage();
    const int treesWidth = std::max(trees[0].width(), trees[1].width());
    QImage shot(window.width() + treesWidth + stripEnd.width() + 16,
                std::max({window.height(), trees[0].height() + trees[1].height() + 8, stripEnd.height()}),
                QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    painter.drawImage(0, 0, window);
    painter.drawImage(window.width() + 8, 0, trees[0]);
    painter.drawImage(window.width() + 8, trees[0].height() + 8, trees[1]);
    painter.drawImage(window.width() + treesWidth + 16, 0, stripEnd);
    painter.end();
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/server-album-window.png")));
}

TEST_F(ServerAlbumWindowTest, AChangedRouteIsDrawnAgainFromTheServer)
{
    ASSERT_TRUE(Form->FMapControlWidget) << "the map control was not made";
    Form->SetPanelSize(2, 420);
    ASSERT_TRUE(ShowRoute()) << "the map did not draw the route";
    ASSERT_EQ(Map().Overlay.FMapTracks.size(), size_t(TrackLength));
    const int fetched = CallsOf(QStringLiteral("getWaypointsBytes"));

    // "Reduce" keeps every second waypoint and the last: the map draws what the server now holds.
    TReduceByTwoDialogs dialogs;
    IWaypointDialogs* before = SetWaypointDialogs(&dialogs);
    QAction* reduce = Form->Command(QStringLiteral("miOrgWaypointsReduce"));
    ASSERT_TRUE(reduce);
    Form->UpdateCheckMarks();
    EXPECT_TRUE(reduce->isEnabled());
    reduce->trigger();
    SetWaypointDialogs(before);
    SettleWindows();
    Map().Repaint();
    std::vector<orvelasoap::WaypointPar> waypoints;
    Server.WithModel([&](albumserver::AlbumServerModel& m) {
        waypoints = m.Waypoints[Tour];
        return 0;
    });
    ASSERT_EQ(waypoints.size(), size_t(TrackLength / 2 + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Map().Overlay.FMapTracks.size() == waypoints.size(); }, 20000))
        << Map().Overlay.FMapTracks.size() << " track points";
    const auto& track = Map().Overlay.FMapTracks;
    for (size_t i = 0; i < track.size(); ++i) {
        EXPECT_NEAR(track[i]->Element.latitude, waypoints[i].latitude, 1e-9) << i;
        EXPECT_NEAR(track[i]->Element.longitude, waypoints[i].longitude, 1e-9) << i;
    }
    EXPECT_GT(CallsOf(QStringLiteral("getWaypointsBytes")), fetched);
    EXPECT_TRUE(Server.Violations().isEmpty()) << Server.Violations().join(u'\n').toStdString();
}
