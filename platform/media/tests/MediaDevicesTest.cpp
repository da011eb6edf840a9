/*
 * Checks the device lists of the current provider: the system's lists must lead with a default
 * device, and a provider installed for one scope must give way to the former one when that scope
 * ends.
 */
#include "platform/media/MediaDevices.h"

#include <gtest/gtest.h>

using namespace platform::media;

namespace {

class ListProvider : public DeviceProvider {
public:
    QList<MonikerPtr> Devices(DeviceClass deviceClass) override
    {
        if (deviceClass != DeviceClass::AudioSource)
            return {};
        return {MakeDescriptionDevice(QStringLiteral("audiotestsrc"), QStringLiteral("Tone"))};
    }
};

} // namespace

TEST(MediaDevices, SystemListsStartWithTheDefaultDevice)
{
    // Without a sound server the monitor reports nothing; the default devices remain.
    for (auto [deviceClass, factory] : {std::pair{DeviceClass::AudioSink, "autoaudiosink"},
                                        std::pair{DeviceClass::AudioSource, "autoaudiosrc"}}) {
        const QList<MonikerPtr> devices = CurrentDeviceProvider()->Devices(deviceClass);
        // Asserted, since first() must not be called on an empty list.
        ASSERT_FALSE(devices.isEmpty());
        EXPECT_TRUE(devices.first()->IsDefaultDevice());
        EXPECT_EQ(devices.first()->FriendlyName(), QString::fromLatin1(SDefaultDevice));
        EXPECT_EQ(devices.first()->Bind().FactoryName(), QString::fromLatin1(factory));
        // Index 0 was checked above; real devices may follow it, but none of them may call itself
        // the default.
        for (int i = 1; i < devices.size(); ++i)
            EXPECT_FALSE(devices[i]->IsDefaultDevice());
    }
}

TEST(MediaDevices, ScopedProviderIsRestored)
{
    const auto system = CurrentDeviceProvider();
    {
        ScopedDeviceProvider scoped(std::make_shared<ListProvider>());
        const auto devices = CurrentDeviceProvider()->Devices(DeviceClass::AudioSource);
        ASSERT_EQ(devices.size(), 1);
        EXPECT_EQ(devices.first()->FriendlyName(), QStringLiteral("Tone"));
    }
    // Compares the providers themselves, not their lists, so a look-alike would not pass.
    EXPECT_EQ(CurrentDeviceProvider(), system);
}
