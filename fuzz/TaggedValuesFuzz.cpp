// Feeds arbitrary bytes to the tagged value reader: every input must end in a value or a
// clean exception, never in a crash, an out-of-bounds access or a huge allocation.

#include "common/base/XClasses.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stream(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    try {
        TXReader reader(stream);
        for (int i = 0; i < 64 && reader.Remaining() > 0; ++i) {
            Variant value;
            ReadVariant(reader, value);
            // What was read must write out again.
            TMemoryStream out;
            TXWriter writer(out);
            WriteVariant(writer, value);
        }
    } catch (const Exception&) {
        // Malformed input: a clear error is the expected outcome.
    }
    return 0;
}
