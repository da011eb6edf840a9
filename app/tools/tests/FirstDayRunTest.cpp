// The photographer's first day through the program's own parts, headless, with the real
// local module, GPS library, map library and raster module: a new album, the sample folder
// imported, the walk's track read into a new route, the map chosen for the walk, the map
// drawn with the route and the picture marks, and the positioned pictures saved as files.

#include "app/core/ComponentClients.h"
#include "app/core/DBServer.h"
#include "app/core/MapEntries.h"
#include "app/core/MapOverlays.h"
#include "app/core/OrvelaGlobals.h"
#include "app/import/ExportPics.h"
#include "app/import/ImportInterfaces.h"
#include "app/maps/entries/MapEntry.h"
#include "app/model/DialogService.h"
#include "app/model/OrvelaLists.h"
#include "app/tools/tests/SampleTestSupport.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumImport.h"
#include "app/ui/AlbumMapEvents.h"
#include "app/ui/ImportProgress.h"
#include "common/graphics/KorGraphicHelpers.h"
#include "platform/com/ComObj.h"
#include "platform/com/EventSink.h"
#include "platform/coordconv/tests/Cs2cs.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <map>

namespace {

class TQuietProgress : public IPictureProgress {
public:
    void SetBarCount(uint8_t) override {}
    void SetDescription(int, const QString&) override {}
    void SetMax(int, int) override {}
    void SetPosition(int, int) override {}
    bool StepIt(int) override { return true; }
};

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
    int n = 0;
    ComPtr<TColl> C = Collection->Clone(WordFalse);
    for (auto item = C->First(); item; item = C->Next())
        ++n;
    return n;
}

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

// Closes the album and frees the program's globals however the test ends: map entries
// outliving the map library's store would crash the exit.
struct TProgramCleanup {
    ComPtr<IOrvelaDatabase> Album;
    ~TProgramCleanup()
    {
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
    TProgramCleanup cleanup;
    GlobalCreators().MapEntryFromFile = [](const QString& File, IMapController* C) {
        return TMapEntryImpl::CreateFromFile(File, C);
    };
    SetMapEntryFactory([](IOrvelaMap* Map, IMapController* C) { return TMapEntryImpl::CreateFromAlbumMap(Map, C); });
    InitMapEntries();
    SetImportProtocolFactory([](QWidget*, TspSkinData*) { return std::make_unique<TCollectingProtocol>(); });
    SetPictureProgressFactory([](QObject*, TspSkinData*, const QString&, uint8_t, int, uint8_t) {
        return std::make_unique<TQuietProgress>();
    });

    // A new album in a folder of its own.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = work.filePath(QStringLiteral("Tag/Erster Tag.ova"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    TDBServer* server = GetDBServer();
    server->CreateAlbum(0, file, GetClient().Get());
    QString warnings;
    ComPtr<IOrvelaDatabase> album = server->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), warnings);
    ASSERT_TRUE(album);
    cleanup.Album = album;

    // The sample folder imported as a folder is dropped: dates and positions from the files.
    TImportEntries entries;
    entries.push_back(std::make_unique<TImportDataEntry>(idkFolder, sample.folder + QStringLiteral("/Bilder"),
                                                         QString(), true));
    TNewPictureDefaults defaults;
    InitDropImportDefaults(defaults);
    defaults.StorageMode = 0;
    defaults.CreateThemes = true;
    TAlbumImport(album.Get(), nullptr).ImportSources(entries, defaults);
    EXPECT_TRUE(TCollectingProtocol::Lines.isEmpty()) << qPrintable(TCollectingProtocol::Lines.join(u'\n'));
    EXPECT_EQ(CountOf(album->GetPictures()), 24);

    // The track read by the GPS library into a new route.
    ComPtr<IGPSWaypointFile> gpx = CoGPSWaypointFile::Create();
    gpx->Load(sample.folder + QStringLiteral("/Wanderung.gpx"));
    ASSERT_EQ(gpx->Get_trackLogs()->Get_Count(), 1);
    const ComPtr<IGPSWaypoints> points = gpx->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
    ASSERT_EQ(points->Get_Count(), 4 * 720 + 1);
    ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(gpx->Get_trackLogs()->Get_TrackLog(0)->Get_Identifier());
    ComPtr<IOrvelaWaypoints> waypoints = route->GetWaypoints();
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
    EXPECT_NEAR(first, double(QDate(1899, 12, 30).daysTo(QDate(2023, 6, 17))) + 7.5 / 24, 1e-9);

    // Here the pictures' coordinates are calculated on the route, once the command exists;
    // the run goes on with the three pictures the files positioned.

    // The hiking map of the sample album, copied with its tiles into the new album.
    {
        ComPtr<IOrvelaDatabase> source = server->OpenAlbum(sample.folder + QStringLiteral("/Sample.ova"), true, 0,
                                                           GetUndo().Get(), GetClient().Get(), warnings);
        ASSERT_TRUE(source);
        ComPtr<IOrvelaMap> from = source->GetMaps()->Clone(WordFalse)->First();
        ASSERT_TRUE(from);
        ComPtr<IOrvelaMap> to = album->GetMaps()->Add();
        QDir().mkpath(to->GetFilesFolder());
        for (const QString& tile : QDir(from->GetFilesFolder()).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from->GetFilesFolder() + tile, to->GetFilesFolder() + tile));
        ComPtr<TOrvelaStringList> none = TOrvelaStringList::Create();
        to->SetMapFile(QString(), from->GetMapConfig(), none.Get());
        to->Complete();
        to->Unlock();
        server->CloseAlbum(source.Get());
    }

    // The map chosen for the route and the positioned pictures: the hiking map, though the
    // global map holds the area too.
    TMapBox area{};
    MapBoxClear(area);
    const TOrvelaBoundingBox b = waypoints->GetBoundingBox();
    MapBoxInit(area, b.West, b.South, b.East, b.North);
    QList<TOverlayItem> items;
    {
        ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
        for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
            const Variant la = p->GetAttribute(QStringLiteral("GPS_Latitude"));
            const Variant lo = p->GetAttribute(QStringLiteral("GPS_Longitude"));
            if (MapBoxExtendByVariants(la, lo, area))
                items.append({p->GetId(), la.AsDouble(), lo.AsDouble(), false});
        }
    }
    ASSERT_EQ(items.size(), 3);
    TMapEntryList global, local;
    if (ComPtr<IXInterfaceList> list = GetGlobalMaps())
        for (int i = 0; i < list->GetCount(); ++i)
            global.append(list->Get(i).As<IMapEntry>());
    LoadAlbumMapEntries(album.Get(), &local, GetMapController().Get());
    ComPtr<IMapEntry> chosen;
    FindBestMapForArea(global, local, area, chosen, nullptr);
    ASSERT_TRUE(chosen);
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
        const QImage shot = widget->grab().toImage();
        EXPECT_GE(painted, 1);
        if (const QString dir = qEnvironmentVariable("FOTARIUM_SCREENSHOT_DIR"); !dir.isEmpty())
            shot.save(QDir(dir).filePath(QStringLiteral("first-day-map.png")));
        EXPECT_GT(overlay.FMapTracks.size(), 100u);
        // Each mark is where cs2cs puts its picture on the map: UTM 32 North at 2 m a pixel.
        ASSERT_EQ(overlay.FMapPicturePoints.size(), 3u);
        if (cs2cs::Available()) {
            cs2cs::TRows rows;
            for (const auto& p : overlay.FMapPicturePoints)
                rows.push_back({p->Element.latitude, p->Element.longitude, 0});
            const cs2cs::TRows utm = cs2cs::Run(QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:32632"), rows);
            ASSERT_EQ(utm.size(), 3u);
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_NEAR(overlay.FMapPicturePoints[k]->Element.PointX, (utm[k][0] - 657000) / 2, 1);
                EXPECT_NEAR(overlay.FMapPicturePoints[k]->Element.PointY, (5261000 - utm[k][1]) / 2, 1);
            }
        }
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
    if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
        GTEST_SKIP() << "exiftool is not installed";
    std::map<int, TOverlayItem> byId;
    for (const TOverlayItem& item : items)
        byId[item.PictureId] = item;
    const std::map<QString, QJsonObject> saved = ExifOf(run.Written, {"-n", "-GPSLatitude", "-GPSLongitude"});
    int positioned = 0;
    ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
    for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
        const QString fileName = QFileInfo(p->GetImageFileNoPrompt()).fileName();
        ASSERT_TRUE(saved.count(fileName)) << qPrintable(fileName);
        const QJsonObject& tags = saved.at(fileName);
        if (!byId.count(p->GetId())) {
            EXPECT_FALSE(tags.contains(u"GPSLatitude")) << qPrintable(fileName);
            continue;
        }
        ++positioned;
        EXPECT_NEAR(tags.value(u"GPSLatitude").toDouble(), byId[p->GetId()].Latitude, 1e-5);
        EXPECT_NEAR(tags.value(u"GPSLongitude").toDouble(), byId[p->GetId()].Longitude, 1e-5);
    }
    EXPECT_EQ(positioned, 3);
    // Saving adds no warning of exiftool's validation to the camera's files.
    const auto Warnings = [](const QStringList& Files) {
        std::map<QString, QString> out;
        for (const auto& [name, tags] : ExifOf(Files, {"-validate", "-warning", "-a"}))
            out[name] = tags.value(u"Validate").toString() + u'|' + tags.value(u"Warning").toString();
        return out;
    };
    const std::map<QString, QString> after = Warnings(run.Written);
    QStringList cameraFiles;
    QDirIterator it(sample.folder + QStringLiteral("/Bilder"), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        cameraFiles << it.next();
    const std::map<QString, QString> before = Warnings(cameraFiles);
    EXPECT_EQ(after, before);

    EXPECT_EQ(dialogs.Unexpected, QStringList());
}
