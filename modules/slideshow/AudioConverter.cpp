/*
 * Builds and runs a media graph that decodes a sound file, sends it through the codec elements of
 * the chosen destination format and writes the result to disk. Convert drives the whole course: it
 * loads the format definitions, selects the format, activates the graph, waits for the end and
 * deactivates it again. BuildGraph reads Source, Destination, FormatIndex and the format's codec
 * only while building, so the setters deactivate the graph before they change a name.
 */
#include "modules/slideshow/AudioConverter.h"

#include <QFileInfo>

using namespace platform::media;

const char* const SNoDestinationFile = "No destination file";

namespace {

QString Text(const char* Message)
{
    return QString::fromLatin1(Message);
}

} // namespace

TAudioConverter::TAudioConverter(const QString& Source, const QString& Destination)
    : SourceFormats(std::make_unique<TFileFormats>(mkAudio, mdPlayback)),
      DestinationFormats(std::make_unique<TFileFormats>(mkAudio, mdRecording))
{
    // A codec chosen anew builds the graph anew.
    DestinationFormats->SetRecordCallback([this](TObject*) {
        // An inactive graph needs nothing here, because BuildGraph reads CodecIndex at its next
        // build. An active one still holds the old codec's elements and has to go down and up
        // again.
        if (GetActive()) {
            SetActive(false);
            SetActive(true);
        }
    });
    SetSource(Source);
    SetDestination(Destination);
}

TAudioConverter::~TAudioConverter()
{
    // The graph goes down while the format lists, whose codecs supplied its elements, still exist;
    // as members they are destroyed after this body.
    SetActive(false);
}

void TAudioConverter::SetSource(const QString& Name)
{
    // An empty current name doesn't count as equal, so the constructor's first call runs through
    // even with an empty name. Changing only the case, "a.WAV" to "a.wav", keeps the old spelling.
    if (Name.compare(Source, Qt::CaseInsensitive) == 0 && !Source.isEmpty())
        return;
    SetActive(false);
    Source = Name;
}

void TAudioConverter::SetDestination(const QString& Name)
{
    if (Name.compare(Destination, Qt::CaseInsensitive) == 0 && !Destination.isEmpty())
        return;
    SetActive(false);
    Destination = Name;
    if (AutoSelect)
        SelectFormat();
}

void TAudioConverter::SelectFormat()
{
    SetActive(false);
    const QString suffix = QFileInfo(Destination).suffix();
    // Only the last suffix counts: "take.1.mp3" is looked up as ".mp3". With -1 BuildGraph refuses
    // to build.
    FormatIndex = suffix.isEmpty() ? -1 : DestinationFormats->IndexOfExtension(u'.' + suffix);
}

void TAudioConverter::BuildGraph()
{
    TFilterGraph::BuildGraph();
    if (Source.isEmpty())
        throw EMultimedia(Text(SNoFile));
    if (Destination.isEmpty())
        throw EMultimedia(Text(SNoDestinationFile));
    if (FormatIndex < 0 || FormatIndex >= DestinationFormats->GetCount())
        throw EMultimedia(Text(SInvalidFileFormat));
    TFileFormat* format = DestinationFormats->GetFormat(FormatIndex);
    if (format->CodecIndex < 0)
        throw EMultimedia(Text(SInvalidRecordingCodec));
    TFileFormatCodec* codec = format->GetCodec(format->CodecIndex);
    const int count = codec->GetCount();
    if (count == 0)
        throw EMultimedia(Text(SInvalidRecordingCodec));

    // The source file, then the chain's first element, reached through the decoders.
    const Element source = Element::Make(QStringLiteral("filesrc"));
    source.SetProperty(QStringLiteral("location"), Source);
    Graph->AddElement(source);
    Graph->AddElement(codec->GetFilter(0)->GetBaseFilter());
    const Pad first = codec->GetInputPin(0);
    if (first.IsNull())
        throw EMultimedia(Text(SNoOutputPin));
    try {
        // Only this link goes through the decoders; the codec elements among themselves are linked
        // directly. A failure here is therefore reported as an unsupported source format.
        Graph->ConnectDecoded(source.FindPad(QStringLiteral("src")), first);
    } catch (const EMediaError&) {
        throw EMultimedia(Text(SAudioFormatNotSupported));
    }

    // The further elements linked straight on.
    if (count > 1) {
        Pad output = codec->GetOutputPin(0);
        if (output.IsNull())
            throw EMultimedia(Text(SNoInputPin));
        // With three elements, i = 1 links 0 to 1 and fetches the output of 1, then i = 2 links 1
        // to 2 and stops. The last element writes the file, so no output pad is asked of it.
        for (int i = 1; i < count; ++i) {
            Graph->AddElement(codec->GetFilter(i)->GetBaseFilter());
            const Pad input = codec->GetInputPin(i);
            if (input.IsNull())
                throw EMultimedia(Text(SNoOutputPin));
            Graph->ConnectDirect(output, input);
            if (i < count - 1) {
                output = codec->GetOutputPin(i);
                if (output.IsNull())
                    throw EMultimedia(Text(SNoInputPin));
            }
        }
    }

    // The last element writes the file, replacing one that is there.
    const Element writer = codec->GetFilter(count - 1)->GetBaseFilter();
    if (!writer.HasProperty(QStringLiteral("location")))
        throw EMultimedia(Text(SNoInterface));
    if (writer.HasProperty(QStringLiteral("append"))) {
        try {
            writer.SetProperty(QStringLiteral("append"), QStringLiteral("false"));
        } catch (const EMediaError&) {
            // the writer replaces the file anyway where it cannot append
        }
    }
    writer.SetProperty(QStringLiteral("location"), Destination);
}

void TAudioConverter::Convert(const QString& CodecFile, int TimeoutMs)
{
    // Declared before the first step that can fail, so the graph is deactivated on each way out.
    // An exception leaving a destructor would end the program, hence the catch.
    struct TDeactivate {
        TAudioConverter* Self;
        ~TDeactivate()
        {
            try {
                Self->SetActive(false);
            } catch (const Exception&) {
                // the conversion's own error, if any, is the one that counts
            }
        }
    } deactivate{this};
    SourceFormats->LoadDefinitions(CodecFile);
    DestinationFormats->LoadDefinitions(CodecFile);
    // Selected again because loading the definitions may change the list that an index found by
    // SetDestination refers to.
    SelectFormat();
    SetActive(true);
    Graph->Run();
    bool ended = false;
    try {
        // Both kinds of media error leave as EMultimedia, so callers of Convert handle one type
        // for them; only the unsupported format gets a fixed text.
        ended = Graph->WaitForEnd(TimeoutMs);
    } catch (const EMediaNotSupported&) {
        throw EMultimedia(Text(SAudioFormatNotSupported));
    } catch (const EMediaError& e) {
        throw EMultimedia(e.Message());
    }
    if (!ended)
        throw EMultimedia(QStringLiteral("The conversion of \"%1\" did not end in time.").arg(QFileInfo(Source).fileName()));
}
