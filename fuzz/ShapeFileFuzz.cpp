// Feeds arbitrary shapefiles with their dBase tables to the shapefile reader: every input
// must end in a list or a clean exception, never a read outside the files. The input's
// first two bytes (little-endian) give the length of the main file; the rest after it is
// the table.

#include "fuzz/FuzzSupport.h"
#include "kartiva/vector/ShapeFile.h"
#include "kartiva/vector/VectorList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t shpLength = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const QByteArray shp(reinterpret_cast<const char*>(data + 2), qsizetype(shpLength));
    const QByteArray dbf(reinterpret_cast<const char*>(data + 2 + shpLength), qsizetype(size - 2 - shpLength));
    static const QString& folder = fuzzsupport::ScratchFolder("shapefile");
    fuzzsupport::WriteFile(folder + QStringLiteral("/input.shp"), shp);
    fuzzsupport::WriteFile(folder + QStringLiteral("/input.dbf"), dbf);
    try {
        TVectorListImpl list;
        ReadShapeFile(list, folder + QStringLiteral("/input.shp"), 1.5, -2.5);
        list.BoundingBox();
    } catch (const Exception&) {
    }
    return 0;
}
