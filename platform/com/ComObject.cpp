/*
 * Keeps one shared atomic count, started at zero on first call.
 */
#include "platform/com/ComObject.h"

namespace platform::com {

std::atomic<long>& LiveObjectCount()
{
    static std::atomic<long> count{0};
    return count;
}

} // namespace platform::com
