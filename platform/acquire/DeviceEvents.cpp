/*
 * Watches USB devices through udev on a thread of its own and passes arrivals and removals to
 * registered handlers. The source turns each udev record into an event and calls the sink; the
 * hub's sink queues it to receiver_, whose thread then runs Deliver over the handler table. The
 * table has no lock, so registering and dropping registrations belong on that same thread. On
 * shutdown the source thread is joined before the receiver is deleted.
 */
#include "platform/acquire/DeviceEvents.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <libudev.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::acquire {

// ---------------------------------------------------------------------------------------
// The udev source

namespace {

class UdevEventSource : public IDeviceEventSource {
public:
    // A byte in the pipe wakes the thread from poll. It must be joined before the descriptors and
    // the monitor go, because Run uses them until it returns. If Start gave up early there is no
    // thread, and only what was opened is released.
    ~UdevEventSource() override
    {
        if (thread_.joinable()) {
            const char stop = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], &stop, 1);
            thread_.join();
        }
        for (int fd : wake_)
            if (fd >= 0)
                ::close(fd);
        if (monitor_)
            udev_monitor_unref(monitor_);
        if (udev_)
            udev_unref(udev_);
    }

    void Start(DeviceEventSink Sink) override
    {
        udev_ = udev_new();
        if (!udev_)
            return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        // The filter is set before receiving starts, so that other subsystems' events do not reach
        // the queue.
        if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0)
            return;
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            wake_[0] = wake_[1] = -1;
            return;
        }
        // Started last, when the monitor and the pipe it reads are ready. The thread keeps its own
        // sink.
        thread_ = std::thread([this, sink = std::move(Sink)] { Run(sink); });
    }

private:
    void Run(const DeviceEventSink& sink)
    {
        const int fd = udev_monitor_get_fd(monitor_);
        while (true) {
            // Waits without a timeout; the pipe is what ends the wait when the source is
            // destroyed.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested before the monitor, so a stop request wins over device events still waiting.
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (!device)
                continue;
            // Copied, because the strings belong to device, which is released before the action is
            // compared.
            const QByteArray action = udev_device_get_action(device);
            const char* bus = udev_device_get_property_value(device, "BUSNUM");
            const char* dev = udev_device_get_property_value(device, "DEVNUM");
            DeviceEvent event;
            // "001" and "005" give "usb-001,005", as CameraDeviceId does for the port
            // "usb:001,005". If either is missing the id stays empty, and only handlers for any
            // device match.
            if (bus && dev)
                event.DeviceId = QStringLiteral("usb-%1,%2").arg(QString::fromLatin1(bus), QString::fromLatin1(dev));
            udev_device_unref(device);
            if (action == "add")
                event.Kind = EventDeviceConnected;
            else if (action == "remove")
                event.Kind = EventDeviceDisconnected;
            else
                continue;
            sink(event);
        }
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    // Read end, then write end; -1 marks an end that is not open.
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace

std::unique_ptr<IDeviceEventSource> CreateUdevEventSource()
{
    return std::make_unique<UdevEventSource>();
}

// ---------------------------------------------------------------------------------------
// The hub

DeviceEventHub::DeviceEventHub(std::unique_ptr<IDeviceEventSource> Source)
    : handlers_(std::make_shared<std::map<int, std::function<void(const DeviceEvent&)>>>()),
      receiver_(new QObject),
      source_(std::move(Source))
{
    // The receiver's thread decides where queued calls run, so it is moved before the source can
    // report.
    if (QCoreApplication::instance())
        receiver_->moveToThread(QCoreApplication::instance()->thread());
    if (source_) {
        QObject* receiver = receiver_;
        source_->Start([this, receiver](const DeviceEvent& event) {
            // Queued: the handlers run on the main thread, never on the source's.
            QMetaObject::invokeMethod(receiver, [this, event] { Deliver(event); }, Qt::QueuedConnection);
        });
    }
}

DeviceEventHub::~DeviceEventHub()
{
    // The source stops first, so that nothing is queued for a receiver that is gone; what
    // is queued already dies with the receiver.
    source_.reset();
    delete receiver_;
}

DeviceEventHub::Registration::~Registration()
{
    // The table is held weakly, so a registration may outlive the hub; there is then nothing to
    // erase.
    if (auto table = table_.lock())
        table->erase(key_);
}

std::unique_ptr<DeviceEventHub::Registration> DeviceEventHub::Register(const Guid& Kind, const QString& DeviceId,
                                                                       std::function<void(const DeviceEvent&)> Handler)
{
    // Keys only grow and the map is ordered by key, so handlers are called in the order they were
    // registered.
    const int key = nextKey_++;
    (*handlers_)[key] = [Kind, DeviceId, handler = std::move(Handler)](const DeviceEvent& event) {
        if (event.Kind == Kind && (DeviceId.isEmpty() || DeviceId == event.DeviceId))
            handler(event);
    };
    return std::unique_ptr<Registration>(new Registration(handlers_, key));
}

void DeviceEventHub::Deliver(const DeviceEvent& Event)
{
    // A handler may register or unregister others: each is looked up again before its call.
    std::vector<int> keys;
    // A handler added during delivery is not in this list and first sees the next event.
    for (const auto& entry : *handlers_)
        keys.push_back(entry.first);
    for (int key : keys) {
        const auto it = handlers_->find(key);
        if (it == handlers_->end())
            continue;
        // A copy, so that a handler may drop its own registration without destroying the function
        // being run.
        const auto handler = it->second;
        handler(Event);
    }
}

} // namespace platform::acquire
