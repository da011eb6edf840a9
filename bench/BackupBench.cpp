// The album backup into 650 MB volumes, stored and deflated, on one core and on all, and
// its restore, beside dar on the same files (dar -s, with and without -z at our deflate
// level; dar -x for the restore). The album: camera JPEGs (12 megapixels, about 3.8 MB
// each) until FOTARIUM_BACKUP_MB megabytes (default 5000), and a relative raster map of
// FOTARIUM_BACKUP_TILES tiles (default 2000, 256 x 256 PNGs); FOTARIUM_BACKUP_VOLUME_MB
// sets the volume size (default 650, in MiB as the backup dialog's size list and dar's M).
// FOTARIUM_BACKUP_JPEGS names a folder that keeps the JPEGs between runs. Disk: the album,
// a set and a restored album at a time in TMPDIR (about three times the album's size).
//
// Every row checks its output outside the timing: our sets are restored into a new album
// and every picture and tile compared by SHA-256 with the source; dar's archives are tested
// with dar -t and its extraction compared in the same way. Peak RSS: ours the process's
// high-water mark reset before the run, dar's from GNU time.

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "kartiva/mapintf/KartivaMap_TLB.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaWriteBatch.h"
#include "model/widgets/tests/LocalAlbumModule.h"
#include "modules/backup/Backup.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"
#include "platform/imaging/Imaging.h"
#include "platform/registry/Registry.h"

#include "BenchApplication.h"
#include "MadeJpegs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <stdexcept>

extern char** environ;

namespace {

int EnvInt(const char* Name, int Default)
{
    const int v = qEnvironmentVariableIntValue(Name);
    return v > 0 ? v : Default;
}

QByteArray Sha(const QString& File)
{
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("missing ") + File.toUtf8();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

double StatusMiB(const char* Key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(Key))
            return line.mid(int(qstrlen(Key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The peak RSS of this process from here on: the high-water mark reset to the present
// RSS (the album, Qt and the libraries; the run's own memory is the peak above it).
double BaseMiB = 0;
void ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
    BaseMiB = StatusMiB("VmRSS:");
}
double PeakMiB(benchmark::State& State)
{
    State.counters["base_MiB"] = BaseMiB;
    return StatusMiB("VmHWM:");
}

// Runs a program to its end under GNU time (whose small process forks it, so that the peak
// is the program's own and not ours from before its exec); its exit code and peak RSS.
int Run(const QStringList& Args, double* PeakMiBOut = nullptr)
{
    QTemporaryDir temp;
    const QString report = temp.filePath(QStringLiteral("rss"));
    QStringList all{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%M"),
                    QStringLiteral("-o"), report};
    all << Args;
    std::vector<QByteArray> bytes;
    for (const QString& a : all)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start /usr/bin/time");
    int status = 0;
    waitpid(pid, &status, 0);
    if (PeakMiBOut) {
        QFile f(report);
        f.open(QIODevice::ReadOnly);
        // The last line: before it GNU time notes a non-zero exit.
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        *PeakMiBOut = lines.last().toDouble() / 1024.0;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The calling thread (and the threads it starts) on one processor for its lifetime.
class TOneCore {
public:
    explicit TOneCore(bool Active)
    {
        if (!Active)
            return;
        sched_getaffinity(0, sizeof(saved_), &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &saved_)) {
                CPU_SET(c, &one);
                break;
            }
        sched_setaffinity(0, sizeof(one), &one);
        active_ = true;
    }
    ~TOneCore()
    {
        if (active_)
            sched_setaffinity(0, sizeof(saved_), &saved_);
    }

private:
    cpu_set_t saved_{};
    bool active_ = false;
};

struct TBackupBenchAlbum {
    QTemporaryDir registry, home, dir, jpegTemp;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    std::vector<std::unique_ptr<TModuleLibrary>> components;
    ComPtr<IOrvelaDatabase> source;
    // The backed-up files: by picture identifier, and the tiles by name; their root for dar.
    std::map<Guid, QByteArray> pictures;
    std::map<QString, QByteArray> tiles;
    QString root;
    QStringList relative; // the same files under root, for dar's include list
    int64_t bytes = 0;
    int64_t volumeSize = 0;
    int next = 0;

    void RegisterMapComponents()
    {
        for (const char* path : {BENCH_KARTIVAGPS, BENCH_KARTIVAMAP, BENCH_KARTIVAMAPRASTER}) {
            components.push_back(std::make_unique<TModuleLibrary>(QString::fromUtf8(path)));
            auto Register = reinterpret_cast<TDllRegisterServer>(components.back()->RequireProc("DllRegisterServer"));
            if (FAILED(Register()))
                throw Exception(QStringLiteral("cannot register %1").arg(QLatin1String(path)));
        }
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey(QStringLiteral("\\SOFTWARE\\Brevan\\Kartiva\\MapModules\\Raster"), true);
        reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        reg.CloseKey();
        InstallRasterSizeReader();
    }

    ComPtr<IOrvelaDatabase> New(const QString& Name)
    {
        const QString file = dir.filePath(Name);
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        ComPtr<IOrvelaDatabase> db =
            GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
        if (!db)
            throw Exception(QStringLiteral("cannot open %1: %2").arg(file, message));
        return db;
    }

    // JPEGs of 12 megapixels, eight to a plasma picture, until Bytes are reached.
    QStringList Jpegs(int64_t Bytes)
    {
        QString folder = qEnvironmentVariable("FOTARIUM_BACKUP_JPEGS");
        if (folder.isEmpty())
            folder = jpegTemp.path();
        QDir().mkpath(folder);
        auto have = [&](QStringList& Files) {
            Files.clear();
            int64_t sum = 0;
            for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
                if (sum >= Bytes)
                    break;
                Files << f.absoluteFilePath();
                sum += f.size();
            }
            return sum;
        };
        QStringList files;
        for (int batch = int(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size() / 8);
             have(files) < Bytes; ++batch)
            MakeJpegs(folder, batch + 1, 8, [](int) { return QStringLiteral("4000x3000"); },
                      [batch](int i) { return QStringLiteral("IMG_%1.jpg").arg(batch * 8 + i, 5, 10, QLatin1Char('0')); });
        return files;
    }

    // A relative raster map of Count tiles: smooth colour with noise, as aerial tiles.
    void AddTiledMap(int Count)
    {
        ComPtr<IOrvelaMap> map = source->GetMaps()->Add();
        const QString folder = map->GetFilesFolder();
        QDir().mkpath(folder);
        const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
        d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        d->Set_Name(QStringLiteral("Kacheln"));
        d->Set_Directory(folder);
        ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
        QRandomGenerator random(92);
        for (int t = 0; t < Count; ++t) {
            QImage image(256, 256, QImage::Format_RGB32);
            for (int y = 0; y < 256; ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < 256; ++x) {
                    const int n = int(random.bounded(24));
                    line[x] = qRgb((x + t * 7) % 200 + n, (y + t * 3) % 200 + n, (x + y) % 150 + n);
                }
            }
            const QString png = folder + QStringLiteral("tile_%1_%2.png").arg(t / 50).arg(t % 50);
            if (!image.save(png, "PNG"))
                throw Exception(QStringLiteral("cannot write %1").arg(png));
            AddMapFileToDescription(d.Get(), png);
            files->Add(png);
            tiles[QFileInfo(png).fileName()] = Sha(png);
            relative << png;
            bytes += QFileInfo(png).size();
        }
        map->SetMapFile(QString(), d->GetXML(), files.Get());
        map->Complete();
        map->Unlock();
    }

    TBackupBenchAlbum()
    {
        BenchApplication("bench_backup");
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        RegisterMapComponents();
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        volumeSize = int64_t(EnvInt("FOTARIUM_BACKUP_VOLUME_MB", 650)) * 1024 * 1024;
        const QStringList jpegs = Jpegs(int64_t(EnvInt("FOTARIUM_BACKUP_MB", 5000)) * 1000000);

        source = New(QStringLiteral("Quelle.ova"));
        source->BeginUpdate();
        ComPtr<IOrvelaWriteBatch> batch = source.As<IOrvelaWriteBatch>();
        if (batch)
            batch->BeginWriteBatch();
        ComPtr<IOrvelaFolder> folder = source->GetFolders()->AddNamed(QStringLiteral("Kamera"));
        folder->Unlock();
        for (const QString& jpeg : jpegs) {
            ComPtr<IOrvelaPicture> p = source->GetPictures()->Add(picSingle);
            p->SetImage(jpeg, platform::imaging::ImageFormatJPEG.ToString(), WordTrue, WordFalse);
            p->SetAttribute(QStringLiteral("Title"), Variant(QFileInfo(jpeg).completeBaseName()));
            p->SetFolderId(folder->GetId());
            p->Complete();
            p->Unlock();
            const QString file = p->GetImageFileNoPrompt();
            pictures[p->GetIdentifier()] = Sha(file);
            relative << file;
            bytes += QFileInfo(file).size();
        }
        AddTiledMap(EnvInt("FOTARIUM_BACKUP_TILES", 2000));
        if (batch)
            batch->EndWriteBatch();
        source->EndUpdate();
        // The album holds its copies; JPEGs of no cache folder need no disk space any more.
        if (qEnvironmentVariableIsEmpty("FOTARIUM_BACKUP_JPEGS"))
            jpegTemp.remove();
        // dar takes the same files, named relative to the album's folder.
        root = QFileInfo(source->GetFileName()).absolutePath();
        for (QString& f : relative)
            f = QDir(root).relativeFilePath(f);
    }

    QString NewSetFolder()
    {
        const QString folder = dir.filePath(QStringLiteral("set%1").arg(next++));
        QDir().mkpath(folder);
        return folder;
    }

    // Our set restored into a new album and compared file by file; the album removed again.
    void CheckRestore(const QString& Set, benchmark::State& State, bool Timed = false)
    {
        ComPtr<IOrvelaDatabase> target = New(QStringLiteral("Ziel%1.ova").arg(next++));
        const QString targetFolder = QFileInfo(target->GetFileName()).absolutePath() + u'/' +
                                     QFileInfo(target->GetFileName()).completeBaseName() +
                                     QStringLiteral("-Fotoalbum-Dateien");
        {
            TBackupStreamReader reader(Set);
            TBackup b(target.Get());
            if (Timed) {
                ResetPeak();
                State.ResumeTiming();
            }
            const bool done = b.Restore(omOverwriteAll, &reader, nullptr);
            if (Timed) {
                State.PauseTiming();
                State.counters["peak_MiB"] = PeakMiB(State);
            }
            if (!done)
                State.SkipWithError("restore cancelled");
        }
        int same = 0, seen = 0;
        ComPtr<IOrvelaPictures> all = target->GetPictures()->Clone(WordFalse);
        all->GetFilter()->Clear();
        for (ComPtr<IOrvelaPicture> p = all->First(); p; p = all->Next()) {
            ++seen;
            auto it = pictures.find(p->GetIdentifier());
            same += it != pictures.end() && it->second == Sha(p->GetImageFileNoPrompt());
        }
        int sameTiles = 0, seenTiles = 0;
        ComPtr<IOrvelaMaps> maps = target->GetMaps()->Clone(WordFalse);
        maps->GetFilter()->Clear();
        for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next()) {
            QDirIterator it(m->GetFilesFolder(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                ++seenTiles;
                auto t = tiles.find(QFileInfo(f).fileName());
                sameTiles += t != tiles.end() && t->second == Sha(f);
            }
        }
        maps.Reset();
        all.Reset();
        GetDBServer()->CloseAlbum(target.Get());
        target.Reset();
        QDir(targetFolder).removeRecursively();
        if (same != int(pictures.size()) || seen != same || sameTiles != int(tiles.size()) || seenTiles != sameTiles)
            State.SkipWithError(QStringLiteral("restored %1 of %2 pictures (%3 seen), %4 of %5 tiles (%6 seen)")
                                    .arg(same)
                                    .arg(pictures.size())
                                    .arg(seen)
                                    .arg(sameTiles)
                                    .arg(tiles.size())
                                    .arg(seenTiles)
                                    .toStdString()
                                    .c_str());
    }

    // dar's extraction in Folder compared with the album's files.
    bool SameFiles(const QString& Folder)
    {
        int same = 0;
        for (const QString& r : relative)
            same += Sha(QDir(root).filePath(r)) == Sha(QDir(Folder).filePath(r));
        return same == relative.size();
    }

    QString IncludeList()
    {
        const QString list = dir.filePath(QStringLiteral("dar-files.txt"));
        QFile f(list);
        if (!f.exists()) {
            f.open(QIODevice::WriteOnly);
            f.write(relative.join(u'\n').toLocal8Bit() + '\n');
        }
        return list;
    }

    QStringList DarCreate(const QString& Base, bool Compress)
    {
        QStringList args{QStringLiteral("dar"), QStringLiteral("-Q"), QStringLiteral("-N"), QStringLiteral("-c"), Base,
                         QStringLiteral("-R"), root, QStringLiteral("-["), IncludeList(),
                         QStringLiteral("-s"), QStringLiteral("%1M").arg(volumeSize / (1024 * 1024))};
        // Our deflate level (zlib's default).
        if (Compress)
            args << QStringLiteral("-zgzip:6");
        return args;
    }
};

TBackupBenchAlbum& Album()
{
    static TBackupBenchAlbum album;
    return album;
}

void Throughput(benchmark::State& State, int64_t Bytes)
{
    State.SetBytesProcessed(int64_t(State.iterations()) * Bytes);
    State.counters["MB"] = double(Bytes) / 1e6;
}

int64_t FolderBytes(const QString& Folder, int* Files = nullptr)
{
    int64_t sum = 0;
    int n = 0;
    for (const QFileInfo& f : QDir(Folder).entryInfoList(QDir::Files)) {
        sum += f.size();
        ++n;
    }
    if (Files)
        *Files = n;
    return sum;
}

// Args: compress (0, 1), one core (1) or all (0).
void BM_Backup(benchmark::State& State)
{
    TBackupBenchAlbum& a = Album();
    const bool compress = State.range(0) != 0;
    const bool oneCore = State.range(1) != 0;
    for (auto _ : State) {
        const QString folder = a.NewSetFolder();
        const QString set = folder + QStringLiteral("/backup.ovb");
        {
            TOneCore core(oneCore);
            State.counters["threads"] = QThread::idealThreadCount();
            ResetPeak();
            TBackupStreamWriter writer(set, compress, a.volumeSize);
            TBackup b(a.source.Get());
            if (!b.Backup(bmFull, &writer, nullptr))
                State.SkipWithError("backup cancelled");
            writer.Close();
            State.counters["peak_MiB"] = PeakMiB(State);
        }
        State.PauseTiming();
        int volumes = 0;
        State.counters["set_MB"] = double(FolderBytes(folder, &volumes)) / 1e6;
        State.counters["volumes"] = volumes;
        a.CheckRestore(set, State);
        QDir(folder).removeRecursively();
        State.ResumeTiming();
    }
    Throughput(State, a.bytes);
}
BENCHMARK(BM_Backup)
    ->ArgNames({"compress", "onecore"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// Args as BM_Backup's. Debian's dar is built without its threads library: one thread
// either way, the second row only unpinned.
void BM_PeerDar(benchmark::State& State)
{
    TBackupBenchAlbum& a = Album();
    const bool compress = State.range(0) != 0;
    for (auto _ : State) {
        const QString folder = a.NewSetFolder();
        const QString base = folder + QStringLiteral("/backup");
        double peak = 0;
        int rc = 0;
        {
            TOneCore core(State.range(1) != 0);
            rc = Run(a.DarCreate(base, compress), &peak);
        }
        if (rc != 0)
            State.SkipWithError("dar -c failed");
        State.counters["peak_MiB"] = peak;
        State.PauseTiming();
        int volumes = 0;
        State.counters["set_MB"] = double(FolderBytes(folder, &volumes)) / 1e6;
        State.counters["volumes"] = volumes;
        if (Run({QStringLiteral("dar"), QStringLiteral("-Q"), QStringLiteral("-N"), QStringLiteral("-t"), base}) != 0)
            State.SkipWithError("dar -t failed");
        QDir(folder).removeRecursively();
        State.ResumeTiming();
    }
    Throughput(State, a.bytes);
}
BENCHMARK(BM_PeerDar)
    ->ArgNames({"compress", "onecore"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The restore of a deflated set into a new album (the timing and peak cover the restore
// run alone), compared file by file. More work than dar -x: the album takes every picture
// over and makes its thumbnail; BM_ReadSet is the part dar does too.
void BM_Restore(benchmark::State& State)
{
    TBackupBenchAlbum& a = Album();
    const QString folder = a.NewSetFolder();
    const QString set = folder + QStringLiteral("/backup.ovb");
    {
        TBackupStreamWriter writer(set, true, a.volumeSize);
        TBackup(a.source.Get()).Backup(bmFull, &writer, nullptr);
        writer.Close();
    }
    for (auto _ : State) {
        State.PauseTiming();
        a.CheckRestore(set, State, true);
        State.ResumeTiming();
    }
    QDir(folder).removeRecursively();
    Throughput(State, a.bytes);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The same work as dar -x: the deflated set read through, every file inflated into a
// folder (the restore's first pass, without the album), compared file by file.
void BM_ReadSet(benchmark::State& State)
{
    TBackupBenchAlbum& a = Album();
    const QString folder = a.NewSetFolder();
    const QString set = folder + QStringLiteral("/backup.ovb");
    {
        TBackupStreamWriter writer(set, true, a.volumeSize);
        TBackup(a.source.Get()).Backup(bmFull, &writer, nullptr);
        writer.Close();
    }
    for (auto _ : State) {
        const QString out = a.NewSetFolder();
        ResetPeak();
        TBackupSetContents contents;
        {
            TBackupStreamReader reader(set);
            if (!ReadBackupSet(reader, out + u'/', nullptr, contents))
                State.SkipWithError("read cancelled");
        }
        State.counters["peak_MiB"] = PeakMiB(State);
        State.PauseTiming();
        size_t same = 0, sameTiles = 0;
        for (size_t i = 0; i < contents.PictureFiles.size() && i < contents.Data.Pictures.size(); ++i) {
            auto it = a.pictures.find(contents.Data.Pictures[i].Identifier);
            same += it != a.pictures.end() && it->second == Sha(contents.PictureFiles[i][1]);
        }
        for (const auto& files : contents.MapFiles)
            for (const TMapFileEntry& e : files) {
                auto t = a.tiles.find(QFileInfo(e.Path).fileName());
                sameTiles += t != a.tiles.end() && t->second == Sha(e.Extracted);
            }
        if (same != a.pictures.size() || sameTiles != a.tiles.size())
            State.SkipWithError("the set read back other files");
        QDir(out).removeRecursively();
        State.ResumeTiming();
    }
    QDir(folder).removeRecursively();
    Throughput(State, a.bytes);
}
BENCHMARK(BM_ReadSet)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_PeerDarExtract(benchmark::State& State)
{
    TBackupBenchAlbum& a = Album();
    const QString folder = a.NewSetFolder();
    const QString base = folder + QStringLiteral("/backup");
    if (Run(a.DarCreate(base, true)) != 0)
        State.SkipWithError("dar -c failed");
    for (auto _ : State) {
        const QString out = a.NewSetFolder();
        double peak = 0;
        if (Run({QStringLiteral("dar"), QStringLiteral("-Q"), QStringLiteral("-N"), QStringLiteral("-x"), base,
                 QStringLiteral("-R"), out},
                &peak) != 0)
            State.SkipWithError("dar -x failed");
        State.counters["peak_MiB"] = peak;
        State.PauseTiming();
        if (!a.SameFiles(out))
            State.SkipWithError("dar -x gave other files");
        QDir(out).removeRecursively();
        State.ResumeTiming();
    }
    QDir(folder).removeRecursively();
    Throughput(State, a.bytes);
}
BENCHMARK(BM_PeerDarExtract)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
