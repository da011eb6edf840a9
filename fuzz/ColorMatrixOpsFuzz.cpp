// Feeds arbitrary colour-matrix parameter blocks to the adjust dialog's reader: every block
// must end in values, never in a read outside it.

#include "app/dialogs/ColorMatrixOps.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so a read past the end is caught.
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    TColorMatrixValues values;
    ReadColorMatrixOperations(block, values);
    return 0;
}
