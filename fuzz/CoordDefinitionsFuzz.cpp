// Feeds outside text to the coordinate kit as the text of a coordinate-system definition
// file: every input must end in a system or a clean exception. Most of the reading is the
// coordinate library's own, and slow; the preset file has a fast target of its own.

#include "platform/coordconv/CoordKit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<platform::coordconv::TCoordKit> kit = platform::coordconv::CreateProjKit();
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const platform::coordconv::TDefinedSystem system = platform::coordconv::DefinedSystem(*kit, text);
        if (system.Epsg < 0 || system.Name.isNull())
            std::abort();
    } catch (const platform::coordconv::ECoordKitError&) {
        // Not a usable system.
    }
    return 0;
}
