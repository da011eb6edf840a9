// Acquisition beside the command-line tools of the same libraries: a 300-dpi colour scan
// from SANE's test backend through the TWAIN component and through scanimage, and 200
// camera files through the directory camera, by TWiaItem and by gphoto2 --get-all-files.
// Needs the camera fixtures beside the checkout, scanimage and gphoto2 (scripts/install-deps).

#include "controls/acquire/TwainComp.h"
#include "controls/acquire/WiaComp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace platform::acquire;

namespace {

// Built on the first call and kept until the process exits. argc and argv are static too, because
// QCoreApplication holds on to them by reference for as long as it lives.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_acquire";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One SANE configuration for the process (SANE reads its folder once).
const QString& SaneFolder()
{
    static QTemporaryDir dir;
    // The initialiser runs once, so later calls neither rewrite the files nor touch the
    // environment. Both QFile objects close on return from the lambda, which flushes them before
    // SANE can read the folder.
    static const bool written = [] {
        QFile dll(dir.filePath(QStringLiteral("dll.conf")));
        dll.open(QIODevice::WriteOnly);
        dll.write("test\n");
        QFile conf(dir.filePath(QStringLiteral("test.conf")));
        conf.open(QIODevice::WriteOnly);
        conf.write("mode Color\nresolution 300.0\ntest-picture \"Color pattern\"\n");
        // Set in this process's environment, which QProcess children inherit, so the TWAIN path
        // and scanimage read the same configuration.
        qputenv("SANE_CONFIG_DIR", QFile::encodeName(dir.path()));
        return true;
    }();
    (void)written;
    static const QString path = dir.path();
    return path;
}

// True only for a normal exit with code 0 within ten minutes; a program that fails to start,
// crashes or times out gives false. An empty workDir leaves the child in the current directory.
bool Run(const QString& program, const QStringList& args, const QString& workDir = {})
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    // Without this QProcess would collect the whole scanned image in memory.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_Scan300DpiColour_Twain(benchmark::State& state)
{
    App();
    // Must come before the first TTwain, since the variable has no effect once SANE has read its
    // configuration.
    SaneFolder();
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new component for each iteration, so its construction and teardown are part of the
        // measured time.
        TTwain twain;
        twain.ShowUI = false;
        twain.OnImage = [&](TObject*, TMemoryStream* stream, bool&) { bytes = stream->Size(); };
        twain.SetState(5);
        // No event loop runs here, so anything posted to this thread is delivered by this call,
        // ahead of the check on bytes.
        QCoreApplication::sendPostedEvents();
        if (bytes == 0) {
            state.SkipWithError("no image");
            return;
        }
    }
    state.counters["image_bytes"] = double(bytes);
}
BENCHMARK(BM_Scan300DpiColour_Twain)->Unit(benchmark::kMillisecond)->Iterations(10);

// Each iteration pays for a whole process start. Compare real time with the TWAIN run, as the
// child's CPU time is not counted in this process's.
void BM_Scan300DpiColour_Scanimage(benchmark::State& state)
{
    SaneFolder();
    for (auto _ : state)
        if (!Run(QStringLiteral("scanimage"), {QStringLiteral("-d"), QStringLiteral("test"), QStringLiteral("--format=pnm")})) {
            state.SkipWithError("scanimage failed");
            return;
        }
}
BENCHMARK(BM_Scan300DpiColour_Scanimage)->Unit(benchmark::kMillisecond)->Iterations(10);

// 200 pictures on a card: the camera fixtures copied round and round.
const QString& Card()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        // As the tests find them: FOTARIUM_SHARED_FIXTURES, else beside the source tree.
        QString fixtures;
        // When the variable is set its path wins, and the search below ends at once because
        // fixtures is no longer empty.
        if (qEnvironmentVariableIsSet("FOTARIUM_SHARED_FIXTURES"))
            fixtures = qEnvironmentVariable("FOTARIUM_SHARED_FIXTURES") + QStringLiteral("/cameras");
        QDir root(QStringLiteral(FOTARIUM_SOURCE_DIR));
        // Looks in up to three parents of the source directory, nearest first, and not in the
        // directory itself.
        for (int up = 0; up < 3 && fixtures.isEmpty() && root.cdUp(); ++up)
            if (root.exists(QStringLiteral("shared/fixtures/cameras")))
                fixtures = root.filePath(QStringLiteral("shared/fixtures/cameras"));
        const QStringList files = QDir(fixtures).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
        QDir(dir.path()).mkpath(QStringLiteral("DCIM/100TEST"));
        // With 7 fixtures, i = 7 takes the first again and saves it as IMG_0007.JPG. The isEmpty
        // test also keeps the modulo from dividing by zero.
        for (int i = 0; i < 200 && !files.isEmpty(); ++i)
            QFile::copy(fixtures + u'/' + files[i % files.size()],
                        dir.path() + QStringLiteral("/DCIM/100TEST/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        return dir.path();
    }();
    return path;
}

void BM_Camera200Files_WiaItem(benchmark::State& state)
{
    App();
    const QString card = Card();
    qint64 total = 0;
    for (auto _ : state) {
        QTemporaryDir target;
        // The lambda reads card by reference, so card has to outlive the manager. It offers one
        // camera, with the model and port that the gphoto2 run names.
        TWiaManager manager(std::make_unique<CameraManager>([&] { return QList<CameraId>{{QStringLiteral("Directory Browse"), QStringLiteral("disk:") + card}}; }, nullptr),
                            nullptr);
        TWiaDevice* device = manager.GetDevice(0);
        device->Connect();
        // Reset for each pass, so after the loop total holds the bytes of one pass, which is then
        // multiplied by the iterations.
        total = 0;
        for (const CameraFileEntry& file : device->RootItem->Files()) {
            TWiaItem item(device->RootItem, file);
            item.TransferToFile(target.filePath(file.Name), [](TWiaDataCallback*, int) {});
            total += file.Size;
        }
    }
    state.counters["files"] = 200;
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_Camera200Files_WiaItem)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Camera200Files_Gphoto2(benchmark::State& state)
{
    const QString card = Card();
    qint64 total = 0;
    // Sizes are summed from the card before timing starts, since the tool's output is thrown away.
    for (const QFileInfo& f : QDir(card + QStringLiteral("/DCIM/100TEST")).entryInfoList(QDir::Files))
        total += f.size();
    for (auto _ : state) {
        QTemporaryDir target;
        // gphoto2 saves into its working directory, hence the fresh target folder for each
        // iteration.
        if (!Run(QStringLiteral("gphoto2"), {QStringLiteral("--camera"), QStringLiteral("Directory Browse"), QStringLiteral("--port"),
                                             QStringLiteral("disk:") + card, QStringLiteral("--get-all-files")},
                 target.path())) {
            state.SkipWithError("gphoto2 failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}
BENCHMARK(BM_Camera200Files_Gphoto2)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
