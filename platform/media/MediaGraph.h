#pragma once
// A media graph: elements linked pad to pad (a recorder's source, converters and encoder
// chain), or a file played by a player of its own; its control (run, pause, stop), its
// position and end, and the window a video is drawn into. Times are in units of 100 ns.
// The standard graph is a GStreamer pipeline; tests install a factory of their own.

#include "platform/media/MediaElements.h"

#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::media {

// Seeking capabilities.
constexpr uint32_t SeekCanSeekAbsolute = 0x1;
constexpr uint32_t SeekCanGetDuration = 0x20;

// States answered by MediaGraph::State.
constexpr int GraphStateUnknown = 0;
constexpr int GraphStateStopped = 1;
constexpr int GraphStatePaused = 2;
constexpr int GraphStateRunning = 3;

struct RenderOptions {
    Element AudioSink; // null: the default output
    bool Video = false; // render video too (through the video window)
};

class MediaGraph {
public:
    virtual ~MediaGraph();

    // Building. Elements are added unlinked; removing one stops the graph first.
    virtual void AddElement(const Element& element) = 0;
    // The first element of the graph; null when it is empty.
    virtual Element FirstElement() const = 0;
    virtual void RemoveElement(const Element& element) = 0;
    // Links an output pad straight to an input pad; raises EMediaError when they do not fit.
    virtual void ConnectDirect(const Pad& output, const Pad& input) = 0;
    // Builds a player for the file and opens it, so that errors show now: raises
    // EMediaNotSupported when no stream of the asked kind can be rendered, EMediaError
    // when the file cannot be read. The player is the graph's one element.
    virtual void RenderFile(const QString& fileName, const RenderOptions& options) = 0;

    // Control; failures raise EMediaError.
    virtual void Run() = 0;
    virtual void Pause() = 0;
    // Ends the stream (a recording is completed) and goes back to its start.
    virtual void Stop() = 0;
    virtual int State() = 0; // GraphState...

    virtual uint32_t SeekingCapabilities() = 0;
    virtual int64_t Duration() = 0;        // raises when unknown
    virtual int64_t CurrentPosition() = 0; // raises when unknown
    // Seeks to an absolute position; false when the graph refused.
    virtual bool SetCurrentPosition(int64_t position) = 0;
    // Whether the stream has reached its end or stopped on an error, without waiting.
    virtual bool IsComplete() = 0;

    // Links an output pad to an input pad through the decoders its stream needs (a
    // conversion's source to its encoder chain): the first stream of sound is linked once
    // the decoders have found it. A stream without sound, or one no installed element can
    // read, ends the graph with an error that WaitForEnd raises as EMediaNotSupported.
    // Graphs without decoders of their own link the pads directly.
    virtual void ConnectDecoded(const Pad& output, const Pad& input);
    // Waits up to timeoutMs for the end of a running stream: true at its end, false after
    // the time-out. An error of the stream ends the graph and is raised (EMediaNotSupported
    // for a stream the elements cannot read).
    virtual bool WaitForEnd(int timeoutMs);

    // The video window: the native window the video is drawn into (0: none), the
    // rectangle inside it, and whether it is shown.
    virtual void SetVideoOwner(quintptr window) = 0;
    virtual void SetVideoPosition(int left, int top, int width, int height) = 0;
    virtual void SetVideoVisible(bool visible) = 0;
};

using GraphFactory = std::function<std::unique_ptr<MediaGraph>()>;

// A new graph: a GStreamer pipeline unless a test installed a factory.
std::unique_ptr<MediaGraph> CreateGraph();
// Installs a factory; an empty one restores the standard graph.
void SetGraphFactory(GraphFactory factory);

class ScopedGraphFactory {
public:
    explicit ScopedGraphFactory(GraphFactory factory);
    ~ScopedGraphFactory();
    ScopedGraphFactory(const ScopedGraphFactory&) = delete;
    ScopedGraphFactory& operator=(const ScopedGraphFactory&) = delete;

private:
    GraphFactory saved_;
};

// Nanoseconds of GStreamer and the 100-ns units of the graphs.
constexpr int64_t NanosecondsToUnits(int64_t ns)
{
    return ns / 100;
}
constexpr int64_t UnitsToNanoseconds(int64_t units)
{
    return units * 100;
}

} // namespace platform::media
