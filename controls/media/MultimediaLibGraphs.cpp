/*
 * Builds, runs and tears down media graphs that play audio or video files or record audio, all on
 * one small state machine. SetActive(true) calls the virtual BuildGraph, which empties the graph
 * and fills it for the current file; SetActive(false) stops the graph and empties it again. Play
 * and Pause raise unless the graph is active, so activation has to come first. Playing starts a
 * timer whose poll either stops the graph at the end of the stream or reports through
 * OnStateChange. The setters for file, format and device deactivate a built graph before they
 * store a new value, which the next build then uses.
 */
#include "controls/media/MultimediaLib.h"

#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

using namespace platform::media;

const char* const SGraphInactive = "Graph inactive.";
const char* const SNoFile = "No file";
const char* const SAudioFormatNotSupported = "Audio format not supported.";
const char* const SInvalidFileFormat = "Invalid file format";
const char* const SInvalidRecordingCodec = "Invalid codec";
const char* const SInvalidRecordingDevice = "Invalid recording device";
const char* const SNoInputPin = "No input pin";
const char* const SNoOutputPin = "No output pin";
const char* const SVideoFormatNotSupported = "Video format not supported:\r\n%s";
const char* const SNoInterface = "No such interface supported";
const char* const SVideoFileMpeg = "Video file (MPEG) (*.mpeg, *.mpg)";
const char* const SVideoFileAvi = "Windows video (AVI) (*.avi, *.wmv)";
const char* const SVideoFileQuicktime = "Quicktime Movie (*.mov, *.movie, *.qt)";
const char* const SVideoNeedsXWindow = "Videos can only be shown in an X11 window.";

namespace {

constexpr int PollInterval = 500; // ms

QString Text(const char* text)
{
    return QString::fromUtf8(text);
}

// The extension with its dot, "" when the name has none.
QString ExtractFileExt(const QString& FileName)
{
    const qsizetype dot = FileName.lastIndexOf(u'.');
    const qsizetype slash = std::max(FileName.lastIndexOf(u'/'), FileName.lastIndexOf(u'\\'));
    return dot > slash ? FileName.mid(dot) : QString();
}

} // namespace

// ---------------------------------------------------------------------------------------
// TFilterGraph

TFilterGraph::TFilterGraph() : Graph(CreateGraph()), Timer(std::make_unique<QTimer>())
{
    if (!Graph)
        throw EMultimedia(QStringLiteral("The filter graph cannot be created."));
    Timer->setInterval(PollInterval);
    QObject::connect(Timer.get(), &QTimer::timeout, [this] {
        // Nobody to raise to from the event loop.
        try {
            Poll();
        } catch (const Exception& e) {
            ReportMultimediaError(e);
        }
    });
}

// The timer goes first because its handler captures this and polls the graph.
TFilterGraph::~TFilterGraph()
{
    Timer.reset();
    Graph.reset();
}

// Active changes only after the build has succeeded. When BuildGraph raises, the graph stays
// inactive, and elements already added remain until the next build clears them.
void TFilterGraph::SetActive(bool Value)
{
    if (Value == Active)
        return;
    if (Value) {
        BuildGraph();
        // The capabilities are read after the build because they depend on what was built.
        Caps = 0;
        const uint32_t seeking = Graph->SeekingCapabilities();
        if (seeking & SeekCanGetDuration)
            Caps |= gcCanGetDuration;
        if (seeking & SeekCanSeekAbsolute)
            Caps |= gcCanSeekAbsolute;
        Active = true;
    } else {
        // Stop has to run while Active is still true, since it returns at once on an inactive
        // graph. It is virtual, so a video player also lets go of its window before the elements
        // are removed.
        Stop();
        ClearGraph();
        Active = false;
        Caps = 0;
    }
}

void TFilterGraph::BuildGraph()
{
    ClearGraph();
}

void TFilterGraph::ClearGraph()
{
    // Each removal changes the list, so the loop asks for the first element again until none is
    // left.
    for (Element e = Graph->FirstElement(); !e.IsNull(); e = Graph->FirstElement())
        Graph->RemoveElement(e);
}

void TFilterGraph::DoStateChange()
{
    if (OnStateChange)
        OnStateChange(this);
}

void TFilterGraph::Play()
{
    CheckActive();
    Graph->Run();
    Timer->start();
    DoStateChange();
}

// The timer is left as it is, so a graph paused during playback goes on reporting its position.
void TFilterGraph::Pause()
{
    CheckActive();
    Graph->Pause();
    DoStateChange();
}

void TFilterGraph::Stop()
{
    if (!Active)
        return;
    Graph->Stop();
    // The rewind needs an active graph. On a seekable one it reports a state change itself, so
    // listeners are called here and again at the end of Stop.
    SetPosition(0);
    Timer->stop();
    DoStateChange();
}

void TFilterGraph::CheckActive() const
{
    if (!Active)
        throw EMultimedia(Text(SGraphInactive));
}

int TFilterGraph::GetState()
{
    if (!Active)
        return gsInactive;
    switch (Graph->State()) {
    case GraphStateStopped:
        return gsStopped;
    case GraphStatePaused:
        return gsPaused;
    case GraphStateRunning:
        return gsRunning;
    // Any other state of the layer is shown as inactive, even though the graph is built.
    default:
        return gsInactive;
    }
}

int TFilterGraph::GetDuration()
{
    if (!Active || !(Caps & gcCanGetDuration))
        return 0;
    try {
        // Whole seconds, rounded down: 1,259,000,000 units are 125.9 s and give 125.
        return int(Graph->Duration() / UnitsPerSecond);
    } catch (const EMediaError&) {
        return 0; // unknown: shown as no duration
    }
}

int TFilterGraph::GetPosition()
{
    if (!Active)
        return 0;
    return int(Graph->CurrentPosition() / UnitsPerSecond);
}

void TFilterGraph::SetPosition(int Seconds)
{
    CheckActive();
    if (!(Caps & gcCanSeekAbsolute))
        return;
    // The product is 64 bits wide: 300 s make 3,000,000,000 units, more than a 32-bit int holds.
    Graph->SetCurrentPosition(int64_t(Seconds) * UnitsPerSecond); // a refused seek leaves the position
    DoStateChange();
}

void TFilterGraph::Poll()
{
    // Stop also ends the timer, so the end of the stream is handled once per run.
    if (Graph->IsComplete())
        Stop();
    else
        DoStateChange();
}

// ---------------------------------------------------------------------------------------
// TAudioPlayer

TAudioPlayer::TAudioPlayer() : Formats(std::make_unique<TFileFormats>(mkAudio, mdPlayback)) {}

TAudioPlayer::~TAudioPlayer()
{
    Devices.reset();
    Formats.reset();
}

void TAudioPlayer::BuildGraph()
{
    TFilterGraph::BuildGraph();
    if (FileName.isEmpty())
        throw EMultimedia(Text(SNoFile));
    RenderOptions options;
    // Only the chosen device may sound.
    options.AudioSink = GetDevices()->GetDevice(DeviceIndex)->GetBaseFilter();
    try {
        Graph->RenderFile(FileName, options);
    } catch (const EMediaNotSupported&) {
        throw EMultimedia(Text(SAudioFormatNotSupported));
    }
}

void TAudioPlayer::SetFileName(const QString& Name)
{
    if (Name.compare(FileName, Qt::CaseInsensitive) == 0)
        return;
    SetActive(false);
    FileName = Name;
}

// A new name drops the old graph, and SetActive builds one for it. With the same name and a graph
// still built, both calls do nothing and playback goes on from the current position.
void TAudioPlayer::Play(const QString& Name)
{
    SetFileName(Name);
    SetActive(true);
    Play();
}

TMultimediaDevices* TAudioPlayer::GetDevices()
{
    if (!Devices)
        Devices = std::make_unique<TMultimediaDevices>(mkAudio, mdPlayback);
    return Devices.get();
}

// ---------------------------------------------------------------------------------------
// TAudioRecorder

TAudioRecorder::TAudioRecorder() : Formats(std::make_unique<TFileFormats>(mkAudio, mdRecording))
{
    Formats->SetRecordCallback([this](TObject* Sender) { SettingsChanged(Sender); });
}

TAudioRecorder::~TAudioRecorder()
{
    Formats.reset();
    Devices.reset();
}

void TAudioRecorder::SetFormatIndex(int Index)
{
    if (Index == FormatIndex)
        return;
    SetActive(false);
    if (Index != -1)
        Formats->GetFormat(Index);
    FormatIndex = Index;
}

void TAudioRecorder::SetFileName(const QString& Name)
{
    if (Name.compare(FileName, Qt::CaseInsensitive) == 0)
        return;
    SetActive(false);
    FileName = Name;
    // An index of -1 is accepted here; BuildGraph raises "Invalid file format" for it later.
    if (AutoFormat)
        SetFormatIndex(Formats->IndexOfExtension(ExtractFileExt(Name)));
}

TMultimediaDevices* TAudioRecorder::GetDevices()
{
    if (!Devices) {
        Devices = std::make_unique<TMultimediaDevices>(mkAudio, mdRecording);
        // The callback is attached when the list is first made, so a changed capture format leads
        // to SettingsChanged.
        Devices->SetRecordCallback([this](TObject* Sender) { SettingsChanged(Sender); });
    }
    return Devices.get();
}

void TAudioRecorder::SetDeviceIndex(int Index)
{
    if (Index == DeviceIndex)
        return;
    SetActive(false);
    GetDevices()->GetDevice(Index);
    DeviceIndex = Index;
}

// Deactivating and activating again runs BuildGraph with the new settings. Nothing calls Play, so
// a recording in progress ends and the new graph waits in the stopped state.
void TAudioRecorder::SettingsChanged(TObject* Sender)
{
    const bool wasActive = Active;
    SetActive(false);
    if (wasActive)
        SetActive(true);
}

void TAudioRecorder::BuildGraph()
{
    // The filters keep their elements between builds, so the old graph has to give them up before
    // they are added again.
    TFilterGraph::BuildGraph();
    if (FileName.isEmpty())
        throw EMultimedia(Text(SNoFile));
    if (FormatIndex == -1)
        throw EMultimedia(Text(SInvalidFileFormat));
    TFileFormat* format = Formats->GetFormat(FormatIndex);
    if (format->CodecIndex < 0)
        throw EMultimedia(Text(SInvalidRecordingCodec));
    TFileFormatCodec* codec = format->GetCodec(format->CodecIndex);

    TDirectShowFilter* device = GetDevices()->GetDevice(DeviceIndex);
    const Element source = device->GetBaseFilter();
    Graph->AddElement(source);
    // From here on, output is the open end of the chain: each new element is linked to it and then
    // supplies the next one.
    Pad output = FindAudioOutputPin(source);
    if (output.IsNull())
        throw EMultimedia(Text(SInvalidRecordingDevice));

    // Whatever the device delivers is brought to the chosen capture format.
    const auto* audio = dynamic_cast<TAudioDevice*>(device);
    // The order matters: audioconvert adapts sample format and channels, audioresample adapts the
    // rate, and the capsfilter behind them fixes what they must produce. Only the capsfilter has a
    // "caps" property, so the test below picks it out.
    for (const char* factory : {"audioconvert", "audioresample", "capsfilter"}) {
        const Element converter = Element::Make(QString::fromLatin1(factory));
        if (converter.HasProperty(QStringLiteral("caps")))
            converter.SetProperty(QStringLiteral("caps"), audio ? audio->StreamCaps() : QStringLiteral("audio/x-raw"));
        Graph->AddElement(converter);
        Graph->ConnectDirect(output, converter.FindPad(QStringLiteral("sink")));
        output = converter.FindPad(QStringLiteral("src"));
    }

    const int count = codec->GetCount();
    for (int i = 0; i < count; ++i) {
        Graph->AddElement(codec->GetFilter(i)->GetBaseFilter());
        const Pad input = codec->GetInputPin(i);
        if (input.IsNull())
            throw EMultimedia(Text(SNoInputPin));
        Graph->ConnectDirect(output, input);
        // The last element needs no output pad. With two elements, the first is linked to the
        // capsfilter and passes on its output, and the second is linked to that and ends the
        // chain.
        if (i < count - 1) {
            output = codec->GetOutputPin(i);
            if (output.IsNull())
                throw EMultimedia(Text(SNoOutputPin));
        }
    }

    // The last element writes the file.
    const Element writer = count > 0 ? codec->GetFilter(count - 1)->GetBaseFilter() : Element();
    if (writer.IsNull() || !writer.HasProperty(QStringLiteral("location")))
        throw EMultimedia(Text(SNoInterface));
    if (writer.HasProperty(QStringLiteral("append"))) {
        try {
            writer.SetProperty(QStringLiteral("append"), QStringLiteral("false"));
        } catch (const EMediaError&) {
            // an existing file is overwritten where the writer can; nothing more to do
        }
    }
    writer.SetProperty(QStringLiteral("location"), FileName);
}

// ---------------------------------------------------------------------------------------
// TVideoPlayer

TVideoPlayer::TVideoPlayer(const QString& FileName, QWidget* Window) : FileName(FileName), Window(Window) {}

TVideoPlayer::~TVideoPlayer() = default;

void TVideoPlayer::BuildGraph()
{
    TFilterGraph::BuildGraph();
    if (FileName.isEmpty())
        throw EMultimedia(Text(SNoFile));
    RenderOptions options;
    options.Video = true;
    try {
        Graph->RenderFile(FileName, options);
    } catch (const EMediaError& e) {
        throw EMultimedia(FormatMessage(Text(SVideoFormatNotSupported), {e.Message()}));
    }
}

void TVideoPlayer::Play()
{
    CheckActive();
    // The window is attached before the graph runs, so the video has its target from the start. If
    // attaching raises, playback does not begin.
    AttachWindow();
    TFilterGraph::Play();
}

void TVideoPlayer::AttachWindow()
{
    if (!Window)
        return;
    // The video sinks draw into X11 windows; any other handle would be taken for one.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        throw EMultimedia(Text(SVideoNeedsXWindow));
    // The winId call creates the native window if the widget has none yet.
    Graph->SetVideoOwner(quintptr(Window->winId()));
    Graph->SetVideoPosition(0, 0, Window->width(), Window->height());
    VideoWindow = true;
}

// The window is released even when the graph is inactive and the inherited Stop returns early;
// VideoWindow makes sure this happens once per attachment.
void TVideoPlayer::Stop()
{
    TFilterGraph::Stop();
    if (VideoWindow) {
        Graph->SetVideoVisible(false);
        Graph->SetVideoOwner(0);
        VideoWindow = false;
    }
}

// The result alternates label and patterns, separated by bars, with none at either end, so a
// caller can join further entries with a bar.
QString TVideoPlayer::GetFilter(QString& AllPatterns)
{
    AllPatterns = QStringLiteral("*.mpeg;*.mpg;*.avi;*.wmv;*.asf;*.mov;*.movie;*.qt");
    return Text(SVideoFileMpeg) + QStringLiteral("|*.mpeg;*.mpg|") + Text(SVideoFileAvi) +
           QStringLiteral("|*.avi;*.wmv;*.asf|") + Text(SVideoFileQuicktime) + QStringLiteral("|*.mov;*.movie;*.qt");
}

bool TVideoPlayer::IsVideoFile(const QString& FileName)
{
    // These are the same eight extensions as in GetFilter, and the two lists have to be changed
    // together. "Clip.MPG" matches through ".MPG"; a name without an extension gives "" and is no
    // video file.
    static const QStringList extensions{".mpeg", ".mpg", ".avi", ".wmv", ".asf", ".mov", ".movie", ".qt"};
    return extensions.contains(ExtractFileExt(FileName), Qt::CaseInsensitive);
}
