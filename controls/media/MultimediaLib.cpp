/*
 * Turns the platform's media devices and an XML definition file into lists of devices, file
 * formats and codecs, and builds file dialog filters from them. TMultimediaDevices wraps the
 * provider's monikers in TDirectShowFilter, or in TAudioDevice for audio capture, which also works
 * out the formats it can record. TFileFormats loads TFileFormat objects, each owning its codecs,
 * and a codec owns its filters. The element behind a filter is bound on first request and then
 * kept. Change callbacks are stored in the lists and handed to present entries as well as to those
 * made later.
 */
#include "controls/media/MultimediaLib.h"

#include "controls/media/MediaPropertyPage.h"

#include "common/base/XTextHelpers.h"
#include "common/base/XValueText.h"
#include "platform/xml/XmlDom.h"

#include <QLocale>
#include <QtDebug>

#include <algorithm>
#include <map>

using namespace platform::media;

// Plain char constants, used both as exception messages and as labels in file dialog filters; Text
// converts them where they are used.
const char* const SUnknownMultimediaType = "Unknown Multimedia Type";
const char* const SInvalidFile = "Invalid file.";
const char* const SInvalidCodec = "Invalid Codec";
const char* const SNoSettingsAvailable = "No settings available.";
const char* const SNoValidAudioDevice = "No valid audio device or output pin.";
const char* const SNotAvailable = "n/a";
const char* const SAudioFiles = "Audio files";
const char* const SAllFiles = "All files";

namespace {

QString Text(const char* text)
{
    return QString::fromUtf8(text);
}

TMultimediaErrorHandler& ErrorHandler()
{
    // A function-local static is built on first use, so a handler may be installed even while
    // other static objects are still being initialised.
    static TMultimediaErrorHandler handler;
    return handler;
}

// An attribute as the definition file stores it; missing ones read as empty text.
QString StringAttribute(const platform::xml::XmlElement& Node, const char* Name)
{
    return TextToValueOrDefault(Variant(Node.Attribute(Text(Name))), vxString).AsString();
}

bool NamedLike(const platform::xml::XmlElement& Node, const char* Name)
{
    return Node.Name().compare(Text(Name), Qt::CaseInsensitive) == 0;
}

QString WithoutLast(const QString& text, int count)
{
    // The clamp matters because QString::left returns the whole string for a negative length; a
    // text shorter than count must come out empty.
    return text.left(std::max<qsizetype>(0, text.size() - count));
}

// One dimension of the capture loops: the listed values, or Maximum down to Minimum by
// Granularity. A granularity of 0 would never leave the loop: the maximum stands alone.
QList<int> CaptureSteps(const CaptureRange& Range)
{
    if (!Range.Values.isEmpty())
        return Range.Values;
    QList<int> steps;
    // With Maximum below Minimum the list stays empty, and GenerateCaptureFormats then yields no
    // formats at all.
    if (Range.Granularity <= 0) {
        if (Range.Maximum >= Range.Minimum)
            steps.append(Range.Maximum);
        return steps;
    }
    // Minimum is included only when whole steps reach it: 48000 down to 8000 by 20000 gives 48000,
    // 28000, 8000, but down to 10000 it stops at 28000.
    for (int64_t value = Range.Maximum; value >= Range.Minimum; value -= Range.Granularity)
        steps.append(int(value));
    return steps;
}

} // namespace

void SetMultimediaErrorHandler(TMultimediaErrorHandler Handler)
{
    ErrorHandler() = std::move(Handler);
}

// Used by the graphs' timer, which has no caller to raise to.
void ReportMultimediaError(const Exception& Error)
{
    // Without a handler the error goes to the Qt log instead of being lost.
    if (ErrorHandler())
        ErrorHandler()(Error);
    else
        qWarning("Multimedia: %s", Error.what());
}

TMediaKind MediaKindFromText(const QString& Text)
{
    if (Text.compare(QStringLiteral("Audio"), Qt::CaseInsensitive) == 0)
        return mkAudio;
    if (Text.compare(QStringLiteral("Video"), Qt::CaseInsensitive) == 0)
        return mkVideo;
    // The parameter hides the helper function of the same name, hence the leading colons. Empty
    // text ends here too.
    throw EMultimedia(::Text(SUnknownMultimediaType));
}

TFormatType FormatTypeFromName(const QString& Name)
{
    // The position in this array is the code returned, so "ogg" gives 1; reordering the names
    // changes the codes.
    static const char* const names[] = {"MP3", "OGG", "WAV", "WMA", "MPEG", "AVI"};
    for (TFormatType i = 0; i < std::size(names); ++i)
        if (Name.compare(Text(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return ftOther;
}

QList<TWaveFormatEx> GenerateCaptureFormats(const CaptureCaps& Caps)
{
    QList<TWaveFormatEx> formats;
    const QList<int> bits = CaptureSteps(Caps.Bits);
    const QList<int> channels = CaptureSteps(Caps.Channels);
    // Rates vary slowest and channels fastest. The resulting order is what the indexes of
    // GetFormatText and SetFormat refer to.
    for (int rate : CaptureSteps(Caps.Rates))
        for (int b : bits)
            for (int c : channels) {
                TWaveFormatEx f;
                f.wFormatTag = 1;
                f.nChannels = uint16_t(c);
                f.nSamplesPerSec = uint32_t(rate);
                f.wBitsPerSample = uint16_t(b);
                // Bytes per frame over all channels: 2 channels of 16 bits are 32 bits, so 4
                // bytes, and at 44100 frames a second the next line gives 176400 bytes.
                f.nBlockAlign = uint16_t(uint16_t(c * b) >> 3);
                f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
                f.cbSize = 0;
                formats.append(f);
            }
    return formats;
}

// ---------------------------------------------------------------------------------------
// TDirectShowFilter

TDirectShowFilter::TDirectShowFilter(MonikerPtr Moniker) : Moniker(std::move(Moniker))
{
    // The parameter has been moved from by now, so the member must be named through this. A
    // failure here leaves the constructor, while a missing friendly name is merely replaced by the
    // display name.
    DisplayName = this->Moniker->DisplayName();
    try {
        Name = this->Moniker->FriendlyName();
    } catch (const EMediaError&) {
        Name = DisplayName;
    }
}

TDirectShowFilter::~TDirectShowFilter() = default;

// Binds the element once and hands out the same one afterwards, so settings made on the property
// page reach the element used later. If Bind raises, nothing is stored and the next call tries
// again.
Element TDirectShowFilter::GetBaseFilter()
{
    if (BaseFilter.IsNull())
        BaseFilter = Moniker->Bind();
    return BaseFilter;
}

void TDirectShowFilter::ShowPropertyPages(QWidget* ParentWindow)
{
    Element element;
    // A device that can't be bound and one without editable properties look the same to the user,
    // so both raise the same EMultimedia.
    try {
        element = GetBaseFilter();
    } catch (const EMediaError&) {
        throw EMultimedia(Text(SNoSettingsAvailable));
    }
    // Tested before the page is made, because its constructor would raise EMediaError for an
    // element without properties.
    if (element.EditableProperties().isEmpty())
        throw EMultimedia(Text(SNoSettingsAvailable));
    TMediaPropertyPage page(element, Name, ParentWindow);
    page.exec();
}

// ---------------------------------------------------------------------------------------
// TAudioDevice

Pad FindAudioOutputPin(const Element& Filter)
{
    // The first matching pad in the element's own order wins; a null Pad means none was found.
    for (const Pad& pad : Filter.Pads())
        if (pad.Direction() == PadDirection::Output && pad.OffersAudio())
            return pad;
    return Pad();
}

TAudioDevice::TAudioDevice(MonikerPtr Moniker) : TDirectShowFilter(std::move(Moniker)), StreamFormat(QStringLiteral("audio/x-raw"))
{
    // Unlike the base class, an audio device binds its element while being constructed, since the
    // pads are needed to tell whether it can record.
    OutputPin = FindAudioOutputPin(GetBaseFilter());
    if (OutputPin.IsNull())
        throw EMultimedia(Text(SNoValidAudioDevice));
    // What the device reports comes first; the pin's caps serve only when that is empty.
    QString caps = this->Moniker->DeviceCaps();
    if (caps.isEmpty())
        caps = OutputPin.Caps();
    Formats = GenerateCaptureFormats(CaptureCapsFromCaps(caps));
}

int TAudioDevice::GetFormatCount() const
{
    return int(Formats.size());
}

QString TAudioDevice::GetFormatText(int Index) const
{
    if (Index < 0 || Index >= Formats.size())
        RaiseListError(SListIndexError, Index);
    const TWaveFormatEx& f = Formats[Index];
    const QString channels = f.nChannels == 1 ? QStringLiteral("Mono") : f.nChannels == 2 ? QStringLiteral("Stereo") : QStringLiteral("?");
    // The rate is grouped by the default locale, so an English one reads "44,100 Hz, 16 Bit,
    // Stereo". Channel counts other than 1 and 2 show as "?".
    return QStringLiteral("%1 Hz, %2 Bit, %3").arg(QLocale().toString(double(f.nSamplesPerSec), 'f', 0)).arg(f.wBitsPerSample).arg(channels);
}

// A negative index returns to unrestricted raw audio, the state after construction. An index past
// the end raises before anything changes. OnChange fires even when the format chosen is the
// current one.
void TAudioDevice::SetFormat(int Index)
{
    if (Index < 0) {
        StreamFormat = QStringLiteral("audio/x-raw");
    } else {
        if (Index >= Formats.size())
            RaiseListError(SListIndexError, Index);
        const TWaveFormatEx& f = Formats[Index];
        StreamFormat = PcmCaps(int(f.nSamplesPerSec), f.wBitsPerSample, f.nChannels);
    }
    if (OnChange)
        OnChange(this);
}

// ---------------------------------------------------------------------------------------
// TMultimediaDevices

TMultimediaDevices::TMultimediaDevices(TMediaKind Kind, TMediaDirection Direction)
    : Kind(Kind), Direction(Direction), DevEnum(CurrentDeviceProvider())
{
    // Refresh reads Kind, Direction and DevEnum, so it has to wait until all three are
    // initialised.
    Refresh();
}

TMultimediaDevices::~TMultimediaDevices() = default;

void TMultimediaDevices::Refresh()
{
    // The old devices go first, so pointers obtained from GetDevice must not be used after a
    // refresh.
    Devices.clear();
    DeviceClass deviceClass;
    if (Kind == mkAudio)
        deviceClass = Direction == mdPlayback ? DeviceClass::AudioSink : DeviceClass::AudioSource;
    else if (Direction == mdRecording)
        deviceClass = DeviceClass::VideoSource;
    else
        return; // there is no category of video outputs

    std::vector<std::unique_ptr<TDirectShowFilter>> kept;
    for (const MonikerPtr& moniker : DevEnum->Devices(deviceClass)) {
        // Only audio capture needs an output pin and a format list; the other devices are wrapped
        // without binding their elements here.
        if (Kind == mkVideo || Direction == mdPlayback) {
            kept.push_back(std::make_unique<TDirectShowFilter>(moniker));
            continue;
        }
        // One capture device without an audio output must not cost the whole list.
        try {
            kept.push_back(std::make_unique<TAudioDevice>(moniker));
        } catch (const EMultimedia& e) {
            qWarning("Multimedia: capture device \"%s\" left out: %s", qPrintable(moniker->DisplayName()), e.what());
        }
    }
    // Names are compared without case, and the stable sort leaves devices of equal name in the
    // provider's order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
    });
    const auto def = std::find_if(kept.begin(), kept.end(), [](const auto& d) { return d->Moniker->IsDefaultDevice(); });
    // Lifts the default device to the front and keeps the rest sorted: A, B, C, D with C as
    // default becomes C, A, B, D. This has to follow the sort, which would undo it.
    if (def != kept.end())
        std::rotate(kept.begin(), def, def + 1);
    for (auto& device : kept) {
        // A refreshed list holds new objects, so the callback set earlier is handed over again.
        if (auto* audio = dynamic_cast<TAudioDevice*>(device.get()))
            audio->OnChange = OnChange;
        Devices.push_back(std::move(device));
    }
}

TDirectShowFilter* TMultimediaDevices::GetDevice(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        RaiseListError(SListIndexError, Index);
    return Devices[std::size_t(Index)].get();
}

void TMultimediaDevices::SetRecordCallback(TNotifyEvent Callback)
{
    // Kept as well as passed on, so that devices made by a later Refresh get it too.
    OnChange = std::move(Callback);
    for (auto& device : Devices)
        if (auto* audio = dynamic_cast<TAudioDevice*>(device.get()))
            audio->OnChange = OnChange;
}

// ---------------------------------------------------------------------------------------
// Codecs and formats

TFileFormatCodec::TFileFormatCodec(const platform::xml::XmlElement& Node, TMediaDirection Direction)
    : Name(StringAttribute(Node, "Name")), Kind(Direction)
{
    try {
        // A recording codec is a chain of Filter children, while a playback codec is the one
        // filter named by the node's own Moniker.
        if (Direction == mdRecording) {
            // Ordered by "Index"; a later filter with an index already present replaces the earlier.
            std::map<int32_t, std::unique_ptr<TCodecFilter>> chain;
            for (const auto& child : Node.Children()) {
                if (!NamedLike(child, "Filter"))
                    continue;
                auto filter = std::make_unique<TCodecFilter>();
                filter->Filter = TDirectShowFilter::CreateFromDisplayName(StringAttribute(child, "Moniker"));
                filter->InputPin = StringAttribute(child, "Input");
                filter->OutputPin = StringAttribute(child, "Output");
                const int32_t index = TextToValueOrDefault(Variant(child.Attribute(QStringLiteral("Index"))), vxInteger).AsInteger();
                chain[index] = std::move(filter);
            }
            // The map runs in ascending key order and gaps close up: indexes 5, 0 and 2 end at
            // positions 2, 0 and 1.
            for (auto& [index, filter] : chain)
                Filters.push_back(std::move(filter));
        } else {
            auto filter = std::make_unique<TCodecFilter>();
            filter->Filter = TDirectShowFilter::CreateFromDisplayName(StringAttribute(Node, "Moniker"));
            Filters.push_back(std::move(filter));
        }
        Available = true;
    } catch (const EMediaError&) {
        // An element that is not installed: the codec stays, unavailable and empty.
        Filters.clear();
        Available = false;
    }
}

// The common index check behind GetFilter, GetInputPin and GetOutputPin.
TCodecFilter* TFileFormatCodec::ChainElement(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        RaiseListError(SListIndexError, Index);
    return Filters[std::size_t(Index)].get();
}

TDirectShowFilter* TFileFormatCodec::GetFilter(int Index) const
{
    return ChainElement(Index)->Filter.get();
}

namespace {

Pad NamedPin(TCodecFilter* Filter, const QString& Name, PadDirection Direction)
{
    if (Name.isEmpty())
        return Pad();
    // Looking up a pad binds the filter's element if that hasn't happened yet. A pad of that name
    // but the wrong direction counts as none.
    const Pad pad = Filter->Filter->GetBaseFilter().FindPad(Name);
    return pad.Direction() == Direction ? pad : Pad();
}

} // namespace

Pad TFileFormatCodec::GetInputPin(int Index) const
{
    TCodecFilter* filter = ChainElement(Index);
    return NamedPin(filter, filter->InputPin, PadDirection::Input);
}

Pad TFileFormatCodec::GetOutputPin(int Index) const
{
    TCodecFilter* filter = ChainElement(Index);
    return NamedPin(filter, filter->OutputPin, PadDirection::Output);
}

TFileFormat::TFileFormat(const platform::xml::XmlElement& Node, TMediaDirection Direction)
{
    FormatType = FormatTypeFromName(StringAttribute(Node, "Name"));
    Description = StringAttribute(Node, "Description");
    if (Description.isEmpty())
        Description = Text(SNotAvailable);
    // Extensions are expected with their dot, as the filter texts put just an asterisk before
    // them: ".mp3;.mp2" becomes *.mp3 and *.mp2.
    SplitByDelimiters(StringAttribute(Node, "Extensions"), {QStringLiteral(";")}, Extensions);
    // One definition file serves both directions: each list picks the child elements meant for it
    // and ignores the others.
    const char* codecName = Direction == mdPlayback ? "Decoder" : "Encoder";
    for (const auto& child : Node.Children())
        if (NamedLike(child, codecName))
            Codecs.push_back(std::make_unique<TFileFormatCodec>(child, Direction));
    // Preselects the first codec that is available: if the first is missing and the second
    // installed, the index is 1. It is -1 when none can be used. No callback fires, as none is set
    // yet.
    const auto first = std::find_if(Codecs.begin(), Codecs.end(), [](const auto& c) { return c->Available; });
    CodecIndex = first == Codecs.end() ? -1 : int(first - Codecs.begin());
}

TFileFormatCodec* TFileFormat::GetCodec(int Index) const
{
    if (Index < 0 || Index >= GetCodecCount())
        RaiseListError(SListIndexError, Index);
    return Codecs[std::size_t(Index)].get();
}

int TFileFormat::GetEnabledCodecCount() const
{
    return int(std::count_if(Codecs.begin(), Codecs.end(), [](const auto& c) { return c->Available; }));
}

void TFileFormat::SetCodecIndex(int Index)
{
    // Choosing the current codec again is no change and stays silent.
    if (Index == CodecIndex)
        return;
    // A negative index means no codec and needs no check. Both failures, an index past the end and
    // an unavailable codec, raise before CodecIndex is touched.
    if (Index >= 0 && !GetCodec(Index)->Available)
        throw EMultimedia(Text(SInvalidCodec));
    CodecIndex = Index;
    if (OnCodecChange)
        OnCodecChange(this);
}

QString TFileFormat::GetFilterText() const
{
    QStringList patterns;
    for (const QString& ext : Extensions)
        patterns << u'*' + ext;
    // Label and patterns are parted by a bar, as in "MP3 audio (*.mp3, *.mp2)|*.mp3;*.mp2".
    return Description + QStringLiteral(" (") + patterns.join(QStringLiteral(", ")) + QStringLiteral(")|") +
           patterns.join(u';');
}

TFileFormats::TFileFormats(TMediaKind Kind, TMediaDirection Direction) : Kind(Kind), Direction(Direction) {}

// Adds the file's formats of this Kind to those already present, so loading a second file extends
// the list.
void TFileFormats::LoadDefinitions(const QString& FileName)
{
    const auto doc = platform::xml::XmlDocument::LoadFromFile(FileName);
    const auto root = doc.Root();
    if (root.IsNull() || !NamedLike(root, "MultimediaLib"))
        throw EMultimedia(Text(SInvalidFile));
    // Collected first: a file that fails part-way adds nothing.
    std::vector<std::unique_ptr<TFileFormat>> loaded;
    for (const auto& node : root.FirstChild(QStringLiteral("FileFormats")).Children()) {
        if (!NamedLike(node, "FileFormat"))
            continue;
        // A format of the other kind is passed over, but a Type that is neither audio nor video
        // raises and ends the whole load.
        if (MediaKindFromText(StringAttribute(node, "Type")) != Kind)
            continue;
        auto format = std::make_unique<TFileFormat>(node, Direction);
        // Drops formats with no codec for this direction. Those whose codecs are all unavailable
        // stay, and GetFilter decides whether to list them.
        if (format->GetCodecCount() == 0)
            continue;
        format->OnCodecChange = OnChange;
        loaded.push_back(std::move(format));
    }
    for (auto& format : loaded)
        Formats.push_back(std::move(format));
}

TFileFormat* TFileFormats::GetFormat(int Index) const
{
    if (Index < 0 || Index >= GetCount())
        RaiseListError(SListIndexError, Index);
    return Formats[std::size_t(Index)].get();
}

int TFileFormats::IndexOfFormatType(TFormatType Code) const
{
    // When two formats share a code, the earlier loaded one is found; -1 means none.
    for (int i = 0; i < GetCount(); ++i)
        if (Formats[std::size_t(i)]->FormatType == Code)
            return i;
    return -1;
}

int TFileFormats::IndexOfExtension(const QString& Ext) const
{
    // Ext needs its dot to match the stored form; ".MP3" finds ".mp3". As above, the first format
    // listing it wins.
    for (int i = 0; i < GetCount(); ++i)
        if (Formats[std::size_t(i)]->Extensions.contains(Ext, Qt::CaseInsensitive))
            return i;
    return -1;
}

QString TFileFormats::GetFilter(bool IncludeAll) const
{
    const QString allFiles = Text(SAllFiles) + QStringLiteral(" (*.*)|*.*");
    // Video filters come from TVideoPlayer, so neither the loaded formats nor IncludeAll matter
    // here; patterns merely receives an output that isn't needed.
    if (Kind == mkVideo) {
        QString patterns;
        return TVideoPlayer::GetFilter(patterns) + u'|' + allFiles;
    }
    QString entries, listText, pattern;
    for (const auto& format : Formats) {
        // Without IncludeAll, formats that no installed codec can handle are left out of the
        // dialog.
        if (!IncludeAll && format->GetEnabledCodecCount() == 0)
            continue;
        QString list, patterns;
        for (const QString& ext : format->Extensions) {
            list += u'*' + ext + QStringLiteral(", ");
            patterns += u'*' + ext + u';';
        }
        // Each extension was added with its separator, so the last one is cut off: "*.mp3, *.mp2,
        // " loses two characters, "*.mp3;*.mp2;" one.
        entries += format->Description + QStringLiteral(" (") + WithoutLast(list, 2) + QStringLiteral(")|") +
                   WithoutLast(patterns, 1) + u'|';
        // The untrimmed list is added, so its trailing separator joins it to the next format's;
        // the final one is removed after the loop.
        listText += list;
        pattern += patterns;
    }
    if (listText.size() > 1)
        listText = WithoutLast(listText, 2);
    // With no format listed, the audio entry would match nothing, so it shows all files instead.
    if (pattern.isEmpty())
        pattern = QStringLiteral("*.*");
    // The combined audio entry comes first, then one entry per format, then all files. Each format
    // entry already ends in a bar, so allFiles follows directly.
    return Text(SAudioFiles) + QStringLiteral(" (") + listText + QStringLiteral(")|") + pattern + u'|' + entries + allFiles;
}

void TFileFormats::SetRecordCallback(TNotifyEvent Callback)
{
    // Stored for formats loaded later, then given to those already here.
    OnChange = std::move(Callback);
    for (auto& format : Formats)
        format->OnCodecChange = OnChange;
}
