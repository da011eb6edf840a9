// The Image Recorder beside xorriso on one tree of 1,000 files (2 MiB each, 2 GiB in all,
// in ten folders): building the ISO image through TKorBurner and verifying it with
// TVerifyThread, against "xorriso -as mkisofs -J -o" (its image flushed to the disk, as
// the Image Recorder's is) and xorriso's own -compare_r.
// The tree is written once per run into a temporary folder (needs about 8 GiB of space).
// The 500 ms of the burner's finish timer are not counted: the bench ends the operation
// as soon as the layer reports it.

#include "controls/burn/BurnerLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Folder puts 100 files in a folder, so 1,000 files fill "Album 01" to "Album 10".
constexpr int FileCount = 1000;
// Must stay a multiple of 8, since MakeTree fills the buffer in whole 64-bit words.
constexpr int FileSize = 2 * 1024 * 1024;

// Qt keeps references to argc and argv for the application's whole life, hence the statics. Each
// benchmark calls this before it touches Work, so the temporary folder is destroyed before the
// application at exit.
QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_burn";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Created at the first call and shared by all four benchmarks; its destructor deletes the tree and
// the images at normal exit.
QTemporaryDir& Work()
{
    static QTemporaryDir dir;
    return dir;
}

QString TreeDir()
{
    return Work().filePath(QStringLiteral("tree"));
}

// Folder and name of file I.
QString Folder(int I)
{
    // Integer division groups the files: I = 250 gives 250 / 100 + 1 = 3, so "Album 03".
    return QStringLiteral("Album %1").arg(I / 100 + 1, 2, 10, QLatin1Char('0'));
}

QString Name(int I)
{
    // The dash and the umlaut lie outside ASCII, so both programs must carry Unicode names; I = 0
    // gives number 0001.
    return QStringLiteral("Foto %1 – Übersicht.jpg").arg(I + 1, 4, 10, QLatin1Char('0'));
}

void MakeTree()
{
    static bool made = false;
    if (made)
        return;
    // Setting the flag before the work is enough, as a failed write ends the process through
    // qFatal.
    made = true;
    // The fixed seed gives the same bytes in every run, while the generator runs on from file to
    // file, so the contents differ between files.
    std::mt19937_64 random(41);
    QByteArray data(FileSize, Qt::Uninitialized);
    for (int i = 0; i < FileCount; ++i) {
        auto* words = reinterpret_cast<uint64_t*>(data.data());
        for (int w = 0; w < FileSize / 8; ++w)
            words[w] = random();
        QDir().mkpath(TreeDir() + u'/' + Folder(i));
        QFile f(TreeDir() + u'/' + Folder(i) + u'/' + Name(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            qFatal("cannot write the tree");
    }
}

// Polls Condition while keeping the event loop running, so timers and queued calls on this thread
// still get through. Returns false after ten minutes; the 1 ms sleep avoids a busy loop and sets
// how finely the end is noticed.
bool WaitUntil(const std::function<bool()>& Condition)
{
    QElapsedTimer t;
    t.start();
    while (!Condition()) {
        if (t.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

std::unique_ptr<TKorBurner> BuildImage(const QString& Image)
{
    auto burner = std::make_unique<TKorBurner>(QString());
    burner->UseImageRecorder = true;
    burner->SelectDevice(burner->GetDeviceCount() - 1);
    burner->SetImageFileName(Image);
    burner->CreateProject(1);
    burner->SetVolumeLabel(QStringLiteral("FOTOS"));
    for (int i = 0; i < FileCount; ++i) {
        QString target;
        burner->AddFile(TreeDir() + u'/' + Folder(i) + u'/' + Name(i), u'\\' + Folder(i), QString(), 0, target);
    }
    // Starts non-empty so that an OnDone that never comes counts as a failure; only an empty
    // string reported by the burner passes the check below.
    QString error = QStringLiteral("-");
    burner->OnDone = [&](TObject*, const QString& Error) { error = Error; };
    burner->StartWrite();
    // The finish timer becoming active marks the end of the write. The tick is then called by
    // hand, and OnDone has to run within it, because error is read straight afterwards.
    if (!WaitUntil([&] { return burner->FinishTimer()->isActive(); }))
        qFatal("the image was not built");
    burner->FinishTimerTick();
    if (!error.isEmpty())
        qFatal("image build failed: %s", qPrintable(error));
    return burner;
}

// True only if xorriso started, ended normally within ten minutes and returned 0. Its output goes
// to the null device, so no pipe has to be drained.
bool Run(const QStringList& Args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("xorriso"), Args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_BuildImage_ImageRecorder(benchmark::State& state)
{
    App();
    MakeTree();
    const QString image = Work().filePath(QStringLiteral("recorder.iso"));
    // The returned burner is a temporary, so destroying it is part of the measured time.
    for (auto _ : state)
        BuildImage(image);
    // The leading int64_t matters: three rounds make 6,291,456,000 bytes, more than an int holds.
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

void BM_BuildImage_Xorriso(benchmark::State& state)
{
    App();
    MakeTree();
    const QString image = Work().filePath(QStringLiteral("xorriso.iso"));
    for (auto _ : state) {
        QFile::remove(image);
        if (!Run({QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-J"), QStringLiteral("-o"), image, TreeDir()}))
            state.SkipWithError("xorriso failed (installed by scripts/install-deps?)");
        // The Image Recorder has its image on the disk before it replaces the target: so
        // has this one.
        const int fd = ::open(QFile::encodeName(image).constData(), O_RDONLY | O_CLOEXEC);
        // fsync flushes the file's data whichever descriptor wrote it, so a read-only one opened
        // after xorriso has exited will do.
        if (fd < 0 || ::fsync(fd) != 0)
            state.SkipWithError("the image cannot be flushed");
        if (fd >= 0)
            ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

void BM_VerifyImage_VerifyThread(benchmark::State& state)
{
    App();
    MakeTree();
    const QString image = Work().filePath(QStringLiteral("recorder.iso"));
    // Built outside the timed loop and kept in a variable, because the verification reads its file
    // list through a pointer. The thread is declared later and so is destroyed first.
    std::unique_ptr<TKorBurner> burner = BuildImage(image);
    TVerifyThread thread([](const QString& Device) { return platform::burn::OpenImageTree(Device); });
    for (auto _ : state) {
        // -1 means still running; the callback stores the error count, 0 or more. This thread only
        // sleeps meanwhile and handles no events, so the result has to arrive from another thread,
        // hence the atomic.
        std::atomic<int> errors{-1};
        thread.StartVerify(image, &burner->Files(), nullptr, [&](TObject*, int Errors) { errors = Errors; });
        while (errors < 0)
            QThread::msleep(1);
        if (errors != 0)
            state.SkipWithError("the image differs from its tree");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

void BM_VerifyImage_XorrisoCompare(benchmark::State& state)
{
    App();
    MakeTree();
    const QString image = Work().filePath(QStringLiteral("xorriso.iso"));
    // Reuses the image left by BM_BuildImage_Xorriso and builds one only when that benchmark was
    // filtered out. An error set here keeps the loop below from running.
    if (!QFile::exists(image) && !Run({QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-J"), QStringLiteral("-o"), image, TreeDir()}))
        state.SkipWithError("xorriso failed");
    for (auto _ : state)
        if (!Run({QStringLiteral("-indev"), image, QStringLiteral("-compare_r"), TreeDir(), QStringLiteral("/")}))
            state.SkipWithError("xorriso -compare_r found differences");
    state.SetBytesProcessed(int64_t(state.iterations()) * FileCount * int64_t(FileSize));
}

} // namespace

// Real time is used because the work happens in other threads or in child processes, which this
// thread's CPU time would miss. Benchmarks run in the order registered, so the builds come before
// the verifications.
BENCHMARK(BM_BuildImage_ImageRecorder)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BuildImage_Xorriso)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VerifyImage_VerifyThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VerifyImage_XorrisoCompare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
