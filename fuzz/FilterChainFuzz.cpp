// Feeds arbitrary chain strings to the filter-chain decoder and runs the decoded filters on
// a small picture: every input must end in a filter list (possibly empty) or a clean
// exception, and a chain written from such a list must read back to itself.

#include "common/base/XTextHelpers.h"
#include "common/graphics/KorGraphicFilters.h"
#include "common/graphics/KorGraphics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterKorGraphicFilters();
    if (size == 0)
        return 0;
    // The first byte picks the form of the rest: raw text as the chain, or bytes that are
    // hex-encoded first (so the record parser sees every byte pattern).
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString chain = (data[0] & 1) ? QString::fromLatin1(bytes) : StrToHex(bytes);
    TKorGraphicFilterManager* manager = GetKorGraphicFilterManager();
    try {
        auto picture = TKorGraphic::CreateNew(9, 7, PixelFormat24bppRGB);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                picture->SetPixel(x, y, 0xFF000000u | uint32_t(x * 28) << 16 | uint32_t(y * 36) << 8 | 0x55);
        manager->ApplyFilterChain(chain, picture.get());
        // A colour-matrix text sets its flags before its leading reset, so the first
        // rewrite may differ from the input; from then on the chain must be stable.
        auto again = TKorGraphic::Create();
        manager->ApplyFilterChain(manager->GetFilterChain(picture.get()), again.get());
        const QString written = manager->GetFilterChain(again.get());
        auto third = TKorGraphic::Create();
        manager->ApplyFilterChain(written, third.get());
        if (manager->GetFilterChain(third.get()) != written)
            std::abort();
        try {
            picture->ImageHandle();
        } catch (const Exception&) {
            // A mask that cannot be found is a clean failure of the run.
        }
        if (picture->GetUpdateCount() != 0 || picture->IsApplyingFilters())
            std::abort();
    } catch (const Exception&) {
        // Oversized parameter blocks are refused with a clear error.
    }
    return 0;
}
