/*
 * Lists audio and video devices through GStreamer and keeps the one provider that the whole
 * process asks for them. The system provider puts an automatic choice first, if its element
 * exists, and then wraps what the device monitor reports; an element is made only when such a
 * device is bound. The provider is created on first request, and a mutex guards its replacement. A
 * scoped object can swap in another provider and put the earlier one back at its end.
 */
#include "platform/media/MediaDevices.h"

#include "platform/media/MediaInternal.h"

#include <gst/gst.h>

#include <mutex>

namespace platform::media {

const char* const SDefaultDevice = "Default device";

DeviceProvider::~DeviceProvider() = default;

namespace {

// A device the monitor reported; its element is made from the device.
class MonitorDevice : public Moniker {
public:
    // Takes a reference of its own, so the device outlives the monitor's list; the destructor
    // gives it back. A copy would give it back twice, hence no copying.
    explicit MonitorDevice(GstDevice* device) : device_(GST_DEVICE(gst_object_ref(device))) {}
    ~MonitorDevice() override { gst_object_unref(device_); }
    MonitorDevice(const MonitorDevice&) = delete;
    MonitorDevice& operator=(const MonitorDevice&) = delete;

    QString DisplayName() const override { return TakeString(gst_device_get_display_name(device_)); }
    QString FriendlyName() const override
    {
        // An empty name is an error here, while DisplayName returns it as it is.
        const QString name = DisplayName();
        if (name.isEmpty())
            throw EMediaError(QStringLiteral("The device has no name."));
        return name;
    }
    Element Bind() const override
    {
        GstElement* element = gst_device_create_element(device_, nullptr);
        if (!element)
            throw EMediaError(QStringLiteral("The device \"%1\" cannot be opened.").arg(DisplayName()));
        return Element(element);
    }
    QString DeviceCaps() const override
    {
        // The caps come with a reference that must be dropped once their text is made; a device
        // without caps yields a null string.
        GstCaps* caps = gst_device_get_caps(device_);
        if (!caps)
            return {};
        QString text = TakeString(gst_caps_to_string(caps));
        gst_caps_unref(caps);
        return text;
    }

private:
    GstDevice* device_;
};

const char* MonitorClass(DeviceClass deviceClass)
{
    switch (deviceClass) {
    case DeviceClass::AudioSink:
        return "Audio/Sink";
    case DeviceClass::AudioSource:
        return "Audio/Source";
    case DeviceClass::VideoSource:
        return "Video/Source";
    }
    return "";
}

class SystemDeviceProvider : public DeviceProvider {
public:
    QList<MonikerPtr> Devices(DeviceClass deviceClass) override
    {
        InitMedia();
        QList<MonikerPtr> devices;
        // Any class other than the two audio ones falls through to the video source.
        const char* automatic = deviceClass == DeviceClass::AudioSink     ? "autoaudiosink"
                                : deviceClass == DeviceClass::AudioSource ? "autoaudiosrc"
                                                                          : "autovideosrc";
        if (ElementFactoryExists(QString::fromLatin1(automatic)))
            devices.append(MakeDescriptionDevice(QString::fromLatin1(automatic), QString::fromLatin1(SDefaultDevice), true));

        GstDeviceMonitor* monitor = gst_device_monitor_new();
        // The null caps leave the filter to the device class alone.
        gst_device_monitor_add_filter(monitor, MonitorClass(deviceClass), nullptr);
        // Without a sound server the monitor has nothing to report; that is no error.
        if (gst_device_monitor_start(monitor)) {
            GList* list = gst_device_monitor_get_devices(monitor);
            for (GList* item = list; item; item = item->next)
                devices.append(std::make_shared<MonitorDevice>(GST_DEVICE(item->data)));
            // Frees the list with its references; the devices appended above hold their own.
            g_list_free_full(list, gst_object_unref);
            gst_device_monitor_stop(monitor);
        }
        gst_object_unref(monitor);
        return devices;
    }
};

std::mutex providerLock;
// Takes no lock itself, so callers hold providerLock for as long as they use the reference.
std::shared_ptr<DeviceProvider>& InstalledProvider()
{
    static std::shared_ptr<DeviceProvider> provider;
    return provider;
}

} // namespace

std::shared_ptr<DeviceProvider> CurrentDeviceProvider()
{
    // One lock spans the check and the creation, so two threads cannot each make a provider. The
    // returned copy keeps its provider alive even if another is installed meanwhile.
    std::lock_guard lock(providerLock);
    auto& provider = InstalledProvider();
    if (!provider)
        provider = std::make_shared<SystemDeviceProvider>();
    return provider;
}

// Installing null makes the next CurrentDeviceProvider call create a fresh system provider.
void SetDeviceProvider(std::shared_ptr<DeviceProvider> provider)
{
    std::lock_guard lock(providerLock);
    InstalledProvider() = std::move(provider);
}

// The earlier provider is fetched before the new one is installed. Nested scopes must end in
// reverse order, or an outer one's provider comes back too late.
ScopedDeviceProvider::ScopedDeviceProvider(std::shared_ptr<DeviceProvider> provider) : saved_(CurrentDeviceProvider())
{
    SetDeviceProvider(std::move(provider));
}

ScopedDeviceProvider::~ScopedDeviceProvider()
{
    SetDeviceProvider(std::move(saved_));
}

} // namespace platform::media
