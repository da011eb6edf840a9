// The acquisition layer's own rules: camera device ids, the hand-over of device events to
// the main thread, and the launch switch.

#include "platform/acquire/Cameras.h"
#include "platform/acquire/DeviceEvents.h"
#include "platform/acquire/StillImage.h"
#include "platform/acquire/Twain.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace platform::acquire;

// A disk port loses its prefix and its trailing slashes, yet the bare root stays "/" instead of
// becoming empty. In other ports each colon turns into a dash, so the network row has two
// replaced.
TEST(CameraDeviceId, NeverHoldsAColon)
{
    struct Case {
        QString port, id;
    } cases[] = {
        {QStringLiteral("disk:/media/u/CARD"), QStringLiteral("/media/u/CARD")},
        {QStringLiteral("disk:/media/u/CARD//"), QStringLiteral("/media/u/CARD")},
        {QStringLiteral("disk:/"), QStringLiteral("/")},
        {QStringLiteral("usb:001,005"), QStringLiteral("usb-001,005")},
        {QStringLiteral("ptpip:192.0.2.1:15740"), QStringLiteral("ptpip-192.0.2.1-15740")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraDeviceId({QStringLiteral("Model"), c.port}), c.id) << c.port.toStdString();
}

namespace {

// Keeps the sink it is given, so the test decides when an event arrives and on which thread.
class TManualSource : public IDeviceEventSource {
public:
    void Start(DeviceEventSink Sink) override { sink = std::move(Sink); }
    DeviceEventSink sink;
};

} // namespace

TEST(DeviceEventHub, HandsEventsToTheMainThreadAndTheirOwnHandlers)
{
    auto source = std::make_unique<TManualSource>();
    // Taken before the move, since the test still has to reach the sink once the hub has been
    // given the source.
    TManualSource* raw = source.get();
    DeviceEventHub hub(std::move(source));
    QStringList seen;
    bool onMain = true;
    // Declared ahead of the first handler, which captures it by reference and ends it later.
    std::unique_ptr<DeviceEventHub::Registration> second;
    auto first = hub.Register(EventDeviceConnected, QString(), [&](const DeviceEvent& e) {
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        seen << QStringLiteral("any ") + e.DeviceId;
        second.reset(); // a handler may end another registration while events are handed out
    });
    // This filter matches the connect event, but the first handler drops the registration while
    // that event is being handed out. "second" must therefore be missing from the expected list.
    second = hub.Register(EventDeviceConnected, QStringLiteral("usb-001,002"), [&](const DeviceEvent&) { seen << QStringLiteral("second"); });
    auto removal = hub.Register(EventDeviceDisconnected, QStringLiteral("usb-001,002"), [&](const DeviceEvent& e) { seen << QStringLiteral("gone ") + e.DeviceId; });

    // The join ends the other thread before seen is read, so the emptiness check below is no race.
    std::thread([&] {
        raw->sink({EventDeviceConnected, QStringLiteral("usb-001,002")});
        // No registration has this id, so the event must vanish without a trace in the list.
        raw->sink({EventDeviceDisconnected, QStringLiteral("usb-003,004")});
        raw->sink({EventDeviceDisconnected, QStringLiteral("usb-001,002")});
    }).join();
    EXPECT_TRUE(seen.isEmpty()); // nothing runs on the source's thread
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("any usb-001,002"), QStringLiteral("gone usb-001,002")}));

    // What remains is the disconnect registration, so a connect event now finds no handler.
    first.reset();
    seen.clear();
    raw->sink({EventDeviceConnected, QString()});
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(seen.isEmpty());
}

TEST(StillImage, LaunchSwitchAmongTheArguments)
{
    // The switch matches in any letter case and the id loses a trailing slash. Without its colon
    // it is not recognised; with a colon and nothing after it, it counts as found with an empty
    // id.
    struct Case {
        QStringList args;
        bool found;
        QString id;
    } cases[] = {
        {{QStringLiteral("fotarium")}, false, {}},
        {{QStringLiteral("/STIDEVICE:usb-001,002")}, false, {}}, // the program's own name
        {{QStringLiteral("fotarium"), QStringLiteral("album.ova"), QStringLiteral("/StiDevice:usb-001,002")}, true, QStringLiteral("usb-001,002")},
        {{QStringLiteral("fotarium"), QStringLiteral("/STIDEVICE:/media/u/CARD/")}, true, QStringLiteral("/media/u/CARD")},
        {{QStringLiteral("fotarium"), QStringLiteral("/STIDEVICE")}, false, {}},
        {{QStringLiteral("fotarium"), QStringLiteral("/STIDEVICE:")}, true, {}},
    };
    for (const Case& c : cases) {
        // A leftover value shows that the id is emptied when the switch is absent.
        QString id = QStringLiteral("stale");
        EXPECT_EQ(StillImage(c.args, {}, {}).GetLaunchInformation(id), c.found) << c.args.join(u' ').toStdString();
        EXPECT_EQ(id, c.id);
    }
}

TEST(TwainMemory, BlocksKnowTheirSize)
{
    const TW_HANDLE h = TwainGlobalAlloc(100);
    ASSERT_NE(h, 0);
    EXPECT_EQ(TwainGlobalSize(h), 100u);
    auto* p = static_cast<unsigned char*>(TwainGlobalLock(h));
    // Index 99 is the last byte of the 100 requested; it must read as zero without having been
    // written.
    EXPECT_EQ(p[99], 0);
    TwainGlobalUnlock(h);
    TwainGlobalFree(h);
    // The zero handle is accepted by size, lock and free alike.
    EXPECT_EQ(TwainGlobalSize(0), 0u);
    EXPECT_EQ(TwainGlobalLock(0), nullptr);
    TwainGlobalFree(0);
}
