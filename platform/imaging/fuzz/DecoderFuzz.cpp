// Fuzz target of one decoder of the imaging layer: header, property items, pixels in the
// own and in a converted layout, and a thumbnail. The decoder is chosen at build time by
// FUZZ_SIGNATURE; inputs of other formats are skipped.

#include "platform/imaging/Imaging.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform::imaging;
    static const char signature[] = FUZZ_SIGNATURE;
    static const char alternative[] = FUZZ_ALT_SIGNATURE;
    auto starts = [&](const char* s, size_t n) { return n > 0 && size >= n && std::memcmp(data, s, n) == 0; };
    if (!starts(signature, sizeof(signature) - 1) && !starts(alternative, sizeof(alternative) - 1))
        return 0;
    ImagePtr image;
    if (CreateBitmapFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), image) != Ok)
        return 0;
    uint32_t count = 0;
    GetPropertyCount(image, count);
    PixelFormat format = 0;
    GetImagePixelFormat(image, format);
    BitmapData bits;
    if (BitmapLockBits(image, nullptr, ImageLockModeRead, format, &bits) == Ok)
        BitmapUnlockBits(image, &bits);
    if (BitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat32bppARGB, &bits) == Ok)
        BitmapUnlockBits(image, &bits);
    ImagePtr thumb;
    GetImageThumbnail(image, 16, 16, thumb);
    return 0;
}
