#pragma once
// Device arrival and removal. A source reports events from any thread; the hub hands each
// one to the main thread and calls there the handlers registered for its kind and device.

#include "platform/com/Guid.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

class QObject;

namespace platform::acquire {

// Event kinds a device source reports (the connection events of the device manager).
constexpr Guid EventDeviceConnected = Guid::FromString("{A28BBADE-64B6-11D2-A231-00C04FA31809}");
constexpr Guid EventDeviceDisconnected = Guid::FromString("{143E4E83-6497-11D2-A231-00C04FA31809}");

struct DeviceEvent {
    Guid Kind;
    QString DeviceId; // as CameraDeviceId names it; empty when not known
};

using DeviceEventSink = std::function<void(const DeviceEvent&)>;

class IDeviceEventSource {
public:
    virtual ~IDeviceEventSource() = default;
    // Starts reporting to Sink, from any thread, until the source is destroyed.
    virtual void Start(DeviceEventSink Sink) = 0;
};

// USB devices coming and going, from a libudev monitor; a source that reports nothing
// when udev cannot be reached.
std::unique_ptr<IDeviceEventSource> CreateUdevEventSource();

// The registrations of event handlers over one source.
class DeviceEventHub {
public:
    explicit DeviceEventHub(std::unique_ptr<IDeviceEventSource> Source);
    ~DeviceEventHub();
    DeviceEventHub(const DeviceEventHub&) = delete;
    DeviceEventHub& operator=(const DeviceEventHub&) = delete;

    // Handler is called on the main thread for events of Kind about DeviceId (empty: any
    // device) while the registration lives.
    class Registration {
    public:
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        friend class DeviceEventHub;
        Registration(std::shared_ptr<std::map<int, std::function<void(const DeviceEvent&)>>> Table, int Key)
            : table_(std::move(Table)), key_(Key) {}
        std::weak_ptr<std::map<int, std::function<void(const DeviceEvent&)>>> table_;
        int key_;
    };
    std::unique_ptr<Registration> Register(const Guid& Kind, const QString& DeviceId,
                                           std::function<void(const DeviceEvent&)> Handler);

private:
    void Deliver(const DeviceEvent& Event);

    std::shared_ptr<std::map<int, std::function<void(const DeviceEvent&)>>> handlers_;
    int nextKey_ = 0;
    QObject* receiver_; // lives on the main thread; queued calls land there
    std::shared_ptr<bool> alive_;
    std::unique_ptr<IDeviceEventSource> source_;
};

} // namespace platform::acquire
