// The program as a process: a second start hands its command line to the running instance
// and ends, and a start on an album with the screenshot variable writes its main window.

#include "AlbumTestSupport.h"

#include "app/ui/CommandLine.h"
#include "app/ui/ProgramBody.h"
#include "app/ui/SingleInstance.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

using namespace uitest;

namespace {

// A runtime folder of the test's own, so that no running program of the user answers.
class ScopedRuntimeDir {
public:
    // The old value is saved in the initialiser list, before the body replaces it. Programs
    // started later inherit this process's environment, so the object has to exist before
    // ProgramEnvironment() is called.
    ScopedRuntimeDir() : saved_(qgetenv("XDG_RUNTIME_DIR"))
    {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
        // The folder gets mode 0700 first, since a runtime folder is meant to be open to its owner
        // alone.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    ~ScopedRuntimeDir()
    {
        // An unset variable reads as an empty array, so it is removed again instead of being left
        // behind as an empty value. The folder itself goes after this body, when dir_ is
        // destroyed, so the variable does not point at a deleted folder.
        if (saved_.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved_);
    }
    QString Path() const { return dir_.path(); }

private:
    QByteArray saved_;
    QTemporaryDir dir_;
};

QProcessEnvironment ProgramEnvironment()
{
    // A copy of the environment as it is at this moment, with XDG_RUNTIME_DIR already redirected
    // by ScopedRuntimeDir. The changes below reach only the started program, not the test process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("QT_FONT_DPI"));
    return env;
}

bool RunUntil(const std::function<bool()>& Done, int Ms)
{
    QElapsedTimer clock;
    clock.start();
    // Done is asked before the clock, so a condition that already holds succeeds even with Ms at
    // 0. Handling events while waiting matters where this process plays the running instance:
    // QProcess::waitForFinished would block without running its event loop.
    while (!Done()) {
        if (clock.elapsed() > Ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

TEST(ProgramTest, ASecondStartHandsItsLineToTheRunningInstanceAndEnds)
{
    ScopedRuntimeDir runtime;
    testsupport::ScopedRegistryDir registry;
    testsupport::ScopedHomeDir home;
    // This process plays the running instance of the program.
    TSingleInstanceGuard guard(QStringLiteral(FOTARIUM_PROGRAM));
    ASSERT_TRUE(guard.Listen()) << guard.LastError().toStdString();
    EXPECT_TRUE(guard.ServerPath().startsWith(runtime.Path() + QStringLiteral("/fotarium/")));
    // Qt's permission flags use one hexadecimal digit for each class: 0x0070 is the group and
    // 0x0007 the others. A result of 0 means that neither has access to the folder.
    EXPECT_EQ(QFileInfo(runtime.Path() + QStringLiteral("/fotarium")).permissions() & 0x0077, 0);

    // Before start-up has ended nobody takes the line: it is answered and dropped.
    QProcess early;
    early.setProcessEnvironment(ProgramEnvironment());
    early.start(QStringLiteral(FOTARIUM_PROGRAM), {QStringLiteral("/I"), QStringLiteral("früh.jpg")});
    ASSERT_TRUE(RunUntil([&] { return early.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(early.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(early.exitCode(), 0) << early.readAllStandardError().constData();

    QStringList lines;
    // The callback is set only after the early start has ended. A single entry in lines therefore
    // also shows that the early line was not kept and delivered later.
    guard.SetCallback([&](const QString& Line, bool& Keep) {
        lines << Line;
        Keep = false;
    });
    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment());
    second.start(QStringLiteral(FOTARIUM_PROGRAM), {QStringLiteral("/I"), QStringLiteral("/home/anna/Bilder/a b.jpg")});
    ASSERT_TRUE(RunUntil([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    ASSERT_EQ(lines.size(), 1);
    // Splitting the line again must give the same two arguments, so the space in the file name has
    // to survive the journey.
    EXPECT_EQ(SplitCommandLine(lines[0]), (QStringList{QStringLiteral("/I"), QStringLiteral("/home/anna/Bilder/a b.jpg")}));
    EXPECT_EQ(guard.RefusedConnections(), 0);
}

TEST(ProgramTest, TwoStartsOfTheProgramLeaveOneRunning)
{
    ScopedRuntimeDir runtime;
    TLocalAlbums albums;
    const QString file = albums.NewAlbum(QStringLiteral("Reise.ova"));
    QProcess first;
    first.setProcessEnvironment(ProgramEnvironment());
    first.start(QStringLiteral(FOTARIUM_PROGRAM), {file});
    ASSERT_TRUE(first.waitForStarted());
    // The first start listens once its socket shows in the private folder.
    const QString socket = TSingleInstanceGuard(QStringLiteral(FOTARIUM_PROGRAM)).ServerPath();
    ASSERT_FALSE(socket.isEmpty());
    // The wait also ends when the first program dies, so a failed start is reported at once with
    // its error output instead of after 20 seconds.
    ASSERT_TRUE(RunUntil([&] { return first.state() != QProcess::Running || QFileInfo::exists(socket); }, 20000));
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().constData();

    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment());
    second.start(QStringLiteral(FOTARIUM_PROGRAM), {QStringLiteral("/I"), albums.PictureFile(QStringLiteral("a.jpg"), Qt::red)});
    // A blocking wait is enough here, because the instance that answers is a process of its own.
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first program would go on running. It is ended and waited for before the temporary
    // folders are removed.
    first.kill();
    first.waitForFinished(10000);
}

TEST(ProgramTest, WritesItsMainWindowOnAnAlbumWhenAskedAndEnds)
{
    ScopedRuntimeDir runtime;
    TLocalAlbums albums;
    const QString file = albums.NewAlbum(QStringLiteral("Reise.ova"));
    {
        // The album is filled and closed before the program opens it from another process. The
        // loop gives the pictures the values 45026.5, 45057.5 and 45088.5 and the hues 0, 100 and
        // 200.
        ComPtr<IOrvelaDatabase> db = albums.Open(file);
        for (int i = 0; i < 3; ++i)
            albums.AddPicture(db.Get(), QStringLiteral("Bild %1").arg(i), 45026.5 + 31 * i, QColor::fromHsv(100 * i, 200, 200));
        albums.Close(db);
    }
    const QString shot = albums.Path(QStringLiteral("fenster.png"));
    QProcess program;
    QProcessEnvironment env = ProgramEnvironment();
    env.insert(QString::fromLatin1(ScreenshotVariable), shot);
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(FOTARIUM_PROGRAM), {file});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    // A missing file and an unreadable one both give a null image, so the next check covers both.
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 640);
    EXPECT_GE(image.height(), 400);
}
