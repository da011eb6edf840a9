// The picture export of 1,000 pictures of a local album with positions, into a folder:
// (a) "No change" with the GPS tags written into the copies, (b) at most 1024 x 1024 as
// JPEG quality 80, (c) copies sorted into theme folders. Beside them, as a reference, the
// same resize with vipsthumbnail followed by one exiftool run writing the GPS tags.
// Runs with QT_QPA_PLATFORM=offscreen (set here when missing).
#include "app/import/ExportPics.h"
#include "common/base/CacheObjects.h"
#include "LocalBenchAlbum.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

namespace {

// Times exports of one shared album, built on first use by Album() and kept for the whole process,
// so its cost stays outside the measured loops. The album, the list of paths and the loader's map
// are filled together, and the loader's map is keyed by picture id. RunExport turns a mode number
// into export settings and passes the loader along as the source of decoded pictures. The
// reference run takes only the file paths from the album. Both sides write into a temporary folder
// that is created and removed within each iteration, so that work is measured too.
constexpr int Pictures = 1000;

// Decodes a picture's file when asked; keeps only the last one, as a cache under memory
// pressure would.
class TDecodingLoader : public TComObject<IObjectLoader> {
public:
    // Source path by album picture id; BenchAlbum must add an entry for each picture, because
    // GetObject looks ids up with at(), which throws for an unknown one.
    std::map<int, QString> Files;
    // Owns the graphic that GetObject last handed out.
    std::unique_ptr<TKorGraphic> Last;
    uint8_t GetMemoryPercentage() override { return 0; }
    void SetMemoryPercentage(uint8_t) override {}
    uint64_t GetUsedMemory() override { return 0; }
    uint64_t GetMemoryLimit() override { return 0; }
    uint16_t RegisterClass(const TObjLoadEvent&, const TObjLoadEvent&, const TObjLoadEvent&, uint16_t, bool, bool,
                           bool) override
    {
        return 1;
    }
    void UnregisterClass(uint16_t) override {}
    // Decodes on the calling thread at each call, even for the same key twice in a row. The
    // returned pointer stays owned by Last and is valid only until the next call. The new picture
    // is decoded before the old one is freed, so two can be in memory for a moment.
    TObject* GetObject(uint16_t, const Variant& Key, bool) override
    {
        Last = TKorGraphic::CreateFromFile(Files.at(Key.AsInteger()), false);
        return Last.get();
    }
    bool IsLoaded(uint16_t, const Variant&) override { return false; }
    void Remove(uint16_t, const Variant&) override {}
    bool Request(uint16_t, const Variant&) override { return false; }
    bool RequestAt(uint16_t, const Variant&, TDateTime) override { return false; }
    void CancelRequest(uint16_t, const Variant&) override {}
    bool LockObject(uint16_t, const Variant&) override { return false; }
    void UnlockObject(uint16_t, const Variant&) override {}
    void SetTimestamp(uint16_t, const Variant&, TDateTime) override {}
    void BeginAccess() override {}
    void EndAccess() override {}
};

struct BenchAlbum : TLocalBenchAlbum {
    ComPtr<TDecodingLoader> loader{new TDecodingLoader};
    QStringList files;

    BenchAlbum() : TLocalBenchAlbum("bench_export", QStringLiteral("Export.ova"))
    {
        Open();
        // A 2048 x 1536 camera-sized picture, one file per album picture.
        QImage image(2048, 1536, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 2048, 1536);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(image.rect(), g);
        p.end();
        const QString first = dir.filePath(QStringLiteral("src/p0000.jpg"));
        // QImage::save creates no folders, so this has to come before it.
        QDir().mkpath(dir.filePath(QStringLiteral("src")));
        image.save(first, "JPEG", 90);
        ComPtr<IOrvelaTag> themes[3] = {album->GetTags()->AddNamed(QStringLiteral("Sea")),
                                        album->GetTags()->AddNamed(QStringLiteral("Hills")),
                                        album->GetTags()->AddNamed(QStringLiteral("Town"))};
        for (int i = 0; i < Pictures; ++i) {
            const QString f = dir.filePath(QStringLiteral("src/p%1.jpg").arg(i, 4, 10, QLatin1Char('0')));
            // Index 0 gives p0000.jpg, which is the file just saved, so only the others are copied
            // from it.
            if (i > 0)
                QFile::copy(first, f);
            files << f;
            ComPtr<IOrvelaPicture> pic = album->GetPictures()->Add(0);
            pic->SetImage(f, QStringLiteral("{b96b3cae-0728-11d3-9d7b-0000f81ef32e}"), WordFalse, WordFalse);
            pic->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Picture %1").arg(i)));
            // Each picture gets its own position: latitudes run from 47.0 to 47.0999, longitudes
            // from 11.0 to 11.0999.
            pic->SetAttribute(QStringLiteral("GPS_Latitude"), Variant(47.0 + i * 1e-4));
            pic->SetAttribute(QStringLiteral("GPS_Longitude"), Variant(11.0 + i * 1e-4));
            // Themes go round by index: Sea gets 334 pictures (0, 3, ... 999), Hills and Town 333
            // each.
            pic->GetTagIds()->Add(themes[i % 3]->GetId());
            loader->Files[pic->GetId()] = f;
        }
    }
};

BenchAlbum& Album()
{
    static BenchAlbum album;
    return album;
}

// Mode 0 keeps the format, size and folder settings as they are after Open, 1 sets JPEG with a
// size limit, 2 changes only the folder choice.
void RunExport(benchmark::State& State, int Mode)
{
    // Fetched before the loop, so that the first benchmark to run does not time the album's
    // construction.
    BenchAlbum& a = Album();
    for (auto _ : State) {
        QTemporaryDir out;
        TExportPicsLogic logic;
        logic.Database = a.album;
        logic.Open(out.path());
        logic.PictureChoice = epcAll;
        if (Mode == 1) {
            const QStringList texts = logic.FormatTexts();
            // The format is found by its file pattern, not by a fixed index; if several texts
            // match, the last one stays selected.
            for (int i = 0; i < texts.size(); ++i)
                if (texts[i].contains(QStringLiteral("*.jpg")))
                    logic.SelectFormatCombo(i);
            logic.SetQuality(80);
            logic.MaxSize = {true, 1024, 1024};
        }
        if (Mode == 2)
            logic.FolderChoice = efcThemes;
        ExecutePictureExport(logic, a.loader.Get(), nullptr, false);
    }
    // The total is divided by the elapsed time: 1,000 pictures in one iteration of 4 s show as 250
    // pictures/s.
    State.counters["pictures/s"] = benchmark::Counter(double(Pictures) * double(State.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportNoChangeWithGps(benchmark::State& State) { RunExport(State, 0); }
void BM_ExportJpeg1024q80(benchmark::State& State) { RunExport(State, 1); }
void BM_ExportIntoThemeFolders(benchmark::State& State) { RunExport(State, 2); }

// The reference: vipsthumbnail for the resize, then exiftool writing the positions.
void BM_VipsThumbnailAndExiftool(benchmark::State& State)
{
    BenchAlbum& a = Album();
    // Checked before the loop, so a missing tool gives an error and not a very short time.
    if (QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        State.SkipWithError("vipsthumbnail or exiftool missing");
        return;
    }
    for (auto _ : State) {
        QTemporaryDir out;
        // vipsthumbnail puts each input's base name in place of %s, so p0000.jpg keeps its name in
        // the output folder; it keeps the proportions, so 2048 x 1536 becomes 1024 x 768.
        QStringList args{QStringLiteral("-s"), QStringLiteral("1024x1024"), QStringLiteral("-o"),
                         out.path() + QStringLiteral("/%s.jpg[Q=80]")};
        args << a.files;
        QProcess vips;
        vips.start(QStringLiteral("vipsthumbnail"), args);
        // exiftool works on the finished thumbnails, so the resize has to end first; -1 waits
        // without a time limit.
        vips.waitForFinished(-1);
        QProcess exif;
        // Given the folder, a single process handles all the thumbnails and writes the same
        // position into each, unlike the album's pictures, whose positions differ.
        exif.start(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                QStringLiteral("-GPSLatitude=47.1"), QStringLiteral("-GPSLatitudeRef=N"),
                                                QStringLiteral("-GPSLongitude=11.1"), QStringLiteral("-GPSLongitudeRef=E"),
                                                out.path()});
        exif.waitForFinished(-1);
    }
    State.counters["pictures/s"] = benchmark::Counter(double(Pictures) * double(State.iterations()), benchmark::Counter::kIsRate);
}

// Real time is used because CPU time of the main thread would leave out work done in child
// processes, as in the reference run.
BENCHMARK(BM_ExportNoChangeWithGps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportJpeg1024q80)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExportIntoThemeFolders)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_VipsThumbnailAndExiftool)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
