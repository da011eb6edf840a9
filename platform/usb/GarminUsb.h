#pragma once
// The driver requests of a Garmin USB receiver, as the receiver's USB link uses them:
// open (and learn the packet size), write, collect an interrupt-in transfer, read bulk-in
// data, cancel. The libusb adapter finds the first device of Garmin's vendor id (0x091E),
// detaches the kernel's garmin_gps driver from it, claims its interface and uses its
// interrupt-in, bulk-in and bulk-out endpoints; the packet size is the bulk-out endpoint's
// maximum packet size. Tests put a scripted link in its place.

#include "platform/rtl/SysUtils.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::usb {

// A failed USB request, with the library's error code and text.
class EUsbError : public Exception {
public:
    EUsbError(const QString& message, int code) : Exception(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

struct TInterruptResult {
    bool Cancelled = false; // Cancel ended the wait; Data is empty
    QByteArray Data;
};

class GarminUsbLink {
public:
    virtual ~GarminUsbLink() = default;
    // Opens the first attached receiver; false when none is attached. Other failures
    // raise EUsbError.
    virtual bool Open(uint32_t& PacketSize) = 0;
    virtual void Close() = 0;
    // One write of Data (empty: a zero-length packet); false when it did not complete
    // within TimeoutMs.
    virtual bool Write(const QByteArray& Data, int TimeoutMs) = 0;
    // Waits without limit for one interrupt-in transfer of at most MaxLength bytes, or
    // until Cancel is called (from any thread). After Cancel every call returns at once
    // as cancelled until the link is opened again.
    virtual TInterruptResult InterruptIn(int MaxLength) = 0;
    // One bulk-in read of at most MaxLength bytes; nothing when it did not complete
    // within TimeoutMs.
    virtual std::optional<QByteArray> BulkIn(int MaxLength, int TimeoutMs) = 0;
    virtual void Cancel() = 0;
};

constexpr uint16_t GarminVendorId = 0x091E;

std::unique_ptr<GarminUsbLink> CreateLibUsbGarminLink();

} // namespace platform::usb
