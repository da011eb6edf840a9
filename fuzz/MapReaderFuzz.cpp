// Feeds arbitrary bytes to the chart reader's header parser and run decoder: each input
// ends in a header or a clean EMapReader, and the decoder never reads past the input or
// writes past the rows it is given.

#include "common/maps/reader/KartivaMapReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Pictures are kept small, so that one input stays quick.
constexpr int64_t kMaxPixels = int64_t(1) << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    try {
        const QStringList Lines = BSBHeaderLines(Bytes);
        bool Refers = false;
        if (!BSBHeaderValid(Lines, Refers))
            return 0;
        const TBSBHeader Header = ParseBSBHeader(Lines);
        if (Header.Width <= 0 || Header.Height <= 0 || int64_t(Header.Width) * Header.Height > kMaxPixels)
            return 0;
        const qsizetype Stride = (int64_t(Header.Width) * BSBPixelBits(Header.Depth) + 7) / 8;
        // The exact size, so that the sanitizer sees a write past the last row.
        std::vector<uint8_t> Pixels(size_t(Stride) * size_t(Header.Height));
        DecodeBSBRaster(Data, qsizetype(Size), Header, Pixels.data(), Stride);
    } catch (const EMapReader&) {
    }
    return 0;
}
