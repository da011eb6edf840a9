#include "platform/imaging/Imaging.h"

#include <atomic>

namespace platform::imaging {

namespace {
std::atomic<int> startCount{0};
}

void Startup() { ++startCount; }
void Shutdown()
{
    if (startCount > 0)
        --startCount;
}

} // namespace platform::imaging
