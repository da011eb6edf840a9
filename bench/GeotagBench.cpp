// Geotagging by time: 10,000 pictures on a 100,000-point track (a fix a second for a long
// day), as the search alone (each picture's place on the track by time) and as the album
// window's command "Calculate coordinates" with its album writes (a local album, the
// pictures on the route): its goals are absolute, the search alone within 5 ms and the
// command within 1 s. Writing the positions into the picture files beside exiftool
// -geotag on the same files is GeotagFilesBench's comparison. Runs with
// QT_QPA_PLATFORM=offscreen (set here when missing).

#include "LocalBenchAlbum.h"

#include "app/core/Geotag.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"
#include "model/OrvelaLists.h"

#include <QAction>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int PictureCount = 10000;
constexpr int TrackPoints = 100000;
constexpr TDateTime Start = 45026.25; // 2023-04-10 06:00
constexpr TDateTime Second = 1.0 / 86400;

// A fix every second, wandering north-east.
double Lat(int i) { return 47.0 + i * 0.000008 + 0.0001 * std::sin(i * 0.01); }
double Lon(int i) { return 11.0 + i * 0.00001; }
TDateTime FixTime(int i) { return Start + i * Second; }
// Pictures spread over the track, 9.5 seconds apart.
TDateTime PictureTime(int i) { return Start + 10 * Second + i * 9.5 * Second; }

void BM_GeotagPure(benchmark::State& state)
{
    TGeotagTrack track;
    for (int i = 0; i < TrackPoints; ++i)
        track.Add(Lat(i), Lon(i), FixTime(i));
    int positioned = 0;
    for (auto _ : state) {
        positioned = 0;
        for (int i = 0; i < PictureCount; ++i)
            positioned += track.Locate(PictureTime(i), 0).Outcome == TGeotagOutcome::Position;
        benchmark::DoNotOptimize(positioned);
    }
    if (positioned != PictureCount)
        state.SkipWithError("not every picture was positioned");
    state.SetItemsProcessed(state.iterations() * PictureCount);
}
BENCHMARK(BM_GeotagPure)->Unit(benchmark::kMillisecond);

// The same search over a track whose times step back once (two recordings merged): the
// scan from the first point, as such tracks keep.
void BM_GeotagPureSteppingBack(benchmark::State& state)
{
    TGeotagTrack track;
    for (int i = 0; i < TrackPoints; ++i)
        track.Add(Lat(i), Lon(i), i == TrackPoints / 2 ? FixTime(0) : FixTime(i));
    int positioned = 0;
    for (auto _ : state) {
        positioned = 0;
        for (int i = 0; i < PictureCount; ++i)
            positioned += track.Locate(PictureTime(i), 0).Outcome == TGeotagOutcome::Position;
        benchmark::DoNotOptimize(positioned);
    }
    state.SetItemsProcessed(state.iterations() * PictureCount);
}
BENCHMARK(BM_GeotagPureSteppingBack)->Unit(benchmark::kMillisecond)->Iterations(1);

class TManualOffset : public IWaypointDialogs {
public:
    bool CalcCoords(QWidget*, TCalcCoordsChoice& Choice) override
    {
        Choice.SelectedOnly = false;
        Choice.Automatic = false;
        Choice.Offset = 0;
        return true;
    }
    bool ReduceWaypoints(QWidget*, int, int&) override { return false; }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool) override { return nullptr; }
};

void BM_GeotagCommand(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TLocalBenchAlbum host("bench_geotag", QStringLiteral("Geo.ova"));
        host.Open();
        ComPtr<IOrvelaRoute> route = host.album->GetRoutes()->AddNamed(QStringLiteral("Tour"));
        const int routeId = route->GetId();
        {
            ComPtr<IOrvelaWaypoints> w = route->GetWaypoints();
            w->BeginUpdate();
            for (int i = 0; i < TrackPoints; ++i)
                w->Add(QString::number(i), QString(), Lat(i), Lon(i), 0, FixTime(i));
            w->EndUpdate();
        }
        route.Reset();
        GetDBServer()->CloseAlbum(host.album.Get());
        host.album.Reset();
        {
            auto db = host.OpenDatabase();
            platform::sql::Transaction t(*db);
            platform::sql::Query pic(*db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Title, PicDate, ImageRel, "
                                                         "ImageFile, Route_ID) VALUES (:uuid, 0, :title, :date, 1, :file, :route)"));
            pic.Prepare();
            for (int i = 0; i < PictureCount; ++i) {
                pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                pic.Bind(QStringLiteral("title"), QStringLiteral("Bild %1").arg(i));
                pic.Bind(QStringLiteral("date"), PictureTime(i));
                pic.Bind(QStringLiteral("file"), QStringLiteral("B%1.JPG").arg(i));
                pic.Bind(QStringLiteral("route"), routeId);
                pic.ExecSQL();
            }
            t.Commit();
        }
        TMainForm main{QStringList()};
        main.resize(1600, 1000);
        main.show();
        QCoreApplication::processEvents();
        main.Logic().OpenAlbum(host.file, false);
        TAlbumForm* form = main.ActiveAlbumForm();
        if (!form) {
            state.SkipWithError("the album did not open");
            return;
        }
        TCategoryNodeData key;
        InitCategoryNodeData(2, 2, routeId, -1, QString(), key);
        form->Logic().CategoryTrees.GoToCategory(key, nullptr, true);
        form->Logic().State.FLastRouteSelection = key;
        auto* action = form->findChild<QAction*>(QStringLiteral("miOrganizeCalcCoords"));
        TManualOffset dialogs;
        IWaypointDialogs* previous = SetWaypointDialogs(&dialogs);
        state.ResumeTiming();
        action->trigger();
        state.PauseTiming();
        SetWaypointDialogs(previous);
        ComPtr<IOrvelaPictures> pictures = form->AlbumDatabase()->GetPictures()->Clone(WordFalse);
        pictures->GetFilter()->Clear();
        ComPtr<TOrvelaFloatList> lats = TOrvelaFloatList::Create();
        int count = 0;
        pictures->FirstEx(count, nullptr, nullptr, lats.Get(), nullptr, nullptr, nullptr, nullptr);
        int positioned = 0;
        for (int i = 0; i < lats->GetCount(); ++i)
            positioned += std::isnan(lats->GetItem(i)) ? 0 : 1;
        if (positioned != PictureCount)
            state.SkipWithError(QStringLiteral("%1 pictures positioned").arg(positioned).toStdString().c_str());
        main.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * PictureCount);
}
BENCHMARK(BM_GeotagCommand)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
