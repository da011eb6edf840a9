// The shell file list on a folder of 20,000 files: the time from choosing the folder to the
// first painted screen (listing, the items, sorting by name, the visible rows), and the time
// of a click on the size column up to the painted screen; beside them `ls -l --sort=size` on
// the same folder. The folder is made in a temporary folder once per run (sizes 0 to 20 MB,
// sparse, so it is made quickly).

#include "controls/shell/ShellControls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int FileCount = 20000;

QApplication* App()
{
    static int argc = 1;
    static char name[] = "bench_shell";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit it would go after the icon cache that its clean-up empties.
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

const QString& Folder()
{
    static QTemporaryDir temp;
    static const QString folder = [] {
        const QString path = temp.path() + QStringLiteral("/many");
        QDir().mkpath(path);
        const char* kinds[] = {"jpg", "png", "txt", "gpx", "mp4"};
        for (int i = 0; i < FileCount; ++i) {
            QFile f(QStringLiteral("%1/file_%2.%3").arg(path).arg(i, 5, 10, QLatin1Char('0')).arg(kinds[i % 5]));
            if (!f.open(QIODevice::WriteOnly))
                std::abort();
            f.resize(qint64((i * 7919) % 20000) * 1024 + i % 1000);
        }
        return path;
    }();
    return folder;
}

// Without SortBySize: from the folder chosen to its first screen, painted. With it: a click
// on the size column of the freshly listed folder, up to the painted screen.
void ShellList(benchmark::State& state, bool SortBySize)
{
    App();
    const QString folder = Folder();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<TSkinShellListView>();
        list->resize(800, 600);
        list->show();
        if (SortBySize) {
            list->SetRootPath(folder);
            list->grab();
        }
        state.ResumeTiming();
        if (SortBySize)
            list->State().ColumnClick(1);
        else
            list->SetRootPath(folder);
        benchmark::DoNotOptimize(list->grab());
        rows = list->State().Count();
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

void BM_ShellListFirstPaint(benchmark::State& state)
{
    ShellList(state, false);
}

void BM_ShellListSortBySize(benchmark::State& state)
{
    ShellList(state, true);
}

// The same folder listed by size with ls, its output thrown away.
void BM_LsSortBySize(benchmark::State& state)
{
    const QString folder = Folder();
    for (auto _ : state) {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), QStringLiteral("--sort=size"), folder});
        if (!ls.waitForFinished(-1) || ls.exitCode() != 0)
            state.SkipWithError("ls failed");
    }
    state.counters["rows"] = double(FileCount);
}

} // namespace

BENCHMARK(BM_ShellListFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ShellListSortBySize)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_LsSortBySize)->Unit(benchmark::kMillisecond)->MinTime(2);
