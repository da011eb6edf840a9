// Recording and playing with real GStreamer: a live test tone for the capture device and
// a sink that keeps time without a sound card for the output.

#include "controls/media/MultimediaLib.h"
#include "controls/media/tests/MediaFakes.h"
#include "platform/media/tests/MediaTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mediatest;

namespace {

// Set during static initialisation, before main, so BinDir() has to work without an application
// object.
const QString Definitions = platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat");

// Returns the first format that matches on all three values, or -1, which callers must check
// before SetFormat.
int FormatIndex(const TAudioDevice& device, int rate, int bits, int channels)
{
    for (int i = 0; i < device.GetFormatCount(); ++i) {
        const TWaveFormatEx& f = device.Formats[i];
        if (int(f.nSamplesPerSec) == rate && f.wBitsPerSample == bits && f.nChannels == channels)
            return i;
    }
    return -1;
}

// Records two seconds of the test tone in a capture format into the file; soxi judges it.
void RecordTwoSeconds(const char* fileName, int rate, int channels)
{
    // Installed before the recorder asks for devices. Locals go in reverse order, so the recorder
    // is gone before its directory is deleted and the provider is withdrawn.
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    QTemporaryDir dir;
    TAudioRecorder recorder;
    // Loaded before SetFileName, which picks the recording format by the file name.
    recorder.Formats->LoadDefinitions(Definitions);
    auto* device = dynamic_cast<TAudioDevice*>(recorder.GetDevices()->GetDevice(0));
    ASSERT_NE(device, nullptr);
    const int format = FormatIndex(*device, rate, 16, channels);
    ASSERT_GE(format, 0);
    device->SetFormat(format);
    const QString file = dir.filePath(QString::fromLatin1(fileName));
    recorder.SetFileName(file);
    recorder.SetActive(true);
    recorder.Play();
    EXPECT_EQ(recorder.GetState(), gsRunning);
    // Waits with the event loop running, so timers keep firing while the tone is recorded.
    QTest::qWait(2000);
    // The position is in whole seconds, so a recording a little short of two seconds still reads
    // 1.
    EXPECT_GE(recorder.GetPosition(), 1);
    // Stopping completes the file; it has to come before Soxi reads it.
    recorder.Stop();
    EXPECT_EQ(recorder.GetState(), gsStopped);
    EXPECT_EQ(recorder.GetPosition(), 0);
    const SoundInfo info = Soxi(file);
    EXPECT_EQ(info.Rate, rate) << info.Error.toStdString();
    EXPECT_EQ(info.Channels, channels);
    EXPECT_NEAR(info.Seconds, 2.0, 0.1);
    recorder.SetActive(false);
}

} // namespace

TEST(RecordAndPlay, TwoSecondsToWav)
{
    // The suffix alone selects the encoder, as no format is set on the recorder here or in the Ogg
    // test.
    RecordTwoSeconds("note.wav", 22050, 1);
}

TEST(RecordAndPlay, TwoSecondsToOgg)
{
    RecordTwoSeconds("note.ogg", 44100, 2);
}

TEST(RecordAndPlay, Mp3RecordedAndReadBack)
{
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.mp3"));
    {
        // The inner scope ends the recorder's life before the player opens the same file.
        TAudioRecorder recorder;
        recorder.Formats->LoadDefinitions(Definitions);
        // The 96 kHz capture is resampled for the encoder, which takes at most 48 kHz.
        auto* device = dynamic_cast<TAudioDevice*>(recorder.GetDevices()->GetDevice(0));
        ASSERT_NE(device, nullptr);
        // Row 0 is taken unseen; the text check below confirms that it is the 96 kHz format this
        // test depends on.
        device->SetFormat(0);
        ASSERT_EQ(device->GetFormatText(0), QStringLiteral("96.000 Hz, 32 Bit, Stereo"));
        recorder.SetFileName(file);
        EXPECT_EQ(recorder.FormatIndex, recorder.Formats->IndexOfFormatType(ftMP3));
        recorder.SetActive(true);
        recorder.Play();
        QTest::qWait(600);
    } // released while recording: the file is completed all the same
    TAudioPlayer player;
    player.Formats->LoadDefinitions(Definitions);
    player.SetFileName(file);
    // Activating without playing is enough to learn the duration.
    player.SetActive(true);
    EXPECT_TRUE(player.Caps & gcCanGetDuration);
    // Asked of the graph in its fine units, because GetDuration() counts whole seconds and would
    // give 0 for 0.6 s.
    EXPECT_NEAR(double(player.Graph->Duration()) / UnitsPerSecond, 0.6, 0.15);
}

TEST(RecordAndPlay, PausedRecordingKeepsItsLengthAndEndsCleanly)
{
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("paused.wav"));
    TAudioRecorder recorder;
    recorder.Formats->LoadDefinitions(Definitions);
    // No capture format is chosen, so the default one applies and only a rate above 0 can be
    // expected below.
    recorder.SetFileName(file);
    recorder.SetActive(true);
    recorder.Play();
    QTest::qWait(600);
    recorder.Pause();
    EXPECT_EQ(recorder.GetState(), gsPaused);
    const int64_t paused = recorder.Graph->CurrentPosition();
    QTest::qWait(400);
    EXPECT_EQ(recorder.Graph->CurrentPosition(), paused); // nothing recorded while paused
    EXPECT_NEAR(double(paused) / UnitsPerSecond, 0.6, 0.1);
    // Stopped from the pause, the file is completed all the same.
    recorder.Stop();
    const SoundInfo info = Soxi(file);
    EXPECT_GT(info.Rate, 0) << info.Error.toStdString();
    // Had the 400 ms pause been recorded, this would be about 1.0 s.
    EXPECT_NEAR(info.Seconds, 0.6, 0.1);
}

TEST(RecordAndPlay, PlayedToItsEndIsNoticedAndRewound)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("note.wav"));
    // 20 buffers of 1102 samples are 22040 samples, or 0.9996 s at 22050 Hz: just short of a
    // second, which shows that durations are cut and not rounded. An empty result means the
    // pipeline succeeded.
    ASSERT_EQ(RunPipeline(QStringLiteral("audiotestsrc num-buffers=20 samplesperbuffer=1102 ! "
                                         "audio/x-raw,rate=22050,channels=1 ! wavenc ! filesink location=") + wav),
              QString());
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    TAudioPlayer player;
    player.Formats->LoadDefinitions(Definitions);
    QList<int> states;
    // Starts at -1 so that the 0 expected later proves that the handler ran.
    int lastPosition = -1;
    player.OnStateChange = [&](TObject*) {
        states << player.GetState();
        lastPosition = player.GetPosition();
    };
    player.Play(wav);
    EXPECT_EQ(player.Caps, gcCanGetDuration | gcCanSeekAbsolute);
    EXPECT_EQ(player.GetDuration(), 0); // 0.9996 s, truncated
    EXPECT_EQ(player.GetState(), gsRunning);
    // Noticed by the poll within 500 ms of the end.
    QTRY_COMPARE_WITH_TIMEOUT(player.GetState(), gsStopped, 4000);
    // The poll ends with the playback; left active it would go on reporting a stopped player.
    EXPECT_FALSE(player.GetTimer()->isActive());
    EXPECT_EQ(player.GetPosition(), 0);
    EXPECT_EQ(lastPosition, 0);
    ASSERT_GE(states.size(), 3);
    EXPECT_EQ(states.first(), gsRunning);
    EXPECT_EQ(states.last(), gsStopped);
    // An index above 1 means at least two entries before the first stop: the start and one more
    // while the sound ran.
    EXPECT_TRUE(states.contains(gsRunning) && states.indexOf(gsStopped) > 1) << "polled while running";

    // Rewound: it plays again from the start.
    player.Play();
    EXPECT_EQ(player.GetState(), gsRunning);
    QTest::qWait(100);
    player.Pause();
    EXPECT_EQ(player.GetState(), gsPaused);
    player.SetActive(false);
    EXPECT_EQ(player.GetState(), gsInactive);
}

TEST(RecordAndPlay, UnplayableFiles)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("readme.wav"));
    {
        // The inner scope closes the file, so its text is on disk before the player opens it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no sound in here\n");
    }
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    TAudioPlayer player;
    EXPECT_EQ(testsupport::ErrorOf([&] { player.Play(text); }), QStringLiteral("Audio format not supported."));
    EXPECT_FALSE(player.GetActive());
    // The next build clears what the failed one left.
    player.SetFileName(dir.filePath(QStringLiteral("missing.wav")));
    // A file that cannot be opened must give an error of its own, not the one for an unknown
    // format.
    const QString missing = testsupport::ErrorOf([&] { player.SetActive(true); });
    EXPECT_FALSE(missing.isEmpty());
    EXPECT_NE(missing, QStringLiteral("Audio format not supported."));
    EXPECT_FALSE(player.GetActive());
}
