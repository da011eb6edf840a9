// Geotagging picture files, beside exiftool on copies of the same files and the same track:
// - BM_GeotagInPlace: the GPX read by the GPS library, each file's date read, its position
//   found by the geotag run and written into the file itself by WriteGpsToImageFile;
// - BM_GeotagInPlaceExiftool: exiftool -geotag -geosync -overwrite_original on the same files;
// - BM_FirstDayRun: the photographer's first day through the program: the folder imported
//   into a new local album (the import run, its thumbnails made ahead on the object
//   loader's threads), the GPX read into a new
//   route, the album opened in its window, "Calculate coordinates" run there with the manual
//   offset, the positions written into the album's files; each stage's time is printed and
//   counted in the total;
// - BM_FirstDayRunPeer: the same job by tools: the files copied into a folder, thumbnails of
//   the album's size by one vipsthumbnail process per core (one thread each), exiftool
//   -geotag on the copies.
// The pictures: FOTARIUM_GEOTAG_FILES_COUNT (default 1000) 12-megapixel JPEGs (4000 x 3000,
// plasma with noise, about 4 MB, with EXIF dates and no position) kept in the folder
// FOTARIUM_GEOTAG_JPEGS (made there once with ImageMagick and exiftool), else in a temporary
// folder. The camera's clock runs an hour ahead of the GPS clock, which records UTC: both
// sides take the offset -01:00:00. The track: 20,000 fixes two seconds apart. The in-place
// benchmarks work on hard links to the kept files: both writers write a new file and rename
// it over the link, so the kept files stay without positions.
// Runs with QT_QPA_PLATFORM=offscreen (set here when missing).

#include "BenchApplication.h"
#include "MadeJpegs.h"

#include "app/core/AlbumModelHelpers.h"
#include "app/core/DBServer.h"
#include "app/core/Geotag.h"
#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/DlgDuplicate.h"
#include "app/dialogs/DuplicateQuestion.h"
#include "app/dialogs/WaypointDialogs.h"
#include "app/ui/AlbumDrop.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumImport.h"
#include "app/ui/ImportProgress.h"
#include "app/ui/MainForm.h"
#include "common/exif/ExifGps.h"
#include "common/graphics/ImageMetadata.h"
#include "model/ComponentClients.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

namespace {

constexpr int TrackPoints = 20000;
const QString Offset = QStringLiteral("-01:00:00"); // GPS time = camera time - 1 h
const QDateTime TrackStart(QDate(2024, 6, 15), QTime(6, 0, 0), QTimeZone::utc());

int Count()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("FOTARIUM_GEOTAG_FILES_COUNT", &ok);
    return ok && n > 0 ? n : 1000;
}

QString Name(int i) { return QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')); }
// Picture i's GPS time in seconds from the track's start: 39 seconds apart, inside the track.
int GpsSeconds(int i) { return 17 + (i * 39) % (2 * (TrackPoints - 1) - 60); }
// A fix every two seconds, wandering north-east in the Alps.
double Lat(int i) { return 47.2 + i * 0.000012 + 0.0004 * std::sin(i * 0.003); }
double Lon(int i) { return 11.3 + i * 0.000016 + 0.0003 * std::cos(i * 0.002); }

QProcessEnvironment UtcEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return env;
}

bool Run(const QString& Program, const QStringList& Arguments, const QProcessEnvironment& Env = UtcEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(Program, Arguments);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The kept pictures, the first Count() of the folder; made (again) when fewer are there.
const QStringList& Pictures()
{
    static const QStringList files = [] {
        static QTemporaryDir temp;
        QString folder = qEnvironmentVariable("FOTARIUM_GEOTAG_JPEGS");
        if (folder.isEmpty())
            folder = temp.path();
        QDir().mkpath(folder);
        const int n = Count();
        if (QDir(folder).entryList({QStringLiteral("IMG_*.jpg")}, QDir::Files).size() < n) {
            std::printf("making %d pictures in %s\n", n, qPrintable(folder));
            MakeJpegs(folder, 11, n, [](int) { return QStringLiteral("4000x3000"); }, Name);
            // The camera's clock an hour ahead: its dates are the GPS times plus one hour.
            for (int i = 0; i < n; ++i) {
                QFile f(folder + u'/' + Name(i));
                if (f.open(QIODevice::ReadWrite))
                    f.setFileTime(TrackStart.addSecs(GpsSeconds(i) + 3600), QFileDevice::FileModificationTime);
            }
            if (!Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                  QStringLiteral("-DateTimeOriginal<FileModifyDate"), folder}))
                return QStringList();
        }
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << folder + u'/' + Name(i);
        return out;
    }();
    return files;
}

// Every file of Folder a hard link to its kept picture again (a copy where links fail).
QStringList Renew(const QString& Folder)
{
    QDir().mkpath(Folder);
    QStringList out;
    for (const QString& file : Pictures()) {
        const QString target = Folder + u'/' + QFileInfo(file).fileName();
        const QByteArray to = QFile::encodeName(target);
        ::unlink(to.constData());
        if (::link(QFile::encodeName(file).constData(), to.constData()) != 0)
            QFile::copy(file, target);
        out << target;
    }
    return out;
}

// A registry of the benchmark's own, a copy of the build tree's with the local module and
// the GPS library registered; a home; the dialogs scripted; the GPX track.
struct BenchHost {
    QTemporaryDir registry;
    QTemporaryDir home;
    QTemporaryDir work;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    QString gpx;

    BenchHost()
    {
        BenchApplication("bench_geotagfiles");
        for (const char* hive : {"HKEY_LOCAL_MACHINE.reg", "HKEY_CLASSES_ROOT.reg"})
            QFile::copy(QStringLiteral(BENCH_REGISTRY_DIR "/") + QLatin1String(hive), registry.filePath(QLatin1String(hive)));
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        SetImportProtocolFactory([](QWidget*, TspSkinData*) -> std::unique_ptr<IImportProtocol> {
            return std::make_unique<TQuietProtocol>();
        });
        SetPictureProgressFactory([](QObject*, TspSkinData*, const QString&, uint8_t, int, uint8_t) {
            return std::make_unique<TQuietProgress>();
        });
        gpx = work.filePath(QStringLiteral("track.gpx"));
        QFile f(gpx);
        f.open(QIODevice::WriteOnly);
        f.write("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
                "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>Tour</name><trkseg>\n");
        for (int i = 0; i < TrackPoints; ++i)
            f.write(QStringLiteral("<trkpt lat=\"%1\" lon=\"%2\"><ele>%3</ele><time>%4</time></trkpt>\n")
                        .arg(Lat(i), 0, 'f', 7)
                        .arg(Lon(i), 0, 'f', 7)
                        .arg(700.0 + (i % 400), 0, 'f', 1)
                        .arg(TrackStart.addSecs(2 * i).toString(Qt::ISODate))
                        .toUtf8());
        f.write("</trkseg></trk></gpx>\n");
    }

    // The import's protocol, kept to be printed.
    struct TQuietProtocol : IImportProtocol {
        static inline QStringList Lines;
        void AddEntry(const QString& Group, const QString& Line) override { Lines << Group + QStringLiteral(": ") + Line; }
        int GetEntryCount() override { return int(Lines.size()); }
        void ShowModal() override {}
    };
    struct TQuietProgress : IPictureProgress {
        void SetBarCount(uint8_t) override {}
        void SetDescription(int, const QString&) override {}
        void SetMax(int, int) override {}
        void SetPosition(int, int) override {}
        bool StepIt(int) override { return true; }
    };
};

BenchHost& Host()
{
    static BenchHost host;
    return host;
}

// The GPX's first track as the GPS library reads it.
ComPtr<IGPSWaypoints> ReadTrack(const QString& Gpx)
{
    ComPtr<IGPSWaypointFile> file = CoGPSWaypointFile::Create();
    file->Load(Gpx);
    return file->Get_trackLogs()->Get_TrackLog(0)->Get_Points();
}

TDateTime ParsedOffset()
{
    TDateTime days = 0;
    ParseGeotagOffset(Offset, days);
    return days;
}

// Positions by file name.
using TPositions = std::map<QString, std::pair<double, double>>;

// The files' positions as exiftool reads them (signed by their refs).
TPositions ExiftoolPositions(const QStringList& Files)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"), QStringList{QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-FileName"),
                                                    QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude")} +
                                            Files);
    p.waitForFinished(-1);
    TPositions out;
    const auto number = [](const QJsonValue& V) { return V.isString() ? V.toString().toDouble() : V.toDouble(NAN); };
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        out[v[QStringLiteral("FileName")].toString()] = {number(v[QStringLiteral("GPSLatitude")]),
                                                         number(v[QStringLiteral("GPSLongitude")])};
    return out;
}

// The largest distance in metres between the positions of the files of A and the files of
// the same name in B; NaN when a file of A has no position or no partner.
double LargestDifferenceMetres(const TPositions& A, const TPositions& B)
{
    double largest = 0;
    for (const auto& [name, p] : A) {
        const auto it = B.find(name);
        if (it == B.end() || std::isnan(p.first) || std::isnan(it->second.first))
            return NAN;
        const double dy = (p.first - it->second.first) * 111195.0;
        const double dx = (p.second - it->second.second) * 111195.0 * std::cos(p.first * M_PI / 180);
        largest = std::max(largest, std::hypot(dx, dy));
    }
    return largest;
}

void PerFile(benchmark::State& state)
{
    state.counters["files"] = Count();
    state.counters["ms_per_file"] =
        benchmark::Counter(Count() / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

QString InPlaceFolder(const char* Side) { return Host().work.filePath(QLatin1String(Side)); }

void BM_GeotagInPlace(benchmark::State& state)
{
    BenchHost& host = Host();
    if (Pictures().isEmpty()) {
        state.SkipWithError("ImageMagick or exiftool missing");
        return;
    }
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList files = Renew(InPlaceFolder("ours"));
        state.ResumeTiming();
        const ComPtr<IGPSWaypoints> points = ReadTrack(host.gpx);
        TGeotagTrack track;
        for (int i = 0; i < points->Get_Count(); ++i) {
            const ComPtr<IGPSWaypoint> p = points->Get_Waypoint(i);
            track.Add(p->Get_Latitude(), p->Get_Longitude(), p->Get_Time());
        }
        const TDateTime offset = ParsedOffset();
        written = 0;
        for (const QString& file : files) {
            const TDateTime date = TImageMetadata::CreateFromFile(file)->Exif()->DateTimeOriginal();
            const TGeotagResult r = track.Locate(date, offset);
            if (r.Outcome == TGeotagOutcome::Position && WriteGpsToImageFile(file, r.Latitude, r.Longitude))
                ++written;
        }
    }
    if (written != Count())
        state.SkipWithError(QStringLiteral("%1 files written").arg(written).toStdString().c_str());
    PerFile(state);
}
BENCHMARK(BM_GeotagInPlace)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GeotagInPlaceExiftool(benchmark::State& state)
{
    BenchHost& host = Host();
    if (Pictures().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        state.SkipWithError("exiftool missing");
        return;
    }
    QStringList files;
    for (auto _ : state) {
        state.PauseTiming();
        files = Renew(InPlaceFolder("exiftool"));
        state.ResumeTiming();
        if (!Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("-overwrite_original"),
                                              QStringLiteral("-geotag"), host.gpx, QStringLiteral("-geosync=") + Offset,
                                              InPlaceFolder("exiftool")}))
            state.SkipWithError("exiftool failed");
    }
    // Both sides' positions, where BM_GeotagInPlace ran before.
    QStringList ours;
    for (const QString& f : files)
        ours << InPlaceFolder("ours") + u'/' + QFileInfo(f).fileName();
    if (QFileInfo::exists(ours.value(0)))
        state.counters["largest_difference_m"] =
            LargestDifferenceMetres(ExiftoolPositions(ours.mid(0, 50)), ExiftoolPositions(files.mid(0, 50)));
    PerFile(state);
}
BENCHMARK(BM_GeotagInPlaceExiftool)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class TManualOffset : public IWaypointDialogs {
public:
    bool CalcCoords(QWidget*, TCalcCoordsChoice& Choice) override
    {
        Choice.SelectedOnly = false;
        Choice.Automatic = false;
        Choice.ManualText = Offset;
        Choice.Offset = ParsedOffset();
        return true;
    }
    bool ReduceWaypoints(QWidget*, int, int&) override { return false; }
    std::unique_ptr<IReadWaypointsResult> ReadWaypoints(QWidget*, bool) override { return nullptr; }
};

// The import's duplicate question answered "read": the generated files are written within
// seconds of each other, and the album's duplicate hash (file time to the second and size)
// takes some of them for the same picture.
class TReadDuplicates : public IDuplicateQuestion {
public:
    int Ask(QWidget*, const QString&, IOrvelaPictures*, IObjectLoader*, uint16_t, uint16_t) override
    {
        ++Asked;
        return daRead;
    }
    int Asked = 0;
};

// Seconds since the timer started, and restarts it.
double Lap(QElapsedTimer& Timer)
{
    const double s = Timer.nsecsElapsed() / 1e9;
    Timer.restart();
    return s;
}

void PrintStages(const char* Who, int Files, const std::vector<std::pair<const char*, double>>& Stages,
                 benchmark::State& state)
{
    double total = 0;
    std::printf("%s, %d pictures:", Who, Files);
    for (const auto& [name, s] : Stages) {
        std::printf(" %s %.2f s;", name, s);
        state.counters[std::string(name) + "_s"] = s;
        total += s;
    }
    std::printf(" total %.2f s\n", total);
    state.counters["total_s"] = total;
}

// The positions BM_FirstDayRun wrote into the first 50 of the album's files.
TPositions& OursPositions()
{
    static TPositions positions;
    return positions;
}

// The machine is shared: the load average goes with the figures.
void PrintLoad(const char* When)
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (f.open(QIODevice::ReadOnly))
        std::printf("load average %s: %s", When, f.readLine().constData());
}

void BM_FirstDayRun(benchmark::State& state)
{
    BenchHost& host = Host();
    if (Pictures().isEmpty()) {
        state.SkipWithError("ImageMagick or exiftool missing");
        return;
    }
    PrintLoad("before");
    for (auto _ : state) {
        QTemporaryDir albums;
        QElapsedTimer timer;
        std::vector<std::pair<const char*, double>> stages;
        const QString file = albums.filePath(QStringLiteral("Erster Tag.ova"));
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        ComPtr<IOrvelaDatabase> album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
        if (!album) {
            state.SkipWithError("the album did not open");
            return;
        }
        timer.start();
        {
            TImportEntries entries;
            entries.push_back(std::make_unique<TImportDataEntry>(idkFolder, QFileInfo(Pictures().front()).absolutePath(),
                                                                  QString(), false));
            TNewPictureDefaults defaults;
            InitDropImportDefaults(defaults);
            defaults.StorageMode = 0;
            TReadDuplicates duplicates;
            IDuplicateQuestion* previousQuestion = SetDuplicateQuestion(&duplicates);
            // As in the album window: the object loader holds off its loads and makes the
            // thumbnails ahead on all cores.
            ComPtr<TObjectLoader> loader(TObjectLoader::CreateWithPercentage(40));
            TAlbumImport(album.Get(), loader.Get()).ImportSources(entries, defaults);
            SetDuplicateQuestion(previousQuestion);
            state.counters["duplicate_questions"] = duplicates.Asked;
        }
        stages.push_back({"import", Lap(timer)});
        if (const QStringList& lines = BenchHost::TQuietProtocol::Lines; !lines.isEmpty())
            std::printf("import protocol, %d entries, the first: %s\n", int(lines.size()), qPrintable(lines.first()));

        // The track into a new route, the pictures on it as the user drops them there.
        int routeId = 0;
        {
            const ComPtr<IGPSWaypoints> points = ReadTrack(host.gpx);
            ComPtr<IOrvelaRoute> route = album->GetRoutes()->AddNamed(QStringLiteral("Tour"));
            routeId = route->GetId();
            AppendGpsWaypointsToRoute(points.Get(), route.Get(), nullptr);
            ComPtr<TOrvelaIntList> ids = TOrvelaIntList::Create();
            ComPtr<IOrvelaPictures> pictures = album->GetPictures()->Clone(WordFalse);
            for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next())
                ids->Add(p->GetId());
            album->GetPictures()->SetRouteBatch(ids.Get(), routeId);
        }
        stages.push_back({"track", Lap(timer)});
        GetDBServer()->CloseAlbum(album.Get());
        album.Reset();

        // "Calculate coordinates" in the album window.
        auto main = std::make_unique<TMainForm>(QStringList());
        main->resize(1600, 1000);
        main->show();
        QCoreApplication::processEvents();
        main->Logic().OpenAlbum(file, false);
        TAlbumForm* form = main->ActiveAlbumForm();
        if (!form) {
            state.SkipWithError("the album did not open in the window");
            return;
        }
        TCategoryNodeData key;
        InitCategoryNodeData(2, 2, routeId, -1, QString(), key);
        form->Logic().CategoryTrees.GoToCategory(key, nullptr, true);
        form->Logic().State.FLastRouteSelection = key;
        const double opening = Lap(timer);
        stages.push_back({"open window", opening});
        TManualOffset dialogs;
        IWaypointDialogs* previous = SetWaypointDialogs(&dialogs);
        form->findChild<QAction*>(QStringLiteral("miOrganizeCalcCoords"))->trigger();
        SetWaypointDialogs(previous);
        stages.push_back({"geotag", Lap(timer)});

        // The positions into the album's files.
        int written = 0, inAlbum = 0, positioned = 0;
        QStringList images;
        {
            ComPtr<IOrvelaPictures> pictures = form->AlbumDatabase()->GetPictures()->Clone(WordFalse);
            pictures->GetFilter()->Clear();
            for (ComPtr<IOrvelaPicture> p = pictures->First(); p; p = pictures->Next()) {
                ++inAlbum;
                const Variant la = p->GetAttribute(QStringLiteral("GPS_Latitude"));
                const Variant lo = p->GetAttribute(QStringLiteral("GPS_Longitude"));
                if (la.IsNull() || la.IsEmpty() || lo.IsNull() || lo.IsEmpty())
                    continue;
                ++positioned;
                const QString image = p->GetImageFileNoPrompt();
                written += WriteGpsToImageFile(image, la.AsDouble(), lo.AsDouble()) ? 1 : 0;
                images << image;
            }
        }
        stages.push_back({"write", Lap(timer)});
        main->close();
        main.reset();
        // The map controller of the window's globals goes while the map modules are loaded.
        FreeGlobals();
        images.sort();
        OursPositions() = ExiftoolPositions(images.mid(0, 50));
        state.counters["window_open_s"] = opening;
        state.counters["pictures"] = inAlbum;
        state.counters["positioned"] = positioned;
        state.counters["written"] = written;
        PrintStages("ours (import, track into a route, the album window opened, Calculate coordinates, write)", inAlbum,
                    stages, state);
        // The import takes the whole folder, which may hold more than Count() pictures.
        if (inAlbum < Count() || written != inAlbum)
            state.SkipWithError(QStringLiteral("%1 of %2 files written").arg(written).arg(inAlbum).toStdString().c_str());
    }
    PrintLoad("after");
}
BENCHMARK(BM_FirstDayRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstDayRunPeer(benchmark::State& state)
{
    BenchHost& host = Host();
    if (Pictures().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty()) {
        state.SkipWithError("exiftool or vipsthumbnail (libvips-tools) missing");
        return;
    }
    // The album's thumbnail size and quality, as a new album has them.
    int size = 0, quality = 0;
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Probe.ova"));
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        ComPtr<IOrvelaDatabase> album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
        size = album->GetOption(QStringLiteral("ThumbSize")).AsInteger();
        quality = album->GetOption(QStringLiteral("ThumbCompress")).AsInteger();
        GetDBServer()->CloseAlbum(album.Get());
        // Freed here, while the modules are loaded, not at exit.
        FreeGlobals();
    }
    const int processes = std::max(1, int(std::thread::hardware_concurrency()));
    QStringList copies;
    PrintLoad("before");
    for (auto _ : state) {
        QTemporaryDir dir;
        QElapsedTimer timer;
        std::vector<std::pair<const char*, double>> stages;
        timer.start();
        const QString folder = dir.filePath(QStringLiteral("pictures"));
        QDir().mkpath(folder);
        copies.clear();
        for (const QString& f : Pictures()) {
            copies << folder + u'/' + QFileInfo(f).fileName();
            QFile::copy(f, copies.last());
        }
        stages.push_back({"copy", Lap(timer)});
        const QString thumbs = dir.filePath(QStringLiteral("thumbs"));
        QDir().mkpath(thumbs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIPS_CONCURRENCY"), QStringLiteral("1"));
        std::vector<std::unique_ptr<QProcess>> running;
        for (int i = 0; i < processes; ++i) {
            QStringList share;
            for (qsizetype k = i; k < copies.size(); k += processes)
                share << copies[k];
            if (share.isEmpty())
                continue;
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->start(QStringLiteral("vipsthumbnail"),
                     QStringList{QStringLiteral("-s"), QString::number(size), QStringLiteral("-o"),
                                 thumbs + QStringLiteral("/%s_t.jpg[Q=%1]").arg(quality)} + share);
            running.push_back(std::move(p));
        }
        for (auto& p : running)
            if (!p->waitForFinished(-1) || p->exitCode() != 0)
                state.SkipWithError("vipsthumbnail failed");
        stages.push_back({"thumbnails", Lap(timer)});
        if (!Run(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("-overwrite_original"),
                                              QStringLiteral("-geotag"), host.gpx, QStringLiteral("-geosync=") + Offset, folder}))
            state.SkipWithError("exiftool failed");
        stages.push_back({"geotag_write", Lap(timer)});
        PrintStages("peer (copy, vipsthumbnail per core, exiftool -geotag)", int(copies.size()), stages, state);
        if (!OursPositions().empty()) {
            QStringList theirs;
            for (const QString& f : copies)
                if (OursPositions().count(QFileInfo(f).fileName()))
                    theirs << f;
            const double largest = LargestDifferenceMetres(OursPositions(), ExiftoolPositions(theirs));
            state.counters["largest_difference_m"] = largest;
            std::printf("  largest distance between both sides' positions (first 50 files): %.3f m\n", largest);
        }
    }
    PrintLoad("after");
    state.counters["processes"] = processes;
    state.counters["thumb_size"] = size;
}
BENCHMARK(BM_FirstDayRunPeer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
