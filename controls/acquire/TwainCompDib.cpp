// The native transfer's bitmap as a BMP file: kept apart from the rest of the component,
// so that the fuzz target builds it without the source manager.

#include "controls/acquire/TwainComp.h"

#include <cstring>

using namespace platform::acquire;

namespace {

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

[[noreturn]] void Refuse(const char* why)
{
    throw ETwainError(QStringLiteral("The scanned image cannot be read: %1.").arg(QLatin1String(why)));
}

} // namespace

std::unique_ptr<TMemoryStream> TTwain::DIBToBMPStream(TW_HANDLE Handle)
{
    const size_t block = TwainGlobalSize(Handle);
    const auto* memory = static_cast<const unsigned char*>(TwainGlobalLock(Handle));
    if (!memory || block < sizeof(BITMAPINFOHEADER))
        Refuse("the block is smaller than a bitmap header");
    struct Unlock {
        TW_HANDLE h;
        ~Unlock() { TwainGlobalUnlock(h); }
    } unlock{Handle};
    BITMAPINFOHEADER h;
    std::memcpy(&h, memory, sizeof h);
    if (h.biSize < sizeof h || h.biSize > block)
        Refuse("the header size does not fit the block");
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Refuse("unknown bit count");
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        Refuse("no width or height");

    // Header and colour table: the table holds biClrUsed entries when that is set, else
    // the full table of the bit count; a plain header of a bit-field bitmap is followed by
    // its three masks.
    const uint64_t fullTable = bits <= 8 ? (uint64_t(1) << bits) : 0;
    if (bits <= 8 && h.biClrUsed > fullTable)
        Refuse("more colours than the bit count allows");
    const uint64_t colours = h.biClrUsed ? h.biClrUsed : fullTable;
    uint64_t header = uint64_t(h.biSize) + 4 * colours;
    if (bits > 8 && h.biSize == sizeof h && (h.biCompression & 3))
        header += 12;

    uint64_t image = h.biSizeImage;
    if (image == 0) {
        if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS)
            Refuse("a compressed bitmap without its size");
        const uint64_t rowBytes = ((uint64_t(h.biWidth) * uint64_t(bits) + 31) / 32) * 4;
        image = rowBytes * uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
    }
    if (header + image > block)
        Refuse("the bitmap is larger than its block");
    const uint64_t fileSize = 14 + header + image;
    if (fileSize > UINT32_MAX)
        Refuse("the bitmap is too large for a BMP file");

    auto stream = std::make_unique<TMemoryStream>();
    unsigned char fileHeader[14];
    const uint16_t magic = 0x4D42;
    const uint32_t size32 = uint32_t(fileSize);
    const uint16_t reserved = 0;
    const uint32_t offset = uint32_t(14 + header);
    std::memcpy(fileHeader, &magic, 2);
    std::memcpy(fileHeader + 2, &size32, 4);
    std::memcpy(fileHeader + 6, &reserved, 2);
    std::memcpy(fileHeader + 8, &reserved, 2);
    std::memcpy(fileHeader + 10, &offset, 4);
    stream->WriteBuffer(fileHeader, sizeof fileHeader);
    stream->WriteBuffer(memory, int64_t(header + image));
    return stream;
}
