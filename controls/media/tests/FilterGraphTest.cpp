/*
 * Drives the filter graph and the players and recorder built on it against a scripted fake,
 * without real playback. ScopedFakeGraphs comes first in each test: its Script supplies duration,
 * position, seeking flags and end of stream, and records the calls that reach the graph, so the
 * order of building, running and stopping can be compared as text. The base tests cover
 * activation, positions and polling; the others cover what each player or the recorder adds to the
 * build. Calls are cleared wherever the steps before a check would otherwise count.
 */
#include "controls/media/MultimediaLib.h"
#include "controls/media/tests/MediaFakes.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <gst/gst.h>

using namespace mediatest;
using testsupport::ErrorOf;

namespace {

// A graph whose build only counts.
class CountingGraph : public TFilterGraph {
public:
    // The base build runs first, so a build that throws is not counted.
    void BuildGraph() override
    {
        TFilterGraph::BuildGraph();
        ++Builds;
    }
    int Builds = 0;
};

// Counts state notices whatever their cause, so a test that wants the notices of one step sets
// Count back to zero before it.
struct Notices {
    int Count = 0;
    void Attach(TFilterGraph& graph)
    {
        graph.OnStateChange = [this](TObject*) { ++Count; };
    }
};

// The recorder tests build from the shipped definitions, so their expected chains depend on the
// WAV and mp3 encoders listed there.
const QString Definitions = platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat");

} // namespace

// While inactive, commands that need a graph throw, but Stop and the queries are harmless and give
// nothing or 0. None of them may notify or reach the fake.
TEST(FilterGraph, InactiveGraph)
{
    ScopedFakeGraphs fakes;
    CountingGraph graph;
    Notices notices;
    notices.Attach(graph);
    EXPECT_EQ(ErrorOf([&] { graph.Play(); }), QStringLiteral("Graph inactive."));
    EXPECT_EQ(ErrorOf([&] { graph.Pause(); }), QStringLiteral("Graph inactive."));
    EXPECT_EQ(ErrorOf([&] { graph.SetPosition(10); }), QStringLiteral("Graph inactive."));
    graph.Stop(); // nothing
    EXPECT_EQ(graph.GetState(), gsInactive);
    EXPECT_EQ(graph.GetDuration(), 0);
    EXPECT_EQ(graph.GetPosition(), 0);
    EXPECT_EQ(notices.Count, 0);
    EXPECT_TRUE(fakes.Script.Calls.isEmpty());
    EXPECT_EQ(fakes.Script.Graphs, 1);
}

TEST(FilterGraph, ActivationBuildsOnceAndReadsCaps)
{
    ScopedFakeGraphs fakes;
    struct Case {
        uint32_t seeking;
        uint8_t caps;
    } cases[] = {{pm::SeekCanGetDuration | pm::SeekCanSeekAbsolute, gcCanGetDuration | gcCanSeekAbsolute},
                 {pm::SeekCanGetDuration, gcCanGetDuration},
                 {pm::SeekCanSeekAbsolute | 0x4, gcCanSeekAbsolute},
                 {0, 0}};
    for (const auto& c : cases) {
        // The flags are set before activation, because Caps is read from the graph at that point
        // and cleared again on deactivation.
        fakes.Script.Seeking = c.seeking;
        CountingGraph graph;
        graph.SetActive(true);
        // Activating an active graph does nothing, which keeps the build count at 1.
        graph.SetActive(true);
        EXPECT_EQ(graph.Builds, 1);
        EXPECT_TRUE(graph.GetActive());
        EXPECT_EQ(graph.Caps, c.caps);
        EXPECT_EQ(graph.GetState(), gsStopped);
        graph.SetActive(false);
        EXPECT_EQ(graph.Caps, 0);
        EXPECT_EQ(graph.GetState(), gsInactive);
    }
}

TEST(FilterGraph, PositionsDurationAndSeeking)
{
    ScopedFakeGraphs fakes;
    // One unit short of 1235 seconds, so rounding instead of truncating would show. The position
    // is 61.5 seconds for the same reason.
    fakes.Script.Duration = 1234 * UnitsPerSecond + 9'999'999;
    fakes.Script.Position = 61 * UnitsPerSecond + 5'000'000;
    CountingGraph graph;
    Notices notices;
    notices.Attach(graph);
    graph.SetActive(true);
    EXPECT_EQ(graph.GetDuration(), 1234); // truncated
    EXPECT_EQ(graph.GetPosition(), 61);
    fakes.Script.Calls.clear();
    graph.SetPosition(300);
    // Seconds become units of 100 ns: 300 * 10,000,000 = 3,000,000,000, which no longer fits in 32
    // signed bits.
    EXPECT_EQ(fakes.Script.Calls, QStringList({"seek 3000000000"}));
    EXPECT_EQ(graph.GetPosition(), 300);
    // The notice comes from SetPosition; the activation above gave none.
    EXPECT_EQ(notices.Count, 1);

    // No duration: 0, while the position still works.
    fakes.Script.DurationKnown = false;
    EXPECT_EQ(graph.GetDuration(), 0);
    EXPECT_EQ(graph.GetPosition(), 300);
    graph.SetActive(false);

    // A graph that cannot seek or tell its length ignores both.
    fakes.Script.Seeking = 0;
    // The duration is available again, so the 0 below can come only from the missing capability.
    fakes.Script.DurationKnown = true;
    graph.SetActive(true);
    fakes.Script.Calls.clear();
    notices.Count = 0;
    graph.SetPosition(5);
    EXPECT_EQ(graph.GetDuration(), 0);
    EXPECT_TRUE(fakes.Script.Calls.isEmpty());
    EXPECT_EQ(notices.Count, 0);
}

TEST(FilterGraph, PollingRunPauseAndEnd)
{
    ScopedFakeGraphs fakes;
    CountingGraph graph;
    Notices notices;
    notices.Attach(graph);
    graph.SetActive(true);
    EXPECT_EQ(graph.GetTimer()->interval(), 500);
    EXPECT_FALSE(graph.GetTimer()->isActive());

    graph.Play();
    EXPECT_EQ(graph.GetState(), gsRunning);
    EXPECT_TRUE(graph.GetTimer()->isActive());
    EXPECT_EQ(notices.Count, 1);
    graph.Poll();
    EXPECT_EQ(notices.Count, 2); // the owner shows the position

    // Paused, the timer goes on and so do the notices.
    graph.Pause();
    EXPECT_EQ(graph.GetState(), gsPaused);
    EXPECT_TRUE(graph.GetTimer()->isActive());
    graph.Poll();
    graph.Poll();
    // Five in all: one from Play, one from the first poll, one from Pause and two from the polls
    // while paused.
    EXPECT_EQ(notices.Count, 5);

    // The end is noticed on the next poll: stopped, rewound, no more polling.
    graph.Play();
    // A position away from the start makes the rewind visible.
    fakes.Script.Position = 42 * UnitsPerSecond;
    fakes.Script.Complete = true;
    // Play has just given a notice of its own, which must not be counted with those of the end.
    notices.Count = 0;
    fakes.Script.Calls.clear();
    graph.Poll();
    EXPECT_EQ(graph.GetState(), gsStopped);
    EXPECT_EQ(graph.GetPosition(), 0);
    EXPECT_FALSE(graph.GetTimer()->isActive());
    EXPECT_EQ(fakes.Script.Calls, QStringList({"stop", "seek 0"}));
    EXPECT_EQ(notices.Count, 2); // from the rewind and from the stop
}

TEST(FilterGraph, PollFromTheTimerReportsErrors)
{
    ScopedFakeGraphs fakes;
    CountingGraph graph;
    graph.SetActive(true);
    graph.Play();
    QStringList reported;
    SetMultimediaErrorHandler([&](const Exception& e) { reported << e.Message(); });
    // Set after Play, because Play notifies too and the exception would then leave through that
    // call.
    graph.OnStateChange = [](TObject*) { throw EMultimedia(QStringLiteral("shown to the user")); };
    // What the timer runs: an error must not leave through the event loop.
    QMetaObject::invokeMethod(graph.GetTimer(), "timeout", Qt::DirectConnection);
    // The handler refers to the local list, so it is removed before the list goes out of scope.
    SetMultimediaErrorHandler(nullptr);
    EXPECT_EQ(reported, QStringList({"shown to the user"}));
}

TEST(AudioPlayer, FileNameAndBuild)
{
    ScopedFakeGraphs fakes;
    auto provider = std::make_shared<TestDeviceProvider>();
    // The two devices use different elements, so the render call shows which one was taken.
    provider->Sinks = {{QStringLiteral("fakesink"), QStringLiteral("Default"), true, {}},
                       {QStringLiteral("filesink"), QStringLiteral("Other"), false, {}}};
    pm::ScopedDeviceProvider scoped(provider);

    TAudioPlayer player;
    EXPECT_EQ(ErrorOf([&] { player.SetActive(true); }), QStringLiteral("No file"));
    EXPECT_FALSE(player.GetActive());
    // Play with a name sets the file, activates the graph and runs it in one step, even after the
    // failed activation above.
    player.Play(QStringLiteral("/music/Note.wav"));
    EXPECT_EQ(player.GetState(), gsRunning);
    EXPECT_EQ(fakes.Script.Calls.first(), QStringLiteral("render /music/Note.wav to fakesink"));

    // The same name in other letters keeps the graph; another name drops it.
    player.SetFileName(QStringLiteral("/MUSIC/note.WAV"));
    EXPECT_TRUE(player.GetActive());
    // As the names count as equal, the old spelling stays too.
    EXPECT_EQ(player.GetFileName(), QStringLiteral("/music/Note.wav"));
    player.SetFileName(QStringLiteral("/music/other.wav"));
    EXPECT_FALSE(player.GetActive());

    // The device is taken at the next build.
    player.DeviceIndex = 1;
    fakes.Script.Calls.clear();
    player.SetActive(true);
    EXPECT_EQ(fakes.Script.Calls, QStringList({"render /music/other.wav to filesink"}));
    player.SetActive(false);
    // DeviceIndex is a plain field, so a wrong value is noticed only when the next build looks the
    // device up.
    player.DeviceIndex = 2;
    EXPECT_EQ(ErrorOf([&] { player.SetActive(true); }), QStringLiteral("List index out of bounds (2)"));
    EXPECT_FALSE(player.GetActive());
}

TEST(AudioRecorder, FormatsFileNamesAndBuild)
{
    ScopedFakeGraphs fakes;
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    TAudioRecorder recorder;
    recorder.Formats->LoadDefinitions(Definitions);
    EXPECT_EQ(recorder.FormatIndex, -1);
    // With AutoFormat on, setting a file name picks the format by its extension, regardless of
    // case.
    EXPECT_TRUE(recorder.AutoFormat);

    // An extension no format lists: no format, and the build says so.
    recorder.SetFileName(QStringLiteral("/notes/note.flac"));
    EXPECT_EQ(recorder.FormatIndex, -1);
    EXPECT_EQ(ErrorOf([&] { recorder.SetActive(true); }), QStringLiteral("Invalid file format"));
    EXPECT_FALSE(recorder.GetActive());

    recorder.SetFileName(QStringLiteral("/notes/note.WAVE"));
    const int wav = recorder.Formats->IndexOfFormatType(ftWAV);
    EXPECT_EQ(recorder.FormatIndex, wav);
    fakes.Script.Calls.clear();
    recorder.SetActive(true);
    // Each element is added and then linked to the one before it, so the six elements have five
    // links. The source is converted, resampled and held to the chosen caps before it reaches the
    // encoder and the writer.
    EXPECT_EQ(fakes.Script.Calls,
              QStringList({"add audiotestsrc", "add audioconvert", "link src sink", "add audioresample", "link src sink",
                           "add capsfilter", "link src sink", "add wavenc", "link src sink", "add filesink",
                           "link src sink"}));
    // Filter 1 of the WAV encoder is the filesink at the end of the chain; the build must have
    // given it the file name.
    const pm::Element writer = recorder.Formats->GetFormat(wav)->GetCodec(0)->GetFilter(1)->GetBaseFilter();
    gchar* location = nullptr;
    g_object_get(writer.Handle(), "location", &location, nullptr);
    EXPECT_STREQ(location, "/notes/note.WAVE");
    // g_object_get hands out a copy of the string that the caller frees.
    g_free(location);

    EXPECT_EQ(ErrorOf([&] { recorder.SetFormatIndex(7); }), QStringLiteral("List index out of bounds (7)"));
    EXPECT_FALSE(recorder.GetActive()); // deactivated before the index was checked
    EXPECT_EQ(recorder.FormatIndex, wav);

    // A format without an available codec.
    recorder.Formats->GetFormat(wav)->CodecIndex = -1;
    EXPECT_EQ(ErrorOf([&] { recorder.SetActive(true); }), QStringLiteral("Invalid codec"));
    recorder.Formats->GetFormat(wav)->CodecIndex = 0;

    // Unlike the player's plain field, this setter checks the index at once.
    EXPECT_EQ(ErrorOf([&] { recorder.SetDeviceIndex(1); }), QStringLiteral("List index out of bounds (1)"));
    recorder.SetFileName(QString());
    EXPECT_EQ(ErrorOf([&] { recorder.SetActive(true); }), QStringLiteral("No file"));
}

TEST(AudioRecorder, SettingsChangeRebuildsAStoppedGraph)
{
    ScopedFakeGraphs fakes;
    pm::ScopedDeviceProvider scoped(ToneAndSilence());
    TAudioRecorder recorder;
    recorder.Formats->LoadDefinitions(Definitions);
    recorder.SetFileName(QStringLiteral("/notes/note.mp3"));
    recorder.SetActive(true);
    recorder.Play();
    ASSERT_EQ(recorder.GetState(), gsRunning);

    // A codec change while recording: the recording ends, the graph is built anew, stopped.
    TFileFormat* mp3 = recorder.Formats->GetFormat(recorder.FormatIndex);
    fakes.Script.Calls.clear();
    // The change travels from the format through the callback to the recorder, which stops, takes
    // the old chain apart and builds the new one.
    mp3->SetCodecIndex(1);
    EXPECT_TRUE(recorder.GetActive());
    EXPECT_EQ(recorder.GetState(), gsStopped);
    EXPECT_FALSE(recorder.GetTimer()->isActive());
    EXPECT_EQ(fakes.Script.Calls.first(), QStringLiteral("stop"));
    EXPECT_TRUE(fakes.Script.Calls.contains(QStringLiteral("remove lamemp3enc")));
    // Exactly one add means the change causes a single rebuild; the second mp3 codec uses the same
    // encoder element.
    EXPECT_EQ(fakes.Script.Calls.count(QStringLiteral("add lamemp3enc")), 1);
    // Ending on a link shows that nothing was started after the rebuild.
    EXPECT_EQ(fakes.Script.Calls.last(), QStringLiteral("link src sink"));

    // So does a new capture format; an inactive recorder stays inactive.
    auto* device = dynamic_cast<TAudioDevice*>(recorder.GetDevices()->GetDevice(0));
    ASSERT_NE(device, nullptr);
    recorder.Play();
    device->SetFormat(0);
    EXPECT_TRUE(recorder.GetActive());
    EXPECT_EQ(recorder.GetState(), gsStopped);
    recorder.SetActive(false);
    // A change while inactive must not activate the recorder.
    device->SetFormat(1);
    EXPECT_FALSE(recorder.GetActive());
}

TEST(VideoPlayer, BuildAndWindowWithoutDisplay)
{
    ScopedFakeGraphs fakes;
    TVideoPlayer player;
    EXPECT_EQ(ErrorOf([&] { player.SetActive(true); }), QStringLiteral("No file"));
    player.FileName = QStringLiteral("/clips/a.avi");
    player.SetActive(true);
    // No window: the video needs none attached.
    player.Play();
    player.Stop();
    // The target after "to" is empty, as the video player names no audio sink. Stop also rewinds,
    // hence the seek to 0.
    EXPECT_EQ(fakes.Script.Calls, QStringList({"render /clips/a.avi to ", "run", "stop", "seek 0"}));
    player.SetActive(false);

    // Offscreen there is no X11 window to draw into.
    QWidget window;
    player.Window = &window;
    // Activation succeeds with the window set; the window is checked in Play, which must leave the
    // graph stopped when it fails.
    player.SetActive(true);
    EXPECT_EQ(ErrorOf([&] { player.Play(); }), QStringLiteral("Videos can only be shown in an X11 window."));
    EXPECT_EQ(player.GetState(), gsStopped);
}
