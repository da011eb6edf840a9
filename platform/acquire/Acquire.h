#pragma once
// What the camera, scanner and device-event parts of the acquisition stand-in share.

#include "platform/rtl/SysUtils.h"

namespace platform::acquire {

// A failed camera, scanner or device call; the message names the call and the library's
// own reason.
class EAcquireError : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform::acquire
