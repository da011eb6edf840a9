// The album window's map in a real window, offscreen: the map library, the raster module
// and the GPS library draw a generated raster map as a global map; the window draws the
// route and the picture marks on it. The mouse goes through the control itself: clicks on
// marks select, drags from the map carry pictures and waypoints, drops position pictures
// and move waypoints, the context menu shows what lies under the mouse, keys and double
// clicks reach the window's view modes. A screenshot of the window is written to
// screenshots/album-map-window.png for people to look at.

#include "AlbumTestSupport.h"
#include "AlbumWindowRig.h"

#include "app/core/DragObjects.h"
#include "app/dialogs/PresentationEditServices.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumCommands.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumMapWindow.h"
#include "app/ui/MainForm.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/description/KartivaMapSchema.h"
#include "controls/views/ThumbView.h"
#include "model/mapentries/MapEntry.h"
#include "model/widgets/CategoryTree.h"
#include "model/widgets/StructureDlg.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

using namespace uitest;

namespace {

// The commands the map hands to other parts of the window, recorded.
class TRecordingCommands : public TNoPictureCommands {
public:
    // Only the action is recorded; the second argument is dropped.
    void DeletePictures(int Action, int) override { Calls << QStringLiteral("delete %1").arg(Action); }
    void SetViewMode(int Mode) override { Calls << QStringLiteral("mode %1").arg(Mode); }
    bool FullScreenVisible() override { return FullScreen; }
    // A fixed answer. Escape over the full-screen window is expected to set this mode, recorded as
    // "mode 1".
    int FullScreenReturnMode() override { return 1; }
    QStringList Calls;
    bool FullScreen = false;
};

// A raster map of 4 x 3 tiles of 256 pixels, 0.0005 degrees a pixel from 11 E, 48.2 N, each
// tile with a cross, described in Testkarte.kor. With two editions, the first is valid in
// 2020 and the second, of the same tiles, in 2021.
QString MakeMap(const QString& Dir, int Editions)
{
    // The whole map is 1024 x 768 pixels, which is 0.512 degrees of longitude and 0.384 of
    // latitude. It ends at 11.512 E and 47.816 N.
    constexpr int Columns = 4, Rows = 3, Size = 256;
    constexpr double X0 = 11.0, Y0 = 48.2, Step = 0.0005;
    const ComPtr<IXMLKartivaMap> D = NewKartivaMap();
    // The same id that SetUp writes to the registry for the raster module. The two have to match
    // for the map to be drawn by that module.
    D->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
    D->Set_Name(QStringLiteral("Testkarte"));
    D->Set_Directory(Dir + u'/');
    // EPSG 4326 is WGS 84 in degrees. That is why X and Y of the reference points below can be
    // copied to longitude and latitude unchanged.
    D->Get_CoordinateSystem()->Get_coord_system()->Set_EPSG(4326);
    for (int Edition = 0; Edition < Editions; ++Edition) {
    const ComPtr<IXMLMap> Map = D->Get_MultiMap()->Add();
    // A single edition gets no dates at all, and the window then shows no date slider.
    if (Editions > 1) {
        Map->Set_FromDate(Edition == 0 ? 43831 : 44197); // 1.1.2020, 1.1.2021
        Map->Set_ToDate(Edition == 0 ? 44196 : 44561);   // 31.12.2020, 31.12.2021
    }
    Map->Set_MapPartWidth(Size);
    Map->Set_MapPartHeight(Size);
    Map->Set_MapWidth(Columns * Size);
    Map->Set_MapHeight(Rows * Size);
    Map->Get_ScaleOptions()->Set_Scale(25000);
    const QRgb Palette[5] = {qRgb(230, 214, 170), qRgb(190, 220, 180), qRgb(180, 205, 230), qRgb(235, 200, 190),
                             qRgb(220, 220, 160)};
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            QImage Tile(Size, Size, QImage::Format_RGB32);
            // Tiles that share an edge differ in colour: one column further adds 1 to the index
            // and one row further adds 4, and neither is a multiple of 5.
            Tile.fill(Palette[(r * Columns + c) % 5]);
            // Besides the cross, a darker line along the top and left edge makes the seams between
            // tiles visible.
            for (int i = 0; i < Size; ++i) {
                Tile.setPixel(i, Size / 2, qRgb(120, 120, 120));
                Tile.setPixel(Size / 2, i, qRgb(120, 120, 120));
                Tile.setPixel(i, 0, qRgb(90, 90, 90));
                Tile.setPixel(0, i, qRgb(90, 90, 90));
            }
            // The name holds no edition, so a second edition writes the same pictures again and
            // refers to the same files.
            const QString Name = QStringLiteral("tile_%1_%2.png").arg(r).arg(c);
            Tile.save(Dir + u'/' + Name);
            const ComPtr<IXMLRasterTile> T = Map->Get_RasterTile()->Add();
            T->Set_RelFilePath(Name);
            // The bounds are inclusive: the second column covers the pixels 256 to 511.
            T->Set_GlobalXMin(c * Size);
            T->Set_GlobalXMax(c * Size + Size - 1);
            T->Set_GlobalYMin(r * Size);
            T->Set_GlobalYMax(r * Size + Size - 1);
            const ComPtr<IXMLGeoReference> Georef = T->Get_Georeference();
            Georef->Set_Typ(4);
            // Two points fix the position of a tile, its first pixel and its last one, (255,255).
            for (const auto& [Kind, px, py] : {std::tuple{2, 0, 0}, std::tuple{5, Size - 1, Size - 1}}) {
                const ComPtr<IXMLGeo_point> P = Georef->Get_geo_point()->Add();
                P->Set_Typ(Kind);
                P->Set_PixelX(px);
                P->Set_PixelY(py);
                // For the second tile of the first row this gives 11.128 and 11.2555 for X, and
                // 48.2 and 48.0725 for Y.
                P->Set_X(X0 + (c * Size + px) * Step);
                // Pixel rows count downwards while latitude grows upwards, hence the minus.
                P->Set_Y(Y0 - (r * Size + py) * Step);
                P->Set_Longitude(P->Get_X());
                P->Set_Latitude(P->Get_Y());
            }
        }
    }
    const QString File = Dir + QStringLiteral("/Testkarte.kor");
    QFile Out(File);
    // An exception rather than an ASSERT, because ASSERT can only be used in functions that return
    // void. The file is closed when Out goes out of scope, so it is complete before the caller
    // uses it.
    if (!Out.open(QIODevice::WriteOnly) || Out.write(D->GetXML().toUtf8()) < 0)
        throw Exception(QStringLiteral("cannot write %1").arg(File));
    return File;
}

// Builds everything the real window needs: registered map modules, a generated map as the standard
// map, and an album with six pictures and a route of six waypoints. The window's picture commands
// are replaced by the recorder. The tests then send mouse and key events to the map control and
// look at the album, the overlay and the menus.
class AlbumMapWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedLocale = QLocale();
        // The tests expect dates in the German form, such as 31.12.2021 on the date slider.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        for (const char* Path : {APP_UI_TESTS_KARTIVAGPS, APP_UI_TESTS_KARTIVAMAP, APP_UI_TESTS_KARTIVAMAPRASTER}) {
            // The libraries stay in a member, so they remain loaded while the window uses objects
            // from them.
            libraries.push_back(
                std::make_unique<TModuleLibrary>(QFileInfo(QString::fromLatin1(Path)).absoluteFilePath()));
            auto Register = reinterpret_cast<TDllRegisterServer>(libraries.back()->RequireProc("DllRegisterServer"));
            ASSERT_TRUE(SUCCEEDED(Register())) << Path;
        }
        // The entry through which the raster module is found, by GUID and ProgID.
        TRegistry Reg;
        Reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(Reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true));
        Reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        Reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        Reg.WriteString(QStringLiteral("FilterDescr"), QStringLiteral("Bilder"));
        Reg.WriteString(QStringLiteral("FilterExt"), QStringLiteral("png"));
        Reg.CloseKey();
        // The creator is a global hook. TearDown clears it, so it does not reach into tests that
        // run later.
        GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
            return TMapEntryImpl::CreateFromFile(File, C);
        };
        ASSERT_TRUE(maps.isValid());
        GetUserSettings()->SetStandardMaps({MakeMap(maps.path(), editions)});
        GetUserSettings()->SetMapOptions(1 | 2 | 4); // auto tracking: the view holds the pictures and the route
        ClearGlobalMaps();

        // The album is filled and closed first and then opened by the window, so the window reads
        // it from the file as it would any other album.
        const QString file = albums.NewAlbum(QStringLiteral("Reise.ova"));
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        db->SetOption(QStringLiteral("UseRoutes"), Variant(true));
        const QColor colours[] = {Qt::darkGreen, Qt::darkBlue, Qt::darkRed, Qt::darkCyan};
        for (int i = 0; i < 5; ++i) {
            ComPtr<IOrvelaPicture> p =
                albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i + 1), 45026.5 + i, colours[i % 4]);
            // The pictures run from the north-west to the south-east. "Bild 1" lies at 48.16 /
            // 11.14, and "Bild 4", which is ids[3], at 48.01 / 11.425.
            p->SetPosition(Variant(48.16 - 0.05 * i), Variant(11.14 + 0.095 * i));
            ids << p->GetId();
        }
        // Gets no position on purpose. As ids[5] it stands for a picture that the map cannot show
        // until it is dropped there.
        ids << albums.AddPicture(db.Get(), QStringLiteral("Ohne Ort"), 45030.5)->GetId();
        ComPtr<IOrvelaRoute> route = db->GetRoutes()->AddNamed(QStringLiteral("Tour"));
        routeId = route->GetId();
        route->Lock();
        // Odd points are moved east by 0.02, so the track is a zigzag: W0 lies at 48.15 / 11.06,
        // W1 at 48.10 / 11.155, W4 at 47.95 / 11.36. Several tests compare with these values.
        for (int i = 0; i < 6; ++i)
            route->GetWaypoints()->Add(QStringLiteral("W%1").arg(i), QString(), 48.15 - 0.05 * i,
                                       11.06 + 0.075 * i + 0.02 * (i % 2), 500, 45026.4 + i * 0.01);
        route->Unlock();
        // All six pictures belong to the route, so selecting it keeps them in the list and their
        // marks on the map.
        ComPtr<TOrvelaIntList> onTour = TOrvelaIntList::Create();
        for (int id : ids)
            onTour->Add(id);
        db->GetPictures()->SetRouteBatch(onTour.Get(), routeId);
        albums.Close(db);

        form = OpenInMainWindow(main, file, QSize(1400, 1000));
        ASSERT_TRUE(form);
        // Several rounds, because work queued while the window opens can queue more.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(form->FMapControlWidget) << "the map control was not made";
        // The window's own commands are remembered before the recorder takes their place.
        commandsBefore = &form->Logic().Commands();
        form->Logic().SetCommands(&commands);
    }
    void TearDown() override
    {
        // Has to happen before the window closes, while form still exists. If SetUp stopped before
        // the exchange, commandsBefore is still null and null is what gets set.
        if (form)
            form->Logic().SetCommands(commandsBefore == &commands ? nullptr : commandsBefore);
        if (main) {
            main->close();
            main.reset();
        }
        // The runner and the creator below are global, so a function left behind by one test would
        // answer in the next one.
        SetEditCoordDlgRunner({});
        GlobalCreators().MapEntryFromFile = nullptr;
        QLocale::setDefault(savedLocale);
    }

    TAlbumMapWindow& Map() { return form->MapWindow(); }
    QWidget* Control() { return form->FMapControlWidget; }
    IKorMapControl* Intf() { return Map().MapControl(); }

    // The routes page with the route selected; waits until the map has drawn the track
    // and the marks.
    void ShowRoute()
    {
        TCategoryNodeData key;
        InitCategoryNodeData(2, 2, routeId, 30, QString(), key);
        // Goes to the route through the category tree, which reloads the picture list. The map
        // only follows afterwards, so Settle has to come next.
        form->Logic().CategoryTrees.GoToCategory(key, nullptr, false);
        Settle();
    }
    // Marks and track points are filled in while the map paints, so a test must call this before
    // it asks for their pixels. Overlays that are already there end the wait at once. A track is
    // required only on the routes page, kind 2. ASSERT leaves only this function, so after a
    // timeout the calling test goes on.
    void Settle()
    {
        QCoreApplication::processEvents(); // the map follows the list after its reload
        Map().Repaint();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !Map().Overlay.FMapPicturePoints.empty()
                       && (form->ActiveCategoryKind() != 2 || !Map().Overlay.FMapTracks.empty());
            },
            20000))
            << "the map did not draw its overlays";
    }
    // Searches by picture id, because the order of the marks is the drawing order and not that of
    // ids. The pixel holds for the last paint only, so it is asked for again after anything that
    // can move the view.
    QPoint MarkCentre(int Id)
    {
        for (const auto& P : Map().Overlay.FMapPicturePoints)
            if (P->Id == Id)
                return QPoint((P->Marker.Left + P->Marker.Right) / 2, (P->Marker.Top + P->Marker.Bottom) / 2);
        ADD_FAILURE() << "no mark of " << Id;
        return {};
    }
    // The track keeps fractions of pixels, and mouse events are sent to whole ones. An index
    // outside the track throws.
    QPoint TrackPoint(int I)
    {
        const TCoordElement& E = Map().Overlay.FMapTracks.at(size_t(I))->Element;
        return QPoint(int(std::lround(E.pixelX)), int(std::lround(E.pixelY)));
    }
    // Looks the picture up in the album itself, through a clone with its own filter. The window's
    // list keeps its filter, and the test sees what was stored rather than what is displayed.
    ComPtr<IOrvelaPicture> Picture(int Id)
    {
        ComPtr<IOrvelaPictures> P = form->AlbumDatabase()->GetPictures()->Clone(WordFalse);
        P->GetFilter()->Clear();
        P->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(Id)));
        return P->First();
    }
    // Gives a route object separate from the one the window holds, so the checks see the stored
    // waypoints.
    ComPtr<IOrvelaRoute> Route()
    {
        ComPtr<IOrvelaRoutes> R = form->AlbumDatabase()->GetRoutes()->Clone(WordFalse);
        R->GetFilter()->Clear();
        R->GetFilter()->SetProperty(QStringLiteral("Identifier"), Variant(int32_t(routeId)));
        return R->First();
    }
    // Drops the drag object at the pixel of the control, as the drag loop would.
    bool Drop(TXDragObject* Data, QPoint At)
    {
        QDragEnterEvent Enter(At, Qt::MoveAction | Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Control(), &Enter);
        // A drag that is refused on entering is never dropped. The tests for foreign drags rely on
        // this false.
        if (!Enter.isAccepted())
            return false;
        QDropEvent Dropped(QPointF(At), Qt::MoveAction | Qt::CopyAction, Data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Control(), &Dropped);
        return true;
    }
    // The context menu at the pixel, closed again at once.
    void ContextMenu(QPoint At)
    {
        QContextMenuEvent Event(QContextMenuEvent::Mouse, At, Control()->mapToGlobal(At));
        QCoreApplication::sendEvent(Control(), &Event);
        // Closing the menu leaves the visibility of its actions as it was set for this pixel, so
        // VisibleItems can be asked afterwards.
        Map().mnupMap->hide();
    }
    QStringList VisibleItems()
    {
        QStringList Out;
        for (QAction* A : Map().mnupMap->actions())
            if (A->isVisible())
                Out << A->objectName();
        return Out;
    }

    // Read by SetUp when it makes the map, so a derived fixture has to set it in its constructor.
    int editions = 1;
    QLocale savedLocale;
    TLocalAlbums albums;
    std::vector<std::unique_ptr<TModuleLibrary>> libraries;
    QTemporaryDir maps;
    QList<int> ids;
    int routeId = 0;
    std::unique_ptr<TMainForm> main;
    TAlbumForm* form = nullptr;
    TRecordingCommands commands;
    IAlbumPictureCommands* commandsBefore = nullptr;
};

} // namespace

TEST_F(AlbumMapWindowTest, TheGlobalMapShowsWithTheRouteAndTheMarks)
{
    ShowRoute();
    ASSERT_EQ(Intf()->MapCount(), 1);
    EXPECT_EQ(Map().Display.ChoiceCaption(), QStringLiteral("Automatic"));
    EXPECT_EQ(Map().Overlay.FMapPicturePoints.size(), 5u); // the picture without a position has no mark
    EXPECT_EQ(Map().Overlay.FMapTracks.size(), 6u);
    ASSERT_TRUE(Map().tbMap1);
    EXPECT_TRUE(Map().tbbMapSelect->menu());
    EXPECT_FALSE(Map().pnMapMultiMap->isVisibleTo(form)); // a map of one edition has no date slider
    // The scale menu offers the map's steps and "Scale...".
    QMetaObject::invokeMethod(Map().mnupMapScale, "aboutToShow");
    // The scale entries are looked at only after aboutToShow, since that signal fills the menu.
    ASSERT_FALSE(Map().mnupMapScale->actions().isEmpty());
    EXPECT_TRUE(Map().mnupMapScale->actions().first()->text().startsWith(QStringLiteral("1:")));
    EXPECT_EQ(Map().mnupMapScale->actions().last()->text(), QStringLiteral("Scale..."));

    // A larger map panel for the picture.
    form->SetPanelSize(2, 560);
    QCoreApplication::processEvents();
    Map().SelectionChanged(false); // auto tracking fits the larger view
    // The larger panel has moved the marks and the track, so they have to be drawn again before
    // the picture is taken.
    Settle();
    form->grab(); // lays out and paints once
    const QString Dir = QDir::current().filePath(QStringLiteral("screenshots"));
    QDir().mkpath(Dir);
    EXPECT_TRUE(main->grab().save(Dir + QStringLiteral("/album-map-window.png")));
}

TEST_F(AlbumMapWindowTest, ClicksOnMarksSelectAndTheStatusDescribesThem)
{
    ShowRoute();
    const QPoint Mark = MarkCentre(ids[3]);
    // Moving the mouse is enough to set the hit and the status text; no click is needed.
    QTest::mouseMove(Control(), Mark);
    EXPECT_EQ(Map().FMapHit.Kind, MapHitPicture);
    EXPECT_TRUE(main->sbbPanels[0]->text().startsWith(QStringLiteral("Bild 4 (Picture)    Latitude: ")))
        << qPrintable(main->sbbPanels[0]->text());
    QTest::mouseClick(Control(), Qt::LeftButton, Qt::NoModifier, Mark);
    IAlbumThumbnails& View = form->ThumbView();
    // FocusIndex is negative without a focus, and GetItem below needs a real index.
    ASSERT_GE(View.FocusIndex(), 0);
    EXPECT_EQ(View.GetItem(View.FocusIndex())->Id, ids[3]);
    EXPECT_EQ(View.GetMarkedCount(), 1);
    // Ctrl adds the next one and keeps the first.
    Settle();
    // The position of the second mark is read only now, because the click before may have moved
    // the view.
    QTest::mouseClick(Control(), Qt::LeftButton, Qt::ControlModifier, MarkCentre(ids[1]));
    EXPECT_EQ(View.GetMarkedCount(), 2);
    EXPECT_TRUE(View.GetMarked(View.IndexOfId(ids[3])));
    // The waypoint: its line in the status.
    Settle();
    QTest::mouseMove(Control(), TrackPoint(0));
    EXPECT_EQ(Map().FMapHit.Kind, MapHitWaypoint);
    EXPECT_TRUE(main->sbbPanels[0]->text().startsWith(QStringLiteral("Tour (Route)     W0 |")))
        << qPrintable(main->sbbPanels[0]->text());
}

TEST_F(AlbumMapWindowTest, PicturesDraggedFromTheMapAndFromTheListArePositionedByTheDrop)
{
    ShowRoute();
    std::unique_ptr<TXDragObject> Started;
    // Takes the place of the drag loop, which would wait for a real mouse. The test owns the drag
    // object from here on and drops it itself.
    Map().RunDrag = [&](TXDragObject* Drag) { Started.reset(Drag); };
    const QPoint Mark = MarkCentre(ids[0]);
    QTest::mousePress(Control(), Qt::LeftButton, Qt::NoModifier, Mark);
    // The same limit as in MapDragStarts: 5 pixels are still a click, the sixth starts the drag.
    QTest::mouseMove(Control(), Mark + QPoint(5, 0));
    EXPECT_FALSE(Started) << "5 pixels start no drag";
    QTest::mouseMove(Control(), Mark + QPoint(6, 0));
    ASSERT_TRUE(Started);
    auto* Dragged = dynamic_cast<TDragPictures*>(Started.get());
    ASSERT_TRUE(Dragged);
    EXPECT_EQ(Dragged->Ids, QList<int>{ids[0]});
    QTest::mouseRelease(Control(), Qt::LeftButton, Qt::NoModifier, Mark + QPoint(6, 0));

    // Dropped elsewhere: the picture gets the position under the drop.
    const QPoint At = Mark + QPoint(40, 30);
    double Lat = 0, Lon = 0;
    // Asked before the drop, because the view may move once the picture has its new position.
    Intf()->PixelToWGS84Pos(At.x(), At.y(), Lat, Lon);
    ASSERT_TRUE(Drop(Started.get(), At));
    EXPECT_NEAR(Picture(ids[0])->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), Lat, 1e-9);
    EXPECT_NEAR(Picture(ids[0])->GetAttribute(QStringLiteral("GPS_Longitude")).AsDouble(), Lon, 1e-9);

    // Three pictures from the list, among them the one without a position, with show
    // pictures off: one position, one undo step, and the marks are shown again.
    GetUserSettings()->SetMapOptions(2);
    // The source of the drag is the window's own thumbnail view, which is what makes the map
    // accept it.
    TDragPictures FromList(form->FThumbView, 0, {ids[1], ids[2], ids[5]});
    const QPoint Target(60, 60);
    Intf()->PixelToWGS84Pos(Target.x(), Target.y(), Lat, Lon);
    ASSERT_TRUE(Drop(&FromList, Target));
    for (int Id : {ids[1], ids[2], ids[5]})
        EXPECT_NEAR(Picture(Id)->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), Lat, 1e-9) << Id;
    // Bit 1 shows the pictures. It was off before the drop, so the drop itself must have switched
    // it on.
    EXPECT_EQ(GetUserSettings()->GetMapOptions() & 1, 1);
    EXPECT_NEAR(form->ThumbView().FindItem(ids[5])->ClientReal1, Lat, 1e-9) << "the thumbnail is refreshed";
    uint8_t Kind = 0, Op = 0;
    ComPtr<IUnknown> Obj;
    // One step back restores each picture to its own former state: ids[5] has no position again,
    // and ids[1] returns to 48.16 - 0.05 = 48.11.
    ASSERT_TRUE(GetUndo()->Undo(form->AlbumDatabase(), Kind, Op, Obj));
    EXPECT_TRUE(Picture(ids[5])->GetAttribute(QStringLiteral("GPS_Latitude")).IsNull());
    EXPECT_NEAR(Picture(ids[1])->GetAttribute(QStringLiteral("GPS_Latitude")).AsDouble(), 48.11, 1e-9);

    // Anything else, or a drag of another window's control, is refused.
    TDragRoute Other(form->FThumbView, routeId);
    // A route is not something the map takes, even when it comes from the right control.
    EXPECT_FALSE(Drop(&Other, Target));
    // A widget outside the album window. The pictures are of the right kind here, so only their
    // source can be the reason for the refusal.
    QWidget Stranger;
    TDragPictures Foreign(&Stranger, 0, {ids[0]});
    EXPECT_FALSE(Drop(&Foreign, Target));
}

TEST_F(AlbumMapWindowTest, WaypointsAreDraggedEditedAndDeletedOnTheMap)
{
    ShowRoute();
    std::unique_ptr<TXDragObject> Started;
    Map().RunDrag = [&](TXDragObject* Drag) { Started.reset(Drag); };
    const QPoint Point = TrackPoint(2);
    QTest::mousePress(Control(), Qt::LeftButton, Qt::NoModifier, Point);
    // The press already marks the waypoint as the current one, before any movement.
    EXPECT_EQ(Map().Overlay.FMapTrackIndex, 2);
    // 8 pixels are past the drag limit of 5.
    QTest::mouseMove(Control(), Point + QPoint(0, 8));
    auto* Dragged = dynamic_cast<TDragWaypoint*>(Started.get());
    ASSERT_TRUE(Dragged);
    EXPECT_EQ(Dragged->RouteId, routeId);
    EXPECT_EQ(Dragged->WaypointIndex, 2);
    QTest::mouseRelease(Control(), Qt::LeftButton, Qt::NoModifier, Point + QPoint(0, 8));
    const QPoint At = Point + QPoint(-30, 25);
    double Lat = 0, Lon = 0;
    Intf()->PixelToWGS84Pos(At.x(), At.y(), Lat, Lon);
    ASSERT_TRUE(Drop(Started.get(), At));
    QString Name, Comment;
    double WLat = 0, WLon = 0, Alt = 0;
    TDateTime Date = 0;
    Route()->GetWaypoints()->GetWaypoint(2, Name, Comment, WLat, WLon, Alt, Date);
    EXPECT_EQ(Name, QStringLiteral("W2"));
    EXPECT_NEAR(WLat, Lat, 1e-9);
    EXPECT_NEAR(WLon, Lon, 1e-9);
    // The drop changes the position only; name and altitude stay.
    EXPECT_DOUBLE_EQ(Alt, 500);

    // The context menu over a waypoint offers editing and deleting it, and splitting.
    Settle();
    ContextMenu(TrackPoint(4));
    EXPECT_EQ(VisibleItems(), QStringList({"mipMapWptEdit", "mipMapWptDelete", "mipMapSplitRoute"}));
    Map().mnupMap->hide();
    // Stands in for the coordinate dialog: it checks what the dialog is given, 48.15 - 4 * 0.05 =
    // 47.95 for W4, enters a new position and answers true, as OK would.
    SetEditCoordDlgRunner([](const QString& Title, double& Latitude, double& Longitude) {
        EXPECT_EQ(Title, QStringLiteral("Wegpunkt bearbeiten"));
        EXPECT_NEAR(Latitude, 47.95, 1e-9);
        Latitude = 47.5;
        Longitude = 11.25;
        return true;
    });
    // The command works on the point that the context menu was opened over, although the menu is
    // closed by now.
    Map().mnupMap->findChild<QAction*>(QStringLiteral("mipMapWptEdit"))->trigger();
    Route()->GetWaypoints()->GetWaypoint(4, Name, Comment, WLat, WLon, Alt, Date);
    EXPECT_EQ(Name, QStringLiteral("W4"));
    EXPECT_DOUBLE_EQ(WLat, 47.5);
    EXPECT_DOUBLE_EQ(WLon, 11.25);
    EXPECT_TRUE(Map().Overlay.FMapTracks.empty()) << "the track is built again at the next paint";

    // The edit has emptied the track. Without this wait TrackPoint would ask for a point that is
    // not there yet.
    Settle();
    ContextMenu(TrackPoint(1));
    Map().mnupMap->findChild<QAction*>(QStringLiteral("mipMapWptDelete"))->trigger();
    ASSERT_EQ(Route()->GetWaypoints()->GetCount(), 5);
    Route()->GetWaypoints()->GetWaypoint(1, Name, Comment, WLat, WLon, Alt, Date);
    // W2 has moved up into the place of the deleted W1.
    EXPECT_EQ(Name, QStringLiteral("W2"));
}

TEST_F(AlbumMapWindowTest, WaypointsChangedElsewhereAreDrawnAfterTheirCommandAndAfterUpdate)
{
    ShowRoute();
    ASSERT_EQ(Map().Overlay.FMapTracks.size(), 6u);
    // Waits for the expected number of points and then compares their coordinates. When the count
    // was right before, as in the second call, only the coordinates tell the new track from the
    // old one. Drawn guards the loop from reading past a shorter track.
    auto TrackIs = [&](const std::vector<std::pair<double, double>>& Expected) {
        Map().Repaint();
        const bool Drawn = QTest::qWaitFor([&] { return Map().Overlay.FMapTracks.size() == Expected.size(); }, 20000);
        EXPECT_TRUE(Drawn) << Map().Overlay.FMapTracks.size() << " track points";
        for (size_t i = 0; Drawn && i < Expected.size(); ++i) {
            EXPECT_NEAR(Map().Overlay.FMapTracks[i]->Element.latitude, Expected[i].first, 1e-9) << i;
            EXPECT_NEAR(Map().Overlay.FMapTracks[i]->Element.longitude, Expected[i].second, 1e-9) << i;
        }
    };
    // Repeats the formula by which SetUp places the waypoints; a change there has to be made here
    // too.
    auto Planned = [](int I) { return std::pair{48.15 - 0.05 * I, 11.06 + 0.075 * I + 0.02 * (I % 2)}; };

    // "Reduce" works on a route object of its own; the map draws what it left.
    TReduceByTwoDialogs Dialogs;
    // Dialogs is a local object, so the former dialogs are put back as soon as the command has
    // run.
    IWaypointDialogs* Before = SetWaypointDialogs(&Dialogs);
    QAction* Reduce = form->Command(QStringLiteral("miOrgWaypointsReduce"));
    ASSERT_TRUE(Reduce);
    form->UpdateCheckMarks();
    Reduce->trigger();
    SetWaypointDialogs(Before);
    // Every second point is kept, and the last one as well: 0, 2, 4 and 5 are left of the six.
    ASSERT_EQ(Route()->GetWaypoints()->GetCount(), 4);
    TrackIs({Planned(0), Planned(2), Planned(4), Planned(5)});

    // A waypoint moved through yet another route object shows after "Update".
    {
        ComPtr<IOrvelaRoute> Other = Route();
        Other->Lock();
        // After the reduction index 1 is W2. It moves from 48.05 / 11.21 to 47.9 / 11.3.
        Other->GetWaypoints()->SetWaypoint(1, QStringLiteral("W2"), QString(), 47.9, 11.3, 500, 45026.42);
        Other->Unlock();
    }
    QAction* Update = form->Command(QStringLiteral("miViewActualize"));
    ASSERT_TRUE(Update);
    Update->trigger();
    Settle();
    TrackIs({Planned(0), {47.9, 11.3}, Planned(4), Planned(5)});
}

TEST_F(AlbumMapWindowTest, NewWaypointAndSplitFromTheContextMenu)
{
    ShowRoute();
    // Between the first two points on the line: the new point goes between them.
    const QPoint A = TrackPoint(0), B = TrackPoint(1);
    // Half way along the segment, which has to be more than 8 pixels from both ends. Closer than
    // that, the hit would be the waypoint and the menu a different one.
    const QPoint Middle((A.x() + B.x()) / 2, (A.y() + B.y()) / 2);
    ContextMenu(Middle);
    ASSERT_EQ(Map().FMapHit.Kind, MapHitRouteLine);
    EXPECT_EQ(VisibleItems(), QStringList({"mipMapWptNew", "mipMapSplitRoute"}));
    Map().mnupMap->findChild<QAction*>(QStringLiteral("mipMapWptNew"))->trigger();
    ComPtr<IOrvelaWaypoints> W = Route()->GetWaypoints();
    ASSERT_EQ(W->GetCount(), 7);
    QString Name, Comment;
    double Lat = 0, Lon = 0, Alt = 0;
    TDateTime Date = 0;
    W->GetWaypoint(1, Name, Comment, Lat, Lon, Alt, Date);
    // A point made this way has its text in the comment and not in the name.
    EXPECT_EQ(Comment, QStringLiteral("manual"));

    // Split on the fourth point: two parts below the route in the tree, sharing it.
    Settle();
    ContextMenu(TrackPoint(3));
    Map().mnupMap->findChild<QAction*>(QStringLiteral("mipMapSplitRoute"))->trigger();
    // The waypoints have moved into the parts, so the route itself keeps none.
    EXPECT_EQ(Route()->GetWaypoints()->GetCount(), 0);
    QTreeWidgetItem* Node = form->CategoryTree(2)->GetSelectedNode();
    ASSERT_TRUE(Node);
    ASSERT_EQ(Node->childCount(), 2);
    EXPECT_EQ(Node->child(0)->text(0), QStringLiteral("Part 1"));
    EXPECT_EQ(Node->child(1)->text(0), QStringLiteral("Part 2"));

    // Empty map outside the routes page: only "Keine Aktion möglich".
    form->ShowCategoryPage(1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The lower left corner, clear of the marks.
    ContextMenu(QPoint(3, Control()->height() - 3));
    EXPECT_EQ(VisibleItems(), QStringList({"mipMapNone"}));
}

TEST_F(AlbumMapWindowTest, DoubleClicksAndKeysReachTheViewModes)
{
    // The navigation pad lies over the map's top left corner, where the mark is.
    GetUserSettings()->SetViewOpts(GetUserSettings()->GetViewOpts() & ~FlagBit(19));
    form->ApplyUserSettings();
    Settle();
    // A double click on the focused, marked picture's mark shows it full screen.
    IAlbumThumbnails& View = form->ThumbView();
    // The picture that already has the focus is used, so the double click does not have to select
    // it first.
    const int Focused = View.GetItem(View.FocusIndex())->Id;
    const QPoint Mark = MarkCentre(Focused);
    QTest::mouseMove(Control(), Mark);
    QTest::mouseDClick(Control(), Qt::LeftButton, Qt::NoModifier, Mark);
    // Elsewhere the map goes full screen, and back from there.
    QTest::mouseMove(Control(), QPoint(2, 2));
    QTest::mouseDClick(Control(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // From here the recorder reports the full-screen window as open, and the same double click now
    // asks for mode 0 instead of 3.
    commands.FullScreen = true;
    QTest::mouseDClick(Control(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QTest::keyClick(Control(), Qt::Key_Escape);
    commands.FullScreen = false;
    QTest::keyClick(Control(), Qt::Key_Escape); // nothing without the full-screen window
    QTest::keyClick(Control(), Qt::Key_Delete);
    // In order: the double click on the mark, the one beside it, the one with full screen open,
    // Escape with full screen open, and Delete. The second Escape must leave no entry.
    EXPECT_EQ(commands.Calls, QStringList({"mode 2", "mode 3", "mode 0", "mode 1", "delete 4"}));
}

TEST_F(AlbumMapWindowTest, ReloadBracketsStopTheMapUntilTheLastEnd)
{
    Settle();
    // The bracket the program's settings take around a change of design.
    IAlbumRefresh& Window = form->Refresh();
    Window.BeginReload();
    EXPECT_FALSE(Intf()->Get_ShowMaps());
    // The brackets are counted: after two begins the first end leaves one open, and only the
    // second lets the map paint again.
    Window.BeginReload();
    Window.EndReload();
    EXPECT_FALSE(Intf()->Get_ShowMaps()) << "painting resumes only after the last end";
    Window.EndReload();
    EXPECT_TRUE(Intf()->Get_ShowMaps());

    // Rolling the map panel up releases the map; rolling it down shows it again.
    form->SetPanelRolled(2, true);
    // The panel change is given time to reach the map before the maps are counted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Intf()->MapCount(), 0);
    form->SetPanelRolled(2, false);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(Intf()->MapCount(), 1);
}

TEST_F(AlbumMapWindowTest, TheProjectChooserAsksForOneProject)
{
    IOrvelaDatabase* Db = form->AlbumDatabase();
    Db->SetOption(QStringLiteral("UseProjects"), Variant(true));
    // Two projects, so that the one chosen in the dialog can differ from the one passed in.
    const int Alps = Db->GetProjects()->AddNamed(QStringLiteral("Alpen"))->GetId();
    const int Sea = Db->GetProjects()->AddNamed(QStringLiteral("Meer"))->GetId();
    QString Caption;
    // Plays the user in the dialog. The dialog is never shown, so FormShow is called by hand
    // before the tree is searched. The answer 1 means OK and 0 means cancel, which is also given
    // when the project is not in the tree.
    StructureDlgRunner() = [&](TStructureDlg& Dialog) {
        Caption = Dialog.windowTitle();
        Dialog.FormShow();
        TCategoryNodeData Key;
        InitCategoryNodeData(3, 2, Sea, 34, QString(), Key);
        QTreeWidgetItem* Node = FindCategoryTreeNode(Dialog.trvCategories, Key);
        if (!Node)
            return 0;
        Dialog.trvCategories->setCurrentItem(Node);
        Dialog.OkClick();
        return 1;
    };
    // Both start with values that are not expected back, so the checks below see whether
    // ChooseProject has set them.
    int Project = -1, MapIndex = 7;
    EXPECT_TRUE(Map().ChooseProject(Alps, Project, MapIndex));
    EXPECT_EQ(Caption, QStringLiteral("Select projects"));
    EXPECT_EQ(Project, Sea);
    EXPECT_EQ(MapIndex, -1);
    QString Name;
    ASSERT_TRUE(Map().ProjectName(Project, Name));
    EXPECT_EQ(Name, QStringLiteral("Meer"));
    // Cancel chooses nothing.
    StructureDlgRunner() = [](TStructureDlg&) { return 0; };
    EXPECT_FALSE(Map().ChooseProject(Alps, Project, MapIndex));
    // The runner is global and has to be emptied for the tests that follow.
    StructureDlgRunner() = nullptr;
}

TEST_F(AlbumMapWindowTest, OverTheFullScreenWindowTheContextMenuShowsAsItsCopy)
{
    ShowRoute();
    IFullScreenForm* Before = GetFullScreenForm();
    TFullScreenForm Full;
    // Makes the local full-screen window known to the menus. The former one is set again at the
    // end, before Full is destroyed.
    SetDialogOwnerForms(main.get(), &Full);
    Full.show();
    QCoreApplication::processEvents();
    ContextMenu(TrackPoint(2));
    QMenu* Copy = Full.PopupCopy(1);
    ASSERT_TRUE(Copy);
    EXPECT_TRUE(Copy->isVisible());
    // The copy holds the very same action objects, so their visibility and what they trigger are
    // shared with the original menu.
    EXPECT_EQ(Copy->actions(), Map().mnupMap->actions()); // the same commands
    EXPECT_FALSE(Map().mnupMap->isVisible());
    Copy->hide();
    Full.hide();
    SetDialogOwnerForms(main.get(), Before);
}

TEST_F(AlbumMapWindowTest, TheToolBarsMenuChoosesTheMap)
{
    Settle();
    QCoreApplication::processEvents(); // the menus are filled after the click that changed them
    // Searches the menu anew on each call. The entries are filled again after a choice, so a
    // pointer kept from before could be out of date.
    auto Item = [&](const QString& Caption) -> QAction* {
        for (QAction* A : Map().mnupMapSelect->actions())
            if (A->text() == Caption)
                return A;
        return nullptr;
    };
    ASSERT_TRUE(Item(QStringLiteral("Testkarte")));
    ASSERT_TRUE(Item(QStringLiteral("No map")));
    Item(QStringLiteral("No map"))->trigger();
    // Lets the menus be filled again before the next search.
    QCoreApplication::processEvents();
    EXPECT_EQ(Intf()->MapCount(), 0);
    EXPECT_EQ(Map().tbbMapSelect->text(), QStringLiteral("No map"));
    EXPECT_TRUE(Item(QStringLiteral("No map"))->isChecked());
    Item(QStringLiteral("Testkarte"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(Intf()->MapCount(), 1);
    EXPECT_EQ(Map().tbbMapSelect->text(), QStringLiteral("Testkarte"));
    // The same menu under "Map | Select".
    QAction* Select = form->Command(QStringLiteral("miMapSelect"));
    ASSERT_TRUE(Select && Select->menu());
    // Only the number of entries is compared here.
    EXPECT_EQ(Select->menu()->actions().size(), Map().mnupMapSelect->actions().size());
}

// Runs the same fixture with a map of two editions. The constructor is the place to say so,
// because it runs before SetUp makes the map.
class AlbumMapEditionsTest : public AlbumMapWindowTest {
protected:
    AlbumMapEditionsTest() { editions = 2; }
};

TEST_F(AlbumMapEditionsTest, TheDateSliderChoosesTheEdition)
{
    Settle();
    // "Automatic" carries no dates: the slider comes with the map's own item.
    EXPECT_FALSE(Map().pnMapMultiMap->isVisibleTo(form));
    // Triggers the entry with the given caption. The menu is filled again only in the event loop,
    // so going on through the actions after the trigger is fine.
    auto Choose = [&](const QString& Caption) {
        QCoreApplication::processEvents(); // the menus are filled after the click that changed them
        for (QAction* A : Map().mnupMapSelect->actions())
            if (A->text() == Caption)
                A->trigger();
    };
    Choose(QStringLiteral("Testkarte"));
    ASSERT_TRUE(Map().pnMapMultiMap->isVisibleTo(form));
    // The labels span both editions, from the first day of the first to the last day of the
    // second.
    EXPECT_EQ(Map().lblMultiMapFrom->text(), QStringLiteral("01.01.2020"));
    EXPECT_EQ(Map().lblMultiMapTo->text(), QStringLiteral("31.12.2021"));
    // The slider counts days from the start of the first edition: 44561 - 43831 = 730.
    EXPECT_EQ(Map().trkMultiMap->maximum(), 44561 - 43831);
    EXPECT_EQ(Intf()->GetMap(0)->Get_MapIndex(), 0);
    const double X = Intf()->Get_MapPosX();
    // Day 469 on the slider is 44300, which is past 44196, the last day of the first edition, so
    // the second one is shown.
    Map().trkMultiMap->setValue(44300 - 43831); // 14.04.2021
    EXPECT_EQ(Intf()->GetMap(0)->Get_MapIndex(), 1);
    EXPECT_EQ(Map().lblMultiMapCurrent->text(), QStringLiteral("(14.04.2021)"));
    EXPECT_DOUBLE_EQ(Intf()->Get_MapPosX(), X) << "the view stays";
    // Day 10 is 11 January 2020, back in the first edition.
    Map().trkMultiMap->setValue(10);
    EXPECT_EQ(Intf()->GetMap(0)->Get_MapIndex(), 0);
    // "No map" hides the slider.
    Choose(QStringLiteral("No map"));
    EXPECT_FALSE(Map().pnMapMultiMap->isVisibleTo(form));
}

TEST_F(AlbumMapWindowTest, TheNavigationPadLiesOverTheMapAndMovesIt)
{
    Settle();
    QWidget* Pad = form->pnMapNavigation;
    ASSERT_TRUE(Pad);
    EXPECT_EQ(Pad->parentWidget(), form->pnMapView);
    // Qt draws later siblings over earlier ones, so the place in the list of children shows which
    // lies on top.
    const QObjectList& Children = form->pnMapView->children();
    EXPECT_GT(Children.indexOf(Pad), Children.indexOf(Control())) << "it lies above the map control";

    // View flag 19 shows it; "&Navigation area" switches the flag.
    QAction* Area = form->Command(QStringLiteral("miViewMapNavigation"));
    ASSERT_TRUE(Area);
    ASSERT_TRUE(HasFlag(GetUserSettings()->GetViewOpts(), 19));
    EXPECT_TRUE(Pad->isVisible());
    // Off first and then on again, so that the pad is visible for the clicks further down.
    for (bool Shown : {false, true}) {
        Area->trigger();
        EXPECT_EQ(HasFlag(GetUserSettings()->GetViewOpts(), 19), Shown);
        EXPECT_EQ(Pad->isVisible(), Shown);
        EXPECT_EQ(Area->isChecked(), Shown);
    }

    form->UpdateCommands();
    // The tags number the directions clockwise from the upper left, 1 to 8, and Fit has -1. The
    // zoom buttons give 0, which is also what a property that was never set reads as.
    const std::pair<const char*, int> Buttons[] = {
        {"btnMapNavLeftUp", 1},  {"btnMapNavUp", 2},        {"btnMapNavRightUp", 3}, {"btnMapNavRight", 4},
        {"btnMapNavRightDown", 5}, {"btnMapNavDown", 6},    {"btnMapNavLeftDown", 7}, {"btnMapNavLeft", 8},
        {"btnMapNavFit", -1},    {"btnMapNavZoomIn", 0},    {"btnMapNavZoomOut", 0},
    };
    for (const auto& [Name, Tag] : Buttons) {
        auto* B = Pad->findChild<QToolButton*>(QString::fromLatin1(Name));
        ASSERT_TRUE(B) << Name;
        EXPECT_EQ(B->property("Tag").toInt(), Tag) << Name;
        EXPECT_TRUE(B->isEnabled()) << Name << ": a map is shown";
        EXPECT_TRUE(B->isVisible()) << Name;
    }
    auto Click = [&](const char* Name) {
        QTest::mouseClick(Pad->findChild<QToolButton*>(QString::fromLatin1(Name)), Qt::LeftButton);
    };
    // The coordinates at the middle of the control, longitude as x and latitude as y, so that x
    // grows to the east and y to the north.
    auto Centre = [&] {
        double Lat = 0, Lon = 0;
        Intf()->PixelToWGS84Pos(Control()->width() / 2.0, Control()->height() / 2.0, Lat, Lon);
        return QPointF(Lon, Lat);
    };

    // The directions move the real map's view.
    const QPointF Start = Centre();
    Click("btnMapNavRight");
    const QPointF Right = Centre();
    EXPECT_GT(Right.x(), Start.x() + 1e-4);
    EXPECT_NEAR(Right.y(), Start.y(), 1e-9);
    Click("btnMapNavUp");
    EXPECT_GT(Centre().y(), Right.y() + 1e-4);
    EXPECT_NEAR(Centre().x(), Right.x(), 1e-9);
    // One diagonal step undoes the step to the right and the step up, so the view is back where it
    // started.
    Click("btnMapNavLeftDown");
    EXPECT_NEAR(Centre().x(), Start.x(), 1e-9);
    EXPECT_NEAR(Centre().y(), Start.y(), 1e-9);

    // Fit zooms as the View menu's "Zoom to fit" does.
    form->Command(QStringLiteral("miViewMapZoomFit"))->trigger();
    const QPointF Fitted = Centre();
    const int32_t FittedScale = Intf()->Get_scale();
    Click("btnMapNavRight");
    Click("btnMapNavDown");
    // Makes sure that the view has really left the fitted position; otherwise the comparison after
    // the click on Fit would say nothing.
    ASSERT_GT(std::abs(Centre().x() - Fitted.x()), 1e-4);
    Click("btnMapNavFit");
    EXPECT_NEAR(Centre().x(), Fitted.x(), 1e-9);
    EXPECT_NEAR(Centre().y(), Fitted.y(), 1e-9);
    EXPECT_EQ(Intf()->Get_scale(), FittedScale);

    // The zoom buttons step the scale.
    Click("btnMapNavZoomIn");
    const int32_t In = Intf()->Get_scale();
    // The scale is the number after "1:", so zooming in makes it smaller.
    EXPECT_LT(In, FittedScale);
    Click("btnMapNavZoomOut");
    EXPECT_GT(Intf()->Get_scale(), In);

    // Writes an extra picture of the pad only when the variable names a folder; without it the
    // test ends here.
    if (const QString Dir = qEnvironmentVariable("FOTARIUM_ALBUM_SHOTS"); !Dir.isEmpty()) {
        EXPECT_TRUE(form->pnMap->grab().save(QDir(Dir).filePath(QStringLiteral("map-navigation-pad.png"))));
    }
}
