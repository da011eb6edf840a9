// The photographer's first day through the program's own parts, headless, with the real
// local module, GPS library, map library and raster module: a new album, the sample folder
// imported, the walk's track read into a new route, the pictures' coordinates calculated on
// it by the album window's command (automatic and manual offset) and judged by exiftool's
// own geotagging, the map chosen for the walk, the map drawn with the route and the picture
// marks, the positioned pictures saved as files, and the calculation undone and redone.

#include "app/core/DBServer.h"
#include "app/core/Geotag.h"
#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/import/ExportPics.h"
#include "app/import/ImportInterfaces.h"
#include "app/tools/tests/SampleTestSupport.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumImport.h"
#include "app/ui/AlbumMapEvents.h"
#include "app/ui/AlbumMapWindow.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/AlbumWaypointCommands.h"
#include "app/ui/ImportProgress.h"
#include "app/ui/MainForm.h"
#include "app/ui/tests/AlbumTestSupport.h"
#include "common/exif/tests/ExifTestSupport.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/mapentries/MapEntry.h"
#include "model/presentation/MapEntries.h"
#include "model/presentation/MapOverlays.h"
#include "platform/com/ComObj.h"
#include "platform/com/EventSink.h"
#include "platform/coordconv/tests/Cs2cs.h"

#include <QAction>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

class TQuietProgress : public IPictureProgress {
public:
    void SetBarCount(uint8_t) override {}
    void SetDescription(int, const QString&) override {}
    void SetMax(int, int) override {}
    void SetPosition(int, int) override {}
    bool StepIt(int) override { return true; }
};

// The import creates its own protocol through a factory, so the test never holds the instance. The
// lines are therefore static and are read through the class afterwards. Nothing here clears them,
// so they add up over all instances in the process.
class TCollectingProtocol : public IImportProtocol {
public:
    static inline QStringList Lines;
    void AddEntry(const QString& Group, const QString& Line) override { Lines << Group + QStringLiteral(": ") + Line; }
    int GetEntryCount() override { return int(Lines.size()); }
    void ShowModal() override {}
};

template <class TColl>
int CountOf(ComPtr<TColl> Collection)
{
    // First and Next move a position kept in the collection itself, so the walk runs on a clone
    // and leaves the caller's collection where it was.
    int n = 0;
    ComPtr<TColl> C = Collection->Clone(WordFalse);
    for (auto item = C->First(); item; item = C->Next())
        ++n;
    return n;
}

// Runs exiftool once over all files and keys its JSON records by bare file name. Two files of the
// same name in different folders would share one entry, the later one winning. If the tool does
// not start or finish, the expectation fails and the function still returns whatever could be
// parsed, possibly an empty map.
std::map<QString, QJsonObject> ExifOf(const QStringList& Files, const QStringList& Options)
{
    QProcess tool;
    tool.start(QStringLiteral("exiftool"), QStringList{"-j", "-FileName"} + Options + Files);
    EXPECT_TRUE(tool.waitForFinished(60000));
    std::map<QString, QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(tool.readAllStandardOutput()).array())
        out[v.toObject().value(u"FileName").toString()] = v.toObject();
    return out;
}

// "Calculate coordinates" answered with the run's choice.
class TChosenWaypointDialogs : public IWaypointDialogs {
public:
    bool CalcCoords(QWidget*, TCalcCoordsChoice& Choice) override
    {
        // With no choice set, the dialog acts as if it was cancelled and leaves Choice untouched.
        if (!Calc)
            return false;
        Choice = *Calc;
        return true;
    }
    bool ReduceWaypoints(QWidget*, int, int&) override { return false; }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool) override { return nullptr; }
    // Must be filled before the command runs. It is not used up by a call, so a second command
    // gets the same answer until the test replaces it.
    std::optional<TCalcCoordsChoice> Calc;
};

// Lets the waypoint commands run without an album window: requests to refresh or rebuild views are
// dropped, and the queries answer with neutral values such as no dialog owner.
class TQuietHost : public IAlbumOrganizeHost {
public:
    QWidget* DialogOwner() override { return nullptr; }
    void SelectMapForView() override {}
    void FillPresentationView() override {}
    void BuildPresentationMenus() override {}
    void RemovePresentationItems(int) override {}
    void ClearMapTracks() override {}
    void ImportPictures(const TCategoryNodeData*) override {}
    void TakeBackOfflinePictures(IOrvelaPictures*) override {}
    void SeriesCommand(int) override {}
    void DeleteMapViewState(IOrvelaMap*) override {}
    TActiveControl ActiveControl() override { return TActiveControl::Other; }
    void TextCommand(int) override {}
    void DeletePresentationItems() override {}
    void SelectAllPresentationItems() override {}
    int ViewMode() override { return 0; }
    void OrganizeProjectMaps(int) override {}
};

// NaN compares unequal even to itself, so code using these positions has to ask std::isnan and
// must not compare with this constant.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
using TPosition = std::pair<double, double>;

// Every picture's position in the album by id; NaN for none.
std::map<int, TPosition> PositionsOf(IOrvelaDatabase* Album)
{
    std::map<int, TPosition> out;
    ComPtr<IOrvelaPictures> pictures = Album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
        const Variant la = p->GetAttribute(QStringLiteral("GPS_Latitude"));
        const Variant lo = p->GetAttribute(QStringLiteral("GPS_Longitude"));
        // Half a position counts as none: a picture with a latitude but no longitude gets NaN for
        // both. It still gets an entry, so the map's size is the number of pictures, not of
        // positions.
        const bool none = la.IsNull() || la.IsEmpty() || lo.IsNull() || lo.IsEmpty();
        out[p->GetId()] = none ? TPosition{NaN, NaN} : TPosition{la.AsDouble(), lo.AsDouble()};
    }
    return out;
}

// exiftool's own geotagging of copies of the camera's files with the same track and clock
// offset, by file name. The camera writes local time without a zone: read as UTC here, the
// offset alone carries the camera's error, as in the album.
std::map<QString, TPosition> ExiftoolGeotag(const QStringList& CameraFiles, const QString& Gpx, const QString& Geosync)
{
    // The copies are deleted when the function returns. That is fine, because the result holds the
    // positions themselves and no paths into this folder.
    QTemporaryDir copies;
    return exiftest::ExifToolGeotag(CameraFiles, Gpx, copies.path(), QStringLiteral("UTC"), Geosync);
}

// Closes the album and frees the program's globals however the test ends: map entries
// outliving the map library's store would crash the exit.
struct TProgramCleanup {
    // Stays null until a test hands over an open album. A test that closes its albums itself
    // leaves it null, and then only the globals are freed.
    ComPtr<IOrvelaDatabase> Album;
    ~TProgramCleanup()
    {
        // The order matters: the album is closed while the server still exists, then the last
        // reference held here is dropped, then the globals go, and the map entry store is finished
        // after them.
        if (Album)
            GetDBServer()->CloseAlbum(Album.Get());
        Album.Reset();
        FreeGlobals();
        FinishMapEntries();
        GlobalCreators().MapEntryFromFile = nullptr;
    }
};

} // namespace

TEST(FirstDayRunTest, ImportTrackMapOverlaysAndSavedPositions)
{
    sampletest::TSampleFolder sample;
    ASSERT_TRUE(sample.Make());
    TScriptedDialogService dialogs;
    TScopedDialogService scopedDialogs(&dialogs);
    // Declared before the album, route and map entry handles below. C++ destroys locals in reverse
    // order, so those handles are released before this destructor frees the globals, also when a
    // failed ASSERT leaves the test early.
    TProgramCleanup cleanup;
    GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
        return TMapEntryImpl::CreateFromFile(File, C);
    };
    SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    InitMapEntries();
    // Neither factory captures anything, so both remain valid if they stay installed after this
    // test has returned.
    SetImportProtocolFactory([](QWidget*, TspSkinData*) { return std::make_unique<TCollectingProtocol>(); });
    SetPictureProgressFactory([](QObject*, TspSkinData*, const QString&, uint8_t, int, uint8_t) {
        return std::make_unique<TQuietProgress>();
    });

    // A new album in a folder of its own.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = work.filePath(QStringLiteral("Tag/Erster Tag.ova"));
    // The album lies in a subfolder that a fresh temporary directory does not have, so it is made
    // before the album is created.
    QDir().mkpath(QFileInfo(file).absolutePath());
    TDBServer* server = GetDBServer();
    server->CreateAlbum(0, file, GetClient().Get());
    QString warnings;
    ComPtr<IOrvelaDatabase> album = server->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), warnings);
    ASSERT_TRUE(album);
    // From here on a failed ASSERT, which returns from the test at once, still gets the album
    // closed.
    cleanup.Album = album;

    // The sample folder imported as a folder is dropped: dates and positions from the files.
    TImportEntries entries;
    entries.push_back(std::make_unique<TImportDataEntry>(idkFolder, sample.folder + QStringLiteral("/Bilder"),
                                                         QString(), true));
    TNewPictureDefaults defaults;
    // Fills in the defaults of a drop first; the two assignments after it then override single
    // fields and would be lost if they came before.
    InitDropImportDefaults(defaults);
    defaults.StorageMode = 0;
    defaults.CreateThemes = true;
    TAlbumImport(album.Get(), nullptr).ImportSources(entries, defaults);
    EXPECT_TRUE(TCollectingProtocol::Lines.isEmpty()) << qPrintable(TCollectingProtocol::Lines.join(u'\n'));
    EXPECT_EQ(CountOf(album->GetPictures()), 24);

    // The track read by the GPS library into a new route.
    ComPtr<IGPSWaypointFile> gpx = CoGPSWaypointFile::Create();
    gpx->Load(sample.folder + QStringLiteral("/Wanderung.gpx"));
    // An ASSERT, because track 0 is fetched without a further check right after it.
    ASSERT_EQ(gpx->Get_trackLogs()->Get_Count(), 1);
    const ComPtr<IGPSWaypoints> points = gpx->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
    // 4 * 720 steps and the closing point make 2881 points. The same number is expected of the
    // route after copying, so a dropped or doubled point shows.
    ASSERT_EQ(points->Get_Count(), 4 * 720 + 1);
    ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(gpx->Get_trackLogs()->Get_TrackLog(0)->Get_Identifier());
    ComPtr<IOrvelaWaypoints> waypoints = route->GetWaypoints();
    // The 2881 additions are bracketed as one update; the count and the points are read only after
    // EndUpdate.
    waypoints->BeginUpdate();
    for (int i = 0; i < points->Get_Count(); ++i) {
        const ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
        waypoints->Add(p->Get_Identifier(), QString(), p->Get_Latitude(), p->Get_Longitude(), p->Get_Altitude(),
                       p->Get_Time());
    }
    waypoints->EndUpdate();
    EXPECT_EQ(waypoints->GetCount(), 4 * 720 + 1);
    // The device records UTC: the track's first point is at 07:30 of the walk's day.
    QString name, comment;
    double lat = 0, lon = 0, alt = 0;
    TDateTime first = 0;
    waypoints->GetWaypoint(0, name, comment, lat, lon, alt, first);
    // A TDateTime counts days from 30 December 1899, with the time as the fraction. 17 June 2023
    // is day 45094 and 07:30 is 7.5 / 24 = 0.3125, so 45094.3125 is expected. The tolerance of
    // 1e-9 days is about 0.09 milliseconds.
    EXPECT_NEAR(first, double(QDate(1899, 12, 30).daysTo(QDate(2023, 6, 17))) + 7.5 / 24, 1e-9);

    // The walk's pictures put on the route, as the user drops them onto it.
    const std::map<int, TPosition> fromFiles = PositionsOf(album.Get());
    std::map<int, QString> fileOf;
    TGeotagTrack track;
    // The track for the offset check is built from the stored waypoints, not from the GPX points,
    // so it also exercises what the route kept.
    for (int i = 0; i < waypoints->GetCount(); ++i) {
        TDateTime time = 0;
        waypoints->GetWaypoint(i, name, comment, lat, lon, alt, time);
        track.Add(lat, lon, time);
    }
    std::vector<TDateTime> knownDates;
    std::vector<double> knownLats, knownLons;
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
            p->SetRouteId(route->GetId());
            // exiftool reports by file name and the album by id; this map joins the two.
            fileOf[p->GetId()] = QFileInfo(p->GetImageFileNoPrompt()).fileName();
            // The three vectors run in parallel: index k is the same picture in each. They are
            // filled together, and only for pictures that already had a position.
            if (!std::isnan(fromFiles.at(p->GetId()).first)) {
                knownDates.push_back(p->GetAttribute(QStringLiteral("Date")).AsDate());
                knownLats.push_back(fromFiles.at(p->GetId()).first);
                knownLons.push_back(fromFiles.at(p->GetId()).second);
            }
        }
    }
    ASSERT_EQ(knownDates.size(), 3u);
    // The automatic offset the three positioned pictures give is the camera's hour ahead.
    TDateTime automatic = 0;
    ASSERT_TRUE(AutomaticGeotagOffset(track, knownDates, knownLats, knownLons, automatic));
    // The offset is in days, so it is multiplied by 86400 to compare in seconds: -1/24 of a day is
    // -3600 s. A camera time of 10:30 thus belongs to 09:30 on the track. One second of error is
    // allowed.
    EXPECT_NEAR(automatic * 86400, -3600, 1);

    // "Calculate coordinates" for all pictures of the route, with the automatic offset and
    // then with the manual one.
    const QString undoId = album->GetIdentifier();
    // The baseline for the later check that each of the two calculations adds exactly one undo
    // step, however many pictures it changes.
    const int undoSteps = GetUndo()->GetUndoCount(undoId);
    std::map<int, TPosition> automaticRun, manualRun;
    {
        uitest::TFakeAlbumView view;
        TAlbumFormLogic logic(view, ComPtr<IObjectLoader>(new uitest::TRecordingLoader()));
        logic.State.FDatabase = album;
        logic.Loading.RegisterClasses();
        logic.State.FOpening = false;
        // There is no category tree to click in, so the selected route is written straight into
        // the form's state.
        InitCategoryNodeData(2, 2, route->GetId(), -1, QString(), logic.State.FLastRouteSelection);
        TQuietHost host;
        TChosenWaypointDialogs choices;
        // The pointer refers to a local object, so the previous dialogs must be put back before
        // the block ends. Only EXPECT is used until then: an ASSERT would return from the test and
        // leave a dangling pointer installed.
        IWaypointDialogs* previous = SetWaypointDialogs(&choices);
        TAlbumWaypointCommands commands(logic, host);
        choices.Calc = TCalcCoordsChoice{};
        commands.CalcCoords(false);
        // Has to be read before the second run, which writes new positions to the same pictures.
        automaticRun = PositionsOf(album.Get());
        TCalcCoordsChoice manual;
        manual.Automatic = false;
        manual.ManualText = QStringLiteral("-01:00:00");
        // The choice carries both the typed text and the parsed offset. The parser used here fills
        // in the offset, so the two agree.
        EXPECT_TRUE(ParseGeotagOffset(manual.ManualText, manual.Offset));
        choices.Calc = manual;
        commands.CalcCoords(false);
        manualRun = PositionsOf(album.Get());
        SetWaypointDialogs(previous);
        // Taken down while the view still exists: the current picture is released, the loader
        // classes registered above are unregistered, and then the form lets go of the album.
        logic.Loading.SetCurrentPicture(nullptr);
        logic.Loading.UnregisterClasses();
        logic.State.FDatabase.Reset();
    }
    EXPECT_EQ(GetUndo()->GetUndoCount(undoId), undoSteps + 2);
    EXPECT_EQ(GetUndo()->GetUndoCaption(undoId), QStringLiteral("Coordinates"));

    // Every picture lies inside the track and gets the position exiftool gives it.
    QStringList cameraFiles;
    QDirIterator it(sample.folder + QStringLiteral("/Bilder"), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        cameraFiles << it.next();
    const bool haveExiftool = !QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty();
    // An ASSERT inside this lambda returns only from the lambda, so a missing file ends this
    // comparison but not the test.
    const auto SameAsExiftool = [&](const std::map<int, TPosition>& Run, const QString& Geosync) {
        const std::map<QString, TPosition> tagged =
            ExiftoolGeotag(cameraFiles, sample.folder + QStringLiteral("/Wanderung.gpx"), Geosync);
        EXPECT_EQ(tagged.size(), 24u);
        for (const auto& [id, position] : Run) {
            ASSERT_TRUE(tagged.count(fileOf[id])) << qPrintable(fileOf[id]);
            const TPosition& expected = tagged.at(fileOf[id]);
            EXPECT_FALSE(std::isnan(expected.first)) << qPrintable(fileOf[id]);
            // A picture left without a position fails here, because a NaN difference is never
            // within the tolerance. The tolerance of 1e-5 degrees is about 1.1 m in latitude.
            EXPECT_NEAR(position.first, expected.first, 1e-5) << qPrintable(fileOf[id] + u' ' + Geosync);
            EXPECT_NEAR(position.second, expected.second, 1e-5) << qPrintable(fileOf[id] + u' ' + Geosync);
        }
    };
    EXPECT_EQ(automaticRun.size(), 24u);
    if (haveExiftool) {
        // exiftool gets the offset that was actually computed, in seconds with three decimals,
        // rather than a rounded hour. A small deviation of the automatic offset therefore does not
        // show up as a position error.
        SameAsExiftool(automaticRun, QString::number(automatic * 86400, 'f', 3));
        SameAsExiftool(manualRun, QStringLiteral("-01:00:00"));
    }

    // The hiking map of the sample album, copied with its tiles into the new album.
    {
        ComPtr<IOrvelaDatabase> source = server->OpenAlbum(sample.folder + QStringLiteral("/Sample.ova"), true, 0,
                                                           GetUndo().Get(), GetClient().Get(), warnings);
        ASSERT_TRUE(source);
        ComPtr<IOrvelaMap> from = source->GetMaps()->Clone(WordFalse)->First();
        ASSERT_TRUE(from);
        ComPtr<IOrvelaMap> to = album->GetMaps()->Add();
        // QFile::copy does not create folders, so the target is made first. The tile names are
        // appended directly to the folder strings, which therefore have to end in a separator.
        QDir().mkpath(to->GetFilesFolder());
        for (const QString& tile : QDir(from->GetFilesFolder()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from->GetFilesFolder() + tile, to->GetFilesFolder() + tile));
        ComPtr<TOrvelaStringList> none = TOrvelaStringList::Create();
        // The configuration is set once the tiles are in place, and the map is completed and
        // unlocked before the album's map entries are loaded further down.
        to->SetMapFile(QString(), from->GetMapConfig(), none.Get());
        to->Complete();
        to->Unlock();
        server->CloseAlbum(source.Get());
    }

    // The map chosen for the route and the positioned pictures: the hiking map, though the
    // global map holds the area too.
    TMapBox area{};
    // The box starts with the route's bounds, given as west, south, east, north, and is then
    // widened by each positioned picture. It serves both to choose the map and to zoom to it.
    MapBoxClear(area);
    const TOrvelaBoundingBox b = waypoints->GetBoundingBox();
    MapBoxInit(area, b.West, b.South, b.East, b.North);
    QList<TOverlayItem> items;
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
            const Variant la = p->GetAttribute(QStringLiteral("GPS_Latitude"));
            const Variant lo = p->GetAttribute(QStringLiteral("GPS_Longitude"));
            // The condition also does work: it extends the box and reports whether the two values
            // were a position. Pictures without one get no overlay item.
            if (MapBoxExtendByVariants(la, lo, area))
                items.append({p->GetId(), la.AsDouble(), lo.AsDouble(), false});
        }
    }
    ASSERT_EQ(items.size(), 24);
    TMapEntryList global, local;
    if (ComPtr<IXInterfaceList> list = GetGlobalMaps())
        for (int i = 0; i < list->GetCount(); ++i)
            global.append(list->Get(i).As<IMapEntry>());
    LoadAlbumMapEntries(album.Get(), &local, GetMapController().Get());
    ComPtr<IMapEntry> chosen;
    FindBestMapForArea(global, local, area, chosen, nullptr);
    ASSERT_TRUE(chosen);
    // An entry from the global list has no album map behind it, so this shows that the choice fell
    // on the copied map before its name is compared.
    ASSERT_TRUE(chosen->GetAlbumMap());
    EXPECT_EQ(chosen->GetName(), QStringLiteral("Wanderkarte Partnachklamm"));

    // The map drawn by the map control with the route and the marks over it.
    {
        TKorMapControlClient client;
        client.CreateControl();
        auto* widget = dynamic_cast<QWidget*>(client.Control());
        ASSERT_TRUE(widget);
        IKorMapControl* control = client.GetControlInterface();
        widget->resize(900, 650);
        control->AddMap(chosen->GetMapObject().Get());
        control->ZoomTo(area, 20);
        TAlbumMapOverlay overlay;
        TMapOverlayInput input;
        input.ShowRoutes = input.RoutesTab = input.ShowPictures = true;
        // A plain pointer: the route handle held by the test keeps the object alive while the
        // overlay paints.
        input.Route = route.Get();
        input.Items = items;
        input.PictureStyle.MarkerMode = mmDots;
        input.PictureStyle.ThumbSize = 16;
        input.PictureStyle.FrameWidth = 2;
        input.PictureStyle.DotPenWidth = 3;
        input.PictureStyle.DotPenColor = 0xFFFFFFFF;
        input.PictureStyle.DotFillColor = 0xFF1060D0;
        auto sink = ComPtr<TDispEventSink>(new TDispEventSink(&IKorMapControlEvents::DispTable()));
        int painted = 0;
        // The painter travels through the event as a 64-bit integer and is cast back to a pointer.
        // The converter comes as an IUnknown that may be null, and in that case the overlay is
        // given a null converter.
        sink->On(208, [&](TEventArgs& Args) {
            auto* painter = reinterpret_cast<QPainter*>(intptr_t(Args.Get(0).AsInt64()));
            ComPtr<IMapConverter> converter;
            if (ComPtr<IUnknown> unknown = Args.Get(7).AsUnknown())
                converter = unknown.As<IMapConverter>();
            auto target = TKorCanvasDrawTarget::ForPainter(painter);
            overlay.Paint(*target, converter.Get(), control, Args.Get(8).AsInteger(), Args.Get(9).AsInteger(), input);
            ++painted;
        });
        const uint32_t cookie =
            InterfaceConnect(client.Control(), DIID_IKorMapControlEvents, static_cast<IDispatch*>(sink.Get()));
        // The control draws on its paint thread and shows the finished map at a later paint; on
        // a loaded machine the first grab may come while it still draws.
        QImage shot = widget->grab().toImage();
        QElapsedTimer waited;
        waited.start();
        // qWait runs the event loop, so the later paint can arrive, and each round grabs again to
        // make the widget paint. The loop ends with the first overlay paint or after 30 seconds;
        // in the latter case the count check below fails.
        while (painted == 0 && waited.elapsed() < 30000) {
            QTest::qWait(20);
            shot = widget->grab().toImage();
        }
        EXPECT_GE(painted, 1);
        if (const QString dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("first-day-map.png")));
        EXPECT_GT(overlay.FMapTracks.size(), 100u);
        // Each mark is where cs2cs puts its picture on the map: UTM 32 North at 2 m a pixel.
        ASSERT_EQ(overlay.FMapPicturePoints.size(), size_t(items.size()));
        if (cs2cs::Available()) {
            cs2cs::TRows rows;
            // EPSG:4326 has latitude as its first axis, so it goes first here. The UTM result
            // comes back with the easting first.
            for (const auto& p : overlay.FMapPicturePoints)
                rows.push_back({p->Element.latitude, p->Element.longitude, 0});
            const cs2cs::TRows utm = cs2cs::Run(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:32632"), rows);
            ASSERT_EQ(utm.size(), rows.size());
            for (size_t k = 0; k < utm.size(); ++k) {
                // Pixel 0 lies at easting 657000, and 2 m make one pixel: easting 657500 gives
                // (657500 - 657000) / 2 = 250.
                EXPECT_NEAR(overlay.FMapPicturePoints[k]->Element.PointX, (utm[k][0] - 657000) / 2, 1);
                // Pixel rows count downwards while northings grow upwards, hence the reversed
                // difference: northing 5260400 gives (5261000 - 5260400) / 2 = 300. The tolerance
                // of one pixel is 2 m on the ground.
                EXPECT_NEAR(overlay.FMapPicturePoints[k]->Element.PointY, (5261000 - utm[k][1]) / 2, 1);
            }
        }
        // The handler refers to the overlay, the input and the counter of this block, so it is
        // disconnected while they still exist.
        InterfaceDisconnect(client.Control(), DIID_IKorMapControlEvents, cookie);
        control->ClearMaps();
    }

    // The positioned pictures saved as files with their positions.
    const QString dest = work.filePath(QStringLiteral("Export/"));
    QDir().mkpath(dest);
    TExportPicsLogic logic;
    logic.Database = album;
    logic.Open(dest);
    logic.PictureChoice = epcAll;
    logic.NameChoice = encOriginal;
    TExportFolderTarget target(dest);
    TExportPicsRun run(logic, nullptr, target, false);
    EXPECT_TRUE(run.Run());
    EXPECT_EQ(run.Written.size(), 24);
    if (haveExiftool) {
        std::map<int, TOverlayItem> byId;
        for (const TOverlayItem& item : items)
            byId[item.PictureId] = item;
        // With -n exiftool prints plain numbers instead of formatted degrees, so the values can be
        // compared with the album's.
        const std::map<QString, QJsonObject> saved = ExifOf(run.Written, {"-n", "-GPSLatitude", "-GPSLongitude"});
        int positioned = 0;
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
            // The export was told to keep the original names, so the picture's own file name finds
            // its saved copy.
            const QString fileName = QFileInfo(p->GetImageFileNoPrompt()).fileName();
            ASSERT_TRUE(saved.count(fileName)) << qPrintable(fileName);
            const QJsonObject& tags = saved.at(fileName);
            // A picture without a position must not gain one by being saved. The count after the
            // loop makes sure that this branch did not quietly take the place of the real
            // comparison.
            if (!byId.count(p->GetId())) {
                EXPECT_FALSE(tags.contains(u"GPSLatitude")) << qPrintable(fileName);
                continue;
            }
            ++positioned;
            EXPECT_NEAR(exiftest::JsonNumber(tags.value(u"GPSLatitude")), byId[p->GetId()].Latitude, 1e-5);
            EXPECT_NEAR(exiftest::JsonNumber(tags.value(u"GPSLongitude")), byId[p->GetId()].Longitude, 1e-5);
        }
        EXPECT_EQ(positioned, 24);
        // Saving adds no warning of exiftool's validation to the camera's files.
        const auto Warnings = [](const QStringList& Files) {
            std::map<QString, QString> out;
            for (const auto& [name, tags] : ExifOf(Files, {"-validate", "-warning", "-a"}))
                out[name] = tags.value(u"Validate").toString() + u'|' + tags.value(u"Warning").toString();
            return out;
        };
        const std::map<QString, QString> after = Warnings(run.Written);
        const std::map<QString, QString> before = Warnings(cameraFiles);
        EXPECT_EQ(after, before);
    }

    // Undo takes both calculations back: only the pictures the files positioned keep their
    // positions. Redo gives the manual run's positions again.
    const auto Same = [](const std::map<int, TPosition>& A, const std::map<int, TPosition>& B, const char* What) {
        ASSERT_EQ(A.size(), B.size()) << What;
        for (const auto& [id, position] : A) {
            const TPosition& other = B.at(id);
            // Whether a position exists is compared first, since two NaN values would never count
            // as near. The numbers are compared only when both sides have them.
            EXPECT_EQ(std::isnan(position.first), std::isnan(other.first)) << What << ' ' << id;
            if (!std::isnan(position.first) && !std::isnan(other.first)) {
                EXPECT_NEAR(position.first, other.first, 1e-9) << What << ' ' << id;
                EXPECT_NEAR(position.second, other.second, 1e-9) << What << ' ' << id;
            }
        }
    };
    uint8_t kind = 0, op = 0;
    ComPtr<IUnknown> object;
    // Undo goes backwards: the first step takes back the manual run and the second the automatic
    // one. The caption is checked each time, so an unrelated step on top of the stack would be
    // noticed.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(GetUndo()->GetUndoCaption(undoId), QStringLiteral("Coordinates"));
        EXPECT_TRUE(IsTrue(GetUndo()->Undo(album.Get(), kind, op, object)));
    }
    Same(PositionsOf(album.Get()), fromFiles, "undone");
    // Redo replays the automatic run and then the manual one, so the manual positions are the ones
    // that remain.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(IsTrue(GetUndo()->Redo(album.Get(), kind, op, object)));
    Same(PositionsOf(album.Get()), manualRun, "redone");

    EXPECT_EQ(dialogs.Unexpected, QStringList());
}

// The sample album in the main window: its pictures put on the walk's route, the route
// shown, "Calculate coordinates" started from the album window's menu; the map then shows a
// mark for every picture. With FOTARIUM_SCREENSHOT_DIR set the window is saved there.
TEST(FirstDayRunTest, AfterTheCalculationTheMainWindowShowsTheMarksOnTheRoute)
{
    sampletest::TSampleFolder sample;
    ASSERT_TRUE(sample.Make());
    TScriptedDialogService dialogs;
    TScopedDialogService scopedDialogs(&dialogs);
    TProgramCleanup cleanup;
    GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
        return TMapEntryImpl::CreateFromFile(File, C);
    };
    SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    InitMapEntries();

    // The walk's track read into a new route with the pictures on it.
    const QString file = sample.folder + QStringLiteral("/Sample.ova");
    // Only the id outlives the block. The route object belongs to an album that is closed again,
    // and the window later finds the route by this id.
    int routeId = 0;
    {
        QString warnings;
        ComPtr<IOrvelaDatabase> album =
            GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), warnings);
        ASSERT_TRUE(album);
        album->SetOption(QStringLiteral("UseRoutes"), Variant(true));
        ComPtr<IGPSWaypointFile> gpx = CoGPSWaypointFile::Create();
        gpx->Load(sample.folder + QStringLiteral("/Wanderung.gpx"));
        const ComPtr<IGPSWaypoints> points = gpx->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
        ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(QStringLiteral("Wanderung"));
        routeId = route->GetId();
        route->Lock();
        ComPtr<IOrvelaWaypoints> waypoints = route->GetWaypoints();
        waypoints->BeginUpdate();
        for (int i = 0; i < points->Get_Count(); ++i) {
            const ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
            waypoints->Add(p->Get_Identifier(), QString(), p->Get_Latitude(), p->Get_Longitude(), p->Get_Altitude(),
                           p->Get_Time());
        }
        waypoints->EndUpdate();
        route->Unlock();
        // The ids are collected first and the route is then set for all pictures in one batch
        // call, where the first test sets it picture by picture.
        ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next())
            ids->Add(p->GetId());
        album->GetPictures()->SetRouteBatch(ids.Get(), routeId);
        // Closed here so that the main window opens the file afresh with the route and its
        // pictures already stored.
        GetDBServer()->CloseAlbum(album.Get());
    }

    auto main = std::make_unique<TMainForm>(QStringList());
    main->resize(1400, 1000);
    main->show();
    QCoreApplication::processEvents();
    main->Logic().OpenAlbum(file, false);
    ASSERT_EQ(main->AlbumForms().size(), 1);
    TAlbumForm* form = main->AlbumForms().first();
    // Handling one event can post others, so several rounds are run to let the newly opened window
    // settle.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(form->FMapControlWidget);
    TCategoryNodeData key;
    InitCategoryNodeData(2, 2, routeId, 30, QString(), key);
    form->Logic().CategoryTrees.GoToCategory(key, nullptr, false);
    QCoreApplication::processEvents();
    TAlbumMapWindow& map = form->MapWindow();
    // Asks for a repaint and then waits up to 20 seconds, with events running, until the overlay
    // holds exactly the given number of marks and some track. A wrong number shows up as a
    // timeout.
    const auto Drawn = [&](size_t Marks) {
        map.Repaint();
        return QTest::qWaitFor([&] { return map.Overlay.FMapPicturePoints.size() == Marks && !map.Overlay.FMapTracks.empty(); },
                               20000);
    };
    // Only the three pictures with positions from their files have marks so far. This makes the 24
    // marks expected later a result of the calculation.
    EXPECT_TRUE(Drawn(3)) << map.Overlay.FMapPicturePoints.size();

    TChosenWaypointDialogs choices;
    choices.Calc = TCalcCoordsChoice{};
    IWaypointDialogs* previous = SetWaypointDialogs(&choices);
    // Looked up by object name, which gives null if the name changes. That is met with EXPECT and
    // an if, because an ASSERT would return before the previous dialogs are restored.
    QAction* calc = form->findChild<QAction*>(QStringLiteral("miOrganizeCalcCoords"));
    EXPECT_TRUE(calc);
    if (calc)
        calc->trigger();
    // trigger() calls its directly connected slots before it returns, so the prepared answer is no
    // longer needed here and can be removed before it goes out of scope.
    SetWaypointDialogs(previous);
    QCoreApplication::processEvents();
    map.SelectionChanged(false);
    EXPECT_TRUE(Drawn(24)) << map.Overlay.FMapPicturePoints.size();
    EXPECT_EQ(map.Display.ChoiceCaption(), QStringLiteral("Automatic"));
    // The marks show only the thumbnails the loader holds; it loads those of the whole list.
    const TAlbumFormState& state = form->Logic().State;
    // An empty list of marks would pass this at once; the wait for 24 marks above is what gives
    // the check its content.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& p : map.Overlay.FMapPicturePoints)
                if (!state.FObjectLoader->IsLoaded(state.FThumbnailClass, Variant(int32_t(p->Id))))
                    return false;
            return true;
        },
        20000));
    // Painted once more now that the thumbnails are loaded, so that the grabbed picture can show
    // them.
    map.Repaint();
    QCoreApplication::processEvents();
    const QImage shot = main->grab().toImage();
    if (const QString dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(dir).filePath(QStringLiteral("first-day-after-geotag.png")));
    main->close();
    // The window is destroyed before the cleanup object frees the globals it uses, and before the
    // last check, so a dialog asked for while closing is counted too.
    main.reset();
    EXPECT_EQ(dialogs.Unexpected, QStringList());
}
