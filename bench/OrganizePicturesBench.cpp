// The album window over a local album of 10,000 pictures: all of them marked and moved to
// the recycle bin, and a theme assigned to all of them, each as one undo step. Reports the
// time and the size of the undo entry (the bytes it takes once it is swapped out).
// Runs with QT_QPA_PLATFORM=offscreen (set here when missing).

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/CategoryOps.h"
#include "app/ui/AlbumForm.h"
#include "app/ui/AlbumOrganize.h"
#include "app/ui/MainForm.h"
#include "controls/views/ThumbView.h"
#include "model/DialogService.h"
#include "platform/registry/Registry.h"
#include "platform/rtl/BuildInfo.h"
#include "platform/sql/SqlQuery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace {

constexpr int PictureCount = 10000;

void StartApplication()
{
    static int argc = 1;
    static char name[] = "bench_organizepictures";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
}

// The registry, home and dialogs of the benchmark, with the local module registered.
struct TOrganizeBenchHost {
    QTemporaryDir registry, home, albums;
    TScriptedDialogService dialogs;
    TScopedDialogService installed{&dialogs};
    TOrganizeBenchHost()
    {
        StartApplication();
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral(".config")).toLocal8Bit());
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.OpenKey(SDatabasesKey + QStringLiteral("\\Nexus"), true);
        reg.WriteString(QString(), QStringLiteral("Photoalbum"));
        reg.WriteString(QStringLiteral("Module"), platform::buildinfo::BinDir() + QStringLiteral("/" BENCH_LOCAL_MODULE));
        reg.WriteString(QStringLiteral("Filter"), QStringLiteral("*.ova"));
        reg.WriteString(QStringLiteral("TypeKey"), QStringLiteral("NEXUS"));
        reg.WriteInteger(QStringLiteral("Timeout"), 0);
        reg.CloseKey();
    }
};

TOrganizeBenchHost& BenchHost()
{
    static TOrganizeBenchHost host;
    return host;
}

// A new album of PictureCount pictures (records only) and one theme.
QString NewAlbum(int Round)
{
    const QString file = QDir(BenchHost().albums.path()).filePath(QStringLiteral("Ordnen%1.ova").arg(Round));
    GetDBServer()->CreateAlbum(0, file, GetClient().Get());
    const QFileInfo info(file);
    const QString folder =
        info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-Fotoalbum-Dateien/Datenbank/");
    auto db = platform::sql::Database::Open(folder + QStringLiteral("Album.db"), {});
    platform::sql::Transaction t(*db);
    platform::sql::Query pic(*db, QStringLiteral("INSERT INTO Pictures (UUID, PicType, Title, PicDate, ImageRel, "
                                                 "ImageFile) VALUES (:uuid, 0, :title, :date, 1, :file)"));
    pic.Prepare();
    for (int i = 0; i < PictureCount; ++i) {
        pic.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
        pic.Bind(QStringLiteral("title"), QStringLiteral("Bild %1").arg(i));
        pic.Bind(QStringLiteral("date"), 44000.0 + i * 0.01);
        pic.Bind(QStringLiteral("file"), QStringLiteral("B%1.JPG").arg(i));
        pic.ExecSQL();
    }
    t.Commit();
    return file;
}

// The bytes of the process's swap files (open and unlinked), where the undo stacks keep
// the entries below their tops.
qint64 SwapBytes()
{
    qint64 total = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        struct stat st {};
        if (target.contains(QStringLiteral("/kor")) && ::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0)
            total += st.st_size;
    }
    return total;
}

// Assigns one theme to every picture.
class TAssignTheme : public IOrganizeDialogs {
public:
    bool DeletePictures(uint8_t, uint8_t, TRemovalModes, uint8_t&) override { return true; }
    bool OrganizePictures(QWidget*, IOrvelaDatabase*, TOrganizeAssignment& State) override
    {
        State.ThemesAll.insert(ThemeId);
        return true;
    }
    bool CategoryProperties(QWidget*, IOrvelaDatabase*, uint8_t, uint8_t, IUnknown*) override { return false; }
    void EditRights(QWidget*, IOrvelaDatabase*, IOrvelaTrustees*, IOrvelaTrustees*) override {}
    bool SelectCategory(QWidget*, IOrvelaDatabase*, const TCategoryNodeData&, TCategoryNodeData&) override
    {
        return false;
    }
    int ThemeId = 0;
};

void BM_OrganizeAllPictures(benchmark::State& state)
{
    const bool assign = state.range(0) != 0;
    int round = 0;
    qint64 undoBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString file = NewAlbum(++round + (assign ? 100 : 0));
        TMainForm main{QStringList()};
        main.resize(1600, 1000);
        main.show();
        QCoreApplication::processEvents();
        main.Logic().OpenAlbum(file, false);
        TAlbumForm* form = main.ActiveAlbumForm();
        if (!form || form->FThumbView->GetCount() != PictureCount) {
            state.SkipWithError("the album did not open with all its pictures");
            return;
        }
        IAlbumThumbnails& thumbs = form->ThumbView();
        for (int i = 0; i < thumbs.GetCount(); ++i)
            thumbs.SetMarked(i, true);
        TAssignTheme dialogs;
        dialogs.ThemeId = CreateCategory(form->AlbumDatabase(), 1, 0).Id;
        IOrganizeDialogs* previous = SetOrganizeDialogs(&dialogs);
        const QString id = form->AlbumDatabase()->GetIdentifier();
        const int steps = GetUndo()->GetUndoCount(id);
        state.ResumeTiming();
        if (assign)
            form->Organize().Assignment.AssignPictures(1);
        else
            form->Organize().Removal.RemovePictures(2, 0, true);
        state.PauseTiming();
        SetOrganizeDialogs(previous);
        if (GetUndo()->GetUndoCount(id) != steps + 1)
            state.SkipWithError("not one undo step");
        // One more step swaps the entry out; the swap file grows by its size.
        const qint64 before = SwapBytes();
        CreateCategory(form->AlbumDatabase(), 1, 0);
        undoBytes = SwapBytes() - before;
        main.close();
        state.ResumeTiming();
    }
    state.counters["undo_bytes"] = double(undoBytes);
    state.SetItemsProcessed(state.iterations() * PictureCount);
}
BENCHMARK(BM_OrganizeAllPictures)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
