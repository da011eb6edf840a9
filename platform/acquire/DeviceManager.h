#pragma once
// The camera device manager: the cameras of the machine, opening one by its device id,
// and handlers for device events.

#include "platform/acquire/Cameras.h"
#include "platform/acquire/DeviceEvents.h"

#include <functional>
#include <memory>

namespace platform::acquire {

using CameraDetector = std::function<QList<CameraId>()>;

class CameraManager {
public:
    // Detect finds the cameras (libgphoto2's detection when empty); Events reports their
    // coming and going (none: no events).
    CameraManager(CameraDetector Detect, std::unique_ptr<IDeviceEventSource> Events);
    // Over libgphoto2 and udev; raises EAcquireError when the camera drivers cannot be loaded.
    static std::unique_ptr<CameraManager> Create();

    // The cameras now, each device id once, in detection order.
    QList<CameraId> EnumerateDevices();
    // Opens the camera of that id (looked for again when the last enumeration lacks it).
    std::shared_ptr<CameraSession> CreateDevice(const QString& DeviceId);
    std::unique_ptr<DeviceEventHub::Registration> RegisterEventCallback(const Guid& Kind, const QString& DeviceId,
                                                                       std::function<void(const DeviceEvent&)> Handler);

private:
    CameraDetector detect_;
    QList<CameraId> known_;
    DeviceEventHub hub_;
};

} // namespace platform::acquire
