/*
 * Lists cameras under their device ids, opens sessions by id and passes event registrations on to
 * the hub. The last enumeration is kept in known_, which CreateDevice searches before it detects
 * again.
 */
#include "platform/acquire/DeviceManager.h"

namespace platform::acquire {

// An empty Detect is replaced by DetectCameras, so detect_ can be called unchecked.
CameraManager::CameraManager(CameraDetector Detect, std::unique_ptr<IDeviceEventSource> Events)
    : detect_(Detect ? std::move(Detect) : CameraDetector(DetectCameras)), hub_(std::move(Events))
{
}

std::unique_ptr<CameraManager> CameraManager::Create()
{
    // Fails here, not at the first listing, when libgphoto2 has no drivers.
    DetectCameras();
    return std::make_unique<CameraManager>(DetectCameras, CreateUdevEventSource());
}

QList<CameraId> CameraManager::EnumerateDevices()
{
    QList<CameraId> result;
    QStringList ids;
    for (const CameraId& c : detect_()) {
        const QString id = CameraDeviceId(c);
        // Different ports can give one id, such as "disk:/media/card" and "disk:/media/card/"; the
        // first is kept.
        if (ids.contains(id))
            continue;
        ids.append(id);
        result.append(c);
    }
    known_ = result;
    return result;
}

std::shared_ptr<CameraSession> CameraManager::CreateDevice(const QString& DeviceId)
{
    // The second pass follows a fresh enumeration, so a camera plugged in since the last one is
    // found.
    for (int pass = 0; pass < 2; ++pass) {
        for (const CameraId& c : known_)
            if (CameraDeviceId(c) == DeviceId)
                return std::make_shared<CameraSession>(c);
        if (pass == 0)
            EnumerateDevices();
    }
    throw EAcquireError(QStringLiteral("The camera \"%1\" is not connected.").arg(DeviceId));
}

std::unique_ptr<DeviceEventHub::Registration> CameraManager::RegisterEventCallback(
    const Guid& Kind, const QString& DeviceId, std::function<void(const DeviceEvent&)> Handler)
{
    return hub_.Register(Kind, DeviceId, std::move(Handler));
}

} // namespace platform::acquire
