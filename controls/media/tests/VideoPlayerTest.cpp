// The video player draws through an X11 video sink into a window. Offscreen there is no
// X11 window, so the test runs itself again under xvfb-run on the xcb platform.

#include "controls/media/MultimediaLib.h"
#include "platform/media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

constexpr char ChildVariable[] = "FOTARIUM_VIDEO_UNDER_X";

// The distinct colours of a picture, counted on a coarse grid.
int Colours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

TEST(VideoPlayer, PlaysIntoAWindowUnderXvfb)
{
    if (qEnvironmentVariable(ChildVariable) != QLatin1String("1")) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "xvfb-run is not installed: the video test needs an X display";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // A sanitizer build: the session bus library that the xcb platform loads keeps a
        // buffer to the end; that is not ours to report.
        QTemporaryDir scratch;
        const QString suppressions = scratch.filePath(QStringLiteral("lsan.supp"));
        {
            QFile f(suppressions);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("leak:libdbus-1.so\n");
        }
        const QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
        env.insert(QStringLiteral("LSAN_OPTIONS"),
                   (lsan.isEmpty() ? QString() : lsan + u':') + QStringLiteral("print_suppressions=0:suppressions=") + suppressions);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 640x480x24"),
                           QCoreApplication::applicationFilePath(),
                           QStringLiteral("--gtest_filter=VideoPlayer.PlaysIntoAWindowUnderXvfb")});
        ASSERT_TRUE(child.waitForFinished(60000)) << "the test under Xvfb did not end";
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.AVI"));
    ASSERT_TRUE(TVideoPlayer::IsVideoFile(clip));
    ASSERT_EQ(mediatest::RunPipeline(QStringLiteral("videotestsrc num-buffers=15 ! "
                                                    "video/x-raw,width=320,height=240,framerate=10/1 ! jpegenc ! "
                                                    "avimux ! filesink location=") + clip),
              QString());

    QWidget window;
    window.setAttribute(Qt::WA_NoSystemBackground);
    window.resize(320, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TVideoPlayer player(clip, &window);
    player.SetActive(true);
    EXPECT_EQ(player.Caps, gcCanGetDuration | gcCanSeekAbsolute);
    EXPECT_EQ(player.GetDuration(), 1); // 1.5 s
    player.Play();
    EXPECT_TRUE(player.VideoWindow);
    EXPECT_EQ(player.GetState(), gsRunning);
    QTest::qWait(400);

    // The test pattern's colour bars are in the window.
    const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
    EXPECT_GE(Colours(shot), 6);
    const QString shots = qEnvironmentVariable("FOTARIUM_MEDIA_SHOTS");
    if (!shots.isEmpty())
        shot.save(QDir(shots).filePath(QStringLiteral("videoplayer.png")));

    // Played to its end: stopped, rewound and detached from the window.
    QTRY_COMPARE_WITH_TIMEOUT(player.GetState(), gsStopped, 5000);
    EXPECT_FALSE(player.VideoWindow);
    EXPECT_EQ(player.GetPosition(), 0);

    // Again, stopped by the user this time.
    player.Play();
    QTest::qWait(200);
    player.Stop();
    EXPECT_EQ(player.GetState(), gsStopped);
    EXPECT_FALSE(player.VideoWindow);
    player.SetActive(false);
    EXPECT_EQ(player.GetState(), gsInactive);
}
