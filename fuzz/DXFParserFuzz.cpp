// Feeds arbitrary text to the DXF parser: every input must end in a list of layers or the
// parser error, with the layers of a failed parse freed.

#include "kartiva/vector/DXFReader.h"
#include "kartiva/vector/VectorList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        TVectorListImpl list;
        TDXFParser parser(&list);
        parser.ParseText(text, 10, -10);
        list.BoundingBox();
    } catch (const Exception&) {
    }
    return 0;
}
