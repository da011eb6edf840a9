#pragma once
// Audio playback and recording, and video playback, over the media layer: the device
// lists, the wrapper of one media element, the capture device with its PCM formats, the
// table of file formats with their codec chains from the codec definition file, and the
// filter graph with its players and recorder.
//
// A filter is one element: its moniker is an element description ("lamemp3enc
// bitrate=128") or a device; its pins are the element's pads. A recorder's graph is
// device ! audioconvert ! audioresample ! capsfilter (the chosen capture format) ! the
// codec's chain, whose last element writes the file (its "location"); a player's graph
// is the layer's player with the chosen output device as its sink.

#include "platform/media/MediaDevices.h"
#include "platform/media/MediaGraph.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace platform::xml {
class XmlElement;
}

class EMultimedia : public Exception {
public:
    using Exception::Exception;
};

// Texts of the unit.
extern const char* const SUnknownMultimediaType;   // "Unknown Multimedia Type"
extern const char* const SInvalidFile;             // "Invalid file."
extern const char* const SInvalidCodec;            // "Invalid Codec"
extern const char* const SNoSettingsAvailable;     // "No settings available."
extern const char* const SNoValidAudioDevice;      // "No valid audio device or output pin."
extern const char* const SNotAvailable;            // "n/a"
extern const char* const SAudioFiles;              // "Audio files"
extern const char* const SAllFiles;                // "All files"
extern const char* const SGraphInactive;           // "Graph inactive."
extern const char* const SNoFile;                  // "No file"
extern const char* const SAudioFormatNotSupported; // "Audio format not supported."
extern const char* const SInvalidFileFormat;       // "Invalid file format"
extern const char* const SInvalidRecordingCodec;   // "Invalid codec"
extern const char* const SInvalidRecordingDevice;  // "Invalid recording device"
extern const char* const SNoInputPin;              // "No input pin"
extern const char* const SNoOutputPin;             // "No output pin"
extern const char* const SVideoFormatNotSupported; // "Video format not supported:\r\n%s"
extern const char* const SNoInterface;             // "No such interface supported"
extern const char* const SVideoFileMpeg;           // "Video file (MPEG) (*.mpeg, *.mpg)"
extern const char* const SVideoFileAvi;            // "Windows video (AVI) (*.avi, *.wmv)"
extern const char* const SVideoFileQuicktime;      // "Quicktime Movie (*.mov, *.movie, *.qt)"
extern const char* const SVideoNeedsXWindow;       // "Videos can only be shown in an X11 window."

// Media kind, direction and format type codes.
using TMediaKind = uint8_t;
constexpr TMediaKind mkAudio = 0;
constexpr TMediaKind mkVideo = 1;
using TMediaDirection = uint8_t;
constexpr TMediaDirection mdPlayback = 0;  // decoders; output devices
constexpr TMediaDirection mdRecording = 1; // encoders; capture devices
using TFormatType = uint8_t;
constexpr TFormatType ftMP3 = 0;
constexpr TFormatType ftOGG = 1;
constexpr TFormatType ftWAV = 2;
constexpr TFormatType ftWMA = 3;
constexpr TFormatType ftMPEG = 4;
constexpr TFormatType ftAVI = 5;
constexpr TFormatType ftOther = 6;

// "Audio" 0, "Video" 1 in any letter case; anything else raises "Unknown Multimedia Type".
TMediaKind MediaKindFromText(const QString& Text);
// "MP3" 0 ... "AVI" 5 in any letter case, anything else 6.
TFormatType FormatTypeFromName(const QString& Name);

// Errors that a timer-driven poll cannot hand to a caller go here; the program shows
// them to the user. Unset, they are logged.
using TMultimediaErrorHandler = std::function<void(const Exception& Error)>;
void SetMultimediaErrorHandler(TMultimediaErrorHandler Handler);
void ReportMultimediaError(const Exception& Error);

// ---------------------------------------------------------------------------------------
// Devices and codecs

#pragma pack(push, 1)
// A PCM capture format, as the wave format record carries it.
struct TWaveFormatEx {
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
    friend bool operator==(const TWaveFormatEx&, const TWaveFormatEx&) = default;
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18);

// The capture formats of a device's offer: rates, then bits, then channels, each from its
// highest value down. A range whose granularity is 0 (or less) gives its maximum alone.
QList<TWaveFormatEx> GenerateCaptureFormats(const platform::media::CaptureCaps& Caps);

// One media element: made from its moniker when first needed, then kept.
class TDirectShowFilter : public TObject {
public:
    // CreateFromMoniker. Name is the moniker's friendly name, else its display name.
    explicit TDirectShowFilter(platform::media::MonikerPtr Moniker);
    ~TDirectShowFilter() override;
    TDirectShowFilter(const TDirectShowFilter&) = delete;
    TDirectShowFilter& operator=(const TDirectShowFilter&) = delete;

    // Parses the description into a moniker and constructs T from it (a derived class
    // runs its own constructor); raises when the description does not parse or names an
    // element that is not installed.
    template <class T = TDirectShowFilter>
    static std::unique_ptr<T> CreateFromDisplayName(const QString& Text)
    {
        return std::make_unique<T>(platform::media::ParseDisplayName(Text));
    }

    platform::media::Element GetBaseFilter();
    // The element's settings page, modal (TMediaPropertyPage); "No settings available."
    // when the element cannot be made or has no property to change.
    void ShowPropertyPages(QWidget* ParentWindow);

    platform::media::MonikerPtr Moniker;
    QString Name;
    QString DisplayName;
    platform::media::Element BaseFilter; // null until first needed
};

// An audio capture device with the PCM formats it offers.
class TAudioDevice : public TDirectShowFilter {
public:
    // Raises "No valid audio device or output pin." when the device delivers no audio.
    explicit TAudioDevice(platform::media::MonikerPtr Moniker);

    int GetFormatCount() const;
    // "48.000 Hz, 16 Bit, Stereo" in the user's locale.
    QString GetFormatText(int Index) const;
    // Selects a capture format; a negative index restores the device's default.
    void SetFormat(int Index);
    // The format the device is set to deliver, as caps ("audio/x-raw" for its default).
    QString StreamCaps() const { return StreamFormat; }

    QList<TWaveFormatEx> Formats;
    TNotifyEvent OnChange;
    platform::media::Pad OutputPin;

private:
    QString StreamFormat;
};

// The first output pad of an element that delivers audio; null when none does.
platform::media::Pad FindAudioOutputPin(const platform::media::Element& Filter);

class TMultimediaDevices : public TObject {
public:
    TMultimediaDevices(TMediaKind Kind, TMediaDirection Direction);
    ~TMultimediaDevices() override;
    TMultimediaDevices(const TMultimediaDevices&) = delete;
    TMultimediaDevices& operator=(const TMultimediaDevices&) = delete;

    // Lists the devices again: the default device first, the others by name without
    // regard to case. A capture device that delivers no audio is left out.
    void Refresh();
    int GetCount() const { return int(Devices.size()); }
    TDirectShowFilter* GetDevice(int Index) const;
    void SetRecordCallback(TNotifyEvent Callback);

    TMediaKind Kind;
    TMediaDirection Direction;
    std::vector<std::unique_ptr<TDirectShowFilter>> Devices;
    TNotifyEvent OnChange;
    std::shared_ptr<platform::media::DeviceProvider> DevEnum;
};

class TCodecFilter : public TObject {
public:
    std::unique_ptr<TDirectShowFilter> Filter;
    QString InputPin;
    QString OutputPin;
};

class TFileFormatCodec : public TObject {
public:
    TFileFormatCodec(const platform::xml::XmlElement& Node, TMediaDirection Direction);

    int GetCount() const { return int(Filters.size()); }
    TDirectShowFilter* GetFilter(int Index) const;
    // The named pad of chain element Index; null when the element names none or the pad
    // has the other direction. Raises when the element has no pad of that name.
    platform::media::Pad GetInputPin(int Index) const;
    platform::media::Pad GetOutputPin(int Index) const;

    QString Name;
    bool Available = false;
    TMediaDirection Kind;
    std::vector<std::unique_ptr<TCodecFilter>> Filters;

private:
    TCodecFilter* ChainElement(int Index) const;
};

class TFileFormat : public TObject {
public:
    TFileFormat(const platform::xml::XmlElement& Node, TMediaDirection Direction);

    int GetCodecCount() const { return int(Codecs.size()); }
    TFileFormatCodec* GetCodec(int Index) const;
    int GetEnabledCodecCount() const;
    // Raises "Invalid Codec" for a codec that is not available.
    void SetCodecIndex(int Index);
    // "Description (*.wav, *.wave)|*.wav;*.wave"
    QString GetFilterText() const;

    TFormatType FormatType = ftOther;
    QString Description;
    QStringList Extensions; // each with its dot
    std::vector<std::unique_ptr<TFileFormatCodec>> Codecs;
    int CodecIndex = -1;
    TNotifyEvent OnCodecChange;
};

class TFileFormats : public TObject {
public:
    TFileFormats(TMediaKind Kind, TMediaDirection Direction);

    // Appends the formats of this list's kind and direction from a codec definition
    // file; the list is not cleared first.
    void LoadDefinitions(const QString& FileName);
    int GetCount() const { return int(Formats.size()); }
    TFileFormat* GetFormat(int Index) const;
    int IndexOfFormatType(TFormatType Code) const;
    // Ext with its dot, without regard to case.
    int IndexOfExtension(const QString& Ext) const;
    // The filter of an open-file dialog; formats without an available codec only with
    // IncludeAll.
    QString GetFilter(bool IncludeAll) const;
    void SetRecordCallback(TNotifyEvent Callback);

    TMediaKind Kind;
    TMediaDirection Direction;
    std::vector<std::unique_ptr<TFileFormat>> Formats;
    TNotifyEvent OnChange;
};

// ---------------------------------------------------------------------------------------
// Graphs

// States answered by GetState.
constexpr int gsInactive = 0;
constexpr int gsStopped = 1;
constexpr int gsPaused = 2;
constexpr int gsRunning = 3;
// Caps bits.
constexpr uint8_t gcCanGetDuration = 0x1;
constexpr uint8_t gcCanSeekAbsolute = 0x2;
// Positions of the graphs are in units of 100 ns.
constexpr int64_t UnitsPerSecond = 10'000'000;

// A media graph with a small state machine: inactive (empty), then stopped, paused or
// running. While it runs a 500 ms timer polls for the end of the stream and reports the
// position through OnStateChange. Main thread only.
class TFilterGraph : public TObject {
public:
    TFilterGraph();
    ~TFilterGraph() override;
    TFilterGraph(const TFilterGraph&) = delete;
    TFilterGraph& operator=(const TFilterGraph&) = delete;

    virtual void SetActive(bool Value);
    virtual void BuildGraph();
    virtual void ClearGraph();
    virtual void DoStateChange();
    virtual void Play();
    virtual void Pause();
    virtual void Stop();

    bool GetActive() const { return Active; }
    void CheckActive() const;
    int GetState();
    int GetDuration();  // seconds
    int GetPosition();  // seconds
    void SetPosition(int Seconds);
    // The timer's handler: stops at the end of the stream, else reports the position.
    void Poll();
    QTimer* GetTimer() const { return Timer.get(); }

    std::unique_ptr<platform::media::MediaGraph> Graph;
    bool Active = false;
    uint8_t Caps = 0;
    TNotifyEvent OnStateChange;

protected:
    std::unique_ptr<QTimer> Timer;
};

class TAudioPlayer : public TFilterGraph {
public:
    TAudioPlayer();
    ~TAudioPlayer() override;

    void BuildGraph() override;
    void SetFileName(const QString& Name);
    const QString& GetFileName() const { return FileName; }
    void Play(const QString& Name);
    using TFilterGraph::Play;
    TMultimediaDevices* GetDevices();

    std::unique_ptr<TFileFormats> Formats;
    QString FileName;
    std::unique_ptr<TMultimediaDevices> Devices;
    int DeviceIndex = 0; // takes effect at the next build
};

class TAudioRecorder : public TFilterGraph {
public:
    TAudioRecorder();
    ~TAudioRecorder() override;

    void BuildGraph() override;
    void SetFormatIndex(int Index);
    void SetFileName(const QString& Name);
    const QString& GetFileName() const { return FileName; }
    TMultimediaDevices* GetDevices();
    void SetDeviceIndex(int Index);
    // The codec or the capture format changed: a built graph is built anew, stopped.
    void SettingsChanged(TObject* Sender);

    std::unique_ptr<TFileFormats> Formats;
    int FormatIndex = -1;
    bool AutoFormat = true;
    QString FileName;
    std::unique_ptr<TMultimediaDevices> Devices;
    int DeviceIndex = 0;
};

class TVideoPlayer : public TFilterGraph {
public:
    TVideoPlayer(const QString& FileName = QString(), QWidget* Window = nullptr);
    ~TVideoPlayer() override;

    void BuildGraph() override;
    void Play() override;
    void Stop() override;
    void AttachWindow();

    // The video part of an open-file dialog's filter; AllPatterns receives every pattern.
    static QString GetFilter(QString& AllPatterns);
    static bool IsVideoFile(const QString& FileName);

    QString FileName;
    QWidget* Window = nullptr; // not owned
    bool VideoWindow = false;  // the video is attached to Window
};
