// Feeds arbitrary metafiles to the binary CGM reader: every input must end in a picture
// or a clean exception, never a read outside the input.

#include "platform/cad/CgmDrawing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray metafile(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const platform::cad::CgmPicture picture = platform::cad::ParseCgm(metafile);
        (void)picture.Extent.isValid();
    } catch (const Exception&) {
    }
    return 0;
}
