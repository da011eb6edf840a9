// The album transfer between two local albums: CopyCompleteAlbum of a generated album
// (FOTARIUM_TRANSFER_PICTURES pictures, default 20,000, without image files; 500 categories
// in the four trees; 50 raster maps with one picture each, 10 of them private maps of
// projects; 20 presentations of 50 items), and the export dialog's GetSelection for 2,000
// selected pictures. Runs with QT_QPA_PLATFORM=offscreen (set here when missing).

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/import/AlbumTransferDlg.h"
#include "common/maps/description/KartivaMapDocument.h"
#include "common/maps/reader/KartivaMapReader.h"
#include "controls/dialogs/Progress.h"
#include "model/DialogService.h"
#include "model/OrvelaLists.h"
#include "model/OrvelaWriteBatch.h"
#include "model/widgets/tests/LocalAlbumModule.h"

#include "BenchApplication.h"
#include "platform/com/ComServ.h"
#include "platform/com/ModuleLoader.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <type_traits>

namespace {

// Generates one source album and times two operations on it: a complete copy into a new album, and
// collecting the selection for up to 2,000 pictures. Both benchmarks reach the album through
// Albums(), which builds it on the first call, before the timed loops. The constructor first
// points the environment at temporary folders, then registers the modules, and only then creates
// and fills the source. The copy gets a progress object without a window.
class TQuietProgress : public TProgress {
public:
    TQuietProgress() : TProgress(nullptr, TWithoutWindow{}) {}
    bool StepIt(int) override { return true; }
};

struct BenchAlbums {
    QTemporaryDir registry, home, dir;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    ComPtr<IOrvelaDatabase> source;
    std::vector<int> pictureIds;
    std::vector<std::unique_ptr<TModuleLibrary>> components;
    // Numbers the target files. Since the fixture lives for the whole run, each copy gets a file
    // name not used before.
    int next = 0;

    // The map library, the raster module and the GPS library in the bench's registry.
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
        // The same identifier that AddMap writes into every map description, so the two places
        // must change together.
        reg.WriteString(QStringLiteral("GUID"), QString::fromLatin1(SRasterMapModuleId));
        reg.WriteString(QStringLiteral("ProgID"), QStringLiteral("KartivaMapRaster.MapModuleRaster"));
        reg.CloseKey();
        InstallRasterSizeReader();
    }
    // Draws a PNG into the map's own files folder, describes it in XML, hands both to the map, and
    // then completes and unlocks it. The returned id is what the projects refer to later.
    int AddMap(int Index)
    {
        ComPtr<IOrvelaMap> map = source->GetMaps()->Add();
        const QString folder = map->GetFilesFolder();
        // QImage::save does not create folders, so the folder must exist before the PNG is
        // written.
        QDir().mkpath(folder);
        const QString png = folder + QStringLiteral("map%1.png").arg(Index);
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(qRgb(Index, 100, 200));
        image.save(png, "PNG");
        const ComPtr<IXMLKartivaMap> d = NewKartivaMap();
        d->Set_GUID(QString::fromLatin1(SRasterMapModuleId));
        d->Set_Name(QStringLiteral("Map %1").arg(Index));
        d->Set_Directory(folder);
        AddMapFileToDescription(d.Get(), png);
        ComPtr<TOrvelaStringList> files = TOrvelaStringList::Create();
        files->Add(png);
        map->SetMapFile(QString(), d->GetXML(), files.Get());
        // True for 0, 5, 10 up to 45, which makes ten private maps. The project tree below picks
        // its maps by the same step of five.
        map->SetOption(QStringLiteral("PrivateUse"), Variant(Index % 5 == 0));
        map->Complete();
        map->Unlock();
        return map->GetId();
    }

    // Creates the album file and opens it at once, so each call needs a name not yet used in the
    // folder.
    ComPtr<IOrvelaDatabase> Open(const QString& Name)
    {
        const QString file = dir.filePath(Name);
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        QString message;
        return GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
    }

    BenchAlbums()
    {
        BenchApplication("bench_albumtransfer");
        // Set before the registrations below, so that they run with the temporary registry and
        // home folders.
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        RegisterMapComponents();
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        source = Open(QStringLiteral("Source.ova"));
        // qEnvironmentVariableIntValue gives 0 for an unset or non-numeric variable, so these fall
        // back to 20,000, as do zero and negative values.
        const int pictures = qEnvironmentVariableIntValue("FOTARIUM_TRANSFER_PICTURES") > 0
                                 ? qEnvironmentVariableIntValue("FOTARIUM_TRANSFER_PICTURES")
                                 : 20000;
        source->BeginUpdate();
        // Filled in one store transaction; the copy makes its own batches.
        ComPtr<IOrvelaWriteBatch> batch = source.As<IOrvelaWriteBatch>();
        // The write batch is optional: where the album does not offer the interface, the pointer
        // is null and the filling goes on without it.
        if (batch)
            batch->BeginWriteBatch();
        // The maps come before the trees because the projects store their ids.
        std::vector<int> mapIds;
        for (int m = 0; m < 50; ++m)
            mapIds.push_back(AddMap(m));
        // 125 categories per kind: 25 at the top with four children each.
        std::vector<int> folders, themes;
        // Generic because the four collections have different types. Ids receives only the
        // children, 100 per tree, so pictures are never put into a top category; null means that
        // the ids are not needed.
        auto tree = [&](auto Collection, std::vector<int>* Ids) {
            for (int t = 0; t < 25; ++t) {
                auto top = Collection->AddNamed(QStringLiteral("Top %1").arg(t));
                // GetMapIds is used for projects alone. With if constexpr the branch is dropped
                // for the other types, which therefore need no such method. Project 3 gets
                // mapIds[15], for example.
                if constexpr (std::is_same_v<decltype(top), ComPtr<IOrvelaProject>>) {
                    // Every fifth map is private to a project.
                    if (t < 10)
                        top->GetMapIds()->Add(mapIds[size_t(t) * 5]);
                }
                top->Unlock();
                for (int c = 0; c < 4; ++c) {
                    auto child = Collection->AddNamed(QStringLiteral("Child %1.%2").arg(t).arg(c));
                    child->SetParent(top.Get());
                    child->Unlock();
                    if (Ids)
                        Ids->push_back(child->GetId());
                }
            }
        };
        tree(source->GetFolders(), &folders);
        tree(source->GetTags(), &themes);
        tree(source->GetRoutes(), nullptr);
        tree(source->GetProjects(), nullptr);
        ComPtr<IOrvelaPictures> all = source->GetPictures();
        for (int i = 0; i < pictures; ++i) {
            ComPtr<IOrvelaPicture> p = all->Add(0);
            p->SetFolderId(folders[size_t(i) % folders.size()]);
            // 7 and 100 share no factor, so the themes are all used, but in another order than the
            // folders: picture 3 goes to folder 3 and theme 21.
            p->GetTagIds()->Add(themes[size_t(i * 7) % themes.size()]);
            p->SetAttribute(QStringLiteral("Title"), Variant(QStringLiteral("Picture %1").arg(i)));
            p->Complete();
            p->Unlock();
            pictureIds.push_back(p->GetId());
        }
        for (int s = 0; s < 20; ++s) {
            ComPtr<IOrvelaComposition> c = source->GetCompositions()->AddNamed(QStringLiteral("Show %1").arg(s));
            // This entry and the 49 pictures below make the 50 items. The modulo wraps around when
            // the album has fewer than 980 pictures.
            c->AddItem(-1);
            for (int i = 0; i < 49; ++i)
                c->AddItem(pictureIds[size_t(s * 49 + i) % pictureIds.size()]);
            c->Unlock();
        }
        // Ended in reverse order of the start: the batch lies inside the update.
        if (batch)
            batch->EndWriteBatch();
        source->EndUpdate();
    }
};

BenchAlbums& Albums()
{
    static BenchAlbums albums;
    return albums;
}

void BM_CopyCompleteAlbum(benchmark::State& State)
{
    BenchAlbums& a = Albums();
    for (auto _ : State) {
        // Creating and opening the target is timed together with the copy; counting its maps and
        // closing it are not.
        ComPtr<IOrvelaDatabase> target = a.Open(QStringLiteral("Target%1.ova").arg(a.next++));
        TAlbumTransferEngine engine;
        TQuietProgress progress;
        benchmark::DoNotOptimize(engine.CopyComplete(a.source.Get(), target.Get(), 0x1F, &progress));
        State.PauseTiming();
        ComPtr<IOrvelaMaps> maps = target->GetMaps()->Clone(false);
        maps->GetFilter()->Clear();
        int copiedMaps = 0;
        for (ComPtr<IOrvelaMap> m = maps->First(); m; m = maps->Next())
            ++copiedMaps;
        State.counters["maps"] = copiedMaps;
        // Releases the cloned collection before its album is closed.
        maps.Reset();
        GetDBServer()->CloseAlbum(target.Get());
        State.ResumeTiming();
    }
    State.counters["pictures"] = double(a.pictureIds.size());
}
BENCHMARK(BM_CopyCompleteAlbum)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GetSelection(benchmark::State& State)
{
    BenchAlbums& a = Albums();
    TAlbumTransferDlgLogic logic(false);
    logic.Own = a.source;
    logic.Choice = TAlbumTransferDlgLogic::chSelectedPictures;
    // The minimum keeps the end iterator in range when the album was generated with fewer than
    // 2,000 pictures.
    const std::vector<int> chosen(a.pictureIds.begin(), a.pictureIds.begin() + std::min<size_t>(2000, a.pictureIds.size()));
    for (auto _ : State) {
        TAlbumTransferSelection s;
        logic.GetSelection(&chosen, s);
        benchmark::DoNotOptimize(s.Pictures.Count());
    }
}
BENCHMARK(BM_GetSelection)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
