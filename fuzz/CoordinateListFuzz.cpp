// Feeds arbitrary text to the map views' coordinate-list reader: every input must read or
// be refused with EReadError; a list that reads writes a text that reads back the same.

#include "modules/report/CoordinateList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace OrvelaReportObjects;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Half of the inputs as raw bytes turned into hexadecimal, so the reader sees tags.
    QString text;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size > 0 && (data[0] & 1))
        text = QString::fromLatin1(bytes.mid(1).toHex().toUpper());
    else
        text = QString::fromLatin1(bytes);
    TCoordinateArray list;
    try {
        TextToCoordinates(text, list);
    } catch (const EReadError&) {
        return 0;
    }
    const QString again = CoordinatesToText(list);
    TCoordinateArray back;
    TextToCoordinates(again, back);
    if (CoordinatesToText(back) != again)
        std::abort();
    return 0;
}
