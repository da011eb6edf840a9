#pragma once
// Fakes for the multimedia tests: a graph that records what it is asked and answers what
// a test sets, and a device provider of element descriptions.

#include "platform/media/MediaDevices.h"
#include "platform/media/MediaGraph.h"

#include <QStringList>

namespace mediatest {

namespace pm = platform::media;

// Shared by the graphs made from it and not reset by a new one, so calls and position carry over
// from graph to graph.
struct FakeGraphScript {
    uint32_t Seeking = pm::SeekCanGetDuration | pm::SeekCanSeekAbsolute;
    bool DurationKnown = true;
    int64_t Duration = 0;
    int64_t Position = 0;
    bool Complete = false;
    // Queries such as State() or Duration() leave no entry here.
    QStringList Calls; // what the graph was asked, in order
    int Graphs = 0;    // graphs made
};

class FakeGraph : public pm::MediaGraph {
public:
    // The script must outlive the graph.
    explicit FakeGraph(FakeGraphScript& script) : s_(script) { ++s_.Graphs; }

    void AddElement(const pm::Element& element) override
    {
        elements_.append(element);
        s_.Calls << QStringLiteral("add ") + element.FactoryName();
    }
    pm::Element FirstElement() const override { return elements_.isEmpty() ? pm::Element() : elements_.first(); }
    void RemoveElement(const pm::Element& element) override
    {
        elements_.removeOne(element);
        s_.Calls << QStringLiteral("remove ") + element.FactoryName();
    }
    void ConnectDirect(const pm::Pad& output, const pm::Pad& input) override
    {
        s_.Calls << QStringLiteral("link %1 %2").arg(output.Name(), input.Name());
    }
    void RenderFile(const QString& fileName, const pm::RenderOptions& options) override
    {
        s_.Calls << QStringLiteral("render %1 to %2").arg(fileName, options.AudioSink.FactoryName());
        // Gives FirstElement() something to return, so a caller that empties the graph element by
        // element has one to remove.
        elements_.append(pm::Element::Make(QStringLiteral("playbin")));
    }
    void Run() override { Set(pm::GraphStateRunning, "run"); }
    void Pause() override { Set(pm::GraphStatePaused, "pause"); }
    void Stop() override
    {
        Set(pm::GraphStateStopped, "stop");
        // Cleared so that a later IsComplete() does not report the same end again. Position stays,
        // so a rewind shows up as its own "seek" call.
        s_.Complete = false;
    }
    int State() override { return state_; }
    uint32_t SeekingCapabilities() override { return s_.Seeking; }
    int64_t Duration() override
    {
        if (!s_.DurationKnown)
            throw pm::EMediaError(QStringLiteral("no duration"));
        return s_.Duration;
    }
    int64_t CurrentPosition() override { return s_.Position; }
    bool SetCurrentPosition(int64_t position) override
    {
        s_.Calls << QStringLiteral("seek %1").arg(position);
        s_.Position = position;
        return true;
    }
    bool IsComplete() override { return s_.Complete; }
    // Only whether there is a window is logged, as its handle differs from run to run.
    void SetVideoOwner(quintptr window) override { s_.Calls << QStringLiteral("owner %1").arg(window ? "set" : "none"); }
    void SetVideoPosition(int, int, int width, int height) override
    {
        s_.Calls << QStringLiteral("video %1x%2").arg(width).arg(height);
    }
    void SetVideoVisible(bool visible) override { s_.Calls << QStringLiteral("visible %1").arg(visible); }

    QList<pm::Element> elements_;

private:
    void Set(int state, const char* call)
    {
        state_ = state;
        s_.Calls << QString::fromLatin1(call);
    }
    FakeGraphScript& s_;
    int state_ = pm::GraphStateStopped;
};

// Installs FakeGraph for every graph made while it lives.
class ScopedFakeGraphs {
public:
    ScopedFakeGraphs() : scoped_([this] { return std::make_unique<FakeGraph>(Script); }) {}
    // Declared before scoped_, so it is built first and destroyed last, after the factory that
    // refers to it.
    FakeGraphScript Script;

private:
    pm::ScopedGraphFactory scoped_;
};

// Devices given as (description, name, default, caps).
struct TestDevice {
    QString Description;
    QString Name;
    bool Default = false;
    QString Caps;
};

class TestDeviceProvider : public pm::DeviceProvider {
public:
    QList<TestDevice> Sinks;
    QList<TestDevice> Sources;

    QList<pm::MonikerPtr> Devices(pm::DeviceClass deviceClass) override
    {
        QList<pm::MonikerPtr> result;
        // The last arm is a temporary, which makes the whole expression a copy; the reference
        // keeps it alive to the end of the function.
        const auto& list = deviceClass == pm::DeviceClass::AudioSink     ? Sinks
                           : deviceClass == pm::DeviceClass::AudioSource ? Sources
                                                                         : QList<TestDevice>();
        for (const TestDevice& d : list)
            result << pm::MakeDescriptionDevice(d.Description, d.Name, d.Default, d.Caps);
        return result;
    }
};

// The test devices of the real-playback tests: a live test tone and a sink that keeps
// time without sound.
inline std::shared_ptr<TestDeviceProvider> ToneAndSilence()
{
    auto provider = std::make_shared<TestDeviceProvider>();
    provider->Sources = {{QStringLiteral("audiotestsrc is-live=true wave=sine freq=440"), QStringLiteral("Test tone"), true, {}}};
    // With sync=true the sink holds each buffer until its clock time; without it a file would be
    // played out at once.
    provider->Sinks = {{QStringLiteral("fakesink sync=true"), QStringLiteral("Silence"), true, {}}};
    return provider;
}

} // namespace mediatest
