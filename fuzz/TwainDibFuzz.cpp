// Feeds arbitrary bytes to the BMP writer of native scanner transfers as the bitmap block:
// it must refuse what does not fit, and what it writes must lie inside the block.

#include "controls/acquire/TwainComp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TW_HANDLE handle = platform::acquire::TwainGlobalAlloc(size);
    if (!handle)
        return 0;
    if (size)
        std::memcpy(platform::acquire::TwainGlobalLock(handle), data, size);
    try {
        const auto stream = TTwain::DIBToBMPStream(handle);
        const QByteArray bytes = stream->Memory();
        uint32_t declared = 0;
        if (bytes.size() < 54 || size_t(bytes.size()) > size + 14)
            std::abort();
        std::memcpy(&declared, bytes.constData() + 2, 4);
        if (declared != uint32_t(bytes.size()) || std::memcmp(bytes.constData() + 14, data, size_t(bytes.size() - 14)) != 0)
            std::abort();
    } catch (const ETwainError&) {
    }
    platform::acquire::TwainGlobalFree(handle);
    return 0;
}
