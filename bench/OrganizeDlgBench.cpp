// Opening the organise dialog on a local album of 5,000 themes four levels deep (5 at the
// top, 9, 10 and 10 below each) and 2,000 folders (200 at the top, 9 below each), with 300
// partly assigned themes spread over the deepest level to be located and marked. Runs with
// QT_QPA_PLATFORM=offscreen (set here when missing).

#include "app/core/DBServer.h"
#include "app/core/OrvelaGlobals.h"
#include "app/dialogs/DlgOrganizePics.h"
#include "app/maps/categorytree/tests/LocalAlbumModule.h"
#include "app/model/DialogService.h"
#include "platform/sql/SqlQuery.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <functional>

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_organize";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

struct BenchAlbum {
    QTemporaryDir registry;
    QTemporaryDir home;
    QTemporaryDir dir;
    TScriptedDialogService dialogs;
    std::unique_ptr<TScopedDialogService> installed;
    ComPtr<IOrvelaDatabase> album;
    std::vector<int> leaves;
    int themes = 0;

    BenchAlbum()
    {
        App();
        qputenv("FOTARIUM_REGISTRY_DIR", registry.path().toLocal8Bit());
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        cattest::RegisterLocalAlbumModule(QStringLiteral(BENCH_LOCAL_MODULE));
        installed = std::make_unique<TScopedDialogService>(&dialogs);
        const QString file = dir.filePath(QStringLiteral("Ordnen.ova"));
        GetDBServer()->CreateAlbum(0, file, GetClient().Get());
        {
            const QFileInfo info(file);
            auto db = platform::sql::Database::Open(info.absolutePath() + u'/' + info.completeBaseName() +
                                                        QStringLiteral("-Fotoalbum-Dateien/Datenbank/Album.db"),
                                                    {});
            platform::sql::Transaction t(*db);
            auto inserter = [&](const char* Table) {
                auto q = std::make_unique<platform::sql::Query>(
                    *db, QStringLiteral("INSERT INTO %1 (UUID, Parent, Name, Description) "
                                        "VALUES (:uuid, :parent, :name, '')")
                             .arg(QLatin1String(Table)));
                q->Prepare();
                return q;
            };
            auto add = [&](platform::sql::Query& Q, qlonglong Parent, const QString& Name) {
                Q.Bind(QStringLiteral("uuid"), Guid::Create().ToString());
                Q.Bind(QStringLiteral("parent"), Parent ? platform::sql::Value(Parent) : platform::sql::Value());
                Q.Bind(QStringLiteral("name"), Name);
                Q.ExecSQL();
                return db->LastInsertRowId();
            };
            auto tags = inserter("Tags");
            const int widths[] = {5, 9, 10, 10};
            std::function<void(qlonglong, int)> level = [&](qlonglong Parent, int Depth) {
                for (int i = 0; i < widths[Depth]; ++i) {
                    const qlonglong id = add(*tags, Parent, QStringLiteral("Thema %1.%2").arg(Depth).arg(i));
                    ++themes;
                    if (Depth + 1 < 4)
                        level(id, Depth + 1);
                    else
                        leaves.push_back(int(id));
                }
            };
            level(0, 0);
            auto folders = inserter("Folders");
            for (int i = 0; i < 200; ++i) {
                const qlonglong id = add(*folders, 0, QStringLiteral("Ordner %1").arg(i, 3, 10, QLatin1Char('0')));
                for (int j = 0; j < 9; ++j)
                    add(*folders, id, QStringLiteral("Teil %1").arg(j));
            }
            t.Commit();
        }
        QString message;
        album = GetDBServer()->OpenAlbum(file, false, 0, GetUndo().Get(), GetClient().Get(), message);
    }
};

BenchAlbum& Album()
{
    static BenchAlbum album;
    return album;
}

void BM_OpenOrganizeDialog(benchmark::State& state)
{
    BenchAlbum& a = Album();
    const size_t step = a.leaves.size() / 300;
    size_t located = 0;
    for (auto _ : state) {
        TOrganizePicsDlg form;
        form.Logic.Database = a.album;
        for (size_t i = 0; i < 300; ++i)
            form.Logic.PartialTagIds->Add(a.leaves[i * step]);
        form.FormShow();
        state.PauseTiming();
        located = form.Logic.Page(1)->Allocations.size();
        state.ResumeTiming();
    }
    state.counters["themes"] = double(a.themes);
    state.counters["located"] = double(located);
}
BENCHMARK(BM_OpenOrganizeDialog)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
