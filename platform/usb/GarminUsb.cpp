/*
 * Talks to a Garmin receiver through libusb's synchronous transfers. Open finds the device, reads
 * its endpoint addresses from the descriptors and claims the interface; the transfer methods then
 * use the stored handle and addresses, so they need a successful Open first. A timeout is an
 * ordinary result, while other libusb errors become EUsbError. The cancel flag is the one piece of
 * state meant to be changed from another thread.
 */
#include "platform/usb/GarminUsb.h"

#include <libusb.h>

#include <atomic>

namespace platform::usb {

namespace {

// How often a waiting interrupt-in request looks at the cancel flag.
constexpr unsigned kInterruptPollMs = 100;

[[noreturn]] void Fail(const char* what, int code)
{
    throw EUsbError(QStringLiteral("%1: %2 (%3)")
                        .arg(QString::fromLatin1(what), QString::fromLatin1(libusb_strerror(code)))
                        .arg(code),
                    code);
}

class TLibUsbGarminLink final : public GarminUsbLink {
public:
    ~TLibUsbGarminLink() override
    {
        // The device handle belongs to the context, so it is closed before the context is ended.
        Close();
        if (context_)
            libusb_exit(context_);
    }

    bool Open(uint32_t& PacketSize) override
    {
        Close();
        // The context outlives Close and is reused by later calls of Open.
        if (!context_) {
            if (const int r = libusb_init(&context_); r != 0) {
                // With the pointer null, the destructor skips libusb_exit and the next Open tries
                // the initialisation again.
                context_ = nullptr;
                Fail("libusb_init", r);
            }
        }
        // Only Open clears the flag; a Cancel that came before this point is forgotten.
        cancelled_ = false;
        libusb_device** list = nullptr;
        const ssize_t count = libusb_get_device_list(context_, &list);
        if (count < 0)
            Fail("libusb_get_device_list", int(count));
        libusb_device* found = nullptr;
        for (ssize_t i = 0; i < count && !found; ++i) {
            libusb_device_descriptor d {};
            // Devices whose descriptor cannot be read are passed over. The extra reference keeps
            // the match alive when the list below drops its own.
            if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == GarminVendorId)
                found = libusb_ref_device(list[i]);
        }
        libusb_free_device_list(list, 1);
        if (!found)
            return false;
        try {
            OpenDevice(found, PacketSize);
        } catch (...) {
            libusb_unref_device(found);
            // OpenDevice may fail after the handle was opened, for instance at the claim; Close
            // then gives the handle back before the error goes on.
            Close();
            throw;
        }
        // An open handle holds its own reference to the device, so the one from the search can go.
        libusb_unref_device(found);
        return true;
    }

    void Close() override
    {
        if (!handle_)
            return;
        // The result is ignored: closing must go on where the interface was never claimed or the
        // device has been unplugged.
        libusb_release_interface(handle_, interface_);
        libusb_close(handle_);
        handle_ = nullptr;
    }

    bool Write(const QByteArray& Data, int TimeoutMs) override
    {
        int done = 0;
        // libusb uses one non-const buffer type for both directions; an outgoing transfer only
        // reads from it.
        auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(Data.constData()));
        const int r = libusb_bulk_transfer(handle_, bulkOut_, Data.isEmpty() ? nullptr : bytes, int(Data.size()),
                                           &done, unsigned(TimeoutMs));
        if (r == LIBUSB_ERROR_TIMEOUT)
            return false;
        if (r != 0)
            Fail("USB write", r);
        return true;
    }

    TInterruptResult InterruptIn(int MaxLength) override
    {
        QByteArray buffer(MaxLength, '\0');
        // The wait is cut into slices of kInterruptPollMs, so a Cancel is noticed after about 100
        // ms at the latest, and at once when the flag is already set.
        while (!cancelled_) {
            int done = 0;
            const int r = libusb_interrupt_transfer(handle_, interruptIn_,
                                                    reinterpret_cast<unsigned char*>(buffer.data()), MaxLength,
                                                    &done, kInterruptPollMs);
            // A slice can time out with bytes already received. They are returned, since the next
            // round would overwrite them.
            if (r == 0 || (r == LIBUSB_ERROR_TIMEOUT && done > 0)) {
                buffer.truncate(done);
                return {false, buffer};
            }
            if (r != LIBUSB_ERROR_TIMEOUT)
                Fail("USB interrupt-in", r);
        }
        return {true, {}};
    }

    std::optional<QByteArray> BulkIn(int MaxLength, int TimeoutMs) override
    {
        QByteArray buffer(MaxLength, '\0');
        int done = 0;
        const int r = libusb_bulk_transfer(handle_, bulkIn_, reinterpret_cast<unsigned char*>(buffer.data()),
                                           MaxLength, &done, unsigned(TimeoutMs));
        // Nothing received gives nullopt, while a completed zero-length packet gives an empty
        // array, so callers can tell them apart.
        if (r == LIBUSB_ERROR_TIMEOUT && done == 0)
            return std::nullopt;
        if (r != 0 && r != LIBUSB_ERROR_TIMEOUT)
            Fail("USB bulk-in", r);
        buffer.truncate(done);
        return buffer;
    }

    // Only sets the flag and makes no libusb call. Write and BulkIn do not look at it and end by
    // their own timeouts.
    void Cancel() override { cancelled_ = true; }

private:
    void OpenDevice(libusb_device* device, uint32_t& PacketSize)
    {
        libusb_config_descriptor* config = nullptr;
        if (const int r = libusb_get_active_config_descriptor(device, &config); r != 0)
            Fail("libusb_get_active_config_descriptor", r);
        // Addresses from an earlier device must not pass the check below. Zero can stand for "not
        // found" because endpoint 0 is the control endpoint.
        interruptIn_ = bulkIn_ = bulkOut_ = 0;
        int packetSize = 0;
        if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
            const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
            interface_ = alt.bInterfaceNumber;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
                // Bit 7 of the address gives the direction: 0x82 is endpoint 2 towards the host,
                // 0x02 the same number away from it.
                const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
                if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in)
                    interruptIn_ = ep.bEndpointAddress;
                else if (type == LIBUSB_TRANSFER_TYPE_BULK && in)
                    bulkIn_ = ep.bEndpointAddress;
                else if (type == LIBUSB_TRANSFER_TYPE_BULK) {
                    bulkOut_ = ep.bEndpointAddress;
                    packetSize = ep.wMaxPacketSize;
                }
            }
        }
        // Freed before the check that may throw; alt and ep point into this descriptor, so what is
        // needed later has been copied out.
        libusb_free_config_descriptor(config);
        if (!interruptIn_ || !bulkIn_ || !bulkOut_ || packetSize <= 0)
            Fail("Garmin USB endpoints", LIBUSB_ERROR_NOT_SUPPORTED);
        if (const int r = libusb_open(device, &handle_); r != 0) {
            handle_ = nullptr;
            Fail("libusb_open", r);
        }
        // The kernel's garmin_gps driver holds the interface; it gets it back at release.
        libusb_set_auto_detach_kernel_driver(handle_, 1);
        if (const int r = libusb_claim_interface(handle_, interface_); r != 0)
            Fail("libusb_claim_interface", r);
        // Set last, so the caller's value stays as it was when opening fails.
        PacketSize = uint32_t(packetSize);
    }

    libusb_context* context_ = nullptr;
    libusb_device_handle* handle_ = nullptr;
    int interface_ = 0;
    unsigned char interruptIn_ = 0, bulkIn_ = 0, bulkOut_ = 0;
    std::atomic<bool> cancelled_ {false};
};

} // namespace

std::unique_ptr<GarminUsbLink> CreateLibUsbGarminLink()
{
    return std::make_unique<TLibUsbGarminLink>();
}

} // namespace platform::usb
