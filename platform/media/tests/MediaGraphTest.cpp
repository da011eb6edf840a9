/*
 * Runs real pipelines on files in temporary folders. Chains are built from elements, run, waited
 * for, stopped and cleared, while played files go through RenderFile. The waiting is done either
 * by polling IsComplete or with WaitForEnd, which also raises the errors of the stream. Files made
 * on the spot serve as input, and the results are judged by their length, size or the type of
 * error.
 */
#include "platform/media/MediaGraph.h"
#include "platform/media/tests/MediaTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace platform::media;
using testsupport::ErrorOf;

namespace {

// Waits (bounded) until the graph reports its end.
bool WaitComplete(MediaGraph& graph, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // IsComplete also turns true when the stream stopped on an error, so true alone does not prove
    // success; callers check the file or the position afterwards.
    while (!graph.IsComplete()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// source ! wavenc-like chain ! filesink, linked pad by pad.
void BuildChain(MediaGraph& graph, const QList<Element>& chain, const QStringList& inputs, const QStringList& outputs)
{
    // All elements go in before the first link, since the pads to be linked have to belong to
    // elements of the same graph.
    for (const Element& e : chain)
        graph.AddElement(e);
    // The name lists run parallel to the chain: outputs[i] of one element meets inputs[i + 1] of
    // the next. The first input and the last output are never read and may be empty; six elements
    // make five links.
    for (int i = 0; i + 1 < chain.size(); ++i)
        graph.ConnectDirect(chain[i].FindPad(outputs[i]), chain[i + 1].FindPad(inputs[i + 1]));
}

void ClearGraph(MediaGraph& graph)
{
    // Asks for the first element anew after each removal, so no list is walked while it shrinks.
    // An empty graph answers with a null element, which ends the loop.
    for (Element e = graph.FirstElement(); !e.IsNull(); e = graph.FirstElement())
        graph.RemoveElement(e);
}

} // namespace

TEST(MediaGraph, ElementChainWritesAFileAndIsClearedForReuse)
{
    QTemporaryDir dir;
    const auto graph = CreateGraph();
    // 10 buffers of 800 samples are 8000 samples, one second at the 8000 Hz set by the caps
    // filter; the length check below relies on this.
    const Element source = ParseDisplayName(QStringLiteral("audiotestsrc num-buffers=10 samplesperbuffer=800"))->Bind();
    const Element caps = ParseDisplayName(QStringLiteral("capsfilter caps=\"audio/x-raw, format=(string)S16LE, rate=(int)8000, channels=(int)1\""))->Bind();
    const Element mux = Element::Make(QStringLiteral("vorbisenc"));
    const Element ogg = Element::Make(QStringLiteral("oggmux"));
    const Element sink = Element::Make(QStringLiteral("filesink"));
    // Built, run and cleared twice with the same elements: a muxer's requested input must
    // go with the graph, or the second run waits for it forever.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QString file = dir.filePath(QStringLiteral("tone%1.ogg").arg(round));
        // Turns the 16-bit samples fixed by the caps filter into the floating-point ones vorbisenc
        // takes. This element is new in each round, while the others are used again.
        const Element audioconvert = Element::Make(QStringLiteral("audioconvert"));
        BuildChain(*graph, {source, caps, audioconvert, mux, ogg, sink}, {"", "sink", "sink", "sink", "audio_%u", "sink"},
                   {"src", "src", "src", "src", "src", ""});
        // Set while the graph is stopped, as filesink does not take a new location while its file
        // is open.
        sink.SetProperty(QStringLiteral("location"), file);
        EXPECT_EQ(graph->State(), GraphStateStopped);
        graph->Run();
        EXPECT_EQ(graph->State(), GraphStateRunning);
        ASSERT_TRUE(WaitComplete(*graph));
        // Stopping completes the recording, so it has to come before the file is measured.
        graph->Stop();
        EXPECT_EQ(graph->State(), GraphStateStopped);
        ClearGraph(*graph);
        EXPECT_TRUE(graph->FirstElement().IsNull());
        const auto info = mediatest::Soxi(file);
        EXPECT_EQ(info.Rate, 8000) << info.Error.toStdString();
        EXPECT_NEAR(info.Seconds, 1.0, 0.01);
        EXPECT_EQ(ogg.Pads().size(), 1); // the requested input went with the graph
    }
}

TEST(MediaGraph, LinkAndBuildErrors)
{
    const auto graph = CreateGraph();
    const Element tone = Element::Make(QStringLiteral("audiotestsrc"));
    const Element jpeg = Element::Make(QStringLiteral("jpegenc"));
    graph->AddElement(tone);
    graph->AddElement(jpeg);
    // Sound cannot go into a picture encoder: the pads exist, but their formats have nothing in
    // common.
    EXPECT_TRUE(ErrorOf([&] { graph->ConnectDirect(tone.FindPad(QStringLiteral("src")), jpeg.FindPad(QStringLiteral("sink"))); })
                    .contains(QStringLiteral("cannot be linked")));
    EXPECT_TRUE(ErrorOf([&] { graph->AddElement(tone); }).contains(QStringLiteral("cannot be added")));
    // No x.wav is created here; the message has to be about the graph, whose elements would stand
    // beside the player.
    EXPECT_TRUE(ErrorOf([&] { graph->RenderFile(QStringLiteral("x.wav"), {}); }).contains(QStringLiteral("not empty")));
    graph->RemoveElement(tone);
    EXPECT_TRUE(ErrorOf([&] { graph->RemoveElement(tone); }).contains(QStringLiteral("not in the graph")));
    // A removed element can go into another graph.
    const auto other = CreateGraph();
    // Not wrapped in ErrorOf: an exception here, say because the element still belonged to the
    // first graph, fails the test.
    other->AddElement(tone);
}

TEST(MediaGraph, PlayedFileKnowsDurationPositionAndEnd)
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    // 30 buffers of 1600 samples are 48000 samples, 3 s at 16000 Hz, hence the duration of
    // 30000000 units below.
    ASSERT_EQ(mediatest::RunPipeline(QStringLiteral("audiotestsrc num-buffers=30 samplesperbuffer=1600 ! "
                                                   "audio/x-raw,rate=16000,channels=1 ! wavenc ! filesink location=") + wav),
              QString());
    const auto graph = CreateGraph();
    RenderOptions options;
    // This sink discards the sound and, with sync=false, does not wait for the clock, so the test
    // needs no sound device and runs faster than real time.
    options.AudioSink = ParseDisplayName(QStringLiteral("fakesink sync=false"))->Bind();
    graph->RenderFile(wav, options);
    EXPECT_EQ(graph->State(), GraphStateStopped);
    EXPECT_EQ(graph->SeekingCapabilities(), SeekCanSeekAbsolute | SeekCanGetDuration);
    EXPECT_EQ(graph->Duration(), 30000000); // 3 s in 100-ns units
    EXPECT_EQ(graph->CurrentPosition(), 0);
    EXPECT_TRUE(graph->SetCurrentPosition(20000000));
    // The position may be off by 1000000 units, a tenth of a second, because a seek need not land
    // on the exact sample.
    EXPECT_NEAR(double(graph->CurrentPosition()), 20000000.0, 1000000.0);
    EXPECT_FALSE(graph->IsComplete());
    graph->Run();
    ASSERT_TRUE(WaitComplete(*graph));
    graph->Stop();
    // Stop goes back to the start and also clears the end reached before, so the graph could be
    // run again.
    EXPECT_EQ(graph->CurrentPosition(), 0);
    EXPECT_FALSE(graph->IsComplete());
    // The player is the graph's one element.
    const Element player = graph->FirstElement();
    EXPECT_EQ(player.FactoryName(), QStringLiteral("playbin"));
    graph->RemoveElement(player);
    EXPECT_TRUE(graph->FirstElement().IsNull());
}

TEST(MediaGraph, FilesThatCannotBePlayed)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.wav"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The name says wave file, but the content fits no format; the decision must rest on the
        // content.
        f.write(QByteArray(4096, 'x'));
    }
    const QString video = dir.filePath(QStringLiteral("clip.avi"));
    ASSERT_EQ(mediatest::RunPipeline(QStringLiteral("videotestsrc num-buffers=5 ! jpegenc ! avimux ! filesink location=") + video),
              QString());
    RenderOptions audioOnly;
    audioOnly.AudioSink = Element::Make(QStringLiteral("fakesink"));
    // The text has no readable stream at all, while the clip has one of the wrong kind: the
    // options leave Video false, so its pictures do not count.
    for (const QString& file : {text, video}) {
        SCOPED_TRACE(file.toStdString());
        const auto graph = CreateGraph();
        EXPECT_THROW(graph->RenderFile(file, audioOnly), EMediaNotSupported);
    }
    // A missing file is an error of its own, not an unsupported format.
    const auto graph = CreateGraph();
    // EMediaNotSupported is caught ahead of EMediaError so that a report of an unsupported format
    // cannot pass for the plain error expected here.
    try {
        graph->RenderFile(dir.filePath(QStringLiteral("missing.wav")), audioOnly);
        ADD_FAILURE() << "no error";
    } catch (const EMediaNotSupported&) {
        ADD_FAILURE() << "reported as unsupported";
    } catch (const EMediaError& e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

TEST(MediaGraph, UnitsAndFactory)
{
    // 300 s in nanoseconds. The result, 3000000000, is beyond a signed 32-bit integer, so a
    // narrower type on the way would show.
    EXPECT_EQ(NanosecondsToUnits(3'000'000'000'00LL), 3'000'000'000LL);
    EXPECT_EQ(UnitsToNanoseconds(1), 100);
    int made = 0;
    {
        // The factory answers null, which the standard graph does not, so the null below shows
        // that CreateGraph passes its answer on.
        ScopedGraphFactory scoped([&] {
            ++made;
            return std::unique_ptr<MediaGraph>();
        });
        EXPECT_EQ(CreateGraph(), nullptr);
    }
    EXPECT_EQ(made, 1);
    // With the scope closed the standard graph is back; the count was checked before this call.
    EXPECT_NE(CreateGraph(), nullptr);
}

// A file reached through the decoders: a wave file into an Ogg chain ends with its stream;
// a file no element can read, and one without sound, end the graph with a not-supported
// error; a graph that runs past the time-out answers false.
TEST(MediaGraph, DecodedLinkRunsToTheEndOrFailsAsNotSupported)
{
    QTemporaryDir dir;
    // Writes a wave file of Buffers times 800 samples: 20 make 16000, the 20000 of the last check
    // make 16 million.
    const auto tone = [&](const QString& Name, int Buffers) {
        const QString file = dir.filePath(Name);
        const auto graph = CreateGraph();
        BuildChain(*graph,
                   {ParseDisplayName(QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=800").arg(Buffers))->Bind(),
                    Element::Make(QStringLiteral("wavenc")), ParseDisplayName(QStringLiteral("filesink location=") + file)->Bind()},
                   {QString(), QStringLiteral("sink"), QStringLiteral("sink")}, {QStringLiteral("src"), QStringLiteral("src"), QString()});
        graph->Run();
        // EXPECT, because a fatal assertion returns no value and this lambda has to return the
        // file name.
        EXPECT_TRUE(graph->WaitForEnd(10000));
        graph->Stop();
        return file;
    };
    const QString wave = tone(QStringLiteral("ton.wav"), 20);
    // Converts Source to a wave file and tells whether it ended in time. Errors of the stream are
    // not caught here but reach the caller, which is what the EXPECT_THROW checks need.
    const auto run = [&](const QString& Source, const QString& Target, int Timeout) {
        const auto graph = CreateGraph();
        const Element file = ParseDisplayName(QStringLiteral("filesrc location=") + Source)->Bind();
        const Element convert = Element::Make(QStringLiteral("audioconvert"));
        const Element encode = Element::Make(QStringLiteral("wavenc"));
        const Element sink = ParseDisplayName(QStringLiteral("filesink location=") + Target)->Bind();
        for (const Element& e : {file, convert, encode, sink})
            graph->AddElement(e);
        // Linked before the graph runs, when the decoders have not seen the file yet; the link to
        // the converter is completed once they find sound.
        graph->ConnectDecoded(file.FindPad(QStringLiteral("src")), convert.FindPad(QStringLiteral("sink")));
        graph->ConnectDirect(convert.FindPad(QStringLiteral("src")), encode.FindPad(QStringLiteral("sink")));
        graph->ConnectDirect(encode.FindPad(QStringLiteral("src")), sink.FindPad(QStringLiteral("sink")));
        graph->Run();
        // An error leaves the lambda here and skips Stop; the graph is then released along with
        // its pointer.
        const bool ended = graph->WaitForEnd(Timeout);
        graph->Stop();
        return ended;
    };
    const QString copy = dir.filePath(QStringLiteral("kopie.wav"));
    EXPECT_TRUE(run(wave, copy, 10000));
    // 16000 samples of two bytes are 32000 bytes, so the bound shows that the sound arrived and
    // not just a header.
    EXPECT_GT(QFile(copy).size(), 30000);

    const QString text = dir.filePath(QStringLiteral("kein.wav"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, 'x'));
    }
    EXPECT_THROW(run(text, dir.filePath(QStringLiteral("a.wav")), 10000), EMediaNotSupported);

    // A picture holds no sound.
    const QString png = dir.filePath(QStringLiteral("bild.png"));
    {
        const auto graph = CreateGraph();
        BuildChain(*graph,
                   {ParseDisplayName(QStringLiteral("videotestsrc num-buffers=1"))->Bind(), Element::Make(QStringLiteral("pngenc")),
                    ParseDisplayName(QStringLiteral("filesink location=") + png)->Bind()},
                   {QString(), QStringLiteral("sink"), QStringLiteral("sink")}, {QStringLiteral("src"), QStringLiteral("src"), QString()});
        graph->Run();
        ASSERT_TRUE(graph->WaitForEnd(10000));
        graph->Stop();
    }
    // Unlike the text above, this file can be read; it fails for want of sound, yet with the same
    // type of error.
    EXPECT_THROW(run(png, dir.filePath(QStringLiteral("b.wav")), 10000), EMediaNotSupported);

    // Nothing ends within no time at all: false, and the graph is stopped normally. The sound
    // is long enough that a busy machine cannot have converted it before the first look.
    EXPECT_FALSE(run(tone(QStringLiteral("lang.wav"), 20000), dir.filePath(QStringLiteral("c.wav")), 0));
}
