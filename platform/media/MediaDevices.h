#pragma once
// The audio and video devices of the system, behind a provider that tests replace. The
// standard provider offers the default device of each class first (the automatic sink
// or source, which follows the sound server's choice) and then what GStreamer's device
// monitor reports.

#include "platform/media/MediaElements.h"

#include <QList>
#include <memory>

namespace platform::media {

enum class DeviceClass { AudioSink, AudioSource, VideoSource };

class DeviceProvider {
public:
    virtual ~DeviceProvider();
    // The devices of a class, in the order the system reports them.
    virtual QList<MonikerPtr> Devices(DeviceClass deviceClass) = 0;
};

// The installed provider: the system's devices unless a test set another.
std::shared_ptr<DeviceProvider> CurrentDeviceProvider();
// Installs a provider; null restores the system's.
void SetDeviceProvider(std::shared_ptr<DeviceProvider> provider);

// A provider for the lifetime of the object.
class ScopedDeviceProvider {
public:
    explicit ScopedDeviceProvider(std::shared_ptr<DeviceProvider> provider);
    ~ScopedDeviceProvider();
    ScopedDeviceProvider(const ScopedDeviceProvider&) = delete;
    ScopedDeviceProvider& operator=(const ScopedDeviceProvider&) = delete;

private:
    std::shared_ptr<DeviceProvider> saved_;
};

// The name of the default device of every class.
extern const char* const SDefaultDevice; // "Default device"

} // namespace platform::media
