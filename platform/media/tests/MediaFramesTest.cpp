// Frames of video files: the picture a tenth into the clip, scaled to fit; nothing for
// files without a video stream.

#include "platform/media/MediaFrames.h"
#include "platform/media/tests/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace platform::media;

// Two black frames, then red ones: what a clip that fades in looks like to a thumbnailer.
TEST(MediaFrames, AFrameATenthInScaledToFit)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip.avi"));
    const QString caps = QStringLiteral("video/x-raw,width=320,height=240,framerate=10/1");
    ASSERT_EQ(mediatest::RunPipeline(QStringLiteral("concat name=c ! videoconvert ! jpegenc ! avimux ! filesink location=%1 "
                                                    "videotestsrc num-buffers=2 pattern=black ! %2 ! c. "
                                                    "videotestsrc num-buffers=18 pattern=red ! %2 ! c.")
                                         .arg(clip, caps)),
              QString());
    const QImage frame = GrabVideoFrame(clip, 160);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.size(), QSize(160, 120));
    const QColor centre = frame.pixelColor(80, 60);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    EXPECT_LT(centre.blue(), 60);
    // A frame smaller than the square keeps its size.
    EXPECT_EQ(GrabVideoFrame(clip, 1000).size(), QSize(320, 240));
}

TEST(MediaFrames, NoFrameWithoutAVideoStream)
{
    QTemporaryDir dir;
    const QString sound = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_EQ(mediatest::RunPipeline(QStringLiteral("audiotestsrc num-buffers=5 ! wavenc ! filesink location=") + sound),
              QString());
    const QString junk = dir.filePath(QStringLiteral("junk.avi"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF....AVI LIST");
    }
    for (const QString& file : {sound, junk, dir.filePath(QStringLiteral("missing.avi"))}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(GrabVideoFrame(file, 160).isNull());
    }
}
