/*
 * Checks how codec definition files become formats, codecs and filter chains, and how these answer
 * lookups and dialog filters. The tests write small XML files through a helper, load them into a
 * TFileFormats made for one kind and one direction, and compare the result or the error text.
 * Decoders count for playback and encoders for recording, so one file gives different lists. Codec
 * availability depends on the GStreamer elements installed, which is why made-up monikers stand
 * for missing ones. The last test loads the real definitions that lie beside the program.
 */
#include "controls/media/MultimediaLib.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using testsupport::ErrorOf;

namespace {

// A definition file with the given formats under the given root.
class Definitions {
public:
    // Returns the path of a new file, which lives as long as this object because the temporary
    // directory is removed with it. The numbered names keep earlier files intact, as the case
    // tables write several before the first is loaded.
    QString Write(const QString& formats, const QString& root = QStringLiteral("MultimediaLib"))
    {
        const QString file = dir_.filePath(QStringLiteral("codecs%1.dat").arg(++count_));
        QFile f(file);
        // EXPECT is needed here, since the ASSERT macros return without a value and do not compile
        // in a function that returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Passing both values to one arg call replaces them in a single pass, so a percent sign
        // within the formats would not be taken for a place marker. The root fills both the
        // opening and the closing tag.
        f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<%1><FileFormats>%2</FileFormats></%1>\n")
                    .arg(root, formats)
                    .toUtf8());
        return file;
    }

private:
    QTemporaryDir dir_;
    int count_ = 0;
};

const QString Mp3 = QStringLiteral(
    "<FileFormat Type='Audio' Name='mp3' Description='MP3 audio' Extensions='.mp3'>"
    "<Decoder Name='mpg123' Moniker='mpg123audiodec'/>"
    "<Encoder Name='lame'><Filter Index='1' Moniker='lamemp3enc' Input='sink' Output='src'/>"
    "<Filter Index='2' Moniker='filesink' Input='sink'/></Encoder></FileFormat>");
const QString Wav = QStringLiteral(
    "<FileFormat Type='Audio' Name='WAV' Description='Wave audio' Extensions='.wav;.wave'>"
    "<Decoder Name='wav' Moniker='wavparse'/>"
    "<Encoder Name='pcm'><Filter Index='1' Moniker='wavenc' Input='sink' Output='src'/>"
    "<Filter Index='2' Moniker='filesink' Input='sink'/></Encoder></FileFormat>");

// Lists the monikers in the order the codec holds them, which is the order of the chain and not
// that of the XML.
QStringList ChainOf(const TFileFormatCodec* codec)
{
    QStringList names;
    for (int i = 0; i < codec->GetCount(); ++i)
        names << codec->GetFilter(i)->DisplayName;
    return names;
}

} // namespace

// Tag names and type values match in any case, while an unknown or missing type ends the load with
// an error. The image case puts a valid format first and still expects an empty list, so a failed
// load must not leave part of its formats behind.
TEST(CodecDefinitions, RootTypesAndDirections)
{
    Definitions defs;
    struct Case {
        const char* what;
        QString file;
        TMediaKind kind;
        TMediaDirection direction;
        QString error;
        int formats;
    } cases[] = {
        {"root in small letters", defs.Write(Wav, QStringLiteral("multimedialib")), mkAudio, mdPlayback, {}, 1},
        {"other root", defs.Write(Wav, QStringLiteral("Codecs")), mkAudio, mdPlayback, QStringLiteral("Invalid file."), 0},
        {"image type aborts", defs.Write(Wav + QStringLiteral("<FileFormat Type='Image' Name='BMP'/>")), mkAudio,
         mdPlayback, QStringLiteral("Unknown Multimedia Type"), 0},
        {"missing type aborts", defs.Write(QStringLiteral("<FileFormat Name='WAV'/>")), mkVideo, mdPlayback,
         QStringLiteral("Unknown Multimedia Type"), 0},
        {"other kind skipped", defs.Write(Wav), mkVideo, mdPlayback, {}, 0},
        {"encoder only: not played", defs.Write(QStringLiteral("<FileFormat Type='AUDIO' Name='X'><Encoder Name='e'/></FileFormat>")),
         mkAudio, mdPlayback, {}, 0},
        {"encoder only: recorded", defs.Write(QStringLiteral("<FileFormat Type='AUDIO' Name='X'><Encoder Name='e'/></FileFormat>")),
         mkAudio, mdRecording, {}, 1},
        {"other children skipped",
         defs.Write(QStringLiteral("<Comment/><fileformat Type='video' Name='AVI'><decoder Name='d' Moniker='avidemux'/><Other/>"
                                   "</fileformat>")),
         mkVideo, mdPlayback, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFileFormats formats(c.kind, c.direction);
        // ErrorOf gives an empty string when nothing was thrown, so a case without an error text
        // also demands that the load succeeds.
        EXPECT_EQ(ErrorOf([&] { formats.LoadDefinitions(c.file); }), c.error);
        EXPECT_EQ(formats.GetCount(), c.formats);
    }
    // Not well-formed: the reader's error.
    TFileFormats formats(mkAudio, mdPlayback);
    // The unclosed tag breaks the XML itself. The wording belongs to the reader, so the test asks
    // just for some error.
    EXPECT_NE(ErrorOf([&] { formats.LoadDefinitions(defs.Write(QStringLiteral("<FileFormat"))); }), QString());
    // Loading appends.
    const QString wav = defs.Write(Wav);
    formats.LoadDefinitions(wav);
    formats.LoadDefinitions(wav);
    EXPECT_EQ(formats.GetCount(), 2);
}

TEST(CodecDefinitions, FormatFieldsAndChains)
{
    Definitions defs;
    // One recording format with three encoders: one with an unknown element, one whose indexes are
    // out of order and repeated, and one with a missing and a negative index. The decoder must not
    // be counted when recording.
    const QString file = defs.Write(QStringLiteral(
        "<FileFormat Type='Audio' Name='ogg' Description='' Extensions='.ogg;.OGA'>"
        "<Encoder Name='missing'><Filter Index='1' Moniker='nosuchencoder' Input='sink' Output='src'/>"
        "<Filter Index='2' Moniker='filesink' Input='sink'/></Encoder>"
        "<Encoder Name='ordered'><Filter Index='2' Moniker='filesink' Input='sink'/>"
        "<Filter Index='1' Moniker='wavenc' Input='sink' Output='src'/>"
        "<Filter Index='1' Moniker='lamemp3enc' Input='sink' Output='src'/><Comment/></Encoder>"
        "<Encoder Name='no index'><Filter Moniker='wavenc' Input='src' Output='sink'/>"
        "<Filter Index='-1' Moniker='filesink' Input='sink'/></Encoder>"
        "<Decoder Name='not for recording' Moniker='vorbisdec'/></FileFormat>"));
    TFileFormats formats(mkAudio, mdRecording);
    formats.LoadDefinitions(file);
    ASSERT_EQ(formats.GetCount(), 1);
    TFileFormat* ogg = formats.GetFormat(0);
    EXPECT_EQ(ogg->FormatType, ftOGG);
    // An empty description is replaced by a placeholder, while the extensions are split at the
    // semicolon and keep their case.
    EXPECT_EQ(ogg->Description, QStringLiteral("n/a"));
    EXPECT_EQ(ogg->Extensions, QStringList({".ogg", ".OGA"}));
    ASSERT_EQ(ogg->GetCodecCount(), 3);
    EXPECT_EQ(ogg->GetEnabledCodecCount(), 2);

    // A missing element leaves the codec unavailable and empty; the first available one is chosen.
    const TFileFormatCodec* missing = ogg->GetCodec(0);
    EXPECT_EQ(missing->Name, QStringLiteral("missing"));
    EXPECT_FALSE(missing->Available);
    // The filesink of this chain exists, yet it is dropped as well: one missing element empties
    // the whole codec.
    EXPECT_EQ(missing->GetCount(), 0);
    EXPECT_EQ(missing->Kind, mdRecording);
    EXPECT_EQ(ogg->CodecIndex, 1);

    // Indexes 2, 1 make the chain 1, 2; the later index 1 took the place of the first.
    TFileFormatCodec* ordered = ogg->GetCodec(1);
    EXPECT_TRUE(ordered->Available);
    EXPECT_EQ(ChainOf(ordered), QStringList({"lamemp3enc", "filesink"}));
    // Name is the readable name the element reports, unlike DisplayName, which holds the moniker
    // from the file.
    EXPECT_EQ(ordered->GetFilter(0)->Name, QStringLiteral("L.A.M.E. mp3 encoder"));
    EXPECT_EQ(ordered->GetInputPin(0).Name(), QStringLiteral("sink"));
    EXPECT_EQ(ordered->GetOutputPin(0).Name(), QStringLiteral("src"));
    EXPECT_TRUE(ordered->GetOutputPin(1).IsNull()); // no name given
    EXPECT_NE(ErrorOf([&] { ordered->GetInputPin(2); }), QString());

    // A missing index counts as 0; pads named with the wrong direction are no pins.
    TFileFormatCodec* noIndex = ogg->GetCodec(2);
    // The index -1 sorts before the implied 0, so the filesink comes first although it is written
    // second.
    EXPECT_EQ(ChainOf(noIndex), QStringList({"filesink", "wavenc"}));
    EXPECT_TRUE(noIndex->GetInputPin(1).IsNull());
    EXPECT_TRUE(noIndex->GetOutputPin(1).IsNull());
}

// Codec 1 cannot be built, which separates two kinds of refusal: an index in range but
// unavailable, and an index past the end. The first must leave the old choice in place.
TEST(CodecDefinitions, CodecChoice)
{
    Definitions defs;
    const QString file = defs.Write(QStringLiteral(
        "<FileFormat Type='Audio' Name='WAV' Extensions='.wav'>"
        "<Encoder Name='a'><Filter Index='1' Moniker='wavenc'/></Encoder>"
        "<Encoder Name='gone'><Filter Index='1' Moniker='nosuchencoder'/></Encoder>"
        "<Encoder Name='b'><Filter Index='1' Moniker='wavenc'/></Encoder></FileFormat>"));
    TFileFormats formats(mkAudio, mdRecording);
    int changes = 0;
    formats.LoadDefinitions(file);
    formats.SetRecordCallback([&](TObject* sender) {
        // The sender is the format whose codec changed, not the list the callback was set on.
        EXPECT_EQ(sender, formats.GetFormat(0));
        ++changes;
    });
    TFileFormat* wav = formats.GetFormat(0);
    EXPECT_EQ(wav->CodecIndex, 0);
    wav->SetCodecIndex(0);
    EXPECT_EQ(changes, 0); // the current index changes nothing
    EXPECT_EQ(ErrorOf([&] { wav->SetCodecIndex(1); }), QStringLiteral("Invalid Codec"));
    EXPECT_EQ(wav->CodecIndex, 0);
    // Moving to 2 and then to -1, which means no codec, gives two notices; the refused index
    // before them gave none.
    wav->SetCodecIndex(2);
    wav->SetCodecIndex(-1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(wav->CodecIndex, -1);
    EXPECT_EQ(ErrorOf([&] { wav->SetCodecIndex(3); }), QStringLiteral("List index out of bounds (3)"));
}

TEST(CodecDefinitions, DialogFiltersAndLookups)
{
    Definitions defs;
    TFileFormats formats(mkAudio, mdPlayback);
    formats.LoadDefinitions(defs.Write(Mp3 + Wav));
    // The combined entry ends its patterns with a semicolon, while the entries of the single
    // formats do not. The expected text keeps this difference.
    EXPECT_EQ(formats.GetFilter(false),
              QStringLiteral("Audio files (*.mp3, *.wav, *.wave)|*.mp3;*.wav;*.wave;|MP3 audio (*.mp3)|*.mp3|"
                             "Wave audio (*.wav, *.wave)|*.wav;*.wave|All files (*.*)|*.*"));
    EXPECT_EQ(formats.GetFormat(1)->GetFilterText(), QStringLiteral("Wave audio (*.wav, *.wave)|*.wav;*.wave"));
    EXPECT_EQ(formats.IndexOfExtension(QStringLiteral(".MP3")), 0);
    EXPECT_EQ(formats.IndexOfExtension(QStringLiteral(".Wave")), 1);
    EXPECT_EQ(formats.IndexOfExtension(QStringLiteral("mp3")), -1); // the dot belongs to it
    EXPECT_EQ(formats.IndexOfFormatType(ftWAV), 1);
    // A known type that no loaded format has gives -1 rather than an error.
    EXPECT_EQ(formats.IndexOfFormatType(ftOGG), -1);

    // A format whose decoders are all missing shows only when all are asked for.
    TFileFormats partly(mkAudio, mdPlayback);
    partly.LoadDefinitions(defs.Write(QStringLiteral("<FileFormat Type='Audio' Name='WMA' Description='Windows audio' "
                                                     "Extensions='.wma'><Decoder Name='d' Moniker='nosuchdecoder'/></FileFormat>")));
    // With no usable format the combined entry has empty brackets and falls back to the pattern
    // for all files.
    EXPECT_EQ(partly.GetFilter(false), QStringLiteral("Audio files ()|*.*|All files (*.*)|*.*"));
    EXPECT_EQ(partly.GetFilter(true),
              QStringLiteral("Audio files (*.wma)|*.wma;|Windows audio (*.wma)|*.wma|All files (*.*)|*.*"));

    TFileFormats video(mkVideo, mdPlayback);
    // No definitions were loaded, so the video text is built in. The pattern *.asf is offered
    // without being named in the label.
    EXPECT_EQ(video.GetFilter(false),
              QStringLiteral("Video file (MPEG) (*.mpeg, *.mpg)|*.mpeg;*.mpg|Windows video (AVI) (*.avi, *.wmv)|"
                             "*.avi;*.wmv;*.asf|Quicktime Movie (*.mov, *.movie, *.qt)|*.mov;*.movie;*.qt|"
                             "All files (*.*)|*.*"));
}

TEST(CodecDefinitions, TypeNamesAndVideoFiles)
{
    EXPECT_EQ(MediaKindFromText(QStringLiteral("aUDIO")), mkAudio);
    EXPECT_EQ(MediaKindFromText(QStringLiteral("Video")), mkVideo);
    EXPECT_EQ(ErrorOf([] { MediaKindFromText(QStringLiteral("Image")); }), QStringLiteral("Unknown Multimedia Type"));
    // Unlike the media kind, an unknown or empty format name is no error and becomes ftOther.
    const std::pair<const char*, TFormatType> types[] = {{"MP3", ftMP3}, {"ogg", ftOGG}, {"Wav", ftWAV}, {"WMA", ftWMA},
                                                         {"mpeg", ftMPEG}, {"AVI", ftAVI}, {"FLAC", ftOther}, {"", ftOther}};
    for (const auto& [name, type] : types)
        EXPECT_EQ(FormatTypeFromName(QString::fromLatin1(name)), type) << name;

    // What counts is the last extension of the last path part: old.avi/clip has none and
    // clip.avi.txt ends in txt, so both fail, while the bare name .asf passes.
    const std::pair<const char*, bool> files[] = {
        {"clip.MOV", true},   {"clip.mpeg", true}, {"a/b.Qt", true},      {"show.movie", true},
        {"clip.mp4", false},  {"clip.mkv", false}, {"clip", false},       {"old.avi/clip", false},
        {"C:\\v.AVI", true},  {".asf", true},      {"clip.avi.txt", false}};
    for (const auto& [file, video] : files)
        EXPECT_EQ(TVideoPlayer::IsVideoFile(QString::fromLatin1(file)), video) << file;
    QString all;
    TVideoPlayer::GetFilter(all);
    EXPECT_EQ(all, QStringLiteral("*.mpeg;*.mpg;*.avi;*.wmv;*.asf;*.mov;*.movie;*.qt"));

    auto filter = TDirectShowFilter::CreateFromDisplayName(QStringLiteral("wavenc"));
    EXPECT_EQ(filter->DisplayName, QStringLiteral("wavenc"));
    EXPECT_EQ(ErrorOf([&] { filter->ShowPropertyPages(nullptr); }), QStringLiteral("No settings available."));
}

TEST(CodecDefinitions, ShippedFile)
{
    const QString file = platform::buildinfo::BinDir() + QStringLiteral("/dscodecs.dat");
    ASSERT_TRUE(QFile::exists(file)) << "the build copies it beside the program";
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file});
    // The wait also fails when xmllint cannot be started, so the tool has to be installed. The
    // exit code means something only after the process has ended, hence ASSERT.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    // Three formats in both directions means that each of them needs at least one decoder and one
    // encoder in the file.
    for (TMediaDirection direction : {mdPlayback, mdRecording}) {
        SCOPED_TRACE(int(direction));
        TFileFormats formats(mkAudio, direction);
        formats.LoadDefinitions(file);
        ASSERT_EQ(formats.GetCount(), 3);
        for (const TFormatType type : {ftMP3, ftOGG, ftWAV}) {
            const int index = formats.IndexOfFormatType(type);
            // A format that was not found would pass -1 to GetFormat, so the loop body stops here
            // first.
            ASSERT_GE(index, 0) << int(type);
            const TFileFormat* format = formats.GetFormat(index);
            // Every codec of the shipped file is installed here.
            EXPECT_EQ(format->GetEnabledCodecCount(), format->GetCodecCount()) << format->Description.toStdString();
            EXPECT_EQ(format->CodecIndex, 0);
        }
        EXPECT_EQ(formats.IndexOfExtension(QStringLiteral(".oga")), formats.IndexOfFormatType(ftOGG));
    }
    TFileFormats video(mkVideo, mdPlayback);
    video.LoadDefinitions(file);
    // Audio entries are skipped for a video list without an error.
    EXPECT_EQ(video.GetCount(), 0);
}
