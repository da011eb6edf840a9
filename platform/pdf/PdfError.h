#pragma once
// The one error of the PDF layer: every failure of libharu or of writing the file.

#include "platform/rtl/SysUtils.h"

namespace platform::pdf {

class EPdfError : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform::pdf
